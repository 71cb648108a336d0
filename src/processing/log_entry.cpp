#include "processing/log_entry.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "logfilter/logfilter_hooks.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "net/socket.h"
#include "options/field_roles.h"
#include "processing/hits.h"
#include "processing/parse_log_entry.h"
#include "processing/read_log.h"
#include "processing/read_log_blocks.h"
#include "processing/read_log_internal.h"

LogEntryFieldHooks logEntryFieldHooks;

namespace {

// The sources of a log field: the seam's own filling.
void LogFieldSourcesOf(LogFieldInfo *field, long &first, long &second) {
  first = field->derivedFrom;
  second = field->derivedFrom2;
}

// The post-processing seam's own filling; a read calls the entry's
// post-processing directly while the seam holds it.
void PostProcessOwnField_E(ThreadStruct &ts, LogEntry &entry, long field) {
  entry.PostProcessField_E(ts, field);
}

// Whether the first length bytes (at least one) of a field's value hold
// a "%": read sixteen bytes at a time where the machine can, which the
// own buffer's capacity (FieldCapacity) or the cut line's padding allows;
// bytes past the value do not count.
bool HoldsPercent(const char *value, unsigned long length) {
#ifdef __SSE2__
  const __m128i percent = _mm_set1_epi8('%');
  auto hits = [&](unsigned long offset) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(value + offset));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, percent)));
  };
  unsigned long offset = 0;
  for (; length - offset > 16; offset += 16)
    if (hits(offset)) return true;
  return (hits(offset) & ((1U << (length - offset)) - 1)) != 0;
#else
  return std::memchr(value, '%', length) != nullptr;
#endif
}

// Whether LogEntry::PostProcessField_E leaves field n as it is, so that
// most values need no call: a computed value that is not empty, opens with
// no quote, holds no "%" escape and is neither the date/time nor the page
// field (which post-processing normalises or reads screen reports from).
// Follows PostProcessField_E's rules.
bool PostProcessingKeeps(ThreadStruct &ts, const LogEntry &entry, long field) {
  if (!entry.fieldComputed[field]) return false;
  const char *value = entry.fieldValues[field];
  const unsigned long length = entry.fieldLengths[field];
  GlobalsStruct &globals = *ts.globals;
  return length > 0 && value[0] != '"' && field != LogFieldNum(globals, kDateTimeLogField) &&
         field != LogFieldNum(globals, kPageLogField) && !HoldsPercent(value, length);
}

// Field buffers hold a multiple of sixteen bytes, so that a value may be
// read sixteen bytes at a time up to its end.
constexpr unsigned long FieldCapacity(unsigned long size) {
  return (size + 15) & ~15UL;
}

constexpr unsigned long kFirstFieldCapacity = FieldCapacity(50);
constexpr unsigned long kFirstLineCapacity = 512;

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

// The stamp of a collected entry: the run's count of processed entries.
unsigned long ProcessedStamp(ThreadStruct &ts) {
  // The same clock as the expiry's.
  if (entryStageHooks.ProcessedEntries)
    return static_cast<unsigned long>(entryStageHooks.ProcessedEntries(ts));
  return static_cast<unsigned long>(ProcessingState(ts).processedEntries.load(std::memory_order_relaxed));
}

}  // namespace

// The fields computed from field n: fields[start[n]] up to start[n + 1];
// kept for the log fields' list, size and generation and the field limit
// they were worked out for (DependentsFor).
struct LogEntry::Dependents {
  std::vector<unsigned long> start;
  std::vector<long> fields;
};

LogEntry::LogEntry(ThreadStruct &ts, const char *newLine) {
  (void)deleterRegistered;
  Reset(ts, newLine);
}

LogEntry::~LogEntry() {
  for (unsigned long i = 0; i < numFieldSlots; i++) FreeFieldBuffer(fieldBuffers[i]);
  quarvel_free(firstBuffers_);
  quarvel_free(fieldValues);
  quarvel_free(fieldLengths);
  quarvel_free(fieldBuffers);
  quarvel_free(fieldCapacities);
  quarvel_free(fieldComputed);
  quarvel_free(fieldPostProcessed);
  quarvel_free(line);
  if (dnsSocket) {
    dnsSocket->Close();
    delete dnsSocket;
  }
}

void LogEntry::GrowFieldArrays_E(ThreadStruct &ts, unsigned long count, bool first) {
  if (count <= numFieldSlots) return;
  if (!Grow_E(ts, fieldValues, count * sizeof(char *),
              first ? "allocating log entry fields" : "reallocating log entry fields") ||
      !Grow_E(ts, fieldLengths, count * sizeof(unsigned long),
              first ? "allocating log entry field lengths" : "reallocating log entry field lengths") ||
      !Grow_E(ts, fieldBuffers, count * sizeof(char *),
              first ? "allocating log entry field buffers" : "reallocating log entry field buffers") ||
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
  // No buffer yet: the pool makes thousands of entries with dozens of
  // fields, and most values are views into the cut line, so a buffer is
  // made only for a value copied (StoreFieldElsewhere_E).
  for (unsigned long i = numFieldSlots; i < count; i++) {
    fieldValues[i] = noValue_;
    fieldBuffers[i] = nullptr;
    fieldLengths[i] = 0;
    fieldCapacities[i] = 0;
    fieldComputed[i] = false;
    fieldPostProcessed[i] = false;
  }
  numFieldSlots = count;
  // The regular-expression parse needs room for every field's group.
  EnsureMatchArray_E(ts);
}

void LogEntry::Reset(ThreadStruct &ts, const char *newLine, unsigned long length) {
  ResetLine(ts, newLine, length);
  CHECK_E_VOID(ts);
  FinishReset(ts);
}

void LogEntry::ResetLine(ThreadStruct &ts, const char *newLine, unsigned long length) {
  assert(std::strlen(newLine) == length);
  if (lineCapacity < length + 1 + kLinePadding) {
    // The first buffer has room for a usual line, so that an entry made
    // empty for the pool need not grow it for its first line.  The cut
    // copy follows the line in the same block.
    const unsigned long capacity =
        FieldCapacity(std::max(2 * (length + 1) + kLinePadding, kFirstLineCapacity));
    // The new line may lie inside the old block: copy before freeing.
    char *buffer = static_cast<char *>(quarvel_malloc_E(
        ts, 2 * capacity, line ? "Reallocating log entry line buffer" : "Allocating log entry line buffer"));
    CHECK_E_VOID(ts);
    std::memcpy(buffer, newLine, length);
    buffer[length] = '\0';
    DropCutLineViews();
    quarvel_free(line);
    line = buffer;
    cutLine = buffer + capacity;
    lineCapacity = capacity;
  } else {
    std::memmove(line, newLine, length);
    line[length] = '\0';
  }
  std::memset(line + length + 1, 0, kLinePadding);
  lineLength = length;
  if (const BlockWorker *worker = ts.blockWorker) {
    // What the block's lines take from before it.
    globalDate = worker->block ? worker->block->globalDate : nullptr;
    sourceName = worker->block ? worker->block->sourceName : nullptr;
  } else {
    LogProcessingState &state = ProcessingState(ts);
    globalDate = state.currentGlobalDate.load(std::memory_order_acquire);
    sourceName = state.currentSourceName.load(std::memory_order_acquire);
  }
  resetPending = true;
}

void LogEntry::FinishReset(ThreadStruct &ts) {
  resetPending = false;
  dnsIPText[0] = '\0';
  alreadyFiltered = false;
  accepted = false;
  collectedStamp = 0;
  dnsField = 0;
  lineCut = false;
  lineExhausted = false;

  // The per-field arrays are made at the first use of a field, on the
  // thread that cuts the line: the reader of the multithreaded road then
  // only copies lines into the entries it makes.
  GlobalsStruct &globals = *ts.globals;
  for (LogFieldRole role : {kDateTimeLogField, kDateLogField, kTimeLogField}) {
    long field = LogFieldNum(globals, role);
    if (field >= 0 && static_cast<unsigned long>(field) < numFieldSlots)
      ClearFieldValue(static_cast<unsigned long>(field));
  }
  std::fill(fieldComputed, fieldComputed + numFieldSlots, false);
  std::fill(fieldPostProcessed, fieldPostProcessed + numFieldSlots, false);
  dateTimeSeconds = 0;
  dateTimeCorrupt = false;
  regexpParsed = false;
  normalizedDateSet = normalizedTimeSet = normalizedDateTimeSet = false;
  isSpider = isWorm = false;
  browserName = browserVersion = operatingSystem = nullptr;
  screenInfoQuery[0] = screenWidth[0] = screenHeight[0] = screenDepth[0] = '\0';
}

void LogEntry::DropCutLineViews() {
  for (unsigned long i = 0; i < numFieldSlots; i++)
    if (fieldValues[i] != fieldBuffers[i] && fieldValues[i] != noValue_) ClearFieldValue(i);
}

char *LogEntry::TakeFirstFieldBuffer_E(ThreadStruct &ts) {
  if (!firstBuffers_) {
    firstBuffers_ = static_cast<char *>(
        quarvel_malloc_E(ts, kFirstBuffers * kFirstFieldCapacity, "allocating log entry field buffers"));
    CHECK_E(ts, nullptr);
  }
  if (firstBuffersTaken_ == kFirstBuffers) return nullptr;
  return firstBuffers_ + kFirstFieldCapacity * firstBuffersTaken_++;
}

void LogEntry::FreeFieldBuffer(char *buffer) {
  if (firstBuffers_ && buffer >= firstBuffers_ && buffer < firstBuffers_ + kFirstBuffers * kFirstFieldCapacity)
    return;
  quarvel_free(buffer);
}

void LogEntry::GrowForField_E(ThreadStruct &ts, long field) {
  unsigned long count =
      std::max(static_cast<unsigned long>(LogFieldCount(ts)), static_cast<unsigned long>(field) + 1);
  GrowFieldArrays_E(ts, count, numFieldSlots == 0);
}

void LogEntry::StoreFieldElsewhere_E(ThreadStruct &ts, long field, const char *value, unsigned long length) {
  if (field < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  EnsureFieldArrays_E(ts, field);
  CHECK_E_VOID(ts);
  if (value == fieldValues[field]) {
    // The empty text holds nothing beyond its NUL.
    if (value != noValue_ || length == 0) {
      CutField(field, length);
      return;
    }
  }
  char *&buffer = fieldBuffers[field];
  bool inside = buffer && value >= buffer && value < buffer + fieldCapacities[field];
  if (fieldCapacities[field] < length + 1) {
    // A field's first buffer has room for a usual value; one that outgrows
    // its buffer gets twice the room it needs.
    const bool first = fieldCapacities[field] == 0 && length < kFirstFieldCapacity;
    const unsigned long capacity = first ? kFirstFieldCapacity : FieldCapacity(2 * (length + 1));
    char *grown = first ? TakeFirstFieldBuffer_E(ts) : nullptr;
    CHECK_E_VOID(ts);
    if (!grown) {
      grown = static_cast<char *>(quarvel_malloc_E(
          ts, capacity, buffer ? "reallocating log entry field buffer" : "allocating log entry field buffer"));
      CHECK_E_VOID(ts);
    }
    std::memcpy(grown, value, length);
    FreeFieldBuffer(buffer);
    buffer = grown;
    fieldCapacities[field] = capacity;
  } else if (inside) {
    std::memmove(buffer, value, length);
  } else {
    std::memcpy(buffer, value, length);
  }
  buffer[length] = '\0';
  fieldValues[field] = buffer;
  fieldLengths[field] = length;
  fieldComputed[field] = true;
}

void LogEntry::RaiseCannotCompute_E(ThreadStruct &ts, long field) {
  if (field < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  RaiseHookMissing(ts, "splitting log lines into fields", __FILE__, __LINE__);
}

bool LogEntry::MakeFieldReady_E(ThreadStruct &ts, long field) {
  if (field == -1) return false;
  if (field < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return false;
  }
  EnsureFieldArrays_E(ts, field);
  CHECK_E(ts, false);
  if (!fieldComputed[field]) {
    ComputeField_E(ts, field);
    CHECK_E(ts, false);
    if (!fieldComputed[field]) {
      StoreField_E(ts, field, "(empty)", 7);
      CHECK_E(ts, false);
    }
  }
  if (!fieldPostProcessed[field]) {
    // Marked first: post-processing reads the field itself.
    fieldPostProcessed[field] = true;
    if (logEntryFieldHooks.PostProcessField_E == PostProcessOwnField_E) {
      if (!PostProcessingKeeps(ts, *this, field)) {
        PostProcessField_E(ts, field);
        CHECK_E(ts, false);
      }
    } else if (logEntryFieldHooks.PostProcessField_E) {
      logEntryFieldHooks.PostProcessField_E(ts, *this, field);
      CHECK_E(ts, false);
    }
  }
  return true;
}

const char *LogEntry::GetFieldByDBFieldNum_E(ThreadStruct &ts, long dbField) {
  std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
  CHECK_E(ts, "");
  if (!fields || dbField < 0 || static_cast<unsigned long>(dbField) >= fields->size()) {
    RAISE_INTERNAL_ERROR(ts);
    return "";
  }
  long field = (*fields)[static_cast<size_t>(dbField)]->GetLogFieldNum_E(ts);
  CHECK_E(ts, "");
  return GetFieldByLogFieldNum_E(ts, field);
}

void LogEntry::SetFieldByLogFieldNum(ThreadStruct &ts, long field, const char *value) {
  // LogFieldCount's count, read without a call: filters set fields several
  // times a line.
  const std::vector<LogFieldInfo *> *logFields = ts.config->logFields;
  const long count = logFields ? static_cast<long>(logFields->size()) : 0;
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
  const long dateTime = LogFieldNum(*ts.globals, kDateTimeLogField);
  auto forget = [&](unsigned long i) {
    if (static_cast<long>(i) == dateTime) {
      // A date/time assembled from the changed field is normalised anew.
      ResetDateTimeCorruption(ts);
    } else {
      fieldComputed[i] = false;
    }
  };
  // The fields' own sources give a list of dependents worked out once;
  // another seam is asked field by field.
  if (logEntryFieldHooks.LogFieldSources == LogFieldSourcesOf) {
    const Dependents &dependents = EnsureDependents(ts, limit);
    if (static_cast<unsigned long>(field) >= limit) return;
    for (unsigned long k = dependents.start[field]; k < dependents.start[field + 1]; k++)
      forget(static_cast<unsigned long>(dependents.fields[k]));
    return;
  }
  for (unsigned long i = 0; i < limit; i++) {
    long first, second;
    logEntryFieldHooks.LogFieldSources(fields[i], first, second);
    if (first == field || second == field) forget(i);
  }
}

namespace {

// What the thread's list of dependents was last worked out for, and the
// list: plain data, so that the check made at every set reads it without
// the guard of a thread_local object that has a destructor.
struct DependentsFor {
  const void *logFields = nullptr;
  unsigned long logFieldCount = 0, limit = 0;
  long generation = 0;
  const void *list = nullptr;  // the Dependents, null until worked out
};
thread_local DependentsFor dependentsFor;

}  // namespace

const LogEntry::Dependents &LogEntry::EnsureDependents(ThreadStruct &ts, unsigned long limit) {
  std::vector<LogFieldInfo *> &fields = *ts.config->logFields;
  LogProcessingState *state = ts.globals->logReaderState;
  const long generation = (state ? *state : ProcessingState(ts)).fieldsGeneration.load(std::memory_order_acquire);
  DependentsFor &known = dependentsFor;
  if (known.list && known.logFields == fields.data() && known.logFieldCount == fields.size() &&
      known.limit == limit && known.generation == generation)
    return *static_cast<const Dependents *>(known.list);
  return WorkOutDependents(ts, limit, generation);
}

const LogEntry::Dependents &LogEntry::WorkOutDependents(ThreadStruct &ts, unsigned long limit, long generation) {
  thread_local Dependents d;
  std::vector<LogFieldInfo *> &fields = *ts.config->logFields;
  // Counted per source, then placed in field order.
  d.start.assign(limit + 1, 0);
  for (unsigned long i = 0; i < limit; i++) {
    const long first = fields[i]->derivedFrom, second = fields[i]->derivedFrom2;
    if (first >= 0 && static_cast<unsigned long>(first) < limit) d.start[first + 1]++;
    if (second >= 0 && second != first && static_cast<unsigned long>(second) < limit) d.start[second + 1]++;
  }
  for (unsigned long n = 0; n < limit; n++) d.start[n + 1] += d.start[n];
  d.fields.assign(d.start[limit], 0);
  std::vector<unsigned long> next(d.start.begin(), d.start.end() - 1);
  for (unsigned long i = 0; i < limit; i++) {
    const long first = fields[i]->derivedFrom, second = fields[i]->derivedFrom2;
    if (first >= 0 && static_cast<unsigned long>(first) < limit)
      d.fields[next[first]++] = static_cast<long>(i);
    if (second >= 0 && second != first && static_cast<unsigned long>(second) < limit)
      d.fields[next[second]++] = static_cast<long>(i);
  }
  dependentsFor = {fields.data(), fields.size(), limit, generation, &d};
  return d;
}

void LogEntry::ResetDateTimeCorruption(ThreadStruct &ts) {
  dateTimeCorrupt = false;
  dateTimeSeconds = 0;
  normalizedDateSet = normalizedTimeSet = normalizedDateTimeSet = false;
  long field = LogFieldNum(*ts.globals, kDateTimeLogField);
  if (field >= 0 && static_cast<unsigned long>(field) < numFieldSlots) {
    fieldComputed[field] = false;
    fieldPostProcessed[field] = false;
  }
}

void LogEntry::ResetCollectedLogEntriesDate(ThreadStruct &ts) {
  ForEachCollectedEntry(
      *ts.globals,
      [](ThreadStruct &ts, LogEntry &entry) {
        long date = LogFieldNum(*ts.globals, kDateLogField);
        if (date >= 0 && static_cast<unsigned long>(date) < entry.numFieldSlots) {
          entry.fieldComputed[date] = false;
          entry.fieldPostProcessed[date] = false;
        }
        entry.ResetDateTimeCorruption(ts);
      },
      ts);
}

void LogEntry::CopyFrom_E(ThreadStruct &ts, const LogEntry &other) {
  Reset(ts, other.line, other.lineLength);
  CHECK_E_VOID(ts);
  GrowFieldArrays_E(ts, other.numFieldSlots, numFieldSlots == 0);
  CHECK_E_VOID(ts);
  for (unsigned long i = 0; i < other.numFieldSlots; i++) {
    StoreField_E(ts, static_cast<long>(i), other.fieldValues[i], other.fieldLengths[i]);
    CHECK_E_VOID(ts);
    fieldComputed[i] = other.fieldComputed[i];
    fieldPostProcessed[i] = other.fieldPostProcessed[i];
  }
  dateTimeCorrupt = other.dateTimeCorrupt;
  dateTimeSeconds = other.dateTimeSeconds;
  filterResult = other.filterResult;
  alreadyFiltered = other.alreadyFiltered;
  accepted = other.accepted;
  globalDate = other.globalDate;
  sourceName = other.sourceName;
  std::memcpy(normalizedDate, other.normalizedDate, sizeof normalizedDate);
  std::memcpy(normalizedTime, other.normalizedTime, sizeof normalizedTime);
  std::memcpy(normalizedDateTime, other.normalizedDateTime, sizeof normalizedDateTime);
  normalizedDateSet = other.normalizedDateSet;
  normalizedTimeSet = other.normalizedTimeSet;
  normalizedDateTimeSet = other.normalizedDateTimeSet;
  dnsIPNumber = other.dnsIPNumber;
  std::memcpy(dnsIPText, other.dnsIPText, sizeof dnsIPText);
  dnsField = other.dnsField;
  isSpider = other.isSpider;
  isWorm = other.isWorm;
  std::memcpy(screenInfoQuery, other.screenInfoQuery, sizeof screenInfoQuery);
  std::memcpy(screenWidth, other.screenWidth, sizeof screenWidth);
  std::memcpy(screenHeight, other.screenHeight, sizeof screenHeight);
  std::memcpy(screenDepth, other.screenDepth, sizeof screenDepth);
  collected = false;
}

// --- The pool

LogEntry *TakeLogEntryFromPool_E(ThreadStruct &ts, const char *line) {
  LogProcessingState &state = ProcessingState(ts);
  LogEntry *entry = nullptr;
  {
    MutexLockHolder hold(ts, state.poolLock);
    if (!state.pool.empty()) {
      entry = state.pool.back();
      state.pool.pop_back();
    }
  }
  if (entry) {
    entry->Reset(ts, line);
  } else {
    entry = NewPooledEntry_E(ts, line);
  }
  if (ts.errorOccurred) {
    if (entry) ReturnLogEntryToPool(ts, entry);
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return nullptr;
  }
  return entry;
}

void ReturnLogEntryToPool(ThreadStruct &ts, LogEntry *entry) {
  LogProcessingState &state = ProcessingState(ts);
  {
    MutexLockHolder hold(ts, state.poolLock);
    state.pool.push_back(entry);
  }
}

void DeleteLogEntryPool(GlobalsStruct &globals) {
  DeletePoolEntries(ProcessingState(globals));
}

// --- Collected entries

namespace {
// The thread's uses of the collected entries, so that the line being
// filtered is known to have gone into one.
thread_local unsigned long collectedEntryUses = 0;
}  // namespace

unsigned long CollectedEntryUses() {
  return collectedEntryUses;
}

void SetCollectedField_E(ThreadStruct &ts, const char *key, unsigned long field, const char *value) {
  collectedEntryUses++;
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
  entry->collectedStamp = ProcessedStamp(ts);
}

LogEntry *GetCollectedLogEntry(ThreadStruct &ts, const char *key, bool takeOut) {
  collectedEntryUses++;
  CollectedEntryMap *map = CollectedEntries(*ts.globals, false);
  if (!map) return nullptr;
  auto found = map->find(std::string_view(key));
  if (found == map->end()) return nullptr;
  LogEntry *entry = found->second;
  entry->collectedStamp = ProcessedStamp(ts);
  if (takeOut) {
    map->erase(found);
    entry->alreadyFiltered = true;
    entry->collected = false;
  }
  return entry;
}

void RekeyCollectedLogEntry(ThreadStruct &ts, const char *oldKey, const char *newKey) {
  collectedEntryUses++;
  CollectedEntryMap *map = CollectedEntries(*ts.globals, false);
  if (!map) return;
  auto found = map->find(std::string_view(oldKey));
  if (found == map->end()) return;
  LogEntry *entry = found->second;
  map->erase(found);
  auto displaced = map->find(std::string_view(newKey));
  if (displaced != map->end()) {
    // Still marked collected: the expiry filters and counts it.
    DisplacedCollectedEntries(*ts.globals).push_back(displaced->second);
    displaced->second = entry;
  } else {
    map->emplace(newKey, entry);
  }
  entry->collectedStamp = ProcessedStamp(ts);
}

unsigned long CollectedEntryCount(GlobalsStruct &globals) {
  CollectedEntryMap *map = CollectedEntries(globals, false);
  return map ? map->size() : 0;
}

void ForEachCollectedEntry(GlobalsStruct &globals, void (*fn)(ThreadStruct &, LogEntry &), ThreadStruct &ts) {
  CollectedEntryMap *map = CollectedEntries(globals, false);
  if (!map) return;
  for (auto &pair : *map) fn(ts, *pair.second);
}

std::vector<LogEntry *> &DisplacedCollectedEntries(GlobalsStruct &globals) {
  return ProcessingState(globals).displacedEntries;
}

void ReleaseCollectedEntries(ThreadStruct &ts) {
  for (LogEntry *entry : DisplacedCollectedEntries(*ts.globals)) {
    entry->collected = false;
    ReturnLogEntryToPool(ts, entry);
  }
  DisplacedCollectedEntries(*ts.globals).clear();
  CollectedEntryMap *map = CollectedEntries(*ts.globals, false);
  if (!map) return;
  for (auto &pair : *map) {
    pair.second->collected = false;
    ReturnLogEntryToPool(ts, pair.second);
  }
  delete map;
  ts.globals->collectedEntries = nullptr;
}

void ForgetCollectedEntryMap(GlobalsStruct &globals) {
  delete CollectedEntries(globals, false);
  globals.collectedEntries = nullptr;
}

void RegisterLogEntryHooks() {
  logEntryFieldHooks.ComputeField_E = ComputeLogEntryField_E;
  logEntryFieldHooks.PostProcessField_E = PostProcessOwnField_E;
  logEntryFieldHooks.LogFieldSources = LogFieldSourcesOf;
  logFilterHooks.GetFieldByLogFieldNum_E = [](ThreadStruct &ts, LogEntry &entry, long field) {
    return entry.GetFieldByLogFieldNum_E(ts, field);
  };
  logFilterHooks.GetFieldView_E = [](ThreadStruct &ts, LogEntry &entry, long field) {
    return entry.GetFieldView_E(ts, field);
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
  logFilterHooks.ProcessFreshLogEntry_E = [](ThreadStruct &ts, LogEntry *entry) {
    EnterPipeline(ts);
    ProcessFreshLogEntry_E(ts, entry);
  };
}
