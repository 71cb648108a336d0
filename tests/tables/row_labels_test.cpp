// The label cell of report-table rows: wrapping, escaping, the "go" arrow,
// icons, the weekday and the server-response text.
#include "tables/row_labels.h"

#include "control/main_body.h"
#include "tables/table_cells.h"
#include "tables/table_profile.h"

namespace {

using namespace tables_test;

// Labels are made one at a time for a target page narrowed to a single item, and the cell's HTML
// is searched for its link, icon, arrow and added text.
class RowLabels : public ::testing::Test {
 protected:
  RowLabels() { executableName = "quarvel"; }
  ~RowLabels() { executableName = ""; }
  std::string Label(long field, const char *item, PageBuffer *exportBuffer = nullptr) {
    PageDescriptor page(p.ts());
    PageDescriptor target(page);
    target.SetFieldLimit(field, new FieldLimit(p.ts(), static_cast<unsigned long>(field), p.Num(field, item)));
    // The export buffer is attached for this one call only; with a null pointer just the HTML is
    // produced.
    p.ts().exportPageBuffer = exportBuffer;
    GenerateHTMLLabel_E(p.ts(), page, target, field, -1, true);
    p.ts().exportPageBuffer = nullptr;
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    return p.TakePage();
  }
  TableProfile p;
};

TEST_F(RowLabels, LongLabelsAreWrappedAtTheItemLength) {
  struct Case {
    size_t length;
    std::string lines;
  } cases[] = {
      {40, std::string(40, 'x')},
      {41, std::string(40, 'x') + "<br>\n" + "x"},
      {100, std::string(40, 'x') + "<br>\n" + std::string(40, 'x') + "<br>\n" + std::string(20, 'x')},
      {200, std::string(40, 'x') + "<br>\n" + std::string(40, 'x') + "<br>\n" + std::string(40, 'x') + "<br>\n" +
                std::string(40, 'x') + "<br>\n..."},
  };
  // A line holds 40 characters and a label at most four lines. 200 characters exceed 4 * 40 = 160,
  // so the rest is replaced by dots. The flag is already set at 41 characters, when the label is
  // merely broken and nothing is lost.
  for (const Case &c : cases) {
    sstring label(std::string(c.length, 'x').c_str());
    long counter = 0;
    bool truncated = false;
    TruncLabel(p.ts(), label, "<br>\n", 0, counter, truncated);
    EXPECT_EQ(label.c_str(), c.lines) << c.length;
    EXPECT_EQ(truncated, c.length > 40);
    EXPECT_EQ(WrapLabelForHTML_E(p.ts(), std::string(c.length, 'x').c_str()).c_str(), c.lines);
  }
  // Wrapped first, escaped after: no character reference is cut.
  std::string raw = std::string(39, 'a') + "&b";
  // The ampersand is character 40 and counts as one, so the break falls behind it. Escaping first
  // would make it five characters long and put the break inside the reference.
  EXPECT_EQ(WrapLabelForHTML_E(p.ts(), raw.c_str()).c_str(), std::string(39, 'a') + "&amp;<br>\nb");
}

TEST_F(RowLabels, APageLabelLinksToItsItemWithIconAndGoArrow) {
  p.UseView("field:page", {"HitsColumn"});
  p.Hit(kPage, "/docs/a.html", 1);
  p.Hit(kPage, "http://other.example/x", 1);
  // The hits have to be written before labels are made; the one on /docs/a.html is also what gives
  // the folder /docs/ a subitem to link to.
  p.Write();
  std::string folder = Label(kPage, "/docs/");
  EXPECT_TRUE(Has(folder, "src=\"/picts/dir.gif\"")) << folder;
  EXPECT_TRUE(Has(folder, "<a href=\"quarvel?rfcf+%22/info/TempConfigs/1/x/site%22+cm+vs+filters+"
                          "singlefilter:page:/docs/+asv+0\">")) << folder;
  EXPECT_FALSE(Has(folder, "quarvel_go"));
  std::string file = Label(kPage, "/docs/a.html");
  EXPECT_TRUE(Has(file, "src=\"/picts/file.gif\""));
  // A web address gets the "go" arrow to itself, in a window of its own,
  // and its first "://" wrapped.
  std::string web = Label(kPage, "http://other.example/x");
  // With noopener the opened page gets no handle on the statistics window, and with noreferrer the
  // browser does not send it the address of the statistics page.
  EXPECT_TRUE(Has(web, "<a href=\"http://other.example/x\" target=\"quarvel_go\" rel=\"noopener noreferrer\">"))
      << web;
  EXPECT_TRUE(Has(web, ">http<span>://</span>other.example/x</a>")) << web;
  // With server_root a page's arrow leads to the page on the server.
  p.config().server_root = "http://www.example";
  // The item text already begins with a slash, so the root is given without one at its end.
  EXPECT_TRUE(Has(Label(kPage, "/docs/a.html"), "<a href=\"http://www.example/docs/a.html\" target=\"quarvel_go\""));
}

TEST_F(RowLabels, MarkupInAnItemIsShownAsTextAndExportedRaw) {
  p.UseView("field:agent", {"HitsColumn"});
  std::string html = Label(kAgent, "<b>x</b>");
  EXPECT_TRUE(Has(html, "&lt;b&gt;x&lt;/b&gt;")) << html;
  EXPECT_FALSE(Has(html, "<b>x"));
  EXPECT_TRUE(Has(html, "&nbsp;"));  // no icon outside the page field
  PageBuffer buffer(p.ts(), 10);
  Label(kAgent, "<b>x</b>", &buffer);
  // The export is plain text, so the item appears there without character references.
  EXPECT_EQ(std::string(buffer.GetString(), buffer.Length()), "<b>x</b>");
}

TEST_F(RowLabels, ResponsesAndDaysExplainThemselves) {
  p.UseView("field:server response", {"HitsColumn"});
  EXPECT_TRUE(Has(Label(kResponse, "404"), " (Not Found)"));
  EXPECT_TRUE(Has(Label(kResponse, "299"), " (Unknown response)"));
  p.config().log_data_type = "syslog";
  // In a syslog profile the number stays without an explanation.
  EXPECT_FALSE(Has(Label(kResponse, "404"), "Not Found"));
  // The log type is still syslog here, yet the text is returned: the method itself does not look
  // at the log type.
  EXPECT_EQ(ServerResponseLabel_E(p.ts(), "200"), "Successful Transfer");

  p.UseView("field:date/time", {"HitsColumn", "Weekdays"});
  // Underscores stand for the parts of a date that are left open. 5 February 2024 names one day
  // and so has a weekday; the whole month below has none.
  std::string day = Label(kDate, "05/Feb/2024 __:__:__");
  EXPECT_TRUE(Has(day, " (Monday)")) << day;
  std::string month = Label(kDate, "__/Feb/2024 __:__:__");
  // Every English weekday name ends in "day", so this one search rules out all seven.
  EXPECT_FALSE(Has(month, "day)")) << month;
}

}  // namespace
