// The variables of a submitted form.
//
// A POST body in the usual form encoding (name=value pairs joined by "&")
// is parsed into the CGI variable map of the GlobalsStruct (cgiVariables:
// exact, case-sensitive names, one value per name, the last occurrence
// wins).  Names are taken as sent; values have "+" turned into blanks and
// then "%XX" decoded, once.  The map belongs to the request's one thread.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Parses the NUL-terminated body in place (NULs are written into it and
// values decoded where they stand; the map keeps copies).  A piece without
// "=" (also an empty body, "&&" and a final "&") stops the parse with
// "{ERROR_HTTP_POST_FORMAT}"; the pairs before it stay in the map.
void ParseCGIPostArgs_E(ThreadStruct &ts, char *body);
// The value submitted under exactly that name; "" when there is none.
// Never adds an entry.
sstring GetCGIVar(ThreadStruct &ts, const sstring &name);
// Every "+" of the text becomes a blank, in place.
void plustospace(char *text);
