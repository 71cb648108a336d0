// Who the user of a web request is: trusted hosts, the stored administrator
// password, the authentication command, login sessions, and the per-profile
// check with its viewing password.
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "admin/authentication_command.h"
#include "admin/form_token.h"
#include "admin/login_failures.h"
#include "admin/login_sessions.h"
#include "admin_fixture.h"
#include "core/md5.h"

namespace admin_test {
namespace {

TEST(TrustedHosts, WholeAddressesAndRangesMatchNeverParts) {
  struct Case {
    const char *address, *trusted;
    bool expected;
  } cases[] = {
      {"10.0.0.1", "10.0.0.1", true},
      {"10.0.0.100", "10.0.0.1", false},
      {"10.0.0.1", "10.0.0.100", false},
      {"10.0.0.1", "10.0.0.", false},
      {"10.0.0.7", "192.168.1.1  10.0.0.0/29", true},
      {"10.0.0.8", "10.0.0.0/29", false},
      {"10.9.9.9", "0.0.0.0/0", true},
      {"10.0.0.1", "10.0.0.0/33", false},
      {"10.0.0.1", "10.0.0.0/x", false},
      {"::1", "0:0:0:0:0:0:0:1", true},
      {"2001:db8::5", "2001:db8::/32", true},
      {"2001:db9::5", "2001:db8::/32", false},
      {"::ffff:10.0.0.1", "10.0.0.1", true},
      {"10.0.0.1", "10.0.0.0/24 ", true},
      {"gateway.example", "gateway.example", true},
      {"gateway.example", "example", false},
      {"10.0.0.1", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.address) + " in \"" + c.trusted + "\"");
    EXPECT_EQ(HostIsTrusted(c.address, c.trusted), c.expected);
  }
}

// One line end, LF or CR LF, may follow the 32 digits; a second one spoils the text. Digits in
// upper case are accepted but come out in lower case, as the comparison with kSecretDigest
// requires.
TEST(AdminPasswordText, OnlyThirtyTwoHexDigitsWithOneLineEndAreADigest) {
  struct Case {
    const char *name;
    std::string text;
    bool valid;
  } cases[] = {
      {"digest", kSecretDigest, true},
      {"digest and line feed", std::string(kSecretDigest) + "\n", true},
      {"digest and CR LF", std::string(kSecretDigest) + "\r\n", true},
      {"upper case", "5EBE2294ECD0E0F08EAB7690D2A6EE69", true},
      {"two line ends", std::string(kSecretDigest) + "\n\n", false},
      {"empty", "", false},
      {"only a line end", "\n", false},
      {"31 digits", std::string(kSecretDigest).substr(1), false},
      {"not hexadecimal", "5ebe2294ecd0e0f08eab7690d2a6ee6z", false},
      {"older scrambled kind",
       "\x93\x11\xa7"
       "garbled",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The starting text shows that a refused input leaves the caller's digest as it was, neither
    // emptied nor half written.
    sstring digest = "unchanged";
    EXPECT_EQ(ParseAdminPasswordText(c.text.c_str(), digest), c.valid);
    EXPECT_EQ(std::string(digest.c_str()), c.valid ? kSecretDigest : "unchanged");
  }
}

using StoredPasswordTest = WebRequestTest;

// Every file content is tried with three typed passwords. The empty one must not fit an empty or
// damaged file, and the digest itself must not serve as a password, because what is typed is
// compared by its digest.
TEST_F(StoredPasswordTest, DamagedOrOlderPasswordFileRefusesEveryAdministratorLogin) {
  struct Case {
    const char *name;
    std::string content;
    bool usable;
  } cases[] = {
      {"digest with a line end", std::string(kSecretDigest) + "\n", true},
      {"empty file", "", false},
      {"older scrambled kind", "\x93\x11\xa7garbled", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NewRequest();
    SetAdminPassword(c.content);
    EXPECT_EQ(AdministratorPasswordUnusable(ts()), !c.usable);
    EXPECT_EQ(ts().administratorPasswordDigest == kSecretDigest, c.usable);
    // The file is never rewritten or converted.
    EXPECT_EQ(ReadFile(request->info() + "AdminPassword"), c.content);
    for (const char *typed : {"secret", "", kSecretDigest}) {
      // The order matters from here on: NewRequest empties the form fields and the loaded digest,
      // GetPassword_E loads the digest again from the file, and SignForm comes last because its
      // token belongs to the request's cookies and address.
      NewRequest();
      GetPassword_E(ts());
      Form("cgionly_authentication_username", "primary_owner");
      Form("cgionly_authentication_password", typed);
      Form("password1", typed);
      SignForm();
      bool decided = Authenticate();
      // Being decided is not enough, since a request can also be decided for a plain viewer; only
      // the administrator flag tells that the password was accepted.
      EXPECT_EQ(decided && ts().isAdministrator, c.usable && std::string(typed) == "secret") << typed;
    }
  }
}

// Loading the password is what moves the file: afterwards the old name is gone, the new name holds
// the same bytes, and the digest is already in use for this request.
TEST_F(StoredPasswordTest, OlderPasswordFileNameIsMovedToTheNewOne) {
  WriteFile(request->info() + "QuarvelPassword", kSecretDigest);
  GetPassword_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
  EXPECT_EQ(std::string(ts().administratorPasswordDigest.c_str()), kSecretDigest);
  EXPECT_FALSE(Exists(request->info() + "QuarvelPassword"));
  EXPECT_EQ(ReadFile(request->info() + "AdminPassword"), kSecretDigest);
}

// A line counts only when it is ended, by LF, by CR LF or by CR alone: "two" without an end is
// dropped, while "two\r" is a profile. Blank lines are skipped. Accepted() needs the administrator
// line or at least one profile, and no *FAILED* line before or after it; the administrator flag
// itself stays set even then. The marks are matched with their case, so "*admin*" is read as a
// profile name.
TEST(AuthenticationAnswer, LinesOfTheCommandDecide) {
  struct Case {
    const char *output;
    bool accepted, administrator;
    std::vector<std::string> profiles;
  } cases[] = {
      {"*ADMIN*\n", true, true, {}},
      {"*ADMIN*\n*FAILED*\n", false, true, {}},
      {"*FAILED*\n*ADMIN*\n", false, true, {}},
      {"one\r\ntwo", true, false, {"one"}},
      {"\n\none\n\r\ntwo\r", true, false, {"one", "two"}},
      {"one", false, false, {}},
      {"", false, false, {}},
      {"*admin*\n", true, false, {"*admin*"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    AuthenticationAnswer answer = ReadAuthenticationAnswer(c.output);
    EXPECT_EQ(answer.Accepted(), c.accepted);
    EXPECT_EQ(answer.administrator, c.administrator);
    std::vector<std::string> profiles;
    for (const sstring &profile : answer.profiles) profiles.push_back(profile.c_str());
    EXPECT_EQ(profiles, c.profiles);
  }
}

class AuthenticationCommandTest : public WebRequestTest {
 protected:
  // Writes a shell script into the information directory and returns its path. The chmod gives it
  // the execute permission without which it could not be started as a program.
  std::string Script(const char *name, const std::string &body) {
    std::string path = request->info() + name;
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(AuthenticationCommandTest, ProgramGetsExactlyTheNameAndThePassword) {
  std::string record = request->info() + "arguments";
  // The script records the number of its arguments and then each argument, with "|" after every
  // one, and so makes their borders visible.
  std::string program = Script("args.sh", "printf '%s|' \"$#\" \"$@\" > " + record + "\necho '*ADMIN*'\n");
  AuthenticationAnswer answer =
      RunAuthenticationCommand_E(ts(), program.c_str(), "a user", "p w;$(id)`id`'\"");
  ASSERT_FALSE(ts().errorOccurred);
  EXPECT_TRUE(answer.Accepted());
  // Two arguments arrive with blanks, quotes, "$(id)" and backquotes untouched. Had a shell read
  // the command line, it would have split the words and replaced the substitutions by their
  // output.
  EXPECT_EQ(ReadFile(record), "2|a user|p w;$(id)`id`'\"|");
}

// The three scripts all print the accepting line and still must not be accepted, because none of
// them ends by itself in time: one never stops writing, one sleeps with its output open, and one
// closes its output with "exec >&-" and sleeps on. Such a program, like a missing one, gives an
// answer that is not accepted and raises no error.
TEST_F(AuthenticationCommandTest, MisbehavingProgramsFailTheLogin) {
  authenticationCommandSeconds = 1;
  struct Case {
    const char *name;
    std::string program;
  } cases[] = {
      {"missing program", request->info() + "no-such-program"},
      {"endless output", Script("flood.sh", "echo prof\nwhile :; do echo '*ADMIN*'; done\n")},
      {"no answer in time", Script("slow.sh", "echo '*ADMIN*'\nsleep 30\n")},
      {"output closed, program still running", Script("closed.sh", "echo '*ADMIN*'\nexec >&-\nsleep 30\n")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    time_t start = std::time(nullptr);
    AuthenticationAnswer answer = RunAuthenticationCommand_E(ts(), c.program.c_str(), "u", "p");
    EXPECT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    EXPECT_FALSE(answer.Accepted());
    // The bound lies well above the limit of one second, to allow for a slow machine, and well
    // below the 30 seconds the scripts sleep, so a call that waited for the program's own end
    // would be noticed.
    EXPECT_LE(std::time(nullptr) - start, 10);
  }
  // The limit is a global that the fixture does not restore. The loop uses only EXPECT, since a
  // failing ASSERT would return early and leave one second in force for later tests.
  authenticationCommandSeconds = 30;
}

// The values hold the characters that could upset a text of words and lines: blanks, a line feed,
// a percent sign and a quotation mark. All must come back exactly, and the profiles in the same
// order.
TEST(LoginSessions, SessionTextKeepsEveryValue) {
  LoginSession session;
  session.kind = SessionByCommand;
  session.user = "user with blanks\nand a line";
  session.administrator = true;
  session.profiles = {"a b", "100%", "x\"y"};
  session.viewed = {{"p q", "d1"}};
  session.credential = "c";
  session.remember = true;
  // The value exceeds 2147483647, the largest signed 32-bit number, so an expiry kept in 32 bits
  // anywhere on the way would not come back equal.
  session.expires = 4102444800;  // after 2037
  LoginSession read;
  ASSERT_TRUE(ParseLoginSessionText(LoginSessionText(session), read));
  EXPECT_EQ(read.kind, session.kind);
  EXPECT_EQ(read.user, session.user);
  EXPECT_EQ(read.administrator, true);
  EXPECT_EQ(read.profiles, session.profiles);
  EXPECT_EQ(read.viewed, session.viewed);
  EXPECT_EQ(read.credential, session.credential);
  EXPECT_TRUE(read.remember);
  EXPECT_EQ(read.expires, session.expires);
  // A file cut short, or with a word it does not know, is no session.
  std::string text = LoginSessionText(session).c_str();
  // Dropping the very last character is already enough for the text to be refused, so a partly
  // written file cannot pass as a session with fewer rights or values.
  EXPECT_FALSE(ParseLoginSessionText(text.substr(0, text.size() - 1).c_str(), read));
  EXPECT_FALSE(ParseLoginSessionText(("bogus 1\n" + text).c_str(), read));
  EXPECT_FALSE(ParseLoginSessionText("", read));
}

using LoginSessionStoreTest = WebRequestTest;

// The session's file is named by the MD5 digest of the token, so the directory does not reveal the
// tokens themselves. A lookup fails for a text that is no token, for a token in another case, for
// an expired session and for a revoked one.
TEST_F(LoginSessionStoreTest, ExpiredRevokedAndMalformedTokensFindNothing) {
  sstring token = NewSessionToken_E(ts());
  ASSERT_TRUE(IsSessionToken(token));
  EXPECT_NE(token, NewSessionToken_E(ts()));
  LoginSession session;
  session.user = "guest_observer";
  session.expires = std::time(nullptr) + 60;
  StoreLoginSession_E(ts(), token, session);
  ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
  LoginSession found;
  EXPECT_TRUE(FindLoginSession(ts(), token, found));
  EXPECT_FALSE(FindLoginSession(ts(), "../../etc/passwd", found));
  EXPECT_EQ(std::filesystem::last_write_time(request->info() + "Sessions/" + MD5String(token).c_str()),
            std::filesystem::file_time_type::clock::from_sys(
                std::chrono::system_clock::from_time_t(static_cast<time_t>(session.expires))))
      << "the file's time is its expiry";
  sstring upper = token;
  upper.ConvertToUppercase();
  EXPECT_FALSE(FindLoginSession(ts(), upper, found));

  sstring old = NewSessionToken_E(ts());
  // One second in the past is enough: the lookup refuses the session while its file still exists,
  // without waiting for the sweep below to delete it.
  session.expires = std::time(nullptr) - 1;
  StoreLoginSession_E(ts(), old, session);
  EXPECT_FALSE(FindLoginSession(ts(), old, found));
  RemoveExpiredLoginSessions(ts());
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(request->info() + "Sessions")) {
    // LastSweep is the mark left by the sweep itself and no session, so it must not enter the
    // count; the one file left belongs to the first token.
    if (entry.path().filename() == "LastSweep") continue;
    files++;
    EXPECT_EQ(entry.path().filename().string(), std::string(MD5String(token).c_str()));
  }
  EXPECT_EQ(files, 1);

  // This session still has most of its 60 seconds left, so only the revocation can explain that it
  // is no longer found.
  RevokeLoginSession(ts(), token);
  EXPECT_FALSE(FindLoginSession(ts(), token, found));
}

// The file time of LastSweep spaces the sweeps. The first call removes the expired session and
// leaves the mark, the second finds the mark fresh and does nothing, and the third runs because
// the mark has been set back by two hours.
TEST_F(LoginSessionStoreTest, ExpiredSessionsAreLookedForAtMostHourly) {
  const std::string sessions = request->info() + "Sessions/";
  // Stores a session under a new token and returns the path of its file, so that the test can see
  // whether the file exists without going through the lookup, which refuses expired sessions
  // anyway.
  auto Store = [&](int64_t expires) {
    sstring token = NewSessionToken_E(ts());
    LoginSession session;
    session.user = "primary_owner";
    session.expires = expires;
    StoreLoginSession_E(ts(), token, session);
    EXPECT_FALSE(ts().errorOccurred);
    return sessions + MD5String(token).c_str();
  };
  const int64_t now = std::time(nullptr);
  std::string live = Store(now + 600), expired = Store(now - 5);
  RemoveExpiredLoginSessions(ts());
  EXPECT_TRUE(Exists(live));
  EXPECT_FALSE(Exists(expired));
  EXPECT_TRUE(Exists(sessions + "LastSweep"));

  // Within the hour nothing is read again, however many logins come.
  std::string later = Store(now - 5);
  RemoveExpiredLoginSessions(ts());
  EXPECT_TRUE(Exists(later));
  // A file whose time has not come is kept without being read; an hour on,
  // the next login removes what has expired.
  std::filesystem::last_write_time(
      sessions + "LastSweep",
      std::filesystem::last_write_time(sessions + "LastSweep") - std::chrono::hours(2));
  RemoveExpiredLoginSessions(ts());
  EXPECT_FALSE(Exists(later));
  EXPECT_TRUE(Exists(live));
}

// Tests of the whole decision about a request, with "secret" as the stored administrator password.
// The password file is written once; each later request reads it again.
class DecisionTest : public WebRequestTest {
 protected:
  void SetUp() override {
    WebRequestTest::SetUp();
    SetAdminPassword(kSecretDigest);
  }
  // A new request with the password loaded, as every web request has it.
  void Next(const char *address = "10.1.2.3") {
    // NewRequest clears the login state, form, cookies and response headers but keeps the same
    // ControlContext and does not touch its profile. Options given with request->Set therefore
    // stay in force in the following requests until they are set again.
    NewRequest(address);
    GetPassword_E(ts());
    ASSERT_FALSE(ts().errorOccurred);
  }
};

TEST_F(DecisionTest, PasswordChosenLogsInEvenWithACommandWhichIsNotRun) {
  // The script creates this file when it runs, so its absence at the end proves that the command
  // was not started. The script would also have granted administrator rights, so the flag alone
  // could not tell the two ways apart.
  std::string marker = request->info() + "ran";
  std::string script = request->info() + "command.sh";
  WriteFile(script, "#!/bin/sh\ntouch " + marker + "\necho '*ADMIN*'\n");
  chmod(script.c_str(), 0755);
  request->Set(("authentication_command_line \"" + script + "\"").c_str());
  // No user name is sent: the password1 field alone stands for the administrator, who gets the
  // name primary_owner.
  Form("password1", "secret");
  SignForm();
  ASSERT_TRUE(Authenticate());
  EXPECT_TRUE(ts().isAdministrator);
  EXPECT_EQ(std::string(ts().authenticatedUsername.c_str()), "primary_owner");
  EXPECT_FALSE(Exists(marker));
}

TEST_F(DecisionTest, TrustedHostIsTheAdministratorWithoutASession) {
  // This is the default address of NewRequest. The request carries neither form nor cookie, so the
  // address alone decides, the password is given as "none", and the empty response headers show
  // that no cookie is set.
  request->Set("trusted_hosts \"10.1.2.3\"");
  ASSERT_TRUE(Authenticate());
  EXPECT_TRUE(ts().isAdministrator);
  EXPECT_EQ(std::string(ts().authenticatedPassword.c_str()), "none");
  EXPECT_EQ(std::string(ts().responseHeaders.c_str()), "");
}

TEST_F(DecisionTest, SessionOfAnEarlierPasswordEndsWhenThePasswordChanges) {
  // The name typed does not matter when the password is the administrator's: the user becomes
  // primary_owner.
  Form("cgionly_authentication_username", "anyone");
  Form("cgionly_authentication_password", "secret");
  SignForm();
  ASSERT_TRUE(Authenticate());
  EXPECT_EQ(std::string(ts().authenticatedUsername.c_str()), "primary_owner");
  std::string token = CookieSet("authpassword");
  ASSERT_EQ(token.size(), 32u);

  Next();
  CookieIn("authpassword", token);
  ASSERT_TRUE(Authenticate());
  EXPECT_TRUE(ts().isAdministrator);
  EXPECT_EQ(std::string(ts().responseHeaders.c_str()), "") << "a valid session sets no cookie";

  // Another password (digest of "other").
  WriteFile(request->info() + "AdminPassword", "79b4d45c281704395d9ea13c1a495842");
  Next();
  CookieIn("authpassword", token);
  // The cookie is the one accepted a moment ago and only the password file has changed, so the
  // session must be bound to the digest it was opened with.
  EXPECT_FALSE(Authenticate());
}

// Four requests, each with its own outcome: a viewer let in without credentials under "cm vs", the
// login page where nothing was tried, a guest_observer login, and a wrong administrator password.
// Only the last counts as a failed login; the login page alone leaves authenticationFailed false.
TEST_F(DecisionTest, WithoutCredentialsViewersPassAndOthersGetTheLoginPage) {
  request->Set("cm vs");
  ASSERT_TRUE(Authenticate());
  EXPECT_EQ(std::string(ts().authenticatedUsername.c_str()), "guest_observer");
  EXPECT_EQ(std::string(ts().authenticatedPassword.c_str()), "");
  EXPECT_FALSE(ts().isAdministrator);

  Next();
  request->Set("cm \"\"");
  EXPECT_FALSE(Authenticate());
  EXPECT_FALSE(ts().authenticationFailed);

  Next();
  Form("cgionly_authentication_username", "guest_observer");
  Form("cgionly_authentication_password", "any");
  SignForm();
  ASSERT_TRUE(Authenticate());
  // The name guest_observer is let in with a password that fits nothing, but only as a viewer. The
  // password is kept as its MD5 digest for later use and not as typed.
  EXPECT_FALSE(ts().isAdministrator);
  EXPECT_EQ(std::string(ts().authenticatedPassword.c_str()),
            std::string(GetMD5DigestOfString("any").c_str()));
  // A viewer granted nothing is kept nowhere.
  EXPECT_EQ(CookieSet("authpassword"), "");
  EXPECT_FALSE(Exists(request->info() + "Sessions"));

  Next();
  Form("cgionly_authentication_username", "someone");
  Form("cgionly_authentication_password", "secret2");
  SignForm();
  EXPECT_FALSE(Authenticate());
  EXPECT_TRUE(ts().authenticationFailed);
}

TEST_F(DecisionTest, ViewingPasswordOfTheProfileIsChecked) {
  // The clp field is the password given with the request's words and entered is the one typed into
  // the form; either can open the profile. The administrator password typed in the same form field
  // opens it too and raises the user to administrator.
  struct Case {
    const char *name;
    const char *viewingPassword;
    const char *clp, *entered;
    bool allowed, administrator;
  } cases[] = {
      {"profile without a viewing password", "", "", "", true, false},
      {"nothing offered", "vpw", "", "", false, false},
      {"wrong password", "vpw", "", "nope", false, false},
      {"password typed", "vpw", "", "vpw", true, false},
      {"password with the request's words", "vpw", "vpw", "", true, false},
      {"administrator password typed", "vpw", "", "secret", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Next();
    request->Set((std::string("cm vs cvsp \"") + c.viewingPassword + "\" clp \"" + c.clp + "\"").c_str());
    request->Set("cn prof");
    if (*c.entered) Form("entered_config_password", c.entered);
    SignForm();
    bool allowed = AuthenticateConfigForCurrentUser(ts(), "prof");
    ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    EXPECT_EQ(allowed, c.allowed);
    EXPECT_EQ(ts().isAdministrator, c.administrator);
    std::string token = CookieSet("authpassword");
    // A session is started only when a viewing password was actually met. A profile without one is
    // open to the viewer, so there is nothing to remember and no cookie is set.
    EXPECT_EQ(!token.empty(), c.allowed && *c.viewingPassword) << ts().responseHeaders.c_str();
    if (token.empty()) continue;
    // The session remembers the password given, not another one.
    Next();
    request->Set((std::string("cm vs cvsp \"") + c.viewingPassword + "\"").c_str());
    CookieIn("authpassword", token);
    EXPECT_TRUE(AuthenticateConfigForCurrentUser(ts(), "prof"));
    request->Set("cvsp \"another\"");
    // The viewing password is now a different one and the profile another, so a viewer's session
    // no longer helps. The administrator's session is bound to neither and still passes.
    EXPECT_EQ(AuthenticateConfigForCurrentUser(ts(), "other"), c.administrator);
  }
  // A run that is not a web request is never asked.
  Next();
  request->globals().cgiRequest = false;
  request->Set("cm vs cvsp \"vpw\"");
  EXPECT_TRUE(AuthenticateConfigForCurrentUser(ts(), "prof"));
}

TEST_F(DecisionTest, OnlyTheSessionThatStartedATaskOrTheAdministratorMayControlIt) {
  // Logs in through the login form and returns the session token. Both helpers begin with Next, so
  // each login starts without the cookies of the one before.
  auto LogIn = [&](const char *user, const char *password) {
    Next();
    Form("cgionly_authentication_username", user);
    Form("cgionly_authentication_password", password);
    SignForm();
    EXPECT_TRUE(Authenticate());
    return CookieSet("authpassword");
  };
  // A viewer's session: the viewing password of a profile given.
  auto ViewerLogIn = [&](const char *profile) {
    Next();
    request->Set((std::string("cm vs cn ") + profile + " cvsp vpw").c_str());
    Form("entered_config_password", "vpw");
    SignForm();
    EXPECT_TRUE(AuthenticateConfigForCurrentUser(ts(), profile));
    return CookieSet("authpassword");
  };
  std::string starter = ViewerLogIn("one");
  ts().taskID = 7;
  // The owner is taken from the login state of the current request, so this must come before the
  // next login, whose NewRequest would clear that state.
  RecordTaskOwner_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
  std::string ownerFile = ReadFile(request->info() + "IPC/Task-7-Owner");
  EXPECT_FALSE(ownerFile.empty());
  EXPECT_EQ(ownerFile.find(starter), std::string::npos) << "the task file keeps no token";
  std::string otherViewer = ViewerLogIn("two");
  std::string administrator = LogIn("primary_owner", "secret");

  struct Case {
    const char *name;
    std::string cookie;
    const char *address;
    unsigned long task;
    bool allowed;
  } cases[] = {
      {"the session that started it", starter, "10.1.2.3", 7, true},
      {"another viewer's session", otherViewer, "10.1.2.3", 7, false},
      {"the administrator", administrator, "10.9.9.9", 7, true},
      {"no login", "", "10.1.2.3", 7, false},
      {"no login from this machine", "", "127.0.0.1", 7, false},
      {"a task started without a login, from this machine", "", "127.0.0.1", 8, true},
      {"a task started without a login, from elsewhere", starter, "10.1.2.3", 8, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // NewRequest is used here instead of Next, so the administrator digest is not loaded
    // beforehand and MayControlTask has to obtain the stored password itself.
    NewRequest(c.address);
    if (!c.cookie.empty()) CookieIn("authpassword", c.cookie);
    EXPECT_EQ(MayControlTask(ts(), c.task), c.allowed);
    EXPECT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
  }
  // A changed administrator password ends the administrator's say too.
  WriteFile(request->info() + "AdminPassword", "79b4d45c281704395d9ea13c1a495842");
  NewRequest("10.9.9.9");
  CookieIn("authpassword", administrator);
  EXPECT_FALSE(MayControlTask(ts(), 7));
  NewRequest();
  request->globals().cgiRequest = false;
  EXPECT_TRUE(MayControlTask(ts(), 7)) << "the command line may";
}

// The right password is sent in all three cases, so only the token makes the difference. The
// made-up token has the proper form of 32 hexadecimal digits and is still refused, because it is
// not the one belonging to this request.
TEST_F(DecisionTest, TypedPasswordsCountOnlyFromAFormWithTheRequestsToken) {
  struct Case {
    const char *name;
    std::string token;  // "" sign the form as the server's page does
    bool decided;
  } cases[] = {
      {"the request's token", "", true},
      {"no token", "none", false},
      {"a made-up token", "0123456789abcdef0123456789abcdef", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Next();
    Form("cgionly_authentication_username", "primary_owner");
    Form("cgionly_authentication_password", "secret");
    if (c.token.empty())
      SignForm();
    else if (c.token != "none")
      Form(kFormTokenField, c.token);
    EXPECT_EQ(LoginFormRefused(ts()), !c.decided);
    EXPECT_EQ(Authenticate(), c.decided);
    EXPECT_EQ(ts().isAdministrator, c.decided);
    // A form without the token tried nothing: no failure is counted.
    EXPECT_FALSE(ts().authenticationFailed);
  }
  // Neither the refused forms nor the successful login may create the table of failures.
  EXPECT_FALSE(Exists(request->info() + "LoginFailures"));
}

TEST_F(DecisionTest, TokensBelongToOneSessionOrOneAddress) {
  Next();
  sstring anonymous = FormToken_E(ts());
  EXPECT_TRUE(IsSessionToken(anonymous));
  Next("10.1.2.4");
  EXPECT_NE(FormToken_E(ts()), anonymous) << "another address";
  Next();
  EXPECT_EQ(FormToken_E(ts()), anonymous) << "the same address";

  Form("cgionly_authentication_username", "primary_owner");
  Form("cgionly_authentication_password", "secret");
  SignForm();
  ASSERT_TRUE(Authenticate());
  std::string session = CookieSet("authpassword");
  Next();
  CookieIn("authpassword", session);
  // The cookie has to be in place before this call, since the token is made from the request's
  // cookies as they are at that moment.
  sstring own = FormToken_E(ts());
  EXPECT_NE(own, anonymous);
  EXPECT_NE(std::string(own.c_str()), session) << "the form token is not the session token";
  // The page's token of the address is no longer the session's.
  Form(kFormTokenField, anonymous.c_str());
  EXPECT_FALSE(FormTokenPresented(ts()));
  Form(kFormTokenField, own.c_str());
  EXPECT_TRUE(FormTokenPresented(ts()));
  // The key file may be read and written by its owner alone.
  EXPECT_EQ(test_files::Mode(request->info() + "FormTokenKey") & 0777, 0600u);
}

TEST_F(DecisionTest, RefusedLoginsAreCountedPerAddressAndLoggedWithoutThePassword) {
  const std::string log = request->info() + "TaskLog";
  // One refused login from the given address. The fixture shortens the first pause to one
  // millisecond, so repeated failures do not slow the test.
  auto Fail = [&](const char *address, const char *user) {
    Next(address);
    Form("cgionly_authentication_username", user);
    Form("cgionly_authentication_password", "guess-pw");
    SignForm();
    EXPECT_FALSE(Authenticate());
    EXPECT_TRUE(ts().authenticationFailed);
  };
  Fail("10.1.2.3", "primary_owner");
  Fail("10.1.2.3", "mallory");
  Fail("10.7.7.7", "primary_owner");
  std::string table = ReadFile(request->info() + "LoginFailures");
  EXPECT_NE(table.find("10.1.2.3\t2\t"), std::string::npos) << table;
  EXPECT_NE(table.find("10.7.7.7\t1\t"), std::string::npos) << table;
  EXPECT_EQ(test_files::Mode(request->info() + "LoginFailures") & 0777, 0600u);
  std::string lines = ReadFile(log);
  // The log line carries the name as typed and the running count of the address, here 2 for the
  // second failure.
  EXPECT_NE(lines.find("FAILED_LOGIN\tadministrator\t-\t10.1.2.3\tmallory\t2\t"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("guess-pw"), std::string::npos) << "never the password";

  // A login from the address forgets its count; the other keeps its own.
  Next();
  Form("cgionly_authentication_username", "primary_owner");
  Form("cgionly_authentication_password", "secret");
  SignForm();
  ASSERT_TRUE(Authenticate());
  table = ReadFile(request->info() + "LoginFailures");
  EXPECT_EQ(table.find("10.1.2.3"), std::string::npos) << table;
  EXPECT_NE(table.find("10.7.7.7\t1\t"), std::string::npos) << table;
}

// The pause is 250 * 2^(n-1) milliseconds, at most 5000: five failures give 4000, and six would
// give 8000 and are cut to 5000. Forty failures check that the doubling stops at the limit, since
// 250 * 2^39 does not fit into 32 bits. The test uses no fixture, because WebRequestTest changes
// the first pause.
TEST(FailurePause, DoublesUpToTheLongestPause) {
  struct Case {
    long failures, millis;
  } cases[] = {{1, 250}, {2, 500}, {3, 1000}, {4, 2000}, {5, 4000}, {6, 5000}, {40, 5000}};
  for (const Case &c : cases) EXPECT_EQ(FailurePauseMillis(c.failures), c.millis) << c.failures;
}

// A semicolon would end the cookie's value, and CR or LF would end a header or log line. Names
// holding one are refused as failed logins and get no cookie, although the command would have
// accepted them.
TEST_F(DecisionTest, UserNamesThatWouldBreakACookieOrALineAreRefused) {
  std::string record = request->info() + "asked";
  std::string script = request->info() + "command.sh";
  // The script appends every name it is asked about, so the file lists all calls of the loop; the
  // single line "ann" at the end shows that there was just one.
  WriteFile(script, "#!/bin/sh\necho \"$1\" >> " + record + "\necho '*ADMIN*'\n");
  chmod(script.c_str(), 0755);
  for (const char *user : {"ann; Domain=evil.example", "ann\r", "ann\nX-Injected: 1", "ann"}) {
    SCOPED_TRACE(user);
    Next();
    request->Set(("authentication_command_line \"" + script + "\"").c_str());
    Form("cgionly_authentication_username", user);
    Form("cgionly_authentication_password", "pw");
    SignForm();
    const bool plain = std::string(user) == "ann";
    EXPECT_EQ(Authenticate(), plain);
    EXPECT_EQ(ts().authenticationFailed, !plain);
    EXPECT_EQ(CookieSet("authpassword").empty(), !plain);
  }
  EXPECT_EQ(ReadFile(record), "ann\n") << "the command is never asked about such a name";
}

// The command grants only the profile "mine". With the save field set, the login yields two
// tokens, one for the session and one for the remembered login, and each has to be stored with an
// expiry of its own.
TEST_F(DecisionTest, LoginsTheCommandGrantsLastTwelveHoursRememberedOrNot) {
  std::string script = request->info() + "command.sh";
  WriteFile(script, "#!/bin/sh\necho mine\n");
  chmod(script.c_str(), 0755);
  const std::string setting = "authentication_command_line \"" + script + "\"";
  Next();
  request->Set(setting.c_str());
  Form("cgionly_authentication_username", "ann");
  Form("cgionly_authentication_password", "pw");
  Form("cgionly_savepasswordcookie", "true");
  SignForm();
  const int64_t start = std::time(nullptr);
  ASSERT_TRUE(Authenticate());
  std::string session = CookieSet("authpassword"), remembered = CookieSet("loganalyzersavedpassword");
  ASSERT_EQ(remembered.size(), 32u);
  for (const std::string &token : {session, remembered}) {
    LoginSession found;
    ASSERT_TRUE(FindLoginSession(ts(), token.c_str(), found));
    // The start time was read before the login, so five seconds are added for the time the login
    // itself takes.
    EXPECT_LE(found.expires, start + 12 * 3600 + 5);
  }
  // A session started later from the remembered login ends with it.
  LoginSession rememberedSession;
  ASSERT_TRUE(FindLoginSession(ts(), remembered.c_str(), rememberedSession));
  // The stored remembered login is rewritten under the same token with only a minute left, which
  // makes an inherited expiry easy to tell from a new one of twelve hours.
  rememberedSession.expires = start + 60;
  StoreLoginSession_E(ts(), remembered.c_str(), rememberedSession);
  Next();
  request->Set(setting.c_str());
  CookieIn("loganalyzersavedpassword", remembered);
  ASSERT_TRUE(Authenticate());
  LoginSession fresh;
  ASSERT_TRUE(FindLoginSession(ts(), CookieSet("authpassword").c_str(), fresh));
  // The new session may not outlast the remembered login it came from: its expiry is at most start
  // + 60, not start + 43200. Otherwise each return with the remembered cookie would prolong the
  // login without the command being asked again.
  EXPECT_LE(fresh.expires, start + 60);
}

}  // namespace
}  // namespace admin_test
