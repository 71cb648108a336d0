// Where a browser meets a job that runs in a request child: the job's
// result, status requests and the cancel button.
//
// A job started from a browser keeps running after the browser got its
// first progress page; from then on they meet only through the job's task
// files (core/ipc.h).  WriteResultPage_E delivers a finished page (progress
// page, cancelled page, error page, the job's final page) as the task's
// "Result", which the web server sends.  ShowConfigurationStatus_E answers
// the status requests of the refreshing progress page ("?scs+__ipc_<task>";
// "+sapi+t" or "+sapi+f" switch the details only from a form with the
// anti-forgery token) when they reach a request child, and the older forms "__id_<n>" and a resident
// profile's name.  CancelProcessing_E answers the progress page's cancel button
// ("cancel_id_<task>"): it leaves "Cancel" for the job, which stops at its
// next progress page.  SwitchTaskDetails_E answers its details button.
//
// Changing or cancelling a task ("ConfigUpdate", "Cancel") is allowed only
// to the session that started it or the administrator: the administration
// pages decide that through controlHooks.MayControlTask; until they do,
// only the command line and requests from the loopback address may.
//
// The job and the requests that poll, change or cancel it are separate
// processes that share nothing but the task files.
#pragma once

#include <string>

#include "core/sstring.h"

struct ThreadStruct;

// The hidden field of a form that holds the anti-forgery token (the one of
// the administration pages, admin/form_token.h).
inline constexpr char kTaskFormTokenField[] = "cgionly_formtoken";

// Writes page as the "Result" of ts's task with its header lines:
// ThreadStruct::responseHeaders, "Content-length: " + the byte length, an
// empty line, then the page.  Never fails and never clears an error that was
// pending before the call; a failed write leaves the previous result.
void WriteResultPage_E(ThreadStruct &ts, const char *page);
// Writes text (with the header lines above when withHeaders) to the task's
// "Result-out", renames it to "Result" and marks the task "Exists" with
// "yes"; then marks the result as written (wroteProgressPage and the run's
// ResultPageWritten, control/run_flags.h).  Errors of these writes are cleared.
void WriteIPCResultPage_E(ThreadStruct &ts, const char *text, bool withHeaders);
// WriteIPCResultPage_E without header lines of its own for a result given
// as bytes (its header lines, a blank line and a page that may hold NUL
// bytes, such as a GIF image).
void WriteIPCResultBytes_E(ThreadStruct &ts, const std::string &result);

// Answers the status request that show_configuration_status names.  Ends
// with "No error -- exit" once the page is complete, or returns normally
// after the progress page of a resident profile; errors pass up.
void ShowConfigurationStatus_E(ThreadStruct &ts);
// Asks task `task` to stop and answers the cancelled page; ends with "No
// error -- exit".  A request that may not control the task gets
// "{ERROR_TASK_CONTROL_REFUSED}" and nothing is written.
void CancelProcessing_E(ThreadStruct &ts, unsigned long task);
// The progress page's details button ("details_id_<task>", value "t" or
// "f"): leaves "sapi t" or "sapi f" as the task's "ConfigUpdate" and
// answers the task's current page; ends with "No error -- exit".  Refused
// as cancelling is.
void SwitchTaskDetails_E(ThreadStruct &ts, unsigned long task, const sstring &value);

// Whether ts's request may change or cancel task `task` (see above), and
// read its pages.
bool TaskControlAllowed(ThreadStruct &ts, unsigned long task);
// Whether ts's request is a form that may change or cancel task `task`: it
// may control the task, and a web request's form carries its anti-forgery
// token (controlHooks.FormTokenPresented).  A link or other GET never
// changes a task.
bool TaskFormAccepted(ThreadStruct &ts, unsigned long task);
// Whether ts's request comes from the session that started task `task`
// (controlHooks.IsTaskOwner; until it is filled, only the command line).
bool TaskOwnedByRequest(ThreadStruct &ts, unsigned long task);
// A stored result (header lines, blank line, page) without its Set-Cookie
// lines: what a poll of anyone but the task's owner gets.
sstring ResultWithoutCookies(const sstring &result);
// The page of a poll whose task has no result, or is not the poller's.
const char *TaskNotFoundPage_E(ThreadStruct &ts);
// Whether the address is this machine's own loopback address, exactly
// 127.0.0.1 or ::1 (the one test of the whole program; other 127.x
// addresses are other clients).
bool IsLoopbackAddress(const sstring &address);
