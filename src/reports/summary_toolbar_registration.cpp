/*
 * Sets two hooks; this must run before ToolBar_E draws a toolbar, since it requires one.
 */
#include "reports/summary_toolbar_registration.h"

#include "reports/filter_summary.h"
#include "reports/statistics_page.h"
#include "reports/table_toolbar.h"

void RegisterFilterSummaryAndToolbar() {
  pageHooks.GenerateFilterSummary_E = GenerateFilterSummary_E;
  tableHooks.GenerateTableToolBar_E = GenerateTableToolBar_E;
}
