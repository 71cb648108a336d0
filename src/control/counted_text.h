// Counts and summary lines in the run's messages: "1 line read", "2 lines
// read".
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/sstring.h"

struct ThreadStruct;

// The text of key (plural) or key + "_ONE" (singular) with the count, in
// thousands, as PARAM1.
sstring Counted_E(ThreadStruct &ts, uint64_t count, const char *key);
// Writes the message of key (for example "{MSG_PAGE_SUMMARY}") on the run's
// messages, the values as PARAM1, PARAM2 ... as plain text.
void WriteSummary_E(ThreadStruct &ts, const char *key, std::initializer_list<sstring> values);
