// The toolbar under a table on a real database: which row-count links it
// offers for the rows the table showed, the export and expand links, and
// that its links carry the page's own filters.
#include "reports/table_toolbar.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config_command.h"
#include "control/main_body.h"
#include "reports/field_limit.h"
#include "reports/summary_toolbar_registration.h"
#include "tables/generate_html_table.h"
#include "tables/table_profile.h"

namespace {

using namespace tables_test;

// The start of each link expected here. It opens a quote that Link closes after adding its words,
// and its "nofilters" is the pageFilterText set by the fixture.
const char kBase[] = "\"quarvel?rfcf+%22/info/TempConfigs/1/x/site%22+cm+vs+filters+nofilters+asv+0+";

const char kFont[] =
    "<font color=\"#000000\" size=-2 face=\"Verdana,Arial,Helvetica,Geneva,SunSans-Regular,Swiss\">";

// Fixture with two pages of hits and a live page. The toolbar takes its row counts from globals
// that a table normally leaves behind, so ToolBar sets them by hand, draws and returns the text.
// Link and Grey build the two forms an entry can have, available and greyed out.
class TableToolBar : public ::testing::Test {
 protected:
  TableToolBar() {
    executableName = "quarvel";
    RegisterFilterSummaryAndToolbar();
    p.Hit(kPage, "/docs/a.html", 3);
    p.Hit(kPage, "/index.html", 2);
    p.Write();
    p.UseView("field:page", {"MoreFewerAllLinks"});
    // The configuration holds a raw pointer, so the destructor deletes the filter and clears the
    // pointer while the profile still exists.
    p.config().pageFilter = new PageDescriptor(p.ts());
    p.globals().pageFilterText = "nofilters";
  }
  ~TableToolBar() {
    delete p.config().pageFilter;
    p.config().pageFilter = nullptr;
    // The member copy was taken before the constructor registered the toolbar, so this undoes the
    // registration for later tests.
    tableHooks = savedTableHooks;
    executableName = "";
  }
  std::string ToolBar(uint32_t shown, uint32_t cut, bool exportLinks = true, bool expandPaths = false) {
    p.globals().tableRowsShown = shown;
    p.globals().tableRowsCut = cut;
    GenerateTableToolBar_E(p.ts(), page, exportLinks, expandPaths);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    return p.TakePage();
  }
  // Each entry in the toolbar's font.
  static std::string Link(const std::string &words, const char *text) {
    return kFont + std::string("<a href=") + kBase + words + "\">" + text + "</a>\n</font>";
  }
  static std::string Grey(const char *text) {
    return kFont + std::string("<font color=\"#808080\">") + text + "</font>\n</font>";
  }
  TableHooks savedTableHooks = tableHooks;
  TableProfile p;
  // Declared after p because its initializer uses p.ts().
  PageDescriptor page{p.ts()};
};

// More doubles the rows shown and fewer halves them, rounding down: 20 gives 40 and 10, 7 gives 3.
// With nothing cut, more and all are grey, and a single row can't be halved, so all four are grey.
// "All rows" asks for 2147483647, the largest signed 32-bit number.
TEST_F(TableToolBar, RowCountLinksFollowTheRowsShownAndLeftOut) {
  struct Case {
    uint32_t shown, cut;
    std::string more, fewer, ten, all;
  } cases[] = {
      {20, 15, Link("maxrows:40", "more rows"), Link("maxrows:10", "fewer rows"),
       Link("maxrows:10", "10 rows"), Link("maxrows:2147483647", "all rows")},
      {7, 0, Grey("more rows"), Link("maxrows:3", "fewer rows"), Link("maxrows:10", "10 rows"),
       Grey("all rows")},
      {1, 0, Grey("more rows"), Grey("fewer rows"), Grey("10 rows"), Grey("all rows")},
  };
  for (const Case &c : cases) {
    const std::string html = ToolBar(c.shown, c.cut);
    const std::string sep = "&nbsp;|&nbsp;\n";
    // Compared as a whole, so the order, the separators and the lack of one after the last entry
    // are fixed too.
    EXPECT_EQ(html, "&nbsp;&nbsp;&nbsp;\n&nbsp;&nbsp;&nbsp;\n" + c.more + sep + c.fewer + sep + c.ten + sep +
                        c.all + sep + Link("iso+exportvisible", "export table") + sep +
                        Link("iso+exportall", "export all"))
        << c.shown << " of " << c.shown + c.cut;
  }
}

TEST_F(TableToolBar, NoRowsOrAPageThatIsNotLiveWriteNoToolbar) {
  EXPECT_EQ(ToolBar(0, 0), "");
  // Now there are rows to offer links for, so the empty result comes from the page not being live.
  p.globals().interactive = false;
  EXPECT_EQ(ToolBar(20, 15), "");
}

TEST_F(TableToolBar, ExpandAllPathsOnlyWhenAskedAndExportsOnlyWithExportLinks) {
  const std::string html = ToolBar(5, 0, false, true);
  EXPECT_FALSE(Has(html, "export")) << html;
  // Either spelling of the arrow is accepted, as an entity or as a bare character.
  EXPECT_TRUE(Has(html, "&nbsp;|&nbsp;\n" + Link("iso+expandallpaths", "expand all &gt; ")) ||
              Has(html, "iso+expandallpaths\">expand all > "))
      << html;
  EXPECT_FALSE(Has(ToolBar(5, 0), "expandallpaths"));
}

TEST_F(TableToolBar, LinksCarryThePageFiltersNotTheSubviews) {
  // The table's page is narrowed by a subview; the links keep the page's own.
  page.SetFieldLimit(kPage, new FieldLimit(p.ts(), kPage, p.Num(kPage, "/index.html")));
  std::string html = ToolBar(5, 0);
  // Half of 5 rounds down to 2. The closing quote in the expected text keeps a longer number such
  // as 20 from matching.
  EXPECT_TRUE(Has(html, std::string(kBase) + "maxrows:2\"")) << html;
  EXPECT_FALSE(Has(html, "index.html")) << html;
  // The filters option is rewritten from the configuration's page filter,
  // also on a page that shows no toolbar.
  p.globals().interactive = false;
  // Changes the configuration's filter, not the page's. The filters option read below must
  // therefore show "/docs/a.html" and not the "/index.html" of the narrowed page.
  p.config().pageFilter->SetFieldLimit(kPage, new FieldLimit(p.ts(), kPage, p.Num(kPage, "/docs/a.html")));
  EXPECT_EQ(ToolBar(5, 0), "");
  const std::string filters = GetStringConfigVar_E(p.ts(), "filters", 0);
  EXPECT_TRUE(Has(filters, "/docs/a.html")) << filters;
}

TEST_F(TableToolBar, ASessionsTableAsksTheSessionAnalysisBeforeOfferingExportAll) {
  p.UseView("sessions", {"MoreFewerAllLinks"});
  // Set directly instead of through ToolBar, which would report the error expected here as a
  // failure.
  p.globals().tableRowsShown = 3;
  GenerateTableToolBar_E(p.ts(), page, true, false);
  ASSERT_TRUE(p.ts().errorOccurred);
  EXPECT_TRUE(Has(p.TakeErrorText(), "session analysis is not available yet"));
  // Without export links it is not asked.
  p.TakePage();
  EXPECT_TRUE(Has(ToolBar(3, 0, false), "fewer rows"));
}

// No row count is set by hand here: drawing the table must lead to its toolbar without help. The
// rows are built directly, 2 hits each, which gives a total of 4 and a maximum of 2.
TEST_F(TableToolBar, ATableWritesItsToolbarUnderItself) {
  p.UseView("field:page", {"HitsColumn", "MoreFewerAllLinks"});
  TableRows rows;
  SortedInfo totals, maxima;
  for (const char *item : {"/docs/a.html", "/index.html"}) {
    SortedInfo row;
    row.hits = 2;
    rows.push_back({p.Num(kPage, item), row});
    totals.hits += 2;
  }
  maxima.hits = 2;
  GenerateHTMLTable_E(p.ts(), rows, page, kPage, maxima, totals, 0);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  EXPECT_TRUE(Has(html, Link("iso+exportvisible", "export table"))) << html;
  EXPECT_TRUE(Has(html, Link("iso+exportall", "export all"))) << html;
  EXPECT_FALSE(Has(html, "expandallpaths")) << html;
}

}  // namespace
