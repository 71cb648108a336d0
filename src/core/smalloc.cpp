#include "core/smalloc.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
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

namespace {

// A block of size bytes (kLargeBlockBytes or more) at a huge page
// boundary, of whole huge pages (a huge page is only used where the
// block covers all of it), advised for them; free() takes it back.
void *AlignedLarge(unsigned long size) {
  if (size > ~0ul - kHugePageBytes) return nullptr;
  const unsigned long whole = (size + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void *block = nullptr;
  if (posix_memalign(&block, kHugePageBytes, whole) != 0) return nullptr;
  // Only advice: without huge pages the block works as well.
  madvise(block, whole, MADV_HUGEPAGE);
  return block;
}

}  // namespace

void *quarvel_large_block(unsigned long size, unsigned long alignment) {
  if (size == 0) size = 1;
  if (InjectedFailure()) return nullptr;
  if (size >= kLargeBlockBytes) return AlignedLarge(size);
  if (alignment <= 16) return std::malloc(size);
  void *block = nullptr;
  return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void *quarvel_malloc_large_E(ThreadStruct &ts, unsigned long size, const char *purpose, const char *,
                             unsigned long) {
  void *block = quarvel_large_block(size);
  if (!block) AllocationFailed(ts, size ? size : 1, purpose);
  return block;
}

void *quarvel_realloc_large_E(ThreadStruct &ts, void *block, unsigned long oldSize, unsigned long size,
                              const char *purpose, const char *file, unsigned long line) {
  if (size == 0) size = 1;
  if (!block) return quarvel_malloc_large_E(ts, size, purpose, file, line);
  if (size < kLargeBlockBytes) return quarvel_realloc_E(ts, block, size, purpose, file, line);
  void *moved = quarvel_malloc_large_E(ts, size, purpose, file, line);
  if (!moved) return nullptr;
  std::memcpy(moved, block, oldSize < size ? oldSize : size);
  std::free(block);
  return moved;
}
