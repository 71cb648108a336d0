/*
 * Keeps other processes out with an fcntl record lock on a file that the first ObtainLock_E opens.
 * ReleaseLock_E drops the lock but keeps fd, so a later ObtainLock_E goes straight to locking.
 * Failures are written to ts.errorStream and flagged with MarkError, and locked changes only after
 * fcntl has succeeded.
 */
#include "core/pi_lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/files.h"
#include "core/hooks.h"
#include "core/language_variables.h"

namespace {

bool LockingEnabled(ThreadStruct &ts) {
  return OptionBool(ts, "lock_databases_when_in_use", true);
}

// A whole-file record lock request of the given type, waiting when asked.
int SetWholeFileLock(int fd, short type) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;  // to the end, however long the file grows
  int result;
  do {
    // F_SETLKW sleeps until the lock is free. A signal handler can break that sleep with EINTR,
    // which is no failure, so the request is repeated.
    result = fcntl(fd, F_SETLKW, &request);
  } while (result == -1 && errno == EINTR);
  return result;
}

}  // namespace

PILockFile::PILockFile(const sstring &path) : path(path) {}

PILockFile::~PILockFile() {
  if (fd >= 0) close(fd);
}

void PILockFile::ObtainLock_E(ThreadStruct &ts) {
  if (!LockingEnabled(ts)) return;
  if (fd < 0) {
    // The lock file is readable by everyone, writable by the owner.
    int openError;
    {
      PermissionsScope mask(ts, 0644);
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      // Saved before the destructor of mask runs, whose own calls could overwrite errno.
      openError = errno;
    }
    if (fd < 0) {
      ts.errorStream << "Can't open lock file " << InertText(path) << " (" << std::strerror(openError) << ")";
      MarkError(ts);
      RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
      return;
    }
  }
  if (SetWholeFileLock(fd, F_WRLCK) == -1) {
    ts.errorStream << "Can't lock database file: " << std::strerror(errno);
    MarkError(ts);
    RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  locked = true;
}

void PILockFile::ReleaseLock_E(ThreadStruct &ts) {
  if (!LockingEnabled(ts)) return;
  if (fd < 0) return;  // never opened, so nothing is held
  struct stat status;
  // Only ENOENT counts as a deleted profile; another lstat failure, such as EACCES, leaves the
  // lock file in place. lstat does not follow links, so a dangling symbolic link still counts as
  // present.
  if (locked && !profile.empty() && lstat(profile.c_str(), &status) != 0 && errno == ENOENT) unlink(path.c_str());
  if (SetWholeFileLock(fd, F_UNLCK) == -1) {
    ts.errorStream << "Can't unlock database file: " << std::strerror(errno);
    MarkError(ts);
    RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  locked = false;
}
