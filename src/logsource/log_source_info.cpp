/*
 * Turns the text lines that configure log sources into LogSourceInfo entries, turns entries back
 * into text, and makes the reading source for an entry. GetLogSourceInfoFromConfig_E replaces the
 * list in ts.config, LogSourcesAsString_E writes that list, and GetLogSource_E picks the source
 * class by the entry's type. SplitURL_E serves all three directions, so writing or opening an
 * entry can also rewrite its fields when its host holds a whole address. Failures are left in ts,
 * which callers must test before using a result.
 */
#include "logsource/log_source_info.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/hooks.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "logsource/command_log_source.h"
#include "logsource/ftp_log_source.h"
#include "logsource/grep_log_source.h"
#include "logsource/http_log_source.h"
#include "net/net_trace.h"

namespace {

// The comma expression installs the deleter during static initialisation and yields true; the
// constant exists only to give that assignment a place to run.
const bool logSourceInfoDeleterRegistered = (
    HookedDeleter<LogSourceInfo>::Delete = [](LogSourceInfo *entry) { delete entry; }, true);

bool StartsWithNoCase(const sstring &text, const char *prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A user name as it is written in an address: the characters that end or
// split the user information are percent-encoded.
sstring EncodeUserName(const sstring &name) {
  // The loop reads the original name, so a "%" it adds is not encoded again: "a@b%" becomes
  // "a%40b%25". An unencoded ":" would make SplitURL_E end the name too early.
  sstring encoded;
  for (unsigned long i = 0; i < name.length(); i++) {
    char c = name[i];
    switch (c) {
      case '%':
        encoded += "%25";
        break;
      case ':':
        encoded += "%3A";
        break;
      case '@':
        encoded += "%40";
        break;
      case '/':
        encoded += "%2F";
        break;
      default:
        encoded += c;
    }
  }
  return encoded;
}

sstring DecodeUserName(const sstring &text) {
  // The copy includes the terminating NUL, since the conversion works in place and the result is
  // read back as a C string.
  std::vector<char> decoded(text.c_str(), text.c_str() + text.length() + 1);
  ConvertEscapeSequences(decoded.data());
  return decoded.data();
}

// An address as it may be shown: without its user information, which can
// hold a password.
sstring ShownAddress(const sstring &address) {
  long scheme = address.find("://");
  long at = address.rfind('@');
  if (scheme < 0 || at < scheme) return address;
  return address.substr(0, static_cast<unsigned long>(scheme) + 3) + "..." +
         address.substr(static_cast<unsigned long>(at));
}

// Splits a path after its last "/": the directory with (withSlash) or
// without that "/", and the file-name part ("*" when empty).  Without a "/"
// the directory is ".".
void SplitPath(const sstring &path, bool withSlash, sstring &directory, sstring &pattern) {
  // With the slash kept, "/var/log/a.log" gives "/var/log/" and "a.log"; without it, "/var/log"
  // and "a.log".
  long slash = path.rfind('/');
  if (slash < 0) {
    directory = ".";
    pattern = path;
  } else {
    directory = path.substr(0, static_cast<unsigned long>(slash) + (withSlash ? 1 : 0));
    pattern = path.substr(static_cast<unsigned long>(slash) + 1);
  }
  if (pattern.empty()) pattern = "*";
}

// Deletes source and gives null when the error flag is set.
LogSource *Checked(ThreadStruct &ts, LogSource *source) {
  // The constructors have no return value, so the error flag is how a failed one is noticed.
  if (!ts.errorOccurred) return source;
  delete source;
  return nullptr;
}

}  // namespace

LogSourceInfo::LogSourceInfo() : type("local") {}

// Overwrites type, hostname, username, password and pathname. The address may be the entry's own
// hostname, as AsString_E and GetLogSource_E pass it, so it must not be read once hostname has
// been assigned.
void LogSourceInfo::SplitURL_E(ThreadStruct &ts, const sstring &address) {
  sstring rest;
  if (StartsWithNoCase(address, "ftp://")) {
    type = "ftp";
    rest = address.substr(6);
  } else if (StartsWithNoCase(address, "http://")) {
    type = "http";
    rest = address.substr(7);
  } else {
    RaisePlain(ts, "Unknown protocol in URL: " + ShownAddress(address), __FILE__, __LINE__);
    return;
  }
  // The server part ends at the first "/" after the user information,
  // which may itself hold "/" and "@" (the last "@" ends it).
  long at = rest.rfind('@');
  // For "joe:a/b@host/logs/x" the "@" is at 7 and the search from there finds the "/" at 12, not
  // the one inside the password.
  long slash = rest.find('/', at < 0 ? 0 : static_cast<unsigned long>(at));
  if (slash < 0) {
    if (type == "http") {
      RAISE_ERROR_PARAMS(ts, "{ERROR_HTTP_LOG_SOURCE_WITHOUT_PATH}", ShownAddress(address));
      return;
    }
    slash = static_cast<long>(rest.length());
    rest += "/logs/*";
  }
  sstring server = rest.substr(0, static_cast<unsigned long>(slash));
  pathname = rest.substr(static_cast<unsigned long>(slash) + 1);
  // An http path keeps its leading "/", while an ftp path is stored without it; AsString_E puts
  // the "/" back for ftp.
  if (type == "http") pathname = "/" + pathname;
  if (at < 0) {
    username = "ftp";
    password = OptionText(ts, "anonymous_ftp_password");
    hostname = server;
    return;
  }
  sstring userPart = server.substr(0, static_cast<unsigned long>(at));
  hostname = server.substr(static_cast<unsigned long>(at) + 1);
  long colon = userPart.find(':');
  if (colon >= 0) {
    // The split at the first ":" comes before decoding, so an encoded colon stays in the name. The
    // password is taken as written and may hold further colons.
    username = DecodeUserName(userPart.substr(0, static_cast<unsigned long>(colon)));
    password = userPart.substr(static_cast<unsigned long>(colon) + 1);
  } else {
    username = "ftp";
    password = userPart;
  }
}

sstring LogSourceInfo::AsString_E(ThreadStruct &ts) {
  sstring text;
  if (type == "local") {
    text = pathname;
  } else if (type == "ftp") {
    // A host such as "host/logs/a" holds a path too, so it gets the scheme that SplitURL_E
    // requires.
    if (hostname.contains('/') && !StartsWithNoCase(hostname, "ftp://")) hostname = "ftp://" + hostname;
    if (StartsWithNoCase(hostname, "ftp://")) {
      // A whole address typed as the host: its parts, and the entry's own
      // values where it has them.
      sstring user = username, secret = password, path = pathname;
      SplitURL_E(ts, hostname);
      CHECK_E(ts, sstring());
      if (!user.empty()) username = user;
      if (!secret.empty()) password = secret;
      if (!path.empty()) pathname = path;
    }
    text = "ftp://" + EncodeUserName(username) + ":" + password + "@" + hostname + "/" + pathname;
  } else if (type == "http") {
    if (StartsWithNoCase(hostname, "http://"))
      text = hostname;
    else if (!hostname.empty())
      text = "http://" + hostname + (pathname.startsWith('/') ? pathname : "/" + pathname);
  } else if (type == "command") {
    text = "`" + command + "`";
  } else if (type == "stdin") {
    text = "stdin";
  }
  // The parser accepts these suffixes in any order, so this fixed order reads back to the same
  // marks.
  if (expanded) text += ",expanded";
  if (regexp) text += ",regexp";
  if (recurse) text += ",recurse";
  return text;
}

namespace {

bool Blank(const sstring &text) {
  for (unsigned long i = 0; i < text.length(); i++)
    if (text[i] != ' ' && text[i] != '\t') return false;
  return true;
}

}  // namespace

// Returns the message key of the first part found blank, or null when nothing is lacking. The
// pointer put in text refers to a field of this entry and is valid only while the entry lives.
const char *LogSourceInfo::MissingPart(const sstring **text) const {
  const sstring *lacking = nullptr;
  const char *key = nullptr;
  if (type == "local" && Blank(pathname)) {
    lacking = &pathname, key = "LOG_SOURCE_LACKS_FILE";
  } else if (type == "command" && Blank(command)) {
    lacking = &command, key = "LOG_SOURCE_LACKS_COMMAND";
  } else if ((type == "ftp" || type == "http") && Blank(hostname)) {
    lacking = &hostname, key = "LOG_SOURCE_LACKS_SERVER";
  } else if (type == "ftp" && Blank(pathname)) {
    lacking = &pathname, key = "LOG_SOURCE_LACKS_FILE";
  }
  if (text) *text = lacking;
  return key;
}

LogSource *LogSourceInfo::GetLogSource_E(ThreadStruct &ts, bool updateRun) {
  if (const char *missing = MissingPart()) {
    REQUIRE_HOOK(ts, GetLanguageModuleVariable_E, "the message dictionary", nullptr);
    const sstring lacks = hooks.GetLanguageModuleVariable_E(ts, missing);
    CHECK_E(ts, nullptr);
    const sstring text = AsString_E(ts);
    CHECK_E(ts, nullptr);
    RAISE_ERROR_PARAMS(ts, "{ERROR_LOG_SOURCE_NAMES_NOTHING}", text, lacks);
    return nullptr;
  }
  sstring directory, pattern;
  if (type == "local") {
    // Without the added "/", the directory "/var/log" would split into "/var/" and the pattern
    // "log"; with it, the pattern becomes "*" and the files inside match. The entry's pathname
    // keeps the change.
    if (IsDirectory(ts, pathname.c_str()) && !pathname.endsWith('/')) pathname += "/";
    SplitPath(pathname, true, directory, pattern);
    return Checked(ts, new GrepLogSource(ts, directory.c_str(), pattern.c_str(), regexp, recurse, updateRun));
  }
  if (type == "command") return new CommandLogSource(ts, command.c_str(), updateRun);
  if (type == "stdin") return new StdinLogSource(ts, updateRun);
  if (type == "ftp") {
    if (StartsWithNoCase(hostname, "ftp://")) {
      SplitURL_E(ts, hostname);
      CHECK_E(ts, nullptr);
    }
    SplitPath(pathname, false, directory, pattern);
    return Checked(ts, new FTPFileLogSource(ts, hostname.c_str(), username.c_str(), password.c_str(),
                                            directory.c_str(), pattern.c_str(), regexp, updateRun));
  }
  if (type == "http") {
    if (StartsWithNoCase(hostname, "http://")) {
      SplitURL_E(ts, hostname);
      CHECK_E(ts, nullptr);
    }
    return new HTTPLogSource(ts, hostname.c_str(), pathname.c_str(), updateRun);
  }
  // Reached only when type is none of the five handled above.
  RAISE_INTERNAL_ERROR(ts);
  return nullptr;
}

void ClearLogSources(ThreadStruct &ts) {
  std::vector<LogSourceInfo *> &entries = *ts.config->logSources;
  for (LogSourceInfo *entry : entries) delete entry;
  entries.clear();
}

void GetLogSourceInfoFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                                  const char *source, ConfigTokenPos end, ConfigurationType type) {
  std::vector<ConfigVar *> &vars = command->GetVars();
  ConfigString *value = vars.empty() ? nullptr : dynamic_cast<ConfigString *>(vars[0]);
  if (!value) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  value->GetFromConfig_E(ts, command, source, 1, position, end);
  CHECK_E_VOID(ts);
  // For these types the value has been read, but the configured list stays as it is.
  if (type == ConfigTypeLogFormatList || type == ConfigTypeConfigList || type == ConfigTypeDefaults) return;

  ClearLogSources(ts);
  std::vector<LogSourceInfo *> &entries = *ts.config->logSources;
  // The added line end ensures that the search below finds one for the last line too, so lineEnd
  // is never negative. If the text already ended in one, the extra empty line is skipped.
  const sstring text = sstring(value->GetValue()) + "\n";
  unsigned long start = 0;
  while (start < text.length()) {
    long lineEnd = text.find('\n', start);
    sstring line = text.substr(start, static_cast<unsigned long>(lineEnd) - start);
    start = static_cast<unsigned long>(lineEnd) + 1;
    // Done before the empty test, so that a blank line ending in CR and LF is skipped as well.
    if (line.endsWith('\r')) line = line.substr(0, line.length() - 1);
    if (line.empty()) continue;

    LogSourceInfo *entry = new LogSourceInfo();
    // The suffixes count only at the end of the line, in any order, so that
    // paths, commands and passwords holding the same words stay whole.
    static const char *const suffixes[] = {",expanded", ",recurse", ",regexp"};
    // Passes repeat until one strips nothing. "x,expanded,regexp" loses ",regexp" in the first
    // pass and ",expanded" in the second, and the third ends the loop.
    for (bool found = true; found;) {
      found = false;
      for (const char *suffix : suffixes) {
        if (!line.endsWith(suffix)) continue;
        line = line.substr(0, line.length() - std::strlen(suffix));
        // These compare pointers, not text: suffix is a copy of an array element. The indexes
        // depend on the order of the array above.
        if (suffix == suffixes[0]) entry->expanded = true;
        if (suffix == suffixes[1]) entry->recurse = 1;
        if (suffix == suffixes[2]) entry->regexp = 1;
        found = true;
      }
    }
    // A lone backquote is both first and last character; the length test keeps the unsigned length
    // - 2 from wrapping and leaves such a line as a pathname.
    if (line.length() >= 2 && line[0] == '`' && line[line.length() - 1] == '`') {
      entry->type = "command";
      entry->command = line.substr(1, line.length() - 2);
    } else if (line == "stdin") {
      entry->type = "stdin";
    } else if (StartsWithNoCase(line, "ftp://") || StartsWithNoCase(line, "http://")) {
      entry->SplitURL_E(ts, line);
      // The entry is not in the list yet, so it has to be deleted here; entries from earlier lines
      // stay in the list.
      if (ts.errorOccurred) {
        delete entry;
        RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
        return;
      }
    } else {
      entry->pathname = line;
    }
    entries.push_back(entry);
  }
  // A successful read thus leaves at least one entry. This one is local with an empty path, which
  // GetLogSource_E rejects through MissingPart.
  if (entries.empty()) entries.push_back(new LogSourceInfo());
}

sstring LogSourcesAsString_E(ThreadStruct &ts) {
  sstring text;
  for (LogSourceInfo *entry : *ts.config->logSources) {
    sstring line = entry->AsString_E(ts);
    CHECK_E(ts, sstring());
    // The default entry made for an empty value writes no text, so the value is empty again when
    // written.
    if (line.empty()) continue;
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

void ReplaceAllInLogSources_E(ThreadStruct &ts, const sstring &from, const sstring &to) {
  // An empty search text names nothing to replace. Otherwise the five text fields of each entry
  // are changed in turn, and an error stops the loop with the earlier replacements kept.
  if (from.empty()) return;
  for (LogSourceInfo *entry : *ts.config->logSources) {
    sstring *fields[] = {&entry->pathname, &entry->hostname, &entry->username, &entry->password,
                         &entry->command};
    for (sstring *field : fields) {
      field->ReplaceAll_E(ts, from.c_str(), to.c_str());
      CHECK_E_VOID(ts);
    }
  }
}
