// The log format and log fields of the Common Log Format profiles that the
// end-to-end builds write; each test adds its database fields and options.
#pragma once

#include <string>

// The format options alone, for tests with fields of their own.
inline constexpr char kCommonLogFormatOptions[] = R"(log_file_format "Common Log Format"
treat_brackets_as_quotes true
common_log_format true
log_date_format "dd/mmm/yyyy:hh:mm:ss"
log_time_format "dd/mmm/yyyy:hh:mm:ss"
)";

inline const std::string kCommonLogFormatFields = std::string(kCommonLogFormatOptions) + R"(log_field_info
  standard
  "hostname" flat 1 0 "" false false false ""
  "authenticated user" flat 3 0 "" false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "operation" flat 5 1 "" false false false ""
  "page" flat 5 2 "" false false false ""
  "server response" flat 6 0 "" false false false ""
  "size" size 7 0 "" false false false ""
  field_end
)";

// The Combined Log Format fields: the common ones, the referrer and the
// agent.
inline const std::string kCombinedLogFormatFields = std::string(kCommonLogFormatOptions) + R"(log_field_info
  standard
  "hostname" flat 1 0 "" false false false ""
  "authenticated user" flat 3 0 "" false false false ""
  "date/time" date/time 4 1 "" false false false ""
  "operation" flat 5 1 "" false false false ""
  "page" flat 5 2 "" false false false ""
  "server response" flat 6 0 "" false false false ""
  "size" size 7 0 "" false false false ""
  "referrer" url 8 0 "/" true false false ""
  "agent" agent 9 0 "" false false false ""
  field_end
)";
