// One dynamic web request, both sides of its hand-off.
//
// The process that received the request (a worker of the built-in server,
// or the CGI front end) writes the request text to the task file
// "HTTPRequest" of a fresh task number, starts a request child (this
// program, /proc/self/exe, with the words "-handleHTTPRequest" and the
// number), waits for the child's "Result", relays it and deletes the
// request's task files.  A child that ends without a result, or gives none
// within kRequestChildSeconds, is answered with an error.
//
// The child parses the request (the head's internal lines come only from
// the server or the front end that wrote the task file), reads a POST body
// into the form variables, runs the request through the run driver with
// the query string as its one word, stores the page it wrote as the task's
// result and writes the access-log line.  A child that computes for more
// than kRequestChildCpuSeconds of processor time (or the lower limit the
// server was started with) ends with an error page as its result; jobs that
// read logs or rewrite a database lift the limit (core/processor_time.h).
#pragma once

#include <sys/types.h>

#include "core/sstring.h"

struct ThreadStruct;
class PISocket;

// A request child must leave its first result within this time.
inline constexpr int kRequestChildSeconds = 600;
// The processor time a request child may take.
inline constexpr long kRequestChildCpuSeconds = 300;

// Process-wide in a request child: the request came through the CGI front
// end (its head held "Quarvel-CGI-Mode").
extern bool cgiMode;

// The handing-off side.  With a connection the result goes to it, without
// one (the CGI front end) to standard output.
void SpawnIPCRequestTask_E(ThreadStruct &ts, const char *requestText, PISocket *connection);

// A child process whose starter no longer waits for it (a request child
// that keeps running a job after its first result, or one given up): the
// server's reaper collects it when it ends.  Every other child of the
// server (scheduled runs, commands) is waited for by whoever started it,
// and the reaper leaves it alone, so its exit status is never lost.
void LeaveChildToReaper(pid_t pid);
// Collects the ended children left to the reaper; safe in a signal handler.
void ReapOrphanedChildren();

// The request child of task ts.taskID (ts is the process's first context).
void HandleHTTPRequestFromFile_E(ThreadStruct &ts, bool unused);
// Prepares the request's state on the request thread and runs it.
void RunHTTPRequest_E(ThreadStruct &ts, long port, PISocket *connection, long listeningSocket,
                      const sstring &head, const sstring &body, unsigned long verbosityMask,
                      const char *clientAddress);
// Parses and runs one request.
void ProcessHTTPRequest_E(ThreadStruct &ts, sstring head, const sstring &body);
// The request line and the header lines the child acts on.  A request line
// without two blanks is "{ERROR_INVALID_HTTP_HEADER}".
void ParseHTTPRequestHead_E(ThreadStruct &ts, const sstring &head);
// Fills ts.cookies from a Cookie header value: pieces split at ";" with
// blanks trimmed, each name "=" value (a piece without "=" is passed over;
// nothing is decoded).
void ParseCookies_E(ThreadStruct &ts, const char *text);
// Hands the body, without its leading and trailing line ends and keeping
// every line between, to the form parser.
void ParsePostBody_E(ThreadStruct &ts, const sstring &body);
