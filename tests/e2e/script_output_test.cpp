// The command line as a script uses it: the data a run was asked for (a
// table export, a statistics page, the totals, help) alone on standard
// output, so that "> out.csv" catches it whole; the banner, progress,
// summaries and errors on standard error.  And an information directory
// named relative to where the program was started from.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "auth_login_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::ProgramDir;
using e2e_info::RunResult;
using e2e_info::RunSeparately;
using e2e_login::Has;
using test_files::Exists;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

// The bundled Apache sample installed as the profile "sample" of a fresh
// information directory, its database built.
class ScriptOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info_ = dir_.File("LogAnalysisInfo/");
    std::filesystem::create_directories(info_ + "Configs");
    WriteFile(info_ + "Configs/sample",
              e2e_info::SampleProfile("sample_combined.cfg", e2e_info::kSamples, info_));
    RunResult build = Run({"-rfcf", "sample", "-cm", "create_database"});
    ASSERT_EQ(build.status, 0) << build.output;
    // A build prints nothing a script would take for data.
    EXPECT_EQ(build.out, "");
    EXPECT_TRUE(Has(build.err, "lines read: ")) << build.err;
  }
  RunResult Run(const std::vector<std::string> &words) {
    return RunSeparately(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info_}});
  }

  TempDir dir_;
  std::string info_;
};

// The number of the sample's view of that name.
std::string ViewNumber(const std::string &name) {
  const std::string profile = ReadFile(e2e_info::kSamples + "sample_combined.cfg");
  const std::regex view("\n  \"([^\"]+)\"\n    inherit\n");
  long n = 0;
  for (std::sregex_iterator m(profile.begin(), profile.end(), view), end; m != end; ++m, ++n)
    if ((*m)[1] == name) return std::to_string(n);
  return "-1";
}

TEST_F(ScriptOutputTest, DataAloneOnStandardOutputMessagesOnStandardError) {
  const long hits = e2e_info::SampleTotals("access_combined.totals").at("hits");
  const std::string responses = ViewNumber("Server responses");
  struct Case {
    const char *name;
    std::vector<std::string> words;
    std::function<bool(const std::string &)> whole;  // holds of the whole of standard output
  } cases[] = {
      {"a table export",
       {"-rfcf", "sample", "-cm", "export_view_table", "-asv", responses},
       [](const std::string &out) {
         return std::regex_match(out,
                                 std::regex("The server response of each hit,Page views,Bandwidth,Visitors\n"
                                            "([0-9]{3},[0-9]+,[0-9]+,[0-9]+\n)+"));
       }},
      {"a statistics page",
       {"-rfcf", "sample", "-cm", "view_statistics"},
       [](const std::string &out) {
         return out.starts_with("<!DOCTYPE HTML") && Has(out, "<title>") && out.ends_with("</html>\n");
       }},
      {"the totals",
       {"-rfcf", "sample", "-gh", "t"},
       [&](const std::string &out) {
         return std::regex_match(out, std::regex("hits: " + std::to_string(hits) +
                                                 "\npage views: [0-9]+\nbytes: [0-9]+\nvisitors: [0-9]+\n"));
       }},
      {"the help of an option",
       {"-ho", "asv"},
       [](const std::string &out) {
         return out.starts_with("Command:  active_statistics_view\nShortcut: asv\n");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = Run(c.words);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(c.whole(run.out)) << run.out.substr(0, 3000);
    EXPECT_TRUE(run.err.starts_with("Quarvel ")) << "the banner goes to standard error:\n" << run.err;
  }
  // An error: nothing on standard output, the message on standard error.
  RunResult failed = Run({"-rfcf", "sample", "-cm", "export_view_table", "-asv", "99"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(Has(failed.err, "There is no view 99")) << failed.err;
  // The help and version words print their text as the data asked for.
  for (const char *word : {"--help", "--version"}) {
    RunResult run = Run({word});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("Quarvel ")) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// The page of "-cm view_statistics" goes to standard output, where a pipe
// takes it (and no task file keeps it instead).
TEST_F(ScriptOutputTest, ViewStatisticsWritesThePageToAPipe) {
  TempDir out;
  const std::string command = "LOGANALYSISINFODIR='" + info_ + "' '" + QUARVEL_EXE +
                              "' -rfcf sample -cm view_statistics 2>/dev/null | cat > '" +
                              out.File("page.html") + "'";
  ASSERT_EQ(RunSeparately("/bin/sh", {"-c", command}).status, 0);
  const std::string page = ReadFile(out.File("page.html"));
  EXPECT_TRUE(page.starts_with("<!DOCTYPE HTML")) << page.substr(0, 500);
  EXPECT_TRUE(Has(page, "<title>Statistics")) << page.substr(0, 2000);
  EXPECT_TRUE(page.ends_with("</html>\n")) << page.substr(page.size() > 500 ? page.size() - 500 : 0);
  for (const auto &entry : std::filesystem::directory_iterator(info_ + "IPC"))
    EXPECT_FALSE(entry.path().filename().string().ends_with("-Result")) << entry.path();
}

// "-laid DIR" and LOGANALYSISINFODIR name a directory of the caller: a
// relative one is taken from the directory the program was started in, not
// from the program's own directory.
TEST(RelativeInfoDirectoryTest, ARelativeInfoDirectoryIsTheCallersOwn) {
  ProgramDir program;  // the program lives elsewhere
  TempDir caller;
  WriteFile(caller.File("access.log"), ReadFile(e2e_info::kSamples + "access_combined.log"));
  const std::string profile = e2e_info::SampleProfile("sample_combined.cfg", caller.path(), "");
  for (const char *road : {"-laid", "LOGANALYSISINFODIR"}) {
    SCOPED_TRACE(road);
    const std::string name = std::string(road) == "-laid" ? "by-word" : "by-variable";
    std::filesystem::create_directories(caller.File(name + "/Configs"));
    WriteFile(caller.File(name + "/Configs/sample"),
              e2e_info::ReplaceAll(profile, "/access_combined.log", "/access.log"));
    std::vector<std::string> words = {"-rfcf", "sample", "-cm", "create_database"};
    std::map<std::string, std::string> env;
    if (std::string(road) == "-laid")
      words.insert(words.begin(), {"-laid", name});
    else
      env["LOGANALYSISINFODIR"] = name;
    RunResult run = e2e_info::RunProgram(program.program(), words, env, true, caller.path());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Exists(caller.File(name + "/Databases/sample/config"))) << run.output;
    // Its totals, asked for the same way.
    words = {"-rfcf", "sample", "-gh", "t"};
    if (std::string(road) == "-laid") words.insert(words.begin(), {"-laid", name});
    run = e2e_info::RunProgram(program.program(), words, env, true, caller.path());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(
        Has(run.out, "hits: " + std::to_string(e2e_info::SampleTotals("access_combined.totals").at("hits"))))
        << run.output;
  }
  EXPECT_FALSE(Exists(program.File("by-word"))) << "no information directory beside the program";
  EXPECT_FALSE(Exists(program.File("by-variable")));
  EXPECT_FALSE(Exists(program.File("LogAnalysisInfo")));
}

}  // namespace
