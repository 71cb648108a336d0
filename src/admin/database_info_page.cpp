/*
 * Builds the administrator's HTML page of facts about one profile, and the table inside it, which
 * can also show the result of a log scan. The page function authenticates first, derives the
 * profile's settings, runs a scan if one is asked for, and only then writes the page around the
 * table. Rows go through one writer that expands labels but inserts values as they stand, so text
 * from the profile, the logs or the database is made ready as HTML beforehand. Failures travel in
 * the error state of ts; a few places clear it, so that an unreadable date or log source does not
 * end the page.
 */
#include "admin/database_info_page.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "admin/config_page.h"
#include "admin/log_source_scan.h"
#include "admin/password.h"
#include "admin/startup.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "database/database.h"
#include "database/database_info.h"
#include "database/hits.h"
#include "database/integer_lists.h"
#include "database/itemnums.h"
#include "database/write_database.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "logsource/log_source.h"
#include "options/field_roles.h"
#include "options/log_date_formats.h"
#include "options/post_config.h"
#include "processing/read_log.h"
#include "server/add_to_cgi.h"
#include "server/cgi_post_query.h"
#include "tables/help_links.h"
#include "tables/make_link.h"
#include "tables/row_labels.h"

namespace {

// Stands in for a value that cannot be found out. It holds nothing that needs escaping, so it can
// go straight into a row.
constexpr const char kNone[] = "-";

sstring Decimal(uint64_t value) {
  return std::to_string(value).c_str();
}

sstring ByteSize(ThreadStruct &ts, double bytes) {
  return HitsOrBytes(ts, false, bytes, false, false, false, false);
}

// The count comes from an optional hook. Without it the count is 0, so the loops over the fields
// do not run and the row of field names shows the dash.
long NumFields(ThreadStruct &ts) {
  return configHooks.NumDatabaseFields ? configHooks.NumDatabaseFields(*ts.globals) : 0;
}

// The name is returned unescaped, and empty when the hook is not installed; callers prepare it for
// the place it goes to.
sstring FieldName(ThreadStruct &ts, long field) {
  return configHooks.DatabaseFieldName ? configHooks.DatabaseFieldName(ts, field) : sstring();
}

// Writes the rows that a scan puts above the profile's own: the files, the entry counts, then one
// row for each database field with its depth and a sample. The field rows share one label, and
// FIELD is set anew on each turn, so a row has to be written before the next turn changes the
// variable.
void ScanRows_E(ThreadStruct &ts, const ScanLogInfo &scan) {
  // The file names are escaped one by one; the "<br>" between them stays.
  std::vector<sstring> files;
  SplitOnDivider(&files, scan.scannedFiles.c_str(), "<br>");
  sstring names;
  for (const sstring &file : files) {
    names += (names.empty() ? "" : "<br>") + AdminHTML_E(ts, file);
    CHECK_E_VOID(ts);
  }
  AddDatabaseInfoRow_E(ts, "{SCAN_LOG_FILES}", names);
  CHECK_E_VOID(ts);
  AddDatabaseInfoRow_E(ts, "{SCAN_LOG_ENTRIES}", Decimal(scan.entriesProcessed));
  CHECK_E_VOID(ts);
  AddDatabaseInfoRow_E(ts, "{SCAN_LOG_ENTRIES_ACCEPTED}", Decimal(scan.entriesAccepted));
  CHECK_E_VOID(ts);
  const long fields = NumFields(ts);
  for (long field = 0; field < fields; field++) {
    const sstring fieldName = FieldName(ts, field);
    SetLanguageModuleLocalVariable_E(ts, "FIELD", InertText(fieldName));
    CHECK_E_VOID(ts);
    // A field of the profile's own has no label in the dictionary: its
    // name stands for it.
    const sstring labelKey = "FIELD_NAME_" + fieldName;
    // For a field named "size" the key is FIELD_NAME_size. Only a missing key is filled in, so a
    // label that the dictionary does have is not overwritten by the raw name.
    const bool labelled = VariableDefined_E(ts, labelKey);
    CHECK_E_VOID(ts);
    if (!labelled) {
      SetLanguageModuleLocalVariable_E(ts, labelKey, InertText(AdminHTML_E(ts, fieldName)));
      CHECK_E_VOID(ts);
    }
    // The scan's vectors may be shorter than the field list, so each index is tested first. With
    // five fields and three stored depths, fields 3 and 4 show depth 0, and a field without a
    // stored sample shows an empty one.
    const unsigned long at = static_cast<unsigned long>(field);
    const long depth = at < scan.maxFieldDepth.size() ? scan.maxFieldDepth[at] : 0;
    const sstring sample =
        at < scan.depthSample.size() ? ItemName(ts, field, scan.depthSample[at]) : sstring();
    // A long sample is wrapped into lines as table labels are, each line
    // escaped after the cut so no character reference is split.
    const sstring wrapped = WrapLabelForHTML_E(ts, sample);
    CHECK_E_VOID(ts);
    const sstring value = sstring(std::to_string(depth).c_str()) + "&nbsp;&nbsp;(" + wrapped + ")";
    AddDatabaseInfoRow_E(ts, "{SCAN_LOG_FIELD_DEPTH}", value);
    CHECK_E_VOID(ts);
  }
  // A rule across both columns divides the scan's rows from the profile's rows that follow.
  AddAdminPageText_E(ts, "<tr><td colspan=2><hr></td></tr>\n");
  CHECK_E_VOID(ts);
}

// The earliest and latest bottom-level items of the date/time field.
void DateRows_E(ThreadStruct &ts, DatabaseInfo &info) {
  GlobalsStruct &g = *ts.globals;
  // When these globals own the database information, the request has to connect the database
  // itself before the item tables are read. Information owned by other globals is used as it
  // stands.
  if (info.owner == &g) {
    ConnectToDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
  const long field = DBFieldNum(g, kDateTimeDBField);
  // Without a date/time field or an item table for it, both rows are left out. That differs from a
  // field that exists but holds no usable date, which gets two rows with dashes.
  if (field < 0 || static_cast<unsigned long>(field) >= info.itemTables.size()) return;
  const uint32_t root = GetRoot_E(ts, field, true);
  CHECK_E_VOID(ts);
  const uint32_t count = NumItems(ts, field);
  // A missing list means that no item is known to have subitems; the loop then passes over the
  // root alone and tries the others as dates.
  IntegerLists *subitems =
      static_cast<unsigned long>(field) < info.subitemLists.size() ? info.subitemLists[field] : nullptr;
  sstring earliest, latest;
  int64_t earliestTime = 0, latestTime = 0;
  bool any = false;
  for (uint32_t item = 1; item <= count; item++) {
    // Item numbers start at 1 and include count. Only leaves are compared: if 1 is the root and 2
    // the parent of 3 and 4, then 3 and 4 are left.
    if (item == root || (subitems && subitems->StoredLength(item) > 0)) continue;
    const char *text = GetItemFromNum_E(ts, field, item);
    CHECK_E_VOID(ts);
    if (!text || !*text) continue;
    const int64_t time = DateTimeToTimeT_E(ts, text);
    // An item whose text does not parse as a date is passed over. Without the reset, the leftover
    // error would make the next check give up the whole table.
    if (ts.errorOccurred) {
      ResetErrorStream(ts);
      continue;
    }
    // The flag, not a time of 0, marks the first date found, so the initial zeros never take part.
    // For the times 50, 20, 70 the earliest goes 50, 20 and the latest 50, 70. Of two equal times
    // the item met first is kept.
    if (!any || time < earliestTime) {
      earliestTime = time;
      earliest = text;
    }
    if (!any || time > latestTime) {
      latestTime = time;
      latest = text;
    }
    any = true;
  }
  const sstring first = AdminHTML_E(ts, ItemName(ts, field, earliest));
  CHECK_E_VOID(ts);
  const sstring last = AdminHTML_E(ts, ItemName(ts, field, latest));
  CHECK_E_VOID(ts);
  AddDatabaseInfoRow_E(ts, "{OVERVIEW_EARLIEST_ENTRY_LABEL}", any ? first : sstring(kNone));
  CHECK_E_VOID(ts);
  AddDatabaseInfoRow_E(ts, "{OVERVIEW_LATEST_ENTRY_LABEL}", any ? last : sstring(kNone));
  CHECK_E_VOID(ts);
}

// The newest modification time of the profile's log source, "-" when the
// profile has none or it cannot tell.
sstring LogSourceModified(ThreadStruct &ts) {
  PostConfigSetupLogSource_E(ts);
  // Setting up the log source may fail while the rest of the profile is usable. The error is
  // cleared here, so the failure costs one dash and the remaining rows are still written.
  if (ts.errorOccurred) {
    ResetErrorStream(ts);
    return kNone;
  }
  // The pointer owns the source, so it is deleted on each of the returns below.
  std::unique_ptr<LogSource> source(GetLogSource_E(ts, false));
  if (ts.errorOccurred || !source) {
    ResetErrorStream(ts);
    return kNone;
  }
  const int64_t modified = source->LatestModificationTime_E();
  // Zero or a negative time counts as unknown, so it is not shown as a date around 1970.
  if (ts.errorOccurred || modified <= 0) {
    ResetErrorStream(ts);
    return kNone;
  }
  const time_t clock = static_cast<time_t>(modified);
  // localtime_r fills this local structure instead of a buffer shared between threads. A result
  // looks like 05/Mar/2024 14:07:09, which is 20 characters and fits the array; strftime returns 0
  // when the text does not fit, and the dash is shown.
  struct tm local;
  char text[64];
  if (!localtime_r(&clock, &local) || !strftime(text, sizeof text, "%d/%b/%Y %H:%M:%S", &local)) return kNone;
  return text;
}

void SizeRows_E(ThreadStruct &ts, DatabaseInfo &info) {
  // The segments have to be made before they can be walked, and this is done only once for the
  // same information.
  if (!info.segmentsMade) {
    CreateAllDatabases_E(ts);
    CHECK_E_VOID(ts);
  }
  double total = 0, resident = 0;
  for (std::vector<Database *> &group : info.segments) {
    for (Database *segment : group) {
      if (!segment) continue;
      FILE *file = std::fopen(segment->pathname.c_str(), "rb");
      // Unlike an unreadable log source, a segment file that cannot be opened is raised as an
      // error, and the table ends there.
      if (!file) {
        SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(segment->pathname));
        CHECK_E_VOID(ts);
        RAISE_ERROR(ts, "{ERROR_READ_DB_FILE}");
        return;
      }
      segment->LoadHeaderFromDisk_E(ts, file);
      // The file is closed before the error check, so a header that fails to load does not leave
      // it open.
      std::fclose(file);
      CHECK_E_VOID(ts);
      // The size is that of all slots, filled or not: 1000 slots of 40 bytes count as 40000. The
      // cast comes first, so the product is formed in floating point and cannot wrap as an integer
      // would. The resident sum takes only segments whose entries are loaded, so it never exceeds
      // the total.
      const double size = static_cast<double>(segment->entryLength) * segment->numSlots;
      total += size;
      if (segment->entriesLoaded) resident += size;
    }
  }
  double indices = 0, hierarchies = 0;
  for (const ItemTable &table : info.itemTables) indices += table.poolCapacity;
  for (const IntegerLists *lists : info.subitemLists) {
    if (!lists) continue;
    // Each list counts 8 bytes, plus 4 for each number stored in it. Three lists with 0, 2 and 5
    // numbers give 24 + 28 = 52.
    hierarchies += 8.0 * lists->numLists;
    for (uint32_t n = 0; n < lists->numLists; n++) hierarchies += 4.0 * lists->StoredLength(n);
  }
  const struct {
    const char *label;
    double value;
  } rows[] = {{"{OVERVIEW_TOTAL_DATABASE_SIZE_LABEL}", total},
              {"{OVERVIEW_RESIDENT_DATABASE_SIZE_LABEL}", resident},
              {"{OVERVIEW_INDICES_SIZE_LABEL}", indices},
              {"{OVERVIEW_HIERARCHIES_SIZE_LABEL}", hierarchies}};
  for (const auto &row : rows) {
    AddDatabaseInfoRow_E(ts, row.label, AdminHTML_E(ts, ByteSize(ts, row.value)));
    CHECK_E_VOID(ts);
  }
}

}  // namespace

// The row is written in three parts because only the label may be expanded. Sent through the same
// call as the label, braces in a file or field name would be read as a dictionary reference.
void AddDatabaseInfoRow_E(ThreadStruct &ts, const sstring &label, const sstring &value) {
  AddAdminPageText_E(ts, "<tr><td align=right valign=top><b>");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, label);
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, ":</b></td><td>" + value + "</td></tr>\n");
  CHECK_E_VOID(ts);
}

// Expects the profile's settings to be derived already, as the page function does. The database
// information may be null; the rows that dereference it are written only when built is true, which
// implies that it is not.
void GenerateDatabaseInfoTable_E(ThreadStruct &ts, void *scan) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  AddAdminPageText_E(ts, "<table border=0>\n");
  CHECK_E_VOID(ts);
  if (scan) {
    ScanRows_E(ts, *static_cast<ScanLogInfo *>(scan));
    CHECK_E_VOID(ts);
  }
  const sstring name = AdminHTML_E(ts, c.config_name);
  CHECK_E_VOID(ts);
  AddDatabaseInfoRow_E(ts, "{OVERVIEW_NAME_LABEL}", name);
  CHECK_E_VOID(ts);
  sstring fields;
  const long count = NumFields(ts);
  for (long field = 0; field < count; field++) {
    const sstring fieldName = AdminHTML_E(ts, FieldName(ts, field));
    CHECK_E_VOID(ts);
    // The divider goes by position, not by whether text has been collected, so an empty name still
    // takes its own line. Fields a, b and c give "a,<br>b,<br>c".
    fields += (field > 0 ? ",<br>" : "") + fieldName;
  }
  AddDatabaseInfoRow_E(ts, "{OVERVIEW_DBFIELDS_LABEL}", fields.empty() ? sstring(kNone) : fields);
  CHECK_E_VOID(ts);
  DatabaseInfo *info = g.databaseInfo;
  sstring directory;
  if (info && configHooks.DatabaseDirectory) directory = configHooks.DatabaseDirectory(ts, info);
  CHECK_E_VOID(ts);
  // The database counts as built when its directory holds a file named "config". The name is
  // appended directly, so the directory must end in a divider: "db/" gives "db/config". The empty
  // test keeps a bare "config" in the working directory from being taken for it.
  const bool built = info && !directory.empty() && FileExists(ts, (directory + "config").c_str());
  AddDatabaseInfoRow_E(ts, "{OVERVIEW_DBBUILT_LABEL}", built ? "yes" : "no");
  CHECK_E_VOID(ts);
  if (built) {
    const sstring format = AdminHTML_E(ts, c.log_file_format);
    CHECK_E_VOID(ts);
    AddDatabaseInfoRow_E(ts, "{OVERVIEW_LOG_FORMAT_LABEL}", format.empty() ? sstring(kNone) : format);
    CHECK_E_VOID(ts);
    DateRows_E(ts, *info);
    CHECK_E_VOID(ts);
  }
  const sstring modified = AdminHTML_E(ts, LogSourceModified(ts));
  CHECK_E_VOID(ts);
  AddDatabaseInfoRow_E(ts, "{OVERVIEW_LOG_SOURCE_MODIFIED_LABEL}", modified);
  CHECK_E_VOID(ts);
  // Testing built a second time keeps the log source row between the dates and the sizes, while a
  // profile without a built database still gets that row.
  if (built) {
    SizeRows_E(ts, *info);
    CHECK_E_VOID(ts);
  }
  // The name goes into the address as one quoted link word, as the
  // statistics pages' own links write it: a quote or "&" in it as a
  // configuration character code, so that the word reads back whole.
  const sstring link = FullQuarvelLink_E(ts, "?rfcf+" + LinkWord(c.config_name, true) + "+cm+vs");
  CHECK_E_VOID(ts);
  // The link is HTML-escaped already.
  AddDatabaseInfoRow_E(ts, "{OVERVIEW_DIRECT_URL_LABEL}", link);
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "</table>\n");
  CHECK_E_VOID(ts);
}

void GenerateDatabaseInfoPage_E(ThreadStruct &ts, void *scan) {
  ConfigStruct &c = *ts.config;
  // Nothing of the profile is looked at before the administrator is known.
  AuthenticateAdministrator_E(ts);
  CHECK_E_VOID(ts);
  if (!ts.isAdministrator) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  // The steps run in the order listed and stop at the first error, before any of the page is
  // written. Setting up the log source is not among them: LogSourceModified does that itself and
  // absorbs a failure, which here would end the request's page.
  for (void (*step)(ThreadStruct &) :
       {PostConfigSetupInterviews_E, PostConfigSetupGraph_E, PostConfigSetupDatabase_E, PostConfigSetupLog_E,
        PostConfigSetupFilters_E, PostConfigSetupOutput_E, PostConfigSetupPages_E}) {
    step(ts);
    CHECK_E_VOID(ts);
  }
  // The page's scan button asks for a scan; the scan state is the
  // request's when its form handling has not made one.
  if (!scan && !GetCGIVar(ts, "cgionly_scanlogsource").empty()) scan = StartLogSourceScan(ts);
  // The scan runs before the page is started, so a failing scan leaves no half-written page
  // behind.
  if (scan) {
    ScanLogSource_E(ts, *static_cast<ScanLogInfo *>(scan));
    CHECK_E_VOID(ts);
  }
  StartAdministrationPage_E(ts);
  CHECK_E_VOID(ts);
  const sstring title = ExpandedHTML_E(ts, "{DATABASE_INFO_PAGE_TITLE}");
  CHECK_E_VOID(ts);
  AddAdminPageText_E(
      ts, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n<title>" +
              title + "</title>\n</head>\n<body bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  // The title bar expands dictionary references, but this title is expanded and escaped already,
  // so it is wrapped to pass through unchanged.
  GenerateTitleBar_E(ts, InertText(title));
  CHECK_E_VOID(ts);
  const sstring post = AdminHTML_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "\n<form action=\"" + post + "\" method=\"POST\">\n");
  CHECK_E_VOID(ts);
  AddFormAuthenticationVariables_E(ts);
  CHECK_E_VOID(ts);
  const sstring name = EscapeForForm_E(ts, c.config_name);
  CHECK_E_VOID(ts);
  // The form stays open to the end of the page, so both submit buttons send these fields and act
  // on the same profile.
  AddAdminPageText_E(ts, "<input type=\"hidden\" name=\"rfcf\" value=\"" + name +
                             "\">\n<input type=\"hidden\" name=\"i\" value=\"databaseinfo\">\n"
                             "<input type=\"hidden\" name=\"ip\" value=\"databaseinfo\">\n"
                             "<table align=\"center\" border=\"0\">\n<tr>\n");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts,
                          "<td><input type=\"submit\" name=\"cgionly_configpage\" "
                          "value=\"{BACK_TO_CONFIG_MENU_BUTTON}\"></td>\n");
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "</tr>\n</table>\n<hr>\n");
  CHECK_E_VOID(ts);
  // The button is offered only while there is no scan to show. It posts the variable tested above,
  // which is what starts the scan.
  if (!scan) {
    AddAdminPageText_E(ts, "<table border=\"0\" width=\"100%\">\n<tr><td align=\"center\">");
    CHECK_E_VOID(ts);
    AddToCGIPageProcessed_E(
        ts,
        "{FOR_MORE_INFORMATION_LABEL}: <input type=\"submit\" name=\"cgionly_scanlogsource\" "
        "value=\"{SCAN_AND_SUMMARIZE_BUTTON}\">");
    CHECK_E_VOID(ts);
    AddAdminPageText_E(ts, "</td></tr>\n</table>\n<hr>\n");
    CHECK_E_VOID(ts);
  }
  AddAdminPageText_E(ts, "<table border=\"0\" align=\"center\"><tr><td>\n");
  CHECK_E_VOID(ts);
  GenerateDatabaseInfoTable_E(ts, scan);
  CHECK_E_VOID(ts);
  AddAdminPageText_E(ts, "</td></tr></table>\n</form>\n</body>\n</html>\n");
  CHECK_E_VOID(ts);
  FinishAdministrationPage_E(ts);
  CHECK_E_VOID(ts);
}
