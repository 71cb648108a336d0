/*
 * Creates, reads, replaces, copies and deletes files and directories, and reports failures through
 * the calling thread's error state. The whole-file writes and copies that can report an error go
 * through one atomic writer, so a target holds either its old or its new content. Directories are
 * made under a creation mask that is set for the whole process, so a scope object holds a lock
 * while that mask is in force. Picture folders are built as seconds, client and random name; a
 * size-bound sweep then removes a client's older folders. Sweeps can be put off: once deferral is
 * on, requests are only noted, until the deferred ones are run and deferral ends.
 */
#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"

// The parameters become the language variables PARAM1, PARAM2 and so on, in list order, before the
// key goes to the error stream: {path, reason} sets PARAM1 to the path and PARAM2 to the reason.
// The order of a caller's list is therefore part of the message's contract.
void RaiseErrorWithParams(ThreadStruct &ts, const char *key, std::initializer_list<sstring> params,
                          const char *file, unsigned long line) {
  int number = 1;
  for (const sstring &param : params) {
    SetLanguageModuleLocalVariable_E(ts, sstring("PARAM") + std::to_string(number++).c_str(),
                                     InertText(param));
  }
  ts.errorStream << key;
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, file, line);
}

// Writes to partial and renames it to final only when every byte was written and the close
// succeeded, so whoever waits for final never sees half a text. Failures are silent: final then
// stays as it was, and callers learn of it only by its absence or old content. O_NOFOLLOW makes
// the open fail when partial is a symbolic link.
void WriteAnswerFile(const char *partial, const char *final, const char *text, size_t n) {
  int fd = ::open(partial, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool whole = WriteAllBytes(fd, text, n);
  // close comes first in the condition so that the descriptor is released even after a short
  // write.
  if (::close(fd) == 0 && whole) ::rename(partial, final);
}

// write may take fewer bytes than asked, so the loop advances by what was taken until nothing is
// left. On false errno tells the reason, and part of the data may already be in the file. With n 0
// it succeeds without a system call.
bool WriteAllBytes(int fd, const char *data, size_t n) {
  while (n > 0) {
    ssize_t written = ::write(fd, data, n);
    if (written < 0) {
      // A signal came before any byte was taken, so the same range is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // A write that takes nothing would keep this loop running for ever; it is turned into an error
    // with an errno that callers can report.
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    data += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

// Eight bytes as 16 lower-case hexadecimal digits. A result may repeat, so users of it must claim
// the name by exclusive creation and try again on EEXIST, as AtomicFileWriter::Open and the
// picture folders do.
std::string RandomSuffix() {
  unsigned char bytes[8];
  // GRND_NONBLOCK makes the call fail instead of wait when the system's random source is not ready
  // yet; the branch below then builds the bytes from process number, counter and time.
  ssize_t got = getrandom(bytes, sizeof bytes, GRND_NONBLOCK);
  if (got != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned long> counter{0};
    // The process number fills the upper 32 bits, so this needs an unsigned long of 64 bits, as
    // does the copy of 8 bytes below.
    unsigned long value = (static_cast<unsigned long>(getpid()) << 32) ^ counter++ ^
                          static_cast<unsigned long>(std::time(nullptr));
    std::memcpy(bytes, &value, sizeof bytes);
  }
  static const char hex[] = "0123456789abcdef";
  std::string suffix;
  for (unsigned char byte : bytes) {
    // High half first: the byte 0xA7 gives "a7".
    suffix += hex[byte >> 4];
    suffix += hex[byte & 15];
  }
  return suffix;
}

namespace {

// Guards the process's file-creation mask from being set, used and set back
// by two threads at once within the operations of this file.
PIMutex permissionsLock;

sstring Decimal(unsigned long n) {
  return sstring(std::to_string(n).c_str());
}

// The platform's text for an error number, with the number itself.
sstring SystemErrorText(int error) {
  return sstring(std::strerror(error)) + " (error " + Decimal(static_cast<unsigned long>(error)) + ")";
}

// A failure of the file layer: the key's "_REASON" form, with the path and
// the system's reason for error.
void RaiseFileError(ThreadStruct &ts, const char *key, const sstring &path, int error, const char *file,
                    unsigned long line) {
  // An error number of 0 would read as success in the message, so EIO stands in for it.
  RaiseErrorWithParams(ts, key, {path, SystemErrorText(error ? error : EIO)}, file, line);
}
// A macro, so that the recorded place is the line that failed and not this helper.
#define RAISE_FILE_ERROR(ts, key, path, error) \
  RaiseFileError((ts), (key), (path), (error), __FILE__, __LINE__)

// path without one trailing "/".
std::string WithoutTrailingSlash(const char *path) {
  // Null counts as the empty path. "/" becomes "", which callers must handle: MakeDirectory_E
  // turns it back into "/", DeleteRecursively_E does nothing.
  std::string copy(path ? path : "");
  if (!copy.empty() && copy.back() == '/') copy.pop_back();
  return copy;
}

// Null or empty gives "/", the root directory, so callers must not pass an empty path to mean
// "none".
std::string WithTrailingSlash(const char *path) {
  std::string copy(path ? path : "");
  if (copy.empty() || copy.back() != '/') copy += '/';
  return copy;
}

// Replaces a file whole: the bytes go to a hidden temporary file in the
// target's directory, which Commit renames over the target once every byte
// is written and synced.  Until then, and when anything fails, the target is
// untouched; an abandoned temporary file is removed.  The temporary file is
// created O_EXCL|O_NOFOLLOW with 0666 under the current creation mask; when
// it replaces an existing file it takes that file's mode and owner.  A
// symbolic link as target is replaced where it points, not removed.
class AtomicFileWriter {
 public:
  // kWriteFailed covers writing, syncing and closing, kRenameFailed only the last step; callers
  // choose their error message by it. After either one the temporary file still exists until
  // Abort.
  enum CommitResult { kCommitted, kWriteFailed, kRenameFailed };

  AtomicFileWriter() = default;
  // After a successful Commit both members are already cleared, so this does nothing; on every
  // early return it removes the temporary file.
  ~AtomicFileWriter() { Abort(); }
  // A copy would close the same descriptor and unlink the same temporary file a second time.
  AtomicFileWriter(const AtomicFileWriter &) = delete;
  AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

  // False with errno set when no temporary file could be made.
  bool Open(const char *path) {
    target_ = path;
    struct stat linkStatus;
    // rename replaces a link itself, not what it points to, so the link is resolved first. When
    // realpath fails, as for a link to nothing, target_ stays the path that was given.
    if (lstat(path, &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode)) {
      if (char *resolved = realpath(path, nullptr)) {
        target_ = resolved;
        free(resolved);
      }
    }
    // The temporary file must lie in the target's directory because rename works only within one
    // file system. "/a/b.txt" splits into "/a/" and "b.txt" and gives "/a/.b.txt.tmp" plus 16
    // digits; a path without "/" uses the current directory.
    std::string::size_type slash = target_.rfind('/');
    std::string directory = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // Leaves room for the additions: 1 + 200 + 4 + 16 = 221 bytes, below the usual limit of 255
    // for one file name.
    if (base.size() > 200) base.resize(200);
    for (int attempt = 0; attempt < 100; attempt++) {
      temp_ = directory + "." + base + ".tmp" + RandomSuffix();
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ >= 0) break;
      // Only a name already taken is worth another try; a missing directory or lacking permission
      // would fail each time.
      if (errno != EEXIST) return false;
    }
    if (fd_ < 0) return false;
    struct stat old;
    if (stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      if (fchown(fd_, old.st_uid, old.st_gid) != 0) {
        // Only root may give a file away; the mode below still holds.
      }
      // Needed because the creation mask has already cut the mode given to open. Only the nine
      // permission bits are carried over, not set-user-ID, set-group-ID or sticky.
      fchmod(fd_, old.st_mode & 0777);
    }
    return true;
  }

  bool Write(const char *data, size_t n) { return WriteAllBytes(fd_, data, n); }

  // Gives the file exactly these permission bits, whatever it replaces.
  bool SetMode(unsigned long mode) { return fchmod(fd_, static_cast<mode_t>(mode & 0777)) == 0; }

  // Syncs (unless sync is false), closes and renames; errno is set on
  // failure.
  CommitResult Commit(bool sync = true) {
    // EINVAL and EROFS mean that this kind of file cannot be synced at all, which is not a failed
    // write.
    if (sync && fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) return kWriteFailed;
    // Forgotten before the close, so that a later Abort cannot close the same number again, which
    // another thread may have been given by then.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return kWriteFailed;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return kRenameFailed;
    // Marks the temporary name as gone; otherwise the destructor would try to unlink it.
    temp_.clear();
    return kCommitted;
  }

  void Abort() {
    // close and unlink may change errno, and the caller may still want the error that led here.
    // Calling Abort twice does no harm, since both members are cleared.
    int saved = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    errno = saved;
  }

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
};

// The built-in defaults of the permission options.
unsigned long DefaultPermission(const char *longName) {
  static const struct {
    const char *name;
    unsigned long mode;
  } defaults[] = {
      {"default_permissions", 0644},
      {"database_file_permissions", 0644},
      {"database_directory_permissions", 01755},
      {"configuration_file_permissions", 0644},
      {"configuration_directory_permissions", 01755},
      {"temporary_config_file_permissions", 0700},
      {"default_configuration_file_permissions", 0644},
      {"password_file_permissions", 0600},
      {"image_file_permissions", 0666},
      {"image_directory_permissions", 0755},
      {"server_directory_permissions", 0755},
      {"log_analysis_info_directory_permissions", 01755},
  };
  for (const auto &entry : defaults)
    if (std::strcmp(entry.name, longName) == 0) return entry.mode;
  // An option missing from the table gets 0644, so a new directory option needs an entry here to
  // be searchable.
  return 0644;
}

// Sets the mask from the option, not back to whatever it was before.
void RestoreDefaultPermissions(ThreadStruct &ts) {
  SetPermissions(ts, PermissionOption(ts, "default_permissions"));
}

// The write-stage failure of a whole-file write, or the quiet nothing.
void RaiseShortWrite(ThreadStruct &ts, const char *path, unsigned long bytes, int error, const char *file,
                     unsigned long line) {
  RaiseErrorWithParams(ts, "{ERROR_WRITE_SHORT}", {sstring(path), Decimal(bytes), SystemErrorText(error)},
                       file, line);
}

// Copies from into to through the atomic writer, reading with read(n) until
// it returns 0; read returns -1 on a read error.
template <class Reader>
void CopyThroughWriter(ThreadStruct &ts, const sstring &from, const sstring &to, Reader read) {
  AtomicFileWriter writer;
  if (!writer.Open(to.c_str())) {
    RAISE_FILE_ERROR(ts, "{ERROR_WRITE_FILE_REASON}", to, errno);
    return;
  }
  // Data moves in blocks of at most 10000 bytes: a file of 25000 gives reads of 10000, 10000, 5000
  // and then 0, which ends the loop.
  std::vector<char> buffer(10000);
  for (;;) {
    // Cleared so that a reader that fails without setting errno is reported as EIO and not with
    // the leftover of an earlier call.
    errno = 0;
    long got = read(buffer.data(), buffer.size());
    if (got < 0) {
      const int error = errno;
      writer.Abort();
      RaiseErrorWithParams(ts, "{ERROR_READ_FILE_MSG}", {from, SystemErrorText(error ? error : EIO)},
                           __FILE__, __LINE__);
      return;
    }
    if (got == 0) break;
    if (!writer.Write(buffer.data(), static_cast<size_t>(got))) {
      const int error = errno;
      writer.Abort();
      RAISE_FILE_ERROR(ts, "{ERROR_WRITE_FILE_REASON}", to, error);
      return;
    }
  }
  if (writer.Commit() != AtomicFileWriter::kCommitted) {
    const int error = errno;
    writer.Abort();
    RAISE_FILE_ERROR(ts, "{ERROR_WRITE_FILE_REASON}", to, error);
  }
}

// Joins the pieces into one atomic write. Null pieces are skipped, so {text} with a null text
// makes an empty file. A null path is reported as ENOENT without touching errno's old value.
void CreateFileFromPieces(ThreadStruct &ts, const char *path, std::initializer_list<const char *> pieces) {
  AtomicFileWriter writer;
  if (!path || !writer.Open(path)) {
    RAISE_FILE_ERROR(ts, "{ERROR_CREATE_FILE_REASON}", sstring(path), path ? errno : ENOENT);
    return;
  }
  unsigned long total = 0;
  for (const char *piece : pieces) {
    if (!piece) continue;
    size_t n = std::strlen(piece);
    // Counted before the write, so the error names the bytes due up to and including the failing
    // piece: with pieces of 10 and 20 bytes, a failure in the second reports 30.
    total += n;
    if (!writer.Write(piece, n)) {
      int error = errno;
      writer.Abort();
      RaiseShortWrite(ts, path, total, error, __FILE__, __LINE__);
      return;
    }
  }
  switch (writer.Commit()) {
    case AtomicFileWriter::kCommitted:
      return;
    case AtomicFileWriter::kWriteFailed: {
      int error = errno;
      writer.Abort();
      RaiseShortWrite(ts, path, total, error, __FILE__, __LINE__);
      return;
    }
    case AtomicFileWriter::kRenameFailed: {
      const int error = errno;
      writer.Abort();
      RAISE_FILE_ERROR(ts, "{ERROR_CREATE_FILE_REASON}", sstring(path), error);
      return;
    }
  }
}

}  // namespace

// --- Tests and path texts.

bool FileExists(ThreadStruct &, const char *path) {
  // stat follows links, so a link to nothing counts as missing, and so does a path that may not be
  // searched. Directories count as existing; null and "" do not.
  struct stat status;
  return path && *path && stat(path, &status) == 0;
}

bool IsDirectory(ThreadStruct &, const char *path) {
  struct stat status;
  return path && *path && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// Cuts blanks, tabs and line ends from the end only, then adds "/" when the path is a directory at
// this moment: "/srv/data \n" gives "/srv/data/" if that directory exists, otherwise "/srv/data".
// The same text can thus give two results before and after the directory is made.
sstring StandardizePathname(ThreadStruct &ts, const sstring &path) {
  unsigned long end = path.length();
  while (end > 0) {
    char c = path[end - 1];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    end--;
  }
  sstring result = path.substr(0, end);
  if (!result.empty() && !result.endsWith('/') && IsDirectory(ts, result.c_str())) result += '/';
  return result;
}

// "a/b" gives "b", "a/" gives "" and a text without "/" comes back whole.
sstring GetFilenameFromPathname(ThreadStruct &, sstring path) {
  long slash = path.rfind('/');
  if (slash < 0) return path;
  return path.substr(static_cast<unsigned long>(slash) + 1);
}

// Replaces one character by one, so the length stays: ".a/b:c" becomes "_a_b_c". Only a leading
// dot is replaced, which is enough that the result can be neither "." nor "..". An empty text
// stays empty.
sstring MakeSafeFilename(const sstring &text) {
  sstring result = text;
  for (unsigned long i = 0; i < result.length(); i++) {
    char c = result[i];
    if (c == '/' || c == ':' || (i == 0 && c == '.')) result.setChar(i, '_');
  }
  return result;
}

// The mask holds the bits to withhold: 0644 gives 0777 & ~0644 = 0133. Bits above 0777 are dropped
// first, so 01755 acts like 0755 and gives 022. The mask belongs to the process, so every thread
// that creates files is affected.
void SetPermissions(ThreadStruct &, unsigned long permission) {
  umask(static_cast<mode_t>(0777 & ~(permission & 0777)));
}

// The lock comes before the mask; the other way round, a second thread could change the mask while
// the first still relies on it.
PermissionsScope::PermissionsScope(ThreadStruct &ts, unsigned long permission) : ts_(ts) {
  permissionsLock.Lock(ts);
  SetPermissions(ts, permission);
}

// Puts back the default_permissions mask while the lock is still held. It does not remember an
// outer mask, so scopes are not meant to be nested.
PermissionsScope::~PermissionsScope() {
  RestoreDefaultPermissions(ts_);
  permissionsLock.Unlock(ts_);
}

// The text belongs to the password database's static storage, so a later lookup may overwrite it;
// copy it to keep it. Null when the real user ID has no entry.
const char *GetUsername() {
  struct passwd *entry = getpwuid(getuid());
  return entry ? entry->pw_name : nullptr;
}

sstring ClientDirectoryName(const sstring &clientAddress) {
  sstring name = clientAddress.length() >= 250 ? clientAddress.substr(0, 249) : clientAddress;
  // Only letters and digits reach the file system: an IPv6 address or any
  // other text cannot make a path of its own.
  for (unsigned long i = 0; i < name.length(); i++)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) name.setChar(i, '_');
  return name;
}

// mkdir both tests and makes in one step, so of several callers with the same path just one gets
// 0; the others get EEXIST and must choose another name.
int ClaimDirectory(ThreadStruct &ts, const sstring &path, unsigned long permission) {
  PermissionsScope mask(ts, permission);
  // The result is fixed before mask's destructor runs, so restoring the permissions cannot change
  // the errno that is returned.
  return mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

// Two suffixes joined: 16 random bytes as 32 hexadecimal digits.
sstring RandomName() {
  return sstring((RandomSuffix() + RandomSuffix()).c_str());
}

// True only for a CGI request with neither administrator rights nor a login session; without
// globals it is false.
bool StrangerRequest(ThreadStruct &ts) {
  return ts.globals && ts.globals->cgiRequest && !ts.isAdministrator && !ts.loginSession;
}

namespace {

// The bytes of the files below path, never following a link.
uint64_t BytesBelow(const std::string &path) {
  uint64_t total = 0;
  DIR *handle = opendir(path.c_str());
  if (!handle) return 0;
  while (struct dirent *entry = readdir(handle)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    const std::string full = path + name;
    if (lstat(full.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode))
      total += BytesBelow(full + "/");
    else
      total += static_cast<uint64_t>(status.st_size);
  }
  closedir(handle);
  return total;
}

// The arguments of one postponed KeepClientsNewestFolders call, copied because the request that
// made it may be over when it runs.
struct NotedSweep {
  sstring root, client, current;
  uint64_t maximumBytes;
};
// Guards both the flag and the list below, so that a sweep is either noted before the list is
// taken or run directly after it.
std::mutex notedSweepsLock;
bool sweepsDeferred = false;
std::vector<NotedSweep> notedSweeps;

}  // namespace

// From here on KeepClientsNewestFolders only notes its arguments and deletes nothing, until
// RunDeferredClientFolderSweeps is called.
void DeferClientFolderSweeps() {
  std::lock_guard<std::mutex> hold(notedSweepsLock);
  sweepsDeferred = true;
}

void RunDeferredClientFolderSweeps(ThreadStruct &ts) {
  std::vector<NotedSweep> noted;
  {
    // The flag must be cleared before the sweeps run, or each would be noted again. The lock must
    // also be released first, since KeepClientsNewestFolders takes it itself and a std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard<std::mutex> hold(notedSweepsLock);
    sweepsDeferred = false;
    noted.swap(notedSweeps);
  }
  for (const NotedSweep &sweep : noted)
    KeepClientsNewestFolders(ts, sweep.root, sweep.client, sweep.current, sweep.maximumBytes);
}

// Looks through root/seconds/client/name/ for this client's folders, sorts them newest first and
// deletes from the first one that takes the running total above maximumBytes. With a bound of 100
// and sizes 40, 50, 30, 5 the totals are 40, 90, 120: the third goes, and the fourth with it
// although it is small. The current folder is neither counted nor deleted.
void KeepClientsNewestFolders(ThreadStruct &ts, const sstring &root, const sstring &client,
                              const sstring &current, uint64_t maximumBytes) {
  {
    std::lock_guard<std::mutex> hold(notedSweepsLock);
    if (sweepsDeferred) {
      notedSweeps.push_back({root, client, current, maximumBytes});
      return;
    }
  }
  struct Folder {
    uint64_t seconds;
    int64_t changed;
    std::string path;
  };
  std::vector<Folder> folders;
  const std::string base = WithTrailingSlash(root.c_str());
  const std::string own = WithTrailingSlash(current.c_str());
  auto directoryAt = [](const std::string &path, int64_t &changed) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    changed = static_cast<int64_t>(status.st_mtime);
    return true;
  };
  auto collect = [&](uint64_t seconds, const std::string &directory) {
    DIR *handle = opendir(directory.c_str());
    if (!handle) return;
    while (struct dirent *entry = readdir(handle)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      Folder folder{seconds, 0, directory + name + "/"};
      // own is compared as text, so current must be spelled with the same root prefix as root
      // itself; otherwise the request's own folder would be listed for deletion.
      if (folder.path != own && directoryAt(folder.path, folder.changed)) folders.push_back(folder);
    }
    closedir(handle);
  };
  DIR *handle = opendir(base.c_str());
  if (!handle) return;
  while (struct dirent *entry = readdir(handle)) {
    const char *name = entry->d_name;
    // Only names that begin with a digit are seconds folders; this also passes over "." and "..".
    if (*name < '0' || *name > '9') continue;
    const uint64_t seconds = std::strtoull(name, nullptr, 10);
    const std::string clientDirectory = base + name + "/" + client.c_str() + "/";
    int64_t changed;
    // A link in the client's place is never followed.
    if (directoryAt(clientDirectory, changed)) collect(seconds, clientDirectory);
  }
  closedir(handle);
  std::sort(folders.begin(), folders.end(), [](const Folder &a, const Folder &b) {
    // The seconds in the path decide first; the modification time only orders folders made in the
    // same second.
    return a.seconds != b.seconds ? a.seconds > b.seconds : a.changed > b.changed;
  });
  // The newest folders are kept while they fit the bound together; the
  // rest go, oldest first.  Older than temporary_files_lifespan, the
  // periodic clean-up removes them anyway.
  uint64_t kept = 0;
  // Stays at the end when everything fits, so that the deletion loop does nothing.
  size_t first = folders.size();
  for (size_t i = 0; i < folders.size(); i++) {
    kept += BytesBelow(folders[i].path);
    if (kept > maximumBytes) {
      first = i;
      break;
    }
  }
  for (size_t i = first; i < folders.size(); i++) {
    DeleteRecursively_E(ts, folders[i].path.c_str(), true, false);
    // A folder that cannot go must not keep the request from its answer.
    if (ts.errorOccurred) ResetErrorStream(ts);
  }
}

// The table's default serves as the fallback handed to the option lookup.
unsigned long PermissionOption(ThreadStruct &ts, const char *longName) {
  long fallback = static_cast<long>(DefaultPermission(longName));
  return static_cast<unsigned long>(OptionLong(ts, longName, fallback));
}

// --- Directories.

bool MakeDirectory_E(ThreadStruct &ts, const char *path, bool reportErrors, unsigned long permission) {
  int error = ENOENT;  // no path at all
  if (path && *path) {
    std::string copy = WithoutTrailingSlash(path);
    if (copy.empty()) copy.assign(1, '/');
    struct stat status;
    if (stat(copy.c_str(), &status) == 0) return true;
    int made;
    {
      PermissionsScope mask(ts, permission);
      made = mkdir(copy.c_str(), 0777);
      // Saved inside the block, because leaving it restores the default mask and unlocks, which
      // may change errno.
      error = errno;
    }
    // Another process may have made it in between.
    if (made == 0 || (error == EEXIST && stat(copy.c_str(), &status) == 0)) return true;
  }
  if (reportErrors)
    RAISE_FILE_ERROR(ts, "{ERROR_CREATE_DIRECTORY_REASON}", WithoutTrailingSlash(path).c_str(), error);
  return false;
}

void DeleteDirectory_E(ThreadStruct &ts, const char *path, bool reportErrors) {
  if (rmdir(path) != 0 && reportErrors)
    RAISE_FILE_ERROR(ts, "{ERROR_DELETE_DIRECTORY_REASON}", sstring(path), errno);
}

// Lists the directory completely, closes it and only then deletes, entry by entry through itself.
// The first error stops the work, leaving the rest in place. With deleteSelf false only the
// contents go, and path must then be a directory.
void DeleteRecursively_E(ThreadStruct &ts, const char *path, bool deleteSelf, bool refuseSubdirectories) {
  std::string self = WithoutTrailingSlash(path);
  struct stat status;
  // A path that is already gone is no error. "/" has become "" here, so the root directory is
  // never emptied.
  if (self.empty() || lstat(self.c_str(), &status) != 0) return;
  // A link is removed as a link; only a real directory is listed.
  if (deleteSelf && !S_ISDIR(status.st_mode)) {
    DeleteFile_E(ts, self.c_str(), true);
    CHECK_E_VOID(ts);
    return;
  }
  // O_NOFOLLOW covers the time since the lstat above: if a link has taken the directory's place,
  // the open fails instead of listing the link's target.
  int fd = ::open(self.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR *listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!listing) {
    const int error = errno;
    // Only a failed fdopendir leaves the descriptor to us; after success the listing owns it and
    // closes it.
    if (fd >= 0) ::close(fd);
    RAISE_FILE_ERROR(ts, "{ERROR_READ_DIR_CONTENTS_REASON}", self.c_str(), error);
    return;
  }
  std::vector<std::string> entries;
  std::string prefix = self + "/";
  while (const char *name = GetNextDirectoryItem_E(ts, listing, self.c_str(), false)) {
    std::string entry = prefix + name;
    struct stat entryStatus;
    // Checked while listing, before anything is deleted, so a refusal leaves this directory's
    // entries untouched.
    if (refuseSubdirectories && lstat(entry.c_str(), &entryStatus) == 0 && S_ISDIR(entryStatus.st_mode)) {
      CloseDirectory(listing);
      RAISE_ERROR_PARAMS(ts, "{ERROR_SUBDIRECTORIES_FOUND}", self.c_str());
      return;
    }
    entries.push_back(entry);
  }
  // Closed before the error check, so that a failed read does not leak it, and before the
  // recursion, so that deep trees do not hold a descriptor per level.
  CloseDirectory(listing);
  CHECK_E_VOID(ts);
  for (const std::string &entry : entries) {
    DeleteRecursively_E(ts, entry.c_str(), true, refuseSubdirectories);
    CHECK_E_VOID(ts);
  }
  if (deleteSelf && rmdir(self.c_str()) != 0)
    RAISE_FILE_ERROR(ts, "{ERROR_DELETE_DIRECTORY_REASON}", self.c_str(), errno);
}

// Makes the target first and then merges into it: files of the same name are replaced, others
// stay. A source that cannot be opened leaves just the target directory and raises no error.
void CopyDirectoryRecursively_E(ThreadStruct &ts, const char *from, const char *to,
                                unsigned long permission) {
  std::string source = WithTrailingSlash(from);
  std::string target = WithTrailingSlash(to);
  MakeDirectory_E(ts, target.c_str(), true, permission);
  CHECK_E_VOID(ts);
  DIR *listing = OpenDirectory(source.c_str());
  if (!listing) return;
  while (const char *name = GetNextDirectoryItem_E(ts, listing, source.c_str(), false)) {
    std::string entryFrom = source + name;
    std::string entryTo = target + name;
    struct stat status;
    // A linked directory is not followed, so a link cycle cannot loop.
    if (lstat(entryFrom.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      CopyDirectoryRecursively_E(ts, entryFrom.c_str(), entryTo.c_str(), permission);
    } else {
      // The scope surrounds only the file copy. The recursive call above must stay outside it,
      // because MakeDirectory_E takes the same lock for its own mask.
      PermissionsScope mask(ts, PermissionOption(ts, "database_file_permissions"));
      CopyFile_E(ts, entryFrom.c_str(), entryTo.c_str(), true);
    }
    // Leaves the loop instead of returning, so that the listing is closed first.
    if (ts.errorOccurred) break;
  }
  CloseDirectory(listing);
  CHECK_E_VOID(ts);
}

DIR *OpenDirectory(const char *path) {
  return path ? opendir(path) : nullptr;
}

// Gives the next entry, or null both at the end and on a failure; only the thread's error state
// tells them apart. Without fullPath the name belongs to the listing and holds until the next read
// or the close; with it the result is a temporary string.
const char *GetNextDirectoryItem_E(ThreadStruct &ts, DIR *handle, const char *path, bool fullPath) {
  for (;;) {
    // readdir returns null at the end and on error alike, and only errno differs, so it must start
    // at 0 for each read.
    errno = 0;
    struct dirent *entry = readdir(handle);
    if (!entry) {
      if (errno != 0) RAISE_FILE_ERROR(ts, "{ERROR_READ_DIR_CONTENTS_REASON}", sstring(path), errno);
      return nullptr;
    }
    // Skips "." and ".." and also every hidden name, among them the temporary files of
    // AtomicFileWriter.
    if (entry->d_name[0] == '.') continue;
    if (!fullPath) return entry->d_name;
    std::string full = WithTrailingSlash(path) + entry->d_name;
    const char *copy = CopyToTempString_E(ts, full.c_str(), full.size());
    if (!copy) {
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return nullptr;
    }
    return copy;
  }
}

void CloseDirectory(DIR *handle) {
  if (handle) closedir(handle);
}

// --- The pictures of a command-line page.

namespace {

// The run's own picture folder (a command-line run has one at most).
std::string commandLinePictureFolder;

// A folder of the run's own under the information directory's
// "TempImages/", readable by the run's user only; the page carries its
// pictures inline and the folder goes when the run ends.
void MakeCommandLinePictureFolder_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  const std::string root = std::string(GetLogAnalysisInfoDirectory().c_str()) + "TempImages";
  // The modes are set whatever the run's file-creation mask.
  if (mkdir(root.c_str(), 0700) == 0) {
    // Only a folder made just now gets this mode; one that already existed keeps its own.
    chmod(root.c_str(), 0700);
  } else if (errno != EEXIST) {
    RAISE_FILE_ERROR(ts, "{ERROR_CREATE_DIRECTORY_REASON}", sstring(root.c_str()), errno);
    return;
  }
  std::string pattern = root + "/run-XXXXXX";
  // mkdtemp replaces the six X in place and makes the folder in the same step, which is why it
  // needs the writable buffer.
  if (!mkdtemp(pattern.data()) || chmod(pattern.c_str(), 0700) != 0) {
    RAISE_FILE_ERROR(ts, "{ERROR_CREATE_DIRECTORY_REASON}", sstring(pattern.c_str()), errno);
    return;
  }
  commandLinePictureFolder = pattern;
  globals.tempImagesDirectory = (pattern + "/").c_str();
  globals.tempImagesURL = globals.tempImagesDirectory;
  globals.sharedImagesDirectory = globals.tempImagesDirectory;
  globals.sharedImagesURL = globals.tempImagesURL;
  // Set last, so that after a failure the next call of MakeTempImagesDirectories_E tries again.
  globals.tempImagesDirectoriesMade = true;
}

}  // namespace

bool PicturesInline(ThreadStruct &ts) {
  const GlobalsStruct &globals = *ts.globals;
  if (globals.cgiRequest || globals.notCGIMode) return false;
  return OptionText(ts, "configuration_mode") == "view_statistics";
}

// Expects a flat folder: it unlinks the entries without descending, and errors are ignored.
// Clearing the name makes a second call do nothing.
void RemoveCommandLinePictureFolder() {
  if (commandLinePictureFolder.empty()) return;
  if (DIR *folder = opendir(commandLinePictureFolder.c_str())) {
    while (struct dirent *entry = readdir(folder))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        unlink((commandLinePictureFolder + "/" + entry->d_name).c_str());
    closedir(folder);
  }
  rmdir(commandLinePictureFolder.c_str());
  commandLinePictureFolder.clear();
}

// Prepares the folders and URLs for a page's pictures once; later calls return at the flag. A page
// with inline pictures gets the run's private folder. Otherwise the path is the server directory +
// "TempImages/", the seconds, the client name and a claimed random name, for example
// "TempImages/1000/10_0_0_7/" plus 32 digits and "/". The directory and URL members always receive
// the same tail.
void MakeTempImagesDirectories_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  if (globals.tempImagesDirectoriesMade) return;
  if (!globals.cgiRequest && !globals.notCGIMode &&
      OptionText(ts, "configuration_mode") != "send_view_by_email") {
    if (PicturesInline(ts)) MakeCommandLinePictureFolder_E(ts);
    return;
  }
  REQUIRE_HOOK(ts, StatisticsServerDirectory, "the statistics server directory", );
  REQUIRE_HOOK(ts, StatisticsServerURL, "the statistics server directory", );
  sstring serverDirectory = hooks.StatisticsServerDirectory(ts);
  // Without a server directory or an interactive run there is nowhere to put pictures; the flag
  // stays false and the members unchanged.
  if (serverDirectory.empty() || !globals.interactive) return;
  sstring serverURL = hooks.StatisticsServerURL(ts);
  unsigned long permission = PermissionOption(ts, "image_directory_permissions");

  sstring imagesRoot = serverDirectory + "TempImages/";
  // Made without reporting: if it still does not exist afterwards, the function ends quietly
  // below.
  MakeDirectory_E(ts, imagesRoot.c_str(), false, permission);
  CHECK_E_VOID(ts);
  if (!FileExists(ts, imagesRoot.c_str())) return;

  int64_t now = static_cast<int64_t>(std::time(nullptr));
  // The shared clock takes the same second that names the folder.
  current_time = now;
  sstring seconds = sstring(std::to_string(now).c_str()) + "/";
  MakeDirectory_E(ts, (imagesRoot + seconds).c_str(), true, permission);
  CHECK_E_VOID(ts);
  // Each page claims a folder of its own by making it, under a name nobody
  // can guess: pictures are served only to the client address they were
  // drawn for, and only to whoever was given the page that names them.
  const sstring base = ClientDirectoryName(globals.clientAddress);
  const sstring clientDirectory = imagesRoot + seconds + base + "/";
  // Requests of one client in the same second share this level, and MakeDirectory_E accepts it
  // when it exists; only the random name below must be new.
  MakeDirectory_E(ts, clientDirectory.c_str(), true, permission);
  CHECK_E_VOID(ts);
  sstring client;
  for (int attempt = 0; attempt < 16 && client.empty(); attempt++) {
    const sstring name = RandomName();
    // EEXIST leaves client empty and so leads to another name, up to 16 in all; any other error
    // would come back each time and is reported at once.
    const int error = ClaimDirectory(ts, clientDirectory + name, permission);
    if (error == 0) {
      client = base + "/" + name + "/";
    } else if (error != EEXIST) {
      RAISE_FILE_ERROR(ts, "{ERROR_CREATE_DIRECTORY_REASON}", (clientDirectory + name).c_str(), error);
      return;
    }
  }
  if (client.empty()) {
    // Every name tried was taken.
    RAISE_FILE_ERROR(ts, "{ERROR_CREATE_DIRECTORY_REASON}", clientDirectory.c_str(), EEXIST);
    return;
  }

  // A stranger's pages keep what their latest answers need.
  if (StrangerRequest(ts)) KeepClientsNewestFolders(ts, imagesRoot, base, imagesRoot + seconds + client);
  globals.tempImagesDirectory = imagesRoot + seconds + client;
  globals.tempImagesURL = serverURL + "TempImages/" + seconds + client;
  if (OptionBool(ts, "share_bar_box_images", false)) {
    globals.sharedImagesDirectory = serverDirectory + "SharedImages/";
    globals.sharedImagesURL = serverURL + "SharedImages/";
  } else {
    // Without sharing, both pairs of members name the page's own folder, so the code that uses
    // them needs no case of its own; the MakeDirectory_E below then finds it already made.
    globals.sharedImagesDirectory = globals.tempImagesDirectory;
    globals.sharedImagesURL = globals.tempImagesURL;
  }
  MakeDirectory_E(ts, globals.sharedImagesDirectory.c_str(), true, permission);
  CHECK_E_VOID(ts);
  globals.tempImagesDirectoriesMade = true;
}

// --- Files.

void DeleteFile_E(ThreadStruct &ts, const char *path) {
  DeleteFile_E(ts, path, true);
}

void DeleteFile_E(ThreadStruct &ts, const char *path, bool reportErrors) {
  if (unlink(path) != 0 && reportErrors)
    RAISE_FILE_ERROR(ts, "{ERROR_DELETE_FILE_REASON}", sstring(path), errno);
}

// Reports only through the return value, 0 or -1 with errno; the thread's error state is not set.
// A trailing "/" is removed from both paths.
int RenameFile_E(ThreadStruct &, const char *from, const char *to) {
  return ::rename(WithoutTrailingSlash(from).c_str(), WithoutTrailingSlash(to).c_str());
}

// With copyMissing false a missing source ends quietly and the target stays as it is; with true it
// is an error.
void CopyFile_E(ThreadStruct &ts, const sstring &from, const sstring &to, bool copyMissing) {
  if (!copyMissing && !FileExists(ts, from.c_str())) return;
  FILE *in = std::fopen(from.c_str(), "rb");
  if (!in) {
    RaiseErrorWithParams(ts, "{ERROR_READ_FILE_MSG}", {from, SystemErrorText(errno)}, __FILE__, __LINE__);
    return;
  }
  CopyThroughWriter(ts, from, to, [in](char *buffer, size_t size) -> long {
    size_t got = std::fread(buffer, 1, size, in);
    // A short count means either the end or an error, and only ferror tells which; -1 makes
    // CopyThroughWriter drop the temporary file and keep the old target.
    if (got < size && std::ferror(in)) return -1;
    return static_cast<long>(got);
  });
  std::fclose(in);
  CHECK_E_VOID(ts);
}

// The same copy as CopyFile_E, but read through a C++ stream.
void CopyFileWithIFStream_E(ThreadStruct &ts, const sstring &from, const sstring &to, bool copyMissing) {
  if (!copyMissing && !FileExists(ts, from.c_str())) return;
  errno = 0;
  std::ifstream in(from.c_str(), std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    RaiseErrorWithParams(ts, "{ERROR_READ_FILE_MSG}", {from, SystemErrorText(errno ? errno : ENOENT)},
                         __FILE__, __LINE__);
    return;
  }
  CopyThroughWriter(ts, from, to, [&in](char *buffer, size_t size) -> long {
    in.read(buffer, static_cast<std::streamsize>(size));
    // Only bad() is an error. The last short block also sets the end and fail bits: 12000 bytes
    // give 10000, then 2000 with those bits set, and the next read gives 0, which ends the copy.
    if (in.bad()) return -1;
    return static_cast<long>(in.gcount());
  });
  CHECK_E_VOID(ts);
}

void CreateFileFromString_E(ThreadStruct &ts, const char *path, const char *text) {
  CreateFileFromPieces(ts, path, {text});
  CHECK_E_VOID(ts);
}

void CreateFileFromString_E(ThreadStruct &ts, const char *path, const char *p1, const char *p2,
                            const char *p3, const char *p4, const char *p5, const char *p6, const char *p7,
                            const char *p8, const char *p9, const char *p10, const char *p11,
                            const char *p12) {
  CreateFileFromPieces(ts, path, {p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11, p12});
  CHECK_E_VOID(ts);
}

// Tries to open the file ten times, 100 ms apart, so that a file that is briefly absent is still
// read; a file that never appears costs the caller about a second. An empty result means an empty
// file or an error, so check the error state.
std::string ReadBytesFromFile_E(ThreadStruct &ts, const sstring &path) {
  FILE *in = nullptr;
  int error = 0;
  for (int attempt = 0; attempt < 10; attempt++) {
    in = std::fopen(path.c_str(), "rb");
    if (in) break;
    error = errno;
    SleepMillis(100, 0);
  }
  if (!in) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE_MSG}", path, SystemErrorText(error));
    return std::string();
  }
  std::string bytes;
  char block[9998];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, in)) > 0) bytes.append(block, got);
  bool failed = std::ferror(in);
  // Taken before fclose, which may change it.
  error = errno;
  std::fclose(in);
  if (failed) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE_MSG}", path, SystemErrorText(error));
    return std::string();
  }
  return bytes;
}

void ReadStringFromFile_E(ThreadStruct &ts, sstring &result, const sstring &path) {
  // Opening a directory for reading can succeed and fail only at the first read, so it is tested
  // first for a clearer message. On any error result keeps its old value.
  if (IsDirectory(ts, path.c_str())) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_FILE_IS_DIRECTORY}", path);
    return;
  }
  std::string text = ReadBytesFromFile_E(ts, path);
  CHECK_E_VOID(ts);
  // The size is passed because c_str() alone would end at the first zero byte.
  result = sstring(text.c_str(), text.size());
}

void WriteStringToFile_E(ThreadStruct &ts, const sstring &text, const sstring &path) {
  WriteStringToFile2_E(ts, text, path, false);
  CHECK_E_VOID(ts);
}

// The whole-file write of text to path; mode -1 keeps the mode of a replaced
// file (or the creation mask's), any other value sets exactly those bits.
static void WriteBytesToFileAs(ThreadStruct &ts, const char *data, size_t n, const sstring &path, bool quiet,
                               long mode, bool sync = true) {
  if (IsDirectory(ts, path.c_str())) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_FILE_IS_DIRECTORY}", path);
    return;
  }
  AtomicFileWriter writer;
  // The mode is set before any byte is written and overrides the one that Open took from a
  // replaced file.
  if (!writer.Open(path.c_str()) || (mode >= 0 && !writer.SetMode(static_cast<unsigned long>(mode)))) {
    const int error = errno;
    writer.Abort();
    if (!quiet) RAISE_FILE_ERROR(ts, "{ERROR_WRITE_FILE_REASON}", path, error);
    return;
  }
  // The starting value lets a failed Write take the same path below as a failed sync or close.
  AtomicFileWriter::CommitResult result = AtomicFileWriter::kWriteFailed;
  if (writer.Write(data, n)) result = writer.Commit(sync);
  if (result == AtomicFileWriter::kCommitted) return;
  int error = errno;
  writer.Abort();
  // In quiet mode a failed write leaves no trace in the error state, so the caller cannot tell it
  // from success.
  if (quiet) return;
  if (result == AtomicFileWriter::kWriteFailed)
    RaiseShortWrite(ts, path.c_str(), n, error, __FILE__, __LINE__);
  else
    RAISE_FILE_ERROR(ts, "{ERROR_WRITE_FILE_REASON}", path, error);
}

static void WriteStringToFileAs(ThreadStruct &ts, const sstring &text, const sstring &path, bool quiet,
                                long mode) {
  WriteBytesToFileAs(ts, text.c_str(), text.length(), path, quiet, mode);
}

void WriteBytesToFile_E(ThreadStruct &ts, const char *data, size_t n, const sstring &path, bool quiet) {
  WriteBytesToFileAs(ts, data, n, path, quiet, -1);
  CHECK_E_VOID(ts);
}

void WriteStringToFile2_E(ThreadStruct &ts, const sstring &text, const sstring &path, bool quiet) {
  WriteStringToFileAs(ts, text, path, quiet, -1);
  CHECK_E_VOID(ts);
}

// Still replaces the file by rename, so other processes see old or new content, but skips the
// sync: after a system crash the new content may be lost. Meant for data that can be made again.
void WriteStringToFileUnsynced_E(ThreadStruct &ts, const sstring &text, const sstring &path) {
  WriteBytesToFileAs(ts, text.c_str(), text.length(), path, false, -1, false);
  CHECK_E_VOID(ts);
}

void WriteStringToFileWithMode_E(ThreadStruct &ts, const sstring &text, const sstring &path,
                                 unsigned long mode) {
  // The masked value is never negative, so it cannot be taken for the -1 that means "keep the
  // mode".
  WriteStringToFileAs(ts, text, path, false, static_cast<long>(mode & 0777));
  CHECK_E_VOID(ts);
}

// Reads exactly count bytes or raises an error; the buffer may then be partly filled. With 100
// asked and 40 left, the message carries 100, 40 and the reason.
void ReadDataFromFile_E(ThreadStruct &ts, FILE *file, void *buffer, unsigned long count, const char *path) {
  errno = 0;
  size_t got = std::fread(buffer, 1, count, file);
  if (got != count) {
    // A read that met the end of the file has no error of the system's.
    const sstring reason =
        std::ferror(file) ? SystemErrorText(errno ? errno : EIO) : sstring("the file ends there");
    RAISE_ERROR_PARAMS(ts, "{ERROR_FILE_READ_SHORT_REASON}", sstring(path), Decimal(count), Decimal(got),
                       reason);
  }
}

// Success means that the C library accepted all bytes. They may still sit in its buffer, so a full
// disk may show only when the caller flushes or closes the file.
void WriteDataToFile_E(ThreadStruct &ts, FILE *file, const void *buffer, unsigned long count,
                       const char *path) {
  errno = 0;
  size_t written = std::fwrite(buffer, 1, count, file);
  if (written != count)
    RAISE_ERROR_PARAMS(ts, "{ERROR_FILE_WRITE_SHORT_REASON}", sstring(path), Decimal(count), Decimal(written),
                       SystemErrorText(errno ? errno : EIO));
}
