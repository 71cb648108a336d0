// The bundled samples, built into databases by the real executable as a
// user would (the profile installed in LogAnalysisInfo/Configs, then
// "-rfcf sample -cm create_database"), and the databases' totals read by the
// database checker tool and held against the independent count of each log
// that data/samples/make_samples.py stored beside it; and updates of them
// after lines were appended, or over unchanged logs.
//
// While the executable answers that a capability of the build road is not
// available yet, the test is skipped with that answer; any other failure
// fails it.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "info_dir_fixture.h"

namespace {

using e2e_info::kSamples;
using e2e_info::ReadFile;
using e2e_info::ReplaceAll;
using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using e2e_info::SampleProfile;
using e2e_info::TempDir;
using e2e_info::WriteFile;

// "name value" lines, as count_log.py and make_samples.py write them; the
// value is the last word, the name everything before it ("items MIME type 7").
std::map<std::string, uint64_t> ReadTotals(const std::string &path) {
  std::map<std::string, uint64_t> totals;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    size_t blank = line.rfind(' ');
    if (blank != std::string::npos) totals[line.substr(0, blank)] = std::stoull(line.substr(blank + 1));
  }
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

// What the checker prints: item counts per field, hits and bytes per group,
// and the totals at the root of each group (hits, page views, bytes).
struct RootTotals {
  uint64_t hits = 0, pageViews = 0, bytes = 0;
};
struct CheckerTotals {
  bool ok = false;
  std::vector<uint64_t> items;
  std::vector<std::pair<uint64_t, uint64_t>> groupHitsAndBytes;
  std::vector<RootTotals> roots;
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
    RootTotals root;
    if (std::sscanf(line.c_str(), "root of group %lu: hits %lu, page views %lu, bytes %lu", &a, &root.hits,
                    &root.pageViews, &root.bytes) == 4)
      totals.roots.push_back(root);
    if (line == "OK") totals.ok = true;
  }
  return totals;
}

// Whether the profile sets the option to true.
bool Counts(const std::string &profile, const std::string &option) {
  return std::regex_search(profile, std::regex("\n" + option + " true"));
}

// Every group's root holds every counted hit, and the bytes and page views
// where the count lists them (a sample lists only what its profile counts).
void ExpectRootTotals(const std::string &profile, std::map<std::string, uint64_t> &counted,
                      const CheckerTotals &totals, const std::string &checked) {
  ASSERT_FALSE(totals.roots.empty()) << checked;
  EXPECT_EQ(totals.roots.size(), totals.groupHitsAndBytes.size()) << checked;
  const bool bytes = counted.count("bytes") != 0, pageViews = counted.count("page_views") != 0;
  EXPECT_TRUE(!bytes || Counts(profile, "count_bandwidth"))
      << "the count lists bytes the profile does not count";
  EXPECT_TRUE(!pageViews || Counts(profile, "count_page_views"))
      << "the count lists page views the profile does not count";
  for (const RootTotals &root : totals.roots) {
    EXPECT_EQ(root.hits, counted["hits"]) << checked;
    EXPECT_EQ(root.bytes, bytes ? counted["bytes"] : 0) << checked;
    if (pageViews) {
      EXPECT_EQ(root.pageViews, counted["page_views"]) << checked;
    }
  }
}

// Every figure of a count is one the test holds against the database: a
// figure added to make_samples.py needs its check here.
void ExpectEveryFigureChecked(const std::map<std::string, uint64_t> &counted,
                              const std::set<std::string> &checkedFigures) {
  for (const auto &[name, value] : counted) {
    const bool fieldItems = name.starts_with("items ") || name.starts_with("page_items ");
    EXPECT_TRUE(fieldItems || checkedFigures.count(name)) << name << " is counted but not checked";
  }
}

// The position of a view in the profile's view list (its -asv number).
long ViewIndex(const std::string &profile, const std::string &name) {
  const std::vector<std::string> names = e2e_info::ProfileViewNames(profile);
  for (size_t i = 0; i < names.size(); i++)
    if (names[i] == name) return static_cast<long>(i);
  return -1;
}

// Holds the checker's totals against the counted "items FIELD n" (the
// distinct values of a database field without levels below its items: n
// items and the root) and "page_items FIELD n" (the items of a page field's
// hierarchy); gives the number of fields checked.
size_t ExpectCountedItems(const std::string &profile, std::map<std::string, uint64_t> &counted,
                          const CheckerTotals &totals, const std::string &checked) {
  size_t fields = 0;
  for (const auto &[name, value] : counted) {
    bool flat = name.starts_with("items "), pages = name.starts_with("page_items ");
    if (!flat && !pages) continue;
    std::string field = name.substr(name.find(' ') + 1);
    SCOPED_TRACE(field);
    long index = DatabaseFieldIndex(profile, field);
    EXPECT_GE(index, 0);
    if (index < 0 || static_cast<size_t>(index) >= totals.items.size()) continue;
    fields++;
    if (pages) {
      EXPECT_EQ(totals.items[index], value) << checked;
      continue;
    }
    EXPECT_EQ(totals.items[index], value + 1) << checked;
  }
  return fields;
}

// One bundled sample: its log, its profile and its counted totals.
struct Sample {
  const char *log, *profile, *totals;
};
const Sample kSamplesBuilt[] = {
    {"access_combined.log", "sample_combined.cfg", "access_combined.totals"},
    {"access_common.log", "sample_common.cfg", "access_common.totals"},
};

TEST(SampleBuildTest, SampleDatabasesHoldTheIndependentlyCountedTotals) {
  for (const Sample &sample : kSamplesBuilt) {
    SCOPED_TRACE(sample.log);
    TempDir root;
    std::string info = root.File("LogAnalysisInfo/");
    std::filesystem::create_directories(info + "Configs");
    WriteFile(root.File(sample.log), ReadFile(kSamples + sample.log));
    std::string profile = SampleProfile(sample.profile, root.path(), info);
    WriteFile(info + "Configs/sample", profile);

    RunResult build = RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"},
                                 {{"LOGANALYSISINFODIR", info}});
    ASSERT_EQ(build.status, 0) << build.output;

    RunResult check = RunQuarvel(QUARVEL_DBCHECK, {e2e_info::DatabaseDirectoryOf(profile, info, "sample")});
    ASSERT_EQ(check.status, 0) << check.output;
    CheckerTotals totals = ParseChecker(check.output);
    ASSERT_TRUE(totals.ok) << check.output;
    std::map<std::string, uint64_t> counted = ReadTotals(kSamples + sample.totals);
    ASSERT_EQ(counted.count("hits"), 1u) << sample.totals << ": run data/samples/make_samples.py";
    ExpectEveryFigureChecked(counted,
                             {"hits", "bytes", "page_views", "hosts", "page_items", "skipped", "days"});
    // Every line is an entry, none is rejected.
    ASSERT_EQ(counted.count("skipped"), 1u);
    EXPECT_TRUE(build.output.find(e2e_info::WithThousands(static_cast<long>(counted["hits"])) +
                                  " entries accepted, " +
                                  e2e_info::WithThousands(static_cast<long>(counted["skipped"])) +
                                  " rejected") != std::string::npos)
        << build.output;
    // The days the log covers are the rows of the Days view.
    if (counted.count("days")) {
      RunResult days = RunQuarvel(
          QUARVEL_EXE,
          {"-rfcf", "sample", "-cm", "export_view_table", "-asv", std::to_string(ViewIndex(profile, "Days"))},
          {{"LOGANALYSISINFODIR", info}});
      ASSERT_EQ(days.status, 0) << days.output;
      EXPECT_TRUE(days.output.find("The table of the view \"Days\" exported: " +
                                   std::to_string(counted["days"]) + " rows.") != std::string::npos)
          << days.output;
    }

    // The root of every group holds every hit, page view and byte.
    ExpectRootTotals(profile, counted, totals, check.output);
    // No group holds fewer: every entry reaches every group.
    for (const auto &[hits, bytes] : totals.groupHitsAndBytes) {
      EXPECT_GE(hits, 2 * counted["hits"]);
      EXPECT_GE(bytes, 2 * counted["bytes"]);
    }
    // The host list holds every distinct host (and the levels above them);
    // the page list the folders above the pages, the pages viewed, and no
    // page of an image, style sheet or script, whose hits are tallied on
    // their folders only.
    long host = DatabaseFieldIndex(profile, "hostname"), page = DatabaseFieldIndex(profile, "page");
    ASSERT_GE(host, 0);
    ASSERT_GE(page, 0);
    ASSERT_GT(totals.items.size(), static_cast<size_t>(std::max(host, page))) << check.output;
    EXPECT_GT(totals.items[host], counted["hosts"]) << check.output;
    EXPECT_EQ(totals.items[page], counted["page_items"]) << check.output;
    EXPECT_EQ(ExpectCountedItems(profile, counted, totals, check.output), 2u);
  }
}

// Whether a database file is a segment of a group's hits ("hits_xrefgroupN/dbM").
bool IsSegmentFile(const std::string &name) {
  return name.rfind("hits_xrefgroup", 0) == 0 && name.find("/db") != std::string::npos;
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
// road gives the same database: the same entries, and every file but the
// groups' segments the same byte for byte (items are numbered in log order
// on both).  A segment's keys may lie in another slot order when several
// threads feed groups that count visitors, so segments are compared by the
// entries they hold.  An update over the unchanged log, on either road,
// leaves the database as it was.
TEST(SampleBuildTest, BothReadingRoadsAgreeAndAnUpdateOverUnchangedDataAddsNothing) {
  TempDir root;
  std::string info = root.File("LogAnalysisInfo/");
  std::filesystem::create_directories(info + "Configs");
  WriteFile(root.File("access_combined.log"), ReadFile(kSamples + "access_combined.log"));
  std::string profile = SampleProfile("sample_combined.cfg", root.path(), info);
  auto run = [&](const std::string &mode) {
    return RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", mode}, {{"LOGANALYSISINFODIR", info}});
  };
  auto checked = [&] { return RunQuarvel(QUARVEL_DBCHECK, {info + "Databases/sample"}).output; };
  WriteFile(info + "Configs/sample", profile + "multithread_log_reading false\n");
  RunResult build = run("create_database");
  ASSERT_EQ(build.status, 0) << build.output;
  std::string single = checked();
  ASSERT_NE(single.find("\nOK"), std::string::npos) << single;
  std::map<std::string, std::string> singleFiles = DatabaseFiles(info + "Databases/sample");

  RunResult update = run("update_database");
  ASSERT_EQ(update.status, 0) << update.output;
  EXPECT_EQ(checked(), single) << "an update over unchanged data adds nothing";
  EXPECT_TRUE(DatabaseFiles(info + "Databases/sample") == singleFiles)
      << "an update over unchanged data leaves every file as it was";

  // Several threads in every stage, and small batches, so that batches
  // overtake one another between the stages; the log filters run on every
  // filtering thread, and the feeding threads share out the groups.
  auto entries = [&] { return RunQuarvel(QUARVEL_DBCHECK, {"--entries", info + "Databases/sample"}).output; };
  std::string singleEntries = entries();
  ASSERT_NE(singleEntries.find("\ngroup 0 (1"), std::string::npos) << singleEntries;
  std::map<std::string, std::string> multiFiles;
  for (const char *threads : {"log_filtering_threads 2\ndatabase_feeding_threads 2\n",
                              "log_filtering_threads 3\ndatabase_feeding_threads 4\n"}) {
    WriteFile(info + "Configs/sample", profile +
                                           "multithread_log_reading true\nlog_entry_pool_size 16\n"
                                           "log_parsing_threads 4\ndatabase_consolidating_threads 2\n" +
                                           threads);
    build = run("create_database");
    ASSERT_EQ(build.status, 0) << build.output;
    EXPECT_EQ(checked(), single) << "the multithreaded road gives the same database";
    EXPECT_TRUE(entries() == singleEntries) << "the multithreaded road holds other entries";
    multiFiles = DatabaseFiles(info + "Databases/sample");
    ASSERT_EQ(multiFiles.size(), singleFiles.size());
    for (const auto &[name, bytes] : singleFiles) {
      ASSERT_EQ(multiFiles.count(name), 1u)
          << name << " is missing on the multithreaded road, with " << threads;
      if (!IsSegmentFile(name)) {
        EXPECT_TRUE(multiFiles[name] == bytes) << name << " differs between the two roads, with " << threads;
      }
    }
  }

  // Nor does the multithreaded road's update leave anything behind, such
  // as chunk files of threads that had nothing to write.
  update = run("update_database");
  ASSERT_EQ(update.status, 0) << update.output;
  EXPECT_TRUE(entries() == singleEntries) << "the multithreaded road's update holds other entries";
  std::map<std::string, std::string> updatedFiles = DatabaseFiles(info + "Databases/sample");
  EXPECT_EQ(updatedFiles.size(), multiFiles.size());
  for (const auto &[name, bytes] : updatedFiles)
    EXPECT_TRUE(multiFiles.count(name) && multiFiles[name] == bytes) << name << " changed in the update";
}

// A write buffer budget below what the empty buffers' smallest tables hold
// (database_write_buffer_size is in kilobytes) writes the buffers out a
// few times, not at every hit, and the database holds what the default
// budget gives.
TEST(SampleBuildTest, ATinyWriteBufferBudgetStillBuildsTheSameEntries) {
  TempDir root;
  std::string info = root.File("LogAnalysisInfo/");
  std::filesystem::create_directories(info + "Configs");
  WriteFile(root.File("access_combined.log"), ReadFile(kSamples + "access_combined.log"));
  std::string profile =
      SampleProfile("sample_combined.cfg", root.path(), info) + "multithread_log_reading false\n";
  auto entries = [&](const std::string &options) {
    WriteFile(info + "Configs/sample", profile + options);
    RunResult build = RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"},
                                 {{"LOGANALYSISINFODIR", info}});
    EXPECT_EQ(build.status, 0) << build.output;
    return RunQuarvel(QUARVEL_DBCHECK, {"--entries", info + "Databases/sample"}).output;
  };
  std::string usual = entries("");
  ASSERT_NE(usual.find("\nOK\n"), std::string::npos) << usual;
  EXPECT_TRUE(entries("database_write_buffer_size 100\n") == usual);
}

// A sample installed in a fresh information directory: its log (the whole
// bundled file, or its first lines) beside the profile "sample".
class InstalledSample {
 public:
  InstalledSample(const std::string &log, const std::string &profileFile,
                  const std::string &extraOptions = "")
      : log_(log), info_(root_.File("LogAnalysisInfo/")) {
    std::filesystem::create_directories(info_ + "Configs");
    profile_ = SampleProfile(profileFile, root_.path(), info_);
    WriteFile(info_ + "Configs/sample", profile_ + extraOptions);
    database_ = e2e_info::DatabaseDirectoryOf(profile_, info_, "sample");
    SetLog(ReadFile(kSamples + log));
  }

  void SetLog(const std::string &text) { WriteFile(root_.File(log_), text); }
  RunResult Run(const std::string &mode) {
    return RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", mode}, {{"LOGANALYSISINFODIR", info_}});
  }
  std::string Checked() { return RunQuarvel(QUARVEL_DBCHECK, {database_}).output; }
  const std::string &profile() const { return profile_; }

 private:
  TempDir root_;
  std::string log_, info_, profile_, database_;
};

// The first count lines of text, each with its line end.
std::string FirstLines(const std::string &text, size_t count) {
  size_t at = 0;
  for (size_t line = 0; line < count && at != std::string::npos; line++) {
    at = text.find('\n', at);
    if (at != std::string::npos) at++;
  }
  return at == std::string::npos ? text : text.substr(0, at);
}

// The samples of the formats whose totals make_samples.py counted as it
// wrote them: hits, bytes where the format logs them, and "items FIELD n",
// the distinct values of a database field without levels below its items.
const Sample kCountedSamples[] = {
    {"iis_w3c.log", "sample_iis_w3c.cfg", "iis_w3c.totals"},
    {"squid_access.log", "sample_squid.cfg", "squid_access.totals"},
    {"gnatbox_syslog.log", "sample_gnatbox_syslog.cfg", "gnatbox_syslog.totals"},
    {"webapp_requests.csv", "sample_webapp_csv.cfg", "webapp_requests.totals"},
    {"syslog", "sample_syslog.cfg", "syslog.totals"},
    {"apache_error.log", "sample_apache_error.cfg", "apache_error.totals"},
};

void PrintTo(const Sample &sample, std::ostream *out) {
  *out << sample.log;
}

// A test name part from a log's file name.
std::string NamePart(const std::string &log) {
  std::string name;
  for (char c : log) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class SampleFormatTest : public testing::TestWithParam<Sample> {};

// IIS with a second header block and a longer #Fields line part-way (only
// the lines after it carry sc-bytes), Squid with fractional epoch times,
// firewall events inside syslog lines among messages the format leaves out,
// a CSV export whose header line names its columns, a plain system log and
// an Apache error log, both parsed by the log parsing filters alone.
TEST_P(SampleFormatTest, SampleHoldsItsIndependentlyCountedTotalsOnBothReadingRoads) {
  const Sample &sample = GetParam();
  SCOPED_TRACE(sample.log);
  std::map<std::string, uint64_t> counted = ReadTotals(kSamples + sample.totals);
  ASSERT_EQ(counted.count("hits"), 1u) << sample.totals << ": run data/samples/make_samples.py";
  InstalledSample single(sample.log, sample.profile, "multithread_log_reading false\n");
  RunResult build = single.Run("create_database");
  ASSERT_EQ(build.status, 0) << build.output;
  std::string checked = single.Checked();
  CheckerTotals totals = ParseChecker(checked);
  ASSERT_TRUE(totals.ok) << checked;
  ExpectRootTotals(single.profile(), counted, totals, checked);

  ExpectEveryFigureChecked(counted, {"hits", "bytes"});
  size_t fields = ExpectCountedItems(single.profile(), counted, totals, checked);
  EXPECT_GE(fields, 2u) << sample.totals;
  for (const auto &[groupHits, groupBytes] : totals.groupHitsAndBytes) {
    EXPECT_GE(groupHits, 2 * counted["hits"]);
    EXPECT_GE(groupBytes, 2 * counted["bytes"]);
  }

  InstalledSample multi(sample.log, sample.profile,
                        "multithread_log_reading true\nlog_entry_pool_size 16\ndatabase_feeding_threads 2\n");
  build = multi.Run("create_database");
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_EQ(multi.Checked(), checked) << "the multithreaded road gives the same database";
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleFormatTest, testing::ValuesIn(kCountedSamples),
                         [](const testing::TestParamInfo<Sample> &info) { return NamePart(info.param.log); });

// A build of the first lines of a sample and an update after the rest was
// appended give the totals of a build of the whole log; a further update
// over the unchanged log adds nothing.  The IIS sample is cut once before
// and once after its second #Fields line, so the update meets the new
// header itself in one case and goes on with the fields the build ended
// with in the other; the CSV sample's update reads lines without a header.
struct UpdateCase {
  Sample sample;
  size_t firstLines;
};
const UpdateCase kUpdateCases[] = {
    {kSamplesBuilt[0], 700},   {kSamplesBuilt[1], 250},   {kCountedSamples[0], 150},
    {kCountedSamples[0], 300}, {kCountedSamples[1], 250}, {kCountedSamples[2], 250},
    {kCountedSamples[3], 250},
};

void PrintTo(const UpdateCase &test, std::ostream *out) {
  *out << test.sample.log << " cut after line " << test.firstLines;
}

class SampleUpdateTest : public testing::TestWithParam<UpdateCase> {};

TEST_P(SampleUpdateTest, AnUpdateAfterAppendedLinesAddsExactlyThoseLines) {
  const UpdateCase &test = GetParam();
  SCOPED_TRACE(std::string(test.sample.log) + " cut after line " + std::to_string(test.firstLines));
  InstalledSample whole(test.sample.log, test.sample.profile);
  RunResult build = whole.Run("create_database");
  ASSERT_EQ(build.status, 0) << build.output;
  std::string wholeChecked = whole.Checked();
  CheckerTotals wholeTotals = ParseChecker(wholeChecked);
  ASSERT_TRUE(wholeTotals.ok) << wholeChecked;

  InstalledSample grown(test.sample.log, test.sample.profile);
  std::string log = ReadFile(kSamples + test.sample.log);
  std::string first = FirstLines(log, test.firstLines);
  ASSERT_LT(first.size(), log.size());
  grown.SetLog(first);
  build = grown.Run("create_database");
  ASSERT_EQ(build.status, 0) << build.output;
  CheckerTotals firstTotals = ParseChecker(grown.Checked());
  ASSERT_TRUE(firstTotals.ok);
  ASSERT_FALSE(firstTotals.groupHitsAndBytes.empty());
  EXPECT_LT(firstTotals.groupHitsAndBytes[0].first, wholeTotals.groupHitsAndBytes[0].first);

  grown.SetLog(log);
  RunResult update = grown.Run("update_database");
  ASSERT_EQ(update.status, 0) << update.output;
  std::string grownChecked = grown.Checked();
  CheckerTotals grownTotals = ParseChecker(grownChecked);
  ASSERT_TRUE(grownTotals.ok) << grownChecked;
  EXPECT_EQ(grownTotals.items, wholeTotals.items) << grownChecked << "\nthe whole log built:\n"
                                                  << wholeChecked;
  EXPECT_EQ(grownTotals.groupHitsAndBytes, wholeTotals.groupHitsAndBytes)
      << grownChecked << "\nthe whole log built:\n"
      << wholeChecked;

  update = grown.Run("update_database");
  ASSERT_EQ(update.status, 0) << update.output;
  EXPECT_EQ(grown.Checked(), grownChecked) << "an update over unchanged data adds nothing";
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleUpdateTest, testing::ValuesIn(kUpdateCases),
                         [](const testing::TestParamInfo<UpdateCase> &info) {
                           return NamePart(info.param.sample.log) + "_cut_after_line_" +
                                  std::to_string(info.param.firstLines);
                         });

// The rows of a view's table exported on the command line, each cut at its
// commas, the header line left out.
std::vector<std::vector<std::string>> ExportedRows(const std::map<std::string, std::string> &env,
                                                   const std::string &view) {
  RunResult run = e2e_info::RunSeparately(QUARVEL_EXE,
                                          {"-rfcf", "sample", "-cm", "export_view_table", "-asv", view}, env);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream cut(line);
    for (std::string cell; std::getline(cut, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// The hits of the sample's page filter, from its totals.
long FilteredHits(const std::map<std::string, std::string> &env, const std::string &filter) {
  RunResult run = e2e_info::RunSeparately(QUARVEL_EXE, {"-rfcf", "sample", "-gh", "t", "-f", filter}, env);
  EXPECT_EQ(run.status, 0) << run.err;
  std::smatch m;
  return std::regex_search(run.out, m, std::regex("^hits: ([0-9]+)\n")) ? std::stol(m[1]) : -1;
}

// The combined sample is weeks of a small site, so that its date graph,
// calendar and growth equation have days to show: its days (working days busier
// than weekends) and the bytes of each, its spiders, its pages that are
// gone and its search phrases, counted here from the log itself, are what
// its database shows, and its static date graph has an equation.
TEST(SampleBuildTest, TheCombinedSampleIsWeeksOfASiteWithSpidersGonePagesAndSearches) {
  const std::vector<e2e_info::SampleLine> log =
      e2e_info::ParsedLog(ReadFile(kSamples + "access_combined.log"));
  std::map<std::string, long> bytesOfDay;
  std::map<int, long> hitsOfWeekday;
  std::set<std::string> phrases;
  long gone = 0, googlebot = 0, bingbot = 0;
  // A search engine's address with the phrase searched for.
  const std::regex search("^https://[a-z.]+/search\\?[qp]=([^&]*)$");
  for (const e2e_info::SampleLine &line : log) {
    ASSERT_FALSE(line.host.empty()) << line.text;
    const std::string size =
        line.text.substr(line.text.find("\" " + line.status + " ") + line.status.size() + 3);
    const long bytes = size[0] == '-' ? 0 : std::stol(size);
    char day[16];
    const time_t when = static_cast<time_t>(line.time);
    struct tm parts;
    gmtime_r(&when, &parts);
    std::strftime(day, sizeof day, "%d/%b/%Y", &parts);
    bytesOfDay[day] += bytes;
    hitsOfWeekday[parts.tm_wday]++;
    gone += line.status == "404";
    googlebot += line.agent.find("Googlebot") != std::string::npos;
    bingbot += line.agent.find("bingbot") != std::string::npos;
    std::smatch m;
    if (std::regex_match(line.referrer, m, search)) phrases.insert(ReplaceAll(m[1].str(), "+", " "));
  }
  ASSERT_GE(bytesOfDay.size(), 28u) << "four weeks at least";
  // Every working day busier than either day of the weekend.
  for (int weekday = 1; weekday <= 5; weekday++)
    for (int weekend : {0, 6}) EXPECT_GT(hitsOfWeekday[weekday], hitsOfWeekday[weekend]);
  ASSERT_GT(gone, 0);
  ASSERT_GT(googlebot, 0);
  ASSERT_GT(bingbot, 0);
  ASSERT_GT(phrases.size(), 20u);

  TempDir root;
  const std::string info = root.File("LogAnalysisInfo/");
  std::filesystem::create_directories(info + "Configs");
  WriteFile(info + "Configs/sample", SampleProfile("sample_combined.cfg", e2e_info::kSamples, info));
  const std::map<std::string, std::string> env = {{"LOGANALYSISINFODIR", info}};
  RunResult build = RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"}, env);
  ASSERT_EQ(build.status, 0) << build.output;

  std::map<std::string, long> shownBytesOfDay;
  for (const std::vector<std::string> &row : ExportedRows(env, "Days")) {
    ASSERT_EQ(row.size(), 4u);
    shownBytesOfDay[row[0]] = std::stol(row[2]);
  }
  EXPECT_EQ(shownBytesOfDay, bytesOfDay);
  std::set<std::string> shownPhrases;
  for (const std::vector<std::string> &row : ExportedRows(env, "Search phrases")) shownPhrases.insert(row[0]);
  EXPECT_EQ(shownPhrases, phrases);
  EXPECT_EQ(FilteredHits(env, "singlefilter:server response:404"), gone);
  EXPECT_EQ(FilteredHits(env, "singlefilter:spider:Googlebot"), googlebot);
  EXPECT_EQ(FilteredHits(env, "singlefilter:spider:Bingbot"), bingbot);

  // The static pages: the date graph's growth equation, on no page the
  // want of data points.
  const std::string html = root.File("html");
  RunResult pages =
      RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", "generate_html_files", "-ghtd", html}, env);
  ASSERT_EQ(pages.status, 0) << pages.output;
  bool equation = false;
  for (const auto &file : std::filesystem::recursive_directory_iterator(html)) {
    if (file.path().extension() != ".html") continue;
    const std::string page = ReadFile(file.path().string());
    equation = equation || page.find("Equation of graph: ") != std::string::npos;
    EXPECT_EQ(page.find("Not enough data points"), std::string::npos) << file.path();
  }
  EXPECT_TRUE(equation) << "no static page holds the date graph's equation";
}

// The lines of the block that starts with the line "start" and ends with
// its "filter_end" line.
std::string Block(const std::string &text, const std::string &start) {
  size_t from = text.find("\n" + start + "\n");
  if (from == std::string::npos) return "";
  size_t to = text.find("filter_end", from);
  return to == std::string::npos ? "" : text.substr(from + 1, to - from - 1);
}

// The IIS sample profile carries the IIS plug-in's log filters as they
// stand, so its build (above) shows that they name the fields a #Fields
// line defines (c-ip, cs-uri-stem), without which every build of an IIS
// log fails on a missing field.
TEST(SampleBuildTest, TheIISSampleProfileUsesThePluginsOwnFilters) {
  std::string plugin = ReadFile(std::string(QUARVEL_SOURCE_DIR) + "/data/logformats/IISWeb");
  std::string filters = Block(plugin, "log_filters");
  ASSERT_NE(filters.find("copy_field"), std::string::npos) << plugin;
  ASSERT_FALSE(e2e_info::FilterWords(filters).empty());
  EXPECT_EQ(e2e_info::FilterWords(Block(ReadFile(kSamples + "sample_iis_w3c.cfg"), "log_filters")),
            e2e_info::FilterWords(filters));
}

}  // namespace
