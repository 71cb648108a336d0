// The current view of a statistics page, the view sidebar and the view
// menu, on the report-table tests' profile with several views.
#include "reports/view_menu.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/language_variables.h"
#include "core/smalloc.h"
#include "tables/table_profile.h"

namespace {

using tables_test::Has;
using tables_test::TableProfile;

// The views 0 "Pages", 1 "Host names", 2 "Secret" (hidden on live pages),
// 3 "Summary" (one overview subview) and 4 "<b>Bold</b> dates" (a name
// holding markup).
class ViewMenuTest : public ::testing::Test {
 protected:
  ViewMenuTest() {
    // The tests address the views by position, so the list is emptied first and the order of the
    // calls below fixes the numbers 0 to 4.
    ClearViews_E(p.globals());
    AddView("Pages", {"field:page"});
    AddView("Host names", {"field:hostname"});
    AddView("Secret", {"field:agent"}, false);
    AddView("Summary", {"overview"});
    AddView("<b>Bold</b> dates", {"date_graph"});
    p.globals().currentViewNumber = 0;
    // These two settings give the output its fixed parts: /quarvel is the program in front of the
    // ? in a link, and the last part of the pathname, site, is the profile named in the query. The
    // whole pathname reappears in the hidden field of the menu.
    p.globals().executablePath = "/quarvel";
    p.globals().currentConfigPathname = "/info/TempConfigs/1/x/site";
  }
  ~ViewMenuTest() override {
    quarvel_free(p.config().pieChartColors);
    p.config().pieChartColors = nullptr;
    delete p.globals().cgiVariables;
    p.globals().cgiVariables = nullptr;
  }

  void AddView(const char *name, std::vector<const char *> types, bool shown = true) {
    auto view = std::make_unique<View>(p.ts());
    view->name = name;
    for (const char *type : types) {
      auto subview = std::make_unique<Subview>(p.ts(), type);
      subview->show = shown;
      view->subviews.push_back(std::move(subview));
    }
    Views(p.ts()).push_back(view.release());
  }
  void SetForm(const char *name, const char *value) {
    if (!p.globals().cgiVariables) p.globals().cgiVariables = new std::map<sstring, sstring>;
    (*p.globals().cgiVariables)[name] = value;
  }
  // The view number active_statistics_view gives, or the error key.
  std::string ViewFor(const char *text, const char *mode = "create_database") {
    p.config().active_statistics_view = text;
    p.config().configuration_mode = mode;
    // 77 is no position in a list of five views, so finding it afterwards proves that a failed
    // call left the number alone.
    p.globals().currentViewNumber = 77;
    ComputeCurrentViewNum_E(p.ts());
    if (p.ts().errorOccurred) return p.TakeErrorText();
    return std::to_string(p.globals().currentViewNumber);
  }
  // The current subview is that of the current view.
  void Select(long n) {
    // The number, the view and the subview are set together so that they agree. n must be the
    // position of an existing view that has at least one subview.
    p.globals().currentViewNumber = n;
    View *view = Views(p.ts())[static_cast<size_t>(n)];
    p.globals().currentView = view;
    p.globals().currentSubview = view->subviews[0].get();
  }

  TableProfile p;
};

TEST_F(ViewMenuTest, ActiveViewGivesTheViewNumber) {
  // A number selects by position, and the hidden view counts: 2 is Secret. Names match without
  // regard to case. The word overview is no view's name here but gives 3, whose one subview is of
  // type overview; NsNu, calendar and initial give the first view.
  const struct {
    const char *text;
    const char *mode;
    const char *expected;
  } cases[] = {
      {"2", "create_database", "2"},
      {"4", "create_database", "4"},
      {"0", "create_database", "0"},
      {"NsNu", "create_database", "0"},
      {"host NAMES", "create_database", "1"},
      {"<b>bold</b> DATES", "create_database", "4"},
      // The hidden view is counted but matched by name only where views
      // are named for export or mail.
      {"Secret", "export_view_table", "2"},
      {"secret", "send_view_by_email", "2"},
      {"calendar", "create_database", "0"},
      {"initial", "create_database", "0"},
      {"overview", "create_database", "3"},
      {"Overview", "create_database", "3"},
      {"summary", "create_database", "3"},
  };
  for (const auto &c : cases) EXPECT_EQ(ViewFor(c.text, c.mode), c.expected) << c.text << " " << c.mode;
}

TEST_F(ViewMenuTest, UnknownOrOutOfRangeViewFailsAndKeepsTheNumber) {
  EXPECT_TRUE(Has(ViewFor("5"), "{ERROR_INVALID_VIEW_NUMBER}"));
  EXPECT_EQ(p.globals().currentViewNumber, 77);
  // A view number is digits alone: anything else is a name, and these name
  // no view.
  for (const char *text : {"-3", "-1", "3x", "+3", "1e3", " 3", "3 ", "0x2", ""}) {
    EXPECT_TRUE(Has(ViewFor(text), "{ERROR_UNKNOWN_VIEW}")) << "\"" << text << "\"";
    EXPECT_EQ(p.globals().currentViewNumber, 77);
  }
  // Twenty digits are still a number, though one too large for 64 bits, so the error is the one
  // for a bad number and not the one for an unknown name.
  EXPECT_TRUE(Has(ViewFor("99999999999999999999"), "{ERROR_INVALID_VIEW_NUMBER}"));
  EXPECT_TRUE(Has(ViewFor("Secret"), "{ERROR_UNKNOWN_VIEW}"));
  // Braces would form a reference when the error text is expanded, so they are stored as %7B and
  // %7D; the <i> is left as it is in the stored parameter.
  const std::string unknown = ViewFor("{PARAM2}<i>");
  EXPECT_TRUE(Has(unknown, "{ERROR_UNKNOWN_VIEW}")) << unknown;
  EXPECT_EQ(p.globals().currentViewNumber, 77);
  sstring param;
  ASSERT_TRUE(GetLanguageModuleLocalVariable(p.ts(), "PARAM1", param));
  // The request's text cannot act as a dictionary reference.
  EXPECT_EQ(std::string(param.c_str()), "%7BPARAM2%7D<i>");
}

TEST_F(ViewMenuTest, OverviewWithoutAnOverviewViewIsTheFirstView) {
  // With a second subview, Summary no longer consists of one overview, so the word finds no such
  // view and falls back to view 0 without an error.
  Views(p.ts())[3]->subviews.push_back(std::make_unique<Subview>(p.ts(), "field:page"));
  EXPECT_EQ(ViewFor("overview"), "0");
}

TEST_F(ViewMenuTest, FormSwitchesToANamedView) {
  // The text after the fixed prefix is a view name. It overrides the 0 that ViewFor sets and is
  // written back to active_statistics_view. The shorter value used further down names no view, so
  // the 4 passed there stands.
  SetForm("cgionly_doChecksOptionNum", "limit_to_checked_and_switch_to_view_Host names");
  EXPECT_EQ(ViewFor("0"), "1");
  EXPECT_EQ(std::string(p.config().active_statistics_view.c_str()), "Host names");
  SetForm("cgionly_doChecksOptionNum", "limit_to_checked");
  EXPECT_EQ(ViewFor("4"), "4");
}

TEST_F(ViewMenuTest, SidebarMarksTheCurrentViewAndEscapesNames) {
  Select(1);
  PageDescriptor page(p.ts());
  GenerateViewSidebar_E(p.ts(), page);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  EXPECT_EQ(
      html.rfind("<table border=\"0\" align=\"center\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\">"
                 "<tr><td>\n",
                 0),
      0u)
      << html;
  EXPECT_TRUE(Has(html,
                  "<a href=\"/quarvel?view+%22site%22\">&nbsp;<font color=\"#000000\"><b>start&nbsp;over"
                  "</b></font></a>\n"))
      << html;
  // The current view is written without a link.
  EXPECT_TRUE(Has(html, "&nbsp;Host&nbsp;names")) << html;
  EXPECT_FALSE(Has(html, ">&nbsp;Host&nbsp;names</a>")) << html;
  EXPECT_TRUE(Has(html, "&nbsp;Pages</a>\n")) << html;
  // In the sidebar a name is escaped for HTML and its blanks become &nbsp;, so markup in a view
  // name is shown as text.
  EXPECT_TRUE(Has(html, "&lt;b&gt;Bold&lt;/b&gt;&nbsp;dates")) << html;
  EXPECT_FALSE(Has(html, "<b>Bold")) << html;
  // A hidden view is left out without hidden_views_url.
  EXPECT_FALSE(Has(html, "Secret")) << html;
  EXPECT_EQ(html.substr(html.size() - 20), "</td></tr>\n</table>\n") << html;
}

TEST_F(ViewMenuTest, SidebarShowsHiddenViewsGreyWithTheirURL) {
  Select(0);
  // The URL holds an & and double quotes because it lands in an href attribute: they must come out
  // as &amp; and &quot;, or the first quote would end the attribute.
  p.config().hidden_views_url = "/hidden?a=1&b=\"2\"";
  PageDescriptor page(p.ts());
  GenerateViewSidebar_E(p.ts(), page);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  EXPECT_TRUE(Has(html,
                  "<a href=\"/hidden?a=1&amp;b=&quot;2&quot;\">&nbsp;<font color=\"#808080\">Secret</font>"
                  "</a>\n"))
      << html;
}

TEST_F(ViewMenuTest, SidebarDimsATableNoCrossReferenceHolds) {
  Select(3);
  PageDescriptor page(p.ts());
  // Each field has a group of its own: no group holds the pages together
  // with a limited host name.
  page.SetFieldLimit(tables_test::kHost, "matches:*example*");
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  GenerateViewSidebar_E(p.ts(), page);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  // Pages would need the page field together with the limited host name, which no group holds, so
  // it is dimmed. Host names needs the host name field alone, and that field's own group has it.
  EXPECT_TRUE(Has(html, "&nbsp;<font color=\"#ff6060\">Pages</font></a>\n")) << html;
  EXPECT_TRUE(Has(html, "&nbsp;Host&nbsp;names</a>\n")) << html;
}

TEST_F(ViewMenuTest, SidebarWithoutViewsIsAnEmptyTable) {
  ClearViews_E(p.globals());
  PageDescriptor page(p.ts());
  GenerateViewSidebar_E(p.ts(), page);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(
      p.TakePage(),
      "<table border=\"0\" align=\"center\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\"></table>\n");
}

TEST_F(ViewMenuTest, MenuSelectsTheCurrentViewAndEscapesNames) {
  Select(4);
  // ViewMenu is put on both lists, shown and offered, so that the test does not depend on what a
  // date_graph subview brings by itself.
  Views(p.ts())[4]->subviews[0]->SetViewElementVisibility("ViewMenu", true);
  Views(p.ts())[4]->subviews[0]->availableElements.push_back("ViewMenu");
  PageDescriptor page(p.ts());
  GenerateViewMenu_E(p.ts(), page);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  EXPECT_TRUE(Has(html, "<center>\n<input type=\"hidden\" name=rfcf value=\"/info/TempConfigs/1/x/site\">\n"))
      << html;
  EXPECT_TRUE(Has(html, "Views: ")) << html;
  EXPECT_TRUE(Has(html,
                  "<select name=\"cgionly_viewmenu\" class=\"FormLt1\" "
                  "onChange=\"location=this.options[this.selectedIndex].value;\">\n"))
      << html;
  EXPECT_TRUE(Has(html, "<option selected  value=")) << html;
  // Unlike in the sidebar, the blanks of a name stay blanks in an option; the markup is escaped in
  // both.
  EXPECT_TRUE(Has(html, "> &lt;b&gt;Bold&lt;/b&gt; dates\n")) << html;
  // The first and the last occurrence are at the same place, so exactly one option is selected.
  EXPECT_EQ(html.find("<option selected"), html.rfind("<option selected")) << html;
  EXPECT_TRUE(Has(html, "> Pages\n")) << html;
  EXPECT_FALSE(Has(html, "Secret")) << html;
  EXPECT_TRUE(Has(html, "</select>\n")) << html;
  EXPECT_EQ(html.substr(html.size() - 14), "<p>\n</center>\n") << html;
}

TEST_F(ViewMenuTest, MenuIsLeftOutWhenHiddenOrMailed) {
  Select(0);
  PageDescriptor page(p.ts());
  Subview &subview = *Views(p.ts())[0]->subviews[0];
  subview.SetViewElementVisibility("ViewMenu", false);
  GenerateViewMenu_E(p.ts(), page);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(p.TakePage(), "");
  // The element is switched on again, so the second empty page is due to the mail mode and not to
  // the hidden element.
  subview.SetViewElementVisibility("ViewMenu", true);
  p.config().configuration_mode = "send_view_by_email";
  GenerateViewMenu_E(p.ts(), page);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(p.TakePage(), "");
}

}  // namespace
