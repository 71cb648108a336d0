// FTPSession: a small FTP client (RFC 959) that reads log files: log in,
// change directory, list a directory with NLST, and stream one file at a
// time over a passive-mode data connection in binary type.
//
// Passive data connections go to the control connection's peer address;
// only the port is taken from the PASV reply.  Commands holding a CR or LF
// are refused before anything is sent.  The password never appears in the
// trace.  The session owns both connections and is used by the thread that
// made it.
//
// Calling order: constructor (connects and logs in); ChangeToDirectory_E;
// GetFileList_E; for each file OpenFile_E, then (unless retrieveFailed)
// ReadFromOpenFile_E until it returns 0, CloseFile_E; finally Close.
#pragma once

#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
class PISocket;

class FTPSession {
 public:
  // Stores the texts and runs Connect_E; an error is left in the thread.
  FTPSession(ThreadStruct &ts, const char *host, const char *user, const char *password);
  ~FTPSession();
  FTPSession(const FTPSession &) = delete;
  FTPSession &operator=(const FTPSession &) = delete;

  // Control connection (port from a ":port" suffix of the host, else 21)
  // and login: greeting 220, USER (331), PASS (230), TYPE I (200).
  void Connect_E();
  // PASV and a new data connection to the control connection's peer.
  void EnterPassiveMode_E();
  // Appends the names NLST gives for the current directory ("550 " means
  // an empty directory).
  void GetFileList_E(std::vector<sstring> &names);
  // CWD dir; when the server refuses it, CWD "/" + dir.  Empty dir: nothing.
  void ChangeToDirectory_E(const char *dir);
  // Starts the transfer of one file; a 4xx or 5xx reply sets
  // retrieveFailed (no error).
  void OpenFile_E(const char *name);
  // Fills buffer from the data connection; 0 once the file has ended.
  unsigned long ReadFromOpenFile_E(const char *buffer, unsigned long size);
  // Closes the data connection and reads the reply that ends the transfer.
  void CloseFile_E();
  // QUIT and closing of both connections.  Without reportErrors a failed
  // QUIT reply is forgotten.
  void Close(bool reportErrors);

  ThreadStruct *threadStruct;
  PISocket *controlSocket;  // owned
  PISocket *dataSocket;     // owned; replaced by each PASV
  bool foundEOF;
  sstring hostname;
  sstring username;
  sstring password;
  bool retrieveFailed;
  bool transferComplete;

  // Bound on the size of one directory listing.
  static constexpr unsigned long kMaxListingLength = 64UL * 1024 * 1024;

 private:
  // Sends command + CR LF (traced, the password hidden).
  void SendCommand_E(const sstring &command);
  // GetResponseFromServer_E on the control connection; a closed connection
  // (empty reply) is an error when reportErrors is set.
  sstring Reply_E(bool reportErrors, const char *e1, const char *e2 = nullptr, const char *e3 = nullptr);
  void DeleteDataSocket();
};
