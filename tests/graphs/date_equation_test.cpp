// The growth equation under the date graph: the fit of the hits' running
// total, its dashed curve over the hits cumulative graph and its text.
#include "graphs/date_equation.h"

#include <cmath>

#include "graphs/date_records_profile.h"

namespace {

using namespace graphs_test;

class DateEquation : public ::testing::Test {
 protected:
  DateEquation() { g.p.UseView("date_graph", {"HitsCumulativeGraph", "HitsBarGraph", "HitsEquation"}); }

  // The hits graphs of the rows with the fit and its curve drawn, then the
  // text for the page's date item (the whole time range by default).
  std::string Run(const std::vector<DayRow> &days, const char *pageDateItem = nullptr) {
    rows = g.Rows(days);
    g.LayOut(rows, kHitsGraph, true, true);
    A = B = rSquared = -1;
    points = 99;
    DrawDateGraphEquation(g.p.ts(), g.image.get(), A, B, rSquared, points, g.bounds, g.offsets, g.values,
                          g.times, false);
    EXPECT_FALSE(g.p.ts().errorOccurred) << g.p.TakeErrorText();
    const std::string root = GetItemFromNum_E(g.p.ts(), kDate, GetRoot_E(g.p.ts(), kDate, false));
    GenerateDateEquationInfo_E(g.p.ts(), g.times, A, B, rSquared, points, g.values.total,
                               pageDateItem ? pageDateItem : root.c_str());
    EXPECT_FALSE(g.p.ts().errorOccurred) << g.p.TakeErrorText();
    return g.p.TakePage();
  }
  // Pixels of the equation colour inside and outside the cumulative graph.
  std::pair<long, long> CurvePixels() {
    const DateGraphBounds &b = g.bounds;
    return g.CountPixels(204, 0, 0, b.cumulativeLeft, b.cumulativeTop, b.cumulativeLeft + b.width - 1,
                         b.cumulativeTop + b.cumulativeHeight - 1);
  }

  DateRecordsProfile g;
  TableRows rows;
  double A = 0, B = 0, rSquared = 0;
  unsigned long points = 0;
};

const char kNotEnough[] = "<p><center>( Not enough data points to compute equation )</center>\n";

TEST_F(DateEquation, FitTextAndCurveFollowTheGrowthOfTheHits) {
  struct Case {
    const char *name;
    std::vector<uint64_t> hits;
    long ignoreLast;
    unsigned long points;
    std::string growth;  // "" for the not-enough text
  } cases[] = {
      // Rows 1 to 3 fit (row 0 is the origin, row 4 the newest): 10, 20, 30
      // at 1, 2, 3 days; 50 hits over the 4 days between first and last
      // middles.
      {"five days of 10",
       {10, 10, 10, 10, 10},
       1,
       3,
       "Equation of graph: <i>hits</i> = 10.00*<i>day</i><sup><font size=\"-1\">1.00</font></sup><br>"
       "(approximately linear growth, average of 12.50 hits per day)<br>"
       "Closeness of equation fit (<i>r</i><sup><font size=\"-1\">2</font></sup>): 100.00%\n"},
      {"doubling", {1, 2, 4, 8, 16}, 1, 3, "(more than linear growth, average of 7.75 hits per day)"},
      {"falling", {100, 100, 10, 1, 1}, 1, 3, "(less than linear growth"},
      // One point only: no slope.
      {"three rows", {10, 10, 10}, 1, 0, ""},
      {"four rows with 2 left out", {10, 10, 10, 10}, 2, 0, ""},
      // Five or more left out still leaves points when there are rows enough.
      {"option 5 with 8 rows",
       {10, 10, 10, 10, 10, 10, 10, 10},
       5,
       2,
       "(approximately linear growth, average of 11.43 hits per day)"},
      {"option 7 with 8 rows", {10, 10, 10, 10, 10, 10, 10, 10}, 7, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g.p.config().ignore_last_points_for_equation = c.ignoreLast;
    // Each case in a month of its own.
    std::vector<DayRow> days = Days(c.hits);
    const std::string month =
        std::string("JanFebAprMayJunJulAugSepOctNovDec").substr(3 * static_cast<size_t>(&c - cases), 3);
    for (DayRow &d : days) d.text.replace(3, 3, month);
    const std::string text = Run(days);
    EXPECT_EQ(points, c.points);
    auto [inside, outside] = CurvePixels();
    EXPECT_EQ(outside, 0);
    if (c.growth.empty()) {
      EXPECT_EQ(text, kNotEnough);
      EXPECT_EQ(inside, 0);
      EXPECT_EQ(A, 0);
      EXPECT_EQ(B, 0);
    } else {
      EXPECT_TRUE(Has(text, c.growth)) << text;
      EXPECT_EQ(text.rfind("<p><center>", 0), 0u) << text;
      EXPECT_TRUE(Has(text, "</center><p>\n")) << text;
      EXPECT_GT(inside, 20);
      EXPECT_TRUE(std::isfinite(A) && std::isfinite(B) && std::isfinite(rSquared));
    }
  }
}

TEST_F(DateEquation, TheUnitSuitsTheSpanOfTheData) {
  // Second rows: the middles of the first and last rows lie 179 or 180
  // seconds apart.
  struct Case {
    const char *last;
    const char *unit;
  } cases[] = {{"05/Feb/2024 10:02:59", "second"}, {"05/Feb/2024 10:03:00", "minute"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.last);
    const std::string text = Run({{"05/Feb/2024 10:00:00", 10},
                                  {"05/Feb/2024 10:01:00", 10},
                                  {"05/Feb/2024 10:02:00", 10},
                                  {c.last, 10}});
    EXPECT_TRUE(Has(text, std::string("*<i>") + c.unit + "</i><sup>")) << text;
    EXPECT_TRUE(Has(text, std::string(" hits per ") + c.unit + ")")) << text;
  }
}

TEST_F(DateEquation, APageOfOneMonthCountsInThirtyDays) {
  const std::string text = Run(Days({10, 10, 10, 10, 10, 10}), "__/Mar/2024 __:__:__");
  // 60 hits over the 30 days of the unit, whatever the month's length.
  EXPECT_TRUE(Has(text, "(approximately linear growth, average of 2.00 hits per day)")) << text;
  EXPECT_TRUE(Has(text, " = 10.00*<i>day</i>")) << text;
}

TEST_F(DateEquation, RowsWithoutHitsYetGiveNoLogarithm) {
  // Rows with bytes only: the running total of the first rows is 0.
  std::vector<DayRow> none = Days({0, 0, 0, 5, 5}, {100, 100, 100, 100, 100});
  std::string text = Run(none);
  EXPECT_EQ(text, kNotEnough);
  EXPECT_EQ(CurvePixels().first, 0);

  std::vector<DayRow> two = Days({0, 0, 0, 5, 5, 5}, {100, 100, 100, 100, 100, 100});
  for (DayRow &d : two) d.text.replace(3, 3, "Apr");
  text = Run(two);
  EXPECT_EQ(points, 2u);
  EXPECT_FALSE(Has(text, "nan")) << text;
  EXPECT_FALSE(Has(text, "inf")) << text;
  EXPECT_TRUE(Has(text, "Equation of graph")) << text;
}

TEST_F(DateEquation, TheCurveIsDashedInsideTheCumulativeGraph) {
  // A steep fit of three points, drawn on over the three newest rows: the
  // curve runs off the top and stays on the graph's top row.
  g.p.config().ignore_last_points_for_equation = 3;
  Run(Days({1, 1, 1, 1000, 1, 1, 1}));
  ASSERT_GE(points, 2u);
  const DateGraphBounds &b = g.bounds;
  auto [inside, outside] = CurvePixels();
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);
  // Dashes: along the top row, runs of at most 4 pixels.
  int run = 0, longest = 0;
  for (int x = b.cumulativeLeft; x < b.cumulativeLeft + b.width; x++) {
    const int c = gdImageGetPixel(g.image.get(), x, b.cumulativeTop);
    run = gdImageRed(g.image.get(), c) == 204 && gdImageGreen(g.image.get(), c) == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_GE(longest, 1);
  EXPECT_LE(longest, 4);

  const DecodedGif gif = g.WriteAndDecode("equation.gif", 204, 0, 0);
  EXPECT_EQ(gif.width, 564);
  EXPECT_EQ(gif.height, g.imageHeight);
  EXPECT_EQ(gif.transparency, 0);
  EXPECT_EQ(gif.count, inside);
  EXPECT_GE(gif.minX, b.cumulativeLeft);
  EXPECT_LE(gif.maxX, b.cumulativeLeft + b.width - 1);
  EXPECT_GE(gif.minY, b.cumulativeTop);
  EXPECT_LE(gif.maxY, b.cumulativeTop + b.cumulativeHeight - 1);
}

TEST_F(DateEquation, WithoutTheCumulativeGraphNothingIsFitted) {
  g.p.UseView("date_graph", {"HitsBarGraph", "HitsEquation"});
  rows = g.Rows(Days({10, 10, 10, 10, 10}));
  g.LayOut(rows, kHitsGraph, false, true);
  A = 7;
  points = 9;
  DrawDateGraphEquation(g.p.ts(), g.image.get(), A, B, rSquared, points, g.bounds, g.offsets, g.values,
                        g.times, false);
  EXPECT_EQ(A, 7);
  EXPECT_EQ(points, 9u);
  EXPECT_EQ(g.CountPixels(204, 0, 0, 0, 0, 0, 0).second, 0);
}

}  // namespace
