// Counting the items of a database field that have data below a page's
// restriction of that field (for the overview's counts of distinct items),
// and widening a page's restriction until it holds more traffic.  Each
// visited item costs one database tally.  Runs on the page's thread.
#pragma once

struct ThreadStruct;
class PageDescriptor;

// The items with data under the page's limit on field, counting down to
// level maxDepth (depth is the level of this call, 0 at first): an item
// without subitems, at maxDepth, or with exactly one hit (count_hits on),
// one page view, or one visitor (count_hits and count_page_views off)
// counts 1.  0 with the error set on failure.
long NumSubitemsWithHitsLevel_E(ThreadStruct &ts, const PageDescriptor &page, long field, long maxDepth,
                                long depth);
// Down to the bottom of the hierarchy.
long NumLeavesWithHits_E(ThreadStruct &ts, const PageDescriptor &page, long field);
// Widens the page's limit on f one level at a time until the page has more
// hits or more bytes than before; false when the limit is the field's root
// or a limit that cannot widen (nothing to widen).
bool BroadenToMoreHits_E(ThreadStruct &ts, PageDescriptor &page, long f);
