#include "database/database.h"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/database_info.h"
#include "database/database_layout.h"
#include "database/integer_lists.h"
#include "database_fixture.h"

namespace {

// Group 0: (page, hostname); group 1: no fields.
DatabaseProfile TwoGroups() {
  return DatabaseProfile({{"page", kLogFieldTypePage, "/"}, {"hostname", kLogFieldTypeHost}}, {{0, 1}, {}});
}

DBId Key(std::initializer_list<uint32_t> numbers) {
  DBId key(static_cast<uint32_t>(numbers.size()));
  uint32_t i = 0;
  for (uint32_t n : numbers) key.itemNumbers[i++] = n;
  return key;
}

// Adds totals to a key of a memory table; returns the entry.
unsigned char *Add(ThreadStruct &ts, Database &db, const DBId &key, uint64_t hits, uint64_t pageViews = 0,
                   double bytes = 0, uint64_t visitors = 0) {
  unsigned char *entry = db.FindEntry_E(ts, db.DBIdToEntry_E(ts, key), true);
  db.AddHit_E(ts, entry, hits, pageViews, bytes, visitors);
  return entry;
}

// The remainder by multiplication that places keys in segments and slots
// is the remainder of a division, at the edges of 32 bits and between.
// Memos of item numbers know a database by its address and its tables'
// generation: a database made where an earlier one stood must not match.
TEST(DatabaseInfoTest, ADatabaseMadeWhereAnEarlierOneStoodHasGenerationsOfItsOwn) {
  alignas(DatabaseInfo) unsigned char storage[sizeof(DatabaseInfo)];
  std::set<uint64_t> seen;
  for (int round = 0; round < 3; round++) {
    DatabaseInfo *info = new (storage) DatabaseInfo(nullptr);
    for (int change = 0; change < 3; change++) {
      EXPECT_TRUE(seen.insert(info->itemTablesGeneration.load()).second) << round << " " << change;
      info->itemTablesGeneration++;
    }
    info->~DatabaseInfo();
  }
}

TEST(Remainder, EqualsTheRemainderOfADivision) {
  const uint32_t divisors[] = {1,    2,     3,     7,        10,          53,          97,
                               1000, 65521, 65536, 1u << 31, 0x9e3779b9u, 0xfffffffeu, 0xffffffffu};
  for (uint32_t d : divisors) {
    SCOPED_TRACE(d);
    const Remainder r(d);
    std::vector<uint32_t> numbers = {0,     1,           d - 1,       d,           d + 1,      2 * d - 1,
                                     2 * d, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
    uint32_t x = d;
    for (int i = 0; i < 1000; i++) numbers.push_back(x = x * 1664525u + 1013904223u);
    for (uint32_t v : numbers) ASSERT_EQ(r.Of(v), v % d) << v;
  }
}

TEST(DBId, PrintsAndComparesByTheLeftKeysCount) {
  std::ostringstream text;
  text << Key({3, 17}) << Key({});
  EXPECT_EQ(text.str(), "|3, 17|||");
  EXPECT_TRUE(Key({1, 2}) == Key({1, 2, 9}));
  EXPECT_FALSE(Key({1, 2, 9}) == Key({1, 2, 8}));
  DBId copy(Key({4, 5}));
  EXPECT_EQ(copy.itemNumbers[1], 5u);
}

TEST(Database, EmptyTableLayoutAndEntryCodec) {
  DatabaseProfile p = TwoGroups();
  ThreadStruct &ts = p.ts();
  Database db(ts, -1, nullptr, 0, "", true, false);
  EXPECT_EQ(db.numSlots, 97u);
  EXPECT_EQ(db.entryLength, 3u);  // flag + two 1-byte item numbers, totals absent
  EXPECT_EQ(db.growThreshold, 88u);
  unsigned char *entry = Add(ts, db, Key({3, 200}), 1);
  DBId *back = db.EntryToDBId(ts, entry);
  EXPECT_TRUE(*back == Key({3, 200}));
  // The thread's key is reused, and made again for another field count.
  DBId *again = db.EntryToDBId(ts, entry);
  EXPECT_EQ(back, again);
  Database none(ts, -1, nullptr, 1, "", true, false);
  EXPECT_EQ(none.entryLength, 1u);
  unsigned char *empty = Add(ts, none, Key({}), 2);
  EXPECT_EQ(none.EntryToDBId(ts, empty)->numFields, 0u);
  EXPECT_EQ(none.GetHits_E(ts, Key({})).hits, 2u);
  // A key present with all totals 0 reads as absent.
  db.FindEntry_E(ts, db.DBIdToEntry_E(ts, Key({9, 9})), true);
  HitTotals zero = db.GetHits_E(ts, Key({9, 9}));
  EXPECT_EQ(zero.hits + zero.pageViews + zero.visitors, 0u);
  EXPECT_FALSE(ts.errorOccurred);
}

TEST(Database, TablesGrowPastTheirThreshold) {
  DatabaseProfile p = TwoGroups();
  ThreadStruct &ts = p.ts();
  Database db(ts, -1, nullptr, 0, "", true, false);
  for (uint32_t i = 1; i <= 89; i++) Add(ts, db, Key({i, 1}), 1);
  EXPECT_EQ(db.numSlots, 97u);
  EXPECT_EQ(db.numEntries, 89u);
  // Even a key already present grows a table past its threshold.
  Add(ts, db, Key({1, 1}), 1);
  EXPECT_EQ(db.numSlots, 194u);
  EXPECT_EQ(db.growThreshold, 175u);
  for (uint32_t i = 1; i <= 89; i++) EXPECT_EQ(db.GetHits_E(ts, Key({i, 1})).hits, i == 1 ? 2u : 1u) << i;

  p.config().hash_table_surplus_factor = 9;
  Database crowded(ts, -1, nullptr, 0, "", true, false);
  EXPECT_EQ(crowded.growThreshold, 10u);

  // Shrinking and exact sizes; a rehash at the same size drops entries
  // whose totals are all zero, even with a visitor list.
  p.config().hash_table_surplus_factor = 1;
  Database sized(ts, -1, nullptr, 0, "", true, false);
  sized.ExpandTable_E(ts, -2, 0);
  EXPECT_EQ(sized.numSlots, 48u);
  sized.ExpandTable_E(ts, 0, 97);
  EXPECT_EQ(sized.numSlots, 97u);
  Add(ts, sized, Key({1, 2}), 5);
  unsigned char *zero = sized.FindEntry_E(ts, sized.DBIdToEntry_E(ts, Key({2, 2})), true);
  sized.AddHitVisitorID_E(ts, zero, 7);
  EXPECT_EQ(sized.numEntries, 2u);
  sized.ExpandTable_E(ts, 1, 0);
  EXPECT_EQ(sized.numSlots, 97u);
  EXPECT_EQ(sized.numEntries, 1u);
  EXPECT_EQ(sized.GetHits_E(ts, Key({1, 2})).hits, 5u);
  // Without insertion an absent key gives its free slot, not null.
  unsigned char *free = sized.FindEntry_E(ts, sized.DBIdToEntry_E(ts, Key({3, 3})), false);
  ASSERT_NE(free, nullptr);
  EXPECT_EQ(free[0], 0);
  EXPECT_FALSE(ts.errorOccurred);
}

TEST(Database, FieldsWidenAtEveryWidthBoundary) {
  DatabaseProfile p = TwoGroups();
  ThreadStruct &ts = p.ts();
  struct ItemCase {
    uint32_t item;
    unsigned width;
  } items[] = {{255, 1}, {256, 2}, {65534, 2}, {65535, 4}, {4294967295u, 4}};
  for (const ItemCase &c : items) {
    Database db(ts, -1, nullptr, 0, "", true, false);
    Add(ts, db, Key({c.item, 1}), 1);
    EXPECT_EQ(db.fieldWidths[0], c.width) << c.item;
    EXPECT_EQ(db.GetHits_E(ts, Key({c.item, 1})).hits, 1u);
  }
  struct TotalCase {
    uint64_t hits;
    unsigned width;
  } totals[] = {{1, 2}, {65534, 2}, {65535, 4}, {4294967294ull, 4}, {4294967295ull, 8}, {1ull << 40, 8}};
  for (const TotalCase &c : totals) {
    Database db(ts, -1, nullptr, 0, "", true, false);
    Add(ts, db, Key({1, 1}), c.hits, c.hits);
    EXPECT_EQ(db.fieldWidths[db.hitsField], c.width) << c.hits;
    EXPECT_EQ(db.fieldWidths[db.pageViewsField], c.width) << c.hits;
    HitTotals t = db.GetHits_E(ts, Key({1, 1}));
    EXPECT_EQ(t.hits, c.hits);
    EXPECT_EQ(t.pageViews, c.hits);
  }
  // Hits that pass 4 GiB in steps never wrap.
  Database big(ts, -1, nullptr, 0, "", true, false);
  for (int i = 0; i < 3; i++) Add(ts, big, Key({1, 1}), 4000000000ull);
  EXPECT_EQ(big.GetHits_E(ts, Key({1, 1})).hits, 12000000000ull);

  // A widening keeps the key, the other totals and the cursor's entry.
  Database db(ts, -1, nullptr, 0, "", true, false);
  Add(ts, db, Key({7, 9}), 60000, 3, 10);
  Add(ts, db, Key({8, 9}), 1);
  unsigned char *entry = db.FindEntry_E(ts, db.DBIdToEntry_E(ts, Key({7, 9})), true);
  db.AddHit_E(ts, entry, 10000, 0, 0, 0);
  EXPECT_EQ(db.fieldWidths[db.hitsField], 4u);
  EXPECT_EQ(db.ReadIntField(entry, db.hitsField), 70000u);
  EXPECT_TRUE(*db.EntryToDBId(ts, entry) == Key({7, 9}));
  HitTotals t = db.GetHits_E(ts, Key({7, 9}));
  EXPECT_EQ(t.pageViews, 3u);
  EXPECT_EQ(t.bytes, 10.0);
  EXPECT_EQ(db.GetHits_E(ts, Key({8, 9})).hits, 1u);

  // Bytes: a fraction is dropped below width 8; 4,294,967,295 widens to 8.
  Database bytes(ts, -1, nullptr, 0, "", true, false);
  Add(ts, bytes, Key({1, 1}), 0, 0, 1.5);
  EXPECT_EQ(bytes.fieldWidths[bytes.bytesField], 2u);
  EXPECT_EQ(bytes.GetHits_E(ts, Key({1, 1})).bytes, 1.0);
  Add(ts, bytes, Key({2, 1}), 0, 0, 4294967294.0);
  EXPECT_EQ(bytes.fieldWidths[bytes.bytesField], 4u);
  Add(ts, bytes, Key({3, 1}), 0, 0, 4294967296.5);
  EXPECT_EQ(bytes.fieldWidths[bytes.bytesField], 8u);
  EXPECT_EQ(bytes.GetHits_E(ts, Key({3, 1})).bytes, 4294967296.5);
  EXPECT_EQ(bytes.GetHits_E(ts, Key({2, 1})).bytes, 4294967294.0);
  EXPECT_FALSE(ts.errorOccurred);
}

TEST(Database, VisitorListsAreNumberedPerEntry) {
  DatabaseProfile p = TwoGroups();
  ThreadStruct &ts = p.ts();
  Database db(ts, -1, nullptr, 0, "", true, false);
  unsigned char *a = db.FindEntry_E(ts, db.DBIdToEntry_E(ts, Key({1, 1})), true);
  db.AddHitVisitorID_E(ts, a, 5);
  db.AddHitVisitorID_E(ts, a, 6);
  unsigned char *b = db.FindEntry_E(ts, db.DBIdToEntry_E(ts, Key({2, 1})), true);
  db.AddHitVisitorID_E(ts, b, 5);
  a = db.FindEntry_E(ts, db.DBIdToEntry_E(ts, Key({1, 1})), false);
  EXPECT_EQ(db.ReadIntField(a, db.visitorListField), 1u);
  EXPECT_EQ(db.ReadIntField(b, db.visitorListField), 2u);
  EXPECT_EQ(db.visitorLists->ListLength_E(ts, 1), 2u);
  // The visitors total is not changed by the lists.
  EXPECT_EQ(db.GetHits_E(ts, Key({1, 1})).visitors, 0u);
}

TEST(Database, MisuseIsAnInternalError) {
  DatabaseProfile p = TwoGroups();
  ThreadStruct &ts = p.ts();
  Database db(ts, 0, nullptr, 0, p.File("db0").c_str(), false, false);
  // Not in memory: no insertion and no widening.
  unsigned char key[8] = {1, 1, 1};
  EXPECT_EQ(db.FindEntry_E(ts, key, true), nullptr);
  EXPECT_NE(p.TakeError().find("{ERROR_INTERNAL_MISC}"), std::string::npos);
  db.WidenDatabaseField_E(ts, 0, 300);
  EXPECT_NE(p.TakeError().find("{ERROR_INTERNAL_MISC}"), std::string::npos);
  // A segment without a file cannot give its header.
  EXPECT_EQ(db.DBIdToEntry_E(ts, Key({1, 1})), nullptr);
  EXPECT_NE(p.TakeError().find("{ERROR_READ_DB_FILE_REASON}|"), std::string::npos);
}

}  // namespace
