// The seen-data records: what a build records, what an update skips, and
// how the last line of a stream, rotated files, shorter streams and older
// seendata files are handled.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "control/progress_bar.h"
#include "core/globals.h"
#include "core/md5.h"
#include "log_source_fixture.h"

namespace logsource_test {
namespace {

std::string Digest(const std::string &bytes, size_t n) {
  return GetMD5Digest(bytes.data(), static_cast<unsigned long>(std::min(n, bytes.size()))).c_str();
}

std::vector<std::string> SortedLines(const std::string &text) {
  std::vector<std::string> lines = test_files::Lines(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

void Append(const std::string &path, const std::string &text) {
  WriteFile(path, ReadFile(path) + text);
}

TEST(SeenData, BuildRecordsEveryStreamWithTheDigestOfItsFirstBytes) {
  SourceContext context;
  Dir logs;
  const std::string big = LogLines(3000), small = LogLines(10, 5000);
  WriteFile(logs.File("big.log"), big);
  WriteFile(logs.File("small.log"), small);
  context.SetSources(logs.File("big.log") + "\n" + logs.File("small.log"));
  EXPECT_EQ(context.Run(false), big + small);
  ASSERT_EQ(context.TakeError(), "");
  // Three lines per stream: checksummed size, processed size, digest; the
  // digest covers 16384 bytes, or the whole first block of a shorter
  // stream.
  EXPECT_EQ(ReadFile(context.SeenDataFile()), "16384\n" + std::to_string(big.size()) + "\n" +
                                                  Digest(big, 16384) + "\n" + std::to_string(small.size()) +
                                                  "\n" + std::to_string(small.size()) + "\n" +
                                                  Digest(small, small.size()) + "\n");
  // A second build digests the same streams again and skips nothing.
  context.NewProcess();
  EXPECT_EQ(context.Run(false), big + small);
  EXPECT_EQ(test_files::Lines(ReadFile(context.SeenDataFile())).size(), 6u);
}

TEST(SeenData, UpdateAfterAppendingReadsExactlyTheNewLines) {
  Dir logs;
  const std::string path = logs.File("access.log");
  struct Case {
    const char *kind;
    std::string line;
    bool gzip;
  } cases[] = {
      {"plain", path, false},
      {"gzip, compressed again whole", path + ".gz", true},
      {"command", "`cat '" + path + "'`", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    std::string text = LogLines(3000);
    auto store = [&] {
      if (c.gzip)
        WriteGzip(path + ".gz", text);
      else
        WriteFile(path, text);
    };
    store();
    SourceContext context;
    context.SetSources(c.line);
    EXPECT_EQ(context.Run(false), text);
    // Block sizes that put the end of the processed bytes inside, and at
    // the edge of, a block.
    for (unsigned long block : {65536UL, 100000UL}) {
      const std::string added = LogLines(7, static_cast<int>(text.size()));
      text += added;
      store();
      context.NewProcess();
      EXPECT_EQ(context.Run(true, block), added) << block;
      EXPECT_EQ(context.TakeError(), "");
    }
    context.NewProcess();
    EXPECT_EQ(context.Run(true), "");
    EXPECT_EQ(context.TakeError(), "");
  }
}

TEST(SeenData, EveryFileOfSeveralSourcesIsItsOwnStream) {
  SourceContext context;
  Dir logs;
  std::string first = LogLines(2000), second = LogLines(1500, 9000);
  WriteFile(logs.File("first.log"), first);
  WriteFile(logs.File("second.log"), second);
  context.SetSources(logs.File("first.log") + "\n" + logs.File("second.log"));
  EXPECT_EQ(context.Run(false), first + second);
  const std::string more1 = LogLines(3, 20000), more2 = LogLines(4, 30000);
  Append(logs.File("first.log"), more1);
  Append(logs.File("second.log"), more2);
  context.NewProcess();
  EXPECT_EQ(context.Run(true), more1 + more2);
  EXPECT_EQ(test_files::Lines(ReadFile(context.SeenDataFile())).size(), 6u);
}

TEST(SeenData, RotatedFileIsRecognisedAndNotReadAgain) {
  SourceContext context;
  Dir logs;
  const std::string log = logs.File("access.log");
  WriteFile(log, LogLines(3000));
  context.SetSources(logs.path() + "/access.log*");
  EXPECT_EQ(context.Run(false), LogLines(3000));

  // Two more lines, then the log is renamed and compressed, and a new one
  // begins.
  const std::string late = LogLines(2, 3000);
  Append(log, late);
  ASSERT_EQ(rename(log.c_str(), (log + ".1").c_str()), 0);
  WriteGzip(log + ".1.gz", ReadFile(log + ".1"));
  unlink((log + ".1").c_str());
  const std::string fresh = LogLines(3, 10000);
  WriteFile(log, fresh);

  context.NewProcess();
  EXPECT_EQ(SortedLines(context.Run(true)), SortedLines(late + fresh));
  EXPECT_EQ(context.TakeError(), "");
  context.NewProcess();
  EXPECT_EQ(context.Run(true), "");
}

TEST(SeenData, SameContentUnderAnotherNameIsTheSameStream) {
  SourceContext context;
  Dir logs;
  WriteFile(logs.File("a.log"), LogLines(100));
  context.SetSources(logs.File("a.log"));
  context.Run(false);
  WriteFile(logs.File("b.log"), LogLines(100));
  context.SetSources(logs.File("b.log"));
  context.NewProcess();
  EXPECT_EQ(context.Run(true), "");
}

// A plain file may still be being written: its last line without a line
// end is held back, by a build as by an update, and arrives whole, once,
// with the update after its line end is written.
TEST(SeenData, AnUnfinishedLastLineOfAFileIsHeldBackUntilItsLineEndThenArrivesWhole) {
  SourceContext context;
  Dir logs;
  const std::string path = logs.File("open.log");
  WriteFile(path, "first\nsecond");
  context.SetSources(path);
  EXPECT_EQ(context.Run(false), "first\n");
  context.NewProcess();
  EXPECT_EQ(context.Run(true), "");
  Append(path, " continued\nthird\n");
  context.NewProcess();
  EXPECT_EQ(context.Run(true), "second continued\nthird\n");
  context.NewProcess();
  EXPECT_EQ(context.Run(true), "");
  // A large file, whose last line lies behind the skip of the update.
  const std::string text = LogLines(3000);
  WriteFile(logs.File("large.log"), text.substr(0, text.size() - 10));
  context.SetSources(logs.File("large.log"));
  context.NewProcess();
  const std::string built = context.Run(false);
  EXPECT_EQ(built, text.substr(0, text.rfind('\n', text.size() - 2) + 1));
  Append(logs.File("large.log"), text.substr(text.size() - 10));
  context.NewProcess();
  EXPECT_EQ(built + context.Run(true), text);
  EXPECT_EQ(context.TakeError(), "");
}

// A stream that is complete when it ends (a command's output, a compressed
// file) ends where it ends: its last line comes with a line end of the
// reader's own, and a line end that a later run of the command or a longer
// file gives after it belongs to that line.
TEST(SeenData, LineEndWrittenAfterACompleteStreamsLastLineBelongsToThatLine) {
  for (int lines : {3, 3000}) {
    for (const std::string end : {"\n", "\r\n"}) {
      SCOPED_TRACE(std::to_string(lines) + " lines, line end of " + std::to_string(end.size()));
      SourceContext context;
      Dir logs;
      const std::string path = logs.File("access.log");
      const std::string text = LogLines(lines);
      WriteFile(path, text.substr(0, text.size() - 1));
      context.SetSources("`cat '" + path + "'`");
      EXPECT_EQ(context.Run(false), text);
      Append(path, end);
      context.NewProcess();
      EXPECT_EQ(context.Run(true), "");
      Append(path, "next\n");
      context.NewProcess();
      EXPECT_EQ(context.Run(true), "next\n");
      // The line end and what follows it in one update.
      WriteFile(logs.File("b.log"), text.substr(0, text.size() - 1));
      context.SetSources("`cat '" + logs.File("b.log") + "'`");
      context.NewProcess();
      context.Run(false);
      Append(logs.File("b.log"), end + "more\n");
      context.NewProcess();
      EXPECT_EQ(context.Run(true), "more\n");
      EXPECT_EQ(context.TakeError(), "");
    }
  }
  SourceContext context;
  Dir logs;
  WriteGzip(logs.File("old.log.gz"), "first\nsecond");
  context.SetSources(logs.File("old.log.gz"));
  EXPECT_EQ(context.Run(false), "first\nsecond\n");
  context.NewProcess();
  EXPECT_EQ(context.Run(true), "");
  EXPECT_EQ(context.TakeError(), "");
}

// Each stream ends by its own rule: a file's unfinished last line waits
// for its line end, a command's ends with the command; no line of one
// stream ever joins a line of the next.
TEST(SeenData, LinesOfTwoStreamsNeverJoin) {
  SourceContext context;
  Dir logs;
  WriteFile(logs.File("one.log"), "a\nb");
  WriteFile(logs.File("two.log"), "c\n");
  context.SetSources(logs.File("one.log") + "\n`printf 'd'`\n" + logs.File("two.log"));
  EXPECT_EQ(context.Run(false), "a\nd\nc\n");
}

TEST(SeenData, NulBytesArriveAsAt) {
  SourceContext context;
  Dir logs;
  WriteFile(logs.File("nul.log"), std::string("a\0b\n\0\n", 6));
  context.SetSources(logs.File("nul.log"));
  EXPECT_EQ(context.Run(false), "a@b\n@\n");
}

TEST(SeenData, StreamCutBackInPlaceIsNotReadAgainAndItsRecordMovesToItsLength) {
  SourceContext context;
  Dir logs;
  const std::string path = logs.File("access.log");
  WriteFile(path, LogLines(3000));
  context.SetSources(path);
  context.Run(false);
  // The same beginning, but shorter than what was processed: the log was
  // cut back, and nothing of it is new.
  const std::string shorter = LogLines(1000);
  WriteFile(path, shorter);
  context.NewProcess();
  std::string said;
  {
    CapturedOutput captured;
    EXPECT_EQ(context.Run(true), "");
    said = captured.Text();
  }
  EXPECT_EQ(context.TakeError(), "");
  EXPECT_NE(said.find("Warning: the log " + path +
                      " begins as it did when it was read before but is shorter now (" +
                      std::to_string(shorter.size()) + " bytes) than the part of it read then (" +
                      std::to_string(LogLines(3000).size()) + " bytes)"),
            std::string::npos)
      << said;
  EXPECT_EQ(test_files::Lines(ReadFile(context.SeenDataFile()))[1], std::to_string(shorter.size()));
  // What is written after its new end is read once.
  const std::string added = LogLines(3, 7000);
  Append(path, added);
  context.NewProcess();
  EXPECT_EQ(context.Run(true), added);

  // A command's output likewise.
  context.SetSources("`head -c 20000 '" + path + "'`");
  context.NewProcess();
  context.Run(false);
  context.SetSources("`head -c 18000 '" + path + "'`");
  context.NewProcess();
  {
    CapturedOutput captured;
    EXPECT_EQ(context.Run(true), "");
  }
  EXPECT_EQ(context.TakeError(), "");
}

TEST(SeenData, UnfinishedLastLineOfAnUpdateIsHeldBackUntilItIsWhole) {
  SourceContext context;
  Dir logs;
  const std::string path = logs.File("access.log");
  const std::string start = LogLines(2000), line = LogLines(1, 2000), more = LogLines(2, 2001);
  WriteFile(path, start);
  context.SetSources(path);
  EXPECT_EQ(context.Run(false), start);
  // Half a line written: nothing to read yet, also a second time.
  Append(path, line.substr(0, 30));
  for (int again = 0; again < 2; again++) {
    context.NewProcess();
    EXPECT_EQ(context.Run(true), "");
  }
  // The line finished and more after it: the line arrives whole.
  Append(path, line.substr(30) + more.substr(0, 10));
  context.NewProcess();
  EXPECT_EQ(context.Run(true), line);
  Append(path, more.substr(10));
  context.NewProcess();
  EXPECT_EQ(context.Run(true), more);
  EXPECT_EQ(context.TakeError(), "");

  // A new log seen first by an update, and a small one whose first bytes
  // are the unfinished line.
  WriteFile(logs.File("new.log"), "one\ntw");
  WriteFile(logs.File("small.log"), "sma");
  context.SetSources(logs.File("new.log") + "\n" + logs.File("small.log"));
  context.NewProcess();
  EXPECT_EQ(context.Run(true), "one\n");
  Append(logs.File("new.log"), "o\n");
  Append(logs.File("small.log"), "ll\n");
  context.NewProcess();
  EXPECT_EQ(context.Run(true), "two\nsmall\n");
  context.NewProcess();
  EXPECT_EQ(context.Run(true), "");
}

TEST(SeenData, CommandAndStandardInputBehindAFileAreStreamsOfTheirOwn) {
  SourceContext context;
  Dir logs;
  const std::string a = LogLines(500), b = LogLines(300, 1000), c = LogLines(200, 2000);
  WriteFile(logs.File("a.log"), a);
  WriteFile(logs.File("b.log"), b);
  WriteFile(logs.File("c.log"), c);
  context.SetSources(logs.File("a.log") + "\n`cat '" + logs.File("b.log") + "'`\nstdin");
  {
    StdinFrom input(logs.File("c.log"));
    EXPECT_EQ(context.Run(false), a + b + c);
  }
  EXPECT_EQ(test_files::Lines(ReadFile(context.SeenDataFile())).size(), 9u) << "three streams";
  for (int again = 0; again < 2; again++) {
    StdinFrom input(logs.File("c.log"));
    context.NewProcess();
    EXPECT_EQ(context.Run(true), "");
    EXPECT_EQ(context.TakeError(), "");
  }
  Append(logs.File("b.log"), LogLines(2, 5000));
  Append(logs.File("c.log"), LogLines(3, 6000));
  StdinFrom input(logs.File("c.log"));
  context.NewProcess();
  EXPECT_EQ(context.Run(true), LogLines(2, 5000) + LogLines(3, 6000));
}

TEST(SeenData, CountsBeyond4GiBAndOlderNegativeCountsReadBack) {
  SourceContext context;
  // An older file wrote counts of 2 GiB or more as signed 32-bit numbers; a
  // record cut off at the end of the file is left out.
  const std::string digest(32, 'a');
  WriteFile(context.SeenDataFile(), "16384\n-2147483648\n" + digest + "\n100\n");
  std::vector<SeenDataRecord *> &records = SeenData(context.ts());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->processedSize, 2147483648ULL);
  UpdateSeenChecksum_E(context.ts(), digest.c_str(), 16384, 5000000000ULL);
  UpdateSeenChecksum_E(context.ts(), std::string(32, 'b').c_str(), 700, 6000000000ULL);
  RebuildSeenInfo_E(context.ts());
  ASSERT_EQ(context.TakeError(), "");
  EXPECT_EQ(ReadFile(context.SeenDataFile()),
            "16384\n5000000000\n" + digest + "\n700\n6000000000\n" + std::string(32, 'b') + "\n");
  context.NewProcess();
  EXPECT_EQ(SeenData(context.ts())[1]->processedSize, 6000000000ULL);
}

// The seendata file as an update reads it: whole records of a checksummed
// size, a processed size and a digest, or a damage named by its record.
TEST(SeenData, TheFileIsReadWholeOrItsDamageIsNamed) {
  const std::string digest(32, 'a'), other = "0123456789ABCDEFabcdef0123456789";
  struct Case {
    const char *name;
    std::string text;
    size_t records;       // records read (before any damage)
    const char *problem;  // nullptr: the file is whole
  } cases[] = {
      {"empty", "", 0, nullptr},
      {"two records", "16384\n20000\n" + digest + "\n100\n100\n" + other + "\n", 2, nullptr},
      {"carriage returns", "100\r\n100\r\n" + digest + "\r\n", 1, nullptr},
      {"an older negative count", "16384\n-2147483648\n" + digest + "\n", 1, nullptr},
      {"no line end after the last digest", "100\n100\n" + digest, 1, nullptr},
      {"cut after a size", "16384\n20000\n" + digest + "\n100\n", 1, "record 2 is cut short"},
      {"a blank line", "\n100\n" + digest + "\n", 0, "record 1: a size is not a number"},
      {"a word for a size", "100\nmany\n" + digest + "\n", 0, "record 1: a size is not a number"},
      {"a checksummed size of 0", "0\n100\n" + digest + "\n", 0,
       "record 1: a checksummed size is out of range"},
      {"a checksummed size above the checksum", "16385\n20000\n" + digest + "\n", 0,
       "record 1: a checksummed size is out of range"},
      {"a short digest", "100\n100\nabc\n", 0, "record 1: a checksum is not 32 hexadecimal digits"},
      {"a digest with other letters", "100\n100\n" + std::string(31, 'a') + "g\n", 0,
       "record 1: a checksum is not 32 hexadecimal digits"},
  };
  Dir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.File("seendata"), c.text);
    std::vector<SeenDataRecord *> records;
    sstring problem;
    bool whole = ReadSeenDataFile(dir.File("seendata").c_str(), records, problem);
    EXPECT_EQ(whole, c.problem == nullptr);
    EXPECT_EQ(problem.c_str(), std::string(c.problem ? c.problem : ""));
    EXPECT_EQ(records.size(), c.records);
    for (SeenDataRecord *record : records) delete record;
  }
  std::vector<SeenDataRecord *> none;
  sstring problem;
  EXPECT_FALSE(ReadSeenDataFile(dir.File("missing").c_str(), none, problem));
  EXPECT_EQ(problem.c_str(), std::string("it cannot be read"));
}

TEST(SeenData, RunThatNeverReadLeavesTheFileAlone) {
  SourceContext context;
  WriteFile(context.SeenDataFile(), "kept\n");
  RebuildSeenInfo_E(context.ts());
  EXPECT_EQ(context.TakeError(), "");
  EXPECT_EQ(ReadFile(context.SeenDataFile()), "kept\n");
}

TEST(SeenData, SkipShowsItsOwnProgressAndGivesTheRunsBack) {
  SourceContext context;
  Dir logs;
  const std::string path = logs.File("access.log");
  WriteFile(path, LogLines(5000));
  context.SetSources(path);
  context.Run(false);
  context.NewProcess();
  context.Set("verbose l");
  StartProgressBar(context.ts(), "Reading log data", 1234);
  ASSERT_EQ(context.TakeError(), "");
  std::string trace;
  {
    CapturedOutput captured;
    EXPECT_EQ(context.Run(true), "");
    trace = captured.Text();
  }
  EXPECT_EQ(context.TakeError(), "");
  EXPECT_NE(trace.find(" bytes of previously-seen log data"), std::string::npos) << trace;
  // The reading phase is given back, with the title the file gave it and
  // its maximum.
  GlobalsStruct &globals = *context.ts().globals;
  EXPECT_EQ(std::string(globals.progressTitle.c_str()), "Reading log file " + path);
  EXPECT_EQ(globals.progressMaximum, 1234);
}

TEST(ProcessedFiles, NamesAreKeptBetweenSeparatorsOfBothForms) {
  SourceContext context;
  ProcessingFile(context.ts(), "/logs/a.log");
  ProcessingFile(context.ts(), "/logs/\"quoted\".log");
  EXPECT_EQ(Seams().processedFilenames, "|!|/logs/a.log|!|/logs/_quoted_.log|!|");
  struct Case {
    const char *list, *name;
    bool known;
  } cases[] = {
      {"|!|/logs/a.log|!|", "/logs/a.log", true},       {"|!|/logs/a.log|!|", "/logs/a.lo", false},
      {"|!|/logs/a.log|!|", "logs/a.log", false},       {"&|&/logs/a.log&|&", "/logs/a.log", true},
      {"&|&/logs/a.log|!|", "/logs/a.log", true},       {"|!|/logs/a.log&|&", "/logs/a.log", true},
      {"|!|/logs/_q_.log|!|", "/logs/\"q\".log", true}, {"", "/logs/a.log", false},
  };
  for (const Case &c : cases) {
    Seams().processedFilenames = c.list;
    EXPECT_EQ(AlreadyProcessedFile(context.ts(), c.name), c.known) << c.list << " " << c.name;
  }
}

TEST(ProcessedFiles, UpdateCanPassOverFilesAlreadyProcessed) {
  SourceContext context;
  Dir logs;
  WriteFile(logs.File("a.log"), "a\n");
  WriteFile(logs.File("b.log"), "b\n");
  context.SetSources(logs.File("a.log") + "\n" + logs.File("b.log"));
  Seams().processedFilenames = "|!|" + sstring(logs.File("a.log").c_str()) + "|!|";
  context.Set("skip_processed_filenames_on_update true");
  EXPECT_EQ(context.Run(true), "b\n");
  EXPECT_EQ(Seams().processedFilenames,
            ("|!|" + logs.File("a.log") + "|!|" + logs.File("b.log") + "|!|").c_str());
}

TEST(GlobalDate, FileNameGivesTheDateOfItsEntries) {
  Dir logs;
  WriteFile(logs.File("ex20240131.log"), "x\n");
  struct Case {
    const char *expression, *date;
  } cases[] = {{"ex([0-9]{8})\\.log", "20240131"}, {"ex[0-9]+", ""}};
  for (const Case &c : cases) {
    SourceContext one;
    one.Set(std::string("global_date_filename_regular_expression \"") + c.expression + "\"");
    one.ts().globals->globalDateFromFilename = "unset";
    one.SetSources(logs.File("ex20240131.log"));
    one.Run(false);
    EXPECT_EQ(one.TakeError(), "");
    EXPECT_STREQ(one.ts().globals->globalDateFromFilename.c_str(), c.date) << c.expression;
  }
}

}  // namespace
}  // namespace logsource_test
