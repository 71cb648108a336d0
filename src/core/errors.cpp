#include "core/errors.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "core/error_status.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/ipc.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/smalloc.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"

std::atomic<bool> errorWasReported{false};
sstring stackTraceErrorOccurredAt;

namespace {

constexpr const char kUserCancelled[] = "User cancelled operation";

// The base name of a source path without directory and extension.
sstring SourceBaseName(const char *file) {
  const char *slash = std::strrchr(file, '/');
  const char *base = slash ? slash + 1 : file;
  const char *dot = std::strrchr(base, '.');
  return dot ? sstring(base, dot - base) : sstring(base);
}

sstring Decimal(unsigned long value) {
  return sstring(std::to_string(value).c_str());
}

// A dictionary text expanded when the dictionary is registered, otherwise
// the text as written.  Empty with the error set when the expansion fails.
sstring Expand_E(ThreadStruct &ts, const char *text) {
  if (!hooks.ProcessDocPage_E) return sstring(text);
  const char *expanded = hooks.ProcessDocPage_E(ts, text, true);
  CHECK_E(ts, sstring());
  return sstring(expanded);
}

// Before the dictionary is registered: the message key followed by the
// message parameters, so that the report still says what went wrong.
sstring PlainMessage(ThreadStruct &ts, const char *key) {
  sstring message = key;
  if (!message.startsWith('{')) return message;  // plain English already
  sstring parameters;
  for (int i = 1; i <= 5; i++) {
    sstring name = sstring("PARAM") + Decimal(i);
    sstring value;
    if (!GetLanguageModuleLocalVariable(ts, name, value)) continue;
    ConvertEscapeSequences(const_cast<char *>(value.c_str()));
    value = sstring(value.c_str());
    parameters += (parameters.empty() ? "" : ", ") + name + ": " + value;
  }
  if (!parameters.empty()) message += " (" + parameters + ")";
  return message;
}

// The steps of the HTML error page and the bug-report pages write through
// the page output of the web layer.
void AddToPage_E(ThreadStruct &ts, const char *text) {
  REQUIRE_HOOK_VOID(ts, AddToCGIPage_E, kWebPagesCapability);
  hooks.AddToCGIPage_E(ts, text);
  CHECK_E_VOID(ts);
}

void AddExpandedToPage_E(ThreadStruct &ts, const char *text) {
  sstring expanded = Expand_E(ts, text);
  CHECK_E_VOID(ts);
  AddToPage_E(ts, expanded.c_str());
  CHECK_E_VOID(ts);
}

// Text from a request, a log or the system, made safe inside HTML.
sstring HTMLText_E(ThreadStruct &ts, const sstring &text) {
  const char *escaped = EscapeStringForHTML_E(ts, text.c_str());
  CHECK_E(ts, sstring());
  return sstring(escaped);
}

sstring FormStart_E(ThreadStruct &ts) {
  sstring action = HTMLText_E(ts, PostExecutable(ts));
  CHECK_E(ts, sstring());
  return "<form action=\"" + action + "\" method=\"POST\">\n";
}

// The reported error, kept across the report's steps whose own failures are
// ignored: a failing step starts a trace of its own and must not replace it.
struct SavedError {
  explicit SavedError(ThreadStruct &ts)
      : ts(ts), message(ts.errorMessage), trace(ts.stackTrace), file(ts.errorFile), line(ts.errorLine) {}
  // Puts the error back and clears whatever the step raised.
  void Restore() {
    ResetErrorStream(ts);
    ts.errorMessage = message;
    ts.stackTrace = trace;
    ts.errorFile = file;
    ts.errorLine = line;
  }
  ThreadStruct &ts;
  sstring message, trace, file;
  unsigned long line;
};

// Appends one block to the "Errors" task file; failures are ignored.
void AppendToErrorsFile(ThreadStruct &ts, const sstring &message) {
  // Before the information directory is known there is nowhere to keep it
  // (standard error has it): no folder is made for it beside the program.
  if (!FileExists(ts, GetLogAnalysisInfoDirectory().c_str())) return;
  if (IPCFileExists(ts, "Errors")) {
    IPCWriteFile_E(ts, "Errors", "-------------------------------------------------------------\n\n", true,
                   true);
    ts.errorOccurred = false;
  }
  IPCWriteFile_E(ts, "Errors", message.c_str(), true, true);
  ts.errorOccurred = false;
  IPCWriteFile_E(ts, "Errors", ts.stackTrace.c_str(), true, true);
  ts.errorOccurred = false;
}

// A message as a client who is not the administrator sees it: paths below
// the information directory are given from there, and any other absolute
// path by its last part only, so that no answer tells where the program
// keeps its files.
sstring WithoutAbsolutePaths(const sstring &text) {
  std::string out(text.c_str(), text.length());
  const std::string info = GetLogAnalysisInfoDirectory().c_str();
  if (info.size() > 1)
    for (size_t at = out.find(info); at != std::string::npos; at = out.find(info, at))
      out.erase(at, info.size());
  std::string shown;
  for (size_t i = 0; i < out.size();) {
    const bool wordStart = i == 0 || std::strchr(" \t\n\"'(=:,", out[i - 1]) != nullptr;
    if (out[i] != '/' || !wordStart) {
      shown += out[i++];
      continue;
    }
    size_t end = i;
    while (end < out.size() && !std::strchr(" \t\n\"')", out[end])) end++;
    const std::string path = out.substr(i, end - i);
    const size_t last = path.find_last_of('/');
    shown += last == 0 ? path : path.substr(last + 1);
    i = end;
  }
  return sstring(shown.c_str(), shown.size());
}

// The error page of a browser request: built in a page buffer of its own,
// stored as the request's result, then sent.
void WriteErrorPage_E(ThreadStruct &ts, const sstring &reportedMessage, const char *status) {
  REQUIRE_HOOK_VOID(ts, NewPageBuffer, kWebPagesCapability);
  REQUIRE_HOOK_VOID(ts, PageBufferText, kWebPagesCapability);
  GlobalsStruct &globals = *ts.globals;
  PageBuffer *kept = globals.pageBuffer;
  globals.sparePageBuffer = kept;
  PageBuffer *page = hooks.NewPageBuffer(ts, 100);
  if (!page) {
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  globals.pageBuffer = page;

  // Whatever happens below, the kept page buffer is put back.
  struct RestorePageBuffer {
    GlobalsStruct &globals;
    PageBuffer *kept;
    PageBuffer *page;
    bool pageOwnedElsewhere = false;
    ~RestorePageBuffer() {
      if (!pageOwnedElsewhere) DeleteThroughHook(page);
      globals.pageBuffer = kept;
      globals.sparePageBuffer = nullptr;
    }
  } restore{globals, kept, page};

  // The message as RegisterError expanded it, never expanded again; its
  // markup characters are shown as themselves, never read as markup (a
  // profile named "Tom & Jerry's site" is named whole).
  const sstring reported =
      ts.isAdministrator || globals.setupRequest ? reportedMessage : WithoutAbsolutePaths(reportedMessage);
  std::string shown;
  for (unsigned long i = 0; i < reported.length(); i++) {
    const char c = reported[i];
    shown += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  }
  const sstring message(shown.c_str(), shown.size());

  sstring title = Expand_E(ts, "{ERROR_TITLE}");
  CHECK_E_VOID(ts);
  sstring form = FormStart_E(ts);
  CHECK_E_VOID(ts);
  const char *escapedMessage = FullyEscapeString_E(ts, reported.c_str());
  CHECK_E_VOID(ts);
  sstring hiddenMessage = escapedMessage;
  const char *escapedTrace = FullyEscapeString_E(ts, ts.stackTrace.c_str());
  CHECK_E_VOID(ts);
  sstring hiddenTrace = escapedTrace;
  sstring reportBug = Expand_E(ts, "{REPORT_BUG}");
  CHECK_E_VOID(ts);
  sstring ifCorrected = Expand_E(ts, "{ERROR_IF_CORRECTED}");
  CHECK_E_VOID(ts);

  sstring html;
  html += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n";
  html += "<html>\n";
  html += "<head><title>" + title + "</title></head>\n";
  html += "<body bgcolor=\"#ffffff\">\n";
  html += form;
  html += "<input type=\"hidden\" name=\"cgionly_bugreporterror\" value=\"" + hiddenMessage + "\">\n";
  html += "<input type=\"hidden\" name=\"cgionly_bugreporttraceback\" value=\"" + hiddenTrace + "\">\n";
  html += "<table cellspacing=\"10\" cellpadding=\"10\" border=\"0\" width=\"100%\">\n";
  html += "<tr><td bgcolor=\"#ff6060\"><font size=\"+2\"><b>" + title + "</b></font></td></tr>\n";
  html += "<tr><td bgcolor=\"#e0e0e0\"><font size=\"+2\">" + message + "</font></td></tr>\n";
  html += "<tr><td bgcolor=\"#f0f0f0\">" + reportBug + "</td></tr>\n";
  html += "<tr><td bgcolor=\"#ffffff\">" + ifCorrected + "</td></tr>\n";
  html += "</table>\n";
  html += "</form>\n";
  html += "</body>\n";
  html += "</html>\n";
  AddToPage_E(ts, html.c_str());
  CHECK_E_VOID(ts);

  REQUIRE_HOOK_VOID(ts, CloseCGIPage_E, kWebPagesCapability);
  hooks.CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  SetResponseStatus(ts.responseHeaders, status);
  if (ts.taskID != 0) {
    REQUIRE_HOOK_VOID(ts, WriteResultPage_E, kWebPagesCapability);
    hooks.WriteResultPage_E(ts, hooks.PageBufferText(page));
    CHECK_E_VOID(ts);
  }

  // The finished page is kept in the top context's status pages under this
  // state's key, and sent from there to the request's own output.
  unsigned long key = reinterpret_cast<unsigned long>(&globals);
  GlobalsStruct &topGlobals = topTS ? *topTS->globals : globals;
  topGlobals.RegisterStatusPageBuffer(key, page);
  restore.pageOwnedElsewhere = true;
  globals.pageBuffer = nullptr;

  REQUIRE_HOOK_VOID(ts, StartCGIPage_E, kWebPagesCapability);
  REQUIRE_HOOK_VOID(ts, SendCGIPage_E, kWebPagesCapability);
  hooks.StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  sstring pageTitle;
  char *copy = topGlobals.GetStatusPageBufferString_E(key, pageTitle);
  if (copy) {
    AddToPage_E(ts, copy);
    quarvel_free(copy);
    CHECK_E_VOID(ts);
  }
  hooks.SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
}

// The text form of the report on the "e" output, as one message.
void WriteErrorText(ThreadStruct &ts) {
  SavedError saved(ts);
  if (std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeErrors)) {
    sstring trace = saved.trace;
    if (hooks.ProcessDocPage_E) {
      const char *expanded = hooks.ProcessDocPage_E(ts, trace.c_str(), true);
      if (!ts.errorOccurred) trace = expanded;
      saved.Restore();
    }
    WriteTimeStampPrefix(ts, *out);
    *out << saved.message << "\n\n";
    WriteTimeStampPrefix(ts, *out);
    *out << trace << "\n\n" << std::ends;
  }
  if (saved.message != kUserCancelled && hooks.ReportErrorWithDialog) {
    hooks.ReportErrorWithDialog(ts, saved.message.c_str());
    saved.Restore();
  }
  if (!ts.globals->currentOutputStream) std::cerr << saved.message << "\n";
}

}  // namespace

void MarkError(ThreadStruct &ts) {
  ts.errorOccurred = true;
}

void RegisterInitialErrorLocationF(ThreadStruct &ts, const char *file, unsigned long line) {
  sstring base = SourceBaseName(file);
  ts.stackTrace = "\n    " + stackTraceErrorOccurredAt + ": " + base + ":" + Decimal(line) + "\n";
  ts.errorFile = base;
  ts.errorLine = line;
  // A new origin is a new error: the message registered for an earlier one
  // must not be reported in its place.
  ts.errorMessage = "";
}

void RegisterCatchErrorLocationF(ThreadStruct &ts, const char *file, unsigned long line) {
  ts.stackTrace += "    called from: " + SourceBaseName(file) + ":" + Decimal(line) + "\n";
}

const char *ErrorStreamText(ThreadStruct &ts) {
  return ts.errorStreamBuffer.Text();
}

void RegisterError(ThreadStruct &ts) {
  GlobalsStruct *globals = ts.globals;
  if (globals) {
    MutexLockHolder hold(ts, globals->threadStructsLock);
    if (!globals->pendingErrorMessage.empty() && globals->ownerThreadStruct == &ts) {
      ts.errorMessage = globals->pendingErrorMessage;
      globals->pendingErrorMessage = "";
      return;
    }
  }
  sstring text = ErrorStreamText(ts);
  if (hooks.ProcessDocPage_E) {
    // A failing expansion must not replace the error being registered.
    sstring trace = ts.stackTrace, file = ts.errorFile;
    unsigned long line = ts.errorLine;
    ts.errorOccurred = false;
    const char *expanded = hooks.ProcessDocPage_E(ts, text.c_str(), true);
    bool failed = ts.errorOccurred;
    ts.errorMessage = (!failed && expanded && *expanded) ? sstring(expanded) : text;
    if (failed) {
      // The message cannot be expanded (a text that refers to itself): the
      // reason, in words, stands in for it rather than the bare key.
      sstring reason = ErrorStreamText(ts);
      if (reason.startsWith(text)) reason = reason.substr(text.length());
      ts.errorOccurred = false;
      const char *explained = reason.empty() ? nullptr : hooks.ProcessDocPage_E(ts, reason.c_str(), true);
      ts.errorMessage = (!ts.errorOccurred && explained && *explained) ? sstring(explained)
                                                                       : PlainMessage(ts, text.c_str());
      ts.stackTrace = trace;
      ts.errorFile = file;
      ts.errorLine = line;
      ts.errorStreamBuffer.Clear();
      ts.errorStream.clear();
      ts.errorStream << text;
    }
  } else {
    ts.errorMessage = PlainMessage(ts, text.c_str());
  }
  ts.errorOccurred = true;
}

void PassErrorToOwnerThread(ThreadStruct &worker) {
  RegisterError(worker);
  GlobalsStruct *globals = worker.globals;
  if (!globals || !globals->ownerThreadStruct || globals->ownerThreadStruct == &worker) return;
  MutexLockHolder hold(worker, globals->threadStructsLock);
  globals->pendingErrorMessage = worker.errorMessage;
  globals->ownerThreadStruct->errorOccurred = true;
}

void ResetErrorStream(ThreadStruct &ts) {
  ts.errorStreamBuffer.Clear();
  ts.errorStream.clear();
  ts.errorOccurred = false;
}

void RaiseNoErrorExit(ThreadStruct &ts, std::source_location where) {
  ts.errorStream << kNoErrorExit;
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, where.file_name(), where.line());
}

void RaiseInternalError(ThreadStruct &ts, const char *file, unsigned long line) {
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", SourceBaseName(file) + ":" + Decimal(line));
  ts.errorStream << "{ERROR_INTERNAL_MISC}";
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, file, line);
}

void ReportError(ThreadStruct &ts) {
  if (!ts.errorOccurred) return;
  if (ts.errorMessage.empty()) RegisterError(ts);
  if (ts.errorMessage.startsWith(kNoErrorExit)) {
    ResetErrorStream(ts);
    return;
  }
  errorWasReported = true;
  GlobalsStruct &globals = *ts.globals;
  // Taken from the message key before the stream is cleared.
  const char *status = ErrorResponseStatus(ErrorStreamText(ts));

  SavedError saved(ts);
  ts.errorOccurred = false;
  // A password the request carried never reaches a log, whatever message
  // quotes it.
  const sstring logged =
      hooks.WithoutRequestSecrets ? hooks.WithoutRequestSecrets(ts, saved.message) : saved.message;
  if (hooks.LogTask_E) {
    hooks.LogTask_E(ts, "ERROR", OptionText(ts, "configuration_mode"), ConfigName(ts), globals.clientAddress,
                    saved.file, Decimal(saved.line), logged);
    saved.Restore();
  }

  if (&ts == topTS) {
    AppendToErrorsFile(ts, logged);
    saved.Restore();
  }

  if (globals.pageStarted && hooks.SendCGIPage_E) {
    hooks.SendCGIPage_E(ts, false);
    saved.Restore();
  }

  sstring message = saved.message;
  ResetErrorStream(ts);

  // Until the page output of the web server is there, a browser request's
  // error is reported as text like any other, rather than lost.
  bool pageOutputAvailable = hooks.StartCGIPage_E && hooks.AddToCGIPage_E && hooks.CloseCGIPage_E &&
                             hooks.SendCGIPage_E && hooks.NewPageBuffer && hooks.PageBufferText &&
                             (ts.taskID == 0 || hooks.WriteResultPage_E);
  if (globals.cgiRequest && (!globals.webServerMode || ts.connection) && pageOutputAvailable) {
    WriteErrorPage_E(ts, message, status);
    CHECK_E_VOID(ts);
  } else {
    WriteErrorText(ts);
  }

  sstring mode = OptionText(ts, "configuration_mode");
  if (!mode.empty() && mode != "view_statistics" && !OptionText(ts, "actions_email_address").empty()) {
    REQUIRE_HOOK_VOID(ts, SendActionErrorEmail_E, "mailing action errors");
    hooks.SendActionErrorEmail_E(ts);
    CHECK_E_VOID(ts);
  }
  if (globals.currentOutputStream) globals.currentOutputStream->flush();
}

void GenerateBugReportPage_E(ThreadStruct &ts) {
  REQUIRE_HOOK_VOID(ts, StartCGIPage_E, kWebPagesCapability);
  REQUIRE_HOOK_VOID(ts, CloseCGIPage_E, kWebPagesCapability);
  REQUIRE_HOOK_VOID(ts, SendCGIPage_E, kWebPagesCapability);
  REQUIRE_HOOK_VOID(ts, GetCGIVar, "reading web forms");
  REQUIRE_HOOK_VOID(ts, WriteFormTokenField_E, "the form token");
  hooks.StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  AddToPage_E(ts, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n");
  CHECK_E_VOID(ts);
  AddExpandedToPage_E(ts, "<title>{SEND_BUG_REPORT}</title>\n");
  CHECK_E_VOID(ts);
  AddToPage_E(ts, "</head>\n<body bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  sstring form = FormStart_E(ts);
  CHECK_E_VOID(ts);
  AddToPage_E(ts, form.c_str());
  CHECK_E_VOID(ts);
  // Sending the report sends mail: the form carries the session's token.
  hooks.WriteFormTokenField_E(ts);
  CHECK_E_VOID(ts);

  sstring support = OptionText(ts, "support_email_address");
  if (support.empty()) {
    support = Expand_E(ts, "{SUPPORT_EMAIL}");
    CHECK_E_VOID(ts);
  }
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(support));
  CHECK_E_VOID(ts);
  // Without a bug-report service to send it through, the page gives the
  // report to copy and says where to send it.
  const bool sent = !OptionText(ts, "bug_report_service_host").empty();
  if (sent) {
    AddExpandedToPage_E(ts, "{REPORT_BUG_PAGE}<p>{REPORT_BUG_EMAIL}: ");
    CHECK_E_VOID(ts);
    AddToPage_E(ts, "<input type=\"text\" size=\"40\" name=\"cgionly_sendbugemail\" value=\"\"><p>\n");
    CHECK_E_VOID(ts);
  } else {
    AddExpandedToPage_E(ts, "{REPORT_BUG_PAGE_COPY}<p>\n");
    CHECK_E_VOID(ts);
  }

  sstring platform = GetPlatformDescription_E(ts);
  CHECK_E_VOID(ts);
  sstring templateText = Expand_E(ts, "{BUG_REPORT_TEMPLATE}");
  CHECK_E_VOID(ts);
  sstring error = hooks.GetCGIVar(ts, "cgionly_bugreporterror");
  ConvertEscapeSequences(const_cast<char *>(error.c_str()));
  error = sstring(error.c_str());
  sstring traceback = hooks.GetCGIVar(ts, "cgionly_bugreporttraceback");
  ConvertEscapeSequences(const_cast<char *>(traceback.c_str()));
  traceback = sstring(traceback.c_str());

  sstring report = templateText + "\n";
  report += "Platform: " + platform + "\n";
  report += sstring("Mode: ") + (ts.globals->webServerMode ? "Web Server" : "CGI") + "\n\n";
  report += "Error message: " + error + "\n\n";
  report += "Traceback: " + traceback + "\n\n";
  sstring escapedReport = HTMLText_E(ts, report);
  CHECK_E_VOID(ts);
  AddToPage_E(ts, "<textarea name=\"cgionly_bugreporttext\" rows=\"15\" cols=\"80\" wrap=\"on\">");
  CHECK_E_VOID(ts);
  AddToPage_E(ts, escapedReport.c_str());
  CHECK_E_VOID(ts);
  AddToPage_E(ts, "</textarea><p>\n");
  CHECK_E_VOID(ts);
  if (sent) {
    AddExpandedToPage_E(ts,
                        "<input type=\"submit\" name=\"cgionly_sendbugreport\" "
                        "value=\"{SEND_BUG_REPORT}\"><p>\n");
    CHECK_E_VOID(ts);
  }
  AddToPage_E(ts, "</form>\n</body>\n</html>\n");
  CHECK_E_VOID(ts);
  hooks.CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  hooks.SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}

void SendBugReport_E(ThreadStruct &ts) {
  // Sending mail to a service on the program's behalf is the
  // administrator's decision, never a viewer's.
  if (!ts.isAdministrator) {
    ts.errorStream << "{ERROR_BUG_REPORT_NEEDS_ADMINISTRATOR}";
    MarkError(ts);
    RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  REQUIRE_HOOK_VOID(ts, GetCGIVar, "reading web forms");
  REQUIRE_HOOK_VOID(ts, OpenSocket_E, "sending bug reports");
  REQUIRE_HOOK_VOID(ts, SocketConnectionFailed, "sending bug reports");
  REQUIRE_HOOK_VOID(ts, SocketWriteString_E, "sending bug reports");
  REQUIRE_HOOK_VOID(ts, GetResponseFromServer_E, "sending bug reports");
  REQUIRE_HOOK_VOID(ts, CloseAndDeleteSocket, "sending bug reports");
  REQUIRE_HOOK_VOID(ts, StartCGIPage_E, kWebPagesCapability);
  REQUIRE_HOOK_VOID(ts, CloseCGIPage_E, kWebPagesCapability);
  REQUIRE_HOOK_VOID(ts, SendCGIPage_E, kWebPagesCapability);

  sstring support = OptionText(ts, "support_email_address");
  if (support.empty()) {
    support = Expand_E(ts, "{SUPPORT_EMAIL}");
    CHECK_E_VOID(ts);
  }
  sstring sender = hooks.GetCGIVar(ts, "cgionly_sendbugemail");
  // The service turns the first lines of the body into mail headers.
  if (sender.contains('\r') || sender.contains('\n')) {
    ts.errorStream << "{ERROR_BUG_REPORT_SENDER_NOT_ONE_LINE}";
    MarkError(ts);
    RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  sstring host = OptionText(ts, "bug_report_service_host");
  if (host.empty()) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(support));
    CHECK_E_VOID(ts);
    ts.errorStream << "{ERROR_NO_BUG_REPORT_SERVICE}";
    MarkError(ts);
    RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }

  PISocket *socket = hooks.OpenSocket_E(ts, host.c_str(), 80, false, false);
  CHECK_E_VOID(ts);
  if (hooks.SocketConnectionFailed(socket)) {
    hooks.CloseAndDeleteSocket(socket);
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(host));
    RAISE_ERROR(ts, "{ERROR_BUG_REPORT_SERVICE_UNAVAILABLE}");
    return;
  }
  sstring body = "To: " + support + "\nFrom: " + sender + "\n" + hooks.GetCGIVar(ts, "cgionly_bugreporttext");
  sstring request = "POST /cgi-bin/bugreport.pl HTTP/1.1\r\nHost: " + host +
                    "\r\nContent-length: " + Decimal(body.length()) + "\r\n\r\n" + body;
  hooks.SocketWriteString_E(ts, socket, request.c_str());
  if (!ts.errorOccurred) hooks.GetResponseFromServer_E(ts, socket, "HTTP", true, "HTTP/1.1 200");
  hooks.CloseAndDeleteSocket(socket);
  CHECK_E_VOID(ts);

  hooks.StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  AddToPage_E(ts, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n");
  CHECK_E_VOID(ts);
  AddExpandedToPage_E(ts, "<title>{SEND_BUG_REPORT}</title>\n");
  CHECK_E_VOID(ts);
  AddToPage_E(ts, "</head>\n<body bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(support));
  CHECK_E_VOID(ts);
  AddExpandedToPage_E(ts, "{REPORTED_BUG_PAGE}<p>\n");
  CHECK_E_VOID(ts);
  AddToPage_E(ts, "</body>\n</html>\n");
  CHECK_E_VOID(ts);
  hooks.CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  hooks.SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}

sstring VersionNumber(ThreadStruct &) {
  return "6.5b5";
}

sstring GetPlatformDescription_E(ThreadStruct &ts) {
  sstring platform = "UNIX/Other";
  ThreadStruct &top = topTS ? *topTS : ts;
  if (!OptionBool(top, "show_full_operating_system_details_in_errors", true)) return platform;
  FILE *pipe = popen("uname -a", "r");
  if (!pipe) return platform;
  char line[999];
  bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  if (!read) return platform;
  size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
  if (length == 0) return platform;
  return platform + " (" + line + ")";
}

std::ostream *GetOutputStream_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  sstring configName = ConfigName(ts);
  // A command-line run writes to standard output and needs no folder.
  if (!globals.cgiRequest || configName == "cmdlineconfig") return &std::cout;
  sstring directory = GetLogAnalysisInfoDirectory() + "Output/";
  if (!FileExists(ts, directory.c_str())) {
    MakeDirectory_E(ts, directory.c_str(), true,
                    PermissionOption(ts, "log_analysis_info_directory_permissions"));
    CHECK_E(ts, nullptr);
    if (!FileExists(ts, directory.c_str())) return globals.currentOutputStream;
  }

  sstring path = directory + "Output-" + configName;
  if (!OptionText(ts, "show_configuration_status").empty()) path += "-status";
  unlink(path.c_str());
  std::ofstream *file;
  {
    // The run's output is readable by the group that serves the pages.
    PermissionsScope mask(ts, 0664);
    file = new std::ofstream(path.c_str(), std::ios::out | std::ios::trunc);
  }
  if (!file->is_open()) {
    delete file;
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(path));
    RAISE_ERROR(ts, "{ERROR_CREATE_FILE}");
    return nullptr;
  }
  return file;
}

OutputType OutputTypeForVerboseLetter(char letter) {
  switch (letter) {
    case 'w':
      return OutputTypeWebServer;
    case 'b':
      return OutputTypeBackground;
    case 'e':
      return OutputTypeErrors;
    case 'f':
      return OutputTypeFilters;
    case 'p':
      return OutputTypeParsing;
    case 'i':
      return OutputTypeDatabaseFiles;
    case 'd':
      return OutputTypeDatabaseHits;
    case 'D':
      return OutputTypeDatabaseKeys;
    case 's':
      return OutputTypeStaticHTML;
    case 'l':
      return OutputTypeLogSource;
    case 'a':
      return OutputTypeAuthentication;
    case 'g':
      return OutputTypeRunDriver;
    case 'm':
      return OutputTypeConfig;
    case 'n':
      return OutputTypeDNS;
    case 'N':
      return OutputTypeDNSDetails;
    case 't':
      return OutputTypeNetwork;
    case 'o':
      return OutputTypeTimeStamps;
    case 'h':
      return OutputTypeH;
    default:
      return 0;
  }
}

const char *VerbosePresetLetters(char digit) {
  static const char *const presets[] = {"e",        "egb",         "egbp",           "egbpd",
                                        "egbfpdst", "egbwpidslnt", "egbwfpidslamnt", "egbwfpidDslamnNt"};
  if (digit < '0' || digit > '7') return nullptr;
  return presets[digit - '0'];
}

std::ostream *OutputStreamWithVerbose(ThreadStruct &ts, OutputType type) {
  if (ts.globals && ts.globals->outputSuppressed) return nullptr;
  if (type == OutputTypeAlways) return ts.outputStream;
  if (topTS && AllOutputToMasterConfig(ts) && (VerbosityMask(*topTS) & type)) return ts.outputStream;
  if (VerbosityMask(ts) & type) return ts.outputStream;
  return nullptr;
}

void WriteRunData(ThreadStruct &ts, const char *text, size_t length) {
  if (ts.globals && ts.globals->outputSuppressed) return;
  MutexLockHolder hold(ts, outputLock);
  std::fwrite(text, 1, length, stdout);
  std::fflush(stdout);
}

void WriteRunData(ThreadStruct &ts, const sstring &text) {
  WriteRunData(ts, text.c_str(), text.length());
}

void WriteTimeStampPrefix(ThreadStruct &ts, std::ostream &out) {
  if (VerbosityMask(ts) & OutputTypeTimeStamps) out << "[" << TimeStamp() << "]: ";
}

void WriteVerboseMessage_E(ThreadStruct &ts, std::ostream &out, const char *key,
                           std::initializer_list<const char *> params, const char *suffix) {
  REQUIRE_HOOK_VOID(ts, ProcessDocPage_E, kDictionaryCapability);
  int n = 0;
  for (const char *param : params) {
    SetLanguageModuleLocalVariable_E(ts, ("PARAM" + std::to_string(++n)).c_str(), InertText(param));
    CHECK_E_VOID(ts);
  }
  const char *text = hooks.ProcessDocPage_E(ts, key, true);
  CHECK_E_VOID(ts);
  WriteTimeStampPrefix(ts, out);
  out << text << suffix << "\n" << std::ends;
  out.flush();
}
