// The overview of a filtered page over real HTTP, its figures compared with
// a count of the filtered lines of the log: the first and last day, the days
// covered and the averages per day are the filtered data's where a
// cross-reference group holds the date/time with the filtered field; where
// none does (the plug-in profile's default groups, one per field) they are
// those of all the data, and the page says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_login::Has;
using e2e_statistics::OverviewFigure;
using test_files::WriteFile;

struct Line {
  std::string host, page;
  int day;  // of March 2024
  int size;
};

// 23 requests of one host, all for one page on one day, among the traffic
// of other hosts on four days.
std::vector<Line> Lines() {
  std::vector<Line> lines;
  for (int i = 0; i < 23; i++) lines.push_back({"198.51.100.7", "/special.html", 12, 200 + i});
  const char *const pages[] = {"/index.html", "/about.html", "/news.html"};
  for (int day = 10; day <= 13; day++)
    for (int i = 0; i < 5; i++)
      lines.push_back({"192.0.2." + std::to_string(i % 3 + 1), pages[i % 3], day, 100});
  return lines;
}

std::string LogText() {
  std::string text;
  int n = 0;
  for (const Line &line : Lines()) {
    char time[32];
    std::snprintf(time, sizeof time, "%02d:%02d:00", 8 + n / 60, n % 60);
    n++;
    text += line.host + " - - [" + std::to_string(line.day) + "/Mar/2024:" + time + " +0000] \"GET " +
            line.page + " HTTP/1.1\" 200 " + std::to_string(line.size) +
            " \"-\" \"Mozilla/5.0 (X11; Linux x86_64; rv:120.0) "
            "Gecko/20100101 Firefox/120.0\"\n";
  }
  return text;
}

// A size as the overview writes it (sizes below a megabyte).
std::string SizeText(double bytes) {
  char text[32];
  if (bytes > 1024.0)
    std::snprintf(text, sizeof text, "%.2fk", bytes / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.0f bytes", bytes);
  return text;
}

// What the overview of the lines of one page shows, counted from the lines.
struct Expected {
  std::string first, last, days, hitsPerDay, bytesPerDay;
};
Expected CountOfPage(const std::string &page) {
  std::set<int> days;
  long hits = 0, bytes = 0;
  for (const Line &line : Lines()) {
    if (line.page != page) continue;
    days.insert(line.day);
    hits++;
    bytes += line.size;
  }
  const int first = *days.begin(), last = *days.rbegin(), covered = last - first + 1;
  return {std::to_string(first) + "/Mar/2024", std::to_string(last) + "/Mar/2024", std::to_string(covered),
          std::to_string(hits / covered), SizeText(static_cast<double>(bytes) / covered)};
}

// The days of all the data, with the page's own totals over them.
Expected AllDaysWithTotalsOf(const std::string &page) {
  std::set<int> days;
  long hits = 0, bytes = 0;
  for (const Line &line : Lines()) {
    days.insert(line.day);
    if (line.page != page) continue;
    hits++;
    bytes += line.size;
  }
  const int first = *days.begin(), last = *days.rbegin(), covered = last - first + 1;
  return {std::to_string(first) + "/Mar/2024", std::to_string(last) + "/Mar/2024", std::to_string(covered),
          std::to_string(hits / covered), SizeText(static_cast<double>(bytes) / covered)};
}

const std::string kOverview = e2e_statistics::ViewInfo(e2e_statistics::OneSubviewView(
    "Overview", "overview", "inherit", "entries", "ViewSidebar,ViewMenu,Hints"));

// The Combined Log Format fields with the date/time cross-referenced with
// each of the other fields.
std::string CrossReferencedProfile(const std::string &log) {
  return "log_source_url \"" + log + "\"\n" + kCombinedLogFormatFields + R"(database_field_info
  standard
  "hostname" 0 2 false ""
  "page" 0 2 false ""
  "date/time" 0 3 false ""
  field_end
cross_reference_groups
  date/time page xref_group_end
  date/time hostname xref_group_end
xref_groups_end
count_hits true
count_bandwidth true
use_progress_bar false
config_view_statistics_password ""
)" + kOverview;
}

class FilteredOverviewTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    std::filesystem::create_directories(dir.File("logs"));
    WriteFile(dir.File("logs/access.log"), LogText());
    WriteFile(info + "Configs/crossed", CrossReferencedProfile(dir.File("logs/access.log")));
    // The plug-in's own profile, as the bundled sample has it, reading this
    // log: one cross-reference group per field.
    std::string sample = e2e_info::SampleProfile("sample_combined.cfg", dir.File("logs"), info);
    sample = e2e_info::ReplaceAll(sample, "/access_combined.log", "/access.log");
    WriteFile(info + "Configs/plugin", sample + kOverview);
    for (const char *profile : {"crossed", "plugin"}) {
      RunResult build = RunQuarvel(QUARVEL_EXE, {"-rfcf", profile, "-cm", "create_database"},
                                   {{"LOGANALYSISINFODIR", info}});
      ASSERT_EQ(build.status, 0) << profile << "\n" << build.output;
    }
  }

  std::string Overview(const std::string &profile, const std::string &filters) {
    e2e_http::Client client(port);
    EXPECT_TRUE(client.connected());
    client.Send(e2e_http::Get("/?rfcf+" + profile + "+cm+vs+asv+0+filters+%22" + filters + "%22"));
    e2e_http::Response page = client.Read(false, 60);
    EXPECT_TRUE(page.complete) << page.statusLine;
    EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK") << page.body;
    return page.body;
  }

  static void ExpectFigures(const std::string &html, const Expected &expected, long hits) {
    EXPECT_EQ(OverviewFigure(html, "Total hits"), std::to_string(hits)) << html;
    EXPECT_EQ(OverviewFigure(html, "Starting day"), expected.first) << html;
    EXPECT_EQ(OverviewFigure(html, "Ending day"), expected.last) << html;
    EXPECT_EQ(OverviewFigure(html, "Total days covered"), expected.days) << html;
    EXPECT_EQ(OverviewFigure(html, "Average hits per day"), expected.hitsPerDay) << html;
    EXPECT_EQ(OverviewFigure(html, "Average page views per day"), expected.hitsPerDay) << html;
    EXPECT_EQ(OverviewFigure(html, "Average bytes transferred per day"), expected.bytesPerDay) << html;
  }
};

const char kAllDataNote[] =
    "The starting and ending day and the days covered are those of all the data of this period";

TEST_F(FilteredOverviewTest, AGroupWithTheDateGivesTheFilteredDataItsOwnDays) {
  const std::string html = Overview("crossed", "singlefilter:page:/special.html");
  ExpectFigures(html, CountOfPage("/special.html"), 23);
  EXPECT_EQ(CountOfPage("/special.html").days, "1");
  EXPECT_FALSE(Has(html, kAllDataNote)) << html;
  // A page requested on each of the four days.
  const std::string news = Overview("crossed", "singlefilter:page:/news.html");
  ExpectFigures(news, CountOfPage("/news.html"), 4);
  // Unfiltered: the days of all the data.
  const std::string all = Overview("crossed", "");
  EXPECT_EQ(OverviewFigure(all, "Total days covered"), "4") << all;
  EXPECT_FALSE(Has(all, kAllDataNote)) << all;
}

TEST_F(FilteredOverviewTest, WithoutSuchAGroupThePageSaysItsDaysAreAllTheData) {
  const std::string html = Overview("plugin", "singlefilter:page:/special.html");
  ExpectFigures(html, AllDaysWithTotalsOf("/special.html"), 23);
  EXPECT_TRUE(Has(html, kAllDataNote)) << html;
  // Unfiltered, the days need no note.
  const std::string all = Overview("plugin", "");
  EXPECT_EQ(OverviewFigure(all, "Total days covered"), "4") << all;
  EXPECT_FALSE(Has(all, kAllDataNote)) << all;
}

}  // namespace
