/*
 * Writes a clickable calendar as HTML tables straight to the page, working from the year block
 * down to the month table and its day cells. The first and last days of the data are found once
 * and passed down, and each level uses them to decide which months to draw or which days may be
 * linked. Each link comes from a copy of the current page descriptor with its date/time limit
 * replaced; years, months and days are linked only when their item is in the database, weeks
 * without that test. Output is sequential, so the order of the calls is the order of the HTML, and
 * an error ends the work with the page partly written.
 */
#include "graphs/calendar.h"

#include <string>

#include "config/config_struct.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/itemnums.h"
#include "graphs/weekdays_hours.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "reports/field_limit.h"
#include "reports/page_descriptor.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "tables/make_link.h"
#include "tables/statistics_fonts.h"

namespace {

// Seconds in a day. Universal time has no daylight saving shifts, so adding this to a noon gives
// noon of the next day.
constexpr int64_t kDay = 86400;

// The result is -1 when there is no date/time field. GenerateCalendarView_E tests for that before
// it writes anything; the other functions here use the number untested.
long DateField(ThreadStruct &ts) {
  return DBFieldNum(*ts.globals, kDateTimeDBField);
}

// The link from the current page to target in view.
sstring Link_E(ThreadStruct &ts, const PageDescriptor &page, const PageDescriptor &target, long view) {
  sstring label, link;
  // The label is thrown away because callers write their own text. They take an empty link to mean
  // that nothing is to be linked.
  MakeLabelAndLink_E(ts, page, target, view, "", nullptr, "", false, label, link);
  return link;
}

// A copy of page whose date/time limit is the item of text when the item
// exists (then present is set), else the page unchanged.
PageDescriptor NarrowedTo_E(ThreadStruct &ts, const PageDescriptor &page, const std::string &text,
                            bool &present) {
  PageDescriptor target(page);
  present = false;
  const long field = DateField(ts);
  const bool exists = ItemExists_E(ts, field, text.c_str());
  CHECK_E(ts, target);
  if (!exists) return target;
  const uint32_t number = GetNumFromItem_E(ts, field, text.c_str());
  CHECK_E(ts, target);
  target.SetFieldLimit(field, new FieldLimit(ts, static_cast<unsigned long>(field), number));
  CHECK_E(ts, target);
  present = true;
  return target;
}

// "dd/mmm/yyyy __:__:__", the day item of a time.
std::string DayItem_E(ThreadStruct &ts, int64_t time) {
  // The first 12 characters are the date and the space after it: "10/Mar/2024 12:00:00" becomes
  // "10/Mar/2024 __:__:__".
  const char *text = TimeTToDateTime_E(ts, time);
  CHECK_E(ts, std::string());
  return std::string(text).substr(0, 12) + "__:__:__";
}

// Broken-down universal time: tm_year counts from 1900, tm_mon from 0, and tm_wday from 0 for
// Sunday. gmtime_r fills the local struct, so no static buffer is shared between threads.
tm UTC(int64_t time) {
  tm broken = {};
  const time_t t = static_cast<time_t>(time);
  gmtime_r(&t, &broken);
  return broken;
}

// Noon of a day of month (0 to 11, beyond 11 the next year's months) in
// universal time.
int64_t Noon(int year, int month, int day) {
  tm broken = {};
  // Lets a caller ask for the month after December: year 124, month 12 becomes year 125, month 0,
  // which is January 2025.
  broken.tm_year = year + month / 12;
  broken.tm_mon = month % 12;
  broken.tm_mday = day;
  broken.tm_hour = 12;
  return static_cast<int64_t>(timegm(&broken));
}

// "<a href=" link ">" around what the caller writes next, when linked.
void OpenLink_E(ThreadStruct &ts, bool linked, const sstring &link) {
  if (linked) AddToCGIPage_E(ts, "<a href=", link.c_str(), ">");
}

// Must get the same linked value as the OpenLink_E before it, or the anchor tags do not pair.
void CloseLink_E(ThreadStruct &ts, bool linked) {
  if (linked) AddToCGIPage_E(ts, "</a>");
}

// Writes the eighth cell of a row, linked to the seven days that end with lastDay, both ends named
// in the range. With lastDay on 16 March 2024 the range runs from 10/Mar/2024 to 16/Mar/2024.
void WeekCell_E(ThreadStruct &ts, const PageDescriptor &page, long view, int64_t lastDay) {
  const std::string from = DayItem_E(ts, lastDay - 6 * kDay);
  CHECK_E_VOID(ts);
  const std::string to = DayItem_E(ts, lastDay);
  CHECK_E_VOID(ts);
  const long field = DateField(ts);
  PageDescriptor target(page);
  const std::string range = "daterange:" + from + "-" + to;
  target.SetFieldLimit(field, new FieldLimit(ts, static_cast<unsigned long>(field), range.c_str()));
  CHECK_E_VOID(ts);
  const sstring link = Link_E(ts, page, target, view);
  CHECK_E_VOID(ts);
  const bool linked = !link.empty();
  AddToCGIPage_E(ts, "<td bgcolor=\"#f0f0f0\">");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeCalendarDay);
  CHECK_E_VOID(ts);
  OpenLink_E(ts, linked, link);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "&nbsp;{WEEK_LABEL}");
  CHECK_E_VOID(ts);
  CloseLink_E(ts, linked);
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeCalendarDay);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td>\n");
  CHECK_E_VOID(ts);
}

// The index of the first view whose first subview is an overview; 0 when
// none is.
long LinkView(ThreadStruct &ts) {
  // The fallback 0 is also returned when there are no views at all, so the result is not proof
  // that a view exists.
  const std::vector<View *> &views = Views(ts);
  for (size_t i = 0; i < views.size(); i++)
    if (!views[i]->subviews.empty() && views[i]->subviews[0]->type == subview_type[kOverviewSubview])
      return static_cast<long>(i);
  return 0;
}

}  // namespace

void GenerateCalendarDayCell_E(ThreadStruct &ts, const PageDescriptor &page, long view, const tm &,
                               const tm &, int, int, int dayOfMonth, int64_t time, bool linkable) {
  bool present = false;
  PageDescriptor target(page);
  // Days outside the range of the data skip the database lookup. For them present stays false, so
  // the link made below from the unchanged page is not written.
  if (linkable) {
    const std::string item = DayItem_E(ts, time);
    CHECK_E_VOID(ts);
    target = NarrowedTo_E(ts, page, item, present);
    CHECK_E_VOID(ts);
  }
  const sstring link = Link_E(ts, page, target, view);
  CHECK_E_VOID(ts);
  const bool linked = present && !link.empty();
  AddToCGIPage_E(ts, "<td align=\"center\" bgcolor=\"#f0f0f0\">");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeCalendarDay);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "&nbsp;");
  CHECK_E_VOID(ts);
  OpenLink_E(ts, linked, link);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, std::to_string(dayOfMonth).c_str());
  CHECK_E_VOID(ts);
  CloseLink_E(ts, linked);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "&nbsp;");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeCalendarDay);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td>\n");
  CHECK_E_VOID(ts);
}

void GenerateCalendarMonth_E(ThreadStruct &ts, const PageDescriptor &page, long view, const tm &first,
                             const tm &last, int year, int month) {
  ConfigStruct &c = *ts.config;
  // The length of the month is the day number of the day before the next month's first. For
  // February 2024, noon of 1 March less one day is 29 February, giving 29.
  const int days = UTC(Noon(year, month + 1, 1) - kDay).tm_mday;
  const int64_t start = Noon(year, month, 1);
  const int weekday = UTC(start).tm_wday;

  const char *startText = TimeTToDateTime_E(ts, start);
  CHECK_E_VOID(ts);
  // Masks the day but keeps the month and year: from "01/Mar/2024 12:00:00" the ten characters
  // "/Mar/2024 " are kept, giving "__/Mar/2024 __:__:__".
  const std::string item = "__" + std::string(startText).substr(2, 10) + "__:__:__";
  bool present = false;
  const PageDescriptor target = NarrowedTo_E(ts, page, item, present);
  CHECK_E_VOID(ts);
  const sstring link = Link_E(ts, page, target, view);
  CHECK_E_VOID(ts);
  const bool linked = present && !link.empty();

  AddToCGIPage_E(ts, "<table border=\"0\" cellspacing=\"0\">\n",
                 "<tr><td align=\"center\" bgcolor=\"#f0f0f0\">\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeCalendarMonth);
  CHECK_E_VOID(ts);
  OpenLink_E(ts, linked, link);
  CHECK_E_VOID(ts);
  std::string monthKey = "{MONTH_";
  monthKey += std::to_string(month + 1);
  monthKey += '}';
  AddToCGIPageProcessed_E(ts, monthKey.c_str());
  CHECK_E_VOID(ts);
  std::string yearText = " ";
  yearText += std::to_string(year + 1900);
  AddToCGIPage_E(ts, yearText.c_str());
  CHECK_E_VOID(ts);
  CloseLink_E(ts, linked);
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeCalendarMonth);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr>\n", "<tr><td bgcolor=\"#f0f0f0\" cellpadding=\"5\">\n",
                 "<table border=\"0\" bordercolor=\"#808080\" cellspacing=\"0\">\n", "<tr>\n");
  CHECK_E_VOID(ts);

  long firstDayOfWeek = c.first_day_of_week;
  // The setting counts from 1 for Sunday to 7 for Saturday; anything else reads as Sunday.
  if (firstDayOfWeek < 1 || firstDayOfWeek > 7) firstDayOfWeek = 1;
  // Number of empty cells before day 1. Adding 8 keeps the left side of the modulus positive. 1
  // March 2024 is a Friday (5): weeks from Sunday give (5 - 1 + 8) % 7 = 5, weeks from Monday (2)
  // give 4.
  long column = (weekday - firstDayOfWeek + 8) % 7;
  for (long i = 0; i < column; i++) {
    AddToCGIPage_E(ts, "<td></td>\n");
    CHECK_E_VOID(ts);
  }

  const bool firstMonth = year == first.tm_year && month == first.tm_mon;
  const bool lastMonth = year == last.tm_year && month == last.tm_mon;
  // Only the first and last months of the data cut the linkable days short; in other months every
  // day passes the test.
  const int from = firstMonth ? first.tm_mday : 0;
  const int to = lastMonth ? last.tm_mday : days;
  int64_t time = start;
  for (int day = 1; day <= days; day++, time += kDay) {
    GenerateCalendarDayCell_E(ts, page, view, first, last, year, month, day, time, from <= day && day <= to);
    CHECK_E_VOID(ts);
    column++;
    // A row is closed after its seventh cell or after the month's last day, whichever comes first.
    if (column != 7 && day != days) continue;
    // The week ends with the day in its last column, which may lie in the
    // next month.
    int64_t weekEnd = time;
    // Each filler cell moves the week's end on by a day. With weeks from Sunday, 31 March 2024
    // stands alone in its row, so six fillers put the end at 6 April. A week split between two
    // months thus gets the same range in both tables.
    for (; column < 7; column++) {
      AddToCGIPage_E(ts, "<td></td>\n");
      CHECK_E_VOID(ts);
      weekEnd += kDay;
    }
    WeekCell_E(ts, page, view, weekEnd);
    CHECK_E_VOID(ts);
    // Opens a new row even after the last day; the closing tag after the loop ends that empty row.
    AddToCGIPage_E(ts, "</tr><tr>\n");
    CHECK_E_VOID(ts);
    column = 0;
  }
  AddToCGIPage_E(ts, "</tr>\n", "</table>\n", "</td></tr>\n", "</table>\n");
  CHECK_E_VOID(ts);
}

void GenerateCalendarMonths_E(ThreadStruct &ts, const PageDescriptor &page, long view, const tm &first,
                              const tm &last, int year) {
  ConfigStruct &c = *ts.config;
  const std::string item = "__/___/" + std::to_string(year + 1900) + " __:__:__";
  bool present = false;
  const PageDescriptor target = NarrowedTo_E(ts, page, item, present);
  CHECK_E_VOID(ts);
  const sstring link = Link_E(ts, page, target, view);
  CHECK_E_VOID(ts);
  const bool linked = present && !link.empty();

  // Years inside the range show all twelve months. Data from November 2023 to March 2024 give
  // months 10 to 11 for 2023 and 0 to 2 for 2024.
  const int firstMonth = first.tm_year < year ? 0 : first.tm_mon;
  const int lastMonth = year < last.tm_year ? 11 : last.tm_mon;

  AddToCGIPage_E(ts, "<table border=0 cellspacing=0>\n", "<tr><td align=\"center\">\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeCalendarYear);
  CHECK_E_VOID(ts);
  OpenLink_E(ts, linked, link);
  CHECK_E_VOID(ts);
  const char *number = LongToString_E(ts, year + 1900);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, number);
  CHECK_E_VOID(ts);
  CloseLink_E(ts, linked);
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeCalendarYear);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr>\n", "<tr><td>\n", "<table border=\"0\" cellspacing=\"5\">\n", "<tr>\n");
  CHECK_E_VOID(ts);

  long columns = c.calendar_month_columns;
  // Also keeps zero out of the modulus below.
  if (columns < 1 || columns > 12) columns = 4;
  // A block too long for one row starts in the column its first month would have in a full year:
  // with 4 columns, June to December starts at 5 % 4 = 1. A short block starts at the left.
  long column = columns < lastMonth - firstMonth ? firstMonth % columns : 0;
  for (long i = 0; i < column; i++) {
    AddToCGIPage_E(ts, "<td></td>\n");
    CHECK_E_VOID(ts);
  }
  for (int month = firstMonth; month <= lastMonth; month++) {
    AddToCGIPage_E(ts, "<td bgcolor=\"#ffffff\" valign=\"top\">\n",
                   "<table border=\"0\" cellpadding=\"1\" cellspacing=\"0\"><tr><td bgcolor=\"#c0c0c0\">\n");
    CHECK_E_VOID(ts);
    GenerateCalendarMonth_E(ts, page, view, first, last, year, month);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "</td></tr></table>\n", "</td>\n");
    CHECK_E_VOID(ts);
    if (++column == columns) {
      AddToCGIPage_E(ts, "</tr><tr>\n");
      CHECK_E_VOID(ts);
      column = 0;
    }
  }
  AddToCGIPage_E(ts, "</tr>\n", "</table>\n", "</td></tr>\n", "</table>\n", "<br>\n");
  CHECK_E_VOID(ts);
}

void GenerateCalendarView_E(ThreadStruct &ts, const PageDescriptor &page) {
  const long field = DateField(ts);
  if (field == -1) {
    RAISE_ERROR(ts, "{ERROR_NO_DATETIME_FIELD_FOR_CALENDAR}");
    return;
  }
  const long view = LinkView(ts);
  AddToCGIPage_E(ts, "<center>\n");
  CHECK_E_VOID(ts);

  // Starts as a reversed range, so that finding no days leaves the loop over the years with
  // nothing to do.
  int64_t firstTime = kValidTimeEnd, lastTime = 0;
  {
    // The range comes from the root filter, not from page, so a page already narrowed to one day
    // still gets the whole calendar.
    const PageDescriptor *apparent = ts.config->apparentRootFilter;
    const PageDescriptor root = apparent ? PageDescriptor(*apparent) : PageDescriptor(ts);
    CHECK_E_VOID(ts);
    FirstAndLastDays_E(ts, root, firstTime, lastTime);
    CHECK_E_VOID(ts);
  }
  const tm first = UTC(firstTime), last = UTC(lastTime);

  PageDescriptor whole(page);
  const uint32_t root = GetRoot_E(ts, field, false);
  CHECK_E_VOID(ts);
  // The root item as the limit replaces any narrower date on the copy, which makes the link cover
  // all time.
  whole.SetFieldLimit(field, new FieldLimit(ts, static_cast<unsigned long>(field), root));
  CHECK_E_VOID(ts);
  const sstring link = Link_E(ts, page, whole, view);
  CHECK_E_VOID(ts);
  if (!link.empty()) {
    AddToCGIPage_E(ts, "<b><a href=", link.c_str(), ">");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{VIEW_STATS_FOR_ALL_TIME}</a></b><p>\n");
    CHECK_E_VOID(ts);
  }
  // No year when there is no day of data (the last year lies before the
  // first).
  for (int year = last.tm_year; year >= first.tm_year; year--) {
    GenerateCalendarMonths_E(ts, page, view, first, last, year);
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</center>\n");
  CHECK_E_VOID(ts);
}
