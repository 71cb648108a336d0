/*
 * Keeps older configuration text readable by recognising option names that the option table does
 * not know. HandleObsoleteCommand_E looks the word up in static tables of three kinds: renamed
 * options, whose value is written out as a command for the current option and read again;
 * separator switches, which become a log_field_separator command; and retired options, whose
 * values are stepped over. On success the cursor ends on the last value consumed, which is where
 * GetCommandFromConfig_E has to leave it. A false result means that the name is unknown here too,
 * and the caller then raises the error.
 */
#include "config/obsolete_commands.h"

#include <cstring>

#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/thread_struct.h"

namespace {

// An option renamed since older releases: its value is read again as the
// current option.
struct ConvertedOption {
  const char *longName;
  const char *shortcut;  // null when it had none
  const char *prefix;    // the text before the value
  bool quoted;           // the value stands between double quotation marks
  // Label that goes with the rebuilt text when it is read again.
  const char *source;
};

// Each prefix ends in a blank, which separates the option word from the value put after it. If
// escaping leaves the value alone, "qid /data" is read again as laid "/data", quotation marks
// included.
const ConvertedOption kConvertedOptions[] = {
    {"quarvel_info_directory_permissions", "qidp", "laidp ", false, "(handing converted command qidp)"},
    {"show_quarvel_credit_in_information_banner", nullptr, "ssciib ", false, "(handing converted command)"},
    {"running_quarvel_url", nullptr, "rsu ", true, "(handing converted command)"},
    {"quarvel_info_directory", "qid", "laid ", true, "(handing converted command)"},
    {"quarvel_server_directory", nullptr, "ssd ", true, "(handing converted command)"},
    {"quarvel_server_url", nullptr, "ssu ", true, "(handing converted command)"},
};

// An old separator switch: the fixed text is read when the value is "true".
struct SeparatorSwitch {
  // The shortcut comes first here, the reverse of the other two structures, so rows cannot be
  // moved between the tables unchanged.
  const char *shortcut;
  const char *longName;
  // A complete command with its value, since the old switch supplies only "true" and never the
  // separator itself.
  const char *text;
  const char *source;
};

// The compiler has already turned \t into a real tab when the text is read. The single quotation
// marks show where the separator begins and ends, which matters for the blank after the comma.
const SeparatorSwitch kSeparatorSwitches[] = {
    {"stblf", "single_tab_between_log_fields", "log_field_separator '\t'",
     "(handing obsolete command stblf)"},
    {"vbblf", "vertical_bar_between_log_fields", "log_field_separator '|'",
     "(handing obsolete command vbblf)"},
    {"csblf", "comma_space_between_log_fields", "log_field_separator ', '",
     "(handing obsolete command csblf)"},
};

// A retired option whose values are skipped unread.
struct RetiredOption {
  // The number of values is not stored in the row; it follows from which of the three tables the
  // row stands in.
  const char *longName;
  const char *shortcut;
};

// Exactly one word is skipped after each of these. A row in the wrong table would leave a value
// behind to be read as a command, or swallow the start of the next command.
const RetiredOption kRetiredOneValue[] = {
    {"config_password", "cp"},
    {"edit_limits", "el"},
    {"show_full_info_on_single_hits", "sfiosh"},
    {"default_page_name", "dpn"},
    {"enable_interview_jump_navigation", "eijn"},
    {"browse_for_pathname", "bfp"},
    {"browse_for_command", "bfc"},
    {"browse_for_interview_page", "bfip"},
    {"fill_pathname_fields_with", "fpfw"},
    {"show_all_overview_data", "saod"},
    {"generate_weekdays", "gw"},
    {"generate_domain_descriptions", "gdd"},
    {"max_open_files", "mof"},
    {"log_data_seen_before", "ldsb"},
    {"show_show_hide_toolbar", "ssht"},
    {"show_flatten_toolbar", "sft"},
    {"show_table_toolbar", "stt"},
    {"disable_calendar_view_offline", "dcvo"},
    {"generate_date_line_graph_equations", "gdlge"},
    {"show_advanced_log_source_types", "salst"},
    {"generate_search_terms_table", "gstt"},
    {"generate_hits_pie_chart", "ghpc"},
    {"generate_hits_table", "ght"},
    {"generate_bandwidth_pie_chart", "gbpc"},
    {"generate_bandwidth_table", "gbt"},
    {"generate_line_graph", "glg"},
    {"generate_reverse_chronological_line_graph", "grclg"},
    {"generate_hours_of_day_table", "ghodt"},
    {"generate_hours_of_day_average_table", "ghodat"},
    {"generate_days_of_week_table", "gdowt"},
    {"generate_days_of_week_average_table", "gdowat"},
    {"num_log_filters", "nlf"},
    {"site_name", "sn"},
    {"config_interview_type", "cit"},
    {"fully_load_database_segments", "flds"},
    {"cache_superitems", "cs"},
    {"starting_database_write_buffer_size", "sdwbs"},
    {"max_resident_database_bytes", "mrdb"},
    {"max_simultaneous_database_reads", "msdr"},
    {"max_simultaneous_database_writes", "msdw"},
    {"fine_tune_database", "ftd"},
    {"erase_database_on_connect", "edoc"},
    {"generate_related_pages_links", "grpl"},
    {"make_pie_chart_slices_clickable", "mpcsc"},
    {"make_date_graph_bars_clickable", "mdgbc"},
    {"autodetect_log_format", "alf"},
    {"print_configuration", "pc"},
    {"print_version", "pv"},
    {"help", "h"},
    {"omit_leaf_links_offline", "ollo"},
    {"omit_cross_reference_links_offline", "ocrlo"},
    {"max_hits_table_rows", "mhtr"},
    {"max_bandwidth_table_rows", "mbtr"},
    {"hits_cutoff", "hc"},
    {"bandwidth_cutoff", "bc"},
    {"sort_chronologically", "sc"},
    {"sort_by", "sb"},
    {"sort_full_time_trace_chronologically", "sfttc"},
    {"use_tables", "ut"},
    {"flatten_page_hierarchy", "fph"},
    {"show_unique_hosts", "suh"},
    {"show_percentages_in_tables", "spit"},
    {"show_visitors_percentages_in_tables", "svpit"},
    {"show_bandwidth_percentages_in_tables", "sbpit"},
    {"show_num_entries_in_tables", "sneit"},
    {"show_bandwidth_in_tables", "sbit"},
    {"show_entries_bar_in_tables", "sebit"},
    {"show_bandwidth_bar_in_tables", "sbbit"},
    {"show_visitors_bar_in_tables", "svbit"},
    {"show_pie_chart", "spc"},
    {"show_entries_pie_chart", "sepc"},
    {"show_bandwidth_pie_chart", "sbpc"},
    {"show_visitors_pie_chart", "svpc"},
    {"show_entries_cumulative_graph", "secg"},
    {"show_visitors_cumulative_graph", "svcg"},
    {"show_bandwidth_cumulative_graph", "sbcg"},
    {"show_entries_bar_graph", "sebg"},
    {"show_visitors_bar_graph", "svbg"},
    {"show_bandwidth_bar_graph", "sbbg"},
    {"show_crosslink_icons", "sci"},
    {"link_subitems", "ls"},
    {"show_summary_table_hints", "ssth"},
    {"show_options", "so"},
    {"show_stats", "ss"},
    {"show_summary_table", "sst"},
    {"show_instructions", "si"},
    {"show_information_banner", "sib"},
    {"show_field_limits_editor_panel", "sflep"},
    {"show_view_menu", "svm"},
    {"show_views_sidebar", "svs"},
    {"place_limits_at_top", "plat"},
    {"place_sort_bar_at_top", "psbat"},
    {"disable_all_computed_views", "dacv"},
    {"disable_all_computed_views_offline", "dacvo"},
    {"disable_session_info_view_offline", "dsivo"},
    {"disable_session_info_view", "dsiv"},
    {"disable_individual_hits_view_offline", "dihvo"},
    {"disable_individual_hits_view", "dihv"},
    {"disable_all_views_view_offline", "davvo"},
    {"disable_all_views_view", "davv"},
    {"multitask", "m"},
    {"multitask_ticks", "mt"},
    {"get_hits_by_number", "ghbn"},
    {"show_section_turndown_controls", "sstc"},
    {"log_modification_time", "lmt"},
    {"omit_empty_page_links", "oepl"},
    {"hide_options_controls", "hoc"},
    {"hide_reload_link", "hrl"},
    {"hide_summary_table_section", "hsts"},
    {"show_basic_config_annotation_table", "sbcat"},
    {"show_database_annotation_table", "sdat"},
    {"show_filters_annotation_table", "sfat"},
    {"show_global_annotation_table", "sgat"},
    {"show_header_annotation_table", "shat"},
    {"show_item_annotation_table", "siat"},
    {"show_line_graph_annotation_table", "slgat"},
    {"show_log_field_info_annotation_table", "slfiat"},
    {"show_log_format_annotation_table", "slfat"},
    {"show_log_source_annotation_table", "slsat"},
    {"show_mac_annotation_table", "smat"},
    {"show_misc_options_annotation_table", "smoat"},
    {"show_network_annotation_table", "snat"},
    {"show_optimization_annotation_table", "soat"},
    {"show_pie_chart_annotation_table", "spcat"},
    {"show_program_output_annotation_table", "spoat"},
    {"show_security_options_annotation_table", "ssoat"},
    {"show_server_side_include_annotation_table", "sssiat"},
    {"show_structure_annotation_table", "ssat"},
    {"show_table_annotation_table", "stat"},
};
// For "sp a b" the cursor moves from "sp" to "b", and the main loop then steps onto the next
// command.
const RetiredOption kRetiredTwoValues[] = {
    {"stats_page_by_number", "spbn"},
    {"stats_page", "sp"},
};
// Colour options with three values: for "pcoc 255 0 0" the cursor ends on the last 0.
const RetiredOption kRetiredThreeValues[] = {
    {"pie_chart_outline_color", "pcoc"},
    {"pie_chart_line_color", "pclc"},
    {"summary_button_color", "sbc"},
    {"options_button_color", "obc"},
    {"documentation_title_color", "dtc"},
    {"menu_button_color", "mbc"},
    {"interview_title_color", "itc"},
    {"date_line_graph_line_color", "dlglc"},
    {"date_line_graph_shading_color", "dlgsc"},
    {"date_bar_graph_bar_color", "dbgbc"},
};

// The comparison is exact, so case counts. The null test must come before the second strcmp, which
// may not be given a null pointer; an option without a shortcut is found by its long name only.
bool Names(const char *word, const char *longName, const char *shortcut) {
  return std::strcmp(word, longName) == 0 || (shortcut && std::strcmp(word, shortcut) == 0);
}

// The size is deduced from the array, so a table can grow without a separate count to keep in
// step.
template <size_t N>
bool InTable(const char *word, const RetiredOption (&table)[N]) {
  for (const RetiredOption &option : table) {
    if (Names(word, option.longName, option.shortcut)) return true;
  }
  return false;
}

// Moves position over count values; at the end of the words the missing
// value is reported as the option readers report it.
bool ConsumeValues(ThreadStruct &ts, ConfigTokenPos &position, ConfigTokenPos end, long count,
                   const char *word, const char *source) {
  // Counts from 1 because the number is reported as that of the missing value. With three values
  // wanted and two words left, the cursor moves over both and the error names value 3; position
  // never reaches end.
  for (long i = 1; i <= count; i++) {
    ConfigTokenPos next = position;
    ++next;
    if (next == end) {
      RaiseUnexpectedConfigToken(ts, "String value", word, source, i, nullptr);
      return false;
    }
    position = next;
  }
  return true;
}

}  // namespace

// True means that the name was recognised, even when a value was missing or the rebuilt text
// failed to read. The failure itself is in ts, so the caller must look there before trusting the
// result.
bool HandleObsoleteCommand_E(ThreadStruct &ts, ConfigTokenPos &position, const char *source,
                             ConfigTokenPos end, ConfigurationType type) {
  // The word is copied because position moves on below. The pointer w refers into this copy, which
  // therefore must not change once w has been taken.
  sstring word = *position;
  if (word.startsWith('-')) word = word.substr(1);
  const char *w = word.c_str();
  // Text built from web text is judged by the web rules like the text
  // itself; everything else is the program's own conversion.
  ConfigurationType readType =
      (type == ConfigTypeCGI || type == ConfigTypeCGIForm) ? type : ConfigTypeInternal;

  for (const ConvertedOption &option : kConvertedOptions) {
    if (!Names(w, option.longName, option.shortcut)) continue;
    if (!ConsumeValues(ts, position, end, 1, w, source)) return true;
    // The value goes in as one word that reads back as exactly itself.
    sstring value = EscapeForConfig_E(ts, *position);
    CHECK_E(ts, true);
    // Escaping may already have put the value in quotation marks, and a second pair would change
    // how it reads.
    if (option.quoted && !value.startsWith('"')) value = "\"" + value + "\"";
    sstring text = sstring(option.prefix) + value;
    // The rebuilt command is read completely before the outer reading goes on, so it takes effect
    // at the place where the old name stood.
    ReadConfigString_E(ts, text, option.source, readType);
    CHECK_E(ts, true);
    return true;
  }

  for (const SeparatorSwitch &option : kSeparatorSwitches) {
    if (!Names(w, option.longName, option.shortcut)) continue;
    if (!ConsumeValues(ts, position, end, 1, w, source)) return true;
    // Only the exact word "true" has an effect. Any other value is consumed as well but leaves the
    // current separator alone, so a switch that is off does not undo an earlier one.
    if (*position == "true") {
      ReadConfigString_E(ts, option.text, option.source, readType);
      CHECK_E(ts, true);
    }
    return true;
  }

  // Zero stands for a name found in none of the tables, which is the only way to the false result
  // below.
  long count = 0;
  if (InTable(w, kRetiredOneValue))
    count = 1;
  else if (InTable(w, kRetiredTwoValues))
    count = 2;
  else if (InTable(w, kRetiredThreeValues))
    count = 3;
  if (count == 0) return false;
  // The result can be ignored because the name is known either way; a missing value has already
  // been recorded in ts.
  ConsumeValues(ts, position, end, count, w, source);
  return true;
}
