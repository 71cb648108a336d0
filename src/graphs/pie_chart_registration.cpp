/*
 * Sets two function pointers in tableSubviewHooks, so it must run before a subview calls through
 * them.
 */
#include "graphs/pie_chart_registration.h"

#include "graphs/pie_chart.h"
#include "graphs/search_terms.h"
#include "reports/table_data.h"

void RegisterPieChartAndSearchTerms() {
  tableSubviewHooks.GeneratePieGraph_E = GeneratePieGraph_E;
  tableSubviewHooks.ComputeSearchTerms_E = ComputeSearchTerms_E;
}
