/*
 * Carries a run from its words to its action in one long sequence, StartRunning_E, whose steps
 * work on the ConfigStruct and GlobalsStruct of a single ThreadStruct. Each step reports through
 * the error flag of ts and a check after it leaves the function, so a page that has answered the
 * request ends the run the same way a failure does. The helpers change options by feeding
 * configuration text to ReadConfigString_E and, where the globals must follow, call
 * CopyConfigToGlobals_E afterwards. Pages and services of other parts of the program are reached
 * through hooks.
 */
#include "control/run.h"

#include <cstring>

#include "config/check_config_error.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
#include "config/resident_configs.h"
#include "control/actions.h"
#include "control/control_hooks.h"
#include "control/counted_text.h"
#include "control/info_directory.h"
#include "control/main_body.h"
#include "control/run_flags.h"
#include "control/task_log.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/ipc.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/help_pages.h"
#include "language/language_module.h"
#include "options/derived_log_fields.h"
#include "options/log_date_formats.h"
#include "options/post_config.h"

namespace {

// The built-in administrator name of the login form.
constexpr const char kAdministratorName[] = "primary_owner";

// Makes a value fit to stand as one word of configuration text. It can raise an error, so callers
// finish the string they are building and then test ts before they use it.
sstring Word(ThreadStruct &ts, const sstring &value) {
  return EscapeForConfig_E(ts, value);
}

// Step 16: writes the edited profile to write_to_config_file, without the
// interview and the file-writing words, and puts the interview back.
void WriteEditedConfiguration_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  // Copies, because the text read below clears write_to_config_file and both interview options in
  // c.
  sstring target = c.write_to_config_file;
  sstring interview = c.interview;
  sstring interviewPage = c.interview_page;
  // cn and rfcf both get the target, so that the profile is written under the name of the file it
  // goes to.
  sstring before = "i \"\" ip \"\" cn " + Word(ts, target) + " rfcf " + Word(ts, target) + " wtcf \"\"";
  CHECK_E_VOID(ts);
  ReadConfigString_E(ts, before, "(internal config before writing config file)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  WriteConfigFile_E(ts, target);
  CHECK_E_VOID(ts);
  // Only the two interview options come back. The profile keeps the target as its name, and wtcf
  // stays cleared, so that the same file is not asked for again.
  sstring after = "i " + Word(ts, interview) + " ip " + Word(ts, interviewPage);
  CHECK_E_VOID(ts);
  ReadConfigString_E(ts, after, "(internal config after writing config file)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
}

// The interview settings are derived again here although StartRunning_E has done it once, because
// the options may have changed since; AuthenticateRun_E, for one, sets a new interview and page
// just before it calls this.
void RunInterview_E(ThreadStruct &ts) {
  PostConfigSetupInterviews_E(ts);
  CHECK_E_VOID(ts);
  REQUIRE_CONTROL_HOOK_VOID(ts, GenerateInterviewPage_E, "the set-up interview pages");
  controlHooks.GenerateInterviewPage_E(ts);
  CHECK_E_VOID(ts);
}

void ShowMainMenu_E(ThreadStruct &ts) {
  REQUIRE_CONFIG_HOOK_VOID(ts, MainMenu_E, "the administration pages");
  configHooks.MainMenu_E(ts, false);
  CHECK_E_VOID(ts);
}

// Step 19: the administration page that interview_page selects, then the
// interview engine.
void AdministrationPages_E(ThreadStruct &ts) {
  // A copy, so that the comparisons below hold whatever a page handler does to the options.
  const sstring page = ts.config->interview_page;
  // An empty page also skips the interview engine, while a name that matches none of the branches
  // goes straight to it.
  if (page.empty()) return;
  if (page == "configpage") {
    REQUIRE_CONFIG_HOOK_VOID(ts, GenerateMainConfigPage_E, "the administration pages");
    configHooks.GenerateMainConfigPage_E(ts);
  } else if (page == "scheduling") {
    REQUIRE_CONTROL_HOOK_VOID(ts, GenerateSchedulingPage_E, "the scheduling page");
    controlHooks.GenerateSchedulingPage_E(ts);
  } else if (page == "databaseinfo") {
    REQUIRE_CONTROL_HOOK_VOID(ts, GenerateDatabaseInfoPage_E, "the database information page");
    controlHooks.GenerateDatabaseInfoPage_E(ts, ts.globals->scanLogInfo);
  } else if (page == "editoptions" || page == "preferences" || page == "defaultconfig") {
    // One generator serves three pages, told apart by its two flags: "editoptions" gives false and
    // false, "preferences" true and false, "defaultconfig" false and true.
    REQUIRE_CONTROL_HOOK_VOID(ts, GenerateConfigOptionsPage_E, "the option editing pages");
    controlHooks.GenerateConfigOptionsPage_E(ts, page == "preferences", page == "defaultconfig");
  } else if (page == "authenticate") {
    if (FormVariable(ts, "cgionly_authentication_username") == kAdministratorName &&
        !FormVariable(ts, "cgionly_authentication_password").empty())
      ShowMainMenu_E(ts);
  }
  // A page that ended the request has set the error flag, so the interview engine runs only when
  // none of the branches has answered.
  CHECK_E_VOID(ts);
  RunInterview_E(ts);
  CHECK_E_VOID(ts);
}

// Steps 22 and 23: the user, and whether the user may use the profile.
// Only web requests are authenticated; command-line and scheduled runs
// always pass, so they need no authentication code.
void AuthenticateRun_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  if (!ts.globals->cgiRequest) return;
  REQUIRE_CONTROL_HOOK_VOID(ts, AuthenticateUser_E, "logging in to the web pages");
  // Who the user is must be settled before isAdministrator is read and before the profile is
  // checked for the current user.
  controlHooks.AuthenticateUser_E(ts);
  CHECK_E_VOID(ts);
  REQUIRE_CONTROL_HOOK_VOID(ts, AuthenticateConfigForCurrentUser, "logging in to the web pages");
  const sstring missing = TakeMissingProfileOfRequest();
  // Stays false for a missing profile, which therefore takes the same path to the password page or
  // the refusal as an existing profile that the user may not use.
  bool allowed = false;
  if (!missing.empty()) {
    // A profile that does not exist is said to be missing only to the
    // administrator; for anyone else it is one they may not use.
    if (ts.isAdministrator) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_CONFIG_FILE_DOES_NOT_EXIST}", missing);
      return;
    }
    sstring name = EscapeForConfig_E(ts, missing);
    CHECK_E_VOID(ts);
    // The options take over the missing name, so that the refusal at the end names the profile
    // that was asked for.
    ReadConfigString_E(ts, "config_name " + name, "(internal config naming a missing profile)",
                       ConfigTypeInternal);
    CHECK_E_VOID(ts);
  } else {
    allowed = controlHooks.AuthenticateConfigForCurrentUser(ts, c.config_name.c_str());
  }
  // Covers the profile check as well: an error raised there must be passed up as it is and not be
  // turned into a refusal.
  CHECK_E_VOID(ts);
  if (allowed) return;
  // The password page is offered only for viewing statistics, and only when no authentication
  // command line is set; in other cases the user is refused outright.
  if (c.authentication_command_line.empty() && c.configuration_mode == "view_statistics") {
    ReadConfigString_E(ts, "i requireconfigpasswordc ip start", "(internal config)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
    CopyConfigToGlobals_E(ts);
    CHECK_E_VOID(ts);
    RunInterview_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  ts.errorStream << "You do not have permission to use the " << InertText(c.config_name) << " configuration";
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
}

// Step 27: a web request moves its profile into a temporary configuration
// file, which the links and forms of the pages that follow name.
void WriteTemporaryConfiguration_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  // The name is made once: one that is already set is kept, and its file is written again. A
  // profile without a name becomes "interview" first, because the file name is built from
  // config_name.
  if (globals.tempConfigFilename.empty()) {
    if (c.config_name.empty()) c.config_name = "interview";
    globals.tempConfigFilename = GetTempConfigFilename_E(ts, GetFilenameFromPathname(ts, c.config_name));
    CHECK_E_VOID(ts);
  }
  sstring temp = globals.tempConfigFilename;
  c.write_to_config_file = temp;
  // Saved before "cm vs" replaces it. The file is to hold that mode whatever this run does, and
  // the run gets its own mode back once the file is written.
  sstring mode = c.configuration_mode;
  sstring text = "cm vs fdr f rp f cp \"\" scs \"\" rfcf " + Word(ts, temp) + " wtcf \"\" ip \"\" i \"\"";
  CHECK_E_VOID(ts);
  ReadConfigString_E(ts, text, "(internal config for temp config)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  // Log and filter settings are derived again from the changed options, and the log fields go back
  // into the configuration, before WriteConfigFile_E; done later, they would come too late for the
  // file.
  PostConfigSetupLog_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupFilters_E(ts);
  CHECK_E_VOID(ts);
  AddLogFieldInfoBackToConfig_E(ts);
  CHECK_E_VOID(ts);
  WriteConfigFile_E(ts, temp);
  CHECK_E_VOID(ts);
  sstring restore = "cm " + Word(ts, mode);
  CHECK_E_VOID(ts);
  ReadConfigString_E(ts, restore, "(internal config after temp config)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
}

// The warning that the profile's own config_name line named another
// profile; the run keeps the name it was read by.
void LogIgnoredConfigName_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  // The warning takes its names from these variables, so both must be set before ProcessDocPage_E
  // works on the text: first the name that was ignored, then the one the run keeps.
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(c.ignoredConfigName));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText(c.config_name));
  CHECK_E_VOID(ts);
  const char *text = ProcessDocPage_E(ts, "{WARNING_CONFIG_NAME_IGNORED}");
  CHECK_E_VOID(ts);
  LogTask_E(ts, "WARNING", c.configuration_mode, c.config_name, ts.globals->clientAddress, "", "",
            text ? text : "");
}

// What a command-line run was asked for, once its words are read.
enum class CommandLineRequest { kWork, kSetUp, kNothing };

// A command line that names an action (or a database's figures) without a
// profile, or a profile without anything to do with it, is refused: it
// would do nothing and say nothing.  One with neither sets up the
// information directory, as the first run in it always does.
CommandLineRequest CheckCommandLineRequest_E(ThreadStruct &ts) {
  const GlobalsStruct &globals = *ts.globals;
  const ConfigStruct &c = *ts.config;
  // Web requests, subordinate processes and a program started without words pass as work, so none
  // of the refusals below can reach them.
  if (globals.cgiRequest || globals.notCGIMode || subordinate || globals.processArgumentCount < 2)
    return CommandLineRequest::kWork;
  // Each argument is one value: the lines of a log source's text are
  // sources of their own, so a line end would cut the one typed in two.
  for (long i = 1; i + 1 < globals.commandLineWordCount; i++) {
    const char *word = globals.commandLineWords[i];
    const char *value = globals.commandLineWords[i + 1];
    if (!word || !value) continue;
    // One leading hyphen is optional: "-lsu" and "lsu" are the same option.
    if (*word == '-') word++;
    if (std::strcmp(word, "lsu") != 0 && std::strcmp(word, "log_source_url") != 0) continue;
    if (std::strpbrk(value, "\r\n")) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_LOG_SOURCE_LINE_END}", value);
      return CommandLineRequest::kNothing;
    }
  }
  // A profile is read from its file, or made of the words themselves under
  // the name they give it.
  const bool profile = CommandLineGives(globals, "read_from_config_file", "rfcf") ||
                       CommandLineGives(globals, "config_name", "cn");
  // A page filter alone still asks whether the database is built (and then
  // is told that there is nothing to do).
  const bool filtered = !c.filters.empty() && c.filters != "nofilters";
  const bool action = !c.configuration_mode.empty() || c.get_hits || c.print_subitems || filtered;
  // These count as work even without a profile. They do not excuse an action that lacks one,
  // because the test for that comes first.
  const bool other = c.web_server || !c.help_on.empty() || !c.write_to_config_file.empty() ||
                     !c.interview.empty() || !c.interview_page.empty() ||
                     !c.show_configuration_status.empty() || c.server_side_include_mode;
  if (action && !profile) {
    // Names only the first request that applies: with a mode and get_hits both set, the message
    // shows "-cm" and the mode, and "-f" appears only when filters are all there is.
    const sstring asked = !c.configuration_mode.empty() ? "-cm " + c.configuration_mode
                          : c.get_hits                  ? sstring("-gh t")
                          : c.print_subitems            ? sstring("-ps")
                                                        : sstring("-f");
    RAISE_ERROR_PARAMS(ts, "{ERROR_NO_PROFILE_NAMED}", GetLogAnalysisInfoDirectory(), asked);
    return CommandLineRequest::kNothing;
  }
  if (action || other) return CommandLineRequest::kWork;
  if (profile) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_NOTHING_TO_DO}", c.config_name);
    return CommandLineRequest::kNothing;
  }
  // Reached by a command line such as "-laid" with a directory and nothing more: it has words, but
  // no action, no profile and none of the other requests.
  return CommandLineRequest::kSetUp;
}

}  // namespace

bool CommandLineGives(const GlobalsStruct &globals, const char *name, const char *shortcut) {
  // Looks at the words themselves, so an option that merely has a default does not count. The last
  // word is never taken as a name, since no value follows it: a closing "-rfcf" gives false.
  for (long i = 1; i + 1 < globals.commandLineWordCount; i++) {
    const char *word = globals.commandLineWords[i];
    if (!word) continue;
    if (word[0] == '-') word++;
    if (std::strcmp(word, name) == 0 || std::strcmp(word, shortcut) == 0) return true;
  }
  return false;
}

void AuthenticateWebRequest_E(ThreadStruct &ts) { AuthenticateRun_E(ts); }

sstring FormVariable(ThreadStruct &ts, const char *name) {
  // Without the hook the answer is the same as for an empty field, so callers can test with
  // empty() in command-line runs too.
  if (!hooks.GetCGIVar) return sstring();
  return hooks.GetCGIVar(ts, name);
}

void WriteRunMessage(ThreadStruct &ts, unsigned long category, const char *text) {
  std::ostream *out = OutputStreamWithVerbose(ts, category);
  if (!out) return;
  WriteTimeStampPrefix(ts, *out);
  *out << text << std::ends;
  out->flush();
}

void StartRunning_E(ThreadStruct *tsp) {
  ThreadStruct &ts = *tsp;
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;

  // Preparation.
  EnsureLanguageModuleInitialized_E(ts);
  CHECK_E_VOID(ts);
  SetupDirectoryWords_E(ts);
  CHECK_E_VOID(ts);
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupSecurity_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupNetworking_E(ts);
  CHECK_E_VOID(ts);

  // Read before the groups of derived settings further down, so that those are worked out from the
  // options as the words have left them.
  ReadCommandLineConfig_E(ts);
  CHECK_E_VOID(ts);

  if (!globals.cgiRequest && !globals.notCGIMode && !subordinate) {
    const char *banner = ProcessDocPage_E(ts, "{BANNER_MESSAGE}\n");
    CHECK_E_VOID(ts);
    WriteRunMessage(ts, OutputTypeRunDriver, banner);
  }
  // Stands before the version task file, the pid file and the emergency space file, so that a
  // refused command line stops before they are written. kNothing comes with an error each time, so
  // only kWork and kSetUp get past the check.
  const CommandLineRequest request = CheckCommandLineRequest_E(ts);
  CHECK_E_VOID(ts);

  WriteVersionTaskFile_E(ts);
  CHECK_E_VOID(ts);

  SetLanguageModuleLocalVariable_E(ts, "PRODUCTEXE", globals.executablePath);
  CHECK_E_VOID(ts);

  PostConfigSetupMultithreading_E(ts);
  CHECK_E_VOID(ts);
  VerifyInfoDirectory_E(ts, false);
  CHECK_E_VOID(ts);

  WritePidFile(ts);

  // These groups are derived from the options as they stand now. Code that changes options later
  // must repeat the groups it depends on, as WriteTemporaryConfiguration_E does for the log and
  // the filters.
  PostConfigSetupInterviews_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupGraph_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupDatabase_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupLog_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupFilters_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupOutput_E(ts);
  CHECK_E_VOID(ts);

  WriteEmergencySpaceFile(ts);

  // The form is handled before any page is chosen, because the choices below read options and form
  // variables. A server-side include skips this and ends in its own branch.
  if (globals.cgiRequest && !c.server_side_include_mode) {
    REQUIRE_CONTROL_HOOK_VOID(ts, HandleCGIFormSubmission_E, "reading web forms");
    controlHooks.HandleCGIFormSubmission_E(ts);
    CHECK_E_VOID(ts);
  }

  // A stream that was set beforehand is kept; GetOutputStream_E is asked only when there is none.
  if (!globals.runOutputStream) {
    globals.runOutputStream = GetOutputStream_E(ts);
    CHECK_E_VOID(ts);
  }
  globals.currentOutputStream = globals.runOutputStream;

  // Pages that need no action.
  if (!c.show_configuration_status.empty()) {
    REQUIRE_CONTROL_HOOK_VOID(ts, ShowConfigurationStatus_E, "the configuration status page");
    controlHooks.ShowConfigurationStatus_E(ts);
    CHECK_E_VOID(ts);
    // The status handler may return without an error after it has written a progress page. That
    // page has answered the request, so the run must stop here and not go on to an action.
    if (ProgressPageWritten(globals)) return;
  }

  if (c.server_side_include_mode) {
    REQUIRE_CONTROL_HOOK_VOID(ts, WriteLogEntry_E, "writing access log entries");
    controlHooks.WriteLogEntry_E(ts, false);
    CHECK_E_VOID(ts);
    // The log entry is all that a server-side include run is for, so it ends with the pseudo-error
    // and never reaches the pages and actions below.
    RaiseNoErrorExit(ts);
    return;
  }

  if (!globals.cgiRequest) {
    // A count of 1 is the program's name alone. The server then needs a host name, and this
    // machine's own address is used when none is configured.
    if (globals.processArgumentCount == 1 && !c.web_server) {
      c.web_server = 1;
      if (c.server_hostname.empty()) {
        REQUIRE_HOOK(ts, GetLocalIPNumber_E, "finding this computer's network address", );
        c.server_hostname = hooks.GetLocalIPNumber_E(ts);
        CHECK_E_VOID(ts);
      }
    }
    // A top-level context in web server mode means that the server is already running, so a run
    // inside it must not start another.
    if (c.web_server && !(topTS && topTS->globals && topTS->globals->webServerMode)) {
      REQUIRE_CONTROL_HOOK_VOID(ts, Serve_E, "the built-in web server");
      controlHooks.Serve_E(ts);
      CHECK_E_VOID(ts);
    }
  }

  if (!c.help_on.empty()) {
    ShowHelpOn_E(ts, c.help_on);
    CHECK_E_VOID(ts);
  }

  // The profile is written when no interview is open, or when the interview stands on its
  // "configname" page and the form has cgionly_next filled in. The same form with recompute filled
  // in writes nothing here.
  if (!c.write_to_config_file.empty() && (c.interview.empty() || (c.interview_page == "configname" &&
                                                                  !FormVariable(ts, "cgionly_next").empty() &&
                                                                  FormVariable(ts, "recompute").empty()))) {
    WriteEditedConfiguration_E(ts);
    CHECK_E_VOID(ts);
  }

  if (!globals.browseTarget.empty()) {
    REQUIRE_CONTROL_HOOK_VOID(ts, BrowseForPathname_E, "the file browser");
    controlHooks.BrowseForPathname_E(ts);
    CHECK_E_VOID(ts);
  }

  // The two filter editors are tried in this order; the first that ends the request keeps the
  // second, and everything after it, from running.
  if (!FormVariable(ts, "cgionly_editFilters").empty()) {
    REQUIRE_CONTROL_HOOK_VOID(ts, GenerateEditLimitsPage_E, "editing page filters");
    controlHooks.GenerateEditLimitsPage_E(ts);
    CHECK_E_VOID(ts);
  }
  if (!FormVariable(ts, "cgionly_editSessionFilters").empty()) {
    REQUIRE_CONTROL_HOOK_VOID(ts, GenerateEditSessionFiltersPage_E, "editing session filters");
    controlHooks.GenerateEditSessionFiltersPage_E(ts);
    CHECK_E_VOID(ts);
  }

  AdministrationPages_E(ts);
  CHECK_E_VOID(ts);

  // Reached only when AdministrationPages_E has not ended the run, for example because
  // interview_page is empty.
  if (c.interview == "startup" || c.interview == "preferences") {
    ShowMainMenu_E(ts);
    CHECK_E_VOID(ts);
  }

  // Authentication and the task record.
  globals.interviewValue = c.interview;
  // Configuration errors come up before any login. The mode has to be settled before
  // AuthenticateRun_E, which reads it to choose between the password page and the refusal.
  CheckConfigErrors_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupConfigMode_E(ts);
  CHECK_E_VOID(ts);
  AuthenticateRun_E(ts);
  CHECK_E_VOID(ts);

  // Logged after authentication, so a request that was refused leaves no BEGIN_TASK line from this
  // run.
  LogTask_E(ts, "BEGIN_TASK", c.configuration_mode, c.config_name, globals.clientAddress, "", "", "");
  // RunBegun, like RecordTaskOwner_E below, may be left unset and is then skipped, whereas the
  // hooks named in a REQUIRE line are needed for the step to go on.
  if (controlHooks.RunBegun) controlHooks.RunBegun(ts);
  if (!c.ignoredConfigName.empty()) {
    LogIgnoredConfigName_E(ts);
    CHECK_E_VOID(ts);
  }

  // The task number must be known before IPCTaskPrefix can name the "Config" file, and before the
  // owner of the task is recorded.
  GetTaskID_E(ts);
  CHECK_E_VOID(ts);
  IPCWriteFile_E(ts, IPCTaskPrefix(ts, ts.taskID) + "Config", c.config_name.c_str());
  CHECK_E_VOID(ts);
  if (controlHooks.RecordTaskOwner_E) {
    controlHooks.RecordTaskOwner_E(ts);
    CHECK_E_VOID(ts);
  }

  UsingConfiguration_E(&ts);
  CHECK_E_VOID(ts);

  // Skipped when either of the two named form variables is filled in, and on the "done" page of an
  // interview unless a profile password came with it: "done" with entered_config_password filled
  // in still writes the file.
  if (globals.cgiRequest && FormVariable(ts, "cgionly_addlogfinish").empty() &&
      FormVariable(ts, "cgionly_sendviewbyemail.x").empty() &&
      (c.interview_page != "done" || !FormVariable(ts, "entered_config_password").empty())) {
    WriteTemporaryConfiguration_E(ts);
    CHECK_E_VOID(ts);
  }

  DispatchAction_E(ts);
  CHECK_E_VOID(ts);
  // A set-up run has gone through the same steps as any other; what remains is to make the
  // directory that ListProfileNames_E reads and to say where it is. "Configs" is appended as it
  // stands, so the directory text must already end in "/".
  if (request == CommandLineRequest::kSetUp) {
    const sstring directory = GetLogAnalysisInfoDirectory();
    MakeDirectory_E(ts, (directory + "Configs").c_str(), true,
                    PermissionOption(ts, "log_analysis_info_directory_permissions"));
    CHECK_E_VOID(ts);
    WriteSummary_E(ts, "{MSG_INFO_DIRECTORY_READY}", {directory});
  }
}
