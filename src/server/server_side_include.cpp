/*
 * Builds one-line log entries for requests and hides the passwords in request text. A request
 * target is split into words and run through a small state machine that writes "*" for secret
 * values; the same pass can hand back what it hid, so that those values can be blanked in other
 * texts. Log lines are hidden first and escaped second, then go out in a single write on a
 * descriptor opened for appending. The access log of answered requests keeps its file open in the
 * top globals, while the other lines open and close theirs each time.
 */
#include "server/server_side_include.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "options/option_catalogue.h"
#include "server/add_to_cgi.h"
#include "server/multipart.h"

namespace {

// A logged text: quotes, backslashes and control bytes escaped.
std::string LogText(const sstring &text) {
  return ControlCharactersEscaped(text, "\"\\").c_str();
}

// A request word as the configuration reader may come to read it: its
// escapes decoded as often as a word is decoded on the way (up to three
// times).
std::string DecodedWord(const std::string &word) {
  std::string text = word;
  for (int i = 0; i < 3; i++) {
    // The decoding works in place and may shorten the text, so the string is cut back to the new
    // terminator after each pass. Stale bytes left behind it would spoil the name comparisons and
    // the tests of the last character.
    ConvertEscapeSequences(text.data());
    text.resize(std::strlen(text.c_str()));
  }
  return text;
}

// A name as it may be written: leading "-" and surrounding quotes off,
// lowercase.
std::string NormalName(std::string name) {
  // For example --"Password" loses both dashes and both quotes and becomes password.
  while (!name.empty() && (name.front() == '-' || name.front() == '"' || name.front() == '\''))
    name.erase(0, 1);
  while (!name.empty() && (name.back() == '"' || name.back() == '\'')) name.pop_back();
  for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Whether a quoted value that begins in this word goes on in the next ones.
bool OpensQuote(const std::string &value) {
  if (value.empty() || (value.front() != '"' && value.front() != '\'')) return false;
  // A lone quote mark is its own first and last character, so the size test is what makes it count
  // as open. "ab" in quotes is complete in its word, while "ab without the second quote goes on.
  return value.size() == 1 || value.back() != value.front();
}

bool ClosesQuote(const std::string &value) {
  return !value.empty() && (value.back() == '"' || value.back() == '\'');
}

}  // namespace

// The comparison is exact and the fixed names are lowercase, so callers pass the name through
// NormalName first.
bool IsSecretRequestName(const std::string &name) {
  static const char *const kPasswordFields[] = {"cgionly_authentication_password",
                                                "cgionly_authpassword",
                                                "password1",
                                                "password2",
                                                "entered_config_password",
                                                "password",
                                                "cgionly_setuptoken"};
  for (const char *field : kPasswordFields)
    if (name == field) return true;
  return OptionIsSecret(name.c_str());
}

// Walks the words after the first "?" and copies the dividers unchanged, so the shape of the query
// stays visible. /?password+abc becomes /?password+*, and /?password="a+b"+c becomes
// /?password=*+*+c. A target without "?" comes back as it is and adds nothing to secrets, which
// may be null.
sstring TargetWithoutPasswords(const sstring &target, std::vector<std::string> *secrets) {
  long question = target.find('?');
  if (question < 0) return target;
  std::string out(target.c_str(), static_cast<size_t>(question) + 1);
  const std::string query = target.c_str() + question + 1;
  // NextHidden follows a bare secret name, whose value is the next word; QuoteHidden lasts while a
  // quoted value runs on over several words.
  enum { Shown, NextHidden, QuoteHidden } state = Shown;
  auto keep = [&](const std::string &value) {
    if (secrets && !value.empty()) secrets->push_back(value);
  };
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type divider = query.find_first_of("+&", start);
    std::string word =
        query.substr(start, divider == std::string::npos ? std::string::npos : divider - start);
    std::string decoded = DecodedWord(word);
    if (state == NextHidden) {
      out += "*";
      keep(decoded);
      // The value is also kept without its opening quote, since another text may show it that way.
      if (OpensQuote(decoded)) keep(decoded.substr(1));
      state = OpensQuote(decoded) ? QuoteHidden : Shown;
    } else if (state == QuoteHidden) {
      out += "*";
      keep(decoded);
      if (ClosesQuote(decoded)) {
        keep(decoded.substr(0, decoded.size() - 1));
        state = Shown;
      }
    } else {
      std::string::size_type equals = decoded.find('=');
      std::string::size_type blank = decoded.find_first_of(" \t");
      // The tests run on the decoded word, so an escaped name is recognised too. A word such as
      // "-password a=b" fails here, because the text before "=" is "password a", and is caught by
      // the blank test below.
      if (equals != std::string::npos && IsSecretRequestName(NormalName(decoded.substr(0, equals)))) {
        // name=value in one word
        std::string value = decoded.substr(equals + 1);
        std::string::size_type literal = word.find('=');
        // When the "=" itself was escaped, the raw word has no place to cut at, so the whole word
        // is hidden.
        out += literal == std::string::npos ? std::string("*") : word.substr(0, literal + 1) + "*";
        keep(value);
        if (OpensQuote(value)) {
          keep(value.substr(1));
          state = QuoteHidden;
        }
      } else if (blank != std::string::npos && IsSecretRequestName(NormalName(decoded.substr(0, blank)))) {
        // a word that decodes to the option and its value
        out += "*";
        keep(decoded.substr(blank + 1));
      } else {
        out += word;
        if (IsSecretRequestName(NormalName(decoded))) state = NextHidden;
      }
    }
    if (divider == std::string::npos) break;
    out += query[divider];
    start = divider + 1;
  }
  return out.c_str();
}

sstring TextWithoutRequestSecrets(ThreadStruct &ts, const sstring &text) {
  GlobalsStruct &globals = *ts.globals;
  std::vector<std::string> secrets;
  // Called for the values it collects; the returned target is not needed.
  TargetWithoutPasswords(globals.requestTarget, &secrets);
  if (globals.cgiVariables)
    for (const auto &[name, value] : *globals.cgiVariables)
      if (!value.empty() && IsSecretRequestName(NormalName(name.c_str()))) secrets.push_back(value.c_str());
  // The longest first, so that a secret holding another is hidden whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
  std::string out(text.c_str(), text.length());
  for (const std::string &secret : secrets) {
    // An empty text is found at every position and would scatter stars through the output.
    if (secret.empty()) continue;
    for (std::string::size_type at = 0; (at = out.find(secret, at)) != std::string::npos;) {
      out.replace(at, secret.size(), "*");
      // Steps past the star just written; a secret that is itself "*" would otherwise be found at
      // the same place for ever.
      at += 1;
    }
  }
  return out.c_str();
}

namespace {

// "[10/Oct/2025:13:55:36 +0200]" for now, local time.
std::string LogTime() {
  static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // Seconds east of UTC become minutes, and the sign is taken before the value is made positive:
  // 19800 gives 330 and "+0530", -12600 gives -210 and "-0330".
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
  // A partial write is not continued, because the rest could land behind a line that another
  // process appended in between.
  ssize_t written = write(fd, line.data(), line.size());
  return written == static_cast<ssize_t>(line.size());
}

int OpenForAppending(ThreadStruct &ts, const char *path) {
  // The mask drops execute and special bits from the configured permissions, which matter only
  // when this call creates the file. O_NOFOLLOW makes the open fail when the last part of the path
  // is a symbolic link.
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
  // Saved before close, which may change errno.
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
    // Passwords are hidden before the escaping, since an escaped quote would no longer begin its
    // value and the later words of a quoted password would be shown.
    line += LogText(method) + " " + LogText(TargetWithoutPasswords(globals.requestTarget)) + " " +
            Protocol(globals.requestProtocol);
    // A size of 0 is written as "-" too, not only a negative one.
    line += "\" " + std::to_string(status) + " " + (bytes > 0 ? std::to_string(bytes) : std::string("-"));
  } else {
    // In this mode the status and size arguments are ignored; the line has a fixed GET, protocol,
    // status and size.
    line += "GET " + LogText(c.write_log_entry_for_page) + " HTTP/1.0\" 200 1";
  }
  line += ' ';
  // A referring page of this server may name a password in its words too.
  line += globals.referrer.empty() ? std::string("-") : LogText(TargetWithoutPasswords(globals.referrer));
  line += " \"" + LogText(globals.userAgent) + "\"\n";

  if (accessLog) {
    // The open file is shared through the top thread's globals when there are any, else it stays
    // with this request's own.
    GlobalsStruct &top = topTS && topTS->globals ? *topTS->globals : globals;
    sstring path = GetLogAnalysisInfoDirectory() + "WebServerAccessLog";
    if (!top.webServerAccessLogFile) {
      int fd = OpenForAppending(ts, path.c_str());
      // If fdopen fails the stored pointer stays null, so the descriptor is closed here and the
      // next entry tries again.
      if (fd < 0 || !(top.webServerAccessLogFile = fdopen(fd, "a"))) {
        if (fd >= 0) close(fd);
        RAISE_ERROR_PARAMS(ts, "{ERROR_WRITE_FILE}", path);
        return;
      }
    }
    // Writes to the descriptor beneath the stream, so stdio buffering can neither hold a line back
    // nor split it.
    if (!WriteLine(fileno(top.webServerAccessLogFile), line)) {
      RaiseShortWrite(ts, path, line.size(), errno);
      return;
    }
    return;
  }

  // The line is written before the page is begun, so a failed write returns its error and "Logged"
  // is not sent.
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
