// A log still being written, read by the real program: the last line of a
// plain file without its line end is held back by a build as by an update
// and counted once, whole, by the update after its line end is written; a
// compressed file, a command's output and standard input end where they
// end, their last line counted as it is.  The documentation page of
// rotated logs says exactly this.
#include <gtest/gtest.h>
#include <zlib.h>

#include <regex>
#include <string>
#include <vector>

#include "build_profile.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::RunResult;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

std::string Line(int i) {
  return "192.0.2." + std::to_string(i + 1) + " - - [10/Mar/2024:13:" + std::to_string(10 + i) +
         ":00 +0000] \"GET /page" + std::to_string(i) + ".html HTTP/1.1\" 200 " + std::to_string(100 + i) +
         "\n";
}

// A fresh information directory with the profile "site" of a log source.
class UnfinishedLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info_ = dir_.File("LogAnalysisInfo/");
    std::filesystem::create_directories(info_ + "Configs");
  }
  void UseSource(const std::string &source) {
    WriteFile(info_ + "Configs/site", "log_source_url \"" + source + "\"\n" + kCommonLogFormatFields +
                                          "database_field_info\n  standard\n  \"page\" 0 2 false \"\"\n"
                                          "  field_end\ncount_hits true\n");
  }
  // The summary line of the action, up to the new hits.
  std::string Summary(const std::string &mode) {
    RunResult run =
        e2e_info::RunSeparately(QUARVEL_EXE, {"-rfcf", "site", "-cm", mode}, {{"LOGANALYSISINFODIR", info_}});
    EXPECT_EQ(run.status, 0) << run.output;
    std::smatch found;
    std::regex_search(run.err, found, std::regex("[0-9,]+ lines? read: [^;]*; [0-9,]+ new hits?"));
    return found.str();
  }
  long Hits() {
    RunResult run =
        e2e_info::RunSeparately(QUARVEL_EXE, {"-rfcf", "site", "-gh", "t"}, {{"LOGANALYSISINFODIR", info_}});
    std::smatch found;
    return std::regex_search(run.out, found, std::regex("hits: ([0-9]+)")) ? std::stol(found[1]) : -1;
  }

  TempDir dir_;
  std::string info_;
};

TEST_F(UnfinishedLineTest, ABuildOfAFileHoldsBackItsUnfinishedLastLineAsAnUpdateDoes) {
  const std::string log = dir_.File("access.log");
  const std::string last = Line(3);
  WriteFile(log, Line(0) + Line(1) + Line(2) + last.substr(0, 30));
  UseSource(log);
  EXPECT_EQ(Summary("create_database"), "3 lines read: 3 entries accepted, 0 rejected; 3 new hits");
  EXPECT_EQ(Hits(), 3);
  // Still without its line end: still waiting.
  EXPECT_EQ(Summary("update_database"), "0 lines read: 0 entries accepted, 0 rejected; 0 new hits");
  // Completed: counted once, whole; nothing of it is a rejected piece.
  WriteFile(log, ReadFile(log) + last.substr(30) + Line(4).substr(0, 5));
  EXPECT_EQ(Summary("update_database"), "1 line read: 1 entry accepted, 0 rejected; 1 new hit");
  EXPECT_EQ(Hits(), 4);
  WriteFile(log, ReadFile(log) + Line(4).substr(5));
  EXPECT_EQ(Summary("update_database"), "1 line read: 1 entry accepted, 0 rejected; 1 new hit");
  EXPECT_EQ(Summary("update_database"), "0 lines read: 0 entries accepted, 0 rejected; 0 new hits");
  EXPECT_EQ(Hits(), 5);
}

TEST_F(UnfinishedLineTest, ACompressedFileACommandAndStandardInputEndWhereTheyEnd) {
  // Three lines, the last without its line end.
  std::string text = Line(0) + Line(1) + Line(2);
  text.pop_back();
  const std::string gz = dir_.File("access.log.gz");
  gzFile file = gzopen(gz.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  gzclose(file);
  WriteFile(dir_.File("plain.log"), text);
  for (const std::string &source : {gz, "`cat '" + dir_.File("plain.log") + "'`"}) {
    SCOPED_TRACE(source);
    UseSource(source);
    EXPECT_EQ(Summary("create_database"), "3 lines read: 3 entries accepted, 0 rejected; 3 new hits");
    EXPECT_EQ(Summary("update_database"), "0 lines read: 0 entries accepted, 0 rejected; 0 new hits");
    EXPECT_EQ(Hits(), 3);
  }
  UseSource("stdin");
  const std::string command = "LOGANALYSISINFODIR='" + info_ + "' '" + QUARVEL_EXE +
                              "' -rfcf site -cm create_database < '" + dir_.File("plain.log") + "'";
  RunResult run = e2e_info::RunSeparately("/bin/sh", {"-c", command});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(run.err.find("3 lines read: 3 entries accepted, 0 rejected; 3 new hits") != std::string::npos)
      << run.err;
}

TEST(UnfinishedLineDocsTest, TheRotatedLogsPageSaysWhatHappensToALineStillBeingWritten) {
  TempDir info;
  RunResult run = e2e_info::RunSeparately(QUARVEL_EXE, {"-ho", "docs-rotatedlogs"},
                                          {{"LOGANALYSISINFODIR", info.path() + "/"}});
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char *said : {"The last line of a plain file that has no line end yet is still being written: a "
                           "build leaves it, as an "
                           "update does, for the next update, which counts it once, whole",
                           "A compressed file, the output of a command and standard input are complete when "
                           "they end: their last "
                           "line is counted as it is, with or without a line end."})
    EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
}

}  // namespace
