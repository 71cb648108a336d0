// The tree-editor cell of a filter, the values a submitted form stores in
// it and how they reach the profile.
#include <memory>
#include <string>
#include <vector>

#include "filter_fixture.h"
#include "fixtures/tree_rows_page.h"
#include "logfilter/log_filter.h"

namespace {

using tree_rows_test::Has;
using tree_rows_test::RowsPage;

// Tests build filters from word lists through the fixture, then take one of two paths. They render
// a filter into the page and search its text, or store one form value and read the attributes
// back. TakeError() after a call shows whether it failed.
class LogFilterRowsTest : public FilterTest {
 protected:
  // The index counts from zero: it is printed plus one and also ends the control names, so index 2
  // gives "[3]" and "..._2". Clearing the page first keeps rows of an earlier call out of the
  // returned text.
  std::string Rows(RowsPage &page, TreeObject &filter, const char *type, long index) {
    page.Clear();
    filter.AddTreeRows_E(ts(), type, index);
    EXPECT_EQ(TakeError(), "");
    return page.Text();
  }
};

TEST_F(LogFilterRowsTest, ACollapsedFilterIsItsNumberAndEscapedDescription) {
  RowsPage page(ts());
  AddField("page");
  // The words fill the attributes in configuration order: type, left type and value, operator,
  // right type and value, then a statement with four parameters for each branch. Trailing
  // attributes can be left out.
  LogFilter *filter = AddFilter({"if_a_then_b_else_c", "page", "", "equals", "value", "<script>\"&amp;\"",
                                 "reject", "", "", "", "", "goto_next_filter"});
  std::string rows = Rows(page, *filter, "logfilter", 0);
  EXPECT_TRUE(rows.starts_with("&nbsp;<font color=\"#808080\">[1]</font></td><td>")) << rows;
  EXPECT_TRUE(rows.ends_with("\n"));
  // The ampersand is escaped as well, so a typed "&amp;" becomes "&amp;amp;" and the browser shows
  // the characters as they were entered.
  EXPECT_TRUE(Has(rows, "&lt;script&gt;&quot;&amp;amp;&quot;")) << rows;
  EXPECT_FALSE(Has(rows, "<script>"));
  // No form field: a submission changes nothing of a collapsed filter.
  EXPECT_FALSE(Has(rows, "treevar_"));
  // The number follows the index passed in, not the filter's place in the list: the same filter
  // now shows 5.
  EXPECT_TRUE(Has(Rows(page, *filter, "logfilter", 4), "[5]"));
}

TEST_F(LogFilterRowsTest, AnExpandedFilterHasOneControlPerAttribute) {
  RowsPage page(ts());
  AddField("page");
  // Markup in a field name shows whether the menus escape their options.
  AddField("host<b>");
  for (const char *type : {"logfilter", "logparsingfilter"}) {
    SCOPED_TRACE(type);
    // The left type names a log field, the operator is empty and both texts contain quotes, so
    // selection and escaping are tested together.
    LogFilter *filter = AddFilter({"if_a_then_b_else_c", "host<b>", "", "", "value", "say \"hi\" & <b>",
                                   "SET_FIELD", "new \"value\"", "", "page", "", "reject"});
    // This flag switches the rows from the one-line description to the form controls.
    filter->expanded = true;
    std::string rows = Rows(page, *filter, type, 2);
    const std::string p = std::string("treevar_") + type + "_";
    const std::string parts[] = {
        "&nbsp;<font color=\"#808080\">[3]</font></td><td bgcolor=\"#f0f0f0\">",
        "<select name=" + p +
            "type_2>\n  <option selected> If A then B, else C\n  <option> If A then B, then C\n",
        "  <option> Do B\n</select><br>\n",
        // The operator menu starts with the empty option, selected for an
        // empty operator.
        "<select name=" + p + "expressionOperator_2>\n  <option selected>\n  <option> equals\n",
        "<b>Operation:</b>",
        "Value 1:</td><td><select name=" + p + "leftExpressionType_2>\n  <option>\n  <option> (none)\n",
        // The log fields follow the eight expression types.
        "  <option> a filter rejects\n  <option> page\n  <option selected> host&lt;b&gt;\n</select>",
        "<input type=text size=40 name=" + p + "leftExpressionValue_2 value=\"\">",
        "Value 2:</td><td><select name=" + p + "rightExpressionType_2>\n  <option>\n",
        "  <option selected> a value\n",
        "<input type=text size=40 name=" + p +
            "rightExpressionValue_2 value=\"say &quot;hi&quot; &amp; &lt;b&gt;\">",
        "<b>A:</b>",
        "<b>B:</b>",
        "<b>C:</b>",
        "<b>Action:</b>",
        // A statement written in capitals is still selected.
        "<select name=" + p + "thenStatementType_2>\n  <option> Goto next filter\n",
        "  <option selected> Set field\n",
        "<input type=text size=60 name=" + p + "thenStatementParam1_2 value=\"new &quot;value&quot;\">",
        "<input type=text size=60 name=" + p + "thenStatementParam2_2 value=\"\">",
        "field1:</td><td><select name=\"" + p +
            "thenStatementParam3_2\">\n  <option>\n  <option selected> page\n"
            "  <option> host&lt;b&gt;\n</select>",
        "field2:</td><td><select name=\"" + p +
            "thenStatementParam4_2\">\n  <option selected>\n  <option> page\n",
        "<select name=" + p + "elseStatementType_2>\n",
        "  <option selected> Reject\n",
        "name=" + p + "elseStatementParam1_2 ",
        "name=" + p + "elseStatementParam2_2 ",
        "name=\"" + p + "elseStatementParam3_2\"",
        "name=\"" + p + "elseStatementParam4_2\"",
    };
    // Each part is searched for in the whole text, so neither the order of the controls nor a
    // repeated one is checked.
    for (const std::string &part : parts) EXPECT_TRUE(Has(rows, part)) << part << "\n" << rows;
    EXPECT_FALSE(Has(rows, "host<b>"));
    // An unescaped right value would end in this text, its last characters followed by the
    // attribute's closing quote.
    EXPECT_FALSE(Has(rows, "<b>\""));
  }
}

TEST_F(LogFilterRowsTest, SubmittedValuesAreStoredAsWordsAndTheFilterCollapses) {
  AddField("page");
  LogFilter *filter = AddFilter({"do_b"});
  filter->expanded = true;
  TreeObject &object = *filter;
  struct Case {
    const char *attribute, *value;
    // Counted from 1, as Attribute() expects; the left value is 3, for example, and the else
    // statement's type is 12.
    int number;  // the attribute in configuration order
    const char *stored;
  } cases[] = {
      // Menu labels come back as their words.
      {"type", "If A then B, else C", 1, "if_a_then_b_else_c"},
      {"expressionOperator", "contains", 4, "contains"},
      {"leftExpressionType", "page", 2, "page"},
      {"rightExpressionType", "a regular expression", 5, "regular_expression"},
      {"thenStatementType", "Set field", 7, "set_field"},
      {"elseStatementType", "Reject", 12, "reject"},
      {"thenStatementParam3", "", 10, ""},
      // Texts are stored as they came.
      {"rightExpressionValue", "a\"b%41&amp;#c\nd", 6, "a\"b%41&amp;#c\nd"},
      {"thenStatementParam1", "x \"y\" %25 & #", 8, "x \"y\" %25 & #"},
      {"elseStatementParam2", "\r\n", 14, "\r\n"},
  };
  // The cases add up on one filter, so the round trip below carries all the stored values at once.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.attribute);
    // Each successful store collapses the filter, so it has to be expanded again for the check to
    // mean something.
    filter->expanded = true;
    object.SetAttributeFromForm_E(ts(), c.attribute, c.value, -1);
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(std::string(filter->Attribute(c.number).c_str()), c.stored);
    EXPECT_FALSE(filter->expanded);
  }

  // Written to the profile and read back, every attribute is the same.
  std::vector<std::string> before;
  // Six expression attributes and two statements of five make 16. They are copied as strings, so
  // the comparison does not depend on the old filter object outliving ReadConfig.
  for (int n = 1; n <= 16; n++) before.push_back(filter->Attribute(n).c_str());
  sstring text = GetAllLogFiltersAsString_E(ts(), false, false);
  ASSERT_EQ(TakeError(), "");
  ReadConfig(text.c_str());
  // A size of one also shows that reading replaced the list instead of adding to it, and it guards
  // the [0] below.
  ASSERT_EQ(LogFilterList(ts(), false).size(), 1u) << text.c_str();
  std::vector<std::string> after;
  for (int n = 1; n <= 16; n++) after.push_back(LogFilterList(ts(), false)[0]->Attribute(n).c_str());
  EXPECT_EQ(after, before) << text.c_str();
}

TEST_F(LogFilterRowsTest, AnUnknownAttributeIsAnInternalErrorAndChangesNothing) {
  LogFilter *filter = AddFilter({"do_b", "", "", "", "", "", "reject"});
  filter->expanded = true;
  // Statement parameters end at 4, so this name matches no attribute.
  filter->SetAttributeFromForm_E(ts(), "thenStatementParam5", "x", -1);
  EXPECT_NE(TakeError(), "");
  EXPECT_EQ(filter->thenStatementType, "reject");
  // The filter stays open, unlike after a successful store, which collapses it.
  EXPECT_TRUE(filter->expanded);
}

TEST_F(LogFilterRowsTest, ACloneIsACopyOfItsOwn) {
  LogFilter *filter = AddFilter({"do_b", "", "", "", "", "", "set_field", "one", "", "page"});
  TreeObject &object = *filter;
  // The caller owns the clone; the unique_ptr deletes it through the base class.
  std::unique_ptr<TreeObject> copy(object.Clone());
  // This pointer only borrows the clone, to read members the base class does not offer.
  auto *clone = dynamic_cast<LogFilter *>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->thenStatementParam1, "one");
  // Changing the copy from "one" to "two" and then reading both objects shows that they share no
  // text.
  copy->SetAttributeFromForm_E(ts(), "thenStatementParam1", "two", -1);
  EXPECT_EQ(TakeError(), "");
  EXPECT_EQ(filter->thenStatementParam1, "one");
  EXPECT_EQ(clone->thenStatementParam1, "two");
  // Filters have no refusals and always get their controls.
  object.CheckDelete_E(ts());
  object.AfterDuplicate_E(ts());
  EXPECT_EQ(TakeError(), "");
  EXPECT_TRUE(object.ControlsAllowed(ts()));
}

}  // namespace
