// The multithreaded road of the log-reading run: the worker threads, their
// batch queues and their stop.
//
// The run's thread cuts lines and pushes entries on the fresh queue in
// batches; log parsing threads run the parsing pass and the date checks
// and push on the filter queue; log filtering threads run the log-filter
// pass and push accepted entries on the accepted queue (or to the DNS
// thread); database feeding threads mark the hits.  Every worker gathers
// its output in batches of its own and hands them on before it waits, so
// no entry is ever held while its thread sleeps; rejected entries go back
// to the pool a batch at a time.  A worker error is handed to the run's
// thread (PassErrorToOwnerThread), which stops everything at its next check.
#include <algorithm>
#include <chrono>
#include <thread>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/pithreads.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "logsource/log_source_hooks.h"
#include "processing/log_entry.h"
#include "processing/processing_hooks.h"
#include "processing/read_log.h"
#include "processing/read_log_internal.h"

namespace {

// The output batches of the calling worker thread; null on every other
// thread, whose pushes go out one entry at a time.
struct WorkerOutput {
  std::vector<LogEntry *> fresh, filter, accepted, dns, returned;
};
thread_local WorkerOutput *workerOutput = nullptr;

// The reader's batch of fresh entries.
thread_local std::vector<LogEntry *> *readerBatch = nullptr;

void Flush(ThreadStruct &ts, EntryBatchQueue &queue, std::vector<LogEntry *> &batch) {
  if (!batch.empty()) queue.Push(ts, batch);
}

void ReturnBatch(ThreadStruct &ts, std::vector<LogEntry *> &batch) {
  if (batch.empty()) return;
  LogProcessingState &state = ProcessingState(ts);
  {
    MutexLockHolder hold(ts, state.poolLock);
    state.pool.insert(state.pool.end(), batch.begin(), batch.end());
  }
  for (size_t i = 0; i < batch.size(); i++) state.poolSemaphore.Post();
  batch.clear();
}

void FlushWorkerOutput(ThreadStruct &ts) {
  if (!workerOutput) return;
  LogProcessingState &state = ProcessingState(ts);
  Flush(ts, state.filterQueue, workerOutput->filter);
  Flush(ts, state.acceptedQueue, workerOutput->accepted);
  Flush(ts, state.dnsQueue, workerOutput->dns);
  ReturnBatch(ts, workerOutput->returned);
}

void PushOne(ThreadStruct &ts, EntryBatchQueue &queue, std::vector<LogEntry *> *local, LogEntry *entry) {
  if (local) {
    local->push_back(entry);
    if (local->size() >= ProcessingState(ts).batchSize) queue.Push(ts, *local);
    return;
  }
  std::vector<LogEntry *> single{entry};
  queue.Push(ts, single);
}

enum WorkerKind { kParsingWorker, kFilteringWorker, kFeedingWorker, kDNSWorker, kProgressWorker };

struct WorkerStart {
  ThreadStruct *owner;
  ThreadStruct *worker;
  WorkerKind kind;
};

// The loops; each ends when told to stop, when the run failed, or with an
// error of its own.
void ParsingLoop_E(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  std::vector<LogEntry *> batch;
  while (state.freshQueue.Pop(ts, batch, 100) || (!ts.stopRequested && !RunFailed(ts))) {
    for (LogEntry *entry : batch) {
      if (state.orderedFiltering) {
        ExpireCollectedEntries_E(ts, false);
        CHECK_E_VOID(ts);
      }
      ProcessFreshLogEntry_E(ts, entry);
      CHECK_E_VOID(ts);
    }
    batch.clear();
    FlushWorkerOutput(ts);
  }
}

void FilteringLoop_E(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  std::vector<LogEntry *> batch;
  while (state.filterQueue.Pop(ts, batch, 100) || (!ts.stopRequested && !RunFailed(ts))) {
    for (LogEntry *entry : batch) {
      ResetTempString(ts);
      ContinueAfterParsing_E(ts, entry);
      CHECK_E_VOID(ts);
    }
    batch.clear();
    FlushWorkerOutput(ts);
  }
}

void FeedingLoop_E(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  std::vector<LogEntry *> batch;
  while (state.acceptedQueue.Pop(ts, batch, 100) || (!ts.stopRequested && !RunFailed(ts))) {
    for (LogEntry *entry : batch) {
      ResetTempString(ts);
      REQUIRE_PROCESSING_HOOK_VOID(ts, MarkHits_E, kMarkingHitsMissing);
      logProcessingHooks.MarkHits_E(ts, *entry, state.buildingDatabase, entry->filterResult);
      CHECK_E_VOID(ts);
      if (!entry->collected) workerOutput->returned.push_back(entry);
      LeavePipeline(ts);
    }
    batch.clear();
    FlushWorkerOutput(ts);
  }
}

void DNSLoop_E(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  std::vector<LogEntry *> batch;
  while (!ts.stopRequested && !RunFailed(ts)) {
    long wait = ts.pendingDNSLookups->empty() ? 100 : 0;
    if (state.dnsQueue.Pop(ts, batch, wait == 0 ? 1 : wait)) {
      for (LogEntry *entry : batch) {
        SubmitForDNSLookup_E(ts, entry);
        CHECK_E_VOID(ts);
      }
      batch.clear();
    }
    if (!ts.pendingDNSLookups->empty()) {
      WaitForDNSAnswers(ts, 20);
      DNSLookupStep_E(ts);
      CHECK_E_VOID(ts);
    }
    ResetTempString(ts);
    FlushWorkerOutput(ts);
  }
}

void ProgressLoop(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  auto last = std::chrono::steady_clock::now() - std::chrono::hours(1);
  while (!ts.stopRequested && !RunFailed(ts)) {
    current_time = static_cast<int64_t>(std::time(nullptr));
    long interval = ts.config->progress_page_interval > 0 ? ts.config->progress_page_interval : 5;
    auto now = std::chrono::steady_clock::now();
    if (now - last >= std::chrono::seconds(interval) && logSourceHooks.DoAdvanceProgressBar_E) {
      logSourceHooks.DoAdvanceProgressBar_E(ts, state.bytesRead.load() / 1000);
      if (ts.errorOccurred) return;
      last = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void WorkerBody(void *argument) {
  WorkerStart *start = static_cast<WorkerStart *>(argument);
  ThreadStruct &ts = *start->worker;
  WorkerKind kind = start->kind;
  delete start;
  WorkerOutput output;
  workerOutput = &output;
  LogProcessingState &state = ProcessingState(ts);
  switch (kind) {
    case kParsingWorker:
      ParsingLoop_E(ts);
      break;
    case kFilteringWorker:
      state.activeFilteringThreads++;
      FilteringLoop_E(ts);
      break;
    case kFeedingWorker:
      FeedingLoop_E(ts);
      break;
    case kDNSWorker:
      DNSLoop_E(ts);
      break;
    case kProgressWorker:
      ProgressLoop(ts);
      break;
  }
  if (ts.errorOccurred) PassErrorToOwnerThread(ts);
  // What a failing worker still holds goes on, so that the end of the run
  // finds every entry.
  FlushWorkerOutput(ts);
  if (kind == kFilteringWorker) state.activeFilteringThreads--;
  workerOutput = nullptr;
  ts.threadFinished = true;
}

// Makes the context of a worker and lists it with the state's threads.
ThreadStruct *NewWorkerContext_E(ThreadStruct &owner) {
  ThreadStruct *worker = new ThreadStruct(*owner.globals, *owner.config);
  if (worker->errorOccurred) {
    delete worker;
    RAISE_INTERNAL_ERROR(owner);
    return nullptr;
  }
  GlobalsStruct &globals = *owner.globals;
  {
    MutexLockHolder hold(owner, globals.threadStructsLock);
    globals.threadStructs->push_back(worker);
  }
  ProcessingState(owner).workers.push_back(worker);
  return worker;
}

void StartWorker_E(ThreadStruct &owner, WorkerKind kind) {
  ThreadStruct *worker = NewWorkerContext_E(owner);
  CHECK_E_VOID(owner);
  WorkerStart *start = new WorkerStart{&owner, worker, kind};
  void *thread = CreateNewThread_E(owner, WorkerBody, 9, start);
  if (!thread) {
    delete start;
    worker->threadFinished = true;
    if (!owner.errorOccurred) RAISE_INTERNAL_ERROR(owner);
    return;
  }
  // The thread runs detached; its handle is not needed.
  FreePIThread(thread);
}

}  // namespace

// --- Queues.

void EntryBatchQueue::Push(ThreadStruct &ts, std::vector<LogEntry *> &batch) {
  if (batch.empty()) return;
  {
    MutexLockHolder hold(ts, lock_);
    entries_ += batch.size();
    batches_.emplace_back();
    batches_.back().swap(batch);
    if (!spare_.empty()) {
      batch.swap(spare_.back());
      spare_.pop_back();
    }
  }
  batch.clear();
  available_.Post();
}

bool EntryBatchQueue::Pop(ThreadStruct &ts, std::vector<LogEntry *> &batch, long waitMilliseconds) {
  for (;;) {
    // A failed run stops at once (its clean-up empties the queues); a
    // thread told to stop still takes what is queued, so that nothing in a
    // queue is lost.
    if (RunFailed(ts)) return false;
    {
      MutexLockHolder hold(ts, lock_);
      if (!batches_.empty()) {
        batch.clear();
        spare_.push_back(std::move(batch));
        batch.swap(batches_.front());
        batches_.pop_front();
        entries_ -= batch.size();
        return true;
      }
    }
    if (ts.stopRequested || RunFailed(ts)) return false;
    if (!available_.TimedWait(waitMilliseconds > 0 ? waitMilliseconds : 100) && waitMilliseconds > 0)
      return false;
  }
}

bool EntryBatchQueue::Take(std::vector<LogEntry *> &batch) {
  MutexLockHolder hold(lock_);
  if (batches_.empty()) return false;
  batch.swap(batches_.front());
  batches_.pop_front();
  entries_ -= batch.size();
  return true;
}

void EntryBatchQueue::WakeAll(long count) {
  for (long i = 0; i < count; i++) available_.Post();
}

unsigned long EntryBatchQueue::Size() {
  MutexLockHolder hold(lock_);
  return entries_;
}

bool RunFailed(ThreadStruct &ts) {
  ThreadStruct *owner = ts.globals->ownerThreadStruct;
  return (owner && owner->errorOccurred) || ts.errorOccurred;
}

void PushToFreshQueue(ThreadStruct &ts, LogEntry *entry) {
  EnterPipeline(ts);
  if (!readerBatch) readerBatch = new std::vector<LogEntry *>();
  PushOne(ts, ProcessingState(ts).freshQueue, readerBatch, entry);
}

void FlushFreshQueue(ThreadStruct &ts) {
  if (readerBatch) Flush(ts, ProcessingState(ts).freshQueue, *readerBatch);
  if (workerOutput) FlushWorkerOutput(ts);
}

void PushToFilterQueue(ThreadStruct &ts, LogEntry *entry) {
  PushOne(ts, ProcessingState(ts).filterQueue, workerOutput ? &workerOutput->filter : nullptr, entry);
}

void PushToAcceptedQueue(ThreadStruct &ts, LogEntry *entry) {
  PushOne(ts, ProcessingState(ts).acceptedQueue, workerOutput ? &workerOutput->accepted : nullptr, entry);
}

void PushToDNSQueue(ThreadStruct &ts, LogEntry *entry) {
  PushOne(ts, ProcessingState(ts).dnsQueue, workerOutput ? &workerOutput->dns : nullptr, entry);
}

void GiveBackEntry(ThreadStruct &ts, LogEntry *entry) {
  if (workerOutput) {
    workerOutput->returned.push_back(entry);
    return;
  }
  ReturnLogEntryToPool(ts, entry);
}

// --- Starting and stopping.

void StartWorkerThreads_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  LogProcessingState &state = ProcessingState(ts);
  globals.ownerThreadStruct = &ts;
  // A filter list is run by one thread at a time.
  bool parsingFilters = c.logParsingFilters && !c.logParsingFilters->empty();
  bool logFilters = c.logFilters && !c.logFilters->empty();
  long parsing = state.orderedFiltering || parsingFilters ? 1 : std::max(1L, c.log_parsing_threads);
  long filtering = state.orderedFiltering ? 0 : logFilters ? 1 : std::max(1L, c.log_filtering_threads);
  long feeding = std::max(1L, c.database_feeding_threads);
  for (long i = 0; i < parsing; i++) {
    StartWorker_E(ts, kParsingWorker);
    CHECK_E_VOID(ts);
  }
  for (long i = 0; i < filtering; i++) {
    StartWorker_E(ts, kFilteringWorker);
    CHECK_E_VOID(ts);
  }
  if (state.buildingDatabase) {
    for (long i = 0; i < feeding; i++) {
      StartWorker_E(ts, kFeedingWorker);
      CHECK_E_VOID(ts);
    }
    if (logProcessingHooks.ConsolidationThread) {
      for (long i = 0; i < std::max(1L, c.database_consolidating_threads); i++) {
        void *thread = CreateNewThread_E(ts, logProcessingHooks.ConsolidationThread, 9, &ts);
        if (!thread) {
          if (!ts.errorOccurred) RAISE_INTERNAL_ERROR(ts);
          return;
        }
        FreePIThread(thread);
      }
    }
  }
  if (c.look_up_ip_numbers) {
    StartWorker_E(ts, kDNSWorker);
    CHECK_E_VOID(ts);
  }
  StartWorker_E(ts, kProgressWorker);
  CHECK_E_VOID(ts);
}

void StopWorkerThreads(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  LogProcessingState &state = ProcessingState(ts);
  {
    MutexLockHolder hold(ts, globals.threadStructsLock);
    for (ThreadStruct *thread : *globals.threadStructs)
      if (thread != &ts) thread->stopRequested = true;
  }
  for (;;) {
    long count;
    bool allFinished = true;
    {
      MutexLockHolder hold(ts, globals.threadStructsLock);
      count = static_cast<long>(globals.threadStructs->size());
      for (ThreadStruct *thread : *globals.threadStructs) {
        if (thread == &ts) continue;
        thread->stopRequested = true;
        if (!thread->threadFinished) allFinished = false;
      }
    }
    if (allFinished) return;
    for (EntryBatchQueue *queue :
         {&state.freshQueue, &state.filterQueue, &state.acceptedQueue, &state.dnsQueue})
      queue->WakeAll(count);
    state.poolSemaphore.Post();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void DeleteWorkerThreadStructs(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  LogProcessingState &state = ProcessingState(ts);
  {
    MutexLockHolder hold(ts, globals.threadStructsLock);
    std::vector<ThreadStruct *> &list = *globals.threadStructs;
    for (ThreadStruct *worker : state.workers)
      list.erase(std::remove(list.begin(), list.end(), worker), list.end());
  }
  for (ThreadStruct *worker : state.workers) delete worker;
  state.workers.clear();
  if (globals.ownerThreadStruct == &ts) globals.ownerThreadStruct = nullptr;
  delete readerBatch;
  readerBatch = nullptr;
}
