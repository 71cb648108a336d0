// Allocation wrappers: the only way the system takes memory for buffers.
//
// A failed allocation frees the emergency reserve of topTS's GlobalsStruct
// (once per process) so that the error can still be reported, sets PARAM1 to
// the size and PARAM2 to the purpose, raises "{ERROR_OUT_OF_MEMORY2}" (origin
// "smalloc") and returns null.  The purpose is a short English phrase naming
// what the memory is for.  The caller's file and line default to the call
// site; they are not used.
#pragma once

#include <source_location>

struct ThreadStruct;

// The size of the reserve the process entry takes at start.
inline constexpr unsigned long kEmergencyReserveSize = 50000;

// A new block of size bytes (0 is taken as 1); null with the error set.
void *quarvel_malloc_E(ThreadStruct &ts, unsigned long size, const char *purpose,
                       const char *file = std::source_location::current().file_name(),
                       unsigned long line = std::source_location::current().line());
// Resizes block like realloc.  Size 0 frees the block and returns null
// without error.  On failure the old block is untouched and still the
// caller's.
void *quarvel_realloc_E(ThreadStruct &ts, void *block, unsigned long size, const char *purpose,
                        const char *file = std::source_location::current().file_name(),
                        unsigned long line = std::source_location::current().line());
// Frees block; null is ignored.
void quarvel_free(const void *block, const char *file = std::source_location::current().file_name(),
                  unsigned long line = std::source_location::current().line());

// Blocks for large tables read at random (item tables, memos, hash tables
// of buffered keys), which the kernel may back with huge pages: a random
// read into many megabytes then misses the translation cache far less
// often.  A block of kLargeBlockBytes or more starts at a huge page
// boundary and is advised for huge pages (transparent huge pages in
// "madvise" mode serve it); a smaller one is an ordinary block.  Either is
// freed by quarvel_free.  quarvel_realloc_large_E keeps the first bytes of
// a block of oldSize bytes, like quarvel_realloc_E, but moves a large one
// to a new aligned block.  Errors as quarvel_malloc_E.
inline constexpr unsigned long kHugePageBytes = 2ul << 20;
inline constexpr unsigned long kLargeBlockBytes = kHugePageBytes;
void *quarvel_malloc_large_E(ThreadStruct &ts, unsigned long size, const char *purpose,
                             const char *file = std::source_location::current().file_name(),
                             unsigned long line = std::source_location::current().line());
void *quarvel_realloc_large_E(ThreadStruct &ts, void *block, unsigned long oldSize, unsigned long size,
                              const char *purpose,
                              const char *file = std::source_location::current().file_name(),
                              unsigned long line = std::source_location::current().line());
// The block of quarvel_malloc_large_E, aligned to alignment (a power of
// two) besides, without the error: null when memory is exhausted (for a
// container's allocator, which reports it its own way).
void *quarvel_large_block(unsigned long size, unsigned long alignment = 16);

// Fault injection for tests of the out-of-memory paths: after count more
// successful allocations through the wrappers, the next failCount ones fail
// as if memory were exhausted.  A negative count switches it off (the
// default).
void SetAllocationFailureAfter(long count, long failCount = 1);
