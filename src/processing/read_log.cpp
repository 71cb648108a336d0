#include "processing/read_log.h"

#include <fcntl.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/field_lookups.h"
#include "control/control_hooks.h"
#include "control/reading_summary.h"
#include "control/run_flags.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/md5.h"
#include "core/page_text.h"
#include "core/processor_time.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/string_ops_imp.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "logfilter/log_filter.h"
#include "logfilter/logfilter_hooks.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "logformat/logformat_hooks.h"
#include "logsource/log_source.h"
#include "logsource/log_source_hooks.h"
#include "net/http_session.h"
#include "net/ip_cache.h"
#include "net/net_trace.h"
#include "options/field_roles.h"
#include "options/log_date_formats.h"
#include "options/post_config.h"
#include "processing/derived_fields.h"
#include "processing/hits.h"
#include "processing/log_entry.h"
#include "processing/parse_log_entry.h"
#include "processing/processing_hooks.h"
#include "processing/read_log_blocks.h"
#include "processing/read_log_internal.h"
#include "server/add_to_cgi.h"
#include "server/multipart.h"
#include "server/page_buffer.h"

namespace {

const bool deleterRegistered = (
    HookedDeleter<LogProcessingState>::Delete = [](LogProcessingState *state) { delete state; }, true);

// The GeoIP city database the location fields read, and the size of the
// edition the run downloads.
constexpr char kGeoIPFileName[] = "GeoIPCity.dat";
constexpr long long kGeoIPFileSize = 12462231;

// The defaults of the two rejection dates: with both, no range is tested.
constexpr char kDefaultRejectBefore[] = "01/Jan/1970 00:00:00";
constexpr char kDefaultRejectAfter[] = "01/Jan/2100 00:00:00";

}  // namespace

bool FilterStatementChangesOnlyTheEntry(int32_t code) {
  switch (code) {
    case kGotoNextFilterStatement:
    case kAcceptAsPageViewStatement:
    case kAcceptAsHitStatement:
    case kRejectStatement:
    case kGotoFilterNumber:
    case kReplaceFirst:
    case kReplaceLast:
    case kReplaceAll:
    case kReplaceAfter:
    case kSetField:
    case kCopyField:
    case kCopyFieldRegexp:
    case kConvertFieldRegexp:
    case kConvertFieldMap:
    case kRewriteFieldUsingRules:
    case kAddSuffixToField:
    case kAddPrefixToField:
    case kConvertToLowercase:
    case kConvertToUppercase:
      return true;
    default:
      return false;
  }
}

namespace {

// The attributes of a filter that name log fields: the two expression
// types and Param3 and Param4 of both statements.
constexpr int kFieldNameAttributes[] = {2, 5, 10, 11, 15, 16};

bool FiltersUseField(ThreadStruct &ts, bool parsing, const sstring &name) {
  for (LogFilter *filter : LogFilterList(ts, parsing)) {
    for (int attribute : kFieldNameAttributes)
      if (filter->Attribute(attribute) == name) return true;
  }
  return false;
}

// The date options as a profile file gives them, read as written: one that
// cannot be read would reject every entry, or none, or shift no date, and
// the run would blame the log.  The run stops before reading and names it.
void CheckDateOptions_E(ThreadStruct &ts) {
  const ConfigStruct &c = *ts.config;
  struct Option {
    const char *name;
    const sstring &text;
    bool (*readable)(const char *);
  } options[] = {{"reject_entries_before", c.reject_entries_before, IsReadableDateTime},
                 {"reject_entries_after", c.reject_entries_after, IsReadableDateTime},
                 {"date_offset", c.date_offset, IsDateOffsetText},
                 {"default_log_date_year", c.default_log_date_year, IsDefaultLogDateYearText}};
  for (const Option &option : options) {
    std::vector<char> decoded(option.text.c_str(), option.text.c_str() + option.text.length() + 1);
    ConvertEscapeSequences(decoded.data());
    if (option.readable(decoded.data())) continue;
    RAISE_ERROR_PARAMS(ts, "{ERROR_UNREADABLE_PROFILE_VALUE}", option.name, option.text);
    return;
  }
}

// The set-up checks of the log and database fields (steps 3 to 6).
void CheckFields_E(ThreadStruct &ts) {
  long pageFields = 0;
  for (LogFieldInfo *field : LogFields(ts)) {
    LogFieldType type = field->GetLogFieldType_E(ts);
    CHECK_E_VOID(ts);
    if (type == kLogFieldTypePage) pageFields++;
  }
  if (pageFields > 1) {
    RAISE_ERROR(ts, "{ERROR_MULTIPLE_PAGE_FIELDS}");
    return;
  }
  if (std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts)) {
    sstring names = "$$$";
    for (DatabaseFieldInfo *field : *fields) {
      if (names.contains(sstring("$$$") + field->name + "$$$")) {
        RAISE_ERROR_PARAMS(ts, "{ERROR_DUPLICATE_DATABASE_FIELD}", field->name);
        return;
      }
      names += field->name + "$$$";
    }
  }
  CHECK_E_VOID(ts);
  struct {
    const char *first, *second, *message;
  } clashes[] = {
      {"FIELD_NAME_date", "FIELD_NAME_day of year",
       "The %22date%22 field name is the same as the %22day of year%22 field name, in the language module-- "
       "this is not allowed.  A French language module in particular needs the latest version; install it "
       "from the language modules of the program's distribution."},
      {"FIELD_NAME_time", "FIELD_NAME_hour of day",
       "The %22time%22 field name is the same as the %22hour of day%22 field name, in the language module-- "
       "this is not allowed.  A French language module in particular needs the latest version; install it "
       "from the language modules of the program's distribution."},
  };
  for (const auto &clash : clashes) {
    sstring first = GetLanguageModuleVariable_E(ts, clash.first);
    CHECK_E_VOID(ts);
    sstring second = GetLanguageModuleVariable_E(ts, clash.second);
    CHECK_E_VOID(ts);
    if (first == second) {
      RaisePlain(ts, clash.message, __FILE__, __LINE__);
      return;
    }
  }
}

// Opens write_accepted_entries_to_log for writing, never through a
// symbolic link.
FILE *OpenAcceptedEntriesFile_E(ThreadStruct &ts, const sstring &path) {
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE *file = descriptor >= 0 ? fdopen(descriptor, "w") : nullptr;
  if (!file) {
    if (descriptor >= 0) close(descriptor);
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path);
    return nullptr;
  }
  return file;
}

// The MD5 digest of a file's bytes ("" when it cannot be read).
sstring FileMD5(const sstring &path) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return sstring();
  MD5Context context;
  MD5Init(context);
  unsigned char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) MD5Update(context, block, n);
  std::fclose(file);
  MD5Final(context);
  static const char hex[] = "0123456789abcdef";
  char text[33];
  for (int i = 0; i < 16; i++) {
    text[2 * i] = hex[context.digest[i] >> 4];
    text[2 * i + 1] = hex[context.digest[i] & 15];
  }
  text[32] = '\0';
  return sstring(text);
}

sstring LowerCase(sstring text) {
  text.ConvertToLowercase();
  return text;
}

// The GeoIP city database: kept when it has the size of the edition the
// run downloads; otherwise, when a download server is set, fetched again,
// checked (size and, when given, MD5 digest) and only then put in place.
void EnsureGeoIPDatabase_E(ThreadStruct &ts) {
  sstring server = OptionText(ts, "geoip_database_server");
  if (server.empty()) return;
  sstring path = GetLogAnalysisInfoDirectory() + kGeoIPFileName;
  struct stat status;
  if (stat(path.c_str(), &status) == 0 && static_cast<long long>(status.st_size) == kGeoIPFileSize) return;
  sstring download = path + ".download";
  unlink(download.c_str());
  if (logSourceHooks.StartProgressBar) {
    sstring title = ExpandOr(ts, "{DOWNLOADING_GEOIP_DATABASE}");
    logSourceHooks.StartProgressBar(ts, title, static_cast<double>(kGeoIPFileSize));
  }
  {
    HTTPSession session(ts, server.c_str());
    if (!ts.errorOccurred) session.DownloadFileToDisk_E(ts, "/geoip/GeoIPCity.dat", download.c_str());
    session.Close();
  }
  if (ts.errorOccurred) {
    unlink(download.c_str());
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  sstring digest = OptionText(ts, "geoip_database_md5");
  bool good =
      stat(download.c_str(), &status) == 0 && static_cast<long long>(status.st_size) == kGeoIPFileSize;
  if (good && !digest.empty()) good = FileMD5(download) == LowerCase(digest);
  if (!good) {
    unlink(download.c_str());
    RaisePlain(ts,
               "The GeoIP database downloaded from " + server + " is not complete or not the expected file.",
               __FILE__, __LINE__);
    return;
  }
  if (rename(download.c_str(), path.c_str()) != 0) {
    unlink(download.c_str());
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path);
  }
}

void EndFreshBuild_E(ThreadStruct &ts, bool replace) {
  REQUIRE_PROCESSING_HOOK_VOID(ts, EndFreshBuild_E, kDatabaseMissing);
  logProcessingHooks.EndFreshBuild_E(ts, replace);
}

// The page of a build that accepted nothing.
void NoEntriesPage_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  PageBuffer *page = new PageBuffer(ts, 100);
  CHECK_E_VOID(ts);
  DeleteThroughHook(globals.pageBuffer);
  globals.pageBuffer = page;
  auto add = [&](const char *text) {
    if (!ts.errorOccurred) AddToCGIPage_E(ts, text);
  };
  auto addExpanded = [&](const char *text) {
    if (!ts.errorOccurred) AddToCGIPageProcessed_E(ts, text);
  };
  add("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n");
  add("<html>\n");
  add("<head>\n");
  addExpanded("<title>{ALL_LOG_ENTRIES_REJECTED_TITLE}</title>\n");
  add("</head>\n");
  add("<body bgcolor=\"#ffffff\">\n");
  if (!ts.errorOccurred) {
    if (configHooks.GenerateTitleBar_E) {
      sstring title = ExpandOr(ts, "{ALL_LOG_ENTRIES_REJECTED_TITLE}");
      configHooks.GenerateTitleBar_E(ts, title);
    } else {
      addExpanded("<h1>{ALL_LOG_ENTRIES_REJECTED_TITLE}</h1>\n");
    }
  }
  add("<p>\n");
  // What was read, in the words of the command line's refusal.
  if (!ts.errorOccurred) {
    const sstring figures = ReadingFactsText_E(ts, ", ", false, false);
    const sstring format =
        ts.config->log_file_format.empty() ? sstring("(none)") : ts.config->log_file_format;
    if (!ts.errorOccurred)
      SetLanguageModuleLocalVariable_E(ts, "READING_FIGURES", InertText(PageHTML_E(ts, figures)));
    if (!ts.errorOccurred)
      SetLanguageModuleLocalVariable_E(ts, "READ_WITH_FORMAT", InertText(PageHTML_E(ts, format)));
  }
  addExpanded("<p>{ALL_LOG_ENTRIES_REJECTED_FIGURES}</p>\n");
  addExpanded("{ALL_LOG_ENTRIES_REJECTED_TEXT}");
  add("</body>\n");
  add("</html>\n");
  if (ts.errorOccurred) {
    globals.pageBuffer = nullptr;
    delete page;
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  if (ProgressPageShown(globals)) {
    if (hooks.WriteResultPage_E) hooks.WriteResultPage_E(ts, page->GetString());
    globals.pageBuffer = nullptr;
    if (topTS)
      topTS->globals->RegisterStatusPageBuffer(reinterpret_cast<unsigned long>(&globals), page);
    else
      delete page;
    CHECK_E_VOID(ts);
    return;
  }
  globals.pageBuffer = nullptr;
  StartCGIPage_E(ts);
  if (!ts.errorOccurred) AddToCGIPage_E(ts, page->GetString());
  if (!ts.errorOccurred) SendCGIPage_E(ts, false);
  delete page;
  CHECK_E_VOID(ts);
}

void WriteAlways(ThreadStruct &ts, const char *text) {
  std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeAlways);
  if (!out) return;
  WriteTimeStampPrefix(ts, *out);
  *out << text << std::ends;
  out->flush();
}

// The report of the log filters that no entry needed.
void FilterUsageReport_E(ThreadStruct &ts) {
  if (!(ts.config->verbosityMask & OutputTypeH)) return;
  std::vector<LogFilter *> &filters = LogFilterList(ts, false);
  bool unused = false;
  for (LogFilter *filter : filters) unused = unused || !filter->used;
  if (!unused) return;
  WriteAlways(ts, "#### Performance Warning: found unused Log Filters.\n");
  for (bool used : {true, false}) {
    WriteAlways(ts, used ? "#### The following log filters were used in the preceding build\n"
                         : "#### The following log filters were NOT used in the preceding build\n");
    for (LogFilter *filter : filters) {
      if (filter->used != used) continue;
      sstring text = filter->AsString_E(ts, true);
      CHECK_E_VOID(ts);
      WriteAlways(ts, (text + "\n").c_str());
    }
  }
}

// The bytes the run has to read: the sources' size, less for an update
// what the seen-data records say was processed before (an estimate: the
// records may name streams no longer there).  -1 when a source cannot tell
// its size, or when the sources hold less than was processed: a log was
// rotated or replaced, and how much of it is new is not known (a rotated
// log read whole must not get the small pool and batches of an update).
double BytesToRead_E(ThreadStruct &ts, LogSource *source, bool updating) {
  double total = source->TotalSize_E();
  CHECK_E(ts, -1);
  if (total < 0 || !updating) return total;
  for (const SeenDataRecord *record : SeenData(ts)) total -= static_cast<double>(record->processedSize);
  return total < 0 ? -1 : total;
}

// What a run holds until its end, released on every way out.
struct RunResources {
  ThreadStruct &ts;
  LogProcessingState &state;
  char *buffer = nullptr;
  bool listedThread = false;
  bool privateItemTables = false;
  bool privatePool = false;

  RunResources(ThreadStruct &ts) : ts(ts), state(ProcessingState(ts)) {}
  ~RunResources() {
    if (privateItemTables && logProcessingHooks.SetItemTablesPrivate)
      logProcessingHooks.SetItemTablesPrivate(ts, false);
    if (privatePool) state.poolLock.disabled = 0;
    if (state.logSource) {
      state.logSource->Close();
      delete state.logSource;
      state.logSource = nullptr;
    }
    quarvel_free(buffer);
    if (state.acceptedEntriesFile) {
      std::fclose(state.acceptedEntriesFile);
      state.acceptedEntriesFile = nullptr;
    }
    if (listedThread) {
      GlobalsStruct &globals = *ts.globals;
      MutexLockHolder hold(ts, globals.threadStructsLock);
      std::vector<ThreadStruct *> &list = *globals.threadStructs;
      list.erase(std::remove(list.begin(), list.end(), &ts), list.end());
    }
    ReleaseRunEntries(ts);
    ts.threadFinished = false;
    ts.stopRequested = false;
  }
};

}  // namespace

// Compiles global_date_regular_expression once for the state.
void CompileGlobalDateExpression_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  const sstring &text = ts.config->global_date_regular_expression;
  MutexLockHolder hold(ts, globals.globalDateFromFilenameLock);
  if (globals.globalDateRegexps[0] || text.empty()) return;
  globals.globalDateRegexps[0] = CompileRegexp_E(ts, text);
}

// --- The run state.

LogProcessingState::~LogProcessingState() {
  if (owner) ForgetCollectedEntryMap(*owner);
  DeletePoolEntries(*this);
  if (formatRegexp) {
    regexpLock.Lock(topTS);
    regfree(formatRegexp);
    regexpLock.Unlock(topTS);
    delete formatRegexp;
  }
  if (acceptedEntriesFile) std::fclose(acceptedEntriesFile);
}

namespace {

// The run state made at its first use; kept out of line, so that the asking
// (a few dozen times per entry) costs only a load and a test.
[[gnu::noinline]] LogProcessingState &NewProcessingState(GlobalsStruct &globals) {
  globals.logReaderState = new LogProcessingState();
  globals.logReaderState->owner = &globals;
  return *globals.logReaderState;
}

}  // namespace

LogProcessingState &ProcessingState(GlobalsStruct &globals) {
  (void)deleterRegistered;
  if (globals.logReaderState) return *globals.logReaderState;
  return NewProcessingState(globals);
}

LogProcessingState &ProcessingState(ThreadStruct &ts) {
  return ProcessingState(*ts.globals);
}

void ReleaseRunEntries(ThreadStruct &ts) {
  LogProcessingState &state = ProcessingState(ts);
  ts.pendingDNSLookups->clear();
  state.displacedEntries.clear();
  state.acceptedBatch.clear();
  ForgetCollectedEntryMap(*ts.globals);
  DeletePoolEntries(state, true);
  state.entriesInFlight = 0;
  state.runTexts.clear();
  state.currentGlobalDate = nullptr;
  state.currentSourceName = nullptr;
}

// --- The run.

void ReadLog_E(ThreadStruct &ts, bool buildDatabase, bool detectOnly, bool updating) {
  // Reading a log is a job of its own, not a page: it may take as long as
  // the log needs.
  LiftProcessorTimeLimit();
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  LogProcessingState &state = ProcessingState(globals);
  ScanLogInfo *scan = static_cast<ScanLogInfo *>(globals.scanLogInfo);
  state.buildingDatabase = buildDatabase;
  state.detectOnly = detectOnly;
  state.updating = updating;
  state.scanRun = scan != nullptr;
  state.nothingAccepted = false;
  state.rejectedBeforeRange = false;
  state.rejectedAfterRange = false;

  for (void (*step)(ThreadStruct &) :
       {PostConfigSetupDirectories_E, PostConfigSetupMultithreading_E, PostConfigSetupDatabase_E,
        PostConfigSetupLog_E, PostConfigSetupPages_E, PostConfigSetupFilters_E}) {
    step(ts);
    CHECK_E_VOID(ts);
  }
  CheckFields_E(ts);
  CHECK_E_VOID(ts);
  if (configHooks.ReleaseDiskDatabaseAccess_E) {
    configHooks.ReleaseDiskDatabaseAccess_E(ts);
    CHECK_E_VOID(ts);
  }
  // The threaded road where every line reads alone.
  state.blockRoad = BlockRoadAllowed_E(ts);
  CHECK_E_VOID(ts);
  state.dateRangeActive =
      c.reject_entries_before != kDefaultRejectBefore || c.reject_entries_after != kDefaultRejectAfter;
  if (buildDatabase) {
    REQUIRE_PROCESSING_HOOK_VOID(ts, CreateAllDatabases_E, kDatabaseMissing);
    logProcessingHooks.CreateAllDatabases_E(ts);
    CHECK_E_VOID(ts);
  }
  if (!detectOnly && c.count_visitors) {
    // The message names what is missing: the visitor id log field, or the
    // database field of the one the log has.
    long visitorLogField = LogFieldNum(globals, kVisitorIdLogField);
    if (visitorLogField < 0) {
      RAISE_ERROR(ts, "{ERROR_NO_VISITOR_ID_LOG_FIELD}");
      return;
    }
    if (DBFieldNum(globals, kVisitorIdDBField) < 0) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_NO_VISITOR_ID_DB_FIELD}",
                         GetFieldNameFromLogFieldNum(ts, visitorLogField));
      return;
    }
  }
  if (logEntryFieldHooks.LookUpSpecialNameTexts_E) {
    logEntryFieldHooks.LookUpSpecialNameTexts_E(ts);
    CHECK_E_VOID(ts);
  }
  if (scan) {
    long fields = NumberOfDatabaseFields(ts);
    scan->maxFieldDepth.assign(static_cast<size_t>(fields), 0);
    scan->depthSample.assign(static_cast<size_t>(fields), sstring());
  }
  if (!c.count_hits && !c.count_page_views && !c.count_bandwidth && !c.count_visitors) {
    RAISE_ERROR(ts, "{ERROR_NOT_COUNTING_ANYTHING}");
    return;
  }

  RunResources resources(ts);
  if (!c.write_accepted_entries_to_log.empty()) {
    state.acceptedEntriesFile = OpenAcceptedEntriesFile_E(ts, c.write_accepted_entries_to_log);
    CHECK_E_VOID(ts);
  }
  if (logProcessingHooks.SetProfileFileTime) {
    struct stat status;
    sstring profile = GetLogAnalysisInfoDirectory() + "Configs/" + c.config_name;
    logProcessingHooks.SetProfileFileTime(ts, stat(profile.c_str(), &status) == 0 ? status.st_mtime : 0);
  }
  if (c.look_up_ip_numbers && !c.ip_numbers_cache_file.empty()) {
    ReadIPCacheFile_E(ts);
    CHECK_E_VOID(ts);
  }
  for (auto &counter : state.dnsCounters) counter = 0;
  if (LogFieldNum(globals, kLocationLogField) >= 0 && !detectOnly) {
    EnsureGeoIPDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
  current_time = static_cast<int64_t>(std::time(nullptr));
  state.runStartTime = current_time;
  state.acceptedEntries = 0;
  state.processedEntries = 0;
  state.linesRead = 0;
  state.directiveLines = 0;
  state.collectingLines = 0;
  state.collectedEntriesAccepted = 0;
  state.uncountedHits = 0;
  state.firstRejectedLine = 0;
  state.firstRejectedFileLine = 0;
  state.firstRejectedSource = "";
  state.firstRejection = LineRejection::kNone;
  state.formatFieldNames.clear();
  for (const LogFieldInfo *field : LogFields(ts)) {
    if (field->index <= 0 || field->IsDerived() || field->placeholder) continue;
    sstring name = field->name;
    name.ConvertToLowercase();
    state.formatFieldNames.push_back(name.c_str());
  }
  state.filteredEntries = 0;
  state.lastExpiryCount = ~uint64_t{0};
  ts.autodetectLineNumber = 0;
  CheckDateOptions_E(ts);
  CHECK_E_VOID(ts);
  if (c.dateOffsetSeconds == -1) c.dateOffsetSeconds = DateOffsetSeconds(c.date_offset.c_str());
  for (LogFilter *filter : LogFilterList(ts, false)) filter->used = false;
  ForgetFilterMarks(ts);
  CompileGlobalDateExpression_E(ts);
  CHECK_E_VOID(ts);

  if (buildDatabase && !detectOnly && !scan && c.configuration_mode == "update_database") {
    // An update without the record of what was read would read it all again.
    REQUIRE_PROCESSING_HOOK_VOID(ts, CheckSeenDataForUpdate_E, kDatabaseMissing);
    logProcessingHooks.CheckSeenDataForUpdate_E(ts);
    CHECK_E_VOID(ts);
  }
  PostConfigSetupLogSource_E(ts);
  CHECK_E_VOID(ts);
  state.logSource = GetLogSource_E(ts, updating);
  CHECK_E_VOID(ts);
  state.readingMessage = state.logSource->ReadingMessage_E();
  CHECK_E_VOID(ts);
  // The bytes there are to read, where the sources can tell (-1 otherwise).
  double bytesToRead = -1;
  if (state.blockRoad) {
    bytesToRead = BytesToRead_E(ts, state.logSource, updating);
    CHECK_E_VOID(ts);
    // An update of a log that has not grown is over on this thread sooner
    // than the workers would start.
    if (updating && bytesToRead == 0) state.blockRoad = false;
  }

  long responseField = DBFieldNum(globals, kResponseDBField);
  if (buildDatabase && responseField >= 0) {
    REQUIRE_CONFIG_HOOK_VOID(ts, GetNumFromItem_E, kDatabaseMissing);
    REQUIRE_PROCESSING_HOOK_VOID(ts, AddSubitem_E, kDatabaseMissing);
    unsigned long item = configHooks.GetNumFromItem_E(ts, responseField, "404");
    CHECK_E_VOID(ts);
    logProcessingHooks.AddSubitem_E(ts, responseField, 1, item);
    CHECK_E_VOID(ts);
  }

  // The whole pool is made at once where pending look-ups hold many entries
  // together.  Otherwise the pool makes what it needs: the single road
  // holds the entry it reads and its accepted batch.
  long poolSize = detectOnly ? 1 : std::max(1L, c.log_entry_pool_size);
  long madeNow = c.look_up_ip_numbers ? poolSize : 1;
  for (long i = 0; i < madeNow; i++) {
    LogEntry *entry = NewPooledEntry_E(ts, "");
    CHECK_E_VOID(ts);
    ReturnLogEntryToPool(ts, entry);
  }

  {
    {
      MutexLockHolder hold(ts, globals.threadStructsLock);
      globals.threadStructs->push_back(&ts);
    }
    resources.listedThread = true;
    // Only this thread (or, on the threaded road, the merge, a field to a
    // thread) walks the item tables, and only it takes entries from the
    // pool and gives them back: no locking.
    if (buildDatabase && logProcessingHooks.SetItemTablesPrivate) {
      logProcessingHooks.SetItemTablesPrivate(ts, true);
      resources.privateItemTables = true;
    }
    state.poolLock.disabled = 1;
    resources.privatePool = true;
    if (state.blockRoad) {
      // The workers read the recognition lists; none loads them.
      LoadRecognitionLists_E(ts);
      CHECK_E_VOID(ts);
    }
  }

  unsigned long blockSize = static_cast<unsigned long>(c.log_block_size > 0 ? c.log_block_size : 65536);
  resources.buffer = static_cast<char *>(quarvel_malloc_E(ts, blockSize + 1, "reading log"));
  CHECK_E_VOID(ts);
  if (state.blockRoad)
    ReadLogBlocks_E(ts, state.logSource);
  else
    ReadLogLines_E(ts, state.logSource, resources.buffer, detectOnly);
  CHECK_E_VOID(ts);

  state.logSource->Close();
  delete state.logSource;
  state.logSource = nullptr;
  quarvel_free(resources.buffer);
  resources.buffer = nullptr;
  LogFilter::CloseAllFilterSockets_E(ts);
  CHECK_E_VOID(ts);

  if (!detectOnly && !scan && buildDatabase) {
    REQUIRE_PROCESSING_HOOK_VOID(ts, WriteDatabaseData_E, kDatabaseMissing);
    REQUIRE_PROCESSING_HOOK_VOID(ts, WriteDatabaseIndices_E, kDatabaseMissing);
    // Whichever thread marked the hits, the run's own writes them.
    if (state.acceptedEntries > 0) ts.databaseChanged = true;
    logProcessingHooks.WriteDatabaseData_E(ts, false);
    CHECK_E_VOID(ts);
    logProcessingHooks.WriteDatabaseIndices_E(ts);
    CHECK_E_VOID(ts);
  }
  // Figures are kept past the entries' release.
  globals.entriesRead = static_cast<long>(state.processedEntries.load());
  globals.entriesAccepted = static_cast<long>(state.acceptedEntries.load());
  if (detectOnly) return;
  if (logSourceHooks.FinishProgressBar_E) {
    logSourceHooks.FinishProgressBar_E(ts);
    CHECK_E_VOID(ts);
  }
  if (!updating && state.acceptedEntries == 0 && !scan && !state.acceptedEntriesFile &&
      !c.allow_empty_log_source) {
    // The database built before this run, if any, stays as it was.
    if (buildDatabase) {
      EndFreshBuild_E(ts, false);
      CHECK_E_VOID(ts);
    }
    state.nothingAccepted = true;
    // A date range that rejected entries is named: the log, its format and
    // the filters are not to blame.
    if (state.rejectedBeforeRange || state.rejectedAfterRange) {
      const bool after = state.rejectedAfterRange;
      RAISE_ERROR_PARAMS(ts, "{ERROR_DATE_RANGE_REJECTED_EVERY_ENTRY}",
                         after ? "reject_entries_after" : "reject_entries_before",
                         after ? c.reject_entries_after : c.reject_entries_before);
      return;
    }
    // A command line is told by the run driver, with the run's figures.
    if (!globals.cgiRequest) return;
    NoEntriesPage_E(ts);
    CHECK_E_VOID(ts);
    RaiseNoErrorExit(ts);
    return;
  }
  if (!scan) {
    if (c.look_up_ip_numbers && !c.ip_numbers_cache_file.empty()) {
      WriteIPCacheFile_E(ts);
      CHECK_E_VOID(ts);
    }
    if (buildDatabase) {
      RebuildSeenInfo_E(ts);
      CHECK_E_VOID(ts);
      // Hits, indices and the record of what was read are all written.
      REQUIRE_PROCESSING_HOOK_VOID(ts, EndInPlaceUpdate_E, kDatabaseMissing);
      logProcessingHooks.EndInPlaceUpdate_E(ts);
      CHECK_E_VOID(ts);
      // A rebuild replaces the database it was built beside only when it
      // holds entries (or an empty log source is what the profile allows).
      EndFreshBuild_E(ts,
                      state.acceptedEntries > 0 || (c.allow_empty_log_source && !state.acceptedEntriesFile));
      CHECK_E_VOID(ts);
    }
  } else {
    scan->entriesProcessed = state.processedEntries;
    scan->bytesRead = state.bytesRead;
    scan->entriesAccepted = state.acceptedEntries;
  }
  FilterUsageReport_E(ts);
  CHECK_E_VOID(ts);
}

void NoteDateRangeRejection(LogProcessingState &state, bool beforeStart) {
  std::atomic<bool> &rejected = beforeStart ? state.rejectedBeforeRange : state.rejectedAfterRange;
  // Stored once: every thread of a run that rejects its entries comes here.
  if (!rejected.load(std::memory_order_relaxed)) rejected.store(true, std::memory_order_relaxed);
}

// --- Registration.

namespace {

LogReadingFigures GetLogReadingFigures(GlobalsStruct &globals) {
  LogProcessingState &state = ProcessingState(globals);
  LogReadingFigures figures;
  figures.logSourceDescription = state.readingMessage;
  figures.entriesAccepted = static_cast<double>(state.acceptedEntries.load());
  figures.linesProcessed = static_cast<double>(state.linesRead.load());
  figures.directiveLines = static_cast<double>(state.directiveLines.load());
  const uint64_t collecting = state.collectingLines.load(), taken = state.collectedEntriesAccepted.load();
  figures.joinedLines = collecting > taken ? static_cast<double>(collecting - taken) : 0;
  figures.bytesProcessed = state.bytesRead.load();
  figures.runStartTime = state.runStartTime;
  figures.entriesProcessed = static_cast<double>(state.processedEntries.load());
  figures.uncountedHits = static_cast<double>(state.uncountedHits.load());
  {
    std::lock_guard<std::mutex> hold(state.firstRejectionLock);
    figures.firstRejectedLine = state.firstRejectedFileLine;
    figures.firstRejectedSource = state.firstRejectedSource;
    figures.firstRejection = state.firstRejection;
  }
  figures.nothingAccepted = state.nothingAccepted;
  return figures;
}

}  // namespace

void RegisterLogProcessingHooks() {
  RegisterLogReadingDatabase();
  controlHooks.ReadLog_E = ReadLog_E;
  controlHooks.GetLogReadingFigures = GetLogReadingFigures;
  // A failed run's workers have ended with its reading (ReadLogBlocks_E);
  // a cancelled one's end first, before its database copy goes.
  controlHooks.AbandonDatabaseWork = [](ThreadStruct &ts) {
    StopBlockWorkers(ts);
    if (logProcessingHooks.DropUnfinishedSafeUpdate) logProcessingHooks.DropUnfinishedSafeUpdate(ts);
  };
  configHooks.ComputeSubindexing_E = LogFieldsChangedForAllThreads_E;
  logFormatHooks.CompileLogFilters_E = CompileAllLogFilters_E;
  logFormatHooks.FiltersUseField = FiltersUseField;
  logSourceHooks.ResetCollectedLogEntriesDate = [](ThreadStruct &ts) {
    LogEntry::ResetCollectedLogEntriesDate(ts);
  };
  logSourceHooks.SetCSVLogFile = [](ThreadStruct &ts) { ts.csvLogFile = true; };
  logSourceHooks.AddScannedFile = [](ThreadStruct &ts, const sstring &name) {
    ScanLogInfo *scan = static_cast<ScanLogInfo *>(ts.globals->scanLogInfo);
    if (!scan) return;
    if (!scan->scannedFiles.empty()) scan->scannedFiles += "<br>";
    scan->scannedFiles += name;
  };

  // The stages after the pipeline, through their own declarations (a test
  // puts stand-ins in their place).
  logProcessingHooks.Filter_E = [](ThreadStruct &ts, LogEntry &entry, bool parsingPass) {
    return entry.Filter_E(ts, parsingPass);
  };
  logProcessingHooks.ProcessAfterFiltering_E = [](ThreadStruct &ts, LogEntry &entry) {
    entry.ProcessAfterFiltering_E(ts);
  };
  logProcessingHooks.MarkHits_E = MarkHits_E;
  logProcessingHooks.ExpireOldCollectedEntries_E = LogEntry::ExpireOldCollectedEntries_E;
  // And what those stages reach of this one.
  entryStageHooks.LineMatchesLogFormat_E = [](ThreadStruct &ts, LogEntry &entry) {
    if (!entry.regexpParsed) entry.ParseWithRegexp_E(ts);
    return !ts.errorOccurred && !entry.regexpMismatch;
  };
  entryStageHooks.GetDateTimeTimeT_E = [](ThreadStruct &ts, LogEntry &entry) {
    return entry.GetDateTimeTimeT_E(ts);
  };
  entryStageHooks.DateRangeActive = [](ThreadStruct &ts) { return ProcessingState(ts).dateRangeActive; };
  entryStageHooks.ProcessedEntries = [](ThreadStruct &ts) -> uint64_t {
    return ProcessingState(ts).processedEntries.load();
  };
  // An expired collected entry joins the pipeline here: it is counted on
  // its way like a line (the end of its road counts it off).
  entryStageHooks.SubmitForDNSLookup_E = [](ThreadStruct &ts, LogEntry *entry) {
    EnterPipeline(ts);
    SubmitForDNSLookup_E(ts, entry);
  };
  entryStageHooks.AcceptLogEntry_E = [](ThreadStruct &ts, LogEntry *entry, LogFilterResult result) {
    EnterPipeline(ts);
    AcceptLogEntry_E(ts, entry, result);
  };
  entryStageHooks.TakeDisplacedCollectedEntries = [](ThreadStruct &ts, std::vector<LogEntry *> &out) {
    std::vector<LogEntry *> &displaced = ProcessingState(ts).displacedEntries;
    out.insert(out.end(), displaced.begin(), displaced.end());
    displaced.clear();
  };
}
