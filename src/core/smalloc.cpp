#include "core/smalloc.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"

namespace {

// Test fault injection: allocations still allowed, then failures to give.
std::atomic<long> allowedBeforeFailure{0};
std::atomic<long> failuresLeft{0};

bool InjectedFailure() {
  if (failuresLeft.load() <= 0) return false;
  if (allowedBeforeFailure.fetch_sub(1) > 0) return false;
  return failuresLeft.fetch_sub(1) > 0;
}

PIMutex emergencyReserveLock;

// The error of an exhausted heap, after the reserve is given back so that
// the report itself can still allocate.
void AllocationFailed(ThreadStruct &ts, unsigned long size, const char *purpose) {
  if (topTS && topTS->globals) {
    void *reserve = nullptr;
    {
      MutexLockHolder hold(ts, emergencyReserveLock);
      reserve = topTS->globals->emergencyReserve;
      topTS->globals->emergencyReserve = nullptr;
    }
    std::free(reserve);
  }
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", sstring(std::to_string(size).c_str()));
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", purpose);
  ts.errorStream << "{ERROR_OUT_OF_MEMORY2}";
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, "smalloc", __LINE__);
}

}  // namespace

void SetAllocationFailureAfter(long count, long failCount) {
  failuresLeft.store(0);
  allowedBeforeFailure.store(count);
  failuresLeft.store(count < 0 ? 0 : failCount);
}

void *quarvel_malloc_E(ThreadStruct &ts, unsigned long size, const char *purpose, const char *,
                       unsigned long) {
  if (size == 0) size = 1;
  void *block = InjectedFailure() ? nullptr : std::malloc(size);
  if (!block) AllocationFailed(ts, size, purpose);
  return block;
}

void *quarvel_realloc_E(ThreadStruct &ts, void *block, unsigned long size, const char *purpose, const char *,
                        unsigned long) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  void *grown = InjectedFailure() ? nullptr : std::realloc(block, size);
  if (!grown) AllocationFailed(ts, size, purpose);
  return grown;
}

void quarvel_free(const void *block, const char *, unsigned long) {
  std::free(const_cast<void *>(block));
}
