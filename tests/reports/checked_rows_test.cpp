// Rows checked in a table and submitted with the page form: the page shows
// those rows of the table's field, and its filters say so; a field number
// that names no field of the profile changes nothing.
#include <string>

#include "control/main_body.h"
#include "core/globals.h"
#include "reports/page_body.h"
#include "reports/page_descriptor.h"
#include "reports/report_hooks.h"
#include "reports/summary_toolbar_registration.h"
#include "reports/table_subviews_profile.h"
#include "reports/table_subviews_registration.h"
#include "reports/view.h"
#include "reports/view_menus_registration.h"

namespace {

using namespace tables_test;

class CheckedRows : public ::testing::Test {
 protected:
  CheckedRows() {
    executableName = "quarvel";
    RegisterTableSubviews();
    RegisterViewMenus();
    RegisterFilterSummaryAndToolbar();
    // Each page gets one hit, so a row missing from the table is missing because of the filter,
    // not its count.
    for (const char *page : {"/a.html", "/b.html", "/c.html"}) p.Hit(kPage, page, 1);
    p.Write();
    // The view and its table show the page's own filters.
    p.UseView("field:page", {"HitsColumn"}).filters = "inherit";
    static_cast<View *>(p.globals().currentView)->filters = "inherit";
    p.globals().interactive = false;
    p.config().configuration_mode = "export_view_table";
    p.config().active_statistics_view = "0";
    if (!p.config().pageFilter) p.config().pageFilter = new PageDescriptor(p.ts());
  }
  // Frees the map that Submit makes on its first call; without a Submit the pointer is null and
  // the delete does nothing.
  ~CheckedRows() {
    delete p.globals().cgiVariables;
    p.globals().cgiVariables = nullptr;
    reportHooks = savedReportHooks;
    executableName = "";
  }
  void Submit(const std::string &field, const std::string &items) {
    if (!p.globals().cgiVariables) p.globals().cgiVariables = new std::map<sstring, sstring>;
    (*p.globals().cgiVariables)["cgionly_table_dbfieldnum"] = field.c_str();
    p.globals().checkedLimitItems = items.c_str();
  }
  // Builds the submitted form of two checked rows from their item numbers: 5 and 7 would give
  // "*5;*7;".
  std::string Checked(const char *a, const char *b) {
    return "*" + std::to_string(p.Num(kPage, a)) + ";*" + std::to_string(p.Num(kPage, b)) + ";";
  }
  // Copied by its initializer, before p is made and before the constructor registers anything.
  // Keep it declared ahead of p.
  ReportHooks savedReportHooks = reportHooks;
  table_subviews_test::SubviewProfile p;
};

// The rows go in as item numbers and must come out as item texts, both in the profile's filter and
// in the page's.
TEST_F(CheckedRows, ThePageShowsTheCheckedRowsOfTheTablesField) {
  Submit(std::to_string(kPage), Checked("/a.html", "/c.html"));
  PageDescriptor page(p.ts());
  GenerateStatisticsPage_E(p.ts(), page);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(std::string(p.config().filters.c_str()), "multifilter:page:/a.html;/c.html");
  EXPECT_EQ(std::string(p.config().pageFilter->AsString_E().c_str()), "multifilter:page:/a.html;/c.html");
  const std::string html = p.TakePage();
  EXPECT_TRUE(Has(html, "/a.html")) << html;
  EXPECT_TRUE(Has(html, "/c.html")) << html;
  // The unchecked page has the same hits as the others, so its absence shows that the filter
  // reached the table.
  EXPECT_FALSE(Has(html, "/b.html")) << html;
}

TEST_F(CheckedRows, AFieldNumberOutsideTheProfileChangesNothing) {
  // One number below the range, the first one above it and one far above it.
  for (const std::string &field : {std::string("-1"), std::to_string(kAgent + 1), std::string("99")}) {
    SCOPED_TRACE(field);
    Submit(field, Checked("/a.html", "/c.html"));
    PageDescriptor page(p.ts());
    GenerateStatisticsPage_E(p.ts(), page);
    ASSERT_TRUE(p.ts().errorOccurred);
    EXPECT_TRUE(Has(p.TakeErrorText(), "is not a database field of this profile"));
    EXPECT_EQ(std::string(p.config().pageFilter->AsString_E().c_str()), "nofilters");
    // Discards this round's output so that it does not run into the next round's page.
    p.TakePage();
  }
}

}  // namespace
