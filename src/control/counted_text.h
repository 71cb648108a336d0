// Counts in the run's messages: "1 line read", "2 lines read".
#pragma once

#include <cstdint>

#include "core/sstring.h"

struct ThreadStruct;

// The text of key (plural) or key + "_ONE" (singular) with the count, in
// thousands, as PARAM1.
sstring Counted_E(ThreadStruct &ts, uint64_t count, const char *key);
