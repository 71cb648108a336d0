// Starting and ending a page: the HTTP or CGI response head and the end of
// the page's text.
//
// A page writer calls StartCGIPage_E, then AddToCGIPage_E for each piece,
// CloseCGIPage_E, and SendCGIPage_E(ts, false).  A head is written only for
// a live request (GlobalsStruct::cgiRequest and interactive) whose page is
// neither captured (GlobalsStruct::pageBuffer) nor part of a request
// child's result (httpHandlerProcessPageBuffer, whose stored result carries
// its own length).  In the built-in server (GlobalsStruct::webServerMode)
// the head starts with a status line and the standard lines; through the
// CGI front end it has none.  Every line ends in CR LF.
//
// The page state (GlobalsStruct::pageStarted, the head is written and the
// page not yet ended) belongs to the GlobalsStruct of the answering
// thread; every worker of the built-in server has its own.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Writes the head: status ("200 OK"), content type, length (-1 for none:
// no Content-length line), an unused flag, and whether the empty line that
// ends the head follows (false when the caller adds header lines itself).
// A second call before SendCGIPage_E writes nothing.
void StartCGIPage_E(ThreadStruct &ts, const char *status, const char *contentType, long length, bool unused,
                    bool endOfHead);
// "200 OK", "text/html", no length, head ended.
void StartCGIPage_E(ThreadStruct &ts);
// Marks the page text complete; does nothing.
void CloseCGIPage_E(ThreadStruct &ts);
// Ends the page.  With spacer (no page writer asks for it) 19,980 blanks
// and a line feed are added first for a live request.
void SendCGIPage_E(ThreadStruct &ts, bool spacer);

// The head as StartCGIPage_E writes it in the thread's current mode,
// without looking at the page state.  A null contentType leaves out the
// Content-type line (the relayed result of a request child brings its own).
sstring ResponseHeadText_E(ThreadStruct &ts, const char *status, const char *contentType, long length,
                           bool endOfHead);
// The HTTP date of t: "Sun, 06 Nov 1994 08:49:37 GMT".
sstring HTTPDate(long long t);
