// Building and updating a database from the command line: the real program
// reads a small Common Log Format log named by a profile into its database,
// and the database checker reads what it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "info_dir_fixture.h"

using namespace e2e_info;

namespace {

// Hosts, pages, responses and sizes of the sample log, one line each.
struct SampleLine {
  const char *host, *time, *page, *response, *size;
};
const SampleLine kSample[] = {
    {"192.0.2.10", "10/Mar/2024:13:55:36", "/index.html", "200", "2326"},
    {"192.0.2.10", "10/Mar/2024:13:55:37", "/images/logo.png", "200", "5120"},
    {"198.51.100.7", "10/Mar/2024:14:02:11", "/index.html", "200", "2326"},
    {"198.51.100.7", "10/Mar/2024:14:02:12", "/missing.html", "404", "209"},
    {"203.0.113.5", "11/Mar/2024:09:00:00", "/about.html", "200", "1500"},
    {"192.0.2.10", "11/Mar/2024:09:30:00", "/index.html", "304", "-"},
};
const SampleLine kAppended[] = {
    {"203.0.113.5", "12/Mar/2024:10:00:00", "/index.html", "200", "2326"},
    {"198.51.100.9", "12/Mar/2024:10:00:05", "/contact.html", "200", "800"},
};

std::string LogLine(const SampleLine &line) {
  return std::string(line.host) + " - - [" + line.time + " +0000] \"GET " + line.page + " HTTP/1.1\" " +
         line.response + " " + line.size + "\n";
}

template <size_t N>
std::string LogText(const SampleLine (&lines)[N]) {
  std::string text;
  for (const SampleLine &line : lines) text += LogLine(line);
  return text;
}

class BuildDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = dir_.File("access.log");
    database_ = dir_.File("db");
    std::filesystem::create_directory(dir_.File("info"));
    WriteProfile("");
  }

  // The profile: the sample log, its database, and extra option lines.
  void WriteProfile(const std::string &extra) {
    static const char kFormat[] = R"(log_file_format "Common Log Format"
treat_brackets_as_quotes true
common_log_format true
log_date_format "dd/mmm/yyyy:hh:mm:ss"
log_time_format "dd/mmm/yyyy:hh:mm:ss"
log_field_info
  standard
  "hostname" flat 1 0 "" false false false ""
  "authenticated user" flat 3 0 "" false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "operation" flat 5 1 "" false false false ""
  "page" flat 5 2 "" false false false ""
  "server response" flat 6 0 "" false false false ""
  "size" size 7 0 "" false false false ""
  field_end
database_field_info
  standard
  "hostname" 0 2 false ""
  "page" 0 2 false ""
  "server response" 0 2 false ""
  field_end
cross_reference_groups default
)";
    WriteFile(dir_.File("web.cfg"), "log_source_url \"" + log_ + "\"\ndatabase_directory \"" + database_ +
                                        "\"\n" + kFormat + extra);
  }

  // Runs the program on the profile in the given mode.  A capability that
  // this build of the program lacks skips the test (the caller returns on
  // IsSkipped); any other failure fails it.
  void Run(const std::string &mode, const std::vector<std::string> &more = {}) {
    std::vector<std::string> words{"-rfcf", dir_.File("web.cfg"), "-cm", mode};
    words.insert(words.end(), more.begin(), more.end());
    RunResult run = RunQuarvel(QUARVEL_EXE, words, {{"LOGANALYSISINFODIR", dir_.File("info")}});
    std::smatch missing;
    if (run.status != 0 && std::regex_search(run.output, missing, std::regex("[^\\n]*is not available yet")))
      GTEST_SKIP() << missing[0];
    EXPECT_EQ(run.status, 0) << run.output;
  }

  // The checker's description of the database (its directory left out).
  std::string Check(int expectedStatus = 0) {
    std::string tool = std::filesystem::path(QUARVEL_EXE).parent_path() / "tools" / "quarvel-dbcheck";
    RunResult run = RunQuarvel(tool, {database_});
    EXPECT_EQ(run.status, expectedStatus) << run.output;
    return run.output;
  }

  // "field F: N items" of the checker's description.
  static long Items(const std::string &description, int field) {
    std::smatch found;
    if (!std::regex_search(description, found,
                           std::regex("field " + std::to_string(field) + ": ([0-9]+) items")))
      return -1;
    return std::stol(found[1]);
  }

  TempDir dir_;
  std::string log_, database_;
};

TEST_F(BuildDatabaseTest, BuildHoldsEveryDistinctValueOfTheLog) {
  WriteFile(log_, LogText(kSample));
  Run("create_database");
  if (IsSkipped()) return;
  std::string description = Check();
  EXPECT_NE(description.find("OK"), std::string::npos) << description;
  // Distinct values counted from the sample itself; an item table also
  // holds its root item.
  std::set<std::string> hosts, pages, responses;
  for (const SampleLine &line : kSample) {
    hosts.insert(line.host);
    pages.insert(line.page);
    responses.insert(line.response);
  }
  EXPECT_EQ(Items(description, 0), static_cast<long>(hosts.size()) + 1) << description;
  EXPECT_EQ(Items(description, 1), static_cast<long>(pages.size()) + 1) << description;
  EXPECT_EQ(Items(description, 2), static_cast<long>(responses.size()) + 1) << description;
}

TEST_F(BuildDatabaseTest, UpdateAddsExactlyTheAppendedLinesAndNothingTwice) {
  // The reference: one build over the whole log.
  WriteFile(log_, LogText(kSample) + LogText(kAppended));
  Run("create_database");
  if (IsSkipped()) return;
  std::string whole = Check();

  WriteFile(log_, LogText(kSample));
  Run("create_database");
  std::string before = Check();
  EXPECT_NE(before, whole);
  WriteFile(log_, LogText(kSample) + LogText(kAppended));
  Run("update_database");
  EXPECT_EQ(Check(), whole) << "an update reads only what was appended";
  Run("update_database");
  EXPECT_EQ(Check(), whole) << "an update over unchanged data adds nothing";
}

TEST_F(BuildDatabaseTest, SingleAndMultithreadedReadingGiveTheSameDatabase) {
  std::string text;
  for (int i = 0; i < 40; i++) text += LogText(kSample) + LogText(kAppended);
  WriteFile(log_, text);
  WriteProfile("multithread_log_reading false\n");
  Run("create_database");
  if (IsSkipped()) return;
  std::string single = Check();
  WriteProfile("multithread_log_reading true\nlog_entry_pool_size 8\n");
  Run("create_database");
  EXPECT_EQ(Check(), single);
}

}  // namespace
