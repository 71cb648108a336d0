/*
 * Composes the head that precedes a page's text and tracks whether a page is open. StartCGIPage_E
 * tests the request and page state, lets ResponseHeadText_E build the whole head as one string,
 * passes it to AddToCGIPage_E and only then sets pageStarted. SendCGIPage_E clears that mark, so
 * the next page on the same GlobalsStruct can get a head of its own. Errors are kept in the
 * ThreadStruct, which is why each call that can fail is followed by a check before its result is
 * relied on.
 */
#include "server/multipart.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <ostream>

#include "control/run_flags.h"
#include "core/error_status.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "language/language_module.h"
#include "net/socket.h"
#include "server/add_to_cgi.h"

namespace {

// A language variable's value, or false when the module does not define it.
bool DefinedVariable_E(ThreadStruct &ts, const char *name, sstring &value) {
  // False also comes back after an error, so a caller must check for one before it takes false as
  // "not defined".
  bool defined = VariableDefined_E(ts, name);
  CHECK_E(ts, false);
  if (!defined) return false;
  value = GetLanguageModuleVariable_E(ts, name);
  CHECK_E(ts, false);
  return true;
}

}  // namespace

// Day and month names come from fixed tables, so the process's locale cannot change them. For t =
// 0, gmtime_r gives weekday 4, month 0 and year 70, hence "Thu, 01 Jan 1970 00:00:00 GMT".
sstring HTTPDate(long long t) {
  static constexpr const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t seconds = static_cast<time_t>(t);
  struct tm parts;
  gmtime_r(&seconds, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday], parts.tm_mday,
                kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

sstring ResponseHeadText_E(ThreadStruct &ts, const char *status, const char *contentType, long length,
                           bool endOfHead) {
  GlobalsStruct &globals = *ts.globals;
  // An error page's own status (core/error_status.h) replaces the one the
  // page writer asks for.
  sstring extra = ts.responseHeaders;
  // From here on status may point into given, so given has to live until the head is finished. The
  // call works on the copy in extra; ts.responseHeaders itself is not changed here.
  const sstring given = TakeResponseStatus(extra);
  if (!given.empty()) status = given.c_str();
  sstring head;
  if (globals.webServerMode) {
    PISocket *connection = ts.connection;
    bool http11 = connection && connection->http11;
    head += http11 ? "HTTP/1.1 " : "HTTP/1.0 ";
    head += status;
    head += "\r\nDate: ";
    head += HTTPDate(std::time(nullptr));
    head += "\r\nServer: Quarvel/";
    head += VersionNumber(ts);
    head += "\r\n";
    if (http11) {
      if (connection->closeAfterReply)
        head += "Connection: close\r\n";
      else
        head += "Keep-Alive: timeout=60, max=100\r\nConnection: Keep-Alive\r\n";
    }
  } else if (std::strcmp(status, "200 OK") != 0) {
    // Through CGI the outside web server takes the status from this line.
    head += sstring("Status: ") + status + "\r\n";
  }
  if (length != -1) {
    char number[32];
    std::snprintf(number, sizeof number, "%ld", length);
    head += sstring("Content-length: ") + number + "\r\n";
  }
  // These lines go in as they are, so they must bring their own line ends.
  head += extra;
  if (contentType) {
    head += sstring("Content-type: ") + contentType;
    bool table = std::strcmp(contentType, "text/csv") == 0 ||
                 std::strcmp(contentType, "application/vnd.ms-excel") == 0;
    // A character set is said of text only: a picture has none.
    const bool text = std::strncmp(contentType, "text/", 5) == 0;
    sstring value;
    // For "text/html" and a value of "utf-8" the line becomes "Content-type: text/html;
    // charset=utf-8". The check after it catches a failed lookup, which looks like an undefined
    // variable.
    if (text && !table && DefinedVariable_E(ts, "CONTENT_TYPE_CHARSET", value)) head += "; charset=" + value;
    CHECK_E(ts, sstring());
    head += "\r\n";
    if (!table && DefinedVariable_E(ts, "CONTENT_LANGUAGE", value))
      head += "Content-language: " + value + "\r\n";
    CHECK_E(ts, sstring());
  }
  if (endOfHead) head += "\r\n";
  return head;
}

void StartCGIPage_E(ThreadStruct &ts, const char *status, const char *contentType, long length, bool,
                    bool endOfHead) {
  GlobalsStruct &globals = *ts.globals;
  if (!globals.cgiRequest || !globals.interactive || httpHandlerProcessPageBuffer) return;
  if (globals.pageStarted || globals.pageBuffer) return;
  sstring head = ResponseHeadText_E(ts, status, contentType, length, endOfHead);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, head.c_str());
  CHECK_E_VOID(ts);
  // Set last: if adding the head failed, the page does not count as started.
  globals.pageStarted = true;
}

void StartCGIPage_E(ThreadStruct &ts) {
  StartCGIPage_E(ts, "200 OK", "text/html", -1, false, true);
  CHECK_E_VOID(ts);
}

void CloseCGIPage_E(ThreadStruct &) {}

void SendCGIPage_E(ThreadStruct &ts, bool spacer) {
  GlobalsStruct &globals = *ts.globals;
  if (globals.runOutputStream) globals.runOutputStream->flush();
  if (spacer && globals.cgiRequest) {
    // Built once, on the first call that wants a spacer: 999 blanks and a NUL, added 20 times
    // below.
    static const sstring blanks = [] {
      char run[1000];
      std::memset(run, ' ', 999);
      run[999] = '\0';
      return sstring(run);
    }();
    for (int i = 0; i < 20; i++) {
      AddToCGIPage_E(ts, blanks.c_str());
      CHECK_E_VOID(ts);
    }
    AddToCGIPage_E(ts, "\n");
    CHECK_E_VOID(ts);
  }
  // Done even when no head was written, as for a captured page; pagesSent counts such pages too.
  globals.pageStarted = false;
  if (globals.interactive) ResultPageWritten(globals) = 1;
  globals.pagesSent++;
}
