// The date graph's growth equation and 95th-percentile texts on a statistics
// page served by the real quarvel over HTTP: a profile built from five
// years of a Common Log Format log, its date-graph view, and the graph's
// picture fetched from the temporary images and read by Debian's Python
// imaging library.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

// Ten hits in March of each year from 2020 to 2024, 1000 bytes each: the
// graph of the whole statistics has one row per year.
std::string FiveYears() {
  std::string text;
  for (int year = 2020; year <= 2024; year++)
    for (int i = 0; i < 10; i++) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "192.0.2.%d - - [%02d/Mar/%d:12:00:00 +0000] \"GET /p%d.html HTTP/1.1\" 200 1000\n",
                    i + 1, i + 1, year, i);
      text += line;
    }
  return text;
}

std::string GraphProfile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields +
         DatabaseFields({{"hostname", 0, 2}, {"page", 0, 2}, {"date/time", 0, 3}}) + R"(count_hits true
count_bandwidth true
use_progress_bar false
config_view_statistics_password ""
)" +
         e2e_statistics::ViewInfo(
             e2e_statistics::OneSubviewView("Traffic", "date_graph", "nofilters", "chronologically",
                                            "ViewSidebar,ViewMenu,HitsCumulativeGraph,HitsBarGraph,"
                                            "HitsEquation,BytesBarGraph,95thPercentileInfo",
                                            100, 200));
}

class DateGraphTextsTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    WriteFile(dir.File("access.log"), FiveYears());
    BuildProfile("site", GraphProfile(dir.File("access.log")));
  }
  e2e_http::Response Ask(const std::string &target) { return Fetch(target); }
};

TEST_F(DateGraphTextsTest, TheGraphStatesItsEquationAndItsBandwidth) {
  e2e_http::Response page = Ask("/?rfcf+%22site%22+cm+vs+asv+0+stu+1");
  ASSERT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
  const std::string &body = page.body;
  // Ten hits a year: about linear growth in years (leap years make the
  // exponent a little off 1), 50 hits over the four years and a day between
  // the first and the last year's middles.
  EXPECT_TRUE(Has(body, "Equation of graph: <i>hits</i> = ")) << body;
  EXPECT_TRUE(Has(body, "(approximately linear growth, average of 12.49 hits per year)")) << body;
  EXPECT_TRUE(Has(body, "Closeness of equation fit (<i>r</i><sup><font size=\"-1\">2</font></sup>): "))
      << body;
  // 10000 bytes a year in each one-year sample: below 1024 bits per second
  // the plain number; the year of 2024 has 366 days and is named a year.
  EXPECT_TRUE(Has(body, ">0bit/sec\n")) << body;
  EXPECT_TRUE(Has(body, "</select>\nyear)\n")) << body;
  EXPECT_TRUE(Has(body, "95% bandwidth: ")) << body;
  EXPECT_TRUE(Has(body, "<option selected value=\"")) << body;
  EXPECT_TRUE(Has(body, "+stu+600\"> 600\n</select>\n")) << body;

  // The picture: 564 pixels wide, its white transparent, with the red line
  // of the 95th percentile and the dashed equation curve.
  std::smatch image;
  ASSERT_TRUE(std::regex_search(body, image, std::regex("src=([^ >]*TempImages/[^ >]*\\.gif)>"))) << body;
  const std::string src = image[1].str();
  e2e_http::Response gif = Ask(src.front() == '/' ? src : "/" + src);
  ASSERT_TRUE(gif.complete) << gif.statusLine;
  const std::string path = dir.File("graph.gif");
  WriteFile(path, gif.body);
  const std::string command =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "rgb = im.convert('RGB'); px = set(rgb.getdata()); "
      "print(im.format, im.size[0], im.size[1], im.info.get('transparency'), (255, 0, 0) in px, (204, 0, 0) "
      "in px)\" " +
      path;
  FILE *out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char text[200] = {};
  ASSERT_NE(std::fgets(text, sizeof text, out), nullptr);
  pclose(out);
  EXPECT_EQ(std::string(text).substr(0, 8), "GIF 564 ") << text;
  EXPECT_TRUE(Has(text, " 0 True True")) << text;
}

}  // namespace
