// The per-request dictionary variables of a GlobalsStruct (PARAM1 ... and
// page values), which the text expander consults before the language
// module.  Names are case-insensitive: the ASCII letters a-z are upper-cased
// before a name is stored or looked up.  Every access holds the state's
// languageVariablesLock around the map operation only.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Sets a local variable of the thread's GlobalsStruct.  With the verbose
// category m on, writes "Set local variable NAME = value" (each cut to 40
// bytes plus "...") to the output.  Text from a request, a log or
// configuration text must be passed through InertText first.
void SetLanguageModuleLocalVariable_E(ThreadStruct &ts, sstring name, sstring value);
// The value of a local variable; false (value unchanged) when it is not set.
bool GetLanguageModuleLocalVariable(ThreadStruct &ts, const sstring &name, sstring &value);

// text made inert for the dictionary: "{" "}" "[" "]" "%" become "%7B" "%7D"
// "%5B" "%5D" "%25", so that it never acts as a reference, directive or link;
// the final decoding of an expanded text turns the escapes back.
sstring InertText(const sstring &text);
