// Splitting each visitor's hits into visits, the session filter and the
// visitor statistics of a session analysis.
#include <regex.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "control/progress_bar.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/page_regexp.h"
#include "core/pithreads.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/itemnums.h"
#include "language/docs.h"
#include "options/field_roles.h"
#include "reports/page_descriptor.h"
#include "sessions/session.h"
#include "sessions/sessions_info.h"

namespace {

// The visits made so far, owned until they become the sessions of the
// analysis; the array grows by doubling like the per-visitor one.
class VisitList {
 public:
  ~VisitList() {
    for (uint32_t n = 0; n < count; n++) delete visits[n];
    quarvel_free(visits);
  }
  bool Init_E(ThreadStruct &ts, uint32_t slots) {
    capacity = std::max<uint32_t>(slots, 1);
    visits = static_cast<Session **>(
        quarvel_malloc_E(ts, (static_cast<unsigned long>(capacity) + 1) * sizeof(Session *),
                         "allocating split session information array"));
    return visits != nullptr;
  }
  bool Append_E(ThreadStruct &ts, Session *visit) {
    if (count == capacity) {
      uint32_t grown = capacity * 2;
      void *bigger =
          quarvel_realloc_E(ts, visits, (static_cast<unsigned long>(grown) + 1) * sizeof(Session *),
                            "reallocating split session information array");
      if (!bigger) return false;
      visits = static_cast<Session **>(bigger);
      capacity = grown;
    }
    visits[count++] = visit;
    return true;
  }
  // Deletes the last visit.
  void DropLast() {
    delete visits[--count];
    visits[count] = nullptr;
  }
  Session *Last() const { return count ? visits[count - 1] : nullptr; }

  Session **visits = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

// Drops the last visit when it lasted longer than max_session_duration.
void SettleLastVisit(const ConfigStruct &c, VisitList &list, int64_t lowest, int64_t highest) {
  if (!list.Last()) return;
  if (c.max_session_duration != 0 && highest - lowest > c.max_session_duration) list.DropLast();
}

// The logout flag of every page item (pages + 3 entries); empty when no
// logout expression is set.
bool FindLogoutPages_E(ThreadStruct &ts, std::vector<char> &logout) {
  const ConfigStruct &c = *ts.config;
  if (c.session_logout_regexp.empty()) return true;
  long pageField = DBFieldNum(*ts.globals, kPageDBField);
  uint32_t pages = NumItems(ts, pageField);
  PageRegexp expression;
  if (!expression.Compile_E(ts, c.session_logout_regexp)) return false;
  logout.assign(static_cast<size_t>(pages) + 3, 0);
  for (uint32_t item = 1; item <= pages; item++) {
    const char *text = GetItemFromNum_E(ts, pageField, item);
    if (ts.errorOccurred) break;
    logout[item] = expression.Matches(ts, text);
  }
  CHECK_E(ts, false);
  return true;
}

// Writes text and value on the error stream and fails.
void FailOnUnknown(ThreadStruct &ts, const char *text, const sstring &value) {
  ts.errorStream << text << value.c_str() << "\n";
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
}

void ComputeVisitorStatistics_E(ThreadStruct &ts, SessionsInfo &info) {
  long visitorField = DBFieldNum(*ts.globals, kVisitorIdDBField);
  uint32_t visitors = NumItems(ts, visitorField);
  std::vector<uint32_t> visits(static_cast<size_t>(visitors) + 2, 0);
  for (uint32_t n = 0; n < info.numSessions; n++) {
    uint32_t visitor = info.sessions[n]->visitor;
    if (visitor < visits.size()) visits[visitor]++;
  }
  std::vector<uint32_t> counts;
  for (uint32_t visitor = 1; visitor <= visitors; visitor++) {
    uint32_t c = visits[visitor];
    if (c == 0) continue;
    info.visitorsWithSessions++;
    if (c == 1) {
      info.oneSessionVisitors++;
    } else {
      info.repeatVisitors++;
      if (c == 2)
        info.twoSessionVisitors++;
      else if (c == 3)
        info.threeSessionVisitors++;
      else if (c == 4)
        info.fourSessionVisitors++;
      else if (c == 5)
        info.fiveSessionVisitors++;
      else
        info.moreSessionVisitors++;
    }
    info.averageSessionsPerVisitor += c;
    counts.push_back(c);
  }
  if (info.visitorsWithSessions) info.averageSessionsPerVisitor /= info.visitorsWithSessions;
  std::sort(counts.begin(), counts.end());
  size_t n = counts.size();
  if (n == 0)
    info.medianSessionsPerVisitor = 0;
  else if (n % 2 == 1)
    info.medianSessionsPerVisitor = counts[n / 2];
  else
    info.medianSessionsPerVisitor = (static_cast<double>(counts[n / 2 - 1]) + counts[n / 2]) * 0.5;
}

}  // namespace

void SplitSessions_E(ThreadStruct &ts, const PageDescriptor &, SessionsInfo &info, bool applyFilters) {
  ConfigStruct &c = *ts.config;
  c.session_information_filters.ReplaceAll_E(ts, "-_DQUOTE_-", "\"");
  CHECK_E_VOID(ts);
  info.visitorsWithSessions = info.oneSessionVisitors = info.twoSessionVisitors = info.threeSessionVisitors =
      0;
  info.fourSessionVisitors = info.fiveSessionVisitors = info.moreSessionVisitors = info.repeatVisitors = 0;
  info.averageSessionsPerVisitor = info.medianSessionsPerVisitor = info.totalSessionPageViews = 0;
  if (info.numSessions == 0) return;  // no visitor: nothing to split or filter
  const sstring filter = c.session_information_filters;
  long visitorField = DBFieldNum(*ts.globals, kVisitorIdDBField);
  long pageField = DBFieldNum(*ts.globals, kPageDBField);

  std::vector<char> logout;
  FindLogoutPages_E(ts, logout);
  CHECK_E_VOID(ts);
  // The visitor filter; a visitor the database does not hold is an error,
  // one without hits under the page leaves no visit.
  bool visitorFiltered = false;
  uint32_t filterVisitor = 0;
  if (applyFilters && filter.startsWith("visitorid:")) {
    sstring value = filter.substr(10);
    bool exists = ItemExists_E(ts, visitorField, value.c_str());
    CHECK_E_VOID(ts);
    if (!exists) {
      FailOnUnknown(ts, "Unknown visitor id specified in sessions filter: ", value);
      return;
    }
    filterVisitor = GetNumFromItem_E(ts, visitorField, value.c_str());
    CHECK_E_VOID(ts);
    visitorFiltered = true;
  }

  // The visits' hits: written over the per-visitor hits in place when
  // those lie in the arena in list order (a visit never stores more hits
  // than its visitor has read so far, so writing never overtakes reading),
  // otherwise into an arena of their own.
  SessionHit *out = info.visitorsInArena ? info.hitArena : nullptr;
  SessionHit *ownArena = nullptr;
  struct FreeOnExit {
    SessionHit *&block;
    ~FreeOnExit() { quarvel_free(block); }
  } freeOwnArena{ownArena};
  if (!out) {
    uint64_t total = 0;
    for (uint32_t v = 0; v < info.numSessions; v++)
      if (info.sessions[v]) total += info.sessions[v]->numHits;
    ownArena = static_cast<SessionHit *>(
        quarvel_malloc_E(ts, static_cast<unsigned long>(std::max<uint64_t>(total, 1) * sizeof(SessionHit)),
                         "allocating session hits buffer"));
    if (!ownArena) return;
    out = ownArena;
  }
  DatabaseInfo *db = GetDatabaseInfo(ts);
  auto notePeak = [&]() {
    if (db) info.peakCharge = std::max(info.peakCharge, db->sessionsMemoryUsage);
  };
  // SessionMemoryOver, its DatabaseInfo found once (it is asked once a hit).
  auto memoryOver = [&]() {
    return db && (static_cast<double>(db->sessionsMemoryUsage) > db->maximumSessionMemory ||
                  (db->sessionsInfo && db->sessionsInfo->memoryExceeded));
  };

  VisitList list;
  if (!list.Init_E(ts, info.sessionsCapacity * 2)) return;
  const bool progress = SessionProgressShown(ts);
  if (progress) {
    char *title = ProcessDocPage_E(ts, "Splitting sessions");
    CHECK_E_VOID(ts);
    StartProgressBar(ts, title, static_cast<double>(info.numSessions));
  }
  // The end of the hits of the visits kept so far.
  auto keptEnd = [&]() -> uint64_t {
    const Session *last = list.Last();
    return last ? static_cast<uint64_t>(last->hits - out) + last->numHits : 0;
  };
  int64_t lowest = 0, highest = 0;
  for (uint32_t v = 0; v < info.numSessions; v++) {
    Session *visitorSession = info.sessions[v];
    if (!visitorSession) continue;
    // The progress (and a cancel) once per block of visitors.
    if (progress && v % 256 == 0) {
      DoAdvanceProgressBar_E(ts, static_cast<double>(v));
      CHECK_E_VOID(ts);
    }
    if (visitorFiltered && visitorSession->visitor != filterVisitor) continue;
    Session *visit = nullptr;
    uint32_t lastPage = 0;
    bool previousLogout = false, hasPrevious = false;
    int64_t previousTime = 0;
    const uint32_t visitor = visitorSession->visitor;
    if (visitorSession->numHits && visitor < info.numVisitorFlags) info.visitorsSeen[visitor] = 1;
    for (uint32_t h = 0; h < visitorSession->numHits; h++) {
      int64_t t = visitorSession->HitTime(h);
      uint32_t p = visitorSession->HitPage(h);
      bool due = visit == nullptr ||
                 (hasPrevious && c.session_timeout != 0 && t - previousTime > c.session_timeout) ||
                 previousLogout;
      if (due) {
        SettleLastVisit(c, list, lowest, highest);
        visit = new Session(ts, visitor, out + keptEnd(), Session::kInitialCapacity);
        notePeak();
        if (!list.Append_E(ts, visit)) {
          delete visit;
          return;
        }
        lowest = INT64_MAX;
        highest = 0;
        lastPage = 0;
        previousLogout = false;
        hasPrevious = false;
      }
      previousLogout = !logout.empty() && p < logout.size() && logout[p];
      if (p < info.numPageFlags) info.pagesSeen[p] = 1;
      if (p != lastPage) {
        visit->AddHit_E(t, p);
        CHECK_E_VOID(ts);
        notePeak();
        // The cap stops the split at once; the caller discards it all.  The
        // visits made so far are freed on the way out, which brings the
        // charge back under the cap: the mark keeps the build stopped.
        if (memoryOver()) {
          info.memoryExceeded = true;
          return;
        }
        lowest = std::min(lowest, t);
        highest = std::max(highest, t);
        lastPage = p;
      }
      previousTime = t;
      hasPrevious = true;
    }
    // This visitor's hits are split: release them now.
    delete visitorSession;
    info.sessions[v] = nullptr;
  }
  SettleLastVisit(c, list, lowest, highest);
  // The per-visitor sessions left are those the visitor filter skipped.
  for (uint32_t v = 0; v < info.numSessions; v++) {
    delete info.sessions[v];
    info.sessions[v] = nullptr;
  }
  quarvel_free(info.sessions);
  info.sessions = list.visits;
  info.numSessions = list.count;
  info.sessionsCapacity = list.capacity;
  list.visits = nullptr;
  list.count = 0;
  if (ownArena) {
    quarvel_free(info.hitArena);
    info.hitArena = ownArena;
    ownArena = nullptr;
  }
  info.visitorsInArena = false;
  if (progress) {
    FinishProgressBar_E(ts);
    CHECK_E_VOID(ts);
  }

  // The session-ID filter, whatever applyFilters says.
  if (filter.startsWith("sessionid:")) {
    sstring wanted = filter.substr(10);
    uint32_t found = info.numSessions;
    for (uint32_t n = 0; n < info.numSessions && found == info.numSessions; n++) {
      const char *id = info.sessions[n]->SessionID(ts);
      CHECK_E_VOID(ts);
      if (wanted == id) found = n;
    }
    if (found < info.numSessions) {
      Session *only = info.sessions[found];
      info.sessions[found] = nullptr;
      for (uint32_t n = 0; n < info.numSessions; n++) {
        delete info.sessions[n];
        info.sessions[n] = nullptr;
      }
      info.sessions[0] = only;
      info.numSessions = 1;
    } else {
      c.session_information_filters = "";
      SetStringConfigVar_E(ts, "session_information_filters", 0, "");
      CHECK_E_VOID(ts);
    }
  }
  // The page filter.
  if (applyFilters && filter.startsWith("contains:")) {
    sstring value = filter.substr(9);
    bool exists = ItemExists_E(ts, pageField, value.c_str());
    CHECK_E_VOID(ts);
    if (!exists) {
      FailOnUnknown(ts, "Unknown page specified in sessions filter: ", value);
      return;
    }
    uint32_t page = GetNumFromItem_E(ts, pageField, value.c_str());
    CHECK_E_VOID(ts);
    uint32_t kept = 0;
    for (uint32_t n = 0; n < info.numSessions; n++) {
      Session *visit = info.sessions[n];
      info.sessions[n] = nullptr;
      if (visit->ContainsPage(page))
        info.sessions[kept++] = visit;
      else
        delete visit;
    }
    info.numSessions = kept;
  }

  ComputeVisitorStatistics_E(ts, info);
  CHECK_E_VOID(ts);
  double pageViews = 0;
  for (uint32_t n = 0; n < info.numSessions; n++) pageViews += info.sessions[n]->numHits;
  info.totalSessionPageViews = pageViews;
}
