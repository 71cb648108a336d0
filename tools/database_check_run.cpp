/*
 * Builds a private program state, loads a database's structure into it and renders the result of
 * checking the directory as text. The registration function runs first, as the tool's main does,
 * and then the constructor reads the dictionary and the structure once. Reading errors do not stop
 * construction: they are kept as strings, and Check merges them into its result. The
 * configuration, globals and thread context are shared by all these steps through one
 * ThreadStruct, and the destructor takes them down.
 */
#include "database_check_run.h"

#include <cstdio>
#include <filesystem>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "control/default_structured_options.h"
#include "control/init.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/database_checker.h"
#include "database/database_info.h"
#include "database/write_database.h"
#include "language/language_hooks.h"
#include "language/language_module.h"
#include "logfilter/log_filter.h"
#include "logformat/logformat_hooks.h"
#include "logsource/log_source_hooks.h"
#include "options/option_catalogue.h"
#include "options/post_config.h"
#include "processing/derived_fields.h"
#include "processing/hits.h"
#include "processing/log_entry.h"
#include "processing/read_log.h"

namespace {

// The built-in English dictionary, read into the state: the checker writes
// nothing into any information directory.
LanguageModule *LoadDictionary(ThreadStruct &ts) {
  // The globals get only a pointer to this module; the caller keeps the returned one and deletes
  // it in the destructor.
  auto *module = new LanguageModule();
  ts.globals->languageModule = module;
  for (const char *name : kLanguageModuleNames) {
    ReadConfigString_E(ts, BuiltinLanguageModuleText(name), "language module", ConfigTypeLanguageModule);
    // A text that fails to parse is dropped without being reported, so the error does not carry
    // over into the next read.
    if (ts.errorOccurred) ResetErrorStream(ts);
  }
  module->frozen = 1;
  return module;
}

// The program's own reading of the database's "config" and "info" over the
// built-in defaults; what fails becomes a problem.
std::vector<std::string> ReadStructure(ThreadStruct &ts, const std::string &directory) {
  std::vector<std::string> problems;
  ConfigInit(ts);
  ConfigDefaults_E(ts);
  if (!ts.errorOccurred) CopyConfigToGlobals_E(ts);
  // Without working defaults there is nothing to read over, so this is the only problem returned
  // and the database's files stay unread.
  if (ts.errorOccurred) {
    problems.push_back("the built-in defaults: " + TakeCheckError(ts));
    return problems;
  }
  // A directory without "config" is no problem at this point: the defaults stand as the structure,
  // and "info" is not read either.
  if (!std::filesystem::exists(std::filesystem::path(directory) / "config")) return problems;
  ts.config->configuration_mode = "view_statistics";
  // Set before the read because ReadDatabaseConfig_E is given no path of its own.
  ts.globals->databaseInfo->SetDatabaseDirectory(ts, directory.c_str());
  ReadDatabaseConfig_E(ts);
  if (ts.errorOccurred) problems.push_back(TakeCheckError(ts));
  // The options just read name the database directory of their profile:
  // the one checked is the one given.
  ts.globals->databaseInfo->SetDatabaseDirectory(ts, directory.c_str());
  ReadDatabaseInfoFile_E(ts);
  if (ts.errorOccurred) problems.push_back(TakeCheckError(ts));
  return problems;
}

}  // namespace

void RegisterDatabaseCheckSubsystems() {
  InitializeTrueGlobals();
  RegisterConfigHooks();
  RegisterOptionCatalogue();
  RegisterLanguageHooks();
  RegisterInitHooks();
  RegisterLogSourceHooks();
  RegisterLogFormatHooks();
  RegisterLogFilterHooks();
  RegisterLogEntryHooks();
  RegisterHitsHooks();
  RegisterDatabase();
  RegisterDerivedFieldHooks();
  RegisterLogProcessingHooks();
  RegisterEmptyStructuredOptionWriters();
}

DatabaseCheckRun::DatabaseCheckRun(const std::string &directory) : directory_(directory) {
  config_ = new ConfigStruct();
  globals_ = new GlobalsStruct(config_);
  ts_ = new ThreadStruct(*globals_, *config_);
  dictionary_ = LoadDictionary(*ts_);
  structureProblems_ = ReadStructure(*ts_, directory);
}

DatabaseCheckRun::~DatabaseCheckRun() {
  // Runs while the globals, configuration and dictionary all still exist.
  CleanupDatabase_E(*globals_);
  // Cleared so that the deletions below cannot reach the freed module through the globals; they
  // then go in reverse order of construction, since each object was built on the later ones.
  globals_->languageModule = nullptr;
  delete dictionary_;
  delete ts_;
  delete globals_;
  delete config_;
}

bool DatabaseCheckRun::Check(bool listEntries, std::string &text) {
  // The directory is examined anew on each call, but against the structure read at construction.
  DatabaseCheck check = CheckDatabaseDirectory(*ts_, directory_, listEntries);
  // The readers' own problems come first: the rest follows from them.
  for (size_t i = 0; i < structureProblems_.size(); i++)
    check.problems.insert(check.problems.begin() + static_cast<long>(i), structureProblems_[i]);
  // The inserts keep reading order: problems A, B before a found X give A, B, X. Any of them fails
  // the run, even if the directory check itself passed.
  if (!structureProblems_.empty()) check.ok = false;
  text = DescribeDatabaseCheck(check);
  // Long enough for the longest line: about 54 fixed characters, a 10-digit group and four
  // 20-digit totals make some 144.
  char line[256];
  for (const CheckedGroup &g : check.groups) {
    if (!g.rootFound)
      std::snprintf(line, sizeof line, "root of group %u: not found\n", g.group);
    else
      std::snprintf(
          line, sizeof line, "root of group %u: hits %llu, page views %llu, bytes %llu, visitors %llu\n",
          g.group, static_cast<unsigned long long>(g.rootHits),
          static_cast<unsigned long long>(g.rootPageViews), static_cast<unsigned long long>(g.rootBytes),
          static_cast<unsigned long long>(g.rootVisitors));
    text += line;
  }
  for (const std::string &entry : check.entries) text += entry + "\n";
  return check.ok;
}
