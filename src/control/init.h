// Initialisation and clean-up of a profile's state.
//
// Init_E readies a fresh GlobalsStruct with its ConfigStruct: the option
// catalogue, the built-in defaults, then the installation's DefaultConfig
// over them (written from the defaults when missing).  It runs once for
// each GlobalsStruct: for the process's first one, for each request child's
// fresh set and for the periodic thread's own.
//
// Cleanup_E releases the per-profile state of a GlobalsStruct at the end of
// its run (views, fonts, database state, caches, kept command-line words)
// and removes expired temporary files and stale task files.  Its failures
// are left on topTS, whose owner reports them.
//
// The state of later subsystems is released through their deleters
// (core/hooks.h HookedDeleter) and through `cleanupHooks`, which those
// subsystems fill at start-up.
#pragma once

#include <cstdint>

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
class DatabaseInfo;

struct CleanupHooks {
  // Statistics database (src/database): CleanupDatabase_E, which frees the
  // database state of the profile; called only for an initialised
  // DatabaseInfo that belongs to globals.
  void (*CleanupDatabase_E)(GlobalsStruct &globals) = nullptr;
  // Statistics database: frees the per-field caches of the query front
  // end, the cross-reference form lists and the cross-reference marks.
  void (*ReleaseQueryState)(GlobalsStruct &globals) = nullptr;
  // Networking (src/net): CleanupIPNumberCache, called when the state's
  // IP-number cache exists.
  void (*CleanupIPNumberCache)(GlobalsStruct &globals) = nullptr;
};

extern CleanupHooks cleanupHooks;

// What InitializeDatabase_E needs of the log field a database field is
// built from.
struct RootFieldSettings {
  long typeCode = 0;  // 1 page ... 12 hierarchical, 13 flat
  sstring dividers;
  bool leftToRight = false;
  bool leadingDivider = false;
};

struct DatabaseInitHooks {
  // Statistics database (src/database), on the DatabaseInfo of ts.globals:
  // the item tables of every database field, and one empty subitem list
  // per field.
  void (*InitItemNums_E)(ThreadStruct &ts) = nullptr;
  void (*InitSubitems_E)(ThreadStruct &ts) = nullptr;
  // Sets or clears DatabaseInfo::initialized.
  void (*SetDatabaseInitialized)(DatabaseInfo &info, bool initialized) = nullptr;
  // Frees the old root array and gives a new one of count entries
  // (quarvel_malloc_E with the purpose "allocating root array"), owned by
  // the DatabaseInfo; null with the error set when it cannot be had.
  uint32_t *(*NewRootItemNumbers_E)(ThreadStruct &ts, DatabaseInfo &info, long count) = nullptr;
  // Log formats (src/logformat): the log field of database field `field`
  // (DatabaseFieldInfo::GetThisLogFieldInfo, LogFieldInfo::GetLogFieldType_E).
  void (*RootFieldSettings_E)(ThreadStruct &ts, long field, RootFieldSettings &out) = nullptr;
};

extern DatabaseInitHooks databaseInitHooks;

// The text of a database field's root item: the first divider of a page
// field, and of a hierarchical field read left to right with a leading
// divider; the empty text for every other field.
sstring RootItemText(const RootFieldSettings &field);

// Readies the in-memory tables of the profile's database: item tables,
// subitem lists and the root item of every database field (interned as the
// field's item).  Runs lazily, whenever DatabaseInfo::initialized is clear;
// a failure leaves the flag clear, so no root is handed out from a missing
// array.
void InitializeDatabase_E(ThreadStruct &ts);

// Fails with "{ERROR_INTERNAL_MISC}" (changing nothing) when the state of ts
// was initialised before; any failing step leaves it uninitialised.
void Init_E(ThreadStruct &ts);

// Releases the per-profile state of globals; see above.
void Cleanup_E(GlobalsStruct &globals);
// The same at the end of the process, which leaves the database state's
// memory (the item tables, the segments) to the exit.
void CleanupBeforeExit_E(GlobalsStruct &globals);

// Fills the seams through which lower subsystems reach what is built here:
// core's LogTask_E and SendActionErrorEmail_E, and the configuration's
// information-directory, default-configuration and server-directory checks,
// Cleanup_E and InitializeDatabase_E.  Called once by main at start-up.
void RegisterInitHooks();
