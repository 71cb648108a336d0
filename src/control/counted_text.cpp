/*
 * Stores values in the language variables PARAM1, PARAM2 and so on, then expands a message key
 * that can refer to them, returning the text or writing it to the run's messages.
 */
#include "control/counted_text.h"

#include <string>

#include "control/run.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "language/docs.h"

sstring Counted_E(ThreadStruct &ts, uint64_t count, const char *key) {
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(FormatInteger(ts, static_cast<long>(count))));
  CHECK_E(ts, sstring());
  // With key "LINES", a count of 1 expands "{LINES_ONE}", while 0 and 2 both expand "{LINES}".
  const char *text = ProcessDocPage_E(ts, (sstring("{") + key + (count == 1 ? "_ONE}" : "}")).c_str());
  CHECK_E(ts, sstring());
  return text ? sstring(text) : sstring();
}

void WriteSummary_E(ThreadStruct &ts, const char *key, std::initializer_list<sstring> values) {
  int n = 1;
  for (const sstring &value : values) {
    SetLanguageModuleLocalVariable_E(ts, ("PARAM" + std::to_string(n++)).c_str(), InertText(value));
    CHECK_E_VOID(ts);
  }
  const char *text = ProcessDocPage_E(ts, key);
  CHECK_E_VOID(ts);
  // A null expansion still writes a message, with empty text.
  WriteRunMessage(ts, OutputTypeAlways, text ? text : "");
}
