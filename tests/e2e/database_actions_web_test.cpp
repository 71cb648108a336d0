// Expiring and converting a database from the web are the administrator's:
// the real quarvel run as a CGI program refuses a request without the
// administrator's login, through the query words or a form, and leaves the
// database as it was; a link (query words) changes nothing even for the
// logged-in administrator.  The administrator's posted form with the
// session's anti-forgery token expires the database or converts the old
// one; the same form without that token, or a viewer's form, changes
// nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "auth_login_fixture.h"
#include "cgi_fixture.h"
#include "database_content.h"
#include "dbmaint/old_database_writer.h"
#include "expiry_profile.h"

namespace {

using namespace e2e_cgi;
using namespace e2e_login;

class DatabaseActionsWebTest : public CGIModeTest {
 protected:
  void SetUp() override {
    CGIModeTest::SetUp();
    std::filesystem::create_directories(dir.File("stats"));
    std::filesystem::create_directories(info + "Configs");
    test_files::WriteFile(info + "DefaultConfig",
                          "statistics_server_directory \"" + dir.File("stats") +
                              "/\"\nstatistics_server_url \"http://stats.example/stats/\"\n");
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    database_ = dir.File("exp-db");
    e2e_expiry::BuildExpiryProfile(info, dir.File("exp.log"), database_);
  }

  // A GET of the query or a POST of the body, with the jar's cookies.
  std::string Request(const std::string &query, const std::string &body, CookieJar &jar) {
    std::map<std::string, std::string> env = {{"HTTP_HOST", "stats.example"},
                                              {"REMOTE_ADDR", "10.0.0.5"},
                                              {"QUERY_STRING", query},
                                              {"REQUEST_METHOD", body.empty() ? "GET" : "POST"}};
    if (!body.empty()) env["CONTENT_LENGTH"] = std::to_string(body.size());
    if (!jar.cookies.empty()) env["HTTP_COOKIE"] = jar.Header();
    CGIRun run = Run(env, body);
    std::string::size_type blank = run.output.find("\r\n\r\n");
    if (blank != std::string::npos) jar.Take(run.output.substr(0, blank + 2));
    return run.output;
  }

  // Logs the jar in as the administrator through the login form, submitted
  // with the token of its page; returns the token of the session's forms
  // (the logout form carries it).
  std::string LogInAsAdministrator(CookieJar &jar) {
    const std::string form = Request("", "", jar);
    EXPECT_TRUE(IsLoginPage(form)) << form;
    Request("", LoginBody("primary_owner", "secret", false, FormTokenOf(form)), jar);
    EXPECT_FALSE(jar.cookies.empty());
    return FormTokenOf(Request("logout", "", jar));
  }

  // An old database of two hits of /p1.html on 2/Mar/2024 beside the
  // current one, which a conversion puts in place of the current one.
  std::string WriteOldDatabase() {
    const std::string old = database_ + "-6.1";
    old_db::Write(old + "/config", R"(dfi
  standard
  "page" 0 2 f collapsed
  "date/time" 0 3 f collapsed
  field_end
cross_reference_groups
  "date/time" page xref_group_end
  xref_groups_end
nds 2
)");
    old_db::Write(old + "/info", "");
    old_db::Write(old + "/seendata", "");
    old_db::Write(old + "/items_dbfield0", old_db::ItemsFile({"", "/p1.html"}));
    old_db::Write(
        old + "/items_dbfield1",
        old_db::ItemsFile({"", "__/___/2024 __:__:__", "__/Mar/2024 __:__:__", "02/Mar/2024 __:__:__"}));
    old_db::Write(old + "/hierarchy_dbfield0", old_db::HierarchyFile({{1, {2}}}));
    old_db::Write(old + "/hierarchy_dbfield1", old_db::HierarchyFile({{1, {2}}, {2, {3}}, {3, {4}}}));
    std::vector<old_db::Entry> entries;
    for (uint32_t d : {1u, 2u, 3u, 4u})
      for (uint32_t p : {1u, 2u}) entries.push_back({{d, p}, 200, 2, 1, 2});
    old_db::Layout layout{6, {1, 1}, 4, 4, 4, 4};
    old_db::Write(old + "/hits_xrefgroup0/db0", old_db::SegmentFile(layout, {}));
    old_db::Write(old + "/hits_xrefgroup0/db1", old_db::SegmentFile(layout, entries));
    return old;
  }

  std::string RootHits() { return e2e_expiry::RootHits(database_); }

  std::string database_;
};

TEST_F(DatabaseActionsWebTest, WithoutTheAdministratorsLoginNothingIsExpiredOrConverted) {
  ASSERT_EQ(RootHits(), "30");
  auto before = e2e_content::Snapshot(database_);
  CookieJar none;
  for (std::string mode : {"expire_database", "convert_61_database"}) {
    SCOPED_TRACE(mode);
    std::string page = Request("rfcf+exp+cm+" + mode, "", none);
    EXPECT_TRUE(IsLoginPage(page) || Has(page, "Attempt to change a protected option (configuration_mode)"))
        << page;
    page = Request("", "rfcf=exp&cm=" + mode, none);
    EXPECT_TRUE(IsLoginPage(page) || Has(page, "Attempt to change a protected option (configuration_mode)"))
        << page;
    EXPECT_TRUE(e2e_content::Snapshot(database_) == before) << "the database changed";
  }
}

// A link never changes a database, not even the administrator's: the
// query words of a logged-in administrator neither expire the database nor
// convert the old one beside it.
TEST_F(DatabaseActionsWebTest, TheAdministratorsLinkChangesNothing) {
  CookieJar admin;
  ASSERT_TRUE(IsToken(LogInAsAdministrator(admin)));
  const std::string old = WriteOldDatabase();
  auto before = e2e_content::Snapshot(database_), oldBefore = e2e_content::Snapshot(old);
  for (std::string mode : {"expire_database", "convert_61_database"}) {
    SCOPED_TRACE(mode);
    std::string page = Request("rfcf+exp+cm+" + mode, "", admin);
    EXPECT_TRUE(e2e_content::Snapshot(database_) == before) << "the database changed\n" << page;
    EXPECT_TRUE(e2e_content::Snapshot(old) == oldBefore) << "the old database changed";
    EXPECT_FALSE(std::filesystem::exists(database_ + "__su"));
  }
  EXPECT_EQ(RootHits(), "30");
  // From the command line the same old database converts.
  e2e_info::RunResult run = e2e_info::RunQuarvel(
      QUARVEL_EXE, {"-rfcf", "exp", "-cm", "convert_61_database", "-v", "0"}, {{"LOGANALYSISINFODIR", info}});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(RootHits(), "2");
}

// The administrator's posted form with the session's token expires the
// database (the profile keeps 4/Mar/2024 and later: three of six days) and
// converts the old database beside it.
TEST_F(DatabaseActionsWebTest, TheAdministratorsFormWithItsTokenExpiresAndConverts) {
  CookieJar admin;
  const std::string token = LogInAsAdministrator(admin);
  ASSERT_TRUE(IsToken(token));
  ASSERT_EQ(RootHits(), "30");
  std::string page = Request("", "rfcf=exp&cm=expire_database&cgionly_formtoken=" + token, admin);
  EXPECT_EQ(RootHits(), "15") << page;
  EXPECT_FALSE(std::filesystem::exists(database_ + "__su"));
  const std::string old = WriteOldDatabase();
  auto oldBefore = e2e_content::Snapshot(old);
  page = Request("", "rfcf=exp&cm=convert_61_database&cgionly_formtoken=" + token, admin);
  EXPECT_EQ(RootHits(), "2") << page;
  EXPECT_TRUE(e2e_content::Snapshot(old) == oldBefore) << "the old database changed";
  EXPECT_FALSE(std::filesystem::exists(database_ + "__su"));
}

// Forms that change nothing: the administrator's without the token, with
// the token of another page (the login page's, made for the client's
// address), with a token the server never made, and a viewer's form that
// carries the token of the viewer's own page.
TEST_F(DatabaseActionsWebTest, AFormWithoutTheAdministratorsTokenChangesNothing) {
  CookieJar admin;
  ASSERT_TRUE(IsToken(LogInAsAdministrator(admin)));
  CookieJar viewer;
  const std::string viewerToken = FormTokenOf(Request("", "", viewer));
  ASSERT_TRUE(IsToken(viewerToken));
  const std::string old = WriteOldDatabase();
  struct Case {
    const char *name;
    CookieJar *jar;
    std::string token;
    bool loginPage;  // answered with the login page, else the refused-form error
  } cases[] = {
      {"the administrator without a token", &admin, "", false},
      {"the administrator with the login page's token", &admin, viewerToken, false},
      {"the administrator with a made-up token", &admin, std::string(32, 'a'), false},
      {"a viewer with the token of its page", &viewer, viewerToken, true},
  };
  auto before = e2e_content::Snapshot(database_), oldBefore = e2e_content::Snapshot(old);
  for (const Case &c : cases) {
    for (std::string mode : {"expire_database", "convert_61_database"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode);
      std::string page = Request("", "rfcf=exp&cm=" + mode + "&cgionly_formtoken=" + c.token, *c.jar);
      if (c.loginPage)
        EXPECT_TRUE(IsLoginPage(page)) << page;
      else
        EXPECT_TRUE(Has(page, "This form did not come from a page of this server")) << page;
      EXPECT_TRUE(e2e_content::Snapshot(database_) == before) << "the database changed";
      EXPECT_TRUE(e2e_content::Snapshot(old) == oldBefore) << "the old database changed";
      EXPECT_FALSE(std::filesystem::exists(database_ + "__su"));
    }
  }
  EXPECT_EQ(RootHits(), "30");
}

}  // namespace
