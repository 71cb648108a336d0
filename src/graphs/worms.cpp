/*
 * Checks a page against the worm list, going through LoadWorms_E first each time so that the list
 * exists before it is dereferenced.
 */
#include "graphs/worms.h"

#include "config/config_types.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/string_ops_imp.h"
#include "core/thread_struct.h"

void LoadWorms_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  LoadDefinitionsFile_E(ts, globals.wormsLock, globals.wormsLoaded, "Worms", ConfigTypeWorms,
                        [](ThreadStruct &ts) {
                          // The old list goes first, so a load starts empty instead of doubling
                          // its entries.
                          delete ts.globals->worms;
                          ts.globals->worms = new WormList();
                        });
  CHECK_E_VOID(ts);
}

void AddWorm(GlobalsStruct &globals, const sstring &name, const sstring &substring) {
  // Lets an entry be added before a load has made the list.
  if (!globals.worms) globals.worms = new WormList();
  globals.worms->entries.push_back({name, substring});
}

const char *CheckWorms_E(ThreadStruct &ts, const char *page) {
  LoadWorms_E(ts);
  CHECK_E(ts, emptyString);
  const char *name = MatchSubstringList_E(ts, *ts.globals->worms, page, true);
  CHECK_E(ts, emptyString);
  return name;
}
