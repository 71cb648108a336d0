#include "reports/page_links.h"

#include <ostream>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "control/counted_text.h"
#include "control/run.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "options/post_config.h"
#include "reports/data_availability.h"
#include "reports/page_descriptor.h"
#include "reports/statistics_page.h"
#include "reports/view.h"
#include "server/add_to_cgi.h"
#include "server/page_buffer.h"

sstring CurrentViewName(ThreadStruct &ts) {
  const std::vector<View *> &views = Views(ts);
  const long n = ts.globals->currentViewNumber;
  return n >= 0 && n < static_cast<long>(views.size()) ? views[n]->name : sstring();
}

namespace {

// "The table of the view "Pages" exported: 12 rows." on the run's messages:
// the lines after the heading line.
void WriteExportSummary_E(ThreadStruct &ts, const sstring &table) {
  uint64_t lines = 0;
  for (unsigned long i = 0; i < table.length(); i++) lines += table[i] == '\n';
  if (table.length() > 0 && !table.endsWith('\n')) lines++;
  const uint64_t rows = lines > 0 ? lines - 1 : 0;
  const sstring counted = Counted_E(ts, rows, "MSG_COUNT_ROWS");
  CHECK_E_VOID(ts);
  WriteSummary_E(ts, "{MSG_EXPORT_SUMMARY}", {CurrentViewName(ts), counted});
}

}  // namespace

void ExportViewTable_E(ThreadStruct &ts) {
  // The export is every row of the view's tables, as "exportall" asks; the
  // web export's other form has no meaning here.
  ConfigStruct &c = *ts.config;
  if (c.internal_scratch_option == "exportvisible") {
    RAISE_ERROR_PARAMS(ts, "{ERROR_EXPORT_VISIBLE_ON_COMMAND_LINE}", c.internal_scratch_option);
    return;
  }
  if (c.internal_scratch_option == "exportall") {
    c.internal_scratch_option = "";
    SetStringConfigVar_E(ts, "internal_scratch_option", 0, "");
    CHECK_E_VOID(ts);
  }
  PostConfigSetupGraph_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupPages_E(ts);
  CHECK_E_VOID(ts);
  ts.globals->interactive = false;
  PostConfigSetupDatabase_E(ts);
  CHECK_E_VOID(ts);
  PageBuffer *buffer = new PageBuffer(ts, 100);
  ts.exportPageBuffer = buffer;
  ts.exportTablesNotAvailable.clear();
  {
    PageDescriptor page(ts);
    if (!ts.errorOccurred) GenerateStatsPage_E(ts, page);
  }
  if (!ts.errorOccurred) ExportedTablesComplete_E(ts, *buffer);
  if (!ts.errorOccurred) {
    const sstring table = buffer->GetString();
    if (table.empty()) {
      // A view of graphs, a calendar or an overview holds no table to export.
      const long n = ts.globals->currentViewNumber;
      RAISE_ERROR_PARAMS(ts, "{ERROR_VIEW_HAS_NO_TABLE}", CurrentViewName(ts), std::to_string(n).c_str());
    } else {
      // Item texts come from logs: their control characters go out as
      // escapes, never to the terminal.
      WriteRunData(ts, ControlCharactersEscaped(table, "", true));
      WriteExportSummary_E(ts, table);
    }
  }
  ts.exportPageBuffer = nullptr;
  delete buffer;
}
