// Search engines: recognising the result page of a web search in a
// referrer, and the normal form of the search phrase it carries.
//
// The list (definition_lists.h) comes from the "SearchEngines" file: words
// three at a time, the engine's name, a text that must occur in the URL
// before the expression is tried, and a POSIX extended expression whose
// first parenthesised group is the phrase.  Every compile and free of the
// expressions runs under regexpLock; their matches do not (regexec locks
// the expression it runs), so that the threaded road's workers wait only on
// each other's matches of one expression.
#pragma once

#include <regex.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;

struct SearchEngineEntry {
  sstring name;
  sstring substring;
  regex_t *expression;  // owned; compiled
  // Texts that every URL the expression matches contains, read off the
  // expression's text (SearchExpressionShape): a URL lacking one is no
  // match, without running the expression.
  std::vector<std::string> required;
  // The bits of the bytes of the substring and of the required texts
  // (TextByteBits): a URL that lacks one holds not all of them.
  uint64_t byteBits = 0;
  // Not empty when the expression is a prefix that always ends in this text
  // followed by a final group "([^&]*)": where only one place of a match
  // can start the group, the whole match alone tells the phrase.
  std::string phraseLead;
};

// What the text of a search-engine expression (compiled with REG_EXTENDED)
// shows about every URL it matches.  Only a plain prefix is read (literal
// characters, escaped punctuation, ".", bracket expressions and the
// quantifiers "*", "+", "?"); for any other expression both parts stay
// empty, which costs speed, never a result.
struct SearchExpressionShape {
  std::vector<std::string> required;
  std::string phraseLead;
};
SearchExpressionShape ShapeOfSearchExpression(std::string_view text);

// The engines of one GlobalsStruct in file order; frees the expressions.
class SearchEngineList {
 public:
  SearchEngineList() = default;
  ~SearchEngineList();
  SearchEngineList(const SearchEngineList &) = delete;
  SearchEngineList &operator=(const SearchEngineList &) = delete;

  std::vector<SearchEngineEntry> entries;
};

// Makes sure ts.globals->searchEngines is loaded.
void LoadSearchEngines_E(ThreadStruct &ts);
// Appends an entry to the list being loaded; takes the expression.
void AddSearchEngine_E(ThreadStruct &ts, const sstring &name, const sstring &substring, regex_t *expression,
                       const sstring &expressionText);
// True when url is the result page of a listed engine: the first entry whose
// substring occurs in url (case-sensitive) and whose expression matches it.
// engine then is the entry's name and phrase the raw text of the first group
// ("" when the group took no part), both temporary strings.  A url without
// "?" is never one (the list is not even loaded).  False leaves both
// untouched; an error gives false with the error set.
bool CheckSearchEngines_E(ThreadStruct &ts, const char *url, const char *&engine, const char *&phrase);
// The normal form of a phrase as a temporary string: percent escapes
// decoded, double quotes and apostrophes dropped, A-Z lowered, "+" turned
// into a blank, runs of blanks kept as one (a blank made from "+" is never
// merged), and blanks trimmed.  emptyString with the error set on failure.
const char *GetStandardSearchPhrase_E(ThreadStruct &ts, const char *phrase);
