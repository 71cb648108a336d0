// Marking hits, raw session records and the expiry of collected entries:
// the end of the road of an accepted log entry.
//
// MarkHits_E turns one accepted entry into database hits.  For every
// database field it sets the thread's SuperItems walker to the entry's
// value; then, for every cross-reference group, it adds one hit to the
// thread's buffer databases for every combination of the hierarchy levels
// of the group's fields (an odometer over the fields' levels, the first
// field turning fastest).  A page view of a database with session
// information also leaves a raw session record in the thread's session
// buffer; the buffer goes out in batches, one gzip member per day file
// under "RawSessionData/" of the database directory.
//
// Collected entries that outlive collected_entry_lifespan are expired by
// LogEntry::ExpireOldCollectedEntries_E (hits_collected.cpp): they get the
// log-filter pass and go on like accepted entries when it accepts them.
//
// Everything here runs on the thread that accepted the entry and uses that
// thread's walkers, scratch keys, hit buffers and session buffer (a block
// worker's item numbers are its own, database/provisional_items.h); the
// item tables and subitem lists are guarded by the DatabaseInfo's locks,
// the session files by its sessionDataLock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/errors.h"
#include "core/sstring.h"
#include "logfilter/log_filter.h"

struct ThreadStruct;
class LogEntry;

// --- Marking hits (hits.cpp).

// Keys queued before the thread adds them, buffer by buffer: a few
// thousand, so each buffer gets a run of them.
inline constexpr size_t kQueuedHitsFlush = 8192;
// Entries whose keys repeat the ones before queue few of them (runs): the
// queue is flushed after this many entries all the same, so the buffers
// are not left behind the log.
inline constexpr size_t kQueuedEntriesFlush = 2048;
// The entries whose counts the marking by value keeps by value before it
// queues them: fewer queued twice, for a few thousand values more a field.
// A thread whose memos keep a share of their size (ThreadStruct::cacheShift)
// takes the same share of it, but never fewer than kQueuedEntriesFlush.
inline constexpr size_t kValueMarksQueueEntries = 8192;

// Marks the accepted entry: its visitor, its walkers, its bytes, its session
// record, then every cross-reference group.  With addHits false every level
// is still walked (items and subitems are made) but no hit is added.
// result is the entry's filter result (-99 page view, -98 hit).
void MarkHits_E(ThreadStruct &ts, LogEntry &entry, bool addHits, LogFilterResult result);
// A profile whose cross-reference groups each hold one field, counting
// neither visitors nor sessions, is marked by value: each
// database field keeps the values it met with the keys of their walks, and
// an entry adds its counts to the value of each field (ValueMarks,
// ThreadStruct::valueMarks).  This queues the counts kept so (the thread's
// queue then adds them to its buffers, FlushQueuedHits_E): MarkHits_E does
// it every kValueMarksQueueEntries entries, and the writing of the buffers at
// the end of a run for every thread; a worker whose tables are merged
// before then calls it first.
void QueueMarksByValue_E(ThreadStruct &ts);
// Frees the values the thread's marking by value keeps (their counts queued
// first, QueueMarksByValue_E); the next entry starts afresh.
void ForgetMarksByValue(ThreadStruct &ts);
// Fetches into the cache, for every database field whose value the entry
// holds already, the memo slot its walker will read when MarkHits_E marks
// the entry: called on the marking thread while it marks the entry before,
// so that the slots, most of them outside the core's cache, arrive
// meanwhile.
void PrefetchMarkedValues(ThreadStruct &ts, LogEntry &entry);
// Each database field finds its log field (and keeps it), so that the
// threads that mark hits only read it: before they run, and again after a
// format line changed the log fields while they were idle.
void FindMarkedLogFields_E(ThreadStruct &ts);
// One group, every combination of its fields' levels; the walkers must have
// been set to the entry's values (MarkHits_E does that).
void AddHitToXRefGroup_E(ThreadStruct &ts, LogEntry &entry, uint64_t hits, uint64_t pageViews, double bytes,
                         uint32_t visitor, long group, bool addHits, LogFilterResult result);
// The entry's bytes: 0 unless count_bandwidth is on; the decimal value of
// the size field, 0 for a value with any other character ("-", "(empty)").
// Fails with "{ERROR_NO_SIZE_FIELD}" when bandwidth is counted and the log
// has no size field.
uint64_t GetEntryBytes_E(ThreadStruct &ts, LogEntry &entry);
// The item number of the entry's visitor id in the visitor-id database
// field (made when new); 0 when the database has no visitor-id field.
uint32_t GetEntryVisitorItem_E(ThreadStruct &ts, LogEntry &entry);
// The bytes of a size text: its decimal digits as a 64-bit number (a value
// beyond 64 bits stays the largest one); 0 for an empty text or a text with
// any other character.
uint64_t SizeTextBytes(const char *text);

// --- Raw session records (hits_sessions.cpp).

// The bytes of one record in a raw session file: time, visitor, page.
inline constexpr unsigned kRawSessionRecordBytes = 12;
// A dump is due when the buffer holds more records than this.
inline constexpr unsigned long kSessionBufferDumpThreshold = 500;

// Records a page view of the entry for session analysis; nothing when the
// database lacks a date/time, a page or a visitor-id field.
void RecordSessionHit_E(ThreadStruct &ts, LogEntry &entry, uint32_t visitor);
// Appends a record to the thread's buffer and writes the buffer when it is
// due (levelItem: the date/time item whose file receives the record).
void AddToSessionBuffer_E(ThreadStruct &ts, int64_t time, uint32_t visitor, uint32_t page,
                          uint32_t levelItem);
// Writes the thread's buffer when forced or when it holds more than
// kSessionBufferDumpThreshold records: each file of the buffer's records
// receives one new gzip member.  A file that cannot be opened fails with
// "{ERROR_WRITE_FILE}" and keeps its records (and those after) buffered.
void DumpSessionBufferIfNecessary_E(ThreadStruct &ts, bool force);
// The raw session file of a date/time item: the database directory in use,
// "RawSessionData/" and the item number.
sstring RawSessionFilePath(ThreadStruct &ts, uint32_t levelItem);

// --- Shared by the sources of these stages.

// Writes the expansion of a dictionary message (which ends its own lines)
// as one message of the verbose category, after the time-stamp prefix, with
// PARAM1, PARAM2 ... set to the parameters (made inert) first; nothing when
// the category is off.
void WriteProcessingTrace_E(ThreadStruct &ts, OutputType category, const char *key,
                            std::initializer_list<sstring> params);

// The item of the first (lowest kept) level of the thread's walker of
// database field f, which MarkHits_E has set to the entry's value; the
// walker is left restarted.
long FirstLevelItem_E(ThreadStruct &ts, long f);

// --- Seams to the stages built beside these (the line splitting, the date
// normalisation, the screen reports and the entry pipeline).  Filled once
// at start-up, before a second thread runs; an operation that needs a
// member still null fails with "<what> is not available yet".
struct EntryStageHooks {
  // Runs the log format's regular-expression parse of the entry's line
  // (once per line); false when the line does not match the expression.
  bool (*LineMatchesLogFormat_E)(ThreadStruct &ts, LogEntry &entry) = nullptr;
  // Seconds since 1970 of the entry's date/time, cached by the entry.
  int64_t (*GetDateTimeTimeT_E)(ThreadStruct &ts, LogEntry &entry) = nullptr;
  // Whether the run checks reject_entries_before and reject_entries_after
  // (either differs from its default).
  bool (*DateRangeActive)(ThreadStruct &ts) = nullptr;
  // The screen-report test of the log-filter pass.
  void (*CaptureScreenInfoRequest_E)(ThreadStruct &ts, LogEntry &entry) = nullptr;
  // The run's count of processed entries: the clock of collected entries.
  uint64_t (*ProcessedEntries)(ThreadStruct &ts) = nullptr;
  // The entry pipeline's hand-overs of an expired collected entry: the DNS
  // stage (which gives the entry back when its look-ups end) and the
  // acceptance.
  void (*SubmitForDNSLookup_E)(ThreadStruct &ts, LogEntry *entry) = nullptr;
  void (*AcceptLogEntry_E)(ThreadStruct &ts, LogEntry *entry, LogFilterResult result) = nullptr;
  // Moves the entries that a re-key displaced from their key, when the
  // collected entries keep them for the expiry, into out.  Null: a
  // displaced entry goes straight back to the pool.
  void (*TakeDisplacedCollectedEntries)(ThreadStruct &ts, std::vector<LogEntry *> &out) = nullptr;
};

extern EntryStageHooks entryStageHooks;

// Fills the statistics database's seam to the session buffer (the forced
// dump at the end of a run).  Called once by main at start-up.
void RegisterHitsHooks();
