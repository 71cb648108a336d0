// PILockFile: an advisory POSIX write lock on a named file, which keeps two
// processes from working on one profile's database at the same time.  It
// excludes other processes, not other threads of the same process.  Owned
// by one thread (the run driver stores it in ThreadStruct::databaseLockFile,
// whose destructor releases and deletes it).
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

class PILockFile {
 public:
  // Records the path; nothing is opened.
  explicit PILockFile(const sstring &path);
  // Closes the file when open (which also drops a lock still held).
  ~PILockFile();
  PILockFile(const PILockFile &) = delete;
  PILockFile &operator=(const PILockFile &) = delete;

  // Waits for an exclusive lock on the whole file, creating the file (mode
  // 0644) when missing.  Does nothing when lock_databases_when_in_use is off.
  // The file is opened once and kept open.
  void ObtainLock_E(ThreadStruct &ts);
  // Gives the lock back; the file stays open.  Does nothing when
  // lock_databases_when_in_use is off.  When the profile file the lock
  // belongs to (profile) was deleted meanwhile, the lock file goes first:
  // the deletion left it to the run that held it.
  void ReleaseLock_E(ThreadStruct &ts);

  sstring path;
  sstring profile;  // the profile file it guards; empty: none
  int fd = -1;
  bool locked = false;
};
