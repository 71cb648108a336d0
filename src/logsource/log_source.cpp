#include "logsource/log_source.h"

#include <regex.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "control/run.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/md5.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "logsource/log_source_hooks.h"
#include "logsource/log_source_info.h"
#include "logsource/multiple_log_source.h"
#include "net/net_trace.h"
#include "options/log_date_formats.h"

namespace {

const bool seenDataDeleterRegistered = (
    HookedDeleter<SeenDataRecord>::Delete = [](SeenDataRecord *record) { delete record; }, true);

bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

// Every NUL byte becomes "@", so that the line reader can treat a block as
// text.
void ReplaceNULs(char *buffer, unsigned long count) {
  char *end = buffer + count;
  for (char *p = buffer; (p = static_cast<char *>(std::memchr(p, '\0', static_cast<size_t>(end - p))));)
    *p++ = '@';
}

// A count read from a seendata line: the decimal value at its start.  Files
// written with signed 32-bit counts hold counts of 2 GiB or more as
// negative numbers.
uint64_t SeenDataCount(const char *line) {
  long long value = std::strtoll(line, nullptr, 10);
  if (value < 0) return static_cast<uint64_t>(value + 4294967296LL);
  return static_cast<uint64_t>(value);
}

// Whether text is a count as the seendata file holds it: decimal digits,
// after a "-" in the counts of older files.
bool IsSeenDataCount(const std::string &text) {
  size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() == start || text.size() - start > 20) return false;
  return text.find_first_not_of("0123456789", start) == std::string::npos;
}

void LoadSeenData(ThreadStruct &ts, std::vector<SeenDataRecord *> &records) {
  sstring path = SeenDataPath(ts);
  if (path == kSeenDataFileName) return;  // no database directory: nothing was recorded
  // A missing file holds no records; of a damaged one the records before
  // the damage are kept (an update refuses such a file before it reads).
  sstring problem;
  ReadSeenDataFile(path, records, problem);
}

// The database directory in use, ending in "/"; "" when the profile has
// none.
sstring DatabaseDirectoryInUse(ThreadStruct &ts) {
  sstring directory;
  if (configHooks.DatabaseDirectory && ts.globals->databaseInfo)
    directory = configHooks.DatabaseDirectory(ts, ts.globals->databaseInfo);
  else
    directory = ts.config->database_directory;
  if (!directory.empty() && !directory.endsWith('/')) directory += "/";
  return directory;
}

// The name as it is stored in the processed-file list, which is kept as one
// quoted configuration value.
sstring ListedName(const sstring &name) {
  sstring listed = name;
  for (unsigned long i = 0; i < listed.length(); i++)
    if (listed[i] == '"') listed.setChar(i, '_');
  return listed;
}

}  // namespace

void LogSourceTrace(ThreadStruct &ts, const sstring &line) {
  NetTrace(ts, OutputTypeLogSource, line);
}

bool EndsWithNoCase(const sstring &name, const char *ending) {
  size_t n = std::strlen(ending);
  return name.length() >= n && strcasecmp(name.c_str() + name.length() - n, ending) == 0;
}

// --- The block reader.

LogSource::LogSource(ThreadStruct &owner) : ts(owner) {}

LogSource::~LogSource() = default;

void LogSource::ResetBlockReader() {
  endOfData = 0;
  skipping = 0;
  closed = 0;
  streamEndReached_ = false;
  lastStreamByte_ = '\n';
  blockLineEnds_ = 0;
  blockEndsStream_ = false;
  held_.clear();
  heldAfterBlock_ = 0;
  lineEndGiven_ = false;
}

void LogSource::HoldBack(const char *bytes, unsigned long count) {
  held_.assign(bytes, count);
}

unsigned long LogSource::Deliver(char *buffer, unsigned long count) {
  ReplaceNULs(buffer, count);
  if (NetTraceEnabled(ts, OutputTypeLogSource))
    LogSourceTrace(ts, "Read " + UnsignedText(count) + " bytes of data from log source");
  return count;
}

unsigned long LogSource::ReadBlock_E(LogSourceStreamState &record, char *buffer, unsigned long length) {
  blockLineEnds_ = 0;
  blockEndsStream_ = false;
  heldAfterBlock_ = 0;
  if (length == 0) return 0;
  // The unfinished line held back from the last read comes first.
  unsigned long count = 0;
  if (!held_.empty()) {
    count = held_.size() < length ? static_cast<unsigned long>(held_.size()) : length;
    std::memcpy(buffer, held_.data(), count);
    held_.erase(0, count);
  }
  for (;;) {
    if (count == length) return Deliver(buffer, count);  // a caller that asked for less than was held
    if (!endOfData) {
      // Only a read after the end of the current stream was delivered may
      // move on, so that a block never holds bytes of two streams.
      bool moveOn = streamEndReached_;
      record.stopAtStreamEnd = moveOn ? 0 : 1;
      unsigned long n = ReadRaw_E(record, buffer + count, length - count);
      record.stopAtStreamEnd = 0;
      CHECK_E(ts, 0);
      if (n > 0) {
        streamEndReached_ = false;
        blockEndsStream_ = false;
        count += n;
        if (lineEndGiven_) {
          // The line before these bytes was delivered with a line end of
          // the block reader's own: the stream's own line end, written
          // since, belongs to it.
          lineEndGiven_ = false;
          unsigned long owned = buffer[0] == '\r' ? 1 : 0;
          if (owned < count && buffer[owned] == '\n') owned++;
          if (owned > 0) {
            std::memmove(buffer, buffer + owned, count - owned);
            count -= owned;
            record.bytesInStream += owned;
            if (count == 0) continue;
          }
        }
        lastStreamByte_ = buffer[count - 1];
        if (IsLineEnd(lastStreamByte_)) return Deliver(buffer, count);
        // The block ends inside a line: the line waits for the rest of its
        // bytes, behind the block's last line end.
        unsigned long lineStart = count - 1;
        while (lineStart > 0 && !IsLineEnd(buffer[lineStart - 1])) lineStart--;
        if (lineStart == 0) {
          if (count < length) continue;   // no line end yet: read on behind it
          return Deliver(buffer, count);  // a line that fills the whole block
        }
        ReplaceNULs(buffer + lineStart, count - lineStart);
        HoldBack(buffer + lineStart, count - lineStart);
        heldAfterBlock_ = count - lineStart;
        return Deliver(buffer, lineStart);
      }
      // A read that was allowed to move on and found nothing: the data has
      // ended (standard input never says so itself).
      if (moveOn) endOfData = 1;
    }
    // The current stream has ended.  Its unfinished last line (the bytes in
    // the buffer, which has room behind them) is held back when the stream
    // may still be being written: the processed size recorded for the
    // stream stops in front of it, and a later update reads it whole once
    // it is completed.  A complete stream delivers it with a line end.
    if (!streamEndReached_) {
      streamEndReached_ = true;
      blockEndsStream_ = true;
      lineEndGiven_ = false;
      if (!IsLineEnd(lastStreamByte_)) {
        if (!CurrentStreamComplete() && count > 0) {
          ts.globals->heldBackLastLines++;
          LogSourceTrace(ts, "Holding back " + UnsignedText(count) +
                                 " bytes of an unfinished last line until its line end is written");
          count = 0;
        } else {
          buffer[count++] = '\n';
          blockLineEnds_ = 1;
        }
      }
      lastStreamByte_ = '\n';
    }
    if (count > 0) return Deliver(buffer, count);
    if (endOfData) {
      blockEndsStream_ = true;
      if (NetTraceEnabled(ts, OutputTypeLogSource))
        LogSourceTrace(ts, "Read 0 bytes of data from log source");
      return 0;
    }
  }
}

uint64_t LogSource::SkipBytes_E(LogSourceStreamState &record, uint64_t count) {
  sstring title;
  double maximum = 0;
  LogSourceCurrentProgressBar_E(ts, title, maximum);
  CHECK_E(ts, 0);
  const char *skipTitle = ProcessDocPage_E(ts, "Skipping previously seen data");
  CHECK_E(ts, 0);
  LogSourceStartProgressBar_E(ts, skipTitle, static_cast<double>(count));
  CHECK_E(ts, 0);
  LogSourceTrace(ts, "Skipping " + UnsignedText(count) + " bytes of previously-seen log data");

  // The held bytes are the first after the delivered ones.
  uint64_t skipped = held_.size() < count ? held_.size() : count;
  char last = skipped > 0 ? held_[static_cast<size_t>(skipped - 1)] : '\n';
  held_.erase(0, static_cast<size_t>(skipped));
  char *buffer = static_cast<char *>(quarvel_malloc_E(ts, kSkipChunkSize + 1, "Allocating skip buffer"));
  CHECK_E(ts, skipped);
  while (skipped < count) {
    char passed = '\n';
    uint64_t moved = SeekRaw_E(record, count - skipped, passed);
    if (ts.errorOccurred) break;
    if (moved > 0) {
      skipped += moved;
      last = passed;
      LogSourceAdvanceProgressBar_E(ts, static_cast<double>(skipped));
      if (ts.errorOccurred) break;
      continue;
    }
    uint64_t remaining = count - skipped;
    unsigned long piece = remaining < kSkipChunkSize ? static_cast<unsigned long>(remaining) : kSkipChunkSize;
    skipping = 1;
    record.stopAtStreamEnd = 1;
    unsigned long n = ReadRaw_E(record, buffer, piece);
    record.stopAtStreamEnd = 0;
    skipping = 0;
    if (ts.errorOccurred || n == 0) break;
    skipped += n;
    last = buffer[n - 1];
    LogSourceAdvanceProgressBar_E(ts, static_cast<double>(skipped));
    if (ts.errorOccurred) break;
  }
  quarvel_free(buffer);
  CHECK_E(ts, skipped);
  // Every skipped byte was processed by an earlier run, which also ended its
  // last line (with a line end of its own when the stream had none).
  if (held_.empty()) lastStreamByte_ = '\n';
  if (skipped == count && !IsLineEnd(last)) lineEndGiven_ = true;
  LogSourceFinishProgressBar_E(ts);
  CHECK_E(ts, skipped);
  LogSourceStartProgressBar_E(ts, title, maximum);
  CHECK_E(ts, skipped);
  return skipped;
}

unsigned long LogSource::Read_E(char *buffer, unsigned long length) {
  for (;;) {
    const uint64_t before = state.bytesInStream;
    const unsigned long n = ReadBlock_E(state, buffer, length);
    CHECK_E(ts, 0);
    const unsigned long real = n - blockLineEnds_;
    if (StreamStarted(state) && !state.checksum.empty()) {
      // The previous stream is complete.
      UpdateSeenChecksum_E(ts, state.checksum, state.checksumSize, before);
      CHECK_E(ts, 0);
      state.checksum = "";
    }
    state.bytesInStream += real;
    if (blockEndsStream_) {
      UpdateSeenChecksum_E(ts, state.checksum, state.checksumSize, state.bytesInStream);
      CHECK_E(ts, 0);
    }
    std::vector<SeenDataRecord *> &records = SeenData(ts);
    if (blockEndsStream_ && !state.checksum.empty()) {
      for (SeenDataRecord *seen : records)
        if (seen->checksum == state.checksum && seen->checksumSize == state.checksumSize)
          seen->processedSize = state.bytesInStream;
    }
    if (real > 0 && state.checkPending) {
      long delivered = CheckSeenData_E(buffer, n, real);
      CHECK_E(ts, 0);
      if (delivered < 0) continue;  // everything of this block was processed before
      return static_cast<unsigned long>(delivered);
    }
    state.newStream = 0;
    return n;
  }
}

long LogSource::CheckSeenData_E(char *buffer, unsigned long n, unsigned long real) {
  const bool trace = NetTraceEnabled(ts, OutputTypeLogSource);
  // The stream's first bytes: the block and the held bytes that follow it
  // in the buffer.
  const unsigned long available = real + heldAfterBlock_;
  sstring fullDigest;  // over kSeenDataChecksumSize bytes, computed once
  for (SeenDataRecord *seen : SeenData(ts)) {
    if (trace)
      LogSourceTrace(ts, "Checking this log data against checksum " + seen->checksum + ", size " +
                             UnsignedText(seen->checksumSize) + ", processed size " +
                             UnsignedText(seen->processedSize));
    if (available < seen->checksumSize) continue;
    sstring digest;
    if (seen->checksumSize == kSeenDataChecksumSize) {
      if (fullDigest.empty()) fullDigest = GetMD5Digest(buffer, kSeenDataChecksumSize);
      digest = fullDigest;
    } else {
      digest = GetMD5Digest(buffer, static_cast<unsigned long>(seen->checksumSize));
    }
    if (trace)
      LogSourceTrace(ts, "Got checksum of first " + UnsignedText(seen->checksumSize) + " bytes: " + digest);
    if (!state.updateRun || digest != seen->checksum) continue;

    // A stream seen before: its processed bytes are not delivered again.
    if (state.newStream || state.checksum.empty()) {
      state.checksum = digest;
      state.checksumSize = seen->checksumSize;
    }
    const uint64_t processed = seen->processedSize;
    LogSourceTrace(ts, "Detected previously seen log data; " + UnsignedText(processed) +
                           " bytes of this data has already been processed");
    // The rest of this stream is new data, never checked again: a log that
    // repeats its own first bytes further on is still read past them.
    state.newStream = 0;
    state.checkPending = 0;
    if (real < processed) {
      const uint64_t rest = processed - real;
      LogSourceTrace(ts, "Skipping " + UnsignedText(rest) + " bytes of this log data");
      uint64_t skipped = SkipBytes_E(state, rest);
      CHECK_E(ts, 0);
      state.bytesInStream += skipped;
      if (skipped < rest) {
        // The log begins as it did but has become shorter than what was
        // processed (cut back in place): nothing of it is read twice, and
        // its record moves to its new length when the stream ends.
        WarnLogShrank_E(processed, state.bytesInStream);
        CHECK_E(ts, 0);
        return -1;
      }
      LogSourceTrace(ts, "Done skipping " + UnsignedText(rest) + " bytes of this log data");
      return -1;
    }
    if (real == processed) {
      // Nothing new in this block; a line end the block carries belongs to
      // a last line delivered by the run that processed it.
      if (held_.empty()) lastStreamByte_ = '\n';
      if (processed > 0 && !IsLineEnd(buffer[processed - 1])) lineEndGiven_ = true;
      return -1;
    }
    unsigned long from = static_cast<unsigned long>(processed);
    // A line end written after a last line that the earlier run ended with
    // a line end of its own belongs to that line.
    if (from > 0 && !IsLineEnd(buffer[from - 1])) {
      if (buffer[from] == '\r') from++;
      if (from < real && buffer[from] == '\n' && (from == processed || buffer[from - 1] == '\r')) from++;
      if (from == real) return -1;  // the line end was all that was new
    }
    unsigned long left = n - from;
    std::memmove(buffer, buffer + from, left);
    return static_cast<long>(left);
  }
  if (state.newStream) {
    uint64_t size = available < kSeenDataChecksumSize ? available : kSeenDataChecksumSize;
    state.checksum = size == kSeenDataChecksumSize && !fullDigest.empty()
                         ? fullDigest
                         : GetMD5Digest(buffer, static_cast<unsigned long>(size));
    state.checksumSize = size;
  }
  state.checkPending = 0;
  state.newStream = 0;
  return static_cast<long>(n);
}

void LogSource::WarnLogShrank_E(uint64_t processed, uint64_t length) {
  LogSourceTrace(ts, "This log data is shorter than the part processed before; nothing of it is read again");
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(CurrentSourceName()));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM2", UnsignedText(length));
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM3", UnsignedText(processed));
  CHECK_E_VOID(ts);
  const char *text = ProcessDocPage_E(ts, "{WARNING_LOG_SOURCE_SHRANK}");
  CHECK_E_VOID(ts);
  if (text) WriteRunMessage(ts, OutputTypeErrors, text);
}

// --- The seen-data records.

sstring SeenDataPath(ThreadStruct &ts) {
  return DatabaseDirectoryInUse(ts) + kSeenDataFileName;
}

std::vector<SeenDataRecord *> &SeenData(ThreadStruct &ts) {
  ConfigStruct &config = *ts.config;
  if (!config.seenData) {
    config.seenData = new std::vector<SeenDataRecord *>;
    LoadSeenData(ts, *config.seenData);
  }
  return *config.seenData;
}

bool ReadSeenDataFile(const sstring &path, std::vector<SeenDataRecord *> &records, sstring &problem) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in) {
    problem = "it cannot be read";
    return false;
  }
  std::string line, lines[3];
  unsigned long record = 0;
  int filled = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines[filled++] = line;
    if (filled < 3) continue;
    filled = 0;
    record++;
    const std::string &size = lines[0], &processed = lines[1], &digest = lines[2];
    const char *wrong = nullptr;
    if (!IsSeenDataCount(size) || !IsSeenDataCount(processed))
      wrong = "a size is not a number";
    else if (SeenDataCount(size.c_str()) == 0 || SeenDataCount(size.c_str()) > kSeenDataChecksumSize)
      wrong = "a checksummed size is out of range";
    else if (digest.size() != 32 || digest.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      wrong = "a checksum is not 32 hexadecimal digits";
    if (wrong) {
      problem = sstring("record ") + UnsignedText(record) + ": " + wrong;
      return false;
    }
    records.push_back(
        new SeenDataRecord(digest.c_str(), SeenDataCount(size.c_str()), SeenDataCount(processed.c_str())));
  }
  if (in.bad()) {
    problem = "it cannot be read";
    return false;
  }
  if (filled) {
    problem = sstring("record ") + UnsignedText(record + 1) + " is cut short";
    return false;
  }
  return true;
}

void UpdateSeenChecksum_E(ThreadStruct &ts, const sstring &checksum, uint64_t checksumSize,
                          uint64_t processedSize) {
  if (NetTraceEnabled(ts, OutputTypeLogSource))
    LogSourceTrace(ts, "Updating checksum " + checksum + " (" + UnsignedText(checksumSize) +
                           " checksummed): " + UnsignedText(processedSize) + " bytes read so far");
  if (checksum.empty()) return;
  std::vector<SeenDataRecord *> &records = SeenData(ts);
  for (SeenDataRecord *record : records) {
    if (record->checksum == checksum) {
      record->processedSize = processedSize;
      return;
    }
  }
  records.push_back(new SeenDataRecord(checksum, checksumSize, processedSize));
}

void RebuildSeenInfo_E(ThreadStruct &ts) {
  if (!ts.config->seenData) return;
  sstring path = SeenDataPath(ts);
  if (path == kSeenDataFileName) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path);
    return;
  }
  sstring text;
  for (SeenDataRecord *record : *ts.config->seenData) {
    text += UnsignedText(record->checksumSize) + "\n" + UnsignedText(record->processedSize) + "\n" +
            record->checksum + "\n";
  }
  {
    // A run that read nothing new leaves the record as it is, without
    // rewriting it (and waiting for its sync).
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.is_open() && !stored.empty() && stored.size() == text.length() &&
        std::memcmp(stored.data(), text.c_str(), stored.size()) == 0)
      return;
  }
  // In the copy that a safe update or a rebuild works in, the record is
  // synced with the copy's other files before the copy is put in place.
  bool deferred = configHooks.DeferSyncToDatabaseCopy && configHooks.DeferSyncToDatabaseCopy(ts, path);
  SetPermissions(ts, PermissionOption(ts, "database_file_permissions"));
  if (deferred)
    WriteStringToFileUnsynced_E(ts, text, path);
  else
    WriteStringToFile_E(ts, text, path);
  SetPermissions(ts, PermissionOption(ts, "default_permissions"));
  CHECK_E_VOID(ts);
}

// --- The processed-file-name list.

bool AlreadyProcessedFile(ThreadStruct &ts, const sstring &name) {
  sstring *list = ProcessedFilenamesText_E(ts);
  CHECK_E(ts, false);
  sstring listed = ListedName(name);
  const char *separators[] = {"|!|", "&|&"};
  for (const char *before : separators)
    for (const char *after : separators)
      if (list->contains(before + listed + after)) return true;
  return false;
}

void ProcessingFile(ThreadStruct &ts, const sstring &name) {
  sstring *list = ProcessedFilenamesText_E(ts);
  CHECK_E_VOID(ts);
  if (list->empty()) *list = "|!|";
  *list += ListedName(name) + "|!|";
  LogSourceTrace(ts, "Processing file " + name);
}

// --- The global date of a file name.

void CheckGlobalDateFilenameRegexp_E(ThreadStruct &ts, const sstring &name) {
  GlobalsStruct &globals = *ts.globals;
  const sstring &expressionText = ts.config->global_date_filename_regular_expression;
  regex_t *expression = nullptr;
  {
    MutexLockHolder holder(ts, globals.globalDateFromFilenameLock);
    regex_t *&slot = globals.globalDateRegexps[kGlobalDateFilenameRegexpSlot];
    if (!slot && !expressionText.empty()) {
      slot = CompileRegexp_E(ts, expressionText);
      if (!slot) return;
    }
    expression = slot;
  }
  if (!expression) return;

  regmatch_t matches[2];
  int result;
  {
    MutexLockHolder regexpHolder(ts, regexpLock);
    result = regexec(expression, name.c_str(), 2, matches, 0);
  }
  if (result != 0) return;
  sstring date;
  if (matches[1].rm_so >= 0)
    date = name.substr(static_cast<unsigned long>(matches[1].rm_so),
                       static_cast<unsigned long>(matches[1].rm_eo - matches[1].rm_so));
  {
    MutexLockHolder holder(ts, globals.globalDateFromFilenameLock);
    globals.globalDateFromFilename = date;
  }
  LogSourceTrace(ts, "Global date from the file name " + name + ": " + date);
  if (globals.collectedEntries) {
    if (!logSourceHooks.ResetCollectedLogEntriesDate) {
      RaiseHookMissing(ts, "the log reader's collected entries", __FILE__, __LINE__);
      return;
    }
    logSourceHooks.ResetCollectedLogEntriesDate(ts);
    CHECK_E_VOID(ts);
  }
}

// --- Source selection.

LogSource *GetLogSource_E(ThreadStruct &ts, bool updateRun) {
  PostConfigSetupLog_E(ts);
  CHECK_E(ts, nullptr);
  std::vector<LogSourceInfo *> &entries = *ts.config->logSources;
  if (entries.empty()) {
    RAISE_ERROR(ts, "{ERROR_NO_LOG_SOURCE}");
    return nullptr;
  }
  if (entries.size() == 1) {
    LogSource *source = entries[0]->GetLogSource_E(ts, updateRun);
    CHECK_E(ts, nullptr);
    return source;
  }
  std::vector<LogSource *> *sources = new std::vector<LogSource *>;
  for (LogSourceInfo *entry : entries) {
    LogSource *source = entry->GetLogSource_E(ts, updateRun);
    if (ts.errorOccurred) {
      for (LogSource *made : *sources) delete made;
      delete sources;
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return nullptr;
    }
    sources->push_back(source);
  }
  return new MultipleLogSource(ts, sources, updateRun);
}
