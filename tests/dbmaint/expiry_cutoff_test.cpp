// The cut-off of an expiry: a date (one- or two-digit day) is that moment,
// a number of days in digits alone counts back from today's UTC midnight,
// and anything else is refused; and the times of date/time items, of which
// an unreadable one is never taken as old.
#include <gtest/gtest.h>

#include <string>

#include "dbmaint/expire_database.h"

namespace {

// 10/Mar/2024 15:20:00 UTC.
constexpr int64_t kNow = 1710084000;
// kNow lies 55200 seconds (15:20:00) past this midnight, so a number of days counted back from the
// moment itself would miss by that much.
constexpr int64_t kMidnight = 1710028800;  // 10/Mar/2024 00:00:00

// "30" gives kMidnight - 30 * 86400, which is 09/Feb/2024 because February 2024 has 29 days. A
// result before 1970, from the year 1960 or from 999999 days, becomes 0, and the row of 2050 needs
// more than a signed 32-bit number.
TEST(ExpiryCutoff, DatesAndNumbersOfDays) {
  struct Case {
    const char *value;
    int64_t seconds;
    // The text comes out in full whatever was typed: "1/Mar/2024" gives a two-digit day and a
    // time, and "mar" gives "Mar".
    const char *text;
  } cases[] = {
      {"10/Mar/2024", kMidnight, "10/Mar/2024 00:00:00"},
      {"1/Mar/2024", kMidnight - 9 * 86400, "01/Mar/2024 00:00:00"},
      {"01/Jan/2004", 1072915200, "01/Jan/2004 00:00:00"},
      {"1/Jan/2004", 1072915200, "01/Jan/2004 00:00:00"},
      {"10/mar/2024 13:05:09", kMidnight + 13 * 3600 + 5 * 60 + 9, "10/Mar/2024 13:05:09"},
      {"10/Mar/2024 9:05:00", kMidnight + 9 * 3600 + 300, "10/Mar/2024 09:05:00"},
      {"29/Feb/2024", kMidnight - 10 * 86400, "29/Feb/2024 00:00:00"},
      {"01/Jan/2050", 2524608000, "01/Jan/2050 00:00:00"},
      {"01/Jan/1960", 0, "01/Jan/1970 00:00:00"},
      {"0", kMidnight, "10/Mar/2024 00:00:00"},
      {"1", kMidnight - 86400, "09/Mar/2024 00:00:00"},
      {"30", kMidnight - 30 * 86400, "09/Feb/2024 00:00:00"},
      {"999999", 0, "01/Jan/1970 00:00:00"},
  };
  for (const Case &c : cases) {
    ExpiryCutoff cutoff;
    ASSERT_TRUE(ParseExpiryCutoff(c.value, kNow, cutoff)) << c.value;
    EXPECT_EQ(cutoff.seconds, c.seconds) << c.value;
    EXPECT_EQ(std::string(cutoff.text.c_str()), c.text) << c.value;
  }
}

// Several rows are near misses of accepted values: 1000000 has one digit more than 999999, 29/Feb
// fails in 2023 but not in 2024, and one-digit minutes and seconds fail though a one-digit hour
// passes. A sign is refused even before 0.
TEST(ExpiryCutoff, AnythingElseIsRefused) {
  const char *refused[] = {"",
                           "abc",
                           "10 days",
                           "1.5",
                           " 10",
                           "10 ",
                           "1e3",
                           "1000000",
                           "32/Jan/2024",
                           "10/Foo/2024",
                           "10/Mar/24",
                           "29/Feb/2023",
                           "0/Mar/2024",
                           "100/Mar/2024",
                           "10/Mar/2024 25:00:00",
                           "10/Mar/2024 1:2:3",
                           "10/Mar/2024 10:00",
                           "10-Mar-2024",
                           "10/Mar/2024x",
                           "Mar/10/2024",
                           "--1",
                           "-1",
                           "-5",
                           "+2",
                           "+0",
                           "-0"};
  for (const char *value : refused) {
    ExpiryCutoff cutoff;
    EXPECT_FALSE(ParseExpiryCutoff(value, kNow, cutoff)) << "\"" << value << "\"";
  }
}

// A masked part counts as its first value: with the day masked, March 2024 reads as 1 March, 9
// days before kMidnight. A date before 1970 is unreadable here, where a typed cut-off becomes 0.
TEST(DateTimeItemTime, MaskedLevelsReadAsTheStartOfTheirInterval) {
  struct Case {
    const char *text;
    bool readable;
    int64_t seconds;
  } cases[] = {
      {"10/Mar/2024 13:55:36", true, kMidnight + 13 * 3600 + 55 * 60 + 36},
      {"10/Mar/2024 13:55:__", true, kMidnight + 13 * 3600 + 55 * 60},
      {"10/Mar/2024 __:__:__", true, kMidnight},
      {"__/Mar/2024 __:__:__", true, kMidnight - 9 * 86400},
      {"__/___/2024 __:__:__", true, 1704067200},
      {"01/Jan/2040 00:00:00", true, 2208988800},
      {"", false, 0},
      {"{corrupt}", false, 0},
      {"10/Mar/1969 00:00:00", false, 0},
      {"31/Feb/2024 00:00:00", false, 0},
      {"10/Xyz/2024 00:00:00", false, 0},
      {"10/Mar/2024 1_:00:00", false, 0},
      {"10/Mar/2024 13:55:36 ", false, 0},
  };
  for (const Case &c : cases) {
    // No row expects -1, so a call that reports success without setting seconds is caught.
    int64_t seconds = -1;
    EXPECT_EQ(DateTimeItemTime(c.text, seconds), c.readable) << c.text;
    // The 0 in the unreadable rows is a filler; for them the return value alone is checked.
    if (c.readable) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
    }
  }
}

}  // namespace
