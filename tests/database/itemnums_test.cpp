#include "database/itemnums.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/temp_string.h"
#include "database/database_layout.h"
#include "database_fixture.h"

namespace {

// Field 0 page (case-sensitive), 1 host, 2 a case-insensitive flat field,
// 3 visitor id.
DatabaseProfile MakeProfile() {
  return DatabaseProfile({{"page", kLogFieldTypePage, "/", true, true, true},
                          {"hostname", kLogFieldTypeHost},
                          {"agent", kLogFieldTypeFlat},
                          {"visitor id", kLogFieldTypeVisitorId}},
                         {{0, 1}});
}

TEST(ItemTextHash, WorkedExamplesGiveTheStartSlotsOfTheFileFormat) {
  struct Case {
    const char *text;
    bool caseSensitive;
    uint32_t slot;  // with 1000 slots
  } cases[] = {
      {"ab", true, 210},
      {"ab", false, 714},
      {"AB", false, 714},
      {"", true, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ItemTextHash(c.text, strlen(c.text), c.caseSensitive) % 1000, c.slot) << c.text;
}

// Longer texts, whose bytes are hashed several at a step: every length
// left over after the steps, both cases, and bytes above 127.
TEST(ItemTextHash, LongerTextsHashAsByteByByte) {
  struct Case {
    const char *text;
    bool caseSensitive;
    uint32_t hash;
  } cases[] = {
      {"a", true, 195u},
      {"abcd", false, 39705816u},
      {"abcde", true, 2029250626u},
      {"/docs/", true, 3441903256u},
      {"/Docs/index.html", true, 2931515572u},
      {"/Docs/index.html", false, 1425891796u},
      {"www.example.com", false, 2377414619u},
      {"Mozilla/5.0 (X11; Linux x86_64)", false, 2679273910u},
      {"\xe9t\xe9", false, 9160398u},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ItemTextHash(c.text, strlen(c.text), c.caseSensitive), c.hash) << c.text;
}

TEST(CompactItemText, HostsAreStoredInTheCompactFormAndReadBack) {
  DatabaseProfile p = MakeProfile();
  struct Case {
    const char *text;
    std::string stored;  // without the final NUL
    const char *readBack;
  } cases[] = {
      {"10.0.2.3", std::string("\x21\x0A\x2A\x02\x03", 5), "10.0.2.3"},
      {"192.168.1.65", std::string("\x01\xC0\xA8\x01\x41", 5), "192.168.1.65"},
      {"100.205.9.250", std::string("\x01\x64\xCD\x09\xFA", 5), "100.205.9.250"},
      {"010.1..4", std::string("\x41\x0A\x01\x2A\x04", 5), "10.1.0.4"},
      {"0.0.0.0", std::string("\xF1\x2A\x2A\x2A\x2A", 5), "0.0.0.0"},
      {"10.0.2",
       "\x02"
       "10.0.2",
       "10.0.2"},
      {"10.0.2.3.",
       "\x02"
       "10.0.2.3.",
       "10.0.2.3."},
      {".10.0.2",
       "\x02"
       ".10.0.2",
       ".10.0.2"},
      {"300.1.1.1",
       "\x02"
       "300.1.1.1",
       "300.1.1.1"},
      {"www.example.com",
       "\x02"
       "www.example.com",
       "www.example.com"},
      {"", "\x02", ""},
  };
  for (const Case &c : cases) {
    unsigned long length = 0;
    const char *stored = CompactItemText_E(p.ts(), c.text, strlen(c.text), length);
    EXPECT_EQ(std::string(stored, length), c.stored) << c.text;
    EXPECT_EQ(stored[length], '\0');
    EXPECT_STREQ(ExpandItemText_E(p.ts(), stored), c.readBack) << c.text;
  }
}

TEST(GetNumFromItem, InterningGivesNumbersInOrderOfFirstAppearance) {
  DatabaseProfile p = MakeProfile();
  ThreadStruct &ts = p.ts();
  // Item 1 of every field is its root.
  EXPECT_STREQ(GetItemFromNum_E(ts, 0, 1), "/");
  EXPECT_STREQ(GetItemFromNum_E(ts, 2, 1), "");
  uint32_t first = GetNumFromItem_E(ts, 0, "/a.html");
  uint32_t second = GetNumFromItem_E(ts, 0, "/b.html");
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(second, 3u);
  uint32_t used = p.info().itemTables[0].poolUsed;
  EXPECT_EQ(GetNumFromItem_E(ts, 0, "/a.html"), 2u);
  EXPECT_EQ(p.info().itemTables[0].poolUsed, used);
  EXPECT_EQ(NumItems(ts, 0), 3u);
  EXPECT_TRUE(ItemExists_E(ts, 0, "/b.html"));
  EXPECT_FALSE(ItemExists_E(ts, 0, "/c.html"));
  EXPECT_EQ(NumItems(ts, 0), 3u);
  EXPECT_FALSE(ts.errorOccurred);
}

// Each field's table has a lock of its own: a thread that holds the page
// field's does not hold up the look-ups of another field (feeding threads
// that share out the groups walk different fields), and interning from two
// threads at once gives every text one number.
TEST(GetNumFromItem, ThreadsOnDifferentFieldsDoNotWaitForEachOther) {
  DatabaseProfile p = MakeProfile();
  ThreadStruct &ts = p.ts();
  ThreadStruct other(p.globals(), p.config());
  PIMutex &pageLock = p.info().itemTableLocks.Of(0);
  pageLock.Lock(ts);
  std::atomic<bool> done{false};
  std::thread agentThread([&] {
    GetNumFromItem_E(other, 2, "Mozilla");
    done = true;
  });
  for (int i = 0; i < 2000 && !done; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool doneWhileHeld = done;
  pageLock.Unlock(ts);
  agentThread.join();
  EXPECT_TRUE(doneWhileHeld) << "a look-up of the agent field waited for the page field's lock";
  std::vector<uint32_t> pages(200), agents(200);
  std::thread pageThread([&] {
    for (int i = 0; i < 200; i++) pages[i] = GetNumFromItem_E(other, 0, ("/p" + std::to_string(i)).c_str());
  });
  for (int i = 0; i < 200; i++) agents[i] = GetNumFromItem_E(ts, 2, ("agent " + std::to_string(i)).c_str());
  pageThread.join();
  ASSERT_FALSE(ts.errorOccurred);
  ASSERT_FALSE(other.errorOccurred);
  for (int i = 0; i < 200; i++) {
    EXPECT_EQ(GetNumFromItem_E(ts, 0, ("/p" + std::to_string(i)).c_str()), pages[i]);
    EXPECT_EQ(GetNumFromItem_E(ts, 2, ("agent " + std::to_string(i)).c_str()), agents[i]);
  }
  EXPECT_EQ(NumItems(ts, 0), 201u);
  EXPECT_EQ(NumItems(ts, 2), 202u);
}

TEST(GetNumFromItem, CaseRulesDecideWhichTextsAreOneItem) {
  DatabaseProfile p = MakeProfile();
  ThreadStruct &ts = p.ts();
  // Case-insensitive field: one item, spelled as first seen.
  uint32_t a = GetNumFromItem_E(ts, 2, "Index.HTML");
  EXPECT_EQ(GetNumFromItem_E(ts, 2, "index.html"), a);
  EXPECT_STREQ(GetItemFromNum_E(ts, 2, a), "Index.HTML");
  // Case-sensitive field: two items.
  EXPECT_NE(GetNumFromItem_E(ts, 0, "Index.HTML"), GetNumFromItem_E(ts, 0, "index.html"));
  // The host field is case-insensitive, but two addresses whose bytes
  // differ only like letters (65 and 97) stay two items; names still fold.
  uint32_t upper = GetNumFromItem_E(ts, 1, "65.1.1.1");
  uint32_t lower = GetNumFromItem_E(ts, 1, "97.1.1.1");
  EXPECT_NE(upper, lower);
  EXPECT_STREQ(GetItemFromNum_E(ts, 1, lower), "97.1.1.1");
  EXPECT_EQ(GetNumFromItem_E(ts, 1, "Host.Example"), GetNumFromItem_E(ts, 1, "host.example"));
  EXPECT_EQ(GetNumFromItem_E(ts, 1, "010.0.2.3"), GetNumFromItem_E(ts, 1, "10.0.2.3"));
}

TEST(GetNumFromItem, TablesGrowBeforeTheyAreFull) {
  DatabaseProfile p = MakeProfile();
  ThreadStruct &ts = p.ts();
  ItemTable &table = p.info().itemTables[2];
  char text[32];
  // Item 1 is the root; items 2 .. 998 fit the first 1000 offsets.
  for (int i = 2; i <= 998; i++) {
    snprintf(text, sizeof text, "item%d", i);
    ASSERT_EQ(GetNumFromItem_E(ts, 2, text), static_cast<uint32_t>(i));
    if (i == 700) {
      EXPECT_EQ(table.slotCount, 1000u) << "700 of 1000 slots is the load limit";
    }
    if (i == 701) {
      EXPECT_EQ(table.slotCount, 2001u);
    }
  }
  EXPECT_EQ(table.offsetsCapacity, 1000u);
  GetNumFromItem_E(ts, 2, "item999");
  EXPECT_EQ(table.offsetsCapacity, 2000u);
  for (int i = 2; i <= 999; i += 97) {
    snprintf(text, sizeof text, "item%d", i);
    EXPECT_STREQ(GetItemFromNum_E(ts, 2, static_cast<uint32_t>(i)), text);
  }
  // A first text twice the initial pool doubles the pool twice.
  std::string longText(20000, 'x');
  GetNumFromItem_E(ts, 3, longText.c_str());
  EXPECT_EQ(p.info().itemTables[3].poolCapacity, 40000u);
  EXPECT_FALSE(ts.errorOccurred);
}

// The head of an item's text is the first two characters of the text read
// back whole, for stored texts, a compact host's quad and a named host.
TEST(GetItemHeadFromNum, GivesTheFirstCharactersOfTheTextReadBack) {
  DatabaseProfile p = MakeProfile();
  ThreadStruct &ts = p.ts();
  ASSERT_TRUE(IsCompactField(ts, 1));
  const char *texts[] = {"(not set)", "/(x)/y",          "/a",          "a", "ab", "10.0.2.3", "0.0.0.0",
                         "(1.2.3.4)", "www.example.com", "192.168.1.65"};
  for (long f : {0L, 1L, 2L}) {
    std::vector<uint32_t> items = {1};
    for (const char *text : texts) items.push_back(GetNumFromItem_E(ts, f, text));
    ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
    for (uint32_t n : items) {
      const std::string whole = GetItemFromNum_E(ts, f, n);
      char head[2] = {'x', 'x'};
      GetItemHeadFromNum_E(ts, f, n, head);
      ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
      const std::string expected = (whole + std::string(2, '\0')).substr(0, 2);
      EXPECT_EQ(std::string(head, 2), expected) << "field " << f << ", " << whole;
    }
  }
  for (unsigned long n : {0ul, 0xfffffffful, 500ul}) {
    char head[2];
    GetItemHeadFromNum_E(ts, 0, n, head);
    EXPECT_NE(p.TakeError().find("{ERROR_INTERNAL_MISC}"), std::string::npos) << n;
  }
}

TEST(GetItemFromNum, NumbersOutsideTheTableAreRefused) {
  DatabaseProfile p = MakeProfile();
  for (unsigned long n : {0ul, 0xfffffffful, 5ul}) {
    EXPECT_STREQ(GetItemFromNum_E(p.ts(), 0, n), "");
    EXPECT_NE(p.TakeError().find("{ERROR_INTERNAL_MISC}"), std::string::npos) << n;
  }
}

TEST(DecodeCompactDateTimeOld, LevelsBlankTheFinerParts) {
  DatabaseProfile p = MakeProfile();
  // v + 3600 = 1073297400 is 05/Jan/2004 10:10:00; v = 1073293800 =
  // 0x3FF929E8 (no zero byte).
  const std::string v = "\xE8\x29\xF9\x3F";
  struct Case {
    unsigned char level;
    const char *text;
  } cases[] = {
      {1, ""},
      {2, "__/___/2004 __:__:__"},
      {3, "__/Jan/2004 __:__:__"},
      {4, "05/Jan/2004 __:__:__"},
      {5, "05/Jan/2004 10:__:__"},
      {6, "05/Jan/2004 10:10:__"},
      {7, "05/Jan/2004 10:10:00"},
  };
  for (const Case &c : cases) {
    std::string stored = std::string(1, static_cast<char>(c.level)) + v;
    EXPECT_STREQ(DecodeCompactDateTime_OLD_E(p.ts(), stored.c_str()), c.text) << int(c.level);
  }
  EXPECT_STREQ(DecodeCompactDateTime_OLD_E(p.ts(), "\xF1****"), "");
  EXPECT_STREQ(DecodeCompactDateTime_OLD_E(p.ts(), ""), "");
}

// A small table: root, two pages, written and read back byte for byte.
TEST(ItemsFile, WrittenLayoutMatchesTheGoldenFileAndReadsBack) {
  DatabaseProfile p = MakeProfile();
  ThreadStruct &ts = p.ts();
  ASSERT_TRUE(MakeDirectory_E(ts, (p.dir() + "/db").c_str(), true, 0755));
  GetNumFromItem_E(ts, 1, "10.0.2.3");
  GetNumFromItem_E(ts, 1, "www.example.com");
  WriteItemsFile_E(ts, 1);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  std::string bytes = FileBytes(p.File("db/items_dbfield1"));
  EXPECT_EQ(bytes, Golden("items_dbfield1", bytes));
  // Layout: version, P, pool, N, C, C offsets, S, S slots.
  ASSERT_GE(bytes.size(), 5u);
  EXPECT_EQ(bytes[0], 6);
  uint32_t pool = dblayout::GetU32(reinterpret_cast<const unsigned char *>(bytes.data()) + 1);
  EXPECT_EQ(pool, 2u + 6u + 17u);  // "\2" root, the quad, "\2www.example.com"
  EXPECT_EQ(bytes.size(), 1 + 4 + pool + 4 + 4 + 4 * 1000 + 4 + 4 * 1000u);

  // Read back into a fresh table: same items, same slots, unchanged flag.
  DatabaseProfile q = MakeProfile();
  q.info().SetDatabaseDirectory(q.ts(), (p.dir() + "/db/").c_str());
  ReadItemsFile_E(q.ts(), 1);
  ASSERT_FALSE(q.ts().errorOccurred) << q.TakeError();
  EXPECT_EQ(NumItems(q.ts(), 1), 3u);
  EXPECT_STREQ(GetItemFromNum_E(q.ts(), 1, 2), "10.0.2.3");
  EXPECT_EQ(GetNumFromItem_E(q.ts(), 1, "www.example.com"), 3u);
  EXPECT_EQ(q.info().itemTables[1].itemsChanged, 0);
  // Writing a table without new items writes nothing.
  q.info().SetDatabaseDirectory(q.ts(), (q.dir() + "/").c_str());
  WriteItemsFile_E(q.ts(), 1);
  EXPECT_FALSE(test_files::Exists(q.File("items_dbfield1")));
  GetNumFromItem_E(q.ts(), 1, "new.example.com");
  WriteItemsFile_E(q.ts(), 1);
  EXPECT_TRUE(test_files::Exists(q.File("items_dbfield1")));
}

TEST(ItemsFile, OlderVersionsAreReadAndRecoded) {
  DatabaseProfile p = MakeProfile();
  ThreadStruct &ts = p.ts();
  // A version 5 host table with plain texts: root "", "10.0.2.3".
  std::string pool = std::string("\0", 1) + "10.0.2.3" + std::string("\0", 1);
  std::string file;
  auto u32 = [&](uint32_t v) {
    unsigned char b[4];
    dblayout::PutU32(b, v);
    file.append(reinterpret_cast<char *>(b), 4);
  };
  for (int version : {5, 4}) {
    file.assign(1, static_cast<char>(version));
    u32(static_cast<uint32_t>(pool.size()));
    file += pool;
    u32(2);
    u32(4);
    u32(0), u32(0), u32(1), u32(0);
    u32(4);
    u32(1), u32(2), u32(0), u32(0);  // slots of another hash
    WriteBytes(p.File("items_dbfield1"), file);
    p.info().SetDatabaseDirectory(ts, (p.dir() + "/").c_str());
    ReadItemsFile_E(ts, 1);
    ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
    EXPECT_STREQ(GetItemFromNum_E(ts, 1, 2), "10.0.2.3") << version;
    EXPECT_EQ(GetNumFromItem_E(ts, 1, "10.0.2.3"), 2u) << version;
    EXPECT_EQ(NumItems(ts, 1), 2u) << version;
  }
}

}  // namespace
