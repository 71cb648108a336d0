#include "control/actions.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "config/read_config_file.h"
#include "control/control_hooks.h"
#include "control/counted_text.h"
#include "control/progress_bar.h"
#include "control/reading_summary.h"
#include "control/run.h"
#include "control/run_flags.h"
#include "control/task_log.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/ipc.h"
#include "core/language_variables.h"
#include "core/pi_lock_file.h"
#include "core/processor_time.h"
#include "core/raise_with_params.h"
#include "core/request_memory.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "options/log_date_formats.h"
#include "options/options_hooks.h"
#include "options/post_config.h"

namespace {

// Whether the run borrows the database state of a resident copy of the
// profile (UsingConfiguration_E); that database is already open.
bool DatabaseBorrowed(GlobalsStruct &globals) {
  return globals.databaseInfo && optionsHooks.OwnsDatabaseInfo && !optionsHooks.OwnsDatabaseInfo(globals);
}

// What the user asked for with the configuration mode, in the user's words:
// the capability that a missing database or log-reading seam withholds.
const char *ModeCapability(const sstring &mode) {
  static const struct {
    const char *mode, *capability;
  } capabilities[] = {
      {"create_database", "building databases"},
      {"update_database", "updating databases"},
      {"expire_database", "expiring database data"},
      {"convert_61_database", "converting old databases"},
      {"view_statistics", "statistics pages"},
      {"generate_html_files", "generating static HTML pages"},
      {"send_view_by_email", "mailing statistics views"},
      {"export_view_table", "exporting statistics tables"},
  };
  for (const auto &entry : capabilities)
    if (mode == entry.mode) return entry.capability;
  return "the statistics database";
}

// The database directory of the run, ending in "/".
sstring DatabaseDirectory_E(ThreadStruct &ts) {
  const char *capability = ModeCapability(ts.config->configuration_mode);
  REQUIRE_CONFIG_HOOK(ts, DatabaseDirectory, capability, sstring());
  if (!ts.globals->databaseInfo) {
    RaiseHookMissing(ts, capability, __FILE__, __LINE__);
    return sstring();
  }
  sstring directory = configHooks.DatabaseDirectory(ts, ts.globals->databaseInfo);
  CHECK_E(ts, sstring());
  return directory;
}

// Whether the database has been built: its directory holds "config".
bool DatabaseBuilt_E(ThreadStruct &ts, sstring *configPath) {
  sstring directory = DatabaseDirectory_E(ts);
  CHECK_E(ts, false);
  sstring path = directory + "config";
  if (configPath) *configPath = path;
  return FileExists(ts, path.c_str());
}

// Whether the request asks for the statistics explicitly (a view button or
// link, or the request words "... view <profile> ...").
bool StatisticsRequestedExplicitly(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  if (!FormVariable(ts, "cgionly_viewstats.x").empty() || !FormVariable(ts, "cgionly_viewstats").empty() ||
      FormVariable(ts, "cgionly_configmenuoption") == "viewstats")
    return true;
  return globals.cgiRequest && globals.commandLineWordCount >= 3 && globals.commandLineWords[1] &&
         sstring(globals.commandLineWords[1]) == "view";
}

// A database directory without "config" that holds the data files of a
// database: the database is damaged, and only a rebuild mends it.
bool DatabaseDamaged_E(ThreadStruct &ts, const sstring &configPath) {
  if (!controlHooks.DatabaseFilesPresent) return false;
  const sstring directory = configPath.substr(0, configPath.length() - 6);
  if (!controlHooks.DatabaseFilesPresent(directory)) return false;
  RAISE_ERROR_PARAMS(ts, "{ERROR_DATABASE_FILE_CORRUPT}", configPath,
                     "it is missing, while the directory holds the other files of a database");
  return true;
}

// Step 6: a viewing request never builds a database: one that is missing
// is said to be missing, one without its "config" damaged.  A view of one
// older than automatically_update_when_older_than updates it first.
void SettleViewMode_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  sstring configPath;
  bool built = DatabaseBuilt_E(ts, &configPath);
  CHECK_E_VOID(ts);
  if (!built) {
    if (DatabaseDamaged_E(ts, configPath)) return;
    RAISE_ERROR_PARAMS(ts, "{ERROR_DATABASE_NOT_BUILT_FOR_VIEWING}", c.config_name);
    return;
  }
  if (c.automatically_update_when_older_than == 0 || !StatisticsRequestedExplicitly(ts)) return;
  struct stat status;
  if (stat(configPath.c_str(), &status) != 0) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  int64_t age = static_cast<int64_t>(current_time.load()) - static_cast<int64_t>(status.st_mtime);
  if (age > c.automatically_update_when_older_than) {
    ViewAfterBuild(globals) = 1;
    ReadConfigString_E(ts, "cm update_database", "(internal config setting cm ud)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
    c.configuration_mode = "update_database";
  }
}

// A command-line view needs a built database: "{ERROR_DATABASE_NOT_BUILT}"
// names the profile and the directory that holds no database.
void RequireBuiltDatabase_E(ThreadStruct &ts) {
  PostConfigSetupDirectories_E(ts);
  CHECK_E_VOID(ts);
  sstring configPath;
  bool built = DatabaseBuilt_E(ts, &configPath);
  CHECK_E_VOID(ts);
  if (built || DatabaseDamaged_E(ts, configPath)) return;
  sstring directory = configPath.substr(0, configPath.length() - 6);
  RAISE_ERROR_PARAMS(ts, "{ERROR_DATABASE_NOT_BUILT}", ts.config->config_name, directory);
}

// A command-line build that accepted no entry: an error with the figures
// and the log format it was read with; the database stays as it was.
void RaiseNothingAccepted_E(ThreadStruct &ts) {
  sstring figures = ReadingFactsText_E(ts, ", ", false, false);
  CHECK_E_VOID(ts);
  sstring format = ts.config->log_file_format.empty() ? sstring("(none)") : ts.config->log_file_format;
  const bool kept = DatabaseBuilt_E(ts, nullptr);
  CHECK_E_VOID(ts);
  RAISE_ERROR_PARAMS(ts,
                     kept ? "{ERROR_NO_LOG_ENTRIES_ACCEPTED}" : "{ERROR_NO_LOG_ENTRIES_ACCEPTED_NONE_BUILT}",
                     figures, format);
}

// Step 9: the database directory and the profile's write lock, held until
// the ThreadStruct is destroyed.
void TakeWriteLock_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  sstring infoDirectory = GetLogAnalysisInfoDirectory();
  unsigned long directoryPermissions = PermissionOption(ts, "database_directory_permissions");
  MakeDirectory_E(ts, (infoDirectory + "Databases").c_str(), true, directoryPermissions);
  CHECK_E_VOID(ts);
  sstring databaseDirectory = DatabaseDirectory_E(ts);
  CHECK_E_VOID(ts);
  MakeDirectory_E(ts, databaseDirectory.c_str(), true, directoryPermissions);
  CHECK_E_VOID(ts);
  if (!ts.databaseLockFile) {
    MakeDirectory_E(ts, (infoDirectory + "IPC").c_str(), false,
                    PermissionOption(ts, "log_analysis_info_directory_permissions"));
    ts.databaseLockFile = new PILockFile(infoDirectory + "IPC/" + MakeSafeFilename(c.config_name) + ".wlock");
  }
  ts.databaseLockFile->ObtainLock_E(ts);
  CHECK_E_VOID(ts);
}

// A log format typed on the command line is one of the plug-ins' labels.
void RequireKnownLogFormat_E(ThreadStruct &ts) {
  if (ts.globals->cgiRequest || !CommandLineGives(*ts.globals, "log_file_format", "lff")) return;
  REQUIRE_CONTROL_HOOK_VOID(ts, LogFileFormatKnown_E, "the log formats");
  const bool known = controlHooks.LogFileFormatKnown_E(ts, ts.config->log_file_format);
  CHECK_E_VOID(ts);
  if (!known) RAISE_ERROR_PARAMS(ts, "{ERROR_UNKNOWN_LOG_FILE_FORMAT}", ts.config->log_file_format);
}

// Steps 3 to 13: the final mode, the lock, the connection and the
// database work of the mode.  readSeconds receives the time the log
// reading took (it stays negative when the mode reads no log).
void PrepareDatabase_E(ThreadStruct &ts, double &readSeconds) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;

  RequireKnownLogFormat_E(ts);
  CHECK_E_VOID(ts);

  PostConfigSetupConfigMode_E(ts);
  CHECK_E_VOID(ts);
  if (ViewAfterBuild(globals)) c.configuration_mode = "create_database";

  {
    const sstring &asked = c.configuration_mode;
    // A page filter given without an action (-f) asks about the database too.
    bool filtered = !c.filters.empty() && c.filters != "nofilters";
    bool viewing = asked == "view_statistics" || asked == "generate_html_files" ||
                   asked == "send_view_by_email" || asked == "export_view_table" ||
                   (asked.empty() && (c.get_hits || c.print_subitems || filtered));
    bool writing = asked == "create_database" || asked == "update_database" || asked == "expire_database" ||
                   asked == "convert_61_database";
    // A database that a killed run left between its old and its new copy
    // is put in place before anything asks whether it is built: otherwise
    // it would read as never built and be built anew from the logs.
    if ((viewing || writing) && globals.databaseInfo && controlHooks.FinishInterruptedSwap_E) {
      PostConfigSetupDirectories_E(ts);
      CHECK_E_VOID(ts);
      controlHooks.FinishInterruptedSwap_E(ts);
      CHECK_E_VOID(ts);
    }
    if (viewing && !globals.cgiRequest) {
      // A command-line view of a database that was never built says so; it
      // neither builds one nor makes its directory.
      RequireBuiltDatabase_E(ts);
      CHECK_E_VOID(ts);
      // A page filter with nothing to show of it is no action.
      if (asked.empty() && !c.get_hits && !c.print_subitems) {
        RAISE_ERROR_PARAMS(ts, "{ERROR_NOTHING_TO_DO}", c.config_name);
        return;
      }
    }
    // An action whose subsystem is missing fails before anything is made,
    // and so does one that the web request may not run.
    if (asked == "expire_database")
      REQUIRE_CONTROL_HOOK_VOID(ts, ExpireDatabaseData_E, "expiring database data");
    if (asked == "convert_61_database")
      REQUIRE_CONTROL_HOOK_VOID(ts, Convert61Database_E, "converting old databases");
    if (asked == "expire_database" || asked == "convert_61_database") {
      RequireAdministratorsForm_E(ts);
      CHECK_E_VOID(ts);
    }
    // An expiry without a cut-off would change nothing and still be
    // recorded as done.
    if (asked == "expire_database" && c.expire_database_data.empty()) {
      RAISE_ERROR(ts, "{ERROR_NO_EXPIRE_CUTOFF}");
      return;
    }
  }

  if (c.configuration_mode == "update_database") {
    PostConfigSetupDirectories_E(ts);
    CHECK_E_VOID(ts);
    sstring configPath;
    bool built = DatabaseBuilt_E(ts, &configPath);
    CHECK_E_VOID(ts);
    // An update of a database never built builds it (its task ends as a
    // build); one of a damaged database is refused.
    if (!built) {
      if (DatabaseDamaged_E(ts, configPath)) return;
      ViewAfterBuild(globals) = 1;
      c.configuration_mode = "create_database";
      SetStringConfigVar_E(ts, "configuration_mode", 0, "create_database");
      CHECK_E_VOID(ts);
    }
  } else if (c.configuration_mode == "view_statistics") {
    PostConfigSetupDirectories_E(ts);
    CHECK_E_VOID(ts);
    SettleViewMode_E(ts);
    CHECK_E_VOID(ts);
  }

  const sstring mode = c.configuration_mode;
  if (mode == "update_database" && c.safe_updates) {
    REQUIRE_CONTROL_HOOK_VOID(ts, PrepareForSafeUpdate_E, "safe database updates");
    controlHooks.PrepareForSafeUpdate_E(ts);
    CHECK_E_VOID(ts);
  }
  if (c.internal_scratch_option == "view_next") ViewAfterBuild(globals) = 1;

  bool building = ViewAfterBuild(globals) || mode == "create_database" || mode == "update_database";
  bool locked = building || mode == "expire_database";
  // Database jobs and the static export may take as long as the data needs.
  if (locked || mode == "convert_61_database" || mode == "generate_html_files") {
    LiftProcessorTimeLimit();
    LiftRequestMemoryLimit();
  }
  if (locked) {
    TakeWriteLock_E(ts);
    CHECK_E_VOID(ts);
    CancelOnSignals(true);
  }

  bool exporting = mode == "view_statistics" || mode == "generate_html_files" ||
                   mode == "send_view_by_email" || mode == "export_view_table";
  bool figures = mode.empty() && NumberOfDatabaseFields(ts) > 0 && (c.get_hits || c.print_subitems);
  if (exporting || figures || locked) {
    REQUIRE_CONTROL_HOOK_VOID(ts, ConnectToDatabase_E, ModeCapability(mode));
    controlHooks.ConnectToDatabase_E(ts);
    CHECK_E_VOID(ts);
    PostConfigSetupPages_E(ts);
    CHECK_E_VOID(ts);
  }

  if (mode == "convert_61_database") {
    REQUIRE_CONTROL_HOOK_VOID(ts, Convert61Database_E, "converting old databases");
    controlHooks.Convert61Database_E(ts);
    CHECK_E_VOID(ts);
  }
  if (mode == "expire_database") {
    REQUIRE_CONTROL_HOOK_VOID(ts, ExpireDatabaseData_E, "expiring database data");
    controlHooks.ExpireDatabaseData_E(ts);
    CHECK_E_VOID(ts);
  }
  if (building) {
    REQUIRE_CONTROL_HOOK_VOID(ts, ReadLog_E, ModeCapability(mode));
    REQUIRE_CONTROL_HOOK_VOID(ts, GetLogReadingFigures, ModeCapability(mode));
    // Only an update reads the log as an update (skipping what the
    // database holds, leaving an unfinished last line for later); a
    // rebuild on the way to the statistics reads the whole log.
    bool update = mode == "update_database";
    auto started = std::chrono::steady_clock::now();
    controlHooks.ReadLog_E(ts, true, false, update);
    readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    bool nothingAccepted = controlHooks.GetLogReadingFigures(globals).nothingAccepted;
    // A build that accepted nothing ends its task, whichever way it is told:
    // the no-entries page in a browser, an error on the command line.
    if (nothingAccepted)
      LogTask_E(ts, "END_TASK", c.configuration_mode, c.config_name, globals.clientAddress, "", "", "");
    CHECK_E_VOID(ts);
    if (nothingAccepted) {
      RaiseNothingAccepted_E(ts);
      return;
    }
  }
}

// Step 15: the hits, page views, bytes and visitors of the filtered page.
void PrintHits_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  PostConfigSetupDatabase_E(ts);
  CHECK_E_VOID(ts);
  if (!configHooks.DatabaseInitialized || !configHooks.DatabaseInitialized(globals.databaseInfo)) {
    REQUIRE_CONFIG_HOOK_VOID(ts, InitializeDatabase_E, "the statistics database");
    configHooks.InitializeDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
  PostConfigSetupPages_E(ts);
  CHECK_E_VOID(ts);
  if (!c.pageFilter) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // The figures are those of the page the profile lets its viewers see.
  REQUIRE_CONTROL_HOOK_VOID(ts, RestrictToApparentRoot_E, "counting hits");
  controlHooks.RestrictToApparentRoot_E(ts, *c.pageFilter);
  CHECK_E_VOID(ts);
  REQUIRE_CONTROL_HOOK_VOID(ts, OutputPageFilter_E, "counting hits");
  controlHooks.OutputPageFilter_E(ts, *c.pageFilter);
  CHECK_E_VOID(ts);
  REQUIRE_CONTROL_HOOK_VOID(ts, Hits_E, "counting hits");
  HitsFigures figures;
  controlHooks.Hits_E(ts, *c.pageFilter, figures);
  CHECK_E_VOID(ts);
  if (!figures.covered) {
    // Without a group of the filtered fields the database holds no count
    // of the filter: that is said, not printed as 0.
    RAISE_ERROR_PARAMS(ts, "{ERROR_FILTER_NOT_IN_ANY_CROSS_REFERENCE_GROUP}", figures.uncoveredFields);
    return;
  }

  struct Figure {
    int on;
    const char *label;
    std::string value;
  };
  // Byte totals are whole numbers: printed exactly, never rounded to six
  // digits.
  std::ostringstream bytes;
  bytes << std::fixed << std::setprecision(0) << figures.bytes;
  const Figure list[] = {
      {c.count_hits, "{GET_HITS_HITS}", std::to_string(figures.hits)},
      {c.count_page_views, "{GET_HITS_PAGE_VIEWS}", std::to_string(figures.pageViews)},
      {c.count_bandwidth, "{GET_HITS_BYTES}", bytes.str()},
      {c.count_visitors, "{GET_HITS_VISITORS}",
       figures.visitorsUnknown ? std::string("-") : std::to_string(figures.visitors)},
  };
  for (const Figure &figure : list) {
    if (!figure.on) continue;
    const char *label = ProcessDocPage_E(ts, figure.label);
    CHECK_E_VOID(ts);
    WriteRunData(ts, sstring(label) + ": " + figure.value.c_str() + "\n");
  }
}

// Step 23: the last-operation record of the mode.
void RecordLastOperation_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  const sstring mode = ts.config->configuration_mode;
  const char *key = nullptr;
  const char *text = nullptr;
  if (mode == "create_database" || mode == "update_database") {
    text = BuildDescription_E(ts);
    CHECK_E_VOID(ts);
  } else if (mode == "convert_61_database") {
    key = "{CONVERTED_61_DATABASE_DESCRIPTION}";
  } else if (mode == "expire_database") {
    key = "{EXPIRED_DATABASE_DESCRIPTION}";
  } else if (mode == "generate_html_files") {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(globals.staticExportDirectory));
    CHECK_E_VOID(ts);
    key = "{GENERATED_HTML_FILES_DESCRIPTION}";
  }
  // The record is text: the profile's name as it is, not as a page shows it.
  SetLanguageModuleLocalVariable_E(ts, "OPERATION_PROFILE", InertText(ts.config->config_name));
  CHECK_E_VOID(ts);
  if (key) {
    text = ProcessDocPage_E(ts, key);
    CHECK_E_VOID(ts);
  }
  if (!text) return;
  LogLastOperation_E(ts, text);
  CHECK_E_VOID(ts);
}

// Step 26: a web run that changed the database ends with the profile's
// administration page, which also becomes the task's result.
void ShowAdministrationPageAsResult_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  ReadConfigString_E(ts, "cm \"vs\" scs \"\"", "(internal config showing configpage)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  if (!RequirePageOutput_E(ts)) return;
  REQUIRE_CONFIG_HOOK_VOID(ts, GenerateMainConfigPage_E, "the administration pages");
  DeleteThroughHook(globals.pageBuffer);
  globals.pageBuffer = hooks.NewPageBuffer(ts, 100);
  CHECK_E_VOID(ts);
  configHooks.GenerateMainConfigPage_E(ts);
  CHECK_E_VOID(ts);
  if (!globals.pageBuffer) return;  // the page was delivered by the page itself
  hooks.WriteResultPage_E(ts, hooks.PageBufferText(globals.pageBuffer));
  CHECK_E_VOID(ts);
  GlobalsStruct &top = topTS && topTS->globals ? *topTS->globals : globals;
  unsigned long id = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&globals));
  top.RegisterStatusPageBuffer(id, globals.pageBuffer);
  globals.pageBuffer = nullptr;
  hooks.StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  sstring title;
  char *text = top.GetStatusPageBufferString_E(id, title);
  CHECK_E_VOID(ts);
  if (text) {
    hooks.AddToCGIPage_E(ts, text);
    quarvel_free(text);
    CHECK_E_VOID(ts);
  }
  hooks.SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
}

}  // namespace

void RequireAdministratorsForm_E(ThreadStruct &ts) {
  if (!ts.globals || !ts.globals->cgiRequest) return;
  REQUIRE_CONTROL_HOOK_VOID(ts, AuthenticateAdministrator_E, "the administrator's login");
  controlHooks.AuthenticateAdministrator_E(ts);
  CHECK_E_VOID(ts);
  if (!ts.isAdministrator) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  const bool posted = ts.globals->requestMethod == "POST";
  if (!posted || !controlHooks.FormTokenPresented || !controlHooks.FormTokenPresented(ts))
    RAISE_ERROR(ts, "{ERROR_FORM_TOKEN_REFUSED}");
}

void DispatchAction_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  // A run that ends with an error (or the pseudo-error of a run without
  // entries) before its safe update or rebuild completed leaves no copy of
  // the database behind; signals that ask it to end are answered while it
  // writes (CancelOnSignals, from the write lock on).
  struct EndOfAction {
    ThreadStruct &ts;
    ~EndOfAction() {
      if (ts.errorOccurred && controlHooks.AbandonDatabaseWork) controlHooks.AbandonDatabaseWork(ts);
      CancelOnSignals(false);
    }
  } endOfAction{ts};

  if (c.configuration_mode == "send_view_by_email") globals.currentConfigPathname = c.config_name;
  double readSeconds = -1;
  if (!DatabaseBorrowed(globals)) {
    PrepareDatabase_E(ts, readSeconds);
    CHECK_E_VOID(ts);
  }

  if (c.print_subitems) {
    long field = GetDBFieldNumFromFieldName_E(ts, c.print_subitems_field);
    CHECK_E_VOID(ts);
    if (field == -1) {
      RAISE_ERROR(ts, "{ERROR_UNKNOWN_PRINT_SUBITEMS_FIELD}");
      return;
    }
    REQUIRE_CONTROL_HOOK_VOID(ts, PrintSubitems_E, "listing database items");
    controlHooks.PrintSubitems_E(ts, field);
    CHECK_E_VOID(ts);
  }
  if (c.get_hits && NumberOfDatabaseFields(ts) > 0) {
    PrintHits_E(ts);
    CHECK_E_VOID(ts);
  }

  if (c.internal_scratch_option == "view_next") {
    c.internal_scratch_option = "";
    SetStringConfigVar_E(ts, "internal_scratch_option", 0, "");
    CHECK_E_VOID(ts);
  }
  PostConfigSetupConfigMode_E(ts);
  CHECK_E_VOID(ts);

  // The action.
  const bool web = globals.cgiRequest;
  const sstring mode = c.configuration_mode;
  // A safe update takes the database's place before any page shows its
  // figures: a page never shows an update that did not complete.
  if (mode == "update_database" && c.safe_updates) {
    REQUIRE_CONTROL_HOOK_VOID(ts, CompleteSafeUpdate_E, "safe database updates");
    controlHooks.CompleteSafeUpdate_E(ts);
    CHECK_E_VOID(ts);
  }
  // A build that a viewer asked for ends with the statistics: the
  // profile's configuration page is the administrator's.
  if (web && !ts.isAdministrator && (mode == "create_database" || mode == "update_database"))
    ViewAfterBuild(globals) = 1;
  const bool viewAfterBuild = ViewAfterBuild(globals) != 0;
  // On the command line the page goes to the run's output.
  if ((web && (mode == "view_statistics" || viewAfterBuild) &&
       (!ProgressPageShown(globals) || viewAfterBuild)) ||
      (!web && mode == "view_statistics")) {
    PostConfigSetupGraph_E(ts);
    CHECK_E_VOID(ts);
    PostConfigSetupLog_E(ts);
    CHECK_E_VOID(ts);
    PostConfigSetupPages_E(ts);
    CHECK_E_VOID(ts);
    REQUIRE_CONTROL_HOOK_VOID(ts, GenerateStatsPage_E, "statistics pages");
    if (!c.pageFilter) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    controlHooks.GenerateStatsPage_E(ts, *c.pageFilter);
    CHECK_E_VOID(ts);
  }
  if (mode == "generate_html_files") {
    REQUIRE_CONTROL_HOOK_VOID(ts, GenerateHTMLFiles_E, "generating static HTML pages");
    controlHooks.GenerateHTMLFiles_E(ts);
  } else if (mode == "send_view_by_email") {
    REQUIRE_CONTROL_HOOK_VOID(ts, SendViewByEmail_E, "mailing statistics views");
    controlHooks.SendViewByEmail_E(ts);
    // The mail leaves nothing on the terminal: the command says where it went.
    if (!web && !ts.errorOccurred)
      WriteSummary_E(ts, "{MSG_VIEW_MAILED_SUMMARY}",
                     {c.view_to_send_by_email, c.view_email_address, c.smtp_server_hostname});
  } else if (mode == "export_view_table") {
    REQUIRE_CONTROL_HOOK_VOID(ts, ExportViewTable_E, "exporting statistics tables");
    controlHooks.ExportViewTable_E(ts);
  }
  CHECK_E_VOID(ts);

  // ReleaseDiskDatabaseAccess_E does nothing and cannot fail; without the
  // database there is nothing to release.
  if (configHooks.ReleaseDiskDatabaseAccess_E) {
    configHooks.ReleaseDiskDatabaseAccess_E(ts);
    CHECK_E_VOID(ts);
  }
  IPCWriteFile_E(ts, IPCTaskPrefix(ts, ts.taskID) + "Complete", "yes");
  CHECK_E_VOID(ts);

  // Records.
  RecordLastOperation_E(ts);
  CHECK_E_VOID(ts);
  LogTask_E(ts, "END_TASK", c.configuration_mode, c.config_name, globals.clientAddress, "", "", "");
  if (!c.configuration_mode.empty() && c.configuration_mode != "view_statistics" &&
      !c.actions_email_address.empty()) {
    SendActionEmail_E(ts);
    CHECK_E_VOID(ts);
  }

  // A command-line build or update ends with what it read.
  if (!web && readSeconds >= 0) {
    WriteReadingSummary_E(ts, readSeconds);
    CHECK_E_VOID(ts);
  }

  // The page that ends a web or CGI run.
  if (!web) return;
  if (!ViewAfterBuild(globals) &&
      (mode == "create_database" || mode == "update_database" || mode == "convert_61_database" ||
       mode == "expire_database" || mode == "generate_html_files")) {
    ShowAdministrationPageAsResult_E(ts);
    CHECK_E_VOID(ts);
  }
  if (!ResultPageWritten(globals)) {
    REQUIRE_CONFIG_HOOK_VOID(ts, MainMenu_E, "the administration pages");
    configHooks.MainMenu_E(ts, false);
    CHECK_E_VOID(ts);
  }
}
