/*
 * Shares loaded database state between requests with the same config_name and decides when a
 * GlobalsStruct may be deleted. UsingConfiguration_E either borrows a listed entry through
 * AttachResidentConfiguration_E or, after retiring an unusable one, admits the request's own
 * GlobalsStruct; DoneUsingConfiguration later undoes whichever happened. Three structures must
 * agree: the list on topTS finds entries, residentStates counts their users, and borrowings leads
 * a borrower back to its entry. Leaving the list and being freed are separate steps, so an
 * unlisted entry can still have users.
 */
#include "config/resident_configs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/pithreads.h"
#include "core/thread_struct.h"

namespace {

// Guards the resident list of topTS's GlobalsStruct and the bookkeeping
// below.
PIMutex residentConfigurationsLock;

// Two conditions hold an entry in memory: ownerDone still false, or useCount above zero. Handles
// from GetResidentConfigByName raise useCount too, not only borrowing requests.
struct ResidentState {
  long useCount = 0;         // requests borrowing the entry now
  // Stays 0 until the first borrowing, so a never borrowed entry sorts as the oldest when
  // evicting.
  int64_t lastUsedTime = 0;  // current_time of the last borrowing
  bool ownerDone = false;    // the request that admitted it has ended
  bool listed = true;        // still in the resident list
};

// Every admitted GlobalsStruct not yet freed, and every borrowing.
std::map<GlobalsStruct *, ResidentState> residentStates;
std::map<GlobalsStruct *, GlobalsStruct *> borrowings;  // borrower -> entry

// Null until topTS and its globals exist; callers then treat the cache as absent.
std::vector<void *> *ResidentList() {
  if (!topTS || !topTS->globals) return nullptr;
  return topTS->globals->residentConfigurationList;
}

// The entry's residentStates record stays, because borrowers that are still running must be able
// to lower its count later.
void Unlist(GlobalsStruct *globals) {
  std::vector<void *> *list = ResidentList();
  if (list) {
    auto found = std::find(list->begin(), list->end(), static_cast<void *>(globals));
    if (found != list->end()) list->erase(found);
  }
  auto state = residentStates.find(globals);
  if (state != residentStates.end()) state->second.listed = false;
}

// Frees an entry once nothing uses it any more.
void FreeWhenUnused(GlobalsStruct *entry) {
  auto state = residentStates.find(entry);
  if (state == residentStates.end()) return;
  if (!state->second.ownerDone || state->second.useCount > 0) return;
  residentStates.erase(state);
  PurgeConfiguration(entry);
}

// Takes an entry out of the cache: it is freed now when nobody uses it,
// else when its last user is done.
void Retire(GlobalsStruct *entry) {
  Unlist(entry);
  auto state = residentStates.find(entry);
  if (state == residentStates.end()) {
    PurgeConfiguration(entry);
    return;
  }
  // While the entry is marked in use, ownerDone is left alone and its own request's
  // DoneUsingConfiguration completes the freeing.
  if (!entry->GetActivelyInUse()) state->second.ownerDone = true;
  FreeWhenUnused(entry);
}

// On failure time is left untouched and false is returned, so callers must test the result before
// reading it.
bool ModificationTime(const sstring &path, int64_t &time) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  time = static_cast<int64_t>(status.st_mtime);
  return true;
}

// The run's mode as the configuration-mode set-up left it in the copy.
sstring ConfigurationMode(ThreadStruct &ts) {
  return ts.config->configuration_mode;
}

}  // namespace

// Erasing from the list here matters for entries freed while still listed, which would otherwise
// leave a dangling pointer; after Unlist it finds nothing. The residentStates record is not
// touched, so a caller must have erased it first.
void PurgeConfiguration(GlobalsStruct *globals) {
  std::vector<void *> *list = ResidentList();
  if (list) {
    auto found = std::find(list->begin(), list->end(), static_cast<void *>(globals));
    if (found != list->end()) list->erase(found);
  }
  if (configHooks.Cleanup_E)
    configHooks.Cleanup_E(*globals);
  else
    CleanupConfig(*globals);
  // Fetched before globals is deleted, since the pointer is read through it.
  ConfigStruct *config = globals->config;
  delete globals;
  delete config;
}

// Each pass rescans the list and purges the entry with the smallest last use. With count 1, last
// uses 50, 40 and 60 and a current time of 60, the entry of 40 goes first, then that of 50, and
// the loop ends with one left.
void EvictIdleConfigurations(ThreadStruct *topContext, long count) {
  (void)topContext;
  std::vector<void *> *list = ResidentList();
  if (!list) return;
  while (static_cast<long>(list->size()) > count) {
    GlobalsStruct *chosen = nullptr;
    int64_t chosenTime = 0;
    for (void *item : *list) {
      GlobalsStruct *entry = static_cast<GlobalsStruct *>(item);
      auto state = residentStates.find(entry);
      if (!entry->databaseInfo || entry->GetActivelyInUse()) continue;
      if (state != residentStates.end() && state->second.useCount > 0) continue;
      int64_t last = state != residentStates.end() ? state->second.lastUsedTime : 0;
      // An entry borrowed within the current clock value is passed over, even if it is idle again.
      if (last >= current_time.load()) continue;
      if (!chosen || last < chosenTime) {
        chosen = entry;
        chosenTime = last;
      }
    }
    // With no idle candidate the list simply stays longer than count.
    if (!chosen) return;
    Unlist(chosen);
    auto state = residentStates.find(chosen);
    if (state != residentStates.end()) residentStates.erase(state);
    PurgeConfiguration(chosen);
  }
}

void AttachResidentConfiguration_E(ThreadStruct *ts, GlobalsStruct *entry) {
  GlobalsStruct *globals = ts->globals;
  if (globals->databaseInfo != entry->databaseInfo) {
    if (globals->databaseInfo && hooks.ReleaseDatabaseInfo)
      hooks.ReleaseDatabaseInfo(*globals, globals->databaseInfo);
    globals->databaseInfo = entry->databaseInfo;
  }
  // The borrowing is recorded before the hooks run, so if one of them fails,
  // DoneUsingConfiguration still finds it and gives it back.
  ResidentState &state = residentStates[entry];
  state.useCount++;
  state.lastUsedTime = current_time.load();
  borrowings[globals] = entry;
  REQUIRE_CONFIG_HOOK_VOID(*ts, PostConfigSetupDatabase_E, "the database set-up");
  configHooks.PostConfigSetupDatabase_E(*ts);
  CHECK_E_VOID(*ts);
  REQUIRE_CONFIG_HOOK_VOID(*ts, PostConfigSetupLog_E, "the log set-up");
  configHooks.PostConfigSetupLog_E(*ts);
  CHECK_E_VOID(*ts);
  REQUIRE_CONFIG_HOOK_VOID(*ts, ReadDatabaseConfig_E, "the statistics database");
  configHooks.ReadDatabaseConfig_E(*ts);
  CHECK_E_VOID(*ts);
}

void UsingConfiguration_E(ThreadStruct *ts) {
  REQUIRE_CONFIG_HOOK_VOID(*ts, PostConfigSetupDirectories_E, "the directory set-up");
  configHooks.PostConfigSetupDirectories_E(*ts);
  CHECK_E_VOID(*ts);
  ConfigStruct *config = ts->config;
  // Such a request neither borrows nor is admitted, so DoneUsingConfiguration finds no bookkeeping
  // for it and purges its configuration directly.
  if (config->config_name.empty() || !config->show_configuration_status.empty()) return;

  {
    MutexLockHolder hold(*ts, residentConfigurationsLock);
    long limit = topTS && topTS->config ? topTS->config->max_resident_configurations : 0;
    std::vector<void *> *list = ResidentList();
    if (limit != 0 && list) {
      GlobalsStruct *entry = nullptr;
      for (void *item : *list) {
        GlobalsStruct *candidate = static_cast<GlobalsStruct *>(item);
        if (candidate != ts->globals && candidate->config &&
            candidate->config->config_name == config->config_name) {
          entry = candidate;
          break;
        }
      }
      if (entry) {
        // Reuse is refused on a forced reload, a changed database "config" file or a changed
        // profile. A time of 0 from the entry, or a file that cannot be examined, skips that
        // comparison and does not by itself prevent reuse.
        bool reusable = !config->force_database_reload;
        int64_t entryConfigTime = 0, entryProfileTime = 0;
        if (entry->databaseInfo && configHooks.DatabaseFileTimes)
          configHooks.DatabaseFileTimes(entry->databaseInfo, entryConfigTime, entryProfileTime);
        if (ts->globals->databaseInfo && configHooks.DatabaseDirectory) {
          sstring directory = configHooks.DatabaseDirectory(*ts, ts->globals->databaseInfo);
          CHECK_E_VOID(*ts);
          int64_t time;
          if (ModificationTime(directory + "config", time) && entryConfigTime != 0 && entryConfigTime != time)
            reusable = false;
        }
        // For example, an entry loaded when the profile's time was 1000 is rejected once the file
        // shows 1005; any difference counts, including an older time.
        if (entryProfileTime != 0) {
          int64_t time;
          sstring profile = GetLogAnalysisInfoDirectory() + "Configs" + "/" + config->config_name;
          if (ModificationTime(profile, time) && time != entryProfileTime) {
            // The changed profile is read again into this request; an
            // internal reading of "rfcf" would only record the name.
            ReadConfigFile_E(*ts, profile, ConfigTypeFile);
            CHECK_E_VOID(*ts);
            sstring name = EscapeForConfig_E(*ts, config->config_name);
            CHECK_E_VOID(*ts);
            ReadConfigString_E(*ts, "rfcf " + name + " fdr f", "(internal config rfcf/fdr)",
                               ConfigTypeInternal);
            CHECK_E_VOID(*ts);
            reusable = false;
          }
        }
        // Runs after the possible re-reading above, so the mode tested next reflects the changed
        // profile.
        REQUIRE_CONFIG_HOOK_VOID(*ts, PostConfigSetupConfigMode_E, "the configuration mode set-up");
        configHooks.PostConfigSetupConfigMode_E(*ts);
        CHECK_E_VOID(*ts);
        sstring mode = ConfigurationMode(*ts);
        CHECK_E_VOID(*ts);
        // Runs that create, update or expire the database retire the entry instead of sharing it,
        // then fall through to the admission below, where this request's GlobalsStruct takes its
        // place.
        if (!reusable || mode == "create_database" || mode == "update_database" ||
            mode == "expire_database") {
          Retire(entry);
          ReadConfigString_E(*ts, "fdr f", "(internal config fdr)", ConfigTypeInternal);
          CHECK_E_VOID(*ts);
          config->force_database_reload = 0;
        } else {
          AttachResidentConfiguration_E(ts, entry);
          CHECK_E_VOID(*ts);
          return;
        }
      }
      // Makes room for one more: with a limit of 4, eviction aims at 3 before the push. If the
      // others are busy, the list exceeds the limit.
      EvictIdleConfigurations(topTS, limit - 1);
      list->push_back(ts->globals);
      residentStates[ts->globals] = ResidentState();
    }
  }
  ts->globals->SetActivelyInUse(true);
}

// The borrowing is returned first, then the request's own GlobalsStruct is dealt with. An error
// from releasing disk access is cleared so that the rest of the clean-up goes on.
void DoneUsingConfiguration(ThreadStruct *ts) {
  if (configHooks.ReleaseDiskDatabaseAccess_E) {
    configHooks.ReleaseDiskDatabaseAccess_E(*ts);
    if (ts->errorOccurred) ResetErrorStream(*ts);
  }
  MutexLockHolder hold(*ts, residentConfigurationsLock);
  GlobalsStruct *globals = ts->globals;
  auto borrowing = borrowings.find(globals);
  if (borrowing != borrowings.end()) {
    GlobalsStruct *entry = borrowing->second;
    borrowings.erase(borrowing);
    // The borrowed database state stays with its owner.
    if (globals->databaseInfo == entry->databaseInfo) globals->databaseInfo = nullptr;
    auto state = residentStates.find(entry);
    // The entry may be deleted by the next call, so its databaseInfo had to be compared before
    // this point.
    if (state != residentStates.end() && state->second.useCount > 0) state->second.useCount--;
    FreeWhenUnused(entry);
  }
  auto state = residentStates.find(globals);
  if (state != residentStates.end()) {
    state->second.ownerDone = true;
    globals->SetActivelyInUse(false);
    // The record stays with ownerDone set, which lets FreeWhenUnused purge these globals when the
    // last count is given back.
    if (state->second.useCount > 0) return;  // freed by its last borrower
    residentStates.erase(state);
  }
  PurgeConfiguration(globals);
}

ResidentConfigHandle GetResidentConfigByName(ThreadStruct &ts, sstring name) {
  MutexLockHolder hold(ts, residentConfigurationsLock);
  std::vector<void *> *list = ResidentList();
  if (!list) return ResidentConfigHandle();
  for (void *item : *list) {
    GlobalsStruct *entry = static_cast<GlobalsStruct *>(item);
    if (!entry->config || entry->config->config_name != name) continue;
    // Counted like a borrowing before the lock goes, so the entry cannot be
    // freed while the handle holds it.
    residentStates[entry].useCount++;
    return ResidentConfigHandle(entry);
  }
  return ResidentConfigHandle();
}

ResidentConfigHandle::ResidentConfigHandle(ResidentConfigHandle &&other) noexcept : entry_(other.entry_) {
  other.entry_ = nullptr;
}

// The entry held so far is given back before the new one is taken over; the self-assignment test
// keeps a handle from releasing what it is about to keep.
ResidentConfigHandle &ResidentConfigHandle::operator=(ResidentConfigHandle &&other) noexcept {
  if (this != &other) {
    Release();
    entry_ = other.entry_;
    other.entry_ = nullptr;
  }
  return *this;
}

ResidentConfigHandle::~ResidentConfigHandle() {
  Release();
}

// Calling it again, or on a moved-from handle, does nothing, because entry_ is null by then.
// Pointers taken from get() must not be used afterwards, as the entry may be gone.
void ResidentConfigHandle::Release() {
  if (!entry_) return;
  MutexLockHolder hold(residentConfigurationsLock);
  auto state = residentStates.find(entry_);
  if (state != residentStates.end() && state->second.useCount > 0) state->second.useCount--;
  FreeWhenUnused(entry_);
  entry_ = nullptr;
}

// The count is a snapshot: it can change as soon as the lock is released on return.
long ResidentUseCount(GlobalsStruct *entry) {
  MutexLockHolder hold(residentConfigurationsLock);
  auto state = residentStates.find(entry);
  return state == residentStates.end() ? 0 : state->second.useCount;
}
