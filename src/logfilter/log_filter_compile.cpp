// Compiling a filter: words to codes, field names to field numbers, value
// attributes decoded into the compiled state, and the cached values.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "core/date_compare.h"
#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/name_tables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "logfilter/log_filter.h"

namespace {

// Positions in the table of log field type names. Integer and response fields make a comparison
// numeric, a date/time field makes it a comparison of dates.
constexpr long kIntegerFieldType = 11, kResponseFieldType = 8, kDateTimeFieldType = 3;

// The bounds of the numbers a filter reads: an age of a century, a filter
// position as the numbered layout allows it.
constexpr long kMaxOlderThanDays = 36500, kMaxFilterNumber = 10000, kMaxComparedNumber = 999999999;

// The type number (1 page ... 13 flat) of log field n; 0 when unknown.
long LogFieldType_E(ThreadStruct &ts, long n) {
  // The number is used as an index without a range check, so it must come from a field lookup that
  // succeeded.
  REQUIRE_CONFIG_HOOK(ts, LogFieldTypeName, "the log fields", 0);
  sstring word = configHooks.LogFieldTypeName((*ts.config->logFields)[static_cast<size_t>(n)]);
  long code = NameTableIndex(log_field_type_name, kLogFieldTypeFirst, kLogFieldTypeLast, word.c_str());
  return code < 0 ? 0 : code;
}

// A decimal number as strtol reads it: leading blanks and a sign, digits
// up to the first other character; 0 without digits.
long DecimalValue(const sstring &text) {
  return std::strtol(text.c_str(), nullptr, 10);
}

// The value under its mark, computed on the first call.
template <class T, class F>
T Cached(bool &mark, T &store, F compute) {
  // The value is stored before the mark is set, and later calls return it without running compute
  // again. A change of the text it came from goes unnoticed for as long as the mark stays set.
  if (!mark) {
    store = compute();
    mark = true;
  }
  return store;
}

// A date/time value under its mark; the mark stays unset when reading the
// date fails.
int64_t CachedDate_E(ThreadStruct &ts, bool &mark, int64_t &store, const sstring &value) {
  if (!mark) {
    // Read into a local first, so a failed reading leaves both the store and the mark as they
    // were, and the next call tries again and reports the error again.
    int64_t date = DateTimeToTimeT_E(ts, value.c_str());
    CHECK_E(ts, 0);
    store = date;
    mark = true;
  }
  return store;
}

// A copy of the attribute with its escape sequences decoded.
sstring Decoded_E(ThreadStruct &ts, const sstring &attribute) {
  sstring value = attribute;
  value.ConvertEscapeSequencesS_E(ts);
  return value;
}

}  // namespace

// Returns the position of the first log field with exactly this name, or -1. It does not create a
// field, which makes it fit for checks and for collecting, where an unknown name is to be skipped.
long FindExistingLogField_E(ThreadStruct &ts, const sstring &name) {
  std::vector<LogFieldInfo *> *fields = ts.config->logFields;
  // An absent or empty field list is an ordinary "not found" and needs no hook.
  if (!fields || fields->empty()) return -1;
  REQUIRE_CONFIG_HOOK(ts, LogFieldName, "the log fields", -1);
  for (size_t i = 0; i < fields->size(); i++) {
    if (configHooks.LogFieldName((*fields)[i]) == name) return static_cast<long>(i);
  }
  // The two aliases are tried after the whole list, so a log that has its own "path" or "agent"
  // field keeps it. The recursion goes one level deep, since neither "page" nor "browser" is an
  // alias.
  if (name == "path") return FindExistingLogField_E(ts, "page");
  if (name == "agent") return FindExistingLogField_E(ts, "browser");
  return -1;
}

// Refuses an if filter whose operator, left type or right type is not chosen. The first gap found
// decides the message, which also contains the filter written out as text; other filter types pass
// untested.
void LogFilter::Validate_E(ThreadStruct &ts) {
  if (type != "if_a_then_b_else_c" && type != "if_a_then_b_c") return;
  const char *key = nullptr;
  if (expressionOperator == "none" || expressionOperator.empty())
    key = "{ERROR_NO_FILTER_OPERATOR}";
  else if (leftExpressionType == "none")
    key = "{ERROR_NO_FILTER_LEFT_TYPE}";
  else if (rightExpressionType == "none")
    key = "{ERROR_NO_FILTER_RIGHT_TYPE}";
  if (!key) return;
  sstring words = AsString_E(ts, true);
  CHECK_E_VOID(ts);
  RAISE_ERROR_PARAMS(ts, key, words);
}

// Tests the expressions of a filter that is being saved or read, without compiling the filter. It
// first gathers the patterns this filter uses, then raises an error for the first one that has a
// fault. The kind and the number only serve to name the filter in the message.
void LogFilter::CheckPatterns_E(ThreadStruct &ts, const char *kindKey, long number) {
  struct Pattern {
    const char *labelKey;  // the label of its field in the editor
    bool wildcards;
    const sstring &text;
  };
  std::vector<Pattern> patterns;
  if (type == "if_a_then_b_else_c" || type == "if_a_then_b_c") {
    // The operator is read as written, so "matches" must be listed here as well: Compile_E is what
    // turns it into "matches_using_regexp".
    if (expressionOperator == "matches" || expressionOperator == "matches_using_regexp")
      patterns.push_back({"FILTER_VALUE2", false, rightExpressionValue});
    else if (expressionOperator == "matches_using_wildcards")
      patterns.push_back({"FILTER_VALUE2", true, rightExpressionValue});
  }
  for (bool then : {true, false}) {
    const sstring &statement = then ? thenStatementType : elseStatementType;
    // A statement with "regexp" in its name has its expression in parameter 1, the same parameter
    // BranchRegex_E compiles. Both branches are examined, whatever the filter type.
    if (statement.contains("regexp")) patterns.push_back({"FILTER_VALUE1", false, RawParam(then, 1)});
  }
  for (const Pattern &pattern : patterns) {
    // Decoding comes before the wildcard conversion, as it does when GetValueRegex_E compiles the
    // value. In another order the test would judge a different expression from the one used in
    // matching.
    sstring decoded = Decoded_E(ts, pattern.text);
    CHECK_E_VOID(ts);
    if (pattern.wildcards) decoded = ConvertWildcardPatternToRegularExpression(decoded, true);
    const sstring fault = FilterRegexpFault(ts, decoded.c_str());
    if (fault.empty()) continue;
    const sstring label = DictionaryText_E(ts, pattern.labelKey);
    CHECK_E_VOID(ts);
    const sstring kind = DictionaryText_E(ts, kindKey);
    CHECK_E_VOID(ts);
    const sstring what =
        DictionaryText_E(ts, pattern.wildcards ? "FILTER_PATTERN_WILDCARDS" : "FILTER_PATTERN_REGEXP");
    CHECK_E_VOID(ts);
    // The message shows the pattern as it was written, not its decoded or converted form. The
    // return after it keeps a second fault from raising another error on top.
    RAISE_ERROR_PARAMS(ts, "{ERROR_FILTER_PATTERN_REFUSED}", label, kind, std::to_string(number).c_str(),
                       what, pattern.text, fault);
    return;
  }
}

// Works like CheckPatterns_E, for values that must be whole numbers: it gathers each one with its
// permitted range, then raises an error for the first that does not fit.
void LogFilter::CheckNumbers_E(ThreadStruct &ts, const char *kindKey, long number) {
  struct Number {
    const char *labelKey;  // the label of its field in the editor
    const char *whatKey;   // what it must be
    long minimum, maximum;
    const sstring &text;
  };
  std::vector<Number> numbers;
  if (type == "if_a_then_b_else_c" || type == "if_a_then_b_c") {
    if (expressionOperator == "older_than")
      numbers.push_back({"FILTER_VALUE2", "FILTER_NUMBER_DAYS", 0, kMaxOlderThanDays, rightExpressionValue});
    // Index 0 is the left side and index 1 the right. The loop over the two sides further down
    // relies on this order.
    const struct {
      const char *labelKey;
      const sstring &type, &value;
    } sides[] = {{"FILTER_VALUE1", leftExpressionType, leftExpressionValue},
                 {"FILTER_VALUE2", rightExpressionType, rightExpressionValue}};
    for (const auto &side : sides)
      if (side.type.startsWith("filter_number_"))
        numbers.push_back({side.labelKey, "FILTER_NUMBER_FILTER", 1, kMaxFilterNumber, side.value});
    // A value compared with a number field (an integer, a server response)
    // is compared as a number.
    static const char *const comparisons[] = {"equals",       "not_equals",
                                              "less_than",    "greater_than",
                                              "greater_than_or_equal", "less_than_or_equal"};
    bool comparison = false;
    for (const char *word : comparisons) comparison = comparison || expressionOperator == word;
    // Looks for a literal on one side and a log field on the other, in both directions. For a
    // response field compared with the value "abc", the value is the side that gets checked.
    for (int side = 0; comparison && side < 2; side++) {
      const sstring &valueType = side ? rightExpressionType : leftExpressionType;
      const sstring &fieldType = side ? leftExpressionType : rightExpressionType;
      if (valueType != "value") continue;
      // The lookup that creates no field is used on purpose here, as a mere check must not add a
      // log field. Words that name no field give -1 and are passed over.
      const long field = FindExistingLogField_E(ts, fieldType);
      CHECK_E_VOID(ts);
      if (field < 0) continue;
      // This local hides the filter's own type member until the end of the loop body.
      const long type = LogFieldType_E(ts, field);
      CHECK_E_VOID(ts);
      if (type == kIntegerFieldType || type == kResponseFieldType)
        numbers.push_back({sides[side].labelKey, "FILTER_NUMBER_VALUE", -kMaxComparedNumber, kMaxComparedNumber,
                           sides[side].value});
    }
  }
  for (bool then : {true, false}) {
    if ((then ? thenStatementType : elseStatementType) == "goto_filter_number")
      numbers.push_back({"FILTER_VALUE1", "FILTER_NUMBER_FILTER", 1, kMaxFilterNumber, RawParam(then, 1)});
  }
  for (const Number &wanted : numbers) {
    sstring decoded = Decoded_E(ts, wanted.text);
    CHECK_E_VOID(ts);
    const std::string text = decoded.c_str();
    // A leading minus is set aside only where the range reaches below zero. For a number of days
    // "-5" keeps its minus, which then fails the test for digits.
    const std::string digits = text.substr(wanted.minimum < 0 && !text.empty() && text[0] == '-' ? 1 : 0);
    // Stricter than the reading of numbers in compiled filters: blanks, a plus sign, trailing
    // letters and an empty text are refused. Nine digits give at most 999999999, which fits a
    // 32-bit long, so strtol cannot overflow.
    const bool whole =
        !digits.empty() && digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos;
    const long value = whole ? std::strtol(text.c_str(), nullptr, 10) : 0;
    // For a filter number "1" and "10000" pass, while "0" and "10001" are in digits but out of
    // range. The 0 given to a text that is not whole does not let it through, because whole is
    // tested first.
    if (whole && value >= wanted.minimum && value <= wanted.maximum) continue;
    const sstring label = DictionaryText_E(ts, wanted.labelKey);
    CHECK_E_VOID(ts);
    const sstring kind = DictionaryText_E(ts, kindKey);
    CHECK_E_VOID(ts);
    const sstring what = DictionaryText_E(ts, wanted.whatKey);
    CHECK_E_VOID(ts);
    RAISE_ERROR_PARAMS(ts, "{ERROR_FILTER_NUMBER_REFUSED}", label, kind, std::to_string(number).c_str(), what,
                       wanted.text);
    return;
  }
}

// Turns a statement word into its code. An unknown word raises an error and leaves code as it was.
void LogFilter::ParseStatementType_E(ThreadStruct &ts, const sstring &word, int32_t &code) {
  long found =
      NameTableIndex(filter_statement_name, kFilterStatementFirst, kFilterStatementLast, word.c_str());
  // The short words are tried only when the table does not have them, so a table entry of the same
  // name would win.
  if (found < 0 && word == "accept") found = kAcceptAsPageViewStatement;
  if (found < 0 && word == "goto") found = kGotoFilterNumber;
  if (found < 0) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_UNKNOWN_FILTER_STATEMENT_TYPE}", word);
    return;
  }
  code = static_cast<int32_t>(found);
}

// Turns the type word of one side into a code. Words of the table are tried first and an empty
// word counts as none; in both cases field becomes -1. Any other word is taken as the name of a
// log field, and field receives its number.
void LogFilter::ParseExpressionType_E(ThreadStruct &ts, const sstring &word, int32_t &code, long &field) {
  long found = NameTableIndex(filter_expression_type_name, kFilterExpressionTypeFirst,
                              kFilterExpressionTypeLast, word.c_str());
  if (found < 0 && word.empty()) found = kExpressionNone;
  if (found >= 0) {
    code = static_cast<int32_t>(found);
    field = -1;
    return;
  }
  // A name that no log field has yet becomes a new log field (its value is
  // empty until a statement sets it), so that a plug-in's filters work on
  // logs that lack one of the columns they test.
  long number = GetLogFieldNumFromFieldName_E(ts, word);
  CHECK_E_VOID(ts);
  code = kExpressionField;
  field = number;
}

// An empty word is no error here, since many statements use no field. It becomes kNoField, and the
// getters for fields 3 and 4 raise the error when a statement asks for it.
void LogFilter::ParseFieldParameter_E(ThreadStruct &ts, const sstring &word, int32_t &field) {
  if (word.empty()) {
    field = kNoField;
    return;
  }
  if (word == "entire_line") {
    field = kEntireLineField;
    return;
  }
  long number = GetLogFieldNumFromFieldName_E(ts, word);
  CHECK_E_VOID(ts);
  field = static_cast<int32_t>(number);
}

// Builds the compiled state from the attributes. The filter counts as uncompiled from the first
// lines until the last one, so an error at any step leaves it that way. The steps depend on each
// other: field numbers come before field types, and types and operator before the choice of the
// fast text test.
void LogFilter::Compile_E(ThreadStruct &ts) {
  NoteFilterCompilationChange();
  compiled = false;
  compileStamp = 0;
  // The shortcuts are cleared at the start, because an early return would otherwise leave them set
  // from an earlier compilation.
  fieldTextTest = false;
  equalsRunField = -1;
  deferred = false;
  Validate_E(ts);
  CHECK_E_VOID(ts);

  long typeCode = NameTableIndex(filter_type_name, kFilterTypeFirst, kFilterTypeLast, type.c_str());
  if (typeCode < 0) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_UNKNOWN_FILTER_TYPE}", type);
    return;
  }
  filterTypeCode = static_cast<int32_t>(typeCode);

  // The attributes keep the text as written; only the compiled copies are
  // decoded, so every compilation decodes the same text once.
  leftValue = Decoded_E(ts, leftExpressionValue);
  CHECK_E_VOID(ts);
  rightValue = Decoded_E(ts, rightExpressionValue);
  CHECK_E_VOID(ts);
  for (bool then : {true, false}) {
    for (int n = 1; n <= 4; n++) {
      // Parameters are numbered from 1 and stored from 0, so parameter 1 of a statement is
      // params[0].
      Branch(then).params[n - 1] = Decoded_E(ts, RawParam(then, n));
      CHECK_E_VOID(ts);
    }
  }

  // Both calls may add a log field, so this step can change the configuration's field list.
  ParseExpressionType_E(ts, leftExpressionType, leftTypeCode, leftField);
  CHECK_E_VOID(ts);
  ParseExpressionType_E(ts, rightExpressionType, rightTypeCode, rightField);
  CHECK_E_VOID(ts);

  // A side that is not a log field keeps type 0, which is neither numeric nor a date.
  long leftType = 0, rightType = 0;
  if (leftTypeCode == kExpressionField) {
    leftType = LogFieldType_E(ts, leftField);
    CHECK_E_VOID(ts);
  }
  if (rightTypeCode == kExpressionField) {
    rightType = LogFieldType_E(ts, rightField);
    CHECK_E_VOID(ts);
  }
  // One numeric side is enough: an integer field compared with the literal "10" is compared as a
  // number. The test for dates works in the same way.
  auto numeric = [](long t) { return t == kIntegerFieldType || t == kResponseFieldType; };
  numericComparison = numeric(leftType) || numeric(rightType);
  dateComparison = leftType == kDateTimeFieldType || rightType == kDateTimeFieldType;

  ParseStatementType_E(ts, thenStatementType, thenBranch.statementCode);
  CHECK_E_VOID(ts);
  ParseStatementType_E(ts, elseStatementType, elseBranch.statementCode);
  CHECK_E_VOID(ts);

  // Run for both branches whatever their statements are, so a field name left in an unused
  // parameter is looked up as well.
  ParseFieldParameter_E(ts, thenStatementParam3, thenBranch.field3);
  CHECK_E_VOID(ts);
  ParseFieldParameter_E(ts, elseStatementParam3, elseBranch.field3);
  CHECK_E_VOID(ts);
  ParseFieldParameter_E(ts, thenStatementParam4, thenBranch.field4);
  CHECK_E_VOID(ts);
  ParseFieldParameter_E(ts, elseStatementParam4, elseBranch.field4);
  CHECK_E_VOID(ts);

  // This rewrites the attribute itself, not just a compiled copy, so the filter shows the longer
  // name from now on.
  if (expressionOperator == "matches") expressionOperator = "matches_using_regexp";
  // An empty operator can get here only with filter types that have no expression, as Validate_E
  // has refused it for the two if types.
  long op = expressionOperator.empty()
                ? static_cast<long>(kOpNone)
                : NameTableIndex(filter_op_name, kFilterOpFirst, kFilterOpLast, expressionOperator.c_str());
  if (op < 0) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_UNKNOWN_FILTER_OPERATOR_TYPE}", expressionOperator);
    return;
  }
  operatorCode = static_cast<int32_t>(op);

  // A log field tested against a literal as text is read as a view and
  // compared with the literal's known length.
  bool ifFilter = filterTypeCode == kIfAThenBElseC || filterTypeCode == kIfAThenBC;
  // Whether the fast text test applies depends on operator and field type together. On an integer
  // field "contains" still qualifies, but "equals" does not, since 010 and 10 are equal as numbers
  // and differ as text.
  bool textOperator = operatorCode == kOpEquals || operatorCode == kOpNotEquals ||
                      operatorCode == kOpContains || operatorCode == kOpStartsWith ||
                      operatorCode == kOpEndsWith;
  // Equality under number or date rules compares converted values instead.
  bool textRules =
      (operatorCode != kOpEquals && operatorCode != kOpNotEquals) || (!numericComparison && !dateComparison);
  fieldTextTest = ifFilter && textOperator && textRules && leftTypeCode == kExpressionField &&
                  rightTypeCode == kExpressionValue;
  // Measured on the decoded value, which is the text that gets compared, and not on the attribute.
  rightLength = std::strlen(rightValue.c_str());
  // Doing nothing when the expression is false: if_a_then_b_c goes on at
  // once, if_a_then_b_else_c when its else is goto_next_filter.
  bool quietWhenFalse =
      filterTypeCode == kIfAThenBC ||
      (filterTypeCode == kIfAThenBElseC && elseBranch.statementCode == kGotoNextFilterStatement);
  // Holds the left field's number for a plain text equality that does nothing when false, and
  // stays -1 for every other filter. An if_a_then_b_else_c filter whose else rejects does not
  // qualify, because its false case has an effect.
  if (fieldTextTest && operatorCode == kOpEquals && quietWhenFalse) equalsRunField = leftField;

  // The stamp is taken once all compiled state is in place, and compiled is set after it.
  compileStamp = NoteFilterCompilationChange();
  compiled = true;
}

// --- Cached values

long LogFilter::GetLeftInteger() {
  // Read from the decoded value, so "12abc" gives 12 and a text without digits gives 0.
  return Cached(leftIntegerCached, leftInteger, [&] { return DecimalValue(leftValue); });
}

long LogFilter::GetRightInteger() {
  return Cached(rightIntegerCached, rightInteger, [&] { return DecimalValue(rightValue); });
}

// An unreadable date returns 0 with the error pending, so callers have to check for the error
// before they use the result.
int64_t LogFilter::GetLeftDate_E(ThreadStruct &ts) {
  return CachedDate_E(ts, leftDateCached, leftDate, leftValue);
}

int64_t LogFilter::GetRightDate_E(ThreadStruct &ts) {
  return CachedDate_E(ts, rightDateCached, rightDate, rightValue);
}

// The days are widened to 64 bits before the multiplication: the permitted 36500 days make
// 3153600000 seconds, too many for a 32-bit long. For 30 days the limit lies 2592000 seconds
// before the current time.
int64_t LogFilter::GetOlderThanLimit() {
  // Taken once, so the limit does not move while the filter stays compiled.
  return Cached(olderThanCached, olderThanLimit,
                [&] { return current_time.load() - static_cast<int64_t>(DecimalValue(rightValue)) * 86400; });
}

long LogFilter::GetThenParam1Integer() {
  return Cached(thenBranch.param1IntegerCached, thenBranch.param1Integer,
                [&] { return DecimalValue(thenBranch.params[0]); });
}

long LogFilter::GetElseParam1Integer() {
  return Cached(elseBranch.param1IntegerCached, elseBranch.param1Integer,
                [&] { return DecimalValue(elseBranch.params[0]); });
}

// Returns the compiled expression of the right value, or null with an error raised. The wildcards
// argument matters on the first call alone, as later calls reuse that result. The expression
// belongs to the filter, so callers must not free it.
regex_t *LogFilter::GetValueRegex_E(ThreadStruct &ts, bool wildcards) {
  if (!valueRegexCompiled) {
    // Marked before compiling, so an expression that fails is not compiled again for every entry;
    // later calls go straight to the error below.
    valueRegexCompiled = true;
    sstring pattern = wildcards ? ConvertWildcardPatternToRegularExpression(rightValue, true) : rightValue;
    valueRegexValid = CompileFilterRegexp_E(ts, valueRegex, pattern.c_str(), rightExpressionValue.c_str());
    CHECK_E(ts, nullptr);
  }
  // An expression that did not compile is never matched; every use says so.
  if (!valueRegexValid) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_COMPILING_REGEXP}", rightExpressionValue);
    return nullptr;
  }
  return &valueRegex;
}

namespace {

// The counterpart of GetValueRegex_E for a statement's parameter 1. The decoded parameter is what
// gets compiled, while raw is the text as written and appears in messages.
regex_t *BranchRegex_E(ThreadStruct &ts, FilterBranch &branch, const sstring &raw) {
  if (!branch.regexCompiled) {
    branch.regexCompiled = true;
    branch.regexValid = CompileFilterRegexp_E(ts, branch.regex, branch.params[0].c_str(), raw.c_str());
    CHECK_E(ts, nullptr);
  }
  if (!branch.regexValid) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_COMPILING_REGEXP}", raw);
    return nullptr;
  }
  return &branch.regex;
}

}  // namespace

regex_t *LogFilter::GetThenRegex_E(ThreadStruct &ts) {
  return BranchRegex_E(ts, thenBranch, thenStatementParam1);
}

regex_t *LogFilter::GetElseRegex_E(ThreadStruct &ts) {
  return BranchRegex_E(ts, elseBranch, elseStatementParam1);
}

// The field number of parameter 3, with an error for a parameter left empty. kEntireLineField is
// passed on as it is, so callers must handle it before using the result as a position in the field
// list.
long LogFilter::GetStatementField3_E(ThreadStruct &ts, bool then) {
  long field = Branch(then).field3;
  if (field == kNoField) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_UNKNOWN_FILTER_FIELD_TYPE}", RawParam(then, 3));
    return kNoField;
  }
  return field;
}

// The same rule for parameter 4: an empty parameter is reported when a statement needs the field,
// not when the filter is compiled.
long LogFilter::GetStatementField4_E(ThreadStruct &ts, bool then) {
  long field = Branch(then).field4;
  if (field == kNoField) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_UNKNOWN_FILTER_FIELD_TYPE}", RawParam(then, 4));
    return kNoField;
  }
  return field;
}
