#include "database/superitems.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/compute_subs.h"
#include "database/database_info.h"
#include "database/itemnums.h"
#include "database/provisional_items.h"

namespace {

const bool deleterRegistered = (
    HookedDeleter<SuperItems>::Delete = [](SuperItems *s) { delete s; }, true);

constexpr long kNoBottomLimit = 2147483647;

// Entries of a walker's text memo at first and at most (powers of two).
constexpr size_t kTextMemoSize = 512;
constexpr size_t kLargestTextMemo = 32768;

// Slots of a walker's memo of values at first and at most (powers of two),
// and the bytes the blocks of values too long for their slot may take: with
// the slots (128 bytes each), at most about 2.8 MB a walker (a worker's
// walker a share of both).  Longer values, and walks of more levels, are
// not kept.
constexpr size_t kValueMemoSize = 256;
constexpr size_t kLargestValueMemo = 16384;
constexpr size_t kValueMemoBlockBytes = 768 * 1024;
constexpr size_t kLongestMemoValue = 1024;
constexpr long kMostMemoLevels = 64;
// What the allocator takes beside a block, counted against the bound.
constexpr size_t kBlockOverhead = 16;

// A suppression level as a slot keeps it: no bottom limit as 0xffff; false
// for a level that does not fit (its walks are not kept).
bool SuppressionCode(long level, uint16_t &code) {
  if (level == kNoBottomLimit) {
    code = 0xffff;
    return true;
  }
  if (level < 0 || level >= 0xffff) return false;
  code = static_cast<uint16_t>(level);
  return true;
}

// A quick 64-bit hash of a text of known length, eight bytes at a step.
uint64_t MemoHash(const char *text, size_t length) {
  const size_t whole = length;
  uint64_t h = 0x9e3779b97f4a7c15ull ^ length;
  while (length >= 8) {
    uint64_t word;
    std::memcpy(&word, text, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
    text += 8;
    length -= 8;
  }
  // The last bytes: a text of eight or more reads its last eight (some
  // read twice), a shorter one what it has.
  uint64_t word = 0;
  if (whole >= 8)
    std::memcpy(&word, text + length - 8, 8);
  else
    std::memcpy(&word, text, length);
  h = (h ^ word) * 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 29);
}

}  // namespace

char WalkerText::empty_[1] = {'\0'};

void WalkerText::AssignGrown(const char *text, size_t n) {
  const size_t capacity = std::max({n + 1, 2 * capacity_, size_t{64}});
  std::unique_ptr<char[]> bytes(new char[capacity]);
  std::memcpy(bytes.get(), text, n);
  bytes[n] = '\0';
  bytes_ = std::move(bytes);
  data_ = bytes_.get();
  capacity_ = capacity;
  size_ = n;
}

SuperItems::~SuperItems() {
  ClearValueMemo();
}

size_t SuperItems::ValueMemoSlot::BlockBytes() const {
  return levels && !Inline() ? 4ul * levels + length + kBlockOverhead : 0;
}

void SuperItems::ClearValueSlot(ValueMemoSlot &slot) {
  if (slot.levels && !slot.Inline()) {
    valueMemoBytes_ -= slot.BlockBytes();
    delete[] slot.Block();
  }
  slot.levels = 0;
}

void SuperItems::ClearValueMemo() {
  for (ValueMemoSlot &slot : valueMemo_) ClearValueSlot(slot);
  valueMemo_.clear();
  valueMemoBytes_ = 0;
}

void SuperItems::CheckMemo() {
  DatabaseInfo *info = ts.globals ? ts.globals->databaseInfo : nullptr;
  uint64_t generation = info ? info->itemTablesGeneration.load(std::memory_order_acquire) : 0;
  if (info != memoInfo_ || generation != memoGeneration_) DropMemo(info, generation);
}

void SuperItems::DropMemo(const void *info, uint64_t generation) {
  repeatedAs_ = 0;
  memoInfo_ = info;
  memoGeneration_ = generation;
  textMemo_.clear();
  textMemo_.resize(kTextMemoSize);
  memoLookups_ = memoMisses_ = 0;
  parentMemo_.clear();
  baseParentMemo_.clear();
  // A worker reads the database's parents where the database has them.
  sharedParents_ = nullptr;
  sharedParentCount_ = 0;
  if (ts.provisionalItems) {
    uint32_t count = 0;
    sharedParents_ = ts.provisionalItems->BaseSuperItems(dbfieldnum, count);
    sharedParentCount_ = sharedParents_ ? count : 0;
  }
  ClearValueMemo();
  if (MemoizesValues()) valueMemo_.resize(kValueMemoSize);
  lastUsable_ = false;
  walkKnown_ = false;
  valueMemoBytes_ = 0;
  valueLookups_ = valueMisses_ = 0;
}

void SuperItems::GrowValueMemo() {
  MemoTable<ValueMemoSlot> old(valueMemo_.size() * 2);
  old.swap(valueMemo_);
  size_t mask = valueMemo_.size() - 1;
  for (ValueMemoSlot &slot : old) {
    if (!slot.levels) continue;
    ValueMemoSlot &to = valueMemo_[slot.hash & mask];
    if (to.levels) {
      ClearValueSlot(slot);
      continue;
    }
    // The block, if any, moves with the slot's bytes.
    to = slot;
    to.seen = slot.hash;
  }
  valueLookups_ = valueMisses_ = 0;
}

void SuperItems::PrefetchValue(std::string_view value) const {
  if (!PrefetchesValues() || valueMemo_.empty() || value.size() > kLongestMemoValue) return;
  // The walker's own value again is marked without the memo of values
  // (RepeatsLastRepeat): nothing to fetch, and no hash to make.
  if (value.size() == valueText_.size() && SameBytes(value.data(), valueText_.data(), value.size())) return;
  const uint64_t hash = MemoHash(value.data(), value.size());
  const char *slot = reinterpret_cast<const char *>(&valueMemo_[hash & (valueMemo_.size() - 1)]);
  __builtin_prefetch(slot);
  __builtin_prefetch(slot + 64);
}

bool SuperItems::ReplayValue() {
  repeatedAs_ = 0;
  if (!memoEnabled_) return false;
  if (sameAsLast_) {
    if (lastSuppressTop_ == suppressTop && lastSuppressBottom_ == suppressBottom &&
        (lastLinks_ || !computeSubitems)) {
      if (!MemoizesValues()) return false;  // Init_E restarts it over the items kept
      replaying_ = true;
      StartAt(leafLevel_);
      return true;
    }
    sameAsLast_ = false;
    walkKnown_ = false;
    numLevels = 0;
  }
  lastUsable_ = true;
  walkKnown_ = false;
  lastSuppressTop_ = suppressTop;
  lastSuppressBottom_ = suppressBottom;
  if (flat_) {
    PresetFlatLevels();
    return false;  // Init_E restarts it over the items set
  }
  if (valueMemo_.empty() || valueLength_ > kLongestMemoValue) return false;
  valueHash_ = MemoHash(itemvalue, valueLength_);
  const uint32_t hash = static_cast<uint32_t>(valueHash_);
  valueLookups_++;
  ValueMemoSlot *slot = &valueMemo_[valueHash_ & (valueMemo_.size() - 1)];
  uint16_t top = 0, bottom = 0;
  // The same text walked with the same suppression, and with its links
  // made when this walk makes them.
  if (slot->levels && slot->hash == hash && slot->length == valueLength_ &&
      SuppressionCode(suppressTop, top) && SuppressionCode(suppressBottom, bottom) && slot->top == top &&
      slot->bottom == bottom && ((slot->leaf & ValueMemoSlot::kLinked) || !computeSubitems)) {
    const size_t levels = slot->levels;
    const unsigned char *items = slot->Items();
    if (SameBytes(reinterpret_cast<const char *>(items + 4 * levels), itemvalue, valueLength_)) {
      if (superitems.size() < levels) superitems.resize(levels);
      for (size_t k = 0; k < levels; k++) {
        uint32_t item;
        std::memcpy(&item, items + 4 * k, 4);
        superitems[k] = item ? static_cast<long>(item) : -1;
      }
      numLevels = static_cast<long>(levels);
      replaying_ = true;
      StartAt(slot->leaf & ~ValueMemoSlot::kLinked);
      return true;
    }
  }
  // As many misses as slots, and at least one look-up in four a miss: the
  // field's values do not fit.
  if (++valueMisses_ >= valueMemo_.size() && valueMisses_ * 4 >= valueLookups_ &&
      valueMemo_.size() < (kLargestValueMemo >> ts.cacheShift)) {
    GrowValueMemo();
    slot = &valueMemo_[valueHash_ & (valueMemo_.size() - 1)];
  }
  recordValue_ = !slot->levels || slot->seen == hash;
  slot->seen = hash;
  return false;
}

void SuperItems::RecordValue() {
  recordValue_ = false;
  if (sameItemTwice_ || numLevels > kMostMemoLevels || leafLevel_ < 0 || leafLevel_ >= numLevels ||
      valueLength_ > kLongestMemoValue || valueText_.size() != valueLength_ || valueMemo_.empty())
    return;
  uint16_t top = 0, bottom = 0;
  if (!SuppressionCode(suppressTop, top) || !SuppressionCode(suppressBottom, bottom)) return;
  ValueMemoSlot &slot = valueMemo_[valueHash_ & (valueMemo_.size() - 1)];
  ClearValueSlot(slot);
  const size_t levels = static_cast<size_t>(numLevels);
  unsigned char *items = slot.payload;
  if (!ValueMemoSlot::Fits(valueLength_, levels)) {
    const size_t words = levels + (valueLength_ + 3) / 4;
    const size_t bytes = 4 * levels + valueLength_ + kBlockOverhead;
    if (valueMemoBytes_ + bytes > (kValueMemoBlockBytes >> ts.cacheShift)) return;
    uint32_t *block = new uint32_t[words];
    std::memcpy(slot.payload, &block, sizeof block);
    items = reinterpret_cast<unsigned char *>(block);
    valueMemoBytes_ += bytes;
  }
  for (size_t k = 0; k < levels; k++) {
    const uint32_t item = superitems[k] > 0 ? static_cast<uint32_t>(superitems[k]) : 0;
    std::memcpy(items + 4 * k, &item, 4);
  }
  std::memcpy(items + 4 * levels, valueText_.data(), valueLength_);
  slot.hash = slot.seen = static_cast<uint32_t>(valueHash_);
  slot.length = static_cast<uint16_t>(valueLength_);
  slot.levels = static_cast<uint8_t>(levels);
  slot.leaf = static_cast<uint8_t>(leafLevel_) | (valueLinks_ ? ValueMemoSlot::kLinked : 0);
  slot.top = top;
  slot.bottom = bottom;
}

void SuperItems::CutReplayedValue_E() {
  repeatedAs_ = 0;
  // A repeated value is cut in a copy of its own; the kept text stays.
  CopyToCut_E();
  CHECK_E_VOID(ts);
  const long at = level, previous = previousSuperitemNum, previousAt = previousLevel;
  const bool links = computeSubitems;
  replaying_ = false;
  walkKnown_ = false;
  // The walk is kept again once it has the new level.
  recordValue_ = true;
  Init_E();
  CHECK_E_VOID(ts);
  level = at;
  previousSuperitemNum = previous;
  previousLevel = previousAt;
  computeSubitems = links;
  if (level >= 0) ComputeCurrentText();
}

void SuperItems::Restart() {
  repeatedAs_ = 0;
  if (replaying_)
    StartAt(leafLevel_);
  else
    RestartWalk();
}

const char *SuperItems::CurrentText() {
  repeatedAs_ = 0;
  if (replaying_) {
    CutReplayedValue_E();
    if (ts.errorOccurred) return "";
  }
  return currentSuperitem;
}

void SuperItems::GrowTextMemo() {
  MemoTable<TextMemoEntry> old(textMemo_.size() * 2);
  old.swap(textMemo_);
  size_t mask = textMemo_.size() - 1;
  for (TextMemoEntry &entry : old)
    if (entry.item) textMemo_[entry.hash & mask] = std::move(entry);
  memoLookups_ = memoMisses_ = 0;
}

void SuperItems::PresetFlatLevels() {
  const uint64_t hash = MemoHash(itemvalue, valueLength_);
  const TextMemoEntry &entry = textMemo_[hash & (textMemo_.size() - 1)];
  // A text the memo holds has no NUL, so neither has a value found there.
  if (!entry.Holds(hash, itemvalue, valueLength_)) return;
  // The look-up the walk would have made (a miss is counted by the walk).
  memoLookups_++;
  // Levels 0 and 1, unvisited, as GrowLevels(1) makes them: a flat value
  // comes here with none (SetItemValue, ReplayValue cleared them), and the
  // array mostly has room for them already.
  if (numLevels == 0 && superitems.size() >= 2) {
    superitems[0] = -1;
    numLevels = 2;
  } else {
    GrowLevels(1);
  }
  superitems[1] = entry.item;
  if (const uint32_t parent = MemoParent(entry.item)) superitems[0] = parent;
}

uint32_t SuperItems::ItemOfText_E(const char *text) {
  size_t length = std::strlen(text);
  if (!memoEnabled_) return GetNumFromItem_E(ts, dbfieldnum, text, length);
  uint64_t hash = MemoHash(text, length);
  memoLookups_++;
  TextMemoEntry *entry = &textMemo_[hash & (textMemo_.size() - 1)];
  if (entry->Holds(hash, text, length)) return entry->item;
  uint32_t item = GetNumFromItem_E(ts, dbfieldnum, text, length);
  if (ts.errorOccurred || !item || length > 0xffffffffu) return item;
  // As many misses as entries, and at least one look-up in four a miss:
  // the field's values do not fit.
  if (++memoMisses_ >= textMemo_.size() && memoMisses_ * 4 >= memoLookups_ &&
      textMemo_.size() < (kLargestTextMemo >> ts.cacheShift)) {
    GrowTextMemo();
    entry = &textMemo_[hash & (textMemo_.size() - 1)];
  }
  entry->Set(hash, item, text, length);
  return item;
}

void SuperItems::TextMemoEntry::Set(uint64_t h, uint32_t n, const char *text, size_t size) {
  hash = h;
  item = n;
  length = static_cast<uint32_t>(size);
  if (size <= kInlineBytes) {
    longText.reset();
    std::memcpy(inlineText, text, size);
  } else {
    longText.reset(new char[size]);
    std::memcpy(longText.get(), text, size);
  }
}

uint32_t SuperItems::ParentOf(uint32_t n) {
  if (!memoEnabled_) return GetSuperItemCache(ts, dbfieldnum, n);
  if (const uint32_t known = MemoParent(n)) return known;
  uint32_t parent = GetSuperItemCache(ts, dbfieldnum, n);
  // A cached parent never changes while the tables stand, so it is kept.
  if (parent) MemoizeParent(n, parent);
  return parent;
}

void SuperItems::SetParent(uint32_t n, uint32_t parent) {
  if (!memoEnabled_) return SetSuperItemCache(ts, dbfieldnum, n, parent);
  if (MemoParent(n) == parent) return;
  walkKnown_ = false;
  SetSuperItemCache(ts, dbfieldnum, n, parent);
  MemoizeParent(n, parent);
}

SuperItems::SuperItems(ThreadStruct &thread, long field, const char *value, bool subitems)
    : ts(thread), dbfieldnum(field) {
  facts = GetDatabaseFieldFacts_E(ts, field);
  suppressTop = facts.suppressTop;
  suppressBottom = facts.suppressBottom ? facts.suppressBottom : kNoBottomLimit;
  alwaysIncludeLeaves = facts.includeBottom;
  SetItemValue(value, subitems);
}

void SuperItems::SetItemValue(const char *value, bool subitems) {
  SetItemValue(std::string_view(value ? value : ""), subitems);
}

void SuperItems::SetItemValue(std::string_view value, bool subitems) {
  size_t length = value.size();
  repeatedAs_ = 0;
  computeSubitems = subitems;
  replaying_ = recordValue_ = false;
  if (memoEnabled_) {
    // The item tables change only between walks, so the memo is checked
    // once per value.
    CheckMemo();
    // A walk that met one item on two levels in a row differs from its
    // repeats, so its items are not kept for the next value.
    sameAsLast_ = lastUsable_ && !sameItemTwice_ && length == valueText_.size() &&
                  SameBytes(value.data(), valueText_.data(), length);
    if (!sameAsLast_) valueText_.Assign(value.data(), length);
    // The walker's own copy is read until a walk cuts it (CopyToCut_E).
    itemvalue = valueText_.data();
  } else {
    char *copy = CopyToTempString_E(ts, value.data(), static_cast<unsigned long>(length));
    itemvalue = copy ? copy : const_cast<char *>("");
    if (!copy) length = 0;
    sameAsLast_ = false;
  }
  lastLinks_ = valueLinks_;
  valueLinks_ = subitems;
  sameItemTwice_ = false;
  valueLength_ = length;
  currentSuperitem = itemvalue;
  previousSuperitemNum = -1;
  previousLevel = -1;
  if (!sameAsLast_) {
    walkKnown_ = false;
    numLevels = 0;
  }
  // What kind the value is (an IP number) is seen by Init_E, when it cuts.
}

void SuperItems::CopyToCut_E() {
  if (flat_ || itemvalue != valueText_.data()) return;
  char *copy = CopyToTempString_E(ts, valueText_.data(), static_cast<unsigned long>(valueText_.size()));
  if (!copy) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  itemvalue = copy;
  currentSuperitem = copy;
}

void SuperItems::DisableSuppression() {
  repeatedAs_ = 0;
  suppressTop = 0;
  suppressBottom = kNoBottomLimit;
}

void SuperItems::GrowLevels(long to) {
  if (to < numLevels) return;
  // The array keeps its size from value to value; the levels past
  // numLevels are an earlier value's and are made unvisited.
  const size_t size = static_cast<size_t>(to) + 1;
  if (superitems.size() < size) superitems.resize(size);
  std::fill(superitems.begin() + numLevels, superitems.begin() + static_cast<long>(size), -1);
  numLevels = to + 1;
}

void SuperItems::StartAt(long leaf) {
  repeatedAs_ = 0;
  leafLevel_ = leaf;
  level = leaf + 1;
  previousSuperitemNum = -1;
  previousLevel = -1;
  NextSuperItem();
}

void SuperItems::NextSuperItem() {
  repeatedAs_ = 0;
  if (level >= 0) {
    if (level >= numLevels) GrowLevels(level);
    previousSuperitemNum = superitems[static_cast<size_t>(level)];
    previousLevel = level;
  }
  level = LevelBelow(level);
  // A replayed walk has no text to cut until it needs one.
  if (level >= 0 && !replaying_) ComputeCurrentText();
}

long SuperItems::GetCurrentSuperItem() {
  repeatedAs_ = 0;
  if (level < 0) return -1;
  if (level >= numLevels) GrowLevels(level);
  long r = superitems[static_cast<size_t>(level)];
  // The cache holds only direct parents (the level right above), so walks
  // with and without suppression read the same links.
  bool direct = previousLevel == level + 1;
  if (r == -1) {
    walkKnown_ = false;
    if (replaying_) {
      CutReplayedValue_E();
      if (ts.errorOccurred) return 0;
    }
    if (previousSuperitemNum > 0 && direct) {
      uint32_t cached = ParentOf(static_cast<uint32_t>(previousSuperitemNum));
      if (cached) {
        superitems[static_cast<size_t>(level)] = cached;
        if (level == 0 && recordValue_) RecordValue();
        return cached;
      }
    }
    r = level == 0 ? 1 : ItemOfText_E(currentSuperitem);
    if (ts.errorOccurred) return 0;
    // Two adjacent levels with one text are one item, never its own parent.
    if (computeSubitems && previousSuperitemNum > 0 && r > 0 && r != previousSuperitemNum) {
      AddSubitem_E(ts, dbfieldnum, static_cast<unsigned long>(r),
                   static_cast<unsigned long>(previousSuperitemNum));
      if (ts.errorOccurred) return 0;
    }
  }
  if (level == 0) computeSubitems = false;
  // Such a walk differs from its repeats (the parent cache then skips the
  // repeated level): it is never replayed.
  if (previousSuperitemNum > 0 && r == previousSuperitemNum) {
    sameItemTwice_ = true;
    walkKnown_ = false;
  }
  if (previousSuperitemNum > 0 && r > 0 && r != previousSuperitemNum && direct) {
    // Mostly a link the memo already holds.
    const size_t n = static_cast<size_t>(previousSuperitemNum);
    if (!memoEnabled_ || MemoParent(n) != static_cast<uint32_t>(r))
      SetParent(static_cast<uint32_t>(previousSuperitemNum), static_cast<uint32_t>(r));
  }
  superitems[static_cast<size_t>(level)] = r;
  if (level == 0 && recordValue_) RecordValue();
  return r;
}

bool SuperItems::FindKnownWalk() {
  repeatedAs_ = 0;
  walkKnown_ = false;
  // As a repeat of the value will find it: the value's walk is the one its
  // repeat keeps (SetItemValue, ReplayValue).
  if (!memoEnabled_ || recordValue_ || sameItemTwice_ || !lastUsable_ || suppressTop != lastSuppressTop_ ||
      suppressBottom != lastSuppressBottom_)
    return false;
  walk_.clear();
  // The walk as Restart and NextSuperItem make it, GetCurrentSuperItem's
  // tests at each level: every item known, no two in a row alike, every
  // direct parent already the one kept.
  const long above = leafLevel_ + 1;
  long first = flat_ ? leafLevel_ : LevelBelow(above);
  long previous = !flat_ && above < numLevels ? superitems[static_cast<size_t>(above)] : -1;
  long previousAt = flat_ ? -1 : above;
  for (long at = first; at >= 0; at = LevelBelow(at)) {
    if (at >= numLevels) return false;
    const long r = superitems[static_cast<size_t>(at)];
    if (r <= 0) return false;
    if (previous > 0) {
      if (r == previous) return false;
      const size_t n = static_cast<size_t>(previous);
      if (previousAt == at + 1 && MemoParent(n) != static_cast<uint32_t>(r)) return false;
    }
    walk_.push_back(static_cast<uint32_t>(r));
    previous = r;
    previousAt = at;
  }
  walkKnown_ = true;
  walkTop_ = suppressTop;
  walkBottom_ = suppressBottom;
  walkFirst_ = first;
  return true;
}

bool SuperItems::RepeatWalkOf(std::string_view value, bool same, bool subitems, bool useSuppression) {
  const long top = useSuppression ? facts.suppressTop : 0;
  const long bottom = useSuppression && facts.suppressBottom ? facts.suppressBottom : kNoBottomLimit;
  // The memo still stands (CheckMemo would keep it).
  DatabaseInfo *info = ts.globals ? ts.globals->databaseInfo : nullptr;
  if (info != memoInfo_ ||
      (info ? info->itemTablesGeneration.load(std::memory_order_acquire) : 0) != memoGeneration_)
    return false;
  // The walk known with the suppression asked for; or the last walk, once
  // finished with it, found as the value set again would find it
  // (SetWalkedSuperItems_E keeps its items, then KnownWalk).
  if (walkKnown_) {
    if (walkTop_ != top || walkBottom_ != bottom) return false;
  } else if (suppressTop != top || suppressBottom != bottom || !FindKnownWalk()) {
    return false;
  }
  if (!same) {
    if (!WalksAlike(value, walkFirst_)) return false;
    valueText_.Assign(value.data(), value.size());
  }
  // What SetItemValue, then ReplayValue (or, for a flat value, Init_E) do
  // for the last value again.  Its text is the one kept; a walk that cuts
  // it copies it first (CutReplayedValue_E).
  itemvalue = valueText_.data();
  currentSuperitem = itemvalue;
  computeSubitems = subitems;
  recordValue_ = false;
  sameAsLast_ = true;
  lastLinks_ = valueLinks_;
  valueLinks_ = subitems;
  valueLength_ = valueText_.size();
  suppressTop = top;
  suppressBottom = bottom;
  level = walkFirst_;
  // Done again with the same settings, this leaves the walker the same
  // once the links it keeps are the ones wanted.
  repeatedAs_ = lastLinks_ == subitems ? RepeatCode(subitems, useSuppression) : 0;
  if (flat_) {
    replaying_ = false;
    previousSuperitemNum = -1;
    previousLevel = -1;
    return true;
  }
  replaying_ = true;
  const long above = leafLevel_ + 1;
  if (above >= numLevels) GrowLevels(above);
  previousSuperitemNum = superitems[static_cast<size_t>(above)];
  previousLevel = above;
  return true;
}

void SuperItems::Print(std::ostream &out, SuperItems &s) {
  out << "SuperItems[dbfieldnum=" << s.dbfieldnum << "; itemvalue=" << s.itemvalue << "; level=" << s.level
      << "; superitemsArraySize: " << s.superitems.capacity() << "; numLevels: " << s.numLevels
      << "; computeSubitems: " << s.computeSubitems << "; previousSuperitemNum: " << s.previousSuperitemNum
      << "; alwaysIncludeLeaves: " << s.alwaysIncludeLeaves << "; currentSuperitem: " << s.currentSuperitem
      << "\n";
}

// --- Date/time values: dd/Mon/yyyy hh:mm:ss, levels mask the finer parts.

namespace {

const int kDateTimePositions[15] = {0, 1, 3, 4, 5, 7, 8, 9, 10, 12, 13, 15, 16, 18, 19};
constexpr size_t kDateTimeLength = 20;

// The leaf level of a valid date/time: the finest part not masked.
long DateTimeLeaf(const char *text) {
  return text[19] != '_'   ? 6
         : text[16] != '_' ? 5
         : text[13] != '_' ? 4
         : text[0] != '_'  ? 3
         : text[3] != '_'  ? 2
                           : 1;
}

// Masks the parts of a valid date/time finer than level (1 to 5).
void MaskDateTime(char *text, long level) {
  auto mask = [&](int from, int to) {
    for (int i = from; i <= to; i++) text[i] = '_';
  };
  if (level <= 5) mask(18, 19);
  if (level <= 4) mask(15, 16);
  if (level <= 3) mask(12, 13);
  if (level <= 2) mask(0, 1);
  if (level <= 1) mask(3, 5);
}

}  // namespace

SuperItemsDateTime::SuperItemsDateTime(ThreadStruct &ts, long field, const char *value, bool subitems)
    : SuperItems(ts, field, value, subitems) {
  walksAlike_ = true;
}

void SuperItemsDateTime::Init_E() {
  currentSuperitem = itemvalue;
  validDateTime = std::strlen(itemvalue) == kDateTimeLength;
  if (!validDateTime && itemvalue[0]) {
    char *corrupt = CopyToTempString_E(ts, "{corrupt}");
    CHECK_E_VOID(ts);
    itemvalue = corrupt;
    currentSuperitem = itemvalue;
  }
  if (validDateTime) {
    for (int i = 0; i < 15; i++) savedChars[i] = itemvalue[kDateTimePositions[i]];
    itemvalue[11] = ' ';
  }
  RestartWalk();
}

void SuperItemsDateTime::RestartWalk() {
  long leaf = 0;
  if (validDateTime) {
    for (int i = 0; i < 15; i++) itemvalue[kDateTimePositions[i]] = savedChars[i];
    leaf = DateTimeLeaf(itemvalue);
  }
  currentSuperitem = itemvalue;
  StartAt(leaf);
}

void SuperItemsDateTime::ComputeCurrentText() {
  currentSuperitem = itemvalue;
  if (!validDateTime || level <= 0) return;
  MaskDateTime(itemvalue, level);
}

// Two valid date/times of one leaf walk alike from level first on when
// their texts there, masked as ComputeCurrentText masks them, are one.
bool SuperItemsDateTime::WalksAlike(std::string_view value, long first) const {
  const WalkerText &last = ValueText();
  if (value.size() != kDateTimeLength || last.size() != kDateTimeLength || first < 1) return false;
  if (std::memchr(value.data(), '\0', kDateTimeLength) || std::memchr(last.data(), '\0', kDateTimeLength))
    return false;
  if (DateTimeLeaf(value.data()) != DateTimeLeaf(last.data())) return false;
  char a[kDateTimeLength], b[kDateTimeLength];
  std::memcpy(a, value.data(), kDateTimeLength);
  std::memcpy(b, last.data(), kDateTimeLength);
  a[11] = b[11] = ' ';
  MaskDateTime(a, first);
  MaskDateTime(b, first);
  return std::memcmp(a, b, kDateTimeLength) == 0;
}

// --- Flat values: the value and the root.

void SuperItemsFlat::Init_E() {
  currentSuperitem = itemvalue;
  RestartWalk();
}

void SuperItemsFlat::RestartWalk() {
  repeatedAs_ = 0;
  leafLevel_ = 1;
  level = 1;
  previousSuperitemNum = -1;
  previousLevel = -1;
  currentSuperitem = itemvalue;
}

void SuperItemsFlat::ComputeCurrentText() {
  currentSuperitem = itemvalue;
}

// --- Walkers by field type.

SuperItems *GetSuperItems_E(ThreadStruct &ts, long f, const char *value, bool computeSubitems,
                            bool useSuppression) {
  DatabaseFieldFacts facts = GetDatabaseFieldFacts_E(ts, f);
  CHECK_E(ts, nullptr);
  SuperItems *walker;
  switch (facts.logFieldType) {
    case kLogFieldTypePage:
    case kLogFieldTypeHierarchical:
      walker = new SuperItemsHierarchical(ts, f, value, computeSubitems);
      break;
    case kLogFieldTypeUrl:
      walker = new SuperItemsURL(ts, f, value, computeSubitems);
      break;
    case kLogFieldTypeDateTime:
      walker = new SuperItemsDateTime(ts, f, value, computeSubitems);
      break;
    case kLogFieldTypeHost:
      walker = new SuperItemsHost(ts, f, value, computeSubitems);
      break;
    default:
      walker = new SuperItemsFlat(ts, f, value, computeSubitems);
  }
  if (!useSuppression) walker->DisableSuppression();
  if (!ts.errorOccurred) walker->Init_E();
  if (!ts.errorOccurred) walker->Restart();
  if (ts.errorOccurred) {
    delete walker;
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return nullptr;
  }
  return walker;
}

SuperItems *SetSuperItems_E(ThreadStruct &ts, long f, const char *value, bool computeSubitems,
                            bool useSuppression) {
  return SetSuperItems_E(ts, f, std::string_view(value ? value : ""), computeSubitems, useSuppression);
}

SuperItems *SetWalkedSuperItems_E(ThreadStruct &ts, long f, std::string_view value, bool computeSubitems,
                                  bool useSuppression) {
  if (f < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  // A field without its walker yet may come with more fields.
  if (static_cast<size_t>(f) >= ts.superItems.size() || !ts.superItems[static_cast<size_t>(f)]) {
    size_t wanted = static_cast<size_t>(NumDatabaseFields(ts)) + 1;
    if (ts.superItems.size() < wanted) ts.superItems.resize(wanted, nullptr);
  }
  if (static_cast<size_t>(f) >= ts.superItems.size()) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  SuperItems *&walker = ts.superItems[static_cast<size_t>(f)];
  if (!walker) {
    walker = GetSuperItems_E(ts, f, value.data(), computeSubitems, useSuppression);
    CHECK_E(ts, nullptr);
    ts.walkersMade++;
    walker->EnableMemo();
    return walker;
  }
  walker->SetItemValue(value, computeSubitems);
  walker->suppressTop = walker->facts.suppressTop;
  walker->suppressBottom = walker->facts.suppressBottom ? walker->facts.suppressBottom : kNoBottomLimit;
  if (!useSuppression) walker->DisableSuppression();
  if (walker->ReplayValue()) return walker;
  walker->CopyToCut_E();
  CHECK_E(ts, nullptr);
  // Every Init_E ends with a Restart.
  walker->Init_E();
  CHECK_E(ts, nullptr);
  return walker;
}

SuperItems *SetSuperItems_E(ThreadStruct &ts, long f, std::string_view value, bool computeSubitems,
                            bool useSuppression) {
  // Mostly the walker's last value again.
  if (f >= 0 && static_cast<size_t>(f) < ts.superItems.size()) {
    SuperItems *walker = ts.superItems[static_cast<size_t>(f)];
    if (walker && walker->RepeatKnownWalk(value, computeSubitems, useSuppression)) return walker;
  }
  return SetWalkedSuperItems_E(ts, f, value, computeSubitems, useSuppression);
}
