// The write and query front ends of the statistics database.
//
// Writing: every counted hit enters through MarkDBHit_E, which adds it to
// the calling thread's own in-memory buffer for the key's group and segment
// (a Database of the segment's layout).  Buffers are appended to chunk
// files when they are full, too large or too old, and consolidation merges
// the chunks into the segment files.  Threads that count never share a
// buffer, so MarkDBHit_E takes no lock.
//
// Querying: Hits_E adds up the entries of every combination of a page's
// filtered items, through a two-generation read cache per group, under the
// DatabaseInfo's queryLock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/thread_struct.h"
#include "database/database.h"

struct GlobalsStruct;
class IntegerLists;
class PageDescriptor;
class ProvisionalItems;

// The segment matrix of the thread's configuration, made once.
void CreateAllDatabases_E(ThreadStruct &ts);
// The thread's buffer matrix, with the buffers of every group, and its
// memory budget.
void CreateHitsBuffers_E(ThreadStruct &ts);
void CreateHitsBufferGroup_E(ThreadStruct &ts, uint32_t group);
// The hash that places a key in a segment: h = h * 32 + d over its
// numbers (a key of one number v: v).
inline uint32_t KeySegmentHash(const DBId &key) {
  const uint32_t n = key.numFields;
  const uint32_t *v = key.itemNumbers;
  // Keys of one to three numbers (most) without a loop.
  if (n == 1) return v[0];
  switch (n) {
    case 2:
      return v[0] * 32 + v[1];
    case 3:
      return (v[0] * 32 + v[1]) * 32 + v[2];
  }
  uint32_t h = 0;
  for (uint32_t i = 0; i < n; i++) h = h * 32 + v[i];
  return h;
}
// Copies a key's n numbers; keys of one to three (most) without a loop.
inline void CopyKeyNumbers(uint32_t *out, const uint32_t *numbers, uint32_t n) {
  if (n == 1) {
    out[0] = numbers[0];
    return;
  }
  switch (n) {
    case 3:
      out[2] = numbers[2];
      [[fallthrough]];
    case 2:
      out[1] = numbers[1];
      out[0] = numbers[0];
      break;
    default:
      for (uint32_t i = 0; i < n; i++) out[i] = numbers[i];
  }
}
// The segment of a key: its KeySegmentHash mod the segments.
uint32_t GetDBNumFromID(ThreadStruct &ts, const DBId &key);
// Adds one hit record to the thread's buffer of (group, segment), after the
// hits the thread queued.  With visitor 0 the visitors are list
// visitorListNumber of visitorLists.
void MarkDBHit_E(ThreadStruct &ts, uint32_t group, uint32_t segment, const DBId &key, uint64_t hits,
                 uint64_t pageViews, double bytes, uint32_t visitor, const IntegerLists *visitorLists,
                 uint32_t visitorListNumber);

// Partitioned marking: a thread may queue its hits and add them later in
// one flush, buffer by buffer, with the buffers' slots fetched ahead.  The
// buffers end as if MarkDBHit_E had added each hit in queue order (the
// chunks they write, and the segments made of them, are the same); a direct
// MarkDBHit_E adds what is queued first.  With visitors counted, a buffer
// whose visitor lists outgrow their limit is written out after the key
// that took them past it, as there, but when every buffer is due, each is
// written out with the hits it has taken at that moment: the chunks may
// then part the keys otherwise, with the same totals.
// The counts that the hits queued from now on add (one entry's), and its
// visitor (0 when visitors are not counted); makes the thread's buffers when
// it has none.
inline void SetQueuedHitCounts_E(ThreadStruct &ts, uint64_t hits, uint64_t pageViews, double bytes,
                                 uint32_t visitor = 0);
// Queues a hit of the key on group (its segment from GetDBNumFromID).
inline void QueueDBHit_E(ThreadStruct &ts, uint32_t group, const DBId &key);
// Queues the hits of count keys of one number each (items, in order) on
// group, with the entry's counts; key is the group's scratch key of one
// number.  When they are the keys the group queued last, the same in the
// same order, they are not queued again: the entry's counts join the
// group's run, which is queued once, as those keys with the run's summed
// counts, before the group queues other keys and before a flush.  Each
// buffer then meets its keys in the same order, makes the same entries and
// ends with the same totals as when every key is queued: a run's bytes
// stay below 2^53, where sums of whole bytes are exact (a total past 2^53
// is rounded once per run instead of once per entry).
// source names what the keys are (0 for nothing named): the run keeps it
// with them, for AddToDBKeyRun_E.
inline void QueueDBKeys_E(ThreadStruct &ts, uint32_t group, DBId &key, const uint32_t *items, size_t count,
                          uintptr_t source = 0);
// The same for a group of n fields whose keys are every combination of
// the items of the fields' walks (walk k: counts[k] items from items[k]),
// the first field turning fastest; key is the group's scratch key of n
// numbers.  The entry's counts join the group's run when every walk is the
// one its keys were made of.  With segments, only the keys of the group's
// segments marked true there are queued (a group parted by its segments
// among threads).
void QueueDBWalks_E(ThreadStruct &ts, uint32_t group, DBId &key, const uint32_t *const *items,
                    const size_t *counts, uint32_t n, const std::vector<bool> *segments = nullptr);
// QueueDBKeys_E's road for a caller that knows its keys are the ones the
// group's run holds when the run holds those of source (a walk the caller
// has not changed since it queued it): the entry's counts join the run,
// and true.  False, and nothing done, when the run holds other keys or its
// bytes would reach 2^53; QueueDBKeys_E then takes the keys.
inline bool AddToDBKeyRun_E(ThreadStruct &ts, uint32_t group, uintptr_t source);
// Queues group's run and forgets its keys: for a group whose next keys are
// queued one by one (QueueDBHit_E).
void EndDBKeyRun_E(ThreadStruct &ts, uint32_t group);
// The hits queued and not yet added.
inline size_t QueuedDBHits(ThreadStruct &ts);
// The entries whose counts were set since the last flush.
inline size_t QueuedDBEntries(ThreadStruct &ts);
// Adds every queued hit to the write buffers.
void FlushQueuedHits_E(ThreadStruct &ts);

// The hits a thread has queued, each put in the list of its buffer (group
// times the segment count plus its segment) as it is queued: one record
// of 2 + fields words per key, its place in the queue, which counts it adds
// (those of its entry) and its item numbers.  A flush adds each list in
// place, in queue order, with the start slots of the next keys fetched
// ahead (see FlushQueuedHits_E in hits.cpp).
class QueuedHits {
 public:
  // A buffer's queued records, in its storage (records) sized ahead:
  // [storage, end), room up to limit.  Queueing reads and writes only this
  // (two lists to a cache line); the flush's state of the list lies beside.
  struct alignas(32) List {
    uint32_t *end = nullptr, *limit = nullptr;
    uint32_t fields = 0;  // item numbers per key
    // A flush's key count of the list (set as it starts) and next key, and
    // the slot of that key's entry when it was had already and only its
    // counts wait (else Database::kNoSlot).
    uint32_t size = 0, next = 0;
    uint32_t waitingSlot = Database::kNoSlot;

    uint32_t Stride() const { return 2 + fields; }
  };
  // A record's words: its place in the queue, its counts, then its numbers.
  static constexpr uint32_t kPlaceWord = 0, kCountsWord = 1, kItemsWord = 2;
  std::vector<List> lists;                     // by buffer
  std::vector<std::vector<uint32_t>> records;  // the lists' storage, by buffer
  std::vector<QueuedCounts> counts;
  // The counts the keys queued now add; none before the first are set.
  static constexpr uint32_t kNoCounts = 0xffffffffu;
  // The next key's first two words as one: its place (the keys queued so
  // far) in the low half, its counts in the high half.  Queueing reads and
  // writes it whole, which the processor forwards from its store queue to
  // the next key's read at once (a read of both halves after a write of one
  // waits until the write reaches the cache).
  uint64_t nextKey = uint64_t{kNoCounts} << 32;
  uint32_t Queued() const { return static_cast<uint32_t>(nextKey); }
  uint32_t LastCounts() const { return static_cast<uint32_t>(nextKey >> 32); }
  // The thread's buffer matrix the lists follow, and the segment of a
  // KeySegmentHash.
  uint32_t groups = 0, segments = 0;
  Remainder segmentOf;
  // The groups a key may be queued on now: groups once counts are set
  // (and the matrix has segments), else 0.
  uint32_t readyGroups = 0;

  // A group's run (QueueDBKeys_E, QueueDBWalks_E): the keys it queued last
  // (fields numbers each), and the counts of the entries since that had the
  // same keys, not queued yet.  A group of several fields keeps the walks
  // its keys were made of (each field's level count, then its items), by
  // which the next entry's are compared.
  struct Run {
    std::vector<uint32_t> keys;
    uint32_t fields = 1;
    std::vector<uint32_t> walks;
    QueuedCounts counts{0, 0, 0.0};
    bool pending = false;
    uintptr_t source = 0;  // what the keys are (QueueDBKeys_E); 0: unnamed
    // Adds the entry's counts c; false when its bytes would reach 2^53,
    // below which sums of whole bytes are exact (a total past 2^53 is
    // rounded once per run instead of once per entry), or when its visitor
    // is another than the pending entries' (a run adds one visitor).
    bool Add(const QueuedCounts &c) {
      constexpr double kExactRunBytes = 9007199254740992.0;
      const double sum = counts.bytes + c.bytes;
      if (!(sum < kExactRunBytes) || (pending && c.visitor != counts.visitor)) return false;
      counts.hits += c.hits;
      counts.pageViews += c.pageViews;
      counts.bytes = sum;
      counts.visitor = c.visitor;
      pending = true;
      return true;
    }
  };
  std::vector<Run> runs;  // by group
  // Queues every group's run, keeping its keys.
  void QueueRuns_E(ThreadStruct &ts);

  // A flush's working state, by place in the queue: whether each key's
  // entry was added.
  std::vector<uint64_t> added;
  std::vector<std::unique_ptr<DBId>> scratch;  // by field count
  // The scratch key of fields numbers, made on first use.
  DBId &ScratchKey(uint32_t fields);

  void Clear();
  bool Added(uint32_t k) const { return (added[k >> 6] >> (k & 63)) & 1; }
  void SetAdded(uint32_t k, bool on) {
    if (on)
      added[k >> 6] |= uint64_t{1} << (k & 63);
    else
      added[k >> 6] &= ~(uint64_t{1} << (k & 63));
  }
  // Keys added among the first k, for a flush that asks for ever later k,
  // below which no key changes any more: from where it last counted
  // (FlushQueuedHits_E starts it over).
  uint64_t AddedBeforeOnwards(uint32_t k);
  uint32_t countedWords = 0;
  uint64_t countedAdded = 0;
  // Record i of buffer b's list.
  const uint32_t *Record(uint32_t b, uint32_t i) const {
    return records[b].data() + static_cast<size_t>(i) * lists[b].Stride();
  }
  // The key of record i of buffer b's list.
  DBId &KeyOf(uint32_t b, uint32_t i);
  // Room in buffer b's list for at least one more key of fields numbers.
  void Grow(uint32_t b, uint32_t fieldsPerKey);
};

// SetQueuedHitCounts_E's road when the thread has no queue or buffers yet,
// or its queue follows another buffer matrix than the thread's.
void SetQueuedHitCountsSlow_E(ThreadStruct &ts, uint64_t hits, uint64_t pageViews, double bytes,
                              uint32_t visitor);

inline void SetQueuedHitCounts_E(ThreadStruct &ts, uint64_t hits, uint64_t pageViews, double bytes,
                                 uint32_t visitor) {
  QueuedHits *q = ts.queuedHits;
  // Mostly the queue of the thread's matrix, with buffers.
  if (!q || ts.hitsBuffers.empty() || ts.hitsBuffers.size() != q->groups ||
      ts.hitsBuffers[0].size() != q->segments)
    return SetQueuedHitCountsSlow_E(ts, hits, pageViews, bytes, visitor);
  q->readyGroups = q->segments ? q->groups : 0;
  q->nextKey = static_cast<uint64_t>(q->counts.size()) << 32 | q->Queued();
  q->counts.push_back({hits, pageViews, bytes, visitor});
}

inline size_t QueuedDBEntries(ThreadStruct &ts) {
  return ts.queuedHits ? ts.queuedHits->counts.size() : 0;
}

inline size_t QueuedDBHits(ThreadStruct &ts) {
  return ts.queuedHits ? ts.queuedHits->Queued() : 0;
}

// QueueDBHit_E's road when the key's list has no room or its counts are
// not set: the list grown, or the error raised.
void QueueDBHitSlow_E(ThreadStruct &ts, uint32_t group, const DBId &key);

inline void QueueDBHit_E(ThreadStruct &ts, uint32_t group, const DBId &key) {
  QueuedHits *q = ts.queuedHits;
  if (q && group < q->readyGroups) {
    // GetDBNumFromID's hash (a flush takes KeyHash from the numbers).
    const uint32_t n = key.numFields;
    const uint32_t *numbers = key.itemNumbers;
    const uint32_t s = KeySegmentHash(key);
    // Ready groups have segments (at least one).
    QueuedHits::List &list = q->lists[group * q->segments + q->segmentOf.Of(s)];
    uint32_t *out = list.end;
    if (list.fields == n && out != list.limit) {
      const uint64_t next = q->nextKey;
      out[QueuedHits::kPlaceWord] = static_cast<uint32_t>(next);
      out[QueuedHits::kCountsWord] = static_cast<uint32_t>(next >> 32);
      CopyKeyNumbers(out + QueuedHits::kItemsWord, numbers, n);
      list.end = out + QueuedHits::kItemsWord + n;
      q->nextKey = next + 1;
      return;
    }
  }
  QueueDBHitSlow_E(ts, group, key);
}

// QueueDBKeys_E's road when the keys are not the group's run: the run
// queued, then the keys, which start the next.
void QueueDBKeysSlow_E(ThreadStruct &ts, uint32_t group, DBId &key, const uint32_t *items, size_t count,
                       uintptr_t source);

inline void QueueDBKeys_E(ThreadStruct &ts, uint32_t group, DBId &key, const uint32_t *items, size_t count,
                          uintptr_t source) {
  QueuedHits *q = ts.queuedHits;
  if (q && group < q->readyGroups && group < q->runs.size()) {
    QueuedHits::Run &run = q->runs[group];
    // Mostly a few keys: compared in place, without a call.
    const uint32_t *keys = run.keys.data();
    bool same = count && run.keys.size() == count;
    for (size_t i = 0; same && i < count; i++) same = keys[i] == items[i];
    if (same && run.Add(q->counts[q->LastCounts()])) {
      run.source = source;
      return;
    }
  }
  QueueDBKeysSlow_E(ts, group, key, items, count, source);
}

// AddToDBKeyRun_E for the many groups of one entry: the thread's runs and
// the entry's counts are looked up once, after SetQueuedHitCounts_E.  Valid
// until the queue is flushed or its counts are set again (queueing keys in
// between moves neither the runs nor the entry's counts).
class DBKeyRuns {
 public:
  explicit DBKeyRuns(ThreadStruct &ts) {
    QueuedHits *q = ts.queuedHits;
    // Ready groups have their counts set.
    if (!q || q->readyGroups == 0) return;
    runs_ = q->runs.data();
    groups_ = std::min<size_t>(q->readyGroups, q->runs.size());
    counts_ = q->counts[q->LastCounts()];
  }
  bool Add(uint32_t group, uintptr_t source) {
    if (!source || group >= groups_) return false;
    QueuedHits::Run &run = runs_[group];
    return run.source == source && !run.keys.empty() && run.Add(counts_);
  }

 private:
  QueuedHits::Run *runs_ = nullptr;
  size_t groups_ = 0;
  QueuedCounts counts_{0, 0, 0.0};
};

inline bool AddToDBKeyRun_E(ThreadStruct &ts, uint32_t group, uintptr_t source) {
  return DBKeyRuns(ts).Add(group, source);
}

// A log-reading worker's write buffers hold its own item numbers
// (provisional_items.h): once the merge has numbered them, their entries go
// into fresh buffers of the thread under the database's numbers, as if the
// worker had read with those (its queued hits first).  The old buffers go.
void TranslateHitsBuffers_E(ThreadStruct &ts, const ProvisionalItems &items);

// Adds every entry of a translated buffer (its counts and visitor list) to
// another of the same group and segment, both under the database's
// numbers; source is left as it was.
void JoinHitsBuffer_E(ThreadStruct &ts, Database &target, Database &source);

// Writes every buffer of the thread out as a chunk (kept in memory or
// appended to its chunk file), as when the buffers outgrow their budget,
// group firstGroup's first: threads that write side by side each start at
// a group of their own, since a chunk file made or renamed locks its
// group's folder.
void WriteOutHitsBuffers_E(ThreadStruct &ts, size_t firstGroup);
// Forgets the keys of the thread's runs (once their hits are flushed): a
// worker whose item numbers start afresh must not join a run by numbers of
// before.
void ForgetQueuedRuns(ThreadStruct &ts);

// The buffer pathname of segment j of group g for the thread.
sstring BufferPathname(ThreadStruct &ts, uint32_t group, uint32_t segment);

// --- The hits query.

// What the query reads of a page: per database field its limit items.
// A field whose limit holds only its root item is not limited.
class PageQuery {
 public:
  virtual ~PageQuery() = default;
  // The items of field f's limit, in order; empty = unlimited.
  virtual std::vector<uint32_t> LimitItems_E(ThreadStruct &ts, long field) = 0;
  // Whether the limit of field f restricts it (not only its root item).
  virtual bool IsLimited_E(ThreadStruct &ts, long field) = 0;
};

// The distinct visitors of several entries: the union of their visitor
// lists, kept as runs of visitor item numbers.
class VisitorUnion {
 public:
  // Adds the numbers of list n of lists.
  void AddList(const IntegerLists &lists, uint32_t n);
  // Adds the numbers of a list as a segment stores it.
  void AddList(const StoredVisitorList &list);
  // An entry with visitors whose list is not kept: the union is unknown.
  void MarkUnknown() { unknown_ = true; }
  bool Unknown() const { return unknown_; }
  // The distinct numbers added (0 when unknown).
  uint64_t Count();
  // Empty again, keeping its storage.
  void Clear();

 private:
  std::vector<std::pair<uint32_t, uint32_t>> runs_;  // first, last
  size_t merged_ = 0;                                // runs_[0, merged_) disjoint and sorted
  // Where each list added since runs_ was merged starts (each list's runs
  // are in order).
  std::vector<size_t> lists_;
  bool unknown_ = false;
};
struct CombinationScratch;

// The cross-reference group that holds every field the page limits (of
// those, the first of the fewest fields); -1 when none does.  limitedFields, when given, receives one
// flag per database field: whether the page limits it.
long CoveringGroup_E(ThreadStruct &ts, PageQuery &page, std::vector<char> *limitedFields = nullptr);
// The totals of the page's filtered data; all zeros when no group holds
// every filtered field.  Hits, page views and bytes add up over the
// entries of every combination of the filtered items; the visitors are
// the distinct visitors of those entries (the union of their visitor
// lists where there are several).  With visitors, the page's visitors are
// also added to that union (the visitors of several pages together).
HitTotals Hits_E(ThreadStruct &ts, PageQuery &page, VisitorUnion *visitors = nullptr);
// The totals of one key of a group, through the read cache.
HitTotals CountDatabaseHits_E(ThreadStruct &ts, uint32_t group, const DBId &key);
// The totals of a page descriptor (through the report pages' field limits).
HitTotals Hits_E(ThreadStruct &ts, const PageDescriptor &page, VisitorUnion *visitors = nullptr);
// The totals of the rows of a table of one field: each row's page is the
// table's page with that field limited to the row's single item.  What does
// not depend on the item (which fields are limited, the covering group, the
// items of the other fields) is worked out at the first row; each row then
// gets the totals Hits_E gives its page.  Valid while the table's page and
// the database stay as they were at the first row.
//
// rows is how many rows the table will ask for (0: not known).  When each
// row's page is one key of the covering group (every other field of it
// takes one item) and the rows are many beside the slots of the group's
// segments that can hold their keys, the first row reads those segments'
// entries once and keeps the totals of the rows' keys by item: each row
// then has the totals of its key, as its probe would give them, without a
// probe.
class FieldRowsQuery {
 public:
  FieldRowsQuery(PageQuery &page, long field, size_t rows = 0);
  ~FieldRowsQuery();
  FieldRowsQuery(const FieldRowsQuery &) = delete;
  FieldRowsQuery &operator=(const FieldRowsQuery &) = delete;
  // The totals of the table's page with the field limited to item.
  HitTotals Hits_E(ThreadStruct &ts, uint32_t item);
  // Whether the rows asked for so far took the pass's totals.
  bool TakesPass() const { return byPass_; }

 private:
  void Prepare_E(ThreadStruct &ts);
  // Whether the rows take the totals of one pass over the group's entries.
  // segments receives a flag per segment of the group: whether it can
  // hold a row's key.
  bool PassPays_E(ThreadStruct &ts, const DatabaseInfo &info, std::vector<char> &segments);
  void CollectByPass_E(ThreadStruct &ts, const DatabaseInfo &info, const std::vector<char> &segments);

  PageQuery &page_;
  long field_;
  size_t rows_;
  bool prepared_ = false;
  // The field's database root: a row of it leaves the field unlimited and
  // takes the general query.
  uint32_t root_ = 0;
  // Every row takes the general query: when the query is traced (the
  // general query writes the trace) or the field is none of the database's.
  bool general_ = false;
  // The covering group (-1: none), the field's place in it, and the items
  // of every other field of the group (one list empty: no combination).
  long chosen_ = -1;
  uint32_t fieldIndex_ = 0;
  bool noCombination_ = false;
  std::vector<std::vector<uint32_t>> lists_;
  std::vector<size_t> positions_;
  DBId *key_ = nullptr;
  std::unique_ptr<CombinationScratch> scratch_;  // the rows' visitors
  // The pass's totals by item of the field (past the end: none).
  bool byPass_ = false;
  std::vector<HitTotals> passTotals_;
};

// Marks in leaves (indexed by item) the true leaves below item in field f.
void GetTrueDBLeavesBelow_E(ThreadStruct &ts, std::vector<uint32_t> &leaves, long field, uint32_t item);
// Frees the per-field item lists the query keeps in the GlobalsStruct.
void ReleaseQueryItemLists(GlobalsStruct &globals);
