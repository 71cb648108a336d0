#include "control/default_structured_options.h"

#include <initializer_list>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/hooks.h"

namespace {

// Consumes the words after position when they are exactly expected (the
// option's default value); otherwise raises the missing-reader error and
// consumes nothing.
void ReadDefaultOnly(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position, ConfigTokenPos end,
                     std::initializer_list<const char *> expected) {
  ConfigTokenPos cursor = position;
  for (const char *word : expected) {
    ConfigTokenPos next = cursor;
    if (++next == end || *next != word) {
      RaiseHookMissing(ts, (sstring("the reader of the option ") + command->GetName()).c_str(), __FILE__,
                       __LINE__);
      return;
    }
    cursor = next;
  }
  position = cursor;
}

void ReadDefaultLogSources(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position, const char *,
                           ConfigTokenPos end, ConfigurationType) {
  ReadDefaultOnly(ts, command, position, end, {""});
}

void ReadDefaultXrefGroups(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position, const char *,
                           ConfigTokenPos end, ConfigurationType) {
  ReadDefaultOnly(ts, command, position, end, {"xref_groups_end"});
}

void ReadDefaultViews(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position, const char *,
                      ConfigTokenPos end, ConfigurationType) {
  ReadDefaultOnly(ts, command, position, end, {"standard", "view_end"});
}

// The writers give back the default value, the only one the readers take.
sstring WriteDefaultLogSources(ThreadStruct &, bool, bool) { return sstring(); }
sstring WriteDefaultXrefGroups(ThreadStruct &, bool shortForm, bool) {
  return sstring(shortForm ? "crg" : "cross_reference_groups") + " xref_groups_end";
}
sstring WriteDefaultViews(ThreadStruct &, bool shortForm, bool) {
  return sstring(shortForm ? "vi" : "view_info") + " standard view_end";
}

// The lists that no reader of this program can fill are written as
// nothing while they are empty; anything in them needs the real writer.
sstring WriteNothingWhenEmpty(ThreadStruct &ts, const char *name, bool empty) {
  if (!empty) RaiseHookMissing(ts, (sstring("the writer of the option ") + name).c_str(), __FILE__, __LINE__);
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

void RegisterDefaultStructuredOptionReaders() {
  if (!StructuredReaderFor("lsu")) RegisterStructuredOption("lsu", ReadDefaultLogSources, WriteDefaultLogSources);
  if (!StructuredReaderFor("crg")) RegisterStructuredOption("crg", ReadDefaultXrefGroups, WriteDefaultXrefGroups);
  if (!StructuredReaderFor("vi")) RegisterStructuredOption("vi", ReadDefaultViews, WriteDefaultViews);
  if (!StructuredWriterFor("lf")) RegisterStructuredOption("lf", StructuredReaderFor("lf"), WriteEmptyLogFilters);
  if (!StructuredWriterFor("lpf"))
    RegisterStructuredOption("lpf", StructuredReaderFor("lpf"), WriteEmptyLogParsingFilters);
  if (!StructuredWriterFor("lfi")) RegisterStructuredOption("lfi", StructuredReaderFor("lfi"), WriteEmptyLogFields);
  if (!StructuredWriterFor("dfi"))
    RegisterStructuredOption("dfi", StructuredReaderFor("dfi"), WriteEmptyDatabaseFields);
  if (!StructuredWriterFor("sf")) RegisterStructuredOption("sf", StructuredReaderFor("sf"), WriteEmptyStatisticsFonts);
}
