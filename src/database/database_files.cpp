#include "database/database_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/config_hooks.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "database/database_info.h"

sstring DecimalText(uint64_t value) {
  char text[32];
  snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  return sstring(text);
}

void RaiseDatabaseFileCorrupt(ThreadStruct &ts, const sstring &path, const sstring &what, const char *file,
                              unsigned long line) {
  RaiseErrorWithParams(ts, "{ERROR_DATABASE_FILE_CORRUPT}", {LiveDatabasePath(ts, path), what}, file, line);
}

void RaiseDatabaseVersion(ThreadStruct &ts, const sstring &path, const char *expected, uint64_t found,
                          const char *file, unsigned long line) {
  sstring named = LiveDatabasePath(ts, path);
  DatabaseInfo *info = GetDatabaseInfo(ts);
  bool old = info && !info->copiedFrom.empty() && named.startsWith(info->copiedFrom);
  RaiseErrorWithParams(ts, old ? "{ERROR_OLD_DATABASE_VERSION}" : "{ERROR_DATABASE_VERSION}",
                       {named, expected, DecimalText(found)}, file, line);
}

uint64_t BytesLeftInFile(FILE *file) {
  long here = ftell(file);
  struct stat status;
  if (here < 0 || fstat(fileno(file), &status) != 0 || status.st_size < here) return 0;
  return static_cast<uint64_t>(status.st_size - here);
}

void ReadExactly_E(ThreadStruct &ts, FILE *file, void *buffer, uint64_t length, const sstring &path) {
  size_t got = length ? fread(buffer, 1, length, file) : 0;
  if (got != length) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_DATABASE_READ_SHORT}", LiveDatabasePath(ts, path), DecimalText(length),
                       DecimalText(got));
  }
}

void WriteExactly_E(ThreadStruct &ts, FILE *file, const void *buffer, uint64_t length, const sstring &path) {
  if (length == 0) return;
  size_t put = fwrite(buffer, 1, length, file);
  if (put != length) {
    int error = errno ? errno : EIO;
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_SHORT}", path, DecimalText(length), sstring(strerror(error)));
  }
}

sstring TemporaryNameFor(const sstring &path) {
  long slash = path.rfind('/');
  sstring directory = slash < 0 ? sstring() : path.substr(0, static_cast<unsigned long>(slash) + 1);
  sstring base = slash < 0 ? path : path.substr(static_cast<unsigned long>(slash) + 1);
  return directory + "." + base + ".new";
}

SafeFileWriter::~SafeFileWriter() {
  Abandon();
}

FILE *SafeFileWriter::Open_E(ThreadStruct &ts, const sstring &path, unsigned long permissions) {
  Abandon();
  path_ = path;
  tempPath_ = TemporaryNameFor(path);
  // A temporary file left by an interrupted run is never a complete copy.
  // It is removed only when it is there: a removal locks the folder, which
  // the threads writing other files of it wait for.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(tempPath_.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST && unlink(tempPath_.c_str()) == 0) fd = open(tempPath_.c_str(), flags, 0600);
  if (fd < 0) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_CREATE_FILE}", path);
    return nullptr;
  }
  fchmod(fd, static_cast<mode_t>(permissions & 07777));
  file_ = fdopen(fd, "wb");
  if (!file_) {
    close(fd);
    unlink(tempPath_.c_str());
    RAISE_ERROR_PARAMS(ts, "{ERROR_CREATE_FILE}", path);
    return nullptr;
  }
  return file_;
}

void SafeFileWriter::Commit_E(ThreadStruct &ts) {
  if (!file_) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  bool deferred = InUnfinishedDatabaseCopy(ts, path_);
  bool ok = fflush(file_) == 0 && !ferror(file_) && (deferred || fsync(fileno(file_)) == 0);
  ok = fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok || rename(tempPath_.c_str(), path_.c_str()) != 0) {
    unlink(tempPath_.c_str());
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path_);
    return;
  }
  if (deferred) {
    DatabaseInfo *info = GetDatabaseInfo(ts);
    MutexLockHolder hold(ts, info->unsyncedFilesLock);
    info->unsyncedFiles.push_back(path_);
  }
  tempPath_ = sstring();
}

void SafeFileWriter::Abandon() {
  if (file_) {
    fclose(file_);
    file_ = nullptr;
  }
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_ = sstring();
  }
}

void WriteDatabaseTextFile_E(ThreadStruct &ts, const sstring &path, const sstring &text) {
  SafeFileWriter writer;
  FILE *file = writer.Open_E(ts, path, DatabaseFilePermissions(ts));
  CHECK_E_VOID(ts);
  WriteExactly_E(ts, file, text.c_str(), text.length(), path);
  CHECK_E_VOID(ts);
  writer.Commit_E(ts);
  CHECK_E_VOID(ts);
}

unsigned long DatabaseFilePermissions(ThreadStruct &ts) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (info && info->filePermissions >= 0) return static_cast<unsigned long>(info->filePermissions);
  return PermissionOption(ts, "database_file_permissions") & 0666;
}

unsigned long DatabaseDirectoryPermissions(ThreadStruct &ts) {
  return PermissionOption(ts, "database_directory_permissions") & 07777;
}

void DatabaseTrace(ThreadStruct &ts, const char *key, const sstring &param1) {
  std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeDatabaseFiles);
  if (!out) return;
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(param1));
  sstring text = ExpandOr(ts, key);
  WriteTimeStampPrefix(ts, *out);
  *out << text.c_str() << std::ends;
}
