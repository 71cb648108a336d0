/*
 * Caps the address space with RLIMIT_AS and turns a failed new into a prepared answer and exit
 * status 1. LimitRequestMemory prepares the answer and installs the handler before it lowers the
 * limit, so the handler is ready for the first failure. While limited is set, a second limit is
 * refused, the answer can be replaced and given can be restored.
 */
#include "core/request_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "core/limit_answer.h"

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

// Prepared ahead: when new fails there is no memory left to build it.
LimitAnswer answer;

bool limited = false;
struct rlimit given;

void MemoryLimitReached() {
  answer.Write();
  // The handler must not return without freeing memory: new would try again and call it forever.
  _exit(1);
}

}  // namespace

uint64_t DefaultRequestMemoryLimit() {
  const uint64_t twoGig = uint64_t{2} << 30;
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return twoGig;
  // A machine with 4 GB gets 1 GB; from 8 GB upwards the limit stays at 2 GB.
  return std::min(twoGig, static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4);
}

uint64_t RequestMemoryLimit(double configured) {
  // Negative values and fractions such as 0.5 take the default too, not only 0.
  if (configured < 1) return DefaultRequestMemoryLimit();
  return static_cast<uint64_t>(configured);
}

bool RequestMemoryLimitApplies() {
  return !kSanitized;
}

bool LimitRequestMemory(uint64_t bytes, const std::string &partial, const std::string &final,
                        const std::string &text, const std::string &taskLog, const std::string &logLines) {
  if (!RequestMemoryLimitApplies() || limited) return false;
  if (getrlimit(RLIMIT_AS, &given) != 0) return false;
  struct rlimit limit = given;
  // Only the soft limit is lowered, so LiftRequestMemoryLimit can raise it again without
  // privileges.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > bytes) limit.rlim_cur = bytes;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
  answer.Prepare(partial, final, text, taskLog, logLines);
  std::set_new_handler(MemoryLimitReached);
  if (setrlimit(RLIMIT_AS, &limit) != 0) {
    // With no limit set, a failed new should throw std::bad_alloc again instead of ending the
    // process.
    std::set_new_handler(nullptr);
    return false;
  }
  limited = true;
  return true;
}

void SetRequestMemoryAnswer(const std::string &partial, const std::string &final, const std::string &text,
                            const std::string &taskLog, const std::string &logLines) {
  if (limited) answer.Prepare(partial, final, text, taskLog, logLines);
}

void LiftRequestMemoryLimit() {
  if (!limited) return;
  setrlimit(RLIMIT_AS, &given);
  std::set_new_handler(nullptr);
  // A new limit may be set after this, unlike the processor-time limit, which stays lifted.
  limited = false;
}
