// Registers the day-of-week and hour-of-day tables, the overview, the
// calendar and the first-and-last walk of the filter bar's date-range
// chooser in the report pages' seams.
#pragma once

void RegisterWeekdaysOverviewCalendar();
