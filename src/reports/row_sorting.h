// The orders of report table rows: the sort operations by name and the
// choice of an order for a table subview or for the date/time graph.
//
// Every operation sorts the rows in place and reports the order it applied
// in sortType (SortType), except those that have no code: they leave it as
// it is (callers start it at kSortTypeNone).  Operations ending in _E read
// item texts and may fail, leaving the error set and the rows unsorted.
#pragma once

#include "reports/date_compare.h"
#include "reports/sorted_info.h"

struct ThreadStruct;
class Subview;

enum SortType : long {
  kSortTypeTimeAscending = 0,
  kSortTypeTimeDescending = 1,
  kSortTypeNumeric = 2,
  kSortTypeHitsOrPageViews = 4,
  kSortTypeBytes = 5,
  kSortTypeVisitors = 6,
  kSortTypeWeekday = 7,
  kSortTypeNone = 9,
  kSortTypeSizeRange = 9,
};

void MakeSortedByTimeAscending_E(ThreadStruct &ts, TableRows &rows, long &sortType);
void MakeSortedByTimeDescending_E(ThreadStruct &ts, TableRows &rows, long &sortType);
void MakeSortedByStartTimeAscending_E(ThreadStruct &ts, TableRows &rows, long &sortType);
void MakeSortedByStartTimeDescending_E(ThreadStruct &ts, TableRows &rows, long &sortType);
// Longest first.
void MakeSortedByDuration_E(ThreadStruct &ts, TableRows &rows, long &sortType);
void MakeSortedNumericallyAscending_E(ThreadStruct &ts, TableRows &rows, long field, long &sortType);
void MakeSortedNumericallyDescending_E(ThreadStruct &ts, TableRows &rows, long field, long &sortType);
void MakeSortedAlphabetically_E(ThreadStruct &ts, TableRows &rows, long field, long &sortType);
void MakeSortedReverseAlphabetically_E(ThreadStruct &ts, TableRows &rows, long field, long &sortType);
// The texts are the items of the day-of-week (hour-of-day) field when
// textsFromField, else the rows' labels.
void MakeSortedByWeekdayAscending_E(ThreadStruct &ts, TableRows &rows, bool textsFromField, long &sortType);
void MakeSortedByWeekdayDescending_E(ThreadStruct &ts, TableRows &rows, bool textsFromField, long &sortType);
void MakeSortedByHourAscending_E(ThreadStruct &ts, TableRows &rows, bool textsFromField, long &sortType);
void MakeSortedByHourDescending_E(ThreadStruct &ts, TableRows &rows, bool textsFromField, long &sortType);
// Most first.
void MakeSortedByHits(ThreadStruct &ts, TableRows &rows, long &sortType);
void MakeSortedByPageViews(ThreadStruct &ts, TableRows &rows, long &sortType);
// Smallest range first; "more than ..." last.
void MakeSortedBySizeRange_E(ThreadStruct &ts, TableRows &rows, long &sortType);
void MakeSortedByVisitors(ThreadStruct &ts, TableRows &rows, long &sortType);
void MakeSortedByBytes(ThreadStruct &ts, TableRows &rows, long &sortType);

// Puts the rows of a table subview of field (-1 for a computed table) in
// the order the subview's type and sort order name ask for.  False when the
// order follows the name and the name is none of the sort orders: the rows
// then stay in collection order.  Rows of equal keys keep their collection
// order.  With a head (SortRows), only the first head rows and the last one
// are put in their places, for a table that shows no more.
bool SortTableSubviewRows_E(ThreadStruct &ts, const Subview &subview, long field, TableRows &rows,
                            size_t head = kAllRows);

// The order and head of a table that shows only the head of its rows and
// names its last one.  For an order by a measure, also that measure of the
// last row of the head and of the last row as the rows were last left out:
// a row collected since that stands neither before the one nor after the
// other is left out as soon as it comes.
struct RowBound {
  RowOrder order;
  size_t head;
  bool measured = false;
  long long headCount = 0, lastCount = 0;
  double headBytes = 0, lastBytes = 0;
};
// Lets the rows of a table subview of field that shows only its first head
// rows and names its last one be left out while they are collected, by
// the order SortTableSubviewRows_E puts them in: nothing for a head of
// every row or an order that follows no sort order.
void BoundTableSubviewRows_E(ThreadStruct &ts, const Subview &subview, long field, TableRows &rows,
                             size_t head);
// After a row was added to rows with a bound: leaves it out when it can
// take no place the table shows or names; and once the rows have reached
// their leaveOutAt, puts the head of their order and the last row in their
// places and leaves out the rows between (rows.leftOut adds them up).
// Sorting the rows kept and those collected since by the bound then gives
// the head and last row that every row collected would give, equal keys in
// collected order.
void LeaveOutRows_E(ThreadStruct &ts, TableRows &rows);
// Whether the order SortTableSubviewRows_E puts the rows in reads their
// labels (a text or number key of rows without an item, a weekday or hour
// key of labels).
bool SubviewOrderReadsLabels_E(ThreadStruct &ts, const Subview &subview, long field);
// Whether the date/time graph of a subview with this sort order name runs
// newest first.
bool DateGraphNewestFirst(const Subview &subview);
