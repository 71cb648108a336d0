#include "processing/log_entry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "logfilter/logfilter_hooks.h"
#include "options/field_roles.h"

LogEntryFieldHooks logEntryFieldHooks;

namespace {

constexpr unsigned long kFirstFieldCapacity = 50;

// Collected entries by key, compared byte for byte and looked up without
// copying the key.
typedef std::map<std::string, LogEntry *, std::less<>> CollectedEntryMap;

CollectedEntryMap *CollectedEntries(GlobalsStruct &globals, bool make) {
  if (!globals.collectedEntries && make) globals.collectedEntries = new CollectedEntryMap;
  return static_cast<CollectedEntryMap *>(globals.collectedEntries);
}

const bool deleterRegistered = (
    HookedDeleter<LogEntry>::Delete = [](LogEntry *entry) { delete entry; }, true);

// Grows block (which may be null) to size bytes; false with the error set
// on failure, when the block stays the caller's.
template <class T>
bool Grow_E(ThreadStruct &ts, T *&block, unsigned long size, const char *purpose) {
  void *grown = quarvel_realloc_E(ts, block, size, purpose);
  if (!grown) return false;
  block = static_cast<T *>(grown);
  return true;
}

}  // namespace

LogEntry::LogEntry(ThreadStruct &ts, const char *newLine) {
  (void)deleterRegistered;
  Reset(ts, newLine);
}

LogEntry::~LogEntry() {
  for (unsigned long i = 0; i < numFieldSlots; i++) quarvel_free(fieldValues[i]);
  quarvel_free(fieldValues);
  quarvel_free(fieldCapacities);
  quarvel_free(fieldComputed);
  quarvel_free(fieldPostProcessed);
  quarvel_free(line);
}

void LogEntry::GrowFieldArrays_E(ThreadStruct &ts, unsigned long count, bool first) {
  if (count <= numFieldSlots) return;
  if (!Grow_E(ts, fieldValues, count * sizeof(char *),
              first ? "allocating log entry fields" : "reallocating log entry fields") ||
      !Grow_E(ts, fieldCapacities, count * sizeof(unsigned long),
              first ? "allocating log entry fields buffers" : "reallocating log entry fields buffers") ||
      !Grow_E(ts, fieldComputed, count * sizeof(bool),
              first ? "allocating log entry fields buffer flags"
                    : "reallocating log entry fields buffer flags") ||
      !Grow_E(ts, fieldPostProcessed, count * sizeof(bool),
              first ? "allocating log entry fields postprocessed buffer flags"
                    : "reallocating log entry fields postprocessed buffer flags")) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  for (unsigned long i = numFieldSlots; i < count; i++) {
    char *buffer =
        static_cast<char *>(quarvel_malloc_E(ts, kFirstFieldCapacity, "allocating log entry field buffers"));
    CHECK_E_VOID(ts);
    buffer[0] = '\0';
    fieldValues[i] = buffer;
    fieldCapacities[i] = kFirstFieldCapacity;
    fieldComputed[i] = false;
    fieldPostProcessed[i] = false;
    numFieldSlots = i + 1;
  }
}

void LogEntry::Reset(ThreadStruct &ts, const char *newLine) {
  alreadyFiltered = false;
  accepted = false;
  collectedStamp = 0;

  unsigned long length = std::strlen(newLine);
  if (lineCapacity < length + 1) {
    // The new line may lie inside the old buffer: copy before freeing.
    char *buffer = static_cast<char *>(
        quarvel_malloc_E(ts, 2 * (length + 1),
                         line ? "Reallocating log entry line buffer" : "Allocating log entry line buffer"));
    CHECK_E_VOID(ts);
    std::memcpy(buffer, newLine, length + 1);
    quarvel_free(line);
    line = buffer;
    lineCapacity = 2 * (length + 1);
  } else {
    std::memmove(line, newLine, length + 1);
  }

  if (!fieldValues) {
    GrowFieldArrays_E(ts, static_cast<unsigned long>(LogFieldCount(ts)), true);
    CHECK_E_VOID(ts);
  }
  GlobalsStruct &globals = *ts.globals;
  for (LogFieldRole role : {kDateTimeLogField, kDateLogField, kTimeLogField}) {
    long field = LogFieldNum(globals, role);
    if (field >= 0 && static_cast<unsigned long>(field) < numFieldSlots) fieldValues[field][0] = '\0';
  }
  std::fill(fieldComputed, fieldComputed + numFieldSlots, false);
  std::fill(fieldPostProcessed, fieldPostProcessed + numFieldSlots, false);
  dateTimeSeconds = 0;
  dateTimeCorrupt = false;
  dnsIPText[0] = '\0';
  isSpider = isWorm = false;
  browserName = browserVersion = operatingSystem = nullptr;
  screenInfoQuery[0] = screenWidth[0] = screenHeight[0] = screenDepth[0] = '\0';
}

void LogEntry::EnsureFieldArrays_E(ThreadStruct &ts, long field) {
  if (static_cast<unsigned long>(field) < numFieldSlots) return;
  unsigned long count =
      std::max(static_cast<unsigned long>(LogFieldCount(ts)), static_cast<unsigned long>(field) + 1);
  GrowFieldArrays_E(ts, count, false);
}

void LogEntry::StoreField_E(ThreadStruct &ts, long field, const char *value) {
  if (field < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  EnsureFieldArrays_E(ts, field);
  CHECK_E_VOID(ts);
  char *&buffer = fieldValues[field];
  if (value == buffer) return;
  unsigned long length = std::strlen(value);
  bool inside = value > buffer && value < buffer + fieldCapacities[field];
  if (!inside && fieldCapacities[field] < length + 1) {
    char *grown =
        static_cast<char *>(quarvel_malloc_E(ts, 2 * (length + 1), "reallocating log entry field buffer"));
    CHECK_E_VOID(ts);
    quarvel_free(buffer);
    buffer = grown;
    fieldCapacities[field] = 2 * (length + 1);
  }
  std::memmove(buffer, value, length + 1);
  fieldComputed[field] = true;
}

void LogEntry::ComputeField_E(ThreadStruct &ts, long field) {
  if (field < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (!logEntryFieldHooks.ComputeField_E) {
    RaiseHookMissing(ts, "splitting log lines into fields", __FILE__, __LINE__);
    return;
  }
  logEntryFieldHooks.ComputeField_E(ts, *this, field);
}

const char *LogEntry::GetFieldByLogFieldNum_E(ThreadStruct &ts, long field) {
  if (field == -1) return "unknown";
  if (field < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return "";
  }
  EnsureFieldArrays_E(ts, field);
  CHECK_E(ts, "");
  if (!fieldComputed[field]) {
    ComputeField_E(ts, field);
    CHECK_E(ts, "");
    if (!fieldComputed[field]) {
      StoreField_E(ts, field, "(empty)");
      CHECK_E(ts, "");
    }
  }
  if (!fieldPostProcessed[field]) {
    if (logEntryFieldHooks.PostProcessField_E) {
      logEntryFieldHooks.PostProcessField_E(ts, *this, field);
      CHECK_E(ts, "");
    }
    fieldPostProcessed[field] = true;
  }
  return fieldValues[field];
}

void LogEntry::SetFieldByLogFieldNum(ThreadStruct &ts, long field, const char *value) {
  const long count = LogFieldCount(ts);
  if (field < 0 || field >= count) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  StoreField_E(ts, field, value);
  CHECK_E_VOID(ts);
  if (!logEntryFieldHooks.LogFieldSources) {
    RaiseHookMissing(ts, "the log field definitions", __FILE__, __LINE__);
    return;
  }
  std::vector<LogFieldInfo *> &fields = *ts.config->logFields;
  const unsigned long limit = std::min(numFieldSlots, static_cast<unsigned long>(count));
  for (unsigned long i = 0; i < limit; i++) {
    long first, second;
    logEntryFieldHooks.LogFieldSources(fields[i], first, second);
    if (first == field || second == field) fieldComputed[i] = false;
  }
}

void LogEntry::ResetDateTimeCorruption(ThreadStruct &ts) {
  dateTimeCorrupt = false;
  dateTimeSeconds = 0;
  long field = LogFieldNum(*ts.globals, kDateTimeLogField);
  if (field >= 0 && static_cast<unsigned long>(field) < numFieldSlots) {
    fieldComputed[field] = false;
    fieldPostProcessed[field] = false;
  }
}

// --- The pool

LogEntry *TakeLogEntryFromPool_E(ThreadStruct &ts, const char *line) {
  std::list<LogEntry *> &pool = *ts.globals->logEntryPool;
  LogEntry *entry;
  if (!pool.empty()) {
    entry = pool.front();
    pool.pop_front();
    entry->Reset(ts, line);
  } else {
    entry = new LogEntry(ts, line);
  }
  if (ts.errorOccurred) {
    ReturnLogEntryToPool(ts, entry);
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return nullptr;
  }
  return entry;
}

void ReturnLogEntryToPool(ThreadStruct &ts, LogEntry *entry) {
  ts.globals->logEntryPool->push_back(entry);
}

void DeleteLogEntryPool(GlobalsStruct &globals) {
  if (!globals.logEntryPool) return;
  for (LogEntry *entry : *globals.logEntryPool) delete entry;
  globals.logEntryPool->clear();
}

// --- Collected entries

void SetCollectedField_E(ThreadStruct &ts, const char *key, unsigned long field, const char *value) {
  CollectedEntryMap &map = *CollectedEntries(*ts.globals, true);
  auto found = map.find(std::string_view(key));
  LogEntry *entry;
  if (found != map.end()) {
    entry = found->second;
  } else {
    entry = TakeLogEntryFromPool_E(ts, "");
    CHECK_E_VOID(ts);
    entry->collected = true;
    map.emplace(key, entry);
  }
  entry->SetFieldByLogFieldNum(ts, static_cast<long>(field), value);
  CHECK_E_VOID(ts);
  entry->collectedStamp = static_cast<unsigned long>(ts.globals->entriesRead);
}

LogEntry *GetCollectedLogEntry(ThreadStruct &ts, const char *key, bool takeOut) {
  CollectedEntryMap *map = CollectedEntries(*ts.globals, false);
  if (!map) return nullptr;
  auto found = map->find(std::string_view(key));
  if (found == map->end()) return nullptr;
  LogEntry *entry = found->second;
  entry->collectedStamp = static_cast<unsigned long>(ts.globals->entriesRead);
  if (takeOut) {
    map->erase(found);
    entry->alreadyFiltered = true;
    entry->collected = false;
  }
  return entry;
}

void RekeyCollectedLogEntry(ThreadStruct &ts, const char *oldKey, const char *newKey) {
  CollectedEntryMap *map = CollectedEntries(*ts.globals, false);
  if (!map) return;
  auto found = map->find(std::string_view(oldKey));
  if (found == map->end()) return;
  LogEntry *entry = found->second;
  map->erase(found);
  auto displaced = map->find(std::string_view(newKey));
  if (displaced != map->end()) {
    displaced->second->collected = false;
    ReturnLogEntryToPool(ts, displaced->second);
    displaced->second = entry;
  } else {
    map->emplace(newKey, entry);
  }
  entry->collectedStamp = static_cast<unsigned long>(ts.globals->entriesRead);
}

unsigned long CollectedEntryCount(GlobalsStruct &globals) {
  CollectedEntryMap *map = CollectedEntries(globals, false);
  return map ? map->size() : 0;
}

void ReleaseCollectedEntries(ThreadStruct &ts) {
  CollectedEntryMap *map = CollectedEntries(*ts.globals, false);
  if (!map) return;
  for (auto &pair : *map) {
    pair.second->collected = false;
    ReturnLogEntryToPool(ts, pair.second);
  }
  delete map;
  ts.globals->collectedEntries = nullptr;
}

void RegisterLogEntryHooks() {
  logFilterHooks.GetFieldByLogFieldNum_E = [](ThreadStruct &ts, LogEntry &entry, long field) {
    return entry.GetFieldByLogFieldNum_E(ts, field);
  };
  logFilterHooks.SetFieldByLogFieldNum = [](ThreadStruct &ts, LogEntry &entry, long field,
                                            const char *value) {
    entry.SetFieldByLogFieldNum(ts, field, value);
  };
  logFilterHooks.Line = [](LogEntry &entry) -> const char * { return entry.line; };
  logFilterHooks.Reset = [](ThreadStruct &ts, LogEntry &entry, const char *line) { entry.Reset(ts, line); };
  logFilterHooks.SetFilterResult = [](LogEntry &entry, long result) { entry.filterResult = result; };
  logFilterHooks.MarkAlreadyFiltered = [](LogEntry &entry) { entry.alreadyFiltered = true; };
  logFilterHooks.DateTimeCorrupt = [](LogEntry &entry) { return entry.dateTimeCorrupt; };
  logFilterHooks.ResetDateTimeCorruption = [](ThreadStruct &ts, LogEntry &entry) {
    entry.ResetDateTimeCorruption(ts);
  };
  logFilterHooks.LogFieldIsDerived = [](ThreadStruct &ts, long field) {
    if (!logEntryFieldHooks.LogFieldSources || field < 0 || field >= LogFieldCount(ts)) return false;
    long first, second;
    logEntryFieldHooks.LogFieldSources((*ts.config->logFields)[static_cast<size_t>(field)], first, second);
    return first != -1;
  };
  logFilterHooks.SetCollectedField_E = SetCollectedField_E;
  logFilterHooks.GetCollectedLogEntry = GetCollectedLogEntry;
  logFilterHooks.RekeyCollectedLogEntry = RekeyCollectedLogEntry;
}
