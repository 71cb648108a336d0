// quarvel-dbcheck [--entries] DIRECTORY: verifies a database directory and
// prints its totals; exits 1 when it is damaged.  The database's "config"
// and "info" are read as the program reads them when it opens the
// database, over the built-in defaults, and the structure they name (the
// database fields, the cross-reference groups, the segment count) is what
// the directory is checked against; messages are the program's own,
// expanded.  Below the check, one line per group gives the totals of its
// root entry (every field at its top level), which are the totals of the
// whole log: the group lines above add up every hierarchy level, so they
// count each hit once per level.  With --entries every entry follows, one
// sorted line each, so that two databases of one content compare equal
// whatever slots their entries took.
#include <cstdio>
#include <string>

#include "database_check_run.h"

int main(int argc, char **argv) {
  bool listEntries = argc == 3 && std::string(argv[1]) == "--entries";
  if (argc != 2 && !listEntries) {
    std::fprintf(stderr, "usage: %s [--entries] DATABASE_DIRECTORY\n", argv[0]);
    return 2;
  }
  RegisterDatabaseCheckSubsystems();
  std::string text;
  bool whole;
  {
    DatabaseCheckRun run(argv[argc - 1]);
    whole = run.Check(listEntries, text);
  }
  std::fputs(text.c_str(), stdout);
  return whole ? 0 : 1;
}
