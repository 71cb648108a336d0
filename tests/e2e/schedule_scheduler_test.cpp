// The "-scheduler" road of the real executable: the due entries of a real
// schedule file run as real child processes of the program, one per
// matching profile, and the task log tells what ran.
#include <gtest/gtest.h>

#include <ctime>

#include "info_dir_fixture.h"

using namespace e2e_info;

namespace {

// Every test works in its own temporary information directory holding three small profiles. It
// writes a schedule file there, runs the program to its end, and then reads the TaskLog file back
// as text lines to compare with the expected ones. Because entries can be bound to a minute of the
// clock, a test first waits for a minute with enough time left, and only then writes the schedule
// and starts the run.
class Scheduler : public ::testing::Test {
 protected:
  Scheduler() : info_(infoDir_.path() + "/") {
    std::filesystem::create_directories(info_ + "Configs");
    // The names let patterns pick different sets: "*" matches all three, "w*" only web1 and web2.
    for (std::string name : {"web1", "web2", "mail"})
      WriteFile(info_ + "Configs/" + name, "config_name " + name + "\n");
    // A directory whose name also fits "w*" and "*"; the expected lists have no webdir, so a
    // scheduler that took it for a profile would fail them.
    std::filesystem::create_directories(info_ + "Configs/webdir");
  }

  RunResult RunScheduler() {
    return RunQuarvel(program_.program(), {"-scheduler"}, {{"LOGANALYSISINFODIR", info_}});
  }
  void Schedule(const std::string &text) { WriteFile(info_ + "schedule", text); }
  // The task-log lines of one event: its fields after the event name, up to
  // the first empty one.
  std::vector<std::string> Events(const std::string &event) {
    std::vector<std::string> found;
    for (const std::string &line : Lines(ReadFile(info_ + "TaskLog"))) {
      std::vector<std::string> fields;
      std::string::size_type start = 0;
      // Only fields closed by a tab are collected; text after the last tab is dropped.
      for (std::string::size_type tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
      // The event name is the third field, and a line needs at least one field after it to count.
      if (fields.size() < 4 || fields[2] != event) continue;
      std::string text = fields[3];
      // A lone "-" marks an empty field and ends the text: update_database, mail, unknown, "-"
      // gives "update_database | mail | unknown".
      for (unsigned long i = 4; i < fields.size() && fields[i] != "-"; i++) text += " | " + fields[i];
      found.push_back(text);
    }
    // Sorting frees the comparisons from the order in which lines were logged; duplicates stay, so
    // counts can still be checked.
    std::sort(found.begin(), found.end());
    return found;
  }
  // The minute of the local time now, after waiting past the last seconds of
  // a minute, so that the run starts in the minute the test names.
  static int MinuteNow() {
    for (;;) {
      time_t now = std::time(nullptr);
      struct tm local;
      localtime_r(&now, &local);
      // Second 44 is the last one accepted, which leaves over 15 seconds of the minute for the
      // run.
      if (local.tm_sec < 45) return local.tm_min;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }

  // Must stay declared before info_, which the constructor builds from this path.
  TempDir infoDir_;
  std::string info_;
  ProgramDir program_;
};

TEST_F(Scheduler, DueEntriesRunOnceForEachMatchingProfileAndOnlyInTheirMinute) {
  int minute = MinuteNow();
  // The last entry is set half an hour away, so it is not due: minute 45 gives 75 % 60 = 15.
  Schedule(
      "scheduled \"*\" \"update_database\" * * * * " + std::to_string(minute) +
      " \"collapsed\" \"\" \n"
      "scheduled \"pattern:w*\" \"expire_database\" * * * * * \"collapsed\" \"-cn %22renamed site%22\" \n"
      "scheduled \"web2\" \"create_database\" * * * * " +
      std::to_string(minute) +
      " \"collapsed\" \"\" \n"
      "scheduled \"mail\" \"update_database\" * * * * " +
      std::to_string((minute + 30) % 60) + " \"collapsed\" \"\" \n");
  RunResult run = RunScheduler();
  EXPECT_EQ(run.status, 0) << run.output;

  EXPECT_EQ(Events("RUN_SCHEDULED_TASK"),
            (std::vector<std::string>{"create_database | web2", "expire_database | pattern:w*",
                                      "update_database | *"}));
  // Each child names its profile (or the name its extra options gave it,
  // one word with its blank) when it begins.
  EXPECT_EQ(Events("BEGIN_TASK"), (std::vector<std::string>{
                                      "create_database | web2 | unknown",
                                      "expire_database | \"renamed site\" | unknown",
                                      "expire_database | \"renamed site\" | unknown",
                                      "update_database | mail | unknown",
                                      "update_database | web1 | unknown",
                                      "update_database | web2 | unknown",
                                  }))
      << ReadFile(info_ + "TaskLog");
  std::vector<std::string> ends = Events("END_SCHEDULED_TASK");
  // Three profiles for "*", two for "w*" and one for web2 make six; stopping on another count also
  // keeps the loop below inside the array.
  ASSERT_EQ(ends.size(), 6u) << ReadFile(info_ + "TaskLog");
  // End lines carry the profile's own name, even where the begin line shows "renamed site".
  const char *profiles[] = {"create_database | web2", "expire_database | web1", "expire_database | web2",
                            "update_database | mail", "update_database | web1", "update_database | web2"};
  for (unsigned long i = 0; i < ends.size(); i++) {
    // A match at position 0 checks the beginning only, so the exit code itself is left open.
    EXPECT_EQ(ends[i].rfind(std::string(profiles[i]) + " | \"exit ", 0), 0u) << ends[i];
  }
}

TEST_F(Scheduler, SchedulerStartedTwiceInOneMinuteRunsTheDueEntryTwice) {
  // Called for its wait alone, to give both runs room in one minute.
  MinuteNow();
  Schedule("scheduled \"mail\" \"update_database\" * * * * * \"collapsed\" \"\" \n");
  EXPECT_EQ(RunScheduler().status, 0);
  EXPECT_EQ(RunScheduler().status, 0);
  EXPECT_EQ(Events("RUN_SCHEDULED_TASK").size(), 2u);
  EXPECT_EQ(Events("BEGIN_TASK"), (std::vector<std::string>{"update_database | mail | unknown",
                                                            "update_database | mail | unknown"}));
  EXPECT_EQ(Events("END_SCHEDULED_TASK").size(), 2u);
}

TEST_F(Scheduler, InformationDirectoryNamedOnTheCommandLineServesLikeTheVariable) {
  const std::vector<std::string> orders[] = {{"-laid", info_, "-scheduler"},
                                             {"-scheduler", "-laid", info_},
                                             {"-laid", info_.substr(0, info_.size() - 1), "-scheduler"}};
  Schedule("scheduled \"mail\" \"update_database\" * * * * * \"collapsed\" \"\" \n");
  for (const std::vector<std::string> &words : orders) {
    SCOPED_TRACE(words.front() + " " + words.back());
    // Each round must count only its own log lines.
    std::filesystem::remove(info_ + "TaskLog");
    MinuteNow();
    RunResult run = RunQuarvel(program_.program(), words);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Events("RUN_SCHEDULED_TASK"), (std::vector<std::string>{"update_database | mail"}));
    std::vector<std::string> ends = Events("END_SCHEDULED_TASK");
    ASSERT_EQ(ends.size(), 1u) << ReadFile(info_ + "TaskLog");
    EXPECT_EQ(ends.front().rfind("update_database | mail | \"exit ", 0), 0u) << ends.front();
  }
}

TEST_F(Scheduler, MissingOrBrokenScheduleRunsNothing) {
  RunResult none = RunScheduler();
  EXPECT_EQ(none.status, 0) << none.output;
  EXPECT_TRUE(Events("RUN_SCHEDULED_TASK").empty());

  // The entry breaks off after two of its five time fields.
  Schedule("scheduled \"mail\" \"update_database\" * *\n");
  RunResult broken = RunScheduler();
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.output.find("Unexpected end of file in schedule file"), std::string::npos)
      << broken.output;
  EXPECT_TRUE(Events("RUN_SCHEDULED_TASK").empty());
}

}  // namespace
