// The built-in server as the login tests use it: requests from a chosen
// loopback address with a browser's cookie jar, and the browser's ways of
// logging in and out through the forms of the server's own pages (their
// anti-forgery token taken from the page first).
#pragma once

#include <string>
#include <vector>

#include "auth_login_fixture.h"
#include "http_server_fixture.h"

namespace e2e_auth {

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
               const char *source = nullptr, bool post = false,
               const std::string &extra = "Host: 127.0.0.1\r\n") {
    Client client(port, source);
    EXPECT_TRUE(client.connected()) << (source ? source : "");
    std::string request =
        std::string(body.empty() && !post ? "GET " : "POST ") + target + " HTTP/1.1\r\n" + extra;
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
  // The token that the server's login page gives this browser (its
  // cookies, its address), as a browser has it before it submits a form.
  std::string Token(CookieJar *jar = nullptr, const char *source = nullptr) {
    std::string token = FormTokenOf(Request("/?i+authenticate+ip+start", "", jar, source).body);
    EXPECT_TRUE(IsToken(token));
    return token;
  }
  // Logs in with the login page's token; the cookies go into the jar.
  Page LogIn(const std::string &user, const std::string &password, CookieJar *jar, bool remember = false,
             const char *source = nullptr) {
    return Post(LoginBody(user, password, remember, Token(jar, source)), jar, source);
  }
  // The logout as the browser does it: the link, then the button of the
  // page it gives.
  Page LogOut(CookieJar *jar, const std::string &words = "logout") {
    Page asked = Request("/?" + words, "", jar);
    std::string token = FormTokenOf(asked.body);
    if (token.empty()) return asked;  // nothing to end: the login page
    return Request("/?" + words, "cgionly_formtoken=" + token + "&cgionly_logout=Log+Out", jar, nullptr,
                   true);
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
      if (entry.path().filename() != "LastSweep") names.push_back(entry.path().filename().string());
    return names;
  }
};

}  // namespace e2e_auth
