/*
 * Construction reads a rules file into an ordered list, and rewriting then passes a value through
 * that list. The reader reaches the set being filled through the thread's rewriteRulesBeingRead,
 * so that pointer must be set before reading starts.
 */
#include "logfilter/rewrite_rules.h"

#include <memory>

#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "logfilter/rewrite_rule.h"

RewriteRules::RewriteRules(ThreadStruct &ts, const char *filename) {
  RewriteRules *previous = ts.rewriteRulesBeingRead;
  ts.rewriteRulesBeingRead = this;
  ReadConfigFile_E(ts, filename, ConfigTypeRewriteRules);
  // Restored even after a failed read, so an enclosing read gets its own set back.
  ts.rewriteRulesBeingRead = previous;
}

RewriteRules::~RewriteRules() {
  for (RewriteRule *rule : rules) delete rule;
}

void RewriteRules::ReadRule_E(ThreadStruct &ts, ConfigTokenList &words, ConfigTokenPos &position,
                              const char *) {
  ConfigTokenPos end = words.end();
  // Takes the word at position and moves on; false at the end of the file.
  auto next = [&](sstring &word) {
    word = *position;
    // Only words with a successor are taken here. A file ending right after the replacement fails
    // at this point, so the flags can be read below without passing the end.
    if (std::next(position) == end) {
      RAISE_ERROR(ts, "{ERROR_UNEXPECTED_EOF_IN_REWRITE_FILE}");
      return false;
    }
    ++position;
    return true;
  };
  sstring statement, expressionText, replacementText;
  if (!next(statement)) return;
  if (statement != "RewriteRule") {
    RAISE_ERROR_PARAMS(ts, "{ERROR_UNKNOWN_REWRITE_RULE_TYPE}", statement);
    return;
  }
  if (!next(expressionText) || !next(replacementText)) return;
  const sstring &flags = *position;
  bool last;
  if (flags == "[L]") {
    last = true;
  } else if (flags == "[]" || flags.empty()) {
    last = false;
  } else {
    RAISE_ERROR_PARAMS(ts, "{ERROR_UNKNOWN_OPTIONS_IN_REWRITE_FILE}", flags);
    return;
  }
  std::unique_ptr<RewriteRule> rule(new RewriteRule(ts, expressionText, replacementText, last));
  // If the expression did not compile, returning here destroys the rule before it joins the list.
  CHECK_E_VOID(ts);
  rules.push_back(rule.release());
}

const char *RewriteRules::Rewrite_E(ThreadStruct &ts, const char *value) {
  const char *current = value;
  bool matched = false;
  // With rules a to b and then b to c, "a" becomes "c"; if the first carries [L], it stays "b".
  for (RewriteRule *rule : rules) {
    const char *result = rule->Rewrite_E(ts, current);
    CHECK_E(ts, nullptr);
    if (!result) continue;
    current = result;
    matched = true;
    if (rule->last) break;
  }
  return matched ? current : nullptr;
}
