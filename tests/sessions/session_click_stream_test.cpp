// The click stream of the one session of an analysis: its hits in time
// order with the extra session columns carried in the page texts, as HTML
// and as exported text.
#include <gtest/gtest.h>

#include <string>

#include "server/page_buffer.h"
#include "session_reports_fixture.h"
#include "sessions/click_stream.h"
#include "sessions/session_tables.h"

namespace sessions_test {
namespace {

constexpr char kBooksOrder[] =
    "/cart.html?sessionColumn(Category)=Books;endSessionColumn"
    "?sessionColumn(Operation)=order;endSessionColumn";
constexpr char kOpenMarker[] = "/open<b>.html?sessionColumn(Category)=Books";

// Makes the sessions table's analysis current, as the statistics page does
// before the click stream.
void SessionsTable(ReportsProfile &p) {
  TableRows rows;
  SortedInfo totals;
  PageDescriptor all(p.ts());
  ComputeSessionsList_E(p.ts(), all, rows, totals);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
}

TEST(SessionColumnValueTest, TheValueBetweenTheMarkerAndItsEnd) {
  struct Case {
    const char *text, *column, *value;
  } cases[] = {
      {kBooksOrder, "Category", "Books"}, {kBooksOrder, "Operation", "order"},
      {kBooksOrder, "Price", ""},         {kOpenMarker, "Category", ""},  // no ";endSessionColumn" after it
      {"/plain.html", "Category", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SessionColumnValue(c.text, c.column), c.value) << c.text << " " << c.column;
}

TEST(ClickStreamTest, OneSessionListsItsHitsWithTheExtraColumnsEscaped) {
  ReportsProfile p;
  p.Load({{"v", {{0, kBooksOrder}, {30, kOpenMarker}, {45, "/dir/{default}"}}}});
  p.config().extra_session_columns = "Category,Operation";
  SessionsTable(p);
  p.TakePage();
  GenerateSessionClickStream_E(p.ts());
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string page = p.TakePage();
  EXPECT_TRUE(Has(page, "<p><center>\n<table border=\"0\">\n")) << page;
  EXPECT_TRUE(Has(page, "Date/time")) << page;
  EXPECT_TRUE(Has(page, ">Category<") && Has(page, ">Operation<")) << page;
  EXPECT_TRUE(Has(page, "01/Mar/2004 09:05:00")) << page;
  EXPECT_TRUE(Has(page, "&nbsp;&nbsp;\n")) << page;
  // The page cell shows the path alone; the values stand in their cells.
  EXPECT_TRUE(Has(page, ">/cart.html<")) << page;
  EXPECT_TRUE(Has(page, ">Books<") && Has(page, ">order<")) << page;
  EXPECT_TRUE(Has(page, ">/open&lt;b&gt;.html<")) << page;
  EXPECT_FALSE(Has(page, "<b>.html")) << page;
  EXPECT_TRUE(Has(page, ">/dir/<")) << "a default page without its marker\n" << page;
  EXPECT_FALSE(Has(page, "{default}")) << page;
  EXPECT_TRUE(Has(page, "</table></center>\n")) << page;
}

TEST(ClickStreamTest, ExportedItIsOneLinePerHit) {
  ReportsProfile p;
  p.Load({{"v", {{0, kBooksOrder}, {30, kOpenMarker}}}});
  p.config().extra_session_columns = "Category";
  SessionsTable(p);
  PageBuffer exported(p.ts(), 100);
  p.ts().exportPageBuffer = &exported;
  GenerateSessionClickStream_E(p.ts());
  p.ts().exportPageBuffer = nullptr;
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  EXPECT_EQ(std::string(exported.GetString(), exported.Length()),
            "Date/time,page,Category\n01/Mar/2004 09:05:00,/cart.html,Books\n"
            "01/Mar/2004 09:05:30,/open<b>.html,\n");
}

TEST(ClickStreamTest, NothingForTwoSessionsOrNone) {
  for (int visits : {0, 2}) {
    SCOPED_TRACE(visits);
    ReportsProfile p;
    if (visits == 2) p.Load({{"v", {{0, "/a.html"}}}, {"w", {{0, "/b.html"}}}});
    SessionsTable(p);
    p.TakePage();
    GenerateSessionClickStream_E(p.ts());
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    EXPECT_EQ(p.TakePage(), "");
  }
}

}  // namespace
}  // namespace sessions_test
