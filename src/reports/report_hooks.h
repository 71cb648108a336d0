// The seams between the parts of a statistics page.
//
// The page (its action, head, foot, body and subview dispatch) and its table
// and graph subviews are built apart.  The page reaches the subview
// generators, and the subviews reach the page's links, through
// `reportHooks`; each part fills its members once at start-up.  A member
// still null fails with an error naming what is not available yet
// (REQUIRE_SEAM of core/hooks.h), never with a made-up result.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;

struct ReportHooks {
  // A table subview: the items of database field `field`, or with -1 the
  // computed table that the current subview's type names.
  void (*GenerateFieldTable_E)(ThreadStruct &ts, const PageDescriptor &page, long field) = nullptr;
  // The date/time graph subview.
  void (*GenerateDateTimeGraph_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;
  // The "data not available" box of a subview whose table field has no
  // cross-reference group for the page.
  void (*GenerateDataNotAvailable_E)(ThreadStruct &ts, const PageDescriptor &page, long field) = nullptr;
  // A link from page `from` to page `to` of view `view`.
  void (*GeneratePageLink_E)(ThreadStruct &ts, const PageDescriptor &from, const PageDescriptor &to, long view,
                             const sstring &extraWords, const char *anchor, bool keepView,
                             const char *text) = nullptr;
};

extern ReportHooks reportHooks;
