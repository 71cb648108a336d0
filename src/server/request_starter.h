// The warm starter of the web server's request children.
//
// Executing the program anew for every web request costs most of a short
// request's time (the dynamic loader, the shared libraries, the page
// tables).  The subordinate server therefore forks, first thing in main, a
// small single-threaded process, the request starter, before it has read
// any file, started any thread or opened any descriptor of its own.  Every
// request child of the server is then forked from the starter and runs the
// request-child road from a state equal to that of a freshly executed
// program; each request still runs in a fresh process of its own.
//
// The server and the starter share a socket pair.  For each child the
// server sends one message: the child's argument words, working directory
// and environment, the signals the server ignores (ignored they stay, as
// across an exec) and, as a passed descriptor, its standard error.  The
// starter forks, opens a pidfd of the child before it can collect it, and
// answers with the pid and the pidfd.  The child is the starter's, not the
// server's: the server watches it through the pidfd.  The starter collects
// its ended children and ends when the server's end of the socket closes
// or the server ends; when the starter ends its running children get
// SIGTERM, so that no request outlives its server.
#pragma once

#include <sys/types.h>

// Called by main before anything else.  In the subordinate server (first
// word "subordinate") it creates the starter and returns.  In a request
// child forked by the starter it returns as well, with argc and argv
// replaced by the request child's words.  On every other road it does
// nothing.
void CreateRequestStarter(int &argc, char **&argv);

// A request child forked by the starter: its pid and a pidfd of it (close
// on exec; the caller closes it).
struct StarterChild {
  pid_t pid = -1;
  int pidfd = -1;
};

// Asks the starter for a child with the argument words and the environment
// (arrays ending in null).  False when there is no starter or the exchange
// failed: the caller then starts the child itself.  A starter that fails an
// exchange is ended and not asked again.  Safe from several threads at
// once.
bool StartChildFromRequestStarter(char *const words[], char *const environment[], StarterChild &child);
