// What a request may make the server compute, attacked over real HTTP:
// regular expressions that refer back to their groups (a page filter and
// the session logout expression) from an anonymous client of another
// machine, a request that computes for too long (the administrator's own
// such expression, under a processor-time limit the server was started
// with), picture and table sizes and row counts out of range, and the
// 95th percentile of a few hits spread over eight years with times kept to
// the second.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include "auth_server_fixture.h"
#include "build_profile.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

// A pattern that takes a request child minutes on a run of a hundred "a".
constexpr char kBackReferenceBomb[] = "((((a*)*)*)*)*%5C4%5C3%5C2%5C1x";

std::string Line(const std::string &host, const std::string &time, const std::string &page) {
  return host + " - - [01/Mar/2024:" + time + " +0000] \"GET " + page + " HTTP/1.1\" 200 100\n";
}

// One page of a hundred "a": an overview, a table of the pages with bars
// and a pie chart, a date graph and a plain table of the pages.
std::string SiteProfile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields + R"(database_field_info
  standard
  "page" 0 0 false ""
  "date/time" 0 3 false ""
  "hostname" 0 0 false ""
  field_end
count_hits true
count_bandwidth true
use_progress_bar false
config_view_statistics_password ""
)" +
         e2e_statistics::ViewInfo(
             e2e_statistics::kOverviewView +
             e2e_statistics::TableView("Pages", "page", "HitsColumn,HitsBarColumn,HitsPieChart") +
             R"(  "Traffic"
    inherit
    collapsed
    "Traffic" "date_graph" "nofilters" true true chronologically ViewSidebar,ViewMenu,HitsCumulativeGraph,HitsBarGraph,BytesBarGraph 100 200 0 collapsed 
    subview_end
)" + e2e_statistics::TableView("Rows", "page"));
}

// The same log's sessions (the visitor is the host): their entry pages.
std::string SessionsProfile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatOptions + R"(log_field_info
  standard
  "hostname" flat 1 0 "" false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "page" page 5 2 "/" true true false ""
  field_end
database_field_info
  standard
  "page" 0 0 false ""
  "date/time" 0 3 false ""
  "hostname" 0 0 false ""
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
view_info
  standard
  "Entry"
    inherit
    collapsed
    "Entry" "entry_pages" "nofilters" true true visitors ViewSidebar,ViewMenu,SessionsColumn 10 20 0 collapsed 
    subview_end
  view_end
)";
}

// Six hits over eight years, the date/time field kept to the second only:
// the date graph's intervals are seconds.
std::string YearsLog() {
  return "192.0.2.1 - - [01/Jan/2016:00:00:01 +0000] \"GET /p.html HTTP/1.1\" 200 1000\n"
         "192.0.2.1 - - [05/Mar/2017:12:00:00 +0000] \"GET /p.html HTTP/1.1\" 200 1000\n"
         "192.0.2.1 - - [09/Jun/2019:08:30:15 +0000] \"GET /p.html HTTP/1.1\" 200 1000\n"
         "192.0.2.1 - - [01/Aug/2021:23:59:59 +0000] \"GET /p.html HTTP/1.1\" 200 1000\n"
         "192.0.2.1 - - [02/Oct/2023:10:10:10 +0000] \"GET /p.html HTTP/1.1\" 200 1000\n"
         "192.0.2.1 - - [31/Dec/2023:23:59:58 +0000] \"GET /p.html HTTP/1.1\" 200 1000\n";
}

std::string YearsProfile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields + R"(database_field_info
  standard
  "date/time" 5 0 false ""
  "page" 0 2 false ""
  field_end
count_hits true
count_bandwidth true
use_progress_bar false
config_view_statistics_password ""
view_info
  standard
  "Traffic"
    inherit
    collapsed
    "Traffic" "date_graph" "nofilters" true true chronologically ViewSidebar,ViewMenu,HitsCumulativeGraph,HitsBarGraph,BytesBarGraph,95thPercentileInfo 100 200 0 collapsed 
    subview_end
  view_end
)";
}

class RequestLimitsTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    test_files::WriteFile(dir.File("access.log"), Line("10.0.0.1", "10:00:00", "/" + std::string(100, 'a')) +
                                                      Line("10.0.0.1", "10:00:10", "/b.html") +
                                                      Line("10.0.0.2", "10:00:00", "/b.html") +
                                                      Line("10.0.0.3", "10:00:00", "/c.html"));
    test_files::WriteFile(info + "Configs/site", SiteProfile(dir.File("access.log")));
    test_files::WriteFile(info + "Configs/sessions", SessionsProfile(dir.File("access.log")));
    test_files::WriteFile(dir.File("years.log"), YearsLog());
    test_files::WriteFile(info + "Configs/years", YearsProfile(dir.File("years.log")));
    for (const char *profile : {"site", "sessions", "years"}) {
      e2e_info::RunResult build = e2e_info::RunQuarvel(
          QUARVEL_EXE, {"-rfcf", profile, "-cm", "create_database"}, {{"LOGANALYSISINFODIR", info}});
      ASSERT_EQ(build.status, 0) << build.output;
    }
  }
  // A page of a profile (site unless the words name another) as an
  // anonymous client of another machine asks for it.
  Page Anonymous(const std::string &words, const std::string &profile = "site") {
    return Request("/?rfcf+" + profile + "+cm+vs+" + words, "", nullptr, "127.0.0.2");
  }
};

TEST_F(RequestLimitsTest, AnExpressionOfARequestThatRefersBackToItsGroupsIsRefusedAtOnce) {
  const std::string refusal = "refers back to what one of its groups matched";
  struct Case {
    const char *name;
    std::string words, profile;
  } cases[] = {
      {"a page filter", "asv+1+filters+%22regexp:page:" + std::string(kBackReferenceBomb) + "%22", "site"},
      {"the session logout expression", "asv+0+slr+%22" + std::string(kBackReferenceBomb) + "%22",
       "sessions"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Page page = Anonymous(c.words, c.profile);
    EXPECT_TRUE(Has(page.body, refusal)) << page.body.substr(0, 3000);
  }
  // The same expressions without a back-reference are matched.
  Page pages = Anonymous("asv+1+filters+%22regexp:page:%5E/a%2Ba$%22");
  EXPECT_TRUE(Has(pages.body, ">/aaaaaaaaaa")) << pages.body.substr(0, 6000);
  EXPECT_FALSE(Has(pages.body, ">/b.html<")) << pages.body.substr(0, 6000);
  Page entry = Anonymous("asv+0+slr+%22%5E/b%22", "sessions");
  EXPECT_FALSE(Has(entry.body, refusal)) << entry.body.substr(0, 3000);
  EXPECT_TRUE(Has(entry.body, "/b.html")) << entry.body.substr(0, 6000);
}

TEST_F(RequestLimitsTest, PictureAndBarSizesOutOfRangeAreRefusedWithTheirLimit) {
  struct Case {
    const char *words;  // the view and the size asked for
    const char *option, *maximum;
  } cases[] = {
      {"asv+2+dlgw+200000", "Date/time graph width", "2000"},
      {"asv+2+dlgh+50000", "Date/time line graph height", "1000"},
      {"asv+2+dbgh+50000", "Date/time bar graph height", "1000"},
      {"asv+1+pcw+100000", "Pie chart width", "2000"},
      {"asv+1+pch+100000", "Pie chart height", "2000"},
      {"asv+1+pcd+100000", "Pie chart depth", "200"},
      {"asv+1+mtbl+1000000", "Maximum table bar length", "2000"},
      {"asv+1+tbh+1000000", "Table bar height", "200"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words);
    Page page = Anonymous(c.words);
    EXPECT_TRUE(Has(page.body, "is greater than maximum legal value (" + std::string(c.maximum) + ")"))
        << page.body.substr(0, 3000);
    EXPECT_TRUE(Has(page.body, c.option)) << page.body.substr(0, 3000);
  }
  // Sizes within the range draw the page as asked.
  Page graph = Anonymous("asv+2+dlgw+1200+dlgh+300");
  EXPECT_FALSE(Has(graph.body, "maximum legal value")) << graph.body.substr(0, 3000);
  EXPECT_TRUE(Has(graph.body, "TempImages/")) << graph.body.substr(0, 6000);
  Page pie = Anonymous("asv+1+pcw+600+pch+400");
  EXPECT_FALSE(Has(pie.body, "maximum legal value")) << pie.body.substr(0, 3000);
  EXPECT_TRUE(Has(pie.body, ">/b.html<")) << pie.body.substr(0, 6000);
}

TEST_F(RequestLimitsTest, ARowCountOutsideTheWholeNumbersATableHoldsIsRefused) {
  for (const char *count : {"-1", "2147483648", "4294967297", "99999999999999999999", "x", ""}) {
    SCOPED_TRACE(count);
    Page page = Anonymous(std::string("asv+3+maxrows:") + count);
    EXPECT_TRUE(Has(page.body, "is not a whole number from 0 to 2147483647")) << page.body.substr(0, 3000);
    EXPECT_FALSE(Has(page.body, ">/c.html<")) << page.body.substr(0, 3000);
  }
  // A count in range limits the table.
  Page one = Anonymous("asv+3+maxrows:1");
  EXPECT_FALSE(Has(one.body, "is not a whole number")) << one.body.substr(0, 3000);
  EXPECT_TRUE(Has(one.body, ">/aaaaaaaaaa")) << one.body.substr(0, 6000);
  EXPECT_FALSE(Has(one.body, ">/c.html<")) << one.body.substr(0, 6000);
  Page all = Anonymous("asv+3+maxrows:2147483647");
  EXPECT_TRUE(Has(all.body, ">/c.html<")) << all.body.substr(0, 6000);
}

// Eight years are some 250 million seconds: the percentile of six hits
// costs by the hits, and the page comes.
TEST_F(RequestLimitsTest, ThePercentileOfAFewHitsOverYearsOfSecondsCostsByTheHits) {
  Page page = Request("/?rfcf+years+cm+vs+asv+0", "", nullptr, "127.0.0.2");
  ASSERT_TRUE(page.complete);
  EXPECT_TRUE(Has(page.body, "95% bandwidth: ")) << page.body.substr(0, 6000);
  // Nearly every one-second sample is empty: the percentile is 0.
  EXPECT_TRUE(Has(page.body, ">0bit/sec\n")) << page.body.substr(0, 6000);
  EXPECT_TRUE(Has(page.body, "TempImages/")) << page.body.substr(0, 6000);
}

// The server started with a soft limit of ten seconds of processor time
// (as `ulimit -S -t 10` sets it): each request child gets at most that.
class ProcessorDeadlineTest : public RequestLimitsTest {
 protected:
  void BeforeStart() override {
    RequestLimitsTest::BeforeStart();
    processorSecondsLimit = 10;
  }
};

TEST_F(ProcessorDeadlineTest, ARequestThatComputesTooLongEndsWithAClearPageWhileOthersAreAnswered) {
  CookieJar admin;
  AdministratorToken(admin);
  // The administrator may match back-references; this one computes for
  // minutes.
  auto slow = std::async(std::launch::async, [&] {
    return Request(
        "/?rfcf+site+cm+vs+asv+1+filters+%22regexp:page:" + std::string(kBackReferenceBomb) + "%22", "",
        &admin);
  });
  // Meanwhile another machine's pages are answered.
  ASSERT_TRUE(e2e_http::WaitFor([&] { return !e2e_http::RequestChildrenOf(subordinatePid).empty(); }, 30));
  Page overview = Anonymous("asv+0");
  EXPECT_EQ(e2e_statistics::OverviewFigure(overview.body, "Total hits"), "4")
      << overview.body.substr(0, 3000);

  Page stopped = slow.get();
  EXPECT_TRUE(Has(stopped.body, "took more than 10 seconds of processor time"))
      << stopped.body.substr(0, 3000);
  EXPECT_TRUE(e2e_http::WaitFor([&] { return e2e_http::RequestChildrenOf(subordinatePid).empty(); }, 30));
  // And the server goes on.
  Page again = Anonymous("asv+0");
  EXPECT_EQ(e2e_statistics::OverviewFigure(again.body, "Total hits"), "4") << again.body.substr(0, 3000);
}

}  // namespace
