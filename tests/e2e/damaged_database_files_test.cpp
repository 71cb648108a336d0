// Damaged database files as the command line and the database checker meet
// them: a segment entry whose key names an item its field does not hold
// (one byte of the file changed), an "info" file that is not a list of
// names and values, single bytes changed all over the files of the
// wizard's profile, a segment cut short and damaged raw session days.
// Each is a damaged database file named with what is wrong and what to do,
// exit status 1, never a table that silently lacks a row or holds a wrong
// figure, a message about a language module or a check that says OK.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "build_profile.h"
#include "database/database_layout.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_info::SampleProfile;
using test_files::Exists;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

class DamagedDatabaseFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info_ = dir_.File("info") + "/";
    std::filesystem::create_directories(info_ + "Configs");
    std::string log;
    for (const char *page : {"/a.html", "/b.html", "/c.html"})
      log +=
          "192.0.2.1 - - [10/Mar/2024:13:00:00 +0000] \"GET " + std::string(page) + " HTTP/1.1\" 200 100\n";
    WriteFile(dir_.File("access.log"), log);
    // The pages alone, in one group.
    WriteFile(info_ + "Configs/site", "log_source_url \"" + dir_.File("access.log") + "\"\n" +
                                          kCommonLogFormatFields + DatabaseFields({{"page", 0, 2}}) +
                                          CrossReferenceGroups({"page"}) + R"(count_hits true
use_progress_bar false
)" + e2e_statistics::ViewInfo(e2e_statistics::TableView("Pages", "page")));
    RunResult build = Quarvel({"-cm", "create_database"});
    ASSERT_EQ(build.status, 0) << build.output;
    database_ = info_ + "Databases/site/";
  }
  RunResult Quarvel(std::vector<std::string> words) {
    words.insert(words.begin(), {"-rfcf", "site"});
    return RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info_}});
  }
  RunResult Check() { return RunQuarvel(QUARVEL_DBCHECK, {database_}); }

  TempDir dir_;
  std::string info_, database_;
};

TEST_F(DamagedDatabaseFilesTest, AnEntryNamingNoItemIsADamagedFile) {
  RunResult intact = Quarvel({"-cm", "export_view_table", "-asv", "0"});
  ASSERT_EQ(intact.status, 0) << intact.output;
  ASSERT_TRUE(Has(intact.output, "\n/b.html,1\n")) << intact.output;

  // The first used entry of each of the group's segments gets item 200 of
  // the three pages (and the root) in its key.
  int changedSegments = 0;
  for (const auto &entry : std::filesystem::directory_iterator(database_ + "hits_xrefgroup0")) {
    const std::string name = entry.path().filename().string();
    if (name.find('_') != std::string::npos) continue;
    bool changed = false;
    std::string bytes = ReadFile(entry.path().string());
    if (bytes.size() < 2) continue;
    const unsigned headerLength = static_cast<unsigned char>(bytes[0]);
    const unsigned char *header = reinterpret_cast<const unsigned char *>(bytes.data()) + 1;
    const uint32_t slots = dblayout::GetU32(header + dblayout::kHeaderNumSlotsOffset);
    unsigned entryLength = 1;  // the flag, then the widths of the fields
    for (unsigned f = dblayout::kHeaderWidthsOffset; f < headerLength; f++) entryLength += header[f];
    ASSERT_EQ(header[dblayout::kHeaderWidthsOffset], 1u) << "a page number of one byte";
    for (uint32_t s = 0; s < slots && !changed; s++) {
      const size_t at = 1 + headerLength + static_cast<size_t>(s) * entryLength;
      if (at + 1 >= bytes.size() || bytes[at] == 0) continue;
      bytes[at + 1] = static_cast<char>(200);
      changed = true;
    }
    if (changed) {
      WriteFile(entry.path().string(), bytes);
      changedSegments++;
    }
  }
  ASSERT_GE(changedSegments, 3);

  RunResult run = Quarvel({"-cm", "export_view_table", "-asv", "0"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(Has(run.output, "is damaged: an entry names item 200 of the database field 0, which holds"))
      << run.output;
  EXPECT_TRUE(Has(run.output, "Please rebuild the database")) << run.output;
  RunResult hits = Quarvel({"-gh", "t", "-f", "singlefilter:page:/b.html"});
  EXPECT_EQ(hits.status, 1) << hits.output;
}

TEST_F(DamagedDatabaseFilesTest, AnInfoFileThatIsNoListOfValuesIsADamagedFile) {
  ASSERT_EQ(Check().status, 0) << Check().output;
  struct Case {
    const char *name, *text, *reason;
  } cases[] = {
      {"a name without its value", "processed_filenames\n",
       "the entry \"processed_filenames\" has no value after its name"},
      {"an unterminated quote", "processed_filenames \"|!|/x.log\n", "Unterminated quote"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(database_ + "info", c.text);
    const std::string damaged = "The database file " + database_ + "info is damaged: ";
    RunResult run = Quarvel({"-gh", "t"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, damaged + c.reason)) << run.output;
    EXPECT_FALSE(Has(run.output, "language module")) << run.output;
    RunResult check = Check();
    EXPECT_EQ(check.status, 1) << check.output;
    EXPECT_TRUE(Has(check.output, damaged + c.reason)) << check.output;
    EXPECT_FALSE(Has(check.output, "\nOK\n")) << check.output;
  }
}

// A segment file as its header lays it out.
struct SegmentFile {
  explicit SegmentFile(const std::string &path) : bytes(ReadFile(path)) {
    if (bytes.size() < 2) return;
    headerLength = static_cast<unsigned char>(bytes[0]);
    const auto *header = reinterpret_cast<const unsigned char *>(bytes.data()) + 1;
    itemFields = header[dblayout::kHeaderFieldCountOffset];
    slots = dblayout::GetU32(header + dblayout::kHeaderNumSlotsOffset);
    unsigned at = 1;
    for (unsigned f = dblayout::kHeaderWidthsOffset; f < headerLength; f++) {
      widths.push_back(header[f]);
      offsets.push_back(at);
      at += header[f];
    }
    entryLength = at;
  }
  size_t Slot(uint32_t s) const { return 1 + headerLength + static_cast<size_t>(s) * entryLength; }
  bool Used(uint32_t s) const { return Slot(s) < bytes.size() && bytes[Slot(s)] != 0; }
  // An integer field of the entry in slot s (items first, then the totals).
  uint64_t Field(uint32_t s, unsigned f) const {
    uint64_t v = 0;
    for (unsigned b = widths[f]; b-- > 0;)
      v = v << 8 | static_cast<unsigned char>(bytes[Slot(s) + offsets[f] + b]);
    return v;
  }
  // Where byte b of field f of the entry in slot s lies in the file.
  size_t At(uint32_t s, unsigned f, unsigned b) const { return Slot(s) + offsets[f] + b; }
  unsigned Total(unsigned which) const { return itemFields + which; }

  std::string bytes;
  unsigned headerLength = 0, itemFields = 0, entryLength = 0;
  uint32_t slots = 0;
  std::vector<unsigned> widths, offsets;
};

// The bundled Common Log Format sample under the profile the wizard makes
// for it (hits, page views, bandwidth and visitors counted, date/time
// cross-referenced with every field), built by the real program.
class WizardProfileDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info_ = dir_.File("info") + "/";
    std::filesystem::create_directories(info_ + "Configs");
    std::filesystem::create_directories(dir_.File("logs"));
    std::filesystem::copy_file(e2e_info::kSamples + "access_common.log", dir_.File("logs/access_common.log"));
    WriteFile(info_ + "Configs/sample", SampleProfile("sample_common.cfg", dir_.File("logs"), info_));
    RunResult build = Quarvel({"-cm", "create_database"});
    ASSERT_EQ(build.status, 0) << build.output;
    database_ = info_ + "Databases/sample/";
    // The overview and the Pages view, by what they export.
    for (int v = 0; v < 40 && (overview_ < 0 || pages_ < 0); v++) {
      RunResult view = Quarvel({"-cm", "export_view_table", "-asv", std::to_string(v)});
      if (view.status == 0 && view.output.rfind("Total hits,", 0) == 0) overview_ = v;
      if (view.status == 0 && Has(view.output, "The pages and other files requested,")) pages_ = v;
    }
    ASSERT_GE(overview_, 0);
    ASSERT_GE(pages_, 0);
  }
  RunResult Quarvel(std::vector<std::string> words) {
    words.insert(words.begin(), {"-rfcf", "sample"});
    words.insert(words.end(), {"-v", "0"});
    return RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info_}});
  }
  RunResult Check() { return RunQuarvel(QUARVEL_DBCHECK, {database_}); }
  // The figures a user reads: the overview and the Pages view; the status
  // is 1 when either run fails.
  RunResult Figures() {
    RunResult figures;
    figures.status = 0;
    for (int view : {overview_, pages_}) {
      RunResult run = Quarvel({"-cm", "export_view_table", "-asv", std::to_string(view)});
      figures.output += run.output;
      if (run.status != 0) figures.status = run.status;
    }
    return figures;
  }
  // The hits folder of the group of the pages (and the date/time), from the
  // database's own list of groups.
  std::string PagesFolder() {
    std::string config = ReadFile(database_ + "config");
    size_t at = config.find("cross_reference_groups");
    int group = 0;
    for (size_t line = config.find('\n', at); line != std::string::npos; line = config.find('\n', line + 1)) {
      std::string next = config.substr(line + 1, config.find('\n', line + 1) - line - 1);
      if (next.find("xref_groups_end") != std::string::npos) break;
      if (next.find(" page ") != std::string::npos || next.rfind("  page ", 0) == 0) break;
      group++;
    }
    return database_ + "hits_xrefgroup" + std::to_string(group) + "/";
  }
  // A segment of the pages' group and the slot of an entry of one page over
  // the whole data (the date/time at its root) that counts some page views,
  // each a hit, from more than one visitor.
  void FindPageEntry(std::string &path, uint32_t &slot) {
    for (const auto &entry : std::filesystem::directory_iterator(PagesFolder())) {
      SegmentFile segment(entry.path().string());
      if (segment.itemFields != 2 || segment.widths.size() != segment.itemFields + 5) continue;
      for (uint32_t s = 0; s < segment.slots; s++) {
        if (!segment.Used(s) || segment.Field(s, 0) == 1 || segment.Field(s, 1) != 1) continue;
        const uint64_t pageViews = segment.Field(s, segment.Total(dblayout::kPageViewsField));
        const uint64_t hits = segment.Field(s, segment.Total(dblayout::kHitsField));
        const uint64_t visitors = segment.Field(s, segment.Total(dblayout::kVisitorsField));
        if (pageViews >= 5 && pageViews < 100 && hits == pageViews && visitors >= 2 &&
            segment.widths[segment.Total(dblayout::kBytesField)] == 4 &&
            segment.widths[segment.Total(dblayout::kHitsField)] == 2 &&
            segment.widths[segment.Total(dblayout::kPageViewsField)] == 2) {
          path = entry.path().string();
          slot = s;
          return;
        }
      }
    }
  }

  TempDir dir_;
  std::string info_, database_;
  int overview_ = -1, pages_ = -1;
};

// One byte changed anywhere in the database's files: the program reads the
// figures it read before, or refuses the database naming the damaged file
// and saying to rebuild it; it never shows another figure.  The checker
// names every change that the files' own structure can tell.
TEST_F(WizardProfileDamageTest, AChangedByteGivesTheRightFiguresOrNamesTheDamagedFile) {
  const RunResult intact = Figures();
  ASSERT_EQ(intact.status, 0) << intact.output;
  ASSERT_TRUE(Has(Check().output, "\nOK\n")) << Check().output;
  std::string segmentPath;
  uint32_t slot = 0;
  FindPageEntry(segmentPath, slot);
  ASSERT_FALSE(segmentPath.empty()) << "no entry of a page with page views from several visitors";
  const SegmentFile segment(segmentPath);
  auto total = [&](unsigned which, unsigned b) { return segment.At(slot, segment.Total(which), b); };
  uint32_t freeSlot = 0;
  while (segment.Used(freeSlot)) freeSlot++;
  const uint64_t hits = segment.Field(slot, segment.Total(dblayout::kHitsField));
  // The highest bit of the hits: cleared, fewer hits than page views.
  unsigned char hitsTopBit = 1;
  while (hitsTopBit * 2u <= (hits & 0xff)) hitsTopBit = static_cast<unsigned char>(hitsTopBit * 2);
  std::string pageItems;
  for (int f = 0; pageItems.empty() && Exists(database_ + "items_dbfield" + std::to_string(f)); f++)
    if (Has(ReadFile(database_ + "items_dbfield" + std::to_string(f)), "/about.html"))
      pageItems = database_ + "items_dbfield" + std::to_string(f);
  ASSERT_FALSE(pageItems.empty());
  const size_t aboutText = ReadFile(pageItems).find("/about.html");
  const std::string pageHierarchy =
      database_ + "hierarchy_dbfield" + pageItems.substr(pageItems.rfind("dbfield") + 7);
  const size_t pool =
      dblayout::GetU32(reinterpret_cast<const unsigned char *>(ReadFile(pageItems).data()) + 1);
  // The hierarchy's lists: the second length of its last list, and the
  // visitor lists' last element, a list's largest visitor.
  const std::string hierarchyBytes = ReadFile(pageHierarchy);
  const size_t lists = dblayout::GetU32(reinterpret_cast<const unsigned char *>(hierarchyBytes.data()) + 1);
  const size_t lastSecondLength = 5 + 4 * lists + 4 * (lists - 1);
  ASSERT_LT(lastSecondLength, hierarchyBytes.size());
  const size_t lastVisitor = segment.bytes.size() - 4;
  ASSERT_GT(lastVisitor, segment.Slot(segment.slots) + 5);

  enum Outcome { kRightFigures, kNamed };
  struct Case {
    const char *name;
    std::string file;
    size_t at;
    unsigned char mask;  // the byte becomes itself xor mask
    Outcome program;
    bool checkerNames;
  } cases[] = {
      {"the segment's header length", segmentPath, 0, 0x01, kNamed, true},
      {"the segment's version", segmentPath, 1 + dblayout::kHeaderVersionOffset, 0xff, kNamed, true},
      {"the segment's key width", segmentPath, 1 + dblayout::kHeaderFieldCountOffset, 0x03, kNamed, true},
      {"the segment's entry count", segmentPath, 1 + dblayout::kHeaderNumEntriesOffset, 0x01, kNamed, true},
      {"the segment's width of a key field", segmentPath, 1 + dblayout::kHeaderWidthsOffset, 0xff, kNamed,
       true},
      {"an entry's flag", segmentPath, segment.Slot(slot), 0xff, kNamed, true},
      {"an entry's page", segmentPath, segment.At(slot, 0, 0), 0xff, kNamed, true},
      {"an entry's date/time", segmentPath, segment.At(slot, 1, 0), 0xff, kNamed, true},
      {"an entry's bytes, high", segmentPath, total(dblayout::kBytesField, 3), 0xff, kNamed, true},
      {"an entry's page views, low", segmentPath, total(dblayout::kPageViewsField, 0), 0xff, kNamed, true},
      {"an entry's page views, high", segmentPath, total(dblayout::kPageViewsField, 1), 0xff, kNamed, true},
      {"an entry's visitors, low", segmentPath, total(dblayout::kVisitorsField, 0), 0xff, kNamed, true},
      {"an entry's visitors, high", segmentPath, total(dblayout::kVisitorsField, 1), 0xff, kNamed, true},
      {"an entry's visitor list", segmentPath, total(dblayout::kVisitorListField, 0), 0x01, kRightFigures,
       true},
      {"an entry's hits, fewer than its page views", segmentPath, total(dblayout::kHitsField, 0), hitsTopBit,
       kNamed, true},
      {"an entry's hits, high", segmentPath, total(dblayout::kHitsField, 1), 0xff, kNamed, true},
      {"a free slot", segmentPath, segment.Slot(freeSlot) + 1, 0xff, kRightFigures, true},
      {"the visitor lists' version", segmentPath, segment.Slot(segment.slots), 0xff, kRightFigures, true},
      // A visitor millions above the visitor id field's items, in a list
      // these unfiltered figures do not read.
      {"a visitor beyond the visitor ids", segmentPath, lastVisitor + 2, 0x40, kRightFigures, true},
      {"the items file's version", pageItems, 0, 0xff, kNamed, true},
      {"a page's text", pageItems, aboutText + 2, 0x01, kNamed, true},
      {"the item count", pageItems, 5 + pool, 0x01, kNamed, true},
      {"the hierarchy's version", pageHierarchy, 0, 0xff, kNamed, true},
      {"a hierarchy list's length", pageHierarchy, 17, 0xff, kNamed, true},
      {"a hierarchy list's second length", pageHierarchy, lastSecondLength, 0x02, kNamed, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string good = ReadFile(c.file);
    ASSERT_LT(c.at, good.size());
    std::string bad = good;
    bad[c.at] = static_cast<char>(bad[c.at] ^ c.mask);
    WriteFile(c.file, bad);
    RunResult figures = Figures();
    if (c.program == kRightFigures) {
      EXPECT_EQ(figures.status, 0) << figures.output;
      EXPECT_EQ(figures.output, intact.output);
    } else {
      EXPECT_EQ(figures.status, 1) << figures.output;
      EXPECT_TRUE(Has(figures.output, c.file)) << figures.output;
      EXPECT_TRUE(Has(figures.output, "ebuild")) << "says what to do:\n" << figures.output;
    }
    if (c.checkerNames) {
      RunResult check = Check();
      EXPECT_EQ(check.status, 1) << check.output;
      EXPECT_TRUE(Has(check.output, c.file)) << check.output;
    }
    WriteFile(c.file, good);
  }
  EXPECT_EQ(Figures().output, intact.output);
}

// A total changed within every bound an entry keeps (a few more bytes or
// hits, still no more than the whole data's) reads like a true one; the
// checker finds it against the other levels and groups, which count the
// same hits.
TEST_F(WizardProfileDamageTest, TheCheckerNamesTotalsChangedWithinTheirBounds) {
  std::string segmentPath;
  uint32_t slot = 0;
  FindPageEntry(segmentPath, slot);
  ASSERT_FALSE(segmentPath.empty());
  const SegmentFile segment(segmentPath);
  struct Case {
    const char *name;
    unsigned field;
    unsigned char mask;
  } cases[] = {
      {"bytes", dblayout::kBytesField, 0x01},
      {"more hits", dblayout::kHitsField, 0x40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string good = ReadFile(segmentPath);
    std::string bad = good;
    const size_t at = segment.At(slot, segment.Total(c.field), 0);
    bad[at] = static_cast<char>(bad[at] ^ c.mask);
    WriteFile(segmentPath, bad);
    RunResult check = Check();
    EXPECT_EQ(check.status, 1) << check.output;
    EXPECT_TRUE(Has(check.output, "DAMAGED")) << check.output;
    WriteFile(segmentPath, good);
  }
  EXPECT_EQ(Check().status, 0);
}

// A segment cut inside its table: a report names the file, says what is
// wrong and what to do, as an update does.
TEST_F(WizardProfileDamageTest, ASegmentCutShortIsNamedWithWhatToDo) {
  std::string segmentPath;
  uint32_t slot = 0;
  FindPageEntry(segmentPath, slot);
  ASSERT_FALSE(segmentPath.empty());
  const std::string good = ReadFile(segmentPath);
  WriteFile(segmentPath, good.substr(0, good.size() / 2));
  RunResult pages = Quarvel({"-cm", "export_view_table", "-asv", std::to_string(pages_)});
  EXPECT_EQ(pages.status, 1) << pages.output;
  EXPECT_TRUE(Has(pages.output, "The database segment file " + segmentPath + " is too short"))
      << pages.output;
  EXPECT_TRUE(Has(pages.output, "Please rebuild the database")) << pages.output;
  EXPECT_FALSE(Has(pages.output, "Short access chunk")) << pages.output;
  RunResult check = Check();
  EXPECT_EQ(check.status, 1) << check.output;
  EXPECT_TRUE(Has(check.output, segmentPath)) << check.output;
}

// A segment cut by ten bytes inside its visitor lists: every road that
// reads the lists of a filtered figure (the page, the export) names the
// file and says what to do, and so does the checker; none shows "-" for
// the visitors.  A road that reads no list shows its right figures.
TEST_F(WizardProfileDamageTest, AVisitorListCutShortIsNamedOnEveryRoad) {
  // A filter of several pages: the visitors of the whole page are the
  // union of their lists; each row of the Pages view is one page's.
  const std::vector<std::string> filter = {"-f", "matches:page:*.html"};
  auto run = [&](std::vector<std::string> words) {
    words.insert(words.end(), filter.begin(), filter.end());
    return Quarvel(words);
  };
  const std::vector<std::string> overviewExport = {"-cm", "export_view_table", "-asv",
                                                   std::to_string(overview_)};
  const std::vector<std::string> overviewPage = {"-cm", "view_statistics", "-asv", std::to_string(overview_)};
  const std::vector<std::string> pagesExport = {"-cm", "export_view_table", "-asv", std::to_string(pages_)};
  RunResult intact = run(overviewExport);
  ASSERT_EQ(intact.status, 0) << intact.output;
  ASSERT_TRUE(Has(intact.output, "Total visitors,")) << intact.output;
  ASSERT_FALSE(Has(intact.output, "Total visitors,-")) << intact.output;
  const RunResult intactPages = run(pagesExport);
  ASSERT_EQ(intactPages.status, 0) << intactPages.output;
  // Every segment of the pages' group, cut: the filter reads lists of many.
  std::vector<std::string> cut;
  for (const auto &entry : std::filesystem::directory_iterator(PagesFolder())) {
    const std::string path = entry.path().string();
    const SegmentFile segment(path);
    if (segment.bytes.size() < segment.Slot(segment.slots) + 5 + 10) continue;
    WriteFile(path, segment.bytes.substr(0, segment.bytes.size() - 10));
    cut.push_back(path);
  }
  ASSERT_FALSE(cut.empty());
  for (const std::vector<std::string> &road : {overviewExport, overviewPage}) {
    SCOPED_TRACE(road[1]);
    RunResult damaged = run(road);
    EXPECT_EQ(damaged.status, 1) << damaged.output;
    EXPECT_TRUE(std::any_of(cut.begin(), cut.end(), [&](const std::string &path) {
      return Has(damaged.output, "The database file " + path + " is damaged: ");
    })) << damaged.output;
    EXPECT_TRUE(Has(damaged.output, "its visitor lists are cut short")) << damaged.output;
    EXPECT_TRUE(Has(damaged.output, "Please rebuild the database")) << damaged.output;
    EXPECT_FALSE(Has(damaged.output, "Total visitors,-")) << damaged.output;
  }
  RunResult pages = run(pagesExport);
  EXPECT_EQ(pages.status, 0) << pages.output;
  EXPECT_EQ(pages.output, intactPages.output);
  RunResult check = Check();
  EXPECT_EQ(check.status, 1) << check.output;
  for (const std::string &path : cut) EXPECT_TRUE(Has(check.output, path + ": ")) << check.output;
}

// A profile that tracks sessions (the visitor id is the host) over three
// days of a log; its sessions overview counts the sessions.
class SessionDayDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    info_ = dir_.File("info") + "/";
    std::filesystem::create_directories(info_ + "Configs");
    std::string log;
    for (int day = 10; day <= 12; day++)
      for (int i = 0; i < 12; i++) {
        char line[200];
        std::snprintf(
            line, sizeof line,
            "192.0.2.%d - - [%02d/Mar/2024:%02d:%02d:00 +0000] \"GET /p%d.html HTTP/1.1\" 200 100\n",
            i % 4 + 1, day, 9 + i / 4 * 3, i * 5 % 60, i % 3);
        log += line;
      }
    WriteFile(dir_.File("access.log"), log);
    WriteFile(
        info_ + "Configs/site",
        "log_source_url \"" + dir_.File("access.log") + "\"\n" +
            CommonLogFormat({kHostnameLogField, kAuthenticatedUserLogField, kDateTimeLogField,
                             kOperationLogField, PathPageLogField("/?"), kServerResponseLogField,
                             kSizeLogField}) +
            "database_field_info\n  standard\n  \"page\" 0 0 false \"\"\n  \"date/time\" 0 3 false \"\"\n"
            "  \"visitor id\" 0 0 false \"\"\n  field_end\n" +
            LogFilters(kHostIsVisitorIdFilter) + R"(count_hits true
count_page_views true
count_visitors true
track_session_information true
use_progress_bar false
)" +
            e2e_statistics::ViewInfo(e2e_statistics::ViewOf(
                "Sessions", e2e_statistics::Subview("Sessions overview", "sessions_summary", "nofilters",
                                                    "page_views", "ViewSidebar,ViewMenu"))));
    RunResult build = Quarvel({"-cm", "create_database"});
    ASSERT_EQ(build.status, 0) << build.output;
    database_ = info_ + "Databases/site/";
  }
  RunResult Quarvel(std::vector<std::string> words) {
    words.insert(words.begin(), {"-rfcf", "site"});
    words.insert(words.end(), {"-v", "0"});
    return RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", info_}});
  }
  RunResult Sessions() { return Quarvel({"-cm", "export_view_table", "-asv", "0"}); }
  RunResult Check() { return RunQuarvel(QUARVEL_DBCHECK, {database_}); }

  TempDir dir_;
  std::string info_, database_;
};

// A day file deleted, cut, emptied or unreadable is named with the
// system's reason and what to do, by a session report and by the checker,
// instead of a count that lacks that day's sessions.
TEST_F(SessionDayDamageTest, ADamagedDayIsNamedNotLeftOut) {
  RunResult intact = Sessions();
  ASSERT_EQ(intact.status, 0) << intact.output;
  ASSERT_TRUE(Has(intact.output, "Total sessions,")) << intact.output;
  ASSERT_TRUE(Has(Check().output, "\nOK\n")) << Check().output;
  std::vector<std::string> days;
  for (const auto &entry : std::filesystem::directory_iterator(database_ + "RawSessionData"))
    days.push_back(entry.path().string());
  ASSERT_EQ(days.size(), 3u);
  std::sort(days.begin(), days.end());
  const std::string day = days[1];
  const std::string good = ReadFile(day);
  struct Case {
    const char *name;
    std::function<void()> damage;
    const char *reason;  // the program's
    const char *checkerReason;
  } cases[] = {
      {"deleted", [&] { std::filesystem::remove(day); }, "the file is missing", "missing"},
      {"cut", [&] { WriteFile(day, good.substr(0, good.size() / 2)); }, "it is cut short", "it is cut short"},
      {"emptied", [&] { WriteFile(day, ""); }, "it is empty", "it is empty"},
      {"a folder in its place",
       [&] {
         std::filesystem::remove(day);
         std::filesystem::create_directory(day);
       },
       std::strerror(EISDIR), std::strerror(EISDIR)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    RunResult run = Sessions();
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "Unable to read file " + day + ": " + c.reason)) << run.output;
    EXPECT_TRUE(Has(run.output, "-cm create_database")) << "says what to do:\n" << run.output;
    EXPECT_FALSE(Has(run.output, "Total sessions")) << run.output;
    RunResult check = Check();
    EXPECT_EQ(check.status, 1) << check.output;
    EXPECT_TRUE(Has(check.output, day + ": " + c.checkerReason)) << check.output;
    std::filesystem::remove_all(day);
    WriteFile(day, good);
  }
  EXPECT_EQ(Sessions().output, intact.output);
}

}  // namespace
