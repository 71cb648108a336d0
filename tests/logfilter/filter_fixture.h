// A profile for the log-filter tests: the option table, the built-in English
// dictionary, log fields of the test's choosing, and log entries whose
// fields are split from the line by blanks (field n is the column the test
// gives it) or derived from another field ("derived(" + source + ")").
//
// Log fields are plain test records handed to the configuration as opaque
// LogFieldInfo pointers through the configuration hooks, so the tests need
// no log-format code.  Collected entries accepted by a statement are
// recorded (their fields at that moment) instead of being processed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "fixtures/test_files.h"
#include "language/language_hooks.h"
#include "logfilter/log_filter.h"
#include "logfilter/logfilter_hooks.h"
#include "processing/log_entry.h"

struct TestLogField {
  std::string name;
  std::string type = "flat";
  long column = 0;   // 1 and up: the blank-separated column of the line
  long source = -1;  // a derived field: computed from this field
  long secondSource = -1;
};

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ThreadStruct &ts() { return *thread; }

  // Appends a log field; returns its number.
  long AddField(const std::string &name, const std::string &type = "flat", long column = 0, long source = -1);
  // A new entry holding line (owned by the test).
  LogEntry &Entry(const std::string &line);
  // The value of a field as the filters see it.
  std::string Field(LogEntry &entry, long field);
  // A filter of the sixteen words (type first); the words not given keep
  // the defaults of a new filter.
  LogFilter *MakeFilter(const std::vector<std::string> &words);
  // The same filter appended to a list.
  LogFilter *AddFilter(const std::vector<std::string> &words, bool parsing = false);
  // Runs filter on entry (position 0), expecting no error.
  LogFilterResult Run(LogFilter &filter, LogEntry &entry);
  // Runs filter on entry and gives the error message as a user reads it ("" when none).
  std::string RunForError(LogFilter &filter, LogEntry &entry);
  // Reads configuration text as a profile file would hold it.
  void ReadConfig(const std::string &text, ConfigurationType type = ConfigTypeFile);
  // Hands the words of text to the reader of log_filters or
  // log_parsing_filters directly (the option name first).
  void ReadFilterOption(const std::string &text, ConfigurationType type = ConfigTypeFile);
  // The pending error as the user would read it, and the error cleared; ""
  // when there is none.
  std::string TakeError();
  // A language variable ("(unset)" when it is not set locally).
  std::string Local(const char *name);
  // Turns filter traces on (verbose letter f) and collects the output.
  void TraceFilters();
  // The trace written so far (the message separators removed).
  std::string Trace();

  // Fields of every collected entry handed on for processing, in order.
  struct Accepted {
    std::vector<std::string> fields;
    long filterResult;
  };
  static std::vector<Accepted> &AcceptedEntries();

  test_files::TempDir directory;
  ConfigStruct *config = nullptr;
  GlobalsStruct *globals = nullptr;
  ThreadStruct *thread = nullptr;
  std::vector<std::unique_ptr<LogEntry>> entries;

 private:
  CoreHooks savedHooks;
  ConfigHooks savedConfigHooks;
  LanguageHooks savedLanguageHooks;
  LogFilterHooks savedFilterHooks;
  LogEntryFieldHooks savedFieldHooks;
  std::ostringstream traceText;
  std::ostream *savedOutput = nullptr;
};
