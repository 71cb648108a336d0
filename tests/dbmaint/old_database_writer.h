// Writes the files of a version 6.1 database from the layout of the old
// format, for the tests: segment files of version 6 or 4 with any field
// widths, item tables (the version 4 items file, whose slots the reader
// rebuilds), item hierarchies (a lists block), compact date/time items and
// whole old database directories.  Numbers are in the machine's byte
// order, as the old format has them.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/test_files.h"

namespace old_db {

// One used entry: the item numbers of the group's fields, then the totals.
struct Entry {
  std::vector<uint32_t> items;
  double bytes = 0;
  uint64_t pageViews = 0, visitors = 0, hits = 0;
};

// The widths of the entry fields: one per item field, then bytes, page
// views, visitors and hits.  Version 4 writes widths for the item fields,
// bytes and page views only.
struct Layout {
  int version = 6;
  std::vector<unsigned> itemWidths;
  unsigned bytesWidth = 4, pageViewsWidth = 4, visitorsWidth = 4, hitsWidth = 4;
  uint32_t slots = 0;  // 0: twice the entries, at least 5
};

inline void PutNumber(std::string &out, uint64_t value, unsigned width) {
  if (width == 8) {
    double d = static_cast<double>(value);
    char bytes[8];
    std::memcpy(bytes, &d, 8);
    out.append(bytes, 8);
    return;
  }
  uint32_t v32 = static_cast<uint32_t>(value);
  uint16_t v16 = static_cast<uint16_t>(value);
  uint8_t v8 = static_cast<uint8_t>(value);
  if (width == 4) out.append(reinterpret_cast<const char *>(&v32), 4);
  if (width == 2) out.append(reinterpret_cast<const char *>(&v16), 2);
  if (width == 1) out.append(reinterpret_cast<const char *>(&v8), 1);
}

inline void PutBytesTotal(std::string &out, double value, unsigned width) {
  if (width == 8) {
    char bytes[8];
    std::memcpy(bytes, &value, 8);
    out.append(bytes, 8);
  } else {
    PutNumber(out, static_cast<uint64_t>(value), width);
  }
}

inline void PutU32(std::string &out, uint32_t value) {
  out.append(reinterpret_cast<const char *>(&value), 4);
}

// A whole segment file: entries in slots 0, 2, 4 ... (every other slot
// free).  headerLength overrides H (the byte that starts the file).
inline std::string SegmentFile(const Layout &layout, const std::vector<Entry> &entries,
                               int headerLength = -1) {
  const unsigned fields = static_cast<unsigned>(layout.itemWidths.size());
  uint32_t slots =
      layout.slots ? layout.slots : std::max<uint32_t>(5, 2 * static_cast<uint32_t>(entries.size()));
  std::vector<unsigned> widths = layout.itemWidths;
  widths.push_back(layout.bytesWidth);
  widths.push_back(layout.pageViewsWidth);
  widths.push_back(layout.version == 4 ? 0 : layout.visitorsWidth);
  widths.push_back(layout.version == 4 ? 0 : layout.hitsWidth);
  unsigned written = layout.version == 4 ? fields + 2 : fields + 4;
  std::string header;
  header += static_cast<char>(layout.version);
  header += static_cast<char>(fields);
  header += std::string(2, '\0');
  PutU32(header, static_cast<uint32_t>(entries.size()));
  PutU32(header, slots);
  for (unsigned k = 0; k < written; k++) header += static_cast<char>(widths[k]);
  std::string file;
  file += static_cast<char>(headerLength >= 0 ? headerLength : static_cast<int>(header.size()));
  file += header;
  unsigned length = 1;
  for (unsigned w : widths) length += w;
  std::vector<std::string> table(slots, std::string(length, '\0'));
  for (size_t e = 0; e < entries.size(); e++) {
    std::string entry(1, '\1');
    for (unsigned k = 0; k < fields; k++) PutNumber(entry, entries[e].items[k], widths[k]);
    PutBytesTotal(entry, entries[e].bytes, widths[fields]);
    PutNumber(entry, entries[e].pageViews, widths[fields + 1]);
    PutNumber(entry, entries[e].visitors, widths[fields + 2]);
    PutNumber(entry, entries[e].hits, widths[fields + 3]);
    table[(2 * e) % slots] = entry;
  }
  for (const std::string &slot : table) file += slot;
  return file;
}

// An items file of the old hash (version 4): the texts of items 1 to N as
// they are stored (compact date/time items included).
inline std::string ItemsFile(const std::vector<std::string> &texts, uint32_t slotCount = 0) {
  std::string pool;
  std::vector<uint32_t> offsets(texts.size() + 10, 0);
  for (size_t n = 0; n < texts.size(); n++) {
    offsets[n + 1] = static_cast<uint32_t>(pool.size());
    pool += texts[n];
    pool += '\0';
  }
  std::string file(1, '\4');
  PutU32(file, static_cast<uint32_t>(pool.size()));
  file += pool;
  PutU32(file, static_cast<uint32_t>(texts.size()));
  PutU32(file, static_cast<uint32_t>(offsets.size()));
  for (uint32_t offset : offsets) PutU32(file, offset);
  // The old hash placed the items elsewhere; the reader places them again.
  uint32_t slots = slotCount ? slotCount : static_cast<uint32_t>(texts.size()) + 3;
  PutU32(file, slots);
  for (uint32_t s = 0; s < slots; s++) PutU32(file, s < texts.size() ? s + 1 : 0);
  return file;
}

// A hierarchy file: the children of each parent (ascending), as one lists
// block in canonical run form.
inline std::string HierarchyFile(const std::map<uint32_t, std::vector<uint32_t>> &children) {
  uint32_t lists = 1;
  for (const auto &[parent, kids] : children) lists = std::max(lists, parent + 1);
  std::vector<std::vector<int32_t>> elements(lists);
  for (const auto &[parent, kids] : children) {
    std::vector<int32_t> &e = elements[parent];
    for (size_t i = 0; i < kids.size();) {
      size_t j = i;
      while (j + 1 < kids.size() && kids[j + 1] == kids[j] + 1) j++;
      if (j > i) {
        e.push_back(-static_cast<int32_t>(kids[i]));
        e.push_back(static_cast<int32_t>(kids[j]));
      } else {
        e.push_back(static_cast<int32_t>(kids[i]));
      }
      i = j + 1;
    }
  }
  std::string file(1, '\5');
  PutU32(file, lists);
  for (const auto &e : elements) PutU32(file, static_cast<uint32_t>(e.size()));
  for (const auto &e : elements) PutU32(file, static_cast<uint32_t>(e.size()));
  for (const auto &e : elements)
    for (int32_t v : e) PutU32(file, static_cast<uint32_t>(v));
  return file;
}

// The old compact form of a date/time item: the kind byte (level in the low
// four bits, bit 0x10 << i when byte i of the value is zero), then the four
// bytes of (time - 3600), least significant first, "*" for each zero.
inline std::string CompactDateTime(int level, int64_t seconds) {
  uint32_t value = static_cast<uint32_t>(seconds - 3600);
  unsigned char kind = static_cast<unsigned char>(level);
  std::string bytes;
  for (int i = 0; i < 4; i++) {
    unsigned char b = static_cast<unsigned char>(value >> (8 * i));
    if (!b) {
      kind |= static_cast<unsigned char>(0x10 << i);
      b = '*';
    }
    bytes += static_cast<char>(b);
  }
  return std::string(1, static_cast<char>(kind)) + bytes;
}

inline void Write(const std::string &path, const std::string &bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  test_files::WriteFile(path, bytes);
}

}  // namespace old_db
