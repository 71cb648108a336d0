// The date graph subview on a real date/time field: the legend, the image
// map, the image tag and the GIF file (decoded by python3-pil), in both
// orders and for an e-mailed view, and the cases that write nothing.
#include "graphs/date_graph.h"

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "config/read_config_file.h"
#include "control/main_body.h"
#include "core/md5.h"
#include "database/itemnums.h"
#include "fixtures/pil_gif.h"
#include "fixtures/test_files.h"
#include "graphs/date_graph_drawing.h"
#include "options/field_roles.h"
#include "reports/table_data.h"
#include "server/page_buffer.h"
#include "tables/table_profile.h"

namespace {

using namespace tables_test;

// What python3-pil reads in a GIF: "format width height transparency-index
// r,g,b of each asked pixel".
std::string DecodeGif(const std::string &path, const std::vector<std::pair<int, int>> &pixels = {}) {
  // Each pixel becomes a Python tuple, so {400, 175} and {82, 0} give "(400,175),(82,0),"; Python
  // accepts the trailing comma, and no pixels leave an empty list. Before the colours the output
  // also holds the raw value at (0, 0), a palette index. In "GIF 564 250 0 0" the last two zeros
  // are the transparency index and that corner, which is therefore transparent.
  std::string points;
  for (auto [x, y] : pixels) points += "(" + std::to_string(x) + "," + std::to_string(y) + "),";
  return test_files::PilPrint(
      path,
      "im.format, im.size[0], im.size[1], im.info.get('transparency'), im.getpixel((0, 0)),"
      " ' '.join('%d,%d,%d' % im.convert('RGB').getpixel(p) for p in [" +
          points + "])");
}

// The search resumes one character after the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa".
size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The same three days of 10, 20 and 40 hits stand in the database and in rows, which the graph
// receives directly. Each test gets its own image directory and changes the configuration or
// globals before it asks for the graph.
class DateGraph : public ::testing::Test {
 protected:
  DateGraph() {
    executableName = "quarvel";
    // The tests reach the graph through the hook in tableSubviewHooks, so it must be registered
    // before the first call.
    RegisterDateGraph();
    GlobalsStruct &g = p.globals();
    ConfigStruct &c = p.config();
    DBFieldNum(g, kDateTimeDBField) = kDate;
    c.count_hits = c.count_page_views = c.count_bandwidth = c.count_visitors = 1;
    c.configuration_mode = "view_statistics";
    // The expected image sizes follow from these three numbers. The width is 400 plus 164 for the
    // margins, 564. The height is the sum of the visible graphs plus 70: 130 + 50 + 70 = 250 with
    // both, 50 + 70 = 120 with the bars alone.
    c.date_line_graph_width = 400;
    c.date_line_graph_height = 130;
    c.date_bar_graph_height = 50;
    c.ignore_last_points_for_equation = 1;
    c.make_graph_bars_clickable = 1;
    c.date_line_graph_background_color = {255, 255, 255};
    // The decoded pixel at x 82, y 0 is compared with this colour, so changing it changes that
    // expectation too.
    c.date_line_graph_outline_color = {204, 204, 204};
    c.date_line_graph_text_color = {0, 0, 0};
    c.image_file_permissions = 0666;
    c.default_permissions = 0644;
    g.interactive = true;
    // The mode set above needs a request: with this flag off the same graph writes neither page
    // text nor file, as a later test checks.
    g.cgiRequest = true;
    // The slash belongs to the value, because the image name is joined straight to it; the path
    // checked later is the directory, one slash and the name.
    g.tempImagesDirectory = (images.path() + "/").c_str();
    g.tempImagesURL = "/temp/";
    g.tempImagesDirectoriesMade = true;
    const char *days[3] = {"01/Jan/2026 10:00:00", "02/Jan/2026 10:00:00", "03/Jan/2026 10:00:00"};
    const char *items[3] = {"01/Jan/2026 __:__:__", "02/Jan/2026 __:__:__", "03/Jan/2026 __:__:__"};
    const uint64_t hits[3] = {10, 20, 40};
    for (int d = 0; d < 3; d++) p.Hit(kDate, days[d], hits[d]);
    p.Write();
    // The hits were stored at 10:00, but each row uses the item of the whole day, with the time
    // left blank. Rows run oldest first, and bytes are 100 per hit: 1000, 2000 and 4000.
    for (int d = 0; d < 3; d++) {
      SortedInfo info;
      info.hits = info.pageViews = hits[d];
      info.bytes = 100.0 * static_cast<double>(hits[d]);
      info.visitors = 1;
      rows.push_back({p.Num(kDate, items[d]), info});
    }
  }
  // The hook and the program name are globals that outlive the fixture, so both are put back for
  // the tests that run after it.
  ~DateGraph() {
    tableSubviewHooks.GenerateDateGraph_E = nullptr;
    executableName = "";
  }

  // The subview of the date/time field with the visible elements; its page.
  std::string Graph(std::vector<const char *> elements, const char *sortBy = "chronologically") {
    // The sort order only names the direction; the rows must already come in that order, so they
    // are reversed here to match it. The image gets another name for that direction. Since any
    // error fails the test here, the error case calls the hook itself.
    Subview &subview = p.UseView("date_graph", elements);
    subview.sortBy = sortBy;
    const bool reversed = std::string(sortBy) == "reverse_chronologically";
    TableRows given = rows;
    if (reversed) given.assign(rows.rbegin(), rows.rend());
    PageDescriptor page(p.ts());
    tableSubviewHooks.GenerateDateGraph_E(p.ts(), page, kDate, given, reversed ? "rclg1.gif" : "lg1.gif");
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    return p.TakePage();
  }
  std::string Image(const std::string &name) { return images.path() + "/" + name; }

  TableProfile p;
  test_files::TempDir images;
  TableRows rows;
};

TEST_F(DateGraph, TheDefaultHitsGraphsMakeOneImageOf564By250) {
  const std::string html = Graph({"HitsCumulativeGraph", "HitsBarGraph"});
  EXPECT_TRUE(Has(html,
                  "<table align=center><tr>\n<td width=\"14\" height=\"14\" bgcolor=\"#5555d6\">\n"
                  "<spacer type=\"block\" width=\"14\" height=\"14\"></td><td>Hits</td>\n"
                  "<td>&nbsp;&nbsp;&nbsp;&nbsp;</td>\n</tr></table>\n"))
      << html;
  EXPECT_EQ(Count(html, "bgcolor="), 1u);
  // One area per day: the outline of its 3D bar.  The first day's bar
  // spans x 89 to 216 and stands 8 pixels above the bottom at 179.
  EXPECT_TRUE(Has(html,
                  "<map name=\"linegraph-1.map\">\n<area shape=poly coords=\"84,166,211,166,216,171,216,179,"
                  "89,179,84,174\" href="))
      << html;
  // Six corners make twelve numbers, eleven of them followed by a comma. The bar's front runs from
  // x 89 and y 171, and the depth of 5 moves its far edges to x 84 and y 166.
  const std::regex area("<area shape=poly coords=\"(-?\\d+,){11}-?\\d+\" href=[^ >]+>\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(html.begin(), html.end(), area), std::sregex_iterator()), 3);
  EXPECT_TRUE(Has(html,
                  "</map>\n<center><p><img border=0 width=564 height=250 usemap=#linegraph-1.map "
                  "src=/temp/lg1.gif>\n<br>\n</center>"))
      << html;
  EXPECT_FALSE(Has(html, "</b>"));
  EXPECT_EQ(p.globals().graphImagePathname, sstring(Image("lg1.gif").c_str()));
  // White is transparent; the third day's bar front has the front shade of
  // the hits colour (102 102 255 lit from the side: 67 67 167).
  EXPECT_EQ(DecodeGif(Image("lg1.gif"), {{400, 175}, {82, 0}}), "GIF 564 250 0 0 67,67,167 204,204,204");
}

TEST_F(DateGraph, TheLegendListsOnlyTheMeasuresWithAVisibleGraph) {
  // The visitors graph is named first here, yet the legend must list page views first: its order
  // does not follow the list of elements.
  const std::string html = Graph({"VisitorsCumulativeGraph", "PageViewsBarGraph"});
  // Colour and name are searched as one piece of text, so a swatch beside the wrong measure is not
  // found.
  const size_t pageViews = html.find(
      "bgcolor=\"#ab2aa8\">\n<spacer type=\"block\" width=\"14\" height=\"14\">"
      "</td><td>Page views</td>");
  const size_t visitors = html.find(
      "bgcolor=\"#d65555\">\n<spacer type=\"block\" width=\"14\" height=\"14\">"
      "</td><td>Visitors</td>");
  ASSERT_NE(pageViews, std::string::npos) << html;
  ASSERT_NE(visitors, std::string::npos) << html;
  EXPECT_LT(pageViews, visitors);
  EXPECT_EQ(Count(html, "bgcolor="), 2u);
  // The page views bar graph (50) lies above the visitors cumulative graph
  // (130), with the labels below: 250 high again.
  EXPECT_EQ(Count(html, "<area "), 3u);
  EXPECT_EQ(DecodeGif(Image("lg1.gif")), "GIF 564 250 0 0");
}

TEST_F(DateGraph, NewestFirstDrawsTheNewestDayAtTheLeft) {
  const std::string html = Graph({"HitsCumulativeGraph", "HitsBarGraph"}, "reverse_chronologically");
  // The map still runs oldest first: the first area is the first day's bar,
  // now at the right (x 347 to 474).
  EXPECT_TRUE(Has(html,
                  "<map name=\"linegraph-1.map\">\n<area shape=poly coords=\"342,166,469,166,474,171,474,179,"
                  "347,179,342,174\" href="))
      << html;
  EXPECT_TRUE(Has(html, "src=/temp/rclg1.gif>")) << html;
  EXPECT_FALSE(Has(html, "NOT_ENOUGH")) << html;
  // The newest day's tall bar stands at the left now.
  EXPECT_EQ(DecodeGif(Image("rclg1.gif"), {{150, 175}}), "GIF 564 250 0 0 67,67,167");
}

TEST_F(DateGraph, UnclickableBarsLeaveTheMapEmpty) {
  p.config().make_graph_bars_clickable = 0;
  // The map itself must still be written, because the image tag refers to it by name.
  const std::string html = Graph({"HitsBarGraph"});
  EXPECT_TRUE(Has(html, "<map name=\"linegraph-1.map\">\n</map>\n")) << html;
  EXPECT_TRUE(Has(html, "width=564 height=120 ")) << html;
  EXPECT_EQ(DecodeGif(Image("lg1.gif")), "GIF 564 120 0 0");
}

TEST_F(DateGraph, AnEmailedViewNamesTheImageByItsDigestAndAttachesIt) {
  p.config().configuration_mode = "send_view_by_email";
  // The image part is collected in this buffer, so it must exist before the graph is made. The
  // test owns it.
  p.globals().mimeImagesBuffer = new PageBuffer(p.ts(), 100);
  const std::string html = Graph({"HitsCumulativeGraph", "HitsBarGraph"});
  // The digest is that of the file name, not of the image's bytes. The same value must stand in
  // the tag and in the part's Content-Id, or the mail program cannot match the two.
  EXPECT_TRUE(Has(html, std::string(" src=cid:") + MD5String("lg1.gif").c_str() + ">\n")) << html;
  const std::string parts = p.globals().mimeImagesBuffer->GetString();
  EXPECT_TRUE(Has(parts, "Content-Location: lg1.gif\r\n")) << parts;
  EXPECT_TRUE(Has(parts, std::string("Content-Id: <") + MD5String("lg1.gif").c_str() + ">\r\n")) << parts;
  delete p.globals().mimeImagesBuffer;
  // The global would otherwise keep pointing at the deleted buffer.
  p.globals().mimeImagesBuffer = nullptr;
}

TEST_F(DateGraph, NoRowsOrADynamicPageOutsideARequestWriteNothing) {
  // The hook is called directly because Graph would pass the fixture's three rows.
  TableRows none;
  p.UseView("date_graph", {"HitsCumulativeGraph", "HitsBarGraph"});
  PageDescriptor page(p.ts());
  tableSubviewHooks.GenerateDateGraph_E(p.ts(), page, kDate, none, "lg1.gif");
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(p.TakePage(), "");

  p.globals().cgiRequest = false;
  EXPECT_EQ(Graph({"HitsCumulativeGraph", "HitsBarGraph"}), "");
  // An empty page alone would not show that no image was drawn, so the disk and the recorded path
  // are checked as well.
  EXPECT_FALSE(std::filesystem::exists(Image("lg1.gif")));
  EXPECT_EQ(p.globals().graphImagePathname, sstring());
}

TEST_F(DateGraph, AnImageThatCannotBeWrittenIsAClearError) {
  // Opening a file for writing does not create its directory, so the image cannot be created in
  // this one, which does not exist.
  p.globals().tempImagesDirectory = (images.path() + "/missing/").c_str();
  p.UseView("date_graph", {"HitsBarGraph"});
  PageDescriptor page(p.ts());
  TableRows given = rows;
  tableSubviewHooks.GenerateDateGraph_E(p.ts(), page, kDate, given, "lg1.gif");
  ASSERT_TRUE(p.ts().errorOccurred);
  EXPECT_TRUE(Has(p.TakeErrorText(), "{ERROR_CREATE_FILE}"));
  // A tag for an image that was not written would show as a broken picture.
  EXPECT_FALSE(Has(p.TakePage(), "<img "));
}

TEST_F(DateGraph, ValueLabelsStepByPowersNearHalfTheTop) {
  // In these cases the step is the largest power not above half the top: 15000 gives 7500 and so
  // 1000, and 70 gives 35 and so 10. Bytes use powers of two: half of 700 is 350, which gives 256.
  // The value is labelled on its own and need not be a multiple of the step, as 12 shows.
  const struct {
    GraphType type;
    double top, step, value;
    const char *label;
  } cases[] = {
      {kHitsGraph, 15000, 1000, 2000, "2,000"},
      {kPageViewsGraph, 70, 10, 30, "30"},
      {kBytesGraph, 3000000, 1048576, 2097152, "2M"},
      {kBytesGraph, 700, 256, 512, "512b"},
      {kVisitorsGraph, 30, 10, 12, "12"},
  };
  // The comma in "2,000" comes from this setting, so it must be read before the labels are made.
  ReadConfigString_E(p.ts(), "number_thousands_divider \",\"\n", "test profile", ConfigTypeInternal);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.top);
    EXPECT_EQ(DateGraphLabelStep(c.type, c.top), c.step);
    EXPECT_EQ(DateGraphValueLabel_E(p.ts(), c.type, c.value), sstring(c.label));
  }
  // Counts are scaled by the entries skipped.
  ReadConfigString_E(p.ts(), "skip_log_entries 1\n", "test profile", ConfigTypeInternal);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  // With one entry skipped for each one read, a count stands for twice as many hits: 600 becomes
  // 1,200. The divider read earlier still applies.
  EXPECT_EQ(DateGraphValueLabel_E(p.ts(), kHitsGraph, 600), sstring("1,200"));
  // Visitors are not multiplied, so the same 600 stays as it is.
  EXPECT_EQ(DateGraphValueLabel_E(p.ts(), kVisitorsGraph, 600), sstring("600"));
}

}  // namespace
