/*
 * Plugs the day and hour tables, the overview, the calendar and the day walk into the hook tables,
 * so the pages reach them through function pointers.
 */
#include "graphs/weekdays_overview_registration.h"

#include "graphs/calendar.h"
#include "graphs/overview.h"
#include "graphs/weekdays_hours.h"
#include "reports/filter_summary.h"
#include "reports/statistics_page.h"
#include "reports/table_data.h"

void RegisterWeekdaysOverviewCalendar() {
  tableSubviewHooks.ComputeWeekdaysHoursHits_E = ComputeWeekdaysHoursHits_E;
  pageHooks.GenerateOverview_E = GenerateOverview_E;
  pageHooks.GenerateCalendarView_E = GenerateCalendarView_E;
  filterSummaryHooks.FirstAndLastTimes_E = FirstAndLastDays_E;
}
