// The pie chart: slices, the closing slice, colours, the image map, the
// caption, and the drawing lock on every way out.
#include "graphs/pie_chart.h"

#include <filesystem>
#include <regex>

#include "config/read_config_file.h"
#include "control/main_body.h"
#include "core/md5.h"
#include "core/pithreads.h"
#include "core/smalloc.h"
#include "fixtures/pil_gif.h"
#include "options/post_config.h"
#include "tables/table_profile.h"

namespace {

using namespace tables_test;

// Runs GeneratePieGraph_E against a small profile and checks all it leaves behind: the GIF's
// pixels, the HTML on the page, the row count and the drawing lock. A test picks a view, builds
// its rows with Rows, which also records their hits in the database, then calls Draw and reads
// back the image file and the page text. The profile and the image directory are shared by the
// steps of one test, so a test that draws several charts takes the page text after each one. The
// colour array is built for the slice limit in force, so changing that limit means calling Colours
// again.
class PieChart : public ::testing::Test {
 protected:
  // The slice limit has to be set before Colours runs, because the colour array is built for it.
  // The directory ends in a slash so that an image name can follow it directly, and the URL is the
  // prefix later expected in the img tag.
  PieChart() {
    executableName = "quarvel";
    ConfigStruct &c = p.config();
    c.max_pie_chart_slices = 20;
    c.pie_chart_width = 150;
    c.pie_chart_height = 75;
    c.pie_chart_depth = 15;
    c.configuration_mode = "view_statistics";
    Colours();
    p.globals().tempImagesDirectory = (images.path() + "/").c_str();
    p.globals().tempImagesURL = "/TempImages/1/127_0_0_1/";
  }
  // executableName is global and would otherwise carry over into later tests. The colour pointer
  // is cleared after the free because p is destroyed only after this body has run and must not be
  // left with a stale pointer.
  ~PieChart() {
    executableName = "";
    quarvel_free(p.config().pieChartColors);
    p.config().pieChartColors = nullptr;
  }
  // The slice colours of the built-in configuration, for the current
  // max_pie_chart_slices.
  void Colours() {
    ReadConfigString_E(p.ts(),
                       "pcsc 1 102 102 255 pcsc 2 153 0 153 pcsc 3 255 102 51 pcsc 4 51 153 51 "
                       "pcsc 5 255 0 153 pcsc 6 153 153 255 pcsc 7 51 255 51 pcsc 8 255 51 255 "
                       "pcsc 9 51 255 255 pcsc 10 153 51 51 pcsc 11 51 51 153 pcsc 12 255 255 204 "
                       "pcsc 13 153 51 255 pcsc 14 153 153 51 pcsc 15 204 153 153 pcsc 16 255 153 51 "
                       "pcsc 17 0 101 101 pcsc 18 204 255 153 pcsc 19 204 101 101 pcsc 20 51 204 204",
                       "test colours", ConfigTypeInternal);
    // Turns the parsed entries into the array the chart reads. With a limit above the 20 colours
    // given here, the further entries repeat from the first.
    PostConfigSetupGraph_E(p.ts());
    // A fatal assertion returns from the function it is in, which works only in a void function
    // and not in a constructor; that is why this check sits in the helper.
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  }
  // Rows of pages "/r1" ... with these hits, each counted in the database.
  TableRows Rows(const std::vector<uint64_t> &hits) {
    TableRows rows;
    for (size_t i = 0; i < hits.size(); i++) {
      std::string name = "/r" + std::to_string(i + 1);
      // A row of 0 hits gets no database traffic, but the Num call below still gives it an item,
      // so an all-zero table has real rows.
      if (hits[i]) p.Hit(kPage, name.c_str(), hits[i]);
      SortedInfo info;
      info.hits = hits[i];
      rows.push_back({p.Num(kPage, name.c_str()), info});
    }
    p.Write();
    return rows;
  }
  // Draws the chart; the count starts at start.
  long Draw(TableRows &rows, const char *image = "hpc-1.gif", long field = kPage, long start = 0) {
    PageDescriptor page(p.ts());
    long count = start;
    // The count goes in by reference and comes back advanced by the rows that got a slice of their
    // own. Errors are left for the caller to check, since one test expects the call to fail.
    GeneratePieGraph_E(p.ts(), page, field, rows, image, count);
    return count;
  }
  std::string Gif(const char *image = "hpc-1.gif") { return images.File(image); }

  TableProfile p;
  test_files::TempDir images;
};

// Each search resumes one character after the last match, so overlapping matches count too: "aa"
// is found twice in "aaa". The tags counted here cannot overlap themselves.
long Count(const std::string &text, const std::string &part) {
  long n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The top-face colour of a slice colour under the default light.
std::array<int, 4> Top(int red, int green, int blue) {
  // The default light gives an upward face 4 / sqrt(29) = 0.7428 and ambient light adds 0.1, which
  // makes 0.8428. The cast truncates: 102 becomes 85 and 255 becomes 214. The final 0 stands for a
  // pixel that is not transparent.
  return {static_cast<int>(red * 0.8428), static_cast<int>(green * 0.8428), static_cast<int>(blue * 0.8428),
          0};
}

TEST_F(PieChart, FiftyThirtyTwentyRunCounterClockwiseFromTheBottom) {
  REQUIRE_PIL();
  const struct {
    bool threeD;
    // In 3D the wall adds the depth of 15 below the ellipse, so the image is 75 + 15 = 90 high; a
    // flat chart keeps 75.
    int height;
  } cases[] = {{true, 90}, {false, 75}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.threeD ? "3D" : "flat");
    p.config().use_3d_graphs = c.threeD;
    p.UseView("field:page", {"HitsColumn", "HitsPieChart"});
    TableRows rows = Rows({50, 30, 20});
    EXPECT_EQ(Draw(rows), 3);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    EXPECT_FALSE(p.globals().usingGD);
    EXPECT_EQ(gd_lock.owner, nullptr);

    // The right half is the first slice, the upper left the second, the
    // lower left the third; the corner is transparent white.
    test_files::PilGif gif = test_files::ReadGifWithPil(Gif(), {{105, 37}, {50, 28}, {57, 49}, {0, 0}});
    ASSERT_TRUE(gif.read) << gif.error;
    EXPECT_EQ(gif.width, 150);
    EXPECT_EQ(gif.height, c.height);
    EXPECT_TRUE(gif.transparentWhite);
    // Flat charts use the configured colour unchanged, while 3D ones show the lit top face.
    auto shade = [&](int r, int g, int b) {
      return c.threeD ? Top(r, g, b) : std::array<int, 4>{r, g, b, 0};
    };
    EXPECT_EQ(gif.pixels[0], shade(102, 102, 255));
    EXPECT_EQ(gif.pixels[1], shade(153, 0, 153));
    EXPECT_EQ(gif.pixels[2], shade(255, 102, 51));
    EXPECT_EQ(gif.pixels[3], (std::array<int, 4>{255, 255, 255, 1}));

    std::string html = p.TakePage();
    // The first area starts at the centre, 150 / 2 and 75 / 2 truncated, and goes from there to
    // the bottom of the ellipse at 75,74, where the first slice begins.
    EXPECT_TRUE(html.starts_with("<map name=hpie1>\n<area shape=poly coords=\"75,37,75,74,")) << html;
    EXPECT_EQ(Count(html, "<area shape=poly"), 3) << html;
    // Each area leads to the page of its row's item.
    for (const char *item : {"/r1", "/r2", "/r3"}) EXPECT_TRUE(Has(html, item)) << item << html;
    EXPECT_TRUE(Has(html, "</map>\n<tr><td>\n<br><img border=0 width=150 height=" + std::to_string(c.height) +
                              " src=/TempImages/1/127_0_0_1/hpc-1.gif usemap=#hpie1>\n</td></tr>\n"))
        << html;
    EXPECT_TRUE(Has(html, "<tr><td align=\"center\" bgcolor=\"" +
                              std::string(ColorToHTMLColor({102, 102, 255}, 0.85).c_str()) + "\">"))
        << html;
    EXPECT_TRUE(Has(html, "Hits\n")) << html;
    // Removing the file makes sure the flat pass cannot read the image left by the 3D pass.
    std::filesystem::remove(Gif());
  }
}

TEST_F(PieChart, RowsPastTheSliceLimitShareOneClosingSlice) {
  const struct {
    const char *name;
    long maxSlices, rowLimit, rows, count, areas;
  } cases[] = {
      {"25 rows at 20 slices", 20, 100, 25, 19, 19},
      {"a row limit of 5 below the slices", 20, 5, 8, 5, 5},
      {"a slice limit of 0", 1, 100, 4, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    p.config().max_pie_chart_slices = c.maxSlices;
    Colours();
    Subview &subview = p.UseView("field:page", {"HitsColumn", "HitsPieChart"});
    subview.maxTableRows = static_cast<int32_t>(c.rowLimit);
    TableRows rows = Rows(std::vector<uint64_t>(static_cast<size_t>(c.rows), 10));
    // With 25 rows and 20 slices, one slice is kept for the remainder: 19 rows are drawn singly
    // and the other 6 share the last. With a row limit of 5, all five rows fit and the other 3
    // share a sixth slice.
    EXPECT_EQ(Draw(rows), c.count);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    std::string html = p.TakePage();
    // The white closing slice gets no area.
    EXPECT_EQ(Count(html, "<area shape=poly"), c.areas) << html;
    // The first row without a slice of its own is number count + 1, such as /r20 after 19 rows. No
    // earlier row's name contains that text, so a plain search is enough.
    EXPECT_FALSE(Has(html, "/r" + std::to_string(c.count + 1))) << html;
  }
}

TEST_F(PieChart, SlicesPastTheConfiguredColoursTakeThemAgainInTurn) {
  REQUIRE_PIL();
  // One slice is reserved for the remainder, so 26 is the smallest limit that lets all 25 rows
  // have their own.
  p.config().max_pie_chart_slices = 26;
  Colours();
  Subview &subview = p.UseView("field:page", {"HitsColumn", "HitsPieChart"});
  subview.maxTableRows = 100;
  TableRows rows = Rows(std::vector<uint64_t>(25, 4));
  EXPECT_EQ(Draw(rows), 25);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  // Slices 21 to 25 take colours 1 to 5; so do the table's swatches.
  for (int slice = 20; slice < 25; slice++) {
    const CCColor &reused = p.config().pieChartColors[slice], &first = p.config().pieChartColors[slice - 20];
    EXPECT_EQ(std::make_tuple(reused.red, reused.green, reused.blue),
              std::make_tuple(first.red, first.green, first.blue))
        << slice;
  }
  // The middle of slice 1 and of slice 21.
  test_files::PilGif gif = test_files::ReadGifWithPil(Gif(), {{80, 59}, {34, 46}});
  ASSERT_TRUE(gif.read) << gif.error;
  EXPECT_EQ(gif.pixels[0], Top(102, 102, 255));
  EXPECT_EQ(gif.pixels[1], Top(102, 102, 255));
}

TEST_F(PieChart, OneRowIsAFullEllipse) {
  REQUIRE_PIL();
  p.UseView("field:page", {"HitsColumn", "HitsPieChart"});
  TableRows rows = Rows({7});
  EXPECT_EQ(Draw(rows), 1);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  // The first four points lie near the top, left, right and bottom of the ellipse, so a gap
  // anywhere in the single slice would show. The fifth, at y 85, is in the 15 rows of wall below
  // it.
  test_files::PilGif gif =
      test_files::ReadGifWithPil(Gif(), {{75, 10}, {20, 37}, {130, 37}, {75, 65}, {75, 85}});
  ASSERT_TRUE(gif.read) << gif.error;
  for (int i = 0; i < 4; i++) EXPECT_EQ(gif.pixels[static_cast<size_t>(i)], Top(102, 102, 255)) << i;
  // Below the ellipse: its front wall, lit from the viewer's side.
  EXPECT_EQ(gif.pixels[4][3], 0);
  EXPECT_NE(gif.pixels[4], Top(102, 102, 255));
  EXPECT_EQ(Count(p.TakePage(), "<area shape=poly"), 1);
}

TEST_F(PieChart, NoTrafficDrawsNothingAndKeepsTheCount) {
  p.UseView("field:page", {"HitsColumn", "HitsPieChart"});
  for (std::vector<uint64_t> hits : {std::vector<uint64_t>{0, 0, 0}, std::vector<uint64_t>{}}) {
    TableRows rows = Rows(hits);
    // Starting at 7 tells an untouched count from one that was reset to 0.
    EXPECT_EQ(Draw(rows, "hpc-1.gif", kPage, 7), 7);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    EXPECT_EQ(p.TakePage(), "");
    EXPECT_TRUE(std::filesystem::is_empty(images.path()));
  }
  p.UseView("field:page", {"HitsColumn", "HitsPieChart"});
  // This row has traffic, so only the hook's answer can keep the chart from being drawn.
  languageHooks.ImagesAvailable = [](ThreadStruct &) { return false; };
  TableRows rows = Rows({5});
  EXPECT_EQ(Draw(rows, "hpc-1.gif", kPage, 7), 7);
  EXPECT_EQ(p.TakePage(), "");
}

TEST_F(PieChart, TheImageNameChoosesTheMeasure) {
  enum Measure { kHits, kPageViews, kBytes, kVisitors };
  const struct {
    const char *image, *map, *caption;
    CCColor colour;
    Measure measure;
  } cases[] = {
      {"hpc-1.gif", "hpie1", "Hits", {102, 102, 255}, kHits},
      {"pvpc-1.gif", "pvpie1", "Page views", {204, 51, 200}, kPageViews},
      {"bpc-1.gif", "bpie1", "Bandwidth", {102, 255, 102}, kBytes},
      {"vpc-1.gif", "vpie1", "Visitors", {255, 102, 102}, kVisitors},
      {"spc-1.gif", "spie1", "Sessions", {52, 204, 204}, kVisitors},
      {"other.gif", "hpie1", "Hits", {102, 102, 255}, kHits},
  };
  p.UseView("field:page", {"HitsColumn", "HitsPieChart"});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.image);
    // Only the chosen measure has traffic, so only it draws a chart.
    SortedInfo row;
    if (c.measure == kHits) row.hits = 5;
    if (c.measure == kPageViews) row.pageViews = 5;
    if (c.measure == kBytes) row.bytes = 5;
    if (c.measure == kVisitors) row.visitors = 5;
    // Rows of a computed table: slices but no areas.
    TableRows rows = {{0, row}, {0, row}};
    EXPECT_EQ(Draw(rows, c.image, -1), 2);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    std::string html = p.TakePage();
    EXPECT_TRUE(html.starts_with(std::string("<map name=") + c.map + ">\n</map>\n")) << html;
    EXPECT_TRUE(Has(html, std::string("usemap=#") + c.map + ">")) << html;
    EXPECT_TRUE(Has(html, std::string("bgcolor=\"") + ColorToHTMLColor(c.colour, 0.85).c_str() + "\">"))
        << html;
    EXPECT_TRUE(Has(html, std::string(c.caption) + "\n")) << html;
    EXPECT_TRUE(test_files::Exists(Gif(c.image)));
  }
}

TEST_F(PieChart, AnEmailedViewRefersToItsMimePart) {
  p.UseView("field:page", {"HitsColumn", "HitsPieChart"});
  p.config().configuration_mode = "send_view_by_email";
  PageBuffer mime(p.ts(), 100);
  p.globals().mimeImagesBuffer = &mime;
  TableRows rows = Rows({3, 1});
  EXPECT_EQ(Draw(rows), 2);
  // The buffer is a local while p outlives it, so the pointer is cleared before an assertion can
  // leave the test early.
  p.globals().mimeImagesBuffer = nullptr;
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  std::string html = p.TakePage();
  EXPECT_TRUE(Has(html, std::string(" src=cid:") + MD5String("hpc-1.gif").c_str() + "\n usemap=#hpie1>"))
      << html;
  EXPECT_TRUE(Has(std::string(mime.GetString(), mime.Length()), "Content-Location: hpc-1.gif"));
}

TEST_F(PieChart, AFailingChartReleasesTheDrawingLock) {
  p.UseView("field:page", {"HitsColumn", "HitsPieChart"});
  // The subdirectory is never created, so opening the image file fails after the chart has been
  // started.
  p.globals().tempImagesDirectory = (images.path() + "/missing/").c_str();
  TableRows rows = Rows({3, 1});
  Draw(rows);
  EXPECT_TRUE(Has(p.TakeErrorText(), "ERROR_CREATE_FILE"));
  EXPECT_FALSE(p.globals().usingGD);
  EXPECT_EQ(gd_lock.owner, nullptr);
  EXPECT_EQ(p.TakePage(), "") << "no map or image rows";
}

}  // namespace
