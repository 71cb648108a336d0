// A profile with a statistics database for the database tests: database
// fields given as a table (the log formats' facts come through the
// database's field seam), cross-reference groups, a database directory in a
// temporary folder, and the options the database reads at their defaults.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/globals.h"
#include "core/sstring.h"
#include "core/thread_struct.h"
#include "database/database_hooks.h"
#include "database/database_info.h"
#include "fixtures/test_files.h"

struct TestField {
  const char *name;
  long type = kLogFieldTypeFlat;
  const char *dividers = "";
  bool leftToRight = false;
  bool leadingDivider = false;
  bool caseSensitive = false;
  long suppressTop = 0;
  long suppressBottom = 0;
  bool includeBottom = false;
};

class DatabaseProfile {
 public:
  // groups: field numbers of each cross-reference group, in list order.
  // withOptionTable: the option catalogue is built (for configuration text).
  DatabaseProfile(std::vector<TestField> fields, std::vector<std::vector<long>> groups,
                  bool withOptionTable = false);
  ~DatabaseProfile();
  DatabaseProfile(const DatabaseProfile &) = delete;
  DatabaseProfile &operator=(const DatabaseProfile &) = delete;

  ThreadStruct &ts() { return *thread; }
  ConfigStruct &config() { return *configStruct; }
  GlobalsStruct &globals() { return *globalsStruct; }
  DatabaseInfo &info() { return *globalsStruct->databaseInfo; }
  const std::string &dir() const { return directory.path(); }
  std::string File(const std::string &name) const { return directory.File(name); }

  // The error text (the key with its parameters as "KEY|p1|p2|p3"), and the
  // error cleared.
  std::string TakeError();

  std::vector<TestField> fields;
  test_files::TempDir directory;
  ConfigStruct *configStruct;
  GlobalsStruct *globalsStruct;
  ThreadStruct *thread;
};

// The bytes of a file, and a file made of bytes.
std::string FileBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::string &bytes);
// The golden file of that name under tests/database/golden; with the
// environment variable QUARVEL_UPDATE_GOLDEN set, writes actual there first.
std::string Golden(const std::string &name, const std::string &actual);
