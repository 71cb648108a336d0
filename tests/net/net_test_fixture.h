// Shared pieces of the networking tests: a thread context with an option
// table served through the configuration hooks, real server processes
// started on loopback ports of their own and stopped at the end, and small
// loopback peers for byte-level tests of the socket layer.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "net/net_hooks.h"

// A ConfigStruct is opaque to networking; a GlobalsStruct and ThreadStruct
// on it, with the option values of Options() served through the hooks.
class NetContext {
 public:
  NetContext();
  ~NetContext();
  ThreadStruct &ts() { return *ts_; }
  GlobalsStruct &gs() { return *globals_; }
  // Option values by long name; booleans "true"/"false".
  std::map<std::string, std::string> &Options();
  // The error stream's text, and clearing the error.
  std::string ErrorText();
  void ClearError();
  // A per-request dictionary variable (PARAM1 ...); "" when unset.
  std::string Param(const char *name);

 private:
  alignas(std::max_align_t) unsigned char configStorage_[256] = {};
  CoreHooks savedHooks_;
  NetworkingHooks savedNetHooks_;
  std::unique_ptr<GlobalsStruct> globals_;
  std::unique_ptr<ThreadStruct> ts_;
};

// A server program run for one test: started with an argument vector,
// ready once a line holding `marker` appears on its output, stopped (and
// waited for) by the destructor.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;
  // False (with the output so far in output()) when the program did not
  // get ready within the start-up bound.
  bool Start(const std::vector<std::string> &argv, const std::string &marker);
  void Stop();
  // The whole ready line, e.g. "PORT 40123".
  const std::string &readyLine() const { return readyLine_; }
  const std::string &output() const { return output_; }
  // The number after "PORT " in the ready line.
  int port() const;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string readyLine_;
  std::string output_;
};

// The Debian python that the server packages install into.
inline constexpr char kPython[] = "/usr/bin/python3";
// True when kPython can import the module.
bool PythonHasModule(const char *module);
// The path of a fixture script of tests/net.
std::string FixtureScript(const char *name);
// True when the program file exists and is executable.
bool ProgramInstalled(const char *path);
// The number of entries of a directory whose names do not begin with ".".
int FilesIn(const std::string &dir);

// A fresh directory under /tmp, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, const std::string &bytes);

// A TCP listener on 127.0.0.1 with an ephemeral port.  Accept() takes one
// connection; the peer side is then written and closed by the test.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  unsigned short port() const { return port_; }
  // The accepted descriptor (-1 when none came within 10 seconds).
  int Accept();

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

// A hostile server on loopback for one connection: once a client connects,
// the script runs on a thread of its own with the connection's descriptor
// and a flag that turns true when the test is over.  The script's sends
// fail once the client has gone (MSG_NOSIGNAL), so it ends by itself too.
class HostilePeer {
 public:
  using Script = std::function<void(int fd, const std::atomic<bool> &stop)>;
  explicit HostilePeer(Script script);
  ~HostilePeer();
  HostilePeer(const HostilePeer &) = delete;
  HostilePeer &operator=(const HostilePeer &) = delete;
  unsigned short port() const { return listener_.port(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }

  // Helpers for scripts: the bytes sent whole (false once the client is
  // gone); the request read up to its blank line (or whatever came in
  // 10 seconds).
  static bool Send(int fd, const std::string &bytes);
  static std::string ReadRequestHead(int fd);

 private:
  LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Base64 decoding of MIME body text (line ends ignored), for checking mails.
std::string DecodeBase64(const std::string &text);
