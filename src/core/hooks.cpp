/*
 * Defines the one table of function pointers and the wrappers through which core code uses it.
 * Each wrapper tests its pointer before calling through it, and those that read options also need
 * a ts.config, so a call without either gets a fixed answer instead of a crash. OptionText,
 * OptionBool and OptionLong build on the Get functions, which keeps that test in one place.
 */
#include "core/hooks.h"

#include "core/thread_struct.h"

CoreHooks hooks;

bool GetOptionText(ThreadStruct &ts, const char *longName, sstring &out) {
  return hooks.GetOptionText && ts.config && hooks.GetOptionText(ts, longName, out);
}

bool GetOptionLong(ThreadStruct &ts, const char *longName, long &out) {
  return hooks.GetOptionLong && ts.config && hooks.GetOptionLong(ts, longName, out);
}

bool GetOptionBool(ThreadStruct &ts, const char *longName, bool &out) {
  return hooks.GetOptionBool && ts.config && hooks.GetOptionBool(ts, longName, out);
}

sstring OptionText(ThreadStruct &ts, const char *longName) {
  sstring value;
  if (!GetOptionText(ts, longName, value)) return sstring();
  return value;
}

sstring ConfigName(ThreadStruct &ts) {
  // This hook is called even when ts.config is null; only the fallback needs a configuration, and
  // gives "" without one.
  if (hooks.ConfigName) return hooks.ConfigName(ts);
  return OptionText(ts, "config_name");
}

bool OptionBool(ThreadStruct &ts, const char *longName, bool defaultValue) {
  bool value = defaultValue;
  // Returning defaultValue here drops whatever a failing hook may have left in value.
  if (!GetOptionBool(ts, longName, value)) return defaultValue;
  return value;
}

long OptionLong(ThreadStruct &ts, const char *longName, long defaultValue) {
  long value = defaultValue;
  if (!GetOptionLong(ts, longName, value)) return defaultValue;
  return value;
}

OutputType VerbosityMask(ThreadStruct &ts) {
  if (!hooks.VerbosityMask || !ts.config) return kDefaultVerbosityMask;
  return hooks.VerbosityMask(ts);
}

bool AllOutputToMasterConfig(ThreadStruct &ts) {
  return hooks.AllOutputToMasterConfig && ts.config && hooks.AllOutputToMasterConfig(ts);
}

bool RequirePageOutput_E(ThreadStruct &ts) {
  bool filled = hooks.NewPageBuffer && hooks.PageBufferText && hooks.StartCGIPage_E && hooks.AddToCGIPage_E &&
                hooks.CloseCGIPage_E && hooks.SendCGIPage_E && hooks.WriteResultPage_E;
  if (!filled) RaiseHookMissing(ts, kWebPagesCapability, __FILE__, __LINE__);
  return filled;
}

void RaiseHookMissing(ThreadStruct &ts, const char *capability, const char *file, unsigned long line) {
  ts.errorStream << capability << " is not available yet";
  MarkError(ts);
  RegisterInitialErrorLocationF(ts, file, line);
}
