#include "core/request_memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/files.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Prepared ahead: when new fails there is no memory left to build them.
// Reachable for the life of the process.
char *answerPartial = nullptr;
char *answerFinal = nullptr;
char *answerText = nullptr;
size_t answerLength = 0;
char *taskLogPath = nullptr;
char *taskLogLine = nullptr;
size_t taskLogLength = 0;

bool limited = false;
struct rlimit given;

char *Copy(const std::string &text) {
  char *copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void MemoryLimitReached() {
  int log = open(taskLogPath, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (log >= 0) {
    WriteAllBytes(log, taskLogLine, taskLogLength);
    close(log);
  }
  WriteAnswerFile(answerPartial, answerFinal, answerText, answerLength);
  _exit(1);
}

}  // namespace

uint64_t DefaultRequestMemoryLimit() {
  const uint64_t twoGig = uint64_t{2} << 30;
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return twoGig;
  return std::min(twoGig, static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4);
}

uint64_t RequestMemoryLimit(double configured) {
  if (configured < 1) return DefaultRequestMemoryLimit();
  return static_cast<uint64_t>(configured);
}

bool RequestMemoryLimitApplies() {
  return !kSanitized;
}

bool LimitRequestMemory(uint64_t bytes, const std::string &partial, const std::string &final,
                        const std::string &answer, const std::string &taskLog, const std::string &logLine) {
  if (!RequestMemoryLimitApplies() || limited) return false;
  if (getrlimit(RLIMIT_AS, &given) != 0) return false;
  struct rlimit limit = given;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > bytes) limit.rlim_cur = bytes;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
  answerPartial = Copy(partial);
  answerFinal = Copy(final);
  answerText = Copy(answer);
  answerLength = answer.size();
  taskLogPath = Copy(taskLog);
  taskLogLine = Copy(logLine);
  taskLogLength = logLine.size();
  std::set_new_handler(MemoryLimitReached);
  if (setrlimit(RLIMIT_AS, &limit) != 0) {
    std::set_new_handler(nullptr);
    return false;
  }
  limited = true;
  return true;
}

void LiftRequestMemoryLimit() {
  if (!limited) return;
  setrlimit(RLIMIT_AS, &given);
  std::set_new_handler(nullptr);
  limited = false;
}
