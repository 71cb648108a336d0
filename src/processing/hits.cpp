// Marking hits is not in this program yet: the entry pipeline reaches it
// through MarkHits_E, which fails with a plain message until it is built.
#include "processing/hits.h"

#include "core/hooks.h"
#include "processing/log_entry.h"
#include "processing/processing_hooks.h"

EntryStageHooks entryStageHooks;

void MarkHits_E(ThreadStruct &ts, LogEntry &, bool, LogFilterResult) {
  RaiseHookMissing(ts, kMarkingHitsMissing, __FILE__, __LINE__);
}

void RegisterHitsHooks() {}
