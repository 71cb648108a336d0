// A build, an update and its consolidation killed with SIGKILL at many
// moments: afterwards the checker finds the database either as before the
// run, as after it, or in a state that the next run completes (and then
// reads as one of the two), never one that reads wrong.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "lifecycle_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  bool killed;
  double seconds;
};

// Runs the program in a child process, killed after delay seconds (never
// when delay is negative).
Outcome RunAndKill(const std::string &base, const RunSettings &settings, double delay) {
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    // A killed run leaves its temporary folders behind: they go into the
    // test's folder, not into /tmp.
    setenv("TMPDIR", std::filesystem::path(base).parent_path().c_str(), 1);
    std::string error = RunDatabaseProgram(base, settings);
    _exit(error.empty() ? 0 : 3);
  }
  bool killed = false;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (delay >= 0 && elapsed >= delay) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!killed) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run failed";
  }
  return {killed, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

uint64_t HitsOf(const DatabaseCheck &check) {
  uint64_t hits = check.groups.empty() ? 0 : check.groups[0].hits;
  for (const CheckedGroup &g : check.groups) EXPECT_EQ(g.hits, hits) << "groups disagree";
  return hits;
}

void CopyTree(const std::string &from, const std::string &to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

RunSettings Update(long first, long hits) {
  RunSettings s;
  s.mode = "update_database";
  s.firstHit = first;
  s.hits = hits;
  // Small buffers: many chunk files, merges while reading and at the end.
  s.options = "database_write_buffer_size 30k database_disk_write_buffer_size 20k";
  return s;
}

TEST(CrashSafety, KilledSafeUpdatesLeaveTheOldOrTheNewDatabase) {
  test_files::TempDir work;
  std::string original = work.path() + "/original", base = work.path() + "/base";
  RunSettings build;
  build.hits = 200;
  ASSERT_EQ(RunDatabaseProgram(original, build), "");
  // How long an uninterrupted update takes: the shortest of a few runs, as
  // one run slowed by a loaded machine would put every kill after the end.
  double shortest = 0;
  for (int run = 0; run < 3; run++) {
    CopyTree(original, base);
    Outcome full = RunAndKill(base, Update(200, 1500), -1);
    ASSERT_EQ(HitsOf(CheckDatabase(base)), 1700u);
    shortest = run == 0 ? full.seconds : std::min(shortest, full.seconds);
  }
  // Kills spread over the whole run, then, while none has yet come before
  // the update completed, ever earlier ones.
  const int points = 10;
  int before = 0, after = 0;
  for (int k = 0; k < points || (before == 0 && k < points + 12); k++) {
    CopyTree(original, base);
    double delay = k < points ? shortest * (0.05 + 0.95 * k / points) : shortest * 0.05 / (2 << (k - points));
    Outcome outcome = RunAndKill(base, Update(200, 1500), delay);
    if (!outcome.killed) shortest = std::min(shortest, outcome.seconds);
    DatabaseCheck check = CheckDatabase(base);
    // What is on disk under the database's own name is a whole database.
    EXPECT_TRUE(check.ok) << "kill at " << delay << " s:\n" << DescribeDatabaseCheck(check);
    uint64_t hits = HitsOf(check);
    EXPECT_TRUE(hits == 200 || hits == 1700 || !test_files::Exists(base + "/db/config"))
        << "kill at " << delay << " s: " << hits << " hits";
    // The next run completes or rolls back what was interrupted.
    ASSERT_EQ(RunDatabaseProgram(base, Update(5000, 0)), "");
    DatabaseCheck next = CheckDatabase(base);
    EXPECT_TRUE(next.ok) << DescribeDatabaseCheck(next);
    EXPECT_EQ(next.journals + next.temporaryFiles, 0u);
    EXPECT_FALSE(test_files::Exists(base + "/db__su"));
    EXPECT_FALSE(test_files::Exists(base + "/db__old"));
    hits = HitsOf(next);
    EXPECT_TRUE(hits == 200 || hits == 1700)
        << "kill at " << delay << " s: " << hits << " hits after the next run";
    (hits == 200 ? before : after)++;
  }
  EXPECT_GT(before, 0) << "some kills came before the update completed";
}

TEST(CrashSafety, KilledBuildsAreIncompleteOrWhole) {
  test_files::TempDir work;
  std::string base = work.path() + "/base";
  RunSettings build;
  build.hits = 1500;
  build.options = "database_write_buffer_size 30k database_disk_write_buffer_size 20k";
  Outcome full = RunAndKill(base, build, -1);
  ASSERT_EQ(HitsOf(CheckDatabase(base)), 1500u);
  for (int k = 0; k < 8; k++) {
    fs::remove_all(base);
    double delay = full.seconds * (0.05 + 0.95 * k / 8);
    RunAndKill(base, build, delay);
    DatabaseCheck check = CheckDatabase(base);
    // A build without its "config" is no database yet: the next run builds
    // it again.  One with "config" is whole.
    if (check.hasConfig) {
      EXPECT_TRUE(check.ok && check.hasInfo) << DescribeDatabaseCheck(check);
      EXPECT_EQ(HitsOf(check), 1500u) << "kill at " << delay << " s";
    }
    ASSERT_EQ(RunDatabaseProgram(base, build), "");
    EXPECT_EQ(HitsOf(CheckDatabase(base)), 1500u) << "rebuilt after a kill at " << delay << " s";
  }
}

}  // namespace
