// The report table of one table subview: heading rows with sort links, one
// row per item up to the subview's row limit, the remainder, averages and
// totals rows, the filter-checkbox rows and the toolbar under the table.
// Which columns exist follows the view elements visible in the current
// subview.  Written through the cell operations (tables/table_cells.h), so
// in export mode the same call gives the comma-separated lines: one heading
// line and one line per shown row.  Runs on the page's thread.
#pragma once

#include "reports/sorted_info.h"
#include "reports/table_toolbar.h"

struct ThreadStruct;
class PageDescriptor;

// Writes the table of rows (in display order) on the page; field is the
// table's database field, -1 for computed tables.  totals are the column
// totals of every row, maxima the largest value of each column, pieRows the
// number of leading rows with a pie slice of their own.  Sets
// GlobalsStruct::tableRowsShown and tableRowsCut.
void GenerateHTMLTable_E(ThreadStruct &ts, TableRows &rows, const PageDescriptor &page, long field,
                         SortedInfo &maxima, SortedInfo &totals, long pieRows);
// On interactive pages, the opening of a link that sorts the table by
// sortName ("<a href=" link ">"); nothing elsewhere.
void AddTableSortLink_E(ThreadStruct &ts, const PageDescriptor &page, const char *sortName);
void EndTableSortLink_E(ThreadStruct &ts);
// The two filter-checkbox rows under a table of columns columns.
void AddFilterCheckboxRow_E(ThreadStruct &ts, const PageDescriptor &page, long columns, bool pieColumn);
