// The records of a date graph and the two passes that fill them, on a real
// date/time field: x positions of days, bar heights and running totals in
// both orders, with and without 3D.
#include "graphs/date_graph_records.h"

#include <vector>

#include "database/itemnums.h"
#include "options/field_roles.h"
#include "tables/table_profile.h"

namespace {

using namespace tables_test;

class DateGraphRecords : public ::testing::Test {
 protected:
  DateGraphRecords() {
    DBFieldNum(p.globals(), kDateTimeDBField) = kDate;
    const char *days[3] = {"01/Jan/2026 10:00:00", "02/Jan/2026 10:00:00", "03/Jan/2026 10:00:00"};
    const uint64_t hits[3] = {10, 20, 40};
    for (int d = 0; d < 3; d++) p.Hit(kDate, days[d], hits[d]);
    const char *items[3] = {"01/Jan/2026 __:__:__", "02/Jan/2026 __:__:__", "03/Jan/2026 __:__:__"};
    for (int d = 0; d < 3; d++) {
      SortedInfo info;
      info.hits = hits[d];
      info.pageViews = hits[d];
      info.bytes = 100.0 * static_cast<double>(hits[d]);
      info.visitors = 1;
      rows.push_back({p.Num(kDate, items[d]), info});
    }
  }

  // Both passes for the hits of the rows (newest first when reversed), with
  // the default sizes: one cumulative graph of 130 over one bar graph of 50.
  void Run(bool reversed, bool threeD, int width = 400) {
    TableRows walked = rows;
    if (reversed) walked.assign(rows.rbegin(), rows.rend());
    if (threeD) {
      offsets.cumulativeDepthX = offsets.cumulativeDepthY = 3;
      offsets.barDepthX = offsets.barDepthY = 5;
    }
    bounds.cumulativeLeft = bounds.barLeft = 82;
    bounds.width = width;
    bounds.cumulativeHeight = 130;
    bounds.barTop = 130;
    bounds.barHeight = 50;
    // 1, 2 and 3 January 2026, midnight to midnight.
    times.firstTime = 1767225600;
    times.lastTime = 1767225600 + 3 * 86400;
    if (reversed) std::swap(times.firstTime, times.lastTime);
    DateGraphComputeValues(p.ts(), walked, kHitsGraph, bounds, offsets, xs, values, times, reversed);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    ComputeGraphPositionValues(p.ts(), walked, kHitsGraph, bounds, offsets, reversed, values, bars, xs);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  }

  TableProfile p;
  TableRows rows;
  DateGraphTimes times;
  DateGraphOffsets offsets;
  DateGraphBounds bounds;
  DateGraphValues values;
  DateGraphXs xs;
  DateGraphBarCoords bars;
};

TEST_F(DateGraphRecords, ThreeDaysInEitherOrder) {
  struct Case {
    bool reversed, threeD;
    std::vector<int> startXs, middleXs, endXs, heights, leftXs, cumulativeYs;
    std::vector<double> running;
  };
  const Case cases[] = {
      {false,
       true,
       {7, 136, 265},
       {70, 199, 328},
       {134, 263, 392},
       {8, 17, 34},
       {89, 218, 347},
       {17, 53, 124},
       {10, 30, 70}},
      // Oldest first as the pass walks; the newest day's bar lies at the left.
      {true,
       true,
       {392, 263, 134},
       {328, 199, 70},
       {265, 136, 7},
       {8, 17, 34},
       {347, 218, 89},
       {106, 70, 0},
       {60, 40, 0}},
      // Without depths x runs from 1 to 398 and the tallest bar is 44 high.
      {false,
       false,
       {2, 134, 266},
       {67, 199, 331},
       {132, 264, 397},
       {11, 22, 44},
       {84, 216, 348},
       {18, 55, 130},
       {10, 30, 70}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "reversed " << c.reversed << " 3D " << c.threeD);
    times = DateGraphTimes();
    offsets = DateGraphOffsets();
    values = DateGraphValues();
    xs = DateGraphXs();
    bars = DateGraphBarCoords();
    Run(c.reversed, c.threeD);
    EXPECT_EQ(xs.startXs, c.startXs);
    EXPECT_EQ(xs.middleXs, c.middleXs);
    EXPECT_EQ(xs.endXs, c.endXs);
    EXPECT_EQ(bars.heights, c.heights);
    EXPECT_EQ(bars.leftXs, c.leftXs);
    EXPECT_EQ(bars.bottomYs, std::vector<int>(3, 130 + 49));
    EXPECT_EQ(values.cumulativeValues, c.running);
    EXPECT_EQ(values.cumulativeYs, c.cumulativeYs);
    EXPECT_EQ(values.total, 70);
    EXPECT_EQ(values.maximum, 40);
    EXPECT_EQ(values.count, 3);
    // The time lists and the items are chronological in both orders.
    ASSERT_EQ(times.itemNumbers.size(), 3u);
    EXPECT_EQ(times.itemNumbers[0], static_cast<long>(rows[0].first));
    EXPECT_EQ(times.itemTexts[2], sstring("03/Jan/2026 __:__:__"));
    EXPECT_EQ(times.startTimes[1], 1767225600 + 86400);
    EXPECT_EQ(times.intervalLength, 86400);
    EXPECT_EQ(values.labels, std::vector<sstring>({"01/Jan/2026", "02/Jan/2026", "03/Jan/2026"}));
    EXPECT_EQ(offsets.labelWidth, 11 * 6 + 4);
  }
}

TEST_F(DateGraphRecords, RowsWithoutActivityAreLeftOutOfBothPasses) {
  rows[1].second = SortedInfo();
  Run(false, true);
  EXPECT_EQ(values.count, 2);
  EXPECT_EQ(values.values, std::vector<double>({10, 40}));
  EXPECT_EQ(bars.heights, std::vector<int>({8, 34}));
  EXPECT_EQ(times.itemNumbers.size(), 2u);
}

TEST_F(DateGraphRecords, NarrowIntervalsKeepNoGapAndNeverVanish) {
  // Without depths x runs from 1 to width - 2: days 2 pixels wide keep both
  // ends, days 0 pixels wide get one.
  Run(false, false, 9);
  EXPECT_EQ(xs.startXs, std::vector<int>({1, 3, 5}));
  EXPECT_EQ(xs.endXs, std::vector<int>({3, 5, 7}));
  xs = DateGraphXs();
  values = DateGraphValues();
  bars = DateGraphBarCoords();
  times = DateGraphTimes();
  Run(false, false, 4);
  EXPECT_EQ(xs.startXs, std::vector<int>({1, 1, 1}));
  EXPECT_EQ(xs.endXs, std::vector<int>({2, 2, 2}));
}

TEST_F(DateGraphRecords, AnEmptyTimeAxisOrTotalGivesTheEdges) {
  bounds.width = 400;
  EXPECT_EQ(TimeToX(5, offsets, bounds, times, false), 1);
  EXPECT_EQ(CumulativeValueToY(5, offsets, bounds, values), 0);
}

}  // namespace
