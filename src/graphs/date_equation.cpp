#include "graphs/date_equation.h"

#include <gd.h>

#include <algorithm>
#include <cmath>

#include "config/config_struct.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "database/itemnums.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "reports/subview.h"
#include "server/add_to_cgi.h"

namespace {

// A fit is shown only when it rests on two points or more and every result
// is a number; anything else reads as not enough data.
bool EquationFitted(double A, double B, double rSquared, unsigned long points) {
  return points >= 2 && std::isfinite(A) && std::isfinite(B) && std::isfinite(rSquared);
}

// The height of a value above the cumulative graph's bottom, kept inside the
// graph: huge or infinite values of a steep curve stop at its top row.
int CurveY(double value, const DateGraphOffsets &offsets, const DateGraphBounds &bounds,
           const DateGraphValues &values) {
  const double ceiling = 2 * values.total;
  if (!(value <= ceiling)) value = ceiling;
  if (value < 0) value = 0;
  const int y = CumulativeValueToY(value, offsets, bounds, values);
  return std::clamp(y, 0, std::max(bounds.cumulativeHeight - 1, 0));
}

int CurveX(double time, const DateGraphOffsets &offsets, const DateGraphBounds &bounds,
           const DateGraphTimes &times, bool reversed) {
  const int x = TimeToX(time, offsets, bounds, times, reversed);
  return std::clamp(x, 0, std::max(bounds.width - 1, 0));
}

// The unit of a span of the whole statistics: the largest unit under which
// the span still counts 3 or more.
uint64_t SpanUnit(double span) {
  if (span < 180) return 1;
  if (span < 10800) return 60;
  if (span < 259200) return 3600;
  if (span < 7776000) return 86400;
  if (span < 94608000) return kMonthLength;
  return kYearLength;
}

}  // namespace

void ComputeDateEquation_E(ThreadStruct &ts, DateGraphTimes &times, DateGraphValues &values, double &A,
                           double &B, double &rSquared, unsigned long &points) {
  A = B = rSquared = 0;
  points = 0;
  const std::vector<double> &middles = times.middleTimes;
  const std::vector<double> &v = values.values;
  const long m = static_cast<long>(std::min(middles.size(), v.size()));
  if (m == 0) return;
  const long k = ts.config->ignore_last_points_for_equation;

  // The first row is the origin; the newest k rows are left out.  A point
  // without hits yet has no logarithm and is not used.
  double c = v[0];
  double sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
  for (long i = 1; i < m - k; i++) {
    c += v[static_cast<size_t>(i)];
    const double t = middles[static_cast<size_t>(i)] - middles[0];
    const double y = c - v[0];
    if (t < 0 || y < 0) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    if (t == 0 || y == 0) continue;
    points++;
    const double x = std::log(t), ly = std::log(y);
    sx += x;
    sy += ly;
    sxy += x * ly;
    sxx += x * x;
    syy += ly * ly;
  }
  if (points < 2) {
    // One point gives no slope: no fit.
    points = 0;
    return;
  }

  const double n = static_cast<double>(points);
  const double spreadX = sxx - sx * sx / n;
  const double covariance = sxy - sx * sy / n;
  if (!(spreadX > 0)) {
    points = 0;
    return;
  }
  B = covariance / spreadX;
  A = std::exp(sy / n - (sx / n) * B);
  const double d = spreadX * (syy - sy * sy / n);
  rSquared = d > 0 ? std::min(covariance * covariance / d, 1.0) : 0;
  if (!EquationFitted(A, B, rSquared, points)) {
    A = B = rSquared = 0;
    points = 0;
  }
}

void GenerateDateEquationGraph(ThreadStruct &ts, DateGraphBounds &bounds, DateGraphOffsets &offsets,
                               DateGraphValues &values, DateGraphTimes &times, gdImageStruct *image, double A,
                               double B, bool reversed) {
  const std::vector<double> &middles = times.middleTimes;
  if (!image || middles.empty() || values.values.empty() || bounds.cumulativeHeight <= 0 || bounds.width <= 0)
    return;
  const CCColor &c = ts.config->date_line_graph_equation_line_color;
  const int colour = gdImageColorAllocate(image, c.red, c.green, c.blue);
  if (colour < 0) return;  // the palette is full
  int style[8] = {colour, colour, colour, colour, gdTransparent, gdTransparent, gdTransparent, gdTransparent};
  gdImageSetStyle(image, style, 8);

  const double origin = middles[0];
  const double first = values.values[0];
  const int left = bounds.cumulativeLeft, bottom = bounds.cumulativeTop + bounds.cumulativeHeight - 1;
  int previousX = CurveX(origin, offsets, bounds, times, reversed);
  int previousY = CurveY(first, offsets, bounds, values);
  double step = (middles.back() - times.firstTime) / 60;
  if (!(step >= 1)) step = 1;
  // About 60 segments; the bound only guards against a degenerate axis.
  int segments = 0;
  for (double l = origin; l < times.lastTime && segments < 1000; l += step, segments++) {
    const double value = A * std::pow(l - origin + 1, B) + first;
    const int x = CurveX(l, offsets, bounds, times, reversed);
    const int y = CurveY(value, offsets, bounds, values);
    gdImageLine(image, left + previousX, bottom - previousY, left + x, bottom - y, gdStyled);
    previousX = x;
    previousY = y;
  }
}

void DrawDateGraphEquation(ThreadStruct &ts, gdImageStruct *image, double &A, double &B, double &rSquared,
                           unsigned long &points, DateGraphBounds &bounds, DateGraphOffsets &offsets,
                           DateGraphValues &values, DateGraphTimes &times, bool reversed) {
  const Subview *subview = GetSubview(ts);
  if (ts.errorOccurred) return;
  if (!subview->IsViewElementVisible("HitsCumulativeGraph")) return;
  points = 0;
  ComputeDateEquation_E(ts, times, values, A, B, rSquared, points);
  if (ts.errorOccurred) return;
  if (EquationFitted(A, B, rSquared, points))
    GenerateDateEquationGraph(ts, bounds, offsets, values, times, image, A, B, reversed);
}

void GenerateDateEquationInfo_E(ThreadStruct &ts, DateGraphTimes &times, double A, double B, double rSquared,
                                unsigned long points, double total, const char *pageDateItem) {
  if (!EquationFitted(A, B, rSquared, points) || times.middleTimes.empty()) {
    AddToCGIPageProcessed_E(ts, "<p><center>{NOT_ENOUGH_EQUATION_DATA}</center>\n");
    CHECK_E_VOID(ts);
    return;
  }

  // The unit: by the span of the data when the page shows the whole time
  // range, else one step finer than the page's interval.
  const long dateField = DBFieldNum(*ts.globals, kDateTimeDBField);
  const uint32_t pageItem = GetNumFromItem_E(ts, dateField, pageDateItem);
  CHECK_E_VOID(ts);
  const uint32_t root = GetRoot_E(ts, dateField, false);
  CHECK_E_VOID(ts);
  double unit;
  double units;
  sstring unitName;
  if (pageItem == root) {
    const double span = times.middleTimes.back() - times.middleTimes.front();
    const uint64_t u = SpanUnit(span);
    unitName = GetDateTimeIntervalNameFromDuration_E(ts, u);
    CHECK_E_VOID(ts);
    unit = static_cast<double>(u);
    units = span / unit;
  } else {
    unit = static_cast<double>(GetSmallerDateTimeIntervalLength(pageDateItem));
    units = static_cast<double>(NumSmallerDateTimeIntervals(pageDateItem));
    unitName = GetSmallerDateTimeIntervalName(pageDateItem);
    if (unit == 0) {
      // A page of one second: counted in seconds.
      unit = 1;
      unitName = "second";
    }
  }
  const double average = units > 0 ? total / units : total;

  AddToCGIPage_E(ts, "<p><center>");
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", DoubleToString_E(ts, A * std::pow(unit, B)));
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", unitName);
  SetLanguageModuleLocalVariable_E(ts, "PARAM3", DoubleToString_E(ts, B));
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{EQUATION_OF_GRAPH}<br>");
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", DoubleToString_E(ts, average));
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", unitName);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, B < 0.9   ? "{LESS_THAN_LINEAR_GROWTH}"
                              : B > 1.1 ? "{MORE_THAN_LINEAR_GROWTH}"
                                        : "{LINEAR_GROWTH}");
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", DoubleToString_E(ts, rSquared * 100));
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "<br>{EQUATION_FIT_CLOSENESS}\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</center><p>\n");
  CHECK_E_VOID(ts);
}
