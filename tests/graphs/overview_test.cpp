// The overview on a real database: which rows each count option shows,
// their values (totals, first and last day, days covered, averages, the
// skip_log_entries scale), a page of one day, a profile without a date/time
// field, the hint box and texts, the counts of distinct items, and the
// comma-separated lines of an export.
#include "graphs/overview.h"

#include <regex>
#include <string>

#include "config/read_config_file.h"
#include "control/main_body.h"
#include "core/language_variables.h"
#include "reports/field_limit.h"
#include "reports/table_subviews_profile.h"

namespace {

using namespace tables_test;

// The order matters: the tests address rows by position counted from 1, and the first four must
// stay the totals that need no date.
const char *const kAllLabels[] = {"Total hits",
                                  "Total page views",
                                  "Total visitors",
                                  "Total bytes transferred",
                                  "Starting day",
                                  "Ending day",
                                  "Total days covered",
                                  "Average hits per day",
                                  "Average page views per day",
                                  "Average visitors per day",
                                  "Average bytes transferred per day",
                                  "Average bytes transferred per second"};

// Fixture with a small profile whose totals can be worked out by hand. A test picks the counted
// quantities with Count, renders a page with Generate, and reads single rows from the HTML with
// Value. GoogleTest builds a new fixture for each test, so every test starts from a freshly filled
// profile.
class Overview : public ::testing::Test {
 protected:
  // Ten days, 01/Mar/2024 to 10/Mar/2024, of 10 hits and 432000 bytes
  // (5 bytes a second) each, from one visitor; two pages.
  Overview() {
    // This is a global, so the destructor sets it back to empty for whatever runs next in the
    // process.
    executableName = "quarvel";
    Count(true, true, true, true);
    for (int day = 1; day <= 10; day++)
      p.Hit(kDate, ((day < 10 ? "0" : "") + std::to_string(day) + "/Mar/2024 10:00:00").c_str(), 10, 432000);
    // The other fields count the same traffic.
    p.Hit(kPage, "/a.html", 60, 60 * 43200.0);
    // At 43200 bytes a hit, the pages add up to 60 + 40 = 100 hits and 4320000 bytes, the same as
    // ten days of 432000. Keep the fields in step when changing one, or the totals will depend on
    // which field is read.
    p.Hit(kPage, "/b/c.html", 40, 40 * 43200.0);
    p.Hit(kResponse, "200", 100, 100 * 43200.0);
    p.Write();
  }
  ~Overview() { executableName = ""; }

  // Applies text as if it came from a configuration file. The fatal assertion leaves only this
  // helper, so the calling test carries on after a failure.
  void Option(const char *text) {
    ReadConfigString_E(p.ts(), text, "test profile", ConfigTypeFile);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  }
  // Sets all four switches on every call, so nothing remains from an earlier choice.
  void Count(bool hits, bool pageViews, bool visitors, bool bandwidth) {
    ConfigStruct &c = p.config();
    c.count_hits = hits;
    c.count_page_views = pageViews;
    c.count_visitors = visitors;
    c.count_bandwidth = bandwidth;
  }
  // The view and its elements are chosen before rendering; by default no optional element is on.
  // The error check is non-fatal because GoogleTest's fatal assertions cannot be used in a
  // function that returns a value.
  std::string Generate(const PageDescriptor &page, std::vector<const char *> elements = {}) {
    p.UseView("overview", elements);
    GenerateOverview_E(p.ts(), page);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    return p.TakePage();
  }
  // Gives a page restricted to one item of a field. The item's text is first turned into its
  // number by p.Num, unlike the date range in Empty, which is passed as text.
  PageDescriptor Limited(long field, const char *item) {
    PageDescriptor page(p.ts());
    page.SetFieldLimit(field, new FieldLimit(p.ts(), static_cast<unsigned long>(field), p.Num(field, item)));
    return page;
  }
  // A page whose date range holds no day of data.
  PageDescriptor Empty() {
    PageDescriptor page(p.ts());
    page.SetFieldLimit(kDate,
                       new FieldLimit(p.ts(), kDate, "daterange:01/Jan/2020 00:00:00-02/Jan/2020 00:00:00"));
    return page;
  }

  table_subviews_test::SubviewProfile p;
};

// The value of the row labelled label, its tags left out; "(none)" when
// there is no such row.
std::string Value(const std::string &html, const std::string &label) {
  // Groups 1 to 3 swallow tags around the label and before the value; group 4 is the text up to
  // the next tag. For example, "<tr><td>\nTotal hits:</td>\n<td>\n100</td>" gives "100". The label
  // goes into the pattern unescaped, so it must not contain regex characters.
  std::smatch m;
  const std::regex row("<tr><td>\n(<[^>]*>)*" + label + ":(<[^>]*>)*</td>\n<td>\n(<[^>]*>)*([^<]*)<");
  // A row that exists but has an empty value gives an empty string, so it stays distinct from a
  // missing row.
  if (!std::regex_search(html, m, row)) return "(none)";
  return m[4].str();
}

TEST_F(Overview, EachCountOptionShowsItsRows) {
  struct Case {
    bool hits, pageViews, visitors, bandwidth;
    // Rows 5 to 7, the days, appear in every case. Each count adds its total and its daily
    // average, and bandwidth also adds the average per second.
    std::vector<int> rows;  // numbers of kAllLabels from 1
  } cases[] = {
      {false, true, false, false, {2, 5, 6, 7, 9}},  // the built-in defaults
      {true, false, false, false, {1, 5, 6, 7, 8}},
      {false, false, true, false, {3, 5, 6, 7, 10}},
      {false, false, false, true, {4, 5, 6, 7, 11, 12}},
      {true, true, true, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
  };
  for (const Case &c : cases) {
    Count(c.hits, c.pageViews, c.visitors, c.bandwidth);
    const std::string html = Generate(PageDescriptor(p.ts()));
    for (int n = 1; n <= 12; n++) {
      // Absence is checked as well as presence, so a row shown under the wrong option fails too.
      const bool expected = std::find(c.rows.begin(), c.rows.end(), n) != c.rows.end();
      EXPECT_EQ(Value(html, kAllLabels[n - 1]) != "(none)", expected)
          << kAllLabels[n - 1] << " with " << c.hits << c.pageViews << c.visitors << c.bandwidth << "\n"
          << html;
    }
  }
}

TEST_F(Overview, TheValuesOfTenDays) {
  Count(true, true, true, true);
  const std::string html = Generate(PageDescriptor(p.ts()));
  // The 4320000 bytes are 4.12 times 1048576, a day's 432000 are 421.88 times 1024, and 432000 /
  // 86400 gives 5 a second. The visitor average is 1, not the 0.1 that one visitor divided by ten
  // days would give.
  struct Case {
    const char *label, *value;
  } cases[] = {{"Total hits", "100"},
               {"Total page views", "100"},
               {"Total visitors", "1"},
               {"Total bytes transferred", "4.12 Meg"},
               {"Starting day", "01/Mar/2024"},
               {"Ending day", "10/Mar/2024"},
               {"Total days covered", "10"},
               {"Average hits per day", "10"},
               {"Average page views per day", "10"},
               {"Average visitors per day", "1"},
               {"Average bytes transferred per day", "421.88k"},
               {"Average bytes transferred per second", "5 bytes"}};
  for (const Case &c : cases) EXPECT_EQ(Value(html, c.label), c.value) << c.label << "\n" << html;
  // Calling rfind with position 0 and comparing with 0 tests that the page starts with this text.
  EXPECT_EQ(html.rfind("<table border=\"0\" align=\"center\" width=\"80%\">\n<tr><td width=\"50%\">\n"
                       "<table align=\"center\" border=\"0\">\n<tr><td>\n",
                       0),
            0u)
      << html;
  EXPECT_TRUE(Has(html, "</table><p>\n</td></tr></table>\n")) << html;
  EXPECT_FALSE(Has(html, "faq-visitorsums")) << html;
}

// With one day as the divisor, each total equals its daily average, while the rate per second is
// still 5 because only that day's seconds count.
TEST_F(Overview, APageOfOneDay) {
  Count(true, true, false, true);
  const std::string html = Generate(Limited(kDate, "05/Mar/2024 __:__:__"));
  EXPECT_EQ(Value(html, "Starting day"), "05/Mar/2024");
  EXPECT_EQ(Value(html, "Ending day"), "05/Mar/2024");
  EXPECT_EQ(Value(html, "Total days covered"), "1");
  EXPECT_EQ(Value(html, "Total hits"), "10");
  EXPECT_EQ(Value(html, "Average hits per day"), "10");
  EXPECT_EQ(Value(html, "Average page views per day"), "10");
  EXPECT_EQ(Value(html, "Total bytes transferred"), "421.88k");
  EXPECT_EQ(Value(html, "Average bytes transferred per day"), "421.88k");
  EXPECT_EQ(Value(html, "Average bytes transferred per second"), "5 bytes");
}

TEST_F(Overview, SkippedLogEntriesScaleTheCountsAndTheAverages) {
  Count(true, false, false, true);
  // Skipping 9 entries for each one read means a factor of 10: 100 hits become 1,000 and 5 bytes a
  // second become 50. The number of days is not scaled. The divider is set so that the thousands
  // separator shows in the scaled total.
  Option("skip_log_entries 9\nnumber_thousands_divider \",\"\n");
  const std::string html = Generate(PageDescriptor(p.ts()));
  // The page is already held in html, so the option can be put back before the checks.
  Option("skip_log_entries 0\n");
  EXPECT_EQ(Value(html, "Total hits"), "1,000");
  EXPECT_EQ(Value(html, "Average hits per day"), "100");
  EXPECT_EQ(Value(html, "Total bytes transferred"), "41.20 Meg");
  EXPECT_EQ(Value(html, "Average bytes transferred per day"), "4.12 Meg");
  EXPECT_EQ(Value(html, "Average bytes transferred per second"), "50 bytes");
  EXPECT_EQ(Value(html, "Total days covered"), "10");
}

TEST_F(Overview, WithoutADateTimeFieldOnlyTheTotalsAreShown) {
  Count(true, true, true, true);
  // A field number of -1 stands for a profile without the field. It is restored right after
  // rendering, before any check.
  DBFieldNum(p.globals(), kDateTimeDBField) = -1;
  const std::string html = Generate(PageDescriptor(p.ts()));
  DBFieldNum(p.globals(), kDateTimeDBField) = kDate;
  // Labels 1 to 4 are the totals; the days and all the averages depend on dates and must be
  // missing.
  for (int n = 1; n <= 12; n++)
    EXPECT_EQ(Value(html, kAllLabels[n - 1]) != "(none)", n <= 4) << kAllLabels[n - 1] << "\n" << html;
}

TEST_F(Overview, WithoutADayOfDataTheDaysReadAsADash) {
  Count(true, false, true, false);
  const std::string html = Generate(Empty(), {"Hints"});
  EXPECT_EQ(Value(html, "Starting day"), "-");
  EXPECT_EQ(Value(html, "Ending day"), "-");
  EXPECT_EQ(Value(html, "Total days covered"), "0");
  EXPECT_EQ(Value(html, "Total hits"), "0");
  // Visitors not counted for the page read "-" with their help link; the
  // days do not get it.
  EXPECT_EQ(Value(html, "Total visitors"), "-");
  const std::string::size_type help = html.find("faq-visitorsums");
  // Must be fatal: with npos, help + 1 would wrap to 0 and the next search would start from the
  // beginning.
  ASSERT_NE(help, std::string::npos) << html;
  EXPECT_EQ(html.find("faq-visitorsums", help + 1), std::string::npos) << html;
  // Lying between the two labels places the single link in the visitors row.
  EXPECT_GT(help, html.find("Total visitors"));
  EXPECT_LT(help, html.find("Starting day"));
}

TEST_F(Overview, AFilteredPageGetsTheHintBoxAndTheTextsFollowTheElements) {
  Count(true, false, false, false);
  // The box needs both a filter and Hints, the text needs Hints, and the sidebar sentence needs
  // Hints together with ViewSidebar. The last case shows that ViewSidebar alone adds nothing.
  struct Case {
    bool filtered;
    std::vector<const char *> elements;
    bool box, text, sidebar;
  } cases[] = {
      {true, {"Hints", "ViewSidebar"}, true, true, true},
      {true, {"Hints"}, true, true, false},
      {false, {"Hints", "ViewSidebar"}, false, true, true},
      {true, {"ViewSidebar"}, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.filtered) + " " + std::to_string(c.elements.size()));
    // Response 200 covers all 100 hits, so the filter removes no traffic; the box depends on the
    // limit being there, not on its effect.
    const std::string html =
        Generate(c.filtered ? Limited(kResponse, "200") : PageDescriptor(p.ts()), c.elements);
    EXPECT_EQ(Has(html,
                  "<tr><td colspan=\"2\">\n<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n"
                  "<tr><td bgcolor=\"#000000\">\n"),
              c.box)
        << html;
    EXPECT_EQ(Has(html, "<font color=\"red\"><b>Important:</b></font>"), c.box) << html;
    EXPECT_EQ(Has(html, "<font size=\"-1\">\nThe totals and averages above count only"), c.text) << html;
    EXPECT_EQ(Has(html, "The list of views at the left"), c.sidebar) << html;
  }
}

TEST_F(Overview, AllOverviewDataCountsTheDistinctItemsThePageCanReach) {
  Count(true, false, false, false);
  std::string html = Generate(PageDescriptor(p.ts()), {"AllOverviewData"});
  EXPECT_EQ(Value(html, "Unique pages accessed"), "2") << html;
  // Fields the profile does not have get no row.
  for (const char *label : {"Referring domains", "Authenticated users", "Operating systems used",
                            "Types of web browsers", "Search phrases used to find this site"})
    EXPECT_EQ(Value(html, label), "(none)") << label;
  // The page field shares no cross-reference group with the response field.
  html = Generate(Limited(kResponse, "200"), {"AllOverviewData"});
  // Here the row stays and says that no number can be given, unlike the rows above that are left
  // out. The hits are still known, since the response item has its own count.
  EXPECT_EQ(Value(html, "Unique pages accessed"), "not available") << html;
  EXPECT_EQ(Value(html, "Total hits"), "100") << html;
}

TEST_F(Overview, AnExportWritesOneLinePerRow) {
  // One day of 12345 hits.
  table_subviews_test::SubviewProfile q;
  ConfigStruct &c = q.config();
  c.count_hits = c.count_visitors = c.count_bandwidth = 1;
  c.count_page_views = 0;
  q.Hit(kDate, "11/Mar/2024 10:00:00", 12345, 5554567);
  q.Hit(kPage, "/a.html", 12345, 5554567);
  q.Write();
  // The divider is set to show that the export ignores it: the line reads 12345, not 12,345.
  ReadConfigString_E(q.ts(), "number_thousands_divider \",\"\n", "test profile", ConfigTypeFile);
  // The comma in the name would split a line into three columns, so the expected labels have a
  // semicolon in its place.
  SetLanguageModuleLocalVariable_E(q.ts(), "ENTRY_NAME", "hit, request");
  PageBuffer buffer(q.ts(), 100);
  // While this pointer is set, the rows go to the buffer as plain lines. Both pages are written to
  // the same buffer, so the ten lines of the empty page follow the ten of the full one.
  q.ts().exportPageBuffer = &buffer;
  q.UseView("overview", {});
  GenerateOverview_E(q.ts(), PageDescriptor(q.ts()));
  PageDescriptor empty(q.ts());
  empty.SetFieldLimit(kDate,
                      new FieldLimit(q.ts(), kDate, "daterange:01/Jan/2020 00:00:00-02/Jan/2020 00:00:00"));
  GenerateOverview_E(q.ts(), empty);
  // The buffer is a local variable, so the thread structure must not keep pointing at it.
  q.ts().exportPageBuffer = nullptr;
  EXPECT_FALSE(q.ts().errorOccurred) << q.TakeErrorText();
  SetLanguageModuleLocalVariable_E(q.ts(), "ENTRY_NAME", "hit");
  // Byte values are exported as whole numbers without a unit, and 5554567 / 86400 is cut to 64. On
  // the empty page the visitor total is a dash but its average is 0.
  EXPECT_EQ(std::string(buffer.GetString(), buffer.Length()),
            "Total hit; requests,12345\n"
            "Total visitors,1\n"
            "Total bytes transferred,5554567\n"
            "Starting day,11/Mar/2024\n"
            "Ending day,11/Mar/2024\n"
            "Total days covered,1\n"
            "Average hit; requests per day,12345\n"
            "Average visitors per day,1\n"
            "Average bytes transferred per day,5554567\n"
            "Average bytes transferred per second,64\n"
            "Total hit; requests,0\n"
            "Total visitors,-\n"
            "Total bytes transferred,0\n"
            "Starting day,-\n"
            "Ending day,-\n"
            "Total days covered,0\n"
            "Average hit; requests per day,0\n"
            "Average visitors per day,0\n"
            "Average bytes transferred per day,0\n"
            "Average bytes transferred per second,0\n");
  // The page itself keeps the divider.
  q.TakePage();
}

// A row written on its own must have no table around it, so that a caller can place it inside its
// own table. The value is passed as finished text and appears unchanged.
TEST_F(Overview, TheRowWriterKeepsTheShapeTheSessionsSummaryRelies) {
  p.UseView("overview", {});
  AddOverviewRow_E(p.ts(), "{OVERVIEW_TOTAL_PAGE_VIEWS}", "1,234");
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  EXPECT_EQ(Value(html, "Total page views"), "1,234") << html;
  EXPECT_TRUE(html.rfind("<tr><td>\n", 0) == 0) << html;
  // The closing text is 11 characters long. Checking the size first keeps the subtraction from
  // wrapping on a shorter page, which would make compare throw.
  EXPECT_TRUE(html.size() >= 11 && html.compare(html.size() - 11, 11, "</td></tr>\n") == 0) << html;
}

}  // namespace
