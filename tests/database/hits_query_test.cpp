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
      {"two pages: sums, and the distinct visitors of both", {{0, {"/a", "/b"}}}, 10, 3},
      {"a page on two days: its distinct visitors", {{0, {"/a"}}, {2, {"d1", "d2"}}}, 5, 2},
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

// Totals that no hits can make, read from a segment's file: the query
// refuses the segment naming the slot and what is wrong, where a database
// that counts no hits (page views alone) reads as it is.
TEST(HitsQuery, AnEntryNoHitsCanMakeIsADamagedSegment) {
  struct Case {
    const char *name;
    uint64_t hits, pageViews;
    const char *said;  // nullptr: read as it is
  } cases[] = {
      {"more page views than hits", 3, 4, "counts 4 page views in 3 hits"},
      {"more hits than the whole data", 200, 1,
       "counts 200 hits, more than the 12 of its cross-reference group's whole data"},
      {"page views alone", 0, 5, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseProfile p({{"page", kLogFieldTypePage, "/"}}, {{0}});
    p.config().configuration_mode = "create_database";
    p.info().numSegments = 1;
    p.info().readCacheDisabled = 1;
    MakeDirectory_E(p.ts(), (p.dir() + "/db").c_str(), true, 0755);
    MakeDirectory_E(p.ts(), GetHitsDirectory_E(p.ts(), 0).c_str(), true, 0755);
    CreateAllDatabases_E(p.ts());
    DBId root(1), page(1);
    root.itemNumbers[0] = GetRoot_E(p.ts(), 0, true);
    page.itemNumbers[0] = GetNumFromItem_E(p.ts(), 0, "/a.html");
    MarkDBHit_E(p.ts(), 0, 0, root, 12, 12, 1.0, 0, nullptr, 0);
    MarkDBHit_E(p.ts(), 0, 0, page, 3, 3, 1.0, 0, nullptr, 0);
    WriteDatabaseData_E(p.ts(), false);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
    // The page's entry rewritten in the file as the case has it.
    Database &segment = *p.info().segments[0][0];
    segment.ReleaseEntries(p.ts());
    segment.LoadFromDisk_E(p.ts());
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
    unsigned char *entry = segment.EntryOfPresentKey(page.itemNumbers);
    ASSERT_TRUE(entry);
    segment.WriteIntField(entry, segment.hitsField, c.hits);
    segment.WriteIntField(entry, segment.pageViewsField, c.pageViews);
    segment.Purge_E(p.ts(), true, true);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
    HitTotals t = CountDatabaseHits_E(p.ts(), 0, page);
    if (!c.said) {
      ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
      EXPECT_EQ(t.pageViews, c.pageViews);
      continue;
    }
    ASSERT_TRUE(p.ts().errorOccurred);
    const std::string error = p.TakeError();
    EXPECT_EQ(error.rfind("{ERROR_DATABASE_FILE_CORRUPT}|" + std::string(segment.pathname.c_str()) +
                              "|the entry in slot ",
                          0),
              0u)
        << error;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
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

// Fields page (hierarchical: a page counts for its directory too),
// hostname and date; groups (page, date) and (hostname, date), in three
// segments read back in small chunks.  Every hit is counted for every
// combination of its levels, roots included, as the log transfer does.
// Page "/a/" has visitors 1 and 2 while its pages have 2 and 1: a visitor
// total is not the sum of its parts.  "/none" and host "h9" have no hits.
struct RowsProfile : DatabaseProfile {
  RowsProfile()
      : DatabaseProfile({{"page", kLogFieldTypePage, "/"}, {"hostname", kLogFieldTypeHost, "."}, {"date"}},
                        {{0, 2}, {1, 2}}) {
    config().configuration_mode = "create_database";
    config().count_visitors = 1;
    info().numSegments = 3;
    info().accessChunkSize = 4;
    MakeDirectory_E(ts(), (dir() + "/db").c_str(), true, 0755);
    for (long g = 0; g < 2; g++) MakeDirectory_E(ts(), GetHitsDirectory_E(ts(), g).c_str(), true, 0755);
    CreateAllDatabases_E(ts());
    GetNumFromItem_E(ts(), 0, "/none");
    GetNumFromItem_E(ts(), 1, "h9");
    struct Hit {
      const char *page, *directory, *host, *date;
      uint64_t hits;
      uint32_t visitor;
    } hits[] = {{"/a/x", "/a/", "h1", "d1", 3, 1},
                {"/a/x", "/a/", "h3", "d2", 4, 2},
                {"/a/y", "/a/", "h2", "d2", 2, 1},
                {"/b", nullptr, "h2", "d1", 5, 3}};
    for (const Hit &h : hits) {
      std::vector<uint32_t> pages = {GetNumFromItem_E(ts(), 0, h.page), 1u};
      if (h.directory) pages.push_back(GetNumFromItem_E(ts(), 0, h.directory));
      const uint32_t host = GetNumFromItem_E(ts(), 1, h.host), date = GetNumFromItem_E(ts(), 2, h.date);
      for (uint32_t d : {date, 1u}) {
        for (uint32_t p : pages) Mark(0, {p, d}, h.hits, h.visitor);
        for (uint32_t hh : {host, 1u}) Mark(1, {hh, d}, h.hits, h.visitor);
      }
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

// A table of many rows takes its rows' totals from one pass over the
// covering group's entries; each row has the totals its own probe gives
// (a table of unknown size probes every row), hits, page views, bytes and
// visitors alike, on every kind of page.
TEST(HitsQuery, ATableCollectedInOnePassHasTheTotalsOfItsRowsProbes) {
  RowsProfile p;
  struct Row {
    const char *item;
    uint64_t hits, visitors;
  };
  struct Case {
    const char *what;
    std::map<long, std::vector<const char *>> limits;
    long field;
    bool pass;              // whether the table takes the pass
    std::vector<Row> rows;  // some of the rows
  } cases[] = {
      {"pages, no filter",
       {},
       0,
       true,
       {{"/a/", 9, 2}, {"/a/x", 7, 2}, {"/a/y", 2, 1}, {"/b", 5, 1}, {"/none", 0, 0}}},
      {"pages on a day", {{2, {"d2"}}}, 0, true, {{"/a/", 6, 2}, {"/a/x", 4, 1}, {"/b", 0, 0}}},
      {"hosts, no filter", {}, 1, true, {{"h2", 7, 2}, {"h1", 3, 1}, {"h9", 0, 0}}},
      {"hosts on a day", {{2, {"d1"}}}, 1, true, {{"h2", 5, 1}, {"h3", 0, 0}}},
      // Visitor 1 of "/a/" came on both days: it counts once.
      {"pages on two days: several keys per row, probed, their visitors merged",
       {{2, {"d1", "d2"}}},
       0,
       false,
       {{"/a/x", 7, 2}, {"/b", 5, 1}, {"/a/", 9, 2}}},
      {"pages of a host: no group holds both", {{1, {"h1"}}}, 0, false, {{"/a/x", 0, 0}}},
      {"days of the pages of a directory", {{0, {"/a/"}}}, 2, true, {{"d1", 3, 1}, {"d2", 6, 2}}},
  };
  for (const Case &c : cases) {
    Page page(p, c.limits);
    const uint32_t items = NumItems(p.ts(), c.field);
    FieldRowsQuery probed(page, c.field), passed(page, c.field, 1000);  // a table of many rows
    std::map<std::string, HitTotals> rows;
    for (uint32_t item = 1; item <= items; item++) {
      const HitTotals a = probed.Hits_E(p.ts(), item), b = passed.Hits_E(p.ts(), item);
      ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
      const std::string text = GetItemFromNum_E(p.ts(), c.field, item);
      EXPECT_EQ(b.hits, a.hits) << c.what << ": " << text;
      EXPECT_EQ(b.pageViews, a.pageViews) << c.what << ": " << text;
      EXPECT_EQ(b.bytes, a.bytes) << c.what << ": " << text;
      EXPECT_EQ(b.visitors, a.visitors) << c.what << ": " << text;
      rows[text] = b;
    }
    EXPECT_EQ(passed.TakesPass(), c.pass) << c.what;
    EXPECT_FALSE(probed.TakesPass()) << c.what;
    for (const Row &r : c.rows) {
      EXPECT_EQ(rows[r.item].hits, r.hits) << c.what << ": " << r.item;
      EXPECT_EQ(rows[r.item].pageViews, r.hits) << c.what << ": " << r.item;
      EXPECT_EQ(rows[r.item].bytes, 10.0 * static_cast<double>(r.hits)) << c.what << ": " << r.item;
      EXPECT_EQ(rows[r.item].visitors, r.visitors) << c.what << ": " << r.item;
    }
  }
}

}  // namespace
