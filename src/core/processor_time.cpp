/*
 * Caps the processor time of the process with RLIMIT_CPU and ends it with a prepared answer when
 * SIGXCPU arrives. SetProcessorTimeAnswer comes first, since the default action of SIGXCPU ends
 * the process without an answer. Each new limit is computed from given, the starting limit, which
 * LiftProcessorTimeLimit restores.
 */
#include "core/processor_time.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/limit_answer.h"

namespace {

LimitAnswer answer;
bool handlerSet = false;

// The limit the process was started with, read once, before the first
// limit of its own.
bool givenKnown = false;
struct rlimit given;
bool limited = false;
bool lifted = false;

// The soft limit of `seconds`, never above the one the process was given.
struct rlimit LimitFor(const struct rlimit &start, long seconds) {
  // For 60 seconds, an unlimited start gives 60 and a soft limit of 30 stays 30. The hard limit is
  // kept, so the soft one can be raised again later.
  struct rlimit limit = start;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(seconds))
    limit.rlim_cur = static_cast<rlim_t>(seconds);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
  return limit;
}

bool Given() {
  if (!givenKnown && getrlimit(RLIMIT_CPU, &given) == 0) givenKnown = true;
  return givenKnown;
}

void ProcessorTimeReached(int) {
  answer.Write();
  // _exit skips atexit handlers and static destructors, which must not run inside a signal
  // handler.
  _exit(1);
}

}  // namespace

void SetProcessorTimeAnswer(const std::string &partial, const std::string &final, const std::string &text,
                            const std::string &taskLog, const std::string &logLines) {
  answer.Prepare(partial, final, text, taskLog, logLines);
  if (handlerSet) return;
  struct sigaction action = {};
  action.sa_handler = ProcessorTimeReached;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXCPU, &action, nullptr);
  handlerSet = true;
}

long ProcessorTimeLimit(long seconds) {
  if (!Given()) return seconds;
  return static_cast<long>(LimitFor(given, seconds).rlim_cur);
}

void LimitProcessorTime(long seconds) {
  if (lifted || !Given()) return;
  struct rlimit limit = LimitFor(given, seconds);
  if (setrlimit(RLIMIT_CPU, &limit) == 0) limited = true;
}

void LiftProcessorTimeLimit() {
  // Set even when no limit is in force, so that a later LimitProcessorTime does nothing.
  lifted = true;
  if (!limited) return;
  setrlimit(RLIMIT_CPU, &given);
  limited = false;
}
