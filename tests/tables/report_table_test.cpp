// The report table: headings, row limits and the remainder row, value,
// percent and bar cells, the summary rows and the comma-separated export.
#include "tables/generate_html_table.h"

#include "control/main_body.h"
#include "tables/generate_html_cutoffs_row.h"
#include "tables/generate_html_row.h"
#include "tables/table_profile.h"

namespace {

using namespace tables_test;

const std::vector<const char *> kValueColumns = {"HitsColumn", "HitsPercentColumn", "BytesColumn",
                                                 "VisitorsColumn"};

// Each test picks its columns with UseView, hands over rows with their totals and maxima, and then
// searches the text taken from the page for fragments of HTML. The executable name is a global
// that goes into the links of the table, so it is set here and emptied again for the tests that
// follow.
class ReportTable : public ::testing::Test {
 protected:
  ReportTable() { executableName = "quarvel"; }
  ~ReportTable() { executableName = ""; }
  // n page rows "/p1" ... with hits n, n-1, ... 1.
  TableRows PageRows(long n, SortedInfo &totals, SortedInfo &maxima) {
    TableRows rows;
    for (long i = 1; i <= n; i++) {
      SortedInfo row;
      // Hits fall by one from row to row, so the rows arrive already sorted: n = 3 gives 3, 2, 1.
      // The maxima below rely on this and are read from the first row alone.
      row.hits = static_cast<uint64_t>(n - i + 1);
      row.pageViews = row.hits;
      // With 1536 bytes a hit, a row of 3 hits has 4608 bytes, the number the export test expects.
      row.bytes = 1536.0 * static_cast<double>(row.hits);
      row.visitors = 1;
      rows.push_back({p.Num(kPage, ("/p" + std::to_string(i)).c_str()), row});
      // The totals are added to, not reset, so a caller has to pass fresh ones for each list.
      totals.hits += row.hits;
      totals.pageViews += row.pageViews;
      totals.bytes += row.bytes;
      totals.visitors += 1;
    }
    // Without rows there is no first row to read; the maximum of hits is then 1 and that of bytes
    // 0.
    maxima.hits = rows.empty() ? 1 : rows[0].second.hits;
    maxima.pageViews = maxima.hits;
    maxima.bytes = rows.empty() ? 0 : rows[0].second.bytes;
    maxima.visitors = 1;
    return rows;
  }
  // Runs the generator on an unfiltered page and takes the whole page text, so a second call
  // within a test sees its own table only. An error during the run fails the test here; a test
  // that expects one has to call the generator itself.
  std::string Table(TableRows &rows, SortedInfo &totals, SortedInfo &maxima, long field = kPage) {
    PageDescriptor page(p.ts());
    GenerateHTMLTable_E(p.ts(), rows, page, field, maxima, totals, 0);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    return p.TakePage();
  }
  // Collects what the generator writes to the export buffer while Table runs and drops the HTML.
  // The buffer is local, so the pointer to it has to be cleared before the method returns.
  std::string Export(TableRows &rows, SortedInfo &totals, SortedInfo &maxima, long field = kPage) {
    PageBuffer buffer(p.ts(), 10);
    p.ts().exportPageBuffer = &buffer;
    Table(rows, totals, maxima, field);
    p.ts().exportPageBuffer = nullptr;
    return std::string(buffer.GetString(), buffer.Length());
  }
  TableProfile p;
};

TEST_F(ReportTable, TheRowLimitCutsTheTailIntoOneRemainderRow) {
  struct Case {
    long limit, rows;
    const char *scratch, *mode;
    uint32_t shown, cut;
  } cases[] = {
      {10, 11, "", "view_statistics", 11, 0},  // limit + 1 rows: all shown
      {10, 12, "", "view_statistics", 10, 2},
      {0, 1, "", "view_statistics", 1, 0},
      {0, 5, "", "view_statistics", 0, 5},
      {10, 12, "exportall", "view_statistics", 12, 0},
      {10, 12, "", "export_view_table", 12, 0},
      {10, 0, "", "view_statistics", 0, 0},
  };
  // A limit of 10 still shows 11 rows, since a remainder row for one item would take the place of
  // the item itself. From 12 rows on the table is cut to exactly 10 and the other 2 are counted as
  // cut. The same rule lets a limit of 0 show a single row but none of 5. Either export setting
  // lifts the limit.
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " of " + std::to_string(c.rows) + " " + c.scratch + c.mode);
    Subview &subview = p.UseView("field:page", {"HitsColumn", "RemainderRow"});
    subview.maxTableRows = static_cast<int32_t>(c.limit);
    p.config().internal_scratch_option = c.scratch;
    p.config().configuration_mode = c.mode;
    SortedInfo totals, maxima;
    TableRows rows = PageRows(c.rows, totals, maxima);
    std::string html = Table(rows, totals, maxima);
    EXPECT_EQ(p.globals().tableRowsShown, c.shown);
    EXPECT_EQ(p.globals().tableRowsCut, c.cut);
    const std::string remainder = std::to_string(c.cut) + " other items";
    // The remainder text has to be absent when nothing was cut, so a line reading "0 other items"
    // would fail too.
    EXPECT_EQ(Has(html, remainder), c.cut > 0) << html.substr(html.size() > 3000 ? html.size() - 3000 : 0);
  }
}

TEST_F(ReportTable, TheRemainderRowSumsTheCutRowsAndNamesASingleCutPage) {
  Subview &subview = p.UseView("field:page", {"HitsColumn", "HitsPercentColumn", "RemainderRow"});
  subview.maxTableRows = 10;
  SortedInfo totals, maxima;
  // Hits run from 12 down to 1 and sum to 78. The two cut rows hold 3 of them, and 3 / 78 = 3.846
  // percent is written with two decimals.
  TableRows rows = PageRows(12, totals, maxima);  // rows 11 and 12 have 2 and 1 hits of 78
  std::string html = Table(rows, totals, maxima);
  EXPECT_TRUE(Has(html, "<td valign=\"center\" bgcolor=\"#f0f0f0\">")) << html;
  EXPECT_TRUE(Has(html, "src=\"/picts/blank.gif\""));
  EXPECT_TRUE(Has(html, "2 other items"));
  EXPECT_TRUE(Has(html, "<td bgcolor=\"#efefff\" align=\"right\">")) << html;
  EXPECT_TRUE(Has(html, ">3<"));      // 2 + 1 hits
  EXPECT_TRUE(Has(html, ">3.85%<"));  // 3 of 78
}

TEST_F(ReportTable, PercentAndBarCellsFollowTotalsAndMaxima) {
  p.UseView("field:page", {"HitsColumn", "HitsPercentColumn", "BytesPercentColumn", "HitsBarColumn",
                           "VisitorsBarColumn"});
  SortedInfo row, totals, maxima;
  row.hits = 25;
  row.bytes = 50;
  row.visitors = 1;
  totals.hits = 200;
  // 25 of 200 hits make 12.50%, while a total of 0 bytes leaves nothing to divide by and has to
  // give a dash.
  totals.bytes = 0;
  // Each maximum equals the value of the row, so a bar comes out at its full width of 100.
  maxima.hits = 25;
  maxima.bytes = 50;
  maxima.visitors = 1;
  PageDescriptor page(p.ts());
  PageDescriptor rowPage(page);
  rowPage.SetFieldLimit(kPage, new FieldLimit(p.ts(), kPage, p.Num(kPage, "/a")));
  // The row is generated directly, without a table, so that totals and maxima can be chosen freely
  // against its values.
  GenerateHTMLRow_E(p.ts(), page, rowPage, kPage, 0, row, totals, maxima, 0);
  std::string html = p.TakePage();
  EXPECT_TRUE(Has(html, ">12.50%<")) << html;
  EXPECT_TRUE(Has(html, ">-<"));  // bytes against totals of 0
  EXPECT_TRUE(Has(html, "<table height=10 width=100 border=1")) << html;
  // Internet Explorer gets 2 more on each side.
  p.globals().browserIsMSIE = 1;
  GenerateHTMLRow_E(p.ts(), page, rowPage, kPage, 0, row, totals, maxima, 0);
  html = p.TakePage();
  EXPECT_TRUE(Has(html, "<table height=12 width=102 border=1")) << html;
  // A maximum of 0 visitors draws no visitors bar at all.
  p.globals().browserIsMSIE = 0;
  maxima.visitors = 0;
  GenerateHTMLRow_E(p.ts(), page, rowPage, kPage, 0, row, totals, maxima, 0);
  html = p.TakePage();
  // The first and the last match are the same one, so there is no second bar table, although the
  // view has two bar columns.
  EXPECT_EQ(html.find("<table height="), html.rfind("<table height=")) << html;
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
}

TEST_F(ReportTable, BarLengthsNeverOverflow) {
  EXPECT_EQ(BarLength(100, uint64_t{25}, uint64_t{25}), 100);
  EXPECT_EQ(BarLength(100, uint64_t{0}, uint64_t{0}), 0);
  // A plain 100 * value would wrap around in 64 bits here, yet the full length has to come out.
  EXPECT_EQ(BarLength(100, UINT64_MAX, UINT64_MAX), 100);
  // The value is just under half of the maximum, 49.99..., and the length is cut down to 49, not
  // rounded up to 50.
  EXPECT_EQ(BarLength(100, UINT64_MAX / 2, UINT64_MAX), 49);
  EXPECT_EQ(BarLength(100, uint64_t{1} << 40, uint64_t{1} << 41), 50);
  EXPECT_EQ(BarLength(100, 1e30, 2e30), 50);
  EXPECT_EQ(BarLength(100, 5.0, 0.0), 0);
}

TEST_F(ReportTable, SummaryRowsTakeTheirKindsColoursAndTexts) {
  p.UseView("field:agent", {"HitsColumn", "HitsPercentColumn", "VisitorsColumn", "HitsPieChart",
                            "AveragesRow", "TotalsRow", "TotalTimeColumn", "StartTimeColumn", "Hints"});
  SortedInfo totals, maxima;
  TableRows rows;
  SortedInfo one;
  one.hits = 4;
  one.visitors = 2;
  // The one row is also the total and the maximum, so its 4 hits are 4 of 4, or 100%.
  rows.push_back({p.Num(kAgent, "Mozilla"), one});
  totals = one;
  maxima = one;
  std::string html = Table(rows, totals, maxima, kAgent);
  EXPECT_TRUE(Has(html, "<td bgcolor=\"#c1c1ff\" align=\"right\">")) << html;  // totals
  EXPECT_TRUE(Has(html, "<td bgcolor=\"#e0e0ff\" align=\"right\">"));           // averages
  // The closing tags tell the two summary rows apart: the totals are bold, the averages are not.
  EXPECT_TRUE(Has(html, "&nbsp;Total</b></font></td>"));
  EXPECT_TRUE(Has(html, "&nbsp;Average</font></td>"));
  EXPECT_TRUE(Has(html, ">100%<"));
  // The item row's pie swatch: white in the top light.
  EXPECT_TRUE(Has(html, "<td align=center bgcolor=\"#d6d6d6\">")) << html;
  // One row: the totals' visitors cell shows the number after its help link.
  EXPECT_TRUE(Has(html, "question.gif\"></a>\n2</b></font></td>")) << html;
  // The averages row's total-time and start-time cells read "-".
  EXPECT_TRUE(Has(html, "<center>-</center>"));
}

TEST_F(ReportTable, AnEmptyTableAveragesToZeros) {
  p.UseView("field:page", {"HitsColumn", "HitsPercentColumn", "BytesColumn", "VisitorsColumn", "AveragesRow",
                           "TotalTimeColumn", "DurationColumn"});
  SortedInfo totals, maxima;
  TableRows rows;
  // An average over no rows has a divisor of 0. The cells still have to hold readable text: 0 for
  // counts, 0b for bytes and a dash where no figure can be given.
  std::string html = Table(rows, totals, maxima);
  EXPECT_TRUE(Has(html, "blank.gif\">Average</font></td>")) << html;
  EXPECT_TRUE(Has(html, ">0b<")) << html;
  EXPECT_TRUE(Has(html, ">0</font>"));
  EXPECT_TRUE(Has(html, ">-</font>"));
}

TEST_F(ReportTable, HeadingsSpanTheBarRowsAndSortOnLivePages) {
  p.UseView("field:page", {"HitsColumn", "HitsBarColumn", "BytesBarColumn", "VisitorsBarColumn", "Hints"});
  SortedInfo totals, maxima;
  TableRows rows = PageRows(1, totals, maxima);
  std::string html = Table(rows, totals, maxima);
  // The view has three bar columns, and the heading of the label column spans three rows to match.
  EXPECT_TRUE(Has(html, "<td bgcolor=\"#bfbfbf\" align=\"left\" rowSpan=\"3\">")) << html;
  EXPECT_TRUE(Has(html, "+cgionly_changesort_alphabetically\">"));
  EXPECT_TRUE(Has(html, "+cgionly_changesort_hits\">"));
  EXPECT_TRUE(Has(html, "The pages and other files requested"));
  EXPECT_EQ(std::count(html.begin(), html.end(), '\n') > 0, true);
  // Not interactive: no sort links, the same headings.
  p.globals().interactive = false;
  // The same rows are used again, so the missing sort links can only come from the interactive
  // setting.
  html = Table(rows, totals, maxima);
  EXPECT_FALSE(Has(html, "changesort"));
  EXPECT_TRUE(Has(html, "The pages and other files requested"));
}

TEST_F(ReportTable, TheExportHoldsTheHeadingAndEveryShownRow) {
  p.UseView("field:page", {"RowNumbers", "HitsColumn", "HitsPercentColumn", "BytesColumn", "HitsBarColumn",
                           "RemainderRow", "TotalsRow", "AveragesRow"});
  p.config().configuration_mode = "export_view_table";
  SortedInfo totals, maxima;
  TableRows rows = PageRows(3, totals, maxima);
  SortedInfo odd;
  odd.hits = 1;
  odd.label = "a,b <c>";
  // Item number 0 with a label set: the export takes the text of the row from the label.
  rows.push_back({0, odd});
  // The extra row has to be in the total as well: 3 + 2 + 1 + 1 = 7 hits, so 3 hits are 42.86% and
  // 1 hit is 14.29%.
  totals.hits += 1;
  std::string csv = Export(rows, totals, maxima);
  // Row numbers, bars and the summary rows leave no trace in the export. Bytes are plain numbers
  // without a unit, and a comma inside a label turns into a semicolon so that it cannot start a
  // new column.
  EXPECT_EQ(csv,
            "The pages and other files requested,Hits,%,Bandwidth\n"
            "/p1,3,42.86%,4608\n"
            "/p2,2,28.57%,3072\n"
            "/p3,1,14.29%,1536\n"
            "a;b <c>,1,14.29%,0\n");
}

TEST_F(ReportTable, AVisibleToolbarNeedsTheReportPages) {
  p.UseView("field:page", {"HitsColumn", "MoreFewerAllLinks"});
  SortedInfo totals, maxima;
  TableRows rows = PageRows(1, totals, maxima);
  PageDescriptor page(p.ts());
  // Called directly because the Table helper would fail on the error that is expected here.
  GenerateHTMLTable_E(p.ts(), rows, page, kPage, maxima, totals, 0);
  EXPECT_EQ(p.TakeErrorText(), "the table toolbar is not available yet");
}

}  // namespace
