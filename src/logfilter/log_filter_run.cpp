// Running a filter: the four filter types, the operands and operators of
// the expression, the statement dispatch, and the walk over a list.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "config/config_struct.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/string_ops_imp.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "language/language_module.h"
#include "logfilter/filter_traces.h"
#include "logfilter/log_filter.h"
#include "logfilter/logfilter_hooks.h"
#include "net/hostnames.h"

namespace {

// How deeply filters may run inside filters on one thread: filter-number
// operands and collected entries processed from a statement nest, and a
// chain of them that leads back to a filter already running would not end.
constexpr int kMaxFilterNesting = 50;
thread_local int filterNesting = 0;

struct NestingGuard {
  NestingGuard() { filterNesting++; }
  ~NestingGuard() { filterNesting--; }
};

// Sets slot to a value for the guard's scope and puts back what it held.
struct ValueGuard {
  ValueGuard(long &slot, long value) : slot(slot), outer(slot) { slot = value; }
  ~ValueGuard() { slot = outer; }
  long &slot;
  long outer;
};

// The filter runs one entry may take in a list before the list counts as
// looping: far more than any list without a jump loop needs.
long FilterRunBound(size_t listSize) {
  return std::max<long>(10000, 100 * static_cast<long>(listSize));
}

bool IsDecision(LogFilterResult result) {
  return result == kAcceptAsPageView || result == kAcceptAsHit || result == kReject;
}

// The word of a result for the filter_number_result operand.
const char *ResultWord_E(ThreadStruct &ts, LogFilterResult result) {
  if (const char *word = LogFilterResultWord(result)) return word;
  sstring jump = LogFilterResultAsString_E(ts, result);
  const char *copy = CopyToTempString_E(ts, jump.c_str());
  return copy ? copy : emptyString;
}

// Whether text ends in the m characters of suffix, letter case aside.
bool EndsWithIgnoringLetterCase(std::string_view text, const char *suffix, size_t m) {
  if (m > text.size()) return false;
  const char *tail = text.data() + text.size() - m;
  for (size_t i = 0; i < m; i++) {
    unsigned char a = static_cast<unsigned char>(tail[i]), b = static_cast<unsigned char>(suffix[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool EndsWithIgnoringLetterCase(const char *text, const char *suffix) {
  return EndsWithIgnoringLetterCase(std::string_view(text), suffix, std::strlen(suffix));
}

// The text of log field n with its length.
std::string_view FieldView_E(ThreadStruct &ts, LogEntry &entry, long field) {
  if (logFilterHooks.GetFieldView_E) return logFilterHooks.GetFieldView_E(ts, entry, field);
  const char *text = EntryField_E(ts, entry, field);
  return std::string_view(text, std::strlen(text));
}

// Whether value holds the length characters of literal.
bool Contains(std::string_view value, const char *literal, size_t length) {
  return value.find(std::string_view(literal, length)) != std::string_view::npos;
}

// The text operators on a field's value and a literal, as their general
// form (strcmp, strstr ...) decides them on the NUL-terminated texts.
// Small, so that it goes inline into DoFilter_E, which asks it for most
// filters of a list.
inline bool TextTestHolds(int32_t op, std::string_view value, const char *literal, size_t length) {
  switch (op) {
    case kOpEquals:
      return value.size() == length && std::memcmp(value.data(), literal, length) == 0;
    case kOpNotEquals:
      return value.size() != length || std::memcmp(value.data(), literal, length) != 0;
    case kOpContains:
      return Contains(value, literal, length);
    case kOpStartsWith:
      return value.size() >= length && std::memcmp(value.data(), literal, length) == 0;
    case kOpEndsWith:
      return EndsWithIgnoringLetterCase(value, literal, length);
    default:
      return false;
  }
}

// Text order: two dotted IPv4 numbers compare as numbers, anything else
// byte by byte.
int CompareTexts(const char *a, const char *b) {
  if (a[0] >= '0' && a[0] <= '9' && b[0] >= '0' && b[0] <= '9' && IsIPNumber(a) && IsIPNumber(b)) {
    uint32_t x = GetIPNumberFromString(a), y = GetIPNumberFromString(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return std::strcmp(a, b);
}

template <class T>
int CompareValues(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// A step of a filter run traced: asked at every step of every filter, so
// with filter traces off in the profile's mask (the usual case) the answer
// comes without a call.
inline void TraceFilterStep_E(ThreadStruct &ts, const char *key) {
  if (!FilterTracesMayBeOn(ts)) return;
  WriteFilterTraceMessage_E(ts, key);
}

// The hash of an equals run's look-up table (FNV-1a).
uint64_t LiteralHash(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// How many filters of the equals run at position are false for the entry,
// from the first on; they would only go on to the next filter.  Sets
// wholeRun when every member is false.  0 when the run does not apply:
// fewer than two members, filter traces on (each filter traces its steps),
// or filters nested too deeply (each filter would fail).
size_t FalseFiltersOfEqualsRun_E(ThreadStruct &ts, LogEntry &entry, const std::vector<LogFilter *> &list,
                                 size_t position, bool &wholeRun) {
  wholeRun = false;
  LogFilter &head = *list[position];
  // A run needs a second member, which most such filters lack: the next
  // filter is a member only when it asks about the same field.
  if (position + 1 >= list.size() || list[position + 1]->equalsRunField != head.equalsRunField) return 0;
  if (!head.compiled || filterNesting >= kMaxFilterNesting || FilterTracesMayBeOn(ts)) return 0;
  if (!head.equalsRun) head.equalsRun = new FilterEqualsRun;
  FilterEqualsRun &run = *head.equalsRun;
  if (!run.StillValid(list, position)) run.Build(list, position);
  if (run.members.size() < 2) return 0;
  std::string_view value = FieldView_E(ts, entry, head.equalsRunField);
  CHECK_E(ts, 0);
  size_t first = run.FirstHolding(value);
  wholeRun = first == run.members.size();
  return first;
}

}  // namespace

// --- Equals runs

void FilterEqualsRun::Build(const std::vector<LogFilter *> &list, size_t position) {
  members.clear();
  compileStamps.clear();
  literals.clear();
  checkedChanges = FilterCompilationChanges();
  stoppedBeforeUncompiled = false;
  const long field = list[position]->equalsRunField;
  for (size_t q = position; q < list.size(); q++) {
    LogFilter &filter = *list[q];
    if (!filter.compiled) {
      // Whether it belongs is known once it has run (and compiled).
      stoppedBeforeUncompiled = q > position;
      break;
    }
    if (filter.equalsRunField != field || field < 0) break;
    members.push_back(&filter);
    compileStamps.push_back(filter.compileStamp);
    literals.emplace_back(filter.rightValue.c_str(), filter.rightLength);
  }
  size_t capacity = 4;
  while (capacity < 2 * literals.size()) capacity *= 2;
  slots.assign(capacity, -1);
  mask = capacity - 1;
  for (size_t i = 0; i < literals.size(); i++) {
    size_t slot = LiteralHash(literals[i]) & mask;
    // A literal met again keeps its first member: that filter decides.
    while (slots[slot] >= 0 && literals[static_cast<size_t>(slots[slot])] != literals[i])
      slot = (slot + 1) & mask;
    if (slots[slot] < 0) slots[slot] = static_cast<int32_t>(i);
  }
}

bool FilterEqualsRun::StillValid(const std::vector<LogFilter *> &list, size_t position) const {
  if (members.empty() || position + members.size() > list.size()) return false;
  // The pointers are compared first: a member no longer in its place may
  // have been deleted.
  if (std::memcmp(list.data() + position, members.data(), members.size() * sizeof(LogFilter *)) != 0)
    return false;
  if (uint64_t changes = FilterCompilationChanges(); changes != checkedChanges) {
    for (size_t i = 0; i < members.size(); i++)
      if (members[i]->compileStamp != compileStamps[i]) return false;
    checkedChanges = changes;
  }
  if (stoppedBeforeUncompiled) {
    size_t next = position + members.size();
    if (next >= list.size() || list[next]->compiled) return false;
  }
  return true;
}

size_t FilterEqualsRun::FirstHolding(std::string_view value) const {
  for (size_t slot = LiteralHash(value) & mask; slots[slot] >= 0; slot = (slot + 1) & mask) {
    size_t member = static_cast<size_t>(slots[slot]);
    if (literals[member] == value) return member;
  }
  return members.size();
}

void LogFilter::RaiseFilterError(ThreadStruct &ts, const char *key, const sstring &detail, const char *file,
                                 unsigned long line) {
  RaiseErrorWithParams(ts, key,
                       {std::to_string(runningPosition + 1).c_str(),
                        parsingFilter ? "log_parsing_filters" : "log_filters", detail},
                       file, line);
}

inline bool LogFilter::TestExpression_E(ThreadStruct &ts, LogEntry &entry, bool mayTrace) {
  if (mayTrace || !fieldTextTest) return EvaluateExpression_E(ts, entry, mayTrace);
  CHECK_E(ts, false);
  std::string_view value = FieldView_E(ts, entry, leftField);
  CHECK_E(ts, false);
  return TextTestHolds(operatorCode, value, rightValue.c_str(), rightLength);
}

inline LogFilterResult LogFilter::RunStatement_E(ThreadStruct &ts, LogEntry &entry, bool then, bool mayTrace) {
  if (!mayTrace && !ts.errorOccurred) {
    switch (Branch(then).statementCode) {
      case kGotoNextFilterStatement:
        return kGotoNextFilter;
      case kReplaceFirst:
      case kReplaceLast:
      case kReplaceAll:
      case kReplaceAfter:
        return DoReplace_E(ts, entry, then);
      // A value nothing reads is not made.
      case kSetField:
        if (Branch(then).targetUnread) return PassUnreadTarget();
        return DoSetField_E(ts, entry, then);
      case kCopyField:
        if (Branch(then).targetUnread) return PassUnreadTarget();
        return DoCopyField_E(ts, entry, then);
      default:
        break;
    }
  }
  return DoStatement_E(ts, entry, then, mayTrace);
}

// The filter's statements by its type; with kMayTrace false, no trace step
// is compiled in (the form that goes inline into the walk over a list).
template <bool kMayTrace>
[[gnu::always_inline]] inline LogFilterResult LogFilter::RunByType_E(ThreadStruct &ts, LogEntry &entry,
                                                                     bool mayTrace) {
  LogFilterResult result;
  switch (filterTypeCode) {
    case kIfAThenBElseC: {
      bool truth = TestExpression_E(ts, entry, mayTrace);
      CHECK_E(ts, kReject);
      if (kMayTrace && mayTrace) {
        TraceFilterStep_E(ts, truth ? "{MSG_FILTER_EXPRESSION_TRUE}" : "{MSG_FILTER_EXPRESSION_FALSE}");
        CHECK_E(ts, kReject);
      }
      result = RunStatement_E(ts, entry, truth, mayTrace);
      CHECK_E(ts, kReject);
      return result;
    }
    case kIfAThenBC: {
      bool truth = TestExpression_E(ts, entry, mayTrace);
      CHECK_E(ts, kReject);
      if (!truth) return kGotoNextFilter;
      if (kMayTrace && mayTrace) {
        TraceFilterStep_E(ts, "{MSG_FILTER_EXPRESSION_TRUE}");
        CHECK_E(ts, kReject);
      }
      result = RunStatement_E(ts, entry, true, mayTrace);
      CHECK_E(ts, kReject);
      if (IsDecision(result)) return result;
      result = RunStatement_E(ts, entry, false, mayTrace);
      CHECK_E(ts, kReject);
      return result;
    }
    case kDoBThenC:
      result = RunStatement_E(ts, entry, true, mayTrace);
      CHECK_E(ts, kReject);
      if (IsDecision(result)) return result;
      result = RunStatement_E(ts, entry, false, mayTrace);
      CHECK_E(ts, kReject);
      return result;
    case kDoB:
      result = RunStatement_E(ts, entry, true, mayTrace);
      CHECK_E(ts, kReject);
      return result;
    default:
      RAISE_INTERNAL_ERROR(ts);
      return kReject;
  }
}

// A compiled filter run with filter traces off and room to nest, the usual
// case: what DoFilter_E does then, without its trace steps, so that it goes
// inline into the walk over a list.
[[gnu::always_inline]] inline LogFilterResult LogFilter::RunUntraced_E(ThreadStruct &ts, LogEntry &entry,
                                                                       long position) {
  ValueGuard running(runningPosition, position);
  NestingGuard nesting;

  return RunByType_E<false>(ts, entry, false);
}

inline bool LogFilter::MayRunUntraced(const ThreadStruct &ts) const {
  return compiled && filterNesting < kMaxFilterNesting && !FilterTracesMayBeOn(ts);
}

LogFilterResult LogFilter::DoFilter_E(ThreadStruct &ts, LogEntry &entry, long position) {
  if (MayRunUntraced(ts)) return RunUntraced_E(ts, entry, position);
  return DoFilterTraced_E(ts, entry, position);
}

LogFilterResult LogFilter::DoFilterTraced_E(ThreadStruct &ts, LogEntry &entry, long position) {
  ValueGuard running(runningPosition, position);

  if (filterNesting >= kMaxFilterNesting) {
    RaiseFilterError(ts, "{ERROR_FILTER_NESTING}", "", __FILE__, __LINE__);
    return kReject;
  }
  NestingGuard nesting;

  const bool mayTrace = FilterTracesMayBeOn(ts);
  if (mayTrace && FilterTraceStream(ts)) {
    SetTraceVariables_E(ts, position);
    CHECK_E(ts, kReject);
    sstring description = AsString_E(ts, false);
    CHECK_E(ts, kReject);
    SetLanguageModuleLocalVariable_E(ts, "FILTER_DESCRIPTION", InertText(description));
    CHECK_E(ts, kReject);
    SetLanguageModuleLocalVariable_E(ts, "THIS_FILTER_NUMBER", std::to_string(position + 1).c_str());
    CHECK_E(ts, kReject);
    WriteFilterTraceMessage_E(ts, "{MSG_FILTERING}");
    CHECK_E(ts, kReject);
  }
  if (!compiled) {
    Compile_E(ts);
    CHECK_E(ts, kReject);
  }

  return RunByType_E<true>(ts, entry, mayTrace);
}

LogFilterResult LogFilter::RunReferencedFilter_E(ThreadStruct &ts, LogEntry &entry, long n) {
  std::vector<LogFilter *> &list = LogFilterList(ts, parsingFilter);
  if (n < 1 || static_cast<size_t>(n) > list.size()) {
    RaiseFilterError(ts, "{ERROR_FILTER_NUMBER_OUT_OF_RANGE}", std::to_string(n).c_str(), __FILE__, __LINE__);
    return kReject;
  }
  LogFilterResult result = list[static_cast<size_t>(n - 1)]->DoFilter_E(ts, entry, n - 1);
  CHECK_E(ts, kReject);
  return result;
}

const char *LogFilter::GetOperandText_E(ThreadStruct &ts, LogEntry &entry, bool left) {
  int32_t code = left ? leftTypeCode : rightTypeCode;
  if (code != kExpressionField) return left ? leftValue.c_str() : rightValue.c_str();
  const char *text = EntryField_E(ts, entry, left ? leftField : rightField);
  CHECK_E(ts, emptyString);
  return text;
}

void LogFilter::EvaluateOperand_E(ThreadStruct &ts, LogEntry &entry, bool left, FilterOperand &operand) {
  int32_t code = left ? leftTypeCode : rightTypeCode;
  const sstring &value = left ? leftValue : rightValue;
  operand = FilterOperand();
  switch (code) {
    case kExpressionEntireLine:
      operand.text = EntryLine_E(ts, entry);
      CHECK_E_VOID(ts);
      return;
    case kExpressionVariable: {
      // Variables that statements set are stored inert for the dictionary;
      // one decoding gives back the value as set.
      sstring variable = GetLanguageModuleVariable_E(ts, value);
      CHECK_E_VOID(ts);
      char *copy = CopyToTempString_E(ts, variable.c_str(), variable.length());
      if (!copy) {
        RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
        return;
      }
      ConvertEscapeSequences(copy);
      operand.text = copy;
      return;
    }
    case kExpressionRegularExpression:
      operand.text = value.c_str();
      return;
    case kExpressionFilterNumberResult: {
      LogFilterResult result = RunReferencedFilter_E(ts, entry, left ? GetLeftInteger() : GetRightInteger());
      CHECK_E_VOID(ts);
      operand.text = ResultWord_E(ts, result);
      CHECK_E_VOID(ts);
      return;
    }
    case kExpressionFilterNumberAccepts:
    case kExpressionFilterNumberRejects: {
      LogFilterResult result = RunReferencedFilter_E(ts, entry, left ? GetLeftInteger() : GetRightInteger());
      CHECK_E_VOID(ts);
      operand.kind = FilterOperand::kTruth;
      operand.truth = code == kExpressionFilterNumberAccepts
                          ? (result == kAcceptAsPageView || result == kAcceptAsHit)
                          : result == kReject;
      // Under a comparison a truth compares as its word.
      operand.text = operand.truth ? "true" : "false";
      return;
    }
    default:
      break;
  }

  // value, none or a log field: the operator decides the kind.
  operand.text = GetOperandText_E(ts, entry, left);
  CHECK_E_VOID(ts);
  bool valueSide = code == kExpressionValue || code == kExpressionNone;
  switch (operatorCode) {
    case kOpOlderThan:
      operand.kind = FilterOperand::kTime;
      if (left) {
        operand.time = DateTimeToTimeT_E(ts, operand.text);
        CHECK_E_VOID(ts);
      } else {
        operand.time = GetOlderThanLimit();
      }
      return;
    case kOpAnd:
    case kOpOr:
      RAISE_ERROR(ts, "{ERROR_BOOLEAN_OPERATION_NONBOOLEAN_VALUES}");
      return;
    case kOpEquals:
    case kOpNotEquals:
    case kOpLessThan:
    case kOpGreaterThan:
    case kOpGreaterThanOrEqual:
    case kOpLessThanOrEqual:
      if (dateComparison) {
        operand.kind = FilterOperand::kTime;
        operand.time =
            valueSide ? (left ? GetLeftDate_E(ts) : GetRightDate_E(ts)) : DateTimeToTimeT_E(ts, operand.text);
        CHECK_E_VOID(ts);
      } else if (numericComparison) {
        operand.kind = FilterOperand::kNumber;
        operand.number = valueSide ? (left ? GetLeftInteger() : GetRightInteger())
                                   : std::strtol(operand.text, nullptr, 10);
      }
      return;
    default:
      return;
  }
}

bool LogFilter::EvaluateExpression_E(ThreadStruct &ts, LogEntry &entry, bool mayTrace) {
  if (mayTrace) TraceFilterStep_E(ts, "{MSG_EVALUATING_FILTER_EXPRESSION}");
  CHECK_E(ts, false);
  if (fieldTextTest) {
    std::string_view value = FieldView_E(ts, entry, leftField);
    CHECK_E(ts, false);
    return TextTestHolds(operatorCode, value, rightValue.c_str(), rightLength);
  }
  // Both sides are evaluated, left first, whatever the operator: a side
  // that runs another filter always runs it.
  FilterOperand left, right;
  EvaluateOperand_E(ts, entry, true, left);
  CHECK_E(ts, false);
  EvaluateOperand_E(ts, entry, false, right);
  CHECK_E(ts, false);

  // Comparisons take the left side's kind; a right side of another kind is
  // converted from its text.
  auto compare = [&]() -> int {
    if (left.kind == FilterOperand::kNumber) {
      long b = right.kind == FilterOperand::kNumber ? right.number
               : right.kind == FilterOperand::kTime ? static_cast<long>(right.time)
                                                    : std::strtol(right.text, nullptr, 10);
      return CompareValues(left.number, b);
    }
    if (left.kind == FilterOperand::kTime) {
      int64_t b = right.kind == FilterOperand::kTime     ? right.time
                  : right.kind == FilterOperand::kNumber ? static_cast<int64_t>(right.number)
                                                         : DateTimeToTimeT_E(ts, right.text);
      return CompareValues(left.time, b);
    }
    return CompareTexts(left.text, right.text);
  };
  auto equal = [&]() {
    if (left.kind == FilterOperand::kNumber || left.kind == FilterOperand::kTime) return compare() == 0;
    return std::strcmp(left.text, right.text) == 0;
  };

  bool truth = false;
  switch (operatorCode) {
    case kOpEquals:
      truth = equal();
      break;
    case kOpNotEquals:
      truth = !equal();
      break;
    case kOpContains:
      truth = std::strstr(left.text, right.text) != nullptr;
      break;
    case kOpStartsWith:
      truth = std::strncmp(left.text, right.text, std::strlen(right.text)) == 0;
      break;
    case kOpEndsWith:
      truth = EndsWithIgnoringLetterCase(left.text, right.text);
      break;
    case kOpLessThan:
      truth = compare() < 0;
      break;
    case kOpGreaterThan:
      truth = compare() > 0;
      break;
    case kOpGreaterThanOrEqual:
      truth = compare() >= 0;
      break;
    case kOpLessThanOrEqual:
    case kOpOlderThan:
      truth = compare() <= 0;
      break;
    case kOpAnd:
    case kOpOr:
      if (left.kind != FilterOperand::kTruth || right.kind != FilterOperand::kTruth) {
        RAISE_ERROR(ts, "{ERROR_BOOLEAN_OPERATION_NONBOOLEAN_VALUES}");
        return false;
      }
      truth = operatorCode == kOpAnd ? (left.truth && right.truth) : (left.truth || right.truth);
      break;
    case kOpMatchesUsingRegexp:
    case kOpMatchesUsingWildcards: {
      regex_t *expression = GetValueRegex_E(ts, operatorCode == kOpMatchesUsingWildcards);
      CHECK_E(ts, false);
      truth = MatchFilterRegexp(ts, *expression, left.text, 0, nullptr);
      break;
    }
    default:
      RAISE_INTERNAL_ERROR(ts);
      return false;
  }
  CHECK_E(ts, false);
  return truth;
}

LogFilterResult LogFilter::DoThenStatement_E(ThreadStruct &ts, LogEntry &entry) {
  return DoStatement_E(ts, entry, true);
}

LogFilterResult LogFilter::DoElseStatement_E(ThreadStruct &ts, LogEntry &entry) {
  return DoStatement_E(ts, entry, false);
}

LogFilterResult LogFilter::DoStatement_E(ThreadStruct &ts, LogEntry &entry, bool then, bool mayTrace) {
  if (mayTrace)
    TraceFilterStep_E(ts, then ? "{MSG_DOING_FILTER_STATEMENT_B}" : "{MSG_DOING_FILTER_STATEMENT_C}");
  CHECK_E(ts, kReject);
  LogFilterResult result;
  switch (Branch(then).statementCode) {
    case kGotoNextFilterStatement:
      return kGotoNextFilter;
    case kAcceptAsPageViewStatement:
      used = true;
      return kAcceptAsPageView;
    case kAcceptAsHitStatement:
      used = true;
      return kAcceptAsHit;
    case kRejectStatement:
      used = true;
      return kReject;
    case kGotoFilterNumber: {
      used = true;
      long number = then ? GetThenParam1Integer() : GetElseParam1Integer();
      // A number below 1 names no filter and ends the list; it must never
      // turn into one of the decision codes.
      return number >= 1 ? number - 1 : -1;
    }
    case kReplaceFirst:
    case kReplaceLast:
    case kReplaceAll:
    case kReplaceAfter:
      result = DoReplace_E(ts, entry, then);
      break;
    case kSetField:
      result = DoSetField_E(ts, entry, then);
      break;
    case kCopyField:
      result = DoCopyField_E(ts, entry, then);
      break;
    case kCopyFieldRegexp:
      result = DoCopyFieldRegexp_E(ts, entry, then);
      break;
    case kConvertFieldRegexp:
      result = DoConvertFieldRegexp_E(ts, entry, then);
      break;
    case kConvertFieldMap:
      result = DoConvertFieldMap_E(ts, entry, then);
      break;
    case kRewriteFieldUsingRules:
      result = DoRewriteFieldUsingRules_E(ts, entry, then);
      break;
    case kAddSuffixToField:
      result = DoAddSuffixToField_E(ts, entry, then);
      break;
    case kAddPrefixToField:
      result = DoAddPrefixToField_E(ts, entry, then);
      break;
    case kAddNumericallyToVariable:
      result = DoAddNumericallyToVariable_E(ts, entry, then);
      break;
    case kSetVariable:
      result = DoSetVariable_E(ts, entry, then);
      break;
    case kConcatenate:
    case kConcatenate2:
      result = DoConcatenate_E(ts, entry, then, Branch(then).statementCode == kConcatenate2);
      break;
    case kConvertToLowercase:
      result = DoConvertToLowercase_E(ts, entry, then);
      break;
    case kConvertToUppercase:
      result = DoConvertToUppercase_E(ts, entry, then);
      break;
    case kDNSLookup:
      result = DoDNSLookup_E(ts, entry, then);
      break;
    case kCollectFieldRegexp:
    case kCollectFieldRegexp2:
      result = DoCollectFieldRegexp_E(ts, entry, then);
      break;
    case kCollectMultipleFieldsRegexp:
    case kAcceptMultipleFieldsRegexp:
      result = DoCollectMultipleFieldsRegexp_E(ts, entry, then);
      break;
    case kCollectMultipleFieldsRegexpListed:
      result = DoCollectMultipleFieldsRegexpListed_E(ts, entry, then);
      break;
    case kRekeyCollectedEntry:
    case kReverseRekeyCollectedEntry:
      result = DoRekeyCollectedEntry_E(ts, entry, then);
      break;
    case kAcceptCollectedEntry:
      result = DoAcceptCollectedEntry_E(ts, entry, then);
      break;
    case kAcceptCollectedEntryRegexp:
    case kAcceptCollectedEntryRegexpCarryover:
      result = DoAcceptCollectedEntryRegexp_E(
          ts, entry, then, Branch(then).statementCode == kAcceptCollectedEntryRegexpCarryover);
      break;
    case kSetFieldFromCommand:
      result = DoSetFieldFromCommand_E(ts, entry, then);
      break;
    case kSetFieldsFromTCPIPServer:
      result = DoSetFieldsFromTCPIPServer_E(ts, entry, then);
      break;
    default:
      RAISE_INTERNAL_ERROR(ts);
      return kReject;
  }
  CHECK_E(ts, kReject);
  return result;
}

long LogFilter::UnnamedStatementField_E(ThreadStruct &ts, bool then, int which, bool entireLineAllowed) {
  long field = which == 3 ? GetStatementField3_E(ts, then) : GetStatementField4_E(ts, then);
  CHECK_E(ts, kNoField);
  if (field == kEntireLineField && !entireLineAllowed) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_ENTIRE_LINE_NOT_A_FIELD}", then ? thenStatementType : elseStatementType);
    return kNoField;
  }
  return field;
}

bool LogFilter::MatchBranchRegex_E(ThreadStruct &ts, bool then, const char *text, long slots) {
  regex_t *expression = then ? GetThenRegex_E(ts) : GetElseRegex_E(ts);
  CHECK_E(ts, false);
  EnsureMatchCapacity(slots);
  if (matchCount < slots) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_OUT_OF_MEMORY2}", std::to_string(slots * sizeof(regmatch_t)).c_str(),
                       "allocating filter match slots");
    return false;
  }
  return MatchFilterRegexp(ts, *expression, text, static_cast<size_t>(matchCount), matches);
}

const char *LogFilter::GroupText_E(ThreadStruct &ts, const char *text, long n, bool lowerCase) {
  if (n < 0 || n >= matchCount || matches[n].rm_so < 0 || matches[n].rm_eo < matches[n].rm_so)
    return emptyString;
  char *copy = CopyToTempString_E(ts, text + matches[n].rm_so,
                                  static_cast<unsigned long>(matches[n].rm_eo - matches[n].rm_so));
  if (!copy) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return emptyString;
  }
  if (lowerCase) {
    for (char *p = copy; *p; p++)
      if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
  return copy;
}

LogFilterResult RunLogFilterList_E(ThreadStruct &ts, LogEntry &entry, bool parsing) {
  std::vector<LogFilter *> &list = LogFilterList(ts, parsing);
  REQUIRE_LOGFILTER_HOOK(ts, SetFilterResult, "running log filters on log entries", kReject);
  // Profiles often have no log parsing filters, yet that list is run for
  // every line.
  if (list.empty()) return kGotoNextFilter;
  const long bound = FilterRunBound(list.size());
  long runs = 0;
  size_t position = 0;
  // The position an equals run's look-up found holding: it runs as usual.
  size_t holding = list.size();
  // The deferred filters passed, by position (only the first 64 are ever
  // deferred); run in order before the walk's end or a decision that
  // counts the entry.  A hit the run does not count needs none of them.
  // False, the entry rejected, when one fails.
  uint64_t pending = 0;
  auto runPending = [&]() {
    for (; pending; pending &= pending - 1) {
      const size_t at = static_cast<size_t>(std::countr_zero(pending));
      LogFilter &filter = *list[at];
      LogFilterResult result = filter.MayRunUntraced(ts)
                                   ? filter.RunUntraced_E(ts, entry, static_cast<long>(at))
                                   : filter.DoFilterTraced_E(ts, entry, static_cast<long>(at));
      logFilterHooks.SetFilterResult(entry, ts.errorOccurred ? kReject : result);
      if (ts.errorOccurred) return false;
    }
    return true;
  };
  while (position < list.size()) {
    if (++runs > bound) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_FILTER_LOOP}", std::to_string(position + 1).c_str(),
                         parsing ? "log_parsing_filters" : "log_filters", std::to_string(bound).c_str());
      return kReject;
    }
    if (list[position]->deferred) {
      pending |= uint64_t{1} << position;
      position++;
      continue;
    }
    if (list[position]->equalsRunField >= 0 && position != holding) {
      bool wholeRun;
      size_t skipped = FalseFiltersOfEqualsRun_E(ts, entry, list, position, wholeRun);
      if (ts.errorOccurred) logFilterHooks.SetFilterResult(entry, kReject);
      CHECK_E(ts, kReject);
      // The false filters are passed over as if each had run, counted
      // against the bound like the runs they stand for.
      if (skipped > 0 && runs - 1 + static_cast<long>(skipped) <= bound) {
        runs += static_cast<long>(skipped) - 1;
        position += skipped;
        logFilterHooks.SetFilterResult(entry, kGotoNextFilter);
        if (!wholeRun) holding = position;
        continue;
      }
    }
    LogFilter &filter = *list[position];
    LogFilterResult result = filter.MayRunUntraced(ts)
                                 ? filter.RunUntraced_E(ts, entry, static_cast<long>(position))
                                 : filter.DoFilterTraced_E(ts, entry, static_cast<long>(position));
    logFilterHooks.SetFilterResult(entry, result);
    CHECK_E(ts, kReject);
    if (IsDecision(result)) {
      if (pending && result != kAcceptAsHit) {
        if (!runPending()) return kReject;
        logFilterHooks.SetFilterResult(entry, result);
      }
      return result;
    }
    if (result == kGotoNextFilter) {
      position++;
    } else if (result >= 0) {
      position = static_cast<size_t>(result);
    } else {
      break;
    }
  }
  if (!runPending()) return kReject;
  return kGotoNextFilter;
}
