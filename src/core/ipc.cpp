/*
 * Keeps the state of tasks as small files in one directory, where threads and processes find them
 * by name. GetTaskID_E claims a number by creating its Exists file, the task's other files share
 * the prefix from IPCTaskPrefix, and IPCDeleteTaskFiles removes them all. Before the deletion it
 * can add a line to a shared list of ended tasks, which is rewritten and read under a file lock.
 * Task files are written through WriteOnce, which deletes EmergencySpace and tries again when a
 * write fails.
 */
#include "core/ipc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// Equals 2^31 - 1, so all 31 low bits are set and it serves both as a bit mask and as the upper
// limit.
constexpr unsigned long kLargestTaskNumber = 2147483647;
// Draws after which GetTaskID_E gives up; with numbers drawn at random from
// two thousand million, only a broken IPC directory ever gets there.
constexpr int kTaskNumberDraws = 1000;

// The mask keeps the low 31 bits, so 0x80000005 becomes 5. Zero can come out as well, and
// GetTaskID_E skips it.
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
  // Bytes left by the first try would otherwise stand before the second copy. With start 100 and
  // 40 of 60 bytes written, the file is cut back to 100; ftruncate does not move the offset, so
  // lseek must.
  if (ftruncate(fd, start) != 0 || lseek(fd, start, SEEK_SET) < 0) return false;
  if (WriteAllBytes(fd, data.data(), data.size())) return true;
  // The ftruncate below may change errno, and the caller reports the error of the write.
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
  // O_NOFOLLOW makes the open fail when the name is a symbolic link. O_APPEND keeps the old
  // content, O_TRUNC drops it.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    // Creating a file can itself fail on a full disk, so the space is given up here too, before
    // the one retry.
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
  // Saved before close, which may set errno itself.
  int error = errno;
  ::close(fd);
  if (!written && !quiet)
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_SHORT}", path.c_str(), std::to_string(data.size()).c_str(),
                       SystemErrorText(error));
}

}  // namespace

// A null text counts as empty, so the file then holds just the newline.
void IPCWriteFile_E(ThreadStruct &ts, const char *name, const char *text, bool append, bool quiet) {
  WriteTaskFile_E(ts, name, std::string(text ? text : "") + "\n", append, quiet);
}

// Taking a std::string lets data contain NUL bytes, at which the const char * versions would stop.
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

// An existing target is replaced. Every failure is retried, up to 1000 times with a pause, so even
// a missing source is reported only after the last attempt.
void IPCRenameFile_E(ThreadStruct &ts, const sstring &from, const sstring &to) {
  std::string fromPath = TaskFilePath(from.c_str());
  std::string toPath = TaskFilePath(to.c_str());
  for (int attempt = 0; attempt < 1000; attempt++) {
    if (::rename(fromPath.c_str(), toPath.c_str()) == 0) return;
    SleepMillis(1, 0);
  }
  RAISE_ERROR_PARAMS(ts, "{ERROR_RENAME_FILE}", fromPath.c_str(), toPath.c_str());
}

// Task 4 gives "Task-4-". The closing dash matters to IPCDeleteTaskFiles, which compares prefixes:
// without it, deleting task 4 would also take the files of task 42.
sstring IPCTaskPrefix(ThreadStruct &, unsigned long n) {
  return sstring("Task-") + std::to_string(n).c_str() + "-";
}

namespace {

// A text of a task file as one field of the record.
std::string RecordField(const sstring &text) {
  std::string field(text.c_str(), text.length());
  while (!field.empty() && (field.back() == '\n' || field.back() == '\r')) field.pop_back();
  // Tabs separate the fields and newlines the records, so one left inside a text would break the
  // line apart: "a\tb" becomes "a b".
  for (char &c : field)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return field;
}

// Needs exactly five fields: number, end time, complete flag, profile and status.
// "7\t1000\t1\tweb\tdone" gives task 7, ended at 1000, complete. On false, task may be partly
// filled and must not be used.
bool ParseEndedTask(const std::string &line, EndedTask &task) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    parts.push_back(line.substr(start, tab - start));
  // The last field has no tab after it; pushing it here also keeps an empty status as the fifth
  // field.
  parts.push_back(line.substr(start));
  if (parts.size() != 5) return false;
  char *end = nullptr;
  task.task = std::strtoul(parts[0].c_str(), &end, 10);
  if (*end || task.task == 0) return false;
  task.ended = std::strtoll(parts[1].c_str(), &end, 10);
  if (*end) return false;
  task.complete = parts[2] == "1";
  task.profile = parts[3].c_str();
  task.status = parts[4].c_str();
  return true;
}

std::string ReadAll(int fd) {
  std::string text;
  char block[4096];
  for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;) text.append(block, static_cast<size_t>(got));
  return text;
}

}  // namespace

// Must run before the task's files are deleted, since the record is made from them. A task lacking
// its Config or Status file gets no record.
void IPCRecordEndedTask(ThreadStruct &ts, unsigned long n, int64_t now) {
  const sstring prefix = IPCTaskPrefix(ts, n);
  if (!IPCFileExists(ts, prefix + "Config") || !IPCFileExists(ts, prefix + "Status")) return;
  // Read directly: the run may end with an error of its own, which the
  // record must leave as it is.
  auto text = [&](const char *kind) {
    const std::string path = std::string(IPCDirectory().c_str()) + "/" + (prefix + kind).c_str();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::string();
    std::string content = ReadAll(fd);
    close(fd);
    return content;
  };
  const sstring profile = text("Config").c_str(), status = text("Status").c_str();
  const bool complete = IPCFileExists(ts, prefix + "Complete");
  const std::string line = std::to_string(n) + "\t" + std::to_string(now) + "\t" + (complete ? "1" : "0") +
                           "\t" + RecordField(profile) + "\t" + RecordField(status) + "\n";
  const std::string path = std::string(IPCDirectory().c_str()) + "/" + kEndedTasksFileName;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // The lock covers reading, filtering and rewriting. Without it, two tasks ending together could
  // both read the old list, and the later write would lose the other's line.
  if (flock(fd, LOCK_EX) == 0) {
    std::string kept;
    const std::string old = ReadAll(fd);
    for (size_t start = 0, end; start < old.size(); start = end + 1) {
      end = old.find('\n', start);
      if (end == std::string::npos) end = old.size();
      EndedTask task;
      const std::string text = old.substr(start, end - start);
      // Drops lines that do not parse, those past the listing time and an earlier record of the
      // same number, so a number drawn again is listed once.
      if (ParseEndedTask(text, task) && now - task.ended < kEndedTaskListedFor && task.task != n)
        kept += text + "\n";
    }
    kept += line;
    // ReadAll left the offset at the old end; writing from there after the truncation would leave
    // a gap of zero bytes at the front.
    if (ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0) WriteAllBytes(fd, kept.data(), kept.size());
    flock(fd, LOCK_UN);
  }
  close(fd);
}

std::vector<EndedTask> IPCEndedTasks(int64_t now) {
  std::vector<EndedTask> tasks;
  const std::string path = std::string(IPCDirectory().c_str()) + "/" + kEndedTasksFileName;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return tasks;
  flock(fd, LOCK_SH);
  const std::string text = ReadAll(fd);
  flock(fd, LOCK_UN);
  close(fd);
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    EndedTask task;
    // A record from the future, as after the clock was set back, is not listed: with now 1000, one
    // that ended at 1200 is passed over, though IPCRecordEndedTask keeps it in the file.
    if (ParseEndedTask(text.substr(start, end - start), task) && now - task.ended < kEndedTaskListedFor &&
        now >= task.ended)
      tasks.push_back(task);
  }
  return tasks;
}

void IPCMarkTaskUnfinished(ThreadStruct &ts, unsigned long n) {
  if (n == 0) return;
  const sstring status = IPCTaskPrefix(ts, n) + "Status";
  // A pending error stays the one reported.
  if (ts.errorOccurred || !IPCFileExists(ts, status)) return;
  sstring text = IPCReadFile_E(ts, status);
  // Testing for the mark first means a second call changes nothing, so the mark is not added
  // twice.
  if (!ts.errorOccurred && !text.startsWith(kTaskEndedUnfinishedMark))
    IPCWriteFile_E(ts, status, (sstring(kTaskEndedUnfinishedMark) + text).c_str(), false, true);
  // Drops an error raised by the read or write above. No earlier error can be lost, because the
  // function returned if one was pending.
  ResetErrorStream(ts);
}

void IPCDeleteTaskFiles(ThreadStruct &ts, unsigned long n, bool record) {
  if (n == 0) return;
  if (record) IPCRecordEndedTask(ts, n, static_cast<int64_t>(std::time(nullptr)));
  const std::string prefix = IPCTaskPrefix(ts, n).c_str();
  // Names are gathered first and deleted after closedir, so the directory does not change under
  // the scan.
  std::vector<std::string> names;
  if (DIR *directory = opendir(IPCDirectory().c_str())) {
    while (struct dirent *entry = readdir(directory))
      if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(entry->d_name);
    closedir(directory);
  }
  // Exists goes last because it holds the claim. If it went first, GetTaskID_E could give the
  // number to a new task whose files this loop would then delete.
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
    // The source is a replaceable pointer, so the range is checked here and not left to the mask
    // in RandomTaskNumber.
    unsigned long n = taskNumberSource();
    if (n == 0 || n > kLargestTaskNumber) continue;
    path = TaskFilePath((IPCTaskPrefix(ts, n) + "Exists").c_str());
    // Creating the file is the claim: it fails with EEXIST for a number
    // that another thread or process holds.
    int fd = ::open(path.c_str(), flags, 0666);
    // EEXIST only means the number is taken, so it calls for another draw, not for freeing space.
    if (fd < 0 && errno != EEXIST) {
      DeleteEmergencySpace();
      fd = ::open(path.c_str(), flags, 0666);
    }
    if (fd < 0) {
      // Tested again because the retry can also find that another task has just claimed the
      // number.
      if (errno == EEXIST) continue;
      RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path.c_str());
      return;
    }
    const std::string data = "EXISTS\n";
    bool written = WriteOnce(fd, 0, data);
    int error = errno;
    ::close(fd);
    // Removing the file gives the number back; otherwise it would stay claimed with no task using
    // it.
    if (!written) {
      ::unlink(path.c_str());
      RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_SHORT}", path.c_str(), std::to_string(data.size()).c_str(),
                         SystemErrorText(error));
      return;
    }
    // Set only once the claim is fully written, so after a failure taskID is still 0 and a later
    // call can try again.
    ts.taskID = n;
    return;
  }
  // path is empty when no draw was in range; the directory is named instead.
  RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path.empty() ? IPCDirectory() : path.c_str());
}
