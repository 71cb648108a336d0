// IntegerLists: a numbered family of growable lists of positive 32-bit
// numbers, kept ascending in canonical run form: a run of two or more
// consecutive numbers a..b is stored as the pair -a, b, a single number as
// itself ({3,4,5,9} is -3, 5, 9).  Used for the subitem lists of a database
// field and for the visitor lists of a segment or write buffer.
//
// A long list of a memory-tracked object (a write buffer's visitor list)
// that is added to below its largest number, or a long list that another's
// numbers are merged into below its largest (a segment's, chunk after
// chunk), and whose numbers are dense enough that a bit for every number up
// to the largest takes no more memory than the list's storage did, is kept
// as such a bitmap while it grows, so that an addition takes neither a
// search of the list nor a move of its tail.  A buffer's list too sparse
// for its bitmap takes the numbers below its end unsorted and merges them
// in at once, half its length at a time.  Whatever reads the list puts it
// back in run form first (Settle); a bitmap's count of numbers is kept as
// it grows.
//
// An object has no lock: its owner serialises access (the subitems lock,
// the one thread that owns a buffer, the consolidation that holds a
// segment).  Iterators live with the caller, so several may walk one
// unchanged object at once.  Not copyable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <utility>
#include <vector>

#include "core/sstring.h"
#include "core/thread_struct.h"

struct ThreadStruct;

// What the numbers of a lists block read from a file may be: none above
// largest (0: any number), which messages name as noun's ("item 9 of 7").
struct ListsBound {
  uint32_t largest = 0;
  const char *noun = "number";
};

struct IntegerListIterator {
  uint32_t listNumber = 0;
  uint32_t position = 0;
  bool inRun = false;
  int32_t runNext = 0;
  int32_t runEnd = 0;
};

class IntegerLists {
 public:
  // 100 empty list slots; with trackMemory every allocation is counted in
  // memoryUsed (a write buffer's visitor lists).
  IntegerLists(ThreadStruct &ts, bool trackMemory);
  ~IntegerLists();
  IntegerLists(const IntegerLists &) = delete;
  IntegerLists &operator=(const IntegerLists &) = delete;

  void Clear(ThreadStruct &ts, uint32_t n);
  // Adds v (> 0) to list n, growing the list slots as needed.
  void AddListItem_E(ThreadStruct &ts, uint32_t n, int32_t v) {
    if (!AddedAtEnd(ts, n, v)) AddListItemAnywhere_E(ts, n, v);
  }
  // Adds every number of list m of other to list n (n < numLists); returns
  // how many numbers list n holds more than before (those it took unsorted
  // earlier not counted).
  uint64_t ConcatenateList_E(ThreadStruct &ts, uint32_t n, const IntegerLists *other, uint32_t m);
  uint32_t FirstItem(uint32_t n, IntegerListIterator &it) const;
  uint32_t NextItem(IntegerListIterator &it) const;
  bool ListEmpty(ThreadStruct &ts, uint32_t n) const;
  // Numbers held by list n, runs expanded.
  uint64_t ListLength_E(ThreadStruct &ts, uint32_t n) const;
  // Marks the numbers of list n in flags (count + 2 elements); recursive
  // marks only the leaves below n.
  void ListToBoolArray_E(ThreadStruct &ts, uint32_t n, bool *flags, uint32_t count, bool recursive,
                         bool clear);
  // Replaces list n by the numbers whose flags (count + 2 elements) are set.
  void BoolArrayToList_E(ThreadStruct &ts, uint32_t n, const bool *flags, uint32_t count);
  void ExpandArray_E(ThreadStruct &ts, uint32_t n);
  void ExpandList_E(ThreadStruct &ts, uint32_t n);
  // Gives list n new storage of capacity elements, keeping its first keep
  // elements; purpose only in messages.
  void ReplaceListStorage_E(ThreadStruct &ts, uint32_t n, uint64_t capacity, uint32_t keep,
                            const char *purpose);
  // The lists block at the file's current position; name only in messages.
  // A block read must be one WriteToFile_E writes: its two arrays of list
  // lengths alike, every list in canonical run form, no number above
  // bound's largest; any other is a damaged file ("{ERROR_DATABASE_FILE_CORRUPT}").
  void WriteToFile_E(ThreadStruct &ts, FILE *file, const sstring &name) const;
  void ReadFromFile_E(ThreadStruct &ts, FILE *file, const sstring &name, ListsBound bound = {});
  // Prints the lists as the subitem hierarchy of a database field.
  void PrintAsSubitems_E(ThreadStruct &ts, long field);
  uint32_t MemoryUsage() const { return memoryUsed; }
  // Whether v is the element last added to list n, which adding it again
  // leaves as it is (AddListItem_E returns at once).
  bool AddedLast(uint32_t n, int32_t v) const { return n < numLists && slots_[n].lastAdded == v; }

  // Asks for list n ahead of its use: its slot, or with elements (its slot
  // asked for before) its first numbers.
  void Prefetch(uint32_t n, bool elements) const {
    if (n >= numLists) return;
    if (!elements) {
      __builtin_prefetch(&slots_[n]);
      if (n < sets_.size()) __builtin_prefetch(&sets_[n]);
    } else if (slots_[n].items) {
      __builtin_prefetch(slots_[n].items);
    }
  }

  // Diagnostics.
  void Dump(std::ostream &out) const;

  // The stored elements of list n and their count (for the checker and the
  // tests).
  const int32_t *Elements(uint32_t n) const {
    Settle(n);
    return n < numLists ? slots_[n].items : nullptr;
  }
  uint32_t StoredLength(uint32_t n) const {
    Settle(n);
    return n < numLists ? slots_[n].length : 0;
  }
  uint32_t Capacity(uint32_t n) const {
    Settle(n);
    return n < numLists ? slots_[n].capacity : 0;
  }

  uint32_t numLists = 0;
  uint32_t highestUsedList = 0;
  // Settling a set back to run form (a read) changes it.
  mutable uint32_t memoryUsed = 0;
  uint32_t memoryLimit = 10240;
  // Settling numbers taken unsorted into a list (a read) counts them.
  mutable uint32_t itemsAdded = 0;
  // False while the lists are exactly what WriteToFile_E last wrote or
  // ReadFromFile_E read from a file in that form; every change of a list or
  // of the number of lists sets it (a new object starts true).  The owner
  // clears it after a write, so an unchanged hierarchy file is not rewritten.
  bool changed = true;

 private:
  // AddListItem_E's most frequent cases, inline: a number at or past the
  // end of a list that has room.  False where the general road must add it.
  bool AddedAtEnd(ThreadStruct &ts, uint32_t n, int32_t v);
  void AddListItemAnywhere_E(ThreadStruct &ts, uint32_t n, int32_t v);
  void *Allocate_E(ThreadStruct &ts, unsigned long bytes, const char *purpose);
  // A list's storage of capacity elements, zeroed; without ts a failure
  // throws std::bad_alloc.
  int32_t *NewElements_E(ThreadStruct *ts, uint32_t capacity, const char *purpose) const;
  void Free(int32_t *block, uint32_t capacity) const;
  void FreeAll();
  void FreeSlotArrays();
  void ResizeSlots_E(ThreadStruct &ts, uint32_t count, const char *purpose);
  void Merge(uint32_t n, uint32_t leftIndex);
  // The bitmap form (see above): list n's bits, by list (empty: run form),
  // bit v of word v / 64 set for each number v; slots_[n].length then counts
  // the numbers.
  bool InSet(uint32_t n) const { return n < sets_.size() && !sets_[n].empty(); }
  void ToSet(uint32_t n);
  void AddToSet(ThreadStruct &ts, uint32_t n, uint32_t v);
  // Numbers a buffer's long sparse list took below its end, unsorted and
  // perhaps again, by list: SettlePending merges them into its run form.
  bool HasPending(uint32_t n) const { return n < pending_.size() && !pending_[n].empty(); }
  void SettlePending(uint32_t n, ThreadStruct *ts = nullptr) const;
  void FreePending(uint32_t n) const;
  mutable std::vector<std::vector<int32_t>> pending_;
  // Merges the canonical run-form elements b into list n; true where the
  // list changed, with how many numbers it gained in added.  Without ts a
  // failure throws std::bad_alloc.
  bool MergeRuns_E(ThreadStruct *ts, uint32_t n, const int32_t *b, uint32_t lengthB,
                   uint64_t *added = nullptr) const;
  void ReplaceStorage(ThreadStruct *ts, uint32_t n, uint64_t capacity, uint32_t keep, const char *purpose) const;
  // List n in run form again (its storage replaced, its bitmap dropped, its
  // unsorted numbers merged in).
  void Settle(uint32_t n) const;
  void SettleAll() const;
  void FreeSet(uint32_t n) const;
  mutable std::vector<std::vector<uint64_t>> sets_;
  // The storage of a list of up to kPooledElements elements is cut from
  // chunks the object owns (most lists are short, and a malloc and free for
  // each cost more than its use); freed, it waits for the next list of its
  // capacity.  The chunks go back all at once (FreeAll).
  static constexpr uint32_t kPooledElements = 32;
  void FreeChunks() const;
  // The pieces ReadFromFile_E read short lists into, by address, with their
  // elements' count: each such list keeps its storage there until it
  // outgrows it (Free leaves it alone).
  bool InReadPiece(const int32_t *block) const;
  void FreeReadPieces() const;
  mutable std::vector<std::pair<int32_t *, uint64_t>> readPieces_;
  mutable std::vector<void *> chunks_;
  mutable char *chunkNext_ = nullptr;
  mutable size_t chunkLeft_ = 0;
  mutable size_t chunkBytes_ = 0;
  mutable int32_t *freeBlocks_[kPooledElements + 1] = {};

  // A list's storage, its stored elements (in the bitmap form its count of
  // numbers), its capacity and the element last added, side by side: an
  // addition to a list reads them all.  Counted as sixteen bytes a list.
  struct ListSlot {
    int32_t *items;
    uint32_t length;
    uint32_t capacity;
    int32_t lastAdded;
  };
  ListSlot *slots_ = nullptr;
  bool trackMemory;
  uint32_t slotArraysCapacity = 0;
};

inline bool IntegerLists::AddedAtEnd(ThreadStruct &ts, uint32_t n, int32_t v) {
  // As AddListItemAnywhere_E adds these, where it would not grow the list.
  if (n >= numLists || v <= 0 || InSet(n)) return false;
  ListSlot &slot = slots_[n];
  if (v == slot.lastAdded) return true;
  const uint32_t length = slot.length;
  if (length + 2 >= slot.capacity) return false;
  int32_t *e = slot.items;
  const int32_t last = length ? e[length - 1] : 0;
  const bool runEnds = length >= 2 && e[length - 2] < 0;
  if (length == 0) {
    e[0] = v;
    slot.length = 1;
    changed = true;
  } else if (v < last) {
    if (!runEnds || -e[length - 2] > v) return false;  // not in the last run
  } else if (v == last + 1) {
    // The last run, or the last number made one, one longer.
    if (runEnds) {
      e[length - 1] = v;
    } else {
      e[length - 1] = -last;
      e[length] = v;
      slot.length = length + 1;
    }
    changed = true;
  } else if (v > last) {
    e[length] = v;
    slot.length = length + 1;
    changed = true;
    if (trackMemory) {
      itemsAdded++;
      ts.listItemCount++;
    }
  }
  slot.lastAdded = v;
  return true;
}

// The visitor-list memory of every write buffer of the thread.
double TotalVisitorMemoryUsage(ThreadStruct &ts);
