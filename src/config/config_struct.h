// ConfigStruct: the store of one profile (configuration).
//
// It holds the option table with the typed value of every option
// (ConfigCommand, config/config_command.h), fast copies of about 230 option
// values that CopyConfigToGlobals_E (the option catalogue) refreshes after
// every reading, a few values derived from options, and the structured
// lists read from configuration text (log fields, log filters, log parsing
// filters, log sources, views, statistics fonts, pie-chart colours, seen
// data, two parsed page filters).
//
// Every GlobalsStruct is made for one ConfigStruct and owns it; every
// ThreadStruct refers to one.  A member named like an option holds the copy
// of that option's value (its first parameter unless said otherwise);
// `copiedToGlobals` is 0 whenever an option changed since the last copy.
// The record owns the option table with its commands, the four object
// lists with their objects, the seen-data list and the two page filters;
// objects of later subsystems are deleted through the deleters they
// register (core/hooks.h HookedDeleter).  The views, fonts and pie colours
// are released by the clean-up of the owning GlobalsStruct (Cleanup_E)
// before the record is deleted.  A profile being read or changed is used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/format.h"
#include "core/sstring.h"

struct GlobalsStruct;
class ConfigCommand;
class OptionIndex;
class LogFieldInfo;
class LogFilter;
class LogSourceInfo;
class PageDescriptor;
class View;
class StatisticsFont;
class SeenDataRecord;

// Three doubles: the light direction of three-dimensional graphs.
struct Vector3D {
  double x = 0, y = 0, z = 0;
};

struct ConfigStruct {
  // An empty profile: strings empty, lists empty, pointers null, the modes
  // at their initial values; no option table until ConfigInit makes one.
  ConfigStruct();
  ~ConfigStruct();
  ConfigStruct(const ConfigStruct &) = delete;
  ConfigStruct &operator=(const ConfigStruct &) = delete;

  // 1 once the copies below are current; every option assignment clears it.
  int copiedToGlobals = 0;
  // Set by the structured readers when they meet the older numbered layout.
  int v5ConversionNeeded = 0;

  long max_resident_configurations = 0, maximum_number_of_threads = 0,
       automatically_update_when_older_than = 0;
  int safe_updates = 0;
  sstring ip_numbers_cache_file, smtp_server_hostname, return_address, actions_email_address,
      view_email_address, view_to_send_by_email, view_email_subject, running_statistics_url, logout_url;
  int server_side_include_mode = 0;
  sstring log_to_write_pathname, write_log_entry_for_page;
  int generate_image = 0;
  sstring config_name;  // the profile's name; the key of resident configurations
  int look_up_ip_numbers = 0;
  sstring dns_server, secondary_dns_server;
  int use_tcp_for_dns = 0;
  long maximum_simultaneous_dns_lookups = 0;
  int look_up_ip_numbers_before_filtering = 0;
  long dns_timeout = 0, log_entry_pool_size = 0;
  int never_look_up_ip_numbers = 0, only_look_up_log_ip_numbers = 0;
  int use_3d_graphs = 0;
  Vector3D light_direction_vector;
  long temporary_files_lifespan = 0;
  double maximum_request_memory_usage = 0;  // 0: core/request_memory.h's default
  long maximum_request_processor_seconds = 0;
  long maximum_requests_per_address = 0;
  int lock_databases_when_in_use = 0;
  std::vector<View *> *views = nullptr;                            // released by Cleanup_E
  std::map<sstring, StatisticsFont *> *statisticsFonts = nullptr;  // released by Cleanup_E
  int web_server = 0;
  long web_server_port = 0;
  sstring trusted_hosts, authentication_command_line, cgi_directory;
  int show_full_operating_system_details_in_errors = 0, show_logo_in_administrative_header = 0;
  CCColor administrative_bar_color = {0, 0, 0};
  sstring log_field_separator;
  int european_dates = 0, parse_only_with_filters = 0;
  long collected_entry_lifespan = 0;
  int share_bar_box_images = 0;
  sstring entry_name, visitor_name, omit_database_fields, language_module_pathname, support_email_address,
      expire_database_data, internal_scratch_option, expanded_edit_limits_items, expanded_session_paths,
      master_process_id, generate_html_to_directory;
  long generate_html_click_depth = 0, page_hits_link_cutoff = 0;
  int require_password = 0;
  sstring config_view_statistics_password, command_line_password;
  int allow_viewers_to_rebuild = 0;
  sstring database_directory;
  double maximum_visitor_memory_usage = 0;
  uint32_t default_permissions = 0666, database_file_permissions = 0666,
           database_directory_permissions = 01777, configuration_file_permissions = 0666,
           configuration_directory_permissions = 01777, temporary_config_file_permissions = 0777,
           default_configuration_file_permissions = 0666, password_file_permissions = 0666,
           image_file_permissions = 0666, image_directory_permissions = 0777,
           server_directory_permissions = 0777, log_analysis_info_directory_permissions = 01777;
  int print_subitems = 0;        // the option's first parameter
  sstring print_subitems_field;  // its second parameter
  sstring help_on, show_configuration_status;
  PageDescriptor *pageFilter = nullptr;  // owned; made by PostConfigSetupPages_E
  sstring filters, session_information_filters, extra_session_columns, page_paths_page;
  int get_hits = 0;
  sstring interview_page, interview;
  int count_hits = 0, count_page_views = 0, count_bandwidth = 0, count_visitors = 0,
      track_session_information = 0, tally_hits_on_directories_only = 0,
      omit_ip_numbers_from_host_hierarchy = 0;
  long session_timeout = 0, max_session_duration = 0;
  sstring session_logout_regexp;
  long database_freshness = 0;
  int prompt_before_erasing_database = 0, force_database_reload = 0, allow_empty_log_source = 0;
  sstring apparent_statistics_root;
  PageDescriptor *apparentRootFilter = nullptr;  // owned
  long hash_table_starting_size = 0, hash_table_surplus_factor = 0, hash_table_expansion_factor = 0,
       log_block_size = 0;
  int hide_in_user_menu = 0, show_docs_links_in_stats = 0, generate_bookmark = 0;
  sstring reject_entries_before;
  int64_t rejectEntriesBeforeTime = 0;
  sstring reject_entries_after;
  int64_t rejectEntriesAfterTime = 0;
  sstring read_from_config_file, write_to_config_file;
  // The config_name line of a profile read by its name when it named
  // another profile; the run says in the task log that it was ignored.
  sstring ignoredConfigName;
  long skip_log_entries = 0, skip_first_log_entries = 0;
  int filter_before_skipping = 0, skip_processed_filenames_on_update = 0, skip_most_recent_file = 0;
  // Seconds after its last change from which a plain log file counts as
  // finished: its last line is counted even without a line end.
  long finished_log_file_age = 60;
  // The categories of `verbose` as OutputType bits; until the first copy
  // the mask of the built-in default "egb".
  unsigned long verbosityMask;
  int all_output_to_master_config = 0, compact_tables = 0;
  long progress_page_interval = 0;
  int use_progress_bar = 0, show_advanced_progress_info = 0, use_multithreading = 0;
  long max_cpu_usage_percent = 0;
  int multithread_log_reading = 0;
  long log_parsing_threads = 0, log_filtering_threads = 0, database_feeding_threads = 0,
       database_consolidating_threads = 0;
  // The bytes of a block the threaded road's workers take at a time (0:
  // chosen by the run); a block holds one read of log_block_size at least.
  double log_reading_block_size = 0;
  int generate_path_reference_icons = 0, show_full_instructions = 0, show_hide_menus_affect_all_views = 0;
  sstring page_header, page_footer, page_header_file, page_footer_file, page_frame_command, sub_view_header,
      sub_view_footer;
  int preprocess_headers_and_footers = 0, optimize = 0, optimize_items = 0;
  long calendar_month_columns = 0, first_day_of_week = 0, max_table_item_length = 0, max_table_item_rows = 0,
       max_filter_menu_length = 0, sample_time_units = 0, expand_paths_greater_than = 0,
       max_table_bar_length = 0, table_bar_height = 0;
  sstring bar_unit_image, left_bar_cap_image, right_bar_cap_image, hidden_views_url;
  CCColor statistics_page_background_color = {0, 0, 0}, view_sidebar_background_color = {0, 0, 0},
          bar_top_color = {0, 0, 0}, bar_middle_color = {0, 0, 0}, bar_bottom_color = {0, 0, 0},
          html_table_bar_color = {0, 0, 0}, page_views_table_bar_color = {0, 0, 0},
          bandwidth_table_bar_color = {0, 0, 0}, visitors_table_bar_color = {0, 0, 0},
          sessions_information_color = {0, 0, 0};
  int place_view_menu_at_top = 0;
  sstring number_thousands_divider, active_category, active_statistics_view;
  int show_statistics_credit_in_information_banner = 0, show_only_remote_user_configurations = 0;
  sstring administrative_remote_user;
  long pie_chart_width = 0, pie_chart_height = 0, pie_chart_depth = 0, pie_chart_slice_minimum_degrees = 0;
  int use_tables_for_legend_squares = 0, use_tables_for_table_bars = 0, make_graph_bars_clickable = 0,
      stretch_bar_unit = 0;
  long ignore_last_points_for_equation = 0, date_line_graph_width = 0, date_line_graph_height = 0,
       date_bar_graph_height = 0;
  CCColor date_line_graph_outline_color = {0, 0, 0}, date_line_graph_equation_line_color = {0, 0, 0},
          date_line_graph_background_color = {0, 0, 0}, date_line_graph_text_color = {0, 0, 0};
  sstring date_offset;
  int64_t dateOffsetSeconds = -1;  // -1: not yet computed
  int use_regular_expressions_for_log_source = 0, process_log_source_subdirectories = 0;
  sstring write_accepted_entries_to_log, server_root, server_hostname, log_analysis_info_directory;
  sstring effectiveInfoDirectory;
  sstring statistics_server_directory;
  sstring effectiveServerDirectory;  // ends in "/"
  sstring statistics_server_url;
  sstring effectiveServerURL;  // ends in "/"
  sstring security_mode, configuration_mode;
  std::vector<LogFieldInfo *> *logFields;  // owned with its fields
  sstring log_file_format, log_data_type, log_file_format_regular_expression,
      log_format_autodetect_regular_expression;
  long log_format_autodetect_lines = 0;
  sstring log_format_description_string, apache_log_format_description_string, detail_level;
  long logDateFormatCode = 0, logTimeFormatCode = 0;
  sstring global_date_regular_expression, global_date_filename_regular_expression, default_log_date_year;
  int ignore_quotes = 0, treat_brackets_as_quotes = 0, allow_newlines_inside_quotes = 0;
  sstring ignore_newlines_after_log_line_regexp;
  int common_log_format = 0, ignore_format_lines = 0;
  std::vector<SeenDataRecord *> *seenData = nullptr;  // owned with its records
  long max_pie_chart_slices = 0;
  // By slice number, at most kPieChartColourSlots of them whatever
  // max_pie_chart_slices says; slices past the table take its colours
  // again in turn.  Released by Cleanup_E.
  static constexpr long kPieChartColourSlots = 361;
  CCColor *pieChartColors = nullptr;
  long pieChartColorCount = 0;
  std::vector<LogFilter *> *logFilters;                 // owned with its filters
  std::vector<LogFilter *> *logParsingFilters;          // owned with its filters
  std::vector<ConfigCommand *> *optionTable = nullptr;  // owned with its commands; made by ConfigInit
  // The slots of optionTable by name, set by ConfigInit (config/option_index.h).
  std::shared_ptr<const OptionIndex> optionIndex;
  std::vector<LogSourceInfo *> *logSources;  // owned with its sources
};

// Part of the clean-up of a GlobalsStruct (Cleanup_E): frees the root-item
// array of its database state when it owns that state, and every word of
// its command-line word list.
void CleanupConfig(GlobalsStruct &globals);

// Appends command to the end of the option table of ts.config, which then
// owns it (the table is made when missing).
struct ThreadStruct;
void AddConfigCommand(ThreadStruct &ts, ConfigCommand *command);
