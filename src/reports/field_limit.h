// FieldLimit: the restriction of one database field of a page to a list of
// its items.  A list of exactly the field's root item (item 1) means no
// restriction; an empty list admits nothing.
//
// A limit is made from one item number or from a limit text: item texts or
// "*" item numbers separated by ";", "matches:" and a wildcard, "regexp:"
// and a POSIX extended expression, or "daterange:" and two date/times joined
// by "-".  Wildcards, expressions and date ranges are evaluated once, when
// the limit is made, into the item list; their texts are kept so that the
// limit is written back in the form it was given.
//
// A limit belongs to the thread context it was made with and is valid only
// while that thread's database is open (its numbers are that database's).
// The iteration calls keep their position in the limit, so a limit serves
// one iteration at a time.  Not for sharing between threads.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;

class FieldLimit {
 public:
  // The field limited to one item; item 0 is an internal fault.
  FieldLimit(ThreadStruct &ts, unsigned long field, unsigned long item);
  // The field limited as the limit text says; on failure the limit is still
  // a valid object and the thread's error is set.
  FieldLimit(ThreadStruct &ts, unsigned long field, const char *text);
  // The field limited to exactly these items; none admits nothing.
  FieldLimit(ThreadStruct &ts, unsigned long field, std::vector<uint32_t> list);
  // Copies of the field, the texts and the items (not the iteration state).
  FieldLimit(const FieldLimit &other);
  explicit FieldLimit(const FieldLimit *other);
  FieldLimit &operator=(const FieldLimit &) = delete;
  ~FieldLimit() = default;

  unsigned long GetSingleLimitItemNum_E() const;
  void SetSingleLimitItemNum(unsigned long item);
  // False when the limit is exactly the field's root: the database root
  // when againstDatabaseRoot, else the profile's apparent root.
  bool IsLimited_E(bool againstDatabaseRoot) const;
  // The single item, or the nearest item that encloses every item.
  unsigned long GetSingleEnclosingItemNum_E();
  // Replaces the items by their nearest common super item (a single item by
  // its parent, unless it is the apparent root).
  bool Broaden_E();

  unsigned long GetNumLimitItems() const { return static_cast<unsigned long>(items.size()); }
  // The items in list order; 0 at the end.
  unsigned long GetFirstLimitItemNum();
  unsigned long GetNextLimitItemNum();

  // The rows of a table of the field under this limit: the items of a list
  // of several (or none), else the direct subitems of the one item in
  // ascending order.  slot names the thread's subitem buffer used.
  unsigned long GetNumSubitems_E(unsigned long slot);
  unsigned long GetFirstSubitem_E(unsigned long slot);
  unsigned long GetNextSubitem_E();

  // Flags indexed by item number marking every bottom-level item under the
  // limit; in the thread's subitem buffer 0, valid until it is used again.
  bool *GetLeavesBelow_E();
  // Marks the database leaves under every item (indexed by item number).
  void GetDBLeavesBelow_E(std::vector<uint32_t> &collection);
  // Whether every item of other lies inside some item of this limit (an
  // item contains itself); true when other has no items, false when only
  // this limit has none.
  bool Contains_E(FieldLimit &other);

  bool operator==(const FieldLimit &other) const;
  bool operator!=(const FieldLimit &other) const { return !(*this == other); }

  // The four text forms: the entry of the page filter text (empty for the
  // unrestricted field), the sentence of the filter summary, the short label
  // of a link, and the link text that also keys static date directories.
  sstring GetLimitAsNumbers_E() const;
  // The machine form with "," and ";" inside its texts escaped, as the
  // entry of the page filter text.
  sstring GetLimitAsFilterEntry_E() const;
  sstring GetLimitDescription_E() const;
  sstring GetLimitAsLabel_E() const;
  sstring GetLimitAsString_E() const;
  // "n", or "(a, b, c)".
  sstring AsNumberList() const;

  unsigned long DatabaseFieldNum() const { return dbFieldNum; }
  bool NewerThanDatabase() const { return newerThanDatabase; }
  const sstring &Wildcard() const { return wildcard; }
  const sstring &RegularExpression() const { return regularExpression; }
  const sstring &DateRangeStart() const { return dateRangeStart; }
  const sstring &DateRangeEnd() const { return dateRangeEnd; }
  const std::vector<uint32_t> &Items() const { return items; }

 private:
  // Collects the items of the field whose text matches the expression.
  void CollectMatching_E(const sstring &expression);
  void CollectDateRange_E(const char *range);
  void CollectList_E(const char *text);
  // Collects the items of the date/time field that lie inside the period
  // the masked text names.
  void CollectInsideInterval_E(const sstring &interval);
  // Drops the root from a list of several, repeated items and items that
  // lie inside another listed item; the rest keep their order.
  void Reduce_E();
  sstring MachineForm_E(bool escaped) const;
  sstring ItemText_E(unsigned long item) const;
  sstring DisplayName_E(unsigned long item) const;
  sstring FieldName_E() const;
  sstring DateTimeListDescription_E(const sstring &label) const;
  sstring JoinedDescription_E(const sstring &label, const std::vector<sstring> &shown) const;

  ThreadStruct *ts;
  std::vector<uint32_t> items;
  unsigned long dbFieldNum;
  long nextItemIndex = 0;
  bool *subitemCursor = nullptr, *subitemEnd = nullptr, *subitemBegin = nullptr;
  bool newerThanDatabase = false;
  sstring wildcard;
  sstring regularExpression;
  sstring dateRangeStart;
  sstring dateRangeEnd;
  // The texts of a list in which a period of the date/time field that is
  // no item stood for the items inside it: the limit is written back as
  // these texts.
  std::vector<sstring> listTexts;
  // The texts of a list that name no item of the field: they admit
  // nothing, and the description still names them.
  std::vector<sstring> absentTexts;
};

// Writes the description.
std::ostream &operator<<(std::ostream &out, const FieldLimit &limit);

// Sorts item numbers of the date/time database field by the start of their
// intervals; a failed lookup leaves the thread's error set.
void SortDateItemsChronologically(ThreadStruct &ts, std::vector<uint32_t> &items);
