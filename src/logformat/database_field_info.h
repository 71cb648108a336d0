// Database fields: the ways the statistics database breaks log data down.
//
// A DatabaseFieldInfo names the log field it is built from (by name: the
// two share it) and says which levels of that field's hierarchy the
// database keeps.  The profile's database fields form one ordered list, held
// and owned by the DatabaseInfo of its GlobalsStruct (reached through
// logFormatHooks.DatabaseFields); a field's position in it (from 0) is its
// database field number.  A state without a DatabaseInfo has no list.
//
// The configuration text of the list is the option database_field_info
// (dfi): the standard layout is written and read here, the older numbered
// layout only read.  A storing reading drops the database state built for
// the old list and builds it again for the new one.
//
// A field is one of the tree editor's configured objects (TreeObject): its
// editor rows are written by AddTreeRows_E (database_field_rows.cpp).
//
// Only the GlobalsStruct that owns the DatabaseInfo changes the list, on the
// thread that works on it; nothing here locks.
#pragma once

#include <vector>

#include "config/config_types.h"
#include "config/tree_object.h"
#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
struct ConfigStruct;
class ConfigCommand;
class LogFieldInfo;

class DatabaseFieldInfo : public TreeObject {
 public:
  // "untitled", nothing suppressed, leaves not kept, collapsed.
  DatabaseFieldInfo(GlobalsStruct &globals, ConfigStruct &config);
  // The same owners, name, level settings and state; the log field number
  // is looked up again.
  DatabaseFieldInfo(const DatabaseFieldInfo &other);
  DatabaseFieldInfo &operator=(const DatabaseFieldInfo &) = delete;
  ~DatabaseFieldInfo() override;

  // The number of the log field of the same name, looked up once ("path"
  // and "agent" fall back to "page" and "browser"); a missing log field is
  // added with default settings.  0 after an error.
  long GetLogFieldNum_E(ThreadStruct &ts);
  // That log field; null after an error.
  LogFieldInfo *GetThisLogFieldInfo(ThreadStruct &ts);
  // Every database field of the thread's list forgets its log field number.
  static void ForceAllLogFieldNumRecompute(ThreadStruct &ts);

  // --- What the tree editor asks of a field.
  // The field's cell of the editor, entry index of the list "dbfield": the
  // bold name when collapsed (with the visitor-id description for that
  // field), else the select of its log field, the two suppress levels and
  // the leaf box (fields "treevar_dbfield_" + attribute + "_" + index).
  // Names are HTML-escaped.
  void AddTreeRows_E(ThreadStruct &ts, const sstring &typeKey, long index) override;
  // "name" as given (a new name is looked up as a log field again),
  // "suppressTop" and "suppressBottom" as the leading
  // decimal number (0 without one), "includeBottom" true exactly for "true".
  void SetAttributeFromForm_E(ThreadStruct &ts, const sstring &attribute, const sstring &value,
                              long subitem) override;
  DatabaseFieldInfo *Clone() const override { return new DatabaseFieldInfo(*this); }
  // Refuses the deletion while a subview shows the field and no other
  // database field has its name: "{ERROR_CANT_DELETE_DB_FIELD_VIEW}"
  // (PARAM1 the field, PARAM2 the subview, PARAM3 the view).
  void CheckDelete_E(ThreadStruct &ts) override;
  // The list changed: the profile's in-memory database state is freed.
  void AfterDuplicate_E(ThreadStruct &ts) override;
  // False for the visitor-id field.
  bool ControlsAllowed(ThreadStruct &ts) override;

  GlobalsStruct &globals;
  ConfigStruct &config;
  long logFieldNum;  // -1 = not yet looked up
  sstring name;
  long suppressTop;     // levels left out at the top
  long suppressBottom;  // deepest level kept; 0 = no limit
  bool includeBottom;   // the leaf item is always kept
  // A position of the numbered layout that no command has filled yet.
  bool placeholder = false;
};

// The database-field list of the thread's DatabaseInfo; null when its
// GlobalsStruct has none.
std::vector<DatabaseFieldInfo *> *DatabaseFieldsOf_E(ThreadStruct &ts);
// Deletes every field of the list; "{ERROR_INTERNAL_MISC}" without a list.
void DeleteAllDatabaseFields_E(ThreadStruct &ts);
// Whether the log field of some database field has the type "visitorid" or
// "visitor id".
bool HasVisitorIDField(ThreadStruct &ts);
// Removes the positions the numbered layout left unfilled.
void DropUnfilledDatabaseFieldPositions(ThreadStruct &ts);
// Writes the cross-referencing table of the option page of the category
// "xrefs": a check box per pair of database fields (the visitor-id field
// left out), nothing with fewer than two fields.
void AddCrossReferencingTable_E(ThreadStruct &ts);

// The list as configuration text: "database_field_info" (short form
// "dfi"), "  standard", one row of five words per field, "  field_end".
sstring GetDatabaseFieldInfoAsString_E(ThreadStruct &ts, bool shortForm);
// The reader of database_field_info, by the cursor convention of the
// structured options (config/config_hooks.h).
void GetDatabaseFieldInfoFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                                      const char *source, ConfigTokenPos end, ConfigurationType type);
