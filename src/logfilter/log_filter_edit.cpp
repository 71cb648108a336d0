// The field-editing statements: replacements, setting and copying fields,
// regular-expression copies and conversions, conversion maps, rewrite
// rules, prefixes and suffixes, variables, concatenation and letter case.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/string_ops_imp.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "language/language_module.h"
#include "logfilter/filter_traces.h"
#include "logfilter/log_filter.h"
#include "logfilter/logfilter_hooks.h"
#include "logfilter/rewrite_rules.h"

namespace {

// Bounds of one replace_all: the replacements it may make and the length
// the value may reach.
constexpr long kMaxReplacements = 1000000;
// The length is tested only once a further occurrence has been found, so a value whose last
// replacement carried it past this bound is still stored when the text does not occur again.
constexpr size_t kMaxReplacedLength = 16 * 1024 * 1024;

// The temporary string of the pieces joined; emptyString with the error set
// on failure.
const char *Joined_E(ThreadStruct &ts, std::initializer_list<const char *> pieces) {
  // Room for seven pieces and the null pointer that ends the array; the callers here pass two or
  // four.
  const char *array[8];
  size_t n = 0;
  for (const char *piece : pieces) array[n++] = piece;
  array[n] = nullptr;
  return GetTextFromStringArray_E(ts, array);
}

// "Set "name" field to value", when filter traces are on.
void TraceFieldSet(ThreadStruct &ts, long field, const char *value) {
  // Leaves before the name is looked up, so runs without traces do not pay for it on every entry.
  if (!FilterTraceStream(ts)) return;
  sstring name = GetFieldNameFromLogFieldNum(ts, field);
  WriteFilterTrace(ts, {"Set \"", name.c_str(), "\" field to ", value});
}

// Parses conversion rules "key->value", each value ended by the first "|"
// after it, else by the first line feed, else by the end of the text; a
// carriage return before that "|" or line feed is dropped.
void ParseConversionRules(const sstring &text, FilterConversionMap &map) {
  std::string_view rules(text.c_str(), text.length());
  size_t position = 0;
  for (;;) {
    size_t arrow = rules.find("->", position);
    if (arrow == std::string_view::npos) return;
    // The key is everything from the end of the previous rule to the arrow, untrimmed, so spaces
    // around it belong to it and must occur in the field value for the rule to match.
    std::string key(rules.substr(position, arrow - position));
    size_t start = arrow + 2;
    // A "|" anywhere later in the text wins over a nearer line feed. In "a->1\nb->2|c->3" the
    // value of "a" is "1\nb->2", and the next rule is "c"; without any "|" after the arrow, each
    // line is a rule of its own.
    size_t end = rules.find('|', start);
    if (end == std::string_view::npos) end = rules.find('\n', start);
    bool terminated = end != std::string_view::npos;
    if (!terminated) end = rules.size();
    size_t valueEnd = end;
    if (terminated && valueEnd > start && rules[valueEnd - 1] == '\r') valueEnd--;
    // A repeated key keeps its last value. An empty value is stored as well, and
    // DoConvertFieldMap_E treats it as no rule.
    map[key] = std::string(rules.substr(start, valueEnd - start));
    if (!terminated) return;
    position = end + 1;
  }
}

}  // namespace

// Carries out all the replace statements: finds one occurrence, the last for kReplaceLast and
// otherwise the first, and builds the new text in the member scratch while the entry stays
// unchanged. The entry is written only at the end, so an endless or oversized replace_all rejects
// without having stored a partly replaced value.
LogFilterResult LogFilter::DoReplace_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  FilterBranch &branch = Branch(then);
  long field = StatementField_E(ts, then, 3, true);
  CHECK_E(ts, kReject);
  // Neither a value nor a decoded parameter holds a NUL, so the lengths
  // are those of the texts as strstr would see them.
  const std::string_view value =
      field == kEntireLineField ? std::string_view(EntryLine_E(ts, entry)) : EntryFieldView_E(ts, entry, field);
  CHECK_E(ts, kReject);
  const sstring &find = branch.params[0];
  const sstring &with = branch.params[1];
  const size_t findLength = find.length();

  long at = -1;
  if (branch.statementCode == kReplaceLast) {
    // Signed arithmetic matters here: with a value of 3 bytes and a search text of 5, p starts at
    // -2 and the loop is skipped. An empty search text matches at the very end, so the replacement
    // is appended.
    for (long p = static_cast<long>(value.size()) - static_cast<long>(findLength); p >= 0; p--) {
      if (std::memcmp(value.data() + p, find.c_str(), findLength) == 0) {
        at = p;
        break;
      }
    }
  } else if (size_t hit = value.find(std::string_view(find.c_str(), findLength)); hit != value.npos) {
    // An empty search text is found at position 0, so the replacement goes before the whole value.
    at = static_cast<long>(hit);
  }
  // Without an occurrence the entry is not stored again and the filter is not marked as used.
  if (at < 0) return kGotoNextFilter;

  scratch.assign(value.data(), static_cast<size_t>(at));
  // Keeps the search text and puts the replacement in place of all that follows it: "/a?x=1" with
  // "?" and "y" becomes "/a?y".
  if (branch.statementCode == kReplaceAfter) {
    scratch.append(value.data() + at, findLength);
    scratch.append(with.c_str(), with.length());
  } else {
    scratch.append(with.c_str(), with.length());
    scratch.append(value.substr(static_cast<size_t>(at) + findLength));
  }

  if (branch.statementCode == kReplaceAll) {
    // Every search starts again from the beginning of the changed value.
    // An empty search text, or a replacement that holds it, is found again
    // after every replacement and would never end.
    if (find.empty() || with.contains(find)) {
      // Reached only when the text occurs in the value, so a nonempty search text held by its
      // replacement raises nothing for entries that lack it.
      RaiseFilterError(ts, "{ERROR_REPLACE_ALL_NEVER_ENDS}", find, __FILE__, __LINE__);
      return kReject;
    }
    // The text before the first occurrence holds none, so the next one
    // starts at the earliest findLength - 1 bytes before the replacement;
    // searching from there finds what a search from the beginning finds.
    size_t from = static_cast<size_t>(at) + 1 > findLength ? static_cast<size_t>(at) + 1 - findLength : 0;
    // Counting starts at 1 because the first replacement is already in scratch. With "ab" replaced
    // by "b", "aaab" has become "aab" and from is 1; the next hits, at 1 and then 0, give "ab" and
    // "b". Each hit joins the replacement with an "a" before it, which a search going only forward
    // would miss.
    for (long replacements = 1;; replacements++) {
      size_t next = scratch.find(find.c_str(), from, findLength);
      if (next == std::string::npos) break;
      // The limits are needed although the replacement does not hold the search text, since it can
      // form new occurrences with its neighbours and grow the value: "ab" by "bba" takes "aab" to
      // "abba", "bbaba" and "bbbbaa".
      if (replacements >= kMaxReplacements || scratch.size() > kMaxReplacedLength) {
        RaiseFilterError(ts, "{ERROR_REPLACE_ALL_NEVER_ENDS}", find, __FILE__, __LINE__);
        return kReject;
      }
      scratch.replace(next, findLength, with.c_str(), with.length());
      // Steps back findLength - 1 bytes, as far as a new occurrence could begin before the
      // replacement. The comparison comes first because the unsigned subtraction would wrap around
      // near the start of the value.
      from = next + 1 > findLength ? next + 1 - findLength : 0;
    }
  }

  if (field == kEntireLineField) {
    ResetEntry_E(ts, entry, scratch.c_str());
  } else {
    SetEntryField_E(ts, entry, field, scratch.c_str());
  }
  CHECK_E(ts, kReject);
  used = true;
  return kGotoNextFilter;
}

LogFilterResult LogFilter::DoSetField_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  long field = StatementField_E(ts, then, 3, false);
  CHECK_E(ts, kReject);
  SetEntryField_E(ts, entry, field, Branch(then).params[0].c_str());
  CHECK_E(ts, kReject);
  used = true;
  return kGotoNextFilter;
}

// Parameter 3 names the target and parameter 4 the source; DoConvertFieldMap_E takes them the
// other way round.
LogFilterResult LogFilter::DoCopyField_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  long target = StatementField_E(ts, then, 3, false);
  CHECK_E(ts, kReject);
  long source = StatementField_E(ts, then, 4, false);
  CHECK_E(ts, kReject);
  const char *value = EntryField_E(ts, entry, source);
  CHECK_E(ts, kReject);
  if (FilterTracesMayBeOn(ts)) {
    WriteFilterTraceMessage_E(ts, "{MSG_SETTING_FIELD}", {RawParam(then, 3).c_str(), value});
    CHECK_E(ts, kReject);
  }
  SetEntryField_E(ts, entry, target, value);
  CHECK_E(ts, kReject);
  used = true;
  return kGotoNextFilter;
}

// Shared first half of the two regular-expression statements: resolves both fields and matches the
// value of field 4. Null means either an error or no match, so callers must check for the error
// before they take null as "go on to the next filter".
const char *LogFilter::MatchField4_E(ThreadStruct &ts, LogEntry &entry, bool then, long &target) {
  target = StatementField_E(ts, then, 3, false);
  CHECK_E(ts, nullptr);
  long source = StatementField_E(ts, then, 4, false);
  CHECK_E(ts, nullptr);
  const char *value = EntryField_E(ts, entry, source);
  CHECK_E(ts, nullptr);
  bool matched = MatchBranchRegex_E(ts, then, value, LogFieldCount(ts) + 1);
  CHECK_E(ts, nullptr);
  if (!matched) return nullptr;
  // Set here on a match, which is why the callers do not set it themselves.
  used = true;
  return value;
}

LogFilterResult LogFilter::DoCopyFieldRegexp_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  long target;
  const char *value = MatchField4_E(ts, entry, then, target);
  CHECK_E(ts, kReject);
  if (!value) return kGotoNextFilter;
  // Group 1 is what gets copied, cut out of value, so value must be the same text that was
  // matched.
  const char *group = GroupText_E(ts, value, 1, false);
  CHECK_E(ts, kReject);
  SetEntryField_E(ts, entry, target, group);
  CHECK_E(ts, kReject);
  return kGotoNextFilter;
}

LogFilterResult LogFilter::DoConvertFieldRegexp_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  long target;
  const char *value = MatchField4_E(ts, entry, then, target);
  CHECK_E(ts, kReject);
  if (!value) return kGotoNextFilter;
  // The match positions refer to value and come from the match just made in MatchField4_E, so no
  // other match of this filter may come between the two calls.
  const char *result = ExpandGroupReferences_E(ts, Branch(then).params[1].c_str(), value, matches,
                                               static_cast<size_t>(matchCount));
  CHECK_E(ts, kReject);
  SetEntryField_E(ts, entry, target, result);
  CHECK_E(ts, kReject);
  WriteFilterTraceMessage_E(ts, "{MSG_SETTING_FIELD}", {RawParam(then, 3).c_str(), result});
  CHECK_E(ts, kReject);
  return kGotoNextFilter;
}

// Looks up the whole value of field 3 in the conversion map and stores the result in field 4.
LogFilterResult LogFilter::DoConvertFieldMap_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  FilterBranch &branch = Branch(then);
  long source = StatementField_E(ts, then, 3, false);
  CHECK_E(ts, kReject);
  long target = StatementField_E(ts, then, 4, false);
  CHECK_E(ts, kReject);
  // The rules are parsed for the first entry that gets here and kept with the branch, so a rules
  // file is not read again for each entry.
  if (!branch.conversionMapBuilt) {
    const sstring &parameter = branch.params[0];
    sstring rules = parameter;
    // The five characters of "file:" are cut off: "file:rules.txt" reads "rules.txt". A failed
    // read leaves conversionMapBuilt false, so the next entry tries again.
    if (parameter.startsWith("file:")) {
      ReadStringFromFile_E(ts, rules, parameter.substr(5));
      CHECK_E(ts, kReject);
    }
    if (!branch.conversionMap) branch.conversionMap = new FilterConversionMap;
    ParseConversionRules(rules, *branch.conversionMap);
    branch.conversionMapBuilt = true;
  }
  const char *value = EntryField_E(ts, entry, source);
  CHECK_E(ts, kReject);
  auto rule = branch.conversionMap->find(std::string_view(value));
  // No rule and a rule with an empty value are treated alike: the target keeps its value, so a map
  // cannot empty a field.
  if (rule == branch.conversionMap->end() || rule->second.empty()) return kGotoNextFilter;
  SetEntryField_E(ts, entry, target, rule->second.c_str());
  CHECK_E(ts, kReject);
  TraceFieldSet(ts, target, rule->second.c_str());
  return kGotoNextFilter;
}

LogFilterResult LogFilter::DoRewriteFieldUsingRules_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  FilterBranch &branch = Branch(then);
  long target = StatementField_E(ts, then, 3, false);
  CHECK_E(ts, kReject);
  long source = StatementField_E(ts, then, 4, false);
  CHECK_E(ts, kReject);
  if (!branch.rewriteRules) {
    // The branch takes ownership only after the error check. If building the rules fails, the
    // unique_ptr frees them and the branch keeps its null pointer instead of half-built rules.
    std::unique_ptr<RewriteRules> rules(new RewriteRules(ts, branch.params[0].c_str()));
    CHECK_E(ts, kReject);
    branch.rewriteRules = rules.release();
  }
  const char *value = EntryField_E(ts, entry, source);
  CHECK_E(ts, kReject);
  const char *rewritten = branch.rewriteRules->Rewrite_E(ts, value);
  CHECK_E(ts, kReject);
  // A null result without an error leaves the target as it was; the source value is not copied to
  // it.
  if (rewritten) {
    SetEntryField_E(ts, entry, target, rewritten);
    CHECK_E(ts, kReject);
  }
  used = true;
  return kGotoNextFilter;
}

LogFilterResult LogFilter::DoAddSuffixToField_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  long field = StatementField_E(ts, then, 3, false);
  CHECK_E(ts, kReject);
  const char *value = EntryField_E(ts, entry, field);
  CHECK_E(ts, kReject);
  // Joined into a temporary string, so the entry's own text is not altered until SetEntryField_E
  // stores the result.
  const char *joined = Joined_E(ts, {value, Branch(then).params[0].c_str()});
  CHECK_E(ts, kReject);
  SetEntryField_E(ts, entry, field, joined);
  CHECK_E(ts, kReject);
  used = true;
  return kGotoNextFilter;
}

LogFilterResult LogFilter::DoAddPrefixToField_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  long field = StatementField_E(ts, then, 3, false);
  CHECK_E(ts, kReject);
  const char *value = EntryField_E(ts, entry, field);
  CHECK_E(ts, kReject);
  const char *joined = Joined_E(ts, {Branch(then).params[0].c_str(), value});
  CHECK_E(ts, kReject);
  SetEntryField_E(ts, entry, field, joined);
  CHECK_E(ts, kReject);
  used = true;
  return kGotoNextFilter;
}

LogFilterResult LogFilter::DoAddNumericallyToVariable_E(ThreadStruct &ts, LogEntry &, bool then) {
  const sstring &name = Branch(then).params[0];
  // An undefined variable counts as 0 (its lookup would give its name).
  bool defined = VariableDefined_E(ts, name);
  CHECK_E(ts, kReject);
  long old = 0;
  if (defined) {
    sstring current = GetLanguageModuleVariable_E(ts, name);
    CHECK_E(ts, kReject);
    // Reads the leading number and ignores the rest: "12abc" counts as 12, and text without a
    // leading number as 0. The amount added below is read the same way.
    old = std::strtol(current.c_str(), nullptr, 10);
  }
  long added = std::strtol(Branch(then).params[1].c_str(), nullptr, 10);
  long sum = old + added;
  std::string text = std::to_string(sum);
  // The text holds only digits and perhaps a minus sign, so it needs no InertText, unlike the
  // value in DoSetVariable_E.
  SetLanguageModuleLocalVariable_E(ts, name, text.c_str());
  CHECK_E(ts, kReject);
  if (FilterTraceStream(ts)) {
    std::string oldText = std::to_string(old), addedText = std::to_string(added);
    WriteFilterTrace(ts, {"Set variable ", name.c_str(), " to ", text.c_str(), " (", oldText.c_str(), " + ",
                          addedText.c_str(), ")"});
  }
  used = true;
  return kGotoNextFilter;
}

LogFilterResult LogFilter::DoSetVariable_E(ThreadStruct &ts, LogEntry &, bool then) {
  const sstring &name = Branch(then).params[0];
  const sstring &value = Branch(then).params[1];
  // The dictionary sees the variable, so its value is made inert.
  SetLanguageModuleLocalVariable_E(ts, name, InertText(value));
  CHECK_E(ts, kReject);
  // The trace shows the value as the filter gives it, not its inert form.
  WriteFilterTrace(ts, {"Set variable ", name.c_str(), " to ", value.c_str()});
  used = true;
  return kGotoNextFilter;
}

// Joins parameter 1, field 3, parameter 2 and field 4 in that order: with "[" and ":" and the
// values "a" and "b" the result is "[a:b". intoField4 only chooses which of the two fields
// receives it; the other keeps its value.
LogFilterResult LogFilter::DoConcatenate_E(ThreadStruct &ts, LogEntry &entry, bool then, bool intoField4) {
  long first = StatementField_E(ts, then, 3, false);
  CHECK_E(ts, kReject);
  long second = StatementField_E(ts, then, 4, false);
  CHECK_E(ts, kReject);
  const char *firstValue = EntryField_E(ts, entry, first);
  CHECK_E(ts, kReject);
  const char *secondValue = EntryField_E(ts, entry, second);
  CHECK_E(ts, kReject);
  const FilterBranch &branch = Branch(then);
  const char *joined =
      Joined_E(ts, {branch.params[0].c_str(), firstValue, branch.params[1].c_str(), secondValue});
  CHECK_E(ts, kReject);
  long target = intoField4 ? second : first;
  SetEntryField_E(ts, entry, target, joined);
  CHECK_E(ts, kReject);
  TraceFieldSet(ts, target, joined);
  used = true;
  return kGotoNextFilter;
}

LogFilterResult LogFilter::DoConvertToLowercase_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  return DoConvertCase_E(ts, entry, then, false);
}

LogFilterResult LogFilter::DoConvertToUppercase_E(ThreadStruct &ts, LogEntry &entry, bool then) {
  return DoConvertCase_E(ts, entry, then, true);
}

LogFilterResult LogFilter::DoConvertCase_E(ThreadStruct &ts, LogEntry &entry, bool then, bool upper) {
  long field = StatementField_E(ts, then, 3, false);
  CHECK_E(ts, kReject);
  const char *value = EntryField_E(ts, entry, field);
  CHECK_E(ts, kReject);
  // The letters are changed in a copy because the value is read-only here and must reach the entry
  // through SetEntryField_E.
  char *converted = CopyToTempString_E(ts, value);
  if (!converted) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return kReject;
  }
  // Only the letters A to Z and a to z change; the value is stored as a
  // changed field, so the fields derived from it are computed again.
  for (char *p = converted; *p; p++) {
    // Explicit ranges keep the result independent of the locale and leave bytes outside ASCII
    // alone, so UTF-8 sequences stay intact.
    if (upper && *p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    if (!upper && *p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
  SetEntryField_E(ts, entry, field, converted);
  CHECK_E(ts, kReject);
  used = true;
  return kGotoNextFilter;
}
