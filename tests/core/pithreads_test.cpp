#include "core/pithreads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/pi_lock_file.h"
#include "core_context_fixture.h"

namespace {

TEST(PIThreadsTest, StartedThreadRunsItsFunction) {
  CoreTestContext context;
  static std::atomic<int> ran;
  ran = 0;
  int argument = 41;
  void *handle = CreateNewThread_E(
      *context.ts, [](void *arg) { ran = *static_cast<int *>(arg) + 1; }, 9, &argument);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(context.ts->errorOccurred);
  for (int i = 0; i < 5000 && ran == 0; i++) usleep(1000);
  EXPECT_EQ(ran, 42);
  FreePIThread(handle);
}

TEST(PIThreadsTest, WithMultithreadingOffNothingStarts) {
  CoreTestContext context;
  multithreadingAvailable = false;
  static std::atomic<bool> ran;
  ran = false;
  void *handle = CreateNewThread_E(
      *context.ts, [](void *) { ran = true; }, 9, nullptr);
  void *untouched = &context;
  InitPIThread(untouched);
  multithreadingAvailable = true;
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(context.ts->errorOccurred);
  EXPECT_EQ(untouched, &context);
  usleep(20000);
  EXPECT_FALSE(ran);
}

TEST(PIThreadsTest, MutexHolderLocksForItsScopeAndRecordsTheOwner) {
  CoreTestContext context;
  PIMutex lock;
  {
    MutexLockHolder hold(*context.ts, lock);
    EXPECT_EQ(lock.owner, context.ts.get());
    EXPECT_NE(pthread_mutex_trylock(&lock.mutex), 0);
  }
  EXPECT_EQ(lock.owner, nullptr);
  ASSERT_EQ(pthread_mutex_trylock(&lock.mutex), 0);
  pthread_mutex_unlock(&lock.mutex);

  lock.disabled = 1;
  lock.Lock(*context.ts);
  EXPECT_EQ(lock.owner, nullptr);
  ASSERT_EQ(pthread_mutex_trylock(&lock.mutex), 0);
  pthread_mutex_unlock(&lock.mutex);
}

TEST(PIThreadsTest, SemaphoreCountsUpToItsLimit) {
  PISemaphore semaphore(2);
  EXPECT_FALSE(semaphore.TryWait());
  EXPECT_TRUE(semaphore.Post());
  EXPECT_TRUE(semaphore.Post());
  EXPECT_FALSE(semaphore.Post());
  EXPECT_EQ(semaphore.Value(), 2u);
  semaphore.Wait();
  EXPECT_TRUE(semaphore.TryWait());
  EXPECT_FALSE(semaphore.TimedWait(10));
}

class LockFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quarvel-lock-XXXXXX";
    directory = mkdtemp(pattern);
    path = directory + "/site.wlock";
    TestOptions::Values().clear();
    TestOptions::Register();
  }
  void TearDown() override {
    TestOptions::Values().clear();
    std::filesystem::remove_all(directory);
  }
  // Whether another process could take the lock right now.
  bool OtherProcessCanLock() {
    pid_t child = fork();
    if (child == 0) {
      int fd = open(path.c_str(), O_RDWR);
      struct flock request {};
      request.l_type = F_WRLCK;
      request.l_whence = SEEK_SET;
      _exit(fd >= 0 && fcntl(fd, F_SETLK, &request) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  HooksGuard guard;
  CoreTestContext context;
  std::string directory, path;
};

TEST_F(LockFileTest, LockExcludesOtherProcessesUntilReleased) {
  PILockFile lock(path.c_str());
  lock.ObtainLock_E(*context.ts);
  ASSERT_FALSE(context.ts->errorOccurred) << ErrorStreamText(*context.ts);
  EXPECT_TRUE(lock.locked);
  EXPECT_FALSE(OtherProcessCanLock());
  lock.ReleaseLock_E(*context.ts);
  EXPECT_FALSE(lock.locked);
  EXPECT_TRUE(OtherProcessCanLock());
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(LockFileTest, SecondProcessWaitsForTheLock) {
  PILockFile lock(path.c_str());
  lock.ObtainLock_E(*context.ts);
  ASSERT_TRUE(lock.locked);
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  pid_t child = fork();
  if (child == 0) {
    int fd = open(path.c_str(), O_RDWR);
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    char ready = 'r';
    (void)!write(fromChild[1], &ready, 1);
    int result = fcntl(fd, F_SETLKW, &request);  // waits for the parent
    char done = result == 0 ? 'l' : 'x';
    (void)!write(fromChild[1], &done, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(fromChild[0], &c, 1), 1);
  EXPECT_EQ(c, 'r');
  // The child is blocked: nothing more arrives while the lock is held.
  fcntl(fromChild[0], F_SETFL, O_NONBLOCK);
  usleep(100000);
  EXPECT_EQ(read(fromChild[0], &c, 1), -1);
  lock.ReleaseLock_E(*context.ts);
  fcntl(fromChild[0], F_SETFL, 0);
  ASSERT_EQ(read(fromChild[0], &c, 1), 1);
  EXPECT_EQ(c, 'l');
  waitpid(child, nullptr, 0);
  close(toChild[0]);
  close(toChild[1]);
  close(fromChild[0]);
  close(fromChild[1]);
}

TEST_F(LockFileTest, ObtainingTwiceOpensTheFileOnce) {
  PILockFile lock(path.c_str());
  lock.ObtainLock_E(*context.ts);
  int fd = lock.fd;
  lock.ObtainLock_E(*context.ts);
  EXPECT_EQ(lock.fd, fd);
  EXPECT_TRUE(lock.locked);
  EXPECT_FALSE(context.ts->errorOccurred);
}

TEST_F(LockFileTest, LockingSwitchedOffNeverTouchesTheFile) {
  TestOptions::Values()["lock_databases_when_in_use"] = "false";
  PILockFile lock(path.c_str());
  lock.ObtainLock_E(*context.ts);
  lock.ReleaseLock_E(*context.ts);
  EXPECT_EQ(lock.fd, -1);
  EXPECT_FALSE(lock.locked);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(context.ts->errorOccurred);
}

TEST_F(LockFileTest, UnopenablePathNamesThePathAndTheReason) {
  std::string missing = directory + "/no/such/dir/site.wlock";
  PILockFile lock(missing.c_str());
  lock.ObtainLock_E(*context.ts);
  EXPECT_TRUE(context.ts->errorOccurred);
  EXPECT_EQ(std::string(ErrorStreamText(*context.ts)),
            "Can't open lock file " + missing + " (No such file or directory)");
  EXPECT_EQ(context.ts->errorFile, "pi_lock_file");
}

TEST_F(LockFileTest, TheLockFileOfAProfileDeletedWhileLockedGoesAsTheLockIsReleased) {
  const std::string profile = directory + "/site";
  struct Case {
    const char *what;
    bool guarded, deleted, fileStays;
  } cases[] = {
      {"a profile still there", true, false, true},
      {"a profile deleted while locked", true, true, false},
      {"a lock guarding no profile file", false, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path);
    { std::ofstream(profile) << "profile\n"; }
    PILockFile lock(path.c_str());
    if (c.guarded) lock.profile = profile.c_str();
    lock.ObtainLock_E(*context.ts);
    ASSERT_TRUE(lock.locked);
    if (c.deleted) std::filesystem::remove(profile);
    lock.ReleaseLock_E(*context.ts);
    EXPECT_FALSE(context.ts->errorOccurred) << ErrorStreamText(*context.ts);
    EXPECT_EQ(std::filesystem::exists(path), c.fileStays);
    EXPECT_TRUE(OtherProcessCanLock() || !c.fileStays);
  }
}

TEST_F(LockFileTest, ContextReleasesItsDatabaseLockWhenDestroyed) {
  {
    ThreadStruct run(*context.globals, context.config());
    run.databaseLockFile = new PILockFile(path.c_str());
    run.databaseLockFile->ObtainLock_E(run);
    ASSERT_TRUE(run.databaseLockFile->locked);
    EXPECT_FALSE(OtherProcessCanLock());
  }
  EXPECT_TRUE(OtherProcessCanLock());
}

}  // namespace
