// Per-thread memos of derived fields: the same agents, referrers, pages and
// hosts come back line after line, so each thread keeps what it computed
// from the source values it met last and hands the same answer back when
// the same text (every byte of it, and its length) comes again.
//
// A memo is a table of slots indexed by a hash of the source text, a slot
// holding one text and its answer; a text that falls on a full slot takes
// it.  Texts longer than the memo keeps are computed afresh every time, so
// a memo never holds more than its slots times its longest text (plus the
// answers, which are as short as their texts or shorter): a few hundred
// kilobytes per memo and thread at most.
//
// An answer is valid only for the data it was computed from: the caller
// names that data (an address), a generation number of it and the cache
// epoch on every look-up, and the memo empties itself when any of them
// differs from what it was filled for.  An address alone is not enough, since freed data may be
// replaced by other data at the same place; the generation tells them
// apart.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// A number no earlier call returned: the generation of data that memos
// depend on and that can be replaced (a set of opened databases).
inline unsigned long NextDerivedMemoGeneration() {
  static std::atomic<unsigned long> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

inline constexpr uint64_t kTextHashMultiplier = 0x9e3779b97f4a7c15ull;

// A hash of a text, eight bytes at a step; every byte and the length
// count.  Its lower bits want one more multiplication (and fold) before
// they pick a slot.
inline uint64_t TextHash(std::string_view key) {
  const char *at = key.data();
  size_t left = key.size();
  uint64_t hash = left * kTextHashMultiplier;
  for (; left >= 8; at += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    hash = (hash ^ word) * kTextHashMultiplier;
    hash ^= hash >> 29;
  }
  if (left > 0) {
    // The last eight bytes (reading again some of those before), or the
    // few bytes of a short text.
    uint64_t word = 0;
    if (key.size() >= 8)
      std::memcpy(&word, key.data() + key.size() - 8, 8);
    else
      for (size_t i = 0; i < left; i++) word = (word << 8) | static_cast<unsigned char>(at[i]);
    hash = (hash ^ word) * kTextHashMultiplier;
    hash ^= hash >> 29;
  }
  return hash;
}

template <class Answer, size_t kSlots, size_t kLongestKey>
class DerivedMemo {
  static_assert(kSlots > 0 && (kSlots & (kSlots - 1)) == 0, "a power of two of slots");

 public:
  // A memo of a share of the slots (kSlots shifted right by shift, at
  // least kFewestSlots): a thread that meets a share of the log.
  explicit DerivedMemo(unsigned shift = 0)
      : mask_(SlotsFor(shift) - 1), slots_(std::make_unique<Slot[]>(SlotsFor(shift))) {}
  DerivedMemo(const DerivedMemo &) = delete;
  DerivedMemo &operator=(const DerivedMemo &) = delete;

  // Empties the memo, in constant time, unless it was filled for the same
  // data, generation and epoch.
  void DependOn(const void *data, unsigned long generation, unsigned long epoch = 0) {
    if (data == data_ && generation == generation_ && epoch == epoch_) return;
    data_ = data;
    generation_ = generation;
    epoch_ = epoch;
    // A slot counts only when it was filled in the current filling.
    filling_++;
  }

  // The slot of key, to be given to Find and Keep.  The hash reads the
  // text eight bytes at a time (a look-up costs less than most of the
  // computations it saves); every byte and the length count.  A memo of
  // fewer slots takes the lower bits of the same slot, so that a hint of
  // a memo of as many slots or more still finds the text.
  size_t SlotOf(std::string_view key) const {
    const uint64_t hash = TextHash(key) * kTextHashMultiplier;
    return static_cast<size_t>(hash >> 32) & mask_;
  }

  // The answer kept for key in its slot; null when there is none.
  const Answer *Find(size_t slot, std::string_view key) const {
    const Slot &s = slots_[slot];
    return s.filling == filling_ && s.key == key ? &s.answer : nullptr;
  }

  // The answer kept for key, looked for first at hint: the slot that a
  // memo of the same hash found for the text it was asked about last (the
  // same source value asked of two memos is hashed once; a stale hint
  // costs one comparison).  slot receives key's slot, for Keep; on a miss
  // hint becomes it.
  const Answer *FindFromHint(size_t &hint, std::string_view key, size_t &slot) const {
    slot = hint & mask_;
    if (const Answer *kept = Find(slot, key)) return kept;
    slot = hint = SlotOf(key);
    return Find(slot, key);
  }

  // The answer of key, to be filled by the caller at once (before anything
  // that can fail), in place of what the slot held; null when key is too
  // long to keep.
  Answer *Keep(size_t slot, std::string_view key) {
    if (key.size() > kLongestKey) return nullptr;
    Slot &s = slots_[slot];
    s.filling = filling_;
    s.key.assign(key.data(), key.size());
    return &s.answer;
  }

 private:
  static constexpr size_t kFewestSlots = kSlots < 256 ? kSlots : 256;
  static constexpr size_t SlotsFor(unsigned shift) {
    return shift >= 64 || (kSlots >> shift) < kFewestSlots ? kFewestSlots : kSlots >> shift;
  }

  struct Slot {
    unsigned long filling = 0;  // 0: never filled
    std::string key;
    Answer answer;
  };

  size_t mask_;
  std::unique_ptr<Slot[]> slots_;
  const void *data_ = nullptr;
  unsigned long generation_ = 0, epoch_ = 0;
  unsigned long filling_ = 1;
};
