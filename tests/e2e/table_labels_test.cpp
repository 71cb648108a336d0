// The texts of report tables over real HTTP and from the command line: a
// search without words is no search term; the sessions list names its
// visitor column, and entry pages that are a directory's default page say
// so even when their name comes near the wrap length; a filter on an item
// the database does not hold names that item and says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

// Every view made here shares the three leading elements, the page's own filters ("inherit") and
// OneSubviewView's defaults of 10 live rows, 20 static rows and depth 0, so callers vary only
// name, type, sort order and the trailing elements.
std::string View(const std::string &name, const std::string &type, const std::string &sort,
                 const std::string &elements) {
  return e2e_statistics::OneSubviewView(name, type, "inherit", sort,
                                        "ViewSidebar,ViewMenu,FieldLimits," + elements);
}

// Searches that found the site: "red shoes" three times, and five searches
// whose phrase is empty.
std::string SearchLog() {
  std::string text;
  for (int i = 0; i < 8; i++)
    text += "192.0.2." + std::to_string(i + 1) + " - - [10/Mar/2024:14:1" + std::to_string(i) +
            ":00 +0000] \"GET /shop.html HTTP/1.1\" 200 100 \"https://www.google.com/search?" +
            (i < 3 ? "q=red+shoes" : "q=&hl=en") + "\" \"Mozilla/5.0\"\n";
  return text;
}

// The order of the views matters, since the tests pick them by position: asv 0 is "Search terms"
// and asv 1 is "Pages". "operating system" is a database field so that a filter can name it even
// though no log line mentions Windows.
std::string SearchProfile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCombinedLogFormatFields + R"(database_field_info
  standard
  "page" 0 2 false ""
  "date/time" 0 3 false ""
  "search phrase" 0 2 false ""
  "operating system" 0 2 false ""
  field_end
count_hits true
use_progress_bar false
config_view_statistics_password ""
)" +
         e2e_statistics::ViewInfo(View("Search terms", "search_terms_computed", "entries", "HitsColumn") +
                                  View("Pages", "field:page", "entries", "HitsColumn"));
}

// Visits whose visitor id is the host; the first enters at a directory's
// default page whose name with the default mark passes the wrap length.
const char kLongDirectory[] = "/articles/spring-collection-2024/";

std::string VisitsLog() {
  std::string text;
  const std::string pages[][2] = {{kLongDirectory, "/shop.html"}, {"/index.html", "/shop.html"}};
  for (int visitor = 0; visitor < 2; visitor++)
    for (int hit = 0; hit < 2; hit++)
      text += "10.0.0." + std::to_string(visitor + 1) + " - - [01/Mar/2024:10:0" + std::to_string(hit) +
              ":00 +0000] \"GET " + pages[visitor][hit] + " HTTP/1.1\" 200 100\n";
  return text;
}

// The log has no visitor id of its own: the log filter fills that field from hostname, and the
// database keeps only the copy. "Sessions" is view 0 and "Entry pages" view 1, as the tests
// request them.
std::string VisitsProfile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatOptions + R"(log_field_info
  standard
  "hostname" flat 1 0 "" false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "page" page 5 2 "/" true true false ""
  "server response" flat 6 0 "" false false false ""
  field_end
database_field_info
  standard
  "page" 0 0 false ""
  "date/time" 0 3 false ""
  "visitor id" 0 0 false ""
  field_end
log_filters
  standard
  do_b "" "" "" "" "" copy_field "" "" "visitor id" hostname goto_next_filter "" "" "" "" ""
  filter_end
count_hits true
count_page_views true
track_session_information true
use_progress_bar false
config_view_statistics_password ""
)" +
         e2e_statistics::ViewInfo(
             View("Sessions", "sessions", "visitor_id", "SessionsColumn,VisitorIDColumn") +
             View("Entry pages", "entry_pages", "sessions", "SessionsColumn"));
}

class TableLabelsTest : public e2e_http::ServerTest {
 protected:
  // Each log is written before the build that reads it, and the names in the loop must match the
  // files under Configs. A failed ASSERT leaves only this function, so the second profile is then
  // not built.
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    WriteFile(dir.File("search.log"), SearchLog());
    WriteFile(info + "Configs/search", SearchProfile(dir.File("search.log")));
    WriteFile(dir.File("visits.log"), VisitsLog());
    WriteFile(info + "Configs/visits", VisitsProfile(dir.File("visits.log")));
    for (const char *profile : {"search", "visits"}) {
      RunResult build = RunQuarvel(QUARVEL_EXE, {"-rfcf", profile, "-cm", "create_database"},
                                   {{"LOGANALYSISINFODIR", info}});
      ASSERT_EQ(build.status, 0) << profile << "\n" << build.output;
    }
  }

  // Sends the query as given, so callers must encode it themselves (%22 for a quote, %20 for a
  // space inside a name). The checks are EXPECTs because gtest's ASSERT macros cannot be used in a
  // function that returns a value; after a failure the body is still returned.
  std::string Ask(const std::string &query) {
    e2e_http::Client client(port);
    EXPECT_TRUE(client.connected());
    client.Send(e2e_http::Get("/?" + query));
    e2e_http::Response page = client.Read(false, 60);
    EXPECT_TRUE(page.complete) << page.statusLine;
    EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK") << page.body;
    return page.body;
  }
};

TEST_F(TableLabelsTest, ASearchWithoutWordsIsNoSearchTerm) {
  const std::string html = Ask("rfcf+search+cm+vs+asv+0");
  // The count must follow the font tag directly, so 3 matches but 13 does not. Each word reaches 3
  // because all three "red shoes" searches contain both.
  EXPECT_TRUE(std::regex_search(html, std::regex("&nbsp;red</font></td><td[^>]*><font[^>]*>3<"))) << html;
  EXPECT_TRUE(std::regex_search(html, std::regex("&nbsp;shoes</font></td><td[^>]*><font[^>]*>3<"))) << html;
  EXPECT_FALSE(Has(html, "&nbsp;(empty)")) << html;
  RunResult run = RunQuarvel(QUARVEL_EXE, {"-rfcf", "search", "-cm", "export_view_table", "-asv", "0"},
                             {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(run.status, 0) << run.output;
  // Header and rows are matched as one run of text, so a row for the empty searches between them
  // would fail here too.
  EXPECT_TRUE(Has(run.output, "Search terms,Hits\nred,3\nshoes,3\n")) << run.output;
  EXPECT_FALSE(Has(run.output, "(empty)")) << run.output;
}

TEST_F(TableLabelsTest, TheSessionTablesShowTheirLabelsExpanded) {
  const std::string sessions = Ask("rfcf+visits+cm+vs+asv+0");
  EXPECT_TRUE(Has(sessions, ">Visitor id<")) << sessions;
  EXPECT_FALSE(Has(sessions, "{CAPITALIZE")) << sessions;
  const std::string entries = Ask("rfcf+visits+cm+vs+asv+1");
  // The spaces before the mark may be one or more, and its parentheses are escaped to be matched
  // literally. The directory goes into the pattern unescaped, which works only while it holds no
  // regex special characters.
  EXPECT_TRUE(std::regex_search(entries, std::regex(std::string("&nbsp;") + kLongDirectory +
                                                    " +<font color=\"#909090\">\\(default page\\)</font>")))
      << entries;
  // The placeholder's name is left incomplete on purpose, so that one cut short by wrapping is
  // also found.
  EXPECT_FALSE(Has(entries, "{defaul")) << entries;
}

TEST_F(TableLabelsTest, AFilterOnAnItemTheDatabaseDoesNotHoldNamesIt) {
  struct Case {
    const char *filter, *description;
  } cases[] = {
      {"singlefilter:page:/nothing.html",
       "where the page is /nothing.html (the database holds no such item)"},
      {"singlefilter:operating%20system:Windows",
       "where the operating system is Windows (the database holds no such item)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filter);
    // The quotes (%22) enclose the whole filter list, and view 1 is the table of pages. The first
    // case thus asks for filters "singlefilter:page:/nothing.html", a page that is in none of the
    // log's lines.
    const std::string html = Ask(std::string("rfcf+search+cm+vs+asv+1+filters+%22") + c.filter + "%22");
    EXPECT_TRUE(Has(html, c.description)) << html;
  }
  // Both at once: each named, the known one as it is.
  const std::string both =
      Ask("rfcf+search+cm+vs+asv+1+filters+%22singlefilter:page:/shop.html,singlefilter:operating%20system:"
          "Windows%22");
  // /shop.html is the one page of the search log, so its description ends at the comma without the
  // note, while Windows, absent from the log, gets it. The comma and line break between them show
  // that the two filters are described in the order given.
  EXPECT_TRUE(Has(both,
                  "where the page is /shop.html,<br>\nwhere the operating system is Windows (the "
                  "database holds no such item)"))
      << both;
}

}  // namespace
