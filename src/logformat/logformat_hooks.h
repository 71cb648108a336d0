// The seams through which the log formats reach subsystems built after them.
//
// The log formats (subsystem 9) never include a higher subsystem's header.
// The database fields live in the statistics database's DatabaseInfo, the
// filters that name log fields belong to the log filters, the views that
// name database fields to the report pages, and the help links of the
// option pages to the administration pages.  Each of those subsystems fills
// its members of `logFormatHooks` once at start-up, before a second thread
// runs.  A step that needs a member that is still null fails with
// "<what> is not available yet"; none invents a result.
#pragma once

#include <vector>

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
class DatabaseFieldInfo;

struct LogFormatHooks {
  // --- Statistics database (src/database).
  // The database-field list of the state's DatabaseInfo
  // (DatabaseInfo::databaseFields), which owns its fields; called only when
  // globals.databaseInfo is set.
  std::vector<DatabaseFieldInfo *> *(*DatabaseFields)(GlobalsStruct &globals) = nullptr;
  // ResetXrefGroups_E and SetupXrefsArray: an empty group list and an empty
  // cross-reference matrix for the current database fields.
  void (*ResetXrefGroups_E)(ThreadStruct &ts) = nullptr;
  void (*SetupXrefsArray)(ThreadStruct &ts) = nullptr;
  // One group per database field, until a cross_reference_groups line
  // says otherwise.
  void (*BuildSingleFieldXrefGroups_E)(ThreadStruct &ts) = nullptr;
  // Whether database fields a and b are cross-referenced in the matrix.
  bool (*IsXreffed)(ThreadStruct &ts, long a, long b) = nullptr;
  // Frees the per-database-field lists of the query front end
  // (GlobalsStruct::hitArrays), which it makes again on demand.
  void (*ReleaseFieldQueryLists)(GlobalsStruct &globals) = nullptr;

  // --- Log filters (src/logfilter).
  // Whether a filter of log_filters (parsing false) or log_parsing_filters
  // (parsing true) names the log field: as its left or right expression, or
  // as a parameter of its then- or else-statement.
  bool (*FiltersUseField)(ThreadStruct &ts, bool parsing, const sstring &name) = nullptr;
  // LogFilter::Compile_E on every filter of log_filters, then of
  // log_parsing_filters.
  void (*CompileLogFilters_E)(ThreadStruct &ts) = nullptr;

  // --- Report pages (src/reports).
  // The first subview (in view and subview order) whose type is "field:"
  // followed by the database field's name; false when none is.
  bool (*FindSubviewOfField)(ThreadStruct &ts, const sstring &field, sstring &subview,
                             sstring &view) = nullptr;

  // --- Administration pages (src/admin).
  // AddHelpOnLinkLabel_E (option shortcut, label) and GetCommandLabel_E.
  void (*AddHelpOnLinkLabel_E)(ThreadStruct &ts, const char *shortcut, const char *label) = nullptr;
  sstring (*GetCommandLabel_E)(ThreadStruct &ts, const char *shortcut) = nullptr;
};

extern LogFormatHooks logFormatHooks;

// Raises "<what> is not available yet" unless the member is set.
#define REQUIRE_LOGFORMAT_HOOK(ts, member, value)          \
  do {                                                     \
    if (!logFormatHooks.member) {                          \
      RaiseHookMissing((ts), #member, __FILE__, __LINE__); \
      return value;                                        \
    }                                                      \
  } while (0)
#define REQUIRE_LOGFORMAT_HOOK_VOID(ts, member) REQUIRE_LOGFORMAT_HOOK(ts, member, )

// Fills the seams of the lower subsystems with the log formats: the log
// field and database field lists of the configuration language and the
// option catalogue, the structured readers and writers of log_field_info and
// database_field_info, the root settings of database initialisation and the
// log-format list of the dictionary.  Called once by main at start-up.
void RegisterLogFormatHooks();
