// Choosing the view of a statistics page and moving between views.
//
// The current view comes from active_statistics_view (a number, a view name
// or one of the words "calendar", "initial", "overview"), which a page form
// may switch through cgionly_doChecksOptionNum.  The view sidebar is a
// column of shaded buttons, a start-again entry first and then one per
// view; the view menu is a drop-down list that loads the chosen view.
// View names are configuration text: they are expanded through the
// dictionary and then HTML-escaped where they are written.  Runs on the
// thread that builds the page.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;

// Sets GlobalsStruct::currentViewNumber from active_statistics_view.  An
// unknown name fails with "{ERROR_UNKNOWN_VIEW}", a number outside the views
// with "{ERROR_INVALID_VIEW_NUMBER}" (with "{ERROR_PROFILE_HAS_NO_VIEWS}"
// when the profile has none); the number keeps its old value then.
void ComputeCurrentViewNum_E(ThreadStruct &ts);
// The sidebar table of the views for page.
void GenerateViewSidebar_E(ThreadStruct &ts, const PageDescriptor &page);
// The view menu for page; nothing in an e-mailed view or when the current
// subview hides the element ViewMenu.
void GenerateViewMenu_E(ThreadStruct &ts, const PageDescriptor &page);
// One option of the view menu: view number view, named name; nothing when
// the page links withhold its link.
void GenerateViewMenuOption_E(ThreadStruct &ts, const PageDescriptor &page, const sstring &name, long view);
