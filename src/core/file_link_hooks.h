// Seams through which the file, link and temporary-configuration helpers of
// the runtime core reach derived settings and the network layer.
//
// Each pointer is filled at start-up by the subsystem that owns the value
// (the derived directories of the option catalogue, the local address of
// networking).  Until then a caller that needs the value fails with
// "<name> is not available in this program" (REQUIRE_FILE_LINK_HOOK).
// Registration happens once before a second thread runs.
#pragma once

#include "core/hooks.h"
#include "core/sstring.h"

struct ThreadStruct;

struct FileLinkHooks {
  // The profile's statistics server directory, standardised with a trailing
  // "/" (the information directory's "WebServerRoot/" for the built-in
  // server); "" when none is set.
  sstring (*StatisticsServerDirectory)(ThreadStruct &ts) = nullptr;
  // The profile's statistics server URL, ending in "/"; "" when none is set.
  sstring (*StatisticsServerURL)(ThreadStruct &ts) = nullptr;
  // The local IP number as text; "" with the error set on failure.
  sstring (*GetLocalIPNumber_E)(ThreadStruct &ts) = nullptr;
};

extern FileLinkHooks fileLinkHooks;

#define REQUIRE_FILE_LINK_HOOK(ts, member, value)          \
  do {                                                     \
    if (!fileLinkHooks.member) {                           \
      RaiseHookMissing((ts), #member, __FILE__, __LINE__); \
      return value;                                        \
    }                                                      \
  } while (0)
