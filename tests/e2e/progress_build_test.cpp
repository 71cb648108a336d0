// A command-line build with the progress bar on: the progress page of the
// running task carries the fonts and the animation of the report tables,
// the build completes, and the task's files go with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "build_profile.h"
#include "info_dir_fixture.h"

using namespace e2e_info;

namespace {

// The task files of the run, by name.
std::vector<std::string> TaskFiles(const std::string &ipc) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(ipc)) return names;
  for (const auto &entry : std::filesystem::directory_iterator(ipc))
    if (entry.path().filename().string().starts_with("Task-"))
      names.push_back(entry.path().filename().string());
  return names;
}

TEST(ProgressBuild, ABuildWithTheProgressBarWritesItsPageAndCompletes) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("info"));
  WriteFile(dir.File("access.log"),
            "192.0.2.10 - - [10/Mar/2024:13:55:36 +0000] \"GET /index.html HTTP/1.1\" 200 2326\n"
            "198.51.100.7 - - [10/Mar/2024:14:02:12 +0000] \"GET /missing.html HTTP/1.1\" 404 209\n");
  // The log comes from a command that gives it after two seconds, when the
  // next progress page is due, and then from one that ends once the test
  // has seen that page.
  const std::string source = "`sleep 2; cat '" + dir.File("access.log") + "'`%0A`while [ ! -e '" +
                             dir.File("go") + "' ]; do sleep 0.1; done`";
  WriteFile(dir.File("web.cfg"), "log_source_url \"" + source + "\"\ndatabase_directory \"" + dir.File("db") +
                                     "\"\n" + kCommonLogFormatFields + R"(database_field_info
  standard
  "hostname" 0 2 false ""
  "page" 0 2 false ""
  field_end
cross_reference_groups default
use_progress_bar true
progress_page_interval 1
)");
  ExecVectors exec(QUARVEL_EXE, {"-rfcf", dir.File("web.cfg"), "-cm", "create_database"},
                   {{"LOGANALYSISINFODIR", dir.File("info")}});
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(dir.File("output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);

  // The running task's page.
  std::string page;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (page.find("</html>") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    for (const std::string &name : TaskFiles(dir.File("info/IPC")))
      if (name.ends_with("-Result")) page = ReadFile(dir.File("info/IPC/" + name));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  WriteFile(dir.File("go"), "");
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir.File("output"));
  EXPECT_TRUE(std::filesystem::exists(dir.File("db/config")));
  EXPECT_NE(page.find("<font color=\"#000000\" size=+2 face=\"Verdana,Arial,Helvetica,Geneva,SunSans-Regular,"
                      "Swiss\"><b>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<img border=\"0\" width=\"64\" height=\"59\" src=\""), std::string::npos) << page;
  EXPECT_NE(page.find("anim.gif\">"), std::string::npos);
  // The task's files go with it.
  EXPECT_EQ(TaskFiles(dir.File("info/IPC")), std::vector<std::string>());
}

}  // namespace
