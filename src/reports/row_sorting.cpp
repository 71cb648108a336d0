/*
 * Turns a requested order into a RowOrder, hands it to SortRows and, for the named operations,
 * records a code for the order applied. Table subviews go through SubviewRowOrder_E, so that
 * sorting, bounding and the question about labels agree on one order. For a table that shows only
 * its head, BoundTableSubviewRows_E attaches a bound before the rows are collected, LeaveOutRows_E
 * runs after each added row and moves surplus rows into rows.leftOut, and SortTableSubviewRows_E
 * then orders the rows kept.
 */
#include "reports/row_sorting.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "options/field_roles.h"
#include "reports/date_compare.h"
#include "reports/subview.h"

namespace {

// The error check comes before the code is stored, so a failed sort leaves sortType as the caller
// had it.
void Sort_E(ThreadStruct &ts, TableRows &rows, RowOrder order, long &sortType, long code) {
  SortRows(ts, rows, order);
  CHECK_E_VOID(ts);
  if (code != kSortTypeNone) sortType = code;
}

// For measures that read no item text: the code is stored without an error check, and descending
// stays off, which means most first.
void Sort(ThreadStruct &ts, TableRows &rows, RowKey key, long &sortType, long code) {
  SortRows(ts, rows, RowOrder{key});
  sortType = code;
}

long RoleField(ThreadStruct &ts, DBFieldRole role) {
  return DBFieldNum(*ts.globals, role);
}

// Whether field is the role's field; a table without a field (-1) never is.
bool IsRoleField(ThreadStruct &ts, long field, DBFieldRole role) {
  // Without the sign test, a field of -1 would match a role whose own number is -1.
  return field >= 0 && field == RoleField(ts, role);
}

}  // namespace

void MakeSortedByTimeAscending_E(ThreadStruct &ts, TableRows &rows, long &sortType) {
  Sort_E(ts, rows, RowOrder{RowKey::kTime}, sortType, kSortTypeTimeAscending);
}
void MakeSortedByTimeDescending_E(ThreadStruct &ts, TableRows &rows, long &sortType) {
  Sort_E(ts, rows, RowOrder{RowKey::kTime, -1, true}, sortType, kSortTypeTimeDescending);
}
void MakeSortedByStartTimeAscending_E(ThreadStruct &ts, TableRows &rows, long &sortType) {
  Sort_E(ts, rows, RowOrder{RowKey::kStartTime}, sortType, kSortTypeNone);
}
void MakeSortedByStartTimeDescending_E(ThreadStruct &ts, TableRows &rows, long &sortType) {
  Sort_E(ts, rows, RowOrder{RowKey::kStartTime, -1, true}, sortType, kSortTypeNone);
}
void MakeSortedByDuration_E(ThreadStruct &ts, TableRows &rows, long &sortType) {
  Sort_E(ts, rows, RowOrder{RowKey::kDuration}, sortType, kSortTypeNone);
}
void MakeSortedNumericallyAscending_E(ThreadStruct &ts, TableRows &rows, long field, long &sortType) {
  Sort_E(ts, rows, RowOrder{RowKey::kNumber, field}, sortType, kSortTypeNumeric);
}
// Both numeric directions report the same code, so sortType alone does not tell which way the rows
// run.
void MakeSortedNumericallyDescending_E(ThreadStruct &ts, TableRows &rows, long field, long &sortType) {
  Sort_E(ts, rows, RowOrder{RowKey::kNumber, field, true}, sortType, kSortTypeNumeric);
}
void MakeSortedAlphabetically_E(ThreadStruct &ts, TableRows &rows, long field, long &sortType) {
  Sort_E(ts, rows, RowOrder{RowKey::kText, field}, sortType, kSortTypeNone);
}
void MakeSortedReverseAlphabetically_E(ThreadStruct &ts, TableRows &rows, long field, long &sortType) {
  Sort_E(ts, rows, RowOrder{RowKey::kText, field, true}, sortType, kSortTypeNone);
}
void MakeSortedByWeekdayAscending_E(ThreadStruct &ts, TableRows &rows, bool textsFromField, long &sortType) {
  Sort_E(ts, rows, RowOrder{RowKey::kWeekday, RoleField(ts, kDayOfWeekDBField), false, textsFromField},
         sortType, kSortTypeWeekday);
}
void MakeSortedByWeekdayDescending_E(ThreadStruct &ts, TableRows &rows, bool textsFromField, long &sortType) {
  Sort_E(ts, rows, RowOrder{RowKey::kWeekday, RoleField(ts, kDayOfWeekDBField), true, textsFromField},
         sortType, kSortTypeWeekday);
}
void MakeSortedByHourAscending_E(ThreadStruct &ts, TableRows &rows, bool textsFromField, long &sortType) {
  Sort_E(ts, rows, RowOrder{RowKey::kHour, RoleField(ts, kHourOfDayDBField), false, textsFromField}, sortType,
         kSortTypeNone);
}
void MakeSortedByHourDescending_E(ThreadStruct &ts, TableRows &rows, bool textsFromField, long &sortType) {
  Sort_E(ts, rows, RowOrder{RowKey::kHour, RoleField(ts, kHourOfDayDBField), true, textsFromField}, sortType,
         kSortTypeNone);
}
void MakeSortedByHits(ThreadStruct &ts, TableRows &rows, long &sortType) {
  Sort(ts, rows, RowKey::kHits, sortType, kSortTypeHitsOrPageViews);
}
void MakeSortedByPageViews(ThreadStruct &ts, TableRows &rows, long &sortType) {
  Sort(ts, rows, RowKey::kPageViews, sortType, kSortTypeHitsOrPageViews);
}
void MakeSortedBySizeRange_E(ThreadStruct &ts, TableRows &rows, long &sortType) {
  SortRows(ts, rows, RowOrder{RowKey::kSizeRange});
  // Sort_E cannot be used here: kSortTypeSizeRange and kSortTypeNone are both 9, so it would leave
  // a sortType of, say, 5 unchanged.
  if (!ts.errorOccurred) sortType = kSortTypeSizeRange;
}
void MakeSortedByVisitors(ThreadStruct &ts, TableRows &rows, long &sortType) {
  Sort(ts, rows, RowKey::kVisitors, sortType, kSortTypeVisitors);
}
void MakeSortedByBytes(ThreadStruct &ts, TableRows &rows, long &sortType) {
  Sort(ts, rows, RowKey::kBytes, sortType, kSortTypeBytes);
}

namespace {

// The chronological order of a table of field (-1 for computed tables).
RowOrder ChronologicalOrder(ThreadStruct &ts, const Subview &subview, long field, bool descending) {
  // These flags also become textsFromField: a table of the role's own field takes its texts from
  // the items, a computed subview from the row labels.
  const bool dayOfWeekField = IsRoleField(ts, field, kDayOfWeekDBField);
  const bool hourOfDayField = IsRoleField(ts, field, kHourOfDayDBField);
  if (dayOfWeekField || subview.IsType(kDaysOfWeekComputedSubview) ||
      subview.IsType(kAverageDaysOfWeekSubview))
    return RowOrder{RowKey::kWeekday, RoleField(ts, kDayOfWeekDBField), descending, dayOfWeekField};
  if (hourOfDayField || subview.IsType(kHoursOfDayComputedSubview) ||
      subview.IsType(kAverageHoursOfDaySubview))
    return RowOrder{RowKey::kHour, RoleField(ts, kHourOfDayDBField), descending, hourOfDayField};
  if (IsRoleField(ts, field, kWeekOfYearDBField) || IsRoleField(ts, field, kDayOfYearDBField))
    return RowOrder{RowKey::kNumber, field, descending};
  if (subview.IsType(kSessionsSubview)) return RowOrder{RowKey::kStartTime, -1, descending};
  return RowOrder{RowKey::kTime, -1, descending};
}

// The order of a table subview's rows; false when the order follows the
// sort order name and the name is none of the sort orders.
bool SubviewRowOrder_E(ThreadStruct &ts, const Subview &subview, long field, RowOrder &order) {
  if (subview.IsType(kEntryPagesSubview) || subview.IsType(kExitPagesSubview)) {
    order = RowOrder{RowKey::kVisitors};
    return true;
  }
  const long sizeRangeField = RoleField(ts, kSizeRangeDBField);
  if (sizeRangeField >= 0 && IsSubviewOfDBField_E(ts, sizeRangeField, subview.type)) {
    order = RowOrder{RowKey::kSizeRange};
    return true;
  }
  // Catches a failure of the subview test before the name is looked at. The true returned with an
  // error carries no order, so callers check the error first.
  CHECK_E(ts, true);
  const sstring &name = subview.sortBy;
  if (name == "entries" || name == "average_time_spent") {
    order = RowOrder{RowKey::kHits};
  } else if (name == "page_views") {
    order = RowOrder{RowKey::kPageViews};
  } else if (name == "bandwidth" || name == "total_time_spent") {
    order = RowOrder{RowKey::kBytes};
  } else if (name == "visitors") {
    order = RowOrder{RowKey::kVisitors};
  } else if (name == "visitor_id") {
    order = RowOrder{RowKey::kVisitorId};
  } else if (name == "alphabetically") {
    order = RowOrder{RowKey::kText, field};
  } else if (name == "reverse_alphabetically") {
    order = RowOrder{RowKey::kText, field, true};
  } else if (name == "numerically_descending") {
    order = RowOrder{RowKey::kNumber, field, true};
  } else if (name == "numerically_ascending") {
    order = RowOrder{RowKey::kNumber, field};
  } else if (name == "duration") {
    order = RowOrder{RowKey::kDuration};
  } else if (name == "chronologically" || name == "chronological") {
    order = ChronologicalOrder(ts, subview, field, false);
  } else if (name == "reverse_chronologically" || name == "reverse_chronological") {
    order = ChronologicalOrder(ts, subview, field, true);
  } else {
    // The order still holds the caller's starting value here and must not be used.
    return false;
  }
  return true;
}

}  // namespace

bool SortTableSubviewRows_E(ThreadStruct &ts, const Subview &subview, long field, TableRows &rows,
                            size_t head) {
  RowOrder order{RowKey::kHits};
  const bool known = SubviewRowOrder_E(ts, subview, field, order);
  // An error answers true, so that false means only an unknown sort order name.
  CHECK_E(ts, true);
  if (!known) return false;
  SortRows(ts, rows, order, head);
  CHECK_E(ts, true);
  return true;
}

void BoundTableSubviewRows_E(ThreadStruct &ts, const Subview &subview, long field, TableRows &rows,
                             size_t head) {
  if (head == kAllRows) return;
  RowOrder order{RowKey::kHits};
  const bool known = SubviewRowOrder_E(ts, subview, field, order);
  CHECK_E_VOID(ts);
  if (!known) return;
  // A head of 10 gives 8 * 11 = 88 and so a limit of 4096; a head of 1000 gives 8 * 1001 = 8008.
  // Either way the limit exceeds head + 1, so LeaveOutRows_E finds a row at index head.
  rows.bound = std::make_shared<RowBound>(RowBound{order, head});
  // Each leaving out sorts no more than this many rows, and keeps a few.
  rows.leaveOutAt = std::max<size_t>(8 * (head + 1), 4096);
}

namespace {

// Whether key orders rows by a measure, most first unless descending, as
// SortRows compares them: a count, or the bytes.
bool IsMeasureKey(RowKey key) {
  // A key added here also needs a case in CountOf, which otherwise returns the duration. Orders by
  // other keys leave rows out only in batches.
  return key == RowKey::kHits || key == RowKey::kPageViews || key == RowKey::kVisitors ||
         key == RowKey::kBytes || key == RowKey::kDuration;
}

long long CountOf(RowKey key, const SortedInfo &info) {
  // Counts are capped before the cast: 2^63 would turn negative as a long long and rank as the
  // smallest.
  constexpr uint64_t kLargest = std::numeric_limits<long long>::max();
  switch (key) {
    case RowKey::kHits:
      return static_cast<long long>(std::min<uint64_t>(info.hits, kLargest));
    case RowKey::kPageViews:
      return static_cast<long long>(std::min<uint64_t>(info.pageViews, kLargest));
    case RowKey::kVisitors:
      return info.visitors;
    default:
      return info.duration;
  }
}

// Whether a row of measure (count, bytes) stands strictly before one of
// (otherCount, otherBytes), by the bound's order.
bool StandsBefore(const RowBound &bound, long long count, double bytes, long long otherCount,
                  double otherBytes) {
  // Both comparisons are strict, so equal measures give false in either direction; LeaveOutRows_E
  // relies on this for ties.
  const bool down = !bound.order.descending;
  if (bound.order.key == RowKey::kBytes) return down ? bytes > otherBytes : bytes < otherBytes;
  return down ? count > otherCount : count < otherCount;
}

// Besides the sums, the largest values are kept, since a row left out can hold the maximum of a
// measure the table is not sorted by.
void AddLeftOut(RowsLeftOut &out, const SortedInfo &info) {
  out.count++;
  out.hits += info.hits;
  out.pageViews += info.pageViews;
  out.bytes += info.bytes;
  out.visitors += info.visitors;
  out.duration += info.duration;
  out.maxHits = std::max(out.maxHits, info.hits);
  out.maxPageViews = std::max(out.maxPageViews, info.pageViews);
  out.maxBytes = std::max(out.maxBytes, info.bytes);
  out.maxVisitors = std::max(out.maxVisitors, info.visitors);
}

}  // namespace

// Once the bound is measured, a new row can be dropped on its own; otherwise rows pile up to
// leaveOutAt and one sort cuts them to head + 1. Only the last row is tested, so the call belongs
// right after each addition.
void LeaveOutRows_E(ThreadStruct &ts, TableRows &rows) {
  RowBound *bound = rows.bound.get();
  if (!bound || rows.empty()) return;
  const RowKey key = bound->order.key;
  if (bound->measured) {
    // A row that stands no earlier than the last of the head (one of equal
    // measure collected later stands after it) and before the last row.
    const SortedInfo &info = rows.back().second;
    const long long count = key == RowKey::kBytes ? 0 : CountOf(key, info);
    // With headCount 50 and lastCount 3, most first, a new row of 50 or 4 is left out, while 51
    // may enter the head and 3 or less may become the last row. A tie with the last row is kept
    // because, collected later, it stands after it.
    if (!StandsBefore(*bound, count, info.bytes, bound->headCount, bound->headBytes) &&
        StandsBefore(*bound, count, info.bytes, bound->lastCount, bound->lastBytes)) {
      // info refers into the last row, so it is added up before pop_back destroys it.
      AddLeftOut(rows.leftOut, info);
      rows.pop_back();
      return;
    }
  }
  if (rows.size() < rows.leaveOutAt) return;
  const size_t head = bound->head;
  SortRows(ts, rows, bound->order, head);
  CHECK_E_VOID(ts);
  // This runs before the swap, while the last row is still at the back and is skipped. With head
  // 10 and 4096 rows, rows 10 to 4094 are added up, 4085 of them, and 11 remain.
  for (size_t r = head; r + 1 < rows.size(); r++) AddLeftOut(rows.leftOut, rows[r].second);
  using std::swap;
  swap(rows[head], rows.back());
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(head) + 1, rows.end());
  // A head of 0 has no last row to measure, and rows[head - 1] would be out of range, so such a
  // table is cut only in batches.
  if (IsMeasureKey(key) && head > 0) {
    const SortedInfo &first = rows[head - 1].second, &last = rows[head].second;
    bound->measured = true;
    bound->headCount = key == RowKey::kBytes ? 0 : CountOf(key, first);
    bound->lastCount = key == RowKey::kBytes ? 0 : CountOf(key, last);
    bound->headBytes = first.bytes;
    bound->lastBytes = last.bytes;
  }
}

bool SubviewOrderReadsLabels_E(ThreadStruct &ts, const Subview &subview, long field) {
  RowOrder order{RowKey::kHits};
  const bool known = SubviewRowOrder_E(ts, subview, field, order);
  CHECK_E(ts, false);
  if (!known) return false;
  switch (order.key) {
    case RowKey::kText:
    case RowKey::kNumber:
      return true;
    case RowKey::kWeekday:
    case RowKey::kHour:
      // False for a table of the weekday or hour field itself, whose items give the texts; true
      // for the computed tables.
      return !order.textsFromField;
    default:
      return false;
  }
}

// Accepts the same two spellings as SubviewRowOrder_E; a new spelling has to be added in both
// places.
bool DateGraphNewestFirst(const Subview &subview) {
  return subview.sortBy == "reverse_chronologically" || subview.sortBy == "reverse_chronological";
}
