#include "database/write_database.h"

#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/compute_subs.h"
#include "database/database.h"
#include "database/database_files.h"
#include "database/database_info.h"
#include "database/itemnums.h"
#include "database/xref_group.h"

sstring GetHitsDirectory_E(ThreadStruct &ts, long group) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E(ts, sstring());
  const sstring &directory = info->DatabaseDirectory(ts, true);
  sstring current = directory + "hits_xrefgroup" + DecimalText(static_cast<uint64_t>(group));
  if (info->useXrefGroupHitsDirectories) return current;
  if (FileExists(ts, current.c_str())) {
    info->useXrefGroupHitsDirectories = 1;
    return current;
  }
  sstring fieldName = NumDatabaseFields(ts) > 0 ? GetFieldNameFromDBFieldNum_E(ts, 0) : sstring();
  CHECK_E(ts, sstring());
  sstring older = directory + "hits_by_" + MakeSafeFilename(fieldName);
  if (group > 0) older += "_grp_" + DecimalText(static_cast<uint64_t>(group));
  if (info->useOlderHitsDirectories) return older;
  if (FileExists(ts, older.c_str())) {
    info->useOlderHitsDirectories = 1;
    return older;
  }
  info->useXrefGroupHitsDirectories = 1;
  return current;
}

void CleanupDatabase_E(GlobalsStruct &globals) {
  DatabaseInfo *info = globals.databaseInfo;
  if (!info) return;
  if (info->owner != &globals) {
    if (topTS) RAISE_INTERNAL_ERROR(*topTS);
    return;
  }
  for (std::vector<Database *> &row : info->segments)
    for (Database *&segment : row) {
      delete segment;
      segment = nullptr;
    }
  info->segments.clear();
  info->segmentsMade = false;
  info->numSegmentGroups = 0;
  info->initialized = 0;
  if (!globals.config || !globals.config->v5ConversionNeeded) CleanupXrefs(globals);
  for (Database *&cache : info->newReadCache) delete cache;
  for (Database *&cache : info->oldReadCache) delete cache;
  info->newReadCache.clear();
  info->oldReadCache.clear();
  CleanupSubitems(globals);
  CleanupItemNums(globals);
  info->rootItems.clear();
}
