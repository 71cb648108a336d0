#include "reports/row_sorting.h"

#include <cstring>

#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "options/field_roles.h"
#include "reports/date_compare.h"
#include "reports/subview.h"

namespace {

void Sort_E(ThreadStruct &ts, TableRows &rows, RowOrder order, long &sortType, long code) {
  SortRows(ts, rows, order);
  CHECK_E_VOID(ts);
  if (code != kSortTypeNone) sortType = code;
}

void Sort(ThreadStruct &ts, TableRows &rows, RowKey key, long &sortType, long code) {
  SortRows(ts, rows, RowOrder{key});
  sortType = code;
}

long RoleField(ThreadStruct &ts, DBFieldRole role) {
  return DBFieldNum(*ts.globals, role);
}

// Whether field is the role's field; a table without a field (-1) never is.
bool IsRoleField(ThreadStruct &ts, long field, DBFieldRole role) {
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
void SortChronologically_E(ThreadStruct &ts, const Subview &subview, long field, TableRows &rows,
                           bool descending, long &sortType) {
  const bool dayOfWeekField = IsRoleField(ts, field, kDayOfWeekDBField);
  const bool hourOfDayField = IsRoleField(ts, field, kHourOfDayDBField);
  if (dayOfWeekField || subview.IsType(kDaysOfWeekComputedSubview) ||
      subview.IsType(kAverageDaysOfWeekSubview)) {
    if (descending)
      MakeSortedByWeekdayDescending_E(ts, rows, dayOfWeekField, sortType);
    else
      MakeSortedByWeekdayAscending_E(ts, rows, dayOfWeekField, sortType);
  } else if (hourOfDayField || subview.IsType(kHoursOfDayComputedSubview) ||
             subview.IsType(kAverageHoursOfDaySubview)) {
    if (descending)
      MakeSortedByHourDescending_E(ts, rows, hourOfDayField, sortType);
    else
      MakeSortedByHourAscending_E(ts, rows, hourOfDayField, sortType);
  } else if (IsRoleField(ts, field, kWeekOfYearDBField) || IsRoleField(ts, field, kDayOfYearDBField)) {
    if (descending)
      MakeSortedNumericallyDescending_E(ts, rows, field, sortType);
    else
      MakeSortedNumericallyAscending_E(ts, rows, field, sortType);
  } else if (subview.IsType(kSessionsSubview)) {
    if (descending)
      MakeSortedByStartTimeDescending_E(ts, rows, sortType);
    else
      MakeSortedByStartTimeAscending_E(ts, rows, sortType);
  } else if (descending) {
    MakeSortedByTimeDescending_E(ts, rows, sortType);
  } else {
    MakeSortedByTimeAscending_E(ts, rows, sortType);
  }
}

}  // namespace

bool SortTableSubviewRows_E(ThreadStruct &ts, const Subview &subview, long field, TableRows &rows) {
  long sortType = kSortTypeNone;
  const long sizeRangeField = RoleField(ts, kSizeRangeDBField);
  if (subview.IsType(kEntryPagesSubview) || subview.IsType(kExitPagesSubview)) {
    MakeSortedByVisitors(ts, rows, sortType);
    return true;
  }
  if (sizeRangeField >= 0 && IsSubviewOfDBField_E(ts, sizeRangeField, subview.type)) {
    MakeSortedBySizeRange_E(ts, rows, sortType);
    CHECK_E(ts, true);
    return true;
  }
  CHECK_E(ts, true);
  const sstring &name = subview.sortBy;
  if (name == "entries" || name == "average_time_spent") {
    MakeSortedByHits(ts, rows, sortType);
  } else if (name == "page_views") {
    MakeSortedByPageViews(ts, rows, sortType);
  } else if (name == "bandwidth" || name == "total_time_spent") {
    MakeSortedByBytes(ts, rows, sortType);
  } else if (name == "visitors") {
    MakeSortedByVisitors(ts, rows, sortType);
  } else if (name == "visitor_id") {
    SortRows(ts, rows, RowOrder{RowKey::kVisitorId});
  } else if (name == "alphabetically") {
    MakeSortedAlphabetically_E(ts, rows, field, sortType);
  } else if (name == "reverse_alphabetically") {
    MakeSortedReverseAlphabetically_E(ts, rows, field, sortType);
  } else if (name == "numerically_descending") {
    MakeSortedNumericallyDescending_E(ts, rows, field, sortType);
  } else if (name == "numerically_ascending") {
    MakeSortedNumericallyAscending_E(ts, rows, field, sortType);
  } else if (name == "duration") {
    MakeSortedByDuration_E(ts, rows, sortType);
  } else if (name == "chronologically" || name == "chronological") {
    SortChronologically_E(ts, subview, field, rows, false, sortType);
  } else if (name == "reverse_chronologically" || name == "reverse_chronological") {
    SortChronologically_E(ts, subview, field, rows, true, sortType);
  } else {
    return false;
  }
  CHECK_E(ts, true);
  return true;
}

bool DateGraphNewestFirst(const Subview &subview) {
  return subview.sortBy == "reverse_chronologically" || subview.sortBy == "reverse_chronological";
}
