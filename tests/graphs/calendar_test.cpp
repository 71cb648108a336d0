// The calendar on a real database: the years and months it shows, which
// days are links, the grid of months per row, the leading cells of a month
// for the first day of the week, the week cells and their ranges, the link
// to the whole period, the view the links open, and the same calendar at
// any time zone of the server.
#include "graphs/calendar.h"

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "control/main_body.h"
#include "core/date_compare.h"
#include "reports/field_limit.h"
#include "reports/table_subviews_profile.h"

namespace {

using namespace tables_test;

class Calendar : public ::testing::Test {
 protected:
  Calendar() {
    executableName = "quarvel";
    p.config().calendar_month_columns = 4;
    p.config().first_day_of_week = 1;
  }
  ~Calendar() { executableName = ""; }

  // One hit on every day from first to last (day texts), at 10:00.
  void Days(const char *first, const char *last) {
    for (int64_t t = DateTimeToTimeT_E(p.ts(), first); t <= DateTimeToTimeT_E(p.ts(), last); t += 86400) {
      std::string text = TimeTToDateTime_E(p.ts(), t + 36000);
      p.Hit(kDate, text.c_str(), 1);
    }
  }
  std::string Generate() {
    p.UseView("calendar", {});
    GenerateCalendarView_E(p.ts(), PageDescriptor(p.ts()));
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    return p.TakePage();
  }

  table_subviews_test::SubviewProfile p;
};

// Every match of the expression's first group, in order.
std::vector<std::string> All(const std::string &html, const std::string &expression) {
  std::vector<std::string> found;
  const std::regex re(expression);
  for (std::sregex_iterator m(html.begin(), html.end(), re), end; m != end; ++m)
    found.push_back((*m)[1].str());
  return found;
}

// The month names with their years, in the order written.
std::vector<std::string> Months(const std::string &html) {
  return All(html,
             "((January|February|March|April|May|June|July|August|September|October|November|December) "
             "[0-9]{4})");
}

// The month table whose heading is name ("February 2005"), from its heading
// to its end.
std::string Month(const std::string &html, const std::string &name) {
  const std::string::size_type at = html.find(name);
  if (at == std::string::npos) return "";
  const std::string end = "</tr>\n</table>\n</td></tr>\n</table>\n";
  return html.substr(at, html.find(end, at) + end.size() - at);
}

// The days of a month table that are links, and all its day numbers.
std::vector<std::string> LinkedDays(const std::string &month) {
  return All(month, "<td align=\"center\" bgcolor=\"#f0f0f0\">(?:<[^>]*>)*&nbsp;<a href=[^>]*>([0-9]+)</a>");
}
std::vector<std::string> AllDays(const std::string &month) {
  return All(month, "<td align=\"center\" bgcolor=\"#f0f0f0\">(?:<[^>]*>)*&nbsp;(?:<a href=[^>]*>)?([0-9]+)");
}

// The grid of a year block: each month "M", each empty cell "_", each row
// break "|".
std::string Grid(const std::string &html, const std::string &year) {
  const std::string::size_type at = html.find(">" + year + "<");
  std::string block = html.substr(at, html.find("<br>\n", at) - at);
  block = std::regex_replace(block,
                             std::regex("<td bgcolor=\"#ffffff\" valign=\"top\">\n[\\s\\S]*?"
                                        "</td></tr></table>\n</td>\n"),
                             "M");
  const std::string::size_type start = block.find("<table border=\"0\" cellspacing=\"5\">\n<tr>\n");
  block = block.substr(start + 40);
  block = std::regex_replace(block, std::regex("<td></td>\n"), "_");
  block = std::regex_replace(block, std::regex("</tr><tr>\n"), "|");
  return block.substr(0, block.find("</tr>"));
}

TEST_F(Calendar, YearsNewestFirstAndOnlyDaysWithDataAreLinks) {
  Days("20/Nov/2004 00:00:00", "05/Feb/2005 00:00:00");
  p.Write();
  const std::string html = Generate();
  EXPECT_EQ(Months(html),
            (std::vector<std::string>{"January 2005", "February 2005", "November 2004", "December 2004"}));
  EXPECT_LT(html.find(">2005<"), html.find(">2004<")) << html;

  const std::string february = Month(html, "February 2005");
  EXPECT_EQ(LinkedDays(february), (std::vector<std::string>{"1", "2", "3", "4", "5"})) << february;
  EXPECT_EQ(AllDays(february).size(), 28u);
  const std::string november = Month(html, "November 2004");
  std::vector<std::string> linked = LinkedDays(november);
  ASSERT_EQ(linked.size(), 11u) << november;
  EXPECT_EQ(linked.front(), "20");
  EXPECT_EQ(linked.back(), "30");
  EXPECT_EQ(LinkedDays(Month(html, "December 2004")).size(), 31u);

  // Years and months with data are links to the page narrowed to them.
  EXPECT_TRUE(Has(html, "singlefilter:date/time:__/___/2005%20__:__:__")) << html;
  EXPECT_TRUE(Has(html, "singlefilter:date/time:__/Nov/2004%20__:__:__")) << html;
  EXPECT_TRUE(Has(html, "singlefilter:date/time:20/Nov/2004%20__:__:__")) << html;
  EXPECT_FALSE(Has(html, "singlefilter:date/time:19/Nov/2004")) << html;
  EXPECT_EQ(html.rfind("<center>\n<b><a href=\"quarvel?rfcf+", 0), 0u) << html;
  EXPECT_TRUE(Has(html, ">Show all statistics</a></b><p>\n")) << html;
  EXPECT_EQ(html.substr(html.size() - 15), "<br>\n</center>\n");
}

TEST_F(Calendar, FourColumnsOfMonthsStartAtTheFirstMonthsColumn) {
  struct Case {
    const char *first, *last, *year, *grid;
  } cases[] = {
      {"01/Mar/2006 00:00:00", "31/Jul/2006 00:00:00", "2006", "MMMM|M"},
      {"01/Feb/2007 00:00:00", "31/Dec/2007 00:00:00", "2007", "_MMM|MMMM|MMMM|"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.year);
    table_subviews_test::SubviewProfile q;
    q.config().calendar_month_columns = 4;
    q.config().first_day_of_week = 1;
    q.Hit(kDate, (std::string(c.first, 11) + " 10:00:00").c_str(), 1);
    q.Hit(kDate, (std::string(c.last, 11) + " 10:00:00").c_str(), 1);
    q.Write();
    q.UseView("calendar", {});
    GenerateCalendarView_E(q.ts(), PageDescriptor(q.ts()));
    EXPECT_FALSE(q.ts().errorOccurred) << q.TakeErrorText();
    const std::string html = q.TakePage();
    EXPECT_EQ(Grid(html, c.year), c.grid) << html;
  }
}

TEST_F(Calendar, TheFirstDayOfTheWeekSetsTheLeadingCellsAndTheWeekRows) {
  // February 2009 starts on a Sunday and has 28 days.
  p.Hit(kDate, "01/Feb/2009 10:00:00", 1);
  p.Hit(kDate, "28/Feb/2009 10:00:00", 1);
  p.Write();
  struct Case {
    long firstDayOfWeek;
    size_t leading;
    const char *lastWeek;
  } cases[] = {{1, 0, "daterange:22/Feb/2009%20__:__:__-28/Feb/2009%20__:__:__"},
               {2, 6, "daterange:23/Feb/2009%20__:__:__-01/Mar/2009%20__:__:__"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.firstDayOfWeek);
    p.config().first_day_of_week = c.firstDayOfWeek;
    const std::string month = Month(Generate(), "February 2009");
    const std::string head = "<table border=\"0\" bordercolor=\"#808080\" cellspacing=\"0\">\n<tr>\n";
    const std::string::size_type rows = month.find(head);
    ASSERT_NE(rows, std::string::npos) << month;
    std::string cells = month.substr(rows + head.size());
    size_t leading = 0;
    while (cells.compare(leading * 10, 10, "<td></td>\n") == 0) leading++;
    EXPECT_EQ(leading, c.leading) << month;
    // One week cell per row; the rows end with an empty one.
    const std::vector<std::string> weeks =
        All(month,
            "<td bgcolor=\"#f0f0f0\">(?:<[^>]*>)*<a href=[^>]*(daterange:[^%]*%20__:__:__-[^%]*%20__:__:__)");
    EXPECT_EQ(weeks.size(), c.firstDayOfWeek == 1 ? 4u : 5u) << month;
    ASSERT_FALSE(weeks.empty());
    EXPECT_EQ(weeks.back(), c.lastWeek) << month;
    EXPECT_TRUE(Has(month, "&nbsp;week</a>")) << month;
    EXPECT_EQ(month.substr(month.size() - 45), "</tr><tr>\n</tr>\n</table>\n</td></tr>\n</table>\n");
  }
}

TEST_F(Calendar, TheCalendarIsTheSameAtEveryTimeZoneOfTheServer) {
  Days("27/Feb/2004 00:00:00", "02/Mar/2004 00:00:00");
  p.Write();
  const char *saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string utc = Generate();
  for (const char *zone : {"Etc/GMT-14", "Etc/GMT+12", "Pacific/Kiritimati", "Pacific/Apia"}) {
    setenv("TZ", zone, 1);
    tzset();
    EXPECT_EQ(Generate(), utc) << zone;
  }
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // February 2004 starts on a Sunday and has 29 days; its last row reaches
  // into March.
  const std::string february = Month(utc, "February 2004");
  EXPECT_EQ(AllDays(february).size(), 29u);
  EXPECT_EQ(LinkedDays(february), (std::vector<std::string>{"27", "28", "29"}));
  EXPECT_TRUE(Has(february, "<tr>\n<td align=\"center\" bgcolor=\"#f0f0f0\">")) << february;
  EXPECT_TRUE(Has(february, "daterange:29/Feb/2004%20__:__:__-06/Mar/2004%20__:__:__")) << february;
  EXPECT_EQ(LinkedDays(Month(utc, "March 2004")), (std::vector<std::string>{"1", "2"}));
}

TEST_F(Calendar, DataAfter2029IsShown) {
  p.Hit(kDate, "15/Jun/2031 10:00:00", 1);
  p.Write();
  const std::string html = Generate();
  EXPECT_EQ(Months(html), (std::vector<std::string>{"June 2031"}));
  EXPECT_EQ(LinkedDays(Month(html, "June 2031")), (std::vector<std::string>{"15"}));
}

TEST_F(Calendar, WithoutDataOnlyTheWholePeriodLinkIsWritten) {
  p.Hit(kResponse, "200", 1);
  p.Write();
  const std::string html = Generate();
  EXPECT_TRUE(
      std::regex_match(html, std::regex("<center>\n<b><a href=\"[^\"]*\">Show all statistics</a></b><p>\n"
                                        "</center>\n")))
      << html;
}

TEST_F(Calendar, LinksKeepTheOtherFiltersAndOpenTheFirstOverviewView) {
  p.Hit(kDate, "05/Feb/2005 10:00:00", 1);
  p.Hit(kResponse, "200", 1);
  p.Write();
  p.UseView("calendar", {});
  // A second view that opens with an overview, after the calendar's own.
  auto view = std::make_unique<View>(p.ts());
  view->name = "Overview";
  auto subview = std::make_unique<Subview>(p.ts());
  subview->type = "overview";
  view->subviews.push_back(std::move(subview));
  Views(p.ts()).push_back(view.release());
  PageDescriptor page(p.ts());
  page.SetFieldLimit(kResponse, new FieldLimit(p.ts(), kResponse, p.Num(kResponse, "200")));
  page.SetFieldLimit(kDate, new FieldLimit(p.ts(), kDate, p.Num(kDate, "05/Feb/2005 __:__:__")));
  GenerateCalendarView_E(p.ts(), page);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  const std::string html = p.TakePage();
  const std::vector<std::string> links = All(html, "<a href=\"([^\"]*)\"");
  ASSERT_FALSE(links.empty());
  for (const std::string &link : links) {
    EXPECT_TRUE(Has(link, "+asv+1")) << link;
    EXPECT_TRUE(Has(link, "singlefilter:server%20response:200")) << link;
  }
  // The whole period drops only the date limit.
  EXPECT_TRUE(Has(links.front(), "+filters+%22singlefilter:server%20response:200%22+asv+1")) << links.front();
}

TEST_F(Calendar, WithoutADateTimeFieldItIsAnError) {
  p.Write();
  DBFieldNum(p.globals(), kDateTimeDBField) = -1;
  p.UseView("calendar", {});
  GenerateCalendarView_E(p.ts(), PageDescriptor(p.ts()));
  DBFieldNum(p.globals(), kDateTimeDBField) = kDate;
  EXPECT_TRUE(p.ts().errorOccurred);
  EXPECT_TRUE(Has(p.TakeErrorText(), "ERROR_NO_DATETIME_FIELD_FOR_CALENDAR"));
  EXPECT_EQ(p.TakePage(), "");
}

}  // namespace
