/*
 * Manages the blocks behind a thread's temporary strings. The inline allocators in the header
 * advance through the current block and come here when it is too small; the old block is then
 * retired, not freed, so texts already handed out stay valid until ResetTempString.
 */
#include "core/temp_string.h"

#include "core/errors.h"
#include "core/smalloc.h"

namespace {

// Retires the current block (when there is one) and makes a new block of
// the given capacity (capacity + extra bytes).
void NewCurrentBlock(ThreadStruct &ts, unsigned long capacity, unsigned long bytes) {
  if (ts.tempStringPool) ts.retiredTempStringPools->push_back(ts.tempStringPool);
  // Cleared before the allocation, so that a failure leaves a null pool, which the allocators test
  // for.
  ts.tempStringPool = nullptr;
  ts.tempStringPoolSize = 0;
  ts.tempStringPoolUsed = 0;
  char *block = static_cast<char *>(quarvel_malloc_E(ts, bytes, "allocating another temporary sstring pool"));
  if (!block) {
    RegisterCatchErrorLocationF(ts, "temp_string", __LINE__);
    return;
  }
  ts.tempStringPool = block;
  ts.tempStringPoolSize = capacity;
}

}  // namespace

void InitTempString_E(ThreadStruct &ts) {
  char *block =
      static_cast<char *>(quarvel_malloc_E(ts, kTempStringBlockSize, "initializing temporary string pool"));
  if (!block) {
    RegisterCatchErrorLocationF(ts, "temp_string", __LINE__);
    return;
  }
  ts.tempStringPool = block;
  ts.tempStringPoolSize = kTempStringBlockSize;
  ts.tempStringPoolUsed = 0;
}

void CleanupTempString(ThreadStruct &ts) {
  // The list may be null here when a context was never fully built.
  if (ts.retiredTempStringPools) {
    for (char *block : *ts.retiredTempStringPools) quarvel_free(block);
    ts.retiredTempStringPools->clear();
  }
  quarvel_free(ts.tempStringPool);
  ts.tempStringPool = nullptr;
  ts.tempStringPoolSize = 0;
  ts.tempStringPoolUsed = 0;
}

void GetAnotherTempStringPool_E(ThreadStruct &ts) {
  NewCurrentBlock(ts, kTempStringBlockSize, kTempStringBlockSize);
}

void GetAnotherTempStringPool_E(ThreadStruct &ts, unsigned long size) {
  // The extra byte lies beyond the recorded capacity.
  NewCurrentBlock(ts, size, size + 1);
}

void ResetTempString(ThreadStruct &ts) {
  for (char *block : *ts.retiredTempStringPools) quarvel_free(block);
  ts.retiredTempStringPools->clear();
  // Rewinding invalidates the texts in the current block too: later ones overwrite them.
  ts.tempStringPoolUsed = 0;
}
