// The work list of the static HTML export.
//
// The export starts with one entry for the first visible view of the
// unfiltered page, then repeatedly takes the last pending entry, records it
// as done and writes that page; the links of every page it writes append
// the pages they lead to (tables/make_link.h), so the export follows the
// links.  GlobalsStruct::staticExportPages points at the list while an
// export runs (null otherwise); the export owns the list and its entries.
// One thread writes the export; nothing is locked.
#pragma once

#include <memory>
#include <vector>

#include "core/globals.h"
#include "reports/page_descriptor.h"

struct ThreadStruct;

struct OfflinePageEntry {
  ThreadStruct *ts;
  // Covers every database field.
  std::unique_ptr<PageDescriptor> page;
  long viewIndex;
  long clickDepth;
  long numFields;
};

struct OfflineWorkList {
  std::vector<std::unique_ptr<OfflinePageEntry>> pending;
  std::vector<std::unique_ptr<OfflinePageEntry>> done;
  // The click depth of the page being written.
  long clickDepth = 0;
  // The filter texts of the data the page being written shows (the page,
  // the page with its view's filters, each subview's), and whether those
  // totals decide its content (a session report's sessions reach beyond
  // them).
  std::vector<sstring> shownData;
  bool shownDataDecides = true;
};

inline OfflineWorkList *StaticExportWorkList(GlobalsStruct &globals) {
  return static_cast<OfflineWorkList *>(globals.staticExportPages);
}
