#include "processing/hits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/temp_string.h"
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
#include "processing/derived_memo.h"
#include "processing/log_entry.h"
#include "processing/read_log.h"

EntryStageHooks entryStageHooks;

namespace {

bool CountsAnything(const ConfigStruct &c) {
  return c.count_hits || c.count_page_views || c.count_bandwidth || c.count_visitors;
}

// The value of database field f's log field for the entry, with its
// length; the text ends in NUL.
inline std::string_view DatabaseFieldValue_E(ThreadStruct &ts, LogEntry &entry, DatabaseFieldInfo &field) {
  // Mostly looked up already (FindMarkedLogFields_E).
  long logField = field.logFieldNum;
  if (logField == -1) {
    logField = field.GetLogFieldNum_E(ts);
    CHECK_E(ts, "");
  }
  return entry.GetFieldView_E(ts, logField);
}

// The thread's scratch key of group g, made (or remade for a changed group)
// on first use.
[[gnu::noinline]] DBId *NewScratchKey(ThreadStruct &ts, const DatabaseInfo &info, long g, uint32_t fields) {
  size_t groups = info.xrefGroups.size();
  if (ts.tempDBIds.size() < groups) ts.tempDBIds.resize(groups, nullptr);
  DBId *&key = ts.tempDBIds[static_cast<size_t>(g)];
  if (key && key->numFields != fields) DeleteThroughHook(key);
  if (!key) key = new DBId(fields);
  return key;
}

// The group's scratch key of fields numbers: mostly the one it had last.
inline DBId *ScratchKey(ThreadStruct &ts, const DatabaseInfo &info, long g, uint32_t fields) {
  const size_t at = static_cast<size_t>(g);
  if (at < ts.tempDBIds.size() && ts.tempDBIds[at] && ts.tempDBIds[at]->numFields == fields)
    return ts.tempDBIds[at];
  return NewScratchKey(ts, info, g, fields);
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
    std::string_view value = DatabaseFieldValue_E(ts, entry, *field);
    CHECK_E_VOID(ts);
    text += std::string(field->name.c_str()) + "=";
    text += value;
    text += ", ";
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
  bool adding;          // hits are added (not only items made)
  bool skipPageLevel;   // the page's own level is left out
  bool trace;           // every key is traced (verbose letter D)
  bool queued = false;  // hits are queued for the next flush
  long pageField;       // the page's database field (-1: none)
  long skippedField;    // the field whose first level is left out (-1: none)
};

// The visitor an entry's queued keys add: none unless visitors are
// counted, so that runs of keys (QueueDBKeys_E) do not part on it.
uint32_t QueuedVisitor(ThreadStruct &ts, const GroupMarking &m) {
  return ts.config->count_visitors ? m.visitor : 0;
}

// The database field whose first level (the page's own) an entry of the
// result leaves out; -1 for none.
long SkippedField(ThreadStruct &ts, LogFilterResult result) {
  if (result != kAcceptAsHit || !ts.config->tally_hits_on_directories_only) return -1;
  return DBFieldNum(*ts.globals, kPageDBField);
}

// What a group's run of keys from walker came from (QueuedHits::Run::
// source): the walker, and whether its first level was left out.
uintptr_t RunSource(const SuperItems *walker, bool skipped) {
  return reinterpret_cast<uintptr_t>(walker) | (skipped ? 1 : 0);
}

// mayTrace false: the caller found the key trace off.
GroupMarking MarkingOf(ThreadStruct &ts, uint64_t hits, uint64_t pageViews, double bytes, uint32_t visitor,
                       bool addHits, LogFilterResult result, bool mayTrace = true) {
  GroupMarking m;
  m.hits = hits;
  m.pageViews = pageViews;
  m.bytes = bytes;
  m.visitor = visitor;
  m.adding = addHits && CountsAnything(*ts.config);
  m.skipPageLevel = result == kAcceptAsHit && ts.config->tally_hits_on_directories_only;
  m.trace = mayTrace && OutputStreamWithVerbose(ts, OutputTypeDatabaseKeys) != nullptr;
  m.pageField = DBFieldNum(*ts.globals, kPageDBField);
  m.skippedField = SkippedField(ts, result);
  return m;
}

// MarkKey_E's road for a traced key or one added at once, kept out of line
// so that the usual road (an untraced key queued) costs no call frame.
[[gnu::noinline]] void MarkKeyOtherwise_E(ThreadStruct &ts, long g, const XrefGroup &group, const DBId &key,
                                          const GroupMarking &m) {
  if (m.trace) {
    TraceKey_E(ts, group, key);
    CHECK_E_VOID(ts);
  }
  if (m.queued)
    QueueDBHit_E(ts, static_cast<uint32_t>(g), key);
  else if (m.adding)
    MarkDBHit_E(ts, static_cast<uint32_t>(g), GetDBNumFromID(ts, key), key, m.hits, m.pageViews, m.bytes,
                m.visitor, nullptr, 0);
}

// Adds the key's hit (or only traces it) once its item numbers are set.
inline void MarkKey_E(ThreadStruct &ts, long g, const XrefGroup &group, const DBId &key,
                      const GroupMarking &m) {
  if (m.queued && !m.trace) return QueueDBHit_E(ts, static_cast<uint32_t>(g), key);
  MarkKeyOtherwise_E(ts, g, group, key, m);
}

// The known walks of a group's fields (SuperItems::KnownWalk): each
// field's items from the first level marked to the root.
constexpr uint32_t kMostKnownFields = 8;
struct KnownWalks {
  const uint32_t *items[kMostKnownFields];
  size_t first[kMostKnownFields], count[kMostKnownFields];
};

// Fills walks for the group when the walk of every field is known.
bool FindKnownWalks(ThreadStruct &ts, const XrefGroup &group, const GroupMarking &m, KnownWalks &walks) {
  const uint32_t n = group.numFields();
  if (n > kMostKnownFields) return false;
  for (uint32_t k = 0; k < n; k++) {
    const long f = group.fields[k];
    walks.items[k] = ts.superItems[static_cast<size_t>(f)]->KnownWalk(walks.count[k]);
    if (!walks.items[k]) return false;
    walks.first[k] = m.skipPageLevel && f == m.pageField ? 1 : 0;
  }
  return true;
}

// The group's keys over the known walks of its fields, in the order the
// walk below makes them.
void MarkKnownWalks_E(ThreadStruct &ts, long g, const XrefGroup &group, const GroupMarking &m,
                      const KnownWalks &walks, DBId &key) {
  const uint32_t n = group.numFields();
  size_t at[kMostKnownFields];
  for (uint32_t k = 0; k < n; k++) {
    at[k] = walks.first[k];
    if (at[k] >= walks.count[k]) return;
    key.itemNumbers[k] = walks.items[k][at[k]];
  }
  for (;;) {
    MarkKey_E(ts, g, group, key, m);
    CHECK_E_VOID(ts);
    uint32_t k = 0;
    for (; k < n; k++) {
      if (++at[k] < walks.count[k]) break;
      if (k + 1 == n) return;
      at[k] = walks.first[k];
      key.itemNumbers[k] = walks.items[k][at[k]];
    }
    key.itemNumbers[k] = walks.items[k][at[k]];
  }
}

// FindKnownWalks for the walks whose keys are queued: each walk taken past
// the level the marking leaves out (first stays unset).
bool FindQueuedWalks(ThreadStruct &ts, const XrefGroup &group, const GroupMarking &m, KnownWalks &walks) {
  const uint32_t n = group.numFields();
  if (n > kMostKnownFields) return false;
  for (uint32_t k = 0; k < n; k++) {
    const long f = group.fields[k];
    size_t count;
    const uint32_t *items = ts.superItems[static_cast<size_t>(f)]->KnownWalk(count);
    if (!items) return false;
    const size_t first = f == m.skippedField ? 1 : 0;
    walks.items[k] = items + first;
    walks.count[k] = count > first ? count - first : 0;
  }
  return true;
}

// The keys of group g over the walks FindQueuedWalks found, queued as its
// run's keys or as a run of their own (QueueDBWalks_E).
void QueueKnownWalks_E(ThreadStruct &ts, DatabaseInfo &info, size_t g, const XrefGroup &group,
                       const KnownWalks &walks) {
  const uint32_t n = group.numFields();
  DBId *key = ScratchKey(ts, info, static_cast<long>(g), n);
  QueueDBWalks_E(ts, static_cast<uint32_t>(g), *key, walks.items, walks.count, n);
}

// Whether no field comes twice in the group.
bool DistinctFields(const XrefGroup &group) {
  const std::vector<long> &fields = group.fields;
  for (size_t a = 1; a < fields.size(); a++)
    for (size_t b = 0; b < a; b++)
      if (fields[a] == fields[b]) return false;
  return true;
}

// The items of the levels WalkFieldsOnce_E walks, field after field: kept
// by each thread from group to group, so that it allocates once.
thread_local std::vector<uint32_t> walkedLevels;

// The walks of a group of distinct fields (at most kMostKnownFields), each
// walker restarted with a level: each field walked once, its items kept in
// walks.  False with the error set on failure.  A walk's items, links and
// memo are its field's own, and a walk again over levels visited already
// changes nothing: the combinations over these walks are the odometer's
// keys in its order, with the same tables.
[[gnu::noinline]] bool WalkFieldsOnce_E(ThreadStruct &ts, const XrefGroup &group, KnownWalks &walks) {
  const uint32_t n = group.numFields();
  std::vector<uint32_t> &walked = walkedLevels;
  walked.clear();
  size_t start[kMostKnownFields + 1];
  for (uint32_t k = 0; k < n; k++) {
    start[k] = walked.size();
    for (SuperItems *walker = ts.superItems[static_cast<size_t>(group.fields[k])];
         walker->GetCurrentSuperItemLevel() >= 0; walker->NextSuperItem()) {
      // GetVisitedSuperItem's own road, out of line here.
      long item = walker->GetCurrentSuperItem();
      CHECK_E(ts, false);
      if (item <= 0) {
        RAISE_INTERNAL_ERROR(ts);
        return false;
      }
      walked.push_back(static_cast<uint32_t>(item));
    }
  }
  start[n] = walked.size();
  for (uint32_t k = 0; k < n; k++) {
    walks.items[k] = walked.data() + start[k];
    walks.count[k] = start[k + 1] - start[k];
    walks.first[k] = 0;
  }
  return true;
}

// Group g of info, every combination of its fields' levels: over their known
// walks, or walking them.
// unknown: the walk of the group's one field was found unknown already.
[[gnu::noinline]] void WalkGroup_E(ThreadStruct &ts, DatabaseInfo &info, long g, const GroupMarking &m,
                                   bool unknown) {
  const XrefGroup &group = *info.xrefGroups[static_cast<size_t>(g)];
  const uint32_t n = group.numFields();
  if (n == 0) return;
  for (long f : group.fields) {
    if (f < 0 || static_cast<size_t>(f) >= ts.superItems.size() || !ts.superItems[static_cast<size_t>(f)]) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
  }
  DBId *key = ScratchKey(ts, info, g, n);
  // Fields whose walks are all known (mostly values seen before) need no
  // walk: the keys come straight from their items.
  KnownWalks walks;
  bool known = !unknown && FindKnownWalks(ts, group, m, walks);
  if (!known && n > 1 && n <= kMostKnownFields && DistinctFields(group)) {
    // Fields apart (the most groups): each walked once, then combined.
    for (uint32_t k = 0; k < n; k++) {
      SuperItems *walker = RestartWalker(ts, group.fields[k], m.skipPageLevel);
      // A field with no level left makes no combination (as below).
      if (walker->GetCurrentSuperItemLevel() < 0) return;
    }
    known = WalkFieldsOnce_E(ts, group, walks);
    CHECK_E_VOID(ts);
  }
  if (known) return MarkKnownWalks_E(ts, g, group, m, walks, *key);
  if (n == 1) {
    // One field: its levels in turn.
    SuperItems *walker = RestartWalker(ts, group.fields[0], m.skipPageLevel);
    for (; walker->GetCurrentSuperItemLevel() >= 0; walker->NextSuperItem()) {
      long item = walker->GetVisitedSuperItem();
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
      long item = ts.superItems[static_cast<size_t>(group.fields[k])]->GetVisitedSuperItem();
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

// The usual group g, one field whose walk is known, on the short road
// (keys queued, untraced): its keys straight from the walk's items.  False,
// and nothing done, for any other group (unknown set when the walk of its
// one field is not known).  The caller has sized the scratch keys.
[[gnu::always_inline]] inline bool MarkKnownGroup_E(ThreadStruct &ts, const XrefGroup &group, size_t g,
                                                    const GroupMarking &m, bool &unknown) {
  if (group.fields.size() != 1) return false;
  const size_t f = static_cast<size_t>(group.fields[0]);
  DBId *key = ts.tempDBIds[g];
  SuperItems *walker = f < ts.superItems.size() ? ts.superItems[f] : nullptr;
  if (!walker || !key || key->numFields != 1) return false;
  size_t count;
  const uint32_t *items = walker->KnownWalk(count);
  unknown = !items;
  if (!items) return false;
  const bool skipped = static_cast<long>(f) == m.skippedField;
  if (count && skipped) {
    items++;
    count--;
  }
  // The run names the walker its keys came from, and whether they left
  // out the page's level (MarkGroups_E).
  const uintptr_t source = RunSource(walker, skipped);
  QueueDBKeys_E(ts, static_cast<uint32_t>(g), *key, items, count, source);
  return true;
}

// Group g of info, every combination of its fields' levels.
void MarkGroup_E(ThreadStruct &ts, DatabaseInfo &info, long g, const GroupMarking &m) {
  const size_t groups = info.xrefGroups.size();
  if (ts.tempDBIds.size() < groups) ts.tempDBIds.resize(groups, nullptr);
  const XrefGroup &group = *info.xrefGroups[static_cast<size_t>(g)];
  bool unknown = false;
  if (!m.queued || m.trace || !MarkKnownGroup_E(ts, group, static_cast<size_t>(g), m, unknown))
    WalkGroup_E(ts, info, g, m, unknown);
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

namespace {

// SizeTextBytes of a text of known length.
uint64_t SizeViewBytes(std::string_view text) {
  // Up to 19 digits stay within 64 bits: no test on the way.
  const size_t n = text.size(), unchecked = std::min<size_t>(n, 19);
  uint64_t bytes = 0;
  for (size_t i = 0; i < unchecked; i++) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
    if (digit > 9) return 0;
    bytes = bytes * 10 + digit;
  }
  bool saturated = false;
  for (size_t i = unchecked; i < n; i++) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
    if (digit > 9) return 0;
    if (bytes > (UINT64_MAX - digit) / 10) saturated = true;
    if (!saturated) bytes = bytes * 10 + digit;
  }
  return saturated ? UINT64_MAX : bytes;
}

}  // namespace

uint64_t SizeTextBytes(const char *text) {
  return SizeViewBytes(text);
}

uint64_t GetEntryBytes_E(ThreadStruct &ts, LogEntry &entry) {
  if (!ts.config->count_bandwidth) return 0;
  long size = LogFieldNum(*ts.globals, kSizeLogField);
  if (size < 0) {
    RAISE_ERROR(ts, "{ERROR_NO_SIZE_FIELD}");
    return 0;
  }
  std::string_view value = entry.GetFieldView_E(ts, size);
  CHECK_E(ts, 0);
  return SizeViewBytes(value);
}

namespace {

// The visitor item of the thread's last entry, by the visitor's text: the
// lines of one visitor follow each other, and a text's item number stands
// while the item tables do (their generation), so a repeated visitor is
// not looked up in the shared table again.  The cache epoch (a new one
// with every log the reader opens, and entries are marked only from a log)
// tells apart the tables of another database that took the same place.  Texts longer than the memo keeps are
// looked up every time.
struct LastVisitorItem {
  static constexpr size_t kLongestText = 256;
  const DatabaseInfo *info = nullptr;
  uint64_t generation = 0;
  unsigned long epoch = 0;
  long field = -1;
  uint32_t item = 0;
  std::string text;
};
thread_local LastVisitorItem lastVisitor;

}  // namespace

uint32_t GetEntryVisitorItem_E(ThreadStruct &ts, LogEntry &entry) {
  long f = DBFieldNum(*ts.globals, kVisitorIdDBField);
  if (f < 0) return 0;
  std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
  CHECK_E(ts, 0);
  if (!fields || static_cast<size_t>(f) >= fields->size()) {
    RAISE_INTERNAL_ERROR(ts);
    return 0;
  }
  std::string_view value = DatabaseFieldValue_E(ts, entry, *(*fields)[static_cast<size_t>(f)]);
  CHECK_E(ts, 0);
  // The item table reads the text as far as its NUL.
  const std::string_view text(value.data());
  const DatabaseInfo *info = ts.globals->databaseInfo;
  const uint64_t generation = info ? info->itemTablesGeneration.load(std::memory_order_acquire) : 0;
  const unsigned long epoch = DerivedFieldCacheEpoch();
  LastVisitorItem &last = lastVisitor;
  if (last.item && last.info == info && last.generation == generation && last.epoch == epoch &&
      last.field == f && last.text == text)
    return last.item;
  uint32_t item = GetNumFromItem_E(ts, f, text.data(), text.size());
  CHECK_E(ts, 0);
  if (item && info && text.size() <= LastVisitorItem::kLongestText) {
    last.info = info;
    last.generation = generation;
    last.epoch = epoch;
    last.field = f;
    last.item = item;
    last.text.assign(text);
  } else {
    last.item = 0;
  }
  return item;
}

void FindMarkedLogFields_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  for (DatabaseFieldInfo *field : info->databaseFields) {
    field->GetLogFieldNum_E(ts);
    CHECK_E_VOID(ts);
  }
}

namespace {

// Sets the walkers of the fields to the entry's values.  Gives in
// runSources, by database field, the run source (MarkKnownGroup_E) of each
// field whose walker stays as the entry before left it (SuperItems::
// RepeatsLastRepeat), and 0 for every other field.  skippedField: the field
// whose first level the entry leaves out (-1: none).
[[gnu::noinline]] void SetMarkedWalkers_E(ThreadStruct &ts, LogEntry &entry, DatabaseInfo &info,
                                          long skippedField, std::vector<uintptr_t> &runSources) {
  std::vector<DatabaseFieldInfo *> &fields = info.databaseFields;
  runSources.assign(fields.size(), 0);
  // The item tables stay as they are while an entry is marked.
  const uint64_t generation = info.itemTablesGeneration.load(std::memory_order_acquire);
  for (size_t f = 0; f < fields.size(); f++) {
    // Mostly computed at the acceptance: ready to read, with no error
    // pending.
    std::string_view value;
    if (!entry.ReadyFieldView(ts, fields[f]->logFieldNum, value)) {
      value = DatabaseFieldValue_E(ts, entry, *fields[f]);
      CHECK_E_VOID(ts);
    }
    // Mostly the walker's last value again.
    SuperItems *walker = f < ts.superItems.size() ? ts.superItems[f] : nullptr;
    if (walker && walker->RepeatsLastRepeat(value, true, true, &info, generation)) {
      runSources[f] = RunSource(walker, static_cast<long>(f) == skippedField);
      continue;
    }
    if (walker && walker->RepeatKnownWalk(value, true, true)) continue;
    SetWalkedSuperItems_E(ts, static_cast<long>(f), value, true, true);
    CHECK_E_VOID(ts);
  }
}

// Marks the entry's groups, once its walkers are set (runSources: as
// SetMarkedWalkers_E gave).
[[gnu::noinline]] void MarkGroups_E(ThreadStruct &ts, DatabaseInfo &info, const GroupMarking &marking,
                                    const std::vector<uintptr_t> &runSources) {
  std::vector<XrefGroup *> &groups = info.xrefGroups;
  if (ts.tempDBIds.size() < groups.size()) ts.tempDBIds.resize(groups.size(), nullptr);
  const bool shortRoad = marking.queued && !marking.trace;
  DBKeyRuns runs(ts);
  for (size_t g = 0; g < groups.size(); g++) {
    const XrefGroup &group = *groups[g];
    // A group of one field whose walker is unchanged, when its run holds
    // that walker's keys: an unchanged walker walks as it did when it
    // queued them (every group is marked after the fields are set), so the
    // entry's counts join the run without a look at the walk or the key.
    if (shortRoad && group.fields.size() == 1) {
      const size_t f = static_cast<size_t>(group.fields[0]);
      if (f < runSources.size() && runs.Add(static_cast<uint32_t>(g), runSources[f])) continue;
    }
    bool unknown = false;
    if (!shortRoad || !MarkKnownGroup_E(ts, group, g, marking, unknown)) {
      // A group of several fields whose walks are all known joins its run
      // or starts another; any other queues its keys one by one, after its
      // run.
      KnownWalks walks;
      if (shortRoad && group.fields.size() > 1 && FindQueuedWalks(ts, group, marking, walks)) {
        QueueKnownWalks_E(ts, info, g, group, walks);
      } else {
        if (marking.queued) EndDBKeyRun_E(ts, static_cast<uint32_t>(g));
        WalkGroup_E(ts, info, static_cast<long>(g), marking, unknown);
      }
    }
    CHECK_E_VOID(ts);
  }
}

// The run sources SetMarkedWalkers_E gives MarkGroups_E, by field: kept
// by each thread from entry to entry, so that it allocates once.
thread_local std::vector<uintptr_t> markedRunSources;

}  // namespace

namespace {

// What MarkHits_E does for a page view with sessions tracked, once the
// walkers are set: the session record, and the exact page it names kept
// reachable below the lowest page level the database keeps.
void RecordPageView_E(ThreadStruct &ts, LogEntry &entry, uint32_t visitor, LogFilterResult result) {
  GlobalsStruct &globals = *ts.globals;
  long pageLogField = LogFieldNum(globals, kPageLogField);
  if (!ts.config->track_session_information || result != kAcceptAsPageView || pageLogField < 0) return;
  const char *page = entry.GetFieldByLogFieldNum_E(ts, pageLogField);
  CHECK_E_VOID(ts);
  if (page[0] == '(') return;
  RecordSessionHit_E(ts, entry, visitor);
  CHECK_E_VOID(ts);
  long pageField = DBFieldNum(globals, kPageDBField);
  if (pageField < 0) return;
  uint32_t full = GetNumFromItem_E(ts, pageField, page);
  CHECK_E_VOID(ts);
  long first = FirstLevelItem_E(ts, pageField);
  CHECK_E_VOID(ts);
  if (first > 0 && static_cast<uint32_t>(first) != full)
    AddSubitem_E(ts, pageField, static_cast<unsigned long>(first), full);
}

}  // namespace

// --- Marking by value.

// The marking of a profile whose cross-reference groups each hold one
// field, counting neither visitors nor sessions: each database field keeps
// its values met (one hash look-up of the value's bytes, the value of the
// entry before compared first), each with the keys its group's walk of it
// makes, walked when the value first comes, and the counts of the entries
// that had it since they were last queued.  An entry adds its counts to
// the value of each field; the counts are queued by value, in the order
// the values' counts first came, every kValueMarksQueueEntries entries and
// before the run's buffers are written.  Every item and link is made when
// the marking by walkers would make it: a value's walk (with its page's own
// level or without) is made at the first entry that needs it, and a walk
// again over levels visited already changes nothing; a buffer meets its
// new keys in the order of the entries they first came with.
struct ValueMarks {
  // A value met: its text (in the field's texts), and by variant (the
  // page's own level kept, or left out) its keys (in the field's keys;
  // kNotWalked until walked) and the counts waiting to be queued.
  static constexpr uint32_t kNotWalked = 0xffffffffu;
  struct Value {
    uint64_t hash;
    uint32_t textAt, textLength;
    uint32_t keysAt[2] = {0, 0}, keyCount[2] = {kNotWalked, kNotWalked};
    QueuedCounts waiting[2] = {{0, 0, 0.0}, {0, 0, 0.0}};
    bool listed[2] = {false, false};
  };
  // A slot of a field's table: the upper half of a value's hash and its
  // place + 1 (0 for an empty slot), so that a search reads the values of
  // its own hash only.
  struct Slot {
    uint32_t tag = 0, place = 0;
  };
  struct Field {
    std::vector<uint32_t> groups;  // the groups of this one field
    std::vector<Slot> slots;       // by hash
    std::vector<Value> values;     // in the order they came
    std::vector<char> texts;
    std::vector<uint32_t> keys;
    uint32_t last = kNotWalked;  // the value of the entry before
    // The field's walker stands at a value that walks as the value before
    // (set to it, or to one that walks alike): a date/time of the same day
    // takes that value's keys without a look-up.
    bool walkerAlike = false;
  };
  // A value whose counts wait, in the order they came: its field, its
  // place and its variant.
  struct Waiting {
    uint32_t field, value, variant;
  };

  // What the fields were made for, and whether the profile takes this road.
  const DatabaseInfo *info = nullptr;
  const ConfigStruct *config = nullptr;
  size_t fieldCount = 0, groupCount = 0;
  uint64_t generation = 0;
  bool usable = false;
  std::vector<Field> fields;
  std::vector<Waiting> waiting;
  size_t entries = 0;  // entries since the counts were last queued
  // The bytes of those entries: no value's waiting bytes are more.
  double bytes = 0.0;
};

namespace {

// The most values a field keeps; past it the field starts afresh once its
// counts are queued, so that its memory stays bounded.
constexpr size_t kMostKeptValues = size_t{1} << 14;

// The hash of a value's bytes: its lower half picks the slot, its upper
// half tells apart the values of a slot.
uint64_t ValueHash(std::string_view text) {
  const uint64_t hash = TextHash(text) * kTextHashMultiplier;
  return hash ^ (hash >> 32);
}

// Whether the n bytes at a and b are equal: a value and the entry's text
// are mostly short, and compared for every field of every entry, so the
// bytes are read a word at a time here (never past either text's end)
// rather than by a call.
inline bool SameBytes(const char *a, const char *b, size_t n) {
  auto word8 = [](const char *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  auto word4 = [](const char *p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n > 32) return std::memcmp(a, b, n) == 0;
  if (n >= 8) {
    // The words from the start, then the last one (which may overlap).
    for (size_t i = 0; i + 8 < n; i += 8)
      if (word8(a + i) != word8(b + i)) return false;
    return word8(a + n - 8) == word8(b + n - 8);
  }
  if (n >= 4) return word4(a) == word4(b) && word4(a + n - 4) == word4(b + n - 4);
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return false;
  return true;
}

bool SameValue(const ValueMarks::Field &field, const ValueMarks::Value &value, std::string_view text) {
  return value.textLength == text.size() &&
         SameBytes(field.texts.data() + value.textAt, text.data(), text.size());
}

// Empties a field's values (its counts queued already).
void ForgetValues(ValueMarks::Field &field) {
  field.slots.assign(1024, ValueMarks::Slot());
  field.values.clear();
  field.texts.clear();
  field.keys.clear();
  field.last = ValueMarks::kNotWalked;
  field.walkerAlike = false;
}

// Makes the fields for the thread's profile, and finds whether it takes
// this road.  The counts waiting were queued before.
void MakeValueFields(ThreadStruct &ts, ValueMarks &marks, DatabaseInfo &info, uint64_t generation) {
  const ConfigStruct &c = *ts.config;
  marks.info = &info;
  marks.config = ts.config;
  marks.fieldCount = info.databaseFields.size();
  marks.groupCount = info.xrefGroups.size();
  marks.generation = generation;
  marks.fields.assign(marks.fieldCount, ValueMarks::Field());
  for (ValueMarks::Field &field : marks.fields) ForgetValues(field);
  marks.waiting.clear();
  marks.entries = 0;
  marks.bytes = 0.0;
  marks.usable = !c.count_visitors && !c.track_session_information && CountsAnything(c);
  for (size_t g = 0; g < marks.groupCount && marks.usable; g++) {
    const XrefGroup &group = *info.xrefGroups[g];
    if (group.fields.size() != 1 || group.fields[0] < 0 ||
        static_cast<size_t>(group.fields[0]) >= marks.fieldCount) {
      marks.usable = false;
      break;
    }
    marks.fields[static_cast<size_t>(group.fields[0])].groups.push_back(static_cast<uint32_t>(g));
  }
}

// The value of field f for the entry, kept when new (not walked yet).
uint32_t FindValue(ValueMarks::Field &field, std::string_view text) {
  const uint64_t hash = ValueHash(text);
  const uint32_t tag = static_cast<uint32_t>(hash >> 32);
  size_t mask = field.slots.size() - 1;
  size_t at = static_cast<size_t>(hash) & mask;
  for (; field.slots[at].place; at = (at + 1) & mask) {
    const ValueMarks::Slot &slot = field.slots[at];
    if (slot.tag == tag && SameValue(field, field.values[slot.place - 1], text)) return field.last = slot.place - 1;
  }
  ValueMarks::Value value;
  value.hash = hash;
  value.textAt = static_cast<uint32_t>(field.texts.size());
  value.textLength = static_cast<uint32_t>(text.size());
  field.texts.insert(field.texts.end(), text.begin(), text.end());
  const uint32_t place = static_cast<uint32_t>(field.values.size());
  field.values.push_back(value);
  field.slots[at] = {tag, place + 1};
  // At most half full: every search ends at an empty slot.
  if (2 * field.values.size() > field.slots.size()) {
    field.slots.assign(2 * field.slots.size(), ValueMarks::Slot());
    mask = field.slots.size() - 1;
    for (uint32_t i = 0; i < field.values.size(); i++) {
      const uint64_t h = field.values[i].hash;
      size_t to = static_cast<size_t>(h) & mask;
      while (field.slots[to].place) to = (to + 1) & mask;
      field.slots[to] = {static_cast<uint32_t>(h >> 32), i + 1};
    }
  }
  return field.last = place;
}

// Walks the value of field f as the entry's marking walks it (skipped:
// its page's own level left out) and keeps its group's keys: the walker set
// to the value, as every field's is, then its known walk, or its levels
// walked one by one, as a group of the field takes them.
void WalkValue_E(ThreadStruct &ts, ValueMarks::Field &field, long f, std::string_view text, uint32_t place,
                 bool skipped) {
  SuperItems *walker = SetSuperItems_E(ts, f, text, true, true);
  CHECK_E_VOID(ts);
  const uint32_t variant = skipped ? 1 : 0;
  const uint32_t at = static_cast<uint32_t>(field.keys.size());
  if (!field.groups.empty()) {
    size_t count;
    if (const uint32_t *items = walker->KnownWalk(count)) {
      if (count && skipped) items++, count--;
      field.keys.insert(field.keys.end(), items, items + count);
    } else {
      for (walker = RestartWalker(ts, f, skipped); walker->GetCurrentSuperItemLevel() >= 0;
           walker->NextSuperItem()) {
        long item = walker->GetVisitedSuperItem();
        CHECK_E_VOID(ts);
        if (item <= 0) {
          RAISE_INTERNAL_ERROR(ts);
          return;
        }
        field.keys.push_back(static_cast<uint32_t>(item));
      }
    }
  }
  ValueMarks::Value &value = field.values[place];
  value.keysAt[variant] = at;
  value.keyCount[variant] = static_cast<uint32_t>(field.keys.size()) - at;
}

}  // namespace

namespace {

// QueueMarksByValue_E; forget false keeps every value, for a caller in the
// middle of an entry.
void QueueWaitingMarks_E(ThreadStruct &ts, bool forget) {
  ValueMarks *marks = ts.valueMarks;
  if (!marks) return;
  if (marks->waiting.empty()) {
    marks->bytes = 0.0;
    return;
  }
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  if (info != marks->info) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  for (const ValueMarks::Waiting &w : marks->waiting) {
    ValueMarks::Field &field = marks->fields[w.field];
    ValueMarks::Value &value = field.values[w.value];
    const QueuedCounts counts = value.waiting[w.variant];
    value.waiting[w.variant] = {0, 0, 0.0};
    value.listed[w.variant] = false;
    if (field.groups.empty()) continue;
    SetQueuedHitCounts_E(ts, counts.hits, counts.pageViews, counts.bytes, 0);
    CHECK_E_VOID(ts);
    const uint32_t *keys = field.keys.data() + value.keysAt[w.variant];
    for (uint32_t g : field.groups) {
      DBId *key = ScratchKey(ts, *info, static_cast<long>(g), 1);
      QueueDBKeys_E(ts, g, *key, keys, value.keyCount[w.variant], 0);
      CHECK_E_VOID(ts);
    }
    if (QueuedDBHits(ts) >= kQueuedHitsFlush || QueuedDBEntries(ts) >= kQueuedEntriesFlush) {
      FlushQueuedHits_E(ts);
      CHECK_E_VOID(ts);
    }
  }
  marks->waiting.clear();
  marks->entries = 0;
  marks->bytes = 0.0;
  if (!forget) return;
  for (ValueMarks::Field &field : marks->fields)
    if (field.values.size() > (kMostKeptValues >> ts.cacheShift)) ForgetValues(field);
}

}  // namespace

void QueueMarksByValue_E(ThreadStruct &ts) {
  QueueWaitingMarks_E(ts, true);
}

void ForgetMarksByValue(ThreadStruct &ts) {
  delete ts.valueMarks;
  ts.valueMarks = nullptr;
}

namespace {

// The entry's counts added to its values (see ValueMarks); false, and
// nothing done, when the profile does not take this road.  true with the
// error set on failure.
bool MarkHitsByValue_E(ThreadStruct &ts, LogEntry &entry, DatabaseInfo &info, LogFilterResult result) {
  ValueMarks *&marks = ts.valueMarks;
  if (!marks) marks = new ValueMarks;
  const uint64_t generation = info.itemTablesGeneration.load(std::memory_order_acquire);
  if (marks->info != &info || marks->config != ts.config || marks->fieldCount != info.databaseFields.size() ||
      marks->groupCount != info.xrefGroups.size() || marks->generation != generation) {
    // The counts waiting go with the fields they were kept for; another
    // database's are those of a run that failed (the end of every run
    // queues them), and go with it.
    if (marks->info == &info) {
      QueueMarksByValue_E(ts);
      CHECK_E(ts, true);
    }
    MakeValueFields(ts, *marks, info, generation);
  }
  if (!marks->usable) return false;
  // The visitor's item is made as the marking by walkers makes it, first.
  GetEntryVisitorItem_E(ts, entry);
  CHECK_E(ts, true);
  const uint64_t bytes = GetEntryBytes_E(ts, entry);
  CHECK_E(ts, true);
  const QueuedCounts counts{1, result == kAcceptAsHit ? 0u : 1u, static_cast<double>(bytes), 0};
  const long skippedField = SkippedField(ts, result);
  // Below 2^53 bytes a sum of whole bytes is exact, as the entries' one by
  // one: the counts are queued first when the bytes of the entries since
  // they were last queued, which bound every value's, would reach it.
  if (!(marks->bytes + counts.bytes < 9007199254740992.0)) {
    QueueWaitingMarks_E(ts, false);
    CHECK_E(ts, true);
  }
  marks->bytes += counts.bytes;
  // The fields' lists do not change while an entry is marked: read once.
  DatabaseFieldInfo *const *fields = info.databaseFields.data();
  ValueMarks::Field *const markFields = marks->fields.data();
  const size_t fieldCount = marks->fields.size();
  for (size_t f = 0; f < fieldCount; f++) {
    std::string_view text;
    if (!entry.ReadyFieldView(ts, fields[f]->logFieldNum, text)) {
      text = DatabaseFieldValue_E(ts, entry, *fields[f]);
      CHECK_E(ts, true);
    }
    ValueMarks::Field &field = markFields[f];
    // Mostly the value of the entry before, or one that walks as it does.
    uint32_t place = field.last;
    ValueMarks::Value *value = place == ValueMarks::kNotWalked ? nullptr : field.values.data() + place;
    if (!value || !SameValue(field, *value, text)) {
      SuperItems *walker = field.walkerAlike && f < ts.superItems.size() ? ts.superItems[f] : nullptr;
      if (!walker || !walker->RepeatKnownWalk(text, true, true)) {
        // May add the value: its place is taken after.
        place = FindValue(field, text);
        field.walkerAlike = false;
      }
      value = field.values.data() + place;
    }
    const uint32_t variant = static_cast<long>(f) == skippedField ? 1 : 0;
    if (value->keyCount[variant] == ValueMarks::kNotWalked) {
      WalkValue_E(ts, field, static_cast<long>(f), text, place, variant == 1);
      CHECK_E(ts, true);
      field.walkerAlike = true;
      value = field.values.data() + place;
    }
    QueuedCounts &waiting = value->waiting[variant];
    waiting.hits += counts.hits;
    waiting.pageViews += counts.pageViews;
    waiting.bytes += counts.bytes;
    if (!value->listed[variant]) {
      value->listed[variant] = true;
      marks->waiting.push_back({static_cast<uint32_t>(f), place, variant});
    }
  }
  // A worker among many, whose fields keep a share of the values, queues
  // as often as before, so that its values between two queues stay few.
  if (++marks->entries >= std::max(kQueuedEntriesFlush, kValueMarksQueueEntries >> ts.cacheShift))
    QueueMarksByValue_E(ts);
  return true;
}

}  // namespace

void MarkHits_E(ThreadStruct &ts, LogEntry &entry, bool addHits, LogFilterResult result) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  std::vector<DatabaseFieldInfo *> &fields = info->databaseFields;
  // One look at both trace categories for the usual untraced entry.
  const bool traced = OutputStreamWithVerbose(ts, OutputTypeDatabaseHits | OutputTypeDatabaseKeys) != nullptr;
  if (traced && OutputStreamWithVerbose(ts, OutputTypeDatabaseHits)) {
    TraceMarking_E(ts, entry, fields);
    CHECK_E_VOID(ts);
  }
  // Untraced, by value where the profile allows; otherwise the counts kept
  // by value are queued first.
  if (!traced && addHits && MarkHitsByValue_E(ts, entry, *info, result)) return;
  QueueMarksByValue_E(ts);
  CHECK_E_VOID(ts);
  uint32_t visitor = GetEntryVisitorItem_E(ts, entry);
  CHECK_E_VOID(ts);
  std::vector<uintptr_t> &runSources = markedRunSources;
  SetMarkedWalkers_E(ts, entry, *info, SkippedField(ts, result), runSources);
  CHECK_E_VOID(ts);
  double bytes = static_cast<double>(GetEntryBytes_E(ts, entry));
  CHECK_E_VOID(ts);
  RecordPageView_E(ts, entry, visitor, result);
  CHECK_E_VOID(ts);

  uint64_t pageViews = result == kAcceptAsHit ? 0 : 1;
  GroupMarking marking = MarkingOf(ts, 1, pageViews, bytes, visitor, addHits, result, traced);
  // The entry's hits join the thread's queue; a full queue is added to the
  // buffers once the entry is whole in it.
  marking.queued = marking.adding;
  if (marking.queued) {
    SetQueuedHitCounts_E(ts, marking.hits, marking.pageViews, marking.bytes, QueuedVisitor(ts, marking));
    CHECK_E_VOID(ts);
  }
  MarkGroups_E(ts, *info, marking, runSources);
  CHECK_E_VOID(ts);
  if (marking.queued && (QueuedDBHits(ts) >= kQueuedHitsFlush || QueuedDBEntries(ts) >= kQueuedEntriesFlush))
    FlushQueuedHits_E(ts);
}

namespace {

// The database fields whose walkers fetch their memo slots ahead
// (SuperItems::PrefetchesValues), listed by each thread: made again
// whenever the thread's walkers change (they are made at an entry's
// marking, each thread's for its share of the fields, and dropped when the
// fields change).
struct PrefetchedFields {
  size_t walkers = 0;
  uint64_t walkersMade = ~uint64_t{0};
  std::vector<uint32_t> fields;
};
thread_local PrefetchedFields prefetchedFields;

}  // namespace

void PrefetchMarkedValues(ThreadStruct &ts, LogEntry &entry) {
  // Marking by value reads no walker's memo.
  if (ts.valueMarks && ts.valueMarks->usable) return;
  const size_t n = ts.superItems.size();
  PrefetchedFields &listed = prefetchedFields;
  if (listed.walkers != n || listed.walkersMade != ts.walkersMade) {
    listed.walkers = n;
    listed.walkersMade = ts.walkersMade;
    listed.fields.clear();
    for (size_t f = 0; f < n; f++) {
      const SuperItems *walker = ts.superItems[f];
      if (walker && walker->PrefetchesValues()) listed.fields.push_back(static_cast<uint32_t>(f));
    }
  }
  // The walkers are read again: they may have been made anew since.
  for (uint32_t f : listed.fields) {
    const SuperItems *walker = ts.superItems[f];
    std::string_view value;
    if (walker && entry.ReadyFieldView(ts, walker->facts.logFieldNum, value)) walker->PrefetchValue(value);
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
  databaseHooks.QueueMarksByValue_E = QueueMarksByValue_E;
  HookedDeleter<ValueMarks>::Delete = [](ValueMarks *marks) { delete marks; };
  entryStageHooks.CaptureScreenInfoRequest_E = CaptureScreenInfoRequest_E;
}
