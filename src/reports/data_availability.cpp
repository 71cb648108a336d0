/*
 * Handles tables whose data the database cannot supply under the current filters, from the notice
 * to the rebuild that makes the data available. GenerateDataNotAvailable_E writes a notice box
 * into the page, or during an export only notes the field names in ts, where
 * ExportedTablesComplete_E later turns them into warnings or an error. For an administrator the
 * box carries a form whose hidden inputs name pairs of field numbers. MakeDataAvailable_E takes
 * that form back, checks it in full, and only then changes the profile and issues the rebuild
 * command.
 */
#include "reports/data_availability.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/field_lookups.h"
#include "config/read_config_file.h"
#include "config/write_config.h"
#include "control/control_hooks.h"
#include "control/run.h"
#include "control/run_flags.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "database/database_info.h"
#include "database/xref_group.h"
#include "language/docs.h"
#include "options/post_config.h"
#include "reports/page_descriptor.h"
#include "reports/page_fonts.h"
#include "reports/report_hooks.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "server/page_buffer.h"

namespace {

// Shared by the form writer and MakeDataAvailable_E, which finds the pairs by this prefix and cuts
// it off, so both sides must keep using the same text.
constexpr const char kPairPrefix[] = "cgionly_xrefneeded_";

// The limit test can set the error in ts, so callers check for an error before they use the
// result.
bool Filtered_E(const PageDescriptor &page, long f) {
  return page.GetFieldLimit(f)->IsLimited_E(false);
}

// Reads "a_b" into two field numbers of the profile.
bool ReadPair(const sstring &suffix, long fields, long &a, long &b) {
  // The digit tests come before each strtol because strtol itself would accept leading blanks and
  // a sign. With 10 fields "3_7" gives 3 and 7, while "3_", "3_7x" and "3_12" are refused. A
  // number too large for long is clamped by strtol and then fails the range test.
  const char *text = suffix.c_str();
  char *end = nullptr;
  if (*text < '0' || *text > '9') return false;
  a = std::strtol(text, &end, 10);
  if (*end != '_' || end[1] < '0' || end[1] > '9') return false;
  b = std::strtol(end + 1, &end, 10);
  return *end == '\0' && a >= 0 && b >= 0 && a < fields && b < fields;
}

// Works from two sources: the names shown to the reader come from the limits of page, the hidden
// pairs from the limits of ts.config->pageFilter. The table's field belongs to both lists whether
// or not it is filtered.
void WriteAdministratorForm_E(ThreadStruct &ts, const PageDescriptor &page, long field) {
  AddToCGIPageProcessed_E(ts, "{DATA_NOT_AVAILABLE_TEXT_ADMIN1}\n");
  CHECK_E_VOID(ts);
  const long fields = page.NumFields();
  sstring names;
  bool tableFieldFiltered = false;
  for (long f = 0; f < fields; f++) {
    bool filtered = Filtered_E(page, f);
    CHECK_E_VOID(ts);
    if (!filtered) continue;
    if (f == field) tableFieldFiltered = true;
    sstring name = GetFieldNameFromDBFieldNum_E(ts, f);
    CHECK_E_VOID(ts);
    if (!names.empty()) names += ", ";
    names += EscapeForForm_E(ts, name);
    CHECK_E_VOID(ts);
  }
  // The table's field was not met among the filtered ones, so it is appended here; otherwise it
  // would be named twice.
  if (!tableFieldFiltered) {
    sstring name = GetFieldNameFromDBFieldNum_E(ts, field);
    CHECK_E_VOID(ts);
    if (!names.empty()) names += ", ";
    names += EscapeForForm_E(ts, name);
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, names.c_str());
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{DATA_NOT_AVAILABLE_TEXT_ADMIN2}\n");
  CHECK_E_VOID(ts);

  // The fields to cross-reference: those the configuration filters, and the
  // table's field.
  std::vector<long> needed;
  // May be null, and may have fewer fields than page, hence both tests before a limit is looked
  // up. Without it only the table's field is needed and no pair is written.
  const PageDescriptor *current = ts.config->pageFilter;
  for (long f = 0; f < fields; f++) {
    bool filtered = f == field;
    if (!filtered && current && f < current->NumFields()) {
      filtered = Filtered_E(*current, f);
      CHECK_E_VOID(ts);
    }
    if (filtered) needed.push_back(f);
  }
  // Each pair is written in both orders: needed fields 2, 5 and 7 give the six inputs 2_5, 2_7,
  // 5_2, 5_7, 7_2 and 7_5.
  for (long a : needed) {
    for (long b : needed) {
      if (a == b) continue;
      std::string line = std::string("<input type=\"hidden\" name=\"") + kPairPrefix + std::to_string(a) +
                         "_" + std::to_string(b) + "\" value=\"t\">\n";
      AddToCGIPage_E(ts, line.c_str());
      CHECK_E_VOID(ts);
    }
  }
  // MakeDataAvailable_E refuses a post without a valid form token, so the field has to be written
  // inside this form.
  REQUIRE_SEAM(ts, reportHooks.WriteFormTokenField_E, kFormTokenCapability, );
  reportHooks.WriteFormTokenField_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<p align=\"center\">\n",
                 "<input type=\"checkbox\" name=\"cgionly_verifymakedataavailable\" value=\"t\">");
  CHECK_E_VOID(ts);
  // The button's own variable in the request means the form was already submitted and the box is
  // being drawn again, so the checkbox label is put in bold red.
  const bool pressedUnticked = !GetCGIVar(ts, "cgionly_makedataavailable").empty();
  if (pressedUnticked) AddToCGIPage_E(ts, "<font color=\"#ff0000\"><b>");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{MAKE_DATA_AVAILABLE_CHECKBOX}<br>\n");
  CHECK_E_VOID(ts);
  if (pressedUnticked) AddToCGIPage_E(ts, "</b></font>");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</p>\n", "<p align=\"center\">\n");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(
      ts, "<input type=\"submit\" name=\"cgionly_makedataavailable\" value=\"{MAKE_DATA_AVAILABLE}\">\n");
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</p>\n");
  CHECK_E_VOID(ts);
}

}  // namespace

void GenerateDataNotAvailable_E(ThreadStruct &ts, const PageDescriptor &page, long field) {
  if (field < 0 || field >= page.NumFields()) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // An exported table has no page to show the notice on: the export leaves
  // the table out and names its fields (ExportedTablesComplete_E).
  if (ts.exportPageBuffer) {
    // The table's field leads the list and the loop skips it, so it is named once even when it is
    // filtered too.
    sstring names = GetFieldNameFromDBFieldNum_E(ts, field);
    CHECK_E_VOID(ts);
    for (long f = 0; f < page.NumFields(); f++) {
      if (f == field || !Filtered_E(page, f)) continue;
      const sstring name = GetFieldNameFromDBFieldNum_E(ts, f);
      CHECK_E_VOID(ts);
      names += ", " + name;
    }
    ts.exportTablesNotAvailable.push_back(names);
    return;
  }
  AddToCGIPage_E(ts, "<br><hr width=\"400\">\n", "<table border=\"0\" width=\"400\" align=\"center\">\n",
                 "<tr><td align=\"center\">\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeLabel);
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "<font size=\"+2\" color=\"#ff0000\">{DATA_NOT_AVAILABLE_TITLE}</font>\n");
  CHECK_E_VOID(ts);
  AddFontEndToCGIPage_E(ts, TextTypeLabel);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr>", "<tr><td>\n");
  CHECK_E_VOID(ts);
  AddFontStartToCGIPage_E(ts, TextTypeText);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<br>\n");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, "{DATA_NOT_AVAILABLE_TEXT_USER}<p>\n");
  CHECK_E_VOID(ts);
  if (ts.isAdministrator) {
    WriteAdministratorForm_E(ts, page, field);
    CHECK_E_VOID(ts);
  }
  AddFontEndToCGIPage_E(ts, TextTypeText);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td></tr>", "</table>\n", "<hr width=\"400\"><br><br>\n");
  CHECK_E_VOID(ts);
}

void ExportedTablesComplete_E(ThreadStruct &ts, const PageBuffer &exported, std::string *warnings) {
  std::vector<sstring> left;
  // Swapping empties the notes in ts before anything can fail, so an early return leaves none
  // behind for a later export.
  left.swap(ts.exportTablesNotAvailable);
  if (left.empty()) return;
  // Nothing at all could be exported: rather than an empty export that
  // looks like success, the export fails and says why.
  if (exported.Length() == 0) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_FILTER_NOT_IN_ANY_CROSS_REFERENCE_GROUP}", left.front());
    return;
  }
  for (const sstring &names : left) {
    // The text processed below reads PARAM1, so it is set anew for each table before the warning
    // is expanded.
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(names));
    CHECK_E_VOID(ts);
    const char *text = ProcessDocPage_E(ts, "{WARNING_EXPORTED_TABLE_NOT_AVAILABLE}");
    CHECK_E_VOID(ts);
    if (warnings)
      *warnings += text;
    else
      WriteRunMessage(ts, OutputTypeErrors, text);
  }
}

void MakeDataAvailable_E(ThreadStruct &ts) {
  REQUIRE_SEAM(ts, controlHooks.AuthenticateUser_E, "request authentication", );
  // Must run before ts.isAdministrator is read below.
  controlHooks.AuthenticateUser_E(ts);
  CHECK_E_VOID(ts);
  GlobalsStruct &globals = *ts.globals;
  // A missing tick is no error: the function returns with nothing changed.
  if (!ts.isAdministrator || GetCGIVar(ts, "cgionly_verifymakedataavailable") != "t") return;
  // Only the form itself: posted, with this request's token.
  if (globals.requestMethod != "POST") return;
  REQUIRE_SEAM(ts, controlHooks.FormTokenPresented, "the form token check", );
  if (!controlHooks.FormTokenPresented(ts)) {
    RAISE_ERROR(ts, "{ERROR_FORM_TOKEN_REFUSED}");
    return;
  }
  // Every posted pair must name two fields of the profile before anything
  // changes.
  const long fields = NumDatabaseFields(ts);
  std::vector<std::pair<long, long>> pairs;
  if (!globals.cgiVariables) return;
  for (const auto &[name, value] : *globals.cgiVariables) {
    if (!name.startsWith(kPairPrefix)) continue;
    long a = 0, b = 0;
    // For "cgionly_xrefneeded_3_7" the part passed on is "3_7"; the 1 taken off sizeof is the
    // terminating zero.
    if (!ReadPair(name.substr(sizeof(kPairPrefix) - 1), fields, a, b)) {
      RAISE_ERROR(ts, "{ERROR_XREF_FIELD_NOT_IN_PROFILE}");
      return;
    }
    // A pair with an empty value still has to be valid, but is not marked.
    if (!value.empty()) pairs.push_back({a, b});
  }

  // The profile's name as the option holds it: the form posts the page's
  // temporary configuration, read before the options are copied again.
  const char *named = GetStringConfigVar_E(ts, "config_name", 0);
  CHECK_E_VOID(ts);
  const sstring profile = named && *named ? sstring(named) : ts.config->config_name;
  sstring saved;
  // The options in force are captured as text before the two calls below replace them, and are
  // kept in ts.savedViewingOptions.
  GetTotalConfigString_E(ts, false, false, false, false, false, saved);
  CHECK_E_VOID(ts);
  ts.savedViewingOptions = saved;
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  // The profile is read again from its file, so the pairs are added to its stored settings before
  // it is written back.
  ReadConfigFile_E(ts, profile, ConfigTypeFile);
  CHECK_E_VOID(ts);
  ResetXrefGroups_E(ts);
  CHECK_E_VOID(ts);
  // The marks are set after the groups are reset and before they are built, since the build works
  // from the marked pairs.
  for (const auto &[a, b] : pairs) SetXreffed(ts, a, b, true);
  BuildXrefGroupsFromXrefsArray_E(ts);
  CHECK_E_VOID(ts);
  WriteConfigFile_E(ts, profile);
  CHECK_E_VOID(ts);
  // Set before the command below is read. Both follow the write of the profile, so the rebuild
  // command does not end up in the file.
  ViewAfterBuild(globals) = 1;
  ReadConfigString_E(ts, "i \"\" ip \"\" cm createdatabase", "(internal handling rebuilddb)",
                     ConfigTypeInternal);
  CHECK_E_VOID(ts);
}
