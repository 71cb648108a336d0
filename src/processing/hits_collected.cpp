// The expiry of collected entries: an entry that was not accepted within
// collected_entry_lifespan processed entries (or any entry at the end of
// the log) gets the log-filter pass and, when that accepts it, goes on to
// the DNS stage or straight to the acceptance, like a fresh entry.
#include <map>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "processing/hits.h"
#include "processing/log_entry.h"

namespace {

// The collected-entry map of the GlobalsStruct, as log_entry.cpp keeps it.
typedef std::map<std::string, LogEntry *, std::less<>> CollectedEntryMap;

CollectedEntryMap *CollectedEntries(GlobalsStruct &globals) {
  return static_cast<CollectedEntryMap *>(globals.collectedEntries);
}

// Filters an expired entry and hands it on when it counts; otherwise, and
// after an acceptance that left it marked collected, it goes back to the
// pool.
void ExpireEntry_E(ThreadStruct &ts, LogEntry *entry) {
  const ConfigStruct &c = *ts.config;
  if (!entry->accepted) {
    LogFilterResult result = entry->Filter_E(ts, false);
    if (ts.errorOccurred) {
      entry->collected = false;
      ReturnLogEntryToPool(ts, entry);
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return;
    }
    bool counted = (result != kReject || c.look_up_ip_numbers_before_filtering) &&
                   (result == kAcceptAsPageView || c.count_hits || c.count_bandwidth ||
                    c.look_up_ip_numbers_before_filtering);
    if (counted && c.look_up_ip_numbers) {
      REQUIRE_SEAM(ts, entryStageHooks.SubmitForDNSLookup_E, "looking up the host names of log entries", );
      entry->collected = false;
      entryStageHooks.SubmitForDNSLookup_E(ts, entry);
      CHECK_E_VOID(ts);
      return;
    }
    if (counted) {
      REQUIRE_SEAM(ts, entryStageHooks.AcceptLogEntry_E, "adding log entries to the database", );
      entryStageHooks.AcceptLogEntry_E(ts, entry, result);
      CHECK_E_VOID(ts);
    }
  }
  entry->collected = false;
  ReturnLogEntryToPool(ts, entry);
}

bool Expired(uint64_t now, const LogEntry &entry, bool all, long lifespan) {
  return all || static_cast<unsigned long>(now - entry.collectedStamp) > static_cast<unsigned long>(lifespan);
}

}  // namespace

void LogEntry::ExpireOldCollectedEntries_E(ThreadStruct &ts, bool all) {
  GlobalsStruct &globals = *ts.globals;
  std::vector<LogEntry *> displaced;
  if (entryStageHooks.TakeDisplacedCollectedEntries)
    entryStageHooks.TakeDisplacedCollectedEntries(ts, displaced);
  for (size_t i = 0; i < displaced.size(); i++) {
    ExpireEntry_E(ts, displaced[i]);
    if (ts.errorOccurred) {
      // The entries not yet filtered go back unfiltered: the run stops.
      for (size_t j = i + 1; j < displaced.size(); j++) {
        displaced[j]->collected = false;
        ReturnLogEntryToPool(ts, displaced[j]);
      }
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return;
    }
  }
  const long lifespan = ts.config->collected_entry_lifespan;
  if (!CollectedEntries(globals) || (!all && lifespan == 0)) return;
  REQUIRE_SEAM(ts, entryStageHooks.ProcessedEntries, "expiring collected log entries", );
  const uint64_t now = entryStageHooks.ProcessedEntries(ts);
  // Walked in key order by key, not by iterator: the filters an expired
  // entry runs may collect, re-key or take out other entries meanwhile.
  std::string after;
  bool first = true;
  for (;;) {
    CollectedEntryMap *map = CollectedEntries(globals);
    if (!map) return;
    auto at = first ? map->begin() : map->upper_bound(after);
    while (at != map->end() && !Expired(now, *at->second, all, lifespan)) ++at;
    if (at == map->end()) return;
    after = at->first;
    first = false;
    LogEntry *entry = at->second;
    map->erase(at);
    ExpireEntry_E(ts, entry);
    CHECK_E_VOID(ts);
  }
}
