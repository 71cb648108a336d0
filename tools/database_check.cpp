// quarvel-dbcheck [--entries] DIRECTORY: verifies a database directory and
// prints its totals; exits 1 when it is damaged.  The database's "config"
// and "info" are read as the program reads them when it opens the
// database, over the built-in defaults, and the structure they name (the
// database fields, the cross-reference groups, the segment count) is what
// the directory is checked against; messages are the program's own,
// expanded.  Below the check, one line per group gives the totals of its
// root entry (every field at its top level), which are the totals of the
// whole log: the group lines above add up every hierarchy level, so they
// count each hit once per level.  With --entries every entry follows, one
// sorted line each, so that two databases of one content compare equal
// whatever slots their entries took.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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
  auto *module = new LanguageModule();
  ts.globals->languageModule = module;
  for (const char *name : kLanguageModuleNames) {
    ReadConfigString_E(ts, BuiltinLanguageModuleText(name), "language module", ConfigTypeLanguageModule);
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
  if (ts.errorOccurred) {
    problems.push_back("the built-in defaults: " + TakeCheckError(ts));
    return problems;
  }
  if (!std::filesystem::exists(std::filesystem::path(directory) / "config")) return problems;
  ts.config->configuration_mode = "view_statistics";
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

int main(int argc, char **argv) {
  bool listEntries = argc == 3 && std::string(argv[1]) == "--entries";
  if (argc != 2 && !listEntries) {
    std::fprintf(stderr, "usage: %s [--entries] DATABASE_DIRECTORY\n", argv[0]);
    return 2;
  }
  const char *directory = argv[argc - 1];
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
  auto *config = new ConfigStruct();
  auto *globals = new GlobalsStruct(config);
  int status;
  {
    ThreadStruct ts(*globals, *config);
    LanguageModule *dictionary = LoadDictionary(ts);
    std::vector<std::string> problems = ReadStructure(ts, directory);
    DatabaseCheck check = CheckDatabaseDirectory(ts, directory, listEntries);
    // The readers' own problems come first: the rest follows from them.
    for (size_t i = 0; i < problems.size(); i++)
      check.problems.insert(check.problems.begin() + static_cast<long>(i), problems[i]);
    if (!problems.empty()) check.ok = false;
    std::fputs(DescribeDatabaseCheck(check).c_str(), stdout);
    for (const CheckedGroup &g : check.groups) {
      if (!g.rootFound) {
        std::printf("root of group %u: not found\n", g.group);
        continue;
      }
      std::printf(
          "root of group %u: hits %llu, page views %llu, bytes %llu, visitors %llu\n", g.group,
          static_cast<unsigned long long>(g.rootHits), static_cast<unsigned long long>(g.rootPageViews),
          static_cast<unsigned long long>(g.rootBytes), static_cast<unsigned long long>(g.rootVisitors));
    }
    for (const std::string &line : check.entries) std::printf("%s\n", line.c_str());
    status = check.ok ? 0 : 1;
    CleanupDatabase_E(*globals);
    globals->languageModule = nullptr;
    delete dictionary;
  }
  delete globals;
  delete config;
  return status;
}
