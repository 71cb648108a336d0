// Drawing one measure of a date graph into its picture: the cumulative graph
// (a rising 3D area of the running total) and the bar graph (one 3D bar per
// interval) with backgrounds and outlines, the image-map areas that make the
// bars links, the ticks and vertical date labels along the bottom, and the
// value labels beside both graphs.  Every coordinate comes from the
// date-graph records after the position pass.  The caller holds gd_lock.
#pragma once

#include "core/format.h"
#include "graphs/date_graph_records.h"

struct gdImageStruct;
class PageDescriptor;

// The measure's two graphs, and for each row of its bar graph an area of the
// page's image map linking to page limited to that row's interval of
// dateField.
void DrawDateGraph(ThreadStruct &ts, const PageDescriptor &page, long dateField, gdImageStruct *image,
                   GraphType type, DateGraphBounds &bounds, DateGraphOffsets &offsets, const DateGraphXs &xs,
                   const DateGraphValues &values, const DateGraphBarCoords &bars, const DateGraphTimes &times,
                   bool reversed, const CCColor &color);
// Tick marks under both graphs and the rows' date labels, written upward at
// the bottom of the picture; a row within 10 pixels of the last one drawn is
// left out.
void DrawDateGraphTicks(ThreadStruct &ts, const PageDescriptor &page, gdImageStruct *image,
                        DateGraphBounds &bounds, const DateGraphOffsets &offsets,
                        const DateGraphValues &values, const DateGraphXs &xs, long imageHeight, int textColor,
                        bool reversed, GraphType type);
// The value labels left of the cumulative graph and right of the bar graph,
// and the cumulative graph's vertical caption.
void DrawDateGraphLabels(ThreadStruct &ts, const PageDescriptor &page, gdImageStruct *image,
                         const DateGraphBounds &bounds, const DateGraphOffsets &offsets,
                         const DateGraphValues &values, const DateGraphBarCoords &bars,
                         const DateGraphTimes &times, int textColor, GraphType type);
// The text of a value label of the measure: counts grouped and scaled,
// bytes with short units and no decimals, visitors as a plain number.
sstring DateGraphValueLabel_E(ThreadStruct &ts, GraphType type, double value);
// The distance between value labels: a power of two for bytes, of ten for
// the other measures, near half of top.
double DateGraphLabelStep(GraphType type, double top);
