// DatabaseInfo: the database state of one profile.
//
// Every GlobalsStruct makes one (through hooks.NewDatabaseInfo) and records
// itself as its owner; a request that takes up a resident configuration
// points its GlobalsStruct at another state's DatabaseInfo and must never
// free it.  It holds where the database lives, the database fields and
// cross-reference groups of the profile, the in-memory tables (segments,
// item tables, subitem lists, read caches) and the bookkeeping of writing and
// consolidating.  Members are guarded by the locks named beside them; the
// rest belong to the thread that runs the action.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/pithreads.h"
#include "core/sstring.h"

class Database;

struct ThreadStruct;
struct GlobalsStruct;
class Database;
class DatabaseFieldInfo;
class IntegerLists;
class XrefGroup;
class SessionsInfo;

// The item table of one database field (itemnums.h).  Arrays come from
// quarvel_malloc_E and are freed by CleanupItemNums.
struct ItemTable {
  char *pool = nullptr;  // stored texts, each with its NUL
  uint32_t poolCapacity = 0;
  uint32_t poolUsed = 0;
  uint32_t *offsets = nullptr;  // element n: offset of item n in the pool
  uint32_t offsetsCapacity = 0;
  uint32_t numItems = 0;
  uint32_t *slots = nullptr;  // item number per slot, 0 = free
  uint32_t slotCount = 0;
  uint32_t *superItemsCache = nullptr;  // offsetsCapacity elements
  int itemsChanged = 1;
  int caseSensitive = 0;
};

// The totals of a group's root entry (every field at its root item), which
// no entry of the group exceeds: found by the first chunk read of the
// group's segments, forgotten whenever a segment is written or the segments
// are freed.
struct GroupRootBound {
  enum State : uint8_t { kUnknown, kFetching, kKnown, kNone };
  State state = kUnknown;
  uint64_t hits = 0, pageViews = 0, visitors = 0;
  double bytes = 0;
};

// Locks by database field: field f's item table (or subitem lists) is
// guarded by lock f % kCount, so that threads walking different fields (the
// feeding threads that share out the groups) do not wait on each other, as
// they did on one lock for every field.  Each lock has a cache line of its
// own.  Disabled, they do nothing (one thread owns the tables).
class FieldLocks {
 public:
  static constexpr size_t kCount = 64;
  PIMutex &Of(long f) { return slots_[static_cast<size_t>(f) % kCount].lock; }
  void SetDisabled(bool disabled) {
    for (Slot &slot : slots_) slot.lock.disabled = disabled ? 1 : 0;
  }

 private:
  struct alignas(64) Slot {
    PIMutex lock;
  };
  Slot slots_[kCount];
};

// A start of item-table generations no other database of the process had.
uint64_t FirstItemTablesGeneration();

class DatabaseInfo {
 public:
  explicit DatabaseInfo(GlobalsStruct *owner);
  // Deletes the database fields; the database state proper is freed before
  // by CleanupDatabase_E, and only by the owner.
  ~DatabaseInfo();
  DatabaseInfo(const DatabaseInfo &) = delete;
  DatabaseInfo &operator=(const DatabaseInfo &) = delete;

  // With inUse false the directory as set; with true the directory in use:
  // the directory without its trailing "/", the suffix and "/".
  const sstring &DatabaseDirectory(ThreadStruct &ts, bool inUse);
  void SetDatabaseDirectory(ThreadStruct &ts, const char *dir);
  void SetDatabaseDirectorySuffix(const char *suffix);

  // The text of the "info" file, and one statement of it.
  sstring GetInfoString_E(ThreadStruct &ts);
  void SetInfoParam_E(ThreadStruct &ts, const sstring &name, const sstring &value);

  sstring directory;
  sstring directorySuffix;
  sstring directoryPath;  // cache; empty = not computed
  // A rebuild is being written into the "__su" copy beside the database.
  bool freshBuildAside = false;
  // While a conversion reads the files it copied from an old database into
  // the copy, that database's directory: messages name those files by
  // their old paths (LiveDatabasePath).
  sstring copiedFrom;
  // A built database was read: each of its groups has a hits folder with
  // every segment file, and one that is missing is damage, not an empty
  // segment.
  bool segmentFilesRequired = false;
  // While a writer connects: the segment numbers ("db<J>") its one listing
  // of each hits folder found, by the folder's path.
  std::unordered_map<std::string, std::vector<long>> listedSegments;
  // The old database that a completed safe update moved aside, removed on
  // a thread of its own while the run writes its records; joined by
  // FinishOldDatabaseRemoval_E, which reports a removal that failed.
  std::thread oldDatabaseRemoval;
  sstring oldDatabaseRemovalPath;
  std::atomic<bool> oldDatabaseRemovalFailed{false};
  // This run has marked its update in place as under way
  // (MarkInPlaceUpdate_E); inPlaceUpdateLock guards writing the marker.
  std::atomic<bool> inPlaceUpdateMarked{false};
  PIMutex inPlaceUpdateLock;
  GlobalsStruct *owner;
  uint32_t residentUseCount = 0;
  int64_t lastUseTime = 0;
  PIMutex queryLock;
  FieldLocks itemTableLocks;
  FieldLocks subitemLocks;
  int64_t databaseConfigTime = 0;
  int64_t profileFileTime = 0;
  int initialized = 0;

  // Cross-reference groups, in list order (the group number); owned.
  std::vector<XrefGroup *> xrefGroups;

  // The segment matrix [group][segment]; owned; made by CreateAllDatabases_E.
  bool segmentsMade = false;
  uint32_t numSegmentGroups = 0;
  std::vector<std::vector<Database *>> segments;
  std::atomic<double> segmentTablesMemory{0};

  // Item tables, one per database field, and the root items.
  std::vector<ItemTable> itemTables;
  std::vector<uint32_t> rootItems;
  // Counts the times the item tables were made, read or recoded, so that a
  // thread's memo of item numbers (superitems.h) knows when it went stale.
  // Each database of the process counts from its own start: a memo keyed by
  // a database's address and generation never takes a later database made
  // at the same address for the one it knew.
  std::atomic<uint64_t> itemTablesGeneration{FirstItemTablesGeneration()};

  int64_t lastIndicesWriteTime = 0;
  int64_t nextConsolidationTime = 0;
  SessionsInfo *sessionsInfo = nullptr;
  sstring sessionsInfoPageFilter;
  // Bytes held by the hit arrays of the live sessions (sessions/session.h).
  uint64_t sessionsMemoryUsage = 0;

  // The totals of each group's root entry, which bound its other entries
  // (database.cpp).
  std::vector<GroupRootBound> rootBounds;

  // The two generations of the query read cache, one per group; owned.
  std::vector<Database *> newReadCache, oldReadCache;
  long readCacheSize = 5000;
  long accessChunkSize = 1024;
  long numSegments = 10;
  double writeBufferSize = 10.0 * 1024 * 1024;
  // database_file_permissions as read when the database was connected (-1
  // before): the threads that write buffers out take it from here rather
  // than from the shared configuration.
  long filePermissions = -1;
  double maximumSessionMemory = 0;
  double diskWriteBufferSize = 200.0 * 1024 * 1024;
  // The bytes of the largest segment table written; the threads that write
  // segments at once raise it together (NoteSegmentBytes).
  std::atomic<uint32_t> largestSegmentMemory{0};
  void NoteSegmentBytes(size_t bytes) {
    const uint32_t now = static_cast<uint32_t>(bytes);
    uint32_t seen = largestSegmentMemory.load(std::memory_order_relaxed);
    while (bytes > seen &&
           !largestSegmentMemory.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }

  // The database fields, owned; filled by the database-field reader.
  std::vector<DatabaseFieldInfo *> databaseFields;
  int useXrefGroupHitsDirectories = 0;
  int useOlderHitsDirectories = 0;
  // Subitem lists, one per database field; owned.
  std::vector<IntegerLists *> subitemLists;
  sstring processedFilenames;
  int readCacheDisabled = 0;
  PIMutex sessionDataLock;
  PIMutex consolidationStepLock, consolidationScanLock, bufferDumpLock;
  uint32_t completedChunkCounter = 0;
  PIMutex chunkCounterLock;
  // Files written into the safe update's unfinished copy without a sync of
  // their own; each is synced before the copy is marked complete.
  std::vector<sstring> unsyncedFiles;
  PIMutex unsyncedFilesLock;
  int64_t lastChunkScanTime = 0;
  // The final consolidation's memory: what the segments merged side by
  // side may hold together, by their estimates (one segment alone is merged
  // whatever it holds); per group and segment the bytes its merge is
  // expected to hold; the expected bytes of the merges running, and how
  // many merges have ended (under finalMergeLock).  A large segment's
  // estimate counts every chunk's copy of its entries, two to four times
  // the segment it makes, so the budget lets a few merge side by side.
  double finalMergeMemory = 768.0 * 1024 * 1024;
  std::vector<std::vector<double>> finalMergeEstimates;
  std::mutex finalMergeLock;
  std::condition_variable finalMergeEnded;
  double finalMergeBytes = 0;
  uint64_t finalMergesEnded = 0;
  // Chunks of the write buffers kept in memory instead of written as chunk
  // files while they fit in the write buffer's size: each with its segment,
  // its completion number, the file it would have gone to and its bytes.
  // Once one does not fit they are all written out, in their order, and the
  // run's later chunks go to their files (under keptChunksLock).
  // A chunk moves without copying its bytes, so that the list grows and
  // is sorted without copying them (the path's text type has no moves of
  // its own, which would leave a list growing to copy every chunk).
  struct KeptChunk {
    Database *segment;
    uint64_t completion;
    sstring path;
    std::string bytes;
    KeptChunk(Database *s, uint64_t n, const sstring &p, std::string &&b)
        : segment(s), completion(n), path(p), bytes(std::move(b)) {}
    KeptChunk(KeptChunk &&other) noexcept
        : segment(other.segment), completion(other.completion), bytes(std::move(other.bytes)) {
      path.swap(other.path);
    }
    KeptChunk &operator=(KeptChunk &&other) noexcept {
      segment = other.segment;
      completion = other.completion;
      path.swap(other.path);
      bytes = std::move(other.bytes);
      return *this;
    }
    KeptChunk(const KeptChunk &) = delete;
    KeptChunk &operator=(const KeptChunk &) = delete;
  };
  // The room for kept chunks (below 0: the write buffer's size, at most
  // half the disk write buffer).
  double keptChunksRoom = -1;
  std::vector<KeptChunk> keptChunks;
  double keptChunkBytes = 0;
  std::atomic<bool> keptChunksWritten{false};
  std::mutex keptChunksLock;
  int consolidationComplete = 0;
  int finalConsolidation = 0;
  int buffersWritten = 0;
  int rehashWhileConsolidating = 0;
};

// The DatabaseInfo of the thread's GlobalsStruct; null when it has none.
DatabaseInfo *GetDatabaseInfo(ThreadStruct &ts);
// The same, failing with "{ERROR_INTERNAL_MISC}" when there is none.
DatabaseInfo *RequireDatabaseInfo_E(ThreadStruct &ts);
// The number of database fields of the state's DatabaseInfo (0 without one).
long NumDatabaseFields(GlobalsStruct &globals);
long NumDatabaseFields(ThreadStruct &ts);
// Whether globals is the recorded owner of its DatabaseInfo.
bool OwnsDatabaseInfo(GlobalsStruct &globals);

// Registers the database in the seams of the lower subsystems (core, the
// configuration language, the options, program control).  Called once by
// the process entry before the first GlobalsStruct is made; tests call it
// from their fixtures.
void RegisterDatabase();
