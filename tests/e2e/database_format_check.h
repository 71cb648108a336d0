// The tests' own reader of a database directory's binary files, written
// from their layouts and apart from the program's readers: what a file of
// each kind must hold to be a file the program wrote (items files,
// hierarchy files, segment files with their visitor lists, raw session
// day files), and what the files must agree on with each other (each group
// counting all the data at its root, each hierarchy level counting what
// the level below it counts, groups that share a field counting the same
// on it).  It knows the database's structure from the test that made it.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixtures/test_files.h"

namespace format_check {

// The structure a database was built with: its fields (database field
// numbers from 0), its cross-reference groups (field numbers in key
// order) and its segments per group.
struct Structure {
  std::vector<std::string> fields;
  std::vector<std::vector<int>> groups;
  uint32_t segments = 10;
  int dateTimeField = -1;           // its hits lie at its deepest level
  int visitorField = -1;            // its items are what visitor lists name
  std::vector<bool> caseSensitive;  // of each field: whether its hash keeps the letters' case
};

// The first fault found in the files themselves (the layout of one file)
// and the first found between the files and entries; "" when none.  Each
// names the file it was found in.
struct Faults {
  std::string local, cross;
};

namespace detail {

inline uint32_t U32(const std::string &b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// A little-endian number of width bytes.
inline uint64_t Number(const std::string &b, size_t at, unsigned width) {
  uint64_t v = 0;
  for (unsigned k = width; k-- > 0;) v = v << 8 | static_cast<unsigned char>(b[at + k]);
  return v;
}

// Whether a list is in canonical run form: ascending, a run a..b stored
// as -a, b with b above a, and no number or run one above the one before
// it (they would be one run).
inline bool Canonical(const std::vector<int32_t> &stored) {
  int64_t last = 0;
  for (size_t i = 0; i < stored.size(); i++) {
    const int64_t v = stored[i];
    const int64_t first = v < 0 ? -v : v;
    if (v == 0 || first <= last || (i > 0 && first == last + 1)) return false;
    last = first;
    if (v < 0) {
      if (i + 1 >= stored.size() || stored[i + 1] <= first) return false;
      last = stored[++i];
    }
  }
  return true;
}

// The numbers of a canonical list, runs expanded (its numbers bounded by
// the caller).
inline std::vector<uint32_t> Expand(const std::vector<int32_t> &stored) {
  std::vector<uint32_t> numbers;
  for (size_t i = 0; i < stored.size(); i++) {
    if (stored[i] > 0) {
      numbers.push_back(static_cast<uint32_t>(stored[i]));
      continue;
    }
    for (int64_t n = -static_cast<int64_t>(stored[i]); n <= stored[i + 1]; n++)
      numbers.push_back(static_cast<uint32_t>(n));
    i++;
  }
  return numbers;
}

// The largest number of a canonical list (0 for an empty one).
inline uint32_t Largest(const std::vector<int32_t> &stored) {
  return stored.empty() ? 0 : static_cast<uint32_t>(stored.back());
}

// A lists block at bytes [at, end): every list stored, or a fault.
inline std::string ParseLists(const std::string &b, size_t at, size_t end,
                              std::vector<std::vector<int32_t>> &lists) {
  lists.clear();
  if (end - at < 5) return "the lists block is cut short";
  if (b[at] != 5) return "the lists block's version is not 5";
  const uint32_t count = U32(b, at + 1);
  if ((end - at - 5) / 8 < count) return "the lists block's counts pass its end";
  uint64_t total = 0;
  for (uint32_t n = 0; n < count; n++) {
    if (U32(b, at + 5 + 4ull * n) != U32(b, at + 5 + 4ull * (count + n)))
      return "the lists block's two length arrays differ at list " + std::to_string(n);
    total += U32(b, at + 5 + 4ull * n);
  }
  size_t words = at + 5 + 8ull * count;
  if (words + 4 * total != end) return "the lists block's lengths do not fill it";
  lists.resize(count);
  for (uint32_t n = 0; n < count; n++) {
    const uint32_t length = U32(b, at + 5 + 4ull * n);
    for (uint32_t i = 0; i < length; i++, words += 4) lists[n].push_back(static_cast<int32_t>(U32(b, words)));
    if (!Canonical(lists[n])) return "list " + std::to_string(n) + " is not in ascending run form";
  }
  return "";
}

// The hash of an item's stored text from which its slot is probed.
inline uint32_t TextHash(const std::string &text, bool caseSensitive) {
  uint32_t h = 1;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = static_cast<unsigned char>(text[i]);
    if (!caseSensitive && c >= 'a' && c <= 'z') c -= 32;
    h = h * c + c + static_cast<uint32_t>(i + 1);
  }
  return h;
}

struct Items {
  std::vector<std::string> texts;  // texts[n] of item n (1 ..)
  uint32_t Count() const { return texts.empty() ? 0 : static_cast<uint32_t>(texts.size() - 1); }
};

// Whether text is a date/time item's: the root's (empty), "{corrupt}", or
// dd/Mon/yyyy hh:mm:ss with the parts below its level masked by "_".
inline bool DateTimeText(const std::string &text) {
  if (text.empty() || text == "{corrupt}") return true;
  static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (text.size() != 20 || text.substr(2, 1) != "/" || text.substr(6, 1) != "/" ||
      text.substr(11, 1) != " " || text.substr(14, 1) != ":" || text.substr(17, 1) != ":")
    return false;
  auto all = [&](size_t at, size_t n, bool digits) {
    for (size_t i = at; i < at + n; i++)
      if (digits ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != '_') return false;
    return true;
  };
  const std::string month = text.substr(3, 3);
  const bool hasMonth = month != "___";
  const size_t named = months.find(month);
  if (hasMonth && (named == std::string::npos || named % 3 != 0)) return false;
  if (!all(7, 4, true)) return false;
  // Month, day, hour, minute, second: given down to the item's level,
  // masked below it.
  const size_t at[] = {0, 12, 15, 18};
  bool above = hasMonth;
  for (size_t part : at) {
    const bool given = all(part, 2, true);
    if (!given && !all(part, 2, false)) return false;
    if (given && !above) return false;
    above = given;
  }
  return true;
}

inline std::string CheckItems(const std::string &b, Items &items, bool caseSensitive, bool dateTime) {
  items.texts.clear();
  if (b.size() < 5 || b[0] != 6) return "its version is not 6";
  const uint32_t pool = U32(b, 1);
  size_t at = 5;
  if (b.size() - at < pool + 8ull) return "its pool passes its end";
  const std::string poolText = b.substr(at, pool);
  at += pool;
  const uint32_t count = U32(b, at), capacity = U32(b, at + 4);
  at += 8;
  if (count >= capacity) return "its item count does not fit its capacity";
  if ((b.size() - at) / 4 < capacity + 1ull) return "its offsets pass its end";
  std::vector<uint32_t> offsets(capacity);
  for (uint32_t n = 0; n < capacity; n++) offsets[n] = U32(b, at + 4ull * n);
  at += 4ull * capacity;
  const uint32_t slots = U32(b, at);
  at += 4;
  if (slots <= count || b.size() - at != 4ull * slots) return "its slots do not fill it";
  // The texts lie one after another, each an item's.
  std::map<uint32_t, uint32_t> starts;  // offset -> item
  for (uint32_t n = 1; n <= count; n++)
    if (!starts.emplace(offsets[n], n).second) return "two items start at one offset";
  uint32_t expected = 0;
  items.texts.assign(count + 1ul, "");
  for (const auto &[offset, n] : starts) {
    if (offset != expected) return "its texts do not follow one another";
    const size_t nul = poolText.find('\0', offset);
    if (nul == std::string::npos) return "its last text is not ended";
    items.texts[n] = poolText.substr(offset, nul - offset);
    expected = static_cast<uint32_t>(nul + 1);
  }
  if (expected != pool) return "its pool holds more than its texts";
  std::set<std::string> distinct(items.texts.begin() + 1, items.texts.end());
  if (distinct.size() != count) return "two items have one text";
  for (uint32_t n = 1; dateTime && n <= count; n++)
    if (!DateTimeText(items.texts[n])) return "item " + std::to_string(n) + " is no date/time";
  std::vector<uint32_t> slotOf(count + 1ul, UINT32_MAX);
  for (uint32_t s = 0; s < slots; s++) {
    const uint32_t n = U32(b, at + 4ull * s);
    if (!n) continue;
    if (n > count || slotOf[n] != UINT32_MAX) return "slot " + std::to_string(s) + " is wrong";
    slotOf[n] = s;
  }
  for (uint32_t n = 1; n <= count; n++) {
    if (slotOf[n] == UINT32_MAX) return "item " + std::to_string(n) + " is in no slot";
    bool found = false;
    uint32_t s = TextHash(items.texts[n], caseSensitive) % slots;
    for (uint32_t probes = 0; probes < slots && !found; probes++) {
      if (s == slotOf[n]) found = true;
      if (!U32(b, at + 4ull * s)) break;
      s = s + 1 == slots ? 0 : s + 1;
    }
    if (!found) return "item " + std::to_string(n) + " is not found from its start slot";
  }
  return "";
}

struct Entry {
  std::vector<uint32_t> key;
  uint64_t hits = 0, pageViews = 0, visitors = 0;
  double bytes = 0;
  std::vector<uint32_t> visitorSet;
};

using GroupEntries = std::map<std::vector<uint32_t>, Entry>;

inline bool ValidWidth(unsigned field, unsigned items, unsigned width) {
  if (field < items) return width == 1 || width == 2 || width == 4;
  if (field == items) return width == 0 || width == 1 || width == 2 || width == 4 || width == 8;
  return width == 0 || width == 1 || width == 2 || width == 4;
}

inline std::string CheckSegment(const std::string &b, const Structure &structure, uint32_t group, uint32_t j,
                                const std::vector<uint32_t> &itemCounts, GroupEntries &entries) {
  const std::vector<int> &fields = structure.groups[group];
  const unsigned f = static_cast<unsigned>(fields.size()), e = f + 5;
  if (b.size() < 1 + e + 12 || static_cast<unsigned char>(b[0]) != e + 12)
    return "its header length is wrong";
  const size_t h = 1;
  if (b[h] != 6) return "its version is not 6";
  if (static_cast<unsigned char>(b[h + 1]) != f) return "its field count is wrong";
  const uint32_t numEntries = U32(b, h + 4), slots = U32(b, h + 8);
  std::vector<unsigned> widths(e), offsets(e);
  unsigned length = 1;
  for (unsigned k = 0; k < e; k++) {
    widths[k] = static_cast<unsigned char>(b[h + 12 + k]);
    if (!ValidWidth(k, f, widths[k])) return "the width of its field " + std::to_string(k) + " is wrong";
    offsets[k] = length;
    length += widths[k];
  }
  const size_t table = 1 + e + 12;
  if (!slots || (b.size() - table) / length < slots) return "its table passes its end";
  const size_t listsAt = table + static_cast<size_t>(slots) * length;
  std::vector<std::vector<int32_t>> lists;
  if (listsAt != b.size()) {
    std::string fault = ParseLists(b, listsAt, b.size(), lists);
    if (!fault.empty()) return "its visitor lists: " + fault;
  }
  const uint32_t visitorItems =
      structure.visitorField >= 0 ? itemCounts[static_cast<size_t>(structure.visitorField)] : 0;
  for (const std::vector<int32_t> &list : lists)
    if (Largest(list) > visitorItems) return "a visitor list names no visitor";
  auto slot = [&](uint32_t s) { return table + static_cast<size_t>(s) * length; };
  auto sameKey = [&](uint32_t p, uint32_t s) {
    return std::memcmp(b.data() + slot(p) + 1, b.data() + slot(s) + 1, offsets[f] - 1) == 0;
  };
  uint32_t used = 0;
  std::set<uint32_t> listsNamed;
  for (uint32_t s = 0; s < slots; s++) {
    const size_t at = slot(s);
    const unsigned char flag = static_cast<unsigned char>(b[at]);
    if (flag == 0) continue;
    if (flag != 1) return "slot " + std::to_string(s) + " has a flag of neither 0 nor 1";
    used++;
    Entry entry;
    uint32_t segmentHash = 0, startHash = 1;
    for (unsigned k = 0; k < f; k++) {
      const uint32_t item = static_cast<uint32_t>(Number(b, at + offsets[k], widths[k]));
      if (item < 1 || item > itemCounts[static_cast<size_t>(fields[k])])
        return "slot " + std::to_string(s) + " names no item of its field " + std::to_string(k);
      entry.key.push_back(item);
      segmentHash = segmentHash * 32 + item;
      startHash = startHash * item + item;
    }
    if (structure.segments > 1 && segmentHash % structure.segments != j)
      return "slot " + std::to_string(s) + " holds a key of another segment";
    // Found from its start slot: no free slot and no entry of its key
    // before it.
    for (uint32_t p = (53u * startHash) % slots, probes = 0; p != s; p = p + 1 == slots ? 0 : p + 1, probes++)
      if (probes == slots || !b[slot(p)] || sameKey(p, s))
        return "slot " + std::to_string(s) + " is not found from its start slot";
    const unsigned totals = f;
    if (widths[totals] == 8) {
      uint64_t bits = Number(b, at + offsets[totals], 8);
      std::memcpy(&entry.bytes, &bits, 8);
    } else {
      entry.bytes = static_cast<double>(Number(b, at + offsets[totals], widths[totals]));
    }
    entry.pageViews = Number(b, at + offsets[totals + 1], widths[totals + 1]);
    entry.visitors = Number(b, at + offsets[totals + 2], widths[totals + 2]);
    const uint32_t list = static_cast<uint32_t>(Number(b, at + offsets[totals + 3], widths[totals + 3]));
    entry.hits = Number(b, at + offsets[totals + 4], widths[totals + 4]);
    if (!(entry.bytes >= 0) || std::isinf(entry.bytes))
      return "slot " + std::to_string(s) + " holds no bytes";
    if (entry.hits && (entry.pageViews > entry.hits || entry.visitors > entry.hits))
      return "slot " + std::to_string(s) + " counts more page views or visitors than hits";
    if (entry.visitors) {
      if (list && list < lists.size()) entry.visitorSet = Expand(lists[list]);
      if (!list || list >= lists.size() || entry.visitorSet.size() != entry.visitors)
        return "the visitor list of slot " + std::to_string(s) + " is not its visitors";
      if (!listsNamed.insert(list).second) return "two entries name one visitor list";
    }
    entries[entry.key] = entry;
  }
  if (used != numEntries) return "its entry count is wrong";
  return "";
}

// Whether every visitor of part is in whole (both ascending).
inline bool Within(const std::vector<uint32_t> &part, const std::vector<uint32_t> &whole) {
  return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

inline std::vector<uint32_t> Union(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  std::vector<uint32_t> both;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return both;
}

// A raw session day file: gzip members of whole 12-byte records.
inline std::string CheckSessionDay(const std::string &b) {
  if (b.empty()) return "it is empty";
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "zlib";
  std::vector<unsigned char> out(65536);
  size_t at = 0;
  uint64_t bytes = 0;
  std::string fault;
  while (at < b.size() && fault.empty()) {
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(b.data() + at));
    stream.avail_in = static_cast<uInt>(b.size() - at);
    int code = Z_OK;
    while (code == Z_OK) {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      code = inflate(&stream, Z_NO_FLUSH);
      bytes += out.size() - stream.avail_out;
      if (code == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    if (code != Z_STREAM_END) {
      fault = "it is no whole gzip stream";
      break;
    }
    at = b.size() - stream.avail_in;
    inflateReset(&stream);
  }
  inflateEnd(&stream);
  if (fault.empty() && bytes % 12) fault = "it ends inside a record";
  return fault;
}

}  // namespace detail

// What was made of each file read before, by its path: its bytes and what
// it was read with (the item counts it was held to), the fault found and
// what was read.  A check of many changes of one database reads again only
// the file that changed.
struct Memo {
  struct Kept {
    std::string bytes, context, fault;
    detail::Items items;
    std::vector<uint32_t> parents;
    detail::GroupEntries entries;
    uint64_t generation = 0;  // the count of readings when this one was made
  };
  std::map<std::string, Kept> files;
  uint64_t readings = 0;
  // What the checks between the files last found, and what they were
  // made of: the item counts, the trees and each segment's reading.
  std::string crossInputs;
  std::string crossFault;
  // The kept reading of path when its bytes and context are the same.
  Kept *Find(const std::string &path, const std::string &bytes, const std::string &context) {
    auto kept = files.find(path);
    if (kept == files.end() || kept->second.bytes != bytes || kept->second.context != context) return nullptr;
    return &kept->second;
  }
  Kept &Keep(const std::string &path, const std::string &bytes, const std::string &context) {
    Kept &kept = files[path];
    kept = Kept();
    kept.bytes = bytes;
    kept.context = context;
    kept.generation = ++readings;
    return kept;
  }
};

// Checks the database directory dir (ending in "/") of that structure.
inline Faults CheckDatabase(const std::string &dir, const Structure &structure, Memo *memo = nullptr) {
  using namespace detail;
  namespace fs = std::filesystem;
  Memo own;
  Memo &kept = memo ? *memo : own;
  Faults faults;
  auto local = [&](const std::string &path, const std::string &what) {
    if (faults.local.empty() && !what.empty()) faults.local = path + ": " + what;
  };
  auto cross = [&](const std::string &path, const std::string &what) {
    if (faults.cross.empty()) faults.cross = path + ": " + what;
  };
  const size_t fields = structure.fields.size();
  std::vector<uint32_t> itemCounts(fields, 0);
  std::vector<std::vector<uint32_t>> parents(fields);
  for (size_t f = 0; f < fields; f++) {
    const std::string items = dir + "items_dbfield" + std::to_string(f);
    const std::string itemBytes = test_files::ReadFile(items);
    Memo::Kept *read = kept.Find(items, itemBytes, "");
    if (!read) {
      read = &kept.Keep(items, itemBytes, "");
      read->fault =
          CheckItems(itemBytes, read->items, f < structure.caseSensitive.size() && structure.caseSensitive[f],
                     static_cast<int>(f) == structure.dateTimeField);
    }
    local(items, read->fault);
    itemCounts[f] = read->items.Count();
    const std::string hierarchy = dir + "hierarchy_dbfield" + std::to_string(f);
    const std::string b = test_files::ReadFile(hierarchy);
    const std::string context = std::to_string(itemCounts[f]);
    Memo::Kept *tree = kept.Find(hierarchy, b, context);
    if (!tree) {
      tree = &kept.Keep(hierarchy, b, context);
      std::vector<std::vector<int32_t>> lists;
      std::string fault = ParseLists(b, 0, b.size(), lists);
      // A tree of the field's items: each but the root is the child of one
      // other (none in the visitor id field, whose lists stay empty).
      std::vector<uint32_t> &parent = tree->parents;
      parent.assign(itemCounts[f] + 1ul, 0);
      for (size_t n = 0; n < lists.size() && fault.empty(); n++) {
        if (Largest(lists[n]) > itemCounts[f]) {
          fault = "list " + std::to_string(n) + " names no item";
          break;
        }
        const std::vector<uint32_t> children = Expand(lists[n]);
        if (!children.empty() &&
            (n == 0 || n > itemCounts[f] || static_cast<int>(f) == structure.visitorField))
          fault = "list " + std::to_string(n) + " is of no item";
        for (uint32_t c : children) {
          if (!fault.empty()) break;
          if (c > itemCounts[f] || c == n || parent[c])
            fault = "item " + std::to_string(c) + " is misplaced";
          else
            parent[c] = static_cast<uint32_t>(n);
        }
      }
      for (uint32_t n = 2; n <= itemCounts[f] && fault.empty(); n++)
        if (static_cast<int>(f) != structure.visitorField && !parent[n])
          fault = "item " + std::to_string(n) + " has no parent";
      tree->fault = fault;
    }
    local(hierarchy, tree->fault);
    parents[f] = tree->parents;
  }
  std::string counts;
  for (uint32_t count : itemCounts) counts += std::to_string(count) + " ";
  std::string inputs = counts;
  for (const std::vector<uint32_t> &parent : parents) {
    inputs += "|";
    for (uint32_t p : parent) inputs += std::to_string(p) + " ";
  }
  // Each group's entries (kept by the memo, pointed at here).
  std::vector<std::map<std::vector<uint32_t>, const Entry *>> groups(structure.groups.size());
  for (uint32_t g = 0; g < structure.groups.size(); g++)
    for (uint32_t j = 0; j < structure.segments; j++) {
      const std::string segment = dir + "hits_xrefgroup" + std::to_string(g) + "/db" + std::to_string(j);
      if (!test_files::Exists(segment)) {
        local(segment, "missing");
        continue;
      }
      const std::string b = test_files::ReadFile(segment);
      Memo::Kept *table = kept.Find(segment, b, counts);
      if (!table) {
        table = &kept.Keep(segment, b, counts);
        table->fault = CheckSegment(b, structure, g, j, itemCounts, table->entries);
      }
      local(segment, table->fault);
      inputs += "|" + std::to_string(table->generation);
      for (const auto &[key, entry] : table->entries) groups[g].emplace(key, &entry);
    }
  std::error_code error;
  for (const auto &day : fs::directory_iterator(dir + "RawSessionData", error)) {
    const std::string path = day.path().string();
    const std::string b = test_files::ReadFile(path);
    Memo::Kept *read = kept.Find(path, b, "");
    if (!read) {
      read = &kept.Keep(path, b, "");
      read->fault = CheckSessionDay(b);
    }
    local(path, read->fault);
  }
  if (!faults.local.empty()) return faults;
  // What the files agree on follows from these alone.
  if (inputs == kept.crossInputs) {
    faults.cross = kept.crossFault;
    return faults;
  }
  struct Remember {
    Memo &memo;
    const std::string &inputs;
    Faults &faults;
    ~Remember() {
      memo.crossInputs = inputs;
      memo.crossFault = faults.cross;
    }
  } remember{kept, inputs, faults};

  // Each group counts all the data at its root, and no entry more.
  const Entry *first = nullptr;
  for (uint32_t g = 0; g < groups.size(); g++) {
    const std::string folder = dir + "hits_xrefgroup" + std::to_string(g);
    auto root = groups[g].find(std::vector<uint32_t>(structure.groups[g].size(), 1));
    if (root == groups[g].end()) {
      cross(folder, "no root entry");
      continue;
    }
    const Entry &r = *root->second;
    if (!first) first = &r;
    if (r.hits != first->hits || r.pageViews != first->pageViews || r.bytes != first->bytes ||
        r.visitorSet != first->visitorSet)
      cross(folder, "its root differs from another group's");
    for (const auto &[key, entry] : groups[g])
      if (entry->hits > r.hits || entry->pageViews > r.pageViews || entry->visitors > r.visitors ||
          entry->bytes > r.bytes)
        cross(folder, "an entry counts more than its root");
  }
  // Each level of a field counts what the level below it counts: exactly
  // in the date/time field (every hit lies at its deepest level), at least
  // in any other.
  for (uint32_t g = 0; g < groups.size(); g++) {
    const std::string folder = dir + "hits_xrefgroup" + std::to_string(g);
    const std::vector<int> &groupFields = structure.groups[g];
    for (size_t k = 0; k < groupFields.size(); k++) {
      const std::vector<uint32_t> &parent = parents[static_cast<size_t>(groupFields[k])];
      GroupEntries sums;
      for (const auto &[key, entry] : groups[g]) {
        if (!parent[key[k]]) continue;
        std::vector<uint32_t> up = key;
        up[k] = parent[key[k]];
        Entry &sum = sums[up];
        sum.hits += entry->hits;
        sum.pageViews += entry->pageViews;
        sum.bytes += entry->bytes;
        sum.visitorSet = Union(sum.visitorSet, entry->visitorSet);
      }
      const bool exact = groupFields[k] == structure.dateTimeField;
      for (const auto &[key, sum] : sums) {
        auto entry = groups[g].find(key);
        if (entry == groups[g].end()) {
          cross(folder, "an entry of a level above others is missing");
          continue;
        }
        const Entry &mine = *entry->second;
        const bool below = mine.hits < sum.hits || mine.pageViews < sum.pageViews || mine.bytes < sum.bytes ||
                           !Within(sum.visitorSet, mine.visitorSet);
        const bool differs = mine.hits != sum.hits || mine.pageViews != sum.pageViews ||
                             mine.bytes != sum.bytes || mine.visitorSet != sum.visitorSet;
        if (below || (exact && differs))
          cross(folder, "a level does not count what the level below it counts");
      }
    }
  }
  // Groups that share fields count the same on them (their other fields at
  // the root).
  for (uint32_t a = 0; a < groups.size(); a++)
    for (uint32_t c = a + 1; c < groups.size(); c++) {
      std::vector<int> shared;
      for (int f : structure.groups[a])
        if (std::count(structure.groups[c].begin(), structure.groups[c].end(), f)) shared.push_back(f);
      if (shared.empty()) continue;
      auto project = [&](uint32_t g) {
        std::map<std::vector<uint32_t>, const Entry *> out;
        const std::vector<int> &gf = structure.groups[g];
        for (const auto &[key, entry] : groups[g]) {
          std::vector<uint32_t> kept;
          bool atRoot = true;
          for (size_t k = 0; k < gf.size(); k++)
            if (std::count(shared.begin(), shared.end(), gf[k]))
              kept.push_back(key[k]);
            else if (key[k] != 1)
              atRoot = false;
          if (atRoot) out[kept] = entry;
        }
        return out;
      };
      const auto one = project(a), other = project(c);
      bool agree = one.size() == other.size();
      for (const auto &[key, entry] : one) {
        auto match = other.find(key);
        if (match == other.end() || match->second->hits != entry->hits ||
            match->second->pageViews != entry->pageViews || match->second->bytes != entry->bytes ||
            match->second->visitorSet != entry->visitorSet)
          agree = false;
      }
      if (!agree)
        cross(dir + "hits_xrefgroup" + std::to_string(c), "groups that share a field disagree on it");
    }
  return faults;
}

}  // namespace format_check
