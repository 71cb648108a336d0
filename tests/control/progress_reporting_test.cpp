// Progress reporting: the phases, the interval of pages and "Status", the
// processor-time throttle and the task's "Exists" file.
#include <sys/stat.h>
#include <utime.h>

#include "control/progress_bar.h"
#include "job_fixture.h"

using namespace job_test;

namespace {

// The sleep is the worked time multiplied by (100 - percent) / percent, in milliseconds. At 25 per
// cent, 2 seconds of work need 6 seconds of sleep, a quarter of 8 in all. Fractions are cut: 1
// second at 30 per cent gives 2333.
TEST(Throttle, SleepsSoThatTheWorkTakesTheAllowedShareOfTheTime) {
  struct {
    long percent;
    int64_t worked;
    unsigned long sleep;
  } cases[] = {
      {25, 2, 6000},
      {30, 1, 2333},
      {99, 1, 10},
      {1, 1, 99000},
      {50, 1, 1000},
      {50, 3, 3000},
      // No work since the last pass, and no throttle at 100 per cent.
      {50, 0, 0},
      {100, 5, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ThrottleSleepMillis(c.worked, c.percent), c.sleep)
        << c.percent << "% after " << c.worked << " s";
}

// A page interval of 5 seconds, and the throttle at 100 per cent so that no advance sleeps. A test
// that lowers the share has to reckon with real waiting.
class Progress : public JobTest {
 protected:
  Progress() { context.Set("upb t ppi 5 mcup 100"); }
  bool PageWritten() { return Exists(TaskFile(4711, "Result")); }
};

TEST_F(Progress, StartWritesTheTitleToStatusAndResetsThePhase) {
  // Left over from a phase before; the start has to clear it.
  globals().progressPosition = 7;
  StartProgressBar(ts(), "Reading log file access.log", 1200);
  ASSERT_FALSE(ts().errorOccurred) << context.TakeError();
  EXPECT_EQ(ReadTaskFile(4711, "Status"), "Reading log file access.log\n");
  EXPECT_EQ(globals().progressMaximum, 1200);
  EXPECT_EQ(globals().progressPosition, 0);
  // The phase starts at the shared clock value, which other tests here set back before or after a
  // start to make a phase look older.
  EXPECT_EQ(globals().progressStartTime, current_time.load());
  EXPECT_FALSE(PageWritten());
}

TEST_F(Progress, StatusThatCannotBeWrittenFailsTheStartAndKeepsThePhase) {
  // A plain file where the task-file directory belongs.
  WriteFile(context.info() + "IPC", "not a directory");
  // The values of the phase still running. They must survive the failed start, so "Status" has to
  // be written before the fields of the phase are changed.
  globals().progressMaximum = 10;
  globals().progressPosition = 4;
  StartProgressBar(ts(), "Writing database", 99);
  EXPECT_TRUE(ts().errorOccurred);
  EXPECT_EQ(context.TakeError(), "{ERROR_WRITE_FILE}");
  EXPECT_EQ(globals().progressMaximum, 10);
  EXPECT_EQ(globals().progressPosition, 4);
}

TEST_F(Progress, PageAndStatusComeOncePerIntervalCountedFromTheStart) {
  // The phase began 4 seconds ago: the next advance is not due yet.
  current_time = static_cast<int64_t>(std::time(nullptr)) - 4;
  // The start takes its time from the clock set back above, while the advance reads the real time
  // again. This makes a phase 4 seconds old without waiting.
  StartProgressBar(ts(), "Phase one", 100);
  ASSERT_FALSE(ts().errorOccurred);
  // The start wrote this file itself; with it gone, a new one could come only from the advance.
  std::remove(TaskFile(4711, "Status").c_str());
  DoAdvanceProgressBar_E(ts(), 10);
  ASSERT_FALSE(ts().errorOccurred) << context.TakeError();
  EXPECT_FALSE(PageWritten());
  EXPECT_FALSE(Exists(TaskFile(4711, "Status")));
  // The position is recorded even when no page is due, so the next page shows the latest one.
  EXPECT_EQ(globals().progressPosition, 10);

  // Started 5 seconds ago: due; and right afterwards not again.
  current_time = static_cast<int64_t>(std::time(nullptr)) - 5;
  StartProgressBar(ts(), "Phase two", 100);
  DoAdvanceProgressBar_E(ts(), 20);
  ASSERT_FALSE(ts().errorOccurred) << context.TakeError();
  EXPECT_TRUE(PageWritten());
  EXPECT_EQ(ReadTaskFile(4711, "Status"), "Phase two\n");
  // Removed so that a second page within the same interval would be noticed.
  std::remove(TaskFile(4711, "Result").c_str());
  DoAdvanceProgressBar_E(ts(), 30);
  EXPECT_FALSE(PageWritten());
}

TEST_F(Progress, MinusOneKeepsThePositionAndEveryOtherValueIsStoredAsItIs) {
  StartProgressBar(ts(), "Collecting data", 50);
  // 0 must be told apart from "keep the position", and 80 lies past the maximum of 50. Neither is
  // corrected here; holding the share at 100 per cent is left to the display.
  for (double position : {0.0, 12.5, 80.0}) {
    DoAdvanceProgressBar_E(ts(), position);
    EXPECT_EQ(globals().progressPosition, position);
    DoAdvanceProgressBar_E(ts(), -1.0);
    EXPECT_EQ(globals().progressPosition, position);
  }
}

TEST_F(Progress, WithAProgressThreadOnlyThatThreadReportsAndItReportsEveryCall) {
  ThreadStruct reporter(globals(), config());
  reporter.taskID = 4711;
  globals().progressThreadStruct = &reporter;
  // A phase of 60 seconds is long overdue for a page, so a page missing after the worker's call is
  // due to the thread and not to the interval.
  current_time = static_cast<int64_t>(std::time(nullptr)) - 60;
  StartProgressBar(ts(), "Reading log", 100);
  DoAdvanceProgressBar_E(ts(), 40);
  EXPECT_FALSE(PageWritten()) << "a worker only records its position";
  EXPECT_EQ(globals().progressPosition, 40);

  for (int call = 0; call < 2; call++) {
    std::remove(TaskFile(4711, "Result").c_str());
    // The reporter passes -1 so as not to overwrite the position the worker recorded. Two calls in
    // a row both write a page, as the interval does not hold for this thread.
    DoAdvanceProgressBar_E(reporter, -1.0);
    ASSERT_FALSE(reporter.errorOccurred) << ErrorStreamText(reporter);
    EXPECT_TRUE(PageWritten()) << "call " << call;
  }
  EXPECT_NE(ResultPage().find(": 40%"), std::string::npos);
  // The reporter is a local object, so the globals must not keep its address past this test.
  globals().progressThreadStruct = nullptr;
}

TEST_F(Progress, FinishShowsTheMaximumOnTheCommandLineOnly) {
  StartProgressBar(ts(), "Building indices", 8);
  DoAdvanceProgressBar_E(ts(), 3);
  // The phase stood at 3 of 8 and no interval has passed, yet the finish writes its page at once
  // and with the full bar.
  FinishProgressBar_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << context.TakeError();
  EXPECT_NE(ResultPage().find(": 100%"), std::string::npos);
  EXPECT_NE(TakeConsole().find("[####################]100%"), std::string::npos);

  // Both cases run after a finish that did write, so the result file is removed first in each and
  // must stay away.
  struct {
    const char *name;
    bool web;
    const char *mode;
  } silent[] = {{"web request", true, ""}, {"static export", false, "generate_html_files"}};
  for (const auto &c : silent) {
    SCOPED_TRACE(c.name);
    std::remove(TaskFile(4711, "Result").c_str());
    globals().cgiRequest = c.web;
    config().configuration_mode = c.mode;
    FinishProgressBar_E(ts());
    EXPECT_FALSE(ts().errorOccurred);
    EXPECT_FALSE(PageWritten());
    EXPECT_EQ(TakeConsole(), "");
  }
}

TEST_F(Progress, ThrottleCountsFromEachThreadsLastPassAndIsOffAtOneHundredPercent) {
  // At 100 per cent the throttle's time of the thread is left alone.
  ts().lastProgressTime = 12345;
  for (int i = 0; i < 100; i++) DoAdvanceProgressBar_E(ts(), i);
  EXPECT_EQ(ts().lastProgressTime, 12345);

  // Below it, the first pass of a thread only starts the count (it has
  // worked no measured time yet, so it does not sleep).
  context.Set("mcup 50");
  // A new thread structure has no last pass recorded. Reckoning from zero would give an enormous
  // worked time and a sleep to match.
  ThreadStruct worker(globals(), config());
  DoAdvanceProgressBar_E(worker, 1);
  // One second of tolerance, in case the clock moves on between the call and the check.
  EXPECT_GE(worker.lastProgressTime, static_cast<int64_t>(std::time(nullptr)) - 1);
  EXPECT_EQ(globals().progressPosition, 1);
}

TEST_F(Progress, RunningTaskKeepsItsExistsFileYoungAndMakesItAgainWhenItWasRemoved) {
  ts().taskID = 90001;
  WriteTaskFile(90001, "Exists", "EXISTS\n");
  // The access and modification times are set back by 550 seconds; an advance must bring the
  // latter up to the present.
  struct utimbuf old = {std::time(nullptr) - 550, std::time(nullptr) - 550};
  utime(TaskFile(90001, "Exists").c_str(), &old);
  DoAdvanceProgressBar_E(ts(), 1);
  struct stat status;
  ASSERT_EQ(stat(TaskFile(90001, "Exists").c_str(), &status), 0);
  EXPECT_GE(status.st_mtime, std::time(nullptr) - 2);

  // No "Exists" file was written for this task, which is the same to the advance as one that was
  // removed.
  ts().taskID = 90002;
  DoAdvanceProgressBar_E(ts(), 2);
  EXPECT_EQ(ReadTaskFile(90002, "Exists"), "EXISTS\n");
}

}  // namespace
