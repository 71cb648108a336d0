#include "control/cleanup.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/ipc.h"
#include "core/thread_struct.h"
#include "options/post_config.h"

bool TemporaryEntryExpired(const char *name, int64_t now, int64_t lifespan) {
  uint64_t made = 0;
  for (const char *p = name; *p >= '0' && *p <= '9'; p++) {
    // A name of more digits than any time is simply far in the future.
    if (made > (UINT64_MAX - 9) / 10) {
      made = UINT64_MAX;
      break;
    }
    made = made * 10 + static_cast<uint64_t>(*p - '0');
  }
  // Unsigned: an entry named by a time later than now counts as expired.
  uint64_t age = static_cast<uint64_t>(now) - made;
  return static_cast<uint64_t>(lifespan) < age;
}

bool TaskFileStale(const sstring &name, int64_t age, bool resultExists) {
  if (age < 600) return false;
  if (name.contains("Exists")) return true;
  if (name.contains("Result")) return age > 86400;
  if (name.contains("Config") || name.endsWith("-Owner")) return age > 86400 && !resultExists;
  return age >= 601;
}

void DeleteOldFiles_E(ThreadStruct &ts, const char *directory, bool byChange) {
  if (!directory || sstring(directory).length() < 2) return;
  DIR *handle = OpenDirectory(directory);
  if (!handle) return;
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  current_time = now;
  std::vector<sstring> expired;
  for (;;) {
    const char *path = GetNextDirectoryItem_E(ts, handle, directory, true);
    if (ts.errorOccurred) {
      CloseDirectory(handle);
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return;
    }
    if (!path) break;
    const int64_t lifespan = ts.config->temporary_files_lifespan;
    if (byChange) {
      // A file written once (a bookmark): its last change is its making.
      struct stat status;
      if (lstat(path, &status) == 0 && S_ISREG(status.st_mode) &&
          static_cast<uint64_t>(lifespan) <
              static_cast<uint64_t>(now - static_cast<int64_t>(status.st_mtime)))
        expired.push_back(path);
    } else if (TemporaryEntryExpired(GetFilenameFromPathname(ts, path).c_str(), now, lifespan)) {
      expired.push_back(path);
    }
  }
  for (const sstring &path : expired) {
    DeleteRecursively_E(ts, path.c_str(), true, false);
    // One entry that cannot be removed must not keep the others.
    if (ts.errorOccurred) ResetErrorStream(ts);
  }
  CloseDirectory(handle);
}

void CleanupTempDirectories_E(ThreadStruct &ts) {
  sstring info = GetLogAnalysisInfoDirectory();
  DeleteOldFiles_E(ts, (info + "TempConfigs").c_str());
  CHECK_E_VOID(ts);
  DeleteOldFiles_E(ts, (info + "Bookmarks").c_str(), true);
  CHECK_E_VOID(ts);
  PostConfigSetupDirectories_E(ts);
  CHECK_E_VOID(ts);
  DeleteOldFiles_E(ts, (ts.config->effectiveServerDirectory + "TempImages").c_str());
  CHECK_E_VOID(ts);
  DeleteOldFiles_E(ts, (info + "TempLogs").c_str());
  CHECK_E_VOID(ts);
}

void CleanupIPCDirectory_E(ThreadStruct &ts) {
  sstring directory = GetLogAnalysisInfoDirectory() + "IPC";
  DIR *handle = OpenDirectory(directory.c_str());
  if (!handle) return;
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::vector<sstring> stale;
  // Tasks that completed as long ago as the task table lists them: every
  // file of theirs goes (their status page with them).
  std::vector<unsigned long> done;
  for (;;) {
    const char *entry = GetNextDirectoryItem_E(ts, handle, directory.c_str(), false);
    if (ts.errorOccurred) {
      CloseDirectory(handle);
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return;
    }
    if (!entry) break;
    sstring name = entry;
    if (!name.startsWith("Task-")) continue;
    struct stat status;
    if (stat((directory + "/" + name).c_str(), &status) != 0) continue;
    int64_t age = now - static_cast<int64_t>(status.st_mtime);
    if (name.endsWith("-Complete") && age >= kEndedTaskListedFor) {
      done.push_back(std::strtoul(name.c_str() + 5, nullptr, 10));
      continue;
    }
    // The same task's "Result" is looked for only when it decides: every
    // request sweeps the directory, which holds the files of the last ten
    // minutes' requests.
    bool isStale = TaskFileStale(name, age, false);
    if (isStale != TaskFileStale(name, age, true)) {
      // The name up to its last "-", then "Result".
      sstring result =
          directory + "/" + name.substr(0, static_cast<unsigned long>(name.rfind('-') + 1)) + "Result";
      struct stat resultStatus;
      isStale = TaskFileStale(name, age, stat(result.c_str(), &resultStatus) == 0);
    }
    if (isStale) stale.push_back(name);
  }
  CloseDirectory(handle);
  for (const sstring &name : stale) IPCDeleteFile(ts, name);
  for (unsigned long task : done) IPCDeleteTaskFiles(ts, task, false);
}
