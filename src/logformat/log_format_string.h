// Server format strings: a profile's log format made from the format string
// its server was configured with.
//
// Two kinds are understood: an Apache LogFormat string (%h %l %u %t "%r"
// %>s %b and the like) and the custom-log format string of the Tessmark
// proxy appliances.  Each parser replaces the profile's log fields by one
// field per directive (filled from the groups of one regular expression, in
// field order), sets log_date_format, log_time_format and
// log_file_format_regular_expression, removes the database fields that no
// longer have a log field, reads the cross-reference groups again and
// rebuilds what depends on the fields.  Literal characters between the
// directives are escaped, so the expression matches them as written.
//
// Both run on the thread that works on the profile; nothing here locks.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// An unknown directive fails with the text "Unrecognized code %<c> in log
// format string"; the fields added until then stay and no option is set.
void ParseApacheLogFormatString_E(ThreadStruct &ts, const sstring &format);
void ParseTessmarkLogFormatString_E(ThreadStruct &ts, const sstring &format);
