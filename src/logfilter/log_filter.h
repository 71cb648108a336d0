// Log filters: the typed if/then/else records that accept, reject and
// change log entries.
//
// A profile holds two ordered lists of filters, the log parsing filters
// (option log_parsing_filters, lpf) and the log filters (log_filters, lf),
// owned by its ConfigStruct.  A filter is stored as sixteen attribute texts,
// the words of its configuration text; before it runs it is compiled: the
// words become codes, field names become log-field numbers and the value
// attributes are decoded into the compiled state (the attributes themselves
// never change, so a profile saved after any number of runs writes the same
// words).  Numbers, dates and regular expressions written in the attributes
// are computed on first use and cached, so running a filter over many
// entries parses nothing.
//
// Running a filter (DoFilter_E) evaluates its expression A (left operand,
// operator, right operand) and runs its statements B (then) and C (else); a
// statement accepts, rejects, jumps, or changes the entry, the language
// variables or the collected entries.  Everything a statement makes per
// entry lives in the thread's temporary strings; what it keeps (match
// slots, maps, rewrite rules, field-server connections, its scratch buffer)
// belongs to the filter and is reused.
//
// A filter is one of the tree editor's configured objects (TreeObject) of
// the lists "logfilter" and "logparsingfilter": AddTreeRows_E
// (log_filter_rows.cpp) writes its description or its form, and the
// submitted values come back through SetAttributeFromForm_E.
//
// A filter list is run by one thread at a time (a thread that runs the log
// filters side by side with others runs copies of its own), and a filter's
// compiled and working state has no lock.  Regular expressions are compiled
// and freed under regexpLock and matched without it (regexec guards a
// compiled expression itself, so threads may even match one at once).
//
// A list is walked with one shortcut: neighbouring filters that each ask
// whether the same log field equals a literal, and do nothing when it does
// not, are looked up as one run (FilterEqualsRun): a single look-up of the
// field's value gives the first of them that holds.
#pragma once

#include <regex.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_types.h"
#include "config/tree_object.h"
#include "core/sstring.h"

struct ThreadStruct;
class ConfigCommand;
class LogEntry;
class LogFilter;
class PISocket;
class RewriteRules;

// The answer of a filter: one of the four codes, or n >= 0 to go on at the
// filter in position n (0-based) of the same list.
typedef long LogFilterResult;
inline constexpr LogFilterResult kAcceptAsPageView = -99;
inline constexpr LogFilterResult kAcceptAsHit = -98;
inline constexpr LogFilterResult kReject = -97;
inline constexpr LogFilterResult kGotoNextFilter = -96;

// The codes of the filter language; the name tables of core/name_tables.h
// hold the word of each code at its index.
enum LogFilterType : int32_t {
  kIfAThenBElseC = 1,
  kIfAThenBC = 2,
  kDoBThenC = 3,
  kDoB = 4,
};

enum FilterOperator : int32_t {
  kOpNone = 0,
  kOpEquals = 2,
  kOpNotEquals = 3,
  kOpContains = 4,
  kOpStartsWith = 5,
  kOpEndsWith = 6,
  kOpLessThan = 7,
  kOpGreaterThan = 8,
  kOpGreaterThanOrEqual = 9,
  kOpLessThanOrEqual = 10,
  kOpOlderThan = 11,
  kOpAnd = 12,
  kOpOr = 13,
  kOpMatchesUsingRegexp = 14,
  kOpMatchesUsingWildcards = 15,
};

// Expression types; a side that names a log field has the code
// kExpressionField and the field's number beside it.
enum FilterExpressionType : int32_t {
  kExpressionField = 100,
  kExpressionNone = 101,
  kExpressionEntireLine = 102,
  kExpressionValue = 103,
  kExpressionVariable = 104,
  kExpressionRegularExpression = 105,
  kExpressionFilterNumberResult = 106,
  kExpressionFilterNumberAccepts = 107,
  kExpressionFilterNumberRejects = 108,
};

enum FilterStatement : int32_t {
  kGotoNextFilterStatement = 1,
  kAcceptAsPageViewStatement = 2,
  kAcceptAsHitStatement = 3,
  kRejectStatement = 4,
  kReplaceFirst = 5,
  kReplaceLast = 6,
  kReplaceAll = 7,
  kReplaceAfter = 8,
  kSetField = 9,
  kCopyField = 10,
  kCopyFieldRegexp = 11,
  kConvertFieldRegexp = 12,
  kConvertFieldMap = 13,
  kRewriteFieldUsingRules = 14,
  kAddSuffixToField = 15,
  kAddPrefixToField = 16,
  kAddNumericallyToVariable = 17,
  kSetVariable = 18,
  kConcatenate = 19,
  kConcatenate2 = 20,
  kConvertToLowercase = 21,
  kConvertToUppercase = 22,
  kDNSLookup = 23,
  kGotoFilterNumber = 24,
  kCollectFieldRegexp = 25,
  kCollectFieldRegexp2 = 26,
  kCollectMultipleFieldsRegexp = 27,
  kCollectMultipleFieldsRegexpListed = 28,
  kRekeyCollectedEntry = 29,
  kReverseRekeyCollectedEntry = 30,
  kAcceptCollectedEntry = 31,
  kAcceptCollectedEntryRegexp = 32,
  kAcceptCollectedEntryRegexpCarryover = 33,
  kAcceptMultipleFieldsRegexp = 34,
  kSetFieldFromCommand = 35,
  kSetFieldsFromTCPIPServer = 36,
};

// Field-name parameters (Param3, Param4): no field, or the whole line.
inline constexpr int32_t kNoField = -1;
inline constexpr int32_t kEntireLineField = -2;

// The value of one side of an expression during one evaluation.
struct FilterOperand {
  enum Kind { kText, kTime, kNumber, kTruth };
  Kind kind = kText;
  const char *text = "";  // the text, or the text the value came from
  long number = 0;
  int64_t time = 0;  // seconds since 1970, no time zone
  bool truth = false;
};

// Text to text, keys compared byte for byte; looked up without copying.
typedef std::map<std::string, std::string, std::less<>> FilterConversionMap;

// One branch of a filter, B (then) or C (else): its compiled statement and
// the working state of that statement.  The two branches never share it.
struct FilterBranch {
  FilterBranch() = default;
  ~FilterBranch();
  FilterBranch(const FilterBranch &) = delete;
  FilterBranch &operator=(const FilterBranch &) = delete;
  // Frees what compiling and running made (the connection stays).
  void Clear();

  int32_t statementCode = 0;
  sstring params[4];  // Param1 to Param4, decoded
  bool param1IntegerCached = false;
  long param1Integer = 0;
  bool regexCompiled = false;  // compiling was tried
  bool regexValid = false;     // and succeeded
  regex_t regex;
  int32_t field3 = kNoField, field4 = kNoField;
  // A copy or set into a field that nothing of the run reads, passed over
  // (MarkUnreadFilterTargets_E); a compilation forgets it.
  bool targetUnread = false;
  // Statements 13 (the conversion rules) and 28 (the name map).
  FilterConversionMap *conversionMap = nullptr;
  bool conversionMapBuilt = false;
  // Statement 28: the pair divider and the name/value divider.
  bool listedDividersParsed = false;
  sstring listedDivider1, listedDivider2;
  // Statements 27 and 34: the fields of the groups in order (-1: none).
  bool fieldListParsed = false;
  std::vector<long> fieldList;
  long keyPosition = 0;
  RewriteRules *rewriteRules = nullptr;  // statement 14
  PISocket *socket = nullptr;            // statement 36; closed at the end of a run
};

// A number that changes whenever any filter's compiled state is made or
// forgotten (a filter created, compiled, cleared or deleted).
uint64_t FilterCompilationChanges();
// Counts one such change and returns the new number (unique to the call).
uint64_t NoteFilterCompilationChange();

// A run of neighbouring filters of one list, starting at the filter that
// keeps it, each asking whether the same log field equals a literal and
// doing nothing when it does not.  It stays valid while every member is at
// its place in the list and still has the compilation it was built from.
// Each member's compilation is checked only when some filter's compiled
// state changed since the last check; its place in the list every time.
struct FilterEqualsRun {
  // The members in the order of the list, and the compilation of each.
  std::vector<LogFilter *> members;
  std::vector<uint64_t> compileStamps;
  // FilterCompilationChanges() when the compilations were last checked.
  mutable uint64_t checkedChanges = 0;
  // The filter after the last member qualified but was not compiled yet:
  // once it is, the run is built again to take it in.
  bool stoppedBeforeUncompiled = false;
  // The literals, one per member, and an open-addressing table of the first
  // member of each distinct literal (-1: an empty slot).
  std::vector<std::string> literals;
  std::vector<int32_t> slots;
  size_t mask = 0;

  // Builds the run of list from position on (at least that filter).
  void Build(const std::vector<LogFilter *> &list, size_t position);
  bool StillValid(const std::vector<LogFilter *> &list, size_t position) const;
  // The index of the first member whose literal equals value; the member
  // count when none does.
  size_t FirstHolding(std::string_view value) const;
};

class LogFilter : public TreeObject {
 public:
  // type "do_b", both statements "goto_next_filter", everything else empty:
  // a filter that compiles and changes nothing.
  LogFilter();
  // Copies the sixteen attributes and the display state; nothing of the
  // compiled or working state.  A copy is uncompiled and collapsed.
  LogFilter(const LogFilter &other);
  LogFilter &operator=(const LogFilter &other);
  // Frees the compiled and working state and closes the field-server
  // connections.
  ~LogFilter() override;
  // A new copy made by the copy constructor (the tree editor's duplicate).
  LogFilter *Clone() const override;

  // --- What the tree editor asks of a filter.
  // The filter's cell, entry index of the list typeKey: its number and,
  // collapsed, its description; expanded, one control per attribute, each
  // named "treevar_" + typeKey + "_" + attribute + "_" + index.  Every
  // attribute text written is HTML-escaped.
  void AddTreeRows_E(ThreadStruct &ts, const sstring &typeKey, long index) override;
  // Stores the submitted value as it came into the attribute of that exact
  // name (one of the sixteen), forgets the compiled state (which collapses
  // the filter) and turns menu labels back into words.  Any other name is
  // "{ERROR_INTERNAL_MISC}" and changes nothing.
  void SetAttributeFromForm_E(ThreadStruct &ts, const sstring &attribute, const sstring &value,
                              long subitem) override;

  // Forgets what compiling and running derived, so that the next use
  // compiles again (the sixteen attributes, the connections, parsingFilter
  // and used stay).
  void ClearCompiledState();
  // configText: the seventeen configuration words, each escaped and
  // followed by one space.  Otherwise the filter's description sentence;
  // "" with the error set on failure.
  sstring AsString_E(ThreadStruct &ts, bool configText);

  // --- Compiling.
  void Compile_E(ThreadStruct &ts);
  // The check of if-filters that Compile_E makes first.
  void Validate_E(ThreadStruct &ts);
  // Compiles the patterns the filter will match with (the value of its
  // expression, the first value of a statement that takes a regular
  // expression); the first that does not compile raises
  // "{ERROR_FILTER_PATTERN_REFUSED}" naming the filter by its kind (a
  // dictionary key) and its number from 1, and the text.  Nothing is kept.
  void CheckPatterns_E(ThreadStruct &ts, const char *kindKey, long number);
  // The same for the numbers the filter will read: the days of "is older
  // than" (0 to 36500), the filter numbers of a "filter number" expression
  // and of "goto filter number" (1 to 10000), a value compared with an
  // integer or server-response log field (a whole number, its sign too, of
  // at most nine digits).  A text that is not a whole number in range
  // raises "{ERROR_FILTER_NUMBER_REFUSED}".
  void CheckNumbers_E(ThreadStruct &ts, const char *kindKey, long number);
  // The code of a statement word; "{ERROR_UNKNOWN_FILTER_STATEMENT_TYPE}"
  // for anything else (the empty word too).
  void ParseStatementType_E(ThreadStruct &ts, const sstring &word, int32_t &code);
  // The code of an expression type word; a word that is no keyword names a
  // log field (code kExpressionField, its number in field), which is added
  // to the profile's log fields when none has that name.
  void ParseExpressionType_E(ThreadStruct &ts, const sstring &word, int32_t &code, long &field);
  // "" -> kNoField, "entire_line" -> kEntireLineField, else the log field of
  // that name, added when none has it.
  void ParseFieldParameter_E(ThreadStruct &ts, const sstring &word, int32_t &field);

  // Cached values of the attributes, computed on first use after the
  // filter was made or cleared.
  long GetLeftInteger();
  long GetRightInteger();
  int64_t GetLeftDate_E(ThreadStruct &ts);
  int64_t GetRightDate_E(ThreadStruct &ts);
  int64_t GetOlderThanLimit();
  long GetThenParam1Integer();
  long GetElseParam1Integer();
  // The compiled expression of the right value (wildcards: a wildcard
  // pattern, anchored at both ends), of the then Param1, of the else
  // Param1; null with "{ERROR_COMPILING_REGEXP}" when it does not compile.
  regex_t *GetValueRegex_E(ThreadStruct &ts, bool wildcards);
  regex_t *GetThenRegex_E(ThreadStruct &ts);
  regex_t *GetElseRegex_E(ThreadStruct &ts);
  // The field of Param3 (Param4) of the branch; kEntireLineField is given
  // back as it is, kNoField fails with "{ERROR_UNKNOWN_FILTER_FIELD_TYPE}".
  long GetStatementField3_E(ThreadStruct &ts, bool then);
  long GetStatementField4_E(ThreadStruct &ts, bool then);

  // --- Running.
  // Runs the filter on the entry; position (0-based in its list) serves the
  // trace and the error messages.  -97 with the error set on failure.
  LogFilterResult DoFilter_E(ThreadStruct &ts, LogEntry &entry, long position);
  // mayTrace false: the caller found filter traces off, and they stay off
  // while the filter runs, so the steps are not asked to trace themselves.
  bool EvaluateExpression_E(ThreadStruct &ts, LogEntry &entry, bool mayTrace = true);
  void EvaluateOperand_E(ThreadStruct &ts, LogEntry &entry, bool left, FilterOperand &operand);
  const char *GetOperandText_E(ThreadStruct &ts, LogEntry &entry, bool left);
  LogFilterResult DoThenStatement_E(ThreadStruct &ts, LogEntry &entry);
  LogFilterResult DoElseStatement_E(ThreadStruct &ts, LogEntry &entry);
  LogFilterResult DoStatement_E(ThreadStruct &ts, LogEntry &entry, bool then, bool mayTrace = true);

  // Sends the end line to the field servers of the log filters and closes
  // every field-server connection of both lists (the end of a successful
  // run).  Stops at the first write that fails, with the error set.
  static void CloseAllFilterSockets_E(ThreadStruct &ts);

  // --- Descriptions.
  // Sets the THIS_FILTER_ variables from the attributes; position 0-based.
  void SetTraceVariables_E(ThreadStruct &ts, long position);
  // Turns menu labels submitted by the editor back into words; true when
  // one was replaced.
  bool NormalizeLabels_E(ThreadStruct &ts);

  // Grows the match slots to at least wanted (wanted + 10 when they grow).
  void EnsureMatchCapacity(long wanted);

  // How long a command or a field server may keep the run waiting for its
  // answer, in seconds.
  static int lookupTimeoutSeconds;

  // Compiled state.
  bool compiled = false;
  // The expression compares a log field's text with a literal value (no
  // number or date rules): it is tested on the field's value directly.
  bool fieldTextTest = false;
  size_t rightLength = 0;  // of rightValue, up to its first NUL
  // Unique to each successful compilation (0 while uncompiled), so that a
  // run built from this compilation notices a newer one.
  uint64_t compileStamp = 0;
  // The log field of a filter that may be a member of an equals run: an if
  // filter whose expression is "field equals value" as text and that does
  // nothing when it does not hold; -1 for any other filter.
  long equalsRunField = -1;
  // The run starting at this filter, once the list walk has built it.
  FilterEqualsRun *equalsRun = nullptr;
  // Run only once the list's walk reaches its end or a decision that
  // counts the entry: the filter decides nothing, and no filter after it
  // reads or writes what it reads or writes (MarkDeferredFilters_E).
  bool deferred = false;
  int32_t filterTypeCode = 0;
  int32_t leftTypeCode = 0, rightTypeCode = 0;
  long leftField = -1, rightField = -1;  // the log fields of kExpressionField sides
  bool leftIntegerCached = false;
  long leftInteger = 0;
  bool numericComparison = false, dateComparison = false;
  bool leftDateCached = false;
  int64_t leftDate = 0;
  int32_t operatorCode = 0;
  bool rightIntegerCached = false;
  long rightInteger = 0;
  bool rightDateCached = false;
  int64_t rightDate = 0;
  bool olderThanCached = false;
  int64_t olderThanLimit = 0;
  bool valueRegexCompiled = false, valueRegexValid = false;
  regex_t valueRegex;
  sstring leftValue, rightValue;  // the value attributes, decoded
  FilterBranch thenBranch, elseBranch;

  // Working state shared by the branches.
  long matchCount = 0;
  regmatch_t *matches = nullptr;
  bool parsingFilter = false;  // a member of the log parsing filters
  sstring fieldNamesList;      // the log-field names joined by ","
  std::string scratch;         // reused by the statements that build texts

  // The sixteen attributes, in the order of the configuration words.
  sstring type, leftExpressionType, leftExpressionValue, expressionOperator, rightExpressionType,
      rightExpressionValue, thenStatementType, thenStatementParam1, thenStatementParam2, thenStatementParam3,
      thenStatementParam4, elseStatementType, elseStatementParam1, elseStatementParam2, elseStatementParam3,
      elseStatementParam4;

  bool used = false;  // a statement acted on an entry

  // Attribute n (1 to 16) in configuration order.
  sstring &Attribute(int n);
  // The branch's raw Param n (1 to 4), as written.
  const sstring &RawParam(bool then, int n) const;

 private:
  FilterBranch &Branch(bool then) { return then ? thenBranch : elseBranch; }
  void CopyAttributes(const LogFilter &other);
  // The expression and a branch's statement as DoFilter_E runs them.  With
  // filter traces off, a field text test and the common statements run
  // from DoFilter_E itself; anything else goes through EvaluateExpression_E
  // and DoStatement_E.
  bool TestExpression_E(ThreadStruct &ts, LogEntry &entry, bool mayTrace);
  LogFilterResult RunStatement_E(ThreadStruct &ts, LogEntry &entry, bool then, bool mayTrace);
  // The result of the filter at position (from 1) n of this filter's list,
  // run anew on the entry.
  LogFilterResult RunReferencedFilter_E(ThreadStruct &ts, LogEntry &entry, long n);
  // DoFilter_E's two forms: compiled with traces off and room to nest, and
  // every other case (tracing, compiling first, or failing as too deep).
  bool MayRunUntraced(const ThreadStruct &ts) const;
  LogFilterResult RunUntraced_E(ThreadStruct &ts, LogEntry &entry, long position);
  [[gnu::noinline]] LogFilterResult DoFilterTraced_E(ThreadStruct &ts, LogEntry &entry, long position);
  template <bool kMayTrace>
  LogFilterResult RunByType_E(ThreadStruct &ts, LogEntry &entry, bool mayTrace);
  friend LogFilterResult RunLogFilterList_E(ThreadStruct &ts, LogEntry &entry, bool parsing);
  // Raises key with PARAM1 this filter's number, PARAM2 its list's option
  // name and PARAM3 detail.
  void RaiseFilterError(ThreadStruct &ts, const char *key, const sstring &detail, const char *file,
                        unsigned long line);
  // The field of Param3 or Param4 for statements that need a log field
  // (entire_line refused unless allowed).  A log field, what nearly every
  // statement names, is given back at once.
  long StatementField_E(ThreadStruct &ts, bool then, int which, bool entireLineAllowed) {
    const FilterBranch &branch = Branch(then);
    if (long named = which == 3 ? branch.field3 : branch.field4; named >= 0) return named;
    return UnnamedStatementField_E(ts, then, which, entireLineAllowed);
  }
  // StatementField_E for a parameter that names no log field.
  long UnnamedStatementField_E(ThreadStruct &ts, bool then, int which, bool entireLineAllowed);
  // Matches the branch's Param1 expression against text with all match
  // slots; false when it does not match or on error.
  bool MatchBranchRegex_E(ThreadStruct &ts, bool then, const char *text, long slots);
  // The common start of the collected-entry statements with an expression:
  // the entry's line when the branch's expression matches it (the filter
  // is then used), else null; traces the match or noMatch message.
  const char *MatchLine_E(ThreadStruct &ts, LogEntry &entry, bool then, long slots, const char *noMatch,
                          const char *match);
  // The Param3 field, and the Param4 field's value when the branch's
  // expression matches it (the filter is then used); null otherwise.
  const char *MatchField4_E(ThreadStruct &ts, LogEntry &entry, bool then, long &target);
  // Group n of the last match of text, as a temporary string.
  const char *GroupText_E(ThreadStruct &ts, const char *text, long n, bool lowerCase);
  // The description sentence (AsString_E with false).
  sstring Describe_E(ThreadStruct &ts);
  // The description variable of one expression side.
  void DescribeSide_E(ThreadStruct &ts, bool left);

  // Statement executors (the branch: true for then).
  LogFilterResult DoReplace_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoSetField_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoCopyField_E(ThreadStruct &ts, LogEntry &entry, bool then);
  // A copy or set into a field nothing reads, passed over as done.
  LogFilterResult PassUnreadTarget() {
    used = true;
    return kGotoNextFilter;
  }
  LogFilterResult DoCopyFieldRegexp_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoConvertFieldRegexp_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoConvertFieldMap_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoRewriteFieldUsingRules_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoAddSuffixToField_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoAddPrefixToField_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoAddNumericallyToVariable_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoSetVariable_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoConcatenate_E(ThreadStruct &ts, LogEntry &entry, bool then, bool intoField4);
  LogFilterResult DoConvertToLowercase_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoConvertToUppercase_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoConvertCase_E(ThreadStruct &ts, LogEntry &entry, bool then, bool upper);
  LogFilterResult DoDNSLookup_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoSetFieldFromCommand_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoSetFieldsFromTCPIPServer_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoCollectFieldRegexp_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoCollectMultipleFieldsRegexp_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoCollectMultipleFieldsRegexpListed_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoRekeyCollectedEntry_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoAcceptCollectedEntry_E(ThreadStruct &ts, LogEntry &entry, bool then);
  LogFilterResult DoAcceptCollectedEntryRegexp_E(ThreadStruct &ts, LogEntry &entry, bool then,
                                                 bool carryOver);

  long runningPosition = -1;  // the position DoFilter_E was called with
};

// --- The two lists (parsing: the log parsing filters, else the log filters).

// The configuration text of one list: the option name (short or long), a
// line break, "  standard", one line per filter, and "  filter_end".
sstring GetAllLogFiltersAsString_E(ThreadStruct &ts, bool shortName, bool parsing);
// The reader of log_filters and log_parsing_filters: consumes the option's
// words after position (the cursor convention of config/config_types.h).
// Filters read from a log-format or profile file that is only being listed
// are read in full and dropped.
void GetLogFiltersFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                               const char *source, ConfigTokenPos end, ConfigurationType type, bool parsing);
std::vector<LogFilter *> &LogFilterList(ThreadStruct &ts, bool parsing);
// The filter at a 0-based index inside the list.
LogFilter *GetLogFilter(ThreadStruct &ts, long index, bool parsing);
void DeleteAllLogFilters(ThreadStruct &ts, bool parsing);
// Appends filter (the list takes it) and marks it as a member of that list.
void AddLogFilter(ThreadStruct &ts, LogFilter *filter, bool parsing);
// Replaces from by to in the ten value attributes of every filter of the
// list; compiled state is left alone.
void ReplaceAllInFilters_E(ThreadStruct &ts, const sstring &from, const sstring &to, bool parsing);
// Compiles every filter of both lists again (log filters first): called
// when the log fields change.
void CompileAllLogFilters_E(ThreadStruct &ts);
// The word of a result: "accept_as_page_view", "accept_as_hit", "reject",
// "goto_next_filter", or "goto " and n for a jump.
sstring LogFilterResultAsString_E(ThreadStruct &ts, LogFilterResult result);
// The same word for the four codes; null for a jump.
const char *LogFilterResultWord(LogFilterResult result);

// Runs one list over the entry from position 0: each result is stored as
// the entry's filter result; -99, -98 and -97 end the list, -96 goes on, n
// continues at position n, and a position past the end (or a negative
// jump) ends the list without a decision, which gives -96.  A list that
// runs filters without end (jumps in a loop) fails with
// "{ERROR_FILTER_LOOP}" naming the filter.  -97 with the error set on
// failure.
LogFilterResult RunLogFilterList_E(ThreadStruct &ts, LogEntry &entry, bool parsing);

// --- Shared by the filter sources.

// The number of log fields of the thread's profile.
long LogFieldCount(ThreadStruct &ts);
// The number of the log field named name, or -1; never adds a field.
// "path" and "agent" stand for "page" and "browser" when those exist.
long FindExistingLogField_E(ThreadStruct &ts, const sstring &name);

// The thread's output for filter traces, null when they are off.
std::ostream *FilterTraceStream(ThreadStruct &ts);
// Writes one trace line (time-stamp prefix, the pieces, a line end) as one
// message, when filter traces are on.
void WriteFilterTrace(ThreadStruct &ts, std::initializer_list<const char *> pieces);
// Writes the expansion of a dictionary key as one trace line, with PARAM1,
// PARAM2 ... set to the parameters (made inert) first.
void WriteFilterTraceMessage_E(ThreadStruct &ts, const char *key,
                               std::initializer_list<const char *> params = {});
// Compiles pattern (POSIX extended) into expression under regexpLock; false
// with "{ERROR_COMPILING_REGEXP}" (PARAM1 shown) when it does not compile.
bool CompileFilterRegexp_E(ThreadStruct &ts, regex_t &expression, const char *pattern, const char *shown);
// Why pattern is no regular expression (the compiler's words); "" when it
// is one.
sstring FilterRegexpFault(ThreadStruct &ts, const char *pattern);
void FreeFilterRegexp(regex_t &expression);
// regexec without regexpLock: glibc's regexec holds the compiled
// expression's own lock while it adds to the states it caches, and the
// match slots are the caller's.
bool MatchFilterRegexp(ThreadStruct &ts, const regex_t &expression, const char *text, size_t slots,
                       regmatch_t *matches);

// A replacement template filled from a match of value, as a temporary
// string: "$" and a digit d stand for group d (group 0 the whole match; a
// group that took no part, or that the expression lacks, gives ""); any
// other "$" stays.  Inserted text is never scanned for references again.
// emptyString with the error set on failure.
const char *ExpandGroupReferences_E(ThreadStruct &ts, const char *replacement, const char *value,
                                    const regmatch_t *groups, size_t count);

// Registers the reader and writer of log_filters and log_parsing_filters,
// the rewrite-rules statement reader and the deleter of filters.  Called
// once by main at start-up.
void RegisterLogFilterHooks();
