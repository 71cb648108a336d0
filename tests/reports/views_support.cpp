/*
 * Sets up a complete profile for the view tests from configuration text and takes it down again.
 * StructureText turns lists of log and database fields into the structure sections. The
 * constructor registers the hooks, reads those sections together with a database directory and the
 * test's options, and has Refresh derive the working state. The hook tables are global to the
 * process, so a copy is taken before the first registration and put back at the end of the
 * destructor. Failures are left on the thread, and TakeError fetches and clears them, so the setup
 * can check one step before it starts the next.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "control/cleanup.h"
#include "control/control_hooks.h"
#include "control/default_structured_options.h"
#include "control/init.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/database_hooks.h"
#include "database/database_info.h"
#include "database/write_database.h"
#include "fixtures/english_dictionary.h"
#include "language/language_hooks.h"
#include "logfilter/log_filter.h"
#include "logfilter/logfilter_hooks.h"
#include "logformat/logformat_hooks.h"
#include "logsource/log_source_hooks.h"
#include "options/derived_log_fields.h"
#include "options/log_date_formats.h"
#include "options/option_catalogue.h"
#include "options/options_hooks.h"
#include "options/post_config.h"
#include "processing/derived_field_hooks.h"
#include "processing/derived_fields.h"
#include "processing/hits.h"
#include "processing/log_entry.h"
#include "processing/processing_hooks.h"
#include "processing/read_log.h"
#include "reports/page_descriptor.h"
#include "tables/statistics_fonts.h"
#include "views_fixture.h"

namespace views_test {

namespace {

// These options are saved one by one, because their readers and writers are looked up by shortcut
// and are not members of a hook table. The arrays in SavedHooks take their size and their order
// from this list.
constexpr const char *kStructuredShortcuts[] = {"lf", "lpf", "dfi", "crg", "lsu", "lfi", "vi", "sf"};

}  // namespace

// Every hook table that the registrations below fill, as it was.
struct ViewsProfile::SavedHooks {
  // The member initializers do the copying, so the moment of construction decides what is saved.
  CoreHooks core = hooks;
  ConfigHooks config = configHooks;
  OptionsHooks options = optionsHooks;
  LanguageHooks language = languageHooks;
  ControlHooks control = controlHooks;
  CleanupHooks cleanup = cleanupHooks;
  LogSourceHooks logSource = logSourceHooks;
  LogFormatHooks logFormat = logFormatHooks;
  LogFilterHooks logFilter = logFilterHooks;
  DatabaseHooks database = databaseHooks;
  DatabaseInitHooks databaseInit = databaseInitHooks;
  EntryStageHooks entryStage = entryStageHooks;
  LogEntryFieldHooks logEntryField = logEntryFieldHooks;
  DerivedFieldHooks derivedField = derivedFieldHooks;
  LogProcessingHooks logProcessing = logProcessingHooks;
  // Entry i of both arrays belongs to kStructuredShortcuts[i]. Restore relies on the same pairing.
  StructuredOptionReader readers[std::size(kStructuredShortcuts)];
  StructuredOptionWriter writers[std::size(kStructuredShortcuts)];

  SavedHooks() {
    for (size_t i = 0; i < std::size(kStructuredShortcuts); i++) {
      readers[i] = StructuredReaderFor(kStructuredShortcuts[i]);
      writers[i] = StructuredWriterFor(kStructuredShortcuts[i]);
    }
  }
  // Whole tables are assigned back, so a hook that was unset before the registrations is unset
  // again afterwards.
  void Restore() {
    hooks = core;
    configHooks = config;
    optionsHooks = options;
    languageHooks = language;
    controlHooks = control;
    cleanupHooks = cleanup;
    logSourceHooks = logSource;
    logFormatHooks = logFormat;
    logFilterHooks = logFilter;
    databaseHooks = database;
    databaseInitHooks = databaseInit;
    entryStageHooks = entryStage;
    logEntryFieldHooks = logEntryField;
    derivedFieldHooks = derivedField;
    logProcessingHooks = logProcessing;
    for (size_t i = 0; i < std::size(kStructuredShortcuts); i++)
      RegisterStructuredOption(kStructuredShortcuts[i], readers[i], writers[i]);
  }
};

std::vector<LogField> WebLogFields() {
  return {{"page", "page", "/"},     {"date/time", "date/time"},
          {"hostname", "host", "."}, {"server response", "response"},
          {"referrer", "url", "/"},  {"agent", "agent"},
          {"size", "size"}};
}

// The 3 becomes the suppressBottom number, which StructureText writes as "date/time" 0 3 false
// collapsed. The "visitor id" field has no log field of that name in WebLogFields, and "size"
// exists only there.
std::vector<DatabaseField> WebDatabaseFields() {
  return {{"page"}, {"date/time", 3}, {"hostname"}, {"server response"}, {"visitor id"}};
}

// Names and dividers go between double quotes without escaping, so they must not hold a quote
// themselves. The first field of WebLogFields gives the line "page" "page" 1 0 "/" true true false
// collapsed.
std::string StructureText(const std::vector<LogField> &logFields,
                          const std::vector<DatabaseField> &databaseFields,
                          const std::vector<std::vector<std::string>> &groups) {
  std::string text = "log_field_info\n  standard\n";
  // Log fields are numbered from 1 in list order, so moving a field in the list changes its
  // number.
  long index = 1;
  for (const LogField &field : logFields)
    text += std::string("  \"") + field.name + "\" \"" + field.type + "\" " + std::to_string(index++) +
            " 0 \"" + field.dividers + "\" true true false collapsed\n";
  text += "  field_end\ndatabase_field_info\n  standard\n";
  for (const DatabaseField &field : databaseFields)
    text += std::string("  \"") + field.name + "\" 0 " + std::to_string(field.suppressBottom) +
            " false collapsed\n";
  text += "  field_end\ncross_reference_groups\n";
  std::vector<std::vector<std::string>> lists = groups;
  // Without groups, one group naming every database field is written, so callers need groups only
  // for a different split. A list that holds one empty group is not empty, and gives a bare
  // xref_group_end.
  if (lists.empty()) {
    lists.emplace_back();
    for (const DatabaseField &field : databaseFields) lists.back().push_back(field.name);
  }
  for (const std::vector<std::string> &group : lists) {
    text += " ";
    for (const std::string &name : group) text += " \"" + name + "\"";
    text += " xref_group_end\n";
  }
  text += "  xref_groups_end\n";
  return text;
}

ViewsProfile::ViewsProfile(const std::string &structure, const std::string &options) {
  // The copy has to come before the registrations below, or Restore would put back the hooks of
  // this very profile.
  saved_ = new SavedHooks();
  InitializeTrueGlobals();
  RegisterConfigHooks();
  RegisterOptionCatalogue();
  RegisterLanguageHooks();
  RegisterInitHooks();
  RegisterLogSourceHooks();
  RegisterLogFormatHooks();
  RegisterLogFilterHooks();
  RegisterLogEntryHooks();
  RegisterDatabase();
  RegisterDerivedFieldHooks();
  RegisterLogProcessingHooks();
  RegisterPageDescriptorHooks();
  RegisterViewHooks();
  RegisterEmptyStructuredOptionWriters();

  // The folder is created before it is made the info directory. The path is passed with its
  // trailing slash, like the value the destructor sets.
  std::filesystem::create_directories(directory_.path() + "/info");
  SetLogAnalysisInfoDirectory((directory_.path() + "/info/").c_str());
  // The globals are built on the configuration and the thread on both, so the destructor deletes
  // them in the opposite order.
  config_ = new ConfigStruct();
  globals_ = new GlobalsStruct(config_);
  thread_ = new ThreadStruct(*globals_, *config_);
  ThreadStruct &t = *thread_;
  globals_->languageModule = test_files::English(t);
  ConfigInit(t);
  ConfigDefaults_E(t);
  // EXPECT does not stop the constructor: after a failure here the text is still read and the
  // error shows up in the test's result.
  EXPECT_EQ(TakeError(), "");
  std::string text = structure + "database_directory \"" + directory_.path() + "/db\"\n" + options;
  Read(text);
  EXPECT_EQ(TakeError(), "");
  Refresh();
}

// The views are cleared while configuration and globals still exist, and the database is cleaned
// up before the globals it is given are deleted. The language module is only unset here, not
// deleted.
ViewsProfile::~ViewsProfile() {
  ClearViews_E(*globals_);
  delete config_->views;
  config_->views = nullptr;
  globals_->languageModule = nullptr;
  delete thread_;
  CleanupDatabase_E(*globals_);
  delete globals_;
  // The fonts a written configuration made, which the run's clean-up frees.
  if (config_->statisticsFonts) {
    for (auto &entry : *config_->statisticsFonts) delete entry.second;
    delete config_->statisticsFonts;
  }
  delete config_;
  SetLogAnalysisInfoDirectory("LogAnalysisInfo/");
  // The old hooks return only now, so the clean-up calls above still ran with the hooks that the
  // constructor registered.
  saved_->Restore();
  delete saved_;
}

// Read does not run these steps, so text read after construction needs another Refresh before the
// derived state can follow it. An error is taken after each step, which ties it to the step that
// raised it and keeps it from the next.
void ViewsProfile::Refresh() {
  ThreadStruct &t = *thread_;
  CopyConfigToGlobals_E(t);
  EXPECT_EQ(TakeError(), "");
  PostConfigSetupDatabase_E(t);
  EXPECT_EQ(TakeError(), "");
  PostConfigSetupLog_E(t);
  EXPECT_EQ(TakeError(), "");
  SetupDatabaseFields_E(t);
  EXPECT_EQ(TakeError(), "");
}

// An error stays on the thread for the caller, so a test can read faulty text on purpose and
// compare what TakeError returns.
void ViewsProfile::Read(const std::string &text, ConfigurationType type, const char *source) {
  ReadConfigString_E(*thread_, text.c_str(), source, type);
}

// An empty result means that no error was pending, so comparing with "" serves as the success
// check. The message is copied before the error stream is reset.
std::string ViewsProfile::TakeError() {
  if (!thread_->errorOccurred) return "";
  RegisterError(*thread_);
  std::string message = thread_->errorMessage.c_str();
  ResetErrorStream(*thread_);
  return message;
}

std::string ViewsProfile::Param(const char *name) {
  sstring value;
  GetLanguageModuleLocalVariable(*thread_, name, value);
  return value.c_str();
}

std::vector<View *> &ViewsProfile::views() {
  return Views(*thread_);
}

std::string ViewsProfile::ViewInfo(bool shortForm) {
  sstring text = GetAllViewsAsString_E(*thread_, shortForm);
  EXPECT_EQ(TakeError(), "");
  return text.c_str();
}

// An error fails the running test, yet the number is still returned and the test goes on with it.
long ViewsProfile::DBField(const std::string &name) {
  long field = GetDBFieldNumFromFieldName_E(*thread_, name.c_str());
  EXPECT_EQ(TakeError(), "");
  return field;
}

void ViewsProfile::SetFormVariable(const std::string &name, const std::string &value) {
  if (!globals_->cgiVariables) globals_->cgiVariables = new std::map<sstring, sstring>;
  (*globals_->cgiVariables)[name.c_str()] = value.c_str();
}

// The comma depends on the text so far, not on the position: "a", "", "b" gives "a,,b", but "",
// "a" gives just "a".
std::string Joined(const std::vector<sstring> &names) {
  std::string text;
  for (const sstring &name : names) {
    if (!text.empty()) text += ",";
    text += name.c_str();
  }
  return text;
}

}  // namespace views_test
