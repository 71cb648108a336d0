// The table subview and the date/time graph subview on a real database:
// the rows collected (keep rule, withheld and parenthesized items, the
// single-row fallback, date/time texts), their order on the page, the
// data-not-available box and the parts that other subsystems draw.
#include <algorithm>
#include <string>
#include <vector>

#include "control/main_body.h"
#include "database/hits.h"
#include "options/field_roles.h"
#include "reports/date_time_graph.h"
#include "reports/field_table.h"
#include "reports/report_hooks.h"
#include "reports/table_data.h"
#include "reports/table_subviews_profile.h"
#include "reports/table_subviews_registration.h"

namespace {

using namespace tables_test;

// Fixture whose constructor fills a fresh profile, so that the expected numbers below follow from
// its few hits. Collect runs the collector alone and leaves rows, maxima and totals in the
// members. Table runs the whole generator for the response field and returns the page text. A
// changed hit count in the constructor changes the sums the tests compare with.
class TableSubview : public ::testing::Test {
 protected:
  // The member initializers have already run here, so savedReportHooks holds the hooks as they
  // were before RegisterTableSubviews is called.
  TableSubview() {
    executableName = "quarvel";
    RegisterTableSubviews();
    ConfigStruct &c = p.config();
    // With these four measures on, a row with hits passes the keep rule.
    // TheKeepRuleLooksOnlyAtCountedMeasures turns them off again to see the rows dropped.
    c.count_hits = c.count_page_views = c.count_bandwidth = c.count_visitors = 1;
    p.Hit(kResponse, "200", 3);
    p.Hit(kResponse, "404", 1);
    p.Hit(kResponse, "(empty)", 2);
    // Two of the three date items are full twenty-character texts with 2 + 1 = 3 hits. The third,
    // the plain "2026", is too short and must stay out of the rows and of that 3.
    p.Hit(kDate, "01/Jan/2026 10:00:00", 2);
    p.Hit(kDate, "02/Jan/2026 10:00:00", 1);
    p.Hit(kDate, "2026", 1);
    p.Write();
  }
  // The hooks and the executable name are globals that outlive the test, so they are put back for
  // whichever test runs next.
  ~TableSubview() {
    reportHooks = savedReportHooks;
    executableName = "";
  }
  // Collects the rows of field for a subview of type showing elements.
  TableRows Collect(const char *type, std::vector<const char *> elements, long field,
                    const PageDescriptor &page) {
    p.UseView(type, elements);
    // Tests call Collect several times, so the rows and sums of the previous call are cleared
    // first. Otherwise a second collection could be added to the first.
    rows.clear();
    maxima = SortedInfo();
    totals = SortedInfo();
    CollectTableData_E(p.ts(), page, field, rows, maxima, withheld, omitted, totals);
    // A non-fatal check, because the fatal ASSERT macros can't be used in a function that returns
    // a value.
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    return rows;
  }
  // A row carries just the item's number, so tests that compare texts look the item up again
  // through the field.
  std::string Text(long field, const std::pair<unsigned long, SortedInfo> &row) {
    return GetItemFromNum_E(p.ts(), field, row.first);
  }
  // The table subview of the response field on page, sorted by sortBy.
  std::string Table(const char *sortBy, const PageDescriptor &page, std::vector<const char *> elements = {}) {
    // elements is passed by value, so the added column does not reach the caller's list.
    elements.push_back("HitsColumn");
    Subview &subview = p.UseView("field:server response", elements);
    // UseView returns the subview by reference. The order has to be set on it before the table is
    // generated, as the generator gets no sort argument.
    subview.sortBy = sortBy;
    GenerateFieldTable_E(p.ts(), page, kResponse);
    return p.TakePage();
  }

  // Declared first so that the copy is taken before the profile is constructed and before the
  // constructor body registers anything.
  ReportHooks savedReportHooks = reportHooks;
  table_subviews_test::SubviewProfile p;
  TableRows rows;
  SortedInfo maxima, totals;
  // Starting at -1, which is no possible count, makes it visible if the collector leaves one of
  // them unwritten.
  long withheld = -1, omitted = -1;
};

// The "(empty)" item is the parenthesized one. Without it the total is 3 + 1 = 4 hits, and with
// ParenthesizedItems on it becomes 4 + 2 = 6. The maximum of 3 is the row of "200".
TEST_F(TableSubview, ParenthesizedItemsAreWithheldUnlessShown) {
  PageDescriptor page(p.ts());
  Collect("field:server response", {"HitsColumn"}, kResponse, page);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(withheld, 1);
  EXPECT_EQ(omitted, 1);
  EXPECT_EQ(totals.hits, 4u);
  EXPECT_EQ(maxima.hits, 3u);

  Collect("field:server response", {"HitsColumn", "ParenthesizedItems"}, kResponse, page);
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(withheld, 0);
  EXPECT_EQ(omitted, 0);
  EXPECT_EQ(totals.hits, 6u);
}

// The visitors total is a plain sum over the rows, so a visitor seen in two rows counts twice in
// it. The last check keeps the comparison from passing on 0 = 0.
TEST_F(TableSubview, TotalsAddTheVisitorsOfEveryRow) {
  PageDescriptor page(p.ts());
  Collect("field:server response", {"HitsColumn"}, kResponse, page);
  int64_t sum = 0;
  for (const auto &row : rows) sum += row.second.visitors;
  EXPECT_EQ(totals.visitors, sum);
  EXPECT_GT(sum, 0);
}

// The rule depends on the length of the text, not on whether the item is a real date: the masked
// year "__/___/2026 __:__:__" also has twenty characters and becomes the one row.
TEST_F(TableSubview, OnlyTwentyCharacterDateTimesBecomeRows) {
  PageDescriptor page(p.ts());
  Collect("field:date/time", {"HitsColumn"}, kDate, page);
  // The year's masked interval is a date/time text of its own.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Text(kDate, rows[0]), "__/___/2026 __:__:__");
  // 2 hits of 1 January and 1 hit of 2 January. The hit of the short "2026" item is not part of
  // the interval.
  EXPECT_EQ(rows[0].second.hits, 3u);
  // The field's root item is not.
  const unsigned long root = page.GetFieldLimit(kDate)->GetSingleEnclosingItemNum_E();
  long flag = 0;
  // Despite the function's name, true is the result for an item that can be a row and false for
  // one that can't. In the date/time field the root fails the length rule, while the masked year
  // passes.
  EXPECT_FALSE(IsParenthesizedItem(p.ts(), kDate, root, flag));
  EXPECT_TRUE(IsParenthesizedItem(p.ts(), kDate, rows[0].first, flag));
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(flag, 0);
  // The same root item is a row in any other field.
  EXPECT_TRUE(IsParenthesizedItem(p.ts(), kResponse,
                                  page.GetFieldLimit(kResponse)->GetSingleEnclosingItemNum_E(), flag));
}

// The graph goes one level below the page's date limit: no limit gives the year, the year gives
// its month and the month gives its two days. Months and days without hits give no row.
TEST_F(TableSubview, TheDateGraphRowsAreTheIntervalsBelowThePagesDateLimit) {
  struct Case {
    const char *limit;  // nullptr: the whole statistics
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {nullptr, {"__/___/2026 __:__:__"}},
      {"__/___/2026 __:__:__", {"__/Jan/2026 __:__:__"}},
      {"__/Jan/2026 __:__:__", {"01/Jan/2026 __:__:__", "02/Jan/2026 __:__:__"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.limit ? c.limit : "root");
    PageDescriptor page(p.ts());
    // A null limit leaves the page as constructed, covering the whole statistics.
    if (c.limit) page.SetFieldLimit(kDate, c.limit);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    Collect("date_graph", {}, kDate, page);
    std::vector<std::string> texts;
    for (const auto &row : rows) texts.push_back(Text(kDate, row));
    // The order of collection is not what this test fixes, so the texts are sorted to match the
    // expected lists, which are written in ascending order.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, c.rows);
  }
}

// "500" has no hits in the profile, yet a page limited to it must still show one row with zeros.
// Both the normal and the flattened collection have to give this row, hence two cases per item.
TEST_F(TableSubview, ALimitOnOneItemFallsBackToThatItemsRowEvenWithoutHits) {
  struct Case {
    const char *item;
    uint64_t hits;
    bool flattened;
  } cases[] = {{"404", 1, false}, {"500", 0, false}, {"404", 1, true}, {"500", 0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.item) + (c.flattened ? " flattened" : ""));
    PageDescriptor page(p.ts());
    page.SetFieldLimit(kResponse, new FieldLimit(p.ts(), kResponse, p.Num(kResponse, c.item)));
    std::vector<const char *> elements = {"HitsColumn"};
    if (c.flattened) elements.push_back("OnlyBottomLevelItems");
    Collect("field:server response", elements, kResponse, page);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Text(kResponse, rows[0]), c.item);
    EXPECT_EQ(rows[0].second.hits, c.hits);
    EXPECT_EQ(totals.hits, c.hits);
  }
}

// Compares the collected numbers with a separate calculation: Hits_E on a copy of the page limited
// to one item. This must agree both where the rows come from the table's own query and where the
// fallback supplies the single row.
TEST_F(TableSubview, EveryRowHasTheTotalsOfItsOwnPage) {
  // The rows of a table share the table's query; each row's totals are
  // still those of the table's page limited to the row's item.
  struct Case {
    const char *what;
    long filtered;  // -1: no filter
    const char *filter;
    bool flattened;
    size_t rows;  // 1: only the single-row fallback
  } cases[] = {
      {"whole statistics", -1, nullptr, false, 3},
      {"whole statistics, flattened", -1, nullptr, true, 3},
      // The group of both fields holds no hits of this profile's keys.
      {"one month", kDate, "__/Jan/2026 __:__:__", false, 1},
      {"one month, flattened", kDate, "__/Jan/2026 __:__:__", true, 1},
      {"a field outside every group", kHost, "example", true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PageDescriptor page(p.ts());
    // The host filter is built from an item number, the date filter from its text. With neither,
    // the page stays unfiltered.
    if (c.filtered == kHost)
      page.SetFieldLimit(kHost, new FieldLimit(p.ts(), kHost, p.Num(kHost, c.filter)));
    else if (c.filter)
      page.SetFieldLimit(c.filtered, c.filter);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    // Parenthesized items are shown, so "(empty)" is the third row in the unfiltered cases.
    std::vector<const char *> elements = {"HitsColumn", "ParenthesizedItems"};
    if (c.flattened) elements.push_back("OnlyBottomLevelItems");
    Collect("field:server response", elements, kResponse, page);
    EXPECT_EQ(rows.size(), c.rows);
    SortedInfo sum;
    for (const auto &row : rows) {
      SCOPED_TRACE(Text(kResponse, row));
      // The limit goes on a copy, because page itself must keep its filters for the next row and
      // the next case.
      PageDescriptor own(page);
      own.SetFieldLimit(kResponse, new FieldLimit(p.ts(), kResponse, row.first));
      HitTotals expected = Hits_E(p.ts(), own);
      ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
      EXPECT_EQ(row.second.hits, expected.hits);
      EXPECT_EQ(row.second.pageViews, expected.pageViews);
      EXPECT_EQ(row.second.bytes, expected.bytes);
      // The collected visitors are signed and the expected ones are cast to match, which avoids a
      // comparison of mixed signedness.
      EXPECT_EQ(row.second.visitors, static_cast<int64_t>(expected.visitors));
      sum.hits += row.second.hits;
    }
    EXPECT_EQ(totals.hits, sum.hits);
    // A lone fallback row has no fixed item counts to compare, so the known numbers are checked
    // just for the full tables.
    if (c.rows > 1) {
      const std::vector<std::pair<const char *, uint64_t>> hits = {{"200", 3}, {"404", 1}, {"(empty)", 2}};
      for (const auto &[text, count] : hits) {
        // Found by text, since neither the order of the rows nor the item numbers are fixed here.
        auto row = std::find_if(rows.begin(), rows.end(), [&](const auto &r) { return Text(kResponse, r) == text; });
        ASSERT_NE(row, rows.end()) << text;
        EXPECT_EQ(row->second.hits, count) << text;
      }
    }
  }
}

TEST_F(TableSubview, TheKeepRuleLooksOnlyAtCountedMeasures) {
  // A row of the flattened collection with no counted measure is dropped,
  // and is not counted as withheld.
  ConfigStruct &c = p.config();
  // Must come before Collect, which reads the configuration. The hits are still in the database;
  // what changes is that none of the measures counts any more.
  c.count_hits = c.count_page_views = c.count_bandwidth = c.count_visitors = 0;
  PageDescriptor page(p.ts());
  Collect("field:server response", {"HitsColumn", "OnlyBottomLevelItems"}, kResponse, page);
  // Nothing passes, so the single-row fallback gives the row of the
  // page's own item, the field's root.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].first, page.GetFieldLimit(kResponse)->GetSingleEnclosingItemNum_E());
  EXPECT_EQ(withheld, 0);
}

TEST_F(TableSubview, MaximaOfAnEmptyTable) {
  TableRows none;
  SortedInfo m;
  // A marker value: the call must fill in the other maxima but leave duration alone. Hits and page
  // views get 1 even with no rows, while bytes get 0.
  m.duration = 77;
  ComputeTableMaxima(none, m);
  EXPECT_EQ(m.hits, 1u);
  EXPECT_EQ(m.pageViews, 1u);
  EXPECT_EQ(m.bytes, 0);
  EXPECT_EQ(m.visitors, 1);
  EXPECT_EQ(m.duration, 77);
}

TEST_F(TableSubview, RowsAppearOnThePageInTheSubviewsOrder) {
  PageDescriptor page(p.ts());
  std::string byHits = Table("entries", page);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  ASSERT_NE(byHits.find(">200<"), std::string::npos) << byHits;
  ASSERT_NE(byHits.find(">404<"), std::string::npos) << byHits;
  // "200" has 3 hits and "404" has 1, so the order by entries puts "200" first. The reverse
  // alphabetical order below turns the pair around.
  EXPECT_LT(byHits.find(">200<"), byHits.find(">404<"));
  EXPECT_EQ(byHits.find(">(empty)<"), std::string::npos);
  EXPECT_NE(byHits.find("Items in parentheses"), std::string::npos) << byHits;

  std::string reversed = Table("reverse_alphabetically", page);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_GT(reversed.find(">200<"), reversed.find(">404<"));
}

TEST_F(TableSubview, NoRowsGiveTheNoDataNote) {
  PageDescriptor page(p.ts());
  // Limits the page to an item that the subview withholds. Unlike the page limited to "500", this
  // one gets no fallback row, so the table is empty and the note about parentheses tells the
  // reader why.
  page.SetFieldLimit(kResponse, new FieldLimit(p.ts(), kResponse, p.Num(kResponse, "(empty)")));
  std::string html = Table("entries", page);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_NE(html.find("There is no data for this section."), std::string::npos) << html;
  EXPECT_NE(html.find("Items in parentheses"), std::string::npos);
}

// The collector alone still gives a fallback row for a host filter, as the "outside every group"
// case shows. The table generator instead checks first whether the data exists and draws the box
// in place of the table, without raising an error.
TEST_F(TableSubview, AFilterOutsideTheTablesGroupGivesTheDataNotAvailableBox) {
  PageDescriptor page(p.ts());
  page.SetFieldLimit(kHost, new FieldLimit(p.ts(), kHost, p.Num(kHost, "example")));
  std::string html = Table("entries", page);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_NE(html.find("Data Not Available"), std::string::npos) << html;
  EXPECT_EQ(html.find(">200<"), std::string::npos);
  EXPECT_EQ(html.find("cgionly_"), std::string::npos);
}

TEST_F(TableSubview, ASessionTableIsNotCheckedForAvailability) {
  PageDescriptor page(p.ts());
  page.SetFieldLimit(kHost, new FieldLimit(p.ts(), kHost, p.Num(kHost, "example")));
  p.UseView("entry_pages", {"SessionsColumn"});
  // Field -1 stands for a table that belongs to no database field. The host filter is the one that
  // gives the box for the response table, so reaching the error shows that the check was skipped.
  GenerateFieldTable_E(p.ts(), page, -1);
  ASSERT_TRUE(p.ts().errorOccurred);
  EXPECT_NE(p.TakeErrorText().find("the entry and exit pages tables is not available yet"),
            std::string::npos);
  EXPECT_EQ(p.TakePage().find("Data Not Available"), std::string::npos);
}

TEST_F(TableSubview, PartsOfOtherSubsystemsSayTheyAreNotAvailable) {
  PageDescriptor page(p.ts());
  // The returned page text is dropped, as the error is what counts. The pie chart is asked for in
  // addition to the hits column that Table adds.
  Table("entries", page, {"HitsPieChart"});
  ASSERT_TRUE(p.ts().errorOccurred);
  EXPECT_NE(p.TakeErrorText().find("the pie charts is not available yet"), std::string::npos);

  p.UseView("days_of_week_computed", {"HitsColumn"});
  GenerateFieldTable_E(p.ts(), page, -1);
  ASSERT_TRUE(p.ts().errorOccurred);
  EXPECT_NE(p.TakeErrorText().find("not available yet"), std::string::npos);
  p.TakePage();
}

TEST_F(TableSubview, TheDateGraphNeedsADateTimeFieldAndTheGraphDrawer) {
  PageDescriptor page(p.ts());
  p.UseView("date_graph", {});
  GenerateDateTimeGraph_E(p.ts(), page);
  ASSERT_TRUE(p.ts().errorOccurred);
  // Taking the text also resets the error state, which the second half of the test relies on when
  // it expects no error.
  EXPECT_NE(p.TakeErrorText().find("the date/time graph is not available yet"), std::string::npos);
  // Drops whatever the failed call wrote, so that the exact comparison at the end sees the output
  // of the second call alone.
  p.TakePage();

  const long dateField = DBFieldNum(p.globals(), kDateTimeDBField);
  // DBFieldNum returns a reference, so the assignment makes the profile look as if it had no
  // date/time field.
  DBFieldNum(p.globals(), kDateTimeDBField) = -1;
  GenerateDateTimeGraph_E(p.ts(), page);
  // Put back before the checks, so the profile has its real field number again whatever they find.
  DBFieldNum(p.globals(), kDateTimeDBField) = dateField;
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(p.TakePage(),
            "<center>Can't generate date/time graph because there is no date/time data in the "
            "database</center><p>\n");
}

}  // namespace
