// A filter that no cross-reference group of the database can answer,
// through the real quarvel: the administrator's "Make This Data Available"
// form submitted as a browser sends it (the profile gains the group, the
// database is rebuilt and the filtered table then shows the hits counted
// from the log), and the exports of a view in which one table cannot be
// answered (the tables that can are exported, the other is named).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "build_profile.h"
#include "info_dir_fixture.h"
#include "options_form.h"
#include "statistics_page.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using e2e_info::RunResult;
using e2e_login::CookieJar;
using e2e_login::Has;
using test_files::ReadFile;
using test_files::WriteFile;

struct Line {
  std::string host, page;
  int day;
};

// Eighteen hits over three days: three hosts on three pages.
std::vector<Line> Lines() {
  const char *const hosts[] = {"192.0.2.1", "192.0.2.2", "198.51.100.9"};
  const char *const pages[] = {"/index.html", "/about.html", "/news.html"};
  std::vector<Line> lines;
  for (int i = 0; i < 18; i++) lines.push_back({hosts[i % 3], pages[(i / 3 + i) % 3], 10 + i / 6});
  return lines;
}

std::string LogText() {
  std::string text;
  int second = 0;
  for (const Line &line : Lines()) {
    char time[32];
    std::snprintf(time, sizeof time, "13:%02d:%02d", second / 60, second % 60);
    second++;
    text += line.host + " - - [" + std::to_string(line.day) + "/Mar/2024:" + time + " +0000] \"GET " +
            line.page + " HTTP/1.1\" 200 100\n";
  }
  return text;
}

// The lines of that host on that page, counted from the log itself.
int Count(const std::string &host, const std::string &page) {
  int n = 0;
  for (const Line &line : Lines()) n += line.host == host && line.page == page;
  return n;
}

int CountOfHost(const std::string &host) {
  int n = 0;
  for (const Line &line : Lines()) n += line.host == host;
  return n;
}

// Pages and hosts are each cross-referenced with the date only: a table of
// pages for one host is held by no group.
std::string Profile(const std::string &log) {
  using e2e_statistics::Subview;
  const std::string elements = "ViewSidebar,ViewMenu,HitsColumn";
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields +
         DatabaseFields({{"hostname", 0, 2}, {"page", 0, 2}, {"date/time", 0, 3}}) +
         CrossReferenceGroups({"date/time page", "date/time hostname"}) + R"(count_hits true
use_progress_bar false
config_view_statistics_password ""
)" +
         e2e_statistics::ViewInfo(
             e2e_statistics::OneSubviewView("Pages", "field:page", "inherit", "entries", elements) +
             e2e_statistics::ViewOf("Pages and hosts",
                                    Subview("Pages", "field:page", "inherit", "entries", elements) +
                                        Subview("Hosts", "field:hostname", "inherit", "entries", elements)));
}

// The hits of a row of a table on the page, -1 without the row.
int RowHits(const std::string &body, const std::string &item) {
  std::smatch m;
  const std::regex row(">" + std::regex_replace(item, std::regex("[.]"), "\\.") +
                       "</a>[\\s\\S]{0,600}?align=\"right\"><font[^>]*>\\s*(\\d+)\\s*<");
  return std::regex_search(body, m, row) ? std::stoi(m[1].str()) : -1;
}

class MakeDataAvailableTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    WriteFile(dir.File("access.log"), LogText());
    BuildProfile("site", Profile(dir.File("access.log")));
  }

  RunResult Quarvel(const std::vector<std::string> &words) { return RunProfile("site", words); }
};

const char kHostFilter[] = "filters+%22singlefilter:hostname:192.0.2.1%22";

TEST_F(MakeDataAvailableTest, TheAdministratorsFormCrossReferencesTheFieldsAndRebuilds) {
  CookieJar admin;
  AdministratorToken(admin);
  const Page boxed = Request(std::string("/?rfcf+site+cm+vs+asv+0+") + kHostFilter, "", &admin);
  ASSERT_TRUE(Has(boxed.body, "Data Not Available")) << boxed.body;
  ASSERT_TRUE(Has(boxed.body, "name=\"cgionly_makedataavailable\"")) << boxed.body;
  EXPECT_EQ(RowHits(boxed.body, "/index.html"), -1) << boxed.body;

  // The box's form submitted the way the browser sends it: without the
  // tick nothing changes and the label turns red; with it the data is made
  // available.
  e2e_options::Form form = e2e_options::FormOf(boxed.body, "pageForm");
  ASSERT_FALSE(form.empty()) << boxed.body;
  form = e2e_options::With(form, "cgionly_makedataavailable", "Make This Data Available");
  const std::string before = ReadFile(info + "Configs/site");
  const Page unticked = Post(e2e_options::Body(form), &admin);
  EXPECT_TRUE(Has(unticked.body, "<font color=\"#ff0000\"><b>Yes, I want to erase the database"))
      << unticked.body;
  EXPECT_EQ(ReadFile(info + "Configs/site"), before);
  form = e2e_options::With(form, "cgionly_verifymakedataavailable", "t");
  const Page rebuilt = Post(e2e_options::Body(form), &admin);
  EXPECT_FALSE(Has(rebuilt.body, "directory dividers")) << rebuilt.body;
  EXPECT_FALSE(Has(rebuilt.body, "Data Not Available")) << rebuilt.body;

  // The profile now holds a group of the two fields, and the rebuilt
  // database answers the filtered table with the hits of the log.
  const std::string profile = ReadFile(info + "Configs/site");
  EXPECT_TRUE(std::regex_search(profile, std::regex("\n  ([^\n]* )?(hostname [^\n]*page|page [^\n]*hostname)"
                                                    "( [^\n]*)? xref_group_end\n")))
      << profile;
  const Page table = Request(std::string("/?rfcf+site+cm+vs+asv+0+") + kHostFilter, "", &admin);
  EXPECT_FALSE(Has(table.body, "Data Not Available")) << table.body;
  for (const char *page : {"/index.html", "/about.html", "/news.html"}) {
    const int lines = Count("192.0.2.1", page);
    EXPECT_EQ(RowHits(table.body, page), lines ? lines : -1) << page << "\n" << table.body;
  }
}

TEST_F(MakeDataAvailableTest, ExportingAViewExportsTheTablesThatCanBeAnswered) {
  // The view of pages and hosts for one host: the hosts' table can be
  // answered, the pages' cannot.
  RunResult run = Quarvel({"-cm", "export_view_table", "-asv", "1", "-f", "singlefilter:hostname:192.0.2.1"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "192.0.2.1," + std::to_string(CountOfHost("192.0.2.1")) + "\n")) << run.output;
  EXPECT_FALSE(Has(run.output, "/index.html,")) << run.output;
  EXPECT_TRUE(Has(run.output,
                  "left out of the export: no cross-reference group of the database holds all of "
                  "its fields (page, hostname)"))
      << run.output;

  // "Export all" on the web: the answer is the export, the hosts' table
  // alone, and its Warning header names the pages' table that it leaves
  // out.
  e2e_http::Response page = Fetch(std::string("/?rfcf+site+cm+vs+asv+1+iso+exportall+") + kHostFilter);
  ASSERT_TRUE(page.complete) << page.statusLine;
  EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK") << page.body;
  EXPECT_EQ(page.Header("content-disposition"), "attachment; filename=\"site.csv\"") << page.head;
  const std::string &file = page.body;
  EXPECT_TRUE(Has(file, "\n192.0.2.1," + std::to_string(CountOfHost("192.0.2.1")) + "\n")) << file;
  EXPECT_FALSE(Has(file, "/index.html")) << file;
  EXPECT_FALSE(Has(file, "left out of the export")) << file;
  EXPECT_TRUE(
      Has(page.Header("warning"),
          "299 - \"Warning: a table of this view is left out of the export: no cross-reference group of "
          "the database holds all of its fields (page, hostname).\""))
      << page.head;
}

}  // namespace
