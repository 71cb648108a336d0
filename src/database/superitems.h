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
// ResetTempString.  Not copyable.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/sstring.h"
#include "database/database_hooks.h"

struct ThreadStruct;

class SuperItems {
 public:
  SuperItems(ThreadStruct &ts, long field, const char *value, bool computeSubitems);
  virtual ~SuperItems() = default;
  SuperItems(const SuperItems &) = delete;
  SuperItems &operator=(const SuperItems &) = delete;

  virtual void Init_E() = 0;
  void SetItemValue(const char *value, bool computeSubitems);
  virtual void Restart() = 0;
  // The item of the current level (interned and linked as needed); -1 when
  // the walk is over; 0 after a failure.
  long GetCurrentSuperItem();
  void NextSuperItem();
  long GetCurrentSuperItemLevel() const { return level; }
  const char *CurrentText() const { return currentSuperitem; }
  void DisableSuppression();
  static void Print(std::ostream &out, SuperItems &items);
  // Keeps a memo of the item numbers this walker has looked up (its texts
  // and its items' direct parents), so that a value seen before costs no
  // look-up in the shared item table and no lock.  The thread's reusable
  // walkers use it; a one-off walk does not need it.
  void EnableMemo() {
    memoEnabled_ = true;
    CheckMemo();
  }

 protected:
  virtual void ComputeCurrentText() = 0;
  virtual void CheckSpecialValue() {}
  // Positions the walk at the first visited level below leaf + 1.
  void StartAt(long leaf);
  void GrowLevels(long to);

 private:
  // The item number of the text (interned when new), through the memo.
  uint32_t ItemOfText_E(const char *text);
  // The direct parent of item n from the shared cache (0 = none yet), and
  // its setting, through the memo.
  uint32_t ParentOf(uint32_t n);
  void SetParent(uint32_t n, uint32_t parent);
  // Drops the memo when the item tables were remade since it was filled.
  void CheckMemo();

  struct TextMemoEntry {
    uint64_t hash = 0;
    uint32_t item = 0;
    std::string text;
  };
  bool memoEnabled_ = false;
  const void *memoInfo_ = nullptr;
  uint64_t memoGeneration_ = 0;
  std::vector<TextMemoEntry> textMemo_;  // direct-mapped by hash
  // Look-ups and misses since the memo last grew: a field of many distinct
  // values (pages, referrers, hosts) doubles its memo while it misses often.
  uint64_t memoLookups_ = 0, memoMisses_ = 0;
  void GrowTextMemo();
  std::vector<uint32_t> parentMemo_;     // by item number; 0 = not known

 public:
  ThreadStruct &ts;
  long dbfieldnum;
  char *itemvalue = nullptr;
  long level = 0;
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
};

// Pages and hierarchical fields: cut at up to three divider characters.
class SuperItemsHierarchical : public SuperItems {
 public:
  SuperItemsHierarchical(ThreadStruct &ts, long field, const char *value, bool computeSubitems);
  void Init_E() override;
  void Restart() override;

 protected:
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
  void Restart() override;

 protected:
  void ComputeCurrentText() override;
};

class SuperItemsURL : public SuperItems {
 public:
  SuperItemsURL(ThreadStruct &ts, long field, const char *value, bool computeSubitems);
  void Init_E() override;
  void Restart() override;

 protected:
  void ComputeCurrentText() override;

 public:
  char *savedPosition = nullptr;
  char savedChar = 0;
  std::vector<char *> boundaryPositions;
  bool endsAtBoundary = false;
};

class SuperItemsDateTime : public SuperItems {
 public:
  using SuperItems::SuperItems;
  void Init_E() override;
  void Restart() override;

 protected:
  void ComputeCurrentText() override;

 public:
  bool validDateTime = false;
  char savedChars[15] = {};
};

class SuperItemsFlat : public SuperItems {
 public:
  using SuperItems::SuperItems;
  void Init_E() override;
  void Restart() override;

 protected:
  void ComputeCurrentText() override;
};

// A new walker for the value, owned by the caller; null on failure.
SuperItems *GetSuperItems_E(ThreadStruct &ts, long f, const char *value, bool computeSubitems,
                            bool useSuppression);
// Sets the thread's reusable walker of field f to the value.
SuperItems *SetSuperItems_E(ThreadStruct &ts, long f, const char *value, bool computeSubitems,
                            bool useSuppression);
