// Splitting a log line into its fields: the tokenizer's index and subindex
// map, quotes and separators, the common-log-format rule, the log format's
// regular expression, and the one-time post-processing of every value;
// the lengths the values keep and what setting one of them forgets.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/thread_struct.h"
#include "logformat/log_field_info.h"
#include "processing/parse_log_entry.h"
#include "processing_fixture.h"

namespace processing_test {
namespace {

struct SplitCase {
  const char *name;
  const char *options;  // configuration text before the fields
  std::vector<std::string> fields;
  const char *line;
  std::vector<std::pair<std::string, std::string>> expected;
};

TEST(LineSplitting, WorkedExamplesGiveTheirFields) {
  const SplitCase cases[] = {
      {"blanks",
       "",
       {"a flat 1 0", "b flat 2 0", "c flat 3 0"},
       "a  b   ",
       {{"a", "a"}, {"b", "b"}, {"c", "(empty)"}}},
      {"tabs and leading blanks", "", {"a flat 1 0", "b flat 2 0"}, "  x\ty", {{"a", "x"}, {"b", "y"}}},
      {"separator keeps empty tokens",
       "log_field_separator \",\"",
       {"a flat 1 0", "b flat 2 0", "c flat 3 0"},
       "a,,b",
       {{"a", "a"}, {"b", "(empty)"}, {"c", "b"}}},
      {"quoted request",
       "",
       {"request flat 1 0", "status flat 2 0"},
       "\"GET /x HTTP/1.0\" 200",
       {{"request", "GET /x HTTP/1.0"}, {"status", "200"}}},
      {"quoted request split again",
       "",
       {"operation flat 1 1", "page flat 1 2", "protocol flat 1 3", "status flat 2 0"},
       "\"GET /x HTTP/1.0\" 200",
       {{"operation", "GET"}, {"page", "/x"}, {"protocol", "HTTP/1.0"}, {"status", "200"}}},
      {"empty quotes", "", {"a flat 1 0", "b flat 2 0"}, "\"\" b", {{"a", "(empty)"}, {"b", "b"}}},
      {"common log format user with a blank",
       "common_log_format true treat_brackets_as_quotes true",
       {"host flat 1 0", "ident flat 2 0", "user flat 3 0", "date/time date/time 4 1", "zone flat 4 2",
        "status flat 5 0"},
       "host - Ann Lee [10/Oct/2000:13:55:36 +0100] 200",
       {{"user", "Ann Lee"}, {"zone", "+0100"}, {"status", "200"}}},
      {"quoted separator",
       "log_field_separator \",\"",
       {"a flat 1 0", "b flat 2 0"},
       "\"a,b\",c",
       {{"a", "a,b"}, {"b", "c"}}},
      {"separator of two characters after a quoted field",
       "log_field_separator \"::\"",
       {"a flat 1 0", "b flat 2 0", "c flat 3 0", "d flat 4 0"},
       "a::\"b c\"::x::",
       {{"a", "a"}, {"b", "b c"}, {"c", "x"}, {"d", "(empty)"}}},
      {"quotes ignored",
       "ignore_quotes true",
       {"a flat 1 0", "b flat 2 0"},
       "\"x y\" z",
       {{"a", "\"x"}, {"b", "y\""}}},
      {"post-processing", "", {"a flat 1 0", "b flat 2 0"}, "%41B \"q\"", {{"a", "AB"}, {"b", "q"}}},
      {"expression",
       "log_file_format_regular_expression \"^([a-z]+)-([0-9]+)$\"",
       {"word flat 0 0", "number flat 0 0"},
       "abc-42",
       {{"word", "abc"}, {"number", "42"}}},
  };
  for (const SplitCase &c : cases) {
    SCOPED_TRACE(c.name);
    ProcessingContext context;
    if (*c.options) context.Set(c.options);
    context.Fields(c.fields);
    LogEntry &entry = context.Entry(c.line);
    for (const auto &[field, value] : c.expected) EXPECT_EQ(context.Field(entry, field), value) << field;
  }
}

TEST(LineSplitting, TheCommonLogFormatDateIsNormalised) {
  ProcessingContext context;
  context.Set(
      "common_log_format true treat_brackets_as_quotes true log_date_format dd/mmm/yyyy:hh:mm:ss "
      "log_time_format dd/mmm/yyyy:hh:mm:ss");
  context.Fields({"host host 1 0", "ident flat 2 0", "user flat 3 0", "date/time date/time 4 1",
                  "operation flat 5 1", "page page 5 2", "protocol flat 5 3", "status response 6 0",
                  "size size 7 0"});
  LogEntry &entry =
      context.Entry("10.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET /apache_pb.gif HTTP/1.0\" 200 2326");
  EXPECT_EQ(context.Field(entry, "date/time"), "10/Oct/2000 13:55:36");
  EXPECT_EQ(context.Field(entry, "page"), "/apache_pb.gif");
  EXPECT_EQ(context.Field(entry, "size"), "2326");
  EXPECT_EQ(context.Field(entry, "host"), "10.0.0.1");
}

TEST(LineSplitting, TheTokenizerStopsAtTheRequestedFieldAndGoesOnLater) {
  ProcessingContext context;
  context.Fields({"a flat 1 0", "b flat 2 0", "c flat 3 0"});
  LogEntry &entry = context.Entry("x y z");
  EXPECT_EQ(context.Field(entry, "a"), "x");
  EXPECT_FALSE(entry.lineExhausted);
  EXPECT_EQ(entry.tokenIndex, 2) << "nothing beyond the first field is cut yet";
  EXPECT_EQ(context.Field(entry, "c"), "z");
  EXPECT_EQ(context.Field(entry, "b"), "y") << "fields passed on the way were stored";
}

// The line is cut sixteen bytes at a time: a stop character at any place
// of a block, the line's end at any place, a token running over several
// blocks.
TEST(LineSplitting, TokensEndWhereverTheirStopFallsInTheLine) {
  struct Mode {
    const char *options;
    const char *separator;
  } modes[] = {{"", " "}, {"log_field_separator \",\"", ","}, {"log_field_separator \"::\"", "::"}};
  for (const Mode &mode : modes) {
    ProcessingContext context;
    if (*mode.options) context.Set(mode.options);
    context.Fields({"a flat 1 0", "b flat 2 0", "c flat 3 0"});
    for (size_t first = 1; first <= 40; first++) {
      for (size_t second : {0, 1, 14, 15, 16, 17, 31, 33}) {
        const std::string a(first, 'a'), b(second, 'b');
        const std::string line = a + mode.separator + "\"" + b + "\"" + mode.separator + "c";
        SCOPED_TRACE(std::string(mode.separator) + " " + line);
        LogEntry &entry = context.Entry(line);
        EXPECT_EQ(context.Field(entry, "a"), a);
        EXPECT_EQ(context.Field(entry, "b"), second ? b : "(empty)");
        EXPECT_EQ(context.Field(entry, "c"), "c");
        // The line ends after a field cut short.
        entry.Reset(context.ts(), (a + mode.separator + "\"" + b).c_str());
        EXPECT_EQ(context.Field(entry, "a"), a);
        EXPECT_EQ(context.Field(entry, "b"), second ? b : "(empty)");
        EXPECT_EQ(context.Field(entry, "c"), "(empty)");
        ReturnLogEntryToPool(context.ts(), &entry);
      }
    }
  }
}

// The blanks, line ends and quotes are searched sixteen bytes at a step by
// one comparison that also finds a few bytes that are no stops (control
// characters, "!" to "&"): such a byte stays in its token at any place of
// a block, of a token shorter or longer than one, at the line's end, in
// plain, quoted and bracketed tokens split again at their blanks; an
// escape among them is still decoded.
TEST(LineSplitting, BytesBesideTheStopsStayInTheirTokens) {
  struct Filler {
    const char *name;
    std::string text, value;  // put into each token; what it gives in the field
  } fillers[] = {{"!", "!", "!"},
                 {"#", "#", "#"},
                 {"$", "$", "$"},
                 {"&", "&", "&"},
                 {"control 1", "\x01", "\x01"},
                 {"backspace", "\x08", "\x08"},
                 {"vertical tab", "\x0b", "\x0b"},
                 {"control 31", "\x1f", "\x1f"},
                 {"escape", "%41", "A"}};
  ProcessingContext context;
  context.Set("treat_brackets_as_quotes true");
  context.Fields(
      {"a flat 1 0", "operation flat 2 1", "page flat 2 2", "day flat 3 1", "zone flat 3 2", "c flat 4 0"});
  for (const Filler &filler : fillers) {
    for (size_t length : {1, 2, 15, 16, 17, 31, 32, 33}) {
      for (size_t at = 0; at <= length; at++) {
        std::string word(length, 'x'), value(length, 'x');
        word.insert(at, filler.text);
        value.insert(at, filler.value);
        const std::string line = word + " \"" + word + " " + word + "\" [" + word + " " + word + "] " + word;
        SCOPED_TRACE(std::string(filler.name) + " at " + std::to_string(at) + " of " +
                     std::to_string(length));
        LogEntry &entry = context.Entry(line);
        for (const char *field : {"a", "operation", "page", "day", "zone", "c"})
          EXPECT_EQ(context.Field(entry, field), value) << field;
        ReturnLogEntryToPool(context.ts(), &entry);
      }
    }
  }
}

// An entry keeps its line buffer from line to line: what an earlier,
// longer line left after the present line's end is never read.
TEST(LineSplitting, AReusedEntryReadsNothingOfAnEarlierLongerLine) {
  ProcessingContext context;
  context.Fields({"a flat 1 0", "b flat 2 0", "c flat 3 0"});
  const char *lines[] = {
      "first \"second with blanks\" \"third\" and more words after the fields",
      "x",
      "0123456789abcdef \"q",
      "y z",
      "",
      "\"",
  };
  const std::vector<std::vector<std::string>> expected = {
      {"first", "second with blanks", "third"}, {"x", "(empty)", "(empty)"},
      {"0123456789abcdef", "q", "(empty)"},     {"y", "z", "(empty)"},
      {"(empty)", "(empty)", "(empty)"},        {"(empty)", "(empty)", "(empty)"},
  };
  LogEntry &entry = context.Entry(lines[0]);
  for (size_t i = 0; i < std::size(lines); i++) {
    SCOPED_TRACE(lines[i]);
    entry.Reset(context.ts(), lines[i]);
    EXPECT_EQ(context.Field(entry, "a"), expected[i][0]);
    EXPECT_EQ(context.Field(entry, "b"), expected[i][1]);
    EXPECT_EQ(context.Field(entry, "c"), expected[i][2]);
  }
}

// The fields cut from a line point into the entry's cut copy of it: a
// line that outgrows the entry's buffer, a copy of an entry holding such a
// line, and a line taken from a field of the same entry read their own
// values.
TEST(LineSplitting, CutFieldsFollowTheEntrysLineWhereverItComesFrom) {
  ProcessingContext context;
  ThreadStruct &ts = context.ts();
  context.Fields({"a flat 1 0", "b flat 2 0", "c flat 3 0"});
  LogEntry &entry = context.Entry("x \"y z\" w");
  EXPECT_EQ(context.Field(entry, "a"), "x");
  EXPECT_EQ(context.Field(entry, "b"), "y z");
  EXPECT_EQ(context.Field(entry, "c"), "w");

  const std::string first(3000, 'l'), last(2000, 'n');
  const std::string longLine = first + " m " + last;
  entry.Reset(ts, longLine.c_str());
  LogEntry &copy = context.Entry("");
  copy.CopyFrom_E(ts, entry);
  ASSERT_EQ(context.TakeError(), "");
  EXPECT_EQ(context.Field(copy, "a"), first);
  EXPECT_EQ(context.Field(copy, "b"), "m");
  EXPECT_EQ(context.Field(copy, "c"), last);
  EXPECT_EQ(context.Field(entry, "c"), last);
  EXPECT_EQ(context.Field(entry, "a"), first);

  copy.Reset(ts, "first \"second third\"");
  const char *second = copy.GetFieldByLogFieldNum_E(ts, context.FieldNum("b"));
  copy.Reset(ts, second);
  EXPECT_EQ(context.Field(copy, "a"), "second");
  EXPECT_EQ(context.Field(copy, "b"), "third");
  EXPECT_EQ(context.Field(copy, "c"), "(empty)");
  ReturnLogEntryToPool(ts, &copy);
  ReturnLogEntryToPool(ts, &entry);
}

// An entry keeps its token array from line to line and grows it only when
// a line has more tokens than any before: every token of such a line is
// read, in whitespace mode and with a separator, and a shorter line after
// it reads nothing of it.
TEST(LineSplitting, ALineWithMoreTokensThanAnyBeforeIsCutWhole) {
  for (const char *separator : {" ", ","}) {
    SCOPED_TRACE(separator);
    ProcessingContext context;
    if (std::string(separator) != " ") context.Set(std::string("log_field_separator \"") + separator + "\"");
    std::vector<std::string> rows;
    std::string many;
    for (int i = 1; i <= 70; i++) {
      rows.push_back("f" + std::to_string(i) + " flat " + std::to_string(i) + " 0");
      many += (i > 1 ? separator : "") + std::string(i % 7 == 0 ? "\"q " : "v") + std::to_string(i) +
              (i % 7 == 0 ? "\"" : "");
    }
    context.Fields(rows);
    LogEntry &entry = context.Entry(std::string("a") + separator + "b");
    EXPECT_EQ(context.Field(entry, "f2"), "b");
    entry.Reset(context.ts(), many.c_str());
    for (int i : {1, 2, 7, 16, 17, 48, 49, 69, 70}) {
      const std::string expected = (i % 7 == 0 ? "q " : "v") + std::to_string(i);
      EXPECT_EQ(context.Field(entry, "f" + std::to_string(i)), expected) << i;
    }
    entry.Reset(context.ts(), "x");
    EXPECT_EQ(context.Field(entry, "f1"), "x");
    EXPECT_EQ(context.Field(entry, "f70"), "(empty)");
    EXPECT_EQ(context.Field(entry, "f2"), "(empty)");
  }
}

// A value is searched for "%" escapes sixteen bytes at a time: an escape
// at any place of a value of any length is decoded, and a value without
// one is kept as it is, also when its buffer held an escape of a longer
// value before.
TEST(LineSplitting, EscapesAreDecodedWhereverTheyFallInAValue) {
  ProcessingContext context;
  context.Fields({"a flat 1 0", "b flat 2 0"});
  LogEntry &entry = context.Entry("");
  for (size_t before = 0; before <= 40; before++) {
    for (size_t after : {0, 1, 12, 13, 15, 16, 17}) {
      const std::string head(before, 'x'), tail(after, 'y');
      SCOPED_TRACE(head + "%41" + tail);
      entry.Reset(context.ts(), (head + "%41" + tail + " " + head + "." + tail).c_str());
      EXPECT_EQ(context.Field(entry, "a"), head + "A" + tail);
      EXPECT_EQ(context.Field(entry, "b"), head + "." + tail);
      // The same buffer, the escape left past the shorter value's end.
      entry.Reset(context.ts(), ("p " + head + "%41" + tail).c_str());
      EXPECT_EQ(context.Field(entry, "b"), head + "A" + tail);
      entry.Reset(context.ts(), ("p " + head).c_str());
      EXPECT_EQ(context.Field(entry, "b"), before ? head : "(empty)");
    }
  }
}

// The line is cut once, but its tokens are stored in order as the reads
// reach them: a field set before that keeps the value set, and the parsing
// trace tells each token when it is stored.
TEST(LineSplitting, AFieldSetBeforeTheSplitReachesItKeepsTheValueSet) {
  ProcessingContext context;
  context.Fields({"a flat 1 0", "b flat 2 0", "c flat 3 0", "d flat 4 0"});
  context.Trace(OutputTypeParsing);
  ThreadStruct &ts = context.ts();
  LogEntry &entry = context.Entry("w x y z");
  EXPECT_EQ(context.Field(entry, "b"), "x");
  EXPECT_EQ(context.TraceText().find("Got log token: y"), std::string::npos) << context.TraceText();
  entry.SetFieldByLogFieldNum(ts, context.FieldNum("c"), "set");
  ASSERT_EQ(context.TakeError(), "");
  EXPECT_EQ(context.Field(entry, "d"), "z");
  EXPECT_EQ(context.Field(entry, "c"), "set");
  EXPECT_EQ(context.Field(entry, "a"), "w");
  const std::string trace = context.TraceText();
  EXPECT_NE(trace.find("Setting log field b to x"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Got log token: y (index=3, subindex=0)"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Setting log field c to y"), std::string::npos) << trace;
  EXPECT_LT(trace.find("Got log token: x"), trace.find("Got log token: z")) << trace;
  EXPECT_TRUE(entry.lineExhausted);

  // Set before any read: the split passes it by.
  entry.Reset(ts, "w x y z");
  entry.SetFieldByLogFieldNum(ts, context.FieldNum("a"), "first");
  ASSERT_EQ(context.TakeError(), "");
  EXPECT_EQ(context.Field(entry, "b"), "x");
  EXPECT_EQ(context.Field(entry, "a"), "first");
}

TEST(LineSplitting, ALineTheExpressionDoesNotMatchLeavesEveryFieldUncomputed) {
  ProcessingContext context;
  context.Set("log_file_format_regular_expression \"^([a-z]+)-([0-9]+)$\"");
  context.Fields({"word flat 0 0", "number flat 0 0"});
  LogEntry &entry = context.Entry("not a match");
  entry.ParseWithRegexp_E(context.ts());
  EXPECT_TRUE(entry.regexpMismatch);
  // The per-field arrays are made at the first use of a field: none yet.
  EXPECT_FALSE(entry.FieldHoldsValue(context.FieldNum("word")));
  EXPECT_EQ(context.Field(entry, "word"), "(empty)");
}

TEST(LineSplitting, AnExpressionThatDoesNotCompileIsReported) {
  ProcessingContext context;
  context.Set("log_file_format_regular_expression \"^([a-z\"");
  context.Fields({"word flat 0 0"});
  LogEntry &entry = context.Entry("abc");
  entry.GetFieldByLogFieldNum_E(context.ts(), context.FieldNum("word"));
  EXPECT_NE(context.TakeError().find("^([a-z"), std::string::npos);
}

TEST(LineSplitting, LaterFieldsWithTheSamePositionWinAndIndexZeroIsNeverRead) {
  ProcessingContext context;
  context.Fields({"first flat 1 0", "second flat 1 0", "none flat 0 0"});
  ComputeSubindexing_E(context.ts());
  ThreadStruct &ts = context.ts();
  EXPECT_EQ(ts.fieldIndexMap[1 * (ts.maxSubindex + 1)], context.FieldNum("second"));
  LogEntry &entry = context.Entry("value");
  EXPECT_EQ(context.Field(entry, "second"), "value");
  EXPECT_EQ(context.Field(entry, "first"), "(empty)");
  EXPECT_EQ(context.Field(entry, "none"), "(empty)");
}

TEST(LineSplitting, ChangedLogFieldsReachEveryThreadsMap) {
  ProcessingContext context;
  context.Fields({"a flat 1 0"});
  LogEntry &entry = context.Entry("x y");
  EXPECT_EQ(context.Field(entry, "a"), "x");
  long before = context.ts().fieldMapGeneration;
  context.Fields({"a flat 2 0"});
  EXPECT_GT(context.ts().fieldMapGeneration, before);
  entry.Reset(context.ts(), "x y");
  EXPECT_EQ(context.Field(entry, "a"), "y");
}

// Log fields that change while a line is being split send its remaining
// tokens to the fields of their places in the new map.
TEST(LineSplitting, FieldsChangedDuringALineTakeTheirNewPlaces) {
  ProcessingContext context;
  context.Fields({"a flat 1 0", "b flat 2 0", "c flat 3 0"});
  LogEntry &entry = context.Entry("x y z");
  EXPECT_EQ(context.Field(entry, "a"), "x");
  context.Fields({"a flat 1 0", "b flat 3 0", "c flat 2 0"});
  EXPECT_EQ(context.Field(entry, "b"), "z");
  EXPECT_EQ(context.Field(entry, "c"), "y");
}

// Every value an entry holds, however it came to be (cut from the line,
// post-processed, trimmed or given its default page after filtering, set,
// copied), keeps the length of its text.
std::vector<std::string> FieldsWhoseLengthIsWrong(ThreadStruct &ts, LogEntry &entry) {
  std::vector<std::string> wrong;
  for (unsigned long f = 0; f < entry.numFieldSlots; f++) {
    std::string_view stored = entry.StoredFieldView(static_cast<long>(f));
    if (stored.data() != entry.fieldValues[f] || stored.size() != std::strlen(entry.fieldValues[f]))
      wrong.push_back(LogFields(ts)[f]->name.c_str() + std::string("=") + entry.fieldValues[f] + " (" +
                      std::to_string(stored.size()) + ")");
  }
  return wrong;
}

TEST(LineSplitting, EveryValueKeepsTheLengthOfItsText) {
  const std::string longToken(5000, 'a'), longQuoted(3000, 'q');
  const std::string longLine = longToken + " \"" + longQuoted + "\"";
  const SplitCase cases[] = {
      {"host with a final dot, page ending in its divider",
       "",
       {"host host 1 0", "page page 2 0 \"/\" true true false collapsed"},
       "www.example.com. /dir/",
       {{"host", "www.example.com"}, {"page", "/dir/{default}"}}},
      {"empty quotes and dashes",
       "",
       {"a flat 1 0", "b flat 2 0", "c flat 3 0"},
       "\"\" - \"x\"",
       {{"a", "(empty)"}, {"b", "-"}, {"c", "x"}}},
      {"quotes inside quoted fields",
       "",
       {"request flat 1 0", "agent flat 2 0"},
       "\"GET /a\\\"b HTTP/1.0\" \"Mozilla \"x\"y z\"",
       {{"request", "GET /a\\\"b HTTP/1.0"}, {"agent", "Mozilla \"x\"y z"}}},
      {"very long fields",
       "",
       {"a flat 1 0", "b flat 2 0"},
       longLine.c_str(),
       {{"a", longToken}, {"b", longQuoted}}},
      {"escapes and quotes shrink a value",
       "ignore_quotes true",
       {"a flat 1 0", "b flat 2 0", "c flat 3 0"},
       "%41%42%43 \"q\" \"",
       {{"a", "ABC"}, {"b", "q"}, {"c", "(empty)"}}},
      {"common log format cut before the date",
       "common_log_format true treat_brackets_as_quotes true log_date_format dd/mmm/yyyy:hh:mm:ss "
       "log_time_format dd/mmm/yyyy:hh:mm:ss",
       {"host host 1 0", "ident flat 2 0", "user flat 3 0", "date/time date/time 4 1", "zone flat 4 2",
        "status flat 5 0"},
       "h.example. - Ann Lee [10/Oct/2000:13:55:36 +0100] 200",
       {{"host", "h.example"},
        {"user", "Ann Lee"},
        {"date/time", "10/Oct/2000 13:55:36"},
        {"zone", "+0100"}}},
      {"separator with empty and quoted fields",
       "log_field_separator \",\"",
       {"a flat 1 0", "b flat 2 0", "c flat 3 0", "d flat 4 0"},
       "a,,\"b,c\",",
       {{"a", "a"}, {"b", "(empty)"}, {"c", "b,c"}, {"d", "(empty)"}}},
      {"expression groups",
       "log_file_format_regular_expression \"^([a-z]*)-([0-9]+)-(.*)$\"",
       {"word flat 0 0", "number flat 0 0", "rest flat 0 0"},
       "-42-\"%7e\"",
       {{"word", "(empty)"}, {"number", "42"}, {"rest", "~"}}},
  };
  for (const SplitCase &c : cases) {
    SCOPED_TRACE(c.name);
    ProcessingContext context;
    ThreadStruct &ts = context.ts();
    if (*c.options) context.Set(c.options);
    context.Fields(c.fields);
    LogEntry &entry = context.Entry(c.line);
    for (const std::string &row : c.fields) {
      const std::string name = row.substr(0, row.find(' '));
      std::string_view view = entry.GetFieldView_E(ts, context.FieldNum(name));
      EXPECT_EQ(view.size(), std::strlen(view.data())) << name;
    }
    EXPECT_EQ(FieldsWhoseLengthIsWrong(ts, entry), std::vector<std::string>{}) << "as read";
    entry.ProcessAfterFiltering_E(ts);
    ASSERT_EQ(context.TakeError(), "");
    EXPECT_EQ(FieldsWhoseLengthIsWrong(ts, entry), std::vector<std::string>{}) << "after filtering";
    for (const auto &[field, value] : c.expected) {
      EXPECT_EQ(context.Field(entry, field), value) << field;
      EXPECT_EQ(entry.GetFieldView_E(ts, context.FieldNum(field)), value) << field;
    }

    LogEntry &copy = context.Entry("");
    copy.CopyFrom_E(ts, entry);
    ASSERT_EQ(context.TakeError(), "");
    EXPECT_EQ(FieldsWhoseLengthIsWrong(ts, copy), std::vector<std::string>{}) << "copied";
    for (const auto &[field, value] : c.expected)
      EXPECT_EQ(copy.GetFieldView_E(ts, context.FieldNum(field)), value) << field;
    entry.SetFieldByLogFieldNum(ts, 0, "set");
    ASSERT_EQ(context.TakeError(), "");
    EXPECT_EQ(entry.GetFieldView_E(ts, 0), "set");
    EXPECT_EQ(FieldsWhoseLengthIsWrong(ts, entry), std::vector<std::string>{}) << "set";
    ReturnLogEntryToPool(ts, &copy);
    ReturnLogEntryToPool(ts, &entry);
  }
}

// Combined-format lines as the profile wizard sets them up, read by the
// line reader: a usual line, then one thing changed at a time (quotes,
// escapes, case, missing and overlong fields, bytes above 127, blanks and
// line ends), each field as the road hands it on.
TEST(LineSplitting, CombinedLinesGiveTheirFieldsWithOneThingChangedAtATime) {
  const std::vector<std::string> names = {"host",   "ident", "user", "date/time", "operation", "page",
                                          "protocol", "status", "size", "referrer", "agent"};
  const std::string agent = "Mozilla/5.0 (X11; Linux x86_64) Gecko/20100101 Firefox/133.0";
  const std::string base = "10.1.2.3 - - [01/Nov/2026:10:20:30 +0000] \"GET /docs/a.html HTTP/1.1\" 200 5120 "
                           "\"https://www.example.com/\" \"" + agent + "\"";
  const std::string longPage = "/" + std::string(5000, 'p');
  using Row = std::vector<std::string>;
  const Row usual = {"10.1.2.3", "-", "-", "01/Nov/2026 10:20:30", "GET", "/docs/a.html", "HTTP/1.1",
                     "200", "5120", "https://www.example.com/", agent};
  // The usual row with some of its fields replaced.
  auto with = [&](std::initializer_list<std::pair<size_t, std::string>> changes) {
    Row row = usual;
    for (const auto &[n, value] : changes) row[n] = value;
    return row;
  };
  struct Case {
    const char *name;
    std::string line;
    Row fields;  // empty: as read with the field after the agent
    bool marked = true;
  } cases[] = {
      {"usual", base, usual},
      {"host name with a final dot", "www.Example.com. " + base.substr(9), with({{0, "www.Example.com."}})},
      {"user name", "10.1.2.3 - ann " + base.substr(13), with({{2, "ann"}})},
      {"request in other case", "10.1.2.3 - - [01/Nov/2026:10:20:30 +0000] \"get /Docs/A.HTML http/1.1\" 200 5120 "
       "\"https://www.example.com/\" \"" + agent + "\"",
       with({{4, "get"}, {5, "/Docs/A.HTML"}, {6, "http/1.1"}})},
      {"escapes in the page and the referrer",
       "10.1.2.3 - - [01/Nov/2026:10:20:30 +0000] \"GET /a%20b%2Fc.html HTTP/1.1\" 200 5120 "
       "\"https://s.example/?q=%22x%22\" \"" + agent + "\"",
       with({{5, "/a b/c.html"}, {9, "https://s.example/?q=\"x\""}})},
      {"escaped quote in the request",
       "10.1.2.3 - - [01/Nov/2026:10:20:30 +0000] \"GET /a\\\"b HTTP/1.1\" 200 5120 \"-\" \"" + agent + "\"",
       {}},
      {"odd quote in the agent", base.substr(0, base.size() - 1) + " \"x y\"", {}},
      {"quote not closed", "10.1.2.3 - - [01/Nov/2026:10:20:30 +0000] \"GET /x HTTP/1.1\" 200 5 \"https://r", {}},
      {"empty referrer quotes", "10.1.2.3 - - [01/Nov/2026:10:20:30 +0000] \"GET /docs/a.html HTTP/1.1\" 200 5120 "
       "\"\" \"" + agent + "\"",
       {}},
      {"common log format line", base.substr(0, base.find(" \"https")), {}},
      {"line ends after the status", base.substr(0, base.find(" 5120")), {}},
      {"request without protocol", "10.1.2.3 - - [01/Nov/2026:10:20:30 +0000] \"GET /x\" 200 5 \"-\" \"-\"", {}},
      {"request of a dash", "10.1.2.3 - - [01/Nov/2026:10:20:30 +0000] \"-\" 400 0 \"-\" \"-\"", {}},
      {"size of a dash", "10.1.2.3 - - [01/Nov/2026:10:20:30 +0000] \"GET /x HTTP/1.0\" 304 - \"-\" \"-\"", {}},
      {"overlong page", "10.1.2.3 - - [01/Nov/2026:10:20:30 +0000] \"GET " + longPage + " HTTP/1.1\" 200 5120 "
       "\"https://www.example.com/\" \"" + agent + "\"",
       with({{5, longPage}})},
      {"bytes above 127", "10.1.2.3 - - [01/Nov/2026:10:20:30 +0000] \"GET /caf\xc3\xa9/\xff HTTP/1.1\" 200 5120 "
       "\"https://www.example.com/\" \"Agent \xe2\x80\x94 \x80\"",
       with({{5, "/caf\xc3\xa9/\xff"}, {10, "Agent \xe2\x80\x94 \x80"}})},
      {"tabs and doubled blanks", "10.1.2.3\t-  -\t[01/Nov/2026:10:20:30 +0000]  \"GET /docs/a.html HTTP/1.1\"\t200 "
       "5120  \"https://www.example.com/\" \"" + agent + "\"",
       {}},
      {"another day", "10.1.2.3 - - [02/Nov/2026:10:20:30 +0000] " + base.substr(base.find('"')),
       with({{3, "02/Nov/2026 10:20:30"}})},
      {"the day before again, another time", "10.1.2.3 - - [01/Nov/2026:23:59:59 +0000] " + base.substr(base.find('"')),
       with({{3, "01/Nov/2026 23:59:59"}})},
      {"another month and zone", "10.1.2.3 - - [31/Dec/2026:00:00:00 -0800] " + base.substr(base.find('"')),
       with({{3, "31/Dec/2026 00:00:00"}})},
      {"quoted date", "10.1.2.3 - - [\"01/Nov/2026:10:20:30\" +0000] " + base.substr(base.find('"')), {}},
      {"quoted user", "10.1.2.3 - \"ann\" " + base.substr(13), {}},
      {"date without zone", "10.1.2.3 - - [01/Nov/2026:10:20:30] " + base.substr(base.find('"')), {}},
      {"corrupt date", "10.1.2.3 - - [41/Nox/2026:10:20:30 +0000] " + base.substr(base.find('"')), {}, false},
      {"the corrupt date again", "10.1.2.3 - - [41/Nox/2026:10:20:30 +0000] " + base.substr(base.find('"')), {},
       false},
      {"after a corrupt date", base, usual},
  };
  // Every field of every line as read with the combined format's fields,
  // and with a field after the agent too (which the line never fills).
  auto read = [&](const std::string &log, bool extra) {
    ProcessingContext context;
    context.Set(
        "common_log_format true treat_brackets_as_quotes true ignore_quotes false log_field_separator \"\" "
        "log_date_format dd/mmm/yyyy:hh:mm:ss log_time_format dd/mmm/yyyy:hh:mm:ss");
    std::vector<std::string> rows = {"host host 1 0 \".\" false false false collapsed", "ident flat 2 0",
                                     "user flat 3 0", "date/time date/time 4 1", "operation flat 5 1",
                                     "page page 5 2 \"/?\" true true false collapsed", "protocol flat 5 3",
                                     "status response 6 0", "size size 7 0",
                                     "referrer url 8 0 \"/\" true false false collapsed", "agent agent 9 0"};
    std::vector<std::string> recorded = names;
    if (extra) {
      rows.push_back("extra flat 10 0");
      recorded.push_back("extra");
    }
    context.Fields(rows);
    context.Record(recorded);
    EXPECT_EQ(context.ReadText(log), "");
    const std::vector<std::string> lines = context.MarkedLines();
    std::vector<Row> got(lines.size());
    for (size_t n = 0; n < recorded.size(); n++) {
      const std::vector<std::string> values = context.MarkedField(n);
      for (size_t i = 0; i < values.size() && i < got.size(); i++) got[i].push_back(values[i]);
    }
    for (size_t i = 0; i < got.size(); i++) got[i].insert(got[i].begin(), lines[i]);
    return got;
  };
  // The line ends of the log: LF, CR LF, and an empty line after each line.
  for (const char *ending : {"\n", "\r\n", "\n\n"}) {
    SCOPED_TRACE(std::string("line end ") + (ending[1] == '\n' ? "LF LF" : ending[0] == '\r' ? "CR LF" : "LF"));
    std::string log;
    for (const Case &c : cases) log += c.line + ending;
    const std::vector<Row> got = read(log, false), withExtra = read(log, true);
    // Each line but those of a corrupt date; an empty line has no date
    // either and goes too.
    std::vector<const Case *> expected;
    for (const Case &c : cases)
      if (c.marked) expected.push_back(&c);
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_EQ(withExtra.size(), got.size());
    for (size_t i = 0; i < got.size(); i++) {
      const Case &c = *expected[i];
      SCOPED_TRACE(c.name);
      EXPECT_EQ(got[i][0], c.line);
      if (!c.fields.empty()) {
        Row want = c.fields;
        want.insert(want.begin(), c.line);
        EXPECT_EQ(got[i], want);
      }
      Row extra = withExtra[i];
      ASSERT_EQ(extra.size(), names.size() + 2);
      EXPECT_EQ(extra.back(), "(empty)");
      extra.pop_back();
      EXPECT_EQ(extra, got[i]);
    }
  }
}

// Setting a field forgets exactly the fields derived from it, on an entry
// that lives through changes of the profile's log fields.
TEST(LineSplitting, SettingAFieldForgetsTheFieldsDerivedFromIt) {
  struct Case {
    std::vector<std::string> fields;
    const char *set;
    std::vector<std::string> forgotten, kept;
  } cases[] = {
      {{"page page 1 0", "size size 2 0"}, "page", {"file type", "worm"}, {"size range", "size"}},
      {{"page page 1 0", "size size 2 0"}, "size", {"size range"}, {"file type", "worm", "page"}},
      // The same fields in the other order: the sources moved.
      {{"size size 1 0", "page page 2 0"}, "page", {"file type", "worm"}, {"size range", "size"}},
      {{"size size 1 0", "page page 2 0"}, "size", {"size range"}, {"file type", "worm", "page"}},
      {{"agent agent 1 0", "size size 2 0", "page page 3 0"},
       "agent",
       {"web browser", "spider"},
       {"size range", "file type"}},
  };
  ProcessingContext context;
  context.Set("count_bandwidth true");
  ThreadStruct &ts = context.ts();
  LogEntry *entry = nullptr;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.set) + " of " + c.fields[0] + ", " + c.fields[1]);
    context.Fields(c.fields);
    if (!entry)
      entry = &context.Entry("a b c");
    else
      entry->Reset(ts, "a b c");
    for (unsigned long f = 0; f < static_cast<unsigned long>(LogFields(ts).size()); f++) {
      entry->StoreField_E(ts, static_cast<long>(f), "v");
      ASSERT_EQ(context.TakeError(), "");
    }
    entry->SetFieldByLogFieldNum(ts, context.FieldNum(c.set), "changed");
    ASSERT_EQ(context.TakeError(), "");
    for (const std::string &name : c.forgotten) {
      ASSERT_GE(context.FieldNum(name), 0) << name;
      EXPECT_FALSE(entry->FieldHoldsValue(context.FieldNum(name))) << name;
    }
    for (const std::string &name : c.kept) {
      ASSERT_GE(context.FieldNum(name), 0) << name;
      EXPECT_TRUE(entry->FieldHoldsValue(context.FieldNum(name))) << name;
    }
    EXPECT_EQ(entry->StoredFieldView(context.FieldNum(c.set)), "changed");
  }
}

}  // namespace
}  // namespace processing_test
