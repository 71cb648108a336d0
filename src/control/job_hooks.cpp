/*
 * Points entries of three shared hook tables at the job functions, so that callers such as
 * MainBody_E run them through the table and must not start before this has run.
 */
#include "control/job_hooks.h"

#include "config/config_hooks.h"
#include "control/control_hooks.h"
#include "control/periodic_thread.h"
#include "control/progress_bar.h"
#include "control/progress_page.h"
#include "control/result_page.h"
#include "control/scheduler.h"
#include "control/scheduling.h"
#include "core/hooks.h"

void RegisterJobHooks() {
  hooks.WriteResultPage_E = WriteResultPage_E;
  controlHooks.RunScheduledTasks_E = RunScheduledTasks_E;
  controlHooks.ShowConfigurationStatus_E = ShowConfigurationStatus_E;
  controlHooks.DoPeriodicTasks_E = DoPeriodicTasks_E;
  controlHooks.CreatePeriodicThread_E = CreatePeriodicThread_E;
  configHooks.AddScheduledItem_E = AddScheduledItem_E;
  // Set only when still null, so a function registered earlier is kept, while the assignments
  // above replace whatever was there.
  if (!controlHooks.GetProgressMemoryFigures) controlHooks.GetProgressMemoryFigures = ProcessMemoryFigures;
}
