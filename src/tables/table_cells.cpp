/*
 * Each operation first tests ts.exportPageBuffer and then takes one of two roads: page markup
 * through AddToCGIPage_E and the font writers, or plain text through Export_E. A writer calls them
 * nested: row start, then column start, cell text and column end for each cell, then row end. The
 * heading argument must be the same at both ends of a column, because it picks the font that is
 * opened and later closed.
 */
#include "tables/table_cells.h"

#include <string>

#include "core/errors.h"
#include "core/thread_struct.h"
#include "server/add_to_cgi.h"
#include "server/page_buffer.h"
#include "tables/statistics_fonts.h"

namespace {

void Export_E(ThreadStruct &ts, const char *text) {
  ts.exportPageBuffer->AddString_E(text);
}

}  // namespace

void StartTableRow_E(ThreadStruct &ts) {
  if (ts.exportPageBuffer) {
    // Without this, the flag left by the last cell of the previous row would put a comma before
    // the first cell of this one.
    ts.exportSeparatorDue = false;
    return;
  }
  AddToCGIPage_E(ts, "<tr>");
  CHECK_E_VOID(ts);
}

void StartTableColumn_E(ThreadStruct &ts, const CCColor *color, double factor, bool heading, bool alignLeft,
                        long rowSpan) {
  if (ts.exportPageBuffer) {
    if (ts.exportSeparatorDue) Export_E(ts, ",");
    return;
  }
  static const CCColor kBlack = {0, 0, 0};
  std::string start = "<td bgcolor=\"";
  start += ColorToHTMLColor(color ? *color : kBlack, factor).c_str();
  start += alignLeft ? "\" align=\"left\"" : "\" align=\"right\"";
  if (rowSpan > 1) start += " rowSpan=\"" + std::to_string(rowSpan) + "\"";
  start += ">";
  AddToCGIPage_E(ts, start.c_str());
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, heading ? TextTypeTableHeading : TextTypeTableText);
  CHECK_E_VOID(ts);
}

void StartTableColumn_E(ThreadStruct &ts, const CCColor *color, double factor, bool heading, bool alignLeft) {
  StartTableColumn_E(ts, color, factor, heading, alignLeft, 1);
}

void AddToTableCell_E(ThreadStruct &ts, const char *text) {
  if (!ts.exportPageBuffer) {
    AddToCGIPage_E(ts, *text ? text : " ");
    CHECK_E_VOID(ts);
    return;
  }
  if (!*text) return;
  std::string value(text);
  for (char &c : value) {
    // The text "a,b" followed by CR LF is exported as "a;b" and two blanks, since each character
    // is replaced by itself.
    if (c == ',') c = ';';
    if (c == '\r' || c == '\n') c = ' ';
  }
  Export_E(ts, value.c_str());
}

void EndTableColumn_E(ThreadStruct &ts, bool heading) {
  if (ts.exportPageBuffer) {
    ts.exportSeparatorDue = true;
    return;
  }
  AddFontEndToCGIPage_E(ts, heading ? TextTypeTableHeading : TextTypeTableText);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td>");
  CHECK_E_VOID(ts);
}

void EndTableRow_E(ThreadStruct &ts) {
  if (ts.exportPageBuffer) {
    Export_E(ts, "\n");
    return;
  }
  AddToCGIPage_E(ts, "</tr>\n");
  CHECK_E_VOID(ts);
}
