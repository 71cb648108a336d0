// The built-in web server seen from a browser: the real quarvel started as
// a server on a free port of 127.0.0.1 with a fresh information directory,
// spoken to over real HTTP.  Each test starts its own server (supervisor
// and subordinate) and stops both at the end.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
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

namespace {

using test_files::Exists;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;
using Clock = std::chrono::steady_clock;

bool Contains(const std::string &text, const std::string &part) {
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
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

std::string Get(const std::string &target, const std::string &extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// The parent process id of a process, -1 when it is gone.
long ParentOf(long pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("PPid:", 0) == 0) return std::strtol(line.c_str() + 5, nullptr, 10);
  return -1;
}

// The processes whose command line holds the word (only the children of
// parent when parent is not -1).
std::vector<long> ProcessesWith(const std::string &word, long parent = -1) {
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

std::vector<long> ChildrenWith(long parent, const std::string &word) {
  return ProcessesWith(word, parent);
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
    supervisor = fork();
    if (supervisor == 0) {
      int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      std::string infoVariable = "LOGANALYSISINFODIR=" + info;
      char *envp[] = {const_cast<char *>("PATH=/usr/bin:/bin"), infoVariable.data(), nullptr};
      const char *argv[] = {QUARVEL_EXE, "-ws", "t", "-wsp", "0", "-sh", "127.0.0.1", nullptr};
      execve(QUARVEL_EXE, const_cast<char **>(argv), envp);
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

  void TearDown() override {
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
  pid_t supervisor = -1;
  long subordinatePid = -1;
  int port = 0;
};

// Every header line of a head ends in CR LF.
bool EveryLineEndsInCRLF(const std::string &head) {
  for (std::string::size_type at = head.find('\n'); at != std::string::npos; at = head.find('\n', at + 1))
    if (at == 0 || head[at - 1] != '\r') return false;
  return true;
}

TEST_F(ServerTest, ServerAnnouncesItsURLAndPort) {
  EXPECT_EQ(ReadFile(info + "IPC/URL"), "http://127.0.0.1:" + std::to_string(port) + "/\n");
  EXPECT_EQ(ReadFile(info + "IPC/ServerHostname"), "127.0.0.1\n");
  EXPECT_TRUE(Contains(Output(), "http://127.0.0.1:" + std::to_string(port) + "/")) << Output();
  EXPECT_TRUE(Contains(ReadFile(info + "TaskLog"), "\tSTART_SERVER\t"));
}

TEST_F(ServerTest, ResponseHeadsFollowTheRequestProtocol) {
  struct Case {
    const char *name;
    std::string request;
    const char *statusLine;
    bool keptAlive;
  } cases[] = {
      {"HTTP/1.0", "GET /?ho+docs-toc HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", false},
      {"HTTP/1.1", Get("/?ho+docs-toc"), "HTTP/1.1 200 OK", true},
      {"HTTP/1.1 close", Get("/?ho+docs-toc", "Connection: close\r\n"), "HTTP/1.1 200 OK", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port);
    ASSERT_TRUE(client.connected());
    client.Send(c.request);
    Response response = client.Read();
    ASSERT_TRUE(response.complete) << response.statusLine;
    EXPECT_EQ(response.statusLine, c.statusLine);
    EXPECT_TRUE(EveryLineEndsInCRLF(response.head)) << response.head;
    EXPECT_TRUE(Contains(response.body, "Documentation")) << response.body;
    EXPECT_TRUE(response.body.ends_with("</html>\n")) << response.body.substr(response.body.size() - 20);
    EXPECT_EQ(response.Header("content-type"), "text/html");
    EXPECT_EQ(Contains(response.head, "Keep-Alive: timeout=60"), c.keptAlive) << response.head;
    if (std::string(c.statusLine).starts_with("HTTP/1.0")) {
      EXPECT_FALSE(Contains(response.head, "Connection:")) << response.head;
    }
    if (c.keptAlive) {
      // Exactly Content-Length bytes: nothing stray follows on the connection.
      EXPECT_EQ(client.Leftover(300), "");
      client.Send(Get("/?ho+docs-toc"));
      Response second = client.Read();
      EXPECT_TRUE(second.complete);
      EXPECT_EQ(second.body, response.body);
    } else {
      EXPECT_TRUE(client.ClosedByServer());
      EXPECT_EQ(client.Leftover(0), "");
    }
  }
}

TEST_F(ServerTest, RequestWithoutHostGetsTheFixedPageAndTheConnectionGoesOn) {
  Client client(port);
  client.Send("GET /?ho+docs-toc HTTP/1.1\r\nUser-Agent: test\r\n\r\n");
  Response missing = client.Read();
  ASSERT_TRUE(missing.complete);
  EXPECT_EQ(missing.statusLine, "HTTP/1.1 400 Bad Request");
  EXPECT_TRUE(EveryLineEndsInCRLF(missing.head));
  EXPECT_TRUE(Contains(missing.body, "No Host: header received"));
  EXPECT_EQ(missing.body.size(), 192u);
  client.Send(Get("/?ho+docs-toc"));
  Response next = client.Read();
  EXPECT_TRUE(next.complete);
  EXPECT_EQ(next.statusLine, "HTTP/1.1 200 OK");
}

TEST_F(ServerTest, InterimAnswerOnlyForARequestThatAsksForIt) {
  Client client(port);
  client.Send("POST /?ho+docs-toc HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
  Response interim = client.Read(true);
  ASSERT_TRUE(interim.complete);
  EXPECT_EQ(interim.statusLine, "HTTP/1.1 100 Continue");
  client.Send("a=1");
  Response page = client.Read();
  EXPECT_TRUE(page.complete);
  EXPECT_EQ(page.statusLine, "HTTP/1.1 200 OK");
}

TEST_F(ServerTest, MalformedPostBodyGetsTheFormatErrorPage) {
  Client client(port);
  client.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\na=1&");
  Response response = client.Read();
  ASSERT_TRUE(response.complete);
  EXPECT_TRUE(Contains(response.body, "Incorrect format of HTTP POST arguments"))
      << response.head << response.body;
}

TEST_F(ServerTest, StaticFilesAreServedByteForByte) {
  std::filesystem::create_directories(info + "WebServerRoot/picts");
  std::string gif("GIF89a\0\x01\xff\x80\r\n\r\nend", 17);
  WriteFile(info + "WebServerRoot/picts/a.gif", gif);
  WriteFile(info + "WebServerRoot/favicon.ico", "icon");
  WriteFile(info + "WebServerRoot/table.csv", "a,b\n1,2\n");
  struct Case {
    const char *request;
    const char *type;
    std::string body;
    bool head;
  } cases[] = {
      {"GET /picts/a.gif", "image/gif", gif, false},       {"GET /picts/a%2egif", "image/gif", gif, false},
      {"HEAD /picts/a.gif", "image/gif", "", true},        {"GET /favicon.ico", "image/gif", "icon", false},
      {"GET /table.csv", "text/csv", "a,b\n1,2\n", false},
  };
  Client client(port);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.request);
    client.Send(std::string(c.request) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    Response response = client.Read(c.head);
    ASSERT_TRUE(response.complete);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.Header("content-type"), c.type);
    EXPECT_EQ(response.body, c.body);
    if (c.head) {
      EXPECT_EQ(response.Header("content-length"), std::to_string(gif.size()));
    }
  }
  EXPECT_EQ(client.Leftover(300), "");
  // The server answers these itself: no request child, no access-log line.
  EXPECT_EQ(AccessLog(), "");
}

TEST_F(ServerTest, PathsLeavingTheRootGetTheNotFoundPage) {
  WriteFile(dir.File("x.csv"), "secret outside");
  WriteFile(info + "x.csv", "secret in the information directory");
  std::filesystem::create_directories(info + "WebServerRoot/a");
  ASSERT_EQ(symlink(dir.File("x.csv").c_str(), (info + "WebServerRoot/out.csv").c_str()), 0);
  const std::string cases[] = {"/../x.csv",
                               "/a/%2e%2e/x.csv",
                               "/a/%2E%2E/%2e%2e/x.csv",
                               "/x%00.gif",
                               "/out.csv",
                               "/../../x.csv",
                               "/" + std::string(10000, 'a') + ".gif"};
  Client client(port);
  for (const std::string &path : cases) {
    SCOPED_TRACE(path.substr(0, 40));
    client.Send(Get(path));
    Response response = client.Read();
    ASSERT_TRUE(response.complete);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_FALSE(Contains(response.body, "secret")) << response.body;
  }
  client.Send(Get("/%3Cb%3E%22.gif"));
  Response escaped = client.Read();
  EXPECT_TRUE(Contains(escaped.body, "/&lt;b&gt;&quot;.gif")) << escaped.body;
  EXPECT_FALSE(Contains(escaped.body, "<b>")) << escaped.body;
}

TEST_F(ServerTest, ClientCopiesOfInternalHeadersChangeNothing) {
  std::string evil = dir.File("evil") + "/";
  std::filesystem::create_directories(evil);
  Client client(port);
  client.Send(Get("/?ho+docs-toc",
                  "Source-IP: 6.6.6.6\r\nsource-ip: 7.7.7.7\r\nSTATS-SERVER-PORT: 1\r\n"
                  "LogAnalysisInfoDir: " +
                      evil + "\r\nQuarvel-CGI-Mode: true\r\nUser-Agent: spoofer\r\n"));
  Response response = client.Read();
  ASSERT_TRUE(response.complete);
  EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
  EXPECT_TRUE(std::filesystem::is_empty(evil));
  ASSERT_TRUE(WaitFor([&] { return Contains(AccessLog(), "spoofer"); }, 10));
  EXPECT_TRUE(AccessLog().starts_with("127.0.0.1 - - [")) << AccessLog();
  EXPECT_FALSE(Contains(AccessLog(), "6.6.6.6"));
  EXPECT_FALSE(Contains(AccessLog(), "7.7.7.7"));
}

TEST_F(ServerTest, AccessLogRecordsTheRealMethodStatusAndSize) {
  Client client(port);
  client.Send(Get("/?ho+docs-toc", "User-Agent: agent \"one\"\r\n"));
  Response get = client.Read();
  client.Send("POST /?ho+docs-toc HTTP/1.1\r\nHost: x\r\nContent-Length: 7\r\n\r\na=1&b=2");
  Response post = client.Read();
  ASSERT_TRUE(get.complete && post.complete);
  ASSERT_TRUE(WaitFor([&] { return Contains(AccessLog(), "POST"); }, 10));
  std::vector<std::string> lines = test_files::Lines(AccessLog());
  ASSERT_EQ(lines.size(), 2u) << AccessLog();
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char zone[8];
  strftime(zone, sizeof zone, "%z", &local);
  EXPECT_TRUE(Contains(lines[0], std::string(" ") + zone + "] ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("\"GET /?ho+docs-toc HTTP/1.1\" 200 " + get.Header("content-length") +
                                 " - \"agent \\\"one\\\"\""))
      << lines[0];
  EXPECT_TRUE(
      lines[1].ends_with("\"POST /?ho+docs-toc HTTP/1.1\" 200 " + post.Header("content-length") + " - \"\""))
      << lines[1];
}

TEST_F(ServerTest, ProgressPollsAreAnsweredFromTheTaskFiles) {
  WriteFile(info + "IPC/Task-123-Result", "Set-Cookie: s=1\r\nContent-length: 12\r\n\r\n<p>half</p>\n\n");
  WriteFile(info + "IPC/Task-123-Exists", "yes\n");
  Client client(port);
  client.Send(Get("/?scs+__ipc_123+sapi+t"));
  Response poll = client.Read();
  ASSERT_TRUE(poll.complete);
  EXPECT_EQ(poll.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(poll.body, "<p>half</p>\n");
  EXPECT_EQ(poll.Header("set-cookie"), "s=1");
  EXPECT_EQ(ReadFile(info + "IPC/Task-123-ConfigUpdate"), "sapi t\n");
  EXPECT_EQ(client.Leftover(300), "");
  for (const char *gone : {"/?scs+__ipc_124", "/?scs+__id_99"}) {
    SCOPED_TRACE(gone);
    client.Send(Get(gone));
    Response missing = client.Read();
    ASSERT_TRUE(missing.complete);
    EXPECT_TRUE(Contains(missing.body, "Task Not Found")) << missing.body;
  }
}

TEST_F(ServerTest, TaskFilesOfARelayedRequestAreGone) {
  Client client(port);
  client.Send(Get("/?ho+docs-toc"));
  ASSERT_TRUE(client.Read().complete);
  EXPECT_EQ(TaskFiles("-HTTPRequest").size(), 0u);
  EXPECT_EQ(TaskFiles("-Result").size(), 0u);
  EXPECT_EQ(TaskFiles("-Exists").size(), 1u);
}

TEST_F(ServerTest, RequestChildKilledMidRequestGetsAnErrorPage) {
  // A dictionary file that is a pipe makes the next request child wait on
  // it for ever.
  std::string module;
  for (const auto &entry : std::filesystem::directory_iterator(info + "Languages"))
    if (entry.path().filename().string().starts_with("English-FAQ")) module = entry.path().string();
  ASSERT_FALSE(module.empty());
  std::filesystem::remove(module);
  ASSERT_EQ(mkfifo(module.c_str(), 0600), 0);
  Client client(port);
  client.Send(Get("/?ho+docs-toc"));
  std::vector<long> children;
  ASSERT_TRUE(
      WaitFor([&] { return !(children = ChildrenWith(subordinatePid, "-handleHTTPRequest")).empty(); }, 20));
  auto killed = Clock::now();
  kill(static_cast<pid_t>(children.front()), SIGKILL);
  Response response = client.Read(false, 10);
  ASSERT_TRUE(response.complete);
  EXPECT_LT(Clock::now() - killed, std::chrono::seconds(5));
  EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
  EXPECT_TRUE(Contains(response.body, "ended without an answer")) << response.body;
  EXPECT_TRUE(client.ClosedByServer());
  EXPECT_EQ(TaskFiles("-HTTPRequest").size(), 0u);
}

TEST_F(ServerTest, SupervisorRestartsAKilledSubordinate) {
  std::filesystem::remove(info + "IPC/ServerHostname");
  kill(static_cast<pid_t>(subordinatePid), SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(info + "IPC/ServerHostname").empty(); }, 60)) << Output();
  std::vector<long> now = ChildrenWith(supervisor, "subordinate");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now.front(), subordinatePid);
  subordinatePid = now.front();
  EXPECT_TRUE(Contains(ReadFile(info + "TaskLog"), "\tRESTART_SERVER\t"));
  port = std::atoi(ReadFile(info + "IPC/ServerPort").c_str());
  Client client(port);
  client.Send(Get("/?ho+docs-toc"));
  EXPECT_TRUE(client.Read().complete);
}

TEST_F(ServerTest, TerminateFileEndsBothProcesses) {
  if (Contains(Output(), "periodic thread of the server"))
    GTEST_SKIP() << "the server's periodic tasks are not built into this program yet";
  WriteFile(info + "IPC/Terminate", "\n");
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return waitpid(supervisor, &status, WNOHANG) == supervisor; }, 30));
  supervisor = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ParentOf(subordinatePid), -1);
}

}  // namespace
