// The run driver: the one operation that carries out every run that does
// something for a user - a command-line action, a CGI request and a web
// request forwarded to a request child alike.
//
// StartRunning_E prepares the run (language, options, derived settings,
// the run's words, information directory, process files), starts the
// built-in web server when the program got no words, answers the pages that
// need no action (status, help, file browser, filter editors,
// administration and interview pages), authenticates the user for the
// profile, records the start of the task and, for web requests, moves the
// profile into a temporary configuration file.  It then settles
// configuration_mode and dispatches the action (control/actions.h).
//
// A page that answers the request ends the run with the pseudo-error "No
// error -- exit"; the caller's ReportError stays silent for it.  All of a
// run happens on the calling thread with its own ThreadStruct.
#pragma once

#include "core/sstring.h"

struct GlobalsStruct;
struct ThreadStruct;

// Runs one run on ts (topTS for the command line, the request child's own
// context for a web request).  Failures, and the end of a run by a page,
// through the error flag of ts.
void StartRunning_E(ThreadStruct *ts);

// Whether the web user of the request may see the profile's statistics:
// returns when the user may; otherwise the viewing-password page (ending
// the request) or the refusal, as the run itself refuses the user.
// Command-line runs always pass.
void AuthenticateWebRequest_E(ThreadStruct &ts);

// The submitted form variable of the current request, "" when there is
// none (or while no web server is built in).
sstring FormVariable(ThreadStruct &ts, const char *name);

// Writes one message to the output of the category (nothing when it is not
// shown), with the time-stamp prefix when the letter "o" is enabled.
void WriteRunMessage(ThreadStruct &ts, unsigned long category, const char *text);

// Whether the run's words (as the command-line reader collected them) give
// the option, by its long name or its shortcut.
bool CommandLineGives(const GlobalsStruct &globals, const char *name, const char *shortcut);
