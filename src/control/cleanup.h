// Removal of expired temporary files and stale task files.
//
// Three directories hold temporary files, each organised by creation time:
// the first-level entries are named by the time they were made, in decimal
// seconds since the epoch: the information directory's "TempConfigs" and
// "TempLogs", and the statistics server directory's "TempImages".  An entry
// is expired once temporary_files_lifespan seconds have passed since the
// time its name gives (a name without leading digits counts as time 0, a
// time in the future as expired).  Stale task files of the "IPC" directory
// are removed by kind and age.
//
// Deletions are collected while a directory is listed and done after it; a
// failure to delete one entry is skipped, a failure to list a directory is
// an error.  Runs on the calling thread.
#pragma once

#include <cstdint>

#include "core/sstring.h"

struct ThreadStruct;

// DeleteOldFiles_E on the three temporary directories and on the
// bookmarks, stopping at the first failure.
void CleanupTempDirectories_E(ThreadStruct &ts);
// Deletes the expired entries of one directory (everything below an
// expired directory, never following a link).  A path of fewer than two
// characters, or a directory that cannot be opened, is passed over.
// byChange: the entries are plain files (never a link) that expire once
// their last change lies more than temporary_files_lifespan seconds back
// (the bookmarks).
void DeleteOldFiles_E(ThreadStruct &ts, const char *directory, bool byChange = false);
// Deletes the stale "Task-" files of the IPC directory: "Exists" files from
// 600 seconds, "Result" and "Result-out" files after a day, "Config" and
// "ConfigUpdate" files after a day once their task's "Result" is gone, every
// other kind from 601 seconds.  Process-wide task files are left alone.
void CleanupIPCDirectory_E(ThreadStruct &ts);

// Whether an entry named name is expired at now (both in seconds).
bool TemporaryEntryExpired(const char *name, int64_t now, int64_t lifespan);
// Whether the task file name of that age in seconds is stale; resultExists
// tells whether the same task's "Result" file exists.
bool TaskFileStale(const sstring &name, int64_t age, bool resultExists);
