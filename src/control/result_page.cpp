#include "control/result_page.h"

#include <strings.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "config/config_struct.h"
#include "config/resident_configs.h"
#include "control/control_hooks.h"
#include "control/progress_page.h"
#include "control/run_flags.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/ipc.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "options/post_config.h"

namespace {

// The decimal number at the start of text, read as far as digits go (0
// without digits).
unsigned long LeadingNumber(const char *text) {
  unsigned long n = 0;
  for (const char *p = text; *p >= '0' && *p <= '9'; p++) n = n * 10 + static_cast<unsigned long>(*p - '0');
  return n;
}

// An error that was pending when a step began, put aside while the step
// runs and put back afterwards.
class PendingError {
 public:
  explicit PendingError(ThreadStruct &ts) : ts_(ts), pending_(ts.errorOccurred) {
    if (!pending_) return;
    text_ = ErrorStreamText(ts);
    message_ = ts.errorMessage;
    trace_ = ts.stackTrace;
    file_ = ts.errorFile;
    line_ = ts.errorLine;
    ResetErrorStream(ts);
  }
  // Clears what the step raised and restores the pending error.
  ~PendingError() {
    ResetErrorStream(ts_);
    if (!pending_) return;
    ts_.errorStream << text_;
    ts_.errorMessage = message_;
    ts_.stackTrace = trace_;
    ts_.errorFile = file_;
    ts_.errorLine = line_;
    MarkError(ts_);
  }
  PendingError(const PendingError &) = delete;
  PendingError &operator=(const PendingError &) = delete;

 private:
  ThreadStruct &ts_;
  bool pending_;
  sstring text_, message_, trace_, file_;
  unsigned long line_ = 0;
};

void StartPage_E(ThreadStruct &ts) {
  REQUIRE_HOOK_VOID(ts, StartCGIPage_E, kWebPagesCapability);
  hooks.StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
}

void AddPage_E(ThreadStruct &ts, const char *text) {
  REQUIRE_HOOK_VOID(ts, AddToCGIPage_E, kWebPagesCapability);
  hooks.AddToCGIPage_E(ts, text);
  CHECK_E_VOID(ts);
}

void SendPage_E(ThreadStruct &ts) {
  REQUIRE_HOOK_VOID(ts, SendCGIPage_E, kWebPagesCapability);
  hooks.SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
}

// The request's configuration words (the first is the program's name).
sstring RequestWord(GlobalsStruct &globals, long i) {
  if (i >= globals.commandLineWordCount || !globals.commandLineWords[i]) return sstring();
  return globals.commandLineWords[i];
}

// Whether the job of the task has ended: its action completed.
// A task has ended when it says so, or when its files are gone: a
// finished command-line or scheduled run removes them as it ends.
bool TaskEnded(ThreadStruct &ts, unsigned long task) {
  const sstring prefix = IPCTaskPrefix(ts, task);
  return IPCFileExists(ts, prefix + "Complete") || !IPCFileExists(ts, prefix + "Exists");
}

// A stored page whose form carries no anti-forgery token (a progress page
// of a run without a session: the command line, the scheduler) gets the
// requesting session's, so that its buttons work for who may control the
// task; the result's Content-length follows.
void GiveFormTheRequestsToken_E(ThreadStruct &ts, std::string &result) {
  const size_t blank = result.find("\r\n\r\n");
  if (blank == std::string::npos || !ts.globals->cgiRequest || !controlHooks.FormToken_E) return;
  std::string page = result.substr(blank + 4);
  const size_t form = page.find("<form ");
  const size_t formEnd = form == std::string::npos ? form : page.find('>', form);
  if (formEnd == std::string::npos || page.find(kTaskFormTokenField) != std::string::npos) return;
  const sstring token = controlHooks.FormToken_E(ts);
  CHECK_E_VOID(ts);
  page.insert(formEnd + 1, std::string("\n<input type=\"hidden\" name=\"") + kTaskFormTokenField +
                               "\" value=\"" + token.c_str() + "\">");
  std::string head;
  std::istringstream lines(result.substr(0, blank + 2));
  std::string line;
  while (std::getline(lines, line)) {
    if (strncasecmp(line.c_str(), "Content-length:", 15) == 0)
      line = "Content-length: " + std::to_string(page.size()) + "\r";
    head += line + "\n";
  }
  result = head + "\r\n" + page;
}

// The address of the task's status page, for a page's refresh.
sstring TaskStatusAddress_E(ThreadStruct &ts, unsigned long task) {
  const char *program = EscapeStringForHTML_E(ts, ts.globals->executablePath.c_str());
  CHECK_E(ts, sstring());
  return sstring(program) + "?scs+__ipc_" + std::to_string(task).c_str();
}

// A task that has no page at the moment (the server took its last one and
// the job has not written the next): a page that looks again shortly.
void AnswerTaskBetweenPages_E(ThreadStruct &ts, unsigned long task) {
  const sstring address = TaskStatusAddress_E(ts, task);
  CHECK_E_VOID(ts);
  const char *expanded = ProcessDocPage_E(ts, "{PROCESSING_PLEASE_WAIT}");
  CHECK_E_VOID(ts);
  const sstring wait = expanded ? expanded : "";
  const sstring page =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html><head>\n"
      "<meta http-equiv=\"Refresh\" content=\"1; URL=" +
      address + "\">\n<title>" + wait + "</title></head>\n<body bgcolor=\"#ffffff\">\n" + "<center><br><br>" +
      wait + "</center>\n</body></html>\n";
  WriteIPCResultPage_E(ts, page.c_str(), true);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}

// Answers page and ends the request.
void AnswerPage_E(ThreadStruct &ts, const char *page) {
  StartPage_E(ts);
  CHECK_E_VOID(ts);
  AddPage_E(ts, page ? page : "");
  CHECK_E_VOID(ts);
  SendPage_E(ts);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}

// The page of a task that is not found, and the end of the request.
void AnswerTaskNotFound_E(ThreadStruct &ts) {
  const char *page = TaskNotFoundPage_E(ts);
  CHECK_E_VOID(ts);
  AnswerPage_E(ts, page);
}

// Answers the task's current result page (its cookies only to the task's
// own session) and ends the request; a task without a page at the moment
// is looked at again shortly, one that is not there is not found.
void AnswerTaskResult_E(ThreadStruct &ts, unsigned long task) {
  const sstring prefix = IPCTaskPrefix(ts, task);
  if (!IPCFileExists(ts, prefix + "Result")) {
    if (IPCFileExists(ts, prefix + "Exists"))
      AnswerTaskBetweenPages_E(ts, task);
    else
      AnswerTaskNotFound_E(ts);
    return;
  }
  // Kept as bytes: the result may be a GIF image.
  std::string result = IPCReadFileBytes_E(ts, prefix + "Result");
  CHECK_E_VOID(ts);
  // The line end that the task-file write added is not part of the page.
  if (!result.empty() && result.back() == '\n') result.pop_back();
  GiveFormTheRequestsToken_E(ts, result);
  CHECK_E_VOID(ts);
  const size_t blank = result.find("\r\n\r\n");
  if (!TaskOwnedByRequest(ts, task) && blank != std::string::npos) {
    // Only the header lines carry cookies.
    sstring head = ResultWithoutCookies(sstring(result.c_str(), static_cast<unsigned long>(blank) + 4));
    result = std::string(head.c_str(), head.length()) + result.substr(blank + 4);
  }
  WriteIPCResultBytes_E(ts, result);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}

// "?scs+__ipc_<task>[+sapi+<value>]": passes the details switch on to the
// running job and answers the job's current result.
void ShowTaskStatus_E(ThreadStruct &ts, unsigned long task) {
  GlobalsStruct &globals = *ts.globals;
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  // Only the task's own session, the administrator or a trusted host
  // reads its pages; anyone else learns nothing of it.
  if (!TaskControlAllowed(ts, task)) {
    AnswerTaskNotFound_E(ts);
    return;
  }
  if (globals.commandLineWordCount == 5 && RequestWord(globals, 3) == "sapi" && TaskFormAccepted(ts, task)) {
    sstring update = "sapi " + EscapeForConfig_E(ts, RequestWord(globals, 4));
    CHECK_E_VOID(ts);
    IPCWriteFile_E(ts, IPCTaskPrefix(ts, task) + "ConfigUpdate", update.c_str());
    CHECK_E_VOID(ts);
  }
  AnswerTaskResult_E(ts, task);
}

// "__id_<n>": a finished page kept in this process's status pages.
void ShowStatusPage_E(ThreadStruct &ts, unsigned long id) {
  GlobalsStruct &top = topTS && topTS->globals ? *topTS->globals : *ts.globals;
  sstring title;
  char *copy = top.GetStatusPageBufferString_E(id, title);
  StartPage_E(ts);
  if (!ts.errorOccurred && copy) AddPage_E(ts, copy);
  if (!ts.errorOccurred) SendPage_E(ts);
  quarvel_free(copy);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}

}  // namespace

bool IsLoopbackAddress(const sstring &address) {
  return address == "127.0.0.1" || address == "::1";
}

bool TaskOwnedByRequest(ThreadStruct &ts, unsigned long task) {
  if (controlHooks.IsTaskOwner) return controlHooks.IsTaskOwner(ts, task);
  return !ts.globals->cgiRequest;
}

sstring ResultWithoutCookies(const sstring &result) {
  long blank = result.find("\r\n\r\n");
  if (blank < 0) return result;
  sstring kept;
  unsigned long start = 0, headEnd = static_cast<unsigned long>(blank) + 2;
  while (start < headEnd) {
    long lf = result.find('\n', start);
    unsigned long end =
        lf < 0 || static_cast<unsigned long>(lf) >= headEnd ? headEnd : static_cast<unsigned long>(lf) + 1;
    sstring line = result.substr(start, end - start);
    if (strncasecmp(line.c_str(), "Set-Cookie:", 11) != 0) kept += line;
    start = end;
  }
  return kept + result.substr(headEnd);
}

const char *TaskNotFoundPage_E(ThreadStruct &ts) {
  return ProcessDocPage_E(
      ts,
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html><head><title>"
      "{PROGRESS_PAGE_NOT_FOUND_TITLE}</title></head><body bgcolor=\"#ffffff\"><center>"
      "<font size=\"+2\">{PROGRESS_PAGE_NOT_FOUND_TITLE}</font><p>{PROGRESS_PAGE_NOT_FOUND_TEXT}"
      "</center></body></html>\n");
}

bool TaskControlAllowed(ThreadStruct &ts, unsigned long task) {
  if (controlHooks.MayControlTask) return controlHooks.MayControlTask(ts, task);
  if (!ts.globals->cgiRequest) return true;
  return IsLoopbackAddress(ts.globals->clientAddress);
}

void WriteIPCResultPage_E(ThreadStruct &ts, const char *text, bool withHeaders) {
  std::string result;
  if (withHeaders) {
    result.assign(ts.responseHeaders.c_str(), ts.responseHeaders.length());
    result += "Content-length: " + std::to_string(std::char_traits<char>::length(text)) + "\r\n\r\n";
  }
  result += text;
  WriteIPCResultBytes_E(ts, result);
}

void WriteIPCResultBytes_E(ThreadStruct &ts, const std::string &result) {
  {
    PendingError aside(ts);
    sstring prefix = IPCTaskPrefix(ts, ts.taskID);
    IPCWriteFileBytes_E(ts, prefix + "Result-out", result);
    if (!ts.errorOccurred) IPCRenameFile_E(ts, prefix + "Result-out", prefix + "Result");
    if (!ts.errorOccurred) IPCWriteFile_E(ts, prefix + "Exists", "yes");
  }
  wroteProgressPage = true;
  ResultPageWritten(*ts.globals) = 1;
}

void WriteResultPage_E(ThreadStruct &ts, const char *page) {
  WriteIPCResultPage_E(ts, page ? page : "", true);
}

void ShowConfigurationStatus_E(ThreadStruct &ts) {
  const sstring status = ts.config->show_configuration_status;
  if (status.startsWith("__ipc_")) {
    ShowTaskStatus_E(ts, LeadingNumber(status.c_str() + 6));
    CHECK_E_VOID(ts);
    return;
  }
  if (status.startsWith("__id_")) {
    ShowStatusPage_E(ts, LeadingNumber(status.c_str() + 5));
    CHECK_E_VOID(ts);
    return;
  }
  ResidentConfigHandle resident = GetResidentConfigByName(ts, status);
  if (!resident) {
    RAISE_ERROR(ts, "{ERROR_CONFIG_NOT_RESIDENT}");
    return;
  }
  StartPage_E(ts);
  CHECK_E_VOID(ts);
  GenerateProgressPage_E(ts, *resident, resident->progressPosition);
  CHECK_E_VOID(ts);
  SendPage_E(ts);
  CHECK_E_VOID(ts);
}

bool TaskFormAccepted(ThreadStruct &ts, unsigned long task) {
  if (!TaskControlAllowed(ts, task)) return false;
  if (!ts.globals->cgiRequest) return true;
  return controlHooks.FormTokenPresented && controlHooks.FormTokenPresented(ts);
}

void SwitchTaskDetails_E(ThreadStruct &ts, unsigned long task, const sstring &value) {
  if ((value != "t" && value != "f") || !TaskFormAccepted(ts, task)) {
    RAISE_ERROR(ts, "{ERROR_TASK_CONTROL_REFUSED}");
    return;
  }
  IPCWriteFile_E(ts, IPCTaskPrefix(ts, task) + "ConfigUpdate", ("sapi " + value).c_str());
  CHECK_E_VOID(ts);
  AnswerTaskResult_E(ts, task);
}

void CancelProcessing_E(ThreadStruct &ts, unsigned long task) {
  if (!TaskFormAccepted(ts, task)) {
    RAISE_ERROR(ts, "{ERROR_TASK_CONTROL_REFUSED}");
    return;
  }
  if (TaskEnded(ts, task)) {
    // Nothing is cancelled, and the page says so.
    const char *page = ProcessDocPage_E(
        ts,
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html><head><title>"
        "{TASK_ALREADY_ENDED_TITLE}</title></head>\n<body bgcolor=\"#ffffff\">\n<center>\n<br><br><br>"
        "<font size=\"+2\">{TASK_ALREADY_ENDED_TITLE}</font>\n<br><br>{TASK_ALREADY_ENDED}\n</center>\n"
        "</body>\n</html>\n");
    CHECK_E_VOID(ts);
    AnswerPage_E(ts, page);
    return;
  }
  IPCWriteFile_E(ts, IPCTaskPrefix(ts, task) + "Cancel", "CANCEL");
  CHECK_E_VOID(ts);
  StartPage_E(ts);
  CHECK_E_VOID(ts);
  static constexpr const char *kPage[] = {
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n",
      "<html><head><title>Cancelled</title></head>\n",
      "<body bgcolor=\"#ffffff\">\n",
      "<center>\n",
      "<br><br><br><font size=\"+2\">Operation Cancelled</font>\n",
      "<br><br>Please click your browser's Back button several times,\n",
      "to go back past the progress page(s) and return\n",
      "to the page where you started this operation.</br>\n",
      "</body>\n",
      "</html>\n",
  };
  for (const char *piece : kPage) {
    AddPage_E(ts, piece);
    CHECK_E_VOID(ts);
  }
  SendPage_E(ts);
  CHECK_E_VOID(ts);
  RaiseNoErrorExit(ts);
}
