// The cell operations of report tables in both modes: table markup in the
// page, comma-separated text in the export.
#include "tables/table_cells.h"

#include <functional>

#include "tables/table_profile.h"

namespace {

using namespace tables_test;

// Cells are written through the column and row calls on the thread of a TableProfile, and
// exportPageBuffer on that thread decides where they go. While it points to a buffer the calls
// produce export text, otherwise they put table markup into the profile's page. Row drives a
// complete row, Exported switches the mode around a callback, and TakePage hands over the markup
// written so far.
class TableCells : public ::testing::Test {
 protected:
  // One row of cells with the texts (each cell opened with a column call).
  void Row(std::vector<std::vector<const char *>> cells) {
    StartTableRow_E(p.ts());
    for (auto &texts : cells) {
      StartTableColumn_E(p.ts(), &p.config().html_table_bar_color, 0.95, false, false);
      for (const char *text : texts) AddToTableCell_E(p.ts(), text);
      EndTableColumn_E(p.ts(), false);
    }
    EndTableRow_E(p.ts());
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  }
  std::string Exported(std::function<void()> write) {
    PageBuffer buffer(p.ts(), 10);
    // The buffer lives on this stack frame, so the pointer has to be cleared again before
    // returning.
    p.ts().exportPageBuffer = &buffer;
    write();
    p.ts().exportPageBuffer = nullptr;
    return std::string(buffer.GetString(), buffer.Length());
  }
  TableProfile p;
};

TEST_F(TableCells, ExportedRowsAreCommaSeparatedWithoutQuoting) {
  // A comma inside a cell becomes a semicolon, and \r and \n become one space each, so
  // "two\r\nlines\n" ends as "two  lines " before the row's own newline. Several texts in one cell
  // join without a separator: "12.50" and "%" give 12.50%.
  struct Case {
    std::vector<std::vector<const char *>> cells;
    const char *line;
  } cases[] = {
      {{{"a"}, {""}, {"b,c"}}, "a,,b;c\n"},
      {{{"12.50", "%"}, {"x"}}, "12.50%,x\n"},
      {{{"say \"hi\"; ok"}, {"<b>"}}, "say \"hi\"; ok,<b>\n"},
      {{{"two\r\nlines\n"}}, "two  lines \n"},
      {{{""}}, "\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(Exported([&] { Row(c.cells); }), c.line);
  EXPECT_EQ(p.TakePage(), "");  // nothing reaches the page
}

TEST_F(TableCells, TwoTablesExportOneAfterTheOther) {
  std::string text = Exported([&] {
    Row({{"Page"}, {"Hits"}});
    Row({{"/a"}, {"3"}});
    Row({{"Host"}, {"Hits"}});
  });
  EXPECT_EQ(text, "Page,Hits\n/a,3\nHost,Hits\n");
}

TEST_F(TableCells, ALabelCellOpenedAsPageOutputStillGetsItsSeparatorAfter) {
  std::string text = Exported([&] {
    StartTableRow_E(p.ts());
    // The cell is opened by raw markup instead of StartTableColumn_E; the markup must stay out of
    // the export.
    AddToCGIPage_E(p.ts(), "<td bgcolor=\"#f0f0f0\">\n");
    AddToTableCell_E(p.ts(), "label");
    EndTableColumn_E(p.ts(), false);
    for (const char *value : {"1", "2"}) {
      StartTableColumn_E(p.ts(), &p.config().html_table_bar_color, 0.95, false, false);
      AddToTableCell_E(p.ts(), value);
      EndTableColumn_E(p.ts(), false);
    }
    EndTableRow_E(p.ts());
  });
  EXPECT_EQ(text, "label,1,2\n");
}

TEST_F(TableCells, HTMLCellsCarryColourAlignmentRowSpanAndFont) {
  const std::string font = "<font color=\"#000000\" size=-2 face=\"Verdana,Arial,Helvetica,Geneva,SunSans-Regular,Swiss\">";
  // Row spans 0 and 1 both leave the attribute out; 2 writes it.
  struct Case {
    long rowSpan;
    bool left;
    std::string start;
  } cases[] = {
      {0, false, "<td bgcolor=\"#efefff\" align=\"right\">"},
      {1, true, "<td bgcolor=\"#efefff\" align=\"left\">"},
      {2, false, "<td bgcolor=\"#efefff\" align=\"right\" rowSpan=\"2\">"},
  };
  for (const Case &c : cases) {
    StartTableColumn_E(p.ts(), &p.config().html_table_bar_color, 0.95, false, c.left, c.rowSpan);
    // The empty text shows up as a space; the heading cell below gets no text and has nothing
    // between its b tags.
    AddToTableCell_E(p.ts(), "");
    EndTableColumn_E(p.ts(), false);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    EXPECT_EQ(p.TakePage(), c.start + font + " </font></td>");
  }
  StartTableRow_E(p.ts());
  EndTableRow_E(p.ts());
  EXPECT_EQ(p.TakePage(), "<tr></tr>\n");
  // A heading cell opens and closes the heading font.
  StartTableColumn_E(p.ts(), &p.config().html_table_bar_color, 0.8, true, false);
  EndTableColumn_E(p.ts(), true);
  std::string heading = p.TakePage();
  EXPECT_TRUE(heading.starts_with("<td bgcolor=\"#c1c1ff\" align=\"right\"><font")) << heading;
  EXPECT_TRUE(heading.ends_with("<b></b></font></td>")) << heading;
}

}  // namespace
