// Converting a version 6.1 database from the command line: the tests'
// generator writes an old database from the old layout beside a profile's
// database ("<database>-6.1"), the real program converts it with -cm
// convert_61_database, and the database checker's entries are compared with
// a count made independently from the hits the old database was made of.
// Refused and failed runs leave the current database and the old one as
// they were, file for file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "build_profile.h"
#include "database_content.h"
#include "dbmaint/old_database_writer.h"
#include "info_dir_fixture.h"

using namespace e2e_info;
using e2e_content::Snapshot;

namespace {

// Writes records (time, visitor item, page item) as one gzip member.
std::string GzipRecords(const std::vector<std::array<uint32_t, 3>> &records) {
  std::string raw;
  for (const auto &record : records)
    for (uint32_t v : record)
      for (int b = 0; b < 4; b++) raw += static_cast<char>(v >> (8 * b));
  std::string out(compressBound(static_cast<uLong>(raw.size())) + 32, '\0');
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef *>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The raw session records of an old day item: one page view of the day.
std::string DayRecords(uint32_t day) {
  return GzipRecords({{static_cast<uint32_t>(1710028800 + (day - 4) * 86400), 2, 3}});
}

// Items of the old database.  Field 0 page, 1 date/time, 2 visitor id.
//   page:      1 "", 2 "/", 3 "/a.html", 4 "/b.html"
//   date/time: 1 root, 2 2024, 3 Mar/2024, 4 10/Mar/2024, 5 11/Mar/2024
//   visitor:   1 "", 2 10.0.0.1, 3 10.0.0.2, 4 10.0.0.3
constexpr int64_t k10Mar2024 = 1710028800;

std::vector<std::string> PageItems() {
  return {"", "/", "/a.html", "/b.html"};
}
std::vector<std::string> DateTimeItems(bool duplicate) {
  std::vector<std::string> items = {std::string("\xF1****", 5), old_db::CompactDateTime(2, 1704067200),
                                    old_db::CompactDateTime(3, 1709251200),
                                    old_db::CompactDateTime(4, k10Mar2024),
                                    old_db::CompactDateTime(4, k10Mar2024 + 86400)};
  // A second item of 10/Mar/2024: the same day at another hour.
  if (duplicate) items.insert(items.begin() + 4, old_db::CompactDateTime(4, k10Mar2024 + 7200));
  return items;
}
std::vector<std::string> VisitorItems() {
  return {"", "10.0.0.1", "10.0.0.2", "10.0.0.3"};
}

// One hit record of the old database at its leaves.
struct Hit {
  uint32_t day, page, visitor;
  uint64_t hits, pageViews;
  double bytes;
};

// The date/time levels of a day (the day first), the page levels of a page.
std::vector<uint32_t> DayLevels(uint32_t day) {
  return {day, 3, 2, 1};
}
std::vector<uint32_t> PageLevels(uint32_t page) {
  return page == 2 ? std::vector<uint32_t>{2, 1} : std::vector<uint32_t>{page, 2, 1};
}

// The old entries of the groups (date/time, page, visitor id) and (page,
// date/time):
// every combination of levels, the visitor's total (item 1) included.
std::map<std::vector<uint32_t>, old_db::Entry> OldEntries(const std::vector<Hit> &hits, bool withVisitor) {
  std::map<std::vector<uint32_t>, old_db::Entry> entries;
  for (const Hit &hit : hits) {
    std::vector<std::vector<uint32_t>> keys;
    if (withVisitor) {
      for (uint32_t d : DayLevels(hit.day))
        for (uint32_t p : PageLevels(hit.page))
          for (uint32_t v : {hit.visitor, 1u}) keys.push_back({d, p, v});
    } else {
      for (uint32_t p : PageLevels(hit.page))
        for (uint32_t d : DayLevels(hit.day)) keys.push_back({p, d});
    }
    for (const auto &key : keys) {
      old_db::Entry &e = entries[key];
      e.items = key;
      e.hits += hit.hits;
      e.pageViews += hit.pageViews;
      e.bytes += hit.bytes;
      e.visitors = 1;
    }
  }
  return entries;
}

// The checker's entry lines the converted database must hold, counted from
// the hits: (date/time, page) with its distinct visitors, and (page,
// date/time) without visitors.
std::set<std::string> ExpectedEntries(const std::vector<Hit> &hits, bool hitsCounted) {
  struct Totals {
    uint64_t hits = 0, pageViews = 0;
    double bytes = 0;
    std::set<uint32_t> visitors;
  };
  std::map<std::pair<int, std::vector<uint32_t>>, Totals> totals;
  for (const Hit &hit : hits) {
    for (uint32_t d : DayLevels(hit.day))
      for (uint32_t p : PageLevels(hit.page)) {
        Totals &t = totals[{0, {d, p}}];
        t.hits += hitsCounted ? hit.hits : 0;
        t.pageViews += hit.pageViews;
        t.bytes += hit.bytes;
        t.visitors.insert(hit.visitor);
      }
    for (uint32_t p : PageLevels(hit.page))
      for (uint32_t d : DayLevels(hit.day)) {
        Totals &t = totals[{1, {p, d}}];
        t.hits += hitsCounted ? hit.hits : 0;
        t.pageViews += hit.pageViews;
        t.bytes += hit.bytes;
      }
  }
  std::set<std::string> lines;
  for (const auto &[key, t] : totals) {
    std::string text = "group " + std::to_string(key.first) + " (";
    for (size_t k = 0; k < key.second.size(); k++) text += (k ? "," : "") + std::to_string(key.second[k]);
    char counts[160];
    std::snprintf(counts, sizeof counts, "): hits %llu, page views %llu, bytes %.0f, visitors %zu",
                  static_cast<unsigned long long>(t.hits), static_cast<unsigned long long>(t.pageViews),
                  t.bytes, t.visitors.size());
    lines.insert(text + counts);
  }
  return lines;
}

const std::vector<Hit> kHits = {
    {4, 3, 2, 3, 2, 300},  {4, 4, 3, 1, 1, 100}, {5, 3, 2, 2, 2, 250},
    {5, 4, 4, 5, 0, 1000}, {5, 2, 3, 1, 1, 7},
};

// How the old database is written.
struct OldDatabase {
  int version = 6;
  bool olderFolders = false;     // "hits_by_page[_grp_1]" folders
  bool duplicateDay = false;     // two compact items of 10/Mar/2024
  bool collidingGroups = false;  // a second group (date/time, page)
  bool onlyVisitorTotals = false;
  std::vector<old_db::Layout> layouts = {{6, {1, 1, 1}, 2, 1, 1, 1}, {6, {2, 1}, 8, 4, 2, 4}};
};

const char kLogFields[] = R"(lfi
  standard
  "hostname" "flat" 1 0 "" f f f collapsed
  "date/time" "date/time" 4 1 "" f f f collapsed
  "page" "page" 5 2 "/?" t t f collapsed
  "server response" "flat" 6 0 "" f f f collapsed
  "size" "size" 7 0 "" f f f collapsed
  field_end
)";

class ConvertDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.File("info"));
    database_ = dir_.File("conv-db");
    old_ = database_ + "-6.1";
    WriteFile(dir_.File("conv.cfg"), "log_source_url \"" + dir_.File("conv.log") +
                                         "\"\ndatabase_directory \"" + database_ + "\"\n" +
                                         kCommonLogFormatOptions + R"(log_field_info
  standard
  "hostname" flat 1 0 "" false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "page" page 5 2 "/?" true true false ""
  "server response" flat 6 0 "" false false false ""
  "size" size 7 0 "" false false false ""
  field_end
database_field_info
  standard
  "page" 0 0 false ""
  "server response" 0 2 false ""
  "date/time" 0 3 false ""
  field_end
cross_reference_groups
  "date/time" page xref_group_end
  "date/time" "server response" xref_group_end
  xref_groups_end
)");
  }

  void WriteOld(const OldDatabase &o, const std::vector<Hit> &hits) {
    std::string groups = "cross_reference_groups\n  \"date/time\" page \"visitor id\" xref_group_end\n";
    if (o.collidingGroups) groups += "  \"date/time\" page xref_group_end\n";
    groups += "  page \"date/time\" xref_group_end\nxref_groups_end\n";
    old_db::Write(old_ + "/config", std::string("sle 0\n") + kLogFields +
                                        "nds 2\nch t\ncpv t\ncb t\ncv t\ndfi\n  standard\n"
                                        "  \"page\" 0 0 f collapsed\n  \"date/time\" 0 3 f collapsed\n"
                                        "  \"visitor id\" 0 2 f collapsed\n  field_end\n" +
                                        groups);
    old_db::Write(old_ + "/info", "processed_filenames \"/var/log/old.log\"\n");
    old_db::Write(old_ + "/seendata", "16384\n16384\n0123456789abcdef0123456789abcdef\n");
    old_db::Write(old_ + "/lastoperation", "<b>then:</b> built");
    old_db::Write(old_ + "/items_dbfield0", old_db::ItemsFile(PageItems()));
    old_db::Write(old_ + "/items_dbfield1", old_db::ItemsFile(DateTimeItems(o.duplicateDay)));
    old_db::Write(old_ + "/items_dbfield2", old_db::ItemsFile(VisitorItems()));
    old_db::Write(old_ + "/hierarchy_dbfield0", old_db::HierarchyFile({{1, {2}}, {2, {3, 4}}}));
    old_db::Write(old_ + "/hierarchy_dbfield1",
                  o.duplicateDay ? old_db::HierarchyFile({{1, {2}}, {2, {3}}, {3, {4, 5, 6}}})
                                 : old_db::HierarchyFile({{1, {2}}, {2, {3}}, {3, {4, 5}}}));
    old_db::Write(old_ + "/hierarchy_dbfield2", old_db::HierarchyFile({{1, {2, 3, 4}}}));
    uint32_t lastDay = o.duplicateDay ? 6 : 5;
    for (uint32_t day = 4; day <= lastDay; day++)
      old_db::Write(old_ + "/RawSessionData/" + std::to_string(day), DayRecords(day));
    // The groups' segments: every entry in segment 1, segment 0 empty; a
    // chunk file of each segment beside it, which nothing reads.
    std::vector<std::map<std::vector<uint32_t>, old_db::Entry>> groupEntries = {OldEntries(hits, true),
                                                                                OldEntries(hits, false)};
    if (o.collidingGroups) groupEntries.insert(groupEntries.begin() + 1, {});
    for (size_t g = 0; g < groupEntries.size(); g++) {
      std::string folder = o.olderFolders ? old_ + "/hits_by_page" + (g ? "_grp_" + std::to_string(g) : "")
                                          : old_ + "/hits_xrefgroup" + std::to_string(g);
      std::vector<old_db::Entry> entries;
      for (auto &[key, entry] : groupEntries[g])
        if (!o.onlyVisitorTotals || (g == 0 && key[2] == 1)) entries.push_back(entry);
      old_db::Layout layout = o.layouts[std::min<size_t>(g == 0 ? 0 : 1, o.layouts.size() - 1)];
      if (o.collidingGroups && g == 1) layout = {6, {1, 1}, 2, 1, 1, 1};
      layout.version = o.version;
      old_db::Layout emptyLayout = layout;
      emptyLayout.slots = 3;
      old_db::Write(folder + "/db0", old_db::SegmentFile(emptyLayout, {}));
      old_db::Write(folder + "/db1", old_db::SegmentFile(layout, entries));
      old_db::Write(folder + "/db0_buf_cmplt", "not a segment");
      old_db::Write(folder + "/db1_buf_thrd2_cmplt_7", "neither is this");
    }
  }

  RunResult Convert() {
    return RunQuarvel(QUARVEL_EXE, {"-rfcf", dir_.File("conv.cfg"), "-cm", "convert_61_database", "-v", "0"},
                      {{"LOGANALYSISINFODIR", dir_.File("info")}});
  }

  // A current database built from a small log, which a failed conversion
  // must leave as it is.
  void BuildCurrent() {
    WriteFile(dir_.File("conv.log"),
              "10.1.1.1 - - [01/Feb/2024:10:00:00 +0000] \"GET /x.html HTTP/1.1\" 200 10\n");
    RunResult run =
        RunQuarvel(QUARVEL_EXE, {"-rfcf", dir_.File("conv.cfg"), "-cm", "create_database", "-v", "0"},
                   {{"LOGANALYSISINFODIR", dir_.File("info")}});
    ASSERT_EQ(run.status, 0) << run.output;
  }

  std::set<std::string> Entries() {
    std::string output = RunQuarvel(QUARVEL_DBCHECK, {"--entries", database_}).output;
    std::set<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = output.substr(start, end - start);
      if (line.rfind("group ", 0) == 0 && line.find(" (") != std::string::npos &&
          line.find("): hits") != std::string::npos)
        lines.insert(line);
    }
    return lines;
  }

  TempDir dir_;
  std::string database_, old_;
};

TEST_F(ConvertDatabaseTest, OldDatabasesConvertIntoWhatTheirHitsCountTo) {
  struct Case {
    const char *name;
    OldDatabase old;
    bool hitsCounted;
  } cases[] = {
      {"version 6, narrow and wide fields", {}, true},
      {"version 6, the bytes as doubles in one group",
       {6, false, false, false, false, {{6, {1, 1, 1}, 8, 2, 0, 4}, {6, {4, 1}, 2, 1, 1, 1}}},
       true},
      {"version 4: no hits, page views and bytes kept",
       {4, false, false, false, false, {{4, {1, 2, 1}, 4, 1}, {4, {1, 1}, 2, 2}}},
       false},
      {"the older hits folders", {6, true}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(database_);
    std::filesystem::remove_all(old_);
    WriteOld(c.old, kHits);
    auto oldBefore = Snapshot(old_);
    RunResult run = Convert();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Entries(), ExpectedEntries(kHits, c.hitsCounted));
    std::string check = RunQuarvel(QUARVEL_DBCHECK, {database_}).output;
    EXPECT_NE(check.find("\nOK\n"), std::string::npos) << check;
    EXPECT_TRUE(Snapshot(old_) == oldBefore) << "the old database changed";
    EXPECT_FALSE(Exists(database_ + "__su"));
    // The date/time items are text now, under their old numbers.
    std::string dates =
        RunQuarvel(QUARVEL_EXE, {"-rfcf", dir_.File("conv.cfg"), "-ps", "true", "date/time", "-v", "0"},
                   {{"LOGANALYSISINFODIR", dir_.File("info")}})
            .output;
    EXPECT_NE(dates.find("\"10/Mar/2024 __:__:__\" (4)"), std::string::npos) << dates;
    EXPECT_NE(dates.find("\"11/Mar/2024 __:__:__\" (5)"), std::string::npos) << dates;
    // The other files are the old ones.
    EXPECT_EQ(ReadFile(database_ + "/info"), ReadFile(old_ + "/info"));
    EXPECT_EQ(ReadFile(database_ + "/seendata"), ReadFile(old_ + "/seendata"));
    EXPECT_EQ(ReadFile(database_ + "/RawSessionData/5"), DayRecords(5));
    EXPECT_NE(ReadFile(database_ + "/lastoperation").find("Converted the version 6.1 database"),
              std::string::npos);
  }
}

TEST_F(ConvertDatabaseTest, EntriesOfEveryVisitorAtOnceAreSkipped) {
  OldDatabase old;
  old.onlyVisitorTotals = true;
  WriteOld(old, kHits);
  RunResult run = Convert();
  ASSERT_EQ(run.status, 0) << run.output;
  // Nothing was added, and still every segment has its file.
  EXPECT_TRUE(Entries().empty());
  std::string check = RunQuarvel(QUARVEL_DBCHECK, {database_}).output;
  EXPECT_NE(check.find("group 0: 2 segment files, 0 entries"), std::string::npos) << check;
  EXPECT_NE(check.find("\nOK\n"), std::string::npos) << check;
}

TEST_F(ConvertDatabaseTest, TwoOldItemsOfOneDateBecomeOne) {
  OldDatabase old;
  old.duplicateDay = true;
  // Item 5 is a second 10/Mar/2024, and 11/Mar/2024 is item 6: the first
  // hit is filed under the second item of its day.
  std::vector<Hit> hits = kHits;
  for (Hit &hit : hits) hit.day = hit.day == 5 ? 6 : hit.day;
  hits[0].day = 5;
  WriteOld(old, hits);
  RunResult run = Convert();
  ASSERT_EQ(run.status, 0) << run.output;
  // The entries of the second item count under the first; the items after
  // it move down by one.
  EXPECT_EQ(Entries(), ExpectedEntries(kHits, true));
  std::string dates =
      RunQuarvel(QUARVEL_EXE, {"-rfcf", dir_.File("conv.cfg"), "-ps", "true", "date/time", "-v", "0"},
                 {{"LOGANALYSISINFODIR", dir_.File("info")}})
          .output;
  EXPECT_NE(dates.find("\"10/Mar/2024 __:__:__\" (4)"), std::string::npos) << dates;
  EXPECT_NE(dates.find("\"11/Mar/2024 __:__:__\" (5)"), std::string::npos) << dates;
  EXPECT_EQ(dates.find("(6)"), std::string::npos) << dates;
  EXPECT_EQ(ReadFile(database_ + "/RawSessionData/4"), DayRecords(4) + DayRecords(5));
  EXPECT_EQ(ReadFile(database_ + "/RawSessionData/5"), DayRecords(6));
  EXPECT_FALSE(Exists(database_ + "/RawSessionData/6"));
  std::string check = RunQuarvel(QUARVEL_DBCHECK, {database_}).output;
  EXPECT_NE(check.find("\nOK\n"), std::string::npos) << check;
}

// A conversion puts a whole database in place of the current one, so a
// current database that an update in place left half done is no obstacle,
// and the converted one carries no mark of that update.
TEST_F(ConvertDatabaseTest, ADatabaseAnUpdateLeftHalfDoneIsReplacedWhole) {
  BuildCurrent();
  WriteFile(database_ + "/update_in_progress", "An update of this database started.\n");
  WriteOld({}, kHits);
  RunResult run = Convert();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(Exists(database_ + "/update_in_progress"));
  EXPECT_EQ(Entries(), ExpectedEntries(kHits, true));
  std::string check = RunQuarvel(QUARVEL_DBCHECK, {database_}).output;
  EXPECT_NE(check.find("\nOK\n"), std::string::npos) << check;
  // An update can read it.
  run = RunQuarvel(QUARVEL_EXE, {"-rfcf", dir_.File("conv.cfg"), "-cm", "update_database", "-v", "0"},
                   {{"LOGANALYSISINFODIR", dir_.File("info")}});
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(ConvertDatabaseTest, FailedConversionsLeaveBothDatabasesAsTheyWere) {
  struct Case {
    const char *name;
    OldDatabase old;
    std::function<void(const std::string &old)> damage;
    const char *said;
    const char *notSaid = nullptr;
  } cases[] = {
      {"no old database",
       {},
       [](const std::string &old) { std::filesystem::remove_all(old); },
       "-6.1/ (it holds no file config)"},
      {"a missing segment",
       {},
       [](const std::string &old) { std::filesystem::remove(old + "/hits_xrefgroup1/db1"); },
       "Unable to read a critical database file"},
      {"a damaged header",
       {},
       [](const std::string &old) {
         std::string bytes = ReadFile(old + "/hits_xrefgroup0/db1");
         bytes[0] = 40;
         WriteFile(old + "/hits_xrefgroup0/db1", bytes);
       },
       "hits_xrefgroup0/db1 is damaged",
       "Please rebuild"},
      {"a table cut short",
       {},
       [](const std::string &old) {
         std::string bytes = ReadFile(old + "/hits_xrefgroup1/db1");
         WriteFile(old + "/hits_xrefgroup1/db1", bytes.substr(0, bytes.size() - 2));
       },
       "is too short"},
      {"an entry naming an item the table lacks",
       {},
       [](const std::string &old) {
         std::string bytes = ReadFile(old + "/hits_xrefgroup0/db1");
         bytes[1 + 19 + 1] = 99;  // the first entry's date/time item
         WriteFile(old + "/hits_xrefgroup0/db1", bytes);
       },
       "names item 99"},
      // The sessions of a day come from its file alone: a damaged one is
      // not carried into the new database.
      {"a raw session day that is no gzip stream",
       {},
       [](const std::string &old) { WriteFile(old + "/RawSessionData/5", "records of day item 5"); },
       "The version 6.1 database file ",
       "Please rebuild"},
      {"a raw session day cut short",
       {},
       [](const std::string &old) {
         std::string bytes = ReadFile(old + "/RawSessionData/4");
         WriteFile(old + "/RawSessionData/4", bytes.substr(0, bytes.size() - 5));
       },
       "conv-db-6.1/RawSessionData/4 is damaged: it is cut short (its last gzip member ends early).  The old "
       "database cannot be converted"},
      {"a missing item table",
       {},
       [](const std::string &old) { std::filesystem::remove(old + "/items_dbfield2"); },
       "Unable to read file"},
      {"groups that become one",
       {6, false, false, true},
       nullptr,
       "(date/time, page, visitor id) and (date/time, page)"},
      // The old files, read from the new database's copy, are named as the
      // old database's.
      {"an item table cut short",
       {},
       [](const std::string &old) {
         std::string bytes = ReadFile(old + "/items_dbfield0");
         WriteFile(old + "/items_dbfield0", bytes.substr(0, bytes.size() / 2));
       },
       "conv-db-6.1/items_dbfield0"},
      {"an item table of an unknown version",
       {},
       [](const std::string &old) {
         std::string bytes = ReadFile(old + "/items_dbfield2");
         bytes[0] = 9;
         WriteFile(old + "/items_dbfield2", bytes);
       },
       "conv-db-6.1/items_dbfield2: expected version 6, found version 9.  This file of the version 6.1 "
       "database cannot be converted",
       "convert_61_database"},
      {"a hierarchy cut short",
       {},
       [](const std::string &old) {
         std::string bytes = ReadFile(old + "/hierarchy_dbfield1");
         WriteFile(old + "/hierarchy_dbfield1", bytes.substr(0, bytes.size() - 3));
       },
       "conv-db-6.1/hierarchy_dbfield1"},
      {"a segment of an unknown version",
       {},
       [](const std::string &old) {
         std::string bytes = ReadFile(old + "/hits_xrefgroup0/db1");
         bytes[1] = 5;
         WriteFile(old + "/hits_xrefgroup0/db1", bytes);
       },
       "conv-db-6.1/hits_xrefgroup0/db1: expected version 6, found version 5.  This file of the version 6.1 "
       "database cannot be converted",
       "convert_61_database"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(database_);
    std::filesystem::remove_all(old_);
    BuildCurrent();
    WriteOld(c.old, kHits);
    if (c.damage) c.damage(old_);
    auto current = Snapshot(database_), old = Snapshot(old_);
    RunResult run = Convert();
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    if (c.notSaid) {
      EXPECT_EQ(run.output.find(c.notSaid), std::string::npos) << run.output;
    }
    EXPECT_TRUE(Snapshot(database_) == current) << "the current database changed";
    EXPECT_TRUE(Snapshot(old_) == old) << "the old database changed";
    EXPECT_FALSE(Exists(database_ + "__su"));
  }
}

}  // namespace
