// The search-terms table: every search phrase below the page's limit split
// into single words, with the traffic of each phrase added to each of its
// words.
#pragma once

#include "reports/sorted_info.h"

struct ThreadStruct;
class PageDescriptor;

// Appends one row per word (item 0, the word as label, its hits, page
// views and bytes), in byte order of the words, and adds each word's share
// to totals: a phrase of three words counts three times.  Without a search
// phrase field the page gets the "{SEARCH_TERMS_NOT_AVAILABLE}" note and no
// rows, without error.  On a failure the rows so far stay.
void ComputeSearchTerms_E(ThreadStruct &ts, const PageDescriptor &page, TableRows &rows, SortedInfo &totals);
