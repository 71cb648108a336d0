// The session analysis kept across requests over real HTTP: each request of
// the built-in server is a process of its own, so the analysis one request
// builds reaches the next only through its file in the database directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "auth_login_fixture.h"
#include "build_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_login::Has;
using test_files::WriteFile;

// 192.0.2.1 one visit of two pages, 192.0.2.2 two visits an hour apart.
const char kLines[] =
    "192.0.2.1 - - [10/Mar/2024:13:00:00 +0000] \"GET /index.html HTTP/1.1\" 200 100\n"
    "192.0.2.2 - - [10/Mar/2024:13:00:00 +0000] \"GET /index.html HTTP/1.1\" 200 100\n"
    "192.0.2.1 - - [10/Mar/2024:13:00:40 +0000] \"GET /b.html HTTP/1.1\" 200 100\n"
    "192.0.2.2 - - [10/Mar/2024:14:00:00 +0000] \"GET /b.html HTTP/1.1\" 200 100\n";

// Assembles the whole profile in memory. The log filter copies hostname into visitor id, so each
// host counts as one visitor, and extra goes in last, after view_info, which lets a test add an
// option line such as session_timeout without touching the rest.
std::string Profile(const std::string &log, const std::string &extra) {
  return "log_source_url \"" + log + "\"\n" + kCommonLogFormatOptions + R"(log_field_info
  standard
  "hostname" flat 1 0 "" false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "page" page 5 2 "/?" true true false ""
  "server response" flat 6 0 "" false false false ""
  field_end
database_field_info
  standard
  "page" 0 0 false ""
  "date/time" 0 3 false ""
  "visitor id" 0 0 false ""
  field_end
log_filters
  standard
  do_b "" "" "" "" "" copy_field "" "" "visitor id" hostname goto_next_filter "" "" "" "" ""
  filter_end
count_hits true
track_session_information true
use_progress_bar false
config_view_statistics_password ""
view_info
  standard
  "Entry pages"
    inherit
    collapsed
    "Entry pages" "entry_pages" "nofilters" true true visitors ViewSidebar,ViewMenu,SessionsColumn 10 20 0 collapsed 
    subview_end
  view_end
)" + extra;
}

class SessionCacheTest : public e2e_http::ServerTest {
 protected:
  // The order matters: the log and the profile must be on disk before create_database is run on
  // the profile by its name.
  void BeforeStart() override {
    WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    fs::create_directories(info + "Configs");
    WriteFile(dir.File("access.log"), kLines);
    Configure("");
    Run("create_database");
  }
  // Rewrites the profile in place and leaves the database alone, so the next page is computed from
  // the same records under the new options. An empty extra gives back exactly the text that
  // BeforeStart wrote.
  void Configure(const std::string &extra) {
    WriteFile(info + "Configs/site", Profile(dir.File("access.log"), extra));
  }
  // A failed ASSERT_EQ leaves only this helper; the calling test goes on to its next statement.
  void Run(const char *action) {
    RunResult run = RunQuarvel(QUARVEL_EXE, {"-rfcf", "site", "-cm", action}, {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(run.status, 0) << run.output;
  }
  // The entry pages page, without the per-request configuration paths.
  std::string EntryPages() {
    e2e_http::Client client(port);
    EXPECT_TRUE(client.connected());
    client.Send(e2e_http::Get("/?rfcf+%22site%22+cm+vs+asv+0"));
    e2e_http::Response page = client.Read(false, 60);
    EXPECT_TRUE(page.complete) << page.statusLine;
    // Each page's own temporary configuration: its second and its folder.
    return std::regex_replace(page.body, std::regex("TempConfigs/[0-9]+/([^/]+)/[0-9a-f]{32}/"),
                              "TempConfigs/N/$1/R/");
  }
  // Searches the whole information directory for files lying directly in SessionsCache/analyses,
  // in no particular order. Through the error code, a failure to open or advance ends the walk
  // instead of throwing, so the list may be empty.
  std::vector<fs::path> CacheFiles() {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(info, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
      const fs::path &path = it->path();
      if (path.parent_path().filename() == "analyses" &&
          path.parent_path().parent_path().filename() == "SessionsCache" &&
          path.filename().string()[0] != '.')
        files.push_back(path);
    }
    return files;
  }
  // The count is only an EXPECT, so the test continues after a mismatch, with an empty path if
  // there was no file.
  std::string OnlyCacheFile() {
    std::vector<fs::path> files = CacheFiles();
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? "" : files[0].string();
  }
};

// Seconds and nanoseconds joined into one number, so that two writes within the same second can
// still differ; -1 when stat fails.
int64_t ModificationTime(const std::string &path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return -1;
  return status.st_mtim.tv_sec * 1000000000 + status.st_mtim.tv_nsec;
}

// Moves both times ten seconds into the past. A rewrite soon after then gets a clearly different
// modification time even where the file system's clock is coarse. Call it before taking the time
// to compare with.
void Age(const std::string &path) {
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  struct timespec times[2] = {status.st_atim, status.st_mtim};
  times[0].tv_sec -= 10;
  times[1].tv_sec -= 10;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string Bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sessions entered at /index.html and at /b.html (none: no row).  With
// the default time-out: 2 and 1 (192.0.2.2's second visit begins at /b.html).
void ExpectEntryPages(const std::string &page, const std::string &index, const std::string &b) {
  EXPECT_FALSE(Has(page, "Too Many Sessions")) << page;
  std::smatch row;
  // [^] also matches line breaks, so the lazy part runs from the label to the first number
  // standing alone between tags, which is the row's session count.
  ASSERT_TRUE(std::regex_search(page, row, std::regex("&nbsp;/index\\.html<[^]*?>([0-9]+)<"))) << page;
  EXPECT_EQ(row[1].str(), index) << page;
  if (b.empty()) {
    EXPECT_FALSE(Has(page, "&nbsp;/b.html<")) << page;
  } else {
    ASSERT_TRUE(std::regex_search(page, row, std::regex("&nbsp;/b\\.html<[^]*?>([0-9]+)<"))) << page;
    EXPECT_EQ(row[1].str(), b) << page;
  }
}

TEST_F(SessionCacheTest, TheSecondRequestReadsTheAnalysisFromItsFile) {
  std::string first = EntryPages();
  ExpectEntryPages(first, "2", "1");
  std::string file = OnlyCacheFile();
  ASSERT_FALSE(file.empty());
  Age(file);
  int64_t written = ModificationTime(file);
  EXPECT_EQ(EntryPages(), first);
  // An equal page alone could also come from a second analysis; the unchanged time shows that the
  // file was not written again.
  EXPECT_EQ(ModificationTime(file), written);
}

TEST_F(SessionCacheTest, AnotherTimeoutBuildsAgainAndAnUpdateMakesTheFileStale) {
  ExpectEntryPages(EntryPages(), "2", "1");
  std::string file = OnlyCacheFile();
  // A time-out of two hours: 192.0.2.2's two visits are one.
  Configure("session_timeout 7200\n");
  // The visits at 13:00 and 14:00 lie 3600 seconds apart, less than 7200, so they join into one
  // entered at /index.html, and the /b.html row disappears.
  ExpectEntryPages(EntryPages(), "2", "");
  // The analysis for the other time-out gets a file of its own beside the first.
  EXPECT_EQ(CacheFiles().size(), 2u);
  Configure("");
  Age(file);
  int64_t written = ModificationTime(file);
  ExpectEntryPages(EntryPages(), "2", "1");
  // Back at the default time-out, the first file still serves and is not rewritten.
  EXPECT_EQ(ModificationTime(file), written);
  // New raw session records: the file is stale and built again.
  std::ofstream(dir.File("access.log"), std::ios::app)
      << "192.0.2.3 - - [10/Mar/2024:15:00:00 +0000] \"GET /index.html HTTP/1.1\" 200 100\n";
  Run("update_database");
  // The new host enters at /index.html, raising its count from 2 to 3, while /b.html keeps its
  // single session.
  ExpectEntryPages(EntryPages(), "3", "1");
  EXPECT_NE(ModificationTime(file), written);
}

TEST_F(SessionCacheTest, ADamagedFileIsBuiltAgainAndThePageIsRight) {
  std::string first = EntryPages();
  ExpectEntryPages(first, "2", "1");
  std::string file = OnlyCacheFile();
  const std::string sound = Bytes(file);
  struct Damage {
    const char *name;
    std::string bytes;
  };
  // Each damaged copy starts from the sound bytes, so every round tests one kind of damage and
  // none carries over from the round before.
  std::string flipped = sound, version = sound;
  // Changes a single bit in the middle and keeps the length, so the size alone cannot reveal this
  // damage.
  flipped[sound.size() / 2] ^= 0x20;
  version[8] = 9;
  for (const Damage &damage : {Damage{"truncated", sound.substr(0, sound.size() - 7)},
                               Damage{"flipped byte", flipped}, Damage{"wrong version", version}}) {
    WriteFile(file, damage.bytes);
    Age(file);
    int64_t damaged = ModificationTime(file);
    EXPECT_EQ(EntryPages(), first) << damage.name;
    // A changed time shows that the damaged file was replaced, not merely passed over while the
    // page was computed afresh.
    EXPECT_NE(ModificationTime(file), damaged) << damage.name;
    EXPECT_EQ(Bytes(file).size(), sound.size()) << damage.name;
  }
}

}  // namespace
