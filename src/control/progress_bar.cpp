#include "control/progress_bar.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <utility>

#include "config/config_struct.h"
#include "control/frontend_hooks.h"
#include "control/progress_page.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/ipc.h"
#include "core/thread_struct.h"

namespace {

int64_t Now() {
  return static_cast<int64_t>(std::time(nullptr));
}

void WriteStatusFile_E(ThreadStruct &ts) {
  IPCWriteFile_E(ts, IPCTaskPrefix(ts, ts.taskID) + "Status", ts.globals->progressTitle.c_str());
  CHECK_E_VOID(ts);
}

// Which task's "Exists" file the process refreshed last, and when (read
// without the lock on every advance; changed under it).
std::mutex existsRefreshLock;
std::atomic<unsigned long> lastRefreshedTask{0};
std::atomic<int64_t> lastExistsRefresh{0};

bool ExistsFresh(unsigned long task, int64_t now) {
  int64_t last = lastExistsRefresh;
  return task == lastRefreshedTask && now >= last && now - last < kExistsRefreshSeconds;
}

// Keeps the task's "Exists" file younger than the clean-up's limit, so that
// nobody else takes the task's number while it runs.  A file the clean-up
// removed all the same is made again unless another task took the number.
void RefreshTaskExists(ThreadStruct &ts, int64_t now) {
  if (ts.taskID == 0) return;
  if (ExistsFresh(ts.taskID, now)) return;
  {
    std::lock_guard<std::mutex> hold(existsRefreshLock);
    if (ExistsFresh(ts.taskID, now)) return;
    lastRefreshedTask = ts.taskID;
    lastExistsRefresh = now;
  }
  sstring path = IPCDirectory() + "/" + IPCTaskPrefix(ts, ts.taskID) + "Exists";
  if (utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0 || errno != ENOENT) return;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteAllBytes(fd, "EXISTS\n", 7);
  close(fd);
}

// A cancelling signal arrived (CancelOnSignals), and the dispositions the
// handler replaced.
volatile sig_atomic_t cancelSignalled = 0;
bool signalsHandled = false;
struct sigaction savedInterrupt, savedTerminate;

extern "C" void NoteCancelSignal(int) {
  cancelSignalled = 1;
}

// The cancellation gate (see the header).
std::mutex gateMutex;
std::condition_variable gateOpen;
long workInProgress = 0;
bool cancelPending = false;
unsigned long pendingCancelTask = 0;
bool ending = false;

}  // namespace

unsigned long ThrottleSleepMillis(int64_t workedSeconds, long percent) {
  if (workedSeconds <= 0 || percent <= 0 || percent >= 100) return 0;
  double s = static_cast<double>(workedSeconds) * static_cast<double>(100 - percent) / percent;
  double whole = std::floor(s);
  auto nanoseconds = static_cast<unsigned long>((s - whole) * 1000000000.0);
  return static_cast<unsigned long>(whole) * 1000 + nanoseconds / 1000000;
}

void CancelOnSignals(bool on) {
  if (on == signalsHandled) return;
  signalsHandled = on;
  if (!on) {
    sigaction(SIGINT, &savedInterrupt, nullptr);
    sigaction(SIGTERM, &savedTerminate, nullptr);
    cancelSignalled = 0;
    return;
  }
  struct sigaction action = {};
  action.sa_handler = NoteCancelSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (auto [number, saved] : {std::pair{SIGINT, &savedInterrupt}, std::pair{SIGTERM, &savedTerminate}}) {
    sigaction(number, nullptr, saved);
    if (saved->sa_handler != SIG_IGN) sigaction(number, &action, nullptr);
  }
}

void StartProgressBar(ThreadStruct &ts, const sstring &title, double maximum) {
  GlobalsStruct &globals = *ts.globals;
  globals.progressStartTime = current_time;
  globals.lastProgressPageTime = current_time;
  globals.progressTitle = title;
  WriteStatusFile_E(ts);
  CHECK_E_VOID(ts);
  globals.progressMaximum = maximum;
  globals.progressPosition = 0;
  SetProgressBarTitle(ts, title.c_str());
  ProgressBarMaxChanged(ts);
}

void DoAdvanceProgressBar_E(ThreadStruct &ts, double position) {
  GlobalsStruct &globals = *ts.globals;
  int64_t now = Now();
  current_time = now;

  long percent = ts.config->max_cpu_usage_percent;
  if (percent >= 1 && percent < 100) {
    // The time worked since this thread's last pass, taken after that
    // pass's sleep.
    if (ts.lastProgressTime != 0 && ts.lastProgressTime != now) {
      SleepMillis(ThrottleSleepMillis(now - ts.lastProgressTime, percent));
      now = Now();
      current_time = now;
    }
    ts.lastProgressTime = now;
  }

  if (position != -1.0) globals.progressPosition = position;
  RefreshTaskExists(ts, now);
  // A cancelling signal ends the job on the thread that holds the write
  // lock, which can stop the run's other threads.
  if (cancelSignalled && ts.databaseLockFile && ClaimCancellation(ts.taskID)) {
    cancelSignalled = 0;
    EndJobAsCancelled(ts, ts.taskID);
    CancelEnded();
    CHECK_E_VOID(ts);
  }

  ThreadStruct *reporter = globals.progressThreadStruct;
  if (reporter) {
    if (reporter != &ts) return;
  } else {
    if (now - globals.lastProgressPageTime < ts.config->progress_page_interval) return;
    globals.lastProgressPageTime = now;
  }
  WriteStatusFile_E(ts);
  CHECK_E_VOID(ts);
  GenerateProgressPage_E(ts, globals, globals.progressPosition);
  CHECK_E_VOID(ts);
}

void FinishProgressBar_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  if (ts.config->configuration_mode == "generate_html_files") return;
  // A browser keeps the last progress page until the operation's own
  // result page replaces it.
  if (globals.cgiRequest) return;
  GenerateProgressPage_E(ts, globals, globals.progressMaximum);
  CHECK_E_VOID(ts);
}

UninterruptibleWork::UninterruptibleWork(ThreadStruct &ts) : ts_(ts) {
  std::unique_lock<std::mutex> hold(gateMutex);
  gateOpen.wait(hold, [] { return !ending; });
  workInProgress++;
}

UninterruptibleWork::~UninterruptibleWork() {
  unsigned long task = 0;
  {
    std::lock_guard<std::mutex> hold(gateMutex);
    if (--workInProgress > 0 || !cancelPending) return;
    cancelPending = false;
    task = pendingCancelTask;
    ending = true;
  }
  EndJobAsCancelled(ts_, task);
  CancelEnded();
}

bool ClaimCancellation(unsigned long task) {
  std::lock_guard<std::mutex> hold(gateMutex);
  if (workInProgress > 0) {
    cancelPending = true;
    pendingCancelTask = task;
    return false;
  }
  ending = true;
  return true;
}

void CancelEnded() {
  {
    std::lock_guard<std::mutex> hold(gateMutex);
    ending = false;
  }
  gateOpen.notify_all();
}
