// HTTPSession: fetches one file at a time with an HTTP/1.1 GET over one
// connection.  Only responses that carry a Content-Length are supported;
// header names are matched without regard to case, and the status is the
// number in the status line.  The body ends after Content-Length bytes; a
// connection that closes before that is an error.  The session owns its
// connection and is used by the thread that made it.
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

  static constexpr int kMaxHeaderLines = 1000;
};
