// Old compact date/time items become text when the item-table reader loads
// a table in that form: the numeric vectors of the old format, every item
// keeping its number and being found by its text, a twice larger slot
// table, and a failure (out of memory, two items of one text outside a
// conversion) leaving the table as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/smalloc.h"
#include "core/temp_string.h"
#include "database/database_fixture.h"
#include "database/database_info.h"
#include "database/itemnums.h"
#include "dbmaint/database_convert.h"
#include "dbmaint/dbmaint_registration.h"
#include "dbmaint/old_database_writer.h"

namespace {

// Field 0 page, field 1 date/time.
DatabaseProfile MakeProfile() {
  RegisterDatabaseMaintenance();
  return DatabaseProfile({{"page", kLogFieldTypePage, "/"}, {"date/time", kLogFieldTypeDateTime}}, {{0, 1}});
}

std::string Error(DatabaseProfile &p) {
  return p.ts().errorOccurred ? p.TakeError() : "";
}

// The text of a time at a level (4 day, 7 second).
std::string TimeTToDateTimeText(int64_t seconds, int level) {
  time_t t = static_cast<time_t>(seconds);
  tm broken{};
  gmtime_r(&t, &broken);
  char text[32];
  strftime(text, sizeof text, "%d/%b/%Y %H:%M:%S", &broken);
  std::string masked = text;
  if (level <= 4) masked.replace(12, 8, "__:__:__");
  return masked;
}

const std::string kCompactRoot = std::string("\xF1****", 5);

// Loads field 1's items file holding these stored texts.
std::string ReadTable(DatabaseProfile &p, const std::vector<std::string> &stored, uint32_t slots = 0) {
  old_db::Write(p.File("db/items_dbfield1"), old_db::ItemsFile(stored, slots));
  ReadItemsFile_E(p.ts(), 1);
  return Error(p);
}

std::string Text(DatabaseProfile &p, uint32_t item) {
  std::string text = GetItemFromNum_E(p.ts(), 1, item);
  ResetTempString(p.ts());
  return text;
}

TEST(DecompactDateTimes, TheOldFormsNumericVectorsDecodeToTheirTexts) {
  struct Case {
    const char *name;
    std::string stored;
    std::string text;
  } cases[] = {
      {"the root, every byte zero", kCompactRoot, ""},
      {"a second", std::string("\x07\x70\x35\x6D\x38", 5), "01/Jan/2000 00:00:00"},
      {"a day, whatever its hour", std::string("\x14*\x36\x6D\x38", 5), "01/Jan/2000 __:__:__"},
      {"a month", old_db::CompactDateTime(3, 951782400 + 7200), "__/Feb/2000 __:__:__"},
      {"a year", old_db::CompactDateTime(2, 951782400), "__/___/2000 __:__:__"},
      {"an hour", old_db::CompactDateTime(5, 951782400 + 7200 + 59), "29/Feb/2000 02:__:__"},
      {"a minute", old_db::CompactDateTime(6, 951782400 + 7200 + 61), "29/Feb/2000 02:01:__"},
      {"a level of 8 keeps its text",
       std::string("\x08"
                   "abcd",
                   5),
       std::string("\x08"
                   "abcd",
                   5)},
      {"a level of 15 keeps its text",
       std::string("\x0F"
                   "wxyz",
                   5),
       std::string("\x0F"
                   "wxyz",
                   5)},
      {"a level of 0 keeps its text", std::string("\x30**\x36\x6D", 5), std::string("\x30**\x36\x6D", 5)},
  };
  DatabaseProfile p = MakeProfile();
  std::vector<std::string> stored = {kCompactRoot};
  for (const Case &c : cases)
    if (c.stored != kCompactRoot) stored.push_back(c.stored);
  ASSERT_EQ(ReadTable(p, stored), "");
  ASSERT_EQ(NumItems(p.ts(), 1), stored.size());
  uint32_t item = 1;
  for (const Case &c : cases) {
    uint32_t n = c.stored == kCompactRoot ? 1 : ++item;
    EXPECT_EQ(Text(p, n), c.text) << c.name;
    // Each item is found again by its text, under its old number.
    EXPECT_EQ(GetNumFromItem_E(p.ts(), 1, c.text.c_str()), n) << c.name;
    EXPECT_EQ(Error(p), "") << c.name;
  }
  EXPECT_EQ(NumItems(p.ts(), 1), stored.size()) << "a look-up added an item";
}

TEST(DecompactDateTimes, EveryItemKeepsItsNumberInATwiceLargerTable) {
  DatabaseProfile p = MakeProfile();
  std::vector<std::string> stored = {kCompactRoot};
  std::vector<std::string> texts = {""};
  for (int d = 0; d < 300; d++) {
    int64_t day = 946684800 + 86400LL * d;
    stored.push_back(old_db::CompactDateTime(4, day));
    stored.push_back(old_db::CompactDateTime(7, day + 3723));
    texts.push_back(TimeTToDateTimeText(day, 4));
    texts.push_back(TimeTToDateTimeText(day + 3723, 7));
  }
  ASSERT_EQ(ReadTable(p, stored, 1000), "");
  EXPECT_EQ(GetDatabaseInfo(p.ts())->itemTables[1].slotCount, 2000u);
  for (uint32_t n = 1; n <= stored.size(); n++) {
    EXPECT_EQ(Text(p, n), texts[n - 1]) << n;
    EXPECT_TRUE(ItemExists_E(p.ts(), 1, texts[n - 1].c_str())) << n;
  }
  EXPECT_EQ(GetNumFromItem_E(p.ts(), 1, texts[500].c_str()), 501u);
}

TEST(DecompactDateTimes, TwoItemsOfOneTextAreRefusedOutsideAConversion) {
  DatabaseProfile p = MakeProfile();
  // Two day items of one day: their values differ in the hour only.
  std::vector<std::string> stored = {kCompactRoot, old_db::CompactDateTime(4, 946684800),
                                     old_db::CompactDateTime(4, 946684800 + 7200)};
  std::string error = ReadTable(p, stored);
  EXPECT_NE(error.find("{ERROR_DATABASE_FILE_CORRUPT}|" + p.File("db/items_dbfield1")), std::string::npos)
      << error;
  EXPECT_NE(error.find("items 2 and 3"), std::string::npos) << error;
  // The table stays in the form it was read in.
  ItemTable &table = GetDatabaseInfo(p.ts())->itemTables[1];
  ASSERT_EQ(table.numItems, 3u);
  EXPECT_EQ(std::string(table.pool + table.offsets[3]), stored[2]);
}

TEST(DecompactDateTimes, RunningOutOfMemoryLeavesTheTableAsItWas) {
  DatabaseProfile p = MakeProfile();
  std::vector<std::string> stored = {kCompactRoot, old_db::CompactDateTime(4, 946684800),
                                     old_db::CompactDateTime(7, 946684800 + 61)};
  // Read without the decompaction first, to keep the compact table.
  auto decompact = databaseHooks.DecompactDateTimes_E;
  databaseHooks.DecompactDateTimes_E = [](ThreadStruct &) {};
  ASSERT_EQ(ReadTable(p, stored), "");
  databaseHooks.DecompactDateTimes_E = decompact;
  ItemTable &table = GetDatabaseInfo(p.ts())->itemTables[1];
  const std::string pool(table.pool, table.poolUsed);
  const uint32_t slots = table.slotCount;
  bool succeeded = false;
  for (long allowed = 0; allowed < 40 && !succeeded; allowed++) {
    SetAllocationFailureAfter(allowed);
    DecompactDateTimes_E(p.ts());
    SetAllocationFailureAfter(-1);
    std::string error = Error(p);
    if (error.empty()) {
      succeeded = true;
      break;
    }
    EXPECT_EQ(error.substr(0, 23), "{ERROR_OUT_OF_MEMORY2}|") << allowed;
    EXPECT_EQ(std::string(table.pool, table.poolUsed), pool) << allowed;
    EXPECT_EQ(table.slotCount, slots) << allowed;
    EXPECT_EQ(table.numItems, 3u) << allowed;
  }
  ASSERT_TRUE(succeeded);
  EXPECT_EQ(Text(p, 2), "01/Jan/2000 __:__:__");
  EXPECT_EQ(Text(p, 3), "01/Jan/2000 00:01:01");
}

}  // namespace
