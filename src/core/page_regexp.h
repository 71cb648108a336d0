// A regular expression that a page matches item texts against: a filter's
// "regexp:" or "matches:" pattern, the session logout expression.
//
// A web request that is not the administrator's may have written the
// pattern itself, so there it is compiled by RE2 (POSIX extended syntax,
// bytes as they are) under a memory budget of kPageRegexpMemory and matched
// in linear time; a pattern with a back-reference is refused with
// "{ERROR_REGEXP_BACK_REFERENCE}", one beyond the budget with
// "{ERROR_REGEXP_TOO_LARGE}", one whose compiled program is longer than
// kPageRegexpProgramSize with "{ERROR_REGEXP_PROGRAM_TOO_LARGE}".
// Everywhere else (the administrator, the command line, scheduled runs) it
// is compiled by CompileRegexp_E, as every pattern the log road reads.
//
// One owner; matching is safe from several threads once compiled.
#pragma once

#include <regex.h>

#include <memory>

#include "core/sstring.h"

namespace re2 {
class RE2;
}
struct ThreadStruct;

inline constexpr long kPageRegexpMemory = 8L << 20;
// The longest program (in RE2's instructions) of a request's pattern.  A
// pattern a person writes, even an alternation of fifty page names, is
// shorter.  Matching time grows with the program, and somewhat past this
// length RE2's automaton of a pattern like "(.?){700}x" no longer fits
// its memory on a long text and matching becomes a thousand times slower.
inline constexpr int kPageRegexpProgramSize = 1500;

class PageRegexp {
 public:
  PageRegexp();
  ~PageRegexp();
  PageRegexp(const PageRegexp &) = delete;
  PageRegexp &operator=(const PageRegexp &) = delete;

  // Compiles pattern for matching only (no groups); false with the error
  // raised when it does not compile.
  bool Compile_E(ThreadStruct &ts, const sstring &pattern);
  // Whether the pattern matches somewhere in text.
  bool Matches(ThreadStruct &ts, const char *text) const;
  // Whether the pattern was compiled by RE2.
  bool Linear() const { return linear_ != nullptr; }

 private:
  regex_t *posix_ = nullptr;
  std::unique_ptr<re2::RE2> linear_;
};
