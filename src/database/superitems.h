// Super items: the hierarchy walk of one value of one database field.
//
// A walker cuts the value into levels by rules that depend on the type of
// the field's log field (paths and hierarchical values at their dividers,
// host names right to left and IP numbers left to right, URLs at "/" and
// "?", date/times by masking their finer parts, flat values as one level),
// applies the field's suppression settings, interns each level's text,
// links each level below the next visited one as its subitem and caches
// the direct parent of every item.  Level 0 is always the root (item 1).
//
// A walker belongs to one thread; its copy of the value lives in the
// thread's temporary strings, so it is usable until the thread's next
// ResetTempString (a value repeated from the last one is read from the
// walker's own copy until it is cut).  Not copyable.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/smalloc.h"
#include "core/sstring.h"
#include "database/database_hooks.h"

struct ThreadStruct;

// The allocator of a walker's memo tables: a table of a huge page or more
// may be backed by huge pages (quarvel_large_block), so that its random
// reads miss the translation cache less often.
template <typename T>
struct MemoTableAllocator {
  using value_type = T;
  MemoTableAllocator() = default;
  template <typename U>
  MemoTableAllocator(const MemoTableAllocator<U> &) {}
  T *allocate(size_t n) {
    if (n > ~0ul / sizeof(T)) throw std::bad_alloc();
    void *block = quarvel_large_block(n * sizeof(T), alignof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T *>(block);
  }
  void deallocate(T *block, size_t) { quarvel_free(block); }
  template <typename U>
  bool operator==(const MemoTableAllocator<U> &) const {
    return true;
  }
};
template <typename T>
using MemoTable = std::vector<T, MemoTableAllocator<T>>;

// A walker's own copy of a text, NUL-terminated, set once per value: its
// bytes are replaced in place while they fit (no allocation, and none of
// std::string's general replacing).  Empty, and unallocated, until set
// (a walker without the memo never sets it); its empty text is then never
// written to.
class WalkerText {
 public:
  char *data() const { return data_; }
  size_t size() const { return size_; }
  void Assign(const char *text, size_t n) {
    if (n >= capacity_) return AssignGrown(text, n);
    std::memcpy(data_, text, n);
    data_[n] = '\0';
    size_ = n;
  }

 private:
  void AssignGrown(const char *text, size_t n);
  static char empty_[1];
  size_t size_ = 0, capacity_ = 0;
  std::unique_ptr<char[]> bytes_;
  char *data_ = empty_;  // bytes_ once set
};

class SuperItems {
 public:
  SuperItems(ThreadStruct &ts, long field, const char *value, bool computeSubitems);
  virtual ~SuperItems();
  SuperItems(const SuperItems &) = delete;
  SuperItems &operator=(const SuperItems &) = delete;

  virtual void Init_E() = 0;
  void SetItemValue(const char *value, bool computeSubitems);
  // The same for a value of known length (its text ends in NUL there).
  void SetItemValue(std::string_view value, bool computeSubitems);
  // Back to the first level; a replayed walk starts over its known levels.
  void Restart();
  // The item of the current level (interned and linked as needed); -1 when
  // the walk is over; 0 after a failure.
  long GetCurrentSuperItem();
  // GetCurrentSuperItem for the walks of a line's groups, whose levels the
  // first group has mostly visited already: such a level is taken inline.
  long GetVisitedSuperItem() {
    if (level < 0 || level >= numLevels || superitems[static_cast<size_t>(level)] == -1)
      return GetCurrentSuperItem();
    const long r = superitems[static_cast<size_t>(level)];
    repeatedAs_ = 0;
    if (level == 0) computeSubitems = false;
    if (previousSuperitemNum > 0 && r == previousSuperitemNum) {
      sameItemTwice_ = true;
      walkKnown_ = false;
    } else if (previousSuperitemNum > 0 && r > 0 && previousLevel == level + 1) {
      const size_t n = static_cast<size_t>(previousSuperitemNum);
      if (!memoEnabled_ || MemoParent(n) != static_cast<uint32_t>(r))
        SetParent(static_cast<uint32_t>(previousSuperitemNum), static_cast<uint32_t>(r));
    }
    if (level == 0 && recordValue_) RecordValue();
    return r;
  }
  void NextSuperItem();
  long GetCurrentSuperItemLevel() const { return level; }
  // The text of the current level (a replayed walk cuts its value first).
  const char *CurrentText();
  void DisableSuppression();
  // Before a walk that cuts the value (Init_E): the walker's own copy of
  // it, which it reads otherwise, is copied to the thread's temporary
  // strings to be cut there.
  void CopyToCut_E();
  static void Print(std::ostream &out, SuperItems &items);
  // Keeps a memo of the item numbers this walker has looked up (its texts,
  // its items' direct parents and its whole values), so that a value seen before costs no
  // look-up in the shared item table and no lock.  The thread's reusable
  // walkers use it; a one-off walk does not need it.
  void EnableMemo() {
    memoEnabled_ = true;
    flat_ = !MemoizesValues();
    CheckMemo();
  }
  // Fetches into the cache the slot of the memo of whole values that
  // ReplayValue will read for value, ahead of the marking that sets the
  // walker to it (for a walker that PrefetchesValues, and a value other
  // than its own); changes nothing.
  void PrefetchValue(std::string_view value) const;
  // Whether PrefetchValue is worth its hash: a walker of values with the
  // memo of whole values, whose values change from line to line (not a
  // flat value, whose few texts stay cached, nor a date/time, whose
  // seconds are new values that mostly walk as the last one did).
  bool PrefetchesValues() const { return memoEnabled_ && !flat_ && !walksAlike_; }
  // With the memo, a value walked before by this walker (with the same
  // suppression) takes the item numbers of its levels from the memo of
  // whole values, without cutting it: then true, and the walk is at its
  // first level.  Called after SetItemValue in place of Init_E.
  bool ReplayValue();
  // With the memo, the last value again (or a date/time whose walk visits
  // the same texts), with the same suppression and the last walk known (see
  // KnownWalk; a finished walk is made known here): sets the walker to it as
  // SetSuperItems_E would, with nothing to cut or look up; false, and
  // nothing changed, for any other value.
  bool RepeatKnownWalk(std::string_view value, bool computeSubitems, bool useSuppression) {
    // Mostly another value, turned down here without a call.
    if (!memoEnabled_ || (computeSubitems && !valueLinks_)) return false;
    const bool same =
        value.size() == valueText_.size() && SameBytes(value.data(), valueText_.data(), value.size());
    if (!same && !walksAlike_) return false;
    return RepeatWalkOf(value, same, computeSubitems, useSuppression);
  }
  // RepeatKnownWalk's shortest road: true when the walker is still as the
  // last RepeatKnownWalk with these settings left it (nothing set, walked or
  // restarted since), the value is its value and the memo stands (info and
  // generation: the thread's database info and its item tables'
  // generation, read once for many walkers); then nothing needs setting.
  bool RepeatsLastRepeat(std::string_view value, bool computeSubitems, bool useSuppression, const void *info,
                         uint64_t generation) const {
    return repeatedAs_ == RepeatCode(computeSubitems, useSuppression) && info == memoInfo_ &&
           generation == memoGeneration_ && value.size() == valueText_.size() &&
           SameBytes(value.data(), valueText_.data(), value.size());
  }
  // The items of the levels a walk of the current value visits, from the
  // first to the root, when every one is known and walking them would
  // change nothing (no look-up, no link, no parent to set, nothing to
  // remember): the marking then runs over them without walking.  Null
  // otherwise; then walk the value.  The array stays valid until the
  // walker is set to another value.
  const uint32_t *KnownWalk(size_t &count) {
    if (!walkKnown_ || walkTop_ != suppressTop || walkBottom_ != suppressBottom) {
      if (!FindKnownWalk()) return nullptr;
    }
    count = walk_.size();
    return walk_.data();
  }

 protected:
  virtual void RestartWalk() = 0;
  virtual void ComputeCurrentText() = 0;
  // Whether whole values are worth remembering (not for flat values, whose
  // one level the text memo already gives).
  virtual bool MemoizesValues() const { return true; }
  virtual void CheckSpecialValue() {}
  // Whether value, another text than the current value's, would visit the
  // same levels with the same texts, the first visited being level first
  // (only walkers with walksAlike_ set are asked).
  virtual bool WalksAlike(std::string_view, long) const { return false; }
  const WalkerText &ValueText() const { return valueText_; }
  // Positions the walk at the first visited level below leaf + 1.
  void StartAt(long leaf);
  // The next level a walk visits below level at (-1 past the root).
  long LevelBelow(long at) const {
    for (;;) {
      at--;
      if (at == leafLevel_ && alwaysIncludeLeaves) return at;
      if (at <= 0) return at;
      if (at > suppressBottom) continue;
      if (suppressTop == 0) return at;
      if (suppressTop >= leafLevel_ && at == leafLevel_) return at;
      if (at > suppressTop) return at;
    }
  }
  void GrowLevels(long to);

 private:
  // The item number of the text (interned when new), through the memo.
  uint32_t ItemOfText_E(const char *text);
  // Sets the levels of a flat value that the memo knows (its item and,
  // when known, its item's parent), as its walk would set them.
  void PresetFlatLevels();
  // The direct parent of item n from the shared cache (0 = none yet), and
  // its setting, through the memo.
  uint32_t ParentOf(uint32_t n);
  void SetParent(uint32_t n, uint32_t parent);
  // Drops the memo when the item tables were remade since it was filled.
  void CheckMemo();
  [[gnu::noinline]] void DropMemo(const void *info, uint64_t generation);
  // A replayed walk made an ordinary one at its current level (for a level
  // the memo does not know, or for the level's text).
  void CutReplayedValue_E();
  // Keeps the finished walk of the current value in the memo of values.
  void RecordValue();
  void GrowValueMemo();
  // Fills walk_ from the items of the current value, when all are known.
  bool FindKnownWalk();
  // RepeatKnownWalk once the memo is on, the links are as asked and the
  // value is the current one (same) or may walk as it does.
  bool RepeatWalkOf(std::string_view value, bool same, bool subitems, bool useSuppression);
  static uint8_t RepeatCode(bool computeSubitems, bool useSuppression) {
    return static_cast<uint8_t>(1 + (computeSubitems ? 2 : 0) + (useSuppression ? 4 : 0));
  }
  // Whether two texts of n bytes are alike; one of up to 64 bytes (the
  // most values: codes, methods, hosts, pages, referrers) without a call.
  static bool SameBytes(const char *a, const char *b, size_t n) {
    if (n > 64) return std::memcmp(a, b, n) == 0;
    if (n > 16) return SameWords(a, b, n);
    if (n >= 8) return SameEnds<uint64_t>(a, b, n);
    if (n >= 4) return SameEnds<uint32_t>(a, b, n);
    for (size_t i = 0; i < n; i++)
      if (a[i] != b[i]) return false;
    return true;
  }
  // Two texts of more than 8 bytes, compared eight bytes at a step, the
  // last step at their last eight (which may overlap the one before).
  static bool SameWords(const char *a, const char *b, size_t n) {
    uint64_t diff = 0;
    for (size_t i = 0; i + 8 < n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      diff |= x ^ y;
    }
    uint64_t x, y;
    std::memcpy(&x, a + n - 8, 8);
    std::memcpy(&y, b + n - 8, 8);
    return (diff | (x ^ y)) == 0;
  }
  // Two texts of sizeof(Word) to 2 * sizeof(Word) bytes, compared as their
  // first and last words (which overlap when n is short of two words).
  template <typename Word>
  static bool SameEnds(const char *a, const char *b, size_t n) {
    Word a0, b0, a1, b1;
    std::memcpy(&a0, a, sizeof(Word));
    std::memcpy(&b0, b, sizeof(Word));
    std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
    std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }

  // An entry of the text memo, one cache line: a text of up to
  // kInlineBytes bytes is kept in the entry, a longer one beside it.
  struct alignas(64) TextMemoEntry {
    static constexpr size_t kInlineBytes = 40;
    uint64_t hash = 0;
    uint32_t item = 0;
    uint32_t length = 0;
    char inlineText[kInlineBytes] = {};
    std::unique_ptr<char[]> longText;
    const char *Text() const { return length <= kInlineBytes ? inlineText : longText.get(); }
    bool Holds(uint64_t h, const char *text, size_t n) const {
      return item && hash == h && length == n && SameBytes(Text(), text, n);
    }
    void Set(uint64_t h, uint32_t n, const char *text, size_t size);
  };
  static_assert(sizeof(TextMemoEntry) == 64);
  bool memoEnabled_ = false;
  const void *memoInfo_ = nullptr;
  uint64_t memoGeneration_ = 0;
  MemoTable<TextMemoEntry> textMemo_;  // direct-mapped by hash
  // Look-ups and misses since the memo last grew: a field of many distinct
  // values (pages, referrers, hosts) doubles its memo while it misses often.
  uint64_t memoLookups_ = 0, memoMisses_ = 0;
  void GrowTextMemo();
  // The direct parents known: those of the items below sharedParentCount_
  // in sharedParents_ (a worker's view of the database's cache, read only;
  // none on the single road) or, where it has none yet (a database read
  // from disk), in baseParentMemo_ by item number; the others' in
  // parentMemo_, by item number less sharedParentCount_; 0 = not known.
  MemoTable<uint32_t> parentMemo_, baseParentMemo_;
  const uint32_t *sharedParents_ = nullptr;
  size_t sharedParentCount_ = 0;
  uint32_t MemoParent(size_t n) const {
    if (n < sharedParentCount_) {
      if (const uint32_t shared = sharedParents_[n]) return shared;
      return n < baseParentMemo_.size() ? baseParentMemo_[n] : 0;
    }
    n -= sharedParentCount_;
    return n < parentMemo_.size() ? parentMemo_[n] : 0;
  }
  void MemoizeParent(size_t n, uint32_t parent) {
    MemoTable<uint32_t> &memo = n < sharedParentCount_ ? baseParentMemo_ : parentMemo_;
    if (n < sharedParentCount_) {
      if (sharedParents_[n]) return;
    } else {
      n -= sharedParentCount_;
    }
    if (n >= memo.size()) memo.resize(n + n / 2 + 16, 0);
    memo[n] = parent;
  }

  // The memo of whole values, direct-mapped by hash, one cache line a
  // slot.  A slot holds the value's hash, its length, level count, leaf
  // level and whether its subitem links were made, the suppression it was
  // walked with, then the item of every level (0 = not visited) and the
  // text: in the slot itself when they fit (the most values, read with the
  // one line), else in a block of their own.  A value evicts another only
  // when seen twice in a row at that slot, so values seen once do not push
  // out those that repeat; the blocks' bytes are bounded.
  struct alignas(128) ValueMemoSlot {
    static constexpr size_t kInlineBytes = 112;
    uint32_t hash = 0;
    uint32_t seen = 0;  // the hash of the last value that missed here
    uint16_t length = 0;
    uint8_t levels = 0;  // 0: the slot is empty
    uint8_t leaf = 0;    // the leaf level, and kLinked when linked
    uint16_t top = 0, bottom = 0;
    // The items and the text, or (not inline) a pointer to a block of them.
    alignas(8) unsigned char payload[kInlineBytes] = {};
    static constexpr uint8_t kLinked = 0x80;
    static bool Fits(size_t length, size_t levels) { return 4 * levels + length <= kInlineBytes; }
    bool Inline() const { return Fits(length, levels); }
    uint32_t *Block() const {
      uint32_t *block;
      std::memcpy(&block, payload, sizeof block);
      return block;
    }
    const unsigned char *Items() const {
      return Inline() ? payload : reinterpret_cast<const unsigned char *>(Block());
    }
    // The bytes of the block beside the slot (0 for an inline value).
    size_t BlockBytes() const;
  };
  static_assert(sizeof(ValueMemoSlot) == 128);
  // Empties the slot, freeing its block.
  void ClearValueSlot(ValueMemoSlot &slot);
  void ClearValueMemo();
  MemoTable<ValueMemoSlot> valueMemo_;
  size_t valueMemoBytes_ = 0;
  uint64_t valueLookups_ = 0, valueMisses_ = 0;
  // The current value: its hash and length, a copy of its text (kept
  // whole, to record it and to know the next value for the same), and the
  // state of its walk.
  uint64_t valueHash_ = 0;
  size_t valueLength_ = 0;
  WalkerText valueText_;
  bool valueLinks_ = false;     // its walk makes subitem links
  bool recordValue_ = false;    // recorded when the walk reaches the root
  bool sameItemTwice_ = false;  // two visited levels in a row had one item
  bool replaying_ = false;      // levels come from the memo, nothing is cut
  // A value the same as the last one keeps the items of its levels, when
  // the last walk had the same suppression and made the links this one
  // makes.
  bool sameAsLast_ = false;
  bool lastUsable_ = false;
  bool lastLinks_ = false;
  long lastSuppressTop_ = 0, lastSuppressBottom_ = 0;
  // The known walk of the current value (KnownWalk), with the suppression
  // it was found with and the first level it visits.
  std::vector<uint32_t> walk_;
  bool walkKnown_ = false;
  long walkTop_ = 0, walkBottom_ = 0;
  long walkFirst_ = 0;
  // A flat walker restarts at its level 1 itself, not below its leaf.
  bool flat_ = false;

 public:
  ThreadStruct &ts;
  long dbfieldnum;
  char *itemvalue = nullptr;
  long level = 0;
  // The items of the levels 0 to numLevels - 1 (-1: not visited yet); the
  // array may be longer.
  std::vector<long> superitems;
  long numLevels = 0;
  bool computeSubitems = false;
  long previousSuperitemNum = -1;
  long previousLevel = -1;
  bool alwaysIncludeLeaves = false;
  const char *currentSuperitem = "";
  DatabaseFieldFacts facts;
  long suppressTop = 0;
  long suppressBottom = 2147483647;

 protected:
  long leafLevel_ = 0;
  // Other values than the current one may walk as it does (WalksAlike).
  bool walksAlike_ = false;
  // Not 0: the walker is as RepeatKnownWalk left it with the settings of
  // this RepeatCode, and would be left the same again; anything that sets,
  // walks or restarts it clears this.
  uint8_t repeatedAs_ = 0;
};

// Pages and hierarchical fields: cut at up to three divider characters.
class SuperItemsHierarchical : public SuperItems {
 public:
  SuperItemsHierarchical(ThreadStruct &ts, long field, const char *value, bool computeSubitems);
  void Init_E() override;

 protected:
  void RestartWalk() override;
  void ComputeCurrentText() override;
  void CheckSpecialValue() override;
  void RestoreCut();
  bool IsDivider(char c) const;

 public:
  char *savedPosition = nullptr;
  char savedChar = 0;
  unsigned char dividers[3] = {0, 255, 255};
  bool hasDividers = false;
  char rootText[2] = {0, 0};
  std::vector<char *> dividerPositions;
  bool endsWithDivider = false, startsWithDivider = false;
  bool leftToRight = false;
  bool isIPNumber = false;
  bool omitIPNumbers = false;
};

// Host names right to left, IP numbers left to right (or under the one item
// "IP Numbers" with omit_ip_numbers_from_host_hierarchy).
class SuperItemsHost : public SuperItemsHierarchical {
 public:
  using SuperItemsHierarchical::SuperItemsHierarchical;
  void Init_E() override;

 protected:
  void RestartWalk() override;
  void ComputeCurrentText() override;
};

class SuperItemsURL : public SuperItems {
 public:
  SuperItemsURL(ThreadStruct &ts, long field, const char *value, bool computeSubitems);
  void Init_E() override;

 protected:
  void RestartWalk() override;
  void ComputeCurrentText() override;

 public:
  char *savedPosition = nullptr;
  char savedChar = 0;
  std::vector<char *> boundaryPositions;
  bool endsAtBoundary = false;
};

// Date/times "dd/Mon/yyyy hh:mm:ss": the levels below the leaf mask the
// seconds, minutes, hours, day and month in turn; a suppressed walk that
// starts at the day visits the same texts for every second of that day.
class SuperItemsDateTime : public SuperItems {
 public:
  SuperItemsDateTime(ThreadStruct &ts, long field, const char *value, bool computeSubitems);
  void Init_E() override;

 protected:
  void RestartWalk() override;
  void ComputeCurrentText() override;
  bool WalksAlike(std::string_view value, long first) const override;

 public:
  bool validDateTime = false;
  char savedChars[15] = {};
};

class SuperItemsFlat : public SuperItems {
 public:
  using SuperItems::SuperItems;
  void Init_E() override;

 protected:
  void RestartWalk() override;
  void ComputeCurrentText() override;
  bool MemoizesValues() const override { return false; }
};

// A new walker for the value, owned by the caller; null on failure.
SuperItems *GetSuperItems_E(ThreadStruct &ts, long f, const char *value, bool computeSubitems,
                            bool useSuppression);
// Sets the thread's reusable walker of field f to the value.
SuperItems *SetSuperItems_E(ThreadStruct &ts, long f, const char *value, bool computeSubitems,
                            bool useSuppression);
// The same for a value of known length; its text ends in NUL there.
SuperItems *SetSuperItems_E(ThreadStruct &ts, long f, std::string_view value, bool computeSubitems,
                            bool useSuppression);
// SetSuperItems_E without the short road, for a value the walker's
// RepeatKnownWalk has turned down (and for a walker not made yet).
SuperItems *SetWalkedSuperItems_E(ThreadStruct &ts, long f, std::string_view value, bool computeSubitems,
                                  bool useSuppression);
