// The built-in server's connection-level work: the raw writers of page
// output, reading one request from a connection, the fixed answers the
// server gives itself (missing Host, over-long or malformed requests),
// static files under WebServerRoot, progress polls, and relaying a request
// child's stored result.
//
// Everything here runs on the thread that answers the connection; a
// connection is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "core/sstring.h"
#include "net/socket.h"

struct ThreadStruct;

// An accepted connection of the built-in server: the socket, the client's
// address, and the bytes received of its next request (read by the server's
// event loop, or left over after a pipelined request).  Owned by whoever
// holds it: the event loop, the queue or a worker.
class ServerConnection : public UnixSocket {
 public:
  ServerConnection(ThreadStruct &ts, int descriptor, const sstring &clientIP)
      : UnixSocket(ts, descriptor), clientIP(clientIP) {}
  ~ServerConnection() override;
  sstring clientIP;
  std::string pending;
  int64_t idleSince = 0;       // steady milliseconds when it last began to wait for a request
  int64_t requestStarted = 0;  // when the first byte of the request in pending came; 0 for none
  int64_t headCompleted = 0;   // when that request's head was complete; 0 until then
  bool continueSent = false;   // "100 Continue" went out for that request
  bool counted = false;        // counted among the open connections (serverConnectionEnded)
  bool slotClaimed = false;    // holds one of its address's request-child slots, no child started yet
};

// Called when a counted connection is deleted (the server's connection
// limits); null outside the server.
extern void (*serverConnectionEnded)(ServerConnection &connection);

// Limits of one request: the whole text (head and body) and its header lines.
inline constexpr unsigned long kMaxRequestBytes = 49999;
inline constexpr unsigned long kMaxHeaderLines = 100;
// A request head must be complete this long after its first byte, and its
// body this long after the head.
inline constexpr int kRequestHeadSeconds = 10;
inline constexpr int kRequestBodySeconds = 60;

// Milliseconds of the steady clock, for time limits.
int64_t SteadyMillis();

// Writes the bytes to ts.connection unchanged; nothing without a connection.
void WriteHTTPResponseString(ThreadStruct &ts, const char *text);
void WriteHTTPResponseData(ThreadStruct &ts, const char *data, long count);

// What the bytes of a request say about it.
enum class RequestReading {
  Complete,        // head and body have arrived
  Incomplete,      // more bytes are needed
  Finished,        // the connection ended or failed: close it
  TooLarge,        // over kMaxRequestBytes: 413, then close
  TooManyHeaders,  // over kMaxHeaderLines header lines: 431, then close
  Malformed,       // a NUL in the head, a folded or nameless header line, a second Host, or a
                   // Content-Length that is not one exact number: 400, then close
  BadRequestLine,  // a request line that is not "method target HTTP/n.n": 400, logged, then close
  NotSupported,    // a body in a transfer coding: 501, then close
  BadVersion,      // a protocol other than HTTP/1.0 and HTTP/1.1: 400, then close
  BadLineEnd,      // a CR without its LF, or an LF without its CR, in the head: 400, then close
  UnknownMethod,   // a method other than GET, HEAD and POST: 501, then close
};

// The framing of the request at the start of a connection's bytes (leading
// empty lines already dropped).
struct RequestFrame {
  bool lineComplete = false;     // the request line has arrived
  bool http11 = false;           // ... and ends in "HTTP/1.1"
  bool headComplete = false;     // the blank line has arrived
  bool expectsContinue = false;  // an HTTP/1.1 head asking for "100 Continue"
  unsigned long headLength = 0;  // through the blank line
  unsigned long length = 0;      // head and body
};
RequestReading FrameRequest(const std::string &data, RequestFrame &frame);
// Drops the empty lines (CR LF pairs) that may come before a request.
void DropLeadingEmptyLines(std::string &data);

// Takes the next request out of connection.pending, which the event loop
// filled: the text, its head up to and including the CR of the first blank
// line, and its body (Content-Length bytes); bytes past it stay pending (a
// pipelined request).  Reads nothing from the socket.  Sets the
// connection's HTTP/1.1 flag for an HTTP/1.1 request line (it stays set).
// Incomplete when pending holds no whole request (the connection waits in
// the event loop again); any other result but Complete is answered by the
// caller, which then closes the connection.
RequestReading ReceiveHTTPRequest_E(ThreadStruct &ts, ServerConnection &connection, sstring &text,
                                    sstring &head, sstring &body);
// The error answer for a framing verdict other than Complete and
// Incomplete ("400 Bad Request" ...), and its text.
const char *FramingStatus(RequestReading reading);
const char *FramingMessage(RequestReading reading);

// The value of the first header line of head named name (letter case
// ignored), blanks trimmed; false when there is none.
bool FindHeader(const sstring &head, const char *name, sstring &value);
// Whether the head's request line ends in "HTTP/1.1".
bool IsHTTP11Request(const sstring &head);

// The internal header line that carries the limits of request children
// given on the server's command line (cgi_util.h).
inline constexpr char kServerLimitsHeader[] = "Quarvel-Server-Limits";

// The request text as a request child gets it: every header line that
// carries one of the internal names (Source-IP, Stats-Server-IP,
// Stats-Server-Port, LogAnalysisInfoDir, Quarvel-CGI-Mode,
// Quarvel-Server-Limits; letter case ignored, continuation lines included)
// removed, and the server's own lines added before the blank line (a blank
// line is added when the text has none): its four, and the limits when
// serverLimits is not empty.
sstring ForwardedRequestText(const sstring &text, const sstring &clientIP, const sstring &serverHostname,
                             long serverPort, const sstring &infoDirectory, const sstring &serverLimits = "");

// The whole text of a short error answer that ends the connection, for the
// answers the event loop sends itself (408, 503); extraHeaders: more header
// lines, each ending in CR LF.
std::string ClosingErrorAnswer(const char *status, const char *message, bool http11,
                               const std::string &extraHeaders = "");

// The fixed 400 page for an HTTP/1.1 request without a Host line.
void WriteMissingHostPage_E(ThreadStruct &ts);
// A short error answer (status such as "413 Payload Too Large") that ends
// the connection; the length of its page.
long WriteConnectionErrorPage_E(ThreadStruct &ts, const char *status, const char *message);

// Answers a GET or HEAD of a ".gif", ".ico" or ".csv" path from
// WebServerRoot and returns true; false when the request is not for such a
// file.  The path is decoded once; one that is not inside WebServerRoot
// after that or not written as the one path it names (an empty, "." or
// ".." segment, a NUL, a symbolic link leading out, 10000 bytes or more),
// or whose file the client may not have (another client's picture, the
// Exports and TempConfigs folders), gets the 404 page with the path
// HTML-escaped.  What may be served is judged on the file's real path.
bool ServeStaticFile_E(ThreadStruct &ts, const sstring &head, PISocket *connection);
// Answers a poll of a job's progress ("scs+__id_" + a job of this process,
// or "scs+__ipc_" + the task number of a request child) and returns true;
// false for any other request.
bool ServeProgressPage_E(ThreadStruct &ts, const sstring &head, PISocket *connection);

// Sends a request child's stored result (its header lines, Content-length
// and blank line, then the page) as the answer: the status line and the
// server's own lines first in the built-in server, none through the CGI
// front end.  Exactly Content-length bytes of the page go out (the task
// file's final line feed does not); a result without a length gets one.
// headOnly leaves the page out (HEAD).  The page is relayed byte for byte
// (NUL bytes included).
void RelayResult_E(ThreadStruct &ts, const std::string &result, bool headOnly);
