// The address-space limit of a request child, in a child process of the
// test: an allocation past the limit leaves the prepared answer as the
// task's result and a line in the task log, and the process ends with
// status 1; lifting the limit gives the allocation back.
#include "core/request_memory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RequestMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RequestMemoryLimitApplies()) GTEST_SKIP() << "no address-space limit under a sanitizer";
    char pattern[] = "/tmp/quarvel-memory-XXXXXX";
    directory = mkdtemp(pattern);
    std::ofstream(directory + "/TaskLog") << "earlier line\n";
  }
  void TearDown() override {
    if (!directory.empty()) std::filesystem::remove_all(directory);
  }
  // The exit status of a child that limits itself to `bytes`, then asks
  // for `asked` bytes; lifted: the limit is lifted before the allocation.
  int Child(uint64_t bytes, size_t asked, bool lifted) {
    pid_t pid = fork();
    if (pid == 0) {
      if (!LimitRequestMemory(bytes, directory + "/Result-memory", directory + "/Result", "the answer",
                              directory + "/TaskLog", "memory line\n"))
        _exit(3);
      if (lifted) LiftRequestMemoryLimit();
      std::vector<char> block(asked, 'x');
      _exit(block[asked - 1] == 'x' ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string directory;
};

TEST_F(RequestMemoryTest, AnAllocationPastTheLimitLeavesTheAnswerAndALogLine) {
  EXPECT_EQ(Child(uint64_t{256} << 20, size_t{1} << 30, false), 1);
  EXPECT_EQ(ReadAll(directory + "/Result"), "the answer");
  EXPECT_FALSE(std::filesystem::exists(directory + "/Result-memory"));
  EXPECT_EQ(ReadAll(directory + "/TaskLog"), "earlier line\nmemory line\n");
}

TEST_F(RequestMemoryTest, WithinTheLimitOrLiftedNothingHappens) {
  EXPECT_EQ(Child(uint64_t{256} << 20, size_t{16} << 20, false), 0);
  EXPECT_EQ(Child(uint64_t{256} << 20, size_t{1} << 30, true), 0);
  EXPECT_FALSE(std::filesystem::exists(directory + "/Result"));
  EXPECT_EQ(ReadAll(directory + "/TaskLog"), "earlier line\n");
}

TEST(RequestMemoryLimitTest, ZeroIsTheLesserOfTwoGigabytesAndAQuarterOfTheMachine) {
  const uint64_t machine = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  EXPECT_EQ(RequestMemoryLimit(0), std::min(uint64_t{2} << 30, machine / 4));
  EXPECT_EQ(RequestMemoryLimit(100.0 * 1048576), uint64_t{100} << 20);
}

}  // namespace
