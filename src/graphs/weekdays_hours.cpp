/*
 * Sorts the traffic of a page into seven weekday rows or 24 hour rows, as sums or as averages per
 * day or hour. One recursive walk down the date items does the work in two modes: with rows it
 * adds up traffic, without rows it only widens a range of first and last unit starts. The table
 * computation runs it twice, first over the whole database to find the latest unit, then over the
 * page, where averaging leaves that unit out. The two functions for first and last days use the
 * second mode alone.
 */
#include "graphs/weekdays_hours.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/date_compare.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "graphs/hour_labels.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "reports/field_limit.h"
#include "reports/page_descriptor.h"
#include "server/add_to_cgi.h"
#include "tables/statistics_fonts.h"

namespace {

// Sized for the hours; weekdays use the first seven places.
constexpr unsigned long kCounterCount = 24;

// Appends the rows of the table that the list does not hold yet: row i is
// the day of the week i (0 Sunday) or the hour i.
void AppendMissingRows_E(ThreadStruct &ts, TableRows &rows, bool weekdays) {
  const size_t count = weekdays ? 7 : 24;
  while (rows.size() < count) {
    const int i = static_cast<int>(rows.size());
    SortedInfo info;
    if (weekdays) {
      // The language names count from 1, so row 0, Sunday, takes {WEEKDAY_1}.
      const std::string key = "{WEEKDAY_" + std::to_string(i + 1) + "}";
      const char *name = ProcessDocPage_E(ts, key.c_str());
      CHECK_E_VOID(ts);
      info.label = name;
    } else {
      const std::string from = GetHourString_E(ts, i);
      CHECK_E_VOID(ts);
      const std::string to = GetHourString_E(ts, i + 1);
      CHECK_E_VOID(ts);
      info.label = (from + " - " + to).c_str();
    }
    rows.emplace_back(0, info);
  }
}

bool HasData(const HitTotals &hits) {
  return hits.hits != 0 || hits.pageViews != 0 || hits.bytes != 0 || hits.visitors != 0;
}

}  // namespace

// Handles the single date item that encloses the page's limit: one longer than the unit is split
// into its subitems, any other is counted as one unit. The caller sets first and last beforehand,
// since they are only moved outwards, and counters and visitors need a place for each row index.
void ComputeWeekdaysHoursHitsRecursive_E(ThreadStruct &ts, const PageDescriptor &page, TableRows *rows,
                                         SortedInfo &totals, bool weekdays, bool averaging,
                                         unsigned long *counters, const char *skipPrefix, bool *skipped,
                                         int64_t &first, int64_t &last, unsigned long depth,
                                         bool onlyWithData, VisitorUnion *visitors) {
  const long dateField = DBFieldNum(*ts.globals, kDateTimeDBField);
  if (dateField == -1) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (rows) {
    AppendMissingRows_E(ts, *rows, weekdays);
    CHECK_E_VOID(ts);
  }

  FieldLimit *limit = page.GetFieldLimit(dateField);
  const unsigned long item = limit->GetSingleEnclosingItemNum_E();
  CHECK_E_VOID(ts);
  // A limit that admits nothing has no days.
  if (item == 0) return;
  const char *found = GetItemFromNum_E(ts, dateField, item);
  CHECK_E_VOID(ts);
  const std::string text = found ? found : "";

  // The test for an empty prefix matters, because an empty prefix would match every item and skip
  // the whole table.
  if (rows && averaging && skipPrefix && *skipPrefix &&
      text.compare(0, std::strlen(skipPrefix), skipPrefix) == 0) {
    if (skipped) *skipped = true;
    return;
  }

  const uint64_t unit = weekdays ? kDayLength : kHourLength;
  // An empty text counts as longer than any unit and is split. An item shorter than the unit, such
  // as a single hour in the weekday table, is counted as it stands.
  if (text.empty() || GetDateTimeIntervalLength(text.c_str()) > unit) {
    for (unsigned long sub = limit->GetFirstSubitem_E(depth); sub != 0; sub = limit->GetNextSubitem_E()) {
      CHECK_E_VOID(ts);
      PageDescriptor below(page);
      // The recursion steps through this new limit, so the position of the loop in the outer limit
      // is not disturbed.
      below.SetFieldLimit(dateField, new FieldLimit(ts, static_cast<unsigned long>(dateField), sub));
      CHECK_E_VOID(ts);
      // Checking the traffic before descending passes over a whole empty branch with one query.
      if (onlyWithData) {
        const HitTotals hits = Hits_E(ts, below);
        CHECK_E_VOID(ts);
        if (!HasData(hits)) continue;
      }
      ComputeWeekdaysHoursHitsRecursive_E(ts, below, rows, totals, weekdays, averaging, counters, skipPrefix,
                                          skipped, first, last, depth + 1, onlyWithData, visitors);
      CHECK_E_VOID(ts);
    }
    // An error while fetching a subitem may end the loop with 0, so it is checked again here.
    CHECK_E_VOID(ts);
    return;
  }

  if (rows) {
    long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    GetYearMonthDayHourMinSec_E(ts, text.c_str(), year, month, day, hour, minute, second);
    CHECK_E_VOID(ts);
    long index = weekdays ? DayOfWeekInt(day, month, year) : hour;
    // The index addresses the rows, the counters and the visitor sets, so a value outside the
    // table is replaced by 0 to stay within them.
    if (index < 0 || index > (weekdays ? 6 : 23)) index = 0;
    // With visitor sets, the visitors of a row's units are gathered together and counted by the
    // caller, so someone seen on two Mondays counts once. Without them the counts of the units are
    // added, and the same person counts twice.
    const HitTotals hits = Hits_E(ts, page, visitors ? &visitors[index] : nullptr);
    CHECK_E_VOID(ts);
    SortedInfo &row = (*rows)[static_cast<size_t>(index)].second;
    row.hits += hits.hits;
    row.pageViews += hits.pageViews;
    row.bytes += hits.bytes;
    if (!visitors) row.visitors += static_cast<int64_t>(hits.visitors);
    totals.hits += hits.hits;
    totals.pageViews += hits.pageViews;
    totals.bytes += hits.bytes;
    // Units without traffic count too, and lower the average of their row.
    if (counters) counters[index]++;
    return;
  }

  const int64_t start = DateTimeToTimeT_E(ts, text.c_str());
  CHECK_E_VOID(ts);
  // Starts on or outside the bounds of the valid time window must not stretch the range.
  if (start <= kValidTimeStart || start >= kValidTimeEnd) return;
  if (start < first) first = start;
  if (start > last) last = start;
}

void ComputeWeekdaysHoursHits_E(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows,
                                SortedInfo &totals, bool weekdays, bool averaging) {
  if (DBFieldNum(*ts.globals, kDateTimeDBField) == -1) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }

  // The latest unit of the whole database, which may still be filling.
  int64_t first = kValidTimeEnd, last = 0;
  {
    // A fresh descriptor is used instead of the page, so the latest unit does not depend on the
    // page's limits.
    PageDescriptor all(ts);
    CHECK_E_VOID(ts);
    SortedInfo unused;
    ComputeWeekdaysHoursHitsRecursive_E(ts, all, nullptr, unused, weekdays, false, nullptr, nullptr, nullptr,
                                        first, last, 1);
    CHECK_E_VOID(ts);
  }
  // Without any unit in the window nothing is left out.
  std::string prefix;
  if (last != 0) {
    const char *latest = TimeTToDateTime_E(ts, last);
    CHECK_E_VOID(ts);
    // The cut keeps the part of the text shared by everything inside the unit: 11 characters for a
    // day, 14 for an hour.
    prefix = std::string(latest).substr(0, weekdays ? 11 : 14);
  }

  unsigned long counters[kCounterCount] = {};
  bool skipped = false;
  // A row of the whole table: the distinct visitors of its units together.
  std::vector<VisitorUnion> visitors(averaging ? 0 : kCounterCount);
  ComputeWeekdaysHoursHitsRecursive_E(ts, page, &rows, totals, weekdays, averaging, counters, prefix.c_str(),
                                      &skipped, first, last, 1, false, averaging ? nullptr : visitors.data());
  CHECK_E_VOID(ts);
  totals.visitors = 0;
  for (size_t r = 0; r < rows.size() && r < visitors.size(); r++) {
    SortedInfo &row = rows[r].second;
    row.visitors = static_cast<int64_t>(visitors[r].Count());
    // The total is the sum of the rows, so a visitor seen on a Monday and a Tuesday counts once in
    // each row and twice here.
    totals.visitors += row.visitors;
  }

  if (skipped) {
    // Both variables are set before the note that is processed below.
    SetLanguageModuleLocalVariable_E(ts, "IGNORE_PREFIX", InertText(prefix.c_str()));
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, "TIMEUNIT", weekdays ? "{DAY}" : "{HOUR}");
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<center>\n");
    CHECK_E_VOID(ts);
    AddFontStartToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{IGNORING_FOR_AVERAGING}");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypeNotes);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</center>\n");
    CHECK_E_VOID(ts);
  }
  if (!averaging) return;

  // The sums are dropped and the totals rebuilt from the averaged rows.
  totals.hits = totals.pageViews = 0;
  totals.bytes = 0;
  totals.visitors = 0;
  for (size_t r = 0; r < rows.size() && r < kCounterCount; r++) {
    const unsigned long n = counters[r];
    // A row without units would divide by zero; it keeps its label and adds nothing to the totals.
    if (n == 0) continue;
    SortedInfo &row = rows[r].second;
    row.hits /= n;
    row.pageViews /= n;
    row.bytes /= static_cast<double>(n);
    row.visitors /= static_cast<int64_t>(n);
    // The label shows the divisor: 40 hits over 4 Mondays become 10, and the label ends in " (4)".
    row.label += (" (" + std::to_string(n) + ")").c_str();
    totals.hits += row.hits;
    totals.pageViews += row.pageViews;
    totals.bytes += row.bytes;
    totals.visitors += row.visitors;
  }
}

// Moves first and last outwards to the starts of the page's earliest and latest days, whether or
// not these have traffic.
void FirstAndLastDays_E(ThreadStruct &ts, const PageDescriptor &page, int64_t &first, int64_t &last) {
  SortedInfo unused;
  ComputeWeekdaysHoursHitsRecursive_E(ts, page, nullptr, unused, true, false, nullptr, nullptr, nullptr,
                                      first, last, 1);
}

// Counts only days with traffic under all the page's limits. A page without any leaves first and
// last as the caller set them.
void FilteredFirstAndLastDays_E(ThreadStruct &ts, const PageDescriptor &page, int64_t &first, int64_t &last) {
  if (DBFieldNum(*ts.globals, kDateTimeDBField) == -1) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  const HitTotals hits = Hits_E(ts, page);
  CHECK_E_VOID(ts);
  if (!HasData(hits)) return;
  SortedInfo unused;
  ComputeWeekdaysHoursHitsRecursive_E(ts, page, nullptr, unused, true, false, nullptr, nullptr, nullptr,
                                      first, last, 1, true);
}
