// The filter bar of a statistics page or of one subview: which field
// limits the page shows, links to edit or remove them, the session filters
// of session subviews and, on live pages, a date-range chooser.  Every item
// text and description is written HTML-escaped.
#pragma once

#include <cstdint>

struct ThreadStruct;
class PageDescriptor;

// Writes the bar for page at page level or (subviewLevel) for the current
// subview; with controls, the edit and remove links and the date-range
// chooser are offered.  Writes nothing when the current subview hides its
// "FieldLimits" element.
void GenerateFilterSummary_E(ThreadStruct &ts, const PageDescriptor &page, bool subviewLevel, bool controls);

// The walk over the date/time items of a page that lowers first to the
// earliest and raises last to the latest time with data (seconds since
// 1970), which the graphs write.  Until they register it, a date-range
// chooser fails with "the first and last times of a page are not available
// yet".
struct FilterSummaryHooks {
  void (*FirstAndLastTimes_E)(ThreadStruct &ts, const PageDescriptor &page, int64_t &first,
                              int64_t &last) = nullptr;
};
extern FilterSummaryHooks filterSummaryHooks;
