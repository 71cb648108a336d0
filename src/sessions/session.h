// Session: one visit of one visitor (the visitor's item number and the hits
// of the visit, each a time and a page, in time order).
//
// Session analysis uses the record twice: first one Session per visitor
// collects every raw hit of that visitor (sessions_info.h reads them); then
// splitting turns each of these into one Session per visit.  The hit array
// of every live Session is charged to DatabaseInfo::sessionsMemoryUsage of
// the profile it was made for: at every moment the counter is the sum of
// capacity * sizeof(SessionHit) over the live sessions, which is how the
// analysis is held under maximum_session_memory_usage.
//
// The sessions of a profile and its counter belong to one thread at a time,
// the one that builds or reads that profile's session analysis.
#pragma once

#include <cstdint>

struct ThreadStruct;
class DatabaseInfo;

// One hit of a visit.  The raw records carry the time in 32 bits, read
// unsigned (dates up to 2106); in memory it is 64-bit.
struct SessionHit {
  int64_t time;   // seconds since 1970 of the log's date/time, no time zone
  uint32_t page;  // item number in the page database field
};

// Asks the kernel to back a large block (hit arenas, session blocks) with
// large pages and to map it at once, instead of one fault per page on first
// touch; a hint only, without effect on smaller blocks or where unsupported.
void PrefaultBlock(void *block, unsigned long bytes);

class Session {
 public:
  // The slots of a new session's hit array.
  static constexpr uint32_t kInitialCapacity = 10;

  // Allocates room for kInitialCapacity hits and charges it.  When the
  // allocation fails the error stays set on ts, nothing is charged and the
  // session holds no array; the caller abandons its work and deletes it.
  Session(ThreadStruct &ts, unsigned long visitor);
  // A session whose hits live in a hit arena owned by the analysis (room
  // for every hit it will be given is already there): it charges capacity
  // slots, and grows its capacity (and charge) the same way, without moving
  // its hits.
  Session(ThreadStruct &ts, unsigned long visitor, SessionHit *slots, uint32_t capacity);
  // Returns the charge of the array it holds and frees it.
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Appends (time, page), doubling the array (and its charge) when full.
  // On a failed reallocation the hit is not stored and the error is set;
  // the charge still matches the array held.
  void AddHit_E(int64_t time, unsigned long page);
  // Whether a stored hit is on page.
  bool ContainsPage(unsigned long page) const;
  // Sorts the hits by ascending time (equal times in no defined order).
  void Sort();
  // The session identifier: the visitor's item text, ":" and the first
  // hit's time as "dd/Mon/yyyy hh:mm:ss".  In ts's temporary strings, valid
  // until its next ResetTempString.  Only for a session with hits.
  const char *SessionID(ThreadStruct &ts) const;
  // The identifier of a session of visitor whose first hit is at start.
  static const char *SessionID_E(ThreadStruct &ts, uint32_t visitor, int64_t start);

  // The capacity a session holding count hits has grown to: 10, doubled
  // until count fits.
  static uint32_t CapacityFor(uint32_t count) {
    uint32_t capacity = kInitialCapacity;
    while (capacity < count && capacity <= UINT32_MAX / 2) capacity *= 2;
    return capacity;
  }

  // The bytes this session charges now.
  uint64_t Charge() const { return hits ? static_cast<uint64_t>(capacity) * sizeof(SessionHit) : 0; }

  int64_t HitTime(uint32_t n) const { return hits[n].time; }
  uint32_t HitPage(uint32_t n) const { return hits[n].page; }
  int64_t FirstTime() const { return HitTime(0); }
  int64_t LastTime() const { return HitTime(numHits - 1); }

  ThreadStruct &threadStruct;
  SessionHit *hits = nullptr;  // numHits of capacity in use; owned unless in an arena
  uint32_t capacity = 0;
  uint32_t numHits = 0;
  uint32_t visitor = 0;  // item number in the visitor-ID field

 private:
  // The DatabaseInfo charged, taken when the session was made, so that the
  // charge returns to the same counter whichever thread deletes it.
  DatabaseInfo *chargedTo = nullptr;
  // False for a session whose hits live in the analysis's arena.
  bool ownsHits = true;
};
