/*
 * Start-up wiring: two registration functions install the font and image hooks, then plain
 * assignments fill slots of the global reportHooks, which lead to the functions of this directory
 * only once this has run.
 */
#include "tables/tables_registration.h"

#include "reports/report_hooks.h"
#include "tables/generate_html_table.h"
#include "tables/instructions.h"
#include "tables/make_link.h"
#include "tables/statistics_fonts.h"

void RegisterReportTableHooks() {
  RegisterStatisticsFontHooks();
  RegisterImageTagHooks();
  reportHooks.GenerateHTMLTable_E = GenerateHTMLTable_E;
  reportHooks.MakeLabelAndLink_E = MakeLabelAndLink_E;
  reportHooks.GeneratePageLink_E = GeneratePageLink_E;
  reportHooks.DirectQuarvelLinksAvailable = DirectQuarvelLinksAvailable;
  reportHooks.Optimize_E = Optimize_E;
  reportHooks.GenerateHTMLImage_E = GenerateHTMLImage_E;
  reportHooks.GenerateHTMLInstructions_E = GenerateHTMLInstructions_E;
}
