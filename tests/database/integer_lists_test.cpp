#include "database/integer_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "database/database_layout.h"
#include "database/hits.h"
#include "database_fixture.h"

namespace {

std::vector<int32_t> Stored(const IntegerLists &lists, uint32_t n) {
  const int32_t *e = lists.Elements(n);
  return e ? std::vector<int32_t>(e, e + lists.StoredLength(n)) : std::vector<int32_t>();
}

std::vector<uint32_t> Numbers(const IntegerLists &lists, uint32_t n) {
  std::vector<uint32_t> out;
  IntegerListIterator it;
  for (uint32_t v = lists.FirstItem(n, it); v; v = lists.NextItem(it)) out.push_back(v);
  return out;
}

DatabaseProfile Plain() {
  return DatabaseProfile({{"page", kLogFieldTypePage, "/"}}, {{0}});
}

TEST(IntegerLists, AddingKeepsTheCanonicalRunForm) {
  DatabaseProfile p = Plain();
  struct Case {
    std::vector<int32_t> adds;
    std::vector<int32_t> stored;
  } cases[] = {
      {{1, 2, 3}, {-1, 3}},
      {{1, 2, 3, 5}, {-1, 3, 5}},
      {{1, 2, 3, 5, 4}, {-1, 5}},
      {{1, 3, 2}, {-1, 3}},
      {{2, 3, 4, 6, 3}, {-2, 4, 6}},
      {{2, 4, 5, 6, 3}, {-2, 6}},
      {{1, 2, 3, 7, 8, 9, 5}, {-1, 3, 5, -7, 9}},
      {{1, 2, 3, 7, 8, 9, 5, 6}, {-1, 3, -5, 9}},
      {{1, 2, 3, 7, 8, 9, 5, 4}, {-1, 5, -7, 9}},
      {{9, 7, 5, 3, 1}, {1, 3, 5, 7, 9}},
      {{9, 7, 5, 3, 1, 8}, {1, 3, 5, -7, 9}},
      {{10, 1, 2}, {-1, 2, 10}},
      {{5, 5, 5}, {5}},
      {{1, 2, 3, 2}, {-1, 3}},  // inside a run
      {{1, 2, 3, 3}, {-1, 3}},  // the run end
      {{4, 6, 5, 5}, {-4, 6}},  // again after the merge
      {{0}, {}},                // 0 is never stored
      {{-3}, {}},               // nor anything below
  };
  for (const Case &c : cases) {
    IntegerLists lists(p.ts(), false);
    for (int32_t v : c.adds) lists.AddListItem_E(p.ts(), 1, v);
    ASSERT_FALSE(p.ts().errorOccurred);
    EXPECT_EQ(Stored(lists, 1), c.stored) << "adds of " << c.adds.size();
  }
}

TEST(IntegerLists, RandomAddsMatchASetOfNumbers) {
  DatabaseProfile p = Plain();
  IntegerLists lists(p.ts(), true);
  std::vector<bool> present(2001, false);
  uint32_t seed = 12345;
  for (int i = 0; i < 20000; i++) {
    seed = seed * 1103515245 + 12345;
    int32_t v = static_cast<int32_t>(seed % 2000) + 1;
    present[v] = true;
    lists.AddListItem_E(p.ts(), 7, v);
  }
  std::vector<uint32_t> expected;
  for (uint32_t v = 1; v <= 2000; v++)
    if (present[v]) expected.push_back(v);
  EXPECT_EQ(Numbers(lists, 7), expected);
  EXPECT_EQ(lists.ListLength_E(p.ts(), 7), expected.size());
  // Canonical: no two stored neighbours are consecutive singles.
  std::vector<int32_t> e = Stored(lists, 7);
  for (size_t i = 1; i < e.size(); i++) {
    if (e[i - 1] > 0 && e[i] > 0 && !(i >= 2 && e[i - 2] < 0)) {
      EXPECT_NE(e[i], e[i - 1] + 1) << i;
    }
  }
}

// A long list of a buffer added to in any order (through its bitmap once
// it is long and dense enough) holds what the same additions make of a
// list that is not memory-tracked (always in run form): the same numbers
// and count as they are added, the same stored elements and the same
// written block, also after more additions once it was read.
TEST(IntegerLists, ALongBufferListAddedToInAnyOrderEndsAsTheRunFormOfItsNumbers) {
  DatabaseProfile p = Plain();
  struct Case {
    const char *name;
    uint32_t first, step, count;  // the numbers added first, in order
    uint32_t range, added;        // then as many random ones up to range
  } cases[] = {
      {"every second number, then the others", 2, 2, 3000, 6000, 20000},
      {"a long run, then numbers inside and around it", 100, 1, 5000, 9000, 8000},
      {"sparse numbers: the list keeps its run form", 1, 97, 1000, 200000, 3000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IntegerLists buffer(p.ts(), true), plain(p.ts(), false);
    std::vector<bool> present(c.range + c.first + c.step * c.count + 1, false);
    auto add = [&](uint32_t v) {
      buffer.AddListItem_E(p.ts(), 3, static_cast<int32_t>(v));
      plain.AddListItem_E(p.ts(), 3, static_cast<int32_t>(v));
      present[v] = true;
    };
    for (uint32_t i = 0; i < c.count; i++) add(c.first + i * c.step);
    uint32_t seed = 99;
    for (uint32_t i = 0; i < c.added; i++) {
      seed = seed * 1103515245u + 12345u;
      add(1 + (seed >> 4) % c.range);
      if (i % 1000 == 0) {
        EXPECT_EQ(buffer.ListLength_E(p.ts(), 3), plain.ListLength_E(p.ts(), 3)) << i;
      }
    }
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
    EXPECT_EQ(Stored(buffer, 3), Stored(plain, 3));
    EXPECT_EQ(buffer.ListLength_E(p.ts(), 3),
              static_cast<uint64_t>(std::count(present.begin(), present.end(), true)));
    // Read again, then added to: the same again.
    for (uint32_t v : {1u, 5u, c.range + 7}) {
      buffer.AddListItem_E(p.ts(), 3, static_cast<int32_t>(v));
      plain.AddListItem_E(p.ts(), 3, static_cast<int32_t>(v));
    }
    EXPECT_EQ(Numbers(buffer, 3), Numbers(plain, 3));
    auto written = [&](const IntegerLists &lists) {
      std::string path = p.File("lists");
      FILE *file = fopen(path.c_str(), "wb");
      lists.WriteToFile_E(p.ts(), file, path.c_str());
      fclose(file);
      return test_files::ReadFile(path);
    };
    EXPECT_TRUE(written(buffer) == written(plain));
  }
}

// Adding every number of another list gives the list the union of both,
// runs that overlap or touch joined, as adding them one by one does.
TEST(IntegerLists, ConcatenatingGivesWhatAddingOneByOneGives) {
  DatabaseProfile p = Plain();
  struct Pair {
    std::vector<int32_t> list, other;
  };
  std::vector<Pair> cases = {
      {{1, 2, 3}, {4, 5}},            // touching runs
      {{1, 2, 3, 10}, {2, 3, 4}},     // overlapping
      {{5, 6, 7}, {1, 9, 11, 12}},    // around
      {{}, {3, 4, 8}},                // into an empty list
      {{3, 4, 8}, {}},                // nothing to add
      {{2, 4, 6, 8}, {3, 5, 7}},      // singles that make one run
      {{1, 100, 200}, {50, 51, 52}},  // a run between singles
  };
  uint32_t seed = 5;
  for (int k = 0; k < 20; k++) {
    Pair random;
    for (int i = 0; i < 300; i++) {
      seed = seed * 1103515245u + 12345u;
      ((seed >> 9) % 2 ? random.list : random.other).push_back(static_cast<int32_t>(1 + (seed >> 12) % 400));
    }
    cases.push_back(random);
  }
  // A long sparse list and a short one, as a segment's and a chunk's: the
  // long list's runs between the short one's are taken whole.
  for (int k = 0; k < 20; k++) {
    Pair random;
    for (int i = 0; i < 2000; i++) {
      seed = seed * 1103515245u + 12345u;
      const int32_t v = static_cast<int32_t>(1 + (seed >> 12) % 6000);
      random.list.push_back(v);
      if (i % 3 == 0) random.list.push_back(v + 1);  // runs
      if ((seed >> 9) % 100 < static_cast<uint32_t>(k)) random.other.push_back(v + 2 - k % 5);
    }
    cases.push_back(random);
  }
  cases.push_back({{1, 2, 3, 7, 20, 21, 30}, {5}});       // between, touching nothing
  cases.push_back({{1, 2, 3, 7, 20, 21, 30}, {19}});      // touching the run after
  cases.push_back({{1, 2, 3, 7, 20, 21, 30}, {22, 29}});  // joining a run and a single
  cases.push_back({{1, 2, 3, 7, 20, 21, 30}, {40}});      // after every run
  cases.push_back({{5, 9, 10, 11, 40}, {1, 3}});          // before every run
  // The list's runs before the other's first number less one stay in place:
  // that number at each side of the run it meets.
  cases.push_back({{1, 2, 3, 7, 8, 9, 20}, {10, 25}});  // extending the run before it
  cases.push_back({{1, 2, 3, 7, 8, 9, 20}, {6}});       // just before a run
  cases.push_back({{1, 2, 3, 7, 8, 9, 20}, {8, 21}});   // inside a run
  cases.push_back({{1, 2, 3, 7, 8, 9, 20}, {21}});      // right after the last
  cases.push_back({{1, 2, 3, 7, 8, 9, 20}, {4}});       // right after the first run
  for (size_t c = 0; c < cases.size(); c++) {
    SCOPED_TRACE(c);
    IntegerLists merged(p.ts(), false), byOne(p.ts(), false), other(p.ts(), false);
    for (int32_t v : cases[c].list) {
      merged.AddListItem_E(p.ts(), 2, v);
      byOne.AddListItem_E(p.ts(), 2, v);
    }
    for (int32_t v : cases[c].other) {
      other.AddListItem_E(p.ts(), 4, v);
      byOne.AddListItem_E(p.ts(), 2, v);
    }
    merged.ConcatenateList_E(p.ts(), 2, &other, 4);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
    EXPECT_EQ(Stored(merged, 2), Stored(byOne, 2));
  }
}

// A segment's list takes one chunk's list after another: its storage is
// used again while it has room and grows when it has none, and the list is
// at every step what adding each number one by one gives.
TEST(IntegerLists, ConcatenatingChunkAfterChunkGivesWhatAddingOneByOneGives) {
  DatabaseProfile p = Plain();
  uint32_t seed = 11;
  for (bool tracked : {false, true}) {
    SCOPED_TRACE(tracked);
    IntegerLists merged(p.ts(), tracked), byOne(p.ts(), false);
    for (int chunk = 0; chunk < 80; chunk++) {
      SCOPED_TRACE(chunk);
      IntegerLists other(p.ts(), false);
      const int count = chunk % 9 == 4 ? 0 : chunk % 5 == 0 ? 300 : 1 + chunk % 23;
      for (int i = 0; i < count; i++) {
        seed = seed * 1103515245u + 12345u;
        const int32_t v = static_cast<int32_t>(1 + (seed >> 12) % 5000);
        other.AddListItem_E(p.ts(), 3, v);
        byOne.AddListItem_E(p.ts(), 1, v);
        if (i % 4 == 0) {  // runs
          other.AddListItem_E(p.ts(), 3, v + 1);
          byOne.AddListItem_E(p.ts(), 1, v + 1);
        }
      }
      merged.ConcatenateList_E(p.ts(), 1, &other, 3);
      ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
      ASSERT_EQ(Stored(merged, 1), Stored(byOne, 1));
      EXPECT_GE(merged.Capacity(1), merged.StoredLength(1));
    }
  }
}

TEST(IntegerLists, SlotsAndStorageGrowAsTheyShould) {
  DatabaseProfile p = Plain();
  IntegerLists lists(p.ts(), true);
  EXPECT_EQ(lists.numLists, 100u);
  EXPECT_EQ(lists.MemoryUsage(), 1600u);
  lists.AddListItem_E(p.ts(), 250, 3);
  EXPECT_EQ(lists.numLists, 501u);
  IntegerLists growing(p.ts(), false);
  std::vector<uint32_t> capacities;
  for (int32_t v = 1; v < 50; v += 2) {
    growing.AddListItem_E(p.ts(), 1, v);
    if (capacities.empty() || capacities.back() != growing.Capacity(1))
      capacities.push_back(growing.Capacity(1));
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{10, 30}));
  for (int32_t v = 51; v < 100; v += 2) growing.AddListItem_E(p.ts(), 1, v);
  EXPECT_EQ(growing.Capacity(1), 70u);
  // The same number again after Clear is added again.
  growing.Clear(p.ts(), 1);
  growing.AddListItem_E(p.ts(), 1, 99);
  EXPECT_EQ(Stored(growing, 1), (std::vector<int32_t>{99}));
}

// Short lists share storage cut from the object's chunks and reuse what
// cleared and grown lists gave back: lists added to, grown past the pooled
// sizes, cleared and refilled in any order each keep exactly their own
// numbers, the memory counted is the slots' and the capacities', and a
// written block read back holds the same lists.
TEST(IntegerLists, ListsThatGrowAndAreClearedKeepTheirOwnNumbers) {
  DatabaseProfile p = Plain();
  IntegerLists lists(p.ts(), true);
  constexpr uint32_t kLists = 300;
  std::vector<std::vector<bool>> model(kLists, std::vector<bool>(401, false));
  uint32_t seed = 777;
  auto next = [&]() { return (seed = seed * 1103515245 + 12345) >> 8; };
  auto check = [&](const IntegerLists &l, const char *when) {
    uint64_t capacities = 0;
    for (uint32_t n = 0; n < kLists; n++) {
      std::vector<uint32_t> expected;
      for (uint32_t v = 1; v <= 400; v++)
        if (model[n][v]) expected.push_back(v);
      ASSERT_EQ(Numbers(l, n), expected) << when << ", list " << n;
      capacities += l.Capacity(n);
    }
    EXPECT_EQ(l.MemoryUsage(), 16ull * l.numLists + 4 * capacities) << when;
  };
  for (int round = 0; round < 20000; round++) {
    uint32_t n = next() % kLists;
    if (next() % 50 == 0) {
      lists.Clear(p.ts(), n);
      model[n].assign(401, false);
      continue;
    }
    // Lists of many numbers grow past the pooled sizes; most stay short.
    uint32_t v = n % 7 == 0 ? next() % 400 + 1 : next() % 40 + 1;
    lists.AddListItem_E(p.ts(), n, static_cast<int32_t>(v));
    model[n][v] = true;
    ASSERT_FALSE(p.ts().errorOccurred);
  }
  check(lists, "after the additions");
  std::string path = testing::TempDir() + "pooled_lists";
  FILE *out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  lists.WriteToFile_E(p.ts(), out, "pooled");
  std::fclose(out);
  IntegerLists read(p.ts(), true);
  FILE *in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  read.ReadFromFile_E(p.ts(), in, "pooled");
  std::fclose(in);
  std::remove(path.c_str());
  ASSERT_FALSE(p.ts().errorOccurred);
  for (uint32_t n = 0; n < kLists; n += 3) {
    read.AddListItem_E(p.ts(), n, 400);
    model[n][400] = true;
  }
  check(read, "read back and added to");
  for (uint32_t n = 0; n < kLists; n++) read.Clear(p.ts(), n);
  EXPECT_EQ(read.MemoryUsage(), 16ull * read.numLists);
}

TEST(IntegerLists, IterationLengthsAndFlags) {
  DatabaseProfile p = Plain();
  IntegerLists lists(p.ts(), false);
  for (int32_t v : {3, 4, 5, 9}) lists.AddListItem_E(p.ts(), 2, v);
  EXPECT_EQ(Numbers(lists, 2), (std::vector<uint32_t>{3, 4, 5, 9}));
  IntegerListIterator it;
  EXPECT_EQ(lists.FirstItem(500, it), 0u);
  EXPECT_EQ(lists.FirstItem(3, it), 0u);
  IntegerLists big(p.ts(), false);
  big.AddListItem_E(p.ts(), 1, 1);
  big.AddListItem_E(p.ts(), 1, 2);
  for (int32_t v = 3; v <= 1000; v++) big.AddListItem_E(p.ts(), 1, v);
  EXPECT_EQ(Stored(big, 1), (std::vector<int32_t>{-1, 1000}));
  EXPECT_EQ(big.ListLength_E(p.ts(), 1), 1000u);

  // Flags to a list and back: 2, 3, 4, 7 of 8 give -2, 4, 7.
  bool flags[10] = {};
  flags[2] = flags[3] = flags[4] = flags[7] = true;
  lists.BoolArrayToList_E(p.ts(), 2, flags, 8);
  EXPECT_EQ(Stored(lists, 2), (std::vector<int32_t>{-2, 4, 7}));
  bool none[10] = {};
  lists.BoolArrayToList_E(p.ts(), 2, none, 8);
  EXPECT_TRUE(lists.ListEmpty(p.ts(), 2));

  // Recursive marking finds only the leaves: 1 -> {2, 3}, 2 -> {4, 5}.
  IntegerLists tree(p.ts(), false);
  for (auto [parent, child] : {std::pair{1, 2}, {1, 3}, {2, 4}, {2, 5}})
    tree.AddListItem_E(p.ts(), parent, child);
  bool marks[8] = {};
  tree.ListToBoolArray_E(p.ts(), 1, marks, 6, true, true);
  EXPECT_EQ(std::vector<bool>(marks, marks + 8),
            (std::vector<bool>{false, false, false, true, true, true, false, false}));
  tree.ListToBoolArray_E(p.ts(), 1, marks, 6, false, true);
  EXPECT_EQ(std::vector<bool>(marks, marks + 8),
            (std::vector<bool>{false, false, true, true, false, false, false, false}));
  // A list that reaches itself is refused, not followed forever.
  tree.AddListItem_E(p.ts(), 5, 1);
  tree.ListToBoolArray_E(p.ts(), 1, marks, 6, true, true);
  EXPECT_TRUE(p.ts().errorOccurred);
  p.TakeError();
}

std::string BlockOf(ThreadStruct &ts, const IntegerLists &lists, const std::string &path) {
  FILE *file = fopen(path.c_str(), "wb");
  lists.WriteToFile_E(ts, file, path.c_str());
  fclose(file);
  return FileBytes(path);
}

TEST(ListsBlock, WrittenBytesMatchTheLayoutAndReadBack) {
  DatabaseProfile p = Plain();
  IntegerLists empty(p.ts(), false);
  std::string bytes = BlockOf(p.ts(), empty, p.File("empty"));
  EXPECT_EQ(bytes.size(), 805u);
  EXPECT_EQ(bytes[0], 5);
  EXPECT_EQ(bytes.substr(5, 400), bytes.substr(405, 400));

  IntegerLists lists(p.ts(), false);
  for (int32_t v : {1, 2, 3, 7}) lists.AddListItem_E(p.ts(), 3, v);
  lists.AddListItem_E(p.ts(), 57, 12);
  bytes = BlockOf(p.ts(), lists, p.File("lists"));
  EXPECT_EQ(bytes, Golden("lists_block", bytes));
  EXPECT_EQ(bytes.size(), 805u + 4 * 4);

  FILE *file = fopen(p.File("lists").c_str(), "rb");
  IntegerLists read(p.ts(), false);
  read.ReadFromFile_E(p.ts(), file, "lists");
  fclose(file);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
  EXPECT_EQ(read.highestUsedList, 57u);
  EXPECT_EQ(Stored(read, 3), (std::vector<int32_t>{-1, 3, 7}));
  EXPECT_EQ(Numbers(read, 57), (std::vector<uint32_t>{12}));
  EXPECT_EQ(BlockOf(p.ts(), read, p.File("again")), bytes);

  // A file that ends before the block has no lists at all.
  WriteBytes(p.File("none"), "");
  file = fopen(p.File("none").c_str(), "rb");
  read.ReadFromFile_E(p.ts(), file, "none");
  fclose(file);
  EXPECT_FALSE(p.ts().errorOccurred);
  EXPECT_EQ(read.numLists, 0u);
  read.AddListItem_E(p.ts(), 0, 4);
  EXPECT_EQ(read.numLists, 1u);
}

// Every cut of a good block and every bad count is refused with a clear
// error naming the file, never read out of bounds.
TEST(ListsBlock, DamagedBlocksAreRefused) {
  DatabaseProfile p = Plain();
  IntegerLists lists(p.ts(), false);
  for (int32_t v : {1, 2, 3, 7}) lists.AddListItem_E(p.ts(), 3, v);
  std::string good = BlockOf(p.ts(), lists, p.File("good"));
  auto readError = [&](const std::string &bytes) {
    WriteBytes(p.File("bad"), bytes);
    FILE *file = fopen(p.File("bad").c_str(), "rb");
    IntegerLists read(p.ts(), false);
    read.ReadFromFile_E(p.ts(), file, p.File("bad").c_str());
    fclose(file);
    return p.TakeError();
  };
  for (size_t cut : {1ul, 3ul, 5ul, 100ul, 404ul, 805ul, good.size() - 1}) {
    std::string error = readError(good.substr(0, cut));
    EXPECT_NE(error.find("{ERROR_DATABASE_READ_SHORT}"), std::string::npos) << cut << ": " << error;
    EXPECT_NE(error.find("bad"), std::string::npos) << "names the file";
  }
  struct Case {
    const char *what;
    std::string bytes;
    const char *key;
  };
  auto patched = [&](size_t at, std::string with) {
    std::string b = good;
    b.replace(at, with.size(), with);
    return b;
  };
  // List 3's length sits at 5 + 12; its elements at 805.
  std::vector<Case> cases = {
      {"version 4", patched(0, "\x04"), "{ERROR_DATABASE_VERSION}"},
      {"a huge list count", patched(1, "\xff\xff\xff\x7f"), "{ERROR_DATABASE_READ_SHORT}"},
      {"a length past the end", patched(17, "\x09"), "{ERROR_DATABASE_READ_SHORT}"},
      {"a run start at the end", patched(805 + 8, "\xf9\xff\xff\xff"), "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"descending numbers", patched(805 + 8, "\x02\x00\x00\x00"), "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"a zero", patched(805, std::string(4, '\0')), "{ERROR_DATABASE_FILE_CORRUPT}"},
  };
  for (const Case &c : cases) {
    std::string error = readError(c.bytes);
    EXPECT_NE(error.find(c.key), std::string::npos) << c.what << ": " << error;
  }
}

// The flag that spares an unchanged hierarchy file its rewrite: set by
// every change of what WriteToFile_E writes, left alone by what changes
// nothing of it, and cleared by a read only of a block in the written form.
TEST(ListsBlock, ChangedFollowsTheWrittenContent) {
  DatabaseProfile p = Plain();
  ThreadStruct &ts = p.ts();
  IntegerLists lists(ts, false);
  EXPECT_TRUE(lists.changed) << "a new object has no file yet";
  for (int32_t v : {1, 2, 3, 7}) lists.AddListItem_E(ts, 3, v);
  lists.AddListItem_E(ts, 5, 10);
  std::string good = BlockOf(ts, lists, p.File("good"));
  auto readBack = [&](IntegerLists &into, const std::string &bytes) {
    WriteBytes(p.File("read"), bytes);
    FILE *file = fopen(p.File("read").c_str(), "rb");
    into.ReadFromFile_E(ts, file, "read");
    fclose(file);
  };
  struct Case {
    const char *what;
    void (*change)(ThreadStruct &, IntegerLists &);
    bool changed;
  } cases[] = {
      {"nothing", [](ThreadStruct &, IntegerLists &) {}, false},
      {"a number already there", [](ThreadStruct &ts, IntegerLists &l) { l.AddListItem_E(ts, 3, 2); }, false},
      {"the run end again", [](ThreadStruct &ts, IntegerLists &l) { l.AddListItem_E(ts, 3, 3); }, false},
      {"the last number again", [](ThreadStruct &ts, IntegerLists &l) { l.AddListItem_E(ts, 3, 7); }, false},
      {"a number below 1", [](ThreadStruct &ts, IntegerLists &l) { l.AddListItem_E(ts, 3, 0); }, false},
      {"clearing an empty list", [](ThreadStruct &ts, IntegerLists &l) { l.Clear(ts, 4); }, false},
      {"clearing past the lists", [](ThreadStruct &ts, IntegerLists &l) { l.Clear(ts, 5000); }, false},
      {"more room for a list", [](ThreadStruct &ts, IntegerLists &l) { l.ExpandList_E(ts, 3); }, false},
      {"a first number", [](ThreadStruct &ts, IntegerLists &l) { l.AddListItem_E(ts, 4, 9); }, true},
      {"a run's next number", [](ThreadStruct &ts, IntegerLists &l) { l.AddListItem_E(ts, 5, 11); }, true},
      {"a larger number", [](ThreadStruct &ts, IntegerLists &l) { l.AddListItem_E(ts, 3, 9); }, true},
      {"a number inside", [](ThreadStruct &ts, IntegerLists &l) { l.AddListItem_E(ts, 3, 5); }, true},
      {"a run grown at its end", [](ThreadStruct &ts, IntegerLists &l) { l.AddListItem_E(ts, 3, 4); }, true},
      {"a list past the lists", [](ThreadStruct &ts, IntegerLists &l) { l.AddListItem_E(ts, 400, 1); }, true},
      {"more lists", [](ThreadStruct &ts, IntegerLists &l) { l.ExpandArray_E(ts, 300); }, true},
      {"clearing a list", [](ThreadStruct &ts, IntegerLists &l) { l.Clear(ts, 3); }, true},
      {"another list's numbers already there",
       [](ThreadStruct &ts, IntegerLists &l) {
         IntegerLists other(ts, false);
         for (int32_t v : {2, 7}) other.AddListItem_E(ts, 1, v);
         l.ConcatenateList_E(ts, 3, &other, 1);
       },
       false},
      {"another list's number at a run's end",
       [](ThreadStruct &ts, IntegerLists &l) {
         IntegerLists other(ts, false);
         other.AddListItem_E(ts, 1, 4);
         l.ConcatenateList_E(ts, 3, &other, 1);
       },
       true},
      {"a list from flags",
       [](ThreadStruct &ts, IntegerLists &l) {
         bool flags[12] = {};
         flags[2] = true;
         l.BoolArrayToList_E(ts, 3, flags, 10);
       },
       true},
  };
  for (const Case &c : cases) {
    IntegerLists read(ts, false);
    readBack(read, good);
    ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
    ASSERT_FALSE(read.changed) << "read from its written form";
    c.change(ts, read);
    ASSERT_FALSE(ts.errorOccurred) << c.what << ": " << p.TakeError();
    EXPECT_EQ(read.changed, c.changed) << c.what;
    EXPECT_EQ(BlockOf(ts, read, p.File("again")) != good, c.changed)
        << c.what << ": the flag tells the bytes";
  }
  // A block that a rewrite would change stays changed when read.
  auto patched = [&](size_t at, std::string with) {
    std::string b = good;
    b.replace(at, with.size(), with);
    return b;
  };
  struct Form {
    const char *what;
    std::string bytes;
  } forms[] = {
      {"no block at all", ""},
      {"bytes after the block", good + "x"},
      {"an allocation count above the length", patched(5 + 4 * 100 + 12, "\x06")},
      {"a damaged list", patched(805, std::string(4, '\0'))},
  };
  for (const Form &f : forms) {
    IntegerLists read(ts, false);
    readBack(read, f.bytes);
    p.TakeError();
    EXPECT_TRUE(read.changed) << f.what;
  }
}

// A buffer's long list added to below its end, in every way a list can
// be, holds at every step the numbers of a plain set: its numbers, count,
// stored run form (that of a list that is not memory-tracked) and memory
// given back when it is cleared, also once merged with another list, read
// from its file or cleared, then added to again.
TEST(IntegerLists, ABufferListAddedToBelowItsEndHoldsTheNumbersOfASet) {
  DatabaseProfile p = Plain();
  ThreadStruct &ts = p.ts();
  // A step's numbers: count of them from first on, step apart, or random up
  // to range (step 0), each added repeat times in turn; a quiet step reads
  // nothing of the list, which settles it.
  struct Step {
    enum Kind { kAdd, kMergeInto, kMergeFrom, kReadBack, kClear } kind;
    uint32_t first, step, count, range, repeat;
    bool quiet = false;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
  } cases[] = {
      {"numbers at the end, then in the middle",
       {{Step::kAdd, 10, 10, 400, 0, 1}, {Step::kAdd, 15, 10, 300, 0, 1}}},
      {"numbers inside its runs and at their edges",
       {{Step::kAdd, 1, 1, 200, 0, 1}, {Step::kAdd, 400, 3, 200, 0, 1}, {Step::kAdd, 1, 0, 2000, 1100, 1}}},
      {"a few numbers again and again",
       {{Step::kAdd, 100, 7, 300, 0, 1}, {Step::kAdd, 3, 50, 6, 0, 400}}},
      {"numbers that join its runs: the one between two",
       {{Step::kAdd, 2, 2, 300, 0, 1}, {Step::kAdd, 3, 2, 299, 0, 1}, {Step::kAdd, 1, 1, 1, 0, 1}}},
      {"numbers below its first and above its last",
       {{Step::kAdd, 5000, 3, 100, 0, 1}, {Step::kAdd, 1, 1, 60, 0, 1}, {Step::kAdd, 6000, 1, 5, 0, 1}}},
      {"dense enough for its bitmap, then sparse numbers past it",
       {{Step::kAdd, 1, 2, 1000, 0, 1}, {Step::kAdd, 1, 0, 3000, 2000, 1}, {Step::kAdd, 50000, 997, 200, 0, 1},
        {Step::kAdd, 1, 0, 500, 250000, 1}}},
      {"merged into, with numbers it holds unsorted",
       {{Step::kAdd, 1, 13, 500, 0, 1}, {Step::kAdd, 1, 0, 90, 6500, 1}, {Step::kMergeInto, 1, 0, 300, 7000, 1},
        {Step::kAdd, 1, 0, 90, 6500, 1}}},
      {"grown dense at its end, then merged into, with numbers it holds unsorted",
       {{Step::kAdd, 1000, 10, 100, 0, 1},
        {Step::kAdd, 1000, 0, 60, 990, 1, true},
        {Step::kAdd, 2000, 2, 500, 0, 1, true},
        {Step::kMergeInto, 1, 0, 300, 3000, 1}, {Step::kAdd, 1, 0, 300, 3000, 1}}},
      {"merged from, with numbers it holds unsorted",
       {{Step::kAdd, 1, 13, 500, 0, 1}, {Step::kAdd, 1, 0, 90, 6500, 1}, {Step::kMergeFrom, 0, 0, 0, 0, 0}}},
      {"read from its file, then added to",
       {{Step::kAdd, 1, 11, 600, 0, 1}, {Step::kAdd, 1, 0, 100, 6600, 1}, {Step::kReadBack, 0, 0, 0, 0, 0},
        {Step::kAdd, 1, 0, 400, 6600, 1}}},
      {"cleared, then added to",
       {{Step::kAdd, 1, 9, 500, 0, 1}, {Step::kAdd, 1, 0, 50, 4500, 1}, {Step::kClear, 0, 0, 0, 0, 0},
        {Step::kAdd, 1000, 5, 300, 0, 1}, {Step::kAdd, 1, 0, 300, 2500, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto lists = std::make_unique<IntegerLists>(ts, true);
    IntegerLists plain(ts, false);
    std::set<uint32_t> model;
    const uint32_t empty = lists->MemoryUsage();
    uint32_t seed = 7;
    auto check = [&](const char *when) {
      SCOPED_TRACE(when);
      ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
      EXPECT_EQ(lists->ListLength_E(ts, 2), model.size());
      EXPECT_EQ(Numbers(*lists, 2), std::vector<uint32_t>(model.begin(), model.end()));
      EXPECT_EQ(Stored(*lists, 2), Stored(plain, 2));
    };
    for (const Step &step : c.steps) {
      if (step.kind == Step::kMergeInto || step.kind == Step::kMergeFrom) {
        IntegerLists other(ts, false);
        for (uint32_t i = 0; i < step.count; i++) {
          seed = seed * 1103515245u + 12345u;
          const uint32_t v = 1 + (seed >> 8) % step.range;
          other.AddListItem_E(ts, 4, static_cast<int32_t>(v));
        }
        if (step.kind == Step::kMergeInto) {
          lists->ConcatenateList_E(ts, 2, &other, 4);
          plain.ConcatenateList_E(ts, 2, &other, 4);
          for (uint32_t v : Numbers(other, 4)) model.insert(v);
        } else {
          // The list with numbers unsorted merged into an empty one.
          IntegerLists into(ts, false);
          into.ExpandArray_E(ts, 5);
          into.ConcatenateList_E(ts, 5, lists.get(), 2);
          ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
          EXPECT_EQ(Numbers(into, 5), std::vector<uint32_t>(model.begin(), model.end()));
        }
      } else if (step.kind == Step::kReadBack) {
        std::string path = p.File("lists");
        std::string bytes = BlockOf(ts, *lists, path);
        EXPECT_EQ(bytes, BlockOf(ts, plain, p.File("plain")));
        lists = std::make_unique<IntegerLists>(ts, true);
        FILE *file = fopen(path.c_str(), "rb");
        lists->ReadFromFile_E(ts, file, path.c_str());
        fclose(file);
      } else if (step.kind == Step::kClear) {
        lists->Clear(ts, 2);
        plain.Clear(ts, 2);
        model.clear();
      }
      for (uint32_t i = 0; step.kind == Step::kAdd && i < step.count; i++) {
        uint32_t v = step.first + i * step.step;
        if (!step.step) {
          seed = seed * 1103515245u + 12345u;
          v = 1 + (seed >> 8) % step.range;
        }
        for (uint32_t r = 0; r < step.repeat; r++) {
          lists->AddListItem_E(ts, 2, static_cast<int32_t>(v));
          plain.AddListItem_E(ts, 2, static_cast<int32_t>(v));
          model.insert(v);
          if (!step.quiet && (i * step.repeat + r) % 97 == 0) {
            EXPECT_EQ(lists->ListLength_E(ts, 2), model.size()) << v;
          }
        }
      }
      if (step.quiet) continue;
      check("after a step");
      if (::testing::Test::HasFailure()) break;
    }
    lists->Clear(ts, 2);
    EXPECT_EQ(lists->MemoryUsage(), empty) << "its memory given back";
  }
}

// Lists read from a file, short ones and long ones side by side, are then
// changed in every way a merge or a buffer changes them; each holds the
// numbers of a plain set, writes the bytes lists built by adding alone
// write, reads back the same, and gives its memory back.
TEST(IntegerLists, ListsReadFromAFileHoldTheirNumbersWhateverIsDoneToThem) {
  DatabaseProfile p = Plain();
  ThreadStruct &ts = p.ts();
  enum Change { kNone, kAddAtEnd, kAddBelowEnd, kMergeBelow, kMergeAbove, kClear, kClearAndAdd, kFillToBitmap };
  struct Case {
    const char *name;
    uint32_t first, step, count;  // the list as written
    Change change;
  } cases[] = {
      {"one number, left alone", 5, 1, 1, kNone},
      {"one number, added to at its end", 5, 1, 1, kAddAtEnd},
      {"one number, added to below it", 500, 1, 1, kAddBelowEnd},
      {"a short sparse list, merged into below its end", 10, 3, 40, kMergeBelow},
      {"a short sparse list, merged into above its end", 10, 3, 40, kMergeAbove},
      {"a short list, cleared", 10, 2, 30, kClear},
      {"a short list, cleared and added to", 10, 2, 30, kClearAndAdd},
      {"as long as a list kept where it was read", 1, 2, 256, kAddBelowEnd},
      {"one longer than that", 1, 2, 257, kMergeBelow},
      {"a long dense list, merged into below its end as its bitmap", 1, 2, 900, kMergeBelow},
      {"a long sparse list, merged into below its end", 1, 97, 900, kMergeBelow},
      {"a long list, merged into above its end", 1, 2, 900, kMergeAbove},
      {"a long list, left alone", 1, 5, 1000, kNone},
      {"a run, filled out to a bitmap", 3, 1, 600, kFillToBitmap},
  };
  for (bool tracked : {false, true}) {
    SCOPED_TRACE(tracked ? "memory counted" : "memory not counted");
    IntegerLists written(ts, false), plain(ts, false);
    std::vector<std::set<uint32_t>> model(std::size(cases) + 1);
    for (uint32_t c = 0; c < std::size(cases); c++)
      for (uint32_t i = 0; i < cases[c].count; i++) {
        const int32_t v = static_cast<int32_t>(cases[c].first + i * cases[c].step);
        written.AddListItem_E(ts, c + 1, v);
        plain.AddListItem_E(ts, c + 1, v);
        model[c + 1].insert(static_cast<uint32_t>(v));
      }
    const std::string path = p.File("written");
    BlockOf(ts, written, path);
    IntegerLists read(ts, tracked);
    const uint32_t empty = read.MemoryUsage();
    FILE *file = fopen(path.c_str(), "rb");
    read.ReadFromFile_E(ts, file, path.c_str());
    fclose(file);
    ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
    uint32_t seed = 11;
    for (uint32_t c = 0; c < std::size(cases); c++) {
      const uint32_t n = c + 1;
      const uint32_t largest = *model[n].rbegin();
      auto add = [&](uint32_t v) {
        read.AddListItem_E(ts, n, static_cast<int32_t>(v));
        plain.AddListItem_E(ts, n, static_cast<int32_t>(v));
        model[n].insert(v);
      };
      auto merge = [&](uint32_t low, uint32_t range, uint32_t count) {
        IntegerLists chunk(ts, false);
        for (uint32_t i = 0; i < count; i++) {
          seed = seed * 1103515245u + 12345u;
          chunk.AddListItem_E(ts, 1, static_cast<int32_t>(low + (seed >> 8) % range));
        }
        read.ConcatenateList_E(ts, n, &chunk, 1);
        plain.ConcatenateList_E(ts, n, &chunk, 1);
        for (uint32_t v : Numbers(chunk, 1)) model[n].insert(v);
      };
      switch (cases[c].change) {
        case kNone:
          break;
        case kAddAtEnd:
          for (uint32_t v = largest + 1; v < largest + 40; v += 2) add(v);
          break;
        case kAddBelowEnd:
          for (uint32_t i = 0; i < 60; i++) {
            seed = seed * 1103515245u + 12345u;
            add(1 + (seed >> 8) % largest);
          }
          break;
        case kMergeBelow:
          merge(1, largest, 50);
          merge(1, largest, 50);
          break;
        case kMergeAbove:
          merge(largest + 1, 300, 80);
          break;
        case kClear:
        case kClearAndAdd:
          read.Clear(ts, n);
          plain.Clear(ts, n);
          model[n].clear();
          if (cases[c].change == kClearAndAdd)
            for (uint32_t v = 7; v < 400; v += 3) add(v);
          break;
        case kFillToBitmap:
          for (uint32_t v = 1; v < 2 * largest; v += 2) add(v);
          merge(1, 2 * largest, 300);
          break;
      }
    }
    ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
    for (uint32_t c = 0; c < std::size(cases); c++) {
      SCOPED_TRACE(cases[c].name);
      const uint32_t n = c + 1;
      EXPECT_EQ(read.ListLength_E(ts, n), model[n].size());
      EXPECT_EQ(Numbers(read, n), std::vector<uint32_t>(model[n].begin(), model[n].end()));
    }
    const std::string bytes = BlockOf(ts, read, p.File("again"));
    EXPECT_EQ(bytes, BlockOf(ts, plain, p.File("plain")));
    IntegerLists again(ts, false);
    file = fopen(p.File("again").c_str(), "rb");
    again.ReadFromFile_E(ts, file, "again");
    fclose(file);
    ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
    for (uint32_t c = 0; c < std::size(cases); c++)
      EXPECT_EQ(Numbers(again, c + 1), std::vector<uint32_t>(model[c + 1].begin(), model[c + 1].end()))
          << cases[c].name;
    for (uint32_t n = 0; n < read.numLists; n++) read.Clear(ts, n);
    if (tracked) {
      EXPECT_EQ(read.MemoryUsage(), empty + 16 * (read.numLists - 100)) << "its memory given back";
    }
  }
}

// What a merge says a list gained is what its count grew by: numbers
// inside its runs, touching them, joining two, past its end, below its
// first, long stretches of it passed over, and into its bitmap.
TEST(IntegerLists, AMergeSaysHowManyNumbersTheListGained) {
  DatabaseProfile p = Plain();
  ThreadStruct &ts = p.ts();
  struct Case {
    const char *name;
    std::vector<uint32_t> list, other;
  } cases[] = {
      {"into an empty list", {}, {3, 4, 5, 9}},
      {"numbers it holds", {1, 2, 3, 7}, {2, 3, 7}},
      {"touching a run at both ends", {5, 6, 7}, {4, 8}},
      {"joining two runs", {1, 2, 3, 5, 6, 7}, {4}},
      {"overlapping runs", {1, 2, 3, 4, 10, 11, 12}, {3, 4, 5, 6, 9, 10}},
      {"past its end", {1, 2, 3}, {10, 11, 20}},
      {"below its first", {100, 101, 102}, {1, 2, 50}},
      {"nothing", {1, 2}, {}},
  };
  auto fill = [&](IntegerLists &lists, uint32_t n, const std::vector<uint32_t> &numbers) {
    for (uint32_t v : numbers) lists.AddListItem_E(ts, n, static_cast<int32_t>(v));
  };
  for (const Case &c : cases) {
    IntegerLists into(ts, false), other(ts, false);
    into.ExpandArray_E(ts, 3);
    fill(into, 3, c.list);
    other.ExpandArray_E(ts, 1);
    fill(other, 1, c.other);
    std::set<uint32_t> model(c.list.begin(), c.list.end());
    model.insert(c.other.begin(), c.other.end());
    EXPECT_EQ(into.ConcatenateList_E(ts, 3, &other, 1), model.size() - std::set<uint32_t>(c.list.begin(), c.list.end()).size())
        << c.name;
    EXPECT_EQ(into.ListLength_E(ts, 3), model.size()) << c.name;
  }
  // Long lists, sparse and dense, merged with chunk after chunk.
  for (uint32_t step : {1u, 2u, 3u, 50u, 1000u}) {
    SCOPED_TRACE(step);
    IntegerLists into(ts, false);
    std::set<uint32_t> model;
    for (uint32_t v = 1; v < 2000 * step; v += step + (v % 7 == 0)) {
      into.AddListItem_E(ts, 2, static_cast<int32_t>(v));
      model.insert(v);
    }
    uint32_t seed = 5;
    for (int chunk = 0; chunk < 40; chunk++) {
      IntegerLists other(ts, false);
      for (int i = 0; i < 30 + chunk * 5; i++) {
        seed = seed * 1103515245u + 12345u;
        // Mostly near the end, some all over, some past it.
        const uint32_t range = chunk % 3 == 0 ? 2100 * step : 300 * step;
        const uint32_t low = chunk % 3 == 0 ? 1 : 1800 * step + chunk * step;
        other.AddListItem_E(ts, 1, static_cast<int32_t>(low + (seed >> 8) % range));
      }
      const size_t before = model.size();
      for (uint32_t v : Numbers(other, 1)) model.insert(v);
      ASSERT_EQ(into.ConcatenateList_E(ts, 2, &other, 1), model.size() - before) << "chunk " << chunk;
    }
    EXPECT_EQ(into.ListLength_E(ts, 2), model.size());
    EXPECT_EQ(Numbers(into, 2), std::vector<uint32_t>(model.begin(), model.end()));
  }
}

}  // namespace

namespace {

// The distinct numbers of several lists together: overlapping, adjacent
// and nested runs and single numbers count once each, whatever the order
// in which the lists join.
TEST(VisitorUnion, CountsTheDistinctNumbersOfItsLists) {
  DatabaseProfile p = Plain();
  struct Case {
    std::vector<std::vector<int32_t>> lists;
    uint64_t distinct;
  } cases[] = {
      {{}, 0},
      {{{1, 2, 3}}, 3},
      {{{1, 2, 3}, {2, 3, 4}}, 4},           // overlapping runs
      {{{1, 2, 3}, {4, 5}}, 5},              // adjacent runs
      {{{1, 2, 3, 4, 5, 6}, {3, 4}}, 6},     // a run inside another
      {{{7}, {7}, {7}}, 1},                  // one number three times
      {{{10, 20, 30}, {1, 2, 3}, {20}}, 6},  // out of order, singles
      {{{5, 6, 7, 100}, {6}, {99, 100, 101}}, 6},
  };
  for (const Case &c : cases) {
    IntegerLists lists(p.ts(), false);
    VisitorUnion visitors;
    for (uint32_t n = 0; n < c.lists.size(); n++) {
      for (int32_t v : c.lists[n]) lists.AddListItem_E(p.ts(), n + 1, v);
      ASSERT_FALSE(p.ts().errorOccurred);
      visitors.AddList(lists, n + 1);
    }
    EXPECT_EQ(visitors.Count(), c.distinct) << c.lists.size() << " lists";
    EXPECT_EQ(visitors.Count(), c.distinct) << "counted again";
    EXPECT_FALSE(visitors.Unknown());
    // The same lists joined after a first count, and after a clearing.
    for (uint32_t n = 0; n < c.lists.size(); n++) visitors.AddList(lists, n + 1);
    EXPECT_EQ(visitors.Count(), c.distinct) << "joined again";
    visitors.Clear();
    EXPECT_EQ(visitors.Count(), 0u) << "cleared";
  }
  // Many lists, merged by a sort: 30 lists of one number each and their
  // runs.
  IntegerLists many(p.ts(), false);
  VisitorUnion all;
  for (uint32_t n = 1; n <= 30; n++) {
    many.AddListItem_E(p.ts(), n, static_cast<int32_t>(100 - n));
    many.AddListItem_E(p.ts(), n, static_cast<int32_t>(101 - n));
    all.AddList(many, n);
  }
  EXPECT_EQ(all.Count(), 31u);
  VisitorUnion unknown;
  unknown.MarkUnknown();
  EXPECT_TRUE(unknown.Unknown());
  EXPECT_EQ(unknown.Count(), 0u);
}

}  // namespace
