// Progress reporting of long operations.
//
// Every long operation (reading a log, writing the database, building a
// page, expiring or converting a database, downloading a file) reports how
// far it has got through three calls: StartProgressBar when a phase begins,
// DoAdvanceProgressBar_E as it goes (once per item, row, segment or block is
// usual), and FinishProgressBar_E when it ends.  The state is kept in the
// GlobalsStruct of the profile (progressTitle, progressMaximum,
// progressPosition ...), so every thread working for the profile reports
// into one state.
//
// Each advance slows the calling thread down to the share of processor time
// that max_cpu_usage_percent allows, keeps the task's "Exists" file fresh,
// and at most once per progress_page_interval seconds (or at every call of
// the profile's own progress thread, GlobalsStruct::progressThreadStruct)
// rewrites the task file "Status" with the phase title and produces the
// progress page and console line (control/progress_page.h).  An advance that
// is not due costs one clock reading and a comparison.
//
// A title is HTML: a title built from data (a file or page name) is escaped
// for HTML by the caller first.  To rename a phase without restarting it,
// assign GlobalsStruct::progressTitle, call SetProgressBarTitle and advance
// with -1.0.
//
// Cancelling.  A job whose task has a "Cancel" file ends at its next progress
// page with exit status 1 (control/progress_page.h), but never in the middle
// of work that must not be cut: a database write wraps itself in an
// UninterruptibleWork, and a cancel found while any such work runs in the
// process waits until the last one ends; new work does not start while the
// job ends.
#pragma once

#include <cstdint>

#include "core/sstring.h"

struct ThreadStruct;

// Begins a phase of the operation of ts's GlobalsStruct with that title and
// the number of units of work (0 when it cannot be told).  Returns nothing
// but may leave the error set (the "Status" file could not be written); the
// maximum and position are then not yet reset.
void StartProgressBar(ThreadStruct &ts, const sstring &title, double maximum);
// Records position (-1.0 keeps the recorded one) and does the per-advance
// work above.  Errors pass up; a cancellation ends the process.
void DoAdvanceProgressBar_E(ThreadStruct &ts, double position);
// Ends the phase with one last page and console line at the maximum, outside
// web and CGI requests and the action "generate_html_files" (which show
// nothing more).
void FinishProgressBar_E(ThreadStruct &ts);

// The milliseconds the throttle sleeps after workedSeconds of work at
// percent per cent (1 to 99): the work then takes percent per cent of the
// wall time.  0 for no work done.
unsigned long ThrottleSleepMillis(int64_t workedSeconds, long percent);

// Work that a cancellation must not cut (a database write).  Held from
// construction to destruction; nests and may be held on several threads.
class UninterruptibleWork {
 public:
  explicit UninterruptibleWork(ThreadStruct &ts);
  // Ends the process as cancelled when a cancel came during the work and
  // this was the last work running.
  ~UninterruptibleWork();
  UninterruptibleWork(const UninterruptibleWork &) = delete;
  UninterruptibleWork &operator=(const UninterruptibleWork &) = delete;

 private:
  ThreadStruct &ts_;
};

// SIGINT and SIGTERM as a cancel of the running job, from the moment a run
// holds a profile's write lock until its action ends (on, then off): the
// first one ends the job at its next progress advance on the thread that
// holds the lock, as the task's "Cancel" file does; a second one takes the
// signal's default action.  A signal the process ignores stays ignored.
void CancelOnSignals(bool on);

// For the progress page: a cancel of task `task` has been found.  True when
// the job may end now (the caller then ends it and calls CancelEnded);
// false when uninterruptible work runs, which ends the job when it is done.
bool ClaimCancellation(unsigned long task);
// Lets work start again after a cancellation that did not end the process
// (only where the process end is replaced, as in tests).
void CancelEnded();

// The seconds between refreshes of a running task's "Exists" file, well
// below the age at which the clean-up frees a task number.
inline constexpr int64_t kExistsRefreshSeconds = 60;
