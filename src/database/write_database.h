// The database directory and its lifecycle, and consolidation.
//
// Lifecycle: connecting to a database before an action (making its folders,
// erasing it for a rebuild, reading it otherwise), writing its data and its
// indices at the end of a run, erasing it, and safe updates, which work on a
// copy ("__su") and swap it in at the end.  Every file is replaced by a
// complete copy under a temporary name, and a consolidation records in a
// small journal ("db<J>.merging") which chunk files the new segment absorbed,
// so an interrupted run leaves a database that reads as before the run or as
// after it, or one that the next run completes.  These operations run on the
// thread that performs the action, under the profile's write lock.
//
// Consolidation merges the chunk files of the write buffers into the
// segment files, one segment per step.  consolidationStepLock guards the
// choice of a segment, consolidationScanLock the scan of the hits folders
// (step lock first); a segment being merged is marked consolidating.
#pragma once

#include <vector>

#include <cstdint>
#include <string>

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
class Database;

// The hits folder of group g (without a trailing "/"): "hits_xrefgroup<g>"
// in the directory in use, or the older "hits_by_<field 0>[_grp_<g>]" when
// only that naming exists.
sstring GetHitsDirectory_E(ThreadStruct &ts, long group);
// Frees the database state of a configuration (segments, groups, read
// caches, subitem lists, item tables).  Only the owner may; another state's
// call is refused with "{ERROR_INTERNAL_MISC}" on topTS.
void CleanupDatabase_E(GlobalsStruct &globals);

// --- Consolidation.
void DoConsolidationStep_E(ThreadStruct &ts, bool &done);
void RunConsolidation_E(ThreadStruct &ts);
void ConsolidationThread(void *owner);
void WriteDBMemoryBuffers_E(ThreadStruct &ts);
// Keeps a chunk of the buffer (its bytes as its file would hold them) in
// memory for the segment's next merge; false when it is to be written to
// its file instead (the chunks kept so far are then written out first).
bool KeepChunkInMemory_E(ThreadStruct &ts, Database &buffer, std::string &bytes);
void CollectCompletedHitsFiles_E(ThreadStruct &ts);
void ConsolidateSegment_E(Database &segment, ThreadStruct &ts, bool rehash);
uint32_t CheckEntryCount_E(Database &db, ThreadStruct &ts, bool report);
void ObtainDiskDatabaseAccess_E(ThreadStruct &ts);
void ReleaseDiskDatabaseAccess_E(ThreadStruct &ts);
// Finishes or rolls back merges that an interrupted run left half done.
void RecoverInterruptedMerges_E(ThreadStruct &ts);

// --- Lifecycle.
void ConnectToDatabase_E(ThreadStruct &ts);
// The part of connecting after the post-configuration steps: the folders,
// the erase of a rebuild, the recovery of an interrupted run and the
// reading of the database.  With buildAside, a rebuild under the write lock
// writes a fresh copy ("__su") and leaves the existing database in place
// until EndFreshBuild_E (ConnectToDatabase_E, the road of program control).
void ConnectToDatabaseDirectory_E(ThreadStruct &ts, bool buildAside = false);
void ReadDatabase_E(ThreadStruct &ts);
void WriteDatabaseData_E(ThreadStruct &ts, bool rehash);
void WriteDatabaseIndices_E(ThreadStruct &ts);
void EraseDiskDatabase_E(ThreadStruct &ts);
void EraseMemoryDatabase_E(ThreadStruct &ts);
void PrepareForSafeUpdate_E(ThreadStruct &ts);
void CompleteSafeUpdate_E(ThreadStruct &ts);
// Ends a build made beside the existing database: with replace the new one
// takes its place; otherwise the new one is dropped and the existing one
// stays as it was (a first build leaves no database, and removes the
// directory made for it while it is empty).  Does nothing for a database
// connected otherwise.
void EndFreshBuild_E(ThreadStruct &ts, bool replace);
// Finishes a safe update whose completion was interrupted, or drops the
// copy of one that never completed.  Needs the write lock.
void RecoverSafeUpdate_E(ThreadStruct &ts);
// Waits for the old database's removal that a completed safe update left
// running beside the run, and raises the error of a removal that failed.
void FinishOldDatabaseRemoval_E(ThreadStruct &ts);
// Before a run opens the database (to read it or to write it): a swap of
// a complete copy into place that a killed run left half done is finished,
// so that no run finds the database missing and builds it anew.  A run
// holding the write lock recovers everything (RecoverSafeUpdate_E); any
// other run, only when such a swap left traces, under the write lock taken
// for this step alone (it waits for a writer at work).
void FinishInterruptedSwap_E(ThreadStruct &ts);
// The end of a run that failed or was cancelled before its safe update or
// rebuild beside the database completed: its copy ("__su") is removed, and
// the database is used under its own name again.  Only the thread holding
// the profile's write lock removes it, and a copy already marked complete
// stays for the next writer to finish.  An update in the database itself
// removes the chunk files of its write buffers instead.  Leaves the
// thread's error as it was; does nothing for a database connected
// otherwise.
void DropUnfinishedSafeUpdate(ThreadStruct &ts);
// Takes the profile's write lock ("IPC/<profile>.wlock", the name made safe
// for a file name), held until the thread ends.
void ObtainDatabaseWriteLock_E(ThreadStruct &ts);

// --- Updates in place (safe_updates off) and the record of what was read.
// Writes the marker "update_in_progress" into the database directory
// before an update that works on the database itself (no safe-update copy)
// changes its first file; once per run, from any thread.  Does nothing for
// any other run.  While the marker is there, every run but a rebuild
// refuses the database ("{ERROR_DATABASE_UPDATE_INTERRUPTED}"): a run that
// stopped half way may have added hits whose log data is not recorded as
// read, and the next update would add them again.
void MarkInPlaceUpdate_E(ThreadStruct &ts);
// Removes the marker: the update has written its hits, its indices and its
// record of the log data read.
void EndInPlaceUpdate_E(ThreadStruct &ts);
// An update needs the record of the log data already read ("seendata"),
// which every build writes: without it, or with a damaged one, every log
// would be read again from its start and counted twice.  Raises
// "{ERROR_SEEN_DATA_MISSING}" or "{ERROR_SEEN_DATA_DAMAGED}" naming the
// file.
void CheckSeenDataForUpdate_E(ThreadStruct &ts);

// --- The "config" and "info" files.
void WriteDatabaseConfig_E(ThreadStruct &ts);
void ReadDatabaseConfig_E(ThreadStruct &ts);
void WriteDatabaseInfoFile_E(ThreadStruct &ts);
void ReadDatabaseInfoFile_E(ThreadStruct &ts);

// Registers the database's operations in program control's seams.
void RegisterDatabaseControl();
