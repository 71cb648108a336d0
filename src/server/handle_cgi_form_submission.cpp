#include "server/handle_cgi_form_submission.h"

#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "server/cgi_post_query.h"

void HandleCGIFormSubmission_E(ThreadStruct &ts) {
  if (ts.globals->postedVariableCount == 0) return;
  if (!GetCGIVar(ts, "cgionly_reportbug").empty()) {
    GenerateBugReportPage_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  if (!GetCGIVar(ts, "cgionly_sendbugreport").empty()) {
    SendBugReport_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  RAISE_ERROR(ts, "{ERROR_FORMS_NOT_AVAILABLE}");
}
