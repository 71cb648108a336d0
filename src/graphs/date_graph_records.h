// The records of one date-graph picture and the two passes that fill them
// from the rows of the date/time field.
//
// The date graph makes one DateGraphTimes and one DateGraphOffsets per
// picture and, for each measure (GraphType), one DateGraphBounds,
// DateGraphValues, DateGraphXs and DateGraphBarCoords.  The values pass
// keeps every row with any activity and gives the time axis, the x
// positions, the labels, the total and the maximum of a measure; the
// position pass then gives each row's value, running total and bar.  The
// drawing, the growth equation and the 95th percentile read the records.
// Pixel positions are whole numbers; times are seconds since 1970.
#pragma once

#include <vector>

#include "core/sstring.h"
#include "reports/sorted_info.h"

struct ThreadStruct;

// The measures of a date graph, in the order they are stacked.
enum GraphType { kHitsGraph = 0, kPageViewsGraph = 1, kBytesGraph = 2, kVisitorsGraph = 3 };
inline constexpr int kNumGraphTypes = 4;

// The time axis, shared by every measure.
struct DateGraphTimes {
  // Start of the earliest interval and end of the latest; swapped when the
  // graph runs newest first.
  double firstTime = 0;
  double lastTime = 0;
  // Length of the last kept row's interval.
  double intervalLength = 0;
  std::vector<long> itemNumbers;
  std::vector<sstring> itemTexts;
  // Filled by the first values pass only.
  std::vector<double> startTimes, endTimes, middleTimes;
};

struct DateGraphOffsets {
  int cumulativeDepthY = 0, cumulativeDepthX = 0;
  int barDepthY = 0, barDepthX = 0;
  // Height below the graphs for the vertical x-axis labels.
  int labelWidth = 0;
};

// The boxes of one measure's two graphs in the picture; a height of 0 means
// that graph is not shown.
struct DateGraphBounds {
  int cumulativeLeft = 0, cumulativeTop = 0;
  int width = 0;
  int cumulativeHeight = 0;
  int barLeft = 0, barTop = 0;
  int barHeight = 0;
};

struct DateGraphValues {
  double total = 0;
  double maximum = 0;
  int count = 0;
  std::vector<double> values;
  std::vector<double> cumulativeValues;
  // Height of each running total above the cumulative graph's bottom.
  std::vector<int> cumulativeYs;
  std::vector<sstring> labels;
};

// X positions of each kept row, relative to the graph's left edge.
struct DateGraphXs {
  std::vector<int> startXs, middleXs, endXs;
};

// Picture coordinates of each row's bar.
struct DateGraphBarCoords {
  std::vector<int> heights, leftXs, rightXs, topYs, bottomYs;
};

// The measure of a row for a graph type.
double GraphMeasure(const SortedInfo &info, GraphType type);

// The values pass of one type: walks the rows oldest first (from the last
// back when reversed), skipping rows without any activity.
void DateGraphComputeValues(ThreadStruct &ts, const TableRows &rows, GraphType type, DateGraphBounds &bounds,
                            DateGraphOffsets &offsets, DateGraphXs &xs, DateGraphValues &values,
                            DateGraphTimes &times, bool reversed);
// The position pass of one type, over the rows the values pass kept.
void ComputeGraphPositionValues(ThreadStruct &ts, const TableRows &rows, GraphType type, DateGraphBounds &bounds,
                                DateGraphOffsets &offsets, bool reversed, DateGraphValues &values,
                                DateGraphBarCoords &bars, DateGraphXs &xs);
// The x position of a time, relative to the graph's left edge.
int TimeToX(double time, const DateGraphOffsets &offsets, const DateGraphBounds &bounds, const DateGraphTimes &times,
            bool reversed);
// The height of a running total above the bottom of the cumulative graph.
int CumulativeValueToY(double value, const DateGraphOffsets &offsets, const DateGraphBounds &bounds,
                       const DateGraphValues &values);
