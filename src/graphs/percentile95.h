// The 95th-percentile bandwidth of a date graph: the bytes of the intervals
// grouped into samples of sample_time_units intervals, each sample's mean
// marked in the bytes bar graph, the 95th-percentile sample marked by a red
// line and stated in bits per second with a menu of sample sizes.
#pragma once

#include "graphs/date_graph_records.h"

struct gdImageStruct;
class PageDescriptor;

// The samples and the result (bytes per interval), with their marks drawn
// into the bytes bar graph when it is shown.  Month and year intervals are
// stepped by the calendar.  The result is the sample at index
// max(0, trunc(n * 0.95) - 1) of the n sorted samples, 0 without samples.
// Sorts rows oldest first.
void ComputeGraph95thPercentile_E(ThreadStruct &ts, TableRows &rows, gdImageStruct *image,
                                  unsigned long intervalLength, DateGraphBounds &bounds, DateGraphValues &values,
                                  DateGraphTimes &times, DateGraphOffsets &offsets, double &result);
// The text under the picture: the result in bits per second and the menu of
// sample sizes, whose entries reload page under the view viewIndex.
void Generate95thPercentileInfo_E(ThreadStruct &ts, const PageDescriptor &page, double result,
                                  unsigned long intervalLength, long viewIndex);
