// The database checker: reads a database directory on its own and verifies
// the invariants of its files against the structure of a profile (the
// caller's: its database fields, cross-reference groups, segment count and
// whether visitors are counted; the checker program gives it the structure
// the database's "config" names).  It checks that "config" exists (a
// directory without it is no database); that every items file, hierarchy
// file, hits folder and segment file of that structure exists; that every
// segment's used slots equal its entry count, every key is the first of
// its kind found from its start slot and lies in its right segment, field
// widths are of the allowed set, visitor totals equal their lists, no two
// entries share a list and every visitor a list names is an item of the
// visitor id field; that every entry names items its fields hold and
// keeps the invariants of an entry (page views and visitors at most its
// hits, no total above its group's root entry) and that free slots are
// zeros; that items files are consistent (their texts laid one after
// another, each an item's and none twice, a date/time field's date/times)
// and every item is found from its start slot by its field's case rule;
// that hierarchy files are lists blocks as written (both length arrays
// alike, every list in run form) of a tree of existing items; that the
// record of the log data read ("seendata") reads as an update reads it;
// that no update in place was interrupted; that the root entries of all
// groups (every field at its top level) hold the same totals, which are
// those of the whole log; that groups sharing fields agree on them (their
// entries with the other fields at the root, visitors included); that an
// entry counts at least what the entries one level below it in a field
// count and holds each of their visitors (exactly their sum and their
// visitors in the date/time field, where every hit lies at the deepest
// level); and that the raw session data is whole, with a day file for
// every date/time leaf with page views once it holds any.  A problem
// names the file it was found in, or for one between entries the segment
// or hits folder of the entry.  It also adds up the totals of every group,
// so that a caller can tell which state of a database it holds.  Used by
// tools/ and by the tests.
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
  // The totals of the group's root entry, when it has one.
  bool rootFound = false;
  uint64_t rootHits = 0, rootPageViews = 0, rootVisitors = 0;
  double rootBytes = 0;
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

// Checks the database in directory against the structure of ts's profile.
// Problems are texts for a reader; errors of the product's readers are
// given as their expanded messages.
DatabaseCheck CheckDatabaseDirectory(ThreadStruct &ts, const std::string &directory,
                                     bool listEntries = false);
// Records a problem found by the caller (the database is then damaged).
void AddDatabaseProblem(DatabaseCheck &check, const std::string &text);
// The pending error of ts as its reader sees it (the message expanded
// through the dictionary), and the error cleared.
std::string TakeCheckError(ThreadStruct &ts);
// The check as text: one line per field and group, the problems, "OK" or
// "DAMAGED".
std::string DescribeDatabaseCheck(const DatabaseCheck &check);
