// The options and sort menus below a subview and the showing and hiding of
// view elements, on the report-table tests' profile.
#include "reports/subview_menus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/files.h"
#include "core/smalloc.h"
#include "tables/table_profile.h"
#include "views_fixture.h"

namespace {

using tables_test::Has;
using tables_test::TableProfile;

// View 0 holds two page tables, view 1 one host table and the date graph.
class SubviewMenusTest : public ::testing::Test {
 protected:
  // Clearing first makes indices 0 and 1 mean the two views added here. The current view number,
  // view and subview are set together, since ShowOrHideViewElement_E gets no view as an argument
  // and has to find its target through these globals.
  SubviewMenusTest() {
    ClearViews_E(p.globals());
    AddView("Pages", {"field:page", "field:page"});
    AddView("Hosts", {"field:hostname", "date_graph"});
    View *view = Views(p.ts())[0];
    p.globals().currentViewNumber = 0;
    p.globals().currentView = view;
    p.globals().currentSubview = view->subviews[0].get();
  }
  ~SubviewMenusTest() override {
    // Members are destroyed after this body runs, so the pointer is nulled to keep the teardown of
    // p from seeing freed memory.
    quarvel_free(p.config().pieChartColors);
    p.config().pieChartColors = nullptr;
  }
  // The view is built under a unique_ptr and then released, because the view list holds raw
  // pointers. Its subviews stay owned by the view.
  void AddView(const char *name, std::vector<const char *> types) {
    auto view = std::make_unique<View>(p.ts());
    view->name = name;
    for (const char *type : types) {
      auto subview = std::make_unique<Subview>(p.ts(), type);
      // SetViewElementVisibility stores even a name that the type does not offer. Without this
      // check the date graph would carry a HitsColumn entry and fail the every-view test below.
      if (subview->IsViewElementAvailable("HitsColumn"))
        subview->SetViewElementVisibility("HitsColumn", true);
      view->subviews.push_back(std::move(subview));
    }
    Views(p.ts()).push_back(view.release());
  }
  Subview &At(size_t view, size_t subview) { return *Views(p.ts())[view]->subviews[subview]; }
  // Gives "hidden" both for an element that was switched off and for one the type does not offer.
  std::string Visible(size_t view, size_t subview, const char *element) {
    return At(view, subview).IsViewElementVisible(element) ? "shown" : "hidden";
  }

  TableProfile p;
};

TEST_F(SubviewMenusTest, HidingAnElementByNameChangesOnlyTheCurrentView) {
  ASSERT_EQ(Visible(0, 0, "HitsColumn"), "shown");
  ShowOrHideViewElement_E(p.ts(), false, "HitsColumn");
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  // The current subview is (0, 0), yet (0, 1) must change with it: the scope is the whole current
  // view, and view 1 keeps its column.
  EXPECT_EQ(Visible(0, 0, "HitsColumn"), "hidden");
  EXPECT_EQ(Visible(0, 1, "HitsColumn"), "hidden");
  EXPECT_EQ(Visible(1, 0, "HitsColumn"), "shown");
  ShowOrHideViewElement_E(p.ts(), true, "HitsColumn");
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(Visible(0, 0, "HitsColumn"), "shown");
  EXPECT_EQ(Visible(0, 1, "HitsColumn"), "shown");
}

TEST_F(SubviewMenusTest, HidingAnElementByLabelInEveryView) {
  p.config().show_hide_menus_affect_all_views = 1;
  // The label stands in for the stored name here, so the call must first translate "hits column"
  // to HitsColumn.
  ShowOrHideViewElement_E(p.ts(), false, "hits column");
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(Visible(0, 0, "HitsColumn"), "hidden");
  EXPECT_EQ(Visible(0, 1, "HitsColumn"), "hidden");
  EXPECT_EQ(Visible(1, 0, "HitsColumn"), "hidden");
  // The date graph does not offer the column and gets no entry for it.
  for (const sstring &name : At(1, 1).visibleElements) EXPECT_NE(std::string(name.c_str()), "HitsColumn");
}

TEST_F(SubviewMenusTest, UnknownElementChangesNothing) {
  // This has to be a copy; a reference would compare the list with itself.
  const std::vector<sstring> before = At(0, 0).visibleElements;
  ShowOrHideViewElement_E(p.ts(), true, "<script>NoSuchElement");
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(At(0, 0).visibleElements, before);
}

// On a real profile with its configuration writers.
TEST(ShowOrHideViewElementTest, ChangeIsWrittenOnlyToATemporaryConfiguration) {
  views_test::ViewsProfile p;
  SetViewDefaults_E(p.ts());
  ASSERT_EQ(p.TakeError(), "");
  ASSERT_FALSE(p.views().empty());
  View *view = p.views()[0];
  ASSERT_FALSE(view->subviews.empty());
  Subview &subview = *view->subviews[0];
  ASSERT_FALSE(subview.availableElements.empty());
  const sstring element = subview.availableElements[0];
  // Starting from visible makes the hide below a real change, so the later "not visible" check
  // cannot pass by default.
  subview.SetViewElementVisibility(element, true);
  p.globals().currentViewNumber = 0;
  p.globals().currentView = view;
  p.globals().currentSubview = &subview;

  const std::string info = GetLogAnalysisInfoDirectory().c_str();
  // With a path under Configs the change takes effect in memory, but no file may appear. The same
  // call with a path under TempConfigs must write one.
  const std::string profile = info + "Configs/site.cfg";
  p.globals().currentConfigPathname = profile.c_str();
  ShowOrHideViewElement_E(p.ts(), false, element);
  ASSERT_EQ(p.TakeError(), "");
  EXPECT_FALSE(std::filesystem::exists(profile));
  EXPECT_FALSE(subview.IsViewElementVisible(element));

  const std::string temporary = info + "TempConfigs/1/x/site";
  std::filesystem::create_directories(info + "TempConfigs/1/x");
  p.globals().currentConfigPathname = temporary.c_str();
  ShowOrHideViewElement_E(p.ts(), true, element);
  ASSERT_EQ(p.TakeError(), "");
  EXPECT_TRUE(subview.IsViewElementVisible(element));
  ASSERT_TRUE(std::filesystem::exists(temporary));
  EXPECT_NE(test_files::ReadFile(temporary).find(element.c_str()), std::string::npos);
  // Neither global is left pointing into the views when p is torn down.
  p.globals().currentView = nullptr;
  p.globals().currentSubview = nullptr;
}

TEST_F(SubviewMenusTest, OptionsMenuOffersEveryElementWithShowOrHide) {
  Subview &graph = At(1, 1);
  // Hidden on purpose, so that at least one entry must read "show" and link to
  // cgionly_showviewelement_.
  graph.SetViewElementVisibility("OnlyBottomLevelItems", false);
  PageDescriptor page(p.ts());
  // The pair -1, -1 yields the plain menu name; the next test passes 2, 3 and expects the suffix
  // "_2,3".
  GenerateShowHideMenu_E(p.ts(), graph, &page, -1, -1);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  EXPECT_TRUE(Has(html, "Options:\n")) << html;
  EXPECT_TRUE(Has(html,
                  "<select name=cgionly_viewelement class=\"FormLt1\" "
                  "onChange=\"location=this.options[this.selectedIndex].value;\">\n<option value="))
      << html;
  EXPECT_TRUE(Has(html, "cgionly_showviewelement_OnlyBottomLevelItems")) << html;
  EXPECT_TRUE(Has(html, ">show ")) << html;
  EXPECT_FALSE(Has(html, "HitsColumn")) << html;
  size_t options = 0;
  for (size_t at = html.find("<option value="); at != std::string::npos;
       at = html.find("<option value=", at + 1))
    options++;
  // The menu holds one option for each offered element and one more besides.
  EXPECT_EQ(options, graph.availableElements.size() + 1) << html;
  for (const sstring &element : graph.availableElements) {
    // The link carries the opposite of the present state: a visible element gets the hide command,
    // a hidden one the show command.
    const std::string word = std::string(graph.IsViewElementVisible(element) ? "cgionly_hideviewelement_"
                                                                             : "cgionly_showviewelement_") +
                             element.c_str();
    EXPECT_TRUE(Has(html, word)) << word << "\n" << html;
  }
  EXPECT_TRUE(Has(html, "</select></font>")) << html;
}

TEST_F(SubviewMenusTest, OptionsMenuNameSuffix) {
  PageDescriptor page(p.ts());
  GenerateShowHideMenu_E(p.ts(), At(0, 0), &page, 2, 3);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_TRUE(Has(p.TakePage(), "<select name=cgionly_viewelement_2,3 "));
}

TEST_F(SubviewMenusTest, SortMenuSelectsTheCurrentSortByLabel) {
  Subview &table = At(0, 0);
  const sstring label = SortOrderLabel_E(p.ts(), "page_views");
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  // The label is stored instead of the name "page_views", so the menu must match either form to
  // mark the right entry.
  table.sortBy = label;
  PageDescriptor page(p.ts());
  GenerateSortByMenu_E(p.ts(), table, &page);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  EXPECT_TRUE(Has(html, "<select name=\"cgionly_sortmenu\" class=\"FormLt1\" ")) << html;
  const size_t selected = html.find("<option selected value=");
  ASSERT_NE(selected, std::string::npos) << html;
  // Equal first and last positions prove that exactly one option is selected.
  EXPECT_EQ(selected, html.rfind("<option selected")) << html;
  // The search is cut at the end of the selected line, since every other option also has a
  // cgionly_changesort_ link.
  EXPECT_TRUE(
      Has(html.substr(selected, html.find('\n', selected) - selected), "cgionly_changesort_page_views"))
      << html;
  EXPECT_TRUE(Has(html, "</select>\n")) << html;
}

TEST_F(SubviewMenusTest, DateGraphSortsOnlyChronologically) {
  p.globals().currentSubview = &At(1, 1);
  PageDescriptor page(p.ts());
  GenerateSortByMenu_E(p.ts(), At(1, 1), &page);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  size_t options = 0;
  // Matching the bare tag also counts an option that is written as selected.
  for (size_t at = html.find("<option"); at != std::string::npos; at = html.find("<option", at + 1))
    options++;
  EXPECT_EQ(options, 2u) << html;
  EXPECT_TRUE(Has(html, "cgionly_changesort_chronologically")) << html;
  EXPECT_TRUE(Has(html, "cgionly_changesort_reverse_chronologically")) << html;
}

TEST_F(SubviewMenusTest, NoSortMenuForAnOverview) {
  Subview overview(p.ts(), "overview");
  PageDescriptor page(p.ts());
  GenerateSortByMenu_E(p.ts(), overview, &page);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(p.TakePage(), "");
}

TEST_F(SubviewMenusTest, EditorSortFieldSubmitsLabels) {
  AddSortMenu_E(p.ts(), At(0, 0), nullptr, 1, 2, "page_views");
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // Without a value attribute a browser submits the option's text, which here is the label.
  EXPECT_EQ(html.rfind("<select name=\"treevar_view_sortBy_1,2\">\n<option", 0), 0u) << html;
  EXPECT_FALSE(Has(html, "value=")) << html;
  EXPECT_TRUE(Has(html, "<option selected> ")) << html;
}

}  // namespace
