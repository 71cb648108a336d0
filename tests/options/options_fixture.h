// A profile for the option tests: a ConfigStruct with the option table,
// its GlobalsStruct and a ThreadStruct, torn down in the right order.
#pragma once

#include <memory>

#include "config/config_struct.h"
#include "core/globals.h"
#include "core/sstring.h"
#include "core/thread_struct.h"

struct Profile {
  // withTable: ConfigInit has built the option table.  withDefaults: the
  // built-in defaults have been read into it as well.
  explicit Profile(bool withTable = true, bool withDefaults = false);
  ~Profile();

  ThreadStruct &ts() { return *thread; }
  ConfigStruct &config() { return *configStruct; }
  GlobalsStruct &globals() { return *globalsStruct; }

  // The text on the error stream, and the error cleared.
  sstring TakeError();
  // A local variable of the GlobalsStruct (PARAM1 ...), "" when unset.
  sstring Local(const char *name);

  ConfigStruct *configStruct;
  GlobalsStruct *globalsStruct;
  ThreadStruct *thread;
};

// Registers the texts of the built-in English modules as the dictionary
// (local variables first), so that a key the modules lack shows as itself.
void UseEnglishFieldNames();
