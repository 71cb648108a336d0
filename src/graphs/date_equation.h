// The growth equation under a date graph: a power law y = A * t^B fitted by
// least squares to the running total of hits against the elapsed time,
// drawn as a dashed curve over the hits cumulative graph and stated in words.
#pragma once

#include "graphs/date_graph_records.h"

struct gdImageStruct;

// With the hits cumulative graph visible: the fit and, unless it failed, the
// curve; otherwise leaves the results as they were.
void DrawDateGraphEquation(ThreadStruct &ts, gdImageStruct *image, double &A, double &B, double &rSquared,
                           unsigned long &points, DateGraphBounds &bounds, DateGraphOffsets &offsets,
                           DateGraphValues &values, DateGraphTimes &times, bool reversed);
// The fit of the hits' running total, the first row being the origin and the
// newest ignore_last_points_for_equation rows left out; rows before the
// first hit have no logarithm and are not used.  points is the number of
// points fitted, 0 (and A, B, r squared 0) when fewer than two remain.
void ComputeDateEquation_E(ThreadStruct &ts, DateGraphTimes &times, DateGraphValues &values, double &A, double &B,
                           double &rSquared, unsigned long &points);
// The dashed curve of the fitted equation over the hits cumulative graph.
void GenerateDateEquationGraph(ThreadStruct &ts, DateGraphBounds &bounds, DateGraphOffsets &offsets,
                               DateGraphValues &values, DateGraphTimes &times, gdImageStruct *image, double A,
                               double B, bool reversed);
// The equation text, written to the page; the not-enough-data text instead
// when the fit has fewer than two points.
void GenerateDateEquationInfo_E(ThreadStruct &ts, DateGraphTimes &times, double A, double B, double rSquared,
                                unsigned long points, double total, const char *pageDateItem);
