#include "reports/report_pages_registration.h"

#include "config/config_command.h"
#include "config/config_struct.h"
#include "control/control_hooks.h"
#include "core/errors.h"
#include "core/thread_struct.h"
#include "net/net_hooks.h"
#include "reports/page_descriptor.h"
#include "reports/page_links.h"
#include "reports/statistics_page.h"

namespace {

// The view of that name becomes the active view and is rendered with no
// field limited; in e-mail mode the page action mails it.
void GenerateEmailedView_E(ThreadStruct &ts, const sstring &viewName) {
  ts.config->active_statistics_view = viewName;
  SetStringConfigVar_E(ts, "active_statistics_view", 0, viewName.c_str());
  CHECK_E_VOID(ts);
  PageDescriptor page(ts);
  CHECK_E_VOID(ts);
  GenerateStatsPage_E(ts, page);
}

}  // namespace

void RegisterReportPages() {
  controlHooks.GenerateStatsPage_E = GenerateStatsPage_E;
  controlHooks.ExportViewTable_E = ExportViewTable_E;
  netHooks.GenerateEmailedView_E = GenerateEmailedView_E;
}
