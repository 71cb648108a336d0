/*
 * Replaces a file in three steps: create a temporary one, append to it, then rename it into place.
 * The open descriptor and the temporary path record how far an object has come, and Discard relies
 * on them to undo whatever is unfinished. Errors are left in the thread structure, so callers
 * check it after each step and do not commit after a failed write.
 */
#include "net/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "net/net_trace.h"

namespace {

// The process's file-creation mask, read without changing it.
mode_t CurrentUmask() {
  // The umask call can read the mask only by setting it, which would briefly affect files created
  // by other threads.
  FILE *status = fopen("/proc/self/status", "r");
  if (status) {
    char line[256];
    while (fgets(line, sizeof line, status)) {
      if (strncmp(line, "Umask:", 6) == 0) {
        fclose(status);
        // The value is octal, and strtoul skips the blanks before it.
        return static_cast<mode_t>(strtoul(line + 6, nullptr, 8));
      }
    }
    fclose(status);
  }
  // The customary mask, used when the status file is unavailable or has no such line.
  return 022;
}

// The location comes from the caller, so the error names the failing step and not this helper. If
// setting PARAM1 fails, that error stands instead.
void RaiseWithPath(ThreadStruct &ts, const char *key, const sstring &path, const char *file,
                   unsigned long line) {
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(path));
  if (ts.errorOccurred) return;
  ts.errorStream << key;
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, file, line);
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  Discard();
}

void ReplacementFile::Discard() {
  if (fd >= 0) close(fd);
  fd = -1;
  // The path is empty after a commit, so the finished file is not touched.
  if (!temporaryPath.empty()) unlink(temporaryPath.c_str());
  temporaryPath = "";
}

void ReplacementFile::Open_E(ThreadStruct &ts, const char *path, const char *openErrorKey,
                             const char *shortWriteKeyText) {
  // An object used again first drops its unfinished file.
  Discard();
  finalPath = path ? path : "";
  shortWriteKey = shortWriteKeyText;
  std::vector<char> name(finalPath.length() + 16);
  // The suffix takes 11 characters and a final zero, which fit in the 16 extra bytes. Staying in
  // the same directory keeps rename within one file system, where it can work.
  snprintf(name.data(), name.size(), "%s.tmp-XXXXXX", finalPath.c_str());
  if (finalPath.empty() || finalPath.endsWith('/')) {
    RaiseWithPath(ts, openErrorKey, finalPath, __FILE__, __LINE__);
    return;
  }
  int created = mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (created < 0) {
    RaiseWithPath(ts, openErrorKey, finalPath, __FILE__, __LINE__);
    return;
  }
  fd = created;
  temporaryPath = name.data();
  struct stat old;
  mode_t mode = (0666 & ~CurrentUmask());
  // With lstat a symbolic link at the final path does not count as a regular file, so its target's
  // mode is not taken over; the rename replaces the link itself.
  if (lstat(finalPath.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
  // Needed because the file was created with mode 0600. fchmod ignores the mask, so it was applied
  // above: 0666 with mask 022 gives 0644.
  fchmod(fd, mode);
}

void ReplacementFile::Write_E(ThreadStruct &ts, const void *bytes, unsigned long count) {
  const char *p = static_cast<const char *>(bytes);
  unsigned long written = 0;
  // One write may take only part of the bytes, so the loop goes on from where it stopped. With no
  // open file nothing is written, and any count above 0 ends in the short-write error.
  while (fd >= 0 && written < count) {
    ssize_t n = write(fd, p + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<unsigned long>(n);
  }
  if (written == count) return;
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(finalPath));
  if (ts.errorOccurred) return;
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", UnsignedText(count));
  if (ts.errorOccurred) return;
  SetLanguageModuleLocalVariable_E(ts, "PARAM3", UnsignedText(written));
  if (ts.errorOccurred) return;
  ts.errorStream << shortWriteKey;
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
}

void ReplacementFile::Commit_E(ThreadStruct &ts) {
  if (fd < 0) {
    RaiseWithPath(ts, "{ERROR_WRITE_FILE}", finalPath, __FILE__, __LINE__);
    return;
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // incomplete contents.
  bool ok = fsync(fd) == 0;
  // close stands first in the expression so that it runs even when fsync has failed.
  ok = (close(fd) == 0) && ok;
  fd = -1;
  if (!ok) {
    RaiseWithPath(ts, "{ERROR_WRITE_FILE}", finalPath, __FILE__, __LINE__);
    return;
  }
  // On failure temporaryPath stays set, so Discard or the destructor still removes the file.
  if (rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(temporaryPath));
    if (ts.errorOccurred) return;
    SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText(finalPath));
    if (ts.errorOccurred) return;
    RAISE_ERROR(ts, "{ERROR_RENAME_FILE}");
    return;
  }
  temporaryPath = "";
}
