/*
 * Loads the installation's default settings into ts.config and writes them out as a file.
 * ReadDefaultConfig_E takes the first source it finds, DefaultConfig and then two legacy files,
 * and writes a new DefaultConfig when there is none. Values reach the options as configuration
 * text through the ordinary reader, and the effective server directory and URL are then copied
 * from the options. BuildServerDirectories_E must run after that copy, which would replace the
 * slashes it adds.
 */
#include "config/preferences.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"

namespace {

// The text value of an option, "" when the option does not exist.
sstring TextOption(ThreadStruct &ts, const char *name) {
  if (!CommandExists_E(ts, name)) return sstring();
  return GetStringConfigVar_E(ts, name, 0);
}

// One line of at most 999 characters without its line end; false when the
// end of the file came before a line end.
bool ReadLine(FILE *file, sstring &line) {
  char buffer[1000];
  if (!std::fgets(buffer, sizeof buffer, file)) {
    line = "";
    return false;
  }
  size_t n = std::strlen(buffer);
  bool complete = n > 0 && buffer[n - 1] == '\n';
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) buffer[--n] = '\0';
  line = buffer;
  // A piece cut at 999 characters returns true, and the next call goes on with the rest. A last
  // line without a line end returns false, yet line holds its text.
  return complete || !std::feof(file);
}

// Whether a new file can be made in the directory of path, tried with a
// file of its own so that an existing file at path is never touched.
bool DirectoryTakesNewFile(const char *path) {
  std::string directory = path;
  size_t slash = directory.rfind('/');
  // "/etc/x" gives "/etc", "/x" gives "/" and "x" gives ".".
  directory = slash == std::string::npos ? std::string(".") : directory.substr(0, slash == 0 ? 1 : slash);
  std::string probe = directory + "/.quarvel-probe-XXXXXX";
  // mkstemp fills in the X's in probe itself, so the unlink below removes exactly the file made
  // here.
  int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

}  // namespace

void ConfigDefaults_E(ThreadStruct &ts) {
  REQUIRE_CONFIG_HOOK_VOID(ts, DefaultConfigurationText, "the built-in default configuration");
  std::string text(configHooks.DefaultConfigurationText());
  ReadConfigString_E(ts, text.c_str(), "(default config)", ConfigTypeDefaults);
  CHECK_E_VOID(ts);
}

void ReadDefaultConfig_E(ThreadStruct &ts) {
  REQUIRE_CONFIG_HOOK_VOID(ts, VerifyInfoDirectory_E, "the information directory check");
  configHooks.VerifyInfoDirectory_E(ts, true);
  CHECK_E_VOID(ts);

  sstring path = GetDefaultConfigFilename();
  sstring older = path;
  older.ReplaceAll_E(ts, "DefaultConfig", "QuarvelDefaultConfig");
  CHECK_E_VOID(ts);
  // Renames only while DefaultConfig is missing, so the older file cannot overwrite an existing
  // one.
  if (!path.empty() && !FileExists(ts, path.c_str()) && FileExists(ts, older.c_str())) {
    int result = RenameFile_E(ts, older.c_str(), path.c_str());
    CHECK_E_VOID(ts);
    if (result != 0) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_RENAME_FILE}", older, path);
      return;
    }
  }

  ts.config->language_module_pathname = TextOption(ts, "language_module_pathname");
  CHECK_E_VOID(ts);

  if (!path.empty() && FileExists(ts, path.c_str())) {
    ReadConfigFile_E(ts, path, ConfigTypeDefaults);
    CHECK_E_VOID(ts);
  } else if (FileExists(ts, InProgramDirectory("QuarvelPrefs").c_str())) {
    ImportLegacyPreferences_E(ts, InProgramDirectory("QuarvelPrefs"));
    CHECK_E_VOID(ts);
  } else if (FileExists(ts, InProgramDirectory("ccsecurity").c_str())) {
    ImportLegacyPreferences_E(ts, InProgramDirectory("ccsecurity"));
    CHECK_E_VOID(ts);
  } else if (!path.empty()) {
    // The result is ignored: a directory that takes no new file does not stop the run, while an
    // error raised during the write does.
    WriteDefaultConfig_E(ts, path.c_str());
    CHECK_E_VOID(ts);
  }

  // Comes after the files, so that values they set for these three options do not stay.
  ReadConfigString_E(ts, "cm \"\" i \"\" ip \"\"", "(internal default config)", ConfigTypeDefaults);
  CHECK_E_VOID(ts);
  // Read back from the options, so this also replaces what a legacy import put straight into the
  // two fields.
  ts.config->effectiveServerDirectory = TextOption(ts, "statistics_server_directory");
  CHECK_E_VOID(ts);
  ts.config->effectiveServerURL = TextOption(ts, "statistics_server_url");
  CHECK_E_VOID(ts);
}

// A result of 0 alone does not mean success: an error raised on the way also returns 0, so callers
// must check the flag too.
int WriteDefaultConfig_E(ThreadStruct &ts, const char *path) {
  if (!path || *path == '\0') return 1;
  if (!DirectoryTakesNewFile(path)) return 1;
  if (configHooks.EnsureLanguageModuleInitialized_E) {
    configHooks.EnsureLanguageModuleInitialized_E(ts);
    CHECK_E(ts, 0);
  }
  // The file-creation mask is set only around the writing itself.
  const unsigned long permission = PermissionOption(ts, "default_configuration_file_permissions");
  WriteConfigFileWithPermission_E(ts, path, &permission);
  CHECK_E(ts, 0);
  return 0;
}

void BuildServerDirectories_E(ThreadStruct &ts) {
  sstring info = GetLogAnalysisInfoDirectory();
  // "/srv/info" becomes "/srv/info/", and a second call changes nothing.
  if (!info.empty() && !info.endsWith('/')) SetLogAnalysisInfoDirectory(info + "/");
  if (!ts.config->effectiveServerDirectory.empty() && !ts.config->effectiveServerDirectory.endsWith('/'))
    ts.config->effectiveServerDirectory += "/";
  if (!ts.config->effectiveServerURL.empty() && !ts.config->effectiveServerURL.endsWith('/'))
    ts.config->effectiveServerURL += "/";
}

void ImportLegacyPreferences_E(ThreadStruct &ts, const sstring &path) {
  FILE *file = std::fopen(path.c_str(), "r");
  if (!file) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE}", path);
    return;
  }
  sstring line;
  ReadLine(file, line);
  sstring info = StandardizePathname(ts, line);
  SetLogAnalysisInfoDirectory(info);
  ts.config->effectiveInfoDirectory = info;
  // The second line is read and dropped, but it and the third must each have a line end, or the
  // import fails.
  if (!ReadLine(file, line)) {
    std::fclose(file);
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (!ReadLine(file, line)) {
    std::fclose(file);
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  ts.config->effectiveServerDirectory = line;
  // The result is not checked, so the last line may lack its line end; a missing fourth line gives
  // an empty URL.
  ReadLine(file, line);
  ts.config->effectiveServerURL = line;
  std::fclose(file);

  // Each value goes in as one word that reads back as exactly itself.
  sstring infoWord = EscapeForConfig_E(ts, info);
  CHECK_E_VOID(ts);
  sstring directoryWord = EscapeForConfig_E(ts, ts.config->effectiveServerDirectory);
  CHECK_E_VOID(ts);
  sstring urlWord = EscapeForConfig_E(ts, ts.config->effectiveServerURL);
  CHECK_E_VOID(ts);
  // With info /data, directory /stats and URL /s, none needing escapes, the text is "qid /data ssd
  // /stats ssu /s".
  sstring text = "qid " + infoWord + " ssd " + directoryWord + " ssu " + urlWord;
  ReadConfigString_E(ts, text, "(internal global config)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
}
