// Process entry and the choice of road.
//
// Every process of the system is the same executable.  QuarvelMain (the
// body of main) consumes the leading control words "subordinate" and
// "debug", records how the program was started, builds the first
// ConfigStruct, GlobalsStruct and ThreadStruct (topTS), copies the CGI
// environment and hands over to MainBody_E, which initialises the
// configuration and chooses one road, in this order: a single help or
// version word (printed without looking for the information directory);
// the word "-scheduler" (with at most the information directory); exactly
// "-handleHTTPRequest" and a task number; a CGI environment (the request
// goes to a request child); anything
// else, no words included, goes to the run driver (StartRunning_E).
//
// Exit status: 0 on success and after the pseudo-error "No error -- exit";
// 1 once any error has been reported; the CGI front end exits 1 when the
// hand-off failed.
//
// The process-wide values here are set once by the process entry, before a
// second thread runs, and only read afterwards.
#pragma once

#include <ostream>

#include "core/sstring.h"

struct ThreadStruct;

// This process is the web server kept alive by a supervising process (the
// first word was "subordinate").
extern bool subordinate;
// The base name of the running program ("quarvel" when argument 0 is
// empty).  Children of the program are started from /proc/self/exe.
extern sstring executableName;
// The debug trace of the process (null without the word "debug").
extern std::ostream *debugStream;
// Ends the process with the status; MainBody_E calls it on the roads that
// end at once (help, CGI front end) and returns right after the call.  The
// default flushes the standard streams and exits.
extern void (*endProcess)(int status);
// Ends the process at once with the status from whatever thread calls it
// (the periodic thread's "Terminate", a cancelled job): the standard streams
// are flushed and the process exits without running the destructors of
// process-wide objects that other threads are still using.
extern void (*endProcessFromAnyThread)(int status);

// The words of the help road, and the word of the version road.
bool IsHelpWord(const char *word);
bool IsVersionWord(const char *word);
// Whether the words choose the scheduler road: "-scheduler" alone, or with
// the information directory named before or after it ("-laid DIR").
bool IsSchedulerRoad(int argc, char **argv);
// Whether the environment holds a CGI request: one of GATEWAY_INTERFACE,
// REQUEST_METHOD, HTTP_HOST, HTTP_REFERER, REMOTE_HOST, REMOTE_USER,
// QUERY_STRING or HTTP_COOKIE is set (REMOTE_ADDR and HTTP_USER_AGENT alone
// do not count).
bool IsCGIEnvironment();
// Copies the CGI environment into ts's GlobalsStruct (user agent, referrer,
// host, client address, remote user, query string; the cookies through the
// server's cookie parser) and sets GlobalsStruct::cgiRequest.  A value that
// holds a CR or LF, or a REQUEST_METHOD that is no method, refuses the
// request: nothing after it is copied, and MainBody_E answers the CGI
// request with the refusal's error page.
void CopyCGIEnvironment_E(ThreadStruct &ts);
// The HTTP request that the CGI front end hands to a request child: the
// request line (the method REQUEST_METHOD; without it POST when there is a
// body, else GET), the
// internal and forwarded header lines, an empty line and the body.  Reads
// QUERY_STRING, HTTP_ACCEPT, HTTP_COOKIE and HTTP_HOST from the environment.
sstring BuildCGIRequestText(const sstring &programName, const sstring &clientAddress, const sstring &body);

// Initialises the configuration of topTS and chooses the road (above) for
// the words as main left them (argv[0] the program).  Failures through the
// error flag of ts.
void MainBody_E(ThreadStruct &ts, int argc, char **argv);

// The whole process: main's steps around MainBody_E.  Returns the exit
// status.
int QuarvelMain(int argc, char **argv);
