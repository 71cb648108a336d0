// The IP-number cache: per GlobalsStruct, a map from IPv4 numbers to host
// names shared by every thread of that state, kept between runs in the
// cache file named by ip_numbers_cache_file.
//
// An open-addressing hash table of 8-byte slots (IP number, offset of the
// name in one growing pool of NUL-terminated names).  The number 0 marks an
// empty slot, so 0.0.0.0 is never found.  A full table grows by
// hash_table_expansion_factor (at least 2 when the option says less); the
// pool doubles.  Insertions and look-ups hold GlobalsStruct::ipCacheLock;
// the first use creates the cache under ipCacheInitLock.
//
// The cache file (all numbers unsigned 32-bit little-endian):
//   offset 0       1 byte   version 1
//   offset 1       4        P, the pool length
//   offset 5       P        the pool: NUL-terminated names
//   offset 5+P     4        N, the slot count
//   offset 9+P     8*N      the slots in table order: IP number, pool offset
// The file is written under a temporary name and renamed; a damaged file
// (no slots, offsets outside the pool, a pool without its final NUL, a file
// shorter or longer than its counts say) is refused whole and leaves the
// cache as it was.
#pragma once

#include <cstdint>

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;

struct IPCacheSlot {
  uint32_t ipNumber;    // 0: empty
  uint32_t poolOffset;  // 0 in an empty slot
};

inline constexpr unsigned char kIPCacheFileVersion = 1;
inline constexpr uint32_t kIPCacheInitialSlots = 1000;
inline constexpr uint32_t kIPCacheInitialPoolSize = 10000;
// Bound on the slot count (a table of 2 GiB).
inline constexpr uint32_t kIPCacheMaxSlots = 1u << 28;

// The cached host name of the IP text (a temporary string), or null.
const char *GetHostnameFromIPNumber_E(ThreadStruct &ts, const char *text);
// Stores the pair; the IP text is converted with GetIPNumberFromString.
void AddToDNSCache_E(ThreadStruct &ts, const char *text, const char *hostName);
// Stores the pair (a number cached before gets the new name).
void AddToIPNumberCache_E(ThreadStruct &ts, unsigned long ipNumber, const char *hostName);
// The index of the slot that holds ipNumber, or of the empty slot where it
// belongs; grows the table when there is neither.  0 after an error.  The
// caller holds ipCacheLock.
unsigned long FindIPCacheSlot_E(ThreadStruct &ts, unsigned long ipNumber);
// Grows the table by the expansion factor.  The caller holds ipCacheLock.
void ExpandIPCacheTable_E(ThreadStruct &ts);
// Creates the cache of ts's GlobalsStruct unless it exists: 1000 slots and a
// pool of 10000 bytes.
void InitIPNumberCache_E(ThreadStruct &ts);
// The path of the cache file: ip_numbers_cache_file unchanged when it holds
// a "/", else a file of that name in the LogAnalysisInfo directory.
sstring IPCacheFilePath_E(ThreadStruct &ts);
// Replaces the cache by the file's content when the file exists.
void ReadIPCacheFile_E(ThreadStruct &ts);
// Writes the cache to the file when it was changed.
void WriteIPCacheFile_E(ThreadStruct &ts);
// Frees the table and the pool; the cache counts as not created afterwards.
void CleanupIPNumberCache(GlobalsStruct &gs);
