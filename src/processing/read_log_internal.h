// What the source files of the log-reading run share among themselves.
#pragma once

#include <vector>

struct ThreadStruct;
class LogEntry;

// One fewer entry on its way through the pipeline (read_log.h has the
// other half).
void LeavePipeline(ThreadStruct &ts);
// Compiles global_date_regular_expression once for the globals (the
// error set when it does not compile).
void CompileGlobalDateExpression_E(ThreadStruct &ts);
// Makes text the global date of the lines read from now on.
void SetGlobalDate(ThreadStruct &ts, const char *text);
// The second half of the pipeline for an entry that passed the parsing
// pass (its result in filterResult): the log-filter pass, the DNS stage or
// the acceptance.
void ContinueAfterParsing_E(ThreadStruct &ts, LogEntry *entry);
// The calling worker's batch of accepted entries (EndAcceptedBatch_E) when
// it is a parsing or filtering thread; null on any other thread.
std::vector<LogEntry *> *WorkerAcceptedBatch();
// Gives an entry back to the pool: with the worker's next batch on the
// multithreaded road, at once otherwise.
void GiveBackEntry(ThreadStruct &ts, LogEntry *entry);
// The free entries of the pool.
unsigned long PoolSize(ThreadStruct &ts);
// Waits until no entry is on its way (the multithreaded road's workers are
// all idle); false when the run failed meanwhile.
bool WaitForEmptyPipeline(ThreadStruct &ts);
// Runs the expiry of collected entries (every one with all) when the
// profile has collected entries; on the multithreaded road only while the
// workers are idle or from the thread that owns the collected entries.
void ExpireCollectedEntries_E(ThreadStruct &ts, bool all);
// A new entry of the run's pool (not yet in it), reset to line; every
// entry so made is deleted with the pool.  Null with the error set.
LogEntry *NewPooledEntry_E(ThreadStruct &ts, const char *line);
// Empties the queues, the pending look-ups of the thread and the
// collected entries, and deletes every entry of the run (its end, or its
// failure).
void ReleaseRunEntries(ThreadStruct &ts);
