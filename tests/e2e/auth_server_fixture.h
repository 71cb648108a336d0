// The built-in server as the login tests use it: requests from a chosen
// loopback address with a browser's cookie jar, and the browser's ways of
// logging in and out through the forms of the server's own pages (their
// anti-forgery token taken from the page first).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "auth_login_fixture.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace e2e_auth {

using namespace e2e_http;
using namespace e2e_login;

struct Page {
  bool complete = false;
  std::string head, body;
  std::string statusLine;  // "HTTP/1.1 200 OK"
};

class AuthServerTest : public ServerTest {
 protected:
  // The administrator's password (e2e_login's secret) and the bundled
  // Combined sample's profile as Configs/sample, reading the sample's own
  // log; returns the profile's path.
  std::string InstallSampleProfile() {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    const std::string profile = info + "Configs/sample";
    test_files::WriteFile(profile, e2e_info::SampleProfile("sample_combined.cfg", e2e_info::kSamples, info));
    return profile;
  }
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
    Page page{response.complete, response.head, response.body, response.statusLine};
    EXPECT_TRUE(page.complete) << target;
    if (jar) jar->Take(page.head);
    return page;
  }
  Page Post(const std::string &body, CookieJar *jar = nullptr, const char *source = nullptr) {
    return Request("/", body, jar, source, true);
  }
  // The page a browser ends on: a progress page (a job that took longer
  // than its progress page interval) is followed, as its refresh address
  // asks, until the job's own last page replaces it.
  Page FollowProgress(Page page, CookieJar *jar = nullptr) {
    static const std::regex refresh(
        "http-equiv=\"Refresh\" content=\"[0-9]+; URL=[^?\"]*\\?(scs\\+__ipc_[0-9]+)\"");
    auto deadline = Clock::now() + std::chrono::seconds(120);
    std::smatch found;
    while (std::regex_search(page.body, found, refresh) && Clock::now() < deadline) {
      const std::string target = "/?" + found[1].str();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      page = Request(target, "", jar);
    }
    return page;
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
  // Logs the administrator of the tests in ("secret"); the session's form
  // token, as the main menu carries it.
  std::string AdministratorToken(CookieJar &jar) {
    Page login = LogIn("primary_owner", "secret", &jar);
    EXPECT_FALSE(IsLoginPage(login.body)) << login.body;
    std::string token = FormTokenOf(Request("/?admin", "", &jar).body);
    EXPECT_TRUE(IsToken(token));
    return token;
  }
  // Logs in a user who is not the administrator: a viewer's session.
  void LogInViewer(CookieJar &jar) {
    Page login = LogIn("guest_observer", "anything", &jar);
    EXPECT_FALSE(IsLoginPage(login.body)) << login.body;
  }
  // Logs a viewer in; the token that the forms of the viewer's pages carry.
  std::string ViewerToken(CookieJar &jar) {
    LogInViewer(jar);
    return Token(&jar);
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
  // Every file and directory under the information directory with its
  // size and modification time, but the task files that every request
  // makes and removes, and the access log and task log, which record every
  // request and every refusal.  The task folder is not entered and paths
  // are cut as text: a task file that goes away while the server finishes
  // a request must not end the listing.
  std::map<std::string, std::string> Listing() const {
    std::map<std::string, std::string> files;
    const std::string root = info.back() == '/' ? info : info + "/";
    std::error_code error;
    for (auto item = std::filesystem::recursive_directory_iterator(info, error);
         !error && item != std::filesystem::recursive_directory_iterator(); item.increment(error)) {
      const std::string relative = item->path().string().substr(root.size());
      if (relative.rfind("IPC", 0) == 0) {
        item.disable_recursion_pending();
        continue;
      }
      if (relative == "WebServerAccessLog" || relative == "TaskLog") continue;
      std::error_code ignored;
      auto time = std::filesystem::last_write_time(item->path(), ignored).time_since_epoch().count();
      auto size = item->is_regular_file(ignored) ? std::filesystem::file_size(item->path(), ignored) : 0;
      files[relative] = std::to_string(time) + " " + std::to_string(size);
    }
    return files;
  }
};

// The entries in which two listings differ.
inline std::string Changes(const std::map<std::string, std::string> &before,
                           const std::map<std::string, std::string> &after) {
  std::string changes;
  for (const auto &[name, state] : after) {
    auto found = before.find(name);
    if (found == before.end() || found->second != state) changes += name + " changed\n";
  }
  for (const auto &[name, state] : before)
    if (!after.count(name)) changes += name + " removed\n";
  return changes;
}

}  // namespace e2e_auth
