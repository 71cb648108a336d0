/*
 * Reads numbered replies from a server socket and checks them against the expected prefixes.
 * GetResponseFromServer_E gathers pieces until CompleteReplyLength finds a whole reply, cuts that
 * off and leaves the rest in socket->pendingResponse, where the next call begins. Calls on one
 * socket therefore have to follow the order of the replies. A late, overlong or unexpected reply
 * marks the socket as failed and drops the leftover.
 */
#include "net/server_response.h"

#include <cctype>

#include "core/errors.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "net/net_trace.h"
#include "net/socket.h"

namespace {

void Trace(ThreadStruct &ts, const sstring &line) {
  NetTrace(ts, OutputTypeNetwork, line);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// True when text at pos begins with three digits and a space.
bool IsFinalLineStart(const sstring &text, unsigned long pos) {
  // The length test comes first, so the four index accesses stay inside the text.
  return pos + 4 <= text.length() && IsDigit(text[pos]) && IsDigit(text[pos + 1]) && IsDigit(text[pos + 2]) &&
         text[pos + 3] == ' ';
}

bool Matches(const sstring &reply, const char *e1, const char *e2, const char *e3) {
  return (e1 && reply.startsWith(e1)) || (e2 && reply.startsWith(e2)) || (e3 && reply.startsWith(e3));
}

// The length of the complete reply at the start of text: through the line
// end of its last line.  0 while the reply is not complete.
unsigned long CompleteReplyLength(const sstring &text) {
  long firstEnd = text.find('\n');
  if (firstEnd < 0) return 0;
  if (text[3] != '-') return static_cast<unsigned long>(firstEnd) + 1;
  unsigned long lineStart = static_cast<unsigned long>(firstEnd) + 1;
  // With "220-Hi\r\n220 Ready\r\n" the first line ends at index 7; the next starts at 8, ends at
  // 18 and is final, so the result is 19. Lines in between that lack the digits and space are
  // passed over.
  while (lineStart < text.length()) {
    long lineEnd = text.find('\n', lineStart);
    if (lineEnd < 0) return 0;
    if (IsFinalLineStart(text, lineStart)) return static_cast<unsigned long>(lineEnd) + 1;
    lineStart = static_cast<unsigned long>(lineEnd) + 1;
  }
  return 0;
}

const char *OrNull(const char *text) {
  return text ? text : "(null)";
}

}  // namespace

void RaiseUnexpectedServerResponse(ThreadStruct &ts, const char *serverKind, const sstring &reply,
                                   const char *file, unsigned long line) {
  // Both parameters are set before the message that relies on them; if setting one fails, that
  // error stands and this one is not raised.
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", serverKind);
  if (ts.errorOccurred) {
    RegisterCatchErrorLocationF(ts, file, line);
    return;
  }
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText(reply));
  if (ts.errorOccurred) {
    RegisterCatchErrorLocationF(ts, file, line);
    return;
  }
  ts.errorStream << "{ERROR_UNEXPECTED_SERVER_RESPONSE}";
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, file, line);
}

sstring GetResponseFromServer_E(ThreadStruct &ts, PISocket *socket, const char *serverKind, bool reportErrors,
                                const char *expected1, const char *expected2, const char *expected3) {
  Trace(ts, sstring("Expected response: ") + OrNull(expected1) + " or " + OrNull(expected2) + " or " +
                OrNull(expected3));
  sstring gathered = socket->pendingResponse;
  if (!gathered.empty()) Trace(ts, sstring("Using partial response from last time: ") + gathered);
  socket->pendingResponse = "";

  // A leftover that already holds a whole reply is answered without reading from the socket.
  unsigned long replyLength = CompleteReplyLength(gathered);
  bool tooLong = false, timedOut = false;
  // The whole reply must come within one read time-out: a server that
  // trickles it cannot stretch the wait.
  const int64_t keptDeadline = socket->deadlineMillis;
  socket->SetDeadline(socket->readTimeoutSeconds);
  // A deadline set by the caller still counts when it is earlier than the new one; 0 means that
  // there was none.
  if (keptDeadline != 0 && keptDeadline < socket->deadlineMillis) socket->deadlineMillis = keptDeadline;
  while (replyLength == 0) {
    if (gathered.length() > kMaxServerReplyLength) {
      tooLong = true;
      break;
    }
    sstring piece = socket->ReadAvailable(true);
    // CHECK_E returns from the function on an error, so the caller's deadline has to be put back
    // before it.
    if (ts.errorOccurred) socket->deadlineMillis = keptDeadline;
    CHECK_E(ts, sstring());
    Trace(ts, sstring("Read response line: #") + piece + "#");
    if (piece.empty()) {
      // End of stream or silence: take what came, unless the time ran out
      // in the middle of a reply.
      timedOut = socket->finished && !gathered.empty();
      break;
    }
    gathered += piece;
    if (gathered[3] == '-' && gathered.find('\n') >= 0) Trace(ts, "Detected multiline response");
    replyLength = CompleteReplyLength(gathered);
    if (replyLength == 0) Trace(ts, "No EOL-- trying again");
  }

  socket->deadlineMillis = keptDeadline;
  sstring reply = gathered;
  // If "250 OK\r\n354 Go\r\n" arrives at once, replyLength is 8: the first 8 characters are
  // returned and "354 Go\r\n" waits for the next call.
  if (replyLength > 0 && replyLength < gathered.length()) {
    reply = gathered.substr(0, replyLength);
    socket->pendingResponse = gathered.substr(replyLength);
    Trace(ts, sstring("Detected two control responses; returning \"") + reply +
                  "\" as this one and saving \"" + socket->pendingResponse + "\" for next response");
  }
  Trace(ts, sstring("Server said: ") + reply);
  if (reply.empty()) return reply;
  if (timedOut) {
    socket->failed = true;
    socket->pendingResponse = "";
    if (reportErrors)
      RAISE_ERROR_PARAMS(ts, "{ERROR_SERVER_REPLY_TIMED_OUT}", serverKind,
                         DecimalText(socket->readTimeoutSeconds), reply.substr(0, 1000));
    return sstring();
  }
  // The socket is marked as failed even without reportErrors, so a quiet caller can still tell a
  // mismatch from a connection that sent nothing.
  if (tooLong || !Matches(reply, expected1, expected2, expected3)) {
    socket->failed = true;
    socket->pendingResponse = "";
    if (reportErrors)
      RaiseUnexpectedServerResponse(ts, serverKind, tooLong ? reply.substr(0, 1000) : reply, __FILE__,
                                    __LINE__);
    return sstring();
  }
  return reply;
}
