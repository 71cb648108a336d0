/*
 * Forwards calls through the function pointers of netHooks, and reads single option values by
 * their long name. Both kinds of function report a missing hook or option as an error on ts
 * instead of carrying on.
 */
#include "net/net_hooks.h"

#include "core/errors.h"
#include "core/hooks.h"
#include "core/thread_struct.h"

NetworkingHooks netHooks;

void AdvanceProgressBar_E(ThreadStruct &ts, double position) {
  REQUIRE_SEAM(ts, netHooks.DoAdvanceProgressBar_E, "progress reporting", );
  netHooks.DoAdvanceProgressBar_E(ts, position);
  CHECK_E_VOID(ts);
}

void AddToPageBuffer_E(ThreadStruct &ts, PageBuffer *buffer, const char *text, unsigned long count) {
  REQUIRE_SEAM(ts, netHooks.AddToPageBuffer_E, kWebPagesCapability, );
  netHooks.AddToPageBuffer_E(ts, buffer, text, count);
  CHECK_E_VOID(ts);
}

namespace {

sstring OptionName(const char *longName) {
  return sstring("the option ") + longName;
}

}  // namespace

// The value returned after a failure ("" here, false or 0 in the two functions below) can also be
// a genuine option value, so a caller has to test the error state of ts to tell them apart.
sstring NetOptionText_E(ThreadStruct &ts, const char *longName) {
  sstring value;
  if (!GetOptionText(ts, longName, value)) {
    RaiseHookMissing(ts, OptionName(longName).c_str(), __FILE__, __LINE__);
    return sstring();
  }
  return value;
}

bool NetOptionBool_E(ThreadStruct &ts, const char *longName) {
  bool value = false;
  if (!GetOptionBool(ts, longName, value)) {
    RaiseHookMissing(ts, OptionName(longName).c_str(), __FILE__, __LINE__);
    return false;
  }
  return value;
}

long NetOptionLong_E(ThreadStruct &ts, const char *longName) {
  long value = 0;
  if (!GetOptionLong(ts, longName, value)) {
    RaiseHookMissing(ts, OptionName(longName).c_str(), __FILE__, __LINE__);
    return 0;
  }
  return value;
}
