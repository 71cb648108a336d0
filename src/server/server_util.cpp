#include "server/server_util.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_struct.h"
#include "control/result_page.h"
#include "core/error_status.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/ipc.h"
#include "core/pithreads.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "server/add_to_cgi.h"
#include "server/cgi_util.h"
#include "server/multipart.h"

namespace {

bool EqualsIgnoringCase(const char *a, unsigned long an, const char *b) {
  unsigned long bn = std::strlen(b);
  return an == bn && strncasecmp(a, b, an) == 0;
}

// The name of a header line (the text before its ":", blanks trimmed);
// false for a line without ":".
bool HeaderLineName(const char *line, unsigned long n, const char *&name, unsigned long &nameLength) {
  const char *colon = static_cast<const char *>(std::memchr(line, ':', n));
  if (!colon) return false;
  const char *end = colon;
  while (end > line && (end[-1] == ' ' || end[-1] == '\t')) end--;
  name = line;
  nameLength = static_cast<unsigned long>(end - line);
  return true;
}

constexpr const char *kInternalHeaders[] = {"Source-IP",          "Stats-Server-IP",  "Stats-Server-Port",
                                            "LogAnalysisInfoDir", "Quarvel-CGI-Mode", kServerLimitsHeader};

bool IsInternalHeader(const char *line, unsigned long n) {
  const char *name;
  unsigned long length;
  if (!HeaderLineName(line, n, name, length)) return false;
  for (const char *internal : kInternalHeaders)
    if (EqualsIgnoringCase(name, length, internal)) return true;
  return false;
}

// Decodes every "%" and two hexadecimal digits once; a NUL may result.
std::string DecodeOnce(const sstring &text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  const char *p = text.c_str();
  unsigned long n = text.length();
  for (unsigned long i = 0; i < n; i++) {
    if (p[i] == '%' && i + 2 < n) {
      int high = hex(p[i + 1]), low = hex(p[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += p[i];
  }
  return out;
}

// Whether a decoded request path may be looked up under the root at all:
// it is written as the one path it names, "/" and segments none of which
// is empty, "." or "..", so that what is checked of it is what is served.
bool AcceptablePath(const std::string &path) {
  if (path.empty() || path[0] != '/' || path.size() >= 10000) return false;
  if (path.find('\0') != std::string::npos) return false;
  for (std::string::size_type start = 1; start <= path.size();) {
    std::string::size_type slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string_view segment(path.data() + start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = slash + 1;
  }
  return true;
}

// The real path of the file inside root, or "" when it does not exist, is
// not a regular file, or lies outside root once links are resolved;
// relative receives the real path from the root's real path on ("/..."),
// the one every check of what may be served is made on.
std::string FileInsideRoot(const std::string &root, const std::string &path, std::string &relative) {
  // The root's own real path, looked up once per root.
  static PIMutex lock;
  static std::string lastRoot, lastRealRoot;
  std::string rootText;
  {
    MutexLockHolder hold(lock);
    if (root != lastRoot) {
      char *realRoot = realpath(root.c_str(), nullptr);
      if (!realRoot) return "";
      lastRoot = root;
      lastRealRoot = realRoot;
      std::free(realRoot);
    }
    rootText = lastRealRoot;
  }
  char *real = realpath((root + path).c_str(), nullptr);
  if (!real) return "";
  std::string file = real;
  std::free(real);
  if (file.compare(0, rootText.size() + 1, rootText + "/") != 0) return "";
  relative = file.substr(rootText.size());
  return file;
}

// The text of the answer written in one piece, the page state of the
// thread's GlobalsStruct left as after an ended page.
void WriteWholeAnswer_E(ThreadStruct &ts, const sstring &head, const char *body, unsigned long bodyLength) {
  GlobalsStruct &globals = *ts.globals;
  if (globals.webServerMode) {
    // Byte counts throughout: a body (a GIF image) may hold NUL bytes.
    std::string all(head.c_str(), head.length());
    if (body) all.append(body, bodyLength);
    WriteHTTPResponseData(ts, all.data(), static_cast<long>(all.size()));
  } else {
    std::fwrite(head.c_str(), 1, head.length(), stdout);
    if (body) std::fwrite(body, 1, bodyLength, stdout);
  }
  CHECK_E_VOID(ts);
  SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
}

// A page the server composes itself: 200 or 404 with an exact length.
void WriteComposedPage_E(ThreadStruct &ts, const char *status, const char *contentType, const sstring &page,
                         bool headOnly) {
  ts.globals->pageStarted = false;
  sstring head = ResponseHeadText_E(ts, status, contentType, static_cast<long>(page.length()), true);
  CHECK_E_VOID(ts);
  WriteWholeAnswer_E(ts, head, headOnly ? nullptr : page.c_str(), page.length());
  CHECK_E_VOID(ts);
}

unsigned long DecimalAfter(const sstring &text, long at) {
  unsigned long n = 0;
  for (const char *p = text.c_str() + at; *p >= '0' && *p <= '9'; p++) {
    if (n > ULONG_MAX / 10) break;
    n = n * 10 + static_cast<unsigned long>(*p - '0');
  }
  return n;
}

sstring RequestLine(const sstring &head) {
  long lf = head.find('\n');
  return lf < 0 ? head : head.substr(0, static_cast<unsigned long>(lf));
}

void Serve404_E(ThreadStruct &ts, const std::string &path, bool headOnly) {
  // The decoded path may hold bytes that end a C text; what the page shows
  // stops there, which is all of it that can be shown.
  const char *escaped = EscapeStringForHTML_E(ts, path.c_str());
  CHECK_E_VOID(ts);
  sstring page =
      "<HTML><HEAD>\n<TITLE>404 Not Found</TITLE>\n</HEAD><BODY>\n<H1>Not Found</H1>\nThe requested URL ";
  page += escaped;
  page += " was not found on this server.<P>\n</BODY></HTML>\n";
  WriteComposedPage_E(ts, "404 Not Found", "text/html", page, headOnly);
  CHECK_E_VOID(ts);
}

// Sends the file's bytes after its head; a file that cannot be sent whole
// ends the connection, since the announced length cannot be met.
void ServeFileBytes_E(ThreadStruct &ts, const std::string &file, const char *contentType, bool headOnly,
                      PISocket *connection) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (fd >= 0) close(fd);
    Serve404_E(ts, file, headOnly);
    CHECK_E_VOID(ts);
    return;
  }
  ts.globals->pageStarted = false;
  sstring head = ResponseHeadText_E(ts, "200 OK", contentType, static_cast<long>(status.st_size), true);
  if (ts.errorOccurred) {
    close(fd);
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  if (headOnly) {
    close(fd);
    WriteHTTPResponseString(ts, head.c_str());
    CHECK_E_VOID(ts);
    return;
  }
  // The head goes out with the first block of the file, in one write.
  constexpr unsigned long kBlock = 65536;
  char *buffer =
      static_cast<char *>(quarvel_malloc_E(ts, head.length() + kBlock, "Allocating GIF/CSV buffer"));
  if (!buffer) {
    close(fd);
    connection->Close();
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  std::memcpy(buffer, head.c_str(), head.length());
  unsigned long used = head.length();
  long long left = status.st_size;
  for (;;) {
    ssize_t got =
        left > 0 ? read(fd, buffer + used, static_cast<size_t>(std::min<long long>(left, kBlock))) : 0;
    if (got > 0) left -= got;
    unsigned long total = used + static_cast<unsigned long>(got > 0 ? got : 0);
    WriteHTTPResponseData(ts, buffer, static_cast<long>(total));
    used = 0;
    if (ts.errorOccurred || got <= 0 || left <= 0) break;
  }
  quarvel_free(buffer);
  close(fd);
  if (left > 0) connection->closeAfterReply = true;
  CHECK_E_VOID(ts);
}

}  // namespace

int64_t SteadyMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void WriteHTTPResponseString(ThreadStruct &ts, const char *text) {
  if (!ts.connection) return;
  ts.connection->WriteString_E(text);
  CHECK_E_VOID(ts);
}

void WriteHTTPResponseData(ThreadStruct &ts, const char *data, long count) {
  if (!ts.connection || count <= 0) return;
  ts.connection->WriteDataFully_E(reinterpret_cast<const unsigned char *>(data),
                                  static_cast<unsigned long>(count));
  CHECK_E_VOID(ts);
}

bool FindHeader(const sstring &head, const char *name, sstring &value) {
  const char *text = head.c_str();
  const char *end = text + head.length();
  const char *line = static_cast<const char *>(std::memchr(text, '\n', head.length()));
  if (!line) return false;  // the request line alone
  for (line++; line < end;) {
    const char *lf = static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    const char *lineEnd = lf ? lf : end;
    const char *lineName;
    unsigned long nameLength;
    if (HeaderLineName(line, static_cast<unsigned long>(lineEnd - line), lineName, nameLength) &&
        EqualsIgnoringCase(lineName, nameLength, name)) {
      const char *v =
          static_cast<const char *>(std::memchr(line, ':', static_cast<size_t>(lineEnd - line))) + 1;
      const char *ve = lineEnd;
      while (v < ve && (*v == ' ' || *v == '\t')) v++;
      while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t' || ve[-1] == '\r')) ve--;
      value = sstring(v, static_cast<unsigned long>(ve - v));
      return true;
    }
    if (!lf) break;
    line = lf + 1;
  }
  return false;
}

bool IsHTTP11Request(const sstring &head) {
  sstring line = RequestLine(head);
  unsigned long n = line.length();
  while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == ' ')) n--;
  return n >= 8 && std::strncmp(line.c_str() + n - 8, "HTTP/1.1", 8) == 0;
}

void (*serverConnectionEnded)(ServerConnection &connection) = nullptr;

ServerConnection::~ServerConnection() {
  if (counted && serverConnectionEnded) serverConnectionEnded(*this);
}

namespace {

bool IsTokenCharacter(unsigned char c) {
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// "method target HTTP/n.n": a token, a target of visible characters, the
// protocol; one blank between them.
bool RequestLineIsValid(const char *line, unsigned long n) {
  if (n > 0 && line[n - 1] == '\r') n--;
  unsigned long i = 0;
  while (i < n && IsTokenCharacter(static_cast<unsigned char>(line[i]))) i++;
  if (i == 0 || i >= n || line[i] != ' ') return false;
  unsigned long target = ++i;
  while (i<n &&static_cast<unsigned char>(line[i])> ' ' && line[i] != 0x7f) i++;
  if (i == target || i >= n || line[i] != ' ') return false;
  i++;
  return n - i == 8 && std::strncmp(line + i, "HTTP/", 5) == 0 &&
         std::isdigit(static_cast<unsigned char>(line[i + 5])) && line[i + 6] == '.' &&
         std::isdigit(static_cast<unsigned char>(line[i + 7]));
}

// Whether the request line begins with a method this server answers.
bool KnownMethod(const char *line) {
  for (const char *method : {"GET ", "HEAD ", "POST "})
    if (std::strncmp(line, method, std::strlen(method)) == 0) return true;
  return false;
}

// The value of a Content-Length line as a number: false when it is not
// one plain decimal number that fits in 63 bits.
bool ContentLengthValue(const char *value, unsigned long n, unsigned long long &length) {
  while (n > 0 && (*value == ' ' || *value == '\t')) value++, n--;
  while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t' || value[n - 1] == '\r')) n--;
  if (n == 0) return false;
  unsigned long long total = 0;
  for (unsigned long i = 0; i < n; i++) {
    if (value[i] < '0' || value[i] > '9') return false;
    unsigned digit = static_cast<unsigned>(value[i] - '0');
    if (total > (static_cast<unsigned long long>(INT64_MAX) - digit) / 10) return false;
    total = total * 10 + digit;
  }
  length = total;
  return true;
}

}  // namespace

void DropLeadingEmptyLines(std::string &data) {
  std::string::size_type skip = 0;
  while (data.compare(skip, 2, "\r\n") == 0) skip += 2;
  if (skip) data.erase(0, skip);
}

RequestReading FrameRequest(const std::string &data, RequestFrame &frame) {
  frame = RequestFrame();
  const char *text = data.data();
  std::string::size_type blank = data.find("\r\n\r\n");
  unsigned long headEnd = blank == std::string::npos ? data.size() : blank + 4;
  const char *lineEnd = static_cast<const char *>(std::memchr(text, '\n', headEnd));
  if (lineEnd) {
    frame.lineComplete = true;
    unsigned long n = static_cast<unsigned long>(lineEnd - text);
    if (n > 0 && text[n - 1] == '\r') n--;
    frame.http11 = n >= 8 && std::memcmp(text + n - 8, "HTTP/1.1", 8) == 0;
  }
  // A NUL anywhere in the head would cut it short wherever it is read as text.
  if (std::memchr(text, '\0', headEnd)) return RequestReading::Malformed;
  // Every line of a head ends in CR LF (RFC 9112 2.2).  A CR not followed
  // by LF, or an LF that follows no CR, ends a line for some readers and
  // not for others (a proxy in front of this server among them), so such a
  // head is refused whole, wherever it stands.  A CR that is the last byte
  // so far may still get its LF.
  for (const char *cr = text; (cr = static_cast<const char *>(std::memchr(cr, '\r', text + headEnd - cr)));
       cr++)
    if (cr + 1 < text + data.size() && cr[1] != '\n') return RequestReading::BadLineEnd;
  for (const char *lf = text; (lf = static_cast<const char *>(std::memchr(lf, '\n', text + headEnd - lf)));
       lf++)
    if (lf == text || lf[-1] != '\r') return RequestReading::BadLineEnd;
  unsigned long lines = static_cast<unsigned long>(std::count(text, text + headEnd, '\n'));
  if (blank == std::string::npos) {
    if (data.size() >= kMaxRequestBytes) return RequestReading::TooLarge;
    if (lines > kMaxHeaderLines + 1) return RequestReading::TooManyHeaders;
    return RequestReading::Incomplete;
  }
  frame.headComplete = true;
  frame.headLength = headEnd;
  if (!RequestLineIsValid(text, static_cast<unsigned long>(lineEnd - text)))
    return RequestReading::BadRequestLine;
  if (!frame.http11 && std::strncmp(lineEnd - (lineEnd[-1] == '\r' ? 9 : 8), "HTTP/1.0", 8) != 0)
    return RequestReading::BadVersion;
  if (!KnownMethod(text)) return RequestReading::UnknownMethod;
  // The request line's line end and the blank line's are no header lines.
  if (lines - 2 > kMaxHeaderLines) return RequestReading::TooManyHeaders;

  sstring head(text, blank + 1);
  sstring value;
  if (FindHeader(head, "Transfer-Encoding", value)) return RequestReading::NotSupported;
  // Every Content-Length line must give the same exact number.
  bool haveLength = false, haveHost = false;
  unsigned long long length = 0;
  for (const char *line = lineEnd + 1; line < text + blank + 2;) {
    const char *end =
        static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(text + blank + 2 - line)));
    const char *name;
    unsigned long nameLength;
    // Each header line is a name of token characters, a colon, a value.  A
    // folded line (one that begins with a blank), a line without a colon and
    // a name holding a blank read differently by different readers: 400
    // (RFC 9112 5.1 and 5.2).
    const char *colon = static_cast<const char *>(std::memchr(line, ':', static_cast<size_t>(end - line)));
    if (!colon || colon == line) return RequestReading::Malformed;
    for (const char *c = line; c < colon; c++)
      if (!IsTokenCharacter(static_cast<unsigned char>(*c))) return RequestReading::Malformed;
    if (EqualsIgnoringCase(line, static_cast<unsigned long>(colon - line), "Host")) {
      if (haveHost) return RequestReading::Malformed;
      haveHost = true;
    }
    if (HeaderLineName(line, static_cast<unsigned long>(end - line), name, nameLength) &&
        EqualsIgnoringCase(name, nameLength, "Content-Length")) {
      unsigned long long given;
      if (!ContentLengthValue(colon + 1, static_cast<unsigned long>(end - colon - 1), given))
        return RequestReading::Malformed;
      if (haveLength && given != length) return RequestReading::Malformed;
      haveLength = true;
      length = given;
    }
    line = end + 1;
  }
  if (length > kMaxRequestBytes || headEnd + length > kMaxRequestBytes) return RequestReading::TooLarge;
  frame.length = headEnd + static_cast<unsigned long>(length);
  frame.expectsContinue =
      frame.http11 && FindHeader(head, "Expect", value) && strcasecmp(value.c_str(), "100-continue") == 0;
  return data.size() >= frame.length ? RequestReading::Complete : RequestReading::Incomplete;
}

RequestReading ReceiveHTTPRequest_E(ThreadStruct &, ServerConnection &connection, sstring &text,
                                    sstring &head, sstring &body) {
  DropLeadingEmptyLines(connection.pending);
  RequestFrame frame;
  RequestReading reading = FrameRequest(connection.pending, frame);
  if (frame.http11) connection.http11 = true;
  if (reading != RequestReading::Complete) return reading;
  const std::string &data = connection.pending;
  text = sstring(data.data(), frame.length);
  head = sstring(data.data(), frame.headLength - 3);
  body = sstring(data.data() + frame.headLength, frame.length - frame.headLength);
  connection.pending.erase(0, frame.length);
  return RequestReading::Complete;
}

const char *FramingStatus(RequestReading reading) {
  switch (reading) {
    case RequestReading::TooLarge:
      return "413 Request Entity Too Large";
    case RequestReading::TooManyHeaders:
      return "431 Request Header Fields Too Large";
    case RequestReading::NotSupported:
    case RequestReading::UnknownMethod:
      return "501 Not Implemented";
    default:
      return "400 Bad Request";
  }
}

const char *FramingMessage(RequestReading reading) {
  switch (reading) {
    case RequestReading::TooLarge:
      return "The request is larger than this server accepts.";
    case RequestReading::TooManyHeaders:
      return "The request has more header lines than this server accepts.";
    case RequestReading::NotSupported:
      return "Request bodies in a transfer coding are not accepted.";
    case RequestReading::BadRequestLine:
      return "The request line is not a method, a target and a protocol.";
    case RequestReading::BadVersion:
      return "Only HTTP/1.0 and HTTP/1.1 requests are answered.";
    case RequestReading::BadLineEnd:
      return "A line of the request head does not end in CR LF, or a CR stands alone in it.";
    case RequestReading::UnknownMethod:
      return "Only the methods GET, HEAD and POST are answered.";
    default:
      return "The request head holds a NUL byte, a folded header line, a header line without a colon or "
             "whose name holds a blank, a second Host line, or a "
             "Content-Length that is not one exact number.";
  }
}

std::string ClosingErrorAnswer(const char *status, const char *message, bool http11,
                               const std::string &extraHeaders) {
  std::string page = std::string("<html><head><title>") + status + "</title></head><body><h2>" + status +
                     "</h2>\n" + message + "\n</body></html>\n";
  return std::string(http11 ? "HTTP/1.1 " : "HTTP/1.0 ") + status +
         "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + page;
}

sstring ForwardedRequestText(const sstring &text, const sstring &clientIP, const sstring &serverHostname,
                             long serverPort, const sstring &infoDirectory, const sstring &serverLimits) {
  const char *p = text.c_str();
  long blank = text.find("\r\n\r\n");
  unsigned long headEnd = blank < 0 ? text.length() : static_cast<unsigned long>(blank) + 2;
  sstring out;
  // The request line, then the header lines that are not internal ones; a
  // line that begins with a blank continues the line before it.
  unsigned long start = 0;
  bool dropping = false;
  bool first = true;
  while (start < headEnd) {
    const char *lf = static_cast<const char *>(std::memchr(p + start, '\n', headEnd - start));
    unsigned long end = lf ? static_cast<unsigned long>(lf - p) + 1 : headEnd;
    const char *line = p + start;
    unsigned long n = end - start;
    if (first) {
      first = false;
      dropping = false;
    } else if (n > 0 && (line[0] == ' ' || line[0] == '\t')) {
      // continuation: follows the fate of its line
    } else {
      dropping = IsInternalHeader(line, n);
    }
    if (!dropping) out += sstring(line, n);
    start = end;
  }
  if (!out.empty() && !out.endsWith("\n")) out += "\r\n";
  char port[32];
  std::snprintf(port, sizeof port, "%ld", serverPort);
  out += "Source-IP: " + clientIP + "\r\n";
  out += "Stats-Server-IP: " + serverHostname + "\r\n";
  out += sstring("Stats-Server-Port: ") + port + "\r\n";
  out += "LogAnalysisInfoDir: " + infoDirectory + "\r\n";
  if (!serverLimits.empty()) out += sstring(kServerLimitsHeader) + ": " + serverLimits + "\r\n";
  out += "\r\n";
  if (blank >= 0) out += text.substr(static_cast<unsigned long>(blank) + 4);
  return out;
}

void WriteMissingHostPage_E(ThreadStruct &ts) {
  static const char kBody[] =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n"
      "<html><body bgcolor=\"#ffffff\">\n"
      "<h2>No Host: header received</h2>\n"
      "HTTP 1.1 requests must include the Host: header.\n"
      "</body></html>\n";
  char head[160];
  std::snprintf(head, sizeof head,
                "HTTP/1.1 400 Bad Request\r\nContent-type: text/html\r\nContent-Length: %zu\r\n\r\n",
                sizeof kBody - 1);
  WriteHTTPResponseString(ts, (sstring(head) + kBody).c_str());
  CHECK_E_VOID(ts);
}

long WriteConnectionErrorPage_E(ThreadStruct &ts, const char *status, const char *message) {
  if (ts.connection) ts.connection->closeAfterReply = true;
  sstring page = sstring("<html><head><title>") + status + "</title></head><body><h2>" + status + "</h2>\n" +
                 message + "\n</body></html>\n";
  WriteComposedPage_E(ts, status, "text/html", page, false);
  CHECK_E(ts, 0);
  return static_cast<long>(page.length());
}

namespace {

// Whether the file (its real path below the server root) may go to the
// client.  A page's pictures (TempImages/<seconds>/<client>/<32 hex
// digits>/<file>) go only to the client address they were drawn for; the
// folders of exports and temporary configurations, which an earlier
// version kept under the root, to nobody (an export is its requester's
// answer); any other file of the root to everyone.
bool MayBeServed(const std::string &path, const sstring &clientAddress) {
  for (const char *closed : {"/Exports/", "/TempConfigs/"})
    if (path.compare(0, std::strlen(closed), closed) == 0) return false;
  static const std::string kPictures = "/TempImages/";
  if (path.compare(0, kPictures.size(), kPictures) != 0) return true;
  std::vector<std::string> parts;
  size_t start = kPictures.size();
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
    parts.push_back(path.substr(start, slash - start));
  if (parts.size() != 3) return false;
  const std::string &folder = parts[2];
  return parts[1] == ClientDirectoryName(clientAddress).c_str() && folder.size() == 32 &&
         folder.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

bool ServeStaticFile_E(ThreadStruct &ts, const sstring &head, PISocket *connection) {
  bool headOnly;
  unsigned long start;
  if (head.startsWith("GET ")) {
    headOnly = false;
    start = 4;
  } else if (head.startsWith("HEAD ")) {
    headOnly = true;
    start = 5;
  } else {
    return false;
  }
  long blank = head.find(' ', start);
  long lf = head.find('\n');
  if (blank < 0 || (lf >= 0 && blank > lf)) return false;
  std::string path = DecodeOnce(head.substr(start, static_cast<unsigned long>(blank) - start));
  const char *contentType = nullptr;
  auto endsWith = [&](const char *suffix) {
    size_t n = std::strlen(suffix);
    return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
  };
  if (endsWith(".gif") || endsWith(".ico"))
    contentType = "image/gif";
  else if (endsWith(".csv"))
    contentType = "text/csv";
  else
    return false;

  ts.connection = connection;
  GlobalsStruct &globals = *ts.globals;
  globals.cgiRequest = true;
  globals.pageStarted = false;
  std::string root = std::string(GetLogAnalysisInfoDirectory().c_str()) + "WebServerRoot";
  const ServerConnection *client = dynamic_cast<const ServerConnection *>(connection);
  std::string relative;
  std::string file = AcceptablePath(path) ? FileInsideRoot(root, path, relative) : std::string();
  if (!file.empty() && !MayBeServed(relative, client ? client->clientIP : sstring())) file.clear();
  if (file.empty())
    Serve404_E(ts, path, headOnly);
  else
    ServeFileBytes_E(ts, file, contentType, headOnly, connection);
  IncrementNumRequestsProcessed();
  CHECK_E(ts, true);
  return true;
}

void RelayResult_E(ThreadStruct &ts, const std::string &result, bool headOnly) {
  GlobalsStruct &globals = *ts.globals;
  globals.pageStarted = false;
  // The page is kept as bytes: a binary answer (a GIF image) holds NUL
  // bytes, which end a C text.  The header lines are text.
  const size_t blank = result.find("\r\n\r\n");
  sstring resultHead;  // header lines, each ending in CR LF
  std::string page;
  if (blank != std::string::npos) {
    resultHead = sstring(result.c_str(), static_cast<unsigned long>(blank) + 2);
    page = result.substr(blank + 4);
  } else {
    page = result;
  }
  sstring lengthText;
  sstring withBlankLine = "\n" + resultHead + "\r\n";
  bool hasLength = FindHeader(withBlankLine, "Content-length", lengthText);
  unsigned long length = page.size();
  if (hasLength) {
    unsigned long announced = std::strtoul(lengthText.c_str(), nullptr, 10);
    if (announced <= page.size())
      length = announced;
    else if (ts.connection)
      ts.connection->closeAfterReply = true;  // the announced length cannot be met
  } else {
    // The task file's own line end follows the page.
    if (!page.empty() && page.back() == '\n') length--;
    char line[48];
    std::snprintf(line, sizeof line, "Content-length: %lu\r\n", length);
    resultHead += line;
  }
  sstring type;
  bool hasType = FindHeader(withBlankLine, "Content-type", type);
  // The stored page's own status (an error page's) is the answer's.
  const sstring status = TakeResponseStatus(resultHead);
  sstring head = ResponseHeadText_E(ts, status.empty() ? "200 OK" : status.c_str(),
                                    hasType ? nullptr : "text/html", -1, false);
  CHECK_E_VOID(ts);
  head += resultHead + "\r\n";
  WriteWholeAnswer_E(ts, head, headOnly ? nullptr : page.data(), length);
  CHECK_E_VOID(ts);
}

bool ServeProgressPage_E(ThreadStruct &ts, const sstring &head, PISocket *connection) {
  sstring line = RequestLine(head);
  if (!line.startsWith("GET")) return false;
  long idAt = line.find("scs+__id_");
  long ipcAt = line.find("scs+__ipc_");
  if (idAt < 0 && ipcAt < 0) return false;
  ts.connection = connection;
  GlobalsStruct &globals = *ts.globals;
  globals.cgiRequest = true;
  globals.pageStarted = false;
  GlobalsStruct &top = topTS && topTS->globals ? *topTS->globals : globals;
  // The poll's own cookies (the connection's thread serves many requests).
  ts.cookies.clear();
  sstring cookies;
  if (FindHeader(head, "Cookie", cookies)) ParseCookies_E(ts, cookies.c_str());

  if (idAt >= 0) {
    unsigned long job = DecimalAfter(line, idAt + 9);
    // A job of this process belongs to no session: the administrator, a
    // trusted host and this machine may follow it.
    sstring contentType;
    char *copy = TaskControlAllowed(ts, 0) ? top.GetStatusPageBufferString_E(job, contentType) : nullptr;
    sstring page;
    if (copy) {
      page = copy;
      quarvel_free(copy);
    } else {
      const char *notFound = TaskNotFoundPage_E(ts);
      CHECK_E(ts, true);
      page = notFound;
      contentType = "";
    }
    WriteComposedPage_E(ts, "200 OK", contentType.empty() ? "text/html" : contentType.c_str(), page, false);
    IncrementNumRequestsProcessed();
    CHECK_E(ts, true);
    return true;
  }

  unsigned long task = DecimalAfter(line, ipcAt + 10);
  sstring prefix = IPCTaskPrefix(ts, task);
  // Only the task's own session, the administrator or a trusted host reads
  // its pages; to anyone else, as for a task without a result, the task is
  // not found.  The child replaces its Result whole by a rename, so a read
  // of a Result that is there sees a whole page.
  std::string result;
  if (IPCFileExists(ts, prefix + "Result") && TaskControlAllowed(ts, task)) {
    result = IPCReadFileBytes_E(ts, prefix + "Result");
    // Gone since it was seen: the task has ended.
    if (ts.errorOccurred && !IPCFileExists(ts, prefix + "Result")) {
      ResetErrorStream(ts);
      result = "";
    }
    CHECK_E(ts, true);
  }
  if (result.empty()) {
    const char *notFound = TaskNotFoundPage_E(ts);
    CHECK_E(ts, true);
    WriteComposedPage_E(ts, "200 OK", "text/html", notFound, false);
    IncrementNumRequestsProcessed();
    CHECK_E(ts, true);
    return true;
  }
  // A page whose form has no token of its own (one written by a run
  // without a session) is answered by a request child, which gives the
  // form the token of the session that asks.
  if (result.find("<form ") != std::string::npos && result.find(kTaskFormTokenField) == std::string::npos)
    return false;
  // A poll only reads the page: the details are switched by the page's
  // form (a POST with the anti-forgery token, answered by a request child).
  // The cookies a stored page sets are its owner's alone.
  if (!TaskOwnedByRequest(ts, task)) {
    // Only the header lines carry cookies; the page stays as bytes.
    const size_t blank = result.find("\r\n\r\n");
    if (blank != std::string::npos) {
      sstring head = ResultWithoutCookies(sstring(result.c_str(), static_cast<unsigned long>(blank) + 4));
      result = std::string(head.c_str(), head.length()) + result.substr(blank + 4);
    }
  }
  RelayResult_E(ts, result, false);
  IncrementNumRequestsProcessed();
  CHECK_E(ts, true);
  return true;
}
