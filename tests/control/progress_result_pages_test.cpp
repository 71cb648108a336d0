// The job's result file, the status requests of a refreshing progress page
// and the cancel button.
#include <sys/stat.h>

#include <cstring>

#include "control/result_page.h"
#include "control/run_flags.h"
#include "core/smalloc.h"
#include "job_fixture.h"

using namespace job_test;

namespace {

// Requests made by task 4711 about other tasks, whose files the tests write by hand. The files of
// 4711 hold the answer to the request, those of the other number belong to the job asked about.
class ResultPages : public JobTest {
 protected:
  ~ResultPages() override { CleanupConfig(globals()); }
  // The request's words as the web words give them ("?scs+__ipc_123+sapi+t").
  void RequestWords(std::initializer_list<const char *> words) {
    // The words are heap copies held by the globals, so the former set is given up before a new
    // one is stored. The destructor does the same for the last set.
    CleanupConfig(globals());
    long i = 0;
    for (const char *word : words) {
      char *copy = static_cast<char *>(quarvel_malloc_E(ts(), std::strlen(word) + 1, "test word"));
      std::strcpy(copy, word);
      globals().commandLineWords[i++] = copy;
    }
    globals().commandLineWordCount = i;
  }
  // A browser request from address.
  void FromBrowser(const char *address) {
    globals().cgiRequest = true;
    globals().clientAddress = address;
  }
  // Runs one status request and returns its error text. A request that was answered also ends
  // through the error stream, with "No error -- exit", so that text means success here.
  std::string Status(const char *status) {
    config().show_configuration_status = status;
    ShowConfigurationStatus_E(ts());
    return context.TakeError();
  }
};

TEST_F(ResultPages, ResultHasItsHeaderLinesAndMarksTheTaskAsAnswered) {
  WriteResultPage_E(ts(), "abc");
  EXPECT_FALSE(ts().errorOccurred);
  EXPECT_EQ(ReadTaskFile(4711, "Result"), "Content-length: 3\r\n\r\nabc\n");
  EXPECT_EQ(ReadTaskFile(4711, "Exists"), "yes\n");
  // The result is written under this temporary name first. It must be gone afterwards, which shows
  // that the finished file took its place.
  EXPECT_FALSE(Exists(TaskFile(4711, "Result-out")));
  EXPECT_TRUE(wroteProgressPage);
  EXPECT_TRUE(ResultPageWritten(globals()));

  // The next result replaces the first whole, with the response headers.
  ts().responseHeaders = "Set-Cookie: a=b\r\n";
  // The thread's response headers come before the length line and are not counted in it: 11 is the
  // length of "second page" alone.
  WriteResultPage_E(ts(), "second page");
  EXPECT_EQ(ReadTaskFile(4711, "Result"), "Set-Cookie: a=b\r\nContent-length: 11\r\n\r\nsecond page\n");
}

TEST_F(ResultPages, PendingErrorSurvivesAndAFailedWriteLeavesThePreviousResult) {
  WriteResultPage_E(ts(), "first");
  ts().errorStream << "{ERROR_EARLIER}";
  MarkError(ts());
  // An error is pending, and the page must be written nonetheless, since the page that reports an
  // error to the browser is written in just this state. The pending error stays as it was.
  WriteResultPage_E(ts(), "the error page");
  EXPECT_EQ(context.TakeError(), "{ERROR_EARLIER}");
  EXPECT_EQ(ReadTaskFile(4711, "Result"), "Content-length: 14\r\n\r\nthe error page\n");

  // The result cannot be written (a directory holds its temporary name):
  // nothing fails, nothing changes.
  mkdir(TaskFile(4711, "Result-out").c_str(), 0700);
  ts().errorStream << "{ERROR_EARLIER}";
  MarkError(ts());
  WriteResultPage_E(ts(), "lost");
  EXPECT_EQ(context.TakeError(), "{ERROR_EARLIER}");
  // The same failure without a pending error: the lost page must not raise one of its own.
  WriteResultPage_E(ts(), "lost again");
  EXPECT_FALSE(ts().errorOccurred);
  EXPECT_EQ(ReadTaskFile(4711, "Result"), "Content-length: 14\r\n\r\nthe error page\n");
}

TEST_F(ResultPages, StatusPollAnswersTheJobsResultAndPassesTheDetailsSwitchOn) {
  const std::string jobResult = "Content-length: 9\r\n\r\nprogress!\n";
  WriteTaskFile(123, "Result", jobResult);
  RequestWords({"quarvel", "scs", "__ipc_123", "sapi", "t"});
  // Task 123 is the job and 4711 the request. The words after the task's name go to the job as one
  // line, and the job's result is copied to the request.
  EXPECT_EQ(Status("__ipc_123"), "No error -- exit");
  EXPECT_EQ(ReadTaskFile(123, "ConfigUpdate"), "sapi t\n");
  EXPECT_EQ(ReadTaskFile(4711, "Result"), jobResult) << "the job's result, header lines and all, unchanged";
  EXPECT_FALSE(Exists(TaskFile(4711, "ConfigUpdate")));

  std::remove(TaskFile(123, "ConfigUpdate").c_str());
  // A plain refresh without a setting must leave no update file behind. The one from the first
  // request was removed above, so a new one would show.
  RequestWords({"quarvel", "scs", "__ipc_123"});
  EXPECT_EQ(Status("__ipc_123"), "No error -- exit");
  EXPECT_FALSE(Exists(TaskFile(123, "ConfigUpdate")));
  EXPECT_EQ(ReadTaskFile(4711, "Result"), jobResult);
}

TEST_F(ResultPages, OnlyTheTasksOwnSideMayChangeOrCancelIt) {
  // Two running tasks: registered, without a Complete file.
  WriteTaskFile(123, "Exists", "EXISTS\n");
  WriteTaskFile(5, "Exists", "EXISTS\n");
  WriteTaskFile(123, "Result", "x\n");
  RequestWords({"quarvel", "scs", "__ipc_123", "sapi", "t"});
  // From here the request comes from another machine. The job has a result, but the answer must
  // not show it or even tell that the task exists.
  FromBrowser("192.0.2.7");
  EXPECT_EQ(Status("__ipc_123"), "No error -- exit") << "the poll itself is answered";
  EXPECT_FALSE(Exists(TaskFile(123, "ConfigUpdate")));
  // ... with the page of a task that is not found, never the task's own.
  ASSERT_EQ(pages.sent.size(), 1u);
  EXPECT_NE(pages.sent[0].find("<title>Task Not Found</title>"), std::string::npos) << pages.sent[0];
  EXPECT_FALSE(Exists(TaskFile(4711, "Result")));
  pages.sent.clear();
  CancelProcessing_E(ts(), 123);
  EXPECT_EQ(context.TakeError(), "{ERROR_TASK_CONTROL_REFUSED}");
  EXPECT_FALSE(Exists(TaskFile(123, "Cancel")));
  EXPECT_TRUE(pages.sent.empty());

  // From this machine, but a web form changes a task only with its
  // anti-forgery token, which only the administration pages can check.
  FromBrowser("127.0.0.1");
  CancelProcessing_E(ts(), 123);
  EXPECT_EQ(context.TakeError(), "{ERROR_TASK_CONTROL_REFUSED}");
  EXPECT_FALSE(Exists(TaskFile(123, "Cancel")));
  // Static, because the lambda for the hook captures nothing and could not reach a local variable
  // otherwise.
  static bool tokenGiven = false;
  controlHooks.FormTokenPresented = [](ThreadStruct &) { return tokenGiven; };
  CancelProcessing_E(ts(), 123);
  EXPECT_EQ(context.TakeError(), "{ERROR_TASK_CONTROL_REFUSED}");
  tokenGiven = true;
  CancelProcessing_E(ts(), 123);
  EXPECT_EQ(context.TakeError(), "No error -- exit");
  EXPECT_TRUE(Exists(TaskFile(123, "Cancel")));

  // Once the administration pages decide, their answer holds.
  std::remove(TaskFile(123, "Cancel").c_str());
  // This hook now decides which tasks may be controlled, and task 123, allowed a moment ago, is
  // refused. The token is still given, so the answer depends on the task number alone.
  controlHooks.MayControlTask = [](ThreadStruct &, unsigned long task) { return task == 5; };
  CancelProcessing_E(ts(), 123);
  EXPECT_EQ(context.TakeError(), "{ERROR_TASK_CONTROL_REFUSED}");
  CancelProcessing_E(ts(), 5);
  EXPECT_EQ(context.TakeError(), "No error -- exit");
  EXPECT_TRUE(Exists(TaskFile(5, "Cancel")));

  // The details button: the same rule, and a value of its own kind only.
  for (const char *value : {"t", "x"}) {
    SCOPED_TRACE(value);
    std::remove(TaskFile(5, "ConfigUpdate").c_str());
    WriteTaskFile(5, "Result", "Content-length: 4\r\n\r\npage\n");
    SwitchTaskDetails_E(ts(), 5, value);
    // "x" is refused although the task and the token are both accepted, and it must not leave an
    // update file.
    const bool valid = std::string(value) == "t";
    EXPECT_EQ(context.TakeError(), valid ? "No error -- exit" : "{ERROR_TASK_CONTROL_REFUSED}");
    EXPECT_EQ(Exists(TaskFile(5, "ConfigUpdate")), valid);
  }
  SwitchTaskDetails_E(ts(), 123, "t");
  EXPECT_EQ(context.TakeError(), "{ERROR_TASK_CONTROL_REFUSED}");
  // Task 5 and the value "f" are both acceptable, so the refusal comes from the missing token. The
  // hook's consent does not replace it.
  tokenGiven = false;
  SwitchTaskDetails_E(ts(), 5, "f");
  EXPECT_EQ(context.TakeError(), "{ERROR_TASK_CONTROL_REFUSED}");
}

// The whole text has to match one of two spellings. A blank at the end, a digit in front, an IPv4
// address in IPv6 form, other numbers of the loopback range and an empty text all count as
// foreign.
TEST(LoopbackAddress, OnlyThisMachinesOwnTwoAddressesCount) {
  struct {
    const char *address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},   {"127.8.9.10", false}, {"::1", true},       {"::ffff:127.0.0.1", false},
      {"127.0.0.2", false},  {"127.0.0.1 ", false}, {"10.0.0.1", false}, {"128.0.0.1", false},
      {"1127.0.0.1", false}, {"local", false},      {"unknown", false},  {"::ffff:10.0.0.1", false},
      {"", false},
  };
  for (const auto &c : cases) EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << c.address;
}

TEST_F(ResultPages, StatusPollOfATaskWithoutResultIsNotFoundOrLooksAgain) {
  // No such task.
  RequestWords({"quarvel", "scs", "__ipc_999"});
  EXPECT_EQ(Status("__ipc_999"), "No error -- exit");
  ASSERT_EQ(pages.sent.size(), 1u);
  EXPECT_NE(pages.sent[0].find("<title>Task Not Found</title>"), std::string::npos) << pages.sent[0];
  // The page for an unknown task goes straight to the page output, so the request has no result
  // file.
  EXPECT_FALSE(Exists(TaskFile(4711, "Result")));
  // A task between two of its pages: the server took the last one.
  pages.sent.clear();
  WriteTaskFile(999, "Exists", "yes\n");
  // The task now has its "Exists" file but no result, as between two pages. The answer is a
  // waiting page that repeats the same status request after 1 second.
  EXPECT_EQ(Status("__ipc_999"), "No error -- exit");
  const std::string page = ReadTaskFile(4711, "Result");
  EXPECT_NE(page.find("<meta http-equiv=\"Refresh\" content=\"1; URL="), std::string::npos) << page;
  EXPECT_NE(page.find("?scs+__ipc_999\">"), std::string::npos) << page;
  EXPECT_NE(page.find("Processing, please wait"), std::string::npos) << page;
}

TEST_F(ResultPages, StatusPageOfThisProcessIsSentAndAMissingOneIsEmpty) {
  PageBuffer *kept = hooks.NewPageBuffer(ts(), 10);
  // While the buffer is set in the globals, added text goes into it and not into the page under
  // way.
  globals().pageBuffer = kept;
  hooks.AddToCGIPage_E(ts(), "<p>kept page</p>");
  globals().pageBuffer = nullptr;
  // Kept under number 77, which the request below names after "__id_".
  globals().RegisterStatusPageBuffer(77, kept);
  EXPECT_EQ(Status("__id_77"), "No error -- exit");
  // No page is kept under this name. The request is still answered without an error, by an empty
  // page.
  EXPECT_EQ(Status("__id_78x"), "No error -- exit");
  ASSERT_EQ(pages.sent.size(), 2u);
  EXPECT_EQ(pages.sent[0], "<p>kept page</p>");
  EXPECT_EQ(pages.sent[1], "");
}

TEST_F(ResultPages, StatusOfAProfileThatIsNotResidentFails) {
  // A text with neither of the two prefixes is taken as the name of a profile; here it fails and
  // no page is sent.
  EXPECT_EQ(Status("Some profile"), "{ERROR_CONFIG_NOT_RESIDENT}");
  EXPECT_TRUE(pages.sent.empty());
}

TEST_F(ResultPages, CancelWritesTheOtherTasksCancelFileAndAnswersTheCancelledPage) {
  // A task whose files went at its end (a finished command-line build)
  // has ended: nothing is cancelled, and no file is left for it.
  CancelProcessing_E(ts(), 78);
  EXPECT_EQ(context.TakeError(), "No error -- exit");
  EXPECT_FALSE(Exists(TaskFile(78, "Cancel")));
  ASSERT_EQ(pages.sent.size(), 1u);
  EXPECT_NE(pages.sent[0].find("nothing was cancelled"), std::string::npos) << pages.sent[0];
  pages.sent.clear();

  // This file alone makes task 77 count as running, so the cancel is now carried out.
  WriteTaskFile(77, "Exists", "EXISTS\n");
  CancelProcessing_E(ts(), 77);
  EXPECT_EQ(context.TakeError(), "No error -- exit");
  EXPECT_EQ(ReadTaskFile(77, "Cancel"), "CANCEL\n");
  // The cancel belongs to the task named in the call, not to the one that makes the request.
  EXPECT_FALSE(Exists(TaskFile(4711, "Cancel")));
  ASSERT_EQ(pages.sent.size(), 1u);
  EXPECT_EQ(pages.sent[0],
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n"
            "<html><head><title>Cancelled</title></head>\n"
            "<body bgcolor=\"#ffffff\">\n"
            "<center>\n"
            "<br><br><br><font size=\"+2\">Operation Cancelled</font>\n"
            "<br><br>Please click your browser's Back button several times,\n"
            "to go back past the progress page(s) and return\n"
            "to the page where you started this operation.</br>\n"
            "</body>\n"
            "</html>\n");
}

}  // namespace
