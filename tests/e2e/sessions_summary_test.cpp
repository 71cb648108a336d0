// The sessions summary over real HTTP and from the command line: a profile
// built from a small Common Log Format log whose visitor id is the
// hostname (copied by a log filter) with track_session_information on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

// Three visitors: 192.0.2.1 one visit of two pages, 192.0.2.2 two visits
// (an hour apart), 192.0.2.3 one visit on the next day.
std::string SessionLines() {
  return "192.0.2.1 - - [10/Mar/2024:13:00:00 +0000] \"GET /index.html HTTP/1.1\" 200 100\n"
         "192.0.2.2 - - [10/Mar/2024:13:00:00 +0000] \"GET /index.html HTTP/1.1\" 200 100\n"
         "192.0.2.1 - - [10/Mar/2024:13:00:40 +0000] \"GET /b.html HTTP/1.1\" 200 100\n"
         "192.0.2.2 - - [10/Mar/2024:14:00:00 +0000] \"GET /b.html HTTP/1.1\" 200 100\n"
         "192.0.2.3 - - [11/Mar/2024:09:00:00 +0000] \"GET /index.html HTTP/1.1\" 200 100\n";
}

std::string SessionProfile(const std::string &log, bool visitorIds, const std::string &extra) {
  std::string text = "log_source_url \"" + log + "\"\n" + kCommonLogFormatOptions + R"(log_field_info
  standard
  "hostname" flat 1 0 "" false false false ""
  "authenticated user" flat 3 0 "" false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "operation" flat 5 1 "" false false false ""
  "page" page 5 2 "/?" true true false ""
  "server response" flat 6 0 "" false false false ""
  "size" size 7 0 "" false false false ""
  field_end
database_field_info
  standard
  "page" 0 0 false ""
  "date/time" 0 3 false ""
)";
  if (visitorIds) text += "  \"visitor id\" 0 0 false \"\"\n";
  text += R"(  field_end
log_filters
  standard
  do_b "" "" "" "" "" copy_field "" "" "visitor id" hostname goto_next_filter "" "" "" "" ""
  filter_end
count_hits true
track_session_information true
use_progress_bar false
config_view_statistics_password ""
)" + e2e_statistics::ViewInfo(e2e_statistics::ViewOf(
         "Sessions", e2e_statistics::Subview("Sessions overview", "sessions_summary", "nofilters",
                                             "page_views", "ViewSidebar,ViewMenu")));
  return text + extra;
}

class SessionsSummaryTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    WriteFile(dir.File("access.log"), SessionLines());
    Profile("site", true, "");
    Profile("tiny", true, "maximum_session_memory_usage \"10b\"\n");
    Profile("novisitors", false, "");
  }
  void Profile(const std::string &name, bool visitorIds, const std::string &extra) {
    BuildProfile(name, SessionProfile(dir.File("access.log"), visitorIds, extra));
  }
  e2e_http::Response Ask(const std::string &query) { return Fetch("/?" + query); }
  // The summary page of profile; skipped while the first-and-last day walk
  // that counts the days is not part of the executable.
  std::string Summary(const std::string &profile) {
    e2e_http::Response page = Ask("rfcf+%22" + profile + "%22+cm+vs+asv+0");
    EXPECT_TRUE(page.complete) << page.statusLine << "\n" << page.body;
    return page.body;
  }
};

// The value cell that follows a label of the summary.
std::string ValueAfter(const std::string &page, const std::string &label) {
  std::string::size_type at = page.find(label + ":");
  if (at == std::string::npos) return "(no " + label + ")";
  std::string::size_type cell = page.find("<td>", at);
  if (cell == std::string::npos) return "(no value)";
  std::string rest = page.substr(cell + 4);
  std::string text;
  bool inTag = false;
  for (char c : rest) {
    if (c == '<') {
      inTag = true;
      if (!text.empty() && text.find_first_not_of(" \n") != std::string::npos) break;
      continue;
    }
    if (c == '>') {
      inTag = false;
      continue;
    }
    if (!inTag && c != '\n') text += c;
  }
  return text;
}

TEST_F(SessionsSummaryTest, TheSummaryShowsTheSessionFigures) {
  const std::string page = Summary("site");
  EXPECT_EQ(ValueAfter(page, "Total unique hosts"), "3") << page;
  EXPECT_EQ(ValueAfter(page, "Total session page views"), "5") << page;
  EXPECT_EQ(ValueAfter(page, "Total sessions"), "4") << page;
  EXPECT_EQ(ValueAfter(page, "Total days covered"), "2") << page;
  EXPECT_EQ(ValueAfter(page, "Average sessions per day"), "2") << page;
  EXPECT_EQ(ValueAfter(page, "Average page views per session"), "1.25") << page;
  EXPECT_EQ(ValueAfter(page, "Repeat visitors"), "1") << page;
  EXPECT_EQ(ValueAfter(page, "One-time visitors"), "2") << page;
  EXPECT_EQ(ValueAfter(page, "Two-time visitors"), "1") << page;
  EXPECT_EQ(ValueAfter(page, "Average sessions per visitor"), "1.33") << page;
  EXPECT_EQ(ValueAfter(page, "Median sessions per visitor"), "1.00") << page;
  EXPECT_FALSE(Has(page, "Too Many Sessions")) << page;
}

// Exported, every row is one line of two cells, "label,value", also when
// the visitor name holds a comma: the rows are the overview's rows.
TEST_F(SessionsSummaryTest, AnExportedSummaryIsOneLineOfTwoCellsPerRow) {
  RunResult run = RunProfile("site", {"-cm", "export_view_table", "-asv", "0", "-vn", "host, guest"});
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char *line :
       {"\nTotal sessions,4\n", "\nTotal days covered,2\n", "\nAverage sessions per host; guest,1.33\n",
        "\nMedian sessions per host; guest,1.00\n"})
    EXPECT_TRUE(Has("\n" + run.output, line)) << line << "\n" << run.output;
}

TEST_F(SessionsSummaryTest, ATinyMemoryCapGivesTheNoticeBox) {
  const std::string page = Summary("tiny");
  EXPECT_TRUE(Has(page, "Too Many Sessions")) << page;
  EXPECT_TRUE(Has(page, "maximum_session_memory_usage")) << page;
  EXPECT_FALSE(Has(page, "Total sessions:")) << page;
}

// Exported, there is no page for the notice box: the notice is the run's
// error.
TEST_F(SessionsSummaryTest, AnExportOverTheMemoryCapSaysSoAndFails) {
  RunResult run = RunProfile("tiny", {"-cm", "export_view_table", "-asv", "0"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, "more memory than maximum_session_memory_usage (10) allows")) << run.output;
  EXPECT_FALSE(Has(run.output, "Total sessions")) << run.output;
}

// The cap is read as its help says: a number without a unit counts
// kilobytes, "b" counts bytes.
TEST_F(SessionsSummaryTest, AMemoryCapIsReadAsItsHelpSays) {
  RunResult help = RunQuarvel(QUARVEL_EXE, {"-ho", "msmu"}, {{"LOGANALYSISINFODIR", info}});
  EXPECT_TRUE(Has(help.output,
                  "maximum_session_memory_usage {size: a number ending in k, M, G or b; a number alone "
                  "counts kilobytes}"))
      << help.output;
  struct Case {
    const char *cap;
    int status;
    const char *said;
  } cases[] = {{"100b", 1, "maximum_session_memory_usage (100) allows"},
               {"100000b", 0, "Total sessions,4\n"},
               {"1", 0, "Total sessions,4\n"},
               {"1k", 0, "Total sessions,4\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cap);
    RunResult run = RunProfile("site", {"-cm", "export_view_table", "-asv", "0", "-msmu", c.cap});
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_TRUE(Has(run.output, c.said)) << run.output;
  }
}

// zlib reads a file that is no gzip stream as it is; a raw session day
// must be one, like a damaged gzip file, it is an error naming the file.
TEST_F(SessionsSummaryTest, ARawSessionDayThatIsNoGzipFileIsAnErrorNamingIt) {
  const std::string folder = info + "Databases/site/RawSessionData/";
  std::string day;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) day = entry.path().string();
  ASSERT_FALSE(day.empty());
  const std::string dayBytes = test_files::ReadFile(day);
  // Whole records of plain bytes.
  WriteFile(day, std::string(24, '\x02'));
  RunResult run = RunProfile("site", {"-cm", "export_view_table", "-asv", "0"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, "Unable to read file " + day)) << run.output;
  EXPECT_FALSE(Has(run.output, "Total sessions")) << run.output;
  // A web client who is not the administrator is told the file below the
  // information directory, not where that directory lies.
  const std::string page = Summary("site");
  EXPECT_TRUE(Has(page, "Unable to read file " + day.substr(info.size()))) << page;
  EXPECT_FALSE(Has(page, info)) << page;
  // The page says what is wrong and what to do, and so it does for a day
  // cut short or deleted.
  EXPECT_TRUE(Has(page, "it is no gzip data")) << page;
  EXPECT_TRUE(Has(page, "-cm create_database")) << page;
  WriteFile(day, dayBytes);
  std::vector<std::string> days;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) days.push_back(entry.path().string());
  std::sort(days.begin(), days.end());
  const std::string first = days.front();
  const std::string good = test_files::ReadFile(first);
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "a day deleted" : "a day cut short");
    if (deleted)
      std::filesystem::remove(first);
    else
      WriteFile(first, good.substr(0, good.size() - 4));
    const std::string damaged = Summary("site");
    EXPECT_TRUE(Has(damaged, "Unable to read file " + first.substr(info.size()) + ": " +
                                 (deleted ? "the file is missing" : "it is cut short")))
        << damaged;
    EXPECT_FALSE(Has(damaged, "Total sessions")) << damaged;
    WriteFile(first, good);
  }
}

// The default cap holds the session analysis of a month of a million page
// views: measured, such a month (57,474 visitors, 124,037 visits) charges
// 26,576,960 bytes, some 214 bytes a visit.  One-page visits of as many
// visitors charge 160 bytes each (the ten hits a hit array starts with):
// 170,000 of them charge 27.2 MB.
TEST(SessionMemoryDefaultTest, TheDefaultCapHoldsAMonthOfAMillionPageViews) {
  test_files::TempDir dir;
  const std::string info = dir.File("info") + "/";
  std::filesystem::create_directories(info + "Configs");
  std::string lines;
  constexpr int kVisitors = 170000;
  for (int v = 0; v < kVisitors; v++) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "10.%d.%d.%d - - [%02d/Mar/2024:%02d:%02d:00 +0000] \"GET /p%d.html HTTP/1.1\" 200 100\n",
                  v >> 16 & 255, v >> 8 & 255, v & 255, v % 28 + 1, v / 60 % 24, v % 60, v % 50);
    lines += line;
  }
  WriteFile(dir.File("access.log"), lines);
  WriteFile(info + "Configs/month", SessionProfile(dir.File("access.log"), true, ""));
  RunResult build = RunQuarvel(QUARVEL_EXE, {"-rfcf", "month", "-cm", "create_database", "-v", "0"},
                               {{"LOGANALYSISINFODIR", info}});
  ASSERT_EQ(build.status, 0) << build.output;
  RunResult run = RunQuarvel(QUARVEL_EXE, {"-rfcf", "month", "-cm", "export_view_table", "-asv", "0"},
                             {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "Total sessions,170000\n")) << run.output;
}

TEST_F(SessionsSummaryTest, WithoutAVisitorIdFieldTheViewNeedsSessionInformation) {
  const std::string page = Summary("novisitors");
  EXPECT_TRUE(Has(page, "there is no session information")) << page;
  EXPECT_TRUE(Has(page, "Sessions overview")) << page;
  RunResult run = RunProfile("novisitors", {"-cm", "export_view_table", "-asv", "0"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, "there is no session information")) << run.output;
}

}  // namespace
