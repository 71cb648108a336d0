// The periodic thread of a server process, and the housekeeping that every
// process does at its end.
//
// Once per wall-clock second the periodic thread removes expired temporary
// files (at most once an hour), obeys the task file "Terminate", ends the
// process when the supervising process (master_process_id) has gone, and
// runs the due schedule entries (control/scheduler.h) under scheduleLock.
// It works on a context of its own with the options of the default
// configuration, lives as long as the process and never returns; a failure
// of one cycle is reported and the next cycle starts normally.
//
// DoPeriodicTasks_E without the server checks is the clean-up that the
// process entry runs before it ends.
#pragma once

struct ThreadStruct;

// Starts the periodic thread once per GlobalsStruct of ts, when threads are
// available; called by the subordinate web server once it listens.  A
// failure to set up or start the thread is reported on the thread's own
// context; the caller goes on in every case.
void CreatePeriodicThread_E(ThreadStruct &ts);
// The thread function: argument = the thread's own ThreadStruct.
void PeriodicThreadMain(void *argument);
// One pass of housekeeping; serverChecks only on the periodic thread (the
// "Terminate" file and the master process), which may end the process with
// status 0.
void DoPeriodicTasks_E(ThreadStruct &ts, bool serverChecks);
