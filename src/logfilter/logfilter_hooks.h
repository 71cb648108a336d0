// The seams through which the log filters reach log processing.
//
// Filters run on log entries, and the collected-entry statements keep
// entries across lines and hand them on for processing; entries and their
// processing belong to log processing, which is built after the filters and
// whose headers the filters never include.  Log processing fills
// `logFilterHooks` once at start-up (RegisterLogEntryHooks), before a second
// thread runs.  A statement that needs a member that is still null fails
// with "<what> is not available yet", never with a made-up
// result.
#pragma once

#include <string_view>

#include "core/hooks.h"

struct ThreadStruct;
class LogEntry;

struct LogFilterHooks {
  // --- One entry (LogEntry).
  // The value of log field n ("unknown" for -1), valid until the field is
  // set again or the entry is reset; "" with the error set on failure.
  const char *(*GetFieldByLogFieldNum_E)(ThreadStruct &ts, LogEntry &entry, long field) = nullptr;
  // The same value with its length (the text still ends in NUL).
  std::string_view (*GetFieldView_E)(ThreadStruct &ts, LogEntry &entry, long field) = nullptr;
  // Stores a copy of value as field n and marks the fields derived from it
  // for computing again; a bad number raises "{ERROR_INTERNAL_MISC}".
  void (*SetFieldByLogFieldNum)(ThreadStruct &ts, LogEntry &entry, long field, const char *value) = nullptr;
  // The entry's NUL-terminated line.
  const char *(*Line)(LogEntry &entry) = nullptr;
  // Makes the entry hold a new line; every field is computed again.
  void (*Reset)(ThreadStruct &ts, LogEntry &entry, const char *line) = nullptr;
  void (*SetFilterResult)(LogEntry &entry, long result) = nullptr;
  void (*MarkAlreadyFiltered)(LogEntry &entry) = nullptr;
  bool (*DateTimeCorrupt)(LogEntry &entry) = nullptr;
  void (*ResetDateTimeCorruption)(ThreadStruct &ts, LogEntry &entry) = nullptr;
  // Whether log field n is computed from other fields.
  bool (*LogFieldIsDerived)(ThreadStruct &ts, long field) = nullptr;

  // --- Collected entries.
  void (*SetCollectedField_E)(ThreadStruct &ts, const char *key, unsigned long field,
                              const char *value) = nullptr;
  LogEntry *(*GetCollectedLogEntry)(ThreadStruct &ts, const char *key, bool takeOut) = nullptr;
  void (*RekeyCollectedLogEntry)(ThreadStruct &ts, const char *oldKey, const char *newKey) = nullptr;
  // Processes an entry as a fresh line (date checks, the log filters, the
  // database); releases the thread's temporary strings first.
  void (*ProcessFreshLogEntry_E)(ThreadStruct &ts, LogEntry *entry) = nullptr;
};

extern LogFilterHooks logFilterHooks;

// Fails (returns value) with "<what> is not available yet" when
// logFilterHooks.member is not registered.
#define REQUIRE_LOGFILTER_HOOK(ts, member, what, value)   \
  do {                                                    \
    if (!logFilterHooks.member) {                         \
      RaiseHookMissing((ts), (what), __FILE__, __LINE__); \
      return value;                                       \
    }                                                     \
  } while (0)

// --- The entry operations the statements use, each failing clearly while
// log processing has not registered.

inline const char *EntryField_E(ThreadStruct &ts, LogEntry &entry, long field) {
  REQUIRE_LOGFILTER_HOOK(ts, GetFieldByLogFieldNum_E, "reading log entries", "");
  return logFilterHooks.GetFieldByLogFieldNum_E(ts, entry, field);
}

inline std::string_view EntryFieldView_E(ThreadStruct &ts, LogEntry &entry, long field) {
  REQUIRE_LOGFILTER_HOOK(ts, GetFieldView_E, "reading log entries", "");
  return logFilterHooks.GetFieldView_E(ts, entry, field);
}

inline void SetEntryField_E(ThreadStruct &ts, LogEntry &entry, long field, const char *value) {
  REQUIRE_LOGFILTER_HOOK(ts, SetFieldByLogFieldNum, "changing log entries", );
  logFilterHooks.SetFieldByLogFieldNum(ts, entry, field, value);
}

inline const char *EntryLine_E(ThreadStruct &ts, LogEntry &entry) {
  REQUIRE_LOGFILTER_HOOK(ts, Line, "reading log entries", "");
  return logFilterHooks.Line(entry);
}

inline void ResetEntry_E(ThreadStruct &ts, LogEntry &entry, const char *line) {
  REQUIRE_LOGFILTER_HOOK(ts, Reset, "changing log entries", );
  logFilterHooks.Reset(ts, entry, line);
}
