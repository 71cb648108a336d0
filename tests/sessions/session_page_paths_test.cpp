// Paths through a page: the pages hit just before and after each hit on
// the chosen page, the entry box, the choice of the page, row limits, links
// and the exported lines.
#include "sessions/session_page_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/escape.h"
#include "reports/field_limit.h"
#include "server/page_buffer.h"
#include "session_reports_fixture.h"
#include "tables/make_link.h"

namespace sessions_test {
namespace {

// Drains the page buffer before the report runs, so that the returned text holds the report alone,
// whatever was written earlier. The error check is an EXPECT and not an ASSERT: an error is
// recorded as a failure and the page is still returned. A test that wants an error has to call the
// generator itself.
std::string PagePaths(ReportsProfile &p) {
  p.TakePage();
  PageDescriptor all(p.ts());
  GenerateSessionsPagePaths_E(p.ts(), all);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  return p.TakePage();
}

// Points the thread's export buffer at a local one for a single report and returns what was
// written there; the page text from PagePaths is dropped. The pointer has to be cleared before the
// return, since the buffer dies with this function while the thread state lives on.
std::string Exported(ReportsProfile &p) {
  PageBuffer exported(p.ts(), 100);
  p.ts().exportPageBuffer = &exported;
  PagePaths(p);
  p.ts().exportPageBuffer = nullptr;
  return std::string(exported.GetString(), exported.Length());
}

TEST(SessionPagePathsTest, EveryHitOnThePageCountsItsNeighbours) {
  ReportsProfile p;
  p.Load(Visits({{"v", {"/a.html", "/p.html", "/b.html", "/p.html", "/c.html"}}, {"w", {"/p.html"}}}));
  p.Current("session_page_paths");
  p.config().page_paths_page = "/p.html";
  const std::string page = PagePaths(p);
  EXPECT_TRUE(Has(page,
                  "<center>Page: <input type=\"text\" size=\"60\" name=\"page_paths_page\" "
                  "value=\"/p.html\"></center><p>\n"))
      << page;
  EXPECT_TRUE(Has(page, "Of the 3 session hits on /p.html...")) << page;
  for (const char *line : {"1 came from \n<a href=", "1 went to \n<a href=", "1 started the session there",
                           "1 ended the session there", ">/a.html</a>", ">/b.html</a>", ">/c.html</a>"})
    EXPECT_TRUE(Has(page, line)) << line << "\n" << page;
  // The same profile runs again, now exporting. The counts are all 1 here, and entry and exit are
  // expected ahead of the pages with an equal count.
  EXPECT_EQ(Exported(p),
            "The pages before and after /p.html,Before or after,Hits\n"
            "entry,before,1\n/a.html,before,1\n/b.html,before,1\nexit,after,1\n/b.html,after,1\n"
            "/c.html,after,1\n");
}

TEST(SessionPagePathsTest, ExportedRowsAreOneTableUnderItsHeading) {
  ReportsProfile p;
  std::vector<std::pair<std::string, std::vector<std::string>>> visits;
  // 30 hits on the page: from /index.html 12 times, as the first page 5
  // times, from four other pages 13 times; to /cart.html 20 times, and the
  // end of the visit 10 times.
  std::vector<std::string> before;
  for (int n = 0; n < 12; n++) before.push_back("/index.html");
  // An empty string stands for a visit that begins on /checkout.html: the loop further down then
  // puts no page in front of it.
  for (int n = 0; n < 5; n++) before.push_back("");
  // The comma in /b,c.html is expected as a semicolon in the export, so that its line keeps three
  // fields.
  for (const auto &[page, count] : std::vector<std::pair<std::string, int>>{
           {"/a.html", 4}, {"/b,c.html", 4}, {"/d.html", 4}, {"/e.html", 1}})
    for (int n = 0; n < count; n++) before.push_back(page);
  for (size_t n = 0; n < before.size(); n++) {
    std::vector<std::string> pages;
    if (!before[n].empty()) pages.push_back(before[n]);
    pages.push_back("/checkout.html");
    // Visits 0 to 19 go on to the cart; the ten from 20 to 29 stop at the checkout and count as
    // exits.
    if (n < 20) pages.push_back("/cart.html");
    visits.push_back({"v" + std::to_string(n), pages});
  }
  p.Load(Visits(visits));
  p.Current("session_page_paths", 2);
  p.config().page_paths_page = "/checkout.html";
  // In this mode the row limit of 2 given to the subview must not cut: six rows before the page
  // and two after it are expected.
  p.config().configuration_mode = "export_view_table";
  EXPECT_EQ(Exported(p),
            "The pages before and after /checkout.html,Before or after,Hits\n"
            "/index.html,before,12\nentry,before,5\n/a.html,before,4\n/b;c.html,before,4\n/d.html,before,4\n"
            "/e.html,before,1\n/cart.html,after,20\nexit,after,10\n");
}

// An export has no entry box: a page that is missing, unknown or a
// directory without its default page is refused, naming what to give; a
// page without hits exports the heading alone.
TEST(SessionPagePathsTest, AnExportNamesThePageItNeeds) {
  struct Case {
    const char *typed, *error, *exported;
  } cases[] = {
      {"", "{ERROR_EXPORT_PAGE_PATHS_PAGE_NEEDED}", ""},
      {"/no.html", "{ERROR_EXPORT_PAGE_PATHS_PAGE_UNKNOWN}", ""},
      {"/other/", "{ERROR_EXPORT_PAGE_PATHS_PAGE_DIRECTORY}", ""},
      {"/never.html", "", "The pages before and after /never.html,Before or after,Hits\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    ReportsProfile p;
    p.Load(Visits({{"v", {"/a.html", "/other/x.html"}}}));
    // Interned without being part of the visit, so the page is known by name but has no session
    // hit.
    p.PageItem("/never.html");
    p.Current("session_page_paths");
    p.config().page_paths_page = c.typed;
    PageBuffer exported(p.ts(), 100);
    p.ts().exportPageBuffer = &exported;
    PageDescriptor all(p.ts());
    // Called directly, because PagePaths would report the expected errors as failures.
    GenerateSessionsPagePaths_E(p.ts(), all);
    p.ts().exportPageBuffer = nullptr;
    const std::string error = p.ts().errorOccurred ? p.TakeErrorText() : std::string();
    if (*c.error) {
      EXPECT_TRUE(Has(error, c.error)) << error;
    } else {
      EXPECT_EQ(error, "");
    }
    // After a refusal the export must be empty, without even the heading line.
    EXPECT_EQ(std::string(exported.GetString(), exported.Length()), c.exported);
  }
}

TEST(SessionPagePathsTest, EachColumnIsCutOnItsOwnAndTheToolbarGetsTheLargerCut) {
  ReportsProfile p;
  std::vector<std::pair<std::string, std::vector<std::string>>> visits;
  // Before the page: 13 pages; after it: 11.
  for (int n = 0; n < 13; n++) {
    std::vector<std::string> pages = {"/from" + std::to_string(n) + ".html", "/p.html"};
    // Visits 0 to 10 each go on to a page of their own, visit 11 repeats /to0.html and visit 12
    // ends on /p.html. The exit is a row too, so 11 pages make twelve rows.
    if (n < 11) pages.push_back("/to" + std::to_string(n) + ".html");
    if (n == 11) pages.push_back("/to0.html");
    visits.push_back({"v" + std::to_string(n), pages});
  }
  p.Load(Visits(visits));
  p.config().page_paths_page = "/p.html";
  // Limit 10 cuts 3 and 2 rows, so the toolbar gets 3; limit 12 cuts 1 and 0; limit 0 cuts all 13
  // and 12; limit 20 cuts nothing.
  for (long limit : {10, 12, 0, 20}) {
    SCOPED_TRACE(limit);
    p.Current("session_page_paths", limit);
    // A leftover value that the report has to overwrite, with 0 too when nothing is cut.
    p.globals().tableRowsCut = 77;
    const std::string page = PagePaths(p);
    // 13 rows before the page; 12 after it (/to0.html twice, ten more
    // pages and the end of one visit).
    const uint32_t beforeCut = limit >= 13 ? 0 : static_cast<uint32_t>(13 - limit);
    const uint32_t afterCut = limit >= 12 ? 0 : static_cast<uint32_t>(12 - limit);
    EXPECT_EQ(p.globals().tableRowsCut, std::max(beforeCut, afterCut));
    if (beforeCut) {
      EXPECT_TRUE(Has(page, "&nbsp;(" + std::to_string(beforeCut) + " more rows...)")) << page;
    }
    if (afterCut) {
      EXPECT_TRUE(Has(page, "&nbsp;(" + std::to_string(afterCut) + " more rows...)")) << page;
    } else {
      // First and last match agree when the text occurs once, for the column before the page, or
      // not at all, when both are npos.
      EXPECT_EQ(page.find("more rows"), page.rfind("more rows")) << page;
    }
  }
}

TEST(SessionPagePathsTest, ChoosingThePage) {
  struct Case {
    const char *name, *typed, *shown;
    // Whether the choice leads to a result. It also decides whether the sessions may be read at
    // all.
    bool paths;
  } cases[] = {
      {"Empty", "", "To use this view, a single page needs to be selected.", false},
      {"Unknown", "/no\"<x>.html", "Unknown page \"/no&quot;&lt;x&gt;.html\"", false},
      {"DirectoryWithDefaultPage", "/dir/", "Of the 1 session hits on /dir/...", true},
      {"DirectoryWithoutDefaultPage", "/other/", "is a directory (there are pages contained in it)", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReportsProfile p;
    // /dir/ has a default page, while /other/ has only a page below it. Typed as bare directories
    // they part ways: the first resolves to its default page with one hit, the second is refused.
    p.Load(Visits({{"v", {"/a.html", "/dir/{default}", "/other/x.html"}}}));
    p.Current("session_page_paths");
    p.config().page_paths_page = c.typed;
    const std::string page = PagePaths(p);
    EXPECT_TRUE(Has(page, c.shown)) << page;
    EXPECT_FALSE(Has(page, "<x>")) << page;
    EXPECT_EQ(Has(page, "came from"), c.paths) << page;
    EXPECT_EQ(p.info().sessionsInfo != nullptr, c.paths) << "the visits are read only for a page";
    // Looking up a typed name must not add it to the page items.
    EXPECT_FALSE(ItemExists_E(p.ts(), kPage, "/no\"<x>.html"));
  }
}

TEST(SessionPagePathsTest, TextsWithQuotesPlusAndBracketsAreShownAndLinkedAsThemselves) {
  ReportsProfile p;
  // The quote, angle brackets and ampersand have a meaning in HTML, the plus separates the words
  // of a link, and {PARAM1} has the form of a language variable. None of them may act as such.
  const std::string odd = "/q\"+<x>&{PARAM1}.html";
  p.Load(Visits({{"v", {"/p.html", odd}}}));
  p.Current("session_page_paths");
  p.config().page_paths_page = "/p.html";
  std::string page = PagePaths(p);
  EXPECT_TRUE(Has(page, ">/q&quot;+&lt;x&gt;&amp;{PARAM1}.html</a>")) << page;
  // The link's words set page_paths_page to exactly the text.
  const std::string word = std::string("ppp+") + LinkWord(odd.c_str(), true).c_str();
  const char *html = EscapeStringForHTML_E(p.ts(), word.c_str());
  EXPECT_TRUE(Has(page, html)) << html << "\n" << page;
  p.config().page_paths_page = odd.c_str();
  page = PagePaths(p);
  EXPECT_TRUE(Has(page, "value=\"/q&quot;+&lt;x&gt;&amp;{PARAM1}.html\"")) << page;
  EXPECT_TRUE(Has(page, "Of the 1 session hits on /q&quot;+&lt;x&gt;&amp;{PARAM1}.html...")) << page;
}

TEST(SessionPagePathsTest, AFilterOnOneBottomLevelPageChoosesItAndIsWidened) {
  ReportsProfile p;
  p.Load(Visits({{"v", {"/a.html", "/p.html", "/b.html"}}}));
  p.Current("session_page_paths");
  // A different page from the filter's, so that the test can tell that the filter wins and is
  // written back to the configuration.
  p.config().page_paths_page = "/b.html";
  PageDescriptor page(p.ts());
  // Taken literally, this filter would leave only the hits on /p.html and no neighbours to count.
  page.SetFieldLimit(kPage, new FieldLimit(p.ts(), kPage, p.PageItem("/p.html")));
  p.TakePage();
  GenerateSessionsPagePaths_E(p.ts(), page);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string shown = p.TakePage();
  EXPECT_EQ(p.config().page_paths_page, "/p.html");
  EXPECT_TRUE(Has(shown, "value=\"/p.html\"")) << shown;
  // The visits are read for every page: both neighbours are there.
  EXPECT_TRUE(Has(shown, ">/a.html</a>") && Has(shown, ">/b.html</a>")) << shown;
}

TEST(SessionPagePathsTest, APageWithoutHitsAndAPassedCap) {
  ReportsProfile p;
  p.Load(Visits({{"v", {"/a.html"}}}));
  p.PageItem("/never.html");
  p.Current("session_page_paths");
  p.config().page_paths_page = "/never.html";
  EXPECT_TRUE(Has(PagePaths(p), "There are no session hits on /never.html")) << "";
  p.config().page_paths_page = "/a.html";
  // Too little for even this one visit. Passing the cap is no error, as PagePaths checks; the
  // entry box is still written, but neither the counts nor the box about too many sessions.
  p.info().maximumSessionMemory = 8;
  const std::string page = PagePaths(p);
  EXPECT_TRUE(Has(page, "name=\"page_paths_page\"")) << page;
  EXPECT_FALSE(Has(page, "session hits")) << page;
  EXPECT_FALSE(Has(page, "Too Many Sessions")) << page;
}

// The page stays empty, without even the entry box, so the session fields have to be checked
// before the report writes anything.
TEST(SessionPagePathsTest, WithoutSessionFieldsIsTheSessionViewErrorAndNothingIsWritten) {
  ReportsProfile p;
  p.globals().sessionFieldsAvailable = false;
  p.Current("session_page_paths");
  p.config().page_paths_page = "/a.html";
  PageDescriptor all(p.ts());
  GenerateSessionsPagePaths_E(p.ts(), all);
  ASSERT_TRUE(p.ts().errorOccurred);
  EXPECT_TRUE(Has(p.TakeErrorText(), "ERROR_SESSION_VIEW_WITHOUT_SESSION_INFO"));
  EXPECT_EQ(p.TakePage(), "");
}

}  // namespace
}  // namespace sessions_test
