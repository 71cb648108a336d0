#include "processing/parse_log_entry.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "config/config_struct.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/string_ops_imp.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "logformat/log_field_info.h"
#include "logsource/log_source.h"
#include "options/field_roles.h"
#include "processing/log_entry.h"
#include "processing/read_log.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Whether the profile splits lines with its log format expression.
bool UsesFormatExpression(const ConfigStruct &c) {
  const sstring &expression = c.log_file_format_regular_expression;
  return !expression.empty() && expression != ".*";
}

// The index map of the thread, rebuilt when the log fields changed.
void EnsureIndexMap_E(ThreadStruct &ts) {
  long generation = ProcessingState(ts).fieldsGeneration.load(std::memory_order_acquire);
  if (ts.fieldIndexMap && ts.fieldMapGeneration == generation) return;
  ComputeSubindexing_E(ts);
}

// The log field of (index, subindex), -1 for none.
long MappedField(const ThreadStruct &ts, long index, long subindex) {
  if (index < 0 || index > ts.maxFieldIndex || subindex < 0 || subindex > ts.maxSubindex) return -1;
  return ts.fieldIndexMap[index * (ts.maxSubindex + 1) + subindex];
}

}  // namespace

std::ostream *ProcessingTrace(ThreadStruct &ts, OutputType type) {
  const ConfigStruct &config = *ts.config;
  if (!(config.verbosityMask & type) && !config.all_output_to_master_config) return nullptr;
  return OutputStreamWithVerbose(ts, type);
}

void WriteProcessingTrace(ThreadStruct &ts, OutputType type, std::initializer_list<const char *> pieces) {
  std::ostream *out = ProcessingTrace(ts, type);
  if (!out) return;
  WriteTimeStampPrefix(ts, *out);
  for (const char *piece : pieces) *out << piece;
  *out << "\n" << std::ends;
  out->flush();
}

void WriteProcessingTraceMessage_E(ThreadStruct &ts, OutputType type, const char *key,
                                   std::initializer_list<const char *> params, const char *suffix) {
  std::ostream *out = ProcessingTrace(ts, type);
  if (out) WriteVerboseMessage_E(ts, *out, key, params, suffix);
}

// --- The index map.

void ComputeSubindexing_E(ThreadStruct &ts) {
  std::vector<LogFieldInfo *> &fields = LogFields(ts);
  long maxIndex = 0, maxSubindex = 0;
  for (LogFieldInfo *field : fields) {
    maxIndex = std::max(maxIndex, field->index);
    maxSubindex = std::max(maxSubindex, field->subindex);
  }
  unsigned long entries = static_cast<unsigned long>((maxIndex + 1) * (maxSubindex + 1));
  long *map = static_cast<long *>(
      quarvel_malloc_E(ts, entries * sizeof(long), "Allocating index/subindex to log field map"));
  CHECK_E_VOID(ts);
  long *subindexed = static_cast<long *>(quarvel_malloc_E(
      ts, static_cast<unsigned long>(maxIndex + 1) * sizeof(long), "Allocating subindexing array"));
  if (!subindexed) {
    quarvel_free(map);
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  std::fill(map, map + entries, -1L);
  std::fill(subindexed, subindexed + maxIndex + 1, 0L);
  for (size_t i = 0; i < fields.size(); i++) {
    LogFieldInfo &field = *fields[i];
    if (field.index < 0 || field.subindex < 0) continue;
    map[field.index * (maxSubindex + 1) + field.subindex] = static_cast<long>(i);
    subindexed[field.index] = field.subindex != 0;
  }
  quarvel_free(ts.fieldIndexMap);
  quarvel_free(ts.subindexMap);
  ts.fieldIndexMap = map;
  ts.subindexMap = subindexed;
  ts.subindexCount = maxIndex + 1;
  ts.maxFieldIndex = maxIndex;
  ts.maxSubindex = maxSubindex;
  ts.fieldMapGeneration = ProcessingState(ts).fieldsGeneration.load(std::memory_order_acquire);
  EnsureMatchArray_E(ts);
}

void LogFieldsChangedForAllThreads_E(ThreadStruct &ts) {
  ProcessingState(ts).fieldsGeneration.store(NewFieldsGeneration(), std::memory_order_release);
  ComputeSubindexing_E(ts);
}

void EnsureMatchArray_E(ThreadStruct &ts) {
  long needed = LogFieldCount(ts) + 2;
  if (ts.regexMatches && ts.regexMatchCount >= needed) return;
  void *grown =
      quarvel_realloc_E(ts, ts.regexMatches, static_cast<unsigned long>(needed) * sizeof(regmatch_t),
                        "allocating regular expression matches");
  CHECK_E_VOID(ts);
  ts.regexMatches = static_cast<regmatch_t *>(grown);
  ts.regexMatchCount = needed;
}

// --- The dispatch.

namespace {

// The log file's name: asked for seldom, and kept out of the dispatch below,
// which runs for every field of every entry.
[[gnu::noinline]] void StoreLogFileName_E(ThreadStruct &ts, LogEntry &entry, long field) {
  LogSource *source = ProcessingState(*ts.globals).logSource;
  if (entry.sourceName)
    entry.StoreField_E(ts, field, entry.sourceName);
  else if (source)
    entry.StoreField_E(ts, field, source->CurrentSourceName());
}

}  // namespace

void ComputeLogEntryField_E(ThreadStruct &ts, LogEntry &entry, long field) {
  GlobalsStruct &globals = *ts.globals;
  if (field == LogFieldNum(globals, kLogFilenameLogField)) [[unlikely]] {
    StoreLogFileName_E(ts, entry, field);
    return;
  }
  CHECK_E_VOID(ts);
  std::vector<LogFieldInfo *> &fields = ts.config->logFields ? *ts.config->logFields : LogFields(ts);
  if (field >= static_cast<long>(fields.size())) return;
  LogFieldInfo &info = *fields[static_cast<size_t>(field)];
  // The date/time field keeps its sources (the date and time fields) but
  // is read from the line, and normalised when it is post-processed.
  if (info.derivedFrom != -1 && field != LogFieldNum(globals, kDateTimeLogField)) {
    if (!logEntryFieldHooks.ComputeDerivedField_E) {
      RaiseHookMissing(ts, "computing derived log fields", __FILE__, __LINE__);
      return;
    }
    logEntryFieldHooks.ComputeDerivedField_E(ts, entry, field);
    CHECK_E_VOID(ts);
    return;
  }
  entry.TokenizeUntilField_E(ts, field);
}

// --- Splitting.

namespace {

#ifdef __SSE2__
// The first byte at or after p (below end) that hitOf marks in its block
// of sixteen, or end.  Reads whole blocks: the line's padding makes the
// bytes after its end readable; a stop found there does not count.
template <typename HitOf>
[[gnu::always_inline]] inline const char *FirstMarked(const char *p, const char *end, HitOf hitOf) {
  do {
    const __m128i hit = hitOf(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit))) {
      const char *stop = p + __builtin_ctz(mask);
      return stop < end ? stop : end;
    }
    p += 16;
  } while (p < end);
  return end;
}
#endif

// What a stop character does in one quote state.  A character may play
// several parts; the first that applies to it in the tokenizer's order
// (opening a quote, the common-log-format "[", closing the quote, a
// separator or blank) is the one it keeps.
enum StopAction : unsigned char {
  kNoStop = 0,
  kOpenQuote,   // outside quotes: a quote opens, what was collected goes
  kDateStart,   // the common-log-format state: the "[" of the date
  kCloseQuote,  // the quote's closer (followed by a blank or the end, in whitespace mode)
  kSeparator,   // the first character of the separator (when the rest follows)
  kBlank,       // whitespace mode: a blank, tab or line end
};

// The stop characters of the tokenizer in one quote state: the characters
// that can end a token or change the quote state, with what each does.  A
// run of other characters is taken at once; the search reads sixteen bytes
// at a step where the machine can (the line keeps readable padding after
// its end for that).  A set with the blank finds every byte up to its
// highest stop of at most "'" (the blanks, the line end, the quotes) by one
// unsigned comparison, and each other stop character by one comparison of
// its own; the few other bytes that comparison finds (control characters,
// "!" to "&") are not stops of the set and go on into the token.
struct StopSet {
  static constexpr int kMaxChars = 6;  // quotes, bracket, blank, tab, line end
  unsigned char actions[256];
  int count;
  char chars[kMaxChars];
#ifdef __SSE2__
  // The search: (low ? 8 : 0) + the characters compared one by one.
  int search;
  __m128i low;                // the highest byte found by the unsigned comparison, in every byte
  __m128i blocks[kMaxChars];  // the characters compared one by one, each in every byte
#endif

  // The first stop character in [p, end), or end; p is below end.  With a
  // low search, possibly an earlier byte that is not a stop.
  const char *Find(const char *p, const char *end) const {
#ifdef __SSE2__
    switch (search) {
      case 1:
        return FindIn<false, 1>(p, end);
      case 2:
        return FindIn<false, 2>(p, end);
      case 3:
        return FindIn<false, 3>(p, end);
      case 4:
        return FindIn<false, 4>(p, end);
      case 5:
        return FindIn<false, 5>(p, end);
      case 6:
        return FindIn<false, 6>(p, end);
      case 8:
        return FindIn<true, 0>(p, end);
      case 9:
        return FindIn<true, 1>(p, end);
      case 10:
        return FindIn<true, 2>(p, end);
      case 11:
        return FindIn<true, 3>(p, end);
      case 12:
        return FindIn<true, 4>(p, end);
      default:
        return FindIn<true, 5>(p, end);
    }
#else
    while (p < end && !actions[static_cast<unsigned char>(*p)]) p++;
    return p;
#endif
  }

#ifdef __SSE2__
  template <bool lowSearch, int n>
  const char *FindIn(const char *p, const char *end) const {
    return FirstMarked(p, end, [this](__m128i block) {
      __m128i hit;
      if constexpr (lowSearch)
        hit = _mm_cmpeq_epi8(_mm_min_epu8(block, low), block);
      else
        hit = _mm_cmpeq_epi8(block, blocks[0]);
      constexpr int first = lowSearch ? 0 : 1;
      if constexpr (n > first) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, blocks[first]));
      if constexpr (n > first + 1) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, blocks[first + 1]));
      if constexpr (n > first + 2) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, blocks[first + 2]));
      if constexpr (n > first + 3) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, blocks[first + 3]));
      if constexpr (n > first + 4) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, blocks[first + 4]));
      return hit;
    });
  }

  // Chooses the search for the set's characters.
  void MakeSearch() {
    static constexpr unsigned char kLowest = '\'';  // the highest byte a low search may reach
    unsigned char top = 0;
    bool blank = false;
    for (int i = 0; i < count; i++) {
      const auto c = static_cast<unsigned char>(chars[i]);
      if (c == ' ') blank = true;
      if (c <= kLowest) top = std::max(top, c);
    }
    int compared = 0;
    for (int i = 0; i < count; i++) {
      const auto c = static_cast<unsigned char>(chars[i]);
      if (!blank || c > top) blocks[compared++] = _mm_set1_epi8(chars[i]);
    }
    low = _mm_set1_epi8(static_cast<char>(top));
    search = (blank ? 8 : 0) + compared;
  }
#endif
};

// How the profile's settings cut tokens: the stop sets of every quote
// state, for plain and for subindexed tokens (which alternate along a
// line).  Each thread keeps the plan of the settings it met last.
struct TokenPlan {
  struct Settings {
    bool quotes, brackets, whitespaceMode;
    char separator;  // the first character of the separator; none in whitespace mode
    bool operator==(const Settings &) const = default;
  };
  static constexpr int kSlots = 5;

  // The plan for the thread's present settings.
  static TokenPlan &For(const ConfigStruct &c) {
    thread_local TokenPlan plan;
    const bool whitespaceMode = c.log_field_separator.empty();
    const Settings settings{!c.ignore_quotes, c.treat_brackets_as_quotes != 0, whitespaceMode,
                            whitespaceMode ? '\0' : c.log_field_separator[0]};
    if (!plan.filled || !(plan.settings == settings)) {
      plan.settings = settings;
      plan.filled = true;
      for (int kind = 0; kind < 2; kind++)
        for (int slot = 0; slot < kSlots; slot++) plan.Make(plan.sets[kind][slot], kind == 1, kStates[slot]);
    }
    return plan;
  }

  // The stop set of subindexed (or plain) tokens in quoteState.
  const StopSet &Set(bool subindexed, char quoteState) {
    const int slot = kSlotOf[static_cast<unsigned char>(quoteState)];
    if (slot < 0) [[unlikely]] {
      // A state without a slot of its own: made afresh.
      thread_local StopSet scratch;
      Make(scratch, subindexed, quoteState);
      return scratch;
    }
    return sets[subindexed ? 1 : 0][slot];
  }

  // The quote states of the slots, and the slot of each state (-1 for
  // none), looked up at every token.
  static constexpr char kStates[kSlots] = {0, '"', '\'', '[', 'C'};
  static_assert(kStates[0] == 0, "slot 0 is the state outside quotes");
  static constexpr auto kSlotOf = [] {
    std::array<signed char, 256> slots{};
    slots.fill(-1);
    for (int slot = 0; slot < kSlots; slot++)
      slots[static_cast<unsigned char>(kStates[slot])] = static_cast<signed char>(slot);
    return slots;
  }();

  void Make(StopSet &set, bool subindexed, char quoteState) const {
    const Settings &s = settings;
    std::memset(set.actions, kNoStop, sizeof set.actions);
    set.count = 0;
    // In the tokenizer's order: a character keeps the first part it plays.
    auto stop = [&set](char c, StopAction action) {
      if (set.actions[static_cast<unsigned char>(c)] != kNoStop) return;
      set.actions[static_cast<unsigned char>(c)] = action;
      set.chars[set.count++] = c;
    };
    const bool inQuote = quoteState != 0;
    if (!inQuote && s.quotes) {
      stop('"', kOpenQuote);
      stop('\'', kOpenQuote);
      if (s.brackets) stop('[', kOpenQuote);
    }
    if (quoteState == 'C') stop('[', kDateStart);
    if (inQuote && quoteState != 'C') stop(quoteState == '[' ? ']' : quoteState, kCloseQuote);
    if (!inQuote || subindexed) {
      if (!s.whitespaceMode) {
        stop(s.separator, kSeparator);
      } else {
        stop(' ', kBlank);
        stop('\t', kBlank);
        stop('\n', kBlank);
      }
    }
    // Never empty: a state without stops still ends at the line's end, and
    // the byte it searches for cannot be in the line.
    if (set.count == 0) set.chars[set.count++] = '\0';
#ifdef __SSE2__
    set.MakeSearch();
#endif
  }

  Settings settings{};
  bool filled = false;
  StopSet sets[2][kSlots];
};

// Cuts one line into its tokens, token by token, with the plan of the
// present settings; the state of the cut stays here rather than in the
// entry.
class LineCutter {
 public:
  LineCutter(const LogEntry &entry, TokenPlan &plan, const ConfigStruct &c)
      : plan_(plan),
        whitespaceMode_(plan.settings.whitespaceMode),
        separator_(c.log_field_separator.c_str()),
        separatorLength_(c.log_field_separator.length()),
        line_(entry.line),
        end_(entry.line + entry.lineLength),
        p_(entry.line),
        outside_{&plan.sets[0][0], &plan.sets[1][0]} {}

  const char *Position() const { return p_; }
  const char *Line() const { return line_; }
  bool Exhausted() const { return exhausted_; }
  char &QuoteState() { return quoteState_; }

  // Cuts the next token, subindexed or not: a stretch of the line (or a
  // fixed text), with its text and length; sets Exhausted at the line's end.
  void Next(bool subindexed, const char *&tokenText, unsigned long &tokenLength) {
    const char *const start = p_;
    const char *p = p_;
    char quoteState = quoteState_;
    // The token is one stretch of the line: whatever the tokenizer leaves
    // out (an opening quote, leading blanks) comes before it or ends it.
    const char *text = p;
    unsigned long length = 0;
    // Most tokens start outside quotes: their stop sets are at hand.
    const StopSet *stops = quoteState == 0 ? outside_[subindexed] : &Stops(subindexed, quoteState);
    for (;;) {
      if (p >= end_) {
        exhausted_ = true;
        break;
      }
      // A run of other characters is taken at once; the search stops at
      // the line's end or at a stop character, handled below.
      if (stops->actions[static_cast<unsigned char>(*p)] == kNoStop) {
        const char *stop = stops->Find(p, end_);
        if (length == 0) text = p;
        length += static_cast<unsigned long>(stop - p);
        p = stop;
        if (p >= end_) continue;
      }
      const char ch = *p;
      switch (stops->actions[static_cast<unsigned char>(ch)]) {
        case kOpenQuote:
          // What was collected before the quote is dropped.
          quoteState = ch;
          length = 0;
          p++;
          stops = &Stops(subindexed, quoteState);
          continue;
        case kDateStart:
          // The "[" stays for the next token; the blank before it goes.
          if (length > 0) length--;
          quoteState = 0;
          goto cut;
        case kCloseQuote:
          if (!whitespaceMode_ || p + 1 >= end_ || IsBlank(p[1])) {
            const bool empty = length == 0 && p > line_ && p[-1] == quoteState;
            quoteState = 0;
            p++;
            if (empty) {
              text = "(empty)";
              length = 7;
            }
            goto cut;
          }
          break;
        case kSeparator:
          if (static_cast<unsigned long>(end_ - p) >= separatorLength_ &&
              std::memcmp(p, separator_, separatorLength_) == 0) {
            const char before = p > line_ ? p[-1] : '\0';
            p += separatorLength_;
            if (plan_.settings.quotes && quoteState == 0 && p - separatorLength_ == start && length == 0 &&
                (before == '"' || before == '\'' || (plan_.settings.brackets && before == ']'))) {
              // The closing quote already ended the previous token: the
              // separator after it goes, however long it is.
              continue;
            }
            goto cut;
          }
          break;
        case kBlank:
          p++;
          if (length == 0) continue;  // runs of blanks count as one, leading ones go
          goto cut;
        default:
          break;
      }
      // A stop character that does not stop here is part of the token.
      if (length == 0) text = p;
      length++;
      p++;
    }
  cut:
    p_ = p;
    quoteState_ = quoteState;
    tokenText = text;
    tokenLength = length;
  }

 private:
  // The stop set of (subindexed, quoteState).
  const StopSet &Stops(bool subindexed, char quoteState) { return plan_.Set(subindexed, quoteState); }

  TokenPlan &plan_;
  const bool whitespaceMode_;
  const char *const separator_;
  const unsigned long separatorLength_;
  const char *const line_;
  const char *const end_;
  const char *p_;
  // The stop sets outside quotes, plain and subindexed.
  const StopSet *const outside_[2];
  char quoteState_ = 0;
  bool exhausted_ = false;
};


// The first of the bytes stops... at or after p, or end; p is below end.
// Reads sixteen bytes at a step where the machine can (the line keeps
// readable padding after its end).
template <char... stops>
[[gnu::always_inline]] inline const char *ScanTo(const char *p, const char *end) {
#ifdef __SSE2__
  return FirstMarked(p, end, [](__m128i block) { return (_mm_cmpeq_epi8(block, _mm_set1_epi8(stops)) | ...); });
#else
  while (p < end && ((*p != stops) && ...)) p++;
  return p;
#endif
}

// The combined log format's line as it usually comes, cut without the
// general tokenizer:
//   host ident user [date zone] "method page protocol" status size "referrer" "agent"
// one blank between the parts, no quote or bracket in the unquoted ones,
// the request in three parts, the last two quoted fields not empty and
// not opening with a quote.  Fills the twelve tokens' texts and lengths
// as the general tokenizer cuts them with quotes and brackets as quotes,
// or returns false when the line has any other shape (the general
// tokenizer takes it then).
struct CombinedPart {
  const char *text;
  unsigned long length;
};
inline constexpr int kCombinedParts = 12;

bool CutCombinedLine(const char *line, const char *end, CombinedPart (&parts)[kCombinedParts]) {
  const char *p = line;
  int n = 0;
  // A part that ends at the first of stops, which must be ender; p goes
  // past the ender.
#define QUARVEL_COMBINED_PART(ender, ...)                       \
  do {                                                          \
    if (p >= end) return false;                                 \
    const char *stop = ScanTo<__VA_ARGS__>(p, end);             \
    if (stop == p || stop >= end || *stop != (ender)) return false; \
    parts[n++] = {p, static_cast<unsigned long>(stop - p)};     \
    p = stop + 1;                                               \
  } while (0)
#define QUARVEL_COMBINED_EXPECT(c)         \
  do {                                     \
    if (p >= end || *p != (c)) return false; \
    p++;                                   \
  } while (0)
  // Unquoted words end at a blank, a quote or a bracket (the user's word
  // at the bracket, the blank before it dropped); the date's parts at a
  // blank or "]" (a quote in them, which the tokenizer may strip, is
  // left to it); the request's at a blank or the quote.
#define QUARVEL_WORD(ender) QUARVEL_COMBINED_PART(ender, ' ', '\t', '\n', '"', '\'', '[')
  QUARVEL_WORD(' ');
  QUARVEL_WORD(' ');
  QUARVEL_WORD(' ');
  QUARVEL_COMBINED_EXPECT('[');
  QUARVEL_COMBINED_PART(' ', ' ', '\t', '\n', ']', '"');
  QUARVEL_COMBINED_PART(']', ' ', '\t', '\n', ']', '"');
  QUARVEL_COMBINED_EXPECT(' ');
  QUARVEL_COMBINED_EXPECT('"');
  QUARVEL_COMBINED_PART(' ', ' ', '\t', '\n', '"');
  QUARVEL_COMBINED_PART(' ', ' ', '\t', '\n', '"');
  QUARVEL_COMBINED_PART('"', ' ', '\t', '\n', '"');
  QUARVEL_COMBINED_EXPECT(' ');
  QUARVEL_WORD(' ');
  QUARVEL_WORD(' ');
#undef QUARVEL_WORD
#undef QUARVEL_COMBINED_PART
  // The quoted fields end at the quote that a blank or the line's end
  // follows; an earlier quote is part of the text.
  for (int quoted = 0; quoted < 2; quoted++) {
    QUARVEL_COMBINED_EXPECT('"');
    if (p >= end || *p == '"') return false;
    const char *stop = p;
    for (;;) {
      stop = ScanTo<'"'>(stop, end);
      if (stop >= end) return false;
      if (stop + 1 >= end || IsBlank(stop[1])) break;
      stop++;
    }
    parts[n++] = {p, static_cast<unsigned long>(stop - p)};
    p = stop + 1;
    if (quoted == 0) QUARVEL_COMBINED_EXPECT(' ');
  }
#undef QUARVEL_COMBINED_EXPECT
  return true;
}

// Whether indexes 1 to 9 are split into parts as the combined format's
// are: the date (4) and the request (5), no other.
bool CombinedIndexes(const long *subindexMap) {
  for (long i = 1; i <= 9; i++)
    if ((subindexMap[i] != 0) != (i == 4 || i == 5)) return false;
  return true;
}

// The (index, subindex) of each part of the combined line.
inline constexpr long kCombinedPlaces[kCombinedParts][2] = {{1, 0}, {2, 0}, {3, 0}, {4, 1}, {4, 2}, {5, 1},
                                                           {5, 2}, {5, 3}, {6, 0}, {7, 0}, {8, 0}, {9, 0}};

}  // namespace

void LogEntry::CutLine(ThreadStruct &ts) {
  lineCut = true;
  lineTokenCount = 0;
  nextLineToken = 0;
  lineExhausted = false;
  dateTimeCorrupt = false;
  const ConfigStruct &c = *ts.config;
  const bool whitespaceMode = c.log_field_separator.empty();
  const long dateTimeField = LogFieldNum(*ts.globals, kDateTimeLogField);
  long dateTimeIndex = -1;
  if (c.common_log_format && dateTimeField >= 0 && dateTimeField < LogFieldCount(ts))
    dateTimeIndex = (*c.logFields)[static_cast<size_t>(dateTimeField)]->index;
  // The index before a common log format's date/time ends at the "[".
  const long beforeDateIndex = dateTimeIndex >= 0 ? dateTimeIndex - 1 : -1;
  TokenPlan &plan = TokenPlan::For(c);
  // The index map's row of the present index: the log field of each of
  // its subindexes.
  const long maxIndex = ts.maxFieldIndex, rowLength = ts.maxSubindex + 1;
  // Per index whether it is split into subindexed parts.
  const long *const subindexMap = ts.subindexMap;
  const long subindexCount = ts.subindexCount;
  // The copy the stored tokens are views into.
  std::memcpy(cutLine, line, lineLength + 1 + kLinePadding);
  cutViewsEnd = 0;
  // The combined format's fields, split as that format's lines split: the
  // usual line is cut at once.
  if (beforeDateIndex == 3 && maxIndex == 9 && whitespaceMode && plan.settings.quotes && plan.settings.brackets &&
      subindexCount == 10 && CombinedIndexes(subindexMap)) {
    CombinedPart parts[kCombinedParts];
    if (CutCombinedLine(line, line + lineLength, parts)) {
      if (lineTokens.size() < kCombinedParts) lineTokens.resize(kCombinedParts);
      LineToken *const tokens = lineTokens.data();
      const long *const map = ts.fieldIndexMap;
      for (int i = 0; i < kCombinedParts; i++) {
        const long partIndex = kCombinedPlaces[i][0], partSubindex = kCombinedPlaces[i][1];
        tokens[i] = {parts[i].text, parts[i].length, partIndex, partSubindex,
                     partSubindex < rowLength ? map[partIndex * rowLength + partSubindex] : -1};
      }
      lineTokenCount = kCombinedParts;
      tokensMapGeneration = ts.fieldMapGeneration;
      lineEndIndex = 10;
      lineEndSubindex = 0;
      tokenIndex = 1;
      tokenSubindex = 0;
      return;
    }
  }
  LineCutter cutter(*this, plan, c);
  long index = 1;
  const long *row = ts.fieldIndexMap + rowLength;
  bool subindexed = 1 < subindexCount && subindexMap[1] != 0;
  long subindex = subindexed ? 1 : 0;
  // The tokens are written in place; the array only grows.
  LineToken *tokens = lineTokens.data();
  size_t count = 0, room = lineTokens.size();
  auto add = [&](const LineToken &token) {
    if (count == room) {
      lineTokens.resize(room = 2 * room + 16);
      tokens = lineTokens.data();
    }
    tokens[count++] = token;
  };
  // A common log format whose date/time is the second field starts in the
  // state that ends the first token at the "[".
  if (beforeDateIndex == 1) cutter.QuoteState() = 'C';
  do {
    const char *text;
    unsigned long length;
    cutter.Next(subindexed, text, length);
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
      text++;
      length -= 2;
    }
    // An empty token between blanks counts for no index and fills no field.
    if (whitespaceMode && length == 0) {
      add({text, length, index, subindex, -1});
      continue;
    }
    add({text, length, index, subindex, index <= maxIndex && subindex < rowLength ? row[subindex] : -1});
    // Advance to the next index, or the next part of this one.
    if (subindexed) {
      const char *position = cutter.Position();
      if (cutter.QuoteState() != 0 || (!whitespaceMode && position > cutter.Line() && position[-1] == ' ')) {
        subindex++;
        continue;
      }
    }
    index++;
    if (index == beforeDateIndex) cutter.QuoteState() = 'C';
    if (index > maxIndex) break;
    row += rowLength;
    subindexed = index < subindexCount && subindexMap[index] != 0;
    subindex = subindexed ? 1 : 0;
  } while (!cutter.Exhausted());
  lineTokenCount = count;
  tokensMapGeneration = ts.fieldMapGeneration;
  lineEndIndex = index;
  lineEndSubindex = subindex;
  tokenIndex = tokens[0].index;
  tokenSubindex = tokens[0].subindex;
}

void LogEntry::TokenizeUntilField_E(ThreadStruct &ts, long field) {
  const ConfigStruct &c = *ts.config;
  if (c.parse_only_with_filters) return;
  if (UsesFormatExpression(c)) {
    if (!regexpParsed) ParseWithRegexp_E(ts);
    return;
  }
  EnsureIndexMap_E(ts);
  CHECK_E_VOID(ts);
  if (!lineCut) CutLine(ts);
  std::ostream *trace = ProcessingTrace(ts, OutputTypeParsing);
  // The log fields changed since the cut: the tokens still to store go to
  // the fields of their places in the new map.
  if (tokensMapGeneration != ts.fieldMapGeneration) {
    const bool whitespaceMode = c.log_field_separator.empty();
    for (size_t i = nextLineToken; i < lineTokenCount; i++) {
      LineToken &token = lineTokens[i];
      token.field = whitespaceMode && token.length == 0 ? -1 : MappedField(ts, token.index, token.subindex);
    }
    tokensMapGeneration = ts.fieldMapGeneration;
  }
  const size_t count = lineTokenCount;
  size_t next = nextLineToken;
  const LineToken *const tokens = lineTokens.data();
  // The state the stores use is kept in locals: a byte written into the
  // cut copy would otherwise have every member read again after it.  A
  // store of a copy may grow the arrays, so they are read again after one.
  char *const cut = cutLine;
  const uintptr_t lineStart = reinterpret_cast<uintptr_t>(line), lineEnd = lineLength;
  uintptr_t viewsEnd = cutViewsEnd;
  bool *computed = fieldComputed;
  char **values = fieldValues;
  unsigned long *lengths = fieldLengths;
  unsigned long slots = numFieldSlots;
  // Stores a token as a view into the cut copy, ended by a NUL over the
  // byte after it (see below).
  auto storeView = [&](unsigned long slot, uintptr_t offset, unsigned long length) {
    char *view = cut + offset;
    view[length] = '\0';
    viewsEnd = offset + length + 1;
    values[slot] = view;
    lengths[slot] = length;
    computed[slot] = true;
  };
  // Most tokens are views for fields not computed yet: stored by a loop
  // without calls, which keeps its state in registers.  It stops before
  // the first token that needs more (a copy), or after storing field.
  auto storeViews = [&]() {
    while (next < count) {
      const LineToken &token = tokens[next];
      const long target = token.field;
      if (target >= 0) {
        const unsigned long slot = static_cast<unsigned long>(target);
        if (slot >= slots) return;
        if (!computed[slot]) {
          const uintptr_t offset = reinterpret_cast<uintptr_t>(token.text) - lineStart;
          const unsigned long length = token.length;
          if (length == 0 || offset < viewsEnd || offset + length > lineEnd) return;
          storeView(slot, offset, length);
          next++;
          if (target == field) return;
          continue;
        }
      }
      next++;
    }
  };
  while (!computed[field] && next < count) {
    if (!trace) {
      storeViews();
      if (computed[field] || next == count) break;
    }
    // One token of any kind, with its traces.
    const LineToken &token = tokens[next++];
    if (trace) {
      WriteTimeStampPrefix(ts, *trace);
      *trace << "Got log token: " << std::string(token.text, token.length) << " (index=" << token.index
             << ", subindex=" << token.subindex << ")\n"
             << std::ends;
      trace->flush();
    }
    const long target = token.field;
    if (target < 0) continue;
    // A field that already holds a value was set (by a filter, a command's
    // or the filter server's answer) before the split reached it: it keeps
    // that value.
    const unsigned long slot = static_cast<unsigned long>(target);
    if (slot < slots && computed[slot]) continue;
    // A token that is a stretch of the line is stored as a view into the
    // cut copy, ended by a NUL over the byte after it, when that byte and
    // the token lie after every earlier view and its NUL (which a stop
    // character between them ensures); any other token is copied.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(token.text) - lineStart;
    const unsigned long length = token.length;
    if (slot < slots && length > 0 && offset >= viewsEnd && offset + length <= lineEnd) {
      storeView(slot, offset, length);
    } else {
      StoreField_E(ts, target, token.text, length);
      if (ts.errorOccurred.load(std::memory_order_relaxed)) {
        cutViewsEnd = viewsEnd;
        StandAt(next);
        RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
        return;
      }
      computed = fieldComputed;
      values = fieldValues;
      lengths = fieldLengths;
      slots = numFieldSlots;
    }
    if (trace) {
      WriteTimeStampPrefix(ts, *trace);
      *trace << "Setting log field " << (*c.logFields)[static_cast<size_t>(target)]->name.c_str() << " to "
             << std::string(token.text, token.length) << "\n"
             << std::ends;
      trace->flush();
    }
  }
  cutViewsEnd = viewsEnd;
  StandAt(next);
}

void LogEntry::StandAt(size_t next) {
  nextLineToken = next;
  if (next < lineTokenCount) {
    tokenIndex = lineTokens[next].index;
    tokenSubindex = lineTokens[next].subindex;
  } else {
    tokenIndex = lineEndIndex;
    tokenSubindex = lineEndSubindex;
    lineExhausted = true;
  }
}

void LogEntry::ParseWithRegexp_E(ThreadStruct &ts) {
  regexpParsed = true;
  const ConfigStruct &c = *ts.config;
  if (!UsesFormatExpression(c)) {
    regexpMismatch = false;
    return;
  }
  LogProcessingState &state = ProcessingState(ts);
  regex_t *expression;
  {
    MutexLockHolder hold(ts, state.lazyLock);
    if (!state.formatRegexp || state.formatRegexpText != c.log_file_format_regular_expression) {
      FreeRegexp(state.formatRegexp);
      state.formatRegexp = CompileRegexp_E(ts, c.log_file_format_regular_expression);
      if (!state.formatRegexp) return;
      state.formatRegexpText = c.log_file_format_regular_expression;
    }
    expression = state.formatRegexp;
  }
  EnsureMatchArray_E(ts);
  CHECK_E_VOID(ts);
  const long count = LogFieldCount(ts);
  int status;
  {
    MutexLockHolder regexpHold(ts, regexpLock);
    status = regexec(expression, line, static_cast<size_t>(count + 1), ts.regexMatches, 0);
  }
  if (status != 0) {
    if (ProcessingTrace(ts, OutputTypeParsing)) {
      WriteProcessingTraceMessage_E(ts, OutputTypeParsing, "{MSG_REJECT_REGEXP_NOMATCH}");
      CHECK_E_VOID(ts);
    }
    regexpMismatch = true;
    return;
  }
  regexpMismatch = false;
  std::vector<LogFieldInfo *> &fields = *c.logFields;
  for (long i = 0; i < count; i++) {
    const regmatch_t &group = ts.regexMatches[i + 1];
    // A field set before the line was parsed keeps its value.
    if (fields[static_cast<size_t>(i)]->derivedFrom != -1 || group.rm_so < 0 || FieldHoldsValue(i)) continue;
    StoreField_E(ts, i, line + group.rm_so, static_cast<unsigned long>(group.rm_eo - group.rm_so));
    CHECK_E_VOID(ts);
    if (ProcessingTrace(ts, OutputTypeParsing)) {
      WriteProcessingTraceMessage_E(ts, OutputTypeParsing, "{MSG_REGEX_LOG_FORMAT_FIELD}",
                                    {fields[static_cast<size_t>(i)]->name.c_str(), fieldValues[i]});
      CHECK_E_VOID(ts);
    }
  }
}

// --- Post-processing.

// A read skips this for the values it leaves as they are
// (PostProcessingKeeps in log_entry.cpp): a change of its rules changes
// that test too.

void LogEntry::PostProcessField_E(ThreadStruct &ts, long field) {
  if (!fieldComputed[field]) {
    StoreField_E(ts, field, "(empty)", 7);
    CHECK_E_VOID(ts);
  }
  char *value = fieldValues[field];
  unsigned long length = fieldLengths[field];
  if (length >= 1 && value[0] == '"' && value[length - 1] == '"') {
    if (length == 1) {
      length = 0;
    } else {
      std::memmove(value, value + 1, length - 2);
      length -= 2;
    }
    CutField(field, length);
  }
  if (std::memchr(value, '%', length)) {
    ConvertEscapeSequences(value);
    length = std::strlen(value);
    CutField(field, length);
  }
  GlobalsStruct &globals = *ts.globals;
  if (field == LogFieldNum(globals, kDateTimeLogField)) {
    const char *normalized = NormalizeDateTime_E(ts);
    CHECK_E_VOID(ts);
    StoreField_E(ts, field, normalized);
    CHECK_E_VOID(ts);
    ConfigStruct &c = *ts.config;
    if (c.dateOffsetSeconds == -1) c.dateOffsetSeconds = DateOffsetSeconds(c.date_offset.c_str());
    if (c.dateOffsetSeconds != 0 && !dateTimeCorrupt) {
      int64_t seconds = GetDateTimeTimeT_E(ts);
      CHECK_E_VOID(ts);
      if (seconds + c.dateOffsetSeconds > 0) seconds += c.dateOffsetSeconds;
      dateTimeSeconds = seconds;
      char shifted[32];
      if (!FormatSecondsAsDateTime(seconds, shifted)) std::strcpy(shifted, "{corrupt}");
      StoreField_E(ts, field, shifted);
      CHECK_E_VOID(ts);
    }
    length = fieldLengths[field];
  } else if (field == LogFieldNum(globals, kPageLogField) &&
             LogFieldNum(globals, kScreenDimensionsLogField) >= 0 &&
             LogFieldNum(globals, kScreenDepthLogField) >= 0 && logEntryFieldHooks.ComputeScreenInfo_E) {
    logEntryFieldHooks.ComputeScreenInfo_E(ts, *this);
    CHECK_E_VOID(ts);
    length = fieldLengths[field];
  }
  if (length == 0) StoreField_E(ts, field, "(empty)", 7);
}
