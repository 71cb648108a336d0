// An expiry killed while it puts its new database in place: strace's fault
// injection delivers SIGKILL at the system call of the swap (the exchange
// of the two names, or, where a file system cannot exchange names, between
// the two renames made in its place).  The next run that opens the
// database, a page view of the built-in server or an update from the
// command line, finds the expired database; none takes the database for
// one never built and builds it anew from the log, which would bring back
// every expired hit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "auth_login_fixture.h"
#include "expiry_profile.h"
#include "http_server_fixture.h"
#include "info_dir_fixture.h"
#include "statistics_page.h"

namespace {

using e2e_info::RunQuarvel;
using e2e_info::RunResult;
using test_files::Exists;

const char kStrace[] = "/usr/bin/strace";

// Where the expiry is killed: strace's words (with -P naming the copy, so
// only calls on the copy's own name count), and what the window leaves on
// disk.
struct SwapKill {
  const char *name;
  std::vector<std::string> inject;
  bool databaseMissing;  // no database under its own name
  bool oldAside;         // the old database under "__old"
};

const SwapKill kKills[] = {
    {"at the exchange of the two names", {"-e", "inject=renameat2:signal=KILL:when=1"}, false, false},
    {"between the two renames of a file system that cannot exchange names",
     {"-e", "inject=renameat2:error=EINVAL", "-e", "inject=rename:signal=KILL:when=1"},
     true,
     true},
    {"after the exchange, before the old database moves aside",
     {"-e", "inject=rename:signal=KILL:when=1"},
     false,
     false},
};

class SwapWindowTest : public e2e_http::ServerTest {
 protected:
  void BeforeStart() override {
    test_files::WriteFile(info + "AdminPassword", e2e_login::kSecretDigest);
    database_ = dir.File("exp-db");
    log_ = dir.File("exp.log");
    e2e_expiry::BuildExpiryProfile(info, log_, database_,
                                   "config_view_statistics_password \"\"\nuse_progress_bar false\n" +
                                       e2e_statistics::ViewInfo(e2e_statistics::kOverviewView));
  }

  RunResult Run(const std::vector<std::string> &words) {
    std::vector<std::string> all = {"-rfcf", "exp"};
    all.insert(all.end(), words.begin(), words.end());
    return RunQuarvel(QUARVEL_EXE, all, {{"LOGANALYSISINFODIR", info}});
  }

  // A fresh build of the six days, then the expiry (three days kept),
  // killed at the point given.
  void BuildAndExpireKilled(const SwapKill &kill) {
    std::filesystem::remove_all(database_);
    ASSERT_EQ(Run({"-cm", "create_database", "-v", "0"}).status, 0);
    ASSERT_EQ(e2e_expiry::RootHits(database_), "30");
    ASSERT_TRUE(Exists(kStrace)) << "strace is needed (scripts/setup installs it)";
    std::vector<std::string> words = {"-f", "-o", "/dev/null", "-P", database_ + "__su"};
    words.insert(words.end(), kill.inject.begin(), kill.inject.end());
    words.insert(words.end(), {QUARVEL_EXE, "-rfcf", "exp", "-cm", "expire_database", "-v", "0"});
    RunResult run = RunQuarvel(kStrace, words, {{"LOGANALYSISINFODIR", info}});
    // Killed, in the window.
    ASSERT_EQ(run.status, -1) << run.output;
    ASSERT_TRUE(Exists(database_ + "__su"));
    ASSERT_EQ(Exists(database_), !kill.databaseMissing);
    ASSERT_EQ(Exists(database_ + "__old"), kill.oldAside);
  }

  void ExpectExpiredDatabaseOnly(const std::string &hits) {
    EXPECT_EQ(e2e_expiry::RootHits(database_), hits);
    EXPECT_NE(RunQuarvel(QUARVEL_DBCHECK, {database_}).output.find("\nOK\n"), std::string::npos);
    EXPECT_FALSE(Exists(database_ + "__su"));
    EXPECT_FALSE(Exists(database_ + "__old"));
  }

  std::string database_, log_;
};

TEST_F(SwapWindowTest, APageViewAfterAKillInTheSwapShowsTheExpiredDatabase) {
  for (const SwapKill &kill : kKills) {
    SCOPED_TRACE(kill.name);
    BuildAndExpireKilled(kill);
    if (HasFatalFailure()) return;
    e2e_http::Response page = Fetch("/?rfcf+exp+cm+vs+asv+0");
    ASSERT_TRUE(page.complete) << page.statusLine;
    // The statistics of the three days kept, not of a build from the log.
    EXPECT_EQ(e2e_statistics::OverviewFigure(page.body, "Total page views"), "15") << page.body;
    EXPECT_EQ(e2e_statistics::OverviewFigure(page.body, "Total days covered"), "3") << page.body;
    ExpectExpiredDatabaseOnly("15");
  }
}

TEST_F(SwapWindowTest, AnUpdateAfterAKillInTheSwapAddsToTheExpiredDatabase) {
  const std::string sixDays = test_files::ReadFile(log_);
  for (const SwapKill &kill : kKills) {
    SCOPED_TRACE(kill.name);
    test_files::WriteFile(log_, sixDays);
    BuildAndExpireKilled(kill);
    if (HasFatalFailure()) return;
    // A seventh day arrives.
    test_files::WriteFile(
        log_, sixDays + "10.0.0.9 - - [07/Mar/2024:10:00:00 +0000] \"GET /p9.html HTTP/1.1\" 200 100\n");
    RunResult run = Run({"-cm", "update_database", "-v", "0"});
    ASSERT_EQ(run.status, 0) << run.output;
    ExpectExpiredDatabaseOnly("16");
  }
}

}  // namespace
