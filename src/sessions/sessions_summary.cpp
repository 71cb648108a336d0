/*
 * Writes a two-column table of session figures into the page being generated. The day span is
 * worked out first, then the page's analysis is built or reused, tested against the memory cap,
 * and read from the database info, where it stays owned. The rows follow in a fixed order, and
 * every step checks the error flag, so a failure ends the output at that point.
 */
#include "sessions/sessions_summary.h"

#include <initializer_list>

#include "core/date_compare.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "graphs/overview.h"
#include "options/field_roles.h"
#include "reports/filter_summary.h"
#include "reports/page_descriptor.h"
#include "server/add_to_cgi.h"
#include "sessions/sessions_info.h"

namespace {

// The start of the first day searched for: the end of the valid-time
// window (01/Jan/2100 00:00:00).
constexpr int64_t kFirstDaySearchStart = 4102444800;

// The number is formatted before anything is written, so a failed format adds no row.
void AddCountRow_E(ThreadStruct &ts, const char *label, long value) {
  sstring text = FormatInteger(ts, value);
  CHECK_E_VOID(ts);
  AddOverviewRow_E(ts, label, text.c_str());
}

struct CountRow {
  const char *label;
  long value;
};

// Count rows in their order; the first failure stops them.
void AddCountRows_E(ThreadStruct &ts, std::initializer_list<CountRow> rows) {
  for (const CountRow &row : rows) {
    AddCountRow_E(ts, row.label, row.value);
    CHECK_E_VOID(ts);
  }
}

// Like the count row, but for figures that keep a fraction.
void AddDecimalRow_E(ThreadStruct &ts, const char *label, double value) {
  const char *text = DoubleToString_E(ts, value);
  CHECK_E_VOID(ts);
  AddOverviewRow_E(ts, label, text);
}

}  // namespace

void GenerateSessionsOverview_E(ThreadStruct &ts, const PageDescriptor &page) {
  GlobalsStruct &globals = *ts.globals;
  if (!SessionFieldsPresent(globals)) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", "{SUBVIEW_TYPE_sessions_summary}");
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, "{ERROR_SESSION_VIEW_WITHOUT_SESSION_INFO}");
    return;
  }
  // Days covered: from the first to the last day with data under the
  // page's date/time limit, at least 1.
  int64_t first = kFirstDaySearchStart, last = 0;
  if (DBFieldNum(globals, kDateTimeDBField) >= 0) {
    // The search narrows first and last from their extreme starting values, so both must be set
    // before the call.
    REQUIRE_SEAM(ts, filterSummaryHooks.FirstAndLastTimes_E, "the date range of a page", );
    filterSummaryHooks.FirstAndLastTimes_E(ts, page, first, last);
    CHECK_E_VOID(ts);
  }
  // With last still 0, the difference would be 0 - 4102444800, giving -47481 days; copying first
  // makes it 0 and the span one day.
  if (last == 0) last = first;
  // Both ends count: two times 172800 seconds apart give 2 + 1 = 3 days.
  const long days = static_cast<long>((last - first) / 86400 + 1);

  GetSessionsInfo_E(ts, page, true);
  CHECK_E_VOID(ts);
  // Showing the notice also discards the cached analysis, so nothing may be read from it before
  // this answer is known. The error check comes before the test because false can also mean that
  // writing the box failed.
  bool over = CatchSessionMemoryOverflow(ts, true);
  CHECK_E_VOID(ts);
  if (over) return;
  DatabaseInfo *db = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  const SessionsInfo *info = db->sessionsInfo;
  if (!info) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  const long sessions = static_cast<long>(info->numSessions);
  AddToCGIPage_E(ts, "<center>\n", "<table border=0>\n");
  CHECK_E_VOID(ts);
  // The sessions per day are a whole-number division: 10 sessions over 4 days show as 2.
  AddCountRows_E(ts, {{"{TOTAL_UNIQUE_HOSTS_LABEL}", info->visitorsWithSessions},
                      {"{TOTAL_SESSION_PAGE_VIEWS_LABEL}", static_cast<long>(info->totalSessionPageViews)},
                      {"{TOTAL_SESSIONS_LABEL}", sessions},
                      {"{OVERVIEW_TOTAL_DAYS_COVERED}", days},
                      {"{AVERAGE_SESSIONS_PER_DAY_LABEL}", sessions / days}});
  CHECK_E_VOID(ts);
  // Without sessions this row is left out, which also avoids dividing by zero.
  if (sessions > 0) {
    AddDecimalRow_E(ts, "{AVERAGE_PAGE_VIEWS_PER_SESSION_LABEL}",
                    info->totalSessionPageViews / static_cast<double>(sessions));
    CHECK_E_VOID(ts);
  }
  // A one-time visitor accounts for exactly one session, so subtracting those visitors leaves the
  // sessions of the repeat visitors: 10 sessions with 4 one-time visitors leave 6.
  AddCountRows_E(ts,
                 {{"{REPEAT_VISITORS_LABEL}", info->repeatVisitors},
                  {"{SESSIONS_BY_REPEAT_VISITORS}", sessions - static_cast<long>(info->oneSessionVisitors)},
                  {"{SINGLE_VISITORS_LABEL}", info->oneSessionVisitors},
                  {"{TWO_TIME_VISITORS_LABEL}", info->twoSessionVisitors},
                  {"{THREE_TIME_VISITORS_LABEL}", info->threeSessionVisitors},
                  {"{FOUR_TIME_VISITORS_LABEL}", info->fourSessionVisitors},
                  {"{FIVE_TIME_VISITORS_LABEL}", info->fiveSessionVisitors},
                  {"{MORE_TIME_VISITORS_LABEL}", info->moreSessionVisitors}});
  CHECK_E_VOID(ts);
  AddDecimalRow_E(ts, "{AVERAGE_VISITORS_LABEL}", info->averageSessionsPerVisitor);
  CHECK_E_VOID(ts);
  AddDecimalRow_E(ts, "{MEDIAN_VISITORS_LABEL}", info->medianSessionsPerVisitor);
  CHECK_E_VOID(ts);
  if (sessions > 0) {
    // The average is cut to whole seconds: 100 seconds over 3 sessions are passed on as 33. With
    // no sessions the row stays and shows a dash instead.
    sstring average = DurationFromSeconds(
        ts, static_cast<uint64_t>(info->totalSessionDuration / static_cast<double>(sessions)), false);
    AddOverviewRow_E(ts, "{AVERAGE_SESSION_DURATION_LABEL}", average.c_str());
  } else {
    AddOverviewRow_E(ts, "{AVERAGE_SESSION_DURATION_LABEL}", "-");
  }
  CHECK_E_VOID(ts);
  sstring sum = DurationFromSeconds(ts, static_cast<uint64_t>(info->totalSessionDuration), false);
  AddOverviewRow_E(ts, "{SUM_OF_SESSION_DURATIONS_LABEL}", sum.c_str());
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</table>\n", "<p>\n", "</center><p>\n");
}
