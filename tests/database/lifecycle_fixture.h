// Runs of a database-building program for the lifecycle, consolidation and
// crash tests.  Each run is a fresh profile state, as a new process would
// have: the built-in defaults, the structure options given as text, the
// shared database directory, and hits marked directly (MarkDBHit_E) from a
// deterministic stream of log values.
#pragma once

#include <string>

#include "database/database_checker.h"
#include "database_fixture.h"

struct RunSettings {
  std::string mode = "create_database";  // or "update_database"
  bool safeUpdates = true;
  std::string options;            // more configuration text
  long firstHit = 0, hits = 100;  // which values of the stream
  long threads = 1;               // feeding threads (multithreaded road)
  // The memory the segments merged side by side at the end may hold
  // together (0: the built-in budget).
  double finalMergeMemory = 0;
  // The room for the chunks kept in memory (below 0: the built-in room).
  double keptChunksRoom = -1;
  // The run ends after its hits are merged into the segments, before its
  // indices and the end of the run are written, as a run killed there.
  bool stopAfterData = false;
};

// The fields: page, date/time, hostname, visitor id; groups (page,
// date/time) and (hostname).
std::vector<TestField> LogFields();
const char *const kStructure =
    "crg page date/time xref_group_end hostname xref_group_end xref_groups_end nds 4";

// Runs one build or update of the database under base (database in
// base/db, information directory in base/info).  Returns the error text,
// "" on success.
std::string RunDatabaseProgram(const std::string &base, const RunSettings &settings);

// The checker's view of base/db.
DatabaseCheck CheckDatabase(const std::string &base);
