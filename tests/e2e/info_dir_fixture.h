// Running the real quarvel for the information-directory and task-log
// tests: a fresh directory per test, the program started from a directory
// of the test's choosing (main makes the executable's directory the working
// directory, so a symbolic link to the executable there puts the program's
// working directory where the test wants it), with an environment built
// from scratch so that no CGI variable of the caller leaks in.  Inline, so
// the folder needs no support file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/mail_sink.h"
#include "fixtures/test_files.h"

namespace e2e_info {

using test_files::Exists;
using test_files::IsDir;
using test_files::Lines;
using test_files::MailSink;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

struct RunResult {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string output;
};

// The argument and environment vectors of a run of program with the words
// and the environment variables env (plus PATH and HOME), for execve.
struct ExecVectors {
  ExecVectors(const std::string &program, const std::vector<std::string> &words,
              const std::map<std::string, std::string> &env)
      : argvText{program}, envText{"PATH=/usr/bin:/bin", "HOME=/tmp"} {
    argvText.insert(argvText.end(), words.begin(), words.end());
    for (const auto &entry : env) envText.push_back(entry.first + "=" + entry.second);
    for (std::string &word : argvText) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string &entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  ExecVectors(const ExecVectors &) = delete;
  ExecVectors &operator=(const ExecVectors &) = delete;

  std::vector<std::string> argvText, envText;
  std::vector<char *> argv, envp;
};

// Runs program with the words, the environment variables env (plus PATH
// and HOME), output and error output collected; killed after two minutes.
inline RunResult RunQuarvel(const std::string &program, const std::vector<std::string> &words,
                            const std::map<std::string, std::string> &env = {}) {
  RunResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  ExecVectors exec(program, words, env);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  close(fds[1]);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  for (;;) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, got);
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  char buffer[4096];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, got);
  close(fds[0]);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// The bundled sample logs and their profiles.
inline const std::string kSamples = std::string(QUARVEL_SOURCE_DIR) + "/data/samples/";

inline std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A bundled profile (a file name under data/samples) with its placeholders
// filled: @SAMPLES@ the folder its log was copied to, @INFO@ the
// information directory (ending in "/").
inline std::string SampleProfile(const std::string &file, const std::string &logs, const std::string &info) {
  return ReplaceAll(ReplaceAll(ReadFile(kSamples + file), "@SAMPLES@", logs), "@INFO@", info);
}

// The bundled Combined sample's profile reading the file access.log of the
// folder logs instead of the sample's own log.
inline std::string CombinedSampleReading(const std::string &logs, const std::string &info) {
  return ReplaceAll(SampleProfile("sample_combined.cfg", logs, info), "/access_combined.log", "/access.log");
}

// A directory holding a link "quarvel" to the real executable: the program
// started through it works in this directory.
class ProgramDir {
 public:
  ProgramDir() {
    link_ = dir_.File("quarvel");
    if (symlink(QUARVEL_EXE, link_.c_str()) != 0) link_ = QUARVEL_EXE;
  }
  const std::string &program() const { return link_; }
  std::string File(const std::string &name) const { return dir_.File(name); }
  const std::string &path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string link_;
};

}  // namespace e2e_info
