// The sort menu under a table, as a browser meets it over real HTTP: the
// orders it offers for each kind of field, and the order of the rows once
// one is chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

// Six hits: /a.html once on Sunday at 22 (404, 100 bytes), /b.html three
// times on Monday at 13 (5000 bytes), /c.html twice on Tuesday at 9 (two
// megabytes).  Every field's rows then come in a different order by hits,
// by name and by time.
std::string SiteLines() {
  return "192.0.2.1 - - [10/Mar/2024:22:10:00 +0000] \"GET /a.html HTTP/1.1\" 404 100\n"
         "192.0.2.2 - - [11/Mar/2024:13:10:00 +0000] \"GET /b.html HTTP/1.1\" 200 5000\n"
         "192.0.2.2 - - [11/Mar/2024:13:11:00 +0000] \"GET /b.html HTTP/1.1\" 200 5000\n"
         "192.0.2.3 - - [11/Mar/2024:13:12:00 +0000] \"GET /b.html HTTP/1.1\" 200 5000\n"
         "192.0.2.4 - - [12/Mar/2024:09:10:00 +0000] \"GET /c.html HTTP/1.1\" 200 2000000\n"
         "192.0.2.4 - - [12/Mar/2024:09:11:00 +0000] \"GET /c.html HTTP/1.1\" 200 2000000\n";
}

struct Field {
  const char *name;
  const char *bottom;  // levels kept below the top
};
const Field kFields[] = {{"page", "0"},      {"server response", "0"}, {"size range", "0"},
                         {"date/time", "3"}, {"day of week", "0"},     {"hour of day", "0"}};

// One view per field, each a table with its sort menu; counted visitors
// also need the visitor-id field.
std::string SiteProfile(const std::string &log, const std::string &counting, bool visitors) {
  std::string text =
      "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields + "database_field_info\n  standard\n";
  for (const Field &field : kFields)
    text += std::string("  \"") + field.name + "\" 0 " + field.bottom + " false \"\"\n";
  if (visitors) text += "  \"visitor id\" 0 0 false \"\"\n";
  text += "  field_end\ncross_reference_groups\n";
  if (visitors) text += "  \"visitor id\" xref_group_end\n";
  for (const Field &field : kFields) text += std::string("  \"") + field.name + "\" xref_group_end\n";
  text += "xref_groups_end\n" + counting +
          "use_progress_bar false\nconfig_view_statistics_password \"\"\nview_info\n  standard\n";
  for (const Field &field : kFields)
    text += std::string("  \"") + field.name + "\"\n    inherit\n    collapsed\n    \"" + field.name +
            "\" \"field:" + field.name +
            "\" \"inherit\" true true entries ViewSidebar,HitsColumn,SortMenu 10 10 0 collapsed \n"
            "    subview_end\n";
  return text + "  view_end\n";
}

class SortMenuTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    WriteFile(dir.File("access.log"), SiteLines());
    for (const auto &[name, counting] :
         {std::pair<std::string, std::string>{"site",
                                              "count_hits true\ncount_page_views false\n"
                                              "count_bandwidth true\ncount_visitors false\n"},
          {"every", "count_hits true\ncount_page_views true\ncount_bandwidth true\ncount_visitors true\n"}}) {
      BuildProfile(name, SiteProfile(dir.File("access.log"), counting, name == "every"));
    }
  }

  e2e_http::Response Fetch(const std::string &path) {
    e2e_http::Response page = ServerTest::Fetch(path);
    EXPECT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
    return page;
  }
  e2e_http::Response View(const std::string &profile, size_t view) {
    return Fetch("/?rfcf+%22" + profile + "%22+cm+vs+asv+" + std::to_string(view));
  }
};

// The sort menu of a page: the select, from its start to its end.
std::string SortMenu(const std::string &page) {
  const size_t start = page.find("<select name=\"cgionly_sortmenu\"");
  if (start == std::string::npos) return "";
  const size_t end = page.find("</select>", start);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The orders the menu offers, in menu order, and the one selected.
std::vector<std::string> Orders(const std::string &menu, std::string *selected = nullptr) {
  std::vector<std::string> orders;
  const std::regex option("<option( selected)? value=[^>]*cgionly_changesort_([a-z_]+)[^>]*>");
  for (std::sregex_iterator it(menu.begin(), menu.end(), option), end; it != end; ++it) {
    orders.push_back((*it)[2].str());
    if (selected && (*it)[1].matched) *selected = (*it)[2].str();
  }
  return orders;
}

// The link of one order of the menu, as a path on the server.
std::string OrderLink(const std::string &menu, const std::string &order) {
  std::smatch found;
  const std::regex option("<option(?: selected)? value=\"?([^\">]*cgionly_changesort_" + order + ")\"?>");
  if (!std::regex_search(menu, found, option)) return "";
  std::string link = found[1].str();
  return link[0] == '/' ? link : "/" + link;
}

std::string Joined(const std::vector<std::string> &words) {
  std::string text;
  for (const std::string &word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// The table rows among labels, in page order (each row's label is a link).
std::string RowOrder(const std::string &page, const std::vector<std::string> &labels) {
  std::vector<std::pair<size_t, std::string>> found;
  for (const std::string &label : labels) {
    const size_t at = page.find(">" + label + "</a>");
    if (at != std::string::npos) found.emplace_back(at, label);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> order;
  for (const auto &entry : found) order.push_back(entry.second);
  return Joined(order);
}

TEST_F(SortMenuTest, EachKindOfFieldOffersItsOrders) {
  const std::string measures = "entries bandwidth ";
  const std::string alphabetical =
      "alphabetically reverse_alphabetically numerically_ascending numerically_descending";
  const std::string chronological = "chronologically reverse_chronologically";
  const std::string expected[] = {
      measures + alphabetical,   // a text field
      measures + alphabetical,   // a number
      measures + alphabetical,   // size ranges
      measures + chronological,  // the date/time field
      measures + chronological,  // weekdays
      measures + chronological,  // hours
  };
  for (size_t v = 0; v < std::size(kFields); v++) {
    SCOPED_TRACE(kFields[v].name);
    e2e_http::Response page = View("site", v);
    const std::string menu = SortMenu(page.body);
    ASSERT_FALSE(menu.empty()) << page.body;
    std::string selected;
    EXPECT_EQ(Joined(Orders(menu, &selected)), expected[v]) << menu;
    EXPECT_EQ(selected, "entries") << menu;
    EXPECT_TRUE(Has(menu, "> by hits\n")) << menu;
  }
  // Page views and visitors when they are counted.
  e2e_http::Response page = View("every", 0);
  EXPECT_EQ(Joined(Orders(SortMenu(page.body))), "entries page_views bandwidth visitors " + alphabetical)
      << page.body;
  page = View("every", 3);
  EXPECT_EQ(Joined(Orders(SortMenu(page.body))), "entries page_views bandwidth visitors " + chronological)
      << page.body;
}

TEST_F(SortMenuTest, ChoosingAnOrderSortsTheTable) {
  const std::vector<std::string> kPages = {"/a.html", "/b.html", "/c.html"};
  const std::vector<std::string> kSizes = {"100 bytes - 1k", "1k - 10k", "1M - 10M"};
  const std::vector<std::string> kDays = {"Sunday", "Monday", "Tuesday"};
  const std::vector<std::string> kHours = {"9:00 AM - 10:00 AM", "1:00 PM - 2:00 PM", "10:00 PM - 11:00 PM"};
  struct Case {
    size_t view;
    const char *order;
    std::vector<std::string> labels;
    const char *rows;
  } cases[] = {
      {0, "entries", kPages, "/b.html /c.html /a.html"},
      {0, "alphabetically", kPages, "/a.html /b.html /c.html"},
      {0, "reverse_alphabetically", kPages, "/c.html /b.html /a.html"},
      {0, "bandwidth", kPages, "/c.html /b.html /a.html"},
      {1, "numerically_ascending", {"200", "404"}, "200 404"},
      {1, "numerically_descending", {"200", "404"}, "404 200"},
      // Size ranges are always listed smallest first.
      {2, "entries", kSizes, "100 bytes - 1k 1k - 10k 1M - 10M"},
      {2, "numerically_descending", kSizes, "100 bytes - 1k 1k - 10k 1M - 10M"},
      {4, "chronologically", kDays, "Sunday Monday Tuesday"},
      {4, "reverse_chronologically", kDays, "Tuesday Monday Sunday"},
      {4, "entries", kDays, "Monday Tuesday Sunday"},
      {5, "chronologically", kHours, "9:00 AM - 10:00 AM 1:00 PM - 2:00 PM 10:00 PM - 11:00 PM"},
      {5, "reverse_chronologically", kHours, "10:00 PM - 11:00 PM 1:00 PM - 2:00 PM 9:00 AM - 10:00 AM"},
      {5, "entries", kHours, "1:00 PM - 2:00 PM 9:00 AM - 10:00 AM 10:00 PM - 11:00 PM"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(kFields[c.view].name) + " " + c.order);
    e2e_http::Response page = View("site", c.view);
    const std::string link = OrderLink(SortMenu(page.body), c.order);
    ASSERT_FALSE(link.empty()) << SortMenu(page.body);
    e2e_http::Response sorted = Fetch(link);
    EXPECT_EQ(RowOrder(sorted.body, c.labels), c.rows) << sorted.body;
    std::string selected;
    Orders(SortMenu(sorted.body), &selected);
    EXPECT_EQ(selected, c.order) << SortMenu(sorted.body);
  }
}

}  // namespace
