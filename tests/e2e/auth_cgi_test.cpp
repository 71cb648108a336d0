// The login table through the CGI mode: the real quarvel run as a CGI
// program, the client's address in REMOTE_ADDR, its cookies in HTTP_COOKIE.
#include <sys/stat.h>

#include "auth_login_fixture.h"
#include "cgi_fixture.h"

namespace {

using namespace e2e_cgi;
using namespace e2e_login;

struct Answer {
  std::string head, body;
};

class AuthCGITest : public CGIModeTest {
 protected:
  // Under another web server the statistics server directory is chosen
  // before anything else; these tests start with it chosen.
  void SetUp() override {
    CGIModeTest::SetUp();
    std::filesystem::create_directories(dir.File("stats"));
    test_files::WriteFile(info + "DefaultConfig",
                          "statistics_server_directory \"" + dir.File("stats") +
                              "/\"\nstatistics_server_url \"http://stats.example/stats/\"\n");
  }
  // A GET of the query (body empty) or a POST of the body, from address,
  // with the jar's cookies; the cookies set go into the jar.
  Answer Request(const std::string &query, const std::string &body, CookieJar &jar,
                 const std::string &address = "10.0.0.5",
                 const std::map<std::string, std::string> &more = {}) {
    std::map<std::string, std::string> env = {{"HTTP_HOST", "stats.example"},
                                              {"SERVER_NAME", "stats.example"},
                                              {"REMOTE_ADDR", address},
                                              {"QUERY_STRING", query},
                                              {"REQUEST_METHOD", body.empty() ? "GET" : "POST"}};
    for (const auto &[name, value] : more) env[name] = value;
    if (!body.empty()) env["CONTENT_LENGTH"] = std::to_string(body.size());
    if (!jar.cookies.empty()) env["HTTP_COOKIE"] = jar.Header();
    CGIRun run = Run(env, body);
    EXPECT_EQ(run.status, 0) << run.output;
    Answer answer;
    std::string::size_type blank = run.output.find("\r\n\r\n");
    EXPECT_NE(blank, std::string::npos) << run.output;
    if (blank == std::string::npos) return answer;
    answer.head = run.output.substr(0, blank + 2);
    answer.body = run.output.substr(blank + 4);
    jar.Take(answer.head);
    return answer;
  }
  bool IsAdministrator(CookieJar &jar) {
    CookieJar copy = jar;
    return !IsLoginPage(Request("i+admin+ip+start", "", copy).body);
  }
  // The token of the login page this browser gets.
  std::string Token(CookieJar &jar, const std::string &address = "10.0.0.5") {
    std::string token = FormTokenOf(Request("i+authenticate+ip+start", "", jar, address).body);
    EXPECT_TRUE(IsToken(token));
    return token;
  }
};

TEST_F(AuthCGITest, FirstPasswordNeedsTheLoopbackAddressOrTheSetupToken) {
  CookieJar none;
  Answer remote = Request("", "", none);
  EXPECT_TRUE(IsSetupTokenPage(remote.body)) << remote.body;
  EXPECT_FALSE(IsChoosePasswordPage(remote.body));
  // Without a web server start of its own, the first request that needs
  // the token makes it, for the administrator to read from the file.
  std::string token = ReadFile(info + "SetupToken");
  ASSERT_EQ(token.size(), 33u);
  token.pop_back();
  EXPECT_EQ(test_files::Mode(info + "SetupToken") & 0777, 0600u);
  EXPECT_FALSE(Contains(remote.body, token));
  EXPECT_TRUE(IsChoosePasswordPage(Request("", "", none, "127.0.0.1").body));
  Request("", ChoosePasswordBody("pw", "pw"), none);
  EXPECT_FALSE(std::filesystem::exists(info + "AdminPassword"));

  CookieJar jar;
  Answer accepted = Request("", "cgionly_setuptoken=" + token, jar);
  EXPECT_TRUE(IsChoosePasswordPage(accepted.body)) << accepted.body;
  Request("", ChoosePasswordBody("secret", "secret", FormTokenOf(accepted.body)), jar);
  EXPECT_EQ(ReadFile(info + "AdminPassword"), kSecretDigest);
  EXPECT_EQ(test_files::Mode(info + "AdminPassword") & 0777, 0600u);
  EXPECT_TRUE(IsAdministrator(jar));
}

TEST_F(AuthCGITest, LoginTableAndTheSessionUntilLogout) {
  test_files::WriteFile(info + "AdminPassword", kSecretDigest);
  for (const LoginCase &c : LoginCases()) {
    SCOPED_TRACE(c.name);
    CookieJar jar;
    Answer answer = Request("", c.Body(Token(jar)), jar);
    EXPECT_EQ(IsLoginPage(answer.body), !c.accepted) << answer.body;
    EXPECT_EQ(LoginFailedLine(answer.body), c.failureLine);
    std::map<std::string, SetCookie> set = CookiesSet(answer.head);
    ASSERT_EQ(set.count("authpassword"), c.accepted ? 1u : 0u) << answer.head;
    if (!c.accepted) continue;
    EXPECT_TRUE(IsToken(set["authpassword"].value));
    for (const char *flag : {"; HttpOnly", "; SameSite=Strict", "expires=", "domain=stats.example"})
      EXPECT_TRUE(Contains(set["authpassword"].line, flag)) << set["authpassword"].line;
    EXPECT_FALSE(Contains(answer.head + answer.body, kSecretDigest));

    CookieJar old = jar;
    EXPECT_TRUE(IsAdministrator(jar));
    Answer asked = Request("logout", "", jar);
    EXPECT_FALSE(IsLoginPage(asked.body)) << "a link ends no login";
    EXPECT_TRUE(IsAdministrator(jar));
    Answer logout = Request("logout", "cgionly_formtoken=" + FormTokenOf(asked.body), jar);
    EXPECT_TRUE(IsLoginPage(logout.body)) << logout.body;
    EXPECT_TRUE(jar.cookies.empty()) << jar.Header();
    EXPECT_FALSE(IsAdministrator(old));
  }
}

TEST_F(AuthCGITest, TheClientIsTheWebServersPeerNeverANameOrAHeader) {
  // No password yet: only this machine may choose it without the token.
  struct Case {
    const char *name;
    std::map<std::string, std::string> env;
    bool choosePasswordPage;
  } cases[] = {
      {"this machine", {{"REMOTE_ADDR", "127.0.0.1"}}, true},
      {"a name that says loopback", {{"REMOTE_ADDR", "10.0.0.5"}, {"REMOTE_HOST", "127.0.0.1"}}, false},
      {"through a proxy on this machine", {{"REMOTE_ADDR", "127.0.0.1"}, {"HTTP_X_FORWARDED_FOR", "10.0.0.5"}}, false},
      {"through another proxy", {{"REMOTE_ADDR", "127.0.0.1"}, {"HTTP_VIA", "1.1 proxy.example"}}, false},
      {"naming another site", {{"REMOTE_ADDR", "127.0.0.1"}, {"HTTP_HOST", "attacker.example"}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CookieJar none;
    const bool refused = c.env.count("HTTP_HOST") > 0;
    Answer answer = Request("", "", none, c.env.at("REMOTE_ADDR"), c.env);
    EXPECT_EQ(IsChoosePasswordPage(answer.body), c.choosePasswordPage) << answer.body;
    EXPECT_EQ(Contains(answer.body, "does not name this server"), refused) << answer.body;
  }
  EXPECT_FALSE(std::filesystem::exists(info + "AdminPassword"));

  // Trusted hosts judge the address, never REMOTE_HOST.
  test_files::WriteFile(info + "AdminPassword", kSecretDigest);
  test_files::WriteFile(info + "DefaultConfig", ReadFile(info + "DefaultConfig") + "trusted_hosts \"10.0.0.1\"\n");
  struct Trust {
    const char *address, *name;
    bool administrator;
  } trust[] = {{"10.0.0.1", "", true}, {"10.0.0.5", "10.0.0.1", false}, {"10.0.0.5", "", false}};
  for (const Trust &t : trust) {
    SCOPED_TRACE(std::string(t.address) + " " + t.name);
    CookieJar none;
    std::map<std::string, std::string> env;
    if (*t.name) env["REMOTE_HOST"] = t.name;
    Answer admin = Request("i+admin+ip+start", "", none, t.address, env);
    EXPECT_EQ(!IsLoginPage(admin.body), t.administrator) << admin.body;
  }
}

// No statistics server directory chosen yet: the first request of a CGI
// installation starts its choice.
class ServerDirectoryCGITest : public AuthCGITest {
 protected:
  void SetUp() override { CGIModeTest::SetUp(); }
};

TEST_F(ServerDirectoryCGITest, DirectoryChoiceIsOnlyForTheFirstRunOrTheAdministrator) {
  CookieJar none;
  // Before any password: the set-up token is asked for, as for the password.
  EXPECT_TRUE(IsSetupTokenPage(Request("", "", none).body));
  // Once a password exists, only the administrator may choose, also from
  // the loopback address.
  test_files::WriteFile(info + "AdminPassword", kSecretDigest);
  Answer later = Request("", "", none, "127.0.0.1");
  EXPECT_TRUE(IsLoginPage(later.body)) << later.body;
  EXPECT_FALSE(IsSetupTokenPage(later.body));
  // The administrator logs in on that page and goes on to the choice.
  CookieJar jar;
  Answer login =
      Request("", LoginBody("primary_owner", "secret", false, FormTokenOf(later.body)), jar, "127.0.0.1");
  EXPECT_FALSE(IsLoginPage(login.body)) << login.body;
  EXPECT_TRUE(IsToken(jar.cookies["authpassword"])) << login.head;
  Answer choice = Request("", "", jar);
  EXPECT_FALSE(IsLoginPage(choice.body)) << choice.body;
}

}  // namespace
