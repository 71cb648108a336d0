// The interview engine: one request of a multi-page wizard.
//
// The current interview and page are the options interview (i) and
// interview_page (ip) with their ConfigStruct copies.  GenerateInterviewPage_E
// checks the administrator where the interview needs one, applies the
// navigation of the submitted form (Back, Next, staying on the page), runs
// the steps bound to leaving certain pages, keeps the wizard's
// configuration in the temporary configuration file "interview" between
// requests, and writes the page: head, the page body from its handler
// (interview/interview_definitions.h) and the button row.  The whole page
// is built in a page buffer of its own before anything is sent.
//
// An interview keeps no session on the server: its state is i, ip and the
// temporary file that the form's rfcf field names.  Only a request whose
// user is authenticated (the administrator, or a user the authentication
// command grants profiles) writes that file; the login and password pages
// of other requests write nothing to disk, and the viewing-password page
// carries its profile by name instead.
//
// Runs on the request's one thread.
#pragma once

#include <vector>

#include "core/sstring.h"

struct ThreadStruct;

// Sends the page after the current one and ends the request with "No error
// -- exit", or returns without output when the interview has reached
// "done" (the caller's action then goes on), or fails.
void GenerateInterviewPage_E(ThreadStruct &ts);

// The document head, scripts, title bar and the start of the form.
void GenerateInterviewPageHead_E(ThreadStruct &ts, const sstring &title);
// The button row, then the end of the form and the document; -1 as back or
// next means no such button.
void GenerateInterviewPageButtons_E(ThreadStruct &ts, const std::vector<sstring> &pages, long position,
                                    long back, long next);

// Where the navigation of a submitted page leads, in a list of pageCount
// pages that begins with "start" and ends with "done".
struct InterviewMove {
  bool finishing = false;  // the next page is "done": the finishing action runs, no page follows
  long position = 0;       // the page to show (never "start")
  long back = -1;          // the Back button's page, -1 for none
  long next = -1;          // the Next button's page, -1 for none
};
InterviewMove ChooseInterviewMove(long pageCount, long position, bool back, bool next, bool stay);

// Registers the engine in the seams of program control.
void RegisterInterviewHooks();
