// The web server's reaper of ended children: it collects only the children
// left to it (request children that outlive their hand-off), so a child
// that its starter waits for, such as a scheduled run, keeps its exit
// status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "server/cgi_util.h"
#include "server/server.h"

namespace {

// The state letter of the process ('Z' for an ended child nobody has
// collected), or 0 once it is gone.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return 0;
  std::string::size_type paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? 0 : text[paren + 2];
}

template <class Test>
bool WaitFor(Test test) {
  for (int i = 0; i < 200; i++) {
    if (test()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(ChildReaper, ChildWaitedForByItsStarterKeepsItsExitStatus) {
  InstallServerSignalHandlers();
  pid_t child = fork();
  if (child == 0) _exit(7);
  ASSERT_GT(child, 0);
  // The child ends, and the server's signal handling has seen it, before
  // its starter waits.
  ASSERT_TRUE(WaitFor([&] { return ProcessState(child) != 'R' && ProcessState(child) != 'S'; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(ChildReaper, ChildLeftToTheReaperIsCollected) {
  InstallServerSignalHandlers();
  for (int delay : {0, 200}) {
    SCOPED_TRACE(delay);
    pid_t child = fork();
    if (child == 0) {
      usleep(static_cast<useconds_t>(delay) * 1000);
      _exit(0);
    }
    ASSERT_GT(child, 0);
    LeaveChildToReaper(child);
    // Gone without anyone else waiting: no process left behind.
    EXPECT_TRUE(WaitFor([&] { return ProcessState(child) == 0; }));
  }
}

}  // namespace
