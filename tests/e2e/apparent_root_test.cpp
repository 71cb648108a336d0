// A profile that shows its viewers only part of its data
// (apparent_statistics_root limited to the 404 answers), attacked with the
// filters a request may add: an anonymous client from another loopback
// address asks for the 200 answers by name, for a page without naming the
// answer, and the command line asks for figures and a table export with
// the same filters.  None of them shows more than the 404s.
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

// Three 200s and two 404s; /both.html has one of each.
constexpr char kLog[] =
    "192.0.2.1 - - [10/Mar/2024:13:00:00 +0000] \"GET /ok.html HTTP/1.1\" 200 100\n"
    "192.0.2.1 - - [10/Mar/2024:13:01:00 +0000] \"GET /ok.html HTTP/1.1\" 200 100\n"
    "192.0.2.2 - - [10/Mar/2024:13:02:00 +0000] \"GET /both.html HTTP/1.1\" 200 100\n"
    "192.0.2.2 - - [10/Mar/2024:13:03:00 +0000] \"GET /both.html HTTP/1.1\" 404 100\n"
    "192.0.2.3 - - [10/Mar/2024:13:04:00 +0000] \"GET /gone.html HTTP/1.1\" 404 100\n";

std::string RestrictedProfile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields + R"(database_field_info
  standard
  "hostname" 0 2 false ""
  "page" 0 2 false ""
  "date/time" 0 3 false ""
  "server response" 0 2 false ""
  field_end
cross_reference_groups
  date/time page hostname "server response" xref_group_end
xref_groups_end
count_hits true
use_progress_bar false
config_view_statistics_password ""
apparent_statistics_root "singlefilter:server response:404"
)" +
         e2e_statistics::ViewInfo(e2e_statistics::kOverviewView + e2e_statistics::TableView("Pages", "page") +
                                  e2e_statistics::TableView("Responses", "server response"));
}

class ApparentRootTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    WriteFile(dir.File("access.log"), kLog);
    WriteFile(info + "Configs/restricted", RestrictedProfile(dir.File("access.log")));
    RunResult build = Quarvel({"-cm", "create_database"});
    ASSERT_EQ(build.status, 0) << build.output;
  }
  RunResult Quarvel(std::vector<std::string> words) {
    words.insert(words.begin(), {"-rfcf", "restricted"});
    return RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info}});
  }
  // A page as an anonymous client of another machine asks for it.
  std::string Page(const std::string &view, const std::string &filters) {
    e2e_http::Client client(port, "127.0.0.2");
    EXPECT_TRUE(client.connected());
    std::string target = "/?rfcf+restricted+cm+vs+asv+" + view;
    if (!filters.empty()) target += "+filters+%22" + filters + "%22";
    client.Send(e2e_http::Get(target));
    e2e_http::Response page = client.Read(false, 60);
    EXPECT_TRUE(page.complete) << target;
    return page.body;
  }
};

// The filters a request may add, each naming a field of its own or none:
// in every case the page holds only the 404s (two hits, one of them on
// /both.html) and no 200.
TEST_F(ApparentRootTest, NoFilterOfARequestShowsMoreThanTheApparentRoot) {
  struct Case {
    const char *filters;
    const char *hits;  // the overview's total
  } cases[] = {
      {"", "2"},
      {"nofilters", "2"},
      {"singlefilter:server%20response:200", "2"},
      {"multifilter:server%20response:200;404", "2"},
      {"regexp:server%20response:.", "2"},
      {"singlefilter:page:/both.html", "1"},  // the answer falls back to the apparent root
      {"singlefilter:page:/ok.html", "0"},
      {"root,root,root,root", "2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filters);
    const std::string overview = Page("0", c.filters);
    EXPECT_EQ(e2e_statistics::OverviewFigure(overview, "Total hits"), c.hits) << overview.substr(0, 4000);
    // /ok.html has only 200s; a table limited to it by name shows it
    // with no hits.
    const std::string pages = Page("1", c.filters);
    if (std::string(c.filters).find("ok.html") == std::string::npos) {
      EXPECT_FALSE(Has(pages, ">/ok.html<")) << pages.substr(0, 6000);
    }
    const std::string responses = Page("2", c.filters);
    EXPECT_FALSE(Has(responses, ">200<")) << responses.substr(0, 6000);
  }
  // The profile's own page shows its 404s.
  const std::string responses = Page("2", "");
  EXPECT_TRUE(Has(responses, ">404<")) << responses.substr(0, 6000);
  EXPECT_TRUE(Has(Page("1", ""), ">/gone.html<"));
}

// The command line reads the profile's restriction too: figures and the
// table export with a filter on the 200s give the 404s.
TEST_F(ApparentRootTest, TheCommandLineFiguresAndExportKeepToTheApparentRoot) {
  RunResult hits = Quarvel({"-gh", "t", "-f", "singlefilter:server response:200"});
  EXPECT_EQ(hits.status, 0) << hits.output;
  std::smatch figure;
  ASSERT_TRUE(std::regex_search(hits.output, figure, std::regex("hits: ([0-9]+)"))) << hits.output;
  EXPECT_EQ(figure[1], "2") << hits.output;

  RunResult exported =
      Quarvel({"-cm", "export_view_table", "-asv", "2", "-f", "singlefilter:server response:200"});
  EXPECT_EQ(exported.status, 0) << exported.output;
  EXPECT_TRUE(Has(exported.output, "\n404,2\n")) << exported.output;
  EXPECT_FALSE(Has(exported.output, "\n200,")) << exported.output;

  RunResult pages = Quarvel({"-cm", "export_view_table", "-asv", "1", "-f", "singlefilter:page:/ok.html"});
  EXPECT_EQ(pages.status, 0) << pages.output;
  EXPECT_TRUE(Has(pages.output, "\n/ok.html,0\n")) << pages.output;
}

}  // namespace
