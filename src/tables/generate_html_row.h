// One item row of a report table: the leading cells (row number, pie
// swatch, filter checkbox, label), a value cell per visible value column in
// a fixed order, and the bar cell with a bar per visible bar column.  Each
// cell exists only when its view element is visible in the current subview;
// the label and bar cells are always written.  Through the cell operations
// (tables/table_cells.h), so an export takes the label and the values.
// Runs on the page's thread; every row ends the thread's temporary strings.
#pragma once

#include "core/format.h"
#include "reports/sorted_info.h"

struct ThreadStruct;
class PageDescriptor;

// The value columns of item and summary rows, in table order.
enum ValueColumn : int {
  kTotalTimeColumn = 0,
  kAverageTimeColumn,
  kVisitorIDColumn,
  kStartTimeColumn,
  kEndTimeColumn,
  kDurationColumn,
  kHitsColumn,
  kHitsPercentColumn,
  kPageViewsColumn,
  kPageViewsPercentColumn,
  kBytesColumn,
  kBytesPercentColumn,
  kVisitorsColumn,
  kVisitorsPercentColumn,
  kSessionsColumn,
  kSessionsPercentColumn,
  kValueColumnCount
};
// The view element of each value column.
extern const char *const kValueColumnElements[kValueColumnCount];
// The colour option of a value column's family.
const CCColor *ValueColumnColor(ThreadStruct &ts, int column);
// The five bar columns (Hits, PageViews, Bytes, Visitors, Sessions) and
// the five pie-chart elements.
extern const char *const kBarColumnElements[5];
extern const char *const kPieChartElements[5];
const CCColor *BarColumnColor(ThreadStruct &ts, int bar);
// Whether any pie chart of the current subview is visible.
bool AnyPieChartVisible_E(ThreadStruct &ts);

// Writes the row of rowPage (tablePage narrowed to the row's item of field;
// field -1 for computed tables) at 0-based position rowIndex.  row may be
// changed (entry and exit pages take the page's display text).
void GenerateHTMLRow_E(ThreadStruct &ts, const PageDescriptor &tablePage, const PageDescriptor &rowPage,
                       long field, long rowIndex, SortedInfo &row, SortedInfo &totals, SortedInfo &maxima,
                       long pieRows);
// The leading cells of the row.
void AddTableItemCell_E(ThreadStruct &ts, const PageDescriptor &tablePage, const PageDescriptor &rowPage,
                        long field, long rowIndex, SortedInfo &row, long pieRows);
// One bar of the given length in the bar cell.
void AddTableBarCell_E(ThreadStruct &ts, long length, const CCColor *color);
// max × value ÷ maximum, truncated, without overflow for any 64-bit value,
// never above max; 0 when maximum is 0.
long BarLength(long max, double value, double maximum);
long BarLength(long max, uint64_t value, uint64_t maximum);
