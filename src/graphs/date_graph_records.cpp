/*
 * Turns the rows of the date/time field into the numbers a date graph is drawn from, in two passes
 * for each measure. The values pass reads each row's date text, derives its interval and x
 * positions, and gathers the total and the maximum; the position pass divides by those two, so it
 * has to run second. Both walk the rows through WalkOldestFirst with the same filter, which lets
 * the second pass index the first one's x positions with a plain counter. The time axis ends, the
 * box and the depths must be set before the values pass, because TimeToX reads them.
 */
#include "graphs/date_graph_records.h"

#include <algorithm>

#include "core/date_compare.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/itemnums.h"
#include "options/field_roles.h"

namespace {

// Looks at all four measures, whichever one is drawn, so each measure keeps the same rows and the
// shared times line up with its positions.
bool HasActivity(const SortedInfo &info) {
  return info.hits != 0 || info.bytes != 0 || info.visitors != 0 || info.pageViews != 0;
}

// The row indexes in the order the passes walk them: oldest first.
template <typename Visit>
void WalkOldestFirst(const TableRows &rows, bool reversed, Visit visit) {
  const size_t n = rows.size();
  for (size_t k = 0; k < n; k++) {
    // With three rows, reversed visits 2, 1, 0.
    const size_t i = reversed ? n - 1 - k : k;
    if (!HasActivity(rows[i].second)) continue;
    if (!visit(rows[i])) return;
  }
}

}  // namespace

double GraphMeasure(const SortedInfo &info, GraphType type) {
  switch (type) {
    case kHitsGraph: return static_cast<double>(info.hits);
    case kPageViewsGraph: return static_cast<double>(info.pageViews);
    case kBytesGraph: return info.bytes;
    case kVisitorsGraph: return static_cast<double>(info.visitors);
  }
  return 0;
}

int TimeToX(double time, const DateGraphOffsets &offsets, const DateGraphBounds &bounds, const DateGraphTimes &times,
            bool reversed) {
  const double span = reversed ? times.firstTime - times.lastTime : times.lastTime - times.firstTime;
  const double along = reversed ? times.firstTime - time : time - times.firstTime;
  const double fraction = span == 0 ? 0 : along / span;
  // One depth is kept free on each side: a width of 200 and a depth of 10 leave 177 pixels, so x
  // runs from 11 to 188.
  return offsets.barDepthX + 1 + static_cast<int>((bounds.width - 2 * offsets.barDepthX - 3) * fraction);
}

int CumulativeValueToY(double value, const DateGraphOffsets &offsets, const DateGraphBounds &bounds,
                       const DateGraphValues &values) {
  if (values.total == 0) return 0;
  // A height of 120 with a depth of 10 and a total of 400 puts a running total of 100 at 25.
  return static_cast<int>((bounds.cumulativeHeight - 2 * offsets.cumulativeDepthY) * value / values.total);
}

void DateGraphComputeValues(ThreadStruct &ts, const TableRows &rows, GraphType type, DateGraphBounds &bounds,
                            DateGraphOffsets &offsets, DateGraphXs &xs, DateGraphValues &values,
                            DateGraphTimes &times, bool reversed) {
  values.total = 0;
  values.maximum = 0;
  values.count = 0;
  // Tested before the walk, because the first row's push would already make the vector non-empty.
  const bool fillTimes = times.middleTimes.empty();
  const long dateField = DBFieldNum(*ts.globals, kDateTimeDBField);
  WalkOldestFirst(rows, reversed, [&](const std::pair<unsigned long, SortedInfo> &row) {
    const char *text = GetItemFromNum_E(ts, dateField, row.first);
    if (ts.errorOccurred) return false;
    const sstring label = ItemName(ts, dateField, text);
    if (ts.errorOccurred) return false;
    values.labels.push_back(label);
    // Six pixels a character plus 4, so 17 characters need 106. The width only grows, as the
    // measures share one offsets record.
    offsets.labelWidth = std::max(offsets.labelWidth, static_cast<int>(label.length()) * 6 + 4);

    const double start = static_cast<double>(DateTimeToTimeT_E(ts, text));
    if (ts.errorOccurred) return false;
    const double length = static_cast<double>(GetDateTimeIntervalLength(text));
    times.intervalLength = length;
    const double end = start + length;
    const double middle = (start + end) * 0.5;
    if (fillTimes) {
      times.itemNumbers.push_back(static_cast<long>(row.first));
      times.itemTexts.push_back(text);
      times.startTimes.push_back(start);
      times.endTimes.push_back(end);
      times.middleTimes.push_back(middle);
    }

    int xStart = TimeToX(start, offsets, bounds, times, reversed);
    int xEnd = TimeToX(end, offsets, bounds, times, reversed);
    const int xMiddle = TimeToX(middle, offsets, bounds, times, reversed);
    // A one-pixel gap on each side of a bar wide enough for it.
    if (!reversed && xStart + 1 < xEnd - 1) {
      // A bar from 10 to 20 becomes 11 to 19; one from 10 to 12 stays, since 11 < 11 fails.
      xStart++;
      xEnd--;
    } else if (reversed && xEnd + 1 < xStart - 1) {
      xStart--;
      xEnd++;
    }
    // An interval that falls on a single pixel still gets two different xs.
    if (xStart == xEnd) xEnd++;
    xs.startXs.push_back(xStart);
    xs.middleXs.push_back(xMiddle);
    xs.endXs.push_back(xEnd);

    const double v = GraphMeasure(row.second, type);
    values.maximum = std::max(values.maximum, v);
    values.total += v;
    values.count++;
    return true;
  });
  CHECK_E_VOID(ts);
}

void ComputeGraphPositionValues(ThreadStruct &, const TableRows &rows, GraphType type, DateGraphBounds &bounds,
                                DateGraphOffsets &offsets, bool reversed, DateGraphValues &values,
                                DateGraphBarCoords &bars, DateGraphXs &xs) {
  // For the values 5, 3, 2 in walking order the running totals are 5, 8, 10, or 5, 2, 0 when
  // reversed.
  double running = reversed ? values.total : 0;
  size_t c = 0;
  WalkOldestFirst(rows, reversed, [&](const std::pair<unsigned long, SortedInfo> &row) {
    // Only the rows the values pass kept have positions.
    if (c >= xs.startXs.size()) return false;
    const double v = GraphMeasure(row.second, type);
    values.values.push_back(v);
    // Without this graph its vectors stay empty, so test the height before indexing them.
    if (bounds.cumulativeHeight != 0) {
      running = reversed ? running - v : running + v;
      values.cumulativeValues.push_back(running);
      values.cumulativeYs.push_back(CumulativeValueToY(running, offsets, bounds, values));
    }
    if (bounds.barHeight != 0) {
      const int h = values.maximum == 0
                        ? 0
                        : static_cast<int>((bounds.barHeight - 2 * offsets.barDepthY - 6) * (v / values.maximum));
      bars.heights.push_back(h);
      // Time runs leftward in a reversed graph, so an interval's end is its left edge.
      bars.leftXs.push_back(bounds.barLeft + (reversed ? xs.endXs[c] : xs.startXs[c]));
      bars.rightXs.push_back(bounds.barLeft + (reversed ? xs.startXs[c] : xs.endXs[c]));
      // With a box height of 106, a depth of 10 and half the maximum, h is 40 and the bar spans 65
      // to 105 below barTop.
      bars.topYs.push_back(bounds.barTop + bounds.barHeight - h - 1);
      bars.bottomYs.push_back(bounds.barTop + bounds.barHeight - 1);
    }
    c++;
    return true;
  });
}
