// The database checker: reads a database directory on its own (no profile
// needed) and verifies the invariants of its files: every segment's used
// slots equal its entry count, every key is found from its start slot and
// lies in its right segment, field widths are of the allowed set, visitor
// totals equal their lists; items files are consistent and every item is
// found from its start slot; hierarchy files name existing items.  It also
// adds up the totals of every group, so that a caller can tell which state
// of a database it holds.  Used by tools/ and by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ThreadStruct;

struct CheckedGroup {
  uint32_t group = 0;
  uint32_t segments = 0;
  uint64_t entries = 0;
  uint64_t hits = 0;
  uint64_t pageViews = 0;
  double bytes = 0;
  uint64_t visitors = 0;
  uint32_t pendingChunkFiles = 0;  // chunk files not yet merged
};

struct DatabaseCheck {
  bool ok = true;
  bool hasConfig = false;
  bool hasInfo = false;
  uint32_t numSegments = 10;
  std::vector<uint32_t> itemCounts;  // per field
  std::vector<CheckedGroup> groups;
  uint32_t journals = 0;        // merges to be finished by the next run
  uint32_t temporaryFiles = 0;  // files of interrupted writes
  std::vector<std::string> problems;
  // With listEntries, one line per entry of every segment, sorted: the
  // database's content whatever the slots its entries lie in.
  std::vector<std::string> entries;
};

DatabaseCheck CheckDatabaseDirectory(ThreadStruct &ts, const std::string &directory, bool listEntries = false);
// The check as text: one line per group, the problems, "OK" or "DAMAGED".
std::string DescribeDatabaseCheck(const DatabaseCheck &check);
