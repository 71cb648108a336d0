// The overview subview: a two-column table of a page's totals, its first
// and last day, the days covered and the averages per day and per second,
// with (view element "AllOverviewData") the counts of distinct pages,
// domains, users, operating systems, browsers and search phrases; a hint
// box above it when the page is filtered and explanatory texts below.
//
// Everything is written into the page being built; while a table is
// exported as comma-separated text each row also appends one line, label
// "," value, to ThreadStruct::exportPageBuffer.  Runs on the page's thread
// and keeps no state.
#pragma once

struct ThreadStruct;
class PageDescriptor;

// The whole overview of page.  On failure output stops where it was.
void GenerateOverview_E(ThreadStruct &ts, const PageDescriptor &page);

// One row: the label (a dictionary text such as "{OVERVIEW_TOTAL_HITS}")
// followed by ":" and the formatted value, both expanded; the value "-"
// (visitors not counted for this page) gets the "faq-visitorsums" help
// link.  While exporting, also the line: the expanded label with each ","
// written ";", ",", the value without its "," dividers, expanded, "\n".
// The sessions summary writes its rows with it too.
void AddOverviewRow_E(ThreadStruct &ts, const char *label, const char *value);
