// The threaded road of the log-reading run, in three rooms:
//
// - The reader (read_log_reader.cpp) reads the log source on the run's
//   thread and cuts what it reads into blocks of whole lines, a few
//   megabytes each, numbered in log order.  Each block carries what its
//   lines take from before it (the file name and the global date in force).
//   A line that changes how the lines after it are read (a format header, a
//   global-date line) ends a block: the reader waits until every block
//   before it is carried, takes the line itself, and goes on.
// - A worker (read_log_worker.cpp) takes the blocks handed to it (block n
//   to worker n modulo the workers, so that two runs of one log fill the
//   same tables) and carries each whole through the single road's per-line
//   code (cutting, parsing,
//   derived fields, filters, marking every group) on its own thread, into
//   tables of its own: its BlockWorker, reached through its ThreadStruct,
//   holds its counts, its entries, its write buffers, its session records
//   and its item numbers (database/provisional_items.h).  While the workers
//   read, they share nothing but what nobody changes: the options, the
//   format, the database's tables as the run found them.
// - The merge (read_log_merge.cpp) runs when the workers have carried every
//   block handed out (at the end of the log, or sooner when their tables
//   pass their memory budget, as they stood after a block far enough back
//   for every run of the log to see the same): it numbers the items the workers made, block
//   by block in log order, so that every item gets the number the single
//   road gives it; translates the workers' links, write buffers and session
//   records; writes the session records in log order; and hands the
//   buffers to the database's consolidation, which merges them into the
//   segments as it merges the single road's (before the end of the log,
//   the workers' buffers of one group and segment joined into one chunk).
//   A worker's thread starts with its first block, so a log of few blocks
//   starts few workers.
//
// Profiles whose lines depend on the lines before them in ways a block
// cannot know (filters that keep state, look-ups, a global-date
// expression, lines joined by an expression or by quotes, skipped lines,
// traces) are read on the single road (BlockRoadAllowed_E).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "control/control_hooks.h"
#include "database/provisional_items.h"

struct ThreadStruct;
class LogEntry;
class LogSource;

// A block of whole lines of the log (each ending in its line end), with a
// NUL after its last byte.
struct LogBlock {
  uint64_t number = 0;  // its place in the log, from 0
  char *bytes = nullptr;
  size_t size = 0, capacity = 0;
  // The byte before the block in the log (0 for none): a block that starts
  // with the LF of a CR LF line end belongs to the line before.
  char previousByte = 0;
  // The global date and the log file name the block's lines take (texts of
  // the run state; null for none).
  const char *globalDate = nullptr;
  const char *sourceName = nullptr;
  // The lines the reader took itself (lines that change the lines after
  // them) between the block before and this one, and how many of them
  // belong to the file before this block's.
  uint64_t linesBefore = 0, linesOfFileBefore = 0;

  ~LogBlock();
  // Room for size + more bytes and the NUL after them; false when there is
  // no memory for it.
  bool Reserve(size_t more);
};

// What a block left in its worker's tables: where its new items and its
// session records end (the merge takes them in block order).
struct CarriedBlock {
  uint64_t number;
  // The worker's own items and links per field after the block.
  ProvisionalItems::Mark end;
  size_t sessionRecordsEnd;
  // The bytes the worker's tables held after the block.
  double memoryUsed;
  // Its lines, and the first it rejected (its place among them, from 1; 0
  // for none) and why; with the lines the reader took before it and its
  // file, for the run's count of lines.
  uint64_t lines = 0, firstRejected = 0;
  LineRejection rejection = LineRejection::kNone;
  uint64_t linesBefore = 0, linesOfFileBefore = 0;
  const char *sourceName = nullptr;
};

// The counts a road keeps of the lines it reads (the run's figures).
struct RoadCounts {
  uint64_t lines = 0, directiveLines = 0, processed = 0, accepted = 0;
  uint64_t collectingLines = 0, collectedAccepted = 0, uncounted = 0;
  // The first line of the block rejected (its place in the block, from 1;
  // 0 for none) and why.
  uint64_t firstRejected = 0;
  LineRejection rejection = LineRejection::kNone;
};

// A worker's state: everything it changes while it reads.
struct BlockWorker {
  BlockWorker(ThreadStruct &owner, size_t index);
  ~BlockWorker();
  BlockWorker(const BlockWorker &) = delete;
  BlockWorker &operator=(const BlockWorker &) = delete;

  size_t index;
  ThreadStruct *ts = nullptr;  // its own context; owned
  std::unique_ptr<ProvisionalItems> items;
  // The counts of the block being carried, and of the blocks before.
  RoadCounts counts;
  // The block being carried.
  const LogBlock *block = nullptr;
  // The entries it uses (owned), and those free.
  std::vector<LogEntry *> entries, freeEntries;
  // Its accepted entries waiting for the fields computed after filtering
  // and the marking (the single road's batch).
  std::vector<LogEntry *> acceptedBatch;
  // The blocks it carried since the last merge, in the order it took them
  // (appended under the road's lock).
  std::vector<CarriedBlock> carried;
  // The blocks handed to it and not yet taken (under the road's lock).
  std::deque<LogBlock *> queued;
  // What it waits on, under the road's lock, for its blocks, the merge's
  // steps and the end: a block wakes its own worker, not every one.
  std::condition_variable ready;
  // What the worker's tables held after the last merge.
  double memoryAfterMerge = 0;

  // The bytes its tables hold: its own items and links, its write buffers
  // with their visitor lists, its session records.
  double MemoryHeld() const;
  // A free entry (made when none is).
  LogEntry *TakeEntry_E();
  void GiveBack(LogEntry *entry) { freeEntries.push_back(entry); }
};

// The rooms' meeting place: the blocks on their way, the workers and the
// merge's steps, which every worker runs once, side by side.
class BlockRoad {
 public:
  BlockRoad(ThreadStruct &owner, size_t workers, size_t blockSize);
  ~BlockRoad();
  BlockRoad(const BlockRoad &) = delete;
  BlockRoad &operator=(const BlockRoad &) = delete;

  // Readies the road (each worker's thread starts with its first block);
  // false with the error set when a worker was not made.
  bool Start_E();
  // The workers started, those of the first blocks: workers[0, Started()).
  size_t Started() const { return started_; }
  // --- The reader's side.
  // A free block (waits for one); null when the run failed.
  LogBlock *FreeBlock();
  // Numbers a block and hands it to its worker (an empty one goes back
  // free), once the blocks two rounds of the workers before it are carried;
  // false when the run failed.  mergeDue is set when the workers' tables,
  // as those blocks left them, hold more than the memory budget.
  bool Hand(LogBlock *block, bool &mergeDue);
  // Waits until every block handed out is carried; false when the run
  // failed.
  bool WaitUntilCarried();
  // Frees every block, all of them carried (the end of the log).
  void ReleaseBlocks();
  // Runs step on every started worker's thread, each with its worker, and
  // waits for all (the workers idle); false when the run failed.
  using Step = void (*)(BlockRoad &road, BlockWorker &worker, void *context);
  bool RunOnEveryWorker(Step step, void *context);
  // Tells the workers to end and waits for their threads.
  void Stop();

  ThreadStruct &owner;
  std::vector<std::unique_ptr<BlockWorker>> workers;
  const size_t blockSize;
  // The memory the workers' tables may hold before a merge.
  double memoryBudget = 0;
  // The lines of the blocks merged so far, with the lines the reader took
  // among them, the first line of the file the last of them read, and that
  // file's name (the merge's, in log order).
  uint64_t linesMerged = 0, fileFirstLine = 1;
  const char *mergedSource = nullptr;

 private:
  void WorkerLoop(BlockWorker &worker);
  void WakeEveryWorker();
  // Sets the worker up and starts its thread; false with the error set.
  bool StartWorker_E(BlockWorker &worker);
  bool Failed() const;
  // Under lock_: what the workers' tables held once every block up to
  // block last was carried, each worker after its last block of them.
  double MemoryAfterLocked(uint64_t last) const;

  mutable std::mutex lock_;
  std::condition_variable workDone_;
  std::vector<std::unique_ptr<LogBlock>> blocks_;  // every block made
  std::vector<LogBlock *> free_;
  uint64_t handed_ = 0;
  // Every block below carriedBelow_ is carried; those carried above it.
  uint64_t carriedBelow_ = 0;
  // The first block not merged when a merge already due has run.
  uint64_t unmergedFrom_ = 0;
  std::vector<uint64_t> carriedAbove_;
  Step step_ = nullptr;
  void *stepContext_ = nullptr;
  uint64_t stepNumber_ = 0;
  size_t stepsLeft_ = 0;
  bool stopping_ = false;
  size_t started_ = 0;
  std::vector<std::thread> threads_;
};

// Whether the run may read on the threaded road: a database build (or
// update) whose lines are each read as the single road reads it without the
// lines before (see above).
bool BlockRoadAllowed_E(ThreadStruct &ts);
// The workers a log of logBytes (negative or 0: not known) is read with on
// cores cores: one for every kLogBytesPerWorker of it, at least one, at most
// one a core (each worker meets the log's items and warms its memos for
// itself, a cost a short log does not repay); a log of unknown size takes a
// worker a core.
inline constexpr double kLogBytesPerWorker = 64.0 * 1024 * 1024;
size_t FittedWorkerCount(size_t cores, double logBytes);
// The threaded road's reading of the whole log source (the reader), ending
// with the last merge: the workers' buffers are then the threads' buffers
// of the run (listed with the globals' threads) for WriteDBMemoryBuffers_E.
void ReadLogBlocks_E(ThreadStruct &ts, LogSource *source);
// The worker's road for one block (read_log_worker.cpp), and what it left.
CarriedBlock CarryBlock_E(BlockWorker &worker, const LogBlock &block);
// Ends the workers of the run's threaded road while it reads, the blocks
// handed to them left uncarried: a run cancelled as it reads, whose
// database work ends before the process.  Nothing without such a road.
void StopBlockWorkers(ThreadStruct &ts);
// The merge of everything the workers carried since the last (the workers
// idle); with last, at the end of the log, the workers' translated buffers
// stay for the end of the run, else they are written out and the workers
// start afresh over the database's tables as they now are.
void MergeCarriedBlocks_E(BlockRoad &road, bool last);
