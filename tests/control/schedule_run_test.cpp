// The scheduler run: which entries are due, which profiles they run for,
// the words each run gets, and the walk once per minute.  The start of the
// program itself is recorded here; the end-to-end tests start it for real.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "control/scheduler.h"
#include "control/scheduling.h"
#include "job_fixture.h"

using namespace job_test;

namespace {

// Builds a local time as the scheduler sees it. struct tm counts years from 1900 and months from
// 0, so July 2031 is stored as year 131 and month 6.
struct tm Local(int year, int month, int day, int hour, int minute) {
  struct tm when = {};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  // With -1, mktime finds out itself whether summer time applies. With 0 it could move the hour of
  // a summer date by one, and 02:30 would no longer match.
  when.tm_isdst = -1;
  mktime(&when);  // fills in the weekday
  return when;
}

// A value of -1 stands for "*" and matches anything. The defaults for hour and minute are 0, so
// all five fields are set here.
ScheduledItem Entry(int month, int weekday, int day, int hour, int minute) {
  ScheduledItem entry;
  entry.month = month;
  entry.weekday = weekday;
  entry.dayOfMonth = day;
  entry.hour = hour;
  entry.minute = minute;
  return entry;
}

// All five fields must match together. Weekday and day of month are both required when both are
// given, unlike in cron, where either is enough. Weekdays count from 1 for Sunday, one more than
// tm_wday. An hour of 25 is accepted but matches no time.
TEST(ScheduleEntryDue, EveryFieldMustMatch) {
  struct {
    const char *name;
    ScheduledItem entry;
    struct tm when;
    bool due;
  } cases[] = {
      {"daily at 02:30", Entry(-1, -1, -1, 2, 30), Local(2031, 7, 14, 2, 30), true},
      {"daily at 02:30, a minute later", Entry(-1, -1, -1, 2, 30), Local(2031, 7, 14, 2, 31), false},
      {"every minute", Entry(-1, -1, -1, -1, -1), Local(2040, 2, 29, 17, 3), true},
      // 31 March 2031 is a Monday (weekday 2); 31 January 2031 a Friday.
      {"Monday the 31st", Entry(-1, 2, 31, -1, -1), Local(2031, 3, 31, 9, 0), true},
      {"the 31st that is no Monday", Entry(-1, 2, 31, -1, -1), Local(2031, 1, 31, 9, 0), false},
      {"a Monday that is not the 31st", Entry(-1, 2, 31, -1, -1), Local(2031, 3, 24, 9, 0), false},
      {"Sunday is weekday 1", Entry(-1, 1, -1, -1, -1), Local(2031, 3, 30, 9, 0), true},
      {"December only", Entry(12, -1, -1, 0, 0), Local(2031, 12, 5, 0, 0), true},
      {"not in November", Entry(12, -1, -1, 0, 0), Local(2031, 11, 5, 0, 0), false},
      {"an hour that never comes", Entry(-1, -1, -1, 25, -1), Local(2031, 11, 5, 1, 0), false},
  };
  for (const auto &c : cases) EXPECT_EQ(ScheduleEntryDue(c.entry, c.when), c.due) << c.name;
}

// The fixture puts Record in the place of the function that starts a program, so a walk leaves a
// list of what it would have started. Profiles are small files in Configs, and the schedule is a
// file, as in real use.
class ScheduleRun : public JobTest {
 protected:
  // startScheduledProcess is a global, so its old value is kept here and put back by the
  // destructor; otherwise later tests in the same process would still reach Record.
  ScheduleRun() : savedStart_(startScheduledProcess) {
    mkdir((context.info() + "Configs").c_str(), 0700);
    startScheduledProcess = Record;
    // The list is static and outlives the fixture object, so the starts of an earlier test would
    // otherwise be counted too.
    Started().clear();
  }
  ~ScheduleRun() override { startScheduledProcess = savedStart_; }

  void Profile(const std::string &name) { WriteFile(context.info() + "Configs/" + name, "cn x\n"); }
  void Schedule(const std::string &text) {
    WriteFile(context.info() + "schedule", text);
    ForceReread();
  }
  // Makes the next walk read the file even within one time stamp.
  void ForceReread() {
    struct stat status;
    stat((context.info() + "schedule").c_str(), &status);
    // The number grows with each call, so two files written in the same second still get different
    // times: one second ahead for the first, two for the second.
    static long bump = 1;
    struct timespec times[2] = {{status.st_mtime + bump, 0}, {status.st_mtime + bump, 0}};
    bump++;
    utimensat(AT_FDCWD, (context.info() + "schedule").c_str(), times, 0);
  }
  void Walk() {
    // The walk reads the file if it changed and then goes through the list, so the lock is held
    // over both. Runs on other threads may still be going when this returns.
    MutexLockHolder hold(ts(), scheduleLock);
    RunScheduledTasks_E(ts());
  }
  // The profile (the word after "-rfcf") of each start, in order.
  static std::vector<std::string> &Started() {
    static std::vector<std::string> started;
    return started;
  }
  // Record can be called from several run threads at once, so the lists are changed under this
  // lock. A test that reads them while such threads may exist has to take it as well.
  static std::mutex &StartedLock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::vector<std::string>> &StartedWords() {
    static std::vector<std::vector<std::string>> words;
    return words;
  }
  std::vector<std::string> TaskLogEvents(const char *event) {
    std::vector<std::string> found;
    // The tabs on both sides make this match a whole field, so the event's name inside a longer
    // word or a message is not counted.
    for (const std::string &line : Lines(ReadFile(context.info() + "TaskLog")))
      if (line.find(std::string("\t") + event + "\t") != std::string::npos) found.push_back(line);
    return found;
  }

 private:
  static sstring Record(const std::vector<std::string> &arguments) {
    std::lock_guard<std::mutex> hold(StartedLock());
    // Comparing i + 1 with the size keeps the following word within the vector and also works for
    // an empty one, where size() - 1 would wrap round to a huge number.
    for (unsigned long i = 0; i + 1 < arguments.size(); i++)
      if (arguments[i] == "-rfcf") Started().push_back(arguments[i + 1]);
    StartedWords().push_back(arguments);
    // This text ends up as the result in the END_SCHEDULED_TASK line of the task log.
    return "exit 0";
  }
  sstring (*savedStart_)(const std::vector<std::string> &);
};

TEST_F(ScheduleRun, ProfilesOfAllAPatternOrOneName) {
  // The first three are profiles. The other files and the directory below also lie in Configs but
  // must not be chosen by "*".
  for (const char *name : {"web1", "webshop", "mail", "QuarvelPrefs", ".hidden", "Icon\r"}) Profile(name);
  mkdir((context.info() + "Configs/webdir").c_str(), 0700);
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  auto sorted = [](std::vector<sstring> names) {
    std::vector<std::string> plain;
    for (const sstring &name : names) plain.push_back(name.c_str());
    std::sort(plain.begin(), plain.end());
    return plain;
  };
  EXPECT_EQ(sorted(ChooseProfiles_E(ts(), "*")), (std::vector<std::string>{"mail", "web1", "webshop"}));
  EXPECT_EQ(sorted(ChooseProfiles_E(ts(), "pattern:web*")), (std::vector<std::string>{"web1", "webshop"}));
  // "?" stands for exactly one character, so "web1" matches and "webshop" does not.
  EXPECT_EQ(sorted(ChooseProfiles_E(ts(), "pattern:web?")), (std::vector<std::string>{"web1"}));
  EXPECT_EQ(sorted(ChooseProfiles_E(ts(), "pattern:eb*")), std::vector<std::string>{}) << "the whole name";
  // A single name is handed back as it stands, without a look at whether such a profile exists;
  // only "*" and patterns need the directory.
  EXPECT_EQ(sorted(ChooseProfiles_E(ts(), "no such profile")), (std::vector<std::string>{"no such profile"}));
  EXPECT_FALSE(ts().errorOccurred) << context.TakeError();
}

TEST_F(ScheduleRun, RunGetsItsWordsWithoutAShell) {
  ScheduledItem entry;
  entry.action = "expire_database";
  // Quotes keep the two spaces in "my  name", and a tab separates words as a space does.
  // "$HOME;rm" and "*" would be changed by a shell, so finding them untouched below shows that
  // none took part.
  entry.extraOptions = "-cn \"my  name\"\t-ede 'a b' $HOME;rm *";
  std::vector<std::string> words = ScheduledRunArguments_E(ts(), entry, "My Site");
  ASSERT_FALSE(ts().errorOccurred) << context.TakeError();
  char info[PATH_MAX];
  // The run gets the directory with symbolic links resolved, so the expected path is resolved as
  // well. realpath leaves no slash at the end, which is why one is added below.
  ASSERT_NE(realpath(context.info().c_str(), info), nullptr);
  std::vector<std::string> expected = {"quarvel",
                                       "-laid",
                                       std::string(info) + "/",
                                       "-rfcf",
                                       "My Site",
                                       "-cm",
                                       "expire_database",
                                       "-v",
                                       "0",
                                       "-upb",
                                       "f",
                                       "-iso",
                                       "scheduled",
                                       "-cn",
                                       "my  name",
                                       "-ede",
                                       "a b",
                                       "$HOME;rm",
                                       "*"};
  // The first word is the program's own path, which depends on where the tests were built, so it
  // is replaced before comparing.
  words[0] = "quarvel";
  EXPECT_EQ(words, expected);

  entry.extraOptions = "-cn \"unclosed";
  ScheduledRunArguments_E(ts(), entry, "web");
  EXPECT_EQ(context.TakeError(), "{ERROR_UNTERMINATED_QUOTE}");
}

TEST_F(ScheduleRun, DueEntriesRunOncePerMinuteInListOrderOnTheSchedulerThread) {
  // With this set, the runs are done on the calling thread one after another. When Walk returns
  // they are finished, so the order is fixed and the lists can be read without the lock.
  ts().runningScheduler = true;
  Profile("web1");
  Profile("mail");
  Schedule(
      "scheduled \"mail\" \"update_database\" * * * * * \"collapsed\" \"\"\n"
      "scheduled \"pattern:web*\" \"expire_database\" * * * * * \"collapsed\" \"\"\n"
      "scheduled \"web1\" \"update_database\" * * * 25 * \"collapsed\" \"\"\n");
  Walk();
  ASSERT_FALSE(ts().errorOccurred) << context.TakeError();
  // The first entry names "mail", the pattern in the second finds "web1", and the third waits for
  // an hour of 25 and never starts.
  EXPECT_EQ(Started(), (std::vector<std::string>{"mail", "web1"}));
  EXPECT_EQ(TaskLogEvents("RUN_SCHEDULED_TASK").size(), 2u);
  ASSERT_EQ(TaskLogEvents("END_SCHEDULED_TASK").size(), 2u);
  // The fields after the event are action, profile and what the start returned, which is quoted
  // because it contains a space.
  EXPECT_NE(TaskLogEvents("END_SCHEDULED_TASK")[0].find("\tupdate_database\tmail\t\"exit 0\"\t"),
            std::string::npos);
  for (ScheduledItem *entry : ScheduledItems(ts())) EXPECT_FALSE(entry->Running());

  Walk();
  EXPECT_EQ(Started().size(), 2u) << "the minute has been handled";
  // A process started again in the same minute handles it again.
  std::fill(std::begin(globals().schedulerValues), std::end(globals().schedulerValues), 0);
  // With the remembered minute cleared, both due entries run once more, which makes 2 + 2 = 4
  // starts.
  Walk();
  EXPECT_EQ(Started().size(), 4u);
}

TEST_F(ScheduleRun, RunningEntryIsNotStartedAgainAndAListOfRunningEntriesIsWalkedAgain) {
  ts().runningScheduler = true;
  Schedule("scheduled \"web1\" \"update_database\" * * * * * \"collapsed\" \"\"\n");
  {
    MutexLockHolder hold(ts(), scheduleLock);
    // The file is read ahead of the walk so that its entry exists and can be marked as running.
    // The walk then finds the file unchanged and keeps this entry.
    ReadScheduleIfChanged_E(ts());
  }
  ASSERT_EQ(ScheduledItems(ts()).size(), 1u);
  ScheduledItems(ts())[0]->SetRunning(true);
  Walk();
  EXPECT_TRUE(Started().empty());
  ScheduledItems(ts())[0]->SetRunning(false);
  // The first walk started nothing and so must not have marked the minute as handled. If it had,
  // this second walk in the same minute would start nothing either.
  Walk();
  EXPECT_EQ(Started(), std::vector<std::string>{"web1"}) << "nothing was recorded for the running entry";
}

TEST_F(ScheduleRun, RunThatCannotChooseItsProfilesFailsAndIsNotRunningAfterwards) {
  ts().runningScheduler = true;
  // A Configs that is a file cannot be listed.
  rmdir((context.info() + "Configs").c_str());
  WriteFile(context.info() + "Configs", "not a directory");
  // "*" needs the list of profiles, so the run fails before anything starts; a single name would
  // not touch the directory.
  Schedule("scheduled \"*\" \"update_database\" * * * * * \"collapsed\" \"\"\n");
  Walk();
  EXPECT_EQ(context.TakeError(), "{ERROR_READ_DIR_CONTENTS}");
  EXPECT_TRUE(Started().empty());
  ASSERT_EQ(ScheduledItems(ts()).size(), 1u);
  // The running state must be cleared on the failing path too, or later walks would pass over this
  // entry for good.
  EXPECT_FALSE(ScheduledItems(ts())[0]->Running());
}

TEST_F(ScheduleRun, ServerRunsEachDueEntryOnAThreadOfItsOwn) {
  Profile("web1");
  Profile("web2");
  // Both entries choose "web1" and "web2", which makes four starts spread over two threads.
  Schedule(
      "scheduled \"pattern:web*\" \"update_database\" * * * * * \"collapsed\" \"\"\n"
      "scheduled \"*\" \"expire_database\" * * * * * \"collapsed\" \"-ede 7\"\n");
  Walk();
  ASSERT_FALSE(ts().errorOccurred) << context.TakeError();
  // Without runningScheduler the walk returns while its threads may still work, so this looks at
  // the entries for up to five seconds (500 times 10 milliseconds). If time runs out, the checks
  // below fail.
  for (int wait = 0; wait < 500; wait++) {
    bool running = false;
    for (ScheduledItem *entry : ScheduledItems(ts())) running = running || entry->Running();
    if (!running) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (ScheduledItem *entry : ScheduledItems(ts())) EXPECT_FALSE(entry->Running());
  std::lock_guard<std::mutex> hold(StartedLock());
  std::vector<std::string> started = Started();
  // The two threads can record their starts in any order, so only the sorted names are fixed.
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, (std::vector<std::string>{"web1", "web1", "web2", "web2"}));
}

}  // namespace
