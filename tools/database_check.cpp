// quarvel-dbcheck DIRECTORY: verifies a database directory and prints its
// totals; exits 1 when it is damaged.
#include <cstdio>

#include "config/config_struct.h"
#include "core/globals.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/database_checker.h"
#include "database/database_info.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATABASE_DIRECTORY\n", argv[0]);
    return 2;
  }
  InitializeTrueGlobals();
  RegisterDatabase();
  ConfigStruct config;
  auto *globals = new GlobalsStruct(&config);
  int status;
  {
    ThreadStruct ts(*globals, config);
    DatabaseCheck check = CheckDatabaseDirectory(ts, argv[1]);
    std::fputs(DescribeDatabaseCheck(check).c_str(), stdout);
    status = check.ok ? 0 : 1;
  }
  delete globals;
  return status;
}
