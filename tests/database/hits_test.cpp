#include "database/hits.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "database/database_layout.h"
#include "database/integer_lists.h"
#include "database/write_database.h"
#include "database_fixture.h"

namespace {

DBId Key(std::initializer_list<uint32_t> numbers) {
  DBId key(static_cast<uint32_t>(numbers.size()));
  uint32_t i = 0;
  for (uint32_t n : numbers) key.itemNumbers[i++] = n;
  return key;
}

// Group 0: (page, hostname); the hits folder made as connecting would.
struct HitsProfile : DatabaseProfile {
  HitsProfile()
      : DatabaseProfile({{"page", kLogFieldTypePage, "/"}, {"hostname", kLogFieldTypeHost}}, {{0, 1}}) {
    MakeDirectory_E(ts(), (dir() + "/db").c_str(), true, 0755);
    MakeDirectory_E(ts(), GetHitsDirectory_E(ts(), 0).c_str(), true, 0755);
  }
  std::string Hits(const std::string &name) { return dir() + "/db/hits_xrefgroup0/" + name; }
};

TEST(GetDBNumFromID, SegmentsOfSmallKeys) {
  HitsProfile p;
  struct Case {
    long segments;
    DBId key;
    uint32_t segment;
  } cases[] = {
      {1, Key({1, 2}), 0},
      {10, Key({1, 2}), 4},
      {10, Key({2, 1}), 5},
      {10, Key({0}), 0},
      // 32-bit wrap before the modulo: ((7*32+1)*32+2)*32 ... over 8 fields.
      {10, Key({7, 1, 2, 3, 4, 5, 6, 7}), 0},
      {7, Key({4000000000u, 9}), static_cast<uint32_t>((4000000000u * 32u + 9u) % 7u)},
  };
  for (Case &c : cases) {
    p.info().numSegments = c.segments;
    if (c.key.numFields == 8) {
      uint32_t h = 0;
      for (uint32_t i = 0; i < 8; i++) h = h * 32 + c.key.itemNumbers[i];
      c.segment = h % 10;
    }
    EXPECT_EQ(GetDBNumFromID(p.ts(), c.key), c.segment) << c.key;
  }
}

TEST(HitBuffers, BufferPathnamesNameTheirChunkFiles) {
  HitsProfile p;
  std::string folder = GetHitsDirectory_E(p.ts(), 0).c_str();
  EXPECT_EQ(folder, p.dir() + "/db/hits_xrefgroup0");
  EXPECT_EQ(std::string(BufferPathname(p.ts(), 0, 3).c_str()), folder + "/db3_buf_cmplt");
  p.config().multithread_log_reading = 1;
  p.ts().threadNumber = 2;
  EXPECT_EQ(std::string(BufferPathname(p.ts(), 0, 3).c_str()), folder + "/db3_buf_thrd2");
}

TEST(HitBuffers, CreatingTheSegmentsTwiceChangesNothing) {
  HitsProfile p;
  CreateAllDatabases_E(p.ts());
  ASSERT_EQ(p.info().segments.size(), 1u);
  ASSERT_EQ(p.info().segments[0].size(), 10u);
  Database *first = p.info().segments[0][3];
  EXPECT_EQ(std::string(first->pathname.c_str()), p.Hits("db3"));
  CreateAllDatabases_E(p.ts());
  EXPECT_EQ(p.info().segments[0][3], first);
}

TEST(MarkDBHit, HitsGoToTheThreadsBufferOfTheKeysSegment) {
  HitsProfile p;
  ThreadStruct &ts = p.ts();
  DBId key = Key({2, 3});
  uint32_t segment = GetDBNumFromID(ts, key);
  MarkDBHit_E(ts, 0, segment, key, 1, 1, 500, 7, nullptr, 0);
  MarkDBHit_E(ts, 0, segment, key, 1, 0, 250, 8, nullptr, 0);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  Database *buffer = ts.hitsBuffers[0][segment];
  HitTotals t = buffer->GetHits_E(ts, key);
  EXPECT_EQ(t.hits, 2u);
  EXPECT_EQ(t.pageViews, 1u);
  EXPECT_EQ(t.bytes, 750.0);
  // count_visitors is off: no visitor lists grow.
  EXPECT_TRUE(buffer->visitorLists->ListEmpty(ts, 1));
  EXPECT_EQ(ts.bufferMemoryLimit, p.info().writeBufferSize * 0.5);
  EXPECT_FALSE(test_files::Exists(p.Hits("db" + std::to_string(segment) + "_buf_cmplt")));

  p.config().count_visitors = 1;
  MarkDBHit_E(ts, 0, segment, key, 1, 1, 0, 7, nullptr, 0);
  MarkDBHit_E(ts, 0, segment, key, 1, 1, 0, 9, nullptr, 0);
  unsigned char *entry = buffer->FindEntry_E(ts, buffer->DBIdToEntry_E(ts, key), false);
  uint32_t list = static_cast<uint32_t>(buffer->ReadIntField(entry, buffer->visitorListField));
  EXPECT_EQ(buffer->visitorLists->ListLength_E(ts, list), 2u);
  // A record with visitor 0 takes its visitors from another list.
  IntegerLists other(ts, false);
  other.AddListItem_E(ts, 4, 11);
  other.AddListItem_E(ts, 4, 12);
  MarkDBHit_E(ts, 0, segment, key, 1, 1, 0, 0, &other, 4);
  EXPECT_EQ(buffer->visitorLists->ListLength_E(ts, list), 4u);
}

TEST(MarkDBHit, FullBuffersAreAppendedToTheirChunkFile) {
  HitsProfile p;
  ThreadStruct &ts = p.ts();
  p.info().numSegments = 1;
  for (uint32_t i = 1; i <= 89; i++) MarkDBHit_E(ts, 0, 0, Key({i, 1}), 1, 1, 0, 0, nullptr, 0);
  EXPECT_FALSE(test_files::Exists(p.Hits("db0_buf_cmplt")));
  MarkDBHit_E(ts, 0, 0, Key({90, 1}), 1, 1, 0, 0, nullptr, 0);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  std::string chunk = FileBytes(p.Hits("db0_buf_cmplt"));
  // One chunk of 89 entries: H = 7 entry fields + 12, the header, 89
  // entries (flag, two 1-byte item numbers, 2-byte page views and hits) and
  // the terminator.
  Database *buffer = ts.hitsBuffers[0][0];
  EXPECT_EQ(buffer->entryLength, 7u);
  ASSERT_GE(chunk.size(), 1u + 19);
  EXPECT_EQ(static_cast<unsigned char>(chunk[0]), 19u);
  EXPECT_EQ(chunk[1], 6);
  EXPECT_EQ(chunk[2], 2);
  EXPECT_EQ(chunk[3], dblayout::kChunkWithoutVisitorLists);
  const auto *h = reinterpret_cast<const unsigned char *>(chunk.data()) + 1;
  EXPECT_EQ(dblayout::GetU32(h + 4), 89u);
  EXPECT_EQ(dblayout::GetU32(h + 8), 97u);
  EXPECT_EQ(chunk.size(), 20u + 90u * buffer->entryLength);
  EXPECT_EQ(buffer->numEntries, 1u);
  EXPECT_EQ(ts.consolidationBytes.load(), static_cast<double>(chunk.size()));
}

TEST(MarkDBHit, TheFirstFreshRecordWritesOutEveryBuffer) {
  HitsProfile p;
  ThreadStruct &ts = p.ts();
  p.info().numSegments = 2;
  p.config().database_freshness = 60;
  current_time = 1000000;
  MarkDBHit_E(ts, 0, GetDBNumFromID(ts, Key({1, 1})), Key({1, 1}), 1, 1, 0, 0, nullptr, 0);
  EXPECT_TRUE(test_files::Exists(p.Hits("db0_buf_cmplt")));
  EXPECT_TRUE(test_files::Exists(p.Hits("db1_buf_cmplt")));
  size_t size = FileBytes(p.Hits("db0_buf_cmplt")).size();
  ts.lastMemoryCheckTime = current_time;
  MarkDBHit_E(ts, 0, GetDBNumFromID(ts, Key({1, 1})), Key({1, 1}), 1, 1, 0, 0, nullptr, 0);
  EXPECT_EQ(FileBytes(p.Hits("db0_buf_cmplt")).size(), size) << "within 60 seconds nothing more is written";
}

// A chunk of three entries with visitor lists, byte for byte.
TEST(ChunkFile, DumpedChunkMatchesTheGoldenFile) {
  HitsProfile p;
  ThreadStruct &ts = p.ts();
  p.info().numSegments = 1;
  p.config().count_visitors = 1;
  MarkDBHit_E(ts, 0, 0, Key({2, 3}), 1, 1, 1000, 5, nullptr, 0);
  MarkDBHit_E(ts, 0, 0, Key({4, 3}), 1, 0, 70000, 6, nullptr, 0);
  MarkDBHit_E(ts, 0, 0, Key({300, 2}), 2, 2, 0, 5, nullptr, 0);
  ts.hitsBuffers[0][0]->DumpBufferToDisk_E(ts, false);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  std::string chunk = FileBytes(p.Hits("db0_buf_cmplt"));
  EXPECT_EQ(chunk, Golden("chunk_three_entries", chunk));
  EXPECT_EQ(chunk[3], dblayout::kChunkHasVisitorLists);
  // The emptied buffer keeps its layout and starts its lists again.
  Database *buffer = ts.hitsBuffers[0][0];
  EXPECT_EQ(buffer->numEntries, 0u);
  EXPECT_EQ(buffer->fieldWidths[0], 2u);
  EXPECT_EQ(buffer->nextVisitorList, 1u);
  // An empty buffer still appends a chunk: header, lists and terminator.
  buffer->DumpBufferToDisk_E(ts, false);
  EXPECT_EQ(FileBytes(p.Hits("db0_buf_cmplt")).size(), chunk.size() + 20 + 805 + buffer->entryLength);
}

// A profile of kSegments segments a group and a write-buffer budget.
template <class Profile, long kSegments>
struct SegmentedRun {
  Profile p;
  explicit SegmentedRun(long budget) {
    p.info().numSegments = kSegments;
    p.info().writeBufferSize = static_cast<double>(budget);
  }
};

// Queued hits and hits added one by one leave the same buffers: the chunk
// files they write (every dump and widening of a table, every writing out
// of all buffers) byte for byte, and the same counts.  A small budget makes
// the slow steps frequent: full tables written out and resized, item
// numbers and totals outgrowing their widths, all buffers written out
// while others have run ahead of the key that made them due.
TEST(QueuedHits, AFlushLeavesTheBuffersOfHitsAddedOneByOne) {
  using Run = SegmentedRun<HitsProfile, 4>;
  for (long budget : {600L, 4000L, 100000L}) {
    for (size_t flushEvery : {1ul, 37ul, 500ul, 100000ul}) {
      Run direct(budget), queued(budget);
      ThreadStruct &a = direct.p.ts(), &b = queued.p.ts();
      const uint32_t hits = 4000;
      for (uint32_t i = 0; i < hits; i++) {
        if (i == 2000) {
          // From here a table that grows makes every buffer due for writing
          // out, while the others have run ahead of it.
          FlushQueuedHits_E(b);
          for (ThreadStruct *ts : {&a, &b}) {
            ts->bufferMemoryLimit = ts->bufferMemoryUsed / 2;
            ts->bufferMemoryFloor = 0;
          }
        }
        // After 2,500 hits some item numbers of segment 0 need four bytes:
        // its table grows while the other buffers have no slow step.
        // (A key's segment is its second number's remainder by 4.)
        DBId key = Key({(i * 7919u) % 700u + 1, (i % 13u) * 41u + 1});
        if (i >= 2500 && i % 7 == 0) key = Key({70000 + i, 4});
        uint64_t pageViews = i % 3 ? 1 : 0;
        // Mostly small sizes; now and then one that needs a wider field.
        double bytes = static_cast<double>(i % 50 == 0 ? 5000000ull + i : i % 200);
        MarkDBHit_E(a, 0, GetDBNumFromID(a, key), key, 1, pageViews, bytes, 0, nullptr, 0);
        ASSERT_FALSE(a.errorOccurred) << direct.p.TakeError();
        SetQueuedHitCounts_E(b, 1, pageViews, bytes);
        QueueDBHit_E(b, 0, key);
        ASSERT_FALSE(b.errorOccurred) << queued.p.TakeError();
        if ((i + 1) % flushEvery == 0) FlushQueuedHits_E(b);
        ASSERT_FALSE(b.errorOccurred) << queued.p.TakeError();
      }
      FlushQueuedHits_E(b);
      EXPECT_EQ(QueuedDBHits(b), 0u);
      std::string label =
          "budget " + std::to_string(budget) + ", a flush every " + std::to_string(flushEvery);
      EXPECT_EQ(a.entrySearchCount, b.entrySearchCount) << label;
      EXPECT_EQ(a.bufferMemoryUsed.load(), b.bufferMemoryUsed.load()) << label;
      EXPECT_EQ(a.bufferMemoryFloor, b.bufferMemoryFloor) << label;
      if (budget == 600) {
        EXPECT_GT(a.bufferMemoryFloor, 0) << "every buffer was written out: " << label;
      }
      for (uint32_t segment = 0; segment < 4; segment++) {
        for (ThreadStruct *ts : {&a, &b}) {
          ts->hitsBuffers[0][segment]->DumpBufferToDisk_E(*ts, false);
          ASSERT_FALSE(ts->errorOccurred);
        }
        std::string name = "db" + std::to_string(segment) + "_buf_cmplt";
        std::string chunks = FileBytes(direct.p.Hits(name));
        EXPECT_GT(chunks.size(), 0u);
        EXPECT_TRUE(chunks == FileBytes(queued.p.Hits(name))) << name << ", " << label;
      }
    }
  }
}

// Batches of particular shapes, each added one by one on one thread and
// queued on another: the same buffers, chunk files and counts.  A batch
// whose keys all land in one buffer, a buffer that fills and is written out
// in the middle of its run, one key per buffer, a single key.
TEST(QueuedHits, BatchesOfEveryShapeLeaveTheBuffersOfHitsAddedOneByOne) {
  struct Case {
    const char *name;
    long segments, budget;
    uint32_t keys;
    DBId (*key)(uint32_t i);
    bool writtenOutInBatch;  // a chunk file is written before the batch ends
  } cases[] = {
      // (k * 32 + 4) % 4 == 0: every key in segment 0.
      {"every key in one buffer", 4, 100000, 3000, [](uint32_t i) { return Key({i % 50 + 1, 4}); }, false},
      {"one buffer filling and written out", 1, 600, 3000, [](uint32_t i) { return Key({i % 400 + 1, 2}); },
       true},
      {"a buffer of four filling", 4, 600, 3000,
       [](uint32_t i) { return Key({i % 2 ? i % 300 + 1 : 7, i % 2 ? 4u : 1u + i % 3}); }, true},
      {"one key per buffer", 4, 100000, 4, [](uint32_t i) { return Key({1, i}); }, false},
      {"a single key", 4, 100000, 1, [](uint32_t) { return Key({9, 9}); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HitsProfile direct, queued;
    for (HitsProfile *p : {&direct, &queued}) {
      p->info().numSegments = c.segments;
      p->info().writeBufferSize = static_cast<double>(c.budget);
    }
    ThreadStruct &a = direct.ts(), &b = queued.ts();
    for (uint32_t i = 0; i < c.keys; i++) {
      DBId key = c.key(i);
      // Three entries' counts, a few keys each.
      if (i % 3 == 0) SetQueuedHitCounts_E(b, 1, i % 2, static_cast<double>(i % 7));
      uint64_t pageViews = (i - i % 3) % 2;
      double bytes = static_cast<double>((i - i % 3) % 7);
      MarkDBHit_E(a, 0, GetDBNumFromID(a, key), key, 1, pageViews, bytes, 0, nullptr, 0);
      QueueDBHit_E(b, 0, key);
    }
    ASSERT_FALSE(a.errorOccurred) << direct.TakeError();
    ASSERT_FALSE(b.errorOccurred) << queued.TakeError();
    EXPECT_EQ(QueuedDBHits(b), c.keys);
    FlushQueuedHits_E(b);
    ASSERT_FALSE(b.errorOccurred) << queued.TakeError();
    EXPECT_EQ(QueuedDBHits(b), 0u);
    EXPECT_EQ(a.entrySearchCount, b.entrySearchCount);
    EXPECT_EQ(a.bufferMemoryUsed.load(), b.bufferMemoryUsed.load());
    bool writtenOut = false;
    for (uint32_t segment = 0; segment < c.segments; segment++) {
      std::string name = "db" + std::to_string(segment) + "_buf_cmplt";
      writtenOut = writtenOut || test_files::Exists(queued.Hits(name));
      EXPECT_EQ(a.hitsBuffers[0][segment]->numEntries, b.hitsBuffers[0][segment]->numEntries) << name;
      for (ThreadStruct *ts : {&a, &b}) {
        ts->hitsBuffers[0][segment]->DumpBufferToDisk_E(*ts, false);
        ASSERT_FALSE(ts->errorOccurred);
      }
      EXPECT_TRUE(FileBytes(direct.Hits(name)) == FileBytes(queued.Hits(name))) << name;
    }
    EXPECT_EQ(writtenOut, c.writtenOutInBatch);
  }
}

// Group 0 of one field (page), group 1 of two (page, hostname), unless
// other groups of the two fields are given.
struct TwoGroupsProfile : DatabaseProfile {
  explicit TwoGroupsProfile(std::vector<std::vector<long>> groups = {{0}, {0, 1}})
      : DatabaseProfile({{"page", kLogFieldTypePage, "/"}, {"hostname", kLogFieldTypeHost}},
                        std::move(groups)) {
    MakeDirectory_E(ts(), (dir() + "/db").c_str(), true, 0755);
    for (long g : {0, 1}) MakeDirectory_E(ts(), GetHitsDirectory_E(ts(), g).c_str(), true, 0755);
  }
  std::string Hits(long group, const std::string &name) {
    return dir() + "/db/hits_xrefgroup" + std::to_string(group) + "/" + name;
  }
};

// Keys of one number and of two, each hit added one by one on one thread
// and queued on another: the same buffers, chunk files and counts, with
// bytes totals kept as whole numbers or passing 4 GiB (kept as doubles
// from then on), and hits totals that pass 65,535 (their totals then take
// more than 8 bytes with whole-number bytes, and the hits cross from one
// 8-byte word of the totals to the next).  The buffers fill and are written
// out in the middle of runs; a small budget writes every buffer out in the
// middle of a batch.
TEST(QueuedHits, KeysOfOneNumberOrMoreAndBytesOfEveryWidth) {
  struct Case {
    const char *name;
    long budget;
    double largeBytes;   // every fifth entry's bytes
    uint64_t largeHits;  // every fifth entry's hits
    bool doubleBytes;    // some buffer ends with its bytes totals as doubles
  } cases[] = {
      {"whole-number bytes", 100000, 70000, 1, false},
      {"bytes past 4 GiB", 100000, 3.5e9, 1, true},
      {"bytes past 4 GiB, every buffer written out mid-batch", 900, 3.5e9, 1, true},
      {"hits past 65,535, whole-number bytes", 100000, 70000, 40000, false},
      {"hits past 65,535, bytes past 4 GiB", 100000, 3.5e9, 40000, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TwoGroupsProfile direct, queued;
    for (TwoGroupsProfile *p : {&direct, &queued}) {
      p->info().numSegments = 3;
      p->info().writeBufferSize = static_cast<double>(c.budget);
    }
    ThreadStruct &a = direct.ts(), &b = queued.ts();
    for (uint32_t i = 0; i < 3000; i++) {
      // An entry's hit on each group; item numbers past 255 after a while.
      const uint64_t pageViews = i % 2;
      const double bytes = i % 5 == 0 ? c.largeBytes : static_cast<double>(i % 100);
      const uint64_t hits = i % 5 == 0 ? c.largeHits : 1;
      const uint32_t page = i < 1000 ? i % 200 + 1 : (i * 7919u) % 900 + 1;
      const DBId keys[] = {Key({page}), Key({page, i % 7 + 1})};
      SetQueuedHitCounts_E(b, hits, pageViews, bytes);
      for (uint32_t g = 0; g < 2; g++) {
        MarkDBHit_E(a, g, GetDBNumFromID(a, keys[g]), keys[g], hits, pageViews, bytes, 0, nullptr, 0);
        QueueDBHit_E(b, g, keys[g]);
      }
      if (i % 97 == 96) FlushQueuedHits_E(b);
      ASSERT_FALSE(a.errorOccurred) << direct.TakeError();
      ASSERT_FALSE(b.errorOccurred) << queued.TakeError();
    }
    FlushQueuedHits_E(b);
    ASSERT_FALSE(b.errorOccurred) << queued.TakeError();
    EXPECT_EQ(a.entrySearchCount, b.entrySearchCount);
    EXPECT_EQ(a.bufferMemoryUsed.load(), b.bufferMemoryUsed.load());
    bool doubleBytes = false, wideHits = false;
    for (uint32_t g = 0; g < 2; g++)
      for (uint32_t segment = 0; segment < 3; segment++) {
        std::string name = "db" + std::to_string(segment) + "_buf_cmplt";
        SCOPED_TRACE("group " + std::to_string(g) + ", " + name);
        Database *buffer = b.hitsBuffers[g][segment];
        doubleBytes = doubleBytes || buffer->fieldWidths[buffer->bytesField] == 8;
        wideHits = wideHits || buffer->fieldWidths[buffer->hitsField] == 4;
        EXPECT_EQ(a.hitsBuffers[g][segment]->numEntries, buffer->numEntries);
        EXPECT_TRUE(test_files::Exists(queued.Hits(g, name))) << "written out while the batches were added";
        for (ThreadStruct *ts : {&a, &b}) {
          ts->hitsBuffers[g][segment]->DumpBufferToDisk_E(*ts, false);
          ASSERT_FALSE(ts->errorOccurred);
        }
        std::string chunks = FileBytes(direct.Hits(g, name));
        EXPECT_GT(chunks.size(), 0u);
        EXPECT_TRUE(chunks == FileBytes(queued.Hits(g, name)));
      }
    EXPECT_EQ(doubleBytes, c.doubleBytes);
    EXPECT_EQ(wideHits, c.largeHits > 1);
    if (c.budget < 1000) {
      EXPECT_GT(b.bufferMemoryFloor, 0) << "every buffer was written out";
    }
  }
}

// Two groups of one field each: group 0 (page), group 1 (hostname).
struct OneFieldGroupsProfile : TwoGroupsProfile {
  OneFieldGroupsProfile() : TwoGroupsProfile({{0}, {1}}) {}
};

// Hits, page views and bytes of every key of one number over the chunks of
// a chunk file.
using KeyTotals = std::map<uint32_t, std::tuple<uint64_t, uint64_t, double>>;
void AddChunkTotals(const std::string &file, KeyTotals &totals) {
  auto number = [&](size_t at, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; i++) v |= uint64_t{static_cast<unsigned char>(file[at + i])} << (8 * i);
    return v;
  };
  size_t at = 0;
  while (at < file.size()) {
    const size_t header = at + 1, fields = 6;  // one item field and five totals
    ASSERT_EQ(static_cast<unsigned char>(file[header + dblayout::kHeaderFieldCountOffset]), 1);
    ASSERT_EQ(static_cast<unsigned char>(file[header + dblayout::kHeaderVisitorListsOffset]),
              dblayout::kChunkWithoutVisitorLists);
    const uint64_t entries = number(header + dblayout::kHeaderNumEntriesOffset, 4);
    unsigned widths[fields], length = 1;
    for (size_t f = 0; f < fields; f++)
      length += widths[f] = static_cast<unsigned char>(file[header + dblayout::kHeaderWidthsOffset + f]);
    size_t entry = header + static_cast<unsigned char>(file[at]);
    for (uint64_t n = 0; n < entries; n++, entry += length) {
      size_t field = entry + 1;
      uint64_t values[fields];
      double bytes = 0;
      for (size_t f = 0; f < fields; f++) {
        values[f] = number(field, widths[f]);
        if (f == 1 + dblayout::kBytesField)
          bytes = widths[f] == 8 ? std::bit_cast<double>(values[f]) : static_cast<double>(values[f]);
        field += widths[f];
      }
      auto &[hits, pageViews, total] = totals[static_cast<uint32_t>(values[0])];
      hits += values[1 + dblayout::kHitsField];
      pageViews += values[1 + dblayout::kPageViewsField];
      total += bytes;
    }
    at = entry + length;  // past the terminator
  }
}

// Entries whose keys on a group are mostly those of the entry before, with
// their keys queued through runs on one thread and key by key on another.
// Without writing out, the buffers' chunk files are the same byte for byte;
// with a budget that writes every buffer out in the middle of runs, every
// key's totals over the chunks are the same.  The runs meet a change of
// keys, fewer keys of the same start, no keys, a flush, keys queued one by
// one (the walked road), counts that widen the totals, and bytes whose sum
// would reach 2^53.  Where a group's walk is the entry before's, its keys
// are first offered to the run by their source alone (AddToDBKeyRun_E), as
// the marking does for an unchanged walker; the run takes them only while
// it holds that source's keys (not after the walked road, nor when the
// first level is left out this time and was not before).
TEST(QueuedHits, RunsOfRepeatedKeysEndWithTheTotalsOfKeysQueuedOneByOne) {
  using Run = SegmentedRun<OneFieldGroupsProfile, 3>;
  const uint32_t entries = 6000;
  for (long budget : {100000000L, 3000L}) {
    for (uint32_t flushEvery : {1u, 7u, 1000000u}) {
      SCOPED_TRACE("budget " + std::to_string(budget) + ", a flush every " + std::to_string(flushEvery));
      Run keyByKey(budget), runs(budget);
      ThreadStruct &a = keyByKey.p.ts(), &b = runs.p.ts();
      DBId key = Key({0}), spare = Key({0});
      std::vector<uint32_t> lastWalks[2];
      uint32_t joined = 0;
      for (uint32_t i = 0; i < entries; i++) {
        const uint64_t pageViews = i % 3 ? 1 : 0;
        // Even sizes: the totals past 2^53 stay whole below 2^54 (and are
        // the same added at once or in turn).
        double bytes = static_cast<double>(i % 50 == 0 ? 10000000ull + 2 * i : 2 * (i % 200));
        if (i >= 3000 && i < 3003) bytes = 4503599627370496.0;  // 2^52
        // Group 0: three levels of a value that changes every few entries,
        // now and then without its first level.  Group 1: a value that
        // changes every 50 entries, and no keys for a stretch.
        const uint32_t v = (i / (1 + i % 4 / 3 + (i / 40) % 5)) % 60;
        std::vector<uint32_t> walks[2] = {{v * 3 + 2, v % 7 + 500, 1}, {i / 50 + 1}};
        if (i >= 2000 && i < 2100) walks[1].clear();
        const std::vector<uint32_t> whole[2] = {walks[0], walks[1]};
        const bool skipped = i % 11 == 0;
        if (skipped) walks[0].erase(walks[0].begin());
        const bool walked = i % 97 == 5;
        for (ThreadStruct *ts : {&a, &b}) {
          SetQueuedHitCounts_E(*ts, 1, pageViews, bytes);
          for (uint32_t g = 0; g < 2; g++) {
            if (ts == &b && !(walked && g == 0)) {
              // The source: the group, and whether its first level is left out.
              const uintptr_t source = g == 0 ? (skipped ? 3 : 2) : 4;
              if (whole[g] == lastWalks[g] && AddToDBKeyRun_E(b, g, source)) {
                joined++;
                continue;
              }
              QueueDBKeys_E(b, g, spare, walks[g].data(), walks[g].size(), source);
              continue;
            }
            if (ts == &b) EndDBKeyRun_E(b, g);
            for (uint32_t item : walks[g]) {
              key.itemNumbers[0] = item;
              QueueDBHit_E(*ts, g, key);
            }
          }
          if ((i + 1) % flushEvery == 0) FlushQueuedHits_E(*ts);
          ASSERT_FALSE(ts->errorOccurred) << (ts == &a ? keyByKey : runs).p.TakeError();
        }
        for (uint32_t g = 0; g < 2; g++) lastWalks[g] = whole[g];
      }
      EXPECT_GT(joined, entries / 2);
      if (flushEvery > entries) {
        EXPECT_LT(QueuedDBHits(b), QueuedDBHits(a));
      }
      for (ThreadStruct *ts : {&a, &b}) {
        FlushQueuedHits_E(*ts);
        ASSERT_FALSE(ts->errorOccurred);
        EXPECT_EQ(QueuedDBHits(*ts), 0u);
      }
      if (budget > 3000) {
        EXPECT_EQ(a.entrySearchCount, b.entrySearchCount);
        EXPECT_EQ(a.bufferMemoryUsed.load(), b.bufferMemoryUsed.load());
      }
      bool writtenOut = false;
      for (uint32_t g = 0; g < 2; g++) {
        KeyTotals totals[2];
        for (uint32_t segment = 0; segment < 3; segment++) {
          const std::string name = "db" + std::to_string(segment) + "_buf_cmplt";
          writtenOut = writtenOut || test_files::Exists(runs.p.Hits(g, name));
          for (ThreadStruct *ts : {&a, &b}) {
            ts->hitsBuffers[g][segment]->DumpBufferToDisk_E(*ts, false);
            ASSERT_FALSE(ts->errorOccurred);
          }
          const std::string chunks = FileBytes(keyByKey.p.Hits(g, name));
          if (budget > 3000) {
            EXPECT_TRUE(chunks == FileBytes(runs.p.Hits(g, name))) << g << " " << name;
          }
          AddChunkTotals(chunks, totals[0]);
          AddChunkTotals(FileBytes(runs.p.Hits(g, name)), totals[1]);
        }
        EXPECT_GT(totals[0].size(), 10u);
        EXPECT_EQ(totals[0], totals[1]) << "group " << g;
      }
      EXPECT_EQ(writtenOut, budget == 3000);
    }
  }
}

// A flush with nothing queued, or only an entry's counts, changes nothing,
// and the counts of an empty batch do not reach the next one.
TEST(QueuedHits, EmptyBatchesAddNothing) {
  HitsProfile p;
  ThreadStruct &ts = p.ts();
  p.info().numSegments = 2;
  FlushQueuedHits_E(ts);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  EXPECT_EQ(QueuedDBHits(ts), 0u);
  SetQueuedHitCounts_E(ts, 5, 5, 500);
  FlushQueuedHits_E(ts);
  FlushQueuedHits_E(ts);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  ASSERT_EQ(ts.hitsBuffers.size(), 1u);
  for (Database *buffer : ts.hitsBuffers[0]) EXPECT_EQ(buffer->numEntries, 0u);
  SetQueuedHitCounts_E(ts, 1, 0, 10);
  QueueDBHit_E(ts, 0, Key({2, 3}));
  FlushQueuedHits_E(ts);
  FlushQueuedHits_E(ts);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  Database *buffer = ts.hitsBuffers[0][GetDBNumFromID(ts, Key({2, 3}))];
  HitTotals t = buffer->GetHits_E(ts, Key({2, 3}));
  EXPECT_EQ(t.hits, 1u);
  EXPECT_EQ(t.pageViews, 0u);
  EXPECT_EQ(t.bytes, 10.0);
  EXPECT_EQ(ts.hitsBuffers[0][0]->numEntries + ts.hitsBuffers[0][1]->numEntries, 1u);
}

// Keys the queue cannot take are refused as errors, with nothing queued:
// a group the profile does not have, and a key whose field count differs
// from the keys already queued for its buffer.
TEST(QueuedHits, KeysTheBuffersCannotHoldAreRefused) {
  struct Case {
    const char *name;
    uint32_t group;
    DBId second;
  } cases[] = {
      {"no such group", 1, Key({2, 3})},
      {"another field count", 0, Key({2, 3, 4})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HitsProfile p;
    ThreadStruct &ts = p.ts();
    p.info().numSegments = 1;
    SetQueuedHitCounts_E(ts, 1, 1, 0);
    QueueDBHit_E(ts, 0, Key({5, 3}));
    ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
    QueueDBHit_E(ts, c.group, c.second);
    EXPECT_TRUE(ts.errorOccurred);
    p.TakeError();
    EXPECT_EQ(QueuedDBHits(ts), 1u);
  }
}

// Keys of a group of two fields, every combination of the items of the two
// fields' walks, queued in turn by four threads: key by key; through runs
// of the walks (QueueDBWalks_E), which the entry's counts join while its
// walks (and visitor) are the entry before's; and on two threads that each
// take the keys of part of the segments.  Every key ends with the totals,
// and with visitors counted the visitors, of the keys queued one by one,
// the two parts' keys together with those of the whole; the two parts hold
// no key twice.
TEST(QueuedHits, RunsOfWalksAndPartsOfTheSegmentsAddWhatTheirKeysOneByOneAdd) {
  for (bool visitors : {false, true}) {
    SCOPED_TRACE(visitors ? "visitors counted" : "no visitors");
    TwoGroupsProfile byKey, byWalks, firstPart, secondPart;
    TwoGroupsProfile *all[] = {&byKey, &byWalks, &firstPart, &secondPart};
    for (TwoGroupsProfile *p : all) {
      p->info().numSegments = 3;
      p->config().count_visitors = visitors;
    }
    const std::vector<bool> parts[2] = {{true, false, true}, {false, true, false}};
    uint32_t seed = 7;
    auto next = [&](uint32_t bound) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % bound;
    };
    std::vector<uint32_t> walks[2] = {{3, 2, 1}, {9, 1}};
    uint32_t visitor = 1;
    DBId key = Key({0, 0});
    for (uint32_t i = 0; i < 3000; i++) {
      // Mostly the walks of the entry before; now and then another page
      // (two or three levels), host (one or two) or visitor.
      if (next(5) == 0)
        walks[0] = next(2) ? std::vector<uint32_t>{10 + next(6), 2, 1} : std::vector<uint32_t>{2, 1};
      if (next(7) == 0)
        walks[1] = next(3) ? std::vector<uint32_t>{20 + next(4), 1} : std::vector<uint32_t>{1};
      if (next(12) == 0) visitor = 1 + next(12);
      const uint32_t entryVisitor = visitors ? visitor : 0;
      const double bytes = static_cast<double>(next(5000));
      const uint32_t *items[2] = {walks[0].data(), walks[1].data()};
      const size_t counts[2] = {walks[0].size(), walks[1].size()};
      for (TwoGroupsProfile *p : all) {
        ThreadStruct &ts = p->ts();
        SetQueuedHitCounts_E(ts, 1, i % 2, bytes, entryVisitor);
        if (p == &byKey) {
          for (uint32_t host : walks[1])
            for (uint32_t page : walks[0]) {
              key.itemNumbers[0] = page;
              key.itemNumbers[1] = host;
              QueueDBHit_E(ts, 1, key);
            }
        } else {
          const std::vector<bool> *segments = p == &firstPart    ? &parts[0]
                                              : p == &secondPart ? &parts[1]
                                                                 : nullptr;
          QueueDBWalks_E(ts, 1, key, items, counts, 2, segments);
        }
        if (i % 500 == 499) FlushQueuedHits_E(ts);
        ASSERT_FALSE(ts.errorOccurred) << p->TakeError();
      }
      if (i == 498) {
        EXPECT_LT(QueuedDBHits(byWalks.ts()), QueuedDBHits(byKey.ts()) * 3 / 5)
            << "the runs take the entries that repeat the one before";
      }
    }
    for (TwoGroupsProfile *p : all) {
      FlushQueuedHits_E(p->ts());
      ASSERT_FALSE(p->ts().errorOccurred) << p->TakeError();
    }
    // Every key of the key-by-key buffers, in the others.
    size_t keys = 0;
    for (uint32_t segment = 0; segment < 3; segment++) {
      Database &expected = *byKey.ts().hitsBuffers[1][segment];
      for (uint32_t s = 0; s < expected.numSlots; s++) {
        const unsigned char *slot = expected.Slot(s);
        if (!slot[0]) continue;
        keys++;
        const DBId found = *expected.EntryToDBId(byKey.ts(), slot);
        const uint32_t numbers[2] = {found.itemNumbers[0], found.itemNumbers[1]};
        auto visitorsOf = [&](TwoGroupsProfile &p, const unsigned char *entry) {
          Database &db = *p.ts().hitsBuffers[1][segment];
          const uint32_t list = static_cast<uint32_t>(db.ReadIntField(entry, db.visitorListField));
          return list ? std::vector<int32_t>(
                            db.visitorLists->Elements(list),
                            db.visitorLists->Elements(list) + db.visitorLists->StoredLength(list))
                      : std::vector<int32_t>();
        };
        const HitTotals want = expected.GetHits_E(byKey.ts(), found);
        TwoGroupsProfile &part = parts[0][segment] ? firstPart : secondPart;
        TwoGroupsProfile &other = parts[0][segment] ? secondPart : firstPart;
        for (TwoGroupsProfile *p : {&byWalks, &part}) {
          Database &db = *p->ts().hitsBuffers[1][segment];
          const unsigned char *entry = db.EntryOfPresentKey(numbers);
          ASSERT_NE(entry, nullptr) << found;
          const HitTotals got = db.GetHits_E(p->ts(), found);
          EXPECT_EQ(got.hits, want.hits) << found;
          EXPECT_EQ(got.pageViews, want.pageViews) << found;
          EXPECT_EQ(got.bytes, want.bytes) << found;
          EXPECT_EQ(visitorsOf(*p, entry), visitorsOf(byKey, slot)) << found;
        }
        Database *unused = other.ts().hitsBuffers[1][segment];
        EXPECT_TRUE(!unused || !unused->EntryOfPresentKey(numbers)) << found << " is in both parts";
      }
    }
    EXPECT_GT(keys, 20u);
    for (TwoGroupsProfile *p : all)
      for (uint32_t segment = 0; segment < 3; segment++)
        if (Database *db = p->ts().hitsBuffers[1][segment]) {
          EXPECT_FALSE(test_files::Exists(p->Hits(1, "db" + std::to_string(segment) + "_buf_cmplt")))
              << "written out: the comparison would miss keys";
          (void)db;
        }
  }
}

// A direct hit comes after the queued ones.
TEST(QueuedHits, ADirectHitAddsTheQueuedOnesFirst) {
  HitsProfile p;
  ThreadStruct &ts = p.ts();
  p.info().numSegments = 1;
  SetQueuedHitCounts_E(ts, 1, 1, 10);
  QueueDBHit_E(ts, 0, Key({2, 3}));
  QueueDBHit_E(ts, 0, Key({5, 3}));
  EXPECT_EQ(QueuedDBHits(ts), 2u);
  EXPECT_EQ(ts.hitsBuffers[0][0]->numEntries, 0u);
  MarkDBHit_E(ts, 0, 0, Key({2, 3}), 1, 0, 5, 0, nullptr, 0);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  EXPECT_EQ(QueuedDBHits(ts), 0u);
  HitTotals t = ts.hitsBuffers[0][0]->GetHits_E(ts, Key({2, 3}));
  EXPECT_EQ(t.hits, 2u);
  EXPECT_EQ(t.pageViews, 1u);
  EXPECT_EQ(t.bytes, 15.0);
  EXPECT_EQ(ts.hitsBuffers[0][0]->numEntries, 2u);
}

}  // namespace
