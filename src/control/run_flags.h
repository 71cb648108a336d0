// The run flags of a GlobalsStruct that program control keeps.
//
// GlobalsStruct::runFlags holds the per-run flags of program control and
// the report pages; these accessors name the slots, so that every reader
// and writer agrees on them.  Each flag is 0 when the GlobalsStruct is made
// and belongs to the thread that runs the profile.
#pragma once

#include <atomic>

#include "core/globals.h"

// The run builds or updates the database on the way to showing statistics:
// a web run then ends with the statistics page, not the administration
// page.  Set by the run driver and by the form handlers that ask for it.
inline long &ViewAfterBuild(GlobalsStruct &globals) {
  return globals.runFlags[0];
}
// A progress page was shown for this run.
inline long &ProgressPageShown(GlobalsStruct &globals) {
  return globals.runFlags[1];
}
// A progress page was written as the task's result.
inline long &ProgressPageWritten(GlobalsStruct &globals) {
  return globals.runFlags[2];
}
// A page has answered the run's request.
inline long &ResultPageWritten(GlobalsStruct &globals) {
  return globals.runFlags[3];
}

// Process-wide, in a request child: a result (a progress page or an error
// page) has already been stored for its task, so the child stores no final
// result of its own.  Set by every WriteResultPage_E.
inline std::atomic<bool> wroteProgressPage{false};
