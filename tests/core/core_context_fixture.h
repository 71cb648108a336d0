// A thread context for core tests: an opaque ConfigStruct (core never looks
// inside one), a GlobalsStruct and a ThreadStruct, destroyed in reverse
// order.  Also a small option table that tests can fill and register as the
// configuration's option hooks, and a guard that restores the hook table.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"

struct CoreTestContext {
  alignas(std::max_align_t) unsigned char configStorage[256] = {};
  ConfigStruct &config() { return *reinterpret_cast<ConfigStruct *>(configStorage); }
  std::unique_ptr<GlobalsStruct> globals;
  std::unique_ptr<ThreadStruct> ts;

  CoreTestContext() {
    globals = std::make_unique<GlobalsStruct>(&config());
    ts = std::make_unique<ThreadStruct>(*globals, config());
  }
  ~CoreTestContext() {
    ts.reset();
    globals.reset();
  }
};

// Restores the whole hook table when it goes out of scope.
struct HooksGuard {
  CoreHooks saved = hooks;
  ~HooksGuard() { hooks = saved; }
};

// Option values by long name, served to core through the option hooks.
// Booleans are "true"/"false", numbers in decimal; "verbose" gives the mask
// by its letters.
struct TestOptions {
  static std::map<std::string, std::string> &Values() {
    static std::map<std::string, std::string> values;
    return values;
  }
  static void Register() {
    hooks.GetOptionText = [](ThreadStruct &, const char *name, sstring &out) {
      auto found = Values().find(name);
      if (found == Values().end()) return false;
      out = found->second.c_str();
      return true;
    };
    hooks.GetOptionBool = [](ThreadStruct &, const char *name, bool &out) {
      auto found = Values().find(name);
      if (found == Values().end()) return false;
      out = found->second == "true";
      return true;
    };
    hooks.GetOptionLong = [](ThreadStruct &, const char *name, long &out) {
      auto found = Values().find(name);
      if (found == Values().end()) return false;
      out = std::stol(found->second);
      return true;
    };
    hooks.VerbosityMask = [](ThreadStruct &) {
      auto found = Values().find("verbose");
      std::string letters = found == Values().end() ? "egb" : found->second;
      if (!letters.empty() && VerbosePresetLetters(letters[0])) letters = VerbosePresetLetters(letters[0]);
      OutputType mask = 0;
      for (char c : letters) mask |= OutputTypeForVerboseLetter(c);
      return mask;
    };
  }
};
