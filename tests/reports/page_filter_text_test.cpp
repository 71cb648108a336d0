// The page filter text on a small real database: each form read, written
// back, carried through the "filters" option of the configuration and read
// again as the same page; the reader's errors; and the descriptions of
// limits, whose patterns and item texts stay inert.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "admin/page_services.h"
#include "config/config_command.h"
#include "config/config_struct.h"
#include "control/main_body.h"
#include "core/globals.h"
#include "database/itemnums.h"
#include "options/field_roles.h"
#include "options/parse_filters.h"
#include "reports/field_limit.h"
#include "reports/filter_summary.h"
#include "reports/page_descriptor.h"
#include "reports/summary_toolbar_registration.h"
#include "tables/table_profile.h"

namespace {

using namespace tables_test;

// Local noon of a day, as the clock of the date words.
int64_t LocalNoon(int day, int month, int year) {
  // The tm fields count months from 0 and years from 1900, so LocalNoon(11, 3, 2024) stores month
  // 2 and year 124. A tm_isdst of -1 lets mktime decide whether daylight saving applies on that
  // day, and noon keeps the result well away from either midnight.
  tm t{};
  t.tm_mday = day;
  t.tm_mon = month - 1;
  t.tm_year = year - 1900;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&t));
}

// Gives each test its own small profile and a clock pinned to noon of 11/Mar/2024, the day of the
// newest date hit. The expected texts of the date words depend on both, so a change to the hits or
// to the clock changes those expectations too.
class PageFilterText : public ::testing::Test {
 protected:
  PageFilterText() {
    executableName = "quarvel";
    // Many of these names hold characters that the filter text itself uses, such as the comma
    // between entries, the semicolon between items and the colon after the field name. The round
    // trips below show which of them are written as an escape and which stay as they are.
    for (const char *page : {"/index.html", "/docs/a.html", "/docs/b.html", "/a,b", "/a;b", "/go:to", "/a+b",
                             "/say\"hi\"", "/100%41", "/x,y", "/a b", "/a#b", "/a&b&1", "/a<b>"})
      p.Hit(kPage, page, 1);
    // The days are chosen for the date words: recentdays:2 must find the two March days and leave
    // out February, recentdays:30 must find all three, and lastmonth must find just February.
    for (const char *when : {"20/Feb/2024 08:00:00", "10/Mar/2024 13:55:36", "11/Mar/2024 09:00:00"})
      p.Hit(kDate, when, 1);
    for (const char *response : {"200", "404"}) p.Hit(kResponse, response, 1);
    p.Hit(kHost, "h.example", 1);
    p.Write();
    p.UseView("field:page", {"FieldLimits"});
    // The clock is a global shared with other tests, so its value is kept before it is overwritten
    // and the destructor puts it back.
    savedTime = current_time.load();
    current_time = LocalNoon(11, 3, 2024);
  }
  ~PageFilterText() {
    current_time = savedTime;
    executableName = "";
  }

  // Uses EXPECT because a function that returns a value cannot hold gtest's ASSERT macros. The
  // error text after << is evaluated only when the check fails, so a passing call does not touch
  // it.
  std::string Write(const PageDescriptor &page) {
    sstring text = page.AsString_E();
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    return text.c_str();
  }
  // For texts that must parse. Tests that want an error call ParseFilters_E directly, since a
  // failure here is reported as a test failure.
  void Read(PageDescriptor &page, const std::string &text) {
    ParseFilters_E(p.ts(), page, text.c_str());
    EXPECT_FALSE(p.ts().errorOccurred) << text << ": " << p.TakeErrorText();
  }
  // The text the page's filters leave in the configuration's "filters"
  // option, as a page puts them back before its links are made.
  std::string ThroughTheConfiguration(PageDescriptor &page) {
    // The configuration only borrows the caller's page for the one call. The old pointer goes back
    // before the result is read, so the configuration does not keep pointing at a page that is a
    // local of the test.
    PageDescriptor *saved = p.config().pageFilter;
    p.config().pageFilter = &page;
    AddFiltersBackIntoConfig_E(p.ts());
    p.config().pageFilter = saved;
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    const char *value = GetStringConfigVar_E(p.ts(), "filters", 0);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    // A missing option becomes a readable text, because building a std::string from a null pointer
    // is undefined. The comparison in the caller then fails with a clear message.
    return value ? value : "(no filters option)";
  }
  // An empty text stands for item number 1, the root that an unfiltered field holds. So {""} gives
  // {1}, no restriction, while an empty list gives an empty vector, a filter that admits nothing.
  // The two must not be confused in the tables below.
  std::vector<uint32_t> Nums(long field, const std::vector<const char *> &texts) {
    std::vector<uint32_t> numbers;
    for (const char *text : texts) numbers.push_back(*text ? p.Num(field, text) : 1u);
    return numbers;
  }
  // Counts the items field by field from kPage up to and including kAgent, so two calls can be
  // compared as whole vectors. It relies on the field constants in between being consecutive.
  std::vector<uint32_t> ItemCounts() {
    std::vector<uint32_t> counts;
    for (long field = kPage; field <= kAgent; field++) counts.push_back(NumItems(p.ts(), field));
    return counts;
  }

  TableProfile p;
  int64_t savedTime = 0;
};

// Each case reads a text, checks the items and the written form, then sends the page through the
// configuration and reads the result into a fresh page. Both the descriptor's own equality and its
// text are compared, so a difference that only one of them shows is still caught.
TEST_F(PageFilterText, EveryFormReadsBackAsTheSamePageThroughTheConfiguration) {
  struct Case {
    const char *before;   // read first into the same page
    const char *text;     // the text read
    // This is not always the text that was read. singlelimit comes back as singlefilter, a bare
    // semicolon in a regular expression comes back as its escape, and /index.html,root,*1,200
    // comes back with only the page and server response named, since root and *1 restrict nothing.
    const char *written;  // what the page then writes
    long field;           // the field whose items are checked
    // Compared in order as well as content: recentdays:2 must list 11/Mar before 10/Mar, the
    // newest day first.
    std::vector<const char *> items;
  } cases[] = {
      {"", "nofilters", "nofilters", kPage, {""}},
      {"", "singlefilter:page:/index.html", "singlefilter:page:/index.html", kPage, {"/index.html"}},
      {"", "singlelimit:page:/index.html", "singlefilter:page:/index.html", kPage, {"/index.html"}},
      {"", "singlefilter:page:/a_-COMMA-_b", "singlefilter:page:/a_-COMMA-_b", kPage, {"/a,b"}},
      {"", "singlefilter:page:/a_-SEMI-_b", "singlefilter:page:/a_-SEMI-_b", kPage, {"/a;b"}},
      {"", "singlefilter:page:/go:to", "singlefilter:page:/go:to", kPage, {"/go:to"}},
      {"", "singlefilter:page:/a+b", "singlefilter:page:/a+b", kPage, {"/a+b"}},
      {"", "singlefilter:page:/say\"hi\"", "singlefilter:page:/say\"hi\"", kPage, {"/say\"hi\""}},
      {"", "singlefilter:page:/100%41", "singlefilter:page:/100%41", kPage, {"/100%41"}},
      {"", "singlefilter:page:/a b", "singlefilter:page:/a b", kPage, {"/a b"}},
      {"", "singlefilter:page:/a#b", "singlefilter:page:/a#b", kPage, {"/a#b"}},
      {"", "singlefilter:page:/a&b&1", "singlefilter:page:/a&b&1", kPage, {"/a&b&1"}},
      {"", "singlefilter:page:/a<b>", "singlefilter:page:/a<b>", kPage, {"/a<b>"}},
      // The escape inside an item text reads as the comma it stands for.
      {"", "singlefilter:page:/x_-COMMA-_y", "singlefilter:page:/x_-COMMA-_y", kPage, {"/x,y"}},
      {"",
       "multifilter:page:/a_-COMMA-_b;/a_-SEMI-_b",
       "multifilter:page:/a_-COMMA-_b;/a_-SEMI-_b",
       kPage,
       {"/a,b", "/a;b"}},
      {"", "multifilter:page:", "multifilter:page:", kPage, {}},
      {"", "matches:page:*_-COMMA-_*", "matches:page:*_-COMMA-_*", kPage, {"/a,b", "/x,y"}},
      {"",
       "regexp:page:^/[ax][_-COMMA-_;][by]$",
       "regexp:page:^/[ax][_-COMMA-__-SEMI-_][by]$",
       kPage,
       {"/a,b", "/a;b", "/x,y"}},
      {"",
       "daterange:10/Mar/2024 00:00:00-11/Mar/2024 23:59:59",
       "daterange:10/Mar/2024 00:00:00-11/Mar/2024 23:59:59",
       kDate,
       {"10/Mar/2024 13:55:36", "11/Mar/2024 09:00:00"}},
      // Positional entries count the fields from the first.
      {"",
       "/index.html,root,*1,200",
       "singlefilter:page:/index.html,singlefilter:server response:200",
       kResponse,
       {"200"}},
      // Without "incremental" the fields not named go back to the root.
      {"singlefilter:page:/index.html",
       "singlefilter:server response:404",
       "singlefilter:server response:404",
       kPage,
       {""}},
      {"singlefilter:page:/index.html",
       "incremental,singlefilter:server response:404",
       "singlefilter:page:/index.html,singlefilter:server response:404",
       kPage,
       {"/index.html"}},
      {"singlefilter:page:/index.html",
       "singlefilter:server response:404,incremental",
       "singlefilter:page:/index.html,singlefilter:server response:404",
       kResponse,
       {"404"}},
      {"singlefilter:page:/index.html",
       "nofilters,incremental",
       "singlefilter:page:/index.html",
       kPage,
       {"/index.html"}},
      // The date words, on 11/Mar/2024.
      {"",
       "recentdays:2",
       "multifilter:date/time:11/Mar/2024 __:__:__;10/Mar/2024 __:__:__",
       kDate,
       {"11/Mar/2024 __:__:__", "10/Mar/2024 __:__:__"}},
      {"",
       "recentdays:30",
       "multifilter:date/time:11/Mar/2024 __:__:__;10/Mar/2024 __:__:__;20/Feb/2024 __:__:__",
       kDate,
       {"11/Mar/2024 __:__:__", "10/Mar/2024 __:__:__", "20/Feb/2024 __:__:__"}},
      {"", "yesterday", "singlefilter:date/time:10/Mar/2024 __:__:__", kDate, {"10/Mar/2024 __:__:__"}},
      {"", "lastmonth", "singlefilter:date/time:__/Feb/2024 __:__:__", kDate, {"__/Feb/2024 __:__:__"}},
      // An unknown item admits nothing.
      {"", "singlefilter:page:/never-seen.html", "multifilter:page:", kPage, {}},
      {"", "/never-seen.html", "multifilter:page:", kPage, {}},
  };
  // Taken before the first read, so an item created by any case, such as one looking up an unknown
  // page, shows as a difference after the loop.
  const std::vector<uint32_t> counts = ItemCounts();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.before) + " then " + c.text);
    PageDescriptor page(p.ts());
    // The earlier text goes into the same page object, which is how the cases with and without
    // "incremental" differ. After /index.html, a plain response filter resets the page field to
    // the root, while the incremental one keeps it, wherever the word stands in the list.
    if (*c.before) Read(page, c.before);
    Read(page, c.text);
    EXPECT_EQ(page.GetFieldLimit(c.field)->Items(), Nums(c.field, c.items));
    EXPECT_EQ(Write(page), c.written);

    const std::string kept = ThroughTheConfiguration(page);
    EXPECT_EQ(kept, c.written);
    // Starts from an empty page, so whatever it ends up with can come only from the text kept in
    // the configuration.
    PageDescriptor again(p.ts());
    Read(again, kept);
    EXPECT_TRUE(again == page) << Write(again);
    EXPECT_EQ(Write(again), c.written);
  }
  // Reading never adds an item to the database.
  EXPECT_EQ(ItemCounts(), counts);
  // Two cases above name this page, once as a singlefilter and once as a positional entry. The
  // counts alone would not say which item had been added.
  EXPECT_FALSE(ItemExists_E(p.ts(), kPage, "/never-seen.html"));
}

TEST_F(PageFilterText, AnApparentRootIsWrittenAndKeptAsItsItem) {
  p.Hit(kPage, "/docs/", 1);
  // Sets the option's text and then parses that same text into apparentRootFilter, so the two
  // forms of the apparent root agree before any other page is read.
  p.config().apparent_statistics_root = "singlefilter:page:/docs/";
  p.config().apparentRootFilter = new PageDescriptor(p.ts());
  Read(*p.config().apparentRootFilter, p.config().apparent_statistics_root.c_str());
  PageDescriptor page(p.ts());
  // With an apparent root in place, "nofilters" no longer means item 1: the page field ends at
  // /docs/, and the page is written with that item named.
  Read(page, "nofilters");
  EXPECT_EQ(page.GetFieldLimit(kPage)->Items(), Nums(kPage, {"/docs/"}));
  EXPECT_EQ(Write(page), "singlefilter:page:/docs/");
  const std::string kept = ThroughTheConfiguration(page);
  EXPECT_EQ(kept, "singlefilter:page:/docs/");
  PageDescriptor again(p.ts());
  Read(again, kept);
  EXPECT_TRUE(again == page);
  // The database root is still reachable and written apart.
  PageDescriptor root(p.ts());
  // The empty text differs from the word "nofilters" here: it leaves the page at the database
  // root, not at /docs/. That page is written as "nofilters" and must not compare equal to the one
  // limited to /docs/.
  Read(root, "");
  EXPECT_EQ(Write(root), "nofilters");
  EXPECT_FALSE(root == page);
}

TEST_F(PageFilterText, ReaderErrorsStopWithTheirMessage) {
  // Makes the agent field the visitor id field, which the last case needs: its v1 is the fifth
  // positional entry. The hit on v1 below makes it a real item, so the refusal cannot come from an
  // unknown name.
  DBFieldNum(p.globals(), kVisitorIdDBField) = kAgent;
  p.Hit(kAgent, "v1", 1);
  p.Write();
  struct Case {
    // A value of 0 keeps the clock of the fixture. The 2030 cases move it years past the newest
    // hit, so the day and month words find nothing. recentminutes:5 needs no move, because the
    // newest hit is at 09:00 and the clock stands at noon.
    int64_t now;
    // The message need only occur somewhere in the error text, so either a message name or a part
    // of the wording will do.
    const char *text, *message;
  } cases[] = {
      {0, "singlefilter:page", "Incorrect formatting in page descriptor: singlefilter:page"},
      {0, "multifilter:page", "Incorrect formatting in page descriptor: multifilter:page"},
      {0, "matches:page", "Incorrect formatting in filter: matches:page"},
      {0, "regexp:page", "Incorrect formatting in regexp filter: regexp:page"},
      {0, "singlefilter:nosuch:x", "Unknown database field name in page descriptor: nosuch"},
      {0, "regexp:page:([", "ERROR_COMPILING_REGEXP"},
      {0, "daterange:10/Mar/2024 00:00:00", "ERROR_INVALID_DATERANGE_FILTER"},
      {0, "recentdays:0", "ERROR_RECENTDAYS_INVALID"},
      {0, "recentminutes:0", "ERROR_RECENTMINUTES_INVALID"},
      {LocalNoon(1, 1, 2030), "recentdays:2", "ERROR_RECENTDAYS_NO_MATCHES"},
      {LocalNoon(1, 1, 2030), "yesterday", "ERROR_RECENTDAYS_NO_MATCHES"},
      {0, "recentminutes:5", "ERROR_RECENTMINUTES_NO_MATCHES"},
      {LocalNoon(1, 1, 2030), "lastmonth", "ERROR_LASTMONTH_MATCHES"},
      {0, "/index.html,,,,v1", "ERROR_VISITOR_ID_FILTER"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    if (c.now) current_time = c.now;
    PageDescriptor page(p.ts());
    ParseFilters_E(p.ts(), page, c.text);
    ASSERT_TRUE(p.ts().errorOccurred);
    EXPECT_TRUE(Has(p.TakeErrorText(), c.message));
    // Puts the pinned clock back after a case that moved it, as the cases with 0 rely on it.
    current_time = LocalNoon(11, 3, 2024);
  }
  // "*1" is the one positional entry the visitor id field takes; reading
  // stops at the first error, the fields before it limited.
  PageDescriptor page(p.ts());
  Read(page, "/index.html,,,,*1");
  // The first entry is applied and the second, which has no pattern, fails. The page field
  // therefore stays limited while the server response is still at the root, item 1.
  ParseFilters_E(p.ts(), page, "/index.html,matches:page,200");
  EXPECT_TRUE(p.ts().errorOccurred);
  p.TakeErrorText();
  EXPECT_EQ(page.GetFieldLimit(kPage)->Items(), Nums(kPage, {"/index.html"}));
  EXPECT_EQ(page.GetFieldLimit(kResponse)->Items(), Nums(kResponse, {""}));

  // A date entry without a date/time field is refused by name.
  DBFieldNum(p.globals(), kDateTimeDBField) = -1;
  for (const char *text :
       {"daterange:10/Mar/2024 00:00:00-11/Mar/2024 23:59:59", "recentdays:2", "yesterday", "lastmonth"}) {
    PageDescriptor undated(p.ts());
    ParseFilters_E(p.ts(), undated, text);
    ASSERT_TRUE(p.ts().errorOccurred) << text;
    EXPECT_TRUE(Has(p.TakeErrorText(), "Date filter on a database without a date/time field: ")) << text;
  }
}

TEST_F(PageFilterText, PatternsAndItemTextsInDescriptionsStayInert) {
  // The item's own name looks like a template variable. Its description must show the braces as
  // typed and not the configuration's name.
  p.Hit(kPage, "/{CONFIG_NAME}", 1);
  p.Write();
  struct Case {
    const char *text, *description;
  } cases[] = {
      {"matches:*{CONFIG_NAME}*", "where the page matches \"*{CONFIG_NAME}*\" "},
      {"regexp:[{]PARAM1[}]|[{]CONFIG_NAME[}]",
       "where the page matches the regular expression \"[{]PARAM1[}]|[{]CONFIG_NAME[}]\" "},
      {"/{CONFIG_NAME}", "for the page /{CONFIG_NAME}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The text given to a FieldLimit has no field name in it, as the field is a separate argument:
    // "matches:*b*" here, against "matches:page:*b*" in a page's text.
    FieldLimit limit(p.ts(), kPage, c.text);
    EXPECT_EQ(limit.GetLimitDescription_E(), c.description);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  }
  // In the filter bar the same descriptions are escaped for HTML.
  RegisterFilterSummaryAndToolbar();
  PageDescriptor page(p.ts());
  page.SetFieldLimit(kPage, "matches:*<b>*");
  GenerateFilterSummary_E(p.ts(), page, false, false);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  EXPECT_TRUE(Has(html, "where the page matches &quot;*&lt;b&gt;*&quot; ")) << html;
  // The star is part of the searched text, so bold markup that the filter bar might write for
  // itself does not count as a failure.
  EXPECT_FALSE(Has(html, "<b>*")) << html;
}

TEST_F(PageFilterText, DescriptionsMergeAdjacentDaysAndKeepTheOrderOfOtherItems) {
  // The first three days are adjacent and 04/Feb is missing, so a correct merge has to join 1 to 3
  // and leave 5 apart.
  for (const char *day :
       {"01/Feb/2024 10:00:00", "02/Feb/2024 10:00:00", "03/Feb/2024 10:00:00", "05/Feb/2024 10:00:00"})
    p.Hit(kDate, day, 1);
  for (const char *response : {"c", "a", "b"}) p.Hit(kResponse, response, 1);
  p.Write();
  struct Case {
    long field;
    // For dates the order of the text does not matter: 5, 2, 1, 3 becomes the range 01 - 03
    // followed by 05, while 1 and 3 alone stay separate because 2 is not in the list. Other items
    // keep the order given, so c;a;b is described as c, a or b, with "or" before the last.
    const char *text, *description;
  } cases[] = {
      {kDate, "05/Feb/2024 __:__:__;02/Feb/2024 __:__:__;01/Feb/2024 __:__:__;03/Feb/2024 __:__:__",
       "from 01/Feb/2024 - 03/Feb/2024,\n 05/Feb/2024"},
      {kDate, "01/Feb/2024 __:__:__;03/Feb/2024 __:__:__", "from 01/Feb/2024,\n 03/Feb/2024"},
      {kDate, "02/Feb/2024 __:__:__", "from 02/Feb/2024"},
      {kResponse, "c;a;b", "where the server response is c,\n a,\n  or b"},
      {kResponse, "b", "where the server response is b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    FieldLimit limit(p.ts(), static_cast<unsigned long>(c.field), c.text);
    EXPECT_EQ(limit.GetLimitDescription_E(), c.description);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  }
}

}  // namespace
