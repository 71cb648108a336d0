// The visitors of a page filtered to several items (a date range, a
// wildcard of pages, the calendar's week link) and of the computed
// weekdays, on the bundled Combined sample as the wizard writes its profile
// (visitors counted, the date/time cross-referenced with every field),
// compared with the distinct hosts of the log's own lines: the distinct
// visitors of the filtered data, not a dash, a zero or a sum.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "auth_login_fixture.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::ReadFile;
using e2e_info::RunResult;
using e2e_info::SampleLine;
using e2e_info::WriteFile;

class FilteredVisitorsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.File("logs"));
    std::filesystem::create_directories(info + "Configs");
    const std::string log = ReadFile(e2e_info::kSamples + "access_combined.log");
    WriteFile(dir.File("logs/access.log"), log);
    lines = e2e_info::ParsedLog(log);
    WriteFile(info + "Configs/sample", e2e_info::CombinedSampleReading(dir.File("logs"), info));
    RunResult build = Run({"-cm", "create_database"});
    ASSERT_EQ(build.status, 0) << build.output;
  }

  RunResult Run(std::vector<std::string> words) {
    words.insert(words.begin(), {"-rfcf", "sample"});
    return e2e_info::RunSeparately(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info}});
  }

  // The distinct hosts of the lines that pass.
  size_t Hosts(const std::function<bool(const SampleLine &)> &passes) const {
    std::set<std::string> hosts;
    for (const SampleLine &line : lines)
      if (passes(line)) hosts.insert(line.host);
    return hosts.size();
  }

  // The visitors that `-gh t` gives the filter.
  std::string GetHitsVisitors(const std::string &filter) {
    RunResult run = Run({"-gh", "t", "-f", filter});
    EXPECT_EQ(run.status, 0) << run.err;
    std::smatch m;
    return std::regex_search(run.out, m, std::regex("\nvisitors: ([^\n]*)\n")) ? m[1].str() : run.out;
  }

  // The page of a view, on standard output.
  std::string Page(const std::string &view, const std::string &filter = "") {
    std::vector<std::string> words = {"-cm", "view_statistics", "-asv", view};
    if (!filter.empty()) words.insert(words.end(), {"-f", filter});
    RunResult run = Run(words);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  // The exported table of a view: each row's cells by its first cell.
  std::map<std::string, std::vector<std::string>> Table(const std::string &view,
                                                        const std::string &filter = "") {
    std::vector<std::string> words = {"-cm", "export_view_table", "-asv", view};
    if (!filter.empty()) words.insert(words.end(), {"-f", filter});
    RunResult run = Run(words);
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream text(run.out);
    std::string line;
    while (std::getline(text, line)) {
      std::vector<std::string> cells;
      std::istringstream cut(line);
      for (std::string cell; std::getline(cut, cell, ',');) cells.push_back(cell);
      if (!cells.empty()) rows[cells[0]] = cells;
    }
    return rows;
  }

  static bool OnDays(const SampleLine &line, int from, int to) {
    const time_t when = static_cast<time_t>(line.time);
    struct tm parts;
    gmtime_r(&when, &parts);
    return parts.tm_mon == 10 && parts.tm_mday >= from && parts.tm_mday <= to;
  }

  e2e_info::TempDir dir;
  const std::string info = dir.File("info") + "/";
  std::vector<SampleLine> lines;
};

TEST_F(FilteredVisitorsTest, ADateRangeHasTheDistinctVisitorsOfItsDays) {
  const std::string range = "daterange:05/Nov/2026-12/Nov/2026";
  const size_t expected = Hosts([](const SampleLine &line) { return OnDays(line, 5, 12); });
  ASSERT_GT(expected, 10u);
  EXPECT_EQ(GetHitsVisitors(range), std::to_string(expected));
  const std::string overview = Page("Overview", range);
  EXPECT_EQ(e2e_statistics::OverviewFigure(overview, "Total visitors"), std::to_string(expected)) << overview;
  // The average: each day's distinct visitors over the eight days.
  size_t sum = 0;
  for (int day = 5; day <= 12; day++)
    sum += Hosts([day](const SampleLine &line) { return OnDays(line, day, day); });
  EXPECT_EQ(e2e_statistics::OverviewFigure(overview, "Average visitors per day"), std::to_string(sum / 8))
      << overview;
  // A row of the Pages table: the distinct visitors of that page on those
  // days.
  const std::map<std::string, std::vector<std::string>> pages = Table("Pages", range);
  for (const std::string page : {"/", "/index.html", "/about.html"}) {
    ASSERT_TRUE(pages.count(page)) << page;
    const size_t visitors =
        Hosts([&page](const SampleLine &line) { return line.page == page && OnDays(line, 5, 12); });
    EXPECT_EQ(pages.at(page).back(), std::to_string(visitors)) << page;
  }
  // And of the server responses.
  const std::map<std::string, std::vector<std::string>> responses = Table("Server responses", range);
  bool any = false;
  for (const auto &row : responses) {
    const std::string code = row.first.substr(0, 3);
    if (code.size() != 3 || !std::isdigit(static_cast<unsigned char>(code[0]))) continue;
    any = true;
    const size_t visitors =
        Hosts([&code](const SampleLine &line) { return line.status == code && OnDays(line, 5, 12); });
    EXPECT_EQ(row.second.back(), std::to_string(visitors)) << row.first;
  }
  EXPECT_TRUE(any);
}

TEST_F(FilteredVisitorsTest, AWildcardOfPagesHasTheDistinctVisitorsOfItsPages) {
  const size_t expected = Hosts([](const SampleLine &line) {
    return line.page.size() > 5 && line.page.compare(line.page.size() - 5, 5, ".html") == 0;
  });
  ASSERT_GT(expected, 10u);
  EXPECT_EQ(GetHitsVisitors("matches:page:*.html"), std::to_string(expected));
  const std::string overview = Page("Overview", "matches:page:*.html");
  EXPECT_EQ(e2e_statistics::OverviewFigure(overview, "Total visitors"), std::to_string(expected)) << overview;
}

// The calendar is a live page's: served by the built-in server, its week
// link's range has the distinct visitors of that week.
class FilteredVisitorsServerTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(dir.File("logs"));
    const std::string log = ReadFile(e2e_info::kSamples + "access_combined.log");
    WriteFile(dir.File("logs/access.log"), log);
    lines = e2e_info::ParsedLog(log);
    BuildProfile("sample", e2e_info::CombinedSampleReading(dir.File("logs"), info));
  }

  std::vector<SampleLine> lines;
};

TEST_F(FilteredVisitorsServerTest, TheCalendarsWeekLinkLeadsToTheWeeksDistinctVisitors) {
  const e2e_http::Response page = Fetch("/?rfcf+%22sample%22+cm+vs+asv+calendar");
  const std::string &calendar = page.body;
  std::smatch link;
  ASSERT_TRUE(std::regex_search(calendar, link,
                                std::regex("filters\\+%22daterange:(\\d\\d)/Nov/2026%20__:__:__-(\\d\\d)/Nov/"
                                           "2026%20__:__:__%22\\+asv\\+1\"")))
      << calendar;
  const int from = std::stoi(link[1]), to = std::stoi(link[2]);
  EXPECT_EQ(to - from, 6);
  const std::string week =
      "daterange:" + link[1].str() + "/Nov/2026 __:__:__-" + link[2].str() + "/Nov/2026 __:__:__";
  std::set<std::string> hosts;
  for (const SampleLine &line : lines) {
    const time_t when = static_cast<time_t>(line.time);
    struct tm parts;
    gmtime_r(&when, &parts);
    if (parts.tm_mon == 10 && parts.tm_mday >= from && parts.tm_mday <= to) hosts.insert(line.host);
  }
  RunResult run = RunProfile("sample", {"-cm", "view_statistics", "-asv", "Overview", "-f", week});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(e2e_statistics::OverviewFigure(run.output, "Total visitors"), std::to_string(hosts.size()))
      << run.output;
}

TEST_F(FilteredVisitorsTest, TheComputedWeekdaysHaveTheDistinctVisitorsOfTheirDays) {
  const char *const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  const std::map<std::string, std::vector<std::string>> weekdays = Table("Weekdays (computed)");
  for (int weekday = 0; weekday < 7; weekday++) {
    ASSERT_TRUE(weekdays.count(names[weekday])) << names[weekday];
    const size_t expected = Hosts([weekday](const SampleLine &line) {
      const time_t when = static_cast<time_t>(line.time);
      struct tm parts;
      gmtime_r(&when, &parts);
      return parts.tm_wday == weekday;
    });
    EXPECT_EQ(weekdays.at(names[weekday]).back(), std::to_string(expected)) << names[weekday];
  }
}

}  // namespace
