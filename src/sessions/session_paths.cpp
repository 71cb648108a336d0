/*
 * Writes visits as a tree of page paths: at each level, the pages that visitors hit next after a
 * given sequence of first pages, with counts and shares, and the visits that ended there.
 * GenerateSessionsPaths_E tallies one level and hands each row to WritePathRow_E, which calls it
 * again with the path one page longer when that row is open. All levels share one path vector,
 * extended and restored around each nested call, and each call also resets the row counters in the
 * globals. The small Start and End helpers emit the table markup and must be called in matching
 * order.
 */
#include "sessions/session_paths.h"

#include <algorithm>
#include <string>
#include <utility>

#include "config/config_struct.h"
#include "config/read_command_line_config.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "database/itemnums.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "reports/subview.h"
#include "server/add_to_cgi.h"
#include "server/page_buffer.h"
#include "sessions/session.h"
#include "sessions/session_tables.h"
#include "sessions/sessions_info.h"
#include "tables/make_link.h"
#include "tables/row_labels.h"
#include "tables/statistics_fonts.h"

namespace {

// Opened many times in one tree, because an open branch ends the current table and the rows after
// it continue in a new one.
constexpr char kPathTable[] = "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n";
constexpr char kLabelSeparator[] = "<br>\n&nbsp;&nbsp;&nbsp;&nbsp;";

// What the rows of one level have in common. The path is the caller's own vector, not a copy, and
// total is the number of visits that begin with it, which the shares are computed from.
struct PathLevel {
  const PageDescriptor &page;
  std::vector<uint32_t> &path;
  long total;
};

// The label of a page in the tree: its display text without "{default}",
// wrapped (unless a table is exported), each line escaped for HTML.
sstring PageLabel_E(ThreadStruct &ts, uint32_t item) {
  const long pageField = DBFieldNum(*ts.globals, kPageDBField);
  const char *text = GetItemFromNum_E(ts, pageField, item);
  CHECK_E(ts, sstring());
  sstring name = ItemName(ts, pageField, text);
  name.ReplaceAll_E(ts, "{default}", "");
  CHECK_E(ts, sstring());
  std::vector<sstring> lines;
  if (ts.exportPageBuffer) {
    lines.push_back(name);
  } else {
    // Wrapped at a mark no page text holds, so that each line is escaped
    // on its own and no character reference is cut.
    long counter = 0;
    bool truncated = false;
    TruncLabel(ts, name, "\x01", 0, counter, truncated);
    SplitOnDivider(&lines, name.c_str(), "\x01");
  }
  sstring label;
  for (size_t i = 0; i < lines.size(); i++) {
    // The break and indent go between wrapped lines only, so a label that fits on one line has
    // none.
    if (i > 0) label += kLabelSeparator;
    const char *escaped = EscapeStringForHTML_E(ts, lines[i].c_str());
    CHECK_E(ts, sstring());
    label += escaped;
  }
  return label;
}

// The row as a line of the exported text: the count, the share and the
// pages of the path down to this row's page (or "exit"), joined by " > ",
// each "," of a page name written ";".
void ExportPathRow_E(ThreadStruct &ts, const PathLevel &level, uint32_t p, long c, const char *share) {
  const long pageField = DBFieldNum(*ts.globals, kPageDBField);
  std::vector<uint32_t> pages = level.path;
  pages.push_back(p);
  sstring line = sstring(LongToString(ts, c)) + "," + share + ",";
  for (size_t i = 0; i < pages.size(); i++) {
    if (i) line += " > ";
    if (pages[i] == 0) {
      line += "exit";
      continue;
    }
    const char *text = GetItemFromNum_E(ts, pageField, pages[i]);
    CHECK_E_VOID(ts);
    sstring name = ItemName(ts, pageField, text);
    name.ReplaceAll_E(ts, "{default}", "");
    name.ReplaceAll_E(ts, ",", ";");
    CHECK_E_VOID(ts);
    line += name;
  }
  line += "\n";
  ts.exportPageBuffer->AddString_E(line.c_str());
}

// Writes arrow, count, share and label as four cells, then the whole branch below when the row is
// open. The spacerPending flag passes from row to row, so that a gap is written only when another
// row follows.
void WritePathRow_E(ThreadStruct &ts, PathLevel &level, uint32_t p, long c, bool last, bool &spacerPending) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &config = *ts.config;
  const sstring key = SessionPathKey(level.path, p);
  // The exit line has no key and no branch below it.
  bool open = false;
  if (p != 0) {
    // A row is open when its key is in the saved list or its count is above the threshold, and the
    // threshold counts only outside interactive use or under "expandallpaths". With a threshold of
    // 100, a row of 100 visits stays closed and one of 101 opens.
    open = ExpandedSessionPathOpen(config.expanded_session_paths, key) ||
           (c > config.expand_paths_greater_than &&
            (!g.interactive || config.internal_scratch_option == "expandallpaths"));
  }
  // Writes the gap owed by the start of the table or by an open branch above, with the connector
  // line running through it.
  if (spacerPending) {
    StartPathRow_E(ts, true, true);
    CHECK_E_VOID(ts);
    StartPathCell_E(ts, false, 1);
    CHECK_E_VOID(ts);
    EndPathCell_E(ts);
    CHECK_E_VOID(ts);
    EndPathRow_E(ts, false);
    CHECK_E_VOID(ts);
    spacerPending = false;
  }
  StartPathRow_E(ts, true, false);
  CHECK_E_VOID(ts);
  // The last row is followed by a spacer row, so its cells span two rows.
  StartPathCell_E(ts, last, 1);
  CHECK_E_VOID(ts);
  if (g.interactive && p != 0) {
    sstring image = GenerateHTMLImageString_E(ts, open ? "arrowminus.gif" : "arrowplus.gif", 23, 14, false);
    CHECK_E_VOID(ts);
    // The anchor the page scrolls back to stands just before the arrow's
    // link (an anchor inside a link would end that link).
    if (key == g.anchorSessionPath) {
      AddToCGIPage_E(ts, "<a name=\"anchor\"></a>");
      CHECK_E_VOID(ts);
    }
    // The link asks for the opposite of the present state: an open row 5-9 gives
    // "removefromesp:5-9" and a closed one "addtoesp:5-9".
    sstring words = (open ? "removefromesp:" : "addtoesp:") + key;
    sstring label, link;
    MakeLabelAndLink_E(ts, level.page, level.page, g.currentViewNumber, words, "anchor", "", true, label,
                       link);
    CHECK_E_VOID(ts);
    if (link.empty()) {
      AddToCGIPage_E(ts, image.c_str());
    } else {
      AddToCGIPage_E(ts, "<a href=", link.c_str(), ">", image.c_str(), "</a>");
    }
    CHECK_E_VOID(ts);
  } else {
    GenerateHTMLImage_E(ts, "arrownoexp.gif", 23, 14, false);
    CHECK_E_VOID(ts);
  }
  EndPathCell_E(ts);
  CHECK_E_VOID(ts);

  StartPathCell_E(ts, last, 1);
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypePathText);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<font color=\"#808080\">", FormatInteger(ts, c).c_str(), "&nbsp;</font>");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypePathText);
  CHECK_E_VOID(ts);
  EndPathCell_E(ts);
  CHECK_E_VOID(ts);

  StartPathCell_E(ts, last, 1);
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypePathText);
  CHECK_E_VOID(ts);
  // The share is of this level's visits, not of all visits: 30 of 120 gives 25. Each visit of the
  // level is counted in exactly one row, so the shares of all rows, exit included, add up to 100
  // before rounding.
  const double share =
      level.total > 0 ? static_cast<double>(c) * 100.0 / static_cast<double>(level.total) : 0;
  const char *shareText = DoubleToString_E(ts, share);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<font color=\"#808080\">(", share < 10 ? " " : "", shareText, "%)&nbsp;</font>");
  CHECK_E_VOID(ts);
  // Exported before the branch below is written, so a parent's line precedes those of its
  // children.
  if (ts.exportPageBuffer) {
    ExportPathRow_E(ts, level, p, c, shareText);
    CHECK_E_VOID(ts);
  }
  AddFontEndToCGIPage_E(ts, TextTypePathText);
  CHECK_E_VOID(ts);
  EndPathCell_E(ts);
  CHECK_E_VOID(ts);

  sstring label;
  if (p != 0) {
    // An empty path means this row is the first page of the visits.
    const char *prefix =
        ProcessDocPage_E(ts, level.path.empty() ? "<font color=\"#808080\">{VISITORS_ENTERED_AT}</font>"
                                                : "<font color=\"#808080\">{VISITORS_THEN_VISITED}</font>");
    CHECK_E_VOID(ts);
    label = prefix;
    sstring name = PageLabel_E(ts, p);
    CHECK_E_VOID(ts);
    label += name;
  } else {
    const char *exit = ProcessDocPage_E(ts, "<font color=\"#ff0000\">{VISITORS_THEN_EXITED_THE_SITE}</font>");
    CHECK_E_VOID(ts);
    label = exit;
  }
  // Brackets, braces and "%" pass the dictionary as themselves.
  label = InertText(label);
  StartPathCell_E(ts, last, 1);
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypePathText);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, label);
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypePathText);
  CHECK_E_VOID(ts);
  EndPathCell_E(ts);
  CHECK_E_VOID(ts);
  EndPathRow_E(ts, last);
  CHECK_E_VOID(ts);

  if (open) {
    // The branch goes into a table of its own, inside a cell three columns wide. The connector
    // line runs down beside it unless this is the last row, which has nothing below to connect to.
    AddToCGIPage_E(ts, "</table>\n", kPathTable);
    CHECK_E_VOID(ts);
    StartPathRow_E(ts, !last, false);
    CHECK_E_VOID(ts);
    StartPathCell_E(ts, last, 3);
    CHECK_E_VOID(ts);
    // The path must be back at its old length before the next row is written or an error return is
    // taken, so the pop stands ahead of the error check.
    level.path.push_back(p);
    // The nesting ends by itself: a page row exists only where some visit has a further hit, so
    // the depth cannot exceed the number of hits in the longest visit.
    GenerateSessionsPaths_E(ts, level.page, level.path);
    level.path.pop_back();
    CHECK_E_VOID(ts);
    EndPathCell_E(ts);
    CHECK_E_VOID(ts);
    EndPathRow_E(ts, false);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</table>\n", kPathTable);
    CHECK_E_VOID(ts);
    spacerPending = true;
  }
}

}  // namespace

// Joins the item numbers with "-": path 5, 9 and page 12 give "5-9-12", and an empty path gives
// "12". The same key is looked up in the saved list, put in the links and matched against the
// anchor.
sstring SessionPathKey(const std::vector<uint32_t> &path, uint32_t page) {
  std::string key;
  for (uint32_t item : path) key += std::to_string(item) + "-";
  key += std::to_string(page);
  return key.c_str();
}

// Every row begins with these two cells, an indent and the connector line. The line is 5 high in a
// spacer row and 9 in a normal one; without line, shortLine has no effect.
void AddPathConnectorCells_E(ThreadStruct &ts, bool line, bool shortLine) {
  AddToCGIPage_E(ts, "<td valign=top width=23 height=1>", "<spacer type=block width=23 height=1>\n", "</td>");
  CHECK_E_VOID(ts);
  if (line && shortLine) {
    AddToCGIPage_E(ts,
                   "<td valign=top bgcolor=\"#1c5e72\" width=2 height=5><spacer type=block width=2 "
                   "height=5></td>\n");
  } else if (line) {
    AddToCGIPage_E(ts,
                   "<td valign=top bgcolor=\"#1c5e72\" width=2 height=9><spacer type=block width=2 "
                   "height=9></td>\n");
  } else {
    AddToCGIPage_E(ts, "<td valign=top bgcolor=\"#ffffff\"><font size=\"-2\">&nbsp;</font></td>\n");
  }
}

// Leaves the row open; the caller adds cells and closes it with EndPathRow_E.
void StartPathRow_E(ThreadStruct &ts, bool line, bool shortLine) {
  AddToCGIPage_E(ts, "<tr>\n");
  CHECK_E_VOID(ts);
  AddPathConnectorCells_E(ts, line, shortLine);
}

// Leaves the cell open for the caller's content. Use twoRows when EndPathRow_E will add its spacer
// row below.
void StartPathCell_E(ThreadStruct &ts, bool twoRows, long columns) {
  AddToCGIPage_E(ts, twoRows ? "<td valign=top rowspan=2 colspan=" : "<td valign=top colspan=",
                 std::to_string(columns).c_str(), ">\n");
}

void EndPathCell_E(ThreadStruct &ts) {
  AddToCGIPage_E(ts, "</td>\n");
}

void EndPathRow_E(ThreadStruct &ts, bool spacer) {
  AddToCGIPage_E(ts, "</td></tr>\n");
  CHECK_E_VOID(ts);
  if (spacer)
    AddToCGIPage_E(ts,
                   "<tr><td valign=top width=2 height=5><spacer type=block width=2 height=5></td></tr>\n");
}

// Takes the visits whose first pages equal path and counts them by the page that follows. The
// first call passes an empty path, which every visit matches; nested calls come from
// WritePathRow_E. On return path is as it was.
void GenerateSessionsPaths_E(ThreadStruct &ts, const PageDescriptor &page, std::vector<uint32_t> &path) {
  if (!RequireSessionFields_E(ts, "{SUBVIEW_TYPE_session_paths}")) return;
  GlobalsStruct &g = *ts.globals;
  // Done before any row is written, because the rows compare their keys with this list.
  ts.config->expanded_session_paths.ReplaceAll_E(ts, "\\", "");
  CHECK_E_VOID(ts);
  // Nested calls reset these as well, so this level counts in the locals shown and cut and stores
  // its results after its rows are written.
  g.tableRowsShown = 0;
  g.tableRowsCut = 0;
  SessionsInfo *info = SessionReportAnalysis_E(ts, page, "{SUBVIEW_TYPE_session_paths}", true);
  if (!info) return;

  // Counts by page item 0 .. N, then the exit pair (page 0) at N + 1.
  const long pageField = DBFieldNum(g, kPageDBField);
  const uint32_t pages = NumItems(ts, pageField);
  // Slot 0 keeps its zero count and so never becomes a row.
  std::vector<std::pair<uint32_t, long>> counts(static_cast<size_t>(pages) + 2);
  for (uint32_t n = 0; n <= pages; n++) counts[n] = {n, 0};
  long exits = 0, total = 0;
  const size_t depth = path.size();
  for (uint32_t s = 0; s < info->numSessions; s++) {
    const Session *session = info->sessions[s];
    // A visit shorter than the path cannot match, and skipping it keeps HitPage within the stored
    // hits below.
    if (!session || session->numHits < depth) continue;
    bool begins = true;
    for (size_t k = 0; k < depth && begins; k++)
      begins = session->HitPage(static_cast<uint32_t>(k)) == path[k];
    if (!begins) continue;
    total++;
    // For path 5, 9, a visit 5, 9 counts as an exit, a visit 5, 9, 12 adds one to page 12, and a
    // visit 5, 7 has been skipped above.
    if (session->numHits == depth) {
      exits++;
      continue;
    }
    const uint32_t next = session->HitPage(static_cast<uint32_t>(depth));
    // Items 0 and 1 are not accepted as a next page. A number above pages would land in the exit
    // slot or past the end of the vector.
    if (next <= 1 || next > pages) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    counts[next].second++;
  }
  counts[static_cast<size_t>(pages) + 1] = {0, exits};
  // Ties keep their order, so equal pages stay in item order and the exit row comes after pages of
  // the same count. From here on an index no longer tells the page; the pair's first member does.
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto &a, const auto &b) { return a.second > b.second; });

  // An exported tree is one table under its heading, as every table is.
  if (depth == 0 && ts.exportPageBuffer) {
    const char *heading = ProcessDocPage_E(ts, "{SESSION_PATHS_EXPORT_HEADING}\n");
    CHECK_E_VOID(ts);
    ts.exportPageBuffer->AddString_E(heading ? heading : "");
  }

  if (depth == 0) {
    AddToCGIPage_E(ts, "<font color=\"#008000\">");
    CHECK_E_VOID(ts);
    AddFontStartToCGIPage_E(ts, TextTypePathText);
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", FormatInteger(ts, total));
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{VISITORS_ENTERED_THE_SITE}");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypePathText);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</font><br>\n");
    CHECK_E_VOID(ts);
  }

  AddToCGIPage_E(ts, kPathTable);
  CHECK_E_VOID(ts);
  long visible = 0;
  // Counts all rows that have visits, including those about to be cut. With 80 such rows and a
  // limit of 50, shown + 1 never reaches 80, so no row is drawn as the last one and the "more
  // lines" row closes the tree.
  for (const auto &pair : counts)
    if (pair.second > 0) visible++;
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  const long pairs = static_cast<long>(pages) + 2;
  const long maxRows = subview->GetMaxTableRows();
  // At most one row per pair can exist, so a larger configured maximum changes nothing.
  const long limit = maxRows < pairs ? maxRows : pairs;
  long shown = 0, cut = 0;
  bool spacerPending = true;
  PathLevel level{page, path, total};
  for (const auto &pair : counts) {
    if (pair.second <= 0) continue;
    // The counts are in descending order, so the rows left out are those with the fewest visits.
    if (shown >= limit) {
      cut++;
      continue;
    }
    WritePathRow_E(ts, level, pair.first, pair.second, shown + 1 == visible, spacerPending);
    CHECK_E_VOID(ts);
    shown++;
  }
  AddToCGIPage_E(ts, "</table>\n");
  CHECK_E_VOID(ts);
  // Stored only now, because open branches have overwritten the global while the rows were
  // written.
  g.tableRowsShown = static_cast<uint32_t>(shown);
  if (cut > 0) {
    // Raises the value but never lowers it, so a larger cut already stored there stays.
    if (g.tableRowsCut < static_cast<uint32_t>(cut)) g.tableRowsCut = static_cast<uint32_t>(cut);
    AddToCGIPage_E(ts, kPathTable);
    CHECK_E_VOID(ts);
    StartPathRow_E(ts, true, false);
    CHECK_E_VOID(ts);
    // Spans two rows because this row ends the tree with a spacer row, as a last row does.
    StartPathCell_E(ts, true, 3);
    CHECK_E_VOID(ts);
    AddFontStartToCGIPage_E(ts, TextTypePathText);
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", FormatInteger(ts, cut));
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "&nbsp;{VISITORS_MORE_LINES}");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypePathText);
    CHECK_E_VOID(ts);
    EndPathCell_E(ts);
    CHECK_E_VOID(ts);
    EndPathRow_E(ts, true);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</table>\n");
    CHECK_E_VOID(ts);
  }
}
