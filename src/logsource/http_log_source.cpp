/*
 * Reads one log file over HTTP as a single stream for the block reader in the base class. Open_E
 * probes for the file on one connection and then makes a second, on which BeginFile_E sends the
 * real request at the first ReadRaw_E. From then on ReadRaw_E takes bytes through ReadOpenFile_E,
 * either from the session or from a local copy, until fileAtEnd is set. The flags fileTaken,
 * fileOpen and fileAtEnd carry this progress from one call to the next.
 */
#include "logsource/http_log_source.h"

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "logsource/log_source_hooks.h"
#include "net/http_session.h"
#include "net/net_trace.h"

HTTPLogSource::HTTPLogSource(ThreadStruct &owner, const char *hostText, const char *pathText, bool updateRun)
    : LogSource(owner), host(hostText ? hostText : ""), path(pathText ? pathText : "") {
  state.updateRun = updateRun ? 1 : 0;
}

HTTPLogSource::~HTTPLogSource() {
  DropSession();
}

void HTTPLogSource::DropSession() {
  if (session) session->Close();
  delete session;
  session = nullptr;
}

void HTTPLogSource::Connect_E() {
  DropSession();
  session = new HTTPSession(ts, host.c_str());
  CHECK_E_VOID(ts);
}

void HTTPLogSource::Open_E() {
  ResetBlockReader();
  copy.Remove();
  sourceNames.clear();
  AddSourceNames_E();
  CHECK_E_VOID(ts);
  // The check left the body unread; the transfer gets a connection of its
  // own.
  Connect_E();
  CHECK_E_VOID(ts);
  fileOpen = 0;
  fileAtEnd = false;
}

void HTTPLogSource::AddSourceNames_E() {
  Connect_E();
  CHECK_E_VOID(ts);
  session->OpenFile_E(path.c_str());
  CHECK_E_VOID(ts);
  if (!session->notFound) sourceNames.push_back(path);
  DropSession();
}

// During a download the copy is not yet open for reading, so the bytes come from the session; once
// it is open, the same call reads the decompressed copy.
unsigned long HTTPLogSource::ReadOpenFile_E(char *buffer, unsigned long length) {
  if (copy.reader.IsOpen()) {
    unsigned long n = copy.reader.Read_E(ts, buffer, length);
    CHECK_E(ts, 0);
    return n;
  }
  unsigned long n = session->ReadFromOpenFile_E(buffer, length);
  CHECK_E(ts, 0);
  return n;
}

void HTTPLogSource::BeginFile_E(LogSourceStreamState &record) {
  long slash = path.rfind('/');
  // The slash stays in the name: "/logs/a.log" is listed and matched as "/a.log".
  sstring name = slash < 0 ? path : path.substr(static_cast<unsigned long>(slash));
  if (ts.config->skip_processed_filenames_on_update && record.updateRun) {
    bool seen = AlreadyProcessedFile(ts, name);
    CHECK_E_VOID(ts);
    // fileOpen is still 0 here, so the loop in ReadRaw_E finds fileTaken set and ends the data.
    if (seen) return;
  }
  ProcessingFile(ts, name);
  CHECK_E_VOID(ts);
  if (!session) {
    Connect_E();
    CHECK_E_VOID(ts);
  }
  session->OpenFile_E(path.c_str());
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM", InertText(path));
  CHECK_E_VOID(ts);
  const char *label = ProcessDocPage_E(ts, "{TASK_PROCESSING_FILE}");
  CHECK_E_VOID(ts);
  LogSourceSetMinorTaskLabel_E(ts, label ? label : "");
  CHECK_E_VOID(ts);
  CheckGlobalDateFilenameRegexp_E(ts, name);
  CHECK_E_VOID(ts);
  if (session->notFound) {
    RaisePlain(ts, "No such file " + path + " on HTTP server " + host + "\n", __FILE__, __LINE__);
    return;
  }
  fileOpen = 1;
  fileAtEnd = false;
  NoteFileBegun_E(ts, path);
  CHECK_E_VOID(ts);
  LogFileReader::Kind kind = LogFileReader::KindOf(path);
  if (kind != LogFileReader::kPlain) {
    copy.Download_E(
        ts, path, [this](char *block, unsigned long size) { return ReadOpenFile_E(block, size); }, false);
    CHECK_E_VOID(ts);
    session->CloseFile_E();
    if (!copy.OpenForReading_E(ts, "HTTP")) return;
  }
  // Makes Read_E check the first block against the seen-data records.
  record.bytesInStream = 0;
  record.newStream = 1;
  record.checkPending = 1;
}

unsigned long HTTPLogSource::ReadRaw_E(LogSourceStreamState &record, char *buffer, unsigned long length) {
  for (;;) {
    if (fileOpen) {
      if (!fileAtEnd) {
        unsigned long n = ReadOpenFile_E(buffer, length);
        CHECK_E(ts, 0);
        if (n > 0) return n;
        fileAtEnd = true;
      }
      // The file stays open at this point: ReadBlock_E next asks CurrentStreamComplete, which
      // needs the copy still active. A later call without the flag closes it.
      if (record.stopAtStreamEnd) return 0;
      if (copy.Active())
        copy.Remove();
      else
        session->CloseFile_E();
      fileOpen = 0;
      LogSourceSetMinorTaskLabel_E(ts, "");
      CHECK_E(ts, 0);
    }
    if (fileTaken) {
      endOfData = 1;
      return 0;
    }
    // Set before the file is begun, so that a skipped file is not tried again on the next turn.
    fileTaken = 1;
    BeginFile_E(record);
    CHECK_E(ts, 0);
  }
}

bool HTTPLogSource::Close() {
  if (closed) return true;
  DropSession();
  copy.Remove();
  closed = 1;
  return true;
}
