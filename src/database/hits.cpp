#include "database/hits.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "control/init.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "database/database_files.h"
#include "database/database_hooks.h"
#include "database/database_info.h"
#include "database/integer_lists.h"
#include "database/itemnums.h"
#include "database/write_database.h"
#include "database/xref_group.h"

void CreateAllDatabases_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (info->segmentsMade) return;
  if (info->numSegments < 1) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  info->segmentsMade = true;
  info->numSegmentGroups = static_cast<uint32_t>(info->xrefGroups.size());
  info->segments.assign(info->numSegmentGroups, std::vector<Database *>());
  for (uint32_t g = 0; g < info->numSegmentGroups; g++) {
    sstring folder = GetHitsDirectory_E(ts, g);
    CHECK_E_VOID(ts);
    std::vector<Database *> &row = info->segments[g];
    row.assign(static_cast<size_t>(info->numSegments), nullptr);
    for (long j = 0; j < info->numSegments; j++) {
      row[static_cast<size_t>(j)] =
          new Database(ts, static_cast<int32_t>(j), nullptr, g,
                       folder + "/db" + DecimalText(static_cast<uint64_t>(j)), false, false);
      CHECK_E_VOID(ts);
    }
  }
}

sstring BufferPathname(ThreadStruct &ts, uint32_t group, uint32_t segment) {
  sstring folder = GetHitsDirectory_E(ts, group);
  CHECK_E(ts, sstring());
  sstring path = folder + "/db" + DecimalText(segment) + "_buf";
  if (ts.config && ts.config->multithread_log_reading)
    path += "_thrd" + DecimalText(static_cast<uint64_t>(ts.threadNumber));
  else
    path += "_cmplt";
  return path;
}

void CreateHitsBuffers_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (info->numSegments < 1) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  std::vector<std::vector<Database *>> buffers(info->xrefGroups.size());
  auto release = [&]() {
    for (auto &row : buffers)
      for (Database *&buffer : row) {
        delete buffer;
        buffer = nullptr;
      }
  };
  for (uint32_t g = 0; g < buffers.size(); g++) {
    buffers[g].assign(static_cast<size_t>(info->numSegments), nullptr);
    for (long j = 0; j < info->numSegments; j++) {
      sstring path = BufferPathname(ts, g, static_cast<uint32_t>(j));
      if (ts.errorOccurred) return release(), RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      auto *buffer = new Database(ts, static_cast<int32_t>(j), nullptr, g, path, false, true);
      buffers[g][static_cast<size_t>(j)] = buffer;
      if (ts.errorOccurred) return release(), RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      buffer->CreateEmptyDB_E(ts);
      if (ts.errorOccurred) return release(), RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    }
  }
  double budget = info->writeBufferSize;
  if (info->multithreadedReading && ts.config && ts.config->database_feeding_threads > 1)
    budget /= static_cast<double>(ts.config->database_feeding_threads);
  ts.bufferMemoryLimit = budget * 0.5;
  ts.hitsBuffers = std::move(buffers);
}

uint32_t GetDBNumFromID(ThreadStruct &ts, const DBId &key) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || info->numSegments <= 1) return 0;
  uint32_t h = 0;
  for (uint32_t i = 0; i < key.numFields; i++) h = h * 32 + key.itemNumbers[i];
  return h % static_cast<uint32_t>(info->numSegments);
}

namespace {

void DumpAllBuffers_E(ThreadStruct &ts) {
  for (std::vector<Database *> &row : ts.hitsBuffers)
    for (Database *buffer : row) {
      buffer->DumpBufferToDisk_E(ts, false);
      CHECK_E_VOID(ts);
    }
  ts.lastMemoryCheckTime = static_cast<int64_t>(time(nullptr));
  ts.bufferMemoryFloor = ts.bufferMemoryUsed;
}

}  // namespace

void MarkDBHit_E(ThreadStruct &ts, uint32_t group, uint32_t segment, const DBId &key, uint64_t hits,
                 uint64_t pageViews, double bytes, uint32_t visitor, const IntegerLists *visitorLists,
                 uint32_t visitorListNumber) {
  if (ts.hitsBuffers.empty()) {
    CreateHitsBuffers_E(ts);
    CHECK_E_VOID(ts);
  }
  if (group >= ts.hitsBuffers.size() || segment >= ts.hitsBuffers[group].size()) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  Database *buffer = ts.hitsBuffers[group][segment];
  unsigned char *entry = buffer->FindOrInsertInMemory(ts, key);
  if (!entry) {
    const unsigned char *keyEntry = buffer->DBIdToEntry_E(ts, key);
    CHECK_E_VOID(ts);
    if (!keyEntry) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    entry = buffer->FindEntry_E(ts, keyEntry, true);
    CHECK_E_VOID(ts);
  }
  if (!buffer->AddCountsInPlace(ts, entry, hits, pageViews, bytes)) {
    buffer->AddHit_E(ts, entry, hits, pageViews, bytes, 0);
    CHECK_E_VOID(ts);
  }
  if (ts.config && ts.config->count_visitors) {
    if (visitor)
      buffer->AddHitVisitorID_E(ts, entry, visitor);
    else
      buffer->AddHitVisitorList_E(ts, entry, visitorLists, visitorListNumber);
    CHECK_E_VOID(ts);
    if (buffer->visitorLists->MemoryUsage() > buffer->visitorLists->memoryLimit) {
      buffer->DumpBufferToDisk_E(ts, false);
      CHECK_E_VOID(ts);
    }
  }
  long freshness = ts.config ? ts.config->database_freshness : 0;
  int64_t now = current_time.load();
  if (freshness != 0 && now - ts.lastMemoryCheckTime > freshness) {
    DumpAllBuffers_E(ts);
    CHECK_E_VOID(ts);
  } else if (ts.bufferMemoryUsed > 2 * ts.bufferMemoryLimit && ts.bufferMemoryUsed > 2 * ts.bufferMemoryFloor) {
    // Writing every buffer out frees their entries, not their smallest
    // tables: with a budget below what those hold, it is done again only
    // once the buffers have grown to twice that much, not at every hit.
    DumpAllBuffers_E(ts);
    CHECK_E_VOID(ts);
  }
}

// --- The hits query

namespace {

// Reads the four totals of a cache entry.
HitTotals TotalsOf(const Database &db, const unsigned char *entry) {
  HitTotals t;
  t.hits = db.ReadIntField(entry, db.hitsField);
  t.pageViews = db.ReadIntField(entry, db.pageViewsField);
  t.bytes = db.ReadBytesField(entry);
  t.visitors = db.ReadIntField(entry, db.visitorsField);
  return t;
}

// The cached entry of the key in a generation; null when absent.
const unsigned char *CachedEntry_E(ThreadStruct &ts, Database *generation, const DBId &key) {
  if (!generation) return nullptr;
  const unsigned char *keyEntry = generation->DBIdToEntry_E(ts, key);
  CHECK_E(ts, nullptr);
  if (!keyEntry) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  const unsigned char *entry = generation->FindEntry_E(ts, keyEntry, false);
  CHECK_E(ts, nullptr);
  return entry && entry[0] ? entry : nullptr;
}

}  // namespace

HitTotals CountDatabaseHits_E(ThreadStruct &ts, uint32_t group, const DBId &key) {
  HitTotals totals;
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, totals);
  size_t groups = info->xrefGroups.size();
  if (group >= groups || group >= info->segments.size()) {
    RAISE_INTERNAL_ERROR(ts);
    return totals;
  }
  Database *segment = info->segments[group][GetDBNumFromID(ts, key)];
  // A segment of a database being built that never received a hit has no
  // file yet: its keys count 0.  A built database has every segment file,
  // and reading a missing one is an error.
  if (!info->segmentFilesRequired && !segment->headerLoaded && !segment->entriesLoaded &&
      !FileExists(ts, segment->pathname.c_str()))
    return totals;
  bool cached = !info->readCacheDisabled;
  if (cached && info->newReadCache.size() != groups) {
    info->newReadCache.assign(groups, nullptr);
    info->oldReadCache.assign(groups, nullptr);
  }
  if (!cached || info->readCacheSize <= 0) return segment->GetHits_E(ts, key);
  Database *&fresh = info->newReadCache[group];
  Database *&old = info->oldReadCache[group];
  if (!fresh) {
    fresh = new Database(ts, -1, nullptr, group, "", true, false);
    CHECK_E(ts, totals);
  }
  uint64_t share = static_cast<uint64_t>(info->readCacheSize) / groups / 2;
  if (fresh->numEntries > share) {
    std::swap(fresh, old);
    if (fresh) {
      std::memset(fresh->entries, 0, static_cast<size_t>(fresh->numSlots) * fresh->entryLength);
      fresh->numEntries = 0;
    } else {
      fresh = new Database(ts, -1, nullptr, group, "", true, false);
      CHECK_E(ts, totals);
    }
  }
  // Both generations keep all four totals, so a key gives the same figures
  // from the cache as from its segment.
  const unsigned char *entry = CachedEntry_E(ts, fresh, key);
  CHECK_E(ts, totals);
  if (entry) return TotalsOf(*fresh, entry);
  entry = CachedEntry_E(ts, old, key);
  CHECK_E(ts, totals);
  if (entry) {
    totals = TotalsOf(*old, entry);
  } else {
    totals = segment->GetHits_E(ts, key);
    CHECK_E(ts, totals);
  }
  const unsigned char *keyEntry = fresh->DBIdToEntry_E(ts, key);
  CHECK_E(ts, totals);
  if (!keyEntry) {
    RAISE_INTERNAL_ERROR(ts);
    return totals;
  }
  unsigned char *slot = fresh->FindEntry_E(ts, keyEntry, true);
  CHECK_E(ts, totals);
  fresh->AddHit_E(ts, slot, totals.hits, totals.pageViews, totals.bytes, totals.visitors);
  CHECK_E(ts, totals);
  return totals;
}

void GetTrueDBLeavesBelow_E(ThreadStruct &, std::vector<uint32_t> &leaves, long, uint32_t item) {
  leaves.push_back(item);
}

void ReleaseQueryItemLists(GlobalsStruct &) {}

long CoveringGroup_E(ThreadStruct &ts, PageQuery &page, std::vector<char> *limitedFields) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, -1);
  long fields = NumDatabaseFields(ts);
  std::vector<char> limited(static_cast<size_t>(fields > 0 ? fields : 0));
  for (long f = 0; f < fields; f++) {
    limited[static_cast<size_t>(f)] = page.IsLimited_E(ts, f);
    CHECK_E(ts, -1);
  }
  long chosen = -1;
  for (size_t g = 0; g < info->xrefGroups.size() && chosen < 0; g++) {
    bool holds = true;
    for (long f = 0; f < fields && holds; f++)
      if (limited[static_cast<size_t>(f)] && !info->xrefGroups[g]->Contains(f)) holds = false;
    if (holds) chosen = static_cast<long>(g);
  }
  if (limitedFields) *limitedFields = limited;
  return chosen;
}

HitTotals Hits_E(ThreadStruct &ts, PageQuery &page) {
  HitTotals result;
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, result);
  MutexLockHolder hold(ts, info->queryLock);
  if (!info->initialized) {
    InitializeDatabase_E(ts);
    CHECK_E(ts, result);
  }
  CreateAllDatabases_E(ts);
  CHECK_E(ts, result);
  long fields = NumDatabaseFields(ts);
  std::vector<char> limited(static_cast<size_t>(fields > 0 ? fields : 0));
  long chosen = CoveringGroup_E(ts, page, &limited);
  CHECK_E(ts, result);
  if (chosen < 0) return result;
  const XrefGroup &group = *info->xrefGroups[static_cast<size_t>(chosen)];
  uint32_t n = group.numFields();
  std::vector<std::vector<uint32_t>> lists(n);
  for (uint32_t k = 0; k < n; k++) {
    long f = group.fields[k];
    if (limited[static_cast<size_t>(f)]) {
      for (uint32_t item : page.LimitItems_E(ts, f)) GetTrueDBLeavesBelow_E(ts, lists[k], f, item);
    } else {
      lists[k].push_back(GetRoot_E(ts, f, true));
    }
    CHECK_E(ts, result);
    if (lists[k].empty()) return result;  // no combination
  }
  std::vector<size_t> positions(n, 0);
  DBId key(n);
  bool trace = OutputStreamWithVerbose(ts, OutputTypeDatabaseHits) != nullptr;
  for (uint64_t combination = 0;; combination++) {
    for (uint32_t k = 0; k < n; k++) {
      uint32_t item = lists[k][positions[k]];
      if (item == 0xffffffffu) {
        RAISE_INTERNAL_ERROR(ts);
        return result;
      }
      key.itemNumbers[k] = item;
    }
    if (trace) {
      std::ostream &out = *OutputStreamWithVerbose(ts, OutputTypeDatabaseHits);
      sstring line = "  " + ExpandOr(ts, "{MSG_TALLYING_HITS_ON}") + " [";
      for (uint32_t k = 0; k < n; k++) {
        const char *text = GetItemFromNum_E(ts, group.fields[k], key.itemNumbers[k]);
        CHECK_E(ts, result);
        line += sstring(k ? ", " : "") + text + " (" + DecimalText(key.itemNumbers[k]) + ")";
      }
      WriteTimeStampPrefix(ts, out);
      out << line.c_str() << "]\n" << std::ends;
    }
    HitTotals totals = CountDatabaseHits_E(ts, static_cast<uint32_t>(chosen), key);
    CHECK_E(ts, result);
    if (trace) {
      SetLanguageModuleLocalVariable_E(ts, "PARAM1", DecimalText(totals.hits));
      std::ostream &out = *OutputStreamWithVerbose(ts, OutputTypeDatabaseHits);
      WriteTimeStampPrefix(ts, out);
      out << ExpandOr(ts, "{MSG_FOUND_HITS}").c_str() << std::ends;
    }
    result.hits += totals.hits;
    result.pageViews += totals.pageViews;
    result.bytes += totals.bytes;
    result.visitors = combination == 0 ? totals.visitors : 0;
    uint32_t k = 0;
    for (; k < n; k++) {
      if (++positions[k] < lists[k].size()) break;
      positions[k] = 0;
    }
    if (k == n) break;
  }
  return result;
}

HitTotals Hits_E(ThreadStruct &ts, const PageDescriptor &page) {
  HitTotals result;
  if (!databaseHooks.NewPageQuery_E) {
    RaiseHookMissing(ts, "the page filters of the report pages", __FILE__, __LINE__);
    return result;
  }
  std::unique_ptr<PageQuery> query(databaseHooks.NewPageQuery_E(ts, page));
  CHECK_E(ts, result);
  result = Hits_E(ts, *query);
  CHECK_E(ts, result);
  return result;
}
