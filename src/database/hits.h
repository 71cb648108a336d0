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

#include <cstdint>
#include <vector>

#include "database/database.h"

struct ThreadStruct;
struct GlobalsStruct;
class IntegerLists;
class PageDescriptor;

// The segment matrix of the thread's configuration, made once.
void CreateAllDatabases_E(ThreadStruct &ts);
// The thread's buffer matrix and its memory budget.
void CreateHitsBuffers_E(ThreadStruct &ts);
// The segment of a key: h = h * 32 + d over its numbers, mod the segments.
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
// MarkDBHit_E adds what is queued first.
// Whether the thread's hits may be queued (not while visitors are counted,
// whose lists write buffers out by their own measure).
bool CanQueueDBHits(ThreadStruct &ts);
// The counts that the hits queued from now on add (one entry's); makes
// the thread's buffers when it has none.
void SetQueuedHitCounts_E(ThreadStruct &ts, uint64_t hits, uint64_t pageViews, double bytes);
// Queues a hit of the key on group (its segment from GetDBNumFromID).
void QueueDBHit_E(ThreadStruct &ts, uint32_t group, const DBId &key);
// The hits queued and not yet added.
size_t QueuedDBHits(ThreadStruct &ts);
// Adds every queued hit to the write buffers.
void FlushQueuedHits_E(ThreadStruct &ts);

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

// The cross-reference group that holds every field the page limits (the
// first one); -1 when none does.  limitedFields, when given, receives one
// flag per database field: whether the page limits it.
long CoveringGroup_E(ThreadStruct &ts, PageQuery &page, std::vector<char> *limitedFields = nullptr);
// The totals of the page's filtered data; all zeros when no group holds
// every filtered field.
HitTotals Hits_E(ThreadStruct &ts, PageQuery &page);
// The totals of one key of a group, through the read cache.
HitTotals CountDatabaseHits_E(ThreadStruct &ts, uint32_t group, const DBId &key);
// The totals of a page descriptor (through the report pages' field limits).
HitTotals Hits_E(ThreadStruct &ts, const PageDescriptor &page);
// The totals of the rows of a table of one field: each row's page is the
// table's page with that field limited to the row's single item.  What does
// not depend on the item (which fields are limited, the covering group, the
// items of the other fields) is worked out at the first row; each row then
// gets the totals Hits_E gives its page.  Valid while the table's page and
// the database stay as they were at the first row.
class FieldRowsQuery {
 public:
  FieldRowsQuery(PageQuery &page, long field);
  ~FieldRowsQuery();
  FieldRowsQuery(const FieldRowsQuery &) = delete;
  FieldRowsQuery &operator=(const FieldRowsQuery &) = delete;
  // The totals of the table's page with the field limited to item.
  HitTotals Hits_E(ThreadStruct &ts, uint32_t item);

 private:
  void Prepare_E(ThreadStruct &ts);

  PageQuery &page_;
  long field_;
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
};

// Marks in leaves (indexed by item) the true leaves below item in field f.
void GetTrueDBLeavesBelow_E(ThreadStruct &ts, std::vector<uint32_t> &leaves, long field, uint32_t item);
// Frees the per-field item lists the query keeps in the GlobalsStruct.
void ReleaseQueryItemLists(GlobalsStruct &globals);
