// Log fields: the named values every log entry of a profile can yield.
//
// A LogFieldInfo describes one field: its name, its type, where it sits in
// the line (index and subindex, 0 when the format's expression or a parsing
// filter fills it), how its values form a hierarchy, and for a derived field
// the one or two fields it is computed from.  The profile's fields form one
// ordered list, ConfigStruct::logFields, which owns them; a field's position
// in it (from 0) is its log field number.
//
// The configuration text of the list is the option log_field_info (lfi):
// the standard layout ("standard", one row of nine words per field,
// "field_end") is written and read here; the older numbered layout (one
// command per field) is only read and marks the profile for conversion.
//
// A field is one of the tree editor's configured objects (TreeObject): its
// editor rows are written by AddTreeRows_E (log_field_rows.cpp) and the
// submitted form values come back through SetAttributeFromForm_E.
//
// A field belongs to the thread that works on its profile; nothing here
// locks.
#pragma once

#include <vector>

#include "config/config_types.h"
#include "config/tree_object.h"
#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
struct ConfigStruct;
class ConfigCommand;

// The resolved type of a log field; 0 = not yet resolved.
enum LogFieldType : long {
  kLogFieldTypeUnresolved = 0,
  kLogFieldTypePage = 1,
  kLogFieldTypeUrl = 2,
  kLogFieldTypeDateTime = 3,
  kLogFieldTypeDate = 4,
  kLogFieldTypeTime = 5,
  kLogFieldTypeHost = 6,
  kLogFieldTypeVisitorId = 7,
  kLogFieldTypeResponse = 8,
  kLogFieldTypeAgent = 9,
  kLogFieldTypeSize = 10,
  kLogFieldTypeInteger = 11,
  kLogFieldTypeHierarchical = 12,
  kLogFieldTypeFlat = 13,
};

class LogFieldInfo : public TreeObject {
 public:
  // "untitled", flat, index 0, subindex 0, dividers "/?", left to right,
  // leading divider, not case-sensitive, collapsed, not derived.
  LogFieldInfo(GlobalsStruct &globals, ConfigStruct &config);
  // The same owners and sources and every value of other; the type is
  // resolved again on first use.
  LogFieldInfo(const LogFieldInfo &other);
  LogFieldInfo &operator=(const LogFieldInfo &) = delete;
  ~LogFieldInfo() override;

  // Stores all nine values (a name equal to "path" in any case becomes
  // "page") and forgets the resolved type; leaves the sources alone.
  void Set(const char *name, const char *type, long index, long subindex, const char *hierarchyDividers,
           bool leftToRightHierarchy, bool leadingDivider, bool caseSensitive, bool expanded);
  // The type, resolved once: the type word of the number, or its dictionary
  // label ("LOG_FIELD_TYPE_" + word), letter case ignored.  An unknown type
  // raises "{ERROR_UNKNOWN_LOG_FIELD_TYPE}" (PARAM1 the type) and gives 0.
  LogFieldType GetLogFieldType_E(ThreadStruct &ts);
  // The first, second and third divider character, NUL when there is none.
  char GetDivider1() const { return hierarchyDividers[0]; }
  char GetDivider2() const { return hierarchyDividers.length() > 1 ? hierarchyDividers[1] : '\0'; }
  char GetDivider3() const { return hierarchyDividers.length() > 2 ? hierarchyDividers[2] : '\0'; }
  bool IsDerived() const { return derivedFrom != -1; }

  // --- What the tree editor asks of a field.
  // The field's cell of the editor, entry index of the list "logfield":
  // "name (derived)" for a field without controls, the bold name when
  // collapsed, else the form of its eight attributes (fields named
  // "treevar_logfield_" + attribute + "_" + index).  Every name and value
  // written is HTML-escaped.
  void AddTreeRows_E(ThreadStruct &ts, const sstring &typeKey, long index) override;
  // Sets one member from a submitted form value: "name", "hierarchyDividers"
  // as given (a new name is judged by CheckRename_E once the whole form is
  // in), "type" (the type resolved again), "index" and "subindex" as whole
  // numbers (anything else refused, the member unchanged), the three flags
  // true exactly for "true".  Other words change nothing.
  void SetAttributeFromForm_E(ThreadStruct &ts, const sstring &attribute, const sstring &value,
                              long subitem) override;
  // A new copy owned by the caller.
  LogFieldInfo *Clone() const override { return new LogFieldInfo(*this); }
  // Refuses the deletion while a database field or a filter uses the field
  // and no other log field has its name: "{ERROR_CANT_DELETE_LOG_FIELD_DB}",
  // "..._FILTER" or "..._PARSING_FILTER" (PARAM1 the name).
  void CheckDelete_E(ThreadStruct &ts) override;
  // Refuses the name the field was given in place of oldName when it is
  // empty, when another log field has it, or when no field keeps oldName
  // and a database field or a filter uses it (they name their log field):
  // "{ERROR_LOG_FIELD_NAME_EMPTY}" (PARAM1 the old name),
  // "{ERROR_DUPLICATE_LOG_FIELD}", "{ERROR_CANT_RENAME_LOG_FIELD_DB}",
  // "..._FILTER" or "..._PARSING_FILTER" (PARAM1 the old name, PARAM2 the
  // new).  The field's name is left as given: the caller stores nothing.
  void CheckRename_E(ThreadStruct &ts, const sstring &oldName);
  // Derived fields and the visitor-id field get no editor controls.
  bool ControlsAllowed(ThreadStruct &ts) override;

  GlobalsStruct &globals;
  ConfigStruct &config;
  sstring name;
  // The log field numbers this field is computed from: -1 not derived, -2
  // derived from no log field (the log file name).
  long derivedFrom;
  long derivedFrom2;
  long index;
  long subindex;
  sstring type;  // a type word or its dictionary label
  LogFieldType typeNumber;
  sstring hierarchyDividers;
  bool leftToRightHierarchy;
  bool leadingDivider;
  bool caseSensitive;
  // A position of the numbered layout that no command has filled yet.
  bool placeholder = false;
};

// The type word of a number (1 to 13); "" for any other.
const char *LogFieldTypeWord(long type);
// Whether the type text names the visitor-id type: "visitorid", "visitor
// id" or the dictionary label of visitorid.
bool IsVisitorIdType_E(ThreadStruct &ts, const sstring &type);

// The profile's list, made empty when missing.
std::vector<LogFieldInfo *> &LogFields(ThreadStruct &ts);
// Appends the field to the profile's list, which owns it from then on.
void AddLogField(ThreadStruct &ts, LogFieldInfo *field);
// Deletes every field of the list and leaves it empty.
void DeleteAllLogFields(ThreadStruct &ts);
// Whether some log field's type is exactly "size".
bool HasSizeField(ThreadStruct &ts);
// Removes the positions the numbered layout left unfilled; the list is then
// numbered without gaps.
void DropUnfilledLogFieldPositions(ThreadStruct &ts);

// The display name of a field: the dictionary text of "FIELD_NAME_" + name
// when the dictionary defines it, else the name itself.
sstring LogFieldDisplayName_E(ThreadStruct &ts, const char *name);

// A text as one double-quoted configuration word that reads back as the
// text (F4): "%" "%25", a double quote "%22", "#" "%23", "&" before a digit
// "%26".
sstring QuotedConfigWord(ThreadStruct &ts, const sstring &text);

// The words of a structured option's block, taken one at a time through
// the typed value readers of the configuration language, which advance the
// cursor; `word` counts the positions their messages name.  Once a word has
// failed, the later ones give nothing and leave the error as it is, so a
// row can be read whole and tested once.
struct ConfigWordReader {
  ThreadStruct &ts;
  ConfigCommand *command;
  const char *source;
  ConfigTokenPos &position;
  ConfigTokenPos end;
  long word = 0;

  sstring Text();
  long Number();  // a whole number from 0 to 2147483647
  bool Truth();   // "true", "t", "false", "f" in any letter case
};
// The leading decimal digits of a layout word as a number; 0 without any.
long LayoutNumber(const sstring &word);
// Raises the error of a layout word that is neither a number nor
// "standard", with PARAM1 the source label.
void RaiseInvalidLayout(ThreadStruct &ts, const char *key, const char *source);

// The numbered layouts put a field at a position (from 1) of a list; the
// positions before it that no command has filled yet hold placeholders,
// which are dropped before the list is used.
template <class Field>
void PlaceAtPosition(std::vector<Field *> &list, long position, Field *field, GlobalsStruct &globals,
                     ConfigStruct &config) {
  while (list.size() < static_cast<unsigned long>(position)) {
    Field *gap = new Field(globals, config);
    gap->placeholder = true;
    list.push_back(gap);
  }
  delete list[position - 1];
  list[position - 1] = field;
}
template <class Field>
void DropPlaceholders(std::vector<Field *> &list) {
  unsigned long kept = 0;
  for (Field *field : list) {
    if (field && field->placeholder) {
      delete field;
      continue;
    }
    list[kept++] = field;
  }
  list.resize(kept);
}

// The list as configuration text: "log_field_info" (short form "lfi"),
// "  standard", one row per field that is neither derived nor of the
// visitor-id type, "  field_end".  Types are written as type words, so a
// profile does not depend on the language it was saved in.
sstring GetLogFieldInfoAsString_E(ThreadStruct &ts, bool shortForm);
// The reader of log_field_info, by the cursor convention of the
// structured options (config/config_hooks.h).
void GetLogFieldInfoFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                                 const char *source, ConfigTokenPos end, ConfigurationType type);
