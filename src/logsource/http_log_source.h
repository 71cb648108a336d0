// HTTPLogSource: fetches one log file with an HTTP GET.  A plain file is
// streamed from the connection; a compressed one (".zip", ".gz", ".bz",
// ".bz2") is first downloaded whole into TempLogs and read from that copy,
// which is removed once read.  The file is one stream of the seen-data
// check; the source reads it once in its life.  A body that ends early or
// stalls is an error.  The source owns its session and copy and is used by
// one thread at a time.
#pragma once

#include "core/sstring.h"
#include "logsource/log_source.h"
#include "logsource/temp_log_copy.h"

class HTTPSession;

class HTTPLogSource : public LogSource {
 public:
  // Only stores its arguments.
  HTTPLogSource(ThreadStruct &ts, const char *host, const char *path, bool updateRun);
  ~HTTPLogSource() override;

  // Checks that the server has the file, then connects afresh for the
  // transfer.  A file the server does not have is no error here.
  void Open_E() override;
  unsigned long ReadRaw_E(LogSourceStreamState &record, char *buffer, unsigned long length) override;
  bool Close() override;
  // Requests the file; appends the path when the server has it.
  void AddSourceNames_E() override;
  sstring ReadingMessage_E() override { return "Getting data by HTTP from " + host; }
  int64_t LatestModificationTime_E() override { return 0; }
  sstring ProgressBarTitle_E() override { return "Getting data by HTTP from " + host; }
  const char *CurrentSourceName() override { return path.c_str(); }
  double TotalSize_E() override { return -1; }
  // A compressed file, read from its whole copy, is complete; a plain one
  // may still be being written on the server.
  bool CurrentStreamComplete() override { return copy.Active(); }

  sstring host;  // optionally with ":" and a port
  sstring path;  // as sent in the request line
  int fileOpen = 0;
  int fileTaken = 0;  // the one file has been started
  bool fileAtEnd = false;
  HTTPSession *session = nullptr;
  TempLogCopy copy;

 private:
  void Connect_E();
  void DropSession();
  unsigned long ReadOpenFile_E(char *buffer, unsigned long length);
  void BeginFile_E(LogSourceStreamState &record);
};
