// The filter passes are not in this program yet: the entry pipeline reaches
// them through these members, which fail with a plain message until they
// are built.
#include "core/hooks.h"
#include "processing/log_entry.h"
#include "processing/processing_hooks.h"

LogFilterResult LogEntry::Filter_E(ThreadStruct &ts, bool) {
  RaiseHookMissing(ts, kFilterPassesMissing, __FILE__, __LINE__);
  return kReject;
}

void LogEntry::ProcessBeforeFiltering_E(ThreadStruct &) {}

void LogEntry::ProcessAfterFiltering_E(ThreadStruct &ts) {
  RaiseHookMissing(ts, kFilterPassesMissing, __FILE__, __LINE__);
}
