// The entry pipeline: the road of one log entry from the line reader (or a
// collected-entry statement) to the database, the accepted-entries file or
// the scan record, or to its rejection, and back to the pool.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "options/field_roles.h"
#include "processing/hits.h"
#include "processing/log_entry.h"
#include "processing/parse_log_entry.h"
#include "processing/processing_hooks.h"
#include "processing/read_log.h"
#include "processing/read_log_blocks.h"
#include "processing/read_log_internal.h"

LogProcessingHooks logProcessingHooks;

namespace {

LogFilterResult RunFilterPass_E(ThreadStruct &ts, LogEntry &entry, bool parsing) {
  REQUIRE_PROCESSING_HOOK(ts, Filter_E, kFilterPassesMissing, kReject);
  LogFilterResult result = logProcessingHooks.Filter_E(ts, entry, parsing);
  CHECK_E(ts, kReject);
  return result;
}

// The date checks of the pipeline; false when the entry is rejected.
bool DateTimeAccepted_E(ThreadStruct &ts, LogEntry &entry) {
  GlobalsStruct &globals = *ts.globals;
  const ConfigStruct &c = *ts.config;
  LogProcessingState &state = ProcessingState(globals);
  if (DBFieldNum(globals, kDateTimeDBField) < 0) return true;
  bool rejected = false;
  if (!c.parse_only_with_filters || entry.alreadyFiltered) {
    const char *value = entry.GetFieldByLogFieldNum_E(ts, LogFieldNum(globals, kDateTimeLogField));
    CHECK_E(ts, false);
    if (entry.dateTimeCorrupt || !NormalizedDateTimeValid(value)) {
      entry.dateTimeCorrupt = true;
      rejected = true;
      if (ProcessingTrace(ts, OutputTypeFilters)) {
        WriteProcessingTraceMessage_E(ts, OutputTypeFilters, "{MSG_REJECT_CORRUPT_DATETIME}", {value});
        CHECK_E(ts, false);
      }
    }
  }
  if (state.dateRangeActive) {
    int64_t seconds = entry.GetDateTimeTimeT_E(ts);
    CHECK_E(ts, false);
    if (seconds < c.rejectEntriesBeforeTime || seconds > c.rejectEntriesAfterTime) {
      rejected = true;
      NoteDateRangeRejection(state, seconds < c.rejectEntriesBeforeTime);
    }
  }
  return !rejected;
}

// The skipping rule of skip_log_entries with filter_before_skipping: of the
// entries the filters accept, every (N + 1)-th goes on, from the first.
bool SkippedAfterFiltering_E(ThreadStruct &ts, LogEntry &entry) {
  const ConfigStruct &c = *ts.config;
  if (!c.filter_before_skipping || c.skip_log_entries == 0) return false;
  LogProcessingState &state = ProcessingState(ts);
  uint64_t count = ++state.filteredEntries;
  if ((count - 1) % static_cast<uint64_t>(c.skip_log_entries + 1) == 0) return false;
  if (ProcessingTrace(ts, OutputTypeFilters)) {
    WriteProcessingTraceMessage_E(
        ts, OutputTypeFilters, "{MSG_SKIPPING_SLE_FILTERED_LINE}",
        {std::to_string(count).c_str(), std::to_string(c.skip_log_entries).c_str(), ""}, entry.line);
    CHECK_E(ts, true);
  }
  return true;
}

}  // namespace

void EnterPipeline(ThreadStruct &ts) {
  ProcessingState(ts).entriesInFlight.fetch_add(1, std::memory_order_acq_rel);
}

void LeavePipeline(ThreadStruct &ts) {
  // A block worker's entries never enter the shared count.
  if (!ts.blockWorker) ProcessingState(ts).entriesInFlight.fetch_sub(1, std::memory_order_acq_rel);
}

void NoteRejectedLine(LogProcessingState &state, uint64_t line, uint64_t fileLine, const char *source,
                      LineRejection why) {
  // Rejections after the first are many and need no lock.
  const uint64_t first = state.firstRejectedLine.load(std::memory_order_relaxed);
  if (line == 0 || (first != 0 && first <= line)) return;
  std::lock_guard<std::mutex> hold(state.firstRejectionLock);
  const uint64_t kept = state.firstRejectedLine.load(std::memory_order_relaxed);
  if (kept != 0 && kept <= line) return;
  state.firstRejection = why;
  state.firstRejectedFileLine = fileLine;
  state.firstRejectedSource = source ? source : "";
  state.firstRejectedLine.store(line, std::memory_order_relaxed);
}

void NoteRejectedLine(ThreadStruct &ts, const LogEntry &entry, LineRejection why) {
  if (entry.collected) return;
  // A worker knows the line's place in its block only: the merge places
  // the block's first rejection in the log.
  if (BlockWorker *worker = ts.blockWorker) {
    RoadCounts &counts = worker->counts;
    if (entry.lineNumber != 0 && (counts.firstRejected == 0 || entry.lineNumber < counts.firstRejected)) {
      counts.firstRejected = entry.lineNumber;
      counts.rejection = why;
    }
    return;
  }
  NoteRejectedLine(ProcessingState(ts), entry.lineNumber, entry.fileLineNumber, entry.sourceName, why);
}

namespace {

// Why the log-filter pass rejected the entry.
LineRejection LogFilterRejection(const ThreadStruct &ts, const LogEntry &entry) {
  const ConfigStruct &c = *ts.config;
  if (entry.dateTimeCorrupt) return LineRejection::kDateTime;
  if (ProcessingState(*ts.globals).dateRangeActive && entry.dateTimeSeconds != 0 &&
      (entry.dateTimeSeconds < c.rejectEntriesBeforeTime || entry.dateTimeSeconds > c.rejectEntriesAfterTime))
    return LineRejection::kDateRange;
  return LineRejection::kLogFilters;
}

}  // namespace

void EndRejectedEntry(ThreadStruct &ts, LogEntry *entry) {
  if (!entry->collected) {
    GiveBackEntry(ts, entry);
    if (BlockWorker *worker = ts.blockWorker)
      worker->counts.processed++;
    else
      ProcessingState(ts).processedEntries++;
  }
  LeavePipeline(ts);
}

void ProcessFreshLogEntry_E(ThreadStruct &ts, LogEntry *entry) {
  if (entry->resetPending) entry->FinishReset(ts);
  ResetTempString(ts);
  LogProcessingState &state = ProcessingState(ts);
  LogFilterResult result;
  bool collecting = false;
  if (entry->alreadyFiltered) {
    result = entry->filterResult;
  } else {
    const unsigned long uses = CollectedEntryUses();
    result = RunFilterPass_E(ts, *entry, true);
    CHECK_E_VOID(ts);
    if (result == kReject && CollectedEntryUses() != uses) {
      if (BlockWorker *worker = ts.blockWorker)
        worker->counts.collectingLines++;
      else
        state.collectingLines++;
      collecting = true;
    }
  }
  bool dateOk = DateTimeAccepted_E(ts, *entry);
  CHECK_E_VOID(ts);
  if (!dateOk || result == kReject) {
    // A line gathered into a collected entry is part of that entry.
    if (!collecting) {
      LineRejection why = entry->regexpMismatch    ? LineRejection::kDoesNotFit
                          : result == kReject      ? LineRejection::kParsingFilters
                          : entry->dateTimeCorrupt ? LineRejection::kDateTime
                                                   : LineRejection::kDateRange;
      NoteRejectedLine(ts, *entry, why);
    }
    EndRejectedEntry(ts, entry);
    return;
  }
  if (entry->alreadyFiltered) {
    if (BlockWorker *worker = ts.blockWorker)
      worker->counts.collectedAccepted++;
    else
      state.collectedEntriesAccepted++;
  }
  entry->filterResult = result;
  ContinueAfterParsing_E(ts, entry);
  CHECK_E_VOID(ts);
}

void ContinueAfterParsing_E(ThreadStruct &ts, LogEntry *entry) {
  const ConfigStruct &c = *ts.config;
  LogFilterResult result = entry->filterResult;
  if (!c.look_up_ip_numbers_before_filtering) {
    result = RunFilterPass_E(ts, *entry, false);
    CHECK_E_VOID(ts);
    if (result == kReject) {
      NoteRejectedLine(ts, *entry, LogFilterRejection(ts, *entry));
      EndRejectedEntry(ts, entry);
      return;
    }
    bool skipped = SkippedAfterFiltering_E(ts, *entry);
    CHECK_E_VOID(ts);
    if (skipped) {
      NoteRejectedLine(ts, *entry, LineRejection::kSkipped);
      EndRejectedEntry(ts, entry);
      return;
    }
  }
  // An entry accepted as a hit adds nothing while neither hits nor bytes
  // are counted.
  bool goesOn = result == kAcceptAsPageView || c.count_hits || c.count_bandwidth ||
                c.look_up_ip_numbers_before_filtering;
  if (!goesOn) {
    if (!entry->collected) {
      if (BlockWorker *worker = ts.blockWorker)
        worker->counts.uncounted++;
      else
        ProcessingState(ts).uncountedHits.fetch_add(1, std::memory_order_relaxed);
    }
    EndRejectedEntry(ts, entry);
    return;
  }
  entry->filterResult = result;
  if (c.look_up_ip_numbers) {
    SubmitForDNSLookup_E(ts, entry);
    CHECK_E_VOID(ts);
    return;
  }
  AcceptLogEntry_E(ts, entry, result);
  CHECK_E_VOID(ts);
}

namespace {

// Accepted entries a thread holds before the fields computed after
// filtering: on the single-threaded road a batch of 32 takes an entry's
// misses of a simulated 32 KB instruction cache from about 790 to 160, and
// of the data cache from about 630 to 320.
constexpr size_t kAcceptedBatch = 32;

// The calling thread's batch of accepted entries: a block worker's, or the
// single road's.
std::vector<LogEntry *> *HeldAcceptedBatch(ThreadStruct &ts, LogProcessingState &state) {
  if (BlockWorker *worker = ts.blockWorker) return &worker->acceptedBatch;
  return &state.acceptedBatch;
}

// An accepted entry counted, as accepted and as processed.
void CountAccepted(ThreadStruct &ts, LogProcessingState &state) {
  if (BlockWorker *worker = ts.blockWorker) {
    worker->counts.accepted++;
    worker->counts.processed++;
    return;
  }
  state.acceptedEntries++;
  state.processedEntries++;
}

// The batch an accepted entry joins: the single-threaded road's, or the
// calling worker's when it batches what it accepts; null for an entry that
// goes on at once: one that stays collected (the collected entries change
// it with their next lines), one written to the accepted-entries file, and
// any entry that is not a build's.
std::vector<LogEntry *> *AcceptedBatchFor(ThreadStruct &ts, LogProcessingState &state, const LogEntry &entry) {
  if (!state.buildingDatabase || state.acceptedEntriesFile || entry.collected) return nullptr;
  return HeldAcceptedBatch(ts, state);
}

// An accepted build entry, its fields computed after filtering, is marked
// and given back.
void EntryGoesOn_E(ThreadStruct &ts, LogEntry *entry) {
  REQUIRE_PROCESSING_HOOK_VOID(ts, MarkHits_E, kMarkingHitsMissing);
  logProcessingHooks.MarkHits_E(ts, *entry, true, entry->filterResult);
  CHECK_E_VOID(ts);
  if (!entry->collected) GiveBackEntry(ts, entry);
  LeavePipeline(ts);
}

}  // namespace

void EndAcceptedBatch_E(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  std::vector<LogEntry *> *held = HeldAcceptedBatch(ts, state);
  if (!held || held->empty()) return;
  std::vector<LogEntry *> &batch = *held;
  // A failure ends the run, whose entries are deleted with the pool; none
  // goes on twice.
  struct Emptied {
    std::vector<LogEntry *> &batch;
    ~Emptied() { batch.clear(); }
  } emptied{batch};
  REQUIRE_PROCESSING_HOOK_VOID(ts, ProcessAfterFiltering_E, kFilterPassesMissing);
  for (LogEntry *entry : batch) {
    ResetTempString(ts);
    logProcessingHooks.ProcessAfterFiltering_E(ts, *entry);
    CHECK_E_VOID(ts);
  }
  const size_t n = batch.size();
  for (size_t i = 0; i < n; i++) {
    // The memo slots of the next entry's values arrive while this one is
    // marked.
    if (i + 1 < n) PrefetchMarkedValues(ts, *batch[i + 1]);
    ResetTempString(ts);
    EntryGoesOn_E(ts, batch[i]);
    CHECK_E_VOID(ts);
  }
}

void AcceptLogEntry_E(ThreadStruct &ts, LogEntry *entry, LogFilterResult result) {
  LogProcessingState &state = ProcessingState(ts);
  const ConfigStruct &c = *ts.config;
  GlobalsStruct &globals = *ts.globals;
  entry->accepted = true;
  if (c.look_up_ip_numbers_before_filtering) {
    result = RunFilterPass_E(ts, *entry, false);
    CHECK_E_VOID(ts);
    bool skipped = result != kReject && SkippedAfterFiltering_E(ts, *entry);
    CHECK_E_VOID(ts);
    if (result == kReject || skipped || (result == kAcceptAsHit && !c.count_hits && !c.count_bandwidth)) {
      EndRejectedEntry(ts, entry);
      return;
    }
  }
  if (std::vector<LogEntry *> *batch = AcceptedBatchFor(ts, state, *entry)) {
    entry->filterResult = result;
    // Counted at once on both roads, so that the clock of the collected
    // entries is the same whichever thread marks the hits.
    CountAccepted(ts, state);
    batch->push_back(entry);
    if (batch->size() >= kAcceptedBatch) EndAcceptedBatch_E(ts);
    return;
  }
  // The entries this thread accepted before this one go on first.
  EndAcceptedBatch_E(ts);
  CHECK_E_VOID(ts);
  REQUIRE_PROCESSING_HOOK_VOID(ts, ProcessAfterFiltering_E, kFilterPassesMissing);
  logProcessingHooks.ProcessAfterFiltering_E(ts, *entry);
  CHECK_E_VOID(ts);

  if (state.acceptedEntriesFile) {
    {
      MutexLockHolder hold(ts, state.acceptedEntriesLock);
      std::fputs(entry->line, state.acceptedEntriesFile);
      std::fputc('\n', state.acceptedEntriesFile);
    }
    if (!entry->collected) GiveBackEntry(ts, entry);
    LeavePipeline(ts);
    return;
  }
  if (state.buildingDatabase) {
    entry->filterResult = result;
    // Counted at once on both roads, so that the clock of the collected
    // entries is the same whichever thread marks the hits.
    CountAccepted(ts, state);
    EntryGoesOn_E(ts, entry);
    return;
  }
  ScanLogInfo *scan = static_cast<ScanLogInfo *>(globals.scanLogInfo);
  if (scan) {
    long fields = static_cast<long>(scan->maxFieldDepth.size());
    for (long i = 0; i < fields; i++) {
      const char *value = entry->GetFieldByDBFieldNum_E(ts, i);
      CHECK_E_VOID(ts);
      REQUIRE_PROCESSING_HOOK_VOID(ts, ItemLevel_E, kDatabaseMissing);
      long level = logProcessingHooks.ItemLevel_E(ts, i, value);
      CHECK_E_VOID(ts);
      MutexLockHolder hold(ts, state.acceptedEntriesLock);
      if (level > scan->maxFieldDepth[static_cast<size_t>(i)]) {
        scan->maxFieldDepth[static_cast<size_t>(i)] = static_cast<int32_t>(level);
        scan->depthSample[static_cast<size_t>(i)] = value;
      }
    }
    state.acceptedEntries++;
    state.processedEntries++;
    if (!entry->collected) GiveBackEntry(ts, entry);
    LeavePipeline(ts);
    return;
  }
  RAISE_INTERNAL_ERROR(ts);
}

// --- The allocator.

void ShareAllocationArenas() {
#if defined(__GLIBC__)
  // Each thread would take an arena of its own, and memory a worker frees
  // at a merge would stay in its arena; a few arenas shared by every worker
  // take it back for the next blocks.  Four cost no more CPU than one a
  // thread, where one or two cost a fifth to a half more.
  static const bool limited = mallopt(M_ARENA_MAX, 4) != 0;
  (void)limited;
#endif
}

// --- The workers.

size_t FittedWorkerCount(size_t cores, double logBytes) {
  cores = std::max<size_t>(cores, 1);
  if (!(logBytes > 0)) return cores;
  const double shares = std::ceil(logBytes / kLogBytesPerWorker);
  return shares >= static_cast<double>(cores) ? cores : std::max<size_t>(static_cast<size_t>(shares), 1);
}

// --- The pool.

void GiveBackEntry(ThreadStruct &ts, LogEntry *entry) {
  if (BlockWorker *worker = ts.blockWorker) {
    worker->GiveBack(entry);
    return;
  }
  ReturnLogEntryToPool(ts, entry);
}

LogEntry *GetLogEntryFromPool(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  const ConfigStruct &c = *ts.config;
  for (;;) {
    if (ts.stopRequested) return nullptr;
    {
      MutexLockHolder hold(ts, state.poolLock);
      if (!state.pool.empty()) {
        LogEntry *entry = state.pool.back();
        state.pool.pop_back();
        return entry;
      }
    }
    // Nothing will come back when no entry is on its way (every one is
    // held by the collected entries): the pool grows instead of waiting.
    bool nothingInFlight = state.entriesInFlight.load(std::memory_order_acquire) == 0;
    if (c.parse_only_with_filters || nothingInFlight) {
      LogEntry *entry = NewPooledEntry_E(ts, "");
      CHECK_E(ts, nullptr);
      return entry;
    }
    // Only answers of pending look-ups bring entries back, and the accepted
    // batch once marked, which comes before waiting.
    if (c.look_up_ip_numbers && !ts.pendingDNSLookups->empty()) {
      if (!state.acceptedBatch.empty()) {
        EndAcceptedBatch_E(ts);
        if (ts.errorOccurred) return nullptr;
        continue;
      }
      WaitForDNSAnswers(ts, 100);
      DNSLookupStep_E(ts);
      if (ts.errorOccurred) return nullptr;
      continue;
    }
    // Entries in flight that no look-up holds cannot come back on this
    // thread; rather than wait for ever, make one.
    LogEntry *entry = NewPooledEntry_E(ts, "");
    CHECK_E(ts, nullptr);
    return entry;
  }
}

LogEntry *NewPooledEntry_E(ThreadStruct &ts, const char *line) {
  LogProcessingState &state = ProcessingState(ts);
  LogEntry *entry = new LogEntry(ts, line);
  {
    MutexLockHolder hold(ts, state.poolLock);
    state.allEntries.push_back(entry);
  }
  CHECK_E(ts, nullptr);
  return entry;
}

void DeletePoolEntries(LogProcessingState &state, bool aside) {
  if (state.poolDeleter.joinable()) state.poolDeleter.join();
  // A thousand entries took milliseconds to free (their buffers come from
  // the heaps of the threads that filled them), time the end of a run
  // spends waiting for its files to reach the disk.
  constexpr size_t kEntriesDeletedAside = 256;
  auto *entries = new std::vector<LogEntry *>();
  entries->swap(state.allEntries);
  auto deleteAll = [entries] {
    for (LogEntry *entry : *entries) delete entry;
    delete entries;
  };
  bool deleted = false;
  if (aside && multithreadingAvailable && entries->size() >= kEntriesDeletedAside) {
    try {
      state.poolDeleter = std::thread(deleteAll);
      deleted = true;
    } catch (const std::system_error &) {
      // No thread: the entries go here.
    }
  }
  if (!deleted) deleteAll();
  state.pool.clear();
}

unsigned long PoolSize(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  MutexLockHolder hold(ts, state.poolLock);
  return static_cast<unsigned long>(state.pool.size());
}
