// Cancelling a running job: the "Cancel" file ends it at its next progress
// page with exit status 1, but never inside work that must not be cut.
#include <thread>

#include "control/progress_bar.h"
#include "control/progress_page.h"
#include "job_fixture.h"

using namespace job_test;

namespace {

// A job at half of its work with its "Cancel" file already waiting, so the first progress page a
// test generates meets the request. Tests that need a second cancel must write the file again.
class Cancel : public JobTest {
 protected:
  Cancel() {
    context.Set("upb t ppi 5 cm update_database cn cancelme");
    StartedAgo(10, 10);
    globals().progressTitle = "Writing database";
    globals().progressMaximum = 10;
    WriteTaskFile(4711, "Cancel", "CANCEL\n");
  }
  // The event is looked for between two tabs, so only a whole field of a log line counts, not a
  // part of a longer word.
  bool TaskLogHas(const std::string &event) {
    return ReadFile(context.info() + "TaskLog").find("\t" + event + "\t") != std::string::npos;
  }
};

TEST_F(Cancel, CancelFileEndsTheJobWithStatusOneAndTheCancelledPage) {
  GenerateProgressPage_E(ts(), globals(), 5);
  EXPECT_EQ(EndedWith(), 1);
  EXPECT_EQ(ResultPage(),
            "<html><body><br><br><br><br><center>The task was cancelled.</center></body></html>\n");
  // The request is used up as it is obeyed.
  EXPECT_FALSE(Exists(TaskFile(4711, "Cancel")));
  EXPECT_EQ(TakeConsole(), "\nThe task was cancelled.\n");
  std::vector<std::string> log = Lines(ReadFile(context.info() + "TaskLog"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("\tTASK_CANCELLED\tupdate_database\tcancelme\t"), std::string::npos) << log[0];
  // Where the process end is replaced, the job unwinds as failed.
  EXPECT_EQ(context.TakeError(), "{TASK_CANCELLED}");
}

TEST_F(Cancel, CancelIsObeyedWithTheProgressDisplayOffButNotInAnEmailedView) {
  context.Set("upb f");
  GenerateProgressPage_E(ts(), globals(), 5);
  EXPECT_EQ(EndedWith(), 1);
  context.TakeError();

  // The first half has recorded status 1 and used up the file; both are put back, so that what
  // follows shows the e-mailed view alone.
  EndedWith() = -1;
  WriteTaskFile(4711, "Cancel", "CANCEL\n");
  context.Set("cm send_view_by_email");
  GenerateProgressPage_E(ts(), globals(), 5);
  EXPECT_EQ(EndedWith(), -1);
  EXPECT_TRUE(Exists(TaskFile(4711, "Cancel")));
}

TEST_F(Cancel, CancelDuringADatabaseWriteWaitsForTheEndOfTheWrite) {
  {
    UninterruptibleWork write(ts());
    {
      // The nesting is counted: the end of this inner work must not end the job, as the outer
      // write is still open. The status is still -1 after it.
      UninterruptibleWork inner(ts());
      GenerateProgressPage_E(ts(), globals(), 5);
      EXPECT_FALSE(ts().errorOccurred) << context.TakeError();
    }
    EXPECT_EQ(EndedWith(), -1) << "not inside the write";
    // The file is gone although the job goes on, so the request has to be remembered by the
    // process until the write ends.
    EXPECT_FALSE(Exists(TaskFile(4711, "Cancel")));
    EXPECT_FALSE(TaskLogHas("TASK_CANCELLED"));
  }
  EXPECT_EQ(EndedWith(), 1) << "the job ends as the write ends";
  EXPECT_TRUE(TaskLogHas("TASK_CANCELLED"));
  EXPECT_EQ(ResultPage(),
            "<html><body><br><br><br><br><center>The task was cancelled.</center></body></html>\n");
  EXPECT_EQ(context.TakeError(), "{TASK_CANCELLED}");
}

TEST_F(Cancel, WriteOnAnotherThreadHoldsTheCancelUntilItEnds) {
  std::atomic<bool> writing{false}, finish{false};
  std::thread writer([&] {
    ConfigStruct *ownConfig = &config();
    ThreadStruct worker(globals(), *ownConfig);
    // The worker has a task number other than the job's. The cancelled page must still land in the
    // result file of task 4711, which the last check reads.
    worker.taskID = 0;
    {
      UninterruptibleWork write(worker);
      // Set only once the work is registered; the main thread waits for it, so its progress page
      // is sure to fall inside the write.
      writing = true;
      while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(EndedWith(), 1) << "the last write to end ends the job";
    EXPECT_EQ(std::string(ErrorStreamText(worker)), "{TASK_CANCELLED}");
    ResetErrorStream(worker);
  });
  while (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  GenerateProgressPage_E(ts(), globals(), 5);
  // Read while the writer still waits for finish, so nothing can have ended the job yet.
  EXPECT_EQ(EndedWith(), -1);
  EXPECT_TRUE(Exists(TaskFile(4711, "Result"))) << "the page goes on meanwhile";
  finish = true;
  // The log and the result are written by the other thread as its work ends; the join makes sure
  // both are complete before they are read.
  writer.join();
  EXPECT_TRUE(TaskLogHas("TASK_CANCELLED"));
  EXPECT_EQ(ResultPage(),
            "<html><body><br><br><br><br><center>The task was cancelled.</center></body></html>\n")
      << "the result names the task that was cancelled";
}

TEST_F(Cancel, RealProcessExitsWithStatusOne) {
  // The statement runs in a child process, so the replaced end function does not reach the other
  // tests. The exit with 0 is reached only when the cancel did not end the process, and then fails
  // the test.
  EXPECT_EXIT(
      {
        endProcessFromAnyThread = [](int status) { std::_Exit(status); };
        GenerateProgressPage_E(ts(), globals(), 5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ResultPage(),
            "<html><body><br><br><br><br><center>The task was cancelled.</center></body></html>\n");
}

}  // namespace
