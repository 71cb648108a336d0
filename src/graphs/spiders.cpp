/*
 * Matches a user agent against the spider list, which is loaded on demand. CheckSpiders_E calls
 * the loader first, whose callback swaps in an empty list, and AddSpider then appends the entries
 * in the order in which they are to be tried.
 */
#include "graphs/spiders.h"

#include "config/config_types.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/string_ops_imp.h"
#include "core/thread_struct.h"

void LoadSpiders_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  LoadDefinitionsFile_E(ts, globals.spidersLock, globals.spidersLoaded, "Spiders", ConfigTypeSpiders,
                        [](ThreadStruct &ts) {
                          delete ts.globals->spiders;
                          ts.globals->spiders = new SpiderList();
                        });
  CHECK_E_VOID(ts);
}

void AddSpider(GlobalsStruct &globals, const sstring &name, const sstring &substring) {
  // Creates the list when there is none, so an entry can be added without the loader's callback.
  if (!globals.spiders) globals.spiders = new SpiderList();
  globals.spiders->entries.push_back({name, substring});
}

const char *CheckSpiders_E(ThreadStruct &ts, const char *agent) {
  LoadSpiders_E(ts);
  CHECK_E(ts, emptyString);
  const char *name = MatchSubstringList_E(ts, *ts.globals->spiders, agent, false);
  CHECK_E(ts, emptyString);
  return name;
}
