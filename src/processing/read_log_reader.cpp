// The reader of the threaded road (read_log_blocks.h): the log source read
// on the run's thread and cut into blocks of whole lines for the workers,
// and the place where the reader, the workers and the merge meet.
//
// The source delivers whole lines (LogSource::Read_E): a block is the
// bytes of reads one after another, handed on once it holds blockSize
// bytes.  A read that comes from another file than the block's starts a
// block of its own, which takes that file's name and date.  The lines
// that change how the lines after them are read, which a block could not
// know of, are looked for at the start of every line (a glance at its
// first byte, mostly): such a line ends its block, and once every block
// before it is carried, the reader takes it as the line reader would, and
// the next block starts after it.
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "database/database.h"
#include "database/database_files.h"
#include "database/database_info.h"
#include "database/integer_lists.h"
#include "database/provisional_items.h"
#include "logfilter/log_filter.h"
#include "logformat/log_file_format.h"
#include "logsource/log_source.h"
#include "logsource/log_source_hooks.h"
#include "processing/derived_fields.h"
#include "processing/hits.h"
#include "processing/log_entry.h"
#include "processing/parse_log_entry.h"
#include "processing/processing_hooks.h"
#include "processing/read_log.h"
#include "processing/read_log_blocks.h"
#include "processing/read_log_internal.h"

// --- Blocks.

LogBlock::~LogBlock() {
  std::free(bytes);
}

bool LogBlock::Reserve(size_t more) {
  if (size + more + 1 <= capacity) return true;
  // Read once from start to end: no huge pages wanted.
  const size_t wanted = std::max(size + more + 1, capacity + capacity / 2);
  char *grown = static_cast<char *>(std::realloc(bytes, wanted));
  if (!grown) return false;
  bytes = grown;
  capacity = wanted;
  return true;
}

// --- The meeting place.

BlockRoad::BlockRoad(ThreadStruct &owner, size_t workerCount, size_t blockSize)
    : owner(owner), blockSize(blockSize) {
  for (size_t i = 0; i < workerCount; i++) workers.push_back(std::make_unique<BlockWorker>(owner, i));
}

BlockRoad::~BlockRoad() {
  Stop();
  GlobalsStruct &globals = *owner.globals;
  MutexLockHolder hold(owner, globals.threadStructsLock);
  std::vector<ThreadStruct *> &list = *globals.threadStructs;
  for (std::unique_ptr<BlockWorker> &worker : workers)
    list.erase(std::remove(list.begin(), list.end(), worker->ts), list.end());
}

bool BlockRoad::Failed() const {
  return owner.errorOccurred;
}

double BlockRoad::MemoryAfterLocked(uint64_t last) const {
  double total = 0;
  for (const std::unique_ptr<BlockWorker> &worker : workers) {
    double memory = worker->memoryAfterMerge;
    for (const CarriedBlock &block : worker->carried)
      if (block.number <= last) memory = block.memoryUsed;
    total += memory;
  }
  return total;
}

namespace {

// A copy of each filter of a list, compiled for the worker that runs it: a
// filter's working state belongs to the thread that runs it.
std::vector<LogFilter *> *FilterCopies_E(ThreadStruct &owner, bool parsing) {
  auto *copies = new std::vector<LogFilter *>;
  for (LogFilter *filter : LogFilterList(owner, parsing)) {
    LogFilter *copy = new LogFilter(*filter);
    copies->push_back(copy);
    copy->parsingFilter = parsing;
    copy->Compile_E(owner);
    if (owner.errorOccurred) break;
    copy->thenBranch.targetUnread = filter->thenBranch.targetUnread;
    copy->elseBranch.targetUnread = filter->elseBranch.targetUnread;
    copy->deferred = filter->deferred;
  }
  return copies;
}

}  // namespace

bool BlockRoad::Start_E() {
  // Both filter lists exist before any worker asks for one.
  for (bool parsing : {false, true}) LogFilterList(owner, parsing);
  for (std::unique_ptr<BlockWorker> &worker : workers) {
    if (!worker->ts || worker->ts->errorOccurred || !worker->items) {
      RAISE_INTERNAL_ERROR(owner);
      return false;
    }
  }
  ProcessingState(owner).runningRoad = this;
  return true;
}

bool BlockRoad::StartWorker_E(BlockWorker &worker) {
  GlobalsStruct &globals = *owner.globals;
  ThreadStruct &ts = *worker.ts;
  ts.threadLogFilters = FilterCopies_E(owner, false);
  ts.threadParsingFilters = FilterCopies_E(owner, true);
  CHECK_E(owner, false);
  ts.provisionalItems = worker.items.get();
  ts.blockWorker = &worker;
  // Each worker's memos get a share of one thread's memory: one over the
  // workers' count, rounded up to a power of two.
  while ((size_t{1} << ts.cacheShift) < workers.size()) ts.cacheShift++;
  {
    // Listed with the globals' threads: the end of the run writes their
    // buffers with the others'.
    MutexLockHolder hold(owner, globals.threadStructsLock);
    globals.threadStructs->push_back(&ts);
  }
  try {
    threads_.emplace_back([this, w = &worker] { WorkerLoop(*w); });
  } catch (const std::system_error &) {
    RAISE_ERROR(owner, "{ERROR_CREATE_THREAD}");
    return false;
  }
  started_++;
  return true;
}

void BlockRoad::WorkerLoop(BlockWorker &worker) {
  ThreadStruct &ts = *worker.ts;
  uint64_t stepSeen = 0;
  for (;;) {
    LogBlock *block = nullptr;
    Step step = nullptr;
    void *context = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      worker.ready.wait(hold, [&] { return stopping_ || !worker.queued.empty() || stepNumber_ != stepSeen; });
      // A step first (the merge waits for every worker's), then the end
      // (at the log's end nothing is queued any more; a stopped run leaves
      // its blocks).
      if (stepNumber_ != stepSeen) {
        stepSeen = stepNumber_;
        step = step_;
        context = stepContext_;
      } else if (stopping_) {
        return;
      } else {
        block = worker.queued.front();
        worker.queued.pop_front();
      }
    }
    CarriedBlock done{};
    if (!Failed() && !ts.errorOccurred) {
      if (step)
        step(*this, worker, context);
      else
        done = CarryBlock_E(worker, *block);
      if (ts.errorOccurred) PassErrorToOwnerThread(ts);
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (step) {
        stepsLeft_--;
      } else {
        worker.carried.push_back(std::move(done));
        free_.push_back(block);
        carriedAbove_.push_back(block->number);
        std::sort(carriedAbove_.begin(), carriedAbove_.end());
        size_t taken = 0;
        while (taken < carriedAbove_.size() && carriedAbove_[taken] == carriedBelow_) {
          carriedBelow_++;
          taken++;
        }
        carriedAbove_.erase(carriedAbove_.begin(), carriedAbove_.begin() + static_cast<long>(taken));
      }
    }
    workDone_.notify_all();
  }
}

LogBlock *BlockRoad::FreeBlock() {
  std::unique_lock<std::mutex> hold(lock_);
  // A block a worker, one waiting and the one being read.
  const size_t most = workers.size() + 2;
  for (;;) {
    if (Failed()) return nullptr;
    if (!free_.empty()) {
      LogBlock *block = free_.back();
      free_.pop_back();
      return block;
    }
    if (blocks_.size() < most) {
      blocks_.push_back(std::make_unique<LogBlock>());
      return blocks_.back().get();
    }
    workDone_.wait_for(hold, std::chrono::milliseconds(100));
  }
}

bool BlockRoad::Hand(LogBlock *block, bool &mergeDue) {
  mergeDue = false;
  // Block n of the first round goes to worker n, which starts with it: a
  // short log starts no more workers than it has blocks.  Only this thread
  // hands blocks on and starts workers.
  if (block->size && handed_ < workers.size() && started_ == handed_ && !StartWorker_E(*workers[started_]))
    return false;
  BlockWorker *taker = nullptr;
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (!block->size) {
      free_.push_back(block);
      return !Failed();
    }
    block->number = handed_;
    const uint64_t rounds = 2 * workers.size();
    if (block->number >= rounds) {
      const uint64_t seen = block->number - rounds;
      while (carriedBelow_ <= seen) {
        if (Failed()) return false;
        workDone_.wait_for(hold, std::chrono::milliseconds(100));
      }
      // The blocks after the one seen are carried before a merge can start:
      // the tables' growth since the last merge, as those blocks left it, is
      // taken on to this block.
      if (seen >= unmergedFrom_) {
        double base = 0;
        for (const std::unique_ptr<BlockWorker> &worker : workers) base += worker->memoryAfterMerge;
        const double grown = MemoryAfterLocked(seen) - base;
        const double ahead = static_cast<double>(block->number - unmergedFrom_ + 1) /
                             static_cast<double>(seen - unmergedFrom_ + 1);
        mergeDue = base + grown * ahead > memoryBudget;
        if (mergeDue) unmergedFrom_ = block->number + 1;
      }
    }
    taker = workers[block->number % workers.size()].get();
    taker->queued.push_back(block);
    handed_++;
  }
  taker->ready.notify_one();
  return !Failed();
}

bool BlockRoad::WaitUntilCarried() {
  std::unique_lock<std::mutex> hold(lock_);
  while (carriedBelow_ != handed_) {
    if (Failed()) return false;
    workDone_.wait_for(hold, std::chrono::milliseconds(100));
  }
  return !Failed();
}

void BlockRoad::ReleaseBlocks() {
  std::lock_guard<std::mutex> hold(lock_);
  free_.clear();
  blocks_.clear();
}

void BlockRoad::WakeEveryWorker() {
  for (std::unique_ptr<BlockWorker> &worker : workers) worker->ready.notify_one();
}

bool BlockRoad::RunOnEveryWorker(Step step, void *context) {
  if (!WaitUntilCarried()) return false;
  {
    std::unique_lock<std::mutex> hold(lock_);
    step_ = step;
    stepContext_ = context;
    stepsLeft_ = started_;
    stepNumber_++;
  }
  WakeEveryWorker();
  std::unique_lock<std::mutex> hold(lock_);
  // A worker that failed still counts its step off.
  workDone_.wait(hold, [&] { return stepsLeft_ == 0; });
  return !Failed();
}

void BlockRoad::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  WakeEveryWorker();
  for (std::thread &thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
  LogProcessingState &state = ProcessingState(owner);
  if (state.runningRoad == this) state.runningRoad = nullptr;
}

void StopBlockWorkers(ThreadStruct &ts) {
  if (BlockRoad *road = ProcessingState(ts).runningRoad) road->Stop();
}

// --- The run's threads.

long UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1L, static_cast<long>(std::thread::hardware_concurrency()));
}

bool RunFailed(ThreadStruct &ts) {
  ThreadStruct *owner = ts.globals->ownerThreadStruct;
  return (owner && owner->errorOccurred) || ts.errorOccurred;
}

// --- Whether the run may take the road.

bool BlockRoadAllowed_E(ThreadStruct &ts) {
  const ConfigStruct &c = *ts.config;
  const LogProcessingState &state = ProcessingState(ts);
  GlobalsStruct &globals = *ts.globals;
  if (!multithreadingAvailable || !c.multithread_log_reading || !state.buildingDatabase || state.detectOnly ||
      state.scanRun)
    return false;
  // Each line read alone, as the single road reads it.
  if (c.look_up_ip_numbers || !c.global_date_regular_expression.empty() || c.allow_newlines_inside_quotes ||
      !c.ignore_newlines_after_log_line_regexp.empty() || c.skip_log_entries != 0 ||
      c.skip_first_log_entries > 0 || c.database_freshness != 0 || !c.write_accepted_entries_to_log.empty())
    return false;
  // Traces follow the log's order, line by line.
  constexpr OutputType kLineTraces = OutputTypeFilters | OutputTypeParsing | OutputTypeDatabaseHits |
                                     OutputTypeDatabaseKeys | OutputTypeLogSource | OutputTypeDNS;
  if ((c.verbosityMask & kLineTraces) || c.all_output_to_master_config || FilterTraceStream(ts)) return false;
  if (globals.collectedEntries) return false;
  // Filters whose statements change nothing but their entry run as copies on
  // every worker.
  for (bool parsing : {false, true}) {
    for (LogFilter *filter : LogFilterList(ts, parsing)) {
      if (!filter->compiled) {
        filter->Compile_E(ts);
        CHECK_E(ts, false);
      }
      if (!FilterStatementChangesOnlyTheEntry(filter->thenBranch.statementCode) ||
          !FilterStatementChangesOnlyTheEntry(filter->elseBranch.statementCode) ||
          filter->leftTypeCode == kExpressionVariable || filter->rightTypeCode == kExpressionVariable)
        return false;
    }
  }
  return true;
}

// --- Reading.

namespace {

// A worker's error ends the run as the run's own: the message it handed
// over (PassErrorToOwnerThread), with the place where it occurred before
// the places the run's thread passed on its way out.
void TakeWorkersError(ThreadStruct &ts, BlockRoad &road) {
  if (!ts.errorOccurred || !ts.errorMessage.empty() || *ErrorStreamText(ts)) return;
  for (std::unique_ptr<BlockWorker> &worker : road.workers) {
    if (!worker->ts->errorOccurred) continue;
    ts.stackTrace = worker->ts->stackTrace + ts.stackTrace;
    break;
  }
  RegisterError(ts);
}

// The filters a worker's copies used count as used.
void MergeFilterUse(ThreadStruct &ts, BlockRoad &road) {
  for (bool parsing : {false, true}) {
    std::vector<LogFilter *> &filters = LogFilterList(ts, parsing);
    for (std::unique_ptr<BlockWorker> &worker : road.workers) {
      std::vector<LogFilter *> *copies =
          parsing ? worker->ts->threadParsingFilters : worker->ts->threadLogFilters;
      if (!copies) continue;
      for (size_t i = 0; i < filters.size() && i < copies->size(); i++)
        if ((*copies)[i]->used) filters[i]->used = true;
    }
  }
}

// The workers the road starts: as many as log_parsing_threads says, or
// those the log's size is worth on the cores the process may use.
size_t WorkerCount(ThreadStruct &ts, double toRead) {
  const long given = ts.config->log_parsing_threads;
  if (given > 0) return static_cast<size_t>(given);
  return FittedWorkerCount(static_cast<size_t>(UsableCores()), toRead);
}

// After a merge, the arenas' free memory goes back to the system when it is
// well beyond what the workers' tables held at the merge: the next blocks'
// tables take about that much again, and the rest (the merge's own
// buffers) would stay resident, idle, growing with the log.  The defaults'
// merges leave four to six times their tables free; every box's, whose
// tables are larger, 1.3 to 2.4 times, and trimming those cost every box a
// tenth more CPU in the pages faulted again.
void TrimAfterMerge(double tables) {
  if (static_cast<double>(mallinfo2().fordblks) > 3 * tables) malloc_trim(0);
}

// The reader's state over the run.
struct BlockReader {
  ThreadStruct &ts;
  LogSource *source;
  BlockRoad &road;
  LogProcessingState &state;
  const ConfigStruct &c;
  // The bytes asked of the source at a time.
  const unsigned long readSize;
  // The last byte read (0 before the first).
  char lastByte = 0;
  // The file name and the global date the next block's lines take.
  const char *sourceName = nullptr;
  const char *globalDate = nullptr;
  LogBlock *block = nullptr;

  BlockReader(ThreadStruct &ts, LogSource *source, BlockRoad &road)
      : ts(ts),
        source(source),
        road(road),
        state(ProcessingState(ts)),
        c(*ts.config),
        // A quarter of a block at a time, at most half a megabyte, and never
        // less than the single road reads at a time: the first read of a log
        // is the one whose bytes recognise it on an update (a line longer
        // than a read goes on in the next).
        readSize(static_cast<unsigned long>(
            std::max<size_t>(std::min<size_t>(road.blockSize / 4, size_t{1} << 19),
                             static_cast<size_t>(c.log_block_size > 0 ? c.log_block_size : 65536)))) {}

  bool NewBlock() {
    block = road.FreeBlock();
    if (!block) return false;
    block->size = 0;
    if (!block->Reserve(road.blockSize + readSize)) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_OUT_OF_MEMORY2}", DecimalText(road.blockSize + readSize), "reading log");
      return false;
    }
    block->previousByte = lastByte;
    block->globalDate = globalDate;
    block->sourceName = sourceName;
    block->linesBefore = block->linesOfFileBefore = 0;
    return true;
  }

  // Hands the block on (an empty one goes back) and takes the next.  The
  // LF of a CR LF at its end starts the next block, unless the block ends
  // before a line the reader takes: the line reader cuts it with the line
  // after it.
  bool HandBlock(bool carry = true) {
    const bool carried = carry && block->size >= 1 && block->bytes[block->size - 1] == '\n' &&
                         (block->size >= 2 ? block->bytes[block->size - 2] : block->previousByte) == '\r';
    if (carried) {
      if (block->size == 1) return true;
      block->bytes[--block->size] = '\0';
      lastByte = '\r';
    }
    // An empty block goes back free: the lines the reader took before it
    // are before the next one.
    const uint64_t linesBefore = block->size == 0 ? block->linesBefore : 0;
    const uint64_t linesOfFileBefore = block->size == 0 ? block->linesOfFileBefore : 0;
    bool mergeDue = false;
    if (!road.Hand(block, mergeDue)) return false;
    // The workers' tables passed their budget: merged, they start afresh.
    if (mergeDue) {
      if (!road.WaitUntilCarried()) return false;
      double tables = 0;
      for (const std::unique_ptr<BlockWorker> &worker : road.workers) tables += worker->MemoryHeld();
      MergeCarriedBlocks_E(road, false);
      if (ts.errorOccurred) return false;
      TrimAfterMerge(tables);
    }
    if (!NewBlock()) return false;
    block->linesBefore = linesBefore;
    block->linesOfFileBefore = linesOfFileBefore;
    if (carried) {
      block->bytes[0] = '\n';
      block->bytes[1] = '\0';
      block->size = 1;
      lastByte = '\n';
    }
    return true;
  }

  // The file name and date of the lines read from now on (what
  // AdoptSourceChanges_E takes on the single road); true when either
  // changed.
  bool TakeSourceChanges() {
    bool changed = false;
    const char *name = source->CurrentSourceName();
    if (name && (!sourceName || std::strcmp(sourceName, name) != 0)) {
      sourceName = RunText(ts, name);
      state.currentSourceName.store(sourceName, std::memory_order_release);
      changed = true;
    }
    GlobalsStruct &globals = *ts.globals;
    sstring fromName;
    {
      MutexLockHolder hold(ts, globals.globalDateFromFilenameLock);
      fromName = globals.globalDateFromFilename;
    }
    if (!fromName.empty() && state.lastFilenameDate != fromName) {
      state.lastFilenameDate = fromName;
      SetGlobalDate(ts, fromName.c_str());
      globalDate = state.currentGlobalDate.load();
      changed = true;
    }
    return changed;
  }

  // Takes a line that changes the lines after it, once every block before
  // it is carried, as the line reader would.
  void TakeStateLine_E(const char *start, size_t length) {
    if (!road.WaitUntilCarried()) return;
    const std::string line(start, length);
    const char *header = nullptr;
    std::string date;
    LineKind kind = LineKindOf(line.c_str(), line.size(), !c.ignore_format_lines, &header, &date);
    state.linesRead++;
    block->linesBefore++;
    state.directiveLines++;
    if (kind == LineKind::kGlobalDate) {
      SetGlobalDate(ts, date.c_str());
      globalDate = state.currentGlobalDate.load();
      return;
    }
    if (std::strcmp(header, "W3C") == 0 && !FieldsLineFits(line.c_str(), state.formatFieldNames)) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_FIELDS_LINE_DOES_NOT_FIT_FORMAT}",
                         std::to_string(state.linesRead.load()).c_str(), c.log_file_format);
      return;
    }
    HandleFormatLine_E(ts, line.c_str(), header);
    CHECK_E_VOID(ts);
    FindMarkedLogFields_E(ts);
  }

  // Takes the n bytes the last read put at the block's end, cut at the
  // lines that change the lines after them: such a line ends the block,
  // and the bytes after it start the next.
  void Take_E(size_t n) {
    const bool formatLines = !c.ignore_format_lines;
    char *data = block->bytes + block->size;
    char *const end = data + n;
    block->size += n;
    *end = '\0';
    // A line starts at the read's start when the byte before ended one,
    // and after every CR or LF but the LF of a CR LF.
    char *line = data;
    if (lastByte == '\r' && data[0] == '\n')
      line = data + 1;
    else if (lastByte != 0 && lastByte != '\n' && lastByte != '\r')
      line = nullptr;
    // The search for the first line's end starts after the LF it skips.
    for (char *at = line ? line : data; at < end;) {
      char *stop = NextLineStop<false>(at, end);
      if (line && kLineKindStarts[static_cast<unsigned char>(*line)] &&
          LineKindOf(line, static_cast<unsigned long>(stop - line), formatLines) >= LineKind::kFormatHeader) {
        // The line and what follows it leave the block (the LF of its CR LF
        // with what follows: the line reader cuts it with the next line).
        char *next = stop < end ? stop + 1 : stop;
        const std::string stateLine(line, static_cast<size_t>(stop - line));
        const std::string rest(next, static_cast<size_t>(end - next));
        block->size = static_cast<size_t>(line - block->bytes);
        block->bytes[block->size] = '\0';
        lastByte = next[-1];
        if (!HandBlock(false)) return;
        TakeStateLine_E(stateLine.data(), stateLine.size());
        CHECK_E_VOID(ts);
        block->previousByte = lastByte;
        block->globalDate = globalDate;
        if (!block->Reserve(rest.size() + readSize)) {
          RAISE_ERROR_PARAMS(ts, "{ERROR_OUT_OF_MEMORY2}", DecimalText(rest.size() + readSize), "reading log");
          return;
        }
        std::memcpy(block->bytes, rest.data(), rest.size());
        block->size = 0;
        return Take_E(rest.size());
      }
      if (stop >= end) break;
      at = stop + 1;
      if (*stop == '\r' && at < end && *at == '\n') at++;
      line = at;
    }
    lastByte = end[-1];
  }

  void Run_E() {
    state.processedEntries = 0;
    state.bytesRead = 0;
    StartReadingProgressBar_E(ts, source);
    CHECK_E_VOID(ts);
    Advance_E();
    CHECK_E_VOID(ts);
    source->Open_E();
    CHECK_E_VOID(ts);
    sourceName = state.currentSourceName.load();
    globalDate = state.currentGlobalDate.load();
    bool first = true;
    if (!NewBlock()) return;
    for (;;) {
      if (!block->Reserve(readSize)) {
        RAISE_ERROR_PARAMS(ts, "{ERROR_OUT_OF_MEMORY2}", DecimalText(block->size + readSize), "reading log");
        return;
      }
      unsigned long n = source->Read_E(block->bytes + block->size, readSize);
      CHECK_E_VOID(ts);
      if (n == 0) {
        if (first && !state.updating && !c.allow_empty_log_source) {
          RAISE_ERROR(ts, "{ERROR_NO_DATA_IN_LOG_SOURCE}");
          return;
        }
        break;
      }
      first = false;
      if (TakeSourceChanges() && block->size > 0) {
        // The read belongs to another file: it starts a block of its own.
        const std::string read(block->bytes + block->size, n);
        block->bytes[block->size] = '\0';
        if (!HandBlock()) return;
        if (!block->Reserve(n)) {
          RAISE_ERROR_PARAMS(ts, "{ERROR_OUT_OF_MEMORY2}", DecimalText(block->size + n), "reading log");
          return;
        }
        std::memcpy(block->bytes + block->size, read.data(), n);
      } else if (block->size == 0) {
        if (block->sourceName != sourceName) block->linesOfFileBefore = block->linesBefore;
        block->sourceName = sourceName;
        block->globalDate = globalDate;
      }
      if (logProcessingHooks.NoteDatabaseUse)
        logProcessingHooks.NoteDatabaseUse(ts, static_cast<int64_t>(std::time(nullptr)));
      state.bytesRead = state.bytesRead.load() + static_cast<double>(n);
      Advance_E();
      CHECK_E_VOID(ts);
      Take_E(n);
      CHECK_E_VOID(ts);
      if (!block) return;
      // A block is handed on at a line end, once it holds enough.
      if (block->size >= road.blockSize && (lastByte == '\n' || lastByte == '\r')) {
        if (!HandBlock()) return;
      }
      if (RunFailed(ts)) return;
    }
    bool mergeDue;
    if (!road.Hand(block, mergeDue)) return;
    block = nullptr;
    if (!road.WaitUntilCarried()) return;
    // The merge's tables take the blocks' memory.
    road.ReleaseBlocks();
    MergeCarriedBlocks_E(road, true);
  }

  void Advance_E() {
    if (!logSourceHooks.DoAdvanceProgressBar_E) return;
    logSourceHooks.DoAdvanceProgressBar_E(ts, state.bytesRead.load() / 1000);
  }
};

// The resident bytes of the process now, and at their largest so far; 0
// where the system does not say.
double ResidentBytes() {
  long pages = 0, resident = 0;
  FILE *statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  const bool read = std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
  std::fclose(statm);
  return read ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0;
}

double LargestResidentBytes() {
  struct rusage usage {};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_maxrss) * 1024;
}

// The bytes of the write buffers handed whole to their segments, which the
// final merges' estimates count as theirs.
double HandedBufferBytes(const DatabaseInfo &info) {
  double bytes = 0;
  for (const std::vector<Database *> &row : info.segments)
    for (const Database *segment : row)
      if (segment)
        for (const std::pair<uint64_t, Database *> &pending : segment->pendingBuffers)
          bytes += static_cast<double>(pending.second->numSlots) * pending.second->entryLength +
                   static_cast<double>(pending.second->visitorLists->MemoryUsage());
  return bytes;
}

// The carrying of the blocks and their last merge, the workers' buffers
// handed to their segments.
void CarryAndMergeBlocks_E(ThreadStruct &ts, LogSource *source, size_t workers, size_t blockSize,
                           double memoryBudget) {
  BlockRoad road(ts, workers, blockSize);
  road.memoryBudget = memoryBudget;
  if (!road.Start_E()) return;
  BlockReader reader(ts, source, road);
  reader.Run_E();
  road.Stop();
  TakeWorkersError(ts, road);
  MergeFilterUse(ts, road);
  // The workers' buffers go to their segments while the workers' contexts
  // are there.
  if (!ts.errorOccurred && logProcessingHooks.WriteDBMemoryBuffers_E) {
    if (logProcessingHooks.ClearConsolidationFinished) logProcessingHooks.ClearConsolidationFinished(ts);
    logProcessingHooks.WriteDBMemoryBuffers_E(ts);
  }
}

}  // namespace

void ReadLogBlocks_E(ThreadStruct &ts, LogSource *source) {
  StartDerivedFieldCacheEpoch();
  LogProcessingState &state = ProcessingState(ts);
  if (!ts.globals->globalDate.empty() && !state.currentGlobalDate.load()) {
    const std::string inForce = ts.globals->globalDate.c_str();
    SetGlobalDate(ts, inForce.c_str());
  }
  const double toRead = source->TotalSize_E();
  CHECK_E_VOID(ts);
  const size_t workers = WorkerCount(ts, toRead);
  // Blocks of a megabyte and a half, four for every worker of a short log
  // at least.
  size_t blockSize = static_cast<size_t>(ts.config->log_reading_block_size);
  if (blockSize == 0) {
    blockSize = size_t{3} << 19;
    if (toRead > 0) {
      const double share = toRead / static_cast<double>(4 * workers);
      blockSize = static_cast<size_t>(std::clamp(share, 256.0 * 1024, static_cast<double>(blockSize)));
    }
  }
  // The final consolidation writes the segments on as many threads.
  ts.config->database_feeding_threads = static_cast<long>(workers);
  ts.config->database_consolidating_threads = 1;
  // The workers' tables together (their own items and links, their buffers
  // and session records) may hold twice what the single road's write
  // buffers may (database_write_buffer_size).
  DatabaseInfo *info = GetDatabaseInfo(ts);
  const double memoryBudget = 2 * (info ? info->writeBufferSize : 10.0 * 1024 * 1024);
  const double finalMergeMemory = info ? info->finalMergeMemory : 0;
  ShareAllocationArenas();
  CarryAndMergeBlocks_E(ts, source, workers, blockSize, memoryBudget);
  if (ts.errorOccurred) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  // The final merges, side by side on as many threads as workers, hold at
  // most six such budgets together (one alone whatever it holds), or what
  // the process held at its largest while it read beyond what it holds now
  // (the buffers handed to the segments aside, which the merges count as
  // theirs): a long log's largest segments, each above six budgets, are
  // then merged side by side rather than one after another, within the
  // memory the run has already used.
  if (info) {
    malloc_trim(0);
    const double now = ResidentBytes(), largest = LargestResidentBytes();
    const double unused = now > 0 && largest > 0 ? largest - (now - HandedBufferBytes(*info)) : 0;
    info->finalMergeMemory = std::min(finalMergeMemory, std::max(6 * memoryBudget, unused));
  }
}
