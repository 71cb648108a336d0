/*
 * Starts detached threads, defines the process-wide locks and implements the counting semaphore.
 * CreateNewThread_E packs the function and its argument into a heap record, which belongs to the
 * new thread once pthread_create succeeds and is deleted by the creator when it fails. In
 * PISemaphore, mutex_ guards value_, and Post wakes one waiter through available_.
 */
#include "core/pithreads.h"

#include <cerrno>
#include <chrono>
#include <new>

#include "core/errors.h"

std::atomic<bool> multithreadingAvailable{true};

PIMutex outputLock;
PIMutex regexpLock;
PIMutex gd_lock;
PIMutex nextThreadNumberLock;
PIMutex ipCacheInitLock;
PIMutex languageModuleInitLock;
PIMutex infoDirectoryLock;
PIMutex defaultConfigFilenameLock;
PIMutex numActiveThreadsLock;
PIMutex numRequestsProcessedLock;
PIMutex allThreadStructsLock;
PIMutex activeGSsLock;

namespace {

// What a new thread runs; deleted by the thread once fn returns.
struct ThreadStartRecord {
  void (*fn)(void *);
  void *arg;
};

void *ThreadStart(void *recordPointer) {
  ThreadStartRecord *record = static_cast<ThreadStartRecord *>(recordPointer);
  record->fn(record->arg);
  delete record;
  return nullptr;
}

}  // namespace

void InitPIThread(void *&handle) {
  if (multithreadingAvailable) handle = new pthread_t();
}

void FreePIThread(void *handle) {
  if (multithreadingAvailable) delete static_cast<pthread_t *>(handle);
}

void KillPIThread(void *) {}

void *CreateNewThread_E(ThreadStruct &ts, void (*fn)(void *), int priority, void *arg) {
  if (!multithreadingAvailable) return nullptr;
  void *handle = nullptr;
  InitPIThread(handle);
  ThreadStartRecord *record = new ThreadStartRecord{fn, arg};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
  // The priority applies to the default policy, which accepts only 0 on
  // Linux; a refused value leaves the inherited priority, as on any system
  // whose policy has no such level.
  sched_param parameters{};
  parameters.sched_priority = priority;
  if (pthread_attr_setschedparam(&attributes, &parameters) != 0) {
    parameters.sched_priority = 0;
    pthread_attr_setschedparam(&attributes, &parameters);
  }
  pthread_t *thread = static_cast<pthread_t *>(handle);
  int result = pthread_create(thread, &attributes, ThreadStart, record);
  // After an error no thread is running, so record is still unused and can be handed to the second
  // attempt.
  if (result == EINVAL) {
    // Attributes this system does not support: start with the defaults.
    result = pthread_create(thread, nullptr, ThreadStart, record);
  }
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    delete record;
    FreePIThread(handle);
    RAISE_ERROR(ts, "{ERROR_CREATE_THREAD}");
    return nullptr;
  }
  // The thread may already have ended here, but its identifier stays valid because it is joinable
  // until this call.
  pthread_detach(*thread);  // threads are never joined
  return handle;
}

bool PISemaphore::Post() {
  std::lock_guard<std::mutex> hold(mutex_);
  // With a limit of 2 and nobody taking, the third Post returns false and wakes no one.
  if (value_ >= limit_) return false;
  value_++;
  available_.notify_one();
  return true;
}

void PISemaphore::Wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  // The condition is tested again under mutex_ after each wake-up. A thread woken for nothing, or
  // whose unit TryWait took first, sleeps on, and value_ cannot drop below 0.
  available_.wait(hold, [this] { return value_ > 0; });
  value_--;
}

bool PISemaphore::TryWait() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (value_ == 0) return false;
  value_--;
  return true;
}

bool PISemaphore::TimedWait(long milliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  // The condition is tested before sleeping, so 0 milliseconds acts like TryWait. It is tested
  // once more at the timeout, so a unit posted at the last moment is still taken.
  if (!available_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return value_ > 0; }))
    return false;
  value_--;
  return true;
}

unsigned long PISemaphore::Value() {
  // The value may have changed by the time the caller looks at it.
  std::lock_guard<std::mutex> hold(mutex_);
  return value_;
}
