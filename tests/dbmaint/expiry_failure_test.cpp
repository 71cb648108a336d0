// An expiry that fails part-way, on a segment it cannot read, leaves the
// process as it found it: the hits query reads through its cache again,
// no copy is left beside the database, and the database's files are as
// they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/temp_string.h"
#include "database/database.h"
#include "database/database_fixture.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "database/write_database.h"
#include "dbmaint/expire_database.h"

namespace {

TEST(ExpiryFailure, ASegmentThatCannotBeReadSetsTheReadCacheBackAndKeepsTheDatabase) {
  // The group holds the date/time field first and the page second, so the keys below put the date
  // in itemNumbers[0].
  DatabaseProfile p({{"page", kLogFieldTypePage, "/"}, {"date/time", kLogFieldTypeDateTime}}, {{1, 0}});
  SetLogAnalysisInfoDirectory((p.File("info") + "/").c_str());
  std::filesystem::create_directories(p.File("info/IPC"));
  p.config().configuration_mode = "create_database";
  p.info().numSegments = 2;
  const std::string db = p.File("db");
  MakeDirectory_E(p.ts(), db.c_str(), true, 0755);
  MakeDirectory_E(p.ts(), GetHitsDirectory_E(p.ts(), 0).c_str(), true, 0755);
  CreateAllDatabases_E(p.ts());
  for (const char *day : {"01/Mar/2024 __:__:__", "02/Mar/2024 __:__:__"}) {
    uint32_t date = GetNumFromItem_E(p.ts(), 1, day), page = GetNumFromItem_E(p.ts(), 0, "/a.html");
    // Each day's hit is marked under four keys: date and page, date and item 1, item 1 and page,
    // item 1 twice. The two days make eight calls but six distinct keys, as the two without a date
    // repeat.
    for (uint32_t d : {date, 1u})
      for (uint32_t pg : {page, 1u}) {
        DBId key(2);
        key.itemNumbers[0] = d;
        key.itemNumbers[1] = pg;
        MarkDBHit_E(p.ts(), 0, GetDBNumFromID(p.ts(), key), key, 1, 1, 10, 0, nullptr, 0);
      }
    ResetTempString(p.ts());
  }
  p.ts().databaseChanged = true;
  WriteDatabaseData_E(p.ts(), true);
  // An error left from the set-up would otherwise pass for the expiry's own further down.
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
  const std::string segment = GetHitsDirectory_E(p.ts(), 0).c_str() + std::string("/db1");
  WriteBytes(segment, std::string("\x05", 1));
  // Taken after the damage, so the damaged segment too must come through byte for byte.
  std::vector<std::pair<std::string, std::string>> before;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(db))
    if (entry.is_regular_file()) before.push_back({entry.path().string(), FileBytes(entry.path().string())});

  p.config().configuration_mode = "expire_database";
  // The cut-off is the start of the second day, so the first day's item is older than it and the
  // second day's is not.
  p.config().expire_database_data = "2/Mar/2024";
  // Starts from a known 0, so the check after the failure shows the value set back.
  p.info().readCacheDisabled = 0;
  ExpireDatabaseData_E(p.ts());
  ASSERT_TRUE(p.ts().errorOccurred);
  std::string error = p.TakeError();
  EXPECT_NE(error.find(segment), std::string::npos) << error;
  EXPECT_EQ(p.info().readCacheDisabled, 0);
  EXPECT_FALSE(std::filesystem::exists(db + "__su"));
  for (const auto &[path, bytes] : before) EXPECT_EQ(FileBytes(path), bytes) << path;
}

}  // namespace
