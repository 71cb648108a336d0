#include "control/main_body.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <iostream>
#include <string>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "control/control_hooks.h"
#include "control/info_directory.h"
#include "control/init.h"
#include "control/run.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/ipc.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/help_pages.h"
#include "language/language_module.h"
#include "options/option_catalogue.h"
#include "options/post_config.h"

bool subordinate = false;
sstring executableName;
std::ostream *debugStream = nullptr;

namespace {

void ExitProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::exit(status);
}

constexpr const char kDebugTraceFile[] = "/tmp/LogAnalysisDebug.txt";
constexpr const char kRequestDebugTraceFile[] = "/tmp/LogAnalysisDebug-HTTPRequest.txt";

// Removes argv[1], moving the later words down.
void DropFirstWord(int &argc, char **argv) {
  for (int i = 1; i + 1 < argc; i++) argv[i] = argv[i + 1];
  argc--;
  argv[argc] = nullptr;
}

// A path the caller typed, taken from the caller's folder and normalised
// ("a/../b" is "b").
std::string CallersPath(const std::string &cwd, const std::string &path) {
  std::filesystem::path full =
      path.empty() || path[0] == '/' ? std::filesystem::path(path) : std::filesystem::path(cwd) / path;
  std::string normal = full.lexically_normal().string();
  // A folder keeps its final slash; a bare "." part leaves none.
  if (normal.size() > 1 && normal.back() == '/' && !(path.size() && path.back() == '/')) normal.pop_back();
  return normal;
}

// One line of a log source typed on the command line: "-" is standard input,
// a file path is the caller's; an address, a command or "stdin" stays.
std::string CallersLogSourceLine(const std::string &cwd, const std::string &line) {
  if (line == "-") return "stdin";
  if (line.empty() || line == "stdin" || line[0] == '`' || line.find("://") != std::string::npos) return line;
  return CallersPath(cwd, line);
}

std::string CallersLogSource(const std::string &cwd, const std::string &value) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = value.find('\n', start);
    out += CallersLogSourceLine(cwd, value.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// Every path the caller names (-laid DIR and every other path option, the
// log source, the variable LOGANALYSISINFODIR) is a path of the caller's
// working directory: it is made absolute and normalised here, so that
// every child of the process, wherever it runs, takes the same path.
void MakeCallersPathsAbsolute(int argc, char **argv) {
  char *cwdText = getcwd(nullptr, 0);
  if (!cwdText) return;
  const std::string cwd = cwdText;
  std::free(cwdText);
  for (int i = 1; i + 1 < argc; i++) {
    const char *option = argv[i][0] == '-' ? argv[i] + 1 : argv[i];
    std::string value = argv[i + 1];
    std::string absolute;
    if (OptionIsPathname(option) && !value.empty())
      absolute = CallersPath(cwd, value);
    else if (std::strcmp(option, "lsu") == 0 || std::strcmp(option, "log_source_url") == 0)
      absolute = CallersLogSource(cwd, value);
    else
      continue;
    // Kept for the rest of the process, as argv is.
    if (absolute != value) argv[i + 1] = strdup(absolute.c_str());
    i++;
  }
  const char *variable = std::getenv("LOGANALYSISINFODIR");
  if (variable && variable[0] && variable[0] != '/')
    setenv("LOGANALYSISINFODIR", CallersPath(cwd, variable).c_str(), 1);
}

// The folder of argument 0, absolute and normalised ("" when the working
// directory is unknown: the search then uses the working directory).
sstring ProgramFolder(const sstring &directory) {
  if (directory == "/") return directory;
  char *cwdText = getcwd(nullptr, 0);
  if (!cwdText) return directory.startsWith('/') ? directory : sstring();
  const std::string cwd = cwdText;
  std::free(cwdText);
  return CallersPath(cwd, std::string(directory.c_str()) + "/").c_str();
}

// The debug trace: the old file is removed, then a new one is created
// exclusively (never through a link someone left in its place), readable by
// the owner only.  Null when it cannot be made.
std::ostream *OpenDebugTrace(const char *path) {
  unlink(path);
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  auto *buffer = new __gnu_cxx::stdio_filebuf<char>(fd, std::ios::out);
  auto *stream = new std::ostream(buffer);
  *stream << "Log Analysis debugging output:" << std::endl;
  return stream;
}

// The environment value, or null when it is unset.
const char *Env(const char *name) {
  return std::getenv(name);
}

bool HasLineBreak(const char *value) {
  return value && std::strpbrk(value, "\r\n") != nullptr;
}

// The variables the CGI front end copies or forwards.
constexpr const char *kCGIVariables[] = {"HTTP_USER_AGENT", "HTTP_REFERER",   "HTTP_HOST",     "REMOTE_HOST",
                                         "REMOTE_ADDR",     "REMOTE_USER",    "HTTP_COOKIE",   "QUERY_STRING",
                                         "HTTP_ACCEPT",     "CONTENT_LENGTH", "REQUEST_METHOD"};

// The request method of the CGI request: REQUEST_METHOD, which must be a
// plain token; without it, POST when there is a body, else GET.  Empty when
// REQUEST_METHOD is no method.
sstring CGIRequestMethod(const sstring &body) {
  const char *method = Env("REQUEST_METHOD");
  if (!method) return body.empty() ? "GET" : "POST";
  if (!*method || std::strlen(method) > 32) return sstring();
  for (const char *p = method; *p; p++)
    if (!std::isupper(static_cast<unsigned char>(*p))) return sstring();
  return method;
}

// Why the CGI request of this process is refused (no key: it is not).
struct CGIRefusal {
  const char *key = nullptr;
  sstring param;
};
CGIRefusal refusal;

// The task number of "-handleHTTPRequest": the leading decimal digits; no
// digits give 0.
unsigned long LeadingNumber(const char *text) {
  unsigned long n = 0;
  for (const char *p = text; *p >= '0' && *p <= '9'; p++) n = n * 10 + static_cast<unsigned long>(*p - '0');
  return n;
}

// The POST body of the CGI request: CONTENT_LENGTH bytes of standard input
// (fewer when it ends sooner), up to the first NUL.
sstring ReadPostBody_E(ThreadStruct &ts) {
  const char *lengthText = Env("CONTENT_LENGTH");
  if (!lengthText) return sstring();
  char *end = nullptr;
  long long length = std::strtoll(lengthText, &end, 10);
  if (length <= 0) return sstring();
  char *buffer = static_cast<char *>(
      quarvel_malloc_E(ts, static_cast<unsigned long>(length) + 2, "Allocating POST arguments buffer"));
  CHECK_E(ts, sstring());
  size_t got = std::fread(buffer, 1, static_cast<size_t>(length), stdin);
  buffer[got] = '\0';
  sstring body(buffer);
  quarvel_free(buffer);
  return body;
}

// Hands the CGI request to a request child; the child's page reaches
// standard output.
void RunCGIFrontEnd_E(ThreadStruct &ts) {
  sstring body = ReadPostBody_E(ts);
  CHECK_E_VOID(ts);
  sstring request = BuildCGIRequestText(executableName, ts.globals->clientAddress, body);
  REQUIRE_CONTROL_HOOK_VOID(ts, SpawnIPCRequestTask_E, "answering CGI requests");
  controlHooks.SpawnIPCRequestTask_E(ts, request.c_str());
  CHECK_E_VOID(ts);
}

}  // namespace

void (*endProcess)(int status) = ExitProcess;
void (*endProcessFromAnyThread)(int status) = [](int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(status);
};

bool IsHelpWord(const char *word) {
  static constexpr const char *kHelpWords[] = {"--help", "-help", "-h", "--usage", "-usage", "-?", "/?"};
  for (const char *help : kHelpWords)
    if (std::strcmp(word, help) == 0) return true;
  return false;
}

bool IsVersionWord(const char *word) {
  return std::strcmp(word, "--version") == 0;
}

bool IsSchedulerRoad(int argc, char **argv) {
  bool scheduler = false;
  for (int i = 1; i < argc; i++) {
    if (!scheduler && std::strcmp(argv[i], "-scheduler") == 0) {
      scheduler = true;
    } else if (i + 1 < argc && IsInfoDirectoryWord(argv[i])) {
      i++;
    } else {
      return false;
    }
  }
  return scheduler;
}

bool IsCGIEnvironment() {
  static constexpr const char *kRequestVariables[] = {"GATEWAY_INTERFACE", "REQUEST_METHOD", "HTTP_HOST",
                                                      "HTTP_REFERER",      "REMOTE_HOST",    "REMOTE_USER",
                                                      "QUERY_STRING",      "HTTP_COOKIE"};
  for (const char *name : kRequestVariables)
    if (Env(name)) return true;
  return false;
}

void CopyCGIEnvironment_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  // A refused request is still a CGI request: it is answered as one.
  globals.cgiRequest = IsCGIEnvironment();
  refusal = CGIRefusal();
  for (const char *name : kCGIVariables) {
    if (HasLineBreak(Env(name))) {
      refusal = {"{ERROR_CGI_VARIABLE_LINE_BREAK}", name};
      return;
    }
  }
  if (Env("REQUEST_METHOD") && CGIRequestMethod("").empty()) {
    refusal = {"{ERROR_CGI_REQUEST_METHOD}", Env("REQUEST_METHOD")};
    return;
  }
  const char *value = Env("HTTP_USER_AGENT");
  globals.userAgent = value ? value : "unknown";
  value = Env("HTTP_REFERER");
  globals.referrer = value ? value : "unknown";
  if ((value = Env("HTTP_HOST"))) globals.host = value;
  // The client is the peer the web server saw; REMOTE_HOST is a name the
  // web server looked up (or a header passed on) and decides nothing.
  value = Env("REMOTE_ADDR");
  globals.clientAddress = value && *value ? value : "unknown";
  value = Env("REMOTE_USER");
  globals.remoteUser = value ? value : "";
  if ((value = Env("HTTP_COOKIE")) && controlHooks.ParseCookies_E) {
    controlHooks.ParseCookies_E(ts, value);
    CHECK_E_VOID(ts);
  }
  value = Env("QUERY_STRING");
  globals.queryString = value ? value : "";
  globals.cgiRequest = IsCGIEnvironment();
}

sstring BuildCGIRequestText(const sstring &programName, const sstring &clientAddress, const sstring &body) {
  sstring request = CGIRequestMethod(body);
  request += " /";
  request += programName;
  if (const char *query = Env("QUERY_STRING")) {
    request += "?";
    request += query;
  }
  request += " HTTP/1.0\r\n";
  request += "Quarvel-CGI-Mode: true\r\n";
  if (const char *accept = Env("HTTP_ACCEPT")) request += sstring("Accept: ") + accept + "\r\n";
  if (const char *cookie = Env("HTTP_COOKIE")) request += sstring("Cookie: ") + cookie + "\r\n";
  if (const char *host = Env("HTTP_HOST")) request += sstring("Host: ") + host + "\r\n";
  if (!clientAddress.empty()) request += "Source-IP: " + clientAddress + "\r\n";
  // A proxy in front of the web server: the request child must know that
  // REMOTE_ADDR is the proxy's address (line breaks cannot end the line).
  static constexpr const char *kForwarding[][2] = {{"HTTP_FORWARDED", "Forwarded"},
                                                   {"HTTP_X_FORWARDED_FOR", "X-Forwarded-For"},
                                                   {"HTTP_X_REAL_IP", "X-Real-IP"},
                                                   {"HTTP_VIA", "Via"}};
  for (const auto &[variable, header] : kForwarding) {
    const char *value = Env(variable);
    if (!value) continue;
    std::string text = value;
    for (char &c : text)
      if (c == '\r' || c == '\n') c = ' ';
    request += sstring(header) + ": " + text.c_str() + "\r\n";
  }
  if (!body.empty()) {
    char length[32];
    std::snprintf(length, sizeof length, "%lu", body.length());
    request += sstring("Content-length: ") + length + "\r\n";
  }
  request += "\r\n";
  request += body;
  return request;
}

namespace {

// The help and version roads: the text from the built-in defaults and the
// built-in English texts, printed before any information directory is
// looked for, so that nothing is read or written anywhere.
// The built-in defaults and English texts alone.
void UseBuiltInsOnly_E(ThreadStruct &ts) {
  UseBuiltInLanguageTextsOnly();
  ConfigInit(ts);
  CHECK_E_VOID(ts);
  ConfigDefaults_E(ts);
  CHECK_E_VOID(ts);
  CopyConfigToGlobals_E(ts);
}

void PrintHelpOrVersion_E(ThreadStruct &ts, const char *key) {
  UseBuiltInsOnly_E(ts);
  CHECK_E_VOID(ts);
  const char *text = ProcessDocPage_E(ts, key);
  CHECK_E_VOID(ts);
  WriteRunData(ts, text);
  endProcess(0);
}

// "-ho TOPIC": the documentation from the built-in texts, like the help
// road, so that it needs no information directory and writes nothing.
bool IsHelpOnRoad(int argc, char **argv) {
  return argc == 3 && (std::strcmp(argv[1], "-ho") == 0 || std::strcmp(argv[1], "-help_on") == 0);
}

void PrintHelpOn_E(ThreadStruct &ts, const char *topic) {
  UseBuiltInsOnly_E(ts);
  CHECK_E_VOID(ts);
  ts.config->config_name = "cmdlineconfig";
  ts.config->help_on = topic;
  ts.globals->runOutputStream = &std::cout;
  ts.globals->currentOutputStream = &std::cout;
  const char *banner = ProcessDocPage_E(ts, "{BANNER_MESSAGE}\n");
  CHECK_E_VOID(ts);
  WriteRunMessage(ts, OutputTypeRunDriver, banner);
  ShowHelpOn_E(ts, topic);
  CHECK_E_VOID(ts);
  endProcess(0);
}

}  // namespace

void MainBody_E(ThreadStruct &ts, int argc, char **argv) {
  GlobalsStruct &globals = *ts.globals;
  globals.processArgumentCount = argc;
  globals.processArguments = argv;
  if (argc == 2 && (IsHelpWord(argv[1]) || IsVersionWord(argv[1]))) {
    PrintHelpOrVersion_E(ts, IsHelpWord(argv[1]) ? "{COMMAND_LINE_HELP}\n" : "{COMPLETE_VERSION}\n");
    return;
  }
  if (IsHelpOnRoad(argc, argv) && !IsCGIEnvironment()) {
    PrintHelpOn_E(ts, argv[2]);
    return;
  }
  UseCommandLineInfoDirectory(ts);
  Init_E(ts);
  CHECK_E_VOID(ts);
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  ts.config->config_name = "cmdlineconfig";

  VerifyInfoDirectory_E(ts, false);
  if (!ts.errorOccurred) {
    std::ostream *out = GetOutputStream_E(ts);
    if (out) globals.runOutputStream = out;
  }
  CHECK_E_VOID(ts);
  globals.currentOutputStream = globals.runOutputStream;
  globals.postedVariableCount = 0;

  if (IsSchedulerRoad(argc, argv)) {
    ts.runningScheduler = true;
    REQUIRE_CONTROL_HOOK_VOID(ts, RunScheduledTasks_E, "running scheduled tasks");
    controlHooks.RunScheduledTasks_E(ts);
    CHECK_E_VOID(ts);
    return;
  }

  if (argc == 3 && std::strcmp(argv[1], "-handleHTTPRequest") == 0) {
    ts.taskID = LeadingNumber(argv[2]);
    REQUIRE_CONTROL_HOOK_VOID(ts, HandleHTTPRequestFromFile_E, "answering forwarded web requests");
    controlHooks.HandleHTTPRequestFromFile_E(ts, false);
    CHECK_E_VOID(ts);
    return;
  }

  if (globals.cgiRequest) {
    // Refused once the configuration is there, so that the refusal is
    // answered as the CGI error page it is.
    if (refusal.key) {
      RAISE_ERROR_PARAMS(ts, refusal.key, refusal.param);
      return;
    }
    RunCGIFrontEnd_E(ts);
    // A failed hand-off is reported by the caller and ends with status 1.
    CHECK_E_VOID(ts);
    endProcess(0);
    return;
  }

  StartRunning_E(&ts);
  // Disk access is released whether or not the run failed (the release does
  // nothing and cannot fail; without the database there is nothing to
  // release).  The run's error is the one passed up.
  if (configHooks.ReleaseDiskDatabaseAccess_E) configHooks.ReleaseDiskDatabaseAccess_E(ts);
  CHECK_E_VOID(ts);
}

namespace {

// A command-line run's temporary configuration serves no later request:
// it goes with the run, and with it the folders made for it alone.
void RemoveCommandLineTempConfig(GlobalsStruct &globals) {
  if (globals.cgiRequest || globals.notCGIMode || globals.tempConfigFilename.empty()) return;
  std::error_code error;
  std::filesystem::path path(globals.tempConfigFilename.c_str());
  std::filesystem::remove(path, error);
  const std::filesystem::path root = std::string(GetLogAnalysisInfoDirectory().c_str()) + "TempConfigs";
  for (path = path.parent_path(); !path.empty() && path != root && path.string().starts_with(root.string());
       path = path.parent_path())
    if (!std::filesystem::remove(path, error)) break;  // not empty: another run's
}

// The top state at the end of the process (its configuration with it),
// kept reachable so that a leak checker does not count what exit reclaims.
GlobalsStruct *endedState = nullptr;

// What the top state must finish before the process ends without freeing
// it: the log reader's state (its helper thread is waited for and its
// files closed), the run output, and the web server's access log.
void FinishStateForExit(GlobalsStruct &globals) {
  DeleteThroughHook(globals.logReaderState);
  if (globals.runOutputStream) globals.runOutputStream->flush();
  if (globals.webServerAccessLogFile) {
    std::fclose(globals.webServerAccessLogFile);
    globals.webServerAccessLogFile = nullptr;
  }
}

}  // namespace

int QuarvelMain(int argc, char **argv) {
  bool debugWanted = false;
  if (argc >= 2 && std::strcmp(argv[1], "subordinate") == 0) {
    subordinate = true;
    DropFirstWord(argc, argv);
  }
  if (argc >= 2 && std::strcmp(argv[1], "debug") == 0) {
    debugWanted = true;
    DropFirstWord(argc, argv);
  }
  bool requestChild = argc == 3 && std::strcmp(argv[1], "-handleHTTPRequest") == 0;
#if defined(__GLIBC__)
  // A request child frees and takes again blocks of megabytes (a table's
  // rows, a segment's chunks): kept in the heap, they are reused instead of
  // being unmapped and faulted in anew.  Blocks of 32 MB and more are still
  // mapped on their own and given back when freed.
  if (requestChild) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  }
#endif
  if (debugWanted) debugStream = OpenDebugTrace(requestChild ? kRequestDebugTraceFile : kDebugTraceFile);

  MakeCallersPathsAbsolute(argc, argv);
  executableName = argc >= 1 && argv[0] && argv[0][0] ? argv[0] : "quarvel";
  long slash = executableName.rfind('/');
  if (argc >= 1 && slash >= 0) {
    sstring directory =
        slash == 0 ? sstring("/") : executableName.substr(0, static_cast<unsigned long>(slash));
    // The default information directory is looked for in the program's
    // folder; the process stays where it was started, so that every
    // relative path, typed or written in a profile, is the caller's.
    if (!directory.contains("Purify") && !directory.contains("Quantify"))
      SetProgramDirectory(ProgramFolder(directory));
    executableName = executableName.substr(static_cast<unsigned long>(slash) + 1);
  }

  InitializeTrueGlobals();

  ConfigStruct *config = new ConfigStruct();
  GlobalsStruct *globals = new GlobalsStruct(config);
  ThreadStruct *ts = new ThreadStruct(*globals, *config);
  globals->emergencyReserve = std::malloc(kEmergencyReserveSize);
  globals->ownerThreadStruct = ts;

  if (executableName.contains("lmd")) debugLanguageModules = true;
  globals->executablePath = executableName;

  if (!ts->errorOccurred) CopyCGIEnvironment_E(*ts);
  if (!ts->errorOccurred) MainBody_E(*ts, argc, argv);

  if (ts->errorOccurred) {
    bool cgiFrontEnd = globals->cgiRequest && !requestChild;
    ReportError(*ts);
    if (cgiFrontEnd) {
      std::fflush(nullptr);
      return 1;
    }
  }

  // A command-line run that failed before its database was written leaves
  // no empty database folder (rmdir takes only an empty one).
  if (errorWasReported && !globals->cgiRequest && !globals->notCGIMode && !requestChild &&
      !config->database_directory.empty())
    rmdir(config->database_directory.c_str());

  if (!globals->notCGIMode && !globals->cgiRequest && config->internal_scratch_option != "scheduled" &&
      !requestChild)
    WriteRunMessage(*ts, OutputTypeAlways, "\n");

  if (controlHooks.DoPeriodicTasks_E) controlHooks.DoPeriodicTasks_E(*ts, false);
  // The run's task ends with it (a request child leaves its task to the
  // hand-off).
  if (!requestChild && ts->taskID != 0) IPCDeleteTaskFiles(*ts, ts->taskID);
  RemoveCommandLinePictureFolder();
  RemoveCommandLineTempConfig(*globals);
  // The old database of a safe update goes before the process ends, while
  // its write lock is held.
  if (configHooks.FinishOldDatabaseRemoval_E) configHooks.FinishOldDatabaseRemoval_E(*ts);
  CleanupBeforeExit_E(*globals);
  if (controlHooks.CleanupNetworking) controlHooks.CleanupNetworking();
  if (ts->errorOccurred) ReportError(*ts);

  std::free(globals->emergencyReserve);
  globals->emergencyReserve = nullptr;
  // topTS stays for the rest of the process, without its state.  The state
  // and its configuration are not freed: the process ends here and the
  // kernel takes their memory back at once, where freeing it piece by piece
  // (the message dictionary, the recognition lists, the option table, the
  // item tables) took milliseconds of a short run.  What they must finish
  // first is finished (see also CleanupBeforeExit_E).
  ts->globals = nullptr;
  FinishStateForExit(*globals);
  endedState = globals;
  std::cout.flush();
  return errorWasReported ? 1 : 0;
}
