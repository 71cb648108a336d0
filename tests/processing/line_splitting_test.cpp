// Splitting a log line into its fields: the tokenizer's index and subindex
// map, quotes and separators, the common-log-format rule, the log format's
// regular expression, and the one-time post-processing of every value.
#include "core/thread_struct.h"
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

TEST(LineSplitting, ALineTheExpressionDoesNotMatchLeavesEveryFieldUncomputed) {
  ProcessingContext context;
  context.Set("log_file_format_regular_expression \"^([a-z]+)-([0-9]+)$\"");
  context.Fields({"word flat 0 0", "number flat 0 0"});
  LogEntry &entry = context.Entry("not a match");
  entry.ParseWithRegexp_E(context.ts());
  EXPECT_TRUE(entry.regexpMismatch);
  EXPECT_FALSE(entry.fieldComputed[context.FieldNum("word")]);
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

}  // namespace
}  // namespace processing_test
