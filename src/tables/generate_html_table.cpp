/*
 * Builds a whole report table: heading, item rows, summary rows, an optional filter row and the
 * toolbar. GenerateHTMLTable_E runs the sequence and counts the columns while it writes the
 * heading, a number the filter row later needs for its spans. Rows within the limit go to
 * GenerateHTMLRow_E; the others are summed into a remainder, which is joined by the rows left out
 * at collection and feeds the remainder row. Heading and item rows walk the same column arrays,
 * which keeps them aligned.
 */
#include "tables/generate_html_table.h"

#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "control/progress_bar.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "database/itemnums.h"
#include "database/xref_group.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "reports/page_descriptor.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "tables/generate_html_cutoffs_row.h"
#include "tables/generate_html_row.h"
#include "tables/help_links.h"
#include "tables/make_link.h"
#include "tables/statistics_fonts.h"
#include "tables/table_cells.h"

namespace {

struct ColumnHeading {
  const char *sortName;  // null: no sort link
  const char *label;
  bool expand;  // the label is expanded, not a plain variable
  // true: a help link follows the label
  bool help;
};

// The position is the ValueColumn value, so a new column needs its entry at the same place here
// and in kValueColumnElements. Labels marked for expansion carry their own braces for
// ProcessDocPage_E, while the others are bare names for GetLanguageModuleVariable_E; flag and
// spelling have to change together.
constexpr ColumnHeading kHeadings[kValueColumnCount] = {
    {"total_time_spent", "TOTAL_TIME_SPENT_COLUMN_LABEL", false, false},
    {nullptr, "AVERAGE_TIME_SPENT_COLUMN_LABEL", false, false},
    {nullptr, "VISITOR_ID_COLUMN_LABEL", false, false},
    {nullptr, "START_TIME_COLUMN_LABEL", false, false},
    {nullptr, "END_TIME_COLUMN_LABEL", false, false},
    {nullptr, "DURATION_COLUMN_LABEL", false, false},
    {"hits", "{HITS_COLUMN_LABEL}", true, true},
    {"hits", "{HITS_PERCENT_COLUMN_LABEL}", true, false},
    {"page_views", "PAGE_VIEWS_COLUMN_LABEL", false, true},
    {"page_views", "PAGE_VIEWS_PERCENT_COLUMN_LABEL", false, false},
    {"bandwidth", "BYTES_COLUMN_LABEL", false, true},
    {"bandwidth", "BYTES_PERCENT_COLUMN_LABEL", false, false},
    {"visitors", "{VISITORS_COLUMN_LABEL}", true, true},
    {"visitors", "{VISITORS_PERCENT_COLUMN_LABEL}", true, false},
    {"sessions", "SESSIONS_COLUMN_LABEL", false, true},
    {"sessions", "SESSIONS_PERCENT_COLUMN_LABEL", false, false},
};

// These two arrays run parallel to kBarColumnElements. A sort name is appended to
// cgionly_changesort_ in the link, so it is part of the request the page sends back, not a display
// text.
constexpr const char *kBarSortNames[5] = {"hits", "page_views", "bandwidth", "visitors", "sessions"};
constexpr const char *kBarLabels[5] = {"{HITS_BAR_COLUMN_LABEL}\n", "{PAGE_VIEWS_BAR_COLUMN_LABEL}\n",
                                       "{BYTES_BAR_COLUMN_LABEL}\n", "{VISITORS_BAR_COLUMN_LABEL}\n",
                                       "{SESSIONS_BAR_COLUMN_LABEL}\n"};

sstring Expand_E(ThreadStruct &ts, const char *text) {
  const char *expanded = ProcessDocPage_E(ts, text);
  CHECK_E(ts, sstring());
  return expanded;
}

// The heading of the label column, cut to max_table_item_length.
sstring LabelHeading_E(ThreadStruct &ts, const Subview &subview, long field) {
  struct Typed {
    SubviewTypeIndex type;
    const char *text;
  };
  // The first matching type wins. A table whose field is -1 relies on an entry here, since the
  // fallback below asks for the name of a database field.
  static constexpr Typed kTyped[] = {
      {kAverageDaysOfWeekSubview, "{DAY_OF_WEEK_AVERAGE_HEADING}"},
      {kDaysOfWeekComputedSubview, "{DAY_OF_WEEK_HEADING}"},
      {kAverageHoursOfDaySubview, "{HOUR_OF_DAY_AVERAGE_HEADING}"},
      {kHoursOfDayComputedSubview, "{HOUR_OF_DAY_HEADING}"},
      {kEntryPagesSubview, "{ENTRY_PAGES_HEADING}"},
      {kExitPagesSubview, "{EXIT_PAGES_HEADING}"},
      {kSearchTermsComputedSubview, "{SEARCH_TERMS_COMPUTED_HEADING}"},
      {kTimePerPageSubview, "{CAPITALIZE:{FIELD_NAME_PAGE}}"},
      {kSessionVisitorsSubview, "{SESSION_VISITORS_HEADING}"},
      {kSessionsSubview, "{SESSIONS_HEADING}"},
  };
  sstring heading;
  bool typed = false;
  for (const Typed &t : kTyped) {
    if (!subview.IsType(t.type)) continue;
    heading = Expand_E(ts, t.text);
    CHECK_E(ts, sstring());
    typed = true;
    break;
  }
  if (!typed) {
    sstring name = GetFieldNameFromDBFieldNum_E(ts, field);
    CHECK_E(ts, sstring());
    sstring description = GetLanguageModuleVariable_E(ts, "FIELD_DESCRIPTION_" + name);
    CHECK_E(ts, sstring());
    heading = Expand_E(ts, description.c_str());
    CHECK_E(ts, sstring());
  }
  const long length = ts.config->max_table_item_length;
  // With a limit of 20, a heading of 26 characters keeps its first 17 and gains three dots, 20 in
  // all. A limit below 3 leaves the heading whole, because length - 3 would be negative and wrap
  // to a huge number in the cast.
  if (length >= 3 && static_cast<long>(heading.length()) > length)
    heading = heading.substr(0, static_cast<unsigned long>(length - 3)) + "...";
  return heading;
}

sstring ColumnLabel_E(ThreadStruct &ts, const ColumnHeading &heading) {
  if (heading.expand) return Expand_E(ts, heading.label);
  sstring label = GetLanguageModuleVariable_E(ts, heading.label);
  CHECK_E(ts, sstring());
  // A label built of other texts ("{CAPITALIZE:{VISITOR_NAME}} id") is
  // shown expanded.
  if (label.contains('{')) return Expand_E(ts, label.c_str());
  return label;
}

// The label of a row: its record's, else its item's text.
sstring CutLabel_E(ThreadStruct &ts, long field, unsigned long item, const SortedInfo &record) {
  if (!record.label.empty()) return record.label;
  const char *text = GetItemFromNum_E(ts, field, item);
  CHECK_E(ts, sstring());
  return text;
}

bool OneSubviewView(ThreadStruct &ts) {
  // With no current view the answer is false, so no progress bar is started.
  const View *view = static_cast<const View *>(ts.globals->currentView);
  return view && view->subviews.size() == 1;
}

}  // namespace

void AddTableSortLink_E(ThreadStruct &ts, const PageDescriptor &page, const char *sortName) {
  // Outside interactive pages nothing is written. EndTableSortLink_E tests the same flag, so the
  // tags stay balanced as long as callers use the two as a pair.
  if (!ts.globals->interactive) return;
  sstring label, link;
  // The sort name becomes part of the link's command, for example cgionly_changesort_hits.
  // MakeLabelAndLink_E also fills label, but the heading writes its own text, so link is the one
  // result used.
  MakeLabelAndLink_E(ts, page, page, ts.globals->currentViewNumber, sstring("cgionly_changesort_") + sortName,
                     nullptr, "", true, label, link);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<a href=", link.c_str(), ">");
  CHECK_E_VOID(ts);
}

void EndTableSortLink_E(ThreadStruct &ts) {
  if (!ts.globals->interactive) return;
  AddToCGIPage_E(ts, "</a>");
  CHECK_E_VOID(ts);
}

void AddFilterCheckboxRow_E(ThreadStruct &ts, const PageDescriptor &page, long columns, bool pieColumn) {
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  const bool rowNumbers = subview->IsViewElementVisible("RowNumbers");
  std::string leading;
  // columns counts the whole width, and d is what remains after the empty leading cells. With row
  // numbers, pie, checkbox, label, two value columns and the bar column, columns is 7 and d is 5:
  // the first row is 2 empty cells, 1 grey cell and a span of 4, the second 2 empty cells and a
  // span of 5.
  long d = columns;
  if (rowNumbers) {
    leading += "<td></td>\n";
    d--;
  }
  if (pieColumn) {
    leading += "<td></td>\n";
    d--;
  }
  std::string first = "<tr>\n" + leading +
                      "<td bgcolor=\"#a0a0a0\">&nbsp;</td>\n<td colspan=" + std::to_string(d - 1) +
                      "></td>\n</tr>\n";
  AddToCGIPage_E(ts, first.c_str());
  CHECK_E_VOID(ts);
  std::string second = "<tr>\n" + leading + "<td colspan=" + std::to_string(d) +
                       " bgcolor=\"#a0a0a0\">\n<font color=\"#ffffff\">Filter:\n"
                       "<input type=\"hidden\" name=cgionly_doChecksOptionNum value=\"\">\n"
                       "<select class=\"FormLt1\" onChange=\"this.form.cgionly_doChecksOptionNum.value = "
                       "this.options[this.selectedIndex].value; this.form.submit();\">"
                       "<option selected>\n<option value=limit_to_checked>";
  AddToCGIPage_E(ts, second.c_str());
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{SHOW_CHECKED_DATA_IN_CURRENT_VIEW}\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<option>-\n");
  CHECK_E_VOID(ts);

  // The copy takes an extra limit on this table's field, so the search below asks about a page
  // already narrowed to an item, as it would be after ticking a checkbox. The caller's page stays
  // unchanged.
  PageDescriptor probe(page);
  if (subview->dbFieldNum >= 0) {
    probe.SetFieldLimit(subview->dbFieldNum,
                        new FieldLimit(ts, static_cast<unsigned long>(subview->dbFieldNum), 2));
    CHECK_E_VOID(ts);
  }
  std::vector<View *> &views = Views(ts);
  for (size_t i = 0; i < views.size(); i++) {
    bool offered = false;
    for (const auto &other : views[i]->subviews) {
      // One subview with a matching group is enough to offer the view, so the search stops there
      // and the view is listed once. An error raised during the search is picked up by the CHECK
      // after the loop.
      if (FindXrefGroupForPage(ts, probe, other->dbFieldNum)) {
        offered = true;
        break;
      }
    }
    CHECK_E_VOID(ts);
    if (!offered) continue;
    // The option names the view by its position in Views(ts), so the submitted value has a meaning
    // only while that order stays the same.
    AddToCGIPage_E(ts, "<option value=limit_to_checked_and_switch_to_view_", std::to_string(i).c_str(), ">");
    CHECK_E_VOID(ts);
    // The view's name is configuration text: inert before it reaches the
    // expander, and escaped for the page.
    const char *name = EscapeStringForHTML_E(ts, InertText(views[i]->name).c_str());
    CHECK_E_VOID(ts);
    // PARAM1 is set anew for each offered view and has to be in place before the next text is
    // expanded, or the entry would carry the name of an earlier view.
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", name);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{SHOW_CHECKED_DATA_IN_VIEW}\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</select></font>\n", "</td>\n", "</tr>\n");
  CHECK_E_VOID(ts);
}

void GenerateHTMLTable_E(ThreadStruct &ts, TableRows &rows, const PageDescriptor &page, long field,
                         SortedInfo &maxima, SortedInfo &totals, long pieRows) {
  ConfigStruct &c = *ts.config;
  GlobalsStruct &g = *ts.globals;
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  auto visible = [&](const char *element) { return subview->IsViewElementVisible(element); };

  // Heading.
  AddToCGIPage_E(ts, "<input type=\"hidden\" name=\"cgionly_table_dbfieldnum\" value=",
                 std::to_string(field).c_str(), ">\n");
  CHECK_E_VOID(ts);
  // Each visible bar column has its heading in a table row of its own, so the other heading cells
  // must span that many rows. Three bars give a rowspan of 3; with no bars the span is 1, as the
  // heading still takes one row.
  long bars = 0;
  for (const char *bar : kBarColumnElements)
    if (visible(bar)) bars++;
  const long span = bars > 0 ? bars : 1;
  const std::string spanText = std::to_string(span);
  AddToCGIPage_E(ts, "<center>\n",
                 c.compact_tables ? "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n"
                                  : "<table border=\"1\" cellspacing=\"0\" bordercolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  StartTableRow_E(ts);
  CHECK_E_VOID(ts);
  long columns = 0;
  if (visible("RowNumbers")) {
    AddToCGIPage_E(ts, "<td rowspan=\"", spanText.c_str(), "\"></td>\n");
    CHECK_E_VOID(ts);
    columns++;
  }
  const bool pieColumn = AnyPieChartVisible_E(ts);
  CHECK_E_VOID(ts);
  if (pieColumn) {
    AddToCGIPage_E(ts, "<td rowspan=", spanText.c_str(), "></td>\n");
    CHECK_E_VOID(ts);
    columns++;
  }
  if (visible("FilterCheckboxes")) {
    AddToCGIPage_E(ts, "<td rowspan=", spanText.c_str(), "></td>\n");
    CHECK_E_VOID(ts);
    columns++;
  }

  static const CCColor kHeadingGrey = {1, 1, 1};
  StartTableColumn_E(ts, &kHeadingGrey, 0.875, true, true, span);
  CHECK_E_VOID(ts);
  // Alphabetical sorting takes precedence when both kinds are available; with neither, the label
  // heading gets no link.
  const char *labelSort = subview->AlphaSortAvailable()   ? "alphabetically"
                          : subview->ChronSortAvailable() ? "chronological"
                                                          : nullptr;
  if (labelSort) {
    AddTableSortLink_E(ts, page, labelSort);
    CHECK_E_VOID(ts);
  }
  sstring heading = LabelHeading_E(ts, *subview, field);
  CHECK_E_VOID(ts);
  AddToTableCell_E(ts, heading.c_str());
  CHECK_E_VOID(ts);
  if (labelSort) {
    EndTableSortLink_E(ts);
    CHECK_E_VOID(ts);
  }
  EndTableColumn_E(ts, true);
  CHECK_E_VOID(ts);
  columns++;

  for (int column = 0; column < kValueColumnCount; column++) {
    if (!visible(kValueColumnElements[column])) continue;
    columns++;
    const ColumnHeading &h = kHeadings[column];
    StartTableColumn_E(ts, ValueColumnColor(ts, column), 0.8, true, column == kVisitorIDColumn, span);
    CHECK_E_VOID(ts);
    if (h.sortName) {
      AddTableSortLink_E(ts, page, h.sortName);
      CHECK_E_VOID(ts);
    }
    sstring label = ColumnLabel_E(ts, h);
    CHECK_E_VOID(ts);
    // The start and end time headings get the same centring as their item cells. It is written as
    // page markup, so it stays out of the exported label.
    const bool framed = column == kStartTimeColumn || column == kEndTimeColumn;
    if (framed) {
      AddToCGIPage_E(ts, "<center>&nbsp;");
      CHECK_E_VOID(ts);
    }
    AddToTableCell_E(ts, label.c_str());
    CHECK_E_VOID(ts);
    if (framed) {
      AddToCGIPage_E(ts, "&nbsp;</center>");
      CHECK_E_VOID(ts);
    }
    if (h.sortName) {
      EndTableSortLink_E(ts);
      CHECK_E_VOID(ts);
    }
    if (h.help) {
      AddHelpOnLinkLabel_E(ts, "faq-datatypes", "");
      CHECK_E_VOID(ts);
    }
    EndTableColumn_E(ts, true);
    CHECK_E_VOID(ts);
  }
  // Counted even when no bar is visible, because GenerateHTMLRow_E writes its bar cell on the page
  // regardless.
  columns++;  // the bar column

  bool firstBar = true;
  for (int bar = 0; bar < 5; bar++) {
    if (!visible(kBarColumnElements[bar])) continue;
    if (!firstBar) {
      AddToCGIPage_E(ts, "<tr>\n");
      CHECK_E_VOID(ts);
    }
    sstring colour = ColorToHTMLColor(*BarColumnColor(ts, bar), 0.8);
    AddToCGIPage_E(ts, "<td bgcolor=\"", colour.c_str(), "\">\n");
    CHECK_E_VOID(ts);
    AddFontStartToCGIPage_E(ts, TextTypeTableHeading);
    CHECK_E_VOID(ts);
    AddTableSortLink_E(ts, page, kBarSortNames[bar]);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, kBarLabels[bar]);
    CHECK_E_VOID(ts);
    EndTableSortLink_E(ts);
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypeTableHeading);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</td>\n");
    CHECK_E_VOID(ts);
    // The first bar heading finishes the row that holds all the other headings, so it is closed
    // with EndTableRow_E to match StartTableRow_E. Later bars opened a plain row of their own and
    // close it the same way. With no bar visible, the test after the loop closes the heading row
    // instead.
    if (firstBar) {
      EndTableRow_E(ts);
    } else {
      AddToCGIPage_E(ts, "</tr>\n");
    }
    CHECK_E_VOID(ts);
    firstBar = false;
  }
  if (firstBar) {
    EndTableRow_E(ts);
    CHECK_E_VOID(ts);
  }

  // Item rows; n counts those the table left out as it collected them
  // (all cut rows, between the rows kept).
  const RowsLeftOut &leftOut = rows.leftOut;
  // n is the full number of rows, while kept is what can be walked here. The limit is judged
  // against n, so rows dropped during collection still count.
  const long n = static_cast<long>(rows.Collected());
  const long kept = static_cast<long>(rows.size());
  const bool progress = OneSubviewView(ts) && c.configuration_mode != "generate_html_files";
  if (progress) {
    sstring title = Expand_E(ts, "{BUILDING_TABLE_ROWS}");
    CHECK_E_VOID(ts);
    StartProgressBar(ts, title, static_cast<double>(n));
    CHECK_E_VOID(ts);
  }
  const bool all = c.internal_scratch_option == "exportall" || c.configuration_mode == "export_view_table";
  const long limit = subview->GetMaxTableRows();
  long shown = 0, cut = 0;
  sstring firstCut, lastCut;
  long lastCutRow = -1;
  SortedInfo remainder;
  const bool oneSubview = OneSubviewView(ts);
  for (long r = 0; r < kept; r++) {
    auto &[item, record] = rows[static_cast<size_t>(r)];
    // When a single row would be cut, it is shown instead, since a remainder row would take the
    // same space. With limit 10 and n 11, the row at index 10 has shown + 1 == 11 and is written;
    // with n 12 it is cut, and because shown then stops growing, so are the rows after it. all
    // switches cutting off altogether.
    const bool isCut = !all && shown >= limit && shown + 1 != n;
    // A cut row only adds to the remainder: the progress (and a cancel)
    // is looked at once per block of them, not for each of a table's
    // thousands.
    if (!isCut || r % 1024 == 0) {
      // Called even when no progress bar was started. With several subviews the position is
      // replaced by -1.0, as r would describe this table alone.
      DoAdvanceProgressBar_E(ts, oneSubview ? static_cast<double>(r) : -1.0);
      CHECK_E_VOID(ts);
    }
    if (isCut) {
      // Only the first and the last cut label are shown: the last is looked
      // up once the rows are done.
      if (cut == 0) {
        firstCut = CutLabel_E(ts, field, item, record);
        CHECK_E_VOID(ts);
      }
      lastCutRow = r;
      cut++;
      remainder.hits += record.hits;
      remainder.pageViews += record.pageViews;
      remainder.bytes += record.bytes;
      remainder.duration += record.duration;
      continue;
    }
    PageDescriptor rowPage(page);
    // The limit narrows the copied page to this row's item, and the row's label and links are
    // built from it. Item 0 and field -1 have no item to narrow to, so rowPage then equals page.
    if (item != 0 && field != -1) {
      rowPage.SetFieldLimit(field, new FieldLimit(ts, static_cast<unsigned long>(field), item));
      CHECK_E_VOID(ts);
    }
    // GenerateHTMLRow_E may rewrite the label, so it works on a copy and rows keeps its records as
    // collected. shown serves as the row index, which row numbers and pie colours follow.
    SortedInfo copy = record;
    GenerateHTMLRow_E(ts, page, rowPage, field, shown, copy, totals, maxima, pieRows);
    CHECK_E_VOID(ts);
    shown++;
  }
  if (progress) {
    FinishProgressBar_E(ts);
    CHECK_E_VOID(ts);
  }
  if (lastCutRow >= 0) {
    auto &[item, record] = rows[static_cast<size_t>(lastCutRow)];
    lastCut = CutLabel_E(ts, field, item, record);
    CHECK_E_VOID(ts);
  }
  // Joined only after the loop, because cut == 0 is the loop's test for the first cut label. From
  // here on cut covers both the rows skipped above and those never kept.
  cut += static_cast<long>(leftOut.count);
  remainder.hits += leftOut.hits;
  remainder.pageViews += leftOut.pageViews;
  remainder.bytes += leftOut.bytes;
  remainder.duration += leftOut.duration;

  // Summary rows.
  if (cut > 0 && visible("RemainderRow")) {
    GenerateHTMLCutoffsRow_E(ts, page, field, cut, firstCut, lastCut, remainder, totals, false, false, n);
    CHECK_E_VOID(ts);
  }
  // Recorded whether or not the remainder row is visible, and with the left-out rows already
  // included in the cut count.
  g.tableRowsShown = static_cast<uint32_t>(shown);
  g.tableRowsCut = static_cast<uint32_t>(cut);
  // An exported table without rows is its heading line alone.
  const bool summaries = n > 0 || !ts.exportPageBuffer;
  if (summaries && visible("AveragesRow")) {
    SortedInfo averages;
    const uint64_t count = static_cast<uint64_t>(shown + cut);
    if (count > 0) {
      // The sums start from the left-out rows, as the loop sees just the kept ones while count
      // covers both. Skipping this would pull the averages down.
      uint64_t hits = leftOut.hits, pageViews = leftOut.pageViews;
      int64_t visitors = leftOut.visitors;
      double bytes = leftOut.bytes;
      for (const auto &[item, record] : rows) {
        hits += record.hits;
        pageViews += record.pageViews;
        visitors += record.visitors;
        bytes += record.bytes;
      }
      // Whole-number division drops the fraction for hits and page views: 7 hits over 2 rows
      // average 3. Bytes stay a double, so 7 bytes would average 3.5.
      averages.hits = hits / count;
      averages.pageViews = pageViews / count;
      // The cast keeps the division signed; against an unsigned count, a negative sum would turn
      // into a huge positive one.
      averages.visitors = visitors / static_cast<int64_t>(count);
      averages.bytes = bytes / static_cast<double>(count);
    }
    GenerateHTMLCutoffsRow_E(ts, page, field, 0, "", "", averages, averages, false, true, n);
    CHECK_E_VOID(ts);
  }
  if (summaries && visible("TotalsRow")) {
    GenerateHTMLCutoffsRow_E(ts, page, field, 0, "", "", totals, totals, true, false, n);
    CHECK_E_VOID(ts);
  }
  // This has to come after the heading, which completes columns, and before the table is closed,
  // since it adds table rows.
  if (visible("FilterCheckboxes")) {
    AddFilterCheckboxRow_E(ts, page, columns, pieColumn);
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</table>\n", "</center>\n");
  CHECK_E_VOID(ts);
  if (visible("MoreFewerAllLinks")) {
    REQUIRE_SEAM(ts, tableHooks.GenerateTableToolBar_E, "the table toolbar", );
    tableHooks.GenerateTableToolBar_E(ts, page, true, false);
    CHECK_E_VOID(ts);
  }
}
