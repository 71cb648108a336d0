// The pie chart of a table subview: one elliptical GIF (flat, or with a 3D
// side wall) per measure, an image map whose areas lead to the page of each
// slice's item, and a caption row.  The slices are the table's rows in
// table order; rows past the slice limit share one closing slice.
//
// Drawing takes gd_lock (StartUsingGD) and releases it on every way out, so
// a failing chart never leaves it held.  No state is kept between calls.
#pragma once

#include "core/sstring.h"
#include "reports/sorted_info.h"

struct ThreadStruct;
class PageDescriptor;

// Draws the chart of rows into the temporary images directory under the
// image name and writes its map, image and caption rows to the page.  The
// start of the image name ("hpc", "pvpc", "bpc", "vpc", "spc") chooses the
// measure; any other name draws hits.  field is the database field of the
// rows' items, -1 when they are none (then no slice is a link).  count
// becomes the number of rows whose slice has a colour of its own; without
// images, rows or traffic nothing is drawn and count keeps its value.
void GeneratePieGraph_E(ThreadStruct &ts, const PageDescriptor &page, long field, TableRows &rows,
                        const sstring &image, long &count);
