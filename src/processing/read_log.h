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
// On the single road everything runs on the run's thread.  On the threaded
// road (multithread_log_reading, where every line reads alone) the run's
// thread reads the log in blocks of whole lines, and workers carry the
// blocks, each through the same per-line code into tables of its own,
// merged in log order (read_log_blocks.h).  Either road gives the same
// database.
//
// The run state lives in the GlobalsStruct (logReaderState), made on first
// use and freed with the state; the pool's entries, the queues and the
// counters are its members.  Members written by several threads are atomic
// or guarded by the locks beside them.
#pragma once

#include <regex.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/control_hooks.h"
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

// A generation of the log fields that no earlier call gave, in this run or
// another: a thread's caches that outlive a run (the fields derived from
// each field) tell one run's fields from the next by it, where the fields'
// addresses may repeat.
inline long NewFieldsGeneration() {
  static std::atomic<long> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

class BlockRoad;
// The state of the log-reading runs of one GlobalsStruct.
struct LogProcessingState;
// Notes that the date range rejected an entry, before its start (true) or
// after its end.
void NoteDateRangeRejection(LogProcessingState &state, bool beforeStart);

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
  // The run reads on the threaded road (read_log_blocks.h), and that
  // road while its workers run.
  bool blockRoad = false;
  BlockRoad *runningRoad = nullptr;
  bool dateRangeActive = false;
  int64_t runStartTime = 0;
  // A build that accepted no entry (and kept the database it found).
  bool nothingAccepted = false;
  // The date range (reject_entries_before, reject_entries_after) rejected
  // an entry; set once by any thread, read when the run ends.
  std::atomic<bool> rejectedBeforeRange{false}, rejectedAfterRange{false};
  LogSource *logSource = nullptr;  // owned during the run
  sstring readingMessage;
  // Entries whose processing ended (rejected, marked or scanned), and
  // those accepted: the clock of collected entries and the run's figures.
  // Counters written by different threads sit on cache lines of their own.
  alignas(64) std::atomic<uint64_t> processedEntries{0};
  std::atomic<uint64_t> acceptedEntries{0};
  // Entries accepted as hits while neither hits nor bytes are counted, and
  // the first line rejected (its number among the lines read, 0 for none;
  // its number in its file, the file and why change with it under
  // firstRejectionLock): beside the count their entries end with.
  std::atomic<uint64_t> uncountedHits{0};
  std::atomic<uint64_t> firstRejectedLine{0};
  // Every line read, and of them the lines of the log's own that hold no
  // entry (headers, format lines, date lines, comments).
  alignas(64) std::atomic<uint64_t> linesRead{0};
  std::atomic<uint64_t> directiveLines{0};
  // Lines whose parsing filters put them into collected entries and
  // rejected the line itself, and the collected entries accepted: of the
  // lines joined into an entry, the entry stands for one.
  std::atomic<uint64_t> collectingLines{0}, collectedEntriesAccepted{0};
  uint64_t firstRejectedFileLine = 0;
  sstring firstRejectedSource;
  LineRejection firstRejection = LineRejection::kNone;
  std::mutex firstRejectionLock;
  // The names (in lower case) of the fields that the profile reads from
  // its lines when the run begins: a W3C "#Fields:" line that names none of
  // them belongs to another format's log.
  std::vector<std::string> formatFieldNames;
  // Entries the filters accepted (the skipping rule of
  // filter_before_skipping).
  std::atomic<uint64_t> filteredEntries{0};
  // Entries on their way through the single road's pipeline: given to it
  // by the line reader or a collected-entry statement and not yet at the
  // end of their road (waiting for a look-up, or collected).
  std::atomic<long> entriesInFlight{0};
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

  // --- The single road's entry pool: a stack (the last entry returned is
  // taken first).
  PIMutex poolLock;
  std::vector<LogEntry *> pool;
  std::vector<LogEntry *> allEntries;  // every entry made for the pool; owned
  std::thread poolDeleter;             // deletes the last run's entries aside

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
// the fields computed after filtering, then each is marked (the single
// road's batch, LogProcessingState::acceptedBatch, or a block worker's);
// the batch is then empty.  What reads or changes what the entries would
// have changed had they gone on at once calls it first: the end of a log
// or of a block, a format line, an entry that stays collected.
void EndAcceptedBatch_E(ThreadStruct &ts);
// A free entry of the pool; null when the thread was told to stop or
// waiting failed with an error.
LogEntry *GetLogEntryFromPool(ThreadStruct &ts);
// The end of a rejected entry: back to the pool (unless collected) and
// counted as processed.
void EndRejectedEntry(ThreadStruct &ts, LogEntry *entry);
// Keeps the entry's line (or, for a line with no entry, the line of that
// number among the lines read, fileLine in the file source) and why it was
// rejected as the run's first rejected line when no earlier line was
// rejected; any thread may call it.
void NoteRejectedLine(ThreadStruct &ts, const LogEntry &entry, LineRejection why);
void NoteRejectedLine(LogProcessingState &state, uint64_t line, uint64_t fileLine, const char *source,
                      LineRejection why);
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

// The cores the process may run on (its affinity mask), at least 1.
long UsableCores();
// Makes the threads of the run share a few allocation arenas (once a
// process), before the threaded road starts its workers.
void ShareAllocationArenas();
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
