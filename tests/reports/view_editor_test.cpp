// The view editor: the rows a view draws into the tree editor and the
// attribute setter that applies a submitted form, on the report-table
// tests' database and on a real profile whose view_info is written and read
// back.
#include "reports/view_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/smalloc.h"
#include "tables/table_profile.h"
#include "views_fixture.h"

namespace {

using tables_test::Has;
using tables_test::TableProfile;

// Counts matches that may overlap, since the search goes on one character after each match: "aa"
// is found twice in "aaa". Callers pass a non-empty part; an empty one would count every position,
// including the end.
size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// Everything a view and its subviews store.
std::string Describe(const View &view) {
  // Tests match pieces of this text, so its layout is part of their expectations. The three
  // numbers at the end are the row limit, the offline row limit and the offline depth, as in "] 25
  // 10 0". The expanded flag is not included, so a change to it goes unnoticed in comparisons.
  std::string text = std::string("view [") + view.name.c_str() + "] [" + view.filters.c_str() + "]\n";
  for (const std::unique_ptr<Subview> &s : view.subviews) {
    text += std::string("  [") + s->name.c_str() + "] [" + s->type.c_str() + "] [" + s->filters.c_str() +
            "] " + (s->show ? "show " : "hide ") + (s->showOffline ? "show " : "hide ") + "[" +
            s->sortBy.c_str() + "] [" + views_test::Joined(s->visibleElements) + "] " +
            std::to_string(s->maxTableRows) + " " + std::to_string(s->maxTableRowsOffline) + " " +
            std::to_string(s->maxDepthOffline) + "\n";
  }
  return text;
}

// Views 0 and 1 are plain; view 2 holds a page table (expanded) and the date
// graph (collapsed).
class ViewEditorTest : public ::testing::Test {
 protected:
  // Builds the three views by index, since the tests address them by position. The names in view 2
  // contain quotes, ampersands and angle brackets so that missing escaping shows up in the drawn
  // rows.
  ViewEditorTest() {
    // Starts from an empty list, so that the views added below get the indexes 0 to 2.
    ClearViews_E(p.globals());
    for (int v = 0; v < 3; v++) {
      auto view = std::make_unique<View>(p.ts());
      view->name = "View " + sstring(std::to_string(v).c_str());
      // The list holds plain pointers, so release hands the view over to it.
      Views(p.ts()).push_back(view.release());
    }
    View &view = *Views(p.ts())[2];
    view.name = "Pages & \"hosts\"";
    view.expanded = true;
    auto pages = std::make_unique<Subview>(p.ts(), "field:page");
    pages->name = "Top <pages>";
    pages->expanded = true;
    pages->maxTableRows = 25;
    // Hidden online while showOffline keeps its default of true. The two checkboxes thus differ,
    // and a mix-up of the two would be seen.
    pages->show = false;
    view.subviews.push_back(std::move(pages));
    auto graph = std::make_unique<Subview>(p.ts(), "date_graph");
    graph->name = "Graph <i>";
    view.subviews.push_back(std::move(graph));
    // -1 matches no view or subview, so no row gets the target anchor unless a test chooses one.
    p.ts().treeEditTargetItem = -1;
    p.ts().treeEditTargetSubitem = -1;
  }
  ~ViewEditorTest() override {
    // Freed with the program's own function, and the pointer is cleared before p is destroyed, so
    // nothing later can use the freed memory.
    quarvel_free(p.config().pieChartColors);
    p.config().pieChartColors = nullptr;
  }
  View &At(size_t v) { return *Views(p.ts())[v]; }
  Subview &At(size_t v, size_t s) { return *At(v).subviews[s]; }
  // Draws the rows of one view. The index is passed along because it ends up in the field and
  // button names, such as treevar_view_name_2. Taking the page empties it for the next call.
  std::string Rows(size_t v) {
    At(v).AddTreeRows_E(p.ts(), "view", static_cast<long>(v));
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    return p.TakePage();
  }
  // j picks the subview, with -1 for the view itself. Errors are left for the caller to check, as
  // some tests expect one.
  void Set(size_t v, const char *attribute, const std::string &value, long j) {
    At(v).SetAttributeFromForm_E(p.ts(), attribute, value.c_str(), j);
  }

  TableProfile p;
};

TEST_F(ViewEditorTest, RowsOfAViewWithTwoSubviewsCarryTheFieldAndButtonNames) {
  // Chooses subview 1 of view 2 as the target, so its row is the one that carries the anchor.
  p.ts().treeEditTargetItem = 2;
  p.ts().treeEditTargetSubitem = 1;
  const std::string html = Rows(2);
  for (const char *part : {
           "</td><td bgcolor=\"#f0f0f0\"><input type=\"text\" size=\"60\" name=\"treevar_view_name_2\" "
           "value=\"Pages &amp; &quot;hosts&quot;\"><br>\n",
           "name=\"expand every subview (2)\" border=\"0\" width=\"14\" height=\"12\" "
           "src=\"/picts/rright.gif\">",
           "name=\"collapse every subview (2)\" border=\"0\" width=\"14\" height=\"12\" "
           "src=\"/picts/ddown.gif\">",
           "name=\"delete this subview (2,0)\"",
           "name=\"lower this subview (2,0)\" border=\"0\" width=\"14\" height=\"12\" "
           "src=\"/picts/lower.gif\">",
           "name=\"duplicate this subview (2,0)\"",
           "name=\"collapse this subview (2,0)\" border=\"0\" width=\"14\" height=\"12\" "
           "src=\"/picts/down14.gif\">",
           "name=\"delete this subview (2,1)\"",
           "<a name=\"target\"><input type=\"image\" name=\"expand this subview (2,1)\"",
           "<td bgcolor=\"#e0e0e0\" width=\"100%\"><input type=\"text\" size=\"60\" "
           "name=\"treevar_view_name_2,0\" value=\"Top &lt;pages&gt;\">",
           "<select name=\"treevar_view_type_2,0\" onChange=\"this.form.submit();\">\n",
           "<select name=\"treevar_view_sortBy_2,0\">\n",
           "<select name=\"treevar_view_toggleviewelement_2,0\" "
           "onChange=\"this.form.submit();\">\n<option>\n",
           "Max rows:</td><td><input type=\"text\" size=\"3\" name=\"treevar_view_maxTableRows_2,0\" "
           "value=\"25\">",
           "name=\"treevar_view_maxTableRowsOffline_2,0\" value=\"10\"",
           "name=\"treevar_view_maxDepthOffline_2,0\" value=\"0\"",
           "<input type=\"hidden\" name=\"treevar_view_show_2,0\" value=\"false\"><input type=\"checkbox\" "
           "name=\"treevar_view_show_2,0\" value=\"true\">Visible</td>",
           "<input type=\"checkbox\" name=\"treevar_view_showOffline_2,0\" value=\"true\" checked>Visible "
           "offline</td>",
           "<td><b>Graph &lt;i&gt;</b></td></tr>\n",
           "The Type menu shows fields in the built database.",
           "Options menu items are parenthesized if hidden.",
       }) {
    // Not fatal, so one run lists all the missing pieces.
    EXPECT_TRUE(Has(html, part)) << part << "\n" << html;
  }
  // The last subview has no lower button; its duplicate button is also the
  // create row's.
  EXPECT_FALSE(Has(html, "lower this subview (2,1)")) << html;
  EXPECT_EQ(Count(html, "name=\"duplicate this subview (2,1)\""), 2u) << html;
  EXPECT_EQ(Count(html, "<a name=\"target\">"), 1u) << html;
  // Only the expanded subview draws its fields.
  EXPECT_FALSE(Has(html, "treevar_view_name_2,1")) << html;
  // The raw names must not appear anywhere, whether in an input value or in a plain heading; the
  // escaped forms are among the parts above.
  EXPECT_FALSE(Has(html, "<pages>")) << html;
  EXPECT_FALSE(Has(html, "Graph <i>")) << html;
}

TEST_F(ViewEditorTest, ACollapsedViewShowsOnlyItsNameEscaped) {
  At(0).name = "<b>x</b>";
  // The whole output is compared: a collapsed view draws no input fields or buttons, and nothing
  // of its subviews.
  EXPECT_EQ(Rows(0), "</td><td><b>&lt;b&gt;x&lt;/b&gt;</b>\n");
}

TEST_F(ViewEditorTest, AViewWithoutSubviewsOffersToCreateSubviewZero) {
  At(1).expanded = true;
  const std::string html = Rows(1);
  EXPECT_TRUE(Has(html, "name=\"treevar_view_name_1\"")) << html;
  EXPECT_TRUE(Has(html, "name=\"expand every subview (1)\"")) << html;
  EXPECT_TRUE(Has(html, "name=\"collapse every subview (1)\"")) << html;
  // Three image buttons: expand all, collapse all and the one that creates a subview. The last is
  // named like a duplicate button with index 0, although there is no subview to copy.
  EXPECT_EQ(Count(html, "<input type=\"image\""), 3u) << html;
  EXPECT_TRUE(Has(html, "name=\"duplicate this subview (1,0)\"")) << html;
  EXPECT_FALSE(Has(html, "delete this")) << html;
}

// Runs the same view through three states: no database, a built database with filters of its own,
// and a view that inherits from the page.
TEST_F(ViewEditorTest, FiltersAreDescribedOnlyForABuiltDatabase) {
  At(2).filters = "nofilters";
  // A collapsed subview draws no filter row. With both subviews expanded there are three rows: one
  // for the view and two for its subviews.
  At(2, 1).expanded = true;
  std::string html = Rows(2);
  EXPECT_EQ(Count(html, "Filters:</td><td>(unavailable until database is built)</td>"), 3u) << html;
  EXPECT_FALSE(Has(html, "JavaScript:")) << html;

  p.Hit(tables_test::kPage, "/a/<i>&.html", 3);
  p.Hit(tables_test::kHost, "h.example.com", 3);
  p.Write();
  // The last file a build writes, which marks the database built.
  WriteBytes(p.dir() + "/db/config", "");
  // The page item contains markup characters, so the description has to escape text that comes
  // from the log data.
  At(2, 0).filters = "singlefilter:page:/a/<i>&.html,singlefilter:hostname:h.example.com";
  html = Rows(2);
  const size_t subviewRow = html.find("JavaScript:editSubviewFilters(2, 0);");
  ASSERT_NE(subviewRow, std::string::npos) << html;
  EXPECT_TRUE(Has(html,
                  "Filters:</td><td>(none)<a href=\"JavaScript:editViewFilters('2');\">"
                  "&nbsp;&nbsp;&nbsp;&nbsp;(edit)</a></td></tr>\n"))
      << html;
  // Cuts the page just before subview 0's edit link. The last "Filters:" in what remains is then
  // that subview's own row and not the one of the view above it.
  const std::string row = html.substr(0, subviewRow);
  const size_t start = row.rfind("Filters:</td><td>");
  ASSERT_NE(start, std::string::npos) << html;
  const std::string description = row.substr(start);
  // rfind with position 0 can match only at the start, so this checks that the description begins
  // with the page filter.
  EXPECT_EQ(description.rfind("Filters:</td><td>page ", 0), 0u) << description;
  EXPECT_TRUE(Has(description, "&lt;i&gt;&amp;.html")) << description;
  EXPECT_FALSE(Has(description, "<i>")) << description;
  EXPECT_TRUE(Has(description, "<b>;</b> hostname ")) << description;
  EXPECT_TRUE(
      Has(html, "(use the enclosing view's filters)<a href=\"JavaScript:editSubviewFilters(2, 1);\">"))
      << html;
  At(2).filters = "inherit";
  EXPECT_TRUE(
      Has(Rows(2), "(use the enclosing page's filters)<a href=\"JavaScript:editViewFilters('2');\">"));
}

TEST_F(ViewEditorTest, TypeMenuListsFieldsAndTypesAndTheSetterMapsLabelsBack) {
  Subview &table = At(2, 0);
  AddTypeMenu_E(p.ts(), table, 2, 0);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  // The label is asked from the program instead of being written out, so the test keeps working if
  // its wording changes.
  const sstring pageLabel = TableViewLabel_E(p.ts(), tables_test::kPage);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_TRUE(Has(html, std::string("<option selected>") + pageLabel.c_str() + "\n")) << html;
  EXPECT_TRUE(Has(html, "<option name=calendar>Calendar\n")) << html;
  EXPECT_TRUE(Has(html, "<option name=date_graph>Graphs of traffic over time\n")) << html;
  EXPECT_EQ(Count(html, "<option"), 5u + kSubviewTypeCount) << html;
  // The options have no value attribute, so a browser submits their visible text. That is why the
  // setter below has to turn labels such as "Calendar" back into types such as "calendar".
  EXPECT_FALSE(Has(html, "value=")) << html;

  Set(2, "type", "Calendar", 0);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(table.type, "calendar");
  EXPECT_TRUE(table.IsType(kCalendarSubview));
  Set(2, "type", pageLabel.c_str(), 0);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(table.type, "field:page");
  // Going back to a table type must also bring back the elements that such a table offers, not
  // just the type's name.
  EXPECT_TRUE(table.IsViewElementAvailable("HitsColumn"));
  AddTypeMenu_E(p.ts(), At(2, 1), 2, 1);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_TRUE(Has(p.TakePage(), "<option name=date_graph selected>"));

  // A label of nothing keeps the type and fails.
  Set(2, "type", "no such label", 0);
  EXPECT_TRUE(p.ts().errorOccurred);
  EXPECT_TRUE(Has(p.TakeErrorText(), "ERROR_INTERNAL_MISC"));
  EXPECT_EQ(table.type, "field:page");
}

TEST_F(ViewEditorTest, ToggleMenuListsTheAvailableElementsHiddenOnesInParentheses) {
  Subview &table = At(2, 0);
  // Sets one element shown and one hidden, so both spellings of an entry can be checked whatever
  // the defaults are.
  table.SetViewElementVisibility("HitsColumn", true);
  table.SetViewElementVisibility("PageViewsPercentColumn", false);
  AddElementToggleMenu_E(p.ts(), table, 2, 0);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  EXPECT_TRUE(Has(html, "<option value=\"HitsColumn\">hits column\n")) << html;
  EXPECT_TRUE(Has(html, "<option value=\"PageViewsPercentColumn\">(page views percent column)\n")) << html;
  // One option for each available element. The menu's blank first option has no value attribute
  // and is not counted.
  EXPECT_EQ(Count(html, "<option value="), table.availableElements.size()) << html;
}

// One submitted field against the view it leaves ("" where nothing
// changes; a row count that is no whole number in range is refused), on a
// copy of view 2.
TEST_F(ViewEditorTest, EachAttributeIsSetFromTheForm) {
  struct Case {
    const char *attribute;
    const char *value;
    // -1 is the view itself, 0 and 1 are its subviews. The cases with 2 and -2 name no subview and
    // must change nothing without raising an error.
    long subview;
    const char *expected;
    // Set for values that are not whole numbers from 0 to 2147483647: "12 rows", an empty text,
    // "-3" and 2147483648, one above the limit. Blanks around a number are accepted, so " 12 "
    // gives 12.
    bool refused = false;
  } cases[] = {
      {"name", "New \"name\" %41 &1 #2", -1, "view [New \"name\" %41 &1 #2] [inherit]\n"},
      {"show", "true", -1, ""},
      {"name", "a\nb", 0, "  [a\nb] [field:page]"},
      {"show", "true", 0, "[Top <pages>] [field:page] [inherit] show show ["},
      {"showOffline", "false", 0, "[Top <pages>] [field:page] [inherit] hide hide ["},
      {"sortBy", "by bandwidth", 0, "[Top <pages>] [field:page] [inherit] hide show [bandwidth]"},
      {"sortBy", "alphabetically", 0, "[Top <pages>] [field:page] [inherit] hide show [alphabetically]"},
      {"maxTableRows", "7", 0, "] 7 10 0\n"},
      {"maxTableRows", " 12 ", 0, "] 12 10 0\n"},
      {"maxTableRows", "12 rows", 0, "", true},
      {"maxTableRows", "x", 0, "", true},
      {"maxTableRows", "-3", 0, "", true},
      {"maxTableRows", "", 0, "", true},
      {"maxTableRows", "2147483648", 0, "", true},
      {"maxTableRowsOffline", "99999999999", 0, "", true},
      {"maxDepthOffline", "abc", 0, "", true},
      {"maxTableRowsOffline", "2147483647", 0, "] 25 2147483647 0\n"},
      {"maxDepthOffline", "3", 0, "] 25 10 3\n"},
      {"toggleviewelement", "", 0, ""},
      {"nosuchattribute", "1", 0, ""},
      {"name", "x", 2, ""},
      {"name", "x", -2, ""},
      {"name", "Graph \"2\"", 1, "  [Graph \"2\"] [date_graph]"},
  };
  const std::string original = Describe(At(2));
  // Confirms the starting values that the expected texts differ from, so a changed default fails
  // here and not in a confusing way in the cases.
  ASSERT_TRUE(Has(original, "  [Top <pages>] [field:page] [inherit] hide show [")) << original;
  ASSERT_TRUE(Has(original, "] 25 10 0\n")) << original;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + " = " + c.value + " on " + std::to_string(c.subview));
    // Each case gets a fresh clone, so no case sees what an earlier one set.
    std::unique_ptr<View> copy(At(2).Clone());
    copy->SetAttributeFromForm_E(p.ts(), c.attribute, c.value, c.subview);
    if (c.refused) {
      // A refused number must both report the error and, by the comparison below, leave the old
      // value in place.
      EXPECT_TRUE(Has(p.TakeErrorText(), "ERROR_FORM_NUMBER_REFUSED"));
    } else {
      ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    }
    const std::string described = Describe(*copy);
    if (*c.expected) {
      EXPECT_TRUE(Has(described, c.expected)) << described;
      // Guards against an expected piece that the unchanged view contains already, with which a
      // setter that did nothing would pass.
      EXPECT_NE(described, original);
    } else {
      EXPECT_EQ(described, original);
    }
    // The copy is independent of the view it was made from.
    EXPECT_EQ(Describe(At(2)), original);
  }
}

TEST_F(ViewEditorTest, TogglingAnElementFlipsItAndOnlyForElementsTheSubviewOffers) {
  Subview &table = At(2, 0);
  // Starts from a known hidden state, so that the first toggle shows the element and the second
  // hides it again.
  table.SetViewElementVisibility("HitsColumn", false);
  Set(2, "toggleviewelement", "HitsColumn", 0);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_TRUE(table.IsViewElementVisible("HitsColumn"));
  Set(2, "toggleviewelement", "HitsColumn", 0);
  EXPECT_FALSE(table.IsViewElementVisible("HitsColumn"));
  const std::vector<sstring> before = table.visibleElements;
  // The value is taken as one name and not split at the comma. The subview offers no such element,
  // so the toggle is ignored without an error, even though HitsColumn alone would be valid.
  Set(2, "toggleviewelement", "Nothing,HitsColumn", 0);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(table.visibleElements, before);
}

// On a real profile: what the editor sets is what view_info writes and
// reads back.
TEST(ViewEditorProfileTest, EditedTextsReadBackExactly) {
  // Takes each text through the setter, the writer and the reader, and expects the same view and
  // the same written text at the end.
  views_test::ViewsProfile p;
  ClearViews_E(p.globals());
  View *view = new View(p.ts());
  p.views().push_back(view);
  view->subviews.push_back(std::make_unique<Subview>(p.ts(), "field:page"));
  view->subviews.push_back(std::make_unique<Subview>(p.ts(), "overview"));
  // Texts with characters that a stored format could treat specially: quotes, percent and
  // ampersand sequences, number signs, line breaks, tabs and markup, besides an empty text.
  const char *awkward[] = {
      "He said \"hi\"", "100%41 sure", "&1 and &065;", "Top #1 's", "two\nlines\r\nend", "tab\there", "",
      "<b>x</b>"};
  for (const char *text : awkward) {
    SCOPED_TRACE(text);
    view->SetAttributeFromForm_E(p.ts(), "name", text, -1);
    // The added " 0" makes the subview's name differ from the view's, so a swap of the two would
    // show.
    view->SetAttributeFromForm_E(p.ts(), "name", (std::string(text) + " 0").c_str(), 0);
    view->SetAttributeFromForm_E(p.ts(), "sortBy", text, 1);
    view->SetAttributeFromForm_E(p.ts(), "maxTableRows", "2147483647", 1);
    view->SetAttributeFromForm_E(p.ts(), "showOffline", "false", 0);
    ASSERT_EQ(p.TakeError(), "");
    // Taken after the setters, so the comparison covers what they stored and not the raw form
    // values.
    const std::string before = Describe(*view);
    // From here to the end of the loop body, text is the written view_info and no longer the
    // awkward text of the loop.
    const std::string text = p.ViewInfo();
    // Empties the list first, so that the views compared below can come only from reading the text
    // back.
    ClearViews_E(p.globals());
    p.Read(text);
    ASSERT_EQ(p.TakeError(), "") << text;
    ASSERT_EQ(p.views().size(), 1u) << text;
    // The old pointer no longer belongs to the list after clearing. The next round must edit the
    // view that was just read.
    view = p.views()[0];
    EXPECT_EQ(Describe(*view), before) << text;
    // Writing the view again must give the same text, so repeated saving does not change it, for
    // example by escaping twice.
    EXPECT_EQ(p.ViewInfo(), text);
  }
}

}  // namespace
