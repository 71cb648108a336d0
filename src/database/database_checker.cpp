#include "database/database_checker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/thread_struct.h"
#include "database/database.h"
#include "database/database_info.h"
#include "database/database_layout.h"
#include "database/integer_lists.h"
#include "database/itemnums.h"
#include "database/xref_group.h"
#include "logsource/log_source.h"

namespace fs = std::filesystem;

namespace {

void Problem(DatabaseCheck &check, const std::string &text) {
  check.ok = false;
  check.problems.push_back(text);
}

std::string TakeError(ThreadStruct &ts) {
  return TakeCheckError(ts);
}

bool ReadWhole(const std::string &path, std::string &bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return true;
}

// Checks one items file; returns its item count.
uint32_t CheckItemsFile(const std::string &path, DatabaseCheck &check) {
  std::string b;
  if (!ReadWhole(path, b)) {
    Problem(check, path + ": cannot be read");
    return 0;
  }
  const auto *u = reinterpret_cast<const unsigned char *>(b.data());
  size_t at = 0;
  auto word = [&](uint32_t &v) {
    if (at + 4 > b.size()) return false;
    v = dblayout::GetU32(u + at);
    at += 4;
    return true;
  };
  if (b.empty() || (u[0] != 6 && u[0] != 5 && u[0] != 4)) {
    Problem(check, path + ": unknown version");
    return 0;
  }
  at = 1;
  uint32_t pool = 0, items = 0, capacity = 0, slots = 0;
  if (!word(pool) || at + pool > b.size()) return Problem(check, path + ": pool cut short"), 0;
  size_t poolAt = at;
  at += pool;
  if (!word(items) || !word(capacity) || items >= capacity || at + 4ull * capacity > b.size())
    return Problem(check, path + ": bad item count or offsets"), 0;
  size_t offsetsAt = at;
  at += 4ull * capacity;
  if (!word(slots) || slots <= items || at + 4ull * slots > b.size())
    return Problem(check, path + ": bad slot count"), 0;
  size_t slotsAt = at;
  if (items && (pool == 0 || u[poolAt + pool - 1] != 0))
    return Problem(check, path + ": unterminated pool"), 0;
  std::vector<uint32_t> slotOf(items + 1, UINT32_MAX);
  for (uint32_t s = 0; s < slots; s++) {
    uint32_t item = dblayout::GetU32(u + slotsAt + 4ull * s);
    if (!item) continue;
    if (item > items || slotOf[item] != UINT32_MAX)
      return Problem(check, path + ": slot " + std::to_string(s) + " is wrong"), 0;
    slotOf[item] = s;
  }
  if (u[0] != 6) return items;  // older hashes: slots are rebuilt on reading
  for (uint32_t n = 1; n <= items; n++) {
    uint32_t offset = dblayout::GetU32(u + offsetsAt + 4ull * n);
    if (offset >= pool) return Problem(check, path + ": item " + std::to_string(n) + " outside the pool"), 0;
    if (slotOf[n] == UINT32_MAX)
      return Problem(check, path + ": item " + std::to_string(n) + " in no slot"), 0;
    const char *text = reinterpret_cast<const char *>(u + poolAt + offset);
    size_t length = std::strlen(text);
    // Found from the start slot of either case rule, without a free slot
    // on the way.
    bool found = false;
    for (bool caseSensitive : {true, false}) {
      uint32_t s = ItemTextHash(text, length, caseSensitive) % slots;
      for (uint32_t probes = 0; probes < slots; probes++) {
        if (s == slotOf[n]) {
          found = true;
          break;
        }
        if (!dblayout::GetU32(u + slotsAt + 4ull * s)) break;
        s = s + 1 == slots ? 0 : s + 1;
      }
      if (found) break;
    }
    if (!found)
      return Problem(check, path + ": item " + std::to_string(n) + " is not found from its start slot"), 0;
  }
  return items;
}

void CheckHierarchyFile(ThreadStruct &ts, const std::string &path, uint32_t items, DatabaseCheck &check) {
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return Problem(check, path + ": cannot be read");
  IntegerLists lists(ts, false);
  lists.ReadFromFile_E(ts, file, path.c_str());
  fclose(file);
  if (ts.errorOccurred) return Problem(check, path + ": " + TakeError(ts));
  for (uint32_t n = 0; n < lists.numLists; n++) {
    if (lists.ListEmpty(ts, n)) continue;
    if (n > items) return Problem(check, path + ": list of the missing item " + std::to_string(n));
    IntegerListIterator it;
    for (uint32_t v = lists.FirstItem(n, it); v; v = lists.NextItem(it))
      if (v > items) return Problem(check, path + ": child " + std::to_string(v) + " is no item");
  }
}

// The totals of the root entry of a group of `fields` fields: the key of
// item 1 (the top level) in every field, in the segment the key hashes to.
// False when that segment has no such entry or cannot be read.
bool RootTotals(ThreadStruct &ts, const fs::path &folder, uint32_t group, uint32_t fields, uint32_t segments,
                CheckedGroup &totals);

uint32_t SegmentOf(const DBId &key, uint32_t segments) {
  if (segments <= 1) return 0;
  uint32_t h = 0;
  for (uint32_t i = 0; i < key.numFields; i++) h = h * 32 + key.itemNumbers[i];
  return h % segments;
}

void CheckSegment(ThreadStruct &ts, const std::string &path, uint32_t group, uint32_t j, bool countVisitors,
                  bool listEntries, DatabaseCheck &check, CheckedGroup &totals) {
  std::string bytes;
  if (!ReadWhole(path, bytes) || bytes.size() < 3) return Problem(check, path + ": too short");
  uint32_t fields = static_cast<unsigned char>(bytes[2]);
  Database db(ts, static_cast<int32_t>(j), group, fields, path.c_str(), false, false);
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return Problem(check, path + ": cannot be read");
  db.LoadHeaderFromDisk_E(ts, file);
  if (!ts.errorOccurred) db.LoadEntriesFromDisk_E(ts, file);
  if (!ts.errorOccurred) db.visitorLists->ReadFromFile_E(ts, file, path.c_str());
  fclose(file);
  if (ts.errorOccurred) return Problem(check, path + ": " + TakeError(ts));
  totals.segments++;
  for (uint32_t s = 0; s < db.numSlots; s++) {
    const unsigned char *entry = db.Slot(s);
    if (!entry[0]) continue;
    totals.entries++;
    DBId key = *db.EntryToDBId(ts, entry);
    uint32_t start = db.StartSlot(entry);
    bool found = false;
    for (uint32_t probe = start, n = 0; n < db.numSlots; n++) {
      if (probe == s) {
        found = true;
        break;
      }
      if (!db.Slot(probe)[0]) break;
      probe = probe + 1 == db.numSlots ? 0 : probe + 1;
    }
    if (!found)
      Problem(check, path + ": the key in slot " + std::to_string(s) + " is not found from its start slot");
    if (SegmentOf(key, check.numSegments) != j)
      Problem(check, path + ": the key in slot " + std::to_string(s) + " belongs to another segment");
    uint64_t visitors = db.ReadIntField(entry, db.visitorsField);
    uint32_t list = static_cast<uint32_t>(db.ReadIntField(entry, db.visitorListField));
    if (countVisitors && visitors != (list ? db.visitorLists->ListLength_E(ts, list) : 0))
      Problem(check, path + ": the visitors of slot " + std::to_string(s) + " differ from its list");
    totals.hits += db.ReadIntField(entry, db.hitsField);
    totals.pageViews += db.ReadIntField(entry, db.pageViewsField);
    totals.bytes += db.ReadBytesField(entry);
    totals.visitors += visitors;
    if (listEntries) {
      std::string line = "group " + std::to_string(group) + " (";
      for (uint32_t k = 0; k < key.numFields; k++) {
        if (k) line += ',';
        line += std::to_string(key.itemNumbers[k]);
      }
      char counts[160];
      std::snprintf(counts, sizeof counts, "): hits %llu, page views %llu, bytes %.0f, visitors %llu",
                    static_cast<unsigned long long>(db.ReadIntField(entry, db.hitsField)),
                    static_cast<unsigned long long>(db.ReadIntField(entry, db.pageViewsField)),
                    db.ReadBytesField(entry), static_cast<unsigned long long>(visitors));
      check.entries.push_back(line + counts);
    }
  }
}

bool RootTotals(ThreadStruct &ts, const fs::path &folder, uint32_t group, uint32_t fields, uint32_t segments,
                CheckedGroup &totals) {
  if (!fields) return false;
  DBId key(fields);
  for (uint32_t i = 0; i < fields; i++) key.itemNumbers[i] = 1;
  uint32_t j = SegmentOf(key, segments);
  std::string path = (folder / ("db" + std::to_string(j))).string();
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return false;
  Database db(ts, static_cast<int32_t>(j), group, fields, path.c_str(), false, false);
  db.LoadHeaderFromDisk_E(ts, file);
  if (!ts.errorOccurred) db.LoadEntriesFromDisk_E(ts, file);
  fclose(file);
  HitTotals root;
  if (!ts.errorOccurred) root = db.GetHits_E(ts, key);
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    return false;
  }
  if (!root.hits && !root.pageViews && !root.bytes && !root.visitors) return false;
  totals.rootFound = true;
  totals.rootHits = root.hits;
  totals.rootPageViews = root.pageViews;
  totals.rootBytes = root.bytes;
  totals.rootVisitors = root.visitors;
  return true;
}

// Every group counts every hit once at its root: the groups' roots agree.
void CompareRoots(DatabaseCheck &check) {
  const CheckedGroup *first = nullptr;
  for (const CheckedGroup &g : check.groups) {
    if (!g.rootFound && !g.entries) continue;
    if (!first) {
      first = &g;
      continue;
    }
    if (g.rootFound != first->rootFound || g.rootHits != first->rootHits ||
        g.rootPageViews != first->rootPageViews || g.rootBytes != first->rootBytes ||
        g.rootVisitors != first->rootVisitors)
      Problem(check, "the root totals of group " + std::to_string(g.group) + " differ from those of group " +
                         std::to_string(first->group));
  }
}

// The record of the log data read, as an update reads it.
void CheckSeenData(const fs::path &dir, DatabaseCheck &check) {
  std::string path = (dir / kSeenDataFileName).string();
  std::error_code error;
  if (!fs::exists(path, error)) {
    Problem(check, path + ": missing; an update would refuse the database");
    return;
  }
  std::vector<SeenDataRecord *> records;
  sstring problem;
  bool whole = ReadSeenDataFile(path.c_str(), records, problem);
  for (SeenDataRecord *record : records) delete record;
  if (!whole)
    Problem(check, path + ": damaged (" + problem.c_str() + "); an update would refuse the database");
}

}  // namespace

void AddDatabaseProblem(DatabaseCheck &check, const std::string &text) {
  Problem(check, text);
}

std::string TakeCheckError(ThreadStruct &ts) {
  if (!ts.errorOccurred) return std::string();
  RegisterError(ts);
  std::string text = ts.errorMessage.c_str();
  ResetErrorStream(ts);
  ts.errorMessage = "";
  return text;
}

DatabaseCheck CheckDatabaseDirectory(ThreadStruct &ts, const std::string &directory, bool listEntries) {
  DatabaseCheck check;
  std::error_code error;
  fs::path dir(directory);
  if (!fs::is_directory(dir, error)) {
    Problem(check, directory + ": no database directory");
    return check;
  }
  check.hasConfig = fs::exists(dir / "config", error);
  check.hasInfo = fs::exists(dir / "info", error);
  if (!check.hasConfig) {
    // Every built database has its "config"; a build that never finished
    // has none and is rebuilt by the next run.
    Problem(check, directory + ": no database (its config file is missing)");
    return check;
  }
  if (!check.hasInfo) Problem(check, (dir / "info").string() + ": missing");
  // The structure the database was built with.
  DatabaseInfo *info = GetDatabaseInfo(ts);
  long fields = NumDatabaseFields(ts);
  bool countVisitors = ts.config && ts.config->count_visitors;
  if (info && info->numSegments > 0) check.numSegments = static_cast<uint32_t>(info->numSegments);
  if (fields <= 0) Problem(check, (dir / "config").string() + ": it names no database fields");
  for (long f = 0; f < fields; f++) {
    fs::path items = dir / ("items_dbfield" + std::to_string(f));
    bool itemsThere = fs::exists(items, error);
    if (!itemsThere) Problem(check, items.string() + ": missing");
    check.itemCounts.push_back(itemsThere ? CheckItemsFile(items.string(), check) : 0);
    fs::path hierarchy = dir / ("hierarchy_dbfield" + std::to_string(f));
    if (!fs::exists(hierarchy, error))
      Problem(check, hierarchy.string() + ": missing");
    else if (itemsThere)
      CheckHierarchyFile(ts, hierarchy.string(), check.itemCounts.back(), check);
  }
  size_t groups = info ? info->xrefGroups.size() : 0;
  if (fields > 0 && !groups)
    Problem(check, (dir / "config").string() + ": it names no cross-reference groups");
  for (uint32_t g = 0; g < groups; g++) {
    CheckedGroup totals;
    totals.group = g;
    fs::path folder = dir / ("hits_xrefgroup" + std::to_string(g));
    if (!fs::is_directory(folder, error)) {
      Problem(check, folder.string() + ": missing");
      check.groups.push_back(totals);
      continue;
    }
    for (uint32_t j = 0; j < check.numSegments; j++) {
      fs::path segment = folder / ("db" + std::to_string(j));
      if (!fs::exists(segment, error)) Problem(check, segment.string() + ": missing");
    }
    for (const fs::directory_entry &item : fs::directory_iterator(folder, error)) {
      std::string name = item.path().filename().string();
      if (name[0] == '.') {
        check.temporaryFiles++;
        continue;
      }
      if (name.find(".merging") != std::string::npos) {
        check.journals++;
        continue;
      }
      if (name.find("_buf") != std::string::npos) {
        totals.pendingChunkFiles++;
        continue;
      }
      if (name.size() < 3 || name.compare(0, 2, "db") != 0 ||
          name.find_first_not_of("0123456789", 2) != std::string::npos) {
        Problem(check, item.path().string() + ": unknown file in a hits folder");
        continue;
      }
      uint32_t j = static_cast<uint32_t>(std::stoul(name.substr(2)));
      if (j >= check.numSegments) Problem(check, item.path().string() + ": segment beyond the segment count");
      CheckSegment(ts, item.path().string(), g, j, countVisitors, listEntries, check, totals);
    }
    RootTotals(ts, folder, g, info->xrefGroups[g]->numFields(), check.numSegments, totals);
    check.groups.push_back(totals);
  }
  CompareRoots(check);
  CheckSeenData(dir, check);
  if (fs::exists(dir / "update_in_progress", error))
    Problem(check,
            (dir / "update_in_progress").string() +
                ": an update without a safe-update copy stopped before it was complete; the database may "
                "count some log data twice and must be rebuilt");
  std::sort(check.entries.begin(), check.entries.end());
  return check;
}

std::string DescribeDatabaseCheck(const DatabaseCheck &check) {
  std::ostringstream out;
  out << "config " << (check.hasConfig ? "present" : "missing") << ", info "
      << (check.hasInfo ? "present" : "missing") << ", " << check.numSegments << " segments per group\n";
  for (size_t f = 0; f < check.itemCounts.size(); f++)
    out << "field " << f << ": " << check.itemCounts[f] << " items\n";
  for (const CheckedGroup &g : check.groups)
    out << "group " << g.group << ": " << g.segments << " segment files, " << g.entries << " entries, hits "
        << g.hits << ", page views " << g.pageViews << ", bytes " << static_cast<uint64_t>(g.bytes)
        << ", visitors " << g.visitors << ", pending chunk files " << g.pendingChunkFiles << "\n";
  if (check.journals) out << check.journals << " merges for the next run to finish\n";
  if (check.temporaryFiles) out << check.temporaryFiles << " temporary files of interrupted writes\n";
  for (const std::string &problem : check.problems) out << "problem: " << problem << "\n";
  out << (check.ok ? "OK" : "DAMAGED") << "\n";
  return out.str();
}
