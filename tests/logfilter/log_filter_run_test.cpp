// Running filters: every operator and operand kind, the four filter types,
// filter-number operands, the walk over a list and the trace.
#include "core/date_compare.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "filter_fixture.h"

namespace {

// Each test builds filters from word lists, runs them on an entry made from one log line, and
// checks the result, the fields left in the entry, the error or the trace. A single filter can run
// outside the configured list, while filter numbers and jumps refer to positions in that list,
// counted from 1. Statements change the entry, so most tests that look at a field afterwards start
// from a new one.
class LogFilterRunTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    // The last argument is the position of the word in the entry's line, counted from 1. The
    // returned numbers are kept because StoreField_E and Field address a field by them.
    page = AddField("page", "page", 1);
    host = AddField("hostname", "host", 2);
    agent = AddField("agent", "agent", 3);
    response = AddField("server response", "response", 4);
    bytes = AddField("bytes", "integer", 5);
    dateTime = AddField("date/time", "date/time", 6);
  }
  // The truth of "left op right" on the entry, through an if-filter that
  // accepts when it holds and rejects otherwise.
  bool Holds(LogEntry &entry, const char *leftType, const char *leftValue, const char *op,
             const char *rightType, const char *rightValue) {
    // This filter is owned here and does not join the configured list, so it can ask filters 1 and
    // 2 by number without shifting them.
    std::unique_ptr<LogFilter> filter(MakeFilter({"if_a_then_b_else_c", leftType, leftValue, op, rightType,
                                                  rightValue, "accept", "", "", "", "", "reject"}));
    // Only the accepting result counts as true; anything else reads as false.
    return Run(*filter, entry) == kAcceptAsPageView;
  }
  long page = -1, host = -1, agent = -1, response = -1, bytes = -1, dateTime = -1;
};

TEST_F(LogFilterRunTest, OperatorsCompareTheOperandsOfTheirKind) {
  LogEntry &entry = Entry("/a/INDEX.HTML 10.0.0.9 Mozilla/5.0 9 007 10/Oct/2003_10:01:02");
  // The date/time column is one word here; the value is read from fixed positions.
  entry.StoreField_E(ts(), dateTime, "10/Oct/2003 10:01:02");
  struct Case {
    const char *leftType, *leftValue, *op, *rightType, *rightValue;
    bool holds;
  };
  const Case cases[] = {
      {"page", "", "equals", "value", "/a/INDEX.HTML", true},
      {"page", "", "equals", "value", "/a/index.html", false},
      {"page", "", "not_equals", "value", "/a/index.html", true},
      {"page", "", "contains", "value", "INDEX", true},
      {"page", "", "contains", "value", "index", false},
      {"page", "", "contains", "value", "", true},
      {"page", "", "ends_with", "value", ".html", true},
      {"page", "", "ends_with", "value", "", true},
      {"value", "a.HTML", "ends_with", "value", "/a.html", false},
      {"agent", "", "starts_with", "value", "Mozilla", true},
      {"agent", "", "starts_with", "value", "mozilla", false},
      {"agent", "", "starts_with", "value", "", true},
      // Dotted IP numbers compare as numbers, other texts byte by byte.
      {"hostname", "", "less_than", "value", "10.0.0.10", true},
      {"value", "10.0.0.10", "greater_than", "hostname", "", true},
      {"value", "9", "less_than", "value", "10", false},
      {"value", "abc", "less_than_or_equal", "value", "abc", true},
      {"value", "abd", "greater_than_or_equal", "value", "abc", true},
      // A response or integer field makes the comparison numeric.
      {"server response", "", "less_than", "value", "10", true},
      {"bytes", "", "equals", "value", "7", true},
      {"bytes", "", "greater_than_or_equal", "value", "8", false},
      {"date/time", "", "equals", "value", "10/Oct/2003 10:01:02", true},
      {"date/time", "", "less_than", "value", "11/Oct/2003 00:00:00", true},
      {"date/time", "", "greater_than", "value", "11/Oct/2003 00:00:00", false},
      {"page", "", "matches_using_regexp", "regular_expression", "^/a/", true},
      {"page", "", "matches_using_regexp", "value", "html$", false},
      {"page", "", "matches_using_wildcards", "value", "*.HTML", true},
      {"entire_line", "", "contains", "value", "Mozilla/5.0 9", true},
      {"page", "", "equals", "entire_line", "", false},
  };
  // One entry serves all cases, since accept and reject leave its fields unchanged.
  for (const Case &c : cases) {
    EXPECT_EQ(Holds(entry, c.leftType, c.leftValue, c.op, c.rightType, c.rightValue), c.holds)
        << c.leftType << " " << c.leftValue << " " << c.op << " " << c.rightType << " " << c.rightValue;
  }
}

TEST_F(LogFilterRunTest, OlderThanCountsDaysBackFromTheFirstUse) {
  // The ages below are measured from this reading. If the clock moves on before a run, the entries
  // only get older, so the two accepted ages stay accepted.
  int64_t now = current_time.load();
  std::unique_ptr<LogFilter> filter(MakeFilter({"if_a_then_b_else_c", "date/time", "", "older_than", "value",
                                                "30", "accept", "", "", "", "", "reject"}));
  struct Case {
    int64_t age;
    LogFilterResult result;
  };
  // A day has 86400 seconds. The limit itself counts as older: exactly 30 days is accepted like
  // 31, and an age of zero is rejected.
  for (const Case &c :
       {Case{31 * 86400, kAcceptAsPageView}, Case{30 * 86400, kAcceptAsPageView}, Case{0, kReject}}) {
    LogEntry &entry = Entry("/");
    // The field holds date text, so the computed time is formatted before it is stored.
    entry.StoreField_E(ts(), dateTime, TimeTToDateTime_E(ts(), now - c.age));
    EXPECT_EQ(Run(*filter, entry), c.result) << c.age;
  }
}

TEST_F(LogFilterRunTest, VariablesReadAsTheirValueOrTheirName) {
  LogEntry &entry = Entry("/index.html");
  // The braces must come back unchanged: the value is compared as plain text and "{1}" is not
  // expanded.
  SetLanguageModuleLocalVariable_E(ts(), "SECTION", InertText("/index{1}.html"));
  EXPECT_TRUE(Holds(entry, "variable", "SECTION", "equals", "value", "/index{1}.html"));
  // A name without a value stands for itself, so the comparison is with the name and not with an
  // empty text.
  EXPECT_TRUE(Holds(entry, "variable", "UNDEFINED_THING", "equals", "value", "UNDEFINED_THING"));
}

TEST_F(LogFilterRunTest, FilterTypesRunTheirStatementsInOrder) {
  struct Case {
    const char *type, *op, *thenStatement, *elseStatement;
    LogFilterResult result;
    const char *page;  // the page field afterwards
  };
  // Statements set the page to "then" or "else" (set_field), jump, or
  // reject; the expression "page equals /x" is false.
  const Case cases[] = {
      {"if_a_then_b_else_c", "not_equals", "set_field", "reject", kGotoNextFilter, "then"},
      {"if_a_then_b_else_c", "equals", "set_field", "reject", kReject, "/index.html"},
      {"if_a_then_b_c", "equals", "set_field", "set_field", kGotoNextFilter, "/index.html"},
      {"if_a_then_b_c", "not_equals", "set_field", "set_field", kGotoNextFilter, "else"},
      {"if_a_then_b_c", "not_equals", "reject", "set_field", kReject, "/index.html"},
      {"do_b_then_c", "", "goto", "set_field", kGotoNextFilter, "else"},
      {"do_b_then_c", "", "reject", "set_field", kReject, "/index.html"},
      {"do_b", "", "set_field", "reject", kGotoNextFilter, "then"},
  };
  for (const Case &c : cases) {
    // A new entry for each case, because set_field overwrites the page that the next expression
    // compares.
    LogEntry &entry = Entry("/index.html");
    // Both statements get a text as parameter 1 and the page field as parameter 3, whether or not
    // the statement uses them.
    std::unique_ptr<LogFilter> filter(
        MakeFilter({c.type, "page", "", c.op, "value", "/x", c.thenStatement, "then", "", "page", "",
                    c.elseStatement, "else", "", "page"}));
    EXPECT_EQ(Run(*filter, entry), c.result) << c.type << " " << c.op;
    // The page shows which statement wrote last, which the result alone cannot tell.
    EXPECT_EQ(Field(entry, page), c.page) << c.type << " " << c.op;
  }
}

TEST_F(LogFilterRunTest, FilterNumberOperandsRunTheOtherFiltersEveryTime) {
  // Filter 1 marks the entry and accepts, filter 2 marks it and rejects;
  // filter 3 asks both, and both run even though the first already decides.
  AddFilter({"do_b_then_c", "", "", "", "", "", "add_suffix_to_field", "+1", "", "page", "", "accept"});
  AddFilter({"do_b_then_c", "", "", "", "", "", "add_suffix_to_field", "+2", "", "page", "", "reject"});
  // Filter 1 accepts, so "filter 1 rejects" is false and already settles the "and".
  LogFilter *both = AddFilter({"if_a_then_b_else_c", "filter_number_rejects", "1", "and",
                               "filter_number_accepts", "2", "accept", "", "", "", "", "reject"});
  LogEntry &entry = Entry("/p");
  EXPECT_EQ(Run(*both, entry), kReject);
  // The page grows from "/p" to "/p+1" and then "/p+1+2"; the second suffix proves that the right
  // operand ran too.
  EXPECT_EQ(Field(entry, page), "/p+1+2");

  struct Case {
    const char *leftType, *op, *rightType, *rightValue;
    bool holds;
  };
  // The left operand is about filter 1 in each case. The accepts and rejects operands give
  // conditions that also compare as the text "true", while filter_number_result gives the word of
  // the result.
  const Case cases[] = {
      {"filter_number_accepts", "or", "filter_number_rejects", "1", true},
      {"filter_number_accepts", "and", "filter_number_rejects", "2", true},
      {"filter_number_result", "equals", "value", "accept_as_page_view", true},
      {"filter_number_accepts", "equals", "value", "true", true},
  };
  // The entry is reused and its page collects more suffixes with each run, which does no harm
  // because no case reads the page.
  for (const Case &c : cases)
    EXPECT_EQ(Holds(entry, c.leftType, "1", c.op, c.rightType, c.rightValue), c.holds)
        << c.leftType << " " << c.op;
}

TEST_F(LogFilterRunTest, AndAndOrNeedConditionsOnBothSides) {
  LogEntry &entry = Entry("/p");
  std::unique_ptr<LogFilter> filter(MakeFilter(
      {"if_a_then_b_else_c", "page", "", "and", "value", "x", "accept", "", "", "", "", "reject"}));
  // A page field and a fixed value are texts, not conditions, so "and" reports an error instead of
  // treating them as true or false.
  EXPECT_EQ(
      RunForError(*filter, entry),
      "A filter combines values that are not true or false with \"and\" or \"or\"; both sides of \"and\" and "
      "\"or\" must be conditions.");
}

TEST_F(LogFilterRunTest, FilterNumbersOutsideTheListOrLeadingBackAreRefused) {
  AddFilter({"do_b", "", "", "", "", "", "accept", "", "", "", "", "reject"});
  // The right side asks filter 1, which accepts, so the "or" could hold; the reject below
  // therefore comes from the error on the left side.
  LogFilter *asksMissing = AddFilter({"if_a_then_b_else_c", "filter_number_accepts", "7", "or",
                                      "filter_number_accepts", "1", "accept", "", "", "", "", "reject"});
  // This is the third filter of the list, so asking for number 3 leads straight back to itself.
  LogFilter *asksItself = AddFilter({"if_a_then_b_else_c", "filter_number_accepts", "3", "or",
                                     "filter_number_accepts", "1", "accept", "", "", "", "", "reject"});
  LogEntry &entry = Entry("/p");
  // The last argument is the position counted from zero, while messages count from one: position 1
  // is reported as filter 2.
  EXPECT_EQ(asksMissing->DoFilter_E(ts(), entry, 1), kReject);
  EXPECT_EQ(TakeError(), "Filter 2 of log_filters refers to filter 7, which does not exist.");
  // The earlier error has been taken by now, so this run's message is checked on its own.
  EXPECT_EQ(asksItself->DoFilter_E(ts(), entry, 2), kReject);
  EXPECT_EQ(
      TakeError(),
      "Filter 3 of log_filters runs filters inside filters too deeply; a filter number in its expression, or "
      "a collected entry it accepts, leads back to a filter that is already running.");
}

TEST_F(LogFilterRunTest, AListEndsAtADecisionOrPastItsEnd) {
  struct Case {
    std::vector<std::vector<std::string>> filters;
    // Here kGotoNextFilter means that the list ended without a decision.
    LogFilterResult result;
    const char *page;
  };
  // In the last case "/p" differs from "/p!", so filter 1 passes the entry on. Filter 2 appends
  // "!" and jumps to 1, where the page now matches and is accepted. The jump back works because
  // filter 1 evaluates the current field again.
  const Case cases[] = {
      // No filter decides: no decision.
      {{{"do_b", "", "", "", "", "", "set_field", "a", "", "page"}}, kGotoNextFilter, "a"},
      // goto 3 skips the second filter.
      {{{"do_b", "", "", "", "", "", "goto", "3"},
        {"do_b", "", "", "", "", "", "reject"},
        {"do_b", "", "", "", "", "", "accept_as_hit"}},
       kAcceptAsHit,
       "/p"},
      // A jump past the end ends the list without a decision.
      {{{"do_b", "", "", "", "", "", "goto", "9"}, {"do_b", "", "", "", "", "", "reject"}},
       kGotoNextFilter,
       "/p"},
      // goto 1 goes back to the first filter, which decides the second time.
      {{{"if_a_then_b_else_c", "page", "", "equals", "value", "/p!", "accept", "", "", "", "",
         "goto_next_filter"},
        {"do_b_then_c", "", "", "", "", "", "add_suffix_to_field", "!", "", "page", "", "goto", "1"}},
       kAcceptAsPageView,
       "/p!"},
  };
  for (const Case &c : cases) {
    // Emptying the list makes each case's filters start at number 1 again, which the goto targets
    // rely on.
    DeleteAllLogFilters(ts(), false);
    for (const std::vector<std::string> &words : c.filters) AddFilter(words);
    LogEntry &entry = Entry("/p");
    EXPECT_EQ(RunLogFilterList_E(ts(), entry, false), c.result);
    // The flag is checked directly; TakeError() in the message runs only if the check fails.
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    EXPECT_EQ(Field(entry, page), c.page);
  }
}

TEST_F(LogFilterRunTest, AFilterThatJumpsToItselfEndsWithAnError) {
  // A harmless first filter puts the loop at number 2, so the message has to name the looping
  // filter and not merely the first one.
  AddFilter({"do_b", "", "", "", "", "", "goto_next_filter"});
  AddFilter({"do_b", "", "", "", "", "", "goto_filter_number", "2"});
  LogEntry &entry = Entry("/p");
  // The filters themselves decide nothing; the reject is the list's answer when the limit on
  // visits stops the loop.
  EXPECT_EQ(RunLogFilterList_E(ts(), entry, false), kReject);
  EXPECT_EQ(TakeError(),
            "Filter 2 of log_filters was reached more than 10000 times for one log entry; the filters jump "
            "in a loop "
            "that never ends.");
  EXPECT_EQ(entry.filterResult, 1) << "the entry keeps the result of the last filter run";
}

TEST_F(LogFilterRunTest, TheTraceNamesEachFilterWithItsDescription) {
  AddFilter({"if_a_then_b_else_c", "page", "", "equals", "value", "-", "set_field", "(none)", "", "page", "",
             "goto_next_filter"});
  LogEntry &entry = Entry("-");
  EXPECT_EQ(RunLogFilterList_E(ts(), entry, false), kGotoNextFilter);
  EXPECT_EQ(Local("THIS_FILTER_NUMBER"), "(unset)") << "no trace work without the trace";

  TraceFilters();
  // The first run changed its page to "(none)", so the condition would be false on that entry; a
  // new one makes it true again.
  LogEntry &second = Entry("-");
  EXPECT_EQ(RunLogFilterList_E(ts(), second, false), kGotoNextFilter);
  // The description comes first, with its line breaks as markup, followed by the evaluation in
  // plain lines. The whole text is compared, so a change in wording or spacing fails here.
  EXPECT_EQ(Trace(),
            "Applying filter 1:if the page field = \"-\"<br>\n"
            "    then set the page field to \"(none)\"<br>\n"
            "    otherwise continue on to the next filter\n"
            "  Evaluating: the page field = \"-\"\n"
            "  Expression is true\n"
            "  Condition true; doing: set the page field to \"(none)\"\n");
  // The number counts from 1 and is still set after the list has finished.
  EXPECT_EQ(Local("THIS_FILTER_NUMBER"), "1");
}

}  // namespace
