// Building and updating a database from the command line: the real program
// reads a small Common Log Format log named by a profile into its database,
// and the database checker reads what it wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "build_profile.h"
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
  // With datedDatabase the database also has the date/time field, so that
  // lines without a date are rejected.
  void WriteProfile(const std::string &extra, bool datedDatabase = false) {
    static const char kDatabaseFields[] = R"(database_field_info
  standard
  "hostname" 0 2 false ""
  "page" 0 2 false ""
  "server response" 0 2 false ""
@DATE@  field_end
cross_reference_groups default
)";
    std::string format = std::string(kCommonLogFormatFields) + kDatabaseFields;
    format.replace(format.find("@DATE@"), 6, datedDatabase ? "  \"date/time\" 0 3 false \"\"\n" : "");
    WriteFile(dir_.File("web.cfg"),
              "log_source_url \"" + log_ + "\"\ndatabase_directory \"" + database_ + "\"\n" + format + extra);
  }

  std::vector<std::string> Words(const std::string &mode) {
    return {"-rfcf", dir_.File("web.cfg"), "-cm", mode};
  }
  std::map<std::string, std::string> Environment() { return {{"LOGANALYSISINFODIR", dir_.File("info")}}; }

  // Runs the program on the profile in the given mode; its output is kept
  // in output_.  A capability that this build of the program lacks skips
  // the test (the caller returns on IsSkipped); another exit status than
  // expectedStatus fails it.
  void Run(const std::string &mode, const std::vector<std::string> &more = {}, int expectedStatus = 0) {
    std::vector<std::string> words = Words(mode);
    words.insert(words.end(), more.begin(), more.end());
    RunResult run = RunQuarvel(QUARVEL_EXE, words, Environment());
    output_ = run.output;
    EXPECT_EQ(run.status, expectedStatus) << run.output;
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
  std::string log_, database_, output_;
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

// Lines of distinct hosts and pages, numbered from first on, all on one day.
std::string DistinctLines(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; i++)
    text += "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1) +
            " - - [13/Mar/2024:08:00:00 +0000] \"GET /p" + std::to_string(i) + ".html HTTP/1.1\" 200 100\n";
  return text;
}

// A safe update writes only the segments that received hits and keeps the
// others as the database had them: whether the new hits go to segments
// that held entries, to segments that were empty, or to one segment of
// many, the updated database is the one a build of the whole log makes, and
// an update over the unchanged log leaves it so.
TEST_F(BuildDatabaseTest, AnUpdateGivesTheDatabaseOfABuildWhicheverSegmentsItsHitsReach) {
  struct Case {
    const char *name;
    std::string first, appended;
  } cases[] = {
      {"hits for keys already held", LogText(kSample), LogText(kSample)},
      {"keys new to segments that were empty", LogLine(kSample[0]), DistinctLines(0, 60)},
      {"one key among many, the other segments untouched", DistinctLines(0, 120), LogLine(kSample[2])},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(database_);
    WriteFile(log_, c.first + c.appended);
    Run("create_database");
    if (IsSkipped()) return;
    const std::string whole = Check();
    ASSERT_NE(whole.find("OK"), std::string::npos) << whole;

    std::filesystem::remove_all(database_);
    WriteFile(log_, c.first);
    Run("create_database");
    const std::string before = Check();
    EXPECT_NE(before, whole);
    WriteFile(log_, c.first + c.appended);
    Run("update_database");
    EXPECT_EQ(Check(), whole) << "the updated database against a build of the whole log";
    EXPECT_FALSE(std::filesystem::exists(database_ + "__su")) << "no copy is left";
    EXPECT_FALSE(std::filesystem::exists(database_ + "__old")) << "the old database is gone";
    Run("update_database");
    EXPECT_EQ(Check(), whole) << "an update over unchanged data adds nothing";
  }
}

// An update that finds the log replaced reads the new log whole, on either
// road, whatever the sizes suggest of what is left to read: a log of the
// same size as the one read before (nothing seems new), a longer one whose
// start differs (little seems new), and a shorter one (a rotated log: less
// than was read).
TEST_F(BuildDatabaseTest, UpdateReadsAReplacedLogWholeWhateverItsSize) {
  // The sample with other hosts of the same length: every line differs.
  std::string replaced = LogText(kSample);
  for (size_t at = replaced.find("192.0.2.10"); at != std::string::npos; at = replaced.find("192.0.2.10", at))
    replaced.replace(at, 10, "192.0.2.77");
  for (size_t at = replaced.find("203.0.113.5"); at != std::string::npos;
       at = replaced.find("203.0.113.5", at))
    replaced.replace(at, 11, "203.0.113.8");
  ASSERT_EQ(replaced.size(), LogText(kSample).size());
  std::string longer;
  for (int i = 0; i < 30; i++) longer += replaced + LogText(kAppended);
  struct Case {
    const char *name, *options;
    std::string first, second;
  };
  const Case cases[] = {
      {"same size, multithreaded", "", LogText(kSample), replaced},
      {"same size, single-threaded", "multithread_log_reading false\n", LogText(kSample), replaced},
      {"longer, multithreaded", "log_entry_pool_size 64\n", LogText(kSample), longer},
      {"longer, single-threaded", "multithread_log_reading false\n", LogText(kSample), longer},
      {"shorter, multithreaded", "", longer, replaced},
      {"shorter, single-threaded", "multithread_log_reading false\n", longer, replaced},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteProfile(c.options);
    WriteFile(log_, c.first + c.second);
    Run("create_database");
    if (IsSkipped()) return;
    std::string whole = Check();
    WriteFile(log_, c.first);
    Run("create_database");
    WriteFile(log_, c.second);
    Run("update_database");
    EXPECT_EQ(Check(), whole) << "the replaced log is read whole";
  }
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

// A rebuild that fails, or that finds nothing to count, must not cost the
// database that an earlier build made.
TEST_F(BuildDatabaseTest, FailedOrEmptyRebuildLeavesTheBuiltDatabaseAsItWas) {
  struct Case {
    const char *name;
    const char *log;  // nullptr: no log file at all
    int status;
    const char *said;  // part of the output, or nullptr
  };
  const Case cases[] = {
      // A command line is told that nothing was accepted, and how much was read.
      {"a log of garbage lines", "this is not a log line\n\x01\x02 neither is this\n\n", 1,
       "No log entry was accepted: 3 lines read, 0 entries accepted, 3 rejected"},
      {"a missing log", nullptr, 1, "access.log"},
  };
  WriteProfile("", true);
  WriteFile(log_, LogText(kSample));
  Run("create_database");
  if (IsSkipped()) return;
  const std::string built = Check();
  ASSERT_NE(built.find("OK"), std::string::npos) << built;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.log)
      WriteFile(log_, c.log);
    else
      std::filesystem::remove(log_);
    Run("create_database", {}, c.status);
    if (c.said) {
      EXPECT_NE(output_.find(c.said), std::string::npos) << output_;
    }
    EXPECT_EQ(Check(), built) << "the database of the earlier build is still there, whole";
  }
  // The next build replaces it and leaves no copy behind.
  WriteFile(log_, LogText(kSample) + LogText(kAppended));
  Run("create_database");
  EXPECT_NE(Check(), built);
  EXPECT_FALSE(Exists(database_ + "__su"));
  EXPECT_FALSE(Exists(database_ + "__old"));
}

TEST_F(BuildDatabaseTest, RebuildKeepsOtherFilesOfTheDatabaseDirectory) {
  WriteFile(log_, LogText(kSample));
  Run("create_database");
  if (IsSkipped()) return;
  WriteFile(database_ + "/README.local", "kept by the administrator\n");
  Run("create_database");
  EXPECT_EQ(ReadFile(database_ + "/README.local"), "kept by the administrator\n");
  EXPECT_NE(Check().find("OK"), std::string::npos);
}

// The accepted-entries file holds the raw line of every accepted entry; the
// database counts none of them.
TEST_F(BuildDatabaseTest, AcceptedEntriesFileHoldsEveryAcceptedLineAndTheDatabaseNone) {
  std::string accepted = dir_.File("accepted.txt");
  WriteProfile("", true);
  WriteFile(log_, LogText(kSample));
  Run("create_database");
  if (IsSkipped()) return;
  const std::string built = Check();
  // Raw lines, the rejected garbage line left out, one per line.
  std::string text = LogText(kSample);
  WriteFile(log_,
            LogLine(kSample[0]) + "garbage that is no entry\n" + text.substr(LogLine(kSample[0]).size()));
  WriteProfile("write_accepted_entries_to_log \"" + accepted + "\"\n", true);
  Run("create_database");
  EXPECT_EQ(ReadFile(accepted), text);
  EXPECT_EQ(Check(), built) << "the database received nothing";

  // A symbolic link at that path is not followed: the run fails and the
  // file it points to is untouched.
  std::string target = dir_.File("target.txt");
  WriteFile(target, "precious\n");
  std::filesystem::remove(accepted);
  std::filesystem::create_symlink(target, accepted);
  Run("create_database", {}, 1);
  EXPECT_NE(output_.find("Unable to write file"), std::string::npos) << output_;
  EXPECT_EQ(ReadFile(target), "precious\n");
  EXPECT_EQ(Check(), built);
}

// Starts the program on the profile and kills it (SIGKILL) after delay
// seconds, or lets it finish when delay is negative.  Returns how long it
// ran and whether it was killed.
std::pair<double, bool> RunAndKill(const std::vector<std::string> &words,
                                   const std::map<std::string, std::string> &env, double delay) {
  ExecVectors exec(QUARVEL_EXE, words, env);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) return {elapsed(), false};
    if ((delay >= 0 && elapsed() >= delay) || elapsed() > 120) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return {elapsed(), true};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST_F(BuildDatabaseTest, KilledBuildLeavesTheOldDatabaseOrNoneAndTheNextBuildWorks) {
  // The first build over the small log, then a log big enough that the
  // build takes a while.
  WriteFile(log_, LogText(kSample));
  Run("create_database");
  if (IsSkipped()) return;
  const std::string small = Check();
  std::string big;
  for (int i = 0; i < 40000; i++) {
    SampleLine line = kSample[i % std::size(kSample)];
    std::string host = "10.0." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250);
    std::string page = "/page" + std::to_string(i % 997) + ".html";
    line.host = host.c_str();
    line.page = page.c_str();
    big += LogLine(line);
  }
  WriteFile(log_, big);
  auto [full, killedFull] = RunAndKill(Words("create_database"), Environment(), -1);
  ASSERT_FALSE(killedFull);
  const std::string whole = Check();
  ASSERT_NE(whole, small);

  for (bool existing : {true, false}) {
    for (double share : {0.2, 0.5, 0.8}) {
      SCOPED_TRACE((existing ? "over a built database, killed at " : "first build, killed at ") +
                   std::to_string(share));
      std::filesystem::remove_all(database_);
      std::filesystem::remove_all(database_ + "__su");
      std::string before;
      if (existing) {
        WriteFile(log_, LogText(kSample));
        Run("create_database");
        before = Check();
        WriteFile(log_, big);
      }
      auto [ran, killed] = RunAndKill(Words("create_database"), Environment(), full * share);
      // What the database's own name holds is the old database, the new one,
      // or (a first build) none yet.
      if (Exists(database_ + "/config")) {
        std::string after = Check();
        EXPECT_TRUE(after == whole || (existing && after == before)) << "killed after " << ran << " s:\n"
                                                                     << after;
      } else {
        EXPECT_FALSE(existing) << "killed after " << ran << " s: the built database is gone";
      }
      // The next build completes normally.
      Run("create_database");
      EXPECT_EQ(Check(), whole);
      EXPECT_FALSE(Exists(database_ + "__su"));
      (void)killed;
    }
  }
}

}  // namespace
