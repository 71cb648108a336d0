/*
 * Adds, queries, prunes and stores the parent-to-child links between a database field's items.
 * InitSubitems_E has to run first: the functions that work on a field's lists fetch them through
 * ListsOf, which raises an error for a field that has none. A link is added directly to its
 * parent's list, or handed to the thread's provisional items when it has them. Removal goes
 * through a per-thread flag buffer: the children are spread into flags, one flag is cleared and
 * the list is rebuilt. The changed mark on the lists decides whether WriteSubitemsFile_E writes
 * anything.
 */
#include "database/compute_subs.h"

#include <cstring>
#include <vector>

#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "database/database_files.h"
#include "database/database_hooks.h"
#include "database/database_info.h"
#include "database/integer_lists.h"
#include "database/itemnums.h"
#include "database/provisional_items.h"

namespace {

// Returns null only together with a raised error, so callers check the error state before they use
// the pointer.
IntegerLists *ListsOf(ThreadStruct &ts, long f) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info || f < 0 || static_cast<size_t>(f) >= info->subitemLists.size()) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  return info->subitemLists[static_cast<size_t>(f)];
}

// Item 0 means no item, and the upper bound also keeps the casts to 32 bits in AddSubitem_E from
// losing digits.
inline bool ValidItem(unsigned long n) {
  return n != 0 && n < 0xffffffffu;
}

}  // namespace

sstring HierarchyFault(const IntegerLists &lists, uint32_t items) {
  // Indexed by item number; 0 stands for no parent yet, which works because 0 is no item.
  std::vector<uint32_t> parentOf(static_cast<size_t>(items) + 1, 0);
  for (uint32_t n = 0; n < lists.numLists; n++) {
    IntegerListIterator it;
    uint32_t child = lists.FirstItem(n, it);
    // Empty lists are passed over, so having more lists than items is no fault in itself.
    if (!child) continue;
    if (n == 0 || n > items)
      return "it lists children of item " + DecimalText(n) + ", which is no item of its " +
             DecimalText(items);
    for (; child; child = lists.NextItem(it)) {
      if (child > items)
        return "item " + DecimalText(n) + " lists the child " + DecimalText(child) + ", which is no item";
      if (child == n) return "item " + DecimalText(n) + " is listed as its own child";
      // With lists 1: {2, 3} and 2: {3}, parentOf[3] is already 1 when n is 2, so item 3 is
      // reported as a child of both 1 and 2.
      if (parentOf[child])
        return "item " + DecimalText(child) + " is listed as a child of both " +
               DecimalText(parentOf[child]) + " and " + DecimalText(n);
      parentOf[child] = n;
    }
  }
  return sstring();
}

void InitSubitems_E(ThreadStruct &ts) {
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  // Drops the lists of an earlier call; otherwise the new ones would be appended behind them and
  // their indexes would no longer be field numbers.
  CleanupSubitems(*ts.globals);
  long fields = NumDatabaseFields(ts);
  for (long f = 0; f < fields; f++) info->subitemLists.push_back(new IntegerLists(ts, false));
  CHECK_E_VOID(ts);
}

void CleanupSubitems(GlobalsStruct &globals) {
  DatabaseInfo *info = globals.databaseInfo;
  if (!info) return;
  for (IntegerLists *lists : info->subitemLists) delete lists;
  info->subitemLists.clear();
}

void AddSubitem_E(ThreadStruct &ts, long f, unsigned long p, unsigned long c) {
  // A link from an item to itself is dropped without an error, even for numbers ValidItem refuses.
  // HierarchyFault rejects a stored one.
  if (p == c) return;
  if (!ValidItem(p) || !ValidItem(c)) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // Provisional links stay out of the shared lists, so the field's lock is not taken on this path.
  if (ts.provisionalItems) {
    ts.provisionalItems->AddSubitem_E(ts, f, static_cast<uint32_t>(p), static_cast<uint32_t>(c));
    return;
  }
  IntegerLists *lists = ListsOf(ts, f);
  CHECK_E_VOID(ts);
  MutexLockHolder hold(ts, GetDatabaseInfo(ts)->subitemLocks.Of(f));
  lists->AddListItem_E(ts, static_cast<uint32_t>(p), static_cast<int32_t>(c));
  CHECK_E_VOID(ts);
}

bool HasTrueSubitems_E(ThreadStruct &ts, long f, unsigned long n) {
  IntegerLists *lists = ListsOf(ts, f);
  CHECK_E(ts, false);
  return !lists->ListEmpty(ts, static_cast<uint32_t>(n));
}

long NumTrueSubitems_E(ThreadStruct &ts, long f, unsigned long n) {
  IntegerLists *lists = ListsOf(ts, f);
  CHECK_E(ts, 0);
  return static_cast<long>(lists->ListLength_E(ts, static_cast<uint32_t>(n)));
}

void TrueSubitems_E(ThreadStruct &ts, long f, unsigned long n, bool *flags, unsigned long count,
                    bool leavesOnly, bool clear) {
  IntegerLists *lists = ListsOf(ts, f);
  CHECK_E_VOID(ts);
  lists->ListToBoolArray_E(ts, static_cast<uint32_t>(n), flags, static_cast<uint32_t>(count), leavesOnly,
                           clear);
  CHECK_E_VOID(ts);
}

void SetSubitemsFromBoolArray_E(ThreadStruct &ts, long f, unsigned long n, bool *flags, unsigned long count) {
  IntegerLists *lists = ListsOf(ts, f);
  CHECK_E_VOID(ts);
  // List n has to exist before it can be filled, and a parent numbered past the current lists has
  // none yet.
  if (n >= lists->numLists) {
    lists->ExpandArray_E(ts, static_cast<uint32_t>(n));
    CHECK_E_VOID(ts);
  }
  lists->BoolArrayToList_E(ts, static_cast<uint32_t>(n), flags, static_cast<uint32_t>(count));
  CHECK_E_VOID(ts);
}

// The flag buffers are byte arrays kept in the thread's per-depth buffer
// slots.
bool *EnsureTempSubitemsBuffer_E(ThreadStruct &ts, long depth, unsigned long count) {
  if (depth < 0) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  // One byte per flag for indexes 0 to count + 1, the same range RemoveSubitem_E accepts; the long
  // pointers are only the slots' type.
  unsigned long need = count + 2;
  // tempSubitemsBufferCount is the highest depth that has a buffer, not how many there are. If it
  // is 1 and depth is 3, both arrays grow to 4 slots and depths 2 and 3 get buffers.
  if (depth > ts.tempSubitemsBufferCount) {
    auto **buffers = static_cast<long **>(
        quarvel_realloc_E(ts, ts.tempSubitemsBuffers, sizeof(long *) * static_cast<unsigned long>(depth + 1),
                          "Expanding temp subitems buffers"));
    CHECK_E(ts, nullptr);
    // Stored before the next allocation can fail, since the reallocation may have freed the old
    // array.
    ts.tempSubitemsBuffers = buffers;
    auto *sizes = static_cast<unsigned long *>(quarvel_realloc_E(
        ts, ts.tempSubitemsBufferSizes, sizeof(unsigned long) * static_cast<unsigned long>(depth + 1),
        "Expanding temp subitems buffer sizes"));
    CHECK_E(ts, nullptr);
    ts.tempSubitemsBufferSizes = sizes;
    for (long d = ts.tempSubitemsBufferCount + 1; d <= depth; d++) {
      ts.tempSubitemsBuffers[d] =
          static_cast<long *>(quarvel_malloc_E(ts, need, "Allocating temp subitems buffer"));
      CHECK_E(ts, nullptr);
      ts.tempSubitemsBufferSizes[d] = need;
      // Advanced one buffer at a time, so a failure midway leaves only depths with a buffer and a
      // size counted.
      ts.tempSubitemsBufferCount = d;
    }
  }
  // Buffers only grow. Growing may move one, so a pointer from an earlier call for the same depth
  // must not be used afterwards.
  if (ts.tempSubitemsBufferSizes[depth] < need) {
    auto *grown = static_cast<long *>(
        quarvel_realloc_E(ts, ts.tempSubitemsBuffers[depth], need, "Expanding temp subitems buffer"));
    CHECK_E(ts, nullptr);
    ts.tempSubitemsBuffers[depth] = grown;
    ts.tempSubitemsBufferSizes[depth] = need;
  }
  return reinterpret_cast<bool *>(ts.tempSubitemsBuffers[depth]);
}

void RemoveSubitem_E(ThreadStruct &ts, long f, unsigned long p, unsigned long c, long depth) {
  uint32_t count = NumItems(ts, f);
  bool *flags = EnsureTempSubitemsBuffer_E(ts, depth, count);
  CHECK_E_VOID(ts);
  TrueSubitems_E(ts, f, p, flags, count, false, true);
  CHECK_E_VOID(ts);
  // The range test comes first because flags ends at count + 1. A c that is not a child of p is an
  // error, not a no-op.
  if (c > count + 1 || !flags[c]) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // With children 4, 7 and 9 and c = 7, flags 4 and 9 remain and become the new list.
  flags[c] = false;
  SetSubitemsFromBoolArray_E(ts, f, p, flags, count);
  CHECK_E_VOID(ts);
}

// Empties the lists of n and of everything below it, deepest first. The entry for n in its own
// parent's list stays; PruneSubitemTree_E removes that one.
void ClearSubitemTree_E(ThreadStruct &ts, long f, unsigned long n, long depth) {
  IntegerLists *lists = ListsOf(ts, f);
  CHECK_E_VOID(ts);
  if (depth > 1000) {  // a damaged hierarchy could loop
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  IntegerListIterator it;
  for (uint32_t k = lists->FirstItem(static_cast<uint32_t>(n), it); k; k = lists->NextItem(it)) {
    // An item listed under itself would otherwise recurse until the depth limit.
    if (k == n) continue;
    ClearSubitemTree_E(ts, f, k, depth + 1);
    CHECK_E_VOID(ts);
  }
  // Cleared last, because the loop above still reads the children from this list.
  lists->Clear(ts, static_cast<uint32_t>(n));
}

// Cuts c and its whole subtree off from p. c must be a direct child of p: RemoveSubitem_E raises
// an error if it is not, by which time the lists below c are already empty.
void PruneSubitemTree_E(ThreadStruct &ts, long f, unsigned long p, unsigned long c, long depth) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (info && info->finalConsolidation) {
    DatabaseAdvanceProgress_E(ts, static_cast<double>(f));
    CHECK_E_VOID(ts);
  }
  if (HasTrueSubitems_E(ts, f, c)) {
    ClearSubitemTree_E(ts, f, c, depth + 1);
    CHECK_E_VOID(ts);
  }
  // Catches a failure of HasTrueSubitems_E itself, which returns false and so skips the block
  // above.
  CHECK_E_VOID(ts);
  RemoveSubitem_E(ts, f, p, c, depth + 1);
  CHECK_E_VOID(ts);
}

sstring HierarchyFilePath(ThreadStruct &ts, long f) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (!info) return sstring();
  return info->DatabaseDirectory(ts, true) + "hierarchy_dbfield" + DecimalText(static_cast<uint64_t>(f));
}

void WriteSubitemsFile_E(ThreadStruct &ts, long f) {
  IntegerLists *lists = ListsOf(ts, f);
  CHECK_E_VOID(ts);
  // The file already holds these lists (the safe update's copy links it).
  if (!lists->changed) return;
  sstring path = HierarchyFilePath(ts, f);
  if (std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeDatabaseFiles)) {
    sstring name = GetFieldNameFromDBFieldNum_E(ts, f);
    CHECK_E_VOID(ts);
    WriteTimeStampPrefix(ts, *out);
    *out << "Writing sub" << name.c_str() << "s file to " << path.c_str() << "\n" << std::ends;
  }
  SafeFileWriter writer;
  FILE *file = writer.Open_E(ts, path, DatabaseFilePermissions(ts));
  CHECK_E_VOID(ts);
  lists->WriteToFile_E(ts, file, path);
  CHECK_E_VOID(ts);
  writer.Commit_E(ts);
  CHECK_E_VOID(ts);
  // Reset only after the commit, so a write that failed is tried again by the next call.
  lists->changed = false;
}

void ReadSubitemsFile_E(ThreadStruct &ts, long f) {
  IntegerLists *lists = ListsOf(ts, f);
  CHECK_E_VOID(ts);
  sstring name = GetFieldNameFromDBFieldNum_E(ts, f);
  CHECK_E_VOID(ts);
  if (OutputStreamWithVerbose(ts, OutputTypeDatabaseFiles))
    DatabaseTrace(ts, "{MSG_READING_SUBS_FILE}", name);
  sstring path = HierarchyFilePath(ts, f);
  // Falls back to the older name, such as "subpages" for a field named page. If neither file
  // exists, path keeps the new name and the read error reports that one.
  if (!FileExists(ts, path.c_str())) {
    sstring older = GetDatabaseInfo(ts)->DatabaseDirectory(ts, true) + "sub" + MakeSafeFilename(name) + "s";
    if (FileExists(ts, older.c_str())) path = older;
  }
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) {
    RAISE_DB_READ_ERROR(ts, path);
    return;
  }
  // The hierarchy of a version 6.1 database that a conversion reads names
  // its items as they were numbered before their texts were converted.
  const bool old = InOldDatabase(ts, LiveDatabasePath(ts, path));
  const uint32_t items = NumItems(ts, f);
  // A bound of 0 accepts any item number, as the old numbering cannot be held to the current item
  // count.
  lists->ReadFromFile_E(ts, file, path, ListsBound{old ? 0 : items, "item"});
  // Closed before the error check, so a failed read does not leave the file open.
  fclose(file);
  CHECK_E_VOID(ts);
  const sstring fault = old ? sstring() : HierarchyFault(*lists, items);
  if (!fault.empty()) {
    RAISE_DB_CORRUPT(ts, path, fault);
    return;
  }
  // Lists read from a file of the older name are written under the new one.
  if (path != HierarchyFilePath(ts, f)) lists->changed = true;
}

void PrintSubitems_E(ThreadStruct &ts, long f) {
  IntegerLists *lists = ListsOf(ts, f);
  CHECK_E_VOID(ts);
  lists->PrintAsSubitems_E(ts, f);
  CHECK_E_VOID(ts);
}
