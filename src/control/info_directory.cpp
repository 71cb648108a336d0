#include "control/info_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/preferences.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
#include "control/control_hooks.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/ipc.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "options/post_config.h"

namespace {

// The state whose settled flag counts for the whole process.
GlobalsStruct &TopGlobals(ThreadStruct &ts) {
  return (topTS && topTS->globals) ? *topTS->globals : *ts.globals;
}

// Whether a new file can be made in directory: a probe file of a unique
// name is created and removed again, so nothing already there is touched.
// reason receives the system's words when it cannot.
bool DirectoryIsWritable(const sstring &directory, sstring &reason) {
  std::string probe = std::string(directory.c_str());
  if (probe.empty() || probe.back() != '/') probe += '/';
  probe += ".quarvel-write-probe-XXXXXX";
  int fd = mkstemp(probe.data());
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

// path + "/" unless it ends in one already.
sstring WithSlash(const sstring &path) {
  return path.endsWith('/') ? path : path + "/";
}

void SettleInfoDirectory(ThreadStruct &ts, const sstring &directory) {
  SetLogAnalysisInfoDirectory(directory);
  SetDefaultConfigFilename(directory + "DefaultConfig");
  TopGlobals(ts).infoDirectoryVerified = true;
}

// The content of a location file: at most 1000 bytes, false when it does
// not open.
bool ReadLocationFile(const char *path, sstring &text) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1001];
  ssize_t total = 0;
  while (total < 1000) {
    ssize_t got = read(fd, buffer + total, static_cast<size_t>(1000 - total));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += got;
  }
  close(fd);
  buffer[total] = '\0';
  text = buffer;
  return true;
}

// A form variable of the request; "" when absent or outside a web run.
sstring FormVar(ThreadStruct &ts, const char *name) {
  return hooks.GetCGIVar ? hooks.GetCGIVar(ts, name) : sstring();
}

// Opens the interview of that name on its start page; the page answers the
// request.
void StartInterview_E(ThreadStruct &ts, const char *interview) {
  ts.config->interview = interview;
  ts.config->interview_page = "start";
  REQUIRE_CONTROL_HOOK_VOID(ts, GenerateInterviewPage_E, "the set-up interview pages");
  controlHooks.GenerateInterviewPage_E(ts);
  CHECK_E_VOID(ts);
}

// Writes text into a new file at path with permission, after removing what
// was there.  Silent on failure.
void CreateSmallFile(ThreadStruct &ts, const sstring &path, const char *text, size_t length,
                     const char *permissionOption) {
  unsigned long permission = PermissionOption(ts, permissionOption) & 0777;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(permission));
  if (fd < 0) return;
  // The mode is set on the descriptor so that the process's file-creation
  // mask is never touched.
  fchmod(fd, static_cast<mode_t>(permission));
  size_t done = 0;
  bool failed = false;
  while (done < length) {
    ssize_t wrote = write(fd, text + done, length - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      failed = true;
      break;
    }
    done += static_cast<size_t>(wrote);
  }
  close(fd);
  // A half-written file would be taken for a complete one by the next run.
  if (failed) unlink(path.c_str());
}

// Whether the run's arguments ask for work in the information directory:
// a profile, an action, figures of a database or the schedule.  Any other
// run (the web server's, or one that only sets the directory up) is the one
// that may install a new information directory.
bool RunWorksInInfoDirectory(const GlobalsStruct &top) {
  static constexpr const char *kWorkWords[] = {"rfcf",     "read_from_config_file",
                                               "cm",       "configuration_mode",
                                               "gh",       "get_hits",
                                               "ps",       "print_subitems",
                                               "f",        "filters",
                                               "scheduler"};
  for (long i = 1; i < top.processArgumentCount; i++) {
    const char *word = top.processArguments ? top.processArguments[i] : nullptr;
    if (!word || *word != '-') continue;
    for (const char *work : kWorkWords)
      if (std::strcmp(word + 1, work) == 0) return true;
  }
  return false;
}

}  // namespace

void UseCommandLineInfoDirectory(ThreadStruct &ts) {
  if (ts.globals->cgiRequest) return;
  sstring directory = CommandLineInfoDirectory(ts);
  if (directory.empty()) return;
  SetLogAnalysisInfoDirectory(directory);
  ts.globals->infoDirectoryGiven = true;
}

void VerifyInfoDirectory_E(ThreadStruct &ts, bool showChooser) {
  GlobalsStruct &top = TopGlobals(ts);
  if (top.infoDirectoryVerified) return;
  // A directory named on the command line (-laid) or by a request header
  // was set by the reader itself; the search must not replace it.  Like a
  // directory named by a location file, it is made when missing.
  if (top.infoDirectoryGiven || ts.globals->infoDirectoryGiven) {
    sstring directory = StandardizePathname(ts, GetLogAnalysisInfoDirectory());
    // A mistyped directory is named, not made: a run of a profile or of the
    // schedule would find nothing in a new one.  A request's header names
    // the server's own.
    if (!FileExists(ts, directory.c_str()) && !top.cgiRequest && RunWorksInInfoDirectory(top)) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_INFO_DIRECTORY_MISSING}", directory);
      return;
    }
    if (!FileExists(ts, directory.c_str()) &&
        !MakeDirectory_E(ts, directory.c_str(), false,
                         PermissionOption(ts, "log_analysis_info_directory_permissions"))) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_CREATE_INFO_DIRECTORY}", directory, std::strerror(errno));
      return;
    }
    SettleInfoDirectory(ts, WithSlash(directory));
    return;
  }

  // The default places are the program's folder's, wherever the run is
  // started from.
  const sstring local = InProgramDirectory("LogAnalysisInfo");
  const sstring older = InProgramDirectory("QuarvelInfo");
  if (!FileExists(ts, local.c_str()) && FileExists(ts, older.c_str())) {
    if (RenameFile_E(ts, older.c_str(), local.c_str()) != 0) {
      SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText("QuarvelInfo"));
      CHECK_E_VOID(ts);
      SetLanguageModuleLocalVariable_E(ts, "PARAM2", InertText("LogAnalysisInfo"));
      CHECK_E_VOID(ts);
      RAISE_ERROR(ts, "{ERROR_RENAME_FILE}");
      return;
    }
  }

  const char *variable = std::getenv(kInfoDirectoryEnvironmentVariable);
  sstring candidate = variable ? sstring(variable) : local;
  sstring unwritable;  // why the candidate cannot be used
  if (FileExists(ts, candidate.c_str())) {
    if (!DirectoryIsWritable(candidate, unwritable)) ts.globals->infoDirectoryNotWritable = true;
    if (!ts.globals->infoDirectoryNotWritable) {
      SettleInfoDirectory(ts, WithSlash(StandardizePathname(ts, candidate)));
      return;
    }
  }

  sstring location;
  if (ReadLocationFile(InProgramDirectory(kLocalLocationFile).c_str(), location) ||
      ReadLocationFile(kSystemLocationFile, location)) {
    // A relative path of a location file is one of the program's folder.
    sstring directory = StandardizePathname(ts, location);
    if (!directory.empty() && !directory.startsWith('/')) directory = InProgramDirectory(directory);
    // An empty location file names nothing; the search goes on.
    if (!directory.empty()) {
      MakeDirectory_E(ts, directory.c_str(), false,
                      PermissionOption(ts, "log_analysis_info_directory_permissions"));
      SettleInfoDirectory(ts, WithSlash(directory));
      return;
    }
  }

  if (FileExists(ts, kSystemInfoDirectory)) {
    SettleInfoDirectory(ts, WithSlash(StandardizePathname(ts, kSystemInfoDirectory)));
    return;
  }

  // Made here, the directory is not settled: a later call searches again
  // and then finds it like any other.
  SetLogAnalysisInfoDirectory(local + "/");
  if (!ts.globals->infoDirectoryNotWritable &&
      MakeDirectory_E(ts, local.c_str(), false,
                      PermissionOption(ts, "log_analysis_info_directory_permissions"))) {
    SetDefaultConfigFilename(GetLogAnalysisInfoDirectory() + "DefaultConfig");
    return;
  }
  // Only a browser can be asked for the directory; anyone else is told
  // why there is none and where one comes from.
  if (ts.globals->cgiRequest) {
    if (showChooser) {
      StartInterview_E(ts, "chooseinfodir");
      CHECK_E_VOID(ts);
    }
    return;
  }
  if (ts.globals->infoDirectoryNotWritable)
    RAISE_ERROR_PARAMS(ts, "{ERROR_INFO_DIRECTORY_NOT_WRITABLE}", candidate, unwritable);
  else
    RAISE_ERROR_PARAMS(ts, "{ERROR_NO_INFO_DIRECTORY}", local, std::strerror(errno));
}

void VerifyDefaultConfig(ThreadStruct &ts) {
  sstring path = GetDefaultConfigFilename();
  if (path.empty() || FileExists(ts, path.c_str())) return;
  // WriteDefaultConfig_E passes over a directory that takes no new file
  // and writes under a temporary name, so no empty or partial file is ever
  // left behind.
  WriteDefaultConfig_E(ts, path.c_str());
}

sstring ServerDirectoryRefusal(const sstring &directory, const sstring &url) {
  if (!directory.startsWith('/') || directory.startsWith(kServerDirectoryPlaceholder))
    return "ERROR_SERVER_DIRECTORY_PATH";
  if (directory == "/.." || directory.startsWith("/../") || directory.contains("/../") ||
      directory.endsWith("/.."))
    return "ERROR_SERVER_DIRECTORY_PATH";
  if (!url.startsWith("http://") && !url.startsWith("https://")) return "ERROR_SERVER_DIRECTORY_URL";
  return "";
}

void VerifyServerDirectory_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  ConfigStruct &config = *ts.config;
  if (FormVar(ts, "cgionly_browse_for_command") == "ssd" || globals.notCGIMode) return;

  if (FileExists(ts, GetDefaultConfigFilename().c_str())) {
    ReadDefaultConfig_E(ts);
    CHECK_E_VOID(ts);
  }
  if (!globals.browseTarget.empty()) return;

  sstring interview = FormVar(ts, "i");
  if (interview.empty()) {
    interview = GetStringConfigVar_E(ts, "interview", 0);
    CHECK_E_VOID(ts);
  }
  config.interview = interview;

  // The chosen directory is a path the server creates and stores in the
  // default configuration: only one who may use the set-up pages chooses
  // it, from the page's own form.
  if (interview == "chooseserverdir") {
    sstring page = FormVar(ts, "ip");
    if (page.empty()) {
      page = GetStringConfigVar_E(ts, "interview_page", 0);
      CHECK_E_VOID(ts);
    }
    config.interview_page = page;
    if (page == "sd" && !FormVar(ts, "ssd").empty()) {
      if (!FormVar(ts, "browsefor_ssd").empty() || !globals.browseTarget.empty()) {
        // Browse: the directory typed is where the file browser starts;
        // nothing of the form becomes an option before it is chosen.
        if (globals.cgiVariables) {
          if (FormVar(ts, "cgionly_browse_for_pathname").empty())
            (*globals.cgiVariables)["cgionly_browse_for_pathname"] = FormVar(ts, "ssd");
          globals.cgiVariables->erase("ssd");
          globals.cgiVariables->erase("ssu");
        }
        return;
      }
      if (globals.cgiRequest) {
        REQUIRE_CONTROL_HOOK_VOID(ts, SetupPagesAllowed_E, "the set-up pages");
        const bool allowed = controlHooks.SetupPagesAllowed_E(ts);
        CHECK_E_VOID(ts);
        if (!allowed) return;
        globals.setupRequest = true;
        if (!controlHooks.FormTokenPresented || !controlHooks.FormTokenPresented(ts)) {
          RAISE_ERROR(ts, "{ERROR_FORM_TOKEN_REFUSED}");
          return;
        }
      }
      sstring directory = FormVar(ts, "ssd");
      const sstring refusal = ServerDirectoryRefusal(directory, FormVar(ts, "ssu"));
      if (!refusal.empty()) {
        SetLanguageModuleLocalVariable_E(
            ts, "PARAM1",
            InertText(refusal == "ERROR_SERVER_DIRECTORY_URL" ? FormVar(ts, "ssu") : directory));
        CHECK_E_VOID(ts);
        RAISE_ERROR(ts, ("{" + refusal + "}").c_str());
        return;
      }
      if (FileExists(ts, directory.c_str()) && !IsDirectory(ts, directory.c_str())) {
        sstring message = "The directory you specified (" + InertText(directory) +
                          " is a file.  You need to specify a directory";
        RAISE_ERROR(ts, message.c_str());
        return;
      }
      if (!FileExists(ts, directory.c_str()) &&
          !MakeDirectory_E(ts, directory.c_str(), false,
                           PermissionOption(ts, "server_directory_permissions"))) {
        // The system's reason, and what to do about the usual one: the web
        // server's user may not write there.
        const sstring reason = std::strerror(errno);
        RAISE_ERROR_PARAMS(ts, "{ERROR_CREATE_SERVER_DIRECTORY}", directory, reason);
        return;
      }
      config.effectiveServerDirectory = WithSlash(directory);
      config.effectiveServerURL = FormVar(ts, "ssu");

      // Each value goes in as one configuration word that reads back as
      // exactly itself, whatever characters the form sent.
      sstring interviewWord = EscapeForConfig_E(ts, interview);
      CHECK_E_VOID(ts);
      sstring pageWord = EscapeForConfig_E(ts, page);
      CHECK_E_VOID(ts);
      sstring directoryWord = EscapeForConfig_E(ts, config.effectiveServerDirectory);
      CHECK_E_VOID(ts);
      sstring urlWord = EscapeForConfig_E(ts, config.effectiveServerURL);
      CHECK_E_VOID(ts);
      sstring text = " i " + interviewWord + " ip " + pageWord + " ssd " + directoryWord + " ssu " + urlWord;
      ReadConfigString_E(ts, text, "(internal server directory config)", ConfigTypeInternal);
      CHECK_E_VOID(ts);
      CopyConfigToGlobals_E(ts);
      CHECK_E_VOID(ts);
      PostConfigSetupDirectories_E(ts);
      CHECK_E_VOID(ts);
      WriteDefaultConfig_E(ts, GetDefaultConfigFilename().c_str());
      CHECK_E_VOID(ts);
      BuildServerDirectories_E(ts);
      CHECK_E_VOID(ts);
      REQUIRE_CONTROL_HOOK_VOID(ts, GenerateInterviewPage_E, "the set-up interview pages");
      controlHooks.GenerateInterviewPage_E(ts);
      CHECK_E_VOID(ts);
      return;
    }
  }

  config.effectiveServerDirectory = GetStringConfigVar_E(ts, "statistics_server_directory", 0);
  CHECK_E_VOID(ts);
  config.effectiveServerURL = GetStringConfigVar_E(ts, "statistics_server_url", 0);
  CHECK_E_VOID(ts);
  if (config.effectiveServerDirectory.empty()) {
    StartInterview_E(ts, "chooseserverdir");
    CHECK_E_VOID(ts);
  }
}

void WritePidFile(ThreadStruct &ts) {
  if (!topTS || ts.globals != topTS->globals) return;
  sstring directory = GetLogAnalysisInfoDirectory();
  if (!IsDirectory(ts, directory.c_str())) return;
  sstring path = directory + "pid";
  unlink(path.c_str());
  std::string text = std::to_string(static_cast<long>(getpid())) + "\n";
  CreateSmallFile(ts, path, text.c_str(), text.size(), "default_permissions");
}

void WriteEmergencySpaceFile(ThreadStruct &ts) {
  sstring path = GetLogAnalysisInfoDirectory() + "EmergencySpace";
  if (FileExists(ts, path.c_str())) return;
  std::string text(kEmergencySpaceSize, '#');
  CreateSmallFile(ts, path, text.c_str(), text.size(), "default_permissions");
}

void WriteVersionTaskFile_E(ThreadStruct &ts) {
  const char *version = ProcessDocPage_E(ts, "{COMPLETE_VERSION}\n");
  CHECK_E_VOID(ts);
  IPCWriteFile_E(ts, "Version", version);
  CHECK_E_VOID(ts);
}
