/*
 * Implements the fixtures of the networking tests: a context that replaces the global hooks, child
 * server processes, temporary directories and loopback peers. NetContext answers option queries
 * from a process-wide table and puts the earlier hooks back when it is destroyed. ServerProcess
 * forks a program, watches its output for a ready line and later stops it. LoopbackListener
 * supplies connections, and HostilePeer runs a test's script on one of them in a thread of its
 * own. Cleanup sits in destructors, so it also happens when a test returns early.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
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
#include <sstream>
#include <thread>

#include "core/language_variables.h"
#include "net/net_test_fixture.h"

namespace {

// One table for the whole process, because the hooks receive no NetContext and need a fixed place
// to look. Contexts alive at the same time therefore share their options, and constructing another
// one resets them.
std::map<std::string, std::string> &OptionValues() {
  static std::map<std::string, std::string> values;
  return values;
}

}  // namespace

// The current hooks are saved before any is replaced. With nested contexts the inner one saves the
// outer one's hooks, so contexts must be destroyed in reverse order of construction.
NetContext::NetContext() : savedHooks_(hooks), savedNetHooks_(netHooks) {
  OptionValues().clear();
  // The built-in defaults of the options networking reads.
  OptionValues() = {{"dns_server", ""},
                    {"secondary_dns_server", ""},
                    {"use_tcp_for_dns", "false"},
                    {"never_look_up_ip_numbers", "false"},
                    {"ip_numbers_cache_file", "IPNumberCache"},
                    {"hash_table_expansion_factor", "2"},
                    {"smtp_server_hostname", ""},
                    {"return_address", "user@example.invalid"},
                    {"view_email_address", "user@example.invalid"},
                    {"view_to_send_by_email", "Overview"},
                    {"verbose", "e"}};
  hooks.GetOptionText = [](ThreadStruct &, const char *name, sstring &out) {
    auto found = OptionValues().find(name);
    if (found == OptionValues().end()) return false;
    out = found->second.c_str();
    return true;
  };
  hooks.GetOptionBool = [](ThreadStruct &, const char *name, bool &out) {
    auto found = OptionValues().find(name);
    if (found == OptionValues().end()) return false;
    // Just the exact text "true" counts as true; "1" or "yes" would read as false.
    out = found->second == "true";
    return true;
  };
  hooks.GetOptionLong = [](ThreadStruct &, const char *name, long &out) {
    auto found = OptionValues().find(name);
    if (found == OptionValues().end()) return false;
    // The value must begin with a number, since std::stol throws on other text.
    out = std::stol(found->second);
    return true;
  };
  hooks.VerbosityMask = [](ThreadStruct &) {
    OutputType mask = 0;
    // Combines the output types of the letters, so "e" yields a single type's mask and an empty
    // value yields 0.
    for (char c : OptionValues()["verbose"]) mask |= OutputTypeForVerboseLetter(c);
    return mask;
  };
  ConfigStruct &config = *reinterpret_cast<ConfigStruct *>(configStorage_);
  globals_ = std::make_unique<GlobalsStruct>(&config);
  ts_ = std::make_unique<ThreadStruct>(*globals_, config);
}

NetContext::~NetContext() {
  // The ThreadStruct was built on the GlobalsStruct, so it goes first. The hooks are restored last
  // and still answer while both are torn down.
  ts_.reset();
  globals_.reset();
  hooks = savedHooks_;
  netHooks = savedNetHooks_;
}

std::map<std::string, std::string> &NetContext::Options() {
  return OptionValues();
}

std::string NetContext::ErrorText() {
  return ErrorStreamText(*ts_);
}

void NetContext::ClearError() {
  ResetErrorStream(*ts_);
}

std::string NetContext::Param(const char *name) {
  sstring value;
  if (!GetLanguageModuleLocalVariable(*ts_, name, value)) return "";
  return value.c_str();
}

// ---------------------------------------------------------------------------

ServerProcess::~ServerProcess() {
  Stop();
}

// argv[0] must be the path of the program, as execv does not search PATH. If it cannot be run, the
// child exits with 127, the pipe reaches its end and the result is false.
bool ServerProcess::Start(const std::vector<std::string> &argv, const std::string &marker) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    // Both pipe ends are closed after the copies are made: a write end left open anywhere would
    // keep the reader from seeing the end of the output.
    close(pipeFds[0]);
    close(pipeFds[1]);
    setpgid(0, 0);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  out_ = pipeFds[0];
  // The read end is already in out_, so Stop() closes it after a failed fork too.
  if (pid_ < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string pending;
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd wanted = {out_, POLLIN, 0};
    // Waiting in steps of 200 ms lets the loop notice the 30-second deadline even when the program
    // prints nothing.
    if (poll(&wanted, 1, 200) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;  // the program ended
    output_.append(buffer, static_cast<size_t>(n));
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    // Only complete lines are tested, and an unfinished one stays in pending. If "PORT 40" and
    // "123\n" arrive separately, the ready line is still "PORT 40123", not a truncated number.
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.find(marker) != std::string::npos) {
        readyLine_ = line;
        // Keep the pipe drained so that the program never blocks on output.
        int fd = out_;
        // Clearing out_ hands the descriptor to the thread below, so Stop() does not close it as
        // well.
        out_ = -1;
        // The descriptor is captured by value because the detached thread may outlive this object.
        // It ends when the last write end of the pipe is closed.
        std::thread([fd] {
          char sink[4096];
          while (read(fd, sink, sizeof sink) > 0) {
          }
          close(fd);
        }).detach();
        return true;
      }
    }
  }
  return false;
}

void ServerProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Allows 100 waits of 50 ms, about 5 seconds, for an orderly exit before SIGKILL. A successful
    // waitpid also reaps the child, and pid_ = -1 then skips the forced kill and makes a second
    // Stop() harmless.
    for (int i = 0; i < 100; i++) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_ = -1;
  if (out_ >= 0) close(out_);
  out_ = -1;
}

int ServerProcess::port() const {
  size_t at = readyLine_.find("PORT ");
  // "PORT " is five characters long, so "PORT 40123" gives 40123. Without it the port is 0.
  return at == std::string::npos ? 0 : std::atoi(readyLine_.c_str() + at + 5);
}

bool PythonHasModule(const char *module) {
  if (!ProgramInstalled(kPython)) return false;
  std::string command = std::string(kPython) + " -c 'import " + module + "' >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

std::string FixtureScript(const char *name) {
  return std::string(QUARVEL_SOURCE_DIR) + "/tests/net/" + name;
}

int FilesIn(const std::string &dir) {
  int count = 0;
  DIR *d = opendir(dir.c_str());
  while (struct dirent *e = readdir(d))
    if (e->d_name[0] != '.') count++;
  closedir(d);
  return count;
}

bool ProgramInstalled(const char *path) {
  return access(path, X_OK) == 0;
}

// ---------------------------------------------------------------------------

TempDir::TempDir() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/quarvel-net-XXXXXX";
  const char *made = mkdtemp(pattern);
  path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // When mkdtemp failed, path_ is /tmp itself, which must not be removed. The error code keeps
  // remove_all from throwing out of the destructor.
  if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteWholeFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---------------------------------------------------------------------------

LoopbackListener::LoopbackListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below finds out which.
  address.sin_port = 0;
  bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
  // From here on the kernel completes connections by itself, so a test can connect first and call
  // Accept() afterwards on the same thread.
  listen(fd_, 4);
  socklen_t length = sizeof address;
  getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) close(fd_);
}

int LoopbackListener::Accept() {
  struct pollfd wanted = {fd_, POLLIN, 0};
  if (poll(&wanted, 1, 10000) != 1) return -1;
  return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

// ---------------------------------------------------------------------------

HostilePeer::HostilePeer(Script script) {
  thread_ = std::thread([this, script] {
    int fd = listener_.Accept();
    if (fd < 0) return;
    script(fd, stop_);
    close(fd);
  });
}

// A script has to watch the flag or end on a failed send, or the join would wait for ever. If no
// client ever connected, the join can last until Accept() gives up after 10 seconds.
HostilePeer::~HostilePeer() {
  stop_ = true;
  thread_.join();
}

bool HostilePeer::Send(int fd, const std::string &bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string HostilePeer::ReadRequestHead(int fd) {
  std::string head;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The search covers the whole text, so a blank line split between two reads is found. Bytes that
  // arrived behind it in the same read are returned too.
  while (head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    struct pollfd wanted = {fd, POLLIN, 0};
    if (poll(&wanted, 1, 100) != 1) continue;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  return head;
}

// ---------------------------------------------------------------------------

std::string DecodeBase64(const std::string &text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned long group = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    size_t value = alphabet.find(c);
    if (value == std::string::npos) continue;
    group = (group << 6) | value;
    bits += 6;
    // Bits collect until a byte is complete. For "TQ==", T is 19 and Q is 16: the group is 19 * 64
    // + 16 = 1232 with 12 bits, and shifting by 4 gives 77, "M". The 4 bits left over are dropped
    // at the "=".
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return out;
}
