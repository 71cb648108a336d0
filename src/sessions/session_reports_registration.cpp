/*
 * Points members of two hook tables at the session reports' functions, through which callers reach
 * them; no report is computed here.
 */
#include "sessions/session_reports_registration.h"

#include "reports/statistics_page.h"
#include "reports/table_data.h"
#include "sessions/click_stream.h"
#include "sessions/session_page_paths.h"
#include "sessions/session_paths.h"
#include "sessions/session_tables.h"

// Only assigns, so repeating it sets the same targets; it must run before a hook is used.
void RegisterSessionReports() {
  tableSubviewHooks.ComputeEntryOrExitPagesHits_E = ComputeEntryOrExitPagesHits_E;
  tableSubviewHooks.ComputeTimePerPage_E = ComputeTimePerPage_E;
  tableSubviewHooks.ComputeSessionVisitors_E = ComputeSessionVisitors_E;
  tableSubviewHooks.ComputeSessionsList_E = ComputeSessionsList_E;
  // Separate from the producers, which leave labels empty so that sorting comes before the text
  // lookups.
  tableSubviewHooks.LabelSessionRows_E = LabelSessionRows_E;
  // The click stream reads the analysis the sessions table has just made
  // current.
  tableSubviewHooks.GenerateSessionClickStream_E = [](ThreadStruct &ts, const PageDescriptor &) {
    GenerateSessionClickStream_E(ts);
  };
  pageHooks.GenerateSessionsPaths_E = GenerateSessionsPaths_E;
  pageHooks.GenerateSessionsPagePaths_E = GenerateSessionsPagePaths_E;
}
