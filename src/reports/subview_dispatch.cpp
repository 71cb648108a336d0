/*
 * Writes the body of the subview that ts holds as current; page is only handed on to the
 * generators. The subview's type string is compared with the field names and then with the fixed
 * kinds, and a match calls a generator through a hook. The tests are separate ifs, so a type that
 * matches none still gets the closing paragraph tag and, for a session type, the notes. Output
 * goes to the page in call order, and a failed check returns at once, leaving what was written
 * before it.
 */
#include "reports/subview_dispatch.h"

#include <vector>

#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "language/docs.h"
#include "reports/page_fonts.h"
#include "reports/report_hooks.h"
#include "reports/statistics_page.h"
#include "reports/subview.h"
#include "reports/table_toolbar.h"
#include "server/add_to_cgi.h"

namespace {

// A field of -1 stands for a table that belongs to no database field. The empty last argument of
// REQUIRE_SEAM is the return value, empty because the function returns void.
void FieldTable_E(ThreadStruct &ts, const PageDescriptor &page, long field) {
  REQUIRE_SEAM(ts, reportHooks.GenerateFieldTable_E, "table reports", );
  reportHooks.GenerateFieldTable_E(ts, page, field);
}

// An error from the closing font call is left for the caller's own check.
void Note_E(ThreadStruct &ts, const char *text) {
  AddFontStartToCGIPage_E(ts, TextTypeNotes);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, text);
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeNotes);
}

void SessionNotes_E(ThreadStruct &ts, const Subview &subview) {
  ConfigStruct &c = *ts.config;
  AddToCGIPage_E(ts, "<p align=\"center\">\n");
  CHECK_E_VOID(ts);
  if (c.session_timeout != 0) {
    // PARAM1 must be set before its note is processed. The next note sets the same name again, so
    // each setting has to stay with its own note.
    SetLanguageModuleLocalVariable_E(ts, "PARAM1",
                                     DurationFromSeconds(ts, static_cast<uint64_t>(c.session_timeout), true));
    CHECK_E_VOID(ts);
    Note_E(ts, "{SESSION_TIMEOUT_NOTE}\n");
    CHECK_E_VOID(ts);
  }
  if (c.max_session_duration != 0) {
    AddToCGIPage_E(ts, "<br>\n");
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(
        ts, "PARAM1", DurationFromSeconds(ts, static_cast<uint64_t>(c.max_session_duration), true));
    CHECK_E_VOID(ts);
    Note_E(ts, "{MAX_SESSION_DURATION_NOTE}\n");
    CHECK_E_VOID(ts);
  }
  // Interactive pages leave this note out, and so do the other session subviews.
  if (!ts.globals->interactive && subview.type == subview_type[kSessionPathsSubview]) {
    AddToCGIPage_E(ts, "<br>\n");
    CHECK_E_VOID(ts);
    Note_E(ts, "{MAX_PATH_SEGMENT_NOTE}\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</p>\n");
}

void ToolBar_E(ThreadStruct &ts, const PageDescriptor &page, const Subview &subview, bool exportLinks,
               bool expandPaths) {
  // Tested before the hook, so a subview that hides these links needs no toolbar generator.
  if (!subview.IsViewElementVisible("MoreFewerAllLinks")) return;
  REQUIRE_SEAM(ts, tableHooks.GenerateTableToolBar_E, "the table toolbar", );
  tableHooks.GenerateTableToolBar_E(ts, page, exportLinks, expandPaths);
}

}  // namespace

void GenerateSubview_E(ThreadStruct &ts, const PageDescriptor &page) {
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  const sstring type = subview->type;
  const long fields = NumDatabaseFields(ts);
  for (long i = 0; i < fields; i++) {
    sstring name = GetFieldNameFromDBFieldNum_E(ts, i);
    CHECK_E_VOID(ts);
    // With field 3 named "page", the type "field:page" draws the table of field 3.
    if (type == "field:" + name) {
      FieldTable_E(ts, page, i);
      CHECK_E_VOID(ts);
    }
  }
  auto is = [&](SubviewTypeIndex index) { return type == subview_type[index]; };
  if (is(kOverviewSubview)) {
    REQUIRE_SEAM(ts, pageHooks.GenerateOverview_E, "the overview", );
    pageHooks.GenerateOverview_E(ts, page);
    CHECK_E_VOID(ts);
  }
  if (is(kDateGraphSubview)) {
    REQUIRE_SEAM(ts, reportHooks.GenerateDateTimeGraph_E, "date and time graphs", );
    reportHooks.GenerateDateTimeGraph_E(ts, page);
    CHECK_E_VOID(ts);
  }
  // These kinds share the table generator. CollectTableData_E picks their rows by subview type
  // before it checks the field's range, so -1 raises no error there.
  static const SubviewTypeIndex kComputedTables[] = {kDaysOfWeekComputedSubview,  kAverageDaysOfWeekSubview,
                                                     kHoursOfDayComputedSubview,  kAverageHoursOfDaySubview,
                                                     kSearchTermsComputedSubview, kEntryPagesSubview,
                                                     kExitPagesSubview,           kSessionsSubview,
                                                     kTimePerPageSubview,         kSessionVisitorsSubview};
  for (SubviewTypeIndex index : kComputedTables) {
    if (is(index)) {
      FieldTable_E(ts, page, -1);
      CHECK_E_VOID(ts);
    }
  }
  if (is(kSessionsSummarySubview)) {
    REQUIRE_SEAM(ts, pageHooks.GenerateSessionsOverview_E, "the sessions overview", );
    pageHooks.GenerateSessionsOverview_E(ts, page);
    CHECK_E_VOID(ts);
  }
  if (is(kCalendarSubview)) {
    REQUIRE_SEAM(ts, pageHooks.GenerateCalendarView_E, "the calendar", );
    pageHooks.GenerateCalendarView_E(ts, page);
    CHECK_E_VOID(ts);
  }
  if (is(kSessionPathsSubview)) {
    REQUIRE_SEAM(ts, pageHooks.GenerateSessionsPaths_E, "the session paths report", );
    std::vector<uint32_t> list;
    pageHooks.GenerateSessionsPaths_E(ts, page, list);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<p>\n");
    CHECK_E_VOID(ts);
    // This report asks for the path expansion but no export links; the page paths report below
    // asks for the reverse.
    ToolBar_E(ts, page, *subview, false, true);
    CHECK_E_VOID(ts);
  }
  if (is(kSessionPagePathsSubview)) {
    REQUIRE_SEAM(ts, pageHooks.GenerateSessionsPagePaths_E, "the session page paths report", );
    pageHooks.GenerateSessionsPagePaths_E(ts, page);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<p>\n");
    CHECK_E_VOID(ts);
    ToolBar_E(ts, page, *subview, true, false);
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "<p>\n");
  CHECK_E_VOID(ts);
  // Comes after the generators, so the notes stand below the report whichever session kind it was.
  if (subview->isSessionType) {
    SessionNotes_E(ts, *subview);
    CHECK_E_VOID(ts);
  }
}
