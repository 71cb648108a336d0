// A profile for the program-control tests: a ConfigStruct with the option
// table and the built-in defaults, its GlobalsStruct and a ThreadStruct,
// working on an information directory of its own under /tmp that is removed
// at the end.  Everything the tests need is inline, so the folder needs no
// support file.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "control/default_structured_options.h"
#include "control/init.h"
#include "control/task_log.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "fixtures/stand_in_readers.h"
#include "fixtures/test_files.h"
#include "language/language_hooks.h"
#include "net/net_hooks.h"
#include "net/smtp.h"
#include "options/option_catalogue.h"
#include "options/post_config.h"
#include "reports/view.h"

namespace control_test {

// The registrations main makes at start-up, once per test process.
inline void RegisterEverything() {
  static bool done = false;
  if (done) return;
  done = true;
  InitializeTrueGlobals();
  RegisterConfigHooks();
  RegisterOptionCatalogue();
  RegisterLanguageHooks();
  RegisterNetworkingHooks();
  RegisterInitHooks();
  taskLogHooks.SendSMTPEmailMessage_E = SendSMTPEmailMessage_E;
  // Plug-ins and profiles carry views.
  RegisterViewHooks();
  // The structured options whose readers belong to subsystems not linked
  // into these tests consume their words, which is all the defaults need.
  stand_in_readers::RegisterWhereMissing();
  RegisterEmptyStructuredOptionWriters();
}

using test_files::Exists;
using test_files::Lines;
using test_files::Mode;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

// The pieces of text between tabs (a text ending in a tab gives an empty
// last piece).
inline std::vector<std::string> TabFields(const std::string &line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// A profile with the option table and the built-in defaults read, working on
// the information directory info() (ending in "/").
class ControlContext {
 public:
  ControlContext() {
    RegisterEverything();
    configStruct_ = new ConfigStruct();
    globals_ = new GlobalsStruct(configStruct_);
    ts_ = new ThreadStruct(*globals_, *configStruct_);
    info_ = dir_.path() + "/";
    SetLogAnalysisInfoDirectory(info_.c_str());
    SetDefaultConfigFilename((info_ + "DefaultConfig").c_str());
    ConfigInit(*ts_);
    ConfigDefaults_E(*ts_);
    EXPECT_FALSE(ts_->errorOccurred) << ErrorStreamText(*ts_);
    CopyConfigToGlobals_E(*ts_);
    EXPECT_FALSE(ts_->errorOccurred) << ErrorStreamText(*ts_);
  }
  ~ControlContext() {
    ClearViews_E(*globals_);
    delete configStruct_->views;
    configStruct_->views = nullptr;
    quarvel_free(configStruct_->pieChartColors);
    configStruct_->pieChartColors = nullptr;
    delete ts_;
    delete globals_;
    delete configStruct_;
    SetLogAnalysisInfoDirectory("");
    SetDefaultConfigFilename("");
  }
  ControlContext(const ControlContext &) = delete;
  ControlContext &operator=(const ControlContext &) = delete;

  ThreadStruct &ts() { return *ts_; }
  ConfigStruct &config() { return *configStruct_; }
  GlobalsStruct &globals() { return *globals_; }
  // The information directory, ending in "/".
  const std::string &info() const { return info_; }

  // Reads configuration text over the profile and refreshes the copies.
  void Set(const char *text) {
    ReadConfigString_E(*ts_, text, "(test)", ConfigTypeInternal);
    ASSERT_FALSE(ts_->errorOccurred) << ErrorStreamText(*ts_);
    CopyConfigToGlobals_E(*ts_);
    ASSERT_FALSE(ts_->errorOccurred) << ErrorStreamText(*ts_);
  }
  // The text on the error stream, and the error cleared.
  std::string TakeError() {
    std::string text = ErrorStreamText(*ts_);
    ResetErrorStream(*ts_);
    return text;
  }
  std::string Param(const char *name) {
    sstring value;
    GetLanguageModuleLocalVariable(*ts_, name, value);
    return value.c_str();
  }

 private:
  TempDir dir_;
  std::string info_;
  ConfigStruct *configStruct_;
  GlobalsStruct *globals_;
  ThreadStruct *ts_;
};

}  // namespace control_test
