/*
 * Builds the configuration page of one profile and holds helpers that other administration pages
 * can share. GenerateMainConfigPage_E first settles who is asking, then brings globals and set-up
 * in line with the configuration, handles a return to the main menu or a request to write the
 * profile, and only then writes HTML. The page is a single form: GenerateConfigMenuButtons_E fills
 * it with rows whose links set a hidden field and submit it, and the code in admin_menus.cpp acts
 * on that field. StartAdministrationPage_E and FinishAdministrationPage_E enclose the output.
 */
#include "admin/config_page.h"

#include "admin/entry_pages.h"
#include "admin/password.h"
#include "admin/startup.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "control/actions.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "options/log_date_formats.h"
#include "options/post_config.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "server/multipart.h"
#include "server/save_click.h"
#include "tables/make_link.h"

namespace {

// The database directory of the active profile, ending in "/".
sstring DatabaseDirectory_E(ThreadStruct &ts) {
  // On failure the result is an empty string, so callers must check for the error before adding a
  // file name, or the name would be relative.
  if (!configHooks.DatabaseDirectory || !ts.globals->databaseInfo) {
    RAISE_INTERNAL_ERROR(ts);
    return sstring();
  }
  return configHooks.DatabaseDirectory(ts, ts.globals->databaseInfo);
}

// The record of the last operation, as the run driver writes it: "<b>",
// the time, ":</b> " and the text.  The file's text is escaped; only that
// bold time markup is kept.
sstring LastOperationHTML_E(ThreadStruct &ts, const sstring &record) {
  // For example, the record "<b>10:15:</b> Done" is first escaped whole. The opening markup is
  // then 9 characters long and the closing one is found at 14, so the 5 characters "10:15" go back
  // between real bold tags and " Done" loses only the blank that belongs to the closing markup. A
  // record of any other shape is shown fully escaped.
  sstring escaped = AdminHTML_E(ts, record);
  CHECK_E(ts, sstring());
  const sstring open = "&lt;b&gt;", close = ":&lt;/b&gt; ";
  long end = escaped.find(close);
  if (!escaped.startsWith(open) || end < 0) return escaped;
  const unsigned long at = static_cast<unsigned long>(end);
  return "<b>" + escaped.substr(open.length(), at - open.length()) + ":</b> " +
         escaped.substr(at + close.length());
}

// Writes the profile back to its file in Configs, as the options page and
// the database information page ask when they return here.
void WriteProfileBack_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  // A profile without a name is written as untitled, so the path built below never ends in the
  // bare directory.
  if (c.config_name.empty()) {
    ReadConfigString_E(ts, "cn untitled", "(internal config naming untitled)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
    c.config_name = "untitled";
  }
  // The name the form gives is a name in Configs, never a path.
  CheckProfileName_E(ts, c.config_name);
  CHECK_E_VOID(ts);
  sstring configs = StandardizePathname(ts, GetLogAnalysisInfoDirectory() + "Configs");
  CHECK_E_VOID(ts);
  if (!configs.endsWith('/')) configs += "/";
  const sstring path = configs + c.config_name;
  g.currentConfigPathname = path;
  g.tempConfigFilename = path;
  c.read_from_config_file = path;
  // The path is escaped so that the configuration reader takes it as one value even if it contains
  // blanks or quotes.
  const sstring word = EscapeForConfig_E(ts, path);
  CHECK_E_VOID(ts);
  // Clears the page settings and points rfcf at the new path before the file is written.
  ReadConfigString_E(ts, "i \"\" ip \"\" scs \"\" rfcf " + word, "(internal config switching rfcf 2)",
                     ConfigTypeInternal);
  CHECK_E_VOID(ts);
  WriteConfigFile_E(ts, path);
  CHECK_E_VOID(ts);
}

}  // namespace

sstring ExpandedHTML_E(ThreadStruct &ts, const char *text) {
  // The expander escapes the option values it puts in; the dictionary's own
  // text is HTML already.
  char *expanded = ProcessDocPage_E(ts, text);
  CHECK_E(ts, sstring());
  // A null result without an error becomes an empty string.
  return expanded ? expanded : "";
}

void StartAdministrationPage_E(ThreadStruct &ts) {
  // A buffer that exists already means a page is under way, and the new text is added to it.
  if (ts.globals->pageBuffer) return;
  StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
}

void FinishAdministrationPage_E(ThreadStruct &ts) {
  CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  // If a buffer is still there after closing, the page is left unsent and control returns
  // normally. Otherwise the page is sent and the no-error exit is raised, so callers must treat
  // the raised state as the end of the request and not as a failure.
  if (ts.globals->pageBuffer) return;
  SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}

void GenerateImageButtonRow_E(ThreadStruct &ts, const char *action, const char *elementName,
                              const char *label) {
  GlobalsStruct &g = *ts.globals;
  const sstring name = action;
  // The action word also names the picture: updatedb uses updatedb.gif and calls
  // menuClick('updatedb'). Only renameconfig borrows another picture, saveas.gif.
  const sstring file = (name == "renameconfig" ? sstring("saveas") : name) + ".gif";
  // Makes sure the picture exists in the pictures directory.
  GenerateHTMLImageString_E(ts, file, 25, 25, false);
  CHECK_E_VOID(ts);
  const sstring url = AdminHTML_E(ts, g.picturesURL + file);
  CHECK_E_VOID(ts);
  const bool docs = name == "viewdocs";
  sstring link;
  if (docs) {
    const sstring program = AdminHTML_E(ts, PostExecutable(ts));
    CHECK_E_VOID(ts);
    link = "<a href=\"" + program + "?ho+docs-toc\" target=\"quarvel_docs\">\n";
  } else {
    link = "<a href=\"JavaScript:menuClick('" + name + "');\">";
  }
  // The same link is opened twice, here around the picture and below around the label, so that
  // both can be clicked.
  AddAdminPageText_E(ts, "<tr><td align=\"center\">\n" + link);
  CHECK_E_VOID(ts);
  if (docs)
    AddAdminPageText_E(ts, "<img width=\"25\" height=\"25\" border=\"0\" src=\"" + url + "\">\n</a>\n");
  else
    AddAdminPageText_E(ts, "<img width=\"25\" height=\"25\" border=\"0\" name=\"" + sstring(elementName) +
                               "\" src=\"" + url + "\"></a>");
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "</td><td>\n<font size=\"+2\">" + link);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, label);
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, docs ? "</a>\n</font>\n</td></tr>\n" : "</a></font>\n</td></tr>\n");
  CHECK_E_VOID(ts);
}

void GenerateConfigMenuButtons_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  sstring directory = DatabaseDirectory_E(ts);
  CHECK_E_VOID(ts);
  const bool built = FileExists(ts, (directory + "config").c_str());
  sstring old = directory;
  // The ending slash has to go first, so that a directory "db/" leads to "db-6.1" beside it and
  // not to a file inside it.
  if (old.endsWith('/')) old = old.substr(0, old.length() - 1);
  const bool oldDatabase = FileExists(ts, (old + "-6.1").c_str());
  struct Row {
    const char *action, *element, *label;
    bool shown;
  };
  // The two rebuilddb rows have opposite conditions, so exactly one is shown, labelled as a
  // rebuild or a first build. With no database and no 6.1 one beside it, five rows remain: view,
  // edit, build, database information and save as.
  const Row rows[] = {
      {"viewstats", "cgionly_viewstats", "{VIEW_STATISTICS_BUTTON}", true},
      {"editoptions", "cgionly_editoptions", "{EDIT_CONFIGURATION_OPTIONS_BUTTON}", true},
      {"updatedb", "cgionly_updatedb", "{UPDATE_DATABASE_BUTTON}", built},
      {"rebuilddb", "cgionly_rebuilddb", "{REBUILD_DATABASE_BUTTON}", built},
      {"expiredatabase", "cgionly_expiredatabase", "{EXPIRE_DATABASE_BUTTON}",
       built && !c.expire_database_data.empty()},
      {"rebuilddb", "cgionly_rebuilddb", "{BUILD_DATABASE_BUTTON}", !built},
      {"convertdatabase", "cgionly_convertdatabase", "{CONVERT_DATABASE_BUTTON}", oldDatabase},
      {"addlogdata", "cgionly_addlogdata", "{ADD_LOG_DATA_BUTTON}", built},
      {"sendviewbyemail", "cgionly_sendviewbyemail", "{SEND_VIEW_BY_EMAIL_BUTTON}", built},
      {"generatehtml", "cgionly_generatehtml", "{GENERATE_HTML_BUTTON}", built},
      {"databaseinfo", "cgionly_databaseinfo", "{DATABASE_INFO_BUTTON}", true},
      {"saveas", "cgionly_saveas", "{SAVE_CONFIGURATION_AS_BUTTON}", true},
  };
  AddAdminPageText_E(ts, "<table border=0 align=center>\n");
  CHECK_E_VOID(ts);
  for (const Row &row : rows) {
    if (!row.shown) continue;
    GenerateImageButtonRow_E(ts, row.action, row.element, row.label);
    CHECK_E_VOID(ts);
  }
  AddAdminPageText_E(ts, "</table>\n");
  CHECK_E_VOID(ts);
}

void GenerateMainConfigPage_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  // In this mode the main menu takes the page's place, before any login is asked for here.
  if (c.security_mode == "browse_only") {
    MainMenu_E(ts, true);
    CHECK_E_VOID(ts);
    return;
  }
  // Nothing of the request is applied or written before the administrator
  // is known.
  AuthenticateAdministrator_E(ts);
  CHECK_E_VOID(ts);
  if (!ts.isAdministrator) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // The profile is read again from its file before the copy below, so that the globals receive the
  // file's values.
  if (!GetCGIVar(ts, "cgionly_addlogfinish").empty()) {
    ReadConfigFile_E(ts, c.config_name, ConfigTypeFile);
    CHECK_E_VOID(ts);
  }
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  // The steps run in the order listed and stop at the first error. DatabaseDirectory_E, used
  // further down, raises an error unless databaseInfo is set by then.
  for (void (*step)(ThreadStruct &) :
       {PostConfigSetupInterviews_E, PostConfigSetupGraph_E, PostConfigSetupDatabase_E, PostConfigSetupLog_E,
        PostConfigSetupFilters_E, PostConfigSetupOutput_E, PostConfigSetupPages_E,
        PostConfigSetupLogSource_E}) {
    step(ts);
    CHECK_E_VOID(ts);
  }
  if (!GetCGIVar(ts, "cgionly_mainmenu").empty()) {
    // This page's form posts i and ip as configpage; both are emptied before the main menu is
    // drawn.
    ReadConfigString_E(ts, "i \"\" ip \"\"", "(internal handling mainmenu)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
    MainMenu_E(ts, false);
    CHECK_E_VOID(ts);
    return;
  }
  if (!GetCGIVar(ts, "cgionly_configpage").empty()) {
    // Writing the profile is the administrator's posted form's, with its
    // token.
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    WriteProfileBack_E(ts);
    CHECK_E_VOID(ts);
  }

  // Output starts only after the checks and the writing are done, so an error there leaves no
  // half-written page behind.
  StartAdministrationPage_E(ts);
  CHECK_E_VOID(ts);
  const sstring titleText = ExpandedHTML_E(ts, "{CONFIGURATION_PAGE_TITLE}");
  CHECK_E_VOID(ts);
  const sstring label = ExpandedHTML_E(ts, "{CONFIGURATION_PAGE_LABEL}");
  CHECK_E_VOID(ts);
  // menuClick stores the action and submits the form. resetMenu empties the choice on loading, so
  // that a value the browser restored does not repeat an old action when another button is
  // pressed.
  AddAdminPageText_E(
      ts, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n<title>" +
              titleText +
              "</title>\n<script type=\"text/javascript\">\n<!--\n"
              "function menuClick(menuOption) {\n"
              "  document.menuForm.cgionly_configmenuoption.value = menuOption;\n"
              "  document.menuForm.cgionly_scriptsubmit.value = 'true';\n"
              "  document.menuForm.submit();\n}\n"
              "function resetMenu() {\n  document.menuForm.cgionly_configmenuoption.value = '';\n}\n"
              "//-->\n</script>\n<style type=\"text/css\">\n<!--\na{text-decoration:none}\n//-->\n</style>\n"
              "</head>\n"
              "<body bgcolor=\"#ffffff\" link=\"#000000\" vlink=\"#000000\" alink=\"#000000\" "
              "onLoad=\"resetMenu()\">\n");
  CHECK_E_VOID(ts);
  GenerateTitleBar_E(ts, InertText(label));
  CHECK_E_VOID(ts);
  const sstring post = AdminHTML_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "<form name=\"menuForm\" action=\"" + post + "\" method=\"POST\">\n");
  CHECK_E_VOID(ts);
  // Must stay between the form's opening and closing tags, or the fields would not be posted with
  // the choice.
  AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  const sstring name = EscapeForForm_E(ts, c.config_name);
  CHECK_E_VOID(ts);
  // The profile's name travels as rfcf, so the next request acts on the same profile. The two
  // cgionly fields are those that menuClick fills in.
  AddAdminPageText_E(ts, "<input type=\"hidden\" name=\"rfcf\" value=\"" + name +
                             "\">\n<input type=\"hidden\" name=\"i\" value=\"configpage\">\n"
                             "<input type=\"hidden\" name=\"ip\" value=\"configpage\">\n"
                             "<input type=\"hidden\" name=\"cgionly_scriptsubmit\" value=\"\">\n"
                             "<input type=\"hidden\" name=\"cgionly_configmenuoption\" value=\"none\">\n"
                             "<table align=center border=0>\n<tr>");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(
      ts, "<td><input type=submit name=cgionly_mainmenu value=\"{BACK_TO_ADMIN_MENU_BUTTON}\"></td>");
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "</tr>\n</table>\n<hr>\n");
  CHECK_E_VOID(ts);
  GenerateConfigMenuButtons_E(ts);
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "</form>\n");
  CHECK_E_VOID(ts);
  const sstring directory = DatabaseDirectory_E(ts);
  CHECK_E_VOID(ts);
  const sstring lastOperation = directory + "lastoperation";
  // A database directory without a record simply gets no box.
  if (FileExists(ts, lastOperation.c_str())) {
    sstring record;
    ReadStringFromFile_E(ts, record, lastOperation);
    CHECK_E_VOID(ts);
    const sstring shown = LastOperationHTML_E(ts, record);
    CHECK_E_VOID(ts);
    AddAdminPageText_E(ts,
                       "<table border=\"1\" width=\"100%\" cellspacing=\"0\" cellpadding=\"1\">\n<tr><td "
                       "bgcolor=\"#e0e0e0\">" +
                           shown + "</td></tr>\n</table>\n");
    CHECK_E_VOID(ts);
  }
  AddAdminPageText_E(ts, "<br>\n</body></html>\n");
  CHECK_E_VOID(ts);
  FinishAdministrationPage_E(ts);
  CHECK_E_VOID(ts);
}
