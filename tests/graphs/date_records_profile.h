// A date graph's records made the way the graph makes them, for the growth
// equation and 95th-percentile tests: rows of date/time items of a real
// statistics database (the report-table tests' profile), the boxes of a
// hits cumulative and bar graph or of a bytes bar graph at the default
// sizes, the values and position passes, and a real libgd picture, which a
// test can write as GIF and read back with Debian's Python imaging library.
#pragma once

#include <gd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/date_compare.h"
#include "graphs/date_graph_records.h"
#include "tables/table_profile.h"

namespace graphs_test {

using tables_test::Has;
using tables_test::kDate;
using tables_test::TableProfile;

struct ImageDeleter {
  void operator()(gdImage *image) const { gdImageDestroy(image); }
};

// One row of the date graph: its date/time item text and its measures.
struct DayRow {
  std::string text;
  uint64_t hits;
  double bytes = 0;
};

// What Debian's Python imaging library reads from a GIF: its size, its
// transparent palette index, and the pixels of one colour (their number and
// bounding box, -1 when none).
struct DecodedGif {
  int width = -1, height = -1, transparency = -1;
  long count = -1;
  int minX = -1, minY = -1, maxX = -1, maxY = -1;
};

inline DecodedGif DecodeWithPIL(const std::string &path, int red, int green, int blue) {
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "assert im.format == 'GIF'\n"
      "w, h = im.size\n"
      "t = im.info.get('transparency', -1)\n"
      "rgb = im.convert('RGB')\n"
      "c = (int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))\n"
      "p = [(x, y) for y in range(h) for x in range(w) if rgb.getpixel((x, y)) == c]\n"
      "xs = [x for x, y in p] or [-1]\n"
      "ys = [y for x, y in p] or [-1]\n"
      "print(w, h, t, len(p), min(xs), min(ys), max(xs), max(ys))\n";
  const std::string scriptPath = path + ".py";
  FILE *file = std::fopen(scriptPath.c_str(), "w");
  std::fputs(script.c_str(), file);
  std::fclose(file);
  const std::string command = "/usr/bin/python3 " + scriptPath + " " + path + " " + std::to_string(red) +
                              " " + std::to_string(green) + " " + std::to_string(blue);
  DecodedGif gif;
  FILE *out = popen(command.c_str(), "r");
  if (!out) return gif;
  if (std::fscanf(out, "%d %d %d %ld %d %d %d %d", &gif.width, &gif.height, &gif.transparency, &gif.count,
                  &gif.minX, &gif.minY, &gif.maxX, &gif.maxY) != 8)
    gif.count = -1;
  pclose(out);
  return gif;
}

class DateRecordsProfile {
 public:
  DateRecordsProfile() {
    DBFieldNum(p.globals(), kDateTimeDBField) = kDate;
    ConfigStruct &c = p.config();
    c.date_line_graph_width = 400;
    c.date_line_graph_height = 130;
    c.date_bar_graph_height = 50;
    c.ignore_last_points_for_equation = 1;
    c.sample_time_units = 5;
    c.date_line_graph_equation_line_color = {204, 0, 0};
    offsets.cumulativeDepthX = offsets.cumulativeDepthY = 3;
    offsets.barDepthX = offsets.barDepthY = 5;
  }

  // Counts the rows' items in the database and gives the graph's rows,
  // oldest first.
  TableRows Rows(const std::vector<DayRow> &days) {
    TableRows rows;
    for (const DayRow &day : days) {
      p.Hit(kDate, day.text.c_str(), day.hits ? day.hits : 1, day.bytes ? day.bytes : 1);
      SortedInfo info;
      info.hits = day.hits;
      info.pageViews = day.hits;
      info.bytes = day.bytes;
      info.visitors = day.hits ? 1 : 0;
      rows.emplace_back(p.Num(kDate, day.text.c_str()), info);
    }
    p.Write();
    return rows;
  }

  // The hits graphs (cumulative at the top, bar below) or the bytes bar
  // graph alone, laid out as the date graph lays them out, and the passes
  // run over the rows; the picture is made as the graph makes it.
  void LayOut(const TableRows &rows, GraphType type, bool cumulative, bool bar) {
    const long width = p.config().date_line_graph_width;
    int y = 0;
    bounds = DateGraphBounds();
    bounds.width = static_cast<int>(width);
    if (cumulative) {
      bounds.cumulativeLeft = 82;
      bounds.cumulativeTop = y;
      bounds.cumulativeHeight = static_cast<int>(p.config().date_line_graph_height);
      y += bounds.cumulativeHeight;
    }
    if (bar) {
      bounds.barLeft = 82;
      bounds.barTop = y;
      bounds.barHeight = static_cast<int>(p.config().date_bar_graph_height);
      y += bounds.barHeight;
    }
    times = DateGraphTimes();
    values = DateGraphValues();
    xs = DateGraphXs();
    bars = DateGraphBarCoords();
    const char *first = GetItemFromNum_E(p.ts(), kDate, rows.front().first);
    times.firstTime = static_cast<double>(DateTimeToTimeT_E(p.ts(), first));
    const char *last = GetItemFromNum_E(p.ts(), kDate, rows.back().first);
    times.lastTime = static_cast<double>(DateTimeToTimeT_E(p.ts(), last)) +
                     static_cast<double>(GetDateTimeIntervalLength(last));
    DateGraphComputeValues(p.ts(), rows, type, bounds, offsets, xs, values, times, false);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    ComputeGraphPositionValues(p.ts(), rows, type, bounds, offsets, false, values, bars, xs);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    imageWidth = static_cast<int>(width) + 164;
    imageHeight = y + offsets.labelWidth;
    image.reset(gdImageCreate(imageWidth, imageHeight));
    const int white = gdImageColorAllocate(image.get(), 255, 255, 255);
    gdImageColorTransparent(image.get(), white);
    gdImageFilledRectangle(image.get(), 0, 0, imageWidth, imageHeight, white);
  }

  // The picture written as GIF into the profile's folder, and read back.
  DecodedGif WriteAndDecode(const std::string &name, int red, int green, int blue) {
    const std::string path = p.File(name);
    FILE *file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    if (!file) return DecodedGif();
    gdImageGif(image.get(), file);
    std::fclose(file);
    return DecodeWithPIL(path, red, green, blue);
  }

  // The number of picture pixels of the palette colour (r, g, b) inside and
  // outside the box from (left, top) to (right, bottom).
  std::pair<long, long> CountPixels(int r, int g, int b, int left, int top, int right, int bottom) {
    long inside = 0, outside = 0;
    for (int y = 0; y < imageHeight; y++)
      for (int x = 0; x < imageWidth; x++) {
        const int c = gdImageGetPixel(image.get(), x, y);
        if (gdImageRed(image.get(), c) != r || gdImageGreen(image.get(), c) != g ||
            gdImageBlue(image.get(), c) != b)
          continue;
        if (x >= left && x <= right && y >= top && y <= bottom)
          inside++;
        else
          outside++;
      }
    return {inside, outside};
  }

  TableProfile p;
  DateGraphTimes times;
  DateGraphOffsets offsets;
  DateGraphBounds bounds;
  DateGraphValues values;
  DateGraphXs xs;
  DateGraphBarCoords bars;
  std::unique_ptr<gdImage, ImageDeleter> image;
  int imageWidth = 0, imageHeight = 0;
};

// Consecutive days from 01/Mar/2024, one row each.
inline std::vector<DayRow> Days(const std::vector<uint64_t> &hits, const std::vector<double> &bytes = {}) {
  std::vector<DayRow> days;
  for (size_t i = 0; i < hits.size(); i++) {
    char text[64];
    std::snprintf(text, sizeof text, "%02zu/Mar/2024 __:__:__", i + 1);
    days.push_back({text, hits[i], i < bytes.size() ? bytes[i] : 0});
  }
  return days;
}

}  // namespace graphs_test
