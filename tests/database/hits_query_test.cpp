#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/files.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "database/write_database.h"
#include "database_fixture.h"

namespace {

// A page descriptor of the tests: per field the items of its limit.
class Page : public PageQuery {
 public:
  Page(DatabaseProfile &p, std::map<long, std::vector<const char *>> limits) : profile_(p) {
    for (auto &[field, texts] : limits)
      for (const char *text : texts) items_[field].push_back(GetNumFromItem_E(p.ts(), field, text));
  }
  std::vector<uint32_t> LimitItems_E(ThreadStruct &, long field) override { return items_[field]; }
  bool IsLimited_E(ThreadStruct &, long field) override { return !items_[field].empty(); }

 private:
  DatabaseProfile &profile_;
  std::map<long, std::vector<uint32_t>> items_;
};

// Fields page, hostname, date; groups (page, date) and (hostname).  Every
// hit is counted for every combination of its levels, as the log transfer
// does (here: the value and the root).
struct QueryProfile : DatabaseProfile {
  QueryProfile()
      : DatabaseProfile({{"page", kLogFieldTypePage, "/"}, {"hostname", kLogFieldTypeHost, "."}, {"date"}},
                        {{0, 2}, {1}}) {
    config().configuration_mode = "create_database";
    config().count_visitors = 1;
    info().numSegments = 3;
    info().accessChunkSize = 4;  // segments are read back in small chunks
    MakeDirectory_E(ts(), (dir() + "/db").c_str(), true, 0755);
    for (long g = 0; g < 2; g++) MakeDirectory_E(ts(), GetHitsDirectory_E(ts(), g).c_str(), true, 0755);
    CreateAllDatabases_E(ts());
    struct Hit {
      const char *page, *host, *date;
      uint64_t hits;
    } hits[] = {{"/a", "h1", "d1", 3}, {"/a", "h2", "d2", 2}, {"/b", "h2", "d1", 5}};
    uint32_t visitor = 1;
    for (const Hit &h : hits) {
      uint32_t page = GetNumFromItem_E(ts(), 0, h.page), host = GetNumFromItem_E(ts(), 1, h.host),
               date = GetNumFromItem_E(ts(), 2, h.date);
      for (uint32_t p : {page, 1u})
        for (uint32_t d : {date, 1u}) Mark(0, {p, d}, h.hits, visitor);
      for (uint32_t hh : {host, 1u}) Mark(1, {hh}, h.hits, visitor);
      visitor++;
    }
    WriteDatabaseData_E(ts(), false);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
  }
  void Mark(uint32_t group, std::vector<uint32_t> items, uint64_t hits, uint32_t visitor) {
    DBId key(static_cast<uint32_t>(items.size()));
    for (size_t i = 0; i < items.size(); i++) key.itemNumbers[i] = items[i];
    MarkDBHit_E(ts(), group, GetDBNumFromID(ts(), key), key, hits, hits, 10.0 * static_cast<double>(hits),
                visitor, nullptr, 0);
  }
};

TEST(HitsQuery, PagesGetTheTotalsOfTheirFilteredItems) {
  QueryProfile p;
  struct Case {
    const char *what;
    std::map<long, std::vector<const char *>> limits;
    uint64_t hits;
    uint64_t visitors;
  } cases[] = {
      {"no filters: the whole database", {}, 10, 3},
      {"one page", {{0, {"/a"}}}, 5, 2},
      {"two pages: sums, no visitors", {{0, {"/a", "/b"}}}, 10, 0},
      {"a page on a day", {{0, {"/a"}}, {2, {"d1"}}}, 3, 1},
      {"a page on a day without hits", {{0, {"/b"}}, {2, {"d2"}}}, 0, 0},
      {"a host: the second group", {{1, {"h2"}}}, 7, 2},
      {"a host and a page share no group", {{0, {"/a"}}, {1, {"h1"}}}, 0, 0},
  };
  for (const Case &c : cases) {
    Page page(p, c.limits);
    for (int again = 0; again < 2; again++) {  // the second time from the read cache
      HitTotals t = Hits_E(p.ts(), page);
      ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
      EXPECT_EQ(t.hits, c.hits) << c.what;
      EXPECT_EQ(t.pageViews, c.hits) << c.what;
      EXPECT_EQ(t.bytes, 10.0 * static_cast<double>(c.hits)) << c.what;
      EXPECT_EQ(t.visitors, c.visitors) << c.what;
    }
  }
  EXPECT_FALSE(p.info().newReadCache.empty());
}

TEST(HitsQuery, TheReadCacheGivesTheSameTotalsAsTheSegments) {
  QueryProfile p;
  Page page(p, {{0, {"/b"}}});
  // Counting options do not hide cached totals.
  p.config().count_hits = 0;
  HitTotals first = Hits_E(p.ts(), page), cached = Hits_E(p.ts(), page);
  EXPECT_EQ(first.hits, 5u);
  EXPECT_EQ(cached.hits, 5u);
  // No cache at all: every query reads the segment.
  p.info().readCacheSize = 0;
  EXPECT_EQ(Hits_E(p.ts(), page).hits, 5u);
  // A generation rotates when it passes its share (size / groups / 2).
  p.info().readCacheSize = 4;
  for (const char *date : {"d1", "d2"}) {
    Page other(p, {{0, {"/a"}}, {2, {date}}});
    Hits_E(p.ts(), other);
  }
  Page again(p, {{0, {"/a"}}, {2, {"d1"}}});
  EXPECT_EQ(Hits_E(p.ts(), again).hits, 3u);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeError();
}

// A segment of many access chunks read at random, as the rows of a report
// table read it (a key each), is read whole once it has had as many chunks
// read as a table read whole at once may have: no chunk is read again and
// again.  Every key still gives its totals.
TEST(HitsQuery, ASegmentReadAtRandomIsReadWholeAfterItsFirstChunks) {
  DatabaseProfile p({{"page", kLogFieldTypePage, "/"}}, {{0}});
  p.config().configuration_mode = "create_database";
  p.info().numSegments = 1;
  p.info().accessChunkSize = 4;
  p.info().readCacheDisabled = 1;
  MakeDirectory_E(p.ts(), (p.dir() + "/db").c_str(), true, 0755);
  MakeDirectory_E(p.ts(), GetHitsDirectory_E(p.ts(), 0).c_str(), true, 0755);
  CreateAllDatabases_E(p.ts());
  std::vector<uint32_t> items;
  for (int i = 0; i < 500; i++) {
    const std::string page = "/p" + std::to_string(i);
    items.push_back(GetNumFromItem_E(p.ts(), 0, page.c_str()));
    DBId key(1);
    key.itemNumbers[0] = items.back();
    MarkDBHit_E(p.ts(), 0, 0, key, 1 + i % 7, 1, 1.0, 0, nullptr, 0);
  }
  WriteDatabaseData_E(p.ts(), false);
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
  Database &segment = *p.info().segments[0][0];
  segment.ReleaseEntries(p.ts());
  ASSERT_GT(segment.numSlots, 16u * 4u * 4u) << "many more chunks than a table read whole at once";
  uint32_t seed = 3;
  for (int n = 0; n < 2000; n++) {
    seed = seed * 1103515245u + 12345u;
    const size_t i = (seed >> 8) % items.size();
    DBId key(1);
    key.itemNumbers[0] = items[i];
    HitTotals t = CountDatabaseHits_E(p.ts(), 0, key);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
    EXPECT_EQ(t.hits, 1 + i % 7) << i;
  }
  EXPECT_EQ(segment.chunkFirstSlot, 0);
  EXPECT_EQ(segment.chunkEndSlot, static_cast<int64_t>(segment.numSlots)) << "read whole";
  EXPECT_LE(segment.chunksRead, 20u);
}

}  // namespace
