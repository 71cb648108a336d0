// The line reader: line ends, quotes across lines, continuation lines,
// lines longer than the block and short reads, format headers that change
// the fields in the middle of a log, global-date lines, comments and the
// skip options.
#include <algorithm>

#include "config/config_struct.h"
#include "core/errors.h"
#include "processing_fixture.h"

namespace processing_test {
namespace {

using Lines = std::vector<std::string>;

// The entries a build run marks from text, read in reads of chunk bytes.
Lines Marked(ProcessingContext &context, const std::string &text, unsigned long chunk = 65536) {
  // The read size must not change the result, so tests can repeat a text with small reads to move
  // the read boundaries through its line ends.
  std::string error = context.ReadText(text, chunk);
  EXPECT_EQ(error, "");
  return context.MarkedLines();
}

// The pair CR LF counts as one line end, while two line ends in a row give an empty entry. Without
// the option of the next test, an open quote does not keep a line together.
TEST(LineReader, LineEndsOfEveryKindEndOneLineEach) {
  struct Case {
    const char *name;
    std::string text;
    Lines lines;
  } cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF with an empty line", "a\n\nb\n", {"a", "", "b"}},
      {"CR alone", "a\rb", {"a", "b"}},
      {"CR LF with an empty line", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"no line end at the end", "a\nb", {"a", "b"}},
      {"a quote does not hold the line", "\"x\ny\" z\n", {"\"x", "y\" z"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProcessingContext context;
    context.Fields({"a flat 1 0"});
    EXPECT_EQ(Marked(context, c.text), c.lines);
  }
}

TEST(LineReader, AQuotedFieldMayHoldLineEndsWhenAllowed) {
  ProcessingContext context;
  context.Set("allow_newlines_inside_quotes true");
  context.Fields({"a flat 1 0", "b flat 2 0"});
  context.Record({"a", "b"});
  // The marked line keeps its quotes and the line end, but the field value loses the quotes. Field
  // b still starts after the closing quote, on the second physical line.
  EXPECT_EQ(Marked(context, "\"x\ny\" z\nnext line\n"), (Lines{"\"x\ny\" z", "next line"}));
  EXPECT_EQ(context.MarkedField(0)[0], "x\ny");
  EXPECT_EQ(context.MarkedField(1)[0], "z");
}

// The expression matches a line that ends in logname=, and the next line is joined to it. LF
// leaves one dollar and CR LF two, so the joined text shows how many bytes were replaced. A joined
// line that matches again takes in a further one, as the last case shows.
TEST(LineReader, ContinuationLinesAreJoinedWithADollarPerLineEndByte) {
  struct Case {
    const char *name;
    std::string text;
    Lines lines;
  } cases[] = {
      {"LF", "x logname=\ny\nz\n", {"x logname=$y", "z"}},
      {"CR LF", "x logname=\r\ny\r\nz\r\n", {"x logname=$$y", "z"}},
      {"two joins", "a logname=\nb logname=\nc\n", {"a logname=$b logname=$c"}},
  };
  for (const Case &c : cases) {
    // The CR LF pair may fall either side of a read.
    for (unsigned long chunk : {65536UL, 1UL}) {
      SCOPED_TRACE(std::string(c.name) + " in reads of " + std::to_string(chunk));
      ProcessingContext context;
      context.Set("ignore_newlines_after_log_line_regexp \"logname=$\"");
      context.Fields({"a flat 1 0"});
      EXPECT_EQ(Marked(context, c.text, chunk), c.lines);
    }
  }
}

// A line that does not fit the block with its line end is rejected whole,
// wherever its line end falls (right after the block, in a later read,
// nowhere) and in reads of any size; it counts as a line read and an
// entry processed, and the lines around it are read as they stand.
TEST(LineReader, ALineLongerThanTheBlockIsRejectedWholeAndCounted) {
  // With a block of 10 bytes, nine characters and LF just fit, while ten characters and CR LF do
  // not. The cases put the overlong line in the middle, at the end and twice in a row, since each
  // leaves the reader in a different state.
  struct Case {
    const char *name;
    std::string text;
    Lines lines;
  } cases[] = {
      {"in the middle", "ab\n" + std::string(25, 'x') + "\ncd\n", {"ab", "cd"}},
      {"as long as the block, without room for its line end",
       "ab\n" + std::string(10, 'x') + "\r\ncd\r\n",
       {"ab", "cd"}},
      {"one byte short of the block",
       "ab\n" + std::string(9, 'x') + "\ncd\n",
       {"ab", std::string(9, 'x'), "cd"}},
      {"at the end without a line end", "ab\n" + std::string(35, 'x'), {"ab"}},
      {"two in a row", std::string(12, 'x') + "\n" + std::string(31, 'y') + "\ncd\n", {"cd"}},
  };
  for (const Case &c : cases) {
    // These sizes take the text in one read, in reads shorter than the block, and byte by byte.
    for (unsigned long chunk : {65536UL, 7UL, 1UL}) {
      SCOPED_TRACE(std::string(c.name) + " in reads of " + std::to_string(chunk));
      ProcessingContext context;
      context.Fields({"a flat 1 0"});
      context.config().log_block_size = 10;
      EXPECT_EQ(Marked(context, c.text, chunk), c.lines);
      LogProcessingState &state = ProcessingState(context.ts());
      // The physical lines, less the expected ones, are the rejected ones. In the first case that
      // is 3 line ends - 2 = 1. A last line without a line end adds one: in the fourth case 1 + 1
      // - 2 + 1 = 1, as just "ab" is expected.
      size_t rejected =
          std::count(c.text.begin(), c.text.end(), '\n') + (c.text.back() != '\n') - c.lines.size();
      EXPECT_EQ(state.linesRead.load(), c.lines.size() + rejected);
      EXPECT_EQ(state.processedEntries.load(), c.lines.size() + rejected);
    }
  }
}

TEST(LineReader, ShortReadsNeverSplitALine) {
  ProcessingContext context;
  context.Fields({"a flat 1 0"});
  std::string text;
  Lines expected;
  for (int i = 0; i < 50; i++) {
    expected.push_back("line number " + std::to_string(i) + " of the log");
    text += expected.back() + "\r\n";
  }
  // The shortest line is 26 bytes with its line end, so each line spans at least four reads. For
  // "line number 2" the CR is byte 76 and the LF byte 77, counted from 0, so a read boundary falls
  // between them.
  EXPECT_EQ(Marked(context, text, 7), expected);
}

// The two #Fields lines swap the address and the page, yet each value must land in the same
// recorded field, because fields are found by name and not by column. The #Date line supplies the
// day for entries that carry just a time.
TEST(LineReader, FormatHeadersChangeTheFieldsInTheMiddleOfALog) {
  ProcessingContext context;
  context.Fields({"a flat 1 0"});
  context.Record({"c-ip", "cs-uri-stem", "date/time"});
  std::string log =
      "#Software: Microsoft Internet Information Services 6.0\n"
      "#Date: 2004-01-02 00:00:00\n"
      "#Fields: time c-ip cs-uri-stem\n"
      "03:04:05 10.0.0.1 /a.html\n"
      "#Fields: time cs-uri-stem c-ip\n"
      "03:04:06 /b.html 10.0.0.2\n";
  EXPECT_EQ(Marked(context, log).size(), 2u);
  EXPECT_EQ(context.MarkedField(0), (Lines{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(context.MarkedField(1), (Lines{"/a.html", "/b.html"}));
  EXPECT_EQ(context.MarkedField(2), (Lines{"02/Jan/2004 03:04:05", "02/Jan/2004 03:04:06"}));
}

// The entries of a build are marked in batches; a format line between two
// lines of a batch still parts the fields of the lines before it from those
// after it, and every entry is marked once, in log order.
TEST(LineReader, AFormatLineInTheMiddleOfABatchPartsItsFields) {
  ProcessingContext context;
  context.Fields({"a flat 1 0"});
  context.Record({"c-ip", "cs-uri-stem"});
  std::string log = "#Date: 2004-01-02 00:00:00\n#Fields: time c-ip cs-uri-stem\n";
  Lines ips, pages;
  for (int i = 0; i < 100; i++) {
    if (i == 45) log += "#Fields: time cs-uri-stem c-ip\n";
    const std::string ip = "10.0.0." + std::to_string(i), page = "/" + std::to_string(i) + ".html";
    log += i < 45 ? "03:04:05 " + ip + " " + page + "\n" : "03:04:05 " + page + " " + ip + "\n";
    ips.push_back(ip);
    pages.push_back(page);
  }
  EXPECT_EQ(Marked(context, log).size(), 100u);
  EXPECT_EQ(context.MarkedField(0), ips);
  EXPECT_EQ(context.MarkedField(1), pages);
}

// The first two blocks define no log fields themselves, so the recorded names can come just from
// the header. BYTES_SENT is found as "bytes sent", and the bracketed date and time do not shift
// the columns after them.
TEST(LineReader, CsvAndWebstarHeadersDefineTheirFields) {
  {
    ProcessingContext context;
    context.Record({"date", "bytes"});
    Marked(context, "\"Date\",\"Time\",\"Bytes\"\n\"1/2/2004\",\"03:04:05\",\"120\"\n");
    EXPECT_EQ(context.MarkedField(0), (Lines{"1/2/2004"}));
    EXPECT_EQ(context.MarkedField(1), (Lines{"120"}));
  }
  {
    ProcessingContext context;
    context.Record({"url", "bytes sent"});
    Marked(context,
           "!!LOG_FORMAT [DATE\tTIME]\tURL\tBYTES_SENT\n!!ANOTHER HEADER\n[1/2/04\t3:04:05]\t/x\t99\n");
    EXPECT_EQ(context.MarkedField(0), (Lines{"/x"}));
    EXPECT_EQ(context.MarkedField(1), (Lines{"99"}));
  }
  {
    // With ignore_format_lines a header is a comment and a "#Date: " line
    // sets no global date.
    ProcessingContext context;
    context.Set("ignore_format_lines true");
    context.Fields({"a flat 1 0"});
    EXPECT_EQ(Marked(context, "#Fields: x y\n#Date: 2004-01-02\ndata\n"), (Lines{"data"}));
    EXPECT_EQ(context.globals().globalDate, "");
  }
}

TEST(LineReader, GlobalDateLinesDateTheLinesThatFollow) {
  struct Case {
    const char *name;
    const char *options;
    std::string text;
    Lines dates;
  } cases[] = {
      {"W3C date",
       "log_date_format yyyy-mm-dd",
       "#Date: 2004-01-02 00:00:00\n10:00:00\n#Date: 2004-01-03\n11:00:00\n",
       {"02/Jan/2004 10:00:00", "03/Jan/2004 11:00:00"}},
      {"start date",
       "log_date_format yyyy-mm-dd",
       "#Start-Date:\t2005-06-07 00:00:00\n12:00:00\n",
       {"07/Jun/2005 12:00:00"}},
      {"dashes",
       "log_date_format mm/dd/yy",
       "--- Logfile 06/07/05 12:00:00 ---\n12:00:00\n",
       {"07/Jun/2005 12:00:00"}},
      {"dashes too short to be a date line",
       "log_date_format mm/dd/yy",
       "--- Logfile 06/07/05 12:00:00 ---\n--- Log 01/01/99 ---\n12:00:00\n",
       {"{corrupt}", "07/Jun/2005 12:00:00"}},
      {"expression",
       "log_date_format yyyy-mm-dd global_date_regular_expression \"^DAY ([0-9-]+)$\"",
       "DAY 2006-01-02\n09:00:00\n",
       {"02/Jan/2006 09:00:00"}},
  };
  // Each date line holds until the next one, and the entries below it carry just a time. In the
  // case of the short dashes, "--- Log 01/01/99 ---" is taken as data: it gives the {corrupt}
  // entry, and the following line still has the date of the earlier header. In the expression case
  // the date is the part in parentheses.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProcessingContext context;
    context.Set(std::string(c.options) + " log_time_format hh:mm:ss");
    context.Fields({"time time 1 0"});
    context.Record({"date/time"});
    Marked(context, c.text);
    EXPECT_EQ(context.MarkedField(0), c.dates);
  }
}

// A # makes a comment just at the start of a line; later in the line it is data. The trace is
// switched on before the read, so that the message about the skipped line is caught.
TEST(LineReader, CommentsAreSkippedAndNothingElse) {
  ProcessingContext context;
  context.Fields({"a flat 1 0"});
  context.Trace(OutputTypeLogSource);
  EXPECT_EQ(Marked(context, "#a comment\ndata # not a comment\n"), (Lines{"data # not a comment"}));
  EXPECT_NE(context.TraceText().find("Skipping comment line: #a comment"), std::string::npos);
}

TEST(LineReader, SkipOptionsCountEveryLineFromOne) {
  struct Case {
    const char *options;
    Lines lines;
  } cases[] = {
      {"skip_first_log_entries 0", {"1", "2", "3", "4", "5"}},
      {"skip_first_log_entries 1", {"2", "3", "4", "5"}},
      {"skip_first_log_entries 3", {"4", "5"}},
      {"skip_log_entries 1", {"1", "3", "5"}},
      {"skip_log_entries 2", {"1", "4"}},
      {"skip_log_entries 1 skip_first_log_entries 2", {"3", "5"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    ProcessingContext context;
    context.Set(c.options);
    context.Fields({"a flat 1 0"});
    EXPECT_EQ(Marked(context, "1\n2\n3\n4\n5\n"), c.lines);
  }
}

TEST(LineReader, SkippingAfterFilteringCountsTheAcceptedEntries) {
  ProcessingContext context;
  context.Fields({"a flat 1 0"});
  context.Set(
      "skip_log_entries 1 filter_before_skipping true log_filters standard "
      "if_a_then_b_else_c a \"\" equals value x reject \"\" \"\" \"\" \"\" goto_next_filter \"\" \"\" \"\" "
      "\"\" \"\" "
      "filter_end");
  EXPECT_EQ(Marked(context, "x\n1\nx\n2\n3\nx\n4\n"), (Lines{"1", "3"}));
}

TEST(LineReader, AnEmptySourceIsAnErrorUnlessAllowed) {
  {
    ProcessingContext context;
    context.Fields({"a flat 1 0"});
    // The error is searched for by part of its text, so the words around it may change.
    EXPECT_NE(context.ReadText("").find("There is no data in the log source"), std::string::npos);
  }
  ProcessingContext allowed;
  allowed.Set("allow_empty_log_source true");
  allowed.Fields({"a flat 1 0"});
  EXPECT_EQ(allowed.ReadText(""), "");
}

TEST(LineReader, DetectionEndsAtTheHeadersThatSayWhatTheLogIs) {
  ProcessingContext context;
  context.Fields({"a flat 1 0"});
  // The limit lies far above the three lines of the text, so it cannot be what ends the run. The
  // line number must stop at 2, which shows that the third line was not reached.
  context.ts().maxAutodetectLines = 100;
  EXPECT_EQ(context.ReadText("#Fields: x y\nformat=%Ses->client.ip%\nnot read\n", 65536, true), "");
  EXPECT_TRUE(context.MarkedLines().empty()) << "a detection run processes no data line";
  EXPECT_EQ(context.ts().autodetectLineNumber, 2) << "a W3C header goes on, a Netscape header ends the run";
}

}  // namespace
}  // namespace processing_test
