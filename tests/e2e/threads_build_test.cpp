// Every bundled sample built by the real executable on the single-threaded
// road and on the multithreaded road with the default counts, and with 1, 2,
// 3 and 4 threads of every kind (parsing, filtering, feeding, consolidating)
// and a small entry pool, so that batches overtake one another between the
// stages: the databases hold the same entries (the checker's sorted
// listing).  The Postfix sample collects the lines of a message under its
// queue id and accepts one entry per recipient while the message stays
// collected; a profile of the same log collects by process id and expires
// what it never accepts, mid-run and at the end.  A build that does not end
// within two minutes is killed (RunQuarvel), so that a hang fails the test.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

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

// A profile of the Postfix log that keeps one entry per smtpd process: the
// client of "connect from", the commands of "disconnect from", accepted at
// the disconnect; the lines of other processes are collected under their
// process ids and never accepted, so the expiry hands them on (every 20
// processed entries and at the end of the log).
constexpr char kCollectByProcessId[] = R"profile(log_source_url "@SAMPLES@/postfix_maillog"
database_directory "@INFO@Databases/sample/"
log_file_format "Unix Syslog"
log_data_type syslog
parse_only_with_filters true
log_date_format "mmm dd"
log_time_format hh:mm:ss
collected_entry_lifespan 20
log_field_info
  standard
  date date 0 0 "" false false false ""
  time time 0 0 "" false false false ""
  "logging device" flat 0 0 "" false false false ""
  "program" flat 0 0 "" false false false ""
  "client" flat 0 0 "" false false false ""
  "commands" flat 0 0 "" false false false ""
  field_end
log_parsing_filters
  standard
  do_b "" "" "" "" "" collect_multiple_fields_regexp "^([A-Za-z][A-Za-z][A-Za-z] [0-9 ][0-9]) ([0-9][0-9]:[0-9][0-9]:[0-9][0-9]) ([^ ]*) ([a-z/]+)\[([0-9]+)\]: " "date,time,logging device,program,*KEY*" "" "" goto_next_filter "" "" "" "" ""
  do_b "" "" "" "" "" collect_multiple_fields_regexp "\[([0-9]+)\]: connect from ([^ ]+)" "*KEY*,client" "" "" goto_next_filter "" "" "" "" ""
  do_b "" "" "" "" "" collect_multiple_fields_regexp "\[([0-9]+)\]: disconnect from [^ ]+ (.*)$" "*KEY*,commands" "" "" goto_next_filter "" "" "" "" ""
  do_b "" "" "" "" "" accept_collected_entry_regexp "\[([0-9]+)\]: disconnect from " "" "" "" goto_next_filter "" "" "" "" ""
  filter_end
database_field_info
  standard
  date/time 0 3 false ""
  "logging device" 0 2 false ""
  "program" 0 2 false ""
  "client" 0 2 false ""
  "commands" 0 2 false ""
  field_end
count_hits true
cross_reference_groups default
)profile";

// A log and its profile: a bundled one (a file name under data/samples) or
// the text above.
struct Case {
  const char *name, *log, *profileFile, *profileText;
};
const Case kCases[] = {
    {"combined", "access_combined.log", "sample_combined.cfg", nullptr},
    {"common", "access_common.log", "sample_common.cfg", nullptr},
    {"iis_w3c", "iis_w3c.log", "sample_iis_w3c.cfg", nullptr},
    {"squid", "squid_access.log", "sample_squid.cfg", nullptr},
    {"gnatbox_syslog", "gnatbox_syslog.log", "sample_gnatbox_syslog.cfg", nullptr},
    {"webapp_csv", "webapp_requests.csv", "sample_webapp_csv.cfg", nullptr},
    {"postfix", "postfix_maillog", "sample_postfix.cfg", nullptr},
    {"postfix_by_process_id", "postfix_maillog", nullptr, kCollectByProcessId},
};

void PrintTo(const Case &test, std::ostream *out) {
  *out << test.name;
}

class ThreadsBuildTest : public testing::TestWithParam<Case> {};

TEST_P(ThreadsBuildTest, EveryThreadCountBuildsTheEntriesOfTheSingleThreadedRoad) {
  const Case &test = GetParam();
  TempDir root;
  std::string info = root.File("LogAnalysisInfo/");
  std::filesystem::create_directories(info + "Configs");
  WriteFile(root.File(test.log), ReadFile(kSamples + test.log));
  std::string profile = test.profileFile ? ReadFile(kSamples + test.profileFile) : test.profileText;
  profile = ReplaceAll(ReplaceAll(profile, "@SAMPLES@", root.path()), "@INFO@", info);
  const std::string database = e2e_info::DatabaseDirectoryOf(profile, info, "sample");

  auto build = [&](const std::string &options) {
    WriteFile(info + "Configs/sample", profile + options);
    RunResult run = RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"},
                               {{"LOGANALYSISINFODIR", info}});
    EXPECT_EQ(run.status, 0) << run.output;
    return RunQuarvel(QUARVEL_DBCHECK, {"--entries", database}).output;
  };
  std::string single = build("multithread_log_reading false\n");
  ASSERT_NE(single.find("\nOK\n"), std::string::npos) << single;
  // The listing holds the entries of the first group.
  ASSERT_NE(single.find("\ngroup 0 (1"), std::string::npos) << single;
  {
    SCOPED_TRACE("the default counts of threads and pooled entries");
    std::string multi = build("multithread_log_reading true\n");
    EXPECT_TRUE(multi == single) << "the multithreaded road holds other entries:\n"
                                 << multi << "\nthe single-threaded road:\n"
                                 << single;
  }
  for (int threads = 1; threads <= 4; threads++) {
    SCOPED_TRACE(std::to_string(threads) + " threads of each kind");
    std::string count = std::to_string(threads);
    std::string multi = build("multithread_log_reading true\nlog_entry_pool_size 16\nlog_parsing_threads " +
                              count + "\nlog_filtering_threads " + count + "\ndatabase_feeding_threads " +
                              count + "\ndatabase_consolidating_threads " + count + "\n");
    EXPECT_TRUE(multi == single) << "the multithreaded road holds other entries:\n"
                                 << multi << "\nthe single-threaded road:\n"
                                 << single;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, ThreadsBuildTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.name);
                         });

// The multithreaded road shares the groups out among its feeding threads
// by what it counts in the log, never by how long anything took: two
// builds of one log with the same options write the same database files,
// byte for byte (the last-operation note, which holds the time, left
// out).  A small write buffer makes the feeding threads flush mid-run.
TEST(ThreadsBuildTest, TwoMultithreadedBuildsWriteTheSameFiles) {
  TempDir root;
  std::string info = root.File("LogAnalysisInfo/");
  std::filesystem::create_directories(info + "Configs");
  WriteFile(root.File("access_combined.log"), ReadFile(kSamples + "access_combined.log"));
  WriteFile(info + "Configs/sample",
            SampleProfile("sample_combined.cfg", root.path(), info) +
                "multithread_log_reading true\nlog_parsing_threads 2\nlog_filtering_threads 2\n"
                "database_feeding_threads 4\ndatabase_write_buffer_size 64k\nlog_entry_pool_size 64\n");
  auto build = [&]() {
    RunResult run = RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"},
                               {{"LOGANALYSISINFODIR", info}});
    EXPECT_EQ(run.status, 0) << run.output;
    std::map<std::string, std::string> files;
    const std::filesystem::path database = info + "Databases/sample";
    for (const auto &file : std::filesystem::recursive_directory_iterator(database))
      if (file.is_regular_file() && file.path().filename() != "lastoperation")
        files[std::filesystem::relative(file.path(), database).string()] = ReadFile(file.path().string());
    return files;
  };
  std::map<std::string, std::string> first = build();
  ASSERT_GT(first.size(), 10u);
  std::map<std::string, std::string> second = build();
  ASSERT_EQ(second.size(), first.size());
  for (const auto &[name, bytes] : first) {
    auto other = second.find(name);
    ASSERT_NE(other, second.end()) << name << " is missing from the second build";
    EXPECT_TRUE(other->second == bytes) << name << " differs between the two builds";
  }
}

// A log filter whose expression does not compile fails on the first line
// it meets, on a filtering thread of the multithreaded road: the run ends
// with that error's message (and its place), as on the single-threaded
// road, not with a bare trace.
TEST(ThreadsBuildTest, AWorkerThreadsErrorReachesTheUserWithItsMessage) {
  TempDir root;
  std::string info = root.File("LogAnalysisInfo/");
  std::filesystem::create_directories(info + "Configs");
  WriteFile(root.File("access_combined.log"), ReadFile(kSamples + "access_combined.log"));
  std::string profile = SampleProfile("sample_combined.cfg", root.path(), info);
  const std::string filters = "log_filters\n  standard\n";
  ASSERT_NE(profile.find(filters), std::string::npos);
  profile = ReplaceAll(profile, filters,
                       filters +
                           "  if_a_then_b_else_c page \"\" matches_using_regexp value \"(\" reject \"\" \"\" "
                           "\"\" \"\" goto_next_filter \"\" \"\" \"\" \"\" \"\"\n");
  for (const char *road :
       {"multithread_log_reading false\n",
        "multithread_log_reading true\nlog_filtering_threads 2\ndatabase_feeding_threads 2\n"}) {
    SCOPED_TRACE(road);
    WriteFile(info + "Configs/sample", profile + road);
    RunResult run = RunQuarvel(QUARVEL_EXE, {"-rfcf", "sample", "-cm", "create_database"},
                               {{"LOGANALYSISINFODIR", info}});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Error compiling regular expression \"(\"."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Error occurred at: log_filter:"), std::string::npos) << run.output;
    EXPECT_NE(ReadFile(info + "TaskLog").find("Error compiling regular expression"), std::string::npos);
  }
}

}  // namespace
