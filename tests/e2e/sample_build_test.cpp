// The bundled sample, built into a database by the real executable as a
// user would (its profile installed in LogAnalysisInfo/Configs, then
// "-rfcf sample -cm create_database"), and the database's totals read by the
// database checker tool and held against the independent count of the log
// that data/samples/make_samples.py stored beside it.
//
// While the executable answers that a capability of the build road is not
// available yet, the test is skipped with that answer; any other failure
// fails it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "info_dir_fixture.h"

namespace {

using e2e_info::ReadFile;
using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_info::TempDir;
using e2e_info::WriteFile;

const std::string kSamples = std::string(QUARVEL_SOURCE_DIR) + "/data/samples/";

// The capabilities of the build road that are not built yet; their seams
// answer "<capability> is not available yet".
const char *const kBuildRoadSeams[] = {"reading logs", "the log field indexes", "statistics pages",
                                       "showing built-in images", "writing page fonts"};

std::string MissingBuildRoadCapability(const std::string &output) {
  for (const char *capability : kBuildRoadSeams)
    if (output.find(std::string(capability) + " is not available yet") != std::string::npos)
      return capability;
  return "";
}

std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// "name value" lines, as count_log.py prints them.
std::map<std::string, uint64_t> ReadTotals(const std::string &path) {
  std::map<std::string, uint64_t> totals;
  std::istringstream in(ReadFile(path));
  std::string name;
  uint64_t value;
  while (in >> name >> value) totals[name] = value;
  return totals;
}

// The position of a database field among the profile's database fields.
long DatabaseFieldIndex(const std::string &profile, const std::string &name) {
  std::istringstream in(profile);
  std::string line;
  bool inside = false;
  long index = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("database_field_info")) {
      inside = true;
    } else if (inside && line.find("field_end") != std::string::npos) {
      break;
    } else if (inside && line.find('"') != std::string::npos) {
      if (line.find("\"" + name + "\"") != std::string::npos) return index;
      index++;
    }
  }
  return -1;
}

// What the checker prints: item counts per field, hits and bytes per group.
struct CheckerTotals {
  bool ok = false;
  std::vector<uint64_t> items;
  std::vector<std::pair<uint64_t, uint64_t>> groupHitsAndBytes;
};

CheckerTotals ParseChecker(const std::string &output) {
  CheckerTotals totals;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    uint64_t a = 0, b = 0, c = 0;
    if (std::sscanf(line.c_str(), "field %lu: %lu items", &a, &b) == 2) {
      if (totals.items.size() <= a) totals.items.resize(a + 1);
      totals.items[a] = b;
    }
    size_t hits = line.find(", hits "), bytes = line.find(", bytes ");
    if (line.starts_with("group ") && hits != std::string::npos && bytes != std::string::npos &&
        std::sscanf(line.c_str() + hits, ", hits %lu", &b) == 1 &&
        std::sscanf(line.c_str() + bytes, ", bytes %lu", &c) == 1)
      totals.groupHitsAndBytes.emplace_back(b, c);
    if (line == "OK") totals.ok = true;
  }
  return totals;
}

// One bundled sample: its log, its profile and its counted totals.
struct Sample {
  const char *log, *profile, *totals;
};
const Sample kSamplesBuilt[] = {
    {"access_combined.log", "sample_combined.cfg", "access_combined.totals"},
    {"access_common.log", "sample_common.cfg", "access_common.totals"},
};

// A database field whose items have no levels below the root: its group
// holds every hit and every byte twice, once at the root and once at the
// item.
const char *const kFlatFields[] = {"authenticated user", "server response"};

TEST(SampleBuildTest, SampleDatabasesHoldTheIndependentlyCountedTotals) {
  for (const Sample &sample : kSamplesBuilt) {
    SCOPED_TRACE(sample.log);
    TempDir root;
    std::string info = root.File("LogAnalysisInfo/");
    std::filesystem::create_directories(info + "Configs");
    WriteFile(root.File(sample.log), ReadFile(kSamples + sample.log));
    std::string profile =
        ReplaceAll(ReplaceAll(ReadFile(kSamples + sample.profile), "@SAMPLES@", root.path()), "@INFO@", info);
    WriteFile(info + "Configs/sample", profile);
    std::smatch directory;
    ASSERT_TRUE(std::regex_search(profile, directory, std::regex("database_directory \"([^\"]*)\"")));

    RunResult build = RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"},
                                 {{"LOGANALYSISINFODIR", info}});
    if (build.status != 0) {
      std::string missing = MissingBuildRoadCapability(build.output);
      if (!missing.empty()) GTEST_SKIP() << missing << " is not available yet:\n" << build.output;
    }
    ASSERT_EQ(build.status, 0) << build.output;

    RunResult check = RunQuarvel(QUARVEL_DBCHECK, {directory[1]});
    ASSERT_EQ(check.status, 0) << check.output;
    CheckerTotals totals = ParseChecker(check.output);
    ASSERT_TRUE(totals.ok) << check.output;
    std::map<std::string, uint64_t> counted = ReadTotals(kSamples + sample.totals);
    ASSERT_EQ(counted.count("hits"), 1u) << sample.totals << ": run data/samples/make_samples.py";
    EXPECT_EQ(counted["skipped"], 0u);

    // One group per database field, in field order.
    ASSERT_EQ(totals.groupHitsAndBytes.size(), totals.items.size()) << check.output;
    for (const char *name : kFlatFields) {
      SCOPED_TRACE(name);
      long field = DatabaseFieldIndex(profile, name);
      ASSERT_GE(field, 0);
      ASSERT_LT(static_cast<size_t>(field), totals.groupHitsAndBytes.size());
      EXPECT_EQ(totals.groupHitsAndBytes[field].first, 2 * counted["hits"]) << check.output;
      EXPECT_EQ(totals.groupHitsAndBytes[field].second, 2 * counted["bytes"]) << check.output;
    }
    // No group holds fewer: every entry reaches every group.
    for (const auto &[hits, bytes] : totals.groupHitsAndBytes) {
      EXPECT_GE(hits, 2 * counted["hits"]);
      EXPECT_GE(bytes, 2 * counted["bytes"]);
    }
    // The item lists hold every distinct host and page, and with the page
    // hierarchy the folders above the pages too (the root item besides).
    long host = DatabaseFieldIndex(profile, "hostname"), page = DatabaseFieldIndex(profile, "page");
    ASSERT_GE(host, 0);
    ASSERT_GE(page, 0);
    ASSERT_GT(totals.items.size(), static_cast<size_t>(std::max(host, page))) << check.output;
    EXPECT_GT(totals.items[host], counted["hosts"]) << check.output;
    EXPECT_EQ(totals.items[page], counted["page_items"]) << check.output;
  }
}

// The files of a database directory (the run's own record of its times
// left out), by their path inside it.
std::map<std::string, std::string> DatabaseFiles(const std::string &directory) {
  std::map<std::string, std::string> files;
  for (const auto &item : std::filesystem::recursive_directory_iterator(directory)) {
    std::string name = std::filesystem::relative(item.path(), directory).string();
    if (item.is_regular_file() && name != "info" && name != "lastoperation")
      files[name] = ReadFile(item.path().string());
  }
  return files;
}

// The combined sample built on the single-threaded and the multithreaded
// road gives the same database, file for file (items are numbered in log
// order on both), and an update over the unchanged log adds nothing to it.
TEST(SampleBuildTest, BothReadingRoadsAgreeAndAnUpdateOverUnchangedDataAddsNothing) {
  TempDir root;
  std::string info = root.File("LogAnalysisInfo/");
  std::filesystem::create_directories(info + "Configs");
  WriteFile(root.File("access_combined.log"), ReadFile(kSamples + "access_combined.log"));
  std::string profile = ReplaceAll(
      ReplaceAll(ReadFile(kSamples + "sample_combined.cfg"), "@SAMPLES@", root.path()), "@INFO@", info);
  auto run = [&](const std::string &mode) {
    return RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", mode}, {{"LOGANALYSISINFODIR", info}});
  };
  auto checked = [&] { return RunQuarvel(QUARVEL_DBCHECK, {info + "Databases/sample"}).output; };
  WriteFile(info + "Configs/sample", profile + "multithread_log_reading false\n");
  RunResult build = run("create_database");
  if (build.status != 0 && !MissingBuildRoadCapability(build.output).empty())
    GTEST_SKIP() << MissingBuildRoadCapability(build.output) << " is not available yet";
  ASSERT_EQ(build.status, 0) << build.output;
  std::string single = checked();
  ASSERT_NE(single.find("\nOK"), std::string::npos) << single;
  std::map<std::string, std::string> singleFiles = DatabaseFiles(info + "Databases/sample");

  RunResult update = run("update_database");
  ASSERT_EQ(update.status, 0) << update.output;
  EXPECT_EQ(checked(), single) << "an update over unchanged data adds nothing";

  // Several threads in every stage, and small batches, so that batches
  // overtake one another between the stages.
  WriteFile(info + "Configs/sample", profile +
                                         "multithread_log_reading true\nlog_entry_pool_size 16\n"
                                         "log_parsing_threads 4\nlog_filtering_threads 2\n"
                                         "database_feeding_threads 2\ndatabase_consolidating_threads 2\n");
  build = run("create_database");
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_EQ(checked(), single) << "the multithreaded road gives the same database";
  std::map<std::string, std::string> multiFiles = DatabaseFiles(info + "Databases/sample");
  ASSERT_EQ(multiFiles.size(), singleFiles.size());
  for (const auto &[name, bytes] : singleFiles)
    EXPECT_TRUE(multiFiles[name] == bytes) << name << " differs between the two roads";
}

}  // namespace
