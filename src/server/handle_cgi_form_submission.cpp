#include "server/handle_cgi_form_submission.h"

#include <cstdlib>
#include <memory>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/preferences.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
#include "control/actions.h"
#include "control/control_hooks.h"
#include "control/result_page.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/ipc.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/help_pages.h"
#include "options/post_config.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "server/form_hooks.h"
#include "server/handle_cgi_variable.h"
#include "server/multipart.h"
#include "server/save_click.h"

namespace {

bool Given(ThreadStruct &ts, const char *name) {
  return !GetCGIVar(ts, name).empty();
}

// A main-menu image button (".x" half) or the menu script's choice.
bool MenuChoice(ThreadStruct &ts, const char *button, const char *choice) {
  return Given(ts, (sstring(button) + ".x").c_str()) ||
         (choice && GetCGIVar(ts, "cgionly_adminmenuoption") == choice);
}

bool ConfigMenu(ThreadStruct &ts, const char *choice) {
  return GetCGIVar(ts, "cgionly_configmenuoption") == choice;
}

// Guarded steps act only when the back-to-menu button was not pressed.
bool Guarded(ThreadStruct &ts) {
  return !Given(ts, "cgionly_adminmenu");
}

void Internal_E(ThreadStruct &ts, const sstring &text, const char *source, bool copy) {
  ReadConfigString_E(ts, text, source, ConfigTypeInternal);
  CHECK_E_VOID(ts);
  if (!copy) return;
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
}

void ShowMainMenu_E(ThreadStruct &ts) {
  REQUIRE_CONFIG_HOOK_VOID(ts, MainMenu_E, "the administration pages");
  configHooks.MainMenu_E(ts, false);
  CHECK_E_VOID(ts);
}

void Prompt_E(ThreadStruct &ts, const char *button, const char *prompt, const char *label, bool viewer) {
  REQUIRE_SEAM(ts, formHooks.GenerateConfigNamePromptPage_E, "the profile prompt page", );
  formHooks.GenerateConfigNamePromptPage_E(ts, button, prompt, label, viewer);
  CHECK_E_VOID(ts);
}

sstring ProfilePath(const sstring &name) {
  return GetLogAnalysisInfoDirectory() + "Configs/" + name;
}

// A profile name that a form names for deleting or renaming: a name of the
// Configs folder, never a path (the name rules refuse "/", "\\" and "..").
void CheckNamedProfile_E(ThreadStruct &ts, const sstring &name) {
  CheckProfileName_E(ts, name);
  CHECK_E_VOID(ts);
}

void RequireExistingProfile_E(ThreadStruct &ts, const sstring &name) {
  const sstring path = ProfilePath(name);
  if (!FileExists(ts, path.c_str()) || IsDirectory(ts, path.c_str())) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_NO_SUCH_CONFIG}", name);
    return;
  }
}

// The profile that rfcf names is deleted with its database only after the
// confirmation of the interview deleteconfig, which says what goes and
// asks for the administrator password: its first page is shown here.
void DeleteProfile_E(ThreadStruct &ts, const sstring &name) {
  RequireAdministratorsForm_E(ts);
  CHECK_E_VOID(ts);
  CheckNamedProfile_E(ts, name);
  CHECK_E_VOID(ts);
  RequireExistingProfile_E(ts, name);
  CHECK_E_VOID(ts);
  (*ts.globals->cgiVariables)["iso"] = name;
  ts.config->interview = "deleteconfig";
  ts.config->interview_page = "start";
  REQUIRE_CONTROL_HOOK_VOID(ts, GenerateInterviewPage_E, "the set-up interview pages");
  controlHooks.GenerateInterviewPage_E(ts);
  CHECK_E_VOID(ts);
}

// Renames the profile that rfcf names to the name of
// cgionly_renameconfigto, with its database folder under Databases.  A
// rename onto the profile's own name or onto another profile is refused
// before anything is touched.
void RenameProfile_E(ThreadStruct &ts, const sstring &from) {
  ConfigStruct &c = *ts.config;
  RequireAdministratorsForm_E(ts);
  CHECK_E_VOID(ts);
  const sstring to = GetCGIVar(ts, "cgionly_renameconfigto");
  CheckNamedProfile_E(ts, from);
  CHECK_E_VOID(ts);
  CheckNamedProfile_E(ts, to);
  CHECK_E_VOID(ts);
  RequireExistingProfile_E(ts, from);
  CHECK_E_VOID(ts);
  if (to == from) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_RENAME_TO_SAME_NAME}", from);
    return;
  }
  const sstring info = GetLogAnalysisInfoDirectory();
  if (FileExists(ts, ProfilePath(to).c_str())) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_CONFIG_ALREADY_EXISTS}", to);
    return;
  }
  const sstring oldDatabase = info + "Databases/" + from, newDatabase = info + "Databases/" + to;
  const bool moveDatabase = FileExists(ts, oldDatabase.c_str());
  if (moveDatabase && FileExists(ts, newDatabase.c_str())) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_DATABASE_ALREADY_EXISTS}", to);
    return;
  }
  ReadConfigFile_E(ts, ProfilePath(from), ConfigTypeFile);
  CHECK_E_VOID(ts);
  c.config_name = to;
  SetStringConfigVar_E(ts, "config_name", 0, to.c_str());
  CHECK_E_VOID(ts);
  // A profile that names the folder it moves names the moved folder.
  const char *named = GetStringConfigVar_E(ts, "database_directory", 0);
  CHECK_E_VOID(ts);
  const sstring directory = named ? sstring(named) : sstring();
  if (moveDatabase && (directory == oldDatabase || directory == oldDatabase + "/")) {
    const sstring moved = directory == oldDatabase ? newDatabase : newDatabase + "/";
    c.database_directory = moved;
    SetStringConfigVar_E(ts, "database_directory", 0, moved.c_str());
    CHECK_E_VOID(ts);
  }
  WriteConfigFile_E(ts, to);
  CHECK_E_VOID(ts);
  DeleteFile_E(ts, ProfilePath(from).c_str(), true);
  CHECK_E_VOID(ts);
  if (moveDatabase && RenameFile_E(ts, oldDatabase.c_str(), newDatabase.c_str()) != 0) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_RENAME_FILE}", oldDatabase, newDatabase);
    return;
  }
  Internal_E(ts, "rfcf \"\" i \"\" ip \"\"", "(internal handling mainmenu)", false);
  CHECK_E_VOID(ts);
  ShowMainMenu_E(ts);
  CHECK_E_VOID(ts);
}

// Stops the server: the page, then the task files that the serving
// process finds after this request.
void KillServer_E(ThreadStruct &ts) {
  RequireAdministratorsForm_E(ts);
  CHECK_E_VOID(ts);
  StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n",
                 "<HTML><HEAD><TITLE>Server killed</TITLE></HEAD>\n", "<BODY BGCOLOR=\"#ffffff\">\n",
                 "<br><br><br><br><center><b>The Quarvel process has been terminated.</b></center></body>\n",
                 "</html>\n");
  CHECK_E_VOID(ts);
  CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
  IPCWriteFile_E(ts, "Killed", "Killed");
  CHECK_E_VOID(ts);
  IPCWriteFile_E(ts, "DieServer", "Die");
  CHECK_E_VOID(ts);
}

// Whether a form variable's value is an option value other than the page
// selection (interview, page, mode, the view-after-building flag): those
// are applied only once the request's user is known.  The mode is judged
// by the web rules and its action's own gate, which also admit a viewer
// where the profile lets viewers rebuild.
bool SetsOptions(ThreadStruct &ts) {
  for (const auto &[name, value] : *ts.globals->cgiVariables) {
    if (name == "i" || name == "ip" || name == "cm" || name == "configuration_mode" ||
        name == "internal_scratch_option" || name == "iso" || name == "rfcf" || name == "finish")
      continue;
    if (name.startsWith("gotocat") || name.startsWith("cancel_id_") || name.startsWith("xref") ||
        name.startsWith("expandfieldlimit") || name.startsWith("collapsefieldlimit") ||
        name.startsWith("expandalllimits") || name.startsWith("collapsealllimits") ||
        name.startsWith("singlefilter") || IsTreeEditorButton(name) || IsIgnoredFormVariable(name))
      continue;
    return true;
  }
  return false;
}

// The pages whose form edits option values: the options page in its three
// kinds, whose every value is the administrator's.
bool IsOptionsForm(ThreadStruct &ts) {
  const sstring page = GetCGIVar(ts, "ip");
  return page == "editoptions" || page == "preferences" || page == "defaultconfig";
}

// A value of the options page's form that is refused (by the reading of
// the form or by a list editor) is shown on the page's tab, with the
// form's other values, rather than on an error page.
bool ShownOnOptionsTab_E(ThreadStruct &ts) {
  if (!ts.errorOccurred || !IsOptionsForm(ts) || !formHooks.ShowRefusedOptionsForm_E) return false;
  formHooks.ShowRefusedOptionsForm_E(ts);
  return true;
}

bool HoldsTreeEditorControl(ThreadStruct &ts) {
  for (const auto &variable : *ts.globals->cgiVariables)
    if (IsTreeEditorControl(variable.first)) return true;
  return false;
}

// The scan record that the database information page's scan fills; kept
// for the rest of the request (one request per request child).
std::unique_ptr<void, void (*)(void *)> &ScanRecord() {
  static std::unique_ptr<void, void (*)(void *)> record(nullptr, [](void *) {});
  return record;
}

// Steps before the per-variable pass.  Returns true when the chain stops
// (a page was shown, or there is nothing more to do).
bool BeforeVariables_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  // The scheduling page's own form: the administrator's, with its token,
  // before anything of it is applied.
  if (Given(ts, "using_scheduler")) {
    RequireAdministratorsForm_E(ts);
    CHECK_E(ts, true);
    REQUIRE_CONTROL_HOOK(ts, GenerateSchedulingPage_E, "the scheduling page", true);
    controlHooks.GenerateSchedulingPage_E(ts);
    CHECK_E(ts, true);
    return true;
  }
  // The login page's "remember me" is kept by the login itself (a session
  // token of its own with a real expiry; never the password).
  if (Given(ts, "cgionly_viewdocs")) {
    REQUIRE_CONFIG_HOOK(ts, ShowHelpOn_E, "the help pages", true);
    configHooks.ShowHelpOn_E(ts, "docs-toc");
    CHECK_E(ts, true);
    RaiseNoErrorExit(ts);
    return true;
  }
  if (g.postedVariableCount == 0) return true;
  // The error page's bug-report buttons and the progress page's buttons.
  if (Given(ts, "cgionly_reportbug")) {
    GenerateBugReportPage_E(ts);
    CHECK_E(ts, true);
    return true;
  }
  if (Given(ts, "cgionly_sendbugreport")) {
    RequireAdministratorsForm_E(ts);
    CHECK_E(ts, true);
    SendBugReport_E(ts);
    CHECK_E(ts, true);
    return true;
  }
  for (const auto &[name, value] : *g.cgiVariables) {
    if (name.startsWith("details_id_")) {
      SwitchTaskDetails_E(ts, std::strtoul(name.c_str() + 11, nullptr, 10), value);
      CHECK_E(ts, true);
      return true;
    }
  }
  if (Given(ts, "searchdocstext") || Given(ts, "searchdocs")) {
    GenerateSearchDocsPage_E(ts, GetCGIVar(ts, "searchdocstext").c_str());
    CHECK_E(ts, true);
  }
  if (MenuChoice(ts, "cgionly_admin", "admin")) {
    RequireAdministratorsForm_E(ts);
    CHECK_E(ts, true);
    ts.config->interview = "admin";
    ts.config->interview_page = "start";
    REQUIRE_CONTROL_HOOK(ts, GenerateInterviewPage_E, "the set-up interview pages", true);
    controlHooks.GenerateInterviewPage_E(ts);
    CHECK_E(ts, true);
    return true;
  }
  const sstring profile = GetCGIVar(ts, "rfcf");
  if ((Given(ts, "cgionly_deleteconfig") || MenuChoice(ts, "cgionly_deleteconfig", "deleteconfig")) &&
      Guarded(ts)) {
    if (!profile.empty())
      DeleteProfile_E(ts, profile);
    else
      Prompt_E(ts, "cgionly_deleteconfig", "{SELECT_CONFIG_TO_DELETE}:", "{DELETE_BUTTON}", false);
    CHECK_E(ts, true);
    return true;
  }
  if ((Given(ts, "cgionly_renameconfig") || MenuChoice(ts, "cgionly_renameconfig", "renameconfig")) &&
      Guarded(ts)) {
    if (!profile.empty())
      RenameProfile_E(ts, profile);
    else
      Prompt_E(ts, "cgionly_renameconfig", "{SELECT_CONFIG_TO_RENAME}:", "{RENAME_BUTTON}", false);
    CHECK_E(ts, true);
    return true;
  }
  if (Given(ts, "kill")) {
    KillServer_E(ts);
    CHECK_E(ts, true);
  }
  return false;
}

// The per-variable pass and the browse target.
void Variables_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  // Nothing of the options page's form is applied before it is known to be
  // the administrator's form with the session's token.
  if (IsOptionsForm(ts)) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
  }
  // A temporary configuration that the form names is read as its reader
  // may read it: whole for the administrator, over the profile for a
  // viewer.  So an administrator's login is taken before it is read.
  if (GetCGIVar(ts, "rfcf").contains("TempConfigs") && controlHooks.RequestCarriesAdministratorsLogin_E) {
    const bool administrator = controlHooks.RequestCarriesAdministratorsLogin_E(ts);
    CHECK_E_VOID(ts);
    if (administrator) {
      REQUIRE_CONTROL_HOOK_VOID(ts, AuthenticateUser_E, "logging in to the web pages");
      controlHooks.AuthenticateUser_E(ts);
      CHECK_E_VOID(ts);
    }
  }
  SingleFilterItems(g) = "";
  g.formConfigText = "";
  g.formOptionTexts.clear();
  for (const auto &[name, value] : *g.cgiVariables) {
    HandleCGIVariable_E(ts, name, value);
    CHECK_E_VOID(ts);
  }
  if (!g.partialValueName.empty()) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_OUT_OF_SEQUENCE}", g.partialValueName);
    return;
  }
  if (Given(ts, "cgionly_scriptsubmit")) return;
  for (const auto &[name, value] : *g.cgiVariables) {
    if (!name.startsWith("browsefo") || value.empty()) continue;
    CopyConfigToGlobals_E(ts);
    CHECK_E_VOID(ts);
    g.browseTarget = name.length() > 10 ? name.substr(10) : sstring();
    CopyConfigToGlobals_E(ts);
    CHECK_E_VOID(ts);
    break;
  }
}

// Steps 12 to 21: pages and wizards chosen from the menus.  Returns true
// when the chain stops.
bool MenuPages_E(ThreadStruct &ts) {
  const bool profileGiven = Given(ts, "rfcf");
  if ((Given(ts, "cgionly_viewstats") || MenuChoice(ts, "cgionly_viewstats", "viewstats") ||
       ConfigMenu(ts, "viewstats")) &&
      Guarded(ts)) {
    if (profileGiven) {
      Internal_E(ts, "i \"\" ip \"\" cm vs ", "(internal config handling viewstats)", true);
      CHECK_E(ts, true);
      return true;
    }
    REQUIRE_CONTROL_HOOK(ts, AuthenticateUser_E, "logging in to the web pages", true);
    controlHooks.AuthenticateUser_E(ts);
    CHECK_E(ts, true);
    Prompt_E(ts, "cgionly_viewstats", "{SELECT_CONFIG_TO_VIEW}:", "{VIEW_BUTTON}",
             !ts.isAdministrator && ts.authenticatedUsername == "guest_observer");
    CHECK_E(ts, true);
    return true;
  }
  if (Given(ts, "cgionly_browse_submit")) {
    if (profileGiven) {
      Internal_E(ts, "i \"\" ip \"\" cm vs ", "(internal config handling viewstats)", true);
      CHECK_E(ts, true);
      PostConfigSetupConfigMode_E(ts);
      CHECK_E(ts, true);
      return true;
    }
    REQUIRE_CONFIG_HOOK(ts, StartupBrowse_E, "the profile list", true);
    configHooks.StartupBrowse_E(ts, true);
    CHECK_E(ts, true);
    return true;
  }
  if (Given(ts, "cgionly_browse_for_command"))
    ts.globals->browseTarget = GetCGIVar(ts, "cgionly_browse_for_command");
  if ((Given(ts, "cgionly_openconfig") || MenuChoice(ts, "cgionly_openconfig", "openconfig")) &&
      Guarded(ts)) {
    if (profileGiven) {
      RequireAdministratorsForm_E(ts);
      CHECK_E(ts, true);
      Internal_E(ts, "i configpage ip configpage", "(internal config handling Open)", true);
      CHECK_E(ts, true);
      return true;
    }
    Prompt_E(ts, "cgionly_openconfig", "{SELECT_CONFIG_TO_OPEN}:", "{OPEN_BUTTON}", false);
    CHECK_E(ts, true);
    return true;
  }
  struct Wizard {
    const char *button, *choice, *text, *source;
  };
  static const Wizard wizards[] = {
      {"cgionly_quickstart", "quickstart", "i quickstart ip start", "(internal config starting quickstart)"},
      {"cgionly_createconfig", "createconfig", "i createconfig ip start",
       "(internal config starting createconfig)"},
      {"cgionly_createmanyconfigs", "createmanyconfigs", "i createmanyconfigs ip start",
       "(internal config starting createmanyconfigs)"},
  };
  for (const Wizard &wizard : wizards) {
    if (!MenuChoice(ts, wizard.button, wizard.choice)) continue;
    RequireAdministratorsForm_E(ts);
    CHECK_E(ts, true);
    Internal_E(ts, wizard.text, wizard.source, false);
    CHECK_E(ts, true);
  }
  if (GetCGIVar(ts, "rfcf") == "interview") {
    ReadConfigNamedByWebText_E(ts, "interview");
    CHECK_E(ts, true);
  }
  return false;
}

// The configuration page's menu and the main menu's option pages (steps 23
// to 32), after the form's own text.
void ConfigurationMenu_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  const sstring checks = GetCGIVar(ts, "cgionly_doChecksOptionNum");
  const char *const switchPrefix = "limit_to_checked_and_switch_to_view_";
  if (!checks.empty() && checks != "limit_to_checked" && checks.startsWith(switchPrefix)) {
    // The view number goes into configuration text: digits only.
    const sstring view = checks.substr(36);
    bool digits = !view.empty();
    for (unsigned long i = 0; i < view.length(); i++)
      if (view[i] < '0' || view[i] > '9') digits = false;
    if (!digits) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_UNEXPECTED_VALUE_CGI}", "cgionly_doChecksOptionNum", checks);
      return;
    }
    Internal_E(ts, "asv " + view, "(internal config processing check boxes)", false);
    CHECK_E_VOID(ts);
  }
  struct MenuText {
    const char *choice, *text, *source;
  };
  static const MenuText pages[] = {
      {"addlogdata", "i addlogdata ip start", "(internal config starting addlogdata)"},
      {"editoptions", "i editoptions ip editoptions", "(internal config editing options)"},
      {"databaseinfo", "i databaseinfo ip databaseinfo", "(internal config showing database information)"},
  };
  for (const MenuText &page : pages) {
    if (!ConfigMenu(ts, page.choice)) continue;
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    Internal_E(ts, page.text, page.source, true);
    CHECK_E_VOID(ts);
  }
  if (Given(ts, "cgionly_addlogfinish")) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    Internal_E(ts, "i \"\" ip \"\" cm ud", "(internal config handling addlogfinish)", false);
    CHECK_E_VOID(ts);
  }
  if (MenuChoice(ts, "cgionly_modifyprefs", "modifyprefs")) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    Internal_E(ts, "i preferences ip preferences ac global_server", "(internal config starting prefs)", true);
    CHECK_E_VOID(ts);
  }
  if (MenuChoice(ts, "cgionly_modifydefaultconfig", "modifydefaultconfig")) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    Internal_E(ts, "i defaultconfig ip defaultconfig ac logsource",
               "(internal config starting defaultconfig)", true);
    CHECK_E_VOID(ts);
  }
  if (Given(ts, "write")) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    // The name of the profile that rfcf read, which the copies hold only
    // once they are brought up to date.
    CopyConfigToGlobals_E(ts);
    CHECK_E_VOID(ts);
    const sstring name = c.config_name;
    CheckProfileName_E(ts, name);
    CHECK_E_VOID(ts);
    const sstring word = EscapeForConfig_E(ts, name);
    CHECK_E_VOID(ts);
    Internal_E(ts, "i \"\" ip \"\" so f cn " + word + " rfcf " + word + " wtcf \"\"",
               "(internal config before writing config file)", true);
    CHECK_E_VOID(ts);
    WriteConfigFile_E(ts, name);
    CHECK_E_VOID(ts);
  }
  if (Given(ts, "savechanges")) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    CopyConfigToGlobals_E(ts);
    CHECK_E_VOID(ts);
    if (c.interview == "preferences") {
      Internal_E(ts, "i \"\" ip \"\"", "(internal config before writing preferences)", false);
      CHECK_E_VOID(ts);
      WriteDefaultConfig_E(ts, GetDefaultConfigFilename().c_str());
      CHECK_E_VOID(ts);
      Internal_E(ts, "i preferences ip preferences", "(internal setting preferences)", false);
      CHECK_E_VOID(ts);
    } else {
      const sstring name = c.config_name;
      CheckProfileName_E(ts, name);
      CHECK_E_VOID(ts);
      Internal_E(ts, "i \"\" ip \"\" rfcf \"\" wtcf \"\"", "(internal config before writing config file)",
                 true);
      CHECK_E_VOID(ts);
      WriteConfigFile_E(ts, name);
      CHECK_E_VOID(ts);
      Internal_E(ts, "i configpage ip configpage", "(internal setting configpage)", false);
      CHECK_E_VOID(ts);
    }
  }
  if (ConfigMenu(ts, "saveas")) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    Internal_E(ts, "i \"saveexisting\" ip \"start\" rfcf \"\" wtcf \"\"",
               "(internal config before saving config file)", true);
    CHECK_E_VOID(ts);
  }
  if (Given(ts, "save") || (GetCGIVar(ts, "i") == "saveexisting" && Given(ts, "cn"))) {
    HandleSaveClick_E(ts);
    CHECK_E_VOID(ts);
  }
}

// The rebuild and the update of a database: the administrator's, and with
// the profile's allow_viewers_to_rebuild on also of a user who may view the
// profile's statistics; either way from a posted form with the session's
// token.  Called once the action's text is read, so that the viewer's
// permission is judged for that action; a refusal ends the request before
// anything is changed.
void RequireRebuildersForm_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  if (!ts.globals->cgiRequest || !c.allow_viewers_to_rebuild) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  REQUIRE_CONTROL_HOOK_VOID(ts, AuthenticateUser_E, "logging in to the web pages");
  REQUIRE_CONTROL_HOOK_VOID(ts, AuthenticateConfigForCurrentUser, "logging in to the web pages");
  controlHooks.AuthenticateUser_E(ts);
  CHECK_E_VOID(ts);
  const bool viewer =
      !ts.isAdministrator && controlHooks.AuthenticateConfigForCurrentUser(ts, c.config_name.c_str());
  CHECK_E_VOID(ts);
  if (!viewer) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  const bool posted = ts.globals->requestMethod == "POST";
  if (!posted || !controlHooks.FormTokenPresented || !controlHooks.FormTokenPresented(ts))
    RAISE_ERROR(ts, "{ERROR_FORM_TOKEN_REFUSED}");
}

// Steps 34 to 41: the database actions of the configuration page.
void DatabaseActions_E(ThreadStruct &ts) {
  struct Action {
    const char *choice, *text, *source;
    bool viewersMayRebuild;
  };
  static const Action actions[] = {
      {"rebuilddb", "i \"\" ip \"\" cm createdatabase", "(internal handling rebuilddb)", true},
      {"updatedb", "i \"\" ip \"\" cm updatedatabase", "(internal handling rebuilddb)", true},
      {"expiredatabase", "i \"\" ip \"\" cm expire_database", "(internal handling expire)", false},
      {"convertdatabase", "i \"\" ip \"\" cm convert_61_database", "(internal handling expire)", false},
      {"generatehtml", "i \"\" ip \"\" cm generate_html_files", "(internal handling generate html)", false},
      {"sendviewbyemail", "i \"\" ip \"\" cm send_view_by_email", "(internal handling send view by email)",
       false},
  };
  for (const Action &action : actions) {
    if (!ConfigMenu(ts, action.choice)) continue;
    if (action.viewersMayRebuild) {
      Internal_E(ts, action.text, action.source, false);
      CHECK_E_VOID(ts);
      RequireRebuildersForm_E(ts);
      CHECK_E_VOID(ts);
      continue;
    }
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    Internal_E(ts, action.text, action.source, false);
    CHECK_E_VOID(ts);
  }
  if (Given(ts, "cgionly_makedataavailable")) {
    REQUIRE_SEAM(ts, controlHooks.MakeDataAvailable_E, "making data available", );
    controlHooks.MakeDataAvailable_E(ts);
    CHECK_E_VOID(ts);
  }
  if (Given(ts, "cgionly_scanlogsource")) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    if (!formHooks.NewScanLogInfo || !formHooks.DeleteScanLogInfo) {
      RaiseHookMissing(ts, "scanning the log source", __FILE__, __LINE__);
      return;
    }
    ScanRecord() =
        std::unique_ptr<void, void (*)(void *)>(formHooks.NewScanLogInfo(), formHooks.DeleteScanLogInfo);
    ts.globals->scanLogInfo = ScanRecord().get();
  }
}

sstring ConfigurationModeOption_E(ThreadStruct &ts) {
  const char *mode = GetStringConfigVar_E(ts, "configuration_mode", 0);
  CHECK_E(ts, sstring());
  return mode ? sstring(mode) : sstring();
}

// A form whose own text asks for an action that changes a database or
// writes files (the statistics page's update and rebuild buttons send
// configuration_mode) passes the gate of the same action on the
// configuration page's menu; expiring and converting ask for it themselves
// when they run.
void RequireFormActionAllowed_E(ThreadStruct &ts, const sstring &modeBefore) {
  const sstring asked = ConfigurationModeOption_E(ts);
  CHECK_E_VOID(ts);
  if (asked == modeBefore) return;
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupConfigMode_E(ts);
  CHECK_E_VOID(ts);
  const sstring &mode = ts.config->configuration_mode;
  if (mode == "create_database" || mode == "update_database") {
    RequireRebuildersForm_E(ts);
    CHECK_E_VOID(ts);
  } else if (mode == "generate_html_files" || mode == "send_view_by_email") {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
  }
}

}  // namespace

void HandleCGIFormSubmission_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  g.partialValue = "";
  g.partialValueName = "";
  g.partialValueLastPart = 0;
  if (!g.cgiVariables) return;

  const bool stop = BeforeVariables_E(ts);
  if (ts.errorOccurred) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  if (stop) return;

  // Option values are judged by who sent them: the user is decided first.
  if (SetsOptions(ts)) {
    REQUIRE_CONTROL_HOOK_VOID(ts, AuthenticateUser_E, "logging in to the web pages");
    controlHooks.AuthenticateUser_E(ts);
    CHECK_E_VOID(ts);
  }
  Variables_E(ts);
  CHECK_E_VOID(ts);
  const bool menuStop = MenuPages_E(ts);
  CHECK_E_VOID(ts);
  if (menuStop) return;

  const sstring modeBefore = ConfigurationModeOption_E(ts);
  CHECK_E_VOID(ts);
  ReadConfigString_E(ts, g.formConfigText, "(internal CGI form config)", ConfigTypeCGIForm);
  if (ShownOnOptionsTab_E(ts)) return;
  CHECK_E_VOID(ts);
  RequireFormActionAllowed_E(ts, modeBefore);
  CHECK_E_VOID(ts);

  ConfigurationMenu_E(ts);
  CHECK_E_VOID(ts);
  DatabaseActions_E(ts);
  CHECK_E_VOID(ts);

  // Navigation.
  if (Given(ts, "cgionly_adminmenu")) {
    if (!g.newCategory.empty()) {
      Internal_E(ts, "rfcf \"\" i \"\" ip \"\"", "(internal handling mainmenu)", false);
      CHECK_E_VOID(ts);
    }
    ShowMainMenu_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  if (MenuChoice(ts, "cgionly_scheduling", "scheduling")) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    Internal_E(ts, "i scheduling ip scheduling", "(internal handling scheduling)", false);
    CHECK_E_VOID(ts);
  }
  if (MenuChoice(ts, "cgionly_logout", "logout")) {
    // The logout asks for the token itself, and ends only this login.
    REQUIRE_CONFIG_HOOK_VOID(ts, LogOut_E, "logging out");
    configHooks.LogOut_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  if (Given(ts, "cgionly_configpage") && g.newCategory.empty() && !Given(ts, "cgionly_scriptsubmit")) {
    // The configuration page writes the profile back.
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    Internal_E(ts, "i configpage ip configpage ", "(internal config handling configpage)", false);
    CHECK_E_VOID(ts);
  }

  // The tree editor's controls are the administrator's.
  const bool treeControls = HoldsTreeEditorControl(ts);
  if (treeControls) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    REQUIRE_CONFIG_HOOK_VOID(ts, HandleTreeFormSubmission_E, "the list editors");
  }
  if (configHooks.HandleTreeFormSubmission_E) {
    for (const char *type : {"view", "dbfield", "logfield", "logfilter", "logparsingfilter", "logsource"}) {
      configHooks.HandleTreeFormSubmission_E(ts, type);
      if (ShownOnOptionsTab_E(ts)) return;
      CHECK_E_VOID(ts);
    }
  }
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
}
