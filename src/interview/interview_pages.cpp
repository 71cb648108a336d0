/*
 * Draws the login and password forms by appending HTML to the page in the order it is to appear.
 * Literal markup goes through one writer and text with {NAME} words through another that expands
 * them; values taken from the request go only through the first. What a form asks for comes back
 * as CGI variables under the field names used here, so a field renamed here must be renamed where
 * it is read. Each append is followed by an error check that leaves the function, so a failure
 * ends the body at that point.
 */
#include "interview/interview_pages.h"

#include <cstring>
#include <string>

#include "admin/password.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/string_ops_imp.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"

namespace {

// Appends text as it stands.
void Write_E(ThreadStruct &ts, const char *text) {
  AddToCGIPage_E(ts, text);
  CHECK_E_VOID(ts);
}

// Appends text after the dictionary expander.
void WriteExpanded_E(ThreadStruct &ts, const char *text) {
  AddToCGIPageProcessed_E(ts, text);
  CHECK_E_VOID(ts);
}

// Appends a hidden form field; the value is HTML-escaped.
void WriteHidden_E(ThreadStruct &ts, const char *name, const sstring &value) {
  // A quotation mark left in the value would end the attribute early. The name is put in
  // unescaped, so it must be a plain literal, as in the calls here.
  sstring escaped = EscapeForForm_E(ts, value);
  CHECK_E_VOID(ts);
  sstring field = sstring("<input type=\"hidden\" name=\"") + name + "\" value=\"" + escaped + "\">\n";
  Write_E(ts, field.c_str());
  CHECK_E_VOID(ts);
}

// A cookie that was not sent and one sent empty both give an empty string, and the callers treat
// them alike. Looking up with find adds nothing to the cookie map.
sstring Cookie(ThreadStruct &ts, const char *name) {
  auto found = ts.cookies.find(name);
  return found == ts.cookies.end() ? sstring() : found->second;
}

// The two fields that open a profile once the user has logged in.
void WriteProfileToOpen_E(ThreadStruct &ts, const sstring &name) {
  WriteHidden_E(ts, "rfcf", name);
  CHECK_E_VOID(ts);
  Write_E(ts, "<input type=\"hidden\" name=\"cgionly_openconfig\" value=\"true\">\n");
  CHECK_E_VOID(ts);
}

// The form that asks a request from another address for the set-up token
// before the first administrator password may be chosen.
void WriteSetupTokenPrompt_E(ThreadStruct &ts) {
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_setuptoken}<p>\n");
  CHECK_E_VOID(ts);
  if (SetupTokenRefused(ts)) {
    WriteExpanded_E(ts, "<center><font color=\"#ff0000\"><b>{SETUP_TOKEN_REFUSED}</b></font></center><p>\n");
    CHECK_E_VOID(ts);
  }
  WriteExpanded_E(ts,
                  "<center>{SETUP_TOKEN_LABEL}: <input type=\"password\" name=\"cgionly_setuptoken\" "
                  "autocomplete=\"off\"></center><p>\n");
  CHECK_E_VOID(ts);
}

}  // namespace

void InterviewPage_authenticate(ThreadStruct &ts, const PageDescriptor *) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  Write_E(ts, "<center>\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_authenticate}<p>\n");
  CHECK_E_VOID(ts);
  if (ts.loggedOut) {
    WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_authenticate_loggedout}<p>\n");
    CHECK_E_VOID(ts);
  }
  // Whoever reads this page has not logged in: the file is named, the
  // directory it lies in is not.
  if (AdministratorPasswordUnusable(ts)) {
    WriteExpanded_E(ts, "<font color=\"#ff0000\"><b>{ADMIN_PASSWORD_FILE_UNUSABLE}</b></font><p>\n");
    CHECK_E_VOID(ts);
  }
  // A checked box later in the form submits "true" in place of this.
  Write_E(ts, "<input value=\"false\" type=\"hidden\" name=\"cgionly_savepasswordcookie\">\n");
  CHECK_E_VOID(ts);

  // A CGI request started with exactly three words, the second being "open", names the profile to
  // open in the third.
  if (g.cgiRequest && g.commandLineWordCount == 3 && g.commandLineWords[1] &&
      std::strcmp(g.commandLineWords[1], "open") == 0 && g.commandLineWords[2]) {
    sstring name = g.commandLineWords[2];
    // One pair of enclosing quotation marks is dropped: "abc" with its marks has 5 characters, and
    // the 3 from index 1 remain. A lone quotation mark both starts and ends with one, so the
    // length test keeps the count from becoming -1.
    if (name.length() >= 2 && name.startsWith('"') && name.endsWith('"'))
      name = name.substr(1, name.length() - 2);
    WriteProfileToOpen_E(ts, name);
    CHECK_E_VOID(ts);
  }
  // The form sends this field itself, so when a login fails and the page is drawn again, the
  // profile asked for is carried into the next attempt.
  if (!GetCGIVar(ts, "cgionly_openconfig").empty()) {
    WriteProfileToOpen_E(ts, GetCGIVar(ts, "rfcf"));
    CHECK_E_VOID(ts);
  }

  Write_E(ts, "<table align=\"center\" border=\"0\">\n");
  CHECK_E_VOID(ts);
  // At most one message is shown, and a failed authentication takes precedence over a refused
  // form.
  if (ts.authenticationFailed) {
    WriteExpanded_E(ts,
                    "<tr><td></td><td><font color=\"#ff0000\"><b>Error: authentication "
                    "failed.</b></font></td></tr>\n");
    CHECK_E_VOID(ts);
  } else if (LoginFormRefused(ts)) {
    WriteExpanded_E(
        ts, "<tr><td></td><td><font color=\"#ff0000\"><b>{FORM_TOKEN_REFUSED}</b></font></td></tr>\n");
    CHECK_E_VOID(ts);
  }
  // With an authentication command the user types a name. Without one there is only the
  // administrator, so the row shows a label and a hidden field sends the fixed name.
  if (!c.authentication_command_line.empty()) {
    // The input tag is left open here so that a value attribute can still be added; the write
    // after the remembered name closes it.
    WriteExpanded_E(ts,
                    "<tr><td>{USERNAME_PROMPT}:</td><td><input type=\"text\" "
                    "name=\"cgionly_authentication_username\"");
    CHECK_E_VOID(ts);
    // The cookie holds the name as SetCookie_E encoded it.
    std::string name = Cookie(ts, kRememberedUserCookie).c_str();
    // Decodes inside the string's own buffer, which cannot change the string's length. The result
    // is therefore read back as a C string, up to its terminating zero.
    ConvertEscapeSequences(name.data());
    sstring remembered = name.c_str();
    if (!remembered.empty()) {
      // The name has lost its cookie encoding by now and needs HTML escaping instead. It is
      // written without expansion, so braces in a name stay as they are.
      sstring value = " value=\"" + EscapeForForm_E(ts, remembered) + "\"";
      CHECK_E_VOID(ts);
      Write_E(ts, value.c_str());
      CHECK_E_VOID(ts);
    }
    WriteExpanded_E(ts, "></td></tr>\n");
    CHECK_E_VOID(ts);
  } else {
    WriteExpanded_E(ts,
                    "<tr><td>{USERNAME_PROMPT}:</td><td>{ADMINISTRATOR}<input type=\"hidden\" "
                    "name=\"cgionly_authentication_username\" value=\"primary_owner\"></td></tr>\n");
    CHECK_E_VOID(ts);
  }
  // The password field is always empty: a remembered login is a token in a
  // cookie, never a password in the page.
  WriteExpanded_E(ts, "<tr><td>{PASSWORD_PROMPT}:</td>\n");
  CHECK_E_VOID(ts);
  Write_E(ts, "<td><input type=\"password\" name=\"cgionly_authentication_password\"></td></tr>\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts,
                  "<tr><td></td><td><input value=\"true\" type=\"checkbox\" "
                  "name=\"cgionly_savepasswordcookie\"");
  CHECK_E_VOID(ts);
  // The content of the cookie does not matter here: its presence alone ticks the box again.
  if (!Cookie(ts, kRememberCookie).empty()) {
    WriteExpanded_E(ts, " checked");
    CHECK_E_VOID(ts);
  }
  WriteExpanded_E(ts, "> {AUTOLOGON_CHECKBOX}</td></tr>\n");
  CHECK_E_VOID(ts);
  Write_E(ts, "</table>\n</center>\n");
  CHECK_E_VOID(ts);
}

// Asks for the password of a single profile. The typed text returns as entered_config_password,
// the same variable tested below to tell a first visit from a repeated one.
void InterviewPage_configpasswordc(ThreadStruct &ts, const PageDescriptor *) {
  Write_E(ts, "<center>\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, ts.loggedOut ? "{INTERVIEW_PAGE_CONTENTS_passwordc_loggedout}<p>\n"
                                   : "{INTERVIEW_PAGE_CONTENTS_configpasswordc}<p>\n");
  CHECK_E_VOID(ts);
  // A refused form is reported as such and not as a wrong password. Otherwise, being asked again
  // although a password was typed or given on the command line counts as a failed attempt.
  if (LoginFormRefused(ts)) {
    WriteExpanded_E(ts, "<center><font color=\"#ff0000\"><b>{FORM_TOKEN_REFUSED}</b></font></center><p>\n");
    CHECK_E_VOID(ts);
  } else if (!GetCGIVar(ts, "entered_config_password").empty() || !ts.config->command_line_password.empty()) {
    WriteExpanded_E(ts,
                    "<center><font color=\"#ff0000\"><b>{AUTHENTICATION_FAILED}</b></font></center><p>\n");
    CHECK_E_VOID(ts);
  }
  WriteExpanded_E(ts, "{PASSWORD_LABEL} <input type=password name=\"entered_config_password\"><p>\n");
  CHECK_E_VOID(ts);
  // The page exists only to view statistics; the profile itself travels
  // in the form's rfcf field.
  Write_E(ts, "<input type=\"hidden\" name=\"cm\" value=\"view_statistics\">\n</center>\n");
  CHECK_E_VOID(ts);
}

// Differs from InterviewPage_password only in its introductory text; both send the password
// together with the check_password mark.
void InterviewPage_passwordc(ThreadStruct &ts, const PageDescriptor *) {
  Write_E(ts, "<center>\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_passwordc}<p>\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{PASSWORD_LABEL} <input type=password name=\"password\"><p>\n");
  CHECK_E_VOID(ts);
  Write_E(ts, "<input type=\"hidden\" name=\"check_password\" value=\"t\">\n</center>\n");
  CHECK_E_VOID(ts);
}

// Sends the same two fields as the other password forms, but uncentred and with the prompt label
// of the login page.
void InterviewPage_passwordprefs(ThreadStruct &ts, const PageDescriptor *) {
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_passwordprefs}<p>\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{PASSWORD_PROMPT}: <input type=password name=\"password\"><p>\n");
  CHECK_E_VOID(ts);
  Write_E(ts, "<input type=\"hidden\" name=\"check_password\" value=\"t\">\n");
  CHECK_E_VOID(ts);
}

void InterviewPage_password(ThreadStruct &ts, const PageDescriptor *) {
  Write_E(ts, "<center>\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_password}<p>\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{PASSWORD_LABEL} <input type=password name=\"password\"><p>\n");
  CHECK_E_VOID(ts);
  Write_E(ts, "<input type=\"hidden\" name=\"check_password\" value=\"t\">\n</center>\n");
  CHECK_E_VOID(ts);
}

// Serves two interviews. Under "preferences" an existing password is changed and the current one
// is asked for as well; otherwise the form names its own interview and page, and may have to ask
// for the set-up token first.
void InterviewPage_choosepassword(ThreadStruct &ts, const PageDescriptor *) {
  const bool preferences = ts.config->interview == "preferences";
  if (preferences) {
    GetPassword_E(ts);
    CHECK_E_VOID(ts);
  } else {
    WriteHidden_E(ts, "i", "choosepassword");
    CHECK_E_VOID(ts);
    WriteHidden_E(ts, "ip", "choosepassword");
    CHECK_E_VOID(ts);
    // The first password: only from this machine, or with the set-up token.
    if (ts.administratorPasswordDigest.empty() && !FirstRunRequestAllowed_E(ts)) {
      // A false answer can also mean that the call itself failed, so the error is checked before
      // the prompt is drawn. The check after this block covers the case where the request was
      // allowed.
      CHECK_E_VOID(ts);
      WriteSetupTokenPrompt_E(ts);
      CHECK_E_VOID(ts);
      // The token form stands alone: the password fields are not drawn until the request is
      // allowed.
      return;
    }
    CHECK_E_VOID(ts);
  }
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_choosepassword}<p>\n");
  CHECK_E_VOID(ts);
  Write_E(ts, "<center><table border=\"0\"><tr>\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "<td>{CHOOSE_PASSWORD_LABEL}: </td><td>\n");
  CHECK_E_VOID(ts);
  Write_E(ts, "<input tabindex=\"1\" type=\"password\" name=\"password1\" value=\"\"></td></tr>\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "<tr><td>{RETYPE_PASSWORD_LABEL}: </td><td>\n");
  CHECK_E_VOID(ts);
  Write_E(
      ts,
      "<input tabindex=\"2\" type=\"password\" name=\"password2\" value=\"\"></td></tr></table></center>\n");
  CHECK_E_VOID(ts);
  // Shares the field name "password" with the other password forms, and comes third in the tab
  // order after the two fields for the new password.
  if (preferences) {
    // A changed password needs the current one, on this same form.
    WriteExpanded_E(ts,
                    "<center>{CURRENT_PASSWORD_LABEL}: <input tabindex=\"3\" type=\"password\" "
                    "name=\"password\" value=\"\"></center>\n");
    CHECK_E_VOID(ts);
  }
  WriteExpanded_E(ts, "<p><hr>{CHOOSE_PASSWORD_QUICK_START_LABEL}<p>\n");
  CHECK_E_VOID(ts);
}

// Writes its note as ordinary page text and raises no error, unlike InterviewPage_done.
void InterviewPage_start(ThreadStruct &ts, const PageDescriptor *) {
  Write_E(ts, "<b>INTERNAL ERROR</b>: This is the Start of Interview page, which should never appear.\n");
  CHECK_E_VOID(ts);
}

void InterviewPage_done(ThreadStruct &ts, const PageDescriptor *) {
  RAISE_INTERNAL_ERROR(ts);
}
