// A log still being written, read by the real program: the last line of a
// plain file modified within the last minute and without its line end is
// held back by a build as by an update, the summary says so, and the update
// after its line end is written counts it once, whole; a file left alone
// for longer is finished, its last line counted at once and never again; a
// compressed file, a command's output and standard input end where they
// end, their last line counted as it is.  The documentation page of
// rotated logs says exactly this.
#include <gtest/gtest.h>
#include <utime.h>
#include <zlib.h>

#include <ctime>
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
  // The summary line of the action, up to the new hits; held receives
  // what the line says after them, up to the time.
  std::string Summary(const std::string &mode, std::string *held = nullptr,
                      const std::vector<std::string> &options = {}) {
    std::vector<std::string> words{"-rfcf", "site", "-cm", mode};
    words.insert(words.end(), options.begin(), options.end());
    RunResult run = e2e_info::RunSeparately(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info_}});
    EXPECT_EQ(run.status, 0) << run.output;
    std::smatch found;
    std::regex_search(
        run.err, found,
        std::regex("([0-9,]+ lines? read: [^;]*; [0-9,]+ new hits?)(; [^;]*)?; [0-9.]+ seconds"));
    if (held) *held = found[2].matched ? found[2].str().substr(2) : "";
    return found[1].str();
  }
  // The file's modification time set seconds into the past.
  static void Age(const std::string &path, long seconds) {
    const time_t then = std::time(nullptr) - seconds;
    struct utimbuf times {
      then, then
    };
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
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
  std::string held;
  EXPECT_EQ(Summary("create_database", &held), "3 lines read: 3 entries accepted, 0 rejected; 3 new hits");
  EXPECT_EQ(held, "1 unfinished last line held back for the next update");
  EXPECT_EQ(Hits(), 3);
  // Still without its line end: still waiting.
  EXPECT_EQ(Summary("update_database", &held), "0 lines read: 0 entries accepted, 0 rejected; 0 new hits");
  EXPECT_EQ(held, "1 unfinished last line held back for the next update");
  // Completed: counted once, whole; nothing of it is a rejected piece.
  WriteFile(log, ReadFile(log) + last.substr(30) + Line(4).substr(0, 5));
  EXPECT_EQ(Summary("update_database"), "1 line read: 1 entry accepted, 0 rejected; 1 new hit");
  EXPECT_EQ(Hits(), 4);
  WriteFile(log, ReadFile(log) + Line(4).substr(5));
  EXPECT_EQ(Summary("update_database", &held), "1 line read: 1 entry accepted, 0 rejected; 1 new hit");
  EXPECT_EQ(held, "");
  EXPECT_EQ(Summary("update_database"), "0 lines read: 0 entries accepted, 0 rejected; 0 new hits");
  EXPECT_EQ(Hits(), 5);
}

TEST_F(UnfinishedLineTest, AFileLeftAloneForAMinuteIsFinishedItsLastLineCountedOnce) {
  const std::string log = dir_.File("access.log");
  std::string text = Line(0) + Line(1) + Line(2) + Line(3);
  text.pop_back();
  WriteFile(log, text);
  Age(log, 61);
  UseSource(log);
  std::string held;
  EXPECT_EQ(Summary("create_database", &held), "4 lines read: 4 entries accepted, 0 rejected; 4 new hits");
  EXPECT_EQ(held, "");
  EXPECT_EQ(Summary("update_database", &held), "0 lines read: 0 entries accepted, 0 rejected; 0 new hits");
  EXPECT_EQ(held, "");
  EXPECT_EQ(Hits(), 4);
  // The line end written after all belongs to the line counted: the next
  // update reads only the line after it, and that file is still growing.
  WriteFile(log, ReadFile(log) + "\n" + Line(4) + Line(5).substr(0, 12));
  EXPECT_EQ(Summary("update_database", &held), "1 line read: 1 entry accepted, 0 rejected; 1 new hit");
  EXPECT_EQ(held, "1 unfinished last line held back for the next update");
  Age(log, 120);
  EXPECT_EQ(Summary("update_database", &held), "1 line read: 1 entry accepted, 0 rejected; 1 new hit");
  EXPECT_EQ(held, "");
  EXPECT_EQ(Summary("update_database"), "0 lines read: 0 entries accepted, 0 rejected; 0 new hits");
  EXPECT_EQ(Hits(), 6);
}

TEST_F(UnfinishedLineTest, TheAgeOfAFinishedFileIsAnOption) {
  const std::string log = dir_.File("access.log");
  std::string text = Line(0) + Line(1);
  text.pop_back();
  WriteFile(log, text);
  Age(log, 600);
  UseSource(log);
  std::string held;
  // Ten minutes are not an hour: still being written.
  EXPECT_EQ(Summary("create_database", &held, {"-flfa", "3600"}),
            "1 line read: 1 entry accepted, 0 rejected; 1 new hit");
  EXPECT_EQ(held, "1 unfinished last line held back for the next update");
  EXPECT_EQ(Summary("update_database", &held), "1 line read: 1 entry accepted, 0 rejected; 1 new hit");
  EXPECT_EQ(held, "");
  EXPECT_EQ(Hits(), 2);
}

TEST_F(UnfinishedLineTest, AnAgeThatIsNoCountOfSecondsIsRefused) {
  WriteFile(dir_.File("access.log"), Line(0));
  UseSource(dir_.File("access.log"));
  const struct {
    const char *value, *said;
  } cases[] = {
      {"-1",
       "Value specified for variable 1 of \"Finished log file age\" (-1) is less than minimum legal value "
       "(0)"},
      {"99999999999999999999",
       "Value specified for variable 1 of \"Finished log file age\" (99999999999999999999) "
       "is greater than maximum legal value (2147483647)"},
      {"sixty",
       "Integer value expected as parameter number 1 for finished_log_file_age in configuration command "
       "line; found \"sixty\" instead."},
      {"", "Integer value expected as parameter number 1 for finished_log_file_age"},
      {"<script>",
       "Integer value expected as parameter number 1 for finished_log_file_age in configuration "
       "command line; found \"<script>\" instead."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    RunResult run =
        e2e_info::RunSeparately(QUARVEL_EXE, {"-rfcf", "site", "-flfa", c.value, "-cm", "create_database"},
                                {{"LOGANALYSISINFODIR", info_}});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(info_ + "Databases/site/seendata"));
  }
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
  for (const char *said :
       {"The last line of a plain file that has no line end yet may still be being written: "
        "when the file was modified in the last <a href=\"flfa.txt\">Finished log file age</a> (flfa) "
        "seconds (60 by default), "
        "a build leaves that line, as an update does, for the next update, which counts it "
        "once, whole, and the run's summary says that it held the line back. A file not "
        "modified for that long is finished: its last line is counted as it is, and an update "
        "does not count it again.",
        "A compressed file, the output of a command and standard input are complete when "
        "they end: their last "
        "line is counted as it is, with or without a line end."})
    EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
}

}  // namespace
