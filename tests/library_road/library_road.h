// The built-in log-format library on the real road: the whole program in
// this test's process (every seam registered as quarvel registers them)
// detects each sample's format with the log-reading run and makes the
// profile from the plug-in as the wizard makes it; the real quarvel builds
// the database; the program reads the database's items back.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "e2e/info_dir_fixture.h"
#include "fixtures/logformat_samples.h"
#include "fixtures/test_files.h"

namespace library_road {

using logformat_samples::Expectation;

// A fresh information directory with its Configs folder, removed at the
// end; its path ends in "/".
class InfoDirectory {
 public:
  InfoDirectory();
  const std::string &path() const { return path_; }

 private:
  test_files::TempDir dir_;
  std::string path_;
};

// The real quarvel on profile NAME of the information directory INFO:
// "-rfcf NAME" followed by the words.
e2e_info::RunResult RunOnProfile(const std::string &info, const std::string &name,
                                 const std::vector<std::string> &words);

// A plug-in of the catalogue.
struct Plugin {
  std::string name, label, category;
};

// One profile of the program over an information directory; the catalogue
// of plug-ins is loaded once and handed on from profile to profile.
class Program {
 public:
  explicit Program(const std::string &info);
  ~Program();
  Program(const Program &) = delete;
  Program &operator=(const Program &) = delete;

  // A fresh profile (the built-in defaults), keeping the catalogue.
  void Reset();
  ThreadStruct &ts() { return *ts_; }
  ConfigStruct &config() { return *config_; }
  GlobalsStruct &globals() { return *globals_; }
  const std::string &info() const { return info_; }
  // The error text ("" when none), and the error cleared.
  std::string TakeError();
  // Reads configuration text into the profile and copies its options;
  // false (and the error in problem) when that fails.
  bool Read(const std::string &text, std::string &problem);
  // The catalogue's plug-ins, by file name.
  const std::map<std::string, Plugin> &Plugins();

 private:
  void Make();
  void Release();
  std::string info_;
  ConfigStruct *config_ = nullptr;
  GlobalsStruct *globals_ = nullptr;
  ThreadStruct *ts_ = nullptr;
  std::map<std::string, Plugin> plugins_;
};

// Whether only the appliance vendor's edition installs the plug-in (its
// sample is read by the detection test of that edition).
bool ApplianceOnly(const std::string &name);

// The candidates of a detection run of the log-reading run over the log.
struct Detected {
  std::vector<std::string> formats, syslogFormats;
  std::string problem;
};
Detected DetectFormat(Program &program, const std::string &log);

// Makes the profile NAME (in Configs) for a log as the wizard makes it:
// the detection run over the log (which reads its format lines), the
// syslog plug-in and then the plug-in applied, the measures the plug-in
// supports, the log source and a database directory of its own.  So that
// every expected value is seen, each field the expectations name is kept
// in the database down to its leaves: a database field of the plug-in
// keeps its levels and its leaf items, and a field without one gets a
// database field of its own.  "" or what went wrong.
std::string MakeProfile(Program &program, const std::string &log, const Plugin &plugin,
                        const Plugin *syslogBase, const Expectation &expectation, const std::string &name);

// The items of every database field of the built profile NAME, read by the
// program: field name -> item texts.  problem says what went wrong.
std::map<std::string, std::set<std::string>> DatabaseItems(const std::string &info, const std::string &name,
                                                           std::string &problem);

}  // namespace library_road
