// Page filters from the command line: a database built from a small log,
// then the hits of filtered pages asked for with -gh and -f, as an
// administrator checks a figure without opening a browser.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "build_profile.h"
#include "info_dir_fixture.h"

using namespace e2e_info;

namespace {

class PageFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.File("info"));
    WriteFile(dir_.File("access.log"),
              "192.0.2.10 - - [10/Mar/2024:13:55:36 +0000] \"GET /index.html HTTP/1.1\" 200 2326\n"
              "192.0.2.10 - - [10/Mar/2024:13:55:37 +0000] \"GET /docs/a.html HTTP/1.1\" 200 5120\n"
              "198.51.100.7 - - [10/Mar/2024:14:02:11 +0000] \"GET /index.html HTTP/1.1\" 200 2326\n"
              "198.51.100.7 - - [11/Mar/2024:09:00:00 +0000] \"GET /docs/b,c.html HTTP/1.1\" 404 209\n");
    WriteFile(dir_.File("web.cfg"), "log_source_url \"" + dir_.File("access.log") +
                                        "\"\ndatabase_directory \"" + dir_.File("db") + "\"\n" +
                                        kCommonLogFormatOptions + R"(log_field_info
  standard
  "hostname" host 1 0 "." false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "page" page 5 2 "/" true true false ""
  "server response" flat 6 0 "" false false false ""
  "size" size 7 0 "" false false false ""
  field_end
database_field_info
  standard
  "date/time" 0 3 false ""
  "page" 0 9 false ""
  "hostname" 0 2 false ""
  "server response" 0 2 false ""
  field_end
cross_reference_groups
  date/time page xref_group_end
xref_groups_end
use_progress_bar false
count_hits true
)");
    RunResult build = Quarvel({"-cm", "create_database"});
    ASSERT_EQ(build.status, 0) << build.output;
  }

  RunResult Quarvel(std::vector<std::string> words) {
    words.insert(words.begin(), {"-rfcf", dir_.File("web.cfg")});
    return RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", dir_.File("info")}});
  }

  // The hits the program reports for the page filter.
  long Hits(const std::string &filters) {
    RunResult run = Quarvel({"-gh", "t", "-f", filters});
    EXPECT_EQ(run.status, 0) << filters << ":\n" << run.output;
    std::smatch found;
    if (!std::regex_search(run.output, found, std::regex("hits: ([0-9]+)"))) {
      ADD_FAILURE() << filters << ":\n" << run.output;
      return -1;
    }
    return std::stol(found[1]);
  }

  TempDir dir_;
};

TEST_F(PageFilterTest, FilteredPagesCountOnlyTheirHits) {
  struct Case {
    const char *filters;
    long hits;
  } cases[] = {
      {"nofilters", 4},
      {"singlefilter:page:/index.html", 2},
      {"singlefilter:page:/docs/", 2},  // a folder holds the pages below it
      {"multifilter:page:/index.html;/docs/a.html", 3},
      {"singlefilter:page:/docs/b_-COMMA-_c.html", 1},  // "," inside an item
      {"singlefilter:date/time:11/Mar/2024 __:__:__,matches:page:*.html", 1},
      {"regexp:hostname:^198\\.", 2},
      {"daterange:10/Mar/2024 00:00:00-10/Mar/2024 23:59:59", 3},
      {"singlefilter:page:/never-seen.html", 0},
      {"matches:page:*nothing*", 0},  // a pattern that matches nothing admits nothing
      {"multifilter:page:", 0},       // an empty list admits nothing
      {"multifilter:page:/never-seen.html;/index.html", 2},
      {"singlefilter:page:*", 0},  // "*" without a number is an item text, and no page
      {"singlefilter:page:*x;/index.html", 2},
  };
  for (const Case &c : cases) EXPECT_EQ(Hits(c.filters), c.hits) << c.filters;
}

// Asking for a page never changes the database, even for item texts it has
// never seen.
TEST_F(PageFilterTest, UnknownItemTextsLeaveTheDatabaseAsItWas) {
  auto files = [&] {
    std::map<std::string, std::string> contents;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_.File("db")))
      if (entry.is_regular_file()) contents[entry.path().string()] = ReadFile(entry.path().string());
    return contents;
  };
  const std::map<std::string, std::string> before = files();
  ASSERT_FALSE(before.empty());
  for (const char *filters : {"singlefilter:page:/never-seen.html", "multifilter:hostname:192.0.2.99;x y",
                              "singlefilter:date/time:01/Jan/2030 __:__:__,singlefilter:page:/docs/new.html"})
    EXPECT_EQ(Hits(filters), 0) << filters;
  EXPECT_TRUE(files() == before);
}

TEST_F(PageFilterTest, ProfileWithoutCrossReferenceGroupsCountsEveryField) {
  std::string profile = ReadFile(dir_.File("web.cfg"));
  size_t from = profile.find("cross_reference_groups"), to = profile.find("xref_groups_end\n");
  ASSERT_NE(to, std::string::npos);
  profile.erase(from, to + 16 - from);
  ASSERT_EQ(profile.find("xref"), std::string::npos) << profile;
  WriteFile(dir_.File("web.cfg"), profile);
  RunResult build = Quarvel({"-cm", "create_database"});
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_EQ(Hits("nofilters"), 4);
  EXPECT_EQ(Hits("singlefilter:page:/index.html"), 2);
  EXPECT_EQ(Hits("singlefilter:server response:404"), 1);
}

// The profile's groups are "date/time page" and one per field: no group
// holds the host and the page together, so the database has no count of
// such a filter.
TEST_F(PageFilterTest, FilterThatNoCrossReferenceGroupHoldsIsSaidNotCountedAsZero) {
  struct Case {
    const char *filters, *fields;
  } cases[] = {
      {"singlefilter:hostname:192.0.2.10,singlefilter:page:/index.html", "(page, hostname)"},
      {"singlefilter:date/time:11/Mar/2024 __:__:__,regexp:hostname:^198", "(date/time, hostname)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filters);
    RunResult run = Quarvel({"-gh", "t", "-f", c.filters});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("no cross-reference group of the database holds all of its fields " +
                              std::string(c.fields)),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("hits: "), std::string::npos) << run.output;
  }
}

// "server response" is the last database field: a named entry after it
// still limits its own field.
TEST_F(PageFilterTest, NamedEntryAfterOneOnTheLastFieldStillLimitsItsField) {
  std::string profile = ReadFile(dir_.File("web.cfg"));
  size_t group = profile.find("  date/time page xref_group_end\n");
  ASSERT_NE(group, std::string::npos) << profile;
  profile.insert(group, "  page \"server response\" xref_group_end\n");
  WriteFile(dir_.File("web.cfg"), profile);
  RunResult build = Quarvel({"-cm", "create_database"});
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_EQ(Hits("singlefilter:page:/index.html,singlefilter:server response:200"), 2);
  EXPECT_EQ(Hits("singlefilter:server response:200,singlefilter:page:/index.html"), 2);
  EXPECT_EQ(Hits("singlefilter:server response:200"), 3);
}

TEST_F(PageFilterTest, TheFilterIsDescribedBeforeTheFigures) {
  RunResult run = Quarvel({"-gh", "t", "-f", "singlefilter:page:/index.html"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("for the page /index.html"), std::string::npos) << run.output;
}

TEST_F(PageFilterTest, MalformedFiltersAreRefusedWithTheEntry) {
  struct Case {
    const char *filters, *message;
  } cases[] = {
      {"singlefilter:nosuch:x", "Unknown database field name in page descriptor: nosuch"},
      {"singlefilter:page", "Incorrect formatting in page descriptor: singlefilter:page"},
      {"daterange:10/Mar/2024 00:00:00", "date range"},
  };
  for (const Case &c : cases) {
    RunResult run = Quarvel({"-gh", "t", "-f", c.filters});
    EXPECT_NE(run.status, 0) << c.filters << ":\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.filters << ":\n" << run.output;
  }
}

}  // namespace
