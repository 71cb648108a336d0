// Every subsystem's seams, registered as the program registers them at
// start-up.
#include "app/registration.h"

#include "admin/filter_editor.h"
#include "admin/admin_registration.h"
#include "admin/tree_editor_registration.h"
#include "admin/options_registration.h"
#include "admin/page_services.h"
#include "config/config_hooks.h"
#include "control/control_hooks.h"
#include "control/default_structured_options.h"
#include "control/frontend_hooks.h"
#include "control/init.h"
#include "control/job_hooks.h"
#include "control/progress_bar.h"
#include "control/task_log.h"
#include "core/hooks.h"
#include "database/database_info.h"
#include "dbmaint/dbmaint_registration.h"
#include "graphs/date_graph.h"
#include "graphs/definition_lists.h"
#include "graphs/images.h"
#include "graphs/weekdays_overview_registration.h"
#include "graphs/pie_chart_registration.h"
#include "graphs/shaded_colors.h"
#include "interview/file_browser.h"
#include "interview/interview.h"
#include "interview/profile_creation_pages.h"
#include "language/language_hooks.h"
#include "logfilter/log_filter.h"
#include "logformat/logformat_hooks.h"
#include "logsource/log_source_hooks.h"
#include "net/hostnames.h"
#include "net/ip_cache.h"
#include "net/net_hooks.h"
#include "net/smtp.h"
#include "options/option_catalogue.h"
#include "processing/derived_fields.h"
#include "processing/hits.h"
#include "processing/log_entry.h"
#include "processing/read_log.h"
#include "reports/page_descriptor.h"
#include "reports/report_pages_registration.h"
#include "reports/static_export.h"
#include "reports/summary_toolbar_registration.h"
#include "server/form_hooks.h"
#include "reports/table_subviews_registration.h"
#include "reports/view.h"
#include "reports/view_menus_registration.h"
#include "server/server.h"
#include "sessions/session_reports_registration.h"
#include "sessions/sessions_registration.h"
#include "tables/help_links_registration.h"
#include "tables/tables_registration.h"

namespace {

// The operations of networking that lower subsystems reach through their
// seams.
void WireNetworking() {
  // These are plain pointer assignments, so nothing is sent or cleaned up here and their order
  // among themselves is free; the functions run later, when a table's user calls through it.
  controlHooks.SendViewByEmail_E = SendViewByEmail_E;
  controlHooks.CleanupNetworking = CleanupNetworking;
  // This one runs the other way from its neighbours: the pointer goes into networking's own table,
  // so that networking can advance the progress bar through it.
  netHooks.DoAdvanceProgressBar_E = DoAdvanceProgressBar_E;
  taskLogHooks.SendSMTPEmailMessage_E = SendSMTPEmailMessage_E;
  cleanupHooks.CleanupIPNumberCache = CleanupIPNumberCache;
  // Wrapped in a lambda because the result has to be turned into an sstring on the way out. The
  // lambda does not test for an error, so the caller must check ts after the call.
  hooks.GetLocalIPNumber_E = [](ThreadStruct &ts) { return sstring(GetLocalIPNumber_E(ts)); };
}

}  // namespace

// main calls this before CreateRequestStarter and QuarvelMain, so the hooks are in place before
// either starts work, and a request child forked later inherits the filled tables.
void RegisterEverySubsystem() {
  // Only stores functions that look into ts.config when they are called, so no profile has to be
  // loaded yet.
  RegisterConfigHooks();
  RegisterOptionCatalogue();
  RegisterLanguageHooks();
  RegisterNetworkingHooks();
  WireNetworking();
  RegisterInitHooks();
  RegisterJobHooks();
  RegisterFrontEndHooks();
  RegisterLogSourceHooks();
  RegisterLogFormatHooks();
  RegisterLogFilterHooks();
  RegisterLogEntryHooks();
  RegisterHitsHooks();
  RegisterDatabase();
  RegisterDatabaseMaintenance();
  RegisterDerivedFieldHooks();
  RegisterDefinitionLists();
  RegisterLogProcessingHooks();
  RegisterPageDescriptorHooks();
  RegisterViewHooks();
  RegisterTableSubviews();
  RegisterDateGraph();
  RegisterPieChartAndSearchTerms();
  RegisterShadedColors();
  RegisterBuiltinImages();
  RegisterReportTableHooks();
  RegisterHelpLinkSeams();
  RegisterReportPages();
  RegisterPageServices();
  RegisterViewMenus();
  RegisterFilterSummaryAndToolbar();
  RegisterSessionAnalysis();
  RegisterSessionReports();
  RegisterWeekdaysOverviewCalendar();
  RegisterStaticExport();
  // RegisterStructuredOption overwrites the pair held for a shortcut, so where two registrations
  // name the same one, the later call wins. Check for that before moving a call that registers
  // readers or writers.
  RegisterEmptyStructuredOptionWriters();
  RegisterServerHooks();
  RegisterFormHandling();
  RegisterAdministrationHooks();
  RegisterTreeEditorAndScheduling();
  RegisterOptionsPageHooks();
  RegisterFilterEditors();
  RegisterInterviewHooks();
  RegisterFileBrowserHooks();
  RegisterProfileCreationPages();
}
