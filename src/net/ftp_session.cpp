/*
 * Speaks the client side of FTP over one control connection and, for each listing or file, a new
 * passive data connection. The constructor connects and logs in; a caller must check the thread's
 * error state afterwards, as the object exists even when that failed. Every transfer ends with a
 * closing reply on the control connection, which may arrive before or after the last data.
 * transferComplete records whether it has been taken, so that it is read once and not mistaken for
 * the reply to the next command.
 */
#include "net/ftp_session.h"

#include <cstring>

#include "core/errors.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "net/net_trace.h"
#include "net/server_response.h"
#include "net/socket.h"

namespace {

void Trace(ThreadStruct &ts, const sstring &line) {
  NetTrace(ts, OutputTypeNetwork, line);
}

}  // namespace

FTPSession::FTPSession(ThreadStruct &ts, const char *host, const char *user, const char *pass)
    : threadStruct(&ts),
      controlSocket(nullptr),
      dataSocket(nullptr),
      foundEOF(false),
      hostname(host ? host : ""),
      username(user ? user : ""),
      password(pass ? pass : ""),
      retrieveFailed(false),
      transferComplete(false) {
  Connect_E();
}

FTPSession::~FTPSession() {
  DeleteDataSocket();
  delete controlSocket;
}

// Leaves a null pointer, so it may be called again or when no transfer was ever started.
void FTPSession::DeleteDataSocket() {
  if (dataSocket && dataSocket->open) dataSocket->Close();
  delete dataSocket;
  dataSocket = nullptr;
}

void FTPSession::SendCommand_E(const sstring &command) {
  ThreadStruct &ts = *threadStruct;
  // A line break would end the command early and make the server take the rest as another one. The
  // message shows just the first four characters, which keeps a password out of it.
  if (command.contains('\r') || command.contains('\n')) {
    RaisePlain(ts, sstring("FTP command refused: it contains a line break: ") + command.substr(0, 4),
               __FILE__, __LINE__);
    return;
  }
  Trace(ts, sstring("Sent command: ") + (command.startsWith("PASS ") ? sstring("PASS") : command));
  controlSocket->WriteString_E(command + "\r\n");
  CHECK_E_VOID(ts);
}

// Codes are given as beginnings of the reply: "2" accepts any success. With reportErrors off, an
// empty result tells the caller that the expected reply did not come.
sstring FTPSession::Reply_E(bool reportErrors, const char *e1, const char *e2, const char *e3) {
  ThreadStruct &ts = *threadStruct;
  sstring reply = GetResponseFromServer_E(ts, controlSocket, "FTP", reportErrors, e1, e2, e3);
  CHECK_E(ts, sstring());
  if (reply.empty() && reportErrors && !controlSocket->failed) {
    // Marking the socket keeps a later call from raising the same error a second time.
    controlSocket->failed = true;
    RaiseUnexpectedServerResponse(ts, "FTP", "(connection closed without a reply)", __FILE__, __LINE__);
    return sstring();
  }
  return reply;
}

void FTPSession::Connect_E() {
  ThreadStruct &ts = *threadStruct;
  unsigned short port;
  sstring host;
  // Port 21 is used when the host text names none; from here on hostname holds the host alone.
  SplitHostAndPort(hostname, 21, host, port);
  hostname = host;
  controlSocket = OpenSocket_E(ts, hostname.c_str(), port, false, true);
  CHECK_E_VOID(ts);
  sstring greeting = GetResponseFromServer_E(ts, controlSocket, "FTP", true, "220");
  CHECK_E_VOID(ts);
  if (greeting[0] != '2') {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(hostname));
    CHECK_E_VOID(ts);
    SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText(greeting));
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, "{ERROR_FTP_SERVER_REFUSED_CONNECTION}");
    return;
  }
  SendCommand_E(sstring("USER ") + username);
  CHECK_E_VOID(ts);
  Reply_E(true, "331");
  CHECK_E_VOID(ts);
  SendCommand_E(sstring("PASS ") + password);
  CHECK_E_VOID(ts);
  Reply_E(true, "230");
  CHECK_E_VOID(ts);
  // Binary mode: in text mode the server could change line ends and so damage images and other
  // binary files.
  SendCommand_E("TYPE I");
  CHECK_E_VOID(ts);
  Reply_E(true, "200");
  CHECK_E_VOID(ts);
}

// Asks the server for a data port and connects to it. This must come before the command that
// starts a transfer, since the server needs the connection to send on.
void FTPSession::EnterPassiveMode_E() {
  ThreadStruct &ts = *threadStruct;
  SendCommand_E("PASV");
  CHECK_E_VOID(ts);
  sstring reply = Reply_E(true, "22");
  CHECK_E_VOID(ts);
  long open = reply.find('(');
  unsigned long numbers[6] = {0, 0, 0, 0, 0, 0};
  bool valid = open >= 0;
  if (valid) {
    const char *p = reply.c_str() + open + 1;
    for (int i = 0; i < 6 && valid; i++) {
      if (*p < '0' || *p > '9') {
        valid = false;
        break;
      }
      unsigned long value = 0;
      // Reading stops as soon as the value passes 255, so a long row of digits cannot overflow:
      // "2560" ends at 256 and is refused.
      while (*p >= '0' && *p <= '9' && value <= 255)
        value = value * 10 + static_cast<unsigned long>(*p++ - '0');
      if (value > 255) valid = false;
      numbers[i] = value;
      if (i < 5) {
        // At the end of the text p moves past the final zero, but valid is then false and the loop
        // ends before p is read again.
        if (!*p) valid = false;
        p++;  // any single separator
      }
    }
  }
  if (!valid) {
    RaisePlain(ts, sstring("FTP server error; invalid passive mode response: ") + reply, __FILE__, __LINE__);
    return;
  }
  // The port comes as two bytes, high one first: 19 and 137 give 19 * 256 + 137 = 5001.
  unsigned short dataPort = static_cast<unsigned short>(numbers[4] * 256 + numbers[5]);
  // The data connection goes to the server we are logged in to, whatever
  // address the reply names.
  sstring replyHost = UnsignedText(numbers[0]) + "." + UnsignedText(numbers[1]) + "." +
                      UnsignedText(numbers[2]) + "." + UnsignedText(numbers[3]);
  sstring peer = controlSocket->PeerAddress();
  if (peer.empty()) {
    RaisePlain(
        ts, sstring("FTP server error; the address of the control connection to ") + hostname + " is unknown",
        __FILE__, __LINE__);
    return;
  }
  if (peer != replyHost)
    Trace(ts, sstring("Passive reply names ") + replyHost + "; using the server's address " + peer);
  Trace(ts, sstring("Opening socket on ") + peer + ":" + UnsignedText(dataPort));
  DeleteDataSocket();
  dataSocket = OpenSocket_E(ts, peer.c_str(), dataPort, false, true);
  CHECK_E_VOID(ts);
  // The closing reply of the coming transfer is still outstanding.
  transferComplete = false;
}

// Appends to names without clearing it.
void FTPSession::GetFileList_E(std::vector<sstring> &names) {
  ThreadStruct &ts = *threadStruct;
  EnterPassiveMode_E();
  CHECK_E_VOID(ts);
  SendCommand_E("NLST");
  CHECK_E_VOID(ts);
  sstring reply = Reply_E(true, "125", "150", "550");
  CHECK_E_VOID(ts);
  // A 550 answer is treated as a directory without files: names stays as it was and no error is
  // raised.
  if (reply.startsWith("550 ")) {
    dataSocket->Close();
    return;
  }
  sstring listing;
  for (;;) {
    if (!dataSocket->eof && !dataSocket->finished) {
      Trace(ts, "Reading more of the file list from passive socket");
      sstring piece = dataSocket->ReadAvailable(false);
      CHECK_E_VOID(ts);
      Trace(ts, sstring("Got (additional) passive response: ") + piece);
      listing += piece;
      // Bounds the memory that an endless listing could take.
      if (listing.length() > kMaxListingLength) {
        RaisePlain(ts, sstring("FTP server error; the file list from ") + hostname + " is too long", __FILE__,
                   __LINE__);
        return;
      }
      if (piece.empty() && !dataSocket->eof) dataSocket->finished = true;  // failed receive: end
    }
    // The control connection is watched during the transfer, so an error reply is noticed before
    // the data ends.
    if (!transferComplete && controlSocket->DataAvailable()) {
      Reply_E(true, "2");
      CHECK_E_VOID(ts);
      transferComplete = true;
    }
    if (dataSocket->eof || dataSocket->finished) break;
  }
  Trace(ts, sstring("Got total passive response: ") + listing);
  dataSocket->Close();
  // Without this wait the closing reply would be taken for the answer to the next command.
  if (!transferComplete) {
    Reply_E(true, "2");
    CHECK_E_VOID(ts);
    transferComplete = true;
  }
  unsigned long start = 0;
  while (start < listing.length()) {
    long end = listing.find('\n', start);
    // A last line without a line feed counts too: stop is then the length of the listing, and
    // start moves beyond it and ends the loop.
    unsigned long stop = end < 0 ? listing.length() : static_cast<unsigned long>(end);
    sstring line = listing.substr(start, stop - start);
    while (line.endsWith('\r')) line = line.substr(0, line.length() - 1);
    if (!line.empty()) names.push_back(line);
    start = stop + 1;
  }
}

void FTPSession::ChangeToDirectory_E(const char *dir) {
  ThreadStruct &ts = *threadStruct;
  if (!dir || !*dir) return;
  SendCommand_E(sstring("CWD ") + dir);
  CHECK_E_VOID(ts);
  // The first attempt raises no error when refused, as the same name is then tried from the root:
  // "pub" becomes "/pub".
  sstring reply = Reply_E(false, "250");
  CHECK_E_VOID(ts);
  if (!reply.empty()) return;
  SendCommand_E(sstring("CWD /") + dir);
  CHECK_E_VOID(ts);
  Reply_E(true, "250");
  CHECK_E_VOID(ts);
}

void FTPSession::OpenFile_E(const char *name) {
  ThreadStruct &ts = *threadStruct;
  EnterPassiveMode_E();
  CHECK_E_VOID(ts);
  if (!name || !*name) {
    RAISE_ERROR(ts, "{ERROR_NO_FTP_FILENAME_SPECIFIED}");
    return;
  }
  SendCommand_E(sstring("RETR ") + name);
  CHECK_E_VOID(ts);
  // Refusals beginning with 4 or 5 are accepted here and recorded in retrieveFailed, so a missing
  // file is no error of the session.
  sstring reply = Reply_E(true, "1", "4", "5");
  CHECK_E_VOID(ts);
  retrieveFailed = reply.startsWith('4') || reply.startsWith('5');
  // For a small file the opening and closing replies may arrive together. A second line beginning
  // with 2 then means that the closing one has already been taken.
  transferComplete = reply.contains("\n2");
  foundEOF = false;
}

// Fills the buffer unless the data ends first, so a result below size means the end of the file or
// an error.
unsigned long FTPSession::ReadFromOpenFile_E(const char *constBuffer, unsigned long size) {
  ThreadStruct &ts = *threadStruct;
  char *buffer = const_cast<char *>(constBuffer);
  unsigned long got = 0;
  if (!dataSocket) return 0;
  while (got < size) {
    if (!transferComplete && controlSocket->DataAvailable()) {
      Reply_E(true, "2");
      CHECK_E(ts, 0);
      transferComplete = true;
    }
    if (dataSocket->eof || dataSocket->finished) break;
    unsigned long rest = size - got;
    // One read asks for at most 1 MiB, which keeps the value within an int.
    int want = rest > 1048576 ? 1048576 : static_cast<int>(rest);
    Trace(ts, sstring("Trying to read ") + UnsignedText(rest) + " bytes");
    int count = dataSocket->Read(buffer + got, want);
    CHECK_E(ts, 0);
    Trace(ts, sstring("bytesRead: ") + DecimalText(count));
    if (count < 0) {
      dataSocket->finished = true;  // a failed receive ends the file
      break;
    }
    got += static_cast<unsigned long>(count);
    // A full buffer returns without setting foundEOF, even at the exact end of the file; the next
    // call then gives 0 and sets it.
    if (got == size) return got;
  }
  Trace(ts, "set foundEOF to true");
  foundEOF = true;
  return got;
}

void FTPSession::CloseFile_E() {
  ThreadStruct &ts = *threadStruct;
  Trace(ts, "Closing FTP file");
  // The data connection is closed before the wait, so a server still sending a file that was left
  // early can end the transfer and reply.
  if (dataSocket) dataSocket->Close();
  if (!transferComplete) {
    Reply_E(true, "2");
    CHECK_E_VOID(ts);
    transferComplete = true;
  }
}

// Says goodbye to the server and closes both connections; the socket objects remain until the
// destructor.
void FTPSession::Close(bool reportErrors) {
  ThreadStruct &ts = *threadStruct;
  if (dataSocket && dataSocket->open) dataSocket->Close();
  // There is no control socket if opening it failed in the constructor.
  if (!controlSocket) return;
  if (controlSocket->open) {
    SendCommand_E("QUIT");
    CHECK_E_VOID(ts);
    GetResponseFromServer_E(ts, controlSocket, "FTP", true, "4", "22", "5");
    if (ts.errorOccurred) {
      if (reportErrors) {
        RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
        return;
      }
      // Without reportErrors a bad answer to QUIT is dropped, and the connection is closed all the
      // same.
      ResetErrorStream(ts);
    }
  }
  controlSocket->Close();
}
