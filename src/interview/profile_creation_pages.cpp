#include "interview/profile_creation_pages.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "admin/category_table.h"
#include "admin/option_controls.h"
#include "admin/tree_editor.h"
#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "config/read_config_file.h"
#include "control/control_hooks.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/page_text.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/xref_group.h"
#include "interview/interview_steps.h"
#include "interview/profile_context.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "logfilter/log_filter.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "logformat/log_file_format.h"
#include "logformat/log_format_string.h"
#include "logsource/log_source_info.h"
#include "options/field_roles.h"
#include "options/log_date_formats.h"
#include "options/post_config.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "server/form_hooks.h"
#include "server/save_click.h"

namespace {

void WriteExpanded_E(ThreadStruct &ts, const sstring &text) {
  AddToCGIPageProcessed_E(ts, text.c_str());
  CHECK_E_VOID(ts);
}

// Deletes both detected-format lists (the candidate copies they hold with
// them) and leaves them absent.
void DeleteDetectedFormats(GlobalsStruct &g) {
  for (std::vector<LogFormatEntry *> **list : {&g.detectedLogFormats, &g.detectedSyslogFormats}) {
    if (!*list) continue;
    for (LogFormatEntry *&entry : **list) DeleteThroughHook(entry);
    delete *list;
    *list = nullptr;
  }
}

// Whether the last format applied declared the feature word unsupported.
bool Unsupported(ThreadStruct &ts, const char *word) {
  const GlobalsStruct &g = *ts.globals;
  if (!g.notSupported) return false;
  auto found = g.notSupported->find(word);
  return found != g.notSupported->end() && found->second == "true";
}

// Whether the format applied gives its entries a visitor: a log field of
// its own of that type, or a log filter that fills the visitor id (from the
// host name or the client's address).
bool FillsVisitorId_E(ThreadStruct &ts) {
  for (LogFieldInfo *field : LogFields(ts))
    if (field && field->name != "visitor id" && IsVisitorIdType_E(ts, field->type)) return true;
  CHECK_E(ts, false);
  if (!ts.config->logFilters) return false;
  for (LogFilter *filter : *ts.config->logFilters) {
    const sstring text = filter->AsString_E(ts, true);
    CHECK_E(ts, false);
    if (text.contains("\"visitor id\"")) return true;
  }
  return false;
}

// Whether the fields of the format applied can fill the feature: a box
// without its field would count nothing ("Total visitors: 1", "0 bytes").
bool Fillable_E(ThreadStruct &ts, const sstring &word) {
  GlobalsStruct &g = *ts.globals;
  // A format whose fields the log's own header lines or a format string
  // define has them only once the log is read: every box may be filled.
  const sstring &type = ts.config->log_data_type;
  if (type == "generic_w3c" || type == "csv_generic" || type == "tessmark_custom" || type == "apache_custom")
    return true;
  if (word == "bandwidth") return HasSizeField(ts);
  if (word == "visitors") return FillsVisitorId_E(ts);
  if (word == "individualhosts") return DBFieldNum(g, kHostDBField) >= 0;
  if (word == "sessions")
    return LogFieldNum(g, kPageLogField) >= 0 && LogFieldNum(g, kDateTimeLogField) >= 0 &&
           FillsVisitorId_E(ts);
  if (word == "daybyday") return DBFieldNum(g, kDateTimeDBField) >= 0;
  return true;
}

// The structure page offers the feature's box.
bool Offered(ThreadStruct &ts, const char *word) {
  return !Unsupported(ts, word) && Fillable_E(ts, word);
}

// Sets the option log_file_format and its copy.
void SetLogFileFormat_E(ThreadStruct &ts, const sstring &label) {
  ts.config->log_file_format = label;
  SetStringConfigVar_E(ts, "log_file_format", 0, label.c_str());
  CHECK_E_VOID(ts);
}

// Applies the syslog envelope named by cgionly_syslog, then leaves the
// profile's own format name in place for the format applied over it.
void ApplySyslogEnvelope_E(ThreadStruct &ts, const sstring &syslog) {
  const sstring kept = ts.config->log_file_format;
  SetLogFileFormat_E(ts, syslog);
  CHECK_E_VOID(ts);
  GetLogFileFormat_E(ts);
  CHECK_E_VOID(ts);
  SetLogFileFormat_E(ts, kept);
  CHECK_E_VOID(ts);
}

// Whether the option is one that a log format sets, or that the wizard's
// steps after the format derive from it (its fields, filters, parsing
// options, cross-references and views).  The format's name and its format
// strings are the user's answers.
bool SetForTheFormat(ConfigCommand &command) {
  const sstring name = command.GetName();
  if (name == "log_file_format" || name == "log_format_description_string" ||
      name == "apache_log_format_description_string")
    return false;
  if (name == "log_filters" || name == "entry_name" || name == "visitor_name" || name == "view_info")
    return true;
  const ConfigCategory category = command.GetCategory();
  if (category < kCategoryFirst || category > kCategoryLast || !categoryshortnames[category]) return false;
  const sstring group = categoryshortnames[category];
  return group == "logformat" || group == "logfield" || group == "database_fields" || group == "xrefs";
}

// The lists a format sets, empty; their readers drop what was built on them.
constexpr char kEmptyFormatLists[] =
    "log_field_info standard field_end\ndatabase_field_info standard field_end\n"
    "log_filters standard filter_end\nlog_parsing_filters standard filter_end\n"
    "cross_reference_groups xref_groups_end\nview_info standard view_end\n";

// Puts every option a format sets back as a new profile has it (the
// built-in defaults and DefaultConfig), so that the format applied next is
// applied over nothing of a format chosen before.
void StartFormatFromClean_E(ThreadStruct &ts) {
  std::string clean;
  {
    ProfileContext defaults(ts);
    ThreadStruct &dts = defaults.ts();
    defaults.ReadDefaults_E();
    if (dts.errorOccurred) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    for (ConfigCommand *command : *dts.config->optionTable) {
      if (!command || !command->IsActive() || !SetForTheFormat(*command) || command->GetVars().empty())
        continue;
      const sstring name = command->GetName();
      if (name == "cross_reference_groups" || name == "view_info") continue;
      const char *text = command->AsConfigText_E(dts, false, false);
      if (dts.errorOccurred) {
        RAISE_INTERNAL_ERROR(ts);
        return;
      }
      clean += text;
      clean += "\n";
    }
  }
  // Bandwidth is off while the lists are emptied: no stand-in size field is
  // made for a format's fields that are not there yet.
  clean += "count_bandwidth false\n";
  clean += kEmptyFormatLists;
  clean += ts.config->count_bandwidth ? "count_bandwidth true\n" : "count_bandwidth false\n";
  ReadConfigString_E(ts, clean.c_str(), "(internal config starting the log format from clean)",
                     ConfigTypeInternal);
  CHECK_E_VOID(ts);
  if (ts.globals->notSupported) ts.globals->notSupported->clear();
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
}

void WriteWizardFile_E(ThreadStruct &ts) {
  const sstring &path = ts.globals->currentConfigPathname;
  if (path.empty()) return;
  WriteConfigFile_E(ts, path);
  CHECK_E_VOID(ts);
}

// The option controls need the page descriptor the engine made.
const PageDescriptor *RequirePage_E(ThreadStruct &ts, const PageDescriptor *page) {
  if (!page) RAISE_INTERNAL_ERROR(ts);
  return page;
}

// One text-option row in a table of its own: the format strings and the
// profile name.
void TextOptionSection_E(ThreadStruct &ts, const PageDescriptor &page, const char *shortcut,
                         const sstring &value) {
  BeginFourColumnAnnotationSection_E(ts, false, false, true);
  CHECK_E_VOID(ts);
  AddStringAnnotation_E(ts, page, shortcut, value, 249, false, false);
  CHECK_E_VOID(ts);
  EndFourColumnAnnotationSection_E(ts);
  CHECK_E_VOID(ts);
}

// A row of the structure page's table holding one box, ticked when it was
// ticked before.
void ExtraBox_E(ThreadStruct &ts, const char *field, const char *label, bool ticked) {
  WritePageText_E(ts, sstring("<tr><td></td><td>\n<input type=\"checkbox\" name=\"") + field +
                          "\" value=\"t\"" + (ticked ? " checked" : "") + ">\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, sstring(label) + "\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "</td><td></td><td></td></tr>\n");
  CHECK_E_VOID(ts);
}

// The structure page's answers that are no options: its extra boxes, and
// the format they were given for.  They travel in the forms of the pages
// before and after it, so that the page shows them again when the user
// comes back to it.
constexpr const char *kStructureAnswerFields[] = {"cgionly_xref_datetime", "cgionly_track_individual_hosts",
                                                  "cgionly_404s", "cgionly_structure_answered_for"};

void WriteStructureAnswers_E(ThreadStruct &ts) {
  for (const char *field : kStructureAnswerFields) {
    const sstring value = GetCGIVar(ts, field);
    if (value.empty()) continue;
    const sstring shown = EscapeForForm_E(ts, value);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, sstring("<input type=\"hidden\" name=\"") + field + "\" value=\"" + shown + "\">\n");
    CHECK_E_VOID(ts);
  }
}

// Whether the structure page was answered for the profile's format: it
// then shows what was answered, else what it proposes for the format.
bool StructureAnswered(ThreadStruct &ts) {
  const sstring answeredFor = GetCGIVar(ts, "cgionly_structure_answered_for");
  return !answeredFor.empty() && answeredFor == ts.config->log_file_format;
}

// The measures and sessions as a new profile has them.
struct ProposedMeasures {
  MeasureBoxes on;
  bool sessions = false;
};

ProposedMeasures DefaultMeasures_E(ThreadStruct &ts) {
  ProposedMeasures proposed;
  ProfileContext defaults(ts);
  ThreadStruct &dts = defaults.ts();
  defaults.ReadDefaults_E();
  auto on = [&dts](const char *name) { return !dts.errorOccurred && GetBoolConfigVar_E(dts, name, 0) != 0; };
  proposed.on.pageViews = on("count_page_views");
  proposed.on.hits = on("count_hits");
  proposed.on.bandwidth = on("count_bandwidth");
  proposed.on.visitors = on("count_visitors");
  proposed.sessions = on("track_session_information");
  if (dts.errorOccurred) RAISE_INTERNAL_ERROR(ts);
  return proposed;
}

// The name a log source's path proposes: a file's name without its
// compression ending and a ".log" or ".txt" ending; a folder's name; a
// pattern's name up to its first wildcard, else the name of the folder it
// lies in ("" when the path gives none).
std::string NameOfLogPath(ThreadStruct &ts, std::string path) {
  const bool folder = !path.empty() && (path.back() == '/' || IsDirectory(ts, path.c_str()));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.find_last_of('/');
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string parent = slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
  if (folder) return base;
  const size_t wildcard = base.find_first_of("*?[");
  if (wildcard != std::string::npos) {
    base.resize(wildcard);
    while (!base.empty() && std::strchr("._- ", base.back())) base.pop_back();
    // A pattern of the folder's files alone ("*.log") is the folder's.
    if (base.empty())
      return parent.find_first_of("*?[") == std::string::npos ? NameOfLogPath(ts, parent + "/") : "";
    return base;
  }
  auto dropEnding = [&base](std::initializer_list<const char *> endings) {
    for (const char *ending : endings) {
      const size_t length = std::strlen(ending);
      if (base.size() > length && strcasecmp(base.c_str() + base.size() - length, ending) == 0) {
        base.resize(base.size() - length);
        return;
      }
    }
  };
  dropEnding({".gz", ".bz2", ".bz", ".zip"});
  dropEnding({".log", ".txt"});
  return base;
}

// A name for the new profile that no profile or database has yet: the
// name of the log source's path ("Untitled" for a source without a usable
// one), followed by " 2", " 3", ... while that is taken.
sstring ProposedProfileName(ThreadStruct &ts) {
  const ConfigStruct &c = *ts.config;
  std::string base;
  if (c.logSources && !c.logSources->empty())
    base = NameOfLogPath(ts, c.logSources->front()->pathname.c_str());
  sstring param;
  if (base.empty() || !NewProfileNameRefusal(base.c_str(), param).empty() ||
      base.size() + 6 > kMaxProfileNameLength)
    base = "Untitled";
  const sstring info = GetLogAnalysisInfoDirectory();
  auto taken = [&](const std::string &name) {
    return FileExists(ts, (info + "Configs/" + name.c_str()).c_str()) ||
           FileExists(ts, (info + "Databases/" + name.c_str()).c_str());
  };
  std::string name = base;
  for (int n = 2; taken(name) && n < 10000; n++) name = base + " " + std::to_string(n);
  return name.c_str();
}

// The refusal of the name typed on the name page, which the page shows
// above the name when it is drawn again, in the same request.
void RefuseNameOnNamePage_E(ThreadStruct &ts, const sstring &key, const sstring &param) {
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(PageHTML_E(ts, param)));
  CHECK_E_VOID(ts);
  const char *text = ProcessDocPage_E(ts, ("{" + key + "}").c_str());
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "CONFIG_NAME_REFUSAL", InertText(text ? text : ""));
  CHECK_E_VOID(ts);
  (*ts.globals->cgiVariables)["recompute"] = "t";
}

}  // namespace

MeasureBoxes ChooseMeasureBoxes(const MeasureBoxes &supported, const MeasureBoxes &on) {
  MeasureBoxes shown;
  shown.pageViews = supported.pageViews && on.pageViews;
  shown.hits = supported.hits && on.hits;
  shown.bandwidth = supported.bandwidth && on.bandwidth;
  shown.visitors = supported.visitors && on.visitors;
  bool someOn = shown.pageViews || shown.hits || shown.bandwidth || shown.visitors;
  if (supported.pageViews && !someOn) shown.pageViews = someOn = true;
  if (supported.hits) {
    if (!someOn) {
      shown.hits = someOn = true;
    } else if (shown.pageViews || shown.bandwidth || shown.visitors) {
      // Another measure is counted: hits is not preselected beside it.
      shown.hits = false;
    }
    // Otherwise hits is the one measure on and stays on.
  }
  if (supported.bandwidth && !someOn) shown.bandwidth = someOn = true;
  if (supported.visitors && !someOn) shown.visitors = true;
  return shown;
}

void DetectLogFileFormat_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  DeleteDetectedFormats(g);
  g.detectedLogFormats = new std::vector<LogFormatEntry *>();
  g.detectedSyslogFormats = new std::vector<LogFormatEntry *>();
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  if (GetCGIVar(ts, "cgionly_dontautodetect") == "t") return;
  REQUIRE_SEAM(ts, controlHooks.ReadLog_E, "reading logs", );
  controlHooks.ReadLog_E(ts, false, true, false);
  CHECK_E_VOID(ts);
  OfferSyslogFormatsAlone(*g.detectedLogFormats, *g.detectedSyslogFormats);
  PreferFieldsLinesReaders(*g.detectedLogFormats);
}

void DetectAndChooseLogFormat_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  // The log may be another than before: it is read, and its format chosen,
  // as if no format had been chosen yet.
  StartFormatFromClean_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupLog_E(ts);
  CHECK_E_VOID(ts);
  DetectLogFileFormat_E(ts);
  CHECK_E_VOID(ts);
  if (!g.detectedLogFormats || !g.detectedSyslogFormats) return;
  if (g.detectedLogFormats->size() != 1 || g.detectedSyslogFormats->size() > 1) {
    // A format chosen for an earlier log gives way to the formats found.
    bool found = g.detectedLogFormats->empty();
    for (const LogFormatEntry *entry : *g.detectedLogFormats)
      found = found || entry->label == c.log_file_format;
    if (!found) {
      SetLogFileFormat_E(ts, "");
      CHECK_E_VOID(ts);
    }
    return;
  }
  const LogFormatEntry &entry = *g.detectedLogFormats->front();
  const sstring label = entry.label;
  SetLogFileFormat_E(ts, label);
  CHECK_E_VOID(ts);
  GetLogFileFormat_E(ts);
  CHECK_E_VOID(ts);
  if (entry.logDataType == "syslog_required") {
    if (g.detectedSyslogFormats->empty()) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_SYSLOG_REQUIRED_NO_SYSLOG}", label);
      return;
    }
    (*g.cgiVariables)["cgionly_syslog"] = g.detectedSyslogFormats->front()->label;
  }
  sstring word = EscapeForConfig_E(ts, label);
  CHECK_E_VOID(ts);
  ReadConfigString_E(ts, "ip lff lff " + word, "(internal config setting log format)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  c.log_file_format = label;
  (*g.cgiVariables)["lff"] = label;
  c.interview_page = "lff";
}

void ApplyStructureSettings_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  const long segments = GetCGIVar(ts, "cgionly_xref_datetime") == "t" ? 20 : 10;
  DatabaseInfo *info = RequireDatabaseInfo_E(ts);
  CHECK_E_VOID(ts);
  info->numSegments = segments;
  ReadConfigString_E(ts, "nds " + sstring(std::to_string(segments).c_str()), "(internal config setting nds)",
                     ConfigTypeInternal);
  CHECK_E_VOID(ts);
  // The structure is built anew from the format and the answers given,
  // however often the page is left.
  StartFormatFromClean_E(ts);
  CHECK_E_VOID(ts);
  const sstring syslog = GetCGIVar(ts, "cgionly_syslog");
  if (!syslog.empty()) {
    ApplySyslogEnvelope_E(ts, syslog);
    CHECK_E_VOID(ts);
  }
  GetLogFileFormat_E(ts);
  CHECK_E_VOID(ts);
  // A format string is its custom format's own: one typed for a custom
  // format chosen before another goes.
  const sstring dataType = GetStringConfigVar_E(ts, "log_data_type", 0);
  CHECK_E_VOID(ts);
  const struct {
    const char *dataType, *option;
    const sstring &value;
    void (*parse)(ThreadStruct &, const sstring &);
  } strings[] = {{"tessmark_custom", "log_format_description_string", c.log_format_description_string,
                  ParseTessmarkLogFormatString_E},
                 {"apache_custom", "apache_log_format_description_string",
                  c.apache_log_format_description_string, ParseApacheLogFormatString_E}};
  for (const auto &string : strings) {
    if (string.value.empty()) continue;
    if (dataType == string.dataType) {
      const sstring value = string.value;
      string.parse(ts, value);
    } else {
      ReadConfigString_E(ts, sstring(string.option) + " \"\"", "(internal config dropping a format string)",
                         ConfigTypeInternal);
    }
    CHECK_E_VOID(ts);
  }
  // A log whose header lines name its fields has them only once it is
  // read: bandwidth asked for and turned off for want of a size field is
  // counted after all when the log names one.
  const bool bandwidthAsked = c.count_bandwidth != 0;
  if (!HasSizeField(ts)) {
    ReadConfigString_E(ts, "cb f", "(internal config turning off cb)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
  }
  if (!HasVisitorIDField(ts)) {
    ReadConfigString_E(ts, "cv f", "(internal config turning off cv)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
  }
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  REQUIRE_SEAM(ts, controlHooks.ReadLog_E, "reading logs", );
  controlHooks.ReadLog_E(ts, false, true, false);
  CHECK_E_VOID(ts);
  if (bandwidthAsked && !c.count_bandwidth && HasSizeField(ts)) {
    ReadConfigString_E(ts, "cb t", "(internal config turning on cb)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
  }
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  WriteWizardFile_E(ts);
  CHECK_E_VOID(ts);
}

void InterviewPage_lp(ThreadStruct &ts, const PageDescriptor *) {
  ConfigStruct &c = *ts.config;
  WritePageText_E(
      ts,
      "<table align=\"top\" border=\"0\" cellspacing=\"5\" width=\"100%\" cellpadding=\"0\"> <!-- start "
      "of 2-column table -->\n<tr><td valign=\"top\">\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_lp}<p>\n");
  CHECK_E_VOID(ts);
  WriteStructureAnswers_E(ts);
  CHECK_E_VOID(ts);
  if (!c.logSources) c.logSources = new std::vector<LogSourceInfo *>();
  if (c.logSources->empty()) {
    auto *source = new LogSourceInfo();
    source->type = "local";
    source->expanded = true;
    c.logSources->push_back(source);
    WriteWizardFile_E(ts);
    CHECK_E_VOID(ts);
  }
  AddTreeAnnotation_E(ts, "logsource");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<p>\n<table border=\"0\" width=\"100%\">\n<tr>\n<td>");
  CHECK_E_VOID(ts);
  if (c.logSources->size() == 1) {
    WritePageText_E(ts, "<input type=\"submit\"");
    CHECK_E_VOID(ts);
    WriteExpanded_E(
        ts, " name=\"duplicate this {TREE_TYPE_LOG_SOURCE} (0)\" value=\"{USE_MULTIPLE_LOG_SOURCES}\"");
    CHECK_E_VOID(ts);
    WritePageText_E(ts, ">\n");
    CHECK_E_VOID(ts);
  }
  WriteExpanded_E(ts, "<input type=\"submit\" name=\"showmatches\" value=\"{SHOW_MATCHES}\">\n");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</td>");
  CHECK_E_VOID(ts);
  if (c.interview == "addlogdata")
    WriteExpanded_E(ts,
                    "<td align=\"right\"><input type=\"submit\" name=\"cgionly_addlogfinish\" "
                    "value=\"{ADD_BUTTON}\"></td>");
  else
    WriteExpanded_E(ts,
                    "<td align=\"right\"><input type=\"submit\" name=\"cgionly_next\" "
                    "value=\"{NEXT_BUTTON}\"></td>");
  CHECK_E_VOID(ts);
  WritePageText_E(
      ts, "</tr>\n</table>\n<br><p><input type=\"checkbox\" name=\"cgionly_dontautodetect\" value=\"t\">\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{DONT_AUTODETECT}</p>\n");
  CHECK_E_VOID(ts);
  AddLogSourceExtras_E(ts);
  CHECK_E_VOID(ts);
  WritePageText_E(ts,
                  "</td>\n<td width=\"1\" bgcolor=\"#000000\"><spacer type=\"block\" width=\"1\"></td>\n<td "
                  "width=\"200\" valign=\"top\">\n");
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_lp_rightcolumn}\n");
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</td></tr>\n</table> <!-- end of lsu two-column table -->\n");
  CHECK_E_VOID(ts);
}

void InterviewPage_lff(ThreadStruct &ts, const PageDescriptor *page) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  if (GetCGIVar(ts, "cgionly_dontautodetect") == "t") {
    WritePageText_E(ts, "<input type=\"hidden\" name=\"cgionly_dontautodetect\" value=\"t\">\n");
    CHECK_E_VOID(ts);
  }
  WriteStructureAnswers_E(ts);
  CHECK_E_VOID(ts);
  if (!g.detectedLogFormats || !g.detectedSyslogFormats) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  RequirePage_E(ts, page);
  CHECK_E_VOID(ts);
  if (!g.detectedLogFormats->empty()) {
    WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_MULTIPLE_MATCHING_lff}<p>\n");
    CHECK_E_VOID(ts);
    // With no format chosen yet the choice shows the first one found, which
    // is applied: the option as well as its copy names it.
    if (c.log_file_format.empty()) {
      SetLogFileFormat_E(ts, g.detectedLogFormats->front()->label);
      CHECK_E_VOID(ts);
    }
    AddLogFileFormatAnnotation_E(ts, *page);
    DeleteDetectedFormats(g);
    CHECK_E_VOID(ts);
    return;
  }
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_NONE_MATCHING_lff}<p>\n");
  CHECK_E_VOID(ts);
  if (GetCGIVar(ts, "ip") == "lff" && c.log_file_format.empty()) {
    WriteExpanded_E(ts, "<font color=\"#ff0000\">{MUST_CHOOSE_FORMAT}.</font><p>\n");
    CHECK_E_VOID(ts);
  }
  DeleteDetectedFormats(g);
  AddLogFileFormatAnnotation_E(ts, *page);
  CHECK_E_VOID(ts);
  struct FormatString {
    const char *dataType, *shortcut;
    const sstring &value;
  } strings[] = {{"tessmark_custom", "lfds", c.log_format_description_string},
                 {"apache_custom", "alfds", c.apache_log_format_description_string}};
  for (const FormatString &s : strings) {
    if (c.log_data_type != s.dataType) continue;
    WritePageText_E(ts, "<ul>\n");
    CHECK_E_VOID(ts);
    TextOptionSection_E(ts, *page, s.shortcut, s.value);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "</ul>\n");
    CHECK_E_VOID(ts);
  }
  WriteExpanded_E(ts, "<p>{INTERVIEW_PAGE_CONTENTS_lff_lower}<p>\n");
  CHECK_E_VOID(ts);
}

void InterviewPage_structure(ThreadStruct &ts, const PageDescriptor *page) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  RequirePage_E(ts, page);
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "SYSLOG", "");
  CHECK_E_VOID(ts);
  const sstring syslog = GetCGIVar(ts, "cgionly_syslog");
  if (!syslog.empty()) {
    SetLanguageModuleLocalVariable_E(ts, "SYSLOG", InertText(syslog));
    CHECK_E_VOID(ts);
    ApplySyslogEnvelope_E(ts, syslog);
    CHECK_E_VOID(ts);
    sstring value = EscapeForForm_E(ts, syslog);
    CHECK_E_VOID(ts);
    WritePageText_E(ts, "<input type=\"hidden\" name=\"cgionly_syslog\" value=\"" + value + "\">\n");
    CHECK_E_VOID(ts);
  }
  GetLogFileFormat_E(ts);
  CHECK_E_VOID(ts);
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "<p>{INTERVIEW_PAGE_CONTENTS_structure}</p>\n");
  CHECK_E_VOID(ts);
  // Page views alone, the measure preselected, leave out every entry that
  // is not a page: the page says so where the format can count both.
  if (!Unsupported(ts, "pageviews") && !Unsupported(ts, "hits")) {
    WriteExpanded_E(ts, "<p>{INTERVIEW_PAGE_CONTENTS_structure_measures}</p>\n");
    CHECK_E_VOID(ts);
  }
  WritePageText_E(ts, "<center>\n");
  CHECK_E_VOID(ts);
  BeginFourColumnAnnotationSection_E(ts, false, false, true);
  CHECK_E_VOID(ts);

  const struct {
    const char *word, *field;
  } defaults[] = {{"hits", "ch"},
                  {"bandwidth", "cb"},
                  {"pageviews", "cpv"},
                  {"visitors", "cv"},
                  {"daybyday", "cgionly_xref_datetime"},
                  {"individualhosts", "cgionly_track_individual_hosts"},
                  {"sessions", "tsi"}};
  for (const auto &d : defaults) {
    if (Offered(ts, d.word)) continue;
    WritePageText_E(ts, sstring("<input type=\"hidden\" name=\"") + d.field + "\" value=\"f\">\n");
    CHECK_E_VOID(ts);
  }
  const bool brokenLinks = DBFieldNum(g, kPageDBField) >= 0 && DBFieldNum(g, kResponseDBField) >= 0;
  if (brokenLinks) {
    WritePageText_E(ts, "<input type=\"hidden\" name=\"cgionly_404s\" value=\"f\">\n");
    CHECK_E_VOID(ts);
  }
  // Coming back to the page for the same format, it shows the answers
  // given; otherwise what it proposes for a new profile.
  const bool answered = StructureAnswered(ts);
  ProposedMeasures proposed;
  if (!answered) {
    proposed = DefaultMeasures_E(ts);
    CHECK_E_VOID(ts);
  }
  auto ticked = [&](const char *field) { return answered && GetCGIVar(ts, field) == "t"; };
  const sstring answeredFor = EscapeForForm_E(ts, c.log_file_format);
  CHECK_E_VOID(ts);
  WritePageText_E(
      ts, "<input type=\"hidden\" name=\"cgionly_structure_answered_for\" value=\"" + answeredFor + "\">\n");
  CHECK_E_VOID(ts);
  if (Offered(ts, "daybyday")) {
    ExtraBox_E(ts, "cgionly_xref_datetime", "{XREF_DATETIME_TO_ALL_FIELDS}", ticked("cgionly_xref_datetime"));
    CHECK_E_VOID(ts);
  }
  if (Offered(ts, "individualhosts")) {
    ExtraBox_E(ts, "cgionly_track_individual_hosts", "{TRACK_INDIVIDUAL_HOSTS}",
               ticked("cgionly_track_individual_hosts"));
    CHECK_E_VOID(ts);
  }
  if (brokenLinks) {
    ExtraBox_E(ts, "cgionly_404s", "{INCLUDE_BROKEN_LINKS_VIEW}", ticked("cgionly_404s"));
    CHECK_E_VOID(ts);
  }
  if (Offered(ts, "sessions")) {
    const bool sessions = answered ? c.track_session_information != 0 : proposed.sessions;
    AddCheckboxAnnotation_E(ts, *page, true, "tsi", sessions);
    CHECK_E_VOID(ts);
  }

  MeasureBoxes supported;
  supported.pageViews = Offered(ts, "pageviews");
  supported.hits = Offered(ts, "hits");
  supported.bandwidth = Offered(ts, "bandwidth");
  supported.visitors = Offered(ts, "visitors");
  MeasureBoxes on = proposed.on;
  if (answered) {
    on.pageViews = c.count_page_views != 0;
    on.hits = c.count_hits != 0;
    on.bandwidth = c.count_bandwidth != 0;
    on.visitors = c.count_visitors != 0;
  }
  MeasureBoxes shown = ChooseMeasureBoxes(supported, on);
  // The measures answered stay as they were, while one of them is counted.
  if (answered && ((supported.pageViews && on.pageViews) || (supported.hits && on.hits) ||
                   (supported.bandwidth && on.bandwidth) || (supported.visitors && on.visitors))) {
    shown.pageViews = supported.pageViews && on.pageViews;
    shown.hits = supported.hits && on.hits;
    shown.bandwidth = supported.bandwidth && on.bandwidth;
    shown.visitors = supported.visitors && on.visitors;
  }
  if (supported.pageViews) {
    c.count_page_views = shown.pageViews;
    AddCheckboxAnnotation_E(ts, *page, true, "cpv", shown.pageViews);
    CHECK_E_VOID(ts);
  }
  if (supported.hits) {
    c.count_hits = shown.hits;
    SetupEntryName_E(ts);
    CHECK_E_VOID(ts);
    AddCheckboxAnnotation_E(ts, *page, true, "ch", shown.hits);
    CHECK_E_VOID(ts);
  }
  if (supported.bandwidth) {
    c.count_bandwidth = shown.bandwidth;
    AddCheckboxAnnotation_E(ts, *page, true, "cb", shown.bandwidth);
    CHECK_E_VOID(ts);
  }
  if (supported.visitors) {
    c.count_visitors = shown.visitors;
    SetupEntryName_E(ts);
    CHECK_E_VOID(ts);
    AddCheckboxAnnotation_E(ts, *page, true, "cv", shown.visitors);
    CHECK_E_VOID(ts);
  }
  EndFourColumnAnnotationSection_E(ts);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "</center>\n");
  CHECK_E_VOID(ts);
  delete g.detailLevels;
  g.detailLevels = nullptr;
}

void InterviewPage_configname(ThreadStruct &ts, const PageDescriptor *page) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  RequirePage_E(ts, page);
  CHECK_E_VOID(ts);
  bool xrefsChanged = false;
  const long dateTime = DBFieldNum(g, kDateTimeDBField);
  if (GetCGIVar(ts, "cgionly_xref_datetime") == "t" && dateTime >= 0) {
    const long visitor = DBFieldNum(g, kVisitorIdDBField);
    sstring visitorName;
    if (visitor >= 0) {
      visitorName = GetFieldNameFromDBFieldNum_E(ts, visitor);
      CHECK_E_VOID(ts);
    }
    const long fields = NumberOfDatabaseFields(ts);
    for (long f = 0; f < fields; f++) {
      if (f == visitor) continue;
      if (visitor >= 0) {
        sstring name = GetFieldNameFromDBFieldNum_E(ts, f);
        CHECK_E_VOID(ts);
        if (name == visitorName) continue;
      }
      SetXreffed(ts, f, dateTime, true);
      CHECK_E_VOID(ts);
    }
    xrefsChanged = true;
  }
  const long pageField = DBFieldNum(g, kPageDBField), response = DBFieldNum(g, kResponseDBField);
  if (GetCGIVar(ts, "cgionly_404s") == "t" && pageField >= 0 && response >= 0) {
    SetXreffed(ts, pageField, response, true);
    CHECK_E_VOID(ts);
    xrefsChanged = true;
  }
  if (!c.views || c.views->empty()) {
    REQUIRE_CONFIG_HOOK_VOID(ts, SetViewDefaults_E, "the default views");
    configHooks.SetViewDefaults_E(ts);
    CHECK_E_VOID(ts);
  }
  if (xrefsChanged) {
    BuildXrefGroupsFromXrefsArray_E(ts);
    CHECK_E_VOID(ts);
    DropRepeatedXrefGroups(*GetDatabaseInfo(ts));
    SetXrefGroupKeyFieldIndices(ts);
  }
  WriteWizardFile_E(ts);
  CHECK_E_VOID(ts);
  WriteExpanded_E(ts, "{INTERVIEW_PAGE_CONTENTS_configname}<p>\n");
  CHECK_E_VOID(ts);
  WriteStructureAnswers_E(ts);
  CHECK_E_VOID(ts);
  sstring refusal;
  if (GetLanguageModuleLocalVariable(ts, "CONFIG_NAME_REFUSAL", refusal)) {
    WriteExpanded_E(ts, "<p><font color=\"#ff0000\"><b>{CONFIG_NAME_REFUSAL}</b></font></p>\n");
    CHECK_E_VOID(ts);
  }
  if (c.config_name.empty()) c.config_name = ProposedProfileName(ts);
  BeginFourColumnAnnotationSection_E(ts, false, false, true);
  CHECK_E_VOID(ts);
  AddStringAnnotation_E(ts, *page, "cn", c.config_name, 249, false, false);
  CHECK_E_VOID(ts);
  EndFourColumnAnnotationSection_E(ts);
  CHECK_E_VOID(ts);
  WritePageText_E(ts, "<p><br>\n");
  CHECK_E_VOID(ts);
}

void RegisterProfileCreationPages() {
  interviewSteps.DetectLogFormat_E = DetectAndChooseLogFormat_E;
  interviewSteps.ApplyStructureSettings_E = ApplyStructureSettings_E;
  // Leaving the name page without a button (a form submitted by the
  // Enter key of a browser that sends no button) saves like Save.
  interviewSteps.SaveNewProfile_E = HandleSaveClick_E;
  formHooks.RefuseNameOnNamePage_E = RefuseNameOnNamePage_E;
}
