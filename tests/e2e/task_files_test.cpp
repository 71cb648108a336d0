// The task files of the real server and of command-line runs go with their
// tasks: after many requests (pages of anyone, statistics pages of the
// administrator) the IPC directory holds no file of a task that has ended,
// also once the server has been restarted; nor after command-line runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "auth_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

// The task files in IPC ("Task-" names), joined for a message.
std::string TaskFilesIn(const std::string &info) {
  std::string names;
  for (const auto &entry : std::filesystem::directory_iterator(info + "IPC")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("Task-")) names += name + "\n";
  }
  return names;
}

class TaskFilesTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    test_files::WriteFile(info + "Configs/sample",
                          e2e_info::SampleProfile("sample_combined.cfg", e2e_info::kSamples, info));
    e2e_info::RunResult build = e2e_info::RunQuarvel(
        QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"}, {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(build.status, 0) << build.output;
  }

  // Requests of every kind: the login page of a stranger, the main menu
  // and two statistics views of the administrator.
  void ManyRequests(CookieJar &admin) {
    for (int i = 0; i < 10; i++) {
      EXPECT_TRUE(IsLoginPage(Request("/?i+authenticate+ip+start").body));
      EXPECT_TRUE(Request("/?admin", "", &admin).complete);
      for (const char *view : {"0", "1"}) {
        Page page = Request(std::string("/?rfcf+%22sample%22+cm+vs+asv+") + view, "", &admin);
        EXPECT_TRUE(page.complete);
        EXPECT_FALSE(IsLoginPage(page.body));
      }
    }
  }
  // Whether every task has gone (its child ends a moment after its answer).
  bool NoTaskFiles() {
    return e2e_http::WaitFor([&] { return TaskFilesIn(info).empty(); }, 30);
  }
};

TEST_F(TaskFilesTest, EveryTasksFilesGoWithItAlsoAfterARestart) {
  CookieJar admin;
  LogIn("primary_owner", "secret", &admin);
  ManyRequests(admin);
  EXPECT_TRUE(NoTaskFiles()) << TaskFilesIn(info);

  // The server ends and its supervisor starts it again, on a port of its
  // own (the test's server asks for any free one).
  const long first = subordinatePid;
  std::filesystem::remove(info + "IPC/ServerPort");
  kill(static_cast<pid_t>(first), SIGKILL);
  ASSERT_TRUE(e2e_http::WaitFor(
      [&] {
        std::vector<long> now = e2e_http::ChildrenWith(supervisor, "subordinate");
        return !now.empty() && now.front() != first && !test_files::ReadFile(info + "IPC/ServerPort").empty();
      },
      60));
  port = std::atoi(test_files::ReadFile(info + "IPC/ServerPort").c_str());
  ASSERT_GT(port, 0);
  ManyRequests(admin);
  EXPECT_TRUE(NoTaskFiles()) << TaskFilesIn(info);

  // Command-line runs, beside the server.
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"-rfcf", "sample", "-cm", "update_database"},
        std::vector<std::string>{"-rfcf", "sample", "-cm", "view_statistics"},
        std::vector<std::string>{"-rfcf", "sample", "-cm", "export_view_table", "-asv", "9"},
        std::vector<std::string>{"-rfcf", "sample", "-gh", "t"}}) {
    e2e_info::RunResult run = e2e_info::RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info}});
    EXPECT_EQ(run.status, 0) << run.output;
  }
  EXPECT_EQ(TaskFilesIn(info), "");
}

}  // namespace
