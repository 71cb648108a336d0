/*
 * Sets up a run's configuration, prepares the root items of its database and releases what a
 * GlobalsStruct holds at the end. Work that belongs to other subsystems is called through hook
 * tables, whose entries are tested before use because a subsystem may not have registered.
 * RegisterInitHooks puts these functions, and several from neighbouring files, into the core and
 * configuration tables, so it must run before anything calls them that way.
 */
#include "control/init.h"

#include <cstdio>
#include <map>
#include <vector>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/preferences.h"
#include "control/cleanup.h"
#include "control/frontend_hooks.h"
#include "control/info_directory.h"
#include "control/task_log.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "options/option_catalogue.h"
#include "options/options_hooks.h"

class View;
class StatisticsFont;

CleanupHooks cleanupHooks;
DatabaseInitHooks databaseInitHooks;

// Gives the text of a field's root item. For dividers "/?" a type 1 field gives "/", and so does a
// type 12 field that is both left-to-right and has a leading divider; any other field gives "".
sstring RootItemText(const RootFieldSettings &field) {
  bool usesDivider =
      field.typeCode == 1 || (field.typeCode == 12 && field.leftToRight && field.leadingDivider);
  return usesDivider ? field.dividers.substr(0, 1) : sstring();
}

// Checks the hooks it needs up front, before any table is touched, then builds item numbers,
// subitems and one root item number per field. Each step may leave an error on ts, which ends the
// function at the next check.
void InitializeDatabase_E(ThreadStruct &ts) {
  DatabaseInfo *info = ts.globals->databaseInfo;
  if (!info) {
    RaiseHookMissing(ts, "the statistics database", __FILE__, __LINE__);
    return;
  }
  const DatabaseInitHooks &h = databaseInitHooks;
  if (!h.InitItemNums_E || !h.InitSubitems_E || !h.SetDatabaseInitialized || !h.NewRootItemNumbers_E) {
    RaiseHookMissing(ts, "the database initialisation", __FILE__, __LINE__);
    return;
  }
  REQUIRE_CONFIG_HOOK_VOID(ts, NumDatabaseFields, "the database fields");
  REQUIRE_CONFIG_HOOK_VOID(ts, GetNumFromItem_E, "the item tables");

  h.InitItemNums_E(ts);
  CHECK_E_VOID(ts);
  h.InitSubitems_E(ts);
  CHECK_E_VOID(ts);
  // The flag goes up before the root array is requested and is taken back if that request fails.
  h.SetDatabaseInitialized(*info, true);
  long count = configHooks.NumDatabaseFields(*ts.globals);
  uint32_t *roots = h.NewRootItemNumbers_E(ts, *info, count);
  // A null array is acceptable for a count of 0, because the loop below then never writes to it.
  if (ts.errorOccurred || (!roots && count > 0)) {
    h.SetDatabaseInitialized(*info, false);
    // A null array without an error would pass the check below, so an error is raised here to make
    // it return.
    if (!ts.errorOccurred) RAISE_INTERNAL_ERROR(ts);
    CHECK_E_VOID(ts);
  }
  for (long field = 0; field < count; field++) {
    RootFieldSettings settings;
    // Tested inside the loop, so a database without fields does not need this hook.
    if (!h.RootFieldSettings_E) {
      h.SetDatabaseInitialized(*info, false);
      RaiseHookMissing(ts, "the database initialisation", __FILE__, __LINE__);
      return;
    }
    h.RootFieldSettings_E(ts, field, settings);
    CHECK_E_VOID(ts);
    sstring text = RootItemText(settings);
    roots[field] = static_cast<uint32_t>(configHooks.GetNumFromItem_E(ts, field, text.c_str()));
    CHECK_E_VOID(ts);
  }
}

// Runs once per state: a second call after success raises an internal error. The built-in defaults
// go in before the default configuration is read, and initDone is set last, so a failure at any
// step leaves it false.
void Init_E(ThreadStruct &ts) {
  if (ts.globals->initDone) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  ConfigInit(ts);
  CHECK_E_VOID(ts);
  ConfigDefaults_E(ts);
  CHECK_E_VOID(ts);
  ReadDefaultConfig_E(ts);
  CHECK_E_VOID(ts);
  ts.globals->initDone = true;
}

namespace {

// Raises the missing-hook error on ts unless the hook is there.
bool HaveHook(ThreadStruct *ts, bool present, const char *what) {
  // With a null ts nothing is reported, but the result is still false and the caller skips the
  // step.
  if (!present && ts) RaiseHookMissing(*ts, what, __FILE__, __LINE__);
  return present;
}

// Cleanup_E, with or without freeing the database state.
void CleanupState_E(GlobalsStruct &globals, bool freeDatabase) {
  // Pointers are reset after their targets are freed, so code that looks at this state later finds
  // null instead of a stale address.
  ConfigStruct *config = globals.config;
  if (config) {
    if (config->views) {
      for (View *&view : *config->views) DeleteThroughHook(view);
      delete config->views;
      config->views = nullptr;
    }
    if (config->statisticsFonts) {
      for (auto &entry : *config->statisticsFonts) DeleteThroughHook(entry.second);
      delete config->statisticsFonts;
      config->statisticsFonts = nullptr;
    }
  }

  DatabaseInfo *info = globals.databaseInfo;
  // The tests run left to right, so a missing clean-up hook is reported only for an initialised
  // database that this state owns. Without an OwnsDatabaseInfo hook the state counts as the owner.
  if (freeDatabase && info && configHooks.DatabaseInitialized && configHooks.DatabaseInitialized(info) &&
      (!optionsHooks.OwnsDatabaseInfo || optionsHooks.OwnsDatabaseInfo(globals)) &&
      HaveHook(topTS, cleanupHooks.CleanupDatabase_E != nullptr, "the statistics database")) {
    cleanupHooks.CleanupDatabase_E(globals);
  }

  // The temporary directories and task files are process-wide; their
  // failures stay on the top context, which reports them.
  if (topTS && !topTS->errorOccurred) {
    CleanupTempDirectories_E(*topTS);
    // Skipped when removing the temporary directories failed, which keeps that first error on the
    // top context.
    if (!topTS->errorOccurred) CleanupIPCDirectory_E(*topTS);
  }

  if (config) {
    quarvel_free(config->pieChartColors);
    config->pieChartColors = nullptr;
    config->pieChartColorCount = 0;
  }

  // The hook is demanded only if a cache was allocated; a run that never used one needs no such
  // subsystem.
  if ((globals.ipCacheSlots || globals.ipCachePool) &&
      HaveHook(topTS, cleanupHooks.CleanupIPNumberCache != nullptr, "the IP number cache")) {
    cleanupHooks.CleanupIPNumberCache(globals);
  }

  // The profile list read for the menus (the list itself belongs to the
  // state), then the kept command-line words.
  if (globals.configurationNames) std::vector<sstring>().swap(*globals.configurationNames);
  CleanupConfig(globals);

  if (globals.logReadingFile) {
    std::fclose(globals.logReadingFile);
    globals.logReadingFile = nullptr;
  }

  DeleteThroughHook(globals.savedPageDescriptor);
  quarvel_free(globals.pageHeaderText);
  globals.pageHeaderText = nullptr;
  quarvel_free(globals.pageFooterText);
  globals.pageFooterText = nullptr;
  if ((globals.hitArrays || globals.crossReferenceMarks) &&
      HaveHook(topTS, cleanupHooks.ReleaseQueryState != nullptr, "statistics pages")) {
    cleanupHooks.ReleaseQueryState(globals);
  }
  CleanupGS(globals);
}

}  // namespace

void Cleanup_E(GlobalsStruct &globals) { CleanupState_E(globals, true); }

// Leaves the database state unfreed; every other clean-up step is the same as in Cleanup_E.
void CleanupBeforeExit_E(GlobalsStruct &globals) { CleanupState_E(globals, false); }

void RegisterInitHooks() {
  hooks.LogTask_E = LogTask_E;
  hooks.SendActionErrorEmail_E = SendActionErrorEmail_E;
  configHooks.VerifyInfoDirectory_E = VerifyInfoDirectory_E;
  configHooks.VerifyServerDirectory_E = VerifyServerDirectory_E;
  configHooks.VerifyDefaultConfig = VerifyDefaultConfig;
  configHooks.Cleanup_E = Cleanup_E;
  configHooks.InitializeDatabase_E = InitializeDatabase_E;
}
