// The menus below a subview of an interactive statistics page: the options
// menu, which shows or hides one view element, and the sort menu, which
// changes the order of the table rows.  Each entry is a link to the same
// page with one extra configuration word (cgionly_showviewelement_,
// cgionly_hideviewelement_, cgionly_changesort_ + a name), which the page
// body carries out before it draws the page.  The sort select is also the
// view editor's sort field (without a page).  Runs on the thread that
// builds the page.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;
class Subview;

// The options menu of subview for page; with i > 0 the select's name gets
// the suffix "_" + i + "," + j.
void GenerateShowHideMenu_E(ThreadStruct &ts, Subview &subview, const PageDescriptor *page, long i, long j);
// One option of the options menu: hide the element when visible, else show.
void AddShowHideMenuOption_E(ThreadStruct &ts, const PageDescriptor *page, const sstring &element,
                             bool visible);
// The sort menu of subview for page; nothing for an overview subview.
void GenerateSortByMenu_E(ThreadStruct &ts, Subview &subview, const PageDescriptor *page);
// The sort select of subview: the page's menu with a page, the editor's
// field treevar_view_sortBy_<view>,<subview> without one.
void AddSortMenu_E(ThreadStruct &ts, Subview &subview, const PageDescriptor *page, long viewIndex,
                   long subviewIndex, const sstring &currentSort);
// One sort option, selected when currentSort is the order's name or label.
void AddSortMenuOption_E(ThreadStruct &ts, const PageDescriptor *page, const sstring &order,
                         const sstring &currentSort);

// Shows (show true) or hides the element, named by its name or label, in
// every subview that offers it: of the current view, or of every view when
// show_hide_menus_affect_all_views is on.  A name that no subview offers
// changes nothing.  The configuration is then written to the page's
// temporary configuration; a page working on any other file keeps the
// change for this request only.
void ShowOrHideViewElement_E(ThreadStruct &ts, bool show, const sstring &element);
