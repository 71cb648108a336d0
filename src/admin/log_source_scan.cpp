/*
 * Runs a log read whose only product is a ScanLogInfo. StartLogSourceScan creates the state,
 * ScanLogSource_E switches the configuration and reads the log, and EndLogSourceScan frees the
 * state, after which no pointer to it may be used.
 */
#include "admin/log_source_scan.h"

#include <map>
#include <memory>

#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "config/resident_configs.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "options/post_config.h"
#include "processing/read_log.h"

namespace {

// Keyed by the address of the GlobalsStruct, so EndLogSourceScan must run before that structure
// goes away; otherwise a later one at the same address would inherit the old counts.
std::map<GlobalsStruct *, std::unique_ptr<ScanLogInfo>> &Scans() {
  static std::map<GlobalsStruct *, std::unique_ptr<ScanLogInfo>> scans;
  return scans;
}

}  // namespace

ScanLogInfo *StartLogSourceScan(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  std::unique_ptr<ScanLogInfo> &owned = Scans()[&g];
  if (!owned) owned = std::make_unique<ScanLogInfo>();
  g.scanLogInfo = owned.get();
  return owned.get();
}

void EndLogSourceScan(GlobalsStruct &globals) {
  auto found = Scans().find(&globals);
  // The pointer is cleared before the erase, which would leave it dangling, and only when it
  // points to the state owned here.
  if (globals.scanLogInfo && found != Scans().end() && globals.scanLogInfo == found->second.get())
    globals.scanLogInfo = nullptr;
  if (found != Scans().end()) Scans().erase(found);
}

void ScanLogSource_E(ThreadStruct &ts, ScanLogInfo &scan) {
  GlobalsStruct &g = *ts.globals;
  UsingConfiguration_E(&ts);
  CHECK_E_VOID(ts);
  // The name becomes part of a configuration text below, hence the escaping.
  sstring name = EscapeForConfig_E(ts, ts.config->config_name);
  CHECK_E_VOID(ts);
  ReadConfigString_E(ts, "i configpage ip configpage ac overview rfcf " + name,
                     "(internal config switching rfcf 2)", ConfigTypeInternal);
  CHECK_E_VOID(ts);
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  g.scanLogInfo = &scan;
  ReadLog_E(ts, false, false, false);
  CHECK_E_VOID(ts);
}
