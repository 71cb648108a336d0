/*
 * Connects the statistics page to the view and subview menus through function pointers in
 * pageHooks, with two small adapters that supply the current subview.
 */
#include "reports/view_menus_registration.h"

#include "core/errors.h"
#include "core/thread_struct.h"
#include "reports/page_descriptor.h"
#include "reports/statistics_page.h"
#include "reports/subview.h"
#include "reports/subview_menus.h"
#include "reports/view_menu.h"

namespace {

// The menus of the subview being generated.
void CurrentShowHideMenu_E(ThreadStruct &ts, const PageDescriptor &page, long i, long j) {
  // The hook's signature has no subview, so the current one is looked up on each call, and checked
  // for an error before it is dereferenced.
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  GenerateShowHideMenu_E(ts, *subview, &page, i, j);
}

void CurrentSortByMenu_E(ThreadStruct &ts, const PageDescriptor &page) {
  Subview *subview = GetSubview(ts);
  CHECK_E_VOID(ts);
  GenerateSortByMenu_E(ts, *subview, &page);
}

}  // namespace

// Has to run before a page calls these hooks.
void RegisterViewMenus() {
  pageHooks.ComputeCurrentViewNum_E = ComputeCurrentViewNum_E;
  pageHooks.GenerateViewSidebar_E = GenerateViewSidebar_E;
  pageHooks.GenerateViewMenu_E = GenerateViewMenu_E;
  pageHooks.ShowOrHideViewElement_E = ShowOrHideViewElement_E;
  pageHooks.GenerateShowHideMenu_E = CurrentShowHideMenu_E;
  pageHooks.GenerateSortByMenu_E = CurrentSortByMenu_E;
}
