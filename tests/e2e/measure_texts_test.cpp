// The texts of what a page counts: on a profile that counts page views and
// not hits (as the wizard proposes for a web log), and on a syslog, whose
// entries are neither hits nor page views, every view's filter bar,
// overview, column headings and field descriptions name the measure the
// profile counts, and no text of any view names another (a syslog that
// counts page views beside its entries names them as page views).
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "info_dir_fixture.h"

namespace {

using e2e_info::ReadFile;
using e2e_info::RunResult;
using e2e_info::WriteFile;

struct MeasureCase {
  const char *name;
  const char *sampleLog, *sampleProfile, *logName;
  const char *extraOptions;
  // What the texts say, and the words no text may hold.
  const char *shows, *overview, *dateHeading;
  const char *forbidden;
};

const MeasureCase kCases[] = {
    {"PageViews", "access_combined.log", "sample_combined.cfg", "access.log", "count_hits false\n",
     "This page shows page views", "This view summarizes all the page views of the log data",
     "The date/time of each page view", "\\bhits?\\b"},
    // The sample counts hits and page views: its page views keep their
    // own name beside its entries, but no text names them as what a page
    // shows.
    {"Syslog", "syslog", "sample_syslog.cfg", "syslog", "", "This page shows entries",
     "This view summarizes all the entries of the log data", "The date/time of each entry",
     "\\bhits?\\b|(shows|each|all the) page views?\\b"},
    {"SyslogEntriesOnly", "syslog", "sample_syslog.cfg", "syslog", "count_hits false\n",
     "This page shows entries", "This view summarizes all the entries of the log data",
     "The date/time of each entry", "\\bhits?\\b|\\bpage views?\\b"},
};

void PrintTo(const MeasureCase &c, std::ostream *out) {
  *out << c.name;
}

class MeasureTextsTest : public testing::TestWithParam<MeasureCase> {
 protected:
  RunResult Run(std::vector<std::string> words) {
    words.insert(words.begin(), {"-rfcf", "site"});
    return e2e_info::RunSeparately(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info}});
  }

  e2e_info::TempDir dir;
  const std::string info = dir.File("info") + "/";
};

// The text a reader sees: the page without its tags.
std::string Visible(const std::string &page) {
  return std::regex_replace(page, std::regex("<[^>]*>"), "");
}

TEST_P(MeasureTextsTest, EveryViewNamesTheMeasureTheProfileCounts) {
  const MeasureCase &c = GetParam();
  std::filesystem::create_directories(dir.File("logs"));
  std::filesystem::create_directories(info + "Configs");
  WriteFile(dir.File("logs/") + c.logName, ReadFile(e2e_info::kSamples + c.sampleLog));
  std::string profile = e2e_info::ReplaceAll(e2e_info::SampleProfile(c.sampleProfile, dir.File("logs"), info),
                                             std::string("/") + c.sampleLog, std::string("/") + c.logName);
  WriteFile(info + "Configs/site", profile + c.extraOptions);
  RunResult build = Run({"-cm", "create_database"});
  ASSERT_EQ(build.status, 0) << build.output;

  const std::regex named("\n  \"[^\"]+\"\n    inherit\n");
  const long views = std::distance(std::sregex_iterator(profile.begin(), profile.end(), named), {});
  ASSERT_GT(views, 10);
  const std::regex forbidden(c.forbidden, std::regex::icase);
  long shown = 0;
  bool overviewSeen = false, dateHeadingSeen = false;
  for (long view = 0; view < views; view++) {
    RunResult page = Run({"-cm", "view_statistics", "-asv", std::to_string(view)});
    if (page.status != 0) continue;  // a session view of a profile without sessions
    shown++;
    const std::string text = Visible(page.out);
    EXPECT_NE(text.find(c.shows), std::string::npos) << "view " << view << "\n" << text.substr(0, 3000);
    overviewSeen = overviewSeen || text.find(c.overview) != std::string::npos;
    dateHeadingSeen = dateHeadingSeen || text.find(c.dateHeading) != std::string::npos;
    std::smatch m;
    EXPECT_FALSE(std::regex_search(text, m, forbidden))
        << "view " << view << " says \"" << m.str()
        << "\" in: " << text.substr(m.position() > 200 ? m.position() - 200 : 0, 400);
  }
  EXPECT_GT(shown, 10);
  EXPECT_TRUE(overviewSeen) << c.overview;
  EXPECT_TRUE(dateHeadingSeen) << c.dateHeading;
}

INSTANTIATE_TEST_SUITE_P(Profiles, MeasureTextsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MeasureCase> &info) { return info.param.name; });

}  // namespace
