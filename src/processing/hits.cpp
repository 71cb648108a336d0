#include "processing/hits.h"

#include <cstring>
#include <string>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "database/compute_subs.h"
#include "database/database.h"
#include "database/database_hooks.h"
#include "database/database_info.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "database/superitems.h"
#include "database/xref_group.h"
#include "logformat/database_field_info.h"
#include "options/field_roles.h"
#include "processing/derived_fields.h"
#include "processing/log_entry.h"

EntryStageHooks entryStageHooks;

namespace {

bool CountsAnything(const ConfigStruct &c) {
  return c.count_hits || c.count_page_views || c.count_bandwidth || c.count_visitors;
}

// The value of database field f's log field for the entry.
const char *DatabaseFieldValue_E(ThreadStruct &ts, LogEntry &entry, DatabaseFieldInfo &field) {
  long logField = field.GetLogFieldNum_E(ts);
  CHECK_E(ts, "");
  return entry.GetFieldByLogFieldNum_E(ts, logField);
}

// The thread's scratch key of group g, made (or remade for a changed group)
// on first use.
DBId *ScratchKey(ThreadStruct &ts, long g, uint32_t fields) {
  size_t groups = GetDatabaseInfo(ts)->xrefGroups.size();
  if (ts.tempDBIds.size() < groups) ts.tempDBIds.resize(groups, nullptr);
  DBId *&key = ts.tempDBIds[static_cast<size_t>(g)];
  if (key && key->numFields != fields) DeleteThroughHook(key);
  if (!key) key = new DBId(fields);
  return key;
}

// The walker of database field f after a restart, with the first level
// skipped when the hit is tallied on the page's directories only.
SuperItems *RestartWalker(ThreadStruct &ts, long f, bool skipPageLevel) {
  SuperItems *walker = ts.superItems[static_cast<size_t>(f)];
  walker->Restart();
  if (skipPageLevel && f == DBFieldNum(*ts.globals, kPageDBField)) walker->NextSuperItem();
  return walker;
}

// The trace line of one key (verbose letter D); kept out of line, so the
// marking loop that calls it stays small.
[[gnu::noinline]] void TraceKey_E(ThreadStruct &ts, const XrefGroup &group, const DBId &key) {
  std::string text = "((";
  for (uint32_t k = 0; k < key.numFields; k++) {
    long f = group.fields[k];
    const char *item = GetItemFromNum_E(ts, f, key.itemNumbers[k]);
    CHECK_E_VOID(ts);
    if (k) text += ", ";
    text += item;
    text += " (";
    text += std::to_string(key.itemNumbers[k]);
    if (key.numFields == 1) {
      text += "/";
      text += std::to_string(f);
    }
    text += ")";
  }
  text += "))";
  WriteProcessingTrace_E(ts, OutputTypeDatabaseKeys, "{MSG_ADDING_HIT_ON}", {text.c_str()});
}

// The trace of an entry being marked (verbose letter d).
void TraceMarking_E(ThreadStruct &ts, LogEntry &entry, std::vector<DatabaseFieldInfo *> &fields) {
  WriteProcessingTrace_E(ts, OutputTypeDatabaseHits, "{MSG_MARKING_HITS}", {});
  CHECK_E_VOID(ts);
  std::string text;
  for (DatabaseFieldInfo *field : fields) {
    const char *value = DatabaseFieldValue_E(ts, entry, *field);
    CHECK_E_VOID(ts);
    text += std::string(field->name.c_str()) + "=" + value + ", ";
  }
  std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeDatabaseHits);
  if (!out) return;
  WriteTimeStampPrefix(ts, *out);
  *out << text << "\n" << std::ends;
}

// What marking one entry needs in every group, worked out once per entry.
struct GroupMarking {
  uint64_t hits, pageViews;
  double bytes;
  uint32_t visitor;
  bool adding;         // hits are added (not only items made)
  bool skipPageLevel;  // the page's own level is left out
  bool trace;          // every key is traced (verbose letter D)
};

GroupMarking MarkingOf(ThreadStruct &ts, uint64_t hits, uint64_t pageViews, double bytes, uint32_t visitor,
                       bool addHits, LogFilterResult result) {
  GroupMarking m;
  m.hits = hits;
  m.pageViews = pageViews;
  m.bytes = bytes;
  m.visitor = visitor;
  m.adding = addHits && CountsAnything(*ts.config);
  m.skipPageLevel = result == kAcceptAsHit && ts.config->tally_hits_on_directories_only;
  m.trace = OutputStreamWithVerbose(ts, OutputTypeDatabaseKeys) != nullptr;
  return m;
}

// Adds the key's hit (or only traces it) once its item numbers are set.
void MarkKey_E(ThreadStruct &ts, long g, const XrefGroup &group, const DBId &key, const GroupMarking &m) {
  if (m.trace) {
    TraceKey_E(ts, group, key);
    CHECK_E_VOID(ts);
  }
  if (m.adding)
    MarkDBHit_E(ts, static_cast<uint32_t>(g), GetDBNumFromID(ts, key), key, m.hits, m.pageViews, m.bytes,
                m.visitor, nullptr, 0);
}

// Group g of info, every combination of its fields' levels.
void MarkGroup_E(ThreadStruct &ts, DatabaseInfo &info, long g, const GroupMarking &m) {
  const XrefGroup &group = *info.xrefGroups[static_cast<size_t>(g)];
  const uint32_t n = group.numFields();
  if (n == 0) return;
  for (long f : group.fields) {
    if (f < 0 || static_cast<size_t>(f) >= ts.superItems.size() || !ts.superItems[static_cast<size_t>(f)]) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
  }
  DBId *key = ScratchKey(ts, g, n);
  if (n == 1) {
    // One field: its levels in turn.
    SuperItems *walker = RestartWalker(ts, group.fields[0], m.skipPageLevel);
    for (; walker->GetCurrentSuperItemLevel() >= 0; walker->NextSuperItem()) {
      long item = walker->GetCurrentSuperItem();
      CHECK_E_VOID(ts);
      if (item <= 0) {
        RAISE_INTERNAL_ERROR(ts);
        return;
      }
      key->itemNumbers[0] = static_cast<uint32_t>(item);
      MarkKey_E(ts, g, group, *key, m);
      CHECK_E_VOID(ts);
    }
    return;
  }

  // An odometer over the levels of the group's fields, field 0 turning
  // fastest: every level of each field meets every level of the others.
  for (uint32_t k = 0; k < n; k++) {
    SuperItems *walker = RestartWalker(ts, group.fields[k], m.skipPageLevel);
    // A field with no level left (only possible when its only level was
    // skipped) makes no combination.
    if (walker->GetCurrentSuperItemLevel() < 0) return;
  }
  for (;;) {
    for (uint32_t k = 0; k < n; k++) {
      long item = ts.superItems[static_cast<size_t>(group.fields[k])]->GetCurrentSuperItem();
      CHECK_E_VOID(ts);
      if (item <= 0) {
        RAISE_INTERNAL_ERROR(ts);
        return;
      }
      key->itemNumbers[k] = static_cast<uint32_t>(item);
    }
    MarkKey_E(ts, g, group, *key, m);
    CHECK_E_VOID(ts);
    uint32_t k = 0;
    for (; k < n; k++) {
      SuperItems *walker = ts.superItems[static_cast<size_t>(group.fields[k])];
      walker->NextSuperItem();
      if (walker->GetCurrentSuperItemLevel() >= 0) break;
      if (k + 1 == n) return;
      RestartWalker(ts, group.fields[k], m.skipPageLevel);
    }
  }
}

}  // namespace

void WriteProcessingTrace_E(ThreadStruct &ts, OutputType category, const char *key,
                            std::initializer_list<sstring> params) {
  std::ostream *out = OutputStreamWithVerbose(ts, category);
  if (!out) return;
  int n = 0;
  for (const sstring &param : params) {
    SetLanguageModuleLocalVariable_E(ts, ("PARAM" + std::to_string(++n)).c_str(), InertText(param));
    CHECK_E_VOID(ts);
  }
  sstring text = Expand_E(ts, key);
  CHECK_E_VOID(ts);
  WriteTimeStampPrefix(ts, *out);
  *out << text.c_str() << std::ends;
}

uint64_t SizeTextBytes(const char *text) {
  uint64_t bytes = 0;
  bool saturated = false;
  for (const char *c = text; *c; c++) {
    if (*c < '0' || *c > '9') return 0;
    uint64_t digit = static_cast<uint64_t>(*c - '0');
    if (bytes > (UINT64_MAX - digit) / 10) saturated = true;
    if (!saturated) bytes = bytes * 10 + digit;
  }
  return saturated ? UINT64_MAX : bytes;
}

uint64_t GetEntryBytes_E(ThreadStruct &ts, LogEntry &entry) {
  if (!ts.config->count_bandwidth) return 0;
  long size = LogFieldNum(*ts.globals, kSizeLogField);
  if (size < 0) {
    RAISE_ERROR(ts, "{ERROR_NO_SIZE_FIELD}");
    return 0;
  }
  const char *value = entry.GetFieldByLogFieldNum_E(ts, size);
  CHECK_E(ts, 0);
  return SizeTextBytes(value);
}

uint32_t GetEntryVisitorItem_E(ThreadStruct &ts, LogEntry &entry) {
  long f = DBFieldNum(*ts.globals, kVisitorIdDBField);
  if (f < 0) return 0;
  std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
  CHECK_E(ts, 0);
  if (!fields || static_cast<size_t>(f) >= fields->size()) {
    RAISE_INTERNAL_ERROR(ts);
    return 0;
  }
  const char *value = DatabaseFieldValue_E(ts, entry, *(*fields)[static_cast<size_t>(f)]);
  CHECK_E(ts, 0);
  uint32_t item = GetNumFromItem_E(ts, f, value);
  CHECK_E(ts, 0);
  return item;
}

void MarkHits_E(ThreadStruct &ts, LogEntry &entry, bool addHits, LogFilterResult result) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  std::vector<DatabaseFieldInfo *> &fields = info->databaseFields;
  if (OutputStreamWithVerbose(ts, OutputTypeDatabaseHits)) {
    TraceMarking_E(ts, entry, fields);
    CHECK_E_VOID(ts);
  }
  uint32_t visitor = GetEntryVisitorItem_E(ts, entry);
  CHECK_E_VOID(ts);
  for (size_t f = 0; f < fields.size(); f++) {
    const char *value = DatabaseFieldValue_E(ts, entry, *fields[f]);
    CHECK_E_VOID(ts);
    SetSuperItems_E(ts, static_cast<long>(f), value, true, true);
    CHECK_E_VOID(ts);
  }
  double bytes = static_cast<double>(GetEntryBytes_E(ts, entry));
  CHECK_E_VOID(ts);

  GlobalsStruct &globals = *ts.globals;
  long pageLogField = LogFieldNum(globals, kPageLogField);
  if (ts.config->track_session_information && result == kAcceptAsPageView && pageLogField >= 0) {
    const char *page = entry.GetFieldByLogFieldNum_E(ts, pageLogField);
    CHECK_E_VOID(ts);
    if (page[0] != '(') {
      RecordSessionHit_E(ts, entry, visitor);
      CHECK_E_VOID(ts);
      // The exact page a session record names stays reachable below the
      // lowest page level the database keeps.
      long pageField = DBFieldNum(globals, kPageDBField);
      if (pageField >= 0) {
        uint32_t full = GetNumFromItem_E(ts, pageField, page);
        CHECK_E_VOID(ts);
        long first = FirstLevelItem_E(ts, pageField);
        CHECK_E_VOID(ts);
        if (first > 0 && static_cast<uint32_t>(first) != full) {
          AddSubitem_E(ts, pageField, static_cast<unsigned long>(first), full);
          CHECK_E_VOID(ts);
        }
      }
    }
  }

  uint64_t pageViews = result == kAcceptAsHit ? 0 : 1;
  const GroupMarking marking = MarkingOf(ts, 1, pageViews, bytes, visitor, addHits, result);
  for (size_t g = 0; g < info->xrefGroups.size(); g++) {
    MarkGroup_E(ts, *info, static_cast<long>(g), marking);
    CHECK_E_VOID(ts);
  }
}

void AddHitToXRefGroup_E(ThreadStruct &ts, LogEntry &, uint64_t hits, uint64_t pageViews, double bytes,
                         uint32_t visitor, long g, bool addHits, LogFilterResult result) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (g < 0 || static_cast<size_t>(g) >= info->xrefGroups.size()) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  MarkGroup_E(ts, *info, g, MarkingOf(ts, hits, pageViews, bytes, visitor, addHits, result));
}

long FirstLevelItem_E(ThreadStruct &ts, long f) {
  if (f < 0 || static_cast<size_t>(f) >= ts.superItems.size() || !ts.superItems[static_cast<size_t>(f)]) {
    RAISE_INTERNAL_ERROR(ts);
    return 0;
  }
  SuperItems *walker = ts.superItems[static_cast<size_t>(f)];
  walker->Restart();
  long item = walker->GetCurrentSuperItem();
  CHECK_E(ts, 0);
  return item;
}

void RegisterHitsHooks() {
  databaseHooks.DumpSessionBuffer_E = [](ThreadStruct &ts) { DumpSessionBufferIfNecessary_E(ts, true); };
  entryStageHooks.CaptureScreenInfoRequest_E = CaptureScreenInfoRequest_E;
}
