// Reads one log through a log source, as a log-reading run does, and prints
// the bytes read and the rate in MB/s.
//
// Usage: read_bench LOG_SOURCE_LINE
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "control/default_structured_options.h"
#include "control/init.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "language/language_hooks.h"
#include "logsource/log_source.h"
#include "logsource/log_source_hooks.h"
#include "net/net_hooks.h"
#include "options/option_catalogue.h"
#include "options/post_config.h"

namespace {

// At namespace scope because the ProcessedFilenames hook hands out its address, which must stay
// valid for the whole run.
sstring processedFilenames;

// Ends the process, so code after a call can rely on the step having succeeded.
void Fail(ThreadStruct &ts, const char *what) {
  std::fprintf(stderr, "%s: %s\n", what, ErrorStreamText(ts));
  std::exit(1);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LOG_SOURCE_LINE\n", argv[0]);
    return 2;
  }
  RegisterConfigHooks();
  RegisterOptionCatalogue();
  RegisterLanguageHooks();
  RegisterNetworkingHooks();
  RegisterInitHooks();
  RegisterLogSourceHooks();
  RegisterEmptyStructuredOptionWriters();
  // The progress display and the database are not part of the measure.
  logSourceHooks.StartProgressBar = [](ThreadStruct &, const sstring &, double) {};
  logSourceHooks.DoAdvanceProgressBar_E = [](ThreadStruct &, double) {};
  logSourceHooks.FinishProgressBar_E = [](ThreadStruct &) {};
  logSourceHooks.CurrentProgressBar = [](ThreadStruct &, sstring &, double &) {};
  logSourceHooks.SetProgressTitle = [](ThreadStruct &, const sstring &) {};
  logSourceHooks.SetMinorTaskLabel = [](ThreadStruct &, const sstring &) {};
  logSourceHooks.ProcessedFilenames = [](ThreadStruct &) { return &processedFilenames; };

  // A writable array, because mkdtemp replaces the X characters in place.
  char infoTemplate[] = "/tmp/quarvel-bench-XXXXXX";
  // The closing slash matters: file and folder names are appended to this string directly.
  std::string info = std::string(mkdtemp(infoTemplate)) + "/";
  SetLogAnalysisInfoDirectory(info.c_str());
  SetDefaultConfigFilename((info + "DefaultConfig").c_str());
  ConfigStruct *config = new ConfigStruct();
  GlobalsStruct *globals = new GlobalsStruct(config);
  ThreadStruct &ts = *new ThreadStruct(*globals, *config);
  ConfigInit(ts);
  ConfigDefaults_E(ts);
  if (ts.errorOccurred) Fail(ts, "defaults");
  sstring lines = EscapeForConfig_E(ts, argv[1]);
  // Quotes are added only where escaping added none, so that the argument is read as one value
  // even if it has spaces.
  if (!lines.startsWith('"')) lines = "\"" + lines + "\"";
  ReadConfigString_E(ts, ("database_directory \"" + info + "db\" lsu " + lines.c_str()).c_str(), "(bench)",
                     ConfigTypeInternal);
  // Runs after the settings are read, so that the globals receive them. The check below covers
  // both calls.
  CopyConfigToGlobals_E(ts);
  if (ts.errorOccurred) Fail(ts, "configuration");

  const unsigned long block = static_cast<unsigned long>(config->log_block_size);
  std::vector<char> buffer(block + 1);
  // The clock starts before the source is made and stops after it is deleted, so creating, opening
  // and closing count towards the rate.
  auto start = std::chrono::steady_clock::now();
  LogSource *source = GetLogSource_E(ts, false);
  if (!source) Fail(ts, "source");
  source->Open_E();
  if (ts.errorOccurred) Fail(ts, "open");
  double bytes = 0;
  for (;;) {
    unsigned long n = source->Read_E(buffer.data(), block);
    // Tested before the zero check, so that a failed read is not taken for the end of the log. A
    // block shorter than asked for is simply added.
    if (ts.errorOccurred) Fail(ts, "read");
    if (n == 0) break;
    bytes += static_cast<double>(n);
  }
  source->Close();
  delete source;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A megabyte is 1,000,000 bytes here: 250,000,000 bytes in 0.5 s print as 500.0 MB/s.
  std::printf("%.0f bytes in %.3f s: %.1f MB/s\n", bytes, seconds, bytes / 1e6 / seconds);
  // Removes the temporary folder with the database folder set inside it; the result of this
  // command becomes the program's exit status.
  std::string cleanup = "rm -rf '" + info + "'";
  return std::system(cleanup.c_str());
}
