/*
 * Keeps the ordered list of database fields tied to the log fields they are named after, and turns
 * that list into configuration text and back. Reading enters at GetDatabaseFieldInfoFromConfig_E,
 * which drops the database state built for the old list, fills the list from one of two layouts
 * and, for the standard layout, builds the structure again. The link to a log field is a name plus
 * a cached position, so the cache has to be reset when the name or the log field list changes.
 * Failures are left in the thread's error state, which callers test before they use a result.
 */
#include "logformat/database_field_info.h"

#include <cstdlib>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "control/init.h"
#include "control/run.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/form_numbers.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "logformat/log_field_info.h"
#include "logformat/logformat_hooks.h"
#include "options/derived_log_fields.h"
#include "options/field_roles.h"
#include "options/options_hooks.h"

DatabaseFieldInfo::DatabaseFieldInfo(GlobalsStruct &globals, ConfigStruct &config)
    : globals(globals),
      config(config),
      logFieldNum(-1),
      name("untitled"),
      suppressTop(0),
      suppressBottom(0),
      includeBottom(false) {}

// The position cache starts empty, so the copy does its own look-up on first use. The placeholder
// mark is not in this list and therefore takes its default: a copy counts as a filled position
// even when the source was not one.
DatabaseFieldInfo::DatabaseFieldInfo(const DatabaseFieldInfo &other)
    : TreeObject(other),
      globals(other.globals),
      config(other.config),
      logFieldNum(-1),
      name(other.name),
      suppressTop(other.suppressTop),
      suppressBottom(other.suppressBottom),
      includeBottom(other.includeBottom) {}

DatabaseFieldInfo::~DatabaseFieldInfo() = default;

// The cached value is a position in the list returned by LogFields. It stays valid as long as that
// list keeps its order and this field keeps its name.
long DatabaseFieldInfo::GetLogFieldNum_E(ThreadStruct &ts) {
  if (logFieldNum != -1) return logFieldNum;
  long number = GetLogFieldNumFromFieldName_E(ts, name);
  // An error leaves the cache at -1, so a later call tries the look-up again instead of returning
  // a failed result.
  CHECK_E(ts, 0);
  logFieldNum = number;
  return logFieldNum;
}

LogFieldInfo *DatabaseFieldInfo::GetThisLogFieldInfo(ThreadStruct &ts) {
  long number = GetLogFieldNum_E(ts);
  CHECK_E(ts, nullptr);
  std::vector<LogFieldInfo *> &fields = LogFields(ts);
  // The cached position may be older than the log field list. A list that has since become shorter
  // gives null here instead of an access past its end, so callers have to handle null even without
  // an error.
  if (number < 0 || static_cast<unsigned long>(number) >= fields.size()) return nullptr;
  return fields[static_cast<unsigned long>(number)];
}

// Needed after log fields are added, removed or moved, because the cached numbers are positions.
// If a new log field is inserted at 2, a field that cached 4 would otherwise go on pointing at the
// former number 3.
void DatabaseFieldInfo::ForceAllLogFieldNumRecompute(ThreadStruct &ts) {
  std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
  CHECK_E_VOID(ts);
  if (!fields) return;
  for (DatabaseFieldInfo *field : *fields) {
    if (field) field->logFieldNum = -1;
  }
}

void DatabaseFieldInfo::SetAttributeFromForm_E(ThreadStruct &ts, const sstring &attribute,
                                               const sstring &value, long) {
  if (attribute == "name") {
    // Another log field: its number is looked up again, so that the editor
    // draws the field now chosen.
    if (value != name) logFieldNum = -1;
    name = value;
  } else if (attribute == "suppressTop" || attribute == "suppressBottom") {
    // A level the field list cannot read back is refused, never stored.
    const bool top = attribute == "suppressTop";
    const FormNumberField field{top ? "SUPPRESS_ABOVE_LABEL" : "SUPPRESS_BELOW_LABEL",
                                "TREE_TYPE_DATABASE_FIELD", name};
    // The conditional yields the member itself, not a copy, so the form reader writes straight
    // into suppressTop or suppressBottom. The bounds are the ones ConfigWordReader::Number uses,
    // which keeps an edited level readable when the configuration is loaded again.
    ReadFormNumber_E(ts, value, field, 0, 2147483647, top ? suppressTop : suppressBottom);
    CHECK_E_VOID(ts);
  } else if (attribute == "includeBottom") {
    // Text other than exactly "true" turns the option off, which is how the hidden "false" input
    // of the editor row takes effect.
    includeBottom = value == "true";
  }
}

void DatabaseFieldInfo::CheckDelete_E(ThreadStruct &ts) {
  std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
  CHECK_E_VOID(ts);
  if (fields) {
    for (DatabaseFieldInfo *field : *fields) {
      // Views refer to a field by name, so a second field of the same name keeps the reference
      // valid. With two fields named "page", either one can be deleted without asking the views;
      // the last one cannot be while a subview shows it.
      if (field && field != this && field->name == name) return;
    }
  }
  // With no views nothing can refer to the field, so the hook is not demanded and the deletion
  // works without it.
  if (!ts.config->views || ts.config->views->empty()) return;
  REQUIRE_LOGFORMAT_HOOK_VOID(ts, FindSubviewOfField);
  sstring subview, view;
  bool used = logFormatHooks.FindSubviewOfField(ts, name, subview, view);
  // The search can fail with an error of its own. That error has to be passed on before the result
  // and the two names are used.
  CHECK_E_VOID(ts);
  if (used) RAISE_ERROR_PARAMS(ts, "{ERROR_CANT_DELETE_DB_FIELD_VIEW}", name, subview, view);
}

namespace {

// False as well when the hook is not installed: a program without it is treated as having no
// database state to free.
bool DatabaseStateInitialized(GlobalsStruct &globals) {
  return globals.databaseInfo && configHooks.DatabaseInitialized &&
         configHooks.DatabaseInitialized(globals.databaseInfo);
}

// Frees the in-memory database state of the profile when it is built.
void CleanupDatabaseState_E(ThreadStruct &ts) {
  if (!DatabaseStateInitialized(*ts.globals)) return;
  // State exists at this point, so a missing hook is an error and not a silent success; the old
  // state would otherwise outlive the field list it was built for.
  if (!cleanupHooks.CleanupDatabase_E) {
    RaiseHookMissing(ts, "freeing the database of a profile", __FILE__, __LINE__);
    return;
  }
  cleanupHooks.CleanupDatabase_E(*ts.globals);
  CHECK_E_VOID(ts);
}

}  // namespace

void DatabaseFieldInfo::AfterDuplicate_E(ThreadStruct &ts) {
  CleanupDatabaseState_E(ts);
  CHECK_E_VOID(ts);
}

// Goes through the name and not the cached number, so asking does not fill the cache. A name
// without a log field counts as an ordinary field and keeps its controls.
bool DatabaseFieldInfo::ControlsAllowed(ThreadStruct &ts) {
  LogFieldInfo *field = GetLogFieldInfoFromFieldName_E(ts, name);
  CHECK_E(ts, false);
  return !field || (field->type != "visitor id" && field->type != "visitorid");
}

// Null has two meanings: no DatabaseInfo, or a missing hook with the error raised. Callers test
// the error state first and then the pointer.
std::vector<DatabaseFieldInfo *> *DatabaseFieldsOf_E(ThreadStruct &ts) {
  if (!ts.globals || !ts.globals->databaseInfo) return nullptr;
  REQUIRE_LOGFORMAT_HOOK(ts, DatabaseFields, nullptr);
  return logFormatHooks.DatabaseFields(*ts.globals);
}

void DeleteAllDatabaseFields_E(ThreadStruct &ts) {
  std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
  CHECK_E_VOID(ts);
  if (!fields) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // The list owns its fields. The pointers dangle after this loop until the clear below, so
  // nothing may walk the list in between.
  for (DatabaseFieldInfo *field : *fields) delete field;
  fields->clear();
}

// An error gives false too and stays pending, so a caller that must tell "no such field" from
// "could not find out" has to look at the error state.
bool HasVisitorIDField(ThreadStruct &ts) {
  std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
  if (ts.errorOccurred || !fields) return false;
  for (DatabaseFieldInfo *field : *fields) {
    LogFieldInfo *logField = field->GetThisLogFieldInfo(ts);
    if (ts.errorOccurred) return false;
    if (logField && (logField->type == "visitorid" || logField->type == "visitor id")) return true;
  }
  return false;
}

void DropUnfilledDatabaseFieldPositions(ThreadStruct &ts) {
  std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
  if (!ts.errorOccurred && fields) DropPlaceholders(*fields);
}

namespace {

void Write_E(ThreadStruct &ts, const sstring &text) {
  REQUIRE_HOOK_VOID(ts, AddToCGIPage_E, kWebPagesCapability);
  hooks.AddToCGIPage_E(ts, text.c_str());
  CHECK_E_VOID(ts);
}

// A database field's name, HTML-escaped and in bold.
sstring BoldName_E(ThreadStruct &ts, long field) {
  sstring name = GetFieldNameFromDBFieldNum_E(ts, field);
  CHECK_E(ts, sstring());
  // The result is a plain pointer owned elsewhere; it is joined into a new string at once and not
  // kept.
  const char *escaped = EscapeStringForHTML_E(ts, name.c_str());
  CHECK_E(ts, sstring());
  return sstring("<b>") + escaped + "</b>";
}

sstring Number(ThreadStruct &ts, long value) {
  return LongToString(ts, value);
}

}  // namespace

void AddCrossReferencingTable_E(ThreadStruct &ts) {
  long count = NumberOfDatabaseFields(ts);
  // A single field has no partner to be crossed with. The hooks are demanded after this test, so
  // such a profile needs neither of them.
  if (count < 2) return;
  // The visitor-id column and row are skipped by number in all the loops below, so the remaining
  // fields keep their real database field numbers in the input names.
  long visitorField = DBFieldNum(*ts.globals, kVisitorIdDBField);
  REQUIRE_LOGFORMAT_HOOK_VOID(ts, IsXreffed);
  REQUIRE_LOGFORMAT_HOOK_VOID(ts, AddHelpOnLinkLabel_E);

  AddToCGIPageProcessed_E(ts, "{SIMULTANEOUS_LIMITS_TEXT}\n");
  CHECK_E_VOID(ts);
  logFormatHooks.AddHelpOnLinkLabel_E(ts, "crg", "");
  CHECK_E_VOID(ts);
  Write_E(ts, "<p><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n<tr><td></td>");
  CHECK_E_VOID(ts);
  for (long k = 0; k < count; k++) {
    if (k == visitorField) continue;
    sstring name = BoldName_E(ts, k);
    CHECK_E_VOID(ts);
    Write_E(ts, sstring("<td align=\"center\">") + name + "</td>");
    CHECK_E_VOID(ts);
  }
  Write_E(ts, "</tr>\n");
  CHECK_E_VOID(ts);

  sstring last = Number(ts, count - 1);
  // The last field gets no row, because its pairs already stand in its column. With three fields
  // and no visitor id, row 0 offers 0x1 and 0x2, row 1 offers 1x2, and field 2 appears as a
  // heading only.
  for (long j = 0; j + 1 < count; j++) {
    if (j == visitorField) continue;
    sstring name = BoldName_E(ts, j);
    CHECK_E_VOID(ts);
    // The last field has no row of its own and so no diagonal cell; its pair with itself, 2x2 for
    // three fields, is named in this hidden input instead.
    sstring row = sstring("<tr><td align=\"right\" bgcolor=\"#e0e0e0\"><input type=\"hidden\" name=\"xref") +
                  last + "x" + last + "\">" + name + "</td>";
    for (long k = 0; k < count; k++) {
      if (k == visitorField) continue;
      sstring pair = Number(ts, j) + "x" + Number(ts, k);
      // Below the diagonal the pair has already been offered the other way round. Leaving the cell
      // blank means that an input name always has the smaller number first, and no pair is
      // submitted under two names.
      if (k < j) {
        row += "<td>&nbsp;</td>";
      } else if (k == j) {
        // A field paired with itself is not a choice, so it is sent as a hidden "t" with no box to
        // clear.
        row += sstring("<td align=\"center\" bgcolor=\"#f0f0f0\"><input type=\"hidden\" name=\"xref") + pair +
               "\" value=\"t\"></td>";
      } else {
        bool crossed = logFormatHooks.IsXreffed(ts, j, k);
        CHECK_E_VOID(ts);
        row += sstring("<td align=\"center\" bgcolor=\"#f0f0f0\"><input type=\"checkbox\" name=\"xref") +
               pair + "\"" + (crossed ? " checked" : "") + "></td>";
      }
    }
    row += sstring("<td align=\"left\" bgcolor=\"#e0e0e0\">") + name + "</td></tr>\n";
    Write_E(ts, row);
    CHECK_E_VOID(ts);
  }
  Write_E(ts, "</table>\n");
  CHECK_E_VOID(ts);
}

// The word order of a row must match the order in which ReadStandardLayout_E reads it. A collapsed
// field "page" with levels 0 and 2 and no leaves gives the words "page" 0 2 false collapsed, or f
// for false in the short form. An error returns an empty string, never half a list.
sstring GetDatabaseFieldInfoAsString_E(ThreadStruct &ts, bool shortForm) {
  sstring text = shortForm ? "dfi" : "database_field_info";
  text += "\n  standard\n";
  std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
  CHECK_E(ts, sstring());
  if (fields) {
    for (DatabaseFieldInfo *field : *fields) {
      if (!field) continue;
      text += "  ";
      // Quoting keeps a name with spaces together as one word; without it the reader would take
      // the next part of the name for a level.
      text += QuotedConfigWord(ts, field->name) + " ";
      text += sstring(LongToString(ts, field->suppressTop)) + " ";
      text += sstring(LongToString(ts, field->suppressBottom)) + " ";
      text += field->includeBottom ? (shortForm ? "t " : "true ") : (shortForm ? "f " : "false ");
      text += field->expanded ? "expanded " : "collapsed ";
      text += "\n";
    }
  }
  text += "  field_end";
  return text;
}

namespace {

// Drops what was built for the old field list: the database state, the
// thread's hierarchy walkers and the query front end's per-field lists.
void DropDatabaseStateForNewFields_E(ThreadStruct &ts) {
  CleanupDatabaseState_E(ts);
  CHECK_E_VOID(ts);
  for (SuperItems *&walker : ts.superItems) DeleteThroughHook(walker);
  ts.superItems.clear();
  if (ts.globals->hitArrays) {
    REQUIRE_LOGFORMAT_HOOK_VOID(ts, ReleaseFieldQueryLists);
    logFormatHooks.ReleaseFieldQueryLists(*ts.globals);
  }
}

// Rebuilds the database structure for the new list.
void RebuildDatabaseStructure_E(ThreadStruct &ts) {
  REQUIRE_LOGFORMAT_HOOK_VOID(ts, ResetXrefGroups_E);
  REQUIRE_LOGFORMAT_HOOK_VOID(ts, SetupXrefsArray);
  logFormatHooks.ResetXrefGroups_E(ts);
  CHECK_E_VOID(ts);
  logFormatHooks.SetupXrefsArray(ts);
  CHECK_E_VOID(ts);
  SetupDatabaseFields_E(ts);
  CHECK_E_VOID(ts);
  // Until a cross_reference_groups line follows, every field counts on its
  // own; a profile without such a line would otherwise count nothing.
  REQUIRE_LOGFORMAT_HOOK_VOID(ts, BuildSingleFieldXrefGroups_E);
  logFormatHooks.BuildSingleFieldXrefGroups_E(ts);
  CHECK_E_VOID(ts);
  // The database was freed before the list was read, so it normally has to be created here. The
  // test keeps a database that is already initialized from being set up twice.
  if (!DatabaseStateInitialized(*ts.globals)) {
    REQUIRE_CONFIG_HOOK_VOID(ts, InitializeDatabase_E, "the statistics database");
    configHooks.InitializeDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
}

void ReadStandardLayout_E(ThreadStruct &ts, ConfigWordReader &words, std::vector<DatabaseFieldInfo *> *fields,
                          ConfigurationType type) {
  // When the form asks for a structure reading with "cv" or "tsi" set, a visitor-id field is put
  // ahead of the fields in the text. The list has just been emptied for these types, so that field
  // gets number 0 and the first written row number 1.
  if (fields && type != ConfigTypeSyslogRequiredLogFormat && FormVariable(ts, "ip") == "structure" &&
      (FormVariable(ts, "cv") == "t" || FormVariable(ts, "tsi") == "t")) {
    sstring visitorName = LogFieldDisplayName_E(ts, "visitor id");
    CHECK_E_VOID(ts);
    DatabaseFieldInfo *visitor = new DatabaseFieldInfo(*ts.globals, *ts.config);
    visitor->name = visitorName;
    fields->push_back(visitor);
  }
  for (;;) {
    sstring word = words.Text();
    CHECK_E_VOID(ts);
    if (word == "field_end") break;
    sstring name = LogFieldDisplayName_E(ts, word.c_str());
    CHECK_E_VOID(ts);
    long top = words.Number();
    long bottom = words.Number();
    bool leaves = words.Truth();
    sstring state = words.Text();
    // One check covers the four reads above, because the word reader returns defaults once an
    // error has occurred. It must come before the field is created.
    CHECK_E_VOID(ts);
    // The row has been read in full even though nothing is stored; the cursor must pass all of its
    // words to reach "field_end".
    if (!fields) continue;
    DatabaseFieldInfo *field = new DatabaseFieldInfo(*ts.globals, *ts.config);
    field->name = name;
    field->suppressTop = top;
    field->suppressBottom = bottom;
    field->includeBottom = leaves;
    field->expanded = state == "expanded";
    fields->push_back(field);
  }
  if (!fields) return;
  RebuildDatabaseStructure_E(ts);
  CHECK_E_VOID(ts);
}

void ReadNumberedLayout_E(ThreadStruct &ts, ConfigWordReader &words, long position,
                          std::vector<DatabaseFieldInfo *> *fields) {
  // Set even when nothing is stored: meeting the numbered layout is enough to mark the
  // configuration as needing conversion.
  ts.config->v5ConversionNeeded = 1;
  sstring word = words.Text();
  CHECK_E_VOID(ts);
  sstring name = LogFieldDisplayName_E(ts, word.c_str());
  CHECK_E_VOID(ts);
  sstring layout = words.Text();
  CHECK_E_VOID(ts);
  if (layout != "extended2") {
    RAISE_ERROR_PARAMS(ts, "{ERROR_EXTENDED2_REQUIRED}", sstring(words.source ? words.source : ""));
    return;
  }
  long top = words.Number();
  long bottom = words.Number();
  // This truth value is not used, but it has to be read, since the reader moves one word at a time
  // and the next read would otherwise return it as the leaf setting.
  words.Truth();
  bool leaves = words.Truth();
  CHECK_E_VOID(ts);
  if (!fields) return;
  DatabaseFieldInfo *field = new DatabaseFieldInfo(*ts.globals, *ts.config);
  field->name = name;
  field->suppressTop = top;
  field->suppressBottom = bottom;
  field->includeBottom = leaves;
  // Commands of this layout need not arrive in order, so the field goes to the position it names
  // and not to the end. Positions still open are removed later by
  // DropUnfilledDatabaseFieldPositions.
  PlaceAtPosition(*fields, position, field, *ts.globals, *ts.config);
}

}  // namespace

void GetDatabaseFieldInfoFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                                      const char *source, ConfigTokenPos end, ConfigurationType type) {
  // Field names are translated through the dictionary while reading, so the language module has to
  // be ready before the first row.
  EnsureLanguageModuleInitialized_E(ts);
  CHECK_E_VOID(ts);
  // Only the owner of the DatabaseInfo stores, and never while listing
  // the log formats or the profiles.
  std::vector<DatabaseFieldInfo *> *fields = nullptr;
  // A null list from here on means "read but do not store". The words are still consumed and
  // checked, so errors in the text are reported either way.
  if (ts.globals->databaseInfo && type != ConfigTypeLogFormatList && type != ConfigTypeConfigList) {
    REQUIRE_OPTIONS_HOOK_VOID(ts, OwnsDatabaseInfo, "the statistics database");
    if (optionsHooks.OwnsDatabaseInfo(*ts.globals)) {
      fields = DatabaseFieldsOf_E(ts);
      CHECK_E_VOID(ts);
    }
  }
  if (fields) {
    DropDatabaseStateForNewFields_E(ts);
    CHECK_E_VOID(ts);
  }

  ConfigWordReader words{ts, command, source, position, end};
  sstring layout = words.Text();
  CHECK_E_VOID(ts);
  // The first word selects the layout: "3" gives 3 and is read as one field for position 3, while
  // "standard" has no leading digit, gives 0 and goes on below.
  long number = LayoutNumber(layout);
  if (number != 0) {
    ReadNumberedLayout_E(ts, words, number, fields);
    CHECK_E_VOID(ts);
    return;
  }
  // The numbered layout has returned by now: it brings one field per command, and emptying the
  // list here for it would lose the fields of earlier commands. A syslog-required format adds to
  // the list already read.
  if (fields && type != ConfigTypeSyslogRequiredLogFormat) {
    DeleteAllDatabaseFields_E(ts);
    CHECK_E_VOID(ts);
  }
  if (layout != "standard") {
    RaiseInvalidLayout(ts, "{ERROR_INVALID_DFI_LAYOUT}", source);
    return;
  }
  ReadStandardLayout_E(ts, words, fields, type);
  CHECK_E_VOID(ts);
}
