// HTTPSession: fetches one file at a time with an HTTP/1.1 GET over one
// connection.  Only responses that carry a Content-Length are supported;
// header names are matched without regard to case, and the status is the
// number in the status line.  The response head (status line and headers)
// must arrive whole within kMaxHeadLength bytes and headTimeoutSeconds of
// the request, so a server that sends an endless or trickling head is
// refused within that time.  The body ends after Content-Length bytes; a
// connection that closes before that, or a body that stops arriving for the
// socket's read time-out, is an error.  The session owns its connection and
// is used by the thread that made it.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class PISocket;

class HTTPSession {
 public:
  // host, optionally with ":" and a decimal port (else 80); opens the
  // connection.  An error is left in the thread.
  HTTPSession(ThreadStruct &ts, const char *host);
  ~HTTPSession();
  HTTPSession(const HTTPSession &) = delete;
  HTTPSession &operator=(const HTTPSession &) = delete;

  // Sends "GET path HTTP/1.1" with a Host header and reads the status line
  // and the headers.  A status other than 200 sets notFound (no error; the
  // rest of that response stays unread).  A 200 response without
  // Content-Length is an error.
  void OpenFile_E(const char *path);
  // Reads up to size body bytes into buffer; 0 once Content-Length bytes
  // have been delivered.  A connection that ends earlier is an error.
  unsigned long ReadFromOpenFile_E(const char *buffer, unsigned long size);
  // Does nothing.
  void CloseFile_E();
  // One line of the response head within what is left of its length
  // (reduced by the line); false when the head went no further (the
  // connection ended).  A head too long or too slow is an error.
  bool ReadHeadLine_E(sstring &line, unsigned long &headLeft);
  // Closes the connection.
  void Close();
  // Copies the file at path into a new local file (written under a
  // temporary name and renamed when complete), advancing the progress bar
  // to the running byte count after each read.  "No such file ..." when the
  // server has no such file.
  void DownloadFileToDisk_E(ThreadStruct &ts, const char *path, const char *localPath);

  ThreadStruct *threadStruct;
  PISocket *socket;  // owned
  bool endOfData;
  long contentLength;  // -1 until a Content-Length header is seen
  sstring hostname;    // without the ":port" suffix; sent in the Host header
  bool notFound;
  int statusCode;           // of the last response; 0 until one is read
  long bodyBytesDelivered;  // of the current body

  // The longest response head taken, status line and line ends included.
  static constexpr unsigned long kMaxHeadLength = 65536;
  // Seconds from the request to the end of the response head.
  int headTimeoutSeconds = 60;
};
