// The filter editors over real HTTP, as a viewer uses them: a profile built
// from a small log, its table of pages, the filter editor opened from that
// page, items picked on a field's page (or a host pattern typed) and
// applied, and the statistics page that follows; a subview's filters edited
// by the administrator from the options page; the session-filter editor on
// the same profile; and the requests that must change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "build_profile.h"
#include "info_dir_fixture.h"
#include "options_form.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_login::CookieJar;
using e2e_login::Has;
using test_files::ReadFile;
using test_files::WriteFile;

using Fields = std::vector<std::pair<std::string, std::string>>;

// The page that a log filter of the profile makes of the requests for
// /quote.html: the log's request field cannot hold a blank or a double
// quote, and its "%" escapes are decoded.  The filter's value is read as
// configuration text (%22 a quote, %25 a percent sign) and then decoded as
// a field of the log once more, so it is written with %252541.
const char kQuotedPage[] = "/q\"u %41 te.html";
const char kQuotedPageInFilter[] = "/q%22u %252541 te.html";

// The awkward page names: each must survive being picked and applied.
const char *const kAwkwardPages[] = {"/a+b.html", "/a,b.html", "/a;b.html", "/a:b.html", "/<script>.html",
                                     "/a&b.html", "/a&1.html", "/a#1.html", kQuotedPage};

struct LogLine {
  std::string host, page;
  int second;
};

std::vector<LogLine> Lines() {
  std::vector<LogLine> lines;
  const char *const hosts[] = {"10.0.0.1", "10.0.0.2", "192.0.2.7"};
  int second = 0;
  for (int round = 0; round < 3; round++) {
    for (const char *page : {"/index.html", "/about.html"}) lines.push_back({hosts[round], page, second++});
    for (int i = 0; i <= round; i++) lines.push_back({hosts[(round + i) % 3], "/news.html", second++});
  }
  for (const char *page : kAwkwardPages) lines.push_back({"10.0.0.1", page, second++});
  // Named hosts for the host patterns.
  const std::pair<const char *, const char *> named[] = {{"www.example.com", "/index.html"},
                                                         {"www.example.com", "/news.html"},
                                                         {"mail.example.com", "/news.html"},
                                                         {"www.example.com.example.org", "/about.html"}};
  for (const auto &[host, page] : named) lines.push_back({host, page, second++});
  return lines;
}

// One line of the log: a request of page from host at that second past
// ten o'clock of the day (dd/Mon/yyyy).
std::string LineText(const std::string &host, const std::string &page, int second,
                     const std::string &day = "01/Mar/2024") {
  char time[32];
  std::snprintf(time, sizeof time, "10:%02d:%02d", second / 60 % 60, second % 60);
  return host + " - - [" + day + ":" + time + " +0000] \"GET " + page + " HTTP/1.1\" 200 100\n";
}

std::string LogText() {
  std::string text;
  for (const LogLine &line : Lines())
    text += LineText(line.host, line.page == kQuotedPage ? "/quote.html" : line.page, line.second);
  return text;
}

// The lines of the log on that page (from hosts the predicate admits).
template <typename Admit>
int Count(const std::string &page, Admit admit) {
  int n = 0;
  for (const LogLine &line : Lines())
    if (line.page == page && admit(line.host)) n++;
  return n;
}

std::string Unescape(std::string text) {
  const std::pair<const char *, const char *> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto &[from, to] : entities)
    for (std::string::size_type at; (at = text.find(from)) != std::string::npos;)
      text.replace(at, std::string(from).size(), to);
  return text;
}

std::string HTMLEscape(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string URLEncode(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The hidden fields of the page's first form, in order.
Fields HiddenFields(const std::string &body) {
  Fields fields;
  const std::string::size_type form = body.find("<form");
  const std::string rest = body.substr(form == std::string::npos ? 0 : form);
  const std::regex hidden("<input type=\"hidden\" name=\"([^\"]+)\" value=\"([^\"]*)\">");
  for (std::sregex_iterator m(rest.begin(), rest.end(), hidden), end; m != end; ++m)
    fields.emplace_back((*m)[1].str(), Unescape((*m)[2].str()));
  return fields;
}

// The item rows of a field page: item number -> the item's shown text.
std::map<std::string, std::string> ItemRows(const std::string &body) {
  std::map<std::string, std::string> rows;
  const std::regex row("name=\"singlefilter_(\\d+)\"[^\\n]*?</td><td>([\\s\\S]*?)</td></tr>");
  for (std::sregex_iterator m(body.begin(), body.end(), row), end; m != end; ++m) {
    std::string text = std::regex_replace((*m)[2].str(), std::regex("<[^>]*>|&nbsp;"), "");
    text = std::regex_replace(text, std::regex("^\\s+|\\s+$"), "");
    rows[Unescape(text)] = (*m)[1].str();
  }
  return rows;
}

// The first cell number within 600 characters from where marker stands
// (from its end when past is true); -1 without the marker, -2 without a
// number.
int NumberNear(const std::string &body, const std::string &marker, bool past) {
  const std::string::size_type at = body.find(marker);
  if (at == std::string::npos) return -1;
  std::smatch m;
  const std::string rest = body.substr(past ? at + marker.size() : at, 600);
  if (!std::regex_search(rest, m, std::regex(">\\s*(\\d+)\\s*<"))) return -2;
  return std::stoi(m[1].str());
}

// The hits shown for a page's row in the table of pages; -1 when the page
// has no row.
int RowHits(const std::string &body, const std::string &page) {
  return NumberNear(body, ">" + HTMLEscape(page) + "</a>", false);
}

// The sum of the numbers in the rows of the page's table.
int TableTotal(const std::string &body) {
  const std::string::size_type table = body.find("name=\"cgionly_table_dbfieldnum\"");
  if (table == std::string::npos) return -1;
  const std::string rest = body.substr(table);
  const std::regex cell("align=\"right\"><font[^>]*>\\s*(\\d+)\\s*</font>");
  int total = 0;
  for (std::sregex_iterator m(rest.begin(), rest.end(), cell), end; m != end; ++m)
    total += std::stoi((*m)[1].str());
  return total;
}

// Whether the host has a line on the page.
auto OfHost(const std::string &host) {
  return [host](const std::string &h) { return h == host; };
}

class FilterEditorTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    WriteFile(dir.File("access.log"), LogText());
    WriteFile(info + "Configs/site", Profile("config_view_statistics_password \"\"\n"));
    WriteFile(info + "Configs/closed", Profile("config_view_statistics_password \"letmein\"\n"));
    WriteFile(info + "Configs/tiny",
              Profile("config_view_statistics_password \"\"\nmaximum_session_memory_usage \"10b\"\n"));
    profile_ = info + "Configs/site";
    for (const char *name : {"site", "closed", "tiny"}) {
      RunResult build =
          RunQuarvel(QUARVEL_EXE, {"-rfcf", name, "-cm", "create_database"}, {{"LOGANALYSISINFODIR", info}});
      ASSERT_EQ(build.status, 0) << build.output;
    }
  }

  // Writes the log and a profile of that name on it that anyone may view,
  // and builds its database.
  void BuildProfile(const std::string &name, const std::string &log) {
    WriteFile(dir.File(name + ".log"), log);
    WriteFile(info + "Configs/" + name, Profile("config_view_statistics_password \"\"\n", name + ".log"));
    RunResult build =
        RunQuarvel(QUARVEL_EXE, {"-rfcf", name, "-cm", "create_database"}, {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(build.status, 0) << build.output;
  }

  std::string Profile(const std::string &extra, const std::string &log = "access.log") {
    return "log_source_url \"" + dir.File(log) + "\"\ndatabase_directory \"" +
           dir.File("db-" + log + "-" + std::to_string(extra.size())) + "\"\n" + kCommonLogFormatOptions +
           R"(log_field_info
  standard
  "hostname" flat 1 0 "" false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "page" page 5 2 "/" true true false ""
  "server response" flat 6 0 "" false false false ""
  field_end
database_field_info
  standard
  "page" 0 0 false ""
  "date/time" 0 3 false ""
  "hostname" 0 0 false ""
  "server response" 0 0 false ""
  "visitor id" 0 0 false ""
  field_end
log_filters
  standard
  do_b "" "" "" "" "" copy_field "" "" "visitor id" hostname goto_next_filter "" "" "" "" ""
  if_a_then_b_else_c page "" equals value "/quote.html" set_field ")" +
           std::string(kQuotedPageInFilter) + R"(" "" page "" goto_next_filter "" "" "" "" ""
  filter_end
cross_reference_groups
  page hostname xref_group_end
  "date/time" xref_group_end
  "server response" xref_group_end
  xref_groups_end
count_hits true
count_page_views true
track_session_information true
use_progress_bar false
view_info
  standard
  "Pages"
    inherit
    collapsed
    "Pages" "field:page" "inherit" true true hits ViewSidebar,ViewMenu,FieldLimits,HitsColumn 100 100 0 collapsed 
    subview_end
  "Entry"
    inherit
    collapsed
    "Entry" "entry_pages" "inherit" true true visitors ViewSidebar,ViewMenu,FieldLimits,SessionsColumn 100 100 0 collapsed 
    subview_end
  "News"
    "singlefilter:page:/news.html"
    collapsed
    "Hosts" "field:hostname" "singlefilter:page:/about.html" true true entries ViewSidebar,ViewMenu,FieldLimits,HitsColumn 100 100 0 collapsed 
    subview_end
  view_end
)" + extra;
  }

  // A request with the cookies of jar_ (none while it is null).
  std::string Send(const std::string &body, bool post = true, const std::string &target = "/") {
    return Request(target, body, jar_, nullptr, post).body;
  }

  std::string StatisticsPage(const std::string &profile = "site", int view = 0) {
    return Send("", false, "/?rfcf+%22" + profile + "%22+cm+vs+asv+" + std::to_string(view));
  }

  // Submits the page's form: its hidden fields with these changed or added.
  std::string Submit(const std::string &page, const Fields &changes, bool withToken = true) {
    Fields fields = HiddenFields(page);
    for (const auto &[name, value] : changes) {
      bool found = false;
      for (auto &field : fields)
        if (field.first == name) field.second = value, found = true;
      if (!found) fields.emplace_back(name, value);
    }
    std::string body;
    for (const auto &[name, value] : fields) {
      if (!withToken && name == "cgionly_formtoken") continue;
      body += (body.empty() ? "" : "&") + URLEncode(name) + "=" + URLEncode(value);
    }
    return Send(body);
  }

  std::string OpenEditor(const std::string &statistics) {
    return Submit(statistics, {{"cgionly_editFilters", "true"}, {"cgionly_scriptsubmit", "true"}});
  }

  std::string FieldPage(const std::string &allFields, int field) {
    return Submit(allFields, {{"cgionly_editFilters", "true"},
                              {"cgionly_editFilters_dbfieldnum", std::to_string(field)},
                              {"cgionly_scriptsubmit", "true"}});
  }

  // Picks the items on the field page of field, applies them there and on
  // the all-fields page: the statistics page that follows.
  std::string PickAndApply(int field, const std::vector<std::string> &items, const Fields &extra = {}) {
    const std::string allFields = OpenEditor(StatisticsPage());
    EXPECT_TRUE(Has(allFields, "<title>Edit Filters</title>")) << allFields;
    const std::string fieldPage = FieldPage(allFields, field);
    const std::map<std::string, std::string> rows = ItemRows(fieldPage);
    Fields changes = extra;
    for (const std::string &item : items) {
      auto row = rows.find(item);
      EXPECT_NE(row, rows.end()) << item << "\n" << fieldPage;
      if (row != rows.end()) changes.emplace_back("singlefilter_" + row->second, row->second);
    }
    changes.emplace_back("applylimit", "Apply Filter");
    const std::string backToAll = Submit(fieldPage, changes);
    EXPECT_TRUE(Has(backToAll, "<title>Edit Filters</title>")) << backToAll;
    return Submit(backToAll, {{"applylimits", "Apply Filters"}});
  }

  // Logs the administrator in: the requests that follow carry the login's
  // cookies; the session's form token.
  std::string LogInAdministrator() {
    jar_ = &administrator_;
    return AdministratorToken(administrator_);
  }

  std::string FiltersOfTempConfigs() {
    std::string all;
    if (!std::filesystem::exists(info + "TempConfigs")) return all;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(info + "TempConfigs"))
      if (entry.is_regular_file()) all += ReadFile(entry.path().string());
    return all;
  }

  std::string profile_;
  CookieJar administrator_;
  CookieJar *jar_ = nullptr;
};

const auto kAnyHost = [](const std::string &) { return true; };

// The pages of the log, awkward ones included.
std::vector<std::string> Pages() {
  std::vector<std::string> pages = {"/index.html", "/about.html", "/news.html"};
  pages.insert(pages.end(), std::begin(kAwkwardPages), std::end(kAwkwardPages));
  return pages;
}

TEST_F(FilterEditorTest, TwoPickedPagesAreTheOnlyRowsWithTheirOwnHits) {
  const std::string profileBefore = ReadFile(info + "Configs/site");
  const std::string page = PickAndApply(0, {"/index.html", "/news.html"});
  EXPECT_TRUE(Has(page, "Filters Active:")) << page;
  EXPECT_EQ(RowHits(page, "/index.html"), Count("/index.html", kAnyHost)) << page;
  EXPECT_EQ(RowHits(page, "/news.html"), Count("/news.html", kAnyHost)) << page;
  EXPECT_EQ(RowHits(page, "/about.html"), -1) << page;
  // The filter bar names the two pages and nothing else; the table's rows
  // add up to the two pages' lines.
  EXPECT_TRUE(std::regex_search(
      page, std::regex("This page shows hits \\s*for the page /index\\.html,\\s*or /news\\.html&nbsp;")))
      << page;
  EXPECT_EQ(TableTotal(page), Count("/index.html", kAnyHost) + Count("/news.html", kAnyHost)) << page;
  // A viewing request never rewrites the profile.
  EXPECT_EQ(ReadFile(info + "Configs/site"), profileBefore);
  // Opened again, the field page has the two rows checked, and "Check
  // All" every row but the root's.
  const std::string fieldPage = FieldPage(OpenEditor(page), 0);
  const std::map<std::string, std::string> rows = ItemRows(fieldPage);
  ASSERT_GT(rows.size(), 3u) << fieldPage;
  const std::string all = Submit(fieldPage, {{"cgionly_checkalllimits", "Check All"}});
  for (const auto &[item, number] : rows) {
    SCOPED_TRACE(item);
    const std::string box = "name=\"singlefilter_" + number + "\" value=\"" + number + "\" checked>";
    EXPECT_EQ(Has(fieldPage, box), item == "/index.html" || item == "/news.html") << fieldPage;
    EXPECT_EQ(Has(all, box), number != "1") << all;
  }
}

TEST_F(FilterEditorTest, EachAwkwardPageSurvivesBeingPickedAndApplied) {
  for (const char *item : kAwkwardPages) {
    SCOPED_TRACE(item);
    const std::string page = PickAndApply(0, {item});
    EXPECT_TRUE(Has(page, "Filters Active:")) << page;
    EXPECT_EQ(RowHits(page, item), Count(item, kAnyHost)) << page;
    EXPECT_EQ(RowHits(page, "/index.html"), -1) << page;
    EXPECT_FALSE(Has(page, "<script>.html")) << page;
  }
}

TEST_F(FilterEditorTest, APatternWithQuotesBlanksAndPercentsSurvivesBeingApplied) {
  const std::string pattern = "*\"* %41*";
  const std::string page = PickAndApply(0, {}, {{"cgionly_filtermatches", pattern}});
  EXPECT_TRUE(Has(page, "Filters Active:")) << page;
  EXPECT_TRUE(Has(page, HTMLEscape(pattern))) << page;
  EXPECT_EQ(RowHits(page, "/index.html"), -1) << page;
  // Opened again, the field page shows the pattern as it was typed.
  const std::string fieldPage = FieldPage(OpenEditor(page), 0);
  EXPECT_TRUE(
      Has(fieldPage, "name=\"cgionly_filtermatches\" size=\"50\" value=\"" + HTMLEscape(pattern) + "\""))
      << fieldPage;
}

TEST_F(FilterEditorTest, RemovingAllFiltersShowsEveryPageAgain) {
  // The editor opened again from the filtered page shows the filter and
  // removes it.
  const std::string filtered = PickAndApply(0, {"/index.html"});
  ASSERT_TRUE(Has(filtered, "Filters Active:")) << filtered;
  const std::string allFields = OpenEditor(filtered);
  EXPECT_TRUE(Has(allFields, "JavaScript:clearAllFilters()")) << allFields;
  EXPECT_TRUE(Has(allFields, "JavaScript:setFilters(0, '')")) << allFields;
  const std::string cleared =
      Submit(allFields, {{"cgionly_clearAllFilters", "true"}, {"cgionly_scriptsubmit", "true"}});
  EXPECT_FALSE(Has(cleared, "JavaScript:clearAllFilters()")) << cleared;
  const std::string page = Submit(cleared, {{"applylimits", "Apply Filters"}});
  EXPECT_FALSE(Has(page, "Filters Active:")) << page;
  EXPECT_EQ(RowHits(page, "/about.html"), Count("/about.html", kAnyHost)) << page;
}

TEST_F(FilterEditorTest, AFieldsRemoveLinkRemovesThatFieldsFilterOnly) {
  // Pages and hosts filtered; the page field's remove link, as its script
  // submits the form, leaves the hosts' filter.
  std::string allFields = OpenEditor(PickAndApply(0, {"/news.html"}));
  const std::string fieldPage = FieldPage(allFields, 2);
  const std::map<std::string, std::string> rows = ItemRows(fieldPage);
  ASSERT_TRUE(rows.count("10.0.0.1")) << fieldPage;
  allFields = Submit(fieldPage, {{"singlefilter_" + rows.at("10.0.0.1"), rows.at("10.0.0.1")},
                                 {"applylimit", "Apply Filter"}});
  ASSERT_TRUE(Has(allFields, "JavaScript:setFilters(0, '')")) << allFields;
  ASSERT_TRUE(Has(allFields, "JavaScript:setFilters(2, '')")) << allFields;
  const std::string removed = Submit(allFields, {{"cgionly_setFilters_dbfieldnum", "0"},
                                                 {"cgionly_setFilters_filters", ""},
                                                 {"cgionly_scriptsubmit", "true"}});
  EXPECT_FALSE(Has(removed, "JavaScript:setFilters(0, '')")) << removed;
  EXPECT_TRUE(Has(removed, "JavaScript:setFilters(2, '')")) << removed;
  const std::string page = Submit(removed, {{"applylimits", "Apply Filters"}});
  EXPECT_TRUE(Has(page, "Filters Active:")) << page;
  for (const std::string &item : Pages()) {
    const int lines = Count(item, OfHost("10.0.0.1"));
    EXPECT_EQ(RowHits(page, item), lines ? lines : -1) << item << "\n" << page;
  }
}

TEST_F(FilterEditorTest, HostPatternsLeaveThePagesOfTheMatchingHostsWithTheirLines) {
  // A pattern matches any part of a host name; each case's hosts are
  // written out as an expression of their own.
  struct Case {
    const char *pattern;
    bool regularExpression;
    const char *hosts;  // which hosts match, as an ECMAScript expression
  } cases[] = {
      {"*.example.com", false, "\\.example\\.com"},
      {"10.0.0.?", false, "^10\\.0\\.0\\.[0-9]$"},
      {"^192\\.|^mail\\.", true, "^(192\\.|mail\\.)"},
      {"example\\.com$", true, "example\\.com$"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.pattern);
    const std::regex hosts(test.hosts);
    const auto admit = [&](const std::string &host) { return std::regex_search(host, hosts); };
    Fields box = {{"cgionly_filtermatches", test.pattern}};
    if (test.regularExpression) box.emplace_back("cgionly_filtermatches_regexp", "t");
    const std::string page = PickAndApply(2, {}, box);
    EXPECT_TRUE(Has(page, "Filters Active:")) << page;
    EXPECT_FALSE(Has(page, "Data Not Available")) << page;
    int shown = 0;
    for (const std::string &item : Pages()) {
      const int lines = Count(item, admit);
      EXPECT_EQ(RowHits(page, item), lines ? lines : -1) << item << "\n" << page;
      shown += lines;
    }
    EXPECT_GT(shown, 0);
    // Opened again, the hosts' field page shows the pattern as it was
    // typed, and whether it is a regular expression.
    const std::string fieldPage = FieldPage(OpenEditor(page), 2);
    EXPECT_TRUE(Has(fieldPage,
                    "name=\"cgionly_filtermatches\" size=\"50\" value=\"" + HTMLEscape(test.pattern) + "\""))
        << fieldPage;
    EXPECT_EQ(Has(fieldPage, "name=\"cgionly_filtermatches_regexp\" value=\"t\" checked"),
              test.regularExpression)
        << fieldPage;
  }
}

TEST_F(FilterEditorTest, AFilterNoCrossReferenceGroupAnswersShowsDataNotAvailable) {
  // No group holds the page with the server response: the table of pages
  // cannot be computed under a response filter, and says so.
  const std::string page = PickAndApply(3, {"200"});
  EXPECT_TRUE(Has(page, "Filters Active:")) << page;
  EXPECT_TRUE(Has(page, "Data Not Available")) << page;
  for (const std::string &item : Pages()) EXPECT_EQ(RowHits(page, item), -1) << item;
  // The editor offers no edit link for a field no group could then show.
  const std::string allFields = OpenEditor(page);
  EXPECT_TRUE(Has(allFields, "JavaScript:editFilters(-1, -1, 3);")) << allFields;
  EXPECT_FALSE(Has(allFields, "JavaScript:editFilters(-1, -1, 0);")) << allFields;
  // The same table exported fails and says why, rather than printing
  // nothing.
  RunResult run = RunQuarvel(
      QUARVEL_EXE,
      {"-rfcf", "site", "-cm", "export_view_table", "-asv", "0", "-f", "singlefilter:server response:200"},
      {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output,
                  "no cross-reference group of the database holds all of its fields (page, "
                  "server response)"))
      << run.output;
}

TEST_F(FilterEditorTest, TheFieldPageOpensAndClosesItsItems) {
  const std::string allFields = OpenEditor(StatisticsPage());
  const std::string fieldPage = FieldPage(allFields, 1);  // date/time
  const std::regex closed("name=\"expandfieldlimit(\\d+)\"[^>]*src=\"[^\"]*right14\\.gif\"");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(fieldPage, m, closed)) << fieldPage;
  const std::string item = m[1].str();
  const std::string opened =
      Submit(fieldPage, {{"expandfieldlimit" + item + ".x", "3"}, {"expandfieldlimit" + item + ".y", "3"}});
  EXPECT_TRUE(Has(opened, "name=\"collapsefieldlimit" + item + "\"")) << opened;
  // The date/time field is the second: its section follows the page's.
  EXPECT_TRUE(Has(FiltersOfTempConfigs(), ";" + item + ",;")) << FiltersOfTempConfigs();
  const std::string closedAgain = Submit(opened, {{"collapsealllimits", "Collapse All"}});
  EXPECT_TRUE(Has(closedAgain, "name=\"expandfieldlimit" + item + "\"")) << closedAgain;
}

// The default page of a directory ("/products/" requested) is the item
// "/products/{default}"; the editors show it as the statistics pages do,
// "/products/ (default page)", and their menus still send the item.
TEST_F(FilterEditorTest, DefaultPagesReadAsOnTheStatisticsPagesInTheEditors) {
  BuildProfile("defaults", LineText("10.0.0.1", "/", 0) + LineText("10.0.0.1", "/products/", 1) +
                               LineText("10.0.0.2", "/", 2) + LineText("10.0.0.2", "/products/a.html", 3));
  const std::string statistics = StatisticsPage("defaults", 0);
  const std::string fieldPage =
      Submit(FieldPage(OpenEditor(statistics), 0), {{"expandalllimits", "Expand All"}});
  const std::string sessionEditor =
      Submit(StatisticsPage("defaults", 1),
             {{"cgionly_editSessionFilters", "true"}, {"cgionly_scriptsubmit", "true"}});
  struct Case {
    const char *name;
    const std::string &page;
    std::vector<std::string> shows;
  } cases[] = {
      {"the statistics page", statistics, {">/</a> <font color=\"#909090\">(default page)</font>"}},
      {"the field page", fieldPage, {}},
      {"the session filter editor's menu",
       sessionEditor,
       {"<option value=\"/{default}\">/ (default page)</option>",
        "<option value=\"/products/{default}\">/products/ (default page)</option>"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string &part : c.shows) EXPECT_TRUE(Has(c.page, part)) << part << "\n" << c.page;
    // "{default}" is never shown, only sent.
    EXPECT_FALSE(std::regex_search(c.page, std::regex(">[^<]*\\{default\\}"))) << c.page;
  }
  const std::map<std::string, std::string> rows = ItemRows(fieldPage);
  for (const char *shown : {"/ (default page)", "/products/ (default page)"})
    EXPECT_TRUE(rows.count(shown)) << shown << "\n" << fieldPage;
  // The menu's choice is the item itself.
  const std::string page = Submit(sessionEditor, {{"cgionly_Type", "contains"},
                                                  {"cgionly_contains_menu", "/products/{default}"},
                                                  {"cgionly_applyfilter", "Apply Filter"}});
  EXPECT_FALSE(Has(page, "<title>Edit Session Filters</title>")) << page;
  EXPECT_TRUE(Has(FiltersOfTempConfigs(), "\nsif contains:/products/{default} \n")) << FiltersOfTempConfigs();
}

// The item numbers of a field page's rows, in the page's order.
std::vector<std::string> RowNumbers(const std::string &body) {
  std::vector<std::string> numbers;
  const std::regex box("name=\"singlefilter_(\\d+)\"");
  for (std::sregex_iterator m(body.begin(), body.end(), box), end; m != end; ++m)
    numbers.push_back((*m)[1].str());
  return numbers;
}

// The item count that the field page's Expand All warning gives; 0 when
// the page has no warning.
int ExpandAllWarning(const std::string &body) {
  std::smatch m;
  if (!std::regex_search(body, m, std::regex("will be (\\d+) rows long"))) return 0;
  return std::stoi(m[1].str());
}

TEST_F(FilterEditorTest, TheFieldPageWarnsOfExpandAllAboveFiveHundredItems) {
  // The page field's items: the root, each folder and each page.  Folders
  // of ten pages; the last folder holds what is left.
  struct Case {
    int pages;
    int items;  // the field's items: the root, the folders and the pages
  } cases[] = {{453, 500}, {454, 501}, {445, 491}};
  for (const Case &test : cases) {
    SCOPED_TRACE(test.pages);
    const std::string name = "pages" + std::to_string(test.pages);
    std::string log;
    std::set<std::string> folders;
    for (int i = 0; i < test.pages; i++) {
      const std::string folder = "/f" + std::to_string(i / 10) + "/";
      folders.insert(folder);
      log += LineText("10.0.0.1", folder + "p" + std::to_string(i) + ".html", i);
    }
    ASSERT_EQ(1 + static_cast<int>(folders.size()) + test.pages, test.items);
    BuildProfile(name, log);
    const std::string fieldPage = FieldPage(OpenEditor(StatisticsPage(name)), 0);
    ASSERT_TRUE(Has(fieldPage, "name=\"expandalllimits\"")) << fieldPage;
    EXPECT_EQ(ExpandAllWarning(fieldPage), test.items > 500 ? test.items : 0) << fieldPage;
    // Closed, the page lists the root and its folders.
    EXPECT_EQ(RowNumbers(fieldPage).size(), 1 + folders.size()) << fieldPage;
    // Expand All lists every item once, as many rows as the warning says.
    const std::string all = Submit(fieldPage, {{"expandalllimits", "Expand All"}});
    const std::vector<std::string> rows = RowNumbers(all);
    EXPECT_EQ(static_cast<int>(rows.size()), test.items) << all;
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), rows.size());
    EXPECT_EQ(ExpandAllWarning(all), ExpandAllWarning(fieldPage));
  }
}

// The shown texts of a field page's rows, in the page's order.
std::vector<std::string> RowTexts(const std::string &body) {
  std::vector<std::string> texts;
  const std::regex row("name=\"singlefilter_\\d+\"[^\\n]*?</td><td>([\\s\\S]*?)</td></tr>");
  for (std::sregex_iterator m(body.begin(), body.end(), row), end; m != end; ++m) {
    std::string text = std::regex_replace((*m)[1].str(), std::regex("<[^>]*>|&nbsp;"), "");
    texts.push_back(Unescape(std::regex_replace(text, std::regex("^\\s+|\\s+$"), "")));
  }
  return texts;
}

TEST_F(FilterEditorTest, DateItemsAfter2038SortInTimeOrder) {
  // Times on both sides of the end of 32-bit seconds (19 January 2038).
  const char *const days[] = {"01/Mar/2039", "01/Mar/2037", "01/Jun/2038", "01/Jan/2038"};
  std::string log;
  int second = 0;
  for (const char *day : days) log += LineText("10.0.0.1", "/index.html", second++, day);
  BuildProfile("years", log);
  const std::string fieldPage = FieldPage(OpenEditor(StatisticsPage("years")), 1);
  EXPECT_EQ(RowTexts(fieldPage), (std::vector<std::string>{"(no filter)", "2037", "2038", "2039"}))
      << fieldPage;
  const std::string all = Submit(fieldPage, {{"expandalllimits", "Expand All"}});
  EXPECT_EQ(RowTexts(all), (std::vector<std::string>{"(no filter)", "2037", "Mar/2037", "01/Mar/2037", "2038",
                                                     "Jan/2038", "01/Jan/2038", "Jun/2038", "01/Jun/2038",
                                                     "2039", "Mar/2039", "01/Mar/2039"}))
      << all;
}

// The sessions of the log by visitor (the host): the log spans two
// minutes, so each visitor has one session, its pages in the log's order.
std::map<std::string, std::vector<std::string>> Sessions() {
  std::map<std::string, std::vector<std::string>> sessions;
  for (const LogLine &line : Lines()) sessions[line.host].push_back(line.page);
  return sessions;
}

// The sessions shown in a row of the table of entry pages; -1 when the
// page has no row.
int EntryRow(const std::string &body, const std::string &page) {
  return NumberNear(body, "&nbsp;" + HTMLEscape(page) + "</font></td>", true);
}

// Whether the session of visitor passes the session filter kind:value.
bool Passes(const std::string &kind, const std::string &value, const std::string &visitor) {
  const std::vector<std::string> pages = Sessions().at(visitor);
  if (kind == "contains") return std::find(pages.begin(), pages.end(), value) != pages.end();
  if (kind == "visitorid") return visitor == value;
  return value.substr(0, value.find(':')) == visitor;  // a session id begins with its visitor's
}

// The table of entry pages (view 1) shows, for each page, the sessions
// that pass kind:value and begin on it, and no row for a page none begins
// on.
void ExpectEntriesOf(const std::string &page, const std::string &kind, const std::string &value) {
  SCOPED_TRACE(kind + ":" + value);
  std::map<std::string, int> entries;
  for (const auto &[visitor, pages] : Sessions())
    if (Passes(kind, value, visitor)) entries[pages.front()]++;
  EXPECT_FALSE(entries.empty());
  for (const std::string &item : Pages())
    EXPECT_EQ(EntryRow(page, item), entries.count(item) ? entries[item] : -1) << item << "\n" << page;
}

TEST_F(FilterEditorTest, TheSessionFilterEditorNarrowsTheSessions) {
  // Unfiltered, every session is an entry.
  const std::string statistics = StatisticsPage("site", 1);
  for (const std::string &item : Pages()) {
    int entries = 0;
    for (const auto &[visitor, pages] : Sessions()) entries += pages.front() == item;
    EXPECT_EQ(EntryRow(statistics, item), entries ? entries : -1) << item << "\n" << statistics;
  }
  struct Case {
    const char *kind, *value;
  } cases[] = {{"contains", "/news.html"}, {"visitorid", "192.0.2.7"}};
  for (const Case &test : cases) {
    SCOPED_TRACE(test.kind);
    const std::string editor = Submit(StatisticsPage("site", 1), {{"cgionly_editSessionFilters", "true"},
                                                                  {"cgionly_scriptsubmit", "true"}});
    ASSERT_TRUE(Has(editor, "<title>Edit Session Filters</title>")) << editor;
    EXPECT_TRUE(Has(editor, "<option value=\"" + HTMLEscape(test.value) + "\">")) << editor;
    const std::string page = Submit(editor, {{"cgionly_Type", test.kind},
                                             {std::string("cgionly_") + test.kind + "_field", test.value},
                                             {"cgionly_applyfilter", "Apply Filter"}});
    EXPECT_TRUE(Has(page, std::string(test.value))) << page;
    EXPECT_FALSE(Has(page, "<title>Edit Session Filters</title>")) << page;
    EXPECT_TRUE(
        std::regex_search(FiltersOfTempConfigs(), std::regex(std::string("\nsif \"?") + test.kind + ":")))
        << FiltersOfTempConfigs();
    ExpectEntriesOf(page, test.kind, test.value);
  }
  // A value that names nothing is refused and shown again.
  const std::string editor = Submit(StatisticsPage("site", 1), {{"cgionly_editSessionFilters", "true"}});
  const std::string refused = Submit(editor, {{"cgionly_Type", "contains"},
                                              {"cgionly_contains_field", "/nowhere\".html"},
                                              {"cgionly_applyfilter", "Apply Filter"}});
  EXPECT_TRUE(Has(refused, "Invalid value")) << refused;
  EXPECT_TRUE(Has(refused, "value=\"/nowhere&quot;.html\"")) << refused;
  // And a session id picked from its menu.
  const std::regex option("<option value=\"(10\\.0\\.0\\.1:[^\"]+)\">");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(refused, m, option)) << refused;
  const std::string id = Unescape(m[1].str());
  const std::string page = Submit(refused, {{"cgionly_Type", "sessionid"},
                                            {"cgionly_sessionid_field", id},
                                            {"cgionly_applyfilter", "Apply Filter"}});
  EXPECT_FALSE(Has(page, "<title>Edit Session Filters</title>")) << page;
  EXPECT_TRUE(Has(FiltersOfTempConfigs(), "\nsif \"sessionid:10.0.0.1:")) << FiltersOfTempConfigs();
  ExpectEntriesOf(page, "sessionid", id);
}

TEST_F(FilterEditorTest, AnAwkwardPageAsSessionFilterIsEscapedAndReadBackExactly) {
  // Each page typed into the box or picked from the menu.
  struct Case {
    const char *page;
    bool typed;
  } cases[] = {{kQuotedPage, true},       {kQuotedPage, false}, {"/a+b.html", true}, {"/<script>.html", true},
               {"/<script>.html", false}, {"/a&b.html", false}, {"/a&1.html", true}, {"/a#1.html", false}};
  for (const Case &test : cases) {
    SCOPED_TRACE(std::string(test.page) + (test.typed ? " typed" : " from the menu"));
    const std::string editor = Submit(StatisticsPage("site", 1), {{"cgionly_editSessionFilters", "true"},
                                                                  {"cgionly_scriptsubmit", "true"}});
    ASSERT_TRUE(Has(editor, "<option value=\"" + HTMLEscape(test.page) + "\">" + HTMLEscape(test.page)))
        << editor;
    const std::string page =
        Submit(editor, {{"cgionly_Type", "contains"},
                        {test.typed ? "cgionly_contains_field" : "cgionly_contains_menu", test.page},
                        {"cgionly_applyfilter", "Apply Filter"}});
    EXPECT_FALSE(Has(page, "<title>Edit Session Filters</title>")) << page;
    EXPECT_TRUE(Has(page, "This page shows sessions containing " + HTMLEscape(test.page) + "\n")) << page;
    EXPECT_FALSE(Has(page, "<script>.html")) << page;
    ExpectEntriesOf(page, "contains", test.page);
    // Opened again, the editor shows the stored value as it was given: in
    // the box and chosen in the menu.
    const std::string again =
        Submit(page, {{"cgionly_editSessionFilters", "true"}, {"cgionly_scriptsubmit", "true"}});
    ASSERT_TRUE(Has(again, "<title>Edit Session Filters</title>")) << again;
    EXPECT_TRUE(Has(again, "name=\"cgionly_Type\" value=\"contains\" checked>")) << again;
    EXPECT_TRUE(Has(again, "name=\"cgionly_contains_field\" value=\"" + HTMLEscape(test.page) + "\">"))
        << again;
    EXPECT_TRUE(Has(again, "<option selected value=\"" + HTMLEscape(test.page) + "\">")) << again;
    EXPECT_FALSE(Has(again, "<script>.html")) << again;
  }
}

// Every temporary configuration by its path, with its text.
std::map<std::string, std::string> TempConfigsIn(const std::string &info) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(info + "TempConfigs")) return files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(info + "TempConfigs"))
    if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path().string());
  return files;
}

TEST_F(FilterEditorTest, ASessionFilterPostedWithoutTheFormTokenChangesNothing) {
  struct Case {
    const char *kind, *value;
  } cases[] = {{"contains", "/news.html"}, {"visitorid", "192.0.2.7"}, {"nofilters", ""}};
  const std::string profile = ReadFile(profile_);
  const std::string statistics = StatisticsPage("site", 1);
  for (const Case &test : cases) {
    SCOPED_TRACE(test.kind);
    const std::string editor =
        Submit(statistics, {{"cgionly_editSessionFilters", "true"}, {"cgionly_scriptsubmit", "true"}});
    ASSERT_TRUE(Has(editor, "<title>Edit Session Filters</title>")) << editor;
    const std::map<std::string, std::string> before = TempConfigsIn(info);
    ASSERT_FALSE(before.empty());
    const Fields fields = {{"cgionly_Type", test.kind},
                           {std::string("cgionly_") + test.kind + "_field", test.value},
                           {"cgionly_applyfilter", "Apply Filter"}};
    const std::string refused = Submit(editor, fields, false);
    EXPECT_TRUE(Has(refused, "This form did not come from a page of this server")) << refused;
    EXPECT_EQ(TempConfigsIn(info), before);
    EXPECT_EQ(ReadFile(profile_), profile);
    // With its token the same form stores the filter.
    if (test.value[0]) {
      Submit(editor, fields);
      EXPECT_NE(TempConfigsIn(info), before);
    }
  }
}

TEST_F(FilterEditorTest, AnInvalidSessionFilterValueIsRefusedWithItsMessageAndNotStored) {
  struct Case {
    const char *kind, *value;
  } cases[] = {
      {"contains", "/nowhere.html"},    {"contains", "/<script>\"&%41+"}, {"contains", "news.html"},
      {"visitorid", "10.9.9.9"},        {"visitorid", "<b>&\"+%41"},      {"sessionid", "10.0.0.1:nosuch"},
      {"sessionid", "<script>&\"%41+"}, {"sessionid", "10.0.0.1"},
  };
  const std::string profile = ReadFile(profile_);
  for (const Case &test : cases) {
    SCOPED_TRACE(std::string(test.kind) + ":" + test.value);
    const std::string editor = Submit(StatisticsPage("site", 1), {{"cgionly_editSessionFilters", "true"},
                                                                  {"cgionly_scriptsubmit", "true"}});
    ASSERT_TRUE(Has(editor, "<title>Edit Session Filters</title>")) << editor;
    const std::string refused = Submit(editor, {{"cgionly_Type", test.kind},
                                                {std::string("cgionly_") + test.kind + "_field", test.value},
                                                {"cgionly_applyfilter", "Apply Filter"}});
    // The editor again, its message quoting the value, the kind chosen and
    // the value in its box, all escaped.
    ASSERT_TRUE(Has(refused, "<title>Edit Session Filters</title>")) << refused;
    EXPECT_TRUE(Has(refused, "Invalid value &quot;" + HTMLEscape(test.value) + "&quot;")) << refused;
    EXPECT_TRUE(Has(refused, "name=\"cgionly_Type\" value=\"" + std::string(test.kind) + "\" checked>"))
        << refused;
    EXPECT_TRUE(Has(refused, "name=\"cgionly_" + std::string(test.kind) + "_field\" value=\"" +
                                 HTMLEscape(test.value) + "\">"))
        << refused;
    EXPECT_FALSE(Has(refused, "<script>")) << refused;
    EXPECT_FALSE(Has(refused, "<b>&")) << refused;
    // Nothing stored: no configuration holds a session filter.
    EXPECT_FALSE(
        std::regex_search(FiltersOfTempConfigs(), std::regex("\nsif \"?(contains|visitorid|sessionid)")))
        << FiltersOfTempConfigs();
    EXPECT_EQ(ReadFile(profile_), profile);
  }
}

// The text with its one occurrence of from replaced by to; "(not found)"
// when from is not in it exactly once.
std::string ReplacedOnce(std::string text, const std::string &from, const std::string &to) {
  const std::string::size_type at = text.find(from);
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) return "(not found) " + from;
  return text.replace(at, from.size(), to);
}

TEST_F(FilterEditorTest, ASubviewTakesPickedFiltersAndInheritsItsViewsFilters) {
  using e2e_options::Body;
  using e2e_options::FormOf;
  using e2e_options::With;
  const char *const hosts[] = {"10.0.0.1", "10.0.0.2", "192.0.2.7", "www.example.com"};
  // The hosts table of the view "News" (view 2) counts the lines of page
  // on each host.
  auto expectHostsOf = [&](const std::string &page) {
    SCOPED_TRACE(page);
    const std::string statistics = StatisticsPage("site", 2);
    for (const char *host : hosts) {
      const int lines = Count(page, OfHost(host));
      EXPECT_EQ(RowHits(statistics, host), lines ? lines : -1) << host << "\n" << statistics;
    }
  };
  expectHostsOf("/about.html");

  const std::string token = LogInAdministrator();
  std::string options = Send(
      "rfcf=site&i=configpage&ip=configpage&cgionly_scriptsubmit=true&cgionly_configmenuoption=editoptions&"
      "cgionly_formtoken=" +
      token);
  options = Send(Body(e2e_options::TabClick(FormOf(options), "statsviews")));
  for (const char *button : {"expand+this+view+%282%29", "expand+this+subview+%282%2C0%29"})
    options = Send(Body(FormOf(options)) + "&" + button + ".x=5&" + button + ".y=6");
  ASSERT_TRUE(Has(options, "editSubviewFilters(2, 0)")) << options;
  // The options page's link to the subview's filters, as its script posts
  // the page's form.
  auto openSubviewFilters = [&](const std::string &optionsPage) {
    e2e_options::Form form = FormOf(optionsPage);
    for (const auto &[name, value] : Fields{{"cgionly_editFilters", "true"},
                                            {"cgionly_editFilters_viewNum", "2"},
                                            {"cgionly_editFilters_subviewNum", "0"},
                                            {"cgionly_editFilters_dbfieldnum", "-1"},
                                            {"cgionly_scriptsubmit", "true"}})
      form = With(form, name, value);
    const std::string allFields = Send(Body(form));
    EXPECT_TRUE(Has(allFields, "<title>Edit Filters</title>")) << allFields;
    EXPECT_TRUE(Has(allFields, "name=\"cgionly_inheritfilters\"")) << allFields;
    return allFields;
  };

  // Picked on the page field and applied, with the box that adds the
  // view's filters for the other fields: the profile's subview holds them,
  // and nothing else of the profile changes.
  std::string before = ReadFile(profile_);
  std::string allFields = openSubviewFilters(options);
  EXPECT_TRUE(Has(allFields, "for the page /about.html")) << allFields;
  const std::string fieldPage = FieldPage(allFields, 0);
  const std::map<std::string, std::string> rows = ItemRows(fieldPage);
  ASSERT_TRUE(rows.count("/index.html")) << fieldPage;
  const std::string back = Submit(
      fieldPage,
      {{"singlefilter_" + rows.at("/index.html"), rows.at("/index.html")}, {"applylimit", "Apply Filter"}});
  options = Submit(back, {{"cgionly_incremental", "t"}, {"applylimits", "Apply Filters"}});
  EXPECT_TRUE(Has(options, "name=\"optionsForm\"")) << options;
  EXPECT_EQ(ReadFile(profile_), ReplacedOnce(before, "\"singlefilter:page:/about.html\"",
                                             "\"singlefilter:page:/index.html,incremental\""));
  expectHostsOf("/index.html");

  // Inherit: the subview shows the view's own filters.
  before = ReadFile(profile_);
  allFields = openSubviewFilters(options);
  EXPECT_TRUE(Has(allFields, "for the page /index.html")) << allFields;
  options = Submit(allFields, {{"cgionly_inheritfilters", "use the enclosing page's filters"}});
  EXPECT_TRUE(Has(options, "name=\"optionsForm\"")) << options;
  EXPECT_EQ(ReadFile(profile_),
            ReplacedOnce(before, "\"singlefilter:page:/index.html,incremental\"", "\"inherit\""));
  expectHostsOf("/news.html");
}

TEST_F(FilterEditorTest, SessionDataOverTheirMemoryGiveTheNoticeNotTheEditor) {
  // Over their memory limit the session data fill no menus: the editor
  // shows no page of its own and the request goes on to the sessions'
  // page, which says why.
  const std::string editor = Submit(
      StatisticsPage("tiny", 1), {{"cgionly_editSessionFilters", "true"}, {"cgionly_scriptsubmit", "true"}});
  EXPECT_FALSE(Has(editor, "<title>Edit Session Filters</title>")) << editor;
  EXPECT_TRUE(Has(editor, "Too Many Sessions")) << editor;
  EXPECT_TRUE(Has(editor, "maximum_session_memory_usage")) << editor;
}

TEST_F(FilterEditorTest, RequestsWithoutTheTokenOrTheRightChangeNothing) {
  // Without the form's token.
  const std::string statistics = StatisticsPage();
  const std::string allFields = OpenEditor(statistics);
  const std::string fieldPage = FieldPage(allFields, 0);
  const std::map<std::string, std::string> rows = ItemRows(fieldPage);
  ASSERT_TRUE(rows.count("/index.html")) << fieldPage;
  const std::string refused = Submit(
      fieldPage,
      {{"singlefilter_" + rows.at("/index.html"), rows.at("/index.html")}, {"applylimit", "Apply Filter"}},
      false);
  EXPECT_TRUE(Has(refused, "This form did not come from a page of this server")) << refused;
  EXPECT_FALSE(Has(StatisticsPage(), "Filters Active:"));
  // A user who may not see the profile's statistics gets the viewing
  // password page, not the editor.
  const std::string closedPage = StatisticsPage("closed");
  std::string body =
      "cgionly_editFilters=true&cgionly_editFilters_dbfieldnum=-1&rfcf=closed&cgionly_formtoken=" +
      e2e_login::FormTokenOf(closedPage) + "&applylimits=Apply";
  const std::string answer = Send(body);
  EXPECT_FALSE(Has(answer, "<title>Edit Filters</title>")) << answer;
  EXPECT_FALSE(Has(FiltersOfTempConfigs(), "closed")) << FiltersOfTempConfigs();
  // A viewer who names a view's subview, with or without the options
  // page's fields, never changes the profile.
  const std::string profile = ReadFile(profile_);
  for (const char *page : {"", "&i=editoptions&ip=editoptions"}) {
    SCOPED_TRACE(page);
    const std::string inherit = Send(
        "cgionly_editFilters=true&cgionly_editFilters_viewNum=2&cgionly_editFilters_subviewNum=0&"
        "cgionly_editFilters_dbfieldnum=-1&rfcf=site&cgionly_inheritfilters=use&cgionly_formtoken=" +
        e2e_login::FormTokenOf(statistics) + page);
    EXPECT_FALSE(Has(inherit, "name=\"optionsForm\"")) << inherit;
    EXPECT_EQ(ReadFile(profile_), profile);
  }
}

}  // namespace
