#include "server/handle_cgi_form_submission.h"

#include <cstdlib>

#include "config/config_hooks.h"
#include "config/get_from_config.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
#include "control/actions.h"
#include "control/control_hooks.h"
#include "control/result_page.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "server/cgi_post_query.h"

namespace {

// The fields that the login and password pages of the interviews submit:
// their own steering fields ("cgionly_..."), the interview and page, the
// profile and viewing mode of the viewing-password page, the buttons and
// the password fields, which are read by the authentication and never
// become configuration.
bool IsLoginOrPasswordField(const sstring &name) {
  if (name.startsWith("cgionly_")) return true;
  static const char *const names[] = {"i",
                                      "ip",
                                      "rfcf",
                                      "cm",
                                      "finish",
                                      "quickstart",
                                      "password",
                                      "password1",
                                      "password2",
                                      "check_password",
                                      "entered_config_password",
                                      "entered_password_checksum"};
  for (const char *known : names)
    if (name == known) return true;
  return false;
}

// The file browser's own form names its browse target.
void TakeBrowseTarget(ThreadStruct &ts) {
  const sstring target = GetCGIVar(ts, "cgionly_browse_for_command");
  if (!target.empty()) ts.globals->browseTarget = target;
}

bool IsLoginOrPasswordForm(ThreadStruct &ts) {
  for (const auto &variable : *ts.globals->cgiVariables)
    if (!IsLoginOrPasswordField(variable.first)) return false;
  return true;
}

void ShowMainMenu_E(ThreadStruct &ts) {
  REQUIRE_CONFIG_HOOK_VOID(ts, MainMenu_E, "the administration pages");
  configHooks.MainMenu_E(ts, false);
  CHECK_E_VOID(ts);
}

// A form of the login and password pages: the steps of the dispatcher that
// such a form reaches, in the dispatcher's order.
void HandleLoginOrPasswordForm_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  if (!GetCGIVar(ts, "cgionly_viewdocs").empty()) {
    REQUIRE_CONFIG_HOOK_VOID(ts, ShowHelpOn_E, "the help pages");
    configHooks.ShowHelpOn_E(ts, "docs-toc");
    CHECK_E_VOID(ts);
    RaiseNoErrorExit(ts);
    return;
  }
  globals.formConfigText = "";
  for (const auto &[name, value] : *globals.cgiVariables) {
    if (name == "finish") {
      ShowMainMenu_E(ts);
      CHECK_E_VOID(ts);
      return;
    }
    if (name == "rfcf") {
      if (value.empty()) continue;
      VerifySecureConfigPathname_E(ts, value);
      CHECK_E_VOID(ts);
      ReadConfigFile_E(ts, value, ConfigTypeFile);
      CHECK_E_VOID(ts);
    } else if (name == "i" || name == "ip" || name == "cm") {
      AddCGIToConfig_E(ts, name, value);
      CHECK_E_VOID(ts);
    }
  }
  ReadConfigString_E(ts, globals.formConfigText, "(internal CGI form config)", ConfigTypeCGIForm);
  CHECK_E_VOID(ts);
  REQUIRE_CONFIG_HOOK_VOID(ts, CopyConfigToGlobals_E, "the option catalogue");
  configHooks.CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  if (controlHooks.HandleAdministrationMenus_E) {
    controlHooks.HandleAdministrationMenus_E(ts);
    CHECK_E_VOID(ts);
  }
  if (!GetCGIVar(ts, "cgionly_adminmenu").empty()) {
    ReadConfigString_E(ts, "rfcf \"\" i \"\" ip \"\"", "(internal handling mainmenu)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
    ShowMainMenu_E(ts);
    CHECK_E_VOID(ts);
  }
}

// The pages whose form edits option values: the options page in its three
// kinds.
bool IsOptionsForm(ThreadStruct &ts) {
  const sstring page = GetCGIVar(ts, "ip");
  return page == "editoptions" || page == "preferences" || page == "defaultconfig";
}

// Fields of the option pages that steer the pages or belong to another
// handler, and never become options.
bool IsPageField(const sstring &name) {
  static const char *const prefixes[] = {"cgionly_",         "treevar_",           "singlefilter",
                                         "expandfieldlimit", "collapsefieldlimit", "expandalllimits",
                                         "collapsealllimits"};
  for (const char *prefix : prefixes)
    if (name.startsWith(prefix)) return true;
  static const char *const names[] = {"applylimit",
                                      "applylimits",
                                      "password",
                                      "password1",
                                      "password2",
                                      "check_password",
                                      "entered_config_password",
                                      "entered_password_checksum",
                                      "moveloganalysisinfo",
                                      "showmatches",
                                      "quickstart",
                                      "kill",
                                      "edit_limits",
                                      "finish",
                                      "save"};
  for (const char *known : names)
    if (name == known) return true;
  // The image and tree-editor buttons: their names hold blanks or end in
  // the click position.
  return name.contains(' ') || name.endsWith(".x") || name.endsWith(".y");
}

bool IsSecret(const sstring &name) {
  return configHooks.IsSecretOption && configHooks.IsSecretOption(name.c_str());
}

// A form of the options page.  Nothing of it is applied before the request
// is known to be the administrator's form with the session's token.  Each
// field that names an option becomes that option's value exactly (the
// configuration text escapes it as one word); an empty secret field keeps
// the stored secret, which the page never shows.
void HandleOptionsForm_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  RequireAdministratorsForm_E(ts);
  CHECK_E_VOID(ts);
  // The cross-reference table's boxes rebuild the cross-reference groups,
  // which the form cannot do yet; such a form changes nothing.
  for (const auto &variable : *globals.cgiVariables) {
    if (variable.first.startsWith("xref")) {
      RaiseHookMissing(ts, "changing cross-references on the options page", __FILE__, __LINE__);
      return;
    }
  }
  globals.formConfigText = "";
  globals.partialValue = "";
  globals.partialValueName = "";
  for (const auto &[name, value] : *globals.cgiVariables) {
    if (name.startsWith("browsefo")) {
      globals.browseTarget = name.length() > 10 ? name.substr(10) : sstring();
      continue;
    }
    if (name.startsWith("gotocat") && name.endsWith(".x")) {
      globals.newCategory = name.substr(7, name.length() - 9);
      continue;
    }
    if (IsPageField(name)) continue;
    if (name == "rfcf") {
      if (value.empty()) continue;
      VerifySecureConfigPathname_E(ts, value);
      CHECK_E_VOID(ts);
      ReadConfigFile_E(ts, value, ConfigTypeFile);
      CHECK_E_VOID(ts);
      continue;
    }
    if (value.empty() && IsSecret(name)) continue;
    AddCGIToConfig_E(ts, name, value);
    CHECK_E_VOID(ts);
  }
  if (!globals.partialValueName.empty()) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_OUT_OF_SEQUENCE}", globals.partialValueName);
    return;
  }
  ReadConfigString_E(ts, globals.formConfigText, "(internal CGI form config)", ConfigTypeCGIForm);
  CHECK_E_VOID(ts);
  for (const char *type : {"view", "dbfield", "logfield", "logfilter", "logparsingfilter", "logsource"}) {
    if (!configHooks.HandleTreeFormSubmission_E) break;
    configHooks.HandleTreeFormSubmission_E(ts, type);
    CHECK_E_VOID(ts);
  }
  const sstring chosen = GetCGIVar(ts, "cgionly_newcategory");
  if (!chosen.empty() && chosen != "none") globals.newCategory = chosen;
  REQUIRE_CONFIG_HOOK_VOID(ts, CopyConfigToGlobals_E, "the option catalogue");
  configHooks.CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  // The back button of a profile's options: the configuration page, which
  // writes the profile back.
  if (!GetCGIVar(ts, "cgionly_configpage").empty() && globals.newCategory.empty() &&
      GetCGIVar(ts, "cgionly_scriptsubmit").empty()) {
    ReadConfigString_E(ts, "i configpage ip configpage ", "(internal handling configpage)",
                       ConfigTypeInternal);
    CHECK_E_VOID(ts);
    configHooks.CopyConfigToGlobals_E(ts);
    CHECK_E_VOID(ts);
  }
}

// The forms of the profile-list, administration and directory interviews:
// the interview's fields and the fields that name options become
// configuration, the wizard's file is read, and the run driver then shows
// the page the form asks for.  Nothing of a form is applied before its
// user is known to be the administrator, but on the pages that come
// before an administrator exists, and on the database-erase confirmation,
// whose profile decides whether its viewers may go on.
bool IsProfileListOrDirectoryForm(ThreadStruct &ts) {
  const sstring interview = GetCGIVar(ts, "i");
  for (const char *known : {"createmanyconfigs", "deleteconfig", "verifydbdelete", "admin", "chooseinfodir",
                            "chooseserverdir", "moveloganalysisinfo"})
    if (interview == known) return true;
  return false;
}

void HandleProfileListOrDirectoryForm_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  globals.formConfigText = "";
  globals.partialValue = "";
  globals.partialValueName = "";
  const sstring interview = GetCGIVar(ts, "i");
  if (interview != "chooseinfodir" && interview != "chooseserverdir" && interview != "verifydbdelete") {
    REQUIRE_CONTROL_HOOK_VOID(ts, AuthenticateAdministrator_E, "the administrator's login");
    controlHooks.AuthenticateAdministrator_E(ts);
    CHECK_E_VOID(ts);
  }
  if (!GetCGIVar(ts, "finish").empty() || !GetCGIVar(ts, "cgionly_adminmenu").empty()) {
    ReadConfigString_E(ts, "rfcf \"\" i \"\" ip \"\"", "(internal handling mainmenu)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
    ShowMainMenu_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  for (const auto &[name, value] : *globals.cgiVariables) {
    if (name.startsWith("browsefo")) {
      if (!value.empty() && GetCGIVar(ts, "cgionly_scriptsubmit").empty() && globals.browseTarget.empty())
        globals.browseTarget = name.length() > 10 ? name.substr(10) : sstring();
      continue;
    }
    if (IsPageField(name)) continue;
    if (name == "rfcf") {
      if (value.empty()) continue;
      VerifySecureConfigPathname_E(ts, value);
      CHECK_E_VOID(ts);
      ReadConfigFile_E(ts, value, ConfigTypeFile);
      CHECK_E_VOID(ts);
      continue;
    }
    if (value.empty() && IsSecret(name)) continue;
    AddCGIToConfig_E(ts, name, value);
    CHECK_E_VOID(ts);
  }
  ReadConfigString_E(ts, globals.formConfigText, "(internal CGI form config)", ConfigTypeCGIForm);
  CHECK_E_VOID(ts);
  REQUIRE_CONFIG_HOOK_VOID(ts, CopyConfigToGlobals_E, "the option catalogue");
  configHooks.CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
}
// A form that opens or drives the filter editors: the page's temporary
// configuration is read; nothing else of the form becomes configuration,
// the editors read their own fields.
bool HandleFilterEditorForm_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  if (GetCGIVar(ts, "cgionly_editFilters").empty() && GetCGIVar(ts, "cgionly_editSessionFilters").empty())
    return false;
  for (const auto &[name, value] : *globals.cgiVariables) {
    if (name != "rfcf" || value.empty()) continue;
    VerifySecureConfigPathname_E(ts, value);
    CHECK_E(ts, true);
    ReadConfigFile_E(ts, value, ConfigTypeFile);
    CHECK_E(ts, true);
  }
  REQUIRE_CONFIG_HOOK(ts, CopyConfigToGlobals_E, "the option catalogue", true);
  configHooks.CopyConfigToGlobals_E(ts);
  CHECK_E(ts, true);
  return true;
}

}  // namespace

void HandleCGIFormSubmission_E(ThreadStruct &ts) {
  if (ts.globals->postedVariableCount == 0) return;
  if (!GetCGIVar(ts, "cgionly_reportbug").empty()) {
    GenerateBugReportPage_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  if (!GetCGIVar(ts, "cgionly_sendbugreport").empty()) {
    // Sending is the administrator's: the login page for anyone else.
    if (controlHooks.AuthenticateAdministrator_E) {
      controlHooks.AuthenticateAdministrator_E(ts);
      CHECK_E_VOID(ts);
    }
    SendBugReport_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  // The progress page's buttons: cancelling the task, switching its details.
  for (const auto &[name, value] : *ts.globals->cgiVariables) {
    if (name.startsWith("cancel_id_")) {
      CancelProcessing_E(ts, std::strtoul(name.c_str() + 10, nullptr, 10));
      CHECK_E_VOID(ts);
      return;
    }
    if (name.startsWith("details_id_")) {
      SwitchTaskDetails_E(ts, std::strtoul(name.c_str() + 11, nullptr, 10), value);
      CHECK_E_VOID(ts);
      return;
    }
  }
  // The data-availability box of a statistics page: the cross-references
  // are added and the request goes on to the rebuild and the view.
  if (!GetCGIVar(ts, "cgionly_makedataavailable").empty()) {
    REQUIRE_SEAM(ts, controlHooks.MakeDataAvailable_E, "making data available", );
    controlHooks.MakeDataAvailable_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  // The scheduling page's own form: the administrator's, with its token,
  // before anything of it is applied.
  if (!GetCGIVar(ts, "using_scheduler").empty()) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    REQUIRE_CONTROL_HOOK_VOID(ts, GenerateSchedulingPage_E, "the scheduling page");
    controlHooks.GenerateSchedulingPage_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  if (IsProfileListOrDirectoryForm(ts)) {
    HandleProfileListOrDirectoryForm_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  if (IsLoginOrPasswordForm(ts)) {
    HandleLoginOrPasswordForm_E(ts);
    CHECK_E_VOID(ts);
    TakeBrowseTarget(ts);
    return;
  }
  if (IsOptionsForm(ts)) {
    HandleOptionsForm_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  if (HandleFilterEditorForm_E(ts)) return;
  RAISE_ERROR(ts, "{ERROR_FORMS_NOT_AVAILABLE}");
}
