// The periodic thread of a server process: the hourly clean-up of
// temporary files, "Terminate", the supervising process, and the schedule.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "control/periodic_thread.h"
#include "control/scheduler.h"
#include "core/pithreads.h"
#include "job_fixture.h"

using namespace job_test;

namespace {

// The fixture for the periodic work. Some tests call DoPeriodicTasks_E directly in this process;
// those that need the real thread run in a child process, since that thread ends the whole
// process.
class PeriodicTasks : public JobTest {
 protected:
  PeriodicTasks() {
    // With 3600 here, an entry made 4000 seconds ago is removed by the clean-up and one made 60
    // seconds ago stays.
    context.Set("tfl 3600");
    // A server has settled its information directory before the thread
    // starts; the thread's own state then uses it.
    globals().initDone = true;
    globals().infoDirectoryVerified = true;
    mkdir((context.info() + "TempConfigs").c_str(), 0700);
  }
  // An entry of TempConfigs made the given seconds ago.
  std::string TempEntry(int64_t secondsAgo) {
    // The entry's name is its creation time in seconds. The directory itself has just been made,
    // so the clean-up has to take the age from the name and not from the file system.
    std::string path = context.info() + "TempConfigs/" + std::to_string(std::time(nullptr) - secondsAgo);
    mkdir(path.c_str(), 0700);
    // With a file inside, the directory can be removed only after its contents.
    WriteFile(path + "/profile", "cn x\n");
    return path;
  }
  // Runs the statement in a child process that ends it; the child's exit
  // status, or -1 when it does not end within about five seconds.
  template <class Statement>
  int StatusOfChild(Statement statement) {
    // Text still in the buffer would be copied by fork and could be printed twice.
    std::cout.flush();
    pid_t child = fork();
    if (child == 0) {
      // Set after the fork, so it changes the child alone. _Exit ends the process from whichever
      // thread calls it, without running the destructors of static objects or the rest of the test
      // program.
      endProcessFromAnyThread = [](int status) { std::_Exit(status); };
      statement();
      // This waits ten seconds, twice as long as the parent does, so a child that nothing ends is
      // killed by the parent and counts as -1.
      for (int i = 0; i < 100; i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::_Exit(99);
    }
    int status = 0;
    for (int wait = 0; wait < 500; wait++) {
      // With WNOHANG the call returns 0 while the child still runs, so the loop polls 500 times at
      // 10 milliseconds each. A child ended by a signal has no exit status and gives -2.
      if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    // The killed child still has to be waited for, or it would stay behind as a zombie.
    waitpid(child, &status, 0);
    return -1;
  }
};

TEST_F(PeriodicTasks, TemporaryFilesAreCleanedFirstAndThenOnceAnHour) {
  std::string old = TempEntry(4000), young = TempEntry(60);
  DoPeriodicTasks_E(ts(), false);
  ASSERT_FALSE(ts().errorOccurred) << context.TakeError();
  EXPECT_FALSE(Exists(old));
  EXPECT_TRUE(Exists(young));

  // At 5000 seconds this entry is old enough to go, so if it stays, the clean-up did not run.
  std::string second = TempEntry(5000);
  DoPeriodicTasks_E(ts(), false);
  EXPECT_TRUE(Exists(second)) << "not again within the hour";
  // The counter holds the time of the last clean-up in seconds. Moving it 3601 seconds back makes
  // the hour pass without waiting.
  globals().periodicTaskCounter = static_cast<long>(std::time(nullptr)) - 3601;
  DoPeriodicTasks_E(ts(), false);
  EXPECT_FALSE(Exists(second));
  EXPECT_TRUE(Exists(young));
}

TEST_F(PeriodicTasks, StateThatIsNotInitialisedCleansNothing) {
  globals().initDone = false;
  std::string old = TempEntry(4000);
  DoPeriodicTasks_E(ts(), false);
  EXPECT_TRUE(Exists(old));
}

TEST_F(PeriodicTasks, TerminateFileEndsTheServerAndLeavesKilled) {
  WriteTaskFile(0, "ignored", "");
  WriteFile(context.info() + "IPC/Terminate", "");
  DoPeriodicTasks_E(ts(), true);
  EXPECT_EQ(EndedWith(), 0);
  EXPECT_FALSE(Exists(context.info() + "IPC/Terminate"));
  EXPECT_EQ(ReadFile(context.info() + "IPC/Killed"), "Killed\n");
  EXPECT_EQ(TakeConsole(), "File \"Terminate\" exists in IPC; terminating server\n");

  // The first call removed "Terminate", so with the recorded status set back to -1, a second end
  // of the server would show as another value.
  EndedWith() = -1;
  DoPeriodicTasks_E(ts(), true);
  EXPECT_EQ(EndedWith(), -1) << "without Terminate and a master process the server goes on";
  DoPeriodicTasks_E(ts(), false);
  EXPECT_EQ(EndedWith(), -1);
}

TEST_F(PeriodicTasks, PeriodicThreadEndsTheServerWithinASecondOfTerminate) {
  WriteTaskFile(0, "ignored", "");
  int status = StatusOfChild([this] {
    // The thread starts before the file exists, so it has to notice the file while running. The
    // statement then returns, and the child waits until the thread ends it with 0.
    CreatePeriodicThread_E(ts());
    WriteFile(context.info() + "IPC/Terminate", "");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(context.info() + "IPC/Killed"), "Killed\n");
  EXPECT_FALSE(Exists(context.info() + "IPC/Terminate"));
}

TEST_F(PeriodicTasks, ServerEndsWhenItsSupervisorIsGoneAndNotBefore) {
  pid_t gone = fork();
  if (gone == 0) std::_Exit(0);
  // The process must be waited for here. Until then its number still exists, and the supervisor
  // would look alive.
  waitpid(gone, nullptr, 0);
  context.Set(("mpi " + std::to_string(gone)).c_str());
  EXPECT_EQ(StatusOfChild([this] { CreatePeriodicThread_E(ts()); }), 0);

  // getpid() is called before the fork, so it names the test program itself, which outlives the
  // child.
  context.Set(("mpi " + std::to_string(getpid())).c_str());
  EXPECT_EQ(StatusOfChild([this] {
              CreatePeriodicThread_E(ts());
              // This leaves the thread time to end the server with 0 by mistake; status 42 is
              // reached only when it did not.
              std::this_thread::sleep_for(std::chrono::milliseconds(2500));
              std::_Exit(42);
            }),
            42)
      << "a living supervisor keeps the server";
}

TEST_F(PeriodicTasks, PeriodicThreadRunsTheDueScheduleEntries) {
  // With "*" in all five time values the entry is due at whatever minute the test runs.
  WriteFile(context.info() + "schedule",
            "scheduled \"web1\" \"update_database\" * * * * * \"collapsed\" \"\"\n");
  EXPECT_EQ(StatusOfChild([this] {
              startScheduledProcess = [](const std::vector<std::string> &words) -> sstring {
                // The words begin with the program, "-laid", the directory and "-rfcf", so the
                // profile has index 4. The exit status carries the answer to the parent: 7 for the
                // right profile, 8 for anything else.
                std::_Exit(words.size() > 4 && words[4] == "web1" ? 7 : 8);
              };
              CreatePeriodicThread_E(ts());
            }),
            7);
}

TEST_F(PeriodicTasks, OnePeriodicThreadPerStateAndNoneWithoutThreads) {
  EXPECT_EQ(StatusOfChild([this] {
              multithreadingAvailable = false;
              CreatePeriodicThread_E(ts());
              std::_Exit(globals().periodicThreadRecord == nullptr ? 3 : 4);
            }),
            3);
  WriteTaskFile(0, "ignored", "");
  EXPECT_EQ(StatusOfChild([this] {
              CreatePeriodicThread_E(ts());
              // A second call must leave the first record in place; a different one would mean
              // that another thread had been started.
              void *record = globals().periodicThreadRecord;
              CreatePeriodicThread_E(ts());
              if (!record || globals().periodicThreadRecord != record) std::_Exit(5);
              // One thread: one "Terminate" is obeyed once, by it.
              WriteFile(context.info() + "IPC/Terminate", "");
            }),
            0);
}

}  // namespace
