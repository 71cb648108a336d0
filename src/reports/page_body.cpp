/*
 * Builds the body of one statistics page: it first applies what the request changes (date range,
 * cleared filters, checked rows), then picks the view and writes its subviews in order. Filter
 * changes go into the configuration's page filter, are kept within the apparent root and are
 * copied into a working page descriptor, which is parsed anew for each shown subview and restored
 * afterwards. An interactive run saves its state in a temporary configuration, so the filter
 * changes must come before that save and the view number must be computed before the views are
 * used. The menus, sidebar and filter bars come from hooks, which must be registered by the time
 * they are needed. Later steps rely on the current view, subview and subview number kept in the
 * globals.
 */
#include "reports/page_body.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
#include "config/web_rules.h"
#include "control/control_hooks.h"
#include "control/progress_bar.h"
#include "control/run_flags.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/itemnums.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "net/net_trace.h"
#include "options/field_roles.h"
#include "options/parse_filters.h"
#include "options/post_config.h"
#include "reports/field_limit.h"
#include "reports/page_descriptor.h"
#include "reports/page_fonts.h"
#include "reports/report_hooks.h"
#include "reports/static_export.h"
#include "reports/statistics_page.h"
#include "reports/subview.h"
#include "reports/subview_dispatch.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"

namespace {

// The bookmarks one profile keeps at most; they expire with the other
// temporary files.
constexpr long kMaxBookmarksPerProfile = 50;

// Writes text expanded, then HTML-escaped: names and descriptions hold
// dictionary references and may hold text from the logs.
void AddExpandedEscaped_E(ThreadStruct &ts, const sstring &text) {
  // Expansion comes before escaping, so text that a dictionary reference brings in is escaped as
  // well. A null result counts as empty text.
  char *expanded = ProcessDocPage_E(ts, text);
  CHECK_E_VOID(ts);
  sstring escaped = EscapeForForm_E(ts, expanded ? expanded : "");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, escaped.c_str());
}

// Writes a configured header or footer without escaping, so markup in it reaches the page as it
// stands. The option decides whether dictionary references in it are expanded first; empty text
// writes nothing.
void AddConfiguredText_E(ThreadStruct &ts, const sstring &text) {
  if (text.empty()) return;
  if (ts.config->preprocess_headers_and_footers)
    AddToCGIPageProcessed_E(ts, text);
  else
    AddToCGIPage_E(ts, text.c_str());
}

// The page takes the configuration's page filter, kept within the apparent
// root and stored back into filters.
void ApplyConfigFilter_E(ThreadStruct &ts, PageDescriptor &page) {
  // The order matters: the limits are narrowed to the apparent root before they are stored back
  // and copied, so neither the configuration nor page receives a limit wider than the root.
  RestrictFieldLimitsToConfig_E(ts, *ts.config->pageFilter);
  CHECK_E_VOID(ts);
  REQUIRE_SEAM(ts, reportHooks.AddFiltersBackIntoConfig_E, kPageFiltersCapability, );
  reportHooks.AddFiltersBackIntoConfig_E(ts);
  CHECK_E_VOID(ts);
  page = *ts.config->pageFilter;
}

// Turns the date-range chooser's fields into one limit on the date/time field, replacing the limit
// that field had. The other fields keep theirs.
void DateRangeForm_E(ThreadStruct &ts, PageDescriptor &page) {
  auto end = [&](const char *which) {
    // Each end is day, month and year with the time left as underscores. Day 5, month Jan and year
    // 2024 give "5/Jan/2024 __:__:__"; the slash at index 1 shows a one-digit day, so a zero goes
    // in front: "05/Jan/2024 __:__:__".
    sstring text = GetCGIVar(ts, sstring("cgionly_daterange_day_") + which) + "/" +
                   GetCGIVar(ts, sstring("cgionly_daterange_month_") + which) + "/" +
                   GetCGIVar(ts, sstring("cgionly_daterange_year_") + which) + " __:__:__";
    if (text[1] == '/') text = "0" + text;
    return text;
  };
  // A negative number means that the profile has no date/time field; it must not reach
  // SetFieldLimit.
  const long field = DBFieldNum(*ts.globals, kDateTimeDBField);
  if (field < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  const sstring limit = "daterange:" + end("from") + "-" + end("to");
  ts.config->pageFilter->SetFieldLimit(field, limit.c_str());
  CHECK_E_VOID(ts);
  ApplyConfigFilter_E(ts, page);
}

// Clearing does not remove the limits: each field gets a new limit at the root GetRoot_E returns
// for it. A field confined to a root therefore stays confined after all filters are cleared.
void ClearAllFilters_E(ThreadStruct &ts, PageDescriptor &page) {
  const long fields = NumDatabaseFields(ts);
  for (long f = 0; f < fields; f++) {
    uint32_t root = GetRoot_E(ts, f, false);
    CHECK_E_VOID(ts);
    ts.config->pageFilter->SetFieldLimit(f, new FieldLimit(ts, static_cast<unsigned long>(f), root));
    CHECK_E_VOID(ts);
  }
  ApplyConfigFilter_E(ts, page);
}

// Rows checked in a table: the page becomes those rows of the table's
// field.  A field number that names no field of the profile changes
// nothing.
void CheckedRows_E(ThreadStruct &ts, PageDescriptor &page) {
  GlobalsStruct &g = *ts.globals;
  const sstring fieldText = GetCGIVar(ts, "cgionly_table_dbfieldnum");
  const long field = atol(fieldText.c_str());
  // The number comes from the request, so it is held to the range 0 up to the field count before
  // it is used as a field. InertText keeps the quoted value from acting as a dictionary reference
  // in the message.
  if (field < 0 || field >= NumDatabaseFields(ts)) {
    RaisePlain(ts,
               "The checked rows name the field number " + InertText(fieldText) +
                   ", which is not a database field of this profile",
               __FILE__, __LINE__);
    return;
  }
  // The last character of the list is cut off before it is used as a limit. The caller enters only
  // with a list that is not empty, so length minus one cannot fall below zero.
  const sstring items = g.checkedLimitItems.substr(0, g.checkedLimitItems.length() - 1);
  ts.config->pageFilter->SetFieldLimit(field, items.c_str());
  CHECK_E_VOID(ts);
  ApplyConfigFilter_E(ts, page);
  CHECK_E_VOID(ts);
  // In an interactive run the pathname already names the page's temporary configuration, so the
  // selection is saved there and not in the profile. With no pathname the selection lasts for this
  // page alone.
  if (!g.currentConfigPathname.empty()) WriteConfigFile_E(ts, g.currentConfigPathname);
}

// A field without a limit object counts as unlimited, and so does one whose test fails; callers
// must check for the error to tell the two apart.
bool FieldLimited_E(ThreadStruct &ts, const PageDescriptor &page, long f) {
  FieldLimit *limit = page.GetFieldLimit(f);
  if (!limit) return false;
  bool limited = limit->IsLimited_E(false);
  CHECK_E(ts, false);
  return limited;
}

// Joins the descriptions of the limited fields with commas and publishes them as
// FILTERS_DESCRIPTION. limitedAny tells the caller whether there was a limit, which also decides
// the coloured strip beside the sidebar.
void SetFiltersDescription_E(ThreadStruct &ts, const PageDescriptor &page, bool &limitedAny) {
  limitedAny = false;
  sstring description;
  const long fields = NumDatabaseFields(ts);
  // Both bounds are needed because the descriptor may cover fewer fields than the database has.
  for (long f = 0; f < fields && f < page.NumFields(); f++) {
    const bool limited = FieldLimited_E(ts, page, f);
    CHECK_E_VOID(ts);
    if (!limited) continue;
    if (limitedAny) description += ", ";
    limitedAny = true;
    description += page.GetFieldLimit(f)->GetLimitDescription_E();
    CHECK_E_VOID(ts);
  }
  // With no limit at all, the dictionary's text for all log data stands in. It is requested with a
  // space in front, which is taken off below.
  if (!limitedAny) {
    char *all = ProcessDocPage_E(ts, " {LIMITS_ALL_LOG_DATA}");
    CHECK_E_VOID(ts);
    description += all ? all : "";
  }
  if (description[0] == ' ') description = description.substr(1);
  // A space is dropped when another space follows it, so each run keeps its last one: "a", three
  // spaces and "b" become "a b".
  sstring single;
  for (unsigned long i = 0; i < description.length(); i++)
    if (!(description[i] == ' ' && description[i + 1] == ' ')) single += description[i];
  // The description holds item texts from the logs: escaped for the page
  // and inert, so that it never acts as a dictionary reference.
  sstring escaped = EscapeForForm_E(ts, single);
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "FILTERS_DESCRIPTION", InertText(escaped));
}

// The view of one subview that shows more of subview's report; -1 when none.
long MoreInformationView(ThreadStruct &ts, const Subview &subview) {
  // Views with no subview or with several are passed over, which also makes subviews[0] valid. A
  // view of the same name wins at once; otherwise the last one of the same type does. With type
  // matches at 2 and 5 the result is 5, but a name match at 3 returns 3.
  std::vector<View *> &views = Views(ts);
  long chosen = -1;
  for (size_t i = 0; i < views.size(); i++) {
    if (views[i]->subviews.size() != 1) continue;
    if (views[i]->name == subview.name) return static_cast<long>(i);
    if (views[i]->subviews[0]->type == subview.type) chosen = static_cast<long>(i);
  }
  return chosen;
}

// Creates path, mode 600, only when no file has that name; false when one
// has.
bool CreateExclusiveConfigFile_E(ThreadStruct &ts, const sstring &path) {
  // The system tests for the name and creates the file in one step, so when two requests try the
  // same name, just one succeeds. A separate existence test could not promise that.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // A taken name returns false without an error, while other failures return false with one
    // raised. The caller needs that difference to decide between trying the next number and giving
    // up.
    if (errno == EEXIST) return false;
    RaisePlain(ts, "The bookmark file " + path + " cannot be created", __FILE__, __LINE__);
    return false;
  }
  // The empty file only reserves the name; WriteBookmark_E fills it afterwards by path.
  close(fd);
  return true;
}

// A bookmark is a file that outlives its request and that anyone who may
// view the profile opens: on the web it is made only by the posted form of
// a login (the administrator's or a viewer's session) with the session's
// token, never by a link.
bool RequestMayBookmark(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  // A run that is no web request is not held to the login, method and token rules below.
  if (!g.cgiRequest) return true;
  // An unregistered hook counts as no token, so the request is then refused.
  const bool token = controlHooks.FormTokenPresented && controlHooks.FormTokenPresented(ts);
  return (ts.isAdministrator || ts.loginSession) && g.requestMethod == "POST" && token;
}

// The bookmarks of a profile named base: "base-" and a number.
long BookmarksOf(ThreadStruct &ts, const sstring &directory, const sstring &base) {
  // Counts the entries whose name is the prefix followed by digits alone. For base "web", "web-12"
  // counts, while "web-" and "web-new-3" do not, so profiles with a longer name that starts the
  // same are kept out. A directory that cannot be opened gives 0, and an error from reading it is
  // left for the caller to check.
  long count = 0;
  DIR *handle = OpenDirectory(directory.c_str());
  if (!handle) return 0;
  const sstring prefix = base + "-";
  while (const char *entry = GetNextDirectoryItem_E(ts, handle, directory.c_str(), false)) {
    const sstring name = entry;
    if (!name.startsWith(prefix) || name.length() == prefix.length()) continue;
    bool digits = true;
    for (unsigned long i = prefix.length(); i < name.length(); i++)
      if (name[i] < '0' || name[i] > '9') digits = false;
    if (digits) count++;
  }
  CloseDirectory(handle);
  return count;
}

// What a bookmark holds of the page: the profile's name, the view shown,
// the filters and the views with their sort orders (kBookmarkOptions).
sstring BookmarkText_E(ThreadStruct &ts) {
  sstring text;
  for (unsigned long i = 0; i < kBookmarkOptionCount; i++) {
    const char *name = kBookmarkOptions[i];
    // The view number is taken from the globals, where it was computed for this request, so the
    // bookmark opens on the view now shown.
    if (std::strcmp(name, "active_statistics_view") == 0) {
      text +=
          sstring("active_statistics_view ") + std::to_string(ts.globals->currentViewNumber).c_str() + "\n";
      continue;
    }
    // The other names in kBookmarkOptions must be known options, because the command is used as it
    // is returned.
    ConfigCommand *command = FindCommandFromName_E(ts, name);
    CHECK_E(ts, sstring());
    const char *option = command->AsConfigText_E(ts, false, true);
    CHECK_E(ts, sstring());
    text += option;
    text += "\n";
  }
  return text;
}

// Reserves a free name, writes the page's options under it and adds a box with the link to the
// page. It runs while a subview is being written, so the box appears above that subview's report.
void WriteBookmark_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  // The request flag is turned off before the permission test, so a refused request is used up too
  // and later subviews do not try again.
  ReadConfigString_E(ts, "gb f", "(internal config turning off gb)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  // One request makes at most one bookmark.
  c.generate_bookmark = 0;
  // A refusal raises no error: the page is written as usual, without a bookmark.
  if (!RequestMayBookmark(ts)) return;
  const sstring directory = GetLogAnalysisInfoDirectory() + "Bookmarks/";
  if (!FileExists(ts, directory.c_str())) {
    MakeDirectory_E(ts, directory.c_str(), true,
                    static_cast<unsigned long>(c.temporary_config_file_permissions));
    CHECK_E_VOID(ts);
  }
  const sstring base = ExportFileName(c.config_name);
  const long held = BookmarksOf(ts, directory, base);
  CHECK_E_VOID(ts);
  if (held >= kMaxBookmarksPerProfile) {
    RaisePlain(ts,
               "The profile " + InertText(c.config_name) + " has " + std::to_string(held).c_str() +
                   " bookmarks, as many as it keeps; a new one can be made once older ones have expired",
               __FILE__, __LINE__);
    return;
  }
  sstring name;
  // The first free number; a name taken meanwhile by another request moves
  // on to the next.
  for (long n = 0;; n++) {
    name = base + "-" + sstring(std::to_string(n).c_str());
    const sstring path = directory + name;
    if (FileExists(ts, path.c_str())) continue;
    if (CreateExclusiveConfigFile_E(ts, path)) break;
    CHECK_E_VOID(ts);
  }
  CHECK_E_VOID(ts);
  // The text is built only once the name is held, so a failed reservation costs no work. Mode 0600
  // is passed again for the write.
  const sstring text = BookmarkText_E(ts);
  CHECK_E_VOID(ts);
  WriteStringToFileWithMode_E(ts, text, directory + name, 0600);
  CHECK_E_VOID(ts);
  if (!ts.globals->currentConfigPathname.empty()) {
    WriteConfigFile_E(ts, ts.globals->currentConfigPathname);
    CHECK_E_VOID(ts);
  }
  PostConfigSetupNetworking_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<table border=\"0\" width=\"100%\"><tr>\n",
                 "<td align=\"center\" bgcolor=\"#e0e0e0\">\n");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "<font size=\"-1\">{BOOKMARK_CREATED}:<br>\n");
  CHECK_E_VOID(ts);
  sstring escaped = EscapeSpaces_E(ts, name, false);
  CHECK_E_VOID(ts);
  sstring link = FullQuarvelLink_E(ts, "?view+" + escaped);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, link.c_str(), "</tr></table>\n");
}

// The opening of the page form and its hidden fields, which the scripts of
// the page head set before they submit it.
void WritePageForm_E(ThreadStruct &ts) {
  // The address is placed inside a quoted attribute, so it is escaped first.
  sstring action = EscapeForForm_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<form name=\"pageForm\" action=\"", action.c_str(), "\" method=\"POST\">\n");
  CHECK_E_VOID(ts);
  REQUIRE_SEAM(ts, reportHooks.AddFormAuthenticationVariables_E, kFormTokenCapability, );
  reportHooks.AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  // Carries the reference to the page's configuration file, so a submitted form names the same
  // filters and sort orders the page was made with.
  sstring rfcf = EscapeForForm_E(ts, ts.config->read_from_config_file);
  CHECK_E_VOID(ts);
  const char *const hidden[][2] = {
      {"rfcf", rfcf.c_str()},
      {"cgionly_editFilters", ""},
      {"cgionly_editFilters_viewNum", "-1"},
      {"cgionly_editFilters_subviewNum", "-1"},
      {"cgionly_editFilters_dbfieldnum", "-1"},
      {"cgionly_editSessionFilters", ""},
      {"cgionly_clearAllFilters", ""},
      {"cgionly_clearAllSessionFilters", ""},
      {"cgionly_scriptsubmit", ""},
  };
  // The values are written as they are, so each must already fit inside a quoted attribute. Only
  // the rfcf value varies, and it was escaped above; the rest are fixed text.
  for (const auto &field : hidden) {
    AddToCGIPage_E(ts, "<input type=\"hidden\" name=\"", field[0], "\" value=\"", field[1], "\">\n");
    CHECK_E_VOID(ts);
  }
}

}  // namespace

void GenerateStatisticsPage_E(ThreadStruct &ts, const PageDescriptor &page) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  // All changes are made to this working copy; the caller's descriptor stays as it was.
  PageDescriptor p(page);
  // A log without pages that does not say it is a web server's is no web
  // log: its entries are what it counts.
  const bool webLog = LogFieldNum(g, kPageLogField) >= 0 || DBFieldNum(g, kPageDBField) >= 0 ||
                      c.log_data_type == "http_access";
  SetupEntryName_E(ts, webLog ? 1 : 0);
  CHECK_E_VOID(ts);
  // The helpers below use pageFilter without testing it, so this check must stay ahead of them.
  if (!c.pageFilter) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }

  // The date range is applied before clearing, so a request that carries both ends up with the
  // filters cleared.
  if (!GetCGIVar(ts, "cgionly_daterange_submit").empty()) {
    DateRangeForm_E(ts, p);
    CHECK_E_VOID(ts);
  }
  if (!GetCGIVar(ts, "cgionly_clearAllFilters").empty()) {
    ClearAllFilters_E(ts, p);
    CHECK_E_VOID(ts);
  }
  if (!GetCGIVar(ts, "cgionly_clearAllSessionFilters").empty()) {
    ReadConfigString_E(ts, "sif nofilters", "(internal config clearing session filters)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
    c.session_information_filters = "nofilters";
  }

  // The filter changes above must come first so that the file written here holds them. The
  // pathname set here is also where the checked rows, a changed sort order and a bookmark later
  // save the configuration.
  if (g.interactive) {
    g.tempConfigFilename = "";
    g.currentConfigPathname = GetTempConfigFilename_E(ts, c.config_name);
    CHECK_E_VOID(ts);
    // Links and forms name the file below the information directory.
    c.read_from_config_file = TempConfigReference(g.currentConfigPathname);
    sstring quotedPath = EscapeForConfig_E(ts, c.read_from_config_file);
    CHECK_E_VOID(ts);
    ReadConfigString_E(ts, "rfcf " + quotedPath, "(internal config switching rfcf 2)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
    if (ViewAfterBuild(g) != 0) {
      ReadConfigString_E(ts, "cm vs", "(internal config resetting cm vs)", ConfigTypeInternal);
      CHECK_E_VOID(ts);
    }
    WriteConfigFile_E(ts, g.currentConfigPathname);
    CHECK_E_VOID(ts);
  }

  REQUIRE_SEAM(ts, pageHooks.ComputeCurrentViewNum_E, "the view menu", );
  pageHooks.ComputeCurrentViewNum_E(ts);
  CHECK_E_VOID(ts);
  if (!g.checkedLimitItems.empty()) {
    CheckedRows_E(ts, p);
    CHECK_E_VOID(ts);
  }
  std::vector<View *> &views = Views(ts);
  // The number is tested before it indexes the views; this also catches a profile without views.
  if (g.currentViewNumber < 0 || g.currentViewNumber >= static_cast<long>(views.size())) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  View *view = views[static_cast<size_t>(g.currentViewNumber)];
  g.currentView = view;
  SetLanguageModuleLocalVariable_E(ts, "VIEWNAME", view->name);
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "VIEWNUM", sstring(std::to_string(g.currentViewNumber).c_str()));
  CHECK_E_VOID(ts);

  // A view without subviews skips the whole block below and gets no form, sidebar or filter bar,
  // just the view menu.
  const long subviewCount = static_cast<long>(view->subviews.size());
  bool sidebar = false;
  bool pageFormOpen = false;
  if (subviewCount > 0) {
    g.currentSubview = view->subviews[0].get();
    if (!g.showViewElement.empty() || !g.hideViewElement.empty()) {
      REQUIRE_SEAM(ts, pageHooks.ShowOrHideViewElement_E, "showing and hiding view elements", );
      if (!g.showViewElement.empty()) pageHooks.ShowOrHideViewElement_E(ts, true, g.showViewElement);
      CHECK_E_VOID(ts);
      if (!g.hideViewElement.empty()) pageHooks.ShowOrHideViewElement_E(ts, false, g.hideViewElement);
      CHECK_E_VOID(ts);
    }

    // The page form posts back to the program: a page read off-line
    // (static, mailed) has no program to post to.
    if (g.interactive) {
      WritePageForm_E(ts);
      CHECK_E_VOID(ts);
      pageFormOpen = true;
    }

    // A calendar view is parsed without filters whatever the view or the page says. Otherwise
    // "inherit" takes the page's filters, and other text is used as the view's own.
    const bool calendar = view->subviews[0]->type == subview_type[kCalendarSubview];
    const bool inherit = !calendar && view->filters == "inherit";
    const sstring viewFilters = calendar ? sstring("nofilters") : inherit ? c.filters : view->filters;
    // Every text parsed into the page is kept within the apparent root: a
    // field the text does not name takes its database root.
    ParseFilters_E(ts, p, viewFilters);
    CHECK_E_VOID(ts);
    RestrictFieldLimitsToConfig_E(ts, p);
    CHECK_E_VOID(ts);
    // The thread keeps its own copy with the view's filters. The loop below parses p again for
    // each shown subview without replacing this copy.
    delete ts.pageDescriptor;
    ts.pageDescriptor = new PageDescriptor(p);
    NoteStaticPageData_E(ts, p, true);
    CHECK_E_VOID(ts);
    bool limitedAny = false;
    SetFiltersDescription_E(ts, p, limitedAny);
    CHECK_E_VOID(ts);
    REQUIRE_SEAM(ts, pageHooks.GenerateFilterSummary_E, "the filter summary", );
    // Edit and remove links are offered only when the view inherits the page's filters; a view
    // with its own would not follow a change to them.
    pageHooks.GenerateFilterSummary_E(ts, p, false, inherit);
    CHECK_E_VOID(ts);

    // The first subview decides for the whole page whether the sidebar and the view title appear.
    // A mailed view drops the sidebar when no running statistics address is set, since its links
    // would have no program to reach.
    Subview *first = view->subviews[0].get();
    sidebar = first->IsViewElementVisible("ViewSidebar") &&
              !(c.configuration_mode == "send_view_by_email" && c.running_statistics_url.empty());
    if (sidebar) {
      AddToCGIPage_E(ts, "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\">\n",
                     "<tr>\n");
      CHECK_E_VOID(ts);
      if (limitedAny) {
        AddToCGIPage_E(ts, "<td valign=\"top\" bgcolor=\"#505050\">\n",
                       "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" height=\"100%\">\n", "<tr>\n",
                       "<td valign=\"top\" bgcolor=\"#505050\">\n");
        CHECK_E_VOID(ts);
        AddToCGIPage_E(ts, "&nbsp;&nbsp&nbsp;&nbsp;\n", "</td>\n", "</tr>\n", "</table>\n", "</td>\n");
        CHECK_E_VOID(ts);
      }
      AddToCGIPage_E(ts, "<td valign=\"top\" bgcolor=\"#ffffff\">\n");
      CHECK_E_VOID(ts);
      REQUIRE_SEAM(ts, pageHooks.GenerateViewSidebar_E, "the view sidebar", );
      pageHooks.GenerateViewSidebar_E(ts, p);
      CHECK_E_VOID(ts);
      // This second cell stays open for all that follows and is closed near the end, under the
      // same sidebar flag.
      AddToCGIPage_E(ts, "</td>\n", "<td valign=\"top\">\n");
      CHECK_E_VOID(ts);
    }
    if (first->IsViewElementVisible("ViewTitle")) {
      AddToCGIPage_E(ts,
                     "<table border=\"0\" width=\"100%\"><tr><td bgcolor=\"#e0e0e0\" align=\"center\">\n");
      CHECK_E_VOID(ts);
      AddFontStartToCGIPage_E(ts, TextTypeSubviewName);
      CHECK_E_VOID(ts);
      AddExpandedEscaped_E(ts, view->name);
      CHECK_E_VOID(ts);
      AddFontEndToCGIPage_E(ts, TextTypeSubviewName);
      CHECK_E_VOID(ts);
      AddToCGIPage_E(ts, "</td></tr></table>\n");
      CHECK_E_VOID(ts);
    }
    if (c.place_view_menu_at_top) {
      REQUIRE_SEAM(ts, pageHooks.GenerateViewMenu_E, "the view menu", );
      pageHooks.GenerateViewMenu_E(ts, p);
      CHECK_E_VOID(ts);
    }
    // A copy is needed because storing filters back inside the loop changes the configuration's
    // text. Each round starts from this value, so one subview's filters do not leak into the next.
    const sstring pageFilterText = c.filters;
    g.pageFilterText = pageFilterText;
    REQUIRE_SEAM(ts, reportHooks.GenerateHTMLInstructions_E, "the instructions box", );
    reportHooks.GenerateHTMLInstructions_E(ts, p);
    CHECK_E_VOID(ts);

    // A single subview gets no progress steps, and neither does the static export.
    const bool progress = subviewCount >= 2 && c.configuration_mode != "generate_html_files";
    if (progress) {
      char *title = ProcessDocPage_E(ts, "{GENERATING_SUBVIEWS}");
      CHECK_E_VOID(ts);
      StartProgressBar(ts, title ? title : "", static_cast<double>(subviewCount));
    }
    // Table exports and mailed views write each subview, even one that is switched off for
    // display.
    const bool everySubview =
        c.configuration_mode == "export_view_table" || c.configuration_mode == "send_view_by_email";
    long number = 1;
    for (const std::unique_ptr<Subview> &owned : view->subviews) {
      Subview &s = *owned;
      g.currentSubviewNumber = number;
      SetLanguageModuleLocalVariable_E(ts, "SUBVIEWNAME", s.name);
      CHECK_E_VOID(ts);
      SetLanguageModuleLocalVariable_E(ts, "SUBVIEWNUM", sstring(std::to_string(number).c_str()));
      CHECK_E_VOID(ts);
      SetLanguageModuleLocalVariable_E(ts, "NUMSUBVIEWS", sstring(std::to_string(subviewCount).c_str()));
      CHECK_E_VOID(ts);
      if (progress) {
        SetLanguageModuleLocalVariable_E(ts, "PARAM1", s.name);
        CHECK_E_VOID(ts);
        char *title = ProcessDocPage_E(ts, "{GENERATING_SUBVIEW}");
        CHECK_E_VOID(ts);
        g.progressTitle = title ? title : "";
        DoAdvanceProgressBar_E(ts, static_cast<double>(number));
        CHECK_E_VOID(ts);
      }
      g.currentSubview = &s;
      s.Normalize();
      const bool shown = everySubview || (g.interactive ? s.show : s.showOffline);
      if (shown) {
        bool rewrite = false;
        // A requested sort order or row count applies to each shown subview, and a row count of 0
        // means no change. Normalize runs again because sortBy was replaced after the first call.
        if (!g.changeSort.empty()) {
          s.sortBy = g.changeSort;
          s.Normalize();
          rewrite = true;
        }
        if (g.maxRows != 0) {
          s.maxTableRows = static_cast<int32_t>(g.maxRows);
          rewrite = true;
        }
        // A viewing request never rewrites a profile: the change stays
        // with the page's own temporary configuration, or with the page.
        if (rewrite && g.interactive && !g.currentConfigPathname.empty()) {
          WriteConfigFile_E(ts, g.currentConfigPathname);
          CHECK_E_VOID(ts);
        }
        // Defaults are filled in after the write above, so that write holds the subview's settings
        // without them.
        s.SetDefaults(false, false);
        // The nearest filter text wins: the subview's own, then the view's, then the page's. If
        // the view says "A" and the subview "inherit", "A" is used; if both say "inherit", it is
        // the page's text.
        const sstring filterText = s.filters != "inherit"       ? s.filters
                                   : view->filters != "inherit" ? view->filters
                                                                : pageFilterText;
        ParseFilters_E(ts, p, filterText);
        CHECK_E_VOID(ts);
        RestrictFieldLimitsToConfig_E(ts, p);
        CHECK_E_VOID(ts);
        // The same text goes into the configuration's page filter as well, because the store-back
        // hook takes no descriptor and the link builder below is given both.
        ParseFilters_E(ts, *c.pageFilter, filterText);
        CHECK_E_VOID(ts);
        RestrictFieldLimitsToConfig_E(ts, *c.pageFilter);
        CHECK_E_VOID(ts);
        REQUIRE_SEAM(ts, reportHooks.AddFiltersBackIntoConfig_E, kPageFiltersCapability, );
        reportHooks.AddFiltersBackIntoConfig_E(ts);
        CHECK_E_VOID(ts);
        // A session subview passes false, because its sessions reach beyond the totals of the data
        // shown.
        NoteStaticPageData_E(ts, p, !s.isSessionType);
        CHECK_E_VOID(ts);
        // With one subview the heading is left out, as the view's title already names the report.
        if (subviewCount >= 2) {
          AddToCGIPage_E(
              ts, "<table border=\"0\" width=\"100%\"><tr><td bgcolor=\"#e0e0e0\" align=\"center\">\n");
          CHECK_E_VOID(ts);
          AddFontStartToCGIPage_E(ts, TextTypeSubviewName);
          CHECK_E_VOID(ts);
          AddExpandedEscaped_E(ts, s.name);
          CHECK_E_VOID(ts);
          AddFontEndToCGIPage_E(ts, TextTypeSubviewName);
          CHECK_E_VOID(ts);
          // The link leads to a view of its own for this report. It is left out when there is no
          // such view, in the static export, and in mail without a running statistics address.
          const long more = MoreInformationView(ts, s);
          if (!(c.configuration_mode == "send_view_by_email" && c.running_statistics_url.empty()) &&
              more >= 0 && c.configuration_mode != "generate_html_files") {
            sstring label, link;
            REQUIRE_SEAM(ts, reportHooks.MakeLabelAndLink_E, kPageLinksCapability, );
            reportHooks.MakeLabelAndLink_E(ts, p, *c.pageFilter, more, "", nullptr, "", false, label, link);
            CHECK_E_VOID(ts);
            // The link text brings its own quotes, so none are written around it.
            AddToCGIPage_E(ts, " (<a href=", link.c_str());
            CHECK_E_VOID(ts);
            AddToCGIPageProcessed_E(ts, ">{MORE_INFO}</a>)");
            CHECK_E_VOID(ts);
          }
          AddToCGIPage_E(ts, "</td></tr></table>\n");
          CHECK_E_VOID(ts);
        }
        if (c.generate_bookmark) {
          WriteBookmark_E(ts);
          CHECK_E_VOID(ts);
        }
        // A subview gets its own filter bar only when it names its own filters; otherwise the bar
        // at the top of the page already applies. It has no edit controls.
        if (s.filters != "inherit") {
          REQUIRE_SEAM(ts, pageHooks.GenerateFilterSummary_E, "the filter summary", );
          pageHooks.GenerateFilterSummary_E(ts, p, true, false);
          CHECK_E_VOID(ts);
        }
        AddToCGIPage_E(ts, "<br>\n",
                       "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" align=\"center\">\n",
                       "<tr><td width=\"10\"><spacer type=\"block\" width=\"10\" height=\"1\"></td><td>\n");
        CHECK_E_VOID(ts);
        AddConfiguredText_E(ts, c.sub_view_header);
        CHECK_E_VOID(ts);
        GenerateSubview_E(ts, p);
        CHECK_E_VOID(ts);
        AddConfiguredText_E(ts, c.sub_view_footer);
        CHECK_E_VOID(ts);
        // Puts the page's filters back into p, so the menus after the loop and those below the
        // last subview are built from them and not from this subview's.
        ParseFilters_E(ts, p, pageFilterText);
        CHECK_E_VOID(ts);
        RestrictFieldLimitsToConfig_E(ts, p);
        CHECK_E_VOID(ts);
        REQUIRE_SEAM(ts, reportHooks.AddFiltersBackIntoConfig_E, kPageFiltersCapability, );
        reportHooks.AddFiltersBackIntoConfig_E(ts);
        CHECK_E_VOID(ts);
        // The closing menus belong to the whole page but are written in the round of the last
        // subview, while its table is still open. They follow that subview's element settings and
        // appear only when it is shown.
        if (number == subviewCount) {
          AddToCGIPage_E(ts, "<p>\n", "<center>\n");
          CHECK_E_VOID(ts);
          if (s.IsViewElementVisible("ShowHideMenus") && g.interactive) {
            REQUIRE_SEAM(ts, pageHooks.GenerateShowHideMenu_E, "the show/hide menu", );
            pageHooks.GenerateShowHideMenu_E(ts, p, -1, -1);
            CHECK_E_VOID(ts);
          }
          if (s.IsViewElementVisible("SortMenu") && g.interactive) {
            AddToCGIPage_E(ts, "&nbsp;&nbsp;&nbsp;\n");
            CHECK_E_VOID(ts);
            REQUIRE_SEAM(ts, pageHooks.GenerateSortByMenu_E, "the sort menu", );
            pageHooks.GenerateSortByMenu_E(ts, p);
            CHECK_E_VOID(ts);
          }
          if (s.IsViewElementVisible("ShowHideScopeCheckbox") && g.interactive) {
            AddToCGIPage_E(ts, "<br>\n");
            CHECK_E_VOID(ts);
            AddFontStartToCGIPage_E(ts, TextTypeValue);
            CHECK_E_VOID(ts);
            // The box shows the present state, while its link asks for the opposite: "shmaav+f"
            // when on, "shmaav+t" when off.
            const bool on = c.show_hide_menus_affect_all_views != 0;
            AddToCGIPage_E(ts, "<input name=\"shmaav\" type=\"checkbox\" ", on ? "checked " : "");
            CHECK_E_VOID(ts);
            sstring label, link;
            REQUIRE_SEAM(ts, reportHooks.MakeLabelAndLink_E, kPageLinksCapability, );
            reportHooks.MakeLabelAndLink_E(ts, p, p, g.currentViewNumber, on ? "shmaav+f" : "shmaav+t",
                                           nullptr, "", true, label, link);
            CHECK_E_VOID(ts);
            // Takes off the quotes around the link, since it goes between single quotes in the
            // script: a link of 12 characters keeps the 10 in the middle. One shorter than 2 gives
            // empty text.
            sstring k = link.length() >= 2 ? link.substr(1, link.length() - 2) : sstring();
            AddToCGIPage_E(ts, " onClick=\"location='", k.c_str(), "';\" ", " value=t> ");
            CHECK_E_VOID(ts);
            REQUIRE_SEAM(ts, reportHooks.GetCommandLabel_E, "option labels", );
            sstring commandLabel = reportHooks.GetCommandLabel_E(ts, "shmaav");
            CHECK_E_VOID(ts);
            AddToCGIPage_E(ts, commandLabel.c_str());
            CHECK_E_VOID(ts);
            AddFontEndToCGIPage_E(ts, TextTypeValue);
            CHECK_E_VOID(ts);
          }
          AddToCGIPage_E(ts, "</center><p>\n");
          CHECK_E_VOID(ts);
        }
        AddToCGIPage_E(ts, "</td></tr></table><p>\n");
        CHECK_E_VOID(ts);
      }
      // Hidden subviews are counted too, so a number is the position in the view and not among
      // those shown. After a view of 3 subviews, the global is left at 4.
      number++;
      g.currentSubviewNumber = number;
    }
    if (progress) {
      FinishProgressBar_E(ts);
      CHECK_E_VOID(ts);
    }
  }
  // The counterpart of the menu at the top: the option picks one of the two places.
  if (!c.place_view_menu_at_top) {
    REQUIRE_SEAM(ts, pageHooks.GenerateViewMenu_E, "the view menu", );
    pageHooks.GenerateViewMenu_E(ts, p);
    CHECK_E_VOID(ts);
  }
  if (subviewCount > 0 && sidebar) {
    AddToCGIPage_E(ts, "</td></tr></table>\n");
    CHECK_E_VOID(ts);
  }
  // The form is closed after the sidebar's table, so the menus, sidebar and reports all lie inside
  // it and their controls are submitted with it.
  if (pageFormOpen) {
    AddToCGIPage_E(ts, "</form>");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "<p>\n", "<p>\n");
}
