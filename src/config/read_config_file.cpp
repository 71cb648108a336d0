#include "config/read_config_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/web_rules.h"
#include "config/write_config.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"

bool debugLanguageModules = false;

namespace {

constexpr long kTokenBufferMargin = 50;
constexpr unsigned long kReadBlock = 500000;

// Writes one trace line of the configuration category, with the time-stamp
// prefix when the verbose mask asks for it.
void TraceConfig(ThreadStruct &ts, OutputType type, const sstring &text) {
  std::ostream *out = OutputStreamWithVerbose(ts, type);
  if (!out) return;
  if (VerbosityMask(ts) & OutputTypeTimeStamps) *out << "[" << TimeStamp() << "]: ";
  *out << text << "\n" << std::ends;
}

// The token being built, in the thread's token buffer.
class TokenBuilder {
 public:
  explicit TokenBuilder(ThreadStruct &ts) : ts_(ts) {}

  // Stores one byte; false with the error set when the buffer cannot grow.
  bool Store(char c) {
    if (!ts_.tokenBuffer || ts_.tokenBufferSize < kTokenBufferMargin) {
      char *buffer = static_cast<char *>(quarvel_malloc_E(ts_, 50000, "initializing token buffer"));
      if (!buffer) return false;
      quarvel_free(ts_.tokenBuffer);
      ts_.tokenBuffer = buffer;
      ts_.tokenBufferSize = 50000;
      length_ = 0;
    }
    ts_.tokenBuffer[length_++] = c;
    if (ts_.tokenBufferSize - length_ < kTokenBufferMargin) {
      long capacity = ts_.tokenBufferSize * 2;
      char *grown =
          static_cast<char *>(quarvel_realloc_E(ts_, ts_.tokenBuffer, capacity, "reallocating token buffer"));
      if (!grown) return false;
      ts_.tokenBuffer = grown;
      ts_.tokenBufferSize = capacity;
    }
    return true;
  }

  // Stores count bytes; false with the error set when the buffer cannot
  // grow.  Each Store leaves at least the margin free, so what fits within
  // it is copied at once.
  bool Append(const char *bytes, size_t count) {
    while (count > 0) {
      if (!Store(*bytes++)) return false;
      count--;
      size_t now = std::min(count, static_cast<size_t>(ts_.tokenBufferSize - length_ - kTokenBufferMargin));
      std::memcpy(ts_.tokenBuffer + length_, bytes, now);
      length_ += static_cast<long>(now);
      bytes += now;
      count -= now;
    }
    return true;
  }

  long Length() const { return length_; }
  void Clear() { length_ = 0; }

  // The finished token, decoded once, appended to words; the builder is
  // emptied.
  const sstring &TakeInto(ConfigTokenList &words) {
    const char *text = "";
    if (ts_.tokenBuffer) {
      ts_.tokenBuffer[length_] = '\0';
      if (std::memchr(ts_.tokenBuffer, '%', length_)) ConvertEscapeSequences(ts_.tokenBuffer);
      text = ts_.tokenBuffer;
    }
    length_ = 0;
    words.emplace_back(text);
    return words.back();
  }

 private:
  ThreadStruct &ts_;
  long length_ = 0;
};

// The line that the byte at offset lies on, counted from 1.
sstring LineOf(const char *text, unsigned long offset) {
  unsigned long line = 1;
  for (unsigned long i = 0; i < offset; i++)
    if (text[i] == '\n') line++;
  return sstring(std::to_string(line).c_str());
}

// Reads the whole file at path into a new buffer (quarvel_free it); null
// with the error set.  A read error and a NUL byte are errors naming the
// file and the line, never an early end of the text.
char *ReadWholeFile(ThreadStruct &ts, FILE *file, const sstring &path) {
  unsigned long capacity = kReadBlock + 1;
  char *buffer = static_cast<char *>(quarvel_malloc_E(ts, capacity, "reading the configuration"));
  if (!buffer) return nullptr;
  unsigned long length = 0;
  for (;;) {
    size_t got = std::fread(buffer + length, 1, kReadBlock, file);
    length += got;
    if (std::ferror(file)) {
      int error = errno;
      RAISE_ERROR_PARAMS(ts, "{ERROR_READ_CONFIG_FILE_AT_LINE}", path, LineOf(buffer, length),
                         sstring(std::strerror(error)));
      quarvel_free(buffer);
      return nullptr;
    }
    if (got < kReadBlock) break;
    char *grown =
        static_cast<char *>(quarvel_realloc_E(ts, buffer, capacity + kReadBlock, "reading configuration"));
    if (!grown) {
      quarvel_free(buffer);
      return nullptr;
    }
    buffer = grown;
    capacity += kReadBlock;
  }
  buffer[length] = '\0';
  if (const void *nul = std::memchr(buffer, '\0', length)) {
    unsigned long offset = static_cast<unsigned long>(static_cast<const char *>(nul) - buffer);
    RAISE_ERROR_PARAMS(ts, "{ERROR_NUL_IN_CONFIG_FILE}", path, LineOf(buffer, offset));
    quarvel_free(buffer);
    return nullptr;
  }
  return buffer;
}

// The profile name of a file of the profile folder Configs/ of the
// information directory: the file's own name; empty for any other file.
sstring ProfileNameOfPath(const sstring &path) {
  const sstring folder = GetLogAnalysisInfoDirectory() + "Configs/";
  if (path.startsWith(folder)) {
    sstring name = path.substr(folder.length());
    return name.contains('/') ? sstring() : name;
  }
  // A checked path from a request is canonical: compare canonical folders.
  std::error_code error;
  std::filesystem::path file(path.c_str());
  std::filesystem::path parent = std::filesystem::weakly_canonical(file.parent_path(), error);
  if (error || file.filename().empty()) return sstring();
  std::filesystem::path configs =
      std::filesystem::weakly_canonical(std::string((folder + ".").c_str()), error);
  if (error || parent != configs) return sstring();
  return sstring(file.filename().string().c_str());
}

// The profile option config_name, as the last reading left it.
sstring ConfigNameOption(ThreadStruct &ts) {
  if (!CommandExists_E(ts, "config_name")) return sstring();
  const char *value = GetStringConfigVar_E(ts, "config_name", 0);
  return value ? sstring(value) : sstring();
}

// Sets the option config_name: the program's own text, under no web rule.
void SetConfigNameOption_E(ThreadStruct &ts, const sstring &name) {
  WebRulesScope programText(false);
  sstring word = EscapeForConfig_E(ts, name);
  CHECK_E_VOID(ts);
  ReadConfigString_E(ts, "cn " + word, "(profile name)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
}

unsigned long ConfigFilePermissions(ThreadStruct &ts, const sstring &path) {
  if (path == GetDefaultConfigFilename())
    return PermissionOption(ts, "default_configuration_file_permissions");
  return PermissionOption(ts, "configuration_file_permissions");
}

void ReadNamedConfigFile(ThreadStruct &ts, const sstring &name, const sstring &label, ConfigurationType type,
                         bool checked);

// The missing profile a web request named; a request is read on one
// thread.
thread_local sstring missingProfileOfRequest;

// The profile a temporary configuration was written for: the file of its
// name in Configs/, when there is one.
void ReadProfileOfTemporaryConfig(ThreadStruct &ts, const sstring &path, const sstring &label,
                                  ConfigurationType type) {
  const std::string name = std::filesystem::path(path.c_str()).filename().string();
  const sstring profile = GetLogAnalysisInfoDirectory() + "Configs/" + name.c_str();
  if (name.empty() || name[0] == '.' || !FileExists(ts, profile.c_str()) || IsDirectory(ts, profile.c_str()))
    return;
  ReadNamedConfigFile(ts, profile, label, type, true);
}

// The profile a bookmark was made of, named by the config_name the
// bookmark holds; a bookmark whose profile is gone does not open.
void ReadProfileOfBookmark_E(ThreadStruct &ts, const sstring &bookmark, const sstring &label,
                             ConfigurationType type, bool checked) {
  const sstring name = ConfigNameOption(ts);
  CHECK_E_VOID(ts);
  const sstring profile = GetLogAnalysisInfoDirectory() + "Configs/" + name;
  if (name.empty() || name.startsWith('.') || name.contains('/') || name.contains('\\') ||
      !FileExists(ts, profile.c_str()) || IsDirectory(ts, profile.c_str())) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_CONFIG_FILE_DOES_NOT_EXIST}", bookmark);
    return;
  }
  ReadNamedConfigFile(ts, profile, label, type, checked);
  CHECK_E_VOID(ts);
}

// Resolves and reads a configuration file.  checked: the name comes from web
// text, is final, and may name only the permitted places.
void ReadNamedConfigFile(ThreadStruct &ts, const sstring &name, const sstring &label, ConfigurationType type,
                         bool checked) {
  if (name.empty() || name == "ccstartup") return;
  sstring info = GetLogAnalysisInfoDirectory();
  sstring path;
  if (!name.contains('/') && name != GetDefaultConfigFilename())
    path = info + "Configs" + "/" + name;
  else
    path = ConfigPathOfReference(name);
  // A bare name that is no profile may name a bookmark, which the server
  // wrote itself and whose links ask for it by that name.
  const bool bare = !name.contains('/') && name != GetDefaultConfigFilename();
  if ((!checked || bare) && !FileExists(ts, path.c_str())) path = info + "Bookmarks" + "/" + name;
  if (!checked && type == ConfigTypeRewriteRules && !FileExists(ts, path.c_str()))
    path = info + "RewriteRules" + "/" + name;
  const bool bookmark = path.startsWith(info + "Bookmarks/");

  if (IsDirectory(ts, path.c_str())) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_CONFIG_FILE_IS_DIRECTORY}", path);
    return;
  }
  if (!FileExists(ts, path.c_str())) {
    if (type == ConfigTypeLanguageModule) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_LANGUAGE_MODULE_DOES_NOT_EXIST}", name);
    } else if (path.contains("TempConfigs")) {
      GenerateTempConfigExpiredPage_E(ts, path);
      CHECK_E_VOID(ts);
    } else if (bare && type == ConfigTypeFile && ts.globals && ts.globals->cgiRequest &&
               !ts.isAdministrator) {
      // Only the administrator may learn which profiles exist; unless the
      // request is known to be the administrator's already, its
      // authentication decides who asks.
      missingProfileOfRequest = name;
    } else if (bare && type != ConfigTypeCGI && !WebRequestActive()) {
      // A profile is a file of Configs/: the message says where it looked.
      RAISE_ERROR_PARAMS(ts, "{ERROR_PROFILE_DOES_NOT_EXIST}", name, info + "Configs/");
    } else if (bare) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_PROFILE_DOES_NOT_EXIST_WEB}", name);
    } else {
      RAISE_ERROR_PARAMS(ts, "{ERROR_CONFIG_FILE_DOES_NOT_EXIST}", name);
    }
    return;
  }

  // Reading creates nothing, so the file-creation mask is left alone.
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) {
    const int error = errno;
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE_MSG}", path, std::strerror(error));
    return;
  }
  char *text = ReadWholeFile(ts, file, path);
  std::fclose(file);
  if (!text) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  // A profile of Configs/ read by its name runs under that name, whatever
  // config_name line it holds: two profiles never share one name (nor so
  // one database, or one viewer's grant).
  const sstring profileName = type == ConfigTypeFile ? ProfileNameOfPath(path) : sstring();
  if (!profileName.empty()) {
    SetConfigNameOption_E(ts, "");
    if (ts.errorOccurred) {
      quarvel_free(text);
      return;
    }
  }
  {
    // A file named by a request is read under the rules of what it is
    // (web_rules.h); any other file is the program's or the administrator's
    // text.
    WebRules rules = WebRules::none;
    if (checked) rules = IsTemporaryConfigPathname(path) ? WebRules::temporaryConfig : WebRules::namedProfile;
    if (bookmark) rules = WebRules::bookmark;
    // A temporary configuration is named after its profile and holds for a
    // viewer only what a viewer may set: the profile is read first, so its
    // database, its apparent root and its other protected options stay.
    if (rules == WebRules::temporaryConfig && !ts.isAdministrator) {
      ReadProfileOfTemporaryConfig(ts, path, label, type);
      if (ts.errorOccurred) {
        quarvel_free(text);
        RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
        return;
      }
    }
    WebRulesScope fileScope(rules);
    TokenizeConfiguration_E(ts, text, label.c_str(), type);
    // A bookmark holds only the page it was made of (web_rules.h), so it
    // opens over the profile it names: that profile is read next, with its
    // viewing password and protected options, and the bookmark again over
    // it.  A bookmark written whole by an earlier version applies no more.
    if (bookmark && !ts.errorOccurred) {
      ReadProfileOfBookmark_E(ts, name, label, type, checked);
      if (!ts.errorOccurred) TokenizeConfiguration_E(ts, text, label.c_str(), type);
    }
  }
  quarvel_free(text);
  CHECK_E_VOID(ts);
  if (profileName.empty()) return;
  sstring held = ConfigNameOption(ts);
  CHECK_E_VOID(ts);
  ts.config->ignoredConfigName = !held.empty() && held != profileName ? held : sstring();
  SetConfigNameOption_E(ts, profileName);
  CHECK_E_VOID(ts);
}

void AddPage_E(ThreadStruct &ts, const char *text) {
  REQUIRE_HOOK_VOID(ts, AddToCGIPage_E, kWebPagesCapability);
  hooks.AddToCGIPage_E(ts, text);
  CHECK_E_VOID(ts);
}

void AddPageProcessed_E(ThreadStruct &ts, const char *text) {
  REQUIRE_CONFIG_HOOK_VOID(ts, AddToCGIPageProcessed_E, "the text expander");
  configHooks.AddToCGIPageProcessed_E(ts, text);
  CHECK_E_VOID(ts);
}

}  // namespace

void ReadConfigString_E(ThreadStruct &ts, const sstring &text, const char *source, ConfigurationType type) {
  ReadConfigString_E(ts, text.c_str(), source, type);
}

void ReadConfigString_E(ThreadStruct &ts, const char *text, const char *source, ConfigurationType type) {
  if (!text || *text == '\0') return;
  TokenizeConfiguration_E(ts, text, source, type);
  CHECK_E_VOID(ts);
}

void TokenizeConfigurationText_E(ThreadStruct &ts, const char *text, const char *source,
                                 ConfigurationType type, ConfigTokenList &words) {
  const bool languageModule = type == ConfigTypeLanguageModule;
  if (languageModule) TraceConfig(ts, OutputTypeConfig, sstring("Reading language module ") + source);
  const bool traceTokens =
      languageModule && (debugLanguageModules || (VerbosityMask(ts) & OutputTypeConfig) != 0);
  // Each token's trace line is made only when the trace is on: a language
  // module has thousands of tokens, some of them pages long.
  const bool traceEachToken = languageModule && OutputStreamWithVerbose(ts, OutputTypeConfig) != nullptr;

  TokenBuilder token(ts);
  bool emptyAllowed = false;
  char quote = 0;
  long quoteLine = 0;
  long line = 1;

  auto finish = [&]() {
    if (token.Length() > 0 || emptyAllowed) {
      const sstring &word = token.TakeInto(words);
      if (languageModule) {
        if (traceEachToken) TraceConfig(ts, OutputTypeConfig, "Got token from language module: " + word);
        if (traceTokens) {
          sstring shown = word.length() < 5 ? word : word.substr(0, 40) + "...";
          SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(shown));
          char lineText[32];
          std::snprintf(lineText, sizeof lineText, "%ld", line);
          SetLanguageModuleLocalVariable_E(ts, "PARAM2", lineText);
          TraceConfig(ts, OutputTypeAlways, "Found token: " + word);
        }
      }
    } else {
      token.Clear();
    }
    emptyAllowed = false;
  };

  const size_t n = std::strlen(text);
  size_t i = 0;
  while (i < n && !ts.errorOccurred) {
    char c = text[i];
    // A character code: "&" and three bytes read as a decimal number.
    if (c == '&' && i + 3 < n && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      char digits[4] = {text[i + 1], text[i + 2], text[i + 3], '\0'};
      long number = std::atol(digits);
      if (number != 0) {
        if (!token.Store(static_cast<char>(number & 0xff))) break;
        i += 4;
        if (i < n && text[i] == ';') i++;
        if (i >= n) {
          finish();
          break;
        }
        continue;
      }
    }
    const bool last = i == n - 1;
    if (quote) {
      if (c == quote) {
        quote = 0;
        emptyAllowed = true;
        finish();
      } else if (c != '&' && c != '\n') {
        // The run of bytes up to the next quote, character code or line end
        // goes in at once (language module texts are mostly such runs).
        const char stops[] = {quote, '&', '\n', '\0'};
        size_t j = i + 1 + std::strcspn(text + i + 1, stops);
        if (!token.Append(text + i, j - i)) break;
        i = j;
        if (i >= n) break;
        continue;
      } else if (!token.Store(c)) {
        break;
      }
    } else if (c == '#') {
      finish();
      size_t j = i + 1;
      while (j < n && text[j] != '\n' && text[j] != '\r') j++;
      // The line end that ends the comment counts as a blank.
      i = j;
      continue;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      finish();
    } else if (c == '"' || c == '\'') {
      quote = c;
      quoteLine = line;
    } else {
      // The run of bytes up to the next blank, comment, quote or character
      // code goes in at once (option names and plain values are such runs).
      size_t j = i + 1 + std::strcspn(text + i + 1, " \t\n\r#\"'&");
      if (!token.Append(text + i, j - i)) break;
      i = j;
      if (i >= n) {
        finish();
        break;
      }
      continue;
    }
    if (c == '\n') line++;
    if (last) {
      finish();
      break;
    }
    i++;
  }
  CHECK_E_VOID(ts);
  finish();
  if (quote) {
    char lineText[32];
    std::snprintf(lineText, sizeof lineText, "%ld", quoteLine);
    RAISE_ERROR_PARAMS(ts, "{ERROR_UNTERMINATED_QUOTE}", source ? source : "", lineText);
  }
}

void TokenizeConfiguration_E(ThreadStruct &ts, const char *text, const char *source, ConfigurationType type) {
  ConfigTokenList words;
  TokenizeConfigurationText_E(ts, text, source, type, words);
  CHECK_E_VOID(ts);
  Reconfigure_E(ts, words, source, type);
  CHECK_E_VOID(ts);
}

sstring TakeMissingProfileOfRequest() {
  sstring name = missingProfileOfRequest;
  missingProfileOfRequest = "";
  return name;
}

void ReadConfigFile_E(ThreadStruct &ts, const sstring &name, ConfigurationType type) {
  ReadNamedConfigFile(ts, name, name, type, false);
  CHECK_E_VOID(ts);
}

void ReadCheckedConfigFile_E(ThreadStruct &ts, const sstring &name, const sstring &source,
                             ConfigurationType type) {
  ReadNamedConfigFile(ts, name, source, type, true);
  CHECK_E_VOID(ts);
}

void WriteConfigFile_E(ThreadStruct &ts, const sstring &name) {
  WriteConfigFileWithPermission_E(ts, name, nullptr);
  CHECK_E_VOID(ts);
}

void WriteConfigFileWithPermission_E(ThreadStruct &ts, const sstring &name, const unsigned long *permission) {
  const sstring &decoded = name;
  if (decoded.endsWith(' ')) {
    RAISE_ERROR(ts, "{ERROR_CONFIG_NAME_ENDS_IN_SPACE}");
    return;
  }
  const sstring defaultName = GetDefaultConfigFilename();
  sstring path = decoded;
  if (ts.globals && ts.globals->cgiRequest && decoded != defaultName && !decoded.contains('/')) {
    // A profile name from a request is a name, never a path.
    if (decoded.startsWith('.') || decoded.contains('\\') || decoded.empty()) {
      RAISE_ERROR(ts, "{ERROR_DIR_DIVIDER_IN_CGI}");
      return;
    }
    sstring directory = GetLogAnalysisInfoDirectory() + "Configs" + "/";
    MakeDirectory_E(ts, directory.c_str(), true, PermissionOption(ts, "configuration_directory_permissions"));
    CHECK_E_VOID(ts);
    path = directory + decoded;
  }
  const bool temporary = decoded.contains("TempConfigs");
  const bool isDefault = decoded == defaultName;
  const bool bookmark = decoded.contains("Bookmarks");

  sstring text;
  GetTotalConfigString_E(ts, !temporary, isDefault, true, temporary, bookmark, text);
  CHECK_E_VOID(ts);
  // A temporary configuration or a bookmark is the server's own, for nobody
  // else to read.
  const bool secret = temporary || bookmark || ProfileHoldsPassword(ts);

  {
    PermissionsScope mask(ts, secret ? 0600 : permission ? *permission : ConfigFilePermissions(ts, path));
    if (path == "preconfig") {
      WriteStringToFile2_E(ts, text, path, true);
    } else {
      WriteStringToFile_E(ts, text, path);
    }
  }
  CHECK_E_VOID(ts);
  // A replaced file keeps its old mode; one that now holds a password is
  // closed to everybody but its owner.
  if (secret) chmod(path.c_str(), 0600);
}

void GenerateTempConfigExpiredPage_E(ThreadStruct &ts, const sstring &path) {
  REQUIRE_HOOK_VOID(ts, StartCGIPage_E, kWebPagesCapability);
  hooks.StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  const char *head[] = {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n", "<html>\n",
                        "<head>\n"};
  for (const char *text : head) {
    AddPage_E(ts, text);
    CHECK_E_VOID(ts);
  }
  AddPageProcessed_E(ts, "<title>{TEMP_CONFIG_EXPIRED_TITLE}</title>\n");
  CHECK_E_VOID(ts);
  AddPage_E(ts, "</head>\n");
  CHECK_E_VOID(ts);
  AddPage_E(ts, "<body bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  REQUIRE_CONFIG_HOOK_VOID(ts, GenerateTitleBar_E, "the administrative title bar");
  configHooks.GenerateTitleBar_E(ts, "{TEMP_CONFIG_EXPIRED_TITLE}");
  CHECK_E_VOID(ts);
  AddPage_E(ts, "<center>\n");
  CHECK_E_VOID(ts);
  AddPage_E(ts, "<br><br>\n");
  CHECK_E_VOID(ts);
  AddPageProcessed_E(ts, "{TEMP_CONFIG_EXPIRED_TEXT}<p>\n");
  CHECK_E_VOID(ts);

  sstring profileName;
  if (path.endsWith("interview")) {
    AddPageProcessed_E(ts, "{TEMP_CONFIG_EXPIRED_ADMIN}<p>\n");
    CHECK_E_VOID(ts);
  } else if (path.contains('/')) {
    AddPageProcessed_E(ts, "{TEMP_CONFIG_EXPIRED_CONFIG}<p>\n");
    CHECK_E_VOID(ts);
    profileName = path.substr(static_cast<unsigned long>(path.rfind('/') + 1));
  }

  AddPage_E(ts, "<br><br>\n");
  CHECK_E_VOID(ts);
  sstring form = sstring("<form action=") + PostExecutable(ts) + " method=POST>\n";
  AddPage_E(ts, form.c_str());
  CHECK_E_VOID(ts);
  if (configHooks.AddFormAuthenticationVariables_E) {
    configHooks.AddFormAuthenticationVariables_E(ts);
    CHECK_E_VOID(ts);
  }
  if (!profileName.empty()) {
    sstring escaped = EscapeForForm_E(ts, profileName);
    CHECK_E_VOID(ts);
    sstring field = "<input name=rfcf type=\"hidden\" value=\"" + escaped + "\">\n";
    AddPage_E(ts, field.c_str());
    CHECK_E_VOID(ts);
    AddPageProcessed_E(
        ts, "<input type=submit name=cgionly_viewstats value=\"{VIEW_STATISTICS_FOR_BUTTON}\"><p>\n");
    CHECK_E_VOID(ts);
  }
  AddPageProcessed_E(ts,
                     "<input type=submit name=cgionly_adminmenu value=\"{BACK_TO_ADMIN_MENU_BUTTON}\"><p>\n");
  CHECK_E_VOID(ts);
  const char *tail[] = {"</center>\n", "</form>\n", "</body>\n", "</html>\n"};
  for (const char *text : tail) {
    AddPage_E(ts, text);
    CHECK_E_VOID(ts);
  }
  if (hooks.CloseCGIPage_E) hooks.CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  REQUIRE_HOOK_VOID(ts, SendCGIPage_E, kWebPagesCapability);
  hooks.SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}
