// The line reader: cuts the byte stream of the run's log source into lines
// in place in one block buffer and decides what each line is (a
// continuation of the previous one, a format header, a global-date line, a
// comment, a line to skip, or a log entry).  Between lines it drives what
// has no thread of its own: one polling pass
// of the pending DNS look-ups and one consolidation step of the database.
//
// A line is terminated by a NUL written over its line end and never copied
// here (the entry copies it); only an unfinished line at the end of a block
// is moved, once, to the start of the buffer, which never grows.  What a
// line is by its start (LineKindOf) is the threaded road's too.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "logformat/log_file_format.h"
#include "logsource/log_source.h"
#include "logsource/log_source_hooks.h"
#include "processing/derived_fields.h"
#include "processing/hits.h"
#include "processing/log_entry.h"
#include "processing/parse_log_entry.h"
#include "processing/processing_hooks.h"
#include "processing/read_log.h"
#include "processing/read_log_internal.h"

namespace {

bool StartsWith(const char *line, const char *prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

bool Letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}


}  // namespace

const char *RunText(ThreadStruct &ts, const char *text) {
  LogProcessingState &state = ProcessingState(ts);
  if (!state.runTexts.empty() && state.runTexts.back() == text) return state.runTexts.back().c_str();
  state.runTexts.emplace_back(text);
  return state.runTexts.back().c_str();
}

bool FieldsLineFits(const char *fieldsLine, const std::vector<std::string> &names) {
  if (names.empty() || !StartsWith(fieldsLine, "#Fields:")) return true;
  std::string field;
  for (const char *p = fieldsLine + 8;; p++) {
    if (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
      field += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
      continue;
    }
    if (!field.empty() && std::find(names.begin(), names.end(), field) != names.end()) return true;
    field.clear();
    if (!*p) return false;
  }
}

LineKind LineKindOf(const char *line, unsigned long length, bool formatLines, const char **header,
                    std::string *date) {
  if (!length || !kLineKindStarts[static_cast<unsigned char>(line[0])]) return LineKind::kData;
  const std::string_view text(line, length);
  auto setHeader = [&](const char *kind) {
    if (header) *header = kind;
    return formatLines ? LineKind::kFormatHeader : LineKind::kDirective;
  };
  auto setDate = [&](std::string_view found) {
    if (date) date->assign(found);
    return LineKind::kGlobalDate;
  };
  // In Classify_E's order, by the first character.
  switch (line[0]) {
    case '!':
      if (text.starts_with("!!LOG_FORMAT") && formatLines) return setHeader("WebSTAR");
      return text.starts_with("!!") ? LineKind::kDirective : LineKind::kData;
    case 'f':
      return text.starts_with("format=") ? setHeader("Netscape") : LineKind::kData;
    case 'n':
      return text.starts_with("num") && length >= 4 &&
                     (line[3] == ';' || static_cast<unsigned char>(line[3]) == 0xF2)
                 ? setHeader("FW1")
                 : LineKind::kData;
    case '"':
      return text.find("\"Date\",\"Time\"") != std::string_view::npos ? setHeader("CSV") : LineKind::kData;
    case '#':
      if (text.starts_with("#Fields:") || text.starts_with("# Date\tTime")) return setHeader("W3C");
      if (formatLines && text.starts_with("#Date: "))
        return setDate(text.substr(7, std::min<size_t>(10, length - 7)));
      if (formatLines && text.starts_with("#Start-Date:\t"))
        return setDate(text.substr(13, std::min<size_t>(10, length - 13)));
      return LineKind::kDirective;
    case '-':
      if (text.starts_with("--- ") && length >= 23 && text.ends_with(" ---") && Letter(line[4]) &&
          Letter(line[5]) && Letter(line[6]) && Letter(line[7]) && Letter(line[8]) && Letter(line[9])) {
        const size_t blank = text.find(' ', 8);
        if (blank == std::string_view::npos) return setDate(text.substr(0, 8));
        std::string_view after = text.substr(blank + 1);
        return setDate(after.substr(0, std::min<size_t>(8, after.size())));
      }
      return LineKind::kData;
  }
  return LineKind::kData;
}

// Makes text the global date of the lines that follow.
void SetGlobalDate(ThreadStruct &ts, const char *text) {
  GlobalsStruct &globals = *ts.globals;
  LogProcessingState &state = ProcessingState(globals);
  globals.globalDate = text;
  state.currentGlobalDate.store(RunText(ts, text), std::memory_order_release);
}

// Takes a global date that the log source found in the name of the file it
// opened, and the file's name for the log file name field.
void AdoptSourceChanges_E(ThreadStruct &ts, LogSource *source) {
  GlobalsStruct &globals = *ts.globals;
  LogProcessingState &state = ProcessingState(globals);
  const char *name = source->CurrentSourceName();
  const char *current = state.currentSourceName.load(std::memory_order_relaxed);
  if (name && (!current || std::strcmp(current, name) != 0))
    state.currentSourceName.store(RunText(ts, name), std::memory_order_release);
  sstring fromName;
  {
    MutexLockHolder hold(ts, globals.globalDateFromFilenameLock);
    fromName = globals.globalDateFromFilename;
  }
  if (fromName.empty() || state.lastFilenameDate == fromName) return;
  state.lastFilenameDate = fromName;
  SetGlobalDate(ts, fromName.c_str());
  if (globals.collectedEntries) LogEntry::ResetCollectedLogEntriesDate(ts);
}

void ExpireCollectedEntries_E(ThreadStruct &ts, bool all) {
  GlobalsStruct &globals = *ts.globals;
  LogProcessingState &state = ProcessingState(globals);
  bool displaced = !state.displacedEntries.empty();
  if (!globals.collectedEntries && !displaced) return;
  if (!all) {
    long lifespan = ts.config->collected_entry_lifespan;
    uint64_t processed = state.processedEntries.load();
    if (lifespan == 0 || processed % static_cast<uint64_t>(lifespan) != 0) return;
    if (processed == state.lastExpiryCount && !displaced) return;
    state.lastExpiryCount = processed;
  }
  REQUIRE_PROCESSING_HOOK_VOID(ts, ExpireOldCollectedEntries_E, kExpiryMissing);
  logProcessingHooks.ExpireOldCollectedEntries_E(ts, all);
  CHECK_E_VOID(ts);
}

bool HandleGlobalDateLine_E(ThreadStruct &ts, const char *line) {
  GlobalsStruct &globals = *ts.globals;
  regex_t *expression = globals.globalDateRegexps[0];
  if (!expression) return false;
  regmatch_t matches[2];
  int status;
  {
    MutexLockHolder hold(ts, regexpLock);
    status = regexec(expression, line, 2, matches, 0);
  }
  if (status != 0) return false;
  std::string date;
  if (matches[1].rm_so >= 0)
    date.assign(line + matches[1].rm_so, static_cast<size_t>(matches[1].rm_eo - matches[1].rm_so));
  SetGlobalDate(ts, date.c_str());
  if (ProcessingTrace(ts, OutputTypeParsing)) {
    WriteProcessingTraceMessage_E(ts, OutputTypeParsing, "{MSG_GLOBAL_DATE_FOUND}", {date.c_str()});
    CHECK_E(ts, true);
  }
  if (globals.collectedEntries) LogEntry::ResetCollectedLogEntriesDate(ts);
  return true;
}

namespace {

// The reader's state over one run.
struct LineReader {
  ThreadStruct &ts;
  LogSource *source;
  char *buffer;
  bool detectOnly;
  ConfigStruct &c;
  LogProcessingState &state;
  unsigned long blockSize;
  char *dataEnd;
  char *lineStart;
  char *scan;
  char previous = 0;
  bool inQuotes = false;
  bool atEnd = false;
  bool detectionDone = false;
  bool joinLinefeedPending = false;
  // The line being cut outgrew the buffer: its bytes are dropped up to its
  // line end, and the line is rejected whole.
  bool overlongLine = false;
  uint64_t lineCounter = 0;
  // The file the last line cut came from (the source's name when it was
  // read) and the counter of its first line.
  const char *lineSource = nullptr;
  uint64_t sourceFirstLine = 1;
  unsigned long continuationOffset = 0;
  char *line = nullptr;
  unsigned long lineLength = 0;
  unsigned long linesSinceProgress = 0;

  LineReader(ThreadStruct &ts, LogSource *source, char *buffer, bool detectOnly)
      : ts(ts),
        source(source),
        buffer(buffer),
        detectOnly(detectOnly),
        c(*ts.config),
        state(ProcessingState(ts)),
        blockSize(
            static_cast<unsigned long>(ts.config->log_block_size > 0 ? ts.config->log_block_size : 65536)),
        dataEnd(buffer),
        lineStart(buffer),
        scan(buffer) {}

  // Only the reader counts lines: a plain add, not a locked one, which
  // would wait on every line for the stores of the line's copy.
  void CountLineRead() {
    state.linesRead.store(state.linesRead.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // A line of the log's own that holds no entry: read, and not an entry.
  void CountDirectiveLine() {
    CountLineRead();
    state.directiveLines.store(state.directiveLines.load(std::memory_order_relaxed) + 1,
                               std::memory_order_relaxed);
  }

  void Advance_E() {
    if (detectOnly || !logSourceHooks.DoAdvanceProgressBar_E) return;
    logSourceHooks.DoAdvanceProgressBar_E(ts, state.bytesRead.load() / 1000);
  }

  // Reads the next block behind the unfinished line; false at the end.
  bool Refill_E() {
    unsigned long kept = static_cast<unsigned long>(dataEnd - lineStart);
    if (lineStart != buffer) {
      std::memmove(buffer, lineStart, kept);
      scan = buffer + (scan - lineStart);
      lineStart = buffer;
      dataEnd = buffer + kept;
    }
    unsigned long room = blockSize - kept;
    unsigned long n = room > 0 ? source->Read_E(dataEnd, room) : 0;
    CHECK_E(ts, false);
    dataEnd += n;
    *dataEnd = '\0';
    if (n == 0) return false;
    AdoptSourceChanges_E(ts, source);
    CHECK_E(ts, false);
    if (!detectOnly && !ts.globals->scanLogInfo && logProcessingHooks.NoteDatabaseUse)
      logProcessingHooks.NoteDatabaseUse(ts, static_cast<int64_t>(std::time(nullptr)));
    state.bytesRead = state.bytesRead.load() + static_cast<double>(n);
    Advance_E();
    CHECK_E(ts, false);
    return true;
  }

  // Cuts the next line from scan on; line and lineLength describe it.
  void CutLine_E() {
    for (;;) {
      while (scan < dataEnd) {
        // Characters other than the line stops only pass by: a run of them
        // is skipped at once.  Quotes are stops only where they may hold
        // line ends.
        if (!joinLinefeedPending) {
          char *run = c.allow_newlines_inside_quotes ? NextLineStop<true>(scan, dataEnd)
                                                     : NextLineStop<false>(scan, dataEnd);
          if (run > scan) {
            previous = run[-1];
            scan = run;
            if (scan >= dataEnd) break;
          }
        }
        char ch = *scan;
        if (joinLinefeedPending) {
          joinLinefeedPending = false;
          if (ch == '\n' && previous == '\r') {
            *scan = ch = '$';
          }
        }
        if (ch == '"') inQuotes = !inQuotes;
        bool ends = false;
        if (ch == '\r' || ch == '\n') {
          ends = !(inQuotes && c.allow_newlines_inside_quotes) && !(ch == '\n' && previous == '\r');
        } else if (ch == '\0') {
          ends = true;
        }
        previous = ch;
        if (ends) {
          *scan = '\0';
          scan++;
          FinishLine();
          return;
        }
        scan++;
      }
      // The data in the buffer is used up before a line end.  A line that
      // fills the whole buffer is longer than any line the reader keeps:
      // what it holds of it is dropped and the rest passed over up to its
      // line end (never cut into lines of its own); a shorter one waits for
      // the rest of its bytes (a short read never splits a line).
      if (lineStart == buffer && static_cast<unsigned long>(dataEnd - buffer) >= blockSize)
        DropOverlongPart();
      if (!Refill_E()) {
        CHECK_E_VOID(ts);
        atEnd = true;
        FinishLine();
        return;
      }
    }
  }

  // What the buffer holds of a line longer than it goes; the cutting goes
  // on behind it.  Kept out of the cutting loop, which it would slow down.
  [[gnu::noinline]] void DropOverlongPart() {
    overlongLine = true;
    lineStart = scan = dataEnd = buffer;
    *dataEnd = '\0';
  }

  // The number of the line just cut in its own file.
  uint64_t FileLine() const { return lineCounter - sourceFirstLine + 1; }

  // A line longer than the buffer, rejected whole: it counts as a line
  // read and an entry processed, like a line the filters reject.
  [[gnu::noinline]] void RejectOverlongLine_E() {
    overlongLine = false;
    continuationOffset = 0;
    if (detectOnly) return;
    CountLineRead();
    state.processedEntries++;
    NoteRejectedLine(state, lineCounter, FileLine(), lineSource, LineRejection::kLongerThanBlock);
    if (ProcessingTrace(ts, OutputTypeFilters)) {
      WriteProcessingTraceMessage_E(ts, OutputTypeFilters, "{MSG_REJECT_LONG_LINE}",
                                    {std::to_string(lineCounter).c_str(), std::to_string(blockSize).c_str()});
      CHECK_E_VOID(ts);
    }
  }

  void FinishLine() {
    line = lineStart;
    lineLength = static_cast<unsigned long>(scan - lineStart);
    if (lineLength > 0 && line[lineLength - 1] == '\0') lineLength--;
    line[lineLength] = '\0';
    lineStart = scan;
    while (line[0] == '\n' && line[1] != '\0') {
      line++;
      lineLength--;
    }
    while (lineLength > 0 && (line[lineLength - 1] == '\r' || line[lineLength - 1] == '\n'))
      line[--lineLength] = '\0';
  }

  // Joins the line with the next when the continuation expression matches
  // it; true when it did (the pass starts again).
  bool Continuation_E() {
    const sstring &expression = c.ignore_newlines_after_log_line_regexp;
    if (expression.empty()) return false;
    if (!ts.newlineRegex) {
      ts.newlineRegex = CompileRegexp_E(ts, expression);
      if (!ts.newlineRegex) return false;
    }
    if (continuationOffset > lineLength) continuationOffset = 0;
    int status;
    {
      MutexLockHolder hold(ts, regexpLock);
      status = regexec(ts.newlineRegex, line + continuationOffset, 0, nullptr, 0);
    }
    if (status != 0 || atEnd) {
      continuationOffset = 0;
      return false;
    }
    // The line end bytes between this line's text and the next line's
    // become "$"; the next pass goes on cutting the same line.
    for (char *p = line + lineLength; p < lineStart; p++)
      if (*p == '\r' || *p == '\n' || *p == '\0') *p = '$';
    joinLinefeedPending = previous == '\r';
    continuationOffset = lineLength;
    lineStart = line;
    return true;
  }

  bool FieldsLine() const { return StartsWith(line, "#Fields:") || StartsWith(line, "# Date\tTime"); }

  // A log whose header blocks name its fields may name more of them in a
  // later block (IIS starts a new block when its logged fields change):
  // the wizard's reading of such a log goes on to its end for those lines.
  bool ReadsLaterFieldsLines() const {
    return c.log_data_type == "generic_w3c" && !c.ignore_format_lines && c.interview_page == "structure";
  }

  // The detection steps of a detection run; true when the run is done.
  bool Detection_E() {
    if (detectionDone) return true;
    GlobalsStruct &globals = *ts.globals;
    if (globals.detectedLogFormats && globals.detectedSyslogFormats) {
      DetectLogLineFormat(ts, line);
      CHECK_E(ts, true);
    }
    if (ts.autodetectLineNumber > ts.maxAutodetectLines) detectionDone = true;
    ts.autodetectLineNumber++;
    if (c.log_field_separator == " " && std::strchr(line, '\t')) {
      c.log_field_separator = "\t";
      SetStringConfigVar_E(ts, "log_field_separator", 0, "\t");
      CHECK_E(ts, true);
    }
    return false;
  }

  void TraceLine_E(OutputType type, const char *key, std::initializer_list<const char *> params) {
    if (!ProcessingTrace(ts, type)) return;
    WriteProcessingTraceMessage_E(ts, type, key, params, line);
  }

  // Hands a header to the log formats (after the workers fell idle: the
  // log fields change under them).
  void FormatHeader_E(const char *kind) {
    // The entries read before the format line are marked with its fields.
    EndAcceptedBatch_E(ts);
    CHECK_E_VOID(ts);
    HandleFormatLine_E(ts, line, kind);
    CHECK_E_VOID(ts);
  }

  // Classifies a line; true when it is a data line.  Sets detectionDone
  // for the headers that end a detection run.
  bool Classify_E() {
    const bool formatLines = !c.ignore_format_lines;
    const bool firstLine = lineCounter == 1;
    if (!kLineKindStarts[static_cast<unsigned char>(line[0])] &&
        !(firstLine && detectOnly && ts.csvLogFile) && !ts.globals->globalDateRegexps[0])
      return true;
    if (StartsWith(line, "!!LOG_FORMAT") && formatLines) {
      FormatHeader_E("WebSTAR");
      return false;
    }
    if (StartsWith(line, "!!")) {
      TraceLine_E(OutputTypeLogSource, "{MSG_SKIPPING_WEBSTAR_HEADER_LINE}", {""});
      return false;
    }
    if (StartsWith(line, "format=")) {
      if (formatLines) {
        FormatHeader_E("Netscape");
        if (detectOnly) detectionDone = true;
      }
      return false;
    }
    if (FieldsLine()) {
      if (formatLines && !detectOnly && !FieldsLineFits(line, state.formatFieldNames)) {
        RAISE_ERROR_PARAMS(ts, "{ERROR_FIELDS_LINE_DOES_NOT_FIT_FORMAT}", std::to_string(lineCounter).c_str(),
                           c.log_file_format);
        return false;
      }
      if (formatLines) FormatHeader_E("W3C");
      return false;
    }
    if (StartsWith(line, "num") && lineLength >= 4 &&
        (line[3] == ';' || static_cast<unsigned char>(line[3]) == 0xF2)) {
      if (formatLines) {
        FormatHeader_E("FW1");
        if (detectOnly) detectionDone = true;
      }
      return false;
    }
    if (line[0] == '"' && std::strstr(line, "\"Date\",\"Time\"")) {
      if (formatLines) {
        FormatHeader_E("CSV");
        if (detectOnly) detectionDone = true;
      }
      return false;
    }
    if (firstLine && detectOnly && ts.csvLogFile) {
      if (formatLines) {
        FormatHeader_E("CSV GENERIC");
        detectionDone = true;
      }
      return false;
    }
    if (formatLines && StartsWith(line, "#Date: ")) {
      SetGlobalDate(ts, std::string(line + 7, std::min<unsigned long>(10, lineLength - 7)).c_str());
      return false;
    }
    if (formatLines && StartsWith(line, "#Start-Date:\t")) {
      SetGlobalDate(ts, std::string(line + 13, std::min<unsigned long>(10, lineLength - 13)).c_str());
      return false;
    }
    if (StartsWith(line, "--- ") && lineLength >= 23 && std::strcmp(line + lineLength - 4, " ---") == 0 &&
        Letter(line[4]) && Letter(line[5]) && Letter(line[6]) && Letter(line[7]) && Letter(line[8]) &&
        Letter(line[9])) {
      const char *blank = std::strchr(line + 8, ' ');
      std::string date =
          blank ? std::string(blank + 1, std::min<size_t>(8, std::strlen(blank + 1))) : std::string(line, 8);
      SetGlobalDate(ts, date.c_str());
      return false;
    }
    if (ts.globals->globalDateRegexps[0]) {
      bool matched = HandleGlobalDateLine_E(ts, line);
      CHECK_E(ts, false);
      if (matched) return false;
    }
    if (line[0] == '#') {
      TraceLine_E(OutputTypeLogSource, "{MSG_SKIPPING_COMMENT_LINE}", {line});
      return false;
    }
    return true;
  }

  // A data line: skipped, or given to the pipeline.
  void DataLine_E() {
    if (detectOnly) return;
    const long skip = c.skip_log_entries;
    if (skip != 0 && !c.filter_before_skipping && (lineCounter - 1) % static_cast<uint64_t>(skip + 1) != 0) {
      TraceLine_E(OutputTypeFilters, "{MSG_SKIPPING_SLE_LINE}",
                  {std::to_string(lineCounter).c_str(), std::to_string(skip).c_str(), ""});
      return;
    }
    if (lineCounter <= static_cast<uint64_t>(c.skip_first_log_entries > 0 ? c.skip_first_log_entries : 0)) {
      TraceLine_E(
          OutputTypeFilters, "{MSG_SKIPPING_SLFE_LINE}",
          {std::to_string(lineCounter).c_str(), std::to_string(c.skip_first_log_entries).c_str(), ""});
      return;
    }
    TraceLine_E(OutputTypeParsing, "{MSG_PROCESSING_LINE}", {});
    CHECK_E_VOID(ts);
    LogEntry *entry = GetLogEntryFromPool(ts);
    if (!entry) {
      if (!ts.errorOccurred) RAISE_INTERNAL_ERROR(ts);
      return;
    }
    // The rest of the reset is the cutting thread's (ProcessFreshLogEntry_E).
    entry->ResetLine(ts, line, lineLength);
    entry->lineNumber = lineCounter;
    entry->fileLineNumber = FileLine();
    if (ts.errorOccurred) {
      ReturnLogEntryToPool(ts, entry);
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return;
    }
    CountLineRead();
    EnterPipeline(ts);
    ProcessFreshLogEntry_E(ts, entry);
    CHECK_E_VOID(ts);
  }

  void Run_E() {
    state.processedEntries = 0;
    state.bytesRead = 0;
    if (!detectOnly) {
      if (std::ostream *out = ProcessingTrace(ts, OutputTypeLogSource)) {
        WriteTimeStampPrefix(ts, *out);
        *out << state.readingMessage.c_str() << "\n" << std::ends;
        out->flush();
      }
      if (logSourceHooks.StartProgressBar) {
        sstring title = source->ProgressBarTitle_E();
        CHECK_E_VOID(ts);
        double total = source->TotalSize_E();
        CHECK_E_VOID(ts);
        logSourceHooks.StartProgressBar(ts, title, total / 1000);
      }
      Advance_E();
      CHECK_E_VOID(ts);
    }
    source->Open_E();
    CHECK_E_VOID(ts);
    *dataEnd = '\0';
    bool gotData = Refill_E();
    CHECK_E_VOID(ts);
    if (!gotData && !state.updating && !c.allow_empty_log_source) {
      RAISE_ERROR(ts, "{ERROR_NO_DATA_IN_LOG_SOURCE}");
      return;
    }
    atEnd = !gotData;

    for (;;) {
      if (atEnd && lineStart >= dataEnd) break;
      if (!detectOnly) {
        if (c.look_up_ip_numbers && !ts.pendingDNSLookups->empty()) {
          DNSLookupStep_E(ts);
          CHECK_E_VOID(ts);
        }
        if (!ts.globals->scanLogInfo && state.buildingDatabase && logProcessingHooks.DoConsolidationStep_E) {
          bool done = false;
          logProcessingHooks.DoConsolidationStep_E(ts, done);
          CHECK_E_VOID(ts);
        }
      }
      lineCounter++;
      inQuotes = false;
      CutLine_E();
      CHECK_E_VOID(ts);
      // Lines are numbered in their own file too: a new file's first line
      // is cut once the first block of it has been read.
      if (const char *name = state.currentSourceName.load(std::memory_order_relaxed); name != lineSource)
          [[unlikely]] {
        lineSource = name;
        sourceFirstLine = lineCounter;
      }
      if (overlongLine) [[unlikely]] {
        RejectOverlongLine_E();
        CHECK_E_VOID(ts);
        continue;
      }
      bool joined = Continuation_E();
      CHECK_E_VOID(ts);
      if (joined) continue;
      ExpireCollectedEntries_E(ts, false);
      CHECK_E_VOID(ts);
      if (!detectOnly && ++linesSinceProgress >= 4096) {
        linesSinceProgress = 0;
        Advance_E();
        CHECK_E_VOID(ts);
      }
      if (lineLength == 0 && atEnd) break;
      if (detectOnly) {
        bool done = Detection_E();
        CHECK_E_VOID(ts);
        if (done && !ReadsLaterFieldsLines()) return;
        // Past the detection lines only the log's later "#Fields:" lines
        // are read: every field a block names is a field of the log.
        if (done && !FieldsLine()) continue;
      }
      bool data = Classify_E();
      CHECK_E_VOID(ts);
      if (data) {
        DataLine_E();
        CHECK_E_VOID(ts);
      } else if (!detectOnly) {
        CountDirectiveLine();
      }
      if (detectOnly && detectionDone && !ReadsLaterFieldsLines()) return;
      if (RunFailed(ts)) return;
    }
    if (detectOnly) return;
    Finish_E();
  }

  void Finish_E() {
    // Every collected entry left is expired and counted.
    ExpireCollectedEntries_E(ts, true);
    CHECK_E_VOID(ts);
    while (!ts.pendingDNSLookups->empty()) {
      current_time = static_cast<int64_t>(std::time(nullptr));
      WaitForDNSAnswers(ts, 100);
      DNSLookupStep_E(ts);
      CHECK_E_VOID(ts);
      ResetTempString(ts);
    }
    EndAcceptedBatch_E(ts);
  }
};

}  // namespace

void ReadLogLines_E(ThreadStruct &ts, LogSource *source, char *buffer, bool detectOnly) {
  StartDerivedFieldCacheEpoch();
  // Every entry carries the global date in force when its line was read,
  // from the first line on: the threads that parse the entries never read
  // the one the reader changes at the next date line.
  if (!ts.globals->globalDate.empty() && !ProcessingState(ts).currentGlobalDate.load()) {
    const std::string inForce = ts.globals->globalDate.c_str();
    SetGlobalDate(ts, inForce.c_str());
  }
  LineReader reader(ts, source, buffer, detectOnly);
  reader.Run_E();
  if (ts.errorOccurred) RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
}
