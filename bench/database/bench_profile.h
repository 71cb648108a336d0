// A profile with a statistics database for the benchmarks: database fields
// from a table, one cross-reference group, the database directory in a
// fresh folder under /tmp.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "control/init.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/database_hooks.h"
#include "database/database_info.h"
#include "database/itemnums.h"
#include "database/write_database.h"
#include "database/xref_group.h"
#include "options/field_roles.h"

namespace bench {

// Sets up and tears down a private database for one benchmark and fills it with interned texts.
// Constructing a Profile publishes its field table through benchFields, where the Facts hook looks
// up a field by number, so a field number is simply a position in that table. The Profile also
// owns the config, globals and thread structs that the benchmarks hand to the database calls.
// InternTexts turns generated texts into the item numbers used in hit keys. Errors stay in the
// thread struct until Check looks at them.
struct Field {
  const char *name;
  long type;
};

// Refers to the table inside the Profile constructed last, because the hook receives no pointer to
// it. Field facts may be asked for only while that Profile lives, and two live Profiles would both
// see the later one's table.
inline std::vector<Field> *benchFields = nullptr;

inline void Facts(ThreadStruct &, long field, DatabaseFieldFacts &facts) {
  const Field &f = (*benchFields)[static_cast<size_t>(field)];
  facts.name = f.name;
  facts.logFieldNum = field;
  facts.logFieldType = f.type;
  facts.dividers = f.type == kLogFieldTypePage ? "/" : "";
  facts.leftToRight = true;
  facts.leadingDivider = true;
}

struct Profile {
  // The hook is installed after RegisterDatabase, so registration cannot replace it, and before
  // InitializeDatabase_E, which may already ask for field facts.
  Profile(std::vector<Field> fields, std::vector<long> group) : fieldTable(std::move(fields)) {
    InitializeTrueGlobals();
    RegisterDatabase();
    benchFields = &fieldTable;
    databaseHooks.GetDatabaseFieldFacts_E = Facts;
    char pattern[] = "/tmp/quarvel-bench-XXXXXX";
    directory = mkdtemp(pattern);
    config = new ConfigStruct();
    globals = new GlobalsStruct(config);
    ts = new ThreadStruct(*globals, *config);
    config->hash_table_surplus_factor = 1;
    config->hash_table_expansion_factor = 2;
    config->count_hits = config->count_page_views = config->count_bandwidth = 1;
    config->maximum_visitor_memory_usage = 5.0 * 1024 * 1024;
    config->database_feeding_threads = 1;
    DatabaseInfo &info = *globals->databaseInfo;
    info.SetDatabaseDirectory(*ts, (directory + "/db/").c_str());
    info.databaseFields.assign(fieldTable.size(), nullptr);
    // With two fields of one type, the later one takes the role.
    for (size_t i = 0; i < fieldTable.size(); i++) {
      long n = static_cast<long>(i);
      if (fieldTable[i].type == kLogFieldTypePage) DBFieldNum(*globals, kPageDBField) = n;
      if (fieldTable[i].type == kLogFieldTypeDateTime) DBFieldNum(*globals, kDateTimeDBField) = n;
      if (fieldTable[i].type == kLogFieldTypeHost) DBFieldNum(*globals, kHostDBField) = n;
    }
    auto *xref = new XrefGroup();
    xref->fields = group;
    info.xrefGroups.push_back(xref);
    InitializeDatabase_E(*ts);
    Check();
    MakeDirectory_E(*ts, (directory + "/db").c_str(), true, 0755);
    MakeDirectory_E(*ts, GetHitsDirectory_E(*ts, 0).c_str(), true, 0755);
    Check();
  }
  // Runs in reverse order of construction: the database is cleaned up while all three structs
  // exist, then ts goes before the globals and config it was built from.
  ~Profile() {
    CleanupDatabase_E(*globals);
    delete ts;
    delete globals;
    delete config;
    std::string command = "rm -rf '" + directory + "'";
    if (system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", directory.c_str());
  }
  // std::exit does not unwind main, so after an error the destructor is not run and the folder
  // stays in /tmp.
  void Check() {
    if (!ts->errorOccurred) return;
    std::fprintf(stderr, "error: %s\n", ErrorStreamText(*ts));
    std::exit(1);
  }

  std::vector<Field> fieldTable;
  std::string directory;
  ConfigStruct *config;
  GlobalsStruct *globals;
  ThreadStruct *ts;
};

// Interns count texts made by format (with the index) into field f.
inline std::vector<uint32_t> InternTexts(ThreadStruct &ts, long f, size_t count,
                                         void (*format)(char *, size_t)) {
  std::vector<uint32_t> items(count);
  // The formatters below use 64 as their own limit, so the sizes must change together.
  char text[64];
  for (size_t i = 0; i < count; i++) {
    format(text, i);
    items[i] = GetNumFromItem_E(ts, f, text);
  }
  return items;
}
inline void PageText(char *text, size_t i) {
  snprintf(text, 64, "/dir%zu/page%zu.html", i % 300, i);
}
// The day wraps after 28: index 672 gives the same text as index 0, so longer runs reuse 672
// texts.
inline void HourText(char *text, size_t i) {
  snprintf(text, 64, "%02zu/Jan/2026 %02zu:__:__", i / 24 % 28 + 1, i % 24);
}
inline void HostText(char *text, size_t i) {
  snprintf(text, 64, "10.%zu.%zu.%zu", i >> 16 & 255, i >> 8 & 255, i & 255);
}

// Peak resident memory of the process so far, in MiB.
inline double PeakMemoryMiB() {
  // ru_maxrss is in KiB on Linux. It is a high-water mark, so a later reading never falls.
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

}  // namespace bench
