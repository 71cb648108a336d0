// The day-of-week and hour-of-day tables and the first-and-last walk on a
// real database: which row a day or hour lands in, the averages with the
// latest unit left out and the note that names it, the hour labels, and the
// valid-time window of the walk.
#include "graphs/weekdays_hours.h"

#include <string>

#include "control/main_body.h"
#include "graphs/hour_labels.h"
#include "reports/field_limit.h"
#include "reports/table_subviews_profile.h"

namespace {

using namespace tables_test;

class WeekdaysHours : public ::testing::Test {
 protected:
  WeekdaysHours() { executableName = "quarvel"; }
  ~WeekdaysHours() { executableName = ""; }

  // Counts hits on the date/time text, each with bytes of 10 per hit.
  void Hit(const std::string &when, uint64_t hits) { p.Hit(kDate, when.c_str(), hits, 10.0 * hits); }
  PageDescriptor Day(const char *item) {
    PageDescriptor page(p.ts());
    page.SetFieldLimit(kDate, new FieldLimit(p.ts(), kDate, p.Num(kDate, item)));
    return page;
  }
  TableRows Table(const PageDescriptor &page, bool weekdays, bool averaging) {
    p.UseView(weekdays ? "days_of_week_computed" : "hours_of_day_computed", {"HitsColumn"});
    TableRows rows;
    totals = SortedInfo();
    ComputeWeekdaysHoursHits_E(p.ts(), page, rows, totals, weekdays, averaging);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    note = p.TakePage();
    return rows;
  }
  // Two full weeks, Sunday 04/Jan/2026 to Saturday 17/Jan/2026: 10 hits a
  // day in the first week, 30 in the second, all at 15:00.
  void TwoWeeks() {
    for (int day = 4; day <= 17; day++)
      Hit((day < 10 ? "0" : "") + std::to_string(day) + "/Jan/2026 15:00:00", day <= 10 ? 10 : 30);
    p.Write();
  }

  table_subviews_test::SubviewProfile p;
  SortedInfo totals;
  std::string note;
};

TEST_F(WeekdaysHours, ADayCountsInTheRowOfItsWeekday) {
  Hit("13/Jan/2026 10:00:00", 5);  // Tuesday
  Hit("14/Jan/2026 10:00:00", 3);  // Wednesday
  Hit("11/Jan/2026 23:00:00", 2);  // Sunday
  p.Write();
  TableRows rows = Table(Day("13/Jan/2026 __:__:__"), true, false);
  ASSERT_EQ(rows.size(), 7u);
  const char *const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  for (size_t i = 0; i < 7; i++) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(rows[i].first, 0u);
    EXPECT_EQ(rows[i].second.label, names[i]);
    EXPECT_EQ(rows[i].second.hits, i == 2 ? 5u : 0u);
    EXPECT_EQ(rows[i].second.pageViews, i == 2 ? 5u : 0u);
    EXPECT_EQ(rows[i].second.bytes, i == 2 ? 50.0 : 0.0);
    EXPECT_EQ(rows[i].second.visitors, 0);
  }
  EXPECT_EQ(totals.hits, 5u);
  EXPECT_EQ(totals.bytes, 50.0);
  EXPECT_EQ(note, "");

  // The whole period puts each day in its row.
  rows = Table(PageDescriptor(p.ts()), true, false);
  EXPECT_EQ(rows[0].second.hits, 2u);
  EXPECT_EQ(rows[2].second.hits, 5u);
  EXPECT_EQ(rows[3].second.hits, 3u);
  EXPECT_EQ(totals.hits, 10u);
}

TEST_F(WeekdaysHours, AveragesLeaveOutTheLatestDayAndSayWhy) {
  TwoWeeks();
  TableRows rows = Table(PageDescriptor(p.ts()), true, true);
  ASSERT_EQ(rows.size(), 7u);
  struct Case {
    const char *label;
    uint64_t hits;
  } cases[] = {{"Sunday (2)", 20},   {"Monday (2)", 20}, {"Tuesday (2)", 20}, {"Wednesday (2)", 20},
               {"Thursday (2)", 20}, {"Friday (2)", 20}, {"Saturday (1)", 10}};
  for (size_t i = 0; i < 7; i++) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(rows[i].second.label, cases[i].label);
    EXPECT_EQ(rows[i].second.hits, cases[i].hits);
    EXPECT_EQ(rows[i].second.bytes, 10.0 * static_cast<double>(cases[i].hits));
  }
  EXPECT_EQ(totals.hits, 130u);
  EXPECT_EQ(totals.pageViews, 130u);
  EXPECT_EQ(totals.bytes, 1300.0);
  EXPECT_TRUE(Has(note, "<center>\n")) << note;
  EXPECT_TRUE(Has(note,
                  "Note: Ignoring data from 17/Jan/2026 because that's the latest day in the data, and may "
                  "not be complete"))
      << note;

  // A page of the first week does not hold the latest day: nothing is left
  // out and no note is written; rows without a unit keep their plain label.
  PageDescriptor week(p.ts());
  week.SetFieldLimit(kDate,
                     new FieldLimit(p.ts(), kDate, "daterange:04/Jan/2026 00:00:00-06/Jan/2026 23:59:59"));
  rows = Table(week, true, true);
  EXPECT_EQ(note, "");
  EXPECT_EQ(rows[0].second.label, "Sunday (1)");
  EXPECT_EQ(rows[0].second.hits, 10u);
  EXPECT_EQ(rows[2].second.label, "Tuesday (1)");
  EXPECT_EQ(rows[3].second.label, "Wednesday");
  EXPECT_EQ(rows[3].second.hits, 0u);
  EXPECT_EQ(totals.hits, 30u);
}

TEST_F(WeekdaysHours, HourRowsAreNamedByTheirHoursAndAveragesLeaveOutTheLatestHour) {
  Hit("05/Jan/2026 00:10:00", 4);
  Hit("06/Jan/2026 00:20:00", 2);
  Hit("06/Jan/2026 12:00:00", 7);
  Hit("06/Jan/2026 23:59:00", 9);
  p.Write();
  TableRows rows = Table(PageDescriptor(p.ts()), false, false);
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0].second.label, "midnight - 1:00 AM");
  EXPECT_EQ(rows[1].second.label, "1:00 AM - 2:00 AM");
  EXPECT_EQ(rows[11].second.label, "11:00 AM - noon");
  EXPECT_EQ(rows[12].second.label, "noon - 1:00 PM");
  EXPECT_EQ(rows[23].second.label, "11:00 PM - midnight");
  EXPECT_EQ(rows[0].second.hits, 6u);
  EXPECT_EQ(rows[12].second.hits, 7u);
  EXPECT_EQ(rows[23].second.hits, 9u);
  EXPECT_EQ(totals.hits, 22u);
  EXPECT_EQ(note, "");

  rows = Table(PageDescriptor(p.ts()), false, true);
  EXPECT_EQ(rows[0].second.label, "midnight - 1:00 AM (2)");
  EXPECT_EQ(rows[0].second.hits, 3u);
  EXPECT_EQ(rows[12].second.label, "noon - 1:00 PM (1)");
  EXPECT_EQ(rows[23].second.label, "11:00 PM - midnight");
  EXPECT_EQ(rows[23].second.hits, 0u);
  EXPECT_EQ(totals.hits, 10u);
  EXPECT_TRUE(Has(note, "Note: Ignoring data from 06/Jan/2026 23 because that's the latest hour in the data"))
      << note;

  // The first day does not hold the latest hour.
  rows = Table(Day("05/Jan/2026 __:__:__"), false, true);
  EXPECT_EQ(note, "");
  EXPECT_EQ(rows[0].second.label, "midnight - 1:00 AM (1)");
  EXPECT_EQ(rows[0].second.hits, 4u);
}

TEST_F(WeekdaysHours, HourNamesCountAnyOtherHourAsMidnight) {
  struct Case {
    int hour;
    const char *name;
  } cases[] = {{0, "midnight"},  {1, "1:00 AM"},   {11, "11:00 AM"}, {12, "noon"},    {13, "1:00 PM"},
               {23, "11:00 PM"}, {24, "midnight"}, {25, "midnight"}, {-1, "midnight"}};
  for (const Case &c : cases) EXPECT_STREQ(GetHourString_E(p.ts(), c.hour), c.name) << c.hour;
}

TEST_F(WeekdaysHours, FirstAndLastDaysLieInsideTheValidTimeWindow) {
  struct Case {
    std::vector<const char *> times;
    int64_t first, last;
  } cases[] = {
      // 1970 lies before the window: nothing found, both keep their values.
      {{"01/Jan/1970 10:00:00"}, kValidTimeEnd, 0},
      {{"10/Mar/2024 13:00:00", "12/Mar/2024 08:00:00"}, 1710028800, 1710201600},
      // Data after 2029 and up to the end of 2099 is data.
      {{"15/Jun/2031 10:00:00", "31/Dec/2099 23:00:00"}, 1939248000, 4102358400},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.times[0]);
    table_subviews_test::SubviewProfile q;
    for (const char *t : c.times) q.Hit(kDate, t, 1);
    q.Write();
    int64_t first = kValidTimeEnd, last = 0;
    FirstAndLastDays_E(q.ts(), PageDescriptor(q.ts()), first, last);
    EXPECT_FALSE(q.ts().errorOccurred) << q.TakeErrorText();
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

TEST_F(WeekdaysHours, WithoutADateTimeFieldTheTableIsAnInternalError) {
  p.Write();
  DBFieldNum(p.globals(), kDateTimeDBField) = -1;
  TableRows rows;
  ComputeWeekdaysHoursHits_E(p.ts(), PageDescriptor(p.ts()), rows, totals, true, false);
  EXPECT_TRUE(p.ts().errorOccurred);
  EXPECT_TRUE(Has(p.TakeErrorText(), "ERROR_INTERNAL_MISC"));
  EXPECT_TRUE(rows.empty());
  DBFieldNum(p.globals(), kDateTimeDBField) = kDate;
}

}  // namespace
