#include "server/cgi_util.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/resident_configs.h"
#include "control/control_hooks.h"
#include "control/frontend_hooks.h"
#include "control/init.h"
#include "control/main_body.h"
#include "control/run.h"
#include "control/run_flags.h"
#include "control/task_log.h"
#include "core/error_status.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/ipc.h"
#include "core/language_variables.h"
#include "core/processor_time.h"
#include "core/raise_with_params.h"
#include "core/request_memory.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "net/socket.h"
#include "options/post_config.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "server/page_buffer.h"
#include "server/request_starter.h"
#include "server/server_side_include.h"
#include "server/server_util.h"

extern char **environ;

bool cgiMode = false;
void (*requestChildStarted)(PISocket &connection, pid_t pid, int pidfd) = nullptr;

namespace {

// Variables of the CGI environment that a request child must not see: it
// takes its request from the task file alone.
bool IsRequestVariable(const char *entry) {
  static constexpr const char *kNames[] = {
      "QUERY_STRING=",   "REMOTE_HOST=",  "REMOTE_ADDR=",    "REMOTE_USER=",
      "CONTENT_LENGTH=", "CONTENT_TYPE=", "REQUEST_METHOD=", "LOGANALYSISINFODIR="};
  if (std::strncmp(entry, "HTTP_", 5) == 0) return true;
  for (const char *name : kNames)
    if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
  return false;
}

// Starts the request child of task: the program's own executable with the
// argument words "./" + the program's name, "-handleHTTPRequest" and the
// number; standard input and output on /dev/null, the information
// directory in the environment.  In the web server the child is forked
// from the warm request starter (server/request_starter.h), elsewhere, or
// when the starter fails, /proc/self/exe is executed.  The pid, with pidfd
// set to a pidfd of a child that is the starter's (else -1); -1 with errno
// set when no child could be started.
pid_t StartRequestChild(unsigned long task, int &pidfd) {
  pidfd = -1;
  std::string program = std::string("./") + executableName.c_str();
  std::string number = std::to_string(task);
  std::vector<char *> argv = {program.data(), const_cast<char *>("-handleHTTPRequest"), number.data(),
                              nullptr};
  std::string infoDirectory = std::string("LOGANALYSISINFODIR=") + GetLogAnalysisInfoDirectory().c_str();
  std::vector<char *> envp;
  for (char **entry = environ; entry && *entry; entry++)
    if (!IsRequestVariable(*entry)) envp.push_back(*entry);
  envp.push_back(infoDirectory.data());
  envp.push_back(nullptr);

  StarterChild forked;
  if (StartChildFromRequestStarter(argv.data(), envp.data(), forked)) {
    pidfd = forked.pidfd;
    return forked.pid;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int failed = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed) {
    errno = failed;
    return -1;
  }
  return pid;
}

// The children left to the reaper; 0 marks a free slot.
constexpr int kOrphanSlots = 1024;
std::atomic<pid_t> orphans[kOrphanSlots];

// Watches for the end of one child process: one of this process's own
// (collected here, or left to the reaper when still running as the watch
// ends), or one of the request starter's, known by the pidfd given (the
// starter collects it).
class ChildWatch {
 public:
  ChildWatch(pid_t pid, int pidfd)
      : pid_(pid),
        own_(pidfd < 0),
        fd_(pidfd >= 0 ? pidfd : static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~ChildWatch() {
    if (fd_ >= 0) close(fd_);
    if (!ended_ && own_) LeaveChildToReaper(pid_);
  }
  ChildWatch(const ChildWatch &) = delete;
  ChildWatch &operator=(const ChildWatch &) = delete;
  int fd() const { return fd_; }
  // Whether the process has ended (collected here when nobody else does).
  bool Ended() {
    if (ended_) return true;
    if (fd_ >= 0) {
      struct pollfd wanted = {fd_, POLLIN, 0};
      if (poll(&wanted, 1, 0) <= 0) return false;
      ended_ = true;
      if (own_) waitpid(pid_, nullptr, WNOHANG);
      return true;
    }
    pid_t done = waitpid(pid_, nullptr, WNOHANG);
    ended_ = done == pid_ || (done < 0 && errno == ECHILD);
    return ended_;
  }
  void Kill() {
    if (fd_ >= 0)
      syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0);
    else
      kill(pid_, SIGKILL);
  }

 private:
  pid_t pid_;
  bool own_;
  int fd_;
  bool ended_ = false;
};

// What poll says of a connection whose client has closed its end.
constexpr short kClientLeft = POLLRDHUP | POLLHUP | POLLERR;

bool ClientHasLeft(int descriptor) {
  struct pollfd wanted = {descriptor, POLLRDHUP, 0};
  return poll(&wanted, 1, 0) > 0 && (wanted.revents & kClientLeft);
}

// Waits for the task file "Result" of the task: true once it exists;
// false with the error set when the child ended without leaving one, or
// left none in time (the child is then ended).  pidfd: a pidfd of a child
// of the request starter, taken over; -1 for a child of this process.
// client: the connection to watch for its client's leaving (-1: none); a
// client that leaves ends the child, and false comes with clientGone set
// and no error.
bool WaitForResult_E(ThreadStruct &ts, const sstring &resultName, pid_t pid, int pidfd, int client,
                     bool &clientGone) {
  ChildWatch child(pid, pidfd);
  clientGone = false;
  int notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify >= 0)
    inotify_add_watch(notify, IPCDirectory().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE);
  const int64_t deadline = SteadyMillis() + kRequestChildSeconds * 1000L;
  bool found = false;
  bool childEnded = false;
  for (;;) {
    if (debugStream) *debugStream << "Looking for " << resultName << "\n";
    if (IPCFileExists(ts, resultName)) {
      found = true;
      break;
    }
    if (childEnded) break;  // looked once more after the end
    childEnded = child.Ended();
    if (childEnded) continue;
    if (SteadyMillis() >= deadline) {
      child.Kill();
      break;
    }
    // The client's end of the connection is watched for its close alone:
    // bytes it sends meanwhile (a pipelined request) stay unread.
    struct pollfd wanted[3] = {{notify, POLLIN, 0}, {child.fd(), POLLIN, 0}, {client, POLLRDHUP, 0}};
    if (debugStream) *debugStream << "Waiting .1 sec\n";
    poll(wanted, client >= 0 ? 3 : 2, 100);
    if (client >= 0 && (wanted[2].revents & kClientLeft)) {
      // Nobody is left to read the page: its work stops.
      child.Kill();
      clientGone = true;
      break;
    }
    if (notify >= 0) {
      char events[4096];
      while (read(notify, events, sizeof events) > 0) {
      }
    }
  }
  if (notify >= 0) close(notify);
  if (found) return true;
  if (clientGone) return false;
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", std::to_string(kRequestChildSeconds).c_str());
  if (childEnded)
    RAISE_ERROR(ts, "{ERROR_REQUEST_CHILD_ENDED}");
  else
    RAISE_ERROR(ts, "{ERROR_REQUEST_CHILD_TIMED_OUT}");
  return false;
}

// The decimal length announced by a stored result's Content-length line;
// -1 without one.
long ResultPageLength(const sstring &result) {
  long blank = result.find("\r\n\r\n");
  if (blank < 0) return -1;
  sstring value;
  if (!FindHeader("\n" + result.substr(0, static_cast<unsigned long>(blank) + 2), "Content-length", value))
    return -1;
  return std::strtol(value.c_str(), nullptr, 10);
}

// The hand-off is done with the task: its request and result go, the
// result last, since the request child waits for that before it removes
// the task's other files (WaitForResultTaken).
void ReleaseTask(ThreadStruct &ts, const sstring &prefix) {
  IPCDeleteFile(ts, prefix + "HTTPRequest");
  IPCDeleteFile(ts, prefix + "Result");
  ts.taskID = 0;
}

// A task whose child ended without a result, never started or was ended:
// nobody else will remove its files.
void DropTask(ThreadStruct &ts) {
  IPCDeleteTaskFiles(ts, ts.taskID);
  ts.taskID = 0;
}

// The request child's side: waits (within the hand-off's own time limit)
// until the side that handed the request over has taken the result.
void WaitForResultTaken(ThreadStruct &ts, const sstring &prefix) {
  const int64_t deadline = SteadyMillis() + kRequestChildSeconds * 1000L;
  while (IPCFileExists(ts, prefix + "Result") && SteadyMillis() < deadline) SleepMillis(5);
}

// Whether the header line names one of the headers a proxy adds for the
// client behind it (compared without regard to case).
bool IsForwardingHeader(const sstring &line) {
  long colon = line.find(':');
  if (colon <= 0) return false;
  sstring name = line.substr(0, static_cast<unsigned long>(colon));
  name.ConvertToLowercase();
  return name == "forwarded" || name == "x-forwarded-for" || name == "x-real-ip" || name == "via";
}

// The text of a language key, or otherwise when it cannot be expanded.
std::string ExpandedOr(ThreadStruct &ts, const char *key, const char *otherwise) {
  const char *text = ProcessDocPage_E(ts, key);
  std::string copy = !ts.errorOccurred && text ? text : otherwise;
  ResetErrorStream(ts);
  return copy;
}

// A task's result: an error page holding message.
std::string ErrorPageResult(ThreadStruct &ts, const std::string &message) {
  const std::string title = ExpandedOr(ts, "{ERROR_TITLE}", "Error");
  const std::string page =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head><title>" + title +
      "</title></head>\n<body bgcolor=\"#ffffff\">\n"
      "<table cellspacing=\"10\" cellpadding=\"10\" border=\"0\" width=\"100%\">\n"
      "<tr><td bgcolor=\"#ff6060\"><font size=\"+2\"><b>" +
      title + "</b></font></td></tr>\n<tr><td bgcolor=\"#e0e0e0\"><font size=\"+2\">" + message +
      "</font></td></tr>\n</table>\n</body></html>\n";
  // Every such page reports a limit of the request reached.
  return "Status: 503 Service Unavailable\r\nContent-length: " + std::to_string(page.size()) + "\r\n\r\n" +
         page + "\n";
}

// The limits of this request child and what it leaves when it reaches
// one, set when it starts and fitted to the run once it knows who asks.
struct ChildLimits {
  std::string directory;                   // the task files' folder, with "/"
  std::string prefix;                      // the task's prefix
  std::string strangerAnswer;              // the page when a stranger's limit is reached
  std::string ownerAnswer;                 // ... the administrator's (kRequestChildCpuSeconds)
  long strangerLimit = 0, ownerLimit = 0;  // the seconds as set (the process's own limit may be lower)
  bool memoryLimited = false;
  std::string memoryAnswer;
  std::string megabytes;
};
ChildLimits childLimits;

std::string TaskLogPath() {
  return (GetLogAnalysisInfoDirectory() + "TaskLog").c_str();
}

// The words of the request-limit options given with the server's start:
// "name value" pairs, blank-separated, from the header line the server
// adds (kServerLimitsHeader).
long ServerGivenLimit(const sstring &limits, const char *name, bool &given) {
  const sstring word = sstring(name) + " ";
  long at = limits.find(word.c_str());
  given = at >= 0 && (at == 0 || limits[static_cast<unsigned long>(at) - 1] == ' ');
  if (!given) return 0;
  return std::strtol(limits.c_str() + at + word.length(), nullptr, 10);
}

// The processor-time limit's answer for `seconds`: an error page saying so.
std::string ProcessorTimeAnswer(ThreadStruct &ts, long seconds) {
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", std::to_string(seconds).c_str());
  ResetErrorStream(ts);
  return ErrorPageResult(ts, ExpandedOr(ts, "{ERROR_REQUEST_CHILD_CPU_TIME}", "The request took too long."));
}

// The task-log lines a child that reaches a limit leaves: an ERROR line,
// and once its run has begun (BEGIN_TASK), the END_TASK line of that run,
// with the run's action, profile and client.
std::string LimitLogLines(const char *what, const sstring &mode, const sstring &profile,
                          const sstring &client, bool begun) {
  std::string lines = TaskLogLineNow("ERROR", mode, profile, client, "", "", what).c_str();
  if (begun) lines += TaskLogLineNow("END_TASK", mode, profile, client, "", "", "").c_str();
  return lines;
}

// Prepares what the limits leave for the run given (none begun: empty).
void PrepareLimitAnswers(bool owner, const sstring &mode, const sstring &profile, const sstring &client,
                         bool begun) {
  ChildLimits &limits = childLimits;
  const long seconds = owner ? limits.ownerLimit : limits.strangerLimit;
  const std::string secondsWhat =
      "request child processor time limit of " + std::to_string(seconds) + " seconds reached";
  SetProcessorTimeAnswer(limits.directory + limits.prefix + "Result-limit",
                         limits.directory + limits.prefix + "Result",
                         owner ? limits.ownerAnswer : limits.strangerAnswer, TaskLogPath(),
                         LimitLogLines(secondsWhat.c_str(), mode, profile, client, begun));
  LimitProcessorTime(seconds);
  if (!limits.memoryLimited) return;
  const std::string memoryWhat = "request child memory limit of " + limits.megabytes + " MB reached";
  SetRequestMemoryAnswer(limits.directory + limits.prefix + "Result-memory",
                         limits.directory + limits.prefix + "Result", limits.memoryAnswer, TaskLogPath(),
                         LimitLogLines(memoryWhat.c_str(), mode, profile, client, begun));
}

// The limits of the request child: processor time
// (maximum_request_processor_seconds for anyone but the administrator,
// kRequestChildCpuSeconds for him, both within the soft limit the process
// was started with) and address space (maximum_request_memory_usage),
// each from DefaultConfig unless the server was started with a value of
// its own (serverLimits).  Until the run knows who asks, the stranger's
// limit holds.
void LimitRequestChild(ThreadStruct &ts, const sstring &prefix, const sstring &serverLimits) {
  ChildLimits &limits = childLimits;
  limits.directory = std::string(IPCDirectory().c_str()) + "/";
  limits.prefix = prefix.c_str();
  bool given = false;
  long seconds = ServerGivenLimit(serverLimits, "maximum_request_processor_seconds", given);
  if (!given && CommandExists_E(ts, "maximum_request_processor_seconds"))
    seconds = GetLongConfigVar_E(ts, "maximum_request_processor_seconds", 0);
  ResetErrorStream(ts);
  // (A DefaultConfig written before the option existed does not name it.)
  if (seconds < 1) seconds = kRequestStrangerCpuSeconds;
  limits.strangerLimit = ProcessorTimeLimit(seconds);
  limits.ownerLimit = ProcessorTimeLimit(std::max(seconds, kRequestChildCpuSeconds));
  limits.strangerAnswer = ProcessorTimeAnswer(ts, limits.strangerLimit);
  limits.ownerAnswer = ProcessorTimeAnswer(ts, limits.ownerLimit);

  if (RequestMemoryLimitApplies()) {
    double configured =
        static_cast<double>(ServerGivenLimit(serverLimits, "maximum_request_memory_usage", given));
    if (!given && CommandExists_E(ts, "maximum_request_memory_usage"))
      configured = GetDoubleConfigVar_E(ts, "maximum_request_memory_usage", 0);
    ResetErrorStream(ts);
    const uint64_t bytes = RequestMemoryLimit(configured);
    limits.megabytes = std::to_string(bytes >> 20);
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", limits.megabytes.c_str());
    ResetErrorStream(ts);
    limits.memoryAnswer = ErrorPageResult(ts, ExpandedOr(ts, "{ERROR_REQUEST_CHILD_MEMORY}",
                                                         "The request needed more memory than it may use."));
    limits.memoryLimited = LimitRequestMemory(bytes, limits.directory + limits.prefix + "Result-memory",
                                              limits.directory + limits.prefix + "Result",
                                              limits.memoryAnswer, TaskLogPath(), "");
  }
  PrepareLimitAnswers(false, "", "", "", false);
}

}  // namespace

void FitRequestChildLimits(ThreadStruct &ts) {
  if (childLimits.prefix.empty()) return;  // not a request child
  PrepareLimitAnswers(ts.isAdministrator, ts.config->configuration_mode, ts.config->config_name,
                      ts.globals->clientAddress, true);
}

sstring ServerLimitsText(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  sstring text;
  for (const char *name : {"maximum_request_memory_usage", "maximum_request_processor_seconds"}) {
    ConfigCommand *command = CommandExists_E(ts, name) ? FindCommandFromName_E(ts, name) : nullptr;
    ResetErrorStream(ts);
    if (!command) continue;
    bool given = false;
    for (long i = 1; i < globals.processArgumentCount && !given; i++) {
      const char *word = globals.processArguments ? globals.processArguments[i] : nullptr;
      given = word && word[0] == '-' && command->NameMatches(word);
    }
    if (!given) continue;
    const long long value = std::strcmp(name, "maximum_request_memory_usage") == 0
                                ? static_cast<long long>(GetDoubleConfigVar_E(ts, name, 0))
                                : GetLongConfigVar_E(ts, name, 0);
    ResetErrorStream(ts);
    if (!text.empty()) text += " ";
    text += sstring(name) + " " + std::to_string(value).c_str();
  }
  return text;
}

void LeaveChildToReaper(pid_t pid) {
  for (std::atomic<pid_t> &slot : orphans) {
    pid_t none = 0;
    if (slot.compare_exchange_strong(none, pid)) {
      // It may have ended before it had a slot.
      ReapOrphanedChildren();
      return;
    }
  }
  // Every slot is taken: a thread of its own waits for this one.
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void ReapOrphanedChildren() {
  int saved = errno;
  for (std::atomic<pid_t> &slot : orphans) {
    pid_t pid = slot.load();
    if (pid <= 0) continue;
    pid_t done = waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) slot.compare_exchange_strong(pid, 0);
  }
  errno = saved;
}

void SpawnIPCRequestTask_E(ThreadStruct &ts, const char *requestText, PISocket *connection) {
  // A client that closed its end after its request was meant to be
  // answered all the same; any other that closes it before its page is
  // there has left (one that waited for its turn may have left already).
  auto *client = dynamic_cast<ServerConnection *>(connection);
  const int watched = client && client->open && !client->eof ? client->descriptor : -1;
  if (watched >= 0 && ClientHasLeft(watched)) {
    client->closeAfterReply = true;
    client->open = false;
    return;
  }
  GetTaskID_E(ts);
  CHECK_E_VOID(ts);
  const sstring prefix = IPCTaskPrefix(ts, ts.taskID);
  IPCWriteFile_E(ts, prefix + "HTTPRequest", requestText, false, true);
  IPCDeleteFile(ts, prefix + "Result");
  IPCDeleteFile(ts, prefix + "Cancel");
  IPCDeleteFile(ts, prefix + "ConfigUpdate");

  int pidfd = -1;
  pid_t pid = StartRequestChild(ts.taskID, pidfd);
  if (pid < 0) {
    const int error = errno;
    DropTask(ts);
    RAISE_ERROR_PARAMS(ts, "{ERROR_REQUEST_CHILD_NOT_STARTED}", std::strerror(error));
    return;
  }
  if (connection && requestChildStarted) requestChildStarted(*connection, pid, pidfd);
  bool clientGone = false;
  bool found = WaitForResult_E(ts, prefix + "Result", pid, pidfd, watched, clientGone);
  if (clientGone) {
    DropTask(ts);
    client->closeAfterReply = true;
    client->open = false;
    return;
  }
  if (!found) {
    DropTask(ts);
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  std::string result = IPCReadFileBytes_E(ts, prefix + "Result");
  if (ts.errorOccurred) {
    ReleaseTask(ts, prefix);
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  if (debugStream) *debugStream << "Read result:=============\n" << result << "\n===========\n";

  ts.connection = connection;
  ts.globals->cgiRequest = true;
  RelayResult_E(ts, result, sstring(requestText).startsWith("HEAD "));
  ReleaseTask(ts, prefix);
  CHECK_E_VOID(ts);

  if (connection && IPCFileExists(ts, "DieServer")) {
    IPCDeleteFile(ts, "DieServer");
    if (std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeErrors)) {
      const char *text = ProcessDocPage_E(ts, "{MSG_SERVER_KILLED}");
      if (!ts.errorOccurred) {
        WriteTimeStampPrefix(ts, *out);
        *out << text << std::ends;
        out->flush();
      }
    }
    std::fflush(nullptr);
    _exit(0);
  }
}

void ParseCookies_E(ThreadStruct &ts, const char *text) {
  const char *p = text;
  for (;;) {
    const char *semicolon = std::strchr(p, ';');
    const char *end = semicolon ? semicolon : p + std::strlen(p);
    const char *equals = static_cast<const char *>(std::memchr(p, '=', static_cast<size_t>(end - p)));
    if (equals) {
      auto trimmed = [](const char *from, const char *to) {
        while (from < to && (*from == ' ' || *from == '\t')) from++;
        while (to > from && (to[-1] == ' ' || to[-1] == '\t')) to--;
        return sstring(from, static_cast<unsigned long>(to - from));
      };
      sstring name = trimmed(p, equals);
      if (!name.empty()) ts.cookies[name] = trimmed(equals + 1, end);
    }
    if (!semicolon) return;
    p = semicolon + 1;
  }
}

void ParseHTTPRequestHead_E(ThreadStruct &ts, const sstring &head) {
  GlobalsStruct &globals = *ts.globals;
  const char *text = head.c_str();
  const char *lf = std::strchr(text, '\n');
  if (!lf) {
    RAISE_ERROR(ts, "{ERROR_INVALID_HTTP_HEADER}");
    return;
  }
  sstring requestLine(text, static_cast<unsigned long>(lf - text));
  long first = requestLine.find(' ');
  long second = first < 0 ? -1 : requestLine.find(' ', static_cast<unsigned long>(first) + 1);
  if (first < 0 || second < 0) {
    RAISE_ERROR(ts, "{ERROR_INVALID_HTTP_HEADER}");
    return;
  }
  globals.requestMethod = requestLine.substr(0, static_cast<unsigned long>(first));
  globals.requestTarget = requestLine.substr(static_cast<unsigned long>(first) + 1,
                                             static_cast<unsigned long>(second - first - 1));
  globals.requestProtocol = requestLine.substr(static_cast<unsigned long>(second) + 1);
  if (globals.requestProtocol.endsWith("\r"))
    globals.requestProtocol = globals.requestProtocol.substr(0, globals.requestProtocol.length() - 1);
  for (const char *line = lf + 1; *line;) {
    const char *end = std::strchr(line, '\n');
    if (!end) break;  // text after the last line feed is not a line
    sstring whole(line, static_cast<unsigned long>(end - line));
    line = end + 1;
    if (IsForwardingHeader(whole)) globals.forwardedRequest = true;
    long colon = whole.find(": ");
    if (colon < 0) continue;
    sstring name = whole.substr(0, static_cast<unsigned long>(colon));
    sstring value = whole.substr(static_cast<unsigned long>(colon) + 2);
    if (value.endsWith("\r")) value = value.substr(0, value.length() - 1);
    if (name == "User-Agent") {
      globals.userAgent = value;
    } else if (name == "Host") {
      globals.host = value;
    } else if (name == "Source-IP") {
      globals.clientAddress = value;
    } else if (name == "Stats-Server-IP") {
      globals.serverHostname = value;
    } else if (name == "Stats-Server-Port") {
      globals.serverPort = std::strtol(value.c_str(), nullptr, 10);
    } else if (name == "LogAnalysisInfoDir") {
      SetLogAnalysisInfoDirectory(value);
      globals.infoDirectoryGiven = true;
      if (topTS && topTS->globals) topTS->globals->infoDirectoryGiven = true;
    } else if (name == "Quarvel-CGI-Mode") {
      cgiMode = true;
    } else if (name == "Cookie") {
      ParseCookies_E(ts, value.c_str());
      CHECK_E_VOID(ts);
    }
  }
}

void ParsePostBody_E(ThreadStruct &ts, const sstring &body) {
  std::string text(body.c_str(), body.length());
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  std::string::size_type start = text.find_first_not_of("\r\n");
  text.erase(0, start == std::string::npos ? text.size() : start);
  ParseCGIPostArgs_E(ts, text.data());
  CHECK_E_VOID(ts);
}

void ProcessHTTPRequest_E(ThreadStruct &ts, sstring head, const sstring &body) {
  GlobalsStruct &globals = *ts.globals;
  // From here on the request is answered by a page, an error page included.
  globals.cgiRequest = true;
  if (!head.empty() && !head.endsWith("\n")) head = head.substr(0, head.length() - 1) + "\n";
  ParseHTTPRequestHead_E(ts, head);
  CHECK_E_VOID(ts);
  globals.webServerMode = !cgiMode;
  globals.notCGIMode = !cgiMode;
  if (globals.requestMethod == "POST") {
    ParsePostBody_E(ts, body);
    CHECK_E_VOID(ts);
  }

  // The run's words: the program as pages name it, then the query string
  // unchanged (the run driver reads it as configuration text).
  EnsureLanguageModuleInitialized_E(ts);
  CHECK_E_VOID(ts);
  sstring program = GetLanguageModuleVariable_E(ts, "PRODUCT_EXECUTABLE");
  CHECK_E_VOID(ts);
  std::string words[2] = {program.c_str(), ""};
  char *argv[3] = {words[0].data(), nullptr, nullptr};
  long count = 1;
  long question = globals.requestTarget.find('?');
  if (question >= 0) {
    words[1] = globals.requestTarget.substr(static_cast<unsigned long>(question) + 1).c_str();
    argv[1] = words[1].data();
    count = 2;
  }
  globals.processArguments = argv;
  globals.processArgumentCount = count;
  globals.queryString = "";

  globals.cgiRequest = true;
  globals.postedVariableCount = static_cast<long>(globals.cgiVariables->size());
  StartRunning_E(&ts);
  globals.processArguments = nullptr;
  globals.processArgumentCount = 0;
  CHECK_E_VOID(ts);
  CloseProgressWindow(ts);
}

void RunHTTPRequest_E(ThreadStruct &ts, long port, PISocket *connection, long listeningSocket,
                      const sstring &head, const sstring &body, unsigned long verbosityMask,
                      const char *clientAddress) {
  GlobalsStruct &globals = *ts.globals;
  Init_E(ts);
  CHECK_E_VOID(ts);
  globals.serverPort = port;
  globals.listeningSocket = listeningSocket;
  globals.clientAddress = clientAddress;
  if (topTS && topTS->globals) globals.serverHostname = topTS->globals->serverHostname;
  ts.connection = connection;
  ts.config->verbosityMask = verbosityMask;
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  ProcessHTTPRequest_E(ts, head, body);
  CHECK_E_VOID(ts);
}

void HandleHTTPRequestFromFile_E(ThreadStruct &ts, bool) {
  // The process's own state loads the dictionary, which it owns; the
  // request's state then shares it.
  EnsureLanguageModuleInitialized_E(ts);
  CHECK_E_VOID(ts);
  const sstring prefix = IPCTaskPrefix(ts, ts.taskID);
  IPCWriteFile_E(ts, prefix + "Exists", "EXISTS");
  CHECK_E_VOID(ts);
  sstring text = IPCReadFile_E(ts, prefix + "HTTPRequest");
  CHECK_E_VOID(ts);
  long blank = text.find("\r\n\r\n");
  sstring head = blank < 0 ? text : text.substr(0, static_cast<unsigned long>(blank) + 1);
  sstring body = blank < 0 ? sstring() : text.substr(static_cast<unsigned long>(blank) + 4);
  // A child of the built-in server ends with it (one forked by the request
  // starter already does).  Through CGI the front end leaves a job's child
  // to finish after it relayed the first page.
  sstring value;
  if (!FindHeader(head, "Quarvel-CGI-Mode", value)) prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The limits hold from before the request is parsed.
  sstring serverLimits;
  FindHeader(head, kServerLimitsHeader, serverLimits);
  LimitRequestChild(ts, prefix, serverLimits);

  // Nothing is written to the placeholder: it tells page output which
  // protocol the request used.
  UnixSocket placeholder(ts, -1);
  placeholder.open = false;
  placeholder.http11 = IsHTTP11Request(head);
  ts.connection = &placeholder;

  GlobalsStruct &top = *ts.globals;
  httpHandlerProcessPageBuffer = new PageBuffer(ts, 100);
  ConfigStruct *config = new ConfigStruct();
  GlobalsStruct *globals = new GlobalsStruct(config);
  ThreadStruct *request = new ThreadStruct(*globals, *config);
  globals->ownerThreadStruct = request;
  globals->executablePath = top.executablePath;
  request->taskID = ts.taskID;

  // The sweep of a stranger's older request folders waits until the
  // answer is stored: it is the answer's time, not its content.
  DeferClientFolderSweeps();
  if (!request->errorOccurred)
    RunHTTPRequest_E(*request, top.serverPort, &placeholder, 0, head, body, ts.config->verbosityMask,
                     "file-local");
  // The database is let go before any page says the job ended, so that
  // what a browser does next (deleting the profile, another build) finds
  // it free; the old database of a safe update goes while its write lock
  // is held.
  if (configHooks.FinishOldDatabaseRemoval_E) configHooks.FinishOldDatabaseRemoval_E(*request);
  request->ReleaseDatabaseLock();
  if (request->errorOccurred) {
    RegisterError(*request);
    if (request->errorMessage.startsWith(kNoErrorExit)) {
      ResetErrorStream(*request);
    } else {
      // A request that failed before it was parsed (its state could not be
      // set up) is answered by an error page all the same, never by an
      // empty page.
      globals->cgiRequest = true;
      request->connection = &placeholder;
      ReportError(*request);
      // A job ended by its error says so to the pages that list it.
      IPCMarkTaskUnfinished(ts, ts.taskID);
    }
  }

  // The access-log line, then the page as the task's result unless one
  // (a progress page, an error page) is stored already.
  long length;
  if (wroteProgressPage)
    length = ResultPageLength(IPCReadFile_E(ts, prefix + "Result"));
  else
    length = static_cast<long>(httpHandlerProcessPageBuffer->Length());
  ResetErrorStream(ts);
  WriteLogEntry_E(*request, true, ResponseStatusCode(request->responseHeaders),
                  globals->requestMethod == "HEAD" ? 0 : length);
  if (request->errorOccurred) ReportError(*request);
  if (!wroteProgressPage) {
    ts.responseHeaders = request->responseHeaders;
    if (hooks.WriteResultPage_E)
      hooks.WriteResultPage_E(ts, httpHandlerProcessPageBuffer->GetString());
    else
      RaiseHookMissing(ts, "storing the result of a web request", __FILE__, __LINE__);
  }

  if (configHooks.ReleaseDiskDatabaseAccess_E) configHooks.ReleaseDiskDatabaseAccess_E(*request);
  ResetErrorStream(*request);
  RunDeferredClientFolderSweeps(*request);
  ResetErrorStream(*request);
  // A job whose progress page a browser follows keeps its files for the
  // pages that poll it (they go by age, CleanupIPCDirectory_E).
  const bool job = ProgressPageShown(top) || ProgressPageShown(*globals);
  // Frees the request's GlobalsStruct and ConfigStruct (or leaves them to
  // the resident-configuration cache).
  DoneUsingConfiguration(request);
  delete request;
  delete httpHandlerProcessPageBuffer;
  httpHandlerProcessPageBuffer = nullptr;
  wroteProgressPage = false;
  ts.connection = nullptr;
  // Every file of an answered request goes with it, once its result has
  // been taken.
  if (!job) {
    WaitForResultTaken(ts, prefix);
    IPCDeleteTaskFiles(ts, ts.taskID);
  }
  CHECK_E_VOID(ts);
}
