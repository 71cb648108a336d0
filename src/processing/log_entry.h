// LogEntry: one log line in processing, and the collected entries.
//
// An entry holds a copy of its line and one value buffer per log field of
// the profile (ConfigStruct::logFields, numbered by position).  No field is
// split out of the line before somebody asks for it: a read computes the
// field on first request, keeps it for the rest of the line and
// post-processes it once.  The log filters read and set fields; setting a
// field marks every field derived from it (a log field whose first or
// second source field it is) for computing again.  Entries are reused: the
// pool user resets an entry for each new line and the buffers survive, grown
// to twice the size needed, so a warm entry allocates nothing per line.
//
// Computing a field from the line (splitting, derived fields) and the
// post-processing of a value belong to the line reader and the derived-field
// computations; they reach the entry through logEntryFieldHooks below, as
// does the source-field numbering of the log-field definitions.
//
// Collected entries are entries kept across lines under a key text (in the
// GlobalsStruct, made on first use), filled field by field by the
// collected-entry filter statements and finally taken out to be processed
// like a fresh line.  They come from and go back to the GlobalsStruct's
// entry pool.
//
// An entry is used by one thread at a time; the collected-entry map and the
// pool belong to the thread that processes the log and have no lock.
#pragma once

#include <cstdint>

#include "logfilter/log_filter.h"

struct ThreadStruct;
struct GlobalsStruct;
class LogFieldInfo;

class LogEntry {
 public:
  // Empty arrays, then Reset with the line.  Test the error flag afterwards.
  LogEntry(ThreadStruct &ts, const char *line);
  ~LogEntry();
  LogEntry(const LogEntry &) = delete;
  LogEntry &operator=(const LogEntry &) = delete;

  // Prepares the entry for a new line: copies the line, forgets every
  // computed and post-processed value and the per-line marks (collected and
  // filterResult are their owners').  The first reset sizes the per-field
  // arrays to the profile's log fields.
  void Reset(ThreadStruct &ts, const char *newLine);
  // The value of log field n for this line: computed on first request,
  // "(empty)" when the line gives none, post-processed once; "unknown" for
  // field -1.  The text is the entry's own buffer, valid until the field is
  // stored again or the entry is reset.  "" with the error set on failure.
  const char *GetFieldByLogFieldNum_E(ThreadStruct &ts, long field);
  // Stores a copy of value as field n and marks every field derived from n
  // for computing again.  A number outside the profile's log fields raises
  // "{ERROR_INTERNAL_MISC}" and stores nothing.
  void SetFieldByLogFieldNum(ThreadStruct &ts, long field, const char *value);
  // The raw store under the above: copies value and marks the field
  // computed (its post-processed mark stays).  Storing a field's own buffer
  // into itself does nothing.
  void StoreField_E(ThreadStruct &ts, long field, const char *value);
  // Grows the per-field arrays to the profile's current log-field count
  // when field is not below numFieldSlots.
  void EnsureFieldArrays_E(ThreadStruct &ts, long field);
  // Computes a field that is not computed yet, or leaves it uncomputed when
  // the line gives no value for it.
  void ComputeField_E(ThreadStruct &ts, long field);
  // Clears dateTimeCorrupt and the computed and post-processed marks of the
  // date/time field, so that the next read derives it again.
  void ResetDateTimeCorruption(ThreadStruct &ts);

  // --- The filter passes (log_entry_filter.cpp).
  // The parsing pass (the log format's expression, then the log parsing
  // filters) or the log-filter pass (the date/time checks, the screen
  // report, then the log filters): -99, -98 or -97; filterResult keeps
  // the result of every filter run and of the default acceptance.  -97
  // with the error set on failure.
  LogFilterResult Filter_E(ThreadStruct &ts, bool parsingPass);
  // The hook between the two passes; does nothing.
  void ProcessBeforeFiltering_E(ThreadStruct &ts);
  // The last changes of an accepted entry's values: the host loses a final
  // ".", a left-to-right hierarchy value ending in its divider gets the
  // default-page item "{default}" below it.
  void ProcessAfterFiltering_E(ThreadStruct &ts);
  // Expires the collected entries older than collected_entry_lifespan
  // (every one with all): each gets the log-filter pass and goes on when
  // it is accepted (hits_collected.cpp).
  static void ExpireOldCollectedEntries_E(ThreadStruct &ts, bool all);

  char *line = nullptr;  // NUL-terminated copy of the log line
  unsigned long lineCapacity = 0;
  unsigned long numFieldSlots = 0;  // fields the per-field arrays hold; never shrinks
  char **fieldValues = nullptr;
  unsigned long *fieldCapacities = nullptr;
  bool *fieldComputed = nullptr;
  bool *fieldPostProcessed = nullptr;
  bool dateTimeCorrupt = false;
  int64_t dateTimeSeconds = 0;  // 0: not computed for this line
  LogFilterResult filterResult = kGotoNextFilter;
  // A collected entry taken out of the map: its parsing-filter pass is
  // replaced by filterResult.
  bool alreadyFiltered = false;
  bool accepted = false;
  bool collected = false;            // the collected-entry map owns it
  unsigned long collectedStamp = 0;  // the run's entriesRead when last touched

  // Per-line state of the derived fields (processing/derived_fields.h),
  // cleared by Reset.
  char dnsIPText[16] = "";  // the IP text of a host the DNS stage replaced by its name
  bool isSpider = false;    // the agent is a known spider (kept for the whole line)
  bool isWorm = false;      // the page is a known worm (kept for the whole line)
  // Results of the user-agent parse: temporary strings or fixed texts.
  const char *browserName = nullptr;
  const char *browserVersion = nullptr;
  const char *operatingSystem = nullptr;
  // The query of a screen report (its first 99 characters) and its parts.
  char screenInfoQuery[100] = "";
  char screenWidth[6] = "";
  char screenHeight[6] = "";
  char screenDepth[8] = "";

 private:
  // Grows the arrays to count slots, new buffers of 50 bytes, new marks clear.
  void GrowFieldArrays_E(ThreadStruct &ts, unsigned long count, bool first);
};

// What the entry reaches of the line reader, the derived-field computations
// and the log-field definitions, which are built after it.  Filled once at
// start-up, before a second thread runs.
struct LogEntryFieldHooks {
  // Computes field of entry from its line or from other fields and stores
  // it (StoreField_E); leaves it uncomputed when the line gives no value.
  // Until it is registered, reading a field that nothing stored fails with
  // "splitting log lines into fields is not available yet".
  void (*ComputeField_E)(ThreadStruct &ts, LogEntry &entry, long field) = nullptr;
  // Post-processes a computed value in place (normalised dates, trimmed
  // texts).  Registered together with ComputeField_E; while it is missing,
  // values stay as stored.
  void (*PostProcessField_E)(ThreadStruct &ts, LogEntry &entry, long field) = nullptr;
  // The two log fields a log field is computed from, -1 each for a field
  // read from the line.  Setting a field needs it whenever the profile has
  // log fields.
  void (*LogFieldSources)(LogFieldInfo *field, long &first, long &second) = nullptr;
  // The derived-field computations (derived_fields.h): computes field and
  // returns true when it is a derived field, false for any other field.
  // While it is missing, a derived field fails with "computing derived log
  // fields is not available yet".
  bool (*ComputeDerivedField_E)(ThreadStruct &ts, LogEntry &entry, long field) = nullptr;
  // Stores the screen fields from the screen-report query the entry keeps
  // (post-processing of the page field); nothing while it is missing.
  void (*ComputeScreenInfo_E)(ThreadStruct &ts, LogEntry &entry) = nullptr;
  // Looks up the dictionary texts the derived fields store for "none",
  // once per run before a second thread runs; nothing while it is missing.
  void (*LookUpSpecialNameTexts_E)(ThreadStruct &ts) = nullptr;
};

extern LogEntryFieldHooks logEntryFieldHooks;

// An entry of the GlobalsStruct's pool reset to line, or a new one when the
// pool is empty; null with the error set on failure.
LogEntry *TakeLogEntryFromPool_E(ThreadStruct &ts, const char *line);
// Gives an entry back to the pool of the thread's GlobalsStruct.
void ReturnLogEntryToPool(ThreadStruct &ts, LogEntry *entry);
// Deletes every entry of the pool (the end of a run).
void DeleteLogEntryPool(GlobalsStruct &globals);

// Sets one field of the collected entry under key, making the entry (from
// the pool, reset to an empty line, marked collected) when the key is new;
// stamps it with the run's count of read lines.
void SetCollectedField_E(ThreadStruct &ts, const char *key, unsigned long field, const char *value);
// The collected entry under key, or null; stamps it.  With takeOut the key
// leaves the map and the entry, marked already filtered and no longer
// collected, is the caller's to process (it goes back to the pool after).
LogEntry *GetCollectedLogEntry(ThreadStruct &ts, const char *key, bool takeOut);
// Moves the entry under oldKey to newKey and stamps it; nothing when oldKey
// has none.  An entry displaced from newKey goes back to the pool.
void RekeyCollectedLogEntry(ThreadStruct &ts, const char *oldKey, const char *newKey);
// The number of collected entries.
unsigned long CollectedEntryCount(GlobalsStruct &globals);
// Returns every collected entry to the pool and deletes the map (the end of
// a run, or a state being freed).
void ReleaseCollectedEntries(ThreadStruct &ts);

// Fills the log filters' seams to the entries (logfilter/log_entry_hooks.h).
// Called once by main at start-up.
void RegisterLogEntryHooks();
