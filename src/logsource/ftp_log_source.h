// FTPFileLogSource: logs in to an FTP server, changes to a remote
// directory, lists it and reads every file whose name matches a file name,
// a wildcard pattern or a regular expression.  Plain files are streamed
// from the data connection; compressed ones (".zip", ".gz", ".bz", ".bz2")
// are first downloaded whole into TempLogs and read from that copy, which
// is removed once read.  Every file is one stream of the seen-data check.
//
// The password is sent only in the login exchange and never written to any
// output, trace or message.  A transfer that stalls or breaks off is an
// error naming the file.  The source owns its session and copy and is used
// by one thread at a time.
#pragma once

#include "core/sstring.h"
#include "logsource/grep_log_source.h"
#include "logsource/log_source.h"
#include "logsource/temp_log_copy.h"

class FTPSession;

class FTPFileLogSource : public LogSource {
 public:
  // Test the thread's error flag afterwards (the file-name part is
  // compiled here).
  FTPFileLogSource(ThreadStruct &ts, const char *host, const char *user, const char *password,
                   const char *directory, const char *filePattern, bool regexp, bool updateRun);
  ~FTPFileLogSource() override;

  // Connects, logs in, changes directory and lists the matching files.
  void Open_E() override;
  unsigned long ReadRaw_E(LogSourceStreamState &record, char *buffer, unsigned long length) override;
  // QUIT (a failure is reported and leaves the source open) and removal of
  // the local copy.
  bool Close() override;
  void AddSourceNames_E() override;
  sstring ReadingMessage_E() override { return "Getting data by FTP from " + host; }
  int64_t LatestModificationTime_E() override { return 0; }
  sstring ProgressBarTitle_E() override { return "Getting data by FTP from " + host; }
  // The name of the file being read.
  const char *CurrentSourceName() override { return fileName.c_str(); }
  double TotalSize_E() override { return -1; }
  // A compressed file, read from its whole copy, is complete; a plain one
  // may still be being written on the server.
  bool CurrentStreamComplete() override { return copy.Active(); }

  sstring host;  // optionally with ":" and a port
  sstring user;
  sstring password;
  sstring directory;
  sstring filePattern;  // the configured file-name part
  FilePattern pattern;
  int matchCount = 0;
  long fileIndex = -1;
  int fileOpen = 0;
  bool fileAtEnd = false;
  sstring fileName;  // the file being read
  FTPSession *session = nullptr;
  TempLogCopy copy;  // the local copy of a compressed file

 private:
  // A fresh session: connected, logged in and in the remote directory.
  void Connect_E();
  void DropSession();
  // Reads the open file or its copy.
  unsigned long ReadOpenFile_E(char *buffer, unsigned long length);
  // Ends the file being read (and, after a copy, logs in afresh).
  void FinishFile_E();
  // Starts the file at fileIndex; false when the server refused it.
  bool BeginFile_E(LogSourceStreamState &record);
};
