// The dictionary text of a variable, for the few core functions that show a
// word of the user's language (weekday, month and interval names).
//
// The answer is the per-request local variable of that name when one is set,
// else the language module's text, else the name as written. The language
// module (src/language) registers its lookup in the core hooks at start-up;
// until then a name that is not a local variable fails with a clear error.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// The text of the dictionary variable `name`; the empty text with the error
// set when the dictionary cannot answer.
sstring DictionaryText_E(ThreadStruct &ts, const sstring &name);
