// A profile for the configuration tests: a ConfigStruct with a small option
// catalogue of its own (one option of each kind, global, protected, path
// and command options), its GlobalsStruct and a ThreadStruct.  While a
// ConfigTest runs, a small dictionary with the English texts of the
// configuration messages and an expander of {NAME} references stand in for
// the language subsystem, so that messages can be compared whole.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"

class ConfigCommand;

struct TestProfile {
  // withCatalogue: the test catalogue is in the option table.
  explicit TestProfile(bool withCatalogue = true);
  ~TestProfile();
  TestProfile(const TestProfile &) = delete;
  TestProfile &operator=(const TestProfile &) = delete;

  ThreadStruct &ts() { return *thread; }
  ConfigStruct &config() { return *configStruct; }
  GlobalsStruct &globals() { return *globalsStruct; }
  ConfigCommand *Command(const char *longName);
  // The first parameter of the option as configuration text (long form).
  std::string Value(const char *longName, size_t index = 0);

  ConfigStruct *configStruct;
  GlobalsStruct *globalsStruct;
  ThreadStruct *thread;
};

// The text that the test reader of log_source_url keeps.
std::string &LogSourcesText();
// Registers a reader and a writer of log_source_url ("lsu") that keep its
// one word in LogSourcesText(), so that it can be read and written whole.
void RegisterWordLogSources();

// Appends the test catalogue to the option table of ts.config.
void AddTestCatalogue(ThreadStruct &ts);

// The pending error as the user would read it (the error stream expanded
// with the test dictionary), and the error cleared; "" when there is none.
std::string TakeError(ThreadStruct &ts);

// Saves and restores the hook tables; registers the test dictionary.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh directory for the test, removed afterwards; also made the
  // information directory (with a trailing "/").
  std::string MakeInfoDirectory();

  CoreHooks savedHooks;
  ConfigHooks savedConfigHooks;
  std::string infoDirectory;
  sstring savedInfoDirectory, savedDefaultConfig;
};
