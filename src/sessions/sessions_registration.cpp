/*
 * Hands session analysis to the statistics pages by storing its functions in their hook tables.
 * The two counting helpers share one rule: the first reads whatever analysis is cached, and the
 * second builds the page's analysis before asking the first.
 */
#include "sessions/sessions_registration.h"

#include "core/errors.h"
#include "core/thread_struct.h"
#include "database/database_hooks.h"
#include "database/database_info.h"
#include "reports/statistics_page.h"
#include "reports/table_data.h"
#include "reports/table_toolbar.h"
#include "sessions/sessions_info.h"
#include "sessions/sessions_summary.h"

namespace {

// Builds nothing itself: with no database, no cached analysis, or one stopped by the memory cap,
// the count is 0.
long NumSessions(ThreadStruct &ts) {
  DatabaseInfo *db = GetDatabaseInfo(ts);
  if (!db || !db->sessionsInfo || db->sessionsInfo->memoryExceeded) return 0;
  return static_cast<long>(db->sessionsInfo->numSessions);
}

// The sessions of page's analysis; 0 when it passes the memory cap.
long PageSessionCount_E(ThreadStruct &ts, const PageDescriptor &page) {
  GetSessionsInfo_E(ts, page, true);
  CHECK_E(ts, 0);
  if (CatchSessionMemoryOverflow(ts, false)) return 0;
  return NumSessions(ts);
}

}  // namespace

void RegisterSessionAnalysis() {
  pageHooks.GenerateSessionsOverview_E = GenerateSessionsOverview_E;
  tableSubviewHooks.CatchSessionMemoryOverflow = CatchSessionMemoryOverflow;
  tableSubviewHooks.NumSessions = NumSessions;
  tableToolBarHooks.PageSessionCount_E = PageSessionCount_E;
  databaseHooks.CleanUpSessionInfo_E = CleanUpSessionInfo_E;
}
