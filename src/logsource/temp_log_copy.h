// TempLogCopy: the local copy of a compressed log file fetched by FTP or
// HTTP, kept under TempLogs in the information directory while it is read
// with its decompressor, and removed when it has been read.
//
// TempLogs holds one directory per download, named by the download time in
// seconds since 1970 (the periodic clean-up removes old ones); the copy in
// it is named after the last path segment of the remote name, made safe as
// a file name, and is created exclusively, never through a symbolic link,
// with mode 600.  One object holds one copy at a time, on one thread.
#pragma once

#include <functional>

#include "core/sstring.h"
#include "logsource/grep_log_source.h"

struct ThreadStruct;

class TempLogCopy {
 public:
  // Blocks in which a download is written.
  static constexpr unsigned long kDownloadBlockSize = 10000;

  TempLogCopy() = default;
  ~TempLogCopy() { Remove(); }
  TempLogCopy(const TempLogCopy &) = delete;
  TempLogCopy &operator=(const TempLogCopy &) = delete;

  // Stores the whole file of remoteName into a new copy: fetch gives the
  // next bytes (at most the count asked for, 0 at the end of the file).
  // With trace each block is reported on the network trace.  A copy that
  // cannot be made or written whole is an error; a failed download leaves
  // no copy behind.
  void Download_E(ThreadStruct &ts, const sstring &remoteName,
                  const std::function<unsigned long(char *, unsigned long)> &fetch, bool trace);
  // Opens the finished copy with the decompressor its remote name asks for
  // (again at its first byte, when it was open).  When it cannot, the copy
  // is removed and the error "Error reading local copy of zipped FTP file"
  // (bzipped, gzipped; FTP or HTTP as protocol says) is raised.
  bool OpenForReading_E(ThreadStruct &ts, const char *protocol);
  // Closes the copy and removes it, and its directory when that is empty.
  void Remove();
  bool Active() const { return !tempPath.empty(); }

  sstring remoteName;
  sstring directory;  // TempLogs/<seconds>, without "/"
  sstring tempPath;   // the copy; empty when there is none
  LogFileReader reader;

 private:
  int Create_E(ThreadStruct &ts);
};
