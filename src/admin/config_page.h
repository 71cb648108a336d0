// The configuration page: the administrator's page of one profile, with a
// column of icon buttons for what can be done with it (view, options,
// build, update, expire, convert, database information ...) and the text of
// its last operation.  Each button posts its action, with the session's
// anti-forgery token, to the form dispatcher.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Writes and sends the configuration page of the active profile and ends
// the request with "No error -- exit"; a page buffer installed by the
// caller keeps the page instead, without the pseudo-error.
void GenerateMainConfigPage_E(ThreadStruct &ts);
// The button table of the page.
void GenerateConfigMenuButtons_E(ThreadStruct &ts);
// One icon-and-label row of an icon menu: a click posts action through the
// page's menuClick script ("viewdocs" opens the documentation instead).
// The label is expanded through the dictionary.  The caller has opened a
// table inside the form "menuForm".
void GenerateImageButtonRow_E(ThreadStruct &ts, const char *action, const char *elementName,
                              const char *label);

// Starts and finishes an administration page: a page buffer that the
// caller installed (a job's result page) keeps the page, and the page is
// neither started nor sent; otherwise the page is started, and at its end
// sent, and the request ends with "No error -- exit".
void StartAdministrationPage_E(ThreadStruct &ts);
void FinishAdministrationPage_E(ThreadStruct &ts);
// The dictionary expansion of text as HTML: a title that names the profile
// ({config_name}) shows the name as text, escaped once by the expander.
sstring ExpandedHTML_E(ThreadStruct &ts, const char *text);
