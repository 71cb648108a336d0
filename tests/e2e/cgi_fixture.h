// The CGI mode under test: the real quarvel run as a CGI program with a
// CGI environment built from scratch (and a POST body on standard input),
// as another web server runs it, on a fresh information directory.
// Inline, so that every test file of the folder can use it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/test_files.h"

namespace e2e_cgi {

using test_files::ReadFile;
using test_files::TempDir;

inline bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

struct CGIRun {
  int status = -1;
  std::string output;  // standard output only
};

class CGIModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info = dir.File("LogAnalysisInfo") + "/";
    std::filesystem::create_directories(info);
  }

  // Runs quarvel with exactly these environment variables (plus PATH and
  // the information directory) and the body on standard input.
  CGIRun Run(const std::map<std::string, std::string> &env, const std::string &body = "") {
    std::string input = dir.File("stdin"), output = dir.File("stdout");
    test_files::WriteFile(input, body);
    std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "LOGANALYSISINFODIR=" + info};
    for (const auto &[name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (std::string &entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int in = open(input.c_str(), O_RDONLY);
      int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int null = open("/dev/null", O_WRONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(null, 2);
      const char *argv[] = {QUARVEL_EXE, nullptr};
      execve(QUARVEL_EXE, const_cast<char **>(argv), envp.data());
      _exit(127);
    }
    CGIRun run;
    int status = 0;
    // A CGI run answers and ends; one that does not (it started a server,
    // say) is ended after a generous while and counts as failed.
    pid_t done = 0;
    for (int waited = 0; waited < 1200 && (done = waitpid(pid, &status, WNOHANG)) == 0; waited++)
      usleep(100 * 1000);
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.status = -2;
    } else if (done == pid && WIFEXITED(status)) {
      run.status = WEXITSTATUS(status);
    }
    run.output = ReadFile(output);
    return run;
  }

  TempDir dir;
  std::string info;
};

}  // namespace e2e_cgi
