// The tree-editor rows of log fields and database fields, the values a
// submitted form stores in them and how they reach the profile, and what
// the editor asks of them through their TreeObject operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "fixtures/tree_rows_page.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "logformat_fixture.h"
#include "options/field_roles.h"

namespace logformat_test {
namespace {

using tree_rows_test::Has;
using tree_rows_test::RowsPage;

// Takes a raw pointer into the log field list through AddLogField, so a test must not use it after
// DeleteAllLogFields. The fixed arguments give the dividers "/?", a left to right hierarchy and no
// case sensitivity, and the tests below set whatever else they need on the returned field.
LogFieldInfo *NewField(Context &c, const char *name, const char *type, long index = 0, long subindex = 0) {
  LogFieldInfo *field = new LogFieldInfo(c.globals(), c.config());
  field->Set(name, type, index, subindex, "/?", true, true, false, false);
  AddLogField(c.ts(), field);
  return field;
}

// Sets the name and leaves the rest at the constructor's defaults: both suppress numbers 0,
// includeBottom false and the row collapsed. The field goes straight into the list, and its name
// is not checked against the log fields here.
DatabaseFieldInfo *NewDatabaseField(Context &c, const char *name) {
  DatabaseFieldInfo *field = new DatabaseFieldInfo(c.globals(), c.config());
  field->name = name;
  c.DatabaseFields().push_back(field);
  return field;
}

// The page is cleared first, so the returned text holds the rows of this one object. The type and
// index end up in the names of the form controls: "logfield" and 3 give "treevar_logfield_name_3".
// An error is reported but the text is still returned, so it can't serve a test that expects an
// error.
std::string Rows(Context &c, RowsPage &page, TreeObject &object, const char *type, long index) {
  page.Clear();
  object.AddTreeRows_E(c.ts(), type, index);
  EXPECT_EQ(c.TakeError(), "");
  return page.Text();
}

// The row number 3 is passed in by the test and differs from the field's own index 5, so a mix-up
// of the two would show in the control names or in the values.
TEST(LogFieldRows, ExpandedFieldShowsItsEightAttributes) {
  Context c;
  RowsPage page(c.ts());
  DeleteAllLogFields(c.ts());
  // The markup and quotes must come out as "&lt;b&gt;&quot;x&quot;", since the name is written
  // inside a quoted HTML attribute. A raw quote there would end the value early.
  LogFieldInfo *field = NewField(c, "page <b>\"x\"", "page", 5, 2);
  field->hierarchyDividers = "/&?";
  // Turning this flag off while leftToRightHierarchy stays on lets one page show both states of a
  // checkbox, with and without "checked".
  field->leadingDivider = false;
  field->expanded = true;
  std::string rows = Rows(c, page, *field, "logfield", 3);
  // These are fragments looked up one by one, so neither their order nor the text between them is
  // compared. In an HTML form an unchecked box sends nothing, which is why a hidden input of the
  // same name with the value "false" stands before each box: it lets the form report that a flag
  // was turned off.
  const char *parts[] = {
      "</td><td bgcolor=\"#f0f0f0\"><table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n",
      "<tr><td align=\"right\">Name:</td><td><input type=\"text\" name=\"treevar_logfield_name_3\" "
      "value=\"page &lt;b&gt;&quot;x&quot;\"></td></tr>\n",
      "<tr><td align=\"right\">Type:</td><td><select name=\"treevar_logfield_type_3\">\n"
      "<option selected>Page</option>\n<option>URL</option>\n",
      "<option>Flat</option>\n</select></td></tr>\n",
      "Index:</td><td><input type=\"text\" size=\"3\" name=\"treevar_logfield_index_3\" value=\"5\">",
      "Subindex:</td><td><input type=\"text\" size=\"3\" name=\"treevar_logfield_subindex_3\" value=\"2\">",
      "Hierarchy dividers:</td><td><input type=\"text\" name=\"treevar_logfield_hierarchyDividers_3\" "
      "value=\"/&amp;?\">",
      "<tr><td></td><td><input type=\"hidden\" name=\"treevar_logfield_leftToRightHierarchy_3\" "
      "value=\"false\"><input type=\"checkbox\" name=\"treevar_logfield_leftToRightHierarchy_3\" "
      "value=\"true\" "
      "checked>Hierarchy runs from left to right</td></tr>\n",
      "<input type=\"checkbox\" name=\"treevar_logfield_leadingDivider_3\" value=\"true\">Values begin with "
      "a "
      "divider",
      "<input type=\"checkbox\" name=\"treevar_logfield_caseSensitive_3\" value=\"true\">Case sensitive",
  };
  for (const char *part : parts) EXPECT_TRUE(Has(rows, part)) << part << "\n" << rows;
  // Nothing may follow the table, which the fragments alone would not reveal.
  EXPECT_TRUE(rows.ends_with("</table>\n"));
  EXPECT_FALSE(Has(rows, "<b>\""));
}

// A collapsed field shows its escaped name in bold. A derived field and a visitor id field stay on
// one line without bold even though expanded is true, so neither offers any inputs.
TEST(LogFieldRows, CollapsedDerivedAndVisitorFieldsAreOneLine) {
  Context c;
  RowsPage page(c.ts());
  DeleteAllLogFields(c.ts());
  LogFieldInfo *plain = NewField(c, "a<b", "flat");
  LogFieldInfo *derived = NewField(c, "hour of day", "flat");
  // The value for a field that is not derived is -1, so 0 already counts as derived, from the log
  // field at position 0. A test for a nonzero value would miss this case.
  derived->derivedFrom = 0;
  derived->expanded = true;
  LogFieldInfo *visitor = NewField(c, "visitor id", "visitorid");
  visitor->expanded = true;
  EXPECT_EQ(Rows(c, page, *plain, "logfield", 0), "</td><td><b>a&lt;b</b>\n");
  EXPECT_EQ(Rows(c, page, *derived, "logfield", 1), "</td><td>hour of day (derived)\n");
  EXPECT_EQ(Rows(c, page, *visitor, "logfield", 2), "</td><td>visitor id (derived)\n");
}

TEST(LogFieldRows, AnUnknownTypeStopsTheRowsAtTheTypeMenu) {
  Context c;
  RowsPage page(c.ts());
  LogFieldInfo *field = NewField(c, "odd", "no such type");
  field->expanded = true;
  // Called directly instead of through Rows, which would report the expected error as a failure.
  // What was written before the error stays on the page, so the text ends with the opened menu and
  // has no option after it.
  field->AddTreeRows_E(c.ts(), "logfield", 0);
  EXPECT_NE(c.TakeError(), "");
  EXPECT_TRUE(page.Text().ends_with("<select name=\"treevar_logfield_type_0\">\n"));
}

// Every attribute set from a form value is written to the profile and
// read back exactly.
TEST(LogFieldRows, SubmittedValuesReachTheProfileExactly) {
  Context c;
  c.Set("log_data_type syslog");
  DeleteAllLogFields(c.ts());
  LogFieldInfo *field = NewField(c, "untitled", "flat");
  TreeObject &object = *field;
  // The name holds what a careless writer or reader would change: quotes, a line break, "#",
  // "%41", which URL decoding turns into "A", and "&amp;", which HTML decoding turns into "&". The
  // type is given as the menu's label, "Server response", and is stored as "response".
  struct Case {
    const char *attribute, *value;
  } cases[] = {
      {"name", "say \"hi\" 100%41 &amp; #1\nline two"},
      {"type", "Server response"},
      {"index", "7"},
      {"subindex", "3"},
      {"hierarchyDividers", "%&#"},
      {"leftToRightHierarchy", "false"},
      {"leadingDivider", "false"},
      {"caseSensitive", "true"},
  };
  for (const Case &test : cases) {
    object.SetAttributeFromForm_E(c.ts(), test.attribute, test.value, -1);
    ASSERT_EQ(c.TakeError(), "");
  }
  sstring text = GetLogFieldInfoAsString_E(c.ts(), false);
  // The list is emptied between writing and reading, so the lookup below can find nothing but the
  // field that came from the text. From here on the pointer and the reference to the first field
  // are no longer used.
  DeleteAllLogFields(c.ts());
  c.Read(text.c_str(), ConfigTypeFile);
  ASSERT_EQ(c.TakeError(), "") << text.c_str();
  // Looking the field up by its full name is also the check that the name came back unchanged. The
  // ASSERT after it guards the reads through the pointer.
  LogFieldInfo *read = c.Field("say \"hi\" 100%41 &amp; #1\nline two");
  ASSERT_NE(read, nullptr) << text.c_str();
  EXPECT_EQ(read->type, "response");
  EXPECT_EQ(read->index, 7);
  EXPECT_EQ(read->subindex, 3);
  EXPECT_EQ(read->hierarchyDividers, "%&#");
  EXPECT_FALSE(read->leftToRightHierarchy);
  EXPECT_FALSE(read->leadingDivider);
  EXPECT_TRUE(read->caseSensitive);
  // One name in all shows that the quotes and the line break did not split the entry into several
  // fields.
  EXPECT_EQ(c.OwnFieldNames().size(), 1u);
}

TEST(LogFieldRows, TheEditorsQuestionsGoToTheField) {
  Context c;
  DeleteAllLogFields(c.ts());
  LogFieldInfo *page = NewField(c, "page", "page");
  LogFieldInfo *agent = NewField(c, "agent2", "agent");
  LogFieldInfo *referrer = NewField(c, "referrer", "url");
  LogFieldInfo *spare = NewField(c, "spare", "flat");
  // A database field with the same name is what makes the log field "page" undeletable in the
  // first case.
  NewDatabaseField(c, "page");
  // These names tell the recording hooks which fields a filter uses. "spare" is left out, so it
  // can be deleted although a filter list is not empty.
  Record().filterFields.insert("agent2");
  Record().filterFields.insert("referrer");
  c.config().logFilters->push_back(nullptr);

  // One case for each outcome. "agent2" and "referrer" are both used by filters, and the list that
  // has an entry, log filters or parsing filters, decides which of the two errors is given.
  struct Case {
    LogFieldInfo *field;
    bool parsingOnly;
    const char *error;
  } cases[] = {
      {page, false, "{ERROR_CANT_DELETE_LOG_FIELD_DB}"},
      {agent, false, "{ERROR_CANT_DELETE_LOG_FIELD_FILTER}"},
      {referrer, true, "{ERROR_CANT_DELETE_LOG_FIELD_PARSING_FILTER}"},
      {spare, false, ""},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.field->name.c_str());
    // Both lists are emptied and one then gets a single null entry, which is enough to make it
    // count as having filters. Without the clearing, entries of the previous case would remain and
    // the error could come from the wrong list.
    c.config().logFilters->clear();
    c.config().logParsingFilters->clear();
    (test.parsingOnly ? c.config().logParsingFilters : c.config().logFilters)->push_back(nullptr);
    TreeObject &object = *test.field;
    object.CheckDelete_E(c.ts());
    std::string error = c.TakeError();
    if (*test.error) {
      EXPECT_NE(error.find(test.error), std::string::npos) << error;
      EXPECT_EQ(c.Param("PARAM1"), test.field->name.c_str());
    } else {
      EXPECT_EQ(error, "");
    }
    // Duplicating a field needs nothing more.
    object.AfterDuplicate_E(c.ts());
    EXPECT_EQ(c.TakeError(), "");
  }
  // The null entries point to no filter, so they are taken out before the context ends.
  c.config().logFilters->clear();
  c.config().logParsingFilters->clear();

  // Any derivedFrom other than -1 in these cases denies the controls, -2 as well as 3. Both
  // spellings of the visitor type deny them too, but the comparison minds case: "Visitor id" with
  // a capital is allowed.
  struct Controls {
    long derivedFrom;
    const char *type;
    bool allowed;
  } controls[] = {{-1, "page", true},       {3, "page", false},        {-2, "flat", false},
                  {-1, "visitorid", false}, {-1, "visitor id", false}, {-1, "Visitor id", true}};
  for (const Controls &test : controls) {
    // This field lives on the stack and is not added to the profile's list, so the answer has to
    // come from its own derivedFrom and type.
    LogFieldInfo field(c.globals(), c.config());
    field.derivedFrom = test.derivedFrom;
    field.type = test.type;
    TreeObject &object = field;
    EXPECT_EQ(object.ControlsAllowed(c.ts()), test.allowed) << test.derivedFrom << " " << test.type;
  }
}

TEST(LogFieldRows, ACloneIsACopyOfItsOwn) {
  Context c;
  LogFieldInfo *field = NewField(c, "host", "host", 1);
  field->expanded = true;
  TreeObject &object = *field;
  // Clone hands over a new object that the caller must delete, hence the unique_ptr. It is deleted
  // through the TreeObject type.
  std::unique_ptr<TreeObject> copy(object.Clone());
  auto *clone = dynamic_cast<LogFieldInfo *>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(clone->expanded);
  EXPECT_EQ(clone->name, "host");
  // A text and a number are changed on the copy. The original keeping "host" and 1 shows that the
  // two objects share neither.
  copy->SetAttributeFromForm_E(c.ts(), "name", "other", -1);
  copy->SetAttributeFromForm_E(c.ts(), "index", "9", -1);
  EXPECT_EQ(field->name, "host");
  EXPECT_EQ(field->index, 1);
  EXPECT_EQ(clone->index, 9);
}

TEST(DatabaseFieldRows, ExpandedFieldShowsItsLogFieldMenuAndLevels) {
  Context c;
  RowsPage page(c.ts());
  DeleteAllLogFields(c.ts());
  NewField(c, "page", "page");
  NewField(c, "date", "date");
  NewField(c, "time", "time");
  NewField(c, "a<b>", "flat");
  // The log fields were added to an empty list, so "date" stands at position 1 and "time" at 2.
  // The menu leaves out the fields at these two recorded positions, so both numbers must match the
  // order of the NewField calls above.
  LogFieldNum(c.globals(), kDateLogField) = 1;
  LogFieldNum(c.globals(), kTimeLogField) = 2;
  // The name equals that of the fourth log field, which makes that option the selected one. It
  // also needs escaping in the menu.
  DatabaseFieldInfo *field = NewDatabaseField(c, "a<b>");
  field->suppressTop = 1;
  field->suppressBottom = 4;
  field->includeBottom = true;
  field->expanded = true;
  std::string rows = Rows(c, page, *field, "dbfield", 3);
  // The menu fragment runs from the opening select to its end, so it proves that "page" and "a<b>"
  // are the sole options. The last fragment includes the end of the table, so the includeBottom
  // row has to be the last one.
  const char *parts[] = {
      "</td><td bgcolor=\"#f0f0f0\"><table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n",
      "<tr><td align=\"right\">Based on log field:</td><td><select name=\"treevar_dbfield_name_3\">\n"
      "<option>page</option>\n<option selected>a&lt;b&gt;</option>\n</select></td></tr>\n",
      "Leave out levels above:</td><td><input type=\"text\" size=\"3\" "
      "name=\"treevar_dbfield_suppressTop_3\" "
      "value=\"1\"></td></tr>\n",
      "Leave out levels below:</td><td><input type=\"text\" size=\"3\" "
      "name=\"treevar_dbfield_suppressBottom_3\" value=\"4\"></td></tr>\n",
      "<tr><td></td><td><input type=\"hidden\" name=\"treevar_dbfield_includeBottom_3\" "
      "value=\"false\"><input "
      "type=\"checkbox\" name=\"treevar_dbfield_includeBottom_3\" value=\"true\" checked>Include the single "
      "items</td></tr>\n</table>\n",
  };
  for (const char *part : parts) EXPECT_TRUE(Has(rows, part)) << part << "\n" << rows;
  EXPECT_FALSE(Has(rows, ">date<"));
}

TEST(DatabaseFieldRows, CollapsedFieldIsItsNameAndTheVisitorIdIsDescribed) {
  Context c;
  RowsPage page(c.ts());
  DatabaseFieldInfo *plain = NewDatabaseField(c, "x&y");
  DatabaseFieldInfo *visitor = NewDatabaseField(c, "visitor id");
  EXPECT_EQ(Rows(c, page, *plain, "dbfield", 0), "</td><td><b>x&amp;y</b>\n");
  // Just the start of the visitor id text is compared, so the wording of the description can
  // change without breaking the test.
  std::string rows = Rows(c, page, *visitor, "dbfield", 1);
  EXPECT_TRUE(rows.starts_with("</td><td><b>visitor id</b>\n The visitor id: ")) << rows;
}

TEST(DatabaseFieldRows, SubmittedValuesReachTheProfileExactly) {
  Context c;
  DeleteAllLogFields(c.ts());
  NewField(c, "page", "page");
  DatabaseFieldInfo *field = NewDatabaseField(c, "page");
  TreeObject &object = *field;
  // One constant serves as the form value and as the expected result. No log field has this name,
  // and a name unknown to the dictionary is kept as written when it is read.
  const char *name = "odd \"name\" 50%25 &amp; #2";
  struct Case {
    const char *attribute, *value;
  } cases[] = {{"name", name}, {"suppressTop", "2"}, {"suppressBottom", "6"}, {"includeBottom", "true"}};
  for (const Case &test : cases) {
    object.SetAttributeFromForm_E(c.ts(), test.attribute, test.value, -1);
    ASSERT_EQ(c.TakeError(), "");
  }
  // The short layout is used here, while the log field test above uses the long one.
  sstring text = GetDatabaseFieldInfoAsString_E(c.ts(), true);
  // The list is not emptied first: reading with ConfigTypeFile replaces the database fields, so a
  // size of 1 also shows that the old field did not stay beside the new one.
  c.Read(text.c_str(), ConfigTypeFile);
  ASSERT_EQ(c.TakeError(), "") << text.c_str();
  ASSERT_EQ(c.DatabaseFields().size(), 1u) << text.c_str();
  DatabaseFieldInfo *read = c.DatabaseFields()[0];
  EXPECT_EQ(read->name, name);
  EXPECT_EQ(read->suppressTop, 2);
  EXPECT_EQ(read->suppressBottom, 6);
  EXPECT_TRUE(read->includeBottom);
}

TEST(DatabaseFieldRows, TheEditorsQuestionsGoToTheField) {
  Context c;
  DeleteAllLogFields(c.ts());
  NewField(c, "page", "page");
  // The type of this log field, found through the shared name, is what makes the database field
  // "visitor id" refuse the controls.
  NewField(c, "visitor id", "visitorid");
  DatabaseFieldInfo *page = NewDatabaseField(c, "page");
  DatabaseFieldInfo *visitor = NewDatabaseField(c, "visitor id");
  TreeObject &pageObject = *page;
  TreeObject &visitorObject = *visitor;
  EXPECT_TRUE(pageObject.ControlsAllowed(c.ts()));
  EXPECT_FALSE(visitorObject.ControlsAllowed(c.ts()));
  EXPECT_EQ(c.TakeError(), "");

  // Duplicating frees the database state of the profile.
  configHooks.InitializeDatabase_E(c.ts());
  // Cleanup has nothing to free unless a database state exists, so this precondition is checked
  // before the call that is being tested.
  ASSERT_TRUE(configHooks.DatabaseInitialized(c.globals().databaseInfo));
  // The count is compared with its value just before the call, so earlier cleanups don't matter.
  int before = Record().calls["CleanupDatabase_E"];
  pageObject.AfterDuplicate_E(c.ts());
  EXPECT_EQ(c.TakeError(), "");
  EXPECT_EQ(Record().calls["CleanupDatabase_E"], before + 1);
  EXPECT_FALSE(configHooks.DatabaseInitialized(c.globals().databaseInfo));

  // Deleting is refused while a subview tables the field, unless another
  // database field has its name.
  pageObject.CheckDelete_E(c.ts());
  // The profile has no views yet, so nothing shows the field and deletion is allowed.
  EXPECT_EQ(c.TakeError(), "");
  c.Read(
      "view_info standard \"Pages\" inherit collapsed "
      "\"Top pages\" \"field:page\" \"nofilters\" true true hits ViewSidebar 10 20 0 collapsed "
      "subview_end view_end",
      ConfigTypeFile);
  ASSERT_EQ(c.TakeError(), "");
  pageObject.CheckDelete_E(c.ts());
  EXPECT_NE(c.TakeError().find("{ERROR_CANT_DELETE_DB_FIELD_VIEW}"), std::string::npos);
  // After this the subview's "field:page" still has a database field to refer to, so the first one
  // may go.
  NewDatabaseField(c, "page");
  pageObject.CheckDelete_E(c.ts());
  EXPECT_EQ(c.TakeError(), "");

  std::unique_ptr<TreeObject> copy(pageObject.Clone());
  auto *clone = dynamic_cast<DatabaseFieldInfo *>(copy.get());
  ASSERT_NE(clone, nullptr);
  // The copy takes the 3 and the original stays at 0, while the name shows that the copy started
  // from the original's values.
  copy->SetAttributeFromForm_E(c.ts(), "suppressTop", "3", -1);
  EXPECT_EQ(page->suppressTop, 0);
  EXPECT_EQ(clone->suppressTop, 3);
  EXPECT_EQ(clone->name, "page");
}

}  // namespace
}  // namespace logformat_test
