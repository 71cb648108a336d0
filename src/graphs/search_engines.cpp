#include "graphs/search_engines.h"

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

void AddSearchEngine_E(ThreadStruct &ts, const sstring &name, const sstring &substring, regex_t *expression) {
  SearchEngineList *list = ts.globals->searchEngines;
  if (!list) {
    // Only the loader reads the file type of this list.
    MutexLockHolder hold(ts, regexpLock);
    regfree(expression);
    delete expression;
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  list->entries.push_back({name, substring, expression});
}

bool CheckSearchEngines_E(ThreadStruct &ts, const char *url, const char *&engine, const char *&phrase) {
  if (!std::strchr(url, '?')) return false;
  LoadSearchEngines_E(ts);
  CHECK_E(ts, false);
  regmatch_t matches[2];
  for (const SearchEngineEntry &entry : ts.globals->searchEngines->entries) {
    if (!std::strstr(url, entry.substring.c_str())) continue;
    int result;
    {
      MutexLockHolder hold(ts, regexpLock);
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
