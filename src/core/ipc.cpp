#include "core/ipc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"

namespace {

constexpr unsigned long kLargestTaskNumber = 2147483647;
// Draws after which GetTaskID_E gives up; with numbers drawn at random from
// two thousand million, only a broken IPC directory ever gets there.
constexpr int kTaskNumberDraws = 1000;

unsigned long RandomTaskNumber() {
  uint32_t value = 0;
  for (;;) {
    ssize_t got = getrandom(&value, sizeof value, 0);
    if (got == static_cast<ssize_t>(sizeof value)) break;
    if (got < 0 && errno == EINTR) continue;
    // No getrandom: the library's source of random numbers.
    value = std::random_device()();
    break;
  }
  return value & kLargestTaskNumber;
}

std::string TaskFilePath(const char *name) {
  return std::string(IPCDirectory().c_str()) + "/" + name;
}

void MakeIPCDirectory(ThreadStruct &ts) {
  MakeDirectory_E(ts, IPCDirectory().c_str(), false,
                  PermissionOption(ts, "log_analysis_info_directory_permissions"));
}

void DeleteEmergencySpace() {
  ::unlink((GetLogAnalysisInfoDirectory() + "EmergencySpace").c_str());
}

// Writes data at the end of fd, which held start bytes before.  A failed
// write is undone, EmergencySpace deleted and the write tried once more; a
// second failure is undone too.  False with errno set when both failed.
bool WriteOnce(int fd, off_t start, const std::string &data) {
  if (WriteAllBytes(fd, data.data(), data.size())) return true;
  DeleteEmergencySpace();
  if (ftruncate(fd, start) != 0 || lseek(fd, start, SEEK_SET) < 0) return false;
  if (WriteAllBytes(fd, data.data(), data.size())) return true;
  int error = errno;
  if (ftruncate(fd, start) != 0) {
    // Nothing more can be done for the file; the error below says why.
  }
  errno = error;
  return false;
}

sstring SystemErrorText(int error) {
  return sstring(std::strerror(error)) + " (error " + std::to_string(error).c_str() + ")";
}

}  // namespace

unsigned long (*taskNumberSource)() = RandomTaskNumber;

sstring IPCDirectory() {
  return GetLogAnalysisInfoDirectory() + "IPC";
}

bool IPCFileExists(ThreadStruct &ts, const char *name) {
  return FileExists(ts, TaskFilePath(name).c_str());
}

bool IPCFileExists(ThreadStruct &ts, const sstring &name) {
  return IPCFileExists(ts, name.c_str());
}

void IPCDeleteFile(ThreadStruct &, const char *name) {
  ::unlink(TaskFilePath(name).c_str());
}

void IPCDeleteFile(ThreadStruct &ts, const sstring &name) {
  IPCDeleteFile(ts, name.c_str());
}

void IPCWriteFile_E(ThreadStruct &ts, const char *name, const char *text) {
  IPCWriteFile_E(ts, name, text, false, false);
  CHECK_E_VOID(ts);
}

void IPCWriteFile_E(ThreadStruct &ts, const sstring &name, const char *text) {
  IPCWriteFile_E(ts, name.c_str(), text, false, false);
  CHECK_E_VOID(ts);
}

void IPCWriteFile_E(ThreadStruct &ts, const sstring &name, const char *text, bool append, bool quiet) {
  IPCWriteFile_E(ts, name.c_str(), text, append, quiet);
  CHECK_E_VOID(ts);
}

namespace {

void WriteTaskFile_E(ThreadStruct &ts, const char *name, const std::string &data, bool append, bool quiet) {
  MakeIPCDirectory(ts);
  CHECK_E_VOID(ts);
  std::string path = TaskFilePath(name);
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    DeleteEmergencySpace();
    fd = ::open(path.c_str(), flags, 0666);
  }
  if (fd < 0) {
    if (!quiet) RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path.c_str());
    return;
  }
  struct stat status;
  off_t start = append && fstat(fd, &status) == 0 ? status.st_size : 0;
  bool written = WriteOnce(fd, start, data);
  int error = errno;
  ::close(fd);
  if (!written && !quiet)
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_SHORT}", path.c_str(), std::to_string(data.size()).c_str(),
                       SystemErrorText(error));
}

}  // namespace

void IPCWriteFile_E(ThreadStruct &ts, const char *name, const char *text, bool append, bool quiet) {
  WriteTaskFile_E(ts, name, std::string(text ? text : "") + "\n", append, quiet);
}

void IPCWriteFileBytes_E(ThreadStruct &ts, const sstring &name, const std::string &data) {
  WriteTaskFile_E(ts, name.c_str(), data + "\n", false, false);
}

std::string IPCReadFileBytes_E(ThreadStruct &ts, const sstring &name) {
  std::string bytes = ReadBytesFromFile_E(ts, TaskFilePath(name.c_str()).c_str());
  CHECK_E(ts, std::string());
  return bytes;
}

sstring IPCReadFile_E(ThreadStruct &ts, const char *name) {
  sstring content;
  ReadStringFromFile_E(ts, content, TaskFilePath(name).c_str());
  CHECK_E(ts, sstring());
  return content;
}

sstring IPCReadFile_E(ThreadStruct &ts, const sstring &name) {
  sstring content = IPCReadFile_E(ts, name.c_str());
  CHECK_E(ts, sstring());
  return content;
}

void IPCRenameFile_E(ThreadStruct &ts, const sstring &from, const sstring &to) {
  std::string fromPath = TaskFilePath(from.c_str());
  std::string toPath = TaskFilePath(to.c_str());
  for (int attempt = 0; attempt < 1000; attempt++) {
    if (::rename(fromPath.c_str(), toPath.c_str()) == 0) return;
    SleepMillis(1, 0);
  }
  RAISE_ERROR_PARAMS(ts, "{ERROR_RENAME_FILE}", fromPath.c_str(), toPath.c_str());
}

sstring IPCTaskPrefix(ThreadStruct &, unsigned long n) {
  return sstring("Task-") + std::to_string(n).c_str() + "-";
}

void IPCDeleteTaskFiles(ThreadStruct &ts, unsigned long n) {
  if (n == 0) return;
  const std::string prefix = IPCTaskPrefix(ts, n).c_str();
  std::vector<std::string> names;
  if (DIR *directory = opendir(IPCDirectory().c_str())) {
    while (struct dirent *entry = readdir(directory))
      if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(entry->d_name);
    closedir(directory);
  }
  const std::string exists = prefix + "Exists";
  for (const std::string &name : names)
    if (name != exists) IPCDeleteFile(ts, name.c_str());
  IPCDeleteFile(ts, exists.c_str());
}

void GetTaskID_E(ThreadStruct &ts) {
  if (ts.taskID != 0) return;
  MakeIPCDirectory(ts);
  CHECK_E_VOID(ts);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  std::string path;
  for (int draw = 0; draw < kTaskNumberDraws; draw++) {
    unsigned long n = taskNumberSource();
    if (n == 0 || n > kLargestTaskNumber) continue;
    path = TaskFilePath((IPCTaskPrefix(ts, n) + "Exists").c_str());
    // Creating the file is the claim: it fails with EEXIST for a number
    // that another thread or process holds.
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0 && errno != EEXIST) {
      DeleteEmergencySpace();
      fd = ::open(path.c_str(), flags, 0666);
    }
    if (fd < 0) {
      if (errno == EEXIST) continue;
      RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path.c_str());
      return;
    }
    const std::string data = "EXISTS\n";
    bool written = WriteOnce(fd, 0, data);
    int error = errno;
    ::close(fd);
    if (!written) {
      ::unlink(path.c_str());
      RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_SHORT}", path.c_str(), std::to_string(data.size()).c_str(),
                         SystemErrorText(error));
      return;
    }
    ts.taskID = n;
    return;
  }
  RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path.empty() ? IPCDirectory() : path.c_str());
}
