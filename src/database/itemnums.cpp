/*
 * Gives the distinct texts of a database field numbers from 1 up and turns numbers back into
 * texts. A text is put in its stored form, hashed and probed for in an open-addressing slot table;
 * a new one is appended to a pool of NUL-terminated texts, with its offset kept by number. The
 * shared tables are reached under a lock per field in the look-up calls, while the slot and table
 * helpers leave locking to their caller. A table read from a file is built and checked apart
 * before it replaces the old one. A worker thread numbers new texts privately above the shared
 * count; its blocks are then interned, and its subitem links and superitems are translated and
 * merged, in that order.
 */
#include "database/itemnums.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/run_beside.h"
#include "core/smalloc.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/database.h"
#include "database/database_files.h"
#include "database/database_hooks.h"
#include "database/database_info.h"
#include "database/database_layout.h"
#include "database/integer_lists.h"
#include "database/provisional_items.h"
#include "options/field_roles.h"

namespace {

// Raises an internal error and returns null for a field out of range or a thread without a
// database, so callers check the error state before they use the pointer. It takes no lock.
ItemTable *TableOf(ThreadStruct &ts, long f) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || f < 0 || static_cast<size_t>(f) >= info->itemTables.size()) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  return &info->itemTables[static_cast<size_t>(f)];
}

// Folds ASCII letters alone, 'a' (97) to 'A' (65); bytes of 128 and above stay as they are.
// HashText and SameStoredText must fold alike, or two spellings held to be equal would start
// probing at different slots.
inline unsigned char Fold(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

// Whether two stored texts are the same item.  Compact quads are compared
// exactly, so that case folding never merges two addresses.
bool SameStoredText(const char *a, const char *b, unsigned long length, bool caseSensitive, bool compact) {
  // a holds no NUL in its length, so a shorter b differs at its NUL at the
  // latest: b is never read past its end.
  bool exact = caseSensitive || (compact && static_cast<unsigned char>(a[0]) != dblayout::kCompactTextMark);
  for (unsigned long i = 0; i < length; i++) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && (exact || Fold(x) != Fold(y))) return false;
  }
  // An equal prefix is not enough: with "abc" sought and "abcd" stored, the loop passes all three
  // bytes and it is the 'd' at b[3] that tells them apart.
  return b[length] == '\0';
}

// Where a stored item lies: its slot (+ 1; 0 while no slot named it) and
// the number of occupied slots just before that slot.
struct ItemPlace {
  uint32_t slotPlusOne = 0;
  // For a group of occupied slots 4, 5 and 6 after a free slot 3, the counts are 0, 1 and 2.
  uint32_t runBefore = 0;
};

// The first free slot of a table, slotCount when none is.
uint32_t FirstFreeSlot(const ItemTable &table) {
  uint32_t free = 0;
  while (free < table.slotCount && table.slots[free]) free++;
  return free;
}

// The first item (1 ..) whose text a look-up would not find at its slot,
// 0 when every one is found.  A pass over the texts, in pool order, checks
// that each text's start slot lies within the run of occupied slots before
// its own, so that the probe from it meets no free slot.  free: the
// table's FirstFreeSlot.  A large table's texts are hashed by several
// threads, each taking the next block of items; the first failing item of
// the first failing block is the answer.
uint32_t FirstItemNotFound(const ItemTable &table, const std::vector<ItemPlace> &place, uint32_t free) {
  const uint32_t slots = table.slotCount, items = table.numItems;
  // Without a free slot the occupied runs have no beginning to count from, so item 1 is reported
  // at once. A table of no slots also ends here, which keeps the modulo in firstIn from dividing
  // by zero.
  if (free == slots) return items ? 1 : 0;
  auto firstIn = [&](uint32_t from, uint32_t to) -> uint32_t {
    for (uint32_t n = from; n < to; n++) {
      const char *text = table.pool + table.offsets[n];
      uint32_t start = ItemTextHash(text, std::strlen(text), table.caseSensitive) % slots;
      uint32_t slot = place[n].slotPlusOne - 1;
      // The distance wraps with the table: of 11 slots, a text that starts at slot 9 and lies in
      // slot 1 is 1 + 11 - 9 = 3 steps away. Slots 9, 10 and 0 must then be occupied, so its
      // runBefore has to be at least 3.
      uint32_t distance = slot >= start ? slot - start : slot + slots - start;
      if (distance > place[n].runBefore) return n;
    }
    return 0;
  };
  constexpr uint32_t kItemsPerBlock = 8192;
  constexpr size_t kMostCheckingThreads = 4;
  // The division rounds down and one block is added, so a last block may be empty: 8192 items make
  // two blocks, the second running from 8193 to 8193, for which firstIn returns 0.
  const size_t blocks = items / kItemsPerBlock + 1;
  const size_t helpers = multithreadingAvailable ? std::min(blocks, kMostCheckingThreads) - 1 : 0;
  if (helpers == 0) return firstIn(1, items + 1);
  std::vector<uint32_t> found(blocks, 0);
  std::atomic<size_t> next{0};
  auto checkSome = [&] {
    // The atomic counter hands each block to a single thread, and that thread alone writes
    // found[b], so the results need no lock. A thread stops once the counter has passed the last
    // block.
    for (size_t b; (b = next.fetch_add(1)) < blocks;) {
      const uint32_t from = 1 + static_cast<uint32_t>(b) * kItemsPerBlock;
      // The sums are made in 64 bits so that neither the item count plus one nor the block's end
      // can wrap. Block 1 covers the items 8193 to 16384, its upper bound 16385 being excluded.
      const uint32_t to =
          static_cast<uint32_t>(std::min<uint64_t>(items + 1ull, uint64_t{from} + kItemsPerBlock));
      found[b] = firstIn(from, to);
    }
  };
  RunBeside(helpers, checkSome);
  // The blocks are looked through in item order, so the answer does not depend on which thread
  // finished first.
  for (uint32_t n : found)
    if (n) return n;
  return 0;
}

// Releases the table's four arrays and sets every field back to its default. That includes
// caseSensitive, so whoever fills the table again must set it first, as InitTable_E does.
void FreeTable(ItemTable &table) {
  quarvel_free(table.pool);
  quarvel_free(table.offsets);
  quarvel_free(table.slots);
  quarvel_free(table.superItemsCache);
  table = ItemTable();
}

// The slot of a stored text in table: the one that holds it, or the free
// slot where it would go; -1 when every slot is taken.  Reads the table
// only.
long ProbeSlot(const ItemTable &table, bool compact, uint32_t hash, const char *stored, unsigned long length) {
  // The slot count must not be zero here; FindIn and FindSlotIn_E test it before they call.
  // Counting the probes ends the walk in a full table, where no free slot would stop it.
  const uint32_t count = table.slotCount;
  uint32_t slot = hash % count;
  for (uint32_t probes = 0; probes < count; probes++) {
    uint32_t item = table.slots[slot];
    if (!item) return slot;
    // A slot naming a number above numItems counts as taken but is not compared, since its offset
    // would not be a valid one. The walk goes on past it.
    if (item <= table.numItems &&
        SameStoredText(stored, table.pool + table.offsets[item], length, table.caseSensitive, compact))
      return slot;
    slot = slot + 1 == count ? 0 : slot + 1;
  }
  return -1;
}

// The item holding a stored text of that hash in table, 0 when none does.
uint32_t FindIn(const ItemTable &table, bool compact, const char *stored, unsigned long length, uint32_t hash) {
  // A table that was never set up, such as a worker's own table before its first new text, simply
  // holds nothing. Unlike FindSlotIn_E, this look-up neither raises an error for that nor grows a
  // full table.
  if (!table.slotCount || !table.slots) return 0;
  long slot = ProbeSlot(table, compact, hash, stored, length);
  // A free slot holds 0, so the slot's content is the answer both for a text that was found and
  // for one that was not.
  return slot < 0 ? 0 : table.slots[slot];
}

uint32_t FindIn(const ItemTable &table, bool compact, const char *stored, unsigned long length) {
  return FindIn(table, compact, stored, length, ItemTextHash(stored, length, table.caseSensitive));
}

void RehashTable_E(ThreadStruct &ts, ItemTable &table) {
  // A table of no slots is counted as one, so that the product is not zero. With a factor of 2,
  // 1001 slots become 2002 and then, made odd below, 2003.
  uint64_t count =
      static_cast<uint64_t>(table.slotCount ? table.slotCount : 1) * static_cast<uint64_t>(ExpansionFactor(ts));
  // The text hash keeps little information in its low bits, so a slot count
  // with a large power of two among its factors crowds the texts into a few
  // slots; odd counts spread them.
  if (count % 2 == 0) count++;
  // This bound keeps the array's byte size within 32 bits: 4 times 0x3fffffff is 0xfffffffc.
  if (count > 0x3fffffffull) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // The new slots are allocated before the table is touched, so a failed allocation leaves the old
  // slot table in use and complete.
  auto *slots = static_cast<uint32_t *>(quarvel_malloc_large_E(ts, 4ul * count, "expanding items table"));
  CHECK_E_VOID(ts);
  std::memset(slots, 0, 4ul * count);
  uint32_t *old = table.slots;
  uint32_t oldCount = table.slotCount;
  table.slots = slots;
  table.slotCount = static_cast<uint32_t>(count);
  // Re-insert in slot order; every item goes to the first free slot of its
  // probe sequence, so no text comparison is needed.
  for (uint32_t i = 0; i < oldCount; i++) {
    uint32_t item = old ? old[i] : 0;
    if (!item) continue;
    const char *text = table.pool + table.offsets[item];
    // Start slots depend on the slot count, so every item has to be placed anew. A slot number
    // found before the call means nothing afterwards, which is why InternIn_E looks its slot up
    // again.
    uint32_t slot = ItemTextHash(text, std::strlen(text), table.caseSensitive) % table.slotCount;
    while (table.slots[slot]) slot = slot + 1 == table.slotCount ? 0 : slot + 1;
    table.slots[slot] = item;
  }
  quarvel_free(old);
}

// The slot of a stored text of that hash in table, growing a full table.
long FindSlotIn_E(ThreadStruct &ts, ItemTable &table, bool compact, const char *stored, unsigned long length,
                  uint32_t hash) {
  // Each pass probes every slot at most once; a full table grows and the
  // probe starts again, which happens at most once per growth.
  for (int pass = 0; pass < 64; pass++) {
    // On an error the result is 0, which is also a valid slot number, so callers have to test the
    // error state rather than the result. The slot returned may be a free one: whether the text
    // exists is told by its content.
    if (!table.slotCount || !table.slots) {
      RAISE_INTERNAL_ERROR(ts);
      return 0;
    }
    long slot = ProbeSlot(table, compact, hash, stored, length);
    if (slot >= 0) return slot;
    // ProbeSlot gave -1, so neither the text nor a free slot was met. The larger table is probed
    // from the start because the text's start slot has changed with the slot count.
    RehashTable_E(ts, table);
    CHECK_E(ts, 0);
  }
  RAISE_INTERNAL_ERROR(ts);
  return 0;
}

// An empty table of the first sizes.
void InitTable_E(ThreadStruct &ts, ItemTable &table, bool caseSensitive) {
  // The caller passes a table in its default state: numItems and poolUsed are not set here and
  // have to be 0 already.
  table.caseSensitive = caseSensitive;
  table.pool = static_cast<char *>(quarvel_malloc_E(ts, dblayout::kInitialItemPool, "initializing items list"));
  table.offsets = static_cast<uint32_t *>(
      quarvel_malloc_E(ts, 4ul * dblayout::kInitialItemOffsets, "initializing items list"));
  table.slots = static_cast<uint32_t *>(
      quarvel_malloc_E(ts, 4ul * dblayout::kInitialItemSlots, "initializing items list"));
  table.superItemsCache = static_cast<uint32_t *>(
      quarvel_malloc_E(ts, 4ul * dblayout::kInitialItemOffsets, "initializing superitems cache"));
  // One check serves the four allocations above. The sizes are set after it, so a table whose
  // set-up failed still reports no slots, and the pointers it did get stay in it for FreeTable to
  // release.
  CHECK_E_VOID(ts);
  table.poolCapacity = dblayout::kInitialItemPool;
  table.offsetsCapacity = dblayout::kInitialItemOffsets;
  table.slotCount = dblayout::kInitialItemSlots;
  std::memset(table.offsets, 0, 4ul * dblayout::kInitialItemOffsets);
  std::memset(table.slots, 0, 4ul * dblayout::kInitialItemSlots);
  // The superitem cache runs parallel to the offsets, one element per item number with element 0
  // unused, and 0 stands for no superitem known. Both arrays grow together in InternIn_E.
  std::memset(table.superItemsCache, 0, 4ul * dblayout::kInitialItemOffsets);
}

// The new-item part of interning, under the lock; hash is the stored text's.
uint32_t InternIn_E(ThreadStruct &ts, ItemTable &table, bool compact, const char *stored, unsigned long length,
                    uint32_t hash) {
  // Returns the number the text already has, or appends it as number numItems + 1. The caller must
  // hold the table's lock or own the table, because the pool, the offsets and the slots may all be
  // moved on the way. Nothing but the slot search has happened when a known text returns.
  long slot = FindSlotIn_E(ts, table, compact, stored, length, hash);
  CHECK_E(ts, 0);
  if (table.slots[slot]) return table.slots[slot];
  // Grow the slot table before it gets crowded, so probes stay short.
  if (static_cast<double>(table.numItems) + 1 > kItemTableLoadFactor * table.slotCount) {
    RehashTable_E(ts, table);
    CHECK_E(ts, 0);
    slot = FindSlotIn_E(ts, table, compact, stored, length, hash);
    CHECK_E(ts, 0);
  }
  // The highest number given out is 0xfffffffe. GetItemFromNum_E refuses 0xffffffff and above, so
  // a larger number could not be turned back into its text.
  if (table.numItems >= 0xfffffffeu) {
    RAISE_INTERNAL_ERROR(ts);
    return 0;
  }
  uint32_t n = table.numItems + 1;
  // Room is needed for the text and its NUL, with one byte to spare: in a pool of 100 bytes with
  // 90 used, a text of 8 still fits (99) and one of 9 makes it grow (100). This is a loop because
  // one doubling may not suffice for a long text.
  while (static_cast<uint64_t>(table.poolUsed) + length + 1 >= table.poolCapacity) {
    uint64_t capacity = table.poolCapacity ? 2ull * table.poolCapacity : dblayout::kInitialItemPool;
    // Offsets into the pool are 32-bit numbers, so the pool may not grow beyond what they can
    // address.
    if (capacity > 0xffffffffull) {
      RAISE_INTERNAL_ERROR(ts);
      return 0;
    }
    char *pool = static_cast<char *>(quarvel_malloc_large_E(ts, capacity, "expanding item pool"));
    CHECK_E(ts, 0);
    if (table.pool) std::memcpy(pool, table.pool, table.poolUsed);
    // Growth moves the pool, and a pointer into the old one dies here. This is why readers copy a
    // text while they still hold the lock.
    quarvel_free(table.pool);
    table.pool = pool;
    table.poolCapacity = static_cast<uint32_t>(capacity);
  }
  // Item numbers start at 1, so number n needs an array of at least n + 1 elements; the test keeps
  // one more free.
  while (n + 1 >= table.offsetsCapacity) {
    uint32_t capacity = table.offsetsCapacity ? 2 * table.offsetsCapacity : dblayout::kInitialItemOffsets;
    auto *offsets = static_cast<uint32_t *>(quarvel_realloc_large_E(
        ts, table.offsets, 4ul * table.offsetsCapacity, 4ul * capacity, "expanding offsets pool"));
    CHECK_E(ts, 0);
    // The new offsets pointer is stored before the second array grows. Should that one fail,
    // offsetsCapacity still gives the old size, which both arrays have.
    table.offsets = offsets;
    auto *cache = static_cast<uint32_t *>(quarvel_realloc_large_E(ts, table.superItemsCache,
                                                                  4ul * table.offsetsCapacity, 4ul * capacity,
                                                                  "expanding superitems array"));
    CHECK_E(ts, 0);
    table.superItemsCache = cache;
    for (uint32_t i = table.numItems; i < capacity; i++) table.superItemsCache[i] = 0;
    table.offsetsCapacity = capacity;
  }
  uint32_t offset = table.poolUsed;
  std::memcpy(table.pool + offset, stored, length);
  table.pool[offset + length] = '\0';
  table.poolUsed += static_cast<uint32_t>(length + 1);
  table.offsets[n] = offset;
  table.numItems = n;
  // The slot found earlier is still the right one, as neither pool nor offsets growth moves slots;
  // a rehash was followed by a new search.
  table.slots[slot] = n;
  // WriteItemsFile_E skips a field whose flag is not set, so a change of the table that leaves it
  // clear would not reach the file.
  table.itemsChanged = 1;
  return n;
}

uint32_t InternIn_E(ThreadStruct &ts, ItemTable &table, bool compact, const char *stored, unsigned long length) {
  return InternIn_E(ts, table, compact, stored, length, ItemTextHash(stored, length, table.caseSensitive));
}

// The stored form of text in field f (the text itself outside the compact
// fields).
const char *StoredForm_E(ThreadStruct &ts, long f, const char *text, unsigned long length,
                         unsigned long &storedLength) {
  // For a compact field the result is a temporary string and storedLength counts its leading mark;
  // otherwise it is the caller's own text. The hash and the comparison work on this form, so a
  // text must pass through here before it is looked up.
  if (IsCompactField(ts, f)) return CompactItemText_E(ts, text, length, storedLength);
  storedLength = length;
  return text;
}

// Fills parts from left to right as it reads, so their values count only when the result is true:
// a text refused near its end has already written some.
bool ParseQuad(const char *text, unsigned long length, unsigned parts[4]) {
  if (length == 0 || text[0] == '.' || text[length - 1] == '.') return false;
  int dots = 0;
  uint64_t value = 0;
  for (unsigned long i = 0; i < length; i++) {
    char c = text[i];
    if (c == '.') {
      // A fourth dot would write past the array of parts; "1.2.3.4.5" is refused at that point.
      if (dots == 3) return false;
      parts[dots++] = static_cast<unsigned>(value);
      value = 0;
    } else if (c >= '0' && c <= '9') {
      // The value before this step is at most 255, so the product cannot overflow however many
      // digits follow: the largest possible result is 2559.
      value = value * 10 + static_cast<uint64_t>(c - '0');
      // A part above 255 is no address byte: such a text is kept as text.
      if (value > 255) return false;
    } else {
      return false;
    }
  }
  // Three dots give four parts; "10.1.2" stops at two and is kept as plain text.
  if (dots != 3) return false;
  parts[3] = static_cast<unsigned>(value);
  return true;
}

// The hash is h = (h + 1) * c + (i + 1) over the bytes c, from h = 1, in
// 32-bit arithmetic.  Over four bytes that is h * c1c2c3c4 + k, where k
// depends on the bytes alone: the chain through h then takes one
// multiplication per four bytes, and the rest runs beside it.
template <bool kCaseSensitive>
uint32_t HashText(const unsigned char *text, unsigned long length) {
  // The folding applies to address quads as well, although SameStoredText compares those exactly.
  // Two quads that differ just by a letter's case may therefore share a start slot, and the
  // comparison keeps them apart.
  auto at = [text](unsigned long i) -> uint32_t { return kCaseSensitive ? text[i] : Fold(text[i]); };
  uint32_t h = 1;
  unsigned long i = 0;
  for (; i + 4 <= length; i += 4) {
    uint32_t c1 = at(i), c2 = at(i + 1), c3 = at(i + 2), c4 = at(i + 3);
    uint32_t n = static_cast<uint32_t>(i);
    // Byte k of the step adds c + n + k after its multiplication.
    uint32_t k = (((c1 + n + 1) * c2 + c2 + n + 2) * c3 + c3 + n + 3) * c4 + c4 + n + 4;
    h = h * (c1 * c2 * c3 * c4) + k;
  }
  // Takes the last one to three bytes by the plain formula. The case-sensitive hash of "ab" comes
  // wholly from here: (1 + 1) * 97 + 1 = 195, then (195 + 1) * 98 + 2 = 19210.
  for (; i < length; i++) h = (h + 1) * at(i) + static_cast<uint32_t>(i + 1);
  return h;
}

}  // namespace

// The result decides where texts lie in the slot arrays kept in items files. FirstItemNotFound
// checks a file's kept slots against it, so a hash with other results would make existing files
// count as damaged unless their version has the slots rebuilt.
uint32_t ItemTextHash(const char *stored, unsigned long length, bool caseSensitive) {
  const auto *text = reinterpret_cast<const unsigned char *>(stored);
  return caseSensitive ? HashText<true>(text, length) : HashText<false>(text, length);
}

bool IsCompactField(ThreadStruct &ts, long f) {
  // The test for a negative field comes first, so that a negative number cannot match whatever
  // DBFieldNum gives for a field.
  if (!ts.globals || f < 0) return false;
  return DBFieldNum(*ts.globals, kHostDBField) == f || DBFieldNum(*ts.globals, kVisitorIdDBField) == f;
}

namespace {

// The stored text of item n of field f (which the caller checked), by the
// thread's numbering; null for a number the field lacks.
const char *StoredText(ThreadStruct &ts, DatabaseInfo &info, long f, uint32_t n) {
  // The pointer leads straight into a pool and holds until that pool grows or is replaced, so
  // callers copy from it under the field's lock. The number must be at least 1, which they check
  // as well.
  if (ts.provisionalItems) return ts.provisionalItems->Stored(f, n);
  const ItemTable &table = info.itemTables[static_cast<size_t>(f)];
  return n <= table.numItems ? table.pool + table.offsets[n] : nullptr;
}

}  // namespace

void InitItemNums_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  // The old tables are freed first, and the new ones are then set up one field at a time with that
  // field's case rule. After a failure part-way, the remaining fields have tables without slots,
  // for which FindSlotIn_E raises an error.
  CleanupItemNums(*ts.globals);
  // The generation goes up where tables are set up, dropped, recoded or read anew. Growth of a
  // pool within InternIn_E does not raise it, so it says nothing about whether a pointer into a
  // pool still holds.
  info->itemTablesGeneration++;
  long fields = NumDatabaseFields(*ts.globals);
  info->itemTables.assign(static_cast<size_t>(fields), ItemTable());
  for (long f = 0; f < fields; f++) {
    DatabaseFieldFacts facts = GetDatabaseFieldFacts_E(ts, f);
    CHECK_E_VOID(ts);
    InitTable_E(ts, info->itemTables[static_cast<size_t>(f)], facts.caseSensitive);
    CHECK_E_VOID(ts);
  }
}

uint32_t NumItems(ThreadStruct &ts, long f) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || f < 0 || static_cast<size_t>(f) >= info->itemTables.size()) return 0;
  // A worker counts the shared items it started from plus its own, and takes no lock for it. An
  // unknown field gives 0 and raises no error.
  if (ts.provisionalItems) return ts.provisionalItems->Count(f);
  MutexLockHolder hold(ts, info->itemTableLocks.Of(f));
  return info->itemTables[static_cast<size_t>(f)].numItems;
}

// Returns a slot index and not an item number, in spite of its name; the slot is free when the
// text is not stored. It can grow a full table and takes no lock, so the caller must hold the
// field's lock, as ItemExists_E does.
long FindNumFromItemSlot_E(ThreadStruct &ts, long f, const char *stored, unsigned long length) {
  ItemTable *table = TableOf(ts, f);
  CHECK_E(ts, 0);
  return FindSlotIn_E(ts, *table, IsCompactField(ts, f), stored, length,
                      ItemTextHash(stored, length, table->caseSensitive));
}

void RehashItemsTable_E(ThreadStruct &ts, long f) {
  ItemTable *table = TableOf(ts, f);
  CHECK_E_VOID(ts);
  RehashTable_E(ts, *table);
}

bool ItemExists_E(ThreadStruct &ts, long f, const char *text) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, false);
  if (f < 0 || static_cast<size_t>(f) >= info->itemTables.size()) {
    RAISE_INTERNAL_ERROR(ts);
    return false;
  }
  MutexLockHolder hold(ts, info->itemTableLocks.Of(f));
  unsigned long storedLength = 0;
  const char *stored = StoredForm_E(ts, f, text, std::strlen(text), storedLength);
  CHECK_E(ts, false);
  if (ts.provisionalItems) return ts.provisionalItems->Has(f, stored, storedLength);
  long slot = FindNumFromItemSlot_E(ts, f, stored, storedLength);
  CHECK_E(ts, false);
  // A free slot means the text is unknown. The look-up does not intern it, so asking leaves the
  // numbering as it was.
  return info->itemTables[static_cast<size_t>(f)].slots[slot] != 0;
}

uint32_t GetNumFromItem_E(ThreadStruct &ts, long f, const char *text) {
  return GetNumFromItem_E(ts, f, text, std::strlen(text));
}

uint32_t GetNumFromItem_E(ThreadStruct &ts, long f, const char *text, unsigned long length) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || f < 0 || static_cast<size_t>(f) >= info->itemTables.size()) {
    RAISE_INTERNAL_ERROR(ts);
    return 0;
  }
  unsigned long storedLength = 0;
  // A worker interns into its own table and leaves the shared one unchanged, so this road takes no
  // lock. The number it gets belongs to the worker's numbering and has to be translated before
  // others can use it.
  if (ProvisionalItems *provisional = ts.provisionalItems) {
    const char *stored = StoredForm_E(ts, f, text, length, storedLength);
    CHECK_E(ts, 0);
    return provisional->Number_E(ts, f, stored, storedLength);
  }
  // The lock covers the search and the insertion together. Otherwise two threads could both find
  // the same text absent and give it two numbers.
  MutexLockHolder hold(ts, info->itemTableLocks.Of(f));
  ItemTable &table = info->itemTables[static_cast<size_t>(f)];
  const char *stored = StoredForm_E(ts, f, text, length, storedLength);
  CHECK_E(ts, 0);
  uint32_t n = InternIn_E(ts, table, IsCompactField(ts, f), stored, storedLength);
  CHECK_E(ts, 0);
  return n;
}

const char *GetItemFromNum_E(ThreadStruct &ts, long f, unsigned long n) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  // The range is tested on the full unsigned long before the cast to 32 bits; where that type has
  // 64 bits, 0x100000001 would otherwise be read as item 1.
  if (!info || !info->initialized || f < 0 || static_cast<size_t>(f) >= info->itemTables.size() || n == 0 ||
      n >= 0xffffffffu) {
    RAISE_INTERNAL_ERROR(ts);
    return "";
  }
  MutexLockHolder hold(ts, info->itemTableLocks.Of(f));
  const char *stored = StoredText(ts, *info, f, static_cast<uint32_t>(n));
  if (!stored) {
    RAISE_INTERNAL_ERROR(ts);
    return "";
  }
  // Both branches make a temporary string while the lock is still held, since another thread's
  // InternIn_E may move the pool as soon as it is released.
  const char *result = IsCompactField(ts, f) ? ExpandItemText_E(ts, stored) : CopyToTempString_E(ts, stored);
  if (!result) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return "";
  }
  CHECK_E(ts, "");
  return result;
}

void GetItemHeadFromNum_E(ThreadStruct &ts, long f, unsigned long n, char head[2]) {
  // Both characters are cleared first, so an error or an empty text leaves a defined result. A
  // text of two or more characters fills both, so head is then not a NUL-terminated string.
  head[0] = head[1] = '\0';
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || !info->initialized || f < 0 || static_cast<size_t>(f) >= info->itemTables.size() || n == 0 ||
      n >= 0xffffffffu) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  MutexLockHolder hold(ts, info->itemTableLocks.Of(f));
  const char *text = StoredText(ts, *info, f, static_cast<uint32_t>(n));
  if (!text) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (IsCompactField(ts, f)) {
    const unsigned char mark = static_cast<unsigned char>(text[0]);
    if (mark == 0) return;
    if (mark != dblayout::kCompactTextMark) {
      // An address quad: the digits of its first number, as ExpandItemText_E
      // writes them.
      const unsigned v = (mark & 16) ? 0 : static_cast<unsigned char>(text[1]);
      // The leading digit and what follows it: 192 gives '1' and '9', 47 gives '4' and '7', and 8
      // gives '8' and the dot that comes after it in the address.
      head[0] = static_cast<char>('0' + (v >= 100 ? v / 100 : v >= 10 ? v / 10 : v));
      head[1] = v >= 100  ? static_cast<char>('0' + v / 10 % 10)
                : v >= 10 ? static_cast<char>('0' + v % 10)
                          : '.';
      return;
    }
    // Skips the mark, which is not a part of the item's text.
    text++;
  }
  head[0] = text[0];
  if (text[0]) head[1] = text[1];
}

uint32_t GetRoot_E(ThreadStruct &ts, long f, bool trueRoot) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || !info->initialized || f < 0 || static_cast<size_t>(f) >= info->rootItems.size()) {
    RAISE_INTERNAL_ERROR(ts);
    return 0;
  }
  // The stored root is returned when the caller asks for it, and also when no configuration is
  // there or its apparent root is empty or "nofilters". Otherwise the root comes from a hook,
  // which must have been installed.
  if (trueRoot || !ts.config || ts.config->apparent_statistics_root.empty() ||
      ts.config->apparent_statistics_root == "nofilters")
    return info->rootItems[static_cast<size_t>(f)];
  if (!databaseHooks.ApparentRoot_E) {
    RaiseHookMissing(ts, "the apparent statistics root (page filters)", __FILE__, __LINE__);
    return 0;
  }
  uint32_t root = databaseHooks.ApparentRoot_E(ts, f);
  CHECK_E(ts, 0);
  return root;
}

const char *CompactItemText_E(ThreadStruct &ts, const char *text) {
  unsigned long storedLength = 0;
  return CompactItemText_E(ts, text, std::strlen(text), storedLength);
}

const char *CompactItemText_E(ThreadStruct &ts, const char *text, unsigned long length,
                              unsigned long &storedLength) {
  // Produces one of two forms, told apart by the first byte: a quad mark and four address bytes,
  // or the text mark and the text itself. ExpandItemText_E reverses it.
  unsigned parts[4];
  if (ParseQuad(text, length, parts)) {
    char *out = AllocateTempString_E(ts, 6);
    if (!out) {
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return "";
    }
    unsigned char mark = dblayout::kCompactQuadMark;
    for (int k = 0; k < 4; k++) {
      if (parts[k] == 0) mark = static_cast<unsigned char>(mark + (16 << k));
      out[k + 1] = static_cast<char>(parts[k] ? parts[k] : dblayout::kCompactZeroByte);
    }
    out[0] = static_cast<char>(mark);
    out[5] = '\0';
    storedLength = 5;
    return out;
  }
  // Two bytes more than the text: one for the mark in front and one for the closing NUL. An empty
  // text becomes the mark alone with a stored length of 1.
  char *out = AllocateTempString_E(ts, length + 2);
  if (!out) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return "";
  }
  out[0] = static_cast<char>(dblayout::kCompactTextMark);
  std::memcpy(out + 1, text, length);
  out[length + 1] = '\0';
  storedLength = length + 1;
  return out;
}

const char *ExpandItemText_E(ThreadStruct &ts, const char *stored) {
  unsigned char mark = static_cast<unsigned char>(stored[0]);
  if (mark == dblayout::kCompactTextMark) {
    const char *copy = CopyToTempString_E(ts, stored + 1);
    if (!copy) RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return copy ? copy : "";
  }
  if (mark == 0) {
    const char *copy = CopyToTempString_E(ts, "");
    return copy ? copy : "";
  }
  char text[20];
  unsigned values[4];
  for (int k = 0; k < 4; k++) {
    // A stored quad always has its four bytes; a damaged one ends early.
    unsigned char byte = static_cast<unsigned char>(stored[k + 1]);
    // The flag wins over the byte, since a zero part is stored as a placeholder. The byte itself
    // is still tested below, because a real NUL means the text ends there and nothing after it may
    // be read.
    values[k] = (mark & (16 << k)) ? 0 : byte;
    if (!byte) {
      for (int rest = k + 1; rest < 4; rest++) values[rest] = 0;
      break;
    }
  }
  // "%u.%u.%u.%u", written by hand: a table of hosts expands every row's.
  char *out = text;
  for (int k = 0; k < 4; k++) {
    const unsigned v = values[k];
    if (k) *out++ = '.';
    if (v >= 100) *out++ = static_cast<char>('0' + v / 100);
    // The tens digit depends on the whole value and not on the digit being nonzero: 105 writes
    // '1', '0', '5', while 7 writes just its last digit.
    if (v >= 10) *out++ = static_cast<char>('0' + v / 10 % 10);
    *out++ = static_cast<char>('0' + v % 10);
  }
  *out = '\0';
  const char *copy = CopyToTempString_E(ts, text);
  if (!copy) RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
  return copy ? copy : "";
}

// Decodes an older packed date/time: the mark's high bits flag zero bytes as in an address quad,
// and its low four bits say how much of the date is known. Unknown parts come out as underscores,
// the form IsDateTimeItemText accepts.
const char *DecodeCompactDateTime_OLD_E(ThreadStruct &ts, const char *stored) {
  if (!stored[0]) return "";
  unsigned char mark = static_cast<unsigned char>(stored[0]);
  uint32_t v = 0;
  bool ended = false;
  for (int k = 0; k < 4; k++) {
    unsigned char byte = ended ? 0 : static_cast<unsigned char>(stored[k + 1]);
    if (!byte) ended = true;
    uint32_t part = (mark & (16 << k)) ? 0 : byte;
    // The first byte is the lowest: the bytes 16 and 39 followed by two flagged zeros give 16 + 39
    // * 256 = 10000.
    v |= part << (8 * k);
  }
  const char *full = TimeTToDateTime_E(ts, static_cast<int64_t>(v) + 3600);
  CHECK_E(ts, "");
  // Holds the 20 characters of "dd/Mon/yyyy hh:mm:ss" and the NUL; the precision in the format
  // cuts off anything longer.
  char text[21];
  snprintf(text, sizeof text, "%.20s", full);
  // Positions: day 0-1, month 3-5, year 7-10, hour 12-13, minute 15-16,
  // second 18-19.
  auto blank = [&](int from, int to) {
    for (int i = from; i <= to; i++) text[i] = '_';
  };
  // A higher case keeps a finer date: 2 the year, 3 the month too, as in "__/Mar/2004 __:__:__",
  // then day, hour and minute, until 7 leaves the text complete. Case 1 stands for an empty text.
  switch (mark & 0x0f) {
    case 1:
      text[0] = '\0';
      break;
    case 2:
      blank(0, 1), blank(3, 5), blank(12, 13), blank(15, 16), blank(18, 19);
      break;
    case 3:
      blank(0, 1), blank(12, 13), blank(15, 16), blank(18, 19);
      break;
    case 4:
      blank(12, 13), blank(15, 16), blank(18, 19);
      break;
    case 5:
      blank(15, 16), blank(18, 19);
      break;
    case 6:
      blank(18, 19);
      break;
    case 7:
      break;
    default:
      // An unknown kind gives back the caller's own pointer, not a temporary copy as the cases
      // above do.
      return stored;
  }
  const char *copy = CopyToTempString_E(ts, text);
  return copy ? copy : "";
}

sstring ItemsFilePath(ThreadStruct &ts, long f) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info) return sstring();
  return info->DatabaseDirectory(ts, true) + "items_dbfield" + DecimalText(static_cast<uint64_t>(f));
}

void WriteItemsFile_E(ThreadStruct &ts, long f) {
  ItemTable *table = TableOf(ts, f);
  CHECK_E_VOID(ts);
  // An unchanged table is not written again. The parts written below are version byte, pool
  // length, pool, item count, offsets capacity, offsets, slot count and slots, and ReadItemsFile_E
  // reads them in exactly this order.
  if (!table->itemsChanged) return;
  sstring path = ItemsFilePath(ts, f);
  SafeFileWriter writer;
  FILE *file = writer.Open_E(ts, path, DatabaseFilePermissions(ts));
  CHECK_E_VOID(ts);
  std::vector<unsigned char> head(5);
  head[0] = dblayout::kItemsFileVersion;
  dblayout::PutU32(&head[1], table->poolUsed);
  WriteExactly_E(ts, file, head.data(), 5, path);
  CHECK_E_VOID(ts);
  WriteExactly_E(ts, file, table->pool, table->poolUsed, path);
  CHECK_E_VOID(ts);
  // Two counts and then the offsets. The vector starts out zeroed, so the elements without a
  // meaning need no write of their own.
  std::vector<unsigned char> words(8 + 4ul * table->offsetsCapacity);
  dblayout::PutU32(&words[0], table->numItems);
  dblayout::PutU32(&words[4], table->offsetsCapacity);
  // Elements 0 and above N carry no meaning; they are written as 0.
  for (uint32_t n = 1; n <= table->numItems; n++) dblayout::PutU32(&words[8 + 4ul * n], table->offsets[n]);
  WriteExactly_E(ts, file, words.data(), words.size(), path);
  CHECK_E_VOID(ts);
  words.assign(4 + 4ul * table->slotCount, 0);
  dblayout::PutU32(&words[0], table->slotCount);
  for (uint32_t s = 0; s < table->slotCount; s++) dblayout::PutU32(&words[4 + 4ul * s], table->slots[s]);
  WriteExactly_E(ts, file, words.data(), words.size(), path);
  CHECK_E_VOID(ts);
  // Reached once all parts were written without an error; the returns above leave without
  // committing.
  writer.Commit_E(ts);
  CHECK_E_VOID(ts);
}

void ReadItemsFileBlock_E(ThreadStruct &ts, void *buffer, long length, FILE *file, const char *path) {
  ReadExactly_E(ts, file, buffer, static_cast<uint64_t>(length), path);
  CHECK_E_VOID(ts);
}

namespace {

// A failed read gives 0, which is a legal count as well, so callers look at ts.errorOccurred.
uint32_t ReadCount_E(ThreadStruct &ts, FILE *file, const sstring &path) {
  unsigned char word[4];
  ReadItemsFileBlock_E(ts, word, 4, file, path.c_str());
  CHECK_E(ts, 0);
  return dblayout::GetU32(word);
}

// Stored little-endian 4-byte words, decoded where they were read.
void DecodeWordsInPlace(uint32_t *words, uint32_t count) {
  for (uint32_t n = 0; n < count; n++)
    words[n] = dblayout::GetU32(reinterpret_cast<const unsigned char *>(words + n));
}

// A count of 4-byte words must fit the rest of the file.
bool FitsFile_E(ThreadStruct &ts, FILE *file, uint64_t bytes, const sstring &path) {
  // Asked before memory is allocated for a block, so that a damaged count gives a message about
  // the file and not an enormous allocation.
  uint64_t left = BytesLeftInFile(file);
  if (bytes <= left) return true;
  RAISE_ERROR_PARAMS(ts, "{ERROR_DATABASE_READ_SHORT}", LiveDatabasePath(ts, path), DecimalText(bytes),
                     DecimalText(left));
  return false;
}

}  // namespace

bool IsDateTimeItemText(const char *text) {
  if (!*text || std::strcmp(text, "{corrupt}") == 0) return true;
  // The length is tested first, and the tests after it are skipped when it fails, so the fixed
  // positions are read just in a text of 20 characters.
  if (std::strlen(text) != 20 || text[2] != '/' || text[6] != '/' || text[11] != ' ' || text[14] != ':' ||
      text[17] != ':')
    return false;
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto digits = [&](int from, int count) {
    for (int i = from; i < from + count; i++)
      if (text[i] < '0' || text[i] > '9') return false;
    return true;
  };
  auto masked = [&](int from, int count) {
    for (int i = from; i < from + count; i++)
      if (text[i] != '_') return false;
    return true;
  };
  bool month = false;
  for (const char *name : kMonths) month = month || std::strncmp(text + 3, name, 3) == 0;
  if (!digits(7, 4) || !(month || masked(3, 3))) return false;
  // The parts from the month on to the second, each given or masked; once
  // one is masked every finer one is.
  const bool parts[5] = {month, !masked(0, 2), !masked(12, 2), !masked(15, 2), !masked(18, 2)};
  const int at[5] = {3, 0, 12, 15, 18};
  bool finer = true;
  for (int k = 0; k < 5; k++) {
    // Refuses a part that is given below a masked one, such as an hour in "__/Mar/2004 10:__:__".
    if (parts[k] && !finer) return false;
    // A part masked by half, such as "1_", is not wholly underscores and so counts as given; it
    // then fails here for not being two digits.
    if (parts[k] && k > 0 && !digits(at[k], 2)) return false;
    finer = parts[k];
  }
  return true;
}

sstring PoolTilingFault(const char *pool, uint32_t poolBytes, const uint32_t *offsets, uint32_t items) {
  // The texts tile the pool when its last byte ends one; each begins at 0
  // or after a NUL.  Items that begin texts, no two at one, as many as the
  // NULs, are the texts one to one.
  if (poolBytes && pool[poolBytes - 1] != '\0') return sstring("its pool ends inside a text");
  // One bit for each byte of the pool, to notice two items at the same start: offset 130 is bit 2
  // of word 2.
  std::vector<uint64_t> named(poolBytes / 64 + 1, 0);
  for (uint32_t n = 1; n <= items; n++) {
    const uint32_t offset = offsets[n];
    // Offset 0 is excepted since no byte comes before it. In the pool "ab", NUL, "c", NUL the
    // starts 0 and 3 pass, while 1 is refused because an 'a' precedes it.
    if (offset >= poolBytes || (offset && pool[offset - 1] != '\0'))
      return "item " + DecimalText(n) + " starts at " + DecimalText(offset) + ", inside another item's text";
    uint64_t &word = named[offset / 64];
    const uint64_t bit = uint64_t{1} << (offset % 64);
    if (word & bit)
      return "item " + DecimalText(n) + " starts at " + DecimalText(offset) + ", where another item starts";
    word |= bit;
  }
  uint32_t texts = 0;
  // The NULs count the texts. With distinct starts already proved, equal numbers leave no text
  // without an item.
  for (uint32_t i = 0; i < poolBytes; i++) texts += pool[i] == '\0';
  if (texts != items)
    return "its pool holds " + DecimalText(texts) + " texts for its " + DecimalText(items) + " items";
  return sstring();
}

void ReadItemsFile_E(ThreadStruct &ts, long f) {
  ItemTable *table = TableOf(ts, f);
  CHECK_E_VOID(ts);
  sstring path = ItemsFilePath(ts, f);
  // The file is opened at once; the older name is looked for only when the
  // current one is not there.
  FILE *file = fopen(path.c_str(), "rb");
  // The older name is tried only when the file does not exist. A file that cannot be opened for
  // another reason is reported under its current name.
  if (!file && errno == ENOENT) {
    sstring name = GetFieldNameFromDBFieldNum_E(ts, f);
    CHECK_E_VOID(ts);
    sstring older = GetDatabaseInfo(ts)->DatabaseDirectory(ts, true) + "all_" + MakeSafeFilename(name) + "s";
    if (FileExists(ts, older.c_str())) {
      path = older;
      file = fopen(path.c_str(), "rb");
    }
  }
  if (!file) {
    RAISE_DB_READ_ERROR(ts, path);
    return;
  }
  // Closes the file at every return below, of which there are many.
  struct Closer {
    FILE *f;
    ~Closer() { fclose(f); }
  } closer{file};
  unsigned char version = 0;
  ReadItemsFileBlock_E(ts, &version, 1, file, path.c_str());
  CHECK_E_VOID(ts);
  if (version != dblayout::kItemsFileVersion && version != dblayout::kItemsFilePlainHostsVersion &&
      version != dblayout::kItemsFileOldHashVersion) {
    RAISE_DB_VERSION(ts, path, "6", version);
    return;
  }
  // The whole file is read and checked into a new table; the old one is
  // replaced only by a consistent table.
  ItemTable fresh;
  // The case rule is the field's and is not stored in the file, but the hash check further down
  // depends on it, so it is taken over from the old table.
  fresh.caseSensitive = table->caseSensitive;
  // Releases what has been read so far. Values that go into an error message and live in the new
  // table have to be copied out before this is called.
  auto fail = [&]() { FreeTable(fresh); };
  uint32_t poolBytes = ReadCount_E(ts, file, path);
  if (ts.errorOccurred || !FitsFile_E(ts, file, poolBytes, path))
    return fail(), RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
  fresh.pool =
      static_cast<char *>(quarvel_malloc_large_E(ts, poolBytes ? poolBytes : 1, "reading items pool"));
  if (ts.errorOccurred) return fail(), RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
  // The pool starts exactly full, so the first new text makes InternIn_E double it, or use the
  // initial size when the pool was empty.
  fresh.poolCapacity = fresh.poolUsed = poolBytes;
  ReadItemsFileBlock_E(ts, fresh.pool, poolBytes, file, path.c_str());
  if (ts.errorOccurred) return fail(), RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
  uint32_t items = ReadCount_E(ts, file, path);
  uint32_t capacity = ts.errorOccurred ? 0 : ReadCount_E(ts, file, path);
  if (ts.errorOccurred || !FitsFile_E(ts, file, 4ull * capacity, path))
    return fail(), RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
  // Element 0 of the offsets is unused, so 100 items need a capacity of at least 101.
  if (items >= capacity || items >= 0xfffffffeu) {
    fail();
    RAISE_DB_CORRUPT(
        ts, path,
        "the item count " + DecimalText(items) + " does not fit the capacity " + DecimalText(capacity));
    return;
  }
  // The stored words are read straight into the table and decoded where
  // they lie.
  fresh.offsets =
      static_cast<uint32_t *>(quarvel_malloc_large_E(ts, 4ul * capacity, "reading items list offsets"));
  if (ts.errorOccurred) return fail(), RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
  ReadItemsFileBlock_E(ts, fresh.offsets, static_cast<long>(4ul * capacity), file, path.c_str());
  if (ts.errorOccurred) return fail(), RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
  fresh.superItemsCache =
      static_cast<uint32_t *>(quarvel_malloc_large_E(ts, 4ul * capacity, "reading items list offsets"));
  if (ts.errorOccurred) return fail(), RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
  fresh.offsetsCapacity = capacity;
  fresh.numItems = items;
  std::memset(fresh.superItemsCache, 0, 4ul * capacity);
  DecodeWordsInPlace(fresh.offsets, capacity);
  // Every item's text must lie inside the pool and end there.
  if (items && (poolBytes == 0 || fresh.pool[poolBytes - 1] != '\0')) {
    fail();
    RAISE_DB_CORRUPT(ts, path, "the item texts are not terminated");
    return;
  }
  // This range check is made for every version of the file, before PoolTilingFault or the hashing
  // read a text through its offset.
  for (uint32_t n = 1; n <= items; n++) {
    if (fresh.offsets[n] >= poolBytes) {
      uint32_t offset = fresh.offsets[n];
      fail();
      RAISE_DB_CORRUPT(ts, path,
                       "item " + DecimalText(n) + " starts at " + DecimalText(offset) +
                           ", outside the pool of " + DecimalText(poolBytes) + " bytes");
      return;
    }
  }
  // The pool this program writes is the items' texts one after another:
  // each begins a text of its own, and every text is an item's; a
  // date/time field's are date/times.
  if (version == dblayout::kItemsFileVersion) {
    sstring fault = PoolTilingFault(fresh.pool, poolBytes, fresh.offsets, items);
    if (fault.empty() && ts.globals && DBFieldNum(*ts.globals, kDateTimeDBField) == f)
      for (uint32_t n = 1; n <= items && fault.empty(); n++)
        if (!IsDateTimeItemText(fresh.pool + fresh.offsets[n]))
          fault = "the text of item " + DecimalText(n) + " is no date/time";
    if (!fault.empty()) {
      fail();
      RAISE_DB_CORRUPT(ts, path, fault);
      return;
    }
  }
  uint32_t slotCount = ReadCount_E(ts, file, path);
  if (ts.errorOccurred || !FitsFile_E(ts, file, 4ull * slotCount, path))
    return fail(), RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
  // At least one slot more than items is required, so that there is a free slot to end a probe for
  // an unknown text.
  if (slotCount == 0 || slotCount <= items) {
    fail();
    RAISE_DB_CORRUPT(
        ts, path,
        "the slot count " + DecimalText(slotCount) + " cannot hold " + DecimalText(items) + " items");
    return;
  }
  fresh.slots = static_cast<uint32_t *>(quarvel_malloc_large_E(ts, 4ul * slotCount, "reading items table"));
  if (ts.errorOccurred) return fail(), RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
  ReadItemsFileBlock_E(ts, fresh.slots, static_cast<long>(4ul * slotCount), file, path.c_str());
  if (ts.errorOccurred) return fail(), RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
  fresh.slotCount = slotCount;
  DecodeWordsInPlace(fresh.slots, slotCount);
  // One pass over the slots, from the one after the first free slot, finds
  // each item's slot and the run of occupied slots before it (the item
  // numbers come in hash order, so each is one visit to a random place).
  std::vector<ItemPlace> place(static_cast<size_t>(items) + 1);
  uint32_t free = FirstFreeSlot(fresh);
  // Starting behind a free slot counts a run that goes round the table's end as one. With 8 slots
  // and slot 2 the first free one, the order is 3 to 7, 0, 1, 2, so an item in slot 0 counts those
  // just before it in 7, 6 and so on.
  uint32_t first = free + 1 < slotCount ? free + 1 : 0;
  uint32_t used = 0, run = 0;
  for (uint32_t k = 0, s = first; k < slotCount; k++, s = s + 1 < slotCount ? s + 1 : 0) {
    uint32_t item = fresh.slots[s];
    if (!item) {
      run = 0;
      continue;
    }
    // Refuses a number above the item count and an item that an earlier slot already named.
    if (item > items || place[item].slotPlusOne) {
      fail();
      RAISE_DB_CORRUPT(
          ts, path,
          "slot " + DecimalText(s) + " names item " + DecimalText(item) + " of " + DecimalText(items));
      return;
    }
    place[item] = {s + 1, run++};
    used++;
  }
  // No item was counted twice, so equal numbers mean that each one has its slot. FirstItemNotFound
  // relies on this when it takes 1 from slotPlusOne.
  if (used != items) {
    fail();
    RAISE_DB_CORRUPT(ts, path, DecimalText(used) + " slots hold the " + DecimalText(items) + " items");
    return;
  }
  // Slots kept as stored must find every text: a look-up walks from the
  // text's start slot to the first free one.
  bool slotsKept = version == dblayout::kItemsFileVersion ||
                   (version == dblayout::kItemsFilePlainHostsVersion && !IsCompactField(ts, f));
  // Slots that are not kept are rebuilt further down, so they are not tested here. The two
  // conditions have to stay each other's opposite, or a table could be used with slots that match
  // neither its texts nor its hash.
  if (slotsKept) {
    uint32_t lost = FirstItemNotFound(fresh, place, free);
    if (lost) {
      fail();
      RAISE_DB_CORRUPT(ts, path, "the text of item " + DecimalText(lost) + " is not found from its slot");
      return;
    }
  }
  // The assignment after this hands the new arrays over to the table, so fail must not be called
  // from here on.
  FreeTable(*table);
  *table = fresh;
  table->itemsChanged = 0;
  GetDatabaseInfo(ts)->itemTablesGeneration++;
  if (version != dblayout::kItemsFileVersion) {
    bool compact = IsCompactField(ts, f);
    bool dateTime = ts.globals && DBFieldNum(*ts.globals, kDateTimeDBField) == f;
    if (compact || dateTime) {
      RecodeItemsPool_E(ts, f);
      CHECK_E_VOID(ts);
    }
    if (version == dblayout::kItemsFileOldHashVersion || compact) {
      // The slots were placed for other texts or another hash: rebuild them
      // at the same size.
      std::memset(table->slots, 0, 4ul * table->slotCount);
      // Items are entered in number order, each in the first free slot from its start. One is
      // always found, since the slot count was checked to be larger than the item count.
      for (uint32_t n = 1; n <= table->numItems; n++) {
        const char *text = table->pool + table->offsets[n];
        uint32_t slot = ItemTextHash(text, std::strlen(text), table->caseSensitive) % table->slotCount;
        while (table->slots[slot]) slot = slot + 1 == table->slotCount ? 0 : slot + 1;
        table->slots[slot] = n;
      }
    }
  }
  if (ts.globals && DBFieldNum(*ts.globals, kDateTimeDBField) == f && table->numItems >= 1) {
    const char *first = table->pool + table->offsets[1];
    // A '*' as the second character of the first item marks the whole field as being in the old
    // date/time form, which the hook converts. The first character is tested before it, so an
    // empty text is not read past its NUL.
    if (first[0] && first[1] == '*') {
      if (!databaseHooks.DecompactDateTimes_E) {
        RaiseHookMissing(ts, "the conversion of old date/time items", __FILE__, __LINE__);
        return;
      }
      databaseHooks.DecompactDateTimes_E(ts);
      // Raised before the error check, so that it also covers a conversion that failed after
      // changing some texts.
      GetDatabaseInfo(ts)->itemTablesGeneration++;
      CHECK_E_VOID(ts);
    }
  }
}

void RecodeItemsPool_E(ThreadStruct &ts, long f) {
  ItemTable *table = TableOf(ts, f);
  CHECK_E_VOID(ts);
  // Recoding gives a compact field's plain texts their stored form in a new pool. Item numbers
  // stay and offsets change; the slots still belong to the old texts, so the caller has to rebuild
  // them afterwards, as ReadItemsFile_E does.
  if (!IsCompactField(ts, f)) return;  // date/time texts stay as they are
  uint64_t capacity = static_cast<uint64_t>(table->poolUsed) + table->numItems + 1;
  char *pool = static_cast<char *>(quarvel_malloc_large_E(ts, capacity, "reading items pool"));
  CHECK_E_VOID(ts);
  uint32_t used = 0;
  for (uint32_t n = 1; n <= table->numItems; n++) {
    const char *text = table->pool + table->offsets[n];
    unsigned long storedLength = 0;
    const char *stored = CompactItemText_E(ts, text, std::strlen(text), storedLength);
    if (ts.errorOccurred) {
      quarvel_free(pool);
      return RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    }
    std::memcpy(pool + used, stored, storedLength + 1);
    table->offsets[n] = used;
    used += static_cast<uint32_t>(storedLength + 1);
    // The stored form has been copied into the new pool by now, so the temporary string is no
    // longer needed.
    ResetTempString(ts);
  }
  quarvel_free(table->pool);
  table->pool = pool;
  table->poolUsed = used;
  table->poolCapacity = static_cast<uint32_t>(capacity);
  GetDatabaseInfo(ts)->itemTablesGeneration++;
}

void CleanupItemNums(GlobalsStruct &globals) {
  DatabaseInfo *info = globals.databaseInfo;
  if (!info) return;
  for (ItemTable &table : info->itemTables) FreeTable(table);
  // With no tables left, the range checks on the field fail, so later calls report an error or
  // give 0 and do not reach freed memory.
  info->itemTables.clear();
  info->itemTablesGeneration++;
}

void DumpItemsTable(ThreadStruct &ts, long f) {
  ItemTable *table = TableOf(ts, f);
  CHECK_E_VOID(ts);
  std::cout << "Hash table size: " << table->slotCount << "\n";
  std::cout << "Dumping items from dbfieldnum " << f << ": \n";
  for (uint32_t n = 1; n <= table->numItems; n++) {
    const char *text = IsCompactField(ts, f) ? ExpandItemText_E(ts, table->pool + table->offsets[n])
                                             : table->pool + table->offsets[n];
    std::cout << n << ": " << text << "\n";
  }
  for (uint32_t s = 0; s < table->slotCount; s++)
    if (table->slots[s]) std::cout << "slot " << s << ": " << table->slots[s] << "\n";
}

uint32_t GetSuperItemCache(ThreadStruct &ts, long f, uint32_t n) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || f < 0 || static_cast<size_t>(f) >= info->itemTables.size()) return 0;
  if (ts.provisionalItems) return ts.provisionalItems->SuperItem(f, n);
  MutexLockHolder hold(ts, info->itemTableLocks.Of(f));
  ItemTable &table = info->itemTables[static_cast<size_t>(f)];
  // The result 0 means that no superitem is cached, either because none was set or because the
  // number is out of the table's range.
  return n < table.offsetsCapacity && table.superItemsCache ? table.superItemsCache[n] : 0;
}

void SetSuperItemCache(ThreadStruct &ts, long f, uint32_t n, uint32_t super) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || f < 0 || static_cast<size_t>(f) >= info->itemTables.size()) return;
  if (ts.provisionalItems) return ts.provisionalItems->SetSuperItem(f, n, super);
  MutexLockHolder hold(ts, info->itemTableLocks.Of(f));
  ItemTable &table = info->itemTables[static_cast<size_t>(f)];
  // An item is not stored as its own superitem, since a walk from item to superitem would then not
  // end.
  if (n < table.offsetsCapacity && table.superItemsCache && n != super) table.superItemsCache[n] = super;
}

// --- A worker's numbering.

ProvisionalItems::ProvisionalItems(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  fields_.resize(info->itemTables.size());
  for (size_t f = 0; f < fields_.size(); f++) {
    Field &field = fields_[f];
    field.base = &info->itemTables[f];
    // Numbers up to this count are shared items, and those above it the worker's own. The shared
    // table must not gain items while this numbering is in use: a text found there with a number
    // above the count would be taken for one of the worker's own items.
    field.baseCount = field.base->numItems;
    field.compact = IsCompactField(ts, static_cast<long>(f));
  }
}

ProvisionalItems::~ProvisionalItems() {
  for (Field &field : fields_) Free(field);
}

void ProvisionalItems::Free(Field &field) {
  // Releases what this numbering owns. The base table belongs to the database and is left alone.
  FreeTable(field.own);
  delete field.ownLinks;
  delete field.baseLinks;
  field.ownLinks = field.baseLinks = nullptr;
  field.parents = {};
  field.baseParents = {};
  field.basePlaces = {};
  field.numbers = {};
}

uint32_t ProvisionalItems::Number_E(ThreadStruct &ts, long f, const char *stored, unsigned long length) {
  if (f < 0 || static_cast<size_t>(f) >= fields_.size()) {
    RAISE_INTERNAL_ERROR(ts);
    return 0;
  }
  Field &field = fields_[static_cast<size_t>(f)];
  // The two tables hash alike.
  const uint32_t hash = ItemTextHash(stored, length, field.base->caseSensitive);
  // The shared table is searched first, so a text it already holds keeps its shared number and
  // takes no room in the worker's table.
  if (uint32_t n = FindIn(*field.base, field.compact, stored, length, hash)) return n;
  // The own table is made at the first new text, so a field without new items costs no memory.
  if (!field.own.slots) {
    InitTable_E(ts, field.own, field.base->caseSensitive);
    CHECK_E(ts, 0);
  }
  uint32_t k = InternIn_E(ts, field.own, field.compact, stored, length, hash);
  CHECK_E(ts, 0);
  // Own items count from 1 behind the shared ones: with 1000 shared items the third new text gets
  // number 1003.
  return field.baseCount + k;
}

bool ProvisionalItems::Has(long f, const char *stored, unsigned long length) const {
  if (f < 0 || static_cast<size_t>(f) >= fields_.size()) return false;
  const Field &field = fields_[static_cast<size_t>(f)];
  return FindIn(*field.base, field.compact, stored, length) || FindIn(field.own, field.compact, stored, length);
}

const char *ProvisionalItems::Stored(long f, uint32_t n) const {
  if (f < 0 || static_cast<size_t>(f) >= fields_.size() || n == 0) return nullptr;
  const Field &field = fields_[static_cast<size_t>(f)];
  if (n <= field.baseCount) return field.base->pool + field.base->offsets[n];
  // The reverse of Number_E: with 1000 shared items, number 1003 is own item 3. Anything beyond
  // the own items gives null.
  const uint32_t k = n - field.baseCount;
  return k <= field.own.numItems ? field.own.pool + field.own.offsets[k] : nullptr;
}

uint32_t ProvisionalItems::Count(long f) const {
  if (f < 0 || static_cast<size_t>(f) >= fields_.size()) return 0;
  const Field &field = fields_[static_cast<size_t>(f)];
  return field.baseCount + field.own.numItems;
}

uint32_t ProvisionalItems::SuperItem(long f, uint32_t n) const {
  if (f < 0 || static_cast<size_t>(f) >= fields_.size()) return 0;
  const Field &field = fields_[static_cast<size_t>(f)];
  const ItemTable &table = n <= field.baseCount ? *field.base : field.own;
  const uint32_t k = n <= field.baseCount ? n : n - field.baseCount;
  return k < table.offsetsCapacity && table.superItemsCache ? table.superItemsCache[k] : 0;
}

const uint32_t *ProvisionalItems::BaseSuperItems(long f, uint32_t &count) const {
  count = 0;
  if (f < 0 || static_cast<size_t>(f) >= fields_.size()) return nullptr;
  const Field &field = fields_[static_cast<size_t>(f)];
  if (!field.base || !field.base->superItemsCache) return nullptr;
  // The number of elements the caller may read, including the unused element 0. The array still
  // belongs to the shared table and must not be freed or written to.
  count = std::min(field.baseCount + 1, field.base->offsetsCapacity);
  return field.base->superItemsCache;
}

void ProvisionalItems::SetSuperItem(long f, uint32_t n, uint32_t super) {
  if (f < 0 || static_cast<size_t>(f) >= fields_.size() || n == super) return;
  Field &field = fields_[static_cast<size_t>(f)];
  // A superitem for a shared item is dropped silently, because a worker only reads the shared
  // table.
  if (n <= field.baseCount) return;
  const uint32_t k = n - field.baseCount;
  if (k < field.own.offsetsCapacity && field.own.superItemsCache) field.own.superItemsCache[k] = super;
}

void ProvisionalItems::AddSubitem_E(ThreadStruct &ts, long f, uint32_t parent, uint32_t child) {
  // The lists hold signed 32-bit numbers and mark the start of a run by a negative one, so a
  // number must be positive and at most 0x7fffffff.
  if (f < 0 || static_cast<size_t>(f) >= fields_.size() || parent == 0 || child == 0 ||
      parent > 0x7fffffffu || child > 0x7fffffffu) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  Field &field = fields_[static_cast<size_t>(f)];
  if (parent > field.baseCount) {
    if (!field.ownLinks) field.ownLinks = new IntegerLists(ts, false);
    CHECK_E_VOID(ts);
    // An own parent's list has its own number as index, so a parent 1003 over 1000 shared items
    // uses list 3. The parent is noted while that list is still empty, which enters it in parents
    // just once.
    const uint32_t k = parent - field.baseCount;
    if (field.ownLinks->ListEmpty(ts, k)) field.parents.push_back(parent);
    field.ownLinks->AddListItem_E(ts, k, static_cast<int32_t>(child));
    return;
  }
  // Shared parents can have large and scattered numbers, so their lists are indexed by order of
  // first use. If parent 50000 is the first to come, its children go to list 0 and baseParents[0]
  // holds 50000.
  if (!field.baseLinks) field.baseLinks = new IntegerLists(ts, false);
  CHECK_E_VOID(ts);
  // Mostly the parent of the link before.
  uint32_t place = field.lastBasePlace;
  if (field.baseParents.empty() || field.baseParents[place] != parent) {
    // The place offered is the size of baseParents before the push, so list index and position
    // agree; a known parent keeps its old place. The test for an empty vector is needed because
    // Free does not reset lastBasePlace.
    auto [found, added] = field.basePlaces.try_emplace(parent, static_cast<uint32_t>(field.baseParents.size()));
    if (added) {
      field.baseParents.push_back(parent);
      field.parents.push_back(parent);
    }
    place = field.lastBasePlace = found->second;
  }
  field.baseLinks->AddListItem_E(ts, place, static_cast<int32_t>(child));
}

ProvisionalItems::Mark ProvisionalItems::Marked() const {
  // Records how many own items and parents each field has at this moment. Two marks taken one
  // after the other bound a block, in the from and to that NumberBlockItems_E and GrowBlockLists_E
  // take.
  Mark mark;
  mark.items.resize(fields_.size());
  mark.parents.resize(fields_.size());
  for (size_t f = 0; f < fields_.size(); f++) {
    mark.items[f] = fields_[f].own.numItems;
    mark.parents[f] = static_cast<uint32_t>(fields_[f].parents.size());
  }
  return mark;
}

double ProvisionalItems::MemoryUsed() const {
  double bytes = 0;
  for (const Field &field : fields_) {
    const ItemTable &own = field.own;
    // The 8 bytes per element are an offset and a cached superitem of 4 bytes each. The sum is an
    // estimate that leaves out the link lists.
    bytes += static_cast<double>(own.poolCapacity) + 8.0 * own.offsetsCapacity + 4.0 * own.slotCount;
    bytes += 4.0 * static_cast<double>(field.numbers.capacity() + field.parents.capacity()) +
             32.0 * static_cast<double>(field.basePlaces.size());
  }
  return bytes;
}

void ProvisionalItems::NumberBlockItems_E(ThreadStruct &ts, long f, uint32_t from, uint32_t to) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  // The calling thread must work with the shared numbering, as this is where a worker's items
  // enter it.
  if (f < 0 || static_cast<size_t>(f) >= fields_.size() || static_cast<size_t>(f) >= info->itemTables.size() ||
      ts.provisionalItems) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  Field &field = fields_[static_cast<size_t>(f)];
  if (to > field.own.numItems || from > to) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // Entries of items not yet numbered are 0. Translating an own item needs its entry here, so this
  // call has to come before GrowBlockLists_E and MergeSubitems_E for the same items.
  if (field.numbers.size() < field.own.numItems) field.numbers.resize(field.own.numItems, 0);
  MutexLockHolder hold(ts, info->itemTableLocks.Of(f));
  ItemTable &table = info->itemTables[static_cast<size_t>(f)];
  for (uint32_t k = from; k < to; k++) {
    // Positions count from 0 and own items from 1: from 0 to 3 numbers the items 1, 2 and 3.
    const char *stored = field.own.pool + field.own.offsets[k + 1];
    // When another worker's block has already brought in the same text, its existing number comes
    // back, so both workers' items end up as one.
    field.numbers[k] = InternIn_E(ts, table, field.compact, stored, std::strlen(stored));
    CHECK_E_VOID(ts);
  }
}

// The subitem lists of field f of the thread's database.
IntegerLists *SubitemListsOf_E(ThreadStruct &ts, long f) {
  // Raises an error for a field without lists and for a thread that still uses a worker's
  // numbering, whose numbers would not fit the shared lists.
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, nullptr);
  if (f < 0 || static_cast<size_t>(f) >= info->subitemLists.size() || !info->subitemLists[static_cast<size_t>(f)] ||
      ts.provisionalItems) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  return info->subitemLists[static_cast<size_t>(f)];
}

void ProvisionalItems::GrowBlockLists_E(ThreadStruct &ts, long f, uint32_t from, uint32_t to) {
  IntegerLists *lists = SubitemListsOf_E(ts, f);
  CHECK_E_VOID(ts);
  const std::vector<uint32_t> &parents = fields_[static_cast<size_t>(f)].parents;
  if (to > parents.size() || from > to) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  MutexLockHolder hold(ts, GetDatabaseInfo(ts)->subitemLocks.Of(f));
  for (uint32_t k = from; k < to; k++) {
    // Parents were noted in the worker's numbering, so their items must have been given shared
    // numbers first.
    const uint32_t parent = Translate(f, parents[k]);
    // As AddListItem_E grows the list slots for a parent past them.
    while (parent >= lists->numLists) {
      // One expansion need not reach the parent's list, hence the loop around it.
      lists->ExpandArray_E(ts, parent);
      CHECK_E_VOID(ts);
    }
  }
}

void ProvisionalItems::MergeSubitems_E(ThreadStruct &ts, long f) {
  IntegerLists *lists = SubitemListsOf_E(ts, f);
  CHECK_E_VOID(ts);
  const Field &field = fields_[static_cast<size_t>(f)];
  MutexLockHolder hold(ts, GetDatabaseInfo(ts)->subitemLocks.Of(f));
  // The children of list n of links, below parent.
  auto merge = [&](const IntegerLists &links, uint32_t n, uint32_t parent) {
    // List numbers are positive, so a 0 ends the walk.
    IntegerListIterator it;
    for (uint32_t child = links.FirstItem(n, it); child; child = links.NextItem(it)) {
      const uint32_t c = Translate(f, child);
      // An item is kept out of its own list of subitems, even when parent and child become the
      // same item only through translation.
      if (c == parent) continue;
      lists->AddListItem_E(ts, parent, static_cast<int32_t>(c));
      CHECK_E_VOID(ts);
    }
  };
  // The lists of own items only: the list array grows ahead of them.
  if (field.ownLinks)
    for (uint32_t k = 1; k < field.ownLinks->numLists && k <= field.numbers.size(); k++) {
      // List k holds the children of own item k, whose provisional number is baseCount + k. The
      // loop stops at the numbered items, since others have no shared number yet.
      merge(*field.ownLinks, k, Translate(f, field.baseCount + k));
      // A failure inside merge leaves just the lambda, so the error has to be tested again here to
      // stop the loop.
      CHECK_E_VOID(ts);
    }
  if (field.baseLinks)
    for (uint32_t place = 0; place < field.baseParents.size(); place++) {
      // These parents were shared items from the start, so their numbers need no translation,
      // unlike those of their children.
      merge(*field.baseLinks, place, field.baseParents[place]);
      CHECK_E_VOID(ts);
    }
}

// Carries the worker's cached superitems over to the shared table. It takes no lock itself, while
// the other writers of that cache hold one, so the caller has to keep them away meanwhile.
void ProvisionalItems::PublishSuperItems(ThreadStruct &ts, long f) const {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || f < 0 || static_cast<size_t>(f) >= fields_.size() ||
      static_cast<size_t>(f) >= info->itemTables.size())
    return;
  const Field &field = fields_[static_cast<size_t>(f)];
  ItemTable &table = info->itemTables[static_cast<size_t>(f)];
  if (!field.own.superItemsCache || !table.superItemsCache) return;
  const uint32_t own = std::min<uint32_t>(static_cast<uint32_t>(field.numbers.size()), field.own.numItems);
  for (uint32_t k = 1; k <= own && k < field.own.offsetsCapacity; k++) {
    const uint32_t parent = field.own.superItemsCache[k];
    if (!parent) continue;
    const uint32_t n = Translate(f, field.baseCount + k);
    // Fills an entry only where the shared table has none, so a superitem already known there
    // stays.
    if (n < table.offsetsCapacity && !table.superItemsCache[n]) table.superItemsCache[n] = Translate(f, parent);
  }
}

void ProvisionalItems::Restart(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  // The tables are matched by field position, so a changed number of fields cannot be carried on
  // with.
  if (info->itemTables.size() != fields_.size()) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  for (size_t f = 0; f < fields_.size(); f++) {
    Field &field = fields_[f];
    // Frees the own items and then reads the shared count anew, so items published since count as
    // shared ones. Provisional numbers given out before this call lose their meaning.
    Free(field);
    field.base = &info->itemTables[f];
    field.baseCount = field.base->numItems;
  }
}
