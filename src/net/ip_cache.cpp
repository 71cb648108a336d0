/*
 * Keeps a table from IPv4 numbers to host names, shared between threads through GlobalsStruct, and
 * loads and saves it as one binary file. Names lie NUL-terminated in a pool, and an open-addressed
 * slot table pairs each number with its name's offset. Lookups and additions make sure the cache
 * exists, then take ipCacheLock and find the slot, enlarging a full table. The existence check
 * must come before the lock, because creating the cache takes that lock too. Loading replaces the
 * whole cache in memory; saving is skipped while ipCacheChanged is false.
 */
#include "net/ip_cache.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "net/file_replace.h"
#include "net/hostnames.h"
#include "net/net_hooks.h"
#include "net/net_trace.h"

namespace {

void Trace(ThreadStruct &ts, const sstring &line) {
  NetTrace(ts, OutputTypeDNSDetails, line);
}

IPCacheSlot *Slots(GlobalsStruct &gs) {
  return static_cast<IPCacheSlot *>(gs.ipCacheSlots);
}

bool CacheCreated(GlobalsStruct &gs) {
  // The acquire load pairs with the release store in InitIPNumberCache_E: a thread that sees true
  // also sees the pool and slots set before it.
  return __atomic_load_n(&gs.ipCacheInitialized, __ATOMIC_ACQUIRE);
}

// Call this without holding ipCacheLock. The usual case costs one atomic load and no mutex.
void EnsureCache_E(ThreadStruct &ts) {
  if (CacheCreated(*ts.globals)) return;
  InitIPNumberCache_E(ts);
  CHECK_E_VOID(ts);
}

// The slot of ip in a table of count slots: the one holding it or the empty
// one where it belongs; -1 when the table is full.
long Probe(const IPCacheSlot *slots, uint32_t count, uint32_t ip) {
  // The arithmetic wraps modulo 2^32. For ip 3 the hash is 4 * 9 + 3 = 39, so a table of 10 slots
  // is searched from slot 9, then 0, 1 and so on. The start depends on count, so slots cannot be
  // copied by position into a table of another size.
  uint32_t h = 4u * ip * ip + ip;
  uint32_t start = h % count;
  uint32_t i = start;
  do {
    // Stopping at the first empty slot is right only because entries are never removed one by one;
    // a gap in a run would hide the entries behind it.
    if (slots[i].ipNumber == 0 || slots[i].ipNumber == ip) return static_cast<long>(i);
    i = (i + 1 == count) ? 0 : i + 1;
  } while (i != start);
  return -1;
}

void Put32(std::string &out, uint32_t value) {
  // Lowest byte first on any machine: 0x01020304 is stored as 04 03 02 01, and Get32 reverses it.
  for (int i = 0; i < 4; i++) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t Get32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void RaiseDamaged(ThreadStruct &ts, const sstring &path, const char *reason, const char *file,
                  unsigned long line) {
  ts.errorStream << InertText(sstring("The IP number cache file ") + path + " is damaged (" + reason +
                              "); it was not used");
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, file, line);
}

bool ReadExactly(FILE *file, void *buffer, size_t length) {
  // A length of 0 succeeds without a read, which a file with an empty pool relies on.
  return length == 0 || fread(buffer, 1, length, file) == length;
}

void RaiseShortRead(ThreadStruct &ts, const sstring &path, uint64_t wanted, const char *file,
                    unsigned long line) {
  // Setting a parameter can itself fail; the function then returns and leaves that error in place
  // of the short-read one.
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(path));
  if (ts.errorOccurred) return;
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", UnsignedText(wanted));
  if (ts.errorOccurred) return;
  SetLanguageModuleLocalVariable_E(ts, "PARAM3", "less");
  if (ts.errorOccurred) return;
  ts.errorStream << "{ERROR_FILE_READ_SHORT}";
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, file, line);
}

}  // namespace

void InitIPNumberCache_E(ThreadStruct &ts) {
  GlobalsStruct &gs = *ts.globals;
  MutexLockHolder initHolder(ts, ipCacheInitLock);
  // Tested again under ipCacheInitLock, since another thread may have created the cache while this
  // one waited.
  if (CacheCreated(gs)) return;
  MutexLockHolder holder(ts, gs.ipCacheLock);
  char *pool = static_cast<char *>(
      quarvel_malloc_E(ts, kIPCacheInitialPoolSize, "initializing IP cache hostnames pool"));
  CHECK_E_VOID(ts);
  IPCacheSlot *slots = static_cast<IPCacheSlot *>(
      quarvel_malloc_E(ts, sizeof(IPCacheSlot) * kIPCacheInitialSlots, "initializing IP cache hash table"));
  if (ts.errorOccurred) {
    // Nothing has been published yet, so the pool is freed here and a later call can start afresh.
    quarvel_free(pool);
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  // Zeroed memory makes every slot empty, as ipNumber 0 means unused.
  memset(slots, 0, sizeof(IPCacheSlot) * kIPCacheInitialSlots);
  gs.ipCachePool = pool;
  gs.ipCachePoolSize = kIPCacheInitialPoolSize;
  gs.ipCachePoolUsed = 0;
  gs.ipCacheSlots = slots;
  gs.ipCacheSlotCount = kIPCacheInitialSlots;
  gs.ipCacheChanged = true;
  // Must stay the last store: other threads use the fields above as soon as they see this flag.
  __atomic_store_n(&gs.ipCacheInitialized, true, __ATOMIC_RELEASE);
}

// The calls from lookups and additions run with ipCacheLock held, as the table is replaced here.
// Slot indexes and pointers obtained earlier are invalid afterwards.
void ExpandIPCacheTable_E(ThreadStruct &ts) {
  GlobalsStruct &gs = *ts.globals;
  long factor = NetOptionLong_E(ts, "hash_table_expansion_factor");
  CHECK_E_VOID(ts);
  // A factor of 1 (or less) would leave a full table full.
  if (factor < 2) factor = 2;
  uint64_t oldCount = gs.ipCacheSlotCount;
  uint64_t newCount = oldCount * static_cast<uint64_t>(factor);
  // The division detects a product that wrapped past 64 bits. Either way the size is cut to the
  // maximum, so the last growth step may be smaller than the factor asks.
  if (newCount > kIPCacheMaxSlots || newCount / static_cast<uint64_t>(factor) != oldCount)
    newCount = kIPCacheMaxSlots;
  // The table is already at its maximum. Raising an error here also keeps FindIPCacheSlot_E from
  // looping forever.
  if (newCount <= oldCount) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_IP_CACHE_FULL}", UnsignedText(oldCount));
    return;
  }
  IPCacheSlot *slots = static_cast<IPCacheSlot *>(quarvel_malloc_E(
      ts, static_cast<unsigned long>(sizeof(IPCacheSlot) * newCount), "expanding IP cache hash table"));
  CHECK_E_VOID(ts);
  memset(slots, 0, sizeof(IPCacheSlot) * newCount);
  IPCacheSlot *old = Slots(gs);
  for (uint64_t i = 0; i < oldCount; i++) {
    if (old[i].ipNumber == 0) continue;
    // Each entry is placed anew for the larger count. Pool offsets stay valid because the pool
    // does not move.
    long at = Probe(slots, static_cast<uint32_t>(newCount), old[i].ipNumber);
    if (at >= 0) slots[at] = old[i];
  }
  quarvel_free(old);
  gs.ipCacheSlots = slots;
  gs.ipCacheSlotCount = static_cast<unsigned long>(newCount);
}

// Returns the slot that holds the number or the empty one where it belongs, so callers compare
// ipNumber to tell them apart. Even a mere lookup can enlarge the table, when it is full and lacks
// the number. The 0 returned on failure is also a valid index, so check the error first.
unsigned long FindIPCacheSlot_E(ThreadStruct &ts, unsigned long ipNumber) {
  GlobalsStruct &gs = *ts.globals;
  uint32_t ip = static_cast<uint32_t>(ipNumber);
  for (;;) {
    long at = Probe(Slots(gs), static_cast<uint32_t>(gs.ipCacheSlotCount), ip);
    if (at >= 0) return static_cast<unsigned long>(at);
    ExpandIPCacheTable_E(ts);
    CHECK_E(ts, 0);
  }
}

void AddToIPNumberCache_E(ThreadStruct &ts, unsigned long ipNumber, const char *hostName) {
  GlobalsStruct &gs = *ts.globals;
  if (!hostName) hostName = "";
  if (static_cast<uint32_t>(ipNumber) == 0) return;  // 0 marks an empty slot
  EnsureCache_E(ts);
  CHECK_E_VOID(ts);
  Trace(ts, "Acquiring IP cache lock...");
  MutexLockHolder holder(ts, gs.ipCacheLock);
  Trace(ts, "Acquired IP cache lock...");
  Trace(ts, sstring("Looking up cache slot for ip ") + UnsignedText(ipNumber));
  unsigned long slot = FindIPCacheSlot_E(ts, ipNumber);
  CHECK_E_VOID(ts);
  uint64_t length = strlen(hostName);
  Trace(ts, sstring("Adding hostname of length ") + UnsignedText(length) + " to pool");
  // Grows until the name and its NUL fit with at least one byte to spare. With size 100, 90 used
  // and a name of 9, 9 + 90 + 1 reaches 100 and the pool grows to 201. A pool loaded from a file
  // is exactly full, so the first addition after loading grows it.
  while (length + gs.ipCachePoolUsed + 1 >= gs.ipCachePoolSize) {
    Trace(ts, sstring("Expanding cache pool (size=") + UnsignedText(gs.ipCachePoolSize) + ")");
    // The + 1 lets even a pool of size 0 grow: 0, 1, 3, 7.
    uint64_t newSize = 2 * static_cast<uint64_t>(gs.ipCachePoolSize) + 1;
    // Offsets and the pool length are stored in 32 bits, in the slots as well as in the file.
    if (newSize > 0xFFFFFFFFull) {
      RAISE_ERROR(ts, "{ERROR_IP_CACHE_POOL_FULL}");
      return;
    }
    char *pool = static_cast<char *>(
        quarvel_malloc_E(ts, static_cast<unsigned long>(newSize), "expanding IP cache hostnames pool"));
    CHECK_E_VOID(ts);
    if (gs.ipCachePoolUsed) memcpy(pool, gs.ipCachePool, gs.ipCachePoolUsed);
    quarvel_free(gs.ipCachePool);
    gs.ipCachePool = pool;
    gs.ipCachePoolSize = static_cast<unsigned long>(newSize);
  }
  Trace(ts, sstring("Setting cache slot for ip ") + UnsignedText(ipNumber));
  // The slot is written only after the pool has room, so a failed expansion leaves the entry as it
  // was.
  IPCacheSlot &entry = Slots(gs)[slot];
  entry.ipNumber = static_cast<uint32_t>(ipNumber);
  // For a number already present this redirects the slot to the new name; the bytes of the old
  // name stay in the pool.
  entry.poolOffset = static_cast<uint32_t>(gs.ipCachePoolUsed);
  Trace(ts, sstring("Adding hostname to cache pool ") + hostName);
  memcpy(gs.ipCachePool + gs.ipCachePoolUsed, hostName, length + 1);
  gs.ipCachePoolUsed += static_cast<unsigned long>(length + 1);
  Trace(ts, sstring("Added hostname to cache pool ") + (gs.ipCachePool + entry.poolOffset));
  gs.ipCacheChanged = true;
  Trace(ts, "Releasing cache lock");
}

void AddToDNSCache_E(ThreadStruct &ts, const char *text, const char *hostName) {
  AddToIPNumberCache_E(ts, GetIPNumberFromString(text), hostName);
  CHECK_E_VOID(ts);
}

const char *GetHostnameFromIPNumber_E(ThreadStruct &ts, const char *text) {
  GlobalsStruct &gs = *ts.globals;
  EnsureCache_E(ts);
  CHECK_E(ts, emptyString);
  uint32_t ip = GetIPNumberFromString(text);
  MutexLockHolder holder(ts, gs.ipCacheLock);
  unsigned long slot = FindIPCacheSlot_E(ts, ip);
  CHECK_E(ts, emptyString);
  const IPCacheSlot &entry = Slots(gs)[slot];
  // Null means that the number is not cached, while an empty string without an error is a name
  // stored as empty.
  if (entry.ipNumber == 0 || entry.poolOffset >= gs.ipCachePoolUsed) return nullptr;
  // Copied while the lock is held, because an addition by another thread may free and replace the
  // pool.
  char *copy = CopyToTempString_E(ts, gs.ipCachePool + entry.poolOffset);
  if (!copy) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return emptyString;
  }
  return copy;
}

sstring IPCacheFilePath_E(ThreadStruct &ts) {
  sstring name = NetOptionText_E(ts, "ip_numbers_cache_file");
  CHECK_E(ts, sstring());
  if (name.empty()) {
    RAISE_ERROR(ts, "{ERROR_NO_IP_CACHE_FILE}");
    return sstring();
  }
  // A name with a slash is used as a path as it stands; any other is appended to the directory
  // text, and no separator is added.
  if (name.contains('/')) return name;
  return GetLogAnalysisInfoDirectory() + name;
}

void ReadIPCacheFile_E(ThreadStruct &ts) {
  GlobalsStruct &gs = *ts.globals;
  sstring path = IPCacheFilePath_E(ts);
  CHECK_E_VOID(ts);
  // The cache must exist before the loaded data is installed, or a later first use would run the
  // initialization and overwrite it.
  EnsureCache_E(ts);
  CHECK_E_VOID(ts);
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return;  // no cache yet
  struct stat info;
  // Tests the file already opened, not the path, so the size used in the checks below belongs to
  // the file being read.
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    fclose(file);
    RaiseDamaged(ts, path, "not a regular file", __FILE__, __LINE__);
    return;
  }
  uint64_t size = static_cast<uint64_t>(info.st_size);
  unsigned char header[5];
  if (!ReadExactly(file, header, 1)) {
    fclose(file);
    RaiseShortRead(ts, path, 1, __FILE__, __LINE__);
    return;
  }
  if (header[0] != kIPCacheFileVersion) {
    // Closed first, because each parameter call below can return early.
    fclose(file);
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(path));
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, "PARAM2", "1");
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, "PARAM3", UnsignedText(header[0]));
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, "{ERROR_IP_CACHE_VERSION}");
    return;
  }
  if (size < 9 || !ReadExactly(file, header + 1, 4)) {
    fclose(file);
    RaiseDamaged(ts, path, "the file is shorter than its header", __FILE__, __LINE__);
    return;
  }
  uint64_t poolLength = Get32(header + 1);
  // Computed in 64 bits, so a huge length cannot wrap. The test comes before the allocation, which
  // is thereby bounded by the size of the file.
  if (5 + poolLength + 4 > size) {
    fclose(file);
    RaiseDamaged(ts, path, "the host-name pool reaches past the end of the file", __FILE__, __LINE__);
    return;
  }
  char *pool = static_cast<char *>(
      quarvel_malloc_E(ts, static_cast<unsigned long>(poolLength), "reading IP number cache pool"));
  if (ts.errorOccurred) {
    fclose(file);
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  unsigned char countBytes[4];
  if (!ReadExactly(file, pool, poolLength) || !ReadExactly(file, countBytes, 4)) {
    fclose(file);
    quarvel_free(pool);
    RaiseShortRead(ts, path, 9 + poolLength, __FILE__, __LINE__);
    return;
  }
  // Layout: 1 version byte, 4 bytes pool length, the pool, 4 bytes slot count, then 8 bytes for
  // each slot. A pool of 20 bytes and 3 slots need exactly 9 + 20 + 24 = 53 bytes. A count of 0 is
  // refused because Probe divides by it.
  uint64_t slotCount = Get32(countBytes);
  const char *damage = nullptr;
  if (slotCount == 0)
    damage = "it has no slots";
  else if (slotCount > kIPCacheMaxSlots)
    damage = "it has too many slots";
  else if (9 + poolLength + 8 * slotCount != size)
    damage = size < 9 + poolLength + 8 * slotCount ? "the file is shorter than its slot table"
                                                   : "the file is longer than its slot table";
  else if (poolLength > 0 && pool[poolLength - 1] != '\0')
    damage = "the host-name pool does not end with a NUL";
  if (damage) {
    fclose(file);
    quarvel_free(pool);
    RaiseDamaged(ts, path, damage, __FILE__, __LINE__);
    return;
  }
  IPCacheSlot *slots = static_cast<IPCacheSlot *>(quarvel_malloc_E(
      ts, static_cast<unsigned long>(sizeof(IPCacheSlot) * slotCount), "reading IP number cache hash table"));
  if (ts.errorOccurred) {
    fclose(file);
    quarvel_free(pool);
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  bool shortRead = false;
  for (uint64_t i = 0; i < slotCount && !damage; i++) {
    unsigned char bytes[8];
    if (!ReadExactly(file, bytes, 8)) {
      shortRead = true;
      break;
    }
    slots[i].ipNumber = Get32(bytes);
    slots[i].poolOffset = Get32(bytes + 4);
    // Together with the NUL required at the end of the pool, this makes each used offset lead to a
    // terminated string. Empty slots may hold any offset.
    if (slots[i].ipNumber != 0 && slots[i].poolOffset >= poolLength)
      damage = "a slot points outside the pool";
  }
  fclose(file);
  if (shortRead || damage) {
    quarvel_free(pool);
    quarvel_free(slots);
    // The size matched before, so a short read here means a read failure or a file that changed
    // meanwhile.
    if (shortRead)
      RaiseShortRead(ts, path, size, __FILE__, __LINE__);
    else
      RaiseDamaged(ts, path, damage, __FILE__, __LINE__);
    return;
  }
  // Taken only now that all the data is checked: other threads keep using the old cache during the
  // read, and a failed load leaves it untouched.
  MutexLockHolder holder(ts, gs.ipCacheLock);
  quarvel_free(gs.ipCachePool);
  quarvel_free(gs.ipCacheSlots);
  gs.ipCachePool = pool;
  gs.ipCachePoolSize = static_cast<unsigned long>(poolLength);
  gs.ipCachePoolUsed = static_cast<unsigned long>(poolLength);
  gs.ipCacheSlots = slots;
  // The slots keep their file positions, which are valid only with this same count, as the hash
  // start depends on it.
  gs.ipCacheSlotCount = static_cast<unsigned long>(slotCount);
  // Memory now matches the file, so WriteIPCacheFile_E does nothing until a name is added.
  gs.ipCacheChanged = false;
}

void WriteIPCacheFile_E(ThreadStruct &ts) {
  GlobalsStruct &gs = *ts.globals;
  sstring path = IPCacheFilePath_E(ts);
  CHECK_E_VOID(ts);
  EnsureCache_E(ts);
  CHECK_E_VOID(ts);
  std::string image;
  {
    // The image is built under the lock and written after the lock's block ends, so lookups do not
    // wait for the disk.
    MutexLockHolder holder(ts, gs.ipCacheLock);
    if (!gs.ipCacheChanged) return;
    image.reserve(9 + gs.ipCachePoolUsed + 8 * gs.ipCacheSlotCount);
    image += static_cast<char>(kIPCacheFileVersion);
    Put32(image, static_cast<uint32_t>(gs.ipCachePoolUsed));
    // Only the used part of the pool is saved, not its spare capacity.
    image.append(gs.ipCachePool, gs.ipCachePoolUsed);
    Put32(image, static_cast<uint32_t>(gs.ipCacheSlotCount));
    const IPCacheSlot *slots = Slots(gs);
    for (unsigned long i = 0; i < gs.ipCacheSlotCount; i++) {
      Put32(image, slots[i].ipNumber);
      Put32(image, slots[i].poolOffset);
    }
  }
  ReplacementFile file;
  file.Open_E(ts, path.c_str(), "{ERROR_WRITE_FILE}", "{ERROR_FILE_WRITE_SHORT}");
  CHECK_E_VOID(ts);
  file.Write_E(ts, image.data(), image.size());
  CHECK_E_VOID(ts);
  file.Commit_E(ts);
  CHECK_E_VOID(ts);
}

// Takes no lock, so no other thread may be using the cache. The cleared pointers and flag make a
// second call harmless and let a later use create a new cache.
void CleanupIPNumberCache(GlobalsStruct &gs) {
  quarvel_free(gs.ipCachePool);
  quarvel_free(gs.ipCacheSlots);
  gs.ipCachePool = nullptr;
  gs.ipCacheSlots = nullptr;
  gs.ipCacheSlotCount = 0;
  gs.ipCachePoolSize = 0;
  gs.ipCachePoolUsed = 0;
  __atomic_store_n(&gs.ipCacheInitialized, false, __ATOMIC_RELEASE);
}
