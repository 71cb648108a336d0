// The moments at which a graphical front end would be told something.
//
// The server, progress and error code call these at the points where a
// front end (progress window, server status display, error dialog) would
// update itself.  This program has no such front end: every hook returns
// at once, reads and changes nothing and cannot fail, so it may be called
// from any thread, any number of times.
#pragma once

struct ThreadStruct;
struct GlobalsStruct;

// After a forwarded request has been processed by the request child.
void CloseProgressWindow(ThreadStruct &ts);
// When a web-server worker starts and ends serving a connection.
void UpdateStatusThreadsDisplay(ThreadStruct &ts);
void UpdateStatusRequestsDisplay(ThreadStruct &ts);
// Once the web server listens, before its periodic thread starts.
void ComputeStatusText(ThreadStruct &ts);
void ComputeStatusURL(ThreadStruct &ts);
// At the start of a progress phase and when its title changes.
void SetProgressBarTitle(ThreadStruct &ts, const char *title);
void ProgressBarMaxChanged(ThreadStruct &ts);
// Near the end of the clean-up of a GlobalsStruct.
void CleanupGS(GlobalsStruct &globals);
// For each reported error other than "User cancelled operation".
void ReportErrorWithDialog(ThreadStruct &ts, const char *message);

// Registers ReportErrorWithDialog as the core's error-dialog hook.
void RegisterFrontEndHooks();
