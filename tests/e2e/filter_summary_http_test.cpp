// The filter bar of statistics pages over real HTTP: a profile built from
// a small log, its table of pages asked for with and without a page filter,
// and a link of the table followed as a browser follows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "options_form.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

std::string Log() {
  const char *pages[] = {"/a.html", "/a+b%20c.html", "/index.html"};
  std::string text;
  for (int i = 0; i < 9; i++)
    text += "192.0.2." + std::to_string(i % 3 + 1) + " - - [1" + std::to_string(i / 3) +
            "/Mar/2024:13:00:00 +0000] \"GET " + pages[i % 3] + " HTTP/1.1\" 200 100\n";
  return text;
}

// The HTML text with its character references for "&", quotes and "<" undone.
std::string Unescape(std::string text) {
  for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

class FilterSummaryHttpTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    WriteFile(dir.File("access.log"), Log());
    Profile("site", "access.log");
    // Two days at a year's turn, after 2029: three lines on 30 Dec 2030,
    // two on 2 Jan 2031.
    WriteFile(dir.File("late.log"), LateLine("30/Dec/2030", "/x.html") + LateLine("30/Dec/2030", "/x.html") +
                                        LateLine("30/Dec/2030", "/x.html") +
                                        LateLine("02/Jan/2031", "/y.html") +
                                        LateLine("02/Jan/2031", "/y.html"));
    Profile("late", "late.log");
  }

  static std::string LateLine(const std::string &day, const std::string &page) {
    return "192.0.2.7 - - [" + day + ":13:00:00 +0000] \"GET " + page + " HTTP/1.1\" 200 100\n";
  }

  // A profile of a table of pages over the log file given, built.
  void Profile(const std::string &name, const std::string &log) {
    BuildProfile(
        name,
        "log_source_url \"" + dir.File(log) + "\"\n" + kCommonLogFormatFields +
            DatabaseFields({{"hostname", 0, 2}, {"page", 0, 2}, {"date/time", 0, 3}}) + R"(count_hits true
use_progress_bar false
config_view_statistics_password ""
)" +
            e2e_statistics::ViewInfo(e2e_statistics::OneSubviewView(
                "Pages", "field:page", "nofilters", "hits", "ViewSidebar,ViewMenu,FieldLimits,HitsColumn")));
  }

  std::string Ask(const std::string &query) {
    e2e_http::Response page = Fetch("/?" + query);
    EXPECT_TRUE(page.complete) << page.statusLine;
    return page.body;
  }

  // The queries of the page's links back into the program, unescaped.
  static std::vector<std::string> Links(const std::string &body) {
    std::vector<std::string> links;
    const std::regex href("<a href=\"([^\"]*\\?rfcf[^\"]*)\"");
    for (std::sregex_iterator m(body.begin(), body.end(), href), end; m != end; ++m) {
      const std::string link = Unescape((*m)[1].str());
      links.push_back(link.substr(link.find('?') + 1));
    }
    return links;
  }
};

TEST_F(FilterSummaryHttpTest, AFilteredPageSaysSoAndEveryLinkKeepsTheFilter) {
  const std::string plain = Ask("rfcf+%22site%22+cm+vs+asv+0");
  ASSERT_FALSE(Has(plain, "is not available")) << plain;
  EXPECT_FALSE(Has(plain, "Filters Active:")) << plain;
  EXPECT_TRUE(Has(plain, "for all the log data")) << plain;

  const std::string page = Ask("rfcf+%22site%22+cm+vs+asv+0+filters+singlefilter:page:/a.html");
  EXPECT_TRUE(Has(page, "Filters Active:")) << page;
  // The fixture's page log field is a flat field: the generic label names it.
  EXPECT_TRUE(Has(page, "where the page is /a.html")) << page;
  std::vector<std::string> links = Links(page);
  for (const std::string &link : links)
    EXPECT_TRUE(Has(link, "filters+")) << link << " leaves the filter behind";
}

TEST_F(FilterSummaryHttpTest, AnItemWithAPlusAndABlankSurvivesAFollowedLink) {
  const std::string plain = Ask("rfcf+%22site%22+cm+vs+asv+0");
  ASSERT_FALSE(Has(plain, "is not available")) << plain;
  std::string followed;
  for (const std::string &link : Links(plain))
    if (Has(link, "filters+") && Has(link, "b%20c")) followed = link;
  ASSERT_FALSE(followed.empty()) << plain;
  const std::string page = Ask(followed);
  EXPECT_TRUE(Has(page, "Filters Active:")) << followed << "\n" << page;
  EXPECT_TRUE(Has(page, "where the page is /a+b c.html")) << followed << "\n" << page;
}

// The date-range chooser offers the years of the whole log, after 2029
// too, with the page's first and last day chosen; submitting a range from
// the page's form limits the page to the days inside it (the table of this
// profile shows all the log data whatever the page's filter).
TEST_F(FilterSummaryHttpTest, TheDateRangeChooserOffersTheLogsDaysAndItsRangeLimitsThePage) {
  const std::string page = Ask("rfcf+%22late%22+cm+vs+asv+0");
  const e2e_options::Form form = e2e_options::FormOf(page, "pageForm");
  const std::pair<const char *, const char *> chosen[] = {
      {"cgionly_daterange_day_from", "30"},    {"cgionly_daterange_month_from", "Dec"},
      {"cgionly_daterange_year_from", "2030"}, {"cgionly_daterange_day_to", "2"},
      {"cgionly_daterange_month_to", "Jan"},   {"cgionly_daterange_year_to", "2031"}};
  for (const auto &[name, value] : chosen) EXPECT_EQ(e2e_options::ValueOf(form, name), value) << name << page;
  for (const char *year : {"2030", "2031"})
    EXPECT_TRUE(Has(page, std::string(">") + year + "</option>")) << year;
  EXPECT_FALSE(Has(page, ">2029</option>")) << page;
  EXPECT_FALSE(Has(page, ">2032</option>")) << page;

  e2e_options::Form range = form;
  for (const auto &[name, value] :
       std::vector<std::pair<std::string, std::string>>{{"cgionly_daterange_day_from", "1"},
                                                        {"cgionly_daterange_month_from", "Jan"},
                                                        {"cgionly_daterange_year_from", "2031"},
                                                        {"cgionly_daterange_day_to", "31"},
                                                        {"cgionly_daterange_month_to", "Dec"},
                                                        {"cgionly_daterange_year_to", "2031"},
                                                        {"cgionly_daterange_submit", "Show"}})
    range = e2e_options::With(range, name, value);
  e2e_http::Client client(port);
  ASSERT_TRUE(client.connected());
  const std::string body = e2e_options::Body(range);
  client.Send(e2e_http::PostForm(body));
  e2e_http::Response limited = client.Read(false, 60);
  ASSERT_TRUE(limited.complete) << limited.statusLine;
  // The page is limited to the one day of 2031: its filter bar says so,
  // and the chooser now gives that day as the page's first and last.
  EXPECT_TRUE(Has(limited.body, "Filters Active:")) << limited.body;
  EXPECT_TRUE(Has(limited.body, "This page shows hits \nfrom 02/Jan/2031&nbsp;")) << limited.body;
  const e2e_options::Form after = e2e_options::FormOf(limited.body, "pageForm");
  const std::pair<const char *, const char *> limitedDays[] = {
      {"cgionly_daterange_day_from", "2"},     {"cgionly_daterange_month_from", "Jan"},
      {"cgionly_daterange_year_from", "2031"}, {"cgionly_daterange_day_to", "2"},
      {"cgionly_daterange_month_to", "Jan"},   {"cgionly_daterange_year_to", "2031"}};
  for (const auto &[name, value] : limitedDays) EXPECT_EQ(e2e_options::ValueOf(after, name), value) << name;
}

}  // namespace
