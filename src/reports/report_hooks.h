// The seams between the parts of a statistics page, and from the page to
// the subsystems above it.
//
// The page (its action, head, foot, body and subview dispatch) and its table
// and graph subviews are built apart.  The page reaches the subview
// generators, and the subviews reach the page's links, through
// `reportHooks`; so do the page and the session reports reach the report
// tables' writers, the graphs' shaded colours and the administration pages'
// services, which stand above them.  Each part fills its members once at
// start-up, before a second thread runs.  A member still null fails with an
// error naming what is not available yet (REQUIRE_SEAM of core/hooks.h),
// never with a made-up result.
#pragma once

#include "config/config_struct.h"
#include "core/format.h"
#include "core/sstring.h"
#include "reports/page_fonts.h"
#include "reports/sorted_info.h"

struct ThreadStruct;
class PageDescriptor;

// The normal of flat swatches (the top of a 3D graph).
inline constexpr Vector3D kTopNormal = {0, 0, 1};

// The built-in user names, compared exactly.
inline constexpr const char kAdministratorUser[] = "primary_owner";
inline constexpr const char kViewerUser[] = "guest_observer";

// Capabilities that several seams name.
inline constexpr char kPageFontsCapability[] = "page fonts";
inline constexpr char kPageLinksCapability[] = "links between statistics pages";
inline constexpr char kPageFiltersCapability[] = "storing the page filters";
inline constexpr char kFormTokenCapability[] = "the form token";
inline constexpr char kShadedColoursCapability[] = "shaded colours";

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

  // --- Report tables (src/tables): the operations of the same names there.
  // The fonts of reports/page_fonts.h.
  void (*AddFontStartToCGIPage_E)(ThreadStruct &ts, TextType type) = nullptr;
  void (*AddFontEndToCGIPage_E)(ThreadStruct &ts, TextType type) = nullptr;
  // The table of rows in display order (tables/generate_html_table.h).
  void (*GenerateHTMLTable_E)(ThreadStruct &ts, TableRows &rows, const PageDescriptor &page, long field,
                              SortedInfo &maxima, SortedInfo &totals, long pieRows) = nullptr;
  // Links between statistics pages and image tags (tables/make_link.h).
  void (*MakeLabelAndLink_E)(ThreadStruct &ts, const PageDescriptor &current, const PageDescriptor &target,
                             long view, const sstring &extra, const char *anchor, const sstring &further,
                             bool sameView, sstring &label, sstring &link) = nullptr;
  bool (*DirectQuarvelLinksAvailable)(ThreadStruct &ts) = nullptr;
  void (*Optimize_E)(ThreadStruct &ts, PageDescriptor &page, long field, bool force,
                     unsigned long depth) = nullptr;
  void (*GenerateHTMLImage_E)(ThreadStruct &ts, const sstring &name, long width, long height,
                              bool flag) = nullptr;
  // The help link after a label (tables/help_links.h).
  void (*AddHelpOnLinkLabel_E)(ThreadStruct &ts, const char *topic, const char *label) = nullptr;
  // The instructions box of the current view (tables/instructions.h).
  void (*GenerateHTMLInstructions_E)(ThreadStruct &ts, const PageDescriptor &page) = nullptr;

  // --- Graphs (src/graphs): the shaded colour of a swatch
  // (graphs/shaded_colors.h).
  CCColor (*ComputeShadedColor)(ThreadStruct &ts, const Vector3D &normal, const CCColor &base) = nullptr;

  // --- Administration pages (src/admin): the operations of the same names
  // in admin/page_services.h, admin/password.h and admin/form_token.h.
  void (*AddFiltersBackIntoConfig_E)(ThreadStruct &ts) = nullptr;
  sstring (*GetCommandLabel_E)(ThreadStruct &ts, const char *shortcut) = nullptr;
  void (*AddFormAuthenticationVariables_E)(ThreadStruct &ts) = nullptr;
  void (*WriteFormTokenField_E)(ThreadStruct &ts) = nullptr;
};

extern ReportHooks reportHooks;
