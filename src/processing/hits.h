// Marking hits and the stages that end the road of an accepted log entry:
// the declarations the entry pipeline calls, and the seams through which
// those stages reach the line splitting, the dates and the pipeline.
#pragma once

#include <cstdint>
#include <vector>

#include "logfilter/log_filter.h"

struct ThreadStruct;
class LogEntry;

// Marks the accepted entry: its visitor, its walkers, its bytes, its session
// record, then every cross-reference group.  With addHits false every level
// is still walked (items and subitems are made) but no hit is added.
// result is the entry's filter result (-99 page view, -98 hit).
void MarkHits_E(ThreadStruct &ts, LogEntry &entry, bool addHits, LogFilterResult result);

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
