// The filter bar of statistics pages over real HTTP: a profile built from
// a small log, its table of pages asked for with and without a page filter,
// and a link of the table followed as a browser follows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

std::string Log() {
  const char *pages[] = {"/a.html", "/a+b%20c.html", "/index.html"};
  std::string text;
  for (int i = 0; i < 9; i++)
    text += "192.0.2." + std::to_string(i % 3 + 1) + " - - [1" + std::to_string(i / 3) +
            "/Mar/2024:13:00:00 +0000] \"GET " + pages[i % 3] + " HTTP/1.1\" 200 100\n";
  return text;
}

// The HTML text with its character references for "&", quotes and "<" undone.
std::string Unescape(std::string text) {
  for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

class FilterSummaryHttpTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    WriteFile(dir.File("access.log"), Log());
    WriteFile(info + "Configs/site", "log_source_url \"" + dir.File("access.log") + "\"\n" +
                                         kCommonLogFormatFields + R"(database_field_info
  standard
  "hostname" 0 2 false ""
  "page" 0 2 false ""
  "date/time" 0 3 false ""
  field_end
count_hits true
use_progress_bar false
config_view_statistics_password ""
view_info
  standard
  "Pages"
    inherit
    collapsed
    "Pages" "field:page" "nofilters" true true hits ViewSidebar,ViewMenu,FieldLimits,HitsColumn 10 20 0 collapsed 
    subview_end
  view_end
)");
    RunResult build =
        RunQuarvel(QUARVEL_EXE, {"-rfcf", "site", "-cm", "create_database"}, {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(build.status, 0) << build.output;
  }

  std::string Ask(const std::string &query) {
    e2e_http::Client client(port);
    EXPECT_TRUE(client.connected());
    client.Send(e2e_http::Get("/?" + query));
    e2e_http::Response page = client.Read(false, 60);
    EXPECT_TRUE(page.complete) << page.statusLine;
    return page.body;
  }

  // The queries of the page's links back into the program, unescaped.
  static std::vector<std::string> Links(const std::string &body) {
    std::vector<std::string> links;
    const std::regex href("<a href=\"([^\"]*\\?rfcf[^\"]*)\"");
    for (std::sregex_iterator m(body.begin(), body.end(), href), end; m != end; ++m) {
      const std::string link = Unescape((*m)[1].str());
      links.push_back(link.substr(link.find('?') + 1));
    }
    return links;
  }
};

TEST_F(FilterSummaryHttpTest, AFilteredPageSaysSoAndEveryLinkKeepsTheFilter) {
  const std::string plain = Ask("rfcf+%22site%22+cm+vs+asv+0");
  ASSERT_FALSE(Has(plain, "is not available")) << plain;
  EXPECT_FALSE(Has(plain, "Filters Active:")) << plain;
  EXPECT_TRUE(Has(plain, "for all the log data")) << plain;

  const std::string page = Ask("rfcf+%22site%22+cm+vs+asv+0+filters+singlefilter:page:/a.html");
  EXPECT_TRUE(Has(page, "Filters Active:")) << page;
  // The fixture's page log field is a flat field: the generic label names it.
  EXPECT_TRUE(Has(page, "where the page is /a.html")) << page;
  std::vector<std::string> links = Links(page);
  for (const std::string &link : links)
    EXPECT_TRUE(Has(link, "filters+")) << link << " leaves the filter behind";
}

TEST_F(FilterSummaryHttpTest, AnItemWithAPlusAndABlankSurvivesAFollowedLink) {
  const std::string plain = Ask("rfcf+%22site%22+cm+vs+asv+0");
  ASSERT_FALSE(Has(plain, "is not available")) << plain;
  std::string followed;
  for (const std::string &link : Links(plain))
    if (Has(link, "filters+") && Has(link, "b%20c")) followed = link;
  ASSERT_FALSE(followed.empty()) << plain;
  const std::string page = Ask(followed);
  EXPECT_TRUE(Has(page, "Filters Active:")) << followed << "\n" << page;
  EXPECT_TRUE(Has(page, "where the page is /a+b c.html")) << followed << "\n" << page;
}

}  // namespace
