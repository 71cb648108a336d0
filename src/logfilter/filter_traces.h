// Whether filter traces may be on, from the profile's own mask: asked at
// every step of every filter, so with traces off (the usual case) the
// answer comes without a call, before a trace's stream is looked up or its
// pieces gathered.
#pragma once

#include "config/config_struct.h"
#include "core/errors.h"
#include "core/thread_struct.h"

inline bool FilterTracesMayBeOn(const ThreadStruct &ts) {
  const ConfigStruct &config = *ts.config;
  return (config.verbosityMask & OutputTypeFilters) || config.all_output_to_master_config;
}
