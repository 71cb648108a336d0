// GrepLogSource: the log source of local files.  It is configured with a
// directory, a file-name part (one name, a wildcard pattern or a regular
// expression) and a recurse flag; it lists the matching files (names that
// begin with "." are never read) and reads them one after another, plain or
// decompressed by the ending of their names.  Every file is one stream of
// the seen-data check; a zip archive with all its members is one stream.
//
// Also here the two pieces the network sources share: FilePattern, the
// compiled file-name part, and LogFileReader, one local file read through
// its decompressor.
#pragma once

#include <bzlib.h>
#include <regex.h>
#include <unzip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "core/sstring.h"
#include "logsource/log_source.h"

// The file-name part of a log source, compiled for matching bare names.
// Owns its compiled expression (freed under regexpLock).
class FilePattern {
 public:
  FilePattern() = default;
  ~FilePattern();
  FilePattern(const FilePattern &) = delete;
  FilePattern &operator=(const FilePattern &) = delete;

  // With regexp the text is a POSIX extended expression; otherwise a text
  // with "*" or "?" is an anchored wildcard, and any other text names one
  // file (matched whole; singleFilePattern is the expression kept for it).
  // An expression that does not compile is tried as a wildcard;
  // "{ERROR_COMPILING_REGEXP_LOGSOURCE}" when that fails too.
  void Compile_E(ThreadStruct &ts, const sstring &text, bool regexp, const char *singleFilePattern);
  bool Matches(ThreadStruct &ts, const char *name);

  bool singleFile = false;
  sstring fileName;  // in single-file mode
  sstring pattern;
  regex_t compiledPattern;
  bool compiled = false;
};

// One local log file, read plain or through its decompressor: ".gz" gzip,
// ".bz" and ".bz2" bzip2 (every stream of the file in turn), ".zip" every
// member of the archive in archive order.  Endings are compared without
// regard to letter case.  Reads fill the caller's buffer directly.  A read
// error or damaged compressed data is an error that names the file, never a
// quiet end.  Owns its handles; at most one is open.
class LogFileReader {
 public:
  enum Kind { kPlain, kGzip, kBzip2, kZip };
  static Kind KindOf(const sstring &name);

  LogFileReader() = default;
  ~LogFileReader() { Close(); }
  LogFileReader(const LogFileReader &) = delete;
  LogFileReader &operator=(const LogFileReader &) = delete;

  // False (nothing raised) when the file cannot be opened.
  bool Open(const sstring &path, Kind kind);
  // Up to length bytes, as many as the file still holds; 0 at its end.
  unsigned long Read_E(ThreadStruct &ts, char *buffer, unsigned long length);
  // A plain file's read position moved up to count bytes on, no further
  // than its end, with last the last byte moved over; the bytes moved.  0
  // for a compressed file, whose bytes are read through instead.
  uint64_t SeekPlain_E(ThreadStruct &ts, uint64_t count, char &last);
  void Close();
  bool IsOpen() const { return plainFile || gzipFile || bzipFile || zipArchive; }

  sstring path;
  Kind kind = kPlain;
  FILE *plainFile = nullptr;
  gzFile gzipFile = nullptr;
  unzFile zipArchive = nullptr;
  BZFILE *bzipFile = nullptr;
  FILE *bzipRawFile = nullptr;  // under bzipFile
  bool zipFirstMemberPending = false;
  bool zipFinished = false;
  bool bzipFinished = false;
  bool bzipLaterStreamFresh = false;  // a second or later stream has just begun

 private:
  unsigned long ReadBzip_E(ThreadStruct &ts, char *buffer, unsigned long length);
  unsigned long ReadZip_E(ThreadStruct &ts, char *buffer, unsigned long length);
  void RaiseDamaged(ThreadStruct &ts, const char *file, unsigned long line);
};

class GrepLogSource : public LogSource {
 public:
  // Test the thread's error flag afterwards.
  GrepLogSource(ThreadStruct &ts, const char *directory, const char *fileNamePart, bool regexp, bool recurse,
                bool updateRun);
  ~GrepLogSource() override;

  void Open_E() override;
  unsigned long ReadRaw_E(LogSourceStreamState &record, char *buffer, unsigned long length) override;
  uint64_t SeekRaw_E(LogSourceStreamState &record, uint64_t count, char &last) override;
  bool Close() override;
  void AddSourceNames_E() override;
  sstring ReadingMessage_E() override;
  int64_t LatestModificationTime_E() override;
  sstring ProgressBarTitle_E() override;
  const char *CurrentSourceName() override { return currentPath.c_str(); }
  double TotalSize_E() override;
  // A compressed file is complete; so is a plain one that has not been
  // modified for finished_log_file_age seconds.  Any other plain file may
  // still be being written.
  bool CurrentStreamComplete() override;

  sstring directory;
  FilePattern filePattern;  // pattern, single-file mode and name
  LogFileReader file;       // the file being read
  bool fileAtEnd = false;   // file has delivered its last byte
  double totalSize = 0;
  long fileIndex = -1;
  int sizeIndeterminate = 0;
  bool recurse;
  int64_t newestTime = 0;
  sstring newestPath;
  sstring currentPath;

 private:
  // Appends the matching files below directoryText to sourceNames.
  void ScanDirectory_E(const sstring &directoryText);
  // entered holds the directories read so far (device and inode), so that
  // a link back to one of them is never followed.
  void ScanDirectory_E(const sstring &directoryText, std::set<std::pair<uint64_t, uint64_t>> &entered);
};
