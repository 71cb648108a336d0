// The log-reading run: one pass over a profile's log source that builds or
// updates its database, recognises its format (detection run) or measures
// the depth of every database field (scan run).
//
// ReadLog_E prepares the run (set-up checks, the accepted-entries file, the
// IP cache, the GeoIP file, the global-date expressions, the entry pool),
// hands the byte stream to the line reader ReadLogLines_E, and finishes
// (the database written, the no-entries page, the filter-usage report).
// The line reader cuts lines in place in one block buffer, recognises
// header, global-date and comment lines, and gives every data line a pooled
// LogEntry that goes through the entry pipeline: ProcessFreshLogEntry_E
// (parsing pass, date checks, log-filter pass), the DNS stage and
// AcceptLogEntry_E (the database, the accepted-entries file or the scan).
//
// On the single-threaded road everything runs on the run's thread.  On the
// multithreaded road (multithread_log_reading) the run's thread only cuts
// lines; log parsing, log filtering, database feeding, consolidating, DNS
// and progress threads take the entries through batch queues of the run
// state (read_log_threads.cpp).  A filter list is run by one thread at a
// time, so a stage whose filter list is not empty runs on one thread,
// unless its log filters change nothing but their entry (each filtering
// thread then runs copies of its own); a profile whose filters keep state
// between entries (collected entries, variables, command and server
// connections) runs both filter passes on one thread in log order.  Without
// parsing filters, log filters that may run side by side run on the
// parsing threads, right after each entry's parsing pass, so that an entry
// crosses to one thread less.  Either road gives the same database.
//
// The run state lives in the GlobalsStruct (logReaderState), made on first
// use and freed with the state; the pool's entries, the queues and the
// counters are its members.  Members written by several threads are atomic
// or guarded by the locks beside them.
#pragma once

#include <regex.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/pithreads.h"
#include "core/sstring.h"
#include "logfilter/log_filter.h"

struct ThreadStruct;
struct GlobalsStruct;
class LogEntry;
class LogSource;

// What a scan run of the log source found, for the database information
// page: per database field the deepest hierarchy level seen and the first
// value that reached it, and the counts of the run.  Made by the page's
// caller and pointed to by GlobalsStruct::scanLogInfo during the run.
struct ScanLogInfo {
  std::vector<int32_t> maxFieldDepth;
  std::vector<sstring> depthSample;
  uint64_t entriesProcessed = 0;
  uint64_t entriesAccepted = 0;
  double bytesRead = 0;
  sstring scannedFiles;  // the files read, "<br>"-separated
};

// A queue of entry batches between the threads of the multithreaded road:
// first in, first out, one lock per batch.  A push wakes a waiting taker
// only when no taker is busy with a batch it took (a busy one looks again
// when it is through), and a taker that leaves takeable batches behind
// wakes the next: a wake-up costs the waker tens of microseconds on a
// virtual machine, and the line reader, which feeds the first queue,
// would pay one per batch.  An ordered queue's one taker is not woken for
// a batch that must wait for those before it.  A batch is a vector of
// entries with the sequence number of the line reader's batch it came
// from; its storage travels with it and is reused, so the queue allocates
// nothing once warm.  An ordered queue hands its batches
// on in sequence order (the stage behind it sees the log's order), taking
// a batch without a sequence number (kUnsequenced) at any time.
class EntryBatchQueue {
 public:
  static constexpr uint64_t kUnsequenced = ~uint64_t{0};

  // Empties nothing; makes the queue ordered (or not), the next batch it
  // hands on the one with sequence number first.  Called before the
  // queue's takers start.
  void SetOrdered(bool ordered, uint64_t first = 0);
  bool Ordered() const { return ordered_; }
  // Appends the entries of batch (which is left empty) as one batch.  An
  // empty batch with a number is taken too, so that an ordered queue
  // further on does not skip that number.
  void Push(ThreadStruct &ts, std::vector<LogEntry *> &batch, uint64_t sequence = kUnsequenced);
  // Moves the first batch (in sequence order for an ordered queue) into
  // batch without waiting; false when there is none to take.
  bool Take(std::vector<LogEntry *> &batch);
  // Moves the next batch into batch (emptied first) and its number into
  // sequence; waits until there is one.  False at once when the thread is
  // told to stop and nothing is left to take, or when its owner has an
  // error pending; false after waitMilliseconds without a batch (0 waits
  // until there is one or the stop).
  bool Pop(ThreadStruct &ts, std::vector<LogEntry *> &batch, uint64_t &sequence, long waitMilliseconds = 0);
  // Wakes every waiting thread once (StopWorkerThreads).
  void WakeAll(long count);
  // The calling thread is through the batch it took last, if any (Pop
  // says so itself; a taker that stops calls it on its way out).
  static void EndTaking(ThreadStruct &ts);
  // The entries waiting in the queue.
  unsigned long Size();

 private:
  struct Batch {
    uint64_t sequence;
    std::vector<LogEntry *> entries;
  };
  // Under lock_: the index of the batch to hand on next; -1 for none.
  long NextBatchLocked() const;

  PIMutex lock_;
  PISemaphore available_;
  // Under lock_: takers working through a batch they took from here (each
  // counted off when it next calls Pop), and takers waiting for one.
  long busy_ = 0;
  long waiting_ = 0;
  std::deque<Batch> batches_;
  std::vector<std::vector<LogEntry *>> spare_;  // storage of taken batches
  unsigned long entries_ = 0;
  bool ordered_ = false;
  uint64_t next_ = 0;
};

// A generation of the log fields that no earlier call gave, in this run or
// another: a thread's caches that outlive a run (the fields derived from
// each field) tell one run's fields from the next by it, where the fields'
// addresses may repeat.
inline long NewFieldsGeneration() {
  static std::atomic<long> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The state of the log-reading runs of one GlobalsStruct.
struct LogProcessingState {
  LogProcessingState() = default;
  ~LogProcessingState();
  LogProcessingState(const LogProcessingState &) = delete;
  LogProcessingState &operator=(const LogProcessingState &) = delete;

  GlobalsStruct *owner = nullptr;

  // --- The run (ReadLog_E).
  bool buildingDatabase = false;
  bool detectOnly = false;
  bool updating = false;
  bool scanRun = false;
  bool multithreadedReading = false;
  // The run reads on the threaded road of blocks (read_log_blocks.h).
  bool blockRoad = false;
  bool dateRangeActive = false;
  int64_t runStartTime = 0;
  // A build that accepted no entry (and kept the database it found).
  bool nothingAccepted = false;
  LogSource *logSource = nullptr;  // owned during the run
  sstring readingMessage;
  // Entries whose processing ended (rejected, marked or scanned), and
  // those accepted: the clock of collected entries and the run's figures.
  // Counters written by different threads sit on cache lines of their own.
  alignas(64) std::atomic<uint64_t> processedEntries{0};
  std::atomic<uint64_t> acceptedEntries{0};
  // Every line read, and of them the lines of the log's own that hold no
  // entry (headers, format lines, date lines, comments).  The reader alone
  // writes both.
  alignas(64) std::atomic<uint64_t> linesRead{0};
  std::atomic<uint64_t> directiveLines{0};
  // Lines whose parsing filters put them into collected entries and
  // rejected the line itself, and the collected entries accepted: of the
  // lines joined into an entry, the entry stands for one.
  std::atomic<uint64_t> collectingLines{0}, collectedEntriesAccepted{0};
  // The names (in lower case) of the fields that the profile reads from
  // its lines when the run begins: a W3C "#Fields:" line that names none of
  // them belongs to another format's log.
  std::vector<std::string> formatFieldNames;
  // Entries the filters accepted (the skipping rule of
  // filter_before_skipping).
  std::atomic<uint64_t> filteredEntries{0};
  // Entries on their way through the pipeline: given to it by the line
  // reader or a collected-entry statement and not yet at the end of their
  // road.  Zero means every worker is idle.
  alignas(64) std::atomic<long> entriesInFlight{0};
  // The last global date taken from a file name.
  sstring lastFilenameDate;
  // The processed-entry count of the last expiry of collected entries.
  uint64_t lastExpiryCount = ~uint64_t{0};
  std::atomic<double> bytesRead{0};
  // The global date and the log file name that entries reset from now on
  // take (LogEntry::globalDate, sourceName); null for none.  The texts
  // live in runTexts until the run state is freed.
  std::atomic<const char *> currentGlobalDate{nullptr};
  std::atomic<const char *> currentSourceName{nullptr};
  std::deque<sstring> runTexts;
  // The accepted-entries file (write_accepted_entries_to_log) while open.
  FILE *acceptedEntriesFile = nullptr;
  PIMutex acceptedEntriesLock;

  // --- The entry pool: a stack (the last entry returned is taken first).
  alignas(64) PIMutex poolLock;
  PISemaphore poolSemaphore;
  std::vector<LogEntry *> pool;
  std::vector<LogEntry *> allEntries;            // every entry made for the pool; owned
  std::thread poolDeleter;                       // deletes the last run's entries aside
  std::atomic<unsigned long> entriesCreated{0};  // entries the pool made in this run
  // On the multithreaded road the reader makes entries as it needs them,
  // up to poolStart and one more for every kPoolBytesPerEntry bytes read,
  // never more than poolLimit (log_entry_pool_size); then it waits for one
  // back.
  unsigned long poolLimit = 0;
  unsigned long poolStart = 0;
  static constexpr double kPoolBytesPerEntry = 8192;
  unsigned long PoolAllowance() const {
    double grown = static_cast<double>(poolStart) + bytesRead.load() / kPoolBytesPerEntry;
    return grown >= static_cast<double>(poolLimit) ? poolLimit : static_cast<unsigned long>(grown);
  }

  // --- The log format expression, compiled once under lazyLock.
  PIMutex lazyLock;
  regex_t *formatRegexp = nullptr;
  sstring formatRegexpText;
  // The log fields' generation, new at every change (NewFieldsGeneration);
  // a thread rebuilds its index map when its copy differs
  // (ComputeSubindexing_E).
  std::atomic<long> fieldsGeneration{NewFieldsGeneration()};

  // --- The DNS stage: attempted, resolved over the network, resolved from
  // the cache, failed, timed out.
  std::atomic<unsigned long> dnsCounters[5] = {};

  // --- The multithreaded road.
  EntryBatchQueue freshQueue, filterQueue, acceptedQueue, dnsQueue;
  // The run's thread contexts of the workers (owned; deleted at the end).
  std::vector<ThreadStruct *> workers;
  std::atomic<int> activeFilteringThreads{0};
  // Both filter passes run on the parsing thread (filters that keep state
  // between entries).
  bool orderedFiltering = false;
  // The log filters run on several filtering threads, each with copies of
  // its own (their statements change only the entry).
  bool parallelFiltering = false;
  // The parsing threads run the log-filter pass too, each entry's both
  // passes on one thread (no parsing filters, and the log filters, if any,
  // run in parallel): the entries skip the filter queue.
  bool filteringWhileParsing = false;
  unsigned long batchSize = 256;
  // Consolidating threads started and not yet ended; set while the
  // workers are being stopped.
  std::atomic<long> liveConsolidatingThreads{0};
  std::atomic<bool> stoppingWorkers{false};
  // Set by the progress thread when the progress display is due.
  std::atomic<bool> progressDue{false};
  // Wakes the progress thread between its looks (its stop); holds one at most.
  PISemaphore progressWake{1};
  // Database feeding threads that share out the cross-reference groups in
  // log order (1: one thread marks every group).  Feeder 0 takes the
  // accepted queue, feeder n > 0 feederQueues[n - 1]; every queue gets
  // every accepted batch.  groupFeeder and fieldFeeder give the feeder of
  // each group and of each database field (whose items only it numbers).
  static constexpr long kMaxFeeders = 8;
  long feeders = 1;
  // The feeders publish walks (ShareOutGroups_E): each walks its fields,
  // then marks its groups from the walks the entries hold.  A feeder that
  // waits for the others to walk a batch sleeps on walked, woken by the
  // last of them.
  bool sharedWalks = false;
  std::mutex walkedLock;
  std::condition_variable walked;
  EntryBatchQueue feederQueues[kMaxFeeders - 1];
  std::vector<long> groupFeeder, fieldFeeder;
  // With published walks, the thread of each segment of a group parted by
  // its segments (empty for a whole group).
  std::vector<std::vector<long>> segmentFeeder;
  // Set by feeder 0 once it has shared the groups out again by the cost of
  // the first accepted batch; the other feeders wait for it before they
  // mark anything.
  std::atomic<bool> groupsSharedOut{false};
  // The sequence number of the next batch the run's thread hands on.
  std::atomic<uint64_t> nextBatchSequence{0};

  // Collected entries displaced by a re-key, waiting for the expiry.
  std::vector<LogEntry *> displacedEntries;

  // --- The single-threaded road's accepted entries, in log order, waiting
  // for the fields computed after filtering and for the marking
  // (EndAcceptedBatch_E).  An entry's whole road runs more code than a
  // core's instruction cache holds; a batch goes through each of those two
  // stages in turn, so that the stage's code stays cached for the batch.
  std::vector<LogEntry *> acceptedBatch;
};

enum DNSCounter { kDNSAttempted = 0, kDNSResolvedNetwork, kDNSResolvedCache, kDNSFailed, kDNSTimedOut };

// The state of globals, made on first use.
LogProcessingState &ProcessingState(GlobalsStruct &globals);
LogProcessingState &ProcessingState(ThreadStruct &ts);

// --- The run.
void ReadLog_E(ThreadStruct &ts, bool buildDatabase, bool detectOnly, bool updating);

// --- The line reader (read_log_lines.cpp).
// Reads the whole source (in a detection run until detection is done) into
// buffer (log_block_size + 1 bytes).
void ReadLogLines_E(ThreadStruct &ts, LogSource *source, char *buffer, bool detectOnly);
// True when the line matches global_date_regular_expression; the global
// date is then its first parenthesised subexpression.
bool HandleGlobalDateLine_E(ThreadStruct &ts, const char *line);

// --- The entry pipeline (read_log_pipeline.cpp).
void ProcessFreshLogEntry_E(ThreadStruct &ts, LogEntry *entry);
void AcceptLogEntry_E(ThreadStruct &ts, LogEntry *entry, LogFilterResult result);
// The calling thread's accepted entries go on, in log order: each gets
// the fields computed after filtering, then each is marked (the
// single-threaded road's batch, LogProcessingState::acceptedBatch) or
// handed to the feeding threads (a parsing or filtering thread's batch);
// the batch is then empty.  What reads or changes what the entries would
// have changed had they gone on at once calls it first: the end of a log
// or of a worker's input batch, a format line, an entry that stays
// collected.
void EndAcceptedBatch_E(ThreadStruct &ts);
// A free entry of the pool; null when the thread was told to stop or
// waiting failed with an error.
LogEntry *GetLogEntryFromPool(ThreadStruct &ts);
// Gives entries back to the pool at once (entries is left empty).
void ReturnEntriesToPool(ThreadStruct &ts, std::vector<LogEntry *> &entries);
// The entries the multithreaded reader took from the pool ahead go back to
// it (WaitForEmptyPipeline does so); a failed run's are dropped (its
// entries are deleted with the pool).
void ReturnReaderStash(ThreadStruct &ts);
void DropReaderStash();
// The end of a rejected entry: back to the pool (unless collected) and
// counted as processed.
void EndRejectedEntry(ThreadStruct &ts, LogEntry *entry);
// One more entry on its way through the pipeline: what hands an entry to
// ProcessFreshLogEntry_E, AcceptLogEntry_E or SubmitForDNSLookup_E from
// outside the line reader (a collected entry leaving the map) calls it
// first; the end of the entry's road counts it off.
void EnterPipeline(ThreadStruct &ts);
// Empties the pool of the run: deletes its entries, aside on a thread of
// their own when asked and they are many (the end of a run need not wait
// for them); the next call, and the state's end, wait for that thread.
void DeletePoolEntries(LogProcessingState &state, bool aside = false);

// --- The DNS stage (read_log_dns.cpp).
void SubmitForDNSLookup_E(ThreadStruct &ts, LogEntry *entry);
void CheckPendingDNSLookups_E(ThreadStruct &ts);
void DNSLookupStep_E(ThreadStruct &ts);
// Waits up to milliseconds for an answer on any pending look-up of the
// thread (no waiting when it has none).
void WaitForDNSAnswers(ThreadStruct &ts, long milliseconds);

// --- The multithreaded road (read_log_threads.cpp).
// The thread counts of the multithreaded road: a count of 0 (the default)
// is chosen from the cores the process may run on, a count from 1 up is
// kept.  Of n cores: n/4 parsing, n/4 filtering, n/2 feeding (at most
// kMaxFeeders) and n/4 consolidating threads, each at least 1.  A run
// known to have fewer than kSmallRunBytes to read (bytesToRead; -1 when
// not known) gets at most kSmallRunCuttingThreads parsing and as many
// filtering threads.
struct ChosenThreadCounts {
  long parsing, filtering, feeding, consolidating;
};
inline constexpr double kSmallRunBytes = 8 << 20;
inline constexpr long kSmallRunCuttingThreads = 2;
ChosenThreadCounts ChooseThreadCounts(long parsing, long filtering, long feeding, long consolidating,
                                      long cores, double bytesToRead = -1);
// The cores the process may run on (its affinity mask), at least 1.
long UsableCores();
void StartWorkerThreads_E(ThreadStruct &ts);
void StopWorkerThreads(ThreadStruct &ts);
// Deletes the worker contexts of a finished run.
void DeleteWorkerThreadStructs(ThreadStruct &ts);
// The queue steps of the pipeline: a pushed entry joins the calling
// worker's output batch (flushed before it waits), or goes alone.
// The reader's entries count as in flight from the flush of their batch.
void PushToFreshQueue(ThreadStruct &ts, LogEntry *entry);
void FlushFreshQueue(ThreadStruct &ts);
// Whether the calling thread (the reader) holds entries not yet flushed.
bool ReaderHoldsEntries();
void PushToFilterQueue(ThreadStruct &ts, LogEntry *entry);
void PushToAcceptedQueue(ThreadStruct &ts, LogEntry *entry);
// Hands an entry to the DNS thread (multithreaded road).
void PushToDNSQueue(ThreadStruct &ts, LogEntry *entry);
// Whether the owner of the thread's state has an error pending (a worker
// failed): every wait of the run gives up then.
bool RunFailed(ThreadStruct &ts);

// Fills the seams that the lower subsystems left for log processing: the
// run of program control, the log sources' reader state, the log formats'
// filter and field seams, the tokenizer's index map, the clean-up of the
// GlobalsStruct.  Called once by main at start-up.
void RegisterLogProcessingHooks();
// Fills the database members of logProcessingHooks from the statistics
// database (read_log_database.cpp); RegisterLogProcessingHooks calls it.
void RegisterLogReadingDatabase();
