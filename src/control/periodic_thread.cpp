#include "control/periodic_thread.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <list>

#include "config/config_struct.h"
#include "control/cleanup.h"
#include "control/init.h"
#include "control/main_body.h"
#include "control/run.h"
#include "control/scheduler.h"
#include "control/scheduling.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/ipc.h"
#include "core/pithreads.h"
#include "core/thread_struct.h"
#include "options/post_config.h"

namespace {

// The holder of a periodic thread's handle; GlobalsStruct::
// periodicThreadRecord of the state that started it points here.  The
// threads live as long as the process, and so do their records.
struct PeriodicThreadRecord {
  void *handle = nullptr;
};
std::list<PeriodicThreadRecord> periodicThreadRecords;
PIMutex periodicThreadRecordsLock;

// The supervising process of this server, taken from the top context's
// master_process_id when the thread starts (0: none).
std::atomic<long> masterProcess{0};

int64_t Now() {
  return static_cast<int64_t>(std::time(nullptr));
}

long ProcessNumber(const sstring &text) {
  char *end = nullptr;
  long number = std::strtol(text.c_str(), &end, 10);
  return number > 0 ? number : 0;
}

void ReportAndClear(ThreadStruct &ts) {
  if (!ts.errorOccurred) return;
  ReportError(ts);
  ResetErrorStream(ts);
}

}  // namespace

void DoPeriodicTasks_E(ThreadStruct &ts, bool serverChecks) {
  GlobalsStruct &globals = *ts.globals;
  current_time = Now();
  // periodicTaskCounter holds the time of the last completed clean-up.
  int64_t lastCleanup = globals.periodicTaskCounter;
  if (globals.initDone && (lastCleanup == 0 || current_time - lastCleanup > 3600)) {
    CleanupTempDirectories_E(ts);
    CHECK_E_VOID(ts);
    globals.periodicTaskCounter = static_cast<long>(current_time.load());
  }
  if (!serverChecks) return;

  if (IPCFileExists(ts, "Terminate")) {
    WriteRunMessage(ts, OutputTypeBackground, "File \"Terminate\" exists in IPC; terminating server\n");
    IPCDeleteFile(ts, "Terminate");
    IPCWriteFile_E(ts, "Killed", "Killed");
    ResetErrorStream(ts);
    endProcessFromAnyThread(0);
    return;
  }
  long master = masterProcess;
  if (master == 0) return;
  // Only a process that is certainly gone ends the server; one that belongs
  // to another user (EPERM) still exists.
  if (kill(static_cast<pid_t>(master), 0) != 0 && errno == ESRCH) {
    WriteRunMessage(ts, OutputTypeBackground, "Master process no longer exists; terminating server\n");
    endProcessFromAnyThread(0);
  }
}

void PeriodicThreadMain(void *argument) {
  pthread_detach(pthread_self());
  ThreadStruct &ts = *static_cast<ThreadStruct *>(argument);
  // A failure of the set-up shows in the first cycle.
  ReportAndClear(ts);
  for (;;) {
    current_time = Now();
    DoPeriodicTasks_E(ts, true);
    ReportAndClear(ts);
    {
      MutexLockHolder hold(ts, scheduleLock);
      RunScheduledTasks_E(ts);
    }
    ReportAndClear(ts);
    int64_t started = Now();
    do {
      SleepMillis(1000);
    } while (Now() == started);
    if (ts.stopRequested) {
      ts.threadFinished = true;
      return;
    }
  }
}

void CreatePeriodicThread_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  if (globals.periodicThreadRecord || !multithreadingAvailable) return;
  PeriodicThreadRecord *record;
  {
    MutexLockHolder hold(ts, periodicThreadRecordsLock);
    record = &periodicThreadRecords.emplace_back();
  }
  globals.periodicThreadRecord = record;

  ThreadStruct &top = topTS ? *topTS : ts;
  masterProcess = ProcessNumber(top.config->master_process_id);

  // The thread's own context, with the default configuration; it lives as
  // long as the process.
  ConfigStruct *config = new ConfigStruct();
  GlobalsStruct *own = new GlobalsStruct(config);
  ThreadStruct *context = new ThreadStruct(*own, *config);
  own->ownerThreadStruct = context;
  if (!context->errorOccurred) Init_E(*context);
  if (!context->errorOccurred) CopyConfigToGlobals_E(*context);
  record->handle = CreateNewThread_E(*context, PeriodicThreadMain, 0, context);
  // Without a thread nobody else reports the context's failure.
  if (!record->handle) ReportAndClear(*context);
}
