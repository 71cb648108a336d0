// A profile for the log-format tests: a ConfigStruct with the option table
// and the built-in defaults, its GlobalsStruct and a ThreadStruct, working
// on an information directory of its own under /tmp that is removed at the
// end, with the dictionary loaded.
//
// The subsystems above the log formats are not registered in these tests,
// so the fixture stands in for the parts of them that the program has and
// the log formats call: the statistics database (a DatabaseInfo that only
// holds the database-field list and an initialised flag), the readers of the
// log filters, the cross-reference groups and the log sources (which consume
// their blocks), the tokenizer's index map, the filters' use of fields
// (`filterFields`), the page output (kept in `page`) and the form variables
// (`formVariables`).  Each stand-in counts its calls in `calls`.  The views
// are kept by the program's own keeper; the parts that the program does not
// have yet (the help links of the option pages, the subviews of the report
// pages) stay empty, as in quarvel.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/globals.h"
#include "core/sstring.h"
#include "core/thread_struct.h"
#include "fixtures/test_files.h"

class DatabaseFieldInfo;
class LogFieldInfo;

namespace logformat_test {

using test_files::Exists;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

// What the stand-ins record; cleared when a context is made.
struct StandInRecord {
  std::map<std::string, int> calls;  // stand-in name -> number of calls
  std::string page;                  // text written to the page
  std::map<std::string, std::string> formVariables;
  std::set<std::string> filterFields;     // names the filters use
  std::set<std::pair<long, long>> xrefs;  // cross-referenced field pairs
};
StandInRecord &Record();

// A profile over a fresh information directory.
class Context {
 public:
  Context();
  ~Context();
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;

  ThreadStruct &ts() { return *ts_; }
  ConfigStruct &config() { return *config_; }
  GlobalsStruct &globals() { return *globals_; }
  // The information directory, ending in "/", and its LogFormats folder.
  const std::string &info() const { return info_; }
  std::string formats() const { return info_ + "LogFormats/"; }

  // Reads configuration text (internal) and refreshes the option copies;
  // the test fails on an error.
  void Set(const std::string &text);
  // Reads configuration text of the given type; the error, if any, is left.
  void Read(const std::string &text, int type);
  // The error text (empty when none), and the error cleared.
  std::string TakeError();
  // A local dictionary variable (PARAM1 ...), "" when unset.
  std::string Param(const char *name);
  std::string Option(const char *longName);

  std::vector<LogFieldInfo *> &LogFields();
  std::vector<DatabaseFieldInfo *> &DatabaseFields();
  // The log field of that name, null when there is none.
  LogFieldInfo *Field(const std::string &name);
  // The names of the log fields that are neither derived nor the visitor
  // id, in list order.
  std::vector<std::string> OwnFieldNames();
  std::vector<std::string> DatabaseFieldNames();

  // Writes a plug-in file into LogFormats (made when missing).
  void WritePlugin(const std::string &name, const std::string &text);
  // Makes the candidate lists of a detection run and offers the lines, the
  // first as line 0; the test fails on an error.
  void Detect(const std::vector<std::string> &lines);
  std::vector<std::string> Candidates();
  std::vector<std::string> SyslogCandidates();

 private:
  TempDir dir_;
  std::string info_;
  ConfigStruct *config_;
  GlobalsStruct *globals_;
  ThreadStruct *ts_;
};

}  // namespace logformat_test
