// The summary rows under the item rows of a report table: the remainder row
// (the rows the row limit cut, their count, sums and shares), the averages
// row and the totals row.  They are page output only, never part of a table
// export, and have no bar cell.  Runs on the page's thread.
#pragma once

#include "core/sstring.h"
#include "reports/sorted_info.h"

struct ThreadStruct;
class PageDescriptor;

// One summary row: the totals row when isTotal, else the averages row when
// isAverage, else the remainder row of cut rows (first and last the labels
// of the first and last cut row).  rows is the length of the table's list.
void GenerateHTMLCutoffsRow_E(ThreadStruct &ts, const PageDescriptor &page, long field, long cut,
                              const sstring &first, const sstring &last, SortedInfo &values, SortedInfo &totals,
                              bool isTotal, bool isAverage, long rows);
void AddTotalsRowCells_E(ThreadStruct &ts, SortedInfo &totals, long rows);
void AddAveragesRowCells_E(ThreadStruct &ts, SortedInfo &averages);
void AddRemainderRowCells_E(ThreadStruct &ts, SortedInfo &values, SortedInfo &totals);
