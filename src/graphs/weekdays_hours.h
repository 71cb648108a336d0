// The day-of-week and hour-of-day tables, and the walk over the days of a
// page that finds its first and last day with data.
//
// Both walk the hierarchy of the date/time database field below the page's
// date/time limit down to single days (or hours), visiting only the items
// the database holds.  The table asks the database for the hits of each
// unit; the first-and-last walk only reads the units' start times.  Times
// are seconds since 1970 without a time zone, 64-bit.  Everything runs on
// the page's thread and keeps no state between calls.
#pragma once

#include <cstdint>

#include "reports/sorted_info.h"

struct ThreadStruct;
class PageDescriptor;
class VisitorUnion;

// The valid-time window of the first-and-last walk: only units that start
// strictly between 01/Jan/1971 00:00:00 and 01/Jan/2100 00:00:00 count.
// Callers start first at kValidTimeEnd and last at 0.
inline constexpr int64_t kValidTimeStart = 31536000;
inline constexpr int64_t kValidTimeEnd = 4102444800;

// The walk of page at depth (the subitem buffer slot of this level; callers
// pass 1).  With rows: appends the 7 rows (Sunday first) or 24 rows (hours
// 0 to 23) when missing, and adds the hits, page views and bytes of each day
// (weekdays) or hour unit to its row, to totals and to its counter in
// counters (24 entries); with averaging, the unit whose text begins with
// skipPrefix is left out and skipped set.  With rows null (first-and-last
// mode) it only lowers first and raises last to the start times of the
// units found inside the valid-time window; totals, counters, skipPrefix
// and skipped are not used (null is allowed for the last three).  With
// onlyWithData, a period is entered only when the page narrowed to it has
// data.  With visitors (one per row), each unit's visitors join its row's
// union; without, averaging adds each unit's visitors to its row.  Without
// a date/time field it fails with an internal error.
void ComputeWeekdaysHoursHitsRecursive_E(ThreadStruct &ts, const PageDescriptor &page, TableRows *rows,
                                         SortedInfo &totals, bool weekdays, bool averaging,
                                         unsigned long *counters, const char *skipPrefix, bool *skipped,
                                         int64_t &first, int64_t &last, unsigned long depth,
                                         bool onlyWithData = false, VisitorUnion *visitors = nullptr);

// The day-of-week (weekdays) or hour-of-day table of page into rows (empty
// on entry) and totals (zeroed on entry).  A row's visitors are the
// distinct visitors of its units together ("-" where they cannot be told),
// and the totals' the sum of the rows'.  With averaging, each row holds
// its sums (visitors: of each unit's visitors) divided by the number of
// its units, its label ends in " (n)",
// the latest unit of the whole database is left out (it may be
// incomplete) and, when the page holds it, a note naming it is written to
// the page.
void ComputeWeekdaysHoursHits_E(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows,
                                SortedInfo &totals, bool weekdays, bool averaging);

// The first-and-last walk by days: lowers first and raises last to the
// starts of the first and last days with data below the page's date/time
// limit; both keep their values when there is none (callers start first at
// kValidTimeEnd, last at 0).
void FirstAndLastDays_E(ThreadStruct &ts, const PageDescriptor &page, int64_t &first, int64_t &last);

// The same walk over the page's filtered data: a period is entered only when
// the page, narrowed to it, has data, so first and last are the first and
// last day on which the data the page's other filters admit has hits.
// Needs a cross-reference group holding the date/time field and every field
// the page limits (FindXrefGroupForPage); without one no day has data.
void FilteredFirstAndLastDays_E(ThreadStruct &ts, const PageDescriptor &page, int64_t &first, int64_t &last);
