// A profile for the log-processing tests, on the log-format tests' context
// (the option table, the defaults, the dictionary, the log formats and a
// stand-in database that only keeps the database-field list), with the log
// filters, log sources and log processing of this build registered.
//
// The steps of log processing built after the line reader and the pipeline
// stand in here: the parsing pass (the log format's expression, then the
// log parsing filters) and the log-filter pass (the log filters) run as
// the pipeline needs them, and every entry that reaches the database is
// recorded (its line and the values of the fields a test names) instead of
// being marked.  The database seams of the run record their calls.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/sstring.h"
#include "fixtures/test_files.h"
#include "logformat/logformat_fixture.h"
#include "logsource/log_source.h"
#include "processing/log_entry.h"
#include "processing/read_log.h"

namespace processing_test {

using test_files::Exists;
using test_files::ReadFile;
using test_files::TempDir;
using test_files::WriteFile;

// One entry that reached the database.
struct MarkedEntry {
  std::string line;
  std::vector<std::string> fields;  // the values of ProcessingContext::recorded
  long filterResult = 0;
};

// What the stand-ins saw; cleared when a context is made.
struct Recorder {
  std::vector<MarkedEntry> marked;
  std::vector<std::string> recordedFields;  // field names whose values are recorded
  std::map<std::string, int> calls;
};
Recorder &Recorded();

// A source that delivers a text in reads of at most `chunk` bytes.
class TextLogSource : public LogSource {
 public:
  TextLogSource(ThreadStruct &ts, std::string text, unsigned long chunk);
  void Open_E() override;
  unsigned long ReadRaw_E(LogSourceStreamState &state, char *buffer, unsigned long length) override;
  bool Close() override { return true; }
  void AddSourceNames_E() override {}
  sstring ReadingMessage_E() override { return "Reading test text"; }
  int64_t LatestModificationTime_E() override { return 0; }
  sstring ProgressBarTitle_E() override { return "test"; }
  const char *CurrentSourceName() override { return "test.log"; }
  double TotalSize_E() override { return static_cast<double>(text_.size()); }
  // The text is all there is, as a command's output: its last line ends
  // with it.
  bool CurrentStreamComplete() override { return true; }

 private:
  std::string text_;
  unsigned long chunk_;
  size_t position_ = 0;
};

class ProcessingContext {
 public:
  ProcessingContext();
  ~ProcessingContext();
  ProcessingContext(const ProcessingContext &) = delete;
  ProcessingContext &operator=(const ProcessingContext &) = delete;

  ThreadStruct &ts() { return base_.ts(); }
  ConfigStruct &config() { return base_.config(); }
  GlobalsStruct &globals() { return base_.globals(); }
  const std::string &info() const { return base_.info(); }

  // Reads configuration text and refreshes the option copies; the log
  // fields' dependants are rebuilt.  The test fails on an error.
  void Set(const std::string &text);
  // Log fields from rows of "name type index subindex" (whitespace mode
  // unless the profile sets a separator); every field also gets a database
  // field unless it is derived.
  void Fields(const std::vector<std::string> &rows);
  // The number of the log field of that name, -1 for none.
  long FieldNum(const std::string &name);
  // Records these fields of every marked entry.
  void Record(const std::vector<std::string> &names);

  // A pooled entry reset with line.
  LogEntry &Entry(const std::string &line);
  // The value of a field as the filters see it ("" and the test fails on
  // an error).
  std::string Field(LogEntry &entry, const std::string &name);

  // Runs the line reader over text delivered in reads of chunk bytes, as a
  // build run makes it (the pool filled, the database seams recording).
  // Returns the error text ("" for none).
  std::string ReadText(const std::string &text, unsigned long chunk = 65536, bool detect = false);
  // Runs ReadLog_E over the profile's log sources; the error text.
  std::string ReadLog(bool build, bool update);
  // The lines of the entries marked so far.
  std::vector<std::string> MarkedLines();
  // Field n (in Record order) of every marked entry.
  std::vector<std::string> MarkedField(size_t n);

  std::string TakeError();
  std::string Param(const char *name) { return base_.Param(name); }
  // Collects the output of the verbose letters given (mask bits).
  void Trace(unsigned long mask);
  std::string TraceText();

 private:
  logformat_test::Context base_;
  std::ostringstream trace_;
  std::ostream *savedOutput_ = nullptr;
};

}  // namespace processing_test
