/*
 * Reads and writes the database's binary files so that a failure names the file and the reason. A
 * writer takes a stream from SafeFileWriter, fills it with WriteExactly_E and ends with Commit_E;
 * leaving before that drops the temporary file through the destructor. Files in the unfinished
 * copy are not synced at commit but put on a list in DatabaseInfo, under its lock, for a later
 * sync. The raise functions turn the path into its live name first and then pick between two
 * message keys with InOldDatabase.
 */
#include "database/database_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "config/config_hooks.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "database/database_info.h"

// A 64-bit value has at most 20 digits, so 32 bytes hold it with its terminator.
sstring DecimalText(uint64_t value) {
  char text[32];
  snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  return sstring(text);
}

// A plain prefix test, so callers pass the name after LiveDatabasePath. An empty copiedFrom is
// ruled out first because an empty prefix would match any name.
bool InOldDatabase(ThreadStruct &ts, const sstring &named) {
  DatabaseInfo *info = GetDatabaseInfo(ts);
  return info && !info->copiedFrom.empty() && named.startsWith(info->copiedFrom);
}

// The file and line are those of the place that used RAISE_DB_CORRUPT, so the error points at the
// failed test and not at this function.
void RaiseDatabaseFileCorrupt(ThreadStruct &ts, const sstring &path, const sstring &what, const char *file,
                              unsigned long line) {
  sstring named = LiveDatabasePath(ts, path);
  RaiseErrorWithParams(
      ts, InOldDatabase(ts, named) ? "{ERROR_OLD_DATABASE_FILE_CORRUPT}" : "{ERROR_DATABASE_FILE_CORRUPT}",
      {named, what}, file, line);
}

namespace {

// Why the file at path cannot be read, asked of the system again (the
// caller's errno may belong to another call).
sstring ReadProblem(const sstring &path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return sstring(strerror(errno));
  // stat needs no read permission on the file itself, so a file that may not be read gets past it
  // and is caught by this open.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sstring(strerror(errno));
  close(fd);
  // Both calls succeeded, so the system has no reason to give. A folder ends here too, since it
  // can be opened read-only.
  return sstring("it cannot be read where its contents should lie");
}

}  // namespace

// The message shows the live name, but the reason is asked for the path really used: inside a copy
// the two are different files.
void RaiseDatabaseReadError(ThreadStruct &ts, const sstring &path, const char *file, unsigned long line) {
  sstring named = LiveDatabasePath(ts, path);
  RaiseErrorWithParams(ts,
                       InOldDatabase(ts, named) ? "{ERROR_OLD_READ_DB_FILE}" : "{ERROR_READ_DB_FILE_REASON}",
                       {named, ReadProblem(path)}, file, line);
}

void RaiseDatabaseVersion(ThreadStruct &ts, const sstring &path, const char *expected, uint64_t found,
                          const char *file, unsigned long line) {
  sstring named = LiveDatabasePath(ts, path);
  RaiseErrorWithParams(ts,
                       InOldDatabase(ts, named) ? "{ERROR_OLD_DATABASE_VERSION}" : "{ERROR_DATABASE_VERSION}",
                       {named, expected, DecimalText(found)}, file, line);
}

// A result of 0 means either the end of the file or an unknown length; a caller cannot tell them
// apart. At position 40 of a file of 100 bytes the result is 60.
uint64_t BytesLeftInFile(FILE *file) {
  long here = ftell(file);
  if (here < 0) return 0;
  if (fileno(file) < 0) {
    // A stream over bytes in memory: its end is found by seeking.
    long end = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    // Seeking back comes first in the test, so the position is restored even when the end could
    // not be found (end is then -1, below here).
    if (fseek(file, here, SEEK_SET) != 0 || end < here) return 0;
    return static_cast<uint64_t>(end - here);
  }
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || status.st_size < here) return 0;
  return static_cast<uint64_t>(status.st_size - here);
}

// A length of 0 skips fread, so the buffer is not touched then. After a short read the buffer
// holds only the first bytes and an error is pending.
void ReadExactly_E(ThreadStruct &ts, FILE *file, void *buffer, uint64_t length, const sstring &path) {
  size_t got = length ? fread(buffer, 1, length, file) : 0;
  if (got != length) {
    sstring named = LiveDatabasePath(ts, path);
    if (InOldDatabase(ts, named))
      RAISE_DB_CORRUPT(
          ts, path,
          "it is too short (" + DecimalText(got) + " bytes read, " + DecimalText(length) + " expected)");
    else
      RAISE_ERROR_PARAMS(ts, "{ERROR_DATABASE_READ_SHORT}", named, DecimalText(length), DecimalText(got));
  }
}

// Success means only that the stream took the bytes; a failure while they are flushed shows up in
// Commit_E.
void WriteExactly_E(ThreadStruct &ts, FILE *file, const void *buffer, uint64_t length, const sstring &path) {
  if (length == 0) return;
  size_t put = fwrite(buffer, 1, length, file);
  if (put != length) {
    // A short fwrite may leave errno at 0, whose text would read like success, so EIO stands in.
    int error = errno ? errno : EIO;
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_SHORT}", path, DecimalText(length), sstring(strerror(error)));
  }
}

// "a/b/items" becomes "a/b/.items.new", and "items" becomes ".items.new". The temporary file stays
// in the same folder because rename cannot move a file to another file system.
sstring TemporaryNameFor(const sstring &path) {
  long slash = path.rfind('/');
  sstring directory = slash < 0 ? sstring() : path.substr(0, static_cast<unsigned long>(slash) + 1);
  sstring base = slash < 0 ? path : path.substr(static_cast<unsigned long>(slash) + 1);
  return directory + "." + base + ".new";
}

SafeFileWriter::~SafeFileWriter() {
  Abandon();
}

// Starting a new file drops one that was opened earlier and not committed. The caller must not
// close the stream returned: the writer owns it.
FILE *SafeFileWriter::Open_E(ThreadStruct &ts, const sstring &path, unsigned long permissions) {
  Abandon();
  path_ = path;
  tempPath_ = TemporaryNameFor(path);
  // A temporary file left by an interrupted run is never a complete copy.
  // It is removed only when it is there: a removal locks the folder, which
  // the threads writing other files of it wait for.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  // O_EXCL refuses a name that exists, even a symbolic link, so nothing already there is written
  // through. The mode 0600 keeps the file private until fchmod sets the final bits, which the
  // umask does not reduce.
  int fd = open(tempPath_.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST && unlink(tempPath_.c_str()) == 0) fd = open(tempPath_.c_str(), flags, 0600);
  if (fd < 0) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_CREATE_FILE}", path);
    return nullptr;
  }
  fchmod(fd, static_cast<mode_t>(permissions & 07777));
  file_ = fdopen(fd, "wb");
  if (!file_) {
    // The descriptor passes to the stream only when fdopen succeeds; until then it must be closed
    // here.
    close(fd);
    unlink(tempPath_.c_str());
    RAISE_ERROR_PARAMS(ts, "{ERROR_CREATE_FILE}", path);
    return nullptr;
  }
  return file_;
}

// A file written over keeps its present mode; the permissions count only when Open_E makes a new
// one.
FILE *SafeFileWriter::OpenOverCopy_E(ThreadStruct &ts, const sstring &path, unsigned long permissions) {
  Abandon();
  // A file linked from the database itself (the safe update's copy) is
  // that database's: it is replaced, never written over, nor opened for
  // writing.  Most files of an update's copy are such links, so the name is
  // looked at before anything is opened.
  struct stat named;
  // lstat looks at the name itself, so a symbolic link is no regular file here and goes to Open_E.
  // A link count above 1 means that another name shares the contents.
  if (InUnfinishedDatabaseCopy(ts, path) && lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
      named.st_nlink == 1) {
    // There is no O_TRUNC, so the old bytes stay until Commit_E cuts the file at its new end.
    int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    // The file opened is the one looked at, still unshared.
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
        status.st_ino == named.st_ino && status.st_dev == named.st_dev) {
      file_ = fdopen(fd, "wb");
      if (file_) {
        path_ = path;
        inPlace_ = true;
        return file_;
      }
    }
    // The name changed between the two looks, or fdopen failed: the descriptor is dropped and the
    // temporary file used instead.
    if (fd >= 0) close(fd);
  }
  return Open_E(ts, path, permissions);
}

void SafeFileWriter::Commit_E(ThreadStruct &ts) {
  if (!file_) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // A file written over lies in the copy, synced with the copy's other
  // files; what is left past its new end belonged to the old contents.
  const bool inPlace = inPlace_;
  const bool deferred = inPlace || InUnfinishedDatabaseCopy(ts, path_);
  // The position at commit becomes the length: 320 bytes written over 500 leave 320. A caller that
  // seeks back to patch a header must return to the end before it commits.
  const off_t end = inPlace ? ftello(file_) : 0;
  // fflush goes first because ftruncate and fsync act on the descriptor and know nothing of bytes
  // still in the stream's buffer. ferror brings up write errors from earlier calls.
  bool ok = fflush(file_) == 0 && !ferror(file_) &&
            (inPlace ? end >= 0 && ftruncate(fileno(file_), end) == 0 : deferred || fsync(fileno(file_)) == 0);
  // fclose stands on the left so that it runs even after a failure; otherwise the stream would
  // leak.
  ok = fclose(file_) == 0 && ok;
  file_ = nullptr;
  inPlace_ = false;
  // The rename is tried only when every step before it succeeded, so an incomplete file never
  // takes the real name.
  if (!ok || (!inPlace && rename(tempPath_.c_str(), path_.c_str()) != 0)) {
    if (!inPlace) unlink(tempPath_.c_str());
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path_);
    return;
  }
  if (deferred) {
    DatabaseInfo *info = GetDatabaseInfo(ts);
    // The list is shared by the writers of all threads of this database. A path joins it only once
    // its file is complete under its final name.
    MutexLockHolder hold(ts, info->unsyncedFilesLock);
    info->unsyncedFiles.push_back(path_);
  }
  // Cleared so that a later Abandon does not unlink this name, which another writer may be using
  // by then.
  tempPath_ = sstring();
}

// Does nothing when no file is open and no temporary name is set, so Open_E and the destructor
// call it without a test.
void SafeFileWriter::Abandon() {
  if (file_) {
    fclose(file_);
    file_ = nullptr;
  }
  // A file written over is left as it is: the copy it lies in is dropped.
  inPlace_ = false;
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_ = sstring();
  }
}

// An error after Open_E returns early, and the writer's destructor removes the temporary file. An
// empty text gives an empty file.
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
  // A negative filePermissions means that none is set, and the profile's option decides.
  if (info && info->filePermissions >= 0) return static_cast<unsigned long>(info->filePermissions);
  // The mask drops execute and special bits: 0755 becomes 0644. Folders keep theirs below, as they
  // need the execute bit to be entered.
  return PermissionOption(ts, "database_file_permissions") & 0666;
}

unsigned long DatabaseDirectoryPermissions(ThreadStruct &ts) {
  return PermissionOption(ts, "database_directory_permissions") & 07777;
}

void DatabaseTrace(ThreadStruct &ts, const char *key, const sstring &param1) {
  std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeDatabaseFiles);
  if (!out) return;
  // PARAM1 has to be set before the key is expanded, since the expansion reads it.
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(param1));
  sstring text = ExpandOr(ts, key);
  WriteTimeStampPrefix(ts, *out);
  *out << text.c_str() << std::ends;
}

sstring ZlibReason(const sstring &path, const char *reason) {
  if (!reason || !*reason) return sstring("it is no gzip data");
  // zlib puts the file's name first.
  const sstring prefix = path + ": ";
  // For the path "a/b", "a/b: incorrect data check" becomes "incorrect data check". A reason
  // without the prefix is kept whole.
  if (std::strncmp(reason, prefix.c_str(), prefix.length()) == 0) reason += prefix.length();
  return sstring(reason);
}

bool RawSessionFileIsWhole(const sstring &path, sstring &problem) {
  constexpr size_t kRecordBytes = 12;  // time, visitor item, page item
  struct stat status;
  // zlib reads an empty file as a stream that ends at once without error, and 0 bytes would pass
  // the record test below, so this case is tested on its own.
  if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) {
    problem = "it is empty";
    return false;
  }
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) {
    // gzopen can fail for lack of memory without setting errno.
    problem = strerror(errno ? errno : ENOENT);
    return false;
  }
  std::vector<unsigned char> buffer(kRecordBytes * 1024);
  uint64_t bytes = 0;
  for (;;) {
    int got = gzread(file, buffer.data(), static_cast<unsigned>(buffer.size()));
    // gzread hands over data that is not gzip unchanged; only gzdirect shows that nothing was
    // decompressed.
    if (got > 0 && gzdirect(file)) {
      problem = "it is no gzip data";
      gzclose(file);
      return false;
    }
    if (got > 0) {
      bytes += static_cast<uint64_t>(got);
      continue;
    }
    // A result of 0 is not yet a good end: a file cut off inside a member also stops there, and
    // only gzerror tells the two apart.
    int code = Z_OK;
    const char *reason = gzerror(file, &code);
    if (got < 0 || code != Z_OK) {
      // The reason's text belongs to the gzFile, so the problem is built before gzclose.
      problem = code == Z_BUF_ERROR ? sstring("it is cut short (its last gzip member ends early)")
                : code == Z_ERRNO   ? sstring(strerror(errno))
                                    : ZlibReason(path, reason);
      gzclose(file);
      return false;
    }
    break;
  }
  gzclose(file);
  // The total is tested and not each read, as a read may end inside a record. 36 bytes are three
  // records; 40 leave 4 over.
  if (bytes % kRecordBytes) {
    problem = "it ends inside a record";
    return false;
  }
  return true;
}
