/*
 * Turns the hits of a single analysed session into a table: one heading row, then one row per hit
 * with its time, page and extra column values. The page item's text feeds two kinds of cell, since
 * the shown name is derived from it and the extra values are cut out of it. Cells go through two
 * local helpers that pair each column start with its end. Export mode, signalled by
 * ts.exportPageBuffer, turns off HTML escaping and the surrounding table tags.
 */
#include "sessions/click_stream.h"

#include <vector>

#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/itemnums.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "server/add_to_cgi.h"
#include "sessions/session.h"
#include "sessions/sessions_info.h"
#include "tables/statistics_fonts.h"
#include "tables/table_cells.h"

namespace {

const CCColor kCellColor = {1, 1, 1};

// A cell's text: escaped on the page, raw in an export.
sstring CellText_E(ThreadStruct &ts, const sstring &text) {
  if (ts.exportPageBuffer) return text;
  const char *escaped = EscapeStringForHTML_E(ts, text.c_str());
  CHECK_E(ts, sstring());
  return escaped;
}

// Writes text as given, so the caller must escape it first; TextCell_E below escapes its own text,
// and passing it escaped text would escape twice on a page.
void HeadingCell_E(ThreadStruct &ts, const sstring &text) {
  StartTableColumn_E(ts, &kCellColor, 0.875, true, true, 0);
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeTableHeading);
  CHECK_E_VOID(ts);
  AddToTableCell_E(ts, text.c_str());
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeTableHeading);
  CHECK_E_VOID(ts);
  EndTableColumn_E(ts, true);
}

void TextCell_E(ThreadStruct &ts, const sstring &text, const char *pageOnly) {
  StartTableColumn_E(ts, &kCellColor, 0.98, false, true, 0);
  CHECK_E_VOID(ts);
  sstring shown = CellText_E(ts, text);
  CHECK_E_VOID(ts);
  AddToTableCell_E(ts, shown.c_str());
  CHECK_E_VOID(ts);
  if (pageOnly) {
    AddToCGIPage_E(ts, pageOnly);
    CHECK_E_VOID(ts);
  }
  EndTableColumn_E(ts, false);
}

}  // namespace

// The marker includes ")=", so a name that is only the start of another does not match it. The
// terminator is sought only after the marker, which keeps an earlier column's terminator from
// matching. For name "x" in "/a?sessionColumn(x)=5;endSessionColumn", at is 2, the marker is 18
// long, rest begins at "5" and end is 1, giving "5".
sstring SessionColumnValue(const sstring &pageText, const sstring &name) {
  const sstring marker = "?sessionColumn(" + name + ")=";
  const long at = pageText.find(marker);
  if (at < 0) return sstring();
  const sstring rest = pageText.substr(static_cast<unsigned long>(at) + marker.length());
  const long end = rest.find(";endSessionColumn");
  if (end < 0) return sstring();
  return rest.substr(0, static_cast<unsigned long>(end));
}

void GenerateSessionClickStream_E(ThreadStruct &ts) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  // The count must be exactly 1 before sessions[0] is read.
  if (!info || !info->sessionsInfo || info->sessionsInfo->memoryExceeded ||
      info->sessionsInfo->numSessions != 1)
    return;
  const Session *session = info->sessionsInfo->sessions[0];
  if (!session) return;
  const long pageField = DBFieldNum(*ts.globals, kPageDBField);

  std::vector<sstring> columns;
  if (!ts.config->extra_session_columns.empty())
    SplitOnDivider(&columns, ts.config->extra_session_columns.c_str(), ",");

  if (!ts.exportPageBuffer) {
    AddToCGIPage_E(ts, "<p><center>\n", "<table border=\"0\">\n");
    CHECK_E_VOID(ts);
  }
  StartTableRow_E(ts);
  CHECK_E_VOID(ts);
  const char *dateHeading = ProcessDocPage_E(ts, "{SESSION_CLICKSTREAM_DATETIME_HEADING}");
  CHECK_E_VOID(ts);
  sstring heading = dateHeading;
  HeadingCell_E(ts, heading);
  CHECK_E_VOID(ts);
  sstring fieldName = GetFieldNameFromDBFieldNum_E(ts, pageField);
  CHECK_E_VOID(ts);
  // Field and column names are escaped here because HeadingCell_E does not do it.
  heading = CellText_E(ts, fieldName);
  CHECK_E_VOID(ts);
  HeadingCell_E(ts, heading);
  CHECK_E_VOID(ts);
  for (const sstring &column : columns) {
    heading = CellText_E(ts, column);
    CHECK_E_VOID(ts);
    HeadingCell_E(ts, heading);
    CHECK_E_VOID(ts);
  }
  EndTableRow_E(ts);
  CHECK_E_VOID(ts);

  for (uint32_t h = 0; h < session->numHits; h++) {
    StartTableRow_E(ts);
    CHECK_E_VOID(ts);
    const char *when = TimeTToDateTime_E(ts, session->HitTime(h));
    CHECK_E_VOID(ts);
    TextCell_E(ts, when, "&nbsp;&nbsp;\n");
    CHECK_E_VOID(ts);
    const char *item = GetItemFromNum_E(ts, pageField, session->HitPage(h));
    CHECK_E_VOID(ts);
    const sstring raw = item;
    sstring shown = ItemName(ts, pageField, raw);
    // The suffix "{default}" is 9 characters long, so "/dir/{default}" is shown as "/dir/".
    if (shown.endsWith("{default}")) shown = shown.substr(0, shown.length() - 9);
    TextCell_E(ts, shown, nullptr);
    CHECK_E_VOID(ts);
    for (const sstring &column : columns) {
      // Reads from raw, not shown, because the markers are part of the stored item text. A hit
      // without this column still gets an empty cell, which keeps the later columns aligned with
      // their headings.
      TextCell_E(ts, SessionColumnValue(raw, column), nullptr);
      CHECK_E_VOID(ts);
    }
    EndTableRow_E(ts);
    CHECK_E_VOID(ts);
  }
  if (!ts.exportPageBuffer) {
    AddToCGIPage_E(ts, "</table></center>\n");
    CHECK_E_VOID(ts);
  }
}
