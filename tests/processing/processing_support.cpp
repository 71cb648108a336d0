#include <cstring>
#include <mutex>
#include <sstream>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "logfilter/log_filter.h"
#include "logformat/log_field_info.h"
#include "logformat/log_file_format.h"
#include "logsource/log_source_hooks.h"
#include "options/derived_log_fields.h"
#include "options/log_date_formats.h"
#include "processing/parse_log_entry.h"
#include "processing/processing_hooks.h"
#include "processing/read_log_internal.h"
#include "processing_fixture.h"

namespace processing_test {

// The hooks are functions without captures, so they reach a test's results through this one
// object. It outlives each context.
Recorder &Recorded() {
  static Recorder recorder;
  return recorder;
}

namespace {

// Held while a call count or a marked entry is added, so that hooks on several threads do not
// change a container at once. The accessors of ProcessingContext take no lock: use them after the
// run has returned.
std::mutex recorderLock;

// A name not seen before starts at zero, so its first call gives 1. The mutex is not recursive; do
// not call this while holding it.
void Count(const char *name) {
  std::lock_guard<std::mutex> hold(recorderLock);
  Recorded().calls[name]++;
}

// The parsing pass and the log-filter pass as the pipeline needs them.
LogFilterResult StandInFilter_E(ThreadStruct &ts, LogEntry &entry, bool parsing) {
  if (parsing) {
    // The expression is skipped for an entry already parsed. An error or a mismatch rejects the
    // entry before a parsing filter sees its fields.
    if (!entry.regexpParsed) entry.ParseWithRegexp_E(ts);
    if (ts.errorOccurred) return kReject;
    if (entry.regexpMismatch) return kReject;
  }
  LogFilterResult result = RunLogFilterList_E(ts, entry, parsing);
  if (ts.errorOccurred) return kReject;
  // No filter decided. The entry is then accepted as a page view, except in the parsing pass of a
  // profile that parses only with filters, where an entry that no filter took is rejected.
  if (result == kGotoNextFilter) {
    if (parsing && ts.config->parse_only_with_filters) return kReject;
    result = kAcceptAsPageView;
  }
  entry.filterResult = result;
  return result;
}

// Values are copied into strings in the order of the recorded names, which gives MarkedField its
// index. If a value cannot be had, the entry is not recorded at all. The lock is taken only for
// the final push, not for the field lookups.
void StandInMarkHits_E(ThreadStruct &ts, LogEntry &entry, bool, LogFilterResult result) {
  MarkedEntry marked{entry.line, {}, result};
  for (const std::string &name : Recorded().recordedFields) {
    long field = -1;
    std::vector<LogFieldInfo *> &fields = LogFields(ts);
    for (size_t i = 0; i < fields.size(); i++)
      if (fields[i]->name == name.c_str()) field = static_cast<long>(i);
    const char *value = entry.GetFieldByLogFieldNum_E(ts, field);
    if (ts.errorOccurred) return;
    marked.fields.push_back(value);
  }
  std::lock_guard<std::mutex> hold(recorderLock);
  Recorded().marked.push_back(marked);
}

// Expiry at the end of the log: every collected entry is accepted as it
// stands.
std::vector<LogEntry *> *expiring = nullptr;

void StandInExpire_E(ThreadStruct &ts, bool all) {
  Count("ExpireOldCollectedEntries_E");
  // A call that does not ask for every entry is counted and changes nothing.
  if (!all) return;
  std::vector<LogEntry *> entries;
  // The callback below captures nothing, so it finds the local list through this pointer, which is
  // good only during this call.
  expiring = &entries;
  ForEachCollectedEntry(
      *ts.globals,
      [](ThreadStruct &, LogEntry &entry) {
        entry.collected = false;
        expiring->push_back(&entry);
      },
      ts);
  // The entries are listed first and the map is emptied second, so the map no longer refers to
  // them when they go on down the pipeline.
  ForgetCollectedEntryMap(*ts.globals);
  for (LogEntry *entry : entries) {
    EnterPipeline(ts);
    AcceptLogEntry_E(ts, entry, kAcceptAsPageView);
    if (ts.errorOccurred) return;
  }
}

void RegisterStandIns() {
  logProcessingHooks.Filter_E = StandInFilter_E;
  logProcessingHooks.ProcessAfterFiltering_E = [](ThreadStruct &, LogEntry &) {};
  logProcessingHooks.MarkHits_E = StandInMarkHits_E;
  logProcessingHooks.ExpireOldCollectedEntries_E = StandInExpire_E;
  logProcessingHooks.CreateAllDatabases_E = [](ThreadStruct &) { Count("CreateAllDatabases_E"); };
  logProcessingHooks.DoConsolidationStep_E = [](ThreadStruct &, bool &done) {
    // Set on the first call, so a caller that repeats until done makes one step.
    done = true;
    Count("DoConsolidationStep_E");
  };
  // The stand-in database keeps no run marks.
  logProcessingHooks.NoteDatabaseUse = nullptr;
  logProcessingHooks.SetProfileFileTime = nullptr;
  logProcessingHooks.SetItemTablesPrivate = nullptr;
  logProcessingHooks.ClearConsolidationFinished = nullptr;
  logProcessingHooks.WriteDBMemoryBuffers_E = [](ThreadStruct &) { Count("WriteDBMemoryBuffers_E"); };
  logProcessingHooks.WriteDatabaseData_E = [](ThreadStruct &, bool) { Count("WriteDatabaseData_E"); };
  logProcessingHooks.WriteDatabaseIndices_E = [](ThreadStruct &) { Count("WriteDatabaseIndices_E"); };
  logProcessingHooks.AddSubitem_E = [](ThreadStruct &, long, unsigned long, unsigned long) {
    Count("AddSubitem_E");
  };
  logProcessingHooks.ItemLevel_E = [](ThreadStruct &, long, const char *value) {
    long level = 0;
    // The level is the number of slashes: "/a/b.html" gives 2, a value without a slash gives 0.
    for (const char *p = value; *p; p++) level += *p == '/';
    return level;
  };
  configHooks.GetNumFromItem_E = [](ThreadStruct &, long, const char *) -> unsigned long { return 2; };
  logSourceHooks.StartProgressBar = [](ThreadStruct &, const sstring &, double) {};
  logSourceHooks.DoAdvanceProgressBar_E = [](ThreadStruct &, double) {};
  logSourceHooks.FinishProgressBar_E = [](ThreadStruct &) {};
  logSourceHooks.ProcessedFilenames = [](ThreadStruct &) {
    // Static because the caller receives a pointer to it, which must stay good after the call.
    static sstring names;
    return &names;
  };
}

void RegisterOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterLogSourceHooks();
  RegisterLogFilterHooks();
  RegisterLogEntryHooks();
  RegisterLogProcessingHooks();
}

}  // namespace

TextLogSource::TextLogSource(ThreadStruct &ts, std::string text, unsigned long chunk)
    : LogSource(ts), text_(std::move(text)), chunk_(chunk) {}

void TextLogSource::Open_E() {
  position_ = 0;
  ResetBlockReader();
}

unsigned long TextLogSource::ReadRaw_E(LogSourceStreamState &, char *buffer, unsigned long length) {
  // The smallest of the room, the chunk and the rest of the text. Ten bytes with a chunk of 4
  // arrive as 4, 4 and 2. The position never passes the end, so the subtraction cannot wrap.
  unsigned long n =
      std::min<unsigned long>({length, chunk_, static_cast<unsigned long>(text_.size() - position_)});
  std::memcpy(buffer, text_.data() + position_, n);
  position_ += n;
  // Set with the last bytes, not by a later empty read; an empty text sets it on its first read.
  if (position_ >= text_.size()) endOfData = 1;
  return n;
}

ProcessingContext::ProcessingContext() {
  RegisterOnce();
  RegisterStandIns();
  Recorded() = Recorder();
  config().verbosityMask = 0;
}

ProcessingContext::~ProcessingContext() {
  // The stream must be put back while trace_ still exists, or the thread structure would point at
  // a destroyed member.
  if (savedOutput_) ts().outputStream = savedOutput_;
  ReleaseRunEntries(ts());
}

// Each step builds on the one before, so the first error ends the method. The assertion returns
// from here only; the calling test goes on, marked as failed.
void ProcessingContext::Set(const std::string &text) {
  base_.Set(text);
  LogFieldsChanged_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  SetupDatabaseFields_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  PostConfigSetupLog_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
}

void ProcessingContext::Fields(const std::vector<std::string> &rows) {
  std::string logFields = "log_field_info\n  standard\n";
  std::string databaseFields = "database_field_info\n  standard\n";
  for (const std::string &row : rows) {
    std::istringstream words(row);
    std::string name;
    words >> name;
    int count = 0;
    std::string word;
    while (words >> word) count++;
    // A row with up to three words after the name gets the remaining columns added; a longer row
    // is used as written. The name is the first word, so it cannot contain a space.
    logFields += "  " + row + (count <= 3 ? " \"\" false false false collapsed" : "") + "\n";
    databaseFields += "  " + name + " 0 0 false \"\"\n";
  }
  logFields += "  field_end\n";
  databaseFields += "  field_end\n";
  Set(logFields + databaseFields);
}

long ProcessingContext::FieldNum(const std::string &name) {
  std::vector<LogFieldInfo *> &fields = LogFields(ts());
  for (size_t i = 0; i < fields.size(); i++)
    if (fields[i]->name == name.c_str()) return static_cast<long>(i);
  return -1;
}

void ProcessingContext::Record(const std::vector<std::string> &names) {
  Recorded().recordedFields = names;
}

LogEntry &ProcessingContext::Entry(const std::string &line) {
  LogEntry *entry = TakeLogEntryFromPool_E(ts(), line.c_str());
  EXPECT_NE(entry, nullptr) << TakeError();
  return *entry;
}

std::string ProcessingContext::Field(LogEntry &entry, const std::string &name) {
  long field = FieldNum(name);
  EXPECT_GE(field, 0) << name;
  const char *value = entry.GetFieldByLogFieldNum_E(ts(), field);
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  return value;
}

std::string ProcessingContext::ReadText(const std::string &text, unsigned long chunk, bool detect) {
  LogProcessingState &state = ProcessingState(ts());
  state.buildingDatabase = true;
  state.detectOnly = detect;
  // At most 20 entries are made: a pool size of 8 gives 8, one of 1000 gives 20.
  for (long i = 0; i < config().log_entry_pool_size && i < 20; i++) {
    LogEntry *entry = NewPooledEntry_E(ts(), "");
    if (!entry) return TakeError();
    ReturnLogEntryToPool(ts(), entry);
  }
  CompileGlobalDateExpression_E(ts());
  if (ts().errorOccurred) return TakeError();
  TextLogSource source(ts(), text, chunk);
  state.logSource = &source;
  unsigned long block = static_cast<unsigned long>(config().log_block_size);
  char *buffer = static_cast<char *>(quarvel_malloc_E(ts(), block + 1, "test block"));
  ReadLogLines_E(ts(), &source, buffer, detect);
  // Errors are flags, not exceptions, so this cleanup also runs after a failed read. The state
  // must let go of the source before the local object ends.
  quarvel_free(buffer);
  state.logSource = nullptr;
  return TakeError();
}

std::string ProcessingContext::ReadLog(bool build, bool update) {
  ReadLog_E(ts(), build, false, update);
  return TakeError();
}

std::vector<std::string> ProcessingContext::MarkedLines() {
  std::vector<std::string> lines;
  for (const MarkedEntry &entry : Recorded().marked) lines.push_back(entry.line);
  return lines;
}

// An entry without a value n gives "", so the result stays in step with MarkedLines.
std::vector<std::string> ProcessingContext::MarkedField(size_t n) {
  std::vector<std::string> values;
  for (const MarkedEntry &entry : Recorded().marked)
    values.push_back(n < entry.fields.size() ? entry.fields[n] : "");
  return values;
}

std::string ProcessingContext::TakeError() {
  if (!ts().errorOccurred) return std::string();
  RegisterError(ts());
  // Copied before the reset below.
  std::string message = ts().errorMessage.c_str();
  ResetErrorStream(ts());
  return message;
}

void ProcessingContext::Trace(unsigned long mask) {
  config().verbosityMask |= mask;
  // Saved only once; a second call would otherwise save trace_ as the stream to restore.
  if (!savedOutput_) savedOutput_ = ts().outputStream;
  ts().outputStream = &trace_;
}

// Zero bytes are dropped so that they cannot break up a text search. Reading does not empty the
// trace: a later call returns it from the start again.
std::string ProcessingContext::TraceText() {
  std::string text = trace_.str();
  std::string clean;
  for (char c : text)
    if (c != '\0') clean += c;
  return clean;
}

}  // namespace processing_test
