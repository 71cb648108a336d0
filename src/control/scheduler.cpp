/*
 * Starts the scheduled runs that are due in the current local minute. RunScheduledTasks_E rereads
 * a changed schedule, tests its entries and has each due one carried out by RunEntry_E, which
 * turns the entry's profile text into names and starts the program's own executable once for each
 * of them. This happens in place for a "-scheduler" run or when threads are not available, and
 * otherwise on a detached thread that owns a copy of the entry. The running mark keeps an entry
 * from overlapping itself, and schedulerValues remembers the minute last handled.
 */
#include "control/scheduler.h"

#include <pthread.h>
#include <regex.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/read_config_file.h"
#include "control/counted_text.h"
#include "control/main_body.h"
#include "control/scheduling.h"
#include "control/task_log.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/language_module.h"

namespace {

// Profile files that are no profiles.
constexpr const char *kReservedProfileNames[] = {
    "debugcc",    "QuarvelPrefs", "ccpasswd",  "QuarvelPassword", "IPNumberCache",
    "ccsecurity", "interview",    "preconfig", "QuarvelErrors",   "Icon\r",
};

// Slots of GlobalsStruct::schedulerValues: the local minute last handled.
enum { kCheckedMinute, kCheckedHour, kCheckedDay, kCheckedMonth, kCheckedYear };

// Compares whole names, case included, so a profile called "interview2" is still listed.
bool Reserved(const char *name) {
  for (const char *reserved : kReservedProfileNames)
    if (std::strcmp(name, reserved) == 0) return true;
  return false;
}

// Compiles, matches and frees under regexpLock.
class ProfilePattern {
 public:
  // REG_NOSUB suits Matches, which asks only whether there is a match and gives no room for
  // positions. When compiling fails, compiled_ stays false: the destructor then frees nothing, and
  // Matches must not be called.
  ProfilePattern(ThreadStruct &ts, const sstring &expression) : ts_(ts) {
    MutexLockHolder hold(ts_, regexpLock);
    compiled_ = regcomp(&expression_, expression.c_str(), REG_EXTENDED | REG_NOSUB) == 0;
  }
  ~ProfilePattern() {
    if (!compiled_) return;
    MutexLockHolder hold(ts_, regexpLock);
    regfree(&expression_);
  }
  // A copy would free the same compiled expression a second time.
  ProfilePattern(const ProfilePattern &) = delete;
  ProfilePattern &operator=(const ProfilePattern &) = delete;

  bool Compiled() const { return compiled_; }
  bool Matches(const sstring &name) {
    // regexec finds the expression anywhere in the name; only anchors in the expression itself tie
    // it to the whole name.
    MutexLockHolder hold(ts_, regexpLock);
    return regexec(&expression_, name.c_str(), 0, nullptr, 0) == 0;
  }

 private:
  ThreadStruct &ts_;
  regex_t expression_{};
  bool compiled_ = false;
};

// The information directory as an absolute path ending in "/", so that a
// child finds it wherever its working directory is.
sstring AbsoluteInfoDirectory() {
  sstring directory = GetLogAnalysisInfoDirectory();
  // realpath drops a closing "/", so it is added again: "Info/" below /srv becomes "/srv/Info" and
  // then "/srv/Info/". A directory that cannot be resolved is returned as it was given. The text
  // comes from malloc and has to be freed here.
  char *resolved = realpath(directory.c_str(), nullptr);
  if (!resolved) return directory;
  sstring absolute = resolved;
  std::free(resolved);
  return absolute.endsWith('/') ? absolute : absolute + "/";
}

// Starts the program's own executable with the argument vector and waits
// for it; the task-log text of its end.
sstring RunOwnExecutable(const std::vector<std::string> &arguments) {
  // The pointers lead into arguments, which must stay unchanged until execv. The vector is built
  // before fork because allocating memory in the child is not async-signal-safe.
  std::vector<char *> argv;
  for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.  The child gets
    // the standard streams and nothing else of this process.
    sigset_t none;
    sigemptyset(&none);
    // The signal mask and ignored signals survive execv, so both are reset for the new program.
    // Descriptors from 3 up would stay open in it unless marked close-on-exec, hence close_range.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGCHLD, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    close_range(3, UINT_MAX, 0);
    // /proc/self/exe is the running executable itself, so argv[0] is only a name and need not lead
    // to a file. If execv fails, _exit leaves without the exit handlers and stream buffers copied
    // from the parent, which then reports "exit 127".
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  if (child < 0) return sstring("not started: ") + std::strerror(errno);
  int status = 0;
  for (;;) {
    // Blocks until the child has ended; a signal that interrupts the wait only repeats it.
    if (waitpid(child, &status, 0) == child) break;
    if (errno == EINTR) continue;
    // Somebody else reaped it (a process-wide handler): the end is unknown.
    return "exit unknown";
  }
  if (WIFEXITED(status)) return sstring("exit ") + std::to_string(WEXITSTATUS(status)).c_str();
  if (WIFSIGNALED(status)) return sstring("signal ") + std::to_string(WTERMSIG(status)).c_str();
  return "exit unknown";
}

// What a "-scheduler" run did, for the line that ends it.
struct SchedulerPass {
  uint64_t entries = 0, due = 0, started = 0, failed = 0;
};

// Runs one entry for each of its profiles, on ts; pass (when given) counts
// the runs and those that failed.
void RunEntry_E(ThreadStruct &ts, const ScheduledItem &entry, SchedulerPass *pass = nullptr) {
  // Profiles run one after another, since RunOwnExecutable waits for each process. An empty list
  // means no run and no error, while an error in building the arguments leaves the remaining
  // profiles unstarted.
  std::vector<sstring> profiles = ChooseProfiles_E(ts, entry.profile);
  CHECK_E_VOID(ts);
  for (const sstring &profile : profiles) {
    std::vector<std::string> arguments = ScheduledRunArguments_E(ts, entry, profile);
    CHECK_E_VOID(ts);
    sstring end = startScheduledProcess(arguments);
    // The end text takes the place in which run.cpp passes the client address to LogTask_E.
    LogTask_E(ts, "END_SCHEDULED_TASK", entry.action, profile, end, "", "", "");
    if (pass) {
      pass->started++;
      // Only the exact text "exit 0" is a success; "exit 1", "signal 9", "exit unknown" and a
      // failed fork all count as failed.
      if (end != "exit 0") pass->failed++;
    }
  }
}

// "3 schedule entries in /var/lib/quarvel/schedule: 1 due at 25/Dec/2026
// 14:05, 1 run started, 0 failed.", or that there is no schedule yet.
void WriteSchedulerSummary_E(ThreadStruct &ts, const SchedulerPass &pass, const struct tm &now) {
  EnsureLanguageModuleInitialized_E(ts);
  CHECK_E_VOID(ts);
  const sstring schedule = GetLogAnalysisInfoDirectory() + "schedule";
  if (!FileExists(ts, schedule.c_str())) {
    WriteSummary_E(ts, "{MSG_SCHEDULER_NO_SCHEDULE}", {schedule});
    return;
  }
  char minute[64];
  std::strftime(minute, sizeof minute, "%d/%b/%Y %H:%M", &now);
  // Each counted phrase can raise an error, so it is made and checked by itself before the summary
  // is put together.
  const sstring entries = Counted_E(ts, pass.entries, "MSG_COUNT_SCHEDULE_ENTRIES");
  CHECK_E_VOID(ts);
  const sstring started = Counted_E(ts, pass.started, "MSG_COUNT_RUNS_STARTED");
  CHECK_E_VOID(ts);
  const sstring failed = Counted_E(ts, pass.failed, "MSG_COUNT_FAILED");
  CHECK_E_VOID(ts);
  WriteSummary_E(
      ts, "{MSG_SCHEDULER_SUMMARY}",
      {entries, schedule, FormatInteger(ts, static_cast<long>(pass.due)), minute, started, failed});
}

// All five values are compared, so that 14:05 today is not taken for 14:05 yesterday. An array of
// zeros matches no real time, because tm_mday starts at 1.
bool MinuteHandled(const long *checked, const struct tm &now) {
  return checked[kCheckedMinute] == now.tm_min && checked[kCheckedHour] == now.tm_hour &&
         checked[kCheckedDay] == now.tm_mday && checked[kCheckedMonth] == now.tm_mon + 1 &&
         checked[kCheckedYear] == now.tm_year + 1900;
}

// Stores calendar numbers: 25 December 2026, 14:05 gives 5, 14, 25, 12 and 2026, from a tm_mon of
// 11 and a tm_year of 126. MinuteHandled must use the same offsets.
void RecordMinute(long *checked, const struct tm &now) {
  checked[kCheckedMinute] = now.tm_min;
  checked[kCheckedHour] = now.tm_hour;
  checked[kCheckedDay] = now.tm_mday;
  checked[kCheckedMonth] = now.tm_mon + 1;
  checked[kCheckedYear] = now.tm_year + 1900;
}

}  // namespace

// A function put here in place of RunOwnExecutable has to return the same texts, since RunEntry_E
// judges a run by them.
sstring (*startScheduledProcess)(const std::vector<std::string> &arguments) = RunOwnExecutable;

// -1 fits any value. Months and weekdays count from 1, with Sunday as 1, hence the added 1. All
// five fields must agree, day of month and weekday included: month 12, day -1, weekday 6, hour 14,
// minute 5 is due on Friday 25 December 2026 at 14:05, when tm_mon is 11 and tm_wday is 5.
bool ScheduleEntryDue(const ScheduledItem &entry, const struct tm &now) {
  return (entry.month == -1 || entry.month == now.tm_mon + 1) &&
         (entry.dayOfMonth == -1 || entry.dayOfMonth == now.tm_mday) &&
         (entry.weekday == -1 || entry.weekday == now.tm_wday + 1) &&
         (entry.hour == -1 || entry.hour == now.tm_hour) &&
         (entry.minute == -1 || entry.minute == now.tm_min);
}

std::vector<sstring> ListProfileNames_E(ThreadStruct &ts) {
  std::vector<sstring> names;
  sstring directory = GetLogAnalysisInfoDirectory() + "Configs";
  DIR *handle = OpenDirectory(directory.c_str());
  // A directory that does not exist yet simply means no profiles; one that exists but cannot be
  // opened is an error.
  if (!handle) {
    if (FileExists(ts, directory.c_str())) RAISE_ERROR_PARAMS(ts, "{ERROR_READ_DIR_CONTENTS}", directory);
    return names;
  }
  for (;;) {
    const char *name = GetNextDirectoryItem_E(ts, handle, directory.c_str(), false);
    // Tested before the name, so that a failed read is not taken for the end of the directory.
    if (ts.errorOccurred) {
      CloseDirectory(handle);
      RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return names;
    }
    if (!name) break;
    if (Reserved(name)) continue;
    sstring entryName = name;
    if (IsDirectory(ts, (directory + "/" + entryName).c_str())) continue;
    names.push_back(entryName);
  }
  CloseDirectory(handle);
  return names;
}

// A plain name is returned without looking for its file, so a missing profile is left for the
// started run to find. "*" becomes ".*", and "pattern:web*" loses its first 8 characters before
// "web*" is converted.
std::vector<sstring> ChooseProfiles_E(ThreadStruct &ts, const sstring &profileText) {
  std::vector<sstring> chosen;
  sstring expression;
  if (profileText == "*")
    expression = ".*";
  else if (profileText.startsWith("pattern:"))
    expression = ConvertWildcardPatternToRegularExpression(profileText.substr(8), true);
  else
    return {profileText};

  ProfilePattern pattern(ts, expression);
  if (!pattern.Compiled()) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_COMPILING_REGEXP}", expression);
    return chosen;
  }
  std::vector<sstring> names = ListProfileNames_E(ts);
  CHECK_E(ts, chosen);
  for (const sstring &name : names)
    if (pattern.Matches(name)) chosen.push_back(name);
  return chosen;
}

std::vector<std::string> ScheduledRunArguments_E(ThreadStruct &ts, const ScheduledItem &entry,
                                                 const sstring &profile) {
  std::vector<std::string> arguments;
  // Prefers the top-level context for the program's name, because ts may be the fresh context that
  // RunScheduledTask made for its thread.
  GlobalsStruct &top = topTS && topTS->globals ? *topTS->globals : *ts.globals;
  const char *program = top.processArgumentCount > 0 && top.processArguments && top.processArguments[0]
                            ? top.processArguments[0]
                            : executableName.c_str();
  arguments.push_back(program);
  arguments.push_back("-laid");
  arguments.push_back(AbsoluteInfoDirectory().c_str());
  arguments.push_back("-rfcf");
  arguments.push_back(profile.c_str());
  arguments.push_back("-cm");
  arguments.push_back(entry.action.c_str());
  for (const char *word : {"-v", "0", "-upb", "f", "-iso", "scheduled"}) arguments.push_back(word);
  if (!entry.extraOptions.empty()) {
    // The extra options are split by the program's own configuration reader and each word becomes
    // one argument, so no shell ever interprets them. On an error the vector comes back empty, and
    // the caller must test ts before starting anything.
    ConfigTokenList words;
    TokenizeConfigurationText_E(ts, entry.extraOptions.c_str(), "scheduled extra options",
                                ConfigTypeCommandLine, words);
    CHECK_E(ts, std::vector<std::string>());
    for (const sstring &word : words) arguments.push_back(word.c_str());
  }
  return arguments;
}

void RunScheduledTask(void *argument) {
  // Nobody joins this thread, so it detaches itself. It owns the entry copy passed as argument and
  // deletes it at the end.
  pthread_detach(pthread_self());
  ScheduledItem *entry = static_cast<ScheduledItem *>(argument);
  // A context of the run's own: other threads' contexts are never touched.
  ConfigStruct *config = new ConfigStruct();
  GlobalsStruct *globals = new GlobalsStruct(config);
  ThreadStruct *ts = new ThreadStruct(*globals, *config);
  globals->ownerThreadStruct = ts;
  if (!ts->errorOccurred) RunEntry_E(*ts, *entry);
  // A detached thread has no caller to pass an error to, so it is reported here, while the context
  // still exists.
  if (ts->errorOccurred) ReportError(*ts);
  // Deleted in the reverse order of their making, since ts was built on the other two and globals
  // on config.
  delete ts;
  delete globals;
  delete config;
  // Last, so that whoever waits for the entry finds the run wholly gone.
  entry->SetRunning(false);
  delete entry;
}

void RunScheduledTasks_E(ThreadStruct &ts) {
  ReadScheduleIfChanged_E(ts);
  CHECK_E_VOID(ts);
  // The time is read once, so all entries are tested against the same minute however long the runs
  // started in between take.
  time_t clock = static_cast<time_t>(current_time.load());
  struct tm now;
  if (!localtime_r(&clock, &now)) return;
  long *checked = ts.globals->schedulerValues;
  if (MinuteHandled(checked, now)) return;

  // A "-scheduler" run says what it did, which is all its caller (a timer)
  // sees of it.
  SchedulerPass pass;
  SchedulerPass *counted = ts.runningScheduler ? &pass : nullptr;
  for (ScheduledItem *entry : ScheduledItems(ts)) {
    pass.entries++;
    if (entry->Running()) continue;
    if (ScheduleEntryDue(*entry, now)) {
      pass.due++;
      LogTask_E(ts, "RUN_SCHEDULED_TASK", entry->action, entry->profile, "", "", "", "");
      // Marked before the run starts, so that a later call passes the entry over. Each path below
      // that starts no thread has to clear the mark itself and delete the copy.
      entry->SetRunning(true);
      ScheduledItem *run = entry->CopyForRun();
      // A "-scheduler" run waits for each entry, so its counts are complete when the summary is
      // written.
      if (ts.runningScheduler || !multithreadingAvailable) {
        RunEntry_E(ts, *run, counted);
        entry->SetRunning(false);
        delete run;
        CHECK_E_VOID(ts);
      } else {
        void *thread = CreateNewThread_E(ts, RunScheduledTask, 9, run);
        if (!thread) {
          entry->SetRunning(false);
          delete run;
          // Recorded ahead of the error return, so that an entry whose thread could not be made is
          // not tried again within this minute.
          RecordMinute(checked, now);
          CHECK_E_VOID(ts);
        } else {
          // The thread detaches itself; its handle is not needed.
          FreePIThread(thread);
        }
      }
    }
    // MinuteHandled is asked only before the loop, so recording the minute here does not keep the
    // remaining entries from being tested.
    RecordMinute(checked, now);
  }
  if (counted) WriteSchedulerSummary_E(ts, pass, now);
}
