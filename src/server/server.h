// The built-in web server: its two processes, the event loop of its
// connections, the connection queue and the worker threads.
//
// A process started to serve (no words, or web_server on) becomes the
// supervisor: it runs this program again (/proc/self/exe, an argument
// vector, no shell) as the subordinate server and starts it again whenever
// it ends abnormally.  The subordinate listens, announces its URL in the
// task files "URL", "ServerPort" and "ServerHostname", starts the periodic
// thread and 2 x maximum_number_of_threads workers, and accepts for ever.
//
// Connections wait where they cost nothing: every open connection that no
// worker is answering (a new one, one kept alive between requests, one
// whose request is still arriving) sits in one epoll set watched by the
// accepting thread, which reads the bytes of its next request as they come
// and queues the connection for the workers, first come first served, only
// once the request is complete (or can never be).  A worker answers the
// request, and the ones pipelined behind it, then hands the connection back
// to the set, so a few workers serve hundreds of open connections and a
// client that trickles its request holds none of them.  The set keeps the
// limits of slow and greedy clients: a request head must be complete 10
// seconds after its first byte and a body 60 seconds after its head (else
// 408); an idle connection is closed after 60 seconds; one client address
// holds at most 64 connections (more get 503 at once); and the open
// connections stay below the descriptor limit, a new one taking the place
// of the one that has waited longest.  One client address has at most
// maximum_requests_per_address request children computing at once (those
// that answered with a progress page and compute on included); a further
// request of it waits without a worker, in the order it came, for at most
// maximum_request_processor_seconds, and then gets 503 with Retry-After.
//
// SIGTERM to the supervisor stops the server: the subordinate is ended,
// and with it the request starter and every request child.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class ServerConnection;

// Process-wide: the port being served (0 until the server listens).
extern long gWebServerPort;

// The entry from the run driver: the supervisor's loop, or the subordinate
// server.  Returns only with an error.
void Serve_E(ThreadStruct &ts);
// The supervisor: starts the subordinate and waits for it; exits 0 when it
// ends with status 0 or 130, 2 when an interrupt ended it, and starts it
// again otherwise (logging RESTART_SERVER).
void SuperviseServer_E(ThreadStruct &ts);
// Opens the listening socket on server_hostname (all interfaces when
// empty) and the port (0 takes any free port), writes the URL task files
// and returns the descriptor; 0 with the error set on failure.
int StartWebServerSocket_E(ThreadStruct &ts, const char *localIP, unsigned short port);
// Waits for one connection on the listening descriptor; its descriptor and
// the peer's dotted address, or -1 (errno says why).
int AcceptConnection_E(ThreadStruct &ts, int listening, sstring &clientIP);
// SIGPIPE ignored; SIGCHLD collects the ended children left to the reaper
// (server/cgi_util.h), never one that its starter waits for.
void InstallServerSignalHandlers();
void ReapChildProcesses(int signalNumber);

// Appends a connection to the workers' queue.
void QueueConnection_E(ThreadStruct &ts, ServerConnection *connection);
// The oldest queued connection; null when the thread's stop flag is set
// (looked at about every second) or nothing is queued.
ServerConnection *WaitForQueuedConnection(ThreadStruct &ts);
// Body of each worker thread (the argument says which worker); never returns.
void IncomingConnectionThread(void *start);
// Without threads: serves one queued connection on the caller's thread;
// false when none was queued.
bool HandleOneIncomingConnection_E(ThreadStruct &ts);
// Serves the connection's next requests; takes ownership of it (it is
// parked again for its next request, or closed).
void HandleConnection_E(ThreadStruct &ts, ServerConnection *connection);

// Fills the seams of the lower subsystems with the page output, the form
// variables, the request hand-off and child, the access log and the web
// server.  Called once by main at start-up.
void RegisterServerHooks();
