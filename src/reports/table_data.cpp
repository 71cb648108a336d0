#include "reports/table_data.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "control/progress_bar.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "database/database.h"
#include "database/database_hooks.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "options/field_roles.h"
#include "reports/page_descriptor.h"
#include "reports/report_hooks.h"
#include "reports/row_sorting.h"
#include "reports/subview.h"
#include "reports/view.h"

TableSubviewHooks tableSubviewHooks;

namespace {

// The progress of one collection: shown only for a view of a single
// subview outside the static export; otherwise every candidate still
// advances with -1, which throttles and refreshes the task status.
class CollectionProgress {
 public:
  CollectionProgress(ThreadStruct &ts) : ts_(ts) {
    const View *view = static_cast<const View *>(ts.globals->currentView);
    shown_ = view && view->subviews.size() == 1 && ts.config->configuration_mode != "generate_html_files";
  }
  void Start_E(const char *title, double maximum) {
    if (!shown_) return;
    sstring text = Expand_E(ts_, title);
    CHECK_E_VOID(ts_);
    StartProgressBar(ts_, text, maximum);
    CHECK_E_VOID(ts_);
  }
  // Once per block of candidates: the position moves on, the throttle
  // measures the time worked since the last call, and a cancel is seen.
  void Advance_E(double handledBefore) {
    if (advanced_++ % kBlock != 0) return;
    DoAdvanceProgressBar_E(ts_, shown_ ? handledBefore : -1.0);
  }
  void Finish_E() {
    if (shown_) FinishProgressBar_E(ts_);
  }

 private:
  static constexpr unsigned long kBlock = 64;
  ThreadStruct &ts_;
  bool shown_ = false;
  unsigned long advanced_ = 0;
};

// Sets the measures of info to the totals (its other members stay).
void SetMeasures(SortedInfo &info, const HitTotals &totals) {
  info.hits = totals.hits;
  info.pageViews = totals.pageViews;
  info.bytes = totals.bytes;
  info.visitors = static_cast<int64_t>(totals.visitors);
}

void AddToTotals(SortedInfo &totals, const SortedInfo &info) {
  totals.hits += info.hits;
  totals.pageViews += info.pageViews;
  totals.bytes += info.bytes;
  totals.visitors += info.visitors;
}

// Whether one of the counted measures of info is not zero.
bool HasCountedMeasure(const ConfigStruct &c, const SortedInfo &info) {
  return (c.count_hits && info.hits != 0) || (c.count_bandwidth && info.bytes != 0) ||
         (c.count_page_views && info.pageViews != 0) || (c.count_visitors && info.visitors != 0);
}

// What the row test reads of the table, the same for every row: whether
// parenthesized items are shown and which field is the date/time field.
struct RowTest {
  bool parenthesizedShown = true;
  long dateTimeField = -1;
};

RowTest RowTestOf_E(ThreadStruct &ts) {
  RowTest test;
  Subview *subview = GetSubview(ts);
  CHECK_E(ts, test);
  test.parenthesizedShown = subview->IsViewElementVisible("ParenthesizedItems");
  test.dateTimeField = DBFieldNum(*ts.globals, kDateTimeDBField);
  return test;
}

bool PassesRowTest_E(ThreadStruct &ts, const RowTest &test, long field, unsigned long item,
                     long &parenthesizedOmitted) {
  if (field == test.dateTimeField) {
    const char *text = GetItemFromNum_E(ts, field, item);
    CHECK_E(ts, false);
    if (!text) text = "";
    if (!test.parenthesizedShown && (text[0] == '(' || (text[0] == '/' && text[1] == '('))) {
      parenthesizedOmitted = 1;
      return false;
    }
    return std::strlen(text) == 20;
  }
  // Only the first characters are tested: the text is not copied.
  char head[2];
  GetItemHeadFromNum_E(ts, field, item, head);
  CHECK_E(ts, false);
  if (!test.parenthesizedShown && (head[0] == '(' || (head[0] == '/' && head[1] == '('))) {
    parenthesizedOmitted = 1;
    return false;
  }
  return true;
}

// The row test and the totals for a candidate that passed the measure test.
// A kept row takes info's record, exchanged for an empty one (the texts
// are not copied).
void KeepRow_E(ThreadStruct &ts, const RowTest &test, long field, unsigned long item, SortedInfo &info,
               TableRows &rows, long &withheld, long &parenthesizedOmitted, SortedInfo &totals) {
  bool accepted = PassesRowTest_E(ts, test, field, item, parenthesizedOmitted);
  CHECK_E_VOID(ts);
  if (!accepted) {
    withheld++;
    return;
  }
  AddToTotals(totals, info);
  rows.emplace_back();
  rows.back().first = item;
  swap(rows.back().second, info);
  LeaveOutRows_E(ts, rows);
}

// The query of the rows of a table of field on page: one page query for
// the table, its covering group and other fields' items found once; rows
// is how many rows it will measure.
class RowsQuery {
 public:
  RowsQuery(ThreadStruct &ts, const PageDescriptor &page, long field, size_t rows) {
    if (!databaseHooks.NewPageQuery_E) {
      RaiseHookMissing(ts, "the page filters of the report pages", __FILE__, __LINE__);
      return;
    }
    page_.reset(databaseHooks.NewPageQuery_E(ts, page));
    CHECK_E_VOID(ts);
    rows_ = std::make_unique<FieldRowsQuery>(*page_, field, rows);
  }
  // Sets the measures of info to the item's row totals.
  void Measure_E(ThreadStruct &ts, unsigned long item, SortedInfo &info) {
    if (!rows_) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    HitTotals totals = rows_->Hits_E(ts, static_cast<uint32_t>(item));
    CHECK_E_VOID(ts);
    SetMeasures(info, totals);
  }

 private:
  std::unique_ptr<PageQuery> page_;
  std::unique_ptr<FieldRowsQuery> rows_;
};

void CollectFlattened_E(ThreadStruct &ts, const PageDescriptor &page, long field, TableRows &rows,
                        long &withheld, long &parenthesizedOmitted, SortedInfo &totals) {
  const bool *leaves = page.GetFieldLimit(field)->GetLeavesBelow_E();
  CHECK_E_VOID(ts);
  const unsigned long last = NumItems(ts, field);
  std::vector<unsigned long> candidates;
  for (unsigned long i = 0; leaves && i <= last; i++)
    if (leaves[i]) candidates.push_back(i);
  CollectionProgress progress(ts);
  progress.Start_E("{COLLECTING_FLATTENED_DATA}", static_cast<double>(candidates.size()));
  CHECK_E_VOID(ts);
  const RowTest test = RowTestOf_E(ts);
  CHECK_E_VOID(ts);
  // Room for every candidate: a row's record is copied whole on growth.
  ReserveRows(rows, candidates.size());
  RowsQuery query(ts, page, field, candidates.size());
  CHECK_E_VOID(ts);
  // One record for every candidate: a kept row takes it and leaves an
  // empty one.
  SortedInfo info;
  for (size_t n = 0; n < candidates.size(); n++) {
    if (candidates[n] == 0) {
      // Item 0 is no item: the one-item limit of it is an internal fault.
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    query.Measure_E(ts, candidates[n], info);
    CHECK_E_VOID(ts);
    if (HasCountedMeasure(*ts.config, info)) {
      KeepRow_E(ts, test, field, candidates[n], info, rows, withheld, parenthesizedOmitted, totals);
      CHECK_E_VOID(ts);
    }
    progress.Advance_E(static_cast<double>(n));
    CHECK_E_VOID(ts);
  }
  progress.Finish_E();
  CHECK_E_VOID(ts);
}

void CollectSubitems_E(ThreadStruct &ts, const PageDescriptor &page, long field, TableRows &rows,
                       long &withheld, long &parenthesizedOmitted, SortedInfo &totals) {
  FieldLimit *limit = page.GetFieldLimit(field);
  std::vector<unsigned long> items;
  for (unsigned long item = limit->GetFirstSubitem_E(0); item != 0; item = limit->GetNextSubitem_E()) {
    CHECK_E_VOID(ts);
    items.push_back(item);
  }
  CHECK_E_VOID(ts);
  unsigned long count = limit->GetNumSubitems_E(0);
  CHECK_E_VOID(ts);
  CollectionProgress progress(ts);
  progress.Start_E("{COLLECTING_DATA}", static_cast<double>(count));
  CHECK_E_VOID(ts);
  const RowTest test = RowTestOf_E(ts);
  CHECK_E_VOID(ts);
  ReserveRows(rows, items.size());
  RowsQuery query(ts, page, field, items.size());
  CHECK_E_VOID(ts);
  SortedInfo info;
  for (size_t n = 0; n < items.size(); n++) {
    query.Measure_E(ts, items[n], info);
    CHECK_E_VOID(ts);
    if (HasCountedMeasure(*ts.config, info)) {
      unsigned long item = items[n];
      if (ts.config->optimize_items) {
        REQUIRE_SEAM(ts, reportHooks.Optimize_E, "item optimisation", );
        PageDescriptor copy(page);
        copy.SetFieldLimit(field, new FieldLimit(ts, static_cast<unsigned long>(field), items[n]));
        CHECK_E_VOID(ts);
        reportHooks.Optimize_E(ts, copy, field, false, 0);
        CHECK_E_VOID(ts);
        item = copy.GetFieldLimit(field)->GetSingleLimitItemNum_E();
        CHECK_E_VOID(ts);
      }
      KeepRow_E(ts, test, field, item, info, rows, withheld, parenthesizedOmitted, totals);
      CHECK_E_VOID(ts);
    }
    progress.Advance_E(static_cast<double>(n));
    CHECK_E_VOID(ts);
  }
  progress.Finish_E();
  CHECK_E_VOID(ts);
}

// The computed table of the subview's type into rows; false when the type
// names none.
bool CollectComputed_E(ThreadStruct &ts, const Subview &subview, const PageDescriptor &page, TableRows &rows,
                       SortedInfo &totals) {
  TableSubviewHooks &h = tableSubviewHooks;
  struct Weekly {
    SubviewTypeIndex type;
    bool weekdays, averaged;
  };
  static const Weekly kWeekly[] = {{kDaysOfWeekComputedSubview, true, false},
                                   {kAverageDaysOfWeekSubview, true, true},
                                   {kHoursOfDayComputedSubview, false, false},
                                   {kAverageHoursOfDaySubview, false, true}};
  for (const Weekly &w : kWeekly) {
    if (!subview.IsType(w.type)) continue;
    REQUIRE_SEAM(ts, h.ComputeWeekdaysHoursHits_E, "the day-of-week and hour-of-day tables", true);
    h.ComputeWeekdaysHoursHits_E(ts, page, rows, totals, w.weekdays, w.averaged);
    return true;
  }
  if (subview.IsType(kSearchTermsComputedSubview)) {
    REQUIRE_SEAM(ts, h.ComputeSearchTerms_E, "the search terms table", true);
    h.ComputeSearchTerms_E(ts, page, rows, totals);
  } else if (subview.IsType(kEntryPagesSubview) || subview.IsType(kExitPagesSubview)) {
    REQUIRE_SEAM(ts, h.ComputeEntryOrExitPagesHits_E, "the entry and exit pages tables", true);
    h.ComputeEntryOrExitPagesHits_E(ts, page, rows, totals, subview.IsType(kEntryPagesSubview));
  } else if (subview.IsType(kTimePerPageSubview)) {
    REQUIRE_SEAM(ts, h.ComputeTimePerPage_E, "the time per page table", true);
    h.ComputeTimePerPage_E(ts, page, rows, totals);
  } else if (subview.IsType(kSessionVisitorsSubview)) {
    REQUIRE_SEAM(ts, h.ComputeSessionVisitors_E, "the session visitors table", true);
    h.ComputeSessionVisitors_E(ts, page, rows, totals);
  } else if (subview.IsType(kSessionsSubview)) {
    REQUIRE_SEAM(ts, h.ComputeSessionsList_E, "the sessions table", true);
    h.ComputeSessionsList_E(ts, page, rows, totals);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool IsParenthesizedItem(ThreadStruct &ts, long field, unsigned long item, long &parenthesizedOmitted) {
  const RowTest test = RowTestOf_E(ts);
  CHECK_E(ts, false);
  return PassesRowTest_E(ts, test, field, item, parenthesizedOmitted);
}

void ComputeTableMaxima(const TableRows &rows, SortedInfo &maxima) {
  const RowsLeftOut &out = rows.leftOut;
  maxima.hits = std::max<uint64_t>(1, out.maxHits);
  maxima.pageViews = std::max<uint64_t>(1, out.maxPageViews);
  maxima.bytes = std::max(0.0, out.maxBytes);
  maxima.visitors = std::max<int64_t>(1, out.maxVisitors);
  for (const auto &row : rows) {
    const SortedInfo &info = row.second;
    if (info.hits > maxima.hits) maxima.hits = info.hits;
    if (info.pageViews > maxima.pageViews) maxima.pageViews = info.pageViews;
    if (info.bytes > maxima.bytes) maxima.bytes = info.bytes;
    if (info.visitors > maxima.visitors) maxima.visitors = info.visitors;
  }
}

void CollectTableData_E(ThreadStruct &ts, const PageDescriptor &page, long field, TableRows &rows,
                        SortedInfo &maxima, long &withheld, long &parenthesizedOmitted, SortedInfo &totals) {
  totals.hits = 0;
  totals.pageViews = 0;
  totals.bytes = 0;
  totals.visitors = 0;
  withheld = 0;
  parenthesizedOmitted = 0;
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  bool computed = CollectComputed_E(ts, *subview, page, rows, totals);
  CHECK_E_VOID(ts);
  if (!computed) {
    if (field < 0 || field >= page.NumFields()) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    if (subview->IsViewElementVisible("OnlyBottomLevelItems"))
      CollectFlattened_E(ts, page, field, rows, withheld, parenthesizedOmitted, totals);
    else
      CollectSubitems_E(ts, page, field, rows, withheld, parenthesizedOmitted, totals);
    CHECK_E_VOID(ts);
    if (rows.empty() && parenthesizedOmitted == 0) {
      HitTotals pageTotals = Hits_E(ts, page);
      CHECK_E_VOID(ts);
      SortedInfo info;
      SetMeasures(info, pageTotals);
      unsigned long item = page.GetFieldLimit(field)->GetSingleEnclosingItemNum_E();
      CHECK_E_VOID(ts);
      const RowTest test = RowTestOf_E(ts);
      CHECK_E_VOID(ts);
      KeepRow_E(ts, test, field, item, info, rows, withheld, parenthesizedOmitted, totals);
      CHECK_E_VOID(ts);
    }
  }
  ComputeTableMaxima(rows, maxima);
}
