// Filter records, their configuration text, the two lists, and the helpers
// shared by the filter sources.
#include "logfilter/log_filter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "language/language_module.h"
#include "logfilter/filter_traces.h"
#include "logfilter/logfilter_hooks.h"
#include "logfilter/rewrite_rules.h"
#include "logformat/log_field_info.h"
#include "net/socket.h"

LogFilterHooks logFilterHooks;

namespace {

// The largest position a numbered (older) filter may give itself.
constexpr long kMaxNumberedFilterPosition = 10000;

// Entry i holds attribute i + 1, in the order of the words of the standard layout, so reading and
// writing both depend on this order. RawParam also counts on the then parameters at entries 7 to
// 10 and the else parameters at 12 to 15.
sstring LogFilter::*const kAttributes[16] = {
    &LogFilter::type,
    &LogFilter::leftExpressionType,
    &LogFilter::leftExpressionValue,
    &LogFilter::expressionOperator,
    &LogFilter::rightExpressionType,
    &LogFilter::rightExpressionValue,
    &LogFilter::thenStatementType,
    &LogFilter::thenStatementParam1,
    &LogFilter::thenStatementParam2,
    &LogFilter::thenStatementParam3,
    &LogFilter::thenStatementParam4,
    &LogFilter::elseStatementType,
    &LogFilter::elseStatementParam1,
    &LogFilter::elseStatementParam2,
    &LogFilter::elseStatementParam3,
    &LogFilter::elseStatementParam4,
};

// The ten value attributes and the six field-name attributes, by number.
constexpr int kValueAttributes[10] = {3, 6, 8, 9, 10, 11, 13, 14, 15, 16};
// The two expression types (2 and 5) and the third and fourth parameter of each statement (10, 11,
// 15, 16); the standard layout's reader turns these into display names.
constexpr int kFieldNameAttributes[6] = {2, 5, 10, 11, 15, 16};

// The older numbered layout fills attributes from words 3 to 19 in this
// order; 0 is the display word.
constexpr int kNumberedLayout[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 0, 11, 16};

const char *const kExpectedWord = "String value";

// Moves position onto the next word; the missing-word error at the end.
bool NextFilterWord(ThreadStruct &ts, ConfigCommand *command, const char *source, long &wordNumber,
                    ConfigTokenPos &position, ConfigTokenPos end) {
  // The number passed is that of the word now wanted, counted from 1; the increment prepares the
  // next call.
  return TakeParameterWord(ts, kExpectedWord, command, source, wordNumber++, position, end);
}

void DeleteFilter(LogFilter *filter) {
  delete filter;
}

// Only the side effect of the initialiser counts: it installs the deleter during static
// initialisation, and the constant itself is just true.
const bool deleterRegistered = (HookedDeleter<LogFilter>::Delete = DeleteFilter, true);

// The option hooks have no argument for the list, so each list gets its own reader and writer that
// fix the last flag: false for the log filters, true for the parsing filters.
void ReadLogFilters(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position, const char *source,
                    ConfigTokenPos end, ConfigurationType type) {
  GetLogFiltersFromConfig_E(ts, command, position, source, end, type, false);
}
void ReadLogParsingFilters(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                           const char *source, ConfigTokenPos end, ConfigurationType type) {
  GetLogFiltersFromConfig_E(ts, command, position, source, end, type, true);
}
sstring WriteLogFilters(ThreadStruct &ts, bool shortForm, bool) {
  return GetAllLogFiltersAsString_E(ts, shortForm, false);
}
sstring WriteLogParsingFilters(ThreadStruct &ts, bool shortForm, bool) {
  return GetAllLogFiltersAsString_E(ts, shortForm, true);
}

void ReadRewriteRule(ThreadStruct &ts, ConfigTokenList &words, ConfigTokenPos &position, const char *source) {
  // The rule set being filled is handed over in the thread struct, as the hook has no argument for
  // it. A rule met while none is being read is an internal error.
  if (!ts.rewriteRulesBeingRead) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  ts.rewriteRulesBeingRead->ReadRule_E(ts, words, position, source);
}

}  // namespace

// --- FilterBranch

FilterBranch::~FilterBranch() {
  Clear();
  // Not part of Clear, so the socket survives when a filter is cleared and compiled again, and
  // goes only with the branch.
  delete socket;
}

// Runs more than once on the same branch: the filter's destructor clears both branches, and each
// branch's own destructor clears again. Owned pointers are therefore set to null and the flags to
// false after the release, so that nothing is freed twice.
void FilterBranch::Clear() {
  param1IntegerCached = false;
  // regfree may only be given an expression that regcomp accepted, hence both flags: one that
  // failed to compile holds nothing to free.
  if (regexCompiled && regexValid) FreeFilterRegexp(regex);
  regexCompiled = regexValid = false;
  field3 = field4 = kNoField;
  targetUnread = false;
  delete conversionMap;
  conversionMap = nullptr;
  conversionMapBuilt = false;
  listedDividersParsed = false;
  listedDivider1 = "";
  fieldListParsed = false;
  fieldList.clear();
  keyPosition = 0;
  delete rewriteRules;
  rewriteRules = nullptr;
}

// --- LogFilter records

int LogFilter::lookupTimeoutSeconds = 60;

// A fresh filter changes nothing, because both statements go on to the next filter. The numbered
// layout relies on this for its placeholders.
LogFilter::LogFilter()
    : type("do_b"), thenStatementType("goto_next_filter"), elseStatementType("goto_next_filter") {
  ClearCompiledState();
}

// Compiled state is not copied but built anew when needed: two filters sharing the same regular
// expressions and match slots would free them twice.
LogFilter::LogFilter(const LogFilter &other) : TreeObject(other) {
  CopyAttributes(other);
  ClearCompiledState();
}

LogFilter &LogFilter::operator=(const LogFilter &other) {
  // Assigning a filter to itself keeps its texts. The compiled state is dropped in either case,
  // since it belongs to the texts it was built from.
  if (this != &other) CopyAttributes(other);
  ClearCompiledState();
  return *this;
}

LogFilter::~LogFilter() {
  ClearCompiledState();
}

LogFilter *LogFilter::Clone() const {
  return new LogFilter(*this);
}

void LogFilter::CopyAttributes(const LogFilter &other) {
  for (sstring LogFilter::*attribute : kAttributes) this->*attribute = other.*attribute;
  expanded = other.expanded;
}

// n counts from 1 to 16 and is not checked: Attribute(3) is leftExpressionValue. Writing through
// the reference does not clear the compiled state.
sstring &LogFilter::Attribute(int n) {
  return this->*kAttributes[n - 1];
}

// n is 1 to 4. The first then parameter is entry 7 + 1 - 1 = 7, the fourth else parameter entry 12
// + 4 - 1 = 15, the last of the table.
const sstring &LogFilter::RawParam(bool then, int n) const {
  return this->*kAttributes[(then ? 7 : 12) + n - 1];
}

namespace {
std::atomic<uint64_t> filterCompilationChanges{0};
}  // namespace

uint64_t FilterCompilationChanges() {
  // Relaxed order is enough for the count itself, but a changed count promises nothing about other
  // data the changing thread wrote.
  return filterCompilationChanges.load(std::memory_order_relaxed);
}

uint64_t NoteFilterCompilationChange() {
  // fetch_add gives the count before the addition, so 1 is added to return the new one: the first
  // call returns 1, and no two calls get the same number.
  return filterCompilationChanges.fetch_add(1, std::memory_order_relaxed) + 1;
}

void LogFilter::ClearCompiledState() {
  // Constructors, assignment and the destructor pass here too, so making or deleting a filter also
  // moves the count.
  NoteFilterCompilationChange();
  compiled = false;
  compileStamp = 0;
  fieldTextTest = false;
  equalsRunField = -1;
  deferred = false;
  delete equalsRun;
  equalsRun = nullptr;
  expanded = false;
  leftIntegerCached = rightIntegerCached = false;
  leftDateCached = rightDateCached = false;
  olderThanCached = false;
  if (valueRegexCompiled && valueRegexValid) FreeFilterRegexp(valueRegex);
  valueRegexCompiled = valueRegexValid = false;
  thenBranch.Clear();
  elseBranch.Clear();
  // The slots come from calloc in EnsureMatchCapacity, so they go back through free and not
  // through delete.
  std::free(matches);
  matches = nullptr;
  matchCount = 0;
}

// The old slots are freed, not copied, so the results of an earlier match are lost when the array
// grows. Ten spare slots save repeated growth: a first request for 3 allocates 13, which then
// serves any request up to 13.
void LogFilter::EnsureMatchCapacity(long wanted) {
  if (matchCount >= wanted) return;
  std::free(matches);
  matchCount = wanted + 10;
  matches = static_cast<regmatch_t *>(std::calloc(static_cast<size_t>(matchCount), sizeof(regmatch_t)));
  // Keeps count and pointer in agreement when memory runs out. No error is raised, and a later
  // call tries again.
  if (!matches) matchCount = 0;
}

sstring LogFilter::AsString_E(ThreadStruct &ts, bool configText) {
  if (!configText) return Describe_E(ts);
  sstring text;
  // Sixteen escaped attributes and the display word make 17 words for each filter, just as many as
  // the standard layout's reader takes.
  for (int n = 1; n <= 16; n++) {
    sstring word = EscapeForConfig_E(ts, Attribute(n));
    CHECK_E(ts, sstring());
    text += word;
    text += ' ';
  }
  text += expanded ? "expanded " : "collapsed ";
  return text;
}

// --- The lists

std::vector<LogFilter *> &LogFilterList(ThreadStruct &ts, bool parsing) {
  // A thread's own lists come before the profile's. The two kinds are tested separately, so a
  // thread may have its own log filters and still use the profile's parsing filters.
  if (!parsing && ts.threadLogFilters) return *ts.threadLogFilters;
  if (parsing && ts.threadParsingFilters) return *ts.threadParsingFilters;
  // A reference to the profile's pointer, so that a list made on first use is stored there and the
  // next call finds it.
  std::vector<LogFilter *> *&list = parsing ? ts.config->logParsingFilters : ts.config->logFilters;
  if (!list) list = new std::vector<LogFilter *>;
  return *list;
}

LogFilter *GetLogFilter(ThreadStruct &ts, long index, bool parsing) {
  // index counts from 0 and is not checked: it has to be below the size of the list.
  return LogFilterList(ts, parsing)[static_cast<size_t>(index)];
}

void DeleteAllLogFilters(ThreadStruct &ts, bool parsing) {
  std::vector<LogFilter *> &list = LogFilterList(ts, parsing);
  // The list owns its filters, so pointers obtained through GetLogFilter end here. The vector
  // itself stays and can be filled again.
  for (LogFilter *filter : list) delete filter;
  list.clear();
}

void AddLogFilter(ThreadStruct &ts, LogFilter *filter, bool parsing) {
  // Set from the list the filter joins, whose owner it becomes, so that flag and list agree.
  filter->parsingFilter = parsing;
  LogFilterList(ts, parsing).push_back(filter);
}

sstring GetAllLogFiltersAsString_E(ThreadStruct &ts, bool shortName, bool parsing) {
  sstring text = parsing ? (shortName ? "lpf" : "log_parsing_filters") : (shortName ? "lf" : "log_filters");
  // The text has to read back through GetLogFiltersFromConfig_E: "standard" names the layout and
  // "filter_end" closes it, also when the list is empty.
  text += "\n  standard\n";
  for (LogFilter *filter : LogFilterList(ts, parsing)) {
    sstring words = filter->AsString_E(ts, true);
    CHECK_E(ts, sstring());
    text += "  ";
    text += words;
    text += "\n";
  }
  text += "  filter_end";
  return text;
}

// Two layouts share this reader. A first word that starts with a number other than 0 introduces
// one numbered filter; otherwise it must be "standard", followed by groups of 17 words up to
// "filter_end".
void GetLogFiltersFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                               const char *source, ConfigTokenPos end, ConfigurationType type, bool parsing) {
  EnsureLanguageModuleInitialized_E(ts);
  CHECK_E_VOID(ts);
  // For these two types the words are read and checked all the same, which moves position past
  // them, but no filter is kept.
  const bool retained = type != ConfigTypeLogFormatList && type != ConfigTypeConfigList;
  long wordNumber = 1;
  if (!NextFilterWord(ts, command, source, wordNumber, position, end)) return;
  // A copy, because position has moved on by the time the numbered layout's range error quotes
  // this word.
  const sstring first = *position;
  // A leading number (blanks and a sign allowed) marks the numbered layout
  // of version 5 profiles.
  long number = std::strtol(first.c_str(), nullptr, 10);
  std::vector<LogFilter *> &list = LogFilterList(ts, parsing);

  if (number != 0) {
    ts.config->v5ConversionNeeded = 1;
    // Held by a unique_ptr until it enters the list, since each missing word returns early.
    std::unique_ptr<LogFilter> filter(new LogFilter());
    if (!NextFilterWord(ts, command, source, wordNumber, position, end)) return;
    if (*position != "extended") {
      RAISE_ERROR(ts, "{ERROR_EXTENDED_FILTER_REQUIRED}");
      return;
    }
    // Word 3 is the type and word 12 the third then parameter. Word 17 is the display word, and
    // only after it come the fourth then and else parameters as words 18 and 19.
    for (int attribute : kNumberedLayout) {
      if (!NextFilterWord(ts, command, source, wordNumber, position, end)) return;
      if (attribute == 0)
        filter->expanded = *position == "expanded";
      else
        filter->Attribute(attribute) = *position;
    }
    // Both layouts accept "matches" and store the longer word, so the filter is written back under
    // that one name.
    if (filter->expressionOperator == "matches") filter->expressionOperator = "matches_using_regexp";
    // Zero cannot arrive here, as it selects the other layout. The upper bound limits how many
    // placeholders one number can create; a number too large for a long comes back from strtol as
    // the largest long and fails as well.
    if (number < 0 || number > kMaxNumberedFilterPosition) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_INVALID_FILTER_LAYOUT}", first, source ? source : "");
      return;
    }
    if (!retained) return;
    // Positions the numbering skips hold filters that change nothing, so
    // that every later number keeps its place.
    while (list.size() < static_cast<size_t>(number)) {
      LogFilter *placeholder = new LogFilter();
      placeholder->parsingFilter = parsing;
      list.push_back(placeholder);
    }
    filter->parsingFilter = parsing;
    // Numbers count from 1: filter 3 in an empty list first makes three placeholders and then
    // replaces the one at index 2. A number already used replaces the filter that had it.
    delete list[static_cast<size_t>(number - 1)];
    list[static_cast<size_t>(number - 1)] = filter.release();
    return;
  }

  if (first != "standard") {
    RAISE_ERROR_PARAMS(ts, "{ERROR_INVALID_FILTER_LAYOUT}", first, source ? source : "");
    return;
  }
  // A standard list replaces the filters present; with the excepted type the new ones are added
  // after them.
  if (retained && type != ConfigTypeSyslogRequiredLogFormat) DeleteAllLogFilters(ts, parsing);
  for (;;) {
    if (!NextFilterWord(ts, command, source, wordNumber, position, end)) return;
    if (*position == "filter_end") return;
    std::unique_ptr<LogFilter> filter(new LogFilter());
    filter->type = *position;
    for (int attribute = 2; attribute <= 16; attribute++) {
      if (!NextFilterWord(ts, command, source, wordNumber, position, end)) return;
      filter->Attribute(attribute) = *position;
    }
    if (!NextFilterWord(ts, command, source, wordNumber, position, end)) return;
    // Any word other than "expanded" counts as collapsed and raises no error.
    bool expandedWord = *position == "expanded";
    if (filter->expressionOperator == "matches") filter->expressionOperator = "matches_using_regexp";
    for (int attribute : kFieldNameAttributes) {
      // Taken into a separate string and checked first, so a failed translation does not overwrite
      // the attribute.
      sstring translated = LogFieldDisplayName_E(ts, filter->Attribute(attribute).c_str());
      CHECK_E_VOID(ts);
      filter->Attribute(attribute) = translated;
    }
    filter->expanded = expandedWord;
    // A filter that is not retained stays with its unique_ptr and is deleted at the end of this
    // round.
    if (retained) AddLogFilter(ts, filter.release(), parsing);
  }
}

void ReplaceAllInFilters_E(ThreadStruct &ts, const sstring &from, const sstring &to, bool parsing) {
  for (LogFilter *filter : LogFilterList(ts, parsing)) {
    // Covers the expression values and the statement parameters; the types and the operator stay
    // as they are. After an error the replacements made so far remain.
    for (int attribute : kValueAttributes) {
      filter->Attribute(attribute).ReplaceAll_E(ts, from.c_str(), to.c_str());
      CHECK_E_VOID(ts);
    }
  }
}

void CompileAllLogFilters_E(ThreadStruct &ts) {
  // The log filters come first, then the parsing filters; the first error ends the run before the
  // filters after it are reached.
  for (bool parsing : {false, true}) {
    for (LogFilter *filter : LogFilterList(ts, parsing)) {
      filter->Compile_E(ts);
      CHECK_E_VOID(ts);
    }
  }
}

const char *LogFilterResultWord(LogFilterResult result) {
  switch (result) {
    case kAcceptAsPageView:
      return "accept_as_page_view";
    case kAcceptAsHit:
      return "accept_as_hit";
    case kReject:
      return "reject";
    case kGotoNextFilter:
      return "goto_next_filter";
    default:
      // Null tells LogFilterResultAsString_E that the result has no word of its own and is to be
      // written as a jump with its number.
      return nullptr;
  }
}

sstring LogFilterResultAsString_E(ThreadStruct &, LogFilterResult result) {
  if (const char *word = LogFilterResultWord(result)) return word;
  return sstring("goto ") + std::to_string(result).c_str();
}

// --- Shared helpers

long LogFieldCount(ThreadStruct &ts) {
  return ts.config->logFields ? static_cast<long>(ts.config->logFields->size()) : 0;
}

std::ostream *FilterTraceStream(ThreadStruct &ts) {
  // Asked several times per filter and entry: the profile's own mask
  // answers at once when the trace is off everywhere.
  if (!FilterTracesMayBeOn(ts)) return nullptr;
  return OutputStreamWithVerbose(ts, OutputTypeFilters);
}

// The caller's pieces are built before the test in here, so pieces that cost something to make
// call for FilterTracesMayBeOn beforehand.
void WriteFilterTrace(ThreadStruct &ts, std::initializer_list<const char *> pieces) {
  std::ostream *out = FilterTraceStream(ts);
  if (!out) return;
  WriteTimeStampPrefix(ts, *out);
  for (const char *piece : pieces) *out << piece;
  *out << "\n" << std::ends;
  // Written out at once, so the last lines are not lost in the buffer if the process ends
  // abruptly.
  out->flush();
}

void WriteFilterTraceMessage_E(ThreadStruct &ts, const char *key,
                               std::initializer_list<const char *> params) {
  // Asked by statements for every entry they act on.
  if (!FilterTracesMayBeOn(ts)) return;
  std::ostream *out = FilterTraceStream(ts);
  // The mask only says that traces may be on; the stream can still be null.
  if (out) WriteVerboseMessage_E(ts, *out, key, params);
}

// After true the caller owns the expression and gives it back through FreeFilterRegexp; after
// false there is nothing to free. The error quotes shown, not pattern, so the two may differ.
bool CompileFilterRegexp_E(ThreadStruct &ts, regex_t &expression, const char *pattern, const char *shown) {
  int status;
  {
    // Covers regcomp alone and ends before the error is raised, so no message is built under the
    // lock.
    MutexLockHolder hold(ts, regexpLock);
    status = regcomp(&expression, pattern, REG_EXTENDED);
  }
  if (status != 0) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_COMPILING_REGEXP}", shown);
    return false;
  }
  return true;
}

sstring FilterRegexpFault(ThreadStruct &ts, const char *pattern) {
  MutexLockHolder hold(ts, regexpLock);
  regex_t expression;
  const int status = regcomp(&expression, pattern, REG_EXTENDED);
  if (status == 0) {
    // Called directly because this function already holds the lock that FreeFilterRegexp would
    // take.
    regfree(&expression);
    return sstring();
  }
  char why[256];
  regerror(status, &expression, why, sizeof why);
  // An empty result means that the pattern compiles, so a failure without a message gives "?"
  // instead.
  return why[0] ? sstring(why) : sstring("?");
}

void FreeFilterRegexp(regex_t &expression) {
  // Destructors have no context of their own; the first one stands in.
  regexpLock.Lock(topTS);
  regfree(&expression);
  regexpLock.Unlock(topTS);
}

bool MatchFilterRegexp(ThreadStruct &, const regex_t &expression, const char *text, size_t slots,
                       regmatch_t *matches) {
  // Unlike compiling and freeing, matching takes no lock here. matches needs room for slots
  // entries; a group that took no part in the match gets offsets of -1, which
  // ExpandGroupReferences_E treats as empty.
  return regexec(&expression, text, slots, matches, 0) == 0;
}

// Measures first, then writes. With value "ab12", group 1 "ab" and group 2 "12", the replacement
// "$2-$1" measures 2 + 1 + 2 = 5, so 6 bytes are allocated and filled with "12-ab" and the null.
// Both passes must recognise references alike, or the second would write past the space the first
// one counted.
const char *ExpandGroupReferences_E(ThreadStruct &ts, const char *replacement, const char *value,
                                    const regmatch_t *groups, size_t count) {
  auto groupLength = [&](size_t d) -> unsigned long {
    // A reference to a group beyond count, or to one that did not match, expands to nothing.
    if (d >= count || groups[d].rm_so < 0 || groups[d].rm_eo < groups[d].rm_so) return 0;
    return static_cast<unsigned long>(groups[d].rm_eo - groups[d].rm_so);
  };
  auto isReference = [](const char *p) { return p[0] == '$' && p[1] >= '0' && p[1] <= '9'; };
  unsigned long length = 0;
  for (const char *p = replacement; *p; p++) {
    if (isReference(p)) {
      // The increment steps onto the digit and the loop's own one passes it, so neither character
      // of the reference is counted.
      length += groupLength(static_cast<size_t>(*++p - '0'));
    } else {
      length++;
    }
  }
  char *result = AllocateTempString_E(ts, length + 1);
  if (!result) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return emptyString;
  }
  char *out = result;
  for (const char *p = replacement; *p; p++) {
    if (isReference(p)) {
      size_t d = static_cast<size_t>(*++p - '0');
      unsigned long n = groupLength(d);
      // With length 0 the group may lie beyond count, so its offsets must not be read.
      if (n) std::memcpy(out, value + groups[d].rm_so, n);
      out += n;
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  return result;
}

void RegisterLogFilterHooks() {
  (void)deleterRegistered;
  // The reader starts at the word after the option name, while the writer puts that name in front
  // of its text.
  RegisterStructuredOption("lf", ReadLogFilters, WriteLogFilters);
  RegisterStructuredOption("lpf", ReadLogParsingFilters, WriteLogParsingFilters);
  configHooks.ReadRewriteRule_E = ReadRewriteRule;
}
