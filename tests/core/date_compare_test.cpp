/*
 * Checks the conversion of "dd/Mon/yyyy hh:mm:ss" texts to seconds since 1970 and back, and the
 * weekdays, masked intervals, durations and comparisons built on such texts. An underscore marks a
 * part left open, so a masked text stands for a whole interval and reads as that interval's first
 * second. Tests that need a thread context use the DateTimeTest fixture and pass *ts, while
 * functions without a context are called directly. Tests of looked-up names call UseDictionary()
 * and fill the shared dictionary before the first lookup, because a thread keeps the weekday names
 * it has found.
 */
#include "core/date_compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/format_date_fixture.h"

namespace {

using format_date_test::ContextTest;
using format_date_test::dictionary;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class DateTimeTest : public ContextTest {};

// The seconds need 64 bits: the last row of the table below is 253402300799, far above the 32-bit
// limit of 2147483647.
struct TextAndSeconds {
  const char *text;
  int64_t seconds;
};

// Texts that convert both ways exactly.
const TextAndSeconds kExactDates[] = {
    {"01/Jan/1970 00:00:00", 0},
    {"01/Jan/1970 23:59:59", 86399},
    {"29/Feb/2000 12:00:00", 951825600},
    {"31/Dec/1999 23:59:59", 946684799},
    {"01/Jan/2004 00:00:00", 1072915200},
    {"29/Feb/2024 00:00:00", 1709164800},
    {"05/Feb/2005 13:31:40", 1107610300},
    {"01/Jan/2038 00:00:00", 2145916800},
    {"19/Jan/2038 03:14:08", 2147483648},  // the first second a 32-bit count cannot hold
    {"01/Jan/2100 00:00:00", 4102444800},
    {"01/Mar/2100 00:00:00", 4107542400},
    {"31/Dec/9999 23:59:59", 253402300799},
};

// Each row is checked in both directions, so only complete, real dates belong in the table. A text
// such as "31/Feb/2004 00:00:00" converts to seconds but comes back as 2 March.
TEST_F(DateTimeTest, DateTimeTextsConvertToSecondsAndBack) {
  for (const TextAndSeconds &c : kExactDates) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateTimeToTimeT_E(*ts, c.text), c.seconds);
    EXPECT_STREQ(TimeTToDateTime_E(*ts, c.seconds), c.text);
  }
  EXPECT_FALSE(ts->errorOccurred);
}

TEST_F(DateTimeTest, EverySampledSecondRoundTripsPast2038) {
  // A step prime to the day and year lengths visits every time of day and
  // every day of the year over 1970 to about 2242.
  for (int64_t t = 0; t < (int64_t{1} << 33); t += 999983) {
    // The text has a fixed width of 20 characters: 11 for the date, one space and 8 for the time.
    // Reading by position depends on that width, so it is asserted before the text is converted
    // back.
    const char *text = TimeTToDateTime_E(*ts, t);
    ASSERT_EQ(std::string(text).size(), 20u) << t;
    ASSERT_EQ(DateTimeToTimeT_E(*ts, text), t) << text;
    // Stands after the last use of text in the round. The loop makes about 8,600 rounds, and
    // without the reset their temporary strings would pile up.
    ResetTempString(*ts);
  }
}

// The two directions differ before 1970: -1 is shown as the last second of 1969, but that same
// text converts to 0. A result of 0 therefore does not tell the epoch itself from an earlier date.
TEST_F(DateTimeTest, SecondsBefore1970ShowTheirDateButTextsBefore1970GiveZero) {
  EXPECT_STREQ(TimeTToDateTime_E(*ts, -1), "31/Dec/1969 23:59:59");
  EXPECT_EQ(DateTimeToTimeT_E(*ts, "31/Dec/1969 23:59:59"), 0);
  EXPECT_EQ(DateTimeToTimeT_E(*ts, "01/Jan/1900 00:00:00"), 0);
}

// Both columns go through the same function, so a row proves only that two texts read alike. The
// right column must hold ordinary complete dates, whose absolute values are the business of the
// exact table above.
TEST_F(DateTimeTest, UnusualTextsReadByPosition) {
  const struct {
    const char *text;
    const char *sameAs;
  } cases[] = {
      {"", "01/Jan/1970 00:00:00"},
      {"__/___/2004 __:__:__", "01/Jan/2004 00:00:00"},
      {"__/Feb/2004 __:__:__", "01/Feb/2004 00:00:00"},
      {"05/Feb/2004 13:__:__", "05/Feb/2004 13:00:00"},
      {"31/Feb/2004 00:00:00", "02/Mar/2004 00:00:00"},  // leap year: 29 days, then March
      {"29/Feb/2001 00:00:00", "01/Mar/2001 00:00:00"},  // no 29 February in 2001
      {"29/Feb/2100 00:00:00", "01/Mar/2100 00:00:00"},  // 2100 is no leap year
      {"05/feb/2004 00:00:00", "05/Jan/2004 00:00:00"},  // an unknown month reads as January
      {"05/Feb/2004", "05/Feb/2004 00:00:00"},           // missing time parts read as 0
      {"00/Mar/2004 00:00:00", "01/Mar/2004 00:00:00"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateTimeToTimeT_E(*ts, c.text), DateTimeToTimeT_E(*ts, c.sameAs));
  }
}

// A masked day or month reads as 1 and a masked hour as 0, so the parts still name a real moment.
TEST_F(DateTimeTest, SplittingReadsEachPartFromItsPosition) {
  long y, mo, d, h, mi, s;
  GetYearMonthDayHourMinSec_E(*ts, "05/Feb/2004 13:45:07", y, mo, d, h, mi, s);
  EXPECT_EQ(y, 2004);
  EXPECT_EQ(mo, 2);
  EXPECT_EQ(d, 5);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(mi, 45);
  EXPECT_EQ(s, 7);
  // The same variables are passed again and still hold month 2, day 5 and hour 13, so the values
  // 1, 1 and 0 expected below must come from this call.
  GetYearMonthDayHourMinSec_E(*ts, "__/___/2004 __:__:__", y, mo, d, h, mi, s);
  EXPECT_EQ(y, 2004);
  EXPECT_EQ(mo, 1);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(h, 0);
}

// Months count from 1, which leaves 0 free to mean "no month"; monthnames keeps an empty text at
// that index. Case and length both count, so "January" is refused although it starts with "Jan".
TEST(MonthNumTest, OnlyTheExactAbbreviationsAreMonths) {
  EXPECT_EQ(MonthNum("Jan"), 1);
  EXPECT_EQ(MonthNum("Dec"), 12);
  EXPECT_EQ(MonthNum("jan"), 0);
  EXPECT_EQ(MonthNum("JAN"), 0);
  EXPECT_EQ(MonthNum("January"), 0);
  EXPECT_EQ(MonthNum("___"), 0);
  EXPECT_EQ(MonthNum(""), 0);
  EXPECT_STREQ(monthnames[0], "");
  EXPECT_STREQ(monthnames[2], "Feb");
}

// Arguments are day, month, year, and 0 is Sunday. The last row depends on the century rule: 28
// February 2100 is a Sunday, so 1 March is Monday, but with a 29 February it would be Tuesday.
TEST(DayOfWeekIntTest, GivesTheWeekdayFromSunday) {
  EXPECT_EQ(DayOfWeekInt(14, 12, 2026), 1);  // Monday
  EXPECT_EQ(DayOfWeekInt(1, 1, 2000), 6);    // Saturday
  EXPECT_EQ(DayOfWeekInt(29, 2, 2000), 2);   // Tuesday
  EXPECT_EQ(DayOfWeekInt(1, 1, 1970), 4);    // Thursday
  EXPECT_EQ(DayOfWeekInt(1, 3, 2100), 1);    // Monday
}

// The dictionary keys count from 1 and the function's index from 0, so WEEKDAY_1 is the name for
// index 0, Sunday.
TEST_F(DateTimeTest, WeekdayNamesComeFromTheDictionary) {
  UseDictionary();
  const char *english[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  for (int i = 0; i < 7; i++) dictionary["WEEKDAY_" + std::to_string(i + 1)] = english[i];

  EXPECT_STREQ(WeekdayName_E(*ts, 0), "Sunday");
  EXPECT_STREQ(WeekdayName_E(*ts, 6), "Saturday");
  EXPECT_STREQ(DayOfWeek_E(*ts, 29, 2, 2000), "Tuesday");
  EXPECT_FALSE(ts->errorOccurred);

  // The thread keeps the names it looked up first.
  dictionary["WEEKDAY_2"] = "Montag";
  // Index 1 was not asked for before its entry changed. That "Monday" still comes back shows that
  // an earlier lookup of another day had already stored this name too.
  EXPECT_STREQ(WeekdayName_E(*ts, 1), "Monday");
}

// The failed lookup must leave the thread's stored name empty; a stored wrong name would be handed
// out by later calls.
TEST_F(DateTimeTest, WeekdayNameFailsClearlyWithoutADictionary) {
  EXPECT_STREQ(WeekdayName_E(*ts, 0), "");
  EXPECT_TRUE(ts->errorOccurred);
  EXPECT_NE(ErrorText().find("not available"), std::string::npos);
  EXPECT_TRUE(ts->weekdayNames[0].empty());
}

// The finest part that is given decides the unit, and months and years take their true length.
// February 2000 gives 29 * 86400 = 2505600 and February 2100 gives 28 * 86400 = 2419200. An empty
// text counts as a year of 365 days.
TEST(DateTimeIntervalTest, IntervalLengthFollowsTheCalendar) {
  const struct {
    const char *masked;
    uint64_t length;
  } cases[] = {
      {"", 31536000},
      {"__/___/2000 __:__:__", 31622400},
      {"__/___/1900 __:__:__", 31536000},
      {"__/___/2004 __:__:__", 31622400},
      {"__/___/2005 __:__:__", 31536000},
      {"__/___/2040 __:__:__", 31622400},
      {"__/Feb/2000 __:__:__", 2505600},
      {"__/Feb/2100 __:__:__", 2419200},
      {"__/Feb/2005 __:__:__", 2419200},
      {"__/Nov/2004 __:__:__", 2592000},
      {"__/Dec/2004 __:__:__", 2678400},
      {"05/Feb/2004 __:__:__", 86400},
      {"05/Feb/2004 13:__:__", 3600},
      {"05/Feb/2004 13:45:__", 60},
      {"05/Feb/2004 13:45:07", 1},
  };
  for (const auto &c : cases) EXPECT_EQ(GetDateTimeIntervalLength(c.masked), c.length) << c.masked;
}

// Unlike the lengths above, these steps are nominal: a month inside a year counts as 30 days, and
// February 2004 is given 30 days although it has 29. A single second has nothing finer, which
// shows as length 0, count 1 and an empty name.
TEST(DateTimeIntervalTest, StepsOneUnitFiner) {
  const struct {
    const char *masked;
    uint64_t smallerLength;
    long count;
    const char *smallerName;
  } cases[] = {
      {"__/___/2004 __:__:__", 2592000, 12, "month"}, {"__/Feb/2004 __:__:__", 86400, 30, "day"},
      {"05/Feb/2004 __:__:__", 3600, 24, "hour"},     {"05/Feb/2004 13:__:__", 60, 60, "minute"},
      {"05/Feb/2004 13:45:__", 1, 60, "second"},      {"05/Feb/2004 13:45:07", 0, 1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.masked);
    EXPECT_EQ(GetSmallerDateTimeIntervalLength(c.masked), c.smallerLength);
    EXPECT_EQ(NumSmallerDateTimeIntervals(c.masked), c.count);
    EXPECT_STREQ(GetSmallerDateTimeIntervalName(c.masked), c.smallerName);
  }
}

// The length selects the unit by fixed values: 2592000 (30 days) means month even for February
// 2005, and 31536000 means year. The leap-year length 31622400 is not among them and gives an
// empty text.
TEST_F(DateTimeTest, TimesAreMaskedToTheirInterval) {
  const struct {
    int64_t seconds;
    uint64_t length;
    const char *masked;
  } cases[] = {
      {1107610300, 3600, "05/Feb/2005 13:__:__"},     {1107610300, 2592000, "__/Feb/2005 __:__:__"},
      {1107610300, 31536000, "__/___/2005 __:__:__"}, {1107610300, 31622400, ""},
      {1107610300, 59, "05/Feb/2005 13:31:40"},       {1107610300, 60, "05/Feb/2005 13:31:__"},
      {1107610300, 86400, "05/Feb/2005 __:__:__"},    {4107542400, 86400, "01/Mar/2100 __:__:__"},
      {4102444799, 31536000, "__/___/2099 __:__:__"},  // last second of a year
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(TimeTToDateTimeInterval_E(*ts, c.seconds, c.length), c.masked)
        << c.seconds << " " << c.length;
    // A masked text reads back as the first second of its interval.
    if (c.masked[0] != '\0' && c.length >= 60) {
      // For 1107610300 and 3600 the masked text is "05/Feb/2005 13:__:__", which reads back as
      // 13:00:00, or 1107608400. The time itself lies 1900 seconds later, inside the hour.
      int64_t start = DateTimeToTimeT_E(*ts, c.masked);
      EXPECT_LE(start, c.seconds);
      // The length is taken from the masked text and not from c.length, because the month row
      // passes a nominal 2592000 while February 2005 lasts 2419200 seconds.
      EXPECT_GT(start + static_cast<int64_t>(GetDateTimeIntervalLength(c.masked)), c.seconds);
    }
  }
}

// Only MONTH is given a text by this test; the other units are expected as lower-case English
// words.
TEST_F(DateTimeTest, IntervalNamesComeFromTheDictionary) {
  UseDictionary();
  dictionary["MONTH"] = "Monat";
  EXPECT_EQ(GetDateTimeIntervalName_E(*ts, "__/Feb/2004 __:__:__"), "Monat");
  EXPECT_EQ(GetDateTimeIntervalName_E(*ts, "__/___/2004 __:__:__"), "year");
  EXPECT_EQ(GetDateTimeIntervalName_E(*ts, "05/Feb/2004 13:45:07"), "second");
  EXPECT_EQ(GetDateTimeIntervalNameFromDuration_E(*ts, 3600), "hour");
  EXPECT_EQ(GetDateTimeIntervalNameFromDuration_E(*ts, 2592000), "Monat");
  EXPECT_FALSE(ts->errorOccurred);
}

// 7200 is a whole number of hours but not the length of one unit, so it is refused instead of
// being rounded to "hour".
TEST_F(DateTimeTest, AnIntervalLengthThatIsNoUnitIsAnInternalError) {
  UseDictionary();
  EXPECT_EQ(GetDateTimeIntervalNameFromDuration_E(*ts, 7200), "");
  EXPECT_TRUE(ts->errorOccurred);
  EXPECT_EQ(ErrorText(), "{ERROR_INTERNAL_MISC}");
  sstring where;
  ASSERT_TRUE(GetLanguageModuleLocalVariable(*ts, "PARAM1", where));
  // Only the source name is compared, since the line number that follows the colon moves with
  // edits to that source.
  EXPECT_TRUE(where.startsWith("date_compare:")) << where;
}

// After the "@" come 16 hexadecimal digits of seconds, offset by 2^62, then optional digits for
// the nanoseconds, which are dropped. 0x421d7dc6 is 1109228998, so the offset is all that is
// subtracted. Digits may be in either case, and a label without digits gives 0.
TEST(TAI64NTest, LabelsGiveTheirSeconds) {
  EXPECT_EQ(TAI64NToTimeT("@40000000421d7dc612345678"), 1109228998);
  EXPECT_EQ(TAI64NToTimeT("@40000000421D7DC6"), 1109228998);
  // After 2038 the seconds still come out whole.
  EXPECT_EQ(TAI64NToTimeT("@4000000100000000abcdef01"), int64_t{1} << 32);
  EXPECT_EQ(TAI64NToTimeT("@"), 0);
  EXPECT_EQ(TAI64NToTimeT(""), 0);
}

// A year is a flat 365 days here, so 100 * 31536000 gives exactly "100 years" with no days left
// over. Units that are zero are left out, which makes a duration of 0 an empty text.
TEST_F(DateTimeTest, DurationsInTheLongFormNameEachNonZeroUnit) {
  UseDictionary();
  for (const char *unit : {"year", "day", "hour", "minute", "second"}) {
    // Each unit needs two entries, for example PARAM_DAY for a count of 1 and PARAM_DAYS for the
    // others.
    std::string key = "PARAM_" + format_date_test::Upper(unit);
    dictionary[key] = std::string("{PARAM} ") + unit;
    dictionary[key + "S"] = std::string("{PARAM} ") + unit + "s";
  }
  const struct {
    uint64_t seconds;
    const char *text;
  } cases[] = {
      {0, ""},
      {3600, "1 hour"},
      {31536000 + 86400, "1 year, 1 day"},
      {31536000 + 2 * 86400 + 3 * 3600 + 4 * 60 + 5, "1 year, 2 days, 3 hours, 4 minutes, 5 seconds"},
      {59, "59 seconds"},
      {uint64_t{100} * 31536000, "100 years"},
  };
  for (const auto &c : cases) EXPECT_EQ(DurationFromSeconds(*ts, c.seconds, true), c.text) << c.seconds;
  EXPECT_FALSE(ts->errorOccurred);
}

// The bars keep the three parameters apart in the result. 93784 is one day of 86400 plus 7384
// seconds, which is 2 hours, 3 minutes and 4 seconds. Zero years and days are still passed, unlike
// in the long form.
TEST_F(DateTimeTest, DurationsInTheShortFormPassYearsDaysAndClockTime) {
  UseDictionary();
  dictionary["DURATION"] = "{DURATION_YEARS}|{DURATION_DAYS}|{DURATION_TIME}";
  EXPECT_EQ(DurationFromSeconds(*ts, 0, false), "0|0|00:00:00");
  EXPECT_EQ(DurationFromSeconds(*ts, 42, false), "0|0|00:00:42");
  EXPECT_EQ(DurationFromSeconds(*ts, 93784, false), "0|1|02:03:04");
  EXPECT_EQ(DurationFromSeconds(*ts, 31536000 + 86400, false), "1|1|00:00:00");
}

// The zero duration comes first because it needs no dictionary and must leave the error flag
// clear; the next call sets the flag.
TEST_F(DateTimeTest, DurationFailsClearlyWithoutTheDictionary) {
  EXPECT_EQ(DurationFromSeconds(*ts, 0, true), "");
  EXPECT_FALSE(ts->errorOccurred);  // nothing to expand
  EXPECT_EQ(DurationFromSeconds(*ts, 3600, true), "");
  EXPECT_TRUE(ts->errorOccurred);
  EXPECT_NE(ErrorText().find("the message dictionary is not available yet"), std::string::npos);
}

// Equal moments show only as both functions answering false, so each row asks both. Comparing the
// texts themselves would not do: "31/Dec/2003" sorts after "01/Jan/2004" but is earlier.
TEST_F(DateTimeTest, ComparisonsDecideByTheFirstDifferingPart) {
  const struct {
    const char *first;
    const char *second;
    bool later, earlier;
  } cases[] = {
      {"05/Feb/2004 13:45:07", "05/Feb/2004 13:45:07", false, false},
      {"05/Feb/2004 13:45:08", "05/Feb/2004 13:45:07", true, false},
      {"31/Dec/2003 23:59:59", "01/Jan/2004 00:00:00", false, true},
      {"01/Jan/2038 00:00:00", "31/Dec/2037 23:59:59", true, false},
      {"01/Jan/2100 00:00:00", "01/Jan/2038 00:00:00", true, false},
      {"01/Mar/2004 00:00:00", "29/Feb/2004 23:59:59", true, false},
      {"__/Feb/2004 __:__:__", "01/Feb/2004 00:00:00", false, false},  // the interval's first second
      {"05/Dec/2004 00:00:00", "31/Jan/2005 00:00:00", false, true},   // year before month before day
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.first) + " vs " + c.second);
    EXPECT_EQ(DateTimeIsLater_E(*ts, c.first, c.second), c.later);
    EXPECT_EQ(DateTimeIsEarlier_E(*ts, c.first, c.second), c.earlier);
  }
}

}  // namespace
