// A session report over real HTTP: a profile whose visitor id is the host,
// built from a small log; its entry pages asked for with a host filter and
// a server-response filter, as a link of a hosts table would ask for them;
// the notes on how sessions are cut; and bookmarks of the page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "auth_login_fixture.h"
#include "auth_server_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

std::string Line(const std::string &host, const std::string &time, const std::string &page) {
  return host + " - - [01/Mar/2024:" + time + " +0000] \"GET " + page + " HTTP/1.1\" 200 100\n";
}

class SessionPageHttpTest : public e2e_auth::AuthServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    // Two visitors enter at /p.html, one at /q.html.
    WriteFile(dir.File("access.log"),
              Line("10.0.0.1", "10:00:00", "/p.html") + Line("10.0.0.1", "10:00:10", "/r.html") +
                  Line("10.0.0.2", "10:00:00", "/q.html") + Line("10.0.0.2", "10:00:20", "/p.html") +
                  Line("10.0.0.3", "10:00:00", "/p.html"));
    WriteFile(info + "Configs/sess", "log_source_url \"" + dir.File("access.log") + "\"\n" +
                                         kCommonLogFormatOptions + R"(log_field_info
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
  filter_end
count_hits true
count_page_views true
track_session_information true
max_session_duration 100
use_progress_bar false
config_view_statistics_password ""
view_info
  standard
  "Entry"
    inherit
    collapsed
    "Entry" "entry_pages" "nofilters" true true visitors ViewSidebar,ViewMenu,FieldLimits,SessionsColumn 10 20 0 collapsed 
    subview_end
  view_end
)");
    RunResult build =
        RunQuarvel(QUARVEL_EXE, {"-rfcf", "sess", "-cm", "create_database"}, {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(build.status, 0) << build.output;
  }

  std::string Ask(const std::string &query) {
    e2e_http::Client client(port);
    EXPECT_TRUE(client.connected());
    client.Send(e2e_http::Get("/?" + query));
    e2e_http::Response page = client.Read(false, 60);
    EXPECT_TRUE(page.complete) << page.statusLine;
    return page.body;
  }
};

TEST_F(SessionPageHttpTest, AHostFilterBecomesTheVisitorIdAndOtherFiltersAreSaidToBeIgnored) {
  const std::string page =
      Ask("rfcf+%22sess%22+cm+vs+asv+0+filters+singlefilter:hostname:10.0.0.2,singlefilter:server%20response:"
          "200");
  EXPECT_TRUE(Has(page, "This page shows sessions from visitor id 10.0.0.2\n")) << page;
  EXPECT_TRUE(Has(page,
                  "<br><font color=\"#ff0000\">This view only supports filters on page or date/time-- "
                  "ignoring the other filters</font>\n"))
      << page;
  // Neither the host nor the response is listed as a filter of the page.
  EXPECT_FALSE(Has(page, "where the hostname is")) << page;
  EXPECT_FALSE(Has(page, "where the server response is")) << page;
  // Only the sessions of that visitor: it entered at /q.html.
  EXPECT_TRUE(std::regex_search(page, std::regex("&nbsp;/q\\.html<"))) << page;
  EXPECT_FALSE(std::regex_search(page, std::regex("&nbsp;/p\\.html<"))) << page;

  // Without a filter every visitor's sessions count, and nothing is ignored.
  const std::string plain = Ask("rfcf+%22sess%22+cm+vs+asv+0");
  EXPECT_TRUE(std::regex_search(plain, std::regex("&nbsp;/p\\.html<"))) << plain;
  EXPECT_FALSE(Has(plain, "#ff0000")) << plain;
  EXPECT_TRUE(Has(plain, "Session filters:\n")) << plain;
  EXPECT_TRUE(Has(plain, "(none)\n")) << plain;
}

TEST_F(SessionPageHttpTest, ASessionReportEndsWithItsNotes) {
  const std::string page = Ask("rfcf+%22sess%22+cm+vs+asv+0");
  const size_t notes = page.find("<p align=\"center\">\n");
  ASSERT_NE(notes, std::string::npos) << page;
  const std::string tail = page.substr(notes, page.find("</p>\n", notes) - notes);
  EXPECT_TRUE(Has(tail, "Sessions time out after 30 minutes\n")) << tail;
  EXPECT_TRUE(Has(tail, "<br>\n")) << tail;
  EXPECT_TRUE(Has(tail, "Sessions longer than 1 minute, 40 seconds are ignored\n")) << tail;
  // Only the static forms of the session paths say how paths are cut.
  EXPECT_FALSE(Has(tail, "Path segments smaller than")) << tail;
}

TEST_F(SessionPageHttpTest, EachBookmarkTakesTheNextFreeNameAndOpensThePage) {
  // The administrator's bookmark button: the page posted with the token.
  e2e_login::CookieJar admin;
  const std::string token = AdministratorToken(admin);
  for (int n = 0; n < 2; n++) {
    const std::string page =
        Request("/", "rfcf=sess&cm=vs&asv=0&gb=t&cgionly_formtoken=" + token, &admin, nullptr, true).body;
    const std::string name = "sess-" + std::to_string(n);
    EXPECT_TRUE(Has(page, "<font size=\"-1\">A bookmark of this page has been made:<br>\n")) << page;
    EXPECT_TRUE(Has(page, "?view+" + name + "\"")) << page;
    // One bookmark per request.
    EXPECT_FALSE(Has(page, "?view+sess-" + std::to_string(n + 1) + "\"")) << page;
    const std::string file = info + "Bookmarks/" + name;
    struct stat st = {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    const std::string text = test_files::ReadFile(file);
    EXPECT_TRUE(Has(text, "config_name sess")) << text;
    EXPECT_FALSE(Has(text, e2e_login::kSecretDigest)) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(info + "Bookmarks/sess-2"));
  // The bookmark's own link opens its statistics on the web.
  const std::string followed = Ask("view+sess-0");
  EXPECT_FALSE(Has(followed, "does not exist")) << followed;
  EXPECT_TRUE(std::regex_search(followed, std::regex("&nbsp;/p\\.html<"))) << followed;
  // The bookmark is a profile of its own: its statistics open by its name.
  RunResult opened = RunQuarvel(QUARVEL_EXE, {"-rfcf", "sess-0", "-cm", "export_view_table", "-asv", "0"},
                                {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(opened.status, 0) << opened.output;
  EXPECT_TRUE(Has(opened.output, "/p.html,")) << opened.output;
}

}  // namespace
