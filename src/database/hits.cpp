#include "database/hits.h"

#include <ctime>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/database_files.h"
#include "database/database_info.h"
#include "database/integer_lists.h"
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
  const unsigned char *keyEntry = buffer->DBIdToEntry_E(ts, key);
  CHECK_E_VOID(ts);
  if (!keyEntry) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  unsigned char *entry = buffer->FindEntry_E(ts, keyEntry, true);
  CHECK_E_VOID(ts);
  buffer->AddHit_E(ts, entry, hits, pageViews, bytes, 0);
  CHECK_E_VOID(ts);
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
  } else if (ts.bufferMemoryUsed > 2 * ts.bufferMemoryLimit) {
    DumpAllBuffers_E(ts);
    CHECK_E_VOID(ts);
  }
}
