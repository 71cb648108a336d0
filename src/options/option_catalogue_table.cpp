/*
 * Holds the constant rows from which option tables are built and hands them out, grouped by
 * section, through Sections(). Each group is a static array, and the sections array at the end
 * ties it to the name of its registration function. Position carries meaning: catalogue order is
 * the order of the sections and, inside each, the order of the rows, so moving a row changes the
 * order in which options are registered. Nothing is parsed here, and a parameter text is only a
 * string to the compiler, so a slip in its notation still compiles.
 */
#include "options/option_catalogue_table.h"

namespace option_catalogue {
namespace {

// Category numbers by their short names (the index into categoryshortnames).
enum : long {
  // Values follow from position: counting on from 1, logsource is 4, statscolors is 16 and
  // obsolete is 25. A name inserted in the middle renumbers all that follow it and breaks the
  // match with categoryshortnames. The three global categories must stay first, because web
  // protection recognises them as 1 to 3. The enum is unscoped with base type long, so a bare name
  // fits OptionRow::category without a cast.
  global_server = 1,
  global_security,
  global_misc,
  logsource,
  logfield,
  logformat,
  loginfo,
  filter,
  database_fields,
  xrefs,
  structure,
  database,
  statsviews,
  statsshow,
  statssizes,
  statscolors,
  statsfonts,
  statsmisc,
  header,
  security,
  output,
  network,
  commandline,
  internal,
  obsolete,
};

// One-letter forms keep the rows narrow; each flag is its own bit, so they combine with |, as W |
// S gives 1 | 4 = 5. A number with an open upper end and no "web" limit needs protection of
// another kind: either W, as on log_entry_pool_size, or one of the global categories 1 to 3, as
// for max_resident_configurations. Keep to that when adding a row, or a viewer's request could
// give the number any size.
constexpr unsigned W = kWebProtected;
// Rows with this flag are still registered and keep their place in the order, but start inactive.
// They are log_field_index, get_hits and pie_chart_slice_color.
constexpr unsigned I = kInactive;
// Secrecy and web protection are separate bits: S governs showing and writing out, and puts no web
// protection on the row by itself. The two passwords in securityRows carry S alone, while the log
// source ones carry W | S.
constexpr unsigned S = kSecret;

// Describes three parameters, not one, because ", " separates parameters: 255, 128, 0 fits, while
// 256 in any place is out of range. Sharing the text keeps the colour rows alike.
// pie_chart_slice_color has a further integer in front and spells its ranges out, so a change here
// has to be repeated there.
constexpr const char *color = "integer 0..255, integer 0..255, integer 0..255";

// "web N" is the largest value a viewer's request may give a number whose
// own range has no useful end: what a page can draw, or a run can use.
// Ports stop at 65535 and the hash-table growth factor starts at 2, so that
// a value no socket or table can use is refused when it is read.
const OptionRow globalRows[] = {
    {"log_analysis_info_directory", "laid", commandline, "pathname", 0, 3},
    {"statistics_server_directory", "ssd", commandline, "pathname", 0, 3},
    {"statistics_server_url", "ssu", commandline, "string", 0, 3},
    {"security_mode", "sm", commandline, "string", 0, 3},
    {"web_server", "ws", commandline, "bool", 0, 0},
    {"web_server_port", "wsp", global_server, "integer 0..65535", W, 17},
    {"max_resident_configurations", "mrc", global_misc, "integer 0..", 0, 17},
    {"maximum_number_of_threads", "mnot", global_misc, "integer 0..", 0, 17},
    {"temporary_files_lifespan", "tfl", global_misc, "integer 0..", 0, 5},
    {"maximum_request_memory_usage", "mrmu", global_misc, "bytes 0..", W, 5},
    {"maximum_request_processor_seconds", "mrps", global_misc, "integer 1..86400", W, 5},
    {"maximum_requests_per_address", "mrpa", global_misc, "integer 1..1000", W, 5},
    {"lock_databases_when_in_use", "ldwiu", global_misc, "bool", 0, 5},
    {"trusted_hosts", "th", global_security, "string", W, 17},
    {"authentication_command_line", "acl", global_security, "string", W, 17},
    {"show_full_operating_system_details_in_errors", "sfosdie", global_security, "bool", W, 17},
    {"cgi_directory", "cd", global_server, "string", W, 17},
    {"max_cpu_usage_percent", "mcup", global_misc, "integer 1..100", 0, 5},
    {"language_module_pathname", "lmp", global_misc, "string", 0, 17},
    {"support_email_address", "sea", global_misc, "string", 0, 17},
    {"use_multithreading", "um", global_misc, "bool", 0, 5},
    {"never_look_up_ip_numbers", "nluin", global_misc, "bool true", 0, 17},
    {"only_look_up_log_ip_numbers", "olulin", global_misc, "bool true", 0, 17},
    {"show_only_remote_user_configurations", "soruc", global_security, "bool", 0, 17},
    {"administrative_remote_user", "aru", global_security, "string", 0, 17},
    {"default_permissions", "dp", global_security, "permissions", 0, 17},
    {"database_file_permissions", "dfp", global_security, "permissions", 0, 17},
    {"database_directory_permissions", "ddp", global_security, "permissions", 0, 17},
    {"configuration_file_permissions", "cfp", global_security, "permissions", 0, 17},
    {"configuration_directory_permissions", "cdp", global_security, "permissions", 0, 17},
    {"temporary_config_file_permissions", "tcfp", global_security, "permissions", 0, 17},
    {"default_configuration_file_permissions", "dcfp", global_security, "permissions", 0, 17},
    {"password_file_permissions", "pfp", global_security, "permissions", 0, 17},
    {"image_file_permissions", "ifp", global_security, "permissions", 0, 17},
    {"image_directory_permissions", "idp", global_security, "permissions", 0, 17},
    {"server_directory_permissions", "sdp", global_security, "permissions", 0, 17},
    {"log_analysis_info_directory_permissions", "laidp", global_security, "permissions", 0, 17},
    {"server_hostname", "sh", global_server, "string", 0, 0},
    {"show_logo_in_administrative_header", "sliah", global_misc, "bool", W, 17},
    {"administrative_bar_color", "abc", global_misc, color, 0, 5},
};

// The first two rows take no parameters ("none") and have classification numbers of their own, 8
// and 7, that no other row uses. The counts have no upper end in configuration text, but a
// viewer's request stops at the "web" value: skip_log_entries may be 2000000000 in a file, yet at
// most 1000000000 from a request. The rows marked obsolete are still registered, so text that
// names them still finds an option.
const OptionRow filterRows[] = {
    {"log_parsing_filters", "lpf", logformat, "none", 0, 8},
    {"log_filters", "lf", filter, "none", 0, 7},
    {"skip_log_entries", "sle", loginfo, "integer 0.. web 1000000000", 0, 17},
    {"skip_first_log_entries", "sfle", obsolete, "integer 0.. web 1000000000", 0, 17},
    {"filter_before_skipping", "fbs", obsolete, "bool", 0, 17},
    {"date_offset", "do", filter, "hours", 0, 4},
    {"reject_entries_before", "reb", filter, "date", 0, 17},
    {"reject_entries_after", "rea", filter, "date", 0, 17},
    {"skip_processed_filenames_on_update", "spfou", filter, "bool", 0, 17},
    {"skip_most_recent_file", "smrf", filter, "bool", 0, 17},
    {"finished_log_file_age", "flfa", filter, "integer 0.. web 31536000", 0, 17},
};

// A single row still needs an array, because the section table takes its rows as a span over one.
const OptionRow locationRows[] = {
    {"server_root", "sr", loginfo, "string", 0, 0},
};

// The shortcut lfi occurs twice: on log_field_info, which is active, and on log_field_index, which
// is registered inactive, so a lookup by shortcut has to reckon with both. The long parameter text
// of log_field_index is three literals that the compiler joins into thirteen parameters. Each
// piece must keep its closing ", ", since without it "string" and "bool" would run together as
// "stringbool". log_format_autodetect_lines shows the "=1" form, which gives the option an initial
// value of 1 before the defaults text is read.
const OptionRow logRows[] = {
    {"log_field_info", "lfi", logfield, "none", W, 9},
    {"log_source_type", "lst", obsolete, "string", 0, 9},
    {"log_source_url", "lsu", logsource, "string", W | S, 0},  // FTP addresses hold passwords
    {"anonymous_ftp_password", "afp", logsource, "string", W | S, 0},
    {"log_pathname", "lp", obsolete, "pathname", W, 0},
    {"log_regular_expression_directory", "lred", obsolete, "pathname", W, 0},
    {"log_filename_regular_expression", "lfre", obsolete, "string", W, 0},
    {"use_regular_expressions_for_log_source", "urefls", obsolete, "bool", 0, 0},
    {"log_source_ftp_server", "lsfs", obsolete, "string", W, 0},
    {"log_source_ftp_username", "lsfu", obsolete, "string", W, 0},
    {"log_source_ftp_password", "lsfp", obsolete, "string", W | S, 0},
    {"log_source_ftp_directory", "lsfd", obsolete, "string", W, 0},
    {"log_source_ftp_filename", "lsff", obsolete, "string", W, 0},
    {"log_command", "lc", obsolete, "string", W, 0},
    {"process_log_source_subdirectories", "plss", obsolete, "bool", 0, 9},
    {"log_file_format", "lff", logformat, "string", 0, 9},
    {"log_data_type", "ldt", logformat, "string", 0, 9},
    {"log_file_format_regular_expression", "lffre", logformat, "string", 0, 9},
    {"log_format_autodetect_regular_expression", "lfare", logformat, "string", 0, 9},
    {"log_format_autodetect_lines", "lfal", logformat, "integer 1.. web 1000 =1", 0, 9},
    {"log_format_description_string", "lfds", logformat, "string", 0, 9},
    {"apache_log_format_description_string", "alfds", logformat, "string", 0, 9},
    {"global_date_regular_expression", "gdre", logformat, "string", 0, 9},
    {"global_date_filename_regular_expression", "gdfre", logformat, "string", 0, 9},
    {"default_log_date_year", "dldy", logformat, "year", 0, 9},
    {"detail_level", "dl", internal, "string", 0, 9},
    {"log_field_index", "lfi", logfield,
     "integer 0.. web 1000, string, string, string, integer 0.. web 1000, integer 0.. web 1000, string, "
     "bool, bool, "
     "string, string, string, string",
     I, 14},
    {"log_date_format", "ldf", logformat, "string", 0, 9},
    {"log_time_format", "ltf", logformat, "string", 0, 9},
    {"ignore_quotes", "iq", logformat, "bool", 0, 9},
    {"treat_brackets_as_quotes", "tbaq", logformat, "bool", 0, 9},
    {"allow_newlines_inside_quotes", "aniq", logformat, "bool", 0, 9},
    {"ignore_newlines_after_log_line_regexp", "inallr", logformat, "string", 0, 9},
    {"common_log_format", "clf", logformat, "bool", 0, 9},
    {"parse_only_with_filters", "powf", logformat, "bool", 0, 9},
    {"collected_entry_lifespan", "cel", logformat, "integer 0.. web 1000000", 0, 9},
    {"ignore_format_lines", "ifl", logformat, "bool", 0, 9},
    {"log_field_separator", "lfs", logformat, "string", 0, 9},
    {"european_dates", "ed", obsolete, "bool true", 0, 9},
    {"write_accepted_entries_to_log", "waetl", commandline, "pathname", W, 0},
    {"log_entry_pool_size", "leps", loginfo, "integer 1..", W, 0},
};

// The section fixes only where a row is registered, not its category: log_block_size is listed
// here but belongs to database, and omit_database_fields to logformat. print_subitems takes two
// parameters, a bool and then a string, so its value is not a plain switch. log_block_size starts
// at 1, which rules out a block of zero size.
const OptionRow miscRows[] = {
    {"configuration_mode", "cm", commandline, "string", 0, 17},
    {"entry_name", "en", loginfo, "string", 0, 17},
    {"visitor_name", "vn", loginfo, "string", 0, 17},
    {"omit_database_fields", "odf", logformat, "string", 0, 17},
    {"number_thousands_divider", "ntd", statsmisc, "string", 0, 17},
    {"filters", "f", commandline, "string", 0, 17},
    {"session_information_filters", "sif", commandline, "string", 0, 17},
    {"extra_session_columns", "esc", statsmisc, "string", 0, 17},
    {"page_paths_page", "ppp", internal, "string", 0, 17},
    {"get_hits", "gh", commandline, "bool", I, 17},
    {"print_subitems", "ps", commandline, "bool, string", 0, 17},
    {"log_block_size", "lbs", database, "integer 1.. web 16777216", 0, 17},
    {"generate_bookmark", "gb", internal, "bool", 0, 17},
    {"internal_scratch_option", "iso", internal, "string", 0, 17},
    {"expanded_edit_limits_items", "eeli", internal, "string", 0, 17},
    {"expanded_session_paths", "esp", internal, "string", 0, 17},
    {"master_process_id", "mpi", internal, "string", 0, 17},
    {"place_view_menu_at_top", "pvmat", statsshow, "bool", 0, 2},
};

// All rows here share classification number 5. W marks the two that name a configuration,
// write_to_config_file and config_name, whereas read_from_config_file has no flag in this table.
// progress_page_interval starts at 1, so an interval of 0 is refused, while page_hits_link_cutoff
// accepts 0.
const OptionRow outputRows[] = {
    {"read_from_config_file", "rfcf", commandline, "string", 0, 5},
    {"write_to_config_file", "wtcf", commandline, "string", W, 5},
    {"config_name", "cn", internal, "string", W, 5},
    {"help_on", "ho", commandline, "string", 0, 5},
    {"use_progress_bar", "upb", output, "bool", 0, 5},
    {"show_advanced_progress_info", "sapi", output, "bool", 0, 5},
    {"progress_page_interval", "ppi", output, "integer 1.. web 3600", 0, 5},
    {"verbose", "v", commandline, "string", 0, 5},
    {"all_output_to_master_config", "aotmc", commandline, "bool", 0, 5},
    {"generate_html_to_directory", "ghtd", output, "pathname", 0, 5},
    {"generate_html_click_depth", "ghcd", obsolete, "integer 0.. web 10", 0, 5},
    {"page_hits_link_cutoff", "phlc", output, "integer 0.. web 1000000000", 0, 5},
    {"show_configuration_status", "scs", internal, "string", 0, 5},
};

// The sizes are closed at both ends and so need no "web" limit: a height of 1000 is accepted and
// 1001 is not, wherever the text comes from. pie_chart_slice_color takes four integers, the first
// open-ended in configuration text but limited to 360 from the web, and the other three 0 to 255.
// It is the only row with classification number 11.
const OptionRow graphRows[] = {
    {"date_line_graph_height", "dlgh", statssizes, "integer 1..1000", 0, 4},
    {"date_bar_graph_height", "dbgh", statssizes, "integer 1..1000", 0, 4},
    {"date_line_graph_width", "dlgw", statssizes, "integer 1..2000", 0, 4},
    {"date_line_graph_background_color", "dlgbc", statscolors, color, 0, 4},
    {"date_line_graph_equation_line_color", "dlgelc", statscolors, color, 0, 4},
    {"date_line_graph_outline_color", "dlgoc", statscolors, color, 0, 4},
    {"date_line_graph_text_color", "dlgtc", statscolors, color, 0, 4},
    {"use_tables_for_legend_squares", "utfls", obsolete, "bool", 0, 5},
    {"pie_chart_slice_color", "pcsc", statscolors,
     "integer 0.. web 360, integer 0..255, integer 0..255, integer 0..255", I, 11},
};

// light_direction_vector gives its three integers no range, so negative components are allowed,
// and "web 1000" sets the largest value a request may use. max_pie_chart_slices starts at 1, so a
// chart of no slices cannot be asked for. Its web limit of 360 equals that of the first integer of
// pie_chart_slice_color; keep the two in mind together when changing either.
const OptionRow graph2Rows[] = {
    {"ignore_last_points_for_equation", "ilpfe", statsmisc, "integer 0.. web 1000", 0, 4},
    {"pie_chart_slice_minimum_degrees", "pcsmd", statssizes, "integer 0..360", 0, 4},
    {"max_pie_chart_slices", "mpcs", statssizes, "integer 1.. web 360", 0, 4},
    {"pie_chart_height", "pch", statssizes, "integer 1..2000", 0, 4},
    {"pie_chart_width", "pcw", statssizes, "integer 1..2000", 0, 4},
    {"pie_chart_depth", "pcd", statssizes, "integer 1..200", 0, 4},
    {"light_direction_vector", "ldv", statsmisc, "integer web 1000, integer web 1000, integer web 1000", 0,
     3},
    {"use_3d_graphs", "u3g", statsmisc, "bool", 0, 3},
};

// Shortcuts are data and are not derived from the long name: html_table_bar_color has tbc,
// although its initials would give htbc. A renamed option therefore keeps its old shortcut unless
// that is edited too. first_day_of_week counts from 1 to 7, so 0 is refused. statistics_font packs
// six parameters into one option: two strings, an integer, two bools and a last string, and the
// order of these is part of the option's syntax.
const OptionRow tableRows[] = {
    {"table_bar_height", "tbh", statssizes, "integer 1..200", 0, 3},
    {"max_table_item_length", "mtil", statssizes, "integer 1.. web 10000", 0, 3},
    {"max_table_item_rows", "mtir", statssizes, "integer 1.. web 100", 0, 3},
    {"max_filter_menu_length", "mfml", statssizes, "integer 1.. web 10000", 0, 3},
    {"sample_time_units", "stu", statssizes, "integer 1.. web 86400", 0, 3},
    {"expand_paths_greater_than", "epgt", statssizes, "integer 0.. web 1000000000", 0, 3},
    {"calendar_month_columns", "cmc", statssizes, "integer 1..12", 0, 3},
    {"first_day_of_week", "fdow", statsmisc, "integer 1..7", 0, 3},
    {"max_table_bar_length", "mtbl", statssizes, "integer 1..2000", 0, 3},
    {"compact_tables", "ct", statsmisc, "bool", 0, 3},
    {"use_tables_for_table_bars", "utftb", obsolete, "bool", 0, 5},
    {"stretch_bar_unit", "sbu", obsolete, "bool", 0, 5},
    {"generate_path_reference_icons", "gpri", statsshow, "bool", 0, 3},
    {"bar_bottom_color", "bbc", obsolete, color, 0, 3},
    {"bar_middle_color", "bmc", obsolete, color, 0, 3},
    {"bar_top_color", "btc", obsolete, color, 0, 3},
    {"html_table_bar_color", "tbc", statscolors, color, 0, 3},
    {"page_views_table_bar_color", "pvtbc", statscolors, color, 0, 3},
    {"bandwidth_table_bar_color", "btbc", statscolors, color, 0, 3},
    {"visitors_table_bar_color", "vtbc", statscolors, color, 0, 3},
    {"sessions_information_color", "sic", statscolors, color, 0, 3},
    {"bar_unit_image", "bui", obsolete, "pathname", 0, 3},
    {"right_bar_cap_image", "rbci", obsolete, "pathname", 0, 3},
    {"left_bar_cap_image", "lbci", obsolete, "pathname", 0, 3},
    {"view_info", "vi", statsviews, "string", 0, 3},
    {"statistics_font", "sf", statsfonts, "string, string, integer web 100, bool, bool, string", 0, 3},
};

// Header and footer text can be given directly or through a file. The direct forms, page_header
// and page_footer, have no flag, while the two file forms and page_frame_command carry W, so a
// viewer's request cannot point them at a path or a command. A new row here that takes a path or
// command needs the same decision. The last three rows have classification number 4 instead of 10.
const OptionRow headerRows[] = {
    {"page_header", "ph", header, "string", 0, 10},
    {"page_header_file", "phf", header, "pathname", W, 10},
    {"page_footer", "pf", header, "string", 0, 10},
    {"page_footer_file", "pff", header, "pathname", W, 10},
    {"page_frame_command", "pfc", header, "string", W, 10},
    {"sub_view_header", "svh", header, "string", 0, 10},
    {"sub_view_footer", "svf", header, "string", 0, 10},
    {"preprocess_headers_and_footers", "phaf", header, "bool", 0, 10},
    {"statistics_page_background_color", "spbc", statscolors, color, 0, 4},
    {"view_sidebar_background_color", "vsbc", statscolors, color, 0, 4},
    {"hidden_views_url", "hvu", statsmisc, "string", 0, 4},
};

// Memory and buffer sizes use "bytes" with a web limit of 1G, but database_read_cache_size is a
// plain integer limited to 1000000, so the two kinds of limit are not interchangeable.
// num_database_segments needs no web limit because W already refuses it to viewers. The thread
// counts accept 0, whereas the chunk and table sizes start at 1. database_field_info takes no
// parameters and alone has classification number 13. The count_ and track_ switches are W as well,
// so a viewer's request cannot change what is counted.
const OptionRow databaseRows[] = {
    {"database_directory", "dd", database, "pathname", W, 17},
    {"prompt_before_erasing_database", "pbed", database, "bool", 0, 17},
    {"force_database_steal", "fds", obsolete, "bool", 0, 17},
    {"force_database_reload", "fdr", obsolete, "bool", 0, 17},
    {"allow_empty_log_source", "aels", database, "bool", 0, 17},
    {"multithread_log_reading", "mlr", internal, "bool", 0, 5},
    {"log_parsing_threads", "lpt", internal, "integer 0.. web 64", 0, 5},
    {"log_filtering_threads", "lft", internal, "integer 0.. web 64", 0, 5},
    {"database_feeding_threads", "dft", internal, "integer 0.. web 64", 0, 5},
    {"database_consolidating_threads", "dct", internal, "integer 0.. web 64", 0, 5},
    {"log_reading_block_size", "lrbs", internal, "bytes 0.. web 1G", 0, 5},
    {"database_write_buffer_size", "dwbs", database, "bytes 0.. web 1G", 0, 17},
    {"maximum_visitor_memory_usage", "mvmu", database, "bytes 0.. web 1G", 0, 17},
    {"database_read_cache_size", "drcs", database, "integer 0.. web 1000000", 0, 17},
    {"database_disk_write_buffer_size", "ddwbs", database, "bytes 0.. web 1G", 0, 17},
    {"maximum_session_memory_usage", "msmu", database, "bytes 0.. web 1G", 0, 17},
    {"automatically_update_when_older_than", "auwot", database, "integer 0.. web 315360000", 0, 5},
    {"safe_updates", "su", database, "bool", 0, 5},
    {"database_freshness", "df", database, "integer 0.. web 315360000", 0, 17},
    {"database_access_chunk_size", "dacs", database, "integer 1.. web 1048576", 0, 17},
    {"hash_table_starting_size", "htss", database, "integer 1.. web 1048576", 0, 17},
    {"hash_table_surplus_factor", "htsf", database, "integer 1..9", 0, 17},
    {"hash_table_expansion_factor", "htef", database, "integer 2.. web 16", 0, 17},
    {"num_database_segments", "nds", database, "integer 1..", W, 17},
    {"num_database_fields", "ndf", obsolete, "integer 1..", W, 17},
    {"count_hits", "ch", structure, "bool", W, 17},
    {"count_page_views", "cpv", structure, "bool", W, 17},
    {"count_bandwidth", "cb", structure, "bool", W, 17},
    {"count_visitors", "cv", structure, "bool", W, 17},
    {"track_session_information", "tsi", structure, "bool", W, 17},
    {"tally_hits_on_directories_only", "thodo", structure, "bool", W, 17},
    {"omit_ip_numbers_from_host_hierarchy", "oinfhh", structure, "bool", W, 17},
    {"session_timeout", "st", statsmisc, "integer 0.. web 31536000", 0, 17},
    {"max_session_duration", "msd", statsmisc, "integer 0.. web 31536000", 0, 17},
    {"session_logout_regexp", "slr", statsmisc, "string", 0, 17},
    {"apparent_statistics_root", "asr", security, "string", W, 17},
    {"expire_database_data", "edd", database, "days or date", 0, 17},
    {"database_field_info", "dfi", database_fields, "none", W, 13},
    {"cross_reference_groups", "crg", xrefs, "string", W, 17},
};

// The three "bool true" rows are true as soon as the table is built, before the defaults text is
// read; a plain "bool" has no such initial value. Dropping the word "true" would therefore change
// the state of a table that has not yet been given its defaults.
const OptionRow annotationRows[] = {
    {"show_full_instructions", "sfi", statsshow, "bool true", 0, 2},
    {"show_hide_menus_affect_all_views", "shmaav", statsshow, "bool true", 0, 2},
    {"show_statistics_credit_in_information_banner", "ssciib", statsshow, "bool true", 0, 2},
    {"active_category", "ac", internal, "string", 0, 2},
    {"active_statistics_view", "asv", statsmisc, "string", 0, 2},
    {"interview_page", "ip", internal, "string", 0, 3},
    {"interview", "i", internal, "string", 0, 3},
};

// The options that choose name servers and the way they are asked carry W, and so does
// maximum_simultaneous_dns_lookups, which is why it can go without a web limit. dns_timeout is
// open to viewers and is held to 600 from the web, though a configuration file may give more. The
// bounds start at 1 for the lookups, so 0 is refused, but at 0 for the timeout.
const OptionRow networkRows[] = {
    {"look_up_ip_numbers", "luin", network, "bool true", 0, 17},
    {"dns_server", "ds", network, "string", W, 17},
    {"secondary_dns_server", "sds", network, "string", W, 17},
    {"use_tcp_for_dns", "utfd", network, "bool true", W, 17},
    {"maximum_simultaneous_dns_lookups", "msdl", network, "integer 1..", W, 17},
    {"look_up_ip_numbers_before_filtering", "luinbf", network, "bool true", 0, 17},
    {"dns_timeout", "dt", network, "integer 0.. web 600", 0, 17},
    {"ip_numbers_cache_file", "incf", network, "pathname", 0, 17},
    {"smtp_server_hostname", "ssh", network, "string", 0, 17},
    {"return_address", "ra", network, "string", 0, 17},
    {"actions_email_address", "aea", network, "string", 0, 17},
    {"view_email_address", "vea", network, "string", 0, 17},
    {"view_to_send_by_email", "vtsbe", network, "string", 0, 17},
    {"view_email_subject", "ves", network, "string", 0, 17},
    {"running_statistics_url", "rsu", network, "string", 0, 17},
};

// logout_url has no flag, yet web text from a viewer may not set it, because its category
// global_security is 2 and so falls within the protected 1 to 3. Moving it to security, which is
// 20, would drop that protection unless W were added. The other rows are in security or
// commandline and get no protection from their category.
const OptionRow securityRows[] = {
    {"config_view_statistics_password", "cvsp", security, "string", S, 17},
    {"require_password", "rp", security, "bool", 0, 17},
    {"command_line_password", "clp", commandline, "string", S, 17},
    {"allow_viewers_to_rebuild", "avtr", security, "bool", 0, 17},
    {"hide_in_user_menu", "hium", security, "bool", 0, 17},
    {"show_docs_links_in_stats", "sdlis", security, "bool", 0, 17},
    {"logout_url", "lu", global_security, "string", 0, 17},
};

// These four share the category commandline and classification number 0, and none has a flag.
// Their parameters differ in kind, though: two switches, a path name and a string.
const OptionRow serverSideIncludeRows[] = {
    {"server_side_include_mode", "ssim", commandline, "bool", 0, 0},
    {"generate_image", "gi", commandline, "bool", 0, 0},
    {"log_to_write_pathname", "ltwp", commandline, "pathname", 0, 0},
    {"write_log_entry_for_page", "wlefp", commandline, "string", 0, 0},
};

// None of these switches says "true", so an initial true has to come from configuration text.
// share_bar_box_images is obsolete but keeps its row, and make_graph_bars_clickable has
// classification number 5 where the others have 1.
const OptionRow optimizationRows[] = {
    {"optimize", "o", statsmisc, "bool", 0, 1},
    {"optimize_items", "oi", statsmisc, "bool", 0, 1},
    {"make_graph_bars_clickable", "mgbc", statsmisc, "bool", 0, 5},
    {"share_bar_box_images", "sbbi", obsolete, "bool", 0, 1},
};

// The order must match the calls in ConfigInit, and each name must match a function declared in
// option_catalogue.h. ConfigInitFormat and ConfigInitStructure have an empty span, {}, which keeps
// their places among the eighteen without adding an option. A span takes its length from the
// array, so a row added to an array above needs no count changed here, but a new array stays
// unregistered until it is listed.
const CatalogueSection sections[] = {
    {"ConfigInitGlobal", globalRows},
    {"ConfigInitFormat", {}},
    {"ConfigInitFilter", filterRows},
    {"ConfigInitLocation", locationRows},
    {"ConfigInitLog", logRows},
    {"ConfigInitMisc", miscRows},
    {"ConfigInitOutput", outputRows},
    {"ConfigInitStructure", {}},
    {"ConfigInitGraph", graphRows},
    {"ConfigInitGraph2", graph2Rows},
    {"ConfigInitTable", tableRows},
    {"ConfigInitHeader", headerRows},
    {"ConfigInitDatabase", databaseRows},
    {"ConfigInitAnnotations", annotationRows},
    {"ConfigInitNetwork", networkRows},
    {"ConfigInitSecurity", securityRows},
    {"ConfigInitServerSideInclude", serverSideIncludeRows},
    {"ConfigInitOptimization", optimizationRows},
};

}  // namespace

// Gives a read-only view and copies nothing. The arrays have static storage and constant initial
// values, so the view stays valid for the whole run and can be read by several threads without a
// lock.
std::span<const CatalogueSection> Sections() {
  // The array converts to a span that carries its own length, so callers loop over it without a
  // separate count.
  return sections;
}

}  // namespace option_catalogue
