/*
 * Holds the steps shared by requests that edit a profile's filters: checking that the request may
 * act, setting up the profile, saving the configuration to a temporary file and writing small
 * pieces of page. Authorisation comes before the rest. Preparation stores the temporary path in
 * the globals, and saving relies on finding it there.
 */
#include "admin/editor_common.h"

#include "admin/form_token.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "config/resident_configs.h"
#include "control/run.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/write_database.h"
#include "language/docs.h"
#include "net/net_trace.h"
#include "options/log_date_formats.h"
#include "options/post_config.h"
#include "server/add_to_cgi.h"

void AuthoriseEditor_E(ThreadStruct &ts) {
  AuthenticateWebRequest_E(ts);
  CHECK_E_VOID(ts);
  // Outside a web request there is no form to check, so authentication alone decides.
  if (!ts.globals->cgiRequest) return;
  if (ts.globals->requestMethod != "POST" || !FormTokenPresented(ts))
    RAISE_ERROR(ts, "{ERROR_FORM_TOKEN_REFUSED}");
}

sstring EditorConfigurationPath_E(ThreadStruct &ts) {
  const sstring &name = ts.config->config_name;
  // Both dividers are refused whatever the platform, so "a/b" and "a\b" fail alike and the name
  // cannot point into another directory.
  for (const char *divider : {"/", "\\"}) {
    if (name.contains(divider)) {
      SetLanguageModuleLocalVariable_E(ts, "PARAM1", divider);
      CHECK_E(ts, sstring());
      RAISE_ERROR(ts, "{ERROR_CONFIG_NAME_CONTAINS_DIVIDER}");
      return sstring();
    }
  }
  // The test for ".." looks anywhere in the name, so "a..b" is refused as well as "..".
  if (name.empty() || name.startsWith('.') || name.contains("..")) {
    RaisePlain(ts, "The profile name " + InertText(name) + " cannot name a file", __FILE__, __LINE__);
    return sstring();
  }
  sstring path = GetTempConfigFilename_E(ts, name);
  CHECK_E(ts, sstring());
  return path;
}

void PrepareEditor_E(ThreadStruct &ts, bool withFilters) {
  GlobalsStruct &g = *ts.globals;
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupDatabase_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupLog_E(ts);
  CHECK_E_VOID(ts);
  if (withFilters) {
    PostConfigSetupFilters_E(ts);
    CHECK_E_VOID(ts);
  }
  PostConfigSetupOutput_E(ts);
  CHECK_E_VOID(ts);
  UsingConfiguration_E(&ts);
  CHECK_E_VOID(ts);
  DatabaseInfo *info = GetDatabaseInfo(ts);
  if (info && info->owner == &g) {
    ConnectToDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
  g.currentConfigPathname = EditorConfigurationPath_E(ts);
  CHECK_E_VOID(ts);
  PostConfigSetupPages_E(ts);
  CHECK_E_VOID(ts);
}

void WriteEditorConfiguration_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  // Set before the file is written, so that the saved configuration already names the temporary
  // file as its source.
  ts.config->read_from_config_file = g.currentConfigPathname;
  const sstring word = EscapeForConfig_E(ts, g.currentConfigPathname);
  CHECK_E_VOID(ts);
  ReadConfigString_E(ts, "rfcf " + word, "(internal config switching rfcf 2)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  WriteConfigFile_E(ts, g.currentConfigPathname);
}

// Only the value is escaped; name goes into the tag as it stands and must be a plain field name.
void WriteHiddenField_E(ThreadStruct &ts, const char *name, const sstring &value) {
  const sstring escaped = EscapeForForm_E(ts, value);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<input type=\"hidden\" name=\"", name, "\" value=\"", escaped.c_str(), "\">\n");
}

void WriteEscaped_E(ThreadStruct &ts, const sstring &text) {
  const char *escaped = EscapeStringForHTML_E(ts, text.c_str());
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, escaped ? escaped : "");
}

sstring ExpandedText_E(ThreadStruct &ts, const char *reference) {
  const char *text = ProcessDocPage_E(ts, reference, true);
  CHECK_E(ts, sstring());
  return sstring(text ? text : "");
}

sstring ShownItemText_E(ThreadStruct &ts, const sstring &text) {
  static constexpr char kDefaultMarker[] = "{default}";
  // sizeof counts the terminating zero, hence the minus one: the marker has 9 characters.
  // "/products/{default}" has 19, so its first 10, "/products/", are kept and the note follows
  // after a space.
  constexpr unsigned long kMarkerLength = sizeof kDefaultMarker - 1;
  if (!text.endsWith(kDefaultMarker)) return text;
  const sstring note = ExpandedText_E(ts, "{DEFAULT_PAGE}");
  CHECK_E(ts, sstring());
  return text.substr(0, text.length() - kMarkerLength) + " " + note;
}
