// The configuration text of filter lists: writing, reading both layouts,
// and what a copy, a new filter and a rename keep.
#include "config/config_command.h"
#include "core/errors.h"
#include "core/language_variables.h"
#include "filter_fixture.h"
#include "logformat/log_field_info.h"

namespace {

using LogFilterTextTest = FilterTest;

// Indexes shift by one here: attribute 1 lands at index 0 and attribute 16 at index 15. Flags such
// as expanded, used and parsingFilter are no attributes, so a comparison of two of these lists
// says nothing about them, and the tests check them apart.
std::vector<std::string> Attributes(LogFilter &filter) {
  std::vector<std::string> words;
  for (int n = 1; n <= 16; n++) words.push_back(filter.Attribute(n).c_str());
  return words;
}

// The seventeen words are the sixteen attributes and then expanded or collapsed. Twelve attributes
// are given here, so the last four are written as empty quoted words; a word left out would shift
// all that follow it. Words that are empty or hold a space are quoted, while #, the double quote
// and % become %23, %22 and %25.
TEST_F(LogFilterTextTest, AFilterIsWrittenAsSeventeenEscapedWords) {
  LogFilter *filter = AddFilter({"if_a_then_b_else_c", "page", "a b", "contains", "value", "#x\"y%z",
                                 "set_field", "(no referrer)", "", "page", "", "goto_next_filter"});
  filter->expanded = true;
  sstring text = GetAllLogFiltersAsString_E(ts(), false, false);
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_EQ(
      std::string(text.c_str()),
      "log_filters\n  standard\n"
      "  if_a_then_b_else_c page \"a b\" contains value %23x%22y%25z set_field \"(no referrer)\" \"\" page "
      "\"\" goto_next_filter \"\" \"\" \"\" \"\" expanded \n"
      "  filter_end");
  // The filter was added to the other list, so the parsing list is still empty and gives only its
  // short name, the layout word and the end.
  EXPECT_EQ(std::string(GetAllLogFiltersAsString_E(ts(), true, true).c_str()),
            "lpf\n  standard\n  filter_end");
}

TEST_F(LogFilterTextTest, WrittenListsReadBackTheSameInBothLists) {
  for (bool parsing : {false, true}) {
    AddFilter({"if_a_then_b_else_c", "page", "", "matches_using_regexp", "regular_expression", "^/img/ #1",
               "reject", "", "", "", "", "goto_next_filter"},
              parsing);
    // All sixteen attributes are given, with quotes of both kinds. The text 100%25 must come back
    // as these same six characters; if it were decoded once too often on the way, it would come
    // back as 100%.
    LogFilter *second = AddFilter({"do_b", "", "", "", "", "", "replace_all", "'quoted' \"double\"", "100%25",
                                   "page", "", "goto_next_filter", "", "", "", ""},
                                  parsing);
    second->expanded = true;
    // The attributes are kept as strings, because the filters themselves are gone from the list
    // once it is deleted below.
    std::vector<std::vector<std::string>> before;
    for (LogFilter *filter : LogFilterList(ts(), parsing)) before.push_back(Attributes(*filter));

    sstring text = GetAllLogFiltersAsString_E(ts(), parsing, parsing);
    ASSERT_FALSE(ts().errorOccurred) << TakeError();
    // Without this, filters left from before could satisfy the comparisons even if the text were
    // not read at all.
    DeleteAllLogFilters(ts(), parsing);
    ReadConfig(text.c_str());
    ASSERT_FALSE(ts().errorOccurred) << TakeError();

    std::vector<LogFilter *> &list = LogFilterList(ts(), parsing);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Attributes(*list[0]), before[0]);
    EXPECT_EQ(Attributes(*list[1]), before[1]);
    // The first filter never had the flag set, so it is written as collapsed; the pair shows that
    // the seventeenth word is read for each filter on its own.
    EXPECT_FALSE(list[0]->expanded);
    EXPECT_TRUE(list[1]->expanded);
    for (LogFilter *filter : list) EXPECT_EQ(filter->parsingFilter, parsing);
    // The writer registered for the option gives the same text.
    ConfigCommand *command = FindCommandFromName_E(ts(), parsing ? "log_parsing_filters" : "log_filters");
    EXPECT_STREQ(command->AsConfigText_E(ts(), parsing, false), text.c_str());
  }
}

// The value attribute is stored encoded and decoded only while compiling. If the decoded form were
// put back into the attribute, the written text would change from 100%25 to 100%, and a later
// compilation would start from a different value.
TEST_F(LogFilterTextTest, CompilingNeverChangesWhatIsWritten) {
  AddField("page", "page", 1);
  LogFilter *filter = AddFilter(
      {"if_a_then_b_else_c", "page", "", "equals", "value", "100%25", "accept", "", "", "", "", "reject"});
  sstring before = GetAllLogFiltersAsString_E(ts(), false, false);
  LogEntry &entry = Entry("100%");
  for (int i = 0; i < 3; i++) {
    // Dropping the compiled state makes the next run compile again, so the decoding is done three
    // times from the same attribute. Each time 100%25 must give 100%, which equals the field and
    // leads to accept; any other value would lead to reject.
    filter->ClearCompiledState();
    EXPECT_EQ(Run(*filter, entry), kAcceptAsPageView) << "the value is decoded once for every compilation";
  }
  EXPECT_STREQ(GetAllLogFiltersAsString_E(ts(), false, false).c_str(), before.c_str());
}

TEST_F(LogFilterTextTest, AnEmptyListIsWrittenAndReadAsStandardAndEnd) {
  // The list starts with one filter, so finding it empty afterwards shows that reading a standard
  // list replaces what was there.
  AddFilter({"do_b", "", "", "", "", "", "reject"});
  ReadConfig("log_filters\n  standard\n  filter_end");
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_TRUE(LogFilterList(ts(), false).empty());
}

TEST_F(LogFilterTextTest, MatchesIsReadAsMatchesUsingRegexpInBothLayouts) {
  ReadFilterOption(
      "log_filters standard if_a_then_b_else_c page \"\" matches value x reject \"\" \"\" \"\" \"\" "
      "goto_next_filter \"\" \"\" \"\" \"\" collapsed filter_end");
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  // The number 2 puts this filter behind the one just read, so both layouts can be checked in a
  // single list.
  ReadFilterOption(
      "log_filters 2 extended if_a_then_b_else_c page \"\" matches value x reject \"\" \"\" \"\" "
      "goto_next_filter \"\" \"\" \"\" collapsed \"\" \"\"");
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  std::vector<LogFilter *> &list = LogFilterList(ts(), false);
  ASSERT_EQ(list.size(), 2u);
  for (LogFilter *filter : list) EXPECT_STREQ(filter->expressionOperator.c_str(), "matches_using_regexp");
  // The old word is replaced in the attribute itself, so the new name is also what gets written. A
  // failed search gives -1 here.
  EXPECT_NE(GetAllLogFiltersAsString_E(ts(), false, false).find("matches_using_regexp"), -1);
}

// The numbered layout orders its words differently. The first ten are attributes 1 to 10, but then
// come attributes 12 to 15, the expanded word, and last attributes 11 and 16. So p4, the sixteenth
// word, becomes attribute 11, reject moves from eleventh word to attribute 12, and e4 ends as
// attribute 16.
TEST_F(LogFilterTextTest, NumberedLayoutPlacesTheFilterAtItsNumber) {
  AddField("page", "page", 1);
  ReadFilterOption(
      "lf 5 extended if_a_then_b_else_c page v equals value x set_field p1 p2 page reject e1 e2 "
      "page expanded p4 e4");
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  // Reading the numbered layout also marks the configuration as one that needs conversion.
  EXPECT_EQ(config->v5ConversionNeeded, 1);
  std::vector<LogFilter *> &list = LogFilterList(ts(), false);
  // Numbers count from 1, so filter 5 is at index 4 and four fillers are made before it.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(Attributes(*list[4]),
            (std::vector<std::string>{"if_a_then_b_else_c", "page", "v", "equals", "value", "x", "set_field",
                                      "p1", "p2", "page", "p4", "reject", "e1", "e2", "page", "e4"}));
  EXPECT_TRUE(list[4]->expanded);
  // The positions before it hold filters that change nothing, so filter
  // numbers keep their meaning.
  LogEntry &entry = Entry("/index.html");
  for (int i = 0; i < 4; i++) EXPECT_EQ(Run(*list[i], entry), kGotoNextFilter);
  // A second node with the same number replaces the first.
  ReadFilterOption(
      "lf 5 extended do_b \"\" \"\" \"\" \"\" \"\" reject \"\" \"\" \"\" goto_next_filter \"\" \"\" "
      "\"\" collapsed \"\" \"\"");
  // The size stays at five: the second node takes over the slot and is neither inserted nor
  // appended.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_STREQ(list[4]->thenStatementType.c_str(), "reject");
}

// The text must still be consumed without an error, or the words after it would be misread. The
// kept filter rejects and the one read accepts, so the statement type tells which of them is in
// the list.
TEST_F(LogFilterTextTest, FiltersOfAListedFileAreReadButNotKept) {
  AddFilter({"do_b", "", "", "", "", "", "reject"});
  for (ConfigurationType type : {ConfigTypeLogFormatList, ConfigTypeConfigList}) {
    ReadFilterOption(
        "log_filters standard do_b \"\" \"\" \"\" \"\" \"\" accept \"\" \"\" \"\" \"\" goto_next_filter "
        "\"\" \"\" \"\" \"\" collapsed filter_end",
        type);
    ASSERT_FALSE(ts().errorOccurred) << TakeError();
    ASSERT_EQ(LogFilterList(ts(), false).size(), 1u);
    EXPECT_STREQ(LogFilterList(ts(), false)[0]->thenStatementType.c_str(), "reject");
  }
}

// For this configuration type a standard list adds to the filters present instead of replacing
// them, so the filters already there survive. The new one comes last, at index 1.
TEST_F(LogFilterTextTest, SyslogRequiredFormatsAppendToTheList) {
  AddFilter({"do_b", "", "", "", "", "", "reject"}, true);
  ReadFilterOption(
      "log_parsing_filters standard do_b \"\" \"\" \"\" \"\" \"\" accept \"\" \"\" \"\" \"\" "
      "goto_next_filter \"\" \"\" \"\" \"\" collapsed filter_end",
      ConfigTypeSyslogRequiredLogFormat);
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  ASSERT_EQ(LogFilterList(ts(), true).size(), 2u);
  EXPECT_TRUE(LogFilterList(ts(), true)[1]->parsingFilter);
}

TEST_F(LogFilterTextTest, BadLayoutsAreRefusedWithTheirMessages) {
  struct Case {
    const char *text;
    const char *message;
    // Counting from an empty list, this shows how much of the text took effect before the error.
    size_t kept;  // filters in the list afterwards
  };
  // An empty message means that the wording is not compared, only that an error occurs. The case
  // with -2 is complete apart from its number, so the number alone causes the refusal.
  const Case cases[] = {
      {"lf 3 simple x", "In v5 configuration files, only the extended filter format is supported", 0},
      {"lf fancy", "Invalid layout fancy for filter in test text", 0},
      {"lf -2 extended do_b \"\" \"\" \"\" \"\" \"\" reject \"\" \"\" \"\" goto_next_filter \"\" \"\" \"\" "
       "collapsed "
       "\"\" \"\"",
       "Invalid layout -2 for filter in test text", 0},
      // A missing end: the filters read completely stay, the one cut short
      // is dropped.
      {"lf standard do_b \"\" \"\" \"\" \"\" \"\" reject \"\" \"\" \"\" \"\" goto_next_filter \"\" \"\" \"\" "
       "\"\" "
       "collapsed do_b \"\" reject",
       "", 1},
  };
  for (const Case &c : cases) {
    DeleteAllLogFilters(ts(), false);
    ReadFilterOption(c.text);
    ASSERT_TRUE(ts().errorOccurred) << c.text;
    std::string message = TakeError();
    if (*c.message) {
      EXPECT_EQ(message, c.message) << c.text;
    }
    EXPECT_EQ(LogFilterList(ts(), false).size(), c.kept) << c.text;
  }
}

TEST_F(LogFilterTextTest, ACopyIsUncompiledAndCollapsedWithTheSameAttributes) {
  AddField("page", "page", 1);
  LogFilter *filter = MakeFilter(
      {"if_a_then_b_else_c", "page", "", "equals", "value", "x", "accept", "", "", "", "", "reject"});
  // MakeFilter does not put the filter in a list, so the test has to own it, and it owns the
  // result of Clone in the same way.
  std::unique_ptr<LogFilter> owner(filter);
  // All three flags are turned on in the source first; otherwise a copy that wrongly took them
  // over would still show false.
  filter->expanded = true;
  filter->used = true;
  filter->Compile_E(ts());
  ASSERT_TRUE(filter->compiled);
  std::unique_ptr<LogFilter> copy(filter->Clone());
  EXPECT_EQ(Attributes(*copy), Attributes(*filter));
  EXPECT_FALSE(copy->compiled);
  EXPECT_FALSE(copy->expanded);
  EXPECT_FALSE(copy->used);
}

// The default attributes must form a valid statement, since a filter made this way is run like any
// other. Running it does not count as use.
TEST_F(LogFilterTextTest, ANewFilterCompilesAndChangesNothing) {
  LogFilter filter;
  LogEntry &entry = Entry("anything");
  EXPECT_EQ(Run(filter, entry), kGotoNextFilter);
  EXPECT_FALSE(filter.used);
}

TEST_F(LogFilterTextTest, FieldNamesAreTranslatedThroughTheDictionary) {
  EXPECT_STREQ(LogFieldDisplayName_E(ts(), "page").c_str(), "page");
  EXPECT_STREQ(LogFieldDisplayName_E(ts(), "no such field").c_str(), "no such field");
  // The dictionary key is FIELD_NAME_ followed by the internal field name. A name with no entry,
  // like the one above, is shown as it is.
  SetLanguageModuleLocalVariable_E(ts(), "FIELD_NAME_hostname", "host name");
  EXPECT_STREQ(LogFieldDisplayName_E(ts(), "hostname").c_str(), "host name");
}

TEST_F(LogFilterTextTest, ReplacingInFiltersChangesOnlyTheValueAttributes) {
  AddFilter({"if_a_then_b_else_c", "example", "example.com", "contains", "value", "www.example.com/",
             "set_field", "example", "example", "example", "", "goto_next_filter", "example"});
  ReplaceAllInFilters_E(ts(), "example", "site", false);
  ASSERT_FALSE(ts().errorOccurred);
  EXPECT_EQ(Attributes(*LogFilterList(ts(), false)[0]),
            (std::vector<std::string>{"if_a_then_b_else_c", "example", "site.com", "contains", "value",
                                      "www.site.com/", "set_field", "site", "site", "site", "",
                                      "goto_next_filter", "site", "", "", ""}));
}

}  // namespace
