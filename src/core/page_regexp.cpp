/*
 * Compiles a pattern with one of two engines and matches texts with the one that was filled.
 * Compile_E picks by the request: a web request without administrator rights gets RE2, everything
 * else a POSIX regex_t. Matches looks only at linear_ to choose its engine, so Compile_E must have
 * returned true before it is called.
 */
#include "core/page_regexp.h"

#include <re2/re2.h>

#include <string>

#include "core/globals.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"

PageRegexp::PageRegexp() = default;

PageRegexp::~PageRegexp() {
  FreeRegexp(posix_);
}

bool PageRegexp::Compile_E(ThreadStruct &ts, const sstring &pattern) {
  const bool fromViewer = ts.globals && ts.globals->cgiRequest && !ts.isAdministrator;
  if (!fromViewer) {
    posix_ = CompileRegexp_E(ts, pattern, REG_NOSUB);
    return posix_ != nullptr;
  }
  if (HasBackReference(pattern)) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_REGEXP_BACK_REFERENCE}", pattern);
    return false;
  }
  RE2::Options options;
  options.set_posix_syntax(true);
  options.set_longest_match(true);
  // "^" and "$" at the ends of the text only, as regexec without REG_NEWLINE.
  options.set_one_line(true);
  options.set_never_capture(true);
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_max_mem(kPageRegexpMemory);
  options.set_log_errors(false);
  auto compiled = std::make_unique<RE2>(re2::StringPiece(pattern.c_str(), pattern.length()), options);
  if (!compiled->ok()) {
    // A repeat count above RE2's maximum also counts as too large: "a{2000}" gives
    // ErrorRepeatSize.
    const bool tooLarge =
        compiled->error_code() == RE2::ErrorPatternTooLarge || compiled->error_code() == RE2::ErrorRepeatSize;
    RAISE_ERROR_PARAMS(ts, tooLarge ? "{ERROR_REGEXP_TOO_LARGE}" : "{ERROR_COMPILING_REGEXP}", pattern);
    return false;
  }
  // The length is known only after compiling. linear_ is set after this check, so a refused
  // pattern is never matched.
  if (compiled->ProgramSize() > kPageRegexpProgramSize) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_REGEXP_PROGRAM_TOO_LARGE}", pattern,
                       std::to_string(compiled->ProgramSize()).c_str(),
                       std::to_string(kPageRegexpProgramSize).c_str());
    return false;
  }
  linear_ = std::move(compiled);
  return true;
}

bool PageRegexp::Matches(ThreadStruct &ts, const char *text) const {
  if (linear_) return RE2::PartialMatch(text, *linear_);
  // An RE2 object can be matched from several threads at once, so only the POSIX path takes the
  // lock.
  MutexLockHolder hold(ts, regexpLock);
  return regexec(posix_, text, 0, nullptr, 0) == 0;
}
