#include "server/server_side_include.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "server/add_to_cgi.h"
#include "server/multipart.h"

namespace {

// A logged text: quotes, backslashes and control bytes escaped.
std::string LogText(const sstring &text) {
  std::string out;
  for (unsigned long i = 0; i < text.length(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The request target as the access log keeps it: the word after a password
// option of the query words ("clp" with the viewing password, ...) is
// written "*", however the option's name was escaped.
sstring TargetWithoutPasswords(const sstring &target) {
  long question = target.find('?');
  if (question < 0) return target;
  static const char *const passwordWords[] = {"clp",  "command_line_password",
                                              "cvsp", "config_view_statistics_password",
                                              "lsfp", "log_source_ftp_password"};
  std::string out(target.c_str(), static_cast<size_t>(question) + 1);
  std::string query = target.c_str() + question + 1;
  bool hideNext = false;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type plus = query.find('+', start);
    std::string word = query.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (hideNext) {
      out += "*";
      hideNext = false;
    } else {
      out += word;
      std::string name = word;
      // Request words are decoded up to three times before they are read.
      for (int i = 0; i < 3; i++) {
        ConvertEscapeSequences(name.data());
        name.resize(std::strlen(name.c_str()));
      }
      if (!name.empty() && name[0] == '-') name.erase(0, 1);
      for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (const char *password : passwordWords)
        if (name == password) hideNext = true;
    }
    if (plus == std::string::npos) break;
    out += '+';
    start = plus + 1;
  }
  return out.c_str();
}

// "[10/Oct/2025:13:55:36 +0200]" for now, local time.
std::string LogTime() {
  static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  long offset = local.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[64];
  std::snprintf(text, sizeof text, "[%02d/%s/%04d:%02d:%02d:%02d %c%02ld%02ld]", local.tm_mday,
                kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign,
                offset / 60, offset % 60);
  return text;
}

// The protocol word of the request's request line ("HTTP/1.0" when none).
std::string Protocol(const sstring &version) {
  return version.empty() ? "HTTP/1.0" : LogText(version);
}

// Writes line in one write call; false (errno set) when not all of it went.
bool WriteLine(int fd, const std::string &line) {
  ssize_t written = write(fd, line.data(), line.size());
  return written == static_cast<ssize_t>(line.size());
}

int OpenForAppending(ThreadStruct &ts, const char *path) {
  unsigned long mode = PermissionOption(ts, "default_permissions") & 0666;
  return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
}

void RaiseShortWrite(ThreadStruct &ts, const sstring &path, unsigned long length, int error) {
  RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_SHORT}", path, std::to_string(length).c_str(),
                     std::to_string(error).c_str());
}

// Appends line to the file at path in one write on a descriptor of its own,
// so that lines written at once by several workers never interleave.
void AppendLine_E(ThreadStruct &ts, const sstring &path, const std::string &line) {
  int fd = OpenForAppending(ts, path.c_str());
  if (fd < 0) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path);
    return;
  }
  bool written = WriteLine(fd, line);
  int error = errno;
  close(fd);
  if (!written) RaiseShortWrite(ts, path, line.size(), error);
}

}  // namespace

void WriteLogEntry_E(ThreadStruct &ts, bool accessLog, int status, long bytes) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &c = *ts.config;
  std::string line = LogText(globals.clientAddress) + " - - " + LogTime() + " \"";
  if (accessLog) {
    sstring method = globals.requestMethod.empty() ? sstring("GET") : globals.requestMethod;
    line += LogText(method) + " " + LogText(TargetWithoutPasswords(globals.requestTarget)) + " " +
            Protocol(globals.requestProtocol);
    line += "\" " + std::to_string(status) + " " + (bytes > 0 ? std::to_string(bytes) : std::string("-"));
  } else {
    line += "GET " + LogText(c.write_log_entry_for_page) + " HTTP/1.0\" 200 1";
  }
  line += ' ';
  line += globals.referrer.empty() ? std::string("-") : LogText(globals.referrer);
  line += " \"" + LogText(globals.userAgent) + "\"\n";

  if (accessLog) {
    GlobalsStruct &top = topTS && topTS->globals ? *topTS->globals : globals;
    sstring path = GetLogAnalysisInfoDirectory() + "WebServerAccessLog";
    if (!top.webServerAccessLogFile) {
      int fd = OpenForAppending(ts, path.c_str());
      if (fd < 0 || !(top.webServerAccessLogFile = fdopen(fd, "a"))) {
        if (fd >= 0) close(fd);
        RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path);
        return;
      }
    }
    if (!WriteLine(fileno(top.webServerAccessLogFile), line)) {
      RaiseShortWrite(ts, path, line.size(), errno);
      return;
    }
    return;
  }

  AppendLine_E(ts, c.log_to_write_pathname, line);
  CHECK_E_VOID(ts);
  StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "Logged");
  CHECK_E_VOID(ts);
  SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
}

void WriteLogEntry_E(ThreadStruct &ts, bool accessLog) {
  WriteLogEntry_E(ts, accessLog, 200, -1);
  CHECK_E_VOID(ts);
}

void WriteUnreadableRequestLogEntry_E(ThreadStruct &ts, const char *clientAddress, const char *requestLine,
                                      unsigned long lineLength, const char *userAgent, int status,
                                      long bytes) {
  std::string line = LogText(clientAddress) + " - - " + LogTime() + " \"" +
                     LogText(TargetWithoutPasswords(sstring(requestLine, lineLength))) + "\" " +
                     std::to_string(status) + " " + (bytes > 0 ? std::to_string(bytes) : std::string("-")) +
                     " - \"" + LogText(userAgent) + "\"\n";
  AppendLine_E(ts, GetLogAnalysisInfoDirectory() + "WebServerAccessLog", line);
}
