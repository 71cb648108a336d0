// CommandLogSource reads the standard output of a command that the
// administrator configured (run through the shell as written: running it
// is the job), and StdinLogSource reads the process's standard input.  Each
// is one stream of the seen-data check, also when it follows other sources.
// A command that ends with a failure status (or by a signal) has not given
// its whole log: the read that meets the end of its output fails with an
// error naming it.
//
// The command starts at the first read, not at Open_E, so that listing the
// names of a source (which opens it) never runs it.  Both are used by one
// thread at a time; the command runs as a child process until Close.
#pragma once

#include <cstdio>

#include "core/sstring.h"
#include "logsource/log_source.h"

class CommandLogSource : public LogSource {
 public:
  CommandLogSource(ThreadStruct &ts, const char *command, bool updateRun);
  ~CommandLogSource() override;

  void Open_E() override;
  unsigned long ReadRaw_E(LogSourceStreamState &record, char *buffer, unsigned long length) override;
  // Waits for the command (pclose) when it was started.
  bool Close() override;
  void AddSourceNames_E() override;
  sstring ReadingMessage_E() override;
  int64_t LatestModificationTime_E() override { return 0; }
  sstring ProgressBarTitle_E() override;
  const char *CurrentSourceName() override { return "command"; }
  double TotalSize_E() override { return -1; }
  // The output has ended when the command has: its last line is whole.
  bool CurrentStreamComplete() override { return true; }

  sstring command;
  FILE *pipe = nullptr;   // read end of the pipe from the command; null until it starts
  bool opened = false;    // Open_E has run since the last Close
  bool finished = false;  // the command's output has ended and the command was awaited
};

class StdinLogSource : public LogSource {
 public:
  StdinLogSource(ThreadStruct &ts, bool updateRun);

  void Open_E() override;
  // Sets endOfData at the end of standard input.
  unsigned long ReadRaw_E(LogSourceStreamState &record, char *buffer, unsigned long length) override;
  // Standard input stays open.
  bool Close() override;
  void AddSourceNames_E() override;
  sstring ReadingMessage_E() override;
  int64_t LatestModificationTime_E() override { return 0; }
  sstring ProgressBarTitle_E() override;
  const char *CurrentSourceName() override { return "stdin"; }
  double TotalSize_E() override { return -1; }
  bool CurrentStreamComplete() override { return true; }

  bool begun = false;  // the stream has begun since Open_E
};
