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

struct ThreadStruct;
struct GlobalsStruct;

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

// Fails with "{ERROR_INTERNAL_MISC}" (changing nothing) when the state of ts
// was initialised before; any failing step leaves it uninitialised.
void Init_E(ThreadStruct &ts);

// Releases the per-profile state of globals; see above.
void Cleanup_E(GlobalsStruct &globals);

// Fills the seams through which lower subsystems reach what is built here:
// core's LogTask_E and SendActionErrorEmail_E, and the configuration's
// information-directory, default-configuration and server-directory checks
// and Cleanup_E.  Called once by main at start-up.
void RegisterInitHooks();
