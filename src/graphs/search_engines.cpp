#include "graphs/search_engines.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "config/config_types.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/pithreads.h"
#include "core/string_ops_imp.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "graphs/definition_lists.h"

SearchEngineList::~SearchEngineList() {
  MutexLockHolder hold(regexpLock);
  for (SearchEngineEntry &entry : entries) {
    regfree(entry.expression);
    delete entry.expression;
  }
}

void LoadSearchEngines_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  LoadDefinitionsFile_E(ts, globals.searchEnginesLock, globals.searchEnginesLoaded, "SearchEngines",
                        ConfigTypeSearchEngines, [](ThreadStruct &ts) {
                          delete ts.globals->searchEngines;
                          ts.globals->searchEngines = new SearchEngineList();
                        });
  CHECK_E_VOID(ts);
}

namespace {

constexpr std::string_view kPhraseGroup = "([^&]*)";

// The end of the bracket expression that opens at text[at] ("[...]", with
// "]" first in the set and "[:class:]", "[.x.]", "[=x=]" inside); npos when
// it does not close.
size_t BracketEnd(std::string_view text, size_t at) {
  size_t i = at + 1;
  if (i < text.size() && text[i] == '^') i++;
  if (i < text.size() && text[i] == ']') i++;
  while (i < text.size() && text[i] != ']') {
    if (text[i] == '[' && i + 1 < text.size() &&
        (text[i + 1] == ':' || text[i + 1] == '.' || text[i + 1] == '=')) {
      const char close[] = {text[i + 1], ']', '\0'};
      size_t end = text.find(close, i + 2);
      if (end == std::string_view::npos) return end;
      i = end + 2;
    } else {
      i++;
    }
  }
  return i < text.size() ? i : std::string_view::npos;
}

// The runs of unrepeated literal characters of a plain prefix, in order;
// false for a prefix that is not plain.  endsInRun tells whether the last
// run ends the prefix.
bool LiteralRuns(std::string_view prefix, std::vector<std::string> &runs, bool &endsInRun) {
  std::string run;
  endsInRun = false;
  for (size_t i = 0; i < prefix.size();) {
    unsigned char c = static_cast<unsigned char>(prefix[i]);
    // Groups, alternatives, intervals and anchors (outside brackets) change
    // what a run means; so do bytes that may be part of a wide character
    // and the backslash operators of letters, digits and quotes.  A lone
    // "]" or a quantifier without its character is left alone too.
    if (c >= 0x80 || std::strchr("()|{}]^$*+?", c)) return false;
    bool literal = true;
    char character = static_cast<char>(c);
    if (c == '\\') {
      if (i + 1 == prefix.size()) return false;
      unsigned char next = static_cast<unsigned char>(prefix[i + 1]);
      if (next >= 0x80 || std::isalnum(next) || next == '`' || next == '\'' || next == '<' || next == '>')
        return false;
      character = static_cast<char>(next);
      i += 2;
    } else if (c == '[') {
      size_t end = BracketEnd(prefix, i);
      if (end == std::string_view::npos) return false;
      literal = false;
      i = end + 1;
    } else {
      literal = c != '.';
      i++;
    }
    bool repeated = false;
    while (i < prefix.size() && std::strchr("*+?", prefix[i])) {
      repeated = true;
      i++;
    }
    if (literal && !repeated) {
      run += character;
      endsInRun = i == prefix.size();
    } else if (!run.empty()) {
      runs.push_back(std::move(run));
      run.clear();
    }
  }
  if (!run.empty()) runs.push_back(std::move(run));
  return true;
}

// The start of the phrase of a match [begin, end) of an expression with a
// phrase lead, when only one place can be it: right after the lead, with no
// "&" from there to the end.  False when there are more or none.
bool OnlyPhraseStart(const char *url, regoff_t begin, regoff_t end, const std::string &lead,
                     regoff_t &start) {
  const regoff_t leadLength = static_cast<regoff_t>(lead.size());
  regoff_t from = begin + leadLength;
  for (regoff_t i = end; i > begin; i--) {
    if (url[i - 1] == '&') {
      if (i > from) from = i;
      break;
    }
  }
  bool found = false;
  for (regoff_t at = from; at <= end; at++) {
    if (url[at - leadLength] != lead[0] || std::memcmp(url + at - leadLength, lead.data(), lead.size()) != 0)
      continue;
    if (found) return false;
    found = true;
    start = at;
  }
  return found;
}

}  // namespace

SearchExpressionShape ShapeOfSearchExpression(std::string_view text) {
  SearchExpressionShape shape;
  if (text.size() <= kPhraseGroup.size() || text.substr(text.size() - kPhraseGroup.size()) != kPhraseGroup)
    return shape;
  std::string_view prefix = text.substr(0, text.size() - kPhraseGroup.size());
  std::vector<std::string> runs;
  bool endsInRun;
  if (!LiteralRuns(prefix, runs, endsInRun)) return shape;
  // The prefix must also be an expression of its own without groups, so
  // that the final group is one more part of the same sequence.
  regex_t check;
  int failed;
  {
    MutexLockHolder hold(regexpLock);
    failed = regcomp(&check, std::string(prefix).c_str(), REG_EXTENDED | REG_NOSUB);
    if (!failed) {
      if (check.re_nsub != 0) failed = 1;
      regfree(&check);
    }
  }
  if (failed) return shape;
  if (endsInRun) shape.phraseLead = runs.back();
  // Single characters are in nearly every URL; the longest texts first,
  // as they tell most often.
  for (std::string &run : runs)
    if (run.size() >= 2) shape.required.push_back(std::move(run));
  std::stable_sort(shape.required.begin(), shape.required.end(),
                   [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
  return shape;
}

void AddSearchEngine_E(ThreadStruct &ts, const sstring &name, const sstring &substring, regex_t *expression,
                       const sstring &expressionText) {
  SearchEngineList *list = ts.globals->searchEngines;
  if (!list) {
    // Only the loader reads the file type of this list.
    MutexLockHolder hold(ts, regexpLock);
    regfree(expression);
    delete expression;
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  SearchExpressionShape shape =
      ShapeOfSearchExpression(std::string_view(expressionText.c_str(), expressionText.length()));
  // The phrase is the first group: the shape holds only for an expression
  // with no other.
  if (expression->re_nsub != 1) shape.phraseLead.clear();
  uint64_t byteBits = TextByteBits(substring.c_str());
  for (const std::string &text : shape.required) byteBits |= TextByteBits(text.c_str());
  list->entries.push_back(
      {name, substring, expression, std::move(shape.required), byteBits, std::move(shape.phraseLead)});
}

bool CheckSearchEngines_E(ThreadStruct &ts, const char *url, const char *&engine, const char *&phrase) {
  if (!std::strchr(url, '?')) return false;
  LoadSearchEngines_E(ts);
  CHECK_E(ts, false);
  // Most entries are passed over for a byte their texts have and the URL
  // lacks.
  const uint64_t present = TextByteBits(url);
  // The phrase's start is found in bytes, where a character of several
  // bytes could hide an "&".
  const bool byBytes = MB_CUR_MAX == 1;
  regmatch_t matches[2];
  for (const SearchEngineEntry &entry : ts.globals->searchEngines->entries) {
    if (entry.byteBits & ~present) continue;
    if (!std::strstr(url, entry.substring.c_str())) continue;
    bool lacking = false;
    for (const std::string &text : entry.required)
      if (!std::strstr(url, text.c_str())) {
        lacking = true;
        break;
      }
    if (lacking) continue;
    int result;
    if (byBytes && !entry.phraseLead.empty()) {
      // The whole match costs a small part of the match with its group.
      result = regexec(entry.expression, url, 1, matches, 0);
      if (result != 0) continue;
      regoff_t start = 0;
      if (OnlyPhraseStart(url, matches[0].rm_so, matches[0].rm_eo, entry.phraseLead, start)) {
        matches[1].rm_so = start;
        matches[1].rm_eo = matches[0].rm_eo;
      } else {
        result = regexec(entry.expression, url, 2, matches, 0);
      }
    } else {
      result = regexec(entry.expression, url, 2, matches, 0);
    }
    if (result != 0) continue;
    const char *name = CopyToTempString_E(ts, entry.name.c_str(), entry.name.length());
    const char *group = nullptr;
    if (name) {
      if (matches[1].rm_so < 0)
        group = CopyToTempString_E(ts, "", 0);
      else
        group = CopyToTempString_E(ts, url + matches[1].rm_so,
                                   static_cast<unsigned long>(matches[1].rm_eo - matches[1].rm_so));
    }
    if (!group) {
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return false;
    }
    engine = name;
    phrase = group;
    return true;
  }
  return false;
}

const char *GetStandardSearchPhrase_E(ThreadStruct &ts, const char *phrase) {
  char *text = CopyToTempString_E(ts, phrase);
  if (!text) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return emptyString;
  }
  ConvertEscapeSequences(text);
  char *out = text;
  for (const char *in = text; *in; in++) {
    char c = *in;
    if (c == '"' || c == '\'') continue;
    if (c == ' ' && in[1] == ' ') continue;
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (c == '+')
      c = ' ';
    *out++ = c;
  }
  *out = '\0';
  while (out > text && out[-1] == ' ') *--out = '\0';
  while (*text == ' ') text++;
  return text;
}
