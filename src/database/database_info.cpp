/*
 * Creates and frees a profile's DatabaseInfo, answers simple questions about it, and connects the
 * database to the other modules through tables of hooks. RegisterDatabase fills these tables. The
 * facts of a field come from the log formats' records by way of FieldFactsFromLogFormats_E, pass
 * through the checks of GetDatabaseFieldFacts_E, and are cut down by small adapters to what each
 * hook asks for. Several GlobalsStructs may point to one DatabaseInfo, so the owner pointer
 * decides who may delete it. Functions ending in _E can leave an error pending in ts, and their
 * result counts only when there is none.
 */
#include "database/database_info.h"

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "control/control_hooks.h"
#include "control/init.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "database/compute_subs.h"
#include "database/database.h"
#include "database/database_files.h"
#include "database/database_hooks.h"
#include "database/integer_lists.h"
#include "database/itemnums.h"
#include "database/write_database.h"
#include "database/xref_group.h"
#include "database/hits.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "logformat/logformat_hooks.h"
#include "options/options_hooks.h"

// Gives each database a starting number of its own: the first gets 1 << 32 = 4294967296, the
// second 8589934592. Numbers counted up from two starts therefore do not meet within that room,
// and 0 is not a first start.
uint64_t FirstItemTablesGeneration() {
  // Room for 2^32 changes of the tables of each database.
  static std::atomic<uint64_t> databasesMade{0};
  // Relaxed order is enough: only the uniqueness of the count matters, and no other data is handed
  // over with it.
  return (databasesMade.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

DatabaseHooks databaseHooks;

// The owner is only stored here, to be compared later; the DatabaseInfo never frees it.
DatabaseInfo::DatabaseInfo(GlobalsStruct *ownerState) : owner(ownerState) {}

DatabaseInfo::~DatabaseInfo() {
  // The thread must be joined before its object goes, since destroying a joinable thread ends the
  // program. This can wait until the removal is done.
  if (oldDatabaseRemoval.joinable()) oldDatabaseRemoval.join();
  // The field records belong to this object, so pointers to them end with it.
  for (DatabaseFieldInfo *field : databaseFields) delete field;
  databaseFields.clear();
}

// With inUse false this is the directory as set; with true it is the one worked in, with the
// suffix put before the last slash: "db/main/" with "__su" gives "db/main__su/". That path is
// built at first use and kept. The reference is to a member that the setters change, so copy it to
// keep the value.
const sstring &DatabaseInfo::DatabaseDirectory(ThreadStruct &, bool inUse) {
  if (!inUse) return directory;
  if (directoryPath.empty()) {
    sstring base = directory;
    if (base.endsWith('/')) base = base.substr(0, base.length() - 1);
    directoryPath = base + directorySuffix + "/";
  }
  return directoryPath;
}

void DatabaseInfo::SetDatabaseDirectory(ThreadStruct &ts, const char *dir) {
  directory = StandardizePathname(ts, dir ? dir : "");
  // Forgets the path built from the old directory; otherwise DatabaseDirectory would go on
  // returning it.
  directoryPath = sstring();
}

void DatabaseInfo::SetDatabaseDirectorySuffix(const char *suffix) {
  // A null suffix counts as none. The built path is dropped here too, because it contains the
  // suffix.
  directorySuffix = suffix ? suffix : "";
  directoryPath = sstring();
}

// Gives one line of the form: processed_filenames, then the value in quotation marks. The name
// a%b#1 is written as a%25b%231.
sstring DatabaseInfo::GetInfoString_E(ThreadStruct &) {
  // Names never hold a double quotation mark (the log sources replace it),
  // but "%" and "#" are escaped so the value reads back exactly.
  sstring value;
  for (unsigned long i = 0; i < processedFilenames.length(); i++) {
    char c = processedFilenames[i];
    // The escape sign must itself be escaped: a name that really holds "%22" is written as "%2522"
    // and so is not read back as a quotation mark.
    if (c == '%')
      value += "%25";
    else if (c == '#')
      value += "%23";
    else if (c == '"')
      value += "%22";
    else
      value += c;
  }
  return "processed_filenames \"" + value + "\"\n";
}

// Takes the value as it is and undoes no escapes, so they must be resolved before the call.
// Unknown names are ignored without an error.
void DatabaseInfo::SetInfoParam_E(ThreadStruct &, const sstring &name, const sstring &value) {
  if (name == "processed_filenames") processedFilenames = value;
}

// Null when the thread has no globals or these have no database; callers that cannot go on without
// one use RequireDatabaseInfo_E.
DatabaseInfo *GetDatabaseInfo(ThreadStruct &ts) {
  return ts.globals ? ts.globals->databaseInfo : nullptr;
}

// Returns null together with a pending error, so callers test the error before they use the
// pointer.
DatabaseInfo *RequireDatabaseInfo_E(ThreadStruct &ts) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info) RAISE_INTERNAL_ERROR(ts);
  return info;
}

// Without a database the count is 0, so loops over the fields do nothing and the range test in
// GetDatabaseFieldFacts_E refuses any number.
long NumDatabaseFields(GlobalsStruct &globals) {
  return globals.databaseInfo ? static_cast<long>(globals.databaseInfo->databaseFields.size()) : 0;
}

long NumDatabaseFields(ThreadStruct &ts) {
  return ts.globals ? NumDatabaseFields(*ts.globals) : 0;
}

// False also for globals that merely borrow the database of others; those must not free it.
bool OwnsDatabaseInfo(GlobalsStruct &globals) {
  return globals.databaseInfo && globals.databaseInfo->owner == &globals;
}

// Tests the hook and the range before the call, so the function behind the hook may index its
// fields directly. After an error the facts returned are defaults or only partly filled.
DatabaseFieldFacts GetDatabaseFieldFacts_E(ThreadStruct &ts, long field) {
  DatabaseFieldFacts facts;
  if (!databaseHooks.GetDatabaseFieldFacts_E) {
    RaiseHookMissing(ts, "the database fields", __FILE__, __LINE__);
    return facts;
  }
  if (field < 0 || field >= NumDatabaseFields(ts)) {
    RAISE_INTERNAL_ERROR(ts);
    return facts;
  }
  databaseHooks.GetDatabaseFieldFacts_E(ts, field, facts);
  CHECK_E(ts, facts);
  return facts;
}

void DatabaseStartProgress(ThreadStruct &ts, const char *titleKey, double maximum) {
  // The title is expanded only when there is a progress bar to show it.
  if (databaseHooks.StartProgressBar) databaseHooks.StartProgressBar(ts, ExpandOr(ts, titleKey), maximum);
}

void DatabaseAdvanceProgress_E(ThreadStruct &ts, double position) {
  if (!databaseHooks.DoAdvanceProgressBar_E) return;
  databaseHooks.DoAdvanceProgressBar_E(ts, position);
  CHECK_E_VOID(ts);
}

void DatabaseFinishProgress_E(ThreadStruct &ts) {
  if (!databaseHooks.FinishProgressBar_E) return;
  databaseHooks.FinishProgressBar_E(ts);
  CHECK_E_VOID(ts);
}

namespace {

// The facts of a database field from the log formats' records.
void FieldFactsFromLogFormats_E(ThreadStruct &ts, long field, DatabaseFieldFacts &facts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  // The index is not tested here: GetDatabaseFieldFacts_E has already compared it with the number
  // of fields.
  DatabaseFieldInfo *databaseField = info->databaseFields[static_cast<size_t>(field)];
  if (!databaseField) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  facts.name = databaseField->name;
  facts.suppressTop = databaseField->suppressTop;
  facts.suppressBottom = databaseField->suppressBottom;
  facts.includeBottom = databaseField->includeBottom;
  facts.logFieldNum = databaseField->GetLogFieldNum_E(ts);
  CHECK_E_VOID(ts);
  LogFieldInfo *logField = databaseField->GetThisLogFieldInfo(ts);
  CHECK_E_VOID(ts);
  // The facts below are read through this pointer, so a database field without its log field ends
  // here with an error.
  if (!logField) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  facts.logFieldType = logField->GetLogFieldType_E(ts);
  CHECK_E_VOID(ts);
  facts.dividers = logField->hierarchyDividers;
  facts.leftToRight = logField->leftToRightHierarchy;
  facts.leadingDivider = logField->leadingDivider;
  facts.caseSensitive = logField->caseSensitive;
}

// Returns an empty name with the error pending when the facts cannot be had.
sstring HookDatabaseFieldName(ThreadStruct &ts, long field) {
  DatabaseFieldFacts facts = GetDatabaseFieldFacts_E(ts, field);
  CHECK_E(ts, sstring());
  return facts.name;
}

long HookDatabaseFieldLogFieldNum_E(ThreadStruct &ts, long field) {
  DatabaseFieldFacts facts = GetDatabaseFieldFacts_E(ts, field);
  CHECK_E(ts, -1);
  return facts.logFieldNum;
}

// On failure out keeps what the caller had in it.
void HookRootFieldSettings_E(ThreadStruct &ts, long field, RootFieldSettings &out) {
  DatabaseFieldFacts facts = GetDatabaseFieldFacts_E(ts, field);
  CHECK_E_VOID(ts);
  out.typeCode = facts.logFieldType;
  out.dividers = facts.dividers;
  out.leftToRight = facts.leftToRight;
  out.leadingDivider = facts.leadingDivider;
}

// Hands out a pointer into rootItems, with all numbers set to 0. It holds only until the vector is
// assigned again or cleared, as FreeRootItems does, and the caller must not free it. A count of 0
// or less empties the vector and returns null.
uint32_t *HookNewRootItemNumbers_E(ThreadStruct &, DatabaseInfo &info, long count) {
  info.rootItems.assign(static_cast<size_t>(count > 0 ? count : 0), 0);
  return count > 0 ? info.rootItems.data() : nullptr;
}

void HookReleaseQueryState(GlobalsStruct &globals) {
  quarvel_free(globals.crossReferenceMarks);
  // Pointer and size are reset together, so that no size remains for memory that is gone.
  globals.crossReferenceMarks = nullptr;
  globals.crossReferenceMarksSize = 0;
}

}  // namespace

// The order of registration matters for the hooks tested for null here: a function set before this
// call is kept. The others are replaced whatever they held.
void RegisterDatabase() {
  hooks.NewDatabaseInfo = [](GlobalsStruct &globals) { return new DatabaseInfo(&globals); };
  hooks.ReleaseDatabaseInfo = [](GlobalsStruct &globals, DatabaseInfo *info) {
    // Globals that borrowed the database come through here as well; only its owner deletes it.
    if (info && info->owner == &globals) delete info;
  };

  configHooks.NumDatabaseFields = [](GlobalsStruct &globals) { return NumDatabaseFields(globals); };
  // The log formats answer these from their own records when they register
  // first; otherwise the field facts do.
  if (!configHooks.DatabaseFieldName) configHooks.DatabaseFieldName = HookDatabaseFieldName;
  if (!configHooks.DatabaseFieldLogFieldNum_E) configHooks.DatabaseFieldLogFieldNum_E = HookDatabaseFieldLogFieldNum_E;
  // Set without a test, so a table of facts meant to replace this one has to be installed after
  // RegisterDatabase.
  databaseHooks.GetDatabaseFieldFacts_E = FieldFactsFromLogFormats_E;
  // Gives out the vector itself and not a copy, so changes made through it change the database's
  // own fields.
  logFormatHooks.DatabaseFields = [](GlobalsStruct &globals) -> std::vector<DatabaseFieldInfo *> * {
    return globals.databaseInfo ? &globals.databaseInfo->databaseFields : nullptr;
  };
  logFormatHooks.ResetXrefGroups_E = ResetXrefGroups_E;
  logFormatHooks.SetupXrefsArray = SetupXrefsArray;
  logFormatHooks.BuildSingleFieldXrefGroups_E = BuildSingleFieldXrefGroups_E;
  logFormatHooks.IsXreffed = IsXreffed;
  logFormatHooks.ReleaseFieldQueryLists = ReleaseQueryItemLists;
  // The flag is turned round: this hook is asked for the apparent root with true, while GetRoot_E
  // takes the opposite sense.
  configHooks.GetRoot_E = [](ThreadStruct &ts, long field, bool apparent) {
    return static_cast<unsigned long>(GetRoot_E(ts, field, !apparent));
  };
  configHooks.GetNumFromItem_E = [](ThreadStruct &ts, long field, const char *text) {
    return static_cast<unsigned long>(GetNumFromItem_E(ts, field, text));
  };
  configHooks.GetItemFromNum_E = [](ThreadStruct &ts, long field, unsigned long item) {
    return GetItemFromNum_E(ts, field, item);
  };
  configHooks.SetDatabaseInfoParam_E = [](ThreadStruct &ts, const sstring &name, const sstring &value) {
    DatabaseInfo *info = RequireDatabaseInfo_E(ts);
    CHECK_E_VOID(ts);
    info->SetInfoParam_E(ts, name, value);
  };
  configHooks.DatabaseInitialized = [](DatabaseInfo *info) { return info && info->initialized != 0; };
  configHooks.FinishOldDatabaseRemoval_E = FinishOldDatabaseRemoval_E;
  // Asks for the directory in use, so the suffix is included: during work in a copy this names the
  // copy.
  configHooks.DatabaseDirectory = [](ThreadStruct &ts, DatabaseInfo *info) {
    return info ? info->DatabaseDirectory(ts, true) : sstring();
  };
  configHooks.DeferSyncToDatabaseCopy = DeferSyncToDatabaseCopy;
  // Both times are always written, as 0 without a database, so the caller need not set them first.
  configHooks.DatabaseFileTimes = [](DatabaseInfo *info, int64_t &configTime, int64_t &profileTime) {
    configTime = info ? info->databaseConfigTime : 0;
    profileTime = info ? info->profileFileTime : 0;
  };
  // Clearing ends the pointers that HookNewRootItemNumbers_E gave out. Globals that only borrow
  // the database leave its items alone, since the owner may still use them.
  configHooks.FreeRootItems = [](GlobalsStruct &globals, DatabaseInfo *info) {
    if (info && info->owner == &globals) info->rootItems.clear();
  };

  optionsHooks.SetDatabaseTuning = [](DatabaseInfo &info, const DatabaseTuning &tuning) {
    info.accessChunkSize = tuning.databaseAccessChunkSize;
    info.numSegments = tuning.numDatabaseSegments;
    info.readCacheSize = tuning.databaseReadCacheSize;
    info.writeBufferSize = tuning.databaseWriteBufferSize;
    info.maximumSessionMemory = tuning.maximumSessionMemoryUsage;
    info.diskWriteBufferSize = tuning.databaseDiskWriteBufferSize;
  };
  optionsHooks.SetDatabaseDirectory_E = [](ThreadStruct &ts, DatabaseInfo &info, const sstring &path) {
    info.SetDatabaseDirectory(ts, path.c_str());
  };
  optionsHooks.OwnsDatabaseInfo = OwnsDatabaseInfo;
  // Only the first-field array is looked at; its being set stands for the form having sent pairs.
  optionsHooks.FormXrefPairsPresent = [](GlobalsStruct &globals) {
    return globals.cgiXrefFirstFields != nullptr;
  };
  optionsHooks.BuildXrefGroupsFromCGI_E = BuildXrefGroupsFromCGI_E;

  // Registers both directions under one name: the first function reads the groups from the config,
  // the second gives them back as text. The last flag has no effect on that text.
  RegisterStructuredOption(
      "crg", GetCrossReferenceGroupsFromConfig_E,
      [](ThreadStruct &ts, bool unused, bool) { return GetCrossReferenceGroupsAsString_E(ts, unused); });

  databaseInitHooks.InitItemNums_E = InitItemNums_E;
  databaseInitHooks.InitSubitems_E = InitSubitems_E;
  databaseInitHooks.SetDatabaseInitialized = [](DatabaseInfo &info, bool initialized) {
    info.initialized = initialized ? 1 : 0;
  };
  databaseInitHooks.NewRootItemNumbers_E = HookNewRootItemNumbers_E;
  // Keeps settings that were registered earlier; otherwise they are taken from the field facts.
  if (!databaseInitHooks.RootFieldSettings_E) databaseInitHooks.RootFieldSettings_E = HookRootFieldSettings_E;
  cleanupHooks.CleanupDatabase_E = [](GlobalsStruct &globals) { CleanupDatabase_E(globals); };
  cleanupHooks.ReleaseQueryState = HookReleaseQueryState;
  RegisterDatabaseControl();
}
