/*
 * Writes the select elements that change a subview, and applies a show or hide request to the
 * subviews in memory. With a page, the option values are links from SamePageLink_E, and the
 * select's script loads the chosen one. Without a page the same functions write selects with no
 * script or links, so they can serve as form fields. Output is written piece by piece, so an error
 * in the middle leaves an unfinished select on the page.
 */
#include "reports/subview_menus.h"

#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "reports/page_descriptor.h"
#include "reports/page_fonts.h"
#include "reports/report_hooks.h"
#include "reports/subview.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"

namespace {

// Starts with a space because it is appended straight after the select's name attribute.
constexpr char kMenuScript[] =
    " class=\"FormLt1\" onChange=\"location=this.options[this.selectedIndex].value;\"";

// The link from page to itself in the current view, with the extra words.
sstring SamePageLink_E(ThreadStruct &ts, const PageDescriptor &page, const sstring &extra) {
  // The hook fills both strings, but only the link is returned; on an error the result is an empty
  // string.
  sstring label, link;
  REQUIRE_SEAM(ts, reportHooks.MakeLabelAndLink_E, kPageLinksCapability, sstring());
  reportHooks.MakeLabelAndLink_E(ts, page, page, ts.globals->currentViewNumber, extra, nullptr, "", true,
                                 label, link);
  CHECK_E(ts, sstring());
  return link;
}

}  // namespace

void AddShowHideMenuOption_E(ThreadStruct &ts, const PageDescriptor *page, const sstring &element,
                             bool visible) {
  sstring link;
  if (page) {
    link = SamePageLink_E(
        ts, *page, sstring(visible ? "cgionly_hideviewelement_" : "cgionly_showviewelement_") + element);
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "<option value=", link.c_str(), ">");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, visible ? "{HIDE_PREFIX}" : "{SHOW_PREFIX}");
  CHECK_E_VOID(ts);
  const sstring label = ViewElementLabel_E(ts, element);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, label.c_str(), "\n");
  CHECK_E_VOID(ts);
}

void GenerateShowHideMenu_E(ThreadStruct &ts, Subview &subview, const PageDescriptor *page, long i, long j) {
  AddFontStartToCGIPage_E(ts, TextTypeMenuLabel);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{OPTIONS_LABEL}:\n");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeMenuLabel);
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeMenuContents);
  CHECK_E_VOID(ts);
  std::string name = "cgionly_viewelement";
  // With i 2 and j 1 the name is cgionly_viewelement_2,1; with i 0 it has no suffix, whatever j
  // is.
  if (i > 0) {
    name += '_';
    name += std::to_string(i);
    name += ',';
    name += std::to_string(j);
  }
  AddToCGIPage_E(ts, "<select name=", name.c_str(), page ? kMenuScript : "", ">\n");
  CHECK_E_VOID(ts);
  sstring link;
  if (page) {
    link = SamePageLink_E(ts, *page, "");
    CHECK_E_VOID(ts);
  }
  // A blank first option that links to the unchanged page. A browser preselects the first option
  // and fires onChange only on a change, so without it the first element could not be chosen
  // directly.
  AddToCGIPage_E(ts, "<option value=", link.c_str(), ">\n");
  CHECK_E_VOID(ts);
  // A copy: the element list is not changed here, but the options are made
  // from the list as it was when the menu began.
  const std::vector<sstring> elements = subview.availableElements;
  for (const sstring &element : elements) {
    AddShowHideMenuOption_E(ts, page, element, subview.IsViewElementVisible(element));
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</select>");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeMenuContents);
  CHECK_E_VOID(ts);
}

void AddSortMenuOption_E(ThreadStruct &ts, const PageDescriptor *page, const sstring &order,
                         const sstring &currentSort) {
  const sstring label = SortOrderLabel_E(ts, order);
  CHECK_E_VOID(ts);
  const bool selected = currentSort == order || currentSort == label;
  AddToCGIPage_E(ts, "<option", selected ? " selected" : "");
  CHECK_E_VOID(ts);
  // Without a value attribute a browser submits the option's text, here the label, which the
  // comparison with label above can match again.
  if (page) {
    const sstring link = SamePageLink_E(ts, *page, "cgionly_changesort_" + order);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, " value=", link.c_str());
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "> ", label.c_str(), "\n");
  CHECK_E_VOID(ts);
}

void AddSortMenu_E(ThreadStruct &ts, Subview &subview, const PageDescriptor *page, long viewIndex,
                   long subviewIndex, const sstring &currentSort) {
  if (page) {
    AddFontStartToCGIPage_E(ts, TextTypeMenuLabel);
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(ts, "{SORT_LABEL}:&nbsp;");
    CHECK_E_VOID(ts);
    AddFontEndToCGIPage_E(ts, TextTypeMenuLabel);
    CHECK_E_VOID(ts);
    AddFontStartToCGIPage_E(ts, TextTypeMenuContents);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<select name=\"cgionly_sortmenu\"", kMenuScript);
  } else {
    // View 0 and subview 2 give treevar_view_sortBy_0,2.
    const std::string name =
        "treevar_view_sortBy_" + std::to_string(viewIndex) + "," + std::to_string(subviewIndex);
    AddToCGIPage_E(ts, "<select name=\"", name.c_str(), "\"");
  }
  // Checks the last call of whichever branch ran.
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, ">\n");
  CHECK_E_VOID(ts);
  for (const sstring &order : subview.SortOrdersOffered()) {
    AddSortMenuOption_E(ts, page, order, currentSort);
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</select>\n");
  CHECK_E_VOID(ts);
  // The contents font was opened only for a page, so it is closed only then.
  if (page) {
    AddFontEndToCGIPage_E(ts, TextTypeMenuContents);
    CHECK_E_VOID(ts);
  }
}

void GenerateSortByMenu_E(ThreadStruct &ts, Subview &subview, const PageDescriptor *page) {
  if (subview.IsType(kOverviewSubview)) return;
  // Must come before AddSortMenu_E, which reads the sort orders from this subview.
  subview.Normalize();
  Subview *current = GetSubview(ts);
  CHECK_E_VOID(ts);
  // The selected order comes from the current subview in ts, while the orders offered come from
  // the subview passed in.
  const sstring currentSort = current->sortBy;
  // With a page the select has a fixed name, so the two indices go unused and -1 will do.
  AddSortMenu_E(ts, subview, page, -1, -1, currentSort);
  CHECK_E_VOID(ts);
}

void ShowOrHideViewElement_E(ThreadStruct &ts, bool show, const sstring &element) {
  GlobalsStruct &g = *ts.globals;
  Subview *current = GetSubview(ts);
  CHECK_E_VOID(ts);
  // The name is resolved once, against the current subview, and then used for the other subviews
  // too.
  const sstring name = current->GetViewElementName(element);
  CHECK_E_VOID(ts);
  auto apply = [&](View &view) {
    for (std::unique_ptr<Subview> &subview : view.subviews)
      if (subview->IsViewElementAvailable(name)) subview->SetViewElementVisibility(name, show);
  };
  // With the option off and no current view, no subview changes, but the code below may still
  // write the configuration.
  if (ts.config->show_hide_menus_affect_all_views) {
    for (View *view : Views(ts)) apply(*view);
  } else if (g.currentView) {
    apply(*static_cast<View *>(g.currentView));
  }
  // Only the request's own temporary configuration takes the change; a
  // profile is never rewritten from a page's link.
  if (g.currentConfigPathname.empty() || !IsTemporaryConfigPathname(g.currentConfigPathname)) return;
  WriteConfigFile_E(ts, g.currentConfigPathname);
  CHECK_E_VOID(ts);
}
