// A web request for the authentication tests: the profile of the program
// control tests (option table, built-in defaults, an information directory
// of its own), marked as a web request from a client address, with form
// fields and cookies set by the test.  The login page is replaced by a
// stand-in that records that it was asked for and ends the request, as the
// real one does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "admin/form_token.h"
#include "admin/login_failures.h"
#include "admin/password.h"
#include "control/control_hooks.h"
#include "control/init_fixture.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"

namespace admin_test {

using control_test::ControlContext;
using test_files::Exists;
using test_files::ReadFile;
using test_files::WriteFile;

// The MD5 digest of "secret".
inline constexpr const char kSecretDigest[] = "5ebe2294ecd0e0f08eab7690d2a6ee69";

// The interview the stand-in engine was last asked for, "" for none.
inline std::string &InterviewShown() {
  static std::string shown;
  return shown;
}

class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedControlHooks = controlHooks;
    // Refused logins pause the request; a short pause keeps the tests quick.
    firstFailurePauseMillis = 1;
    InterviewShown() = "";
    controlHooks.GenerateInterviewPage_E = [](ThreadStruct &ts) {
      InterviewShown() = ts.config->interview.c_str();
      RaiseNoErrorExit(ts);
    };
    NewRequest();
  }
  void TearDown() override {
    request.reset();
    controlHooks = savedControlHooks;
    firstFailurePauseMillis = kFirstFailurePauseMillis;
  }

  // A fresh request on the same information directory: every request
  // child starts from nothing but the files and the cookies it is sent.
  void NewRequest(const char *address = "10.1.2.3") {
    if (!request) request = std::make_unique<ControlContext>();
    ThreadStruct &t = request->ts();
    t.authenticationDone = t.isAdministrator = t.loggedOut = t.authenticationFailed = false;
    t.authenticatedUsername = t.authenticatedPassword = t.administratorPasswordDigest = "";
    t.permittedConfigurations.clear();
    t.cookies.clear();
    t.responseHeaders = "";
    ResetErrorStream(t);
    GlobalsStruct &g = request->globals();
    g.cgiVariables->clear();
    g.cgiRequest = true;
    g.host = "stats.example";
    g.serverHostname = "stats.example";  // the server's own name
    g.clientAddress = address;
    g.forwardedRequest = false;
    InterviewShown() = "";
  }
  ThreadStruct &ts() { return request->ts(); }
  ConfigStruct &config() { return request->config(); }
  void Form(const char *name, const std::string &value) {
    (*request->globals().cgiVariables)[name] = value.c_str();
  }
  void CookieIn(const char *name, const std::string &value) { ts().cookies[name] = value.c_str(); }
  // The form carries the anti-forgery token of this request (its cookies
  // and address as they are now), as a form of the server's own page does.
  void SignForm() {
    sstring token = FormToken_E(ts());
    ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
    Form(kFormTokenField, token.c_str());
  }
  // The Set-Cookie value of the cookie set by the request, "" when none.
  std::string CookieSet(const std::string &name) {
    std::string headers = ts().responseHeaders.c_str();
    std::string::size_type at = headers.find("Set-Cookie: " + name + "=");
    if (at == std::string::npos) return "";
    at += 13 + name.size();
    return headers.substr(at, headers.find(';', at) - at);
  }
  // Authenticates the request; true when it was decided, false when the
  // login page was shown instead.  Other errors fail the test.
  bool Authenticate() {
    AuthenticateUser_E(ts());
    return Decided();
  }
  bool Decided() {
    if (!ts().errorOccurred) return true;
    std::string error = ErrorStreamText(ts());
    ResetErrorStream(ts());
    EXPECT_EQ(error, kNoErrorExit);
    EXPECT_EQ(InterviewShown(), "authenticate");
    return false;
  }
  void SetAdminPassword(const std::string &content) {
    WriteFile(request->info() + "AdminPassword", content);
    GetPassword_E(ts());
    ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
  }

  std::unique_ptr<ControlContext> request;
  ControlHooks savedControlHooks;
};

}  // namespace admin_test
