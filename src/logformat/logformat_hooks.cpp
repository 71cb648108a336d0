/*
 * Connects the log formats to the configuration, options, control, language and
 * database-initialisation code by filling their hook tables. Two adapter classes present the
 * profile's log fields and the database's fields as the abstract lists that the options code works
 * on. They hold references to the live lists, so a change made through an adapter is a change to
 * the profile itself. The hooks that take a database field number go through DatabaseField_E,
 * which checks the range. RegisterLogFormatHooks installs all of this, and the hooks look up the
 * current lists when they are called, not when they are registered.
 */
#include "logformat/logformat_hooks.h"

#include <strings.h>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "control/control_hooks.h"
#include "control/init.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "language/language_hooks.h"
#include "logformat/database_field_info.h"
#include "logformat/log_field_info.h"
#include "logformat/log_file_format.h"
#include "options/options_hooks.h"

LogFormatHooks logFormatHooks;

namespace {

// The profile's log fields as the derived-field set-up sees them.
class ProfileLogFields : public LogFieldList {
 public:
  // Keeps a reference to the list, not a copy, so the adapter must not outlive it. The methods
  // index it without a range check: callers pass numbers from 0 to Count() - 1.
  explicit ProfileLogFields(ThreadStruct &ts) : fields_(LogFields(ts)) {}

  long Count() override { return static_cast<long>(fields_.size()); }
  sstring Name(long field) override { return fields_[field]->name; }
  sstring Type_E(ThreadStruct &ts, long field) override {
    LogFieldType type = fields_[field]->GetLogFieldType_E(ts);
    CHECK_E(ts, sstring());
    return LogFieldTypeWord(type);
  }
  // Returns the number of the first field with this name, or adds a flat field with default
  // settings. The result for a new field relies on AddLogField putting it at the end of the list:
  // with 5 fields before, Count() is 6 and the number is 5.
  long FindOrCreate_E(ThreadStruct &ts, const sstring &name) override {
    for (unsigned long i = 0; i < fields_.size(); i++) {
      if (fields_[i]->name == name) return static_cast<long>(i);
    }
    LogFieldInfo *field = new LogFieldInfo(*ts.globals, *ts.config);
    field->Set(name.c_str(), "flat", 0, 0, "/?", true, true, false, false);
    AddLogField(ts, field);
    return Count() - 1;
  }
  long FindByType(ThreadStruct &, const sstring &type) override {
    for (unsigned long i = 0; i < fields_.size(); i++) {
      LogFieldInfo *field = fields_[i];
      // A nonzero typeNumber decides the word, otherwise the type text is compared as it stands.
      // Unlike Type_E, this resolves nothing and so cannot raise an error. Case is ignored and the
      // first match wins.
      const char *word = field->typeNumber ? LogFieldTypeWord(field->typeNumber) : field->type.c_str();
      if (strcasecmp(word, type.c_str()) == 0) return static_cast<long>(i);
    }
    return -1;
  }
  void Set_E(ThreadStruct &, long field, const sstring &name, const DerivedFieldSettings &settings) override {
    fields_[field]->Set(name.c_str(), settings.type, settings.index, settings.subindex, settings.dividers,
                        settings.leftToRight, settings.leadingDivider, settings.caseSensitive, false);
  }
  long Source(long field) override { return fields_[field]->derivedFrom; }
  void SetSource(long field, long source) override { fields_[field]->derivedFrom = source; }
  void SetSecondSource(long field, long source) override { fields_[field]->derivedFrom2 = source; }

 private:
  std::vector<LogFieldInfo *> &fields_;
};

// The database fields of the profile's DatabaseInfo.
class ProfileDatabaseFields : public DatabaseFieldList {
 public:
  explicit ProfileDatabaseFields(std::vector<DatabaseFieldInfo *> &fields) : fields_(fields) {}

  long Count() override { return static_cast<long>(fields_.size()); }
  long LogFieldNum_E(ThreadStruct &ts, long field) override { return fields_[field]->GetLogFieldNum_E(ts); }
  // Drops the remembered number, so one found before the log fields changed is not kept.
  void ClearCachedLogFieldNum(long field) override { fields_[field]->logFieldNum = -1; }
  void KeepEveryLevel(long field) override {
    fields_[field]->suppressTop = 99;
    fields_[field]->suppressBottom = 99;
    fields_[field]->includeBottom = true;
  }

 private:
  std::vector<DatabaseFieldInfo *> &fields_;
};

DatabaseFieldInfo *DatabaseField_E(ThreadStruct &ts, long field) {
  std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
  CHECK_E(ts, nullptr);
  // With 3 fields, 0 to 2 pass while 3 and -1 raise an internal error, as does a missing list. The
  // negative test comes before the cast to unsigned.
  if (!fields || field < 0 || static_cast<unsigned long>(field) >= fields->size()) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  return (*fields)[static_cast<unsigned long>(field)];
}

// The caller must check for an error before reading the result: typeCode is assigned before its
// own check, and the other three members are filled only after it succeeds.
void RootFieldSettings_E(ThreadStruct &ts, long field, RootFieldSettings &out) {
  DatabaseFieldInfo *databaseField = DatabaseField_E(ts, field);
  CHECK_E_VOID(ts);
  LogFieldInfo *logField = databaseField->GetThisLogFieldInfo(ts);
  CHECK_E_VOID(ts);
  // A database field without a log field has no settings to give, so this is an internal error and
  // not a default.
  if (!logField) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  out.typeCode = logField->GetLogFieldType_E(ts);
  CHECK_E_VOID(ts);
  out.dividers = logField->hierarchyDividers;
  out.leftToRight = logField->leftToRightHierarchy;
  out.leadingDivider = logField->leadingDivider;
}

}  // namespace

void RegisterLogFormatHooks() {
  controlHooks.LogFileFormatKnown_E = LogFileFormatKnown_E;
  configHooks.LogFieldName = [](LogFieldInfo *field) { return field->name; };
  configHooks.LogFieldTypeName = [](LogFieldInfo *field) {
    return field->typeNumber ? sstring(LogFieldTypeWord(field->typeNumber)) : field->type;
  };
  // Uses the same defaults as ProfileLogFields::FindOrCreate_E, but does not add the field to the
  // profile. That is left to the caller.
  configHooks.NewLogField = [](ThreadStruct &ts, const sstring &name) {
    LogFieldInfo *field = new LogFieldInfo(*ts.globals, *ts.config);
    field->Set(name.c_str(), "flat", 0, 0, "/?", true, true, false, false);
    return field;
  };
  configHooks.DatabaseFieldName = [](ThreadStruct &ts, long field) {
    DatabaseFieldInfo *databaseField = DatabaseField_E(ts, field);
    CHECK_E(ts, sstring());
    return databaseField->name;
  };
  configHooks.DatabaseFieldLogFieldNum_E = [](ThreadStruct &ts, long field) {
    DatabaseFieldInfo *databaseField = DatabaseField_E(ts, field);
    // The -1 here comes with an error set in ts, so the caller has to look there and not only at
    // the number.
    CHECK_E(ts, -1L);
    return databaseField->GetLogFieldNum_E(ts);
  };
  // The database answers this itself once it registers; until then the
  // count is that of the list it holds.
  if (!configHooks.NumDatabaseFields) {
    configHooks.NumDatabaseFields = [](GlobalsStruct &globals) -> long {
      // Having no database yet is a normal state here: the count is 0 and no error is raised.
      // databaseInfo is tested first because DatabaseFields may only be called when it is set.
      if (!globals.databaseInfo || !logFormatHooks.DatabaseFields) return 0;
      std::vector<DatabaseFieldInfo *> *fields = logFormatHooks.DatabaseFields(globals);
      return fields ? static_cast<long>(fields->size()) : 0;
    };
  }

  optionsHooks.NewLogFieldList = [](ThreadStruct &ts) -> LogFieldList * {
    // Must come before the adapter is used, since its methods follow each pointer in the list
    // without testing for null.
    DropUnfilledLogFieldPositions(ts);
    return new ProfileLogFields(ts);
  };
  optionsHooks.NewDatabaseFieldList = [](ThreadStruct &ts) -> DatabaseFieldList * {
    std::vector<DatabaseFieldInfo *> *fields = DatabaseFieldsOf_E(ts);
    CHECK_E(ts, nullptr);
    // Null without an error means there is no database field list. Null with an error set means
    // that fetching it failed, so callers need to tell the two apart.
    if (!fields) return nullptr;
    DropUnfilledDatabaseFieldPositions(ts);
    return new ProfileDatabaseFields(*fields);
  };
  databaseInitHooks.RootFieldSettings_E = RootFieldSettings_E;

  // Pairs the reader of each structured option with its writer. The small functions around the
  // writers only adapt the signature: they pass on shortForm and ignore the last flag.
  RegisterStructuredOption("lfi", GetLogFieldInfoFromConfig_E, [](ThreadStruct &ts, bool shortForm, bool) {
    return GetLogFieldInfoAsString_E(ts, shortForm);
  });
  RegisterStructuredOption(
      "dfi", GetDatabaseFieldInfoFromConfig_E,
      [](ThreadStruct &ts, bool shortForm, bool) { return GetDatabaseFieldInfoAsString_E(ts, shortForm); });
  languageHooks.LogFormatList_E = [](ThreadStruct &ts) {
    return GetLogFileFormat_E(ts, nullptr, false, true, false);
  };
}
