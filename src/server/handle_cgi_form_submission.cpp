#include "server/handle_cgi_form_submission.h"

#include <charconv>

#include "config/config_hooks.h"
#include "config/get_from_config.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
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
  if (!GetCGIVar(ts, "cgionly_adminmenu").empty()) {
    ReadConfigString_E(ts, "rfcf \"\" i \"\" ip \"\"", "(internal handling mainmenu)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
    ShowMainMenu_E(ts);
    CHECK_E_VOID(ts);
  }
}

// The form of a progress page: its one button, "cancel_id_<task>".  True,
// with the task's number (the digits after the prefix), when the form is
// that and nothing else.
bool IsCancelForm(ThreadStruct &ts, unsigned long &task) {
  static constexpr char kPrefix[] = "cancel_id_";
  const auto &variables = *ts.globals->cgiVariables;
  if (variables.size() != 1 || !variables.begin()->first.startsWith(kPrefix)) return false;
  const sstring &name = variables.begin()->first;
  task = 0;
  std::from_chars(name.c_str() + sizeof kPrefix - 1, name.c_str() + name.length(), task);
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
  unsigned long task;
  if (IsCancelForm(ts, task)) {
    CancelProcessing_E(ts, task);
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
