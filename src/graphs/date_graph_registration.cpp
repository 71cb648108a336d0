/*
 * Plugs the date graph generator into the tables' subview hook.
 */
#include "graphs/date_graph.h"
#include "reports/table_data.h"

void RegisterDateGraph() {
  tableSubviewHooks.GenerateDateGraph_E = GenerateDateGraph_E;
}
