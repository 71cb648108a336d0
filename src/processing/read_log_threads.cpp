// The multithreaded road of the log-reading run: the worker threads, their
// batch queues and their stop.
//
// The run's thread cuts lines and pushes entries on the fresh queue in
// numbered batches; log parsing threads run the parsing pass and the date
// checks and push on the filter queue; log filtering threads run the
// log-filter pass and push accepted entries on the accepted queue (or to
// the DNS thread); database feeding threads mark the hits.  Where the
// filter lists allow (no parsing filters, log filters that run side by
// side), the parsing threads run the log-filter pass as well and no
// filtering thread is started: an entry's line and fields are then read
// where they were cut, not on one more core.  A worker keeps
// the entries of one input batch together: what it hands on goes out as
// one batch with the input's number before it takes the next, so no entry
// is held while its thread sleeps, and rejected entries go back to the
// pool a batch at a time with one wake-up of the reader.
//
// Item numbers are given in the order items are first marked, so the
// database is the single-threaded one only when hits are marked in log
// order: the accepted queue is then ordered, and every feeding thread
// takes every accepted batch in order and marks its own share of the
// cross-reference groups, so that each field's items are numbered by one
// thread in log order (DNS answers come back in any order on either road,
// so with look-ups the queue is not ordered and each entry is marked whole
// by one thread).  Every stage hands on one batch per input batch with the
// input's number, empty or not, so that no number goes missing.  A single
// filtering thread takes its queue in order too, so that its counters and
// the accepted-entries file follow the log.  A worker error is handed to
// the run's thread (PassErrorToOwnerThread), which stops everything at its
// next check.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/pithreads.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/hits.h"
#include "logfilter/log_filter.h"
#include "logsource/log_source_hooks.h"
#include "processing/hits.h"
#include "processing/log_entry.h"
#include "processing/processing_hooks.h"
#include "processing/read_log.h"
#include "processing/read_log_blocks.h"
#include "processing/read_log_internal.h"

namespace {

// The output batches of the calling worker thread; null on every other
// thread, whose pushes go out one entry at a time.  sequence is the number
// of the input batch being worked on; forward the queue that receives one
// batch of that number for every input batch (null: none).
struct WorkerOutput {
  std::vector<LogEntry *> filter, accepted, dns, returned;
  // A parsing or filtering thread's accepted entries before the fields
  // computed after filtering (EndAcceptedBatch_E).
  std::vector<LogEntry *> acceptedBatch;
  bool batchesAccepted = false;
  uint64_t sequence = EntryBatchQueue::kUnsequenced;
  EntryBatchQueue *forward = nullptr;
};
thread_local WorkerOutput *workerOutput = nullptr;

// The reader's batch of fresh entries.
thread_local std::vector<LogEntry *> *readerBatch = nullptr;

// True when the calling worker's output to queue is the one batch that
// carries its input's number on.
bool CarriesInputNumber(const EntryBatchQueue &queue) {
  return workerOutput && workerOutput->forward == &queue && workerOutput->sequence != EntryBatchQueue::kUnsequenced;
}

// Pushes a batch on queue; an accepted batch goes to every feeding thread
// when they share out the groups, and its first entry counts the threads
// still to mark the batch.
void PushBatch(ThreadStruct &ts, EntryBatchQueue &queue, std::vector<LogEntry *> &batch, uint64_t sequence) {
  LogProcessingState &state = ProcessingState(ts);
  if (&queue == &state.acceptedQueue && state.feeders > 1) {
    if (!batch.empty())
      batch.front()->feedersLeft = batch.front()->walkersLeft = static_cast<int>(state.feeders);
    for (long k = 1; k < state.feeders; k++) {
      std::vector<LogEntry *> copy(batch);
      state.feederQueues[k - 1].Push(ts, copy, sequence);
    }
  }
  queue.Push(ts, batch, sequence);
}

// Hands on one output batch: with the input's number to the forward queue
// (even when empty, so that an ordered queue further on does not wait for
// it), and only when it holds entries elsewhere.
void FlushOutput(ThreadStruct &ts, EntryBatchQueue &queue, std::vector<LogEntry *> &batch) {
  if (CarriesInputNumber(queue)) {
    PushBatch(ts, queue, batch, workerOutput->sequence);
    return;
  }
  if (!batch.empty()) PushBatch(ts, queue, batch, EntryBatchQueue::kUnsequenced);
}

// The end of the calling worker's input batch: everything it made goes on
// (its accepted batch went on before, unless the run failed).
void FlushWorkerOutput(ThreadStruct &ts) {
  if (!workerOutput) return;
  LogProcessingState &state = ProcessingState(ts);
  workerOutput->acceptedBatch.clear();
  FlushOutput(ts, state.filterQueue, workerOutput->filter);
  FlushOutput(ts, state.acceptedQueue, workerOutput->accepted);
  FlushOutput(ts, state.dnsQueue, workerOutput->dns);
  ReturnEntriesToPool(ts, workerOutput->returned);
  workerOutput->sequence = EntryBatchQueue::kUnsequenced;
}

// An entry pushed by a worker joins its output batch; one pushed by
// another thread goes alone, without a sequence number (such pushes happen
// only while the workers are idle: the collected entries at the end).  An
// unordered output is handed on early once it holds a whole batch, unless
// it is the one batch that carries the input's number on.
void PushOne(ThreadStruct &ts, EntryBatchQueue &queue, std::vector<LogEntry *> *local, LogEntry *entry) {
  if (local) {
    local->push_back(entry);
    if (!CarriesInputNumber(queue) && !queue.Ordered() && local->size() >= ProcessingState(ts).batchSize)
      PushBatch(ts, queue, *local, EntryBatchQueue::kUnsequenced);
    return;
  }
  std::vector<LogEntry *> single{entry};
  PushBatch(ts, queue, single, EntryBatchQueue::kUnsequenced);
}

enum WorkerKind { kParsingWorker, kFilteringWorker, kFeedingWorker, kDNSWorker, kProgressWorker };

struct WorkerStart {
  ThreadStruct *owner;
  ThreadStruct *worker;
  WorkerKind kind;
};

// Fetches ahead what the next entries of a worker's batch are first read
// from, written by the thread before: the entry, then its line.
void PrefetchAhead(const std::vector<LogEntry *> &batch, size_t i) {
  if (i + 4 < batch.size()) batch[i + 4]->PrefetchSelf();
  if (i + 2 < batch.size()) batch[i + 2]->PrefetchLine();
}

// The loops; each ends when told to stop, when the run failed, or with an
// error of its own.  Each input batch is worked through whole and its
// output handed on before the next is taken.
void ParsingLoop_E(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  workerOutput->forward =
      state.orderedFiltering || state.filteringWhileParsing ? &state.acceptedQueue : &state.filterQueue;
  std::vector<LogEntry *> batch;
  uint64_t sequence;
  while (state.freshQueue.Pop(ts, batch, sequence, 100) || (!ts.stopRequested && !RunFailed(ts))) {
    if (batch.empty() && sequence == EntryBatchQueue::kUnsequenced) continue;
    workerOutput->sequence = sequence;
    for (size_t i = 0; i < batch.size(); i++) {
      LogEntry *entry = batch[i];
      PrefetchAhead(batch, i);
      if (state.orderedFiltering) {
        ExpireCollectedEntries_E(ts, false);
        CHECK_E_VOID(ts);
      }
      ProcessFreshLogEntry_E(ts, entry);
      CHECK_E_VOID(ts);
    }
    batch.clear();
    EndAcceptedBatch_E(ts);
    CHECK_E_VOID(ts);
    FlushWorkerOutput(ts);
  }
}

void FilteringLoop_E(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  workerOutput->forward = &state.acceptedQueue;
  std::vector<LogEntry *> batch;
  uint64_t sequence;
  while (state.filterQueue.Pop(ts, batch, sequence, 100) || (!ts.stopRequested && !RunFailed(ts))) {
    if (batch.empty() && sequence == EntryBatchQueue::kUnsequenced) continue;
    workerOutput->sequence = sequence;
    for (size_t i = 0; i < batch.size(); i++) {
      LogEntry *entry = batch[i];
      PrefetchAhead(batch, i);
      ResetTempString(ts);
      ContinueAfterParsing_E(ts, entry);
      CHECK_E_VOID(ts);
    }
    batch.clear();
    EndAcceptedBatch_E(ts);
    CHECK_E_VOID(ts);
    FlushWorkerOutput(ts);
  }
}

// The feeders' groups shared out again by the counted cost of the first
// accepted batch that holds entries (every feeder takes the same batches in
// the same order): feeder 0 counts and shares out, the others wait for it,
// so that no group is marked before its thread is settled.
void WaitForCountedShareOut_E(ThreadStruct &ts, const std::vector<LogEntry *> &batch) {
  LogProcessingState &state = ProcessingState(ts);
  if (ts.feederNumber == 0) {
    ShareOutGroupsByCount_E(ts, state.feeders, state.sharedWalks, batch, state.groupFeeder, state.fieldFeeder,
                            &state.segmentFeeder);
    // Set even on an error, so that no feeder waits on.
    state.groupsSharedOut.store(true, std::memory_order_release);
    return;
  }
  while (!state.groupsSharedOut.load(std::memory_order_acquire) && !RunFailed(ts))
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Of threads sharing out the groups, the last through a batch ends its
// entries' road: one count a batch, which would bounce between their cores
// if each entry kept its own.  The entries are free before the pipeline
// counts them off, so that the end of the run finds them all in the pool.
void EndMarkedBatch(ThreadStruct &ts, std::vector<LogEntry *> &batch, bool shared) {
  LogProcessingState &state = ProcessingState(ts);
  const size_t n = batch.size();
  long marked = 0;
  const bool lastThrough =
      n && (!shared ||
            std::atomic_ref<int>(batch.front()->feedersLeft).fetch_sub(1, std::memory_order_acq_rel) == 1);
  if (lastThrough) {
    for (LogEntry *entry : batch)
      if (!entry->collected) workerOutput->returned.push_back(entry);
    marked = static_cast<long>(n);
  }
  batch.clear();
  ReturnEntriesToPool(ts, workerOutput->returned);
  if (marked) state.entriesInFlight.fetch_sub(marked, std::memory_order_acq_rel);
}

// With published walks, a walked batch is marked once every feeding thread
// has walked it (walkersLeft 0).
bool BatchWalked(const std::vector<LogEntry *> &batch) {
  return std::atomic_ref<int>(batch.front()->walkersLeft).load(std::memory_order_acquire) == 0;
}

// Marks a walked batch, once every feeding thread has walked it.  Each
// thread walks the batches after it, up to kWalkedAhead of them, before it
// waits for one (FeedingLoop_E), so by then the others have mostly walked
// it as well; none of them waits on this one, which has.
void MarkWalkedBatch_E(ThreadStruct &ts, std::vector<LogEntry *> &batch) {
  LogProcessingState &state = ProcessingState(ts);
  if (batch.empty()) return;
  for (int spins = 0; !BatchWalked(batch) && spins < 64; spins++) std::this_thread::yield();
  while (!BatchWalked(batch)) {
    if (RunFailed(ts)) return;
    std::unique_lock<std::mutex> hold(state.walkedLock);
    state.walked.wait_for(hold, std::chrono::milliseconds(2), [&]() { return BatchWalked(batch); });
  }
  const size_t n = batch.size();
  for (size_t i = 0; i < n; i++) {
    if (i + 4 < n) batch[i + 4]->PrefetchSelf();
    ResetTempString(ts);
    MarkPublishedWalks_E(ts, *batch[i], state.buildingDatabase, batch[i]->filterResult);
    CHECK_E_VOID(ts);
  }
  EndMarkedBatch(ts, batch, true);
}

// The batches a feeding thread walks ahead of the oldest one it has still to
// mark, with published walks.
constexpr size_t kWalkedAhead = 4;

void FeedingLoop_E(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  const bool shared = state.feeders > 1;
  const bool publishing = shared && state.sharedWalks;
  EntryBatchQueue &queue = ts.feederNumber > 0 ? state.feederQueues[ts.feederNumber - 1] : state.acceptedQueue;
  std::vector<LogEntry *> batch;
  // With published walks: the batches walked and not yet marked, in order
  // (their vectors kept for the next batches).
  std::deque<std::vector<LogEntry *>> walked;
  std::vector<std::vector<LogEntry *>> spare;
  uint64_t sequence;
  // Marks the oldest walked batch, waiting for it when the others have not
  // all walked it.
  auto markOldest = [&]() {
    MarkWalkedBatch_E(ts, walked.front());
    if (ts.errorOccurred || RunFailed(ts)) return;
    spare.push_back(std::move(walked.front()));
    walked.pop_front();
  };
  // What marking reads of an entry was written by the thread that filtered
  // it: fetched ahead, the entry 12 entries before it is marked, its
  // fields' slots 7, their values 3 (a thread with a small share marks an
  // entry in less time than another core's line takes to arrive; at 6, 4
  // and 2 the run took 1.06 of the time).  The fields are looked up again
  // once the log fields changed (the batch was queued after the change).
  // A thread sharing out the groups marks its share, made again with the
  // fields.
  MarkingShare share;
  std::vector<long> unsharedFields;
  const std::vector<long> &fields = shared ? share.logFields : unsharedFields;
  struct ShareInUse {
    ShareInUse(const MarkingShare *share) { UseMarkingShare(share); }
    ~ShareInUse() { UseMarkingShare(nullptr); }
  } shareInUse(shared ? &share : nullptr);
  long fieldsGeneration = 0;
  bool sharedOut = !shared;
  // A walked batch waits for the next one a moment only.
  while (queue.Pop(ts, batch, sequence, walked.empty() ? 100 : 1) || (!ts.stopRequested && !RunFailed(ts))) {
    const size_t n = batch.size();
    if (n == 0) {
      // No batch to walk: the oldest walked one is marked.
      if (!walked.empty()) markOldest();
      CHECK_E_VOID(ts);
      continue;
    }
    if (!sharedOut) {
      WaitForCountedShareOut_E(ts, batch);
      CHECK_E_VOID(ts);
      if (RunFailed(ts)) return;
      sharedOut = true;
      fieldsGeneration = 0;
    }
    long generation = state.fieldsGeneration.load(std::memory_order_acquire);
    if (generation != fieldsGeneration) {
      if (shared) {
        MakeMarkingShare_E(ts, share);
        // Write buffers only for the groups this thread marks.
        if (!ts.errorOccurred) CreateHitsBuffersOf_E(ts, share.groupsMarked);
      } else {
        unsharedFields = MarkedLogFields_E(ts);
      }
      CHECK_E_VOID(ts);
      fieldsGeneration = generation;
    }
    for (size_t i = 0; i < n; i++) {
      LogEntry *entry = batch[i];
      if (i + 12 < n) batch[i + 12]->PrefetchSelf();
      if (i + 7 < n) batch[i + 7]->PrefetchFieldSlots(fields.data(), fields.size());
      if (i + 3 < n) batch[i + 3]->PrefetchFieldValues(fields.data(), fields.size());
      if (i + 1 < n) PrefetchMarkedValues(ts, *batch[i + 1]);
      ResetTempString(ts);
      if (publishing) {
        WalkMarkedFields_E(ts, *entry, entry->filterResult);
      } else {
        REQUIRE_PROCESSING_HOOK_VOID(ts, MarkHits_E, kMarkingHitsMissing);
        logProcessingHooks.MarkHits_E(ts, *entry, state.buildingDatabase, entry->filterResult);
      }
      CHECK_E_VOID(ts);
    }
    if (!publishing) {
      EndMarkedBatch(ts, batch, shared);
      continue;
    }
    if (std::atomic_ref<int>(batch.front()->walkersLeft).fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // Under the lock, so that a thread about to sleep sees the count or
      // the wake-up.
      { std::lock_guard<std::mutex> hold(state.walkedLock); }
      state.walked.notify_all();
    }
    walked.push_back(std::move(batch));
    batch.clear();
    if (!spare.empty()) {
      batch.swap(spare.back());
      spare.pop_back();
    }
    // The walked batches that every thread has walked are marked; the
    // oldest is waited for once this thread is kWalkedAhead batches ahead.
    while (!walked.empty() && (BatchWalked(walked.front()) || walked.size() > kWalkedAhead)) {
      markOldest();
      CHECK_E_VOID(ts);
      if (RunFailed(ts)) return;
    }
  }
  // Told to stop once the queue is empty: the batches walked are marked.
  while (!walked.empty() && !RunFailed(ts)) {
    markOldest();
    CHECK_E_VOID(ts);
  }
}

void DNSLoop_E(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  std::vector<LogEntry *> batch;
  uint64_t sequence;
  while (!ts.stopRequested && !RunFailed(ts)) {
    long wait = ts.pendingDNSLookups->empty() ? 100 : 0;
    if (state.dnsQueue.Pop(ts, batch, sequence, wait == 0 ? 1 : wait)) {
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
    // The display belongs to the run's thread (which also starts it and
    // sets its titles): this thread says when it is due, the reader
    // advances it at its next line.
    if (now - last >= std::chrono::seconds(interval)) {
      state.progressDue = true;
      last = now;
    }
    // 50 ms between looks; the stop wakes it at once.
    state.progressWake.TimedWait(50);
  }
}

void WorkerBody(void *argument) {
  WorkerStart *start = static_cast<WorkerStart *>(argument);
  ThreadStruct &ts = *start->worker;
  WorkerKind kind = start->kind;
  delete start;
  WorkerOutput output;
  output.batchesAccepted = kind == kParsingWorker || kind == kFilteringWorker;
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
  EntryBatchQueue::EndTaking(ts);
  if (kind == kFilteringWorker) state.activeFilteringThreads--;
  workerOutput = nullptr;
  ts.threadFinished = true;
}

// Makes the context of a worker.  A feeding worker, which marks hits into
// write buffers of its own, is listed with the state's threads, whose
// buffers the end of the run writes; the others are stopped from the run's
// own list.
ThreadStruct *NewWorkerContext_E(ThreadStruct &owner, WorkerKind kind) {
  ThreadStruct *worker = new ThreadStruct(*owner.globals, *owner.config);
  if (worker->errorOccurred) {
    delete worker;
    RAISE_INTERNAL_ERROR(owner);
    return nullptr;
  }
  GlobalsStruct &globals = *owner.globals;
  if (kind == kFeedingWorker) {
    MutexLockHolder hold(owner, globals.threadStructsLock);
    globals.threadStructs->push_back(worker);
  }
  LogProcessingState &state = ProcessingState(owner);
  state.workers.push_back(worker);
  bool runsLogFilters = kind == kFilteringWorker || (kind == kParsingWorker && state.filteringWhileParsing);
  if (runsLogFilters && state.parallelFiltering) {
    // Copies of the log filters of its own, compiled here: a filter's
    // working state belongs to the thread that runs it.
    worker->threadLogFilters = new std::vector<LogFilter *>;
    for (LogFilter *filter : LogFilterList(owner, false)) {
      LogFilter *copy = new LogFilter(*filter);
      worker->threadLogFilters->push_back(copy);
      copy->parsingFilter = false;
      copy->Compile_E(owner);
      if (owner.errorOccurred) {
        // Listed but never started: nothing waits for it.
        worker->threadFinished = true;
        return nullptr;
      }
    }
  }
  return worker;
}

// The log filters a filtering worker's copies used count as used.
void MergeFilterUse(ThreadStruct &ts) {
  std::vector<LogFilter *> &filters = LogFilterList(ts, false);
  for (ThreadStruct *worker : ProcessingState(ts).workers) {
    if (!worker->threadLogFilters) continue;
    for (size_t i = 0; i < filters.size() && i < worker->threadLogFilters->size(); i++)
      if ((*worker->threadLogFilters)[i]->used) filters[i]->used = true;
  }
}

void StartWorker_E(ThreadStruct &owner, WorkerKind kind, long feederNumber = -1) {
  ThreadStruct *worker = NewWorkerContext_E(owner, kind);
  CHECK_E_VOID(owner);
  worker->feederNumber = feederNumber;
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

// A consolidating thread, counted from before its start to its end, so
// that stopping the workers also waits for one that had not yet listed
// itself; one that starts after the stop does nothing.
void ConsolidatingBody(void *argument) {
  ThreadStruct &owner = *static_cast<ThreadStruct *>(argument);
  LogProcessingState &state = ProcessingState(owner);
  if (!state.stoppingWorkers) logProcessingHooks.ConsolidationThread(argument);
  state.liveConsolidatingThreads--;
}

}  // namespace

// --- Queues.

void EntryBatchQueue::SetOrdered(bool ordered, uint64_t first) {
  MutexLockHolder hold(lock_);
  ordered_ = ordered;
  next_ = first;
  // No taker runs yet (one that failed in an earlier run never counted off).
  busy_ = 0;
  waiting_ = 0;
}

// The queue whose batch the calling thread is working through, if any.
thread_local EntryBatchQueue *busyTakerOf = nullptr;

void EntryBatchQueue::Push(ThreadStruct &ts, std::vector<LogEntry *> &batch, uint64_t sequence) {
  if (batch.empty() && sequence == kUnsequenced) return;
  bool wake;
  {
    MutexLockHolder hold(ts, lock_);
    // An ordered queue has one taker, which waits only for the batch it
    // takes next: a later one is not worth waking it for (it finds it
    // queued once it has taken those before it).  A busy taker finds the
    // batch when it looks again.
    wake = busy_ == 0 && (!ordered_ || sequence == kUnsequenced || sequence == next_);
    entries_ += batch.size();
    batches_.emplace_back();
    batches_.back().sequence = sequence;
    batches_.back().entries.swap(batch);
    if (!spare_.empty()) {
      batch.swap(spare_.back());
      spare_.pop_back();
    }
  }
  batch.clear();
  if (wake) available_.Post();
}

long EntryBatchQueue::NextBatchLocked() const {
  if (batches_.empty()) return -1;
  if (!ordered_) return 0;
  for (size_t i = 0; i < batches_.size(); i++) {
    uint64_t sequence = batches_[i].sequence;
    if (sequence == next_ || sequence == kUnsequenced) return static_cast<long>(i);
  }
  return -1;
}

bool EntryBatchQueue::Pop(ThreadStruct &ts, std::vector<LogEntry *> &batch, uint64_t &sequence,
                          long waitMilliseconds) {
  sequence = kUnsequenced;
  // The batch taken last (from this queue or another) is done with.
  EndTaking(ts);
  for (;;) {
    // A failed run stops at once (its clean-up empties the queues); a
    // thread told to stop still takes what is queued, so that nothing in a
    // queue is lost.
    if (RunFailed(ts)) return false;
    bool wakeNext = false;
    {
      MutexLockHolder hold(ts, lock_);
      long next = NextBatchLocked();
      if (next >= 0) {
        Batch &taken = batches_[static_cast<size_t>(next)];
        batch.clear();
        spare_.push_back(std::move(batch));
        batch.swap(taken.entries);
        sequence = taken.sequence;
        if (ordered_ && sequence != kUnsequenced) next_++;
        batches_.erase(batches_.begin() + next);
        entries_ -= batch.size();
        busy_++;
        busyTakerOf = this;
        wakeNext = waiting_ > 0 && NextBatchLocked() >= 0;
      } else if (ts.stopRequested) {
        return false;
      } else {
        waiting_++;
      }
    }
    if (busyTakerOf == this) {
      if (wakeNext) available_.Post();
      return true;
    }
    // A wake-up may find the batch gone to a taker that looked first;
    // that costs one more look at the queue.
    bool woken = available_.TimedWait(waitMilliseconds > 0 ? waitMilliseconds : 100);
    {
      MutexLockHolder hold(ts, lock_);
      waiting_--;
    }
    if (!woken && waitMilliseconds > 0) return false;
  }
}

void EntryBatchQueue::EndTaking(ThreadStruct &ts) {
  EntryBatchQueue *previous = busyTakerOf;
  if (!previous) return;
  busyTakerOf = nullptr;
  MutexLockHolder hold(ts, previous->lock_);
  previous->busy_--;
}

bool EntryBatchQueue::Take(std::vector<LogEntry *> &batch) {
  MutexLockHolder hold(lock_);
  if (batches_.empty()) return false;
  batch.swap(batches_.front().entries);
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

namespace {

// The reader's share of the progress thread's work: the display advanced
// when the progress thread says it is due.
void AdvanceProgressIfDue(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  if (!state.progressDue.load(std::memory_order_relaxed) || !state.progressDue.exchange(false)) return;
  if (logSourceHooks.DoAdvanceProgressBar_E)
    logSourceHooks.DoAdvanceProgressBar_E(ts, state.bytesRead.load() / 1000);
}

}  // namespace

void PushToFreshQueue(ThreadStruct &ts, LogEntry *entry) {
  AdvanceProgressIfDue(ts);
  if (ts.errorOccurred) {
    ReturnLogEntryToPool(ts, entry);
    return;
  }
  if (!readerBatch) readerBatch = new std::vector<LogEntry *>();
  readerBatch->push_back(entry);
  if (readerBatch->size() >= ProcessingState(ts).batchSize) FlushFreshQueue(ts);
}

void FlushFreshQueue(ThreadStruct &ts) {
  if (!workerOutput) AdvanceProgressIfDue(ts);
  if (readerBatch && !readerBatch->empty()) {
    LogProcessingState &state = ProcessingState(ts);
    // The batch enters the pipeline as a whole: one atomic step for its
    // entries, not one each on the reader's line path.
    state.entriesInFlight.fetch_add(static_cast<long>(readerBatch->size()), std::memory_order_acq_rel);
    state.freshQueue.Push(ts, *readerBatch, state.nextBatchSequence++);
  }
  if (workerOutput) FlushWorkerOutput(ts);
}

bool ReaderHoldsEntries() {
  return readerBatch && !readerBatch->empty();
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

std::vector<LogEntry *> *WorkerAcceptedBatch() {
  return workerOutput && workerOutput->batchesAccepted ? &workerOutput->acceptedBatch : nullptr;
}

void GiveBackEntry(ThreadStruct &ts, LogEntry *entry) {
  if (BlockWorker *worker = ts.blockWorker) {
    worker->GiveBack(entry);
    return;
  }
  if (workerOutput) {
    workerOutput->returned.push_back(entry);
    return;
  }
  ReturnLogEntryToPool(ts, entry);
}

// --- Starting and stopping.

ChosenThreadCounts ChooseThreadCounts(long parsing, long filtering, long feeding, long consolidating,
                                      long cores, double bytesToRead) {
  cores = std::max(1L, cores);
  auto choose = [](long given, long chosen) { return given > 0 ? given : std::max(1L, chosen); };
  // Marking is about half of an entry's work, cutting, parsing and
  // filtering the other half.  Half of the cores mark, and half of them
  // cut and filter, a quarter each: with the reader beside them the cores
  // are a little oversubscribed, and more cutting threads than that only
  // wait (on 8 cores 4 of them took 0.95 of the time 5 took).  Every
  // feeding thread goes through every entry, so fewer of them cost less:
  // on 2 cores 1 took 0.87 of the time 2 took, on 4 cores 2 took 0.91 of
  // the time 3 took, on 8 cores 4 took what 5 took.  A run with little to
  // read (a small update) is over before more cutting threads have paid
  // for their start: on 16 cores an update of 10,000 lines (2 MB) took 0.96
  // of its time with two parsing and two filtering threads instead of four
  // of each, one of 2,500 lines 0.93, while a build of 1 M lines took 1.25
  // times as long.
  long cutting = cores / 4;
  if (bytesToRead >= 0 && bytesToRead < kSmallRunBytes) cutting = std::min(cutting, kSmallRunCuttingThreads);
  return {choose(parsing, cutting), choose(filtering, cutting),
          choose(feeding, std::min(cores / 2, LogProcessingState::kMaxFeeders)),
          choose(consolidating, cores / 4)};
}

long UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1L, static_cast<long>(std::thread::hardware_concurrency()));
}

void StartWorkerThreads_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  LogProcessingState &state = ProcessingState(ts);
  globals.ownerThreadStruct = &ts;
  // A filter list is run by one thread at a time; log filters that change
  // only their entry run as copies on every filtering thread.
  bool parsingFilters = c.logParsingFilters && !c.logParsingFilters->empty();
  bool logFilters = c.logFilters && !c.logFilters->empty();
  long parsing = state.orderedFiltering || parsingFilters ? 1 : std::max(1L, c.log_parsing_threads);
  long filtering = state.orderedFiltering              ? 0
                   : logFilters && !state.parallelFiltering ? 1
                                                            : std::max(1L, c.log_filtering_threads);
  // Both passes on the parsing threads, which are as many as the two
  // stages' threads would be, when nothing of the log-filter pass follows
  // the log's order.
  state.filteringWhileParsing = state.parallelFiltering && !parsingFilters && filtering > 0;
  if (state.filteringWhileParsing) {
    parsing += filtering;
    filtering = 0;
  }
  // Hits are marked in log order, so that items get the numbers the
  // single-threaded road gives them: every feeding thread takes every
  // accepted batch in order and marks its share of the groups, each field
  // walked by one thread only.  With DNS look-ups the order is the
  // answers' on either road, and every feeding thread marks whole entries.
  bool orderedFeeding = state.buildingDatabase && !c.look_up_ip_numbers;
  state.feeders = 1;
  state.sharedWalks = false;
  state.segmentFeeder.clear();
  state.groupsSharedOut = false;
  if (orderedFeeding) {
    state.feeders =
        ShareOutGroups_E(ts, std::min(c.database_feeding_threads, LogProcessingState::kMaxFeeders),
                         state.groupFeeder, state.fieldFeeder, state.sharedWalks);
    CHECK_E_VOID(ts);
  }
  long feeding = orderedFeeding ? state.feeders : std::max(1L, c.database_feeding_threads);
  state.nextBatchSequence = 0;
  state.freshQueue.SetOrdered(false);
  state.filterQueue.SetOrdered(filtering == 1);
  state.acceptedQueue.SetOrdered(orderedFeeding);
  for (EntryBatchQueue &queue : state.feederQueues) queue.SetOrdered(orderedFeeding);
  state.dnsQueue.SetOrdered(false);
  // Several feeding threads share the write-buffer budget.
  if (logProcessingHooks.SetMultithreadedFeeding) logProcessingHooks.SetMultithreadedFeeding(ts, feeding > 1);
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
      StartWorker_E(ts, kFeedingWorker, state.feeders > 1 ? i : -1);
      CHECK_E_VOID(ts);
    }
    if (logProcessingHooks.ConsolidationThread) {
      for (long i = 0; i < std::max(1L, c.database_consolidating_threads); i++) {
        state.liveConsolidatingThreads++;
        void *thread = CreateNewThread_E(ts, ConsolidatingBody, 9, &ts);
        if (!thread) {
          state.liveConsolidatingThreads--;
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
  // The run's workers, and the other threads listed with the state (the
  // consolidating threads).
  auto requestStop = [&]() {
    bool allFinished = true;
    long count = 0;
    for (ThreadStruct *worker : state.workers) {
      worker->stopRequested = true;
      if (!worker->threadFinished) allFinished = false;
      count++;
    }
    MutexLockHolder hold(ts, globals.threadStructsLock);
    for (ThreadStruct *thread : *globals.threadStructs) {
      if (thread == &ts) continue;
      thread->stopRequested = true;
      if (!thread->threadFinished) allFinished = false;
      count++;
    }
    return allFinished ? 0 : count;
  };
  state.stoppingWorkers = true;
  long pause = 50;
  for (;;) {
    long count = requestStop();
    if (count == 0 && state.liveConsolidatingThreads == 0) {
      state.stoppingWorkers = false;
      MergeFilterUse(ts);
      return;
    }
    count = std::max(count, 1L);
    for (EntryBatchQueue *queue :
         {&state.freshQueue, &state.filterQueue, &state.acceptedQueue, &state.dnsQueue})
      queue->WakeAll(count);
    for (EntryBatchQueue &queue : state.feederQueues) queue.WakeAll(count);
    state.poolSemaphore.Post();
    state.progressWake.Post();
    // Woken threads end within microseconds: the first looks come soon,
    // later ones at longer intervals (up to 5 ms) for a thread still busy.
    std::this_thread::sleep_for(std::chrono::microseconds(pause));
    pause = std::min(2 * pause, 5000L);
  }
}

void DeleteWorkerThreadStructs(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  LogProcessingState &state = ProcessingState(ts);
  // A worker's error ends the run as the run's own: the message it handed
  // over (PassErrorToOwnerThread) is taken while the run's thread still
  // owns the workers, with the place where it occurred before the places
  // the run's thread passed on its way out.
  if (ts.errorOccurred && ts.errorMessage.empty() && !*ErrorStreamText(ts) &&
      globals.ownerThreadStruct == &ts) {
    for (ThreadStruct *worker : state.workers) {
      if (!worker->errorOccurred) continue;
      ts.stackTrace = worker->stackTrace + ts.stackTrace;
      break;
    }
    RegisterError(ts);
  }
  {
    MutexLockHolder hold(ts, globals.threadStructsLock);
    std::vector<ThreadStruct *> &list = *globals.threadStructs;
    for (ThreadStruct *worker : state.workers)
      list.erase(std::remove(list.begin(), list.end(), worker), list.end());
  }
  for (ThreadStruct *worker : state.workers) {
    if (worker->threadLogFilters) {
      for (LogFilter *filter : *worker->threadLogFilters) delete filter;
      delete worker->threadLogFilters;
    }
    delete worker;
  }
  state.workers.clear();
  if (globals.ownerThreadStruct == &ts) globals.ownerThreadStruct = nullptr;
  delete readerBatch;
  readerBatch = nullptr;
  DropReaderStash();
}
