// Where a submitted form takes effect.
//
// The run driver calls HandleCGIFormSubmission_E once in every web or CGI
// request, after the query-string words and before authentication.  It
// answers the bug-report buttons of the error page, the cancel button of
// the progress page, the forms of the login and password pages with the
// menus of the administration pages, and the forms of the options page
// (which need the administrator's login and the form's token before any
// value is applied).  Any other form fails with a clear error page naming
// what is not available yet.
#pragma once

struct ThreadStruct;

void HandleCGIFormSubmission_E(ThreadStruct &ts);
