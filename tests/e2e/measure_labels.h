// The labels a statistics page gives its measures, read from the page as a
// browser shows it, and the labels that two measures share: in one
// overview table (its row labels), one table's headings (the percent
// columns' "%" stand beside their measure and are left out), one pie
// chart column (the captions of a subview's pies), one graph's legend, one
// Options menu (its items without "show " and "hide ") and one sort menu.
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace e2e_labels {

// The text of an HTML fragment without its tags, its blanks trimmed.
inline std::string Text(const std::string &html) {
  std::string text = std::regex_replace(html, std::regex("<[^>]*>"), "");
  text = std::regex_replace(text, std::regex("&nbsp;"), " ");
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Each label that appears twice in one group of the page, as "where:
// label".
inline std::vector<std::string> SharedLabels(const std::string &page) {
  std::vector<std::string> shared;
  auto check = [&](const std::string &where, const std::vector<std::string> &labels) {
    std::set<std::string> seen;
    for (const std::string &label : labels)
      if (!label.empty() && !seen.insert(label).second) shared.push_back(where + ": " + label);
  };
  // The labels a pattern's first group finds in each block the block
  // pattern's first group finds.
  auto blocks = [&](const char *where, const char *block, const char *label,
                    std::string (*clean)(const std::string &)) {
    const std::regex blockPattern(block), labelPattern(label);
    for (std::sregex_iterator b(page.begin(), page.end(), blockPattern), end; b != end; ++b) {
      const std::string inside = (*b)[1].str();
      std::vector<std::string> labels;
      for (std::sregex_iterator l(inside.begin(), inside.end(), labelPattern); l != end; ++l)
        labels.push_back(clean((*l)[1].str()));
      check(where, labels);
    }
  };
  auto same = [](const std::string &text) { return Text(text); };
  auto shownOrHidden = [](const std::string &text) {
    std::string label = Text(text);
    for (const char *prefix : {"show ", "hide "})
      if (label.rfind(prefix, 0) == 0) return label.substr(std::string(prefix).size());
    return label;
  };
  auto heading = [](const std::string &text) {
    const std::string label = Text(text);
    return label == "%" ? std::string() : label;
  };
  blocks("overview", "<table align=\"center\" border=\"0\">([\\s\\S]*?)</table>",
         "<b>([^<]*):</b></font></td>", same);
  blocks("options menu", "<select name=cgionly_viewelement[^>]*>([\\s\\S]*?)</select>",
         "<option value=[^>]*>([^\\n<]*)", shownOrHidden);
  blocks("sort menu", "<select name=\"cgionly_sortmenu\"[^>]*>([\\s\\S]*?)</select>",
         "<option[^>]*>([^\\n<]*)", same);
  blocks("graph legend", "<table align=center><tr>([\\s\\S]*?)</tr></table>",
         "height=\"14\"></td><td>([^<]*)</td>", same);
  // A table's first row: its headings.
  blocks("table headings",
         "<table border=\"1\" cellspacing=\"0\" bordercolor=\"#ffffff\">\\s*<tr>([\\s\\S]*?)</tr>",
         "<td[^>]*>([\\s\\S]*?)</td>", heading);
  // The pies of one subview: each image names its map by its measure and
  // the subview's number ("#hpie1", "#pvpie1"), its caption below it.
  std::map<std::string, std::vector<std::string>> pies;
  const std::regex pie("usemap=#[a-z]+pie(\\d+)>\\s*</td></tr>\\s*<tr><td[^>]*>([\\s\\S]*?)</td></tr>");
  for (std::sregex_iterator p(page.begin(), page.end(), pie), end; p != end; ++p)
    pies[(*p)[1].str()].push_back(Text((*p)[2].str()));
  for (const auto &[subview, captions] : pies) check("pie charts of subview " + subview, captions);
  return shared;
}

// Every view of the profile text (views numbered from 0), each page as
// page(view) serves it: a failure for each label two measures share;
// returns how many pages had an Options menu to read.
template <class Page>
long ExpectEveryViewNamesEachMeasureOnce(const std::string &profile, Page page) {
  const std::regex named("\n  \"[^\"]+\"\n    inherit\n");
  const long views = std::distance(std::sregex_iterator(profile.begin(), profile.end(), named), {});
  EXPECT_GT(views, 5);
  long menus = 0;
  for (long view = 0; view < views; view++) {
    SCOPED_TRACE("view " + std::to_string(view));
    const std::string body = page(view);
    for (const std::string &shared : SharedLabels(body)) ADD_FAILURE() << shared;
    menus += body.find("cgionly_viewelement") != std::string::npos;
  }
  // The views' Options menus were there to be read.
  EXPECT_GT(menus, views / 2);
  return menus;
}

}  // namespace e2e_labels
