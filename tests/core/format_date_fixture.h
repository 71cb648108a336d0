// A thread context for the date and formatting tests, with a small English
// dictionary and option table standing in for the language module and the
// profile: what the code under test asks of them, and nothing else.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"

namespace format_date_test {

// Dictionary texts by upper-case key, and option values by long name.
inline std::map<std::string, std::string> dictionary;
inline std::map<std::string, std::string> options;

inline std::string Upper(std::string text) {
  for (char &c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Local variables first, then the dictionary, else the name as written.
inline sstring LookUp(ThreadStruct &ts, const sstring &name) {
  sstring value;
  if (GetLanguageModuleLocalVariable(ts, name, value)) return value;
  auto found = dictionary.find(Upper(name.c_str()));
  return found == dictionary.end() ? name : sstring(found->second.c_str());
}

// Replaces every {NAME} by its text, expanding the result again (bounded).
inline char *Expand(ThreadStruct &ts, const char *text, bool) {
  std::string out = text;
  for (int round = 0; round < 10; round++) {
    size_t open = out.find('{');
    if (open == std::string::npos) break;
    size_t close = out.find('}', open);
    if (close == std::string::npos) break;
    std::string name = out.substr(open + 1, close - open - 1);
    out.replace(open, close - open + 1, LookUp(ts, name.c_str()).c_str());
  }
  return CopyToTempString_E(ts, out.c_str());
}

inline bool OptionTextHook(ThreadStruct &, const char *longName, sstring &out) {
  auto found = options.find(longName);
  if (found == options.end()) return false;
  out = found->second.c_str();
  return true;
}

inline bool OptionLongHook(ThreadStruct &, const char *longName, long &out) {
  auto found = options.find(longName);
  if (found == options.end()) return false;
  out = std::stol(found->second);
  return true;
}

// One GlobalsStruct and ThreadStruct. The profile record belongs to a later
// subsystem; the context only carries its address, so opaque storage serves.
class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHooks = hooks;
    savedCoreHooks = hooks;
    dictionary.clear();
    options.clear();
    globals = std::make_unique<GlobalsStruct>(&Config());
    ts = std::make_unique<ThreadStruct>(*globals, Config());
    ASSERT_FALSE(ts->errorOccurred);
  }

  void TearDown() override {
    ts.reset();
    globals.reset();
    hooks = savedHooks;
    hooks = savedCoreHooks;
  }

  // Registers the stand-in dictionary and expander.
  void UseDictionary() {
    hooks.GetLanguageModuleVariable_E = LookUp;
    hooks.ProcessDocPage_E = Expand;
  }

  // Registers the stand-in option table.
  void UseOptions() {
    hooks.GetOptionText = OptionTextHook;
    hooks.GetOptionLong = OptionLongHook;
  }

  std::string ErrorText() { return ErrorStreamText(*ts); }

  ConfigStruct &Config() { return *reinterpret_cast<ConfigStruct *>(configStorage); }

  alignas(std::max_align_t) unsigned char configStorage[64] = {};
  std::unique_ptr<GlobalsStruct> globals;
  std::unique_ptr<ThreadStruct> ts;
  CoreHooks savedHooks;
  CoreHooks savedCoreHooks;
};

}  // namespace format_date_test
