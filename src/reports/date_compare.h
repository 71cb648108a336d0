// The row comparisons of report tables: each key a table can be sorted by
// (time, start time, duration, number, text, weekday, hour, hits, page views,
// visitors, bytes, size range, visitor id), read once per row, and the sort
// that orders a row vector by it.
//
// Keys come from the rows' item texts (GetItemFromNum_E) or from their
// SortedInfo members.  Reading every key before sorting keeps the sort
// correct when a lookup fails: the first failure leaves the error set on the
// thread and the rows in their collected order.  Rows of equal keys keep
// their collected order.
#pragma once

#include <cstddef>

#include "reports/sorted_info.h"

struct ThreadStruct;

enum class RowKey {
  kTime,       // the date/time field's item text, by year, month ... second
  kStartTime,  // SortedInfo::startTime
  kDuration,   // SortedInfo::duration
  kNumber,     // the leading base-10 number of the item text (of the label for item 0 or no field)
  kText,       // the upper-cased item text (the label for item 0 or no field), bytewise
  kWeekday,    // the weekday a text begins with, from first_day_of_week
  kHour,       // the hour of an hour label ("midnight", "noon", "1:00 PM" ...)
  kHits,
  kPageViews,
  kVisitors,
  kBytes,
  kSizeRange,  // the lower bound of the size-range field's item text
  kVisitorId,  // the visitor-id field's text of SortedInfo::visitorItem
};

struct RowOrder {
  RowKey key;
  // The field whose item texts are read (text and number keys; the weekday
  // and hour keys when textsFromField).  The time, size-range and visitor-id
  // keys read their own role's field.
  long field = -1;
  bool descending = false;
  // Weekday and hour keys: the texts are the rows' items of field, else
  // their labels.
  bool textsFromField = false;
};

// The head of every row: SortRows puts all rows in order.
constexpr size_t kAllRows = static_cast<size_t>(-1);

// Sorts rows by order, equal keys in their collected order.  With a head
// shorter than the rows less one, only the first head rows and the last row
// are put where the whole order would put them (a table that shows its top
// rows and names its last one); the rows between are the rest, in no
// defined order.  On a failing lookup the error is set on ts and the rows
// are left as they were.
void SortRows(ThreadStruct &ts, TableRows &rows, const RowOrder &order, size_t head = kAllRows);

// The weekday index of a text (0 Sunday ... 6 Saturday, 7 none), moved by
// first_day_of_week so that the configured first day is smallest.
long WeekdaySortIndex_E(ThreadStruct &ts, const char *text);
// The hour (0 to 23) an hour label names.
long HourSortIndex(const char *text);
// The lower bound in bytes of a size-range label; "more than ..." is the
// largest of all.
uint64_t SizeRangeSortValue(const char *text);
