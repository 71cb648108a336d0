// Expiring a database from the command line: the real program builds a
// database from a Common Log Format log, expires it with -cm
// expire_database, and the database checker and the program's own
// hierarchy listing compare the result with a database built from the kept
// lines alone.  Refused runs, stray files and killed runs leave the
// database as it was (or, once complete, as the finished run leaves it).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "build_profile.h"
#include "database_content.h"
#include "info_dir_fixture.h"

using namespace e2e_info;
using e2e_content::Content;
using e2e_content::Profile;
using e2e_content::Snapshot;

namespace {

struct LogLine {
  int64_t time;  // seconds since 1970, UTC
  std::string text;
};

std::string ClfTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  tm broken{};
  gmtime_r(&t, &broken);
  char text[40];
  strftime(text, sizeof text, "%d/%b/%Y:%H:%M:%S", &broken);
  return text;
}

// count lines over `days` days from `first` (midnight UTC), at hours and
// minutes that vary line by line.
std::vector<LogLine> MakeLog(int64_t first, int days, int count) {
  static const char *const pages[] = {"/index.html", "/a/b.html", "/a/c.html", "/d/", "/e.html?x=1"};
  static const char *const responses[] = {"200", "404", "304"};
  std::vector<LogLine> lines;
  for (int i = 0; i < count; i++) {
    int64_t t = first + 86400LL * (i % days) + 3600LL * ((i * 7) % 24) + 60 * (i % 60);
    std::string text = "10.0." + std::to_string(i / 250 % 4) + "." + std::to_string(i % 50) + " - - [" +
                       ClfTime(t) + " +0000] \"GET " + pages[i % 5] + " HTTP/1.1\" " + responses[i % 3] +
                       " " + std::to_string(100 + i % 900) + "\n";
    lines.push_back({t, text});
  }
  return lines;
}

std::string Text(const std::vector<LogLine> &lines, const std::function<bool(const LogLine &)> &keep) {
  std::string text;
  for (const LogLine &line : lines)
    if (keep(line)) text += line.text;
  return text;
}

constexpr int64_t k1Mar2024 = 1709251200;

class ExpireDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(dir_.File("info")); }

  // A profile named name over its own log and database: the page, the
  // server response, the date/time down to hours and the visitor id (the
  // host), with visitors and sessions counted; groups (date/time, page)
  // and (date/time, server response) unless groups says otherwise.
  Profile MakeProfile(const std::string &name, const std::string &groups = "") {
    Profile p;
    p.path = dir_.File(name + ".cfg");
    p.database = dir_.File(name + "-db");
    p.env = {{"LOGANALYSISINFODIR", dir_.File("info")}};
    // The visitor id field is in no group and has no hierarchy.
    p.fields = {"page", "server response", "date/time"};
    p.groups = {{2, 0}, {2, 1}};
    std::string crg = groups.empty() ? "cross_reference_groups\n"
                                       "  \"date/time\" page xref_group_end\n"
                                       "  \"date/time\" \"server response\" xref_group_end\n"
                                       "  xref_groups_end\n"
                                     : groups;
    WriteFile(p.path, "log_source_url \"" + dir_.File(name + ".log") + "\"\ndatabase_directory \"" +
                          p.database + "\"\n" + kCommonLogFormatOptions + R"(log_field_info
  standard
  "hostname" flat 1 0 "" false false false ""
  "authenticated user" flat 3 0 "" false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "operation" flat 5 1 "" false false false ""
  "page" page 5 2 "/?" true true false ""
  "server response" flat 6 0 "" false false false ""
  "size" size 7 0 "" false false false ""
  field_end
)" + DatabaseFields({{"page", 0, 0}, {"server response", 0, 2}, {"date/time", 0, 4}, {"visitor id", 0, 2}}) +
                          R"(log_filters
  standard
  do_b "" "" "" "" "" copy_field "" "" "visitor id" hostname goto_next_filter "" "" "" "" ""
  filter_end
count_visitors true
count_bandwidth true
track_session_information true
)" + crg);
    return p;
  }

  RunResult Run(const Profile &p, const std::vector<std::string> &words) {
    std::vector<std::string> all = {"-rfcf", p.path};
    all.insert(all.end(), words.begin(), words.end());
    return RunQuarvel(QUARVEL_EXE, all, p.env);
  }

  void Build(const Profile &p, const std::string &log) {
    WriteFile(p.path.substr(0, p.path.size() - 4) + ".log", log);
    RunResult run = Run(p, {"-cm", "create_database", "-v", "0"});
    ASSERT_EQ(run.status, 0) << run.output;
  }

  // An empty cut-off gives none.
  RunResult Expire(const Profile &p, const std::string &cutoff, const std::string &verbose = "0") {
    if (cutoff.empty()) return Run(p, {"-cm", "expire_database", "-v", verbose});
    return Run(p, {"-cm", "expire_database", "-edd", cutoff, "-v", verbose});
  }

  // The content of a database with its raw session days (as the texts of
  // their date/time items).
  std::string ContentAndDays(const Profile &p) {
    std::map<std::string, e2e_content::Hierarchy> read;
    std::string content = Content(p, &read);
    content += "session days:";
    for (const std::string &day : SessionDays(p, read["date/time"])) content += " " + day;
    return content + "\n";
  }

  std::set<std::string> SessionDays(const Profile &p, const e2e_content::Hierarchy &dates) {
    std::set<std::string> days;
    std::error_code error;
    for (const auto &item : std::filesystem::directory_iterator(p.database + "/RawSessionData", error)) {
      std::string name = item.path().filename().string();
      auto found = dates.texts.find(std::stoul(name));
      days.insert(found == dates.texts.end() ? "#" + name : found->second);
    }
    return days;
  }

  TempDir dir_;
};

TEST_F(ExpireDatabaseTest, KeepsExactlyWhatABuildOfTheKeptLinesHolds) {
  const std::vector<LogLine> log = MakeLog(k1Mar2024, 12, 600);
  struct Case {
    const char *name;
    const char *cutoff;
    int64_t seconds;  // the hours from here on are kept
  } cases[] = {
      {"a date with a two-digit day", "11/Mar/2024", k1Mar2024 + 10 * 86400},
      {"a date with a one-digit day", "5/Mar/2024", k1Mar2024 + 4 * 86400},
      {"a date and a time", "11/Mar/2024 13:00:00", k1Mar2024 + 10 * 86400 + 13 * 3600},
      {"a date before every line", "01/Jan/2020", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Profile whole = MakeProfile("whole"), kept = MakeProfile("kept");
    Build(whole, Text(log, [](const LogLine &) { return true; }));
    Build(kept, Text(log, [&](const LogLine &l) { return l.time - l.time % 3600 >= c.seconds; }));
    RunResult run = Expire(whole, c.cutoff, "d");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Expiring hits before: "), std::string::npos) << run.output;
    std::string expired = ContentAndDays(whole);
    EXPECT_EQ(expired, ContentAndDays(kept));
    EXPECT_NE(expired.find("session days: "), std::string::npos) << expired;
    EXPECT_NE(RunQuarvel(QUARVEL_DBCHECK, {whole.database}).output.find("\nOK\n"), std::string::npos);
    EXPECT_FALSE(Exists(whole.database + "__su"));
    if (c.seconds == k1Mar2024 + 4 * 86400) {
      // Expiring again with the same cut-off changes nothing.
      ASSERT_EQ(Expire(whole, c.cutoff).status, 0);
      EXPECT_EQ(ContentAndDays(whole), expired);
    }
  }
}

TEST_F(ExpireDatabaseTest, ANumberOfDaysCountsBackFromTodaysMidnight) {
  int64_t now = static_cast<int64_t>(time(nullptr));
  int64_t today = now - now % 86400;
  const std::vector<LogLine> log = MakeLog(today - 9 * 86400, 10, 400);
  struct Case {
    const char *days;
    int64_t seconds;
  } cases[] = {{"3", today - 3 * 86400}, {"0", today}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.days);
    Profile whole = MakeProfile("whole"), kept = MakeProfile("kept");
    Build(whole, Text(log, [](const LogLine &) { return true; }));
    Build(kept, Text(log, [&](const LogLine &l) { return l.time >= c.seconds; }));
    ASSERT_EQ(Expire(whole, c.days).status, 0);
    EXPECT_EQ(ContentAndDays(whole), ContentAndDays(kept));
  }
}

TEST_F(ExpireDatabaseTest, ADatabaseEmptiedByExpiryStillOpensAndExpiresAgain) {
  Profile p = MakeProfile("p");
  Build(p, Text(MakeLog(k1Mar2024, 5, 100), [](const LogLine &) { return true; }));
  // Emptying it is asked for: no asking before the database is erased.
  RunResult run = Run(p, {"-cm", "expire_database", "-edd", "0", "-pbed", "false", "-v", "0"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("100 hits before "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" removed, 0 kept."), std::string::npos) << run.output;
  std::string check = RunQuarvel(QUARVEL_DBCHECK, {p.database}).output;
  EXPECT_NE(check.find("group 0: 10 segment files, 0 entries"), std::string::npos) << check;
  EXPECT_NE(check.find("\nOK\n"), std::string::npos) << check;
  // Hierarchies hold nothing below the roots, no session day is left;
  // queries and expiry work.
  EXPECT_EQ(ContentAndDays(p), "session days:\n");
  run = Run(p, {"-gh", "true", "-v", "0"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Expire(p, "01/Jan/2030").status, 0);
  // An update adds to it like to any database.
  WriteFile(dir_.File("p.log"), Text(MakeLog(k1Mar2024, 2, 10), [](const LogLine &) { return true; }));
  run = Run(p, {"-cm", "update_database", "-v", "0"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(RunQuarvel(QUARVEL_DBCHECK, {p.database}).output.find("root of group 0: hits 10"),
            std::string::npos);
}

TEST_F(ExpireDatabaseTest, RefusedRunsLeaveEveryFileAsItWas) {
  struct Case {
    const char *name;
    std::string groups;  // "" for the usual groups
    std::string cutoff;
    std::function<void(const Profile &)> damage;  // before the run
    const char *said;
  } cases[] = {
      {"a group without the date/time field",
       "cross_reference_groups\n  \"date/time\" page xref_group_end\n  \"server response\" xref_group_end\n"
       "  xref_groups_end\n",
       "11/Mar/2024", nullptr, "must be cross-referenced with the date/time field"},
      {"a cut-off that is neither a date nor a number", "", "ten days", nullptr,
       "The expiry cut-off \"ten days\""},
      {"a cut-off with a day the month lacks", "", "31/Feb/2024", nullptr,
       "The expiry cut-off \"31/Feb/2024\""},
      {"a missing segment", "", "11/Mar/2024",
       [](const Profile &p) { std::filesystem::remove(p.database + "/hits_xrefgroup1/db3"); },
       "Unable to read a critical database file"},
      {"a database an update in place left half done", "", "11/Mar/2024",
       [](const Profile &p) {
         WriteFile(p.database + "/update_in_progress", "An update of this database started.\n");
       },
       "update_in_progress is still there"},
      {"no cut-off", "", "", nullptr, "No expiry cut-off was given"},
      // A cut-off after every hit empties the database only when asked.
      {"a negative number of days", "", "-1", nullptr,
       "The expiry cut-off \"-1\" (expire_database_data) is neither a date"},
      {"a number of days that keeps none of them, today", "", "0", nullptr,
       "Every hit of the database (200 hits) is older than the 0 days of the expiry cut-off "
       "(expire_database_data), before "},
      {"a number of days that keeps none of them", "", "30", nullptr,
       "is older than the 30 days of the expiry cut-off (expire_database_data)"},
      {"a day after every hit", "", "1/Jan/2030", nullptr,
       "Every hit of the database (200 hits) is before the expiry cut-off 1/Jan/2030 (expire_database_data)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.File("p-db"));
    Profile p = MakeProfile("p", c.groups);
    Build(p, Text(MakeLog(k1Mar2024, 12, 200), [](const LogLine &) { return true; }));
    if (c.damage) c.damage(p);
    auto before = Snapshot(p.database);
    const std::string taskLog = ReadFile(dir_.File("info/TaskLog"));
    RunResult run = Expire(p, c.cutoff);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_TRUE(Snapshot(p.database) == before) << "the database changed";
    EXPECT_FALSE(Exists(p.database + "__su"));
    // Nothing is recorded as expired (its last operation is in the database).
    const std::string logged = ReadFile(dir_.File("info/TaskLog")).substr(taskLog.size());
    EXPECT_EQ(logged.find("Expired"), std::string::npos) << logged;
  }
}

// A day before 1970 has no time the expiry can compare: its hits stay,
// while a later day before the cut-off goes.
TEST_F(ExpireDatabaseTest, AnEntryWhoseTimeCannotBeReadIsKept) {
  Profile p = MakeProfile("p");
  Build(p,
        "10.0.0.1 - - [02/Mar/1969:10:00:00 +0000] \"GET /old.html HTTP/1.1\" 200 100\n"
        "10.0.0.1 - - [02/Mar/2000:10:00:00 +0000] \"GET /mid.html HTTP/1.1\" 200 100\n"
        "10.0.0.1 - - [02/Mar/2024:10:00:00 +0000] \"GET /new.html HTTP/1.1\" 200 100\n");
  RunResult run = Expire(p, "1/Jan/2010");
  ASSERT_EQ(run.status, 0) << run.output;
  std::string pages = Run(p, {"-ps", "true", "page", "-v", "0"}).output;
  EXPECT_NE(pages.find("\"/old.html\""), std::string::npos) << pages;
  EXPECT_NE(pages.find("\"/new.html\""), std::string::npos) << pages;
  EXPECT_EQ(pages.find("\"/mid.html\""), std::string::npos) << pages;
  std::string check = RunQuarvel(QUARVEL_DBCHECK, {p.database}).output;
  EXPECT_NE(check.find("root of group 0: hits 2,"), std::string::npos) << check;
  EXPECT_NE(check.find("\nOK\n"), std::string::npos) << check;
}

TEST_F(ExpireDatabaseTest, NamesInTheSessionFolderThatAreNoDaysArePassedOver) {
  Profile whole = MakeProfile("whole"), kept = MakeProfile("kept");
  const std::vector<LogLine> log = MakeLog(k1Mar2024, 12, 300);
  Build(whole, Text(log, [](const LogLine &) { return true; }));
  Build(kept, Text(log, [](const LogLine &l) { return l.time >= k1Mar2024 + 6 * 86400; }));
  for (const char *stray : {"notes.txt", "12.tmp", "x"})
    WriteFile(whole.database + "/RawSessionData/" + stray, "kept as it is\n");
  RunResult run = Expire(whole, "7/Mar/2024");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char *stray : {"notes.txt", "12.tmp", "x"})
    EXPECT_EQ(ReadFile(whole.database + "/RawSessionData/" + stray), "kept as it is\n") << stray;
  for (const char *stray : {"notes.txt", "12.tmp", "x"})
    std::filesystem::remove(whole.database + "/RawSessionData/" + stray);
  EXPECT_EQ(ContentAndDays(whole), ContentAndDays(kept));
}

// Starts an expiry and kills it (SIGKILL) once its output has shown
// `trigger` `occurrence` times, or after `delay` seconds when the trigger
// is empty.  Returns whether it was killed before it ended.
bool ExpireAndKill(const Profile &p, const std::string &cutoff, const std::string &trigger, int occurrence,
                   double delay) {
  ExecVectors exec(QUARVEL_EXE, {"-rfcf", p.path, "-cm", "expire_database", "-edd", cutoff, "-v", "di"},
                   p.env);
  int fds[2];
  if (pipe(fds) != 0) return false;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    _exit(127);
  }
  close(fds[1]);
  std::string output;
  int seen = 0;
  size_t searched = 0;
  for (;;) {
    pollfd fd{fds[0], POLLIN, 0};
    // Read only what is there, so that a kill after a delay is on time.
    ssize_t got = -1;
    if (poll(&fd, 1, 1) > 0) {
      char buffer[4096];
      got = read(fds[0], buffer, sizeof buffer);
      if (got > 0) output.append(buffer, static_cast<size_t>(got));
    }
    if (!trigger.empty()) {
      for (size_t at; (at = output.find(trigger, searched)) != std::string::npos; searched = at + 1) seen++;
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool due = trigger.empty() ? elapsed >= delay : seen >= occurrence;
    if (due || elapsed > 120) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(fds[0]);
      return true;
    }
    if (got == 0) break;
  }
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  return false;
}

// Where a run is killed: at the n-th verbose line holding a text, or after
// a delay (seconds) when the text is empty.
struct KillPoint {
  const char *name;  // of the test case
  const char *trigger;
  int occurrence;
  double delay;
};

class ExpiryKillTest : public ExpireDatabaseTest, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(ExpiryKillTest, KilledRunsLeaveTheOldOrTheNewDatabaseAndTheNextRunCompletes) {
  const KillPoint point = GetParam();
  Profile p = MakeProfile("p");
  const std::string log = Text(MakeLog(k1Mar2024, 12, 3000), [](const LogLine &) { return true; });
  Build(p, log);
  const std::string before = ContentAndDays(p);
  ASSERT_EQ(Expire(p, "7/Mar/2024").status, 0);
  const std::string after = ContentAndDays(p);
  ASSERT_NE(before, after);
  std::filesystem::remove_all(p.database);
  std::filesystem::remove_all(p.database + "__su");
  Build(p, log);
  bool killed = ExpireAndKill(p, "7/Mar/2024", point.trigger, point.occurrence, point.delay);
  // The texts lie inside the run: those runs are really cut short.
  if (point.trigger[0]) {
    EXPECT_TRUE(killed);
  }
  std::string now = ContentAndDays(p);
  EXPECT_TRUE(now == before || now == after) << (killed ? "killed" : "not killed") << ":\n" << now;
  // The next run finishes the job.
  RunResult run = Expire(p, "7/Mar/2024");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ContentAndDays(p), after);
  EXPECT_FALSE(Exists(p.database + "__su"));
  EXPECT_FALSE(Exists(p.database + "__old"));
}

INSTANTIATE_TEST_SUITE_P(
    Points, ExpiryKillTest,
    ::testing::Values(KillPoint{"AtTheStart", "Expiring hits before", 1, 0},
                      KillPoint{"InTheFirstGroup", "Expiring hits on segment: 4", 1, 0},
                      KillPoint{"InTheSecondGroup", "Expiring hits on segment: 8", 2, 0},
                      KillPoint{"WritingSegments", "Writing database segment", 25, 0},
                      KillPoint{"WritingLaterSegments", "Writing database segment", 35, 0},
                      KillPoint{"WritingTheHierarchies", "Writing subdate/times", 1, 0},
                      KillPoint{"After300ms", "", 0, 0.3}, KillPoint{"After800ms", "", 0, 0.8}),
    [](const ::testing::TestParamInfo<KillPoint> &info) { return std::string(info.param.name); });

}  // namespace
