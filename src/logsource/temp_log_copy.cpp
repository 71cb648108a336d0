/*
 * Spools the bytes of a remote file into a local file and reads them back through a decompressor.
 * Download_E has to succeed before OpenForReading_E; it drops any earlier copy, has Create_E make
 * the new file and fills it block by block from fetch. A non-empty tempPath means that a copy
 * exists, and Remove, which the failure paths and the destructor share, relies on it.
 */
#include "logsource/temp_log_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "net/net_trace.h"

namespace {

// Two downloads of the same name within one second get directories of
// their own ("<seconds>-2" ...); the clean-up reads the leading digits.
constexpr int kDirectoryAttempts = 100;

}  // namespace

int TempLogCopy::Create_E(ThreadStruct &ts) {
  const unsigned long permission = PermissionOption(ts, "temporary_config_file_permissions");
  sstring tempLogs = GetLogAnalysisInfoDirectory() + "TempLogs";
  MakeDirectory_E(ts, tempLogs.c_str(), true, permission);
  CHECK_E(ts, -1);
  sstring name = MakeSafeFilename(GetFilenameFromPathname(ts, remoteName));
  if (name.empty()) name = "download";
  // Taken once, so the attempts differ only in their suffix even when the clock moves on
  // meanwhile.
  const sstring seconds = DecimalText(static_cast<long long>(std::time(nullptr)));
  for (int attempt = 1; attempt <= kDirectoryAttempts; attempt++) {
    directory = tempLogs + "/" + seconds;
    if (attempt > 1) directory += "-" + DecimalText(attempt);
    MakeDirectory_E(ts, directory.c_str(), true, permission);
    CHECK_E(ts, -1);
    sstring path = directory + "/" + name;
    // O_EXCL fails with EEXIST when the name is taken, and only that failure leads to another
    // attempt. A second app.gz within one second finds <seconds>/app.gz present and goes to
    // <seconds>-2/app.gz, while a file of another name shares <seconds>.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Set only after this object has created the file, so Remove cannot unlink a copy belonging
      // to another one.
      tempPath = path;
      return fd;
    }
    if (errno != EEXIST) break;
  }
  RAISE_ERROR_PARAMS(ts, "{ERROR_CREATING_TEMPORARY_LOG_FILE}", directory, remoteName);
  return -1;
}

void TempLogCopy::Download_E(ThreadStruct &ts, const sstring &name,
                             const std::function<unsigned long(char *, unsigned long)> &fetch, bool trace) {
  // Has to run before Create_E, which overwrites the directory and tempPath that lead to the old
  // copy.
  Remove();
  remoteName = name;
  int fd = Create_E(ts);
  CHECK_E_VOID(ts);
  char *block = static_cast<char *>(quarvel_malloc_E(ts, kDownloadBlockSize, "allocating gunzip buffer"));
  if (!block) {
    close(fd);
    Remove();
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  for (;;) {
    unsigned long n = fetch(block, kDownloadBlockSize);
    // Tested before the count, because a fetch that fails with 0 bytes must not pass for the end
    // of the file.
    if (ts.errorOccurred) break;
    if (trace) NetTrace(ts, OutputTypeNetwork, "ReadFromOpenFile return " + UnsignedText(n) + " bytes read");
    if (n == 0) break;
    if (!WriteAllBytes(fd, block, n)) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_WRITING_GZIPPED_LOG_LOCAL}", directory);
      break;
    }
  }
  quarvel_free(block);
  // Some file systems report a failed write only at close. An error already pending is kept, since
  // it is the earlier cause.
  if (close(fd) != 0 && !ts.errorOccurred)
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITING_GZIPPED_LOG_LOCAL}", directory);
  if (ts.errorOccurred) {
    Remove();
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
  }
}

bool TempLogCopy::OpenForReading_E(ThreadStruct &ts, const char *protocol) {
  LogFileReader::Kind kind = LogFileReader::KindOf(remoteName);
  if (reader.Open(tempPath, kind)) return true;
  Remove();
  const char *form = kind == LogFileReader::kZip     ? "zipped"
                     : kind == LogFileReader::kBzip2 ? "bzipped"
                                                     : "gzipped";
  RaisePlain(ts, sstring("Error reading local copy of ") + form + " " + protocol + " file", __FILE__,
             __LINE__);
  return false;
}

void TempLogCopy::Remove() {
  reader.Close();
  if (tempPath.empty()) return;
  // The file goes first because rmdir removes only an empty directory. Clearing tempPath
  // afterwards lets Remove be called again without touching the disk.
  unlink(tempPath.c_str());
  rmdir(directory.c_str());  // kept while another copy is in it
  tempPath = "";
}
