/*
 * Builds a full filter environment for a test and takes it down again. SetUp saves the hook
 * tables, registers the real hooks, replaces some of them with small test versions, and then
 * creates the configuration, the globals and the thread in that order. Log fields are TestLogField
 * objects that travel as LogFieldInfo pointers and are cast back inside the hooks. Entries that
 * the filters accept reach a hook that copies their values into one shared list, which the tests
 * read. Errors stay on the thread until TakeError turns them into text and clears them.
 */
#include <cstring>

#include "config/config_command.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/temp_string.h"
#include "filter_fixture.h"
#include "fixtures/english_dictionary.h"
#include "language/language_module.h"
#include "options/option_catalogue.h"

namespace {

// The cast holds because the tests create their fields as TestLogField, in AddField or in a
// NewLogField hook of their own. A field of another make would be read with the wrong layout.
TestLogField *AsTest(LogFieldInfo *field) {
  return reinterpret_cast<TestLogField *>(field);
}

// Field n of the line: blank-separated columns, or derived from a source.
void ComputeTestField(ThreadStruct &ts, LogEntry &entry, long field) {
  TestLogField &definition = *AsTest((*ts.config->logFields)[static_cast<size_t>(field)]);
  // A source takes precedence over a column. Reading it through the entry computes the source
  // first if needed, so page "/a.html" gives "derived(/a.html)".
  if (definition.source >= 0) {
    std::string value = std::string("derived(") + entry.GetFieldByLogFieldNum_E(ts, definition.source) + ")";
    entry.StoreField_E(ts, field, value.c_str());
    return;
  }
  // Columns count from 1. With 0 or less, or with too few words on the line, nothing is stored.
  if (definition.column <= 0) return;
  std::istringstream words(entry.line);
  std::string word;
  for (long i = 0; i < definition.column; i++) {
    if (!(words >> word)) return;
  }
  entry.StoreField_E(ts, field, word.c_str());
}

}  // namespace

std::vector<FilterTest::Accepted> &FilterTest::AcceptedEntries() {
  // Static because the hook that fills it captures nothing and so has no fixture to reach. It
  // outlives a single test, which is why SetUp clears it.
  static std::vector<Accepted> accepted;
  return accepted;
}

void FilterTest::SetUp() {
  // The tables must be saved before the Register calls below write to them.
  savedHooks = hooks;
  savedConfigHooks = configHooks;
  savedLanguageHooks = languageHooks;
  savedFilterHooks = logFilterHooks;
  savedFieldHooks = logEntryFieldHooks;
  InitializeTrueGlobals();
  SetLogAnalysisInfoDirectory((directory.path() + "/").c_str());

  RegisterConfigHooks();
  RegisterLanguageHooks();
  RegisterOptionCatalogue();
  RegisterLogFilterHooks();
  RegisterLogEntryHooks();
  configHooks.CopyConfigToGlobals_E = [](ThreadStruct &ts) { ts.config->copiedToGlobals = 1; };
  configHooks.PostConfigSetupDirectories_E = [](ThreadStruct &) {};
  configHooks.LogFieldName = [](LogFieldInfo *field) { return sstring(AsTest(field)->name.c_str()); };
  configHooks.LogFieldTypeName = [](LogFieldInfo *field) { return sstring(AsTest(field)->type.c_str()); };
  // No maker of fields: a test that needs a filter to add one sets its own.
  configHooks.NewLogField = nullptr;
  // Deleting through the real type runs the destructors of the strings in the field.
  HookedDeleter<LogFieldInfo>::Delete = [](LogFieldInfo *field) { delete AsTest(field); };
  logEntryFieldHooks.ComputeField_E = ComputeTestField;
  logEntryFieldHooks.PostProcessField_E = nullptr;
  // Tells the entry which fields a field is derived from, so that setting a source makes the
  // derived value be computed again.
  logEntryFieldHooks.LogFieldSources = [](LogFieldInfo *field, long &first, long &second) {
    first = AsTest(field)->source;
    second = AsTest(field)->secondSource;
  };
  AcceptedEntries().clear();
  logFilterHooks.ProcessFreshLogEntry_E = [](ThreadStruct &ts, LogEntry *entry) {
    ResetTempString(ts);
    Accepted accepted{{}, entry->filterResult};
    // Reading by number computes what was not yet computed, so the copy has one value per log
    // field, in field order. Copies are needed because the entry may go back to the pool just
    // below.
    for (long i = 0; i < LogFieldCount(ts); i++)
      accepted.fields.push_back(entry->GetFieldByLogFieldNum_E(ts, i));
    AcceptedEntries().push_back(accepted);
    // A collected entry is still held under its key, so it must not go to the pool here.
    if (!entry->collected) ReturnLogEntryToPool(ts, entry);
  };

  config = new ConfigStruct();
  globals = new GlobalsStruct(config);
  thread = new ThreadStruct(*globals, *config);
  ASSERT_FALSE(thread->errorOccurred);
  globals->languageModule = test_files::English(*thread);
  ConfigInit(*thread);
  // No trace is wanted until TraceFilters adds its bit to the mask.
  config->verbosityMask = 0;
  LogFilter::lookupTimeoutSeconds = 5;
}

void FilterTest::TearDown() {
  // The thread must stop writing to traceText, which belongs to the fixture. The entries are then
  // released while thread and globals still exist, and the hook tables are put back after all
  // deletions.
  if (savedOutput) thread->outputStream = savedOutput;
  ReleaseCollectedEntries(*thread);
  DeleteLogEntryPool(*globals);
  entries.clear();
  globals->languageModule = nullptr;
  delete thread;
  delete globals;
  delete config;
  hooks = savedHooks;
  configHooks = savedConfigHooks;
  languageHooks = savedLanguageHooks;
  logFilterHooks = savedFilterHooks;
  logEntryFieldHooks = savedFieldHooks;
  SetLogAnalysisInfoDirectory("LogAnalysisInfo/");
}

long FilterTest::AddField(const std::string &name, const std::string &type, long column, long source) {
  TestLogField *field = new TestLogField{name, type, column, source};
  config->logFields->push_back(reinterpret_cast<LogFieldInfo *>(field));
  // The index of the new last element is the field number, so the first field added is 0.
  return static_cast<long>(config->logFields->size()) - 1;
}

LogEntry &FilterTest::Entry(const std::string &line) {
  // Held by pointer so that a reference returned earlier stays valid when the vector grows.
  entries.push_back(std::make_unique<LogEntry>(ts(), line.c_str()));
  EXPECT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
  return *entries.back();
}

std::string FilterTest::Field(LogEntry &entry, long field) {
  const char *value = entry.GetFieldByLogFieldNum_E(ts(), field);
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  return value;
}

LogFilter *FilterTest::MakeFilter(const std::vector<std::string> &words) {
  LogFilter *filter = new LogFilter();
  // Attributes count from 1: words[0], the filter type, goes to Attribute(1) and words[6], the
  // first statement, to Attribute(7). Attributes beyond the given words keep what the constructor
  // gave them.
  for (int n = 1; n <= static_cast<int>(words.size()); n++) filter->Attribute(n) = words[n - 1].c_str();
  return filter;
}

LogFilter *FilterTest::AddFilter(const std::vector<std::string> &words, bool parsing) {
  LogFilter *filter = MakeFilter(words);
  AddLogFilter(ts(), filter, parsing);
  return filter;
}

LogFilterResult FilterTest::Run(LogFilter &filter, LogEntry &entry) {
  LogFilterResult result = filter.DoFilter_E(ts(), entry, 0);
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  return result;
}

std::string FilterTest::RunForError(LogFilter &filter, LogEntry &entry) {
  LogFilterResult result = filter.DoFilter_E(ts(), entry, 0);
  // A failing filter must also reject the line. Without an error the result is not checked and ""
  // is returned.
  if (ts().errorOccurred) {
    EXPECT_EQ(result, kReject);
  }
  return TakeError();
}

void FilterTest::ReadConfig(const std::string &text, ConfigurationType type) {
  ReadConfigString_E(ts(), text.c_str(), "test text", type);
}

void FilterTest::ReadFilterOption(const std::string &text, ConfigurationType type) {
  ConfigTokenList words;
  TokenizeConfigurationText_E(ts(), text.c_str(), "test text", type, words);
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  ASSERT_FALSE(words.empty());
  // Any first word other than log_parsing_filters is read as log_filters. The position handed on
  // still points at that first word.
  bool parsing = words.front() == "log_parsing_filters";
  ConfigCommand *command = FindCommandFromName_E(ts(), parsing ? "log_parsing_filters" : "log_filters");
  ASSERT_NE(command, nullptr);
  ConfigTokenPos position = words.begin();
  GetLogFiltersFromConfig_E(ts(), command, position, "test text", words.end(), type, parsing);
}

std::string FilterTest::TakeError() {
  if (!ts().errorOccurred) return "";
  RegisterError(ts());
  // The text is copied before the reset, which leaves the thread ready for the next call.
  std::string message = ts().errorMessage.c_str();
  ResetErrorStream(ts());
  return message;
}

std::string FilterTest::Local(const char *name) {
  sstring value;
  if (!GetLanguageModuleLocalVariable(ts(), name, value)) return "(unset)";
  return value.c_str();
}

void FilterTest::TraceFilters() {
  config->verbosityMask |= OutputTypeFilters;
  // Saved on the first call alone. A second call would otherwise save traceText itself as the
  // stream to restore.
  if (!savedOutput) savedOutput = thread->outputStream;
  thread->outputStream = &traceText;
}

std::string FilterTest::Trace() {
  std::string text = traceText.str();
  std::string clean;
  // Zero bytes are dropped so that a search for a phrase can match across them.
  for (char c : text)
    if (c != '\0') clean.push_back(c);
  return clean;
}
