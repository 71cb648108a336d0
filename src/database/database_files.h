// File helpers shared by the database's binary files: a file written under
// a temporary name and renamed into place only when complete, exact reads
// that report the file that fell short, and the damaged-file error.
//
// A SafeFileWriter belongs to one thread.  Until Commit_E succeeds the file
// it replaces is untouched; an abandoned writer removes its temporary file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/raise_with_params.h"
#include "core/sstring.h"

struct ThreadStruct;

// The decimal text of a number.
sstring DecimalText(uint64_t value);

// "{ERROR_DATABASE_FILE_CORRUPT}": PARAM1 the file (LiveDatabasePath),
// PARAM2 what is wrong ("{ERROR_OLD_DATABASE_FILE_CORRUPT}" for a file of
// the old database a conversion reads).
void RaiseDatabaseFileCorrupt(ThreadStruct &ts, const sstring &path, const sstring &what, const char *file,
                              unsigned long line);
#define RAISE_DB_CORRUPT(ts, path, what) RaiseDatabaseFileCorrupt((ts), (path), (what), __FILE__, __LINE__)
// "{ERROR_DATABASE_VERSION}": PARAM1 the file (LiveDatabasePath), PARAM2
// the version expected, PARAM3 the one found.  A file of the old database
// that a conversion is reading gets "{ERROR_OLD_DATABASE_VERSION}", which
// does not offer the conversion that is running.
void RaiseDatabaseVersion(ThreadStruct &ts, const sstring &path, const char *expected, uint64_t found,
                          const char *file, unsigned long line);
#define RAISE_DB_VERSION(ts, path, expected, found) \
  RaiseDatabaseVersion((ts), (path), (expected), (found), __FILE__, __LINE__)
// "{ERROR_READ_DB_FILE_REASON}" for a database file or folder that cannot
// be read: PARAM1 as LiveDatabasePath names it, PARAM2 the system's
// reason; a file of the old database that a conversion reads gets
// "{ERROR_OLD_READ_DB_FILE}".
void RaiseDatabaseReadError(ThreadStruct &ts, const sstring &path, const char *file, unsigned long line);
#define RAISE_DB_READ_ERROR(ts, path) RaiseDatabaseReadError((ts), (path), __FILE__, __LINE__)
// Whether a file so named (LiveDatabasePath) lies in the version 6.1
// database that a conversion is reading.  Damage there cannot be mended by
// rebuilding it: its messages ("{ERROR_OLD_...}") say what applies.
bool InOldDatabase(ThreadStruct &ts, const sstring &named);

// Bytes from the current position of file to its end (0 when unknown).
uint64_t BytesLeftInFile(FILE *file);

// Reads exactly length bytes or fails with "{ERROR_DATABASE_READ_SHORT}"
// (PARAM1 path as LiveDatabasePath names it, PARAM2 length, PARAM3 the
// bytes read; a damaged file of the old database for a conversion).
void ReadExactly_E(ThreadStruct &ts, FILE *file, void *buffer, uint64_t length, const sstring &path);
// Writes exactly length bytes or fails with "{ERROR_WRITE_SHORT}" (PARAM1
// path, PARAM2 length, PARAM3 the system's text).
void WriteExactly_E(ThreadStruct &ts, FILE *file, const void *buffer, uint64_t length, const sstring &path);

class SafeFileWriter {
 public:
  SafeFileWriter() = default;
  ~SafeFileWriter();
  SafeFileWriter(const SafeFileWriter &) = delete;
  SafeFileWriter &operator=(const SafeFileWriter &) = delete;

  // Creates the temporary file beside path with the given permission bits;
  // "{ERROR_CREATE_FILE}" (PARAM1 path) when it cannot be made.
  FILE *Open_E(ThreadStruct &ts, const sstring &path, unsigned long permissions);
  // As Open_E, but a file of the unfinished copy that no other name shares
  // (nothing else reads it, and a run that stops drops the copy) is written
  // over where it lies: its pages are reused rather than the system's fresh
  // ones taken for a new file and the old one's freed.  Anything else gets
  // the temporary file.
  FILE *OpenOverCopy_E(ThreadStruct &ts, const sstring &path, unsigned long permissions);
  FILE *File() { return file_; }
  // Flushes to disk, closes and renames over path; "{ERROR_WRITE_FILE}"
  // when any of that fails (the old file then stays).
  void Commit_E(ThreadStruct &ts);
  // Removes the temporary file (also done by the destructor).
  void Abandon();

 private:
  FILE *file_ = nullptr;
  sstring path_, tempPath_;
  bool inPlace_ = false;
};

// True when path lies in the safe update's unfinished copy of the database.
// A copy is used only once it is complete, and CompleteSafeUpdate_E syncs
// every file written there before it marks it so; a run that stops before
// that leaves a copy that the next run removes.  Files written there need
// no sync at once, nor consolidation journals.
bool InUnfinishedDatabaseCopy(ThreadStruct &ts, const sstring &path);
// True when path lies in that copy; it is then listed with the files that
// CompleteSafeUpdate_E syncs, and its writer need not sync it.
bool DeferSyncToDatabaseCopy(ThreadStruct &ts, const sstring &path);

// The name a user knows a database file by: a path inside the copy that a
// safe update or a rebuild works in ("<database>__su/...") named as the
// same file of the database itself; any other path as it is.  Messages
// about damaged or missing files name files this way.
sstring LiveDatabasePath(ThreadStruct &ts, const sstring &path);

// Replaces the file at path by text, through a SafeFileWriter.
void WriteDatabaseTextFile_E(ThreadStruct &ts, const sstring &path, const sstring &text);

// The temporary name SafeFileWriter uses for path (path + ".new").
sstring TemporaryNameFor(const sstring &path);

// The permission bits of database_file_permissions and
// database_directory_permissions of the thread's profile.
unsigned long DatabaseFilePermissions(ThreadStruct &ts);
unsigned long DatabaseDirectoryPermissions(ThreadStruct &ts);

// A trace line of the database input and output (verbose letter "i"): the
// dictionary message key expanded with PARAM1, after the time-stamp prefix.
// Callers test OutputStreamWithVerbose first, so PARAM1 is set only while
// the trace is on.
void DatabaseTrace(ThreadStruct &ts, const char *key, const sstring &param1);

// Reads a raw session file ("RawSessionData/<item>") whole: true when it is
// a gzip stream (one or more members) of whole records, as log processing
// writes it; otherwise problem says what is wrong ("it is empty", "it is
// cut short ...", zlib's reason).
bool RawSessionFileIsWhole(const sstring &path, sstring &problem);
// zlib's reason for a failed read of the file at path, without the file's
// name that zlib puts first.
sstring ZlibReason(const sstring &path, const char *reason);
