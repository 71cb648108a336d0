/*
 * Holds the log fields of a configuration: their settings, type look-up and editing rules, their
 * configuration text, and the word reader that the database field code uses too. Reading runs from
 * GetLogFieldInfoFromConfig_E into one of two layouts; the standard one ends by deriving further
 * fields and computing subindexes, which needs the finished list. A field keeps its type as text
 * and resolves it to a number on demand, so code that changes the text must reset the number.
 * Database fields and filters refer to log fields by name, and the delete and rename checks
 * protect those references.
 */
#include "logformat/log_field_info.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/form_numbers.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "logformat/database_field_info.h"
#include "logformat/logformat_hooks.h"
#include "options/derived_log_fields.h"

// The configuration deletes the fields of its list through this deleter.
static const bool deleterRegistered = (
    HookedDeleter<LogFieldInfo>::Delete = [](LogFieldInfo *field) { delete field; }, true);

LogFieldInfo::LogFieldInfo(GlobalsStruct &globals, ConfigStruct &config)
    : globals(globals),
      config(config),
      derivedFrom(-1),
      derivedFrom2(-1),
      index(0),
      subindex(0),
      typeNumber(kLogFieldTypeUnresolved),
      leftToRightHierarchy(true),
      leadingDivider(true),
      caseSensitive(false) {
  Set("untitled", "flat", 0, 0, "/?", true, true, false, false);
}

// Delegates first so that the owners are bound and the members have defaults, then copies through
// Set. The resolved type is therefore not copied; the new field looks it up again when asked.
LogFieldInfo::LogFieldInfo(const LogFieldInfo &other) : LogFieldInfo(other.globals, other.config) {
  derivedFrom = other.derivedFrom;
  derivedFrom2 = other.derivedFrom2;
  Set(other.name.c_str(), other.type.c_str(), other.index, other.subindex, other.hierarchyDividers.c_str(),
      other.leftToRightHierarchy, other.leadingDivider, other.caseSensitive, other.expanded);
}

LogFieldInfo::~LogFieldInfo() = default;

void LogFieldInfo::Set(const char *newName, const char *newType, long newIndex, long newSubindex,
                       const char *dividers, bool leftToRight, bool leading, bool caseSensitiveValues,
                       bool isExpanded) {
  // Field names are matched by exact text elsewhere, so the old spelling is unified here: "path"
  // and "Path" both become "page".
  name = strcasecmp(newName, "path") == 0 ? "page" : newName;
  type = newType;
  // The cached number belongs to the former type text. Keeping it would make GetLogFieldType_E
  // answer for a type the field no longer has.
  typeNumber = kLogFieldTypeUnresolved;
  index = newIndex;
  subindex = newSubindex;
  hierarchyDividers = dividers;
  leftToRightHierarchy = leftToRight;
  leadingDivider = leading;
  caseSensitive = caseSensitiveValues;
  expanded = isExpanded;
}

namespace {

// The dictionary label of a type word ("LOG_FIELD_TYPE_" + word).
sstring TypeLabel_E(ThreadStruct &ts, const char *word) {
  sstring reference = sstring("{LOG_FIELD_TYPE_") + word + "}";
  // Goes through the page processor because the label is a dictionary reference in braces, not
  // plain text. A null result becomes an empty label.
  char *label = ProcessDocPage_E(ts, reference.c_str(), true);
  CHECK_E(ts, sstring());
  return label ? sstring(label) : sstring();
}

// The number the type text names by word or label; 0 when none does.  The
// words are tried first: a profile names its types by word, and each label
// is a look-up in the language module.
LogFieldType ResolveType_E(ThreadStruct &ts, const sstring &type) {
  for (long n = kLogFieldTypeFirst; n <= kLogFieldTypeLast; n++)
    if (strcasecmp(type.c_str(), log_field_type_name[n]) == 0) return static_cast<LogFieldType>(n);
  for (long n = kLogFieldTypeFirst; n <= kLogFieldTypeLast; n++) {
    sstring label = TypeLabel_E(ts, log_field_type_name[n]);
    CHECK_E(ts, kLogFieldTypeUnresolved);
    if (strcasecmp(type.c_str(), label.c_str()) == 0) return static_cast<LogFieldType>(n);
  }
  return kLogFieldTypeUnresolved;
}

// The largest column and subindex that the field list reads back.
constexpr long kLargestIndex = 2147483647;

// Whether the configuration type stores what the field reader reads.
bool StoresLogFields(ConfigurationType type) {
  return type != ConfigTypeLogFormatList && type != ConfigTypeConfigList && type != ConfigTypeDefaults;
}

bool HasFieldNamed(ThreadStruct &ts, const sstring &name) {
  for (LogFieldInfo *field : LogFields(ts))
    if (field && field->name == name) return true;
  return false;
}

// The rows of the standard layout up to "field_end".
void ReadStandardLayout_E(ThreadStruct &ts, ConfigWordReader &words, bool store, ConfigurationType type) {
  // A standard list replaces the old one completely, so reading the same option twice does not
  // double the fields. A syslog-required format is the exception and adds to what is there.
  if (store && type != ConfigTypeSyslogRequiredLogFormat) DeleteAllLogFields(ts);
  for (;;) {
    sstring word = words.Text();
    CHECK_E_VOID(ts);
    sstring fieldName = LogFieldDisplayName_E(ts, word.c_str());
    CHECK_E_VOID(ts);
    if (fieldName == "field_end") break;
    sstring fieldType = words.Text();
    long fieldIndex = words.Number();
    long fieldSubindex = words.Number();
    sstring dividers = words.Text();
    bool leftToRight = words.Truth();
    bool leading = words.Truth();
    bool caseSensitive = words.Truth();
    sstring state = words.Text();
    // The eight reads above return defaults after a failure, so this single check is enough, and
    // it stops a half-read row from becoming a field.
    CHECK_E_VOID(ts);
    if (!store) continue;
    // A syslog-required format adds its fields to the syslog format's; a
    // field that both name (the message, say) is the one field already
    // there, since every look-up by name finds the first.
    if (type == ConfigTypeSyslogRequiredLogFormat && HasFieldNamed(ts, fieldName)) continue;
    LogFieldInfo *field = new LogFieldInfo(*ts.globals, *ts.config);
    field->Set(fieldName.c_str(), fieldType.c_str(), fieldIndex, fieldSubindex, dividers.c_str(), leftToRight,
               leading, caseSensitive, state == "expanded");
    AddLogField(ts, field);
  }
  if (!store) return;
  // Every list derives its fields, a syslog format's too: used alone it is
  // the whole format, and a syslog-required format read after it adds its
  // fields and derives again.  Whether a profile's fields are derived must
  // not hang on whether its log_data_type was read before them.
  SetupDerivedLogFields_E(ts);
  CHECK_E_VOID(ts);
  // Runs after the derivation, so that derived fields are already in the list when the indexes are
  // computed.
  REQUIRE_CONFIG_HOOK_VOID(ts, ComputeSubindexing_E, "the log field indexes");
  configHooks.ComputeSubindexing_E(ts);
  CHECK_E_VOID(ts);
}

// One command of the numbered layout: the field at position - 1.
void ReadNumberedLayout_E(ThreadStruct &ts, ConfigWordReader &words, long position, bool store) {
  ts.config->v5ConversionNeeded = 1;
  sstring fieldName = words.Text();
  sstring fieldType = words.Text();
  // Words that are read and dropped here and below belong to the row but are not used. The reads
  // must stay, because each one moves the cursor on to the next word.
  words.Text();
  long fieldIndex = words.Number();
  long fieldSubindex = words.Number();
  sstring dividers = words.Text();
  bool leftToRight = words.Truth();
  bool leading = words.Truth();
  words.Text();
  words.Text();
  sstring state = words.Text();
  words.Text();
  CHECK_E_VOID(ts);
  if (!store) return;
  // A subindex of 1 is turned into 0 for all but these two names: "page" with 3 and 1 is stored as
  // 3 and 0, whereas "date/time" with 3 and 1 keeps its 1.
  if (fieldSubindex == 1 && fieldName != "date/time" && fieldName != "operation") fieldSubindex = 0;
  // The name is used as written, apart from the "path" rule in Set; unlike the standard layout it
  // is not translated through the dictionary. The fields count as case sensitive, as no word of
  // this layout is taken for that setting.
  LogFieldInfo *field = new LogFieldInfo(*ts.globals, *ts.config);
  field->Set(fieldName.c_str(), fieldType.c_str(), fieldIndex, fieldSubindex, dividers.c_str(), leftToRight,
             leading, true, state == "expanded");
  // Nothing is derived here, because one command brings one field and the list may still have open
  // positions. DropUnfilledLogFieldPositions removes those that stay open.
  PlaceAtPosition(LogFields(ts), position, field, *ts.globals, *ts.config);
}

}  // namespace

// The look-up may go through the language module for each known type, so a success is remembered.
// A failure is not, and asking again raises the error again.
LogFieldType LogFieldInfo::GetLogFieldType_E(ThreadStruct &ts) {
  if (typeNumber != kLogFieldTypeUnresolved) return typeNumber;
  LogFieldType resolved = ResolveType_E(ts, type);
  CHECK_E(ts, kLogFieldTypeUnresolved);
  if (resolved == kLogFieldTypeUnresolved) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_UNKNOWN_LOG_FIELD_TYPE}", type);
    return kLogFieldTypeUnresolved;
  }
  typeNumber = resolved;
  return typeNumber;
}

void LogFieldInfo::SetAttributeFromForm_E(ThreadStruct &ts, const sstring &attribute, const sstring &value,
                                          long) {
  if (attribute == "name") {
    name = value;
  } else if (attribute == "hierarchyDividers") {
    hierarchyDividers = value;
  } else if (attribute == "type") {
    type = value;
    // The new text has not been checked yet. An unknown type is accepted here and reported when
    // GetLogFieldType_E is next called.
    typeNumber = kLogFieldTypeUnresolved;
  } else if (attribute == "index" || attribute == "subindex") {
    // A number the field list cannot read back is refused, never stored.
    const bool column = attribute == "index";
    const FormNumberField field{column ? "LOG_FIELD_INDEX_LABEL" : "LOG_FIELD_SUBINDEX_LABEL",
                                "TREE_TYPE_LOG_FIELD", name};
    // The name passed in "field" identifies this log field if the number is refused; the member
    // then keeps its former value.
    ReadFormNumber_E(ts, value, field, 0, kLargestIndex, column ? index : subindex);
    CHECK_E_VOID(ts);
  } else if (attribute == "leftToRightHierarchy") {
    leftToRightHierarchy = value == "true";
  } else if (attribute == "leadingDivider") {
    leadingDivider = value == "true";
  } else if (attribute == "caseSensitive") {
    caseSensitive = value == "true";
  }
}

bool LogFieldInfo::ControlsAllowed(ThreadStruct &) {
  // A derived field comes from another field and not from the user's list, so it gets no controls;
  // neither does a visitor-id field.
  return derivedFrom == -1 && type != "visitorid" && type != "visitor id";
}

namespace {

// What uses the log field of this name: 0 nothing, 1 a database field
// (whose name is its log field's), 2 a log filter, 3 a log parsing filter.
int UseOfLogField_E(ThreadStruct &ts, const sstring &name) {
  std::vector<DatabaseFieldInfo *> *databaseFields = DatabaseFieldsOf_E(ts);
  CHECK_E(ts, 0);
  if (databaseFields) {
    for (DatabaseFieldInfo *databaseField : *databaseFields) {
      LogFieldInfo *logField = databaseField->GetThisLogFieldInfo(ts);
      CHECK_E(ts, 0);
      // Both names are compared because they can differ. A database field "path" may stand on the
      // log field "page", and after a rename the log field already has its new name while the
      // database field still has the old one.
      if ((logField && logField->name == name) || databaseField->name == name) return 1;
    }
  }
  struct {
    bool parsing;
    std::vector<LogFilter *> *filters;
  } lists[] = {{false, ts.config->logFilters}, {true, ts.config->logParsingFilters}};
  for (const auto &list : lists) {
    // An empty filter list cannot use the field, so the hook is not demanded for it.
    if (!list.filters || list.filters->empty()) continue;
    REQUIRE_LOGFORMAT_HOOK(ts, FiltersUseField, 0);
    if (logFormatHooks.FiltersUseField(ts, list.parsing, name)) return list.parsing ? 3 : 2;
  }
  return 0;
}

long FieldsNamed(ThreadStruct &ts, const sstring &name) {
  long count = 0;
  for (LogFieldInfo *field : LogFields(ts))
    if (field && field->name == name) count++;
  return count;
}

}  // namespace

void LogFieldInfo::CheckDelete_E(ThreadStruct &ts) {
  // References are by name, so they survive while another field has the same name: with two fields
  // named "status" the count is 2 and one may go without further tests.
  if (FieldsNamed(ts, name) != 1) return;
  static const char *const keys[] = {nullptr, "{ERROR_CANT_DELETE_LOG_FIELD_DB}",
                                     "{ERROR_CANT_DELETE_LOG_FIELD_FILTER}",
                                     "{ERROR_CANT_DELETE_LOG_FIELD_PARSING_FILTER}"};
  const int use = UseOfLogField_E(ts, name);
  CHECK_E_VOID(ts);
  if (use) RAISE_ERROR_PARAMS(ts, keys[use], name);
}

// Called after the new name has been stored: the field already carries it, and the old name is
// passed in for the messages and the search.
void LogFieldInfo::CheckRename_E(ThreadStruct &ts, const sstring &oldName) {
  if (name == oldName) return;
  if (name.empty()) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_LOG_FIELD_NAME_EMPTY}", oldName);
    return;
  }
  // This field is one of those counted, so 1 is the normal result. Renaming "url" to "page" while
  // another "page" exists gives 2 and is refused, as look-ups by name could no longer tell them
  // apart.
  if (FieldsNamed(ts, name) > 1) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_DUPLICATE_LOG_FIELD}", oldName, name);
    return;
  }
  // Another field that keeps the old name keeps what uses it.
  if (FieldsNamed(ts, oldName) > 0) return;
  static const char *const keys[] = {nullptr, "{ERROR_CANT_RENAME_LOG_FIELD_DB}",
                                     "{ERROR_CANT_RENAME_LOG_FIELD_FILTER}",
                                     "{ERROR_CANT_RENAME_LOG_FIELD_PARSING_FILTER}"};
  // The search is for the old name, because that is what database fields and filters still hold. A
  // rename that leaves them behind would break the reference.
  const int use = UseOfLogField_E(ts, oldName);
  CHECK_E_VOID(ts);
  if (use) RAISE_ERROR_PARAMS(ts, keys[use], oldName, name);
}

// Moves on by one word per call and does nothing once an error is pending. Callers can therefore
// read a whole row in order and test the error once, but before they use the values.
sstring ConfigWordReader::Text() {
  if (ts.errorOccurred) return sstring();
  ConfigString value(ts, "");
  CHECK_E(ts, sstring());
  value.GetFromConfig_E(ts, command, source, ++word, position, end);
  CHECK_E(ts, sstring());
  return value.GetValue();
}

long ConfigWordReader::Number() {
  if (ts.errorOccurred) return 0;
  // The bounds allow 0 to 2147483647 and the default is 0; the form code refuses values outside
  // the same range, so what the editor stores can be read back.
  ConfigLong value(0, 0, 2147483647);
  value.GetFromConfig_E(ts, command, source, ++word, position, end);
  CHECK_E(ts, 0);
  return value.GetValue();
}

bool ConfigWordReader::Truth() {
  if (ts.errorOccurred) return false;
  ConfigBool value(false);
  value.GetFromConfig_E(ts, command, source, ++word, position, end);
  CHECK_E(ts, false);
  return value.GetValue();
}

// Stops at the first character that is not a digit: "12" and "12abc" give 12, "standard" and an
// empty word give 0. Since 0 means "not numbered", positions have to start at 1.
long LayoutNumber(const sstring &word) {
  long number = 0;
  for (unsigned long i = 0; i < word.length() && word[i] >= '0' && word[i] <= '9'; i++) {
    number = number * 10 + (word[i] - '0');
    // No list has a million fields; a longer number is no position.
    if (number > 1000000) return 1000000;
  }
  return number;
}

void RaiseInvalidLayout(ThreadStruct &ts, const char *key, const char *source) {
  RAISE_ERROR_PARAMS(ts, key, sstring(source ? source : ""));
}

const char *LogFieldTypeWord(long type) {
  // The bounds protect the name table. An unresolved type lies outside them and gives an empty
  // word.
  if (type < kLogFieldTypeFirst || type > kLogFieldTypeLast) return "";
  return log_field_type_name[type];
}

// The type may be stored as a word or as the label shown in the current language. The two fixed
// words are tried first, which spares most fields the dictionary look-up; all three comparisons
// are case sensitive.
bool IsVisitorIdType_E(ThreadStruct &ts, const sstring &type) {
  if (type == "visitorid" || type == "visitor id") return true;
  sstring label = TypeLabel_E(ts, "visitorid");
  CHECK_E(ts, false);
  return type == label;
}

// Creates the list on first use, so the reference is always valid and callers need no null test.
// The list belongs to the configuration, which also frees its fields.
std::vector<LogFieldInfo *> &LogFields(ThreadStruct &ts) {
  if (!ts.config->logFields) ts.config->logFields = new std::vector<LogFieldInfo *>;
  return *ts.config->logFields;
}

// The list takes over the pointer: the field is deleted with the list and must not be freed by the
// caller.
void AddLogField(ThreadStruct &ts, LogFieldInfo *field) {
  LogFields(ts).push_back(field);
}

void DeleteAllLogFields(ThreadStruct &ts) {
  std::vector<LogFieldInfo *> &fields = LogFields(ts);
  for (LogFieldInfo *field : fields) delete field;
  fields.clear();
}

bool HasSizeField(ThreadStruct &ts) {
  // Compares the type text and not the resolved number, so the answer needs no dictionary and
  // raises no error.
  for (LogFieldInfo *field : LogFields(ts)) {
    if (field && field->type == "size") return true;
  }
  return false;
}

void DropUnfilledLogFieldPositions(ThreadStruct &ts) {
  DropPlaceholders(LogFields(ts));
}

sstring LogFieldDisplayName_E(ThreadStruct &ts, const char *name) {
  sstring key = sstring("FIELD_NAME_") + name;
  bool defined = VariableDefined_E(ts, key);
  CHECK_E(ts, sstring());
  // A name without a dictionary entry is returned as it is, so custom field names pass through
  // unchanged. An empty result may mean that an error is pending.
  if (!defined) return name;
  sstring text = GetLanguageModuleVariable_E(ts, key);
  CHECK_E(ts, sstring());
  return text;
}

sstring QuotedConfigWord(ThreadStruct &ts, const sstring &text) {
  sstring word = EscapeForConfig_E(ts, text);
  // The escaping may already have added quotes; a second pair would change the word that is read
  // back.
  if (word.startsWith('"')) return word;
  return sstring("\"") + word + "\"";
}

// The nine words of a row follow the reading order of ReadStandardLayout_E. A field with the
// constructor's settings gives "untitled" "flat" 0 0 "/?" true true false collapsed. If a look-up
// fails the result is empty, so a caller must not save it without testing the error.
sstring GetLogFieldInfoAsString_E(ThreadStruct &ts, bool shortForm) {
  sstring text = shortForm ? "lfi" : "log_field_info";
  text += "\n  standard\n";
  const char *yes = shortForm ? "t " : "true ";
  const char *no = shortForm ? "f " : "false ";
  for (LogFieldInfo *field : LogFields(ts)) {
    // Derived fields are left out because the reader derives them again from the list; written
    // out, they would come back as ordinary fields beside the newly derived ones.
    if (!field || field->IsDerived()) continue;
    bool visitorId = IsVisitorIdType_E(ts, field->type);
    CHECK_E(ts, sstring());
    if (visitorId) continue;
    LogFieldType resolved = field->typeNumber;
    // Resolves directly and not through GetLogFieldType_E, which would raise an error for an
    // unknown type and stop the whole list from being written.
    if (!resolved) resolved = ResolveType_E(ts, field->type);
    CHECK_E(ts, sstring());
    // A type that names no type is kept as written rather than lost.
    sstring typeWord = resolved ? sstring(LogFieldTypeWord(resolved)) : field->type;
    text += "  ";
    text += QuotedConfigWord(ts, field->name) + " ";
    text += QuotedConfigWord(ts, typeWord) + " ";
    text += sstring(LongToString(ts, field->index)) + " ";
    text += sstring(LongToString(ts, field->subindex)) + " ";
    text += QuotedConfigWord(ts, field->hierarchyDividers) + " ";
    text += field->leftToRightHierarchy ? yes : no;
    text += field->leadingDivider ? yes : no;
    text += field->caseSensitive ? yes : no;
    text += field->expanded ? "expanded " : "collapsed ";
    text += "\n";
  }
  text += "  field_end";
  return text;
}

void GetLogFieldInfoFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                                 const char *source, ConfigTokenPos end, ConfigurationType type) {
  EnsureLanguageModuleInitialized_E(ts);
  CHECK_E_VOID(ts);
  const bool store = StoresLogFields(type);
  // Called for its side effect: the configuration has a list from here on, even if this reading
  // stores nothing.
  LogFields(ts);
  ConfigWordReader words{ts, command, source, position, end};
  sstring layout = words.Text();
  CHECK_E_VOID(ts);
  long number = LayoutNumber(layout);
  // A numbered command is complete after its one field. It never empties the list, since the
  // commands before it have put their fields there.
  if (number != 0) {
    ReadNumberedLayout_E(ts, words, number, store);
    CHECK_E_VOID(ts);
    return;
  }
  if (layout != "standard") {
    RaiseInvalidLayout(ts, "{ERROR_INVALID_LFI_LAYOUT}\n", source);
    return;
  }
  ReadStandardLayout_E(ts, words, store, type);
  CHECK_E_VOID(ts);
}
