#include "control/counted_text.h"

#include "core/errors.h"
#include "core/format.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "language/docs.h"

sstring Counted_E(ThreadStruct &ts, uint64_t count, const char *key) {
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(FormatInteger(ts, static_cast<long>(count))));
  CHECK_E(ts, sstring());
  const char *text = ProcessDocPage_E(ts, (sstring("{") + key + (count == 1 ? "_ONE}" : "}")).c_str());
  CHECK_E(ts, sstring());
  return text ? sstring(text) : sstring();
}
