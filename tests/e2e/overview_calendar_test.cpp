// The overview, the calendar and the day-of-week table of a profile built
// from a small Common Log Format log, asked for over real HTTP from the
// built-in server: the overview's figures, the calendar's days that lead to
// their own overview, and the weekday rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

// Sunday 10/Mar/2024 to Tuesday 12/Mar/2024: 2, 3 and 4 requests.
std::string LogLines() {
  std::string text;
  int line = 0;
  for (int day = 10; day <= 12; day++)
    for (int i = 0; i < day - 8; i++, line++)
      text += "192.0.2." + std::to_string(line % 3 + 1) + " - - [" + std::to_string(day) + "/Mar/2024:0" +
              std::to_string(i) + ":15:00 +0000] \"GET /page" + std::to_string(line % 2) +
              ".html HTTP/1.1\" 200 " + std::to_string(1000 + line) + "\n";
  return text;
}

// The order of the views matters: the tests pick them by position with asv+0 for the overview,
// asv+1 for the calendar and asv+2 for the days of the week.
std::string Profile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields +
         DatabaseFields({{"hostname", 0, 2}, {"page", 0, 2}, {"date/time", 0, 3}}) + R"(count_hits true
count_bandwidth true
use_progress_bar false
config_view_statistics_password ""
)" +
         e2e_statistics::ViewInfo(e2e_statistics::OneSubviewView("Overview", "overview", "inherit",
                                                                 "page_views", "ViewSidebar,ViewMenu,Hints") +
                                  e2e_statistics::OneSubviewView("Calendar", "calendar", "inherit",
                                                                 "page_views", "ViewSidebar,ViewMenu") +
                                  e2e_statistics::OneSubviewView("Days of week", "days_of_week_computed",
                                                                 "inherit", "chronologically",
                                                                 "ViewSidebar,ViewMenu,HitsColumn"));
}

class OverviewCalendarTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    // The log is on disk before BuildProfile gets the profile that names it as its source.
    WriteFile(dir.File("access.log"), LogLines());
    BuildProfile("site", Profile(dir.File("access.log")));
  }

  // Takes the query without its leading "/?". The checks are EXPECT because ASSERT can't be used
  // in a function that returns a value, so the body comes back even after a failure.
  std::string Ask(const std::string &query) {
    e2e_http::Response page = Fetch("/?" + query);
    EXPECT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
    EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK") << page.body;
    return page.body;
  }
};

// The value of the overview row labelled label.
std::string Value(const std::string &html, const std::string &label) {
  std::smatch m;
  // Groups 1 and 2 swallow tags around the cell border, and group 3 is the bare text up to the
  // next tag. The label goes in unescaped, so it must hold no regex metacharacters.
  const std::regex row(label + ":(<[^>]*>)*</td>\n<td>\n(<[^>]*>)*([^<]*)<");
  return std::regex_search(html, m, row) ? m[3].str() : "(none)";
}

// The query of a link as the page writes it: its own temporary
// configuration, filters and view.
std::string Query(const std::string &link) {
  const std::string::size_type query = link.find('?');
  // Without a "?" the test fails but runs on: npos + 1 wraps to 0, so the whole link is returned.
  EXPECT_NE(query, std::string::npos) << link;
  // An href escapes "&" as "&amp;", which a browser would undo before sending the request.
  return std::regex_replace(link.substr(query + 1), std::regex("&amp;"), "&");
}

TEST_F(OverviewCalendarTest, TheOverviewShowsTheFiguresOfTheLog) {
  const std::string html = Ask("rfcf+%22site%22+cm+vs+asv+0");
  EXPECT_FALSE(Has(html, "not available yet")) << html;
  // From LogLines: 2 + 3 + 4 = 9 hits over 3 days averages 3, and the sizes 1000 to 1008 add up to
  // 9036 bytes, which divided by 1024 is 8.82k.
  struct Case {
    const char *label, *value;
  } cases[] = {{"Total hits", "9"},
               {"Total page views", "9"},
               {"Starting day", "10/Mar/2024"},
               {"Ending day", "12/Mar/2024"},
               {"Total days covered", "3"},
               {"Average hits per day", "3"},
               {"Total bytes transferred", "8.82k"}};
  for (const Case &c : cases) EXPECT_EQ(Value(html, c.label), c.value) << c.label << "\n" << html;
}

TEST_F(OverviewCalendarTest, CalendarDaysLeadToTheirOwnOverview) {
  const std::string html = Ask("rfcf+%22site%22+cm+vs+asv+1");
  EXPECT_TRUE(Has(html, "March 2024")) << html;
  EXPECT_TRUE(Has(html, ">Show all statistics</a>")) << html;
  // Days 10 to 12 are links, 9 and 13 are not.
  std::map<std::string, std::string> days;
  const std::regex day("<a href=\"([^\"]*)\">([0-9]+)</a>");
  // Keyed by the link's text with its href as the value; a repeated number keeps the last href.
  for (std::sregex_iterator m(html.begin(), html.end(), day), end; m != end; ++m) days[(*m)[2]] = (*m)[1];
  std::vector<std::string> linked;
  for (const auto &entry : days)
    if (entry.first != "2024") linked.push_back(entry.first);
  // The map sorts its keys as text, which for these two-digit days is also calendar order. A
  // linked 9 or 13 would add an entry and fail the comparison.
  EXPECT_EQ(linked, (std::vector<std::string>{"10", "11", "12"})) << html;

  // The day's link opens the overview of that day.
  ASSERT_TRUE(days.count("11")) << html;
  // The key is known to exist here; otherwise operator[] would insert an empty link.
  const std::string eleventh = Ask(Query(days["11"]));
  EXPECT_EQ(Value(eleventh, "Starting day"), "11/Mar/2024") << days["11"] << "\n" << eleventh;
  EXPECT_EQ(Value(eleventh, "Ending day"), "11/Mar/2024") << eleventh;
  EXPECT_EQ(Value(eleventh, "Total hits"), "3") << eleventh;
  EXPECT_EQ(Value(eleventh, "Total days covered"), "1") << eleventh;
  // A filtered overview says so above its table.
  EXPECT_TRUE(Has(eleventh, "<b>Important:</b>")) << eleventh;
}

TEST_F(OverviewCalendarTest, TheDaysOfTheWeekTableCountsEachDay) {
  const std::string html = Ask("rfcf+%22site%22+cm+vs+asv+2");
  EXPECT_FALSE(Has(html, "not available yet")) << html;
  // Wednesday and Saturday have no requests in the log, yet their rows must still appear, with 0.
  struct Case {
    const char *day, *hits;
  } cases[] = {{"Sunday", "2"}, {"Monday", "3"}, {"Tuesday", "4"}, {"Wednesday", "0"}, {"Saturday", "0"}};
  for (const Case &c : cases) {
    std::smatch m;
    // [\s\S] also crosses line breaks, which "." does not, and the lazy *? stops at the first
    // right-aligned cell after the day's name that holds a number. Group 2 is that number.
    const std::regex row(std::string(c.day) + "[\\s\\S]*?<td[^>]*align=\"right\"[^>]*>(<[^>]*>)*([0-9]+)<");
    ASSERT_TRUE(std::regex_search(html, m, row)) << c.day << "\n" << html;
    EXPECT_EQ(m[2].str(), c.hits) << c.day << "\n" << html;
  }
}

}  // namespace
