// The completeness check before an action: every ordinary option must have
// been given a value (the built-in defaults give one) and every value must
// have been read by the code that ran (a value never read is a word the
// program accepted but ignores).
#pragma once

struct ThreadStruct;

// Visits the option table in order and fails at the first parameter that
// was never set ("{ERROR_CONFIG_VAR_NOT_SET}") or never read
// ("{ERROR_CONFIG_VAR_NOT_USED}"), PARAM1 the option's long name.  Inactive
// options, the obsolete category and the structured options are skipped.
void CheckConfigErrors_E(ThreadStruct &ts);
