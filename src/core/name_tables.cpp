/*
 * Builds the tables that turn enumeration values into words and searches them for the way back.
 * The word lists are constant arrays without gaps for unused low values; InitializeTrueGlobals
 * copies each into its public table, shifted so that a value is directly the index of its word.
 * Compile-time checks tie the length of each list to the index range declared for its table.
 * NameTableIndex then finds the value for a word, so it depends on the tables having been filled.
 */
#include "core/name_tables.h"

#include <cstring>
#include <iterator>

#include "core/date_compare.h"

// Each table has Last + 1 slots, so that a value needs no offset as an index. Slots below First
// stay null: filter_expression_type_name has 109 slots, with words only in 101 to 108.
const char *log_source_type[kLogSourceTypeLast + 1];
const char *subview_type[kSubviewTypeLast + 1];
const char *text_type[kTextTypeLast + 1];
const char *filter_type_name[kFilterTypeLast + 1];
const char *filter_op_name[kFilterOpLast + 1];
const char *filter_expression_type_name[kFilterExpressionTypeLast + 1];
const char *filter_statement_name[kFilterStatementLast + 1];
const char *log_field_type_name[kLogFieldTypeLast + 1];
const char *categoryshortnames[kCategoryLast + 1];

// Empty until InitializeTrueGlobals assigns them.
sstring rightimage;
sstring downimage;
sstring checkimage;
sstring uncheckimage;

namespace {

// Copies `words` into table[first..]; every other slot stays null.
template <size_t N, size_t M>
void FillTable(const char *(&table)[N], long first, const char *const (&words)[M]) {
  // Compares the sizes only and takes no account of first; the exact range checks after the word
  // lists are what keep first + i inside the table.
  static_assert(M <= N);
  for (size_t i = 0; i < N; i++) table[i] = nullptr;
  // Only pointers are copied. They point to string literals, which last as long as the process, so
  // nothing has to be freed.
  for (size_t i = 0; i < M; i++) table[first + i] = words[i];
}

// In this and the following lists the position decides the value: a word stands for First plus its
// place. Inserting or moving a word renumbers those after it, so the order must stay in step with
// the enumeration.
const char *const logSourceTypeWords[] = {"local", "ftp", "http", "command"};

const char *const subviewTypeWords[] = {
    "date_graph",
    "days_of_week_computed",
    "average_days_of_week",
    "hours_of_day_computed",
    "average_hours_of_day",
    "search_terms_computed",
    "sessions_summary",
    "sessions",
    "session_paths",
    "session_page_paths",
    "entry_pages",
    "exit_pages",
    "time_per_page",
    "session_visitors",
    "overview",
    "calendar",
};

const char *const textTypeWords[] = {
    "table_text",    "table_heading",
    "table_average", "table_total",
    "instructions",  "menu_label",
    "menu_contents", "pie_chart_label",
    "filters_label", "filters_text",
    "subview_name",  "row_number",
    "toolbar",       "infobar",
    "label",         "value",
    "overview_text", "overview_view_link",
    "notes",         "text",
    "path_text",     "title_bar",
    "calendar_day",  "calendar_month",
    "calendar_year",
};

// Placed from index 1, so "if_a_then_b_else_c" is 1 and "do_b" is 4; slot 0 stays null.
const char *const filterTypeWords[] = {"if_a_then_b_else_c", "if_a_then_b_c", "do_b_then_c", "do_b"};

// Slot 1 of the operator table holds no word.
const char *const filterOpWords[] = {
    "none",
    nullptr,
    "equals",
    "not_equals",
    "contains",
    "starts_with",
    "ends_with",
    "less_than",
    "greater_than",
    "greater_than_or_equal",
    "less_than_or_equal",
    "older_than",
    "and",
    "or",
    "matches_using_regexp",
    "matches_using_wildcards",
};

// Placed from index 101: "none" is 101 and "filter_number_rejects" is 108.
const char *const filterExpressionTypeWords[] = {
    "none",
    "entire_line",
    "value",
    "variable",
    "regular_expression",
    "filter_number_result",
    "filter_number_accepts",
    "filter_number_rejects",
};

// Placed from index 1: "goto_next_filter" is 1 and "set_fields_from_tcpip_server" is 36.
const char *const filterStatementWords[] = {
    "goto_next_filter",
    "accept_as_page_view",
    "accept_as_hit",
    "reject",
    "replace_first",
    "replace_last",
    "replace_all",
    "replace_after",
    "set_field",
    "copy_field",
    "copy_field_regexp",
    "convert_field_regexp",
    "convert_field_map",
    "rewrite_field_using_rules",
    "add_suffix_to_field",
    "add_prefix_to_field",
    "add_numerically_to_variable",
    "set_variable",
    "concatenate",
    "concatenate2",
    "convert_to_lowercase",
    "convert_to_uppercase",
    "dns_lookup",
    "goto_filter_number",
    "collect_field_regexp",
    "collect_field_regexp2",
    "collect_multiple_fields_regexp",
    "collect_multiple_fields_regexp_listed",
    "rekey_collected_entry",
    "reverse_rekey_collected_entry",
    "accept_collected_entry",
    "accept_collected_entry_regexp",
    "accept_collected_entry_regexp_carryover",
    "accept_multiple_fields_regexp",
    "set_field_from_command",
    "set_fields_from_tcpip_server",
};

// Placed from index 1, so "date/time" is 3 and "flat" is 13.
const char *const logFieldTypeWords[] = {
    "page",     "url",   "date/time", "date",    "time",         "host", "visitorid",
    "response", "agent", "size",      "integer", "hierarchical", "flat",
};

const char *const categoryWords[] = {
    "global_server", "global_security", "global_misc", "logsource", "logfield", "logformat",  "loginfo",
    "filter",        "database_fields", "xrefs",       "structure", "database", "statsviews", "statsshow",
    "statssizes",    "statscolors",     "statsfonts",  "statsmisc", "header",   "security",   "output",
    "network",       "commandline",     "internal",    "obsolete",
};

// A word added or removed without adjusting the range stops the build here. These checks count
// entries only; two words that changed places would pass.
static_assert(std::size(logSourceTypeWords) == kLogSourceTypeLast - kLogSourceTypeFirst + 1);
static_assert(std::size(subviewTypeWords) == kSubviewTypeLast - kSubviewTypeFirst + 1);
static_assert(std::size(textTypeWords) == kTextTypeLast - kTextTypeFirst + 1);
static_assert(std::size(filterTypeWords) == kFilterTypeLast - kFilterTypeFirst + 1);
// The null entry counts too: 16 entries for indexes 0 to 15. Without it "equals" and all later
// operators would move down by one.
static_assert(std::size(filterOpWords) == kFilterOpLast - kFilterOpFirst + 1);
static_assert(std::size(filterExpressionTypeWords) ==
              kFilterExpressionTypeLast - kFilterExpressionTypeFirst + 1);
static_assert(std::size(filterStatementWords) == kFilterStatementLast - kFilterStatementFirst + 1);
static_assert(std::size(logFieldTypeWords) == kLogFieldTypeLast - kLogFieldTypeFirst + 1);
static_assert(std::size(categoryWords) == kCategoryLast - kCategoryFirst + 1);

}  // namespace

// A second call would produce the same tables, since FillTable clears and rewrites every slot, but
// a reader running at that moment could meet a null slot.
void InitializeTrueGlobals() {
  // The interview engine's registries (interviews, interview_page_functions)
  // and its interviewsInitialized flag live with that engine and are empty
  // and clear from process start.
  InitMonthNums();

  rightimage = "right.gif";
  downimage = "down.gif";
  checkimage = "check.gif";
  uncheckimage = "uncheck.gif";

  FillTable(log_source_type, kLogSourceTypeFirst, logSourceTypeWords);
  FillTable(subview_type, kSubviewTypeFirst, subviewTypeWords);
  FillTable(text_type, kTextTypeFirst, textTypeWords);
  FillTable(filter_type_name, kFilterTypeFirst, filterTypeWords);
  FillTable(filter_op_name, kFilterOpFirst, filterOpWords);
  FillTable(filter_expression_type_name, kFilterExpressionTypeFirst, filterExpressionTypeWords);
  FillTable(filter_statement_name, kFilterStatementFirst, filterStatementWords);
  FillTable(log_field_type_name, kLogFieldTypeFirst, logFieldTypeWords);
  FillTable(categoryshortnames, kCategoryFirst, categoryWords);
}

void InitializeGlobals_E(ThreadStruct &) {}

// A linear search. In filter_op_name, "equals" passes "none" at 0, skips the null at 1 and returns
// 2. The caller must pass the range that belongs to the table, as no bounds are checked here. The
// declared ranges start at 0 or above, so -1 cannot be mistaken for an index.
long NameTableIndex(const char *const *table, long first, long last, const char *word) {
  if (word == nullptr) return -1;
  for (long i = first; i <= last; i++) {
    // The null test has to come first, because strcmp must not be given a null pointer.
    if (table[i] != nullptr && std::strcmp(table[i], word) == 0) return i;
  }
  return -1;
}
