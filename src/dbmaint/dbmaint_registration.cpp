/*
 * Stores the expiry, conversion and date/time decompaction functions in two hook tables, through
 * which lower layers call them.
 */
#include "dbmaint/dbmaint_registration.h"

#include "control/control_hooks.h"
#include "database/database_hooks.h"
#include "dbmaint/database_convert.h"
#include "dbmaint/expire_database.h"

// Plain stores without a lock, so they must finish before another thread reads the hooks.
void RegisterDatabaseMaintenance() {
  controlHooks.Convert61Database_E = Convert61Database_E;
  controlHooks.ExpireDatabaseData_E = ExpireDatabaseData_E;
  databaseHooks.DecompactDateTimes_E = DecompactDateTimes_E;
}
