// Whole numbers typed into the fields of the administration editors (a log
// field's column, a database field's levels, a subview's row counts).
//
// A field holds a number only when its text is decimal digits and nothing
// else (blanks around them aside) and the number lies within the limits; a
// text that is not one is refused with a message that names the field and
// repeats the text, so that nothing is stored from it.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// What a refusal names: the field's label (a dictionary key), the kind of
// entry it belongs to (a dictionary key, "TREE_TYPE_LOG_FIELD") and the
// entry's name.
struct FormNumberField {
  const char *labelKey;
  const char *kindKey;
  sstring entryName;
};

// The number in text when it is one from minimum to maximum (minimum at
// least 0).  Otherwise raises "{ERROR_FORM_NUMBER_REFUSED}" and returns
// false, leaving number as it was.
bool ReadFormNumber_E(ThreadStruct &ts, const sstring &text, const FormNumberField &field, long minimum,
                      long maximum, long &number);
