// Threads and locks: the thin layer over POSIX threads.
//
// Every thread is started through CreateNewThread_E, which starts nothing when
// multithreading is switched off so that callers can do the work themselves.
// Threads are never joined: a thread's body makes its own ThreadStruct, and a
// creator that waits watches the worker context's threadFinished flag.
//
// Every lock is a PIMutex (not recursive), taken by hand with Lock/Unlock or
// for a scope with MutexLockHolder.  Lock order: languageModuleInitLock
// before any languageVariablesLock; outputLock and regexpLock are held only
// around the one operation they guard, with no other lock taken inside.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

struct ThreadStruct;

// 1 at start; cleared for good when use_multithreading is off.
extern std::atomic<bool> multithreadingAvailable;

// Starts a thread that runs fn(arg) with the given scheduling priority (9
// for workers, 0 for the periodic thread).  Returns the thread's handle.
// Null without an error: multithreading is off and nothing was started.
// Null with the error flag set: "{ERROR_CREATE_THREAD}".
void *CreateNewThread_E(ThreadStruct &ts, void (*fn)(void *), int priority, void *arg);
// When multithreading is available, stores a new thread identifier in
// handle; otherwise leaves handle unchanged.
void InitPIThread(void *&handle);
// When multithreading is available, deletes the identifier.
void FreePIThread(void *handle);
// Does nothing: a thread stops itself when its context's stopRequested is set.
void KillPIThread(void *handle);

// A lock.  Not recursive; never destroyed while held.  Constant-initialised,
// so a process-wide PIMutex may be used during static initialisation.
class PIMutex {
 public:
  constexpr PIMutex() = default;
  ~PIMutex() { pthread_mutex_destroy(&mutex); }
  PIMutex(const PIMutex &) = delete;
  PIMutex &operator=(const PIMutex &) = delete;

  // acting may be null for code that runs without a context.
  void Lock(ThreadStruct *acting) {
    if (disabled) return;
    pthread_mutex_lock(&mutex);
    owner = acting;
  }
  void Unlock(ThreadStruct *) {
    if (disabled) return;
    owner = nullptr;
    pthread_mutex_unlock(&mutex);
  }
  void Lock(ThreadStruct &acting) { Lock(&acting); }
  void Unlock(ThreadStruct &acting) { Unlock(&acting); }

  int disabled = 0;               // non-zero: Lock and Unlock do nothing
  ThreadStruct *owner = nullptr;  // holder; null while free (informative)
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};

// Holds a PIMutex from construction to destruction.
class MutexLockHolder {
 public:
  MutexLockHolder(ThreadStruct &ts, PIMutex &lock) : ts_(&ts), lock_(&lock) { lock_->Lock(ts_); }
  MutexLockHolder(ThreadStruct &ts, PIMutex *lock) : MutexLockHolder(ts, *lock) {}
  // For code without a context (the process globals).
  explicit MutexLockHolder(PIMutex &lock) : ts_(nullptr), lock_(&lock) { lock_->Lock(ts_); }
  virtual ~MutexLockHolder() { lock_->Unlock(ts_); }
  MutexLockHolder(const MutexLockHolder &) = delete;
  MutexLockHolder &operator=(const MutexLockHolder &) = delete;

 private:
  ThreadStruct *ts_;
  PIMutex *lock_;
};

// A counting semaphore with an upper limit on its value (the work queues of
// log reading and the connection queue of the web server).  Created at 0.
class PISemaphore {
 public:
  explicit PISemaphore(unsigned long limit = static_cast<unsigned long>(~0UL >> 1)) : limit_(limit) {}
  PISemaphore(const PISemaphore &) = delete;
  PISemaphore &operator=(const PISemaphore &) = delete;

  // Adds one unless the value is at the limit; returns whether it did.
  bool Post();
  // Waits until the value is above 0, then takes one.
  void Wait();
  // Takes one when the value is above 0; returns whether it did.
  bool TryWait();
  // Waits at most milliseconds; returns whether one was taken.
  bool TimedWait(long milliseconds);
  unsigned long Value();
  unsigned long Limit() const { return limit_; }

 private:
  std::mutex mutex_;
  std::condition_variable available_;
  unsigned long value_ = 0;
  unsigned long limit_;
};

// Process-wide locks.
extern PIMutex outputLock;              // one finished message to stdout
extern PIMutex regexpLock;              // every regcomp, regfree; regexec but the search engines'
extern PIMutex gd_lock;                 // the graphics library (StartUsingGD)
extern PIMutex nextThreadNumberLock;    // nextThreadNumber
extern PIMutex ipCacheInitLock;         // one-time IP-number cache set-up
extern PIMutex languageModuleInitLock;  // one-time language module load
extern PIMutex infoDirectoryLock;       // the information-directory path
extern PIMutex defaultConfigFilenameLock;
extern PIMutex numActiveThreadsLock;
extern PIMutex numRequestsProcessedLock;
extern PIMutex allThreadStructsLock;  // topTS->allThreadStructs
extern PIMutex activeGSsLock;         // activeGSs
