/*
 * Serves the option pages of a profile, of the preferences and of the default configuration, each
 * as one form with a tab per category. OptionsPage_E sets up the configuration, authenticates the
 * administrator, saves a submitted form to the edited file and only then has DrawPage_E build the
 * page. For a form that ended in an error, ShowRefusedOptionsForm_E collects the messages and the
 * refused fields in a Refusal and takes the same path with saving and tab changes switched off.
 * The edited file's path and the active category are passed along in ts.globals and ts.config, so
 * both must be settled before drawing starts.
 */
#include "admin/options_page.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "admin/category_table.h"
#include "admin/config_page.h"
#include "admin/entry_pages.h"
#include "admin/option_controls.h"
#include "admin/password.h"
#include "admin/startup.h"
#include "admin/tree_editor.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "control/actions.h"
#include "core/error_status.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "options/derived_log_fields.h"
#include "options/log_date_formats.h"
#include "options/post_config.h"
#include "reports/page_descriptor.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "server/multipart.h"
#include "server/page_buffer.h"
#include "server/save_click.h"
#include "tables/statistics_fonts.h"

namespace {

// One past the last index, so no real category can equal it. It stands for an active category
// whose name is not in the table; the page is then drawn without options.
constexpr long kNoCategory = kCategoryLast + 1;

// A refused form: the messages of its refusals, in the order met, each
// once, and the option fields refused.
struct Refusal {
  std::vector<sstring> messages;
  std::set<sstring> fields;
};

// The error that started a refusal can come up again when the form's options are read once more,
// so duplicates are dropped. The linear search keeps the messages in the order met.
void AddMessage(std::vector<sstring> &messages, const sstring &message) {
  if (std::find(messages.begin(), messages.end(), message) == messages.end()) messages.push_back(message);
}

// Takes the request's error as a refusal of the form; false (the error
// left) for the pseudo-error of a page already sent.
bool TakeRefusal(ThreadStruct &ts, std::vector<sstring> &messages) {
  // RaiseNoErrorExit ends a request whose page has gone out. Taking that as a refusal would start
  // a second page after the first, so the test comes before anything touches the error.
  if (sstring(ErrorStreamText(ts)).startsWith(kNoErrorExit)) return false;
  // The order matters: the message is read after RegisterError and before the reset. Without the
  // reset, the next error check would still see this error and the remaining options could not be
  // judged.
  RegisterError(ts);
  AddMessage(messages, ts.errorMessage);
  ResetErrorStream(ts);
  return true;
}

// The refusals above the category's options: what was not saved and why.
void DrawRefusals_E(ThreadStruct &ts, const Refusal &refusal) {
  AddToCGIPageProcessed_E(
      ts,
      "<table class=\"refusals\" align=\"center\" border=\"1\" cellspacing=\"0\" "
      "cellpadding=\"6\"><tr><td bgcolor=\"#ffe0e0\">\n<b>{OPTIONS_NOT_SAVED}</b>\n<ul>\n");
  CHECK_E_VOID(ts);
  for (const sstring &message : refusal.messages) {
    // A message may quote what was typed, so it is escaped before it goes between the tags.
    const sstring shown = AdminHTML_E(ts, message);
    CHECK_E_VOID(ts);
    AddAdminPageText_E(ts, "<li class=\"refusal\">" + shown + "</li>\n");
    CHECK_E_VOID(ts);
  }
  AddAdminPageText_E(ts, "</ul>\n</td></tr></table>\n<br>\n");
  CHECK_E_VOID(ts);
}

// These words go into the form's hidden ip field and are the ones OptionsFormSubmitted accepts; a
// change here must be made there and in ShowRefusedOptionsForm_E too. If both flags are set,
// preferences wins.
const char *KindName(bool preferences, bool defaultConfiguration) {
  return preferences ? "preferences" : defaultConfiguration ? "defaultconfig" : "editoptions";
}

// The file the page edits; a profile's name is a name in Configs, never a
// path.
sstring EditedFile_E(ThreadStruct &ts, bool profile) {
  const sstring info = GetLogAnalysisInfoDirectory();
  // The preferences and the default configuration share this one file; only a profile has a file
  // of its own. The name is appended directly, so the directory must end in a separator.
  if (!profile) return info + "DefaultConfig";
  // This must come before the name is joined to the directory, since a name holding path
  // separators could lead out of Configs.
  CheckProfileName_E(ts, ts.config->config_name);
  CHECK_E(ts, sstring());
  sstring configs = StandardizePathname(ts, info + "Configs");
  // The separator is added only when missing, so the result is right whether or not
  // StandardizePathname leaves one at the end.
  if (!configs.endsWith('/')) configs += "/";
  return configs + ts.config->config_name;
}

// Writes the whole configuration to the edited file (through the atomic
// replace of the configuration writer).
void WriteEditedFile_E(ThreadStruct &ts, bool profile) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  // An empty name would make a profile's path end at the Configs directory itself, so the name is
  // filled in before the path is built.
  if (c.config_name.empty()) c.config_name = "untitled";
  const sstring path = EditedFile_E(ts, profile);
  CHECK_E_VOID(ts);
  // The places that record the configuration's path are set together, so that later steps agree on
  // the file. DrawPage_E sends currentConfigPathname back in the hidden rfcf field.
  g.currentConfigPathname = path;
  g.tempConfigFilename = path;
  c.read_from_config_file = path;
  // The path becomes one word of the command text below; unescaped, a space or quote in it could
  // split the word or end it early.
  const sstring word = EscapeForConfig_E(ts, path);
  CHECK_E_VOID(ts);
  // The page request in i and ip, and scs, are emptied before the write, so that the writer does
  // not find this request's values in the configuration.
  ReadConfigString_E(ts, "i \"\" ip \"\" scs \"\" rfcf " + word, "(internal config switching rfcf 2)",
                     ConfigTypeInternal);
  CHECK_E_VOID(ts);
  WriteConfigFile_E(ts, path);
  CHECK_E_VOID(ts);
}

void Hidden_E(ThreadStruct &ts, const char *name, const sstring &value) {
  const sstring shown = EscapeForForm_E(ts, value);
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, sstring("<input type=\"hidden\" name=\"") + name + "\" value=\"" + shown + "\">\n");
  CHECK_E_VOID(ts);
}

// The functions fill hidden fields of optionsForm and submit it, so the names here must match the
// field table in DrawPage_E. A submit from script sends no button name; cgionly_scriptsubmit marks
// it instead. The page runs resetForm on loading, because a browser that restores old field values
// on going back would otherwise submit the last clicked tab again. For a view's own filters the
// subview number is -1.
const char kScript[] =
    "<script type=\"text/javascript\">\n<!--\n"
    "function categoryClick(category) {\n"
    "  document.optionsForm.cgionly_newcategory.value = category;\n"
    "  document.optionsForm.cgionly_scriptsubmit.value = 'true';\n"
    "  document.optionsForm.submit();\n}\n"
    "function docsLink(url) {\n  w = window.open(url, 'quarvel_docs');\n}\n"
    "function editViewFilters(view) {\n"
    "  document.optionsForm.cgionly_editFilters.value = 'true';\n"
    "  document.optionsForm.cgionly_editFilters_viewNum.value = view;\n"
    "  document.optionsForm.cgionly_editFilters_subviewNum.value = -1;\n"
    "  document.optionsForm.cgionly_editFilters_dbfieldnum.value = -1;\n"
    "  document.optionsForm.cgionly_scriptsubmit.value = 'true';\n"
    "  document.optionsForm.submit();\n}\n"
    "function editSubviewFilters(view, subview) {\n"
    "  document.optionsForm.cgionly_editFilters.value = 'true';\n"
    "  document.optionsForm.cgionly_editFilters_viewNum.value = view;\n"
    "  document.optionsForm.cgionly_editFilters_subviewNum.value = subview;\n"
    "  document.optionsForm.cgionly_editFilters_dbfieldnum.value = -1;\n"
    "  document.optionsForm.cgionly_scriptsubmit.value = 'true';\n"
    "  document.optionsForm.submit();\n}\n"
    "function resetForm() {\n"
    "  document.optionsForm.cgionly_newcategory.value = 'none';\n"
    "  document.optionsForm.cgionly_scriptsubmit.value = '';\n}\n"
    "//-->\n</script>\n";

// The page itself, into the page being built; with refusal, the refusals
// above the options, whose refused fields show what was typed.
void DrawPage_E(ThreadStruct &ts, bool preferences, bool defaultConfiguration, const Refusal *refusal) {
  ConfigStruct &c = *ts.config;
  const bool profile = !preferences && !defaultConfiguration;
  const char *titleKey = preferences            ? "{PREFERENCES_TITLE}"
                         : defaultConfiguration ? "{DEFAULT_CONFIGURATION_PAGE_TITLE}"
                                                : "{CONFIGURATION_OPTIONS_TITLE}";
  const char *labelKey = preferences            ? "{PREFERENCES_LABEL}"
                         : defaultConfiguration ? "{DEFAULT_CONFIGURATION_PAGE_LABEL}"
                                                : "{CONFIGURATION_OPTIONS_LABEL}";
  const sstring title = ExpandedHTML_E(ts, titleKey);
  CHECK_E_VOID(ts);
  AddAdminPageText_E(
      ts, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n<title>" +
              title +
              "</title>\n<style type=\"text/css\">\n<!--\na{text-decoration:none}\n.totalAnchor {\n"
              "  width : 100%;\n}\n//-->\n</style>\n" +
              kScript +
              "</head>\n<body bgcolor=\"#ffffff\" link=\"#000000\" vlink=\"#000000\" alink=\"#000000\" "
              "onLoad=\"resetForm()\">\n");
  CHECK_E_VOID(ts);
  long active = kNoCategory;
  // The configuration holds the category by its short name, while the choices below go by its
  // index.
  for (long n = kCategoryFirst; n <= kCategoryLast; n++) {
    if (c.active_category == categoryshortnames[n]) {
      active = n;
      break;
    }
  }
  const sstring label = ExpandedHTML_E(ts, labelKey);
  CHECK_E_VOID(ts);
  GenerateTitleBar_E(ts, InertText(label + "\n"));
  CHECK_E_VOID(ts);
  const sstring post = EscapeForForm_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "<form name=\"optionsForm\" action=\"" + post + "#target\" method=\"POST\">\n");
  CHECK_E_VOID(ts);
  AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  const char *kind = KindName(preferences, defaultConfiguration);
  // The script fills the cgionly fields when a tab or a filter link is clicked. i and ip carry the
  // kind of page, which is how OptionsFormSubmitted knows the post: the preferences page sends
  // ip=preferences. ac brings the current tab back, and rfcf needs the path that OptionsPage_E set
  // before drawing.
  const struct {
    const char *name;
    sstring value;
  } fields[] = {
      {"cgionly_scriptsubmit", ""},
      {"cgionly_editFilters", ""},
      {"cgionly_editFilters_viewNum", ""},
      {"cgionly_editFilters_subviewNum", ""},
      {"cgionly_editFilters_dbfieldnum", ""},
      {"rfcf", ts.globals->currentConfigPathname},
      {"cgionly_newcategory", "none"},
      {"edit_limits", "none"},
      {"i", kind},
      {"ip", kind},
      {"ac", c.active_category},
  };
  for (const auto &field : fields) {
    Hidden_E(ts, field.name, field.value);
    CHECK_E_VOID(ts);
  }
  AddAdminPageText_E(ts, "<table align=\"center\" border=\"0\">\n<tr>\n");
  CHECK_E_VOID(ts);
  // The name of the clicked button tells the next request where to go. OptionsPage_E looks for
  // cgionly_mainmenu after it has saved, so leaving by that button keeps the edits.
  AddToCGIPageProcessed_E(ts, profile ? "<td><input type=\"submit\" name=\"cgionly_configpage\" "
                                        "value=\"{BACK_TO_CONFIG_MENU_BUTTON}\"></td>\n"
                                      : "<td><input type=\"submit\" name=\"cgionly_mainmenu\" "
                                        "value=\"{BACK_TO_ADMIN_MENU_BUTTON}\"></td>\n");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "<td>&nbsp;&nbsp;&nbsp;&nbsp;{CLICK_TAB_BUTTON_SAVE_NOTE}</td>\n");
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "</tr>\n</table>\n<hr>\n");
  CHECK_E_VOID(ts);
  GenerateCategoryTabs_E(ts, preferences, defaultConfiguration);
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "<br>\n");
  CHECK_E_VOID(ts);
  if (active >= 8 && active <= 11) {
    DatabaseInfo *info = ts.globals->databaseInfo;
    // The rebuild note needs a database that is set up and a file named config in its directory;
    // otherwise only the line break is drawn. The file name is appended directly, so the directory
    // must end in a separator.
    if (info) {
      const sstring directory = info->DatabaseDirectory(ts, true);
      CHECK_E_VOID(ts);
      if (FileExists(ts, (directory + "config").c_str())) {
        AddToCGIPageProcessed_E(ts, "<b>{MUST_REBUILD_DATABASE}</b><br>");
        CHECK_E_VOID(ts);
      }
    }
    AddAdminPageText_E(ts, "<br>\n");
  } else if (active == 15) {
    AddAdminPageText_E(ts, "<p align=\"center\">");
    CHECK_E_VOID(ts);
    AddFontStartToCGIPage_E(ts, static_cast<TextType>(18));
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{SIZES_ARE_IN_PIXELS}");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, static_cast<TextType>(18));
    CHECK_E_VOID(ts);
    AddAdminPageText_E(ts, "</p>\n");
  } else {
    AddAdminPageText_E(ts, "<br>\n");
  }
  CHECK_E_VOID(ts);
  if (refusal) {
    DrawRefusals_E(ts, *refusal);
    CHECK_E_VOID(ts);
  }
  if (active != kNoCategory) {
    PageDescriptor page(ts);
    CHECK_E_VOID(ts);
    const std::set<sstring> none;
    // Both branches are const objects of the same type, so the expression refers to the set itself
    // and makes no copy. That matters because TypedValuesShown keeps the address: a temporary set
    // would be gone while the controls are drawn. The object ends with this block, right after the
    // table.
    TypedValuesShown typed(refusal ? refusal->fields : none);
    GenerateCategoryAnnotationTable_E(ts, page, active);
    CHECK_E_VOID(ts);
  }
  AddAdminPageText_E(ts, "</form>\n</body></html>\n");
  CHECK_E_VOID(ts);
}

}  // namespace

// A request by link with the same ip value does not count as a submission, so it draws the page
// and saves nothing.
bool OptionsFormSubmitted(ThreadStruct &ts) {
  if (ts.globals->requestMethod != "POST") return false;
  const sstring page = GetCGIVar(ts, "ip");
  return page == "editoptions" || page == "preferences" || page == "defaultconfig";
}

// Builds the name of a language variable and expands it: "logsource" with shortLabel gives
// {CATEGORY_NAME_SHORT_logsource}. A null expansion becomes an empty label, as a string must not
// be built from a null pointer.
sstring GetCategoryLabel_E(ThreadStruct &ts, const sstring &shortName, bool shortLabel) {
  const sstring key = sstring(shortLabel ? "{CATEGORY_NAME_SHORT_" : "{CATEGORY_NAME_") + shortName + "}";
  const char *expanded = ProcessDocPage_E(ts, key.c_str());
  CHECK_E(ts, sstring());
  return expanded ? expanded : "";
}

void GenerateCategoryTabs_E(ThreadStruct &ts, bool preferences, bool defaultConfiguration) {
  AddAdminPageText_E(ts, "<table width=\"100%\" border=0 cellspacing=0 cellpadding=0>\n<tr>\n");
  CHECK_E_VOID(ts);
  for (long n = kCategoryFirst; n <= kCategoryLast; n++) {
    // The preferences have the categories up to 3 and the other pages those from 4. Category 11,
    // for example, gets a tab for a profile and for the default configuration, category 8 only for
    // a profile. This hides tabs only: DrawPage_E still draws a category without a tab if it is
    // the active one.
    if (preferences && n > 3) continue;
    if (!preferences && n < 4) continue;
    if (n == 6 || n >= 23) continue;
    if (defaultConfiguration && (n == 4 || n == 5 || n == 8 || n == 9 || n == 10 || n == 13)) continue;
    const sstring shortName = categoryshortnames[n];
    const bool active = ts.config->active_category == shortName;
    const sstring label = GetCategoryLabel_E(ts, shortName, true);
    CHECK_E_VOID(ts);
    const sstring shown = AdminHTML_E(ts, label);
    CHECK_E_VOID(ts);
    // The tab is a small table whose one-pixel cells form the border. The active tab has a white
    // fill and a white bottom line, so it looks open toward the page below; the others are grey
    // with a black line. The short name goes into the JavaScript call as it is, so the names in
    // categoryshortnames must hold no quote.
    const sstring text =
        "<td valign=bottom>\n<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">\n"
        "<tr><td colspan=\"2\" bgcolor=\"#ffffff\" height=\"1\" width=\"2\"><spacer type=\"block\" "
        "height=\"1\" "
        "width=\"2\"></td><td colspan=\"1\" bgcolor=\"#000000\" height=\"1\"><spacer type=\"block\" "
        "height=\"1\"></td><td colspan=\"2\" bgcolor=\"#ffffff\" height=\"1\" width=\"2\"><spacer "
        "type=\"block\" "
        "height=\"1\" width=\"2\"></td></tr>"
        "<tr><td bgcolor=\"#ffffff\" width=\"1\"><spacer type=\"block\" width=\"1\"></td><td "
        "bgcolor=\"#000000\" "
        "width=\"1\"><spacer type=\"block\" width=\"1\"></td><td align=\"center\" bgcolor=\"" +
        sstring(active ? "#ffffff" : "#e0e0e0") +
        "\">\n<table border=\"0\" cellspacing=\"0\" cellpadding=\"1\"><tr><td align=\"center\">\n"
        "<font size=\"-2\" face=\"geneva,arial\">\n<a href=\"JavaScript:categoryClick('" +
        shortName + "');\" class=\"totalAnchor\">" + shown +
        "</a></font>\n</td></tr></table>\n</td>\n<td bgcolor=\"#000000\" width=\"1\"><spacer type=\"block\" "
        "width=\"1\"></td><td bgcolor=\"#ffffff\" width=\"1\"><spacer type=\"block\" width=\"1\"></td></tr>"
        "<tr><td colspan=\"1\" bgcolor=\"#000000\" height=\"1\" width=\"1\"><spacer type=\"block\" "
        "height=\"1\" "
        "width=\"1\"></td><td colspan=\"3\" bgcolor=\"" +
        sstring(active ? "#ffffff" : "#000000") +
        "\" height=\"1\"><spacer type=\"block\" height=\"1\"></td><td colspan=\"1\" bgcolor=\"#000000\" "
        "height=\"1\" width=\"1\"><spacer type=\"block\" height=\"1\" width=\"1\"></td></tr>"
        "</table></td>\n";
    AddAdminPageText_E(ts, text);
    CHECK_E_VOID(ts);
  }
  AddAdminPageText_E(ts, "</tr>\n</table>\n");
  CHECK_E_VOID(ts);
}

namespace {

// The page (GenerateConfigOptionsPage_E); a refused form's page stays on
// the tab that was saved, writes nothing and shows the refusals.
void OptionsPage_E(ThreadStruct &ts, bool preferences, bool defaultConfiguration, const Refusal *refusal) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  const bool profile = !preferences && !defaultConfiguration;
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  for (void (*step)(ThreadStruct &) :
       {PostConfigSetupInterviews_E, PostConfigSetupGraph_E, PostConfigSetupDatabase_E, PostConfigSetupLog_E,
        PostConfigSetupFilters_E, PostConfigSetupOutput_E, PostConfigSetupPages_E, PostConfigSetupLogSource_E,
        SetupDerivedLogFields_E}) {
    // The steps run in the order listed, and the first failure returns before anything is saved or
    // drawn.
    step(ts);
    CHECK_E_VOID(ts);
  }
  AuthenticateAdministrator_E(ts);
  CHECK_E_VOID(ts);
  // Tested apart from the error check, so that a request that passes authentication without
  // administrator rights still stops before the write.
  if (!ts.isAdministrator) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  SetupEntryName_E(ts);
  CHECK_E_VOID(ts);
  // Only the page's own form, posted by the administrator with the
  // session's token, writes the edited file.
  const bool submitted = OptionsFormSubmitted(ts);
  if (submitted) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
  }
  // A click on a tab both saves the form and changes the tab. The new category is set before the
  // write below, which also empties the i and ip set here. A refused form ignores the click,
  // because the values to correct are on the old tab.
  if (!g.newCategory.empty() && !refusal) {
    c.active_category = g.newCategory;
    const sstring word = EscapeForConfig_E(ts, g.newCategory);
    CHECK_E_VOID(ts);
    ReadConfigString_E(ts, "i configpage ip configpage ac " + word, "(internal config setting ac)",
                       ConfigTypeInternal);
    CHECK_E_VOID(ts);
  }
  if (submitted && !refusal) {
    WriteEditedFile_E(ts, profile);
    CHECK_E_VOID(ts);
  } else {
    // Without a save, the same name and paths are set as in WriteEditedFile_E, so the hidden rfcf
    // field names the edited file either way.
    if (c.config_name.empty()) c.config_name = "untitled";
    const sstring path = EditedFile_E(ts, profile);
    CHECK_E_VOID(ts);
    g.currentConfigPathname = path;
    g.tempConfigFilename = path;
    c.read_from_config_file = path;
  }
  // This comes after the save, so the button leaves the page with the edits stored. A refused form
  // stays on the page, where its messages can be read. Emptying i and ip ends the request for this
  // page before the menu is drawn.
  if (!GetCGIVar(ts, "cgionly_mainmenu").empty() && g.newCategory.empty() && !refusal) {
    ReadConfigString_E(ts, "i \"\" ip \"\"", "(internal handling mainmenu)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
    MainMenu_E(ts, false);
    CHECK_E_VOID(ts);
    return;
  }
  // Replaced after the save, which thus works with the category as chosen, and before DrawPage_E
  // looks up the tab.
  if (c.active_category == "menu" || c.active_category == "overview") c.active_category = "logsource";

  // The page is built aside and sent only once it is complete, so that a
  // failure answers with the error page alone.
  if (g.pageBuffer) {
    DrawPage_E(ts, preferences, defaultConfiguration, refusal);
    CHECK_E_VOID(ts);
    CloseCGIPage_E(ts);
    return;
  }
  PageBuffer *buffer = new PageBuffer(ts, 100);
  g.pageBuffer = buffer;
  DrawPage_E(ts, preferences, defaultConfiguration, refusal);
  // Cleared before the error is looked at, and so without a check right after DrawPage_E: an early
  // return there would leak the buffer and leave it set for the error page. It must also be null
  // before the finished text is added below, or that text would go into the buffer again.
  g.pageBuffer = nullptr;
  if (ts.errorOccurred) {
    delete buffer;
    return;
  }
  // The text is kept in a local string, because the buffer is deleted before the text is sent.
  const sstring text = buffer->GetString();
  delete buffer;
  StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, text.c_str());
  CHECK_E_VOID(ts);
  CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
  // The pseudo-error makes the callers return through their ordinary error checks, so that nothing
  // is added to the page already sent.
  RaiseNoErrorExit(ts);
}

}  // namespace

// The null refusal marks an ordinary request, in which a submitted form is saved and a tab click
// is followed.
void GenerateConfigOptionsPage_E(ThreadStruct &ts, bool preferences, bool defaultConfiguration) {
  OptionsPage_E(ts, preferences, defaultConfiguration, nullptr);
  CHECK_E_VOID(ts);
}

// Must be called while the form's error is still set; without an error it does nothing.
void ShowRefusedOptionsForm_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  Refusal refusal;
  if (!ts.errorOccurred) return;
  // The tab is drawn again, but the answer is still a refusal: a form
  // refused as written is a 400 (a permission was judged before this).
  sstring status = ErrorResponseStatus(ErrorStreamText(ts));
  // A status beginning with 500 becomes the 400, while one beginning with 403 is kept.
  if (status.startsWith("500")) status = "400 Bad Request";
  // The status had to be worked out before this call, which empties the error stream. When it
  // returns false, the error stays set for the caller.
  if (!TakeRefusal(ts, refusal.messages)) return;
  // Set before the page is drawn, since OptionsPage_E may also send it.
  SetResponseStatus(ts.responseHeaders, status.c_str());
  // The form once more, option by option: every value that can be taken
  // is in, so that the page shows it, and every refusal is known.
  const std::vector<std::pair<sstring, sstring>> options = g.formOptionTexts;
  // The list is a copy, so the loop stays valid even if reading an option changes
  // g.formOptionTexts.
  for (const auto &[field, text] : options) {
    // An error does not end the loop. If the second of three options is refused, the first and
    // third are taken into the configuration, and the second's field is noted so that its control
    // shows the typed text.
    ReadConfigString_E(ts, text, "(internal CGI form config)", ConfigTypeCGIForm);
    if (!ts.errorOccurred) continue;
    if (!TakeRefusal(ts, refusal.messages)) return;
    refusal.fields.insert(field);
  }
  for (const char *type : {"view", "dbfield", "logfield", "logfilter", "logparsingfilter", "logsource"}) {
    std::vector<sstring> messages;
    // Refusals of these fields come back as messages rather than as an error, and no field name is
    // noted for them. A real error still ends the answer. The list is new for each type, and
    // AddMessage drops what is already known.
    ApplyTreeFormFields_E(ts, type, messages);
    CHECK_E_VOID(ts);
    for (const sstring &message : messages) AddMessage(refusal.messages, message);
  }
  const sstring kind = GetCGIVar(ts, "ip");
  // A kind other than these two, such as editoptions, gives the profile's page. The refusal is
  // passed by address and lives until the call returns, which covers the drawing that uses its
  // field set.
  OptionsPage_E(ts, kind == "preferences", kind == "defaultconfig", &refusal);
  CHECK_E_VOID(ts);
}
