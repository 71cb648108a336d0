/*
 * Compiles one rule's pattern at construction, matches it against each value given, and builds the
 * new text from the replacement and the matched groups. The compiled flag ties these steps
 * together: it decides whether matching is tried and whether there is anything to free.
 */
#include "logfilter/rewrite_rule.h"

#include "core/errors.h"
#include "core/thread_struct.h"
#include "logfilter/log_filter.h"

namespace {

// References name groups 0 to 9, so ten slots hold every group a
// replacement can use.
constexpr size_t kRewriteSlots = 10;

}  // namespace

RewriteRule::RewriteRule(ThreadStruct &ts, const sstring &expressionText, const sstring &replacementText,
                         bool lastRule)
    : replacement(replacementText), last(lastRule) {
  compiled = CompileFilterRegexp_E(ts, expression, expressionText.c_str(), expressionText.c_str());
}

RewriteRule::~RewriteRule() {
  if (compiled) FreeFilterRegexp(expression);
}

const char *RewriteRule::Rewrite_E(ThreadStruct &ts, const char *value) {
  WriteFilterTrace(ts, {"Rewriting ", value});
  if (!compiled) return nullptr;
  regmatch_t groups[kRewriteSlots];
  if (!MatchFilterRegexp(ts, expression, value, kRewriteSlots, groups)) return nullptr;
  WriteFilterTrace(ts, {"Rewrite rule matched"});

  const char *result = ExpandGroupReferences_E(ts, replacement.c_str(), value, groups, kRewriteSlots);
  // A null return without an error means no match, so callers must test the error before the
  // pointer.
  CHECK_E(ts, nullptr);
  WriteFilterTrace(ts, {"Rewritten field: ", result});
  return result;
}
