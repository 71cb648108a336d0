// A pie chart of hundreds of slices, drawn by the built-in server and read
// back with an independent GIF reader: the palette of a GIF holds 256
// colours, and the closing slice that stands for the rows past the slice
// limit keeps its own colour however many slices came before it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "fixtures/pil_gif.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

constexpr int kPages = 600, kShownRows = 500;

// One hit on each of 600 pages.
std::string Lines() {
  std::string text;
  for (int i = 0; i < kPages; i++)
    text += "192.0.2.1 - - [10/Mar/2024:" + std::to_string(10 + i / 3600) + ":" +
            std::to_string(10 + i / 60 % 50) + ":" + std::to_string(10 + i % 50) + " +0000] \"GET /p" +
            std::to_string(i) + ".html HTTP/1.1\" 200 100\n";
  return text;
}

std::string Profile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields +
         DatabaseFields({{"page", 0, 2}, {"date/time", 0, 3}}) + R"(count_hits true
max_pie_chart_slices 1000
use_progress_bar false
config_view_statistics_password ""
)" +
         e2e_statistics::ViewInfo(e2e_statistics::OneSubviewView(
             "Pages", "field:page", "nofilters", "entries", "ViewSidebar,ViewMenu,HitsColumn,HitsPieChart",
             kShownRows, kShownRows));
}

class PieChartPaletteTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    WriteFile(dir.File("access.log"), Lines());
    BuildProfile("site", Profile(dir.File("access.log")));
  }
};

TEST_F(PieChartPaletteTest, TheClosingSliceOfHundredsKeepsItsColour) {
  REQUIRE_PIL();
  e2e_http::Response page = Fetch("/?rfcf+site+cm+vs+asv+0", nullptr, 120);
  ASSERT_TRUE(page.complete) << page.statusLine;
  std::smatch image;
  ASSERT_TRUE(std::regex_search(page.body, image, std::regex("src=(\\S*/TempImages/\\S+/hpc-1\\.gif)")))
      << page.body.substr(0, 5000);
  const std::string address = image[1].str();
  e2e_http::Response gif = Fetch(address.substr(address.find("/TempImages/")), nullptr, 120);
  ASSERT_TRUE(gif.complete) << gif.statusLine;
  WriteFile(dir.File("chart.gif"), gif.body);

  // The 500 shown rows take their slices from the bottom of the ellipse
  // counter-clockwise; the closing slice covers the last sixth.  A point
  // half way out in its middle lies on its top face, whose colour is the
  // closing slice's white shaded for the top (as for the first slice in
  // the page test: 255 x 0.8428 gives 214).
  const double middle = (static_cast<double>(kShownRows) / kPages + 1.0) / 2 * 6.2831853;
  const int x = static_cast<int>(75 + 75 * 0.5 * std::sin(middle));
  const int y = static_cast<int>(37 + 37 * 0.5 * std::cos(middle));
  // Its wall below the rim on the front: at each angle of the slice, the
  // closing slice's white shaded for a wall facing that way (the light
  // from -2, -3, 4), a grey, never the nearest colour of another slice.
  std::vector<std::pair<int, int>> points = {{x, y}, {75, 10}};
  std::vector<int> shades;
  const double light[3] = {-2 / std::sqrt(29.0), -3 / std::sqrt(29.0), 4 / std::sqrt(29.0)};
  for (double angle = 5.35; angle < 6.25; angle += 0.1) {
    const int wallX = static_cast<int>(75 + 75 * std::sin(angle));
    const int wallY = static_cast<int>(37 + 37.5 * std::cos(angle)) + 8;
    points.push_back({wallX, wallY});
    double f = light[0] * std::sin(angle) - light[1] * std::cos(angle);
    if (f < 0) f = 0;
    if (f < 0.9) f += 0.1;
    shades.push_back(static_cast<int>(255 * f));
  }
  test_files::PilGif decoded = test_files::ReadGifWithPil(dir.File("chart.gif"), points);
  ASSERT_TRUE(decoded.read) << decoded.error;
  EXPECT_EQ(decoded.pixels[0], (std::array<int, 4>{214, 214, 214, 0})) << "at " << x << "," << y;
  EXPECT_NE(decoded.pixels[1], (std::array<int, 4>{214, 214, 214, 0})) << "a shown row's slice is coloured";
  for (size_t i = 0; i < shades.size(); i++) {
    const std::array<int, 4> &wall = decoded.pixels[i + 2];
    SCOPED_TRACE("the wall at " + std::to_string(points[i + 2].first) + "," +
                 std::to_string(points[i + 2].second));
    EXPECT_EQ(wall[3], 0) << "drawn";
    EXPECT_EQ(wall[0], wall[1]) << "a grey";
    EXPECT_EQ(wall[1], wall[2]) << "a grey";
    EXPECT_NEAR(wall[0], shades[i], 6) << "the shade of a wall facing that way";
  }
}

}  // namespace
