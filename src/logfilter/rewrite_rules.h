// RewriteRules: the ordered rules of one rewrite-rules file.
//
// A rules file is configuration text read with the type
// ConfigTypeRewriteRules: every statement is a rule of four words,
// "RewriteRule", a POSIX extended regular expression, a replacement, and
// the flags "[L]" (no further rule once this one matched), "[]" or an empty
// word.  A bare file name is looked for in Configs, Bookmarks and last in
// RewriteRules of the information directory.  A matching rule replaces the
// whole value, and each later rule sees the value rewritten so far.
//
// The set is owned by its user (a filter branch of the statement
// rewrite_field_using_rules) and owns its rules.  It is read once and used
// by one thread.
#pragma once

#include <vector>

#include "config/config_types.h"
#include "core/sstring.h"

struct ThreadStruct;
class RewriteRule;

class RewriteRules {
 public:
  // Reads the named file.  On failure the thread's error is set and the
  // set must not be applied.
  RewriteRules(ThreadStruct &ts, const char *filename);
  ~RewriteRules();
  RewriteRules(const RewriteRules &) = delete;
  RewriteRules &operator=(const RewriteRules &) = delete;

  // Reads one rule of the file, position on its first word; leaves position
  // on the rule's last word (the flags).  Called by the configuration reader
  // for every statement of a rules file.
  void ReadRule_E(ThreadStruct &ts, ConfigTokenList &words, ConfigTokenPos &position, const char *source);
  // The value rewritten by the rules (a temporary string), or null when no
  // rule matched; null with the error set on failure.
  const char *Rewrite_E(ThreadStruct &ts, const char *value);

  std::vector<RewriteRule *> rules;  // owned, in file order
};
