// The 95th-percentile bandwidth of the date graph: its samples and result,
// its marks in the bytes bar graph and its text with the sample-size menu.
#include "graphs/percentile95.h"

#include "graphs/date_records_profile.h"
#include "reports/page_descriptor.h"

namespace {

using namespace graphs_test;

class Percentile95 : public ::testing::Test {
 protected:
  Percentile95() { g.p.UseView("date_graph", {"95thPercentileInfo", "BytesBarGraph"}); }

  // The result for the rows, with the bytes bar graph laid out (bar false:
  // no bytes graph shown).
  double Compute(const std::vector<DayRow> &days, bool bar = true) {
    rows = g.Rows(days);
    g.LayOut(rows, kBytesGraph, false, bar);
    double result = -1;
    ComputeGraph95thPercentile_E(g.p.ts(), rows, g.image.get(),
                                 static_cast<unsigned long>(g.times.intervalLength), g.bounds, g.values,
                                 g.times, g.offsets, result);
    EXPECT_FALSE(g.p.ts().errorOccurred) << g.p.TakeErrorText();
    return result;
  }
  std::string Text(double result) {
    PageDescriptor page(g.p.ts());
    Generate95thPercentileInfo_E(g.p.ts(), page, result, static_cast<unsigned long>(g.times.intervalLength),
                                 0);
    EXPECT_FALSE(g.p.ts().errorOccurred) << g.p.TakeErrorText();
    return g.p.TakePage();
  }
  // Red pixels inside and outside the bytes bar graph.
  std::pair<long, long> Marks() {
    const DateGraphBounds &b = g.bounds;
    return g.CountPixels(255, 0, 0, b.barLeft, b.barTop, b.barLeft + b.width - 1, b.barTop + b.barHeight - 1);
  }

  DateRecordsProfile g;
  TableRows rows;
};

// Days from 01/Mar/2024 with the bytes of each; 0 bytes: no row that day.
std::vector<DayRow> DaysOfBytes(std::vector<double> bytes, const char *month = "Mar") {
  std::vector<DayRow> days;
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] == 0) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%02zu/%s/2024 __:__:__", i + 1, month);
    days.push_back({text, 1, bytes[i]});
  }
  return days;
}

// Whether the text ends the menu with the unit's dictionary word.
bool HasUnit(const std::string &text, const std::string &unit) {
  return Has(text, "</select>\n" + unit + ")\n");
}

std::vector<double> Repeat(std::initializer_list<std::pair<double, int>> runs) {
  std::vector<double> out;
  for (auto [value, n] : runs) out.insert(out.end(), static_cast<size_t>(n), value);
  return out;
}

TEST_F(Percentile95, SamplesOfFiveDaysGiveTheThirdSmallestOfFour) {
  struct Case {
    const char *name;
    std::vector<double> bytes;
    long perSample;
    double result;
  } cases[] = {
      // Sample means 100, 200, 1000, 500: index trunc(3.8) - 1 = 2.
      {"20 days", Repeat({{100, 5}, {200, 5}, {1000, 5}, {500, 5}}), 5, 500},
      // The data end closes the last sample after 4 days: 2000 / 4.
      {"19 days", Repeat({{100, 5}, {200, 5}, {1000, 5}, {500, 4}}), 5, 500},
      // Day 3 has no row and counts 0 bytes in its sample: 4000 / 5.
      {"a missing day",
       {1000, 1000, 0, 1000, 1000, 900, 900, 900, 900, 900, 100, 100, 100, 100, 100},
       5,
       800},
      // Two samples (300 and 800) and one: index 0, the smallest.
      {"2 samples", {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}, 5, 300},
      {"1 sample", {100, 200, 300}, 5, 200},
      // Daily samples: 20 of them, index 18.
      {"one day per sample", Repeat({{1, 18}, {7, 1}, {9, 1}}), 1, 7},
  };
  const char *months[] = {"Mar", "Apr", "May", "Jun", "Jul", "Aug"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g.p.config().sample_time_units = c.perSample;
    EXPECT_DOUBLE_EQ(Compute(DaysOfBytes(c.bytes, months[&c - cases])), c.result);
  }
}

TEST_F(Percentile95, MonthAndYearGraphsStepByTheCalendar) {
  // Mar 2023 to Feb 2024: the last row, a leap February, is 29 days long.
  const char *names[] = {"Mar/2023", "Apr/2023", "May/2023", "Jun/2023", "Jul/2023", "Aug/2023",
                         "Sep/2023", "Oct/2023", "Nov/2023", "Dec/2023", "Jan/2024", "Feb/2024"};
  const double bytes[] = {100, 100, 100, 200, 200, 200, 1000, 1000, 1000, 500, 500, 500};
  std::vector<DayRow> months;
  for (size_t i = 0; i < 12; i++)
    months.push_back({std::string("__/") + names[i] + " __:__:__", 1, bytes[i]});
  g.p.config().sample_time_units = 3;
  const double result = Compute(months);
  EXPECT_DOUBLE_EQ(result, 500);
  EXPECT_EQ(g.times.intervalLength, 29 * 86400);
  std::string text = Text(result);
  EXPECT_TRUE(HasUnit(text, "month")) << text;
  // The checkerboard of the last sample (500 of 1000: 17 pixels high)
  // reaches the end of February, below the line.
  const DateGraphBounds &bx = g.bounds;
  const int lastColumn = bx.barLeft + TimeToX(g.times.lastTime, g.offsets, bx, g.times, false) - 1;
  const int lineY = bx.barTop + bx.barHeight - 17 - 1;
  EXPECT_GT(
      g.CountPixels(255, 0, 0, lastColumn - 1, lineY + 1, lastColumn, bx.barTop + bx.barHeight - 1).first, 0);

  std::vector<DayRow> years = {
      {"__/___/2022 __:__:__", 1, 300}, {"__/___/2023 __:__:__", 1, 100}, {"__/___/2024 __:__:__", 1, 200}};
  g.p.config().sample_time_units = 1;
  EXPECT_DOUBLE_EQ(Compute(years), 200);
  EXPECT_EQ(g.times.intervalLength, 366 * 86400);
  text = Text(200);
  EXPECT_TRUE(HasUnit(text, "year")) << text;
}

TEST_F(Percentile95, NoSampleGivesZero) {
  TableRows none;
  double result = -1;
  ComputeGraph95thPercentile_E(g.p.ts(), none, nullptr, 86400, g.bounds, g.values, g.times, g.offsets,
                               result);
  EXPECT_FALSE(g.p.ts().errorOccurred);
  EXPECT_EQ(result, 0);
}

TEST_F(Percentile95, TheTextGivesBitsPerSecondAndTheSampleSizes) {
  g.p.config().sample_time_units = 10;
  Compute(DaysOfBytes({100, 200}));
  struct Case {
    double result;
    const char *rate;
  } cases[] = {
      // 1.5 * 2^20 bits per second over a day.
      {1.5 * 1048576 * 86400 / 8, "1.50Mbit/sec\n"},
      {2048.0 * 86400 / 8, "2.00kbit/sec\n"},
      // Up to 1024 the plain number.
      {100, "0bit/sec\n"},
      {1000.0 * 86400 / 8, "1000bit/sec\n"},
  };
  for (const Case &c : cases) {
    const std::string text = Text(c.result);
    EXPECT_TRUE(Has(text, std::string("Swiss\">") + c.rate)) << text;
    EXPECT_FALSE(Has(text, "bbit")) << text;
  }
  const std::string text = Text(0);
  EXPECT_EQ(text.rfind("<p><center>\n", 0), 0u) << text;
  EXPECT_TRUE(Has(text, "<font color=\"#ff0000\">\n95% bandwidth: \n</font>\n")) << text;
  EXPECT_TRUE(Has(text,
                  " (sample size: <select name=cgionly_samplesize class=\"FormLt1\" "
                  "onChange=\"location=this.options[this.selectedIndex].value;\">"))
      << text;
  // Every size of the menu, the configured one selected, each reloading the
  // page with its size.
  size_t at = 0;
  for (long size : {1, 2, 3, 5, 10, 15, 20, 30, 60, 120, 600}) {
    const std::string entry = std::string(size == 10 ? "<option selected value=" : "<option value=");
    at = text.find(entry, at);
    ASSERT_NE(at, std::string::npos) << size << text;
    const size_t end = text.find("\n", at);
    const std::string line = text.substr(at, end - at);
    EXPECT_TRUE(Has(line, "+stu+" + std::to_string(size) + "\"> " + std::to_string(size))) << line;
    at = end;
  }
  EXPECT_TRUE(HasUnit(text, "day")) << text;
  EXPECT_TRUE(Has(text, "</center><p>\n")) << text;

  // A size that the menu does not offer selects nothing.
  g.p.config().sample_time_units = 7;
  EXPECT_FALSE(Has(Text(0), " selected"));
}

TEST_F(Percentile95, MarksGoIntoAShownBytesBarGraphOnly) {
  const double result = Compute(DaysOfBytes(Repeat({{100, 5}, {200, 5}, {1000, 5}, {500, 5}})));
  EXPECT_EQ(result, 500);
  auto [inside, outside] = Marks();
  EXPECT_EQ(outside, 0);
  // The line at the result's height: (50 - 10 - 6) * 500 / 1000 = 17 pixels.
  const DateGraphBounds &b = g.bounds;
  const int lineY = b.barTop + b.barHeight - 17 - 1;
  long onLine = g.CountPixels(255, 0, 0, b.barLeft, lineY, b.barLeft + b.width - 1, lineY).first;
  EXPECT_EQ(onLine, b.width);
  EXPECT_GT(inside, onLine);
  const DecodedGif gif = g.WriteAndDecode("percentile.gif", 255, 0, 0);
  EXPECT_EQ(gif.width, 564);
  EXPECT_EQ(gif.height, g.imageHeight);
  EXPECT_EQ(gif.transparency, 0);
  EXPECT_EQ(gif.count, inside);
  EXPECT_EQ(gif.minX, b.barLeft);
  EXPECT_EQ(gif.maxX, b.barLeft + b.width - 1);
  EXPECT_EQ(gif.maxY, b.barTop + b.barHeight - 1);

  // Without the bytes bar graph: the same result, no mark, the text.
  g.p.UseView("date_graph", {"95thPercentileInfo", "HitsBarGraph"});
  const double again = Compute(DaysOfBytes(Repeat({{100, 5}, {200, 5}, {1000, 5}, {500, 5}}), "Apr"), false);
  EXPECT_EQ(again, 500);
  EXPECT_EQ(Marks().first + Marks().second, 0);
  EXPECT_TRUE(Has(Text(again), "95% bandwidth"));
}

}  // namespace
