// The subitem hierarchy: per database field one IntegerLists whose list n
// holds the item numbers of the children of item n, stored as the file
// "hierarchy_dbfield<N>" of the database directory (one lists block).
//
// AddSubitem_E takes the field's lock of the DatabaseInfo's subitemLocks
// (before the field's item-table lock wherever both are held); the readers
// and the expiry's changes run while no log is read into the database.
// Each thread has its own flag buffers per recursion depth, so nested walks
// keep their marks.
#pragma once

#include <cstdint>

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
class IntegerLists;

// One empty subitem list family per database field.
void InitSubitems_E(ThreadStruct &ts);
void CleanupSubitems(GlobalsStruct &globals);
void AddSubitem_E(ThreadStruct &ts, long f, unsigned long p, unsigned long c);
bool HasTrueSubitems_E(ThreadStruct &ts, long f, unsigned long n);
long NumTrueSubitems_E(ThreadStruct &ts, long f, unsigned long n);
// Marks the children of n (or every leaf below it) in flags (count + 2).
void TrueSubitems_E(ThreadStruct &ts, long f, unsigned long n, bool *flags, unsigned long count,
                    bool leavesOnly, bool clear);
void SetSubitemsFromBoolArray_E(ThreadStruct &ts, long f, unsigned long n, bool *flags, unsigned long count);
// The thread's flag buffer of that depth with room for count + 2 flags.
bool *EnsureTempSubitemsBuffer_E(ThreadStruct &ts, long depth, unsigned long count);
void RemoveSubitem_E(ThreadStruct &ts, long f, unsigned long p, unsigned long c, long depth);
void ClearSubitemTree_E(ThreadStruct &ts, long f, unsigned long n, long depth);
void PruneSubitemTree_E(ThreadStruct &ts, long f, unsigned long p, unsigned long c, long depth);
void WriteSubitemsFile_E(ThreadStruct &ts, long f);
// Reads field f's hierarchy file; lists that are no tree of the field's
// items (HierarchyFault) are a damaged file.
void ReadSubitemsFile_E(ThreadStruct &ts, long f);
// What keeps the lists of a field of items items from being a tree of
// them: a list of no item, an item its own child or a child of two items;
// "" when nothing.
sstring HierarchyFault(const IntegerLists &lists, uint32_t items);
void PrintSubitems_E(ThreadStruct &ts, long f);
// Whether item a lies on the hierarchy path of item b (compute_supers).
bool ItemContainsItem_E(ThreadStruct &ts, long f, unsigned long a, unsigned long b);

// The path of the hierarchy file of field f in the directory in use.
sstring HierarchyFilePath(ThreadStruct &ts, long f);
