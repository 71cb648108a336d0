#include <gtest/gtest.h>

#include "config/read_config_file.h"
#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "options/option_catalogue.h"
#include "options_fixture.h"

Profile::Profile(bool withTable, bool withDefaults) {
  InitializeTrueGlobals();
  configStruct = new ConfigStruct();
  globalsStruct = new GlobalsStruct(configStruct);
  thread = new ThreadStruct(*globalsStruct, *configStruct);
  if (withTable) ConfigInit(*thread);
  if (withDefaults) {
    ReadConfigString_E(*thread, DefaultConfigurationText(), "(default config)", ConfigTypeDefaults);
    EXPECT_FALSE(thread->errorOccurred) << ErrorStreamText(*thread);
  }
}

Profile::~Profile() {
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

void UseEnglishFieldNames() {
  dictionaryHooks.GetLanguageModuleVariable_E = [](ThreadStruct &ts, const sstring &name) -> sstring {
    sstring value;
    if (GetLanguageModuleLocalVariable(ts, name, value)) return value;
    if (name.startsWith("FIELD_NAME_")) return name.substr(11);
    return name;
  };
}
