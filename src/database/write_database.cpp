#include "database/write_database.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "config/read_config_file.h"
#include "control/control_hooks.h"
#include "control/init.h"
#include "control/run_flags.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/pi_lock_file.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/run_beside.h"
#include "core/thread_struct.h"
#include "database/compute_subs.h"
#include "database/database.h"
#include "database/database_checker.h"
#include "database/database_files.h"
#include "database/database_hooks.h"
#include "database/database_info.h"
#include "database/database_layout.h"
#include "database/hits.h"
#include "database/integer_lists.h"
#include "database/itemnums.h"
#include "database/xref_group.h"
#include "logsource/log_source.h"
#include "options/log_date_formats.h"
#include "options/post_config.h"

namespace fs = std::filesystem;

namespace {

const char kSafeUpdateSuffix[] = "__su";
const char kOldSuffix[] = "__old";
// Written into the copy when a safe update starts its completion: a copy
// with it is complete; one without it is the partial copy of a failed run.
const char kCompleteMarker[] = ".safe_update_complete";
// A consolidation's journal: the chunk files the new segment absorbed.
const char kJournalSuffix[] = ".merging";
// Written before an update without a safe-update copy changes the first
// file of the database itself, removed once the update has recorded all it
// read: while it is there the database may hold part of an update whose log
// data is not recorded as read, which the next update would add again.
const char kInPlaceUpdateMarker[] = "update_in_progress";

int64_t Now() {
  return current_time.load();
}

bool CountVisitors(ThreadStruct &ts) {
  return ts.config && ts.config->count_visitors;
}

const sstring &Mode(ThreadStruct &ts) {
  static const sstring none;
  return ts.config ? ts.config->configuration_mode : none;
}

// The chunks kept in memory go with their segments (a run that failed
// leaves them).
void ForgetKeptChunks(DatabaseInfo &info) {
  std::lock_guard<std::mutex> hold(info.keptChunksLock);
  info.keptChunks.clear();
  info.keptChunkBytes = 0;
  info.keptChunksWritten = false;
}

// Removes a tree without following symbolic links; hidden names included.
// Its folders (a database's one per cross-reference group) and the files at
// its top are removed by several threads at once: an unlink mostly waits
// on the file system, which removes the files of different folders side by
// side.  The folders go first, each a longer piece of work.  False when
// something of it is left.
bool RemoveTree(const sstring &path) {
  std::error_code error;
  std::vector<fs::path> entries, files;
  if (multithreadingAvailable) {
    fs::directory_iterator listing(path.c_str(), error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
      std::error_code statusError;
      const bool folder = fs::is_directory(listing->symlink_status(statusError));
      (folder ? entries : files).push_back(listing->path());
    }
    error.clear();
  }
  const size_t folders = entries.size();
  entries.insert(entries.end(), files.begin(), files.end());
  constexpr size_t kMostRemovingThreads = 8;
  std::atomic<size_t> next{0};
  // What a thread failed to remove, the last pass below tries again and
  // reports.
  auto removeSome = [&] {
    for (size_t i; (i = next.fetch_add(1)) < entries.size();) {
      std::error_code entryError;
      fs::remove_all(entries[i], entryError);
    }
  };
  RunBeside(folders == 0 ? 0 : std::min(folders, kMostRemovingThreads) - 1, removeSome);
  fs::remove_all(path.c_str(), error);
  return !error;
}

void RemoveTree_E(ThreadStruct &ts, const sstring &path) {
  if (!RemoveTree(path)) RAISE_ERROR_PARAMS(ts, "{ERROR_DELETE_FILE}", path);
}

// Whether anything, a dangling link included, has the name path.  Asked
// for every segment at each step of the final merges: one lstat, without
// building a path object.
bool PathExists(const sstring &path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

uint64_t FileSize(const sstring &path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

sstring WithoutTrailingSlash(const sstring &path) {
  return path.endsWith('/') && path.length() > 1 ? path.substr(0, path.length() - 1) : path;
}

// The segment number a chunk or journal name begins with ("db<J>...").
long SegmentOfName(const char *name) {
  if (std::strncmp(name, "db", 2) != 0 || name[2] < '0' || name[2] > '9') return -1;
  long value = 0;
  for (const char *p = name + 2; *p >= '0' && *p <= '9'; p++) {
    value = value * 10 + (*p - '0');
    if (value > 2147483647L) return -1;
  }
  return value;
}

// The completion number of a chunk file ("..._cmplt_<n>"); 0 for a chunk
// without one.
uint64_t CompletionNumber(const char *path) {
  const char *name = std::strrchr(path, '/');
  const char *mark = std::strstr(name ? name : path, "_cmplt_");
  if (!mark) return 0;
  uint64_t value = 0;
  for (const char *p = mark + 7; *p >= '0' && *p <= '9'; p++)
    value = value * 10 + static_cast<uint64_t>(*p - '0');
  return value;
}

void Trace(ThreadStruct &ts, const char *key, const sstring &param) {
  if (OutputStreamWithVerbose(ts, OutputTypeDatabaseFiles)) DatabaseTrace(ts, key, param);
}

}  // namespace

sstring LiveDatabasePath(ThreadStruct &ts, const sstring &path) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || info->directorySuffix.empty()) return path;
  sstring live = WithoutTrailingSlash(info->directory);
  sstring inUse = live + info->directorySuffix;
  if (live.empty() || !path.startsWith(inUse)) return path;
  if (path.length() > inUse.length() && path[inUse.length()] != '/') return path;
  // Files a conversion copied are the old database's.
  if (!info->copiedFrom.empty() && path.length() > inUse.length())
    return WithoutTrailingSlash(info->copiedFrom) + path.substr(inUse.length());
  return live + path.substr(inUse.length());
}

bool InUnfinishedDatabaseCopy(ThreadStruct &ts, const sstring &path) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || info->directorySuffix != kSafeUpdateSuffix) return false;
  sstring copy = WithoutTrailingSlash(info->directory) + kSafeUpdateSuffix + "/";
  return copy.length() > 1 && path.startsWith(copy);
}

bool DeferSyncToDatabaseCopy(ThreadStruct &ts, const sstring &path) {
  if (!InUnfinishedDatabaseCopy(ts, path)) return false;
  DatabaseInfo *info = GetDatabaseInfo(ts);
  MutexLockHolder hold(ts, info->unsyncedFilesLock);
  info->unsyncedFiles.push_back(path);
  return true;
}

// --- Hits folders and clean-up

sstring GetHitsDirectory_E(ThreadStruct &ts, long group) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, sstring());
  const sstring &directory = info->DatabaseDirectory(ts, true);
  sstring current = directory + "hits_xrefgroup" + DecimalText(static_cast<uint64_t>(group));
  if (info->useXrefGroupHitsDirectories) return current;
  if (FileExists(ts, current.c_str())) {
    info->useXrefGroupHitsDirectories = 1;
    return current;
  }
  sstring fieldName = NumDatabaseFields(ts) > 0 ? GetFieldNameFromDBFieldNum_E(ts, 0) : sstring();
  CHECK_E(ts, sstring());
  sstring older = directory + "hits_by_" + MakeSafeFilename(fieldName);
  if (group > 0) older += "_grp_" + DecimalText(static_cast<uint64_t>(group));
  if (info->useOlderHitsDirectories) return older;
  if (FileExists(ts, older.c_str())) {
    info->useOlderHitsDirectories = 1;
    return older;
  }
  info->useXrefGroupHitsDirectories = 1;
  return current;
}

void CleanupDatabase_E(GlobalsStruct &globals) {
  DatabaseInfo *info = globals.databaseInfo;
  if (!info) return;
  if (info->owner != &globals) {
    if (topTS) RAISE_INTERNAL_ERROR(*topTS);
    return;
  }
  if (databaseHooks.CleanUpSessionInfo_E) databaseHooks.CleanUpSessionInfo_E(globals);
  for (std::vector<Database *> &row : info->segments)
    for (Database *&segment : row) {
      delete segment;
      segment = nullptr;
    }
  info->segments.clear();
  ForgetKeptChunks(*info);
  info->rootBounds.clear();
  info->segmentsMade = false;
  info->numSegmentGroups = 0;
  info->initialized = 0;
  if (!globals.config || !globals.config->v5ConversionNeeded) CleanupXrefs(globals);
  for (Database *&cache : info->newReadCache) delete cache;
  for (Database *&cache : info->oldReadCache) delete cache;
  info->newReadCache.clear();
  info->oldReadCache.clear();
  CleanupSubitems(globals);
  CleanupItemNums(globals);
  info->rootItems.clear();
}

void ObtainDiskDatabaseAccess_E(ThreadStruct &) {}
void ReleaseDiskDatabaseAccess_E(ThreadStruct &) {}

// --- Consolidation

uint32_t CheckEntryCount_E(Database &db, ThreadStruct &ts, bool report) {
  uint32_t count = 0;
  for (uint32_t s = 0; db.entries && s < db.numSlots; s++)
    if (db.Slot(s)[0]) count++;
  if (report && count != db.numEntries) {
    ts.errorStream << "ERROR:\n  num_entries=" << db.numEntries << " \n  actualNumEntries=" << count;
    RAISE_INTERNAL_ERROR(ts);
  }
  return count;
}

namespace {

// A merge reads a chunk's entries kBatch at a time and asks for each
// entry's slot in the segment kSlotAhead entries before it merges it, then
// for its visitor list's slot and for its numbers: a segment that outgrew
// the caches otherwise waits on memory three times for every entry.
constexpr size_t kBatch = 128;
constexpr uint32_t kSlotAhead = 12;
constexpr uint32_t kListAhead = 6;
constexpr uint32_t kElementsAhead = 3;

// The hints for the entries ahead of the one about to merge; entryAhead(k)
// gives the entry k places on, or nullptr where there is none.
template <typename EntryAhead>
void PrefetchAhead(const Database &segment, const Database &chunk, bool lists, EntryAhead entryAhead) {
  if (const unsigned char *e = entryAhead(kSlotAhead)) segment.PrefetchStartSlot(chunk, e);
  if (!lists) return;
  if (const unsigned char *e = entryAhead(kListAhead)) segment.PrefetchVisitorList(chunk, e, false);
  if (const unsigned char *e = entryAhead(kElementsAhead)) segment.PrefetchVisitorList(chunk, e, true);
}

sstring JournalPath(ThreadStruct &ts, const Database &segment) {
  return GetHitsDirectory_E(ts, segment.groupNumber) + "/db" +
         DecimalText(static_cast<uint64_t>(segment.segmentNumber)) + kJournalSuffix;
}

// Loads the segment's table and visitor lists, or makes it empty when it
// has no file yet.
void LoadSegment_E(Database &segment, ThreadStruct &ts) {
  if (segment.entriesLoaded) return;
  // Only a database being built has segments without files yet; the file is
  // opened at once, without a look at its name first.
  DatabaseInfo *info = GetDatabaseInfo(ts);
  const bool required = info && info->segmentFilesRequired;
  if (!segment.LoadFromDisk_E(ts, !required)) {
    CHECK_E_VOID(ts);
    segment.CreateEmptyDB_E(ts);
    return;
  }
  CHECK_E_VOID(ts);
  segment.nextVisitorList = segment.visitorLists->highestUsedList + 1;
}

// Makes room in the loaded segment for a whole chunk of count entries, so
// that it does not grow on the way.
void MakeRoomForChunk_E(Database &segment, ThreadStruct &ts, uint32_t count) {
  uint64_t after = static_cast<uint64_t>(segment.numEntries) + count;
  uint32_t threshold = GrowThreshold(ts, segment.numSlots);
  if (threshold < after) {
    uint64_t slots = (10 * after) / static_cast<uint64_t>(10 - SurplusFactor(ts)) * ExpansionFactor(ts);
    segment.ExpandTable_E(ts, 0, static_cast<uint32_t>(slots > 0xfffffff0ull ? 0xfffffff0ull : slots));
  }
}

// Adds one entry of a chunk (laid out as chunk's entries are) to the loaded
// segment, with its visitor list of lists when lists is given.
void MergeChunkEntry_E(Database &segment, ThreadStruct &ts, Database &chunk, const unsigned char *entry,
                       const IntegerLists *lists, DBId &key) {
  uint64_t hits = chunk.ReadIntField(entry, chunk.hitsField);
  uint64_t pageViews = chunk.ReadIntField(entry, chunk.pageViewsField);
  double bytes = chunk.ReadBytesField(entry);
  uint32_t list = static_cast<uint32_t>(chunk.ReadIntField(entry, chunk.visitorListField));
  key = *chunk.EntryToDBId(ts, entry);
  const unsigned char *keyEntry = segment.DBIdToEntry_E(ts, key);
  CHECK_E_VOID(ts);
  if (!keyEntry) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  unsigned char *target = segment.FindEntry_E(ts, keyEntry, true);
  CHECK_E_VOID(ts);
  segment.AddHit_E(ts, target, hits, pageViews, bytes, 0);
  CHECK_E_VOID(ts);
  if (!lists) return;
  // The entry's visitor count was its list's length (the checker holds
  // them to it): it grows by what the list gains.
  const uint64_t more = segment.AddHitVisitorList_E(ts, target, lists, list);
  CHECK_E_VOID(ts);
  if (more) segment.AddHit_E(ts, target, 0, 0, 0, more);
}

// Merges the chunks of a chunk file, or of its bytes in memory, into the
// loaded segment.
void MergeChunks_E(Database &segment, ThreadStruct &ts, FILE *file, const sstring &path) {
  Database scratch(ts, segment.segmentNumber, segment.groupNumber, segment.numItemFields, "", false, false);
  CHECK_E_VOID(ts);
  IntegerLists chunkLists(ts, false);
  std::vector<unsigned char> entries;
  DBId key(segment.numItemFields);
  for (;;) {
    bool atEnd = false;
    scratch.ReadDatabaseHeader_E(ts, file, atEnd, path);
    CHECK_E_VOID(ts);
    if (atEnd) return;
    // A chunk records whether it carries visitor lists; chunks of older
    // writers follow count_visitors.
    bool hasLists = scratch.visitorListsMark == dblayout::kChunkHasVisitorLists ||
                    (scratch.visitorListsMark == 0 && CountVisitors(ts));
    if (hasLists) {
      chunkLists.ReadFromFile_E(ts, file, path);
      CHECK_E_VOID(ts);
    }
    uint64_t left = BytesLeftInFile(file);
    if (static_cast<uint64_t>(scratch.numEntries) * scratch.entryLength > left) {
      RAISE_DB_CORRUPT(ts, path, "a chunk of " + DecimalText(scratch.numEntries) + " entries is cut short");
      return;
    }
    MakeRoomForChunk_E(segment, ts, scratch.numEntries);
    CHECK_E_VOID(ts);
    const IntegerLists *lists = hasLists && CountVisitors(ts) ? &chunkLists : nullptr;
    // The bytes read past the chunk's terminator go back to the file for
    // the next chunk.
    const size_t length = scratch.entryLength;
    entries.resize(kBatch * length);
    bool chunkEnded = false;
    while (!chunkEnded) {
      const size_t got = fread(entries.data(), 1, entries.size(), file);
      const size_t whole = got / length;
      // The entries before the terminator, if it was read.
      size_t count = whole;
      for (size_t i = 0; i < whole; i++)
        if (!entries[i * length]) {
          count = i;
          chunkEnded = true;
          break;
        }
      if (chunkEnded && fseeko(file, -static_cast<off_t>(got - (count + 1) * length), SEEK_CUR) != 0) {
        RAISE_DB_READ_ERROR(ts, path);
        return;
      }
      for (size_t i = 0; i < count; i++) {
        PrefetchAhead(segment, scratch, lists != nullptr, [&](uint32_t ahead) -> const unsigned char * {
          return i + ahead < count ? entries.data() + (i + ahead) * length : nullptr;
        });
        MergeChunkEntry_E(segment, ts, scratch, entries.data() + i * length, lists, key);
        CHECK_E_VOID(ts);
      }
      if (chunkEnded) break;
      if (got % length) {
        RAISE_DB_CORRUPT(ts, path, "a chunk entry is cut short");
        return;
      }
      if (got < entries.size()) return;  // a last chunk without its terminator is complete
    }
  }
}

// Merges one chunk file into the loaded segment.
void MergeChunkFile_E(Database &segment, ThreadStruct &ts, const sstring &path) {
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return;  // listed again by the next scan
  MergeChunks_E(segment, ts, file, path);
  fclose(file);
}

// Merges a chunk kept in memory into the loaded segment.
void MergeKeptChunk_E(Database &segment, ThreadStruct &ts, DatabaseInfo::KeptChunk &chunk) {
  FILE *file = fmemopen(chunk.bytes.data(), chunk.bytes.size(), "rb");
  if (!file) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_DB_FILE}", chunk.path);
    return;
  }
  MergeChunks_E(segment, ts, file, chunk.path);
  fclose(file);
  ts.consolidationBytes = ts.consolidationBytes - static_cast<double>(chunk.bytes.size());
}

// Writes every chunk kept in memory to the file it would have gone to, in
// the order they were completed; the run's later chunks go to their files.
void WriteKeptChunksLocked_E(ThreadStruct &ts, DatabaseInfo &info) {
  info.keptChunksWritten = true;
  std::vector<DatabaseInfo::KeptChunk> chunks = std::move(info.keptChunks);
  info.keptChunks.clear();
  info.keptChunkBytes = 0;
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const DatabaseInfo::KeptChunk &a, const DatabaseInfo::KeptChunk &b) {
                     return a.completion < b.completion;
                   });
  for (const DatabaseInfo::KeptChunk &chunk : chunks) {
    // A completed chunk file's name appears only once it is whole.
    long mark = chunk.path.rfind("_cmplt_");
    bool numbered = mark >= 0;
    sstring written = numbered ? chunk.path.substr(0, static_cast<unsigned long>(mark)) + "_spill_" +
                                     chunk.path.substr(static_cast<unsigned long>(mark) + 7)
                               : chunk.path;
    FILE *file = fopen(written.c_str(), "ab");
    if (!file) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", written);
      return;
    }
    fchmod(fileno(file), static_cast<mode_t>(DatabaseFilePermissions(ts)));
    bool ok = fwrite(chunk.bytes.data(), 1, chunk.bytes.size(), file) == chunk.bytes.size();
    ok = fclose(file) == 0 && ok;
    if (!ok || (numbered && rename(written.c_str(), chunk.path.c_str()) != 0)) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_SHORT}", written, DecimalText(chunk.bytes.size()),
                         sstring(strerror(errno)));
      return;
    }
  }
}

// Merges a write buffer handed over whole into the loaded segment, as the
// chunk it would have been written as: its entries from the last slot to
// the first.
void MergeBuffer_E(Database &segment, ThreadStruct &ts, Database &buffer) {
  MakeRoomForChunk_E(segment, ts, buffer.numEntries);
  CHECK_E_VOID(ts);
  const IntegerLists *lists = CountVisitors(ts) ? buffer.visitorLists : nullptr;
  DBId key(segment.numItemFields);
  for (uint32_t s = buffer.numSlots; s-- > 0;) {
    const unsigned char *slot = buffer.Slot(s);
    PrefetchAhead(segment, buffer, lists != nullptr, [&](uint32_t ahead) -> const unsigned char * {
      const unsigned char *e = s >= ahead ? buffer.Slot(s - ahead) : nullptr;
      return e && e[0] ? e : nullptr;
    });
    if (!slot[0]) continue;
    MergeChunkEntry_E(segment, ts, buffer, slot, lists, key);
    CHECK_E_VOID(ts);
  }
}

}  // namespace

void ConsolidateSegment_E(Database &segment, ThreadStruct &ts, bool rehash) {
  LoadSegment_E(segment, ts);
  CHECK_E_VOID(ts);
  sstring prefix = GetHitsDirectory_E(ts, segment.groupNumber) + "/db" +
                   DecimalText(static_cast<uint64_t>(segment.segmentNumber)) + "_buf_";
  CHECK_E_VOID(ts);
  std::vector<sstring> merged;
  // Chunk files and buffers handed over, in the order they were completed
  // (a file first of equal numbers: the single road's one file has none).
  std::vector<std::pair<uint64_t, Database *>> buffers = std::move(segment.pendingBuffers);
  segment.pendingBuffers.clear();
  struct Deleter {
    std::vector<std::pair<uint64_t, Database *>> &buffers;
    ~Deleter() {
      for (const std::pair<uint64_t, Database *> &pending : buffers) delete pending.second;
    }
  } deleter{buffers};
  std::stable_sort(buffers.begin(), buffers.end(),
                   [](const std::pair<uint64_t, Database *> &a, const std::pair<uint64_t, Database *> &b) {
                     return a.first < b.first;
                   });
  // The segment's chunks kept in memory, which came after its chunk files
  // (they are written out before any later chunk goes to a file).
  std::vector<DatabaseInfo::KeptChunk> kept;
  if (DatabaseInfo *info = GetDatabaseInfo(ts)) {
    std::lock_guard<std::mutex> hold(info->keptChunksLock);
    for (size_t i = 0; i < info->keptChunks.size();) {
      if (info->keptChunks[i].segment == &segment) {
        info->keptChunkBytes -= static_cast<double>(info->keptChunks[i].bytes.size());
        kept.push_back(std::move(info->keptChunks[i]));
        info->keptChunks.erase(info->keptChunks.begin() + static_cast<long>(i));
      } else {
        i++;
      }
    }
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const DatabaseInfo::KeptChunk &a, const DatabaseInfo::KeptChunk &b) {
                     return a.completion < b.completion;
                   });
  size_t nextBuffer = 0, nextKept = 0;
  auto mergeBuffersBefore = [&](uint64_t completion) {
    for (;;) {
      if (ts.errorOccurred) return;
      bool keptNext = nextKept < kept.size() && kept[nextKept].completion < completion &&
                      (nextBuffer >= buffers.size() || kept[nextKept].completion < buffers[nextBuffer].first);
      if (keptNext) {
        MergeKeptChunk_E(segment, ts, kept[nextKept]);
        kept[nextKept].bytes = std::string();
        nextKept++;
        continue;
      }
      if (nextBuffer >= buffers.size() || buffers[nextBuffer].first >= completion) return;
      MergeBuffer_E(segment, ts, *buffers[nextBuffer].second);
      delete buffers[nextBuffer].second;
      buffers[nextBuffer].second = nullptr;
      nextBuffer++;
    }
  };
  for (const sstring &path : segment.pendingChunkFiles) {
    if (!path.startsWith(prefix) || !PathExists(path)) continue;
    mergeBuffersBefore(CompletionNumber(path.c_str()));
    CHECK_E_VOID(ts);
    MergeChunkFile_E(segment, ts, path);
    CHECK_E_VOID(ts);
    merged.push_back(path);
  }
  mergeBuffersBefore(UINT64_MAX);
  CHECK_E_VOID(ts);
  if (rehash) {
    segment.ExpandTable_E(ts, 1, 0);
    CHECK_E_VOID(ts);
  }
  if (Mode(ts) == "expire_database") {
    uint64_t slots =
        (static_cast<uint64_t>(segment.numEntries) * 10 + 10) / static_cast<uint64_t>(10 - SurplusFactor(ts));
    segment.ExpandTable_E(ts, 0, static_cast<uint32_t>(slots));
    CHECK_E_VOID(ts);
  }
  // The journal names the chunk files the new segment absorbs.  It is in
  // place before the segment is, and the chunk files go only after the
  // segment: an interruption anywhere leaves either the old segment with
  // its chunks or the new one with a journal that says which to delete.
  MarkInPlaceUpdate_E(ts);
  CHECK_E_VOID(ts);
  sstring journal = JournalPath(ts, segment);
  CHECK_E_VOID(ts);
  bool journaled = !merged.empty() && !InUnfinishedDatabaseCopy(ts, journal);
  if (journaled) {
    sstring text;
    for (const sstring &path : merged) text += GetFilenameFromPathname(ts, path) + "\n";
    WriteDatabaseTextFile_E(ts, journal, text);
    CHECK_E_VOID(ts);
  }
  segment.Purge_E(ts, true, true);
  CHECK_E_VOID(ts);
  for (const sstring &path : merged) {
    uint64_t size = FileSize(path);
    if (unlink(path.c_str()) != 0) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_DELETE_FILE}", path);
      return;
    }
    ts.consolidationBytes = ts.consolidationBytes - static_cast<double>(size);
  }
  if (journaled) unlink(journal.c_str());
  segment.pendingChunkFiles.clear();
  segment.pendingChunkBytes = 0;
  segment.consolidationTime = Now();
}

namespace {

// Every name in a folder, hidden ones included; false when it cannot be
// listed (it is not there, or not a folder).
bool ListFolder(const sstring &folder, std::vector<std::string> &names) {
  DIR *listing = opendir(folder.c_str());
  if (!listing) return false;
  while (struct dirent *entry = readdir(listing)) {
    const char *name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    names.emplace_back(name);
  }
  closedir(listing);
  return true;
}

bool EndsWith(const std::string &name, const char *suffix) {
  const size_t length = std::strlen(suffix);
  return name.size() > length && name.compare(name.size() - length, std::string::npos, suffix) == 0;
}

// Finishes the merges of one hits folder that a run left half-way, from the
// folder's names.
void RecoverMergesOfFolder(const sstring &folder, const std::vector<std::string> &names) {
  for (const std::string &name : names) {
    if (!EndsWith(name, kJournalSuffix) || SegmentOfName(name.c_str()) < 0) continue;
    std::string segmentName = name.substr(0, name.size() - std::strlen(kJournalSuffix));
    sstring segmentTemp = TemporaryNameFor(folder + "/" + segmentName.c_str());
    sstring journal = folder + "/" + name.c_str();
    if (PathExists(segmentTemp)) {
      // The new segment never replaced the old one: its chunks stay.
      unlink(segmentTemp.c_str());
    } else {
      std::ifstream in(journal.c_str());
      std::string chunk;
      while (std::getline(in, chunk))
        if (!chunk.empty() && chunk.find('/') == std::string::npos)
          unlink((folder + "/" + chunk.c_str()).c_str());
    }
    unlink(journal.c_str());
  }
}

// Deletes chunk files that a killed run left: their hits were never
// recorded as processed, so the next run reads their log data again.
// Removes the chunk files of write buffers ("db<J>_buf...") named in a
// hits folder's listing.
void DeleteChunkFilesNamed(const sstring &folder, const std::vector<std::string> &names) {
  for (const std::string &name : names)
    if (SegmentOfName(name.c_str()) >= 0 && name.find("_buf") != std::string::npos)
      unlink((folder + "/" + name.c_str()).c_str());
}

// The segment numbers of the "db<J>" files a listing names.
std::vector<long> SegmentsNamed(const std::vector<std::string> &names) {
  std::vector<long> segments;
  for (const std::string &name : names) {
    long j = SegmentOfName(name.c_str());
    if (j >= 0 && name == "db" + std::to_string(j)) segments.push_back(j);
  }
  std::sort(segments.begin(), segments.end());
  return segments;
}

}  // namespace

void RecoverInterruptedMerges_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  for (size_t g = 0; g < info->xrefGroups.size(); g++) {
    sstring folder = GetHitsDirectory_E(ts, static_cast<long>(g));
    CHECK_E_VOID(ts);
    std::vector<std::string> names;
    if (ListFolder(folder, names)) RecoverMergesOfFolder(folder, names);
  }
}

void CollectCompletedHitsFiles_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  for (uint32_t g = 0; g < info->segments.size(); g++) {
    std::vector<Database *> &row = info->segments[g];
    for (Database *segment : row) {
      if (!segment) {
        RAISE_INTERNAL_ERROR(ts);
        return;
      }
      if (segment->consolidating) continue;
      segment->pendingChunkFiles.clear();
      segment->pendingChunkBytes = 0;
    }
    sstring folder = GetHitsDirectory_E(ts, g);
    CHECK_E_VOID(ts);
    DIR *handle = OpenDirectory(folder.c_str());
    if (!handle) continue;
    while (const char *name = GetNextDirectoryItem_E(ts, handle, folder.c_str(), false)) {
      if (!std::strstr(name, "_cmplt")) continue;
      long j = SegmentOfName(name);
      if (j < 0 || static_cast<size_t>(j) >= row.size() || row[static_cast<size_t>(j)]->consolidating)
        continue;
      sstring path = folder + "/" + name;
      row[static_cast<size_t>(j)]->pendingChunkFiles.push_back(path);
      row[static_cast<size_t>(j)]->pendingChunkBytes += static_cast<double>(FileSize(path));
    }
    CloseDirectory(handle);
    CHECK_E_VOID(ts);
    // Chunks are merged in the order they were completed, whatever the
    // directory listing's order, so the segments' slots come out as the
    // single-threaded road lays them.
    for (Database *segment : row)
      if (!segment->consolidating)
        std::stable_sort(segment->pendingChunkFiles.begin(), segment->pendingChunkFiles.end(),
                         [](const sstring &a, const sstring &b) {
                           return CompletionNumber(a.c_str()) < CompletionNumber(b.c_str());
                         });
  }
  info->lastChunkScanTime = Now();
}

namespace {

// What a merge costs beyond its bytes (the files opened, made and renamed,
// the tables set up), as bytes read and written.
constexpr double kMergeOwnBytes = 256.0 * 1024;

// A merge expected to hold this much or more gives its memory back to the
// system when it ends.
constexpr double kReturnedMergeMemory = 1024.0 * 1024;

// What merging a segment is expected to hold: its file, the chunk files
// pending for it and the buffers handed to it (their tables and lists).
double SegmentMergeBytes(const Database &segment) {
  double bytes = static_cast<double>(FileSize(segment.pathname)) + segment.pendingChunkBytes;
  for (const std::pair<uint64_t, Database *> &pending : segment.pendingBuffers)
    bytes += static_cast<double>(pending.second->numSlots) * pending.second->entryLength +
             static_cast<double>(pending.second->visitorLists->MemoryUsage());
  return bytes;
}

// The estimates of every segment for the final consolidation, taken once
// the chunk files are listed; a segment with nothing to merge is merged
// only when every one is (everySegment), and weighs nothing otherwise.
void EstimateFinalMerges(DatabaseInfo &info, bool everySegment) {
  info.finalMergeEstimates.assign(info.segments.size(), std::vector<double>());
  for (size_t g = 0; g < info.segments.size(); g++)
    for (const Database *segment : info.segments[g]) {
      bool merged = segment && (everySegment || !segment->pendingChunkFiles.empty() ||
                                !segment->pendingBuffers.empty() || !info.segmentFilesRequired);
      info.finalMergeEstimates[g].push_back(merged ? SegmentMergeBytes(*segment) : 0);
    }
  std::lock_guard<std::mutex> hold(info.finalMergeLock);
  info.finalMergeBytes = 0;
}

double FinalMergeEstimate(const DatabaseInfo &info, size_t group, size_t segment) {
  if (group >= info.finalMergeEstimates.size() || segment >= info.finalMergeEstimates[group].size()) return 0;
  return info.finalMergeEstimates[group][segment];
}

// Whether this thread's final consolidation steps move the progress bar:
// only the run's own thread's do, when other threads consolidate beside it.
thread_local bool advancesFinalProgress = true;

}  // namespace

void DoConsolidationStep_E(ThreadStruct &ts, bool &done) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (!info->segmentsMade) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  bool diskBufferFull = info->diskWriteBufferSize < ts.consolidationBytes;
  long freshness = ts.config ? ts.config->database_freshness : 0;
  if (!info->finalConsolidation && !diskBufferFull && (freshness == 0 || Now() < info->nextConsolidationTime))
    return;
  auto start = std::chrono::steady_clock::now();
  if (freshness > 0 && Now() - info->lastIndicesWriteTime > freshness) {
    WriteDatabaseIndices_E(ts);
    CHECK_E_VOID(ts);
  }
  info->consolidationStepLock.Lock(ts);
  struct Unlocker {
    ThreadStruct &ts;
    PIMutex &lock;
    bool held = true;
    void Release() {
      if (held) lock.Unlock(ts);
      held = false;
    }
    ~Unlocker() { Release(); }
  } stepLock{ts, info->consolidationStepLock};
  if (Now() - info->lastChunkScanTime > 5) {
    MutexLockHolder scan(ts, info->consolidationScanLock);
    if (Now() - info->lastChunkScanTime > 5) {
      CollectCompletedHitsFiles_E(ts);
      CHECK_E_VOID(ts);
    }
  }
  // A rehash or an expiry rewrites every segment, with new chunks or not.
  bool rebuilding = info->rehashWhileConsolidating != 0 || Mode(ts) == "expire_database";
  Database *chosen = nullptr;
  uint32_t chosenGroup = 0;
  bool urgent = diskBufferFull;
  bool decided = false;
  // The final consolidation's segments are merged side by side within a
  // budget of the memory they hold, the largest that fits first; one
  // segment alone is merged whatever it holds.
  double chosenBytes = 0;
  // While the log is read: the chosen segment's file and chunk bytes.
  double chosenRewritten = 0;
  bool waitForMemory = false;
  uint64_t endedBefore = 0;
  double budgetLeft = 0;
  bool nothingHeld = true;
  if (info->finalConsolidation) {
    std::lock_guard<std::mutex> hold(info->finalMergeLock);
    budgetLeft = info->finalMergeMemory - info->finalMergeBytes;
    nothingHeld = info->finalMergeBytes <= 0;
    endedBefore = info->finalMergesEnded;
  }
  // Segments are visited one number at a time across the groups, so the
  // threads that consolidate side by side write in different folders: a
  // file created, renamed or removed locks its folder.
  size_t longestRow = 0;
  for (const std::vector<Database *> &row : info->segments) longestRow = std::max(longestRow, row.size());
  for (size_t j = 0; j < longestRow && !decided; j++) {
    for (uint32_t g = 0; g < info->segments.size(); g++) {
      if (j >= info->segments[g].size()) continue;
      Database *segment = info->segments[g][j];
      if (segment->consolidating) continue;
      bool stale = freshness > 0 && Now() - segment->consolidationTime > freshness;
      // A built database's segment files were all found when it was read.
      if (info->finalConsolidation && !stale && segment->pendingChunkFiles.empty() &&
          segment->pendingBuffers.empty() && !rebuilding &&
          (info->segmentFilesRequired || PathExists(segment->pathname))) {
        // Nothing to merge into a segment already on disk: it stays as it
        // is, and the final consolidation goes on to the next one.
        segment->consolidating = true;
        continue;
      }
      if (info->finalConsolidation) {
        double bytes = FinalMergeEstimate(*info, g, j);
        if (bytes > budgetLeft && !nothingHeld) {
          waitForMemory = true;
          continue;
        }
        if (!chosen || bytes > chosenBytes) {
          chosen = segment;
          chosenGroup = g;
          chosenBytes = bytes;
        }
        continue;
      }
      if (stale) {
        // A segment that is due.
        chosen = segment;
        chosenGroup = g;
        urgent = true;
        decided = true;
        break;
      }
      // A merge reads and writes the segment's file whole to take its
      // chunks off the disk: the one that frees the most chunk bytes for
      // each byte it rewrites goes first.  By the most chunk bytes alone,
      // the segments that few entries reach would wait to the end, and
      // their chunks, growing with the log, would leave less and less of
      // the buffer to the large segments, each then rewritten for fewer and
      // fewer bytes.
      if (segment->pendingChunkBytes <= 0) {
        if (!chosen) {
          chosen = segment;
          chosenGroup = g;
        }
        continue;
      }
      double rewritten =
          static_cast<double>(FileSize(segment->pathname)) + segment->pendingChunkBytes + kMergeOwnBytes;
      bool better = !chosen || chosen->pendingChunkBytes <= 0;
      if (!better) {
        double gain = segment->pendingChunkBytes * chosenRewritten,
               chosenGain = chosen->pendingChunkBytes * rewritten;
        better = gain > chosenGain ||
                 (gain == chosenGain && segment->pendingChunkBytes > chosen->pendingChunkBytes);
      }
      if (better) {
        chosen = segment;
        chosenGroup = g;
        chosenRewritten = rewritten;
      }
    }
  }
  if (info->finalConsolidation && !chosen && waitForMemory) {
    // Every segment left needs more memory than the merges running leave:
    // the step waits for one of them to end and is taken again.
    stepLock.Release();
    std::unique_lock<std::mutex> hold(info->finalMergeLock);
    info->finalMergeEnded.wait(hold, [&] { return info->finalMergesEnded != endedBefore; });
    return;
  }
  // The final consolidation ends when every segment was visited; a segment
  // left to it without chunks has no file yet and gets one.
  if (info->finalConsolidation ? !chosen
                               : info->buffersWritten && (!chosen || chosen->pendingChunkBytes == 0)) {
    done = true;
    return;
  }
  if (!chosen) {
    info->nextConsolidationTime = Now() + 2;
    return;
  }
  if (!info->finalConsolidation && chosen->pendingChunkBytes == 0 && chosen->consolidationTime != 0) {
    chosen->consolidationTime = Now();
    return;
  }
  if (!info->buffersWritten && !urgent && chosen->pendingChunkFiles.size() <= 999999) {
    info->nextConsolidationTime = Now() + 2;
    return;
  }
  chosen->consolidating = true;
  if (info->finalConsolidation) {
    std::lock_guard<std::mutex> hold(info->finalMergeLock);
    info->finalMergeBytes += chosenBytes;
  }
  stepLock.Release();
  ConsolidateSegment_E(*chosen, ts, info->rehashWhileConsolidating != 0);
  if (info->finalConsolidation) {
    // A large segment's memory goes back to the system before the next
    // merge takes its place: freed, it would stay with this thread's
    // allocation arena, and every thread would keep its largest merge.
    if (chosenBytes >= kReturnedMergeMemory) malloc_trim(0);
    {
      std::lock_guard<std::mutex> hold(info->finalMergeLock);
      info->finalMergeBytes -= chosenBytes;
      info->finalMergesEnded++;
    }
    info->finalMergeEnded.notify_all();
  }
  if (!info->finalConsolidation) chosen->consolidating = false;
  CHECK_E_VOID(ts);
  if (info->finalConsolidation && advancesFinalProgress) {
    DatabaseAdvanceProgress_E(
        ts, static_cast<double>(chosen->segmentNumber) * static_cast<double>(info->segments.size()) +
                chosenGroup);
    CHECK_E_VOID(ts);
  }
  ts.consolidationTime +=
      static_cast<long>(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void RunConsolidation_E(ThreadStruct &ts) {
  bool done = false;
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  // Each final step marks one segment, so the loop ends after every
  // segment once; other steps are bounded by the caller's work.
  uint64_t bound =
      2 + 2ull * info->segments.size() * static_cast<uint64_t>(info->numSegments > 0 ? info->numSegments : 1);
  for (uint64_t step = 0; !done && !ts.errorOccurred; step++) {
    DoConsolidationStep_E(ts, done);
    if (info->finalConsolidation && step > bound) {
      RAISE_INTERNAL_ERROR(ts);
      break;
    }
    if (!info->finalConsolidation && !done) break;
  }
  CHECK_E_VOID(ts);
}

void ConsolidationThread(void *argument) {
  ThreadStruct *owner = static_cast<ThreadStruct *>(argument);
  ThreadStruct ts(*owner->globals, *owner->config);
  GlobalsStruct &globals = *owner->globals;
  {
    MutexLockHolder hold(ts, globals.threadStructsLock);
    if (!globals.threadStructs) globals.threadStructs = new std::vector<ThreadStruct *>();
    globals.threadStructs->push_back(&ts);
  }
  RunConsolidation_E(ts);
  if (ts.errorOccurred) PassErrorToOwnerThread(ts);
  {
    MutexLockHolder hold(ts, globals.threadStructsLock);
    auto &list = *globals.threadStructs;
    for (size_t i = 0; i < list.size(); i++)
      if (list[i] == &ts) list.erase(list.begin() + static_cast<long>(i));
  }
  ts.threadFinished = true;
}

namespace {

// The threads that consolidate beside the run's own at the end, and how many
// of them still run.
struct FinalConsolidationThreads {
  ThreadStruct *owner;
  std::mutex lock;
  std::condition_variable ended;
  long running = 0;
};

void FinalConsolidationBody(void *argument) {
  FinalConsolidationThreads &threads = *static_cast<FinalConsolidationThreads *>(argument);
  advancesFinalProgress = false;
  ConsolidationThread(threads.owner);
  std::lock_guard<std::mutex> hold(threads.lock);
  if (--threads.running == 0) threads.ended.notify_all();
}

// Threads to start for the final consolidation beside the run's own: after
// a multithreaded run its workers have stopped, and as many write the
// segments, which are files of their own.
long FinalConsolidationHelpers(ThreadStruct &ts) {
  const ConfigStruct &c = *ts.config;
  if (!multithreadingAvailable || !c.multithread_log_reading) return 0;
  return std::max(0L, c.database_feeding_threads + c.database_consolidating_threads - 1);
}

// The final consolidation on this thread and helpers more beside it; each
// segment is written by one of them, whole, as this thread alone would.
void RunFinalConsolidation_E(ThreadStruct &ts, long helpers) {
  GlobalsStruct &globals = *ts.globals;
  // The reading's buffers were freed: their memory goes back to the system
  // before the segments take theirs.
  if (helpers > 0) malloc_trim(0);
  FinalConsolidationThreads threads;
  threads.owner = &ts;
  // A helper's error reaches this thread as the workers' errors do.
  ThreadStruct *formerOwner = globals.ownerThreadStruct;
  globals.ownerThreadStruct = &ts;
  for (long i = 0; i < helpers; i++) {
    {
      std::lock_guard<std::mutex> hold(threads.lock);
      threads.running++;
    }
    void *thread = CreateNewThread_E(ts, FinalConsolidationBody, 9, &threads);
    if (!thread) {
      std::lock_guard<std::mutex> hold(threads.lock);
      threads.running--;
      break;  // this thread writes what the helper would have
    }
    FreePIThread(thread);
  }
  if (!ts.errorOccurred) RunConsolidation_E(ts);
  {
    std::unique_lock<std::mutex> hold(threads.lock);
    threads.ended.wait(hold, [&] { return threads.running == 0; });
  }
  globals.ownerThreadStruct = formerOwner;
}

}  // namespace

void WriteDBMemoryBuffers_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  CreateAllDatabases_E(ts);
  CHECK_E_VOID(ts);
  GlobalsStruct &globals = *ts.globals;
  std::vector<ThreadStruct *> threads;
  {
    MutexLockHolder hold(ts, globals.threadStructsLock);
    if (globals.threadStructs) threads = *globals.threadStructs;
  }
  bool listed = false;
  for (ThreadStruct *t : threads) listed = listed || t == &ts;
  if (!listed) threads.insert(threads.begin(), &ts);
  DatabaseStartProgress(ts, "{PROGRESS_BAR_PREPARING_TO_CONSOLIDATE}",
                        static_cast<double>(info->xrefGroups.size()) *
                            static_cast<double>(info->numSegments) * static_cast<double>(threads.size()));
  double position = 0;
  for (ThreadStruct *t : threads) {
    // What the thread queued joins its buffers first, added as the thread:
    // with the counts its marking keeps by value.
    if (databaseHooks.QueueMarksByValue_E) {
      databaseHooks.QueueMarksByValue_E(*t);
      if (t->errorOccurred && t != &ts) PassErrorToOwnerThread(*t);
      CHECK_E_VOID(ts);
    }
    FlushQueuedHits_E(*t);
    if (t->errorOccurred && t != &ts) PassErrorToOwnerThread(*t);
    CHECK_E_VOID(ts);
    // A thread without buffers, a group it made none for, or a buffer
    // without entries, has nothing to add.  A buffer with entries is not
    // written as a chunk file: its segment takes it whole, to merge it in
    // the place of the chunk it would have been (the completion number the
    // chunk would have had), at the final consolidation that follows.
    std::vector<std::vector<Database *>> buffers = std::move(t->hitsBuffers);
    t->hitsBuffers.clear();
    for (uint32_t g = 0; g < buffers.size(); g++) {
      for (Database *&buffer : buffers[g]) {
        Database *segment = buffer && g < info->segments.size() &&
                                    static_cast<size_t>(buffer->segmentNumber) < info->segments[g].size()
                                ? info->segments[g][static_cast<size_t>(buffer->segmentNumber)]
                                : nullptr;
        if (buffer && buffer->numEntries > 0 && segment) {
          uint64_t n;
          {
            MutexLockHolder hold(ts, info->chunkCounterLock);
            n = ++info->completedChunkCounter;
          }
          segment->pendingBuffers.emplace_back(n, buffer);
        } else {
          delete buffer;
        }
        buffer = nullptr;
        t->bufferMemoryUsed = 0;
        DatabaseAdvanceProgress_E(ts, ++position);
      }
    }
    CHECK_E_VOID(ts);
    // The thread's raw session records go out with its buffers.
    if (databaseHooks.DumpSessionBuffer_E) {
      databaseHooks.DumpSessionBuffer_E(*t);
      if (t->errorOccurred && t != &ts) PassErrorToOwnerThread(*t);
      CHECK_E_VOID(ts);
    }
  }
  DatabaseFinishProgress_E(ts);
  CHECK_E_VOID(ts);
  info->buffersWritten = 1;
}

bool KeepChunkInMemory_E(ThreadStruct &ts, Database &buffer, std::string &bytes) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info) return false;
  std::lock_guard<std::mutex> hold(info->keptChunksLock);
  if (info->keptChunksWritten) return false;
  Database *segment =
      buffer.groupNumber < info->segments.size() && buffer.segmentNumber >= 0 &&
              static_cast<size_t>(buffer.segmentNumber) < info->segments[buffer.groupNumber].size()
          ? info->segments[buffer.groupNumber][static_cast<size_t>(buffer.segmentNumber)]
          : nullptr;
  // Only a run whose segments are merged at its end keeps chunks: one that
  // merges while it reads takes its chunk files as they are completed.  The
  // chunks kept stay below half the disk write buffer, whose filling starts
  // a merge while the log is read.
  double room = info->keptChunksRoom >= 0 ? info->keptChunksRoom
                                          : std::min(info->writeBufferSize, info->diskWriteBufferSize / 2);
  bool fits = segment && !bytes.empty() && (!ts.config || ts.config->database_freshness == 0) &&
              info->keptChunkBytes + static_cast<double>(bytes.size()) <= room;
  if (!fits) {
    WriteKeptChunksLocked_E(ts, *info);
    return false;
  }
  uint64_t n;
  {
    MutexLockHolder counter(ts, info->chunkCounterLock);
    n = ++info->completedChunkCounter;
  }
  sstring path = buffer.pathname;
  if (ts.config && ts.config->multithread_log_reading) path = path + "_cmplt_" + DecimalText(n);
  info->keptChunkBytes += static_cast<double>(bytes.size());
  info->keptChunks.push_back({segment, n, path, std::move(bytes)});
  return true;
}

// --- Lifecycle

namespace {

// Swaps the names of two directories in one step; false when the system or
// the file system cannot.
bool ExchangeNames(const sstring &a, const sstring &b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// The profile's write lock file ("IPC/<profile>.wlock"), its folder made.
sstring WriteLockPath_E(ThreadStruct &ts) {
  sstring ipc = GetLogAnalysisInfoDirectory() + "IPC";
  MakeDirectory_E(ts, ipc.c_str(), false, PermissionOption(ts, "log_analysis_info_directory_permissions"));
  CHECK_E(ts, sstring());
  sstring name = ts.config ? ts.config->config_name : sstring("default");
  return ipc + "/" + MakeSafeFilename(name) + ".wlock";
}

}  // namespace

void ObtainDatabaseWriteLock_E(ThreadStruct &ts) {
  if (!ts.databaseLockFile) {
    sstring path = WriteLockPath_E(ts);
    CHECK_E_VOID(ts);
    ts.databaseLockFile = new PILockFile(path);
  }
  ts.databaseLockFile->ObtainLock_E(ts);
  CHECK_E_VOID(ts);
}

namespace {

// Refuses a database directory that is empty, the root or relative: every
// erase and rename below works inside it.
bool CheckDatabaseDirectory_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, false);
  sstring set = WithoutTrailingSlash(info->DatabaseDirectory(ts, false));
  if (set.empty() || set == "/" || set[0] != '/' || set.contains("/../") || set.endsWith("/..")) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_DATABASE_DIRECTORY_INVALID}", set);
    return false;
  }
  return true;
}

void MakeFolder_E(ThreadStruct &ts, const sstring &path) {
  MakeDirectory_E(ts, path.c_str(), true, DatabaseDirectoryPermissions(ts));
  CHECK_E_VOID(ts);
}

// Removes the chunk files of write buffers ("db<J>_buf...") from a hits
// folder.
void DeleteChunkFilesOfFolder(const fs::path &folder) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder, error))) return;
  std::vector<std::string> names;
  if (ListFolder(folder.c_str(), names)) DeleteChunkFilesNamed(folder.c_str(), names);
}

// One listing of each group's hits folder serves what a writer does with
// it before it reads the database: the merges a run left half-way are
// finished, the chunk files it left are deleted (deleteChunks), and the
// segment files found are kept for RequireSegmentFiles_E.
void ScanHitsFolders_E(ThreadStruct &ts, bool deleteChunks) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  info->listedSegments.clear();
  for (size_t g = 0; g < info->xrefGroups.size(); g++) {
    sstring folder = GetHitsDirectory_E(ts, static_cast<long>(g));
    CHECK_E_VOID(ts);
    struct stat status;
    // A link in a hits folder's place is followed to finish merges only,
    // never to delete chunk files.
    const bool folderItself = lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    std::vector<std::string> names;
    if (!ListFolder(folder, names)) continue;
    RecoverMergesOfFolder(folder, names);
    if (!folderItself) continue;
    if (deleteChunks) DeleteChunkFilesNamed(folder, names);
    info->listedSegments[folder.c_str()] = SegmentsNamed(names);
  }
}

}  // namespace

void ConnectToDatabase_E(ThreadStruct &ts) {
  PostConfigSetupDirectories_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupDatabase_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupXrefs_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupLog_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupFilters_E(ts);
  CHECK_E_VOID(ts);
  ConnectToDatabaseDirectory_E(ts, true);
  CHECK_E_VOID(ts);
}

void ConnectToDatabaseDirectory_E(ThreadStruct &ts, bool buildAside) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (!CheckDatabaseDirectory_E(ts)) return;
  // This action has changed nothing in place yet.
  info->inPlaceUpdateMarked.store(false, std::memory_order_release);
  // Read once, before any thread that writes files of the database runs.
  info->filePermissions = -1;
  info->filePermissions = static_cast<long>(DatabaseFilePermissions(ts));
  sstring path = info->DatabaseDirectory(ts, true);
  Trace(ts, "{MSG_CONNECTING_TO_DATABASE}", path);
  if (NumDatabaseFields(ts) == 0) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_NO_DATABASE_FIELDS}", path, ts.config->config_name);
    return;
  }
  sstring bare = WithoutTrailingSlash(path);
  if (PathExists(bare) && !IsDirectory(ts, bare.c_str())) {
    RAISE_ERROR_PARAMS(
        ts, Mode(ts) == "create_database" ? "{ERROR_DATABASE_IS_FILE_CREATE}" : "{ERROR_DATABASE_IS_FILE}",
        path);
    return;
  }
  if (!info->initialized) {
    InitializeDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
  bool locked = ts.databaseLockFile != nullptr;
  // What an interrupted writer left is finished first, under the write
  // lock (a writer also drops a partial copy).
  FinishInterruptedSwap_E(ts);
  CHECK_E_VOID(ts);
  MakeDirectory_E(ts, (GetLogAnalysisInfoDirectory() + "Databases").c_str(), false,
                  DatabaseDirectoryPermissions(ts));
  if (Mode(ts) == "create_database") {
    info->segmentFilesRequired = false;
    GlobalsStruct &g = *ts.globals;
    bool ask = g.cgiRequest && ts.config->prompt_before_erasing_database &&
               (!ViewAfterBuild(g) || ts.config->internal_scratch_option == "view_next") &&
               FileExists(ts, (path + "config").c_str());
    if (ask && g.interviewValue != "verifydbdelete") {
      // The interview engine reads the copies; the options go into the
      // wizard file for the request after the confirmation.
      ts.config->interview = "verifydbdelete";
      ts.config->interview_page = "start";
      SetStringConfigVar_E(ts, "interview", 0, "verifydbdelete");
      CHECK_E_VOID(ts);
      SetStringConfigVar_E(ts, "interview_page", 0, "start");
      CHECK_E_VOID(ts);
      REQUIRE_CONTROL_HOOK_VOID(ts, GenerateInterviewPage_E, "the set-up interview pages");
      controlHooks.GenerateInterviewPage_E(ts);
      return;
    }
    if (buildAside && locked && info->directorySuffix.empty()) {
      // The new database is built beside the existing one, which stays
      // untouched until the build has succeeded (EndFreshBuild_E); a
      // failed or killed build leaves only the partial copy, which the next
      // writer drops (RecoverSafeUpdate_E).
      info->SetDatabaseDirectorySuffix(kSafeUpdateSuffix);
      path = info->DatabaseDirectory(ts, true);
      bare = WithoutTrailingSlash(path);
      RemoveTree_E(ts, bare);
      CHECK_E_VOID(ts);
      info->freshBuildAside = true;
    } else {
      EraseDiskDatabase_E(ts);
      CHECK_E_VOID(ts);
    }
    EraseMemoryDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
  if (Mode(ts) != "create_database" && PathExists(path + kInPlaceUpdateMarker)) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_DATABASE_UPDATE_INTERRUPTED}",
                       LiveDatabasePath(ts, path + kInPlaceUpdateMarker));
    return;
  }
  if (!IsDirectory(ts, bare.c_str())) {
    MakeFolder_E(ts, bare);
    CHECK_E_VOID(ts);
  }
  ObtainDiskDatabaseAccess_E(ts);
  MakeFolder_E(ts, path + "RawSessionData");
  CHECK_E_VOID(ts);
  // The hits folders of a built database are its own: reading it finds a
  // missing one (ReadDatabase_E) instead of making it empty here.
  bool built = Mode(ts) != "create_database" && Mode(ts) != "convert_61_database" &&
               FileExists(ts, (path + "config").c_str());
  for (size_t g = 0; g < info->xrefGroups.size() && !built; g++) {
    sstring folder = GetHitsDirectory_E(ts, static_cast<long>(g));
    CHECK_E_VOID(ts);
    if (!IsDirectory(ts, folder.c_str())) {
      MakeFolder_E(ts, folder);
      CHECK_E_VOID(ts);
    }
  }
  if (locked) ScanHitsFolders_E(ts, Mode(ts) == "update_database" || Mode(ts) == "create_database");
  if (!ts.errorOccurred && Mode(ts) != "create_database") ReadDatabase_E(ts);
  // The listing holds for this read alone: later reads ask the system.
  info->listedSegments.clear();
  CHECK_E_VOID(ts);
  info->lastUseTime = static_cast<int64_t>(time(nullptr));
}

namespace {

// Every build gives each group its hits folder and every segment its file
// (the final consolidation writes the segments that received nothing), so
// a built database without one has lost hits.
void RequireSegmentFiles_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  for (size_t g = 0; g < info->xrefGroups.size(); g++) {
    sstring folder = GetHitsDirectory_E(ts, static_cast<long>(g));
    CHECK_E_VOID(ts);
    // The folder as the writer's scan listed it, else asked of the system.
    auto listed = info->listedSegments.find(folder.c_str());
    const std::vector<long> *named = listed == info->listedSegments.end() ? nullptr : &listed->second;
    if (!named && !IsDirectory(ts, folder.c_str())) {
      RAISE_DB_READ_ERROR(ts, folder);
      return;
    }
    for (long j = 0; j < info->numSegments; j++) {
      sstring segment = folder + "/db" + DecimalText(static_cast<uint64_t>(j));
      if (named ? !std::binary_search(named->begin(), named->end(), j) : !PathExists(segment)) {
        RAISE_DB_READ_ERROR(ts, segment);
        return;
      }
    }
  }
  info->segmentFilesRequired = true;
}

}  // namespace

void ReadDatabase_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (!info->initialized) {
    InitializeDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
  const sstring path = info->DatabaseDirectory(ts, true);
  if (FileExists(ts, (path + "config").c_str())) {
    ReadDatabaseConfig_E(ts);
    CHECK_E_VOID(ts);
    ReadDatabaseInfoFile_E(ts);
    CHECK_E_VOID(ts);
    EraseMemoryDatabase_E(ts);
    CHECK_E_VOID(ts);
    if (!info->initialized) {
      InitializeDatabase_E(ts);
      CHECK_E_VOID(ts);
    }
    for (long f = 0; f < NumDatabaseFields(ts); f++) {
      ReadItemsFile_E(ts, f);
      CHECK_E_VOID(ts);
      ReadSubitemsFile_E(ts, f);
      CHECK_E_VOID(ts);
    }
    if (Mode(ts) != "convert_61_database") {
      RequireSegmentFiles_E(ts);
      CHECK_E_VOID(ts);
    }
  } else {
    WriteDatabaseConfig_E(ts);
    CHECK_E_VOID(ts);
  }
  struct stat status;
  if (stat((path + "items_dbfield0").c_str(), &status) == 0) {
    char text[40];
    time_t when = status.st_mtime;
    struct tm local;
    localtime_r(&when, &local);
    strftime(text, sizeof text, "%d/%b/%Y %H:%M:%S", &local);
    SetLanguageModuleLocalVariable_E(ts, "DB_DATA_MODIFICATION_DATETIME", text);
  } else {
    SetLanguageModuleLocalVariable_E(ts, "DB_DATA_MODIFICATION_DATETIME", "");
  }
}

void WriteDatabaseData_E(ThreadStruct &ts, bool rehash) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (!ts.databaseChanged && Mode(ts) != "create_database") return;
  CreateAllDatabases_E(ts);
  CHECK_E_VOID(ts);
  WriteDBMemoryBuffers_E(ts);
  CHECK_E_VOID(ts);
  info->consolidationComplete = 0;
  info->finalConsolidation = 1;
  info->rehashWhileConsolidating = rehash ? 1 : 0;
  DatabaseStartProgress(
      ts, "{PROGRESS_BAR_WRITING_DATABASE}",
      static_cast<double>(info->xrefGroups.size()) * static_cast<double>(info->numSegments));
  {
    MutexLockHolder scan(ts, info->consolidationScanLock);
    CollectCompletedHitsFiles_E(ts);
    CHECK_E_VOID(ts);
  }
  EstimateFinalMerges(
      *info, rehash || Mode(ts) == "expire_database" || (ts.config && ts.config->database_freshness > 0));
  RunFinalConsolidation_E(ts, FinalConsolidationHelpers(ts));
  ForgetKeptChunks(*info);
  CHECK_E_VOID(ts);
  DatabaseFinishProgress_E(ts);
  CHECK_E_VOID(ts);
  info->consolidationComplete = 1;
}

void WriteDatabaseIndices_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (!ts.databaseChanged && Mode(ts) != "create_database") return;
  MarkInPlaceUpdate_E(ts);
  CHECK_E_VOID(ts);
  if (Mode(ts) == "create_database") {
    // Every built database has a record of the log data it read, empty when
    // the build read none (the log sources write it when they read any).
    sstring seen = info->DatabaseDirectory(ts, true) + kSeenDataFileName;
    if (!PathExists(seen)) {
      WriteDatabaseTextFile_E(ts, seen, "");
      CHECK_E_VOID(ts);
    }
  }
  if (info->finalConsolidation) {
    double total = 0;
    for (IntegerLists *lists : info->subitemLists) total += lists ? lists->numLists : 0;
    DatabaseStartProgress(ts, "{PROGRESS_BAR_BUILDING_INDICES}", total);
  }
  for (long f = 0; f < NumDatabaseFields(ts) && !ts.errorOccurred; f++) {
    MutexLockHolder subitems(ts, info->subitemLocks.Of(f));
    MutexLockHolder items(ts, info->itemTableLocks.Of(f));
    WriteItemsFile_E(ts, f);
    if (!ts.errorOccurred) WriteSubitemsFile_E(ts, f);
  }
  CHECK_E_VOID(ts);
  if (info->finalConsolidation) {
    DatabaseFinishProgress_E(ts);
    CHECK_E_VOID(ts);
  }
  // "info" before "config": a database whose "config" exists is complete,
  // so an interrupted first build is rebuilt instead of missing its list of
  // processed files.
  WriteDatabaseInfoFile_E(ts);
  CHECK_E_VOID(ts);
  WriteDatabaseConfig_E(ts);
  CHECK_E_VOID(ts);
  info->itemTableLocks.SetDisabled(false);
  info->subitemLocks.SetDisabled(false);
  info->lastIndicesWriteTime = Now();
}

namespace {

bool IsDatabaseFile(const std::string &name) {
  return name.rfind("items_dbfield", 0) == 0 || name.rfind("hierarchy_dbfield", 0) == 0 || name == "config" ||
         name == "seendata" || name == "info" || name == "flock" || name == "lastoperation" ||
         name == kInPlaceUpdateMarker;
}

bool IsHitsFolder(ThreadStruct &ts, const std::string &name) {
  if (name.rfind("hits_xrefgroup", 0) == 0 || name.rfind("hits_by_", 0) == 0) return true;
  // Folders named after entry_name, only when that name is not empty.
  const sstring entry = ts.config ? ts.config->entry_name : sstring();
  return !entry.empty() && name.rfind(entry.c_str(), 0) == 0;
}

// Moves what is not the database's own out of a replaced database directory
// into its successor (a name the successor has already stays), so that
// replacing a database never removes other files kept in its directory.
void CarryOverForeignEntries(ThreadStruct &ts, const sstring &from, const sstring &to) {
  std::error_code error;
  for (const fs::directory_entry &item : fs::directory_iterator(from.c_str(), error)) {
    std::string name = item.path().filename().string();
    bool isFolder = item.is_directory(error) && !item.is_symlink(error);
    if (name.empty() || name[0] == '.' || (!isFolder && IsDatabaseFile(name)) ||
        (isFolder && (IsHitsFolder(ts, name) || name == "RawSessionData" || name == "SessionsCache")))
      continue;
    fs::path target = fs::path(to.c_str()) / name;
    if (!fs::exists(fs::symlink_status(target, error))) rename(item.path().c_str(), target.c_str());
  }
}

}  // namespace

void EraseDiskDatabase_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (!CheckDatabaseDirectory_E(ts)) return;
  sstring d = WithoutTrailingSlash(StandardizePathname(ts, info->DatabaseDirectory(ts, true)));
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(d.c_str(), error))) return;
  std::vector<fs::path> files, folders;
  for (const fs::directory_entry &item : fs::directory_iterator(d.c_str(), error)) {
    std::string name = item.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    bool isFolder = item.is_directory(error) && !item.is_symlink(error);
    if (!isFolder && IsDatabaseFile(name)) {
      files.push_back(item.path());
    } else if (isFolder && IsHitsFolder(ts, name)) {
      for (const fs::directory_entry &inner : fs::directory_iterator(item.path(), error)) {
        std::string innerName = inner.path().filename().string();
        // Temporary files of interrupted writes go too.
        if (innerName.rfind("db", 0) == 0 || innerName.rfind(".db", 0) == 0) files.push_back(inner.path());
      }
      folders.push_back(item.path());
    }
  }
  fs::path sessionsCache = fs::path(d.c_str()) / "SessionsCache";
  if (fs::is_directory(fs::symlink_status(sessionsCache, error))) {
    for (const fs::directory_entry &page : fs::directory_iterator(sessionsCache, error)) {
      if (!page.is_directory(error) || page.is_symlink(error)) continue;
      for (const fs::directory_entry &inner : fs::directory_iterator(page.path(), error))
        files.push_back(inner.path());
      folders.push_back(page.path());
    }
    folders.push_back(sessionsCache);
  }
  fs::path raw = fs::path(d.c_str()) / "RawSessionData";
  if (fs::is_directory(fs::symlink_status(raw, error))) {
    for (const fs::directory_entry &item : fs::directory_iterator(raw, error)) {
      std::string name = item.path().filename().string();
      if (!name.empty() && name[0] >= '1' && name[0] <= '9') files.push_back(item.path());
    }
    folders.push_back(raw);
  }
  folders.push_back(fs::path(d.c_str()));
  Trace(ts, "{MSG_ERASING_DATABASE}", d);
  DatabaseStartProgress(ts, "{MSG_ERASING_DATABASE}", static_cast<double>(files.size() + folders.size()));
  double position = 0;
  for (const fs::path &file : files) {
    if (unlink(file.c_str()) != 0 && errno != ENOENT) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_DELETE_FILE}", sstring(file.c_str()));
      return;
    }
    DatabaseAdvanceProgress_E(ts, ++position);
    CHECK_E_VOID(ts);
  }
  for (const fs::path &folder : folders) rmdir(folder.c_str());
  DatabaseFinishProgress_E(ts);
  CHECK_E_VOID(ts);
}

void EraseMemoryDatabase_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (!info->segmentsMade) return;
  for (std::vector<Database *> &row : info->segments)
    for (Database *&segment : row) {
      delete segment;
      segment = nullptr;
    }
  info->segments.clear();
  ForgetKeptChunks(*info);
  info->rootBounds.clear();
  info->segmentsMade = false;
  CreateAllDatabases_E(ts);
  CHECK_E_VOID(ts);
}

namespace {

// True for the database files that every run replaces whole (a temporary
// file renamed over them), never opens in place: the item and hierarchy
// tables, the segment tables "db<N>" of the hits folders, and the small
// files at the top.  Chunk files are appended to and session members are
// extended in place, so those, and anything else, are copied.
bool ReplacedWhole(const std::string &name, bool inHitsFolder) {
  if (inHitsFolder) {
    if (name.size() < 3 || name.compare(0, 2, "db") != 0) return false;
    for (size_t i = 2; i < name.size(); i++)
      if (name[i] < '0' || name[i] > '9') return false;
    return true;
  }
  static const char *const kTops[] = {"config", "info", "lastoperation", "seendata"};
  for (const char *top : kTops)
    if (name == top) return true;
  return name.rfind("items_dbfield", 0) == 0 || name.rfind("hierarchy_dbfield", 0) == 0;
}

// The safe update's copy of the database: a file that is only ever replaced
// whole is hard-linked into the copy (its replacement in the copy gets a new
// inode, so the database itself never changes); everything else is copied.
// An update over unchanged data then costs a directory of links instead of
// a copy of every table.  A file system without hard links gets copies.
void CopyDatabaseTree_E(ThreadStruct &ts, const std::string &from, const std::string &to,
                        unsigned long permission, bool top) {
  MakeDirectory_E(ts, to.c_str(), true, permission);
  CHECK_E_VOID(ts);
  DIR *listing = OpenDirectory(from.c_str());
  if (!listing) return;
  for (;;) {
    // The listing gives each name's kind; a stat only where it does not.
    errno = 0;
    struct dirent *entry = readdir(listing);
    if (!entry) {
      if (errno != 0) RAISE_ERROR_PARAMS(ts, "{ERROR_READ_DIR_CONTENTS}", sstring(from.c_str()));
      break;
    }
    const char *name = entry->d_name;
    if (name[0] == '.') continue;
    std::string entryFrom = from + "/" + name, entryTo = to + "/" + name;
    struct stat status;
    if (entry->d_type == DT_DIR)
      status.st_mode = S_IFDIR;
    else if (entry->d_type == DT_REG)
      status.st_mode = S_IFREG;
    else if (lstat(entryFrom.c_str(), &status) != 0)
      continue;
    if (S_ISDIR(status.st_mode)) {
      if (top && std::strncmp(name, "hits_", 5) == 0)
        CopyDatabaseTree_E(ts, entryFrom, entryTo, permission, false);
      else
        CopyDirectoryRecursively_E(ts, entryFrom.c_str(), entryTo.c_str(), permission);
    } else if (!S_ISREG(status.st_mode) || !ReplacedWhole(name, !top) ||
               link(entryFrom.c_str(), entryTo.c_str()) != 0) {
      PermissionsScope mask(ts, PermissionOption(ts, "database_file_permissions"));
      CopyFile_E(ts, entryFrom.c_str(), entryTo.c_str(), true);
    }
    if (ts.errorOccurred) break;
  }
  CloseDirectory(listing);
}

}  // namespace

void PrepareForSafeUpdate_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (!CheckDatabaseDirectory_E(ts)) return;
  // The copy is made under the profile's write lock, so two updates never
  // copy or complete at once.
  ObtainDatabaseWriteLock_E(ts);
  CHECK_E_VOID(ts);
  RecoverSafeUpdate_E(ts);
  CHECK_E_VOID(ts);
  sstring set = WithoutTrailingSlash(info->DatabaseDirectory(ts, false));
  info->SetDatabaseDirectorySuffix(kSafeUpdateSuffix);
  sstring copy = WithoutTrailingSlash(info->DatabaseDirectory(ts, true));
  DatabaseStartProgress(ts, "{STARTING_SAFE_UPDATE}", 0);
  DatabaseAdvanceProgress_E(ts, 0);
  CHECK_E_VOID(ts);
  // A copy left by a failed run is never reused: its chunk files would
  // reach the database.
  RemoveTree_E(ts, copy);
  {
    MutexLockHolder hold(ts, info->unsyncedFilesLock);
    info->unsyncedFiles.clear();
  }
  CHECK_E_VOID(ts);
  if (IsDirectory(ts, set.c_str())) {
    CopyDatabaseTree_E(ts, set.c_str(), copy.c_str(), DatabaseDirectoryPermissions(ts), true);
    CHECK_E_VOID(ts);
  }
}

namespace {

// Syncs the files written into the copy without a sync of their own, and
// every folder of the copy, whose names (the renames, links and new files of
// the run) must last as surely as the files' data; a file that is gone
// since was replaced or removed by the run itself.
bool SyncUnsyncedFiles(ThreadStruct &ts, DatabaseInfo &info, const sstring &copy) {
  std::vector<sstring> files;
  {
    MutexLockHolder hold(ts, info.unsyncedFilesLock);
    files.swap(info.unsyncedFiles);
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  std::error_code error;
  files.push_back(copy);
  for (fs::recursive_directory_iterator it(copy.c_str(), error), end; !error && it != end;
       it.increment(error))
    if (it->is_directory(error) && !it->is_symlink(error)) files.push_back(it->path().c_str());
  if (error) return false;
  // A sync mostly waits for the disk, so several run at once: the file
  // system then commits them together instead of one after another.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto syncSome = [&] {
    while (!failed.load(std::memory_order_relaxed)) {
      const size_t i = next.fetch_add(1);
      if (i >= files.size()) return;
      int fd = open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        if (errno != ENOENT) failed = true;
        continue;
      }
      // EINVAL: a file system that cannot sync the file (or folder).
      bool ok = fsync(fd) == 0 || errno == EINVAL;
      if (close(fd) != 0 || !ok) failed = true;
    }
  };
  constexpr size_t kFilesPerSyncThread = 16, kMostSyncThreads = 8;
  size_t helpers =
      multithreadingAvailable ? std::min(files.size() / kFilesPerSyncThread, kMostSyncThreads - 1) : 0;
  RunBeside(helpers, syncSome);
  return !failed;
}

// Whether two files hold the same bytes (read until the first difference).
bool SameBytes(const std::string &a, const std::string &b, uint64_t &budget) {
  int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fa < 0) return false;
  int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fb < 0) {
    close(fa);
    return false;
  }
  std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
  bool same = true;
  for (;;) {
    ssize_t na = read(fa, bufferA.data(), bufferA.size());
    if (na <= 0) {
      same = na == 0 && read(fb, bufferB.data(), 1) == 0;
      break;
    }
    ssize_t nb = 0;
    while (nb < na) {
      ssize_t got = read(fb, bufferB.data() + nb, static_cast<size_t>(na - nb));
      if (got <= 0) break;
      nb += got;
    }
    if (nb != na || std::memcmp(bufferA.data(), bufferB.data(), static_cast<size_t>(na)) != 0 ||
        static_cast<uint64_t>(na) > budget) {
      same = false;
      break;
    }
    budget -= static_cast<uint64_t>(na);
  }
  close(fa);
  close(fb);
  return same;
}

// Whether the folder copy holds what the folder live holds: the same names,
// each a link to the same file or a file of the same bytes, mode and owner,
// and folders alike (the files first, which differ sooner).  Copied bytes
// are compared up to budget, beyond which the folders count as different.
bool SameTree(const std::string &copy, const std::string &live, uint64_t &budget) {
  struct stat copyStatus, liveStatus;
  if (lstat(copy.c_str(), &copyStatus) != 0 || lstat(live.c_str(), &liveStatus) != 0 ||
      copyStatus.st_mode != liveStatus.st_mode || copyStatus.st_uid != liveStatus.st_uid ||
      copyStatus.st_gid != liveStatus.st_gid)
    return false;
  if (!S_ISDIR(copyStatus.st_mode)) {
    if (copyStatus.st_dev == liveStatus.st_dev && copyStatus.st_ino == liveStatus.st_ino) return true;
    return S_ISREG(copyStatus.st_mode) && copyStatus.st_size == liveStatus.st_size &&
           SameBytes(copy, live, budget);
  }
  auto names = [](const std::string &folder, std::vector<std::string> &list) {
    DIR *listing = opendir(folder.c_str());
    if (!listing) return false;
    while (struct dirent *entry = readdir(listing))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        list.push_back(entry->d_name);
    closedir(listing);
    std::sort(list.begin(), list.end());
    return true;
  };
  std::vector<std::string> copyNames, liveNames;
  if (!names(copy, copyNames) || !names(live, liveNames) || copyNames != liveNames) return false;
  std::vector<std::string> folders;
  for (const std::string &name : copyNames) {
    const std::string inCopy = copy + "/" + name;
    struct stat status;
    if (lstat(inCopy.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      folders.push_back(name);
    else if (!SameTree(inCopy, live + "/" + name, budget))
      return false;
  }
  for (const std::string &name : folders)
    if (!SameTree(copy + "/" + name, live + "/" + name, budget)) return false;
  return true;
}

bool SyncFile(const sstring &path) {
  FILE *file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = fflush(file) == 0 && fsync(fileno(file)) == 0;
  return fclose(file) == 0 && ok;
}

// Syncs the names in a folder.
bool SyncFolder(const sstring &path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  return close(fd) == 0 && ok;
}

void RecoverSafeUpdate(ThreadStruct &ts, bool removeAsideBeside);

// Puts the copy in the database's place.  A copy made of the database's
// own files (keepUnchanged) that the run left as it was goes instead.
void CompleteCopy_E(ThreadStruct &ts, bool keepUnchanged) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (!CheckDatabaseDirectory_E(ts)) return;
  sstring live = WithoutTrailingSlash(info->DatabaseDirectory(ts, false));
  info->SetDatabaseDirectorySuffix(kSafeUpdateSuffix);
  sstring copy = WithoutTrailingSlash(info->DatabaseDirectory(ts, true));
  info->SetDatabaseDirectorySuffix(kOldSuffix);
  sstring old = WithoutTrailingSlash(info->DatabaseDirectory(ts, true));
  if (!IsDirectory(ts, copy.c_str())) {
    info->SetDatabaseDirectorySuffix("");
    RAISE_ERROR_PARAMS(ts, "{ERROR_SAFE_UPDATE_FAILED}", copy);
    return;
  }
  // A run that changed nothing (an update of a log that has not grown)
  // leaves a copy of links to the database's own files: the database stays,
  // already on the disk, and the copy goes without syncs or a swap.  A copy
  // dropped half-way has no mark and is dropped by the next writer.
  constexpr uint64_t kMostBytesCompared = uint64_t{16} << 20;
  uint64_t budget = kMostBytesCompared;
  if (keepUnchanged && !PathExists(old) && IsDirectory(ts, live.c_str()) &&
      SameTree(copy.c_str(), live.c_str(), budget)) {
    {
      MutexLockHolder hold(ts, info->unsyncedFilesLock);
      info->unsyncedFiles.clear();
    }
    info->SetDatabaseDirectorySuffix("");
    RemoveTree_E(ts, copy);
    CHECK_E_VOID(ts);
    EraseMemoryDatabase_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  // Every file of the copy reaches the disk before the copy is marked
  // complete (its files were written without syncs of their own).  From
  // here the copy is complete; a run interrupted below is finished by the
  // next one (RecoverSafeUpdate_E).
  if (!SyncUnsyncedFiles(ts, *info, copy) || !SyncFile(copy + "/" + kCompleteMarker) || !SyncFolder(copy)) {
    info->SetDatabaseDirectorySuffix("");
    RAISE_ERROR_PARAMS(ts, "{ERROR_SAFE_UPDATE_FAILED}", copy);
    return;
  }
  RecoverSafeUpdate(ts, true);
  info->SetDatabaseDirectorySuffix("");
  CHECK_E_VOID(ts);
  // The segments were made for the copy's paths; they are made again for
  // the database's own name.
  EraseMemoryDatabase_E(ts);
  CHECK_E_VOID(ts);
}

}  // namespace

void CompleteSafeUpdate_E(ThreadStruct &ts) {
  CompleteCopy_E(ts, true);
}

void EndFreshBuild_E(ThreadStruct &ts, bool replace) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (!info->freshBuildAside) return;
  info->freshBuildAside = false;
  sstring live = WithoutTrailingSlash(info->DatabaseDirectory(ts, false));
  if (replace) {
    CompleteCopy_E(ts, false);
    return;
  }
  // The database found stays as it was; a first build leaves none behind
  // (only the directory made for it, while it is empty).
  sstring copy = WithoutTrailingSlash(info->DatabaseDirectory(ts, true));
  info->SetDatabaseDirectorySuffix("");
  RemoveTree_E(ts, copy);
  CHECK_E_VOID(ts);
  if (!PathExists(live + "/config")) rmdir(live.c_str());
  EraseMemoryDatabase_E(ts);
  CHECK_E_VOID(ts);
}

void FinishOldDatabaseRemoval_E(ThreadStruct &ts) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || !info->oldDatabaseRemoval.joinable()) return;
  info->oldDatabaseRemoval.join();
  if (info->oldDatabaseRemovalFailed.exchange(false) && !ts.errorOccurred)
    RAISE_ERROR_PARAMS(ts, "{ERROR_DELETE_FILE}", info->oldDatabaseRemovalPath);
}

namespace {

// Finishes what a safe update left (RecoverSafeUpdate_E).  A run completing
// its own update (removeAsideBeside) leaves the removal of the old database
// to a thread of its own: on a file system that discards the blocks it
// frees, that removal waits for the device for each file the update
// replaced, while the run's records need the processor.
void RecoverSafeUpdate(ThreadStruct &ts, bool removeAsideBeside) {
  FinishOldDatabaseRemoval_E(ts);
  CHECK_E_VOID(ts);
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  sstring suffix = info->directorySuffix;
  sstring live = WithoutTrailingSlash(info->DatabaseDirectory(ts, false));
  if (live.empty()) return;
  sstring copy = live + kSafeUpdateSuffix, old = live + kOldSuffix;
  bool copyComplete = PathExists(copy + "/" + kCompleteMarker);
  bool liveComplete = PathExists(live + "/" + kCompleteMarker);
  auto fail = [&](const sstring &path) { RAISE_ERROR_PARAMS(ts, "{ERROR_SAFE_UPDATE_FAILED}", path); };
  // Where the old database waits to be removed.
  sstring aside = old;
  if (PathExists(copy) && copyComplete) {
    // Finish: the copy takes the database's name and the old database
    // moves aside.  Only a rename ever replaces the live name, so one
    // complete copy is always under a known name.
    if (!PathExists(live)) {
      if (rename(copy.c_str(), live.c_str()) != 0) return fail(copy);
    } else {
      if (PathExists(old)) {
        RemoveTree_E(ts, old);
        CHECK_E_VOID(ts);
      }
      if (ExchangeNames(copy, live)) {
        // One step: the database's name never goes missing.  The old
        // database, now under the copy's name without the mark, moves aside
        // (left there, the next writer drops it as a partial copy).
        if (rename(copy.c_str(), old.c_str()) != 0) aside = copy;
      } else {
        // A file system that cannot exchange names: two renames, with the
        // database's name missing between them, which every run that
        // opens the database finishes first (FinishInterruptedSwap_E).
        if (rename(live.c_str(), old.c_str()) != 0) return fail(live);
        if (rename(copy.c_str(), live.c_str()) != 0) {
          if (!PathExists(live) && PathExists(old)) rename(old.c_str(), live.c_str());
          return fail(copy);
        }
      }
    }
    liveComplete = true;
  } else if (PathExists(copy) && suffix != kSafeUpdateSuffix) {
    // The partial copy of a run that never completed.
    RemoveTree_E(ts, copy);
    CHECK_E_VOID(ts);
  }
  if (!PathExists(live) && PathExists(old)) {
    if (rename(old.c_str(), live.c_str()) != 0) return fail(old);
  }
  if (liveComplete) unlink((live + "/" + kCompleteMarker).c_str());
  if (PathExists(aside) && PathExists(live)) {
    CarryOverForeignEntries(ts, aside, live);
    if (removeAsideBeside && multithreadingAvailable) {
      info->oldDatabaseRemovalPath = aside;
      try {
        info->oldDatabaseRemoval = std::thread([info, aside] {
          if (!RemoveTree(aside)) info->oldDatabaseRemovalFailed = true;
        });
        return;
      } catch (const std::system_error &) {
      }
    }
    RemoveTree_E(ts, aside);
    CHECK_E_VOID(ts);
  }
}

}  // namespace

void RecoverSafeUpdate_E(ThreadStruct &ts) {
  RecoverSafeUpdate(ts, false);
}

void FinishInterruptedSwap_E(ThreadStruct &ts) {
  FinishOldDatabaseRemoval_E(ts);
  CHECK_E_VOID(ts);
  if (ts.databaseLockFile) {
    RecoverSafeUpdate_E(ts);
    return;
  }
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  sstring live = WithoutTrailingSlash(info->DatabaseDirectory(ts, false));
  // A directory that connecting refuses is left to it.
  if (live.length() < 2 || live[0] != '/') return;
  sstring copy = live + kSafeUpdateSuffix, old = live + kOldSuffix;
  // A writer that stopped after marking its copy complete; the partial
  // copy of a running writer is no trace.
  if (!PathExists(copy + "/" + kCompleteMarker) && !PathExists(old) &&
      !PathExists(live + "/" + kCompleteMarker))
    return;
  // Finished under the write lock, which waits for a writer still at work;
  // a lock of its own, given back when the lock file closes at the end of
  // this step, since this run does not write.
  sstring path = WriteLockPath_E(ts);
  CHECK_E_VOID(ts);
  PILockFile lock(path);
  lock.ObtainLock_E(ts);
  CHECK_E_VOID(ts);
  RecoverSafeUpdate_E(ts);
}

void DropUnfinishedSafeUpdate(ThreadStruct &ts) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || !ts.databaseLockFile || info->DatabaseDirectory(ts, false).empty()) return;
  if (info->directorySuffix.empty() && Mode(ts) == "update_database") {
    // An update in the database itself (safe_updates off): the chunk files
    // of its write buffers are merged by nothing (the next writer deletes
    // them unread), and left behind they would keep a full disk full.
    // Found by name, since the run's error stops every step that can fail.
    std::error_code error;
    sstring live = WithoutTrailingSlash(info->DatabaseDirectory(ts, false));
    for (const fs::directory_entry &item : fs::directory_iterator(live.c_str(), error)) {
      std::string name = item.path().filename().string();
      if (IsHitsFolder(ts, name)) DeleteChunkFilesOfFolder(item.path());
    }
    return;
  }
  if (info->directorySuffix != kSafeUpdateSuffix) return;
  sstring copy = WithoutTrailingSlash(info->DatabaseDirectory(ts, true));
  info->SetDatabaseDirectorySuffix("");
  info->freshBuildAside = false;
  if (PathExists(copy + "/" + kCompleteMarker)) return;
  // Not an error of its own: what is left is dropped by the next writer.
  std::error_code error;
  fs::remove_all(copy.c_str(), error);
}

// --- Updates in place

void MarkInPlaceUpdate_E(ThreadStruct &ts) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || info->inPlaceUpdateMarked.load(std::memory_order_acquire)) return;
  if (Mode(ts) != "update_database" || !info->directorySuffix.empty() || info->freshBuildAside) return;
  MutexLockHolder hold(ts, info->inPlaceUpdateLock);
  if (info->inPlaceUpdateMarked.load(std::memory_order_acquire)) return;
  char when[40];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(when, sizeof when, "%d/%b/%Y %H:%M:%S", &local);
  // Written and synced before the first change it warns of.
  WriteDatabaseTextFile_E(ts, info->DatabaseDirectory(ts, true) + kInPlaceUpdateMarker,
                          sstring("An update of this database without a safe-update copy started at ") +
                              when + " and has not finished.\n");
  CHECK_E_VOID(ts);
  info->inPlaceUpdateMarked.store(true, std::memory_order_release);
}

void EndInPlaceUpdate_E(ThreadStruct &ts) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || !info->inPlaceUpdateMarked.load(std::memory_order_acquire)) return;
  sstring path = info->DatabaseDirectory(ts, true) + kInPlaceUpdateMarker;
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_DELETE_FILE}", path);
    return;
  }
  info->inPlaceUpdateMarked.store(false, std::memory_order_release);
}

void CheckSeenDataForUpdate_E(ThreadStruct &ts) {
  sstring path = SeenDataPath(ts);
  if (!PathExists(path)) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_SEEN_DATA_MISSING}", LiveDatabasePath(ts, path));
    return;
  }
  std::vector<SeenDataRecord *> records;
  sstring problem;
  bool whole = ReadSeenDataFile(path, records, problem);
  for (SeenDataRecord *record : records) delete record;
  if (!whole) RAISE_ERROR_PARAMS(ts, "{ERROR_SEEN_DATA_DAMAGED}", LiveDatabasePath(ts, path), problem);
}

// --- "config" and "info"

void WriteDatabaseConfig_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  static const char *const kShortcuts[] = {"sle", "ch", "cpv", "cv", "cb", "nds", "lfi", "crg", "dfi"};
  sstring text;
  if (ts.config->optionTable) {
    for (ConfigCommand *command : *ts.config->optionTable) {
      if (!command || !command->IsActive()) continue;
      bool wanted = false;
      for (const char *s : kShortcuts) wanted = wanted || std::strcmp(command->GetShortcut(), s) == 0;
      if (!wanted) continue;
      const char *line = command->AsConfigText_E(ts, true, false);
      CHECK_E_VOID(ts);
      text += line;
      text += "\n";
    }
  }
  WriteDatabaseTextFile_E(ts, info->DatabaseDirectory(ts, true) + "config", text);
  CHECK_E_VOID(ts);
}

namespace {

// Every occurrence of from in text replaced by to.
sstring ReplacedText(const sstring &text, const sstring &from, const sstring &to) {
  std::string result = text.c_str();
  for (size_t at = result.find(from.c_str()); at != std::string::npos;
       at = result.find(from.c_str(), at + to.length()))
    result.replace(at, from.length(), to.c_str());
  return sstring(result.c_str());
}

// The pending error of a reader that named files of the copy a safe update
// or a rebuild works in names the database's own files instead.
void NameLiveFilesInError(ThreadStruct &ts) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!ts.errorOccurred || !info || info->directorySuffix.empty()) return;
  sstring live = WithoutTrailingSlash(info->directory);
  sstring copy = live + info->directorySuffix + "/";
  live = info->copiedFrom.empty() ? live + "/" : WithoutTrailingSlash(info->copiedFrom) + "/";
  for (const char *name : {"PARAM1", "PARAM2", "PARAM3", "PARAM4", "PARAM5"}) {
    sstring value;
    if (GetLanguageModuleLocalVariable(ts, name, value) && value.contains(copy))
      SetLanguageModuleLocalVariable_E(ts, name, ReplacedText(value, copy, live));
  }
  sstring text = ErrorStreamText(ts);
  if (!text.contains(copy)) return;
  ResetErrorStream(ts);
  ts.errorStream << ReplacedText(text, copy, live).c_str();
  MarkError(ts);
}

// Reads the named text file of the directory in use as configuration text
// of that type; false when there is none.
bool ReadDatabaseTextFile_E(ThreadStruct &ts, const char *name, ConfigurationType type, sstring &path) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, false);
  path = info->DatabaseDirectory(ts, true) + name;
  if (!FileExists(ts, path.c_str())) return false;
  ReadConfigFile_E(ts, path, type);
  NameLiveFilesInError(ts);
  CHECK_E(ts, false);
  return true;
}

}  // namespace

void ReadDatabaseConfig_E(ThreadStruct &ts) {
  sstring path;
  bool read = ReadDatabaseTextFile_E(ts, "config", ConfigTypeFile, path);
  CHECK_E_VOID(ts);
  if (!read) return;
  DatabaseInfo *info = GetDatabaseInfo(ts);
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  struct stat status;
  if (stat(path.c_str(), &status) == 0) info->databaseConfigTime = status.st_mtime;
  PostConfigSetupXrefs_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupLog_E(ts);
  CHECK_E_VOID(ts);
}

void WriteDatabaseInfoFile_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  sstring text = info->GetInfoString_E(ts);
  CHECK_E_VOID(ts);
  WriteDatabaseTextFile_E(ts, info->DatabaseDirectory(ts, true) + "info", text);
  CHECK_E_VOID(ts);
}

void ReadDatabaseInfoFile_E(ThreadStruct &ts) {
  sstring path;
  ReadDatabaseTextFile_E(ts, "info", ConfigTypeDatabaseInfo, path);
  if (!ts.errorOccurred) return;
  // Whatever its reader found wrong, the file is a damaged database file.
  const std::string reason = TakeCheckError(ts);
  RAISE_DB_CORRUPT(ts, path, reason.c_str());
}

namespace {

// Whether the directory holds an item table or a hits folder of a database.
bool DatabaseFilesPresent(const sstring &directory) {
  DIR *listing = opendir(directory.c_str());
  if (!listing) return false;
  bool found = false;
  while (struct dirent *entry = readdir(listing)) {
    const sstring name = entry->d_name;
    for (const char *prefix : {"items_dbfield", "hierarchy_dbfield", "hits_xrefgroup", "hits_by_"})
      found = found || name.startsWith(prefix);
  }
  closedir(listing);
  return found;
}

}  // namespace

void RegisterDatabaseControl() {
  controlHooks.ConnectToDatabase_E = ConnectToDatabase_E;
  controlHooks.DatabaseFilesPresent = DatabaseFilesPresent;
  controlHooks.FinishInterruptedSwap_E = FinishInterruptedSwap_E;
  controlHooks.PrepareForSafeUpdate_E = PrepareForSafeUpdate_E;
  controlHooks.CompleteSafeUpdate_E = CompleteSafeUpdate_E;
  controlHooks.PrintSubitems_E = PrintSubitems_E;
  controlHooks.Hits_E = [](ThreadStruct &ts, const PageDescriptor &page, HitsFigures &figures) {
    if (!databaseHooks.NewPageQuery_E) {
      RaiseHookMissing(ts, "the page filters of the report pages", __FILE__, __LINE__);
      return;
    }
    std::unique_ptr<PageQuery> query(databaseHooks.NewPageQuery_E(ts, page));
    CHECK_E_VOID(ts);
    std::vector<char> limited;
    long group = CoveringGroup_E(ts, *query, &limited);
    CHECK_E_VOID(ts);
    if (group < 0) {
      figures.covered = false;
      for (size_t f = 0; f < limited.size(); f++) {
        if (!limited[f]) continue;
        sstring name = GetFieldNameFromDBFieldNum_E(ts, static_cast<long>(f));
        CHECK_E_VOID(ts);
        figures.uncoveredFields += (figures.uncoveredFields.empty() ? "" : ", ") + name;
      }
      return;
    }
    HitTotals totals = Hits_E(ts, *query);
    CHECK_E_VOID(ts);
    figures.hits = totals.hits;
    figures.pageViews = totals.pageViews;
    figures.bytes = totals.bytes;
    figures.visitors = totals.visitors;
    figures.visitorsUnknown = totals.visitorsUnknown;
  };
  configHooks.ReadDatabaseConfig_E = ReadDatabaseConfig_E;
  configHooks.ReleaseDiskDatabaseAccess_E = ReleaseDiskDatabaseAccess_E;
}
