// The date graph view over real HTTP: a profile built from a small Combined
// log of three days, its date graph page with the legend, the image map and
// the image, the GIF fetched from the temporary images and decoded by
// python3-pil, and the bars' links to their days' pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "fixtures/pil_gif.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

// Four hits on each of 10, 11 and 12 March 2024.
std::string ThreeDays() {
  std::string text;
  for (int i = 0; i < 12; i++)
    text += "192.0.2." + std::to_string(i % 3 + 1) + " - - [" + std::to_string(10 + i / 4) +
            "/Mar/2024:13:0" + std::to_string(i % 4) + ":00 +0000] \"GET /index.html HTTP/1.1\" 200 " +
            std::to_string(100 + i) + "\n";
  return text;
}

std::string Profile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields +
         DatabaseFields({{"hostname", 0, 2}, {"page", 0, 2}, {"date/time", 2, 3}}) + R"(count_hits true
use_progress_bar false
config_view_statistics_password ""
view_info
  standard
  "Date"
    inherit
    collapsed
    "Date" "date_graph" "nofilters" true true chronologically ViewSidebar,ViewMenu,HitsCumulativeGraph,HitsBarGraph 10 20 0 collapsed 
    subview_end
  "Two graphs"
    inherit
    collapsed
    "All days" "date_graph" "inherit" true true chronologically ViewMenu,HitsBarGraph 10 20 0 collapsed 
    "Hidden hosts" "field:hostname" "inherit" false true entries HitsColumn,HitsPieChart 10 20 0 collapsed 
    "One day" "date_graph" "singlefilter:date/time:11/Mar/2024 __:__:__" true true chronologically ViewMenu,HitsBarGraph 10 20 0 collapsed 
    "Hosts" "field:hostname" "inherit" true true entries HitsColumn,HitsPieChart 10 20 0 collapsed 
    subview_end
  view_end
)";
}

// "format width height transparency" of a GIF as python3-pil reads it.
std::string DecodeGif(const std::string &path) {
  return test_files::PilPrint(path, "im.format, im.size[0], im.size[1], im.info.get('transparency')");
}

std::string Unescape(std::string text) {
  for (size_t at = text.find("&amp;"); at != std::string::npos; at = text.find("&amp;", at + 1))
    text.replace(at, 5, "&");
  return text;
}

class DateGraphPageTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    WriteFile(dir.File("access.log"), ThreeDays());
    BuildProfile("site", Profile(dir.File("access.log")));
  }

  // The links of the areas of the page's image map, each with its 6 points.
  static std::vector<std::string> MapLinks(const std::string &html, std::string &mapName) {
    const std::regex map("<map name=\"(linegraph-\\d+\\.map)\">\n((?:<area [^\n]*\n)*)</map>\n");
    std::smatch found;
    std::vector<std::string> links;
    if (!std::regex_search(html, found, map)) return links;
    mapName = found[1].str();
    const std::string areas = found[2].str();
    const std::regex area("<area shape=poly coords=\"(?:-?\\d+,){11}-?\\d+\" href=\"?([^\" >]+)\"?>\n");
    for (auto it = std::sregex_iterator(areas.begin(), areas.end(), area); it != std::sregex_iterator(); ++it)
      links.push_back(Unescape((*it)[1].str()));
    return links;
  }
  // The link's own request, under the page's temporary configuration.
  static std::string Target(const std::string &link) { return link.front() == '/' ? link : "/" + link; }
};

TEST_F(DateGraphPageTest, TheDateGraphViewShowsLegendMapAndImage) {
  // The profile shows the date/time field from its days down, so the whole
  // period has one bar per day.
  std::string mapName;
  std::string target = "/?rfcf+%22site%22+cm+vs+asv+0";
  e2e_http::Response page = Fetch(target);
  ASSERT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
  const std::string &html = page.body;
  const std::vector<std::string> links = MapLinks(html, mapName);
  ASSERT_EQ(links.size(), 3u) << html;
  EXPECT_TRUE(Has(html, "<td width=\"14\" height=\"14\" bgcolor=\"#5555d6\">")) << html;
  std::smatch found;
  const std::regex image("<img border=0 width=564 height=250 usemap=#" + mapName + " src=([^ >]+)>");
  ASSERT_TRUE(std::regex_search(html, found, image)) << html;
  const std::string src = found[1].str();
  EXPECT_TRUE(Has(src, "TempImages/")) << src;
  e2e_http::Response gif = Fetch(src);
  ASSERT_TRUE(gif.complete) << gif.statusLine;
  EXPECT_EQ(gif.Header("content-type"), "image/gif");
  WriteFile(dir.File("graph.gif"), gif.body);
  EXPECT_EQ(DecodeGif(dir.File("graph.gif")), "GIF 564 250 0");

  // Each bar leads to the page of its day: the first to 10 March alone.
  const char *days[3] = {"10/Mar/2024", "11/Mar/2024", "12/Mar/2024"};
  for (int d = 0; d < 3; d++) {
    SCOPED_TRACE(days[d]);
    const std::string &link = links[static_cast<size_t>(d)];
    e2e_http::Response day = Fetch(Target(link));
    ASSERT_TRUE(day.complete) << day.statusLine;
    EXPECT_TRUE(Has(day.body, days[d])) << link << "\n" << day.body;
    for (int other = 0; other < 3; other++)
      if (other != d) {
        EXPECT_FALSE(Has(day.body, std::string(days[other]) + "<")) << link;
      }
  }
}

TEST_F(DateGraphPageTest, EachSubviewsPicturesAreNamedByItsNumberOnThePage) {
  // Four subviews, the second hidden: the pictures carry the number of
  // their subview on the page, hidden ones counted, so the two graphs and
  // the pie chart have pictures (and image maps) of their own.
  e2e_http::Response page = Fetch("/?rfcf+%22site%22+cm+vs+asv+1");
  ASSERT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
  const std::string &html = page.body;
  EXPECT_FALSE(Has(html, "Hidden hosts")) << html;
  struct Picture {
    const char *map, *name;
    bool quoted;
  };
  const Picture pictures[] = {{"linegraph-1.map", "lg1.gif", true},
                              {"linegraph-3.map", "lg3.gif", true},
                              {"hpie4", "hpc-4.gif", false}};
  std::set<std::string> bodies;
  for (const Picture &picture : pictures) {
    SCOPED_TRACE(picture.name);
    EXPECT_TRUE(Has(html, std::string("<map name=") + (picture.quoted ? "\"" : "") + picture.map)) << html;
    std::smatch found;
    const std::regex image("<img [^>]*usemap=#" + std::string(picture.map) + "[ >][^>]*");
    ASSERT_TRUE(std::regex_search(html, found, image)) << html;
    const std::string tag = found[0].str();
    ASSERT_TRUE(std::regex_search(tag, found, std::regex(" src=([^ >]+)"))) << tag;
    const std::string src = found[1].str();
    EXPECT_TRUE(src.size() > std::strlen(picture.name) &&
                src.compare(src.size() - std::strlen(picture.name), std::string::npos, picture.name) == 0)
        << src;
    e2e_http::Response gif = Fetch(src);
    ASSERT_TRUE(gif.complete) << gif.statusLine;
    EXPECT_EQ(gif.Header("content-type"), "image/gif");
    const std::string file = dir.File(picture.name);
    WriteFile(file, gif.body);
    EXPECT_EQ(DecodeGif(file).substr(0, 4), "GIF ");
    bodies.insert(gif.body);
  }
  // Three bars against one: each graph's own picture was served.
  EXPECT_EQ(bodies.size(), 3u);
  for (const char *other : {"lg2.gif", "lg4.gif", "hpc-1.gif", "hpc-2.gif", "linegraph-2.map"})
    EXPECT_FALSE(Has(html, other)) << other;
}

TEST_F(DateGraphPageTest, AYearOrMonthFilterShowsTheDaysInsideIt) {
  // The profile keeps the date/time field from its days down, so no year or
  // month is an item; such a period stands for the days inside it.
  struct Case {
    const char *period;
    size_t bars;
  } cases[] = {{"__/___/2024", 3}, {"__/Mar/2024", 3}, {"11/Mar/2024", 1}, {"__/___/2023", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.period);
    e2e_http::Response page =
        Fetch(std::string("/?rfcf+%22site%22+cm+vs+asv+1+filters+%22singlefilter:date/time:") + c.period +
              "%20__:__:__%22");
    ASSERT_TRUE(page.complete) << page.statusLine;
    const std::string graph = page.body.substr(0, page.body.find("linegraph-3.map"));
    std::string mapName;
    EXPECT_EQ(MapLinks(graph, mapName).size(), c.bars) << page.body;
    if (c.bars) {
      EXPECT_EQ(mapName, "linegraph-1.map");
    }
  }
}

}  // namespace
