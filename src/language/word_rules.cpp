#include "language/word_rules.h"

#include <regex.h>

#include <map>
#include <string>

#include "core/errors.h"
#include "core/format.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/sstring.h"
#include "core/string_ops_imp.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "language/language_module.h"

namespace {

char *EmptyResult() {
  return const_cast<char *>(emptyString);
}

// Raises a plain-English error of the word rules.  The message is expanded
// when it is reported: what it quotes of a rule is made inert first, so
// that a pattern's "[...]" stays text and is never read as a link.
void RaiseRuleError(ThreadStruct &ts, const sstring &message, unsigned long line) {
  ts.errorStream << message;
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, "docs", line);
}

// The replacement with each "$d" replaced by group d of the match in word;
// "$" followed by anything else stays.  Text taken from the word is never
// searched again.
std::string Substitute(const char *replacement, const char *word, const regmatch_t *groups) {
  std::string result;
  for (const char *p = replacement; *p; p++) {
    if (*p == '$' && p[1] >= '0' && p[1] <= '9') {
      const regmatch_t &group = groups[p[1] - '0'];
      if (group.rm_so >= 0 && group.rm_eo >= group.rm_so)
        result.append(word + group.rm_so, group.rm_eo - group.rm_so);
      p++;
    } else {
      result += *p;
    }
  }
  return result;
}

// The compiled patterns of the rules, kept for the process (a page applies
// the same rules to many words); null for a pattern that does not compile.
// Used under regexpLock.
regex_t *CompiledPattern(const sstring &pattern) {
  static auto *compiled = new std::map<std::string, regex_t *>;
  auto found = compiled->find(pattern.c_str());
  if (found != compiled->end()) return found->second;
  regex_t *expression = new regex_t;
  if (regcomp(expression, pattern.c_str(), REG_EXTENDED) != 0) {
    delete expression;
    expression = nullptr;
  }
  compiled->emplace(pattern.c_str(), expression);
  return expression;
}

}  // namespace

char *ApplyLanguageRules_E(ThreadStruct &ts, const char *family, const char *word) {
  for (long n = 1;; n++) {
    sstring key = sstring(family) + "_RULE_" + LongToString(ts, n);
    bool defined = VariableDefined_E(ts, key);
    CHECK_E(ts, EmptyResult());
    if (!defined) {
      char *same = CopyToTempString_E(ts, word);
      if (!same) {
        RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
        return EmptyResult();
      }
      return same;
    }
    sstring rule = GetLanguageModuleVariable_E(ts, key);
    CHECK_E(ts, EmptyResult());
    long arrow = rule.find(" -> ");
    if (arrow < 0) {
      RaiseRuleError(ts, "No -> found in " + InertText(key), __LINE__);
      return EmptyResult();
    }
    sstring pattern = rule.substr(0, arrow);
    sstring replacement = rule.substr(arrow + 4);

    // References reach groups 0 to 9.
    static constexpr size_t kGroups = 10;
    regmatch_t groups[kGroups];
    regex_t *compiled;
    int match = REG_NOMATCH;
    {
      MutexLockHolder hold(ts, regexpLock);
      compiled = CompiledPattern(pattern);
      if (compiled) match = regexec(compiled, word, kGroups, groups, 0);
    }
    if (!compiled) {
      RaiseRuleError(ts,
                     sstring("Invalid regular expression in ") + InertText(family) + " rules (" +
                         InertText(pattern) + ")",
                     __LINE__);
      return EmptyResult();
    }
    if (match != 0) continue;
    std::string result = Substitute(replacement.c_str(), word, groups);
    char *copy = CopyToTempString_E(ts, result.data(), result.size());
    if (!copy) {
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return EmptyResult();
    }
    return copy;
  }
}
