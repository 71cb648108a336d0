// What the login tests read from the pages and heads of the real program:
// which page a request got, the cookies it set, and the form bodies of the
// login and password pages.  Shared by the tests over the built-in server
// and through the CGI mode.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace e2e_login {

inline bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The pages, by the fields only they have.
inline bool IsLoginPage(const std::string &body) {
  return Has(body, "name=\"cgionly_authentication_password\"");
}
inline bool IsChoosePasswordPage(const std::string &body) {
  return Has(body, "name=\"password1\"");
}
inline bool IsSetupTokenPage(const std::string &body) {
  return Has(body, "name=\"cgionly_setuptoken\"");
}
inline bool IsViewingPasswordPage(const std::string &body) {
  return Has(body, "name=\"entered_config_password\"");
}
inline bool LoginFailedLine(const std::string &body) {
  return Has(body, "authentication failed.");
}

// One Set-Cookie line of a head.
struct SetCookie {
  std::string value;
  std::string line;  // the whole line, for the flags
};

// Every Set-Cookie of a head by cookie name (the last one of a name wins).
inline std::map<std::string, SetCookie> CookiesSet(const std::string &head) {
  std::map<std::string, SetCookie> cookies;
  static const std::regex setCookie("Set-Cookie: ([^=;\r\n]+)=([^;\r\n]*)[^\r\n]*");
  for (std::sregex_iterator m(head.begin(), head.end(), setCookie), end; m != end; ++m)
    cookies[(*m)[1]] = SetCookie{(*m)[2], (*m)[0]};
  return cookies;
}

// The browser's cookie jar: cookies set with a value are kept, expired
// ones (set empty) removed.
struct CookieJar {
  std::map<std::string, std::string> cookies;
  void Take(const std::string &head) {
    for (const auto &[name, cookie] : CookiesSet(head)) {
      if (cookie.value.empty())
        cookies.erase(name);
      else
        cookies[name] = cookie.value;
    }
  }
  std::string Header() const {
    std::string text;
    for (const auto &[name, value] : cookies) text += (text.empty() ? "" : "; ") + name + "=" + value;
    return text;
  }
};

inline bool IsToken(const std::string &text) {
  return std::regex_match(text, std::regex("[0-9a-f]{32}"));
}

// The anti-forgery token a page's form carries, "" when it has none.
inline std::string FormTokenOf(const std::string &body) {
  std::smatch found;
  static const std::regex field("name=\"cgionly_formtoken\" value=\"([0-9a-f]{32})\"");
  return std::regex_search(body, found, field) ? found[1].str() : std::string();
}

// The login form as the login page submits it, with the token of that page.
inline std::string LoginBody(const std::string &user, const std::string &password, bool remember = false,
                             const std::string &token = "") {
  return "i=authenticate&ip=authenticate&rfcf=&cgionly_scriptsubmit=&cgionly_formtoken=" + token +
         "&cgionly_savepasswordcookie=" + std::string(remember ? "true" : "false") +
         "&cgionly_authentication_username=" + user + "&cgionly_authentication_password=" + password +
         "&finish=Log+In";
}

// The choose-password form.
inline std::string ChoosePasswordBody(const std::string &password1, const std::string &password2,
                                      const std::string &token = "") {
  return "i=choosepassword&ip=choosepassword&rfcf=&cgionly_scriptsubmit=&cgionly_formtoken=" + token +
         "&password1=" + password1 + "&password2=" + password2 + "&finish=Admin+Menu";
}

// The MD5 digest of "secret", the administrator password of the tests.
inline constexpr const char kSecretDigest[] = "5ebe2294ecd0e0f08eab7690d2a6ee69";

// The login table: login forms (user and password, and whether the form
// carries its page's token) and whether each one logs in.
struct LoginCase {
  const char *name;
  std::string user, password;
  bool signed_;
  bool accepted;
  bool failureLine;  // the login page says the login failed
  std::string Body(const std::string &token) const {
    return LoginBody(user, password, false, signed_ ? token : std::string());
  }
};
inline std::vector<LoginCase> LoginCases() {
  return {
      {"wrong password", "primary_owner", "wrong", true, false, true},
      {"the stored digest typed as the password", "primary_owner", kSecretDigest, true, false, true},
      {"empty password", "primary_owner", "", true, false, false},
      {"right password without the form's token", "primary_owner", "secret", false, false, false},
      {"right password", "primary_owner", "secret", true, true, false},
  };
}

}  // namespace e2e_login
