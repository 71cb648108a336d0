// The built-in web server under test: the real quarvel started as a
// server (supervisor and subordinate) on a free port of 127.0.0.1 with a
// fresh information directory, a client that speaks real HTTP to it (from
// a loopback address of the test's choosing), and process helpers.  Inline,
// so that every test file of the folder can start its own server.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/test_files.h"
#include "info_dir_fixture.h"

namespace e2e_http {

using test_files::Exists;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;
using Clock = std::chrono::steady_clock;

inline bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// One HTTP response as it came off the wire.
struct Response {
  bool complete = false;  // a whole head and Content-Length bytes of body
  std::string statusLine;
  std::string head;                            // every header line with its CR LF, blank line excluded
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string Header(const std::string &name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

// A client connection to the server under test.
class Client {
 public:
  // source: the local address to connect from (a loopback address such as
  // "127.0.0.2"), or null for the system's choice.
  explicit Client(int port, const char *source = nullptr) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (source) {
      struct sockaddr_in local = {};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, source, &local.sin_addr);
      if (bind(fd_, reinterpret_cast<struct sockaddr *>(&local), sizeof local) != 0) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  void Send(const std::string &text) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < text.size()) {
      ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  // Reads one response; a HEAD response has no body whatever its length.
  Response Read(bool head = false, int seconds = 20) {
    Response response;
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    std::string::size_type blank;
    while ((blank = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill(deadline)) return response;
    std::string headText = buffer_.substr(0, blank + 2);
    buffer_.erase(0, blank + 4);
    std::string::size_type lineEnd = headText.find("\r\n");
    response.statusLine = headText.substr(0, lineEnd);
    response.head = headText.substr(lineEnd + 2);
    std::istringstream lines(response.head);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string::size_type colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char &c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      response.headers[name] = value;
    }
    size_t length = head ? 0 : std::strtoul(response.Header("content-length").c_str(), nullptr, 10);
    if (!head && response.Header("content-length").empty()) {
      // Without a length the end of the connection ends the body.
      if (response.Header("connection") != "close") return response;
      while (Fill(deadline)) {
      }
      if (!closed_) return response;
      length = buffer_.size();
    }
    while (buffer_.size() < length)
      if (!Fill(deadline)) return response;
    response.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    response.complete = true;
    return response;
  }
  // Whether the server closed the connection (nothing more arrives).
  bool ClosedByServer(int seconds = 10) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Fill(deadline)) {
    }
    return closed_;
  }
  // Whether nothing has arrived and the server has not closed the
  // connection (looked at without waiting).
  bool NothingArrived() {
    if (fd_ < 0 || closed_ || !buffer_.empty()) return false;
    struct pollfd wanted = {fd_, POLLIN, 0};
    return poll(&wanted, 1, 0) == 0;
  }
  // Bytes that arrived beyond the responses read so far.
  std::string Leftover(int milliseconds) {
    Fill(Clock::now() + std::chrono::milliseconds(milliseconds));
    return buffer_;
  }

 private:
  bool Fill(Clock::time_point deadline) {
    if (fd_ < 0 || closed_) return false;
    long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    struct pollfd wanted = {fd_, POLLIN, 0};
    if (poll(&wanted, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool closed_ = false;
  std::string buffer_;
};

inline std::string Get(const std::string &target, const std::string &extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// The request a browser sends when it submits a form with the body given.
inline std::string PostForm(const std::string &body) {
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The parent process id of a process, -1 when it is gone.
inline long ParentOf(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("PPid:", 0) == 0) return std::strtol(line.c_str() + 5, nullptr, 10);
  return -1;
}

// The processes whose command line holds the word (only the children of
// parent when parent is not -1).
inline std::vector<long> ProcessesWith(const std::string &word, long parent = -1) {
  std::vector<long> found;
  DIR *proc = opendir("/proc");
  if (!proc) return found;
  while (struct dirent *entry = readdir(proc)) {
    long pid = std::strtol(entry->d_name, nullptr, 10);
    if (pid <= 0 || pid == getpid() || (parent != -1 && ParentOf(pid) != parent)) continue;
    std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char &c : cmdline)
      if (c == '\0') c = ' ';
    if (Contains(cmdline, word)) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

inline std::vector<long> ChildrenWith(long parent, const std::string &word) {
  return ProcessesWith(word, parent);
}

// The request children of a subordinate server: its own (started by
// executing the program) and those forked by its request starter.
inline std::vector<long> RequestChildrenOf(long server) {
  std::vector<long> found;
  for (long pid : ProcessesWith("-handleHTTPRequest")) {
    long parent = ParentOf(pid);
    if (parent == server || (parent > 0 && ParentOf(parent) == server)) found.push_back(pid);
  }
  return found;
}

template <class Test>
bool WaitFor(Test test, int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return test();
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info = dir.File("LogAnalysisInfo") + "/";
    std::filesystem::create_directories(info + "WebServerRoot");
    outputPath = dir.File("server-output");
    BeforeStart();
    StartServer();
  }

  void TearDown() override { StopServer(); }

  // Called before the server starts, to prepare the information directory.
  virtual void BeforeStart() {}

  void StartServer() {
    std::filesystem::remove(info + "IPC/ServerHostname");
    supervisor = fork();
    if (supervisor == 0) {
      int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      if (descriptorLimit > 0) {
        struct rlimit limit = {static_cast<rlim_t>(descriptorLimit), static_cast<rlim_t>(descriptorLimit)};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      if (processorSecondsLimit > 0) {
        struct rlimit limit;
        getrlimit(RLIMIT_CPU, &limit);
        limit.rlim_cur = static_cast<rlim_t>(processorSecondsLimit);
        setrlimit(RLIMIT_CPU, &limit);
      }
      std::string infoVariable = "LOGANALYSISINFODIR=" + info;
      std::string sanitizerOptions = e2e_info::ThreadSanitizerOptions();
      char *envp[] = {const_cast<char *>("PATH=/usr/bin:/bin"), infoVariable.data(),
                      sanitizerOptions.empty() ? nullptr : sanitizerOptions.data(), nullptr};
      std::vector<const char *> argv = {QUARVEL_EXE, "-ws", "t", "-wsp", "0", "-sh", "127.0.0.1"};
      for (const std::string &word : serverWords) argv.push_back(word.c_str());
      argv.push_back(nullptr);
      execve(QUARVEL_EXE, const_cast<char **>(argv.data()), envp);
      _exit(127);
    }
    ASSERT_GT(supervisor, 0);
    // ServerHostname is the last of the three files the server writes.
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(info + "IPC/ServerHostname").empty(); }, 60)) << Output();
    port = std::atoi(ReadFile(info + "IPC/ServerPort").c_str());
    ASSERT_GT(port, 0);
    ASSERT_TRUE(WaitFor([&] { return !ChildrenWith(supervisor, "subordinate").empty(); }, 10));
    subordinatePid = ChildrenWith(supervisor, "subordinate").front();
  }

  // Stops the supervisor, every subordinate of this test's directory and
  // their request children.
  void StopServer() {
    if (supervisor > 0) {
      kill(supervisor, SIGKILL);
      waitpid(supervisor, nullptr, 0);
    }
    // Every subordinate of this test's directory (a restarted one too),
    // and its request children.
    for (long pid : ProcessesWith(info)) {
      for (long child : ChildrenWith(pid, "-handleHTTPRequest")) kill(static_cast<pid_t>(child), SIGKILL);
      kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }

  // A GET of the target as a browser sends it, from the source address
  // (null: the system's choice); the answer as it came.
  Response Fetch(const std::string &target, const char *source = nullptr, int seconds = 60) {
    Client client(port, source);
    EXPECT_TRUE(client.connected()) << target;
    client.Send(Get(target));
    return client.Read(false, seconds);
  }

  // The real quarvel run from the command line on profile name of this
  // server's information directory, with the words given after its name.
  e2e_info::RunResult RunProfile(const std::string &name, std::vector<std::string> words) const {
    words.insert(words.begin(), {"-rfcf", name});
    return e2e_info::RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info}});
  }

  // The profile written as Configs/name of the information directory and
  // its database built from the command line, as a user builds it before
  // viewing it.
  void BuildProfile(const std::string &name, const std::string &profile) {
    std::filesystem::create_directories(info + "Configs");
    WriteFile(info + "Configs/" + name, profile);
    e2e_info::RunResult build = RunProfile(name, {"-cm", "create_database"});
    ASSERT_EQ(build.status, 0) << name << "\n" << build.output;
  }

  std::string Output() const { return ReadFile(outputPath); }
  std::string AccessLog() const { return ReadFile(info + "WebServerAccessLog"); }
  // The names in IPC that end in suffix.
  std::vector<std::string> TaskFiles(const std::string &suffix) const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(info + "IPC")) {
      std::string name = entry.path().filename().string();
      if (name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(name);
    }
    return names;
  }

  TempDir dir;
  std::string info, outputPath;
  // The server's limit of open descriptors (0: the test's own).
  long descriptorLimit = 0;
  // The server's soft limit of processor seconds, as `ulimit -S -t` sets it
  // (0: the test's own).
  long processorSecondsLimit = 0;
  // Words the server is started with after its own (options such as
  // "-mrmu", "60M").
  std::vector<std::string> serverWords;
  pid_t supervisor = -1;
  long subordinatePid = -1;
  int port = 0;
};

}  // namespace e2e_http
