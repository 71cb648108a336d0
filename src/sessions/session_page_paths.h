// Paths through a page: over every visit of the page's session analysis,
// the page hit just before and just after each hit on one chosen page,
// written as two lists side by side (where visitors came from, with the
// visits that started there; where they went, with the visits that ended
// there), each page linking to the same view for that page.  An entry box
// above the lists names the page (option page_paths_page); a page filter on
// one bottom-level page chooses it instead, and widens the filter so that
// the visits are read for every page.
//
// While a table is exported the rows also go to the export buffer, one
// line "count,label" each ("entry" and "exit" for the pseudo-pages), with
// an empty line between the lists.
#pragma once

struct ThreadStruct;
class PageDescriptor;

void GenerateSessionsPagePaths_E(ThreadStruct &ts, const PageDescriptor &page);
