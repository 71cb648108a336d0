// The field-editing statements on small entries.
#include "core/language_variables.h"
#include "filter_fixture.h"

namespace {

// The fixture gives each entry two column fields and one computed from the first, so a test can
// see both the edit itself and whether dependent values follow it.
class LogFilterEditTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    first = AddField("first", "flat", 1);
    second = AddField("second", "flat", 2);
    // Column 0 with a source field: the value is worked out from first, and "a" there reads as
    // "derived(a)".
    derived = AddField("derived", "flat", 0, first);
  }
  // Runs a do_b filter with the statement on an entry of the two columns.
  struct Outcome {
    // These are copies, so they stay valid after the filter is gone and the next entry is made.
    std::string first, second;
    bool used;
  };
  // The five empty words stand for the unused condition and put the statement at the place of the
  // then statement. Each call makes a new filter and a new entry, so only state kept outside both,
  // such as variables, carries over from one call to the next.
  Outcome Apply(const std::string &line, const std::vector<std::string> &statement) {
    std::vector<std::string> words = {"do_b", "", "", "", "", ""};
    words.insert(words.end(), statement.begin(), statement.end());
    std::unique_ptr<LogFilter> filter(MakeFilter(words));
    LogEntry &entry = Entry(line);
    // An editing statement decides nothing about the entry, so the walk would go on to the next
    // filter.
    EXPECT_EQ(Run(*filter, entry), kGotoNextFilter) << statement[0];
    return {Field(entry, first), Field(entry, second), filter->used};
  }
  long first = -1, second = -1, derived = -1;
};

TEST_F(LogFilterEditTest, StatementsChangeTheirFields) {
  struct Case {
    const char *line;
    // Mostly Param3 is the field written and Param4 the one read, as in copy_field.
    // convert_field_map is the other way round, reading Param3 and writing Param4, and
    // concatenate2 writes Param4 where concatenate writes Param3.
    std::vector<std::string> statement;  // statement word and Param1 to Param4
    const char *first, *second;
    // False when a search or pattern finds nothing. convert_field_map leaves it false even when it
    // sets a field, as the case giving FAILURE shows.
    bool used;
  };
  // Some results traced: replace_all of "ab" by "a" turns abb into ab and then a. replace_after
  // keeps the text it finds and replaces what follows, so banana with "an" and "X" gives banX. In
  // "$x$1$$9" the $x stays, $1 becomes a/b, the next $ stays and $9, a group the pattern lacks,
  // becomes nothing, which leaves $xa/b$. A map rule with an empty value, "3->", changes nothing.
  const Case cases[] = {
      {"banana x", {"replace_first", "a", "b", "first"}, "bbnana", "x", true},
      {"banana x", {"replace_last", "a", "b", "first"}, "bananb", "x", true},
      {"banana x", {"replace_all", "a", "b", "first"}, "bbnbnb", "x", true},
      {"banana x", {"replace_after", "an", "X", "first"}, "banX", "x", true},
      // Every search starts again from the beginning of the changed value.
      {"abb x", {"replace_all", "ab", "a", "first"}, "a", "x", true},
      {"aabb x", {"replace_all", "ab", "", "first"}, "", "x", true},
      {"banana x", {"replace_all", "q", "b", "first"}, "banana", "x", false},
      {"banana x", {"replace_first", "", "<", "first"}, "<banana", "x", true},
      {"banana x", {"replace_last", "", ">", "first"}, "banana>", "x", true},
      {"banana x", {"replace_after", "", "X", "first"}, "X", "x", true},
      {"a b", {"set_field", "new value", "", "second"}, "a", "new value", true},
      {"a b", {"copy_field", "", "", "second", "first"}, "a", "a", true},
      {"took 250ms", {"copy_field_regexp", "([0-9]+)ms", "", "first", "second"}, "250", "250ms", true},
      {"took 250ms", {"copy_field_regexp", "[0-9]+ms", "", "first", "second"}, "", "250ms", true},
      {"took 250s", {"copy_field_regexp", "([0-9]+)ms", "", "first", "second"}, "took", "250s", false},
      {"a/b x",
       {"convert_field_regexp", "^([^/]*)/(.*)$", "$2 at $1", "second", "first"},
       "a/b",
       "b at a",
       true},
      {"a/b x", {"convert_field_regexp", "^(.*)$", "$x$1$$9", "second", "first"}, "a/b", "$xa/b$", true},
      // A matched text holding a reference is inserted as it is.
      {"$1/b x", {"convert_field_regexp", "^([^/]*)/", "[$1]", "second", "first"}, "$1/b", "[$1]", true},
      {"1 x", {"convert_field_map", "0->SUCCESS|1->FAILURE", "", "first", "second"}, "1", "FAILURE", false},
      {"2 x", {"convert_field_map", "0->SUCCESS|1->FAILURE", "", "first", "second"}, "2", "x", false},
      {"3 x", {"convert_field_map", "3->|4->y", "", "first", "second"}, "3", "x", false},
      {"a b", {"add_suffix_to_field", ".gz", "", "first"}, "a.gz", "b", true},
      {"a b", {"add_prefix_to_field", "/root", "", "second"}, "a", "/rootb", true},
      {"x y", {"concatenate", "[", "]:", "first", "second"}, "[x]:y", "y", true},
      {"x y", {"concatenate2", "[", "]:", "first", "second"}, "x", "[x]:y", true},
      {"MiXeD\xE9 b", {"convert_to_lowercase", "", "", "first"}, "mixed\xE9", "b", true},
      {"MiXeD\xE9 b", {"convert_to_uppercase", "", "", "first"}, "MIXED\xE9", "b", true},
  };
  for (const Case &c : cases) {
    Outcome outcome = Apply(c.line, c.statement);
    EXPECT_EQ(outcome.first, c.first) << c.statement[0] << " on " << c.line;
    EXPECT_EQ(outcome.second, c.second) << c.statement[0] << " on " << c.line;
    EXPECT_EQ(outcome.used, c.used) << c.statement[0] << " on " << c.line;
  }
}

TEST_F(LogFilterEditTest, ConversionRulesEndAtTheFirstBarThenAtALineEnd) {
  // The file has no bar, so its rules end at line ends; the last one ends with the file.
  test_files::WriteFile(directory.File("map"), "a->x\r\nb->y\r\nc->z");
  struct Case {
    const char *rules, *value, *result;
  };
  // With a bar in the rules a line end is ordinary text: the value for "a" runs on to "x\nb->y",
  // and "b" is no key at all. Of two rules for the same key the later one decides.
  const Case cases[] = {
      {"a->x\nb->y|c->z", "a", "x\nb->y"},
      {"a->x\nb->y|c->z", "c", "z"},
      {"a->x\nb->y|c->z", "b", "unchanged"},
      {"a->one|a->two", "a", "two"},
  };
  for (const Case &c : cases) {
    // The second column starts as "unchanged", which is what remains when no rule applies.
    Outcome outcome =
        Apply(std::string(c.value) + " unchanged", {"convert_field_map", c.rules, "", "first", "second"});
    EXPECT_EQ(outcome.second, c.result) << c.rules << " for " << c.value;
  }
  for (const char *value : {"a", "b", "c"}) {
    Outcome outcome = Apply(std::string(value) + " -",
                            {"convert_field_map", "file:" + directory.File("map"), "", "first", "second"});
    // The shift by 'x' - 'a' pairs a with x, b with y and c with z, as the file does.
    EXPECT_EQ(outcome.second, std::string(1, static_cast<char>(value[0] - 'a' + 'x')))
        << "carriage returns are dropped, value " << value;
  }
  LogEntry &entry = Entry("a b");
  std::unique_ptr<LogFilter> missing(MakeFilter({"do_b", "", "", "", "", "", "convert_field_map",
                                                 "file:" + directory.File("none"), "", "first", "second"}));
  // An unreadable map file surfaces as an error when the filter runs, and the message has to name
  // the file.
  EXPECT_NE(RunForError(*missing, entry).find(directory.File("none")), std::string::npos);
}

TEST_F(LogFilterEditTest, ReplacingTheWholeLineRecomputesEveryField) {
  LogEntry &entry = Entry("old.html 200");
  // Both fields are read before the edit, so that values already worked out would show up below if
  // they outlived the old line.
  EXPECT_EQ(Field(entry, first), "old.html");
  EXPECT_EQ(Field(entry, derived), "derived(old.html)");
  std::unique_ptr<LogFilter> filter(
      MakeFilter({"do_b", "", "", "", "", "", "replace_first", "old", "new", "entire_line"}));
  EXPECT_EQ(Run(*filter, entry), kGotoNextFilter);
  EXPECT_STREQ(entry.line, "new.html 200");
  EXPECT_EQ(Field(entry, first), "new.html");
  EXPECT_EQ(Field(entry, derived), "derived(new.html)");
}

TEST_F(LogFilterEditTest, ChangingAFieldRecomputesTheFieldsDerivedFromIt) {
  // The same parameters suit all four statements: set_field gives "page", add_suffix_to_field
  // "page.htmlpage", convert_to_uppercase "PAGE.HTML" and replace_all "PAGE.html". Each differs
  // from page.html, which the last check relies on.
  for (const char *statement : {"set_field", "add_suffix_to_field", "convert_to_uppercase", "replace_all"}) {
    LogEntry &entry = Entry("page.html x");
    EXPECT_EQ(Field(entry, derived), "derived(page.html)");
    std::unique_ptr<LogFilter> filter(
        MakeFilter({"do_b", "", "", "", "", "", statement, "page", "PAGE", "first"}));
    EXPECT_EQ(Run(*filter, entry), kGotoNextFilter);
    EXPECT_EQ(Field(entry, derived), "derived(" + Field(entry, first) + ")") << statement;
    EXPECT_NE(Field(entry, first), "page.html") << statement;
  }
}

// Searching starts again at the beginning after each replacement, so "a" replaced by "ba" would
// always find another "a", and an empty text is found everywhere.
TEST_F(LogFilterEditTest, AReplaceAllThatWouldNeverEndIsAnError) {
  for (const std::vector<std::string> &parameters :
       {std::vector<std::string>{"a", "ba"}, std::vector<std::string>{"", "x"}}) {
    LogEntry &entry = Entry("banana x");
    std::unique_ptr<LogFilter> filter(
        MakeFilter({"do_b", "", "", "", "", "", "replace_all", parameters[0], parameters[1], "first"}));
    EXPECT_EQ(RunForError(*filter, entry),
              "Filter 1 of log_filters would replace \"" + parameters[0] +
                  "\" without end: the text to find is empty, or the replacement contains it.");
    // The statement is refused before the first replacement, so the field keeps its value.
    EXPECT_EQ(Field(entry, first), "banana");
  }
}

TEST_F(LogFilterEditTest, EntireLineNamesNoFieldOutsideTheReplaceStatements) {
  LogEntry &entry = Entry("a b");
  std::unique_ptr<LogFilter> filter(
      MakeFilter({"do_b", "", "", "", "", "", "set_field", "x", "", "entire_line"}));
  EXPECT_EQ(
      RunForError(*filter, entry),
      "The filter statement \"set_field\" needs a log field; entire_line can only be used by the replace "
      "statements.");
}

TEST_F(LogFilterEditTest, VariablesKeepTheirValuesFromEntryToEntry) {
  struct Case {
    std::vector<std::string> statement;
    const char *value;
  };
  // The order matters, as each case builds on the variable left by the one before: 0 + 5 = 5, 5 -
  // 3 = 2, set to 10, 10 - 3 = 7. A variable not set yet counts as 0. In the label, %41 is decoded
  // to A while the braces are stored encoded.
  const Case cases[] = {
      {{"add_numerically_to_variable", "hits", "5"}, "5"},
      {{"add_numerically_to_variable", "hits", "-3"}, "2"},
      {{"set_variable", "hits", "10"}, "10"},
      {{"add_numerically_to_variable", "hits", "-3"}, "7"},
      {{"set_variable", "label", "{PRODUCT_NAME} %41"}, "%7BPRODUCT_NAME%7D A"},
  };
  for (const Case &c : cases) {
    EXPECT_TRUE(Apply("a b", c.statement).used);
    // Variables are kept under their names in upper case, whatever case the statement uses.
    EXPECT_EQ(Local(c.statement[1] == "hits" ? "HITS" : "LABEL"), c.value) << c.statement[0];
  }
  // A variable operand reads the value as it was set.
  std::unique_ptr<LogFilter> test(MakeFilter({"if_a_then_b_else_c", "variable", "label", "equals", "value",
                                              "{PRODUCT_NAME} %41", "accept", "", "", "", "", "reject"}));
  // The stored text has encoded braces and the literal has plain ones, so equality holds only if
  // reading the variable undoes the encoding.
  EXPECT_EQ(Run(*test, Entry("a b")), kAcceptAsPageView);
}

TEST_F(LogFilterEditTest, TheTraceTellsWhatWasSet) {
  // Tracing has to be on before the filters run, as the lines are written while a statement works.
  TraceFilters();
  Apply("x y", {"concatenate", "[", "]", "first", "second"});
  Apply("x y", {"copy_field", "", "", "second", "first"});
  Apply("x y", {"add_numerically_to_variable", "n", "4"});
  std::string trace = Trace();
  EXPECT_NE(trace.find("Set \"first\" field to [x]y\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("  Setting field second to \"x\"\n"), std::string::npos) << trace;
  // The bracket shows the old value and the amount added; n starts at 0.
  EXPECT_NE(trace.find("Set variable n to 4 (0 + 4)\n"), std::string::npos) << trace;
}

}  // namespace
