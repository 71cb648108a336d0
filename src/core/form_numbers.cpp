#include "core/form_numbers.h"

#include <string>

#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"

namespace {

// The digits of text between its blanks; false when anything else is
// there or nothing is.
bool Digits(const sstring &text, std::string &digits) {
  const std::string s(text.c_str(), text.length());
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  digits = s.substr(first, s.find_last_not_of(" \t") - first + 1);
  return digits.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool ReadFormNumber_E(ThreadStruct &ts, const sstring &text, const FormNumberField &field, long minimum,
                      long maximum, long &number) {
  std::string digits;
  bool valid = Digits(text, digits);
  long value = 0;
  for (size_t i = 0; valid && i < digits.size(); i++) {
    // Past the maximum no further digit can bring it back.
    value = value * 10 + (digits[i] - '0');
    if (value > maximum) valid = false;
  }
  if (valid && value >= minimum) {
    number = value;
    return true;
  }
  const sstring label = DictionaryText_E(ts, field.labelKey);
  CHECK_E(ts, false);
  const sstring kind = DictionaryText_E(ts, field.kindKey);
  CHECK_E(ts, false);
  RAISE_ERROR_PARAMS(ts, "{ERROR_FORM_NUMBER_REFUSED}", label, kind, field.entryName,
                     std::to_string(minimum).c_str(), std::to_string(maximum).c_str(), text);
  return false;
}
