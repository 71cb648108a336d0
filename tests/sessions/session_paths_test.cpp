// The session paths tree: the pages sessions began with, opened branch by
// branch; whole keys for the open branches; row limits, shares, the anchor
// and page names as they are shown.
#include "sessions/session_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/read_command_line_config.h"
#include "session_reports_fixture.h"

namespace sessions_test {
namespace {

// Ten sessions begin at A (six then B, four end there) and five at C.
std::vector<std::pair<std::string, std::vector<std::string>>> PartVisits() {
  std::vector<std::pair<std::string, std::vector<std::string>>> visits;
  for (int n = 0; n < 6; n++) visits.push_back({"ab" + std::to_string(n), {"/a.html", "/b.html"}});
  for (int n = 0; n < 4; n++) visits.push_back({"a" + std::to_string(n), {"/a.html"}});
  for (int n = 0; n < 5; n++) visits.push_back({"c" + std::to_string(n), {"/c.html"}});
  return visits;
}

// The path goes in by reference and has to come back as empty as it went in: whatever the report
// adds on its way down the tree it must take off again. Pending page text is drained first. An
// error is recorded as a failure, so tests that expect one call the generator themselves.
std::string Paths(ReportsProfile &p) {
  p.TakePage();
  PageDescriptor all(p.ts());
  std::vector<uint32_t> path;
  GenerateSessionsPaths_E(p.ts(), all, path);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_TRUE(path.empty());
  return p.TakePage();
}

// The count and share cells of a row.
bool HasRow(const std::string &page, long count, const std::string &share) {
  // The share is given as printed, with two decimals and, below ten, a leading blank, as in "
  // 5.00".
  return Has(page, "<font color=\"#808080\">" + std::to_string(count) + "&nbsp;</font>") &&
         Has(page, "<font color=\"#808080\">(" + share + "%)&nbsp;</font>");
}

TEST(SessionPathsTest, TopLevelAndTheOpenedBranchOfA) {
  ReportsProfile p;
  p.Load(Visits(PartVisits()));
  // Above every count in this data, so no branch opens by its size and only the list of keys
  // decides.
  p.config().expand_paths_greater_than = 500;
  p.Current("session_paths");
  const std::string top = Paths(p);
  EXPECT_TRUE(Has(top, "15 sessions entered the site")) << top;
  // Shares at the top are of all fifteen sessions: 10 / 15 is 66.67 percent and 5 / 15 is 33.33.
  EXPECT_TRUE(HasRow(top, 10, "66.67")) << top;
  EXPECT_TRUE(HasRow(top, 5, "33.33")) << top;
  EXPECT_TRUE(Has(top, "entered at </font>/a.html")) << top;
  EXPECT_FALSE(Has(top, "then visited")) << top;
  // The key of a top-level branch is its page's item number in decimal; a deeper branch joins the
  // numbers along its path with a hyphen. Load has already interned the page, so PageItem only
  // looks it up here.
  const std::string a = std::to_string(p.PageItem("/a.html"));
  EXPECT_TRUE(Has(top, "+addtoesp:" + a + "#anchor")) << top;
  EXPECT_EQ(p.globals().tableRowsShown, 2u);
  EXPECT_EQ(p.globals().tableRowsCut, 0u);

  // The list holds keys, each closed by a comma. With A listed, its arrow link changes from adding
  // the key to removing it, and the anchor set on the next line goes in front of that link, where
  // #anchor lands.
  p.config().expanded_session_paths = (a + ",").c_str();
  p.globals().anchorSessionPath = a.c_str();
  const std::string opened = Paths(p);
  EXPECT_TRUE(Has(opened, "+removefromesp:" + a + "#anchor")) << opened;
  EXPECT_TRUE(Has(opened, "<a name=\"anchor\"></a><a href=")) << opened;
  EXPECT_TRUE(Has(opened, "then visited </font>/b.html")) << opened;
  // Shares inside a branch are of the sessions that reached it, not of all fifteen: six of A's ten
  // go on to B and four leave, which gives 60 and 40 percent. Leaving the site has a row of its
  // own.
  EXPECT_TRUE(HasRow(opened, 6, "60.00")) << opened;
  EXPECT_TRUE(HasRow(opened, 4, "40.00")) << opened;
  EXPECT_TRUE(Has(opened, "<font color=\"#ff0000\">then exited the site</font>")) << opened;
  // The branch of B below A has a key of its own and stays closed.
  EXPECT_TRUE(Has(opened, "+addtoesp:" + a + "-" + std::to_string(p.PageItem("/b.html")) + "#anchor"))
      << opened;
  // The counters are the top level's after the nested level.
  EXPECT_EQ(p.globals().tableRowsShown, 2u);
}

// 12-34 contains 2-3, 2 and 34 as plain text, yet none of these is open: a key counts only when it
// fills the space between commas or the ends of the list. A last key without its comma, as in 5,
// still counts.
TEST(SessionPathsTest, OpenBranchesAreWholeKeys) {
  struct Case {
    const char *keys, *key;
    bool open;
  } cases[] = {
      {"12-34,", "12-34", true}, {"12-34,", "2-3", false},    {"12-34,", "2", false},
      {"12-34,", "34", false},   {"2,12-34,", "2", true},     {"", "2", false},
      {"5", "5", true},          {"12-34,2-3,", "2-3", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ExpandedSessionPathOpen(c.keys, c.key), c.open) << c.keys << " " << c.key;

  // Adding puts the key at the end with its comma and first supplies a comma the list lacks, so 5
  // and 6 do not run together as 56.
  EXPECT_EQ(AddExpandedSessionPath("", "2"), "2,");
  EXPECT_EQ(AddExpandedSessionPath("12-34,", "2-3"), "12-34,2-3,");
  EXPECT_EQ(AddExpandedSessionPath("5", "6"), "5,6,");
  // Closing one branch leaves every other key whole.
  EXPECT_EQ(RemoveExpandedSessionPath("12-34,2-3,", "2-3"), "12-34,");
  // A key that is not in the list leaves it unchanged, although the digit 2 occurs inside both
  // keys.
  EXPECT_EQ(RemoveExpandedSessionPath("12-34,2-3,", "2"), "12-34,2-3,");
  EXPECT_EQ(RemoveExpandedSessionPath("12-34,2-3,", "12-34"), "2-3,");
  // One call takes out one copy, so a key listed twice is still open afterwards.
  EXPECT_EQ(RemoveExpandedSessionPath("2,2,", "2"), "2,");
}

// Carries the whole-key rule over to the drawn tree: with items 2 and 12, say, opening 12 must not
// open 2. Both pages lead to /next.html, so a branch opened by mistake would show as a second
// "then visited" line.
TEST(SessionPathsTest, ABranchWhoseKeyLiesInsideAnOpenKeyStaysClosed) {
  ReportsProfile p;
  // Pages interned in order until one's number holds another's digits.
  std::vector<std::string> pages;
  for (int n = 0; n < 12; n++) pages.push_back("/p" + std::to_string(n) + ".html");
  std::string low, high;
  for (const std::string &page : pages) {
    // Item numbers depend on the order of interning, so the pair is searched for and not fixed:
    // low is the first page with a one-digit number, high the first with a two-digit number that
    // holds low's digit.
    const std::string item = std::to_string(p.PageItem(page));
    if (item.size() == 1 && low.empty()) low = page;
    if (item.size() == 2 && high.empty() && item.find(std::to_string(p.PageItem(low))) != std::string::npos)
      high = page;
  }
  // Without such a pair the rest would prove nothing, so the test stops here.
  ASSERT_FALSE(low.empty() || high.empty());
  p.Load(Visits({{"v", {low, "/next.html"}}, {"w", {high, "/next.html"}}}));
  p.config().expand_paths_greater_than = 500;
  p.Current("session_paths");
  p.config().expanded_session_paths = (std::to_string(p.PageItem(high)) + ",").c_str();
  const std::string page = Paths(p);
  // Only the high page's branch is open: one "then visited" line.
  EXPECT_TRUE(Has(page, "+removefromesp:" + std::to_string(p.PageItem(high)) + "#")) << page;
  EXPECT_TRUE(Has(page, "+addtoesp:" + std::to_string(p.PageItem(low)) + "#")) << page;
  EXPECT_EQ(page.find("then visited"), page.rfind("then visited")) << page;
}

TEST(SessionPathsTest, RowLimitCutsAndCountsTheRowsLeftOut) {
  // Four pages with one session each: limit 2 leaves two rows out, while limit 4 fits exactly and
  // must not announce a cut.
  for (long limit : {2, 4}) {
    SCOPED_TRACE(limit);
    ReportsProfile p;
    p.Load(Visits({{"a", {"/a.html"}}, {"b", {"/b.html"}}, {"c", {"/c.html"}}, {"d", {"/d.html"}}}));
    p.config().expand_paths_greater_than = 500;
    p.Current("session_paths", limit);
    const std::string page = Paths(p);
    EXPECT_EQ(p.globals().tableRowsShown, static_cast<uint32_t>(limit));
    if (limit == 2) {
      EXPECT_TRUE(Has(page, "&nbsp;(2 more rows...)")) << page;
      EXPECT_EQ(p.globals().tableRowsCut, 2u);
      EXPECT_FALSE(Has(page, "rowspan=2 colspan=1")) << "no row is the last of its level\n" << page;
    } else {
      EXPECT_FALSE(Has(page, "more rows")) << page;
      EXPECT_EQ(p.globals().tableRowsCut, 0u);
      EXPECT_TRUE(Has(page, "rowspan=2 colspan=1")) << "the fourth row is the last\n" << page;
    }
  }
}

// One of eight sessions is 12.50 percent and needs no padding; one of twenty is 5.00 and gets a
// blank in front, so both take five characters.
TEST(SessionPathsTest, SharesBelowTenPercentGetABlank) {
  ReportsProfile p;
  std::vector<std::pair<std::string, std::vector<std::string>>> visits;
  for (int n = 0; n < 7; n++) visits.push_back({"a" + std::to_string(n), {"/a.html"}});
  visits.push_back({"b", {"/b.html"}});
  p.Load(Visits(visits));
  p.config().expand_paths_greater_than = 500;
  p.Current("session_paths");
  const std::string page = Paths(p);
  EXPECT_TRUE(HasRow(page, 1, "12.50")) << page;
  EXPECT_FALSE(Has(page, "( 12.50")) << page;
  EXPECT_TRUE(HasRow(page, 7, "87.50")) << page;

  // A second profile, since the sessions loaded into the first would change the shares.
  ReportsProfile twenty;
  visits.clear();
  for (int n = 0; n < 19; n++) visits.push_back({"a" + std::to_string(n), {"/a.html"}});
  visits.push_back({"b", {"/b.html"}});
  twenty.Load(Visits(visits));
  twenty.config().expand_paths_greater_than = 500;
  twenty.Current("session_paths");
  EXPECT_TRUE(HasRow(Paths(twenty), 1, " 5.00"));
}

TEST(SessionPathsTest, StaticPagesOpenBranchesAboveTheThreshold) {
  // Three sessions are above the threshold of 2 and open the branch; two only equal it and do not.
  // No key list is set, so the threshold alone decides.
  for (int sessions : {3, 2}) {
    SCOPED_TRACE(sessions);
    ReportsProfile p;
    std::vector<std::pair<std::string, std::vector<std::string>>> visits;
    for (int n = 0; n < sessions; n++) visits.push_back({"v" + std::to_string(n), {"/a.html", "/b.html"}});
    p.Load(Visits(visits));
    p.config().expand_paths_greater_than = 2;
    p.globals().interactive = false;
    p.Current("session_paths");
    const std::string page = Paths(p);
    EXPECT_FALSE(Has(page, "addtoesp")) << "no arrow links offline\n" << page;
    EXPECT_EQ(Has(page, "then visited </font>/b.html"), sessions == 3) << page;
  }
}

TEST(SessionPathsTest, PageNamesAreEscapedAndNeverExpanded) {
  ReportsProfile p;
  // The name carries the form of a language variable, square brackets, a tag and a percent code
  // for the letter A. Only the angle brackets may change on the way to the page.
  p.Load(Visits({{"v", {"/{PARAM1}[x]<b>%41.html"}}}));
  p.config().expand_paths_greater_than = 500;
  p.Current("session_paths");
  const std::string page = Paths(p);
  EXPECT_TRUE(Has(page, "/{PARAM1}[x]&lt;b&gt;%41.html")) << page;
  // Searched for in the whole page, so the report's own markup may not use this tag either.
  EXPECT_FALSE(Has(page, "<b>")) << page;
}

TEST(SessionPathsTest, WithoutSessionFieldsIsTheSessionViewError) {
  ReportsProfile p;
  p.globals().sessionFieldsAvailable = false;
  p.Current("session_paths");
  PageDescriptor all(p.ts());
  std::vector<uint32_t> path;
  // Called without Paths, which would count the expected error as a failure. The refusal has to
  // come before anything is written to the page.
  GenerateSessionsPaths_E(p.ts(), all, path);
  ASSERT_TRUE(p.ts().errorOccurred);
  EXPECT_TRUE(Has(p.TakeErrorText(), "ERROR_SESSION_VIEW_WITHOUT_SESSION_INFO"));
  EXPECT_EQ(p.TakePage(), "");
}

}  // namespace
}  // namespace sessions_test
