#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <list>
#include <set>

#include "config/config_hooks.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "control/default_structured_options.h"
#include "control/init.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/hooks.h"
#include "core/name_tables.h"
#include "core/temp_string.h"
#include "database/database.h"
#include "database/database_info.h"
#include "database/hits.h"
#include "database/itemnums.h"
#include "database/write_database.h"
#include "database/xref_group.h"
#include "fixtures/english_dictionary.h"
#include "hits_fixture.h"
#include "language/language_hooks.h"
#include "language/language_module.h"
#include "logfilter/log_filter.h"
#include "logformat/log_field_info.h"
#include "logformat/logformat_hooks.h"
#include "options/field_roles.h"
#include "options/log_date_formats.h"
#include "options/option_catalogue.h"
#include "options/post_config.h"
#include "processing/read_log.h"
#include "reports/view.h"

namespace hits_test {

namespace {

// The profile being tested (one at a time).
HitsProfile *current = nullptr;

// The registrations the process entry makes, once per test program.
void RegisterEverything() {
  static bool done = false;
  if (done) return;
  done = true;
  InitializeTrueGlobals();
  RegisterConfigHooks();
  RegisterOptionCatalogue();
  RegisterLanguageHooks();
  RegisterInitHooks();
  RegisterLogFormatHooks();
  RegisterLogFilterHooks();
  RegisterLogEntryHooks();
  RegisterDatabase();
  // The default views of a profile in the older layout.
  RegisterViewHooks();
  RegisterEmptyStructuredOptionWriters();
  RegisterHitsHooks();
}

// Log field n of the line: the tab-separated column its index names.
void ComputeColumn(ThreadStruct &ts, LogEntry &entry, long field) {
  // The visitor id is read from column 4 whatever its index says. In "/a.html\t15/Jan/2026
  // 10:00:00\th\tv1\t1" the loop below passes three tabs and stops at v1. A field with no positive
  // column, or a line with too few columns, is left without a stored value.
  long column = (*ts.config->logFields)[static_cast<size_t>(field)]->index;
  if (field == LogFieldNum(*ts.globals, kVisitorIdLogField)) column = 4;
  if (column <= 0) return;
  const char *start = entry.line;
  for (long i = 1; i < column; i++) {
    start = std::strchr(start, '\t');
    if (!start) return;
    start++;
  }
  const char *end = std::strchr(start, '\t');
  std::string value(start, end ? static_cast<size_t>(end - start) : std::strlen(start));
  entry.StoreField_E(ts, field, value.c_str());
}

void RecordHandOver(ThreadStruct &ts, LogEntry *entry, LogFilterResult result, bool toDNS) {
  // The line is recorded before the entry can go back to the pool. A collected entry is not
  // returned here; the destructor releases those.
  current->handedOn.push_back({entry->line, result, toDNS});
  if (!entry->collected) ReturnLogEntryToPool(ts, entry);
}

// The first three hooks are filled just when they are empty, so a real registration wins. The
// later ones are replaced in every case.
void RegisterStandIns() {
  // The tokenizer's index map belongs to the line splitting, which the
  // column stand-in below replaces.
  if (!configHooks.ComputeSubindexing_E) configHooks.ComputeSubindexing_E = [](ThreadStruct &) {};
  if (!logFormatHooks.CompileLogFilters_E) logFormatHooks.CompileLogFilters_E = CompileAllLogFilters_E;
  if (!logFormatHooks.FiltersUseField)
    logFormatHooks.FiltersUseField = [](ThreadStruct &, bool, const sstring &) { return false; };
  logEntryFieldHooks.ComputeField_E = ComputeColumn;
  logEntryFieldHooks.PostProcessField_E = nullptr;
  logEntryFieldHooks.LogFieldSources = [](LogFieldInfo *field, long &first, long &second) {
    first = field->derivedFrom;
    second = field->derivedFrom2;
  };
  entryStageHooks.LineMatchesLogFormat_E = [](ThreadStruct &, LogEntry &entry) {
    return std::strncmp(entry.line, "#nomatch", 8) != 0;
  };
  entryStageHooks.GetDateTimeTimeT_E = [](ThreadStruct &ts, LogEntry &entry) -> int64_t {
    const char *value = entry.GetFieldByLogFieldNum_E(ts, LogFieldNum(*ts.globals, kDateTimeLogField));
    if (ts.errorOccurred) return 0;
    return DateTimeToTimeT_E(ts, value);
  };
  entryStageHooks.DateRangeActive = [](ThreadStruct &ts) {
    // The comparison is by text, so the range counts as inactive just when both options hold
    // exactly these strings.
    return ts.config->reject_entries_before != "01/Jan/1970 00:00:00" ||
           ts.config->reject_entries_after != "01/Jan/2100 00:00:00";
  };
  entryStageHooks.CaptureScreenInfoRequest_E = [](ThreadStruct &, LogEntry &) { current->screenCaptures++; };
  // The clock the collected entries of this build stamp with.
  entryStageHooks.ProcessedEntries = [](ThreadStruct &ts) {
    return static_cast<uint64_t>(ts.globals->entriesRead);
  };
  entryStageHooks.AcceptLogEntry_E = [](ThreadStruct &ts, LogEntry *entry, LogFilterResult result) {
    RecordHandOver(ts, entry, result, false);
  };
  entryStageHooks.SubmitForDNSLookup_E = [](ThreadStruct &ts, LogEntry *entry) {
    RecordHandOver(ts, entry, entry->filterResult, true);
  };
  entryStageHooks.TakeDisplacedCollectedEntries = nullptr;
}

}  // namespace

HitsProfile::HitsProfile(const std::string &options, const std::string &structure) {
  RegisterEverything();
  savedStageHooks_ = entryStageHooks;
  savedConfigHooks_ = configHooks;
  savedLogFormatHooks_ = logFormatHooks;
  savedFieldHooks_ = logEntryFieldHooks;
  // Keeping the previous pointer lets one profile live inside another, provided they are destroyed
  // in reverse order.
  previous_ = current;
  current = this;
  RegisterStandIns();
  std::filesystem::create_directories(directory_.path() + "/info");
  SetLogAnalysisInfoDirectory((directory_.path() + "/info/").c_str());
  config_ = new ConfigStruct();
  globals_ = new GlobalsStruct(config_);
  thread_ = new ThreadStruct(*globals_, *config_);
  ThreadStruct &t = *thread_;
  globals_->languageModule = test_files::English(t);
  ConfigInit(t);
  ConfigDefaults_E(t);
  EXPECT_FALSE(t.errorOccurred) << TakeError();
  std::string text = structure + " database_directory \"" + databaseDirectory() + "\" " + options;
  ReadConfigString_E(t, text.c_str(), "test profile", ConfigTypeInternal);
  EXPECT_FALSE(t.errorOccurred) << TakeError();
  CopyConfigToGlobals_E(t);
  EXPECT_FALSE(t.errorOccurred) << TakeError();
  PostConfigSetupLog_E(t);
  EXPECT_FALSE(t.errorOccurred) << TakeError();
  config_->config_name = "hits test";
  config_->configuration_mode = "create_database";
  config_->verbosityMask = 0;
}

// The order matters: entries go back while the thread and the pool exist, the views go before the
// thread, and globals and config outlive the database cleanup that uses them. The hooks are
// restored last, so the teardown still runs with this profile's own.
HitsProfile::~HitsProfile() {
  if (savedOutput_) thread_->outputStream = savedOutput_;
  ReleaseCollectedEntries(*thread_);
  // Entries a test still holds go back, once each, so the pool frees them.
  const std::vector<LogEntry *> &pool = ProcessingState(*globals_).pool;
  // An entry that RecordHandOver already returned is in this set, so its insert fails and it is
  // not returned twice. The same holds for an entry that the pool lent out twice and that stands
  // twice in taken_.
  std::set<LogEntry *> pooled(pool.begin(), pool.end());
  for (LogEntry *entry : taken_)
    if (pooled.insert(entry).second) ReturnLogEntryToPool(*thread_, entry);
  DeleteLogEntryPool(*globals_);
  globals_->languageModule = nullptr;
  ClearViews_E(*globals_);
  delete config_->views;
  config_->views = nullptr;
  delete thread_;
  CleanupDatabase_E(*globals_);
  delete globals_;
  delete config_;
  entryStageHooks = savedStageHooks_;
  configHooks = savedConfigHooks_;
  logFormatHooks = savedLogFormatHooks_;
  logEntryFieldHooks = savedFieldHooks_;
  current = previous_;
  SetLogAnalysisInfoDirectory("LogAnalysisInfo/");
}

LogEntry &HitsProfile::Entry(const std::string &line) {
  LogEntry *entry = TakeLogEntryFromPool_E(ts(), line.c_str());
  EXPECT_NE(entry, nullptr) << TakeError();
  taken_.push_back(entry);
  return *entry;
}

// The write lock comes first, then the setup steps in this order, then the directory and its
// databases. A failed ASSERT leaves just this method, so the calling test continues.
void HitsProfile::ConnectDatabase() {
  ObtainDatabaseWriteLock_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  // The steps of ConnectToDatabase_E, with the build written in place so
  // that the tests read the database under its own name while it grows.
  for (void (*step)(ThreadStruct &) :
       {PostConfigSetupDirectories_E, PostConfigSetupDatabase_E, PostConfigSetupXrefs_E, PostConfigSetupLog_E,
        PostConfigSetupFilters_E}) {
    step(ts());
    ASSERT_FALSE(ts().errorOccurred) << TakeError();
  }
  ConnectToDatabaseDirectory_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  CreateAllDatabases_E(ts());
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
}

DatabaseCheck HitsProfile::WriteAndCheck() {
  ts().databaseChanged = true;
  WriteDatabaseData_E(ts(), false);
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  WriteDatabaseIndices_E(ts());
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  return CheckDatabaseDirectory(ts(), databaseDirectory());
}

// Looks before it asks for the number, so an absent text gives 0, which the callers read as "no
// such item".
uint32_t HitsProfile::Item(long field, const std::string &text) {
  if (!ItemExists_E(ts(), field, text.c_str())) return 0;
  return GetNumFromItem_E(ts(), field, text.c_str());
}

// The texts must follow the order of the group's fields, with one for each field. If one of them
// is not an item, the result is a default HitTotals and the database is not asked.
HitTotals HitsProfile::KeyHits(long group, const std::vector<std::string> &texts) {
  const XrefGroup &g = *globals_->databaseInfo->xrefGroups[static_cast<size_t>(group)];
  DBId key(g.numFields());
  for (uint32_t k = 0; k < g.numFields(); k++) {
    key.itemNumbers[k] = Item(g.fields[k], texts[k]);
    if (!key.itemNumbers[k]) return HitTotals();
  }
  HitTotals totals = CountDatabaseHits_E(ts(), static_cast<uint32_t>(group), key);
  EXPECT_FALSE(ts().errorOccurred) << TakeError();
  return totals;
}

std::string HitsProfile::TakeError() {
  if (!thread_->errorOccurred) return "";
  // RegisterError must run before the message is read, and the message is copied before the reset
  // clears the error state.
  RegisterError(*thread_);
  std::string message = thread_->errorMessage.c_str();
  ResetErrorStream(*thread_);
  return message;
}

void HitsProfile::Trace(const char *letters) {
  for (const char *c = letters; *c; c++) config_->verbosityMask |= OutputTypeForVerboseLetter(*c);
  // Saved on the first call alone; a second Trace would otherwise save trace_ itself, and the
  // destructor could not restore the real stream.
  if (!savedOutput_) savedOutput_ = thread_->outputStream;
  thread_->outputStream = &trace_;
}

std::string HitsProfile::TraceText() {
  std::string text;
  for (char c : trace_.str())
    if (c != '\0') text.push_back(c);
  return text;
}

// A record is 12 bytes: time, visitor and page, each 32 bits with the lowest byte first, so E9 03
// 00 00 is 1001. The time is read as signed. gzread runs on across joined members, so a file of
// several dumps reads as one list. A file that cannot be opened gives an empty list.
std::vector<SessionRecord> ReadSessionFile(const std::string &path) {
  std::vector<SessionRecord> records;
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return records;
  unsigned char bytes[12];
  while (gzread(file, bytes, 12) == 12) {
    auto u32 = [&](int at) {
      return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
             static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    records.push_back({static_cast<int32_t>(u32(0)), u32(4), u32(8)});
  }
  gzclose(file);
  return records;
}

long GzipMembers(const std::string &path) {
  std::string data = test_files::ReadFile(path);
  z_stream stream{};
  // Adding 16 to the window bits makes zlib accept gzip framing alone.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return -1;
  stream.next_in = reinterpret_cast<Bytef *>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  long members = 0;
  unsigned char out[4096];
  while (stream.avail_in > 0) {
    stream.next_out = out;
    stream.avail_out = sizeof out;
    int status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      members++;
      // The reset keeps the input position, so the next pass starts at the following member. The
      // output is overwritten on each pass because just the member ends are counted; data that
      // does not inflate gives -1.
      inflateReset(&stream);
    } else if (status != Z_OK) {
      members = -1;
      break;
    }
  }
  inflateEnd(&stream);
  return members;
}

}  // namespace hits_test
