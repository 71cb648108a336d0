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
  if (IsLoginOrPasswordForm(ts)) {
    HandleLoginOrPasswordForm_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  RAISE_ERROR(ts, "{ERROR_FORMS_NOT_AVAILABLE}");
}
