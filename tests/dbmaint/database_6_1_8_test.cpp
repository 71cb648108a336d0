// The reader of one 6.1 segment file, on segment files written by the
// tests' generator from the old layout: both versions, every width, the
// header checks against the file (a damaged file names itself and is never
// read past its end), and the two namings of the hits folders.
#include "dbmaint/database_6_1_8.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/temp_string.h"
#include "database/database.h"
#include "database/database_fixture.h"
#include "dbmaint/old_database_writer.h"

namespace {

// Two groups: (page, date/time) and (page).
DatabaseProfile MakeProfile() {
  // A segment file belongs to one group, so a layout must list as many item widths as that group
  // has fields: two for group 0, one for group 1.
  return DatabaseProfile({{"page", kLogFieldTypePage, "/"}, {"date/time", kLogFieldTypeDateTime}},
                         {{0, 1}, {0}});
}

// The error of the last call ("KEY|PARAM1|PARAM2|PARAM3"), "" for none.
std::string Error(DatabaseProfile &p) {
  return p.ts().errorOccurred ? p.TakeError() : "";
}

// The reader outlives the open file, so the tests can query its slots from what was loaded.
struct Loaded {
  std::unique_ptr<Database_6_1_8> reader;
  std::string error;
};

// Loads the whole file through a reader of group `group`, as its owner
// does: open, load, close.
Loaded Load(DatabaseProfile &p, const std::string &bytes, unsigned long group = 0) {
  std::string path = p.File("db3");
  old_db::Write(path, bytes);
  Loaded loaded;
  loaded.reader = std::make_unique<Database_6_1_8>(p.ts(), 3, nullptr, group, path.c_str(), false, false);
  // The reader works on a stream its owner opens and closes; here that is this function.
  loaded.reader->openFile = fopen(path.c_str(), "rb");
  loaded.reader->LoadHeaderFromDisk_E(p.ts());
  // The entries are laid out by the widths and slot count in the header, so they are loaded only
  // once the header was accepted. This also keeps the header's error as the one reported.
  if (!p.ts().errorOccurred) loaded.reader->LoadEntriesFromDisk_E(p.ts());
  fclose(loaded.reader->openFile);
  // Cleared so that the reader, which lives on in the result, does not keep a closed stream.
  loaded.reader->openFile = nullptr;
  loaded.error = Error(p);
  return loaded;
}

TEST(OldSegmentReader, ReadsEveryWidthOfBothVersions) {
  struct Case {
    const char *name;
    // A layout gives the version, the item widths, then the widths of bytes, page views, visitors
    // and hits. A width of 0 means the total is not stored and reads as 0. The values are picked
    // to need their widths: 70000 does not fit two bytes, and 4000000000 and 65000 would turn
    // negative if read as signed numbers of four and two bytes.
    old_db::Layout layout;
    old_db::Entry entry;
    old_db::Entry expected;
  } cases[] = {
      {"version 6, narrow", {6, {1, 1}, 1, 1, 1, 1}, {{3, 2}, 7, 5, 1, 9}, {{3, 2}, 7, 5, 1, 9}},
      {"version 6, wide",
       {6, {2, 4}, 4, 2, 0, 1},
       {{300, 70000}, 1e6, 600, 0, 200},
       {{300, 70000}, 1e6, 600, 0, 200}},
      {"version 6, bytes as a double",
       {6, {4, 2}, 8, 4, 2, 4},
       {{5, 6}, 6e12, 4000000000u, 65000, 4000000000u},
       {{5, 6}, 6e12, 4000000000u, 65000, 4000000000u}},
      {"version 6, absent totals", {6, {1, 1}, 0, 0, 0, 2}, {{2, 2}, 0, 0, 0, 300}, {{2, 2}, 0, 0, 0, 300}},
      {"version 4: no visitors, no hits",
       {4, {1, 2}, 4, 1},
       {{4, 500}, 1234, 7, 0, 0},
       {{4, 500}, 1234, 7, 0, 0}},
  };
  for (const Case &c : cases) {
    DatabaseProfile p = MakeProfile();
    Loaded l = Load(p, old_db::SegmentFile(c.layout, {c.entry, c.entry}));
    ASSERT_EQ(l.error, "") << c.name;
    Database_6_1_8 &r = *l.reader;
    EXPECT_EQ(r.numEntries, 2u) << c.name;
    // Fatal on a mismatch, because the slots read below exist only if the table has them.
    ASSERT_EQ(r.numSlots, 5u) << c.name;
    EXPECT_TRUE(r.SlotUsed(0) && !r.SlotUsed(1) && r.SlotUsed(2)) << c.name;
    // Slot 2 is read, not slot 0, so a wrong entry length shows up as wrong values. Slot 1 between
    // the two entries is free.
    DBId key = *r.EntryToDBId(p.ts(), r.Slot(2));
    EXPECT_EQ(key.itemNumbers[0], c.expected.items[0]) << c.name;
    EXPECT_EQ(key.itemNumbers[1], c.expected.items[1]) << c.name;
    EXPECT_EQ(r.GetEntryFieldValue_E(p.ts(), r.Slot(2), r.bytesField), c.expected.bytes) << c.name;
    EXPECT_EQ(r.GetEntryFieldNumber_E(p.ts(), r.Slot(2), r.pageViewsField), c.expected.pageViews) << c.name;
    EXPECT_EQ(r.GetEntryFieldNumber_E(p.ts(), r.Slot(2), r.visitorsField), c.expected.visitors) << c.name;
    EXPECT_EQ(r.GetEntryFieldNumber_E(p.ts(), r.Slot(2), r.hitsField), c.expected.hits) << c.name;
    EXPECT_EQ(Error(p), "") << c.name;
  }
}

TEST(OldSegmentReader, PlacesTheFieldsOfAnEntryAtTheirPackedOffsets) {
  DatabaseProfile p = MakeProfile();
  Loaded l = Load(p, old_db::SegmentFile({6, {2, 4}, 4, 2, 0, 1}, {{{1, 1}, 1, 1, 0, 1}}));
  ASSERT_EQ(l.error, "");
  EXPECT_EQ(l.reader->entryLength, 14);
  // The first field starts at 1, after one leading byte, and each next offset adds the width
  // before it: 1+2=3, 3+4=7, 7+4=11, 11+2=13. Visitors have width 0, so hits start at 13 too, and
  // their one byte makes the length 14.
  const unsigned expected[] = {1, 3, 7, 11, 13, 13};
  for (unsigned k = 0; k < 6; k++) EXPECT_EQ(l.reader->fieldOffsets[k], expected[k]) << k;
}

TEST(OldSegmentReader, VersionFourTableStartsAfterTheShorterHeader) {
  DatabaseProfile p = MakeProfile();
  // Whatever the header's widths of the missing totals say, they are 0.
  std::string file = old_db::SegmentFile({4, {1, 1}, 1, 1}, {{{2, 3}, 9, 4, 0, 0}});
  // The first byte gives the length of the header after it: two item widths plus 14 bytes here,
  // against 16 in version 6, which also has widths for visitors and hits.
  ASSERT_EQ(static_cast<unsigned char>(file[0]), 2u + 14u);
  Loaded l = Load(p, file);
  ASSERT_EQ(l.error, "");
  EXPECT_EQ(l.reader->fieldWidths[l.reader->visitorsField], 0);
  EXPECT_EQ(l.reader->fieldWidths[l.reader->hitsField], 0);
  // The value comes out right only if the table is taken to start at byte 17, after the length
  // byte and 16 header bytes.
  EXPECT_EQ(l.reader->GetEntryFieldValue_E(p.ts(), l.reader->Slot(0), l.reader->bytesField), 9);
}

TEST(OldSegmentReader, DamagedFilesAreRefusedNamingTheFile) {
  // This file is 19 header bytes, counting the length byte, followed by 5 slots of 7 bytes, 54 in
  // all. The damaged cases below are changes to it.
  const std::string good = old_db::SegmentFile({6, {1, 1}, 1, 1, 1, 1}, {{{1, 1}, 1, 1, 1, 1}});
  // Changes one byte of a copy. Byte 0 is the header length, 1 the version and 2 the number of
  // fields; the item widths start at 1 + 12 and the widths of the totals at 1 + 14.
  auto withByte = [&](size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    return bytes;
  };
  std::string hugeSlots = good;
  // With 7 bytes a slot this asks for 4294967295 * 7 = 30064771065 bytes, more than 32 bits hold,
  // so the size has to be worked out in a wider type to be compared with the file.
  uint32_t slots = 0xFFFFFFFFu;
  std::memcpy(&hugeSlots[1 + 8], &slots, 4);
  struct Case {
    const char *name;
    std::string bytes;
    // The key and its parameters, the path as "@": damage of the old
    // database, which rebuilding it cannot mend.
    const char *error;
  } cases[] = {
      {"an empty file", "", "{ERROR_OLD_DATABASE_FILE_CORRUPT}|@|it is too short (it is empty)"},
      {"a header cut short", good.substr(0, 10),
       "{ERROR_OLD_DATABASE_FILE_CORRUPT}|@|it is too short (9 bytes read, 18 expected)"},
      {"a version 6 header one byte short", withByte(0, 17), "{ERROR_OLD_DATABASE_FILE_CORRUPT}|@"},
      {"a header longer than the group's", withByte(0, 19), "{ERROR_OLD_DATABASE_FILE_CORRUPT}|@"},
      // Read by the conversion only, which the error does not offer.
      {"an unknown version", withByte(1, 5), "{ERROR_OLD_DATABASE_VERSION}|@|6|5"},
      {"another number of fields", withByte(2, 3), "{ERROR_OLD_DATABASE_FILE_CORRUPT}|@"},
      {"an item field of width 3", withByte(1 + 12, 3),
       "{ERROR_OLD_DATABASE_FILE_CORRUPT}|@|its header holds a field width"},
      {"a bytes total of width 5", withByte(1 + 14, 5),
       "{ERROR_OLD_DATABASE_FILE_CORRUPT}|@|its header holds a field width"},
      {"hits of width 8", withByte(1 + 17, 8),
       "{ERROR_OLD_DATABASE_FILE_CORRUPT}|@|its header holds a field width"},
      {"a table cut short", good.substr(0, good.size() - 3),
       "{ERROR_OLD_DATABASE_FILE_CORRUPT}|@|it is too short (32 bytes read, 35 expected)"},
      {"a slot count far beyond the file", hugeSlots,
       "{ERROR_OLD_DATABASE_FILE_CORRUPT}|@|it is too short (35 bytes read, 30064771065 expected)"},
  };
  for (const Case &c : cases) {
    DatabaseProfile p = MakeProfile();
    Loaded l = Load(p, c.bytes);
    std::string expected = c.error;
    expected.replace(expected.find('@'), 1, p.File("db3"));
    // Only the beginning is compared, so a case may leave out the end of the message; the full
    // error is printed on failure.
    EXPECT_EQ(l.error.substr(0, expected.size()), expected) << c.name << ": " << l.error;
    // Holds for a refused header as well as for a refused table, so a reader never passes for
    // loaded after an error.
    EXPECT_FALSE(l.reader->entriesLoaded) << c.name;
  }
}

TEST(OldSegmentReader, EdgesOfTheFileThatStillLoad) {
  DatabaseProfile p = MakeProfile();
  // A header of no slots at all.
  old_db::Layout empty{6, {1, 1}, 1, 1, 1, 1, 1};
  std::string file = old_db::SegmentFile(empty, {});
  uint32_t zero = 0;
  // The layout asks for one slot and the count is then overwritten with 0. Cutting the file at
  // byte 19 leaves the header alone, which is a complete file when there are no slots.
  std::memcpy(&file[1 + 8], &zero, 4);
  Loaded noSlots = Load(p, file.substr(0, 19));
  EXPECT_EQ(noSlots.error, "");
  EXPECT_EQ(noSlots.reader->numSlots, 0u);
  // Bytes after the table are not read.
  Loaded longer = Load(p, old_db::SegmentFile({6, {1, 1}, 1, 1, 1, 1}, {{{1, 1}, 1, 1, 1, 1}}) + "trailing");
  EXPECT_EQ(longer.error, "");
  EXPECT_TRUE(longer.reader->SlotUsed(0));
  // A group of one field.
  Loaded single = Load(p, old_db::SegmentFile({6, {2}, 1, 1, 1, 1}, {{{513}, 1, 1, 1, 1}}), 1);
  EXPECT_EQ(single.error, "");
  // 513 is 2 * 256 + 1, so its two bytes differ and reading them in the wrong order would give
  // 258.
  EXPECT_EQ(single.reader->EntryToDBId(p.ts(), single.reader->Slot(0))->itemNumbers[0], 513u);
}

TEST(OldSegmentReader, LoadingTheHeaderTwiceReadsItOnce) {
  DatabaseProfile p = MakeProfile();
  std::string path = p.File("db0");
  old_db::Write(path, old_db::SegmentFile({6, {1, 1}, 1, 1, 1, 1}, {{{1, 1}, 1, 1, 1, 1}}));
  Database_6_1_8 reader(p.ts(), 0, nullptr, 0, path.c_str(), false, false);
  reader.openFile = fopen(path.c_str(), "rb");
  reader.LoadHeaderFromDisk_E(p.ts());
  // The file changing under it no longer matters for the header.
  old_db::Write(path, "");
  // The stream has already moved past the header and the file is now empty, so this call can
  // succeed only by relying on what the first one stored.
  reader.LoadHeaderFromDisk_E(p.ts());
  EXPECT_EQ(Error(p), "");
  fclose(reader.openFile);
  reader.openFile = nullptr;
}

TEST(OldHitsFolders, TheNamingFoundFirstHoldsForEveryGroup) {
  struct Case {
    const char *name;
    std::vector<std::string> folders;  // made before the first look-up
    std::string group0, group1;
  } cases[] = {
      {"the current naming", {"hits_xrefgroup0"}, "hits_xrefgroup0", "hits_xrefgroup1"},
      {"the older naming", {"hits_by_page", "hits_by_page_grp_1"}, "hits_by_page", "hits_by_page_grp_1"},
      {"both: the current one wins",
       {"hits_xrefgroup0", "hits_by_page"},
       "hits_xrefgroup0",
       "hits_xrefgroup1"},
      {"none: the current one", {}, "hits_xrefgroup0", "hits_xrefgroup1"},
  };
  for (const Case &c : cases) {
    DatabaseProfile p = MakeProfile();
    // The folder name is appended directly to this path, so it must end with a slash.
    std::string old = p.File("old") + "/";
    std::filesystem::create_directories(old);
    for (const std::string &folder : c.folders) std::filesystem::create_directories(old + folder);
    // Carries the naming found by the first look-up to the later ones. It must be new for each
    // case, or the choice made for one set of folders would decide the next.
    OldHitsFolderNaming naming;
    std::string first = GetHitsDirectory_6_1_8_E(p.ts(), old.c_str(), 0, naming);
    // Group 1 follows the choice made for group 0 even if its own folder does not exist, as in the
    // first case, where only hits_xrefgroup0 was made.
    std::string second = GetHitsDirectory_6_1_8_E(p.ts(), old.c_str(), 1, naming);
    EXPECT_EQ(first, old + c.group0) << c.name;
    EXPECT_EQ(second, old + c.group1) << c.name;
    // Finding no folder under either naming is not an error; the last case still gets both names.
    EXPECT_EQ(Error(p), "") << c.name;
  }
}

}  // namespace
