// The web-server access log, and the one-line log of server-side-include
// mode.
//
// The access log, "WebServerAccessLog" in the information directory, gets
// one line per request a request child answers, in the common log layout
// with an unquoted referrer and a quoted user agent:
//   client - - [10/Oct/2025:13:55:36 +0200] "GET /?x HTTP/1.1" 200 2326 - "agent"
// The time is local with its real zone offset; method, protocol, status
// and size are the request's own (size "-" when no page bytes were sent).
// Quotes, backslashes and control bytes in the logged texts are written
// as \" \\ and \xHH, so a request cannot forge or break a line.  Each line
// is one write on a file opened for appending, so lines of concurrent
// request children never mix.  The open file is kept in the top
// GlobalsStruct for the rest of the process.
//
// In server-side-include mode (server_side_include_mode) a run writes one
// line for the page write_log_entry_for_page into log_to_write_pathname
// instead of answering, and answers with the page "Logged".
#pragma once

struct ThreadStruct;

// accessLog true: the access-log line of the request (status 200, the size
// unknown); false: server-side-include mode.
void WriteLogEntry_E(ThreadStruct &ts, bool accessLog);
// The access-log line of the request with its status and page size (a
// negative size is written "-").
void WriteLogEntry_E(ThreadStruct &ts, bool accessLog, int status, long bytes);
// The access-log line of a request whose request line could not be read,
// written by the server that answered it: the client's address, the request
// line as received (escaped like every logged text, passwords hidden), the
// status and the page size.
void WriteUnreadableRequestLogEntry_E(ThreadStruct &ts, const char *clientAddress, const char *requestLine,
                                      unsigned long lineLength, const char *userAgent, int status,
                                      long bytes);
