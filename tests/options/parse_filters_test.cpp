/*
 * Checks how a filter text becomes one limit per database field. ParseFilters_E works on a
 * RecordingPage through the PageFilterTarget interface, and the page notes the limits as text,
 * which the tests compare field by field. The fixture tells the globals which fields are date/time
 * and visitor id. Tests of entries that count back from the present set current_time and put
 * matching items into the page first. Parse does not reset the page, so limits and items carry
 * over within a test.
 */
#include "options/parse_filters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include "core/errors.h"
#include "core/globals.h"
#include "options/field_roles.h"
#include "options/options_hooks.h"
#include "options_fixture.h"

namespace {

// A database of five fields (page, host, date/time, referrer, visitor id)
// whose limits are recorded as text: "item N" for a limit to one item,
// "text T" for a limit read from a limit text.
class RecordingPage : public PageFilterTarget {
 public:
  // names is declared before limits and apparentRoots, so it is already filled when its size is
  // used here; moving it below them would break this.
  RecordingPage() : limits(names.size(), "unset"), apparentRoots(names.size(), 1) {}

  long NumDatabaseFields() override { return static_cast<long>(names.size()); }
  long DBFieldNumFromName(ThreadStruct &, const sstring &name) override {
    for (unsigned long i = 0; i < names.size(); i++)
      if (name == names[i] || (name == "path" && names[i] == "page")) return static_cast<long>(i);
    return -1;
  }
  unsigned long TrueRoot_E(ThreadStruct &, long) override { return 1; }
  // Unlike TrueRoot_E this can differ from 1, so a test can tell which of the two roots was taken.
  unsigned long ApparentRoot_E(ThreadStruct &, long field) override { return apparentRoots[field]; }
  bool ItemExists_E(ThreadStruct &, long field, const sstring &item) override {
    return items[field].count(item) > 0;
  }
  unsigned long GetNumFromItem_E(ThreadStruct &, long field, const sstring &item) override {
    // at throws std::out_of_range for a missing item, so ItemExists_E has to be asked first.
    return items[field].at(item);
  }
  void LimitToItem_E(ThreadStruct &, long field, unsigned long item) override {
    char text[32];
    snprintf(text, sizeof text, "item %lu", item);
    limits[field] = text;
  }
  void LimitByText_E(ThreadStruct &, long field, const sstring &limitText) override {
    limits[field] = sstring("text ") + limitText;
  }
  void LimitToNothing_E(ThreadStruct &, long field) override { limits[field] = "nothing"; }

  // A position in names is the field number: date/time is 2 and visitor id is 4, as SetUp tells
  // the globals.
  std::vector<sstring> names{"page", "host", "date/time", "referrer", "visitor id"};
  std::vector<sstring> limits;
  std::vector<unsigned long> apparentRoots;
  std::map<sstring, unsigned long> items[5];
};

// Builds the item name of a whole local day, such as "15/Mar/2024 __:__:__"; strftime copies the
// underscores unchanged.
sstring DayText(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  tm local;
  localtime_r(&t, &local);
  char text[32];
  strftime(text, sizeof text, "%d/%b/%Y __:__:__", &local);
  return text;
}

// Noon local time on the given day.
int64_t LocalNoon(int year, int month, int day) {
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  // -1 makes mktime decide whether daylight saving time applies, so that 12 means noon on the
  // local clock.
  t.tm_isdst = -1;
  return mktime(&t);
}

class ParseFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DBFieldNum(profile.globals(), kDateTimeDBField) = 2;
    DBFieldNum(profile.globals(), kVisitorIdDBField) = 4;
    savedTime = current_time.load();
  }
  // current_time is shared by the whole process, so a value left behind would reach later tests.
  void TearDown() override { current_time = savedTime; }

  std::vector<sstring> Parse(const char *text) {
    ParseFilters_E(profile.ts(), page, text);
    return page.limits;
  }

  Profile profile{false};
  RecordingPage page;
  int64_t savedTime = 0;
};

using Limits = std::vector<sstring>;

// An unnamed entry limits the field at the current position. An entry such as singlefilter moves
// the position just past the field it names: after singlefilter:page (field 0), *3 limits host
// (field 1). A daterange entry takes up one position only, so *5 after it goes to field 1 although
// date/time is field 2. Fields without an entry get their root, item 1.
TEST_F(ParseFiltersTest, PositionalAndNamedEntriesLimitTheRightFields) {
  struct Case {
    const char *text;
    Limits expected;
  } cases[] = {
      {"", {"item 1", "item 1", "item 1", "item 1", "item 1"}},
      {"*1,*1,*7", {"text *1", "text *1", "text *7", "item 1", "item 1"}},
      {"singlefilter:page:/docs/,*3", {"text /docs/", "text *3", "item 1", "item 1", "item 1"}},
      {"singlefilter:page:a:b", {"text a:b", "item 1", "item 1", "item 1", "item 1"}},
      {"singlelimit:path:/a/", {"text /a/", "item 1", "item 1", "item 1", "item 1"}},
      {"multifilter:referrer:x;y,*1", {"item 1", "item 1", "item 1", "text x;y", "text *1"}},
      // An empty list stays empty; an empty single item is the root.
      {"multifilter:referrer:,*1", {"item 1", "item 1", "item 1", "nothing", "text *1"}},
      {"singlefilter:page:", {"text ", "item 1", "item 1", "item 1", "item 1"}},
      {"matches:host:*.example.com", {"item 1", "text matches:*.example.com", "item 1", "item 1", "item 1"}},
      {"regexp:page:^/a,*2", {"text regexp:^/a", "text *2", "item 1", "item 1", "item 1"}},
      {"daterange:01/Jan/2024 00:00:00-02/Jan/2024 00:00:00,*5",
       {"item 1", "text *5", "text daterange:01/Jan/2024 00:00:00-02/Jan/2024 00:00:00", "item 1", "item 1"}},
      {"*5,root", {"text *5", "item 1", "item 1", "item 1", "item 1"}},
      {"((default)),nofilter", {"text {default}", "item 1", "item 1", "item 1", "item 1"}},
      // Positional entries beyond the last field are ignored, also after a
      // named entry on the last field; a named entry there still limits its
      // field.
      {"*1,*1,*1,*1,*1,*9", {"text *1", "text *1", "text *1", "text *1", "text *1"}},
      {"singlefilter:visitor id:*1,*5", {"item 1", "item 1", "item 1", "item 1", "text *1"}},
      {"singlefilter:visitor id:*1,singlefilter:page:/a/",
       {"text /a/", "item 1", "item 1", "item 1", "text *1"}},
      {"singlefilter:visitor id:*1,matches:host:*.org",
       {"item 1", "text matches:*.org", "item 1", "item 1", "text *1"}},
      // An empty last entry does nothing.
      {"*4,", {"text *4", "item 1", "item 1", "item 1", "item 1"}},
  };
  for (const Case &c : cases) {
    page.limits.assign(5, "unset");
    EXPECT_EQ(Parse(c.text), c.expected) << c.text;
    EXPECT_FALSE(profile.ts().errorOccurred) << c.text << ": " << profile.TakeError();
  }
}

TEST_F(ParseFiltersTest, NofiltersGivesEveryFieldItsApparentRoot) {
  // Host gets an apparent root of 5 against a true root of 1, which shows that these words use the
  // apparent one.
  page.apparentRoots = {1, 5, 1, 1, 1};
  EXPECT_EQ(Parse("nofilters"), (Limits{"item 1", "item 5", "item 1", "item 1", "item 1"}));
  page.limits.assign(5, "unset");
  EXPECT_EQ(Parse("allroots"), (Limits{"item 1", "item 5", "item 1", "item 1", "item 1"}));
}

// With the keyword first or last, *1 leaves its field as it was instead of setting the root, and
// fields without an entry keep their limits. In the first text the keyword comes last yet governs
// the entries before it.
TEST_F(ParseFiltersTest, IncrementalTextChangesOnlyWhatItNames) {
  page.limits.assign(5, "earlier");
  EXPECT_EQ(Parse("*1,*1,*7,incremental"), (Limits{"earlier", "earlier", "text *7", "earlier", "earlier"}));

  // The keyword takes the first position, so item 7 goes to the fourth field.
  page.limits.assign(5, "earlier");
  EXPECT_EQ(Parse("incremental,*1,*1,*7"), (Limits{"earlier", "earlier", "earlier", "text *7", "earlier"}));

  page.limits.assign(5, "earlier");
  EXPECT_EQ(Parse("nofilters,incremental"), Limits(5, "earlier"));
}

TEST_F(ParseFiltersTest, MalformedEntriesFailWithTheirText) {
  struct Case {
    const char *text;
    const char *error;
  } cases[] = {
      {"matches:host", "Incorrect formatting in filter: matches:host"},
      {"regexp:page", "Incorrect formatting in regexp filter: regexp:page"},
      {"singlefilter:page", "Incorrect formatting in page descriptor: singlefilter:page"},
      {"singlefilter:nosuch:x", "Unknown database field name in page descriptor: nosuch"},
      {"matches:nosuch:x", "Unknown database field name in page descriptor: nosuch"},
      {"recentdays:0", "{ERROR_RECENTDAYS_INVALID}"},
      {"recentdays:x", "{ERROR_RECENTDAYS_INVALID}"},
      {"recentminutes:0", "{ERROR_RECENTMINUTES_INVALID}"},
      // The number is read whole.
      {"recentdays:3x", "{ERROR_RECENTDAYS_INVALID}"},
      {"recentdays:+3", "{ERROR_RECENTDAYS_INVALID}"},
      {"recentdays:-3", "{ERROR_RECENTDAYS_INVALID}"},
      {"recentdays:1e3", "{ERROR_RECENTDAYS_INVALID}"},
      {"recentdays:", "{ERROR_RECENTDAYS_INVALID}"},
      {"recentdays:99999999999999999999", "{ERROR_RECENTDAYS_INVALID}"},
      {"recentminutes: 5", "{ERROR_RECENTMINUTES_INVALID}"},
      // Text from a request never reaches the dictionary expander live.
      {"matches:{PARAM1}", "Incorrect formatting in filter: matches:%7BPARAM1%7D"},
  };
  for (const Case &c : cases) {
    Parse(c.text);
    EXPECT_TRUE(profile.ts().errorOccurred) << c.text;
    EXPECT_EQ(profile.TakeError(), c.error) << c.text;
  }
}

TEST_F(ParseFiltersTest, ErrorKeepsTheLimitsSetBeforeIt) {
  EXPECT_EQ(Parse("*4,matches:host"), (Limits{"text *4", "item 1", "item 1", "item 1", "item 1"}));
  EXPECT_EQ(profile.TakeError(), "Incorrect formatting in filter: matches:host");
}

TEST_F(ParseFiltersTest, VisitorIdFieldAcceptsOnlyItsRoot) {
  EXPECT_EQ(Parse("*1,*1,*1,*1,*1")[4], "text *1");
  EXPECT_FALSE(profile.ts().errorOccurred);

  // The fifth entry lands on field 4, the visitor id; its root *1 passed above, but *3 is refused
  // and reported in PARAM1.
  Parse("*1,*1,*1,*1,*3");
  EXPECT_EQ(profile.Local("PARAM1"), "*3");
  EXPECT_EQ(profile.TakeError(), "{ERROR_VISITOR_ID_FILTER}");
}

TEST_F(ParseFiltersTest, RecentDaysLimitsToTheDaysThatHaveData) {
  current_time = LocalNoon(2024, 3, 15);
  page.items[2][DayText(current_time)] = 40;
  // Three days cover 15, 14 and 13 March. The 14th has no item and is left out, giving 40 and 38,
  // newest first. Starting at noon, whole steps of 86400 seconds stay on the intended date even if
  // the clocks shift by an hour.
  page.items[2][DayText(current_time - 2 * 86400)] = 38;

  EXPECT_EQ(Parse("recentdays:3")[2], "text *40;*38");
  EXPECT_FALSE(profile.ts().errorOccurred) << profile.TakeError();

  page.items[2].clear();
  Parse("recentdays:2");
  EXPECT_EQ(profile.Local("PARAM1"), "2");
  EXPECT_EQ(profile.TakeError(), "{ERROR_RECENTDAYS_NO_MATCHES}");
}

TEST_F(ParseFiltersTest, RecentMinutesStepsBackAMinuteAtATime) {
  current_time = LocalNoon(2024, 3, 15);
  time_t now = static_cast<time_t>(current_time.load());
  tm local;
  localtime_r(&now, &local);
  char minute[32];
  // Only the seconds are left open, so this item covers the single minute 12:00; minutes without
  // an item add nothing to the limit.
  strftime(minute, sizeof minute, "%d/%b/%Y %H:%M:__", &local);
  page.items[2][minute] = 9;
  EXPECT_EQ(Parse("recentminutes:5")[2], "text *9");

  page.items[2].clear();
  Parse("recentminutes:5");
  EXPECT_EQ(profile.Local("PARAM1"), "5");
  EXPECT_EQ(profile.TakeError(), "{ERROR_RECENTMINUTES_NO_MATCHES}");
}

TEST_F(ParseFiltersTest, YesterdayAndLastMonthFindTheirItems) {
  // A day in January makes last month cross into the year before, December 2023, while yesterday
  // is the 14th. Both entries find one item and limit to it directly, hence "item 21" and not a
  // text.
  current_time = LocalNoon(2024, 1, 15);
  page.items[2]["14/Jan/2024 __:__:__"] = 21;
  page.items[2]["__/Dec/2023 __:__:__"] = 3;  // January goes to December before
  EXPECT_EQ(Parse("yesterday")[2], "item 21");
  EXPECT_EQ(Parse("lastmonth")[2], "item 3");

  page.items[2].clear();
  Parse("yesterday");
  EXPECT_EQ(profile.Local("PARAM1"), "1");
  EXPECT_EQ(profile.TakeError(), "{ERROR_RECENTDAYS_NO_MATCHES}");
  Parse("lastmonth");
  EXPECT_EQ(profile.TakeError(), "{ERROR_LASTMONTH_MATCHES}");
}

TEST_F(ParseFiltersTest, DateEntryWithoutDateFieldIsRefused) {
  // -1 marks the date/time role as having no field; the error then quotes the entry.
  DBFieldNum(profile.globals(), kDateTimeDBField) = -1;
  Parse("yesterday");
  EXPECT_EQ(profile.TakeError(), "Date filter on a database without a date/time field: yesterday");
}

}  // namespace
