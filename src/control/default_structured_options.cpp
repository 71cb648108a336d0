#include "control/default_structured_options.h"

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/escape.h"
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
// Views: while no views reader is built, the words of view_info are kept
// as configuration text (ConfigStruct::keptViewInfo) and written back as
// they were read, so that a plug-in's or a profile's views survive until a
// program with the views reader reads them.
sstring WriteKeptViews(ThreadStruct &ts, bool shortForm, bool) {
  sstring text = sstring(shortForm ? "vi" : "view_info") + " standard";
  if (!ts.config->keptViewInfo.empty()) text += "\n" + ts.config->keptViewInfo;
  return text + " view_end";
}

// The words of one view: name, filters, expanded state, then subview lines
// of eleven words up to "subview_end".  False when the words end first or a
// view does not have this shape.
bool NextWord(ConfigTokenPos &position, ConfigTokenPos end, sstring &word) {
  ConfigTokenPos next = position;
  if (next == end || ++next == end) return false;
  position = next;
  word = *position;
  return true;
}

void KeepViews(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position, const char *,
               ConfigTokenPos end, ConfigurationType type) {
  auto missing = [&] {
    RaiseHookMissing(ts, (sstring("reading the option ") + command->GetName()).c_str(), __FILE__, __LINE__);
  };
  sstring word;
  if (!NextWord(position, end, word) || word != "standard") return missing();
  sstring kept;
  auto keep = [&](const sstring &w, const char *after) {
    kept += EscapeForConfig_E(ts, w);
    kept += after;
  };
  for (;;) {
    if (!NextWord(position, end, word)) return missing();
    if (word == "view_end") break;
    kept += "  ";
    keep(word, " ");
    for (int i = 0; i < 2; i++) {
      if (!NextWord(position, end, word)) return missing();
      keep(word, i == 1 ? "\n" : " ");
    }
    for (;;) {
      if (!NextWord(position, end, word)) return missing();
      if (word == "subview_end") break;
      kept += "    ";
      keep(word, " ");
      for (int i = 0; i < 10; i++) {
        if (!NextWord(position, end, word)) return missing();
        keep(word, i == 9 ? "\n" : " ");
      }
    }
    kept += "    subview_end\n";
  }
  CHECK_E_VOID(ts);
  // Listing plug-ins or profiles and reading the defaults leave the views
  // alone; a syslog-required format adds its views to the syslog format's.
  if (type == ConfigTypeLogFormatList || type == ConfigTypeConfigList || type == ConfigTypeDefaults) return;
  if (type == ConfigTypeSyslogRequiredLogFormat)
    ts.config->keptViewInfo += kept;
  else
    ts.config->keptViewInfo = kept;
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
      {"lsu", WriteDefaultLogSources},   {"crg", WriteDefaultXrefGroups},      {"vi", WriteKeptViews},
      {"lf", WriteEmptyLogFilters},      {"lpf", WriteEmptyLogParsingFilters}, {"lfi", WriteEmptyLogFields},
      {"dfi", WriteEmptyDatabaseFields}, {"sf", WriteEmptyStatisticsFonts},
  };
  if (!StructuredReaderFor("vi")) RegisterStructuredOption("vi", KeepViews, WriteKeptViews);
  for (const Writer &entry : writers) {
    if (!StructuredWriterFor(entry.shortcut))
      RegisterStructuredOption(entry.shortcut, StructuredReaderFor(entry.shortcut), entry.writer);
  }
}
