/*
 * Asks the registered language hook first and falls back to the local variables only while no hook
 * is set; a miss there, or no ts.globals, raises the missing-hook error.
 */
#include "core/dictionary_text.h"

#include "core/errors.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"

sstring DictionaryText_E(ThreadStruct &ts, const sstring &name) {
  if (hooks.GetLanguageModuleVariable_E) {
    sstring text = hooks.GetLanguageModuleVariable_E(ts, name);
    CHECK_E(ts, sstring());
    return text;
  }
  sstring value;
  if (ts.globals && GetLanguageModuleLocalVariable(ts, name, value)) return value;
  RaiseHookMissing(ts, "the message dictionary", __FILE__, __LINE__);
  return sstring();
}
