// The HTTP status of an answer that reports an error, so that a monitor, a
// proxy or a script sees a refusal for what it is and never a 200.
//
// An error page takes its status from the message key it reports: 400 for a
// request refused as it was written (an option value out of range, a
// pattern that does not compile, a malformed form), 403 for a refused
// permission, 404 for a profile, view or file that is not there, 413 for a
// pattern too large, 503 for a ceiling or a limit of the server reached,
// and 500 for every other error.  The status travels as a CGI "Status:"
// header line among the answer's extra header lines
// (ThreadStruct::responseHeaders, and so in a request child's stored
// result): the built-in server makes it the status line, an outside web
// server reads it through CGI.
//
// Pure functions of their arguments; nothing here keeps state.
#pragma once

#include "core/sstring.h"

// The status ("403 Forbidden") of an error whose raw text (the error stream
// before expansion, such as "{ERROR_CGI_PROTECTED}") begins with a message
// key; "500 Internal Server Error" for any other text.
const char *ErrorResponseStatus(const char *errorText);

// Sets the status line of the header lines: any "Status:" line is replaced
// by "Status: " + status, put first.
void SetResponseStatus(sstring &headers, const char *status);
// Takes the "Status:" line out of the header lines; its value ("404 Not
// Found"), or "" when there is none.
sstring TakeResponseStatus(sstring &headers);
// The number of the header lines' status: 200 without a "Status:" line.
int ResponseStatusCode(const sstring &headers);
