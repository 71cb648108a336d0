/*
 * Rewrites text so that its next reader takes it as plain data: a URL, an HTML page, a
 * configuration file, a regular expression, a shell command or a Set-Cookie header. It also builds
 * what a request needs around such text, namely its temporary configuration path, links back to
 * the program and printable times. HTMLEscaped and ConfigWord do the work behind several public
 * functions. Results of type const char * built for a ThreadStruct come from its temporary pool or
 * from a string in its globals, while sstring results belong to the caller. Paths and names worked
 * out once are kept in ts.globals, so later calls in the same context reuse them.
 */
#include "core/escape.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

sstring Decimal(long n) {
  return sstring(std::to_string(n).c_str());
}

// text placed in the thread's pool; emptyString with the error set.
const char *ToTempString(ThreadStruct &ts, const std::string &text) {
  const char *copy = CopyToTempString_E(ts, text.c_str(), text.size());
  if (!copy) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return emptyString;
  }
  return copy;
}

// Both kinds of quote are replaced, so the result fits inside a quoted attribute as well as
// between tags. Text that is already escaped is escaped again: "&lt;" becomes "&amp;lt;". Null
// gives an empty string.
std::string HTMLEscaped(const char *text) {
  std::string out;
  for (const char *p = text ? text : ""; *p; p++) {
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += *p;
    }
  }
  return out;
}

// Scheme and host of a URL "scheme://host/...": both stay empty unless
// "://" stands after the first character and a "/" follows the host.
void SplitSchemeAndHost(const sstring &url, sstring &scheme, sstring &host) {
  long separator = url.find("://");
  if (separator <= 0) return;
  unsigned long hostStart = static_cast<unsigned long>(separator) + 3;
  long slash = url.find('/', hostStart);
  if (slash < 0) return;
  scheme = url.substr(0, static_cast<unsigned long>(separator));
  host = url.substr(hostStart, static_cast<unsigned long>(slash) - hostStart);
}

// Whether a host ("name", "name:port", "[v6]" or "[v6]:port") names its
// port.
bool HostNamesPort(const sstring &host) {
  const long bracket = host.rfind(']');
  const long colon = host.rfind(':');
  // A colon inside the brackets belongs to the address. "[::1]" has its last colon at 2 and the
  // bracket at 4, so no port; "[::1]:8987" has the colon at 5, after the bracket. Without a
  // bracket the comparison is against a negative position, so one colon is enough.
  return colon >= 0 && colon > bracket;
}

bool HoldsLineEnd(const char *text) {
  return text && std::strpbrk(text, "\r\n");
}

}  // namespace

// Encodes letters and digits too: "a b" becomes "%61%20%62". An existing "%" with two hex digits
// is copied as it stands, so escaping a result a second time changes nothing.
const char *FullyEscapeString_E(ThreadStruct &ts, const char *text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char *p = text ? text : ""; *p; p++) {
    // The tests run left to right and the closing NUL is no hex digit, so a "%" near the end does
    // not read past the text. In "100%" it is encoded as "%25".
    if (*p == '%' && IsHexDigit(p[1]) && IsHexDigit(p[2])) {
      out.append(p, 3);
      p += 2;
      continue;
    }
    // char may be signed; without the cast a byte such as 0xE9 would give a negative table index.
    // As unsigned it yields digits 14 and 9, "%E9".
    unsigned char byte = static_cast<unsigned char>(*p);
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 15];
  }
  return ToTempString(ts, out);
}

const char *EscapeStringForHTML_E(ThreadStruct &ts, const char *text) {
  return ToTempString(ts, HTMLEscaped(text));
}

namespace {

// The value as one configuration word; with oneLine, tab, CR, LF and every
// other control byte are written as escapes instead of being kept inside
// the quotes.
std::string ConfigWord(const sstring &value, bool oneLine) {
  std::string out;
  // An empty value must still be written as a word, so it becomes a pair of quotes.
  bool quote = value.empty();
  for (unsigned long i = 0; i < value.length(); i++) {
    char c = value[i];
    switch (c) {
      // The percent sign starts the escapes written here, so it has to be escaped itself;
      // otherwise a literal "%22" would read back as a quote.
      case '%':
        out += "%25";
        break;
      case '"':
        out += "%22";
        break;
      case '#':
        out += "%23";
        break;
      // One digit after the ampersand is enough to escape it: "&1" becomes "%261", while "&a"
      // stays as it is.
      case '&':
        // "&" and three digits would read back as a character code.
        if (value[i + 1] >= '0' && value[i + 1] <= '9')
          out += "%26";
        else
          out += c;
        break;
      case '\t':
      case '\r':
      case '\n':
        quote = true;
        if (oneLine)
          out += c == '\t' ? "%09" : c == '\r' ? "%0D" : "%0A";
        else
          out += c;
        break;
      case ' ':
      case '\'':
        quote = true;
        out += c;
        break;
      default:
        if (oneLine && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)) {
          // Exactly the room for "%", two hex digits and the NUL; the cast keeps the number within
          // two digits.
          char escaped[4];
          std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  if (quote) out = "\"" + out + "\"";
  return out;
}

}  // namespace

sstring EscapeForConfig_E(ThreadStruct &, const sstring &value) {
  return sstring(ConfigWord(value, false).c_str());
}

// Differs from EscapeForConfig_E in that the result holds no raw line end, for places where a
// setting must stay on one line. A tab between a and b gives "a%09b", still in quotes.
sstring EscapeForConfigLine(const sstring &value) {
  return sstring(ConfigWord(value, true).c_str());
}

// The same replacements as EscapeStringForHTML_E, but the result is a string of its own rather
// than pool memory, and no error can be raised through the unused ThreadStruct.
sstring EscapeForForm_E(ThreadStruct &, const sstring &value) {
  return sstring(HTMLEscaped(value.c_str()).c_str());
}

// Characters in alsoEscaped, which must not be null, get a backslash; other control bytes become
// "\x" and two digits, so byte 7 is written "\x07". Bytes from 0x80 up pass unchanged, which keeps
// UTF-8 text intact. A backslash in the text is doubled only if the caller lists it.
sstring ControlCharactersEscaped(const sstring &text, const char *alsoEscaped, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.length());
  for (unsigned long i = 0; i < text.length(); i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // strchr also finds the terminating NUL of its string, so without the zero test a NUL byte
    // would count as listed and be copied raw instead of becoming "\x00".
    if (c != 0 && std::strchr(alsoEscaped, c)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if ((c < 0x20 && !(c == '\n' && keepLineFeeds)) || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return sstring(out.c_str(), out.size());
}

// Anchored, "*.gif" becomes "^.*\.gif$" and has to match the whole text; unanchored, the
// expression carries no bounds and can match a part of it.
sstring ConvertWildcardPatternToRegularExpression(const sstring &pattern, bool anchored) {
  std::string out = anchored ? "^" : "";
  for (unsigned long i = 0; i < pattern.length(); i++) {
    char c = pattern[i];
    if (c == '?') {
      out += '.';
    } else if (c == '*') {
      out += ".*";
    } else {
      if (std::strchr(".[]()$^+|{}\\", c)) out += '\\';
      out += c;
    }
  }
  if (anchored) out += '$';
  return sstring(out.c_str());
}

// Appends to pieces without clearing it. Empty pieces are kept: "a,,b" split on "," gives "a", ""
// and "b", and an empty or null text gives one empty piece.
void SplitOnDivider(std::vector<sstring> *pieces, const char *text, const char *divider) {
  if (!text) text = "";
  size_t dividerLength = divider ? std::strlen(divider) : 0;
  // strstr finds an empty divider at the current position without moving on, so the loop below
  // would not end.
  if (dividerLength == 0) {
    pieces->push_back(sstring(text));
    return;
  }
  const char *rest = text;
  while (const char *found = std::strstr(rest, divider)) {
    pieces->push_back(sstring(rest, static_cast<unsigned long>(found - rest)));
    rest = found + dividerLength;
  }
  pieces->push_back(sstring(rest));
}

sstring GetTempConfigFilename_E(ThreadStruct &ts, sstring name) {
  GlobalsStruct &globals = *ts.globals;
  // Once a name is set for this context it is returned again, whatever name the later call passes.
  if (!globals.tempConfigFilename.empty()) return globals.tempConfigFilename;
  if (globals.tempConfigDirectory.empty()) {
    // The path grows from the outside in, as information directory, TempConfigs, time, client and
    // claimed folder; each level has to exist before the next is made.
    sstring infoDirectory = GetLogAnalysisInfoDirectory();
    MakeDirectory_E(ts, infoDirectory.c_str(), false,
                    PermissionOption(ts, "log_analysis_info_directory_permissions"));
    CHECK_E(ts, sstring());
    sstring directory = infoDirectory + "TempConfigs/";
    MakeDirectory_E(ts, directory.c_str(), true, PermissionOption(ts, "temporary_config_file_permissions"));
    CHECK_E(ts, sstring());
    const unsigned long directoryPermission = PermissionOption(ts, "configuration_directory_permissions");
    const sstring timeDirectory = directory + Decimal(static_cast<unsigned long>(current_time.load())) + "/";
    MakeDirectory_E(ts, timeDirectory.c_str(), true, directoryPermission);
    CHECK_E(ts, sstring());
    const sstring clientDirectory = timeDirectory + ClientDirectoryName(globals.clientAddress) + "/";
    MakeDirectory_E(ts, clientDirectory.c_str(), true, directoryPermission);
    CHECK_E(ts, sstring());
    // Pages of one client and profile asked at the same moment must not
    // share a file: each request claims a folder of its own by making it,
    // under a name that nobody else can guess.
    sstring claimed;
    // Only a name that is already taken is worth another try, up to 16 in all. Any other error
    // would come back with a new name too and is reported at once.
    for (int attempt = 0; attempt < 16 && claimed.empty(); attempt++) {
      const sstring candidate = clientDirectory + RandomName();
      const int error = ClaimDirectory(ts, candidate, directoryPermission);
      if (error == 0) {
        claimed = candidate + "/";
      } else if (error != EEXIST) {
        RAISE_ERROR_PARAMS(ts, "{ERROR_CREATE_DIRECTORY}", candidate.c_str());
        return sstring();
      }
    }
    if (claimed.empty()) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_CREATE_DIRECTORY}", clientDirectory.c_str());
      return sstring();
    }
    // Stored only after the claim has succeeded, so a failed attempt leaves the field empty and a
    // later call starts again.
    globals.tempConfigDirectory = claimed;
    // A stranger's requests keep the temporary configurations of the
    // latest answers only.
    if (StrangerRequest(ts))
      KeepClientsNewestFolders(ts, directory, ClientDirectoryName(globals.clientAddress), claimed);
  }
  globals.tempConfigFilename = globals.tempConfigDirectory + name;
  SetLanguageModuleLocalVariable_E(ts, "TEMPORARY_CONFIG_FILE_PATHNAME",
                                   InertText(globals.tempConfigFilename));
  CHECK_E(ts, sstring());
  return globals.tempConfigFilename;
}

sstring TempConfigReference(const sstring &path) {
  const sstring prefix = GetLogAnalysisInfoDirectory() + "TempConfigs/";
  // The test covers "TempConfigs/" but the cut removes only the information directory, so the
  // reference still begins with "TempConfigs/". Any other path comes back whole.
  return path.startsWith(prefix) ? path.substr(GetLogAnalysisInfoDirectory().length()) : path;
}

// Takes the host from the first source that applies: the running_statistics_url option, the
// address the browser used, SERVER_NAME, then the statistics server. If the chosen source yields
// none, the local network address is used. The path is chosen separately, so a path within
// running_statistics_url has no effect on the link.
sstring FullQuarvelLink_E(ThreadStruct &ts, sstring argument) {
  GlobalsStruct &globals = *ts.globals;
  sstring scheme, host;
  sstring runningURL = OptionText(ts, "running_statistics_url");
  const char *serverName = std::getenv("SERVER_NAME");
  const char *serverPort = std::getenv("SERVER_PORT");
  if (!runningURL.empty()) {
    SplitSchemeAndHost(runningURL, scheme, host);
  } else if (globals.cgiRequest && !globals.host.empty()) {
    // The address at which the browser reached the program, port included:
    // the server listens there.
    host = globals.host;
  } else if (serverName) {
    host = serverName;
    scheme = "http";
    // Port 80 is the default for http and is left out; a port that SERVER_NAME already carries is
    // not added twice.
    if (serverPort && *serverPort && std::strcmp(serverPort, "80") != 0 && !HostNamesPort(host))
      host += sstring(":") + serverPort;
  } else {
    ThreadStruct &top = topTS ? *topTS : ts;
    REQUIRE_HOOK(ts, StatisticsServerURL, "the statistics server directory", sstring());
    sstring topServerURL = hooks.StatisticsServerURL(top);
    if (!topServerURL.empty()) {
      SplitSchemeAndHost(topServerURL, scheme, host);
    } else if (top.globals && !top.globals->serverHostname.empty() &&
               top.globals->serverHostname != "(uncomputed)") {
      host = top.globals->serverHostname;
    }
  }
  if (host.empty()) {
    REQUIRE_HOOK(ts, GetLocalIPNumber_E, "finding this computer's network address", sstring());
    host = hooks.GetLocalIPNumber_E(ts);
    CHECK_E(ts, sstring());
  }
  if (scheme.empty()) scheme = "http";
  sstring url = scheme + "://" + host;

  sstring cgiDirectory = OptionText(ts, "cgi_directory");
  const char *scriptName = std::getenv("SCRIPT_NAME");
  if (globals.webServerMode) {
    // The host may already include the port, as when it comes from the browser's request; adding
    // it again would give "h:8987:8987".
    if (globals.serverPort != 80 && !HostNamesPort(host)) url += ":" + Decimal(globals.serverPort);
    url += "/" + globals.executablePath;
  } else if (!cgiDirectory.empty()) {
    // No slash is added here, so the cgi_directory option has to bring its own at both ends, as in
    // "/cgi-bin/".
    url += cgiDirectory + globals.executablePath;
  } else if (scriptName) {
    url += scriptName;
  } else {
    url += "/" + globals.executablePath;
  }
  url += argument;
  // Escaped once for both uses: an "&" in the argument is valid in the attribute, and a quote
  // cannot close it.
  sstring shown(HTMLEscaped(url.c_str()).c_str());
  return "<a href=\"" + shown + "\">" + shown + "</a>";
}

// Worked out on first use and kept in globals. The returned pointer refers to that string and is
// good only as long as it is left unchanged.
const char *PostExecutable(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  if (globals.postExecutable.empty()) {
    std::string path = globals.executablePath.c_str();
    if (globals.webServerMode) {
      // Each search starts from the beginning, so an ".exe" that forms when an earlier one is cut
      // out is removed as well.
      for (std::string::size_type at; (at = path.find(".exe")) != std::string::npos;) path.erase(at, 4);
    }
    globals.postExecutable = path.c_str();
  }
  return globals.postExecutable.c_str();
}

// Keeps letters, digits and "._-@" and encodes every other byte on its own: a blank becomes "%20",
// ";" becomes "%3B". Null gives an empty value.
sstring CookieValueText(const char *value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char *p = value; p && *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::strchr("._-@", c)) {
      text += static_cast<char>(c);
    } else {
      text += '%';
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text.c_str();
}

// Every check comes before the header is added, so a refused cookie leaves responseHeaders as it
// was. name must not be null; a null expires leaves the attribute out, which makes it a session
// cookie.
void SetCookie_E(ThreadStruct &ts, const char *name, const char *value, const char *path,
                 const char *expires) {
  sstring domain = ts.globals->host;
  // An IPv6 literal ("[::1]:8987") has no domain a cookie could name: the
  // cookie goes back to the host that set it.
  const bool literalIPv6 = domain.startsWith('[');
  long colon = domain.find(':');
  // A cookie domain has no port: "stats.example.com:8987" is cut to "stats.example.com".
  if (!literalIPv6 && colon >= 0) domain = domain.substr(0, static_cast<unsigned long>(colon));
  // A browser keeps a cookie of a host name without a dot ("localhost")
  // only as a host cookie: on this machine such a cookie goes back to the
  // host that set it; elsewhere the name is asked to be qualified.
  const sstring &client = ts.globals->clientAddress;
  const bool loopback = domain == "localhost" || client.startsWith("127.") || client == "::1" ||
                        client.startsWith("::ffff:127.");
  const bool hostOnly = literalIPv6 || (!domain.contains('.') && loopback);
  if (!hostOnly && !domain.contains('.')) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_UNQUALIFIED_HOSTNAME_IN_URL}", domain);
    return;
  }
  // A line end would end the header and start another one; the value is
  // encoded, so that no ";" or blank in it adds attributes.
  if (HoldsLineEnd(name) || HoldsLineEnd(value) || HoldsLineEnd(path) || HoldsLineEnd(expires) ||
      HoldsLineEnd(domain.c_str()) || std::strpbrk(name, ";=, \t")) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  sstring line = sstring("Set-Cookie: ") + name + "=" + CookieValueText(value) + "; path=" + path + "; ";
  if (expires) line += sstring("expires=") + expires + "; ";
  if (!hostOnly) line += "domain=" + domain + "; ";
  // HttpOnly keeps the cookie from page scripts and SameSite=Strict from requests started by other
  // sites. The line carries its own CR LF, so several cookies can follow one another in the
  // headers.
  line += "HttpOnly; SameSite=Strict\r\n";
  ts.responseHeaders += line;
}

sstring CoreCommandLineOptions(ThreadStruct &) {
  // The blanks at both ends let callers join this directly to the words around it.
  return " -laid " + CleanUpForCommandLine(GetLogAnalysisInfoDirectory()) + " ";
}

// Text made only of the listed characters is returned unquoted. Empty text is quoted as '' because
// it would otherwise vanish from the command line as an argument.
sstring CleanUpForCommandLine(const sstring &text) {
  bool plain = !text.empty();
  for (unsigned long i = 0; plain && i < text.length(); i++) {
    char c = text[i];
    plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::strchr("/._-+,:=@%", c);
  }
  if (plain) return text;
  std::string quoted = "'";
  for (unsigned long i = 0; i < text.length(); i++) {
    // A POSIX shell allows no single quote inside single quotes, so the quoting is closed, an
    // escaped quote is added and the quoting is opened again: it's becomes 'it'\''s'.
    if (text[i] == '\'')
      quoted += "'\\''";
    else
      quoted += text[i];
  }
  quoted += "'";
  return sstring(quoted.c_str());
}

sstring TimeStamp() {
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  struct tm local;
  // Fills a local structure, unlike localtime, whose shared result another thread could overwrite.
  localtime_r(&now, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%s/%04d %02d:%02d:%02d", local.tm_mday, months[local.tm_mon],
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return sstring(text);
}

void SleepMillis(unsigned long milliseconds, unsigned long) {
  struct timespec wait;
  // Split because nanosleep accepts less than one full second in tv_nsec: 1500 gives 1 second and
  // 500000000 nanoseconds.
  wait.tv_sec = static_cast<time_t>(milliseconds / 1000);
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  nanosleep(&wait, nullptr);
}

// The array must end with a null pointer, which stops both passes. The first adds up the lengths
// so that the pool is asked only once, the second copies; an array with no pieces gives an empty
// string.
const char *GetTextFromStringArray_E(ThreadStruct &ts, const char **pieces) {
  unsigned long total = 0;
  for (const char **piece = pieces; *piece; piece++) total += std::strlen(*piece);
  char *text = AllocateTempString_E(ts, total + 1);
  if (!text) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return emptyString;
  }
  char *end = text;
  for (const char **piece = pieces; *piece; piece++) {
    size_t n = std::strlen(*piece);
    std::memcpy(end, *piece, n);
    end += n;
  }
  *end = '\0';
  return text;
}

// Hours are not wrapped into days: 3661 gives "01:01:01", 360000 gives "100:00:00" and -90 gives
// "-00:01:30".
sstring SecondsToClockTime(ThreadStruct &, long seconds) {
  std::string sign;
  unsigned long magnitude = static_cast<unsigned long>(seconds);
  if (seconds < 0) {
    sign = "-";
    // Negating in unsigned arithmetic is defined even for the smallest long, whose positive value
    // does not fit in a long.
    magnitude = 0UL - magnitude;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s%02lu:%02lu:%02lu", sign.c_str(), magnitude / 3600,
                magnitude % 3600 / 60, magnitude % 60);
  return sstring(text);
}
