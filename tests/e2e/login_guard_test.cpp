// What the login guards against, tried from outside against the real
// built-in server on 127.0.0.1 as a user and as an attacker would: who the
// client is (proxies, the Host a browser names), forged forms, password
// guessing, secrets in the logs and in temporary configurations, what an
// anonymous client is told, and an authentication command that hangs.
// Other loopback addresses (127.0.0.2 ...) stand for other machines.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>

#include "auth_server_fixture.h"

namespace {

using namespace e2e_http;
using namespace e2e_login;
using e2e_auth::AuthServerTest;
using e2e_auth::Page;

std::string Host(const std::string &host) {
  return "Host: " + host + "\r\n";
}

// The task log's lines of one event.
std::vector<std::string> EventLines(const std::string &log, const std::string &event) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line))
    if (Contains(line, "\t" + event + "\t")) lines.push_back(line);
  return lines;
}

// No administrator password yet.
class NoPasswordTest : public AuthServerTest {};

TEST_F(NoPasswordTest, ARequestThroughAProxyIsNeverThisMachine) {
  struct Case {
    const char *header;  // "" none
    bool choosePasswordPage;
  } cases[] = {
      {"", true},
      {"Forwarded: for=203.0.113.9\r\n", false},
      {"X-Forwarded-For: 203.0.113.9\r\n", false},
      {"x-real-ip: 203.0.113.9\r\n", false},
      {"Via: 1.1 proxy.example\r\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.header);
    Page page = Request("/", "", nullptr, "127.0.0.1", false, Host("127.0.0.1") + c.header);
    EXPECT_EQ(IsChoosePasswordPage(page.body), c.choosePasswordPage) << page.body;
    EXPECT_EQ(IsSetupTokenPage(page.body), !c.choosePasswordPage) << page.body;
  }
}

TEST_F(NoPasswordTest, OnlyRequestsNamingThisServerMayChooseTheFirstPassword) {
  struct Case {
    const char *host;
    bool served;
  } cases[] = {
      {"127.0.0.1", true},
      {"localhost:8987", true},
      {"[::1]:8987", true},
      {"attacker.example", false},
      {"127.0.0.1.attacker.example", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host);
    Page page = Request("/", "", nullptr, "127.0.0.1", false, Host(c.host));
    EXPECT_EQ(IsChoosePasswordPage(page.body), c.served) << page.body;
    EXPECT_EQ(Contains(page.body, "does not name this server"), !c.served) << page.body;
  }
  // A page of another site posting the form to this machine names its own
  // host: nothing is chosen, also with the right token of the loopback page.
  CookieJar jar;
  std::string token = FormTokenOf(Request("/", "", &jar).body);
  ASSERT_TRUE(IsToken(token));
  Request("/", ChoosePasswordBody("evil", "evil", token), &jar, "127.0.0.1", true, Host("attacker.example"));
  EXPECT_FALSE(Exists(info + "AdminPassword"));
  // Nor does a form without the page's token, from the right host.
  Request("/", ChoosePasswordBody("evil", "evil"), &jar, "127.0.0.1", true);
  EXPECT_FALSE(Exists(info + "AdminPassword"));
  Request("/", ChoosePasswordBody("mine", "mine", token), &jar, "127.0.0.1", true);
  EXPECT_TRUE(Exists(info + "AdminPassword"));
}

TEST_F(NoPasswordTest, TheSetupTokenPageTellsNoPathAndNamesNoMissingField) {
  Page page = Request("/", "", nullptr, "127.0.0.2");
  ASSERT_TRUE(IsSetupTokenPage(page.body)) << page.body;
  EXPECT_FALSE(Contains(page.body, info)) << "the information directory's path";
  EXPECT_FALSE(Contains(page.body, dir.File(""))) << page.body;
  EXPECT_TRUE(Contains(page.body, "SetupToken"));
  EXPECT_FALSE(Contains(page.body, "password1")) << "the page has no such field";
  EXPECT_TRUE(Contains(page.body, "document.mainform.cgionly_setuptoken.select();")) << page.body;
}

// The administrator password is "secret"; two profiles, one of them with
// a viewing password and a log source whose address holds an FTP password.
class GuardTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    WriteFile(info + "Configs/guarded",
              "config_name \"guarded\"\nconfig_view_statistics_password \"ViewPw77\"\n"
              "log_source_url \"ftp://loguser:FtpPw55@ftp.example/logs/access.log\"\n"
              "anonymous_ftp_password \"AnonPw66@\"\n");
    WriteFile(info + "Configs/open", "config_name \"open\"\n");
  }
};

TEST_F(GuardTest, AnIPv6LiteralHostGetsAWorkingCookieWithoutADomain) {
  const std::string host = Host("[::1]:" + std::to_string(port));
  CookieJar jar;
  std::string token = FormTokenOf(Request("/?i+authenticate+ip+start", "", &jar, nullptr, false, host).body);
  Page login = Request("/", LoginBody("primary_owner", "secret", false, token), &jar, nullptr, true, host);
  std::map<std::string, SetCookie> set = CookiesSet(login.head);
  ASSERT_TRUE(set.count("authpassword")) << login.head << login.body;
  EXPECT_FALSE(Contains(set["authpassword"].line, "domain=")) << set["authpassword"].line;
  EXPECT_TRUE(Contains(set["authpassword"].line, "; HttpOnly; SameSite=Strict"));
  Page admin = Request("/?i+admin+ip+start", "", &jar, nullptr, false, host);
  EXPECT_FALSE(IsLoginPage(admin.body)) << admin.body;
}

TEST_F(GuardTest, RefusedLoginsAreCountedPerAddressLoggedAndAnsweredMoreSlowly) {
  // The administrator password, three times from one address.
  std::vector<double> seconds;
  for (int i = 0; i < 3; i++) {
    CookieJar jar;
    std::string token = Token(&jar, "127.0.0.2");
    auto start = Clock::now();
    Page page =
        Post(LoginBody("primary_owner", "Guess" + std::to_string(i), false, token), &jar, "127.0.0.2");
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    EXPECT_TRUE(LoginFailedLine(page.body));
  }
  // The third answer waited for its pause (a second), whatever else it took.
  EXPECT_GE(seconds[2], 0.9);
  // A viewing password and the password prompt of an interview, from
  // another address.
  Page asked = Request("/?view+guarded", "", nullptr, "127.0.0.3");
  Post(
      "i=requireconfigpasswordc&ip=configpasswordc&rfcf=guarded&cm=view_statistics&cgionly_next=Next"
      "&cgionly_formtoken=" +
          FormTokenOf(asked.body) + "&entered_config_password=GuessView",
      nullptr, "127.0.0.3");
  CookieJar admin;
  LogIn("primary_owner", "secret", &admin);
  Post("i=preferences&ip=passwordprefs&rfcf=&check_password=t&cgionly_next=Next&password=GuessPrompt",
       &admin);

  std::string table = ReadFile(info + "LoginFailures");
  EXPECT_TRUE(Contains(table, "127.0.0.2\t3\t")) << table;
  EXPECT_TRUE(Contains(table, "127.0.0.3\t1\t")) << table;
  EXPECT_TRUE(Contains(table, "127.0.0.1\t1\t")) << table;
  EXPECT_EQ(test_files::Mode(info + "LoginFailures") & 0777, 0600u);
  // A login forgets its address's failures, and only those.
  CookieJar later;
  LogIn("primary_owner", "secret", &later, false, "127.0.0.2");
  table = ReadFile(info + "LoginFailures");
  EXPECT_FALSE(Contains(table, "127.0.0.2\t")) << table;
  EXPECT_TRUE(Contains(table, "127.0.0.3\t1\t")) << table;
  std::string log = ReadFile(info + "TaskLog");
  std::vector<std::string> failed = EventLines(log, "FAILED_LOGIN");
  ASSERT_EQ(failed.size(), 5u) << log;
  EXPECT_TRUE(Contains(failed[2], "\tadministrator\t-\t127.0.0.2\tprimary_owner\t3\t")) << failed[2];
  EXPECT_TRUE(Contains(failed[3], "\t\"viewing password\"\tguarded\t127.0.0.3\tguest_observer\t1\t"))
      << failed[3];
  EXPECT_TRUE(Contains(failed[4], "\trequirepassword\t")) << failed[4];
  for (const char *secret : {"Guess0", "Guess2", "GuessView", "GuessPrompt", "secret"})
    EXPECT_FALSE(Contains(log, secret)) << secret;
}

TEST_F(GuardTest, PasswordsInARequestNeverReachTheAccessLogOrTheTaskLog) {
  struct Case {
    const char *query;
    const char *secret;
  } cases[] = {
      {"rfcf+open+cm+vs+clp+Pw01x", "Pw01x"},
      {"rfcf+open+cm+vs+command_line_password+Pw02x", "Pw02x"},
      {"rfcf+open+cm+vs+%22clp%22+Pw03x", "Pw03x"},
      {"rfcf+open+cm+vs+%63lp+Pw04x", "Pw04x"},
      {"rfcf+open+cm+vs+%2563lp+Pw05x", "Pw05x"},
      {"rfcf+open+cm+vs+-CLP+Pw06x", "Pw06x"},
      {"rfcf+open+cm+vs+clp+%22Pw07x+more%22", "Pw07x"},
      {"rfcf+open+cm+vs+clp+%50w08x", "w08x"},
      {"rfcf+open+cm+vs+clp%20Pw09x", "Pw09x"},
      {"rfcf+open+cvsp+Pw10x", "Pw10x"},
      {"password1=Pw11x", "Pw11x"},
      {"cgionly_authentication_password=Pw12x&cgionly_authentication_username=primary_owner", "Pw12x"},
      {"entered_config_password%3DPw13x", "Pw13x"},
      {"lsu+ftp://u:Pw14x@h.example/x", "Pw14x"},
  };
  auto lines = [&] {
    const std::string log = AccessLog();
    return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
  };
  const size_t before = lines();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query);
    Request(std::string("/?") + c.query);
  }
  // Each request child writes its access-log line after its answer, in no
  // set order: wait for all of them.
  EXPECT_TRUE(WaitFor([&] { return lines() >= before + std::size(cases); }, 20)) << AccessLog();
  std::string access = AccessLog(), tasks = ReadFile(info + "TaskLog");
  for (const Case &c : cases) {
    EXPECT_FALSE(Contains(access, c.secret)) << c.secret << "\n" << access;
    EXPECT_FALSE(Contains(tasks, c.secret)) << c.secret << "\n" << tasks;
  }
  EXPECT_TRUE(Contains(access, "/?rfcf+open+cm+vs+clp+* ")) << access;
  EXPECT_TRUE(Contains(access, "/?password1=* ")) << access;
  EXPECT_FALSE(EventLines(tasks, "ERROR").empty()) << "the words that are no options were reported";
}

TEST_F(GuardTest, TemporaryConfigurationsKeepNoSecretAndAreTheServersOwn) {
  Page page = Request("/?rfcf+guarded+cm+vs+clp+ViewPw77");
  ASSERT_FALSE(IsViewingPasswordPage(page.body)) << page.body;
  std::vector<std::string> files;
  if (std::filesystem::exists(info + "TempConfigs"))
    for (const auto &entry : std::filesystem::recursive_directory_iterator(info + "TempConfigs"))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  ASSERT_FALSE(files.empty()) << "the view writes its temporary configuration";
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    std::string text = ReadFile(file);
    EXPECT_TRUE(Contains(text, "guarded")) << text;
    for (const char *secret : {"ViewPw77", "FtpPw55", "AnonPw66", "loguser"})
      EXPECT_FALSE(Contains(text, secret)) << text;
    EXPECT_EQ(test_files::Mode(file) & 0777, 0600u);
  }
}

TEST_F(GuardTest, AnonymousClientsAreNotToldWhetherAProfileExists) {
  Page existing = Request("/?open+open");
  Page missing = Request("/?open+nonexist");
  ASSERT_TRUE(IsLoginPage(existing.body)) << existing.body;
  ASSERT_TRUE(IsLoginPage(missing.body)) << missing.body;
  auto WithoutName = [](std::string body, const std::string &name) {
    body = std::regex_replace(body, std::regex("value=\"" + name + "\""), "value=\"NAME\"");
    return std::regex_replace(body, std::regex("cgionly_formtoken\" value=\"[0-9a-f]{32}\""), "TOKEN");
  };
  EXPECT_EQ(WithoutName(existing.body, "open"), WithoutName(missing.body, "nonexist"));
}

TEST_F(GuardTest, ALinkOrAForgedFormEndsNoLogin) {
  CookieJar jar;
  LogIn("primary_owner", "secret", &jar);
  ASSERT_TRUE(IsAdministrator(jar));
  struct Case {
    const char *name;
    bool post;
    bool withToken;
    bool endsLogin;
  } cases[] = {
      {"the link", false, false, false},
      {"a form without the token", true, false, false},
      {"the page's form", true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CookieJar browser = jar;
    std::string token = c.withToken ? FormTokenOf(Request("/?logout", "", &browser).body) : "";
    Page page = Request("/?logout", c.post ? "cgionly_formtoken=" + token : "", &browser, nullptr, c.post);
    EXPECT_EQ(IsLoginPage(page.body), c.endsLogin) << page.body;
    CookieJar again = jar;
    EXPECT_EQ(IsAdministrator(again), !c.endsLogin);
  }
}

// A damaged password file.
class DamagedPasswordTest : public AuthServerTest {
 protected:
  void BeforeStart() override { WriteFile(info + "AdminPassword", "not a digest"); }
};

TEST_F(DamagedPasswordTest, TheLoginPageSaysWhyWithoutThePath) {
  Page page = Request("/?admin");
  ASSERT_TRUE(IsLoginPage(page.body)) << page.body;
  EXPECT_TRUE(Contains(page.body, "AdminPassword")) << page.body;
  EXPECT_FALSE(Contains(page.body, info)) << page.body;
}

// An authentication command written by the test.
class GuardCommandTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    std::string script = dir.File("authenticate.sh");
    WriteFile(script,
              "#!/bin/sh\n"
              "echo \"$1\" >> " +
                  dir.File("asked") +
                  "\n"
                  "case \"$1\" in\n"
                  "  hanger) echo '*ADMIN*'; exec >&-; exec sleep 300 ;;\n"
                  "  mallory) echo '*FAILED*' ;;\n"
                  "  *) echo mine ;;\n"
                  "esac\n");
    chmod(script.c_str(), 0755);
    WriteFile(info + "DefaultConfig", "authentication_command_line \"" + script + "\"\n");
  }
};

TEST_F(GuardCommandTest, UserNamesThatWouldBreakACookieAreRefusedWithTheLoginPage) {
  struct Case {
    const char *user;  // form-encoded
    bool accepted;
  } cases[] = {
      {"ann%3B+Domain%3Devil.example", false},
      {"ann%0D", false},
      {"ann%0ASet-Cookie%3A+x%3D1", false},
      {"ann+lee", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.user);
    CookieJar jar;
    Page page = LogIn(c.user, "pw", &jar);
    EXPECT_EQ(IsLoginPage(page.body), !c.accepted) << page.body;
    EXPECT_EQ(LoginFailedLine(page.body), !c.accepted) << page.body;
    EXPECT_FALSE(Contains(page.body, "Internal error")) << page.body;
    EXPECT_EQ(jar.cookies.count("authpassword"), c.accepted ? 1u : 0u) << page.head;
    EXPECT_FALSE(Contains(page.head, "evil.example")) << page.head;
  }
  EXPECT_EQ(ReadFile(dir.File("asked")), "ann lee\n");
}

TEST_F(GuardCommandTest, RefusalsOfTheCommandAreCountedAndLoggedWithoutThePassword) {
  for (int i = 0; i < 2; i++) {
    CookieJar jar;
    Page page = LogIn("mallory", "Guess" + std::to_string(i), &jar, false, "127.0.0.4");
    EXPECT_TRUE(LoginFailedLine(page.body)) << page.body;
    EXPECT_TRUE(jar.cookies.empty()) << jar.Header();
  }
  EXPECT_TRUE(Contains(ReadFile(info + "LoginFailures"), "127.0.0.4\t2\t"));
  std::string log = ReadFile(info + "TaskLog");
  std::vector<std::string> failed = EventLines(log, "FAILED_LOGIN");
  ASSERT_EQ(failed.size(), 2u) << log;
  EXPECT_TRUE(Contains(failed[1], "\t\"authentication command\"\t-\t127.0.0.4\tmallory\t2\t")) << failed[1];
  EXPECT_FALSE(Contains(log, "Guess")) << "never the password";
}

TEST_F(GuardCommandTest, TheOptionsHelpSaysThatLocalUsersSeeTheArguments) {
  Page help = Request("/?ho+acl");
  EXPECT_TRUE(Contains(help.body, "two separate arguments")) << help.body;
  EXPECT_TRUE(Contains(help.body, "every local user of this computer can see both in the process list"))
      << help.body;
  EXPECT_TRUE(Contains(help.body, "at most 12 hours")) << help.body;
}

TEST_F(GuardCommandTest, TheCommandsLoginsLastTwelveHoursRememberedOrNot) {
  CookieJar jar;
  const int64_t start = std::time(nullptr);
  LogIn("ann", "pw", &jar, true);
  ASSERT_TRUE(IsToken(jar.cookies["loganalyzersavedpassword"]));
  int sessions = 0;
  for (const auto &entry : std::filesystem::directory_iterator(info + "Sessions")) {
    if (entry.path().filename() == "LastSweep") continue;
    std::smatch expires;
    std::string text = ReadFile(entry.path().string());
    ASSERT_TRUE(std::regex_search(text, expires, std::regex("expires ([0-9]+)"))) << text;
    EXPECT_LE(std::strtoll(expires[1].str().c_str(), nullptr, 10), start + 12 * 3600 + 60) << text;
    sessions++;
  }
  EXPECT_EQ(sessions, 2) << "the session and the remembered login";
}

TEST_F(GuardCommandTest, ACommandThatClosesItsOutputAndGoesOnRunningIsStopped) {
  CookieJar jar;
  std::string token = Token(&jar);
  auto started = Clock::now();
  Page page = Post(LoginBody("hanger", "pw", false, token), &jar);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ASSERT_TRUE(page.complete);
  EXPECT_TRUE(LoginFailedLine(page.body)) << page.body;
  EXPECT_LT(seconds, 55.0) << "the command's deadline is 30 seconds";
  // Nothing of it is left running.
  EXPECT_TRUE(WaitFor([] { return ProcessesWith("sleep 300").empty(); }, 10));
  for (long pid : ProcessesWith("sleep 300")) kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace
