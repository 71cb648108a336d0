// The report-table profile for the table subview tests.  The statistics
// database registers its seams before the profile saves the hook tables, so
// that putting them back at the end of a test leaves them registered for the
// other report tests of this program, whichever runs first; the reader and
// writer of statistics fonts are put back as they were.
#pragma once

#include "config/config_hooks.h"
#include "control/main_body.h"
#include "core/globals.h"
#include "core/name_tables.h"
#include "database/database_info.h"
#include "tables/table_profile.h"

namespace table_subviews_test {

struct DatabaseRegistered {
  DatabaseRegistered() {
    InitializeTrueGlobals();
    RegisterDatabase();
  }
  // The report tables register the statistics_font reader, which the other
  // report tests' profiles do not expect.
  ~DatabaseRegistered() {
    RegisterStatisticsFontStore(fontStore);
    RegisterStructuredOption("sf", fontReader, fontWriter);
  }
  StatisticsFontStore fontStore = RegisteredStatisticsFontStore();
  StructuredOptionReader fontReader = StructuredReaderFor("sf");
  StructuredOptionWriter fontWriter = StructuredWriterFor("sf");
};

struct SubviewProfile : private DatabaseRegistered, public tables_test::TableProfile {};

}  // namespace table_subviews_test
