/*
 * Writes the HTML table of controls for one category of options. GenerateCategoryAnnotationTable_E
 * walks the option table, picks the active options of the category and draws each one, with
 * special editors for a few shortcuts and AddCommandAnnotation_E for the rest. Some categories
 * then get a tree, a table or a list of matching files after their options. Drawing is not free of
 * side effects: showing the log format can set and load the format in the configuration, and the
 * view tree can connect to the database.
 */
#include "admin/category_table.h"

#include "admin/option_controls.h"
#include "admin/page_services.h"
#include "admin/startup.h"
#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/resident_configs.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/write_database.h"
#include "language/docs.h"
#include "logformat/database_field_info.h"
#include "logformat/log_file_format.h"
#include "logsource/log_source.h"
#include "options/post_config.h"
#include "server/cgi_post_query.h"
#include "tables/help_links.h"
#include "tables/statistics_fonts.h"

namespace {

// The categories that get something besides their options' own controls; the numbers have to agree
// with what GetCategory returns.
constexpr ConfigCategory kLogSourceCategory = 4, kLogFieldCategory = 5, kFilterCategory = 8,
                         kDatabaseFieldsCategory = 9, kXrefsCategory = 10;

// The tree editor of one list; until it exists the page says so.
void AddTree_E(ThreadStruct &ts, const char *type) {
  REQUIRE_CONFIG_HOOK_VOID(ts, AddTreeAnnotation_E, "the tree editor of the option pages");
  configHooks.AddTreeAnnotation_E(ts, type);
  CHECK_E_VOID(ts);
}

// Marks the parameter as used before reading it. An index past the end gives 0, so a colour with
// only two parameters gets 0 as its third part.
long ParameterValue(ConfigCommand *command, unsigned long index) {
  std::vector<ConfigVar *> &vars = command->GetVars();
  if (index >= vars.size()) return 0;
  vars[index]->used = 1;
  return vars[index]->Value();
}

bool EndsWith(const char *text, const char *ending) {
  return sstring(text).endsWith(ending);
}

// The views' editor needs the database of the profile when it has been
// built (the subviews of its fields).
void AddViewTree_E(ThreadStruct &ts) {
  // Tested before the database set-up, so that none of that work is done when there is no tree
  // editor to call.
  REQUIRE_CONFIG_HOOK_VOID(ts, AddTreeAnnotation_E, "the tree editor of the option pages");
  PostConfigSetupDatabase_E(ts);
  CHECK_E_VOID(ts);
  DatabaseInfo *info = ts.globals->databaseInfo;
  if (info) {
    const sstring directory = info->DatabaseDirectory(ts, true);
    CHECK_E_VOID(ts);
    // The file named config in the database directory is the sign that the database has been
    // built; GenerateConfigMenuButtons_E in config_page.cpp goes by the same file.
    if (FileExists(ts, (directory + "config").c_str())) {
      UsingConfiguration_E(&ts);
      CHECK_E_VOID(ts);
      // The connection is made only when the database information belongs to this thread's own
      // globals.
      if (info->owner == ts.globals) {
        ConnectToDatabase_E(ts);
        CHECK_E_VOID(ts);
      }
    }
  }
  AddTree_E(ts, "view");
  CHECK_E_VOID(ts);
}

}  // namespace

void GenerateCategoryAnnotationTable_E(ThreadStruct &ts, const PageDescriptor &page,
                                       ConfigCategory category) {
  ConfigStruct &c = *ts.config;
  AddAdminPageText_E(ts, "<table border=\"0\">\n");
  CHECK_E_VOID(ts);
  // Set afresh for each table, so that a section left in the globals by an earlier table does not
  // carry over.
  ts.globals->annotationSection = 7;
  if (category == kLogSourceCategory) {
    // Every submission of the page sets the two profile-wide switches to
    // false unless their boxes are ticked: the fields come before the boxes,
    // wherever the catalogue puts them, so that a ticked box wins.
    AddAdminPageText_E(ts,
                       "<input type=\"hidden\" value=\"false\" name=\"urefls\">\n"
                       "<input type=\"hidden\" value=\"false\" name=\"plss\">\n");
    CHECK_E_VOID(ts);
  }
  for (ConfigCommand *command : *c.optionTable) {
    if (command->GetCategory() != category || !command->IsActive()) continue;
    const sstring shortcut = command->GetShortcut();
    if (shortcut == "rfcf" || shortcut == "wtcf" || shortcut == "crg") continue;
    if (shortcut == "vi") {
      AddViewTree_E(ts);
    } else if (shortcut == "sf") {
      AddStatisticsFontsAnnotation_E(ts, page);
    } else if (shortcut == "lsu") {
      AddTree_E(ts, "logsource");
      CHECK_E_VOID(ts);
      // The button that turns one log source into several is offered only while there is exactly
      // one; with none, or with two or more, it is left out.
      if (c.logSources && c.logSources->size() == 1) {
        AddToCGIPageProcessed_E(ts,
                                "<input type=\"submit\" name=\"duplicate this {TREE_TYPE_LOG_SOURCE} (0)\" "
                                "value=\"{USE_MULTIPLE_LOG_SOURCES}\">\n");
        CHECK_E_VOID(ts);
      }
      // On the next request AddLogSourceExtras_E finds this button's name among the posted fields
      // and lists the files.
      AddToCGIPageProcessed_E(ts, "<input type=\"submit\" name=\"showmatches\" value=\"{SHOW_MATCHES}\">\n");
    } else {
      AddCommandAnnotation_E(ts, page, command);
      CHECK_E_VOID(ts);
      // Once a format other than "Other" is set, the options that follow lff in the catalogue are
      // not shown. The test must come after AddCommandAnnotation_E, which can itself fill in an
      // empty format from the detected ones. A format that is still empty also ends the loop.
      if (shortcut == "lff" && c.log_file_format != "Other") break;
    }
    CHECK_E_VOID(ts);
  }
  if (category == kDatabaseFieldsCategory) {
    OpenAnnotationSection_E(ts, 4);
    CHECK_E_VOID(ts);
    AddTree_E(ts, "dbfield");
  } else if (category == kXrefsCategory) {
    OpenAnnotationSection_E(ts, 4);
    CHECK_E_VOID(ts);
    AddCrossReferencingTable_E(ts);
  } else if (category == kLogFieldCategory) {
    OpenAnnotationSection_E(ts, 1);
    CHECK_E_VOID(ts);
    AddTree_E(ts, "logfield");
  } else if (category == kLogSourceCategory) {
    AddLogSourceExtras_E(ts);
  } else if (category == kFilterCategory) {
    // The filter tree stands outside any section: the open one is closed before it, and a new one
    // is opened after it for the table's end.
    CloseAnnotationSection_E(ts);
    CHECK_E_VOID(ts);
    AddTree_E(ts, "logfilter");
    CHECK_E_VOID(ts);
    OpenAnnotationSection_E(ts, 7);
  }
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "</table>\n");
  CHECK_E_VOID(ts);
}

// The order of the tests matters. The log format comes first, so that it gets its own control
// however many parameters it has; any other option with one parameter draws itself; only options
// with several parameters, or none, are told apart by shortcut or name.
void AddCommandAnnotation_E(ThreadStruct &ts, const PageDescriptor &page, ConfigCommand *command) {
  ConfigStruct &c = *ts.config;
  const sstring shortcut = command->GetShortcut();
  std::vector<ConfigVar *> &vars = command->GetVars();
  if (shortcut == "lff") {
    OpenAnnotationSection_E(ts, 7);
    CHECK_E_VOID(ts);
    AddLogFileFormatAnnotation_E(ts, page);
  } else if (vars.size() == 1) {
    vars[0]->AddAnnotation_E(ts, page, command);
  } else if (shortcut == "lfi") {
    return;
  } else if (shortcut == "ldv") {
    OpenAnnotationSection_E(ts, 6);
    CHECK_E_VOID(ts);
    AddColorTripleAnnotation_E(ts, page, shortcut, 0, ParameterValue(command, 0), ParameterValue(command, 1),
                               ParameterValue(command, 2));
  } else if (shortcut == "pcsc") {
    const long slice = ParameterValue(command, 0);
    // The first parameter is the slice number and the next three are its colour. With
    // max_pie_chart_slices at 6, slice 6 gets a control and slice 7 does not.
    if (slice > c.max_pie_chart_slices) return;
    OpenAnnotationSection_E(ts, 5);
    CHECK_E_VOID(ts);
    AddColorTripleAnnotation_E(ts, page, shortcut, slice, ParameterValue(command, 1),
                               ParameterValue(command, 2), ParameterValue(command, 3));
  } else if (EndsWith(command->GetName(), "_color")) {
    OpenAnnotationSection_E(ts, 5);
    CHECK_E_VOID(ts);
    AddColorTripleAnnotation_E(ts, page, shortcut, 0, ParameterValue(command, 0), ParameterValue(command, 1),
                               ParameterValue(command, 2));
  } else if (shortcut == "dfi" || shortcut == "crg" || shortcut == "lf" || shortcut == "lpf") {
    // These options are left out on purpose; without this branch they would show the
    // internal-error text below.
    return;
  } else {
    AddToCGIPageProcessed_E(ts, "<b>{INTERNAL_ERROR} {INTERNAL_CONTACT}<b><br>\n");
  }
  CHECK_E_VOID(ts);
}

void AddLogFileFormatAnnotation_E(ThreadStruct &ts, const PageDescriptor &) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  if (g.detectedLogFormats) {
    AddAdminPageText_E(
        ts, "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n<tr><td align=\"right\">\n");
    CHECK_E_VOID(ts);
    const sstring label = GetCommandLabel_E(ts, "lff");
    CHECK_E_VOID(ts);
    AddHelpOnLinkLabel_E(ts, "lff", label.c_str());
    CHECK_E_VOID(ts);
    AddAdminPageText_E(ts, ":&nbsp;</td><td><select name=\"lff\" onChange=\"this.form.submit();\">\n");
    CHECK_E_VOID(ts);
    const std::vector<LogFormatEntry *> &found = *g.detectedLogFormats;
    for (LogFormatEntry *entry : found) {
      const sstring name = AdminHTML_E(ts, entry->label);
      CHECK_E_VOID(ts);
      // The selection compares the raw labels, while the escaped name is what gets written. The
      // option has no value attribute, so the browser posts its text, which is the label again. A
      // change submits the form at once.
      AddAdminPageText_E(ts, sstring("<option") + (entry->label == c.log_file_format ? " selected" : "") +
                                 ">" + name + "</option>\n");
      CHECK_E_VOID(ts);
    }
    AddAdminPageText_E(ts, "</select>\n</td></tr>\n");
    CHECK_E_VOID(ts);
    // A browser shows the first entry when none is marked as selected, so taking the first
    // detected format keeps the configuration in step with what the user sees.
    if (c.log_file_format.empty() && !found.empty()) c.log_file_format = found.front()->label;
    if (!c.log_file_format.empty()) {
      GetLogFileFormat_E(ts, nullptr, false, false, false);
      CHECK_E_VOID(ts);
      CopyConfigToGlobals_E(ts);
      CHECK_E_VOID(ts);
    }
    // log_data_type is looked at only after the format has been loaded and copied above. The
    // second choice also needs a list of detected syslog formats.
    if (c.log_data_type == "syslog_required" && g.detectedSyslogFormats) {
      AddToCGIPageProcessed_E(ts,
                              "<tr><td align=\"right\">\n{SYSLOG_FORMAT_LABEL}:&nbsp;</td><td><select "
                              "name=\"cgionly_syslog\">\n");
      CHECK_E_VOID(ts);
      for (LogFormatEntry *entry : *g.detectedSyslogFormats) {
        const sstring name = AdminHTML_E(ts, entry->label);
        CHECK_E_VOID(ts);
        AddAdminPageText_E(ts, "<option>" + name + "</option>\n");
        CHECK_E_VOID(ts);
      }
      AddAdminPageText_E(ts, "</select>\n</td></tr>\n");
      CHECK_E_VOID(ts);
    }
    AddAdminPageText_E(ts, "</table>\n");
    CHECK_E_VOID(ts);
    return;
  }
  AddAdminPageText_E(ts, "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\n");
  CHECK_E_VOID(ts);
  // Without a detection the choices come from this function rather than from a list here. It runs
  // whether or not a format is set, while loading and the syslog choice need one.
  GetLogFileFormat_E(ts, nullptr, true, false, false);
  CHECK_E_VOID(ts);
  if (!c.log_file_format.empty()) {
    GetLogFileFormat_E(ts, nullptr, false, false, false);
    CHECK_E_VOID(ts);
    CopyConfigToGlobals_E(ts);
    CHECK_E_VOID(ts);
    if (c.log_data_type == "syslog_required") {
      GetLogFileFormat_E(ts, nullptr, true, false, true);
      CHECK_E_VOID(ts);
    }
  }
  AddAdminPageText_E(ts, "</table>\n");
  CHECK_E_VOID(ts);
}

void AddLogSourceExtras_E(ThreadStruct &ts) {
  if (GetCGIVar(ts, "showmatches").empty()) return;
  AddAdminPageText_E(ts, "<br>");
  CHECK_E_VOID(ts);
  PostConfigSetupLogSource_E(ts);
  CHECK_E_VOID(ts);
  LogSource *source = GetLogSource_E(ts, false);
  CHECK_E_VOID(ts);
  // Closes and deletes the log source on every way out, including the early returns after an
  // error, and accepts null. It is set up before Open_E, so a source that fails to open is
  // released as well.
  struct Owner {
    LogSource *source;
    ~Owner() {
      if (!source) return;
      source->Close();
      delete source;
    }
  } owner{source};
  source->Open_E();
  CHECK_E_VOID(ts);
  if (source->sourceNames.empty()) {
    AddToCGIPageProcessed_E(ts, "<br><b>{NO_MATCHING_FILES}</b><br>");
    CHECK_E_VOID(ts);
    return;
  }
  AddToCGIPageProcessed_E(ts, "<br><b>{MATCHING_FILES}</b>:<br><ul>");
  CHECK_E_VOID(ts);
  for (const sstring &name : source->sourceNames) {
    // File names can contain characters that mean something in HTML, so each is escaped before it
    // is written.
    const sstring shown = AdminHTML_E(ts, name);
    CHECK_E_VOID(ts);
    AddAdminPageText_E(ts, shown + "<br>");
    CHECK_E_VOID(ts);
  }
  AddAdminPageText_E(ts, "</ul>\n");
  CHECK_E_VOID(ts);
}
