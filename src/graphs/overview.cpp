/*
 * Writes the overview of the data a page descriptor selects: totals, days covered, averages per
 * day and, where the view shows them, counts of distinct items. GenerateOverview_E first fetches
 * the totals and the first and last day, then writes the table row by row. The rows pass through
 * WriteOverviewRow_E, which writes the HTML and, when an export buffer exists, a comma-separated
 * line as well. The configuration's count flags, the presence of a date/time field and the visible
 * view elements decide which rows appear. Output goes straight to the page, so an error in ts ends
 * the work with the table partly written.
 */
#include "graphs/overview.h"

#include <string>

#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "control/progress_bar.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "database/xref_group.h"
#include "graphs/weekdays_hours.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "options/field_roles.h"
#include "reports/field_limit.h"
#include "reports/page_descriptor.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "server/page_buffer.h"
#include "tables/help_links.h"
#include "tables/item_counts.h"
#include "tables/statistics_fonts.h"

namespace {

// Seconds in a day, 64 bits wide like the times it is added to.
constexpr int64_t kDay = 86400;

// A character of an exported line that would end the line or the cell.
char ExportCharacter(char c, bool commaToSemicolon) {
  // Each character is replaced one for one, so "a,b" becomes "a;b" and stays in one cell.
  if (c == '\r' || c == '\n') return ' ';
  if (c == ',' && commaToSemicolon) return ';';
  return c;
}

// The row; the help link only where the "-" stands for visitors that were
// not counted.
void WriteOverviewRow_E(ThreadStruct &ts, const char *label, const char *value, bool visitorsHelp) {
  AddToCGIPage_E(ts, "<tr><td>\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeLabel);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, label);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, ":");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeLabel);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td>\n", "<td>\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeValue);
  CHECK_E_VOID(ts);
  // The value is processed like the label, because it can be a language variable such as
  // "{NOT_AVAILABLE}".
  AddToCGIPageProcessed_E(ts, value);
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeValue);
  CHECK_E_VOID(ts);
  if (visitorsHelp) {
    AddHelpOnLinkLabel_E(ts, "faq-visitorsums", "");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</td></tr>\n");
  CHECK_E_VOID(ts);

  // The HTML row is complete by now; what follows only serves the export.
  if (!ts.exportPageBuffer) return;
  std::string line;
  const char *expandedLabel = ProcessDocPage_E(ts, label);
  CHECK_E_VOID(ts);
  for (const char *p = expandedLabel; *p; p++) line += ExportCharacter(*p, true);
  line += ',';
  // Grouping commas go before the value is expanded, so "1,234,567" is exported as 1234567. A
  // comma that the expansion itself brings in becomes a semicolon below.
  std::string plain;
  for (const char *p = value; *p; p++)
    if (*p != ',') plain += *p;
  const char *expandedValue = ProcessDocPage_E(ts, plain.c_str());
  CHECK_E_VOID(ts);
  for (const char *p = expandedValue; *p; p++) line += ExportCharacter(*p, true);
  line += '\n';
  ts.exportPageBuffer->AddString_E(line.c_str());
  CHECK_E_VOID(ts);
}

// Takes a "-" to mean visitors that were not counted and adds the help link. A row where "-" means
// something else has to call WriteOverviewRow_E with false.
void Row_E(ThreadStruct &ts, const char *label, const sstring &value) {
  WriteOverviewRow_E(ts, label, value.c_str(), value == "-");
}

sstring Count(ThreadStruct &ts, double value) {
  return HitsOrBytes(ts, true, value, false, true, false, false);
}

sstring Bytes(ThreadStruct &ts, double value) {
  return HitsOrBytes(ts, false, value, false, true, false, true);
}

// "dd/mmm/yyyy" of a day's start.
sstring DayText_E(ThreadStruct &ts, int64_t time) {
  const char *text = TimeTToDateTime_E(ts, time);
  CHECK_E(ts, sstring());
  // The first 11 characters are the date; the time after them is cut off.
  return sstring(text, 11);
}

// The visitors of each day with data from first to last, added up: one
// query per day; unknown is set where a day's visitors cannot be told.
uint64_t DailyVisitorSum_E(ThreadStruct &ts, const PageDescriptor &page, long dateField, int64_t first,
                           int64_t last, bool &unknown) {
  uint64_t sum = 0;
  // One copy serves all days: each round sets its date/time limit anew, while the page's other
  // limits stay in force.
  PageDescriptor day(page);
  // The bound lies one day past last so that the last day is included: with last two days after
  // first, three days are visited, and with first equal to last, one.
  for (int64_t t = first; t < last + kDay; t += kDay) {
    const char *text = TimeTToDateTime_E(ts, t);
    CHECK_E(ts, sum);
    // Keeps the date and the separator and blanks the time, which gives the name of the whole
    // day's item: "05/Mar/2024 13:00:00" becomes "05/Mar/2024 __:__:__".
    const std::string item = std::string(text).substr(0, 12) + "__:__:__";
    const bool exists = ItemExists_E(ts, dateField, item.c_str());
    CHECK_E(ts, sum);
    // A day without an item in the database adds nothing to the sum.
    if (!exists) continue;
    const uint32_t number = GetNumFromItem_E(ts, dateField, item.c_str());
    CHECK_E(ts, sum);
    day.SetFieldLimit(dateField, new FieldLimit(ts, static_cast<unsigned long>(dateField), number));
    CHECK_E(ts, sum);
    const HitTotals hits = Hits_E(ts, day);
    CHECK_E(ts, sum);
    // Someone who came on two days counts on both, which is why this average cannot be had by
    // dividing the page's visitors by the days.
    sum += hits.visitors;
    // Only ever set here, never cleared, so one unknown day marks the whole sum.
    if (hits.visitorsUnknown) unknown = true;
  }
  return sum;
}

// Whether any field of the page but the one left out (-1: none) is limited
// below the apparent statistics root.
bool PageIsFilteredBesides_E(ThreadStruct &ts, const PageDescriptor &page, long leftOut) {
  const long fields = NumDatabaseFields(ts);
  // Stops at the smaller of the two counts, so GetFieldLimit is not asked for a field the page
  // does not hold.
  for (long f = 0; f < fields && f < page.NumFields(); f++) {
    if (f == leftOut) continue;
    const bool limited = page.GetFieldLimit(f)->IsLimited_E(false);
    CHECK_E(ts, false);
    if (limited) return true;
  }
  return false;
}

// A limit on the date/time counts here as well, unlike in the test that chooses how the days are
// found. The answer decides only whether the hint box is shown.
bool PageIsFiltered_E(ThreadStruct &ts, const PageDescriptor &page) {
  return PageIsFilteredBesides_E(ts, page, -1);
}

void HintBox_E(ThreadStruct &ts) {
  // A white cell inside a black one makes a framed box. The strings at the end close the inner
  // table, the outer table and the overview's own row, in that order.
  AddToCGIPage_E(ts, "<tr><td colspan=\"2\">\n", "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n",
                 "<tr><td bgcolor=\"#000000\">\n",
                 "<table border=\"0\" cellpadding=\"2\" cellspacing=\"2\">\n",
                 "<tr><td bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeNotes);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{OVERVIEW_TOP_TEXT}\n");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeNotes);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr></table>\n", "</td></tr></table>\n", "<br></td></tr>\n");
  CHECK_E_VOID(ts);
}

// The progress of the counts of distinct items: shown only for a view of
// one subview outside the static export.
class CountsProgress {
 public:
  // Decided once, so that starting, advancing and finishing agree and a bar is finished only if it
  // could be started. Without a current view nothing is shown.
  explicit CountsProgress(ThreadStruct &ts) : ts_(ts) {
    const View *view = static_cast<const View *>(ts.globals->currentView);
    shown_ = view && view->subviews.size() == 1 && ts.config->configuration_mode != "generate_html_files";
  }
  void Start_E() {
    if (!shown_) return;
    const char *title = ProcessDocPage_E(ts_, "{OVERVIEW_COMPUTING_VALUES}");
    CHECK_E_VOID(ts_);
    // Eight steps: positions 0 to 6 before the seven rows of DistinctCounts_E, and 7 after the
    // last.
    StartProgressBar(ts_, title, 8);
    CHECK_E_VOID(ts_);
  }
  void Advance_E(double position) {
    if (shown_) DoAdvanceProgressBar_E(ts_, position);
  }
  void Finish_E() {
    if (shown_) FinishProgressBar_E(ts_);
  }

 private:
  ThreadStruct &ts_;
  bool shown_ = false;
};

// The rows of the counts of distinct items.
void DistinctCounts_E(ThreadStruct &ts, const PageDescriptor &page) {
  GlobalsStruct &g = *ts.globals;
  // The user field is found by its name in the current language, whereas the other fields come
  // from their roles.
  const sstring userFieldName = GetLanguageModuleVariable_E(ts, "FIELD_NAME_authenticated user");
  CHECK_E_VOID(ts);
  const long userField = GetDBFieldNumFromFieldName_E(ts, userFieldName);
  CHECK_E_VOID(ts);
  struct CountRow {
    const char *label;
    long field;
    bool leaves;  // every bottom-level item, else the items one level down
  };
  const CountRow rows[] = {
      {"{OVERVIEW_UNIQUE_PAGES_ACCESSED}", DBFieldNum(g, kPageDBField), true},
      {"{OVERVIEW_REFERRING_DOMAINS}", DBFieldNum(g, kUrlDBField), false},
      {"{OVERVIEW_DOMAINS}", DBFieldNum(g, kHostDBField), false},
      {"{OVERVIEW_USERS}", userField, true},
      {"{OVERVIEW_OPERATING_SYSTEMS}", DBFieldNum(g, kOperatingSystemDBField), true},
      {"{OVERVIEW_WEB_BROWSERS}", DBFieldNum(g, kWebBrowserDBField), true},
      {"{OVERVIEW_SEARCH_PHRASES}", DBFieldNum(g, kSearchPhraseDBField), true},
  };
  CountsProgress progress(ts);
  progress.Start_E();
  CHECK_E_VOID(ts);
  double passed = 0;
  for (const CountRow &row : rows) {
    // Advances before the field is tested, so a row that is skipped still uses up its step.
    progress.Advance_E(passed++);
    CHECK_E_VOID(ts);
    // A field the database lacks gets no row at all; a field that exists but has no
    // cross-reference group for this page gets a row saying it is not available.
    if (row.field == -1) continue;
    PageDescriptor copy(page);
    const bool available = FindXrefGroupForPage(ts, copy, row.field) != nullptr;
    CHECK_E_VOID(ts);
    if (!available) {
      Row_E(ts, row.label, "{NOT_AVAILABLE}");
      CHECK_E_VOID(ts);
      continue;
    }
    const long count = row.leaves ? NumLeavesWithHits_E(ts, page, row.field)
                                  : NumSubitemsWithHitsLevel_E(ts, page, row.field, 1, 0);
    CHECK_E_VOID(ts);
    const char *text = LongToString_E(ts, count);
    CHECK_E_VOID(ts);
    Row_E(ts, row.label, text);
    CHECK_E_VOID(ts);
  }
  progress.Advance_E(7);
  CHECK_E_VOID(ts);
  progress.Finish_E();
  CHECK_E_VOID(ts);
}

}  // namespace

// The same row for callers with plain C strings, with the same meaning of "-". The value must not
// be null, as it is read to its end.
void AddOverviewRow_E(ThreadStruct &ts, const char *label, const char *value) {
  WriteOverviewRow_E(ts, label, value, sstring(value) == "-");
}

void GenerateOverview_E(ThreadStruct &ts, const PageDescriptor &page) {
  ConfigStruct &c = *ts.config;
  GlobalsStruct &g = *ts.globals;
  // Fetched before any output, so a failure here leaves the page as it was.
  const HitTotals totals = Hits_E(ts, page);
  CHECK_E_VOID(ts);

  const long dateField = DBFieldNum(g, kDateTimeDBField);
  // Starting values for the search: a last that is still 0 afterwards means that no day was found.
  int64_t first = kValidTimeEnd, last = 0, days = 0;
  bool anyDay = false;
  // A page filtered on other fields than the date/time has its own days
  // where a cross-reference group holds the date/time with those fields;
  // without one, the days are those of all the data in the page's period,
  // and the page says so.
  bool allDataDays = false;
  if (dateField != -1) {
    const bool filtered = PageIsFilteredBesides_E(ts, page, dateField);
    CHECK_E_VOID(ts);
    const bool answered = filtered && FindXrefGroupForPage(ts, page, dateField) != nullptr;
    CHECK_E_VOID(ts);
    // Three cases: an unfiltered page uses the days of the data, a filtered one with a group its
    // own days, and a filtered one without a group falls back to the first way and sets this flag.
    allDataDays = filtered && !answered;
    if (answered)
      FilteredFirstAndLastDays_E(ts, page, first, last);
    else
      FirstAndLastDays_E(ts, page, first, last);
    CHECK_E_VOID(ts);
    anyDay = last != 0;
    // Keeps the subtraction below from running from the far end of time back to 0; it gives one
    // day instead.
    if (last == 0) last = first;
    // Both ends count: a difference of 172800 seconds is 3 days.
    days = (last - first) / kDay + 1;
  }
  if (last == 0) days = 0;
  // The averages divide by this number, so it must not be 0. Whether there was any day is
  // remembered in anyDay.
  if (days == 0) days = 1;

  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  const bool hints = subview->IsViewElementVisible("Hints");

  AddToCGIPage_E(ts, "<table border=\"0\" align=\"center\" width=\"80%\">\n");
  CHECK_E_VOID(ts);
  if (hints) {
    const bool filtered = PageIsFiltered_E(ts, page);
    CHECK_E_VOID(ts);
    if (filtered) {
      HintBox_E(ts);
      CHECK_E_VOID(ts);
    }
  }
  // Opens the inner table that holds the rows, inside the single wide cell of the outer one.
  AddToCGIPage_E(ts, "<tr><td width=\"50%\">\n", "<table align=\"center\" border=\"0\">\n");
  CHECK_E_VOID(ts);

  const double hits = static_cast<double>(totals.hits), pageViews = static_cast<double>(totals.pageViews);
  const uint64_t divisor = static_cast<uint64_t>(days);
  if (c.count_hits) {
    Row_E(ts, "{OVERVIEW_TOTAL_HITS}", Count(ts, hits));
    CHECK_E_VOID(ts);
  }
  if (c.count_page_views) {
    Row_E(ts, "{OVERVIEW_TOTAL_PAGE_VIEWS}", Count(ts, pageViews));
    CHECK_E_VOID(ts);
  }
  if (c.count_visitors) {
    // Zero visitors are shown as "-", which makes Row_E add the help link.
    Row_E(ts, "{OVERVIEW_TOTAL_VISITORS}",
          totals.visitors == 0 ? sstring("-") : Count(ts, static_cast<double>(totals.visitors)));
    CHECK_E_VOID(ts);
  }
  if (c.count_bandwidth) {
    Row_E(ts, "{OVERVIEW_TOTAL_BYTES_TRANSFERRED}", Bytes(ts, totals.bytes));
    CHECK_E_VOID(ts);
  }
  if (dateField != -1) {
    // Without a day of data there is no first or last day to name.
    const sstring firstDay = anyDay ? DayText_E(ts, first) : sstring("-");
    CHECK_E_VOID(ts);
    const sstring lastDay = anyDay ? DayText_E(ts, last) : sstring("-");
    CHECK_E_VOID(ts);
    // Written directly with false, because a "-" here means that there is no day, and the visitors
    // help would not fit.
    WriteOverviewRow_E(ts, "{OVERVIEW_STARTING_DAY}", firstDay.c_str(), false);
    CHECK_E_VOID(ts);
    WriteOverviewRow_E(ts, "{OVERVIEW_ENDING_DAY}", lastDay.c_str(), false);
    CHECK_E_VOID(ts);
    // Shows 0 when there is no data, although days itself is 1 by then.
    const char *covered = LongToString_E(ts, anyDay ? static_cast<long>(days) : 0);
    CHECK_E_VOID(ts);
    Row_E(ts, "{OVERVIEW_TOTAL_DAYS_COVERED}", covered);
    CHECK_E_VOID(ts);
    if (c.count_hits) {
      // Whole-number division drops the remainder: 10 hits over 3 days show as 3. The byte
      // averages below divide as doubles.
      Row_E(ts, "{OVERVIEW_AVERAGE_HITS_PER_DAY}", Count(ts, static_cast<double>(totals.hits / divisor)));
      CHECK_E_VOID(ts);
    }
    if (c.count_page_views) {
      Row_E(ts, "{OVERVIEW_AVERAGE_PAGE_VIEWS_PER_DAY}",
            Count(ts, static_cast<double>(totals.pageViews / divisor)));
      CHECK_E_VOID(ts);
    }
    if (c.count_visitors) {
      // The visitors of each day need the days of the filtered data.
      if (allDataDays) {
        Row_E(ts, "{OVERVIEW_AVERAGE_VISITORS_PER_DAY}", "{NOT_AVAILABLE}");
      } else {
        // Starts from the totals: if their visitors are already unknown, the queries for each day
        // are skipped and the row shows "-".
        bool unknown = totals.visitorsUnknown;
        const uint64_t sum =
            anyDay && !unknown ? DailyVisitorSum_E(ts, page, dateField, first, last, unknown) : 0;
        CHECK_E_VOID(ts);
        Row_E(ts, "{OVERVIEW_AVERAGE_VISITORS_PER_DAY}",
              unknown ? sstring("-") : Count(ts, static_cast<double>(sum / divisor)));
      }
      CHECK_E_VOID(ts);
    }
    if (c.count_bandwidth) {
      Row_E(ts, "{OVERVIEW_AVERAGE_BYTES_TRANSFERRED_PER_DAY}",
            Bytes(ts, totals.bytes / static_cast<double>(days)));
      CHECK_E_VOID(ts);
      // Each covered day counts in full: 8,640,000 bytes over 10 days are divided by 864,000
      // seconds and give 10 a second.
      Row_E(ts, "{OVERVIEW_AVERAGE_BYTES_TRANSFERRED_PER_SECOND}",
            Bytes(ts, totals.bytes / (static_cast<double>(days) * kDay)));
      CHECK_E_VOID(ts);
    }
  }

  if (allDataDays) {
    // The note spans both the label and the value column and follows the averages it qualifies.
    AddToCGIPage_E(ts, "<tr><td colspan=\"2\">\n");
    CHECK_E_VOID(ts);
    AddFontStartToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{OVERVIEW_DAYS_OF_ALL_DATA}\n");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</td></tr>\n");
    CHECK_E_VOID(ts);
  }

  if (subview->IsViewElementVisible("AllOverviewData")) {
    DistinctCounts_E(ts, page);
    CHECK_E_VOID(ts);
  }

  // Ends the inner table only, so the hint texts below still stand in the outer cell, under the
  // rows.
  AddToCGIPage_E(ts, "</table><p>\n");
  CHECK_E_VOID(ts);
  if (hints) {
    AddToCGIPage_E(ts, "<font size=\"-1\">\n");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{OVERVIEW_TEXT}<p>\n");
    CHECK_E_VOID(ts);
    // The sidebar text needs both elements, since this test is reached only when hints are
    // visible.
    if (subview->IsViewElementVisible("ViewSidebar")) {
      AddToCGIPageProcessed_E(ts, "{OVERVIEW_SIDEBAR_TEXT}<p>\n");
      CHECK_E_VOID(ts);
    }
    AddToCGIPage_E(ts, "</font>\n");
    CHECK_E_VOID(ts);
  }
  // Closes the cell, row and outer table opened at the start.
  AddToCGIPage_E(ts, "</td></tr></table>\n");
  CHECK_E_VOID(ts);
}
