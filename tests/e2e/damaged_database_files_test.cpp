// Damaged database files as the command line and the database checker meet
// them: a segment entry whose key names an item its field does not hold
// (one byte of the file changed), and an "info" file that is not a list of
// names and values.  Each is a damaged database file, exit status 1, never
// a table that silently lacks a row, a message about a language module or
// a check that says OK.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_profile.h"
#include "database/database_layout.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunQuarvel;
using e2e_info::RunResult;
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
                                          kCommonLogFormatFields + R"(database_field_info
  standard
  "page" 0 2 false ""
  field_end
cross_reference_groups
  page xref_group_end
xref_groups_end
count_hits true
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

}  // namespace
