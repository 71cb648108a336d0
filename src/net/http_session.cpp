/*
 * Fetches files with HTTP GET over one connection and can store them on disk. OpenFile_E sends the
 * request and reads the head, which fixes contentLength; ReadFromOpenFile_E then hands out that
 * many body bytes, counting them in bodyBytesDelivered. DownloadFileToDisk_E runs both in a loop
 * and commits the local file once the body is complete. Errors are left in the thread, so a return
 * value of 0 or false has to be read together with the thread's error state. OpenFile_E needs a
 * session whose constructor left no error, since it uses the socket without a null test.
 */
#include "net/http_session.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/language_variables.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "net/file_replace.h"
#include "net/net_hooks.h"
#include "net/net_trace.h"
#include "net/socket.h"

namespace {

void Trace(ThreadStruct &ts, const sstring &line) {
  NetTrace(ts, OutputTypeNetwork, line);
}

bool StartsWithNoCase(const sstring &text, const char *prefix) {
  return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// The status code of "HTTP/x.y NNN reason"; -1 when the line is no status
// line.
int ParseStatusCode(const sstring &line) {
  if (!line.startsWith("HTTP/")) return -1;
  long space = line.find(' ');
  if (space < 0) return -1;
  const char *p = line.c_str() + space;
  while (*p == ' ') p++;
  // The tests run from left to right and stop at the first mismatch, so a line that ends early is
  // not read past its NUL.
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9' || p[2] < '0' || p[2] > '9') return -1;
  // The code must be exactly three digits: "HTTP/1.1 200" passes without a reason text, "HTTP/1.1
  // 2000 OK" does not.
  if (p[3] != '\0' && p[3] != ' ') return -1;
  return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
}

// The deadline of a response head on the socket, lifted when the head has
// been read (or the reading has failed).
class HeadDeadline {
 public:
  HeadDeadline(PISocket &socket, int seconds) : socket_(socket) { socket_.SetDeadline(seconds); }
  // Running in the destructor lifts the deadline on each return path of OpenFile_E, so that body
  // reads are not cut off by the head's limit.
  ~HeadDeadline() { socket_.SetDeadline(0); }
  HeadDeadline(const HeadDeadline &) = delete;
  HeadDeadline &operator=(const HeadDeadline &) = delete;

 private:
  PISocket &socket_;
};

}  // namespace

bool HTTPSession::ReadHeadLine_E(sstring &line, unsigned long &headLeft) {
  ThreadStruct &ts = *threadStruct;
  // headLeft is the budget left for the whole head, not for this line. The thread's error is
  // checked before the result is used.
  PISocket::LineResult result = socket->ReadLineWithin(headLeft, line);
  CHECK_E(ts, false);
  if (result == PISocket::kLineTooLong) {
    RaisePlain(ts,
               sstring("The response head from HTTP server ") + hostname + " is longer than " +
                   DecimalText(static_cast<long>(kMaxHeadLength)) + " bytes",
               __FILE__, __LINE__);
    return false;
  }
  // A line that ended early while the socket is marked finished is reported as a time-out. Without
  // that mark the function returns false, and the caller decides what the missing line means.
  if (result == PISocket::kLineEnded && socket->finished) {
    RaisePlain(ts,
               sstring("The HTTP server ") + hostname + " did not send its response head within " +
                   DecimalText(headTimeoutSeconds) + " seconds",
               __FILE__, __LINE__);
    return false;
  }
  // The line end counts as well (CR LF at most).
  unsigned long used = line.length() + 2;
  // Stops at 0 because the unsigned subtraction would wrap. With 65536 left, "HTTP/1.1 200 OK" (15
  // characters) uses 17 and leaves 65519.
  headLeft = used >= headLeft ? 0 : headLeft - used;
  return result == PISocket::kLineComplete;
}

HTTPSession::HTTPSession(ThreadStruct &ts, const char *host)
    : threadStruct(&ts),
      socket(nullptr),
      endOfData(false),
      contentLength(-1),
      notFound(true),
      statusCode(0),
      bodyBytesDelivered(0) {
  unsigned short port;
  SplitHostAndPort(host ? host : "", 80, hostname, port);
  socket = OpenSocket_E(ts, hostname.c_str(), port, false, true);
  CHECK_E_VOID(ts);
  notFound = false;
}

HTTPSession::~HTTPSession() {
  delete socket;
}

void HTTPSession::OpenFile_E(const char *path) {
  ThreadStruct &ts = *threadStruct;
  if (!path) path = "";
  // A blank or line break would end the request target or the header line early and change the
  // request, so the check comes before anything is sent.
  if (strchr(path, '\r') || strchr(path, '\n') || strchr(path, ' ') || hostname.contains('\r') ||
      hostname.contains('\n')) {
    RaisePlain(ts, sstring("HTTP request refused: the path or host contains a blank or line break: ") + path,
               __FILE__, __LINE__);
    return;
  }
  sstring request = sstring("GET ") + path + " HTTP/1.1\r\nHost: " + hostname + "\r\n\r\n";
  Trace(ts, sstring("Sent command: ") + request);
  socket->WriteString_E(request);
  CHECK_E_VOID(ts);

  contentLength = -1;
  bodyBytesDelivered = 0;
  // Set until the head has been accepted in full. After an early return below, ReadFromOpenFile_E
  // therefore gives 0 instead of reading from the socket.
  endOfData = true;
  // The head is bounded in time and in size; the body is not.
  HeadDeadline deadline(*socket, headTimeoutSeconds);
  // One budget for the status line and all headers together; each ReadHeadLine_E call reduces it.
  unsigned long headLeft = kMaxHeadLength;
  sstring status;
  ReadHeadLine_E(status, headLeft);
  CHECK_E_VOID(ts);
  statusCode = ParseStatusCode(status);
  if (statusCode < 0) {
    RaisePlain(ts, sstring("Invalid status line from HTTP server ") + hostname + ": " + status.substr(0, 200),
               __FILE__, __LINE__);
    return;
  }
  if (statusCode != 200) {
    notFound = true;
    return;
  }
  notFound = false;
  bool headersEnded = false;
  for (;;) {
    sstring line;
    bool complete = ReadHeadLine_E(line, headLeft);
    CHECK_E_VOID(ts);
    if (!complete) break;
    if (line.empty()) {
      headersEnded = true;
      break;
    }
    if (StartsWithNoCase(line, "Content-Length:")) {
      const char *p = line.c_str() + strlen("Content-Length:");
      while (*p == ' ' || *p == '\t') p++;
      char *end = nullptr;
      errno = 0;
      // The first character must be a digit because strtoll itself would accept a sign. For "-5"
      // end stays null and the value is refused below.
      long long value = (*p >= '0' && *p <= '9') ? strtoll(p, &end, 10) : -1;
      if (end) {
        while (*end == ' ' || *end == '\t') end++;
      }
      // errno catches a number too large for strtoll, and *end catches trailing text as in "12x".
      if (value < 0 || errno != 0 || !end || *end != '\0') {
        RaisePlain(ts, sstring("Invalid Content-Length in response from HTTP server: ") + line.substr(0, 200),
                   __FILE__, __LINE__);
        return;
      }
      contentLength = static_cast<long>(value);
    }
  }
  if (!headersEnded) {
    RaisePlain(ts, sstring("Incomplete response headers from HTTP server ") + hostname, __FILE__, __LINE__);
    return;
  }
  if (contentLength == -1) {
    RaisePlain(ts, "No Content-Length in response from HTTP server", __FILE__, __LINE__);
    return;
  }
  // An empty body is finished at once, so the first read returns 0 without waiting on the socket.
  endOfData = contentLength == 0;
}

unsigned long HTTPSession::ReadFromOpenFile_E(const char *constBuffer, unsigned long size) {
  ThreadStruct &ts = *threadStruct;
  // The buffer is written to in spite of the const in the signature, so callers must pass writable
  // memory of at least size bytes.
  char *buffer = const_cast<char *>(constBuffer);
  unsigned long got = 0;
  while (got < size) {
    // The loop goes on after short reads until size bytes are there or the body ends. A body of
    // 25000 bytes read with size 10000 gives 10000, 10000, 5000 and then 0.
    long remaining = contentLength - bodyBytesDelivered;
    if (endOfData || remaining <= 0) {
      endOfData = true;
      break;
    }
    unsigned long want = size - got;
    // Never asks for more than the rest of this body, so bytes that follow it stay on the
    // connection.
    if (want > static_cast<unsigned long>(remaining)) want = static_cast<unsigned long>(remaining);
    // Keeps the request well within the int that Read takes.
    if (want > 1048576) want = 1048576;
    int count = socket->Read(buffer + got, static_cast<int>(want));
    CHECK_E(ts, 0);
    if (count <= 0) {
      endOfData = true;
      sstring what = socket->finished
                         ? sstring("sent nothing for ") + DecimalText(socket->readTimeoutSeconds) + " seconds"
                         : sstring("closed the connection");
      RaisePlain(ts,
                 sstring("The HTTP server ") + hostname + " " + what + " after " +
                     DecimalText(bodyBytesDelivered) + " of " + DecimalText(contentLength) + " bytes",
                 __FILE__, __LINE__);
      // Bytes already copied in this call are not reported, although bodyBytesDelivered includes
      // them.
      return 0;
    }
    Trace(ts, sstring("bytesRead: ") + DecimalText(count));
    got += static_cast<unsigned long>(count);
    bodyBytesDelivered += count;
  }
  return got;
}

void HTTPSession::CloseFile_E() {}

void HTTPSession::Close() {
  // The socket can be null after a failed constructor. The object itself is deleted by the
  // destructor.
  if (socket) socket->Close();
}

// ts must be the session's own thread: OpenFile_E and the reads leave their errors in
// threadStruct, while the checks here look at ts.
void HTTPSession::DownloadFileToDisk_E(ThreadStruct &ts, const char *path, const char *localPath) {
  OpenFile_E(path);
  CHECK_E_VOID(ts);
  if (notFound) {
    RaisePlain(ts, sstring("No such file ") + path + " on HTTP server " + hostname + "\n", __FILE__,
               __LINE__);
    return;
  }
  // Opened only after the server has answered 200, so a missing remote file leaves the local one
  // alone.
  ReplacementFile file;
  file.Open_E(ts, localPath);
  CHECK_E_VOID(ts);
  char *buffer = static_cast<char *>(quarvel_malloc_E(ts, 10001, "allocating geoIP download buffer"));
  CHECK_E_VOID(ts);
  long written = 0;
  while (written < contentLength) {
    long want = contentLength - written;
    if (want > 10000) want = 10000;
    unsigned long count = ReadFromOpenFile_E(buffer, static_cast<unsigned long>(want));
    // These checks are written out because CHECK_E_VOID would return without freeing the buffer.
    if (ts.errorOccurred) {
      quarvel_free(buffer);
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return;
    }
    file.Write_E(ts, buffer, count);
    if (ts.errorOccurred) {
      quarvel_free(buffer);
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return;
    }
    written += static_cast<long>(count);
    AdvanceProgressBar_E(ts, static_cast<double>(written));
    if (ts.errorOccurred) {
      quarvel_free(buffer);
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return;
    }
  }
  quarvel_free(buffer);
  // Reached only when all contentLength bytes are written, or at once for an empty file, so a
  // broken download is never committed.
  file.Commit_E(ts);
  CHECK_E_VOID(ts);
  CloseFile_E();
}
