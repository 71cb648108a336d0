// Logging in over HTTP against the real built-in server on 127.0.0.1: the
// first administrator password, the login and its session cookie, logout,
// "remember me" across a restart, trusted hosts, the authentication
// command, the viewers' road and per-profile viewing passwords.  A second
// loopback address (127.0.0.2 ...) stands for another client machine.
#include <sys/stat.h>

#include "auth_login_fixture.h"
#include "core/md5.h"
#include "http_server_fixture.h"

namespace {

using namespace e2e_http;
using namespace e2e_login;

struct Page {
  bool complete = false;
  std::string head, body;
};

class AuthServerTest : public ServerTest {
 protected:
  // A GET (body empty) or POST of the target, with the jar's cookies,
  // from the source address; the cookies the answer sets go into the jar.
  Page Request(const std::string &target, const std::string &body = "", CookieJar *jar = nullptr,
               const char *source = nullptr, bool post = false) {
    Client client(port, source);
    EXPECT_TRUE(client.connected()) << (source ? source : "");
    std::string request =
        std::string(body.empty() && !post ? "GET " : "POST ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (jar && !jar->cookies.empty()) request += "Cookie: " + jar->Header() + "\r\n";
    if (!body.empty() || post)
      request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n";
    client.Send(request + "\r\n" + body);
    Response response = client.Read(false, 60);
    Page page{response.complete, response.head, response.body};
    EXPECT_TRUE(page.complete) << target;
    if (jar) jar->Take(page.head);
    return page;
  }
  Page Post(const std::string &body, CookieJar *jar = nullptr, const char *source = nullptr) {
    return Request("/", body, jar, source, true);
  }
  // Whether the jar's login makes the request the administrator's: the
  // server administration interview then shows something other than the
  // login page.
  bool IsAdministrator(CookieJar &jar, const char *source = nullptr) {
    Page page = Request("/?i+admin+ip+start", "", &jar, source);
    return page.complete && !IsLoginPage(page.body);
  }
  std::vector<std::string> SessionFiles() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(info + "Sessions")) return names;
    for (const auto &entry : std::filesystem::directory_iterator(info + "Sessions"))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

// No administrator password yet.
class FirstRunTest : public AuthServerTest {};

// The administrator password is "secret".
class LoginTest : public AuthServerTest {
 protected:
  void BeforeStart() override { WriteFile(info + "AdminPassword", kSecretDigest); }
};

TEST_F(FirstRunTest, ChoosePasswordPageOnlyForLoopbackOrWithTheSetupToken) {
  // The token was written with mode 600 and printed on the console.
  std::string token = ReadFile(info + "SetupToken");
  ASSERT_EQ(token.size(), 33u) << token;
  token.pop_back();
  EXPECT_TRUE(IsToken(token));
  EXPECT_EQ(test_files::Mode(info + "SetupToken") & 0777, 0600u);
  EXPECT_TRUE(Contains(Output(), token)) << Output();

  struct Case {
    const char *name;
    const char *source;
    std::string body;  // empty: a GET of "/"
    bool choosePasswordPage;
  } cases[] = {
      {"loopback address", "127.0.0.1", "", true},
      {"another address", "127.0.0.2", "", false},
      {"another address choosing without the token", "127.0.0.2", ChoosePasswordBody("pw", "pw"), false},
      {"another address with a wrong token", "127.0.0.2",
       "cgionly_setuptoken=0123456789abcdef0123456789abcdef", false},
      {"another address with the token", "127.0.0.2", "cgionly_setuptoken=" + token, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CookieJar jar;
    Page page = c.body.empty() ? Request("/", "", &jar, c.source) : Post(c.body, &jar, c.source);
    EXPECT_EQ(IsChoosePasswordPage(page.body), c.choosePasswordPage) << page.body;
    EXPECT_EQ(IsSetupTokenPage(page.body), !c.choosePasswordPage) << page.body;
    EXPECT_EQ(Contains(page.body, "That is not the set-up token"), Contains(c.name, "wrong token"));
    EXPECT_FALSE(Contains(page.body, token)) << "the token is never shown on a page";
    EXPECT_FALSE(Exists(info + "AdminPassword"));
  }
}

TEST_F(FirstRunTest, PasswordChosenWithTheTokenIsStoredAsItsDigestAndLogsIn) {
  std::string token = ReadFile(info + "SetupToken");
  token.pop_back();
  CookieJar jar;
  Page accepted = Post("cgionly_setuptoken=" + token, &jar, "127.0.0.2");
  ASSERT_TRUE(IsChoosePasswordPage(accepted.body));
  ASSERT_EQ(jar.cookies["quarvelsetup"], token);

  Page mismatch = Post(ChoosePasswordBody("secret", "other"), &jar, "127.0.0.2");
  EXPECT_TRUE(Contains(mismatch.body, "The two passwords do not match")) << mismatch.body;
  EXPECT_FALSE(Exists(info + "AdminPassword"));

  Page chosen = Post(ChoosePasswordBody("secret", "secret"), &jar, "127.0.0.2");
  EXPECT_EQ(ReadFile(info + "AdminPassword"), kSecretDigest);
  EXPECT_EQ(test_files::Mode(info + "AdminPassword") & 0777, 0600u);
  // The token has done its work; the new administrator is logged in.
  EXPECT_FALSE(Exists(info + "SetupToken"));
  std::map<std::string, SetCookie> set = CookiesSet(chosen.head);
  ASSERT_TRUE(set.count("authpassword")) << chosen.head;
  EXPECT_TRUE(IsToken(set["authpassword"].value));
  EXPECT_NE(set["authpassword"].value, kSecretDigest);
  EXPECT_FALSE(Contains(chosen.head, "secret"));
  EXPECT_EQ(set.count("quarvelsetup"), 1u) << "the set-up cookie is expired";
  EXPECT_TRUE(IsAdministrator(jar, "127.0.0.2"));
  // A second request from elsewhere no longer gets a first password.
  Page later = Request("/", "", nullptr, "127.0.0.3");
  EXPECT_FALSE(IsChoosePasswordPage(later.body));
  EXPECT_FALSE(IsSetupTokenPage(later.body));
}

TEST_F(LoginTest, OnlyTheRightPasswordGivesASessionCookie) {
  for (const LoginCase &c : LoginCases()) {
    SCOPED_TRACE(c.name);
    CookieJar jar;
    Page page = Post(c.body, &jar);
    std::map<std::string, SetCookie> set = CookiesSet(page.head);
    EXPECT_EQ(IsLoginPage(page.body), !c.accepted) << page.body;
    EXPECT_EQ(set.count("authpassword"), c.accepted ? 1u : 0u) << page.head;
    EXPECT_EQ(LoginFailedLine(page.body), c.failureLine) << page.body;
    if (!c.accepted) {
      EXPECT_FALSE(IsAdministrator(jar));
      continue;
    }
    const std::string &line = set["authpassword"].line;
    EXPECT_TRUE(IsToken(set["authpassword"].value)) << line;
    for (const char *flag : {"; HttpOnly", "; SameSite=Strict", "expires=", "path=/"})
      EXPECT_TRUE(Contains(line, flag)) << line;
    // Neither the password nor its digest reaches a cookie or the page.
    EXPECT_FALSE(Contains(page.head + page.body, kSecretDigest));
    EXPECT_FALSE(Contains(page.head + page.body, "secret"));
    EXPECT_TRUE(IsAdministrator(jar));
  }
}

TEST_F(LoginTest, SessionCookieWorksUntilLogoutAndNeverAfter) {
  CookieJar jar;
  Post(LoginBody("primary_owner", "secret"), &jar);
  CookieJar oldCookies = jar;
  ASSERT_TRUE(IsAdministrator(jar));
  ASSERT_EQ(SessionFiles().size(), 1u);
  EXPECT_EQ(test_files::Mode(info + "Sessions/" + SessionFiles().front()) & 0777, 0600u);
  EXPECT_EQ(test_files::Mode(info + "Sessions") & 0777, 0700u);

  Page logout = Request("/?logout", "", &jar);
  EXPECT_TRUE(IsLoginPage(logout.body));
  EXPECT_TRUE(Contains(logout.body, "You have been logged out")) << logout.body;
  EXPECT_TRUE(jar.cookies.empty()) << jar.Header();
  EXPECT_TRUE(SessionFiles().empty());
  // The old cookie, presented again, is worth nothing.
  EXPECT_FALSE(IsAdministrator(oldCookies));
}

TEST_F(LoginTest, RememberedLoginSurvivesARestartAndLogoutRevokesIt) {
  CookieJar jar;
  Page page = Post(LoginBody("primary_owner", "secret", true), &jar);
  ASSERT_TRUE(IsToken(jar.cookies["loganalyzersavedpassword"])) << page.head;
  EXPECT_NE(jar.cookies["loganalyzersavedpassword"], jar.cookies["authpassword"]);
  EXPECT_EQ(jar.cookies["loganalyzersavedusername"], "primary_owner");

  StopServer();
  StartServer();
  CookieJar remembered;
  remembered.cookies["loganalyzersavedusername"] = jar.cookies["loganalyzersavedusername"];
  remembered.cookies["loganalyzersavedpassword"] = jar.cookies["loganalyzersavedpassword"];
  CookieJar rememberedOnly = remembered;
  EXPECT_TRUE(IsAdministrator(remembered));
  EXPECT_TRUE(IsToken(remembered.cookies["authpassword"])) << "a new session is started";
  // The login page shows the box checked, and never a password or token.
  Page login = Request("/?i+authenticate+ip+start", "", &rememberedOnly);
  ASSERT_TRUE(IsLoginPage(login.body));
  EXPECT_TRUE(Contains(login.body, "name=\"cgionly_savepasswordcookie\" checked")) << login.body;
  EXPECT_TRUE(Contains(login.body, "<input type=\"password\" name=\"cgionly_authentication_password\">"));
  EXPECT_FALSE(Contains(login.body, rememberedOnly.cookies["loganalyzersavedpassword"]));

  Request("/?logout", "", &remembered);
  EXPECT_FALSE(IsAdministrator(rememberedOnly));
}

TEST_F(LoginTest, UncheckedRememberBoxForgetsARememberedLogin) {
  CookieJar jar;
  Post(LoginBody("primary_owner", "secret", true), &jar);
  CookieJar remembered;
  remembered.cookies["loganalyzersavedpassword"] = jar.cookies["loganalyzersavedpassword"];
  CookieJar copy = remembered;
  Post(LoginBody("primary_owner", "secret", false), &remembered);
  EXPECT_EQ(remembered.cookies.count("loganalyzersavedpassword"), 0u);
  EXPECT_FALSE(IsAdministrator(copy));
}

TEST_F(LoginTest, PreferencesChangeThePasswordAndEndEarlierLogins) {
  CookieJar jar;
  Post(LoginBody("primary_owner", "secret"), &jar);
  CookieJar earlier = jar;
  Page prompt = Request("/?i+preferences+ip+start", "", &jar);
  ASSERT_TRUE(Contains(prompt.body, "name=\"check_password\"")) << prompt.body;
  const std::string promptForm = "i=preferences&ip=passwordprefs&rfcf=&check_password=t&cgionly_next=Next";
  EXPECT_FALSE(IsChoosePasswordPage(Post(promptForm + "&password=wrong", &jar).body));
  Page choose = Post(promptForm + "&password=secret", &jar);
  ASSERT_TRUE(IsChoosePasswordPage(choose.body)) << choose.body;

  const std::string chooseForm = "i=preferences&ip=choosepassword&rfcf=&finish=Finish";
  Post(chooseForm + "&password1=one&password2=two", &jar);
  EXPECT_EQ(ReadFile(info + "AdminPassword"), kSecretDigest) << "different entries change nothing";
  EXPECT_TRUE(IsAdministrator(jar));
  // Nobody else may change it.
  CookieJar stranger;
  Post(chooseForm + "&password1=mine&password2=mine", &stranger);
  EXPECT_EQ(ReadFile(info + "AdminPassword"), kSecretDigest);

  Post(chooseForm + "&password1=fresh&password2=fresh", &jar);
  EXPECT_EQ(ReadFile(info + "AdminPassword"), "76010858c8362d7302ef5f9436aa6639");  // the digest of "fresh"
  EXPECT_TRUE(IsAdministrator(jar)) << "the browser that changed it stays logged in";
  EXPECT_FALSE(IsAdministrator(earlier));
  EXPECT_TRUE(IsLoginPage(Post(LoginBody("primary_owner", "secret")).body));
  CookieJar fresh;
  Post(LoginBody("primary_owner", "fresh"), &fresh);
  EXPECT_TRUE(IsAdministrator(fresh));
}

TEST_F(LoginTest, ProgressPollsReadAndSwitchTheDetailsOnlyForTheSessionThatStartedTheTask) {
  CookieJar starter, other, administrator;
  Post(LoginBody("guest_observer", "one"), &starter);
  Post(LoginBody("guest_observer", "two"), &other);
  Post(LoginBody("primary_owner", "secret"), &administrator);
  ASSERT_TRUE(IsAdministrator(administrator));
  ASSERT_TRUE(IsToken(starter.cookies["authpassword"]));
  WriteFile(info + "IPC/Task-77-Result", "Set-Cookie: job=1\r\nContent-length: 12\r\n\r\n<p>half</p>\n\n");
  WriteFile(info + "IPC/Task-77-Exists", "yes\n");
  // The task file holds the digest of the starter's token, as the job writes it.
  WriteFile(info + "IPC/Task-77-Owner",
            std::string(MD5String(starter.cookies["authpassword"].c_str()).c_str()));
  struct Case {
    const char *name;
    CookieJar *jar;
    const char *source;
    bool read;   // gets the page and may switch its details
    bool owner;  // gets the cookies the page sets
  } cases[] = {
      {"another viewer's session", &other, nullptr, false, false},
      {"no login, from another machine", nullptr, "127.0.0.2", false, false},
      {"no login, from this machine", nullptr, nullptr, false, false},
      {"the administrator", &administrator, "127.0.0.2", true, false},
      {"the session that started it, from another machine", &starter, "127.0.0.2", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(info + "IPC/Task-77-ConfigUpdate");
    Page poll = Request("/?scs+__ipc_77+sapi+t", "", c.jar, c.source);
    if (c.read)
      EXPECT_EQ(poll.body, "<p>half</p>\n");
    else
      EXPECT_TRUE(Has(poll.body, "Task Not Found")) << poll.body;
    EXPECT_EQ(Has(poll.head, "job=1"), c.owner) << poll.head;
    EXPECT_EQ(std::filesystem::exists(info + "IPC/Task-77-ConfigUpdate"), c.read);
  }
}

TEST_F(LoginTest, ViewersRoadNeedsNoLoginButAdministrationDoes) {
  Page viewers = Request("/?user");
  EXPECT_FALSE(IsLoginPage(viewers.body)) << viewers.body;
  EXPECT_TRUE(Contains(viewers.body, "list of profiles")) << viewers.body;
  Page admin = Request("/?admin");
  EXPECT_TRUE(IsLoginPage(admin.body));
  EXPECT_FALSE(LoginFailedLine(admin.body));
  // guest_observer logs in with any password, as a viewer only.
  CookieJar viewer;
  Page login = Post(LoginBody("guest_observer", "anything"), &viewer);
  EXPECT_FALSE(IsLoginPage(login.body)) << login.body;
  EXPECT_EQ(viewer.cookies["authusername"], "guest_observer");
  EXPECT_FALSE(IsAdministrator(viewer));
}

TEST_F(LoginTest, ViewingPasswordIsAskedForAndChecked) {
  std::filesystem::create_directories(info + "Configs");
  WriteFile(info + "Configs/guarded",
            "config_name \"guarded\"\nconfig_view_statistics_password \"view-pw\"\n");
  WriteFile(info + "Configs/open", "config_name \"open\"\n");
  auto ViewsStatistics = [](const Page &page) {
    return page.complete && !IsViewingPasswordPage(page.body) && !IsLoginPage(page.body) &&
           !Contains(page.body, "You do not have permission");
  };
  const std::string form =
      "i=requireconfigpasswordc&ip=configpasswordc&rfcf=guarded&cm=view_statistics&cgionly_next=Next"
      "&entered_config_password=";

  Page asked = Request("/?view+guarded");
  ASSERT_TRUE(IsViewingPasswordPage(asked.body)) << asked.body;
  EXPECT_FALSE(Contains(asked.body, "Authentication failed"));
  EXPECT_FALSE(Exists(info + "TempConfigs")) << "an unauthenticated request writes no wizard file";
  EXPECT_TRUE(ViewsStatistics(Request("/?view+open")));

  CookieJar viewer;
  Page wrong = Post(form + "nope", &viewer);
  EXPECT_TRUE(IsViewingPasswordPage(wrong.body));
  EXPECT_TRUE(Contains(wrong.body, "Authentication failed")) << wrong.body;
  EXPECT_TRUE(viewer.cookies.empty());

  Page right = Post(form + "view-pw", &viewer);
  EXPECT_TRUE(ViewsStatistics(right)) << right.body;
  EXPECT_TRUE(IsToken(viewer.cookies["authpassword"]));
  EXPECT_TRUE(ViewsStatistics(Request("/?view+guarded", "", &viewer))) << "the session remembers it";
  EXPECT_FALSE(IsAdministrator(viewer));

  // The administrator password typed as the viewing password.
  CookieJar admin;
  EXPECT_TRUE(ViewsStatistics(Post(form + "secret", &admin)));
  EXPECT_TRUE(IsAdministrator(admin));

  // Given with the request's words, the password never reaches the log.
  EXPECT_TRUE(ViewsStatistics(Request("/?rfcf+guarded+cm+vs+clp+view-pw")));
  // The request child writes its access-log line after the answer.
  EXPECT_TRUE(WaitFor([&] { return Contains(AccessLog(), "/?rfcf+guarded+cm+vs+clp+* "); }, 10))
      << AccessLog();
  EXPECT_FALSE(Contains(AccessLog(), "view-pw")) << AccessLog();
}

TEST_F(LoginTest, ProfileNameOfAnOpenRequestIsShownAsText) {
  const std::string name = "x\"><b>payload";
  std::filesystem::create_directories(info + "Configs");
  WriteFile(info + "Configs/" + name, "config_name \"x%22><b>payload\"\n");
  Page page = Request("/?open+x%22%3E%3Cb%3Epayload");
  ASSERT_TRUE(IsLoginPage(page.body)) << page.body;
  EXPECT_TRUE(Contains(page.body, "value=\"x&quot;&gt;&lt;b&gt;payload\"")) << page.body;
  EXPECT_FALSE(Contains(page.body, "<b>payload"));
  EXPECT_TRUE(Contains(page.body, "name=\"cgionly_openconfig\" value=\"true\""));
}

// trusted_hosts: 127.0.0.1 exactly, and the range 127.0.0.4 to 127.0.0.7.
class TrustedHostsTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", kSecretDigest);
    WriteFile(info + "DefaultConfig", "trusted_hosts \"127.0.0.1  127.0.0.4/30\"\n");
  }
};

TEST_F(TrustedHostsTest, WholeAddressesAndRangesAreTrustedNeverParts) {
  struct Case {
    const char *source;
    bool trusted;
  } cases[] = {
      {"127.0.0.1", true},  {"127.0.0.10", false}, {"127.0.0.100", false},
      {"127.0.0.2", false}, {"127.0.0.5", true},   {"127.0.0.8", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    CookieJar none;
    EXPECT_EQ(IsAdministrator(none, c.source), c.trusted);
    EXPECT_TRUE(none.cookies.empty()) << "a trusted host needs no session";
  }
}

// An authentication command written by the test: it records its
// arguments and answers by user name.
class CommandTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    std::string script = dir.File("authenticate.sh");
    WriteFile(script,
              "#!/bin/sh\n"
              "printf '%s|%s|%s\\n' \"$#\" \"$1\" \"$2\" >> " +
                  dir.File("arguments") +
                  "\n"
                  "case \"$1\" in\n"
                  "  boss) [ \"$2\" = 'right pw' ] && echo '*ADMIN*' || echo '*FAILED*' ;;\n"
                  "  reader) printf 'mine\\r\\nnot-last-line' ;;\n"
                  "  turncoat) echo mine; echo '*ADMIN*'; echo '*FAILED*' ;;\n"
                  "esac\n");
    chmod(script.c_str(), 0755);
    WriteFile(info + "DefaultConfig", "authentication_command_line \"" + script + "\"\n");
    std::filesystem::create_directories(info + "Configs");
    WriteFile(info + "Configs/mine", "config_name \"mine\"\n");
    WriteFile(info + "Configs/theirs", "config_name \"theirs\"\n");
  }
};

TEST_F(CommandTest, CommandAnswersDecideTheLogin) {
  struct Case {
    const char *user;
    const char *password;  // form-encoded
    bool accepted, administrator;
  } cases[] = {
      {"boss", "right+pw", true, true}, {"boss", "wrong", false, false}, {"reader", "x", true, false},
      {"turncoat", "x", false, false},  {"nobody", "x", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.user);
    CookieJar jar;
    Page page = Post(LoginBody(c.user, c.password), &jar);
    EXPECT_EQ(LoginFailedLine(page.body), !c.accepted) << page.body;
    EXPECT_EQ(jar.cookies.count("authpassword"), c.accepted ? 1u : 0u);
    if (c.accepted) {
      EXPECT_EQ(IsAdministrator(jar), c.administrator);
    }
  }
  // The user of a profile list may use that profile only; the line without
  // a line end grants nothing.
  CookieJar reader;
  Post(LoginBody("reader", "x"), &reader);
  Page mine = Request("/?view+mine", "", &reader);
  EXPECT_FALSE(Contains(mine.body, "You do not have permission")) << mine.body;
  Page theirs = Request("/?view+theirs", "", &reader);
  EXPECT_TRUE(Contains(theirs.body, "You do not have permission to use the theirs configuration"))
      << theirs.body;
  // Exactly two arguments, the password as typed, never through a shell.
  std::string arguments = ReadFile(dir.File("arguments"));
  EXPECT_TRUE(Contains(arguments, "2|boss|right pw\n")) << arguments;
  // The login form of a server with a command asks for a user name.
  Page form = Request("/?admin");
  EXPECT_TRUE(Contains(form.body, "type=\"text\" name=\"cgionly_authentication_username\"")) << form.body;
}

TEST_F(CommandTest, ShellCharactersInThePasswordStayText) {
  std::string marker = dir.File("marker");
  CookieJar jar;
  // $(touch marker) as the password.
  Post(LoginBody("boss", "%24%28touch+" + marker + "%29"), &jar);
  EXPECT_FALSE(Exists(marker));
  EXPECT_TRUE(Contains(ReadFile(dir.File("arguments")), "2|boss|$(touch " + marker + ")\n"));
}

}  // namespace
