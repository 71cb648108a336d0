/*
 * Finds log files in a directory by name, wildcard or regular expression and reads them in turn,
 * unpacking gzip, bzip2 and zip data on the way. FilePattern decides which names match,
 * LogFileReader hides the file formats behind one read call, and GrepLogSource joins the two. A
 * directory scan fills sourceNames, the total size and the newest file; ReadRaw_E then walks that
 * list, starting a new stream for each file it opens. Open_E must come before the reads, since it
 * builds the list and sets fileIndex before its first entry.
 */
#include "logsource/grep_log_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>
#include <vector>

#include "config/config_struct.h"
#include "control/frontend_hooks.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "logsource/log_source_hooks.h"
#include "net/net_trace.h"

namespace {

// zlib's own buffer for a gzip file; larger than its default, so that
// inflating runs in long stretches.
constexpr unsigned kGzipBufferSize = 256 * 1024;

// The compression libraries return byte counts as int, so one call may not ask for more than
// INT_MAX. A request for 3000000000 bytes becomes 2147483647, and the calling loop asks for the
// other 852516353 next.
int ChunkOf(unsigned long length) {
  return length > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

sstring Expanded_E(ThreadStruct &ts, const char *text) {
  const char *expanded = ProcessDocPage_E(ts, text);
  CHECK_E(ts, sstring());
  return expanded ? sstring(expanded) : sstring();
}

}  // namespace

// --- FilePattern

FilePattern::~FilePattern() {
  // Only a pattern that regcomp accepted may be given to regfree.
  if (!compiled) return;
  MutexLockHolder holder(regexpLock);
  regfree(&compiledPattern);
}

void FilePattern::Compile_E(ThreadStruct &ts, const sstring &text, bool regexp,
                            const char *singleFilePattern) {
  // Three cases follow. With regexp set the text is used as written; a text such as "access*.log"
  // is converted from a wildcard; "access.log" is a single file, compared by name, for which
  // singleFilePattern is compiled merely to keep the pattern valid.
  singleFile = false;
  fileName = "";
  if (regexp) {
    pattern = text;
  } else if (text.contains('*') || text.contains('?')) {
    pattern = ConvertWildcardPatternToRegularExpression(text, true);
  } else {
    singleFile = true;
    fileName = text;
    pattern = singleFilePattern;
  }
  MutexLockHolder holder(ts, regexpLock);
  // Compiling again first frees the earlier pattern, under the same lock that Matches holds while
  // using it.
  if (compiled) regfree(&compiledPattern);
  // REG_NOSUB asks for a yes or no answer only, which is why Matches passes no array for match
  // positions.
  compiled = regcomp(&compiledPattern, pattern.c_str(), REG_EXTENDED | REG_NOSUB) == 0;
  if (compiled) return;
  // A regular expression such as "*.log", which the extended syntax
  // refuses, is taken as the wildcard it looks like.
  pattern = ConvertWildcardPatternToRegularExpression(text, true);
  compiled = regcomp(&compiledPattern, pattern.c_str(), REG_EXTENDED | REG_NOSUB) == 0;
  if (!compiled) RAISE_ERROR_PARAMS(ts, "{ERROR_COMPILING_REGEXP_LOGSOURCE}", pattern);
}

bool FilePattern::Matches(ThreadStruct &ts, const char *name) {
  // Plain equality, so the dot in "access.log" stands for a dot and not for any character.
  if (singleFile) return fileName == name;
  if (!compiled) return false;
  MutexLockHolder holder(ts, regexpLock);
  // The search is not anchored: a configured regular expression "log" also accepts "old.log.1"
  // unless it has its own ^ and $.
  return regexec(&compiledPattern, name, 0, nullptr, 0) == 0;
}

// --- LogFileReader

LogFileReader::Kind LogFileReader::KindOf(const sstring &name) {
  // The suffix alone decides, in any letter case; the content is not looked at.
  if (EndsWithNoCase(name, ".gz")) return kGzip;
  if (EndsWithNoCase(name, ".bz") || EndsWithNoCase(name, ".bz2")) return kBzip2;
  if (EndsWithNoCase(name, ".zip")) return kZip;
  return kPlain;
}

bool LogFileReader::Open(const sstring &filePath, Kind fileKind) {
  // One reader serves many files in turn, so handles of the previous file are released first.
  Close();
  path = filePath;
  kind = fileKind;
  switch (kind) {
    case kPlain:
      plainFile = std::fopen(path.c_str(), "rb");
      return plainFile != nullptr;
    case kGzip:
      gzipFile = gzopen(path.c_str(), "rb");
      // zlib takes a new buffer size only before the first read from the file.
      if (gzipFile) gzbuffer(gzipFile, kGzipBufferSize);
      return gzipFile != nullptr;
    case kBzip2: {
      bzipRawFile = std::fopen(path.c_str(), "rb");
      if (!bzipRawFile) return false;
      int error = BZ_OK;
      bzipFile = BZ2_bzReadOpen(&error, bzipRawFile, 0, 0, nullptr, 0);
      if (error != BZ_OK) {
        // Close also releases the raw file, which the bzip2 library leaves to its caller.
        Close();
        return false;
      }
      bzipFinished = false;
      bzipLaterStreamFresh = false;
      return true;
    }
    case kZip:
      zipArchive = unzOpen64(path.c_str());
      // Only the archive is opened here. The first member waits for the first read, where damage
      // can be raised as an error.
      zipFirstMemberPending = true;
      zipFinished = false;
      return zipArchive != nullptr;
  }
  return false;
}

void LogFileReader::Close() {
  // Each handle is set to null after its release, so repeated calls do nothing. Path and kind are
  // kept, and CurrentStreamComplete still consults the kind after closing.
  if (plainFile) std::fclose(plainFile);
  plainFile = nullptr;
  if (gzipFile) gzclose(gzipFile);
  gzipFile = nullptr;
  if (bzipFile) {
    int error;
    // This does not close the underlying file, so bzipRawFile is closed separately, and after it.
    BZ2_bzReadClose(&error, bzipFile);
  }
  bzipFile = nullptr;
  if (bzipRawFile) std::fclose(bzipRawFile);
  bzipRawFile = nullptr;
  if (zipArchive) {
    // A member is open only between the first successful read setup and zipFinished; outside that
    // span there is nothing to close.
    if (!zipFirstMemberPending && !zipFinished) unzCloseCurrentFile(zipArchive);
    unzClose(zipArchive);
  }
  zipArchive = nullptr;
}

void LogFileReader::RaiseDamaged(ThreadStruct &ts, const char *file, unsigned long line) {
  // The caller's file and line are passed on, so that the error points to where the damage was met
  // and not to this helper.
  RaiseErrorWithParams(ts, "{ERROR_INVALID_GZIP_DATA_IN_LOG_SOURCE}", {path}, file, line);
}

unsigned long LogFileReader::Read_E(ThreadStruct &ts, char *buffer, unsigned long length) {
  // For the formats below, fewer bytes than asked for means the end of the data, and 0 means the
  // end or an error, which the thread's error flag tells apart.
  if (length == 0) return 0;
  if (plainFile) {
    size_t n = std::fread(buffer, 1, length, plainFile);
    if (n < length && std::ferror(plainFile)) {
      const int error = errno;
      RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE_MSG}", path, std::strerror(error));
      return 0;
    }
    return n;
  }
  if (gzipFile) {
    unsigned long got = 0;
    while (got < length) {
      int n = gzread(gzipFile, buffer + got, static_cast<unsigned>(ChunkOf(length - got)));
      if (n > 0) {
        got += static_cast<unsigned long>(n);
        continue;
      }
      // zlib reports a file cut off inside its compressed data only through
      // gzerror (Z_BUF_ERROR, "unexpected end of file").
      int error = Z_OK;
      gzerror(gzipFile, &error);
      // A result of 0 with no pending error is the true end. Otherwise the bytes already gathered
      // in this call are dropped and only the error is reported.
      if (n < 0 || error != Z_OK) {
        RaiseDamaged(ts, __FILE__, __LINE__);
        return 0;
      }
      break;
    }
    return got;
  }
  // After the last stream bzipFile is null while the raw file is still open, so either handle
  // marks a bzip2 file.
  if (bzipFile || bzipRawFile) return ReadBzip_E(ts, buffer, length);
  if (zipArchive) return ReadZip_E(ts, buffer, length);
  return 0;
}

uint64_t LogFileReader::SeekPlain_E(ThreadStruct &ts, uint64_t count, char &last) {
  // Moves forward over up to count bytes without handing them out and returns how many were
  // passed, with the final one in last. A result of 0 without an error leaves the position alone,
  // and the caller has to read instead.
  if (!plainFile || count == 0) return 0;
  struct stat status;
  const off_t at = ftello(plainFile);
  // Only a regular file has a size that bounds the move; a pipe or device is left to ordinary
  // reading.
  if (at < 0 || fstat(fileno(plainFile), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  if (status.st_size <= at) return 0;
  // With the position at 1000, a size of 5000 and a count of 10000, held and moved are both 4000.
  // The seek goes to 4999, and reading that byte leaves the position at 5000.
  const uint64_t held = static_cast<uint64_t>(status.st_size - at);
  const uint64_t moved = count < held ? count : held;
  // The last byte moved over is read, which also leaves the position behind it.
  if (fseeko(plainFile, at + static_cast<off_t>(moved) - 1, SEEK_SET) != 0) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE}", path);
    return 0;
  }
  const int c = std::fgetc(plainFile);
  if (c == EOF) {
    // The file was cut since its size was read: back to where it stood,
    // and the bytes are read instead.
    std::clearerr(plainFile);
    if (fseeko(plainFile, at, SEEK_SET) != 0) RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE}", path);
    return 0;
  }
  last = static_cast<char>(c);
  return moved;
}

unsigned long LogFileReader::ReadBzip_E(ThreadStruct &ts, char *buffer, unsigned long length) {
  unsigned long got = 0;
  while (got < length && !bzipFinished) {
    int error = BZ_OK;
    int n = BZ2_bzRead(&error, bzipFile, buffer + got, ChunkOf(length - got));
    // The wrong-magic error is forgiven only on the first read of a second or later stream. On the
    // first stream it means the file is not bzip2 data and is raised as damage below.
    if (error == BZ_DATA_ERROR_MAGIC && bzipLaterStreamFresh) {
      // Bytes after the last stream that are no bzip2 data are ignored, as
      // the bzip2 program does.
      bzipFinished = true;
      break;
    }
    if (error != BZ_OK && error != BZ_STREAM_END) {
      RaiseDamaged(ts, __FILE__, __LINE__);
      return 0;
    }
    bzipLaterStreamFresh = false;
    got += static_cast<unsigned long>(n);
    // More of the same stream may follow, so the loop goes on until the buffer is full or the
    // stream ends.
    if (error == BZ_OK) continue;
    // The end of one compressed stream: files made by parallel compressors
    // or by concatenation hold more, which are read in turn.
    void *unused = nullptr;
    int unusedCount = 0;
    // The library reads ahead in blocks, so it may already hold the start of the next stream.
    // Those bytes lie in a buffer that BZ2_bzReadClose frees, and so are copied to rest before it.
    BZ2_bzReadGetUnused(&error, bzipFile, &unused, &unusedCount);
    if (error != BZ_OK) unusedCount = 0;
    char rest[BZ_MAX_UNUSED];
    if (unusedCount > 0) std::memcpy(rest, unused, static_cast<size_t>(unusedCount));
    BZ2_bzReadClose(&error, bzipFile);
    bzipFile = nullptr;
    // With nothing read ahead, one byte is fetched to tell the end of the file from another
    // stream, and is put back if there is one.
    if (unusedCount == 0) {
      int c = std::fgetc(bzipRawFile);
      if (c == EOF) {
        if (std::ferror(bzipRawFile)) {
          const int error = errno;
          RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE_MSG}", path, std::strerror(error));
          return 0;
        }
        bzipFinished = true;
        break;
      }
      std::ungetc(c, bzipRawFile);
    }
    // The saved bytes go in ahead of the raw file's remaining ones, so the next stream is seen
    // without a gap. The library copies them, so rest need not outlive this turn.
    bzipFile = BZ2_bzReadOpen(&error, bzipRawFile, 0, 0, unusedCount ? rest : nullptr, unusedCount);
    if (error != BZ_OK) {
      bzipFile = nullptr;
      RaiseDamaged(ts, __FILE__, __LINE__);
      return 0;
    }
    // Arms the magic test above for the coming read; any successful read disarms it.
    bzipLaterStreamFresh = true;
  }
  return got;
}

unsigned long LogFileReader::ReadZip_E(ThreadStruct &ts, char *buffer, unsigned long length) {
  // All members are read in archive order and joined into one run of bytes, with no mark between
  // them.
  if (zipFirstMemberPending) {
    if (unzGoToFirstFile(zipArchive) != UNZ_OK || unzOpenCurrentFile(zipArchive) != UNZ_OK) {
      RaiseDamaged(ts, __FILE__, __LINE__);
      return 0;
    }
    zipFirstMemberPending = false;
  }
  unsigned long got = 0;
  // An empty member gives 0 on its first read and the loop passes on to the next, so a return of 0
  // without an error means the whole archive is done.
  while (got < length && !zipFinished) {
    int n = unzReadCurrentFile(zipArchive, buffer + got, static_cast<unsigned>(ChunkOf(length - got)));
    if (n < 0) {
      RaiseDamaged(ts, __FILE__, __LINE__);
      return 0;
    }
    if (n > 0) {
      got += static_cast<unsigned long>(n);
      continue;
    }
    // The end of a member; its checksum is tested as it is closed.
    if (unzCloseCurrentFile(zipArchive) != UNZ_OK) {
      // The member counts as closed even though its checksum failed, and setting the flag keeps
      // Close from closing it again.
      zipFinished = true;
      RaiseDamaged(ts, __FILE__, __LINE__);
      return 0;
    }
    int next = unzGoToNextFile(zipArchive);
    if (next == UNZ_END_OF_LIST_OF_FILE) {
      zipFinished = true;
      break;
    }
    if (next != UNZ_OK || unzOpenCurrentFile(zipArchive) != UNZ_OK) {
      // No member is open at this point, so the flag is set before the error for the same reason.
      zipFinished = true;
      RaiseDamaged(ts, __FILE__, __LINE__);
      return 0;
    }
  }
  return got;
}

// --- GrepLogSource

GrepLogSource::GrepLogSource(ThreadStruct &owner, const char *directoryText, const char *fileNamePart,
                             bool regexp, bool recurseFlag, bool updateRun)
    : LogSource(owner), directory(directoryText ? directoryText : ""), recurse(recurseFlag) {
  state.updateRun = updateRun ? 1 : 0;
  filePattern.Compile_E(ts, fileNamePart ? fileNamePart : "", regexp, ".*");
  CHECK_E_VOID(ts);
}

GrepLogSource::~GrepLogSource() = default;

void GrepLogSource::Open_E() {
  ResetBlockReader();
  file.Close();
  fileAtEnd = false;
  sourceNames.clear();
  totalSize = 0;
  ScanDirectory_E(directory);
  CHECK_E_VOID(ts);
  // A named file that is missing is an error, whereas a pattern without matches leaves an empty
  // list and the first read reports the end of the data.
  if (filePattern.singleFile && sourceNames.empty()) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_LOG_FILE_DOES_NOT_EXIST}", directory + filePattern.fileName);
    return;
  }
  // ReadRaw_E increments before it looks up a name, so the first one it takes is entry 0.
  fileIndex = -1;
}

void GrepLogSource::AddSourceNames_E() {
  // The scan appends to sourceNames; callers that need a fresh list clear it first, as Open_E
  // does.
  ScanDirectory_E(directory);
  CHECK_E_VOID(ts);
}

void GrepLogSource::ScanDirectory_E(const sstring &directoryText) {
  sizeIndeterminate = 0;
  std::set<std::pair<uint64_t, uint64_t>> entered;
  struct stat top;
  // Device and inode identify a directory whatever path leads to it. Entering the top one first
  // stops a link below from leading back into it.
  if (stat(directoryText.c_str(), &top) == 0) entered.insert({top.st_dev, top.st_ino});
  ScanDirectory_E(directoryText, entered);
  CHECK_E_VOID(ts);
  // The unpacked size of gzip and bzip2 files is not known at this point, so a single one makes
  // the whole total unknown, given as -1. This runs after the recursion, so a file deep in the
  // tree counts too.
  if (sizeIndeterminate) totalSize = -1;
}

void GrepLogSource::ScanDirectory_E(const sstring &directoryText,
                                    std::set<std::pair<uint64_t, uint64_t>> &entered) {
  sstring base = StandardizePathname(ts, directoryText);
  // Names are appended directly to base, so it has to end in a slash.
  if (!base.empty() && !base.endsWith('/')) base += "/";
  std::vector<sstring> candidates;
  // A single file is looked up directly and the directory is not listed, so the directory may even
  // be unreadable as a listing.
  if (filePattern.singleFile) {
    if (FileExists(ts, (base + filePattern.fileName).c_str())) candidates.push_back(filePattern.fileName);
  } else {
    DIR *listing = OpenDirectory(directoryText.c_str());
    if (!listing) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_READ_DIR_CONTENTS}", directoryText);
      return;
    }
    while (const char *name = GetNextDirectoryItem_E(ts, listing, directoryText.c_str(), false))
      candidates.push_back(name);
    // The listing is closed before the error test, so that a failure while reading it does not
    // leave it open.
    CloseDirectory(listing);
    CHECK_E_VOID(ts);
  }
  for (const sstring &name : candidates) {
    sstring path = base + name;
    struct stat status;
    // A file that vanished since the listing, or a link that leads nowhere, is passed over without
    // an error.
    if (stat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      // This comes before the pattern test, so directories are entered whatever their names; the
      // pattern applies to files only.
      if (!recurse) continue;
      // A directory already read (the top one included), reached again
      // through a link, is not read again.
      if (!entered.insert({status.st_dev, status.st_ino}).second) continue;
      ScanDirectory_E(path, entered);
      CHECK_E_VOID(ts);
      continue;
    }
    if (!filePattern.Matches(ts, name.c_str())) continue;
    sourceNames.push_back(path);
    LogFileReader::Kind kind = LogFileReader::KindOf(path);
    if (kind == LogFileReader::kGzip || kind == LogFileReader::kBzip2) {
      sizeIndeterminate = 1;
    } else if (kind == LogFileReader::kZip) {
      // Cleared so that the value afterwards tells the two failures apart: nonzero is the system's
      // reason, zero means the archive itself was refused.
      errno = 0;
      unzFile archive = unzOpen64(path.c_str());
      if (!archive) {
        const int error = errno;
        if (error)
          RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE_MSG}", path, std::strerror(error));
        else
          RAISE_ERROR_PARAMS(ts, "{ERROR_INVALID_GZIP_DATA_IN_LOG_SOURCE}", path);
        return;
      }
      if (unzGoToFirstFile(archive) != UNZ_OK) {
        unzClose(archive);
        RAISE_ERROR_PARAMS(ts, "{ERROR_INVALID_GZIP_DATA_IN_LOG_SOURCE}", path);
        return;
      }
      // The archive's directory holds the unpacked sizes, so members of 300 and 700 bytes add 1000
      // to the total without being unpacked.
      do {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK)
          totalSize += static_cast<double>(info.uncompressed_size);
      } while (unzGoToNextFile(archive) == UNZ_OK);
      unzClose(archive);
    } else {
      totalSize += static_cast<double>(status.st_size);
    }
    // Strictly newer, so among files with the same time the first one found stays the newest.
    if (status.st_mtime > newestTime) {
      newestTime = status.st_mtime;
      newestPath = path;
    }
  }
}

uint64_t GrepLogSource::SeekRaw_E(LogSourceStreamState &, uint64_t count, char &last) {
  // With no file open, or at its end, nothing can be skipped, and moving to the next file is left
  // to ReadRaw_E. Compressed files also give 0, since SeekPlain_E works on plain ones only.
  if (!file.IsOpen() || fileAtEnd) return 0;
  return file.SeekPlain_E(ts, count, last);
}

unsigned long GrepLogSource::ReadRaw_E(LogSourceStreamState &record, char *buffer, unsigned long length) {
  ConfigStruct &config = *ts.config;
  // Each turn reads from the open file or opens the next one. A file just opened is read on the
  // following turn, so an empty file still starts a stream and is then passed.
  for (;;) {
    if (file.IsOpen()) {
      if (!fileAtEnd) {
        unsigned long n = file.Read_E(ts, buffer, length);
        CHECK_E(ts, 0);
        if (n > 0) return n;
        fileAtEnd = true;
      }
      // Returning 0 without endOfData tells the caller that this stream is over but the source is
      // not. The file stays open, so CurrentStreamComplete can still examine it, and a later call
      // without the flag moves on.
      if (record.stopAtStreamEnd) return 0;
      file.Close();
      fileAtEnd = false;
    }

    fileIndex++;
    if (fileIndex >= static_cast<long>(sourceNames.size())) {
      endOfData = 1;
      return 0;
    }
    currentPath = sourceNames[static_cast<size_t>(fileIndex)];
    if (config.skip_processed_filenames_on_update && record.updateRun) {
      bool seen = AlreadyProcessedFile(ts, currentPath);
      CHECK_E(ts, 0);
      if (seen) continue;
    }
    // newestPath comes from the directory scan and not from the files' present times.
    if (config.skip_most_recent_file && currentPath == newestPath) {
      LogSourceTrace(ts, "Skipping most recent file: " + currentPath);
      continue;
    }
    ProcessingFile(ts, currentPath);
    CHECK_E(ts, 0);
    // The scan does not list directories, so this catches a path that has become one since.
    if (IsDirectory(ts, currentPath.c_str())) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_LOG_FILE_IS_DIRECTORY}", currentPath);
      return 0;
    }
    // The title is built from currentPath, which therefore has to be set before this call.
    sstring title = ProgressBarTitle_E();
    CHECK_E(ts, 0);
    LogSourceSetProgressTitle_E(ts, title);
    CHECK_E(ts, 0);
    LogSourceTrace(ts, title);
    SetProgressBarTitle(ts, title.c_str());

    LogFileReader::Kind kind = LogFileReader::KindOf(currentPath);
    if (kind == LogFileReader::kGzip) LogSourceTrace(ts, "Opening gzip file" + currentPath + " for reading");
    if (kind == LogFileReader::kBzip2) LogSourceTrace(ts, "Opening bzip file" + currentPath + " for reading");
    if (kind == LogFileReader::kPlain) LogSourceTrace(ts, "Opening file" + currentPath + " for reading");
    // As in the scan, a leftover errno would otherwise be reported as the reason for a refused
    // archive.
    errno = 0;
    if (!file.Open(currentPath, kind)) {
      // The system's reason when it gave one; otherwise the compressed
      // data itself was refused.
      const int error = errno;
      // Here allow_empty_log_source also means that a file which cannot be opened is skipped
      // silently.
      if (config.allow_empty_log_source) continue;
      if (error)
        RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE_MSG}", currentPath, std::strerror(error));
      else
        RAISE_ERROR_PARAMS(ts, "{ERROR_INVALID_GZIP_DATA_IN_LOG_SOURCE}", currentPath);
      return 0;
    }
    fileAtEnd = false;
    if (kind != LogFileReader::kPlain) sizeIndeterminate = 1;
    NoteFileBegun_E(ts, currentPath);
    CHECK_E(ts, 0);
    CheckGlobalDateFilenameRegexp_E(ts, currentPath);
    CHECK_E(ts, 0);
    // Set only after the file is open and the steps above raised no error, so skipped files do not
    // begin a stream.
    record.bytesInStream = 0;
    record.newStream = 1;
    record.checkPending = 1;
  }
}

bool GrepLogSource::Close() {
  if (closed) return true;
  file.Close();
  closed = 1;
  return true;
}

sstring GrepLogSource::ReadingMessage_E() {
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(directory));
  // PARAM1 is the directory, and PARAM2 is the plain name or the regular expression in use. For a
  // wildcard that is the converted expression, not the text as configured.
  CHECK_E(ts, sstring());
  SetLanguageModuleLocalVariable_E(
      ts, "PARAM2", InertText(filePattern.singleFile ? filePattern.fileName : filePattern.pattern));
  CHECK_E(ts, sstring());
  sstring message =
      Expanded_E(ts, filePattern.singleFile ? "{MSG_READING_LOG_FILE}" : "{MSG_READING_LOG_REGEXP}");
  CHECK_E(ts, sstring());
  return message;
}

bool GrepLogSource::CurrentStreamComplete() {
  // Plain files may still be growing, so only their age can vouch for them; compressed ones are
  // taken as finished.
  if (file.kind != LogFileReader::kPlain) return true;
  struct stat status;
  // The open handle is preferred because it still refers to the file being read after a rename,
  // when the path may lead to another one.
  const bool known =
      file.plainFile ? fstat(fileno(file.plainFile), &status) == 0 : stat(currentPath.c_str(), &status) == 0;
  // An unknown time counts as incomplete.
  if (!known) return false;
  // With finished_log_file_age at 3600, a file changed 600 seconds ago is incomplete, and one
  // changed exactly 3600 seconds ago is complete.
  return static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(status.st_mtime) >=
         ts.config->finished_log_file_age;
}

int64_t GrepLogSource::LatestModificationTime_E() {
  // The list and total are rebuilt while fileIndex is left alone, so a call between reads would
  // apply the old index to a new list.
  sourceNames.clear();
  totalSize = 0;
  ScanDirectory_E(directory);
  CHECK_E(ts, 0);
  return newestTime;
}

sstring GrepLogSource::ProgressBarTitle_E() {
  // The progress page shows the title as HTML.
  const char *escaped = EscapeStringForHTML_E(ts, currentPath.c_str());
  CHECK_E(ts, sstring());
  // The path was escaped for HTML first; InertText is then applied to the escaped text before it
  // becomes a parameter.
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(escaped));
  CHECK_E(ts, sstring());
  sstring title = Expanded_E(ts, "{PROGRESS_BAR_READING_LOG_FILE}");
  CHECK_E(ts, sstring());
  return title;
}

double GrepLogSource::TotalSize_E() {
  // Zero doubles as the mark for not yet scanned. A total of -1, meaning unknown, is returned
  // without another scan.
  if (totalSize == 0) {
    ScanDirectory_E(directory);
    CHECK_E(ts, 0);
  }
  return totalSize;
}
