// Item numbers: every distinct value of a database field is interned once
// in that field's item table and from then on stands as its item number
// (1 upward in order of first appearance; 0 means none).  Host and
// visitor-id items are stored in a compact form (a dotted quad in 6 bytes).
// Each table is saved as the file "items_dbfield<N>" of the database
// directory (layout in database_layout.h).
//
// The tables belong to the thread's DatabaseInfo.  NumItems, ItemExists_E,
// GetNumFromItem_E, GetItemFromNum_E and the super-item cache accessors take
// the field's lock of its itemTableLocks; the others run inside them or in
// single-threaded phases.  Texts returned as const char * live in the
// calling thread's temporary strings until its next ResetTempString.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
class DatabaseInfo;

// Item tables grow their slot table before a probe would have to search a
// nearly full one: at this share of used slots the table is rehashed.
inline constexpr double kItemTableLoadFactor = 0.7;

void InitItemNums_E(ThreadStruct &ts);
// What keeps items 1..items (their texts at offsets in a pool of poolBytes,
// version 6) from being the texts of this program's pool, one after
// another, each an item's: "" when nothing.  The reader and the checker
// test it.
sstring PoolTilingFault(const char *pool, uint32_t poolBytes, const uint32_t *offsets, uint32_t items);
// Whether text is an item text of a date/time field: the root's (empty),
// "{corrupt}", or "dd/Mon/yyyy hh:mm:ss" with its finer parts masked by
// "_" from a level on (a year, month, day, hour, minute or second).
bool IsDateTimeItemText(const char *text);
uint32_t NumItems(ThreadStruct &ts, long f);
bool ItemExists_E(ThreadStruct &ts, long f, const char *text);
uint32_t GetNumFromItem_E(ThreadStruct &ts, long f, const char *text);
uint32_t GetNumFromItem_E(ThreadStruct &ts, long f, const char *text, unsigned long length);
const char *GetItemFromNum_E(ThreadStruct &ts, long f, unsigned long n);
// The first two characters of the text GetItemFromNum_E gives for item n
// (NULs past a shorter text's end), read where the text is stored: a table
// that tests each candidate's first characters copies none.
void GetItemHeadFromNum_E(ThreadStruct &ts, long f, unsigned long n, char head[2]);
uint32_t GetRoot_E(ThreadStruct &ts, long f, bool trueRoot);
// The slot where the stored text is or would go (the caller reads it).
long FindNumFromItemSlot_E(ThreadStruct &ts, long f, const char *stored, unsigned long length);
void RehashItemsTable_E(ThreadStruct &ts, long f);
// The stored form of a host or visitor-id text, and back.
const char *CompactItemText_E(ThreadStruct &ts, const char *text);
const char *CompactItemText_E(ThreadStruct &ts, const char *text, unsigned long length,
                              unsigned long &storedLength);
const char *ExpandItemText_E(ThreadStruct &ts, const char *stored);
const char *DecodeCompactDateTime_OLD_E(ThreadStruct &ts, const char *stored);
void WriteItemsFile_E(ThreadStruct &ts, long f);
void ReadItemsFile_E(ThreadStruct &ts, long f);
void ReadItemsFileBlock_E(ThreadStruct &ts, void *buffer, long length, FILE *file, const char *path);
void RecodeItemsPool_E(ThreadStruct &ts, long f);
void CleanupItemNums(GlobalsStruct &globals);
void DumpItemsTable(ThreadStruct &ts, long f);

// The hash of a stored text (part of the items file format).
uint32_t ItemTextHash(const char *stored, unsigned long length, bool caseSensitive);
// Whether the field's items are held in the compact host form.
bool IsCompactField(ThreadStruct &ts, long f);

// The super-item cache of item n of field f (0 = none yet), read and set
// under the field's item-table lock so that a growing table never moves it
// under a walk.
uint32_t GetSuperItemCache(ThreadStruct &ts, long f, uint32_t n);
void SetSuperItemCache(ThreadStruct &ts, long f, uint32_t n, uint32_t super);

// The path of the items file of field f in the directory in use.
sstring ItemsFilePath(ThreadStruct &ts, long f);
