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

namespace e2e_info {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/quarvel-e2e-XXXXXX";
    const char *made = mkdtemp(pattern);
    path_ = made ? made : "";
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline bool Exists(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

inline bool IsDir(const std::string &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

struct RunResult {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string output;
};

// Runs program with the words, the environment variables env (plus PATH
// and HOME), output and error output collected; killed after two minutes.
inline RunResult RunQuarvel(const std::string &program, const std::vector<std::string> &words,
                            const std::map<std::string, std::string> &env = {}) {
  RunResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), words.begin(), words.end());
  std::vector<std::string> envText{"PATH=/usr/bin:/bin", "HOME=/tmp"};
  for (const auto &entry : env) envText.push_back(entry.first + "=" + entry.second);
  std::vector<char *> argv, envp;
  for (std::string &word : argvText) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (std::string &entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    execve(argv[0], argv.data(), envp.data());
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

// A real SMTP server (aiosmtpd from Debian) on a loopback port of its own,
// writing each message into a directory (tests/fixtures/smtp_sink.py); stopped
// at the end.
class MailSink {
 public:
  ~MailSink() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  static bool Available() { return system("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") == 0; }
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      std::string script = std::string(QUARVEL_SOURCE_DIR) + "/tests/fixtures/smtp_sink.py";
      execl("/usr/bin/python3", "/usr/bin/python3", script.c_str(), box_.path().c_str(), (char *)nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    if (line.rfind("PORT ", 0) != 0) return false;
    port_ = std::stoi(line.substr(5));
    return true;
  }
  int port() const { return port_; }
  // Message n (from 1), waited for up to ten seconds; "" when none came.
  std::string Message(int n) {
    // The sink writes the envelope last, once the message is complete.
    std::string base = "message-" + std::to_string(n);
    for (int i = 0; i < 100 && !Exists(box_.File(base + ".env")); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ReadFile(box_.File(base + ".eml"));
  }
  std::string Envelope(int n) { return ReadFile(box_.File("message-" + std::to_string(n) + ".env")); }

 private:
  TempDir box_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace e2e_info
