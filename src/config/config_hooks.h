// The seams through which the configuration language reaches later
// subsystems.
//
// The configuration language (subsystem 2) never includes a higher
// subsystem's header.  Where it must call one (the dictionary, the option
// catalogue, the readers and writers of the structured options, the
// database, the pages), it calls a function pointer of `configHooks` or of
// the structured-option registry that the later subsystem fills at start-up.
// Until then a hook that is needed for a result fails with an error naming
// what is not available; none makes up a result.
//
// Registration happens once at process start, before any second thread
// runs; afterwards the tables are only read.
#pragma once

#include <regex.h>

#include <cstdint>
#include <string_view>

#include "config/config_types.h"
#include "core/hooks.h"
#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
class ConfigCommand;
class PageDescriptor;
class DatabaseInfo;
class LogFieldInfo;
class LogFilter;
class LogSourceInfo;

// One entry of the "schedule" file, as the interpreter read its words.
struct ScheduleEntryWords {
  sstring configuration;  // a profile name, "*" or "pattern:" with a wildcard
  sstring action;
  long month = -1, weekday = -1, dayOfMonth = -1, hour = 0, minute = 0;  // -1 = any
  bool expanded = false;
  sstring extraOptions;
};

struct ConfigHooks {
  // --- Message dictionary (src/language).
  void (*EnsureLanguageModuleInitialized_E)(ThreadStruct &ts) = nullptr;
  bool (*VariableDefined_E)(ThreadStruct &ts, const sstring &name) = nullptr;
  // Stores one pair of a language module file in the module being loaded
  // (unfreezing it around the store).
  void (*SetLanguageModuleGlobalVariable_E)(ThreadStruct &ts, const sstring &name,
                                            const sstring &value) = nullptr;
  void (*SetupDirectoryWords_E)(ThreadStruct &ts) = nullptr;
  void (*ShowHelpOn_E)(ThreadStruct &ts, const sstring &topic) = nullptr;
  void (*AddToCGIPageProcessed_E)(ThreadStruct &ts, const char *text) = nullptr;

  // --- Option catalogue and derived settings (src/options).
  // The built-in default configuration text (one "option value" line per
  // setting), read by ConfigDefaults_E.
  std::string_view (*DefaultConfigurationText)() = nullptr;
  void (*CopyConfigToGlobals_E)(ThreadStruct &ts) = nullptr;
  void (*PostConfigSetupDirectories_E)(ThreadStruct &ts) = nullptr;
  void (*PostConfigSetupConfigMode_E)(ThreadStruct &ts) = nullptr;
  void (*PostConfigSetupDatabase_E)(ThreadStruct &ts) = nullptr;
  void (*PostConfigSetupLog_E)(ThreadStruct &ts) = nullptr;
  void (*SetupDerivedLogFields_E)(ThreadStruct &ts) = nullptr;
  void (*SetupDatabaseFields_E)(ThreadStruct &ts) = nullptr;

  // --- Program control (src/control).
  void (*VerifyInfoDirectory_E)(ThreadStruct &ts, bool showInterview) = nullptr;
  void (*VerifyServerDirectory_E)(ThreadStruct &ts) = nullptr;
  void (*VerifyDefaultConfig)(ThreadStruct &ts) = nullptr;
  // Releases the views, fonts, pie colours and database state of a
  // configuration before its ConfigStruct is deleted.
  void (*Cleanup_E)(GlobalsStruct &globals) = nullptr;
  // Appends one entry to topTS's GlobalsStruct::scheduledItems.
  void (*AddScheduledItem_E)(ThreadStruct &ts, const ScheduleEntryWords &entry) = nullptr;

  // --- Log processing (src/processing).
  void (*ComputeSubindexing_E)(ThreadStruct &ts) = nullptr;

  // --- Statistics database (src/database).
  long (*NumDatabaseFields)(GlobalsStruct &globals) = nullptr;
  sstring (*DatabaseFieldName)(ThreadStruct &ts, long field) = nullptr;
  // The log field number the database field is built from.
  long (*DatabaseFieldLogFieldNum_E)(ThreadStruct &ts, long field) = nullptr;
  unsigned long (*GetRoot_E)(ThreadStruct &ts, long field, bool apparent) = nullptr;
  unsigned long (*GetNumFromItem_E)(ThreadStruct &ts, long field, const char *text) = nullptr;
  const char *(*GetItemFromNum_E)(ThreadStruct &ts, long field, unsigned long item) = nullptr;
  void (*SetDatabaseInfoParam_E)(ThreadStruct &ts, const sstring &name, const sstring &value) = nullptr;
  bool (*DatabaseInitialized)(DatabaseInfo *info) = nullptr;
  void (*InitializeDatabase_E)(ThreadStruct &ts) = nullptr;
  // The database directory of info, ending in "/".
  sstring (*DatabaseDirectory)(ThreadStruct &ts, DatabaseInfo *info) = nullptr;
  // DeferSyncToDatabaseCopy (database/database_files.h).
  bool (*DeferSyncToDatabaseCopy)(ThreadStruct &ts, const sstring &path) = nullptr;
  // configFileTime and profileFileTime of info (0 when not recorded).
  void (*DatabaseFileTimes)(DatabaseInfo *info, int64_t &configFileTime, int64_t &profileFileTime) = nullptr;
  // Frees the root-item array of info when globals owns it.
  void (*FreeRootItems)(GlobalsStruct &globals, DatabaseInfo *info) = nullptr;
  void (*ReadDatabaseConfig_E)(ThreadStruct &ts) = nullptr;
  void (*ReleaseDiskDatabaseAccess_E)(ThreadStruct &ts) = nullptr;
  // Waits for the removal of the old database that a safe update started
  // beside the rest of the run, and reports its failure; before the
  // profile's write lock is given back, and before the process ends.
  void (*FinishOldDatabaseRemoval_E)(ThreadStruct &ts) = nullptr;

  // --- Log formats (src/logformat).
  sstring (*LogFieldName)(LogFieldInfo *field) = nullptr;
  sstring (*LogFieldTypeName)(LogFieldInfo *field) = nullptr;
  // A new log field named name with the constructor's defaults.
  LogFieldInfo *(*NewLogField)(ThreadStruct &ts, const sstring &name) = nullptr;

  // --- Log filters (src/logfilter): one statement of a rewrite-rules file
  // into ts.rewriteRulesBeingRead.
  void (*ReadRewriteRule_E)(ThreadStruct &ts, ConfigTokenList &words, ConfigTokenPos &position,
                            const char *source) = nullptr;

  // --- Log sources (src/logsource): whether a configured log source holds
  // a password (the profile is then written with mode 600).
  bool (*LogSourcesHoldPassword)(ThreadStruct &ts) = nullptr;
  // Option catalogue (src/options): whether the option (long name or
  // shortcut) holds a secret (a password, or an address that may hold
  // one), which a temporary configuration never keeps.
  bool (*IsSecretOption)(const char *nameOrShortcut) = nullptr;

  // --- Report pages (src/reports).
  void (*SetViewDefaults_E)(ThreadStruct &ts) = nullptr;

  // --- Graphs (src/graphs): the recognition lists of ts.globals.  The
  // search-engine hook takes ownership of the compiled expression.
  void (*AddSearchEngine_E)(ThreadStruct &ts, const sstring &name, const sstring &substring,
                            regex_t *expression, const sstring &expressionText) = nullptr;
  void (*AddSpider_E)(ThreadStruct &ts, const sstring &name, const sstring &substring) = nullptr;
  void (*AddWorm_E)(ThreadStruct &ts, const sstring &name, const sstring &substring) = nullptr;

  // --- Administration pages (src/admin).
  void (*AddAnnotation_E)(ThreadStruct &ts, const PageDescriptor &page, ConfigCommand *command,
                          ConfigVar &parameter) = nullptr;
  void (*GenerateTitleBar_E)(ThreadStruct &ts, const sstring &title) = nullptr;
  void (*AddFormAuthenticationVariables_E)(ThreadStruct &ts) = nullptr;
  void (*GetPassword_E)(ThreadStruct &ts) = nullptr;
  // Whether the request's form carries the session's anti-forgery token.
  bool (*FormTokenPresented)(ThreadStruct &ts) = nullptr;
  // The administrator gate: the login page (ending the request) for a web
  // request that is not the administrator's.
  void (*AuthenticateAdministrator_E)(ThreadStruct &ts) = nullptr;
  void (*MainMenu_E)(ThreadStruct &ts, bool limited) = nullptr;
  void (*LogOut_E)(ThreadStruct &ts) = nullptr;
  void (*StartupBrowse_E)(ThreadStruct &ts, bool flag) = nullptr;
  void (*GenerateMainConfigPage_E)(ThreadStruct &ts) = nullptr;
  // The tree editor of the ordered lists of structured objects ("view",
  // "dbfield", "logfield", "logfilter", "logparsingfilter", "logsource",
  // "scheduledaction"): drawing one list's editor into the page, and
  // applying a submitted form to one list (writing it back when changed).
  void (*AddTreeAnnotation_E)(ThreadStruct &ts, const sstring &type) = nullptr;
  void (*HandleTreeFormSubmission_E)(ThreadStruct &ts, const sstring &type) = nullptr;
};

extern ConfigHooks configHooks;

// Readers and writers of the structured options, by shortcut ("lsu", "lfi",
// "dfi", "lf", "lpf", "crg", "vi").  A reader consumes the option's words by
// the cursor convention and keeps its result in the profile; a writer
// returns the option's whole configuration text, command word included
// ("lsu" returns only the log-source lines, which the caller wraps).
typedef void (*StructuredOptionReader)(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                                       const char *source, ConfigTokenPos end, ConfigurationType type);
typedef sstring (*StructuredOptionWriter)(ThreadStruct &ts, bool shortForm, bool emptyAsKey);
void RegisterStructuredOption(const char *shortcut, StructuredOptionReader reader,
                              StructuredOptionWriter writer);
// The registered reader or writer of that shortcut; null when none is.
StructuredOptionReader StructuredReaderFor(const char *shortcut);
StructuredOptionWriter StructuredWriterFor(const char *shortcut);
// Whether the shortcut is one of the structured options.
bool IsStructuredOption(const char *shortcut);

// The store of statistics_font (subsystem 14): keeps the font of the
// command's parameters read so far.
typedef void (*StatisticsFontStore)(ThreadStruct &ts, ConfigCommand *command, const char *source,
                                    ConfigurationType type);
void RegisterStatisticsFontStore(StatisticsFontStore store);
StatisticsFontStore RegisteredStatisticsFontStore();
// The font writer (GetStatisticsFontsAsString_E) is registered as the
// structured writer of "sf".

// Registers the option values of the configuration into the core's hooks
// (GetOptionText, GetOptionLong, GetOptionBool, VerbosityMask,
// AllOutputToMasterConfig).  Called once by the process entry.
void RegisterConfigHooks();

// --- Helpers over the hooks.

// The dictionary text of key, or englishText while the dictionary is not
// available.
sstring DictionaryTextOr(ThreadStruct &ts, const char *key, const char *englishText);
// text expanded by the text expander; text itself while the expander is not
// available.
sstring ExpandOr(ThreadStruct &ts, const char *text);
// text expanded by the text expander; an error when it is not available.
sstring Expand_E(ThreadStruct &ts, const char *text);
// The number of database fields of the profile; 0 while the database is
// not available.
long NumberOfDatabaseFields(ThreadStruct &ts);

// Fails (returns value) with "<capability> is not available yet" when
// configHooks.member is not registered (core/hooks.h REQUIRE_SEAM).
#define REQUIRE_CONFIG_HOOK(ts, member, capability, value) \
  REQUIRE_SEAM(ts, configHooks.member, capability, value)
#define REQUIRE_CONFIG_HOOK_VOID(ts, member, capability) REQUIRE_CONFIG_HOOK(ts, member, capability, )
