// quarvel-dbcheck [--entries] DIRECTORY: verifies a database directory and
// prints its totals; exits 1 when it is damaged.  Below the check, one line
// per group gives the totals of its root entry (every field at its top
// level), which are the totals of the whole log: the group lines above add
// up every hierarchy level, so they count each hit once per level.  With
// --entries every entry follows, one sorted line each, so that two
// databases of one content compare equal whatever slots their entries
// took.
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/name_tables.h"
#include "core/thread_struct.h"
#include "database/database.h"
#include "database/database_checker.h"
#include "database/database_info.h"

namespace {

// The root entry of group G: the key of item 1 (the top level) in every
// field, in the segment the key hashes to.  False when it cannot be read.
bool RootTotals(ThreadStruct &ts, const std::string &directory, uint32_t group, uint32_t segments,
                HitTotals &totals) {
  namespace fs = std::filesystem;
  fs::path folder = fs::path(directory) / ("hits_xrefgroup" + std::to_string(group));
  uint32_t fields = 0;
  for (uint32_t j = 0; j < segments && !fields; j++) {
    FILE *file = fopen((folder / ("db" + std::to_string(j))).c_str(), "rb");
    if (!file) continue;
    unsigned char head[3];
    if (fread(head, 1, 3, file) == 3) fields = head[2];
    fclose(file);
  }
  if (!fields) return false;
  DBId key(fields);
  uint32_t h = 0;
  for (uint32_t i = 0; i < fields; i++) {
    key.itemNumbers[i] = 1;
    h = h * 32 + 1;
  }
  uint32_t j = segments <= 1 ? 0 : h % segments;
  std::string path = (folder / ("db" + std::to_string(j))).string();
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return false;
  Database db(ts, static_cast<int32_t>(j), group, fields, path.c_str(), false, false);
  db.LoadHeaderFromDisk_E(ts, file);
  if (!ts.errorOccurred) db.LoadEntriesFromDisk_E(ts, file);
  fclose(file);
  if (!ts.errorOccurred) totals = db.GetHits_E(ts, key);
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  bool listEntries = argc == 3 && std::string(argv[1]) == "--entries";
  if (argc != 2 && !listEntries) {
    std::fprintf(stderr, "usage: %s [--entries] DATABASE_DIRECTORY\n", argv[0]);
    return 2;
  }
  const char *directory = argv[argc - 1];
  InitializeTrueGlobals();
  RegisterDatabase();
  ConfigStruct config;
  auto *globals = new GlobalsStruct(&config);
  int status;
  {
    ThreadStruct ts(*globals, config);
    DatabaseCheck check = CheckDatabaseDirectory(ts, directory, listEntries);
    std::fputs(DescribeDatabaseCheck(check).c_str(), stdout);
    for (const CheckedGroup &g : check.groups) {
      HitTotals root;
      if (!RootTotals(ts, directory, g.group, check.numSegments, root)) {
        std::printf("root of group %u: not found\n", g.group);
        continue;
      }
      std::printf("root of group %u: hits %llu, page views %llu, bytes %llu, visitors %llu\n", g.group,
                  static_cast<unsigned long long>(root.hits), static_cast<unsigned long long>(root.pageViews),
                  static_cast<unsigned long long>(root.bytes),
                  static_cast<unsigned long long>(root.visitors));
    }
    for (const std::string &line : check.entries) std::printf("%s\n", line.c_str());
    status = check.ok ? 0 : 1;
  }
  delete globals;
  return status;
}
