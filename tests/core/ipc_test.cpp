/*
 * Exercises the task files in the IPC directory, through which threads and processes pass status,
 * results and claims on task numbers. Calls take a bare file name, and failures are read from the
 * thread's error state through ts->errorOccurred, TakeError and Param. Most tests then look at the
 * disk directly, so a mistake shared by the writing and reading calls cannot hide. Claims are also
 * raced between threads and a forked process, and the last tests run out of inodes and space on a
 * small tmpfs.
 */
#include "core/ipc.h"

#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "file_test_fixture.h"

using file_test::FileTest;
using file_test::ReadFile;
using file_test::WriteFile;
namespace fs = std::filesystem;

namespace {

class TaskFileTest : public FileTest {
 protected:
  // Gives the full path at which a file named to the IPC calls must appear. It relies on info
  // ending in a slash.
  std::string TaskPath(const std::string &name) { return info + "IPC/" + name; }
  void MakeEmergencySpace() { WriteFile(info + "EmergencySpace", std::string(10000, '#')); }
};

// Candidate task numbers from a range so small that claims collide.
unsigned long SmallTaskNumber() {
  unsigned int value = 0;
  // Repeats until all the bytes have arrived; an error result of -1 differs from the size as well
  // and is tried again. The bytes come from the kernel, so a forked child has no copied generator
  // state that would repeat its parent's numbers.
  while (getrandom(&value, sizeof value, 0) != sizeof value) {
  }
  // Gives 1 to 32, for example 45 % 32 + 1 = 14. Zero is left out because a taskID of 0 means that
  // no number is held.
  return value % 32 + 1;
}

}  // namespace

TEST_F(TaskFileTest, EveryWriteEndsWithANewlineAndMakesTheDirectory) {
  // The directory must be absent at the start, or the write below would not show that it creates
  // it.
  ASSERT_FALSE(fs::exists(info + "IPC"));
  IPCWriteFile_E(*ts, "Task-7-Status", "yes");
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  EXPECT_EQ(ReadFile(TaskPath("Task-7-Status")), "yes\n");
  EXPECT_TRUE(IPCFileExists(*ts, "Task-7-Status"));
  EXPECT_TRUE(IPCFileExists(*ts, sstring("Task-7-Status")));
  EXPECT_EQ(IPCReadFile_E(*ts, "Task-7-Status"), "yes\n");

  IPCWriteFile_E(*ts, sstring("Task-7-Status"), "replaced");
  EXPECT_EQ(ReadFile(TaskPath("Task-7-Status")), "replaced\n");

  // The fourth argument appends where the default replaces. The newline is added per write, so two
  // appends give two lines.
  IPCWriteFile_E(*ts, "Errors", "a", true, false);
  IPCWriteFile_E(*ts, sstring("Errors"), "b", true, false);
  EXPECT_EQ(ReadFile(TaskPath("Errors")), "a\nb\n");
  EXPECT_FALSE(ts->errorOccurred);
}

TEST_F(TaskFileTest, DeletingAndTestingMissingFilesIsNoError) {
  EXPECT_FALSE(IPCFileExists(*ts, "Task-1-Cancel"));
  IPCDeleteFile(*ts, "Task-1-Cancel");
  IPCDeleteFile(*ts, sstring("Task-1-Cancel"));
  EXPECT_FALSE(ts->errorOccurred);

  IPCWriteFile_E(*ts, "Task-1-Cancel", "CANCEL");
  IPCDeleteFile(*ts, "Task-1-Cancel");
  EXPECT_FALSE(IPCFileExists(*ts, "Task-1-Cancel"));
}

TEST_F(TaskFileTest, ReadingAMissingTaskFileFails) {
  // The empty result alone does not tell a missing file from an empty one; the error does, and its
  // PARAM1 carries the full path.
  EXPECT_EQ(IPCReadFile_E(*ts, sstring("Task-9-Result")), "");
  EXPECT_EQ(TakeError(), "{ERROR_READ_FILE_MSG}");
  EXPECT_EQ(Param("PARAM1"), TaskPath("Task-9-Result"));
}

TEST_F(TaskFileTest, AResultAppearsWholeByRename) {
  IPCWriteFile_E(*ts, "Task-5-Result", "an older answer");
  std::string page = "Content-length: 5\r\n\r\nhello";
  // The page is written under a second name and then renamed over the old answer. A rename within
  // one file system is atomic, so a reader finds the old file or the whole new one, never a part.
  IPCWriteFile_E(*ts, "Task-5-Result-out", page.c_str());
  IPCRenameFile_E(*ts, "Task-5-Result-out", "Task-5-Result");
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  EXPECT_FALSE(IPCFileExists(*ts, "Task-5-Result-out"));
  EXPECT_EQ(ReadFile(TaskPath("Task-5-Result")), page + "\n");
}

TEST_F(TaskFileTest, ABinaryResultKeepsEveryByte) {
  // The explicit length of 26 takes in the NUL after "GIF", where a plain C string would end: 21
  // bytes of header and 5 of body. The NUL appended after it makes the body the 6 bytes that the
  // header announces.
  const std::string page = std::string("Content-Length: 6\r\n\r\nGIF\0\x01", 26) + std::string(1, '\0');
  IPCWriteFileBytes_E(*ts, sstring("Task-8-Result"), page);
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  EXPECT_EQ(ReadFile(TaskPath("Task-8-Result")), page + "\n");
  EXPECT_EQ(IPCReadFileBytes_E(*ts, sstring("Task-8-Result")), page + "\n");

  EXPECT_EQ(IPCReadFileBytes_E(*ts, sstring("Task-9-Result")), "");
  EXPECT_EQ(TakeError(), "{ERROR_READ_FILE_MSG}");
  EXPECT_EQ(Param("PARAM1"), TaskPath("Task-9-Result"));
}

TEST_F(TaskFileTest, AFailedRenameKeepsTheDestination) {
  IPCWriteFile_E(*ts, "Task-6-Result", "the answer");
  // The source was never written, so the rename fails. The older answer must survive, which rules
  // out deleting the destination beforehand.
  IPCRenameFile_E(*ts, "Task-6-Result-out", "Task-6-Result");
  EXPECT_EQ(TakeError(), "{ERROR_RENAME_FILE}");
  EXPECT_EQ(Param("PARAM1"), TaskPath("Task-6-Result-out"));
  EXPECT_EQ(Param("PARAM2"), TaskPath("Task-6-Result"));
  EXPECT_EQ(ReadFile(TaskPath("Task-6-Result")), "the answer\n");
}

TEST_F(TaskFileTest, TaskPrefixNamesTheTask) {
  EXPECT_EQ(IPCTaskPrefix(*ts, 42), "Task-42-");
  EXPECT_EQ(IPCTaskPrefix(*ts, 2147483647), "Task-2147483647-");
}

TEST_F(TaskFileTest, ATaskNumberIsClaimedByItsExistsFile) {
  GetTaskID_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << TakeError();
  unsigned long number = ts->taskID;
  EXPECT_GE(number, 1u);
  EXPECT_LE(number, 2147483647u);
  std::string exists = TaskPath("Task-" + std::to_string(number) + "-Exists");
  EXPECT_EQ(ReadFile(exists), "EXISTS\n");

  // A thread that has its number keeps it and writes nothing more.
  fs::remove(exists);
  GetTaskID_E(*ts);
  EXPECT_EQ(ts->taskID, number);
  EXPECT_FALSE(fs::exists(exists));
  EXPECT_TRUE(fs::is_empty(info + "IPC"));
}

// Races 8 threads with 2 claims each against a child process with 6. That is 22 claims on 32
// numbers: collisions are likely, yet a free number is always left.
TEST_F(TaskFileTest, ConcurrentClaimsNeverShareANumber) {
  auto savedSource = taskNumberSource;
  taskNumberSource = SmallTaskNumber;
  MakeDirectory_E(*ts, (info + "IPC").c_str(), true, 0755);
  constexpr int kChildClaims = 6, kThreads = 8, kClaimsPerThread = 2;

  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  // Forked before the threads start, because a child of a process with several threads could
  // inherit locks held by threads that do not exist in it.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    std::string numbers;
    for (int i = 0; i < kChildClaims; i++) {
      // A thread keeps a number it has, so it must be cleared to force a new claim.
      ts->taskID = 0;
      GetTaskID_E(*ts);
      if (ts->errorOccurred) _exit(1);
      numbers += std::to_string(ts->taskID) + " ";
    }
    // At most 18 bytes, six numbers of two digits with a space each, so the pipe takes them at
    // once and the child need not wait for its reader.
    if (write(channel[1], numbers.data(), numbers.size()) < 0) _exit(1);
    // _exit leaves without returning into the test runner or running exit handlers, which belong
    // to the parent.
    _exit(0);
  }
  // The parent's own write end has to be closed, or the read loop below would never see the end of
  // the data.
  close(channel[1]);

  // Sized in advance so that each thread writes only its own slots and needs no lock: thread 3,
  // claim 1 goes to slot 7. A slot left at 0 marks a failed claim.
  std::vector<unsigned long> claimed(kThreads * kClaimsPerThread, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    // t is copied because the loop goes on changing it; the rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kClaimsPerThread; i++) {
        ThreadStruct worker(*globals, *ts->config);
        GetTaskID_E(worker);
        if (!worker.errorOccurred) claimed[t * kClaimsPerThread + i] = worker.taskID;
      }
    });
  }
  for (std::thread &thread : threads) thread.join();

  std::string fromChild;
  char buffer[256];
  ssize_t got;
  while ((got = read(channel[0], buffer, sizeof buffer)) > 0) fromChild.append(buffer, got);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::istringstream childNumbers(fromChild);
  for (unsigned long n; childNumbers >> n;) claimed.push_back(n);
  taskNumberSource = savedSource;

  ASSERT_EQ(claimed.size(), static_cast<size_t>(kThreads * kClaimsPerThread + kChildClaims));
  std::set<unsigned long> distinct(claimed.begin(), claimed.end());
  EXPECT_EQ(distinct.size(), claimed.size());
  EXPECT_EQ(distinct.count(0), 0u);
  for (unsigned long n : distinct)
    EXPECT_EQ(ReadFile(TaskPath("Task-" + std::to_string(n) + "-Exists")), "EXISTS\n") << n;
  // As many files as numbers: a claim that lost a collision leaves nothing behind.
  EXPECT_EQ(file_test::Listing(info + "IPC").size(), distinct.size());
}

TEST_F(TaskFileTest, ClaimingGivesUpWhenEveryNumberIsTaken) {
  auto savedSource = taskNumberSource;
  // The source offers only the number 3, which is already taken, so the claim must stop after a
  // limited number of tries and leave taskID at 0.
  taskNumberSource = [] { return 3ul; };
  IPCWriteFile_E(*ts, "Task-3-Exists", "EXISTS");
  GetTaskID_E(*ts);
  taskNumberSource = savedSource;
  EXPECT_EQ(TakeError(), "{ERROR_WRITE_FILE}");
  EXPECT_EQ(ts->taskID, 0u);
}

TEST_F(TaskFileTest, AFileThatCannotBeOpenedIsAnError) {
  // Opening a directory for writing fails even for root, whom file permissions would not stop.
  fs::create_directories(info + "IPC/Task-4-Status");  // a directory in the way
  IPCWriteFile_E(*ts, "Task-4-Status", "Reading log");
  EXPECT_EQ(TakeError(), "{ERROR_WRITE_FILE}");
  EXPECT_EQ(Param("PARAM1"), TaskPath("Task-4-Status"));
  // The fifth argument keeps the same failure quiet.
  IPCWriteFile_E(*ts, "Task-4-Status", "Reading log", false, true);
  EXPECT_FALSE(ts->errorOccurred);
}

TEST_F(TaskFileTest, NoFreeInodeCostsTheEmergencySpace) {
  // The body returns a message at the first check that fails.
  InPrivateTmpfs("size=256k,nr_inodes=16", [&](const std::string &disk) -> std::string {
    SetLogAnalysisInfoDirectory((disk + "/").c_str());
    fs::create_directory(disk + "/IPC");
    file_test::WriteFile(disk + "/EmergencySpace", std::string(10000, '#'));
    file_test::UseAllInodes(disk);
    // No inode is left for a new file. Deleting EmergencySpace frees one, and the write must then
    // succeed without reporting an error.
    IPCWriteFile_E(*ts, "Task-8-Status", "Reading log");
    if (ts->errorOccurred) return "write failed: " + TakeError();
    if (fs::exists(disk + "/EmergencySpace")) return "EmergencySpace kept";
    if (file_test::ReadFile(disk + "/IPC/Task-8-Status") != "Reading log\n") return "wrong text";

    // With the space gone, the next claim that needs an inode fails cleanly.
    GetTaskID_E(*ts);
    if (TakeError() != "{ERROR_WRITE_FILE}") return "claim without an inode did not fail";
    if (ts->taskID != 0) return "number taken without its file";
    return "";
  });
}

TEST_F(TaskFileTest, AFullDiskCostsTheEmergencySpaceAndTheTextIsWrittenOnce) {
  InPrivateTmpfs("size=64k", [&](const std::string &disk) -> std::string {
    SetLogAnalysisInfoDirectory((disk + "/").c_str());
    fs::create_directory(disk + "/IPC");
    file_test::WriteFile(disk + "/IPC/Errors", "earlier report\n");
    // With 4 KiB pages the 10000 bytes take three pages. The 6001 bytes written below need two of
    // them, so one page is left for the append that has to fail.
    file_test::WriteFile(disk + "/EmergencySpace", std::string(10000, '#'));
    file_test::FillDisk(disk);
    std::string text(6000, 'r');
    IPCWriteFile_E(*ts, "Task-2-Result-out", text.c_str());
    if (ts->errorOccurred) return "write failed: " + TakeError();
    if (fs::exists(disk + "/EmergencySpace")) return "EmergencySpace kept";
    // The first attempt may stop partway, so text repeated or lost by the retry would show here.
    if (file_test::ReadFile(disk + "/IPC/Task-2-Result-out") != text + "\n")
      return "text not written exactly once";

    // No space left to free: the failed append leaves the file as it was.
    IPCWriteFile_E(*ts, "Errors", std::string(9000, 'e').c_str(), true, false);
    if (TakeError() != "{ERROR_WRITE_SHORT}") return "no short-write error";
    if (file_test::ReadFile(disk + "/IPC/Errors") != "earlier report\n")
      return "failed append left part of its text";
    IPCWriteFile_E(*ts, "Errors", std::string(9000, 'e').c_str(), true, true);
    if (ts->errorOccurred) return "quiet append raised an error";
    return "";
  });
}
