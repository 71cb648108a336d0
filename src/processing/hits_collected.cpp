// The expiry of collected entries is not in this program yet: it fails
// with a plain message until it is built.
#include "core/hooks.h"
#include "processing/log_entry.h"
#include "processing/processing_hooks.h"

void LogEntry::ExpireOldCollectedEntries_E(ThreadStruct &ts, bool) {
  RaiseHookMissing(ts, kExpiryMissing, __FILE__, __LINE__);
}
