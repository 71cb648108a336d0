#include "reports/page_links.h"

#include <ostream>

#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "options/post_config.h"
#include "reports/data_availability.h"
#include "reports/page_descriptor.h"
#include "reports/statistics_page.h"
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
    if (std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeAlways)) {
      WriteTimeStampPrefix(ts, *out);
      // Item texts come from logs: their control characters go out as
      // escapes, never to the terminal.
      *out << ControlCharactersEscaped(buffer->GetString(), "", true).c_str() << std::ends;
      out->flush();
    }
  }
  ts.exportPageBuffer = nullptr;
  delete buffer;
}
