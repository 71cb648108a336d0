// Pie charts and the search-terms table of a profile built from a small
// log, served by the built-in web server: the page's image and image map,
// the chart fetched from the temporary images, its areas followed.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "fixtures/pil_gif.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

// Four pages of three hits each.
std::string Lines() {
  const char *const pages[] = {"/index.html", "/about.html", "/news.html", "/missing.html"};
  std::string text;
  for (int i = 0; i < 12; i++)
    text += "192.0.2." + std::to_string(i % 3 + 1) + " - - [1" + std::to_string(i / 4) + "/Mar/2024:13:0" +
            std::to_string(i % 10) + ":00 +0000] \"GET " + pages[i % 4] + " HTTP/1.1\" 200 " +
            std::to_string(100 + i) + "\n";
  return text;
}

std::string Profile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields + R"(database_field_info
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
    "Pages" "field:page" "nofilters" true true hits ViewSidebar,ViewMenu,HitsColumn,HitsPieChart 10 20 0 collapsed 
    subview_end
  "Search terms"
    inherit
    collapsed
    "Search terms" "search_terms_computed" "nofilters" true true hits ViewSidebar,ViewMenu,HitsColumn 10 20 0 collapsed 
    subview_end
  view_end
)";
}

// Combined lines whose referrers are searches: "red shoes" ten times and
// "blue shoes" five times.
std::string SearchLines() {
  std::string text;
  for (int i = 0; i < 15; i++)
    text += "192.0.2.9 - - [10/Mar/2024:14:" + std::to_string(10 + i) +
            ":00 +0000] \"GET /shop.html HTTP/1.1\" 200 " +
            "100 \"http://www.google.com/search?hl=en&q=" + (i < 10 ? "red+shoes" : "Blue+Shoes") +
            "\" \"Mozilla/5.0\"\n";
  return text;
}

std::string SearchProfile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCombinedLogFormatFields + R"(database_field_info
  standard
  "page" 0 2 false ""
  "date/time" 0 3 false ""
  "search phrase" 0 2 false ""
  field_end
count_hits true
use_progress_bar false
config_view_statistics_password ""
view_info
  standard
  "Search terms"
    inherit
    collapsed
    "Search terms" "search_terms_computed" "nofilters" true true hits ViewSidebar,ViewMenu,HitsColumn 10 20 0 collapsed 
    subview_end
  view_end
)";
}

class PieChartPageTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    WriteFile(dir.File("access.log"), Lines());
    WriteFile(info + "Configs/site", Profile(dir.File("access.log")));
    WriteFile(dir.File("search.log"), SearchLines());
    WriteFile(info + "Configs/terms", SearchProfile(dir.File("search.log")));
    for (const char *profile : {"site", "terms"}) {
      RunResult build = RunQuarvel(QUARVEL_EXE, {"-rfcf", profile, "-cm", "create_database"},
                                   {{"LOGANALYSISINFODIR", info}});
      ASSERT_EQ(build.status, 0) << profile << "\n" << build.output;
    }
  }

  e2e_http::Response Fetch(const std::string &target) {
    e2e_http::Client client(port);
    EXPECT_TRUE(client.connected());
    client.Send(e2e_http::Get(target));
    return client.Read(false, 60);
  }
};

TEST_F(PieChartPageTest, ATableViewShowsItsPieChartWhoseAreasLeadToTheirPages) {
  REQUIRE_PIL();
  e2e_http::Response page = Fetch("/?rfcf+%22site%22+cm+vs+asv+0");
  ASSERT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
  EXPECT_TRUE(Has(page.body, "<map name=hpie1>\n<area shape=poly coords=\"75,37,75,74,75,89,")) << page.body;

  // The image, fetched from the request's temporary images.
  std::smatch image;
  ASSERT_TRUE(std::regex_search(
      page.body, image,
      std::regex("<br><img border=0 width=150 height=90 src=(\\S*/TempImages/\\S+/hpc-1\\.gif)"
                 " usemap=#hpie1>")))
      << page.body;
  std::string address = image[1].str();
  const std::string::size_type temp = address.find("/TempImages/");
  e2e_http::Response gif = Fetch(address.substr(temp));
  ASSERT_TRUE(gif.complete) << gif.statusLine;
  EXPECT_EQ(gif.statusLine, "HTTP/1.1 200 OK");
  EXPECT_TRUE(gif.body.starts_with("GIF"));
  WriteFile(dir.File("chart.gif"), gif.body);
  test_files::PilGif decoded = test_files::ReadGifWithPil(dir.File("chart.gif"), {{0, 0}, {101, 50}});
  ASSERT_TRUE(decoded.read) << decoded.error;
  EXPECT_EQ(decoded.width, 150);
  EXPECT_EQ(decoded.height, 90);
  EXPECT_TRUE(decoded.transparentWhite);
  EXPECT_EQ(decoded.pixels[0][3], 1) << "the corner is transparent";
  EXPECT_EQ(decoded.pixels[1], (std::array<int, 4>{85, 85, 214, 0})) << "the first slice's top face";
  // The caption and the table's colour swatches of the four slices.
  EXPECT_TRUE(Has(page.body, "Hits\n")) << page.body;
  EXPECT_TRUE(Has(page.body, "<td align=center bgcolor=\"#5555d6\">")) << page.body;

  // Four equal pages, four slices, each area a link to its page.
  const std::regex area("<area shape=poly coords=\"[0-9,]+\"  href=\"?([^\" >]+)\"?>");
  std::vector<std::string> links;
  for (std::sregex_iterator m(page.body.begin(), page.body.end(), area), end; m != end; ++m)
    links.push_back((*m)[1].str());
  ASSERT_EQ(links.size(), 4u) << page.body;
  // Each leads to the page of one item: the page's own temporary
  // configuration narrowed to that page (a flat field's item opens the
  // overview).
  std::set<std::string> reached;
  const std::regex target(
      "^\"?quarvel\\?rfcf\\+%22TempConfigs/[^ ]+/site%22\\+cm\\+vs\\+filters\\+"
      "singlefilter:page:(/[a-z]+\\.html)\\+asv\\+overview\"?$");
  for (const std::string &link : links) {
    SCOPED_TRACE(link);
    std::smatch item;
    ASSERT_TRUE(std::regex_match(link, item, target));
    reached.insert(item[1].str());
    // The same link as the label of the item's row in the table.
    EXPECT_TRUE(Has(page.body, "<a href=\"" + link + "\"")) << page.body;
    e2e_http::Response followed = Fetch("/" + link.substr(link.find('?')));
    ASSERT_TRUE(followed.complete) << followed.statusLine;
    EXPECT_EQ(followed.statusLine, "HTTP/1.1 200 OK");
  }
  EXPECT_EQ(reached.size(), 4u);
}

TEST_F(PieChartPageTest, WithoutAPhraseFieldTheSearchTermsViewSaysSo) {
  e2e_http::Response page = Fetch("/?rfcf+%22site%22+cm+vs+asv+1");
  ASSERT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
  EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
  EXPECT_TRUE(
      Has(page.body,
          "Search terms are not available because there is no search phrases field in your database.<p>\n"))
      << page.body;
  EXPECT_FALSE(Has(page.body, "is not available yet")) << page.body;
}

}  // namespace

namespace {

TEST_F(PieChartPageTest, TheSearchTermsViewSumsEachWordOfThePhrases) {
  e2e_http::Response page = Fetch("/?rfcf+%22terms%22+cm+vs+asv+0");
  ASSERT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
  EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
  EXPECT_FALSE(Has(page.body, "is not available")) << page.body;
  // One row per word, with the hits of the phrases it is in.
  for (const char *row : {"blue</font></td><td[^>]*><font[^>]*>5<", "red</font></td><td[^>]*><font[^>]*>10<",
                          "shoes</font></td><td[^>]*><font[^>]*>15<"})
    EXPECT_TRUE(std::regex_search(page.body, std::regex(std::string("&nbsp;") + row))) << row << page.body;
  // The same table exported: each word with the hits of its phrases.
  RunResult run = RunQuarvel(QUARVEL_EXE, {"-rfcf", "terms", "-cm", "export_view_table", "-asv", "0"},
                             {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "Search terms,Hits\n")) << run.output;
  for (const char *row : {"\nblue,5\n", "\nred,10\n", "\nshoes,15\n"})
    EXPECT_TRUE(Has(run.output, row)) << run.output;
}

}  // namespace
