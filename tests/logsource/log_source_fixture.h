// Shared pieces of the log-source tests: a profile with the built-in
// defaults, its own information and database directories and the log
// sources registered (with program control's progress display); recorders
// of the database's list of processed files and of the ".csv" marks; one log-reading run as the log
// reader makes it; small real log files, plain and compressed; and the FTP
// (pyftpdlib) and HTTP (Python's http.server) servers on loopback.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/init_fixture.h"
#include "core/sstring.h"
#include "fixtures/test_files.h"
#include "logsource/log_source.h"
#include "net/net_test_fixture.h"

namespace logsource_test {

using test_files::Exists;
using test_files::Mode;
using test_files::ReadFile;
using test_files::WriteFile;
using Dir = test_files::TempDir;

// What the recorders of the seams saw.
struct SeamRecord {
  int csvFiles = 0;
  sstring processedFilenames;  // the database's list
};
SeamRecord &Seams();

// A profile for one test: the defaults read, database_directory set to a
// directory of its own, no progress pages, the recorders emptied.
class SourceContext {
 public:
  SourceContext();
  ~SourceContext();
  SourceContext(const SourceContext &) = delete;
  SourceContext &operator=(const SourceContext &) = delete;

  ThreadStruct &ts() { return control_->ts(); }
  ConfigStruct &config() { return control_->config(); }
  const std::string &info() const { return control_->info(); }
  // The database directory, ending in "/".
  const std::string &database() const { return database_; }
  std::string SeenDataFile() const { return database_ + "seendata"; }

  // Reads configuration text into the profile (failing the test on error).
  void Set(const std::string &text);
  // Sets log_source_url to these lines, written as the profile writer does.
  void SetSources(const std::string &lines);

  // One log-reading run over the configured sources: every byte delivered,
  // and the seen data written afterwards (not after an error, which stays
  // set).  block is the length of every read.
  std::string Run(bool update, unsigned long block = 65536);
  // The seen data is read again from its file by the next run, as in a new
  // process.
  void NewProcess();

  std::string TakeError();
  std::string Param(const char *name) { return control_->Param(name); }

 private:
  std::unique_ptr<control_test::ControlContext> control_;
  Dir databaseDir_;
  std::string database_;
};

// Reads a source the way the log reader does: Open_E, then Read_E of block
// bytes until it returns 0, then Close.  Stops at an error.
std::string ReadAll(ThreadStruct &ts, LogSource &source, unsigned long block = 65536);

// n log lines, each different from every other (numbered from first).
std::string LogLines(int n, int first = 0);

// Compressed copies of text.
void WriteGzip(const std::string &path, const std::string &text);
void WriteBzip2(const std::string &path, const std::string &text);
void WriteZip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &members);

// The standard error of the process while it lives: the run's messages
// (the thread's output stream writes there).
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  std::string Text() const;

 private:
  std::streambuf *saved_;
  std::unique_ptr<std::stringbuf> captured_;
};

// Standard input taken from a file while it lives.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string &path);
  ~StdinFrom();

 private:
  int saved_;
};

// The FTP server of the networking tests over root (user "quarvel",
// password "s3cret"), and Python's http.server over a directory.
bool StartFTPServer(ServerProcess &server, const std::string &root);
bool StartHTTPServer(ServerProcess &server, const std::string &root, int &port);
inline constexpr char kFTPUser[] = "quarvel";
inline constexpr char kFTPPassword[] = "s3cret";

#define SKIP_WITHOUT_PYFTPDLIB() \
  if (!PythonHasModule("pyftpdlib")) GTEST_SKIP() << "python3-pyftpdlib is not installed"

}  // namespace logsource_test
