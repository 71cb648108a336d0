/*
 * Builds and takes down the record of one profile. The constructor makes the four object lists
 * empty but present, so they can be appended to at once, while the option table is made with its
 * first command. The destructor deletes what the record owns, objects before the lists that hold
 * them.
 */
#include "config/config_struct.h"

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"

namespace {

// Deletes the objects of an owned list from its last element to its first,
// then the list.
template <class T>
void DeleteOwnedList(std::vector<T *> *&list) {
  if (!list) return;
  while (!list->empty()) {
    T *object = list->back();
    // Taken out first, so the list holds no pointer to an object being deleted.
    list->pop_back();
    DeleteThroughHook(object);
  }
  delete list;
  list = nullptr;
}

}  // namespace

ConfigStruct::ConfigStruct()
    : verbosityMask(kDefaultVerbosityMask),
      logFields(new std::vector<LogFieldInfo *>),
      logFilters(new std::vector<LogFilter *>),
      logParsingFilters(new std::vector<LogFilter *>),
      logSources(new std::vector<LogSourceInfo *>) {}

ConfigStruct::~ConfigStruct() {
  DeleteThroughHook(pageFilter);
  DeleteThroughHook(apparentRootFilter);
  DeleteOwnedList(logFilters);
  DeleteOwnedList(logParsingFilters);
  DeleteOwnedList(logFields);
  DeleteOwnedList(logSources);
  DeleteOwnedList(seenData);
  if (optionTable) {
    for (ConfigCommand *command : *optionTable) delete command;
    delete optionTable;
    optionTable = nullptr;
  }
}

void CleanupConfig(GlobalsStruct &globals) {
  if (globals.databaseInfo && configHooks.FreeRootItems)
    configHooks.FreeRootItems(globals, globals.databaseInfo);
  // A null first word stands for an empty list. The loop leaves every word null, so a second call
  // frees none twice.
  if (globals.commandLineWords[0]) {
    for (char *&word : globals.commandLineWords) {
      quarvel_free(word);
      word = nullptr;
    }
  }
}

void AddConfigCommand(ThreadStruct &ts, ConfigCommand *command) {
  if (!ts.config->optionTable) ts.config->optionTable = new std::vector<ConfigCommand *>;
  ts.config->optionTable->push_back(command);
}
