// A command-line build with the progress bar on: the last progress page of
// the run carries the fonts and the animation of the report tables, and
// the build completes.
#include <gtest/gtest.h>

#include <filesystem>

#include "build_profile.h"
#include "info_dir_fixture.h"

using namespace e2e_info;

namespace {

TEST(ProgressBuild, ABuildWithTheProgressBarWritesItsPageAndCompletes) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("info"));
  WriteFile(dir.File("access.log"),
            "192.0.2.10 - - [10/Mar/2024:13:55:36 +0000] \"GET /index.html HTTP/1.1\" 200 2326\n"
            "198.51.100.7 - - [10/Mar/2024:14:02:12 +0000] \"GET /missing.html HTTP/1.1\" 404 209\n");
  WriteFile(dir.File("web.cfg"), "log_source_url \"" + dir.File("access.log") + "\"\ndatabase_directory \"" +
                                     dir.File("db") + "\"\n" + kCommonLogFormatFields + R"(database_field_info
  standard
  "hostname" 0 2 false ""
  "page" 0 2 false ""
  field_end
cross_reference_groups default
use_progress_bar true
)");
  RunResult run = RunQuarvel(QUARVEL_EXE, {"-rfcf", dir.File("web.cfg"), "-cm", "create_database"},
                             {{"LOGANALYSISINFODIR", dir.File("info")}});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(std::filesystem::exists(dir.File("db/config")));

  // The task's last page.
  std::string page;
  for (const auto &entry : std::filesystem::directory_iterator(dir.File("info/IPC")))
    if (entry.path().filename().string().ends_with("-Result")) page = ReadFile(entry.path().string());
  EXPECT_NE(page.find("<font color=\"#000000\" size=+2 face=\"Verdana,Arial,Helvetica,Geneva,SunSans-Regular,"
                      "Swiss\"><b>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<img border=\"0\" width=\"64\" height=\"59\" src=\""), std::string::npos) << page;
  EXPECT_NE(page.find("anim.gif\">"), std::string::npos);
}

}  // namespace
