#include "control/default_structured_options.h"

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/hooks.h"
#include "core/thread_struct.h"

namespace {

// The writers of the options whose empty value the configuration reader
// takes without a reader give back that value.
sstring WriteDefaultLogSources(ThreadStruct &, bool, bool) {
  return sstring();
}
sstring WriteDefaultXrefGroups(ThreadStruct &, bool shortForm, bool) {
  return sstring(shortForm ? "crg" : "cross_reference_groups") + " xref_groups_end";
}
// The lists that no reader of this program can fill are written as
// nothing while they are empty; anything in them needs the real writer.
sstring WriteNothingWhenEmpty(ThreadStruct &ts, const char *name, bool empty) {
  if (!empty) RaiseHookMissing(ts, (sstring("writing the option ") + name).c_str(), __FILE__, __LINE__);
  return sstring();
}
sstring WriteEmptyLogFilters(ThreadStruct &ts, bool, bool) {
  return WriteNothingWhenEmpty(ts, "log_filters", !ts.config->logFilters || ts.config->logFilters->empty());
}
sstring WriteEmptyLogParsingFilters(ThreadStruct &ts, bool, bool) {
  return WriteNothingWhenEmpty(ts, "log_parsing_filters",
                               !ts.config->logParsingFilters || ts.config->logParsingFilters->empty());
}
sstring WriteEmptyLogFields(ThreadStruct &ts, bool, bool) {
  return WriteNothingWhenEmpty(ts, "log_field_info", !ts.config->logFields || ts.config->logFields->empty());
}
sstring WriteEmptyDatabaseFields(ThreadStruct &ts, bool, bool) {
  return WriteNothingWhenEmpty(ts, "database_field_info", NumberOfDatabaseFields(ts) == 0);
}
sstring WriteEmptyStatisticsFonts(ThreadStruct &ts, bool, bool) {
  return WriteNothingWhenEmpty(ts, "statistics_font",
                               !ts.config->statisticsFonts || ts.config->statisticsFonts->empty());
}

}  // namespace

void RegisterEmptyStructuredOptionWriters() {
  struct Writer {
    const char *shortcut;
    StructuredOptionWriter writer;
  };
  static const Writer writers[] = {
      {"lsu", WriteDefaultLogSources},   {"crg", WriteDefaultXrefGroups},
      {"lf", WriteEmptyLogFilters},      {"lpf", WriteEmptyLogParsingFilters}, {"lfi", WriteEmptyLogFields},
      {"dfi", WriteEmptyDatabaseFields}, {"sf", WriteEmptyStatisticsFonts},
  };
  for (const Writer &entry : writers) {
    if (!StructuredWriterFor(entry.shortcut))
      RegisterStructuredOption(entry.shortcut, StructuredReaderFor(entry.shortcut), entry.writer);
  }
}
