// A profile for the derived-field and definition-list tests: the option
// table, the built-in English dictionary, an information directory of its
// own, and log fields for every role a derived field reads or fills, each
// named as the option set-up names it.  Source fields are filled by the test
// (StoreField); reading a derived field goes through the entry's accessor,
// whose dispatch is the derived-field computation.  The search-engine,
// spider and worm lists and the hour labels are wired as the process entry
// wires them.
//
// Header-only, so that the graphs tests can use it as well.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/name_tables.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "fixtures/english_dictionary.h"
#include "fixtures/test_files.h"
#include "graphs/definition_lists.h"
#include "graphs/hour_labels.h"
#include "graphs/search_engines.h"
#include "graphs/spiders.h"
#include "graphs/worms.h"
#include "language/language_hooks.h"
#include "language/language_module.h"
#include "logformat/log_field_info.h"
#include "options/field_roles.h"
#include "options/option_catalogue.h"
#include "processing/derived_field_hooks.h"
#include "processing/derived_fields.h"
#include "processing/log_entry.h"

namespace derived_test {

// The entry's dispatch as far as these tests need it: derived fields only.
inline void ComputeTestField(ThreadStruct &ts, LogEntry &entry, long field) {
  logEntryFieldHooks.ComputeDerivedField_E(ts, entry, field);
}

}  // namespace derived_test

class DerivedFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHooks = hooks;
    savedConfigHooks = configHooks;
    savedLanguageHooks = languageHooks;
    savedFieldHooks = logEntryFieldHooks;
    savedDerivedHooks = derivedFieldHooks;
    InitializeTrueGlobals();
    SetLogAnalysisInfoDirectory((info.path() + "/").c_str());
    RegisterConfigHooks();
    RegisterLanguageHooks();
    RegisterOptionCatalogue();
    RegisterLogEntryHooks();
    RegisterDefinitionLists();
    RegisterDerivedFieldHooks();
    configHooks.CopyConfigToGlobals_E = [](ThreadStruct &ts) { ts.config->copiedToGlobals = 1; };
    configHooks.PostConfigSetupDirectories_E = [](ThreadStruct &) {};
    configHooks.LogFieldName = [](LogFieldInfo *f) { return f->name; };
    configHooks.LogFieldTypeName = [](LogFieldInfo *f) { return f->type; };
    logEntryFieldHooks.ComputeField_E = derived_test::ComputeTestField;
    logEntryFieldHooks.PostProcessField_E = nullptr;
    logEntryFieldHooks.LogFieldSources = [](LogFieldInfo *f, long &first, long &second) {
      first = f->derivedFrom;
      second = -1;
    };

    config = new ConfigStruct();
    globals = new GlobalsStruct(config);
    thread = new ThreadStruct(*globals, *config);
    ASSERT_FALSE(thread->errorOccurred);
    globals->languageModule = test_files::English(*thread);
    ConfigInit(*thread);
    config->verbosityMask = 0;
    globals->ResetLogFieldNums();
    AddFields();
  }

  void TearDown() override {
    if (savedOutput) thread->outputStream = savedOutput;
    entries.clear();
    globals->languageModule = nullptr;
    delete thread;
    delete globals;
    delete config;
    hooks = savedHooks;
    configHooks = savedConfigHooks;
    languageHooks = savedLanguageHooks;
    logEntryFieldHooks = savedFieldHooks;
    derivedFieldHooks = savedDerivedHooks;
    SetLogAnalysisInfoDirectory("LogAnalysisInfo/");
  }

  ThreadStruct &ts() { return *thread; }
  long Num(LogFieldRole role) { return LogFieldNum(*globals, role); }

  // A new entry with no field computed (owned by the test).
  LogEntry &Entry() {
    entries.push_back(std::make_unique<LogEntry>(ts(), ""));
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    return *entries.back();
  }
  // Stores a source value as the line would give it.
  void Set(LogEntry &entry, LogFieldRole role, const std::string &value) {
    entry.StoreField_E(ts(), Num(role), value.c_str());
    ASSERT_FALSE(ts().errorOccurred) << TakeError();
  }
  // The field's value as a filter or the database reads it.
  std::string Get(LogEntry &entry, LogFieldRole role) {
    const char *value = entry.GetFieldByLogFieldNum_E(ts(), Num(role));
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    ResetTempString(ts());
    return value;
  }
  bool Computed(LogEntry &entry, LogFieldRole role) { return entry.FieldHoldsValue(Num(role)); }

  // The pending error as a user reads it, and the error cleared; "" when
  // there is none.
  std::string TakeError() {
    if (!ts().errorOccurred) return "";
    RegisterError(ts());
    std::string message = ts().errorMessage.c_str();
    ResetErrorStream(ts());
    return message;
  }
  // Collects the output of the verbose letters given.
  void Trace(const char *letters) {
    for (const char *c = letters; *c; c++) config->verbosityMask |= OutputTypeForVerboseLetter(*c);
    if (!savedOutput) savedOutput = thread->outputStream;
    thread->outputStream = &traceText;
  }
  // The messages written so far, one per element.
  std::vector<std::string> TraceMessages() {
    std::vector<std::string> messages;
    std::string text = traceText.str(), message;
    for (char c : text) {
      if (c == '\0') {
        messages.push_back(message);
        message.clear();
      } else {
        message.push_back(c);
      }
    }
    return messages;
  }

  test_files::TempDir info;
  ConfigStruct *config = nullptr;
  GlobalsStruct *globals = nullptr;
  ThreadStruct *thread = nullptr;
  std::vector<std::unique_ptr<LogEntry>> entries;

 private:
  long Add(LogFieldRole role, const char *name, const char *type, LogFieldRole source) {
    long number = static_cast<long>(config->logFields->size());
    long sourceNumber = source == kLogFieldRoleCount ? -1 : Num(source);
    LogFieldInfo *field = new LogFieldInfo(*globals, *config);
    field->Set(name, type, 0, 0, "", false, false, false, false);
    field->derivedFrom = sourceNumber;
    config->logFields->push_back(field);
    LogFieldNum(*globals, role) = number;
    return number;
  }
  void AddFields() {
    constexpr LogFieldRole none = kLogFieldRoleCount;
    const struct {
      LogFieldRole role;
      const char *name, *type;
      LogFieldRole source;
    } fields[] = {
        {kDateTimeLogField, "date/time", "date/time", none},
        {kPageLogField, "page", "page", none},
        {kHostLogField, "hostname", "host", none},
        {kUrlLogField, "referrer", "url", none},
        {kAgentLogField, "agent", "agent", none},
        {kSizeLogField, "size", "size", none},
        {kQueryLogField, "cs-uri-query", "flat", none},
        {kHourOfDayLogField, "hour of day", "flat", kDateTimeLogField},
        {kDayOfWeekLogField, "day of week", "flat", kDateTimeLogField},
        {kWeekOfYearLogField, "week of year", "integer", kDateTimeLogField},
        {kDayOfYearLogField, "day of year", "integer", kDateTimeLogField},
        {kDomainDescriptionLogField, "domain description", "flat", kHostLogField},
        {kCountryLogField, "country", "flat", kHostLogField},
        {kRegionLogField, "region", "flat", kHostLogField},
        {kCityLogField, "city", "flat", kHostLogField},
        {kLocationLogField, "location", "hierarchical", kHostLogField},
        {kReferrerDescriptionLogField, "referrer description", "flat", kUrlLogField},
        {kSearchPhraseLogField, "search phrase", "flat", kUrlLogField},
        {kSearchEngineLogField, "search engine", "flat", kUrlLogField},
        {kFileTypeLogField, "file type", "flat", kPageLogField},
        {kScreenDimensionsLogField, "screen dimensions", "flat", kPageLogField},
        {kScreenDepthLogField, "screen depth", "flat", kPageLogField},
        {kSpiderLogField, "spider", "flat", kAgentLogField},
        {kWormLogField, "worm", "flat", kPageLogField},
        {kWebBrowserLogField, "web browser", "hierarchical", kAgentLogField},
        {kOperatingSystemLogField, "operating system", "flat", kAgentLogField},
        {kSizeRangeLogField, "size range", "flat", kSizeLogField},
    };
    for (const auto &f : fields) Add(f.role, f.name, f.type, f.source);
  }

  CoreHooks savedHooks;
  ConfigHooks savedConfigHooks;
  LanguageHooks savedLanguageHooks;
  LogEntryFieldHooks savedFieldHooks;
  DerivedFieldHooks savedDerivedHooks;
  std::ostringstream traceText;
  std::ostream *savedOutput = nullptr;
};
