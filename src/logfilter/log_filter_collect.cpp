// The collected-entry statements: gathering the lines of a multi-line entry
// into one entry under a key, moving it to another key, and accepting it.
//
// Their expressions are matched against the whole line of the entry being
// filtered.  Accepting hands the collected entry to log processing, which
// releases the thread's temporary strings first: after the hand-over a
// statement touches none of the texts it made and returns at once.
#include <cstring>
#include <string_view>

#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/string_ops_imp.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "logfilter/log_filter.h"
#include "logformat/log_field_info.h"
#include "logfilter/logfilter_hooks.h"
#include "options/field_roles.h"

namespace {

// A piece of a collect list equal to this text marks the position whose group is the key, so that
// position names no log field.
const char *const kKeyMark = "*KEY*";

// The hook takes an unsigned field number, so callers must pass one that is not negative: -1 would
// turn into a huge number in the cast. The list statements skip such fields before they come here.
void SetCollectedField_E(ThreadStruct &ts, const char *key, long field, const char *value) {
  REQUIRE_LOGFILTER_HOOK(ts, SetCollectedField_E, "collecting log entries", );
  logFilterHooks.SetCollectedField_E(ts, key, static_cast<unsigned long>(field), value);
}

// Returns null both when the hook reports no entry under the key and when an error is raised, so
// callers run CHECK_E before they test the pointer. takeOut tells the hook whether the entry is to
// leave the collection.
LogEntry *TakeCollectedEntry_E(ThreadStruct &ts, const char *key, bool takeOut) {
  REQUIRE_LOGFILTER_HOOK(ts, GetCollectedLogEntry, "collecting log entries", nullptr);
  return logFilterHooks.GetCollectedLogEntry(ts, key, takeOut);
}

// Processes a collected entry as a fresh line accepted as a hit by the
// parsing filters.
void HandOver_E(ThreadStruct &ts, LogEntry *collected, bool markFiltered) {
  // All three hooks are required before the first one is called, so an absent hook cannot leave
  // the entry marked or given a result without being processed.
  REQUIRE_LOGFILTER_HOOK(ts, SetFilterResult, "collecting log entries", );
  REQUIRE_LOGFILTER_HOOK(ts, MarkAlreadyFiltered, "collecting log entries", );
  REQUIRE_LOGFILTER_HOOK(ts, ProcessFreshLogEntry_E, "processing collected log entries", );
  if (markFiltered) logFilterHooks.MarkAlreadyFiltered(*collected);
  // The result has to be set before the entry is processed, since processing is the last step and
  // the entry may not be touched up here after it, except by a caller that left it in the
  // collection.
  logFilterHooks.SetFilterResult(*collected, kAcceptAsHit);
  logFilterHooks.ProcessFreshLogEntry_E(ts, collected);
}

}  // namespace

// Shared first step of the statements that have an expression: fetches the line, matches it
// against the branch's expression and traces the outcome. Returns the line on a match and null
// otherwise. Null also stands for an error, so callers check for errors first and only then read
// null as "did not match". The slots count must cover the whole match plus the highest group the
// caller reads.
const char *LogFilter::MatchLine_E(ThreadStruct &ts, LogEntry &entry, bool then, long slots,
                                   const char *noMatch, const char *match) {
  const char *line = EntryLine_E(ts, entry);
  CHECK_E(ts, nullptr);
  bool matched = MatchBranchRegex_E(ts, then, line, slots);
  CHECK_E(ts, nullptr);
  WriteFilterTraceMessage_E(ts, matched ? match : noMatch);
  CHECK_E(ts, nullptr);
  if (!matched) return nullptr;
  // Set on a match, before the caller has looked for a collected entry, so a statement that
  // matches but finds nothing collected still counts as used.
  used = true;
  return line;
}

// Stores one value in the entry collected under a key. Groups 1 and 2 supply the key and the
// value, parameter 3 names the field, and the line being filtered goes on to the next filter
// whether or not it matched.
LogFilterResult LogFilter::DoCollectFieldRegexp_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  const char *line = MatchLine_E(ts, entry, then, LogFieldCount(ts) + 1, "{MSG_FILTER_REGEXP_DID_NOT_MATCH}",
                                 "{MSG_FILTER_REGEXP_MATCHED}");
  CHECK_E(ts, kReject);
  if (!line) return kGotoNextFilter;
  const char *first = GroupText_E(ts, line, 1, false);
  CHECK_E(ts, kReject);
  const char *second = GroupText_E(ts, line, 2, false);
  CHECK_E(ts, kReject);
  long field = StatementField_E(ts, then, 3, false);
  CHECK_E(ts, kReject);
  // The statement code decides the order of the groups: with kCollectFieldRegexp group 1 is the
  // key and group 2 the value, with the other code that shares this method it is the reverse.
  bool keyFirst = Branch(then).statementCode == kCollectFieldRegexp;
  const char *key = keyFirst ? first : second;
  const char *value = keyFirst ? second : first;
  WriteFilterTraceMessage_E(ts, "{MSG_SETTING_COLLECTED_FIELD}", {std::to_string(field).c_str(), value, key});
  CHECK_E(ts, kReject);
  SetCollectedField_E(ts, key, field, value);
  CHECK_E(ts, kReject);
  return kGotoNextFilter;
}

// Serves two statements. Both store groups of the line under a key, group i + 1 going to list
// position i; the accepting one then takes the collected entry out and has it processed. The list
// is parsed on first use and kept in the branch.
LogFilterResult LogFilter::DoCollectMultipleFieldsRegexp_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  FilterBranch &branch = Branch(then);
  if (!branch.fieldListParsed) {
    // The list, cut at every ",": each piece names a log field exactly as
    // written, or is the key mark.
    branch.fieldList.clear();
    // Without a key mark the position stays 0, so group 1 is the key. With several marks the last
    // one wins.
    branch.keyPosition = 0;
    const sstring &list = branch.params[1];
    unsigned long start = 0;
    for (;;) {
      // A negative result means no further comma, and the piece runs to the end of the list. For
      // "page,*KEY*,agent" the list becomes the number of page, -1, the number of agent, and
      // keyPosition is 1, so group 2 is the key.
      long comma = list.find(',', start);
      unsigned long end = comma < 0 ? list.length() : static_cast<unsigned long>(comma);
      sstring piece = list.substr(start, end - start);
      long field = -1;
      if (piece == kKeyMark) {
        branch.keyPosition = static_cast<long>(branch.fieldList.size());
      } else {
        sstring name = LogFieldDisplayName_E(ts, piece.c_str());
        CHECK_E(ts, kReject);
        // The lookup gives -1 for a name no log field has. That piece is still pushed, because
        // dropping it would shift every later field to the wrong group.
        field = FindExistingLogField_E(ts, name);
        CHECK_E(ts, kReject);
      }
      branch.fieldList.push_back(field);
      if (comma < 0) break;
      start = end + 1;
    }
    // Set only after the whole list is read. An error on the way leaves it unset, and the next
    // entry starts over from a cleared list.
    branch.fieldListParsed = true;
  }

  // Every list position has a group slot.
  long slots = std::max<long>(LogFieldCount(ts), static_cast<long>(branch.fieldList.size())) + 1;
  // With 20 log fields and a list of 25 pieces there are 26 slots: one for the whole match and one
  // for each of the groups 1 to 25.
  const char *line =
      MatchLine_E(ts, entry, then, slots, "{MSG_LOG_REGEXP_DID_NOT_MATCH}", "{MSG_LOG_REGEXP_MATCHED}");
  CHECK_E(ts, kReject);
  if (!line) return kGotoNextFilter;

  const char *key = GroupText_E(ts, line, branch.keyPosition + 1, true);
  CHECK_E(ts, kReject);
  WriteFilterTrace(ts, {"Got key: ", key});
  for (size_t i = 0; i < branch.fieldList.size(); i++) {
    long field = branch.fieldList[i];
    // Skips the key's own position as well as names without a log field, both of which are stored
    // as -1.
    if (field < 0) continue;
    const char *value = GroupText_E(ts, line, static_cast<long>(i) + 1, false);
    CHECK_E(ts, kReject);
    // The field's name is needed for the trace alone, so it is looked up only while tracing is on.
    if (FilterTraceStream(ts)) {
      sstring name = GetFieldNameFromLogFieldNum(ts, field);
      WriteFilterTrace(ts, {"Setting collected log field: ", name.c_str(), "=", value});
    }
    SetCollectedField_E(ts, key, field, value);
    CHECK_E(ts, kReject);
  }
  // The collecting statement ends here and lets the line go on; what follows belongs to the
  // accepting one. The fields of this line were stored first, so the accepted entry includes them.
  if (branch.statementCode == kCollectMultipleFieldsRegexp) return kGotoNextFilter;

  // accept_multiple_fields_regexp: the line itself is always rejected.
  LogEntry *collected = TakeCollectedEntry_E(ts, key, true);
  CHECK_E(ts, kReject);
  if (!collected) {
    WriteFilterTraceMessage_E(ts, "{MSG_NO_COLLECTED_ENTRY}");
    CHECK_E(ts, kReject);
    return kReject;
  }
  HandOver_E(ts, collected, false);
  CHECK_E(ts, kReject);
  return kReject;
}

// Collects a list of name and value pairs held in one group: group 1 is the key, group 2 the list.
// Parameter 2 gives the dividers and an optional map of names; it is parsed on first use, then the
// list is scanned from left to right and each pair whose name has a log field is stored.
LogFilterResult LogFilter::DoCollectMultipleFieldsRegexpListed_E(ThreadStruct &ts, LogEntry &entry,
                                                                 bool then) {
  FilterBranch &branch = Branch(then);
  const char *line = MatchLine_E(ts, entry, then, LogFieldCount(ts) + 1, "{MSG_FILTER_REGEXP_DID_NOT_MATCH}",
                                 "{MSG_FILTER_REGEXP_MATCHED}");
  CHECK_E(ts, kReject);
  if (!line) return kGotoNextFilter;
  const char *key = GroupText_E(ts, line, 1, false);
  CHECK_E(ts, kReject);
  const char *groupText = GroupText_E(ts, line, 2, false);
  CHECK_E(ts, kReject);

  if (!branch.listedDividersParsed) {
    // "pair divider////name-value divider", optionally "////" and a name
    // map of "name=field" pieces separated by "|".
    const sstring &parameter = branch.params[1];
    // For "&////=////u=user|r=referrer" the pair divider is "&", the name-value divider is "=",
    // and the map turns u into user and r into referrer.
    long quad = parameter.find("////");
    if (quad < 0) {
      RAISE_ERROR(ts, "{ERROR_MISSING_QUAD_SLASH}");
      return kReject;
    }
    branch.listedDivider1 = parameter.substr(0, static_cast<unsigned long>(quad));
    sstring rest = parameter.substr(static_cast<unsigned long>(quad) + 4);
    long second = rest.find("////");
    branch.listedDivider2 = second < 0 ? rest : rest.substr(0, static_cast<unsigned long>(second));
    if (!branch.conversionMap) branch.conversionMap = new FilterConversionMap;
    branch.conversionMap->clear();
    if (second >= 0) {
      // The view points into rest, which ends with this block; the map therefore gets its own
      // copies of the names.
      std::string_view map(rest.c_str() + second + 4);
      for (size_t start = 0;;) {
        size_t bar = map.find('|', start);
        std::string_view piece =
            map.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        size_t equals = piece.find('=');
        // A piece without "=" ends the reading of the map. This is also how an empty map text
        // ends, leaving the map empty.
        if (equals == std::string_view::npos) break;
        (*branch.conversionMap)[std::string(piece.substr(0, equals))] = std::string(piece.substr(equals + 1));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
      }
    }
    branch.listedDividersParsed = true;
  }

  const sstring &pairDivider = branch.listedDivider1;
  const sstring &nameDivider = branch.listedDivider2;
  // The scan cuts the names and values out of a copy of the group.
  char *text = CopyToTempString_E(ts, groupText);
  if (!text) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return kReject;
  }
  // The length is taken before the scan writes terminators into the text, and the view keeps it,
  // so later searches run past those terminators to the real end.
  const size_t length = std::strlen(text);
  std::string_view view(text, length);
  size_t position = 0;
  for (bool more = true; more;) {
    // With "&" and "=", the text u=ann&d="a&b"&n=3 is cut at positions 1 and 5, then 7 and 12,
    // then 15 and 17. This gives u as ann, d as a&b and n as 3; the scan resumes at 6 and at 14.
    size_t nameEnd = view.find(nameDivider.c_str(), position, nameDivider.length());
    if (nameEnd == std::string_view::npos) break;
    size_t valueStart = nameEnd + nameDivider.length();
    size_t valueEnd, next;
    // A value that opens with a quote runs to the next quote, so it may contain the pair divider.
    // Without a closing quote it runs to the end of the text and is the last one.
    if (valueStart < length && text[valueStart] == '"') {
      valueStart++;
      size_t close = view.find('"', valueStart);
      if (close == std::string_view::npos) {
        valueEnd = length;
        more = false;
      } else {
        valueEnd = close;
      }
      // Steps over the closing quote and one pair divider by length alone. A position beyond the
      // end of the text means that this pair was the last.
      next = valueEnd + 1 + pairDivider.length();
      if (next > length) more = false;
    } else {
      size_t divider = view.find(pairDivider.c_str(), valueStart, pairDivider.length());
      valueEnd = divider == std::string_view::npos ? length : divider;
      next = valueEnd + pairDivider.length();
      if (divider == std::string_view::npos) more = false;
    }
    // Dividers that match nothing wide would never move the scan on.
    if (more && next <= position) more = false;
    // Both ends are known by now, so the cuts cannot disturb this pair's searches. When the value
    // runs to the end, valueEnd is the place of the text's own terminator.
    text[nameEnd] = '\0';
    text[valueEnd] = '\0';
    const char *name = text + position;
    const char *value = text + valueStart;

    // The map is asked with the name as the line has it, before any translation. A name mapped to
    // nothing keeps its own text.
    auto mapped = branch.conversionMap->find(std::string_view(name));
    if (mapped != branch.conversionMap->end() && !mapped->second.empty()) name = mapped->second.c_str();
    sstring translated = LogFieldDisplayName_E(ts, name);
    CHECK_E(ts, kReject);
    WriteFilterTraceMessage_E(ts, "{MSG_SETTING_COLLECTED_FIELD}", {translated.c_str(), value, key});
    CHECK_E(ts, kReject);
    long field = FindExistingLogField_E(ts, translated);
    CHECK_E(ts, kReject);
    // A name without a log field is passed over and the scan goes on with the next pair; no field
    // is created for it.
    if (field < 0) {
      WriteFilterTrace(ts, {"No ", translated.c_str(), " field exists; doing nothing"});
    } else {
      SetCollectedField_E(ts, key, field, value);
      CHECK_E(ts, kReject);
    }
    position = next;
  }
  return kGotoNextFilter;
}

// Moves a collected entry from one key to another. Three slots suffice: the whole match and the
// two keys.
LogFilterResult LogFilter::DoRekeyCollectedEntry_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  const char *line =
      MatchLine_E(ts, entry, then, 3, "{MSG_LOG_REGEXP_DID_NOT_MATCH}", "{MSG_LOG_REGEXP_MATCHED}");
  CHECK_E(ts, kReject);
  if (!line) return kGotoNextFilter;
  const char *first = GroupText_E(ts, line, 1, false);
  CHECK_E(ts, kReject);
  const char *second = GroupText_E(ts, line, 2, false);
  CHECK_E(ts, kReject);
  WriteFilterTrace(ts, {"Got first key: ", first});
  WriteFilterTrace(ts, {"Got second key: ", second});
  // With kRekeyCollectedEntry group 1 is the old key and group 2 the new one; the other statement
  // that comes here has them the other way round.
  bool forward = Branch(then).statementCode == kRekeyCollectedEntry;
  const char *oldKey = forward ? first : second;
  const char *newKey = forward ? second : first;
  REQUIRE_LOGFILTER_HOOK(ts, RekeyCollectedLogEntry, "collecting log entries", kReject);
  logFilterHooks.RekeyCollectedLogEntry(ts, oldKey, newKey);
  WriteFilterTrace(ts, {"Rekeyed log entry from ", oldKey, " to ", newKey});
  return kGotoNextFilter;
}

// Uses no expression: the key is the current entry's value in the field named by parameter 3. The
// collected entry is taken out and processed, while the current line goes on to the next filter.
LogFilterResult LogFilter::DoAcceptCollectedEntry_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  long field = StatementField_E(ts, then, 3, false);
  CHECK_E(ts, kReject);
  const char *key = EntryField_E(ts, entry, field);
  CHECK_E(ts, kReject);
  LogEntry *collected = TakeCollectedEntry_E(ts, key, true);
  CHECK_E(ts, kReject);
  if (!collected) {
    WriteFilterTraceMessage_E(ts, "{MSG_NO_COLLECTED_ENTRY}");
    CHECK_E(ts, kReject);
    return kGotoNextFilter;
  }
  // Set only once a collected entry was found, unlike in the statements with an expression, where
  // the match alone sets it.
  used = true;
  HandOver_E(ts, collected, false);
  CHECK_E(ts, kReject);
  return kGotoNextFilter;
}

// Accepts the entry collected under the key in group 1. With carryOver the entry is looked up
// without being taken out, so it stays collected after it was processed and can gather more fields
// for a later acceptance.
LogFilterResult LogFilter::DoAcceptCollectedEntryRegexp_E(ThreadStruct &ts, LogEntry &entry, bool then,
                                                          bool carryOver) {
  const char *line = MatchLine_E(ts, entry, then, LogFieldCount(ts) + 1, "{MSG_FILTER_REGEXP_DID_NOT_MATCH}",
                                 "{MSG_FILTER_REGEXP_MATCHED_COLLECTING}");
  CHECK_E(ts, kReject);
  if (!line) return kGotoNextFilter;
  const char *key = GroupText_E(ts, line, 1, true);
  CHECK_E(ts, kReject);
  WriteFilterTrace(ts, {"key: ", key});
  LogEntry *collected = TakeCollectedEntry_E(ts, key, !carryOver);
  CHECK_E(ts, kReject);
  if (!collected) {
    WriteFilterTraceMessage_E(ts, "{MSG_NO_COLLECTED_ENTRY}");
    CHECK_E(ts, kReject);
    return kGotoNextFilter;
  }
  // This statement has the entry marked as already filtered before it is processed; the other
  // accepting statements pass false.
  HandOver_E(ts, collected, true);
  CHECK_E(ts, kReject);
  // Only the entry itself is used from here on. It was not taken out of the collection, and
  // neither the key nor the line is read again.
  if (carryOver) {
    // A date/time made from fields collected later is derived again.
    REQUIRE_LOGFILTER_HOOK(ts, DateTimeCorrupt, "collecting log entries", kReject);
    REQUIRE_LOGFILTER_HOOK(ts, LogFieldIsDerived, "collecting log entries", kReject);
    REQUIRE_LOGFILTER_HOOK(ts, ResetDateTimeCorruption, "collecting log entries", kReject);
    long dateTime = LogFieldNum(*ts.globals, kDateTimeLogField);
    // The reset applies to a date/time field that exists and is derived from other fields. A
    // corrupt date/time that was read directly keeps its state.
    if (logFilterHooks.DateTimeCorrupt(*collected) && dateTime >= 0 &&
        logFilterHooks.LogFieldIsDerived(ts, dateTime))
      logFilterHooks.ResetDateTimeCorruption(ts, *collected);
  }
  return kGotoNextFilter;
}
