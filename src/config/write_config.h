// The active profile as configuration text.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// The profile (ts.config) as configuration text, into out:
//   header:           a "#" comment header, a "##" block per category and a
//                     description and "Format" line before each option; long
//                     option names (short names without it)
//   includeGlobal:    also the global categories 1 to 3 and every option of
//                     the command-line category
//   includeStructure: also the database fields, cross-reference groups and
//                     log fields
//   temporary:        a temporary configuration: also active_category and
//                     generate_bookmark; never a password value
//   bookmark:         also the page filter (filters), as temporary does
// Category 25 (obsolete) and inactive options are never written.  Every
// value reads back as exactly itself.
void GetTotalConfigString_E(ThreadStruct &ts, bool header, bool includeGlobal, bool includeStructure,
                            bool temporary, bool bookmark, sstring &out);

// Whether an active option that holds a password has a value, or a configured
// log source holds a password.
bool ProfileHoldsPassword(ThreadStruct &ts);
