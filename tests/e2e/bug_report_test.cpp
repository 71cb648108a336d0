// The bug-report pages over HTTP against the real built-in server: the
// report page gives the report to copy (no bug-report service is set), its
// form carries the session's anti-forgery token, and sending a report
// (which sends mail through a bug-report service) needs the
// administrator's posted form with that token.
#include <gtest/gtest.h>

#include <string>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

const char kTokenRefused[] = "This form did not come from a page of this server";
const char kNoService[] = "This installation sends no bug reports itself";

class BugReportTest : public AuthServerTest {
 protected:
  void BeforeStart() override { test_files::WriteFile(info + "AdminPassword", kSecretDigest); }
};

std::string SendForm(const std::string &token) {
  std::string form =
      "cgionly_sendbugreport=Send&cgionly_sendbugemail=admin%40example.com"
      "&cgionly_bugreporttext=It+failed";
  if (!token.empty()) form += "&cgionly_formtoken=" + token;
  return form;
}

// Without a bug-report service, which no option sets, the page gives the
// report to copy and says where to send it; it offers no button that
// would send nothing.
TEST_F(BugReportTest, TheReportPageGivesTheReportToCopyAndWhereToSendIt) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page page = Post("cgionly_reportbug=Report&cgionly_bugreporterror=broken", &admin);
  EXPECT_TRUE(Has(page.body, "Please copy it, add what you were doing when it happened, and send it to "))
      << page.body.substr(0, 3000);
  EXPECT_TRUE(Has(page.body, "<textarea name=\"cgionly_bugreporttext\"")) << page.body.substr(0, 3000);
  EXPECT_TRUE(Has(page.body, "broken")) << page.body.substr(0, 3000);
  EXPECT_FALSE(Has(page.body, "name=\"cgionly_sendbugreport\"")) << page.body.substr(0, 3000);
  EXPECT_FALSE(Has(page.body, "will be sent to")) << page.body.substr(0, 3000);
  EXPECT_EQ(FormTokenOf(page.body), token) << page.body.substr(0, 3000);
}

// Sending needs the administrator's form with the token; without a
// bug-report service set, an accepted form ends with that error and no
// mail is tried.
TEST_F(BugReportTest, SendingNeedsTheAdministratorsFormWithItsToken) {
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  CookieJar viewer;
  const std::string viewerToken = ViewerToken(viewer);
  struct Case {
    const char *title;
    CookieJar *jar;
    std::string form;
    const char *expected;  // a text of the answer; nullptr: the login page
  } cases[] = {
      {"the administrator's form with its token", &admin, SendForm(token), kNoService},
      {"the administrator's form without a token", &admin, SendForm(""), kTokenRefused},
      {"the administrator's form with a made-up token", &admin, SendForm(std::string(32, 'a')),
       kTokenRefused},
      {"a viewer's form", &viewer, SendForm(viewerToken), nullptr},
      {"no login", nullptr, SendForm(Token()), nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    Page answer = Post(c.form, c.jar);
    if (c.expected) {
      EXPECT_TRUE(Has(answer.body, c.expected)) << answer.body.substr(0, 3000);
      EXPECT_FALSE(IsLoginPage(answer.body));
    } else {
      EXPECT_TRUE(IsLoginPage(answer.body)) << answer.body.substr(0, 3000);
    }
  }
  // A link never sends a report.
  Page link = Request("/?cgionly_sendbugreport+Send+cgionly_sendbugemail+a%40b.c", "", &admin);
  EXPECT_FALSE(Has(link.body, kNoService)) << link.body.substr(0, 3000);
}

}  // namespace
