#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "core/files.h"
#include "database/database.h"
#include "database/database_files.h"
#include "database/database_layout.h"
#include "database/itemnums.h"
#include "database/write_database.h"
#include "lifecycle_fixture.h"

namespace {

// Expected totals of hits first .. first + count - 1 of the stream.
struct Totals {
  uint64_t hits = 0, pageViews = 0;
  double bytes = 0;
};
Totals Expected(long first, long count) {
  Totals t;
  for (long i = first; i < first + count; i++) {
    t.hits++;
    t.pageViews += i % 4 != 0;
    t.bytes += 100.0 + static_cast<double>(i % 7);
  }
  return t;
}

void ExpectTotals(const DatabaseCheck &check, const Totals &t) {
  ASSERT_EQ(check.groups.size(), 2u) << DescribeDatabaseCheck(check);
  for (const CheckedGroup &g : check.groups) {
    EXPECT_EQ(g.hits, t.hits) << "group " << g.group;
    EXPECT_EQ(g.pageViews, t.pageViews) << "group " << g.group;
    EXPECT_EQ(g.bytes, t.bytes) << "group " << g.group;
    EXPECT_EQ(g.pendingChunkFiles, 0u);
  }
}

TEST(DatabaseLifecycle, BuildThenSafeUpdateAddsUpAndLeavesNoCopies) {
  test_files::TempDir base;
  ASSERT_EQ(RunDatabaseProgram(base.path(), {}), "");
  DatabaseCheck built = CheckDatabase(base.path());
  EXPECT_TRUE(built.ok) << DescribeDatabaseCheck(built);
  EXPECT_TRUE(built.hasConfig && built.hasInfo);
  EXPECT_EQ(built.numSegments, 4u);
  ExpectTotals(built, Expected(0, 100));
  EXPECT_EQ(built.itemCounts.size(), 4u);

  RunSettings update;
  update.mode = "update_database";
  update.firstHit = 100;
  update.hits = 250;
  ASSERT_EQ(RunDatabaseProgram(base.path(), update), "");
  DatabaseCheck updated = CheckDatabase(base.path());
  EXPECT_TRUE(updated.ok) << DescribeDatabaseCheck(updated);
  ExpectTotals(updated, Expected(0, 350));
  EXPECT_FALSE(test_files::Exists(base.path() + "/db__su"));
  EXPECT_FALSE(test_files::Exists(base.path() + "/db__old"));
  // Visitors are counted per key as the lengths of the keys' lists.
  EXPECT_GT(updated.groups[1].visitors, 0u);

  // An update without safe updates works in place.
  update.safeUpdates = false;
  update.firstHit = 350;
  update.hits = 50;
  ASSERT_EQ(RunDatabaseProgram(base.path(), update), "");
  ExpectTotals(CheckDatabase(base.path()), Expected(0, 400));
}

// An update without a safe-update copy marks the database before it
// changes it, and removes the mark once everything it read is written.  A
// run that stopped in between leaves the mark: every later run but a
// rebuild refuses the database, since its data may count part of that
// run whose log data is not recorded as read.
TEST(DatabaseLifecycle, AnUpdateInPlaceThatStoppedHalfWayIsRefusedUntilARebuild) {
  test_files::TempDir base;
  const std::string marker = base.path() + "/db/update_in_progress";
  ASSERT_EQ(RunDatabaseProgram(base.path(), {}), "");
  RunSettings update;
  update.mode = "update_database";
  update.safeUpdates = false;
  update.firstHit = 100;
  update.hits = 50;
  ASSERT_EQ(RunDatabaseProgram(base.path(), update), "");
  EXPECT_FALSE(test_files::Exists(marker)) << "a finished update leaves no mark";
  update.firstHit = 150;
  update.stopAfterData = true;
  ASSERT_EQ(RunDatabaseProgram(base.path(), update), "");
  ASSERT_TRUE(test_files::Exists(marker));
  DatabaseCheck check = CheckDatabase(base.path());
  EXPECT_FALSE(check.ok) << DescribeDatabaseCheck(check);

  update.stopAfterData = false;
  for (bool safe : {false, true}) {
    update.safeUpdates = safe;
    std::string error = RunDatabaseProgram(base.path(), update);
    EXPECT_EQ(error.rfind("{ERROR_DATABASE_UPDATE_INTERRUPTED}|" + marker, 0), 0u)
        << (safe ? "a safe update: " : "in place: ") << error;
    EXPECT_EQ(error.find("__su"), std::string::npos) << error;
  }
  RunSettings build;
  build.hits = 200;
  ASSERT_EQ(RunDatabaseProgram(base.path(), build), "");
  EXPECT_FALSE(test_files::Exists(marker));
  ExpectTotals(CheckDatabase(base.path()), Expected(0, 200));
}

// Every build leaves each group its hits folder with every segment file: a
// read of a built database without one fails naming the database's own
// file, also from the copy of a safe update, and makes nothing in its
// place.
TEST(DatabaseLifecycle, AMissingSegmentFileOrHitsFolderIsAReadError) {
  struct Case {
    const char *removed;
    bool safe;
  } cases[] = {
      {"/db/hits_xrefgroup1/db2", true},
      {"/db/hits_xrefgroup1/db2", false},
      {"/db/hits_xrefgroup0", true},
      {"/db/hits_xrefgroup0", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.removed) + (c.safe ? ", safe update" : ", in place"));
    test_files::TempDir base;
    ASSERT_EQ(RunDatabaseProgram(base.path(), {}), "");
    std::filesystem::remove_all(base.path() + c.removed);
    RunSettings update;
    update.mode = "update_database";
    update.safeUpdates = c.safe;
    update.firstHit = 100;
    std::string error = RunDatabaseProgram(base.path(), update);
    EXPECT_EQ(error.rfind("{ERROR_READ_DB_FILE_REASON}|" + base.path() + c.removed, 0), 0u) << error;
    EXPECT_FALSE(test_files::Exists(base.path() + c.removed));
  }
}

TEST(DatabaseDirectory, AFileOfTheCopyIsNamedAsTheDatabasesOwn) {
  DatabaseProfile p(LogFields(), {});
  p.info().SetDatabaseDirectory(p.ts(), "/d/db/");
  struct Case {
    const char *suffix, *path, *shown;
  } cases[] = {
      {"__su", "/d/db__su/items_dbfield0", "/d/db/items_dbfield0"},
      {"__su", "/d/db__su/hits_xrefgroup1/db3", "/d/db/hits_xrefgroup1/db3"},
      {"__su", "/d/db__su", "/d/db"},
      {"__su", "/d/db__sux/config", "/d/db__sux/config"},
      {"__su", "/d/other/config", "/d/other/config"},
      {"", "/d/db__su/config", "/d/db__su/config"},
  };
  for (const Case &c : cases) {
    p.info().SetDatabaseDirectorySuffix(c.suffix);
    EXPECT_STREQ(LiveDatabasePath(p.ts(), c.path).c_str(), c.shown) << c.suffix << " " << c.path;
  }
}

// A file written in the copy of a safe update may skip its own sync only
// when it is listed with the files that the completion syncs; any other
// file syncs as it is written.
TEST(DatabaseDirectory, AWriteDefersItsSyncOnlyInTheCopyAndListsTheFileForIt) {
  DatabaseProfile p(LogFields(), {});
  p.info().SetDatabaseDirectory(p.ts(), "/d/db/");
  struct Case {
    const char *suffix, *path;
    bool deferred;
  } cases[] = {
      {"__su", "/d/db__su/seendata", true}, {"__su", "/d/db__su/hits_xrefgroup1/db3", true},
      {"__su", "/d/db/seendata", false},    {"__su", "/d/db__sux/seendata", false},
      {"__su", "/d/other/seendata", false}, {"", "/d/db__su/seendata", false},
      {"", "/d/db/seendata", false},
  };
  for (const Case &c : cases) {
    p.info().SetDatabaseDirectorySuffix(c.suffix);
    p.info().unsyncedFiles.clear();
    EXPECT_EQ(DeferSyncToDatabaseCopy(p.ts(), c.path), c.deferred) << c.suffix << " " << c.path;
    std::vector<sstring> listed;
    if (c.deferred) listed.push_back(c.path);
    EXPECT_EQ(p.info().unsyncedFiles, listed) << c.suffix << " " << c.path;
  }
}

// Every entry of every segment file, by group and the texts of its key
// (threads number items in the order they meet them).
using Contents =
    std::map<std::pair<uint32_t, std::vector<std::string>>, std::tuple<uint64_t, uint64_t, double, uint64_t>>;
Contents ContentsOf(const std::string &base) {
  DatabaseProfile p(LogFields(), {});
  p.info().SetDatabaseDirectory(p.ts(), (base + "/db").c_str());
  for (long f = 0; f < 4; f++) ReadItemsFile_E(p.ts(), f);
  EXPECT_FALSE(p.ts().errorOccurred) << p.TakeError();
  const long fieldsOf[2][2] = {{0, 1}, {2, -1}};
  Contents contents;
  for (uint32_t g = 0; g < 2; g++) {
    for (uint32_t j = 0; j < 4; j++) {
      std::string path = base + "/db/hits_xrefgroup" + std::to_string(g) + "/db" + std::to_string(j);
      if (!test_files::Exists(path)) continue;
      std::string bytes = FileBytes(path);
      Database db(p.ts(), static_cast<int32_t>(j), g, static_cast<unsigned char>(bytes[2]), path.c_str(),
                  false, false);
      FILE *file = fopen(path.c_str(), "rb");
      db.LoadHeaderFromDisk_E(p.ts(), file);
      db.LoadEntriesFromDisk_E(p.ts(), file);
      fclose(file);
      EXPECT_FALSE(p.ts().errorOccurred) << p.TakeError();
      for (uint32_t s = 0; s < db.numSlots; s++) {
        const unsigned char *e = db.Slot(s);
        if (!e[0]) continue;
        DBId *key = db.EntryToDBId(p.ts(), e);
        std::vector<std::string> texts;
        for (uint32_t k = 0; k < key->numFields; k++)
          texts.push_back(GetItemFromNum_E(p.ts(), fieldsOf[g][k], key->itemNumbers[k]));
        contents[{g, texts}] = {db.ReadIntField(e, db.hitsField), db.ReadIntField(e, db.pageViewsField),
                                db.ReadBytesField(e), db.ReadIntField(e, db.visitorsField)};
      }
    }
  }
  return contents;
}

TEST(Consolidation, ChunksFromSeveralThreadsGiveTheSameSegmentsAsOneThread) {
  test_files::TempDir one, several;
  RunSettings settings;
  settings.hits = 3000;
  // A small write buffer, so that every thread dumps many chunks.
  settings.options = "database_write_buffer_size 40k";
  ASSERT_EQ(RunDatabaseProgram(one.path(), settings), "");
  settings.threads = 4;
  ASSERT_EQ(RunDatabaseProgram(several.path(), settings), "");
  DatabaseCheck check = CheckDatabase(several.path());
  EXPECT_TRUE(check.ok) << DescribeDatabaseCheck(check);
  ExpectTotals(check, Expected(0, 3000));
  Contents a = ContentsOf(one.path()), b = ContentsOf(several.path());
  EXPECT_GT(a.size(), 100u);
  EXPECT_EQ(a.size(), b.size());
  for (auto &[key, totals] : a) {
    auto found = b.find(key);
    ASSERT_NE(found, b.end());
    EXPECT_EQ(found->second, totals) << "group " << key.first << " " << key.second[0];
  }
}

// Updates the database under base in place (the multithreaded runs of this
// program do) with count more hits from first, and gives its entries once
// the checker passed it with the totals of every hit so far.
Contents UpdatedInPlace(const std::string &base, RunSettings settings, long first, long count) {
  settings.mode = "update_database";
  settings.safeUpdates = false;
  settings.firstHit = first;
  settings.hits = count;
  EXPECT_EQ(RunDatabaseProgram(base, settings), "");
  DatabaseCheck check = CheckDatabase(base);
  EXPECT_TRUE(check.ok) << DescribeDatabaseCheck(check);
  ExpectTotals(check, Expected(0, first + count));
  return ContentsOf(base);
}

// Every run built and updated the entries the first did.
void ExpectAllAlike(const std::vector<Contents> &built, const std::vector<Contents> &updated) {
  ASSERT_FALSE(built.empty());
  EXPECT_GT(built[0].size(), 100u);
  for (size_t i = 1; i < built.size(); i++) {
    EXPECT_TRUE(built[i] == built[0]) << "run " << i;
    EXPECT_TRUE(updated[i] == updated[0]) << "run " << i;
  }
}

// The segments merged side by side at the end of a multithreaded run stay
// within a memory budget: a budget that no two segments fit in, one that
// every segment is larger than, and the built-in one give the same
// entries, with an update over each as well.
TEST(Consolidation, AFinalMergeBudgetOfAnySizeGivesTheSameSegments) {
  RunSettings settings;
  settings.hits = 3000;
  settings.threads = 4;
  settings.options =
      "database_write_buffer_size 40k database_feeding_threads 4 database_consolidating_threads 2";
  std::vector<Contents> built, updated;
  for (double budget : {0.0, 1.0, 6000.0}) {
    SCOPED_TRACE(budget);
    test_files::TempDir base;
    settings.finalMergeMemory = budget;
    ASSERT_EQ(RunDatabaseProgram(base.path(), settings), "");
    built.push_back(ContentsOf(base.path()));
    updated.push_back(UpdatedInPlace(base.path(), settings, 3000, 500));
  }
  ExpectAllAlike(built, updated);
}

// While the log is read, the chunks on disk are merged into their segments
// whenever they pass the disk write buffer, the segment that frees the most
// of them for the bytes it rewrites first: a buffer that every chunk
// passes, one that a few chunks fill, and the built-in one (nothing merged
// before the end) give the same entries, on one thread and on several,
// and so does an update over each.
TEST(Consolidation, ADiskWriteBufferOfAnySizeGivesTheSameSegments) {
  for (long threads : {1L, 4L}) {
    SCOPED_TRACE(threads);
    std::vector<Contents> built, updated;
    for (const char *buffer : {"1k", "20k", ""}) {
      SCOPED_TRACE(buffer);
      test_files::TempDir base;
      RunSettings settings;
      settings.threads = threads;
      settings.hits = 3000;
      settings.options = "database_write_buffer_size 30k";
      if (*buffer) settings.options += std::string(" database_disk_write_buffer_size ") + buffer;
      ASSERT_EQ(RunDatabaseProgram(base.path(), settings), "");
      DatabaseCheck check = CheckDatabase(base.path());
      EXPECT_TRUE(check.ok) << DescribeDatabaseCheck(check);
      ExpectTotals(check, Expected(0, 3000));
      built.push_back(ContentsOf(base.path()));
      updated.push_back(UpdatedInPlace(base.path(), settings, 3000, 800));
    }
    ExpectAllAlike(built, updated);
  }
}

// The write buffers' chunks of a run are kept in memory while they fit in
// their room, and all written out to their chunk files, in order, when one
// does not: every chunk to its file, some kept until the room is full, or
// all kept, the segment files are the same byte for byte on one thread, and
// hold the same entries with several.
TEST(Consolidation, ChunksKeptInMemoryOrWrittenOutGiveTheSameSegments) {
  RunSettings settings;
  settings.hits = 3000;
  // A small write buffer, so that the run dumps many chunks.
  settings.options = "database_write_buffer_size 40k";
  for (long threads : {1L, 4L}) {
    SCOPED_TRACE(threads);
    settings.threads = threads;
    std::vector<std::map<std::string, std::string>> segments;
    std::vector<Contents> contents;
    for (double room : {0.0, 20000.0, 1e9}) {
      SCOPED_TRACE(room);
      test_files::TempDir base;
      settings.keptChunksRoom = room;
      ASSERT_EQ(RunDatabaseProgram(base.path(), settings), "");
      DatabaseCheck check = CheckDatabase(base.path());
      EXPECT_TRUE(check.ok) << DescribeDatabaseCheck(check);
      ExpectTotals(check, Expected(0, 3000));
      std::map<std::string, std::string> files;
      for (const auto &file : std::filesystem::recursive_directory_iterator(base.path() + "/db")) {
        const std::string name = file.path().filename().string();
        EXPECT_EQ(name.find("_buf"), std::string::npos) << name << " is left";
        if (file.is_regular_file() && file.path().parent_path().filename().string().rfind("hits_", 0) == 0)
          files[file.path().parent_path().filename().string() + "/" + name] = FileBytes(file.path().string());
      }
      segments.push_back(files);
      contents.push_back(ContentsOf(base.path()));
    }
    EXPECT_GT(contents[0].size(), 100u);
    for (size_t i = 1; i < contents.size(); i++) {
      EXPECT_TRUE(contents[i] == contents[0]) << "room " << i;
      if (threads == 1) {
        EXPECT_TRUE(segments[i] == segments[0]) << "room " << i;
      }
    }
  }
}

TEST(SegmentFile, WrittenSegmentMatchesTheGoldenFile) {
  test_files::TempDir base;
  RunSettings settings;
  settings.hits = 12;
  ASSERT_EQ(RunDatabaseProgram(base.path(), settings), "");
  std::string segment = FileBytes(base.path() + "/db/hits_xrefgroup1/db2");
  EXPECT_EQ(segment, Golden("segment_group1_db2", segment));
  // H, header, table of num_slots entries, then the visitor lists.
  const auto *h = reinterpret_cast<const unsigned char *>(segment.data());
  ASSERT_GT(segment.size(), 20u);
  EXPECT_EQ(h[0], 18);  // one item field: E = 6, H = 18
  EXPECT_EQ(h[1], 6);
  EXPECT_EQ(h[2], 1);
  uint32_t slots = dblayout::GetU32(h + 1 + 8);
  unsigned length = 1;
  for (int i = 0; i < 6; i++) length += h[1 + 12 + i];
  EXPECT_EQ(segment[1 + 18 + slots * length], 5) << "the lists block follows the table";
}

TEST(SegmentFile, DamagedSegmentsAreRefused) {
  test_files::TempDir base;
  RunSettings settings;
  settings.hits = 40;
  ASSERT_EQ(RunDatabaseProgram(base.path(), settings), "");
  std::string path = base.path() + "/db/hits_xrefgroup1/db0";
  std::string good = FileBytes(path);
  DatabaseProfile p(LogFields(), {{2}});
  auto load = [&](const std::string &bytes) {
    WriteBytes(path, bytes);
    Database db(p.ts(), 0, 1, 1, path.c_str(), false, false);
    FILE *file = fopen(path.c_str(), "rb");
    db.LoadHeaderFromDisk_E(p.ts(), file);
    if (!p.ts().errorOccurred) db.LoadEntriesFromDisk_E(p.ts(), file);
    fclose(file);
    return p.ts().errorOccurred ? p.TakeError() : std::string();
  };
  auto patched = [&](size_t at, const std::string &with) {
    std::string b = good;
    b.replace(at, with.size(), with);
    return b;
  };
  unsigned length = 1;
  for (int i = 0; i < 6; i++) length += static_cast<unsigned char>(good[13 + i]);
  size_t usedSlot = 19;
  while (!good[usedSlot]) usedSlot += length;
  size_t freeSlot = 19;
  while (good[freeSlot]) freeSlot += length;
  struct Case {
    const char *what;
    std::string bytes;
    const char *key;
  } cases[] = {
      {"an empty file", "", "{ERROR_DB_SEGMENT_TOO_SHORT}"},
      {"a cut header", good.substr(0, 10), "{ERROR_DB_SEGMENT_TOO_SHORT}"},
      {"a cut table", good.substr(0, 19 + length * 3), "{ERROR_DB_SEGMENT_TOO_SHORT}"},
      {"a header one byte too long", patched(0, "\x13"), "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"version 5", patched(1, "\x05"), "{ERROR_DATABASE_VERSION}"},
      {"another field count", patched(2, "\x02"), "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"an item field of width 3", patched(13, "\x03"), "{ERROR_HEADER_CORRUPT}"},
      {"a total of width 5", patched(14, "\x05"), "{ERROR_HEADER_CORRUPT}"},
      {"no slots", patched(9, std::string(4, '\0')), "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"more entries than slots", patched(5, "\xff\xff\x00\x00"), "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"a used slot too few", patched(usedSlot, std::string(1, '\0')), "{ERROR_DATABASE_FILE_CORRUPT}"},
      {"a used slot too many", patched(freeSlot, "\x01"), "{ERROR_DATABASE_FILE_CORRUPT}"},
  };
  for (const Case &c : cases) {
    std::string error = load(c.bytes);
    EXPECT_NE(error.find(c.key), std::string::npos) << c.what << ": " << error;
  }
  EXPECT_EQ(load(good), "");
  // The checker refuses a damaged database too.
  WriteBytes(path, patched(freeSlot, "\x01"));
  EXPECT_FALSE(CheckDatabase(base.path()).ok);
}

TEST(DatabaseLifecycle, ErasingRemovesOnlyTheDatabasesOwnFiles) {
  test_files::TempDir base;
  ASSERT_EQ(RunDatabaseProgram(base.path(), {}), "");
  test_files::WriteFile(base.path() + "/db/notes.txt", "mine");
  std::filesystem::create_directories(base.path() + "/db/RawSessionData");
  test_files::WriteFile(base.path() + "/db/RawSessionData/0", "kept");
  test_files::WriteFile(base.path() + "/db/RawSessionData/17", "erased");
  DatabaseProfile p(LogFields(), {{0, 1}, {2}});
  p.config().entry_name = "";  // an empty entry name never matches every folder
  MakeDirectory_E(p.ts(), (base.path() + "/db/mine").c_str(), false, 0755);
  p.info().SetDatabaseDirectory(p.ts(), (base.path() + "/db").c_str());
  EraseDiskDatabase_E(p.ts());
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
  EXPECT_TRUE(test_files::Exists(base.path() + "/db/notes.txt"));
  EXPECT_TRUE(test_files::Exists(base.path() + "/db/mine"));
  EXPECT_TRUE(test_files::Exists(base.path() + "/db/RawSessionData/0"));
  EXPECT_FALSE(test_files::Exists(base.path() + "/db/RawSessionData/17"));
  EXPECT_FALSE(test_files::Exists(base.path() + "/db/config"));
  EXPECT_FALSE(test_files::Exists(base.path() + "/db/items_dbfield0"));
  EXPECT_FALSE(test_files::Exists(base.path() + "/db/hits_xrefgroup0"));

  // Empty, root and relative directories are refused before anything.
  for (const char *bad : {"", "/", "relative/db"}) {
    p.info().SetDatabaseDirectory(p.ts(), bad);
    EraseDiskDatabase_E(p.ts());
    EXPECT_NE(p.TakeError().find("{ERROR_DATABASE_DIRECTORY_INVALID}"), std::string::npos) << bad;
  }
}

TEST(DatabaseInfoFile, ProcessedNamesReadBackExactly) {
  DatabaseProfile p(LogFields(), {{0}}, true);
  ThreadStruct &ts = p.ts();
  p.info().SetDatabaseDirectory(ts, p.dir().c_str());
  p.info().processedFilenames = "|!|/logs/a%20b #1.log|!|/logs/'c'.log|!|";
  WriteDatabaseInfoFile_E(ts);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  EXPECT_EQ(FileBytes(p.File("info")),
            "processed_filenames \"|!|/logs/a%2520b %231.log|!|/logs/'c'.log|!|\"\n");
  p.info().processedFilenames = "";
  ReadDatabaseInfoFile_E(ts);
  ASSERT_FALSE(ts.errorOccurred) << p.TakeError();
  EXPECT_STREQ(p.info().processedFilenames.c_str(), "|!|/logs/a%20b #1.log|!|/logs/'c'.log|!|");
}

}  // namespace

namespace {

TEST(DatabaseDirectory, ThePathInUseCarriesTheSuffix) {
  DatabaseProfile p(LogFields(), {});
  struct Case {
    const char *directory, *suffix, *inUse;
  } cases[] = {
      {"/d/db", "", "/d/db/"},
      {"/d/db/", "", "/d/db/"},
      {"/d/db", "__su", "/d/db__su/"},
      {"/d/db/", "__su", "/d/db__su/"},
      {"", "", "/"},
  };
  for (const Case &c : cases) {
    p.info().SetDatabaseDirectory(p.ts(), c.directory);
    p.info().SetDatabaseDirectorySuffix(c.suffix);
    EXPECT_STREQ(p.info().DatabaseDirectory(p.ts(), true).c_str(), c.inUse) << c.directory << c.suffix;
    EXPECT_STREQ(p.info().DatabaseDirectory(p.ts(), false).c_str(), c.directory);
  }
}

// A merge interrupted after its journal: before the new segment was in
// place its chunks stay; after it, they go.
TEST(Consolidation, TheNextRunFinishesOrUndoesAnInterruptedMerge) {
  for (bool segmentInPlace : {false, true}) {
    test_files::TempDir base;
    ASSERT_EQ(RunDatabaseProgram(base.path(), {}), "");
    std::string folder = base.path() + "/db/hits_xrefgroup1/";
    std::string chunk = folder + "db2_buf_cmplt";
    std::string segment = FileBytes(folder + "db2");
    // A chunk that would add hits, its journal, and (before the rename) the
    // half-written new segment.
    std::filesystem::copy_file(folder + "db2", chunk);
    test_files::WriteFile(folder + "db2.merging", "db2_buf_cmplt\n");
    if (!segmentInPlace) test_files::WriteFile(folder + ".db2.new", "partial");
    DatabaseProfile p(LogFields(), {{0, 1}, {2}});
    p.info().SetDatabaseDirectory(p.ts(), (base.path() + "/db").c_str());
    RecoverInterruptedMerges_E(p.ts());
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
    EXPECT_FALSE(test_files::Exists(folder + "db2.merging"));
    EXPECT_FALSE(test_files::Exists(folder + ".db2.new"));
    EXPECT_EQ(test_files::Exists(chunk), !segmentInPlace);
    EXPECT_EQ(FileBytes(folder + "db2"), segment);
  }
}

// A file is written through a temporary beside it: one left by an
// interrupted run, or a link put in its place, is replaced; the link's
// target stays as it was.
TEST(SafeFileWriter, ReplacesWhatALeftoverTemporaryNameHolds) {
  enum Leftover { kNone, kFile, kLink };
  for (Leftover leftover : {kNone, kFile, kLink}) {
    test_files::TempDir base;
    DatabaseProfile p(LogFields(), {});
    const std::string path = base.path() + "/info", temporary = base.path() + "/.info.new";
    const std::string outside = base.path() + "/outside";
    test_files::WriteFile(outside, "kept");
    if (leftover == kFile) test_files::WriteFile(temporary, "partial");
    if (leftover == kLink) std::filesystem::create_symlink(outside, temporary);
    WriteDatabaseTextFile_E(p.ts(), path.c_str(), "complete");
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError() << " leftover " << leftover;
    EXPECT_EQ(FileBytes(path), "complete") << leftover;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary))) << leftover;
    EXPECT_EQ(FileBytes(outside), "kept") << leftover;
  }
}

// In the unfinished copy, a file no other name shares is written over where
// it lies, cut to its new length and listed for the copy's sync; one linked
// from the database itself, and any file of the database, is replaced, and
// the database's file keeps its bytes.
TEST(SafeFileWriter, WritesOverOnlyAFileOfTheCopyThatNoOtherNameShares) {
  struct Case {
    const char *what;
    bool inCopy, linked, writtenOver;
  } cases[] = {
      {"the copy's own file", true, false, true},
      {"a file of the copy linked from the database", true, true, false},
      {"a file of the database", false, false, false},
  };
  auto fileNumber = [](const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    test_files::TempDir base;
    DatabaseProfile p(LogFields(), {});
    p.info().SetDatabaseDirectory(p.ts(), (base.path() + "/db/").c_str());
    p.info().SetDatabaseDirectorySuffix("__su");
    std::filesystem::create_directories(base.path() + "/db");
    std::filesystem::create_directories(base.path() + "/db__su");
    const std::string live = base.path() + "/db/db3", copy = base.path() + "/db__su/db3";
    const std::string path = c.inCopy ? copy : live;
    test_files::WriteFile(live, "the database's segment");
    if (c.inCopy && c.linked) ASSERT_EQ(link(live.c_str(), copy.c_str()), 0);
    if (c.inCopy && !c.linked) test_files::WriteFile(copy, "a longer segment the copy wrote before");
    const ino_t before = fileNumber(path);
    p.info().unsyncedFiles.clear();
    SafeFileWriter writer;
    FILE *file = writer.OpenOverCopy_E(p.ts(), path.c_str(), 0644);
    ASSERT_TRUE(file != nullptr) << p.TakeError();
    fputs("new", file);
    writer.Commit_E(p.ts());
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeError();
    EXPECT_EQ(FileBytes(path), "new");
    EXPECT_EQ(fileNumber(path) == before, c.writtenOver);
    EXPECT_FALSE(test_files::Exists(base.path() + (c.inCopy ? "/db__su/.db3.new" : "/db/.db3.new")));
    if (c.inCopy) EXPECT_EQ(FileBytes(live), "the database's segment");
    std::vector<sstring> listed;
    if (c.inCopy) listed.push_back(path.c_str());
    EXPECT_EQ(p.info().unsyncedFiles, listed);
  }
}

}  // namespace
