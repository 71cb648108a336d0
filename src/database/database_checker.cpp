/*
 * Reads a built database from disk and records the faults it meets as lines of text.
 * CheckDatabaseDirectory drives the work: items and hierarchy files come first, because their
 * counts and parent links bound what the hits files may say. Each group's segments are then loaded
 * into a map from key to totals, and once the groups are in, those maps are compared between
 * groups, between hierarchy levels and with the session files. The loaders report failure through
 * the error state in ThreadStruct, which must be taken or reset before the next load.
 * DescribeDatabaseCheck turns the result into text.
 */
#include "database/database_checker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/thread_struct.h"
#include "database/compute_subs.h"
#include "database/database.h"
#include "database/database_files.h"
#include "database/database_hooks.h"
#include "database/database_info.h"
#include "database/database_layout.h"
#include "database/integer_lists.h"
#include "database/itemnums.h"
#include "database/xref_group.h"
#include "logsource/log_source.h"
#include "options/field_roles.h"

namespace fs = std::filesystem;

namespace {

// The one place in this code that adds a problem, so check.ok and the list stay in step: ok turns
// false with the first problem and is not set back. It does not stop the check; a caller that
// cannot go on has to return by itself.
void Problem(DatabaseCheck &check, const std::string &text) {
  check.ok = false;
  check.problems.push_back(text);
}

// Short name for the public TakeCheckError, which is defined after this namespace. It also clears
// the error state, so it must be called once per failure and its text kept.
std::string TakeError(ThreadStruct &ts) {
  return TakeCheckError(ts);
}

// False means only that the file did not open. An empty file gives true with empty bytes, so
// callers test the size before they index.
bool ReadWhole(const std::string &path, std::string &bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return true;
}

// Checks one items file; returns its item count.  caseSensitive is the
// field's case rule (-1 when unknown: either rule's start slot will do);
// dateTime: its texts are date/times.
uint32_t CheckItemsFile(const std::string &path, DatabaseCheck &check, int caseSensitive, bool dateTime) {
  // The layout walked here is a version byte, the pool length and pool, the item count, the
  // capacity and that many offsets, then the slot count and the slots. Each length is tested
  // against the file size before anything behind it is read, so the order of these steps matters.
  std::string b;
  if (!ReadWhole(path, b)) {
    Problem(check, path + ": cannot be read");
    return 0;
  }
  const auto *u = reinterpret_cast<const unsigned char *>(b.data());
  size_t at = 0;
  // Reads the next four bytes and moves on. With fewer than four left it returns false and leaves
  // the position alone, so a file cut off inside a number is caught here.
  auto word = [&](uint32_t &v) {
    if (at + 4 > b.size()) return false;
    v = dblayout::GetU32(u + at);
    at += 4;
    return true;
  };
  if (b.empty() || (u[0] != 6 && u[0] != 5 && u[0] != 4)) {
    Problem(check, path + ": unknown version");
    return 0;
  }
  at = 1;
  uint32_t pool = 0, items = 0, capacity = 0, slots = 0;
  // The comma runs Problem first and then gives 0 as the item count. The caller tells this 0 from
  // that of an empty file by the problem that was added.
  if (!word(pool) || at + pool > b.size()) return Problem(check, path + ": pool cut short"), 0;
  size_t poolAt = at;
  at += pool;
  // Items are numbered from 1 and index the offsets directly, so 2 items need offsets 0 to 2 and a
  // capacity of at least 3. The 4ull keeps the product in 64 bits: a capacity of 2^30 would
  // otherwise wrap to 0 bytes and pass the size test.
  if (!word(items) || !word(capacity) || items >= capacity || at + 4ull * capacity > b.size())
    return Problem(check, path + ": bad item count or offsets"), 0;
  size_t offsetsAt = at;
  at += 4ull * capacity;
  // More slots than items means at least one slot stays free, which is what ends a walk for a text
  // that is not in the table.
  if (!word(slots) || slots <= items || at + 4ull * slots > b.size())
    return Problem(check, path + ": bad slot count"), 0;
  size_t slotsAt = at;
  // A zero as the last byte of the pool lets strlen below stop inside the pool for any offset
  // smaller than the pool length.
  if (items && (pool == 0 || u[poolAt + pool - 1] != 0))
    return Problem(check, path + ": unterminated pool"), 0;
  // The slot that holds each item, with UINT32_MAX for not seen yet. Filling it finds an item
  // number that is too high and an item held by two slots; an item in no slot shows up later, in
  // the loop over the items.
  std::vector<uint32_t> slotOf(items + 1, UINT32_MAX);
  for (uint32_t s = 0; s < slots; s++) {
    uint32_t item = dblayout::GetU32(u + slotsAt + 4ull * s);
    if (!item) continue;
    if (item > items || slotOf[item] != UINT32_MAX)
      return Problem(check, path + ": slot " + std::to_string(s) + " is wrong"), 0;
    slotOf[item] = s;
  }
  if (u[0] != 6) return items;  // older hashes: slots are rebuilt on reading
  {
    // Copied out number by number, since the pool before them can have any length and the offsets
    // need not lie at a multiple of 4 in the file. Entry 0 belongs to no item and stays 0.
    std::vector<uint32_t> offsets(static_cast<size_t>(items) + 1, 0);
    for (uint32_t n = 1; n <= items; n++) offsets[n] = dblayout::GetU32(u + offsetsAt + 4ull * n);
    const sstring tiling =
        PoolTilingFault(reinterpret_cast<const char *>(u + poolAt), pool, offsets.data(), items);
    if (!tiling.empty()) return Problem(check, path + ": " + tiling.c_str()), 0;
  }
  // Holds the texts seen so far. A second item with the same text could never be the one a look-up
  // by text returns, as the walk would stop at one of the two.
  std::set<std::string> texts;
  for (uint32_t n = 1; n <= items; n++) {
    uint32_t offset = dblayout::GetU32(u + offsetsAt + 4ull * n);
    if (offset >= pool) return Problem(check, path + ": item " + std::to_string(n) + " outside the pool"), 0;
    if (slotOf[n] == UINT32_MAX)
      return Problem(check, path + ": item " + std::to_string(n) + " in no slot"), 0;
    const char *text = reinterpret_cast<const char *>(u + poolAt + offset);
    size_t length = std::strlen(text);
    if (!texts.insert(std::string(text, length)).second)
      return Problem(check, path + ": item " + std::to_string(n) + " has the text of an earlier item"), 0;
    if (dateTime && !IsDateTimeItemText(text))
      return Problem(check, path + ": the text of item " + std::to_string(n) + " is no date/time"), 0;
    // Found from the start slot of either case rule, without a free slot
    // on the way.
    bool found = false;
    // Walks the slots as a look-up would, wrapping from the last to the first. With 8 slots, a
    // start slot of 6 and the item in slot 1, the probes go 6, 7, 0, 1, and the item counts as
    // found only if 6, 7 and 0 are taken. With an unknown case rule both starts are tried and one
    // success is enough.
    for (bool rule : {true, false}) {
      if (caseSensitive >= 0 && rule != (caseSensitive == 1)) continue;
      uint32_t s = ItemTextHash(text, length, rule) % slots;
      for (uint32_t probes = 0; probes < slots; probes++) {
        if (s == slotOf[n]) {
          found = true;
          break;
        }
        if (!dblayout::GetU32(u + slotsAt + 4ull * s)) break;
        s = s + 1 == slots ? 0 : s + 1;
      }
      if (found) break;
    }
    if (!found)
      return Problem(check, path + ": item " + std::to_string(n) + " is not found from its start slot"), 0;
  }
  return items;
}

// Checks one hierarchy file; parents gets the parent of each item (0 for
// none).
void CheckHierarchyFile(ThreadStruct &ts, const std::string &path, uint32_t items, DatabaseCheck &check,
                        std::vector<uint32_t> &parents) {
  // The items file must have passed its check first, since its count is the limit for the item
  // numbers in these lists. On a failed read or a hierarchy fault parents is left as it was, and
  // CompareLevels then skips the field.
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return Problem(check, path + ": cannot be read");
  IntegerLists lists(ts, false);
  lists.ReadFromFile_E(ts, file, path.c_str(), ListsBound{items, "item"});
  // Closed before the error is looked at, so the failure path does not leak the handle.
  fclose(file);
  if (ts.errorOccurred) return Problem(check, path + ": " + TakeError(ts));
  const sstring fault = HierarchyFault(lists, items);
  if (!fault.empty()) return Problem(check, path + ": " + fault.c_str());
  // List n holds the items directly below item n, so turning the lists round gives each item its
  // parent. If list 2 holds 5 and 6, parents[5] and parents[6] become 2. The items of list 0 get
  // parent 0, which reads as none.
  for (uint32_t n = 0; n < lists.numLists; n++) {
    IntegerListIterator it;
    for (uint32_t v = lists.FirstItem(n, it); v; v = lists.NextItem(it)) {
      if (parents.size() <= v) parents.resize(static_cast<size_t>(v) + 1, 0);
      parents[v] = n;
    }
  }
}

// The totals of the root entry of a group of `fields` fields: the key of
// item 1 (the top level) in every field, in the segment the key hashes to.
// False when that segment has no such entry or cannot be read.
bool RootTotals(ThreadStruct &ts, const fs::path &folder, uint32_t group, uint32_t fields, uint32_t segments,
                CheckedGroup &totals);

// The hash depends on the order of the fields and wraps at 32 bits. With 8 segments, key (1,1)
// gives 1 * 32 + 1 = 33 and segment 1, while key (2,5) gives 69 and segment 5. Finding the root,
// checking a segment's keys and naming an entry's file all go through here, so a change to it
// would move all three.
uint32_t SegmentOf(const DBId &key, uint32_t segments) {
  if (segments <= 1) return 0;
  uint32_t h = 0;
  for (uint32_t i = 0; i < key.numFields; i++) h = h * 32 + key.itemNumbers[i];
  return h % segments;
}

// The hits folder of group g, as messages name it.
std::string HitsFolder(const fs::path &dir, uint32_t g) {
  return (dir / ("hits_xrefgroup" + std::to_string(g))).string();
}

// A set of visitors as ascending, separate runs first..last.
using VisitorRuns = std::vector<std::pair<uint32_t, uint32_t>>;

// The list 3, 4, 5, 9 becomes the runs 3..5 and 9..9. The result is ascending only if the list is,
// and an item of 0 ends the walk.
VisitorRuns RunsOf(const IntegerLists &lists, uint32_t n) {
  VisitorRuns runs;
  IntegerListIterator it;
  for (uint32_t v = lists.FirstItem(n, it); v; v = lists.NextItem(it)) {
    if (!runs.empty() && runs.back().second + 1 == v)
      runs.back().second = v;
    else
      runs.push_back({v, v});
  }
  return runs;
}

// Both inputs must be sorted, as std::merge needs. Runs that touch are joined as well as runs that
// overlap, so 1..3 and 4..6 give 1..6, and a set has just one form as runs. That is why two sets
// can be compared with ==.
VisitorRuns UnionOf(const VisitorRuns &a, const VisitorRuns &b) {
  VisitorRuns all;
  std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(all));
  VisitorRuns joined;
  for (const auto &run : all) {
    // The 1ull makes the sum 64 bits wide; in 32 bits a run ending at UINT32_MAX would wrap to 0
    // and fail to join what follows.
    if (!joined.empty() && run.first <= joined.back().second + 1ull)
      joined.back().second = std::max(joined.back().second, run.second);
    else
      joined.push_back(run);
  }
  return joined;
}

// Whether every visitor of part is one of whole.
bool RunsWithin(const VisitorRuns &part, const VisitorRuns &whole) {
  // Adding a subset changes nothing: 2..3 joined with 1..5 is still 1..5, but 4..7 joined with
  // 1..5 gives 1..7. This needs whole to be in joined form already, as RunsOf and UnionOf return
  // it.
  return UnionOf(part, whole) == whole;
}

// An entry's totals and, where visitors are counted, its visitors.
struct CheckedEntry {
  HitTotals totals;
  VisitorRuns visitors;
};

// The entries of a group by their keys (items in group order).
using GroupEntries = std::map<std::vector<uint32_t>, CheckedEntry>;

// One segment file: its table as the program reads it, each entry's key
// (items its fields hold, found from its start slot, in its segment) and
// totals (EntryTotalsHold, bounded by the group's root), and free slots
// written as zeros.  itemCounts: the items of each of the group's fields
// (empty when unknown).
void CheckSegment(ThreadStruct &ts, const std::string &path, uint32_t group, uint32_t j, bool countVisitors,
                  bool listEntries, const std::vector<uint32_t> &itemCounts, uint32_t visitorItems,
                  const GroupRootBound *bound, DatabaseCheck &check, CheckedGroup &totals,
                  GroupEntries &keyed) {
  std::string bytes;
  // Three bytes are the least that can be used here, because the field count is taken from the
  // third before the Database is made.
  if (!ReadWhole(path, bytes) || bytes.size() < 3) return Problem(check, path + ": too short");
  uint32_t fields = static_cast<unsigned char>(bytes[2]);
  Database db(ts, static_cast<int32_t>(j), group, fields, path.c_str(), false, false);
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return Problem(check, path + ": cannot be read");
  // Header, entries and visitor lists follow one another in the file and are read through one
  // handle, so the order is fixed. Each step runs only if the one before it left no error.
  db.LoadHeaderFromDisk_E(ts, file);
  if (!ts.errorOccurred) db.LoadEntriesFromDisk_E(ts, file);
  if (!ts.errorOccurred)
    db.visitorLists->ReadFromFile_E(ts, file, path.c_str(), ListsBound{visitorItems, "visitor"});
  fclose(file);
  if (ts.errorOccurred) return Problem(check, path + ": " + TakeError(ts));
  totals.segments++;
  std::map<uint32_t, uint32_t> listOwners;  // visitor list -> slot of its entry
  for (uint32_t s = 0; s < db.numSlots; s++) {
    const unsigned char *entry = db.Slot(s);
    // How a problem names the entry, made only for one.
    auto slot = [&] { return path + ": the entry in slot " + std::to_string(s); };
    // The first byte of an entry is zero when the slot is free; the key starts at the second. Only
    // the first stray byte of a free slot is reported.
    if (!entry[0]) {
      for (unsigned b = 1; b < db.entryLength; b++)
        if (entry[b]) {
          Problem(check, path + ": the free slot " + std::to_string(s) + " is not written as zeros");
          break;
        }
      continue;
    }
    totals.entries++;
    DBId key = *db.EntryToDBId(ts, entry);
    // itemCounts lines up with the key by position. When it is empty the loop does not run, and
    // item numbers are then not held to a range.
    for (uint32_t k = 0; k < key.numFields && k < itemCounts.size(); k++)
      if (key.itemNumbers[k] < 1 || key.itemNumbers[k] > itemCounts[k])
        Problem(check, slot() + " names item " + std::to_string(key.itemNumbers[k]) + " of its field " +
                           std::to_string(k) + ", which holds " + std::to_string(itemCounts[k]) + " items");
    if (!db.EntryTotalsHold(entry, bound)) Problem(check, slot() + " " + db.EntryFault(entry, bound).c_str());
    // A look-up walks from the start slot to the first entry of its key.
    uint32_t start = db.StartSlot(entry);
    // The walk stops at a free slot or at another entry with the same bytes from the key's start
    // up to the bytes field. Of two entries with one key, the second is therefore reported as not
    // found, because a look-up would stop at the first.
    bool found = false;
    for (uint32_t probe = start, n = 0; n < db.numSlots; n++) {
      if (probe == s) {
        found = true;
        break;
      }
      const unsigned char *other = db.Slot(probe);
      if (!other[0] || std::memcmp(other + 1, entry + 1, db.fieldOffsets[db.bytesField] - 1) == 0) break;
      probe = probe + 1 == db.numSlots ? 0 : probe + 1;
    }
    if (!found)
      Problem(check, path + ": the key in slot " + std::to_string(s) + " is not found from its start slot");
    if (SegmentOf(key, check.numSegments) != j)
      Problem(check, path + ": the key in slot " + std::to_string(s) + " belongs to another segment");
    uint64_t visitors = db.ReadIntField(entry, db.visitorsField);
    uint32_t list = static_cast<uint32_t>(db.ReadIntField(entry, db.visitorListField));
    // List 0 stands for no list, so such an entry must count 0 visitors. For any other list the
    // stored count has to equal the list's length.
    if (countVisitors && visitors != (list ? db.visitorLists->ListLength_E(ts, list) : 0))
      Problem(check, path + ": the visitors of slot " + std::to_string(s) + " differ from its list");
    // The map keeps the first slot that named a list. If slots 4 and 9 both name list 7, emplace
    // fails at slot 9 and the problem names both slots.
    if (countVisitors && visitors && list) {
      auto [owner, fresh] = listOwners.emplace(list, s);
      if (!fresh)
        Problem(check, path + ": the entries in slots " + std::to_string(owner->second) + " and " +
                           std::to_string(s) + " name one visitor list");
    }
    // Takes whatever error the calls above left for this entry, so it is not blamed on the next
    // slot or the next file.
    if (ts.errorOccurred) Problem(check, slot() + ": " + TakeError(ts));
    HitTotals entryTotals;
    entryTotals.hits = db.ReadIntField(entry, db.hitsField);
    entryTotals.pageViews = db.ReadIntField(entry, db.pageViewsField);
    entryTotals.bytes = db.ReadBytesField(entry);
    entryTotals.visitors = visitors;
    // The entries of all segments of a group land in the same map, which the later comparisons
    // work on. If a key turns up twice, the totals read last replace the earlier ones.
    CheckedEntry &checked = keyed[std::vector<uint32_t>(key.itemNumbers, key.itemNumbers + key.numFields)];
    checked.totals = entryTotals;
    if (countVisitors && list) checked.visitors = RunsOf(*db.visitorLists, list);
    // These are sums over entries, not distinct hits: a hit counted at the root and again at a
    // deeper level is added both times. The number of hits the group stands for is in rootHits.
    totals.hits += entryTotals.hits;
    totals.pageViews += entryTotals.pageViews;
    totals.bytes += entryTotals.bytes;
    totals.visitors += visitors;
    if (listEntries) {
      std::string line = "group " + std::to_string(group) + " (";
      for (uint32_t k = 0; k < key.numFields; k++) {
        if (k) line += ',';
        line += std::to_string(key.itemNumbers[k]);
      }
      // A large double printed with %.0f can run past 300 digits; snprintf then cuts the line at
      // the buffer's size.
      char counts[160];
      std::snprintf(counts, sizeof counts, "): hits %llu, page views %llu, bytes %.0f, visitors %llu",
                    static_cast<unsigned long long>(entryTotals.hits),
                    static_cast<unsigned long long>(entryTotals.pageViews), entryTotals.bytes,
                    static_cast<unsigned long long>(visitors));
      check.entries.push_back(line + counts);
    }
  }
}

std::string KeyText(const std::vector<uint32_t> &key) {
  std::string text;
  for (size_t k = 0; k < key.size(); k++) text += (k ? "," : "") + std::to_string(key[k]);
  return "(" + text + ")";
}

// The entries of a group whose fields outside shared lie at their root
// (item 1), keyed by their items of the shared fields in that order.
GroupEntries AtRootOutside(const XrefGroup &group, const GroupEntries &entries,
                           const std::vector<long> &shared) {
  // Each shared field's position in this group's keys. With group fields 4, 7, 9 and shared fields
  // 9, 4 the positions are 2 and 0, so entry (5,1,8) is kept under the key (8,5), while (5,2,8) is
  // dropped because field 7 is not at item 1. Shared fields must belong to the group.
  std::vector<size_t> at;
  for (long f : shared)
    at.push_back(
        static_cast<size_t>(std::find(group.fields.begin(), group.fields.end(), f) - group.fields.begin()));
  std::vector<char> inShared(group.numFields(), 0);
  for (size_t k : at) inShared[k] = 1;
  GroupEntries projected;
  std::vector<uint32_t> key(at.size());
  for (const auto &[items, totals] : entries) {
    bool atRoot = true;
    for (size_t k = 0; k < items.size() && atRoot; k++)
      if (!inShared[k] && items[k] != 1) atRoot = false;
    if (!atRoot) continue;
    for (size_t k = 0; k < at.size(); k++) key[k] = items[at[k]];
    projected[key] = totals;
  }
  return projected;
}

// Two groups that share fields count the same hits on them: their entries
// with every other field at its root agree key for key (visitors compared
// where both groups count them).
void CompareSharedFields(const fs::path &dir, const DatabaseInfo &info,
                         const std::vector<GroupEntries> &keyed, const std::vector<CheckedGroup> &groups,
                         DatabaseCheck &check) {
  // Visits each pair of groups once. The shared fields are listed in the first group's order and
  // that list is used for both sides, so the projected keys match even where the groups order
  // their fields differently.
  for (size_t a = 0; a < keyed.size(); a++)
    for (size_t b = a + 1; b < keyed.size(); b++) {
      const XrefGroup &first = *info.xrefGroups[a], &second = *info.xrefGroups[b];
      std::vector<long> shared;
      for (long f : first.fields)
        if (second.Contains(f)) shared.push_back(f);
      if (shared.empty()) continue;
      const GroupEntries one = AtRootOutside(first, keyed[a], shared);
      const GroupEntries other = AtRootOutside(second, keyed[b], shared);
      const bool visitors = groups[a].rootVisitors && groups[b].rootVisitors;
      const std::string names = HitsFolder(dir, a) + " and " + HitsFolder(dir, b) + ": groups " +
                                std::to_string(a) + " and " + std::to_string(b);
      for (const auto &[key, entry] : one) {
        auto match = other.find(key);
        if (match == other.end()) {
          Problem(check, names + " disagree: the key " + KeyText(key) +
                             " of their shared fields is only in group " + std::to_string(a));
          continue;
        }
        const HitTotals &totals = entry.totals;
        const HitTotals &theirs = match->second.totals;
        // Bytes are compared with no tolerance, like the whole numbers beside them.
        if (theirs.hits != totals.hits || theirs.pageViews != totals.pageViews ||
            theirs.bytes != totals.bytes ||
            (visitors && (theirs.visitors != totals.visitors || match->second.visitors != entry.visitors)))
          Problem(check,
                  names + " disagree on the totals of the key " + KeyText(key) + " of their shared fields");
      }
      // The loop above can only find keys the second group lacks; this one finds the keys the
      // first group lacks. Keys in both were compared already.
      for (const auto &[key, entry] : other)
        if (!one.count(key))
          Problem(check, names + " disagree: the key " + KeyText(key) +
                             " of their shared fields is only in group " + std::to_string(b));
    }
}

// Each hit counts once at every level of a field's hierarchy, so an entry
// counts at least the hits, page views and bytes of the entries one level
// below it in a field (the other fields alike), and at least the visitors
// of each.  Every hit has a date/time at the deepest level: there the
// entry counts exactly their sum.
void CompareLevels(const fs::path &dir, const XrefGroup &group, uint32_t g, const GroupEntries &entries,
                   const std::vector<std::vector<uint32_t>> &parents, long dateTimeField,
                   DatabaseCheck &check) {
  for (uint32_t k = 0; k < group.numFields(); k++) {
    const long f = group.fields[k];
    if (f < 0 || static_cast<size_t>(f) >= parents.size()) continue;
    const std::vector<uint32_t> &parent = parents[static_cast<size_t>(f)];
    // Adds every entry to the key one level up in this field. If item 7 has parent 3, entry (7,1)
    // is added to the sum for (3,1). Entries with nothing below them get no sum and are not tested
    // in this field.
    GroupEntries sums;
    for (const auto &[items, below] : entries) {
      const uint32_t item = items[k];
      // An item without a parent is at the top, or its hierarchy could not be read; either way
      // there is no level above to add to.
      if (item >= parent.size() || !parent[item]) continue;
      std::vector<uint32_t> up = items;
      up[k] = parent[item];
      CheckedEntry &sum = sums[up];
      sum.totals.hits += below.totals.hits;
      sum.totals.pageViews += below.totals.pageViews;
      sum.totals.bytes += below.totals.bytes;
      // The same visitor can appear under several children, so counts cannot be added: children
      // with 5 and 8 visitors prove at least 8 above them, not 13. The union of the runs gives the
      // exact set where lists exist.
      sum.totals.visitors = std::max(sum.totals.visitors, below.totals.visitors);
      sum.visitors = UnionOf(sum.visitors, below.visitors);
    }
    const bool exact = f == dateTimeField;
    for (const auto &[key, summed] : sums) {
      const HitTotals &sum = summed.totals;
      // How a problem names the entry (in its segment), made only for one.
      auto where = [&, &key = key] {
        DBId id(static_cast<uint32_t>(key.size()));
        // The key is captured under its own name with an initializer because lambdas could not
        // capture structured bindings directly before C++20.
        std::copy(key.begin(), key.end(), id.itemNumbers);
        return HitsFolder(dir, g) + "/db" + std::to_string(SegmentOf(id, check.numSegments)) +
               ": the entry " + KeyText(key) + " of group " + std::to_string(g);
      };
      auto entry = entries.find(key);
      if (entry == entries.end()) {
        Problem(check, where() + " is missing, though entries below it in field " + std::to_string(f) +
                           " count hits");
        continue;
      }
      const HitTotals &mine = entry->second.totals;
      // Kept apart from differs because it also covers the visitor count, which is a lower bound
      // in the date/time field too.
      const bool below = mine.hits < sum.hits || mine.pageViews < sum.pageViews || mine.bytes < sum.bytes ||
                         mine.visitors < sum.visitors;
      const bool differs =
          mine.hits != sum.hits || mine.pageViews != sum.pageViews || mine.bytes != sum.bytes;
      if (below || (exact && differs))
        Problem(check, where() + (exact ? " does not count the sum" : " counts less than the sum") +
                           " of the entries one level below it in field " + std::to_string(f));
      // A visitor of an entry one level below is one of this entry's; in
      // the date/time field, its visitors are exactly theirs.
      const VisitorRuns &visitors = entry->second.visitors;
      // Where visitors are not counted both sides are empty and the test passes.
      if (exact ? visitors != summed.visitors : !RunsWithin(summed.visitors, visitors))
        Problem(check, where() + (exact ? " does not count the visitors" : " lacks visitors") +
                           " of the entries one level below it in field " + std::to_string(f));
    }
  }
}

bool RootTotals(ThreadStruct &ts, const fs::path &folder, uint32_t group, uint32_t fields, uint32_t segments,
                CheckedGroup &totals) {
  if (!fields) return false;
  DBId key(fields);
  // Item 1 in each field. CheckDatabaseDirectory ignores the return value and reads
  // totals.rootFound, so every early return must leave that field untouched.
  for (uint32_t i = 0; i < fields; i++) key.itemNumbers[i] = 1;
  uint32_t j = SegmentOf(key, segments);
  std::string path = (folder / ("db" + std::to_string(j))).string();
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return false;
  Database db(ts, static_cast<int32_t>(j), group, fields, path.c_str(), false, false);
  db.LoadHeaderFromDisk_E(ts, file);
  if (!ts.errorOccurred) db.LoadEntriesFromDisk_E(ts, file);
  fclose(file);
  HitTotals root;
  if (!ts.errorOccurred) root = db.GetHits_E(ts, key);
  // The error is dropped rather than reported, because CheckSegment later loads the same file and
  // reports a load failure there.
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    return false;
  }
  // An entry whose totals are all zero is treated like a missing one; the group then has no bound
  // for its other entries.
  if (!root.hits && !root.pageViews && !root.bytes && !root.visitors) return false;
  totals.rootFound = true;
  totals.rootHits = root.hits;
  totals.rootPageViews = root.pageViews;
  totals.rootBytes = root.bytes;
  totals.rootVisitors = root.visitors;
  return true;
}

// Every group counts every hit once at its root: the groups' roots agree.
// Visitors are compared among the groups that count any: a database
// converted from the older format counts them only in the groups that held
// the visitor id field there.
void CompareRoots(const fs::path &dir, DatabaseCheck &check) {
  // These point into check.groups, which does not change during the loop; Problem only appends to
  // check.problems.
  const CheckedGroup *first = nullptr;
  const CheckedGroup *firstWithVisitors = nullptr;
  for (const CheckedGroup &g : check.groups) {
    // A group with neither root nor entries has nothing to compare and must not become the
    // reference. A group with entries but no root does take part, and its rootFound differs from
    // that of a group that has one.
    if (!g.rootFound && !g.entries) continue;
    const CheckedGroup *differsFrom = nullptr;
    if (!first)
      first = &g;
    else if (g.rootFound != first->rootFound || g.rootHits != first->rootHits ||
             g.rootPageViews != first->rootPageViews || g.rootBytes != first->rootBytes)
      differsFrom = first;
    // Groups with 0 visitors are passed over. The test of differsFrom keeps it to one problem per
    // group, even when both the hits and the visitors differ.
    if (g.rootVisitors && !firstWithVisitors)
      firstWithVisitors = &g;
    else if (g.rootVisitors && !differsFrom && g.rootVisitors != firstWithVisitors->rootVisitors)
      differsFrom = firstWithVisitors;
    if (differsFrom)
      Problem(check, HitsFolder(dir, g.group) + ": the root totals of group " + std::to_string(g.group) +
                         " differ from those of group " + std::to_string(differsFrom->group) + " (" +
                         HitsFolder(dir, differsFrom->group) + ")");
  }
}

// The raw session data: every day file a gzip stream of whole records and,
// once the database holds any (it tracks sessions), a file for every
// date/time leaf on which it counts page views (every other field at its
// root, in the smallest group that holds the date/time field).
void CheckSessionFiles(const fs::path &dir, const DatabaseInfo &info, const std::vector<GroupEntries> &keyed,
                       const std::vector<std::vector<uint32_t>> &parents, long dateTimeField,
                       DatabaseCheck &check) {
  std::error_code error;
  const fs::path raw = dir / "RawSessionData";
  bool anyDay = false;
  // If the folder does not exist, the error code form gives an empty walk instead of throwing, and
  // anyDay stays false. Names that are not all digits are skipped; the others are item numbers of
  // the date/time field.
  for (const fs::directory_entry &item : fs::directory_iterator(raw, error)) {
    const std::string name = item.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    anyDay = true;
    sstring problem;
    if (!RawSessionFileIsWhole(item.path().string().c_str(), problem))
      Problem(check, item.path().string() + ": " + problem.c_str());
  }
  if (!anyDay || dateTimeField < 0 || static_cast<size_t>(dateTimeField) >= parents.size()) return;
  // The strict comparison keeps the lowest numbered group when several have the same number of
  // fields.
  long chosen = -1;
  for (size_t g = 0; g < info.xrefGroups.size() && g < keyed.size(); g++)
    if (info.xrefGroups[g]->Contains(dateTimeField) &&
        (chosen < 0 ||
         info.xrefGroups[g]->numFields() < info.xrefGroups[static_cast<size_t>(chosen)]->numFields()))
      chosen = static_cast<long>(g);
  if (chosen < 0) return;
  // Marks each item that has something below it. With parents 0, 1, 2 for items 1, 2, 3, the items
  // 1 and 2 are marked and 3 is a leaf, so only day 3 needs a file, named 3, if it counts page
  // views.
  std::vector<char> isParent;
  for (uint32_t parent : parents[static_cast<size_t>(dateTimeField)]) {
    if (isParent.size() <= parent) isParent.resize(static_cast<size_t>(parent) + 1, 0);
    isParent[parent] = 1;
  }
  const XrefGroup &group = *info.xrefGroups[static_cast<size_t>(chosen)];
  for (const auto &[day, entry] : AtRootOutside(group, keyed[static_cast<size_t>(chosen)], {dateTimeField})) {
    if (!entry.totals.pageViews || (day[0] < isParent.size() && isParent[day[0]])) continue;
    const fs::path file = raw / std::to_string(day[0]);
    if (!fs::exists(file, error))
      Problem(check, file.string() + ": missing, though the database counts " +
                         std::to_string(entry.totals.pageViews) +
                         " page views on its day and holds session data");
  }
}

// The record of the log data read, as an update reads it.
void CheckSeenData(const fs::path &dir, DatabaseCheck &check) {
  std::string path = (dir / kSeenDataFileName).string();
  std::error_code error;
  if (!fs::exists(path, error)) {
    Problem(check, path + ": missing; an update would refuse the database");
    return;
  }
  std::vector<SeenDataRecord *> records;
  sstring problem;
  bool whole = ReadSeenDataFile(path.c_str(), records, problem);
  // Only the verdict on the file is wanted. The records belong to this function and are freed
  // whether or not the read succeeded.
  for (SeenDataRecord *record : records) delete record;
  if (!whole)
    Problem(check, path + ": damaged (" + problem.c_str() + "); an update would refuse the database");
}

}  // namespace

// Lets callers outside this unnamed namespace add a finding of their own and turns ok false along
// with it.
void AddDatabaseProblem(DatabaseCheck &check, const std::string &text) {
  Problem(check, text);
}

// The message is copied before the state is reset, since the next lines empty ts.errorMessage.
// Without an error it returns an empty string and touches nothing.
std::string TakeCheckError(ThreadStruct &ts) {
  if (!ts.errorOccurred) return std::string();
  RegisterError(ts);
  std::string text = ts.errorMessage.c_str();
  ResetErrorStream(ts);
  ts.errorMessage = "";
  return text;
}

DatabaseCheck CheckDatabaseDirectory(ThreadStruct &ts, const std::string &directory, bool listEntries) {
  DatabaseCheck check;
  std::error_code error;
  fs::path dir(directory);
  if (!fs::is_directory(dir, error)) {
    Problem(check, directory + ": no database directory");
    return check;
  }
  check.hasConfig = fs::exists(dir / "config", error);
  check.hasInfo = fs::exists(dir / "info", error);
  if (!check.hasConfig) {
    // Every built database has its "config"; a build that never finished
    // has none and is rebuilt by the next run.
    Problem(check, directory + ": no database (its config file is missing)");
    return check;
  }
  if (!check.hasInfo) Problem(check, (dir / "info").string() + ": missing");
  // The structure the database was built with.
  DatabaseInfo *info = GetDatabaseInfo(ts);
  long fields = NumDatabaseFields(ts);
  bool countVisitors = ts.config && ts.config->count_visitors;
  if (info && info->numSegments > 0) check.numSegments = static_cast<uint32_t>(info->numSegments);
  if (fields <= 0) Problem(check, (dir / "config").string() + ": it names no database fields");
  // One list per field, indexed by field number. It stays empty for a field whose items or
  // hierarchy could not be checked, and the level and session checks skip such fields.
  std::vector<std::vector<uint32_t>> parents(static_cast<size_t>(fields > 0 ? fields : 0));
  std::vector<char> itemsKnown;
  for (long f = 0; f < fields; f++) {
    fs::path items = dir / ("items_dbfield" + std::to_string(f));
    bool itemsThere = fs::exists(items, error);
    if (!itemsThere) Problem(check, items.string() + ": missing");
    // The field's case rule, from its log field.
    int caseSensitive = -1;
    const DatabaseFieldFacts facts = GetDatabaseFieldFacts_E(ts, f);
    // A failed look-up of the facts is no fault of the database: the error is cleared and the case
    // rule stays unknown.
    if (ts.errorOccurred)
      ResetErrorStream(ts);
    else
      caseSensitive = facts.caseSensitive ? 1 : 0;
    const bool dateTime = DBFieldNum(*ts.globals, kDateTimeDBField) == f;
    // A damaged items file leaves its count unknown: nothing is held to it.
    const size_t before = check.problems.size();
    check.itemCounts.push_back(itemsThere ? CheckItemsFile(items.string(), check, caseSensitive, dateTime)
                                          : 0);
    const bool counted = itemsThere && check.problems.size() == before;
    itemsKnown.push_back(counted);
    fs::path hierarchy = dir / ("hierarchy_dbfield" + std::to_string(f));
    if (!fs::exists(hierarchy, error))
      Problem(check, hierarchy.string() + ": missing");
    else if (counted)
      CheckHierarchyFile(ts, hierarchy.string(), check.itemCounts.back(), check,
                         parents[static_cast<size_t>(f)]);
  }
  // The visitors a visitor list may name: the visitor id field's items.
  const long visitorField = DBFieldNum(*ts.globals, kVisitorIdDBField);
  const uint32_t visitorItems = visitorField >= 0 &&
                                        static_cast<size_t>(visitorField) < check.itemCounts.size() &&
                                        itemsKnown[static_cast<size_t>(visitorField)]
                                    ? check.itemCounts[static_cast<size_t>(visitorField)]
                                    : 0;
  size_t groups = info ? info->xrefGroups.size() : 0;
  if (fields > 0 && !groups)
    Problem(check, (dir / "config").string() + ": it names no cross-reference groups");
  // Indexed by group number and kept until the end, since the comparisons need the entries of
  // several groups at once.
  std::vector<GroupEntries> keyed(groups);
  for (uint32_t g = 0; g < groups; g++) {
    CheckedGroup totals;
    totals.group = g;
    fs::path folder = dir / ("hits_xrefgroup" + std::to_string(g));
    if (!fs::is_directory(folder, error)) {
      Problem(check, folder.string() + ": missing");
      // Added even for a missing folder, so that positions in check.groups stay equal to group
      // numbers.
      check.groups.push_back(totals);
      continue;
    }
    // The root first: it bounds every entry of the group.
    RootTotals(ts, folder, g, info->xrefGroups[g]->numFields(), check.numSegments, totals);
    GroupRootBound bound;
    bound.hits = totals.rootHits;
    bound.pageViews = totals.rootPageViews;
    bound.visitors = totals.rootVisitors;
    bound.bytes = totals.rootBytes;
    std::vector<uint32_t> itemCounts;
    for (long f : info->xrefGroups[g]->fields)
      if (f >= 0 && static_cast<size_t>(f) < check.itemCounts.size() && itemsKnown[static_cast<size_t>(f)])
        itemCounts.push_back(check.itemCounts[static_cast<size_t>(f)]);
    // One unknown count would shift the ones behind it: for fields 0, 3, 5 with 3 unknown, the
    // second item of a key would be held to field 5's count. The range test is therefore given up
    // for the whole group.
    if (itemCounts.size() != info->xrefGroups[g]->numFields()) itemCounts.clear();
    for (uint32_t j = 0; j < check.numSegments; j++) {
      fs::path segment = folder / ("db" + std::to_string(j));
      if (!fs::exists(segment, error)) Problem(check, segment.string() + ": missing");
    }
    for (const fs::directory_entry &item : fs::directory_iterator(folder, error)) {
      std::string name = item.path().filename().string();
      // The order of these tests decides what a file counts as: a name that starts with a dot is
      // temporary even if it also contains "_buf". Temporary, merging and chunk files are counted
      // and do not make the check fail.
      if (name[0] == '.') {
        check.temporaryFiles++;
        continue;
      }
      if (name.find(".merging") != std::string::npos) {
        check.journals++;
        continue;
      }
      if (name.find("_buf") != std::string::npos) {
        totals.pendingChunkFiles++;
        continue;
      }
      // Requires "db" and at least one digit with nothing else behind it, so std::stoul has a
      // number to read.
      if (name.size() < 3 || name.compare(0, 2, "db") != 0 ||
          name.find_first_not_of("0123456789", 2) != std::string::npos) {
        Problem(check, item.path().string() + ": unknown file in a hits folder");
        continue;
      }
      uint32_t j = static_cast<uint32_t>(std::stoul(name.substr(2)));
      if (j >= check.numSegments) Problem(check, item.path().string() + ": segment beyond the segment count");
      // The bound is passed only when a root was found; zero totals from a missing root would make
      // every entry look too large.
      CheckSegment(ts, item.path().string(), g, j, countVisitors, listEntries, itemCounts, visitorItems,
                   totals.rootFound ? &bound : nullptr, check, totals, keyed[g]);
    }
    check.groups.push_back(totals);
  }
  // Runs after the loop because it needs the root totals of all the groups.
  CompareRoots(dir, check);
  if (check.groups.size() == groups) {
    CompareSharedFields(dir, *info, keyed, check.groups, check);
    for (uint32_t g = 0; g < groups; g++)
      CompareLevels(dir, *info->xrefGroups[g], g, keyed[g], parents,
                    DBFieldNum(*ts.globals, kDateTimeDBField), check);
    CheckSessionFiles(dir, *info, keyed, parents, DBFieldNum(*ts.globals, kDateTimeDBField), check);
  }
  CheckSeenData(dir, check);
  if (fs::exists(dir / "update_in_progress", error))
    Problem(check,
            (dir / "update_in_progress").string() +
                ": an update without a safe-update copy stopped before it was complete; the database may "
                "count some log data twice and must be rebuilt");
  // The order of a directory walk is unspecified, so sorting makes two listings comparable. The
  // order is by text: group 10 comes before group 2.
  std::sort(check.entries.begin(), check.entries.end());
  return check;
}

// Merges and temporary files get a line only when there are some, and they do not affect the
// verdict. The last line is OK or DAMAGED, from check.ok alone.
std::string DescribeDatabaseCheck(const DatabaseCheck &check) {
  std::ostringstream out;
  out << "config " << (check.hasConfig ? "present" : "missing") << ", info "
      << (check.hasInfo ? "present" : "missing") << ", " << check.numSegments << " segments per group\n";
  for (size_t f = 0; f < check.itemCounts.size(); f++)
    out << "field " << f << ": " << check.itemCounts[f] << " items\n";
  for (const CheckedGroup &g : check.groups)
    out << "group " << g.group << ": " << g.segments << " segment files, " << g.entries << " entries, hits "
        << g.hits << ", page views " << g.pageViews << ", bytes " << static_cast<uint64_t>(g.bytes)
        << ", visitors " << g.visitors << ", pending chunk files " << g.pendingChunkFiles << "\n";
  if (check.journals) out << check.journals << " merges for the next run to finish\n";
  if (check.temporaryFiles) out << check.temporaryFiles << " temporary files of interrupted writes\n";
  for (const std::string &problem : check.problems) out << "problem: " << problem << "\n";
  out << (check.ok ? "OK" : "DAMAGED") << "\n";
  return out.str();
}
