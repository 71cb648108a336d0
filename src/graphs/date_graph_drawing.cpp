/*
 * Draws one measure of the date graph into a gd picture: the cumulative area with its slanted top,
 * the bars with their faces, the ticks and the value labels. The three Draw functions share the
 * bounds, offsets and values computed beforehand, and a height of 0 means that the graph is
 * skipped. Depth is imitated by painting order, with later shapes covering earlier ones, so the
 * order of the fills is part of the result. DrawDateGraph also writes the links of the bars to the
 * page, so its caller must have an image map open.
 */
#include "graphs/date_graph_drawing.h"

#include <gd.h>
#include <gdfonts.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "graphs/shaded_colors.h"
#include "language/docs.h"
#include "reports/field_limit.h"
#include "reports/page_descriptor.h"
#include "server/add_to_cgi.h"
#include "tables/make_link.h"

namespace {

// Directions of the visible faces for shading: x runs to the right, z upwards, and the front faces
// the viewer along negative y.
constexpr Vector3D kFrontNormal = {0, -1, 0};
constexpr Vector3D kSideNormal = {-1, 0, 0};

struct Quad {
  // The corners must go round the outline in order, as gd joins them in sequence; two swapped
  // corners would give a crossed shape.
  gdPoint points[4];
};

void Fill(gdImageStruct *image, const Quad &quad, int color) {
  // The cast is needed because gd's parameter is not const, although it only reads the points.
  gdImageFilledPolygon(image, const_cast<gdPoint *>(quad.points), 4, color);
}

// The palette entry nearest to the shade of a cumulative segment from
// (xa, ya) to (xb, yb), heights counted up from the graph's bottom.
int SlopeColor(ThreadStruct &ts, gdImageStruct *image, const CCColor &base, int xa, int ya, int xb, int yb,
               bool reversed) {
  // The signs turn round when reversed because that walk starts at the right end, which keeps z
  // from going negative as x falls. Going forward from (0, 0) to (3, 4) gives (4, 0, 3), scaled
  // below by its length 5 to (0.8, 0, 0.6).
  Vector3D normal = reversed ? Vector3D{static_cast<double>(ya - yb), 0, static_cast<double>(xa - xb)}
                             : Vector3D{static_cast<double>(yb - ya), 0, static_cast<double>(xb - xa)};
  const double length = std::sqrt(normal.x * normal.x + normal.z * normal.z);
  // Equal end points, such as two intervals on the same pixel with an unchanged total, would
  // otherwise divide by zero.
  if (length == 0)
    normal = kSideNormal;
  else
    normal = {normal.x / length, 0, normal.z / length};
  const CCColor shade = ComputeShadedColor(ts, normal, base);
  // Picks an existing entry instead of allocating one per segment, which could fill the 256 colour
  // palette. It relies on the ramp that DrawDateGraph allocates before the first walk.
  return gdImageColorClosest(image, shade.red, shade.green, shade.blue);
}

// The cumulative graph's box in the picture and its depths.
struct CumulativeBox {
  // B is the row just below the box, so B - 1 is the outline and B - 2 the lowest row that may be
  // filled.
  int L, B, dX, dY;
  // The area below a segment, down to the graph's bottom.
  Quad Area(int xa, int ya, int xb, int yb) const {
    // With L 82 and B 200, the segment (10, 20) to (14, 30) gives the corners (92, 179), (96,
    // 169), (96, 198) and (92, 198).
    return {{{L + xa, B - ya - 1}, {L + xb, B - yb - 1}, {L + xb, B - 2}, {L + xa, B - 2}}};
  }
  // The slanted top of a segment, reaching back by the graph's depth.
  Quad Ribbon(int xa, int ya, int xb, int yb) const {
    // The front edge is the same as the top edge of Area, so the two shapes meet without a gap.
    // With depths of 3 the segment above has its back edge from (89, 176) to (93, 166).
    return {{{L + xa - dX, B - ya - dY - 1},
             {L + xb - dX, B - yb - dY - 1},
             {L + xb, B - yb - 1},
             {L + xa, B - ya - 1}}};
  }
};

// One walk along the running total: the areas below the segments when
// areas, else their ribbons.
void WalkCumulative(ThreadStruct &ts, gdImageStruct *image, const CumulativeBox &box,
                    const DateGraphOffsets &offsets, const DateGraphBounds &bounds, const DateGraphXs &xs,
                    const DateGraphValues &values, const DateGraphTimes &times, bool reversed, bool areas,
                    int front, const CCColor &base) {
  // The walk starts at height zero on the first interval's middle, so the first segment rises to
  // that interval's total. Reading element 0 requires at least one value, which DrawDateGraph
  // checks.
  int xa = TimeToX(times.middleTimes[0], offsets, bounds, times, reversed);
  int ya = CumulativeValueToY(0, offsets, bounds, values);
  for (int i = 0; i < values.count; i++) {
    const size_t r = static_cast<size_t>(i);
    const int xb = xs.middleXs[r], yb = values.cumulativeYs[r];
    if (areas)
      Fill(image, box.Area(xa, ya, xb, yb), front);
    else
      Fill(image, box.Ribbon(xa, ya, xb, yb), SlopeColor(ts, image, base, xa, ya, xb, yb, reversed));
    xa = xb;
    ya = yb;
  }
}

}  // namespace

// The largest power of 2 (bytes) or 10 not above half of top, when top is at least 2. For 5000 the
// half is 2500, giving steps of 2048 for bytes and 1000 for the others. The value must be above
// zero because of the logarithm; the callers here test that.
double DateGraphLabelStep(GraphType type, double top) {
  if (type == kBytesGraph) return std::pow(2.0, std::trunc(std::log(top * 0.5) / std::log(2.0)));
  return std::pow(10.0, std::trunc(std::log10(top * 0.5)));
}

sstring DateGraphValueLabel_E(ThreadStruct &ts, GraphType type, double value) {
  switch (type) {
    case kHitsGraph:
    case kPageViewsGraph:
      return HitsOrBytes(ts, true, value, false, true, false, false);
    case kBytesGraph:
      return HitsOrBytes(ts, false, value, false, true, true, false);
    case kVisitorsGraph: {
      std::string text = DoubleToString_E(ts, value);
      CHECK_E(ts, sstring());
      // Whole numbers lose their decimals, so 12.00 becomes 12 while 12.50 stays. The size test
      // keeps the start position from wrapping below zero.
      if (text.size() >= 3 && text.compare(text.size() - 3, 3, ".00") == 0) text.resize(text.size() - 3);
      return text.c_str();
    }
  }
  return sstring();
}

void DrawDateGraph(ThreadStruct &ts, const PageDescriptor &page, long dateField, gdImageStruct *image,
                   GraphType, DateGraphBounds &bounds, DateGraphOffsets &offsets, const DateGraphXs &xs,
                   const DateGraphValues &values, const DateGraphBarCoords &bars, const DateGraphTimes &times,
                   bool reversed, const CCColor &color) {
  const ConfigStruct &c = *ts.config;
  const int L = bounds.cumulativeLeft, T = bounds.cumulativeTop, H = bounds.cumulativeHeight,
            W = bounds.width;
  const int bL = bounds.barLeft, bT = bounds.barTop, bH = bounds.barHeight;
  const int bX = offsets.barDepthX, bY = offsets.barDepthY;
  const CumulativeBox box{L, T + H, offsets.cumulativeDepthX, offsets.cumulativeDepthY};
  const int n = values.count;

  // gdImageColorAllocate takes a new palette entry even for a colour already present and returns
  // -1 when all 256 are used. The ramp below alone takes 50 entries per measure, 200 with four
  // measures, so further colours must be added sparingly.
  const int front = AllocateShadedColor(ts, kFrontNormal, image, color);
  const int side = AllocateShadedColor(ts, kSideNormal, image, color);
  const int top = AllocateShadedColor(ts, kTopNormal, image, color);
  const int barFront = AllocateShadedColor(ts, kFrontNormal, image, color);
  const CCColor &bg = c.date_line_graph_background_color;
  const int background = gdImageColorAllocate(image, bg.red, bg.green, bg.blue);
  const CCColor &ol = c.date_line_graph_outline_color;
  const int outline = gdImageColorAllocate(image, ol.red, ol.green, ol.blue);

  // gd includes both corners of a rectangle, hence the - 1. The backgrounds go before the
  // outlines, which share their border pixels.
  if (H != 0) gdImageFilledRectangle(image, L, T, L + W - 1, T + H - 1, background);
  if (bH != 0) gdImageFilledRectangle(image, bL, bT, bL + W - 1, bT + bH - 1, background);
  if (H != 0) gdImageRectangle(image, L, T, L + W - 1, T + H - 1, outline);
  if (bH != 0) gdImageRectangle(image, bL, bT, bL + W - 1, bT + bH - 1, outline);

  // A ramp of darker shades, so that every slope finds a near entry.
  for (int k = 0; k < 50; k++) {
    // The factor runs from 0 to 0.98; a red of 200 becomes 100 at k = 25.
    const double f = k * 0.02;
    gdImageColorAllocate(image, static_cast<int>(f * color.red), static_cast<int>(f * color.green),
                         static_cast<int>(f * color.blue));
  }
  // An empty measure keeps its frame, but everything below reads the first or last element.
  if (n == 0) return;

  // Chronologically the areas go first and the ribbons over the bars;
  // newest first the other way round.
  if (H != 0)
    WalkCumulative(ts, image, box, offsets, bounds, xs, values, times, reversed, !reversed, front, color);

  if (bH != 0) {
    // No bar can start at INT_MIN, so the first one is not skipped.
    int lastLeft = INT_MIN, lastTop = 0;
    for (int k = 0; k < n; k++) {
      // Both sort orders draw from the right edge to the left, so that a bar's front covers the
      // side face that its right neighbour extends towards it.
      const size_t i = static_cast<size_t>(reversed ? k : n - 1 - k);
      // Bar coordinates are positions in the whole picture, unlike middleXs and cumulativeYs,
      // which count from the graph's left and bottom.
      const int x1 = bars.leftXs[i], x2 = bars.rightXs[i], y1 = bars.topYs[i], y2 = bars.bottomYs[i];
      // A lower bar at the same x as the last one drawn would be hidden.
      if (x1 == lastLeft && y1 > lastTop) continue;
      // y grows downwards, so a smaller top is a higher bar; a bar of equal or greater height at
      // the same x is still drawn over the last one.
      lastLeft = x1;
      lastTop = y1;
      Fill(image, {{{x1 - bX, y1 - bY}, {x1, y1}, {x1, y2}, {x1 - bX, y2 - bY}}}, side);
      Fill(image, {{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}}, barFront);
      Fill(image, {{{x1 - bX, y1 - bY}, {x2 - bX, y1 - bY}, {x2, y1}, {x1, y1}}}, top);
    }
  }

  if (H != 0) {
    const int dX = box.dX, dY = box.dY, B = box.B;
    const int capTop = AllocateShadedColor(ts, kTopNormal, image, color);
    // The index of the point furthest right. From there the cap carries its total on flat to the
    // right edge, stopping short of it by the depth.
    const size_t right = reversed ? 0 : static_cast<size_t>(n - 1);
    const int g = xs.middleXs[right], ye = values.cumulativeYs[right];
    Fill(image,
         {{{L + g - dX, B - ye - dY - 1},
           {L + W - 2 * dX - 2, B - ye - dY - 1},
           {L + W - dX - 2, B - ye - 1},
           {L + g, B - ye - 1}}},
         capTop);
    // Does the half that the first walk left out: the ribbons in chronological order, the areas
    // when newest first.
    WalkCumulative(ts, image, box, offsets, bounds, xs, values, times, reversed, reversed, front, color);
    Fill(image,
         {{{L + g, B - ye - 1}, {L + W - dX - 2, B - ye - 1}, {L + W - dX - 2, B - 2}, {L + g, B - 2}}},
         front);
  }

  if (bH == 0) return;
  // A copy of the page in which the date limit is replaced for each bar, so a link keeps the
  // page's other limits and page itself is unchanged.
  PageDescriptor target(page);
  for (int j = 0; j < n; j++) {
    const size_t r = static_cast<size_t>(j);
    // itemNumbers must run in the same order as the bar arrays, or a bar would link to another
    // interval.
    target.SetFieldLimit(dateField, new FieldLimit(ts, static_cast<unsigned long>(dateField),
                                                   static_cast<unsigned long>(times.itemNumbers[r])));
    CHECK_E_VOID(ts);
    sstring label, link;
    MakeLabelAndLink_E(ts, page, target, ts.globals->currentViewNumber, "", nullptr, "", false, label, link);
    CHECK_E_VOID(ts);
    if (link.empty() || !c.make_graph_bars_clickable) continue;
    const int x1 = bars.leftXs[r], x2 = bars.rightXs[r], y1 = bars.topYs[r], y2 = bars.bottomYs[r];
    // The outline of front, top and side together, clockwise from the back top left. A bar from
    // (100, 50) to (110, 90) with depths of 5 gives 95,45, 105,45, 110,50, 110,90, 100,90, 95,85.
    const int coords[12] = {x1 - bX, y1 - bY, x2 - bX, y1 - bY, x2, y1, x2, y2, x1, y2, x1 - bX, y2 - bY};
    std::string area = "<area shape=poly coords=\"";
    for (int k = 0; k < 12; k++) {
      if (k) area += ",";
      area += std::to_string(coords[k]);
    }
    area += "\" href=";
    area += link.c_str();
    area += ">\n";
    AddToCGIPage_E(ts, area.c_str());
    CHECK_E_VOID(ts);
  }
}

void DrawDateGraphTicks(ThreadStruct &, const PageDescriptor &, gdImageStruct *image, DateGraphBounds &bounds,
                        const DateGraphOffsets &, const DateGraphValues &values, const DateGraphXs &xs,
                        long imageHeight, int textColor, bool, GraphType) {
  const int L = bounds.cumulativeLeft, H = bounds.cumulativeHeight, B = bounds.cumulativeTop + H;
  const int bL = bounds.barLeft, bT = bounds.barTop, bH = bounds.barHeight;
  // The last row of the whole picture, not of this graph, so the labels of all stacked measures go
  // into the same strip at the bottom.
  const int bottom = static_cast<int>(imageHeight) - 1;
  // Far enough left for the first interval to get its label even at x 0.
  int lastX = -100;
  for (int i = 0; i < values.count; i++) {
    const size_t r = static_cast<size_t>(i);
    const int x = xs.middleXs[r];
    // Skips the tick and label of an interval too close to the last labelled one: of x 0, 4, 8,
    // 12, 16 and 24, those at 0, 12 and 24 stay. The absolute value serves the reversed order,
    // where x falls.
    if (std::abs(x - lastX) <= 10) continue;
    if (H != 0) gdImageLine(image, L + x, B + 2, L + x, B - 4, textColor);
    if (bH != 0) gdImageLine(image, bL + x, bT + bH + 2, bL + x, bT + bH - 4, textColor);
    unsigned char *label = reinterpret_cast<unsigned char *>(const_cast<char *>(values.labels[r].c_str()));
    if (bH != 0)
      gdImageStringUp(image, gdFontSmall, bL + x - 5, bottom, label, textColor);
    else if (H != 0)
      gdImageStringUp(image, gdFontSmall, L + x - 5, bottom, label, textColor);
    lastX = x;
  }
}

void DrawDateGraphLabels(ThreadStruct &ts, const PageDescriptor &, gdImageStruct *image,
                         const DateGraphBounds &bounds, const DateGraphOffsets &offsets,
                         const DateGraphValues &values, const DateGraphBarCoords &, const DateGraphTimes &,
                         int textColor, GraphType type) {
  const int L = bounds.cumulativeLeft, T = bounds.cumulativeTop, H = bounds.cumulativeHeight,
            W = bounds.width;
  const int B = T + H;
  const int bL = bounds.barLeft, bT = bounds.barTop, bH = bounds.barHeight, bY = offsets.barDepthY;
  // The pointer belongs to the string passed in, so it may be used only while that string lives; a
  // temporary lasts until the end of the gd call it is written in.
  auto text = [](const sstring &s) {
    return reinterpret_cast<unsigned char *>(const_cast<char *>(s.c_str()));
  };
  if (H != 0) {
    const sstring caption = ProcessDocPage_E(ts, "{CUMULATIVE_LABEL}");
    CHECK_E_VOID(ts);
    gdImageStringUp(image, gdFontSmall, L + W + 2, T + H / 2 + 45, text(caption), textColor);
    // Without a total there is no scale, and the logarithm in DateGraphLabelStep would have no
    // finite value.
    if (values.total > 0) {
      const double step = DateGraphLabelStep(type, values.total);
      int previousY = B + 11;
      // Stops before the total itself: with 5000 hits the candidates are 0, 1000, 2000, 3000 and
      // 4000.
      for (long k = 0; k * step < values.total; k++) {
        const double v = static_cast<double>(k) * step;
        std::string label = DateGraphValueLabel_E(ts, type, v).c_str();
        CHECK_E_VOID(ts);
        // Right-aligns the numbers: 12 characters of the 6 pixel wide font end at x 72, left of
        // the tick at L - 2. Longer labels are not cut.
        if (label.size() < 12) label.insert(0, 12 - label.size(), ' ');
        const int y = B - CumulativeValueToY(v, offsets, bounds, values);
        // Drops labels that would run into the one below, or whose text, starting 6 rows higher,
        // would touch the picture's top.
        if (previousY - y > 10 && y > 6) {
          gdImageString(image, gdFontSmall, 0, y - 6, text(label.c_str()), textColor);
          // Uses y - 1 because CumulativeBox draws a height at B - height - 1, which puts the tick
          // level with the curve.
          gdImageLine(image, L - 2, y - 1, L + 3, y - 1, textColor);
          previousY = y;
        }
      }
    }
  }
  if (bH != 0 && values.maximum > 0) {
    const double step = DateGraphLabelStep(type, values.maximum);
    // Starts below the graph so that the label for zero, at bT + bH - 1, is 12 rows away and
    // passes the spacing test.
    int previousY = bT + bH + 11;
    for (long k = 0; k * step < values.maximum; k++) {
      const double v = static_cast<double>(k) * step;
      const sstring label = DateGraphValueLabel_E(ts, type, v);
      CHECK_E_VOID(ts);
      // The greatest value leaves room for the depth twice and 6 rows more. In a graph 100 high
      // with a depth of 5 it reaches 84, and half of it 42, which puts y at bT + 57.
      const int h = static_cast<int>((bH - 2 * bY - 6) * (v / values.maximum));
      const int y = bT + bH - h - 1;
      if (previousY - y > 10) {
        gdImageString(image, gdFontSmall, bL + W + 5, y - 6, text(label), textColor);
        gdImageLine(image, bL + W - 3, y, bL + W + 2, y, textColor);
        previousY = y;
      }
    }
  }
}
