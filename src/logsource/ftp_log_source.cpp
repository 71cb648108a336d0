/*
 * Reads the matching files of a remote FTP directory one after another, as one sequence of
 * streams. Open_E connects, lists the directory and puts fileIndex before the first name;
 * ReadRaw_E then steps through sourceNames, with BeginFile_E and FinishFile_E around the reads of
 * each file. A plain file comes straight from the session, while a compressed one is first copied
 * to local disk and read from there, after which a new session is made. The session, the copy and
 * the fileOpen and fileAtEnd flags carry the state between calls.
 */
#include "logsource/ftp_log_source.h"

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "logsource/log_source_hooks.h"
#include "net/ftp_session.h"
#include "net/net_trace.h"
#include "net/socket.h"

namespace {

sstring CGIVariable(ThreadStruct &ts, const char *name) {
  // A hook, when set, replaces the variable table altogether. A missing variable and an empty one
  // look the same to the caller.
  if (hooks.GetCGIVar) return hooks.GetCGIVar(ts, name);
  if (!ts.globals->cgiVariables) return sstring();
  auto found = ts.globals->cgiVariables->find(name);
  return found == ts.globals->cgiVariables->end() ? sstring() : found->second;
}

void Trace(ThreadStruct &ts, const sstring &line) {
  NetTrace(ts, OutputTypeNetwork, line);
}

bool IsCompressedName(const sstring &name) {
  return LogFileReader::KindOf(name) != LogFileReader::kPlain;
}

}  // namespace

FTPFileLogSource::FTPFileLogSource(ThreadStruct &owner, const char *hostText, const char *userText,
                                   const char *passwordText, const char *directoryText, const char *filePart,
                                   bool regexp, bool updateRun)
    : LogSource(owner),
      host(hostText ? hostText : ""),
      user(userText ? userText : ""),
      password(passwordText ? passwordText : ""),
      directory(directoryText ? directoryText : ""),
      filePattern(filePart ? filePart : "") {
  state.updateRun = updateRun ? 1 : 0;
  pattern.Compile_E(ts, filePattern, regexp, ".");
  CHECK_E_VOID(ts);
}

FTPFileLogSource::~FTPFileLogSource() {
  DropSession();
}

void FTPFileLogSource::DropSession() {
  delete session;
  session = nullptr;
}

void FTPFileLogSource::Connect_E() {
  DropSession();
  // The session is stored before the error test, so one that failed to log in is still owned and
  // is deleted by the next DropSession.
  session = new FTPSession(ts, host.c_str(), user.c_str(), password.c_str());
  CHECK_E_VOID(ts);
  session->ChangeToDirectory_E(directory.c_str());
  CHECK_E_VOID(ts);
}

void FTPFileLogSource::Open_E() {
  ResetBlockReader();
  copy.Remove();
  Connect_E();
  CHECK_E_VOID(ts);
  sourceNames.clear();
  matchCount = 0;
  AddSourceNames_E();
  CHECK_E_VOID(ts);
  // An empty match list is let through when the showmatches variable is set or the configuration
  // allows an empty source. The first read then ends the data at once.
  if (matchCount == 0 && CGIVariable(ts, "showmatches").empty() && !ts.config->allow_empty_log_source) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_NO_MATCHING_REGEXP_FILES}", directory, filePattern);
    return;
  }
  // ReadRaw_E advances the index before using it, so -1 makes it begin with the first name.
  fileIndex = -1;
  fileOpen = 0;
  fileAtEnd = false;
}

void FTPFileLogSource::AddSourceNames_E() {
  // Names can be listed without Open_E, so the connection is made here when there is none. Names
  // are appended; Open_E clears the list beforehand.
  if (!session) {
    Connect_E();
    CHECK_E_VOID(ts);
  }
  std::vector<sstring> names;
  session->GetFileList_E(names);
  CHECK_E_VOID(ts);
  for (const sstring &name : names) {
    if (!pattern.Matches(ts, name.c_str())) continue;
    sourceNames.push_back(name);
    matchCount++;
  }
}

unsigned long FTPFileLogSource::ReadOpenFile_E(char *buffer, unsigned long length) {
  // This serves both directions of a compressed file: during the download the copy's reader is not
  // yet open and the bytes come from the session, and afterwards they come from the copy.
  if (copy.reader.IsOpen()) {
    unsigned long n = copy.reader.Read_E(ts, buffer, length);
    CHECK_E(ts, 0);
    return n;
  }
  unsigned long n = session->ReadFromOpenFile_E(buffer, length);
  CHECK_E(ts, 0);
  // A short read alone is the normal end of a file; only together with the finished mark on the
  // data socket does it count as a broken transfer.
  if (n < length && session->dataSocket && session->dataSocket->finished) {
    // The data connection timed out or failed: the file is not complete.
    RAISE_ERROR_PARAMS(ts, "{ERROR_FTP_TRANSFER_STOPPED}", fileName, host);
    return 0;
  }
  return n;
}

void FTPFileLogSource::FinishFile_E() {
  fileOpen = 0;
  LogSourceSetMinorTaskLabel_E(ts, "");
  CHECK_E_VOID(ts);
  // After a copy the remote file was already closed in BeginFile_E, so only the plain case below
  // closes it.
  if (copy.Active()) {
    copy.Remove();
    // The control connection sat idle while the copy was read; log in
    // afresh for the next file.
    session->Close(false);
    Connect_E();
    CHECK_E_VOID(ts);
    return;
  }
  session->CloseFile_E();
  CHECK_E_VOID(ts);
}

bool FTPFileLogSource::BeginFile_E(LogSourceStreamState &record) {
  session->OpenFile_E(fileName.c_str());
  CHECK_E(ts, false);
  SetLanguageModuleLocalVariable_E(ts, "PARAM", InertText(fileName));
  CHECK_E(ts, false);
  const char *label = ProcessDocPage_E(ts, "{TASK_PROCESSING_FILE}");
  CHECK_E(ts, false);
  LogSourceSetMinorTaskLabel_E(ts, label ? label : "");
  CHECK_E(ts, false);
  CheckGlobalDateFilenameRegexp_E(ts, fileName);
  CHECK_E(ts, false);
  // fileOpen is still 0 here, so ReadRaw_E goes on to the next name without calling FinishFile_E.
  if (session->retrieveFailed) return false;  // refused by the server: passed over

  fileOpen = 1;
  fileAtEnd = false;
  NoteFileBegun_E(ts, fileName);
  CHECK_E(ts, false);
  // The whole file is fetched and closed on the server before its first unpacked byte is handed
  // on.
  if (IsCompressedName(fileName)) {
    Trace(ts, "Downloading compressed file " + fileName + " from FTP server");
    copy.Download_E(
        ts, fileName, [this](char *block, unsigned long size) { return ReadOpenFile_E(block, size); }, true);
    CHECK_E(ts, false);
    Trace(ts, "Done reading compressed file " + fileName + " from FTP server");
    session->CloseFile_E();
    CHECK_E(ts, false);
    if (!copy.OpenForReading_E(ts, "FTP")) return false;
  }
  record.bytesInStream = 0;
  record.newStream = 1;
  record.checkPending = 1;
  return true;
}

unsigned long FTPFileLogSource::ReadRaw_E(LogSourceStreamState &record, char *buffer, unsigned long length) {
  // Each turn either returns bytes, ends the open file, or moves on to the next name. After
  // BeginFile_E succeeds, the next turn does the first read, so an empty file is simply finished
  // and passed.
  for (;;) {
    if (fileOpen) {
      if (!fileAtEnd) {
        unsigned long n = ReadOpenFile_E(buffer, length);
        CHECK_E(ts, 0);
        if (n > 0) return n;
        fileAtEnd = true;
      }
      // The caller gets 0 without endOfData, which marks the end of one stream only. The file
      // stays open with fileAtEnd set, so a later call with the flag cleared finishes it and moves
      // on.
      if (record.stopAtStreamEnd) return 0;
      FinishFile_E();
      CHECK_E(ts, 0);
    }
    fileIndex++;
    if (fileIndex >= static_cast<long>(sourceNames.size())) {
      endOfData = 1;
      return 0;
    }
    fileName = sourceNames[static_cast<size_t>(fileIndex)];
    if (ts.config->skip_processed_filenames_on_update && record.updateRun) {
      bool seen = AlreadyProcessedFile(ts, fileName);
      CHECK_E(ts, 0);
      if (seen) continue;
    }
    ProcessingFile(ts, fileName);
    CHECK_E(ts, 0);
    bool begun = BeginFile_E(record);
    CHECK_E(ts, 0);
    if (!begun) continue;
  }
}

bool FTPFileLogSource::Close() {
  if (closed) return true;
  if (session) {
    session->Close(true);
    // On failure closed stays unset and the session is kept, so Close can be called again.
    CHECK_E(ts, false);
    DropSession();
  }
  copy.Remove();
  closed = 1;
  return true;
}
