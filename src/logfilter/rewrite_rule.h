// RewriteRule: one rule of a rewrite-rules file: a regular expression and a
// replacement in which "$" and a digit stand for a group of the match.
//
// The rule owns its compiled expression and frees it (under regexpLock)
// when destroyed.  A rule does not change after it is made; it is used by
// the thread that runs the filter owning its set.
#pragma once

#include <regex.h>

#include "core/sstring.h"

struct ThreadStruct;

class RewriteRule {
 public:
  // Compiles expression (POSIX extended); "{ERROR_COMPILING_REGEXP}" with
  // PARAM1 the expression when it does not compile (the rule then matches
  // nothing and must not be used).
  RewriteRule(ThreadStruct &ts, const sstring &expression, const sstring &replacement, bool last);
  ~RewriteRule();
  RewriteRule(const RewriteRule &) = delete;
  RewriteRule &operator=(const RewriteRule &) = delete;

  // The replacement with its group references filled from the match of
  // value, as a temporary string; null when the expression does not match
  // value (or on error, with the error set).  value is not changed.
  const char *Rewrite_E(ThreadStruct &ts, const char *value);

  regex_t expression;
  bool compiled = false;
  sstring replacement;
  bool last;  // no further rule once this one has matched
};
