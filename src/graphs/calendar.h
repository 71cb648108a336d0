// The calendar subview: a link to the whole period, then one block per
// year with data (newest first), each a grid of month tables whose rows are
// the weeks of the month: seven day cells and a week cell.  Years, months,
// days with data and weeks link to the page narrowed to them, shown in the
// first view that opens with an overview.
//
// Day arithmetic is universal time (timegm, gmtime), the time of the
// date/time items, so months and weekdays are the same at any time zone of
// the server.  Runs on the page's thread and keeps no state.
#pragma once

#include <cstdint>
#include <ctime>

struct ThreadStruct;
class PageDescriptor;

// The calendar of page; fails with "{ERROR_NO_DATETIME_FIELD_FOR_CALENDAR}"
// without a date/time field.
void GenerateCalendarView_E(ThreadStruct &ts, const PageDescriptor &page);

// The block of one year (counted from 1900, as in tm) between the first and
// last days of the whole statistics, links shown in view number view.
void GenerateCalendarMonths_E(ThreadStruct &ts, const PageDescriptor &page, long view, const tm &first,
                              const tm &last, int year);
// The table of one month (0 to 11) of that year.
void GenerateCalendarMonth_E(ThreadStruct &ts, const PageDescriptor &page, long view, const tm &first,
                             const tm &last, int year, int month);
// The cell of one day (day of month dayOfMonth, starting at time): a link
// when linkable and the database holds the day.  Year, month, first and
// last do not change what it writes.
void GenerateCalendarDayCell_E(ThreadStruct &ts, const PageDescriptor &page, long view, const tm &first,
                               const tm &last, int year, int month, int dayOfMonth, int64_t time,
                               bool linkable);
