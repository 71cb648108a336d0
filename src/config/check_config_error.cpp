#include "config/check_config_error.h"

#include <cstring>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"

namespace {

// Options read by structured readers (the anonymous FTP password only by
// the log-source reader, and only for an FTP address without a user), the
// per-slice pie colours, the internal hits query and the page filter.
const char *const kUnchecked[] = {"lsu", "vi",   "lfi", "crg",  "lf", "lpf",
                                  "dfi", "pcsc", "gh",  "ghbn", "sf", "f", "afp"};

bool Unchecked(const char *shortcut) {
  for (const char *s : kUnchecked) {
    if (std::strcmp(s, shortcut) == 0) return true;
  }
  return false;
}

}  // namespace

void CheckConfigErrors_E(ThreadStruct &ts) {
  if (!ts.config || !ts.config->optionTable) return;
  for (ConfigCommand *command : *ts.config->optionTable) {
    if (!command || !command->IsActive() || command->GetCategory() == 25 || Unchecked(command->GetShortcut()))
      continue;
    for (ConfigVar *parameter : command->GetVars()) {
      if (!parameter->set) {
        RAISE_ERROR_PARAMS(ts, "{ERROR_CONFIG_VAR_NOT_SET}", command->GetName());
        return;
      }
      if (!parameter->used) {
        RAISE_ERROR_PARAMS(ts, "{ERROR_CONFIG_VAR_NOT_USED}", command->GetName());
        return;
      }
    }
  }
}
