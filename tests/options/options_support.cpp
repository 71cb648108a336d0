#include <gtest/gtest.h>

#include <iterator>

#include "config/config_hooks.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/smalloc.h"
#include "fixtures/stand_in_readers.h"
#include "language/language_module.h"
#include "options/option_catalogue.h"
#include "options_fixture.h"

Profile::Profile(bool withTable, bool withDefaults) {
  InitializeTrueGlobals();
  // The structured options whose readers belong to later subsystems get
  // readers that consume their words, which is all the defaults need.
  stand_in_readers::RegisterWhereMissing();
  configStruct = new ConfigStruct();
  globalsStruct = new GlobalsStruct(configStruct);
  thread = new ThreadStruct(*globalsStruct, *configStruct);
  if (withTable) ConfigInit(*thread);
  if (withDefaults) {
    RegisterOptionCatalogue();
    ConfigDefaults_E(*thread);
    EXPECT_FALSE(thread->errorOccurred) << ErrorStreamText(*thread);
  }
}

Profile::~Profile() {
  // The pie colours are released by the clean-up of a configuration, which
  // belongs to program control.
  quarvel_free(configStruct->pieChartColors);
  delete thread;
  delete globalsStruct;
  delete configStruct;
}

sstring Profile::TakeError() {
  sstring text = ErrorStreamText(*thread);
  ResetErrorStream(*thread);
  return text;
}

sstring Profile::Local(const char *name) {
  sstring value;
  GetLanguageModuleLocalVariable(*thread, name, value);
  return value;
}

namespace {

// The texts of the built-in English modules, read once with the real
// tokeniser, in a module of their own that no GlobalsStruct owns.
LanguageModule *EnglishModules() {
  static LanguageModule *english = [] {
    ConfigStruct config;
    GlobalsStruct globals(&config);
    ThreadStruct ts(globals, config);
    auto *module = new LanguageModule();
    module->frozen = 0;
    for (const char *name : kLanguageModuleNames) {
      sstring text = BuiltinLanguageModuleText(name);
      ConfigTokenList words;
      TokenizeConfigurationText_E(ts, text.c_str(), name, ConfigTypeLanguageModule, words);
      EXPECT_FALSE(ts.errorOccurred) << name << ": " << ErrorStreamText(ts);
      for (auto word = words.begin(); word != words.end(); ++word) {
        auto value = std::next(word);
        if (value == words.end()) break;
        module->SetGlobalVariable_E(ts, *word, *value);
        word = value;
      }
    }
    module->frozen = 1;
    return module;
  }();
  return english;
}

}  // namespace

void UseEnglishFieldNames() {
  EnglishModules();
  hooks.GetLanguageModuleVariable_E = [](ThreadStruct &ts, const sstring &name) -> sstring {
    return EnglishModules()->Lookup_E(ts, name);
  };
}
