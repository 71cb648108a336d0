#include "database/hits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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
#include "database/provisional_items.h"
#include "database/write_database.h"
#include "database/xref_group.h"
#include "options/field_roles.h"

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

namespace {

// The thread's buffer matrix, with no buffers yet, and its memory budget.
void CreateHitsBufferMatrix_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (info->numSegments < 1) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // A worker's keys go to their segments once translated: one buffer a
  // group holds them till then.
  const size_t segments = ts.provisionalItems ? 1 : static_cast<size_t>(info->numSegments);
  ts.hitsBuffers.assign(info->xrefGroups.size(), std::vector<Database *>(segments, nullptr));
  // A worker's buffers are never written out while it reads (the merge
  // bounds them).
  ts.bufferMemoryLimit = ts.provisionalItems ? HUGE_VAL : info->writeBufferSize * 0.5;
  ts.bufferMemoryFloor = 0;
}

}  // namespace

void CreateHitsBuffers_E(ThreadStruct &ts) {
  CreateHitsBufferMatrix_E(ts);
  CHECK_E_VOID(ts);
  for (uint32_t g = 0; g < ts.hitsBuffers.size(); g++) {
    CreateHitsBufferGroup_E(ts, g);
    CHECK_E_VOID(ts);
  }
}

void CreateHitsBufferGroup_E(ThreadStruct &ts, uint32_t group) {
  if (group >= ts.hitsBuffers.size()) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  std::vector<Database *> &row = ts.hitsBuffers[group];
  for (uint32_t j = 0; j < row.size(); j++) {
    if (row[j]) continue;
    sstring path = BufferPathname(ts, group, j);
    CHECK_E_VOID(ts);
    auto *buffer = new Database(ts, static_cast<int32_t>(j), nullptr, group, path, false, true);
    row[j] = buffer;
    CHECK_E_VOID(ts);
    buffer->CreateEmptyDB_E(ts);
    CHECK_E_VOID(ts);
    if (ts.provisionalItems) {
      // A worker's own item numbers are no chunk's: its buffers grow till
      // the merge translates them.
      buffer->growsWhole = true;
      buffer->visitorLists->memoryLimit = 0xffffffffu;
    }
  }
}

uint32_t GetDBNumFromID(ThreadStruct &ts, const DBId &key) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || info->numSegments <= 1 || ts.provisionalItems) return 0;
  return KeySegmentHash(key) % static_cast<uint32_t>(info->numSegments);
}

namespace {

// Group firstGroup's buffers first, then the groups after it.
void DumpAllBuffers_E(ThreadStruct &ts, size_t firstGroup = 0) {
  const size_t groups = ts.hitsBuffers.size();
  for (size_t i = 0; i < groups; i++)
    for (Database *buffer : ts.hitsBuffers[(firstGroup + i) % groups]) {
      if (!buffer) continue;
      buffer->DumpBufferToDisk_E(ts, false);
      CHECK_E_VOID(ts);
    }
  ts.lastMemoryCheckTime = static_cast<int64_t>(time(nullptr));
  ts.bufferMemoryFloor = ts.bufferMemoryUsed;
}

// Writing every buffer out frees their entries, not their smallest tables:
// with a budget below what those hold, it is done again only once the
// buffers have grown to twice that much, not at every hit.
bool MemoryDumpDue(ThreadStruct &ts) {
  return ts.bufferMemoryUsed > 2 * ts.bufferMemoryLimit && ts.bufferMemoryUsed > 2 * ts.bufferMemoryFloor;
}

bool FreshnessDumpDue(ThreadStruct &ts) {
  long freshness = ts.config ? ts.config->database_freshness : 0;
  return freshness != 0 && current_time.load() - ts.lastMemoryCheckTime > freshness;
}

// What follows every hit: the buffers written out when they are stale or
// have outgrown the budget.
void AfterHit_E(ThreadStruct &ts) {
  if (FreshnessDumpDue(ts) || MemoryDumpDue(ts)) DumpAllBuffers_E(ts);
}

Database *BufferOf_E(ThreadStruct &ts, uint32_t group, uint32_t segment) {
  if (ts.hitsBuffers.empty()) {
    CreateHitsBuffers_E(ts);
    CHECK_E(ts, nullptr);
  }
  if (group >= ts.hitsBuffers.size() || segment >= ts.hitsBuffers[group].size()) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  if (!ts.hitsBuffers[group][segment]) {
    CreateHitsBufferGroup_E(ts, group);
    CHECK_E(ts, nullptr);
  }
  return ts.hitsBuffers[group][segment];
}

// The key's entry of buffer (entry when it was found already, else found
// or made here) with the counts added; null on an error.
unsigned char *AddCountsToBuffer_E(ThreadStruct &ts, Database *buffer, const DBId &key, unsigned char *entry,
                                   uint64_t hits, uint64_t pageViews, double bytes) {
  if (!entry) entry = buffer->FindOrInsertInMemory(ts, key);
  if (!entry) {
    const unsigned char *keyEntry = buffer->DBIdToEntry_E(ts, key);
    CHECK_E(ts, nullptr);
    if (!keyEntry) {
      RAISE_INTERNAL_ERROR(ts);
      return nullptr;
    }
    entry = buffer->FindEntry_E(ts, keyEntry, true);
    CHECK_E(ts, nullptr);
  }
  if (!buffer->AddCountsInPlace(ts, entry, hits, pageViews, bytes)) {
    buffer->AddHit_E(ts, entry, hits, pageViews, bytes, 0);
    CHECK_E(ts, nullptr);
  }
  return entry;
}

// Adds one hit record to buffer; entry is the key's entry when it was
// found already (null: found or made here).
void AddHitToBuffer_E(ThreadStruct &ts, Database *buffer, const DBId &key, unsigned char *entry,
                      uint64_t hits, uint64_t pageViews, double bytes, uint32_t visitor,
                      const IntegerLists *visitorLists, uint32_t visitorListNumber) {
  entry = AddCountsToBuffer_E(ts, buffer, key, entry, hits, pageViews, bytes);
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
}

}  // namespace

// The buffers come out as if every hit had been added in queue order:
// within a buffer the order is kept, and the adding of one buffer depends
// on the others only at its slow steps (a table written out, widened or
// made larger), which read the thread's count of new entries and its buffer
// memory.  So a buffer runs ahead only while it takes the quick road; its
// slow steps are taken in queue order, each with the count of new entries
// as it stood at its key; and when one of them makes every buffer due for
// writing out, the hits the others took beyond that key are taken back
// first (newest first, which leaves each open-addressing table as it was)
// and added again after.

void QueuedHits::Grow(uint32_t b, uint32_t fieldsPerKey) {
  List &list = lists[b];
  std::vector<uint32_t> &storage = records[b];
  const size_t stride = 2 + fieldsPerKey;
  const size_t used = static_cast<size_t>(list.end - storage.data());
  const size_t size = used / stride;
  const size_t capacity = size < 32 ? 64 : size * 2;
  storage.resize(capacity * stride);
  list.end = storage.data() + used;
  list.limit = storage.data() + capacity * stride;
}

void QueuedHits::Clear() {
  if (Queued())
    for (uint32_t b = 0; b < lists.size(); b++) {
      List &list = lists[b];
      list.end = records[b].data();
      list.size = 0;
      list.next = 0;
      list.waitingSlot = Database::kNoSlot;
    }
  counts.clear();
  nextKey = uint64_t{kNoCounts} << 32;
  readyGroups = 0;
}

uint64_t QueuedHits::AddedBeforeOnwards(uint32_t k) {
  for (; countedWords < (k >> 6); countedWords++)
    countedAdded += static_cast<uint64_t>(__builtin_popcountll(added[countedWords]));
  uint64_t n = countedAdded;
  if (k & 63)
    n += static_cast<uint64_t>(__builtin_popcountll(added[k >> 6] & ((uint64_t{1} << (k & 63)) - 1)));
  return n;
}

DBId &QueuedHits::ScratchKey(uint32_t fields) {
  if (scratch.size() <= fields) scratch.resize(fields + 1);
  if (!scratch[fields]) scratch[fields] = std::make_unique<DBId>(fields);
  return *scratch[fields];
}

DBId &QueuedHits::KeyOf(uint32_t b, uint32_t i) {
  const uint32_t fields = lists[b].fields;
  DBId &id = ScratchKey(fields);
  if (fields) std::memcpy(id.itemNumbers, Record(b, i) + kItemsWord, sizeof(uint32_t) * fields);
  return id;
}

namespace {

const bool queuedHitsDeleterRegistered = (
    HookedDeleter<QueuedHits>::Delete = [](QueuedHits *q) { delete q; }, true);

// Below 2^53 bytes a sum of whole numbers is exact, so a hit can be taken
// back; a larger sum takes the slow road in its turn.
constexpr double kExactBytes = 9007199254740992.0;

// Adds the next keys of a buffer's list on the quick road, until one needs
// a slow step or the list ends.  A buffer whose visitor lists outgrow their
// limit is written out after the key that took them past it, as
// MarkDBHit_E does, and its next keys go on in the emptied buffer.
void RunQuickHits(ThreadStruct &ts, QueuedHits &q, Database *db, uint32_t b) {
  QueuedHits::List &list = q.lists[b];
  list.waitingSlot = Database::kNoSlot;
  // Every key of a list has its group's fields.
  while (list.next < list.size && list.fields == db->numItemFields) {
    bool listsFull;
    list.next = db->AddQueuedRun(ts, q.records[b].data(), list.next, list.size, q.counts.data(), kExactBytes,
                                 q.added.data(), list.waitingSlot, listsFull);
    if (!listsFull || ts.errorOccurred) return;
    db->DumpBufferToDisk_E(ts, false);
    if (ts.errorOccurred) return;
  }
}

// Every buffer back to where it stood after key k: the quick hits of later
// keys taken back, newest first.
void TakeBackHitsAfter_E(ThreadStruct &ts, QueuedHits &q, uint32_t k) {
  for (uint32_t g = 0; g < q.groups; g++)
    for (uint32_t s = 0; s < q.segments; s++) {
      Database *db = ts.hitsBuffers[g][s];
      if (!db) continue;
      const uint32_t b = g * q.segments + s;
      QueuedHits::List &list = q.lists[b];
      // A key waiting for its counts was found (or added) already.
      if (list.waitingSlot != Database::kNoSlot && list.next < list.size &&
          q.Record(b, list.next)[QueuedHits::kPlaceWord] > k) {
        const uint32_t waiting = q.Record(b, list.next)[QueuedHits::kPlaceWord];
        db->TakeBackHit(ts, db->Slot(list.waitingSlot), q.Added(waiting), 0, 0, 0);
        q.SetAdded(waiting, false);
      }
      list.waitingSlot = Database::kNoSlot;
      // The table is as its quick road left it: each key, taken back newest
      // first, is found where it was added.
      while (list.next > 0 && q.Record(b, list.next - 1)[QueuedHits::kPlaceWord] > k) {
        const uint32_t *record = q.Record(b, --list.next);
        const uint32_t place = record[QueuedHits::kPlaceWord];
        const QueuedCounts &c = q.counts[record[QueuedHits::kCountsWord]];
        unsigned char *entry = db->EntryOfPresentKey(record + QueuedHits::kItemsWord);
        if (!entry) {
          RAISE_INTERNAL_ERROR(ts);
          return;
        }
        db->TakeBackHit(ts, entry, q.Added(place), c.hits, c.pageViews, c.bytes);
        q.SetAdded(place, false);
      }
    }
}

// The queued hits one by one, as MarkDBHit_E adds them.
void AddQueuedHitsInOrder_E(ThreadStruct &ts, QueuedHits &q) {
  struct Place {
    uint32_t buffer, i;
  };
  std::vector<Place> order(q.Queued());
  for (uint32_t b = 0; b < q.lists.size(); b++)
    for (uint32_t i = 0; i < q.lists[b].size; i++) order[q.Record(b, i)[QueuedHits::kPlaceWord]] = {b, i};
  for (const Place &place : order) {
    Database *db = ts.hitsBuffers[place.buffer / q.segments][place.buffer % q.segments];
    const QueuedCounts &c = q.counts[q.Record(place.buffer, place.i)[QueuedHits::kCountsWord]];
    AddHitToBuffer_E(ts, db, q.KeyOf(place.buffer, place.i), nullptr, c.hits, c.pageViews, c.bytes, c.visitor,
                     nullptr, 0);
    CHECK_E_VOID(ts);
    AfterHit_E(ts);
    CHECK_E_VOID(ts);
  }
}

}  // namespace

void SetQueuedHitCountsSlow_E(ThreadStruct &ts, uint64_t hits, uint64_t pageViews, double bytes,
                              uint32_t visitor) {
  if (ts.hitsBuffers.empty()) {
    CreateHitsBuffers_E(ts);
    CHECK_E_VOID(ts);
  }
  if (!ts.queuedHits) ts.queuedHits = new QueuedHits;
  QueuedHits &q = *ts.queuedHits;
  // A profile without cross-reference groups has no buffers: its entries
  // queue no key.
  const uint32_t groups = static_cast<uint32_t>(ts.hitsBuffers.size());
  const uint32_t segments = groups ? static_cast<uint32_t>(ts.hitsBuffers[0].size()) : 0;
  if (groups != q.groups || segments != q.segments) {
    // The matrix is made again only after its buffers were written out,
    // with what was queued for them.
    bool pending = false;
    for (const QueuedHits::Run &run : q.runs) pending = pending || run.pending;
    if (q.Queued() || pending) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    q.groups = groups;
    q.segments = segments;
    q.segmentOf = Remainder(segments ? segments : 1);
    q.lists.clear();
    q.lists.resize(static_cast<size_t>(groups) * segments);
    q.records.clear();
    q.records.resize(static_cast<size_t>(groups) * segments);
    q.runs.clear();
    q.runs.resize(groups);
  }
  q.readyGroups = segments ? groups : 0;
  q.nextKey = static_cast<uint64_t>(q.counts.size()) << 32 | q.Queued();
  q.counts.push_back({hits, pageViews, bytes, visitor});
}

void QueueDBHitSlow_E(ThreadStruct &ts, uint32_t group, const DBId &key) {
  QueuedHits *q = ts.queuedHits;
  if (!q || group >= q->readyGroups) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  const uint32_t n = key.numFields;
  const uint32_t *numbers = key.itemNumbers;
  const uint32_t segment = q->segments > 1 ? KeySegmentHash(key) % q->segments : 0;
  const uint32_t b = group * q->segments + segment;
  QueuedHits::List &list = q->lists[b];
  std::vector<uint32_t> &storage = q->records[b];
  if (list.fields != n || !list.end) {
    // A buffer's keys all have its group's fields.
    if (list.end != storage.data()) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    list.fields = n;
    // Its room was for keys of another length: made again.
    storage.clear();
    list.end = list.limit = storage.data();
  }
  if (list.end == list.limit) q->Grow(b, n);
  uint32_t *out = list.end;
  out[QueuedHits::kPlaceWord] = q->Queued();
  out[QueuedHits::kCountsWord] = q->LastCounts();
  for (uint32_t i = 0; i < n; i++) out[QueuedHits::kItemsWord + i] = numbers[i];
  list.end = out + list.Stride();
  q->nextKey++;
}

namespace {

// Queues the run of group (its keys with its counts) when one is pending.
void QueueRun_E(ThreadStruct &ts, QueuedHits &q, uint32_t group) {
  QueuedHits::Run &run = q.runs[group];
  if (!run.pending) return;
  run.pending = false;
  // The run's keys take its counts; the entry's keys after them its own.
  const uint64_t entryCounts = q.nextKey >> 32;
  q.nextKey = static_cast<uint64_t>(q.counts.size()) << 32 | q.Queued();
  q.counts.push_back(run.counts);
  run.counts = {0, 0, 0.0};
  const uint32_t n = run.fields;
  // Mostly made already.
  DBId &key = n < q.scratch.size() && q.scratch[n] ? *q.scratch[n] : q.ScratchKey(n);
  for (size_t at = 0; at + n <= run.keys.size(); at += n) {
    CopyKeyNumbers(key.itemNumbers, run.keys.data() + at, n);
    QueueDBHit_E(ts, group, key);
    if (ts.errorOccurred) break;
  }
  q.nextKey = entryCounts << 32 | q.Queued();
}

}  // namespace

void QueuedHits::QueueRuns_E(ThreadStruct &ts) {
  for (uint32_t g = 0; g < runs.size(); g++) {
    QueueRun_E(ts, *this, g);
    CHECK_E_VOID(ts);
  }
}

void EndDBKeyRun_E(ThreadStruct &ts, uint32_t group) {
  QueuedHits *q = ts.queuedHits;
  if (!q || group >= q->runs.size()) return;
  QueueRun_E(ts, *q, group);
  q->runs[group].keys.clear();
  q->runs[group].walks.clear();
  q->runs[group].source = 0;
}

void QueueDBKeysSlow_E(ThreadStruct &ts, uint32_t group, DBId &key, const uint32_t *items, size_t count,
                       uintptr_t source) {
  QueuedHits *q = ts.queuedHits;
  if (!q || group >= q->readyGroups || group >= q->runs.size() || key.numFields != 1) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  QueueRun_E(ts, *q, group);
  CHECK_E_VOID(ts);
  QueuedHits::Run &run = q->runs[group];
  run.keys.assign(items, items + count);
  run.fields = 1;
  run.walks.clear();
  run.source = source;
  for (size_t i = 0; i < count; i++) {
    key.itemNumbers[0] = items[i];
    QueueDBHit_E(ts, group, key);
    CHECK_E_VOID(ts);
  }
}

void QueueDBWalks_E(ThreadStruct &ts, uint32_t group, DBId &key, const uint32_t *const *items,
                    const size_t *counts, uint32_t n, const std::vector<bool> *segments) {
  if (n == 1 && !segments) return QueueDBKeys_E(ts, group, key, items[0], counts[0]);
  QueuedHits *q = ts.queuedHits;
  if (!q || group >= q->readyGroups || group >= q->runs.size() || key.numFields != n || n == 0 ||
      (segments && segments->size() != q->segments)) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  QueuedHits::Run &run = q->runs[group];
  // The walks the run's keys were made of, compared in place (a run of a
  // parted group may hold none of the thread's keys).
  bool same = run.fields == n && !run.walks.empty();
  size_t keys = 1, at = 0;
  const uint32_t *walks = run.walks.data();
  const size_t stored = run.walks.size();
  for (uint32_t k = 0; k < n; k++) {
    keys *= counts[k];
    if (!same) continue;
    // Mostly a few levels: compared in place, without a call or a branch
    // per level.
    const size_t levels = counts[k];
    same = at < stored && walks[at] == levels && at + 1 + levels <= stored;
    if (same) {
      const uint32_t *kept = walks + at + 1, *walk = items[k];
      uint32_t diff = 0;
      for (size_t i = 0; i < levels; i++) diff |= kept[i] ^ walk[i];
      same = diff == 0;
    }
    at += 1 + levels;
  }
  if (same && at == stored && run.Add(q->counts[q->LastCounts()])) return;
  QueueRun_E(ts, *q, group);
  CHECK_E_VOID(ts);
  run.fields = n;
  run.source = 0;
  run.walks.clear();
  run.keys.clear();
  if (keys == 0) return;  // a field without a level: no combination
  // The entry's keys start the run and are queued with it, as its first
  // entry's: a buffer meets them in the same order, once for the entries
  // that had them one after another and not once more for the first.  An
  // entry of 2^53 bytes or more, which no run takes, queues them at once.
  const bool queueNow = !run.Add(q->counts[q->LastCounts()]);
  for (uint32_t k = 0; k < n; k++) {
    run.walks.push_back(static_cast<uint32_t>(counts[k]));
    run.walks.insert(run.walks.end(), items[k], items[k] + counts[k]);
  }
  // An odometer over the walks, the first field turning fastest; the keys
  // are written into the run as they are queued.
  constexpr uint32_t kFewFields = 16;
  size_t few[kFewFields];
  std::vector<size_t> many;
  size_t *position = few;
  if (n > kFewFields) {
    many.resize(n);
    position = many.data();
  }
  for (uint32_t k = 0; k < n; k++) {
    position[k] = 0;
    key.itemNumbers[k] = items[k][0];
  }
  run.keys.resize(keys * n);
  uint32_t *out = run.keys.data();
  if (n == 2 && !segments) {
    // Two fields (most groups of several): the odometer's order, the first
    // field turning fastest, as two plain loops.
    for (size_t j = 0; j < counts[1]; j++) {
      key.itemNumbers[1] = items[1][j];
      for (size_t i = 0; i < counts[0]; i++) {
        key.itemNumbers[0] = items[0][i];
        out[0] = items[0][i];
        out[1] = items[1][j];
        out += 2;
        if (queueNow) {
          QueueDBHit_E(ts, group, key);
          CHECK_E_VOID(ts);
        }
      }
    }
    return;
  }
  for (;;) {
    if (!segments || (*segments)[q->segments > 1 ? q->segmentOf.Of(KeySegmentHash(key)) : 0]) {
      CopyKeyNumbers(out, key.itemNumbers, n);
      out += n;
      if (queueNow) {
        QueueDBHit_E(ts, group, key);
        CHECK_E_VOID(ts);
      }
    }
    uint32_t k = 0;
    for (; k < n; k++) {
      if (++position[k] < counts[k]) break;
      position[k] = 0;
      key.itemNumbers[k] = items[k][0];
    }
    if (k == n) break;
    key.itemNumbers[k] = items[k][position[k]];
  }
  run.keys.resize(static_cast<size_t>(out - run.keys.data()));
}

void FlushQueuedHits_E(ThreadStruct &ts) {
  QueuedHits *queue = ts.queuedHits;
  if (queue) {
    queue->QueueRuns_E(ts);
    CHECK_E_VOID(ts);
  }
  if (!queue || queue->Queued() == 0) {
    if (queue) queue->Clear();
    return;
  }
  QueuedHits &q = *queue;
  struct Clearer {
    QueuedHits &q;
    ~Clearer() { q.Clear(); }
  } clearer{q};
  if (ts.hitsBuffers.empty()) {
    CreateHitsBuffers_E(ts);
    CHECK_E_VOID(ts);
  }
  const uint32_t groups = q.groups, segments = q.segments;
  const uint32_t buffers = groups * segments;
  const uint32_t count = q.Queued();
  bool matches = ts.hitsBuffers.size() == groups && q.lists.size() == buffers;
  for (const std::vector<Database *> &row : ts.hitsBuffers) matches = matches && row.size() == segments;
  if (!matches) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  for (uint32_t b = 0; b < buffers; b++) {
    QueuedHits::List &list = q.lists[b];
    list.size = static_cast<uint32_t>((list.end - q.records[b].data()) / list.Stride());
    if (list.size && !ts.hitsBuffers[b / segments][b % segments]) {
      CreateHitsBufferGroup_E(ts, b / segments);
      CHECK_E_VOID(ts);
    }
  }
  // Due before the first hit: the order of one by one is the plain one.
  if (MemoryDumpDue(ts) || FreshnessDumpDue(ts)) {
    AddQueuedHitsInOrder_E(ts, q);
    return;
  }
  q.added.assign((count + 63) / 64, 0);
  const unsigned long newEntriesBefore = ts.entrySearchCount;
  const bool visitors = ts.config && ts.config->count_visitors;

  q.countedWords = 0;
  q.countedAdded = 0;
  // The buffers with a key waiting, by the place of that key in the queue,
  // the first on top.
  using Waiting = std::pair<uint32_t, uint32_t>;  // place, buffer
  std::vector<Waiting> waiting;
  auto placeOfNext = [&](uint32_t b) { return q.Record(b, q.lists[b].next)[QueuedHits::kPlaceWord]; };
  auto runEveryBuffer = [&]() {
    waiting.clear();
    for (uint32_t g = 0; g < groups; g++)
      for (uint32_t s = 0; s < segments; s++) {
        const uint32_t b = g * segments + s;
        RunQuickHits(ts, q, ts.hitsBuffers[g][s], b);
        if (q.lists[b].next < q.lists[b].size) waiting.push_back({placeOfNext(b), b});
      }
    std::make_heap(waiting.begin(), waiting.end(), std::greater<>());
  };
  runEveryBuffer();
  CHECK_E_VOID(ts);
  // Here the thread's count of new entries holds those of every key added
  // so far, the quick roads' included.
  while (!waiting.empty()) {
    // The waiting key that comes first in the queue.
    std::pop_heap(waiting.begin(), waiting.end(), std::greater<>());
    const auto [k, b] = waiting.back();
    waiting.pop_back();
    Database *db = ts.hitsBuffers[b / segments][b % segments];
    QueuedHits::List &list = q.lists[b];
    const QueuedCounts &c = q.counts[q.Record(b, list.next)[QueuedHits::kCountsWord]];
    // Its slow step sees the new entries of the keys before it (and its own
    // when the quick road added it already).
    const bool countsOnly = list.waitingSlot != Database::kNoSlot;
    const unsigned long counted = ts.entrySearchCount;
    ts.entrySearchCount = newEntriesBefore + q.AddedBeforeOnwards(countsOnly ? k + 1 : k);
    const unsigned long before = ts.entrySearchCount;
    AddHitToBuffer_E(ts, db, q.KeyOf(b, list.next), countsOnly ? db->Slot(list.waitingSlot) : nullptr, c.hits,
                     c.pageViews, c.bytes, c.visitor, nullptr, 0);
    CHECK_E_VOID(ts);
    const bool made = !countsOnly && ts.entrySearchCount > before;
    if (!countsOnly) q.SetAdded(k, made);
    list.next++;
    list.waitingSlot = Database::kNoSlot;
    bool all = MemoryDumpDue(ts);
    ts.entrySearchCount = counted + (made ? 1 : 0);
    if (all) {
      // Visitors are not taken back from their lists: with them counted,
      // every buffer is written out with the hits it has taken, those
      // queued after this one included (their totals are the same).
      // Taken back, no key after this one is added: the count is of the
      // keys up to it, and stays so through the dump.
      if (!visitors) {
        TakeBackHitsAfter_E(ts, q, k);
        CHECK_E_VOID(ts);
        ts.entrySearchCount = newEntriesBefore + q.AddedBeforeOnwards(k + 1);
      }
      DumpAllBuffers_E(ts);
      CHECK_E_VOID(ts);
      runEveryBuffer();
    } else {
      RunQuickHits(ts, q, db, b);
      if (list.next < list.size) {
        waiting.push_back({placeOfNext(b), b});
        std::push_heap(waiting.begin(), waiting.end(), std::greater<>());
      }
    }
    CHECK_E_VOID(ts);
  }
  if (FreshnessDumpDue(ts)) {
    DumpAllBuffers_E(ts);
    CHECK_E_VOID(ts);
  }
}

void MarkDBHit_E(ThreadStruct &ts, uint32_t group, uint32_t segment, const DBId &key, uint64_t hits,
                 uint64_t pageViews, double bytes, uint32_t visitor, const IntegerLists *visitorLists,
                 uint32_t visitorListNumber) {
  // Hits queued before this one are added first.
  if (ts.queuedHits && ts.queuedHits->Queued()) {
    FlushQueuedHits_E(ts);
    CHECK_E_VOID(ts);
  }
  Database *buffer = BufferOf_E(ts, group, segment);
  CHECK_E_VOID(ts);
  AddHitToBuffer_E(ts, buffer, key, nullptr, hits, pageViews, bytes, visitor, visitorLists,
                   visitorListNumber);
  CHECK_E_VOID(ts);
  AfterHit_E(ts);
}

void WriteOutHitsBuffers_E(ThreadStruct &ts, size_t firstGroup) { DumpAllBuffers_E(ts, firstGroup); }

void ForgetQueuedRuns(ThreadStruct &ts) {
  QueuedHits *q = ts.queuedHits;
  if (!q) return;
  for (QueuedHits::Run &run : q->runs) {
    run.keys.clear();
    run.walks.clear();
    run.counts = QueuedCounts{0, 0, 0.0};
    run.pending = false;
    run.source = 0;
  }
}

void TranslateHitsBuffers_E(ThreadStruct &ts, const ProvisionalItems &items) {
  FlushQueuedHits_E(ts);
  CHECK_E_VOID(ts);
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  std::vector<std::vector<Database *>> old = std::move(ts.hitsBuffers);
  ts.hitsBuffers.clear();
  struct Deleter {
    std::vector<std::vector<Database *>> &buffers;
    ~Deleter() {
      for (std::vector<Database *> &row : buffers)
        for (Database *&buffer : row) {
          delete buffer;
          buffer = nullptr;
        }
    }
  } deleter{old};
  if (old.empty()) return;
  {
    // The buffers of the database's segments, which grow too while the
    // entries come.
    struct Plain {
      ThreadStruct &ts;
      ProvisionalItems *items = ts.provisionalItems;
      ~Plain() { ts.provisionalItems = items; }
    } plain{ts};
    ts.provisionalItems = nullptr;
    CreateHitsBuffers_E(ts);
    CHECK_E_VOID(ts);
    for (std::vector<Database *> &row : ts.hitsBuffers)
      for (Database *buffer : row) {
        buffer->growsWhole = true;
        buffer->visitorLists->memoryLimit = 0xffffffffu;
      }
  }
  const uint32_t segments = static_cast<uint32_t>(std::max(1L, info->numSegments));
  const bool visitors = ts.config && ts.config->count_visitors;
  const long visitorField = DBFieldNum(*ts.globals, kVisitorIdDBField);
  std::vector<uint32_t> listed;
  for (uint32_t g = 0; g < old.size() && g < info->xrefGroups.size(); g++) {
    const std::vector<long> &fields = info->xrefGroups[g]->fields;
    DBId key(static_cast<uint32_t>(fields.size()));
    for (Database *&buffer : old[g]) {
      if (!buffer) continue;
      for (uint32_t s = 0; s < buffer->numSlots && buffer->numEntries; s++) {
        const unsigned char *entry = buffer->Slot(s);
        if (!entry[0]) continue;
        const DBId *provisional = buffer->EntryToDBId(ts, entry);
        if (!provisional || provisional->numFields != key.numFields) {
          RAISE_INTERNAL_ERROR(ts);
          return;
        }
        for (uint32_t k = 0; k < key.numFields; k++)
          key.itemNumbers[k] = items.Translate(fields[k], provisional->itemNumbers[k]);
        Database *target = ts.hitsBuffers[g][segments > 1 ? KeySegmentHash(key) % segments : 0];
        const uint64_t hits = buffer->ReadIntField(entry, buffer->hitsField);
        const uint64_t pageViews = buffer->ReadIntField(entry, buffer->pageViewsField);
        const double bytes = buffer->ReadBytesField(entry);
        unsigned char *added = AddCountsToBuffer_E(ts, target, key, nullptr, hits, pageViews, bytes);
        CHECK_E_VOID(ts);
        if (!visitors || visitorField < 0) continue;
        const uint32_t list = static_cast<uint32_t>(buffer->ReadIntField(entry, buffer->visitorListField));
        if (!list) continue;
        // The worker's own visitor numbers follow the order it met them in,
        // which is not the database's: sorted again, they join as a list.
        listed.clear();
        IntegerListIterator it;
        for (uint32_t v = buffer->visitorLists->FirstItem(list, it); v; v = buffer->visitorLists->NextItem(it))
          listed.push_back(items.Translate(visitorField, v));
        std::sort(listed.begin(), listed.end());
        for (uint32_t v : listed) {
          target->AddHitVisitorID_E(ts, added, v);
          CHECK_E_VOID(ts);
        }
      }
      delete buffer;
      buffer = nullptr;
    }
  }
  // The old tables are gone: what the thread's buffers hold is the new ones.
  double held = 0;
  for (const std::vector<Database *> &row : ts.hitsBuffers)
    for (const Database *buffer : row)
      if (buffer) held += static_cast<double>(buffer->entryLength) * buffer->numSlots;
  ts.bufferMemoryUsed = held;
}

void JoinHitsBuffer_E(ThreadStruct &ts, Database &target, Database &source) {
  const bool visitors = ts.config && ts.config->count_visitors && DBFieldNum(*ts.globals, kVisitorIdDBField) >= 0;
  for (uint32_t s = 0; s < source.numSlots && source.numEntries; s++) {
    const unsigned char *entry = source.Slot(s);
    if (!entry[0]) continue;
    const DBId *key = source.EntryToDBId(ts, entry);
    if (!key) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    unsigned char *added =
        AddCountsToBuffer_E(ts, &target, *key, nullptr, source.ReadIntField(entry, source.hitsField),
                            source.ReadIntField(entry, source.pageViewsField), source.ReadBytesField(entry));
    CHECK_E_VOID(ts);
    if (!visitors) continue;
    const uint32_t list = static_cast<uint32_t>(source.ReadIntField(entry, source.visitorListField));
    if (!list) continue;
    target.AddHitVisitorList_E(ts, added, source.visitorLists, list);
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

// A segment of a database being built that never received a hit has no
// file yet: its keys count 0.  A built database has every segment file,
// and reading a missing one is an error.
bool SegmentNotWritten(ThreadStruct &ts, const DatabaseInfo &info, const Database &segment) {
  return !info.segmentFilesRequired && !segment.headerLoaded && !segment.entriesLoaded &&
         !FileExists(ts, segment.pathname.c_str());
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
  if (SegmentNotWritten(ts, *info, *segment)) return totals;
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

namespace {

// The group of the fewest fields (the first of those) that holds every
// limited field; -1 when none does.  Every group counts every entry, so
// any of them gives the same totals; the smallest has the fewest keys.
long FirstGroupHolding(const DatabaseInfo &info, const std::vector<char> &limited) {
  const long fields = static_cast<long>(limited.size());
  long chosen = -1;
  for (size_t g = 0; g < info.xrefGroups.size(); g++) {
    bool holds = true;
    for (long f = 0; f < fields && holds; f++)
      if (limited[static_cast<size_t>(f)] && !info.xrefGroups[g]->Contains(f)) holds = false;
    if (holds && (chosen < 0 || info.xrefGroups[g]->numFields() <
                                    info.xrefGroups[static_cast<size_t>(chosen)]->numFields()))
      chosen = static_cast<long>(g);
  }
  return chosen;
}

// A page query with one field limited to one item instead (unlimited when
// the item is the field's database root).
class OneItemQuery : public PageQuery {
 public:
  OneItemQuery(PageQuery &page, long field, uint32_t item, uint32_t root)
      : page_(page), field_(field), item_(item), root_(root) {}
  std::vector<uint32_t> LimitItems_E(ThreadStruct &ts, long field) override {
    if (field != field_) return page_.LimitItems_E(ts, field);
    if (item_ == root_) return {};
    return {item_};
  }
  bool IsLimited_E(ThreadStruct &ts, long field) override {
    if (field != field_) return page_.IsLimited_E(ts, field);
    return item_ != root_;
  }

 private:
  PageQuery &page_;
  long field_;
  uint32_t item_, root_;
};

// The items field f of the covering group takes in a page's query: the
// true leaves below each item it is limited to, else its root.
void GroupFieldItems_E(ThreadStruct &ts, PageQuery &page, long f, bool limited,
                       std::vector<uint32_t> &items) {
  if (limited) {
    for (uint32_t item : page.LimitItems_E(ts, f)) GetTrueDBLeavesBelow_E(ts, items, f, item);
  } else {
    items.push_back(GetRoot_E(ts, f, true));
  }
}

// The key of the combination at positions; false, with an internal error,
// where a list holds no item number.
bool CombinationKey(ThreadStruct &ts, const std::vector<std::vector<uint32_t>> &lists,
                    const std::vector<size_t> &positions, DBId &key) {
  for (size_t k = 0; k < lists.size(); k++) {
    uint32_t item = lists[k][positions[k]];
    if (item == 0xffffffffu) {
      RAISE_INTERNAL_ERROR(ts);
      return false;
    }
    key.itemNumbers[k] = item;
  }
  return true;
}

// The totals and the visitor-list number of the key's entry, from its
// segment in one probe (past the read cache, which keeps no lists).
HitTotals SegmentHitsAndList_E(ThreadStruct &ts, uint32_t group, const DBId &key, uint32_t &list) {
  HitTotals totals;
  list = 0;
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, totals);
  if (group >= info->xrefGroups.size() || group >= info->segments.size()) {
    RAISE_INTERNAL_ERROR(ts);
    return totals;
  }
  Database *segment = info->segments[group][GetDBNumFromID(ts, key)];
  if (SegmentNotWritten(ts, *info, *segment)) return totals;
  const unsigned char *keyEntry = segment->DBIdToEntry_E(ts, key);
  CHECK_E(ts, totals);
  if (!keyEntry) return totals;
  const unsigned char *entry = segment->FindEntry_E(ts, keyEntry, false);
  CHECK_E(ts, totals);
  if (!entry || !entry[0]) return totals;
  list = static_cast<uint32_t>(segment->ReadIntField(entry, segment->visitorListField));
  return TotalsOf(*segment, entry);
}

// Adds the visitors of the key's entry (its totals and visitor-list number
// read already) to visitors: its visitor list, kept in its segment.  An
// entry with visitors whose list cannot be read whole is a damaged file.
void AddKeyVisitors_E(ThreadStruct &ts, uint32_t group, const DBId &key, const HitTotals &totals,
                      uint32_t list, VisitorUnion &visitors) {
  if (totals.visitorsUnknown) visitors.MarkUnknown();
  if (totals.visitors == 0) return;
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  Database *segment = info->segments[group][GetDBNumFromID(ts, key)];
  StoredVisitorList stored;
  segment->VisitorListForReading_E(ts, list, totals.visitors, stored);
  CHECK_E_VOID(ts);
  visitors.AddList(stored);
}

// The totals of one query's combinations: hits, page views and bytes
// added up; the visitors those of the one combination with visitors, else
// the union of the visitor lists of those that have them (read only then).
// With a union of several queries (into), every combination's visitors
// join it as well.  Where lists may be read (Lists), each combination's
// totals come with its visitor-list number.
}  // namespace

// What the combinations of a query use again, row after row.
struct CombinationScratch {
  VisitorUnion visitors;
  std::unique_ptr<DBId> first;
};

namespace {

class CombinationTotals {
 public:
  CombinationTotals(ThreadStruct &ts, uint32_t group, uint64_t combinations, VisitorUnion *into,
                    CombinationScratch &scratch)
      : group_(group),
        lists_(ts.config && ts.config->count_visitors && (combinations > 1 || into)),
        into_(into),
        own_(scratch.visitors),
        first_(scratch.first) {
    own_.Clear();
  }
  bool Lists() const { return lists_; }
  // The totals of the combination's key, and its visitor-list number when
  // Lists.
  HitTotals Count_E(ThreadStruct &ts, const DBId &key, uint32_t &list) {
    list = 0;
    return lists_ ? SegmentHitsAndList_E(ts, group_, key, list) : CountDatabaseHits_E(ts, group_, key);
  }
  void Add_E(ThreadStruct &ts, const DBId &key, const HitTotals &totals, uint32_t list) {
    result_.hits += totals.hits;
    result_.pageViews += totals.pageViews;
    result_.bytes += totals.bytes;
    if (!lists_) {
      result_.visitors = totals.visitors;
      result_.visitorsUnknown = totals.visitorsUnknown;
      return;
    }
    if (totals.visitors || totals.visitorsUnknown) {
      if (withVisitors_ == 0) {
        if (!first_ || first_->numFields != key.numFields)
          first_ = std::make_unique<DBId>(key);
        else
          *first_ = key;
        firstTotals_ = totals;
        firstList_ = list;
      } else {
        if (withVisitors_ == 1) {
          AddKeyVisitors_E(ts, group_, *first_, firstTotals_, firstList_, own_);
          CHECK_E_VOID(ts);
        }
        AddKeyVisitors_E(ts, group_, key, totals, list, own_);
        CHECK_E_VOID(ts);
      }
      withVisitors_++;
    }
    if (into_) AddKeyVisitors_E(ts, group_, key, totals, list, *into_);
  }
  HitTotals Result() {
    if (withVisitors_ == 1) {
      result_.visitors = firstTotals_.visitors;
      result_.visitorsUnknown = firstTotals_.visitorsUnknown;
    } else if (withVisitors_ > 1) {
      result_.visitorsUnknown = own_.Unknown();
      result_.visitors = own_.Count();
    }
    return result_;
  }

 private:
  uint32_t group_;
  bool lists_;
  VisitorUnion *into_;
  VisitorUnion &own_;
  HitTotals result_;
  // The combinations with visitors so far, and the first of them.
  uint64_t withVisitors_ = 0;
  std::unique_ptr<DBId> &first_;
  HitTotals firstTotals_;
  uint32_t firstList_ = 0;
};

// The combinations of the lists' items.
uint64_t CombinationCount(const std::vector<std::vector<uint32_t>> &lists) {
  uint64_t count = 1;
  for (const std::vector<uint32_t> &list : lists) count *= list.size();
  return count;
}

// Steps positions to the next combination of the lists' items, the first
// list fastest; false after the last one.
bool NextCombination(std::vector<size_t> &positions, const std::vector<std::vector<uint32_t>> &lists) {
  for (size_t k = 0; k < lists.size(); k++) {
    if (++positions[k] < lists[k].size()) return true;
    positions[k] = 0;
  }
  return false;
}

}  // namespace

long CoveringGroup_E(ThreadStruct &ts, PageQuery &page, std::vector<char> *limitedFields) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, -1);
  long fields = NumDatabaseFields(ts);
  std::vector<char> limited(static_cast<size_t>(fields > 0 ? fields : 0));
  for (long f = 0; f < fields; f++) {
    limited[static_cast<size_t>(f)] = page.IsLimited_E(ts, f);
    CHECK_E(ts, -1);
  }
  long chosen = FirstGroupHolding(*info, limited);
  if (limitedFields) *limitedFields = limited;
  return chosen;
}

void VisitorUnion::AddList(const IntegerLists &lists, uint32_t n) {
  StoredVisitorList list;
  list.numbers = lists.Elements(n);
  list.length = list.numbers ? lists.StoredLength(n) : 0;
  AddList(list);
}

void VisitorUnion::AddList(const StoredVisitorList &list) {
  const uint32_t length = list.length;
  lists_.push_back(runs_.size());
  for (uint32_t i = 0; i < length; i++) {
    const int64_t v = list.At(i);
    // A run a..b is stored as -a, b; a run that does not end after its
    // start (a damaged list) counts its start alone.
    if (v < 0 && i + 1 < length && list.At(i + 1) > -v) {
      runs_.emplace_back(static_cast<uint32_t>(-v), static_cast<uint32_t>(list.At(i + 1)));
      i++;
    } else if (v != 0) {
      runs_.emplace_back(static_cast<uint32_t>(v < 0 ? -v : v), static_cast<uint32_t>(v < 0 ? -v : v));
    }
  }
}

uint64_t VisitorUnion::Count() {
  if (unknown_) return 0;
  if (merged_ != runs_.size()) {
    // The lists are each in order: a few are merged in turn, many sorted.
    if (lists_.size() > 8) {
      std::sort(runs_.begin(), runs_.end());
    } else {
      // Each list joins what is merged before it (the runs merged earlier
      // included).
      lists_.push_back(runs_.size());
      for (size_t k = merged_ == 0 ? 1 : 0; k + 1 < lists_.size(); k++)
        std::inplace_merge(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(lists_[k]),
                           runs_.begin() + static_cast<std::ptrdiff_t>(lists_[k + 1]));
    }
    lists_.clear();
    size_t out = 0;
    for (size_t i = 0; i < runs_.size(); i++) {
      if (out && runs_[i].first <= runs_[out - 1].second + 1ull) {
        runs_[out - 1].second = std::max(runs_[out - 1].second, runs_[i].second);
      } else {
        runs_[out++] = runs_[i];
      }
    }
    runs_.resize(out);
    merged_ = out;
  }
  uint64_t count = 0;
  for (const std::pair<uint32_t, uint32_t> &run : runs_) count += run.second - run.first + 1ull;
  return count;
}

void VisitorUnion::Clear() {
  runs_.clear();
  lists_.clear();
  merged_ = 0;
  unknown_ = false;
}

HitTotals Hits_E(ThreadStruct &ts, PageQuery &page, VisitorUnion *visitors) {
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
    GroupFieldItems_E(ts, page, f, limited[static_cast<size_t>(f)], lists[k]);
    CHECK_E(ts, result);
    if (lists[k].empty()) return result;  // no combination
  }
  std::vector<size_t> positions(n, 0);
  DBId key(n);
  bool trace = OutputStreamWithVerbose(ts, OutputTypeDatabaseHits) != nullptr;
  CombinationScratch scratch;
  CombinationTotals sum(ts, static_cast<uint32_t>(chosen), CombinationCount(lists), visitors, scratch);
  for (;;) {
    if (!CombinationKey(ts, lists, positions, key)) return result;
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
    uint32_t list = 0;
    HitTotals totals = sum.Count_E(ts, key, list);
    CHECK_E(ts, result);
    if (trace) {
      SetLanguageModuleLocalVariable_E(ts, "PARAM1", DecimalText(totals.hits));
      std::ostream &out = *OutputStreamWithVerbose(ts, OutputTypeDatabaseHits);
      WriteTimeStampPrefix(ts, out);
      out << ExpandOr(ts, "{MSG_FOUND_HITS}").c_str() << std::ends;
    }
    sum.Add_E(ts, key, totals, list);
    CHECK_E(ts, result);
    if (!NextCombination(positions, lists)) break;
  }
  return sum.Result();
}

FieldRowsQuery::FieldRowsQuery(PageQuery &page, long field, size_t rows)
    : page_(page), field_(field), rows_(rows) {}

FieldRowsQuery::~FieldRowsQuery() {
  delete key_;
}

void FieldRowsQuery::Prepare_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  MutexLockHolder hold(ts, info->queryLock);
  if (!info->initialized) {
    InitializeDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
  CreateAllDatabases_E(ts);
  CHECK_E_VOID(ts);
  const long fields = NumDatabaseFields(ts);
  const bool known = field_ >= 0 && field_ < fields;
  if (known) {
    root_ = GetRoot_E(ts, field_, true);
    CHECK_E_VOID(ts);
  }
  general_ = !known || OutputStreamWithVerbose(ts, OutputTypeDatabaseHits) != nullptr;
  if (general_) {
    prepared_ = true;
    return;
  }
  std::vector<char> limited(static_cast<size_t>(fields));
  for (long f = 0; f < fields; f++) {
    limited[static_cast<size_t>(f)] = f == field_ ? 1 : page_.IsLimited_E(ts, f);
    CHECK_E_VOID(ts);
  }
  chosen_ = FirstGroupHolding(*info, limited);
  if (chosen_ >= 0) {
    const XrefGroup &group = *info->xrefGroups[static_cast<size_t>(chosen_)];
    const uint32_t n = group.numFields();
    lists_.assign(n, std::vector<uint32_t>());
    for (uint32_t k = 0; k < n; k++) {
      long f = group.fields[k];
      if (f == field_) {
        fieldIndex_ = k;
        lists_[k].push_back(0);  // the row's item
        continue;
      }
      GroupFieldItems_E(ts, page_, f, limited[static_cast<size_t>(f)], lists_[k]);
      CHECK_E_VOID(ts);
      if (lists_[k].empty()) {
        noCombination_ = true;
        break;
      }
    }
    key_ = new DBId(n);
    if (!noCombination_) {
      std::vector<char> segments;
      byPass_ = PassPays_E(ts, *info, segments);
      CHECK_E_VOID(ts);
      if (byPass_) {
        CollectByPass_E(ts, *info, segments);
        CHECK_E_VOID(ts);
      }
    }
  }
  prepared_ = true;
}

// A probe costs about as much as reading this many slots in a pass.
constexpr uint64_t kSlotsPerProbe = 64;

bool FieldRowsQuery::PassPays_E(ThreadStruct &ts, const DatabaseInfo &info, std::vector<char> &segments) {
  if (rows_ == 0 || static_cast<size_t>(chosen_) >= info.segments.size()) return false;
  // One key per row: a row of several keys sums them, which the pass
  // leaves to the probes.
  for (uint32_t k = 0; k < lists_.size(); k++)
    if (lists_[k].size() != 1) return false;
  // The segments that can hold a row's key: a key's segment follows from
  // its numbers, of which only the row's item changes.
  const std::vector<Database *> &group = info.segments[static_cast<size_t>(chosen_)];
  segments.assign(group.size(), 0);
  for (uint32_t k = 0; k < lists_.size(); k++) key_->itemNumbers[k] = lists_[k][0];
  const uint32_t items = NumItems(ts, field_);
  size_t seen = 0;
  for (uint32_t item = 1; item <= items && seen < group.size(); item++) {
    key_->itemNumbers[fieldIndex_] = item;
    const uint32_t j = GetDBNumFromID(ts, *key_);
    if (j < group.size() && !segments[j]) {
      segments[j] = 1;
      seen++;
    }
  }
  uint64_t slots = 0;
  for (size_t j = 0; j < group.size(); j++) {
    Database *segment = group[j];
    if (!segments[j] || SegmentNotWritten(ts, info, *segment)) continue;
    if (!segment->entriesLoaded) {
      segment->LoadHeaderForReading_E(ts);
      CHECK_E(ts, false);
    }
    slots += segment->numSlots;
  }
  return slots <= kSlotsPerProbe * static_cast<uint64_t>(rows_);
}

void FieldRowsQuery::CollectByPass_E(ThreadStruct &ts, const DatabaseInfo &info,
                                     const std::vector<char> &segments) {
  passTotals_.assign(static_cast<size_t>(NumItems(ts, field_)) + 1, HitTotals());
  const uint32_t n = static_cast<uint32_t>(lists_.size());
  const std::vector<Database *> &group = info.segments[static_cast<size_t>(chosen_)];
  std::vector<unsigned char> wanted;
  for (size_t j = 0; j < group.size(); j++) {
    Database *segment = group[j];
    if (!segments[j] || SegmentNotWritten(ts, info, *segment)) continue;
    const unsigned char *table = segment->WholeTableForReading_E(ts);
    CHECK_E_VOID(ts);
    if (!table) continue;
    const Database &db = *segment;
    if (db.numItemFields != n) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    // The bytes of the other fields' items in a row's key (the item fields
    // lie one after the other from byte 1); an item past what its field
    // holds at its width is in no entry.
    wanted.assign(db.entryLength, 0);
    bool inTable = true;
    for (uint32_t k = 0; k < n; k++) {
      if (k == fieldIndex_) continue;
      if (lists_[k][0] > db.itemFieldMax[k]) inTable = false;
      db.WriteIntField(wanted.data(), k, lists_[k][0]);
    }
    if (!inTable) continue;
    const unsigned itemAt = db.fieldOffsets[fieldIndex_], itemEnd = itemAt + db.fieldWidths[fieldIndex_];
    const unsigned keyEnd = db.fieldOffsets[n - 1] + db.fieldWidths[n - 1];
    // The key parts are a few bytes: compared in the loop, not by a call
    // for each entry.
    auto same = [](const unsigned char *a, const unsigned char *b, unsigned length) {
      for (unsigned i = 0; i < length; i++)
        if (a[i] != b[i]) return false;
      return true;
    };
    const unsigned char *key = wanted.data();
    const size_t length = db.entryLength;
    const uint32_t slots = db.numSlots;
    for (uint32_t s = 0; s < slots; s++) {
      const unsigned char *entry = table + static_cast<size_t>(s) * length;
      if (!entry[0] || !same(entry + 1, key + 1, itemAt - 1) ||
          !same(entry + itemEnd, key + itemEnd, keyEnd - itemEnd))
        continue;
      const uint64_t item = db.ReadIntField(entry, fieldIndex_);
      if (item >= passTotals_.size()) passTotals_.resize(static_cast<size_t>(item) + 1);
      passTotals_[static_cast<size_t>(item)] = TotalsOf(db, entry);
    }
  }
}

HitTotals FieldRowsQuery::Hits_E(ThreadStruct &ts, uint32_t item) {
  HitTotals result;
  if (!prepared_) {
    Prepare_E(ts);
    CHECK_E(ts, result);
  }
  if (general_ || item == root_) {
    OneItemQuery query(page_, field_, item, root_);
    result = ::Hits_E(ts, query);
    CHECK_E(ts, result);
    return result;
  }
  if (chosen_ < 0 || noCombination_) return result;
  if (byPass_) return item < passTotals_.size() ? passTotals_[item] : result;
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, result);
  MutexLockHolder hold(ts, info->queryLock);
  lists_[fieldIndex_][0] = item;
  positions_.assign(lists_.size(), 0);
  if (!scratch_) scratch_ = std::make_unique<CombinationScratch>();
  CombinationTotals sum(ts, static_cast<uint32_t>(chosen_), CombinationCount(lists_), nullptr, *scratch_);
  for (;;) {
    if (!CombinationKey(ts, lists_, positions_, *key_)) return result;
    uint32_t list = 0;
    HitTotals totals = sum.Count_E(ts, *key_, list);
    CHECK_E(ts, result);
    sum.Add_E(ts, *key_, totals, list);
    CHECK_E(ts, result);
    if (!NextCombination(positions_, lists_)) break;
  }
  return sum.Result();
}

HitTotals Hits_E(ThreadStruct &ts, const PageDescriptor &page, VisitorUnion *visitors) {
  HitTotals result;
  if (!databaseHooks.NewPageQuery_E) {
    RaiseHookMissing(ts, "the page filters of the report pages", __FILE__, __LINE__);
    return result;
  }
  std::unique_ptr<PageQuery> query(databaseHooks.NewPageQuery_E(ts, page));
  CHECK_E(ts, result);
  result = Hits_E(ts, *query, visitors);
  CHECK_E(ts, result);
  return result;
}
