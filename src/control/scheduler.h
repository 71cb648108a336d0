// The scheduler run: once per calendar minute, the due schedule entries
// (control/scheduling.h) run their action for the profiles they name, each
// profile as a separate process of the program's own executable.
//
// In a server process the periodic thread calls RunScheduledTasks_E every
// second under scheduleLock, and each due entry runs on a thread of its own
// with a context of its own; a process started with the single word
// "-scheduler" (ThreadStruct::runningScheduler) calls it once and runs the
// due entries one after the other on the calling thread, which suits an
// outside timer that starts the program every minute.
//
// A run starts /proc/self/exe directly with an argument vector, never
// through a shell or the search path: the process's first word, "-laid" and
// the information directory, "-rfcf" and the profile name, "-cm" and the
// action, "-v" "0" "-upb" "f" "-iso" "scheduled", then the entry's extra
// options split into words by the configuration tokeniser (blanks separate,
// quotes group; nothing else is special).  It waits for each process and
// writes its end to the task log ("END_SCHEDULED_TASK" with the action, the
// profile and "exit <status>" or "signal <number>").
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
class ScheduledItem;

// Examines the schedule and starts the due entries; failures through ts.
void RunScheduledTasks_E(ThreadStruct &ts);
// The thread function of one run: argument = a run copy of the entry
// (ScheduledItem::CopyForRun), deleted at the end.  Reports its own
// failure; the entry is no longer running afterwards.
void RunScheduledTask(void *argument);

// Whether the entry is due at the local broken-down time.
bool ScheduleEntryDue(const ScheduledItem &entry, const struct tm &now);
// The profiles an entry runs for, in the order of the profile listing;
// "{ERROR_COMPILING_REGEXP}" for a pattern that does not compile.
std::vector<sstring> ChooseProfiles_E(ThreadStruct &ts, const sstring &profileText);
// The profile names of the information directory's "Configs" (hidden and
// reserved names and directories left out), in listing order.  A missing
// directory has none; one that cannot be read is "{ERROR_READ_DIR_CONTENTS}".
std::vector<sstring> ListProfileNames_E(ThreadStruct &ts);
// Starts the program with the argument vector and waits for it; returns the
// task-log text of its end.  By default /proc/self/exe is started (fork and
// exec, no shell); tests put a recorder in its place.
extern sstring (*startScheduledProcess)(const std::vector<std::string> &arguments);

// The argument vector of the run of one profile.
std::vector<std::string> ScheduledRunArguments_E(ThreadStruct &ts, const ScheduledItem &entry,
                                                 const sstring &profile);
