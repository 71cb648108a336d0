// What the source files of the log-reading run share among themselves.
#pragma once

#include <array>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

struct ThreadStruct;
class LogEntry;
class LogSource;

// One fewer entry on its way through the pipeline (read_log.h has the
// other half).
void LeavePipeline(ThreadStruct &ts);
// Compiles global_date_regular_expression once for the globals (the
// error set when it does not compile).
void CompileGlobalDateExpression_E(ThreadStruct &ts);
// Makes text the global date of the lines read from now on.
void SetGlobalDate(ThreadStruct &ts, const char *text);
// The second half of the pipeline for an entry that passed the parsing
// pass (its result in filterResult): the log-filter pass, the DNS stage or
// the acceptance.
void ContinueAfterParsing_E(ThreadStruct &ts, LogEntry *entry);
// Gives an entry back: to a block worker's own entries, or to the pool.
void GiveBackEntry(ThreadStruct &ts, LogEntry *entry);
// The free entries of the pool.
unsigned long PoolSize(ThreadStruct &ts);
// Runs the expiry of collected entries (every one with all) when the
// profile has collected entries (on the single road only).
void ExpireCollectedEntries_E(ThreadStruct &ts, bool all);
// A new entry of the run's pool (not yet in it), reset to line; every
// entry so made is deleted with the pool.  Null with the error set.
LogEntry *NewPooledEntry_E(ThreadStruct &ts, const char *line);
// Empties the queues, the pending look-ups of the thread and the
// collected entries, and deletes every entry of the run (its end, or its
// failure).
void ReleaseRunEntries(ThreadStruct &ts);

// The characters the line cutter looks at: quotes (only where a quoted
// field may hold line ends), line ends and NULs.
template <bool kQuotes>
constexpr auto kLineStops = [] {
  std::array<bool, 256> stops{};
  for (unsigned char c : {'\r', '\n', '\0'}) stops[c] = true;
  if (kQuotes) stops['"'] = true;
  return stops;
}();

// The first line stop in [p, end), or end: sixteen bytes at a step where
// the machine compares them at once (a line's runs between its quotes are
// tens of bytes), the rest byte by byte.  Without quotes a line is one
// run up to its line end.
template <bool kQuotes>
char *NextLineStop(char *p, const char *end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'),
                nul = _mm_setzero_si128();
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(block, cr),
                               _mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, nul)));
    if (kQuotes) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, quote));
    if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !kLineStops<kQuotes>[static_cast<unsigned char>(*p)]) p++;
  return p;
}


// Starts the progress bar of reading the log source (its size in
// kilobytes), where the run shows one.
void StartReadingProgressBar_E(ThreadStruct &ts, LogSource *source);
// A text that lives as long as the run state, for the entries to point to.
const char *RunText(ThreadStruct &ts, const char *text);
// Whether a "#Fields:" line names one of the profile's fields (any line
// does when the profile has none yet).
bool FieldsLineFits(const char *fieldsLine, const std::vector<std::string> &names);
// Whether a filter statement changes nothing but its entry, so that
// copies of the filters may run side by side on several threads.
bool FilterStatementChangesOnlyTheEntry(int32_t code);

// The first characters of the lines Classify_E recognises by their start
// (format headers, the built-in global-date lines, comments): a line that
// starts with none of them is a data line unless a global-date expression
// or a detection run's first CSV line says otherwise.
constexpr auto kLineKindStarts = [] {
  std::array<bool, 256> starts{};
  for (unsigned char c : {'!', 'f', '#', 'n', '"', '-'}) starts[c] = true;
  return starts;
}();

// What a line of the log is, as the line reader tells by its start (a
// run that detects the format, or has a global-date expression, looks
// further; see LineReader::Classify_E): a data line, a line of the log's
// own that changes nothing for the lines after it (a comment, a header the
// profile ignores), a format header (with formatLines; its kind goes to
// header), or a global-date line (its date to date).  line holds length
// bytes, not necessarily followed by a NUL.
enum class LineKind { kData, kDirective, kFormatHeader, kGlobalDate };
LineKind LineKindOf(const char *line, unsigned long length, bool formatLines, const char **header = nullptr,
                    std::string *date = nullptr);
