// A run that writes a database works on a copy beside it ("<database>__su")
// under the profile's write lock: a safe update copies the database there,
// a rebuild writes the new one there.  A run that fails, or that is
// cancelled through the task's "Cancel" file or by SIGTERM or SIGINT, ends
// without leaving that copy behind, and the database is the one built
// before, on both reading roads.  An update that changes nothing leaves the
// database's own folder and files in place.  A build that a browser started (the
// administrator's rebuild of a profile not built yet) is cancelled with its
// progress page's button
// through the real web server, and leaves no copy and no database either.  The real executable on a log of
// the bundled combined sample, repeated with other pages until a build takes a while.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "auth_login_fixture.h"
#include "auth_server_fixture.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

using e2e_info::ExecVectors;
using e2e_info::kSamples;
using e2e_info::ReadFile;
using e2e_info::ReplaceAll;
using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_info::SampleProfile;
using e2e_info::TempDir;
using e2e_info::WriteFile;

bool Exists(const std::string &path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The file number of a path (0 when nothing has the name).
ino_t FileNumber(const std::string &path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The sample with its pages renamed, times over: a log whose build runs for
// a good while.
std::string BigLog(const std::string &sample, int times) {
  std::string log;
  for (int i = 0; i < times; i++) log += ReplaceAll(sample, "GET /", "GET /copy" + std::to_string(i) + "/");
  return log;
}

// The log filter whose expression does not compile: the run fails at the
// first line it filters, after the copy was made.
const char kBrokenFilter[] =
    "  if_a_then_b_else_c page \"\" matches_using_regexp value \"(\" reject \"\" \"\" \"\" \"\" "
    "goto_next_filter "
    "\"\" \"\" \"\" \"\" \"\"\n";

// A run of a mode on a reading road (with a progress page every second,
// where a cancel through the "Cancel" file is seen).
struct Road {
  const char *name, *mode, *options;
};
const Road kRoads[] = {
    {"update_single", "update_database", "multithread_log_reading false\nprogress_page_interval 1\n"},
    {"rebuild_single", "create_database", "multithread_log_reading false\nprogress_page_interval 1\n"},
    {"update_multi", "update_database",
     "multithread_log_reading true\ndatabase_feeding_threads 2\nprogress_page_interval 1\n"},
    {"rebuild_multi", "create_database",
     "multithread_log_reading true\ndatabase_feeding_threads 2\nprogress_page_interval 1\n"},
};

void PrintTo(const Road &road, std::ostream *out) {
  *out << road.name;
}

class SafeUpdateTest : public testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(info_ + "Configs");
    profile_ = SampleProfile("sample_combined.cfg", root_.path(), info_);
    database_ = info_ + "Databases/sample";
    sample_ = ReadFile(kSamples + "access_combined.log");
  }

  void UseProfile(const std::string &options) { WriteFile(info_ + "Configs/sample", profile_ + options); }
  void UseLog(const std::string &text) { WriteFile(root_.File("access_combined.log"), text); }
  RunResult Run(const std::string &mode) {
    return RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", mode}, {{"LOGANALYSISINFODIR", info_}});
  }
  std::string Checked() { return RunQuarvel(QUARVEL_DBCHECK, {"--entries", database_}).output; }

  // The database built from the sample on the road, as the checker lists
  // it.
  std::string BuildSample(const std::string &road) {
    UseProfile(road);
    UseLog(sample_);
    RunResult build = Run("create_database");
    EXPECT_EQ(build.status, 0) << build.output;
    std::string listed = Checked();
    EXPECT_NE(listed.find("\nOK\n"), std::string::npos) << listed;
    return listed;
  }

  // An update over a log that has not grown changes nothing: the database
  // keeps its folder and its files, no copy and no old database are left,
  // and it holds what it held, a file of its own kept in its folder (copied
  // into the safe update's copy, not linked) included; its last operation
  // is the update.  A rebuild of the same log still puts a new database in
  // place, and so does the update of a log that has grown.
  void ExpectARunThatChangesNothingLeavesTheDatabaseInPlace(const Road &road) {
    const bool update = std::string(road.mode) == "update_database";
    const std::string built = BuildSample(road.options);
    const std::string note = database_ + "/notes.txt";
    WriteFile(note, "kept beside the database");
    const std::string lastBuild = ReadFile(database_ + "/lastoperation");
    const std::vector<std::string> files = {database_, database_ + "/items_dbfield0", database_ + "/config",
                                            database_ + "/hits_xrefgroup0",
                                            database_ + "/hits_xrefgroup0/db0"};
    std::vector<ino_t> numbers;
    for (const std::string &file : files) {
      numbers.push_back(FileNumber(file));
      ASSERT_NE(numbers.back(), 0u) << file;
    }
    RunResult again = Run(road.mode);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_FALSE(Exists(database_ + "__su")) << "the run left its copy";
    EXPECT_FALSE(Exists(database_ + "__old")) << "the run left the old database";
    EXPECT_EQ(ReadFile(note), "kept beside the database");
    EXPECT_TRUE(Checked() == built) << "the database changed";
    EXPECT_NE(ReadFile(database_ + "/lastoperation"), lastBuild) << "the run was not recorded";
    for (size_t i = 0; i < files.size(); i++)
      EXPECT_EQ(FileNumber(files[i]) == numbers[i], update)
          << files[i] << (update ? " was replaced" : " was kept");
    if (!update) return;
    UseLog(sample_ + BigLog(sample_, 1));
    RunResult grown = Run(road.mode);
    ASSERT_EQ(grown.status, 0) << grown.output;
    EXPECT_FALSE(Exists(database_ + "__su")) << "the run left its copy";
    EXPECT_FALSE(Exists(database_ + "__old")) << "the run left the old database";
    EXPECT_NE(FileNumber(database_), numbers[0]) << "the update of a grown log kept the old database";
    EXPECT_EQ(ReadFile(note), "kept beside the database");
    std::string listed = Checked();
    EXPECT_NE(listed.find("\nOK\n"), std::string::npos) << listed;
    EXPECT_FALSE(listed == built) << "the update of a grown log added nothing";
  }

  TempDir root_;
  std::string info_ = root_.File("LogAnalysisInfo/");
  std::string profile_, database_, sample_;
};

TEST_P(SafeUpdateTest, AFailedRunLeavesNoCopyOfTheDatabase) {
  const Road &road = GetParam();
  const std::string filters = "log_filters\n  standard\n";
  const std::string built = BuildSample(road.options);
  UseLog(sample_ + BigLog(sample_, 1));
  WriteFile(info_ + "Configs/sample", ReplaceAll(profile_, filters, filters + kBrokenFilter) + road.options);
  RunResult run = Run(road.mode);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("Error compiling regular expression"), std::string::npos) << run.output;
  EXPECT_FALSE(Exists(database_ + "__su")) << "the failed run left its copy";
  EXPECT_TRUE(Checked() == built) << "the database changed";
}

// The copy a run left behind (here with links out of it, in its top folder
// and in a group's folder) and the database the run replaces are removed
// whole, their folders side by side, and never through a link: what the
// links point to stays.
TEST_P(SafeUpdateTest, ARunRemovesALeftCopyAndTheOldDatabaseWithoutFollowingLinks) {
  const Road &road = GetParam();
  BuildSample(road.options);
  const std::string outside = root_.File("outside");
  std::filesystem::create_directories(outside + "/folder");
  WriteFile(outside + "/folder/keep", "kept");
  const std::string left = database_ + "__su";
  std::filesystem::create_directories(left + "/hits_xrefgroup0");
  std::filesystem::create_directories(left + "/hits_xrefgroup1");
  WriteFile(left + "/hits_xrefgroup1/db0", "a file of the left copy");
  std::filesystem::create_directory_symlink(outside + "/folder", left + "/hits_xrefgroup0/escape");
  std::filesystem::create_directory_symlink(outside, left + "/link");
  UseLog(sample_ + BigLog(sample_, 1));
  RunResult run = Run(road.mode);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(Exists(left)) << "the left copy is still there";
  EXPECT_FALSE(Exists(database_ + "__old")) << "the replaced database is still there";
  EXPECT_EQ(ReadFile(outside + "/folder/keep"), "kept") << "a link was followed";
  std::string listed = Checked();
  EXPECT_NE(listed.find("\nOK\n"), std::string::npos) << listed;
}

TEST_P(SafeUpdateTest, ARunThatChangesNothingLeavesTheDatabaseInPlace) {
  ExpectARunThatChangesNothingLeavesTheDatabaseInPlace(GetParam());
}

// Cancels a run of mode over a big log once its copy exists: with the task's
// "Cancel" file (what the progress page's button leaves), or with a signal.
// Returns the run's exit status (-1 when it did not exit) and its output.
RunResult RunAndCancel(const std::string &info, const std::string &copy, const std::string &mode,
                       int signal) {
  RunResult result;
  std::string output = info + "run-output.txt";
  ExecVectors exec(QUARVEL_EXE, {"-rfcf", "sample", "-cm", mode}, {{"LOGANALYSISINFODIR", info}});
  std::set<std::string> earlierTasks;
  for (const auto &item : std::filesystem::directory_iterator(info + "IPC"))
    earlierTasks.insert(item.path().filename().string());
  pid_t pid = fork();
  if (pid == 0) {
    // As started from a terminal, whatever the test runner ignores.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
  int status = 0;
  bool ended = false, cancelled = false;
  while (!ended && elapsed() < std::chrono::minutes(2)) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended && !cancelled && Exists(copy)) {
      // A moment into the work on the copy.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (signal) {
        kill(pid, signal);
      } else {
        for (const auto &item : std::filesystem::directory_iterator(info + "IPC")) {
          std::string name = item.path().filename().string();
          if (name.starts_with("Task-") && name.ends_with("-Exists") && !earlierTasks.count(name))
            WriteFile(info + "IPC/" + name.substr(0, name.size() - 6) + "Cancel", "CANCEL");
        }
      }
      cancelled = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  result.output = ReadFile(output);
  if (!cancelled) result.output += "\n(the copy never appeared)";
  if (ended && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

TEST_P(SafeUpdateTest, ACancelledRunLeavesNoCopyOfTheDatabase) {
  const Road &road = GetParam();
  struct Way {
    const char *name;
    int signal;  // 0: the task's "Cancel" file
  } ways[] = {{"the Cancel file", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
  const std::string built = BuildSample(road.options);
  const std::string big = sample_ + BigLog(sample_, 60);
  for (const Way &way : ways) {
    SCOPED_TRACE(std::string("cancelled by ") + way.name);
    UseLog(big);
    RunResult run = RunAndCancel(info_, database_ + "__su", road.mode, way.signal);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("The task was cancelled."), std::string::npos) << run.output;
    EXPECT_FALSE(Exists(database_ + "__su")) << "the cancelled run left its copy";
    EXPECT_TRUE(Checked() == built) << "the database changed";
  }
  std::string log = ReadFile(info_ + "TaskLog");
  size_t cancels = 0;
  for (size_t at = log.find("\tTASK_CANCELLED\t"); at != std::string::npos;
       at = log.find("\tTASK_CANCELLED\t", at + 1))
    cancels++;
  EXPECT_EQ(cancels, std::size(ways));
}

// The built-in server (its administrator password chosen) with the
// sample's profile and a big log, whose database is not built yet.
class WebCancelTest : public e2e_auth::AuthServerTest {
 protected:
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    std::filesystem::create_directories(info + "Configs");
    profile_ = SampleProfile("sample_combined.cfg", dir.path(), info);
    std::string sample = ReadFile(kSamples + "access_combined.log");
    WriteFile(dir.File("access_combined.log"), sample + BigLog(sample, 200));
  }
  // The answer to a request from source (a GET, or a POST of body) with
  // the administrator's login.
  e2e_auth::Page Ask(const std::string &target, const std::string &body = "", const char *source = nullptr) {
    return Request(target, body, &admin_, source);
  }
  e2e_login::CookieJar admin_;
  std::string profile_;
};

TEST_F(WebCancelTest, ABuildCancelledFromItsProgressPageLeavesNoCopyOfTheDatabase) {
  const std::string database = info + "Databases/sample";
  int cancels = 0;
  for (const char *road : {"multithread_log_reading false\n", "multithread_log_reading true\n"}) {
    SCOPED_TRACE(road);
    WriteFile(info + "Configs/sample", profile_ + road + "progress_page_interval 1\n");
    // The administrator's rebuild of a database not built yet; the browser
    // gets the build's progress page, a form whose one button cancels the
    // task.
    if (admin_.cookies.empty()) AdministratorToken(admin_);
    e2e_auth::Page progress = Ask("/", "rfcf=sample&configuration_mode=create_database&cgionly_formtoken=" +
                                           e2e_login::FormTokenOf(Request("/?admin", "", &admin_).body));
    ASSERT_TRUE(progress.complete);
    std::smatch button, action;
    ASSERT_TRUE(std::regex_search(progress.body, button, std::regex("name=\"(cancel_id_([0-9]+))\"")))
        << progress.body;
    ASSERT_TRUE(std::regex_search(progress.body, action, std::regex("<form action=\"?([^\" >]+)")));
    const std::string task = button[2];
    // The form's anti-forgery token: without it no form cancels anything.
    const std::string token = e2e_login::FormTokenOf(progress.body);
    ASSERT_FALSE(token.empty()) << progress.body;
    const std::string cancel = button[1].str() + "=Cancel&cgionly_formtoken=" + token;
    ASSERT_TRUE(e2e_http::WaitFor([&] { return Exists(database + "__su"); }, 30));

    // Another machine may not cancel a task it did not start.
    e2e_auth::Page refused = Request("/" + action[1].str(), cancel, nullptr, "127.0.0.2");
    EXPECT_TRUE(e2e_http::Contains(refused.body, "may cancel it or change it")) << refused.body;
    EXPECT_FALSE(Exists(info + "IPC/Task-" + task + "-Cancel"));

    e2e_auth::Page cancelled = Ask("/" + action[1].str(), cancel);
    EXPECT_TRUE(e2e_http::Contains(cancelled.body, "Operation Cancelled")) << cancelled.body;
    cancels++;
    // The job ends at its next progress page: its last page says so.
    std::string last;
    EXPECT_TRUE(e2e_http::WaitFor(
        [&] {
          last = Ask("/?scs+__ipc_" + task).body;
          return e2e_http::Contains(last, "The task was cancelled.");
        },
        60))
        << last;
    EXPECT_TRUE(e2e_http::WaitFor([&] { return e2e_http::RequestChildrenOf(subordinatePid).empty(); }, 30));
    EXPECT_FALSE(Exists(database + "__su")) << "the cancelled build left its copy";
    EXPECT_FALSE(Exists(database + "/config")) << "the cancelled build left a database";
  }
  std::string log = ReadFile(info + "TaskLog");
  const std::string line = "\tTASK_CANCELLED\tcreate_database\tsample\t";
  int logged = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) logged++;
  EXPECT_EQ(logged, cancels) << log;
}

INSTANTIATE_TEST_SUITE_P(Roads, SafeUpdateTest, testing::ValuesIn(kRoads),
                         [](const testing::TestParamInfo<Road> &info) {
                           return std::string(info.param.name);
                         });

// The same on the road a user gets: the shipped options.
class SafeUpdateShippedOptionsTest : public SafeUpdateTest {};

TEST_P(SafeUpdateShippedOptionsTest, ARunThatChangesNothingLeavesTheDatabaseInPlace) {
  ExpectARunThatChangesNothingLeavesTheDatabaseInPlace(GetParam());
}

const Road kShippedRoads[] = {{"update", "update_database", ""}, {"rebuild", "create_database", ""}};

INSTANTIATE_TEST_SUITE_P(Shipped, SafeUpdateShippedOptionsTest, testing::ValuesIn(kShippedRoads),
                         [](const testing::TestParamInfo<Road> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
