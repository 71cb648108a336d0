#include "graphs/percentile95.h"

#include <gd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "config/config_struct.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/itemnums.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "reports/page_descriptor.h"
#include "reports/row_sorting.h"
#include "server/add_to_cgi.h"
#include "tables/make_link.h"
#include "tables/statistics_fonts.h"

namespace {

// The sample sizes the menu offers.
constexpr long kSampleSizes[] = {1, 2, 3, 5, 10, 15, 20, 30, 60, 120, 600};

// The fixed length that names the unit of an interval: a month of 28 to 31
// days counts as the 30-day month, a year of 365 or 366 days as the year.
uint64_t UnitLength(uint64_t length) {
  constexpr uint64_t day = 86400;
  if (length >= 28 * day && length <= 31 * day) return kMonthLength;
  if (length >= 365 * day && length <= 366 * day) return kYearLength;
  return length;
}

// The height of a bytes value in the bytes bar graph, on the bars' scale.
int BarHeight(double value, double maximum, const DateGraphBounds &bounds, const DateGraphOffsets &offsets) {
  if (maximum == 0) return 0;
  return static_cast<int>((bounds.barHeight - 2 * offsets.barDepthY - 6) * (value / maximum));
}

}  // namespace

void ComputeGraph95thPercentile_E(ThreadStruct &ts, TableRows &rows, gdImageStruct *image,
                                  unsigned long intervalLength, DateGraphBounds &bounds,
                                  DateGraphValues &values, DateGraphTimes &times, DateGraphOffsets &offsets,
                                  double &result) {
  result = 0;
  long sortType = kSortTypeNone;
  MakeSortedByTimeAscending_E(ts, rows, sortType);
  CHECK_E_VOID(ts);
  if (rows.empty()) return;
  const long dateField = DBFieldNum(*ts.globals, kDateTimeDBField);
  const int64_t newest = DateTimeToTimeT_E(ts, GetItemFromNum_E(ts, dateField, rows.back().first));
  CHECK_E_VOID(ts);

  sstring cursorText = GetItemFromNum_E(ts, dateField, rows.front().first);
  CHECK_E_VOID(ts);
  // Intervals are stepped by their calendar length, so that month and year
  // graphs keep to the first of each month or year.
  const uint64_t unit =
      UnitLength(intervalLength ? intervalLength : GetDateTimeIntervalLength(cursorText.c_str()));

  // Marks go only into a bytes bar graph that is shown.
  const bool marks = image && bounds.barHeight > 0 && bounds.width > 0;
  const int red = marks ? gdImageColorAllocate(image, 255, 0, 0) : -1;
  const double maximum = values.maximum;
  const long perSample = std::max(ts.config->sample_time_units, 1L);
  const int bL = bounds.barLeft, bT = bounds.barTop, bH = bounds.barHeight;

  // The dotted mark of one sample from..to at the height of its mean.
  auto mark = [&](int64_t from, int64_t to, double mean) {
    if (!marks || red < 0) return;
    const int x0 = TimeToX(static_cast<double>(from), offsets, bounds, times, false) + bL;
    const int x1 = TimeToX(static_cast<double>(to), offsets, bounds, times, false) + bL;
    if (x1 == x0) return;
    const int top = bT + bH - BarHeight(mean, maximum, bounds, offsets);
    const int first = x1 > x0 ? x0 : x0 - 1, last = x1 > x0 ? x1 - 1 : x1 + 1, by = x1 > x0 ? 1 : -1;
    for (int x = first; by > 0 ? x <= last : x >= last; x += by)
      for (int y = top - 1; y <= bT + bH - 1; y++)
        if ((x + y) % 2 != 0) gdImageSetPixel(image, x, y, red);
  };

  // Samples with data are kept; the samples of empty intervals only are
  // counted, so that a long gap between two rows costs by its picture, not
  // by its intervals.
  std::vector<double> samples;
  uint64_t emptySamples = 0;
  size_t cursor = 0;
  int64_t t = DateTimeToTimeT_E(ts, cursorText.c_str());
  CHECK_E_VOID(ts);
  int64_t groupStart = t;
  int64_t rowStart = t;  // where the interval of rows[cursor] starts
  long count = 0;
  double sum = 0;

  // `empty` whole samples of nothing from groupStart on, each `period` long:
  // only the samples whose mark is at least a pixel wide are drawn, found by
  // halving (the mark's x grows with the time).
  auto markEmptySamples = [&](int64_t empty, int64_t period) {
    if (!marks || red < 0) return;
    auto x = [&](int64_t k) {
      return TimeToX(static_cast<double>(groupStart + k * period), offsets, bounds, times, false);
    };
    for (int64_t k = 0; k < empty;) {
      const int x0 = x(k);
      int64_t low = k, high = empty - 1;
      while (low < high) {
        const int64_t middle = low + (high - low + 1) / 2;
        if (x(middle) == x0)
          low = middle;
        else
          high = middle - 1;
      }
      mark(groupStart + low * period, groupStart + (low + 1) * period, 0);
      k = low + 1;
    }
  };
  // `intervals` empty intervals of `step` seconds from t on, none of them
  // the last: they close the open sample, then whole samples of nothing,
  // and the rest opens the next sample.
  auto skipEmptyIntervals = [&](int64_t intervals, int64_t step) {
    if (count > 0) {
      const int64_t need = perSample - count;
      if (intervals < need) {
        count += static_cast<long>(intervals);
        t += intervals * step;
        return;
      }
      t += need * step;
      const double mean = sum / static_cast<double>(perSample);
      samples.push_back(mean);
      mark(groupStart, t, mean);
      groupStart = t;
      sum = 0;
      count = 0;
      intervals -= need;
    }
    const int64_t whole = intervals / perSample;
    if (whole > 0) {
      emptySamples += static_cast<uint64_t>(whole);
      markEmptySamples(whole, perSample * step);
      t += whole * perSample * step;
      groupStart = t;
      intervals -= whole * perSample;
    }
    count = static_cast<long>(intervals);
    t += intervals * step;
  };
  const bool fixedLength = unit > 0 && unit <= kDayLength;

  do {
    if (fixedLength && rowStart > t) {
      // The intervals before the next row's, but for the one just before it.
      const int64_t step = static_cast<int64_t>(unit);
      const int64_t empty = (rowStart - t) / step - 1;
      if (empty > 0) skipEmptyIntervals(empty, step);
    }
    const char *name = TimeTToDateTimeInterval_E(ts, t, unit);
    CHECK_E_VOID(ts);
    const int64_t length = static_cast<int64_t>(GetDateTimeIntervalLength(name));
    double value = 0;
    if (cursorText == name) {
      value = rows[cursor].second.bytes;
      cursor++;
      if (cursor < rows.size()) {
        cursorText = GetItemFromNum_E(ts, dateField, rows[cursor].first);
        CHECK_E_VOID(ts);
        rowStart = DateTimeToTimeT_E(ts, cursorText.c_str());
        CHECK_E_VOID(ts);
      }
    }
    count++;
    sum += value;
    if (count == perSample || cursor >= rows.size() || newest < t + length) {
      const double mean = sum / static_cast<double>(count);
      samples.push_back(mean);
      const int64_t groupEnd = t + length;
      mark(groupStart, groupEnd, mean);
      sum = 0;
      count = 0;
      groupStart = groupEnd;
    }
    t += length;
  } while (cursor < rows.size() && t <= newest);

  // The largest sample left once the top 5% are set aside; one sample or
  // two give their smallest.  The empty samples are the smallest of all.
  const uint64_t total = samples.size() + emptySamples;
  if (total > 0) {
    const uint64_t index = std::max<int64_t>(0, static_cast<int64_t>(static_cast<double>(total) * 0.95) - 1);
    std::sort(samples.begin(), samples.end());
    result = index < emptySamples ? 0 : samples[static_cast<size_t>(index - emptySamples)];
  }
  if (marks && red >= 0) {
    const int y = bT + bH - BarHeight(result, maximum, bounds, offsets) - 1;
    gdImageLine(image, bL, y, bL + bounds.width - 1, y, red);
  }
}

void Generate95thPercentileInfo_E(ThreadStruct &ts, const PageDescriptor &page, double result,
                                  unsigned long intervalLength, long viewIndex) {
  AddToCGIPage_E(ts, "<p><center>\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeLabel);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<font color=\"#ff0000\">\n");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{95TH_PERCENTILE_LABEL}: \n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</font>\n");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeLabel);
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeValue);
  CHECK_E_VOID(ts);

  // Bits per second; up to 1024 the plain number, which the byte format
  // would end in "b".
  const double bits = intervalLength ? result * 8 / static_cast<double>(intervalLength) : 0;
  sstring rate = HitsOrBytes(ts, false, bits, false, true, true, true);
  if (!rate.empty() && rate[rate.length() - 1] == 'b') rate = rate.substr(0, rate.length() - 1);
  AddToCGIPage_E(ts, rate.c_str(), "bit/sec\n");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, " ({SAMPLE_SIZE}: ");
  CHECK_E_VOID(ts);

  AddToCGIPage_E(ts, "<select name=cgionly_samplesize",
                 " class=\"FormLt1\" onChange=\"location=this.options[this.selectedIndex].value;\">");
  CHECK_E_VOID(ts);
  for (long size : kSampleSizes) {
    const sstring number = LongToString(ts, size);
    sstring label, link;
    MakeLabelAndLink_E(ts, page, page, viewIndex, sstring("stu+") + number, nullptr, sstring(), true, label,
                       link);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<option", size == ts.config->sample_time_units ? " selected" : "",
                   " value=", link.c_str());
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "> ", number.c_str(), "\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</select>\n");
  CHECK_E_VOID(ts);

  const sstring unitName = GetDateTimeIntervalNameFromDuration_E(ts, UnitLength(intervalLength));
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, unitName.c_str(), ")\n");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeValue);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</center><p>\n");
  CHECK_E_VOID(ts);
}
