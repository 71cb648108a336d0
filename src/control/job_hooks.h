// Registration of what progress reporting, the job pages, the periodic
// tasks and the scheduler answer for the lower subsystems: the core's
// WriteResultPage_E, the run driver's
// status page, periodic tasks and scheduler road, and the reading of
// schedule statements.  Called once by main at start-up.
#pragma once

void RegisterJobHooks();
