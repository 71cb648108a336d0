// The post-configuration steps: run-time state derived from the option
// members after CopyConfigToGlobals_E.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/smalloc.h"
#include "core/string_ops_imp.h"
#include "core/thread_struct.h"
#include "options/derived_log_fields.h"
#include "options/field_roles.h"
#include "options/log_date_formats.h"
#include "options/options_hooks.h"
#include "options/parse_filters.h"
#include "options/post_config.h"

namespace {

// An empty path becomes "/", so a caller for whom empty means "not set" has to test for that
// first, as PostConfigSetupDirectories_E does with the server URL.
sstring WithSlash(const sstring &path) {
  return path.endsWith('/') ? path : path + "/";
}

// Without the hook this gives an empty string and raises no error, so a caller sees the same
// result as for a form variable that was not sent.
sstring FormVariable(ThreadStruct &ts, const char *name) {
  return hooks.GetCGIVar ? hooks.GetCGIVar(ts, name) : sstring();
}

// Whether this GlobalsStruct owns its DatabaseInfo (false without one).
bool OwnsDatabase_E(ThreadStruct &ts) {
  // The null test comes before the hook is required, so a run without a database never fails for
  // want of that hook. A false result can also mean an error, which is why callers check the error
  // state before they use the answer.
  if (!ts.globals->databaseInfo) return false;
  REQUIRE_OPTIONS_HOOK(ts, OwnsDatabaseInfo, "the statistics database", false);
  return optionsHooks.OwnsDatabaseInfo(*ts.globals);
}

// Replaces *slot by a new page descriptor parsed from text.  The new
// descriptor is in place while the text is parsed, so that "nofilters" in
// the apparent root itself stands for the true roots.
void ParseIntoNewDescriptor_E(ThreadStruct &ts, PageDescriptor *&slot, const sstring &text) {
  REQUIRE_OPTIONS_HOOK_VOID(ts, NewPageDescriptor_E, "statistics pages");
  DeleteThroughHook(slot);
  slot = optionsHooks.NewPageDescriptor_E(ts);
  // This check has to stand before *slot is dereferenced, since a failed creation may leave no
  // descriptor to parse into.
  CHECK_E_VOID(ts);
  ParseFilters_E(ts, *slot, text);
  CHECK_E_VOID(ts);
}

}  // namespace

// Reads the directory options again and derives the effective paths from them.
// PostConfigSetupLog_E calls this as well, so each step has to give the same result when it is
// repeated on members already filled in.
void PostConfigSetupDirectories_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  GlobalsStruct &globals = *ts.globals;

  c.statistics_server_directory = GetStringConfigVar_E(ts, "statistics_server_directory", 0);
  CHECK_E_VOID(ts);
  c.statistics_server_url = GetStringConfigVar_E(ts, "statistics_server_url", 0);
  CHECK_E_VOID(ts);
  c.log_analysis_info_directory = GetStringConfigVar_E(ts, "log_analysis_info_directory", 0);
  CHECK_E_VOID(ts);

  c.effectiveInfoDirectory = StandardizePathname(ts, c.log_analysis_info_directory);
  c.effectiveServerDirectory = StandardizePathname(ts, c.statistics_server_directory);
  if (!c.statistics_server_url.empty()) c.effectiveServerURL = WithSlash(c.statistics_server_url);

  sstring infoDirectory = GetLogAnalysisInfoDirectory();
  // Outside CGI mode the two configured server values are overridden, whatever they hold. With an
  // information directory of "/data/info/" the server directory becomes
  // "/data/info/WebServerRoot/".
  if (globals.notCGIMode) {
    c.effectiveServerURL = "/";
    c.effectiveServerDirectory = infoDirectory + "WebServerRoot/";
  }
  if (c.effectiveServerDirectory.empty()) c.effectiveServerDirectory = infoDirectory + "WebServerRoot/";

  if (c.cgi_directory.empty()) c.cgi_directory = "/cgi-bin/";
  // The default is filled in only while the member is empty, so a configured directory wins and a
  // repeated call keeps the first result. Without a configuration name there is nothing to tell
  // the databases apart, and the member stays empty.
  if (c.database_directory.empty() && !c.config_name.empty())
    c.database_directory = infoDirectory + "Databases/" + c.config_name;
  // The database is told its directory only now, after the default above has been applied; done
  // earlier, it could receive an empty path.
  if (globals.databaseInfo) {
    REQUIRE_OPTIONS_HOOK_VOID(ts, SetDatabaseDirectory_E, "the statistics database");
    optionsHooks.SetDatabaseDirectory_E(ts, *globals.databaseInfo, c.database_directory);
    CHECK_E_VOID(ts);
  }

  if (!c.server_root.empty() && c.server_root != "http:/" && c.server_root.endsWith('/'))
    c.server_root = c.server_root.substr(0, c.server_root.length() - 1);

  globals.tempImagesDirectoriesMade = false;

  if (globals.interactive) {
    // The names are joined without a separator, so both effective values must already end in a
    // slash here.
    globals.picturesDirectory = c.effectiveServerDirectory + "picts/";
    globals.picturesURL = c.effectiveServerURL + "picts/";
    // A directory that cannot be made is not an error here; the image code
    // reports it when it writes there.
    MakeDirectory_E(ts, c.effectiveServerDirectory.c_str(), false, c.server_directory_permissions);
    // The pictures directory lies inside the server directory, so it is made second.
    MakeDirectory_E(ts, globals.picturesDirectory.c_str(), false, c.server_directory_permissions);
  }
}

void PostConfigSetupMultithreading_E(ThreadStruct &ts) {
  // The option can only switch the flag off. When it is on, the flag keeps the value it had, so
  // multithreading found unavailable elsewhere is not turned back on.
  if (!ts.config->use_multithreading) multithreadingAvailable = false;
}

void PostConfigSetupSecurity_E(ThreadStruct &ts) {
  const sstring &mode = ts.config->security_mode;
  // The match is against whole words, so an empty or misspelt mode falls through to the error
  // instead of getting a default level of access.
  if (mode == "browse_and_modify" || mode == "browse_and_modify_limited" || mode == "browse_only") return;
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(mode));
  CHECK_E_VOID(ts);
  RAISE_ERROR(ts, "{ERROR_SECURITY_MODE}");
}

void PostConfigSetupNetworking_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  GlobalsStruct &globals = *ts.globals;
  // A configured name wins. Otherwise a name already present is kept, and the address is looked up
  // only when there is none or the placeholder "(uncomputed)" is still there.
  if (!c.server_hostname.empty()) {
    globals.serverHostname = c.server_hostname;
  } else if (globals.serverHostname.empty() || globals.serverHostname == "(uncomputed)") {
    REQUIRE_HOOK(ts, GetLocalIPNumber_E, "finding this computer's network address", );
    // The address goes through a local so that a failed look-up leaves globals.serverHostname as
    // it was.
    sstring address = hooks.GetLocalIPNumber_E(ts);
    CHECK_E_VOID(ts);
    globals.serverHostname = address;
  }
  // A web server passes HTTP_USER_AGENT to the CGI programs it starts, so its presence means that
  // another server is already handling the request.
  if (getenv("HTTP_USER_AGENT")) c.web_server_port = 0;
}

// Each value is stored only after its look-up has been checked, so a failure leaves the old one.
// PostConfigSetupDatabase_E tests interview_page, so this step has to run before it for that test
// to see the current page.
void PostConfigSetupInterviews_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  const char *interview = GetStringConfigVar_E(ts, "interview", 0);
  CHECK_E_VOID(ts);
  c.interview = interview;
  const char *page = GetStringConfigVar_E(ts, "interview_page", 0);
  CHECK_E_VOID(ts);
  c.interview_page = page;
}

void PostConfigSetupGraph_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  Vector3D &light = c.light_direction_vector;
  double length = std::sqrt(light.x * light.x + light.y * light.y + light.z * light.z);
  // A zero vector has no direction and would divide by zero below, so it gets a fixed unit vector.
  // Any other is scaled to length 1: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
  if (length == 0) {
    light = {-1, 0, 0};
  } else {
    light = {light.x / length, light.y / length, light.z / length};
  }

  // The pointer and the count are reset together before the allocation, so if that fails the chart
  // is left with an empty table and not with a pointer to freed memory.
  quarvel_free(c.pieChartColors);
  c.pieChartColors = nullptr;
  c.pieChartColorCount = 0;
  // The table holds what a chart can draw, never what the option asks.
  long slices = std::min(c.max_pie_chart_slices, ConfigStruct::kPieChartColourSlots - 1);
  // The table has one entry more than there are slices. With 5 slices it has 6 entries, and no
  // colour command can name the last one, because slice numbers stop at 5.
  unsigned long size = (slices + 1) * sizeof(CCColor);
  c.pieChartColors = static_cast<CCColor *>(quarvel_malloc_E(ts, size, "adding new pie chart color"));
  CHECK_E_VOID(ts);
  // Slices no colour line names stay black rather than undefined.
  memset(c.pieChartColors, 0, size);
  c.pieChartColorCount = slices + 1;

  if (!c.optionTable) return;
  std::vector<bool> named(static_cast<size_t>(c.pieChartColorCount), false);
  for (ConfigCommand *command : *c.optionTable) {
    if (!command || !command->IsActive() || command->GetCommandType() != kPieChartSliceColorCommandType)
      continue;
    std::vector<ConfigVar *> &vars = command->GetVars();
    // A usable command carries four values: the slice number and three colour components. Shorter
    // ones are skipped so that the indexing below stays in range.
    if (vars.size() < 4) continue;
    long slice = static_cast<ConfigLong *>(vars[0])->GetValue();
    // Slice numbers start at 1 and table indexes at 0. Numbers outside the table are ignored
    // without an error, and a later command for the same slice replaces an earlier one.
    if (slice < 1 || slice > slices) continue;
    c.pieChartColors[slice - 1] = {static_cast<uint8_t>(static_cast<ConfigLong *>(vars[1])->GetValue()),
                                   static_cast<uint8_t>(static_cast<ConfigLong *>(vars[2])->GetValue()),
                                   static_cast<uint8_t>(static_cast<ConfigLong *>(vars[3])->GetValue())};
    named[static_cast<size_t>(slice - 1)] = true;
  }
  // Slices past the named colours take the named ones again in turn.
  std::vector<CCColor> palette;
  for (long i = 0; i < c.pieChartColorCount; i++)
    if (named[static_cast<size_t>(i)]) palette.push_back(c.pieChartColors[i]);
  // With no named colour the whole table stays black; going on would take a remainder by zero.
  if (palette.empty()) return;
  // The palette is indexed by table position, not by a count of unnamed slices. With 6 entries and
  // only slices 1 and 2 named, indexes 2, 3, 4 and 5 take palette entries 0, 1, 0 and 1.
  for (long i = 0; i < c.pieChartColorCount; i++)
    if (!named[static_cast<size_t>(i)])
      c.pieChartColors[i] = palette[static_cast<size_t>(i) % palette.size()];
}

void PostConfigSetupDatabase_E(ThreadStruct &ts) {
  bool owner = OwnsDatabase_E(ts);
  CHECK_E_VOID(ts);
  // Without a database of its own this object skips everything below, including the log setup that
  // PostConfigSetupLog_E would do.
  if (!owner) return;

  if (ts.config->interview_page.empty()) {
    VerifyDatabaseFieldInfo_E(ts);
    CHECK_E_VOID(ts);
  }
  PostConfigSetupXrefs_E(ts);
  CHECK_E_VOID(ts);
  // This also runs PostConfigSetupDirectories_E, so the database directory is passed on again
  // here.
  PostConfigSetupLog_E(ts);
  CHECK_E_VOID(ts);

  if (FormVariable(ts, "cgionly_track_individual_hosts") == "t") {
    // The fields are set up before the host field is looked up by number; a negative number means
    // there is no host field and nothing to keep.
    SetupDatabaseFields_E(ts);
    CHECK_E_VOID(ts);
    long hostField = DBFieldNum(*ts.globals, kHostDBField);
    if (hostField >= 0) {
      REQUIRE_OPTIONS_HOOK_VOID(ts, NewDatabaseFieldList, "the statistics database");
      std::unique_ptr<DatabaseFieldList> fields(optionsHooks.NewDatabaseFieldList(ts));
      CHECK_E_VOID(ts);
      if (fields) fields->KeepEveryLevel(hostField);
    }
  }
}

void PostConfigSetupXrefs_E(ThreadStruct &ts) {
  bool owner = OwnsDatabase_E(ts);
  CHECK_E_VOID(ts);
  if (!owner) return;
  REQUIRE_OPTIONS_HOOK_VOID(ts, FormXrefPairsPresent, "cross-reference groups");
  // Without cross-reference pairs in the form the existing groups are left untouched, and the hook
  // that builds them is not required.
  if (!optionsHooks.FormXrefPairsPresent(*ts.globals)) return;
  REQUIRE_OPTIONS_HOOK_VOID(ts, BuildXrefGroupsFromCGI_E, "cross-reference groups");
  optionsHooks.BuildXrefGroupsFromCGI_E(ts);
  CHECK_E_VOID(ts);
}

// Nothing is derived here: PostConfigSetupPages_E parses c.filters into c.pageFilter.
void PostConfigSetupFilters_E(ThreadStruct &) {}

void PostConfigSetupOutput_E(ThreadStruct &ts) {
  GlobalsStruct &globals = *ts.globals;
  std::ostream *current = globals.currentOutputStream;
  // Any stream other than the run's own and std::cout is owned here and deleted. The pointer is
  // then reset to the run's stream, so a second call finds nothing to delete.
  if (current && current != globals.runOutputStream && current != &std::cout) delete current;
  globals.currentOutputStream = globals.runOutputStream;
}

void PostConfigSetupPages_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  GlobalsStruct &globals = *ts.globals;

  if (globals.databaseInfo) {
    REQUIRE_CONFIG_HOOK_VOID(ts, DatabaseInitialized, "the statistics database");
    if (!configHooks.DatabaseInitialized(globals.databaseInfo)) {
      REQUIRE_CONFIG_HOOK_VOID(ts, InitializeDatabase_E, "the statistics database");
      configHooks.InitializeDatabase_E(ts);
      CHECK_E_VOID(ts);
    }
  }

  // The apparent root is parsed first, so that its descriptor is already in place when c.filters
  // is parsed.
  ParseIntoNewDescriptor_E(ts, c.apparentRootFilter, c.apparent_statistics_root);
  CHECK_E_VOID(ts);
  ParseIntoNewDescriptor_E(ts, c.pageFilter, c.filters);
  CHECK_E_VOID(ts);

  // A "view" request naming an item limits every field that holds the item
  // to it; the view of the last such field becomes the active one.
  sstring item = globals.pageItemName;
  if (item.empty()) return;
  REQUIRE_OPTIONS_HOOK_VOID(ts, NewPageFilterTarget, "statistics pages");
  std::unique_ptr<PageFilterTarget> target(optionsHooks.NewPageFilterTarget(ts, *c.pageFilter));
  CHECK_E_VOID(ts);
  long fields = target->NumDatabaseFields();
  for (long field = 0; field < fields; field++) {
    bool exists = target->ItemExists_E(ts, field, item);
    CHECK_E_VOID(ts);
    if (!exists) continue;
    unsigned long number = target->GetNumFromItem_E(ts, field, item);
    CHECK_E_VOID(ts);
    target->LimitToItem_E(ts, field, number);
    CHECK_E_VOID(ts);
    char view[32];
    // Views are numbered from 1 and fields from 0, so field 3 gives view "4" and the setting "asv
    // 4". The buffer has room for any 64-bit number.
    snprintf(view, sizeof view, "%ld", field + 1);
    c.active_statistics_view = view;
    ReadConfigString_E(ts, sstring("asv ") + view, "setting asv from limit", ConfigTypeInternal);
    CHECK_E_VOID(ts);
  }
}

// Turns a short mode word into its full name, accepts a full name as it is and raises an error for
// the rest. For "ud" the member becomes "update_database" and "cm update_database" is read as an
// internal setting.
void PostConfigSetupConfigMode_E(ThreadStruct &ts) {
  static const struct {
    const char *word;
    const char *mode;
  } abbreviations[] = {
      {"createdatabase", "create_database"},
      {"cd", "create_database"},
      {"updatedatabase", "update_database"},
      {"ud", "update_database"},
      {"ed", "expire_database"},
      {"c61d", "convert_61_database"},
      {"expiredatabase", "expire_database"},
      {"convert61database", "convert_61_database"},
      {"vs", "view_statistics"},
      {"viewstatistics", "view_statistics"},
      {"browsedatabase", "view_statistics"},
      {"browselog", "view_statistics"},
      {"ghf", "generate_html_files"},
      {"generatehtmlfiles", "generate_html_files"},
      {"svbe", "send_view_by_email"},
      {"evt", "export_view_table"},
  };
  // Each mode in the table above has to be listed here too, because a later call sees the
  // rewritten name and finds it only in this list. The empty entry makes an unset mode valid.
  static const char *const fullNames[] = {
      "",
      "create_database",
      "update_database",
      "expire_database",
      "convert_61_database",
      "view_statistics",
      "generate_html_files",
      "send_view_by_email",
      "export_view_table",
  };

  ConfigStruct &c = *ts.config;
  for (const auto &abbreviation : abbreviations) {
    if (c.configuration_mode != abbreviation.word) continue;
    c.configuration_mode = abbreviation.mode;
    ReadConfigString_E(ts, sstring("cm ") + abbreviation.mode, "updating configuration_mode",
                       ConfigTypeInternal);
    CHECK_E_VOID(ts);
    return;
  }
  for (const char *name : fullNames)
    if (c.configuration_mode == name) return;
  SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(c.configuration_mode));
  CHECK_E_VOID(ts);
  RAISE_ERROR(ts, "{ERROR_CONFIG_MODE}");
}

void PostConfigSetupLogSource_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  bool regexp = c.use_regular_expressions_for_log_source != 0;
  bool recurse = c.process_log_source_subdirectories != 0;
  // With both options off, or no log sources, the hook is not required and the sources are not
  // touched.
  if (!regexp && !recurse) return;
  if (!c.logSources || c.logSources->empty()) return;
  REQUIRE_OPTIONS_HOOK_VOID(ts, MarkLogSources, "reading logs");
  optionsHooks.MarkLogSources(ts, regexp, recurse);
  CHECK_E_VOID(ts);
}

void PostConfigSetupLog_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  GlobalsStruct &globals = *ts.globals;

  PostConfigSetupDirectories_E(ts);
  CHECK_E_VOID(ts);
  globals.defaultLogDateYear = DefaultLogDateYear(c.default_log_date_year);

  sstring dateWord = GetStringConfigVar_E(ts, "log_date_format", 0);
  CHECK_E_VOID(ts);
  long dateCode = LogDateFormatCode(dateWord);
  // A negative code marks an unknown word. The member is written only after this test, so a bad
  // word leaves the previous code in place; the time format below works the same way.
  if (dateCode < 0) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(dateWord));
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, "{ERROR_LOG_DATE_FORMAT}");
    return;
  }
  c.logDateFormatCode = dateCode;

  sstring timeWord = GetStringConfigVar_E(ts, "log_time_format", 0);
  CHECK_E_VOID(ts);
  long timeCode = LogTimeFormatCode(timeWord);
  if (timeCode < 0) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(timeWord));
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, "{ERROR_LOG_TIME_FORMAT}");
    return;
  }
  c.logTimeFormatCode = timeCode;

  // Display names of log fields the dictionary does not know: the name
  // itself and its capitalised form.  Field names come from configuration
  // text and are made inert for the expander.
  if (c.logFields && !c.logFields->empty()) {
    REQUIRE_CONFIG_HOOK_VOID(ts, LogFieldName, "reading log formats");
    REQUIRE_CONFIG_HOOK_VOID(ts, VariableDefined_E, kDictionaryCapability);
    for (LogFieldInfo *field : *c.logFields) {
      if (!field) continue;
      sstring name = configHooks.LogFieldName(field);
      sstring inert = InertText(name);
      // The key is built from the raw name, while the stored value uses the inert one. A field
      // "abc" gets FIELD_NAME_abc and FIELD_DESCRIPTION_abc, each only if it is not yet defined,
      // so existing dictionary texts are kept.
      sstring nameKey = sstring("FIELD_NAME_") + name;
      bool defined = configHooks.VariableDefined_E(ts, nameKey);
      CHECK_E_VOID(ts);
      if (!defined) {
        SetLanguageModuleLocalVariable_E(ts, nameKey, inert);
        CHECK_E_VOID(ts);
      }
      sstring descriptionKey = sstring("FIELD_DESCRIPTION_") + name;
      defined = configHooks.VariableDefined_E(ts, descriptionKey);
      CHECK_E_VOID(ts);
      if (!defined) {
        // The braces are meant to be expanded, so only the name inside them is made inert; an
        // inert form of the whole text would lose the capitalising.
        SetLanguageModuleLocalVariable_E(ts, descriptionKey, sstring("{CAPITALIZE:") + inert + "}");
        CHECK_E_VOID(ts);
      }
    }
  }

  // The members are references into the configuration, so the loop below reads the options and
  // writes the resulting times directly.
  struct {
    const sstring &text;
    int64_t &time;
  } rejections[] = {{c.reject_entries_before, c.rejectEntriesBeforeTime},
                    {c.reject_entries_after, c.rejectEntriesAfterTime}};
  for (auto &rejection : rejections) {
    // The escape conversion works in place, so it gets a copy and the option text stays as
    // configured. The extra byte takes the terminating NUL, which also keeps the buffer non-empty
    // for an empty option.
    std::vector<char> decoded(rejection.text.c_str(), rejection.text.c_str() + rejection.text.length() + 1);
    ConvertEscapeSequences(decoded.data());
    int64_t seconds = DateTimeToTimeT_E(ts, decoded.data());
    CHECK_E_VOID(ts);
    // Negative results are stored as 0 for both limits, so a stored time is never below zero.
    rejection.time = seconds < 0 ? 0 : seconds;
  }
}
