/*
 * Translates between the names, numbers and descriptors of a profile's log fields and database
 * fields. Names come from functions registered in configHooks, while a log field's number is
 * simply its index in the vector that ts.config holds. Searches by name are linear scans, and a
 * lookup that may add a field searches first and appends only when the search gives -1. Errors are
 * recorded in ts, so a caller has to test that state besides the returned value.
 */
#include "config/field_lookups.h"

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/thread_struct.h"

namespace {

// Creates the list on first use, so the callers can take a reference without testing for null.
std::vector<LogFieldInfo *> &LogFields(ThreadStruct &ts) {
  if (!ts.config->logFields) ts.config->logFields = new std::vector<LogFieldInfo *>;
  return *ts.config->logFields;
}

}  // namespace

sstring GetFieldNameFromDBFieldNum_E(ThreadStruct &ts, long n) {
  if (n < 0 || n >= NumberOfDatabaseFields(ts)) {
    RAISE_INTERNAL_ERROR(ts);
    return sstring();
  }
  REQUIRE_CONFIG_HOOK(ts, DatabaseFieldName, "the database fields", sstring());
  return configHooks.DatabaseFieldName(ts, n);
}

sstring GetFieldNameFromLogFieldNum(ThreadStruct &ts, long n) {
  std::vector<LogFieldInfo *> &fields = LogFields(ts);
  // A missing hook gives the same empty name as a bad number, because this function has no error
  // path.
  if (n < 0 || static_cast<size_t>(n) >= fields.size() || !configHooks.LogFieldName) return sstring();
  return configHooks.LogFieldName(fields[static_cast<size_t>(n)]);
}

LogFieldInfo *GetLogFieldInfoFromDBFieldNum_E(ThreadStruct &ts, long n) {
  REQUIRE_CONFIG_HOOK(ts, DatabaseFieldLogFieldNum_E, "the database fields", nullptr);
  long field = configHooks.DatabaseFieldLogFieldNum_E(ts, n);
  CHECK_E(ts, nullptr);
  std::vector<LogFieldInfo *> &fields = LogFields(ts);
  if (field < 0 || static_cast<size_t>(field) >= fields.size()) return nullptr;
  return fields[static_cast<size_t>(field)];
}

long GetExistingLogFieldNumFromFieldName_E(ThreadStruct &ts, const sstring &name) {
  std::vector<LogFieldInfo *> &fields = LogFields(ts);
  // The hook is needed only when there is a name to compare, so an empty list can be searched
  // without it.
  if (!fields.empty()) REQUIRE_CONFIG_HOOK(ts, LogFieldName, "the log fields", -1);
  for (size_t i = 0; i < fields.size(); i++) {
    if (configHooks.LogFieldName(fields[i]) == name) return static_cast<long>(i);
  }
  // Reached only when no field is literally called "path". The call can lengthen the list, and
  // since "page" has no fallback of its own the mutual recursion ends there.
  if (name == "path") return GetLogFieldNumFromFieldName_E(ts, "page");
  if (name == "agent") return GetLogFieldNumFromFieldName_E(ts, "browser");
  return -1;
}

long GetLogFieldNumFromFieldName_E(ThreadStruct &ts, const sstring &name) {
  long existing = GetExistingLogFieldNumFromFieldName_E(ts, name);
  CHECK_E(ts, -1);
  if (existing != -1) return existing;
  REQUIRE_CONFIG_HOOK(ts, NewLogField, "the log fields", -1);
  LogFieldInfo *field = configHooks.NewLogField(ts, name);
  CHECK_E(ts, -1);
  std::vector<LogFieldInfo *> &fields = LogFields(ts);
  // Appending keeps the numbers already handed out valid: with five fields, 0 to 4, the new one
  // gets 5.
  fields.push_back(field);
  return static_cast<long>(fields.size() - 1);
}

LogFieldInfo *GetLogFieldInfoFromFieldName_E(ThreadStruct &ts, const sstring &name) {
  long n = GetLogFieldNumFromFieldName_E(ts, name);
  CHECK_E(ts, nullptr);
  std::vector<LogFieldInfo *> &fields = LogFields(ts);
  if (n < 0 || static_cast<size_t>(n) >= fields.size()) return nullptr;
  return fields[static_cast<size_t>(n)];
}

long GetExistingLogFieldNumFromFieldType_E(ThreadStruct &ts, const sstring &type) {
  std::vector<LogFieldInfo *> &fields = LogFields(ts);
  if (!fields.empty()) REQUIRE_CONFIG_HOOK(ts, LogFieldTypeName, "the log fields", -1);
  for (size_t i = 0; i < fields.size(); i++) {
    if (configHooks.LogFieldTypeName(fields[i]) == type) return static_cast<long>(i);
  }
  return -1;
}

long GetDBFieldNumFromFieldName_E(ThreadStruct &ts, const sstring &name) {
  long count = NumberOfDatabaseFields(ts);
  for (long i = 0; i < count; i++) {
    sstring fieldName = GetFieldNameFromDBFieldNum_E(ts, i);
    CHECK_E(ts, -1);
    if (fieldName == name) return i;
  }
  // Unlike the log field fallback, this one adds nothing.
  if (name == "path") return GetDBFieldNumFromFieldName_E(ts, "page");
  return -1;
}
