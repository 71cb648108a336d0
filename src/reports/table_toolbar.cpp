/*
 * Writes the row of links beneath a table. The page's filter text is parsed into a copy of the
 * page, and the row counts left by the table decide which entries are live. Each entry is a
 * configuration word, a label key and an enabled flag, written in list order by the link writer,
 * which gets its URL through the report hooks. Errors stay in the thread state, so a check follows
 * each step that can fail.
 */
#include "reports/table_toolbar.h"

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "options/parse_filters.h"
#include "reports/page_descriptor.h"
#include "reports/page_fonts.h"
#include "reports/report_hooks.h"
#include "reports/subview.h"
#include "server/add_to_cgi.h"

TableToolBarHooks tableToolBarHooks;
TableHooks tableHooks;

namespace {

sstring MaxRows(unsigned long rows) {
  return sstring(("maxrows:" + std::to_string(rows)).c_str());
}

// Whether the export of every row is left out: a sessions table of a page
// that holds a single session shows all there is.
bool SingleSessionTable_E(ThreadStruct &ts, const PageDescriptor &page) {
  Subview *subview = GetSubview(ts);
  CHECK_E(ts, false);
  // Other subview types return before the hook is required, so a table that is not a sessions
  // table works without session analysis.
  if (subview->type != subview_type[kSessionsSubview]) return false;
  REQUIRE_SEAM(ts, tableToolBarHooks.PageSessionCount_E, "session analysis", false);
  const long sessions = tableToolBarHooks.PageSessionCount_E(ts, page);
  CHECK_E(ts, false);
  return sessions == 1;
}

}  // namespace

void GenerateToolBarLink_E(ThreadStruct &ts, const PageDescriptor &page, const sstring &words,
                           const sstring &text, bool enabled) {
  sstring label, link;
  REQUIRE_SEAM(ts, reportHooks.MakeLabelAndLink_E, kPageLinksCapability, );
  reportHooks.MakeLabelAndLink_E(ts, page, page, ts.globals->currentViewNumber, words, nullptr, "", true,
                                 label, link);
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeToolbar);
  CHECK_E_VOID(ts);
  // An entry that is enabled but got an empty link is also written in grey. The closing tag below
  // repeats this test, and the two must agree or the tags would not match.
  if (enabled && !link.empty())
    AddToCGIPage_E(ts, "<a href=", link.c_str(), ">", text.c_str());
  else
    AddToCGIPage_E(ts, "<font color=\"#808080\">", text.c_str());
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, enabled && !link.empty() ? "</a>\n" : "</font>\n");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeToolbar);
}

void GenerateTableToolBar_E(ThreadStruct &ts, const PageDescriptor &page, bool exportLinks,
                            bool expandPaths) {
  GlobalsStruct &g = *ts.globals;
  PageDescriptor copy(page);
  ParseFilters_E(ts, copy, g.pageFilterText);
  CHECK_E_VOID(ts);
  REQUIRE_SEAM(ts, reportHooks.AddFiltersBackIntoConfig_E, kPageFiltersCapability, );
  // Has to stay ahead of the return below, which leaves early on pages that get no toolbar.
  reportHooks.AddFiltersBackIntoConfig_E(ts);
  CHECK_E_VOID(ts);
  const unsigned long shown = g.tableRowsShown, cut = g.tableRowsCut;
  if (!g.interactive || (shown == 0 && cut == 0)) return;
  AddToCGIPage_E(ts, "&nbsp;&nbsp;&nbsp;\n", "&nbsp;&nbsp;&nbsp;\n");
  CHECK_E_VOID(ts);

  struct Entry {
    sstring words;
    const char *text;
    bool enabled;
  };
  // With 10 rows shown and 5 cut, the words are maxrows:20, maxrows:5, maxrows:10 and the all-rows
  // word, all enabled. With 1 shown and none cut, the halved count is 0, but shown >= 2 keeps
  // maxrows:0 from becoming a link.
  std::vector<Entry> entries = {
      {MaxRows(2 * shown), "{MORE_ROWS}", cut > 0},
      {MaxRows(shown / 2), "{FEWER_ROWS}", shown >= 2},
      {"maxrows:10", "{TEN_ROWS}", shown >= 2},
      {MaxRows(2147483647), "{ALL_ROWS}", cut > 0},
  };
  if (exportLinks) {
    entries.push_back({"iso+exportvisible", "{EXPORT_VISIBLE}", true});
    const bool single = SingleSessionTable_E(ts, copy);
    CHECK_E_VOID(ts);
    if (!single) entries.push_back({"iso+exportall", "{EXPORT_ALL}", true});
  }
  if (expandPaths) entries.push_back({"iso+expandallpaths", "{EXPAND_ALL_PATHS}", true});

  bool first = true;
  for (const Entry &e : entries) {
    if (!first) {
      AddToCGIPage_E(ts, "&nbsp;|&nbsp;\n");
      CHECK_E_VOID(ts);
    }
    first = false;
    const char *text = ProcessDocPage_E(ts, e.text);
    CHECK_E_VOID(ts);
    GenerateToolBarLink_E(ts, copy, e.words, text ? text : "", e.enabled);
    CHECK_E_VOID(ts);
  }
}
