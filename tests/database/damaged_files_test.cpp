// Damaged items files and lists blocks: every truncation and bad count is
// refused with a clear error naming the file, and a seeded random mutator
// feeds mutated files to the readers, which must never read out of bounds
// (the sanitizers watch) and must either refuse a file or read a table
// whose every item can be looked up.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/temp_string.h"
#include "database/database.h"
#include "database/database_layout.h"
#include "database/integer_lists.h"
#include "database/itemnums.h"
#include "database_fixture.h"

namespace {

DatabaseProfile Profile() {
  return DatabaseProfile({{"page", kLogFieldTypePage, "/"}, {"hostname", kLogFieldTypeHost}}, {{0, 1}});
}

// A good items file of the host field: root, two hosts.
std::string GoodItemsFile(DatabaseProfile &p) {
  ThreadStruct &ts = p.ts();
  p.info().SetDatabaseDirectory(ts, (p.dir() + "/").c_str());
  GetNumFromItem_E(ts, 1, "10.0.2.3");
  GetNumFromItem_E(ts, 1, "www.example.com");
  WriteItemsFile_E(ts, 1);
  EXPECT_FALSE(ts.errorOccurred);
  return FileBytes(p.File("items_dbfield1"));
}

std::string ReadError(DatabaseProfile &p, const std::string &bytes) {
  WriteBytes(p.File("items_dbfield1"), bytes);
  ReadItemsFile_E(p.ts(), 1);
  return p.ts().errorOccurred ? p.TakeError() : "";
}

std::string U32(uint32_t v) {
  unsigned char b[4];
  dblayout::PutU32(b, v);
  return std::string(reinterpret_cast<char *>(b), 4);
}

TEST(DamagedItemsFile, TruncationsAreRefusedWithTheBytesMissing) {
  DatabaseProfile p = Profile();
  std::string good = GoodItemsFile(p);
  const uint32_t pool = 25;  // "\2", the quad, "\2www.example.com"
  struct Cut {
    size_t at;
    const char *wanted;  // PARAM2
  } cuts[] = {
      {0, "1"},
      {1, "4"},
      {3, "4"},
      {5, "25"},
      {5 + pool - 1, "25"},
      {5 + pool, "4"},
      {9 + pool, "4"},
      {13 + pool, "4000"},
      {13 + pool + 4000, "4"},
      {17 + pool + 4000, "4000"},
      {good.size() - 1, "4000"},
  };
  for (const Cut &cut : cuts) {
    std::string error = ReadError(p, good.substr(0, cut.at));
    EXPECT_NE(error.find("{ERROR_DATABASE_READ_SHORT}"), std::string::npos) << cut.at << ": " << error;
    EXPECT_NE(error.find("items_dbfield1"), std::string::npos) << "names the file";
    EXPECT_NE(error.find(std::string("|") + cut.wanted + "|"), std::string::npos) << cut.at << ": " << error;
  }
}

TEST(DamagedItemsFile, BadCountsAndSlotsAreRefused) {
  DatabaseProfile p = Profile();
  std::string good = GoodItemsFile(p);
  const size_t pool = 25, items = 5 + pool, capacity = items + 4, offsets = capacity + 4;
  const size_t slotCount = offsets + 4000, slots = slotCount + 4;
  auto patched = [&](size_t at, const std::string &with) {
    std::string b = good;
    b.replace(at, with.size(), with);
    return b;
  };
  // The slot holding item 2.
  size_t slotOfTwo = 0;
  for (size_t s = 0; s < 1000; s++)
    if (dblayout::GetU32(reinterpret_cast<const unsigned char *>(good.data()) + slots + 4 * s) == 2)
      slotOfTwo = s;
  struct Case {
    const char *what;
    std::string bytes;
    const char *key;
  } cases[] = {
      {"version 3", patched(0, "\x03"), "{ERROR_DATABASE_VERSION}"},
      {"version 7", patched(0, "\x07"), "{ERROR_DATABASE_VERSION}"},
      {"a pool larger than the file", patched(1, U32(0x7fffffff)), "{ERROR_DATABASE_READ_SHORT}"},
      {"a count at the capacity", patched(items, U32(1000)), "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"a count above the capacity", patched(items, U32(5000)), "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"a huge capacity", patched(capacity, U32(0x40000000)), "{ERROR_DATABASE_READ_SHORT}"},
      {"an offset outside the pool", patched(offsets + 4 * 2, U32(25)), "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"an unterminated pool", patched(5 + pool - 1, "x"), "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"no slots", patched(slotCount, U32(0)), "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"fewer slots than items", patched(slotCount, U32(3)), "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"a slot naming a missing item", patched(slots + 4 * slotOfTwo, U32(4)),
       "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"an item in two slots", patched(slots + 4 * ((slotOfTwo + 500) % 1000), U32(3)),
       "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"an item in no slot", patched(slots + 4 * slotOfTwo, U32(0)), "{ERROR_DATABASE_FILE_CORRUPT}"},
  };
  for (const Case &c : cases) {
    std::string error = ReadError(p, c.bytes);
    EXPECT_NE(error.find(c.key), std::string::npos) << c.what << ": " << error;
    // The table in memory is the good one still.
    EXPECT_EQ(NumItems(p.ts(), 1), 3u) << c.what;
  }
}

// A text whose bytes changed in the pool no longer lies where a look-up of
// it starts: the file is refused, so that no query counts 0 for it and no
// update adds it again as a second item.  Clusters that wrap past the last
// slot are found as they are.
TEST(DamagedItemsFile, ATextAwayFromItsSlotIsRefused) {
  DatabaseProfile p = Profile();
  ThreadStruct &ts = p.ts();
  p.info().SetDatabaseDirectory(ts, (p.dir() + "/").c_str());
  // Texts whose probe starts at the last slot: they fill it and wrap to
  // slots 0 and 1.
  std::vector<std::string> wrapping;
  for (int i = 0; wrapping.size() < 3; i++) {
    std::string text = "/w" + std::to_string(i);
    if (ItemTextHash(text.c_str(), text.size(), false) % 1000 == 999) wrapping.push_back(text);
  }
  for (const std::string &text : wrapping) GetNumFromItem_E(ts, 0, text.c_str());
  for (int i = 0; i < 40; i++) GetNumFromItem_E(ts, 0, ("/page" + std::to_string(i) + ".html").c_str());
  WriteItemsFile_E(ts, 0);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  const std::string good = FileBytes(p.File("items_dbfield0"));
  const uint32_t count = NumItems(ts, 0);
  auto read = [&](const std::string &bytes) {
    WriteBytes(p.File("items_dbfield0"), bytes);
    ReadItemsFile_E(ts, 0);
    return ts.errorOccurred ? p.TakeError() : "";
  };
  ASSERT_EQ(read(good), "");
  for (const std::string &text : wrapping) EXPECT_TRUE(ItemExists_E(ts, 0, text.c_str())) << text;

  const uint32_t poolBytes = dblayout::GetU32(reinterpret_cast<const unsigned char *>(good.data()) + 1);
  const size_t slots =
      5 + poolBytes + 8 +
      4 * dblayout::GetU32(reinterpret_cast<const unsigned char *>(good.data()) + 5 + poolBytes + 4) + 4;
  auto slotOf = [&](uint32_t item) {
    for (size_t s = 0; s < 1000; s++)
      if (dblayout::GetU32(reinterpret_cast<const unsigned char *>(good.data()) + slots + 4 * s) == item)
        return s;
    return size_t(1000);
  };
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"a changed byte of a text",
       [&] {
         std::string b = good;
         b[b.find("/page17.html") + 5] = 'X';
         return b;
       }()},
      {"an item moved to another free slot",
       [&] {
         std::string b = good;
         size_t from = slotOf(10), to = (from + 500) % 1000;
         while (dblayout::GetU32(reinterpret_cast<const unsigned char *>(b.data()) + slots + 4 * to))
           to = (to + 1) % 1000;
         b.replace(slots + 4 * to, 4, b.substr(slots + 4 * from, 4));
         b.replace(slots + 4 * from, 4, std::string(4, '\0'));
         return b;
       }()},
      {"a wrapped cluster cut at slot 0",
       [&] {
         // Items 2, 3 and 4 lie in slots 999, 0 and 1.  Item 3 moved out of
         // slot 0 leaves item 4 behind a free slot.
         std::string b = good;
         EXPECT_EQ(slotOf(2), 999u);
         EXPECT_EQ(slotOf(3), 0u);
         EXPECT_EQ(slotOf(4), 1u);
         size_t to = 2;
         while (dblayout::GetU32(reinterpret_cast<const unsigned char *>(b.data()) + slots + 4 * to)) to++;
         b.replace(slots + 4 * to, 4, b.substr(slots, 4));
         b.replace(slots, 4, std::string(4, '\0'));
         return b;
       }()},
  };
  for (const Case &c : cases) {
    std::string error = read(c.bytes);
    EXPECT_NE(error.find("{ERROR_DATABASE_FILE_CORRUPT}"), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find("is not found from its slot"), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find("items_dbfield0"), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(NumItems(ts, 0), count) << "the table read before stays: " << c.what;
  }
}

// A large table is checked in blocks of items side by side: of several
// damaged texts, the one with the lowest item number is named, wherever
// the others lie; an undamaged table reads back whole.
TEST(DamagedItemsFile, TheFirstTextAwayFromItsSlotOfALargeTableIsNamed) {
  DatabaseProfile p = Profile();
  ThreadStruct &ts = p.ts();
  p.info().SetDatabaseDirectory(ts, (p.dir() + "/").c_str());
  const int before = static_cast<int>(NumItems(ts, 0)), items = 40000;
  for (int i = 0; i < items - before; i++)
    GetNumFromItem_E(ts, 0, ("/page" + std::to_string(i) + ".html").c_str());
  WriteItemsFile_E(ts, 0);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  const std::string good = FileBytes(p.File("items_dbfield0"));
  auto read = [&](const std::string &bytes) {
    WriteBytes(p.File("items_dbfield0"), bytes);
    ReadItemsFile_E(ts, 0);
    return ts.errorOccurred ? p.TakeError() : "";
  };
  ASSERT_EQ(read(good), "");
  EXPECT_EQ(NumItems(ts, 0), static_cast<uint32_t>(items));
  // Item n is the text "/page<n - before - 1>.html".
  auto damaged = [&](std::vector<int> numbers) {
    std::string b = good;
    for (int n : numbers) b[b.find("/page" + std::to_string(n - before - 1) + ".html") + 1] = 'Q';
    return b;
  };
  struct Case {
    std::vector<int> damaged;
    int named;
  } cases[] = {
      {{39000}, 39000}, {{30000, 9000}, 9000}, {{8192, 8193, 20000}, 8192}, {{before + 1, 39999}, before + 1},
      {{40000}, 40000},
  };
  for (const Case &c : cases) {
    std::string error = read(damaged(c.damaged));
    EXPECT_NE(error.find("the text of item " + std::to_string(c.named) + " is not found"), std::string::npos)
        << c.named << ": " << error;
  }
}

// A deterministic mutator: flips, overwrites, truncates and extends.
std::string Mutate(std::mt19937 &random, const std::string &input) {
  std::string out = input;
  int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits; e++) {
    switch (random() % 5) {
      case 0:
        if (!out.empty()) out[random() % out.size()] ^= static_cast<char>(1 << (random() % 8));
        break;
      case 1:
        if (out.size() >= 4) {
          size_t at = random() % (out.size() - 3);
          static const uint32_t interesting[] = {0,   1,    2,          3,          255,       256,
                                                 999, 1000, 0xffffffff, 0x7fffffff, 0x80000000};
          out.replace(at, 4, U32(interesting[random() % 11]));
        }
        break;
      case 2:
        if (!out.empty()) out.resize(random() % out.size());
        break;
      case 3:
        out.append(std::string(random() % 16, static_cast<char>(random())));
        break;
      default:
        if (!out.empty()) out[random() % out.size()] = static_cast<char>(random());
    }
  }
  return out;
}

// The pool of an items file is its items' texts one after another, each
// begun by one item: the first fault is named, a sound pool gives none.
TEST(DamagedItemsFile, APoolNotTiledByItsItemsTextsIsNamed) {
  // 70 one-letter texts, then "end": offsets past the first 64 bytes too.
  std::string sound;
  for (int i = 0; i < 70; i++) sound += std::string(1, static_cast<char>('a' + i % 26)) + '\0';
  sound += std::string("end") + '\0';
  std::vector<uint32_t> offsets = {0};  // item 0 is no item
  for (uint32_t i = 0; i <= 70; i++) offsets.push_back(2 * i);
  auto with = [](std::vector<uint32_t> list, uint32_t n, uint32_t offset) {
    list[n] = offset;
    return list;
  };
  struct Case {
    const char *what;
    std::string pool;
    std::vector<uint32_t> offsets;
    uint32_t items;
    const char *fault;  // "" for a sound pool
  } cases[] = {
      {"a sound pool", sound, offsets, 71, ""},
      {"an empty pool of no items", "", {0}, 0, ""},
      {"a pool ending inside a text", sound.substr(0, sound.size() - 1), offsets, 71,
       "its pool ends inside a text"},
      {"an item inside another's text", sound, with(offsets, 71, 141), 71,
       "item 71 starts at 141, inside another item's text"},
      {"an item past the pool", sound, with(offsets, 3, 144), 71,
       "item 3 starts at 144, inside another item's text"},
      {"two items at one text", sound, with(offsets, 2, 0), 71,
       "item 2 starts at 0, where another item starts"},
      {"two items at one text past 64 bytes", sound, with(offsets, 70, 130), 71,
       "item 70 starts at 130, where another item starts"},
      {"a text no item begins", sound, offsets, 70, "its pool holds 71 texts for its 70 items"},
  };
  for (const Case &c : cases) {
    const sstring fault =
        PoolTilingFault(c.pool.data(), static_cast<uint32_t>(c.pool.size()), c.offsets.data(), c.items);
    EXPECT_EQ(std::string(fault.c_str()), c.fault) << c.what;
  }
}

TEST(DamagedItemsFile, MutatedFilesNeverCrashTheReader) {
  DatabaseProfile p = Profile();
  std::string good = GoodItemsFile(p);
  std::mt19937 random(20261215);
  int refused = 0;
  for (int i = 0; i < 1000; i++) {
    std::string error = ReadError(p, Mutate(random, good));
    if (!error.empty()) {
      refused++;
      continue;
    }
    // A file that was accepted gives a usable table.
    uint32_t count = NumItems(p.ts(), 1);
    for (uint32_t n = 1; n <= count; n++) GetItemFromNum_E(p.ts(), 1, n);
    GetNumFromItem_E(p.ts(), 1, "10.9.8.7");
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeError();
    ResetTempString(p.ts());
    ReadError(p, good);  // back to the small table
  }
  EXPECT_GT(refused, 300);
}

TEST(DamagedListsBlock, MutatedBlocksNeverCrashTheReader) {
  DatabaseProfile p = Profile();
  ThreadStruct &ts = p.ts();
  IntegerLists lists(ts, false);
  for (int32_t v : {1, 2, 3, 7, 9, 10}) lists.AddListItem_E(ts, 3, v);
  lists.AddListItem_E(ts, 40, 12);
  FILE *file = fopen(p.File("good").c_str(), "wb");
  lists.WriteToFile_E(ts, file, "good");
  fclose(file);
  std::string good = FileBytes(p.File("good"));
  std::mt19937 random(7);
  for (int i = 0; i < 1000; i++) {
    WriteBytes(p.File("bad"), Mutate(random, good));
    file = fopen(p.File("bad").c_str(), "rb");
    IntegerLists read(ts, false);
    read.ReadFromFile_E(ts, file, "bad");
    fclose(file);
    if (ts.errorOccurred) {
      p.TakeError();
      continue;
    }
    // An accepted block iterates within its lists.
    for (uint32_t n = 0; n < read.numLists; n++) {
      IntegerListIterator it;
      uint32_t previous = 0;
      for (uint32_t v = read.FirstItem(n, it); v; v = read.NextItem(it)) {
        ASSERT_GT(v, previous);
        previous = v;
      }
    }
    read.AddListItem_E(ts, 3, 5);
    EXPECT_FALSE(ts.errorOccurred);
  }
}

}  // namespace

// A segment's table read whole is held to how look-ups find its keys: a
// look-up probes from a key's start slot to the key or the first free slot,
// so a key past a free slot, or after another entry of itself, is lost
// (the first such slot is named); no two entries share a visitor list.
// The tables are of seven slots and one host number per key; key m is host
// 4m, which lies in segment 0 of 4 and starts at slot 4m mod 7.
TEST(DamagedSegment, EntriesALookUpCannotFindOrSharingAListAreRefused) {
  DatabaseProfile p({{"page", kLogFieldTypePage, "/"}, {"hostname", kLogFieldTypeHost}}, {{0, 1}, {1}});
  ThreadStruct &ts = p.ts();
  p.info().SetDatabaseDirectory(ts, (p.dir() + "/").c_str());
  p.info().numSegments = 4;
  char text[32];
  for (int i = 0; i < 200; i++) {
    snprintf(text, sizeof text, "10.0.0.%d", i);
    GetNumFromItem_E(ts, 1, text);
  }
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  ASSERT_GE(NumItems(ts, 1), 172u);
  // Widths: host 1, bytes 4, page views 1, visitors 1, visitor list 4, hits 1.
  const unsigned char widths[6] = {1, 4, 1, 1, 4, 1};
  const size_t length = 13, visitorsAt = 7, listAt = 8;
  const std::string path = p.File("db0");
  // slots: key m per slot (0 free); lists: each used slot's visitor list
  // (-1: no visitors).
  auto segment = [&](const std::vector<int> &slots, const std::vector<long> &lists) {
    std::string table(slots.size() * length, '\0');
    uint32_t used = 0;
    for (size_t s = 0; s < slots.size(); s++) {
      if (!slots[s]) continue;
      used++;
      unsigned char *e = reinterpret_cast<unsigned char *>(&table[s * length]);
      e[0] = 1;
      e[1] = static_cast<unsigned char>(4 * slots[s]);
      dblayout::PutU32(e + 2, 100);
      e[6] = 1;
      const long list = lists.empty() ? -1 : lists[s];
      e[visitorsAt] = list >= 0 ? 1 : 0;
      dblayout::PutU32(e + listAt, static_cast<uint32_t>(list >= 0 ? list : 0));
      e[12] = 3;
    }
    unsigned char header[19] = {18, dblayout::kSegmentVersion, 1};
    dblayout::PutU32(header + 1 + dblayout::kHeaderNumEntriesOffset, used);
    dblayout::PutU32(header + 1 + dblayout::kHeaderNumSlotsOffset, static_cast<uint32_t>(slots.size()));
    for (int i = 0; i < 6; i++) header[1 + dblayout::kHeaderWidthsOffset + i] = widths[i];
    return std::string(reinterpret_cast<char *>(header), sizeof header) + table;
  };
  const std::vector<int> fullOfOneStart = {22, 29, 36, 43, 1, 8, 15};
  struct Case {
    const char *what;
    std::vector<int> slots;
    std::vector<long> lists;
    const char *fault;  // "" for a sound table
  } cases[] = {
      {"every key at its start slot", {7, 2, 0, 0, 1, 0, 0}, {}, ""},
      {"keys of one start slot in a run", {0, 0, 0, 0, 1, 8, 15}, {}, ""},
      {"a run across the end of the table", {12, 2, 16, 0, 0, 0, 5}, {}, ""},
      {"a full table whose keys all start at one slot", fullOfOneStart, {}, ""},
      {"a key past a free slot", {0, 0, 0, 0, 0, 1, 0}, {}, "the key in slot 5 is not found"},
      {"a key past a free slot at the end", {5, 0, 0, 0, 0, 0, 0}, {}, "the key in slot 0 is not found"},
      {"a run cut by a free slot", {15, 0, 0, 0, 1, 8, 0}, {}, "the key in slot 0 is not found"},
      {"two entries of one key", {0, 0, 0, 0, 1, 1, 0}, {}, "the key in slot 5 is not found"},
      {"the farther of two entries in the lower slot",
       {1, 22, 29, 36, 1, 8, 15},
       {},
       "the key in slot 0 is not found"},
      {"three entries of one key", {1, 0, 0, 0, 1, 1, 1}, {}, "the key in slot 0 is not found"},
      {"the first of two lost keys", {0, 2, 2, 0, 0, 1, 0}, {}, "the key in slot 2 is not found"},
      {"distinct visitor lists", fullOfOneStart, {1, 2, 3, 4, 5, 6, 0}, ""},
      {"distinct visitor lists of large numbers", fullOfOneStart, {900000, 2, 300000, 4, 5, 6, 0}, ""},
      {"two entries with visitors in list 0", fullOfOneStart, {0, 2, 0, 4, 5, 6, 7}, ""},
      {"a shared visitor list",
       {7, 2, 0, 0, 1, 0, 0},
       {3, 5, -1, -1, 3, -1, -1},
       "two of its entries name the visitor list 3"},
      {"the smallest of two shared lists",
       fullOfOneStart,
       {9, 4, 9, 4, 7, 8, 6},
       "two of its entries name the visitor list 4"},
      {"the smallest of two shared large lists",
       fullOfOneStart,
       {900000, 500000, 900000, 500000, 7, 8, 6},
       "two of its entries name the visitor list 500000"},
  };
  // Group 1 knows its field's items and segments; a group the profile does
  // not have reads its table without them.
  for (uint32_t group : {1u, 9u}) {
    for (const Case &c : cases) {
      WriteBytes(path, segment(c.slots, c.lists));
      Database db(ts, 0, group, 1, path.c_str(), false, false);
      const unsigned char *table = db.WholeTableForReading_E(ts);
      const std::string error = ts.errorOccurred ? p.TakeError() : "";
      if (!*c.fault) {
        EXPECT_EQ(error, "") << c.what << ", group " << group;
        EXPECT_NE(table, nullptr) << c.what;
        // Every key is found where it lies.
        for (size_t s = 0; s < c.slots.size() && table; s++) {
          if (!c.slots[s]) continue;
          DBId key(1);
          key.itemNumbers[0] = static_cast<uint32_t>(4 * c.slots[s]);
          EXPECT_EQ(db.GetHits_E(ts, key).hits, 3u) << c.what << ", slot " << s;
        }
      } else {
        EXPECT_NE(error.find("{ERROR_DATABASE_FILE_CORRUPT}"), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.what << ", group " << group << ": " << error;
      }
    }
  }
}
