// The date graph subview: the activity of the page over time as one GIF
// picture, one cumulative graph and one bar graph per measure (hits, page
// views, bytes, visitors) stacked in that order, each when its view element
// is visible.  Around the picture go the colour legend, the image map that
// links each bar to the page of its interval, and the growth-equation and
// 95th-percentile texts when their elements are visible.
#pragma once

#include "reports/sorted_info.h"

struct ThreadStruct;
class PageDescriptor;

// The subview for the rows of the date/time field dateField (sorted oldest
// or newest first as the subview's sort order says; the 95th percentile
// re-sorts them oldest first) into the picture imageName.  A dynamic page
// built outside a web or CGI request, or no rows, writes nothing.  The
// caller holds gd_lock.
void GenerateDateGraph_E(ThreadStruct &ts, const PageDescriptor &page, long dateField, TableRows &rows,
                         const sstring &imageName);

// Fills the date graph's seam of the table subviews.
void RegisterDateGraph();
