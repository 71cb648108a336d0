// The session reports of real profiles built from small logs whose visitor
// id is the host, asked for over HTTP from the built-in server and from the
// command line: entry pages, time per page, the sessions table with the
// click stream of one session, the session paths tree opened and closed by
// its links, paths through a page with its entry box and row links, and the
// error of a profile without a visitor id field.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "auth_login_fixture.h"
#include "auth_server_fixture.h"
#include "build_profile.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

std::string Line(const std::string &host, const std::string &time, const std::string &page,
                 int status = 200) {
  return host + " - - [01/Mar/2024:" + time + " +0000] \"GET " + page + " HTTP/1.1\" " +
         std::to_string(status) + " 100\n";
}

// hh:mm:ss of seconds after 10:00:00.
std::string At(int seconds) {
  char text[16];
  snprintf(text, sizeof text, "%02d:%02d:%02d", 10 + seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// The log filter that makes the request of /odd.html the page /q"+<x.html.
constexpr char kOddPageFilter[] =
    R"(  if_a_then_b_else_c page "" equals value "/odd.html" set_field "/q%22+<x.html" "" page "" goto_next_filter "" "" "" "" ""
)";

// A profile over the log whose visitor id is the host, visits of at most
// 100 seconds; the request of /odd.html becomes the page /q"+<x.html.
std::string Profile(const std::string &log, const std::string &database, const std::string &subviews,
                    bool visitorId = true) {
  std::vector<DatabaseField> fields = {{"page", 0, 0}, {"date/time", 0, 3}, {"server response", 0, 0}};
  if (visitorId) fields.push_back({"visitor id", 0, 0});
  return "log_source_url \"" + log + "\"\ndatabase_directory \"" + database + "\"\n" +
         CommonLogFormat(
             {kHostnameLogField, kDateTimeLogField, PathPageLogField("/"), kServerResponseLogField}) +
         DatabaseFields(fields) + LogFilters(std::string(kHostIsVisitorIdFilter) + kOddPageFilter) +
         R"(count_hits true
count_page_views true
track_session_information true
max_session_duration 100
use_progress_bar false
config_view_statistics_password ""
extra_session_columns "Category"
)" + e2e_statistics::ViewInfo(subviews);
}

std::string ViewText(const std::string &name, const std::string &type, const std::string &sort,
                     const std::string &elements) {
  return e2e_statistics::OneSubviewView(name, type, "nofilters", sort, "ViewSidebar,ViewMenu," + elements);
}

// Four sessions on one day: three enter at /p.html (10 and 30 seconds
// there before the next page), one at /q.html and goes on to a page that
// carries its Category.
std::string TablesLog() {
  return Line("10.0.0.1", At(0), "/p.html") + Line("10.0.0.1", At(10), "/r.html") +
         Line("10.0.0.2", At(0), "/p.html") + Line("10.0.0.2", At(30), "/r.html") +
         Line("10.0.0.2", At(40), "/odd.html") + Line("10.0.0.3", At(0), "/p.html") +
         Line("10.0.0.4", At(100), "/q.html") +
         Line("10.0.0.4", At(105), "/book.html?sessionColumn(Category)=Books;endSessionColumn");
}

// Fifteen sessions: ten enter at /a.html (six then /b.html), five at
// /c.html and go on to /d.html.  The pages are items 2, 3, 12 and 34: the
// pages of one long visit in between, which the maximum session duration
// drops, take the other numbers.
std::string PathsLog() {
  std::string log = Line("10.0.1.1", At(0), "/a.html") + Line("10.0.1.1", At(10), "/b.html");
  int t = 0;
  for (int n = 4; n <= 11; n++, t += 20) log += Line("192.0.2.1", At(t), "/f" + std::to_string(n) + ".html");
  log += Line("10.0.1.11", At(0), "/c.html");
  for (int n = 13; n <= 33; n++, t += 20) log += Line("192.0.2.1", At(t), "/f" + std::to_string(n) + ".html");
  log += Line("10.0.1.11", At(20), "/d.html");
  for (int n = 2; n <= 10; n++) {
    log += Line("10.0.1." + std::to_string(n), At(0), "/a.html");
    if (n <= 6) log += Line("10.0.1." + std::to_string(n), At(10), "/b.html");
  }
  for (int n = 12; n <= 15; n++)
    log += Line("10.0.1." + std::to_string(n), At(0), "/c.html") +
           Line("10.0.1." + std::to_string(n), At(20), "/d.html");
  return log;
}

// Thirty visits through /checkout.html: from /index.html 12 times, as the
// first page 5 times, from other pages 13 times; on to /cart.html 20 times,
// the visit's end 10 times.
std::string ShopLog() {
  std::vector<std::string> before;
  for (int n = 0; n < 12; n++) before.push_back("/index.html");
  for (int n = 0; n < 5; n++) before.push_back("");
  for (const char *page : {"/a.html", "/a.html", "/a.html", "/a.html", "/b.html", "/b.html", "/b.html",
                           "/b.html", "/c.html", "/c.html", "/c.html", "/c.html", "/e.html"})
    before.push_back(page);
  std::string log;
  for (size_t n = 0; n < before.size(); n++) {
    const std::string host = "10.0.2." + std::to_string(n + 1);
    if (!before[n].empty()) log += Line(host, At(0), before[n]);
    log += Line(host, At(10), "/checkout.html");
    if (n < 20) log += Line(host, At(20), "/cart.html");
  }
  return log;
}

std::string Unescape(std::string text) {
  for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

// The query of the first link (after "<a href=") holding part, as a
// browser would send it.
std::string LinkQuery(const std::string &page, const std::string &part) {
  static const std::regex link("<a href=\"([^\"]*)\"");
  for (std::sregex_iterator m(page.begin(), page.end(), link), end; m != end; ++m) {
    std::string href = Unescape((*m)[1].str());
    if (href.find(part) == std::string::npos) continue;
    std::string query = href.substr(href.find('?') + 1);
    const size_t anchor = query.find('#');
    return anchor == std::string::npos ? query : query.substr(0, anchor);
  }
  return "";
}

// The query of a link with its configuration reference made the profile's
// name: each request then starts from the profile, with the words the link
// adds.  (Pages of one client and profile asked within the same second
// share one temporary configuration file, so a link of an earlier page
// would read the state of a later one.)
std::string OnProfile(const std::string &query, const std::string &profile) {
  return std::regex_replace(query, std::regex("^rfcf\\+%22[^+]*%22"), "rfcf+%22" + profile + "%22");
}

class SessionReportsTest : public e2e_auth::AuthServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    const std::string tables =
        ViewText("Entry", "entry_pages", "visitors", "SessionsColumn") +
        ViewText("Time", "time_per_page", "total_time_spent", "TotalTimeColumn,AverageTimeColumn") +
        ViewText("Sessions", "sessions", "chronologically", "PageViewsColumn,DurationColumn") +
        ViewText("Through", "session_page_paths", "entries", "MoreFewerAllLinks");
    Build("sess", TablesLog(), tables);
    Build("paths", PathsLog(), ViewText("Paths", "session_paths", "entries", "MoreFewerAllLinks"));
    Build("shop", ShopLog(), ViewText("Through", "session_page_paths", "entries", "MoreFewerAllLinks"));
    Build("rows", PathsLog(),
          ViewText("Sessions", "sessions", "alphabetically", "PageViewsColumn,RemainderRow") +
              ViewText("Sessions", "sessions", "duration", "PageViewsColumn,DurationColumn,RemainderRow") +
              ViewText("Visitors", "session_visitors", "page_views", "PageViewsColumn,RemainderRow"));
    Build("novisitor", TablesLog(), tables, false);
  }

  void Build(const std::string &name, const std::string &log, const std::string &views,
             bool visitorId = true) {
    WriteFile(dir.File(name + ".log"), log);
    BuildProfile(name, Profile(dir.File(name + ".log"), dir.File(name + "-db"), views, visitorId));
  }

  std::string Ask(const std::string &query) {
    e2e_auth::Page page = Request("/?" + query);
    EXPECT_TRUE(page.complete) << query;
    return page.body;
  }
  std::string View(const std::string &profile, int view, const std::string &more = "") {
    return Ask("rfcf+%22" + profile + "%22+cm+vs+asv+" + std::to_string(view) + more);
  }
};

TEST_F(SessionReportsTest, EntryPagesAndTimePerPage) {
  const std::string entry = View("sess", 0);
  EXPECT_TRUE(Has(entry, "&nbsp;/p.html<")) << entry;
  EXPECT_TRUE(std::regex_search(entry, std::regex("&nbsp;/p\\.html<[^]*?>3<"))) << entry;
  EXPECT_TRUE(std::regex_search(entry, std::regex("&nbsp;/q\\.html<[^]*?>1<"))) << entry;
  EXPECT_FALSE(Has(entry, "&nbsp;/r.html<")) << entry;

  RunResult time = RunProfile("sess", {"-cm", "export_view_table", "-asv", "1"});
  EXPECT_EQ(time.status, 0) << time.output;
  EXPECT_TRUE(Has(time.output, "/p.html,")) << time.output;
  EXPECT_TRUE(std::regex_search(time.output, std::regex("/p\\.html,[^\n]*40[^\n]*,[^\n]*20"))) << time.output;
}

TEST_F(SessionReportsTest, ASessionRowShowsThatSessionAndItsClickStream) {
  const std::string sessions = View("sess", 2);
  EXPECT_TRUE(Has(sessions, ">10.0.0.4:01/Mar/2024 10:01:40<")) << sessions;
  const std::string query = LinkQuery(sessions, "sessionid:10.0.0.4");
  ASSERT_FALSE(query.empty()) << sessions;
  const std::string one = Ask(OnProfile(query, "sess"));
  EXPECT_TRUE(Has(one, ">10.0.0.4:01/Mar/2024 10:01:40<")) << one;
  EXPECT_FALSE(Has(one, ">10.0.0.1:")) << one;
  // The click stream: each hit with its page and its Category.
  EXPECT_TRUE(Has(one, ">Category<")) << one;
  EXPECT_TRUE(Has(one, "01/Mar/2024 10:01:45")) << one;
  EXPECT_TRUE(Has(one, ">/book.html<")) << one;
  EXPECT_TRUE(Has(one, ">Books<")) << one;
}

TEST_F(SessionReportsTest, SessionPathsOpenAndCloseByTheirLinksWithWholeKeys) {
  const std::string top = View("paths", 0);
  EXPECT_TRUE(Has(top, "15 sessions entered the site")) << top;
  EXPECT_TRUE(Has(top, "10&nbsp;</font>")) << top;
  EXPECT_TRUE(Has(top, "(66.67%)")) << top;
  EXPECT_TRUE(Has(top, "entered at </font>/a.html")) << top;
  EXPECT_FALSE(Has(top, "then visited")) << top;

  // Opening /a.html (item 2) by its arrow.
  const std::string openA = LinkQuery(top, "addtoesp:2#");
  ASSERT_FALSE(openA.empty()) << top;
  const std::string a = Ask(OnProfile(openA, "paths"));
  EXPECT_TRUE(Has(a, "<a name=\"anchor\">")) << a;
  EXPECT_TRUE(Has(a, "then visited </font>/b.html")) << a;
  EXPECT_TRUE(Has(a, "6&nbsp;</font>") && Has(a, "(60.00%)")) << a;
  EXPECT_TRUE(Has(a, "then exited the site")) << a;
  EXPECT_TRUE(Has(a, "(40.00%)")) << a;
  EXPECT_FALSE(Has(a, "then visited </font>/d.html")) << a;
  EXPECT_TRUE(Has(a, "+addtoesp:2-3#anchor")) << "the closed branch of /b.html below /a.html\n" << a;

  // Opening /c.html (12) leaves /a.html (2) closed, though "2" lies in
  // the text of the key 12.
  const std::string openC = LinkQuery(top, "addtoesp:12#");
  ASSERT_FALSE(openC.empty()) << top;
  const std::string c = Ask(OnProfile(openC, "paths"));
  EXPECT_TRUE(Has(c, "then visited </font>/d.html")) << c;
  EXPECT_FALSE(Has(c, "then visited </font>/b.html")) << c;
  EXPECT_TRUE(Has(c, "+addtoesp:12-34#anchor")) << c;
  // The key 12-34 alone opens neither 12 nor 2, nor 2-3 below it.
  const std::string d = Ask(OnProfile(LinkQuery(c, "addtoesp:12-34#"), "paths"));
  EXPECT_FALSE(Has(d, "then visited")) << d;
  EXPECT_TRUE(Has(d, "+addtoesp:2#anchor") && Has(d, "+addtoesp:12#anchor")) << d;
}

TEST_F(SessionReportsTest, PathsThroughAPageCarryOddTextsIntoTheBoxAndThroughTheRowLinks) {
  // From /r.html the row link goes to the odd page.
  const std::string r = View("sess", 3, "+ppp+/r.html");
  EXPECT_TRUE(Has(r, "value=\"/r.html\"")) << r;
  EXPECT_TRUE(Has(r, ">/q&quot;+&lt;x.html</a>")) << r;
  EXPECT_FALSE(Has(r, "<x.html")) << r;
  // The link carries the text as one quoted, percent-encoded word.
  const std::string query = LinkQuery(r, "+ppp+%22/q%26034%2B%3Cx.html%22");
  ASSERT_FALSE(query.empty()) << r;
  const std::string followed = Ask(OnProfile(query, "sess"));
  EXPECT_TRUE(Has(followed, "value=\"/q&quot;+&lt;x.html\"")) << followed;
  EXPECT_TRUE(Has(followed, "Of the 1 session hits on /q&quot;+&lt;x.html...")) << followed;
  EXPECT_TRUE(Has(followed, ">/r.html</a>")) << followed;
}

TEST_F(SessionReportsTest, ExportedPathsThroughAPage) {
  // One table: its heading, the pages before the chosen one, then those
  // after it; the summary counts its rows.
  RunResult run = e2e_info::RunSeparately(
      QUARVEL_EXE, {"-rfcf", "shop", "-cm", "export_view_table", "-asv", "0", "-ppp", "/checkout.html"},
      {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "The pages before and after /checkout.html,Before or after,Hits\n"
            "/index.html,before,12\nentry,before,5\n/a.html,before,4\n/b.html,before,4\n/c.html,before,4\n"
            "/e.html,before,1\n/cart.html,after,20\nexit,after,10\n");
  EXPECT_TRUE(Has(run.err, "The table of the view \"Through\" exported: 8 rows.")) << run.err;

  // Without a page, or with one the database lacks, the export says what
  // to give.
  run = e2e_info::RunSeparately(QUARVEL_EXE, {"-rfcf", "shop", "-cm", "export_view_table", "-asv", "0"},
                                {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Has(run.err, "The view \"Through\" shows the paths through one page: name the page with -ppp"))
      << run.err;
  run = e2e_info::RunSeparately(
      QUARVEL_EXE, {"-rfcf", "shop", "-cm", "export_view_table", "-asv", "0", "-ppp", "/nosuch.html"},
      {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "The database holds no page \"/nosuch.html\" (page_paths_page, -ppp)")) << run.err;
}

TEST_F(SessionReportsTest, ExportedSessionPathsListEachRowWithItsPath) {
  // Branches of more than 5 sessions are open in an export: /a.html and,
  // below it, /b.html; /c.html (5) stays closed.
  RunResult run = e2e_info::RunSeparately(
      QUARVEL_EXE, {"-rfcf", "paths", "-cm", "export_view_table", "-asv", "0", "-epgt", "5"},
      {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(
      run.out.starts_with("Sessions,Share of the sessions above (%),Path\n"
                          "10,66.67,/a.html\n6,60.00,/a.html > /b.html\n6,100.00,/a.html > /b.html > exit\n"
                          "4,40.00,/a.html > exit\n5,33.33,/c.html\n"))
      << run.out;
  // The summary counts the rows under the heading.
  const long rows = static_cast<long>(std::count(run.out.begin(), run.out.end(), '\n')) - 1;
  EXPECT_TRUE(Has(run.err, "The table of the view \"Paths\" exported: " + std::to_string(rows) + " rows."))
      << run.err;
}

// The fifteen sessions of the paths log, one per host, each from 10:00:00;
// 10.0.1.7 to 10.0.1.10 have a single hit.
std::vector<std::string> PathsLogHosts() {
  std::vector<std::string> hosts;
  for (int n = 1; n <= 15; n++) hosts.push_back("10.0.1." + std::to_string(n));
  return hosts;
}

// A table of more sessions than its ten rows names each shown row by its
// own session (or visitor), and counts the rest in the remainder row, in
// whichever order the table is sorted.
TEST_F(SessionReportsTest, EachShownAndNamedRowCarriesItsOwnLabel) {
  std::vector<std::string> ids;
  for (const std::string &host : PathsLogHosts()) ids.push_back(host + ":01/Mar/2024 10:00:00");
  // Alphabetically, bytewise: "10.0.1.10:" before "10.0.1.1:".
  std::sort(ids.begin(), ids.end());
  const std::string sorted = View("rows", 0);
  size_t at = 0;
  for (size_t n = 0; n < 10; n++) {
    const size_t found = sorted.find(">" + ids[n] + "<", at);
    ASSERT_NE(found, std::string::npos) << ids[n] << "\n" << sorted;
    at = found;
  }
  for (size_t n = 10; n < ids.size(); n++) EXPECT_FALSE(Has(sorted, ">" + ids[n] + "<")) << ids[n];
  EXPECT_TRUE(Has(sorted, "5 other items")) << sorted;

  // By duration the ten longest are shown, each row its own session: the
  // host of a row of 1 page view (a single hit) lasts 0 seconds.
  const std::string byDuration = View("rows", 1);
  int shown = 0;
  for (const std::string &host : PathsLogHosts()) {
    const std::string id = ">" + host + ":01/Mar/2024 10:00:00<";
    if (!Has(byDuration, id)) continue;
    shown++;
    const int number = std::stoi(host.substr(7));
    const bool twoHits = number <= 6 || number >= 11;
    EXPECT_TRUE(twoHits) << host << "\n" << byDuration;
  }
  EXPECT_EQ(shown, 10) << byDuration;

  // The visitors with measured intervals: eleven rows, all shown.
  const std::string visitors = View("rows", 2);
  for (const std::string &host : PathsLogHosts()) {
    const int number = std::stoi(host.substr(7));
    EXPECT_EQ(Has(visitors, ">" + host + "<"), number <= 6 || number >= 11) << host << "\n" << visitors;
  }
}

// The visitors and time per page tables sorted by their labels, as their
// sort menus offer.
TEST_F(SessionReportsTest, TablesOfNoFieldSortAlphabeticallyByTheirLabels) {
  struct Case {
    std::string profile;
    int view;
    std::vector<std::string> labels;  // in the table's order
  } cases[] = {
      {"rows",
       2,
       {"10.0.1.1", "10.0.1.11", "10.0.1.12", "10.0.1.13", "10.0.1.14", "10.0.1.15", "10.0.1.2", "10.0.1.3",
        "10.0.1.4", "10.0.1.5", "10.0.1.6"}},
      {"sess", 1, {"/p.html", "/q.html", "/r.html"}},
  };
  for (const Case &c : cases) {
    const std::string page = View(c.profile, c.view, "+cgionly_changesort_alphabetically");
    EXPECT_FALSE(Has(page, "Internal error")) << page;
    size_t at = 0;
    for (const std::string &label : c.labels) {
      // A visitor's label is a link, a page's follows a blank.
      const size_t found = page.find(label + "<", at);
      ASSERT_NE(found, std::string::npos) << label << "\n" << page;
      at = found;
    }
  }
}

TEST_F(SessionReportsTest, WithoutAVisitorIdFieldTheReportsSaySo) {
  const std::string page = View("novisitor", 0);
  EXPECT_TRUE(Has(page, "Cannot display the \"Entry pages\" view because there is no session information"))
      << page;
  RunResult run = RunProfile("novisitor", {"-cm", "export_view_table", "-asv", "0"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(
      Has(run.output, "Cannot display the \"Entry pages\" view because there is no session information"))
      << run.output;
}

}  // namespace
