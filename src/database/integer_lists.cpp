#include "database/integer_lists.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "database/database.h"
#include "database/database_files.h"
#include "database/database_layout.h"
#include "database/itemnums.h"
#include "options/field_roles.h"

namespace {

constexpr uint32_t kInitialLists = 100;
// The lists' elements go to their file in blocks of about this.
constexpr size_t kListsIOBlock = 65536;
// A list read from a file with at most this many elements keeps them where
// they were read, in pieces of kReadPiece elements (see ReadFromFile_E).
constexpr uint32_t kReadInPlace = 256;
constexpr uint64_t kReadPiece = 16384;
// Recursive flag marking follows subitem lists; a damaged hierarchy could
// make a cycle, so the depth is bounded.
constexpr int kMaxRecursionDepth = 1000;

inline uint32_t Abs(int32_t v) {
  return v < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(v)) : v;
}

// The first element of e from lower up to upper whose number is from - 1 or
// above (upper when none is).
uint32_t FirstTouching(const int32_t *e, uint32_t lower, uint32_t upper, uint32_t from) {
  while (lower < upper) {
    const uint32_t middle = lower + (upper - lower) / 2;
    if (Abs(e[middle]) + 1 < from)
      lower = middle + 1;
    else
      upper = middle;
  }
  return lower;
}

}  // namespace

IntegerLists::IntegerLists(ThreadStruct &ts, bool track) : trackMemory(track) {
  ResizeSlots_E(ts, kInitialLists, "initializing integer list");
}

IntegerLists::~IntegerLists() {
  FreeAll();
}

void *IntegerLists::Allocate_E(ThreadStruct &ts, unsigned long bytes, const char *purpose) {
  void *block = quarvel_malloc_E(ts, bytes, purpose);
  if (!block) return nullptr;
  std::memset(block, 0, bytes ? bytes : 1);
  return block;
}

namespace {

// A pooled block's bytes: room for the free list's link, eight-byte aligned.
constexpr size_t PooledBytes(uint32_t capacity) {
  return (4ul * std::max<uint32_t>(capacity, 2) + 7) & ~size_t{7};
}

}  // namespace

int32_t *IntegerLists::NewElements_E(ThreadStruct *ts, uint32_t capacity, const char *purpose) const {
  const size_t bytes = capacity > kPooledElements ? 4ul * capacity : PooledBytes(capacity);
  auto heap = [&](size_t size) -> void * {
    if (ts) return quarvel_malloc_E(*ts, size, purpose);
    void *block = std::malloc(size);
    if (!block) throw std::bad_alloc();
    return block;
  };
  void *block;
  if (capacity > kPooledElements) {
    block = heap(bytes ? bytes : 1);
    if (!block) return nullptr;
  } else if (int32_t *reused = freeBlocks_[capacity]) {
    std::memcpy(&freeBlocks_[capacity], reused, sizeof(int32_t *));
    block = reused;
  } else {
    if (chunkLeft_ < bytes) {
      // Chunks grow with the object, from a quarter of a kilobyte to 64 kB.
      const size_t size = std::min<size_t>(std::max<size_t>(chunkBytes_, 256), 65536);
      void *chunk = heap(size);
      if (!chunk) return nullptr;
      chunks_.push_back(chunk);
      chunkNext_ = static_cast<char *>(chunk);
      chunkLeft_ = size;
      chunkBytes_ += size;
    }
    block = chunkNext_;
    chunkNext_ += bytes;
    chunkLeft_ -= bytes;
  }
  std::memset(block, 0, bytes ? bytes : 1);
  return static_cast<int32_t *>(block);
}

void IntegerLists::Free(int32_t *block, uint32_t capacity) const {
  if (!block) return;
  if (InReadPiece(block)) {
    // Goes with the block, which need not be pooled.
    if (trackMemory) memoryUsed -= 4 * capacity;
    return;
  }
  if (capacity > kPooledElements) {
    quarvel_free(block);
  } else {
    std::memcpy(block, &freeBlocks_[capacity], sizeof(int32_t *));
    freeBlocks_[capacity] = block;
  }
  if (trackMemory) memoryUsed -= 4 * capacity;
}

void IntegerLists::FreeChunks() const {
  for (void *chunk : chunks_) quarvel_free(chunk);
  chunks_.clear();
  chunkNext_ = nullptr;
  chunkLeft_ = chunkBytes_ = 0;
  std::fill(std::begin(freeBlocks_), std::end(freeBlocks_), nullptr);
}

bool IntegerLists::InReadPiece(const int32_t *block) const {
  if (readPieces_.empty()) return false;
  auto after = std::upper_bound(readPieces_.begin(), readPieces_.end(), block,
                                [](const int32_t *p, const std::pair<int32_t *, uint64_t> &piece) {
                                  return std::less<const int32_t *>()(p, piece.first);
                                });
  if (after == readPieces_.begin()) return false;
  --after;
  return block < after->first + after->second;
}

void IntegerLists::FreeReadPieces() const {
  for (const std::pair<int32_t *, uint64_t> &piece : readPieces_) quarvel_free(piece.first);
  readPieces_.clear();
}

void IntegerLists::FreeSlotArrays() {
  if (!slots_) return;
  quarvel_free(slots_);
  if (trackMemory) memoryUsed -= 16 * slotArraysCapacity;
}

void IntegerLists::FreeAll() {
  for (uint32_t n = 0; n < numLists; n++) {
    FreeSet(n);
    FreePending(n);
    if (!slots_ || !slots_[n].items) continue;
    // Pooled storage goes back with its chunks.
    if (slots_[n].capacity > kPooledElements)
      Free(slots_[n].items, slots_[n].capacity);
    else if (trackMemory)
      memoryUsed -= 4 * slots_[n].capacity;
  }
  sets_.clear();
  pending_.clear();
  FreeReadPieces();
  FreeChunks();
  FreeSlotArrays();
  slots_ = nullptr;
  numLists = slotArraysCapacity = 0;
  changed = true;
}

void IntegerLists::Clear(ThreadStruct &, uint32_t n) {
  if (n >= numLists) return;
  if (slots_[n].length) changed = true;
  if (InSet(n)) {
    FreeSet(n);
    slots_[n].length = 0;
  }
  FreePending(n);
  Free(slots_[n].items, slots_[n].capacity);
  slots_[n].items = nullptr;
  slots_[n].length = slots_[n].capacity = 0;
  slots_[n].lastAdded = 0;
}

void IntegerLists::ExpandArray_E(ThreadStruct &ts, uint32_t n) {
  uint64_t wanted = 2ull * n + 1;
  if (wanted > 0x7fffffffull) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (wanted <= numLists) return;
  ResizeSlots_E(ts, static_cast<uint32_t>(wanted),
                slots_ ? "expanding lists array" : "initializing integer list");
}

void IntegerLists::ResizeSlots_E(ThreadStruct &ts, uint32_t count, const char *purpose) {
  auto *grown = static_cast<ListSlot *>(quarvel_malloc_E(ts, sizeof(ListSlot) * count, purpose));
  if (!grown) return;
  const uint32_t kept = std::min(numLists, count);
  if (kept) std::memcpy(grown, slots_, sizeof(ListSlot) * kept);
  std::memset(grown + kept, 0, sizeof(ListSlot) * (count - kept));
  for (uint32_t i = 0; i < kept; i++)
    if (!grown[i].items && !InSet(i)) grown[i].length = 0;
  FreeSlotArrays();
  slots_ = grown;
  numLists = slotArraysCapacity = count;
  if (trackMemory) memoryUsed += 16 * count;
  changed = true;
}

void IntegerLists::ExpandList_E(ThreadStruct &ts, uint32_t n) {
  ReplaceListStorage_E(ts, n, 2ull * slots_[n].capacity + 10, slots_[n].length,
                       slots_[n].items ? "expanding integer list" : "creating integer list");
}

void IntegerLists::ReplaceListStorage_E(ThreadStruct &ts, uint32_t n, uint64_t capacity, uint32_t keep,
                                        const char *purpose) {
  ReplaceStorage(&ts, n, capacity, keep, purpose);
}

void IntegerLists::ReplaceStorage(ThreadStruct *ts, uint32_t n, uint64_t capacity, uint32_t keep,
                                  const char *purpose) const {
  if (capacity > 0x3fffffffull) {
    if (!ts) throw std::bad_alloc();
    RAISE_INTERNAL_ERROR(*ts);
    return;
  }
  int32_t *items = NewElements_E(ts, static_cast<uint32_t>(capacity), purpose);
  if (!items) return;
  if (slots_[n].items && keep) std::memcpy(items, slots_[n].items, 4ul * keep);
  Free(slots_[n].items, slots_[n].capacity);
  slots_[n].items = items;
  slots_[n].capacity = static_cast<uint32_t>(capacity);
  if (trackMemory) memoryUsed += static_cast<uint32_t>(4 * capacity);
}

// Joins the pair at positions i, i + 1 of list n when the two touch.
void IntegerLists::Merge(uint32_t n, uint32_t i) {
  int32_t *e = slots_[n].items;
  uint32_t &len = slots_[n].length;
  if (i + 1 >= len || e[i] < 0) return;
  int32_t left = e[i], right = e[i + 1];
  bool leftIsRunEnd = i > 0 && e[i - 1] < 0;
  auto remove = [&](uint32_t at, uint32_t count) {
    std::memmove(e + at, e + at + count, 4ul * (len - at - count));
    len -= count;
  };
  if (leftIsRunEnd) {
    if (right == left + 1)
      remove(i, 1);
    else if (right == -(left + 1))
      remove(i, 2);
  } else {
    if (right == -(left + 1)) {
      e[i + 1] = -left;
      remove(i, 1);
    } else if (right == left + 1) {
      e[i] = -left;
    }
  }
}

// --- The bitmap form of a long list.

namespace {

// A list goes over to its bitmap once it holds this many stored elements
// and a bitmap up to its largest number takes at most twice its storage.
constexpr uint32_t kSetFromLength = 512;
// A buffer's list of this many stored elements or more takes numbers below
// its end unsorted (see AddListItemAnywhere_E).
constexpr uint32_t kPendingFromLength = 64;

// Whether a bitmap of every number up to largest takes at most twice the
// storage of elements stored numbers.
bool BitmapFits(uint32_t largest, uint64_t elements) {
  return uint64_t{largest} / 8 <= 2 * 4 * elements;
}

}  // namespace

void IntegerLists::FreeSet(uint32_t n) const {
  if (!InSet(n)) return;
  if (trackMemory) memoryUsed -= static_cast<uint32_t>(8 * sets_[n].capacity());
  std::vector<uint64_t>().swap(sets_[n]);
}

void IntegerLists::ToSet(uint32_t n) {
  if (sets_.size() <= n) sets_.resize(n + 1);
  std::vector<uint64_t> &bits = sets_[n];
  const int32_t *e = slots_[n].items;
  const uint32_t len = slots_[n].length;
  const uint32_t largest = Abs(e[len - 1]);
  bits.assign(static_cast<size_t>(largest) / 64 + 2, 0);
  uint32_t count = 0;
  for (uint32_t i = 0; i < len; i++) {
    uint32_t from = Abs(e[i]), to = from;
    if (e[i] < 0 && i + 1 < len) to = static_cast<uint32_t>(e[++i]);
    count += to - from + 1;
    // The run's bits, whole words at once between its first and last.
    for (uint32_t v = from; v <= to;) {
      if ((v & 63) == 0 && to - v >= 63) {
        bits[v >> 6] = ~uint64_t{0};
        if (to - v == 63) break;
        v += 64;
        continue;
      }
      bits[v >> 6] |= uint64_t{1} << (v & 63);
      if (v == to) break;
      v++;
    }
  }
  if (trackMemory) memoryUsed += static_cast<uint32_t>(8 * bits.capacity());
  Free(slots_[n].items, slots_[n].capacity);
  slots_[n].items = nullptr;
  slots_[n].capacity = 0;
  slots_[n].length = count;
}

void IntegerLists::AddToSet(ThreadStruct &ts, uint32_t n, uint32_t v) {
  std::vector<uint64_t> &bits = sets_[n];
  const size_t word = v >> 6;
  if (word >= bits.size()) {
    const size_t before = bits.capacity();
    bits.resize(std::max(word + 1, 2 * bits.size()), 0);
    if (trackMemory) memoryUsed += static_cast<uint32_t>(8 * (bits.capacity() - before));
  }
  const uint64_t bit = uint64_t{1} << (v & 63);
  if (bits[word] & bit) return;
  bits[word] |= bit;
  slots_[n].length++;
  changed = true;
  if (trackMemory) {
    itemsAdded++;
    ts.listItemCount++;
  }
}

void IntegerLists::SettlePending(uint32_t n, ThreadStruct *ts) const {
  if (!HasPending(n)) return;
  std::vector<int32_t> &numbers = pending_[n];
  std::sort(numbers.begin(), numbers.end());
  // In place into run form: a run is never longer than its numbers.
  uint32_t out = 0;
  for (size_t i = 0; i < numbers.size();) {
    const int32_t from = numbers[i];
    int32_t to = from;
    while (++i < numbers.size() && numbers[i] <= to + 1) to = numbers[i];
    if (to > from) numbers[out++] = -from;
    numbers[out++] = to;
  }
  MergeRuns_E(ts, n, numbers.data(), out);
  FreePending(n);
}

void IntegerLists::FreePending(uint32_t n) const {
  if (n >= pending_.size() || !pending_[n].capacity()) return;
  if (trackMemory) memoryUsed -= static_cast<uint32_t>(4 * pending_[n].capacity());
  std::vector<int32_t>().swap(pending_[n]);
}

void IntegerLists::Settle(uint32_t n) const {
  SettlePending(n);
  if (!InSet(n)) return;
  const std::vector<uint64_t> &bits = sets_[n];
  // Each run of numbers a..b as -a, b, a number alone as itself.
  std::vector<int32_t> runs;
  bool open = false;
  uint32_t from = 0, to = 0;
  auto close = [&]() {
    if (to > from) runs.push_back(-static_cast<int32_t>(from));
    runs.push_back(static_cast<int32_t>(to));
  };
  for (size_t word = 0; word < bits.size(); word++) {
    uint64_t w = bits[word];
    const uint32_t first = static_cast<uint32_t>(word * 64);
    if (w == ~uint64_t{0} && open && to + 1 == first) {
      to = first + 63;  // a whole word more of the run
      continue;
    }
    while (w) {
      const uint32_t v = first + static_cast<uint32_t>(__builtin_ctzll(w));
      w &= w - 1;
      if (open && v == to + 1) {
        to = v;
        continue;
      }
      if (open) close();
      open = true;
      from = to = v;
    }
  }
  if (open) close();
  FreeSet(n);
  const uint32_t capacity = static_cast<uint32_t>(runs.size()) + 10;
  int32_t *items = NewElements_E(nullptr, capacity, "settling integer list");
  std::memcpy(items, runs.data(), 4ul * runs.size());
  slots_[n].items = items;
  slots_[n].capacity = capacity;
  slots_[n].length = static_cast<uint32_t>(runs.size());
  if (trackMemory) memoryUsed += 4 * capacity;
}

void IntegerLists::SettleAll() const {
  const size_t forms = std::max(sets_.size(), pending_.size());
  for (uint32_t n = 0; n < forms && n < numLists; n++) Settle(n);
}

// --- Adding.

void IntegerLists::AddListItemAnywhere_E(ThreadStruct &ts, uint32_t n, int32_t v) {
  while (n >= numLists) {
    ExpandArray_E(ts, n);
    CHECK_E_VOID(ts);
  }
  if (v == slots_[n].lastAdded) return;
  slots_[n].lastAdded = v;
  if (v <= 0) return;  // numbers start at 1; 0 and below are never stored
  if (InSet(n)) return AddToSet(ts, n, static_cast<uint32_t>(v));
  while (slots_[n].length + 2 >= slots_[n].capacity) {
    ExpandList_E(ts, n);
    CHECK_E_VOID(ts);
  }
  int32_t *e = slots_[n].items;
  uint32_t &len = slots_[n].length;
  if (len == 0) {
    e[0] = v;
    len = 1;
    changed = true;
    return;
  }
  int32_t last = e[len - 1];
  if (v == last) return;
  if (len >= 2 && v < last && e[len - 2] < 0 && -e[len - 2] <= v) return;
  if (v == last + 1) {
    changed = true;
    if (len >= 2 && e[len - 2] < 0) {
      e[len - 1] = v;
    } else {
      e[len - 1] = -last;
      e[len++] = v;
    }
    return;
  }
  int64_t lower = -1, upper = len;
  // A long list of a buffer whose numbers are dense enough goes over to its
  // bitmap rather than search and move its elements.
  if (v < last && trackMemory && len >= kSetFromLength &&
      BitmapFits(Abs(last), slots_[n].capacity)) {
    SettlePending(n, &ts);
    CHECK_E_VOID(ts);
    ToSet(n);
    return AddToSet(ts, n, static_cast<uint32_t>(v));
  }
  // A buffer's list too long to search and move for every number, and too
  // sparse for its bitmap, takes numbers below its end unsorted; they join
  // it in one pass once there are half as many as it holds.
  if (v < last && trackMemory && len >= kPendingFromLength) {
    if (pending_.size() <= n) pending_.resize(n + 1);
    std::vector<int32_t> &numbers = pending_[n];
    const size_t before = numbers.capacity();
    numbers.push_back(v);
    memoryUsed += static_cast<uint32_t>(4 * (numbers.capacity() - before));
    changed = true;
    if (numbers.size() >= std::max<uint32_t>(kPendingFromLength, len / 2)) SettlePending(n, &ts);
    return;
  }
  if (v < last) {
    while (upper - lower > 1) {
      int64_t middle = lower + (upper - lower) / 2;
      if (static_cast<uint32_t>(v) < Abs(e[middle]))
        upper = middle;
      else
        lower = middle;
    }
    if (lower >= 0 && Abs(e[lower]) == static_cast<uint32_t>(v)) return;
    if (upper < len && Abs(e[upper]) == static_cast<uint32_t>(v)) return;
    if (lower >= 0 && e[lower] < 0) return;  // inside the run that starts there
    if (lower >= 1 && e[lower - 1] < 0 && v == e[lower] + 1) {
      changed = true;
      e[lower] = v;
      Merge(n, static_cast<uint32_t>(lower));
      return;
    }
  } else {
    lower = len - 1;
    upper = len;
  }
  changed = true;
  uint32_t at = static_cast<uint32_t>(upper);
  std::memmove(e + at + 1, e + at, 4ul * (len - at));
  e[at] = v;
  len++;
  if (trackMemory) {
    itemsAdded++;
    ts.listItemCount++;
  }
  uint32_t vAt = at;
  if (at > 0) {
    uint32_t before = len;
    Merge(n, at - 1);
    if (len < before) vAt = at - 1;
  }
  Merge(n, vAt);
}

uint64_t IntegerLists::ConcatenateList_E(ThreadStruct &ts, uint32_t n, const IntegerLists *other, uint32_t m) {
  if (n >= numLists || !other || m >= other->numLists) {
    RAISE_INTERNAL_ERROR(ts);
    return 0;
  }
  other->Settle(m);
  SettlePending(n);
  // A long dense list that the other's numbers reach below its end (a
  // segment's, merged with chunk after chunk) goes over to its bitmap
  // rather than merge and move its tail at every chunk.
  const uint32_t length = slots_[n].length;
  if (!InSet(n) && length >= kSetFromLength && other->slots_[m].length &&
      Abs(other->slots_[m].items[0]) < Abs(slots_[n].items[length - 1]) &&
      BitmapFits(Abs(slots_[n].items[length - 1]), length))
    ToSet(n);
  if (InSet(n)) {
    const uint32_t before = slots_[n].length;  // its count of numbers
    // A segment's bitmap outgrows the caches: its words are asked for
    // together, not waited on one number at a time.
    const std::vector<uint64_t> &bits = sets_[n];
    const int32_t *e = other->slots_[m].items;
    for (uint32_t i = 0; i < other->slots_[m].length; i++) {
      const uint32_t word = Abs(e[i]) >> 6;
      if (word < bits.size()) __builtin_prefetch(&bits[word]);
    }
    IntegerListIterator it;
    for (uint32_t v = other->FirstItem(m, it); v; v = other->NextItem(it)) AddToSet(ts, n, v);
    return slots_[n].length - before;
  }
  uint64_t added = 0;
  if (MergeRuns_E(&ts, n, other->slots_[m].items, other->slots_[m].length, &added)) changed = true;
  return added;
}

bool IntegerLists::MergeRuns_E(ThreadStruct *ts, uint32_t n, const int32_t *b, uint32_t lengthB,
                               uint64_t *added) const {
  const uint32_t wholeA = slots_[n].length;
  if (lengthB == 0) return false;
  // This list's runs that end before the other's first number less one stay
  // where they are (a segment's long list mostly takes numbers near its
  // end): the first element at that number or above, or the run it ends.
  uint32_t kept = 0;
  if (wholeA) {
    const int32_t *whole = slots_[n].items;
    const uint32_t fromB = Abs(b[0]);
    kept = FirstTouching(whole, 0, wholeA, fromB);
    if (kept > 0 && kept < wholeA && whole[kept - 1] < 0) kept--;
  }
  // The rest of this list and the other merged in one pass as runs of
  // numbers (a number alone a run of one), runs that meet or touch joined.
  const uint32_t lengthA = wholeA - kept;
  const int32_t *a = kept ? slots_[n].items + kept : slots_[n].items;
  auto runAt = [](const int32_t *e, uint32_t length, uint32_t &i, uint32_t &from, uint32_t &to) {
    from = Abs(e[i]);
    to = e[i] < 0 && i + 1 < length ? static_cast<uint32_t>(e[++i]) : from;
    i++;
  };
  // The two lists merge into this thread's scratch, copied back into the
  // list's storage, which grows by a quarter when it is too small: a new
  // block at every merge left the old ones as holes among a segment's lists,
  // which held half as much freed memory again as lists.
  const uint32_t capacity = lengthA + lengthB + 10;
  static thread_local std::vector<int32_t> mergeScratch;
  if (mergeScratch.size() < capacity) mergeScratch.resize(capacity);
  int32_t *merged = mergeScratch.data();
  uint32_t out = 0;
  bool open = false;
  uint32_t from = 0, to = 0;
  // The numbers of the runs joined here against those of this list's runs
  // among them: what the list gains (the runs copied as they are count in
  // neither).
  uint64_t joined = 0, joinedOfA = 0;
  auto take = [&](uint32_t runFrom, uint32_t runTo) {
    if (open && runFrom <= to + 1) {
      to = std::max(to, runTo);
      return;
    }
    if (open) {
      if (to > from) merged[out++] = -static_cast<int32_t>(from);
      merged[out++] = static_cast<int32_t>(to);
      joined += to - from + 1ull;
    }
    open = true;
    from = runFrom;
    to = runTo;
  };
  uint32_t i = 0, j = 0, fromA = 0, toA = 0, fromB = 0, toB = 0;
  bool haveA = i < lengthA, haveB = j < lengthB;
  if (haveA) runAt(a, lengthA, i, fromA, toA);
  if (haveB) runAt(b, lengthB, j, fromB, toB);
  while (haveA || haveB) {
    if (haveA && haveB && fromA <= fromB && toA + 1 < fromB && (!open || to + 1 < fromA)) {
      // The runs of this list before the other's next run, which touch
      // neither it nor the run being joined, are copied as they are: a long
      // list (a segment's) merged with a short one (a chunk's) is copied
      // rather than walked run by run.
      if (open) {
        if (to > from) merged[out++] = -static_cast<int32_t>(from);
        merged[out++] = static_cast<int32_t>(to);
        joined += to - from + 1ull;
        open = false;
      }
      const uint32_t start = i - (fromA == toA ? 1 : 2);
      // The first element at fromB - 1 or above; the run it ends (or
      // starts) touches the other's run and is not copied.
      uint32_t lower = FirstTouching(a, i, lengthA, fromB);
      if (lower < lengthA && a[lower - 1] < 0) lower--;
      std::memcpy(merged + out, a + start, 4ul * (lower - start));
      out += lower - start;
      i = lower;
      haveA = i < lengthA;
      if (haveA) runAt(a, lengthA, i, fromA, toA);
      continue;
    }
    if (haveA && (!haveB || fromA <= fromB)) {
      take(fromA, toA);
      joinedOfA += toA - fromA + 1ull;
      haveA = i < lengthA;
      if (haveA) runAt(a, lengthA, i, fromA, toA);
    } else {
      take(fromB, toB);
      haveB = j < lengthB;
      if (haveB) runAt(b, lengthB, j, fromB, toB);
    }
  }
  if (open) {
    if (to > from) merged[out++] = -static_cast<int32_t>(from);
    merged[out++] = static_cast<int32_t>(to);
    joined += to - from + 1ull;
  }
  if (added) *added = joined - joinedOfA;
  if (trackMemory && out > lengthA) {
    itemsAdded += out - lengthA;
    if (ts) ts->listItemCount += out - lengthA;
  }
  // A run grown at its end leaves the length as it was.
  const bool differs = out != lengthA || std::memcmp(merged, a, 4ul * out) != 0;
  const uint32_t length = kept + out;
  if (length > slots_[n].capacity || !slots_[n].items) {
    ReplaceStorage(ts, n, length + length / 4 + 8ull, kept, "merging integer lists");
    if (ts && ts->errorOccurred) return false;
  }
  std::memcpy(slots_[n].items + kept, merged, 4ul * out);
  slots_[n].length = length;
  slots_[n].lastAdded = 0;
  return differs;
}

uint32_t IntegerLists::FirstItem(uint32_t n, IntegerListIterator &it) const {
  Settle(n);
  it.listNumber = n;
  it.position = 0;
  it.inRun = false;
  if (n >= numLists) return 0;
  return NextItem(it);
}

uint32_t IntegerLists::NextItem(IntegerListIterator &it) const {
  if (it.inRun) {
    if (it.runNext <= it.runEnd) return static_cast<uint32_t>(it.runNext++);
    it.inRun = false;
  }
  uint32_t n = it.listNumber;
  if (n >= numLists || it.position >= slots_[n].length) return 0;
  int32_t element = slots_[n].items[it.position];
  if (element > 0) {
    it.position++;
    return static_cast<uint32_t>(element);
  }
  if (it.position + 1 >= slots_[n].length) return 0;  // a run start without its end
  it.inRun = true;
  it.runNext = -element;
  it.runEnd = slots_[n].items[it.position + 1];
  it.position += 2;
  return NextItem(it);
}

bool IntegerLists::ListEmpty(ThreadStruct &, uint32_t n) const {
  return n >= numLists || slots_[n].length == 0;
}

uint64_t IntegerLists::ListLength_E(ThreadStruct &, uint32_t n) const {
  if (n >= numLists) return 0;
  SettlePending(n, nullptr);
  if (InSet(n)) return slots_[n].length;  // its count of numbers
  uint64_t count = 0;
  const int32_t *e = slots_[n].items;
  for (uint32_t i = 0; i < slots_[n].length; i++) {
    if (e[i] < 0 && i + 1 < slots_[n].length) {
      count += static_cast<uint64_t>(e[i + 1]) - static_cast<uint64_t>(-static_cast<int64_t>(e[i])) + 1;
      i++;
    } else {
      count++;
    }
  }
  return count;
}

namespace {

void MarkFlags(ThreadStruct &ts, const IntegerLists &lists, uint32_t n, bool *flags, uint32_t count,
               bool recursive, int depth) {
  if (depth > kMaxRecursionDepth) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  IntegerListIterator it;
  for (uint32_t k = lists.FirstItem(n, it); k; k = lists.NextItem(it)) {
    if (k > count + 1) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    if (!recursive || lists.StoredLength(k) == 0) {
      flags[k] = true;
    } else {
      MarkFlags(ts, lists, k, flags, count, true, depth + 1);
      CHECK_E_VOID(ts);
    }
  }
}

}  // namespace

void IntegerLists::ListToBoolArray_E(ThreadStruct &ts, uint32_t n, bool *flags, uint32_t count,
                                     bool recursive, bool clear) {
  if (!flags) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (clear) std::memset(flags, 0, static_cast<size_t>(count) + 2);
  MarkFlags(ts, *this, n, flags, count, recursive, 0);
  CHECK_E_VOID(ts);
}

void IntegerLists::BoolArrayToList_E(ThreadStruct &ts, uint32_t n, const bool *flags, uint32_t count) {
  if (n >= numLists || !flags || flags[0] || flags[count + 1]) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (InSet(n)) {
    FreeSet(n);
    slots_[n].length = 0;
  }
  FreePending(n);
  unsigned long needed = 2ul * count + 2;
  if (!ts.tempSubitemsList || count + 1 >= ts.tempSubitemsListSize) {
    quarvel_free(ts.tempSubitemsList);
    ts.tempSubitemsList = static_cast<long *>(
        quarvel_malloc_E(ts, sizeof(long) * needed, "expanding temporary subitems list array"));
    ts.tempSubitemsListSize = ts.tempSubitemsList ? needed : 0;
    CHECK_E_VOID(ts);
  }
  long *out = ts.tempSubitemsList;
  uint32_t produced = 0;
  bool inRun = false;
  for (uint32_t k = 1; k <= count + 1; k++) {
    if (flags[k]) {
      if (!flags[k - 1]) {
        out[produced++] = k;
      } else if (!inRun) {
        out[produced - 1] = -out[produced - 1];
        inRun = true;
      }
    } else if (inRun) {
      out[produced++] = k - 1;
      inRun = false;
    }
  }
  if (produced >= slots_[n].capacity) {
    Free(slots_[n].items, slots_[n].capacity);
    slots_[n].items = nullptr;
    slots_[n].capacity = 0;
    slots_[n].length = 0;
    uint32_t capacity = 2 * produced;
    slots_[n].items = NewElements_E(&ts, capacity, "allocating larger list");
    CHECK_E_VOID(ts);
    slots_[n].capacity = capacity;
    if (trackMemory) memoryUsed += 4 * capacity;
  }
  for (uint32_t i = 0; i < produced; i++) slots_[n].items[i] = static_cast<int32_t>(out[i]);
  slots_[n].length = produced;
  slots_[n].lastAdded = 0;
  changed = true;
}

void IntegerLists::WriteToFile_E(ThreadStruct &ts, FILE *file, const sstring &name) const {
  SettleAll();
  // Every byte of the block is written before it goes out.
  const size_t blockSize = 5 + 8ul * numLists;
  std::unique_ptr<unsigned char[]> block(new unsigned char[blockSize]);
  block[0] = dblayout::kListsBlockVersion;
  dblayout::PutU32(&block[1], numLists);
  for (uint32_t n = 0; n < numLists; n++) {
    dblayout::PutU32(&block[5 + 4ul * n], slots_[n].length);
    dblayout::PutU32(&block[5 + 4ul * (numLists + n)], slots_[n].length);
  }
  WriteExactly_E(ts, file, block.get(), blockSize, name);
  CHECK_E_VOID(ts);
  // The lists' elements one after another, written a block of kListsIOBlock
  // bytes at a time (most lists are a few elements long).
  std::unique_ptr<unsigned char[]> elements(new unsigned char[kListsIOBlock]);
  size_t used = 0;
  for (uint32_t n = 0; n < numLists; n++) {
    const uint32_t length = slots_[n].length;
    const int32_t *items = slots_[n].items;
    for (uint32_t i = 0; i < length;) {
      const uint32_t take = static_cast<uint32_t>(std::min<size_t>((kListsIOBlock - used) / 4, length - i));
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&elements[used], items + i, 4ul * take);
      } else {
        for (uint32_t k = 0; k < take; k++)
          dblayout::PutU32(&elements[used + 4ul * k], static_cast<uint32_t>(items[i + k]));
      }
      used += 4ul * take;
      i += take;
      if (used == kListsIOBlock) {
        WriteExactly_E(ts, file, elements.get(), used, name);
        CHECK_E_VOID(ts);
        used = 0;
      }
    }
  }
  WriteExactly_E(ts, file, elements.get(), used, name);
}

void IntegerLists::ReadFromFile_E(ThreadStruct &ts, FILE *file, const sstring &name, ListsBound bound) {
  FreeAll();
  highestUsedList = 0;
  int version = fgetc(file);
  if (version == EOF) return;  // a file that ends before its block has no lists
  if (version != dblayout::kListsBlockVersion) {
    RAISE_DB_VERSION(ts, name, "5", static_cast<unsigned>(version));
    return;
  }
  unsigned char word[4];
  ReadExactly_E(ts, file, word, 4, name);
  CHECK_E_VOID(ts);
  uint32_t count = dblayout::GetU32(word);
  // The counts must fit the bytes that are left before anything is sized
  // from them.
  uint64_t left = BytesLeftInFile(file);
  if (8ull * count > left) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_DATABASE_READ_SHORT}", LiveDatabasePath(ts, name),
                       DecimalText(8ull * count), DecimalText(left));
    return;
  }
  // Read over whole before it is looked at.
  std::unique_ptr<unsigned char[]> arrays(new unsigned char[8ul * count]);
  ReadExactly_E(ts, file, arrays.get(), 8ul * count, name);
  CHECK_E_VOID(ts);
  uint64_t totalElements = 0;
  for (uint32_t n = 0; n < count; n++) totalElements += dblayout::GetU32(&arrays[4ul * n]);
  left = BytesLeftInFile(file);
  if (4 * totalElements > left) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_DATABASE_READ_SHORT}", LiveDatabasePath(ts, name),
                       DecimalText(4 * totalElements), DecimalText(left));
    return;
  }
  const char *purpose = "reading lists file";
  uint32_t slots = count ? count : 0;
  slots_ = static_cast<ListSlot *>(Allocate_E(ts, sizeof(ListSlot) * (slots ? slots : 1), purpose));
  if (ts.errorOccurred) {
    FreeAll();
    return;
  }
  numLists = slotArraysCapacity = count;
  if (trackMemory) memoryUsed += 16 * count;
  // The writer gives each list's length twice: lengths that differ are a
  // changed byte, and either could be the wrong one.
  for (uint32_t n = 0; n < count; n++) {
    slots_[n].length = 0;
    slots_[n].capacity = 0;
  }
  for (uint32_t n = 0; n < count; n++) {
    const uint32_t length = dblayout::GetU32(&arrays[4ul * n]);
    const uint32_t second = dblayout::GetU32(&arrays[4ul * (count + n)]);
    if (second != length) {
      RAISE_DB_CORRUPT(ts, name,
                       "the two arrays of its list lengths differ at list " + DecimalText(n) + " (" +
                           DecimalText(length) + " and " + DecimalText(second) + ")");
      return;
    }
  }
  // The elements of the lists of up to kReadInPlace elements are read into
  // pieces of kReadPiece elements that their storage points into, a run of
  // such lists at a time; a longer list is read into storage of its own.  A
  // list is given new storage only when it outgrows what it was read with,
  // so the many short lists of a segment that a merge leaves alone cost
  // neither an allocation nor a copy, and a long one that grows leaves no
  // hole behind.  (Pieces of this size come back from the heap as they were
  // freed, where one block of every list would be new memory at every read.)
  uint64_t shortLeft = 0;
  for (uint32_t n = 0; n < count; n++) {
    const uint32_t length = dblayout::GetU32(&arrays[4ul * n]);
    if (length <= kReadInPlace) shortLeft += length;
  }
  int32_t *next = nullptr, *unread = nullptr;
  uint64_t pieceLeft = 0;
  auto readPlaced = [&]() {
    if (next > unread) ReadExactly_E(ts, file, unread, 4ul * static_cast<size_t>(next - unread), name);
    unread = next;
  };
  for (uint32_t n = 0; n < count; n++) {
    const uint32_t length = dblayout::GetU32(&arrays[4ul * n]);
    if (!length) continue;
    if (length <= kReadInPlace) {
      if (length > pieceLeft) {
        readPlaced();
        CHECK_E_VOID(ts);
        const uint64_t size = std::min<uint64_t>(kReadPiece, shortLeft);
        auto *piece = static_cast<int32_t *>(quarvel_malloc_E(ts, 4 * size, "reading lists file"));
        CHECK_E_VOID(ts);
        readPieces_.push_back({piece, size});
        next = unread = piece;
        pieceLeft = size;
      }
      slots_[n].items = next;
      slots_[n].capacity = length;
      if (trackMemory) memoryUsed += 4 * length;
      next += length;
      pieceLeft -= length;
      shortLeft -= length;
      continue;
    }
    readPlaced();
    CHECK_E_VOID(ts);
    slots_[n].items = NewElements_E(&ts, length, "allocating list for reading");
    CHECK_E_VOID(ts);
    slots_[n].capacity = length;
    if (trackMemory) memoryUsed += 4 * length;
    ReadExactly_E(ts, file, slots_[n].items, 4ul * length, name);
    CHECK_E_VOID(ts);
  }
  readPlaced();
  CHECK_E_VOID(ts);
  std::sort(readPieces_.begin(), readPieces_.end());
  for (uint32_t n = 0; n < count; n++) {
    const uint32_t length = slots_[n].capacity;
    if (!length) continue;
    // The file's bytes become the list's numbers in place, each read before
    // it is written over.
    int32_t *items = slots_[n].items;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(items);
    uint32_t previous = 0;
    for (uint32_t i = 0; i < length; i++) {
      int32_t v = static_cast<int32_t>(dblayout::GetU32(&bytes[4ul * i]));
      items[i] = v;
      // Canonical form: ascending by absolute value, no 0, every run start
      // followed by a larger end, and no number or run one above the one
      // before it (they would be one run).
      bool bad = v == 0 || v == INT32_MIN || Abs(v) <= previous;
      if (v < 0 && (i + 1 >= length || static_cast<int32_t>(dblayout::GetU32(&bytes[4ul * (i + 1)])) <= -v))
        bad = true;
      const bool runEnd = i > 0 && slots_[n].items[i - 1] < 0;
      if (i > 0 && !runEnd && Abs(v) == previous + 1) bad = true;
      if (bad) {
        slots_[n].length = i;
        RAISE_DB_CORRUPT(ts, name, sstring("list ") + DecimalText(n) + " is not in ascending run form");
        return;
      }
      previous = Abs(v);
      // A run's end is the larger number: the last one of a list is its
      // largest.
      if (bound.largest && i + 1 == length && previous > bound.largest) {
        slots_[n].length = i;
        RAISE_DB_CORRUPT(ts, name,
                         sstring("list ") + DecimalText(n) + " names " + bound.noun + " " +
                             DecimalText(previous) + " of " + DecimalText(bound.largest));
        return;
      }
    }
    slots_[n].length = length;
    highestUsedList = n;
  }
  changed = BytesLeftInFile(file) != 0;
}

void IntegerLists::PrintAsSubitems_E(ThreadStruct &ts, long field) {
  sstring fieldName = GetFieldNameFromDBFieldNum_E(ts, field);
  CHECK_E_VOID(ts);
  // The list is the run's data: standard output.  Item texts come from
  // logs: their control characters go out as escapes.
  auto line = [&](const sstring &text) { WriteRunData(ts, ControlCharactersEscaped(text) + "\n"); };
  auto itemLine = [&](uint32_t k) -> bool {
    const char *text = GetItemFromNum_E(ts, field, k);
    if (ts.errorOccurred) return false;
    line(sstring("  \"") + text + "\" (" + DecimalText(k) + ")");
    return true;
  };
  line(sstring("The sub") + fieldName + "s hierarchy:");
  line("");
  bool visitorField = ts.globals && DBFieldNum(*ts.globals, kVisitorIdDBField) == field;
  if (visitorField) {
    uint32_t items = NumItems(ts, field);
    for (uint32_t k = 1; k <= items; k++)
      if (!itemLine(k)) return RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  for (uint32_t i = 0; i < numLists; i++) {
    if (!slots_[i].length) continue;
    const char *text = GetItemFromNum_E(ts, field, i);
    CHECK_E_VOID(ts);
    line(sstring("Sub") + fieldName + "s of \"" + text + "\" (" + DecimalText(i) + "):");
    IntegerListIterator it;
    for (uint32_t k = FirstItem(i, it); k; k = NextItem(it))
      if (!itemLine(k)) return RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    line("");
  }
}

void IntegerLists::Dump(std::ostream &out) const {
  SettleAll();
  for (uint32_t n = 1; n < numLists; n++) {
    if (!slots_[n].length) continue;
    out << n << ", length=" << slots_[n].length << ", max=" << slots_[n].capacity << ") ";
    for (uint32_t i = 0; i < slots_[n].length; i++) {
      if (slots_[n].items[i] < 0 && i + 1 < slots_[n].length) {
        out << -slots_[n].items[i] << "-" << slots_[n].items[i + 1] << " ";
        i++;
      } else {
        out << slots_[n].items[i] << " ";
      }
    }
    out << " [";
    for (uint32_t i = 0; i < slots_[n].length; i++) out << (i ? " " : "") << slots_[n].items[i];
    out << "]\n";
  }
}

double TotalVisitorMemoryUsage(ThreadStruct &ts) {
  double total = 0;
  for (const std::vector<Database *> &group : ts.hitsBuffers)
    for (const Database *buffer : group)
      if (buffer && buffer->visitorLists) total += buffer->visitorLists->MemoryUsage();
  return total;
}
