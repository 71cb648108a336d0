// LogEntry: one log line in processing, and the collected entries.
//
// An entry holds a copy of its line and one value buffer per log field of
// the profile (ConfigStruct::logFields, numbered by position).  No field is
// split out of the line before somebody asks for it: a read computes the
// field on first request, keeps it for the rest of the line and
// post-processes it once.  A field cut from the line is a view into a second
// copy of the line (cutLine) with a NUL after each such field, not a copy of
// its own; a value stored otherwise goes to the field's own buffer.  The
// log filters read and set fields; setting a field marks every field
// derived from it (a log field whose first or second source field it is)
// for computing again.  Entries are reused: the pool user resets an entry
// for each new line and the buffers survive, grown to twice the size
// needed, so a warm entry allocates nothing per line.
//
// Splitting the line is parse_log_entry.h's (the tokenizer and the
// regular-expression parse keep their state in the entry); the date and
// time normalisation is log_entry_dates.cpp's; the derived fields are
// computed by derived_fields.h through the dispatcher ComputeField_E.
//
// Collected entries are entries kept across lines under a key text (in the
// GlobalsStruct, made on first use), filled field by field by the
// collected-entry filter statements and finally taken out to be processed
// like a fresh line.  They come from and go back to the run's entry pool.
//
// An entry is used by one thread at a time; the collected-entry map belongs
// to the thread that runs the filters and has no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/thread_struct.h"
#include "logfilter/log_filter.h"

struct ThreadStruct;
struct GlobalsStruct;
class LogFieldInfo;
class PISocket;

// The longest normalised date, time or date/time text an entry keeps; a
// longer result (a time code that keeps the rest of its value) is cut.
inline constexpr unsigned long kNormalizedTextCapacity = 64;

class LogEntry {
 public:
  // Empty arrays, then Reset with the line.  Test the error flag afterwards.
  LogEntry(ThreadStruct &ts, const char *line);
  ~LogEntry();
  LogEntry(const LogEntry &) = delete;
  LogEntry &operator=(const LogEntry &) = delete;

  // Prepares the entry for a new line: copies the line (length bytes, which
  // hold no NUL; the first form measures it), forgets every
  // computed and post-processed value, the tokenizer and date state and the
  // per-line marks (collected, filterResult, regexpMismatch and the DNS
  // connection are their owners').  The first reset sizes the per-field
  // arrays to the profile's log fields.
  void Reset(ThreadStruct &ts, const char *newLine) { Reset(ts, newLine, std::strlen(newLine)); }
  void Reset(ThreadStruct &ts, const char *newLine, unsigned long length);
  // The two halves of Reset: the line reader copies the line only, and
  // leaves resetPending for the pipeline, which calls FinishReset first.
  void ResetLine(ThreadStruct &ts, const char *newLine, unsigned long length);
  void FinishReset(ThreadStruct &ts);
  // Makes this entry a copy of other as it stands: its line, every field
  // value with its computed and post-processed marks, the date state, the
  // filter result and marks, the host's resolved number.  What is read
  // from the line again (the tokenizer, the expression's groups, the
  // user-agent parse) starts afresh; the copy is not collected.
  void CopyFrom_E(ThreadStruct &ts, const LogEntry &other);
  // The value of log field n for this line: computed on first request,
  // "(empty)" when the line gives none, post-processed once; "unknown" for
  // field -1.  The text is the entry's own buffer, valid until the field is
  // stored again or the entry is reset.  "" with the error set on failure.
  const char *GetFieldByLogFieldNum_E(ThreadStruct &ts, long field) {
    // Many reads find the value ready: answered without a call.
    if (FieldReady(ts, field) || MakeFieldReady_E(ts, field)) return fieldValues[field];
    return field == -1 ? "unknown" : "";
  }
  // The same value with its length, kept since the value was stored (no
  // scan); the text still ends in NUL.
  std::string_view GetFieldView_E(ThreadStruct &ts, long field) {
    if (FieldReady(ts, field) || MakeFieldReady_E(ts, field))
      return std::string_view(fieldValues[field], fieldLengths[field]);
    return field == -1 ? "unknown" : "";
  }
  // The value field n holds now, as stored (computed or not), with its
  // length.  The field must be below numFieldSlots.
  std::string_view StoredFieldView(long field) const {
    return std::string_view(fieldValues[field], fieldLengths[field]);
  }
  // The value of log field n when it is ready to read (GetFieldView_E
  // would compute nothing), with true; false otherwise.
  bool ReadyFieldView(const ThreadStruct &ts, long field, std::string_view &value) const {
    if (!FieldReady(ts, field)) return false;
    value = StoredFieldView(field);
    return true;
  }
  // The value of the log field that database field n is built from.
  const char *GetFieldByDBFieldNum_E(ThreadStruct &ts, long dbField);
  // Stores a copy of value as field n and marks every field derived from n
  // for computing again (and post-processing again, so that a date/time
  // assembled from a changed date is normalised anew).  A number outside
  // the profile's log fields raises "{ERROR_INTERNAL_MISC}" and stores
  // nothing.
  void SetFieldByLogFieldNum(ThreadStruct &ts, long field, const char *value);
  // The raw store under the above: copies value into the field's own
  // buffer and marks the field computed (its post-processed mark stays).
  // Storing a field's value into itself does nothing.
  void StoreField_E(ThreadStruct &ts, long field, const char *value) {
    if (static_cast<unsigned long>(field) < numFieldSlots && value == fieldValues[field]) return;
    StoreField_E(ts, field, value, std::strlen(value));
  }
  // The same for a value of known length that need not end in NUL.
  void StoreField_E(ThreadStruct &ts, long field, const char *value, unsigned long length) {
    // The common store is made here: a value from outside the field's
    // buffer that fits in it.
    if (static_cast<unsigned long>(field) < numFieldSlots && length < fieldCapacities[field] &&
        !(value >= fieldBuffers[field] && value < fieldBuffers[field] + fieldCapacities[field]) &&
        !ts.errorOccurred.load(std::memory_order_relaxed)) {
      char *buffer = fieldBuffers[field];
      CopyValue(buffer, value, length);
      buffer[length] = '\0';
      fieldValues[field] = buffer;
      fieldLengths[field] = length;
      fieldComputed[field] = true;
      return;
    }
    StoreFieldElsewhere_E(ts, field, value, length);
  }
  void StoreField_E(ThreadStruct &ts, long field, std::string_view value) {
    StoreField_E(ts, field, value.data(), value.size());
  }
  // Cuts the stored value of field n (below numFieldSlots) to its first
  // length bytes, which it has: every edit of a value in place goes
  // through here or stores the value anew, so that its length stays right.
  void CutField(long field, unsigned long length) {
    fieldValues[field][length] = '\0';
    fieldLengths[field] = length;
  }
  // Whether field n already holds a value: the line's own, or one set
  // before the split reached it, which the split then leaves as it is.
  bool FieldHoldsValue(long field) const {
    return static_cast<unsigned long>(field) < numFieldSlots && fieldComputed[field];
  }
  // Grows the per-field arrays to the profile's current log-field count
  // when field is not below numFieldSlots.
  void EnsureFieldArrays_E(ThreadStruct &ts, long field) {
    if (static_cast<unsigned long>(field) >= numFieldSlots) GrowForField_E(ts, field);
  }
  // Computes a field that is not computed yet, or leaves it uncomputed when
  // the line gives no value for it.
  void ComputeField_E(ThreadStruct &ts, long field);
  // Clears dateTimeCorrupt, the normalisation caches and the computed and
  // post-processed marks of the date/time field, so that the next read
  // derives it again.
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

  // --- Splitting the line (parse_log_entry.cpp).
  // Fills the line fields up to the requested one: the log format's
  // expression, or the line's tokens from where the last request stopped
  // (the line is cut into its tokens at the first request).
  void TokenizeUntilField_E(ThreadStruct &ts, long field);
  // Cuts the whole line into lineTokens, in one pass, and puts the split
  // at the first of them.
  void CutLine(ThreadStruct &ts);
  // Applies log_file_format_regular_expression once per line; a line it
  // does not match sets regexpMismatch.
  void ParseWithRegexp_E(ThreadStruct &ts);
  // The one-time post-processing of a value: quotes, %XX escapes, the
  // normalised date/time with the date offset, the screen fields, "(empty)".
  void PostProcessField_E(ThreadStruct &ts, long field);

  // --- Dates and times (log_entry_dates.cpp).
  // The normalised "dd/Mon/yyyy hh:mm:ss" of the entry, or "{corrupt}";
  // cached for the line.
  const char *NormalizeDateTime_E(ThreadStruct &ts);
  // Seconds since 1970 of the date/time field (computed when needed), 0 for
  // a text that does not convert; cached in dateTimeSeconds.
  int64_t GetDateTimeTimeT_E(ThreadStruct &ts);
  // Makes every collected entry of the thread's GlobalsStruct compute its
  // date and date/time fields again (a new global date was found).
  static void ResetCollectedLogEntriesDate(ThreadStruct &ts);

  // NUL-terminated copy of the log line, followed by kLinePadding zero
  // bytes, so that the tokenizer may read a block of 16 bytes from any
  // place of the line.
  char *line = nullptr;
  static constexpr unsigned long kLinePadding = 16;
  unsigned long lineCapacity = 0;
  unsigned long lineLength = 0;
  // ResetLine took a new line and FinishReset has not yet run.
  bool resetPending = false;
  // The copy of the line that the cut fields are views into, lineCapacity
  // bytes after line in the same block; written by CutLine.
  char *cutLine = nullptr;
  unsigned long numFieldSlots = 0;  // fields the per-field arrays hold; never shrinks
  // The value of each field: its own buffer, a view into cutLine (which
  // in-place edits may shorten, never lengthen), or, while the field has no
  // buffer, the entry's empty text.
  char **fieldValues = nullptr;
  unsigned long *fieldLengths = nullptr;  // of each value, up to its NUL
  // Each field's own buffer, made when a value is first copied into it
  // (null until then, with capacity 0): most values are views.
  char **fieldBuffers = nullptr;
  unsigned long *fieldCapacities = nullptr;  // of the own buffers, each a multiple of 16 bytes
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
  unsigned long collectedStamp = 0;  // the run's processed-entry count when last touched

  // Tokenizer state (parse_log_entry.cpp).  A token is a stretch of the
  // line (or a fixed text), length bytes from text, with its index and
  // subindex and the log field it fills (-1 for none) by the index map of
  // tokensMapGeneration; not NUL-terminated; valid until the line changes.
  struct LineToken {
    const char *text;
    unsigned long length;
    long index, subindex;
    long field;
  };
  std::vector<LineToken> lineTokens;  // the line's tokens (the first lineTokenCount), once lineCut
  size_t lineTokenCount = 0;
  long tokensMapGeneration = 0;  // of the index map that gave the tokens their fields
  bool lineCut = false;
  size_t nextLineToken = 0;  // the first token the split has not stored yet
  // The first offset of cutLine after the views stored so far and their NULs.
  uintptr_t cutViewsEnd = 0;
  // Where the split stands: the index and subindex of the next token, or
  // after the last one; lineExhausted once every token was stored.
  bool lineExhausted = false;
  long tokenIndex = 0;
  long tokenSubindex = 0;
  long lineEndIndex = 0, lineEndSubindex = 0;
  bool regexpParsed = false;
  bool regexpMismatch = false;
  // The line's number among the lines of the run (0 for an entry of no
  // line of its own), and in the file it was read from (sourceName).
  uint64_t lineNumber = 0, fileLineNumber = 0;

  // The global date and the log file name in force when the line was
  // read (texts of the run state that live for the run); null outside a
  // run, when the GlobalsStruct's global date and the source's current name
  // count.
  const char *globalDate = nullptr;
  const char *sourceName = nullptr;

  // Normalisation caches of this line; the flags say whether each is set.
  char normalizedDate[kNormalizedTextCapacity] = "";
  char normalizedTime[kNormalizedTextCapacity] = "";
  char normalizedDateTime[2 * kNormalizedTextCapacity] = "";
  bool normalizedDateSet = false, normalizedTimeSet = false, normalizedDateTimeSet = false;

  // The reverse-DNS look-up of the entry (read_log_dns.cpp): the query's
  // socket (owned while set), the number and log field being resolved, the
  // entries waiting for the same answer (in arrival order) and when the
  // query was sent.  dnsIPText keeps the IP text of a host that was
  // replaced by its name.
  PISocket *dnsSocket = nullptr;
  uint32_t dnsIPNumber = 0;
  char dnsIPText[16] = "";
  long dnsField = 0;
  std::vector<LogEntry *> dnsWaitingEntries;
  int64_t dnsStartTime = 0;

  // Per-line state of the derived fields (processing/derived_fields.h),
  // cleared by Reset.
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
  // Whether field n is computed and post-processed for this line, so that
  // a read is its stored value (and no error is pending, which a read
  // reports).
  bool FieldReady(const ThreadStruct &ts, long field) const;
  // ComputeField_E's failures: a negative field number, the splitting
  // seam missing.
  void RaiseCannotCompute_E(ThreadStruct &ts, long field);
  // StoreField_E's other cases: a field beyond the arrays, a buffer to
  // grow, a value inside the buffer, an error pending.
  void StoreFieldElsewhere_E(ThreadStruct &ts, long field, const char *value, unsigned long length);
  // The reads above when the value is not ready: computes and
  // post-processes field n; false (the read answers "unknown" for field -1,
  // "" otherwise) when there is no value of the field to read.
  bool MakeFieldReady_E(ThreadStruct &ts, long field);
  // Puts the split at token next of lineTokens (or after the last one).
  void StandAt(size_t next);
  // Makes every field that is a view into cutLine an empty value of its
  // own buffer, or the empty text (cutLine is about to move).
  void DropCutLineViews();
  // Makes field n's value empty: its own buffer emptied, or the empty text
  // when it has none.
  void ClearFieldValue(unsigned long field) {
    char *value = fieldBuffers[field] ? fieldBuffers[field] : noValue_;
    value[0] = '\0';
    fieldValues[field] = value;
    fieldLengths[field] = 0;
  }
  // Grows the arrays to count slots, new fields without buffers, new marks clear.
  void GrowFieldArrays_E(ThreadStruct &ts, unsigned long count, bool first);
  // EnsureFieldArrays_E's growing.
  void GrowForField_E(ThreadStruct &ts, long field);
  // Works out, when the log fields changed since, the fields computed
  // from each of the first limit fields (by their own sources).
  // The list is the thread's, shared by the entries it handles: an entry
  // made for the pool works it out only when the fields changed.
  struct Dependents;
  static const Dependents &EnsureDependents(ThreadStruct &ts, unsigned long limit);
  // EnsureDependents' working out, apart so that the check before it
  // needs no registers saved.
  [[gnu::noinline]] static const Dependents &WorkOutDependents(ThreadStruct &ts, unsigned long limit,
                                                               long generation);

  // Copies the first and the last sizeof(Block) of length bytes, which
  // are at least that many and at most twice: every byte, once or twice.
  struct Block16 {
    char bytes[16];
  };
  template <class Block>
  static void CopyHeadAndTail(char *to, const char *from, unsigned long length) {
    Block head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + length - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + length - sizeof tail, &tail, sizeof tail);
  }
  // Copies length bytes of a value into a field's buffer (not overlapping
  // it).  A value of up to thirty-two bytes, the most usual, is copied
  // without a call, by two reads that may overlap within the value and
  // never reach past it.
  static void CopyValue(char *to, const char *from, unsigned long length) {
    if (length > 32) {
      std::memcpy(to, from, length);
    } else if (length > 16) {
      CopyHeadAndTail<Block16>(to, from, length);
    } else if (length >= 8) {
      CopyHeadAndTail<uint64_t>(to, from, length);
    } else if (length >= 4) {
      CopyHeadAndTail<uint32_t>(to, from, length);
    } else if (length > 0) {
      to[0] = from[0];
      to[length / 2] = from[length / 2];
      to[length - 1] = from[length - 1];
    }
  }

  // The value of every field without a buffer of its own and without a
  // view: sixteen zero bytes, so that a value may be read sixteen bytes at
  // a time; only ever written with its NUL.
  char noValue_[16] = {};
  // The first buffers of the fields, taken in the order values are first
  // copied from one block made at the first copy, so that an entry has one
  // allocation for them and touches only the bytes it uses; a field that
  // outgrows its place, or comes after the block is used up, has a buffer
  // of its own.
  static constexpr unsigned long kFirstBuffers = 24;
  char *firstBuffers_ = nullptr;
  unsigned long firstBuffersTaken_ = 0;
  // The next first buffer of the block (making the block at the first
  // call); null when it is used up, and null with the error set when the
  // block cannot be made.
  char *TakeFirstFieldBuffer_E(ThreadStruct &ts);
  // Frees a field's buffer unless it lies in the block of first buffers.
  void FreeFieldBuffer(char *buffer);
};

inline bool LogEntry::FieldReady(const ThreadStruct &ts, long field) const {
  return static_cast<unsigned long>(field) < numFieldSlots && fieldPostProcessed[field] && fieldComputed[field] &&
         !ts.errorOccurred.load(std::memory_order_relaxed);
}

// The normalised date ("dd/Mon/yyyy") and time ("hh:mm:ss") of the entry,
// each cached for the line; "{corrupt}" with dateTimeCorrupt set when the
// log's text does not fit its format.
const char *NormalizeLogDate_E(LogEntry &entry, ThreadStruct &ts);
const char *NormalizeLogTime_E(LogEntry &entry, ThreadStruct &ts);
// One text read by the profile's date (time) format code into out, which
// holds kNormalizedTextCapacity bytes; a text that does not fit writes
// "{corrupt}" and sets the entry's dateTimeCorrupt.  A code outside the
// tables raises "{ERROR_LOG_DATE_FORMAT}" ("{ERROR_UNKNOWN_TIME_FORMAT}").
void ParseLogDate_E(LogEntry &entry, ThreadStruct &ts, const char *value, char *out);
void ParseLogTime_E(LogEntry &entry, ThreadStruct &ts, const char *value, char *out);
// The same readers without an entry, for a given code and default year;
// false (out "{corrupt}") when the text does not fit, and false with
// unknownCode set for a code outside the tables.
bool ParseDateByCode(long code, const char *value, const char *defaultYear, char *out, bool &unknownCode);
bool ParseTimeByCode(long code, const char *value, char *out, bool &unknownCode);
// True for "dd/Mon/yyyy hh:mm:ss" naming a moment the calendar has: a
// known month, a day it has (the 29th of February in any year, whose year
// may be assumed), hours 0-23, minutes 0-59, seconds 0-60.
bool NormalizedDateTimeValid(const char *value);
// The seconds as "dd/Mon/yyyy hh:mm:ss" in universal time into out (at
// least 21 bytes); false when they cannot be broken down.
bool FormatSecondsAsDateTime(int64_t seconds, char *out);

// What the entry reaches of the line splitting, the derived-field
// computations and the log-field definitions.  RegisterLogEntryHooks fills
// the three with this subsystem's own functions; a test may put its own in
// place.  Filled once at start-up, before a second thread runs.
struct LogEntryFieldHooks {
  // Computes field of entry from its line or from other fields and stores
  // it (StoreField_E); leaves it uncomputed when the line gives no value.
  // While it is missing, reading a field that nothing stored fails with
  // "splitting log lines into fields is not available yet".
  void (*ComputeField_E)(ThreadStruct &ts, LogEntry &entry, long field) = nullptr;
  // Post-processes a computed value in place.  While it is missing, values
  // stay as stored.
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

inline void LogEntry::ComputeField_E(ThreadStruct &ts, long field) {
  if (field >= 0 && logEntryFieldHooks.ComputeField_E) {
    logEntryFieldHooks.ComputeField_E(ts, *this, field);
    return;
  }
  RaiseCannotCompute_E(ts, field);
}

// An entry of the run's pool reset to line, or a new one when the pool is
// empty; null with the error set on failure.  For the collected-entry
// statements, which make entries outside the line reader.
LogEntry *TakeLogEntryFromPool_E(ThreadStruct &ts, const char *line);
// Gives an entry back to the pool of the thread's GlobalsStruct.
void ReturnLogEntryToPool(ThreadStruct &ts, LogEntry *entry);
// Deletes every entry of the pool (the end of a run).
void DeleteLogEntryPool(GlobalsStruct &globals);

// Sets one field of the collected entry under key, making the entry (from
// the pool, reset to an empty line, marked collected) when the key is new;
// stamps it with the run's count of processed entries.
void SetCollectedField_E(ThreadStruct &ts, const char *key, unsigned long field, const char *value);
// The collected entry under key, or null; stamps it.  With takeOut the key
// leaves the map and the entry, marked already filtered and no longer
// collected, is the caller's to process (it goes back to the pool after).
LogEntry *GetCollectedLogEntry(ThreadStruct &ts, const char *key, bool takeOut);
// Moves the entry under oldKey to newKey and stamps it; nothing when oldKey
// has none.  An entry displaced from newKey is handed to the expiry, which
// filters and counts it like an expired entry.
void RekeyCollectedLogEntry(ThreadStruct &ts, const char *oldKey, const char *newKey);
// How often this thread has set, taken or re-keyed a collected entry.
unsigned long CollectedEntryUses();
// The number of collected entries.
unsigned long CollectedEntryCount(GlobalsStruct &globals);
// Calls fn on every collected entry in key order.
void ForEachCollectedEntry(GlobalsStruct &globals, void (*fn)(ThreadStruct &, LogEntry &), ThreadStruct &ts);
// Returns every collected entry to the pool and deletes the map (a state
// being freed; a run hands its entries to the expiry first).
void ReleaseCollectedEntries(ThreadStruct &ts);
// Deletes the map itself, not its entries (the pool deletes every entry it
// made), for a state being freed.
void ForgetCollectedEntryMap(GlobalsStruct &globals);
// Entries displaced by a re-key, waiting to be filtered and counted; the
// expiry takes them (and clears the list).
std::vector<LogEntry *> &DisplacedCollectedEntries(GlobalsStruct &globals);

// Marks the log filters' copies and sets whose field nothing of the run
// reads, so that running them makes nothing; every mark is taken back
// first, and a profile whose filters may read any field, or one not all
// compiled yet, marks none.  Made by each thread's first entry to be
// filtered once every filter is compiled (and again after any other
// compilation).
void MarkUnreadFilterTargets_E(ThreadStruct &ts);
// Marks the log filters that may run after the rest of the list: those
// that decide nothing and share no field with a later filter, where a hit
// adds nothing to the database.  A profile whose filters may read any
// field, or jump, marks none.  Made with MarkUnreadFilterTargets_E.
void MarkDeferredFilters_E(ThreadStruct &ts);
// Takes back the marks of both at the start of a run, so that each thread
// makes them again for it.
void ForgetFilterMarks(ThreadStruct &ts);

// Fills the log filters' seams to the entries (logfilter/logfilter_hooks.h)
// and the entry's own field hooks above.  Called once by main at start-up.
void RegisterLogEntryHooks();
