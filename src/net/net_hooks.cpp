#include "net/net_hooks.h"

#include "core/errors.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "net/server_response.h"
#include "net/socket.h"

NetworkingHooks netHooks;

namespace {

PISocket *HookOpenSocket_E(ThreadStruct &ts, const char *host, unsigned short port, bool datagram,
                           bool reportErrors) {
  return OpenSocket_E(ts, host, port, datagram, reportErrors);
}

bool HookSocketConnectionFailed(PISocket *socket) { return !socket || socket->failed; }

void HookSocketWriteString_E(ThreadStruct &ts, PISocket *socket, const char *text) {
  socket->WriteString_E(text);
  CHECK_E_VOID(ts);
}

// The bug report needs a reply: a connection that closed without one is an
// error here.
sstring HookGetResponseFromServer_E(ThreadStruct &ts, PISocket *socket, const char *protocol, bool reportErrors,
                                    const char *expected) {
  sstring reply = GetResponseFromServer_E(ts, socket, protocol, reportErrors, expected);
  CHECK_E(ts, sstring());
  if (reply.empty() && reportErrors && !socket->failed) {
    socket->failed = true;
    RaiseUnexpectedServerResponse(ts, protocol, "(connection closed without a reply)", __FILE__, __LINE__);
  }
  return reply;
}

void HookCloseAndDeleteSocket(PISocket *socket) {
  if (!socket) return;
  if (socket->open) socket->Close();
  delete socket;
}

}  // namespace

void RegisterNetworkingHooks() {
  hooks.OpenSocket_E = HookOpenSocket_E;
  hooks.SocketConnectionFailed = HookSocketConnectionFailed;
  hooks.SocketWriteString_E = HookSocketWriteString_E;
  hooks.GetResponseFromServer_E = HookGetResponseFromServer_E;
  hooks.CloseAndDeleteSocket = HookCloseAndDeleteSocket;
}

void AdvanceProgressBar_E(ThreadStruct &ts, double position) {
  if (!netHooks.DoAdvanceProgressBar_E) {
    RaiseHookMissing(ts, "DoAdvanceProgressBar_E", __FILE__, __LINE__);
    return;
  }
  netHooks.DoAdvanceProgressBar_E(ts, position);
  CHECK_E_VOID(ts);
}

void AddToPageBuffer_E(ThreadStruct &ts, PageBuffer *buffer, const char *text, unsigned long count) {
  if (!netHooks.AddToPageBuffer_E) {
    RaiseHookMissing(ts, "AddToPageBuffer_E", __FILE__, __LINE__);
    return;
  }
  netHooks.AddToPageBuffer_E(ts, buffer, text, count);
  CHECK_E_VOID(ts);
}

namespace {

sstring OptionName(const char *longName) { return sstring("the option ") + longName; }

}  // namespace

sstring NetOptionText_E(ThreadStruct &ts, const char *longName) {
  sstring value;
  if (!GetOptionText(ts, longName, value)) {
    RaiseHookMissing(ts, OptionName(longName).c_str(), __FILE__, __LINE__);
    return sstring();
  }
  return value;
}

bool NetOptionBool_E(ThreadStruct &ts, const char *longName) {
  bool value = false;
  if (!GetOptionBool(ts, longName, value)) {
    RaiseHookMissing(ts, OptionName(longName).c_str(), __FILE__, __LINE__);
    return false;
  }
  return value;
}

long NetOptionLong_E(ThreadStruct &ts, const char *longName) {
  long value = 0;
  if (!GetOptionLong(ts, longName, value)) {
    RaiseHookMissing(ts, OptionName(longName).c_str(), __FILE__, __LINE__);
    return 0;
  }
  return value;
}
