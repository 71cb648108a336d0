// What the end-to-end tests read from statistics pages, and the overview
// view they give a profile.
#pragma once

#include <algorithm>
#include <regex>
#include <string>

namespace e2e_statistics {

// The figure of the overview row labelled label, without its thousands
// separators ("(none)" when the page has no such row).
inline std::string OverviewFigure(const std::string &html, const std::string &label) {
  std::smatch m;
  const std::regex row(label + ":(<[^>]*>)*</td>\n<td>\n(<[^>]*>)*([^<]*)<");
  if (!std::regex_search(html, m, row)) return "(none)";
  std::string figure = m[3].str();
  figure.erase(std::remove(figure.begin(), figure.end(), ','), figure.end());
  return figure;
}

// The overview as one view of view_info, shown on the web and in static
// pages.
inline constexpr const char kOverviewView[] =
    "  \"Overview\"\n"
    "    inherit\n"
    "    collapsed\n"
    "    \"Overview\" \"overview\" \"inherit\" true true page_views ViewSidebar,ViewMenu 10 20 0 collapsed \n"
    "    subview_end\n";

// The option view_info holding the views given.
inline std::string ViewInfo(const std::string &views) {
  return "view_info\n  standard\n" + views + "  view_end\n";
}

// One view of one subview of the same name, shown on the web and in static
// pages: its type, filters, sort order, view elements, row limits (live and
// static) and the click depth followed in static pages.
inline std::string OneSubviewView(const std::string &name, const std::string &type,
                                  const std::string &filters, const std::string &sort,
                                  const std::string &elements, int rows = 10, int offlineRows = 20,
                                  int depth = 0) {
  return "  \"" + name + "\"\n    inherit\n    collapsed\n    \"" + name + "\" \"" + type + "\" \"" +
         filters + "\" true true " + sort + " " + elements + " " + std::to_string(rows) + " " +
         std::to_string(offlineRows) + " " + std::to_string(depth) + " collapsed \n    subview_end\n";
}

// A view of one table of the field (its filters those of the page), with
// the view elements given after the sidebar and the menu.
inline std::string TableView(const std::string &name, const std::string &field,
                             const std::string &elements = "HitsColumn") {
  return OneSubviewView(name, "field:" + field, "inherit", "hits", "ViewSidebar,ViewMenu," + elements);
}

}  // namespace e2e_statistics
