// The progress page and console line of a running job.
//
// GenerateProgressPage_E produces what a user sees of a job: an HTML status
// page that refreshes itself every progress_page_interval seconds, with a
// bar, the current step, a cancel button and, on request, a table of details
// (counters, elapsed time, speeds, estimated time remaining, DNS and memory
// figures); and, when the run answers no web or CGI request, a one-line
// display on the console.  The page is built into a page buffer of its own
// and written as the task's "Result" (control/result_page.h), which a
// browser polls through the page's refresh address "?scs+__ipc_<task>".
//
// Before it draws anything it obeys two task files that other requests
// leave for the job: "ConfigUpdate" (it may only switch the details table,
// show_advanced_progress_info; anything else in it is not applied) and
// "Cancel" (which ends the job, control/progress_bar.h).
//
// The page shows the profile `shown`: the calling thread's own in every
// call but the status request of a resident profile.  Counters, texts and
// times come from `shown`, memory figures and the speed snapshot belong to
// the calling thread's profile.  Log-reading counters and database memory
// figures are asked of their subsystems (controlHooks.GetLogReadingFigures,
// GetProgressMemoryFigures, which this process's own figures fill until the
// database fills it).
// Runs on the calling thread; the page buffer lives only during the call.
#pragma once

#include <cstdint>
#include <string>

#include "control/control_hooks.h"
#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;

// Writes the progress page of shown at position as the result of ts's task,
// prints the console line when ts's run answers no request, and may end the
// process (cancellation).  Errors pass up; an error while the page is built
// leaves ts's page output where it was and writes no "Result".
void GenerateProgressPage_E(ThreadStruct &ts, GlobalsStruct &shown, double position);

// Ends the job of task `task` as cancelled: the cancelled page becomes the
// task's "Result", "{TASK_CANCELLED}" goes to the console and the task log
// ("TASK_CANCELLED"), and the process exits with status 1.  Returns only
// where the process end is replaced (tests), with "{TASK_CANCELLED}" raised.
void EndJobAsCancelled(ThreadStruct &ts, unsigned long task);

// The times of a page, in whole seconds (never negative).
struct ProgressTimes {
  int64_t elapsed = 0;    // since the run started
  int64_t phase = 0;      // since the phase started
  int64_t remaining = 0;  // estimated; 0 without a position
};
// The times at now of a run started at runStart, a phase started at
// phaseStart, at position of maximum (position above the maximum counts as
// the maximum).
ProgressTimes ComputeProgressTimes(int64_t now, int64_t runStart, int64_t phaseStart, double position,
                                   double maximum);

// The console line: the title's first character, a 20-character bar in
// brackets, the percentage, the lines processed, elapsed and remaining time
// and the memory and disk texts, padded to 79 characters.  maximum 0 gives
// "??" and "??:??:??" and an empty bar.
std::string ConsoleProgressLine(const sstring &title, double position, double maximum, int64_t elapsed,
                                int64_t remaining, uint64_t lines, const sstring &memory,
                                const sstring &disk);
// "hh:mm:ss" (hours may take more digits).
std::string ClockText(int64_t seconds);

// The memory figures of the progress page from this process's own
// figures (until the database gives figures of its own): the memory the
// process holds (its resident set, which holds the write buffers) as the
// write-buffer memory; the other figures 0.
ProgressMemoryFigures ProcessMemoryFigures(ThreadStruct &ts, GlobalsStruct &shown);
