// Free text operations shared by every subsystem, beside sstring.
//
// emptyString is the shared empty text that producers of temporary strings
// return on failure.  ReplaceAll_E returns a temporary string of the calling
// thread's pool (valid until its next ResetTempString).
#pragma once

struct ThreadStruct;

extern const char emptyString[1];

// Decodes, in place, every "%" followed by two hexadecimal digits into the
// byte of that value; one pass, so "%2541" gives "%41".  A decoded NUL ends
// the text there.
void ConvertEscapeSequences(char *text);

// text with every occurrence of from replaced by to, left to right, never
// overlapping and never searching the inserted text again.  An empty from
// gives the text unchanged.  Returns emptyString with the error set when the
// pool cannot grow.
const char *ReplaceAll_E(ThreadStruct &ts, const char *text, const char *from, const char *to);
