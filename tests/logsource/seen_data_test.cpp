// The seen-data records: what a build records, what an update skips, and
// how the last line of a stream, rotated files, shorter streams and older
// seendata files are handled.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/config_struct.h"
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

TEST(SeenData, LastLineWithoutALineEndIsDeliveredOnceAndNeverAgain) {
  SourceContext context;
  Dir logs;
  const std::string path = logs.File("open.log");
  WriteFile(path, "first\nsecond");
  context.SetSources(path);
  EXPECT_EQ(context.Run(false), "first\nsecond\n");
  context.NewProcess();
  EXPECT_EQ(context.Run(true), "");
  // Whatever is written after it arrives as new data, once.
  Append(path, " continued\nthird\n");
  context.NewProcess();
  EXPECT_EQ(context.Run(true), " continued\nthird\n");
  context.NewProcess();
  EXPECT_EQ(context.Run(true), "");
}

TEST(SeenData, LinesOfTwoStreamsNeverJoin) {
  SourceContext context;
  Dir logs;
  WriteFile(logs.File("one.log"), "a\nb");
  WriteFile(logs.File("two.log"), "c\n");
  context.SetSources(logs.File("one.log") + "\n`printf 'd'`\n" + logs.File("two.log"));
  EXPECT_EQ(context.Run(false), "a\nb\nd\nc\n");
}

TEST(SeenData, NulBytesArriveAsAt) {
  SourceContext context;
  Dir logs;
  WriteFile(logs.File("nul.log"), std::string("a\0b\n\0\n", 6));
  context.SetSources(logs.File("nul.log"));
  EXPECT_EQ(context.Run(false), "a@b\n@\n");
}

TEST(SeenData, StreamShorterThanItsRecordIsReadAgainFromItsStart) {
  SourceContext context;
  Dir logs;
  const std::string path = logs.File("access.log");
  WriteFile(path, LogLines(3000));
  context.SetSources(path);
  context.Run(false);
  // The same beginning, but shorter than what was processed: not the
  // stream recorded, so it is read whole, and counted at its own length.
  const std::string shorter = LogLines(1000);
  WriteFile(path, shorter);
  context.NewProcess();
  EXPECT_EQ(context.Run(true), shorter);
  EXPECT_EQ(context.TakeError(), "");
  context.NewProcess();
  EXPECT_EQ(context.Run(true), "");

  // A command cannot be read twice: the run fails instead of losing data.
  context.SetSources("`head -c 20000 '" + path + "'`");
  context.NewProcess();
  context.Run(false);
  context.SetSources("`head -c 18000 '" + path + "'`");
  context.NewProcess();
  context.Run(true);
  EXPECT_EQ(context.TakeError(), "{ERROR_LOG_SOURCE_SHORTER_THAN_SEEN}");
  EXPECT_EQ(context.Param("PARAM1"), "command");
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
  Seams().phases.clear();
  Seams().title = "Reading log data";
  Seams().maximum = 1234;
  EXPECT_EQ(context.Run(true), "");
  EXPECT_EQ(Seams().phases, (std::vector<std::string>{"Skipping previously seen data", "Reading log data"}));
  EXPECT_EQ(Seams().maximum, 1234);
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
