/*
 * Answers the front-end calls with empty bodies; of these, only the error dialog is reached
 * through the core's hook table and so needs registering.
 */
#include "control/frontend_hooks.h"

#include "core/hooks.h"

void CloseProgressWindow(ThreadStruct &) {}
void UpdateStatusThreadsDisplay(ThreadStruct &) {}
void UpdateStatusRequestsDisplay(ThreadStruct &) {}
void ComputeStatusText(ThreadStruct &) {}
void ComputeStatusURL(ThreadStruct &) {}
void SetProgressBarTitle(ThreadStruct &, const char *) {}
void ProgressBarMaxChanged(ThreadStruct &) {}
void CleanupGS(GlobalsStruct &) {}
void ReportErrorWithDialog(ThreadStruct &, const char *) {}

void RegisterFrontEndHooks() {
  hooks.ReportErrorWithDialog = ReportErrorWithDialog;
}
