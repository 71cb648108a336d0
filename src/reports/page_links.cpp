#include "reports/page_links.h"

#include <ostream>

#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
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

void ExportViewTable_E(ThreadStruct &ts) {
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
      const std::vector<View *> &views = Views(ts);
      const long n = ts.globals->currentViewNumber;
      const sstring name = n >= 0 && n < static_cast<long>(views.size()) ? views[n]->name : sstring();
      RAISE_ERROR_PARAMS(ts, "{ERROR_VIEW_HAS_NO_TABLE}", name, std::to_string(n).c_str());
    } else {
      // Item texts come from logs: their control characters go out as
      // escapes, never to the terminal.
      WriteRunData(ts, ControlCharactersEscaped(table, "", true));
    }
  }
  ts.exportPageBuffer = nullptr;
  delete buffer;
}
