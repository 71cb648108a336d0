// Autodetection over the whole log-format library, as a format-detection
// run does it: the catalogue is loaded once (every plug-in read and its
// expression compiled), then each offered line is matched against every
// format that is tried on that line.
//
// Reports the catalogue's size and load time, the time of one detection
// step for a single line, and the time of a detection run over the first
// ten lines of an access log.
//
// Usage: detect_bench [library-folder].  Without a folder the library
// compiled into the build is installed; with one (a data/logformats folder)
// that library is installed instead, through the same installer.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/preferences.h"
#include "control/default_structured_options.h"
#include "control/init.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "fixtures/stand_in_readers.h"
#include "language/language_hooks.h"
#include "language/language_module.h"
#include "logformat/log_file_format.h"
#include "logformat/log_formats.h"
#include "logformat/logformat_hooks.h"
#include "options/option_catalogue.h"
#include "options/post_config.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Register() {
  InitializeTrueGlobals();
  RegisterConfigHooks();
  RegisterOptionCatalogue();
  RegisterLanguageHooks();
  RegisterInitHooks();
  RegisterLogFormatHooks();
  // Structured options whose subsystems this build may lack (filters,
  // cross-reference groups, views, log sources) are consumed unread.
  stand_in_readers::RegisterWhereMissing();
  RegisterEmptyStructuredOptionWriters();
}

std::string ReadWhole(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Fail(ThreadStruct &ts, const char *step) {
  if (!ts.errorOccurred) return false;
  std::fprintf(stderr, "%s failed: %s\n", step, ErrorStreamText(ts));
  return true;
}

// Installs the library of a data/logformats folder through the installer.
bool InstallFrom(ThreadStruct &ts, const std::filesystem::path &folder) {
  std::filesystem::create_directories(LogFormatsDirectory().c_str());
  for (const auto &block : std::filesystem::directory_iterator(folder / "_blocks")) {
    std::string text = ReadWhole(block.path());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    SetLanguageModuleLocalVariable_E(ts, block.path().filename().c_str(), text.c_str());
    if (Fail(ts, "setting a block")) return false;
  }
  std::vector<BuiltInLogFormat> entries;
  sstring bad;
  if (!ParseLogFormatOrder(ReadWhole(folder / "_order"), entries, bad)) {
    std::fprintf(stderr, "bad line in _order: %s\n", bad.c_str());
    return false;
  }
  long absent = 0;
  for (const BuiltInLogFormat &entry : entries) {
    if (!InstalledInThisEdition(entry)) continue;
    if (!std::filesystem::exists(folder / entry.name.c_str())) {
      absent++;
      continue;
    }
    std::string text = ReadWhole(folder / entry.name.c_str());
    WriteBuiltInLogFormat_E(ts, entry.name.c_str(), text.c_str());
    if (Fail(ts, entry.name.c_str())) return false;
    ResetTempString(ts);
  }
  if (absent)
    std::printf("note: %ld entries of the library's order have no text in %s\n", absent, folder.c_str());
  return true;
}

// Blocks that plug-ins of the built-in library refer to but the library of
// this build lacks are taken as empty, so that the rest can be measured.
void EmptyMissingBlocks(ThreadStruct &ts) {
  std::vector<sstring> present = BuiltInLogFormatBlocks();
  std::vector<BuiltInLogFormat> entries;
  sstring bad;
  ReadBuiltInLogFormatOrder(entries, bad);
  std::set<std::string> missing;
  for (const BuiltInLogFormat &entry : entries) {
    for (const sstring &block : BlockReferences(BuiltInLogFormatText(entry.name))) {
      bool found = false;
      for (const sstring &known : present) found = found || known == block;
      if (!found) missing.insert(block.c_str());
    }
  }
  for (const std::string &name : missing) {
    std::printf("note: the block %s is missing from this build's library and is taken as empty\n",
                name.c_str());
    SetLanguageModuleLocalVariable_E(ts, name.c_str(), "");
  }
}

void NewCandidateLists(GlobalsStruct &globals) {
  for (std::vector<LogFormatEntry *> *list : {globals.detectedLogFormats, globals.detectedSyslogFormats}) {
    if (!list) continue;
    for (LogFormatEntry *&entry : *list) DeleteThroughHook(entry);
    delete list;
  }
  globals.detectedLogFormats = new std::vector<LogFormatEntry *>();
  globals.detectedSyslogFormats = new std::vector<LogFormatEntry *>();
}

// One detection run over the lines, the first as line 0.
bool DetectionRun(ThreadStruct &ts, const std::vector<std::string> &lines) {
  NewCandidateLists(*ts.globals);
  ts.autodetectLineNumber = 0;
  for (const std::string &line : lines) {
    DetectLogLineFormat(ts, line.c_str());
    if (Fail(ts, "detection")) return false;
    ts.autodetectLineNumber++;
  }
  ResetTempString(ts);
  return true;
}

std::string Candidates(GlobalsStruct &globals) {
  std::string text;
  for (std::vector<LogFormatEntry *> *list : {globals.detectedLogFormats, globals.detectedSyslogFormats}) {
    for (LogFormatEntry *entry : *list) text += std::string(text.empty() ? "" : ", ") + entry->label.c_str();
  }
  return text.empty() ? "(none)" : text;
}

}  // namespace

int main(int argc, char **argv) {
  Register();
  char pattern[] = "/tmp/quarvel-detect-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string info = std::string(pattern) + "/";
  SetLogAnalysisInfoDirectory(info.c_str());
  SetDefaultConfigFilename((info + "DefaultConfig").c_str());

  ConfigStruct *config = new ConfigStruct();
  GlobalsStruct *globals = new GlobalsStruct(config);
  ThreadStruct *thread = new ThreadStruct(*globals, *config);
  ThreadStruct &ts = *thread;
  globals->executablePath = "quarvel";
  ConfigInit(ts);
  ConfigDefaults_E(ts);
  if (Fail(ts, "reading the defaults")) return 1;
  CopyConfigToGlobals_E(ts);
  ResetErrorStream(ts);

  if (argc > 1) {
    if (!InstallFrom(ts, argv[1])) return 1;
  } else {
    EmptyMissingBlocks(ts);
  }

  const std::vector<std::string> log = {
      "10.1.2.3 - - [12/Mar/2024:10:15:32 +0100] \"GET /index.html HTTP/1.1\" 200 5120 \"-\" \"Mozilla/5.0 "
      "(X11; "
      "Linux x86_64) Gecko/20100101 Firefox/121.0\"",
      "10.1.2.3 - - [12/Mar/2024:10:15:33 +0100] \"GET /css/site.css HTTP/1.1\" 200 812 "
      "\"http://www.example.com/index.html\" \"Mozilla/5.0 (X11; Linux x86_64) Gecko/20100101 "
      "Firefox/121.0\"",
      "10.1.2.4 - bob [12/Mar/2024:10:15:35 +0100] \"GET /products/17.html HTTP/1.1\" 200 10233 \"-\" "
      "\"Googlebot/2.1 (+http://www.google.com/bot.html)\"",
      "10.1.2.5 - - [12/Mar/2024:10:15:36 +0100] \"POST /search HTTP/1.1\" 302 - \"-\" \"curl/8.5.0\"",
      "10.1.2.6 - - [12/Mar/2024:10:15:40 +0100] \"GET /images/logo3.gif HTTP/1.1\" 304 0 "
      "\"http://www.example.com/\" \"Mozilla/5.0 (Windows NT 10.0; Win64; x64)\"",
      "10.1.2.7 - - [12/Mar/2024:10:15:41 +0100] \"GET /blog/2024/3/post.html HTTP/1.1\" 200 4411 \"-\" "
      "\"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2)\"",
      "10.1.2.8 - - [12/Mar/2024:10:15:44 +0100] \"GET /missing.html HTTP/1.1\" 404 210 \"-\" \"Wget/1.21\"",
      "10.1.2.3 - - [12/Mar/2024:10:15:45 +0100] \"GET /js/app2.js HTTP/1.1\" 200 3321 "
      "\"http://www.example.com/index.html\" \"Mozilla/5.0 (X11; Linux x86_64) Gecko/20100101 "
      "Firefox/121.0\"",
      "10.1.2.9 - - [12/Mar/2024:10:15:47 +0100] \"GET /about.html HTTP/1.1\" 200 2048 \"-\" \"Mozilla/5.0\"",
      "10.1.2.9 - - [12/Mar/2024:10:15:49 +0100] \"GET /favicon.ico HTTP/1.1\" 200 318 \"-\" \"Mozilla/5.0\"",
  };

  // The first step loads the catalogue.
  Clock::time_point start = Clock::now();
  if (!DetectionRun(ts, {log[0]})) return 1;
  double load = Seconds(start);
  std::printf("catalogue: %zu formats, loaded and first line tried in %.1f ms\n", globals->logFormats->size(),
              load * 1e3);
  std::printf("candidates of one line: %s\n", Candidates(*globals).c_str());

  const int oneLineSteps = 20000;
  start = Clock::now();
  for (int i = 0; i < oneLineSteps; i++) {
    if (!DetectionRun(ts, {log[0]})) return 1;
  }
  double one = Seconds(start) / oneLineSteps;
  std::printf("one line against the whole catalogue: %.1f us\n", one * 1e6);

  const int runs = 2000;
  start = Clock::now();
  for (int i = 0; i < runs; i++) {
    if (!DetectionRun(ts, log)) return 1;
  }
  double ten = Seconds(start) / runs;
  std::printf("first 10 lines of the log: %.1f us per detection run (%.1f us per line)\n", ten * 1e6,
              ten * 1e6 / log.size());
  std::printf("candidates of the 10 lines: %s\n", Candidates(*globals).c_str());

  delete thread;
  delete globals;
  delete config;
  std::filesystem::remove_all(pattern);
  return 0;
}
