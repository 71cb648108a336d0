// Log fields: type resolution, the log_field_info text in both layouts and
// every reading context, and the checks and list functions.
#include "logformat/log_field_info.h"

#include <gtest/gtest.h>

#include <memory>

#include "config/config_types.h"
#include "logformat/database_field_info.h"
#include "logformat_fixture.h"

namespace logformat_test {
namespace {

// The nine values of a field as one comparable text.
std::string Describe(const LogFieldInfo &f) {
  // The last part packs the flags in the order leftToRightHierarchy, leadingDivider,
  // caseSensitive, expanded, so "ttfc" means true, true, false, collapsed. derivedFrom,
  // derivedFrom2, typeNumber and placeholder are not in the text and need checks of their own.
  return std::string(f.name.c_str()) + "|" + f.type.c_str() + "|" + std::to_string(f.index) + "|" +
         std::to_string(f.subindex) + "|" + f.hierarchyDividers.c_str() + "|" +
         (f.leftToRightHierarchy ? "t" : "f") + (f.leadingDivider ? "t" : "f") +
         (f.caseSensitive ? "t" : "f") + (f.expanded ? "e" : "c");
}

// The field joins the context's list at once, in call order. The returned pointer lets a test
// change it afterwards, such as by setting derivedFrom.
LogFieldInfo *NewField(Context &c, const char *name, const char *type, long index, long subindex,
                       const char *dividers, bool ltr, bool leading, bool cs, bool expanded) {
  LogFieldInfo *field = new LogFieldInfo(c.globals(), c.config());
  field->Set(name, type, index, subindex, dividers, ltr, leading, cs, expanded);
  AddLogField(c.ts(), field);
  return field;
}

TEST(LogFieldTest, NewFieldHasTheDocumentedDefaults) {
  Context c;
  LogFieldInfo field(c.globals(), c.config());
  EXPECT_EQ(Describe(field), "untitled|flat|0|0|/?|ttfc");
  // -1 marks a field read from the log. Other values mark a derived one, among them 0 and -2 in
  // the tests below.
  EXPECT_EQ(field.derivedFrom, -1);
  EXPECT_EQ(field.derivedFrom2, -1);
  EXPECT_FALSE(field.IsDerived());
}

TEST(LogFieldTest, CopyKeepsEveryValueAndResolvesItsTypeAgain) {
  Context c;
  LogFieldInfo field(c.globals(), c.config());
  // Apart from leadingDivider, these values differ from the defaults of a new field, so a value
  // that Clone left out would show in the comparison.
  field.Set("hostname", "Host", 1, 2, ".", false, true, true, true);
  field.derivedFrom = 4;
  field.derivedFrom2 = 5;
  // Resolves the type before copying, so that the field holds a nonzero typeNumber. Without this
  // call the check for 0 on the copy would prove nothing.
  field.GetLogFieldType_E(c.ts());
  std::unique_ptr<LogFieldInfo> copy(field.Clone());
  EXPECT_EQ(Describe(*copy), Describe(field));
  EXPECT_EQ(copy->derivedFrom, 4);
  EXPECT_EQ(copy->derivedFrom2, 5);
  EXPECT_EQ(copy->typeNumber, 0);
}

// Set itself makes the change, and it compares the whole name: "PATH" becomes "page", while
// "pathway" merely begins with the word and stays.
TEST(LogFieldTest, PathInAnyCaseIsStoredAsPage) {
  Context c;
  LogFieldInfo field(c.globals(), c.config());
  field.Set("PATH", "page", 0, 0, "", true, true, false, false);
  EXPECT_EQ(field.name, "page");
  field.Set("pathway", "page", 0, 0, "", true, true, false, false);
  EXPECT_EQ(field.name, "pathway");
}

// A type has a word and may also have a label, and both give one number: "response" and "SERVER
// RESPONSE" are both 8. The numbers run from 1 to 13, which leaves 0 for a type not yet resolved.
TEST(LogFieldTest, TypeResolvesFromItsWordOrItsLabelInAnyCase) {
  Context c;
  struct Case {
    const char *type;
    long expected;
  } cases[] = {
      {"page", 1},  {"URL", 2},        {"date/time", 3},  {"DATE", 4},     {"time", 5},
      {"host", 6},  {"visitorid", 7},  {"visitor ID", 7}, {"response", 8}, {"SERVER RESPONSE", 8},
      {"agent", 9}, {"user agent", 9}, {"size", 10},      {"integer", 11}, {"hierarchical", 12},
      {"flat", 13},
  };
  for (const Case &test : cases) {
    LogFieldInfo field(c.globals(), c.config());
    field.Set("f", test.type, 0, 0, "", false, false, false, false);
    EXPECT_EQ(field.GetLogFieldType_E(c.ts()), test.expected) << test.type;
    EXPECT_EQ(c.TakeError(), "") << test.type;
  }
}

// "pages" begins with a known word, but the whole text must match. The error carries the refused
// type as its first parameter, and the number stays at 0.
TEST(LogFieldTest, UnknownTypeIsAnErrorAndStaysUnresolved) {
  Context c;
  LogFieldInfo field(c.globals(), c.config());
  field.Set("f", "pages", 0, 0, "", false, false, false, false);
  EXPECT_EQ(field.GetLogFieldType_E(c.ts()), 0);
  EXPECT_NE(c.TakeError().find("{ERROR_UNKNOWN_LOG_FIELD_TYPE}"), std::string::npos);
  EXPECT_EQ(c.Param("PARAM1"), "pages");
  EXPECT_EQ(field.typeNumber, 0);
}

// A position past the end of the dividers gives '\0', so "." fills the first accessor alone. With
// four characters, as in "/?&=", the fourth is reached by none of the three.
TEST(LogFieldTest, DividerAccessorsGiveTheFirstThreeCharacters) {
  Context c;
  LogFieldInfo field(c.globals(), c.config());
  field.hierarchyDividers = ".";
  EXPECT_EQ(field.GetDivider1(), '.');
  EXPECT_EQ(field.GetDivider2(), '\0');
  EXPECT_EQ(field.GetDivider3(), '\0');
  field.hierarchyDividers = "/?&=";
  EXPECT_EQ(std::string() + field.GetDivider1() + field.GetDivider2() + field.GetDivider3(), "/?&");
  field.hierarchyDividers = "";
  EXPECT_EQ(field.GetDivider1(), '\0');
}

TEST(LogFieldTextTest, EmptyListIsCommandStandardAndFieldEnd) {
  Context c;
  // Cleared first, so the result does not depend on the fields a new Context starts with.
  DeleteAllLogFields(c.ts());
  EXPECT_EQ(GetLogFieldInfoAsString_E(c.ts(), false), "log_field_info\n  standard\n  field_end");
  EXPECT_EQ(GetLogFieldInfoAsString_E(c.ts(), true), "lfi\n  standard\n  field_end");
}

// The nine words are name, type, index, subindex, dividers, the three truth values and the
// expanded state. The short form shortens the command to "lfi" and the truth values to one letter,
// but "collapsed" stays whole.
TEST(LogFieldTextTest, RowsHaveNineWordsAndShortFormTruthValues) {
  Context c;
  DeleteAllLogFields(c.ts());
  NewField(c, "page", "page", 5, 2, "/?", true, true, false, false);
  EXPECT_EQ(
      GetLogFieldInfoAsString_E(c.ts(), false),
      "log_field_info\n  standard\n  \"page\" \"page\" 5 2 \"/?\" true true false collapsed \n  field_end");
  EXPECT_EQ(GetLogFieldInfoAsString_E(c.ts(), true),
            "lfi\n  standard\n  \"page\" \"page\" 5 2 \"/?\" t t f collapsed \n  field_end");
}

// Writing then reading gives back every value, also names and dividers
// that hold quotes, percent escapes, "#", "&" codes and blanks.
TEST(LogFieldTextTest, ListReadsBackAsWrittenInBothForms) {
  // The values are chosen to change if they were written without escaping. "50%25 done" would come
  // back as "50% done", since %25 decodes to a percent sign, and the quotes in the second name
  // would end its word early. The last row has an empty name and 2147483647, the highest index
  // accepted.
  for (bool shortForm : {false, true}) {
    Context c;
    c.Set("log_data_type syslog");
    DeleteAllLogFields(c.ts());
    NewField(c, "hostname", "host", 1, 0, ".", false, false, false, false);
    NewField(c, "say \"hi\" #1", "flat", 2, 3, "%41&065", true, false, true, true);
    NewField(c, "50%25 done", "size", 7, 0, "", false, true, false, false);
    NewField(c, "", "integer", 2147483647, 0, "'", false, false, false, false);
    std::vector<std::string> before;
    // Taken as text now, because the list is emptied before the comparison.
    for (LogFieldInfo *field : c.LogFields()) before.push_back(Describe(*field));

    sstring text = GetLogFieldInfoAsString_E(c.ts(), shortForm);
    ASSERT_EQ(c.TakeError(), "");
    // With the list empty, every field compared below must come from the text.
    DeleteAllLogFields(c.ts());
    c.Read(text.c_str(), ConfigTypeFile);
    ASSERT_EQ(c.TakeError(), "") << text.c_str();
    // Reading derives the fields of the host; the fields read are the ones
    // written.
    std::vector<std::string> after;
    // Visitor ID fields are never written, so they are left out here along with the derived ones.
    for (LogFieldInfo *field : c.LogFields())
      if (!field->IsDerived() && field->type != "visitorid") after.push_back(Describe(*field));
    EXPECT_EQ(after, before) << text.c_str();
  }
}

// A type given by its label (an older profile, or the editor's select) is
// written back as its type word.
TEST(LogFieldTextTest, TypeLabelIsWrittenAsItsTypeWord) {
  Context c;
  DeleteAllLogFields(c.ts());
  NewField(c, "code", "Server response", 6, 0, "", false, false, false, false);
  EXPECT_NE(GetLogFieldInfoAsString_E(c.ts(), false).find("\"code\" \"response\" 6"), -1);
}

// A derivedFrom of 0 counts as derived, since 0 is a valid position in the list, here that of
// "page". So does -2. The visitor ID type is recognised by its word and by its label in any case.
TEST(LogFieldTextTest, DerivedAndVisitorIdFieldsAreNotWritten) {
  Context c;
  DeleteAllLogFields(c.ts());
  NewField(c, "page", "page", 5, 2, "/?", true, true, false, false);
  NewField(c, "worm", "flat", 0, 0, "", false, false, false, false)->derivedFrom = 0;
  NewField(c, "log filename", "flat", 0, 0, "", false, false, false, false)->derivedFrom = -2;
  NewField(c, "v1", "visitorid", 0, 0, "", false, false, false, false);
  NewField(c, "v2", "visitor id", 0, 0, "", false, false, false, false);
  NewField(c, "v3", "Visitor id", 0, 0, "", false, false, false, false);
  sstring text = GetLogFieldInfoAsString_E(c.ts(), false);
  // This shows that the text has its normal row, so the absences below do not come from an empty
  // result. sstring's find gives -1 for text that is not there.
  EXPECT_NE(text.find("\"page\""), -1);
  for (const char *absent : {"worm", "log filename", "v1", "v2", "v3"})
    EXPECT_EQ(text.find(absent), -1) << absent;
}

TEST(LogFieldReadTest, StandardLayoutReplacesTheListAndDerivesFields) {
  Context c;
  NewField(c, "old", "flat", 1, 0, "", false, false, false, false);
  // Words may stand without quotes, and '' is an empty word. Truth values are read in any case, so
  // "F" is false. The ninth word of the second row is '', which leaves that field collapsed.
  c.Read(
      "log_field_info standard page page 5 2 /? true true false expanded host host 1 0 . f f F '' field_end",
      ConfigTypeFile);
  ASSERT_EQ(c.TakeError(), "");
  // The exact list also shows that "old" is gone, so the reading replaced the fields and did not
  // append to them.
  ASSERT_EQ(c.OwnFieldNames(), (std::vector<std::string>{"page", "host"}));
  EXPECT_TRUE(c.Field("page")->expanded);
  EXPECT_FALSE(c.Field("host")->expanded);
  // The derived-field set-up ran: the host gives its domain description.
  ASSERT_NE(c.Field("domain description"), nullptr);
  EXPECT_TRUE(c.Field("domain description")->IsDerived());
  EXPECT_EQ(Record().calls["ComputeSubindexing_E"], 1);
}

// A syslog format used alone is the whole format: its date and time give
// the derived fields whether or not the profile named its data type before
// its fields (the reading run and a query must see the same fields).
TEST(LogFieldReadTest, SyslogDataTypeDerivesFieldsAsAnyOther) {
  for (bool typeFirst : {true, false}) {
    Context c;
    if (typeFirst) c.Set("log_data_type syslog");
    c.Read("log_field_info standard date date 0 0 '' f f f '' time time 0 0 '' f f f '' field_end",
           ConfigTypeFile);
    ASSERT_EQ(c.TakeError(), "");
    // In the second round this names the data type for the first time, after the fields were read.
    // It must not add or drop fields, nor compute the subindexes again.
    c.Set("log_data_type syslog");
    EXPECT_EQ(c.OwnFieldNames(), (std::vector<std::string>{"date", "time"}));
    LogFieldInfo *day = c.Field("day of week");
    ASSERT_NE(day, nullptr) << typeFirst;
    EXPECT_TRUE(day->IsDerived());
    EXPECT_TRUE(day->caseSensitive);
    // Neither row has this type: the separate "date" and "time" fields together give a derived
    // "date/time".
    ASSERT_NE(c.Field("date/time"), nullptr);
    EXPECT_EQ(c.Field("date/time")->type, "date/time");
    EXPECT_EQ(Record().calls["ComputeSubindexing_E"], 1);
  }
}

// The list starts with "a" and the text holds "b". Three contexts read past the text without an
// error and leave "a" alone. The required syslog format appends, giving both fields. A log format
// or a profile file replaces the list, leaving "b".
TEST(LogFieldReadTest, ReadingContextsDecideWhatIsKept) {
  const char *text = "log_field_info standard b flat 2 0 '' f f f '' field_end";
  struct Case {
    ConfigurationType type;
    std::vector<std::string> expected;
  } cases[] = {
      {ConfigTypeLogFormatList, {"a"}}, {ConfigTypeConfigList, {"a"}},
      {ConfigTypeDefaults, {"a"}},      {ConfigTypeSyslogRequiredLogFormat, {"a", "b"}},
      {ConfigTypeLogFormat, {"b"}},     {ConfigTypeFile, {"b"}},
  };
  for (const Case &test : cases) {
    Context c;
    c.Set("log_data_type syslog");
    DeleteAllLogFields(c.ts());
    NewField(c, "a", "flat", 1, 0, "", false, false, false, false);
    c.Read(text, test.type);
    EXPECT_EQ(c.TakeError(), "") << test.type;
    EXPECT_EQ(c.OwnFieldNames(), test.expected) << test.type;
  }
}

// Layout words are compared exactly, so the capital in "Standard" is enough to refuse it, although
// type words may be in any case. The word is checked before the list is cleared, which is why
// "kept" survives.
TEST(LogFieldReadTest, BadLayoutWordIsRefusedAndChangesNothing) {
  Context c;
  NewField(c, "kept", "flat", 1, 0, "", false, false, false, false);
  c.Read("log_field_info Standard field_end", ConfigTypeFile);
  EXPECT_NE(c.TakeError().find("{ERROR_INVALID_LFI_LAYOUT}"), std::string::npos);
  EXPECT_EQ(c.Param("PARAM1"), "(test)");
  EXPECT_NE(c.Field("kept"), nullptr);
}

// A bad word stops the reading: rows before it stay, the broken one is
// not added.
TEST(LogFieldReadTest, BadWordStopsTheReadingKeepingCompleteRows) {
  struct Case {
    const char *row;
  } cases[] = {
      {"b flat 2 0 '' maybe f f ''"},  // not a truth value
      {"b flat -1 0 '' f f f ''"},     // below the range
      {"b flat two 0 '' f f f ''"},
      {"b flat 2 0"},  // the words end
  };
  for (const Case &test : cases) {
    Context c;
    c.Set("log_data_type syslog");
    // A complete row for "a" precedes each bad one. The text has no field_end, which is how the
    // last case runs out of words.
    c.Read(std::string("log_field_info standard a flat 1 0 '' f f f '' ") + test.row, ConfigTypeFile);
    EXPECT_NE(c.TakeError(), "") << test.row;
    EXPECT_EQ(c.OwnFieldNames(), (std::vector<std::string>{"a"})) << test.row;
  }
}

// In this layout a row starts with its position, and the words written as "x" reach none of the
// values checked here. "page" has position 3 but ends up second, because the empty position 2 is
// dropped.
TEST(LogFieldReadTest, NumberedLayoutFillsItsPositionAndMarksConversion) {
  Context c;
  c.Set("log_data_type syslog");
  DeleteAllLogFields(c.ts());
  // Position 3 first, then 1, in one profile: position 2 stays unfilled
  // until the reading ends and the list is used, when it is dropped.
  c.Read(
      "log_field_info 3 page page x 5 1 /? true true x x expanded x\n"
      "log_field_info 1 operation flat x 5 1 '' f f x x collapsed x",
      ConfigTypeFile);
  // The conversion of the older layout runs the derived-field set-up and
  // the default views.
  EXPECT_EQ(c.TakeError(), "");
  std::vector<std::string> names = c.OwnFieldNames();
  // Guards the two lookups below. More names may follow these two.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "operation");
  EXPECT_EQ(names[1], "page");
  // A position still waiting for its row is held by a placeholder. None may remain once the
  // reading has ended.
  for (LogFieldInfo *field : c.LogFields()) EXPECT_FALSE(field->placeholder);
  // "page" loses subindex 1, "operation" keeps it; every field is
  // case-sensitive.
  EXPECT_EQ(Describe(*c.Field("page")), "page|page|5|0|/?|ttte");
  EXPECT_EQ(Describe(*c.Field("operation")), "operation|flat|5|1||fftc");
}

// The type is compared as written and is not resolved first. "Size" therefore does not count,
// although type words resolve in any case elsewhere.
TEST(LogFieldListTest, HasSizeFieldWantsTheExactTypeWord) {
  Context c;
  DeleteAllLogFields(c.ts());
  NewField(c, "bytes", "Size", 0, 0, "", false, false, false, false);
  EXPECT_FALSE(HasSizeField(c.ts()));
  NewField(c, "bytes2", "size", 0, 0, "", false, false, false, false);
  EXPECT_TRUE(HasSizeField(c.ts()));
}

TEST(LogFieldListTest, ControlsAreOnlyForFieldsReadFromTheLog) {
  Context c;
  LogFieldInfo field(c.globals(), c.config());
  EXPECT_TRUE(field.ControlsAllowed(c.ts()));
  field.derivedFrom = 3;
  EXPECT_FALSE(field.ControlsAllowed(c.ts()));
  // Set back to -1, so that the visitor ID type alone is the reason for the refusal below.
  field.derivedFrom = -1;
  field.type = "visitor id";
  EXPECT_FALSE(field.ControlsAllowed(c.ts()));
}

TEST(LogFieldListTest, FormValuesSetTheirMembers) {
  Context c;
  LogFieldInfo field(c.globals(), c.config());
  // Gives typeNumber a value, so that the 0 checked after the loop shows that a new type makes it
  // unresolved again.
  field.GetLogFieldType_E(c.ts());
  struct Case {
    const char *attribute, *value;
  } cases[] = {{"name", "referrer"},
               {"type", "url"},
               {"index", "12"},
               {"subindex", "0"},
               {"hierarchyDividers", "/"},
               {"leftToRightHierarchy", "false"},
               {"leadingDivider", "TRUE"},
               {"caseSensitive", "true"},
               {"unknown", "true"}};
  for (const Case &test : cases) field.SetAttributeFromForm_E(c.ts(), test.attribute, test.value, 0);
  // The flags read "fft": "TRUE" left leadingDivider false. Form values count as true just for the
  // exact word "true", unlike the truth values of a profile, which may be in any case. The unknown
  // attribute changes none of the nine values.
  EXPECT_EQ(Describe(field), "referrer|url|12|0|/|fftc");
  EXPECT_EQ(field.typeNumber, 0);
  // A column or subindex that is no whole number in range is refused and
  // changes nothing.
  for (const char *attribute : {"index", "subindex"}) {
    // The whole text must be a number from 0 to 2147483647. "12abc" is refused despite its leading
    // digits, and the last value is one above the limit.
    for (const char *value : {"12abc", "x", "-3", "", "2147483648"}) {
      SCOPED_TRACE(std::string(attribute) + " " + value);
      field.SetAttributeFromForm_E(c.ts(), attribute, value, 0);
      EXPECT_EQ(c.TakeError(), "{ERROR_FORM_NUMBER_REFUSED}");
      EXPECT_EQ(Describe(field), "referrer|url|12|0|/|fftc");
    }
  }
}

TEST(LogFieldListTest, DeletionIsRefusedWhileAFieldIsInUse) {
  Context c;
  DeleteAllLogFields(c.ts());
  LogFieldInfo *page = NewField(c, "page", "page", 5, 2, "/?", true, true, false, false);
  LogFieldInfo *agent = NewField(c, "agent2", "agent", 9, 0, "", false, false, false, false);
  DatabaseFieldInfo *database = new DatabaseFieldInfo(c.globals(), c.config());
  // A database field refers to its log field by name alone, so the match of the two names is what
  // puts "page" in use.
  database->name = "page";
  c.DatabaseFields().push_back(database);

  page->CheckDelete_E(c.ts());
  EXPECT_NE(c.TakeError().find("{ERROR_CANT_DELETE_LOG_FIELD_DB}"), std::string::npos);
  EXPECT_EQ(c.Param("PARAM1"), "page");
  // A second field of the same name can go.
  LogFieldInfo *second = NewField(c, "page", "page", 0, 0, "", false, false, false, false);
  second->CheckDelete_E(c.ts());
  EXPECT_EQ(c.TakeError(), "");

  // Passes while no filter exists, so the refusals below must come from what is added next.
  agent->CheckDelete_E(c.ts());
  EXPECT_EQ(c.TakeError(), "");
  Record().filterFields.insert("agent2");
  c.config().logFilters->push_back(nullptr);
  agent->CheckDelete_E(c.ts());
  EXPECT_NE(c.TakeError().find("{ERROR_CANT_DELETE_LOG_FIELD_FILTER}"), std::string::npos);
  // Cleared before the parsing filters get their entry, so that each error can come from one list
  // alone. The second list is emptied at the end too, which leaves no null entry in the
  // configuration.
  c.config().logFilters->clear();
  c.config().logParsingFilters->push_back(nullptr);
  agent->CheckDelete_E(c.ts());
  EXPECT_NE(c.TakeError().find("{ERROR_CANT_DELETE_LOG_FIELD_PARSING_FILTER}"), std::string::npos);
  c.config().logParsingFilters->clear();
}

}  // namespace
}  // namespace logformat_test
