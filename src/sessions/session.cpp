/*
 * Keeps the growable hit array of one visit in step with the memory charged for it, and builds the
 * text that identifies the visit. A session either allocates and frees its own array or borrows
 * slots in an arena, and ownsHits decides between the two on growth and destruction. When capacity
 * changes, the old charge comes off the counter first and the new one goes on afterwards, because
 * Charge() is computed from the current fields. SessionID reads the first stored hit, so hits
 * added out of order need Sort first.
 */
#include "sessions/session.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/date_compare.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/smalloc.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/itemnums.h"
#include "options/field_roles.h"

// With 4096-byte pages, a block under 64 * 4096 = 262144 bytes is left alone.
void PrefaultBlock(void *block, unsigned long bytes) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (!block || bytes < 64 * page) return;
  // Rounds inward, since madvise needs a page-aligned start and must not reach memory beside the
  // block: with 4096-byte pages, 0x1003 becomes 0x2000.
  uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
  if (end <= start) return;
  // Comes before the populate call, so that the pages mapped there can already be large ones.
  madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#endif
}

Session::Session(ThreadStruct &ts, unsigned long visitorItem)
    : threadStruct(ts), visitor(static_cast<uint32_t>(visitorItem)), chargedTo(GetDatabaseInfo(ts)) {
  hits = static_cast<SessionHit *>(
      quarvel_malloc_E(ts, kInitialCapacity * sizeof(SessionHit), "allocating session hits buffer"));
  // hits is null here, so Charge() is 0 and the destructor takes nothing off the counter.
  if (!hits) return;
  capacity = kInitialCapacity;
  if (chargedTo) chargedTo->sessionsMemoryUsage += Charge();
}

Session::Session(ThreadStruct &ts, unsigned long visitorItem, SessionHit *slots, uint32_t slotsCharged)
    : threadStruct(ts),
      hits(slots),
      capacity(slotsCharged),
      visitor(static_cast<uint32_t>(visitorItem)),
      chargedTo(GetDatabaseInfo(ts)),
      ownsHits(false) {
  if (chargedTo && hits) chargedTo->sessionsMemoryUsage += Charge();
}

Session::~Session() {
  if (chargedTo) chargedTo->sessionsMemoryUsage -= Charge();
  if (ownsHits) quarvel_free(hits);
}

void Session::AddHit_E(int64_t time, unsigned long page) {
  if (!hits) {
    RAISE_INTERNAL_ERROR(threadStruct);
    return;
  }
  if (numHits == capacity && !ownsHits) {
    // The arena has the room: only the charge grows.
    if (chargedTo) chargedTo->sessionsMemoryUsage -= Charge();
    capacity *= 2;
    if (chargedTo) chargedTo->sessionsMemoryUsage += Charge();
  } else if (numHits == capacity) {
    uint32_t grown = capacity * 2;
    void *bigger =
        quarvel_realloc_E(threadStruct, hits, grown * sizeof(SessionHit), "reallocating session hits buffer");
    if (!bigger) return;  // the old array and its charge stay
    if (chargedTo) chargedTo->sessionsMemoryUsage -= Charge();
    hits = static_cast<SessionHit *>(bigger);
    capacity = grown;
    if (chargedTo) chargedTo->sessionsMemoryUsage += Charge();
  }
  hits[numHits].time = time;
  hits[numHits].page = static_cast<uint32_t>(page);
  numHits++;
}

bool Session::ContainsPage(unsigned long page) const {
  for (uint32_t n = 0; n < numHits; n++)
    if (hits[n].page == page) return true;
  return false;
}

void Session::Sort() {
  std::sort(hits, hits + numHits, [](const SessionHit &a, const SessionHit &b) { return a.time < b.time; });
}

const char *Session::SessionID(ThreadStruct &ts) const {
  return SessionID_E(ts, visitor, numHits ? hits[0].time : 0);
}

const char *Session::SessionID_E(ThreadStruct &ts, uint32_t visitor, int64_t start) {
  long field = DBFieldNum(*ts.globals, kVisitorIdDBField);
  const char *visitorText = GetItemFromNum_E(ts, field, visitor);
  CHECK_E(ts, emptyString);
  sstring id = visitorText;
  id += ":";
  const char *when = TimeTToDateTime_E(ts, start);
  CHECK_E(ts, emptyString);
  id += when;
  // id ends with this call, so the caller gets a copy from the temporary strings.
  char *copy = CopyToTempString_E(ts, id.c_str(), id.length());
  if (!copy) {
    CHECK_E(ts, emptyString);
    return emptyString;
  }
  return copy;
}
