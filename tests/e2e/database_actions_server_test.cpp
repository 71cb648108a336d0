// Expiring a database through the real built-in server on 127.0.0.1: the
// administrator's posted form with the session's anti-forgery token
// expires it; the same form without the token, a viewer's form and the
// administrator's link change nothing.
#include <gtest/gtest.h>

#include "auth_server_fixture.h"
#include "database_content.h"
#include "expiry_profile.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

class DatabaseActionsServerTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    database_ = dir.File("exp-db");
    e2e_expiry::BuildExpiryProfile(info, dir.File("exp.log"), database_);
  }
  std::string database_;
};

TEST_F(DatabaseActionsServerTest, OnlyTheAdministratorsFormWithItsTokenExpires) {
  ASSERT_EQ(e2e_expiry::RootHits(database_), "30");
  CookieJar admin;
  LogIn("primary_owner", "secret", &admin);
  // The session's token, from the logout form of the session's page.
  const std::string token = FormTokenOf(Request("/?logout", "", &admin).body);
  ASSERT_TRUE(IsToken(token));
  CookieJar viewer;
  const std::string viewerToken = Token(&viewer);
  const std::string form = "rfcf=exp&cm=expire_database&cgionly_formtoken=";
  auto before = e2e_content::Snapshot(database_);
  struct Case {
    const char *name;
    CookieJar *jar;
    std::string target, body;
  } refused[] = {
      {"the administrator's link", &admin, "/?rfcf+exp+cm+expire_database", ""},
      {"the administrator's form without the token", &admin, "/", form},
      {"the administrator's form with the login page's token", &admin, "/", form + viewerToken},
      {"a viewer's form with the token of its page", &viewer, "/", form + viewerToken},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.name);
    Page page = Request(c.target, c.body, c.jar, nullptr, !c.body.empty());
    EXPECT_TRUE(e2e_content::Snapshot(database_) == before) << "the database changed\n" << page.body;
  }
  EXPECT_EQ(e2e_expiry::RootHits(database_), "30");
  Page page = Post(form + token, &admin);
  EXPECT_EQ(e2e_expiry::RootHits(database_), "15") << page.body;
  EXPECT_FALSE(std::filesystem::exists(database_ + "__su"));
}

}  // namespace
