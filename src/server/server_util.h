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
// address, and the bytes that arrived after the last request read from it
// (a pipelined next request).  Owned by whoever holds it: the queue, a
// worker, or the set of idle connections.
class ServerConnection : public UnixSocket {
 public:
  ServerConnection(ThreadStruct &ts, int descriptor, const sstring &clientIP)
      : UnixSocket(ts, descriptor), clientIP(clientIP) {}
  sstring clientIP;
  std::string pending;
  int64_t idleSince = 0;  // steady milliseconds when it was last parked
};

// Limits of one request: the whole text (head and body) and its header lines.
inline constexpr unsigned long kMaxRequestBytes = 49999;
inline constexpr unsigned long kMaxHeaderLines = 100;
// The whole request must have arrived this long after its first read.
inline constexpr int kRequestSeconds = 60;

// Milliseconds of the steady clock, for time limits.
int64_t SteadyMillis();

// Writes the bytes to ts.connection unchanged; nothing without a connection.
void WriteHTTPResponseString(ThreadStruct &ts, const char *text);
void WriteHTTPResponseData(ThreadStruct &ts, const char *data, long count);

// What ReceiveHTTPRequest_E found.
enum class RequestReading {
  Complete,      // head and body are set
  Finished,      // the connection ended, timed out or failed: close it
  TooLarge,      // over kMaxRequestBytes or kMaxHeaderLines: answer and close
  Malformed,     // a Content-Length that is not a number: answer and close
  NotSupported,  // a body in a transfer coding: answer and close
};

// Reads one request from the connection (the pending bytes first): the
// text without leading empty lines, its head up to and including the CR of
// the first blank line, and its body (Content-Length bytes).  Sets the
// connection's HTTP/1.1 flag for an HTTP/1.1 request line (it stays set),
// answers "Expect: 100-continue" with "HTTP/1.1 100 Continue", and keeps
// bytes past the request in connection.pending.  Finished also sets the
// connection's finished flag.
RequestReading ReceiveHTTPRequest_E(ThreadStruct &ts, ServerConnection &connection, sstring &text,
                                    sstring &head, sstring &body);

// The value of the first header line of head named name (letter case
// ignored), blanks trimmed; false when there is none.
bool FindHeader(const sstring &head, const char *name, sstring &value);
// Whether the head's request line ends in "HTTP/1.1".
bool IsHTTP11Request(const sstring &head);

// The request text as a request child gets it: every header line that
// carries one of the internal names (Source-IP, Stats-Server-IP,
// Stats-Server-Port, LogAnalysisInfoDir, Quarvel-CGI-Mode; letter case
// ignored, continuation lines included) removed, and the server's own four
// lines added before the blank line (a blank line is added when the text
// has none).
sstring ForwardedRequestText(const sstring &text, const sstring &clientIP, const sstring &serverHostname,
                             long serverPort, const sstring &infoDirectory);

// The fixed 400 page for an HTTP/1.1 request without a Host line.
void WriteMissingHostPage_E(ThreadStruct &ts);
// A short error answer (status such as "413 Payload Too Large") that ends
// the connection.
void WriteConnectionErrorPage_E(ThreadStruct &ts, const char *status, const char *message);

// Answers a GET or HEAD of a ".gif", ".ico" or ".csv" path from
// WebServerRoot and returns true; false when the request is not for such a
// file.  The path is decoded once; one that is not inside WebServerRoot
// after that (a ".." segment, a NUL, a symbolic link leading out, 10000
// bytes or more) gets the 404 page with the path HTML-escaped.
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
// headOnly leaves the page out (HEAD).
void RelayResult_E(ThreadStruct &ts, const sstring &result, bool headOnly);
