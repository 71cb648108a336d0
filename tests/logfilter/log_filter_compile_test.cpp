// Compiling filters: the keyword tables, the errors with their messages,
// the field resolution and the cached values.
#include "core/globals.h"
#include "filter_fixture.h"

namespace {

// The four fields take the numbers 0 to 3, so a field added by a filter starts at 4. Their types
// matter too, since they decide whether a comparison is made by number or by date.
class LogFilterCompileTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    page = AddField("page", "page", 1);
    AddField("server response", "response", 2);
    AddField("date/time", "date/time", 3);
    AddField("bytes", "integer", 4);
  }
  // Compiles a filter of the words; "" or the error message.
  std::string Compile(const std::vector<std::string> &words) {
    // Replacing the filter makes each compilation start from a fresh one, with no codes or cached
    // values left over.
    filter.reset(MakeFilter(words));
    filter->Compile_E(ts());
    std::string message = TakeError();
    // The flag has to agree with the error: compiled is set exactly when there is no message.
    EXPECT_EQ(filter->compiled, message.empty());
    return message;
  }
  long page = -1;
  std::unique_ptr<LogFilter> filter;
};

TEST_F(LogFilterCompileTest, BadFiltersFailWithTheirMessages) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{"if_then", "", "", "", "", "", "reject", "", "", "", "", "reject"},
       "Unknown filter type \"if_then\"."},
      {{"do_b", "", "", "", "", "", "throw_away", "", "", "", "", "reject"},
       "Unknown filter statement type \"throw_away\"."},
      // Both statements are compiled whatever the type, and the empty word
      // is no statement.
      {{"do_b", "", "", "", "", "", "reject", "", "", "", "", ""}, "Unknown filter statement type \"\"."},
      {{"do_b", "", "", "is", "", "", "reject", "", "", "", "", "reject"},
       "Unknown filter operator type \"is\"."},
      // The check of if-filters comes before anything else.
      {{"if_a_then_b_else_c", "page", "", "none", "value", "x", "bogus", "", "", "", "", "bogus"},
       "The filter \"if_a_then_b_else_c page \"\" none value x bogus \"\" \"\" \"\" \"\" bogus \"\" \"\" "
       "\"\" \"\" "
       "collapsed \" has no operator."},
      {{"if_a_then_b_c", "none", "", "equals", "value", "x", "reject", "", "", "", "", "reject"},
       "The filter \"if_a_then_b_c none \"\" equals value x reject \"\" \"\" \"\" \"\" reject \"\" \"\" \"\" "
       "\"\" "
       "collapsed \" has no left-hand expression."},
      {{"if_a_then_b_else_c", "page", "", "equals", "none", "x", "reject", "", "", "", "", "reject"},
       "The filter \"if_a_then_b_else_c page \"\" equals none x reject \"\" \"\" \"\" \"\" reject \"\" \"\" "
       "\"\" \"\" "
       "collapsed \" has no right-hand expression."},
  };
  for (const Case &c : cases) {
    // The messages about a missing operator or operand quote all words of the filter, with an
    // empty one shown as "". The word "none" counts as missing for the operator and for either
    // side of the comparison.
    EXPECT_EQ(Compile(c.words), c.message);
    EXPECT_EQ(config->logFields->size(), 4u) << "a failed compilation adds no log field";
  }
}

// A field that a filter names and no log field has becomes a new log field,
// as an expression and as a statement's field parameter; a second filter
// naming it finds that field.
TEST_F(LogFilterCompileTest, AFieldNamedByAFilterAndMissingBecomesANewLogField) {
  // The base SetUp leaves this hook null. The fields made here have no column and no source, so a
  // line never gives them a value.
  configHooks.NewLogField = [](ThreadStruct &, const sstring &name) {
    return reinterpret_cast<LogFieldInfo *>(new TestLogField{name.c_str(), "flat", 0, -1});
  };
  // The field of the expression is resolved before the field of the statement, so "cs(Referer)"
  // becomes number 4 and "referrer" number 5.
  ASSERT_EQ(Compile({"if_a_then_b_else_c", "cs(Referer)", "", "equals", "value", "-", "set_field", "(none)",
                     "", "referrer", "", "goto_next_filter"}),
            "");
  ASSERT_EQ(config->logFields->size(), 6u);
  EXPECT_EQ(filter->leftTypeCode, kExpressionField);
  EXPECT_EQ(filter->leftField, 4);
  EXPECT_EQ(filter->thenBranch.field3, 5);
  EXPECT_EQ(reinterpret_cast<TestLogField *>((*config->logFields)[4])->name, "cs(Referer)");
  EXPECT_EQ(reinterpret_cast<TestLogField *>((*config->logFields)[5])->name, "referrer");
  // This is a new filter, so it has to find both fields by name in the configuration. The count
  // stays at 6 and the numbers are the ones given out before.
  ASSERT_EQ(Compile({"do_b", "", "", "", "", "", "copy_field", "", "", "referrer", "cs(Referer)", "reject"}),
            "");
  EXPECT_EQ(config->logFields->size(), 6u);
  EXPECT_EQ(filter->thenBranch.field3, 5);
  EXPECT_EQ(filter->thenBranch.field4, 4);

  // The new field is empty until a statement sets it.
  LogEntry &entry = Entry("/index.html -");
  EXPECT_EQ(Field(entry, 4), "(empty)");
}

TEST_F(LogFilterCompileTest, WordsCompileToTheirCodes) {
  // The words are given by position: six for the type and the comparison, then five for each
  // branch, namely the statement, two parameters and two fields. The last word, "page", is
  // therefore the second field of the else branch.
  ASSERT_EQ(Compile({"if_a_then_b_c", "page", "", "matches", "regular_expression", "x", "accept", "", "",
                     "entire_line", "", "goto", "5", "", "", "page"}),
            "");
  EXPECT_EQ(filter->filterTypeCode, kIfAThenBC);
  EXPECT_EQ(filter->leftTypeCode, kExpressionField);
  EXPECT_EQ(filter->leftField, page);
  EXPECT_EQ(filter->rightTypeCode, kExpressionRegularExpression);
  // The operator depends on the right side too: "matches" together with regular_expression becomes
  // the regexp operator. The operator word in the filter is rewritten to its long form, unlike the
  // statement words.
  EXPECT_EQ(filter->operatorCode, kOpMatchesUsingRegexp);
  EXPECT_STREQ(filter->expressionOperator.c_str(), "matches_using_regexp");
  EXPECT_EQ(filter->thenBranch.statementCode, kAcceptAsPageViewStatement);
  EXPECT_EQ(filter->elseBranch.statementCode, kGotoFilterNumber);
  EXPECT_STREQ(filter->thenStatementType.c_str(), "accept") << "short words stay as written";
  EXPECT_STREQ(filter->elseStatementType.c_str(), "goto");
  // The whole line has a code of its own instead of a field number, and an empty word compiles to
  // kNoField.
  EXPECT_EQ(filter->thenBranch.field3, kEntireLineField);
  EXPECT_EQ(filter->thenBranch.field4, kNoField);
  EXPECT_EQ(filter->elseBranch.field4, page);

  // Both spellings mean that there is no operator. This is allowed here because do_b runs its
  // statement without comparing anything.
  for (const char *none : {"none", ""}) {
    ASSERT_EQ(Compile({"do_b", "", "", none, "", "", "reject", "", "", "", "", "reject"}), "");
    EXPECT_EQ(filter->operatorCode, kOpNone);
    EXPECT_EQ(filter->leftTypeCode, kExpressionNone);
  }
}

TEST_F(LogFilterCompileTest, AFieldParameterThatIsEmptyFailsOnlyWhenAStatementNeedsIt) {
  // The empty field name passes compilation. The error appears when set_field runs and needs a
  // field to write to.
  ASSERT_EQ(Compile({"do_b", "", "", "", "", "", "set_field", "x", "", "", "", "goto_next_filter"}), "");
  LogEntry &entry = Entry("/index.html");
  EXPECT_EQ(RunForError(*filter, entry), "Unknown filter field type \"\".");
}

TEST_F(LogFilterCompileTest, ComparisonKindsFollowTheFieldTypes) {
  struct Case {
    const char *left, *right;
    bool numeric, date;
  };
  // A field on either side is enough to set a flag, and the two flags are independent, so bytes
  // against date/time sets both. The types integer and response count as numeric, while value,
  // variable and entire_line bring no field type with them.
  const Case cases[] = {
      {"page", "value", false, false},           {"server response", "value", true, false},
      {"value", "bytes", true, false},           {"date/time", "value", false, true},
      {"value", "date/time", false, true},       {"bytes", "date/time", true, true},
      {"entire_line", "variable", false, false},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(Compile({"if_a_then_b_else_c", c.left, "", "equals", c.right, "", "reject", "", "", "", "",
                       "reject"}),
              "");
    EXPECT_EQ(filter->numericComparison, c.numeric) << c.left << " " << c.right;
    EXPECT_EQ(filter->dateComparison, c.date) << c.left << " " << c.right;
  }
}

TEST_F(LogFilterCompileTest, CachedValuesAreTakenOncePerCompiledState) {
  ASSERT_EQ(Compile({"if_a_then_b_else_c", "date/time", " -12x", "older_than", "value", "3", "goto", "+7", "",
                     "", "", "goto", "junk"}),
            "");
  // Leading blanks and a sign are accepted and reading stops at the first character that is no
  // digit, so " -12x" gives -12. Text without a leading number, such as "junk", gives 0.
  EXPECT_EQ(filter->GetLeftInteger(), -12);
  EXPECT_EQ(filter->GetThenParam1Integer(), 7);
  EXPECT_EQ(filter->GetElseParam1Integer(), 0);
  int64_t now = current_time.load();
  // The limit is a point in time: three days of 86400 seconds, which is 259200 seconds before now.
  EXPECT_EQ(filter->GetOlderThanLimit(), now - 3 * 86400);
  // Moves the clock on by one day. The limit was cached by the call above, so a single run
  // compares its entries against the same moment.
  current_time.store(now + 86400);
  EXPECT_EQ(filter->GetOlderThanLimit(), now - 3 * 86400) << "the limit does not move while compiled";
  // Drops the cached values, so the next call works from the moved clock and the limit is one day
  // later.
  filter->ClearCompiledState();
  EXPECT_EQ(filter->GetOlderThanLimit(), now + 86400 - 3 * 86400);
  // The clock is global and has to be put back for the tests that follow.
  current_time.store(now);
}

TEST_F(LogFilterCompileTest, ABadExpressionFailsOnEveryUseAndNeverMatches) {
  // The broken expression does not stop the filter from compiling. It is reported when the filter
  // runs on an entry.
  ASSERT_EQ(Compile({"if_a_then_b_else_c", "page", "", "matches_using_regexp", "value", "([a-", "accept", "",
                     "", "", "", "reject"}),
            "");
  LogEntry &entry = Entry("/index.html");
  // The second pass shows that the failure is not forgotten after the first report. RunForError
  // also checks that the line is rejected, although the filter would accept a match.
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(
        RunForError(*filter, entry),
        "Error compiling regular expression \"([a-\".  See the online documentation on Regular Expressions "
        "for information on how to create a valid regular expression.");
}

TEST_F(LogFilterCompileTest, WildcardPatternsMustMatchTheWholeText) {
  // The star stands for any text, and the dot is an ordinary character, which is why "/a/bgif" is
  // rejected. In "/a/b.gif?x=1" the pattern fits the beginning but leaves "?x=1" over, so that
  // line is rejected as well.
  ASSERT_EQ(Compile({"if_a_then_b_else_c", "page", "", "matches_using_wildcards", "value", "*.gif", "accept",
                     "", "", "", "", "reject"}),
            "");
  struct Case {
    const char *line;
    LogFilterResult result;
  };
  for (const Case &c : {Case{"/a/b.gif", kAcceptAsPageView}, Case{"/a/b.gif?x=1", kReject},
                        Case{"/a/bgif", kReject}, Case{"b.gif", kAcceptAsPageView}}) {
    EXPECT_EQ(Run(*filter, Entry(c.line)), c.result) << c.line;
  }
}

}  // namespace
