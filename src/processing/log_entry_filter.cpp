// The two filter passes of a log entry and the hooks around them.
//
// The parsing pass decides whether a line is a usable log entry at all
// (the log format's expression, then the log parsing filters); the
// log-filter pass checks the date/time and runs the profile's log filters.
// Both run on the thread that holds the entry.
#include <algorithm>
#include <cstring>
#include <vector>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "logfilter/filter_traces.h"
#include "logfilter/log_filter.h"
#include "logfilter/logfilter_hooks.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "options/field_roles.h"
#include "processing/hits.h"
#include "processing/log_entry.h"
#include "processing/read_log.h"
#include "processing/read_log_internal.h"

namespace {

// The default acceptance at the end of a list without a decision.
LogFilterResult AcceptByDefault_E(ThreadStruct &ts, LogEntry &entry) {
  // Most entries end here: with filter traces off in the profile's mask
  // (the usual case) nothing is written and no call is made.
  if (FilterTracesMayBeOn(ts)) {
    WriteProcessingTrace_E(ts, OutputTypeFilters, "{MSG_ACCEPTING_FILTER_DEFAULT}", {});
    CHECK_E(ts, kReject);
  }
  entry.filterResult = kAcceptAsPageView;
  return kAcceptAsPageView;
}

// The date/time checks of the log-filter pass; false when they reject the
// entry.
bool DateTimePasses_E(ThreadStruct &ts, LogEntry &entry) {
  GlobalsStruct &globals = *ts.globals;
  const ConfigStruct &c = *ts.config;
  long field = LogFieldNum(globals, kDateTimeLogField);
  const char *value = entry.GetFieldByLogFieldNum_E(ts, field);
  CHECK_E(ts, false);
  if (entry.dateTimeCorrupt || value[0] == '{' || value[0] == '(') {
    entry.dateTimeCorrupt = true;
    WriteProcessingTrace_E(ts, OutputTypeParsing, "{MSG_REJECT_CORRUPT_DATETIME}", {value});
    return false;
  }
  if (field < 0) return true;
  REQUIRE_SEAM(ts, entryStageHooks.DateRangeActive, "checking the date range of log entries", false);
  if (!entryStageHooks.DateRangeActive(ts)) return true;
  REQUIRE_SEAM(ts, entryStageHooks.GetDateTimeTimeT_E, "reading the dates of log entries", false);
  entry.dateTimeSeconds = entryStageHooks.GetDateTimeTimeT_E(ts, entry);
  CHECK_E(ts, false);
  if (entry.dateTimeSeconds < c.rejectEntriesBeforeTime) {
    NoteDateRangeRejection(ProcessingState(ts), true);
    WriteProcessingTrace_E(ts, OutputTypeFilters, "{MSG_REJECT_BEFORE}", {value, c.reject_entries_before});
    return false;
  }
  if (entry.dateTimeSeconds > c.rejectEntriesAfterTime) {
    NoteDateRangeRejection(ProcessingState(ts), false);
    WriteProcessingTrace_E(ts, OutputTypeFilters, "{MSG_REJECT_AFTER}", {value, c.reject_entries_after});
    return false;
  }
  return true;
}

// A syslog format collects the header of every line (date, time, host,
// program ...) under the empty key, for the syslog-required format that is
// used with it to complete and accept.  A syslog format used alone (the
// profile's data type is still "syslog") has no such partner: each line's
// header is that line's entry, handed on as the collecting statements hand
// on theirs.  The line itself is not counted.
LogFilterResult AcceptSyslogHeader_E(ThreadStruct &ts) {
  LogEntry *header = GetCollectedLogEntry(ts, "", true);
  if (!header) return kReject;
  REQUIRE_SEAM(ts, logFilterHooks.ProcessFreshLogEntry_E, "processing collected log entries", kReject);
  header->filterResult = kAcceptAsHit;
  logFilterHooks.ProcessFreshLogEntry_E(ts, header);
  CHECK_E(ts, kReject);
  return kReject;
}

// How many things of the run use each log field: database fields, derived
// fields, fields the road reads by their role (the visitor id's readers go
// through its database field), and every field a filter names, as a
// statement's target too.
std::vector<long> FieldUses_E(ThreadStruct &ts, long fields) {
  std::vector<long> uses(static_cast<size_t>(fields), 0);
  auto use = [&](long f) {
    if (f >= 0 && f < fields) uses[static_cast<size_t>(f)]++;
  };
  GlobalsStruct &globals = *ts.globals;
  for (int role = 0; role < kLogFieldRoleCount; role++)
    if (role != kVisitorIdLogField) use(LogFieldNum(globals, static_cast<LogFieldRole>(role)));
  for (const LogFieldInfo *field : LogFields(ts)) {
    if (!field) continue;
    use(field->derivedFrom);
    use(field->derivedFrom2);
  }
  if (std::vector<DatabaseFieldInfo *> *databaseFields = DatabaseFieldsOf_E(ts)) {
    for (DatabaseFieldInfo *databaseField : *databaseFields) {
      use(databaseField->GetLogFieldNum_E(ts));
      CHECK_E(ts, uses);
    }
  }
  CHECK_E(ts, uses);
  for (bool parsing : {false, true}) {
    for (const LogFilter *filter : LogFilterList(ts, parsing)) {
      if (filter->leftTypeCode == kExpressionField) use(filter->leftField);
      if (filter->rightTypeCode == kExpressionField) use(filter->rightField);
      for (const FilterBranch *branch : {&filter->thenBranch, &filter->elseBranch}) {
        use(branch->field3);
        use(branch->field4);
      }
    }
  }
  return uses;
}

// The fields a filter reads and writes, each with what it touches: a field
// read with the fields it is derived from, a field written with the fields
// derived from it.  False for a filter whose reads cannot be told (an
// expression of the whole line, a variable, another filter's result).
bool FilterFields(const LogFilter &filter, const std::vector<std::vector<long>> &sources,
                  const std::vector<std::vector<long>> &dependents, std::vector<bool> &reads,
                  std::vector<bool> &writes) {
  const long fields = static_cast<long>(reads.size());
  auto mark = [&](std::vector<bool> &set, long f, const std::vector<std::vector<long>> &closure) {
    if (f < 0 || f >= fields) return;
    set[static_cast<size_t>(f)] = true;
    for (long g : closure[static_cast<size_t>(f)]) set[static_cast<size_t>(g)] = true;
  };
  for (auto [type, field] : {std::pair{filter.leftTypeCode, filter.leftField},
                             std::pair{filter.rightTypeCode, filter.rightField}}) {
    if (type == kExpressionField)
      mark(reads, field, sources);
    else if (type != kExpressionValue && type != kExpressionNone)
      return false;
  }
  for (const FilterBranch *branch : {&filter.thenBranch, &filter.elseBranch}) {
    switch (branch->statementCode) {
      case kGotoNextFilterStatement:
      case kAcceptAsPageViewStatement:
      case kAcceptAsHitStatement:
      case kRejectStatement:
        break;
      default:
        mark(reads, branch->field3, sources);
        mark(reads, branch->field4, sources);
        mark(writes, branch->field3, dependents);
    }
  }
  return true;
}

}  // namespace

void MarkDeferredFilters_E(ThreadStruct &ts) {
  std::vector<LogFilter *> &list = LogFilterList(ts, false);
  for (LogFilter *filter : list) filter->deferred = false;
  const ConfigStruct &c = *ts.config;
  // Deferred filters are left out for a hit only where a hit adds nothing;
  // traces follow the list's order.
  if (c.count_hits || c.count_bandwidth || c.look_up_ip_numbers_before_filtering || FilterTracesMayBeOn(ts))
    return;
  for (LogFilter *filter : list) {
    if (!filter->compiled) return;
    for (const FilterBranch *branch : {&filter->thenBranch, &filter->elseBranch})
      if (branch->statementCode == kGotoFilterNumber ||
          !FilterStatementChangesOnlyTheEntry(branch->statementCode))
        return;
  }
  // Each field's sources and dependents, as far as they go.
  const long fields = LogFieldCount(ts);
  std::vector<std::vector<long>> sources(static_cast<size_t>(fields)),
      dependents(static_cast<size_t>(fields));
  std::vector<LogFieldInfo *> &infos = LogFields(ts);
  for (long f = 0; f < fields && static_cast<size_t>(f) < infos.size(); f++) {
    std::vector<long> stack = {f};
    std::vector<bool> seen(static_cast<size_t>(fields), false);
    while (!stack.empty()) {
      long g = stack.back();
      stack.pop_back();
      const LogFieldInfo *info = infos[static_cast<size_t>(g)];
      if (!info) continue;
      for (long from : {info->derivedFrom, info->derivedFrom2}) {
        if (from < 0 || from >= fields || seen[static_cast<size_t>(from)]) continue;
        seen[static_cast<size_t>(from)] = true;
        sources[static_cast<size_t>(f)].push_back(from);
        dependents[static_cast<size_t>(from)].push_back(f);
        stack.push_back(from);
      }
    }
  }
  std::vector<std::vector<bool>> reads, writes;
  for (const LogFilter *filter : list) {
    reads.emplace_back(static_cast<size_t>(fields), false);
    writes.emplace_back(static_cast<size_t>(fields), false);
    if (!FilterFields(*filter, sources, dependents, reads.back(), writes.back())) return;
  }
  // A filter that decides nothing moves past every later one whose fields
  // do not meet its own (neither writes what the other reads or writes), or
  // that moves too: the filters moved run in their own order, so that of
  // two that meet (one sets the referrer, the next tests it) the first
  // still runs first.  Marked from the last on.
  for (size_t d = std::min<size_t>(list.size(), 64); d-- > 0;) {
    LogFilter &filter = *list[d];
    const bool ifType = filter.filterTypeCode == kIfAThenBElseC || filter.filterTypeCode == kIfAThenBC;
    if (!(ifType && filter.fieldTextTest) && filter.filterTypeCode != kDoB) continue;
    bool quiet = true;
    for (const FilterBranch *branch : {&filter.thenBranch, &filter.elseBranch})
      quiet = quiet && (branch->statementCode == kGotoNextFilterStatement ||
                        branch->statementCode == kSetField || branch->statementCode == kCopyField);
    if (!quiet) continue;
    bool apart = true;
    for (size_t e = d + 1; e < list.size() && apart; e++) {
      if (list[e]->deferred) continue;
      for (size_t f = 0; f < static_cast<size_t>(fields) && apart; f++)
        apart = !((writes[d][f] && (reads[e][f] || writes[e][f])) || (writes[e][f] && reads[d][f]));
    }
    filter.deferred = apart;
  }
}

void MarkUnreadFilterTargets_E(ThreadStruct &ts) {
  const ConfigStruct &c = *ts.config;
  for (bool parsing : {false, true})
    for (LogFilter *filter : LogFilterList(ts, parsing))
      filter->thenBranch.targetUnread = filter->elseBranch.targetUnread = false;
  bool any = false;
  for (bool parsing : {false, true}) {
    for (LogFilter *filter : LogFilterList(ts, parsing)) {
      // A filter not compiled yet, or one whose statements may read or hand
      // on any field, leaves every copy and set to run.
      if (!filter->compiled || !FilterStatementChangesOnlyTheEntry(filter->thenBranch.statementCode) ||
          !FilterStatementChangesOnlyTheEntry(filter->elseBranch.statementCode) ||
          filter->leftTypeCode == kExpressionVariable || filter->rightTypeCode == kExpressionVariable)
        return;
      for (const FilterBranch *branch : {&filter->thenBranch, &filter->elseBranch})
        any = any || branch->statementCode == kCopyField || branch->statementCode == kSetField;
    }
  }
  // Traces show the values the statements make.
  constexpr OutputType kValueTraces =
      OutputTypeFilters | OutputTypeParsing | OutputTypeDatabaseHits | OutputTypeDatabaseKeys;
  if (!any || (c.verbosityMask & kValueTraces) || c.all_output_to_master_config) return;
  const long fields = LogFieldCount(ts);
  const std::vector<long> uses = FieldUses_E(ts, fields);
  CHECK_E_VOID(ts);
  for (bool parsing : {false, true}) {
    for (LogFilter *filter : LogFilterList(ts, parsing)) {
      for (FilterBranch *branch : {&filter->thenBranch, &filter->elseBranch}) {
        if (branch->statementCode != kCopyField && branch->statementCode != kSetField) continue;
        // The statement's own write is the field's one use.
        if (branch->field3 >= 0 && branch->field3 < fields && uses[static_cast<size_t>(branch->field3)] == 1)
          branch->targetUnread = true;
      }
    }
  }
}

namespace {

// The filters' compilation count this thread's marks saw: another
// compilation anywhere, or a new run (ForgetFilterMarks), makes them again.
thread_local uint64_t filterMarksChanges = 0;

// The marks are made once every filter of the thread's lists is compiled:
// each is compiled where the walk first reaches it, once the log has named
// its fields.
void ClearFilterMarks(ThreadStruct &ts) {
  for (bool parsing : {false, true})
    for (LogFilter *filter : LogFilterList(ts, parsing)) {
      filter->thenBranch.targetUnread = filter->elseBranch.targetUnread = false;
      filter->deferred = false;
    }
}

void MarkFiltersOnce_E(ThreadStruct &ts) {
  const uint64_t changes = FilterCompilationChanges();
  if (filterMarksChanges == changes) [[likely]]
    return;
  // Compiling the rest counts as a change, which brings the marks here
  // again.
  filterMarksChanges = changes;
  for (bool parsing : {false, true}) {
    for (const LogFilter *filter : LogFilterList(ts, parsing)) {
      if (!filter->compiled) {
        ClearFilterMarks(ts);
        return;
      }
    }
  }
  MarkUnreadFilterTargets_E(ts);
  CHECK_E_VOID(ts);
  MarkDeferredFilters_E(ts);
  CHECK_E_VOID(ts);
}

}  // namespace

void ForgetFilterMarks(ThreadStruct &ts) {
  ClearFilterMarks(ts);
  NoteFilterCompilationChange();
}

LogFilterResult LogEntry::Filter_E(ThreadStruct &ts, bool parsingPass) {
  if (parsingPass) {
    REQUIRE_SEAM(ts, entryStageHooks.LineMatchesLogFormat_E, "recognising log lines by the log format",
                 kReject);
    bool matches = entryStageHooks.LineMatchesLogFormat_E(ts, *this);
    CHECK_E(ts, kReject);
    if (!matches) return kReject;
    LogFilterResult result = RunLogFilterList_E(ts, *this, true);
    CHECK_E(ts, kReject);
    if (result != kGotoNextFilter) return result;
    if (ts.config->parse_only_with_filters) {
      if (ts.config->log_data_type == "syslog") return AcceptSyslogHeader_E(ts);
      return kReject;
    }
    return AcceptByDefault_E(ts, *this);
  }

  if (DBFieldNum(*ts.globals, kDateTimeDBField) >= 0) {
    bool passes = DateTimePasses_E(ts, *this);
    CHECK_E(ts, kReject);
    if (!passes) return kReject;
  }
  REQUIRE_SEAM(ts, entryStageHooks.CaptureScreenInfoRequest_E, "recognising screen-size reports in logs",
               kReject);
  entryStageHooks.CaptureScreenInfoRequest_E(ts, *this);
  CHECK_E(ts, kReject);
  MarkFiltersOnce_E(ts);
  CHECK_E(ts, kReject);
  LogFilterResult result = RunLogFilterList_E(ts, *this, false);
  CHECK_E(ts, kReject);
  if (result != kGotoNextFilter) return result;
  return AcceptByDefault_E(ts, *this);
}

void LogEntry::ProcessBeforeFiltering_E(ThreadStruct &) {}

void LogEntry::ProcessAfterFiltering_E(ThreadStruct &ts) {
  long host = LogFieldNum(*ts.globals, kHostLogField);
  if (host >= 0) {
    // Computed first when no one has read it yet, so that a host is one
    // item with or without its final dot whatever the filters read.
    EnsureFieldArrays_E(ts, host);
    CHECK_E_VOID(ts);
    if (!fieldComputed[host]) {
      ComputeField_E(ts, host);
      CHECK_E_VOID(ts);
    }
    if (fieldComputed[host]) {
      unsigned long length = fieldLengths[host];
      if (length > 0 && fieldValues[host][length - 1] == '.') CutField(host, length - 1);
    }
  }
  std::vector<DatabaseFieldInfo *> *databaseFields = DatabaseFieldsOf_E(ts);
  CHECK_E_VOID(ts);
  if (!databaseFields) return;
  for (DatabaseFieldInfo *databaseField : *databaseFields) {
    // The number once looked up is read without a call.
    long field = databaseField->logFieldNum;
    if (field == -1) {
      field = databaseField->GetLogFieldNum_E(ts);
      CHECK_E_VOID(ts);
    }
    if (static_cast<unsigned long>(field) >= numFieldSlots) {
      EnsureFieldArrays_E(ts, field);
      CHECK_E_VOID(ts);
    }
    if (!fieldComputed[field]) {
      ComputeField_E(ts, field);
      CHECK_E_VOID(ts);
      if (!fieldComputed[field]) continue;
    }
    const LogFieldInfo &info = *(*ts.config->logFields)[static_cast<size_t>(field)];
    const sstring &dividers = info.hierarchyDividers;
    if (!info.leftToRightHierarchy || dividers.empty()) continue;
    const char *value = fieldValues[field];
    const unsigned long length = fieldLengths[field];
    if (length == 0) continue;
    char last = value[length - 1];
    if (last != dividers[0] && !(dividers.length() >= 2 && last == dividers[1])) continue;
    static constexpr char kDefaultPage[] = "{default}";
    char *withDefault = AllocateTempString_E(ts, length + sizeof kDefaultPage);
    CHECK_E_VOID(ts);
    std::memcpy(withDefault, value, length);
    std::memcpy(withDefault + length, kDefaultPage, sizeof kDefaultPage);
    StoreField_E(ts, field, withDefault, length + sizeof kDefaultPage - 1);
    CHECK_E_VOID(ts);
  }
}
