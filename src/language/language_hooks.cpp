/*
 * Connects the dictionary to the lower layers by filling their function-pointer tables, so that
 * the core and the configuration reader reach it without including its headers. Registering only
 * assigns pointers; a module is loaded later, by the first lookup that needs one. The pairs of a
 * module text then come back through the store function here into the module attached to the
 * thread's GlobalsStruct.
 */
#include "language/language_hooks.h"

#include "config/config_hooks.h"
#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/help_pages.h"
#include "language/language_module.h"

LanguageHooks languageHooks;

bool ImagesAvailable(ThreadStruct &ts) {
  return languageHooks.ImagesAvailable && languageHooks.ImagesAvailable(ts);
}

namespace {

// One pair of a language module file, stored in the module being loaded.
void StoreLanguageModulePair_E(ThreadStruct &ts, const sstring &name, const sstring &value) {
  LanguageModule *module = ts.globals->languageModule;
  // The loader attaches the module before it reads a text; without one a pair has nowhere to go.
  if (!module) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // Frozen again before the error check, so that a failed store cannot leave the module writable.
  module->frozen = 0;
  module->SetGlobalVariable_E(ts, name, value);
  module->frozen = 1;
  CHECK_E_VOID(ts);
}

void AddProcessedText_E(ThreadStruct &ts, const char *text) {
  AddToCGIPageProcessed_E(ts, text);
}

}  // namespace

void RegisterLanguageHooks() {
  hooks.ProcessDocPage_E = [](ThreadStruct &ts, const char *text, bool decode) {
    return ProcessDocPage_E(ts, text, decode);
  };
  hooks.GetLanguageModuleVariable_E = [](ThreadStruct &ts, const sstring &name) {
    return GetLanguageModuleVariable_E(ts, name);
  };
  configHooks.EnsureLanguageModuleInitialized_E = EnsureLanguageModuleInitialized_E;
  configHooks.VariableDefined_E = VariableDefined_E;
  configHooks.SetLanguageModuleGlobalVariable_E = StoreLanguageModulePair_E;
  configHooks.SetupDirectoryWords_E = SetupDirectoryWords_E;
  configHooks.ShowHelpOn_E = ShowHelpOn_E;
  configHooks.AddToCGIPageProcessed_E = AddProcessedText_E;
}
