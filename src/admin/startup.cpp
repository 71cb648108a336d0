/*
 * Ends a login and supplies the page pieces that the administration pages share: plain text
 * output, HTML escaping and the title bar. A logout request from a logged-in browser must carry
 * the form token, or it is answered with a confirmation form that posts back to the same address.
 * Once accepted, the login tokens are revoked, the cookies expired, and the request goes on to the
 * configured logout address, the view of a profile or the login page.
 */
#include "admin/startup.h"

#include <cstring>

#include "admin/form_token.h"
#include "admin/login_sessions.h"
#include "admin/password.h"
#include "config/config_struct.h"
#include "control/control_hooks.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "server/add_to_cgi.h"
#include "server/multipart.h"

namespace {

// An expiry time in the past makes a browser drop the cookie.
constexpr const char kExpired[] = "Thu, 01 Jan 1970 00:00:00 GMT";

void ExpireCookie_E(ThreadStruct &ts, const char *name) {
  SetCookie_E(ts, name, "", "/", kExpired);
  CHECK_E_VOID(ts);
  // The request's own copy is emptied too, so later code in this request does not find the old
  // login.
  ts.cookies[name] = "";
}

// Replaces request word i (heap copies owned by the GlobalsStruct).
void ReplaceRequestWord_E(ThreadStruct &ts, long i, const char *word) {
  GlobalsStruct &g = *ts.globals;
  size_t length = std::strlen(word);
  // The copy is made before the old word is freed, so a failed allocation leaves the old word in
  // place. The extra byte holds the terminating zero.
  char *copy = static_cast<char *>(quarvel_malloc_E(ts, length + 1, "replacing a request word"));
  CHECK_E_VOID(ts);
  std::memcpy(copy, word, length + 1);
  quarvel_free(g.commandLineWords[i]);
  g.commandLineWords[i] = copy;
}

// Text placed in a response header must not hold a line end, which would finish the header early
// and begin another.
bool HoldsLineEnd(const sstring &text) {
  return text.contains('\r') || text.contains('\n');
}

// A logout asked for by a link (a GET, or a form without the token) ends
// nothing: this page asks for it with a form that carries the token, to
// the same words.
void SendLogoutForm_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  sstring target = "?logout";
  // A third request word is kept in the address, so that the confirmed logout takes the same path
  // in LogOut_E. With "sales" as that word the target becomes "?logout+sales".
  if (g.commandLineWordCount == 3 && g.commandLineWords[2]) {
    const char *word = FullyEscapeString_E(ts, g.commandLineWords[2]);
    CHECK_E_VOID(ts);
    target += sstring("+") + word;
  }
  const sstring address = sstring(PostExecutable(ts)) + target;
  // Escaped a second time, now for HTML, because the address goes into an attribute.
  const char *action = EscapeStringForHTML_E(ts, address.c_str());
  CHECK_E_VOID(ts);
  sstring actionText = action;
  StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  AddAdminPageText_E(
      ts, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n<title>");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{LOGOUT_TITLE}");
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "</title>\n</head>\n<body bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  GenerateTitleBar_E(ts, "{LOGOUT_TITLE}");
  CHECK_E_VOID(ts);
  AddAdminPageText_E(
      ts, "<br>\n<center>\n<form action=\"" + actionText + "\" method=\"POST\" name=\"mainform\">\n");
  CHECK_E_VOID(ts);
  WriteFormTokenField_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts,
                          "<p>{LOGOUT_CONFIRM}</p>\n<input type=\"submit\" name=\"cgionly_logout\" "
                          "value=\"{LOGOUT_BUTTON}\">\n</form>\n</center>\n</body>\n</html>\n");
  CHECK_E_VOID(ts);
  SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}

}  // namespace

void AddAdminPageText_E(ThreadStruct &ts, const sstring &text) {
  AddToCGIPage_E(ts, text.c_str());
  CHECK_E_VOID(ts);
}

sstring AdminHTML_E(ThreadStruct &ts, const sstring &text) {
  const char *escaped = EscapeStringForHTML_E(ts, text.c_str());
  CHECK_E(ts, sstring());
  return escaped;
}

// The title is expanded as part of the template, so callers may pass a variable such as
// "{LOGOUT_TITLE}"; text that is already expanded goes through InertText first, as the session
// filter editor does. The variables must be set before the template is processed.
void GenerateTitleBar_E(ThreadStruct &ts, const sstring &title) {
  const CCColor &color = ts.config->administrative_bar_color;
  SetLanguageModuleLocalVariable_E(ts, "ADMIN_TITLE_BAR_TITLE", title);
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "ADMIN_TITLE_BAR_COLOR", ColorToHTMLColor(color, -1.0));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "ADMIN_TITLE_BAR_COLOR_LIGHTENED", ColorToHTMLColor(color, 0.8));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "ADMIN_TITLE_BAR_COLOR_DARKENED", ColorToHTMLColor(color, 0.4));
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{ADMIN_TITLE_BAR_TEMPLATE}");
  CHECK_E_VOID(ts);
}

void LogOut_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  // A login held by this browser ends only through a form of this server.
  const bool loggedIn = !ts.cookies[kSessionCookie].empty() || !ts.cookies[kRememberCookie].empty();
  if (g.cgiRequest && loggedIn && !FormTokenPresented(ts)) {
    SendLogoutForm_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  // The tokens stop working at once, whatever the browser keeps.
  RevokeLoginSession(ts, ts.cookies[kSessionCookie]);
  RevokeLoginSession(ts, ts.cookies[kRememberCookie]);
  // Expiring comes after revoking because ExpireCookie_E empties the values in ts.cookies that
  // RevokeLoginSession needs.
  for (const char *name :
       {kUserCookie, kSessionCookie, "adminpass", kRememberedUserCookie, kRememberCookie}) {
    ExpireCookie_E(ts, name);
    CHECK_E_VOID(ts);
  }

  // An address that is empty or holds a line end is passed over, and the logout continues below
  // without it.
  if (!c.logout_url.empty() && !HoldsLineEnd(c.logout_url)) {
    ts.responseHeaders += "Refresh: 0; URL=" + c.logout_url + "\r\n";
    StartCGIPage_E(ts);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, "<html><head><title>Logged out</title></head><body></body></html>\n");
    CHECK_E_VOID(ts);
    SendCGIPage_E(ts, false);
    CHECK_E_VOID(ts);
    RaiseNoErrorExit(ts);
    return;
  }

  // The request itself goes on, so the login state it has already established is cleared along
  // with the cookies.
  ts.authenticationDone = false;
  ts.isAdministrator = false;
  ts.authenticatedUsername = "";
  ts.authenticatedPassword = "";
  ts.permittedConfigurations.clear();
  ts.loggedOut = true;
  // The words "logout" and "sales" become "view" and "sales", and the function returns normally,
  // leaving the caller to continue with the changed words.
  if (g.cgiRequest && g.commandLineWordCount == 3) {
    ReplaceRequestWord_E(ts, 1, "view");
    CHECK_E_VOID(ts);
    return;
  }
  // With no profile word to return to, the login page is drawn directly through the control hook,
  // which is required to be present before the call.
  c.interview = "authenticate";
  c.interview_page = "start";
  REQUIRE_CONTROL_HOOK_VOID(ts, GenerateInterviewPage_E, "the interview pages");
  controlHooks.GenerateInterviewPage_E(ts);
  CHECK_E_VOID(ts);
}
