// SessionsInfo: the session analysis of one profile's database for one
// statistics page, cached in DatabaseInfo::sessionsInfo.
//
// GetSessionsInfo_E builds it on demand from the raw session records that
// log processing appends under "RawSessionData/" of the database directory
// (one file per bottom-level date/time item, a sequence of gzip members of
// 12-byte records: time, visitor item, page item, each 32 bits
// little-endian): the hits of the days and pages under the page's limits
// are collected per visitor (ReadRawSessionData_E), split into visits
// (SplitSessions_E) and totalled (ComputeSessionTotals).
//
// Only a complete analysis is cached: a build stopped by the memory cap or
// by an error is discarded at once.  The cache key is the page filter text
// together with what shapes the analysis (the session filter, time-out,
// maximum duration, logout expression and applyFilters); a request with
// another key builds it again.
//
// The hit arrays of all sessions are charged to
// DatabaseInfo::sessionsMemoryUsage and held under
// DatabaseInfo::maximumSessionMemory (maximum_session_memory_usage).
#pragma once

#include <cstdint>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
class PageDescriptor;
class Session;
class DatabaseInfo;
struct SessionHit;

class SessionsInfo {
 public:
  // The slots of a new per-visitor array.
  static constexpr uint32_t kInitialSessionsCapacity = 100;

  // Empty analysis: counters 0, room for kInitialSessionsCapacity sessions
  // and a seen-flag per page and per visitor item.  On a failed allocation
  // the error stays set on ts; the object can still be deleted.
  explicit SessionsInfo(ThreadStruct &ts);
  // Deletes every session it lists.
  ~SessionsInfo();
  SessionsInfo(const SessionsInfo &) = delete;
  SessionsInfo &operator=(const SessionsInfo &) = delete;

  uint32_t visitorsWithSessions = 0;
  uint32_t oneSessionVisitors = 0;
  uint32_t twoSessionVisitors = 0;
  uint32_t threeSessionVisitors = 0;
  uint32_t fourSessionVisitors = 0;
  uint32_t fiveSessionVisitors = 0;
  uint32_t moreSessionVisitors = 0;  // more than five sessions
  double averageSessionsPerVisitor = 0;
  double medianSessionsPerVisitor = 0;
  double totalSessionDuration = 0;   // seconds, last minus first hit, summed
  double totalSessionPageViews = 0;  // stored hits of all visits (split)
  double totalSessionHits = 0;       // the same, summed by the totals
  // Before splitting: indexed by visitor item (slots 0 and 1 empty), then
  // compacted to the visitors with hits; after splitting one per visit, in
  // visitor item order and within a visitor in time order.  Owned.
  Session **sessions = nullptr;
  uint32_t numSessions = 0;
  uint32_t sessionsCapacity = 0;  // the array has one entry more
  uint32_t repeatVisitors = 0;    // visitors with more than one session
  // Flags by page item (0 .. page items + 1) and visitor item (0 ..
  // visitor items + 1) met by a hit of a visitor under analysis.  Owned.
  int *pagesSeen = nullptr;
  int *visitorsSeen = nullptr;
  uint32_t numPageFlags = 0;
  uint32_t numVisitorFlags = 0;
  // Set when the build passed the memory cap: its sessions are freed at
  // once, and the record stays only to answer CatchSessionMemoryOverflow
  // until a report shows the notice box.
  bool memoryExceeded = false;
  // The hits of the sessions made by reading and splitting: one array,
  // each session's hits a range of it (the sessions charge what growing
  // arrays of their own would hold).  Owned; freed after the sessions.
  SessionHit *hitArena = nullptr;
  // Set while the sessions are the per-visitor ones laid out in the arena
  // in list order (the split then writes the visits over them in place).
  bool visitorsInArena = false;
  // Sessions read back from a cache file are made in one block (owned).
  Session *sessionBlock = nullptr;
  uint32_t sessionBlockCount = 0;
  // The cache file the sessions' hits were read from, mapped privately: its
  // hit records are the sessions' arrays (unmapped after the sessions).
  void *fileMapping = nullptr;
  size_t fileMappingBytes = 0;
  // The highest charge the build reached (a cache of the analysis is used
  // only under a cap at least that high).
  uint64_t peakCharge = 0;
};

// Whether the profile's session memory is over maximum_session_memory_usage
// (equal is not over).  With show, also writes the notice box to the page
// and discards the cached analysis; false when writing the box fails (the
// error is set).
bool CatchSessionMemoryOverflow(ThreadStruct &ts, bool show);
// The same answer without show: cheap enough to ask once per hit.
bool SessionMemoryOver(ThreadStruct &ts);

// Makes DatabaseInfo::sessionsInfo the analysis of page, reusing the cached
// one when its key matches.  applyFilters lets the "visitorid:" and
// "contains:" session filters act (the session reports pass true).  The
// caller then checks the error flag and CatchSessionMemoryOverflow before
// reading DatabaseInfo::sessionsInfo.
void GetSessionsInfo_E(ThreadStruct &ts, const PageDescriptor &page, bool applyFilters);

// The steps of GetSessionsInfo_E, in its order.
// Collects per visitor the raw hits of the days and pages under page, each
// visitor's hits sorted by time; stops early when the cap is passed.  A day
// file that is not a gzip stream of whole records, or is missing where the
// database counts page views on its day (once it holds any session data),
// is "{ERROR_SESSION_DATA_DAMAGED}" naming it and the reason.
void ReadRawSessionData_E(ThreadStruct &ts, const PageDescriptor &page, SessionsInfo &info);
// The leaf flags of page's page limit (page items + 2 entries) and of its
// date/time limit (date/time items + 2).
void RawSessionFlags_E(ThreadStruct &ts, const PageDescriptor &page, std::vector<char> &pageFlags,
                       std::vector<char> &dayFlags);
// The folder of the raw session files of the live database, with a "/".
sstring RawSessionFolder(ThreadStruct &ts, DatabaseInfo &db);
// Adds one raw record to the per-visitor array; records on page or visitor
// items beyond the fields' counts, on page items 0 and 1 and of visitor
// items 0 and 1 are dropped.
void AddRawSessionHit_E(ThreadStruct &ts, SessionsInfo &info, unsigned long visitor, int64_t time,
                        unsigned long page);
// Turns the per-visitor sessions into visits: time-out, logout pages,
// maximum duration, the session filter, the visitor statistics.
void SplitSessions_E(ThreadStruct &ts, const PageDescriptor &page, SessionsInfo &info, bool applyFilters);
// totalSessionDuration and totalSessionHits over the sessions.
void ComputeSessionTotals(SessionsInfo &info);

// Deletes the cached analysis of globals' DatabaseInfo, if any.
void CleanUpSessionInfo_E(GlobalsStruct &globals);

// Whether the steps of the analysis show progress: only for a view of a
// single subview outside the static export.
bool SessionProgressShown(ThreadStruct &ts);

// The cache key of page's analysis: the page filter text and the options
// that shape the analysis.  Empty with the error set on failure.
sstring SessionsInfoKey_E(ThreadStruct &ts, const PageDescriptor &page, bool applyFilters);
