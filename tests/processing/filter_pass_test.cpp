/*
 * Runs single log lines through the two filter passes of an entry and checks the result, the
 * error, the trace text and the values left in the fields. A test builds a HitsProfile from
 * options and, where needed, its own field structure, adds filters to the parsing or the log list,
 * makes an entry from a tab-separated line and calls Filter_E, whose flag picks the pass. Filters
 * have to be added before the entry is filtered. The last changes to accepted values are tested by
 * calling ProcessAfterFiltering_E directly, with no filter pass before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/temp_string.h"
#include "hits_fixture.h"
#include "logfilter/log_filter.h"
#include "logformat/log_field_info.h"
#include "options/field_roles.h"

namespace hits_test {
namespace {

// A filter of up to sixteen attribute words (type first).
void AddFilter(HitsProfile &p, const std::vector<std::string> &words, bool parsing) {
  LogFilter *filter = new LogFilter();
  // Attributes count from 1 and the words from 0, so words[0], the type, becomes Attribute(1). A
  // short list leaves the later attributes as the constructor made them.
  for (int n = 1; n <= static_cast<int>(words.size()); n++) filter->Attribute(n) = words[n - 1].c_str();
  AddLogFilter(p.ts(), filter, parsing);
}

// Words 2 to 6 are the condition (page equals the value /reject), word 7 is what happens when it
// holds, and word 12 what happens when it does not. The empty words keep the later ones at their
// positions, so none may be dropped.
const std::vector<std::string> kRejectPage = {
    "if_a_then_b_else_c", "page", "", "equals", "value", "/reject", "reject", "", "", "", "",
    "goto_next_filter"};
const std::vector<std::string> kHitPage = {
    "if_a_then_b_else_c", "page", "", "equals", "value", "/hit",
    "accept_as_hit",      "",     "", "",       "",      "goto_next_filter"};
// A do_b filter has no condition: words 2 to 6 stay empty and its action still stands at word 7.
const std::vector<std::string> kAcceptAll = {"do_b", "", "", "", "", "", "accept_as_page_view"};
// Word 8 is the target of the goto. The list it is used in has two filters, so 9 lies past its end
// and the rejecting filter behind it is never reached.
const std::vector<std::string> kGotoPastTheEnd = {"do_b", "", "", "", "", "", "goto", "9"};

TEST(FilterPasses, ResultsOfBothPasses) {
  struct Case {
    const char *name;
    std::string options;
    std::vector<std::vector<std::string>> parsingFilters, logFilters;
    std::string line;
    bool parsingPass;
    LogFilterResult result;
    // Set for the cases whose date/time alone rejects the entry. They end before the screen
    // report, while an entry rejected by a log filter has already been through it, so the result
    // alone does not tell how many captures to expect.
    bool dateRejects = false;
  } cases[] = {
      {"a line the format does not match, whatever the parsing filters say",
       "",
       {kAcceptAll},
       {},
       "#nomatch\t15/Jan/2026 10:20:30",
       true,
       kReject},
      {"no parsing filter decides",
       "parse_only_with_filters false",
       {},
       {},
       "/a\t15/Jan/2026 10:20:30",
       true,
       kAcceptAsPageView},
      {"no parsing filter decides, parsing only with filters",
       "parse_only_with_filters true",
       {},
       {},
       "/a\t15/Jan/2026 10:20:30",
       true,
       kReject},
      {"a parsing filter accepts as a hit",
       "",
       {kHitPage},
       {},
       "/hit\t15/Jan/2026 10:20:30",
       true,
       kAcceptAsHit},
      {"a parsing filter rejects", "", {kRejectPage}, {}, "/reject\t15/Jan/2026 10:20:30", true, kReject},
      {"no log filters", "", {}, {}, "/a\t15/Jan/2026 10:20:30", false, kAcceptAsPageView},
      {"a log filter rejects", "", {}, {kRejectPage}, "/reject\t15/Jan/2026 10:20:30", false, kReject},
      {"a log filter accepts as a hit",
       "",
       {},
       {kRejectPage, kHitPage},
       "/hit\t15/Jan/2026 10:20:30",
       false,
       kAcceptAsHit},
      {"a jump past the last filter",
       "",
       {},
       {kGotoPastTheEnd, kRejectPage},
       "/reject\t15/Jan/2026 10:20:30",
       false,
       kAcceptAsPageView},
      {"no date/time", "", {}, {}, "/a", false, kReject, true},
      {"a corrupt date/time", "", {}, {}, "/a\t{corrupt}", false, kReject, true},
      {"at the earliest date",
       "reject_entries_before \"15/Jan/2026 10:20:30\"",
       {},
       {},
       "/a\t15/Jan/2026 10:20:30",
       false,
       kAcceptAsPageView},
      {"before the earliest date",
       "reject_entries_before \"15/Jan/2026 10:20:30\"",
       {},
       {},
       "/a\t15/Jan/2026 10:20:29",
       false,
       kReject,
       true},
      {"at the latest date",
       "reject_entries_after \"15/Jan/2026 10:20:30\"",
       {},
       {},
       "/a\t15/Jan/2026 10:20:30",
       false,
       kAcceptAsPageView},
      {"after the latest date",
       "reject_entries_after \"15/Jan/2026 10:20:30\"",
       {},
       {},
       "/a\t15/Jan/2026 10:20:31",
       false,
       kReject,
       true},
      {"a date after 2038 within the range",
       "reject_entries_before \"01/Jan/2040 00:00:00\"",
       {},
       {},
       "/a\t02/Jan/2040 00:00:00",
       false,
       kAcceptAsPageView},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new profile for each case, so that filters, options and the capture count of one case do
    // not reach the next.
    HitsProfile p(c.options);
    for (const auto &words : c.parsingFilters) AddFilter(p, words, true);
    for (const auto &words : c.logFilters) AddFilter(p, words, false);
    LogEntry &entry = p.Entry(c.line);
    EXPECT_EQ(entry.Filter_E(p.ts(), c.parsingPass), c.result);
    EXPECT_EQ(p.TakeError(), "");
    // The result kept in the entry is compared for accepted entries only; for a rejected one the
    // return value is what counts here.
    if (c.result != kReject) {
      EXPECT_EQ(entry.filterResult, c.result);
    }
    // The screen report is tested once the date/time passed.
    EXPECT_EQ(p.screenCaptures, !c.parsingPass && !c.dateRejects ? 1 : 0);
  }
}

TEST(FilterPasses, ACorruptDateTimeStaysRejectedAndIsTraced) {
  HitsProfile p;
  p.Trace("p");
  LogEntry &entry = p.Entry("/a\t(empty)");
  EXPECT_EQ(entry.Filter_E(p.ts(), false), kReject);
  EXPECT_TRUE(entry.dateTimeCorrupt);
  // The text is read before the second pass below, so it holds the one message of the first pass.
  EXPECT_EQ(p.TraceText(), "Rejected entry because the date/time field is corrupt ((empty)).\n");
  // A valid value later does not clear the mark.
  entry.StoreField_E(p.ts(), LogFieldNum(p.globals(), kDateTimeLogField), "15/Jan/2026 10:20:30");
  EXPECT_EQ(entry.Filter_E(p.ts(), false), kReject);
}

TEST(FilterPasses, DateRangeRejectionsAndTheDefaultAcceptanceAreTraced) {
  // The range runs from 10:00 on the 15th to 10:00 on the 16th. Of the three entries below, 09:00
  // on the 15th is too early, 09:00 on the 17th too late, and 11:00 on the 15th lies inside.
  HitsProfile p(
      "reject_entries_before \"15/Jan/2026 10:00:00\" reject_entries_after \"16/Jan/2026 10:00:00\"");
  p.Trace("f");
  EXPECT_EQ(p.Entry("/a\t15/Jan/2026 09:00:00").Filter_E(p.ts(), false), kReject);
  EXPECT_EQ(p.Entry("/a\t17/Jan/2026 09:00:00").Filter_E(p.ts(), false), kReject);
  EXPECT_EQ(p.Entry("/a\t15/Jan/2026 11:00:00").Filter_E(p.ts(), false), kAcceptAsPageView);
  // The trace gathers the messages of all three passes in the order they ran. The third message
  // comes from the default acceptance, as the profile has no filters.
  EXPECT_EQ(p.TraceText(),
            "Rejected entry because its date/time (15/Jan/2026 09:00:00) is before 15/Jan/2026 10:00:00.\n"
            "Rejected entry because its date/time (17/Jan/2026 09:00:00) is after 16/Jan/2026 10:00:00.\n"
            "No filter decided; accepting the entry by default.\n");
}

TEST(FilterPasses, AnErrorOfAFilterRejectsWithTheError) {
  HitsProfile p;
  // The same shape as the filters above, but with "and" as its operator between page and the value
  // x, which the pass reports as an error.
  AddFilter(p, {"if_a_then_b_else_c", "page", "", "and", "value", "x", "accept", "", "", "", "", "reject"},
            false);
  LogEntry &entry = p.Entry("/a\t15/Jan/2026 10:20:30");
  EXPECT_EQ(entry.Filter_E(p.ts(), false), kReject);
  // The filter's else word is reject as well, so the rejection alone would not show that anything
  // failed; the error text does.
  EXPECT_NE(p.TakeError(), "");
}

// A page that ends in one of its field's dividers gets {default} appended, and a host loses one
// trailing dot. With the dividers "/?" both "/dir/" and "/search?" are completed, while with "?"
// alone "/dir/" stays as it is. "h.." becomes "h.", and "." becomes empty.
TEST(FilterPasses, AcceptedValuesGetTheirLastChanges) {
  struct Case {
    const char *dividers;  // of the page field
    std::string page, host;
    std::string expectedPage, expectedHost;
  } cases[] = {
      {"/", "/", "www.example.com.", "/{default}", "www.example.com"},
      {"/", "/dir/", "www.example.com", "/dir/{default}", "www.example.com"},
      {"/", "/dir/a.html", ".", "/dir/a.html", ""},
      {"/?", "/search?", "h", "/search?{default}", "h"},
      {"/?", "/dir/", "h..", "/dir/{default}", "h."},
      {"?", "/dir/", "h", "/dir/", "h"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page + " " + c.host);
    // The dividers are written into the page field's own line of the structure, so each case needs
    // a profile built from its own text.
    std::string structure =
        std::string("log_field_info standard\n") + "  \"page\" page 1 0 \"" + c.dividers +
        "\" true true false \"\"\n"
        "  \"date/time\" date/time 2 0 \"\" false false false \"\"\n"
        "  \"hostname\" host 3 0 \".\" false false false \"\"\n"
        "  field_end\n"
        "database_field_info standard \"page\" 0 0 false \"\" \"date/time\" 0 3 false \"\" "
        "\"hostname\" 0 0 false \"\" field_end\n"
        "cross_reference_groups page date/time xref_group_end xref_groups_end\n";
    HitsProfile p("", structure);
    LogEntry &entry = p.Entry(c.page + "\t15/Jan/2026 10:20:30\t" + c.host);
    entry.ProcessAfterFiltering_E(p.ts());
    ASSERT_EQ(p.TakeError(), "");
    EXPECT_EQ(entry.GetFieldByLogFieldNum_E(p.ts(), LogFieldNum(p.globals(), kPageLogField)), c.expectedPage);
    EXPECT_EQ(entry.GetFieldByLogFieldNum_E(p.ts(), LogFieldNum(p.globals(), kHostLogField)), c.expectedHost);
  }
}

// Where a hit adds nothing, filters that decide nothing run after the rest
// of the list, which ends the hits without them; two such filters of one
// field that meet each other (the first sets what the second tests) move
// together and still run in their own order.  Where hits are counted they
// run where they stand.
TEST(FilterPasses, FiltersOfAFieldThatMeetEachOtherRunAfterTheListInTheirOwnOrder) {
  const std::string structure =
      "log_field_info standard\n"
      "  \"page\" page 1 0 \"/\" true true false \"\"\n"
      "  \"date/time\" date/time 2 0 \"\" false false false \"\"\n"
      "  \"referrer\" url 3 0 \"/\" true false false \"\"\n"
      "  field_end\n"
      "database_field_info standard \"page\" 0 0 false \"\" \"referrer\" 0 0 false \"\" field_end\n"
      "cross_reference_groups page xref_group_end referrer xref_group_end xref_groups_end\n";
  const std::vector<std::vector<std::string>> filters = {
      {"if_a_then_b_else_c", "referrer", "", "equals", "value", "-", "set_field",
       "http://www.example.com/none", "", "referrer", "", "goto_next_filter"},
      {"if_a_then_b_else_c", "referrer", "", "contains", "value", "www.example.com/", "set_field",
       "(internal)", "", "referrer", "", "goto_next_filter"},
      kHitPage,
  };
  struct Case {
    const char *name;
    bool countHits;
    std::string page, referrer;
    LogFilterResult result;
    const char *expected;  // the referrer after the pass; null: never read
  } cases[] = {
      {"a hit", false, "/hit", "-", kAcceptAsHit, nullptr},
      {"a hit with a referrer of the site", false, "/hit", "http://www.example.com/a", kAcceptAsHit, nullptr},
      {"a page without a referrer", false, "/a", "-", kAcceptAsPageView, "(internal)"},
      {"a page from the site", false, "/a", "http://www.example.com/b", kAcceptAsPageView, "(internal)"},
      {"a page from elsewhere", false, "/a", "http://elsewhere.example/", kAcceptAsPageView,
       "http://elsewhere.example/"},
      {"a counted hit", true, "/hit", "-", kAcceptAsHit, "(internal)"},
      {"a counted page without a referrer", true, "/a", "-", kAcceptAsPageView, "(internal)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Bandwidth is never counted here, so count_hits alone decides whether a hit adds anything.
    HitsProfile p(std::string("count_bandwidth false count_hits ") + (c.countHits ? "true" : "false"),
                  structure);
    for (const auto &words : filters) AddFilter(p, words, false);
    // The referrer is looked up by its name in the field list; -1 stands for not found and ends
    // the test at the assertion below.
    long referrer = -1;
    for (size_t f = 0; f < LogFields(p.ts()).size(); f++)
      if (LogFields(p.ts())[f]->name == "referrer") referrer = static_cast<long>(f);
    ASSERT_GE(referrer, 0);
    // The first entry compiles the filters; the moves are known from the
    // next one on.
    EXPECT_EQ(p.Entry("/first\t15/Jan/2026 10:20:30\t-").Filter_E(p.ts(), false), kAcceptAsPageView);
    // This second entry is the one the case is about, as the first went through before the moves
    // were known.
    LogEntry &entry = p.Entry(c.page + "\t15/Jan/2026 10:20:30\t" + c.referrer);
    EXPECT_EQ(entry.Filter_E(p.ts(), false), c.result);
    ASSERT_EQ(p.TakeError(), "");
    if (!c.expected) {
      // The hit was accepted before the two referrer filters had their turn, so nothing asked for
      // the field. This is checked without getting the value, and the case ends here.
      EXPECT_FALSE(entry.FieldHoldsValue(referrer)) << "the hit's referrer is not read";
      continue;
    }
    // For a counted hit the (internal) shows that both filters ran ahead of the one that accepts
    // it.
    EXPECT_EQ(entry.GetFieldByLogFieldNum_E(p.ts(), referrer), std::string(c.expected));
  }
}

}  // namespace
}  // namespace hits_test
