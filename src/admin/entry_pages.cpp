/*
 * Writes two entry pages: the main menu with its icon buttons, and a small form that asks for a
 * profile name to open or browse. The menu first settles whether the user is limited; a limited
 * user gets a prompt for a profile to view, and only an administrator reaches the buttons. Both
 * pages are built piece by piece between a start and a finish call, with the error state checked
 * after each piece, and their forms carry the authentication fields.
 */
#include "admin/entry_pages.h"

#include "admin/config_page.h"
#include "admin/password.h"
#include "admin/profile_list.h"
#include "admin/startup.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "options/post_config.h"
#include "server/add_to_cgi.h"

namespace {

// Whether Configs holds any name at all (reserved files included).
bool ConfigsHoldsAnything(ThreadStruct &ts) {
  const sstring directory = GetLogAnalysisInfoDirectory() + "Configs";
  DIR *handle = OpenDirectory(directory.c_str());
  if (!handle) return false;
  // One item is enough to answer, so the directory is not read to its end.
  const char *item = GetNextDirectoryItem_E(ts, handle, directory.c_str(), false);
  const bool any = item != nullptr;
  CloseDirectory(handle);
  // A directory that cannot be read counts as empty. The error is cleared because the answer only
  // decides which menu rows appear and must not end the page.
  ResetErrorStream(ts);
  return any;
}

}  // namespace

void MainMenu_E(ThreadStruct &ts, bool limited) {
  ConfigStruct &c = *ts.config;
  // The parameter can be tightened here but never loosened: a caller's true stays true, and false
  // becomes true for anyone who is not an administrator. When the result is limited in any case,
  // the user is not authenticated here.
  if (!limited && c.security_mode != "browse_only") {
    AuthenticateUser_E(ts);
    CHECK_E_VOID(ts);
    limited = !ts.isAdministrator;
  } else {
    limited = true;
  }
  PostConfigSetupDirectories_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupGraph_E(ts);
  CHECK_E_VOID(ts);
  if (limited) {
    GenerateConfigNamePromptPage_E(ts, "cgionly_viewstats", "{SELECT_CONFIG_TO_VIEW}", "{VIEW_BUTTON}", true);
    CHECK_E_VOID(ts);
    return;
  }
  // Without profiles the rows to view, open, delete and rename one are left out, and 9 of the 13
  // remain.
  const bool profiles = ConfigsHoldsAnything(ts);

  StartAdministrationPage_E(ts);
  CHECK_E_VOID(ts);
  const sstring title = ExpandedHTML_E(ts, "{MAIN_MENU_TITLE}");
  CHECK_E_VOID(ts);
  // The head is added as it stands, with only the title expanded beforehand, since the braces of
  // the style and the script are not dictionary references.
  AddAdminPageText_E(
      ts, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n<title>" +
              title +
              "</title>\n<style type=\"text/css\">\n<!--\na{text-decoration:none}\n//-->\n</style>\n"
              "<script type=\"text/javascript\">\n<!--\n"
              "function menuClick(menuOption) {\n"
              "  document.menuForm.cgionly_adminmenuoption.value = menuOption;\n"
              "  document.menuForm.cgionly_scriptsubmit.value = 'true';\n"
              "  document.menuForm.submit();\n}\n"
              "//-->\n</script>\n</head>\n"
              "<body bgcolor=\"#ffffff\" link=\"#000000\" vlink=\"#000000\" alink=\"#000000\">\n");
  CHECK_E_VOID(ts);
  GenerateTitleBar_E(ts, "{MAIN_MENU_TITLE}");
  CHECK_E_VOID(ts);
  const sstring post = AdminHTML_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "<form name=\"menuForm\" action=\"" + post + "\" method=\"POST\">\n");
  CHECK_E_VOID(ts);
  AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  // The menuClick script finds the form and these two fields by name, so the names here and in the
  // script must change together. A click fills in both before the form is sent.
  AddAdminPageText_E(ts,
                     "<input type=\"hidden\" name=\"cgionly_scriptsubmit\" value=\"\">\n"
                     "<input type=\"hidden\" name=\"cgionly_adminmenuoption\" value=\"none\">\n"
                     "<table align=\"center\" border=\"0\">\n");
  CHECK_E_VOID(ts);
  struct Row {
    const char *action, *element, *label;
    bool shown;
  };
  const Row rows[] = {
      {"viewstats", "cgionly_viewstats", "{VIEW_STATISTICS_FOR_BUTTON}", profiles},
      {"quickstart", "cgionly_quickstart", "{QUICK_START_BUTTON}", true},
      {"createconfig", "cgionly_createconfig", "{CREATE_NEW_CONFIGURATION_BUTTON}", true},
      {"createmanyconfigs", "cgionly_createmanyconfigs", "{CREATE_MANY_CONFIGURATIONS_BUTTON}", true},
      {"openconfig", "cgionly_openconfig", "{OPEN_CONFIGURATION_BUTTON}", profiles},
      {"deleteconfig", "cgionly_deleteconfig", "{DELETE_CONFIGURATION_BUTTON}", profiles},
      {"renameconfig", "cgionly_renameconfig", "{RENAME_CONFIGURATION_BUTTON}", profiles},
      {"modifyprefs", "cgionly_modifyprefs", "{MODIFY_PREFERENCES_BUTTON}", true},
      {"modifydefaultconfig", "cgionly_modifydefaultconfig", "{DEFAULT_CONFIG_BUTTON}", true},
      {"scheduling", "cgionly_scheduling", "{SCHEDULING_BUTTON}", true},
      {"admin", "cgionly_admin", "{ADMINISTRATION_BUTTON}", true},
      {"viewdocs", "cgionly_viewdocs", "{VIEW_DOCUMENTATION_BUTTON}", true},
      {"logout", "cgionly_logout", "{LOGOUT_BUTTON}", true},
  };
  for (const Row &row : rows) {
    if (!row.shown) continue;
    GenerateImageButtonRow_E(ts, row.action, row.element, row.label);
    CHECK_E_VOID(ts);
  }
  AddAdminPageText_E(ts, "</table>\n</form>\n</body>\n</html>\n");
  CHECK_E_VOID(ts);
  FinishAdministrationPage_E(ts);
  CHECK_E_VOID(ts);
}

void StartupBrowse_E(ThreadStruct &ts, bool) {
  GlobalsStruct &g = *ts.globals;
  // The page opens a profile only in a web request with exactly two words, the second being
  // "open"; anything else gives the browsing form. The count is tested first, so the second word
  // is not read when there is none.
  const bool open = g.cgiRequest && g.commandLineWordCount == 2 && g.commandLineWords[1] &&
                    sstring(g.commandLineWords[1]) == "open";
  const sstring post = AdminHTML_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  StartAdministrationPage_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts,
                          "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n"
                          "<title>Quarvel: Browse Statistics</title>\n</head>\n<body bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  GenerateTitleBar_E(ts, open ? "{OPEN_CONFIG_TITLE}" : "{BROWSE_CONFIG_TITLE}");
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "<table align=\"center\" width=\"100%\" border=\"0\"><tr><td align=\"center\">\n");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, open ? "{OPEN_CONFIG_LABEL}<p>\n" : "{BROWSE_CONFIG_LABEL}<p>\n");
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "<form action=\"" + post + "\" method=\"POST\">\n");
  CHECK_E_VOID(ts);
  AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  // Only the submit button differs between the two uses, and its name tells them apart when the
  // form is posted. The leading sstring is needed because the + operator cannot join plain
  // literals. This part is expanded for the button's label, whereas the form's address above is
  // added unexpanded.
  AddToCGIPageProcessed_E(
      ts, sstring("<input name=\"rfcf\" type=\"text\">\n") +
              (open ? "<input type=submit name=cgionly_openconfig value=\"{OPEN_CONFIG_BUTTON}\">\n"
                    : "<input type=submit name=cgionly_browse_submit value=\"{BROWSE_CONFIG_BUTTON}\">\n") +
              "</form>\n</td></tr></table>\n</body>\n</html>\n");
  CHECK_E_VOID(ts);
  FinishAdministrationPage_E(ts);
  CHECK_E_VOID(ts);
}
