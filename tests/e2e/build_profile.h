// The profiles that the end-to-end builds write, made of the parts they
// share: the Common and Combined Log Format's options and log fields, the
// database fields, cross-reference groups and log filters.  Each test
// writes its own profile from these, with the options it is about.
#pragma once

#include <string>
#include <vector>

// The format options alone, for tests with fields of their own.
inline constexpr char kCommonLogFormatOptions[] = R"(log_file_format "Common Log Format"
treat_brackets_as_quotes true
common_log_format true
log_date_format "dd/mmm/yyyy:hh:mm:ss"
log_time_format "dd/mmm/yyyy:hh:mm:ss"
)";

// The log fields of a Common (or Combined) Log Format line, as lines of
// log_field_info.
inline constexpr char kHostnameLogField[] = R"(  "hostname" flat 1 0 "" false false false ""
)";
inline constexpr char kAuthenticatedUserLogField[] =
    R"(  "authenticated user" flat 3 0 "" false false false ""
)";
inline constexpr char kDateTimeLogField[] = R"(  "date/time" date/time 4 1 "" false false false ""
)";
inline constexpr char kOperationLogField[] = R"(  "operation" flat 5 1 "" false false false ""
)";
inline constexpr char kPageLogField[] = R"(  "page" flat 5 2 "" false false false ""
)";
inline constexpr char kServerResponseLogField[] = R"(  "server response" flat 6 0 "" false false false ""
)";
inline constexpr char kSizeLogField[] = R"(  "size" size 7 0 "" false false false ""
)";
inline constexpr char kReferrerLogField[] = R"(  "referrer" url 8 0 "/" true false false ""
)";
inline constexpr char kAgentLogField[] = R"(  "agent" agent 9 0 "" false false false ""
)";

// The page as a path, its levels divided at the dividers given ("/", or
// "/?" to make the query a level of its own), its leading divider kept:
// the page field that sessions read.
inline std::string PathPageLogField(const std::string &dividers) {
  return "  \"page\" page 5 2 \"" + dividers + "\" true true false \"\"\n";
}

// The Common Log Format's options and the log fields given, in that order.
inline std::string CommonLogFormat(const std::vector<std::string> &fields) {
  std::string text = std::string(kCommonLogFormatOptions) + "log_field_info\n  standard\n";
  for (const std::string &field : fields) text += field;
  return text + "  field_end\n";
}

// Every field of the Common Log Format.
inline const std::string kCommonLogFormatFields =
    CommonLogFormat({kHostnameLogField, kAuthenticatedUserLogField, kDateTimeLogField, kOperationLogField,
                     kPageLogField, kServerResponseLogField, kSizeLogField});

// The Combined Log Format fields: the common ones, the referrer and the
// agent.
inline const std::string kCombinedLogFormatFields = CommonLogFormat(
    {kHostnameLogField, kAuthenticatedUserLogField, kDateTimeLogField, kOperationLogField, kPageLogField,
     kServerResponseLogField, kSizeLogField, kReferrerLogField, kAgentLogField});

// A database field: the log field of that name, the levels of its
// hierarchy left out at the top, and the deepest level kept (0: all).
struct DatabaseField {
  std::string name;
  int suppressTop, suppressBottom;
};

// The option database_field_info holding the fields given, in that order
// (their database field numbers from 0).
inline std::string DatabaseFields(const std::vector<DatabaseField> &fields) {
  std::string text = "database_field_info\n  standard\n";
  for (const DatabaseField &field : fields)
    text += "  \"" + field.name + "\" " + std::to_string(field.suppressTop) + " " +
            std::to_string(field.suppressBottom) + " false \"\"\n";
  return text + "  field_end\n";
}

// The option cross_reference_groups holding the groups given, each the
// names of its fields as the profile writes them ("date/time page").
inline std::string CrossReferenceGroups(const std::vector<std::string> &groups) {
  std::string text = "cross_reference_groups\n";
  for (const std::string &group : groups) text += "  " + group + " xref_group_end\n";
  return text + "xref_groups_end\n";
}

// The log filter that makes each line's host its visitor id.
inline constexpr char kHostIsVisitorIdFilter[] =
    R"(  do_b "" "" "" "" "" copy_field "" "" "visitor id" hostname goto_next_filter "" "" "" "" ""
)";

// The option log_filters holding the filters given (lines as the option
// writes them), in that order.
inline std::string LogFilters(const std::string &filters) {
  return "log_filters\n  standard\n" + filters + "  filter_end\n";
}
