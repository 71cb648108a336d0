// Start-up registration of networking: what the core reaches through its
// hooks, and the entries of netHooks that lower subsystems answer.
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "control/run_flags.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "net/net_hooks.h"
#include "net/server_response.h"
#include "net/socket.h"
#include "options/post_config.h"

namespace {

PISocket *HookOpenSocket_E(ThreadStruct &ts, const char *host, unsigned short port, bool datagram,
                           bool reportErrors) {
  return OpenSocket_E(ts, host, port, datagram, reportErrors);
}

bool HookSocketConnectionFailed(PISocket *socket) {
  return !socket || socket->failed;
}

void HookSocketWriteString_E(ThreadStruct &ts, PISocket *socket, const char *text) {
  socket->WriteString_E(text);
  CHECK_E_VOID(ts);
}

// The bug report needs a reply: a connection that closed without one is an
// error here.
sstring HookGetResponseFromServer_E(ThreadStruct &ts, PISocket *socket, const char *protocol,
                                    bool reportErrors, const char *expected) {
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

// The e-mailed view is not served live; its graphs, pages and database are
// set up as for a static page.
void PrepareEmailedView_E(ThreadStruct &ts) {
  PostConfigSetupGraph_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupPages_E(ts);
  CHECK_E_VOID(ts);
  MakeTempImagesDirectories_E(ts);
  CHECK_E_VOID(ts);
  ts.globals->interactive = false;
  PostConfigSetupDatabase_E(ts);
  CHECK_E_VOID(ts);
}

void ClearConfigurationMode(ThreadStruct &ts) {
  ts.config->configuration_mode = "";
}

bool ProgressPageWasShown(ThreadStruct &ts) {
  return ProgressPageShown(*ts.globals) != 0;
}

void GenerateTitleBar_E(ThreadStruct &ts, const char *title) {
  REQUIRE_CONFIG_HOOK_VOID(ts, GenerateTitleBar_E, "the administrative title bar");
  configHooks.GenerateTitleBar_E(ts, title);
  CHECK_E_VOID(ts);
}

}  // namespace

void RegisterNetworkingHooks() {
  hooks.OpenSocket_E = HookOpenSocket_E;
  hooks.SocketConnectionFailed = HookSocketConnectionFailed;
  hooks.SocketWriteString_E = HookSocketWriteString_E;
  hooks.GetResponseFromServer_E = HookGetResponseFromServer_E;
  hooks.CloseAndDeleteSocket = HookCloseAndDeleteSocket;
  netHooks.PrepareEmailedView_E = PrepareEmailedView_E;
  netHooks.ClearConfigurationMode = ClearConfigurationMode;
  netHooks.ProgressPageShown = ProgressPageWasShown;
  netHooks.GenerateTitleBar_E = GenerateTitleBar_E;
}
