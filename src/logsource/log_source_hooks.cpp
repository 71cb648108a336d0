/*
 * Carries calls from the log sources to the progress display, the processed-file list and the log
 * reader through the function pointers of logSourceHooks, so that the sources need not name those
 * subsystems. A wrapper first tests its pointer, raises an error in ts when it is null, and
 * otherwise forwards the call. RegisterLogSourceHooks fills the progress pointers and, in the
 * other direction, hands the option and configuration code the functions it needs from the log
 * sources, so it must run before the first wrapper call.
 */
#include "logsource/log_source_hooks.h"

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "control/frontend_hooks.h"
#include "control/progress_bar.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "logsource/log_source.h"
#include "logsource/log_source_info.h"
#include "options/options_hooks.h"

LogSourceHooks logSourceHooks;

// The value argument is what the calling wrapper returns; void wrappers pass nothing, which leaves
// a bare return. Since the macro returns from its caller, the lines after it may call the member
// without another null test.
#define REQUIRE_LOG_SOURCE_HOOK(ts, member, what, value)  \
  do {                                                    \
    if (!logSourceHooks.member) {                         \
      RaiseHookMissing((ts), (what), __FILE__, __LINE__); \
      return value;                                       \
    }                                                     \
  } while (0)

namespace {

constexpr char kProgressDisplay[] = "the progress display";

}  // namespace

void LogSourceStartProgressBar_E(ThreadStruct &ts, const sstring &title, double maximum) {
  REQUIRE_LOG_SOURCE_HOOK(ts, StartProgressBar, kProgressDisplay, );
  logSourceHooks.StartProgressBar(ts, title, maximum);
  CHECK_E_VOID(ts);
}

void LogSourceAdvanceProgressBar_E(ThreadStruct &ts, double position) {
  REQUIRE_LOG_SOURCE_HOOK(ts, DoAdvanceProgressBar_E, kProgressDisplay, );
  logSourceHooks.DoAdvanceProgressBar_E(ts, position);
  CHECK_E_VOID(ts);
}

void LogSourceFinishProgressBar_E(ThreadStruct &ts) {
  REQUIRE_LOG_SOURCE_HOOK(ts, FinishProgressBar_E, kProgressDisplay, );
  logSourceHooks.FinishProgressBar_E(ts);
  CHECK_E_VOID(ts);
}

void LogSourceCurrentProgressBar_E(ThreadStruct &ts, sstring &title, double &maximum) {
  REQUIRE_LOG_SOURCE_HOOK(ts, CurrentProgressBar, kProgressDisplay, );
  logSourceHooks.CurrentProgressBar(ts, title, maximum);
}

void LogSourceSetProgressTitle_E(ThreadStruct &ts, const sstring &title) {
  REQUIRE_LOG_SOURCE_HOOK(ts, SetProgressTitle, kProgressDisplay, );
  logSourceHooks.SetProgressTitle(ts, title);
}

void LogSourceSetMinorTaskLabel_E(ThreadStruct &ts, const sstring &label) {
  REQUIRE_LOG_SOURCE_HOOK(ts, SetMinorTaskLabel, kProgressDisplay, );
  logSourceHooks.SetMinorTaskLabel(ts, label);
}

sstring *ProcessedFilenamesText_E(ThreadStruct &ts) {
  REQUIRE_LOG_SOURCE_HOOK(ts, ProcessedFilenames, "the list of processed log files of the database", nullptr);
  sstring *text = logSourceHooks.ProcessedFilenames(ts);
  CHECK_E(ts, nullptr);
  // A registered function that gives null is reported like an unregistered one, so a caller gets
  // either a usable pointer or a set error.
  if (!text) {
    RaiseHookMissing(ts, "the list of processed log files of the database", __FILE__, __LINE__);
    return nullptr;
  }
  return text;
}

void NoteFileBegun_E(ThreadStruct &ts, const sstring &name) {
  // The mark is set before the scan test, so it stands even when the scan step below raises an
  // error.
  if (EndsWithNoCase(name, ".csv") && logSourceHooks.SetCSVLogFile) logSourceHooks.SetCSVLogFile(ts);
  if (ts.globals->scanLogInfo) {
    REQUIRE_LOG_SOURCE_HOOK(ts, AddScannedFile, "the log scan information", );
    logSourceHooks.AddScannedFile(ts, name);
    CHECK_E_VOID(ts);
  }
}

void RegisterLogSourceHooks() {
  // The progress display of program control.
  logSourceHooks.StartProgressBar = StartProgressBar;
  logSourceHooks.DoAdvanceProgressBar_E = DoAdvanceProgressBar_E;
  logSourceHooks.FinishProgressBar_E = FinishProgressBar_E;
  logSourceHooks.CurrentProgressBar = [](ThreadStruct &ts, sstring &title, double &maximum) {
    title = ts.globals->progressTitle;
    maximum = ts.globals->progressMaximum;
  };
  logSourceHooks.SetProgressTitle = [](ThreadStruct &ts, const sstring &title) {
    // The title is stored as well as shown because CurrentProgressBar above hands back the stored
    // copy.
    ts.globals->progressTitle = title;
    SetProgressBarTitle(ts, title.c_str());
  };
  logSourceHooks.SetMinorTaskLabel = [](ThreadStruct &ts, const sstring &label) {
    ts.globals->progressSubtask = label;
  };
  RegisterStructuredOption(
      "lsu",
      [](ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position, const char *source,
         ConfigTokenPos end,
         ConfigurationType type) { GetLogSourceInfoFromConfig_E(ts, command, position, source, end, type); },
      [](ThreadStruct &ts, bool, bool) { return LogSourcesAsString_E(ts); });
  // Marks are only added: a false argument leaves an entry's own mark alone, so an entry with
  // regexp 1 keeps it when regexp is false here.
  optionsHooks.MarkLogSources = [](ThreadStruct &ts, bool regexp, bool recurse) {
    for (LogSourceInfo *entry : *ts.config->logSources) {
      if (regexp) entry->regexp = 1;
      if (recurse) entry->recurse = 1;
    }
  };
  // One ftp entry with a password is enough. SplitURL_E fills the password of http entries too,
  // but AsString_E does not write that field for them, so they do not count.
  configHooks.LogSourcesHoldPassword = [](ThreadStruct &ts) {
    for (LogSourceInfo *entry : *ts.config->logSources)
      if (entry->type == "ftp" && !entry->password.empty()) return true;
    return false;
  };
}
