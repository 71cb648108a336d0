#include <gtest/gtest.h>

#include "config/config_hooks.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/smalloc.h"
#include "fixtures/stand_in_readers.h"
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

void UseEnglishFieldNames() {
  hooks.GetLanguageModuleVariable_E = [](ThreadStruct &ts, const sstring &name) -> sstring {
    sstring value;
    if (GetLanguageModuleLocalVariable(ts, name, value)) return value;
    if (name.startsWith("FIELD_NAME_")) return name.substr(11);
    return name;
  };
}
