#include "graphs/worms.h"

#include <cstring>

#include "config/config_types.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/string_ops_imp.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"

void LoadWorms_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  LoadDefinitionsFile_E(ts, globals.wormsLock, globals.wormsLoaded, "Worms", ConfigTypeWorms,
                        [](ThreadStruct &ts) {
                          delete ts.globals->worms;
                          ts.globals->worms = new WormList();
                        });
  CHECK_E_VOID(ts);
}

void AddWorm(GlobalsStruct &globals, const sstring &name, const sstring &substring) {
  if (!globals.worms) globals.worms = new WormList();
  globals.worms->entries.push_back({name, substring});
}

const char *CheckWorms_E(ThreadStruct &ts, const char *page) {
  LoadWorms_E(ts);
  CHECK_E(ts, emptyString);
  const SubstringEntry *found = nullptr;
  for (const SubstringEntry &entry : ts.globals->worms->entries)
    if (std::strstr(page, entry.substring.c_str())) found = &entry;
  if (!found) return nullptr;
  const char *name = CopyToTempString_E(ts, found->name.c_str(), found->name.length());
  if (!name) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return emptyString;
  }
  return name;
}
