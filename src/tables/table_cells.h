// The cells of report tables, in two modes.
//
// Every report table writes its rows and cells through these five
// operations.  In HTML mode (ThreadStruct::exportPageBuffer null) they write
// table markup into the page being built; in export mode they append
// comma-separated text to the export buffer instead: only the texts given
// to AddToTableCell_E, the "," separators and the line ends reach it, while
// everything a writer adds with ordinary page output (links, images, bars,
// decoration) goes to the page as usual and the export road throws that
// page away.  So one table writer gives both the page and the export.
//
// The export has no quoting: a "," inside a value is written ";", and a CR
// or LF becomes a blank so that every row stays one line.  The only state is
// ThreadStruct::exportSeparatorDue; nothing is locked.
#pragma once

#include "core/format.h"

struct ThreadStruct;

// HTML: "<tr>".  Export: clears the separator flag.
void StartTableRow_E(ThreadStruct &ts);
// HTML: <td bgcolor="C" align="left|right"[ rowSpan="n"]> (the row span
// only above 1) and the opening font tags of table_heading or table_text.
// Export: "," when a cell has ended in this row.
void StartTableColumn_E(ThreadStruct &ts, const CCColor *color, double factor, bool heading, bool alignLeft,
                        long rowSpan);
void StartTableColumn_E(ThreadStruct &ts, const CCColor *color, double factor, bool heading, bool alignLeft);
// HTML: the text unchanged, " " for an empty text.  Export: the text with
// "," written ";" and CR or LF written " "; nothing for an empty text.
void AddToTableCell_E(ThreadStruct &ts, const char *text);
// HTML: the closing font tags and "</td>".  Export: the next cell of the
// row gets its separator.
void EndTableColumn_E(ThreadStruct &ts, bool heading);
// HTML: "</tr>\n".  Export: "\n".
void EndTableRow_E(ThreadStruct &ts);
