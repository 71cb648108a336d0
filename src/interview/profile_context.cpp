/*
 * Builds a second set of the three structures a profile lives in and takes it apart again. The
 * constructor links them and copies the request's program path, client address and login state;
 * ReadDefaults_E fills the configuration, and the destructor frees what hangs on it before the
 * structures themselves.
 */
#include "interview/profile_context.h"

#include "config/config_struct.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "database/xref_group.h"
#include "options/option_catalogue.h"
#include "reports/view.h"
#include "tables/statistics_fonts.h"

// Members are initialised in the order the class declares them, and each needs those before it:
// globals_ takes config_, ts_ takes both.
ProfileContext::ProfileContext(ThreadStruct &request)
    : config_(new ConfigStruct()),
      globals_(new GlobalsStruct(config_)),
      ts_(new ThreadStruct(*globals_, *config_)) {
  globals_->ownerThreadStruct = ts_;
  globals_->executablePath = request.globals->executablePath;
  globals_->clientAddress = request.globals->clientAddress;
  globals_->cgiRequest = request.globals->cgiRequest;
  ts_->isAdministrator = request.isAdministrator;
  ts_->authenticationDone = request.authenticationDone;
  ts_->authenticatedUsername = request.authenticatedUsername;
}

ProfileContext::~ProfileContext() {
  // What the profile's reading made and the records do not own; the
  // process-wide clean-up of a finished run is not for the middle of a
  // request.
  if (config_->views) {
    for (View *&view : *config_->views) DeleteThroughHook(view);
    delete config_->views;
  }
  if (config_->statisticsFonts) {
    for (auto &entry : *config_->statisticsFonts) DeleteThroughHook(entry.second);
    delete config_->statisticsFonts;
  }
  quarvel_free(config_->pieChartColors);
  // These two calls still use globals_ and ts_, so they come before the deletes.
  CleanupXrefs(*globals_);
  ResetErrorStream(*ts_);
  delete ts_;
  delete globals_;
  delete config_;
}

void ProfileContext::ReadDefaults_E() {
  ThreadStruct &ts = *ts_;
  ConfigInit(ts);
  CHECK_E_VOID(ts);
  ConfigDefaults_E(ts);
  CHECK_E_VOID(ts);
  const sstring defaults = GetDefaultConfigFilename();
  // Without a DefaultConfig file the built-in defaults stand, which is no failure.
  if (defaults.empty() || !FileExists(ts, defaults.c_str())) return;
  ReadConfigFile_E(ts, defaults, ConfigTypeDefaults);
  CHECK_E_VOID(ts);
}
