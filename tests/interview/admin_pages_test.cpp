// The server administration page's task table and the directory pages,
// drawn into a page buffer by the product's own handlers.
#include "interview/admin_pages.h"

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>

#include "admin/admin_fixture.h"
#include "control/cleanup.h"
#include "control/info_directory.h"
#include "core/hooks.h"
#include "core/ipc.h"
#include "interview/interview_definitions.h"
#include "server/page_buffer.h"
#include "server/server.h"

namespace admin_test {
namespace {

// Tests put task files by hand into the IPC directory of the request's information directory, then
// either ask ListedTasks_E for the rows or draw a whole page through its handler into a buffer in
// memory. SetUp swaps in the server hooks and TearDown puts the earlier ones back, so a test
// leaves them as it found them.
class AdminPageTest : public WebRequestTest {
 protected:
  void SetUp() override {
    WebRequestTest::SetUp();
    // Copied before RegisterServerHooks runs; in the other order TearDown would put back the
    // server's hooks instead of the earlier ones.
    savedHooks = hooks;
    RegisterServerHooks();
    // Task writes straight into this directory, so it has to exist before the first call.
    // create_directories raises no error if it is already there.
    std::filesystem::create_directories(request->info() + "IPC");
  }
  void TearDown() override {
    // The request holds a plain pointer to the buffer, so that pointer is cleared before the
    // buffer is destroyed. Otherwise the base class would tear down a request that points at freed
    // memory.
    request->globals().pageBuffer = nullptr;
    buffer.reset();
    hooks = savedHooks;
    WebRequestTest::TearDown();
  }
  // Makes a new buffer for each call, so the text returned is that of one page. A caller that
  // expects a failure passes error and gets the message, or an empty string; without it an error
  // fails the test.
  std::string Draw(InterviewPageFunction handler, std::string *error = nullptr) {
    buffer = std::make_unique<PageBuffer>(ts(), 100);
    request->globals().pageBuffer = buffer.get();
    handler(ts(), nullptr);
    std::string failure = ts().errorOccurred ? ErrorStreamText(ts()) : "";
    // Reset after the message is copied, so that a later call in the same test does not start with
    // an error already set.
    ResetErrorStream(ts());
    if (error)
      *error = failure;
    else
      EXPECT_EQ(failure, "");
    return buffer->GetString();
  }
  // Task n's files; a Result file aged by age seconds unless age < 0.
  void Task(unsigned long n, const char *profile, const char *status, long age, size_t resultSize = 10,
            bool complete = false, bool withStatus = true) {
    const std::string prefix = request->info() + "IPC/Task-" + std::to_string(n) + "-";
    WriteFile(prefix + "Exists", "EXISTS\n");
    WriteFile(prefix + "Config", std::string(profile) + "\n");
    if (withStatus) WriteFile(prefix + "Status", std::string(status) + "\n");
    if (complete) WriteFile(prefix + "Complete", "\n");
    if (age >= 0) {
      WriteFile(prefix + "Result", std::string(resultSize, 'x'));
      struct utimbuf times;
      // The time is set after the write, because writing stamps the file with the present. With
      // age 100 it becomes now - 100, and the tests pass the same now to the listing, so the age
      // comes out as exactly 100.
      times.actime = times.modtime = now - age;
      utime((prefix + "Result").c_str(), &times);
    }
  }
  static bool Has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
  }

  CoreHooks savedHooks;
  std::unique_ptr<PageBuffer> buffer;
  // One clock reading for the files' ages and the listing, so a slow run
  // crossing a second does not move a task over the age limit.
  const std::time_t now = std::time(nullptr);
};

// Eight tasks, six rows: old is dropped for its age and nostatus for want of a Status file. The
// rows go into a map by profile because their order is not part of what is tested.
TEST_F(AdminPageTest, TaskTableListsRecentTasksAndMarksFinishedAndStalledOnes) {
  Task(1, "running", "Reading the log", 5);
  Task(2, "done", "whatever", 10, 10, true);
  Task(3, "stalled", "Reading the log", 100);
  Task(4, "old", "Reading the log", 600);
  Task(5, "young", "Reading the log", 599);
  Task(6, "nostatus", "", 5, 10, false, false);
  Task(7, "noresult", "Starting", -1);
  Task(8, "tiny", "Starting", 5, 2);
  // With an interval of 30 seconds a result counts as stalled once it is older than 2 * 30 = 60
  // seconds, so task 3 at 100 is stalled and task 1 at 5 is not.
  const std::vector<TaskRow> rows = ListedTasks_E(ts(), now, 30);
  ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
  std::map<std::string, TaskRow> byProfile;
  for (const TaskRow &row : rows) byProfile[row.profile.c_str()] = row;
  EXPECT_EQ(byProfile.size(), 6u);
  EXPECT_FALSE(byProfile.count("old")) << "600 seconds is too old";
  EXPECT_TRUE(byProfile.count("young")) << "599 seconds is listed";
  EXPECT_FALSE(byProfile.count("nostatus"));
  // Reading a missing profile with [] would insert a blank row and let the next check pass on it,
  // so its presence is asserted first.
  ASSERT_TRUE(byProfile.count("running"));
  EXPECT_FALSE(byProfile["running"].stalled);
  EXPECT_TRUE(byProfile["done"].complete);
  // For a complete task a language variable takes the place of the text in its Status file, here
  // "whatever".
  EXPECT_EQ(byProfile["done"].status, "{TASK_COMPLETE}");
  EXPECT_TRUE(byProfile["stalled"].stalled) << "over twice the progress page interval";
  // Without a Result file there is no modification time to judge by, so the task is listed but not
  // called stalled.
  EXPECT_FALSE(byProfile["noresult"].resultKnown);
  EXPECT_FALSE(byProfile["noresult"].stalled);
  EXPECT_EQ(byProfile["running"].task, 1u);
}

// Each task is recorded while its files still exist, since the record is made from them. Deleting
// the files of the first three afterwards leaves the record as the one source of their rows.
TEST_F(AdminPageTest, TasksWhoseFilesWentAtTheirEndAreListedFromTheirRecord) {
  // Task 1 ended at once, task 2 failed 100 seconds ago, task 3 ended ten
  // minutes ago; task 4 is still in the directory and is listed once.
  Task(1, "finished build", "Reading the log", 5, 10, true);
  Task(2, "failed build", "Reading the log", 5);
  Task(3, "old build", "Reading the log", 5, 10, true);
  Task(4, "job", "Building", 5, 10, true);
  IPCRecordEndedTask(ts(), 1, now);
  IPCRecordEndedTask(ts(), 2, now - 100);
  IPCRecordEndedTask(ts(), 3, now - 600);
  IPCRecordEndedTask(ts(), 4, now);
  for (unsigned long task : {1, 2, 3}) IPCDeleteTaskFiles(ts(), task, false);
  IPCRecordEndedTask(ts(), 5, now);  // no files: nothing to record
  std::map<std::string, TaskRow> byProfile;
  for (const TaskRow &row : ListedTasks_E(ts(), now, 30)) {
    // Task 4 has both files and a record. The check comes before the row is stored, because
    // storing it under the same profile would hide a second one.
    EXPECT_FALSE(byProfile.count(row.profile.c_str())) << row.profile << " is listed once";
    byProfile[row.profile.c_str()] = row;
  }
  ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
  EXPECT_EQ(byProfile.size(), 3u);
  ASSERT_TRUE(byProfile.count("finished build"));
  EXPECT_TRUE(byProfile["finished build"].complete);
  EXPECT_EQ(byProfile["finished build"].status, "{TASK_COMPLETE}");
  EXPECT_EQ(byProfile["finished build"].age, 0);
  EXPECT_EQ(byProfile["finished build"].resultSize, 0) << "no link to a status page that is gone";
  ASSERT_TRUE(byProfile.count("failed build"));
  EXPECT_FALSE(byProfile["failed build"].complete);
  // It ended before it was done, and says what it was doing.
  EXPECT_TRUE(byProfile["failed build"].ended);
  // The row carries the mark in front of the last status, and the page drawn below words it as
  // "Ended before it was done, while:".
  EXPECT_EQ(byProfile["failed build"].status, sstring(kTaskEndedUnfinishedMark) + "Reading the log");
  EXPECT_EQ(byProfile["failed build"].age, 100);
  EXPECT_FALSE(byProfile.count("old build")) << "600 seconds is too old";
  EXPECT_EQ(byProfile["job"].resultSize, 10) << "listed from its files";
  // The page shows the finished one in grey.
  const std::string page = Draw(InterviewPage_adminpage);
  EXPECT_TRUE(Has(page, "<font color=\"#808080\">finished build</font>")) << page;
  EXPECT_TRUE(Has(page, "<font color=\"#808080\">failed build</font>")) << page;
  EXPECT_TRUE(Has(page, "<font color=\"#808080\">Ended before it was done, while: Reading the log")) << page;
}

TEST_F(AdminPageTest, ACompletedTasksFilesGoOnceItsTimeInTheTableIsOver) {
  Task(1, "web build", "Building", 5, 10, true);
  Task(2, "recent build", "Building", 5, 10, true);
  struct utimbuf times;
  times.actime = times.modtime = now - 600;
  const std::string complete = request->info() + "IPC/Task-1-Complete";
  // Just the Complete file of task 1 is set back by 600 seconds; its Result is 5 seconds old. That
  // its files go all the same shows that the time since completion decides, not the age of the
  // result.
  ASSERT_EQ(utime(complete.c_str(), &times), 0);
  CleanupIPCDirectory_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << ErrorStreamText(ts());
  for (const auto &entry : std::filesystem::directory_iterator(request->info() + "IPC"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("Task-1-")) << entry.path();
  EXPECT_TRUE(std::filesystem::exists(request->info() + "IPC/Task-2-Result"));
  EXPECT_TRUE(IPCEndedTasks(now).empty()) << "a task that ended long ago is not recorded again";
}

TEST_F(AdminPageTest, AdministrationPageDrawsTheTableAndEndsTheDocument) {
  request->Set("ppi 30");
  Task(11, "run<b>", "Reading the log", 5);
  Task(12, "done", "x", 10, 10, true);
  Task(13, "stalled", "Reading", 100);
  Task(14, "tiny", "Starting", 5, 2);
  Task(15, "noresult", "Starting", -1);
  std::string page = Draw(InterviewPage_adminpage);
  EXPECT_TRUE(Has(page, "name=\"cgionly_adminmenu\"")) << page;
  EXPECT_FALSE(Has(page, "name=\"kill\"")) << "no built-in web server, no stop button";
  EXPECT_TRUE(Has(page, "?scs+__ipc_11\">")) << page;
  EXPECT_TRUE(Has(page, "run&lt;b&gt;")) << page;
  EXPECT_FALSE(Has(page, "run<b>")) << page;
  EXPECT_TRUE(Has(page, "<font color=\"#808080\">done</font>")) << page;
  EXPECT_TRUE(Has(page, "The task is complete.")) << page;
  EXPECT_TRUE(Has(page, "(stalled)")) << page;
  EXPECT_FALSE(Has(page, "__ipc_14")) << "a result of fewer than 3 bytes gives no link";
  // The first cell, where a task with a result has its link, stays empty, and the name begins the
  // second.
  EXPECT_TRUE(Has(page, "<tr>\n<td></td>\n<td>\nnoresult")) << page;
  EXPECT_TRUE(Has(page, "</table>\n</form>\n</body>\n</html>\n")) << page;

  // A second request with webServerMode on gets the stop button, and the host name and port from
  // the two files are joined into the server's address on the page.
  NewRequest();
  request->globals().webServerMode = true;
  WriteFile(request->info() + "IPC/ServerPort", "8987\n");
  WriteFile(request->info() + "IPC/ServerHostname", "stats.example\n");
  std::string served = Draw(InterviewPage_adminpage);
  EXPECT_TRUE(Has(served, "name=\"kill\"")) << served;
  EXPECT_TRUE(Has(served, "http://stats.example:8987/")) << served;
}

// An empty refusal means that the pair is accepted. The cases ask for an absolute directory with
// no ".." in it that is not the sample path, and for a web address: http and https pass, a script
// address and an empty one do not.
TEST_F(AdminPageTest, ServerDirectoryChoicesAreCheckedBeforeAnythingIsWritten) {
  struct Case {
    const char *directory, *url, *refusal;
  } cases[] = {
      {"/var/www/quarvel", "http://example.com/quarvel/", ""},
      {"/var/www/quarvel/", "https://example.com/q/", ""},
      {"relative/dir", "http://example.com/", "ERROR_SERVER_DIRECTORY_PATH"},
      {"/var/www/../../etc", "http://example.com/", "ERROR_SERVER_DIRECTORY_PATH"},
      {"/var/www/..", "http://example.com/", "ERROR_SERVER_DIRECTORY_PATH"},
      {"/full/path/to/web/site/root/quarvel", "http://example.com/", "ERROR_SERVER_DIRECTORY_PATH"},
      {"/var/www/q", "javascript:alert(1)", "ERROR_SERVER_DIRECTORY_URL"},
      {"/var/www/q", "", "ERROR_SERVER_DIRECTORY_URL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.directory + std::string(" ") + c.url);
    EXPECT_EQ(std::string(ServerDirectoryRefusal(c.directory, c.url).c_str()), c.refusal);
  }
  request->Set("ssd \"/full/path/to/web/site/root/quarvel\" ssu \"http://x.example/quarvel/\"");
  std::string error;
  // The page handler has to stop with the same refusal. Draw is given error here because a failure
  // is what the test expects.
  std::string page = Draw(InterviewPage_checksd, &error);
  EXPECT_TRUE(Has(error, "ERROR_SERVER_DIRECTORY_PATH")) << error;
  EXPECT_FALSE(Has(page, "logo.gif")) << page;
}

TEST_F(AdminPageTest, DirectoryAndLocatingFilePages) {
  std::string info = Draw(InterviewPage_loganalysisinfo);
  EXPECT_TRUE(Has(info, "LogAnalysisInfo")) << info;
  EXPECT_FALSE(Has(info, "cannot write to it")) << info;
  // Changed on the same request after a first drawing without the warning, so this flag alone
  // accounts for its appearance.
  request->globals().infoDirectoryNotWritable = true;
  EXPECT_TRUE(Has(Draw(InterviewPage_loganalysisinfo), "cannot write to it"));

  std::string move = Draw(InterviewPage_moveloganalysisinfo);
  EXPECT_TRUE(Has(move, "<input type=\"hidden\" name=\"moveloganalysisinfo\" value=\"t\">")) << move;
  EXPECT_TRUE(Has(move, "LogAnalysisInfoDirLoc")) << move;
}

}  // namespace
}  // namespace admin_test
