// Database fields: the database_field_info text in both layouts and every
// reading context, the rebuilding of the database state, the log field
// lookup, the deletion check and the cross-referencing table.
#include "logformat/database_field_info.h"

#include <gtest/gtest.h>

#include "config/config_types.h"
#include "config/field_lookups.h"
#include "logformat/log_field_info.h"
#include "logformat_fixture.h"

namespace logformat_test {
namespace {

std::string Describe(const DatabaseFieldInfo &f) {
  return std::string(f.name.c_str()) + "|" + std::to_string(f.suppressTop) + "|" +
         std::to_string(f.suppressBottom) + "|" + (f.includeBottom ? "t" : "f") + (f.expanded ? "e" : "c");
}

std::vector<std::string> Describe(Context &c) {
  std::vector<std::string> rows;
  for (DatabaseFieldInfo *field : c.DatabaseFields()) rows.push_back(Describe(*field));
  return rows;
}

DatabaseFieldInfo *NewField(Context &c, const char *name, long top = 0, long bottom = 0,
                            bool leaves = false) {
  DatabaseFieldInfo *field = new DatabaseFieldInfo(c.globals(), c.config());
  field->name = name;
  field->suppressTop = top;
  field->suppressBottom = bottom;
  field->includeBottom = leaves;
  c.DatabaseFields().push_back(field);
  return field;
}

TEST(DatabaseFieldTest, NewFieldHasTheDocumentedDefaults) {
  Context c;
  DatabaseFieldInfo field(c.globals(), c.config());
  EXPECT_EQ(Describe(field), "untitled|0|0|fc");
  EXPECT_EQ(field.logFieldNum, -1);
}

TEST(DatabaseFieldTextTest, ShortFormOfTwoFields) {
  Context c;
  NewField(c, "page", 0, 9, false);
  NewField(c, "hostname", 1, 2, true)->expanded = true;
  EXPECT_EQ(GetDatabaseFieldInfoAsString_E(c.ts(), true),
            "dfi\n  standard\n  \"page\" 0 9 f collapsed \n  \"hostname\" 1 2 t expanded \n  field_end");
  EXPECT_EQ(GetDatabaseFieldInfoAsString_E(c.ts(), false)
                .find("database_field_info\n  standard\n  \"page\" 0 9 false"),
            0);
}

TEST(DatabaseFieldTextTest, ListReadsBackAsWrittenInBothForms) {
  for (bool shortForm : {false, true}) {
    Context c;
    NewField(c, "page", 0, 9, false);
    NewField(c, "odd \"name\" #5 %41 &065", 2, 2147483647, true)->expanded = true;
    std::vector<std::string> before = Describe(c);
    sstring text = GetDatabaseFieldInfoAsString_E(c.ts(), shortForm);
    c.Read(text.c_str(), ConfigTypeFile);
    ASSERT_EQ(c.TakeError(), "") << text.c_str();
    EXPECT_EQ(Describe(c), before) << text.c_str();
  }
}

TEST(DatabaseFieldTextTest, WithoutDatabaseOnlyTheFrameIsWritten) {
  Context c;
  NewField(c, "page");
  DatabaseInfo *info = c.globals().databaseInfo;
  c.globals().databaseInfo = nullptr;
  EXPECT_EQ(GetDatabaseFieldInfoAsString_E(c.ts(), false), "database_field_info\n  standard\n  field_end");
  c.globals().databaseInfo = info;
}

TEST(DatabaseFieldReadTest, StoringReadingRebuildsTheDatabaseState) {
  Context c;
  c.Read("dfi standard page 0 9 false '' field_end", ConfigTypeFile);
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(Describe(c), (std::vector<std::string>{"page|0|9|fc"}));
  EXPECT_EQ(Record().calls["ResetXrefGroups_E"], 1);
  EXPECT_EQ(Record().calls["SetupXrefsArray"], 1);
  EXPECT_EQ(Record().calls["BuildSingleFieldXrefGroups_E"], 1);  // until groups are given
  EXPECT_EQ(Record().calls["InitializeDatabase_E"], 1);
  EXPECT_EQ(Record().calls["CleanupDatabase_E"], 0);
  // The state now built is freed before the next list is read.
  c.Read("dfi standard hostname 0 2 false '' field_end", ConfigTypeFile);
  ASSERT_EQ(c.TakeError(), "");
  EXPECT_EQ(Describe(c), (std::vector<std::string>{"hostname|0|2|fc"}));
  EXPECT_EQ(Record().calls["CleanupDatabase_E"], 1);
  EXPECT_EQ(Record().calls["InitializeDatabase_E"], 2);
}

TEST(DatabaseFieldReadTest, ReadingContextsDecideWhatIsKept) {
  const char *text = "dfi standard b 0 2 false '' field_end";
  struct Case {
    ConfigurationType type;
    std::vector<std::string> expected;
  } cases[] = {
      {ConfigTypeLogFormatList, {"a|0|0|fc"}}, {ConfigTypeConfigList, {"a|0|0|fc"}},
      {ConfigTypeDefaults, {"b|0|2|fc"}},      {ConfigTypeSyslogRequiredLogFormat, {"a|0|0|fc", "b|0|2|fc"}},
      {ConfigTypeLogFormat, {"b|0|2|fc"}},
  };
  for (const Case &test : cases) {
    Context c;
    NewField(c, "a");
    c.Read(text, test.type);
    EXPECT_EQ(c.TakeError(), "") << test.type;
    EXPECT_EQ(Describe(c), test.expected) << test.type;
    if (test.type == ConfigTypeConfigList) {
      EXPECT_EQ(Record().calls["ResetXrefGroups_E"], 0);
    }
  }
}

TEST(DatabaseFieldReadTest, StateOfAnotherProfileIsNeverChanged) {
  Context c;
  NewField(c, "a");
  // A GlobalsStruct that uses the DatabaseInfo of another one reads but
  // keeps nothing.
  ConfigStruct otherConfig;
  GlobalsStruct other(&otherConfig);
  DatabaseInfo *own = c.globals().databaseInfo;
  c.globals().databaseInfo = other.databaseInfo;
  c.Read("dfi standard b 0 2 false '' field_end", ConfigTypeFile);
  EXPECT_EQ(c.TakeError(), "");
  EXPECT_TRUE(DatabaseFieldsOf_E(c.ts())->empty());
  c.globals().databaseInfo = own;
  EXPECT_EQ(Describe(c), (std::vector<std::string>{"a|0|0|fc"}));
}

TEST(DatabaseFieldReadTest, NamesWithADictionaryNameTakeIt) {
  Context c;
  c.Set("log_data_type syslog");
  c.Read("dfi standard date 0 3 false '' unknown_thing 0 2 f '' field_end", ConfigTypeFile);
  ASSERT_EQ(c.TakeError(), "");
  // FIELD_NAME_date is "date" in the English dictionary; an unknown name
  // stays as written.
  EXPECT_EQ(c.DatabaseFieldNames(), (std::vector<std::string>{"date", "unknown_thing"}));
}

TEST(DatabaseFieldReadTest, StructureStepOfTheWizardAddsTheVisitorIdField) {
  for (const char *variable : {"cv", "tsi"}) {
    Context c;
    Record().formVariables = {{"ip", "structure"}, {variable, "t"}};
    c.Read("dfi standard page 0 9 false '' field_end", ConfigTypeFile);
    ASSERT_EQ(c.TakeError(), "");
    EXPECT_EQ(c.DatabaseFieldNames(), (std::vector<std::string>{"visitor id", "page"})) << variable;
  }
  Context c;
  Record().formVariables = {{"ip", "structure"}, {"cv", "f"}};
  c.Read("dfi standard page 0 9 false '' field_end", ConfigTypeFile);
  EXPECT_EQ(c.DatabaseFieldNames(), (std::vector<std::string>{"page"}));
}

TEST(DatabaseFieldReadTest, BadLayoutsAreRefused) {
  Context c;
  c.Read("dfi Standard field_end", ConfigTypeFile);
  EXPECT_NE(c.TakeError().find("{ERROR_INVALID_DFI_LAYOUT}"), std::string::npos);
  c.Read("dfi 1 page extended 0 9 f f", ConfigTypeFile);
  EXPECT_NE(c.TakeError().find("{ERROR_EXTENDED2_REQUIRED}"), std::string::npos);
  EXPECT_EQ(c.Param("PARAM1"), "(test)");
  // A bad word keeps the rows before it.
  c.Read("dfi standard a 0 1 f '' b 0 x f ''", ConfigTypeFile);
  EXPECT_NE(c.TakeError(), "");
  EXPECT_EQ(c.DatabaseFieldNames(), (std::vector<std::string>{"a"}));
}

TEST(DatabaseFieldReadTest, NumberedLayoutFillsItsPositions) {
  Context c;
  c.Read("dfi 2 hostname extended2 0 2 f t\ndfi 1 page extended2 1 9 f f", ConfigTypeFile);
  // The fields stand where they were read, and the older layout gets the
  // default views.
  EXPECT_EQ(c.TakeError(), "");
  EXPECT_EQ(Describe(c), (std::vector<std::string>{"page|1|9|fc", "hostname|0|2|tc"}));
}

TEST(DatabaseFieldTest, LookupOfAnUnknownLogFieldAddsAFlatOne) {
  Context c;
  DeleteAllLogFields(c.ts());
  DatabaseFieldInfo *field = NewField(c, "referrer");
  long number = field->GetLogFieldNum_E(c.ts());
  ASSERT_EQ(c.TakeError(), "");
  ASSERT_EQ(number, 0);
  EXPECT_EQ(LogFields(c.ts())[0]->name, "referrer");
  EXPECT_EQ(LogFields(c.ts())[0]->type, "flat");
  EXPECT_EQ(field->GetThisLogFieldInfo(c.ts()), LogFields(c.ts())[0]);
  DatabaseFieldInfo::ForceAllLogFieldNumRecompute(c.ts());
  EXPECT_EQ(field->logFieldNum, -1);
}

TEST(DatabaseFieldTest, VisitorIdFieldIsFoundByItsLogFieldType) {
  Context c;
  DeleteAllLogFields(c.ts());
  NewField(c, "page");
  EXPECT_FALSE(HasVisitorIDField(c.ts()));
  DatabaseFieldInfo *visitor = NewField(c, "visitor id");
  GetLogFieldInfoFromFieldName_E(c.ts(), "visitor id")->type = "visitorid";
  EXPECT_TRUE(HasVisitorIDField(c.ts()));
  EXPECT_FALSE(visitor->ControlsAllowed(c.ts()));
  EXPECT_TRUE(c.DatabaseFields()[0]->ControlsAllowed(c.ts()));
}

// Deleting a database field asks the views whether a subview shows it; the
// program reads no views yet, so a profile without views deletes freely,
// and one with views cannot be checked and fails with that error.
TEST(DatabaseFieldTest, DeletionIsRefusedWhileAViewShowsTheField) {
  Context c;
  DatabaseFieldInfo *page = NewField(c, "page");
  page->CheckDelete_E(c.ts());
  EXPECT_EQ(c.TakeError(), "");
  c.Read("view_info standard \"Pages\" inherit collapsed "
         "\"Top pages\" \"field:page\" \"nofilters\" true true hits ViewSidebar 10 20 0 collapsed "
         "subview_end view_end",
         ConfigTypeFile);
  ASSERT_EQ(c.TakeError(), "");
  page->CheckDelete_E(c.ts());
  EXPECT_NE(c.TakeError().find("{ERROR_CANT_DELETE_DB_FIELD_VIEW}"), std::string::npos);
  EXPECT_EQ(c.Param("PARAM1"), "page");
  EXPECT_EQ(c.Param("PARAM2"), "Top pages");
  EXPECT_EQ(c.Param("PARAM3"), "Pages");
  // A second field of the same name keeps what the views show.
  NewField(c, "page");
  page->CheckDelete_E(c.ts());
  EXPECT_EQ(c.TakeError(), "");
}

TEST(CrossReferencingTableTest, OneFieldWritesNothing) {
  Context c;
  NewField(c, "page");
  AddCrossReferencingTable_E(c.ts());
  EXPECT_EQ(c.TakeError(), "");
  EXPECT_EQ(Record().page, "");
}

// The table's help link belongs to the option pages, which the program
// does not have yet: with two fields or more the table fails with that
// error before it writes anything.
TEST(CrossReferencingTableTest, TwoFieldsNeedTheOptionPagesHelpLink) {
  Context c;
  NewField(c, "page");
  NewField(c, "<host>");
  AddCrossReferencingTable_E(c.ts());
  EXPECT_NE(c.TakeError().find("is not available yet"), std::string::npos);
  EXPECT_EQ(Record().page, "");
}

}  // namespace
}  // namespace logformat_test
