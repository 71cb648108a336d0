/*
 * Builds the date graph of a page: up to eight graphs stacked in one palette picture, with a
 * colour legend and an image map written around it. Data flows from the sorted rows through a time
 * range and per-measure values to pixel positions, which the drawing functions turn into shapes.
 * The arrays bounds, values, xs and bars are indexed by measure, while times and offsets are
 * shared by all measures. The page text is written as the steps run, so their order is also the
 * order on the page: legend, map, picture, equation, percentile.
 */
#include "graphs/date_graph.h"

#include <gd.h>

#include <memory>
#include <string>
#include <utility>

#include "core/date_compare.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/md5.h"
#include "core/thread_struct.h"
#include "database/itemnums.h"
#include "graphs/date_equation.h"
#include "graphs/date_graph_drawing.h"
#include "graphs/date_graph_records.h"
#include "graphs/images.h"
#include "graphs/percentile95.h"
#include "graphs/shaded_colors.h"
#include "language/docs.h"
#include "net/base64.h"
#include "net/net_trace.h"
#include "net/smtp.h"
#include "reports/field_limit.h"
#include "reports/page_descriptor.h"
#include "reports/row_sorting.h"
#include "reports/subview.h"
#include "server/add_to_cgi.h"

namespace {

// What the graph of each measure reads, in the order they are stacked.
struct GraphKind {
  const char *cumulativeElement;
  const char *barElement;
  // A pointer to member, so the table stays constant while the colour is read from the current
  // profile's configuration at each use.
  CCColor ConfigStruct::*color;
  // Holds a {...} label variable, so it has to be written with AddToCGIPageProcessed_E.
  const char *legend;
};
// The order must match GraphType: the loops cast the index to that type, and kHitsGraph and
// kBytesGraph index the arrays laid out alongside this table.
constexpr GraphKind kKinds[kNumGraphTypes] = {
    {"HitsCumulativeGraph", "HitsBarGraph", &ConfigStruct::html_table_bar_color, "{HITS_COLUMN_LABEL}"},
    {"PageViewsCumulativeGraph", "PageViewsBarGraph", &ConfigStruct::page_views_table_bar_color,
     "{PAGE_VIEWS_COLUMN_LABEL}"},
    {"BytesCumulativeGraph", "BytesBarGraph", &ConfigStruct::bandwidth_table_bar_color,
     "{BYTES_COLUMN_LABEL}"},
    {"VisitorsCumulativeGraph", "VisitorsBarGraph", &ConfigStruct::visitors_table_bar_color,
     "{VISITORS_COLUMN_LABEL}"},
};

// Lets unique_ptr free the picture on each early return that an error causes.
struct ImageDeleter {
  void operator()(gdImageStruct *image) const { gdImageDestroy(image); }
};

// The item text of the page's limit on the date/time field ("" without one).
sstring PageDateItem_E(ThreadStruct &ts, const PageDescriptor &page, long dateField) {
  FieldLimit *limit = page.GetFieldLimit(dateField);
  if (!limit) return sstring();
  // An item number of 0 is treated like a missing limit and gives the empty text.
  const unsigned long item = limit->GetSingleEnclosingItemNum_E();
  CHECK_E(ts, sstring());
  if (item == 0) return sstring();
  const char *text = GetItemFromNum_E(ts, dateField, item);
  CHECK_E(ts, sstring());
  return text;
}

// The equation needs more rows than it leaves out at the end, plus four.
bool EnoughRowsForEquation(const ConfigStruct &c, size_t rows) {
  return 4 - c.ignore_last_points_for_equation < static_cast<long>(rows);
}

}  // namespace

void GenerateDateGraph_E(ThreadStruct &ts, const PageDescriptor &page, long dateField, TableRows &rows,
                         const sstring &imageName) {
  GlobalsStruct &g = *ts.globals;
  const ConfigStruct &c = *ts.config;
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  const bool reversed = DateGraphNewestFirst(*subview);
  // A table export draws no picture; a command-line page carries its graph
  // inline.
  if ((g.interactive && !g.cgiRequest && !PicturesInline(ts)) || rows.empty() || ts.exportPageBuffer) return;
  auto visible = [&](const char *element) { return subview->IsViewElementVisible(element); };

  const sstring pageDateItem = PageDateItem_E(ts, page, dateField);
  CHECK_E_VOID(ts);

  DateGraphTimes times;
  {
    // Only the two end rows are read for the time range, so the rows must already be sorted as
    // DateGraphNewestFirst says.
    const char *first = GetItemFromNum_E(ts, dateField, (reversed ? rows.back() : rows.front()).first);
    CHECK_E_VOID(ts);
    times.firstTime = static_cast<double>(DateTimeToTimeT_E(ts, first));
    CHECK_E_VOID(ts);
    // Held as a string because the text is needed twice, with another call that could touch the
    // item's buffer in between.
    const std::string last = GetItemFromNum_E(ts, dateField, (reversed ? rows.front() : rows.back()).first);
    CHECK_E_VOID(ts);
    times.lastTime = static_cast<double>(DateTimeToTimeT_E(ts, last.c_str()));
    CHECK_E_VOID(ts);
    // The item's time is the start of its interval; adding the length makes the range cover the
    // newest interval to its end.
    times.lastTime += static_cast<double>(GetDateTimeIntervalLength(last.c_str()));
    // From here on firstTime is the later time when reversed, so code using the range must take
    // reversed into account.
    if (reversed) std::swap(times.firstTime, times.lastTime);
  }

  DateGraphOffsets offsets;
  if (c.use_3d_graphs) {
    offsets.cumulativeDepthX = offsets.cumulativeDepthY = 3;
    offsets.barDepthX = offsets.barDepthY = 5;
  }

  DateGraphBounds bounds[kNumGraphTypes];
  bool shown[kNumGraphTypes];
  // The next free row of the picture. With line graphs 200 high and bar graphs 100 high, hits take
  // rows from 0 and 200, and page views start at 300; a hidden graph takes no space.
  int y = 0;
  for (int t = 0; t < kNumGraphTypes; t++) {
    DateGraphBounds &b = bounds[t];
    const bool cumulative = visible(kKinds[t].cumulativeElement), bar = visible(kKinds[t].barElement);
    shown[t] = cumulative || bar;
    if (cumulative) {
      b.cumulativeLeft = 82;
      b.cumulativeTop = y;
      b.cumulativeHeight = static_cast<int>(c.date_line_graph_height);
      y += b.cumulativeHeight;
    }
    if (bar) {
      b.barLeft = 82;
      b.barTop = y;
      b.barHeight = static_cast<int>(c.date_bar_graph_height);
      y += b.barHeight;
    }
    if (shown[t]) b.width = static_cast<int>(c.date_line_graph_width);
  }
  // No graph of a measure the profile counts is shown (the measures of its
  // graphs are no longer counted): there is no picture to draw.
  if (y == 0) return;

  const bool percentile = visible("95thPercentileInfo");
  DateGraphValues values[kNumGraphTypes];
  DateGraphXs xs[kNumGraphTypes];
  DateGraphBarCoords bars[kNumGraphTypes];
  for (int t = 0; t < kNumGraphTypes; t++) {
    // The percentile needs the bytes values even when neither bytes graph is shown.
    if (!shown[t] && !(t == kBytesGraph && percentile)) continue;
    DateGraphComputeValues(ts, rows, static_cast<GraphType>(t), bounds[t], offsets, xs[t], values[t], times,
                           reversed);
    CHECK_E_VOID(ts);
  }

  // Leaves 82 pixels on both sides of the graphs for the value labels, the left 82 being
  // cumulativeLeft and barLeft: a graph 600 wide gives a picture 764 wide.
  const int width = static_cast<int>(c.date_line_graph_width) + 164;
  // labelWidth is read after the values loop, which is given offsets. It adds the strip below the
  // last graph where DrawDateGraphTicks writes the interval labels upwards.
  const int height = y + offsets.labelWidth;

  AddToCGIPage_E(ts, "<table align=center><tr>\n");
  CHECK_E_VOID(ts);
  for (int t = 0; t < kNumGraphTypes; t++) {
    if (!shown[t]) continue;
    const sstring color = ColorToHTMLColor(ComputeShadedColor(ts, kTopNormal, c.*kKinds[t].color), -1.0);
    AddToCGIPage_E(ts, "<td width=\"14\" height=\"14\" bgcolor=\"", color.c_str(), "\">\n");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, (std::string("<spacer type=\"block\" width=\"14\" height=\"14\"></td><td>") +
                                 kKinds[t].legend + "</td>\n")
                                    .c_str());
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "<td>&nbsp;&nbsp;&nbsp;&nbsp;</td>\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPageProcessed_E(ts, "</tr></table>\n");
  CHECK_E_VOID(ts);

  std::unique_ptr<gdImageStruct, ImageDeleter> image(gdImageCreate(width, height));
  if (!image) {
    RaisePlain(ts, "The date graph's picture could not be made", __FILE__, __LINE__);
    return;
  }
  // The first colour allocated in a gd palette picture becomes its background, so white has to
  // come before the other colours.
  const int white = gdImageColorAllocate(image.get(), 255, 255, 255);
  gdImageColorTransparent(image.get(), white);
  gdImageFilledRectangle(image.get(), 0, 0, width, height, white);
  const CCColor &tc = c.date_line_graph_text_color;
  const int textColor = gdImageColorAllocate(image.get(), tc.red, tc.green, tc.blue);

  const std::string mapName = "linegraph-" + std::to_string(g.currentSubviewNumber) + ".map";
  // DrawDateGraph writes the area tags of the bars straight to the page, so the drawing loop has
  // to run between the opening and closing map tags.
  AddToCGIPage_E(ts, "<map name=\"", mapName.c_str(), "\">\n");
  CHECK_E_VOID(ts);
  // Stays false when no shown measure has values; then no file, picture tag or equation text is
  // produced.
  bool drawn = false;
  for (int t = 0; t < kNumGraphTypes; t++) {
    if (!shown[t] || values[t].count == 0) continue;
    const GraphType type = static_cast<GraphType>(t);
    // Has to precede DrawDateGraph, which reads the bar coordinates and the x positions.
    ComputeGraphPositionValues(ts, rows, type, bounds[t], offsets, reversed, values[t], bars[t], xs[t]);
    CHECK_E_VOID(ts);
    DrawDateGraph(ts, page, dateField, image.get(), type, bounds[t], offsets, xs[t], values[t], bars[t],
                  times, reversed, c.*kKinds[t].color);
    CHECK_E_VOID(ts);
    DrawDateGraphTicks(ts, page, image.get(), bounds[t], offsets, values[t], xs[t], height, textColor,
                       reversed, type);
    CHECK_E_VOID(ts);
    drawn = true;
    DrawDateGraphLabels(ts, page, image.get(), bounds[t], offsets, values[t], bars[t], times, textColor,
                        type);
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</map>\n");
  CHECK_E_VOID(ts);

  const bool equation = visible("HitsCumulativeGraph") && visible("HitsEquation") && !reversed;
  const bool enoughRows = EnoughRowsForEquation(c, rows.size());
  double A = 0, B = 0, rSquared = 0;
  unsigned long points = 0;
  if (equation && enoughRows) {
    // Draws into the picture, so it must come after the hits graph, which would paint over the
    // curve, and before the file is written.
    DrawDateGraphEquation(ts, image.get(), A, B, rSquared, points, bounds[kHitsGraph], offsets,
                          values[kHitsGraph], times, reversed);
    CHECK_E_VOID(ts);
  }

  const unsigned long intervalLength = static_cast<unsigned long>(times.intervalLength);
  double percentileResult = 0;
  if (percentile) {
    // Comes after the graphs are drawn because it re-sorts the rows, after which reversed no
    // longer describes them, and before the file is written because it is given the picture.
    ComputeGraph95thPercentile_E(ts, rows, image.get(), intervalLength, bounds[kBytesGraph],
                                 values[kBytesGraph], times, offsets, percentileResult);
    CHECK_E_VOID(ts);
  }

  if (drawn) {
    const sstring fileName = g.imageNamePrefix + imageName;
    MakeTempImagesDirectories_E(ts);
    CHECK_E_VOID(ts);
    const sstring path = g.tempImagesDirectory + fileName;
    g.graphImagePathname = path;
    // Written whole under a temporary name and then put in place, so that a
    // failed write never leaves a broken picture behind.
    WriteGifFile_E(ts, image.get(), path, "image_file_permissions");
    CHECK_E_VOID(ts);
    // The steps below work from the file's path, so the picture's memory can go now.
    image.reset();
    if (g.mimeImagesBuffer) {
      AddImageToMIMEImagesBuffer_E(ts, path, imageName);
      CHECK_E_VOID(ts);
    }
    std::string tag = "<center><p><img border=0 width=" + std::to_string(width) +
                      " height=" + std::to_string(height) + " usemap=#" + mapName;
    // Each branch adds the src attribute and closes the tag. The mail form builds its cid from
    // imageName without the prefix, the same name given to AddImageToMIMEImagesBuffer_E.
    if (c.configuration_mode == "send_view_by_email") {
      tag += std::string(" src=cid:") + MD5String(imageName).c_str() + ">\n";
    } else if (PicturesInline(ts)) {
      const std::string address = GifDataAddress_E(ts, path.c_str());
      CHECK_E_VOID(ts);
      tag += " src=\"" + address + "\">\n";
    } else {
      tag += std::string(" src=") + g.tempImagesURL.c_str() + fileName.c_str() + ">\n";
    }
    tag += "<br>\n</center>";
    AddToCGIPage_E(ts, tag.c_str());
    CHECK_E_VOID(ts);
    if (equation) {
      // Besides enough rows the fit needs two points with a running total.
      if (enoughRows && points >= 2) {
        GenerateDateEquationInfo_E(ts, times, A, B, rSquared, points, values[kHitsGraph].total,
                                   pageDateItem.c_str());
        CHECK_E_VOID(ts);
      } else {
        // Also reached when the fit was not tried, as points is then still 0.
        AddToCGIPageProcessed_E(ts, "<p><center>{NOT_ENOUGH_EQUATION_DATA}</center>\n");
        CHECK_E_VOID(ts);
      }
      AddToCGIPage_E(ts, "<p>\n");
      CHECK_E_VOID(ts);
    }
  }
  // Stands outside the drawn block, so the percentile text appears even when there is no picture.
  if (percentile) {
    Generate95thPercentileInfo_E(ts, page, percentileResult, intervalLength, g.currentViewNumber);
    CHECK_E_VOID(ts);
  }
}
