/*
 * Counts, for each hit on one chosen page, the page hit just before it and just after it in the
 * same visit, and writes the two tallies as side-by-side columns and optionally as export lines.
 * The page comes from the configuration, which a filter on a single page may first overwrite; it
 * is then checked, and a directory is swapped for its default page. Only then is the session
 * analysis read and tallied in arrays indexed by page item, where item 0 stands for the start or
 * end of a visit. WriteColumn_E runs once per column and hands back the number of rows it left
 * out.
 */
#include "sessions/session_page_paths.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "database/compute_subs.h"
#include "database/itemnums.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "reports/field_limit.h"
#include "reports/page_descriptor.h"
#include "reports/page_links.h"
#include "reports/report_hooks.h"
#include "reports/subview.h"
#include "server/add_to_cgi.h"
#include "server/page_buffer.h"
#include "sessions/session.h"
#include "sessions/session_tables.h"
#include "sessions/sessions_info.h"
#include "tables/make_link.h"
#include "tables/row_labels.h"
#include "tables/statistics_fonts.h"

namespace {

// Pairs of page item number and hit count; item 0 is the start of a visit in the left column and
// its end in the right one.
typedef std::vector<std::pair<uint32_t, uint32_t>> PathRows;

constexpr char kDefaultMarker[] = "{default}";
// The length of kDefaultMarker without its terminating null; the two must change together.
constexpr unsigned long kDefaultMarkerLength = 9;

// Cuts the marker only at the end of the text: "/docs/{default}" has 15 characters and keeps the
// first 6, "/docs/".
void CutDefaultMarker(sstring &text) {
  if (text.endsWith(kDefaultMarker)) text = text.substr(0, text.length() - kDefaultMarkerLength);
}

void PathText_E(ThreadStruct &ts, const char *text) {
  AddFontStartToCGIPage_E(ts, TextTypePathText);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, text);
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypePathText);
}

// Does nothing unless a table is being exported, so callers need no test of their own.
void Export_E(ThreadStruct &ts, const sstring &text) {
  if (ts.exportPageBuffer) ts.exportPageBuffer->AddString_E(text.c_str());
}

// The label of a page: its display text, escaped and wrapped on the page,
// raw in an export; without a trailing "{default}".
sstring PageLabel_E(ThreadStruct &ts, const sstring &text) {
  const long pageField = DBFieldNum(*ts.globals, kPageDBField);
  sstring label = ItemName(ts, pageField, text);
  CutDefaultMarker(label);
  if (ts.exportPageBuffer) return label;
  sstring wrapped = WrapLabelForHTML_E(ts, label);
  CHECK_E(ts, sstring());
  return wrapped;
}

// The boxes of the entry step that end the view.
void NoticeBox_E(ThreadStruct &ts, const char *font, const char *text) {
  AddToCGIPage_E(ts, "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"400\">\n", "<tr><td>\n",
                 font);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, text);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</font>\n", "</td></tr>\n", "</table>\n");
}

// A page filter on one bottom-level page chooses that page and gives way to
// the apparent statistics root, in the view's page, the configuration's
// page filter, the option filters and the temporary configuration.
void TakePageFromFilter_E(ThreadStruct &ts, PageDescriptor &page) {
  // Acts only when the filter on the page field is a real limit with exactly one item and that
  // item has no subitems. With no limit, two items or a directory, the filter and the configured
  // page stay as they are.
  const long pageField = DBFieldNum(*ts.globals, kPageDBField);
  FieldLimit *limit = page.GetFieldLimit(pageField);
  if (!limit) return;
  const bool limited = limit->IsLimited_E(false);
  CHECK_E_VOID(ts);
  if (!limited || limit->GetNumLimitItems() != 1) return;
  const unsigned long item = limit->GetFirstLimitItemNum();
  const bool directory = HasTrueSubitems_E(ts, pageField, item);
  CHECK_E_VOID(ts);
  if (directory) return;
  const char *itemText = GetItemFromNum_E(ts, pageField, item);
  CHECK_E_VOID(ts);
  // Kept as a string of its own, because it is used again after several more calls.
  const sstring text = itemText;
  ts.config->page_paths_page = text;
  // The text is one configuration word, whatever characters it holds.
  sstring word = EscapeForConfig_E(ts, text);
  CHECK_E_VOID(ts);
  ReadConfigString_E(ts, "ppp " + word, "(internal config copying page filter to ppp)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  // Set again after the configuration text has been read, so that the option ends up holding
  // exactly the item text, whatever the reading stored.
  ts.config->page_paths_page = text;
  const uint32_t root = GetRoot_E(ts, pageField, false);
  CHECK_E_VOID(ts);
  // Without this widening the analysis would be read through a filter on the chosen page alone,
  // and the pages before and after it could not be listed. The view's page and the configuration's
  // filter each get a FieldLimit object of their own.
  page.SetFieldLimit(pageField, new FieldLimit(ts, static_cast<unsigned long>(pageField), root));
  CHECK_E_VOID(ts);
  if (ts.config->pageFilter) {
    ts.config->pageFilter->SetFieldLimit(pageField,
                                         new FieldLimit(ts, static_cast<unsigned long>(pageField), root));
    CHECK_E_VOID(ts);
    REQUIRE_SEAM(ts, reportHooks.AddFiltersBackIntoConfig_E, kPageFiltersCapability, );
    reportHooks.AddFiltersBackIntoConfig_E(ts);
    CHECK_E_VOID(ts);
  }
  // Written last, so that the file holds both the chosen page and the widened filter.
  if (!ts.globals->tempConfigFilename.empty()) {
    WriteConfigFile_E(ts, ts.globals->tempConfigFilename);
    CHECK_E_VOID(ts);
  }
}

// One column of rows; returns the rows it cut.
uint32_t WriteColumn_E(ThreadStruct &ts, const PageDescriptor &page, const PathRows &rows, bool before) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  const long pageField = DBFieldNum(g, kPageDBField);
  AddToCGIPage_E(ts, "<td valign=\"top\">\n", "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n");
  CHECK_E(ts, 0);
  // Starts again at 0 for each column, so the row limit applies to the two columns separately.
  g.tableRowsShown = 0;
  Subview *subview = GetSubview(ts);
  CHECK_E(ts, 0);
  const unsigned long limit = static_cast<unsigned long>(subview->GetMaxTableRows());
  // In these two modes the row limit is ignored and nothing is cut.
  const bool whole = c.internal_scratch_option == "exportall" || c.configuration_mode == "export_view_table";
  uint32_t cut = 0;
  for (const auto &[item, count] : rows) {
    AddToCGIPage_E(ts, "<tr><td valign=\"top\">");
    CHECK_E(ts, 0);
    PathText_E(ts, "...");
    CHECK_E(ts, 0);
    AddToCGIPage_E(ts, "</td><td>\n");
    CHECK_E(ts, 0);
    if (!whole && g.tableRowsShown >= limit) {
      // With 120 rows and a limit of 50, the 51st pass finds 50 rows shown and cuts 120 - 50 = 70.
      // The row whose "..." cell is already open then carries the message, and the loop ends.
      cut = static_cast<uint32_t>(rows.size()) - g.tableRowsShown;
      SetLanguageModuleLocalVariable_E(ts, "PARAM1", FormatInteger(ts, cut));
      CHECK_E(ts, 0);
      PathText_E(ts, "&nbsp;{VISITORS_MORE_LINES}");
      CHECK_E(ts, 0);
      AddToCGIPage_E(ts, "</td></tr>\n");
      CHECK_E(ts, 0);
      break;
    }
    // Set anew for each row before its dictionary texts are processed, so that they can use this
    // row's count.
    SetLanguageModuleLocalVariable_E(ts, "HITS", FormatInteger(ts, count));
    CHECK_E(ts, 0);
    // Exported, a row is the page, the side of the chosen page it lies on
    // and the hits: "/index.html,before,12".
    if (item == 0) {
      PathText_E(ts, before ? "{NO_PREDECESSOR_INFO}\n" : "{NO_SUCCESSOR_INFO}\n");
      CHECK_E(ts, 0);
      Export_E(ts, before ? "entry" : "exit");
      CHECK_E(ts, 0);
    } else {
      const char *itemText = GetItemFromNum_E(ts, pageField, item);
      CHECK_E(ts, 0);
      sstring text = itemText;
      // Cut from the link text as well as from the label. For "/docs/{default}" the link names
      // "/docs/", and when it is followed GenerateSessionsPagePaths_E finds a directory and puts
      // the marker back.
      CutDefaultMarker(text);
      sstring label = PageLabel_E(ts, text);
      CHECK_E(ts, 0);
      if (ts.exportPageBuffer) {
        sstring line = label;
        // A comma in a page name would split the name over two fields of the export line.
        line.ReplaceAll_E(ts, ",", ";");
        CHECK_E(ts, 0);
        Export_E(ts, line);
        CHECK_E(ts, 0);
      }
      // Following the link sets page_paths_page to exactly this text.
      sstring words = "ppp+" + LinkWord(text, true);
      sstring linkLabel, link;
      MakeLabelAndLink_E(ts, page, page, g.currentViewNumber, words, nullptr, "", true, linkLabel, link);
      CHECK_E(ts, 0);
      AddFontStartToCGIPage_E(ts, TextTypePathText);
      CHECK_E(ts, 0);
      AddToCGIPageProcessed_E(ts, before ? "{PREDECESSOR_INFO}\n" : "{SUCCESSOR_INFO}\n");
      CHECK_E(ts, 0);
      // Without a link the label is still written, as plain text.
      if (link.empty()) {
        AddToCGIPage_E(ts, label.c_str(), "\n");
      } else {
        AddToCGIPage_E(ts, "<a href=", link.c_str(), ">", label.c_str(), "</a>\n");
      }
      CHECK_E(ts, 0);
      AddFontEndToCGIPage_E(ts, TextTypePathText);
      CHECK_E(ts, 0);
    }
    AddToCGIPage_E(ts, "</td></tr>\n");
    CHECK_E(ts, 0);
    // Completes the export line begun above by the page name, "entry" or "exit": "entry" followed
    // by ",before," and 12 gives "entry,before,12".
    Export_E(ts, sstring(before ? ",before," : ",after,") + LongToString(ts, count) + "\n");
    CHECK_E(ts, 0);
    g.tableRowsShown++;
  }
  AddToCGIPage_E(ts, "</table>\n", "</td>\n");
  CHECK_E(ts, 0);
  return cut;
}

}  // namespace

// Runs in a fixed order: settle the page, write the entry box, validate the page, tally the
// sessions, then write the columns. Each way the page can be unusable ends the view early, with a
// notice on the page or, during an export, mostly with an error instead.
void GenerateSessionsPagePaths_E(ThreadStruct &ts, const PageDescriptor &callerPage) {
  if (!RequireSessionFields_E(ts, "{SUBVIEW_TYPE_session_page_paths}")) return;
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  const long pageField = DBFieldNum(g, kPageDBField);
  // The filter may be replaced below, so this works on a copy and the caller's descriptor keeps
  // its own.
  PageDescriptor page(callerPage);
  TakePageFromFilter_E(ts, page);
  CHECK_E_VOID(ts);

  // The entry box, in every mode.
  AddToCGIPageProcessed_E(ts, "<center>{PAGE_PATHS_PAGE_LABEL}: ");
  CHECK_E_VOID(ts);
  // Read after the filter step, so the box shows a page taken from the filter.
  sstring boxValue = EscapeForForm_E(ts, c.page_paths_page);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"text\" size=\"60\" name=\"page_paths_page\" value=\"", boxValue.c_str(),
                 "\"></center><p>\n");
  CHECK_E_VOID(ts);

  // The texts that name the typed page read it from a local variable made
  // safe for the page and the dictionary.
  const char *shownPage = EscapeStringForHTML_E(ts, c.page_paths_page.c_str());
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "page_paths_page", InertText(shownPage));
  CHECK_E_VOID(ts);
  // An export has no box to type the page in: it is named on the command
  // line, and one that is missing or cannot be used is refused.
  if (c.page_paths_page.empty()) {
    if (ts.exportPageBuffer) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_EXPORT_PAGE_PATHS_PAGE_NEEDED}", CurrentViewName(ts));
      return;
    }
    NoticeBox_E(ts, "<font size=\"-1\">\n", "{NO_PAGE_PATHS_PAGE_ENTERED}<p>\n");
    return;
  }
  const bool exists = ItemExists_E(ts, pageField, c.page_paths_page.c_str());
  CHECK_E_VOID(ts);
  if (!exists && ts.exportPageBuffer) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_EXPORT_PAGE_PATHS_PAGE_UNKNOWN}", c.page_paths_page);
    return;
  }
  if (!exists) {
    AddToCGIPage_E(ts, "<font color=\"#ff0000\">\n");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{UNKNOWN_PAGE_PATHS_PAGE}<p>\n");
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</font>\n");
    return;
  }
  uint32_t chosen = GetNumFromItem_E(ts, pageField, c.page_paths_page.c_str());
  CHECK_E_VOID(ts);
  const bool directory = HasTrueSubitems_E(ts, pageField, chosen);
  CHECK_E_VOID(ts);
  // A directory can be used only through its default page: "/docs/" needs an existing item
  // "/docs/{default}" that has no subitems itself.
  if (directory) {
    const sstring defaultPage = c.page_paths_page + kDefaultMarker;
    bool usable = ItemExists_E(ts, pageField, defaultPage.c_str());
    CHECK_E_VOID(ts);
    uint32_t defaultItem = 0;
    if (usable) {
      defaultItem = GetNumFromItem_E(ts, pageField, defaultPage.c_str());
      CHECK_E_VOID(ts);
      const bool parent = HasTrueSubitems_E(ts, pageField, defaultItem);
      CHECK_E_VOID(ts);
      usable = !parent;
    }
    if (!usable && ts.exportPageBuffer) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_EXPORT_PAGE_PATHS_PAGE_DIRECTORY}", c.page_paths_page);
      return;
    }
    if (!usable) {
      NoticeBox_E(ts, "<font color=\"#ff0000\">\n", "{PAGE_PATHS_PAGE_IS_DIRECTORY}<p>\n");
      return;
    }
    chosen = defaultItem;
    // The entry box has already been written, so it still shows the directory as it was given.
    c.page_paths_page = defaultPage;
  }

  SessionsInfo *info = SessionReportAnalysis_E(ts, page, "{SUBVIEW_TYPE_session_page_paths}", false);
  if (!info) return;

  const uint32_t pages = NumItems(ts, pageField);
  // Indexed by page item number; the highest index used is pages, and index 0 collects visits that
  // start or end at the chosen page.
  std::vector<uint32_t> before(static_cast<size_t>(pages) + 2, 0), after(static_cast<size_t>(pages) + 2, 0);
  uint64_t total = 0;
  for (uint32_t s = 0; s < info->numSessions; s++) {
    const Session *session = info->sessions[s];
    if (!session) continue;
    // Counts hits, not visits. For chosen page 5 and a visit 5, 7, 5, the first hit adds to
    // before[0] and after[7] and the last to before[7] and after[0], so total becomes 2. A page
    // hit twice in a row is its own neighbour.
    for (uint32_t k = 0; k < session->numHits; k++) {
      if (session->HitPage(k) != chosen) continue;
      const uint32_t previous = k == 0 ? 0 : session->HitPage(k - 1);
      const uint32_t next = k + 1 == session->numHits ? 0 : session->HitPage(k + 1);
      // Checked before the counters are touched, since a larger item number could index past the
      // end of the arrays.
      if (previous > pages || next > pages) {
        RAISE_INTERNAL_ERROR(ts);
        return;
      }
      total++;
      before[previous]++;
      after[next]++;
    }
  }
  PathRows beforeRows, afterRows;
  // Rows are gathered in item order and the sort is stable, so equal counts stay in item order,
  // with the start or end row first among them.
  for (uint32_t n = 0; n <= pages; n++) {
    if (before[n] != 0) beforeRows.emplace_back(n, before[n]);
    if (after[n] != 0) afterRows.emplace_back(n, after[n]);
  }
  auto larger = [](const auto &a, const auto &b) { return a.second > b.second; };
  std::stable_sort(beforeRows.begin(), beforeRows.end(), larger);
  std::stable_sort(afterRows.begin(), afterRows.end(), larger);

  const char *chosenText = GetItemFromNum_E(ts, pageField, chosen);
  CHECK_E_VOID(ts);
  sstring chosenLabel = PageLabel_E(ts, chosenText);
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PAGE", InertText(chosenLabel));
  CHECK_E_VOID(ts);
  // One table: its heading, then the rows before the page and after it.
  if (ts.exportPageBuffer) {
    sstring page = chosenLabel;
    // The heading is part of the exported table too, so a comma in the page name must not add a
    // field to it.
    page.ReplaceAll_E(ts, ",", ";");
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(page));
    CHECK_E_VOID(ts);
    const char *heading = ProcessDocPage_E(ts, "{PAGE_PATHS_EXPORT_HEADING}");
    CHECK_E_VOID(ts);
    Export_E(ts, sstring(heading ? heading : "") + "\n");
  }
  // The page exists but no session in this analysis hit it. An export has its heading by now and
  // gets no rows.
  if (total == 0) {
    PathText_E(ts, "<p><center>{PAGE_PATHS_PAGE_NO_HITS}</center></p>\n");
    return;
  }
  SetLanguageModuleLocalVariable_E(ts, "HITS", FormatInteger(ts, static_cast<long>(total)));
  CHECK_E_VOID(ts);
  PathText_E(ts, "<p><center>{PAGE_PATHS_PAGE_OF_LABEL}</center></p>\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n", "<tr>\n");
  CHECK_E_VOID(ts);

  // The toolbar under the view offers more rows by the larger cut of the
  // two columns.
  g.tableRowsCut = 0;
  // The cut is returned rather than stored, because the second column must not overwrite the first
  // one's before the two are compared.
  const uint32_t cutBefore = WriteColumn_E(ts, page, beforeRows, true);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<td>");
  CHECK_E_VOID(ts);
  PathText_E(ts, "&nbsp;&nbsp;\n");
  CHECK_E_VOID(ts);
  // Draws a grey line one pixel wide between the columns, with a padding cell on either side.
  AddToCGIPage_E(ts, "</td>\n", "<td bgcolor=\"#808080\" width=\"1\">\n",
                 "<spacer type=\"block\" width=\"1\" height=\"1\" />\n", "</td>\n", "<td>");
  CHECK_E_VOID(ts);
  PathText_E(ts, "&nbsp;&nbsp;\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td>\n");
  CHECK_E_VOID(ts);
  const uint32_t cutAfter = WriteColumn_E(ts, page, afterRows, false);
  CHECK_E_VOID(ts);
  // Cuts of 70 and 20 give 70, enough to show every row of both columns.
  g.tableRowsCut = std::max(cutBefore, cutAfter);
  AddToCGIPage_E(ts, "</tr>\n", "</table>\n");
}
