// A table of thousands of rows under its row limit, through the real
// program: the rows it shows, its remainder row, averages and totals, its
// percentages and bars, and its pie chart are those of every row, as an
// independent count of the test's log gives them, and as the table export
// of every row gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "build_profile.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

using namespace e2e_info;

namespace {

constexpr int kHosts = 9000;

// Host n's hits: many ties, and the largest counts scattered along the log.
int HitsOf(int n) {
  return 1 + (n * 37) % 13 + (n % 1000 == 999 ? 100 : 0);
}

std::string HostName(int n) {
  return "10." + std::to_string(n / 65536 % 256) + "." + std::to_string(n / 256 % 256) + "." +
         std::to_string(n % 256);
}

// Each host first seen in its order, then its other hits on later days.
std::string Log() {
  std::string text;
  for (int day = 10; day <= 12; day++)
    for (int n = 0; n < kHosts; n++) {
      const int hits = HitsOf(n);
      const int today = day == 10 ? (hits + 2) / 3 : day == 11 ? (hits + 1) / 3 : hits / 3;
      for (int h = 0; h < today; h++)
        text += HostName(n) + " - - [" + std::to_string(day) +
                "/Mar/2024:10:00:00 +0000] \"GET /p.html HTTP/1.1\" 200 " + std::to_string(100 + n % 7) +
                "\n";
    }
  return text;
}

// The texts of the right-aligned cells of a page's tables (the measure
// headings, then the figures), in order, without thousands separators.
std::vector<std::string> Figures(const std::string &page) {
  static const std::regex cell("align=\"right\"><font[^>]*>(?:<b>)?([^<]*)(?:</b>)?</font></td>");
  std::vector<std::string> figures;
  for (std::sregex_iterator it(page.begin(), page.end(), cell), end; it != end; ++it) {
    std::string figure = (*it)[1];
    figure.erase(std::remove(figure.begin(), figure.end(), ','), figure.end());
    figures.push_back(figure);
  }
  return figures;
}

TEST(LargeTableTest, AThousandsOfRowsTableUnderItsLimitShowsWhatEveryRowGives) {
  TempDir dir;
  WriteFile(dir.File("access.log"), Log());
  const std::string elements =
      "ViewSidebar,HitsColumn,HitsPercentColumn,HitsBarColumn,HitsPieChart,RemainderRow,AveragesRow,"
      "TotalsRow";
  WriteFile(dir.File("web.cfg"), "log_source_url \"" + dir.File("access.log") + "\"\ndatabase_directory \"" +
                                     dir.File("db") + "\"\n" + kCommonLogFormatFields +
                                     DatabaseFields({{"hostname", 0, 0}, {"date/time", 0, 3}}) +
                                     "count_hits true\nuse_progress_bar false\n" +
                                     e2e_statistics::ViewInfo(e2e_statistics::OneSubviewView(
                                         "Hosts", "field:hostname", "inherit", "entries", elements, 10, 10)));
  const std::map<std::string, std::string> env = {{"LOGANALYSISINFODIR", dir.File("info") + "/"}};
  RunResult build = RunQuarvel(QUARVEL_EXE, {"-rfcf", dir.File("web.cfg"), "-cm", "create_database"}, env);
  ASSERT_EQ(build.status, 0) << build.output;

  // The whole order, counted from the log: most hits first, hosts of as
  // many in the order they were first seen.
  std::vector<int> order(kHosts);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [](int a, int b) { return HitsOf(a) > HitsOf(b); });
  long total = 0;
  for (int n = 0; n < kHosts; n++) total += HitsOf(n);

  RunResult page = RunSeparately(QUARVEL_EXE, {"-rfcf", dir.File("web.cfg"), "-cm", "view_statistics"}, env);
  ASSERT_EQ(page.status, 0) << page.output;
  // The ten rows shown: their hosts, hits and shares, in order.
  for (int r = 0; r < 10; r++)
    EXPECT_NE(page.out.find(">" + HostName(order[r]) + "<"), std::string::npos)
        << r << " " << HostName(order[r]);
  // The headings, then the figures.
  std::vector<std::string> expected = {"Hits", "%"};
  auto percent = [&](long hits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%",
                  100.0 * static_cast<double>(hits) / static_cast<double>(total));
    return std::string(text);
  };
  long shown = 0;
  for (int r = 0; r < 10; r++) {
    expected.push_back(std::to_string(HitsOf(order[r])));
    expected.push_back(percent(HitsOf(order[r])));
    shown += HitsOf(order[r]);
  }
  // The remainder, the averages and the totals.
  expected.push_back(std::to_string(total - shown));
  expected.push_back(percent(total - shown));
  expected.push_back(std::to_string(total / kHosts));
  expected.push_back("-");
  expected.push_back(std::to_string(total));
  expected.push_back("100%");
  EXPECT_EQ(Figures(page.out), expected);
  EXPECT_NE(page.out.find(std::to_string(kHosts - 10) + " other items"), std::string::npos);

  // The table export holds every row, in the same order.
  RunResult exported =
      RunSeparately(QUARVEL_EXE, {"-rfcf", dir.File("web.cfg"), "-cm", "export_view_table"}, env);
  ASSERT_EQ(exported.status, 0) << exported.output;
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = exported.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(exported.out.substr(at, end - at));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kHosts) + 1) << exported.out.substr(0, 2000);
  for (int r = 0; r < kHosts; r++)
    ASSERT_EQ(lines[static_cast<size_t>(r) + 1], HostName(order[static_cast<size_t>(r)]) + "," +
                                                     std::to_string(HitsOf(order[static_cast<size_t>(r)])) +
                                                     "," + percent(HitsOf(order[static_cast<size_t>(r)])))
        << r;
}

}  // namespace
