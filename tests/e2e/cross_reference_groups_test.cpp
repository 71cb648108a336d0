// Profiles whose cross-reference groups nest or overlap, built and updated
// by the real program: the database keeps the groups as the profile names
// them, each with its own hits folder, its "config" lists them so, and the
// database checker (tools/quarvel-dbcheck) finds every group's root totals
// equal to the log's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "build_profile.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using test_files::Exists;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

// Six days of five hits, from five hosts on five pages.
std::string Lines(int firstDay, int days) {
  std::string lines;
  for (int day = firstDay; day < firstDay + days; day++)
    for (int i = 0; i < 5; i++)
      lines += "10.0.0." + std::to_string(i) + " - - [0" + std::to_string(day) + "/Mar/2024:1" +
               std::to_string(i) + ":00:00 +0000] \"GET /p" + std::to_string(i) + ".html HTTP/1.1\" " +
               (i % 2 ? "404" : "200") + " 100\n";
  return lines;
}

// The cross_reference_groups text of a database's "config".
std::string GroupsOf(const std::string &config) {
  std::string::size_type from = config.find("cross_reference_groups\n");
  std::string::size_type to = config.find("xref_groups_end\n", from);
  return from == std::string::npos || to == std::string::npos ? "(none in)\n" + config
                                                              : config.substr(from, to + 16 - from);
}

TEST(CrossReferenceGroupsTest, NestedAndOverlappingGroupsAreStoredAsNamed) {
  struct Case {
    const char *name;
    std::string databaseFields;  // besides page and date/time
    std::string groups;          // the profile's value
    std::string stored;          // the value in the database's "config"
  } cases[] = {
      {"groups that nest, and one that overlaps them",
       "  \"server response\" 0 0 false \"\"\n  \"hostname\" 0 0 false \"\"\n",
       "  \"date/time\" xref_group_end\n  \"date/time\" page xref_group_end\n"
       "  \"date/time\" page \"server response\" xref_group_end\n  page hostname xref_group_end\n",
       "  date/time xref_group_end\n  date/time page xref_group_end\n"
       "  date/time page \"server response\" xref_group_end\n  page hostname xref_group_end\n"},
      {"groups that nest the other way round",
       "  \"server response\" 0 0 false \"\"\n  \"hostname\" 0 0 false \"\"\n",
       "  \"date/time\" page \"server response\" xref_group_end\n  page \"server response\" xref_group_end\n"
       "  hostname page xref_group_end\n  \"server response\" xref_group_end\n",
       "  date/time page \"server response\" xref_group_end\n  page \"server response\" xref_group_end\n"
       "  hostname page xref_group_end\n  \"server response\" xref_group_end\n"},
      // Every field shares a group with the date/time field, so the
      // date/time field joins the second group, which then is the first.
      {"a group that the date/time field completes into one named before",
       "  \"server response\" 0 0 false \"\"\n",
       "  page \"server response\" \"date/time\" xref_group_end\n  page \"server response\" xref_group_end\n",
       "  page \"server response\" date/time xref_group_end\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directory(dir.File("info"));
    const std::string log = dir.File("access.log"), database = dir.File("db"), profile = dir.File("p.cfg");
    WriteFile(log, Lines(1, 6));
    WriteFile(profile, "log_source_url \"" + log + "\"\ndatabase_directory \"" + database + "\"\n" +
                           kCommonLogFormatFields + "database_field_info\n  standard\n" +
                           "  \"page\" 0 2 false \"\"\n  \"date/time\" 0 3 false \"\"\n" + c.databaseFields +
                           "  field_end\ncross_reference_groups\n" + c.groups + "  xref_groups_end\n");
    const std::map<std::string, std::string> env = {{"LOGANALYSISINFODIR", dir.File("info")}};
    const size_t groups = static_cast<size_t>(std::count(c.stored.begin(), c.stored.end(), '\n'));
    for (const char *mode : {"create_database", "update_database"}) {
      SCOPED_TRACE(mode);
      if (std::string(mode) == "update_database") WriteFile(log, Lines(1, 7));
      RunResult run = RunQuarvel(QUARVEL_EXE, {"-rfcf", profile, "-cm", mode, "-v", "0"}, env);
      ASSERT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(GroupsOf(ReadFile(database + "/config")),
                "cross_reference_groups\n" + c.stored + "xref_groups_end\n");
      for (size_t g = 0; g < groups + 1; g++)
        EXPECT_EQ(Exists(database + "/hits_xrefgroup" + std::to_string(g)), g < groups) << g;
      const std::string check = RunQuarvel(QUARVEL_DBCHECK, {database}).output;
      EXPECT_NE(check.find("\nOK\n"), std::string::npos) << check;
      const std::string hits = std::string(mode) == "create_database" ? "30" : "35";
      for (size_t g = 0; g < groups; g++)
        EXPECT_NE(check.find("root of group " + std::to_string(g) + ": hits " + hits + ","),
                  std::string::npos)
            << check;
      // Every group's entries read back.
      const std::string entries = RunQuarvel(QUARVEL_DBCHECK, {"--entries", database}).output;
      for (size_t g = 0; g < groups; g++)
        EXPECT_NE(entries.find("\ngroup " + std::to_string(g) + " ("), std::string::npos) << entries;
    }
  }
}

}  // namespace
