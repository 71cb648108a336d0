// Where a submitted form takes effect.
//
// The run driver calls HandleCGIFormSubmission_E once in every web or CGI
// request, after the query-string words and before authentication.  The
// full form dispatcher (options, profiles, the administration and
// interview steps) comes with the administration pages; until then the
// bug-report buttons of the error page, the cancel button of the progress
// page and the forms of the login and password pages are answered, and any
// other form fails with a clear error page naming what is not available
// yet.
#pragma once

struct ThreadStruct;

void HandleCGIFormSubmission_E(ThreadStruct &ts);
