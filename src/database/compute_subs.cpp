#include "database/compute_subs.h"

#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/integer_lists.h"

void InitSubitems_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  CleanupSubitems(*ts.globals);
  long fields = NumDatabaseFields(ts);
  for (long f = 0; f < fields; f++) {
    info->subitemLists.push_back(new IntegerLists(ts, false));
    CHECK_E_VOID(ts);
  }
}

void CleanupSubitems(GlobalsStruct &globals) {
  DatabaseInfo *info = globals.databaseInfo;
  if (!info) return;
  for (IntegerLists *lists : info->subitemLists) delete lists;
  info->subitemLists.clear();
}
