// Temporary strings: NUL-terminated texts that an operation returns without
// the caller having to free them.  They live in a per-thread pool of large
// blocks held by the ThreadStruct and all die together at the thread's next
// ResetTempString.  Loops that make many of them reset once per pass; a text
// needed longer is copied into an sstring.
//
// A standard block is 100000 bytes; a text longer than that gets a block of
// exactly its size.  Texts are never moved or freed one by one.  Pools are
// per thread and take no lock.
#pragma once

#include <cstring>

#include "core/thread_struct.h"

inline constexpr unsigned long kTempStringBlockSize = 100000;

// Creates the thread's first pool (purpose "initializing temporary string
// pool").  On failure the allocation error stays set.
void InitTempString_E(ThreadStruct &ts);
// Frees every block (used by ~ThreadStruct).
void CleanupTempString(ThreadStruct &ts);
// Retires the current block and makes a new standard one.
void GetAnotherTempStringPool_E(ThreadStruct &ts);
// Retires the current block and makes one of capacity size (size + 1 bytes)
// for a single text that does not fit a standard block.
void GetAnotherTempStringPool_E(ThreadStruct &ts, unsigned long size);
// Frees every retired block and empties the current one, which is kept with
// whatever capacity it has.
void ResetTempString(ThreadStruct &ts);

// Places a copy of text in the pool and returns it; null with the error set
// when no block could be had (the producer then records its location and
// returns emptyString).
inline char *CopyToTempString_E(ThreadStruct &ts, const char *text, unsigned long n) {
  if (ts.tempStringPoolSize < ts.tempStringPoolUsed + n + 2 || !ts.tempStringPool) {
    if (n + 2 <= kTempStringBlockSize)
      GetAnotherTempStringPool_E(ts);
    else
      GetAnotherTempStringPool_E(ts, n + 1);
    if (!ts.tempStringPool) return nullptr;
  }
  char *copy = ts.tempStringPool + ts.tempStringPoolUsed;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  ts.tempStringPoolUsed += n + 1;
  return copy;
}
inline char *CopyToTempString_E(ThreadStruct &ts, const char *text) {
  return CopyToTempString_E(ts, text, std::strlen(text));
}

// Reserves room for a text of at most n bytes including its NUL, aligned to
// 8 bytes, which the caller then fills.  Null with the error set on failure.
inline char *AllocateTempString_E(ThreadStruct &ts, unsigned long n) {
  if (ts.tempStringPoolSize < ts.tempStringPoolUsed + n + 9 || !ts.tempStringPool) {
    if (n + 9 > kTempStringBlockSize)
      GetAnotherTempStringPool_E(ts, n + 8);
    else
      GetAnotherTempStringPool_E(ts);
    if (!ts.tempStringPool) return nullptr;
  }
  unsigned long offset = (ts.tempStringPoolUsed + 7) & ~7UL;
  ts.tempStringPoolUsed = offset + n + 1;
  return ts.tempStringPool + offset;
}
