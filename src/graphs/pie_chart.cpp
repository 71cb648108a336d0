/*
 * Draws one measure of a table (hits, page views, bytes, visitors or sessions) as a pie and adds
 * the picture, a clickable image map and a caption to the page. The start of the image name picks
 * the measure, which then decides the value read from each row, the map's name and the caption.
 * Shares of the total become angles, and one walk over a slice's segments serves both the drawing
 * and the advance reservation of colours. The picture file is written before any markup reaches
 * the page. A slice that does not fit its rows' limit closes the circle in white.
 */
#include "graphs/pie_chart.h"

#include <gd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/md5.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "graphs/images.h"
#include "graphs/shaded_colors.h"
#include "language/docs.h"
#include "net/base64.h"
#include "net/smtp.h"
#include "reports/field_limit.h"
#include "reports/page_descriptor.h"
#include "reports/subview.h"
#include "server/add_to_cgi.h"
#include "tables/make_link.h"
#include "tables/statistics_fonts.h"

namespace {

// Angles are in radians. The two marks are exactly a quarter and three quarters of the rounded
// kFullCircle, and row angles are shares of that same constant, so all of them must change
// together.
constexpr double kQuarter = 1.570796325;
constexpr double kThreeQuarters = 4.712388975;
constexpr double kFullCircle = 6.2831853;
// A full circle takes about 126 steps of this size (6.283 / 0.05), which makes the straight chords
// look round.
constexpr double kStep = 0.05;

enum Measure { kHits, kPageViews, kBytes, kVisitors, kSessions };

struct MeasureInfo {
  const char *prefix;
  Measure measure;
  const char *mapStem;
  const char *captionKey;
};

// The start of an image name, tested in this order, chooses the measure.
const MeasureInfo kMeasures[] = {
    {"hpc", kHits, "hpie", "{HITS_PIE_CHART_LABEL}"},
    {"pvpc", kPageViews, "pvpie", "{PAGE_VIEWS_PIE_CHART_LABEL}"},
    {"bpc", kBytes, "bpie", "{BANDWIDTH_PIE_CHART_LABEL}"},
    {"vpc", kVisitors, "vpie", "{VISITORS_PIE_CHART_LABEL}"},
    {"spc", kSessions, "spie", "{SESSIONS_PIE_CHART_LABEL}"},
};

const MeasureInfo &MeasureOf(const sstring &image) {
  // No prefix is the start of another one, so a name matches at most one entry.
  for (const MeasureInfo &m : kMeasures)
    if (image.startsWith(m.prefix)) return m;
  // A name with an unknown start is charted as hits.
  return kMeasures[0];
}

// Sessions have no field of their own here: both visitors and sessions read info.visitors.
double ValueOf(Measure measure, const SortedInfo &info) {
  switch (measure) {
    case kPageViews:
      return static_cast<double>(info.pageViews);
    case kBytes:
      return info.bytes;
    case kVisitors:
    case kSessions:
      return static_cast<double>(static_cast<uint64_t>(info.visitors));
    case kHits:
      break;
  }
  return static_cast<double>(info.hits);
}

// Background colour of the caption cell. The reference points into c, so it is valid only as long
// as the configuration is.
const CCColor &CaptionColor(const ConfigStruct &c, Measure measure) {
  switch (measure) {
    case kPageViews:
      return c.page_views_table_bar_color;
    case kBytes:
      return c.bandwidth_table_bar_color;
    case kVisitors:
      return c.visitors_table_bar_color;
    case kSessions:
      return c.sessions_information_color;
    case kHits:
      break;
  }
  return c.html_table_bar_color;
}

// Holds gd_lock and the image being drawn; every way out releases both.
class Drawing {
 public:
  // gd is claimed before an image can exist, and the destructor destroys the image before giving
  // gd up.
  explicit Drawing(ThreadStruct &ts) : ts_(ts) { StartUsingGD(ts); }
  ~Drawing() {
    if (image) gdImageDestroy(image);
    DoneUsingGD(ts_);
  }
  // A copy would destroy the same image a second time.
  Drawing(const Drawing &) = delete;
  Drawing &operator=(const Drawing &) = delete;

  gdImagePtr image = nullptr;

 private:
  ThreadStruct &ts_;
};

// The ellipse inscribed in a width x height box, angle 0 at the bottom,
// growing counter-clockwise on the screen.
struct Ellipse {
  long width, height;
  // In a box of 200 x 100, angle 0 gives (100, 100), the bottom, and kQuarter gives (200, 50), the
  // right end; screen y grows downwards, hence the plus before the cosine.
  gdPoint At(double angle) const {
    return {
        static_cast<int>(static_cast<double>(width / 2) + static_cast<double>(width) * 0.5 * std::sin(angle)),
        static_cast<int>(static_cast<double>(height / 2) +
                         static_cast<double>(height) * 0.5 * std::cos(angle))};
  }
};

void AppendPoint(std::string &map, long x, long y) {
  map += std::to_string(x) + "," + std::to_string(y) + ",";
}

// The segments of a slice drawn from cumulative to end, or on to the full
// circle for the closing slice: segment(from, at) for each, in drawing
// order (at most kStep wide, with the quarter marks and the end among
// their bounds).
template <class Segment>
void WalkSlice(double cumulative, double end, bool closing, Segment &&segment) {
  // The first call has from equal to at. It covers no area but hands the slice's starting point to
  // the callback, which the map outline needs.
  double from = cumulative, at = cumulative;
  for (;;) {
    segment(from, at);
    from = at;
    // The end is assigned, not reached by adding, so callers may compare at with it exactly. A
    // slice from 0 to 0.12 visits 0, 0.05, 0.10 and 0.12.
    if (at < end && end < at + kStep) {
      at = end;
    } else if (at < kQuarter && kQuarter < at + kStep) {
      at = kQuarter;
    } else if (at < kThreeQuarters && kThreeQuarters < at + kStep) {
      at = kThreeQuarters;
    } else if (at < kFullCircle && kFullCircle < at + kStep) {
      at = kFullCircle;
    } else if (closing ? at >= kFullCircle : at >= end) {
      // A closing slice walks past its own end up to the full circle, so neither rounding nor
      // undrawn rows leave a gap.
      break;
    } else {
      at += kStep;
    }
  }
}

// Whether the segment from..at lies on the front half, where its wall shows.
bool FrontSegment(double from, double at) {
  return (from <= kQuarter || from >= kThreeQuarters) && (at <= kQuarter || at >= kThreeQuarters);
}

// The wall shade of the segment from..at.
Vector3D WallNormal(double from, double at) {
  // The middle of the segment gives one flat shade per wall piece: angle 0 yields (0, -1, 0), and
  // kQuarter yields about (1, 0, 0).
  const double middle = (from + at) * 0.5;
  return {std::sin(middle), -std::cos(middle), 0};
}

// The slice that closes the chart, as the drawing loop of GeneratePieGraph_E
// finds it: the slice past the limit, or the one that reaches the full
// circle; its start, its colour (white for the rows past the limit) and
// whether there is one.
struct ClosingSlice {
  bool found = false;
  double start = 0;
  CCColor colour = {255, 255, 255};
};
// The tests for closing, fitting and colour must stay the same as in the drawing loop; otherwise
// the colours reserved are not those the closing slice asks for. total must not be zero.
ClosingSlice FindClosingSlice(const ConfigStruct &c, Measure measure, const TableRows &rows, double total,
                              long limit) {
  ClosingSlice closing;
  double cumulative = 0;
  long slice = 0;
  for (size_t r = 0; r < rows.size(); r++) {
    const double angle = ValueOf(measure, rows[r].second) / total * kFullCircle;
    // The first of several rows never closes the chart, so it gets a slice even when the limit is
    // zero.
    const bool closes = (slice >= limit || cumulative + angle >= kFullCircle) && !(r == 0 && rows.size() > 1);
    if (closes) {
      closing.found = true;
      closing.start = cumulative;
      // Within 0.01 radian of the full circle the slice counts as an ordinary one with its own
      // colour.
      const bool fits = std::fabs(cumulative + angle - kFullCircle) < 0.01;
      if (fits && c.pieChartColors && c.pieChartColorCount > 0)
        closing.colour = c.pieChartColors[slice % c.pieChartColorCount];
      return closing;
    }
    cumulative += angle;
    slice++;
  }
  return closing;
}

}  // namespace

// count receives the number of leading rows that have a slice of their own; when there is nothing
// to draw it keeps the caller's value. A field of -1 or an item of 0 gives a slice without a link.
void GeneratePieGraph_E(ThreadStruct &ts, const PageDescriptor &page, long field, TableRows &rows,
                        const sstring &image, long &count) {
  const MeasureInfo &measure = MeasureOf(image);
  // A table export draws no picture.
  if (!ImagesAvailable(ts) || ts.exportPageBuffer) return;
  ConfigStruct &c = *ts.config;
  GlobalsStruct &globals = *ts.globals;

  // One slice is held back for closing the circle. With max_pie_chart_slices 10 and a table of 5
  // rows the limit becomes 5, not 9.
  long limit = c.max_pie_chart_slices - 1;
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  const long rowLimit = subview->GetMaxTableRows();
  if (rowLimit < limit) limit = rowLimit;

  // The rows the table left out count as well.
  SortedInfo leftOut;
  // Copied into a SortedInfo so that ValueOf picks the measure here just as it does for a row.
  leftOut.hits = rows.leftOut.hits;
  leftOut.pageViews = rows.leftOut.pageViews;
  leftOut.bytes = rows.leftOut.bytes;
  leftOut.visitors = rows.leftOut.visitors;
  double total = ValueOf(measure.measure, leftOut);
  for (const auto &row : rows) total += ValueOf(measure.measure, row.second);
  // Guards the divisions by total below.
  if (total == 0) return;

  const long width = c.pie_chart_width, height = c.pie_chart_height;
  const long depth = c.use_3d_graphs ? c.pie_chart_depth : 0;
  const Ellipse ellipse{width, height};
  const int centreX = static_cast<int>(width / 2), centreY = static_cast<int>(height / 2);

  Drawing drawing(ts);
  // The extra depth leaves room under the ellipse for the wall.
  drawing.image = gdImageCreate(static_cast<int>(width), static_cast<int>(height + depth));
  if (!drawing.image) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_CREATE_FILE}", globals.imageNamePrefix + image);
    return;
  }
  gdImagePtr im = drawing.image;
  // The first colour allocated in a palette image is its background, so white has to come first.
  const int white = gdImageColorAllocate(im, 255, 255, 255);
  gdImageColorTransparent(im, white);
  gdImageFilledRectangle(im, 0, 0, static_cast<int>(width - 1), static_cast<int>(height + depth - 1), white);
  // The slices share their palette entries, and with hundreds of slices the
  // palette fills up: the closing slice that stands for the rows past the
  // limit keeps its own colours, its top's and every shade of its wall,
  // taken before any slice is drawn.
  const CCColor kClosingColour = {255, 255, 255};
  // With a limit of 2, three rows each get a slice; only from the fourth on does the third slice
  // stand for several rows.
  if (static_cast<long>(rows.size()) > limit + 1) {
    const ClosingSlice closing = FindClosingSlice(c, measure.measure, rows, total, limit);
    if (closing.found) {
      ResolveShadedColor(ts, kTopNormal, im, closing.colour);
      if (c.use_3d_graphs)
        WalkSlice(closing.start, kFullCircle, true, [&](double from, double at) {
          if (FrontSegment(from, at)) ResolveShadedColor(ts, WallNormal(from, at), im, closing.colour);
        });
    }
  }

  // The subview number keeps map names apart within a page; usemap below must use the same name.
  const std::string mapName = std::string(measure.mapStem) + std::to_string(globals.currentSubviewNumber);
  std::string map = "<map name=" + mapName + ">\n";

  // A copy takes each row's field limit, leaving page as it was.
  PageDescriptor linkPage(page);
  double cumulative = 0;
  long slice = 0;
  bool edge = false;
  bool closed = false;
  for (size_t r = 0; r < rows.size(); r++) {
    const unsigned long item = rows[r].first;
    const double angle = ValueOf(measure.measure, rows[r].second) / total * kFullCircle;
    const bool last = r + 1 == rows.size();
    bool closing = slice >= limit || cumulative + angle >= kFullCircle;
    // Without this a dominant first row that rounds to the full circle would hide the others.
    if (r == 0 && rows.size() > 1) closing = false;
    const bool fits = std::fabs(cumulative + angle - kFullCircle) < 0.01;

    sstring link;
    if (field != -1 && item != 0) {
      linkPage.SetFieldLimit(field, new FieldLimit(ts, static_cast<unsigned long>(field), item));
      CHECK_E_VOID(ts);
      sstring label;
      MakeLabelAndLink_E(ts, page, linkPage, globals.currentViewNumber, "", nullptr, "", false, label, link);
      CHECK_E_VOID(ts);
    }
    // A closing slice gets an area only if it is the last row, since a link to one item would be
    // wrong for several.
    const bool area = !link.empty() && (!closing || last);

    const bool white_slice = closing && !fits;
    CCColor colour = kClosingColour;
    // Slices past the configured colours take them again in turn.
    if (!white_slice && c.pieChartColors && c.pieChartColorCount > 0)
      colour = c.pieChartColors[slice % c.pieChartColorCount];
    const int top = ResolveShadedColor(ts, kTopNormal, im, colour);

    if (area) {
      map +=
          "<area shape=poly coords=\"" + std::to_string(width / 2) + "," + std::to_string(height / 2) + ",";
      edge = false;
    }
    // Example with limit 2 and values 50, 25, 15, 10: the third slice starts at 4.71 and ends at
    // 5.65, does not fit, and is drawn white up to 6.28 with count 2. With 50, 25, 25 it fits,
    // keeps its colour and count is 3.
    const double end = cumulative + angle;
    WalkSlice(cumulative, end, closing, [&](double from, double at) {
      const gdPoint centre = {centreX, centreY};
      const gdPoint p = ellipse.At(at), o = ellipse.At(from);
      gdPoint triangle[3] = {centre, o, p};
      gdImageFilledPolygon(im, triangle, 3, top);
      if (area) {
        // While edge is set, the outline follows the wall's lower rim, so that clicks on the wall
        // count too.
        AppendPoint(map, p.x, p.y + (edge ? depth : 0));
        // The outline drops to the lower rim where a slice starts on the front half or enters it
        // at kThreeQuarters. With depth 20, a start at (100, 100) adds (100, 120) as well.
        if (!edge && ((at == cumulative && (at < kQuarter || at > kThreeQuarters)) || at == kThreeQuarters)) {
          edge = true;
          AppendPoint(map, p.x, p.y + depth);
        }
        // It climbs back to the upper rim where the front half or the slice ends, before returning
        // to the centre.
        if (edge && (at == kQuarter || at == kFullCircle || at == end)) {
          edge = false;
          AppendPoint(map, p.x, p.y);
        }
      }
      if (c.use_3d_graphs && FrontSegment(from, at)) {
        const int side = ResolveShadedColor(ts, WallNormal(from, at), im, colour);
        const int d = static_cast<int>(depth);
        gdPoint wall[4] = {o, p, {p.x, p.y + d}, {o.x, o.y + d}};
        gdImageFilledPolygon(im, wall, 4, side);
      }
    });
    if (area)
      map +=
          std::to_string(width / 2) + "," + std::to_string(height / 2) + "\"  href=" + link.c_str() + ">\n";
    if (closing) {
      // The white slice belongs to no single row and is not counted.
      count = white_slice ? slice : slice + 1;
      closed = true;
      break;
    }
    cumulative += angle;
    slice++;
  }
  // No slice closed the circle, so every row was drawn.
  if (!closed) count = static_cast<long>(rows.size());

  MakeTempImagesDirectories_E(ts);
  CHECK_E_VOID(ts);
  const sstring fileName = globals.imageNamePrefix + image;
  const sstring path = globals.tempImagesDirectory + fileName;
  WriteGifFile_E(ts, im, path, "image_file_permissions");
  CHECK_E_VOID(ts);
  gdImageDestroy(drawing.image);
  // Cleared so that the destructor does not destroy the image again.
  drawing.image = nullptr;
  DoneUsingGD(ts);

  if (globals.mimeImagesBuffer) {
    // Needs the file at path, so it comes after the writing.
    AddImageToMIMEImagesBuffer_E(ts, path, image);
    CHECK_E_VOID(ts);
  }

  std::string tag =
      "<br><img border=0 width=" + std::to_string(width) + " height=" + std::to_string(height + depth);
  if (c.configuration_mode == "send_view_by_email") {
    // The cid name is the MD5 text of image alone, without the file name's prefix.
    tag += std::string(" src=cid:") + MD5String(image).c_str() + "\n";
  } else if (PicturesInline(ts)) {
    const std::string address = GifDataAddress_E(ts, path.c_str());
    CHECK_E_VOID(ts);
    tag += " src=\"" + address + "\"";
  } else {
    tag += std::string(" src=") + globals.tempImagesURL.c_str() + fileName.c_str();
  }
  tag += " usemap=#" + mapName + ">\n";
  AddToCGIPage_E(ts, map.c_str(), "</map>\n", "<tr><td>\n", tag.c_str(), "</td></tr>\n");
  CHECK_E_VOID(ts);

  const sstring captionColour = ColorToHTMLColor(CaptionColor(c, measure.measure), 0.85);
  AddToCGIPage_E(ts, "<tr><td align=\"center\" bgcolor=\"", captionColour.c_str(), "\">");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypePieChartLabel);
  CHECK_E_VOID(ts);
  const char *caption = ProcessDocPage_E(ts, measure.captionKey);
  CHECK_E_VOID(ts);
  // A null caption becomes empty text, and the row is still completed.
  AddToCGIPage_E(ts, caption ? caption : "", "\n");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypePieChartLabel);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr>\n");
  CHECK_E_VOID(ts);
}
