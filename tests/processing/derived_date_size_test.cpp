// The fields derived from the date/time and the size: hour of day, day of
// week, day and week of year, size range; recomputation after a filter
// changes the source, and the parsing trace.
#include "core/smalloc.h"
#include "derived_fixture.h"

namespace {

using DateFields = DerivedFieldTest;

// The label joins the name of the hour with the name of the one after it, and the last hour wraps
// round: 23 gives "11:00 PM - midnight". The date/time is put into the entry already normalised,
// so the derivation has to cope by itself with hour 24, a letter among the digits and a text that
// ends after the date.
TEST_F(DateFields, HourOfDayNamesTheHourAndItsSuccessor) {
  const struct {
    const char *dateTime, *hour;
  } cases[] = {
      {"05/Feb/2004 00:15:00", "midnight - 1:00 AM"},  {"05/Feb/2004 11:59:59", "11:00 AM - noon"},
      {"05/Feb/2004 12:00:00", "noon - 1:00 PM"},      {"05/Feb/2004 13:00:00", "1:00 PM - 2:00 PM"},
      {"05/Feb/2004 23:30:00", "11:00 PM - midnight"}, {"05/Feb/2004 24:00:00", "(corrupt date/time)"},
      {"05/Feb/2004 7x:00:00", "(corrupt date/time)"}, {"05/Feb/2004", "(corrupt date/time)"},
  };
  for (const auto &c : cases) {
    LogEntry &entry = Entry();
    Set(entry, kDateTimeLogField, c.dateTime);
    EXPECT_EQ(Get(entry, kHourOfDayLogField), c.hour) << c.dateTime;
  }
}

TEST_F(DateFields, HourOfDayIsNamedAgainByAnotherNamer) {
  // The first entry has the label for hour 13 made with the standard names, so there is an earlier
  // result that the second could wrongly repeat.
  LogEntry &first = Entry();
  Set(first, kDateTimeLogField, "05/Feb/2004 13:00:00");
  EXPECT_EQ(Get(first, kHourOfDayLogField), "1:00 PM - 2:00 PM");
  // The same hour on the next line, named by other texts.
  derivedFieldHooks.GetHourString_E = [](ThreadStruct &, int hour) { return hour == 13 ? "13h" : "14h"; };
  LogEntry &second = Entry();
  Set(second, kDateTimeLogField, "05/Feb/2004 13:20:00");
  // The namer is called for 13 and for 14; a label remembered by the hour alone would still read
  // "1:00 PM - 2:00 PM".
  EXPECT_EQ(Get(second, kHourOfDayLogField), "13h - 14h");
}

// The dates cover a leap day, the end of a century's last year but one, and a day after 2038,
// beyond the range of 32-bit seconds.
TEST_F(DateFields, DayOfWeekFollowsTheCalendar) {
  const struct {
    const char *dateTime, *weekday;
  } cases[] = {
      {"01/Jan/2004 10:00:00", "Thursday"},
      {"29/Feb/2004 10:00:00", "Sunday"},
      {"31/Dec/1999 23:59:59", "Friday"},
      {"15/Jun/2041 00:00:00", "Saturday"},
  };
  for (const auto &c : cases) {
    LogEntry &entry = Entry();
    Set(entry, kDateTimeLogField, c.dateTime);
    EXPECT_EQ(Get(entry, kDayOfWeekLogField), c.weekday) << c.dateTime;
  }
}

// Days count from 0 and the week is the day divided by 7, rounded down, whatever weekday the year
// starts on: 07/Jan is day 6 in week 0, 08/Jan is day 7 in week 1. In the leap year 2000 the first
// of March is 31 + 29 = 60, and 60 / 7 gives week 8.
TEST_F(DateFields, DayAndWeekOfYearCountFromTheFirstOfJanuary) {
  const struct {
    const char *dateTime, *day, *week;
  } cases[] = {
      {"01/Jan/2005 00:00:00", "0", "0"},
      {"07/Jan/2005 12:00:00", "6", "0"},
      {"08/Jan/2005 12:00:00", "7", "1"},
      {"31/Dec/2004 12:00:00", "365", "52"},
      {"31/Dec/2005 12:00:00", "364", "52"},
      {"01/Mar/2000 00:00:00", "60", "8"},
      // A summer evening stays on its own day whatever the local time zone.
      {"30/Jun/2006 23:59:59", "180", "25"},
      // Days beyond a month's end carry into the next month.
      {"31/Feb/2005 00:00:00", "61", "8"},
      {"15/Aug/2150 08:00:00", "226", "32"},
  };
  for (const auto &c : cases) {
    LogEntry &entry = Entry();
    Set(entry, kDateTimeLogField, c.dateTime);
    EXPECT_EQ(Get(entry, kDayOfYearLogField), c.day) << c.dateTime;
    EXPECT_EQ(Get(entry, kWeekOfYearLogField), c.week) << c.dateTime;
  }
}

// Each field is derived on demand, so two entries are needed: asking one entry for both would
// compute both. The eighth of January is day 7 and week 1, different numbers that reveal a swap.
TEST_F(DateFields, AskingForOneOfDayAndWeekOfYearLeavesTheOther) {
  LogEntry &entry = Entry();
  Set(entry, kDateTimeLogField, "08/Jan/2005 12:00:00");
  EXPECT_EQ(Get(entry, kWeekOfYearLogField), "1");
  EXPECT_FALSE(Computed(entry, kDayOfYearLogField));
  LogEntry &other = Entry();
  Set(other, kDateTimeLogField, "08/Jan/2005 12:00:00");
  EXPECT_EQ(Get(other, kDayOfYearLogField), "7");
  EXPECT_FALSE(Computed(other, kWeekOfYearLogField));
}

TEST_F(DateFields, AChangedDateTimeIsReadAgain) {
  LogEntry &entry = Entry();
  Set(entry, kDateTimeLogField, "05/Feb/2004 09:00:00");
  EXPECT_EQ(Get(entry, kHourOfDayLogField), "9:00 AM - 10:00 AM");
  // The hour was already derived above, so this change has to discard it as well as replace the
  // date/time.
  entry.SetFieldByLogFieldNum(ts(), Num(kDateTimeLogField), "05/Feb/2004 21:00:00");
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_EQ(Get(entry, kHourOfDayLogField), "9:00 PM - 10:00 PM");
}

// The upper bound is exclusive, so 10 falls into the second range, and the units are powers of
// 1024: 1048575 is one byte short of 1M. A size too long for 64 bits lands in the top range
// instead of wrapping round. Text that is not wholly a number counts as 0, which is why "12a" is
// not in the range that holds 12.
TEST_F(DateFields, SizeRangeTakesTheFirstBoundTheSizeStaysBelow) {
  const struct {
    const char *size, *range;
  } cases[] = {
      {"9", "0 - 10 bytes"},
      {"10", "10 bytes - 100 bytes"},
      {"99", "10 bytes - 100 bytes"},
      {"100", "100 bytes - 1k"},
      {"1023", "100 bytes - 1k"},
      {"1024", "1k - 10k"},
      {"1048575", "100k - 1M"},
      {"1073741823", "100M - 1G"},
      {"1073741824", "more than 1G"},
      {"5000000000", "more than 1G"},
      {"123456789012345678901234567890", "more than 1G"},
      {"-", "0 - 10 bytes"},
      {"", "0 - 10 bytes"},
      {"12a", "0 - 10 bytes"},
  };
  for (const auto &c : cases) {
    LogEntry &entry = Entry();
    Set(entry, kSizeLogField, c.size);
    EXPECT_EQ(Get(entry, kSizeRangeLogField), c.range) << "size " << c.size;
  }
}

TEST_F(DateFields, EachStoredValueIsTracedWithTheTimeStamp) {
  Trace("po");
  LogEntry &entry = Entry();
  Set(entry, kSizeLogField, "2048");
  Set(entry, kUrlLogField, "http://www.google.com/search?q=red+shoes");
  EXPECT_EQ(Get(entry, kSizeRangeLogField), "1k - 10k");
  EXPECT_EQ(Get(entry, kSearchEngineLogField), "Google");
  std::vector<std::string> messages = TraceMessages();
  // An assertion, because the loop below indexes three messages. Two requests give three of them:
  // deriving the search engine also stores the search phrase, and does so first.
  ASSERT_EQ(messages.size(), 3u);
  const char *endings[] = {"]: Found size range field: 1k - 10k\n",
                           "]: Found search phrase field: red shoes\n",
                           "]: Found search engine field: Google\n"};
  for (size_t i = 0; i < 3; i++) {
    // The stamp between the brackets changes from run to run, so only the opening bracket and the
    // text from the closing one on are compared.
    EXPECT_EQ(messages[i].front(), '[') << messages[i];
    EXPECT_TRUE(messages[i].ends_with(endings[i])) << messages[i];
  }
}

TEST_F(DateFields, WithoutTheParsingTraceNothingIsWritten) {
  Trace("f");
  LogEntry &entry = Entry();
  Set(entry, kSizeLogField, "2048");
  EXPECT_EQ(Get(entry, kSizeRangeLogField), "1k - 10k");
  EXPECT_TRUE(TraceMessages().empty());
}

TEST_F(DateFields, AWarmEntryDerivesEveryFieldAgainWithoutAllocating) {
  LogEntry &entry = Entry();
  auto useLine = [&](const char *dateTime, const char *referrer, const char *agent) {
    // Reuses the same entry for the next line, so storage it gained on the earlier line can serve
    // again.
    entry.Reset(ts(), "");
    Set(entry, kDateTimeLogField, dateTime);
    Set(entry, kHostLogField, "www.example.de");
    Set(entry, kUrlLogField, referrer);
    Set(entry, kAgentLogField, agent);
    Set(entry, kPageLogField, "/log_analysis_screen_info.gif?width=1024&height=768&depth=32");
    Set(entry, kSizeLogField, "4096");
    CaptureScreenInfoRequest_E(ts(), entry);
    // The values are dropped; what matters is that each derivation runs.
    for (LogFieldRole role :
         {kHourOfDayLogField, kDayOfWeekLogField, kWeekOfYearLogField, kDayOfYearLogField,
          kDomainDescriptionLogField, kReferrerDescriptionLogField, kSearchEngineLogField, kFileTypeLogField,
          kScreenDepthLogField, kSpiderLogField, kWormLogField, kWebBrowserLogField, kSizeRangeLogField})
      Get(entry, role);
  };
  // The warm-up line has a longer referrer and agent than the second one, so the space it leaves
  // behind is enough for the later texts.
  useLine("05/Feb/2004 13:55:36", "http://www.google.de/search?q=long+first+phrase+of+the+warm+up",
          "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
          "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91");
  // From here the first allocation fails, and the failure would appear as an error on the thread;
  // -1 below switches this off before the results are checked.
  SetAllocationFailureAfter(0);
  useLine("06/Feb/2004 01:00:00", "http://www.google.de/search?q=shoes",
          "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0");
  SetAllocationFailureAfter(-1);
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  // These values belong to the second line, which shows that the entry was derived anew and did
  // not keep its warm-up results.
  EXPECT_EQ(Get(entry, kWebBrowserLogField), "Firefox/121.0");
  EXPECT_EQ(Get(entry, kSearchPhraseLogField), "shoes");
}

}  // namespace
