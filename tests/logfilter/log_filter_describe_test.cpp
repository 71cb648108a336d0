// Filter descriptions, trace variables, menu labels and result words.
#include "filter_fixture.h"

namespace {

// Filters are built from word lists here and never run on an entry; the tests look only at the
// texts, variables and words that come out of them.
class LogFilterDescribeTest : public FilterTest {
 protected:
  // The numbers AddField returns are dropped, since these tests refer to fields by name only.
  void SetUp() override {
    FilterTest::SetUp();
    AddField("page", "page", 1);
    AddField("referrer", "url", 2);
    AddField("date/time", "date/time", 3);
  }
  // The words come in a fixed order: filter type, left type and value, operator, right type and
  // value, then the then statement with Param1 to Param4 and the else statement with its own four.
  // The result is copied into a std::string because both the filter and its text end with this
  // call.
  std::string Describe(const std::vector<std::string> &words) {
    std::unique_ptr<LogFilter> filter(MakeFilter(words));
    sstring text = filter->AsString_E(ts(), false);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    return text.c_str();
  }
};

TEST_F(LogFilterDescribeTest, FiltersAreDescribedAsSentences) {
  struct Case {
    std::vector<std::string> words;
    const char *description;
  };
  // The filter type picks the joining words: if_a_then_b_else_c gives "then" and "otherwise",
  // if_a_then_b_c gives "then" and "and then", and a type without a condition begins with its
  // statement after three spaces.
  const Case cases[] = {
      {{"if_a_then_b_else_c", "referrer", "", "equals", "value", "-", "set_field", "(no referrer)", "",
        "referrer", "", "goto_next_filter"},
       "if the referrer field = \"-\"<br>\n    then set the referrer field to \"(no referrer)\"<br>\n"
       "    otherwise continue on to the next filter"},
      {{"do_b", "", "", "", "", "", "reject"}, "   reject this log entry (and go to the next log entry)"},
      {{"if_a_then_b_c", "page", "", "matches_using_wildcards", "value", "*.gif", "accept_as_hit", "", "", "",
        "", "goto_next_filter"},
       "if the page field matches \"*.gif\"<br>\n    then accept this log entry as a hit (and go to the next "
       "log "
       "entry)<br>\n    and then continue on to the next filter"},
      {{"do_b_then_c", "", "", "", "", "", "add_numerically_to_variable", "HITS", "2", "", "", "goto", "4"},
       "   add \"2\" to the number in the variable \"HITS\"<br>\n    then go to filter number 4"},
      {{"do_b", "", "", "", "", "", "convert_field_map", "0->ok|1->failed", "", "page", "referrer"},
       "   look up the value of the page field in the map \"0->ok|1->failed\", and when the map has a value "
       "for it, "
       "put that value in the referrer field"},
      {{"if_a_then_b_else_c", "filter_number_accepts", "2", "or", "variable", "X", "reject", "", "", "", "",
        "goto_next_filter"},
       "if filter 2 accepts or the value of the variable \"X\"<br>\n    then reject this log entry (and go "
       "to the "
       "next log entry)<br>\n    otherwise continue on to the next filter"},
      // Text of a filter never acts as a dictionary reference or directive.
      {{"do_b", "", "", "", "", "", "set_field", "{PRODUCT_NAME} [docs] %41", "", "page"},
       "   set the page field to \"{PRODUCT_NAME} [docs] %41\""},
      // A misspelt field is still described; only compiling refuses it.
      {{"if_a_then_b_else_c", "pgae", "", "contains", "value", "x", "reject", "", "", "", "",
        "goto_next_filter"},
       "if the FIELD_NAME_pgae field contains \"x\"<br>\n    then reject this log entry (and go to the next "
       "log "
       "entry)<br>\n    otherwise continue on to the next filter"},
  };
  // Word 6 is the then statement, which even the shortest list, a do_b with seven words, still
  // has.
  for (const Case &c : cases) EXPECT_EQ(Describe(c.words), c.description) << c.words[6];
}

TEST_F(LogFilterDescribeTest, TraceVariablesDescribeTheFilterAtItsPosition) {
  std::unique_ptr<LogFilter> filter(MakeFilter({"if_a_then_b_else_c", "page", "/a", "equals", "value", "{x}",
                                                "reject", "p1", "p2", "p3", "p4", "accept", "e1"}));
  // The position counts from 0 and the variable from 1, so position 6 gives filter number 7.
  filter->SetTraceVariables_E(ts(), 6);
  ASSERT_FALSE(ts().errorOccurred);
  EXPECT_EQ(Local("THIS_FILTER_NUMBER"), "7");
  EXPECT_EQ(Local("THIS_FILTER_TYPE"), "if_a_then_b_else_c");
  // Braces are stored encoded, {x} as %7Bx%7D, so the filter's text cannot be taken for a
  // dictionary reference when the variable is expanded.
  EXPECT_EQ(Local("THIS_FILTER_RIGHT_EXPRESSION_VALUE"), "%7Bx%7D");
  EXPECT_EQ(Local("THIS_FILTER_THEN_STATEMENT_PARAM4"), "p4");
  EXPECT_EQ(Local("THIS_FILTER_ELSE_STATEMENT_PARAM1"), "e1");
  // Called for its side effect alone: describing the filter overwrites the number 7 set above with
  // 1.
  filter->AsString_E(ts(), false);
  EXPECT_EQ(Local("THIS_FILTER_NUMBER"), "1") << "a description sets the number of the first filter";
  EXPECT_EQ(Local("THIS_FILTER_STATEMENT_PARAM1"), "e1") << "the else statement is described last";
}

TEST_F(LogFilterDescribeTest, MenuLabelsAreTurnedBackIntoWords) {
  // Labels are mixed with words on purpose: "path" and "datetime" are labels of the fields page
  // and date/time, while the else statement's "date/time" and "page" are names already and must
  // come through unchanged.
  std::unique_ptr<LogFilter> filter(MakeFilter(
      {"If A then B, else C", "", "", "is less than or equal to", "a regular expression", "x",
       "Convert field map", "", "", "path", "datetime", "Accept as hit", "", "", "date/time", "page"}));
  EXPECT_TRUE(filter->NormalizeLabels_E(ts()));
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  std::vector<std::string> words;
  // Attributes count from 1 in the order of the words: the type, five for the condition and five
  // for each of the two statements make 16.
  for (int n = 1; n <= 16; n++) words.push_back(filter->Attribute(n).c_str());
  // An empty side becomes "value" only when the type was a word already.
  EXPECT_EQ(words, (std::vector<std::string>{"if_a_then_b_else_c", "", "", "less_than_or_equal",
                                             "regular_expression", "x", "convert_field_map", "", "", "page",
                                             "date/time", "accept_as_hit", "", "", "date/time", "page"}));
  // The result tells whether a label was turned into a word. This second call still fills the
  // empty left type with "value", yet returns false, so a caller cannot take false to mean that
  // nothing was touched.
  EXPECT_FALSE(filter->NormalizeLabels_E(ts())) << "words stay words";
  EXPECT_STREQ(filter->leftExpressionType.c_str(), "value");
}

TEST_F(LogFilterDescribeTest, ResultsHaveTheirWords) {
  struct Case {
    LogFilterResult result;
    const char *word;
  };
  // A result that is none of the named constants is the number of the filter to jump to, and it is
  // printed as it stands, 0 included.
  for (const Case &c : {Case{kAcceptAsPageView, "accept_as_page_view"}, Case{kAcceptAsHit, "accept_as_hit"},
                        Case{kReject, "reject"}, Case{kGotoNextFilter, "goto_next_filter"}, Case{4, "goto 4"},
                        Case{0, "goto 0"}})
    EXPECT_STREQ(LogFilterResultAsString_E(ts(), c.result).c_str(), c.word);
}

}  // namespace
