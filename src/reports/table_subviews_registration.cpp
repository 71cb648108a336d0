/*
 * Fills three report seams and one control seam with their implementations, so that code holding
 * only reportHooks or controlHooks can call them through the pointers.
 */
#include "reports/table_subviews_registration.h"

#include "control/control_hooks.h"
#include "reports/data_availability.h"
#include "reports/date_time_graph.h"
#include "reports/field_table.h"
#include "reports/report_hooks.h"

void RegisterTableSubviews() {
  reportHooks.GenerateFieldTable_E = GenerateFieldTable_E;
  reportHooks.GenerateDateTimeGraph_E = GenerateDateTimeGraph_E;
  reportHooks.GenerateDataNotAvailable_E = GenerateDataNotAvailable_E;
  controlHooks.MakeDataAvailable_E = MakeDataAvailable_E;
}
