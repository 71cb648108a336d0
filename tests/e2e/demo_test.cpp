// scripts/demo as a new user runs it (with the executable built already,
// QUARVEL_EXE, in place of its release build): it prints the address of the
// sample's statistics; once the administrator password is chosen on the
// first page, that address opens the statistics of the bundled sample,
// whose overview has the sample's independently counted hits, and every
// view of the page's view list opens without an error; stopped, it leaves
// nothing in /tmp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "auth_login_fixture.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using namespace e2e_login;
using e2e_http::Client;
using e2e_http::Response;

// scripts/demo in a process group of its own, its standard output read
// line by line; stopped with everything it started at the end.
class Demo {
 public:
  explicit Demo(const std::string &errors) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      dup2(fds[1], 1);
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      close(fds[0]);
      close(fds[1]);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      const std::string script = std::string(QUARVEL_SOURCE_DIR) + "/scripts/demo";
      std::string exe = "QUARVEL_EXE=" + std::string(QUARVEL_EXE);
      const char *argv[] = {"/bin/bash", script.c_str(), nullptr};
      char *envp[] = {const_cast<char *>("PATH=/usr/bin:/bin"), const_cast<char *>("HOME=/tmp"), exe.data(),
                      const_cast<char *>("QUARVEL_DEMO_PORT=0"), nullptr};
      execve("/bin/bash", const_cast<char **>(argv), envp);
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Demo() {
    Stop();
    if (!info_.empty()) {
      for (long pid : e2e_http::ProcessesWith(info_)) kill(static_cast<pid_t>(pid), SIGKILL);
      std::filesystem::remove_all(Folder());
    }
  }
  // Stops the script as Ctrl-C does (a signal to its process group), and
  // after five seconds for good.
  void Stop() {
    if (out_ >= 0) close(out_);
    out_ = -1;
    if (pid_ <= 0) return;
    kill(-pid_, SIGINT);
    for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) == 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The folder the script made for its information directory.
  std::string Folder() const { return std::filesystem::path(info_).parent_path().parent_path().string(); }
  // The next line the script prints; false at its end or after the time.
  bool Line(std::string &line, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        printed_ += line + "\n";
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      struct pollfd wanted = {out_, POLLIN, 0};
      if (poll(&wanted, 1, 200) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  void SetInfo(const std::string &info) { info_ = info; }
  const std::string &Printed() const { return printed_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_, printed_, info_;
};

// A GET (body empty) or POST of target at the port, with the jar's cookies;
// the cookies the answer sets go into the jar.
Response Ask(int port, const std::string &target, CookieJar &jar, const std::string &body = "") {
  Client client(port);
  std::string request =
      std::string(body.empty() ? "GET " : "POST ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!jar.cookies.empty()) request += "Cookie: " + jar.Header() + "\r\n";
  if (!body.empty())
    request +=
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n";
  client.Send(request + "\r\n" + body);
  Response response = client.Read(false, 300);
  jar.Take(response.head);
  return response;
}

TEST(DemoTest, TheDemoPrintsTheSamplesStatisticsAndEveryViewOpens) {
  e2e_info::TempDir dir;
  Demo demo(dir.File("demo-errors"));
  std::string line, statistics, info;
  while (statistics.empty() && demo.Line(line, 600)) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex("information directory (/[^)]*)\\)"))) info = m[1];
    if (std::regex_search(
            line, m,
            std::regex("^The sample's statistics, .*: (http://127\\.0\\.0\\.1:[0-9]+/\\?view\\+sample)$")))
      statistics = m[1];
  }
  demo.SetInfo(info);
  ASSERT_FALSE(statistics.empty()) << demo.Printed() << e2e_info::ReadFile(dir.File("demo-errors"));
  ASSERT_TRUE(demo.Line(line, 60));
  EXPECT_EQ(line.rfind("Sample database: profile \"sample\", built from ", 0), 0u) << line;
  const int port = std::stoi(statistics.substr(statistics.rfind(':') + 1));

  // The first page chooses the administrator password (this computer
  // needs no set-up token), which logs this browser in.
  CookieJar browser;
  Response first = Ask(port, "/", browser);
  ASSERT_TRUE(IsChoosePasswordPage(first.body)) << first.body.substr(0, 2000);
  Ask(port, "/", browser, ChoosePasswordBody("demo secret", "demo secret", FormTokenOf(first.body)));

  // The printed address: the sample's statistics.
  Response page = Ask(port, statistics.substr(statistics.find('/', 7)), browser);
  ASSERT_EQ(page.statusLine, "HTTP/1.1 200 OK") << page.body.substr(0, 2000);

  // Every view of the page's view list opens, as its link asks.
  std::map<long, std::string> views;
  const std::regex link(
      "href=\"(quarvel\\?rfcf\\+[^\"]*\\+cm\\+vs\\+filters\\+nofilters\\+asv\\+([0-9]+)(\\+sfi\\+t)?)\"");
  for (std::sregex_iterator m(page.body.begin(), page.body.end(), link), end; m != end; ++m)
    views.emplace(std::stol((*m)[2].str()), (*m)[1].str());
  const std::string profile =
      e2e_info::ReadFile(std::string(QUARVEL_SOURCE_DIR) + "/data/samples/sample_combined.cfg");
  size_t defaultViews = 0;
  for (size_t at = profile.find("\n    subview_end\n"); at != std::string::npos;
       at = profile.find("\n    subview_end\n", at + 1))
    defaultViews++;
  ASSERT_GT(defaultViews, 5u);
  EXPECT_EQ(views.size(), defaultViews) << page.body.substr(0, 3000);
  // The overview among them has the sample's independently counted hits.
  const long hits = e2e_info::SampleTotals("access_combined.totals").at("hits");
  bool overview = false;
  for (const auto &[number, view] : views) {
    SCOPED_TRACE(view);
    Response shown = Ask(port, "/" + view, browser);
    if (e2e_statistics::OverviewFigure(shown.body, "Total hits") != "(none)") {
      overview = true;
      EXPECT_EQ(e2e_statistics::OverviewFigure(shown.body, "Total hits"), std::to_string(hits));
    }
    EXPECT_EQ(shown.statusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(shown.body.find("</html>"), std::string::npos) << shown.body.substr(0, 2000);
    for (const char *failure : {"Error occurred at", "Internal error", "is not available yet"})
      EXPECT_EQ(shown.body.find(failure), std::string::npos) << failure << "\n" << shown.body.substr(0, 3000);
  }
  EXPECT_TRUE(overview) << "no view of the sample shows its overview";

  // Stopped, the demo takes its folder with it.
  ASSERT_TRUE(demo.Folder().starts_with("/tmp/quarvel-demo-")) << info;
  demo.Stop();
  EXPECT_FALSE(e2e_info::Exists(demo.Folder())) << demo.Folder();
}

}  // namespace
