// The seams of the log-reading run to the steps it drives but does not
// define: the filter passes, the marking of hits and the collected-entry
// expiry (the second half of log processing), and the statistics database.
//
// Each member is filled once at start-up, before a second thread runs: the
// log-processing steps by their own registration, the database members by
// RegisterLogReadingDatabase (processing/read_log_database.cpp).  A run that needs a member that is
// still null fails with "<what> is not available yet", never
// with a made-up result.
#pragma once

#include <cstdint>

#include "core/hooks.h"
#include "logfilter/log_filter.h"

struct ThreadStruct;
class LogEntry;

struct LogProcessingHooks {
  // --- Filter passes.
  // LogEntry::Filter_E: the parsing pass (true) or the log-filter pass;
  // -99, -98 or -97 (-97 with the error set on failure).
  LogFilterResult (*Filter_E)(ThreadStruct &ts, LogEntry &entry, bool parsingPass) = nullptr;
  // The last changes of the field values of an accepted entry.
  void (*ProcessAfterFiltering_E)(ThreadStruct &ts, LogEntry &entry) = nullptr;

  // --- Marking hits: one accepted entry into the thread's database
  // buffers (addHits false: items only).
  void (*MarkHits_E)(ThreadStruct &ts, LogEntry &entry, bool addHits, LogFilterResult result) = nullptr;

  // --- Collected entries: filters and counts the entries older than
  // collected_entry_lifespan (every one with all), and the entries that a
  // re-key displaced.
  void (*ExpireOldCollectedEntries_E)(ThreadStruct &ts, bool all) = nullptr;

  // --- Statistics database.
  // The segments of every cross-reference group.
  void (*CreateAllDatabases_E)(ThreadStruct &ts) = nullptr;
  // One small step of merging the buffered chunks; done when all are.
  void (*DoConsolidationStep_E)(ThreadStruct &ts, bool &done) = nullptr;
  // Writes the hit buffers (and session records) of every thread of
  // GlobalsStruct::threadStructs.
  void (*WriteDBMemoryBuffers_E)(ThreadStruct &ts) = nullptr;
  void (*WriteDatabaseData_E)(ThreadStruct &ts, bool rehash) = nullptr;
  // The item tables, hierarchies and the "config" and "info" files.
  void (*WriteDatabaseIndices_E)(ThreadStruct &ts) = nullptr;
  // Ends a rebuild written beside the existing database: the new database
  // replaces it (replace, or no database built yet) or is dropped.
  void (*EndFreshBuild_E)(ThreadStruct &ts, bool replace) = nullptr;
  // Removes the unfinished safe-update copy of a failed or cancelled run.
  void (*DropUnfinishedSafeUpdate)(ThreadStruct &ts) = nullptr;
  // Refuses an update whose database lacks a usable record of the log data
  // already read.
  void (*CheckSeenDataForUpdate_E)(ThreadStruct &ts) = nullptr;
  // An update in place has written everything it read: its marker goes.
  void (*EndInPlaceUpdate_E)(ThreadStruct &ts) = nullptr;
  // Makes child an item below parent in the field's hierarchy.
  void (*AddSubitem_E)(ThreadStruct &ts, long field, unsigned long parent, unsigned long child) = nullptr;
  // The hierarchy level of the value in the field (the root is 0).
  long (*ItemLevel_E)(ThreadStruct &ts, long field, const char *value) = nullptr;
  // Records the last-use time of the database state (every block read).
  void (*NoteDatabaseUse)(ThreadStruct &ts, int64_t now) = nullptr;
  // Records the modification time of the profile file (0: unreadable).
  void (*SetProfileFileTime)(ThreadStruct &ts, int64_t time) = nullptr;
  // Whether the run's thread is the only one using the item tables (the
  // single-threaded road): their locks and the subitem lock do nothing then.
  void (*SetItemTablesPrivate)(ThreadStruct &ts, bool onlyThisThread) = nullptr;
  // Clears the consolidation-finished mark before the final writing.
  void (*ClearConsolidationFinished)(ThreadStruct &ts) = nullptr;
  // Counts a timed-out DNS look-up in the database state.
  void (*CountDNSTimeout)(ThreadStruct &ts) = nullptr;
};

extern LogProcessingHooks logProcessingHooks;

// Fails (returns value) with "<what> is not available yet" when
// logProcessingHooks.member is not registered.
#define REQUIRE_PROCESSING_HOOK(ts, member, what, value) \
  REQUIRE_SEAM(ts, logProcessingHooks.member, what, value)
#define REQUIRE_PROCESSING_HOOK_VOID(ts, member, what) REQUIRE_PROCESSING_HOOK(ts, member, what, )

// The words of the missing capabilities.
inline constexpr char kFilterPassesMissing[] = "filtering log entries";
inline constexpr char kMarkingHitsMissing[] = "adding log entries to the database";
inline constexpr char kExpiryMissing[] = "expiring collected log entries";
inline constexpr char kDatabaseMissing[] = "building a database";
