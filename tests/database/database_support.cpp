/*
 * Builds and tears down the in-memory profile that the database tests run on, and supplies their
 * small file helpers. The constructor publishes itself through a file-level pointer and installs a
 * hook, so database code asking about a field gets its answer from the test's own table. It then
 * sets the options, field roles and groups before initializing the database, and any error there
 * fails the test. One profile at a time answers the hook: the one built last.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/config_hooks.h"
#include "control/init.h"
#include "core/errors.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/temp_string.h"
#include "database/database_info.h"
#include "database/write_database.h"
#include "database/xref_group.h"
#include "database_fixture.h"
#include "options/field_roles.h"
#include "options/option_catalogue.h"

namespace {

DatabaseProfile *current = nullptr;

// The hook's signature carries no profile, so the table is reached through the pointer above. The
// field number is used unchecked as the table index and doubles as the log field number.
void FactsFromTable(ThreadStruct &, long field, DatabaseFieldFacts &facts) {
  const TestField &f = current->fields[static_cast<size_t>(field)];
  facts.name = f.name;
  facts.logFieldNum = field;
  facts.logFieldType = f.type;
  facts.dividers = f.dividers;
  facts.leftToRight = f.leftToRight;
  facts.leadingDivider = f.leadingDivider;
  facts.caseSensitive = f.caseSensitive;
  facts.suppressTop = f.suppressTop;
  facts.suppressBottom = f.suppressBottom;
  facts.includeBottom = f.includeBottom;
}

}  // namespace

DatabaseProfile::DatabaseProfile(std::vector<TestField> fieldTable, std::vector<std::vector<long>> groups,
                                 bool withOptionTable)
    : fields(std::move(fieldTable)) {
  // A static initializer runs once per process, so the global tables and the database registration
  // are set up by the first profile and shared by later ones.
  static bool registered = (InitializeTrueGlobals(), RegisterDatabase(), true);
  (void)registered;
  current = this;
  databaseHooks.GetDatabaseFieldFacts_E = FactsFromTable;
  configStruct = new ConfigStruct();
  globalsStruct = new GlobalsStruct(configStruct);
  thread = new ThreadStruct(*globalsStruct, *configStruct);
  if (withOptionTable) ConfigInit(*thread);
  ConfigStruct &c = *configStruct;
  c.hash_table_surplus_factor = 1;
  c.hash_table_expansion_factor = 2;
  c.count_hits = 1;
  c.count_page_views = 1;
  c.count_bandwidth = 1;
  c.count_visitors = 0;
  c.maximum_visitor_memory_usage = 5.0 * 1024 * 1024;
  c.database_feeding_threads = 1;
  c.config_name = "test";
  DatabaseInfo &db = *globalsStruct->databaseInfo;
  db.SetDatabaseDirectory(*thread, (directory.path() + "/db/").c_str());
  db.databaseFields.assign(fields.size(), nullptr);
  for (size_t i = 0; i < fields.size(); i++) {
    long n = static_cast<long>(i);
    // A role gets the field's index in the table: page then hostname gives page 0 and host 1. If
    // two fields share a type, the later one holds the role.
    switch (fields[i].type) {
      case kLogFieldTypePage:
        DBFieldNum(*globalsStruct, kPageDBField) = n;
        break;
      case kLogFieldTypeDateTime:
        DBFieldNum(*globalsStruct, kDateTimeDBField) = n;
        break;
      case kLogFieldTypeHost:
        DBFieldNum(*globalsStruct, kHostDBField) = n;
        break;
      case kLogFieldTypeVisitorId:
        DBFieldNum(*globalsStruct, kVisitorIdDBField) = n;
        break;
      default:
        break;
    }
  }
  for (const std::vector<long> &fieldsOfGroup : groups) {
    auto *group = new XrefGroup();
    group->fields = fieldsOfGroup;
    db.xrefGroups.push_back(group);
  }
  SetXrefGroupKeyFieldIndices(*thread);
  InitializeDatabase_E(*thread);
  EXPECT_FALSE(thread->errorOccurred) << ErrorStreamText(*thread);
}

DatabaseProfile::~DatabaseProfile() {
  CleanupDatabase_E(*globalsStruct);
  configStruct->v5ConversionNeeded = 0;
  CleanupXrefs(*globalsStruct);
  // The thread was built on references to the other two objects, so it goes first.
  delete thread;
  delete globalsStruct;
  delete configStruct;
  // A profile built later keeps its own registration.
  if (current == this) current = nullptr;
}

std::string DatabaseProfile::TakeError() {
  std::string text = ErrorStreamText(*thread);
  // The parameters must be read before they are blanked below. A test's search for "|25|" in
  // PARAM2 takes its closing bar from PARAM3.
  for (const char *name : {"PARAM1", "PARAM2", "PARAM3"}) {
    sstring value;
    if (GetLanguageModuleLocalVariable(*thread, name, value)) text += std::string("|") + value.c_str();
  }
  ResetErrorStream(*thread);
  // Blanking keeps these values out of the text of a later error that sets fewer parameters.
  for (const char *name : {"PARAM1", "PARAM2", "PARAM3"}) SetLanguageModuleLocalVariable_E(*thread, name, "");
  return text;
}

std::string FileBytes(const std::string &path) {
  return test_files::ReadFile(path);
}

void WriteBytes(const std::string &path, const std::string &bytes) {
  test_files::WriteFile(path, bytes);
}

std::string Golden(const std::string &name, const std::string &actual) {
  std::string path = std::string(QUARVEL_SOURCE_DIR) + "/tests/database/golden/" + name;
  // Writing comes before reading, so an updating run gets back what it just wrote.
  if (std::getenv("QUARVEL_UPDATE_GOLDEN")) test_files::WriteFile(path, actual);
  return test_files::ReadFile(path);
}
