#include "admin/password.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "admin/authentication_command.h"
#include "admin/form_token.h"
#include "admin/login_failures.h"
#include "admin/login_sessions.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "control/control_hooks.h"
#include "control/result_page.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/ipc.h"
#include "core/language_variables.h"
#include "core/md5.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "options/post_config.h"
#include "server/cgi_post_query.h"
#include "server/multipart.h"

namespace {

constexpr const char kExpired[] = "Thu, 01 Jan 1970 00:00:00 GMT";
constexpr int64_t kSetupCookieSeconds = 3600;

sstring AdminPasswordPathname() {
  return GetLogAnalysisInfoDirectory() + "AdminPassword";
}

bool IsDigest(const sstring &text) {
  return IsSessionToken(text);  // the same form: 32 lowercase hexadecimal digits
}

int64_t Now() {
  return static_cast<int64_t>(std::time(nullptr));
}

sstring Cookie(ThreadStruct &ts, const char *name) {
  auto found = ts.cookies.find(name);
  return found == ts.cookies.end() ? sstring() : found->second;
}

// Sets a cookie that lasts until the time given (0: expires it), and keeps
// the request's own view of its cookies up to date.
void SetExpiringCookie_E(ThreadStruct &ts, const char *name, const sstring &value, int64_t until) {
  sstring date = until > 0 ? HTTPDate(until) : sstring(kExpired);
  SetCookie_E(ts, name, value.c_str(), "/", date.c_str());
  CHECK_E_VOID(ts);
  ts.cookies[name] = value;
}

void ExpireCookieWhenPresent_E(ThreadStruct &ts, const char *name) {
  if (Cookie(ts, name).empty()) return;
  SetExpiringCookie_E(ts, name, "", 0);
  CHECK_E_VOID(ts);
}

// The request's words after the program name are "user", optionally with a
// profile-name prefix: the viewers' profile list.
bool ViewersListRequest(GlobalsStruct &g) {
  return (g.commandLineWordCount == 2 || g.commandLineWordCount == 3) && g.commandLineWords[1] &&
         std::strcmp(g.commandLineWords[1], "user") == 0;
}

// Whether the request only views statistics (or rebuilds them, where
// viewers may).
bool ViewingRequest(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  const sstring &mode = c.configuration_mode;
  return mode == "view_statistics" ||
         ((mode == "update_database" || mode == "create_database") && c.allow_viewers_to_rebuild) ||
         !GetCGIVar(ts, "cgionly_browse_submit").empty() || !GetCGIVar(ts, "cgionly_viewstats").empty();
}

void StartLoginPage_E(ThreadStruct &ts) {
  ts.config->interview = "authenticate";
  ts.config->interview_page = "start";
  REQUIRE_CONTROL_HOOK_VOID(ts, GenerateInterviewPage_E, "the interview pages");
  controlHooks.GenerateInterviewPage_E(ts);
  CHECK_E_VOID(ts);
}

// The user that the rules of AuthenticateUser_E decided.
struct Decision {
  sstring user;
  sstring credential;
  bool administrator = false;
  std::vector<sstring> profiles;
  // Set when this request logged in: the session to start, and whether
  // "remember me" may be given for it.
  bool newSession = false;
  LoginSession session;
  bool typedLogin = false;
  // The latest the new session may last (0: no limit but its own).
  int64_t until = 0;
};

Decision AdministratorByPassword(const sstring &digest) {
  Decision d;
  d.user = kAdministratorUser;
  d.credential = digest;
  d.administrator = true;
  d.newSession = true;
  d.session.kind = SessionByPassword;
  d.session.user = kAdministratorUser;
  d.session.administrator = true;
  d.session.adminDigest = digest;
  return d;
}

Decision Viewer(const sstring &credential) {
  Decision d;
  d.user = kViewerUser;
  d.credential = credential;
  return d;
}

// Whether a stored session still stands for a user under the present
// settings.
bool SessionStillValid(ThreadStruct &ts, const LoginSession &session) {
  const bool command = !ts.config->authentication_command_line.empty();
  switch (session.kind) {
    case SessionByPassword:
      return !command && IsDigest(ts.administratorPasswordDigest) &&
             SameSecret(session.adminDigest, ts.administratorPasswordDigest);
    case SessionByCommand:
      return command;
    case SessionAsViewer:
      return session.user == kViewerUser && !session.administrator;
  }
  return false;
}

Decision FromSession(const LoginSession &session) {
  Decision d;
  d.user = session.user;
  d.administrator = session.administrator;
  d.credential = session.kind == SessionByPassword ? session.adminDigest : session.credential;
  d.profiles = session.profiles;
  return d;
}

// The login the request's cookies carry: its session, or else a
// remembered login, which starts a new session.
bool DecisionFromCookies(ThreadStruct &ts, Decision &d) {
  LoginSession session;
  if (FindLoginSession(ts, Cookie(ts, kSessionCookie), session) && !session.remember &&
      SessionStillValid(ts, session)) {
    d = FromSession(session);
    return true;
  }
  if (FindLoginSession(ts, Cookie(ts, kRememberCookie), session) && session.remember &&
      SessionStillValid(ts, session)) {
    d = FromSession(session);
    d.newSession = true;
    d.session = session;
    // The command's answer is asked again when its login ends, remembered
    // or not.
    if (session.kind == SessionByCommand) d.until = session.expires;
    return true;
  }
  return false;
}

// Stores the session under a new token that lasts for the seconds given,
// and sends the token and the user name in the two cookies named.
void IssueToken_E(ThreadStruct &ts, LoginSession session, int64_t seconds, const char *userCookie,
                  const char *tokenCookie, int64_t until = 0) {
  session.expires = Now() + seconds;
  if (until > 0 && until < session.expires) session.expires = until;
  sstring token = NewSessionToken_E(ts);
  CHECK_E_VOID(ts);
  StoreLoginSession_E(ts, token, session);
  CHECK_E_VOID(ts);
  SetExpiringCookie_E(ts, userCookie, session.user, session.expires);
  CHECK_E_VOID(ts);
  SetExpiringCookie_E(ts, tokenCookie, token, session.expires);
  CHECK_E_VOID(ts);
}

// Starts the session of a login: a new token in the "authpassword" cookie,
// and with "remember me" a second one in "loganalyzersavedpassword".
// A login the command granted lasts no longer than a visit's login, even
// when it is remembered.
void StartSession_E(ThreadStruct &ts, Decision &d) {
  RemoveExpiredLoginSessions(ts);
  LoginSession session = d.session;
  session.user = d.user;
  session.remember = false;
  IssueToken_E(ts, session, kLoginSessionSeconds, kUserCookie, kSessionCookie, d.until);
  CHECK_E_VOID(ts);
  if (!d.typedLogin || GetCGIVar(ts, "cgionly_savepasswordcookie") != "true") return;
  RevokeLoginSession(ts, Cookie(ts, kRememberCookie));
  session.remember = true;
  const int64_t remembered =
      session.kind == SessionByCommand ? kLoginSessionSeconds : kRememberedLoginSeconds;
  IssueToken_E(ts, session, remembered, kRememberedUserCookie, kRememberCookie);
  CHECK_E_VOID(ts);
}

// The login page's remember box left unchecked forgets a remembered login
// (the form's token given: formToken).
void ForgetRememberedLoginWhenAsked_E(ThreadStruct &ts, bool formToken) {
  if (!formToken || GetCGIVar(ts, "cgionly_savepasswordcookie") != "false") return;
  RevokeLoginSession(ts, Cookie(ts, kRememberCookie));
  ExpireCookieWhenPresent_E(ts, kRememberCookie);
  CHECK_E_VOID(ts);
  ExpireCookieWhenPresent_E(ts, kRememberedUserCookie);
  CHECK_E_VOID(ts);
}

// Grants the viewer the profile whose viewing password (digest given) was
// presented: the request's viewer session records it, or a new one does.
void GrantViewing_E(ThreadStruct &ts, const char *profile, const sstring &viewingDigest) {
  sstring token = Cookie(ts, kSessionCookie);
  LoginSession session;
  if (FindLoginSession(ts, token, session) && session.kind == SessionAsViewer && !session.remember) {
    for (const auto &[name, digest] : session.viewed)
      if (name == profile && digest == viewingDigest) return;
    session.viewed.emplace_back(profile, viewingDigest);
    StoreLoginSession_E(ts, token, session);
    CHECK_E_VOID(ts);
    return;
  }
  RemoveExpiredLoginSessions(ts);
  session = LoginSession();
  session.kind = SessionAsViewer;
  session.user = kViewerUser;
  session.credential = ts.authenticatedPassword;
  session.viewed.emplace_back(profile, viewingDigest);
  IssueToken_E(ts, session, kLoginSessionSeconds, kUserCookie, kSessionCookie);
  CHECK_E_VOID(ts);
  ts.loginSession = true;
}

bool SessionGrantsViewing(ThreadStruct &ts, const char *profile, const sstring &viewingDigest) {
  LoginSession session;
  if (!FindLoginSession(ts, Cookie(ts, kSessionCookie), session) || session.kind != SessionAsViewer)
    return false;
  for (const auto &[name, digest] : session.viewed)
    if (name == profile && SameSecret(digest, viewingDigest)) return true;
  return false;
}

// An address as bytes (4 for IPv4, 16 for IPv6; an IPv4 address in its
// IPv6 form counts as IPv4); 0 when the text is no address.
int AddressBytes(const sstring &text, unsigned char bytes[16]) {
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return 4;
  if (inet_pton(AF_INET6, text.c_str(), bytes) != 1) return 0;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(bytes, mapped, 12) == 0) {
    std::memmove(bytes, bytes + 12, 4);
    return 4;
  }
  return 16;
}

bool InRange(const sstring &address, const sstring &range) {
  long slash = range.find('/');
  if (slash < 0) return false;
  sstring network = range.substr(0, static_cast<unsigned long>(slash));
  sstring bitsText = range.substr(static_cast<unsigned long>(slash) + 1);
  char *end = nullptr;
  long bits = std::strtol(bitsText.c_str(), &end, 10);
  if (bitsText.empty() || *end) return false;
  unsigned char a[16], n[16];
  int size = AddressBytes(address, a);
  if (size == 0 || AddressBytes(network, n) != size || bits < 0 || bits > size * 8) return false;
  for (long i = 0; i < bits; i++) {
    unsigned char mask = static_cast<unsigned char>(0x80 >> (i % 8));
    if ((a[i / 8] & mask) != (n[i / 8] & mask)) return false;
  }
  return true;
}

sstring ReadSetupToken(ThreadStruct &ts) {
  sstring path = SetupTokenPathname();
  if (!FileExists(ts, path.c_str())) return sstring();
  sstring text;
  ReadStringFromFile_E(ts, text, path);
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    return sstring();
  }
  while (text.endsWith("\n") || text.endsWith("\r")) text = text.substr(0, text.length() - 1);
  return IsSessionToken(text) ? text : sstring();
}

sstring WriteNewSetupToken_E(ThreadStruct &ts) {
  sstring token = NewSessionToken_E(ts);
  CHECK_E(ts, sstring());
  WriteStringToFileWithMode_E(ts, token + "\n", SetupTokenPathname(), 0600);
  CHECK_E(ts, sstring());
  return token;
}

// Starts the interview on its first page, set also as configuration text
// (source "(internal <interview> config)").
void StartInterviewPage_E(ThreadStruct &ts, const char *interview) {
  ConfigStruct &c = *ts.config;
  c.interview = interview;
  c.interview_page = "start";
  sstring name = interview;
  sstring source = "(internal " + name + " config)";
  ReadConfigString_E(ts, "i " + name + " ip start", source.c_str(), ConfigTypeInternal);
  CHECK_E_VOID(ts);
  REQUIRE_CONTROL_HOOK_VOID(ts, GenerateInterviewPage_E, "the interview pages");
  controlHooks.GenerateInterviewPage_E(ts);
  CHECK_E_VOID(ts);
}

void ShowChoosePasswordPage_E(ThreadStruct &ts) {
  StartInterviewPage_E(ts, "choosepassword");
  CHECK_E_VOID(ts);
}

// The first administrator password, chosen on the choose-password page.
void StoreChosenPassword_E(ThreadStruct &ts, const sstring &password) {
  ts.administratorPasswordDigest = GetMD5DigestOfString(password);
  SaveAdminPassword_E(ts);
  CHECK_E_VOID(ts);
  // The set-up token has done its work.
  DeleteFile_E(ts, SetupTokenPathname().c_str(), false);
  ExpireCookieWhenPresent_E(ts, kSetupTokenCookie);
  CHECK_E_VOID(ts);
}

// The new password of the preferences interview's choose-password page,
// for the administrator only.  Every earlier login of the old password
// ends; this request goes on under a new session.
void ChangeAdministratorPassword_E(ThreadStruct &ts) {
  AuthenticateAdministrator_E(ts);
  CHECK_E_VOID(ts);
  if (!FormTokenPresented(ts)) {
    RAISE_ERROR(ts, "{ERROR_FORM_TOKEN_REFUSED}");
    return;
  }
  // The current password, asked on the same form: a session left open is
  // not enough to take the installation over.
  const sstring &digest = ts.administratorPasswordDigest;
  if (!IsDigest(digest) || !SameSecret(GetMD5DigestOfString(GetCGIVar(ts, "password")), digest)) {
    RecordFailedLogin(ts, "administrator", kAdministratorUser);
    RAISE_ERROR(ts, "{ERROR_INCORRECT_PASSWORD}");
    return;
  }
  sstring password1 = GetCGIVar(ts, "password1");
  if (password1.empty()) {
    RAISE_ERROR(ts, "{ERROR_NO_PASSWORD_CHOSEN}");
    return;
  }
  if (password1 != GetCGIVar(ts, "password2")) {
    RAISE_ERROR(ts, "{ERROR_PASSWORDS_DO_NOT_MATCH}");
    return;
  }
  RevokeLoginSession(ts, Cookie(ts, kSessionCookie));
  RevokeLoginSession(ts, Cookie(ts, kRememberCookie));
  ExpireCookieWhenPresent_E(ts, kRememberCookie);
  CHECK_E_VOID(ts);
  StoreChosenPassword_E(ts, password1);
  CHECK_E_VOID(ts);
  Decision d = AdministratorByPassword(ts.administratorPasswordDigest);
  ts.authenticatedUsername = d.user;
  ts.authenticatedPassword = d.credential;
  StartSession_E(ts, d);
  CHECK_E_VOID(ts);
}

}  // namespace

sstring GetMD5DigestOfString(const sstring &text) {
  return GetMD5Digest(text.c_str(), text.length());
}

bool SameSecret(const sstring &a, const sstring &b) {
  if (a.length() != b.length()) return false;
  unsigned char difference = 0;
  for (unsigned long i = 0; i < a.length(); i++) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

bool ParseAdminPasswordText(const sstring &text, sstring &digest) {
  sstring body = text;
  if (body.endsWith("\r\n"))
    body = body.substr(0, body.length() - 2);
  else if (body.endsWith("\n"))
    body = body.substr(0, body.length() - 1);
  if (body.length() != 32) return false;
  sstring lower = body;
  lower.ConvertToLowercase();
  if (!IsDigest(lower)) return false;
  digest = lower;
  return true;
}

bool AdministratorPasswordExists(ThreadStruct &ts) {
  return FileExists(ts, AdminPasswordPathname().c_str()) ||
         FileExists(ts, (GetLogAnalysisInfoDirectory() + "QuarvelPassword").c_str());
}

bool AdministratorPasswordUnusable(ThreadStruct &ts) {
  return ts.config->authentication_command_line.empty() && ts.administratorPasswordDigest.empty() &&
         FileExists(ts, AdminPasswordPathname().c_str());
}

bool RequestFromThisMachine(ThreadStruct &ts) {
  return IsLoopbackAddress(ts.globals->clientAddress) && !ts.globals->forwardedRequest;
}

sstring HostNameOf(const sstring &host) {
  sstring name = host;
  if (name.startsWith('[')) {
    long close = name.find(']');
    name = close < 0 ? sstring() : name.substr(1, static_cast<unsigned long>(close) - 1);
  } else {
    long colon = name.find(':');
    // One colon is a port; more are an IPv6 address without brackets.
    if (colon >= 0 && name.find(':', static_cast<unsigned long>(colon) + 1) < 0)
      name = name.substr(0, static_cast<unsigned long>(colon));
  }
  while (name.endsWith('.')) name = name.substr(0, name.length() - 1);
  name.ConvertToLowercase();
  return name;
}

bool HostIsThisServer(ThreadStruct &ts) {
  const sstring name = HostNameOf(ts.globals->host);
  if (name.empty()) return false;
  if (name == "localhost" || IsLoopbackAddress(name)) return true;
  std::vector<sstring> own = {ts.globals->serverHostname};
  if (const char *serverName = std::getenv("SERVER_NAME")) own.push_back(serverName);
  char machine[256] = {};
  if (gethostname(machine, sizeof machine - 1) == 0) own.push_back(machine);
  for (const sstring &candidate : own)
    if (!candidate.empty() && HostNameOf(candidate) == name) return true;
  return false;
}

bool UserNameAllowed(const sstring &user) {
  return !user.contains('\r') && !user.contains('\n') && !user.contains(';');
}

bool LoginFormRefused(ThreadStruct &ts) {
  const bool offered = !GetCGIVar(ts, "cgionly_authentication_password").empty() ||
                       !GetCGIVar(ts, "cgionly_authpassword").empty() ||
                       !GetCGIVar(ts, "password1").empty() ||
                       !GetCGIVar(ts, "entered_config_password").empty();
  return offered && !FormTokenPresented(ts);
}

bool HostIsTrusted(const sstring &address, const sstring &trustedHosts) {
  std::vector<sstring> words;
  SplitOnDivider(&words, trustedHosts.c_str(), " ");
  unsigned char given[16], listed[16];
  int givenSize = AddressBytes(address, given);
  for (const sstring &word : words) {
    if (word.empty()) continue;
    if (word == address) return true;
    if (word.contains('/')) {
      if (InRange(address, word)) return true;
      continue;
    }
    // The same address written another way (an IPv6 abbreviation, an IPv4
    // address in its IPv6 form).
    if (givenSize > 0 && AddressBytes(word, listed) == givenSize &&
        std::memcmp(given, listed, static_cast<size_t>(givenSize)) == 0)
      return true;
  }
  return false;
}

bool ClientHostIsTrusted_E(ThreadStruct &ts) {
  const sstring &hosts = ts.config->trusted_hosts;
  if (hosts.empty()) return false;
  const sstring &address = ts.globals->clientAddress;
  bool trusted = HostIsTrusted(address, hosts);
  if (std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeAuthentication)) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(address));
    CHECK_E(ts, false);
    const char *text =
        ProcessDocPage_E(ts, trusted ? "{MSG_VERIFIED_DO_TRUST}" : "{MSG_VERIFIED_DONT_TRUST}");
    CHECK_E(ts, false);
    WriteTimeStampPrefix(ts, *out);
    *out << text << std::ends;
    out->flush();
  }
  return trusted;
}

namespace {

// The administrator password a login is judged by.  Pages of the start-up
// checks may ask before the configuration reader has loaded it; with an
// authentication command there is none.
void LoadPasswordDigestForLogin_E(ThreadStruct &ts) {
  if (ts.config->authentication_command_line.empty() && ts.administratorPasswordDigest.empty())
    LoadAdministratorPasswordDigest_E(ts);
}

}  // namespace

void AuthenticateUser_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  if (ts.authenticationDone || !g.cgiRequest) return;
  PostConfigSetupConfigMode_E(ts);
  CHECK_E_VOID(ts);
  // What a form offers counts only when the form came from this server's
  // own page; judged before this request changes any session.
  const bool formToken = FormTokenPresented(ts);
  ForgetRememberedLoginWhenAsked_E(ts, formToken);
  CHECK_E_VOID(ts);

  const bool command = !c.authentication_command_line.empty();
  LoadPasswordDigestForLogin_E(ts);
  CHECK_E_VOID(ts);
  const sstring digest = ts.administratorPasswordDigest;
  const bool passwordUsable = IsDigest(digest);
  sstring password1, formUser, formPassword;
  if (formToken) {
    password1 = GetCGIVar(ts, "password1");
    formUser = GetCGIVar(ts, "cgionly_authentication_username");
    formPassword = GetCGIVar(ts, "cgionly_authentication_password");
    if (formUser.empty() && formPassword.empty()) {
      formUser = GetCGIVar(ts, "cgionly_authusername");
      formPassword = GetCGIVar(ts, "cgionly_authpassword");
    }
  }

  Decision d;
  const char *failure = nullptr;  // what a refused login was refused as
  if (passwordUsable && !password1.empty() && SameSecret(GetMD5DigestOfString(password1), digest)) {
    d = AdministratorByPassword(digest);
  } else if (ClientHostIsTrusted_E(ts)) {
    d.user = kAdministratorUser;
    d.credential = "none";
    d.administrator = true;
  } else if (!command && passwordUsable && !formPassword.empty() &&
             SameSecret(GetMD5DigestOfString(formPassword), digest)) {
    d = AdministratorByPassword(digest);
    d.typedLogin = true;
  } else if (!command && (ViewersListRequest(g) || !GetCGIVar(ts, "cgionly_browse_submit").empty())) {
    sstring entered = GetCGIVar(ts, "entered_config_password");
    d = Viewer(entered.empty() ? sstring() : GetMD5DigestOfString(entered));
  } else if (!formUser.empty() && !formPassword.empty()) {
    if (!UserNameAllowed(formUser)) {
      // A line end or ";" would break the cookie and the task log.
      failure = command ? "authentication command" : "administrator";
    } else if (!command && formUser == kViewerUser) {
      // The built-in viewer with any password: the password is tried as
      // the viewing password of the profile this request views; nothing is
      // kept for a viewer who is granted nothing.
      d = Viewer(GetMD5DigestOfString(formPassword));
      d.typedLogin = true;
    } else if (command) {
      AuthenticationAnswer answer =
          RunAuthenticationCommand_E(ts, c.authentication_command_line, formUser, formPassword);
      CHECK_E_VOID(ts);
      if (answer.Accepted()) {
        d.user = formUser;
        d.credential = formPassword;
        d.administrator = answer.administrator;
        d.profiles = answer.profiles;
        d.newSession = true;
        d.typedLogin = true;
        d.session.kind = SessionByCommand;
        d.session.user = formUser;
        d.session.administrator = answer.administrator;
        d.session.profiles = answer.profiles;
      } else {
        failure = "authentication command";
      }
    } else {
      failure = "administrator";
    }
  } else if (DecisionFromCookies(ts, d)) {
    // The login of an earlier request.
    ts.loginSession = true;
  } else if (!command && ViewingRequest(ts)) {
    d = Viewer(sstring());
  } else {
    StartLoginPage_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  if (failure) {
    ts.authenticationFailed = true;
    RecordFailedLogin(ts, failure, formUser);
    StartLoginPage_E(ts);
    CHECK_E_VOID(ts);
    return;
  }

  ts.authenticationDone = true;
  ts.authenticatedUsername = d.user;
  ts.authenticatedPassword = d.credential;
  ts.isAdministrator = d.administrator;
  if (d.administrator || d.newSession) ts.loginSession = true;
  ts.permittedConfigurations = d.profiles;
  if (d.typedLogin && d.newSession) ForgetFailedLogins(ts);
  if (d.newSession) {
    StartSession_E(ts, d);
    CHECK_E_VOID(ts);
  }
}

bool RequestCarriesAdministratorsLogin_E(ThreadStruct &ts) {
  if (ts.isAdministrator) return true;
  if (ts.authenticationDone || !ts.globals->cgiRequest || !FormTokenPresented(ts)) return false;
  LoadPasswordDigestForLogin_E(ts);
  CHECK_E(ts, false);
  Decision d;
  if (DecisionFromCookies(ts, d)) return d.administrator;
  const bool trusted = ClientHostIsTrusted_E(ts);
  CHECK_E(ts, false);
  return trusted;
}

void AuthenticateAdministrator_E(ThreadStruct &ts) {
  if (!ts.globals->cgiRequest) return;
  AuthenticateUser_E(ts);
  CHECK_E_VOID(ts);
  if (ts.isAdministrator) return;
  StartLoginPage_E(ts);
  CHECK_E_VOID(ts);
}

bool AuthenticateConfigForCurrentUser(ThreadStruct &ts, const char *configName) {
  AuthenticateUser_E(ts);
  if (ts.errorOccurred) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return false;
  }
  ConfigStruct &c = *ts.config;
  if (!ts.globals->cgiRequest || !configName || !*configName) return true;
  if (c.authentication_command_line.empty() && ts.authenticatedUsername == kViewerUser) {
    if (ViewersListRequest(*ts.globals)) return true;
    if (ViewingRequest(ts)) {
      const sstring &viewing = c.config_view_statistics_password;
      if (viewing.empty()) return true;
      const sstring viewingDigest = GetMD5DigestOfString(viewing);
      // A typed viewing password counts only from this server's own form.
      const sstring entered = FormTokenPresented(ts) ? GetCGIVar(ts, "entered_config_password") : sstring();
      bool granted = (!c.command_line_password.empty() && SameSecret(c.command_line_password, viewing)) ||
                     SameSecret(ts.authenticatedPassword, viewingDigest) ||
                     (!entered.empty() && SameSecret(entered, viewing));
      if (granted) {
        if (!entered.empty() && SameSecret(entered, viewing)) ts.authenticatedPassword = viewingDigest;
        GrantViewing_E(ts, configName, viewingDigest);
        if (ts.errorOccurred) {
          RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
          return false;
        }
        return true;
      }
      if (SessionGrantsViewing(ts, configName, viewingDigest)) return true;
      // The administrator password typed as a viewing password.
      const sstring &digest = ts.administratorPasswordDigest;
      if (!entered.empty() && IsDigest(digest) && SameSecret(GetMD5DigestOfString(entered), digest)) {
        Decision d = AdministratorByPassword(digest);
        ts.isAdministrator = true;
        ts.authenticatedUsername = d.user;
        ts.authenticatedPassword = d.credential;
        StartSession_E(ts, d);
        if (ts.errorOccurred) {
          RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
          return false;
        }
        return true;
      }
      // A password offered for the profile of this request and refused
      // (counted once per request).
      const bool offered = !entered.empty() || !c.command_line_password.empty();
      if (offered && !ts.authenticationFailed && c.config_name == configName) {
        ts.authenticationFailed = true;
        RecordFailedLogin(ts, "viewing password", kViewerUser);
      }
    }
  }
  if (ts.isAdministrator) return true;
  for (const sstring &profile : ts.permittedConfigurations)
    if (profile == configName) return true;
  return false;
}

void AddFormAuthenticationVariables_E(ThreadStruct &ts) {
  WriteFormTokenField_E(ts);
  CHECK_E_VOID(ts);
}

bool LoadAdministratorPasswordDigest_E(ThreadStruct &ts) {
  ts.administratorPasswordDigest = "";
  sstring path = AdminPasswordPathname();
  sstring older = GetLogAnalysisInfoDirectory() + "QuarvelPassword";
  if (!FileExists(ts, path.c_str()) && FileExists(ts, older.c_str())) {
    RenameFile_E(ts, older.c_str(), path.c_str());
    // Not moved: the request goes on as one without a password.
    if (ts.errorOccurred) ResetErrorStream(ts);
  }
  if (!FileExists(ts, path.c_str())) return false;
  sstring text;
  ReadStringFromFile_E(ts, text, path);
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE}", path);
    return true;
  }
  if (text.length() > 1000) text = text.substr(0, 1000);
  // A damaged file, or one of the older scrambled kind, gives no digest:
  // administrator logins are refused until a new password is set.
  sstring digest;
  if (ParseAdminPasswordText(text, digest)) ts.administratorPasswordDigest = digest;
  return true;
}

namespace {

// A posted search of the documentation and nothing else.  The
// documentation is everyone's, before a password is chosen as after, and
// its search is answered like its pages (?ho).
bool DocumentationSearchOnly(ThreadStruct &ts) {
  const GlobalsStruct &g = *ts.globals;
  if (!g.cgiVariables || (GetCGIVar(ts, "searchdocs").empty() && GetCGIVar(ts, "searchdocstext").empty()))
    return false;
  for (const auto &[name, value] : *g.cgiVariables)
    if (name != "searchdocs" && name != "searchdocstext" && name != "cgionly_formtoken") return false;
  return true;
}

}  // namespace

void GetPassword_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  if (!c.authentication_command_line.empty()) return;
  bool exists = LoadAdministratorPasswordDigest_E(ts);
  CHECK_E_VOID(ts);
  if (exists) {
    // Back on that page returns to the password prompt and changes nothing.
    if (GetCGIVar(ts, "i") == "preferences" && GetCGIVar(ts, "ip") == "choosepassword" &&
        GetCGIVar(ts, "cgionly_back").empty()) {
      ChangeAdministratorPassword_E(ts);
      CHECK_E_VOID(ts);
    }
    return;
  }

  // No password yet.  A browser made to send a request by a page of
  // another site (or by a name that resolves to this machine) names that
  // site as its host.
  if (!HostIsThisServer(ts)) {
    RAISE_ERROR(ts, "{ERROR_SETUP_HOST_REFUSED}");
    return;
  }
  if (DocumentationSearchOnly(ts)) return;
  bool allowed = FirstRunRequestAllowed_E(ts);
  CHECK_E_VOID(ts);
  if (allowed &&
      (GetCGIVar(ts, "cgionly_browse_for_command") == "ssd" || !GetCGIVar(ts, "browsefor_ssd").empty()))
    return;
  sstring interview = GetCGIVar(ts, "i");
  if (interview.empty()) interview = c.interview;
  c.interview = interview;
  if (allowed && interview == "chooseserverdir" && c.interview_page != "checksd") return;

  // A set-up token just typed leads to the choose-password page itself.
  if (allowed && GetCGIVar(ts, "cgionly_setuptoken").empty()) {
    sstring password1 = GetCGIVar(ts, "password1");
    if (!password1.empty()) {
      if (!FormTokenPresented(ts)) {
        RAISE_ERROR(ts, "{ERROR_FORM_TOKEN_REFUSED}");
        return;
      }
      if (password1 != GetCGIVar(ts, "password2")) {
        RAISE_ERROR(ts, "{ERROR_PASSWORDS_DO_NOT_MATCH}");
        return;
      }
      StoreChosenPassword_E(ts, password1);
      CHECK_E_VOID(ts);
      if (!GetCGIVar(ts, "quickstart").empty()) {
        StartInterviewPage_E(ts, "quickstart");
        CHECK_E_VOID(ts);
        return;
      }
      ts.globals->passwordJustChosen = true;
      return;
    }
    if (GetCGIVar(ts, "i") == "choosepassword" &&
        (!GetCGIVar(ts, "finish").empty() ||
         (!GetCGIVar(ts, "quickstart").empty() && GetCGIVar(ts, "password").empty()))) {
      RAISE_ERROR(ts, "{ERROR_NO_PASSWORD_CHOSEN}");
      return;
    }
  }
  // The choose-password page; for a request that may not choose yet, it
  // asks for the set-up token.
  ShowChoosePasswordPage_E(ts);
  CHECK_E_VOID(ts);
}

void SaveAdminPassword_E(ThreadStruct &ts) {
  if (ts.administratorPasswordDigest.empty() || !ts.config->authentication_command_line.empty()) return;
  sstring path = AdminPasswordPathname();
  WriteStringToFileWithMode_E(ts, ts.administratorPasswordDigest, path,
                              PermissionOption(ts, "password_file_permissions"));
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path);
  }
}

sstring SetupTokenPathname() {
  return GetLogAnalysisInfoDirectory() + "SetupToken";
}

namespace {

sstring TypedSetupToken(ThreadStruct &ts) {
  sstring typed = GetCGIVar(ts, "cgionly_setuptoken");
  while (typed.endsWith(" ")) typed = typed.substr(0, typed.length() - 1);
  while (typed.startsWith(" ")) typed = typed.substr(1);
  return typed;
}

}  // namespace

bool FirstRunRequestPermitted(ThreadStruct &ts) {
  if (!HostIsThisServer(ts)) return false;
  if (RequestFromThisMachine(ts)) return true;
  sstring token = ReadSetupToken(ts);
  return !token.empty() &&
         (SameSecret(Cookie(ts, kSetupTokenCookie), token) || SameSecret(TypedSetupToken(ts), token));
}

bool FirstRunRequestAllowed_E(ThreadStruct &ts) {
  if (!HostIsThisServer(ts)) return false;
  if (RequestFromThisMachine(ts)) return true;
  sstring token = ReadSetupToken(ts);
  if (token.empty()) {
    // A server started through another web server (CGI) has no start of
    // its own at which to make the token: the first request that needs it
    // does, and the administrator reads it from the file.
    if (!FileExists(ts, SetupTokenPathname().c_str())) {
      WriteNewSetupToken_E(ts);
      if (ts.errorOccurred) ResetErrorStream(ts);
    }
    return false;
  }
  if (SameSecret(Cookie(ts, kSetupTokenCookie), token)) return true;
  if (!SameSecret(TypedSetupToken(ts), token)) return false;
  SetExpiringCookie_E(ts, kSetupTokenCookie, token, Now() + kSetupCookieSeconds);
  CHECK_E(ts, false);
  return true;
}

bool SetupPagesAllowed_E(ThreadStruct &ts) {
  if (ts.config->authentication_command_line.empty() && !AdministratorPasswordExists(ts)) {
    bool allowed = FirstRunRequestAllowed_E(ts);
    CHECK_E(ts, false);
    if (!allowed) {
      GetPassword_E(ts);
      CHECK_E(ts, false);
    }
    return allowed;
  }
  AuthenticateAdministrator_E(ts);
  CHECK_E(ts, false);
  return ts.isAdministrator;
}

bool SetupTokenRefused(ThreadStruct &ts) {
  if (GetCGIVar(ts, "cgionly_setuptoken").empty()) return false;
  sstring token = ReadSetupToken(ts);
  return token.empty() || !SameSecret(TypedSetupToken(ts), token);
}

void RecordTaskOwner_E(ThreadStruct &ts) {
  if (!ts.globals->cgiRequest || ts.taskID == 0) return;
  LoginSession session;
  sstring token = Cookie(ts, kSessionCookie);
  if (!FindLoginSession(ts, token, session)) return;
  IPCWriteFile_E(ts, IPCTaskPrefix(ts, ts.taskID) + "Owner", MD5String(token).c_str());
  CHECK_E_VOID(ts);
}

bool MayControlTask(ThreadStruct &ts, unsigned long task) {
  if (!ts.globals->cgiRequest) return true;
  bool trusted = ClientHostIsTrusted_E(ts);
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    return false;
  }
  if (trusted) return true;
  // The web server answers progress polls in its own long-lived threads:
  // the password as it stands now decides.
  LoadAdministratorPasswordDigest_E(ts);
  if (ts.errorOccurred) ResetErrorStream(ts);
  LoginSession session;
  sstring token = Cookie(ts, kSessionCookie);
  const bool loggedIn = FindLoginSession(ts, token, session) && SessionStillValid(ts, session);
  if (loggedIn && session.administrator) return true;
  // A task started without a login belongs to no session: only this
  // machine may control it.
  if (!IPCFileExists(ts, IPCTaskPrefix(ts, task) + "Owner")) return RequestFromThisMachine(ts);
  return loggedIn && IsTaskOwner(ts, task);
}

bool IsTaskOwner(ThreadStruct &ts, unsigned long task) {
  if (!ts.globals->cgiRequest) return true;
  sstring ownerFile = IPCTaskPrefix(ts, task) + "Owner";
  LoginSession session;
  sstring token = Cookie(ts, kSessionCookie);
  if (!IPCFileExists(ts, ownerFile) || !FindLoginSession(ts, token, session) ||
      !SessionStillValid(ts, session))
    return false;
  sstring owner = IPCReadFile_E(ts, ownerFile);
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    return false;
  }
  if (owner.endsWith("\n")) owner = owner.substr(0, owner.length() - 1);
  return SameSecret(owner, MD5String(token));
}

void AnnounceSetupToken_E(ThreadStruct &ts) {
  // The key of the forms' tokens is made now rather than by a request.
  FormToken_E(ts);
  CHECK_E_VOID(ts);
  if (AdministratorPasswordExists(ts) || !ts.config->authentication_command_line.empty()) {
    DeleteFile_E(ts, SetupTokenPathname().c_str(), false);
    return;
  }
  sstring token = WriteNewSetupToken_E(ts);
  CHECK_E_VOID(ts);
  if (std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeBackground)) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", token);
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText(SetupTokenPathname()));
    CHECK_E_VOID(ts);
    const char *text = ProcessDocPage_E(ts, "{MSG_SETUP_TOKEN}\n");
    CHECK_E_VOID(ts);
    WriteTimeStampPrefix(ts, *out);
    *out << text << std::ends;
    out->flush();
  }
}
