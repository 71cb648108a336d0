// The statistics page action: one page for a page descriptor, built as
// head, body and foot into the GlobalsStruct's page buffer, then delivered
// as the run asks: the answer to the request or run, the comma-separated
// export as that answer in place of the page (internal_scratch_option
// "exportvisible" / "exportall"; no file is written), a
// GIF image (generate_image), an e-mailed MIME message
// (configuration_mode "send_view_by_email"), or left in the page buffer
// (the table export and the static HTML export).
#pragma once

#include <cstdint>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;

void GenerateStatsPage_E(ThreadStruct &ts, PageDescriptor &page);
// Every field limit of page that the configuration's apparent root does not
// contain is replaced by a copy of the root's limit.
void RestrictFieldLimitsToConfig_E(ThreadStruct &ts, PageDescriptor &page);
// Called by the table and graph subviews before they collect rows; there is
// nothing to prepare.
void OptimizeStatsPage_E(ThreadStruct &ts, PageDescriptor &page, long field);

// The export file name of a profile: config_name with every character
// outside A-Za-z0-9._- and a leading "." made "_".
sstring ExportFileName(const sstring &configName);

// The pieces of a statistics page that other parts of the report pages
// write (the overview, calendar and session reports, the filter summary,
// the view sidebar and menus).  Each is filled by the part that builds it;
// a page that needs one still missing fails with "... is not available
// yet".
struct PageHooks {
  void (*GenerateOverview_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;
  void (*GenerateCalendarView_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;
  void (*GenerateSessionsOverview_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;
  void (*GenerateSessionsPaths_E)(ThreadStruct &ts, const PageDescriptor &page,
                                  std::vector<uint32_t> &list) = nullptr;
  void (*GenerateSessionsPagePaths_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;
  // The filter summary at page level (subviewLevel false) or subview level.
  void (*GenerateFilterSummary_E)(ThreadStruct &ts, const PageDescriptor &page, bool subviewLevel,
                                  bool inherited) = nullptr;
  void (*GenerateViewSidebar_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;
  void (*GenerateViewMenu_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;
  // Sets GlobalsStruct::currentViewNumber to a valid index of the views.
  void (*ComputeCurrentViewNum_E)(ThreadStruct &ts) = nullptr;
  void (*ShowOrHideViewElement_E)(ThreadStruct &ts, bool show, const sstring &element) = nullptr;
  void (*GenerateShowHideMenu_E)(ThreadStruct &ts, const PageDescriptor &page, long a, long b) = nullptr;
  void (*GenerateSortByMenu_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;
};

extern PageHooks pageHooks;
