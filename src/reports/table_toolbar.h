// The row of links under a table on a live statistics page: more, fewer,
// ten or all rows, the comma-separated exports and, under session paths,
// expanding every path.  Each link reloads the same page, with the page's
// own filters, in the current view, with one configuration word more.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;

// The toolbar of the table just written (GlobalsStruct::tableRowsShown and
// tableRowsCut); exportLinks adds the export links, expandPaths the link
// that expands every path.  Always writes the page's filters back into the
// filters option; writes nothing on pages that are not live or after a
// table with no rows.
void GenerateTableToolBar_E(ThreadStruct &ts, const PageDescriptor &page, bool exportLinks, bool expandPaths);
// One entry: a link to page with words appended, or when not enabled the
// text in grey.
void GenerateToolBarLink_E(ThreadStruct &ts, const PageDescriptor &page, const sstring &words,
                           const sstring &text, bool enabled);

// The number of sessions of the page in the profile's session analysis,
// which the session reports write.  Until they register it, the toolbar of
// a "sessions" table fails with "session analysis is not available yet".
struct TableToolBarHooks {
  long (*PageSessionCount_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;
};
extern TableToolBarHooks tableToolBarHooks;

// The seam to the toolbar under a table, through which the report tables
// and the subview dispatch write it: the row-count links, with exportLinks
// the export links, with expandPaths the link that expands every path.
// Until the report pages register it, a visible toolbar fails with "the
// table toolbar is not available yet".
struct TableHooks {
  void (*GenerateTableToolBar_E)(ThreadStruct &ts, const PageDescriptor &page, bool exportLinks,
                                 bool expandPaths) = nullptr;
};
extern TableHooks tableHooks;
