// Database keys, the entry layout and the Database table.
//
// A DBId is the key of one entry: the item numbers of a cross-reference
// group's fields in group order.  A Database is one open-addressing hash
// table (linear probing) of fixed-length entries: a flag byte, the key's
// item numbers and five totals (bytes, page views, visitors, visitor-list
// number, hits), each field as wide as its largest value so far and widened
// on demand.  The same class serves as a segment of a group (stored in the
// file "db<J>" of the group's hits folder), as a thread's write buffer (its
// chunks appended to a chunk file), as a read cache of the hits query and as
// a scratch table of the consolidation.  The byte layouts are in
// database_layout.h.
//
// A Database is used by one thread at a time: its scratch entry and layout
// are shared by every operation on it.  Its owner (the segment matrix of
// the DatabaseInfo, a thread's buffer matrix, the read cache, a
// consolidation step) provides that.  Not copyable.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
class DatabaseInfo;
class IntegerLists;
struct GroupRootBound;
struct TotalsPlaces;

class DBId {
 public:
  explicit DBId(uint32_t count);
  DBId(const DBId &other);
  // Copies the numbers into this key's array; both keys have one count.
  DBId &operator=(const DBId &other);
  ~DBId();

  uint32_t numFields;
  uint32_t *itemNumbers;  // numFields + 1 elements; the last is spare
};

// True when the first numFields numbers (counted from the left key) agree.
bool operator==(const DBId &a, const DBId &b);
// "|3, 17|".
std::ostream &operator<<(std::ostream &out, const DBId &key);

// The totals of one key or page.  Hits, page views and visitors may pass
// 4 GiB, so they are 64-bit.
struct HitTotals {
  uint64_t hits = 0;
  uint64_t pageViews = 0;
  double bytes = 0;
  uint64_t visitors = 0;
  // Set (with visitors 0) where the distinct visitors of several entries
  // cannot be told: an entry with visitors keeps no visitor list.
  bool visitorsUnknown = false;
};

// The remainder of a 32-bit number by a fixed divisor (at least 1), by two
// multiplications in place of a division: exact for every number and
// divisor of 32 bits, with the divisor's inverse rounded up to 64 bits.
class Remainder {
 public:
  Remainder() = default;
  explicit Remainder(uint32_t divisor) : inverse_(~uint64_t{0} / divisor + 1), divisor_(divisor) {}
  uint32_t Of(uint32_t v) const {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(inverse_ * v) * divisor_) >> 64);
  }

 private:
  uint64_t inverse_ = 0;  // 2^64 / divisor rounded up (0 for 1)
  uint32_t divisor_ = 1;
};

// The counts one queued entry adds to each of its keys, and its visitor
// (0 for none, and whenever visitors are not counted).
struct QueuedCounts {
  uint64_t hits, pageViews;
  double bytes;
  uint32_t visitor = 0;
};

// A visitor list of a segment as it is stored (a run a..b as -a, b):
// length numbers in memory, or length little-endian 32-bit words of its
// file.
struct StoredVisitorList {
  const int32_t *numbers = nullptr;
  const unsigned char *words = nullptr;
  uint32_t length = 0;
  int32_t At(uint32_t i) const {
    if (numbers) return numbers[i];
    const unsigned char *w = words + 4ul * i;
    return static_cast<int32_t>(static_cast<uint32_t>(w[0]) | static_cast<uint32_t>(w[1]) << 8 |
                                static_cast<uint32_t>(w[2]) << 16 | static_cast<uint32_t>(w[3]) << 24);
  }
};

class Database {
 public:
  // A table of group's layout (its field count).  segment -1 marks a table
  // that is not a segment.  parent is unused.
  Database(ThreadStruct &ts, int32_t segment, Database *parent, uint32_t group, const sstring &pathname,
           bool memoryOnly, bool isBuffer);
  // The same for an explicit number of item fields (tools that read a
  // segment file without its profile).
  Database(ThreadStruct &ts, int32_t segment, uint32_t group, uint32_t itemFields, const sstring &pathname,
           bool memoryOnly, bool isBuffer);
  ~Database();
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;

  // --- Keys and entries.
  // The key's entry built in the scratch entry; null when the key cannot
  // occur in this table (a number above its field's width while the table
  // is not in memory).  Valid until the next call or layout change.
  unsigned char *DBIdToEntry_E(ThreadStruct &ts, const DBId &key);
  // The key of the entry at that address, as the thread's scratchDBId.
  DBId *EntryToDBId(ThreadStruct &ts, const unsigned char *entry);
  HitTotals GetHits_E(ThreadStruct &ts, const DBId &key);
  // Reads the header of a segment on disk when it is not loaded.
  void LoadHeaderForReading_E(ThreadStruct &ts);
  // Every slot of the table in order (numSlots of entryLength bytes), for
  // reading: the table in memory, else the file's table read whole into
  // the access chunk.  The header is loaded first when it is not.
  const unsigned char *WholeTableForReading_E(ThreadStruct &ts);

  // --- The hash table.
  unsigned char *FindEntry_E(ThreadStruct &ts, const unsigned char *keyEntry, bool insert);
  // DBIdToEntry_E and FindEntry_E with insert in one pass, for a table in
  // memory that needs no widening, growth or dump for the key: its entry,
  // made when new.  Null where it does not apply, having changed nothing;
  // the caller then takes those two.
  unsigned char *FindOrInsertInMemory(ThreadStruct &ts, const DBId &key);
  // The same for a key given by its item numbers (as many as the table's
  // item fields) and their KeyHash; added tells whether the entry is new.
  unsigned char *FindOrInsertHashed(ThreadStruct &ts, const uint32_t *items, uint32_t hash, bool &added);
  // The quick road of a run of keys queued for this table, from key i up
  // to end: each key's entry found or made in place (as FindOrInsertHashed)
  // and its counts added in place (as AddCountsInPlace with bytesLimit).
  // Key i is the record of 2 + numItemFields words at records[i * (2 +
  // numItemFields)]: its place k in the queue, its index into counts, then
  // its item numbers (its start slot is taken from their KeyHash).  Whether
  // its entry is new goes to bit k of added.
  // With visitors counted, each key's visitor joins its entry's visitor
  // list as AddHitVisitorID_E adds it (an entry's new list is numbered in
  // place while the list field is wide enough for it).
  // Returns the first key not added: one whose entry could not be had in
  // place (waitingSlot kNoSlot), or whose counts (or new visitor list) did
  // not fit once its entry was had (waitingSlot that entry's slot); end
  // when every key was added.  listsFull is set when the visitor lists
  // outgrew their limit at the key before the one returned: the buffer is
  // then due to be written out before its next key, as MarkDBHit_E does.
  static constexpr uint32_t kNoSlot = 0xffffffffu;
  uint32_t AddQueuedRun(ThreadStruct &ts, const uint32_t *records, uint32_t i, uint32_t end,
                        const QueuedCounts *counts, double bytesLimit, uint64_t *added, uint32_t &waitingSlot,
                        bool &listsFull);
  // The entry of a key present in a table in memory, by its item numbers
  // (as many as the table's item fields); null when it is absent.
  unsigned char *EntryOfPresentKey(const uint32_t *items) const;
  // Takes back the last hit added at entry on the quick road (the newest
  // hit of the table): frees the entry when it was added by it, or
  // subtracts the counts.
  void TakeBackHit(ThreadStruct &ts, unsigned char *entry, bool added, uint64_t hits, uint64_t pageViews,
                   double bytes);
  void ExpandTable_E(ThreadStruct &ts, long factor, uint32_t count);
  void WidenDatabaseField_E(ThreadStruct &ts, unsigned field, uint64_t value);
  void WidenAggregateField_E(ThreadStruct &ts, unsigned field, double value);
  void AddHit_E(ThreadStruct &ts, unsigned char *&cursor, uint64_t hits, uint64_t pageViews, double bytes,
                uint64_t visitors);
  // AddHit_E without visitors when every sum fits its field as it is wide:
  // true when added; false having changed nothing (AddHit_E then widens).
  // A sum of bytes at or above bytesLimit is refused too (below 2^53 a sum
  // of whole numbers is exact and can be taken back).
  bool AddCountsInPlace(ThreadStruct &ts, unsigned char *entry, uint64_t hits, uint64_t pageViews,
                        double bytes, double bytesLimit = HUGE_VAL);
  void AddHitVisitorID_E(ThreadStruct &ts, unsigned char *&cursor, uint32_t visitor);
  // Returns how many numbers the entry's list gained.
  uint64_t AddHitVisitorList_E(ThreadStruct &ts, unsigned char *&cursor, const IntegerLists *other,
                               uint32_t list);
  // The access chunk from firstSlot; with whole, the whole table.
  void LoadAccessChunk_E(ThreadStruct &ts, uint32_t firstSlot, bool whole = false);
  // Every used entry of the count slots from slot first (at slots) names
  // items that its fields hold and keeps EntryTotalsHold: a key past a
  // field's items or totals no hits can make are a damaged file (never an
  // entry that is silently not found or a wrong figure),
  // "{ERROR_DATABASE_FILE_CORRUPT}" naming the slot.  When the slots are
  // the whole table, their used slots are its entry count.
  // slots lie in a chunk buffer: kChunkPadding bytes can be read past
  // them.
  void CheckEntryItems_E(ThreadStruct &ts, const unsigned char *slots, uint32_t first, uint32_t count,
                         const GroupRootBound *bound);
  // Whether a used entry holds what every entry does: a flag of 1, page
  // views and visitors no more than its hits (where it counts hits: each
  // line adds one hit, at most one page view and one visitor), bytes a
  // number of at least 0, and with bound, no total above the group's root
  // entry's.  One compare per total.  EntryFault says what it breaks
  // ("counts 28 page views in 14 hits").
  bool EntryTotalsHold(const unsigned char *entry, const GroupRootBound *bound) const;
  sstring EntryFault(const unsigned char *entry, const GroupRootBound *bound) const;
  // The bound of this segment's group for the chunk reader (null when the
  // root entry is unknown or absent); finding it reads the root's entry.
  const GroupRootBound *GroupRootBound_E(ThreadStruct &ts);
  void ClearEntries();

  // --- Files.
  void CreateEmptyDB_E(ThreadStruct &ts);
  void Purge_E(ThreadStruct &ts, bool writeHeader, bool writeEntries);
  void DumpBufferToDisk_E(ThreadStruct &ts, bool unused);
  // A buffer whose chunk was taken: emptied (and rebalanced).
  void EmptyBuffer(ThreadStruct &ts, bool withLists);
  void EmptyAfterChunk_E(ThreadStruct &ts, bool withLists);
  void LoadHeaderFromDisk_E(ThreadStruct &ts, FILE *file);
  void LoadEntriesFromDisk_E(ThreadStruct &ts, FILE *file);
  // Reads the segment's file whole: header, table and visitor lists.  A
  // file that cannot be opened is an error naming it; with missingIsEmpty,
  // a file that is not there is none (false, and nothing is raised).
  bool LoadFromDisk_E(ThreadStruct &ts, bool missingIsEmpty = false);
  // Visitor list n of the entries, of an entry that counts visitors, for
  // reading.  From the lists in memory, else from the file's block after
  // its table, mapped once (only the lists read are read from disk; a
  // segment is replaced by a rename, never rewritten in place, so the
  // mapping stays whole) and kept until the table is released (as the
  // access chunk is).  A list that cannot be read whole is a damaged file:
  // a block cut short or of two different length arrays, no list n, a list
  // out of run form, a visitor beyond the visitor id field's items, or
  // another count of visitors than its entry's; false with
  // "{ERROR_DATABASE_FILE_CORRUPT}" naming the file.
  bool VisitorListForReading_E(ThreadStruct &ts, uint32_t n, uint64_t visitors, StoredVisitorList &list);
  // Releases the table (after a segment was written or was only read).
  void ReleaseEntries(ThreadStruct &ts);

  // --- Field access.
  uint64_t ReadIntField(const unsigned char *entry, unsigned field) const;
  double ReadBytesField(const unsigned char *entry) const;
  void WriteIntField(unsigned char *entry, unsigned field, uint64_t value) const;
  void WriteBytesField(unsigned char *entry, double value) const;
  // The largest value the field holds at its width.
  double FieldMax(unsigned field) const;
  unsigned char *Slot(uint32_t slot) const { return entries + static_cast<size_t>(slot) * entryLength; }
  // The start slot of the key entry.
  uint32_t StartSlot(const unsigned char *keyEntry) const;
  // Hints for a merge of another table's entries (laid out as layout's):
  // ask for the slots where the entry's key is looked up and, once they
  // are near, for the visitor list of the entry found there (its slot, or
  // with elements its numbers).  They change nothing.
  void PrefetchStartSlot(const Database &layout, const unsigned char *entry) const;
  void PrefetchVisitorList(const Database &layout, const unsigned char *entry, bool elements) const;
  // The segment header as written (H byte first).
  std::vector<unsigned char> HeaderBytes(uint32_t entriesInHeader, unsigned char visitorListsMark) const;
  // Reads a header-length byte and a header at the file's position; atEnd
  // when the file ends before it.  path names the file in messages.
  void ReadDatabaseHeader_E(ThreadStruct &ts, FILE *file, bool &atEnd, const sstring &path);
  // Sets the layout from widths (one per entry field).
  void SetLayout(const unsigned char *widthBytes);

  void DumpStructure(std::ostream &out) const;
  void DumpEntries(std::ostream &out) const;

  // Identity and role.
  int32_t segmentNumber;
  uint32_t groupNumber;
  sstring pathname;
  bool memoryOnly;
  bool isBuffer;
  // A buffer that grows rather than being written out when it is full: a
  // log-reading worker's, whose entries the merge translates first.
  bool growsWhole = false;
  bool onDisk = true;
  DatabaseInfo *info;  // the configuration's state, for the memory totals

  // Layout.
  unsigned numItemFields;
  unsigned numEntryFields;
  unsigned bytesField, pageViewsField, visitorsField, visitorListField, hitsField;
  std::vector<unsigned char> fieldWidths;
  std::vector<unsigned> fieldOffsets;
  unsigned entryLength;
  std::vector<uint64_t> itemFieldMax;  // per entry field (totals included)
  double bytesMax = 0;

  // Table.
  unsigned char *entries = nullptr;
  uint32_t numSlots;
  uint32_t numEntries = 0;
  uint32_t growThreshold;
  bool entriesLoaded = false;
  bool expanding = false;
  // The slots [chunkFirstSlot, chunkEndSlot) of a table not loaded, as
  // read from its file: one access chunk, or the whole table when it is no
  // larger than kWholeTableChunks access chunks or has had that many read
  // (a table read at random, as the rows of a report table read it).  Its
  // bytes are left as allocated: the slots read are the only ones looked at.
  std::unique_ptr<unsigned char[]> chunkBuffer;
  size_t chunkBufferSize = 0;  // without the padding of kChunkPadding bytes after it
  static constexpr size_t kChunkPadding = 8;
  // The first slot of the chunk: in chunkBuffer, or for a whole table in
  // the file's mapping (readingMap), which has the padding after the table
  // within its last page.
  unsigned char *chunkSlots = nullptr;
  // The places of the totals of an entry, for a loop over entries.
  TotalsPlaces TotalsPlacesOf() const;
  int64_t chunkFirstSlot = -1, chunkEndSlot = -1;
  uint32_t chunksRead = 0;
  unsigned chunkEntryLength = 0;
  FILE *openFile = nullptr;

  // Header.
  unsigned headerLength;
  unsigned char headerVersion = 6;
  bool headerLoaded = false;
  bool headerCurrent = false;
  // The visitor-lists mark of the header last read (chunks record it).
  unsigned char visitorListsMark = 0;

  // Visitors.
  IntegerLists *visitorLists = nullptr;
  uint32_t nextVisitorList = 1;
  // The file's visitor lists while the table is not loaded, for
  // VisitorListForReading_E: the file mapped, the first element word of
  // its block, and where each list starts (one more start than lists;
  // empty until mapped).
  unsigned char *readingMap = nullptr;
  size_t readingMapLength = 0;
  const unsigned char *readingListWords = nullptr;
  std::vector<uint64_t> readingListStarts;
  // The visitor id field's items when a list of the file was first
  // checked (0 until then).
  uint32_t readingVisitorItems = 0;
  // Maps the file whole into readingMap when it is not mapped; false when
  // it cannot be (opened false when the file cannot be opened).
  bool MapForReading(bool &opened);
  // Maps the file and finds its lists (readingListStarts), or names what
  // keeps them from being read whole.
  void MapVisitorLists_E(ThreadStruct &ts);
  void DropReadingLists();

  std::vector<unsigned char> scratchEntry;

  // Consolidation and buffers.
  std::vector<sstring> pendingChunkFiles;
  double pendingChunkBytes = 0;
  // Write buffers handed over whole at the end of a run, each with the
  // completion number its chunk file would have had: merged with the chunk
  // files in that order, then deleted (owned until then).
  std::vector<std::pair<uint64_t, Database *>> pendingBuffers;
  bool consolidating = false;
  int64_t consolidationTime = 0;
  uint32_t insertCount = 0;

 private:
  void Construct(ThreadStruct &ts, uint32_t itemFields);
  void CountTableMemory(ThreadStruct &ts, double bytes);
  void ReplaceTable(ThreadStruct &ts, unsigned char *table, uint32_t slots, unsigned length);
  void WidenTo_E(ThreadStruct &ts, unsigned field, unsigned width);
  bool KeyMatches(const unsigned char *slot, const unsigned char *keyEntry) const;
  unsigned char *ProbeForKey_E(ThreadStruct &ts, const unsigned char *keyEntry, bool &full);
  void GrowOrDump_E(ThreadStruct &ts);
  // An entry was added: the counts, and a buffer's share of the searches.
  void CountNewEntry(ThreadStruct &ts);
  // AddQueuedRun's loop from key i, for keys of kFields numbers (0: any
  // number) and one shape of the totals (a TotalsWindow shape of
  // database.cpp).
  struct QuickRun;
  template <unsigned kFields, unsigned kShapeNumber>
  uint32_t AddQuickKeys(ThreadStruct &ts, const QuickRun &run, uint32_t i, uint32_t &waitingSlot);
  // Makes the entry of a key that fits its fields in an empty slot.
  void MakeQuickEntry(ThreadStruct &ts, unsigned char *slot, const uint32_t *items);
  bool WriteAllChunkBytes(ThreadStruct &ts, FILE *file, std::vector<unsigned char> &chunk, bool withLists);
};

// Resizes an emptied buffer to its share of the thread's budget and sets
// its visitor-list memory limit (the last step of every dump).
void RebalanceBuffer_E(Database &db, ThreadStruct &ts);
// The bytes held by the entry tables of every buffer of the thread and of
// the other threads of its GlobalsStruct.
double GetDatabaseWriteBufferSize(ThreadStruct &ts);

// The start hash of a key of count item numbers (the slot is 53 times it,
// modulo the slots).
uint32_t KeyHash(const uint32_t *items, unsigned count);

// The largest number of item fields a group may have (the header length is
// one byte).
inline constexpr unsigned kMaxGroupFields = 238;

// hash_table_surplus_factor (1 to 9) and hash_table_expansion_factor (at
// least 2, so that a full table always grows) of the thread's profile.
long SurplusFactor(ThreadStruct &ts);
long ExpansionFactor(ThreadStruct &ts);
// Growth threshold of a table of that many slots.
uint32_t GrowThreshold(ThreadStruct &ts, uint32_t slots);
