// The log-reading run's seams to the statistics database, filled from the
// database's own operations.
#include <memory>

#include "core/errors.h"
#include "core/thread_struct.h"
#include "database/compute_subs.h"
#include "database/database_info.h"
#include "database/hits.h"
#include "database/superitems.h"
#include "database/write_database.h"
#include "logsource/log_source_hooks.h"
#include "processing/processing_hooks.h"
#include "processing/read_log.h"

namespace {

// The hierarchy level a value reaches in a database field: the level at
// which the walk over its items starts.
long ItemLevel_E(ThreadStruct &ts, long field, const char *value) {
  std::unique_ptr<SuperItems> walk(GetSuperItems_E(ts, field, value, true, false));
  CHECK_E(ts, 0);
  if (!walk) return 0;
  return walk->GetCurrentSuperItemLevel();
}

// The calls below need a database state; one that has none changes
// nothing (the run's own checks have already failed for it).
template <typename Change>
void WithDatabaseInfo(ThreadStruct &ts, Change change) {
  if (DatabaseInfo *info = GetDatabaseInfo(ts)) change(*info);
}

}  // namespace

void RegisterLogReadingDatabase() {
  logProcessingHooks.CreateAllDatabases_E = CreateAllDatabases_E;
  logProcessingHooks.DoConsolidationStep_E = DoConsolidationStep_E;
  logProcessingHooks.WriteDBMemoryBuffers_E = WriteDBMemoryBuffers_E;
  logProcessingHooks.WriteDatabaseData_E = WriteDatabaseData_E;
  logProcessingHooks.WriteDatabaseIndices_E = WriteDatabaseIndices_E;
  logProcessingHooks.EndFreshBuild_E = EndFreshBuild_E;
  logProcessingHooks.DropUnfinishedSafeUpdate = DropUnfinishedSafeUpdate;
  logProcessingHooks.CheckSeenDataForUpdate_E = CheckSeenDataForUpdate_E;
  logProcessingHooks.EndInPlaceUpdate_E = EndInPlaceUpdate_E;
  logProcessingHooks.AddSubitem_E = [](ThreadStruct &ts, long field, unsigned long parent,
                                       unsigned long child) { AddSubitem_E(ts, field, parent, child); };
  logProcessingHooks.ItemLevel_E = ItemLevel_E;
  logProcessingHooks.NoteDatabaseUse = [](ThreadStruct &ts, int64_t now) {
    WithDatabaseInfo(ts, [now](DatabaseInfo &info) { info.lastUseTime = now; });
  };
  logProcessingHooks.SetProfileFileTime = [](ThreadStruct &ts, int64_t time) {
    WithDatabaseInfo(ts, [time](DatabaseInfo &info) { info.profileFileTime = time; });
  };
  logProcessingHooks.SetItemTablesPrivate = [](ThreadStruct &ts, bool onlyThisThread) {
    WithDatabaseInfo(ts, [onlyThisThread](DatabaseInfo &info) {
      info.itemTableLocks.SetDisabled(onlyThisThread);
      info.subitemLocks.SetDisabled(onlyThisThread);
    });
  };
  // The names of the files read so far, kept with the database.
  logSourceHooks.ProcessedFilenames = [](ThreadStruct &ts) -> sstring * {
    DatabaseInfo *info = GetDatabaseInfo(ts);
    return info ? &info->processedFilenames : nullptr;
  };
  logProcessingHooks.ClearConsolidationFinished = [](ThreadStruct &ts) {
    WithDatabaseInfo(ts, [](DatabaseInfo &info) { info.consolidationComplete = 0; });
  };
}
