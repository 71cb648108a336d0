#include "core/processor_time.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "core/files.h"

namespace {

// What the signal handler writes; prepared ahead, since a handler may only
// make system calls.  Reachable for the life of the process.
char *answerPartial = nullptr;
char *answerFinal = nullptr;
char *answerText = nullptr;
size_t answerLength = 0;

bool limited = false;
struct rlimit given;

// The soft limit of `seconds`, never above the one the process was given.
struct rlimit LimitFor(const struct rlimit &start, long seconds) {
  struct rlimit limit = start;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(seconds))
    limit.rlim_cur = static_cast<rlim_t>(seconds);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
  return limit;
}

char *Copy(const std::string &text) {
  char *copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void ProcessorTimeReached(int) {
  if (answerPartial && answerFinal && answerText)
    WriteAnswerFile(answerPartial, answerFinal, answerText, answerLength);
  _exit(1);
}

}  // namespace

void SetProcessorTimeAnswer(const std::string &partial, const std::string &final, const std::string &text) {
  answerPartial = Copy(partial);
  answerFinal = Copy(final);
  answerText = Copy(text);
  answerLength = text.size();
  struct sigaction action = {};
  action.sa_handler = ProcessorTimeReached;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXCPU, &action, nullptr);
}

long ProcessorTimeLimit(long seconds) {
  struct rlimit start;
  if (getrlimit(RLIMIT_CPU, &start) != 0) return seconds;
  return static_cast<long>(LimitFor(start, seconds).rlim_cur);
}

void LimitProcessorTime(long seconds) {
  if (getrlimit(RLIMIT_CPU, &given) != 0) return;
  struct rlimit limit = LimitFor(given, seconds);
  if (setrlimit(RLIMIT_CPU, &limit) == 0) limited = true;
}

void LiftProcessorTimeLimit() {
  if (!limited) return;
  setrlimit(RLIMIT_CPU, &given);
  limited = false;
}
