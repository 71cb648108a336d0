// The profile "exp" of the database-action tests: six days (1 to 6 March
// 2024) of five hits each, in a database of one cross-reference group,
// with expire_database_data "4/Mar/2024" (three days kept), built with the
// real executable; and the hit total the database checker reports.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "build_profile.h"
#include "fixtures/test_files.h"
#include "info_dir_fixture.h"

namespace e2e_expiry {

// Writes the log and the profile (with the option lines extra) into the
// information directory info (ending in "/") and builds the database into
// the directory database.
inline void BuildExpiryProfile(const std::string &info, const std::string &log, const std::string &database,
                               const std::string &extra = "") {
  std::filesystem::create_directories(info + "Configs");
  std::string lines;
  for (int day = 1; day <= 6; day++)
    for (int i = 0; i < 5; i++)
      lines += "10.0.0." + std::to_string(i) + " - - [0" + std::to_string(day) + "/Mar/2024:1" +
               std::to_string(i) + ":00:00 +0000] \"GET /p" + std::to_string(i) +
               ".html HTTP/1.1\" 200 100\n";
  test_files::WriteFile(log, lines);
  test_files::WriteFile(info + "Configs/exp", "config_name \"exp\"\nlog_source_url \"" + log +
                                                  "\"\ndatabase_directory \"" + database + "\"\n\n" +
                                                  kCommonLogFormatOptions + R"(log_field_info
  standard
  "hostname" flat 1 0 "" false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "page" flat 5 2 "" false false false ""
  "server response" flat 6 0 "" false false false ""
  "size" size 7 0 "" false false false ""
  field_end
database_field_info
  standard
  "page" 0 2 false ""
  "date/time" 0 3 false ""
  field_end
cross_reference_groups
  "date/time" page xref_group_end
  xref_groups_end
expire_database_data "4/Mar/2024"
)" + extra);
  e2e_info::RunResult run = e2e_info::RunQuarvel(
      QUARVEL_EXE, {"-rfcf", "exp", "-cm", "create_database", "-v", "0"}, {{"LOGANALYSISINFODIR", info}});
  ASSERT_EQ(run.status, 0) << run.output;
}

// The hits of the root of group 0 as the database checker reports them.
inline std::string RootHits(const std::string &database) {
  std::string check = e2e_info::RunQuarvel(QUARVEL_DBCHECK, {database}).output;
  std::string::size_type at = check.find("root of group 0: hits ");
  return at == std::string::npos ? check : check.substr(at + 22, check.find(',', at) - at - 22);
}

}  // namespace e2e_expiry
