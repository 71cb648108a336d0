/*
 * Turns a filter on one database field into a list of item numbers, and turns it back into filter
 * text or a readable description. The text constructor picks a collector by the text's prefix, and
 * Reduce_E then removes repeated and enclosed items; the other constructors take their items as
 * given. Patterns, ranges and some listed texts are kept beside the items, and the text methods
 * look at them first. The walks over items and subitems keep their position in the object, so a
 * walk begins with its "First" call. Failures are set on the thread, where a returned 0 or empty
 * text may also be an ordinary result.
 */
#include "reports/field_limit.h"

#include <regex.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <unordered_set>

#include "config/field_lookups.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/page_regexp.h"
#include "core/pithreads.h"
#include "core/thread_struct.h"
#include "database/compute_subs.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "database/superitems.h"
#include "language/docs.h"
#include "options/field_roles.h"

namespace {

// The escapes of "," and ";" inside the texts of a page filter text.
sstring UndoFilterEscapes(ThreadStruct &ts, sstring text) {
  // Both escapes begin with "_-", so a text without it needs no replacing. For example,
  // "a_-COMMA-_b" becomes "a,b"; MachineForm_E does the reverse.
  if (!text.contains("_-")) return text;
  text.ReplaceAll_E(ts, "_-COMMA-_", ",");
  text.ReplaceAll_E(ts, "_-SEMI-_", ";");
  return text;
}

sstring Expand_E(ThreadStruct &ts, const char *text) {
  const char *expanded = ProcessDocPage_E(ts, text);
  CHECK_E(ts, sstring());
  return expanded;
}

// The result reflects the error state of the thread, so a caller can return as soon as it gets
// false.
bool SetVariable_E(ThreadStruct &ts, const char *name, const sstring &value) {
  SetLanguageModuleLocalVariable_E(ts, name, InertText(value));
  return !ts.errorOccurred;
}

long RoleField(ThreadStruct &ts, DBFieldRole role) {
  return DBFieldNum(*ts.globals, role);
}

// A date/time text, whole or masked from some unit down:
// "dd/Mmm/yyyy hh:mm:ss" with "_" in the parts left out.
bool IsDateTimeText(const char *text) {
  static const char kShape[] = "99/aaa/yyyy 99:99:99";
  // The length is settled first, so the loop below can index the text by the shape's positions.
  // "__/Mar/2024 __:__:__" fits as a masked month; a masked year does not, since the year must be
  // digits.
  if (std::strlen(text) != sizeof kShape - 1) return false;
  for (size_t i = 0; i < sizeof kShape - 1; i++) {
    // The character tests of the C library are undefined for negative values, which a plain char
    // above 127 may have.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    bool fits;
    switch (kShape[i]) {
      case 'y':
        fits = std::isdigit(c);
        break;
      case '9':
        fits = std::isdigit(c) || c == '_';
        break;
      case 'a':
        fits = std::isalpha(c) || c == '_';
        break;
      default:
        fits = c == static_cast<unsigned char>(kShape[i]);
    }
    if (!fits) return false;
  }
  return true;
}

// A compiled expression for matching item texts, freed with the limit's
// collection pass.
class CompiledExpression {
 public:
  explicit CompiledExpression(ThreadStruct &ts) : ts_(ts) {}

  bool Compile_E(const sstring &pattern) { return expression_.Compile_E(ts_, pattern); }
  bool Matches(const char *text) { return expression_.Matches(ts_, text); }

 private:
  // The thread is held by reference, so the expression must not outlive it.
  ThreadStruct &ts_;
  PageRegexp expression_;
};

}  // namespace

FieldLimit::FieldLimit(ThreadStruct &thread, unsigned long field, unsigned long item)
    : ts(&thread), dbFieldNum(field) {
  // Item numbers start at 1. Zero raises an error and leaves the list empty.
  if (item == 0) {
    RAISE_INTERNAL_ERROR(thread);
    return;
  }
  items.push_back(static_cast<uint32_t>(item));
}

FieldLimit::FieldLimit(ThreadStruct &thread, unsigned long field, const char *text)
    : ts(&thread), dbFieldNum(field) {
  // A null or empty text stands for item 1, the item that Reduce_E drops as soon as others are
  // listed beside it.
  if (!text || !*text) text = "*1";
  if (!std::strncmp(text, "matches:", 8)) {
    // The pattern is kept with its escapes undone, and the text methods show it in place of the
    // items it matched.
    wildcard = UndoFilterEscapes(thread, text + 8);
    CHECK_E_VOID(thread);
    CollectMatching_E(ConvertWildcardPatternToRegularExpression(wildcard, false));
  } else if (!std::strncmp(text, "regexp:", 7)) {
    regularExpression = UndoFilterEscapes(thread, text + 7);
    CHECK_E_VOID(thread);
    CollectMatching_E(regularExpression);
  } else if (!std::strncmp(text, "daterange:", 10)) {
    CollectDateRange_E(text + 10);
  } else {
    // A text with none of the three prefixes is read as a list separated by semicolons.
    CollectList_E(text);
  }
  CHECK_E_VOID(thread);
  Reduce_E();
}

// The list is taken as it is: nothing is reduced or checked, and an empty list stays empty, which
// admits nothing.
FieldLimit::FieldLimit(ThreadStruct &thread, unsigned long field, std::vector<uint32_t> list)
    : ts(&thread), items(std::move(list)), dbFieldNum(field) {}

// Copies the items and the texts but not the position of a running walk, so the copy needs its own
// "First" call. GetSingleEnclosingItemNum_E relies on the copy being independent of its source.
FieldLimit::FieldLimit(const FieldLimit &other)
    : ts(other.ts),
      items(other.items),
      dbFieldNum(other.dbFieldNum),
      wildcard(other.wildcard),
      regularExpression(other.regularExpression),
      dateRangeStart(other.dateRangeStart),
      dateRangeEnd(other.dateRangeEnd),
      listTexts(other.listTexts),
      absentTexts(other.absentTexts) {}

FieldLimit::FieldLimit(const FieldLimit *other) : FieldLimit(*other) {}

void FieldLimit::CollectMatching_E(const sstring &expression) {
  CompiledExpression compiled(*ts);
  // With a pattern that does not compile, the list stays empty.
  if (!compiled.Compile_E(expression)) return;
  uint32_t count = NumItems(*ts, static_cast<long>(dbFieldNum));
  // Item numbers run from 1 to count inclusive, so the matches are collected in ascending order.
  for (uint32_t item = 1; item <= count; item++) {
    const char *text = GetItemFromNum_E(*ts, static_cast<long>(dbFieldNum), item);
    CHECK_E_VOID(*ts);
    if (compiled.Matches(text)) items.push_back(item);
  }
}

void FieldLimit::CollectDateRange_E(const char *range) {
  // The first dash splits the range. The date texts use slashes, blanks and colons, so a dash does
  // not occur inside them.
  const char *dash = std::strchr(range, '-');
  if (!dash) {
    SetVariable_E(*ts, "PARAM1", range);
    RAISE_ERROR(*ts, "{ERROR_INVALID_DATERANGE_FILTER}");
    return;
  }
  dateRangeStart = sstring(range, static_cast<unsigned long>(dash - range));
  dateRangeEnd = dash + 1;
  int64_t first = DateTimeToTimeT_E(*ts, dateRangeStart.c_str());
  CHECK_E_VOID(*ts);
  // This is the start of the end's interval. For a masked 03/Mar/2024 it is midnight of that day;
  // the day's 86400 seconds less one are added below, which gives 23:59:59.
  int64_t last = DateTimeToTimeT_E(*ts, dateRangeEnd.c_str());
  CHECK_E_VOID(*ts);
  // A masked end names a whole interval (a day, a month ...): the range runs
  // to the interval's last second, so the last day keeps its hours.
  if (!dateRangeEnd.empty())
    last += static_cast<int64_t>(GetDateTimeIntervalLength(dateRangeEnd.c_str())) - 1;
  long field = static_cast<long>(dbFieldNum);
  uint32_t count = NumItems(*ts, field);
  for (uint32_t item = 1; item <= count; item++) {
    bool interval = HasTrueSubitems_E(*ts, field, item);
    CHECK_E_VOID(*ts);
    // Items with subitems, such as a month above its days, are passed over. Otherwise a month that
    // begins inside the range would bring in days after the range's end.
    if (interval) continue;
    const char *text = GetItemFromNum_E(*ts, field, item);
    CHECK_E_VOID(*ts);
    int64_t start = DateTimeToTimeT_E(*ts, text);
    CHECK_E_VOID(*ts);
    if (start >= first && start <= last) items.push_back(item);
  }
}

// Collects the items that lie wholly inside the interval, at whatever level they are. Days and
// their hours may both be added; Reduce_E later drops the hours, as their day is listed too.
void FieldLimit::CollectInsideInterval_E(const sstring &interval) {
  const long field = static_cast<long>(dbFieldNum);
  const int64_t first = DateTimeToTimeT_E(*ts, interval.c_str());
  CHECK_E_VOID(*ts);
  const int64_t last = first + static_cast<int64_t>(GetDateTimeIntervalLength(interval.c_str())) - 1;
  const uint32_t count = NumItems(*ts, field);
  for (uint32_t item = 1; item <= count; item++) {
    const char *text = GetItemFromNum_E(*ts, field, item);
    CHECK_E_VOID(*ts);
    // Texts that are not dates are skipped before they reach the date conversion, where they could
    // raise an error.
    if (!IsDateTimeText(text)) continue;
    const int64_t start = DateTimeToTimeT_E(*ts, text);
    CHECK_E_VOID(*ts);
    const int64_t end = start + static_cast<int64_t>(GetDateTimeIntervalLength(text)) - 1;
    // Both ends are inclusive: for March, the item of 31 March ends on the month's last second and
    // is still taken.
    if (start >= first && end <= last) items.push_back(item);
  }
}

// Reads a list such as "*12;/index.html" from left to right: item 12 by its number, then the item
// with the text "/index.html".
void FieldLimit::CollectList_E(const char *text) {
  long field = static_cast<long>(dbFieldNum);
  uint32_t count = NumItems(*ts, field);
  // The texts as listed, kept when a period stands for items of its own.
  std::vector<sstring> pieces;
  bool intervalRead = false;
  const char *piece = text;
  while (*piece) {
    const char *end = std::strchr(piece, ';');
    sstring part = end ? sstring(piece, static_cast<unsigned long>(end - piece)) : sstring(piece);
    // Without another semicolon the pointer moves to the terminating null, which ends the loop.
    piece = end ? end + 1 : piece + part.length();
    // "*" and a decimal number is an item number; any other text,
    // "*" alone included, is an item text.
    bool numbered = part.length() > 1;
    for (unsigned long k = 1; numbered && k < part.length(); k++) numbered = part[k] >= '0' && part[k] <= '9';
    // Both conditions are needed: "*12" is a number, while "12", "*" and "*1a" are item texts.
    if (part.startsWith('*') && numbered) {
      unsigned long number = std::strtoul(part.c_str() + 1, nullptr, 10);
      if (number == 0) {
        RAISE_INTERNAL_ERROR(*ts);
        return;
      }
      // A number past the last item becomes item 1 and sets the flag. With 800 items, "*5;*900"
      // gives 5 and 1, and Reduce_E then keeps only 5.
      if (number > count) {
        number = 1;
        newerThanDatabase = true;
      }
      items.push_back(static_cast<uint32_t>(number));
      pieces.push_back(ItemText_E(number));
      CHECK_E_VOID(*ts);
      continue;
    }
    part = UndoFilterEscapes(*ts, part);
    CHECK_E_VOID(*ts);
    // A page request never adds to the database: a text that is not an
    // item of the field adds nothing to the list, so a limit of unknown
    // texts admits nothing.
    bool exists = ItemExists_E(*ts, field, part.c_str());
    CHECK_E_VOID(*ts);
    // The text is noted before it is known whether it exists, so the pieces keep the listed order
    // and include the period that is expanded below.
    pieces.push_back(part);
    if (!exists) {
      // A period of the date/time field whose level the database leaves
      // out (a year above days kept from the day down) stands for the
      // items inside it.
      if (field == RoleField(*ts, kDateTimeDBField) && IsDateTimeText(part.c_str())) {
        CollectInsideInterval_E(part);
        CHECK_E_VOID(*ts);
        intervalRead = true;
      } else {
        absentTexts.push_back(part);
      }
      continue;
    }
    uint32_t number = GetNumFromItem_E(*ts, field, part.c_str());
    CHECK_E_VOID(*ts);
    // The text was just found to exist, so a zero here means the lookups disagree.
    if (number == 0) {
      RAISE_INTERNAL_ERROR(*ts);
      return;
    }
    items.push_back(number);
  }
  // The listed texts are kept only if a period was expanded. The filter is then written as the one
  // period asked for and not as the many items found inside it.
  if (intervalRead) listTexts = std::move(pieces);
}

// Brings the list to its shortest form with the same meaning, keeping the order of what remains.
// For example, 7, 7, 1, 9 becomes 7, 9, and then just 9 if item 7 lies below item 9.
void FieldLimit::Reduce_E() {
  // Repeated items: the first stays.
  std::unordered_set<uint32_t> listed;
  std::vector<uint32_t> unique;
  for (uint32_t item : items)
    if (listed.insert(item).second) unique.push_back(item);
  // Item 1 must leave the set as well as the vector. The walks below climb as far as item 1, and
  // if it were still in the set, they would find every item enclosed and empty the list.
  if (unique.size() >= 2 && listed.erase(1))
    unique.erase(std::remove(unique.begin(), unique.end(), 1u), unique.end());

  // An item below another listed item adds nothing to it.  Walking each
  // item's own hierarchy path once finds every listed item above it.
  std::vector<uint32_t> kept;
  if (unique.size() >= 2) {
    long field = static_cast<long>(dbFieldNum);
    for (uint32_t item : unique) {
      const char *text = GetItemFromNum_E(*ts, field, item);
      CHECK_E_VOID(*ts);
      std::unique_ptr<SuperItems> walk(GetSuperItems_E(*ts, field, text, false, true));
      CHECK_E_VOID(*ts);
      bool inside = false;
      for (long above = walk->GetCurrentSuperItem(); above > 0; above = walk->GetCurrentSuperItem()) {
        // The walk starts at the item itself, so the item must not count as its own enclosing
        // item.
        if (static_cast<uint32_t>(above) != item && listed.count(static_cast<uint32_t>(above))) {
          inside = true;
          break;
        }
        if (above == 1) break;
        walk->NextSuperItem();
      }
      CHECK_E_VOID(*ts);
      if (!inside) kept.push_back(item);
    }
  } else {
    kept = std::move(unique);
  }
  // The list is replaced only after all walks have succeeded; a failure on the way leaves the
  // items as collected.
  items = std::move(kept);
}

// Gives the first item even if there are several; an empty list is an error.
unsigned long FieldLimit::GetSingleLimitItemNum_E() const {
  if (items.empty()) {
    RAISE_INTERNAL_ERROR(*ts);
    return 0;
  }
  return items[0];
}

void FieldLimit::SetSingleLimitItemNum(unsigned long item) {
  // The text methods prefer the listed texts to the items, so texts left here would go on naming
  // the old selection.
  listTexts.clear();
  if (items.empty())
    items.push_back(static_cast<uint32_t>(item));
  else
    items[0] = static_cast<uint32_t>(item);
}

bool FieldLimit::IsLimited_E(bool againstDatabaseRoot) const {
  // An empty list counts as limited, since it admits nothing, and so do several items. A single
  // item limits unless it is the root selected by againstDatabaseRoot.
  if (items.size() != 1) return true;
  uint32_t root = GetRoot_E(*ts, static_cast<long>(dbFieldNum), againstDatabaseRoot);
  CHECK_E(*ts, false);
  return items[0] != root;
}

unsigned long FieldLimit::GetSingleEnclosingItemNum_E() {
  if (items.size() == 1) return items[0];
  // The broadening is done on a copy, so this limit keeps its items. A failure gives 0.
  FieldLimit broadened(*this);
  if (!broadened.Broaden_E()) return 0;
  return broadened.items[0];
}

// Replaces the items by one item that encloses them. A single item moves up one step, and several
// climb to the first item they share: from /a/x and /a/b/y that is /a/. An empty list becomes item
// 1, and an item already at the root stays there.
bool FieldLimit::Broaden_E() {
  long field = static_cast<long>(dbFieldNum);
  if (items.empty()) {
    listTexts.clear();
    items.push_back(1);
    return true;
  }
  uint32_t apparentRoot = 0;
  if (items.size() == 1) {
    apparentRoot = GetRoot_E(*ts, field, false);
    CHECK_E(*ts, false);
  }

  std::vector<std::unique_ptr<SuperItems>> walks;
  long lowest = -1;
  for (uint32_t item : items) {
    const char *text = GetItemFromNum_E(*ts, field, item);
    CHECK_E(*ts, false);
    walks.emplace_back(GetSuperItems_E(*ts, field, text, false, true));
    CHECK_E(*ts, false);
    SuperItems &walk = *walks.back();
    // A lone walk would agree with itself at once in the loop below, so its one step up is taken
    // here, unless it already stands on the root.
    if (items.size() == 1 && item != apparentRoot && walk.GetCurrentSuperItemLevel() > 0)
      walk.NextSuperItem();
    long level = walk.GetCurrentSuperItemLevel();
    if (lowest < 0 || level < lowest) lowest = level;
  }

  // Every walk on the level of the one nearest the root.
  for (size_t i = 0; i < walks.size();) {
    SuperItems &walk = *walks[i];
    while (walk.GetCurrentSuperItemLevel() > lowest) walk.NextSuperItem();
    // A step can pass over a level. The level to meet on is then lowered and the pass starts
    // again, which must end because the level only ever falls.
    if (walk.GetCurrentSuperItemLevel() < lowest) {
      lowest = walk.GetCurrentSuperItemLevel();
      i = 0;
      continue;
    }
    i++;
  }

  // Then up together until they stand on one item.
  for (;;) {
    long first = walks[0]->GetCurrentSuperItem();
    CHECK_E(*ts, false);
    bool agree = true;
    for (auto &walk : walks) {
      long current = walk->GetCurrentSuperItem();
      CHECK_E(*ts, false);
      if (current != first) agree = false;
    }
    // At level 0 there is nothing further up, so the climb stops there even if the walks still
    // differ.
    if (agree || walks[0]->GetCurrentSuperItemLevel() <= 0) break;
    for (auto &walk : walks) walk->NextSuperItem();
  }
  long common = walks[0]->GetCurrentSuperItem();
  CHECK_E(*ts, false);
  // A position that is not a positive item number falls back to item 1.
  items.assign(1, common > 0 ? static_cast<uint32_t>(common) : 1u);
  listTexts.clear();
  return true;
}

// Starts a walk over the items. GetNextLimitItemNum continues it, and 0 marks the end, which no
// item number can be.
unsigned long FieldLimit::GetFirstLimitItemNum() {
  if (items.empty()) {
    nextItemIndex = 1;
    return 0;
  }
  nextItemIndex = 1;
  return items[0];
}

unsigned long FieldLimit::GetNextLimitItemNum() {
  long count = static_cast<long>(items.size());
  // The end is reported once: the call at index count returns 0 and moves the index past it, and
  // another call raises an error.
  if (nextItemIndex > count) {
    RAISE_INTERNAL_ERROR(*ts);
    return 0;
  }
  if (nextItemIndex == count) {
    nextItemIndex = count + 1;
    return 0;
  }
  return items[static_cast<size_t>(nextItemIndex++)];
}

unsigned long FieldLimit::GetNumSubitems_E(unsigned long) {
  // Several items count as the subitems of the limit, in step with GetFirstSubitem_E, which then
  // walks the items themselves.
  if (items.size() != 1) return static_cast<unsigned long>(items.size());
  long count = NumTrueSubitems_E(*ts, static_cast<long>(dbFieldNum), items[0]);
  CHECK_E(*ts, 0);
  return static_cast<unsigned long>(count);
}

// Starts a walk over the true subitems of a single item, or over the items when there is not
// exactly one. The subitems are flags indexed by item number in the thread's buffer for this slot.
// The limit only points into that buffer, and GetLeavesBelow_E works in slot 0.
unsigned long FieldLimit::GetFirstSubitem_E(unsigned long slot) {
  subitemBegin = subitemCursor = subitemEnd = nullptr;
  if (items.size() != 1) return GetFirstLimitItemNum();
  long field = static_cast<long>(dbFieldNum);
  bool has = HasTrueSubitems_E(*ts, field, items[0]);
  CHECK_E(*ts, 0);
  if (!has) return 0;
  uint32_t count = NumItems(*ts, field);
  bool *flags = EnsureTempSubitemsBuffer_E(*ts, static_cast<long>(slot), count);
  CHECK_E(*ts, 0);
  TrueSubitems_E(*ts, field, items[0], flags, count, false, true);
  CHECK_E(*ts, 0);
  // The cursor starts on index 0, which is no item. GetNextSubitem_E moves before it looks, so
  // items 1 to count are tested.
  subitemBegin = subitemCursor = flags;
  subitemEnd = flags + count + 1;
  return GetNextSubitem_E();
}

unsigned long FieldLimit::GetNextSubitem_E() {
  // No buffer means either a walk over the items or a single item without subitems, for which the
  // walk is over.
  if (!subitemBegin) return items.size() != 1 ? GetNextLimitItemNum() : 0;
  while (++subitemCursor < subitemEnd)
    if (*subitemCursor) return static_cast<unsigned long>(subitemCursor - subitemBegin);
  // The cursor is set back to the end, so further calls return 0 again and do not run past the
  // buffer.
  subitemCursor = subitemEnd;
  return 0;
}

// Marks the lowest-level items under all items of the limit, in one flag array indexed by item
// number. The array belongs to the thread's buffer, so the caller must not free it.
bool *FieldLimit::GetLeavesBelow_E() {
  long field = static_cast<long>(dbFieldNum);
  uint32_t count = NumItems(*ts, field);
  bool *flags = EnsureTempSubitemsBuffer_E(*ts, 0, count);
  CHECK_E(*ts, nullptr);
  // The buffer is cleared once for indexes 0 to count + 1, and the marks of all items then add up
  // in it.
  std::memset(flags, 0, static_cast<size_t>(count) + 2);
  for (uint32_t item : items) {
    bool has = HasTrueSubitems_E(*ts, field, item);
    CHECK_E(*ts, nullptr);
    if (has) {
      TrueSubitems_E(*ts, field, item, flags, count, true, false);
      CHECK_E(*ts, nullptr);
    } else if (item <= count + 1) {
      // An item without subitems is its own leaf.
      flags[item] = true;
    }
  }
  return flags;
}

// The collection is not cleared here, and the same vector is passed on for every item.
void FieldLimit::GetDBLeavesBelow_E(std::vector<uint32_t> &collection) {
  for (uint32_t item : items) {
    GetTrueDBLeavesBelow_E(*ts, collection, static_cast<long>(dbFieldNum), item);
    CHECK_E_VOID(*ts);
  }
}

bool FieldLimit::Contains_E(FieldLimit &other) {
  // Every item of other lies inside some item of this limit; an empty
  // other lies inside anything, and an empty limit holds nothing else.
  for (uint32_t theirs : other.items) {
    bool inside = false;
    for (uint32_t mine : items) {
      inside = ItemContainsItem_E(*ts, static_cast<long>(dbFieldNum), mine, theirs);
      CHECK_E(*ts, false);
      if (inside) break;
    }
    if (!inside) return false;
  }
  return true;
}

// The order of the items counts, so 3, 5 differs from 5, 3. The texts do not: a pattern and a list
// that selected the same items in the same order are equal.
bool FieldLimit::operator==(const FieldLimit &other) const {
  return dbFieldNum == other.dbFieldNum && items == other.items;
}

// --- Texts

sstring FieldLimit::ItemText_E(unsigned long item) const {
  const char *text = GetItemFromNum_E(*ts, static_cast<long>(dbFieldNum), item);
  CHECK_E(*ts, sstring());
  return text;
}

sstring FieldLimit::DisplayName_E(unsigned long item) const {
  sstring text = ItemText_E(item);
  CHECK_E(*ts, sstring());
  return ItemName(*ts, static_cast<long>(dbFieldNum), text);
}

sstring FieldLimit::FieldName_E() const {
  return GetFieldNameFromDBFieldNum_E(*ts, static_cast<long>(dbFieldNum));
}

sstring FieldLimit::GetLimitAsNumbers_E() const {
  return MachineForm_E(false);
}

sstring FieldLimit::GetLimitAsFilterEntry_E() const {
  return MachineForm_E(true);
}

// Writes the limit as filter text, taking the first source that is set: wildcard, expression, date
// range, listed texts, items. With escaped set, commas and semicolons inside a text are replaced,
// so the semicolons left are separators, as in "multifilter:page:/a;/b".
sstring FieldLimit::MachineForm_E(bool escaped) const {
  auto text = [&](sstring raw) {
    if (escaped) {
      raw.ReplaceAll_E(*ts, ",", "_-COMMA-_");
      raw.ReplaceAll_E(*ts, ";", "_-SEMI-_");
    }
    return raw;
  };
  sstring name;
  // The name is looked up for every form except the date range, which carries none.
  if (!wildcard.empty() || !regularExpression.empty() || dateRangeStart.empty()) {
    name = FieldName_E();
    CHECK_E(*ts, sstring());
  }
  if (!wildcard.empty()) return "matches:" + name + ":" + text(wildcard);
  if (!regularExpression.empty()) return "regexp:" + name + ":" + text(regularExpression);
  if (!dateRangeStart.empty()) return "daterange:" + text(dateRangeStart) + "-" + text(dateRangeEnd);
  if (!listTexts.empty()) {
    sstring form = (listTexts.size() == 1 ? "singlefilter:" : "multifilter:") + name + ":";
    for (size_t i = 0; i < listTexts.size(); i++) form += (i ? ";" : "") + text(listTexts[i]);
    CHECK_E(*ts, sstring());
    return form;
  }
  // An empty list also comes this way and gives a multifilter with nothing after the name.
  if (items.size() != 1) {
    sstring form = "multifilter:" + name + ":";
    for (size_t i = 0; i < items.size(); i++) {
      if (i) form += ";";
      sstring item = ItemText_E(items[i]);
      CHECK_E(*ts, sstring());
      form += text(item);
    }
    CHECK_E(*ts, sstring());
    return form;
  }
  uint32_t root = GetRoot_E(*ts, static_cast<long>(dbFieldNum), true);
  CHECK_E(*ts, sstring());
  // A single item that is the database's root filters nothing and gives an empty text.
  if (items[0] == root) return sstring();
  sstring item = ItemText_E(items[0]);
  CHECK_E(*ts, sstring());
  sstring form = "singlefilter:" + name + ":" + text(item);
  CHECK_E(*ts, sstring());
  return form;
}

sstring FieldLimit::GetLimitDescription_E() const {
  ThreadStruct &t = *ts;
  long field = static_cast<long>(dbFieldNum);
  if (!wildcard.empty() || !regularExpression.empty()) {
    sstring name = FieldName_E();
    CHECK_E(t, sstring());
    // The variable must be set before the label that follows is expanded.
    if (!SetVariable_E(t, "FIELDNAME", name)) return sstring();
    if (!wildcard.empty()) {
      if (!SetVariable_E(t, "PATTERN", wildcard)) return sstring();
      return Expand_E(t, "{FIELD_LIMITS_SUMMARY_MATCHING_LABEL} ");
    }
    if (!SetVariable_E(t, "REGEXP", regularExpression)) return sstring();
    return Expand_E(t, "{FIELD_LIMITS_SUMMARY_REGEXP_LABEL} ");
  }

  const char *labelKey;
  if (field == RoleField(t, kDateTimeDBField)) {
    labelKey = "{FIELD_LIMITS_SUMMARY_DATETIME_LABEL} ";
  } else if (field == RoleField(t, kPageDBField)) {
    labelKey = "{FIELD_LIMITS_SUMMARY_PAGE_LABEL} ";
  } else if (field == RoleField(t, kUrlDBField)) {
    labelKey = "{FIELD_LIMITS_SUMMARY_REFERRER_LABEL} ";
  } else if (field == RoleField(t, kHostDBField)) {
    labelKey = "{FIELD_LIMITS_SUMMARY_HOST_LABEL} ";
  } else {
    sstring name = FieldName_E();
    CHECK_E(t, sstring());
    if (!SetVariable_E(t, "FIELDNAME", name)) return sstring();
    labelKey = "{FIELD_LIMITS_SUMMARY_GENERIC_LABEL} ";
  }
  sstring label = Expand_E(t, labelKey);
  CHECK_E(t, sstring());

  std::vector<sstring> shown;
  if (!listTexts.empty()) {
    for (const sstring &text : listTexts) shown.push_back(ItemName(t, field, text));
    return JoinedDescription_E(label, shown);
  }
  if (!absentTexts.empty()) {
    // Texts the database holds no item for are named as asked, each with a
    // note, after the items it does hold.
    for (uint32_t item : items) {
      shown.push_back(DisplayName_E(item));
      CHECK_E(t, sstring());
    }
    const sstring absent = Expand_E(t, " {FILTER_ITEM_NOT_IN_DATABASE}");
    CHECK_E(t, sstring());
    for (const sstring &text : absentTexts) shown.push_back(ItemName(t, field, text) + absent);
    return JoinedDescription_E(label, shown);
  }
  // This comes before the date range case, so a range that came down to one item is described by
  // that item.
  if (items.size() == 1) {
    uint32_t apparent = GetRoot_E(t, field, false);
    CHECK_E(t, sstring());
    if (items[0] == apparent) return Expand_E(t, "{NO_FILTER}");
    sstring shown = DisplayName_E(items[0]);
    CHECK_E(t, sstring());
    return label + shown;
  }
  if (!dateRangeStart.empty())
    return ItemName(t, field, dateRangeStart) + " - " + ItemName(t, field, dateRangeEnd);

  if (field == RoleField(t, kDateTimeDBField)) return DateTimeListDescription_E(label);

  for (uint32_t item : items) {
    shown.push_back(DisplayName_E(item));
    CHECK_E(t, sstring());
  }
  return JoinedDescription_E(label, shown);
}

// "label a,\n b or c".
sstring FieldLimit::JoinedDescription_E(const sstring &label, const std::vector<sstring> &shown) const {
  sstring description = label;
  // An empty list leaves the label alone, and a single text is written without the word for "or".
  if (shown.empty()) return description;
  sstring either = Expand_E(*ts, " {LIMITS_OR} ");
  CHECK_E(*ts, sstring());
  for (size_t i = 0; i < shown.size(); i++) {
    if (i + 1 == shown.size() && i > 0) description += either;
    description += shown[i];
    if (i + 1 < shown.size()) description += ",\n ";
  }
  return description;
}

// Runs of adjacent intervals are written "first - last".
sstring FieldLimit::DateTimeListDescription_E(const sstring &label) const {
  ThreadStruct &t = *ts;
  // A copy is sorted, since the order of the items is part of the limit and this method is const.
  std::vector<uint32_t> sorted = items;
  SortDateItemsChronologically(t, sorted);
  CHECK_E(t, sstring());
  sstring description = label;
  if (sorted.empty()) return description;

  sstring shown = DisplayName_E(sorted[0]);
  CHECK_E(t, sstring());
  description += shown;
  // A zero runLast means that no run is open. The days 1, 2, 3 and 5 March come out as "1 - 3" and
  // then "5": days 2 and 3 only move runLast, and day 5 closes the run.
  uint32_t previous = sorted[0], runLast = 0;
  for (size_t i = 1; i < sorted.size(); i++) {
    sstring previousText = ItemText_E(previous), text = ItemText_E(sorted[i]);
    CHECK_E(t, sstring());
    int64_t previousStart = DateTimeToTimeT_E(t, previousText.c_str());
    int64_t start = DateTimeToTimeT_E(t, text.c_str());
    CHECK_E(t, sstring());
    // Two intervals are adjacent when the second starts exactly where the first ends, for a day
    // 86400 seconds after its start.
    bool continues =
        start == previousStart + static_cast<int64_t>(GetDateTimeIntervalLength(previousText.c_str()));
    if (!continues) {
      if (runLast) {
        sstring last = DisplayName_E(runLast);
        CHECK_E(t, sstring());
        description += " - " + last;
        runLast = 0;
      }
      shown = DisplayName_E(sorted[i]);
      CHECK_E(t, sstring());
      description += ",\n " + shown;
    } else {
      runLast = sorted[i];
    }
    previous = sorted[i];
  }
  // A run that reaches the last item has no later item to close it, so its end is written here.
  if (runLast) {
    sstring last = DisplayName_E(runLast);
    CHECK_E(t, sstring());
    description += " - " + last;
  }
  return description;
}

// Uses display names where it can, while GetLimitAsString_E gives the stored item texts. Both fall
// back to the filter form when there is more than one item or text.
sstring FieldLimit::GetLimitAsLabel_E() const {
  if (!wildcard.empty()) return "matches " + wildcard;
  if (!regularExpression.empty()) return "matches regular expression " + regularExpression;
  if (listTexts.size() == 1) return ItemName(*ts, static_cast<long>(dbFieldNum), listTexts[0]);
  if (items.size() != 1 || !listTexts.empty()) return GetLimitAsNumbers_E();
  return DisplayName_E(items[0]);
}

sstring FieldLimit::GetLimitAsString_E() const {
  if (!wildcard.empty()) return "matches " + wildcard;
  if (!regularExpression.empty()) return "matches regular expression " + regularExpression;
  if (listTexts.size() == 1) return listTexts[0];
  if (items.size() == 1 && listTexts.empty()) return ItemText_E(items[0]);
  return GetLimitAsNumbers_E();
}

// Gives "7" for one item, "(3, 5)" for several and "()" for none.
sstring FieldLimit::AsNumberList() const {
  if (items.size() == 1) return std::to_string(items[0]).c_str();
  std::string list = "(";
  for (size_t i = 0; i < items.size(); i++) list += (i ? ", " : "") + std::to_string(items[i]);
  return (list + ")").c_str();
}

std::ostream &operator<<(std::ostream &out, const FieldLimit &limit) {
  return out << limit.GetLimitDescription_E();
}

// Sorts by the start of each interval. Items with equal starts keep their order.
void SortDateItemsChronologically(ThreadStruct &ts, std::vector<uint32_t> &items) {
  long field = DBFieldNum(*ts.globals, kDateTimeDBField);
  // The start of each item's interval, looked up once.
  std::vector<std::pair<int64_t, uint32_t>> starts;
  starts.reserve(items.size());
  for (uint32_t item : items) {
    const char *text = GetItemFromNum_E(ts, field, item);
    CHECK_E_VOID(ts);
    int64_t start = DateTimeToTimeT_E(ts, text);
    CHECK_E_VOID(ts);
    starts.emplace_back(start, item);
  }
  std::stable_sort(starts.begin(), starts.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  // The items are written back only after all lookups have succeeded, so a failure leaves their
  // order unchanged.
  for (size_t i = 0; i < items.size(); i++) items[i] = starts[i].second;
}
