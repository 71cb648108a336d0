// Lines that cannot be hits, built by the real executable among the first
// lines of the bundled combined sample: dates and times the calendar does not
// have, and a line longer than the reader's block.  Each is rejected and
// counted (the trace says why, the line count of the run includes it), and
// the database holds exactly the entries of the sample without them, on
// both reading roads.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "info_dir_fixture.h"

namespace {

using e2e_info::kSamples;
using e2e_info::ReadFile;
using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_info::SampleProfile;
using e2e_info::TempDir;
using e2e_info::WriteFile;

size_t Count(const std::string &text, const std::string &piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
    count++;
  return count;
}

// A combined-log line of the sample's host at the given date/time text and
// page.
std::string Line(const std::string &dateTime, const std::string &page) {
  return "88.18.75.190 - - [" + dateTime + " +0000] \"GET " + page +
         " HTTP/1.1\" 200 100 \"-\" \"Mozilla/5.0\"\n";
}

class BadLinesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(info_ + "Configs");
    profile_ = SampleProfile("sample_combined.cfg", root_.path(), info_);
    // The first lines of the sample: the filter trace of the runs writes
    // a few lines per filter and entry.
    std::string sample = ReadFile(kSamples + "access_combined.log");
    size_t end = 0;
    for (int line = 0; line < 100; line++) end = sample.find('\n', end) + 1;
    clean_ = sample.substr(0, end);
  }

  // Builds the log on one road; the entries the checker lists.
  std::string Build(const std::string &log, const std::string &road, RunResult &run) {
    WriteFile(root_.File("access_combined.log"), log);
    WriteFile(info_ + "Configs/sample", profile_ + road);
    run = RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database", "-v", "egbf"},
                     {{"LOGANALYSISINFODIR", info_}});
    EXPECT_EQ(run.status, 0) << run.output;
    return RunQuarvel(QUARVEL_DBCHECK, {"--entries", info_ + "Databases/sample"}).output;
  }

  // The lines the run's progress line says it read ("<n>e").
  uint64_t LinesRead(const std::string &output) {
    std::string last;
    const std::regex count(" ([0-9]+)e E");
    for (std::sregex_iterator it(output.begin(), output.end(), count), end; it != end; ++it) last = (*it)[1];
    EXPECT_FALSE(last.empty()) << output;
    return last.empty() ? 0 : std::stoull(last);
  }

  TempDir root_;
  std::string info_ = root_.File("LogAnalysisInfo/");
  std::string profile_, clean_;
};

const char *const kRoads[] = {
    "multithread_log_reading false\n",
    "multithread_log_reading true\nlog_filtering_threads 2\ndatabase_feeding_threads 2\n"};

// Today they were stored as items ("32/May/2015", "17/Mxy/2015" with the
// label "MONTH_Mxy") or moved to another day.
TEST_F(BadLinesTest, ImpossibleDatesAndTimesAreRejectedAndCounted) {
  const char *const impossible[] = {
      "00/May/2015:10:00:00", "32/May/2015:10:00:00", "31/Apr/2015:10:00:00",
      "30/Feb/2016:10:00:00", "29/Feb/2015:10:00:00", "17/Mxy/2015:10:00:00",
      "01/Nov/2026:25:00:00", "01/Nov/2026:10:60:00", "01/Nov/2026:10:00:61",
  };
  std::string bad;
  for (const char *dateTime : impossible) bad += Line(dateTime, "/odd.html");
  const size_t cleanLines = Count(clean_, "\n");
  // One possible leap day among them shows that the check is the
  // calendar's, not a blanket refusal.
  std::string leap = Line("29/Feb/2016:10:00:00", "/leap.html");
  RunResult run;
  std::string expected = Build(clean_ + leap, kRoads[0], run);
  ASSERT_NE(expected.find("\nOK\n"), std::string::npos) << expected;
  for (const char *road : kRoads) {
    SCOPED_TRACE(road);
    std::string entries = Build(clean_ + bad + leap, road, run);
    EXPECT_TRUE(entries == expected) << "the impossible dates reached the database:\n" << entries;
    EXPECT_EQ(Count(run.output, "Rejected entry because the date/time field is corrupt"),
              std::size(impossible))
        << run.output;
    EXPECT_EQ(LinesRead(run.output), cleanLines + std::size(impossible) + 1);
  }
}

// The reader's block is log_block_size bytes (64 KB by default); a longer
// line was cut into a hit from its first 64 KB and a rejected rest.
TEST_F(BadLinesTest, ALineLongerThanTheBlockIsRejectedWholeAndCounted) {
  std::string longLine = Line("01/Nov/2026:10:00:00", "/" + std::string(70000, 'a') + ".html");
  const size_t cleanLines = Count(clean_, "\n");
  const size_t half = clean_.find('\n', clean_.size() / 2) + 1;
  RunResult run;
  std::string expected = Build(clean_, kRoads[0], run);
  ASSERT_NE(expected.find("\nOK\n"), std::string::npos) << expected;
  for (const char *road : kRoads) {
    SCOPED_TRACE(road);
    std::string entries = Build(clean_.substr(0, half) + longLine + clean_.substr(half), road, run);
    EXPECT_TRUE(entries == expected) << "the long line reached the database:\n" << entries;
    EXPECT_EQ(Count(run.output, "because it is longer than log_block_size (65536 bytes)"), 1u) << run.output;
    EXPECT_EQ(LinesRead(run.output), cleanLines + 1);
  }
}

}  // namespace
