// The look-up statements: reverse DNS, a command's first output line, and
// the TCP field server.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "logfilter/log_filter.h"
#include "logfilter/logfilter_hooks.h"
#include "net/dns.h"
#include "net/hostnames.h"
#include "net/socket.h"

extern char **environ;

namespace {

// The first output line of a command is read up to this many bytes.
constexpr size_t kMaxCommandLine = 999;
// An answer of a field server longer than this without a line end is an
// error.
constexpr size_t kMaxFieldServerAnswer = 1024 * 1024;

int64_t MonotonicMillis() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

enum class CommandOutcome { kLine, kNotStarted, kNoOutput, kTimedOut };

// Waits for the child until the deadline, then kills it with everything it
// started (its process group); the child is always reaped.
void EndChild(pid_t child, int64_t deadline) {
  for (;;) {
    int status;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) return;
    if (MonotonicMillis() >= deadline) {
      kill(-child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    usleep(10000);
  }
}

// Runs command through /bin/sh with arguments that the shell takes as they
// are ("$@": no expansion, substitution, quoting or splitting of theirs),
// and reads the first line of its standard output (at most
// kMaxCommandLine bytes, its line end included) within timeoutSeconds.
CommandOutcome RunCommandForFirstLine(const char *command, const std::vector<const char *> &arguments,
                                      int timeoutSeconds, std::string &line) {
  std::string script = std::string(command) + " \"$@\"";
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>("/bin/sh"));
  argv.push_back(const_cast<char *>("-c"));
  argv.push_back(script.data());
  argv.push_back(const_cast<char *>("sh"));
  for (const char *argument : arguments) argv.push_back(const_cast<char *>(argument));
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return CommandOutcome::kNotStarted;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  // A process group of its own, so that a command that does not finish in
  // time is ended with everything it started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child;
  int spawned = posix_spawn(&child, "/bin/sh", &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return CommandOutcome::kNotStarted;
  }

  const int64_t deadline = MonotonicMillis() + static_cast<int64_t>(timeoutSeconds) * 1000;
  CommandOutcome outcome = CommandOutcome::kNoOutput;
  line.clear();
  while (line.size() < kMaxCommandLine) {
    int64_t left = deadline - MonotonicMillis();
    if (left <= 0) {
      outcome = CommandOutcome::kTimedOut;
      break;
    }
    struct pollfd wanted = {pipeEnds[0], POLLIN, 0};
    int ready = poll(&wanted, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      outcome = CommandOutcome::kTimedOut;
      break;
    }
    char c;
    ssize_t count = read(pipeEnds[0], &c, 1);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    line.push_back(c);
    outcome = CommandOutcome::kLine;
    if (c == '\n') break;
  }
  // The rest of the output is not read; closing the pipe ends a command
  // that goes on writing.
  close(pipeEnds[0]);
  EndChild(child, outcome == CommandOutcome::kTimedOut ? MonotonicMillis() : deadline);
  return outcome;
}

// The command and its arguments as a user would type them, for traces and
// messages.
sstring CommandText(const char *command, const std::vector<const char *> &arguments) {
  sstring text = command;
  for (const char *argument : arguments) {
    text += " ";
    text += CleanUpForCommandLine(argument);
  }
  return text;
}

// Appends value with every line end and every occurrence of the delimiter
// taken out, so that it can neither shift the fields of its line nor the
// lines of the conversation.
void AppendFramedValue(std::string &line, const char *value, const sstring &delimiter) {
  size_t start = line.size();
  for (const char *p = value; *p; p++) {
    if (*p != '\n' && *p != '\r') line.push_back(*p);
  }
  const size_t n = delimiter.length();
  for (size_t at = line.find(delimiter.c_str(), start, n); at != std::string::npos;
       at = line.find(delimiter.c_str(), at > start + n ? at - n : start, n))
    line.erase(at, n);
}

}  // namespace

LogFilterResult LogFilter::DoDNSLookup_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  long field = StatementField_E(ts, then, 3, false);
  CHECK_E(ts, kReject);
  const char *value = EntryField_E(ts, entry, field);
  CHECK_E(ts, kReject);
  used = true;
  if (!IsIPNumber(value)) return kGotoNextFilter;
  const char *host = NSLookup_E(ts, value);
  CHECK_E(ts, kReject);
  SetEntryField_E(ts, entry, field, host);
  CHECK_E(ts, kReject);
  return kGotoNextFilter;
}

LogFilterResult LogFilter::DoSetFieldFromCommand_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  long field = StatementField_E(ts, then, 3, false);
  CHECK_E(ts, kReject);
  const long count = LogFieldCount(ts);
  if (fieldNamesList.empty()) {
    for (long i = 0; i < count; i++) {
      if (i) fieldNamesList += ",";
      fieldNamesList += GetFieldNameFromLogFieldNum(ts, i);
    }
  }
  std::vector<const char *> arguments;
  arguments.push_back(fieldNamesList.c_str());
  for (long i = 0; i < count; i++) {
    const char *value = EntryField_E(ts, entry, i);
    CHECK_E(ts, kReject);
    arguments.push_back(value);
  }
  const char *command = Branch(then).params[0].c_str();
  if (FilterTraceStream(ts)) {
    sstring text = CommandText(command, arguments);
    WriteFilterTrace(ts, {"Running command: ", text.c_str()});
  }

  std::string line;
  CommandOutcome outcome = RunCommandForFirstLine(command, arguments, lookupTimeoutSeconds, line);
  if (outcome != CommandOutcome::kLine) {
    sstring text = CommandText(command, arguments);
    if (outcome == CommandOutcome::kNotStarted)
      RAISE_ERROR_PARAMS(ts, "{ERROR_EXECUTE_COMMAND}", text);
    else if (outcome == CommandOutcome::kTimedOut)
      RAISE_ERROR_PARAMS(ts, "{ERROR_COMMAND_TIMED_OUT}", text, std::to_string(lookupTimeoutSeconds).c_str());
    else
      RAISE_ERROR_PARAMS(ts, "{ERROR_NO_COMMAND_OUTPUT}", text);
    return kReject;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  WriteFilterTrace(ts, {"Output of command: ", line.c_str()});
  SetEntryField_E(ts, entry, field, line.c_str());
  CHECK_E(ts, kReject);
  if (FilterTraceStream(ts)) {
    sstring name = GetFieldNameFromLogFieldNum(ts, field);
    WriteFilterTrace(ts, {"Set \"", name.c_str(), "\" field to ", line.c_str()});
  }
  used = true;
  return kGotoNextFilter;
}

LogFilterResult LogFilter::DoSetFieldsFromTCPIPServer_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  FilterBranch &branch = Branch(then);
  const sstring &server = branch.params[0];
  const sstring &delimiter = branch.params[1];
  const long count = LogFieldCount(ts);
  if (!branch.socket) {
    long colon = server.find(':');
    if (colon < 0) {
      RAISE_ERROR(ts, "{ERROR_NO_COLON_IN_FIELD_SERVER}");
      return kReject;
    }
    sstring host = server.substr(0, static_cast<unsigned long>(colon));
    unsigned short port =
        static_cast<unsigned short>(std::strtol(server.c_str() + colon + 1, nullptr, 10) & 0xFFFF);
    std::unique_ptr<PISocket> socket(
        new UnixSocket(ts, host.c_str(), port, false, true, lookupTimeoutSeconds));
    CHECK_E(ts, kReject);
    socket->readTimeoutSeconds = lookupTimeoutSeconds;
    socket->writeTimeoutSeconds = lookupTimeoutSeconds;
    branch.socket = socket.release();
    if (delimiter.empty()) {
      RAISE_ERROR(ts, "{ERROR_NO_FIELD_SERVER_DELIMITER}");
      return kReject;
    }
    scratch.clear();
    for (long i = 0; i < count; i++) {
      if (i) scratch.append(delimiter.c_str(), delimiter.length());
      sstring name = GetFieldNameFromLogFieldNum(ts, i);
      AppendFramedValue(scratch, name.c_str(), delimiter);
    }
    scratch.push_back('\n');
    WriteFilterTrace(ts, {"Writing field names to TCP/IP server: ", scratch.c_str()});
    branch.socket->WriteString_E(scratch.c_str());
    CHECK_E(ts, kReject);
  }
  if (delimiter.empty()) {
    RAISE_ERROR(ts, "{ERROR_NO_FIELD_SERVER_DELIMITER}");
    return kReject;
  }

  scratch.clear();
  for (long i = 0; i < count; i++) {
    const char *value = EntryField_E(ts, entry, i);
    CHECK_E(ts, kReject);
    if (i) scratch.append(delimiter.c_str(), delimiter.length());
    AppendFramedValue(scratch, value, delimiter);
  }
  // A line whose length with its line feed is a multiple of 128 gets one
  // more space before the line feed.
  if ((scratch.size() + 1) % 128 == 0) scratch.push_back(' ');
  scratch.push_back('\n');
  WriteFilterTrace(ts, {"Writing fields values to TCP/IP server: ", scratch.c_str()});
  branch.socket->WriteString_E(scratch.c_str());
  CHECK_E(ts, kReject);

  // The answer: one line, read within the time limit.
  scratch.clear();
  const int64_t deadline = MonotonicMillis() + static_cast<int64_t>(lookupTimeoutSeconds) * 1000;
  size_t lineEnd;
  for (;;) {
    lineEnd = scratch.find('\n');
    if (lineEnd != std::string::npos) break;
    if (scratch.size() > kMaxFieldServerAnswer) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_FIELD_SERVER_ANSWER_TOO_LONG}", server,
                         std::to_string(kMaxFieldServerAnswer).c_str());
      return kReject;
    }
    int64_t left = deadline - MonotonicMillis();
    branch.socket->readTimeoutSeconds = static_cast<int>(left > 0 ? (left + 999) / 1000 : 0);
    char buffer[4096];
    int received = left > 0 ? branch.socket->Read(buffer, sizeof buffer) : 0;
    CHECK_E(ts, kReject);
    if (received > 0) {
      scratch.append(buffer, static_cast<size_t>(received));
      continue;
    }
    if (received < 0) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_FIELD_SERVER_READ}", server, std::strerror(errno));
    } else if (branch.socket->eof) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_FIELD_SERVER_CLOSED}", server);
    } else {
      RAISE_ERROR_PARAMS(ts, "{ERROR_FIELD_SERVER_NO_ANSWER}", server,
                         std::to_string(lookupTimeoutSeconds).c_str());
    }
    return kReject;
  }
  // Only the first line counts; its line end is not part of the last value.
  if (lineEnd > 0 && scratch[lineEnd - 1] == '\r') lineEnd--;
  scratch.resize(lineEnd);
  WriteFilterTrace(ts, {"Read field values line from TCP/IP server: ", scratch.c_str()});

  // Pieces beyond the last log field are dropped.
  size_t start = 0;
  for (long i = 0; i < count; i++) {
    size_t end = scratch.find(delimiter.c_str(), start, delimiter.length());
    bool last = end == std::string::npos;
    if (last) end = scratch.size();
    char saved = scratch[end];
    scratch[end] = '\0';
    SetEntryField_E(ts, entry, i, scratch.c_str() + start);
    CHECK_E(ts, kReject);
    if (FilterTraceStream(ts)) {
      sstring name = GetFieldNameFromLogFieldNum(ts, i);
      WriteFilterTrace(ts, {"Set \"", name.c_str(), "\" field to ", scratch.c_str() + start});
    }
    scratch[end] = saved;
    if (last) break;
    start = end + delimiter.length();
  }
  used = true;
  return kGotoNextFilter;
}

void LogFilter::CloseAllFilterSockets_E(ThreadStruct &ts) {
  for (LogFilter *filter : LogFilterList(ts, false)) {
    for (FilterBranch *branch : {&filter->thenBranch, &filter->elseBranch}) {
      if (!branch->socket || !branch->socket->open) continue;
      branch->socket->WriteString_E("***END***\n");
      CHECK_E_VOID(ts);
    }
  }
  // Every connection ends with the run; the servers of the log parsing
  // filters get no end line.
  for (bool parsing : {false, true}) {
    for (LogFilter *filter : LogFilterList(ts, parsing)) {
      for (FilterBranch *branch : {&filter->thenBranch, &filter->elseBranch}) {
        delete branch->socket;
        branch->socket = nullptr;
      }
    }
  }
}
