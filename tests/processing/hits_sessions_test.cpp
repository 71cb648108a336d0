/*
 * Checks how marked page views become raw session records, and how those records reach gzip files
 * kept one per day. Mark sends a line through an entry and MarkHits_E into the thread's
 * sessionBuffer; a dump moves the buffer into RawSessionData under the database directory, and
 * ReadSessionFile reads it back. Some tests fill the buffer directly with AddToSessionBuffer_E, so
 * that they choose the times and item numbers themselves. Each test calls ConnectDatabase before
 * it adds a record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/date_compare.h"
#include "core/temp_string.h"
#include "database/compute_subs.h"
#include "hits_fixture.h"
#include "options/field_roles.h"
#include "processing/hits.h"

namespace hits_test {
namespace {

constexpr char kSessions[] = "track_session_information true count_hits true ";

int64_t Seconds(HitsProfile &p, const char *dateTime) {
  int64_t seconds = DateTimeToTimeT_E(p.ts(), dateTime);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeError();
  return seconds;
}

void Mark(HitsProfile &p, const std::string &line, LogFilterResult result = kAcceptAsPageView) {
  LogEntry &entry = p.Entry(line);
  MarkHits_E(p.ts(), entry, true, result);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeError();
  ResetTempString(p.ts());
}

// The file of the day item of a date/time.
std::string DayFile(HitsProfile &p, const char *day) {
  // A day file is named by the item number of the day in database field 1, not by its date. Item
  // gives 0 for an unknown day, so the path would then end in /0.
  return p.databaseDirectory() + "/RawSessionData/" + std::to_string(p.Item(1, day));
}

TEST(RawSessionRecords, PageViewsOfTwoDaysGoToTwoFilesAndReadBack) {
  HitsProfile p(kSessions);
  p.ConnectDatabase();
  Mark(p, "/a.html\t15/Jan/2026 10:00:00\th\tv1\t1");
  Mark(p, "/b.html\t16/Jan/2026 09:00:00\th\tv2\t1");
  Mark(p, "/a.html\t15/Jan/2026 10:05:00\th\tv2\t1");
  // The record of the 16th lies between the two of the 15th, so the dump must part the records by
  // day and still keep their order within a day.
  EXPECT_EQ(p.ts().sessionBuffer->size(), 3u);
  DumpSessionBufferIfNecessary_E(p.ts(), true);
  ASSERT_EQ(p.TakeError(), "");
  EXPECT_TRUE(p.ts().sessionBuffer->empty());

  long visitorField = DBFieldNum(p.globals(), kVisitorIdDBField);
  uint32_t v1 = p.Item(visitorField, "v1"), v2 = p.Item(visitorField, "v2");
  uint32_t a = p.Item(0, "/a.html"), b = p.Item(0, "/b.html");
  std::string first = DayFile(p, "15/Jan/2026 __:__:__"), second = DayFile(p, "16/Jan/2026 __:__:__");
  EXPECT_EQ(ReadSessionFile(first),
            (std::vector<SessionRecord>{{Seconds(p, "15/Jan/2026 10:00:00"), v1, a},
                                        {Seconds(p, "15/Jan/2026 10:05:00"), v2, a}}));
  EXPECT_EQ(ReadSessionFile(second),
            (std::vector<SessionRecord>{{Seconds(p, "16/Jan/2026 09:00:00"), v2, b}}));
  EXPECT_EQ(GzipMembers(first), 1);
  EXPECT_EQ(GzipMembers(second), 1);
  EXPECT_EQ(std::filesystem::file_size(first) > 0, true);
}

TEST(RawSessionRecords, TheBufferGoesOutAtItsFiveHundredAndFirstRecord) {
  HitsProfile p(kSessions);
  p.ConnectDatabase();
  std::string file = p.databaseDirectory() + "/RawSessionData/7";
  // Record i has time 1000 + i, visitor i and page i + 1, all for day 7, which names the file.
  // After 500 records nothing is on disk; number 501 empties the buffer without a dump call.
  for (uint32_t i = 1; i <= 500; i++) AddToSessionBuffer_E(p.ts(), 1000 + i, i, i + 1, 7);
  ASSERT_EQ(p.TakeError(), "");
  EXPECT_FALSE(test_files::Exists(file));
  EXPECT_EQ(p.ts().sessionBuffer->size(), 500u);
  AddToSessionBuffer_E(p.ts(), 1501, 501, 502, 7);
  ASSERT_EQ(p.TakeError(), "");
  EXPECT_TRUE(p.ts().sessionBuffer->empty());
  std::vector<SessionRecord> records = ReadSessionFile(file);
  ASSERT_EQ(records.size(), 501u);
  EXPECT_EQ(records.front(), (SessionRecord{1001, 1, 2}));
  EXPECT_EQ(records.back(), (SessionRecord{1501, 501, 502}));
}

TEST(RawSessionRecords, EveryDumpAppendsOneMemberAndNeverRewritesTheFile) {
  HitsProfile p(kSessions);
  p.ConnectDatabase();
  std::string file = p.databaseDirectory() + "/RawSessionData/3";
  std::vector<SessionRecord> expected;
  std::string before;
  // Dump 2, for example, adds {200, 2, 0} and {201, 2, 1} to file 3. Three dumps leave six records
  // in three gzip members there.
  for (uint32_t dump = 1; dump <= 3; dump++) {
    for (uint32_t i = 0; i < 2; i++) {
      AddToSessionBuffer_E(p.ts(), dump * 100 + i, dump, i, 3);
      expected.push_back({dump * 100 + i, dump, i});
    }
    // A record of another day in the same dump goes to its own file.
    AddToSessionBuffer_E(p.ts(), 5, 5, 5, 4);
    DumpSessionBufferIfNecessary_E(p.ts(), true);
    ASSERT_EQ(p.TakeError(), "");
    std::string now = test_files::ReadFile(file);
    // The old bytes must be an exact prefix of the new file. On the first pass before is empty, so
    // the check tells something from the second dump on.
    EXPECT_EQ(now.substr(0, before.size()), before) << "dump " << dump;
    before = now;
  }
  EXPECT_EQ(GzipMembers(file), 3);
  EXPECT_EQ(ReadSessionFile(file), expected);
  EXPECT_EQ(ReadSessionFile(p.databaseDirectory() + "/RawSessionData/4").size(), 3u);
}

TEST(RawSessionRecords, OnlyPageViewsOfADatabaseWithSessionFieldsAreRecorded) {
  std::string noVisitor = kPageAndDateOnly;
  // Each later case changes one condition of the first: the filter result, the page, the tracking
  // option or the database fields. An empty structure selects the fixture's default.
  struct Case {
    const char *name;
    std::string options, structure, line;
    LogFilterResult result;
    size_t records;
  } cases[] = {
      {"a page view", kSessions, "", "/a.html\t15/Jan/2026 10:00:00\th\tv1\t1", kAcceptAsPageView, 1},
      {"a hit", kSessions, "", "/a.html\t15/Jan/2026 10:00:00\th\tv1\t1", kAcceptAsHit, 0},
      {"no page", kSessions, "", "(empty)\t15/Jan/2026 10:00:00\th\tv1\t1", kAcceptAsPageView, 0},
      {"sessions not tracked", "track_session_information false", "",
       "/a.html\t15/Jan/2026 10:00:00\th\tv1\t1", kAcceptAsPageView, 0},
      {"no visitor-id database field", kSessions, noVisitor, "/a.html\t15/Jan/2026 10:00:00\th\tv1\t1",
       kAcceptAsPageView, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HitsProfile> p = c.structure.empty()
                                         ? std::make_unique<HitsProfile>(c.options)
                                         : std::make_unique<HitsProfile>(c.options, c.structure);
    p->ConnectDatabase();
    Mark(*p, c.line, c.result);
    EXPECT_EQ(p->ts().sessionBuffer->size(), c.records);
  }
}

// The session record needs the full page, although the database's own levels stop at /dir/sub/.
// With tracking on, /dir/sub/page.html must therefore exist as an item below it; with tracking
// off, neither the item nor any subitem may appear.
TEST(RawSessionRecords, TheRecordedPageIsReachableBelowTheLowestKeptPageLevel) {
  for (bool sessions : {true, false}) {
    SCOPED_TRACE(sessions ? "sessions tracked" : "sessions not tracked");
    std::string structure =
        std::string(kLogFields) +
        "database_field_info standard \"page\" 0 2 false \"\" \"date/time\" 0 3 false \"\" "
        "\"hostname\" 0 2 false \"\" \"visitor id\" 0 0 false \"\" field_end\n" +
        kTwoGroups;
    HitsProfile p(sessions ? kSessions : "", structure);
    p.ConnectDatabase();
    Mark(p, "/dir/sub/page.html\t15/Jan/2026 10:00:00\th\tv1\t1");
    uint32_t lowest = p.Item(0, "/dir/sub/");
    ASSERT_NE(lowest, 0u);
    EXPECT_EQ(p.Item(0, "/dir/sub/page.html") != 0, sessions);
    EXPECT_EQ(HasTrueSubitems_E(p.ts(), 0, lowest), sessions);
    EXPECT_EQ(p.TakeError(), "");
  }
}

TEST(RawSessionRecords, AFileThatCannotBeWrittenKeepsItsRecords) {
  HitsProfile p(kSessions);
  p.ConnectDatabase();
  std::string folder = p.databaseDirectory() + "/RawSessionData";
  std::filesystem::remove_all(folder);
  // A plain file in place of the folder makes the write fail without relying on permissions, which
  // a privileged account would pass.
  test_files::WriteFile(folder, "not a folder");
  AddToSessionBuffer_E(p.ts(), 10, 1, 2, 9);
  DumpSessionBufferIfNecessary_E(p.ts(), true);
  // TakeError also clears the error, so the second dump starts without it and can write the kept
  // record.
  EXPECT_EQ(p.TakeError(), "Unable to write file " + folder + "/9");
  EXPECT_EQ(p.ts().sessionBuffer->size(), 1u);

  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder);
  DumpSessionBufferIfNecessary_E(p.ts(), true);
  EXPECT_EQ(p.TakeError(), "");
  EXPECT_EQ(ReadSessionFile(folder + "/9"), (std::vector<SessionRecord>{{10, 1, 2}}));
}

TEST(RawSessionRecords, TheEndOfABuildWritesTheLastRecords) {
  HitsProfile p(kSessions);
  p.ConnectDatabase();
  Mark(p, "/a.html\t15/Jan/2026 10:00:00\th\tv1\t1");
  // No dump is called here: the record is still in the buffer, and writing the database has to
  // bring it to its day file.
  DatabaseCheck check = p.WriteAndCheck();
  EXPECT_TRUE(check.ok) << DescribeDatabaseCheck(check);
  EXPECT_EQ(ReadSessionFile(DayFile(p, "15/Jan/2026 __:__:__")).size(), 1u);
}

}  // namespace
}  // namespace hits_test
