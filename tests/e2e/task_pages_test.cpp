// The pages of running and ended tasks over real HTTP, as the
// administrator's browser uses them: the progress page of a command-line
// build, whose form opens in the page's body and whose buttons work once a
// browser shows it; the details switch of a web build between two of its
// progress pages; and a cancel that comes after the task has ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "auth_server_fixture.h"
#include "build_profile.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_auth::AuthServerTest;
using e2e_auth::Page;
using namespace e2e_login;

std::string Log(int lines) {
  std::string text;
  text.reserve(static_cast<size_t>(lines) * 90);
  for (int i = 0; i < lines; i++)
    text += "192.0.2." + std::to_string(i % 200) +
            " - - [10/Mar/2024:13:" + std::to_string(10 + (i / 60) % 50) + ":" + std::to_string(10 + i % 50) +
            " +0000] \"GET /p" + std::to_string(i % 500) + ".html HTTP/1.1\" 200 100\n";
  return text;
}

std::string Profile(const std::string &log, int interval) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatFields +
         DatabaseFields({{"page", 0, 2}, {"date/time", 0, 3}, {"hostname", 0, 2}}) + R"(count_hits true
use_progress_bar true
prompt_before_erasing_database false
progress_page_interval )" +
         std::to_string(interval) + "\n" + e2e_statistics::ViewInfo(e2e_statistics::kOverviewView);
}

// A log that comes through a named pipe for as long as the test writes
// it: lines go in but between Pause and Resume, the pipe ends at End.
class PipedLog {
 public:
  explicit PipedLog(const std::string &path) : path_(path) {
    made_ = mkfifo(path.c_str(), 0600) == 0;
    if (made_) writer_ = std::thread([this] { Write(); });
  }
  ~PipedLog() { End(); }
  PipedLog(const PipedLog &) = delete;
  PipedLog &operator=(const PipedLog &) = delete;
  bool made() const { return made_; }
  void Pause() { pause_ = true; }
  void Resume() { pause_ = false; }
  void End() {
    end_ = true;
    if (writer_.joinable()) writer_.join();
  }

 private:
  void Write() {
    // A build that ends closes the pipe: the write then fails, without a
    // signal to the test.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 1200 && !end_; tries++) {
      fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    const std::string lines = Log(500);
    while (!end_) {
      if (pause_)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      else if (write(fd, lines.data(), lines.size()) < 0)
        break;
    }
    close(fd);
  }
  std::string path_;
  bool made_ = false;
  std::atomic<bool> pause_{false}, end_{false};
  std::thread writer_;
};

class TaskPagesTest : public AuthServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
  }
  // The profile "piped" on the pipe pipe.log, a progress page each
  // second, built from the command line in the background.
  std::future<e2e_info::RunResult> StartPipedBuild() {
    test_files::WriteFile(info + "Configs/piped", Profile(dir.File("pipe.log"), 1));
    return std::async(std::launch::async, [this] { return RunProfile("piped", {"-cm", "create_database"}); });
  }
  // The task number of a progress page.
  static std::string TaskOf(const std::string &page) {
    std::smatch button;
    return std::regex_search(page, button, std::regex("name=\"cancel_id_([0-9]+)\"")) ? button[1].str() : "";
  }
  // The task of the command-line build just started, once its first
  // progress page is in its task's result ("" when none came in time).
  std::string TaskOfFirstProgressPage() {
    std::string task;
    e2e_http::WaitFor(
        [&] {
          for (const std::string &name : TaskFiles("-Result")) {
            task = TaskOf(test_files::ReadFile(info + "IPC/" + name));
            if (!task.empty()) return true;
          }
          return false;
        },
        60);
    return task;
  }
  // The rebuild the administrator starts with the profile page's button.
  Page Rebuild(const std::string &profile, CookieJar &admin, const std::string &token) {
    return Post("rfcf=" + profile + "&configuration_mode=create_database&cgionly_formtoken=" + token, &admin);
  }
};

TEST_F(TaskPagesTest, TheProgressPageOfACommandLineBuildWorksInTheAdministratorsBrowser) {
  // A progress page each second while lines come.
  PipedLog log(dir.File("pipe.log"));
  ASSERT_TRUE(log.made());
  auto build = StartPipedBuild();
  // The build's first progress page, in its task's result.
  const std::string task = TaskOfFirstProgressPage();
  ASSERT_FALSE(task.empty());
  log.Pause();
  const std::string written = test_files::ReadFile(info + "IPC/Task-" + task + "-Result");
  // The form opens in the body.
  ASSERT_NE(written.find("<form "), std::string::npos) << written;
  EXPECT_LT(written.find("<body"), written.find("<form ")) << written;

  CookieJar admin;
  AdministratorToken(admin);
  Page shown = Request("/?scs+__ipc_" + task, "", &admin);
  const std::string token = FormTokenOf(shown.body);
  ASSERT_TRUE(IsToken(token)) << shown.body;
  EXPECT_LT(shown.body.find("<body"), shown.body.find("<form ")) << shown.body;
  std::smatch action;
  ASSERT_TRUE(std::regex_search(shown.body, action, std::regex("<form action=\"?([^\" >]+)"))) << shown.body;
  // Its details switch and its cancel button act.
  Page details = Request("/" + action[1].str(), "details_id_" + task + "=t&cgionly_formtoken=" + token,
                         &admin, nullptr, true);
  EXPECT_FALSE(Has(details.body, "may cancel it or change it")) << details.body;
  EXPECT_TRUE(Has(details.body, "Processing, please wait")) << details.body;
  Page cancelled = Request("/" + action[1].str(), "cancel_id_" + task + "=Cancel&cgionly_formtoken=" + token,
                           &admin, nullptr, true);
  EXPECT_TRUE(Has(cancelled.body, "Operation Cancelled")) << cancelled.body;
  // The build stops at its next progress page.
  log.Resume();
  e2e_info::RunResult run = build.get();
  log.End();
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, "The task was cancelled.")) << run.output;
  // Nobody else learns of the task.
  Page stranger = Request("/?scs+__ipc_" + task, "", nullptr, "127.0.0.2");
  EXPECT_TRUE(Has(stranger.body, "Task Not Found")) << stranger.body;
}

TEST_F(TaskPagesTest, TheDetailsSwitchBetweenTwoProgressPagesAnswersTheTasksPage) {
  // The build makes a progress page every two seconds while lines come.
  PipedLog log(dir.File("pipe.log"));
  ASSERT_TRUE(log.made());
  test_files::WriteFile(info + "Configs/piped", Profile(dir.File("pipe.log"), 2));
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  // The first progress page; the server took it, and no line comes until
  // the details are switched.
  Page progress = Rebuild("piped", admin, token);
  log.Pause();
  const std::string task = TaskOf(progress.body);
  ASSERT_FALSE(task.empty()) << progress.body.substr(0, 3000);
  EXPECT_TRUE(
      e2e_http::WaitFor([&] { return !std::filesystem::exists(info + "IPC/Task-" + task + "-Result"); }, 10));
  Page details = Post("details_id_" + task + "=t&cgionly_formtoken=" + FormTokenOf(progress.body), &admin);
  EXPECT_FALSE(Has(details.body, "Unable to read")) << details.body;
  EXPECT_TRUE(Has(details.body, "Processing, please wait")) << details.body;
  EXPECT_TRUE(Has(details.body, "?scs+__ipc_" + task)) << details.body;
  log.End();
  EXPECT_TRUE(e2e_http::WaitFor([&] { return e2e_http::RequestChildrenOf(subordinatePid).empty(); }, 60));
}

TEST_F(TaskPagesTest, ACancelAfterTheTaskEndedCancelsNothingAndSaysSo) {
  PipedLog log(dir.File("pipe.log"));
  ASSERT_TRUE(log.made());
  test_files::WriteFile(info + "Configs/piped", Profile(dir.File("pipe.log"), 1));
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page progress = Rebuild("piped", admin, token);
  log.End();
  const std::string task = TaskOf(progress.body);
  ASSERT_FALSE(task.empty()) << progress.body.substr(0, 3000);
  ASSERT_TRUE(e2e_http::WaitFor(
      [&] { return std::filesystem::exists(info + "IPC/Task-" + task + "-Complete"); }, 120));
  ASSERT_TRUE(e2e_http::WaitFor([&] { return e2e_http::RequestChildrenOf(subordinatePid).empty(); }, 60));
  Page late = Post("cancel_id_" + task + "=Cancel&cgionly_formtoken=" + FormTokenOf(progress.body), &admin);
  EXPECT_FALSE(Has(late.body, "Operation Cancelled")) << late.body;
  EXPECT_TRUE(Has(late.body, "had already ended")) << late.body;
  EXPECT_FALSE(std::filesystem::exists(info + "IPC/Task-" + task + "-Cancel"));
  // The database it built stays.
  EXPECT_NE(e2e_statistics::OverviewFigure(Request("/?view+piped", "", &admin).body, "Total hits"), "(none)");
}

TEST_F(TaskPagesTest, ACancelAfterACommandLineBuildEndedCancelsNothingAndLeavesNoFile) {
  PipedLog log(dir.File("pipe.log"));
  ASSERT_TRUE(log.made());
  auto build = StartPipedBuild();
  const std::string task = TaskOfFirstProgressPage();
  ASSERT_FALSE(task.empty());
  CookieJar admin;
  AdministratorToken(admin);
  Page shown = Request("/?scs+__ipc_" + task, "", &admin);
  const std::string token = FormTokenOf(shown.body);
  ASSERT_TRUE(IsToken(token)) << shown.body;
  log.End();
  e2e_info::RunResult run = build.get();
  ASSERT_EQ(run.status, 0) << run.output;
  // The build's task files went with it (a request child that answered
  // the pages above may still be giving back its own task number).
  EXPECT_TRUE(e2e_http::WaitFor([&] { return TaskFiles("-Exists").empty(); }, 10));
  Page late = Post("cancel_id_" + task + "=Cancel&cgionly_formtoken=" + token, &admin);
  EXPECT_FALSE(Has(late.body, "Operation Cancelled")) << late.body;
  EXPECT_TRUE(Has(late.body, "nothing was cancelled")) << late.body;
  EXPECT_FALSE(std::filesystem::exists(info + "IPC/Task-" + task + "-Cancel"));
}

}  // namespace

namespace {

// The administration page's task table lists a command-line build for ten
// minutes after its end, in grey, though its task files went with it; a
// web build's files go once that time is over.
TEST_F(TaskPagesTest, TheTaskTableListsAFinishedBuildWhoseFilesAreGone) {
  const std::string log = dir.File("plain.log");
  std::string lines;
  for (int i = 0; i < 20; i++)
    lines += "10.0.0." + std::to_string(i + 1) + " - - [10/Mar/2024:13:" + std::to_string(10 + i) +
             ":00 +0000] \"GET /p" + std::to_string(i) + ".html HTTP/1.1\" 200 10\n";
  test_files::WriteFile(log, lines);
  test_files::WriteFile(info + "Configs/finished", Profile(log, 1));
  e2e_info::RunResult run = RunProfile("finished", {"-cm", "create_database"});
  ASSERT_EQ(run.status, 0) << run.output;
  auto filesOf = [&](const std::string &prefix) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(info + "IPC"))
      if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename());
    return names;
  };
  EXPECT_TRUE(filesOf("Task-").empty()) << "no task file is left behind";
  CookieJar admin;
  const std::string token = AdministratorToken(admin);
  Page table = Post("cgionly_adminmenuoption=admin&cgionly_formtoken=" + token, &admin);
  EXPECT_TRUE(Has(table.body, "<font color=\"#808080\">finished</font>")) << table.body;
  EXPECT_TRUE(Has(table.body, "<font color=\"#808080\">The task is complete.</font>")) << table.body;

  // A web build keeps its files for its status page while the table lists
  // it, not after.
  PipedLog piped(dir.File("pipe.log"));
  ASSERT_TRUE(piped.made());
  test_files::WriteFile(info + "Configs/piped", Profile(dir.File("pipe.log"), 1));
  Page progress = Rebuild("piped", admin, token);
  piped.End();
  const std::string task = TaskOf(progress.body);
  ASSERT_FALSE(task.empty()) << progress.body.substr(0, 3000);
  const std::string complete = info + "IPC/Task-" + task + "-Complete";
  ASSERT_TRUE(e2e_http::WaitFor([&] { return std::filesystem::exists(complete); }, 120));
  ASSERT_TRUE(e2e_http::WaitFor([&] { return e2e_http::RequestChildrenOf(subordinatePid).empty(); }, 60));
  const std::filesystem::file_time_type past =
      std::filesystem::last_write_time(complete) - std::chrono::seconds(600);
  std::filesystem::last_write_time(complete, past);
  Post("cgionly_adminmenuoption=admin&cgionly_formtoken=" + token, &admin);
  EXPECT_TRUE(filesOf("Task-" + task + "-").empty()) << "the web build's files are gone after their time";
}

}  // namespace
