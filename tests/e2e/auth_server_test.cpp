// Logging in over HTTP against the real built-in server on 127.0.0.1: the
// first administrator password, the login and its session cookie, logout,
// "remember me" across a restart, trusted hosts, the authentication
// command, the viewers' road and per-profile viewing passwords.  A second
// loopback address (127.0.0.2 ...) stands for another client machine.
#include <sys/stat.h>

#include "auth_server_fixture.h"
#include "core/md5.h"

namespace {

using namespace e2e_http;
using namespace e2e_login;
using e2e_auth::AuthServerTest;
using e2e_auth::Page;

// No administrator password yet.
class FirstRunTest : public AuthServerTest {};

// The administrator password is "secret".
class LoginTest : public AuthServerTest {
 protected:
  // Stores the digest and not the password itself. One row of LoginCases types this very digest as
  // the password and has to be refused.
  void BeforeStart() override { WriteFile(info + "AdminPassword", kSecretDigest); }
};

// Walks the first visit to a server that has no password yet. No row may store one, because the
// rows after it would then get neither the set-up page nor the choose-password page.
TEST_F(FirstRunTest, ChoosePasswordPageOnlyForLoopbackOrWithTheSetupToken) {
  // The token was written with mode 600 and printed on the console.
  std::string token = ReadFile(info + "SetupToken");
  // 33 is 32 hex digits plus the line end that pop_back cuts off below. ASSERT stops here on
  // another size, so pop_back never meets an empty string.
  ASSERT_EQ(token.size(), 33u) << token;
  token.pop_back();
  EXPECT_TRUE(IsToken(token));
  // The mask keeps the permission bits and drops the file type bits that a stat mode also carries.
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
  // A new jar for each row keeps a set-up cookie won in one row from opening the page in another.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CookieJar jar;
    Page page = c.body.empty() ? Request("/", "", &jar, c.source) : Post(c.body, &jar, c.source);
    EXPECT_EQ(IsChoosePasswordPage(page.body), c.choosePasswordPage) << page.body;
    // Of the two pages a visitor gets exactly one, so this expectation is the opposite of the one
    // above.
    EXPECT_EQ(IsSetupTokenPage(page.body), !c.choosePasswordPage) << page.body;
    // The expected value comes from the row's name: "another address with a wrong token" contains
    // "wrong token" and must show the message, the other names do not. Renaming that row changes
    // what is expected.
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

  // One token serves both the mismatched and the accepted choice below, so a refused submission
  // must not use it up.
  const std::string formToken = FormTokenOf(accepted.body);
  ASSERT_TRUE(IsToken(formToken)) << accepted.body;
  // The jar still sends the set-up cookie here and the two passwords agree, so the missing form
  // token is the one reason left for a refusal.
  Page forged = Post(ChoosePasswordBody("secret", "secret"), &jar, "127.0.0.2");
  EXPECT_FALSE(Exists(info + "AdminPassword")) << "without the form's token nothing is chosen";
  EXPECT_TRUE(Contains(forged.body, "did not come from a page of this server")) << forged.body;
  // Carries the valid form token so that the request gets as far as comparing the two entries.
  Page mismatch = Post(ChoosePasswordBody("secret", "other", formToken), &jar, "127.0.0.2");
  EXPECT_TRUE(Contains(mismatch.body, "The two passwords do not match")) << mismatch.body;
  EXPECT_FALSE(Exists(info + "AdminPassword"));

  Page chosen = Post(ChoosePasswordBody("secret", "secret", formToken), &jar, "127.0.0.2");
  // Compares the whole file, so a line end after the digest would fail too.
  EXPECT_EQ(ReadFile(info + "AdminPassword"), kSecretDigest);
  EXPECT_EQ(test_files::Mode(info + "AdminPassword") & 0777, 0600u);
  // The token has done its work; the new administrator is logged in.
  EXPECT_FALSE(Exists(info + "SetupToken"));
  std::map<std::string, SetCookie> set = CookiesSet(chosen.head);
  // Checked with count first, because operator[] on a map would quietly add an empty entry for a
  // cookie that was not set.
  ASSERT_TRUE(set.count("authpassword")) << chosen.head;
  EXPECT_TRUE(IsToken(set["authpassword"].value));
  // A digest is also 32 hex digits and would pass IsToken, so the cookie has to be compared with
  // it separately.
  EXPECT_NE(set["authpassword"].value, kSecretDigest);
  EXPECT_FALSE(Contains(chosen.head, "secret"));
  // Read from the head and not from the jar: Take drops a cookie that is set empty, while
  // CookiesSet still lists its line.
  EXPECT_EQ(set.count("quarvelsetup"), 1u) << "the set-up cookie is expired";
  EXPECT_TRUE(IsAdministrator(jar, "127.0.0.2"));
  // A second request from elsewhere no longer gets a first password.
  Page later = Request("/", "", nullptr, "127.0.0.3");
  // The password now exists, so a newcomer must get neither of the two first-run pages.
  EXPECT_FALSE(IsChoosePasswordPage(later.body));
  EXPECT_FALSE(IsSetupTokenPage(later.body));
}

// Runs the shared login table over HTTP. Each row fetches the login page for its token first and
// posts with the same jar, so the token and the cookies belong to one browser.
TEST_F(LoginTest, OnlyTheRightPasswordGivesASessionCookie) {
  for (const LoginCase &c : LoginCases()) {
    SCOPED_TRACE(c.name);
    CookieJar jar;
    Page page = Post(c.Body(Token(&jar)), &jar);
    std::map<std::string, SetCookie> set = CookiesSet(page.head);
    EXPECT_EQ(IsLoginPage(page.body), !c.accepted) << page.body;
    // A refusal must not mention the session cookie at all: even a line that expires it would
    // count as 1.
    EXPECT_EQ(set.count("authpassword"), c.accepted ? 1u : 0u) << page.head;
    // Differs from the check for the login page: an empty password and a missing form token both
    // lead back to the login page, but without the line that says the login failed.
    EXPECT_EQ(LoginFailedLine(page.body), c.failureLine) << page.body;
    // A refused row has no session cookie, so the checks of its value and flags below do not
    // apply.
    if (!c.accepted) {
      EXPECT_FALSE(IsAdministrator(jar));
      continue;
    }
    const std::string &line = set["authpassword"].line;
    EXPECT_TRUE(IsToken(set["authpassword"].value)) << line;
    // The flags are looked up in the whole Set-Cookie line, since the parsed value ends at the
    // first semicolon.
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
  LogIn("primary_owner", "secret", &jar);
  // A copy by value, taken before the logout. The logout's answer empties jar, while this one
  // keeps the session cookie to present it again.
  CookieJar oldCookies = jar;
  ASSERT_TRUE(IsAdministrator(jar));
  // SessionFiles leaves out the LastSweep file, so 1 means one session, although several requests
  // were made with the cookie. ASSERT also guards the call of front() on the next line.
  ASSERT_EQ(SessionFiles().size(), 1u);
  EXPECT_EQ(test_files::Mode(info + "Sessions/" + SessionFiles().front()) & 0777, 0600u);
  EXPECT_EQ(test_files::Mode(info + "Sessions") & 0777, 0700u);

  Page logout = LogOut(&jar);
  EXPECT_TRUE(IsLoginPage(logout.body));
  EXPECT_TRUE(Contains(logout.body, "You have been logged out")) << logout.body;
  // The jar drops a cookie only when an answer sets it empty, so an empty jar shows that the
  // logout expired every cookie the login had left.
  EXPECT_TRUE(jar.cookies.empty()) << jar.Header();
  EXPECT_TRUE(SessionFiles().empty());
  // The old cookie, presented again, is worth nothing.
  EXPECT_FALSE(IsAdministrator(oldCookies));
}

// Separates what the server remembers from what a browser holds: jars are copied before each step
// that changes them, and the copies show whether an old cookie still works afterwards.
TEST_F(LoginTest, RememberedLoginSurvivesARestartAndLogoutRevokesIt) {
  CookieJar jar;
  Page page = LogIn("primary_owner", "secret", &jar, true);
  ASSERT_TRUE(IsToken(jar.cookies["loganalyzersavedpassword"])) << page.head;
  // The remembered login and the session are two different tokens, so one cannot stand in for the
  // other.
  EXPECT_NE(jar.cookies["loganalyzersavedpassword"], jar.cookies["authpassword"]);
  EXPECT_EQ(jar.cookies["loganalyzersavedusername"], "primary_owner");

  StopServer();
  StartServer();
  // Carries the two saved cookies but not authpassword, so the remembered login alone must let
  // this browser in after the restart.
  CookieJar remembered;
  remembered.cookies["loganalyzersavedusername"] = jar.cookies["loganalyzersavedusername"];
  remembered.cookies["loganalyzersavedpassword"] = jar.cookies["loganalyzersavedpassword"];
  // Copied before IsAdministrator runs, because that request adds a new session cookie to the
  // other jar.
  CookieJar rememberedOnly = remembered;
  EXPECT_TRUE(IsAdministrator(remembered));
  EXPECT_TRUE(IsToken(remembered.cookies["authpassword"])) << "a new session is started";
  // The login page shows the box checked, and never a password or token.
  Page login = Request("/?i+authenticate+ip+start", "", &rememberedOnly);
  ASSERT_TRUE(IsLoginPage(login.body));
  EXPECT_TRUE(Contains(login.body, "name=\"cgionly_savepasswordcookie\" checked")) << login.body;
  // The closing bracket straight after the name shows that the field has no value attribute, so
  // nothing is filled in.
  EXPECT_TRUE(Contains(login.body, "<input type=\"password\" name=\"cgionly_authentication_password\">"));
  EXPECT_FALSE(Contains(login.body, rememberedOnly.cookies["loganalyzersavedpassword"]));

  // The logout goes through the other jar. This copy still holds its saved cookie, so the refusal
  // that follows must come from the server having revoked it.
  LogOut(&remembered);
  EXPECT_FALSE(IsAdministrator(rememberedOnly));
}

TEST_F(LoginTest, UncheckedRememberBoxForgetsARememberedLogin) {
  CookieJar jar;
  LogIn("primary_owner", "secret", &jar, true);
  CookieJar remembered;
  // Leaves out the saved user name; the token cookie is enough for the check of stillRemembered
  // below.
  remembered.cookies["loganalyzersavedpassword"] = jar.cookies["loganalyzersavedpassword"];
  CookieJar copy = remembered;
  // Without the page's token the box changes nothing.
  CookieJar forged = remembered, stillRemembered = remembered;
  // The password is right and the box unchecked, but LoginBody's default token is empty. The check
  // that follows uses a separate jar, since this answer may have changed the cookies in forged.
  Post(LoginBody("primary_owner", "secret", false), &forged);
  EXPECT_TRUE(IsAdministrator(stillRemembered));
  LogIn("primary_owner", "secret", &remembered, false);
  EXPECT_EQ(remembered.cookies.count("loganalyzersavedpassword"), 0u);
  // The line above shows that the browser lost its cookie; this one shows that the server forgot
  // the token too, since copy still presents it.
  EXPECT_FALSE(IsAdministrator(copy));
}

TEST_F(LoginTest, PreferencesChangeThePasswordAndEndEarlierLogins) {
  CookieJar jar;
  LogIn("primary_owner", "secret", &jar);
  // Starts with the same session cookie as jar. At the end jar is still logged in and this copy is
  // not, which holds only if the change gives jar a new session and ends the old one.
  CookieJar earlier = jar;
  Page prompt = Request("/?i+preferences+ip+start", "", &jar);
  ASSERT_TRUE(Contains(prompt.body, "name=\"check_password\"")) << prompt.body;
  const std::string promptForm = "i=preferences&ip=passwordprefs&rfcf=&check_password=t&cgionly_next=Next";
  EXPECT_FALSE(IsChoosePasswordPage(Post(promptForm + "&password=wrong", &jar).body));
  Page choose = Post(promptForm + "&password=secret", &jar);
  ASSERT_TRUE(IsChoosePasswordPage(choose.body)) << choose.body;
  // The same form asks for the present password.
  EXPECT_TRUE(Contains(choose.body, "type=\"password\" name=\"password\"")) << choose.body;
  // Taken from the choose page once and used for Back, the refused rows and the accepted change,
  // so none of those refusals may spend it.
  const std::string token = FormTokenOf(choose.body);
  ASSERT_TRUE(IsToken(token)) << choose.body;

  // Back returns to the prompt and changes nothing.
  Page back = Post("i=preferences&ip=choosepassword&rfcf=&cgionly_formtoken=" + token +
                       "&password1=&password2=&password=&cgionly_back=Back",
                   &jar);
  EXPECT_TRUE(Contains(back.body, "name=\"check_password\"")) << back.body;
  EXPECT_FALSE(Contains(back.body, "Please choose a password")) << back.body;

  // Holds no token and no passwords; each row adds its own fields, so that a row differs from the
  // accepted form below in what its name says.
  const std::string chooseForm = "i=preferences&ip=choosepassword&rfcf=&finish=Finish";
  struct Case {
    const char *name;
    std::string form;
    CookieJar *jar;
  } refused[] = {
      {"different entries",
       chooseForm + "&cgionly_formtoken=" + token + "&password=secret&password1=one&password2=two", &jar},
      {"without the form's token", chooseForm + "&password=secret&password1=mine&password2=mine", &jar},
      {"without the present password",
       chooseForm + "&cgionly_formtoken=" + token + "&password1=mine&password2=mine", &jar},
      {"a wrong present password",
       chooseForm + "&cgionly_formtoken=" + token + "&password=wrong&password1=mine&password2=mine", &jar},
      {"somebody else",
       chooseForm + "&cgionly_formtoken=" + token + "&password=secret&password1=mine&password2=mine",
       nullptr},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.name);
    CookieJar stranger;
    // A row without a jar is sent from an empty one: the fields are all correct, and the missing
    // session is what must stop it.
    Post(c.form, c.jar ? c.jar : &stranger);
    EXPECT_EQ(ReadFile(info + "AdminPassword"), kSecretDigest);
  }
  // Five refused changes, wrong present password included, must not have ended the session.
  EXPECT_TRUE(IsAdministrator(jar));

  Post(chooseForm + "&cgionly_formtoken=" + token + "&password=secret&password1=fresh&password2=fresh", &jar);
  EXPECT_EQ(ReadFile(info + "AdminPassword"), "766bb374d2b6f10020408dac0f634302");  // the digest of "fresh"
  EXPECT_TRUE(IsAdministrator(jar)) << "the browser that changed it stays logged in";
  EXPECT_FALSE(IsAdministrator(earlier));
  CookieJar old;
  EXPECT_TRUE(IsLoginPage(LogIn("primary_owner", "secret", &old).body));
  CookieJar fresh;
  LogIn("primary_owner", "fresh", &fresh);
  EXPECT_TRUE(IsAdministrator(fresh));
}

// Two profiles with viewing passwords: their viewers' sessions.
class TaskControlTest : public LoginTest {
 protected:
  // The base call comes first to store the administrator password, which the polling test below
  // needs to log in. The two viewing passwords differ, so each viewer can open a session through
  // its own profile.
  void BeforeStart() override {
    LoginTest::BeforeStart();
    std::filesystem::create_directories(info + "Configs");
    WriteFile(info + "Configs/one", "config_name \"one\"\nconfig_view_statistics_password \"one-pw\"\n");
    WriteFile(info + "Configs/two", "config_name \"two\"\nconfig_view_statistics_password \"two-pw\"\n");
  }
  // The viewing-password form of the profile, submitted as its page has it.
  void ViewWithPassword(const char *profile, const char *password, CookieJar *jar) {
    // Fetches the page with the jar that later submits it, so the form token matches that browser.
    // A failing ASSERT leaves this helper only; the calling test goes on.
    Page asked = Request(std::string("/?view+") + profile, "", jar);
    ASSERT_TRUE(IsViewingPasswordPage(asked.body)) << asked.body;
    Post(std::string("i=requireconfigpasswordc&ip=configpasswordc&rfcf=") + profile +
             "&cm=view_statistics&cgionly_next=Next&cgionly_formtoken=" + FormTokenOf(asked.body) +
             "&entered_config_password=" + password,
         jar);
    ASSERT_TRUE(IsToken(jar->cookies["authpassword"]));
  }
};

// Stages a running task 77 by writing its files by hand, then sends both buttons for each row and
// looks for the file that a button leaves behind. The one row that may change something is last,
// so its cancel cannot disturb the others.
TEST_F(TaskControlTest, OnlyTheStartersFormWithItsTokenSwitchesTheDetailsOrCancels) {
  CookieJar starter, other;
  ViewWithPassword("one", "one-pw", &starter);
  ViewWithPassword("two", "two-pw", &other);
  // The length is 12: 3 and 4 characters of tags, 4 of text and one line end. The second line end
  // lies beyond it and must not appear in the answered page.
  WriteFile(info + "IPC/Task-77-Result", "Content-length: 12\r\n\r\n<p>half</p>\n\n");
  WriteFile(info + "IPC/Task-77-Exists", "yes\n");
  // The task file holds the digest of the starter's token, as the job writes it.
  WriteFile(info + "IPC/Task-77-Owner",
            std::string(MD5String(starter.cookies["authpassword"].c_str()).c_str()));
  // The token the starter's pages carry (the job's progress page among them).
  const std::string starterToken = Token(&starter), otherToken = Token(&other);
  struct Case {
    const char *name;
    CookieJar *jar;
    const char *source;
    std::string body;  // "" a GET of the old details link
    bool changed;
  } cases[] = {
      {"the old details link, from the starter", &starter, nullptr, "", false},
      {"another viewer's form", &other, nullptr, "cgionly_formtoken=" + otherToken, false},
      {"the starter's form without its token", &starter, nullptr, "cgionly_formtoken=", false},
      {"the starter's token from another viewer", &other, nullptr, "cgionly_formtoken=" + starterToken,
       false},
      {"no login, from another machine", nullptr, "127.0.0.2", "cgionly_formtoken=" + starterToken, false},
      {"the starter's form, from another machine", &starter, "127.0.0.2", "cgionly_formtoken=" + starterToken,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const char *button : {"details_id_77=t", "cancel_id_77=Cancel"}) {
      SCOPED_TRACE(button);
      // Both files are cleared before each request, so a file found afterwards comes from this
      // request and not from an earlier button.
      std::filesystem::remove(info + "IPC/Task-77-ConfigUpdate");
      std::filesystem::remove(info + "IPC/Task-77-Cancel");
      // A prefix test: "details_id_77=t" gives true, "cancel_id_77=Cancel" gives false, and that
      // picks the file to look for.
      const bool details = std::string(button).rfind("details", 0) == 0;
      Page page = c.body.empty() ? Request("/?scs+__ipc_77+sapi+t", "", c.jar, c.source)
                                 : Request("/", c.body + "&" + button, c.jar, c.source, true);
      const std::string changed = info + (details ? "IPC/Task-77-ConfigUpdate" : "IPC/Task-77-Cancel");
      EXPECT_EQ(std::filesystem::exists(changed), c.changed) << page.body;
      if (c.changed && details) {
        EXPECT_EQ(page.body, "<p>half</p>\n") << "the task's page is answered";
      }
      if (c.changed && !details) {
        EXPECT_TRUE(Contains(page.body, "Operation Cancelled")) << page.body;
      }
      // The GET does not use the button, so a second round would only repeat it; the break leaves
      // the button loop and goes on to the next row.
      if (c.body.empty()) {
        EXPECT_EQ(page.body, "<p>half</p>\n") << "every poll reads the page";
        break;
      }
    }
  }
}

// Polls one staged task from five visitors. Reading the page and receiving its cookies are
// separate rights: the administrator has the first, the session that started the task has both.
TEST_F(TaskControlTest, ProgressPollsOnlyReadTheTaskAndOnlyForItsSessionTheAdministratorOrATrustedHost) {
  CookieJar starter, other, administrator;
  ViewWithPassword("one", "one-pw", &starter);
  ViewWithPassword("two", "two-pw", &other);
  LogIn("primary_owner", "secret", &administrator);
  ASSERT_TRUE(IsAdministrator(administrator));
  // The extra Set-Cookie line stands in the head, before the empty line, so it is not part of the
  // 12 bytes of the page.
  WriteFile(info + "IPC/Task-77-Result", "Set-Cookie: job=1\r\nContent-length: 12\r\n\r\n<p>half</p>\n\n");
  WriteFile(info + "IPC/Task-77-Exists", "yes\n");
  WriteFile(info + "IPC/Task-77-Owner",
            std::string(MD5String(starter.cookies["authpassword"].c_str()).c_str()));
  struct Case {
    const char *name;
    CookieJar *jar;
    const char *source;
    bool read;   // gets the page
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
    Page poll = Request("/?scs+__ipc_77+sapi+t", "", c.jar, c.source);
    if (c.read)
      EXPECT_EQ(poll.body, "<p>half</p>\n");
    else
      EXPECT_TRUE(Contains(poll.body, "Task Not Found")) << poll.body;
    // The administrator's row makes this differ from the check of the body: that poll gets the
    // page, but must not get the cookie meant for the starter's browser.
    EXPECT_EQ(Contains(poll.head, "job=1"), c.owner) << poll.head;
    EXPECT_FALSE(std::filesystem::exists(info + "IPC/Task-77-ConfigUpdate")) << "a poll changes nothing";
  }
}

TEST_F(LoginTest, ViewersRoadNeedsNoLoginButAdministrationDoes) {
  Page viewers = Request("/?user");
  EXPECT_FALSE(IsLoginPage(viewers.body)) << viewers.body;
  EXPECT_TRUE(Contains(viewers.body, "name=\"configsform\"")) << viewers.body;
  Page admin = Request("/?admin");
  EXPECT_TRUE(IsLoginPage(admin.body));
  // Nobody has tried to log in yet, so the login page must come without the failure line.
  EXPECT_FALSE(LoginFailedLine(admin.body));
  // guest_observer logs in with any password, as a viewer only; a viewer
  // granted nothing is kept nowhere, however often it comes.
  CookieJar viewer;
  // The same jar is used three times, and each LogIn also fetches the login page, so neither page
  // views nor repeated logins may leave a session file.
  for (int i = 0; i < 3; i++) {
    Page login = LogIn("guest_observer", "anything", &viewer);
    EXPECT_FALSE(IsLoginPage(login.body)) << login.body;
  }
  EXPECT_TRUE(viewer.cookies.empty()) << viewer.Header();
  EXPECT_TRUE(SessionFiles().empty());
  EXPECT_FALSE(IsAdministrator(viewer));
}

TEST_F(LoginTest, ViewingPasswordIsAskedForAndChecked) {
  std::filesystem::create_directories(info + "Configs");
  WriteFile(info + "Configs/guarded",
            "config_name \"guarded\"\nconfig_view_statistics_password \"view-pw\"\n");
  WriteFile(info + "Configs/open", "config_name \"open\"\n");
  // Decides by exclusion: the answer is complete and is neither the viewing-password page, the
  // login page nor a refusal. The statistics themselves are not looked at.
  auto ViewsStatistics = [](const Page &page) {
    return page.complete && !IsViewingPasswordPage(page.body) && !IsLoginPage(page.body) &&
           !Contains(page.body, "You do not have permission");
  };
  Page asked = Request("/?view+guarded");
  ASSERT_TRUE(IsViewingPasswordPage(asked.body)) << asked.body;
  // Ends in an open password field, so each post just appends what is typed. The token was given
  // to a browser without cookies, as the viewer and admin jars are when they first post it.
  const std::string form =
      "i=requireconfigpasswordc&ip=configpasswordc&rfcf=guarded&cm=view_statistics&cgionly_next=Next"
      "&cgionly_formtoken=" +
      FormTokenOf(asked.body) + "&entered_config_password=";
  EXPECT_FALSE(Contains(asked.body, "Authentication failed"));
  EXPECT_FALSE(Exists(info + "TempConfigs")) << "an unauthenticated request writes no wizard file";
  EXPECT_TRUE(ViewsStatistics(Request("/?view+open")));

  CookieJar viewer;
  Page wrong = Post(form + "nope", &viewer);
  EXPECT_TRUE(IsViewingPasswordPage(wrong.body));
  EXPECT_TRUE(Contains(wrong.body, "Authentication failed")) << wrong.body;
  // A wrong password must not start a session, not even an empty one to be filled later.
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
  // Without the page's token a typed password is not tried.
  CookieJar forged;
  // Uses the right password and leaves out the form token, so that a refusal can only be due to
  // the token.
  Page refused = Post(
      "i=requireconfigpasswordc&ip=configpasswordc&rfcf=guarded&cm=view_statistics"
      "&cgionly_next=Next&entered_config_password=view-pw",
      &forged);
  EXPECT_TRUE(IsViewingPasswordPage(refused.body));
  EXPECT_TRUE(Contains(refused.body, "did not come from a page of this server")) << refused.body;
  EXPECT_TRUE(forged.cookies.empty());

  // Given with the request's words, the password never reaches the log.
  EXPECT_TRUE(ViewsStatistics(Request("/?rfcf+guarded+cm+vs+clp+view-pw")));
  // The request child writes its access-log line after the answer.
  EXPECT_TRUE(WaitFor([&] { return Contains(AccessLog(), "/?rfcf+guarded+cm+vs+clp+* "); }, 10))
      << AccessLog();
  // Has to follow the wait above: before the line is written the log would lack the password in
  // any case, and the check would prove nothing.
  EXPECT_FALSE(Contains(AccessLog(), "view-pw")) << AccessLog();
}

TEST_F(LoginTest, ProfileNameOfAnOpenRequestIsShownAsText) {
  // Written raw into a value attribute, the quote would end the attribute and the rest would open
  // a bold tag. The name has no slash, so it is still a single file in Configs.
  const std::string name = "x\"><b>payload";
  std::filesystem::create_directories(info + "Configs");
  WriteFile(info + "Configs/" + name, "config_name \"x%22><b>payload\"\n");
  // The same name percent-encoded: %22 is the quote, %3E and %3C are the angle brackets.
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
    // Two blanks separate the entries. The /30 fixes 30 of the 32 address bits and leaves two
    // free, which gives the four addresses from 4 to 7.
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
    // IsAdministrator puts the answer's cookies into this jar, so an empty jar shows that none
    // were set, for trusted and refused addresses alike.
    EXPECT_TRUE(none.cookies.empty()) << "a trusted host needs no session";
  }
}

// An authentication command written by the test: it records its
// arguments and answers by user name.
class CommandTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    std::string script = dir.File("authenticate.sh");
    // The script appends the argument count and the first two arguments to a file, then answers by
    // user. The reader's last line has no line end, turncoat gives contradictory answers, and a
    // user without a case gets no output. Doubled backslashes leave the escapes for the shell's
    // printf.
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
    // The script needs its execute bits to be run as a program.
    chmod(script.c_str(), 0755);
    WriteFile(info + "DefaultConfig", "authentication_command_line \"" + script + "\"\n");
    std::filesystem::create_directories(info + "Configs");
    WriteFile(info + "Configs/mine", "config_name \"mine\"\n");
    WriteFile(info + "Configs/theirs", "config_name \"theirs\"\n");
  }
};

// In the table, turncoat shows that a failure answer outweighs the profile and administrator lines
// before it, and nobody shows that silence is a refusal.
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
    Page page = LogIn(c.user, c.password, &jar);
    EXPECT_EQ(LoginFailedLine(page.body), !c.accepted) << page.body;
    EXPECT_EQ(jar.cookies.count("authpassword"), c.accepted ? 1u : 0u);
    // IsAdministrator is asked for accepted logins, where reader and boss must differ: a profile
    // name gives a viewer, the administrator answer gives the administrator.
    if (c.accepted) {
      EXPECT_EQ(IsAdministrator(jar), c.administrator);
    }
  }
  // The user of a profile list may use that profile only; the line without
  // a line end grants nothing.
  CookieJar reader;
  LogIn("reader", "x", &reader);
  Page mine = Request("/?view+mine", "", &reader);
  EXPECT_FALSE(Contains(mine.body, "You do not have permission")) << mine.body;
  Page theirs = Request("/?view+theirs", "", &reader);
  EXPECT_TRUE(Contains(theirs.body, "You do not have permission to use the theirs configuration"))
      << theirs.body;
  // Exactly two arguments, the password as typed, never through a shell.
  std::string arguments = ReadFile(dir.File("arguments"));
  // The form sent right+pw, which decodes to a password with a blank. Split at the blank it would
  // give a count of 3; 2 shows that it arrived as one argument.
  EXPECT_TRUE(Contains(arguments, "2|boss|right pw\n")) << arguments;
  // The login form of a server with a command asks for a user name.
  Page form = Request("/?admin");
  EXPECT_TRUE(Contains(form.body, "type=\"text\" name=\"cgionly_authentication_username\"")) << form.body;
}

TEST_F(CommandTest, ShellCharactersInThePasswordStayText) {
  // A path in the test's own directory that does not exist yet; the file would appear if a shell
  // ran the password.
  std::string marker = dir.File("marker");
  CookieJar jar;
  // $(touch marker) as the password.
  LogIn("boss", "%24%28touch+" + marker + "%29", &jar);
  // A missing marker would also be seen if the command had never run. The recorded line below
  // settles that: the script was called and got the password's characters as plain text.
  EXPECT_FALSE(Exists(marker));
  EXPECT_TRUE(Contains(ReadFile(dir.File("arguments")), "2|boss|$(touch " + marker + ")\n"));
}

}  // namespace
