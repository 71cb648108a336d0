// The session tables' rows, from visits read and split by the session
// analysis: entry and exit pages, time per page, session visitors and the
// list of sessions.
#include "sessions/session_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/language_variables.h"
#include "reports/date_compare.h"
#include "session_reports_fixture.h"

namespace sessions_test {
namespace {

// Label and session count of each row. A vector and not a map, so that comparing two of them also
// checks the order of the rows.
typedef std::vector<std::pair<std::string, int64_t>> Counts;

// In these rows the visitors field holds the number of sessions. Labels are empty until
// LabelSessionRows_E has run, so this is of use only after it.
Counts LabelsAndSessions(const TableRows &rows) {
  Counts out;
  for (const auto &[item, row] : rows) out.push_back({row.label.c_str(), row.visitors});
  return out;
}

struct EntryExitCase {
  // Becomes the last part of the test's name, so googletest needs it to be unique and made of
  // letters, digits and underscores.
  const char *name;
  std::vector<std::pair<std::string, std::vector<std::string>>> visits;
  // True for the pages that sessions began with, false for those they ended on.
  bool entry;
  // The expected rows in their order, the page with the most sessions first.
  Counts rows;
};

class EntryExitTest : public ::testing::TestWithParam<EntryExitCase> {};

// Takes the two steps in the order they need: the compute call fills and orders the rows but
// leaves the labels empty, then the labelling call puts in the page texts.
TEST_P(EntryExitTest, Rows) {
  const EntryExitCase &c = GetParam();
  ReportsProfile p;
  p.Load(Visits(c.visits));
  TableRows rows;
  SortedInfo totals;
  // A leftover value: the totals must be set and not added to, and come out as 0 in the case
  // without sessions.
  totals.visitors = 99;
  PageDescriptor all(p.ts());
  ComputeEntryOrExitPagesHits_E(p.ts(), all, rows, totals, c.entry);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  for (const auto &[item, row] : rows) EXPECT_EQ(row.label, "") << "labelled once the rows are in order";
  LabelSessionRows_E(p.ts(), rows, SessionRowKind::kEntryOrExitPages, kAllRows);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(LabelsAndSessions(rows), c.rows);
  // A session has one entry page and one exit page, so the counts of the rows add up to the number
  // of sessions, 3 + 1 = 4 in the first case.
  int64_t sessions = 0;
  for (const auto &[label, count] : c.rows) sessions += count;
  EXPECT_EQ(totals.visitors, sessions);
  for (const auto &[item, row] : rows) {
    // The key of a row is its page's item number. PageItem would intern an unknown text under a
    // new number, so a wrong text shows up as a mismatch.
    EXPECT_EQ(item, p.PageItem(row.secondLabel.c_str()));
    EXPECT_EQ(row.label, row.secondLabel);
  }
}

// Among the exits, v1 and v3 end on /x.html, while v2 and v4 end on the page they began with. That
// makes 2, 1 and 1, with /p.html ahead of /q.html on equal counts.
INSTANTIATE_TEST_SUITE_P(Cases, EntryExitTest,
                         ::testing::Values(EntryExitCase{"ThreeEnterAtPAndOneAtQ",
                                                         {{"v1", {"/p.html", "/x.html"}},
                                                          {"v2", {"/p.html"}},
                                                          {"v3", {"/p.html", "/y.html"}},
                                                          {"v4", {"/q.html"}}},
                                                         true,
                                                         {{"/p.html", 3}, {"/q.html", 1}}},
                                           // A session of one hit is both the entry and the exit of its page.
                                           EntryExitCase{"ExitsOfTheSameVisits",
                                                         {{"v1", {"/p.html", "/x.html"}},
                                                          {"v2", {"/p.html"}},
                                                          {"v3", {"/p.html", "/x.html"}},
                                                          {"v4", {"/q.html"}}},
                                                         false,
                                                         {{"/x.html", 2}, {"/p.html", 1}, {"/q.html", 1}}},
                                           EntryExitCase{"NoSessions", {}, true, {}}),
                         [](const ::testing::TestParamInfo<EntryExitCase> &info) {
                           return std::string(info.param.name);
                         });

// The time on a page is the gap to the next hit of the same session, so the last hit of a session
// measures nothing. /p.html gets 10 + 30 seconds from two sessions and /s.html 25 from one.
TEST(TimePerPageTest, TotalsAndAveragesOfTheMeasuredIntervals) {
  ReportsProfile p;
  p.Load({{"v1", {{0, "/p.html"}, {10, "/r.html"}}},
          {"v2", {{0, "/p.html"}, {30, "/r.html"}}},
          {"v3", {{0, "/s.html"}, {25, "/r.html"}}}});
  TableRows rows;
  SortedInfo totals;
  PageDescriptor all(p.ts());
  ComputeTimePerPage_E(p.ts(), all, rows, totals);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  // /r.html is only ever a last hit: no row.  A single interval has no
  // average.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].second.label, "") << "labelled once the rows are in order";
  LabelSessionRows_E(p.ts(), rows, SessionRowKind::kTimePerPage, kAllRows);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(rows[0].second.label, "/p.html");
  // The general row fields carry other things here: bytes the total seconds, hits the average
  // seconds and pageViews the number of intervals. For /p.html these are 40, 40 / 2 = 20 and 2.
  EXPECT_EQ(rows[0].second.bytes, 40);
  EXPECT_EQ(rows[0].second.hits, 20u);
  EXPECT_EQ(rows[0].second.pageViews, 2u);
  EXPECT_EQ(rows[1].second.label, "/s.html");
  EXPECT_EQ(rows[1].second.bytes, 25);
  EXPECT_EQ(rows[1].second.hits, 0u);
  // The average in the totals divides by hits and not by intervals, and drops the fraction: 65 / 6
  // gives 10, where 65 / 3 would give 21.
  EXPECT_EQ(totals.bytes, 65);
  EXPECT_EQ(totals.pageViews, 3u);
  EXPECT_EQ(totals.hits, 10u);  // 65 seconds over the 6 hits of all sessions
}

// The first session of visitor a has gaps of 20 and 30 seconds; the second, at 5000, is a single
// hit and adds nothing. Visitor b has a single hit in all and so gets no row, and c has one gap of
// 10 seconds.
TEST(SessionVisitorsTest, RowsOfVisitorsWithMeasuredIntervalsAndTotalsThatAreTheirSums) {
  ReportsProfile p;
  p.Load({{"a", {{0, "/p.html"}, {20, "/q.html"}, {50, "/r.html"}}},
          {"a", {{5000, "/p.html"}}},
          {"b", {{0, "/p.html"}}},
          {"c", {{0, "/p.html"}, {10, "/q.html"}}}});
  TableRows rows;
  SortedInfo totals;
  PageDescriptor all(p.ts());
  ComputeSessionVisitors_E(p.ts(), all, rows, totals);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].second.label, "");
  LabelSessionRows_E(p.ts(), rows, SessionRowKind::kVisitors, kAllRows);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(rows[0].second.label, "a");
  EXPECT_EQ(rows[0].first, p.VisitorItem("a"));
  // Counts measured intervals and not hits: a has four hits but only two gaps.
  EXPECT_EQ(rows[0].second.pageViews, 2u);
  EXPECT_EQ(rows[0].second.duration, 50);
  EXPECT_EQ(rows[1].second.label, "c");
  EXPECT_EQ(rows[1].second.pageViews, 1u);
  EXPECT_EQ(rows[1].second.duration, 10);
  EXPECT_EQ(totals.pageViews, 3u);
  EXPECT_EQ(totals.duration, 60);
}

// The hit at 5000 comes 4950 seconds after the same visitor's previous one and begins a new
// session, so two visitors give three rows.
TEST(SessionsListTest, OneRowPerSessionLabelledByItsIdentifier) {
  ReportsProfile p;
  p.Load({{"10.1.2.3", {{0, "/p.html"}, {20, "/q.html"}, {50, "/r.html"}}},
          {"10.1.2.3", {{5000, "/p.html"}}},
          {"10.9.9.9", {{60, "/q.html"}, {70, "/p.html"}}}});
  TableRows rows;
  SortedInfo totals;
  PageDescriptor all(p.ts());
  ComputeSessionsList_E(p.ts(), all, rows, totals);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].second.label, "");
  LabelSessionRows_E(p.ts(), rows, SessionRowKind::kSessions, kAllRows);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  // The first row has the key 0; the visitor is found through visitorItem and not through the key.
  EXPECT_EQ(rows[0].first, 0u);
  // The label joins the visitor and the start of the session with a colon, which keeps two
  // sessions of one visitor apart.
  EXPECT_EQ(rows[0].second.label, "10.1.2.3:01/Mar/2004 09:05:00");
  EXPECT_EQ(rows[0].second.hits, 3u);
  EXPECT_EQ(rows[0].second.pageViews, 3u);
  EXPECT_EQ(rows[0].second.duration, 50);
  EXPECT_EQ(rows[0].second.startTime, kReportT0);
  EXPECT_EQ(rows[0].second.endTime, kReportT0 + 50);
  EXPECT_EQ(rows[0].second.count, 1);
  EXPECT_EQ(rows[0].second.visitorItem, p.VisitorItem("10.1.2.3"));
  // 5000 seconds are 1 hour, 23 minutes and 20 seconds, which takes 09:05:00 to 10:28:20.
  EXPECT_EQ(rows[1].second.label, "10.1.2.3:01/Mar/2004 10:28:20");
  // A single hit spans no time, but the session keeps its row, unlike in the table of visitors.
  EXPECT_EQ(rows[1].second.duration, 0);
  EXPECT_EQ(rows[2].second.label, "10.9.9.9:01/Mar/2004 09:06:00");
  // The totals are sums over the rows: 3 + 1 + 2 hits and 50 + 0 + 10 seconds.
  EXPECT_EQ(totals.hits, 6u);
  EXPECT_EQ(totals.pageViews, 6u);
  EXPECT_EQ(totals.duration, 60);
}

// Only the rows a table shows or names are labelled: the first head rows
// and the last; a row already labelled keeps its label.
TEST(SessionsListTest, TheHeadAndTheLastRowAreLabelled) {
  ReportsProfile p;
  p.Load({{"a", {{0, "/p.html"}}},
          {"b", {{60, "/p.html"}}},
          {"c", {{120, "/p.html"}}},
          {"d", {{180, "/p.html"}}}});
  TableRows rows;
  SortedInfo totals;
  PageDescriptor all(p.ts());
  ComputeSessionsList_E(p.ts(), all, rows, totals);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  ASSERT_EQ(rows.size(), 4u);
  // A text the labelling would not produce itself, so that overwriting it would show.
  rows[1].second.label = "kept";
  // A head of 2 covers rows 0 and 1, and row 3 is labelled as the last one; row 2 is left empty.
  LabelSessionRows_E(p.ts(), rows, SessionRowKind::kSessions, 2);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  std::vector<std::string> labels;
  for (const auto &[item, row] : rows) labels.push_back(row.label.c_str());
  EXPECT_EQ(labels,
            (std::vector<std::string>{"a:01/Mar/2004 09:05:00", "kept", "", "d:01/Mar/2004 09:08:00"}));
  // A head past the rows labels them all.
  LabelSessionRows_E(p.ts(), rows, SessionRowKind::kSessions, 10);
  EXPECT_EQ(rows[2].second.label, "c:01/Mar/2004 09:07:00");
}

TEST(SessionTablesTest, EveryTableNeedsTheSessionFields) {
  struct Case {
    // Expected in PARAM1 as it stands, braces included: the error gets the key and not the text it
    // resolves to.
    const char *key;
    // The signature that the table functions share. The one for entry and exit pages takes a
    // further argument, so lambdas without captures supply it and still convert to this pointer
    // type.
    void (*produce)(ThreadStruct &, const PageDescriptor &, TableRows &, SortedInfo &);
  } cases[] = {
      {"{SUBVIEW_TYPE_entry_pages}",
       [](ThreadStruct &ts, const PageDescriptor &page, TableRows &rows, SortedInfo &totals) {
         ComputeEntryOrExitPagesHits_E(ts, page, rows, totals, true);
       }},
      {"{SUBVIEW_TYPE_exit_pages}",
       [](ThreadStruct &ts, const PageDescriptor &page, TableRows &rows, SortedInfo &totals) {
         ComputeEntryOrExitPagesHits_E(ts, page, rows, totals, false);
       }},
      {"{SUBVIEW_TYPE_time_per_page}", ComputeTimePerPage_E},
      {"{SUBVIEW_TYPE_session_visitors}", ComputeSessionVisitors_E},
      {"{SUBVIEW_TYPE_sessions}", ComputeSessionsList_E},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    ReportsProfile p;
    // There is a visit to read, so the empty rows below come from the refusal and not from a lack
    // of data.
    p.Load({{"v", {{0, "/p.html"}, {10, "/q.html"}}}});
    p.globals().sessionFieldsAvailable = false;
    TableRows rows;
    SortedInfo totals;
    PageDescriptor all(p.ts());
    c.produce(p.ts(), all, rows, totals);
    ASSERT_TRUE(p.ts().errorOccurred);
    EXPECT_TRUE(Has(p.TakeErrorText(), "ERROR_SESSION_VIEW_WITHOUT_SESSION_INFO"));
    sstring param;
    ASSERT_TRUE(GetLanguageModuleLocalVariable(p.ts(), "PARAM1", param));
    EXPECT_EQ(param, c.key);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(p.info().sessionsInfo, nullptr) << "no session data is read";
  }
}

TEST(SessionTablesTest, PassingTheMemoryCapGivesNoRowsAndNoError) {
  ReportsProfile p;
  p.Load({{"v", {{0, "/p.html"}, {10, "/q.html"}}}});
  // Too little for even these two hits. By its rows and error flag alone the result looks like
  // that of a profile without sessions, so a caller cannot tell a passed cap from these two.
  p.info().maximumSessionMemory = 8;
  TableRows rows;
  SortedInfo totals;
  PageDescriptor all(p.ts());
  ComputeEntryOrExitPagesHits_E(p.ts(), all, rows, totals, true);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(p.TakePage(), "") << "the box is the statistics page's to write";
}

}  // namespace
}  // namespace sessions_test
