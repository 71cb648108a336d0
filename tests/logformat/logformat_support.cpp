/*
 * Lets the log-format code run without the layers above it by filling the program's hook tables
 * with small lambdas, and gives each test a ready profile on top of them. The first Context
 * registers the hooks for the whole process; each Context then builds its own configuration,
 * globals and thread structures. The lambdas capture nothing and report into one static record,
 * which the constructor resets, so a test sees only its own effects. The information directory and
 * default file name are process-wide too, so one Context must end before the next begins. Tests
 * feed text through Set or Read, or lines through Detect, and look at the outcome through the
 * accessors.
 */
#include <algorithm>
#include <filesystem>
#include <string_view>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "control/default_structured_options.h"
#include "control/init.h"
#include "core/errors.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/smalloc.h"
#include "fixtures/stand_in_readers.h"
#include "language/language_hooks.h"
#include "language/language_module.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "logformat/log_file_format.h"
#include "logformat/log_formats.h"
#include "logformat/logformat_hooks.h"
#include "logformat_fixture.h"
#include "options/option_catalogue.h"
#include "options/options_hooks.h"
#include "options/post_config.h"
#include "reports/view.h"

namespace logformat_test {

// The record is a function-local static so that the capture-free hook lambdas can reach it; it is
// built on first use and shared by all contexts in the process.
StandInRecord &Record() {
  static StandInRecord record;
  return record;
}

namespace {

void Count(const char *name) {
  Record().calls[name]++;
}

// The database state of a GlobalsStruct: its database-field list and
// whether it counts as initialised.
struct StandInDatabase {
  // The GlobalsStruct the object was made for. The release and ownership hooks compare against it,
  // so another GlobalsStruct holding the same pointer can neither delete the object nor count as
  // its owner.
  GlobalsStruct *owner;
  std::vector<DatabaseFieldInfo *> fields;
  bool initialized = false;
  // The list owns its fields, so they go with the database object.
  ~StandInDatabase() {
    for (DatabaseFieldInfo *field : fields) delete field;
  }
};

// The opaque DatabaseInfo pointer is really a StandInDatabase, and this cast is the way back. It
// holds only for pointers made by the NewDatabaseInfo hook below; code that treats one as a real
// DatabaseInfo would read the wrong layout.
StandInDatabase *Database(DatabaseInfo *info) {
  return reinterpret_cast<StandInDatabase *>(info);
}

void RegisterStandInDatabase() {
  // When a database hook is already present, the whole set below is skipped, because the lambdas
  // work only on objects created by the matching NewDatabaseInfo.
  if (hooks.NewDatabaseInfo) return;
  hooks.NewDatabaseInfo = [](GlobalsStruct &globals) {
    return reinterpret_cast<DatabaseInfo *>(new StandInDatabase{&globals, {}});
  };
  hooks.ReleaseDatabaseInfo = [](GlobalsStruct &globals, DatabaseInfo *info) {
    if (Database(info)->owner == &globals) delete Database(info);
  };
  logFormatHooks.DatabaseFields = [](GlobalsStruct &globals) {
    return &Database(globals.databaseInfo)->fields;
  };
  optionsHooks.OwnsDatabaseInfo = [](GlobalsStruct &globals) {
    return Database(globals.databaseInfo)->owner == &globals;
  };
  configHooks.DatabaseInitialized = [](DatabaseInfo *info) { return Database(info)->initialized; };
  configHooks.InitializeDatabase_E = [](ThreadStruct &ts) {
    Count("InitializeDatabase_E");
    Database(ts.globals->databaseInfo)->initialized = true;
  };
  cleanupHooks.CleanupDatabase_E = [](GlobalsStruct &globals) {
    Count("CleanupDatabase_E");
    Database(globals.databaseInfo)->initialized = false;
  };
  logFormatHooks.ResetXrefGroups_E = [](ThreadStruct &) { Count("ResetXrefGroups_E"); };
  logFormatHooks.SetupXrefsArray = [](ThreadStruct &) { Count("SetupXrefsArray"); };
  logFormatHooks.BuildSingleFieldXrefGroups_E = [](ThreadStruct &) { Count("BuildSingleFieldXrefGroups_E"); };
  // The pair is looked up in the order given: with {1, 2} recorded, asking for (1, 2) is true and
  // asking for (2, 1) is false.
  logFormatHooks.IsXreffed = [](ThreadStruct &, long a, long b) { return Record().xrefs.count({a, b}) > 0; };
  logFormatHooks.ReleaseFieldQueryLists = [](GlobalsStruct &) { Count("ReleaseFieldQueryLists"); };
  // These hooks have nothing to store into, since StandInDatabase has no tuning or directory; they
  // do nothing and are not counted.
  optionsHooks.SetDatabaseTuning = [](DatabaseInfo &, const DatabaseTuning &) {};
  optionsHooks.SetDatabaseDirectory_E = [](ThreadStruct &, DatabaseInfo &, const sstring &) {};
  optionsHooks.FormXrefPairsPresent = [](GlobalsStruct &) { return false; };
}

// Runs after the program's own registrations, so that the checks for empty hooks see what those
// have filled in. The page and form hooks at the end are replaced unconditionally, because tests
// read their effects from the record.
void RegisterStandIns() {
  stand_in_readers::RegisterWhereMissing();
  if (!configHooks.ComputeSubindexing_E)
    configHooks.ComputeSubindexing_E = [](ThreadStruct &) { Count("ComputeSubindexing_E"); };
  if (!logFormatHooks.CompileLogFilters_E)
    logFormatHooks.CompileLogFilters_E = [](ThreadStruct &) { Count("CompileLogFilters_E"); };
  if (!logFormatHooks.FiltersUseField) {
    logFormatHooks.FiltersUseField = [](ThreadStruct &, bool, const sstring &name) {
      return Record().filterFields.count(name.c_str()) > 0;
    };
  }
  hooks.AddToCGIPage_E = [](ThreadStruct &, const char *text) { Record().page += text; };
  hooks.GetCGIVar = [](ThreadStruct &, const sstring &name) {
    auto found = Record().formVariables.find(name.c_str());
    // A form variable that was not set reads as an empty string, the same as one set to empty.
    return found == Record().formVariables.end() ? sstring() : sstring(found->second.c_str());
  };
}

// The registrations main makes, once per test process.
void RegisterEverything() {
  // The hook tables outlive a context, so later contexts find them filled and return here at once.
  static bool done = false;
  if (done) return;
  done = true;
  InitializeTrueGlobals();
  RegisterConfigHooks();
  RegisterOptionCatalogue();
  RegisterLanguageHooks();
  RegisterInitHooks();
  RegisterStandInDatabase();
  RegisterLogFormatHooks();
  // Plug-ins carry views.
  RegisterViewHooks();
  RegisterStandIns();
  RegisterEmptyStructuredOptionWriters();
}

}  // namespace

Context::Context() {
  RegisterEverything();
  // Resetting the record before anything is built drops the page text, form variables, filter
  // fields and pairs left by an earlier test.
  Record() = StandInRecord();
  config_ = new ConfigStruct();
  globals_ = new GlobalsStruct(config_);
  ts_ = new ThreadStruct(*globals_, *config_);
  globals_->executablePath = "quarvel";
  info_ = dir_.path() + "/";
  SetLogAnalysisInfoDirectory(info_.c_str());
  SetDefaultConfigFilename((info_ + "DefaultConfig").c_str());
  ConfigInit(*ts_);
  ConfigDefaults_E(*ts_);
  // EXPECT is used because the fatal ASSERT macros return from the enclosing function in a way a
  // constructor does not allow. Construction therefore goes on after a failure, and the reset
  // below keeps the old error from spilling into the test.
  EXPECT_FALSE(ts_->errorOccurred) << ErrorStreamText(*ts_);
  CopyConfigToGlobals_E(*ts_);
  EXPECT_FALSE(ts_->errorOccurred) << ErrorStreamText(*ts_);
  ResetErrorStream(*ts_);
  // Building the profile may itself go through counted hooks; clearing the counts makes each test
  // start from zero.
  Record().calls.clear();
}

Context::~Context() {
  // The dictionary modules the context loaded go with it, as at the end of
  // a process.
  std::set<LanguageModule *> modules;
  // One module can be in the cache and also be the current module. Collecting the pointers in a
  // set makes sure each is deleted once, and the globals' own pointers are cleared before that
  // happens.
  for (auto &entry : globals_->languageModuleCache) modules.insert(entry.second);
  if (globals_->languageModule) modules.insert(globals_->languageModule);
  globals_->languageModuleCache.clear();
  globals_->languageModule = nullptr;
  for (LanguageModule *module : modules) delete module;
  // The views are cleared while the globals still exist. Pointers freed by hand here are set to
  // null so that nothing run by the deletes below can reach freed memory.
  ClearViews_E(*globals_);
  delete config_->views;
  config_->views = nullptr;
  quarvel_free(config_->pieChartColors);
  config_->pieChartColors = nullptr;
  // Deleted in the reverse of the order of construction, since the thread refers to the globals
  // and the globals to the configuration. The temporary directory is a member and goes only after
  // this body has ended.
  delete ts_;
  delete globals_;
  delete config_;
  SetLogAnalysisInfoDirectory("");
  SetDefaultConfigFilename("");
}

void Context::Set(const std::string &text) {
  ReadConfigString_E(*ts_, text.c_str(), "(test)", ConfigTypeInternal);
  // A failed ASSERT returns from Set only, so the options are not copied after a bad read, but the
  // calling test carries on unless it checks for the failure.
  ASSERT_FALSE(ts_->errorOccurred) << ErrorStreamText(*ts_);
  CopyConfigToGlobals_E(*ts_);
  ASSERT_FALSE(ts_->errorOccurred) << ErrorStreamText(*ts_);
}

// Unlike Set, this does not refresh the option copies in the globals. A pending error stays until
// TakeError fetches and clears it.
void Context::Read(const std::string &text, int type) {
  ReadConfigString_E(*ts_, text.c_str(), "(test)", static_cast<ConfigurationType>(type));
}

std::string Context::TakeError() {
  if (!ts_->errorOccurred) return std::string();
  // The text has to be copied out before the stream is reset.
  std::string text = ErrorStreamText(*ts_);
  ResetErrorStream(*ts_);
  return text;
}

std::string Context::Param(const char *name) {
  sstring value;
  GetLanguageModuleLocalVariable(*ts_, name, value);
  return value.c_str();
}

std::string Context::Option(const char *longName) {
  return GetStringConfigVar_E(*ts_, longName, 0);
}

std::vector<LogFieldInfo *> &Context::LogFields() {
  // The leading :: picks the program's function; without it the name would resolve to this member.
  return ::LogFields(*ts_);
}

std::vector<DatabaseFieldInfo *> &Context::DatabaseFields() {
  return *DatabaseFieldsOf_E(*ts_);
}

LogFieldInfo *Context::Field(const std::string &name) {
  // The first field with the name wins when there are several. The pointer still belongs to the
  // list.
  for (LogFieldInfo *field : LogFields()) {
    if (field->name == name.c_str()) return field;
  }
  return nullptr;
}

std::vector<std::string> Context::OwnFieldNames() {
  std::vector<std::string> names;
  for (LogFieldInfo *field : LogFields()) {
    if (!field->IsDerived() && field->type != "visitorid") names.push_back(field->name.c_str());
  }
  return names;
}

std::vector<std::string> Context::DatabaseFieldNames() {
  std::vector<std::string> names;
  for (DatabaseFieldInfo *field : DatabaseFields()) names.push_back(field->name.c_str());
  return names;
}

void Context::WritePlugin(const std::string &name, const std::string &text) {
  std::filesystem::create_directories(formats());
  WriteFile(formats() + name, text);
}

void Context::Detect(const std::vector<std::string> &lines) {
  // Frees the lists of an earlier run, entries included, so that Detect can be called repeatedly
  // and each run starts from fresh candidates.
  for (std::vector<LogFormatEntry *> *list :
       {globals_->detectedLogFormats, globals_->detectedSyslogFormats}) {
    if (!list) continue;
    for (LogFormatEntry *&entry : *list) DeleteThroughHook(entry);
    delete list;
  }
  globals_->detectedLogFormats = new std::vector<LogFormatEntry *>();
  globals_->detectedSyslogFormats = new std::vector<LogFormatEntry *>();
  // The counter tells the detector which line it is being offered and moves on only after a line
  // has passed without error. Three lines are offered as 0, 1 and 2 and leave it at 3.
  ts_->autodetectLineNumber = 0;
  for (const std::string &line : lines) {
    DetectLogLineFormat(*ts_, line.c_str());
    ASSERT_FALSE(ts_->errorOccurred) << ErrorStreamText(*ts_);
    ts_->autodetectLineNumber++;
  }
}

// Expects the lists that Detect makes, so call that first; the same goes for SyslogCandidates.
std::vector<std::string> Context::Candidates() {
  std::vector<std::string> labels;
  for (LogFormatEntry *entry : *globals_->detectedLogFormats) labels.push_back(entry->label.c_str());
  return labels;
}

std::vector<std::string> Context::SyslogCandidates() {
  std::vector<std::string> labels;
  for (LogFormatEntry *entry : *globals_->detectedSyslogFormats) labels.push_back(entry->label.c_str());
  return labels;
}

}  // namespace logformat_test
