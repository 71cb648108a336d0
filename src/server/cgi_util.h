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
// than maximum_request_processor_seconds of processor time (the
// administrator's: kRequestChildCpuSeconds), or the lower limit the server
// was started with, ends with an error page as its result; jobs that read
// logs or rewrite a database lift the limit (core/processor_time.h).  The
// limits of processor time and memory are read from DefaultConfig as it is
// when the request comes, unless the server was started with a value of
// its own (ServerLimitsText).
//
// While the page is computed the hand-off watches the client: a client that
// closes its end (and had not before its request came whole) has left, and
// the child is ended.
#pragma once

#include <sys/types.h>

#include "core/sstring.h"

struct ThreadStruct;
class PISocket;

// A request child must leave its first result within this time.
inline constexpr int kRequestChildSeconds = 600;
// The processor time an administrator's request child may take, and a
// stranger's when DefaultConfig does not name
// maximum_request_processor_seconds.
inline constexpr long kRequestChildCpuSeconds = 300;
inline constexpr long kRequestStrangerCpuSeconds = 30;

// Process-wide in a request child: the request came through the CGI front
// end (its head held "Quarvel-CGI-Mode").
extern bool cgiMode;

// The handing-off side.  With a connection the result goes to it, without
// one (the CGI front end) to standard output.  A client that has left gets
// nothing: the connection is marked closed, and no error is raised.
void SpawnIPCRequestTask_E(ThreadStruct &ts, const char *requestText, PISocket *connection);
// Called in the built-in server for every request child started for a
// connection, before its result is waited for: its pid and, when it is the
// request starter's, a pidfd of it (else -1) that stays the caller's (a
// callee keeps a duplicate).
extern void (*requestChildStarted)(PISocket &connection, pid_t pid, int pidfd);

// The request-child limits given on the server's own command line
// (-mrmu, -mrps and their long names), as the text of the header line
// kServerLimitsHeader: "name value" pairs with the values the server took;
// "" when none was given.
sstring ServerLimitsText(ThreadStruct &ts);
// Fits the limits of a request child to its run once the run knows who
// asks (at its BEGIN_TASK): the administrator's processor time for him,
// and what a limit reached leaves in the task log named by the run's
// action, profile and client, with the END_TASK line of the run.  Nothing
// in any other process.
void FitRequestChildLimits(ThreadStruct &ts);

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
