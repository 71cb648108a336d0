// CopyConfigToGlobals_E: the option values of a profile copied into the
// typed members of its ConfigStruct, where hot code reads them.

#include "config/config_command.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/thread_struct.h"
#include "options/options_hooks.h"
#include "options/post_config.h"

namespace {

// Reads options into members until the first error; afterwards every call
// does nothing, so the members read before keep their new values and the
// rest keep their old ones.
class OptionCopier {
 public:
  // Keeps only a reference to the thread and has no error state of its own: it looks at the
  // thread's flag, so an error already set when it is created makes it copy nothing at all.
  explicit OptionCopier(ThreadStruct &ts) : ts(ts) {}

  // Reads into a local first and assigns only after the second error check, so a failed read
  // leaves the member as it was. Any value other than 0 is stored as 1. The index picks one
  // parameter of an option that has several.
  void Flag(int &member, const char *name, long index = 0) {
    if (ts.errorOccurred) return;
    long value = GetBoolConfigVar_E(ts, name, index);
    if (!ts.errorOccurred) member = value ? 1 : 0;
  }
  // Takes the number as the accessor gives it, with no range check here; a limit such as the one
  // on log_block_size has to be applied by the caller after its own error check.
  void Long(long &member, const char *name, long index = 0) {
    if (ts.errorOccurred) return;
    long value = GetLongConfigVar_E(ts, name, index);
    if (!ts.errorOccurred) member = value;
  }
  // The returned pointer is used only once the flag shows that the read succeeded.
  void Text(sstring &member, const char *name, long index = 0) {
    if (ts.errorOccurred) return;
    const char *value = GetStringConfigVar_E(ts, name, index);
    if (!ts.errorOccurred) member = value;
  }
  // Permissions have an accessor of their own, so a permission option must be copied with this
  // method and not with Long. The cast keeps the low 32 bits.
  void Mode(uint32_t &member, const char *name) {
    if (ts.errorOccurred) return;
    unsigned long value = GetPermissionsConfigVar_E(ts, name, 0);
    if (!ts.errorOccurred) member = static_cast<uint32_t>(value);
  }
  // Sizes are held as double, which represents whole numbers exactly up to 2 to the power 53, well
  // past the range of a 32-bit integer.
  void Bytes(double &member, const char *name) {
    if (ts.errorOccurred) return;
    double value = GetDoubleConfigVar_E(ts, name, 0);
    if (!ts.errorOccurred) member = value;
  }
  // Red, green and blue from parameters 0, 1, 2.
  void Color(CCColor &member, const char *name) {
    // The three parts are gathered in locals so that the colour changes as a whole or not at all:
    // if the third read fails, the member keeps its old red and green as well.
    long red = 0, green = 0, blue = 0;
    Long(red, name, 0);
    Long(green, name, 1);
    Long(blue, name, 2);
    if (ts.errorOccurred) return;
    // Each cast keeps the low eight bits, so a part within 0 to 255 is stored unchanged, while 300
    // would be stored as 44.
    member = {static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)};
  }
  // Works like Color, all three parts or none. The parts are read as whole numbers and stored
  // without scaling, so (1, 2, 2) keeps its length of 3 here.
  void Vector(Vector3D &member, const char *name) {
    long x = 0, y = 0, z = 0;
    Long(x, name, 0);
    Long(y, name, 1);
    Long(z, name, 2);
    if (ts.errorOccurred) return;
    member = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)};
  }

 private:
  ThreadStruct &ts;
};

}  // namespace

// An empty text has no letters to reject and gives a mask of 0 with a true result. The bits are
// combined with OR, so neither the order of the letters nor a repeated letter matters.
bool VerboseTextToMask(const sstring &text, OutputType &mask, char &badCharacter) {
  const char *letters = text.c_str();
  // Only the first character can choose a preset. In "e3" the 3 is looked up as a letter and
  // rejected, and an 8 or 9 in front is treated the same way.
  if (text[0] >= '0' && text[0] <= '7') letters = VerbosePresetLetters(text[0]);
  // Gathered apart from mask, so that a bad character late in the text cannot leave half of the
  // letters set.
  OutputType result = 0;
  for (const char *c = letters; *c; c++) {
    OutputType bit = OutputTypeForVerboseLetter(*c);
    // A bit of 0 is the lookup's sign for an unknown letter, and the first such letter is the one
    // reported.
    if (bit == 0) {
      badCharacter = *c;
      return false;
    }
    result |= bit;
  }
  mask = result;
  return true;
}

// Reads options in one fixed order and stops taking new values at the first failure. Two groups
// are held back in locals and applied after a check: the tuning values for the database and the
// log block size. The log source step comes last, because it needs flags copied further up.
void CopyServerConfigToGlobals_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  OptionCopier copy(ts);
  // The directory and URL texts are stored exactly as configured. PostConfigSetupDirectories_E
  // works out the effective ones, so after a new copy that step has to run again before they are
  // used.
  copy.Text(c.log_analysis_info_directory, "log_analysis_info_directory");
  copy.Text(c.statistics_server_directory, "statistics_server_directory");
  copy.Text(c.statistics_server_url, "statistics_server_url");
  copy.Text(c.server_hostname, "server_hostname");
  copy.Long(c.max_resident_configurations, "max_resident_configurations");
  copy.Long(c.maximum_number_of_threads, "maximum_number_of_threads");
  copy.Long(c.automatically_update_when_older_than, "automatically_update_when_older_than");
  copy.Flag(c.safe_updates, "safe_updates");
  copy.Flag(c.never_look_up_ip_numbers, "never_look_up_ip_numbers");
  copy.Long(c.dns_timeout, "dns_timeout");
  copy.Long(c.log_entry_pool_size, "log_entry_pool_size");
  copy.Long(c.temporary_files_lifespan, "temporary_files_lifespan");
  copy.Bytes(c.maximum_request_memory_usage, "maximum_request_memory_usage");
  copy.Long(c.maximum_request_processor_seconds, "maximum_request_processor_seconds");
  copy.Long(c.maximum_requests_per_address, "maximum_requests_per_address");
  copy.Flag(c.lock_databases_when_in_use, "lock_databases_when_in_use");
  copy.Flag(c.only_look_up_log_ip_numbers, "only_look_up_log_ip_numbers");
  // Any word is accepted at this point; PostConfigSetupSecurity_E is what refuses an unknown one.
  copy.Text(c.security_mode, "security_mode");
  // May still be an abbreviation after the first copy. PostConfigSetupConfigMode_E writes the full
  // name back to the option as well, so a later copy does not bring the short form back.
  copy.Text(c.configuration_mode, "configuration_mode");
  // Turning this on in a later copy does not bring threads back once
  // PostConfigSetupMultithreading_E has cleared the flag of the process.
  copy.Flag(c.use_multithreading, "use_multithreading");
  copy.Long(c.max_cpu_usage_percent, "max_cpu_usage_percent");
  copy.Flag(c.multithread_log_reading, "multithread_log_reading");
  copy.Long(c.log_parsing_threads, "log_parsing_threads");
  copy.Long(c.log_filtering_threads, "log_filtering_threads");
  copy.Long(c.database_feeding_threads, "database_feeding_threads");
  copy.Long(c.database_consolidating_threads, "database_consolidating_threads");
  copy.Bytes(c.log_reading_block_size, "log_reading_block_size");
  copy.Flag(c.web_server, "web_server");
  copy.Long(c.web_server_port, "web_server_port");
  copy.Text(c.trusted_hosts, "trusted_hosts");
  copy.Flag(c.show_full_operating_system_details_in_errors, "show_full_operating_system_details_in_errors");
  copy.Flag(c.show_logo_in_administrative_header, "show_logo_in_administrative_header");
  copy.Text(c.authentication_command_line, "authentication_command_line");
  copy.Color(c.administrative_bar_color, "administrative_bar_color");
  copy.Text(c.cgi_directory, "cgi_directory");
  copy.Flag(c.look_up_ip_numbers, "look_up_ip_numbers");
  copy.Text(c.dns_server, "dns_server");
  copy.Text(c.secondary_dns_server, "secondary_dns_server");
  copy.Flag(c.use_tcp_for_dns, "use_tcp_for_dns");
  copy.Long(c.maximum_simultaneous_dns_lookups, "maximum_simultaneous_dns_lookups");
  copy.Flag(c.look_up_ip_numbers_before_filtering, "look_up_ip_numbers_before_filtering");
  copy.Text(c.ip_numbers_cache_file, "ip_numbers_cache_file");
  copy.Text(c.smtp_server_hostname, "smtp_server_hostname");
  copy.Text(c.return_address, "return_address");
  copy.Text(c.actions_email_address, "actions_email_address");
  copy.Text(c.view_email_address, "view_email_address");
  copy.Text(c.view_to_send_by_email, "view_to_send_by_email");
  copy.Text(c.view_email_subject, "view_email_subject");
  copy.Text(c.running_statistics_url, "running_statistics_url");
  copy.Text(c.logout_url, "logout_url");
  copy.Flag(c.require_password, "require_password");
  copy.Text(c.config_view_statistics_password, "config_view_statistics_password");
  copy.Text(c.command_line_password, "command_line_password");
  copy.Flag(c.allow_viewers_to_rebuild, "allow_viewers_to_rebuild");
  copy.Flag(c.share_bar_box_images, "share_bar_box_images");
  // The permission options go through Mode from here to log_analysis_info_directory_permissions; a
  // new one belongs in this group and needs a uint32_t member.
  copy.Mode(c.default_permissions, "default_permissions");
  copy.Mode(c.database_file_permissions, "database_file_permissions");
  copy.Mode(c.database_directory_permissions, "database_directory_permissions");
  copy.Mode(c.configuration_file_permissions, "configuration_file_permissions");
  copy.Mode(c.configuration_directory_permissions, "configuration_directory_permissions");
  copy.Mode(c.temporary_config_file_permissions, "temporary_config_file_permissions");
  copy.Mode(c.default_configuration_file_permissions, "default_configuration_file_permissions");
  copy.Mode(c.password_file_permissions, "password_file_permissions");
  copy.Mode(c.image_file_permissions, "image_file_permissions");
  copy.Mode(c.image_directory_permissions, "image_directory_permissions");
  copy.Mode(c.server_directory_permissions, "server_directory_permissions");
  copy.Mode(c.log_analysis_info_directory_permissions, "log_analysis_info_directory_permissions");
  copy.Text(c.entry_name, "entry_name");
  copy.Text(c.visitor_name, "visitor_name");
  copy.Text(c.omit_database_fields, "omit_database_fields");
  copy.Text(c.number_thousands_divider, "number_thousands_divider");
  copy.Text(c.language_module_pathname, "language_module_pathname");
  copy.Text(c.support_email_address, "support_email_address");
  copy.Text(c.expanded_edit_limits_items, "expanded_edit_limits_items");
  copy.Text(c.expanded_session_paths, "expanded_session_paths");
  copy.Text(c.master_process_id, "master_process_id");
  copy.Text(c.generate_html_to_directory, "generate_html_to_directory");
  copy.Long(c.generate_html_click_depth, "generate_html_click_depth");
  copy.Long(c.page_hits_link_cutoff, "page_hits_link_cutoff");
  copy.Text(c.config_name, "config_name");
  copy.Text(c.database_directory, "database_directory");
  // Copied with any trailing "/" it has. PostConfigSetupDirectories_E removes it, so code that
  // joins paths to this member relies on that step having run since the last copy.
  copy.Text(c.server_root, "server_root");
  copy.Text(c.write_accepted_entries_to_log, "write_accepted_entries_to_log");
  // This flag and the next must be copied before PostConfigSetupLogSource_E is called at the end
  // of the function, since that step acts on them.
  copy.Flag(c.use_regular_expressions_for_log_source, "use_regular_expressions_for_log_source");
  copy.Flag(c.process_log_source_subdirectories, "process_log_source_subdirectories");
  copy.Flag(c.server_side_include_mode, "server_side_include_mode");
  copy.Flag(c.generate_image, "generate_image");
  copy.Text(c.log_to_write_pathname, "log_to_write_pathname");
  copy.Text(c.write_log_entry_for_page, "write_log_entry_for_page");
  copy.Text(c.help_on, "help_on");
  copy.Text(c.show_configuration_status, "show_configuration_status");
  copy.Text(c.interview, "interview");
  copy.Text(c.interview_page, "interview_page");
  copy.Text(c.read_from_config_file, "read_from_config_file");
  copy.Text(c.write_to_config_file, "write_to_config_file");
  // One option fills two members: parameter 0 is the switch and parameter 1 the name of the field.
  copy.Flag(c.print_subitems, "print_subitems", 0);
  copy.Text(c.print_subitems_field, "print_subitems", 1);

  // Six of the options below go into this local and the others straight into the ConfigStruct, in
  // mixed order. Handing them over together means the database receives a complete set or nothing.
  DatabaseTuning tuning{};
  copy.Long(tuning.databaseAccessChunkSize, "database_access_chunk_size");
  copy.Long(c.database_freshness, "database_freshness");
  copy.Long(c.hash_table_starting_size, "hash_table_starting_size");
  copy.Long(c.hash_table_expansion_factor, "hash_table_expansion_factor");
  copy.Long(c.hash_table_surplus_factor, "hash_table_surplus_factor");
  copy.Long(tuning.numDatabaseSegments, "num_database_segments");
  copy.Bytes(tuning.databaseWriteBufferSize, "database_write_buffer_size");
  copy.Bytes(c.maximum_visitor_memory_usage, "maximum_visitor_memory_usage");
  copy.Bytes(tuning.maximumSessionMemoryUsage, "maximum_session_memory_usage");
  copy.Bytes(tuning.databaseDiskWriteBufferSize, "database_disk_write_buffer_size");
  copy.Long(tuning.databaseReadCacheSize, "database_read_cache_size");
  // Has to stand before the hand-over: after a failed read the remaining tuning values are still
  // 0, and the database must not be given those.
  CHECK_E_VOID(ts);
  // Without a DatabaseInfo (no database in this process) there is nothing
  // to hold the six values; they still count as read.
  if (ts.globals->databaseInfo) {
    REQUIRE_OPTIONS_HOOK_VOID(ts, SetDatabaseTuning, "the statistics database");
    optionsHooks.SetDatabaseTuning(*ts.globals->databaseInfo, tuning);
  }

  // Only the text is stored. PostConfigSetupPages_E parses it into the page descriptor, so an
  // error in a filter shows up there and not during the copy.
  copy.Text(c.filters, "filters");
  copy.Text(c.session_information_filters, "session_information_filters");
  copy.Text(c.extra_session_columns, "extra_session_columns");
  copy.Text(c.page_paths_page, "page_paths_page");
  // Read into a local because the member must not hold a value below the minimum, not even for a
  // moment.
  long logBlockSize = 0;
  copy.Long(logBlockSize, "log_block_size");
  copy.Flag(c.get_hits, "get_hits");
  copy.Flag(c.hide_in_user_menu, "hide_in_user_menu");
  copy.Flag(c.show_docs_links_in_stats, "show_docs_links_in_stats");
  // If the read of log_block_size failed, the local is still 0. Without this check the next line
  // would turn that into 65536 and overwrite the member's old value.
  CHECK_E_VOID(ts);
  // Raises small, zero and negative sizes to 65536 and leaves larger ones alone: 1000 becomes
  // 65536, and 100000 stays 100000.
  c.log_block_size = logBlockSize < 65536 ? 65536 : logBlockSize;

  // The hook may be unset in a process that has no forms; that counts as an empty value, and the
  // log source step is then skipped.
  sstring passwordsForm = hooks.GetCGIVar ? hooks.GetCGIVar(ts, "cgionly_passwords") : sstring();
  if (!passwordsForm.empty()) {
    PostConfigSetupLogSource_E(ts);
    CHECK_E_VOID(ts);
  }
}

// Writes straight into the members and needs just one check at the end, because the copier does
// nothing more after the first failure. Options listed before the failing one have then already
// taken effect, so a failed call can leave a mix of new and old values.
void CopyStatisticsConfigToGlobals_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  OptionCopier copy(ts);
  copy.Flag(c.generate_bookmark, "generate_bookmark");
  // Kept as text here, like filters; PostConfigSetupPages_E parses it into a page descriptor of
  // its own.
  copy.Text(c.apparent_statistics_root, "apparent_statistics_root");
  copy.Flag(c.count_hits, "count_hits");
  copy.Flag(c.count_page_views, "count_page_views");
  copy.Flag(c.count_bandwidth, "count_bandwidth");
  copy.Flag(c.count_visitors, "count_visitors");
  copy.Flag(c.track_session_information, "track_session_information");
  copy.Flag(c.tally_hits_on_directories_only, "tally_hits_on_directories_only");
  copy.Flag(c.omit_ip_numbers_from_host_hierarchy, "omit_ip_numbers_from_host_hierarchy");
  copy.Long(c.session_timeout, "session_timeout");
  copy.Long(c.max_session_duration, "max_session_duration");
  copy.Text(c.session_logout_regexp, "session_logout_regexp");
  copy.Flag(c.prompt_before_erasing_database, "prompt_before_erasing_database");
  copy.Flag(c.force_database_reload, "force_database_reload");
  copy.Flag(c.allow_empty_log_source, "allow_empty_log_source");
  copy.Flag(c.place_view_menu_at_top, "place_view_menu_at_top");
  copy.Text(c.active_category, "active_category");
  copy.Text(c.active_statistics_view, "active_statistics_view");
  copy.Flag(c.optimize, "optimize");
  copy.Flag(c.optimize_items, "optimize_items");
  // The header and footer texts and the options naming their files are copied side by side. Which
  // of the two is used when both are set is not decided here.
  copy.Text(c.page_header, "page_header");
  copy.Text(c.page_footer, "page_footer");
  copy.Text(c.page_header_file, "page_header_file");
  copy.Text(c.page_footer_file, "page_footer_file");
  copy.Text(c.page_frame_command, "page_frame_command");
  copy.Text(c.sub_view_header, "sub_view_header");
  copy.Text(c.sub_view_footer, "sub_view_footer");
  copy.Flag(c.preprocess_headers_and_footers, "preprocess_headers_and_footers");
  copy.Text(c.expire_database_data, "expire_database_data");
  copy.Text(c.internal_scratch_option, "internal_scratch_option");
  copy.Flag(c.show_full_instructions, "show_full_instructions");
  copy.Flag(c.show_hide_menus_affect_all_views, "show_hide_menus_affect_all_views");
  copy.Flag(c.show_statistics_credit_in_information_banner, "show_statistics_credit_in_information_banner");
  copy.Flag(c.show_only_remote_user_configurations, "show_only_remote_user_configurations");
  copy.Text(c.administrative_remote_user, "administrative_remote_user");
  copy.Long(c.ignore_last_points_for_equation, "ignore_last_points_for_equation");
  copy.Long(c.pie_chart_slice_minimum_degrees, "pie_chart_slice_minimum_degrees");
  // Stays text: this function neither parses it nor checks its form, and the same goes for
  // expire_database_data above.
  copy.Text(c.date_offset, "date_offset");
  CHECK_E_VOID(ts);
}

// Copies its options like the other parts, but verbose has no text member: it is held in a local
// and turned into the output mask once all the reads have succeeded.
void CopyLogParsingConfigToGlobals_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  OptionCopier copy(ts);
  sstring verbose;
  copy.Flag(c.generate_path_reference_icons, "generate_path_reference_icons");
  copy.Flag(c.use_3d_graphs, "use_3d_graphs");
  copy.Flag(c.compact_tables, "compact_tables");
  copy.Long(c.max_pie_chart_slices, "max_pie_chart_slices");
  // Overwrites the member with the configured parts, undoing an earlier normalisation, so
  // PostConfigSetupGraph_E must run again after a copy and before the vector is used for drawing.
  copy.Vector(c.light_direction_vector, "light_direction_vector");
  copy.Flag(c.use_progress_bar, "use_progress_bar");
  copy.Flag(c.show_advanced_progress_info, "show_advanced_progress_info");
  copy.Long(c.progress_page_interval, "progress_page_interval");
  copy.Text(verbose, "verbose");
  copy.Flag(c.all_output_to_master_config, "all_output_to_master_config");
  copy.Text(c.log_field_separator, "log_field_separator");
  copy.Flag(c.european_dates, "european_dates");
  copy.Flag(c.treat_brackets_as_quotes, "treat_brackets_as_quotes");
  copy.Flag(c.ignore_quotes, "ignore_quotes");
  copy.Flag(c.allow_newlines_inside_quotes, "allow_newlines_inside_quotes");
  copy.Text(c.ignore_newlines_after_log_line_regexp, "ignore_newlines_after_log_line_regexp");
  copy.Flag(c.common_log_format, "common_log_format");
  copy.Flag(c.ignore_format_lines, "ignore_format_lines");
  copy.Flag(c.parse_only_with_filters, "parse_only_with_filters");
  copy.Long(c.collected_entry_lifespan, "collected_entry_lifespan");
  copy.Text(c.log_file_format, "log_file_format");
  copy.Text(c.log_data_type, "log_data_type");
  copy.Text(c.detail_level, "detail_level");
  copy.Text(c.log_file_format_regular_expression, "log_file_format_regular_expression");
  copy.Text(c.global_date_regular_expression, "global_date_regular_expression");
  copy.Text(c.default_log_date_year, "default_log_date_year");
  copy.Text(c.global_date_filename_regular_expression, "global_date_filename_regular_expression");
  copy.Text(c.log_format_autodetect_regular_expression, "log_format_autodetect_regular_expression");
  copy.Long(c.log_format_autodetect_lines, "log_format_autodetect_lines");
  copy.Text(c.log_format_description_string, "log_format_description_string");
  copy.Text(c.apache_log_format_description_string, "apache_log_format_description_string");
  // Must come before the conversion. A failed read leaves verbose empty, which is a valid text for
  // the mask 0, and the run's output choice would be wiped without a word.
  CHECK_E_VOID(ts);

  OutputType mask = 0;
  char bad = 0;
  // By now the other members of this part have their new values; a bad letter holds back only the
  // mask and the part that follows.
  if (!VerboseTextToMask(verbose, mask, bad)) {
    // The bad character is made inert because it comes from the option's text and the message is
    // expanded later. The list that follows names letters only, so the preset digits do not appear
    // in it.
    ts.errorStream << "Unknown verbose option: " << InertText(sstring(bad)) << " valid options are "
                   << kVerboseLetters;
    // Setting the flag is what stops CopyConfigToGlobals_E at its next check, before the display
    // options are read and before copiedToGlobals is set.
    MarkError(ts);
    RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  c.verbosityMask = mask;
}

// The last part, and the plainest: nothing is derived or limited, so sizes, counts and colours
// arrive as the options give them, and code that divides by one of them or uses it as an index
// must check it first.
void CopyDisplayConfigToGlobals_E(ThreadStruct &ts) {
  ConfigStruct &c = *ts.config;
  OptionCopier copy(ts);
  copy.Long(c.date_line_graph_height, "date_line_graph_height");
  copy.Long(c.date_bar_graph_height, "date_bar_graph_height");
  copy.Long(c.date_line_graph_width, "date_line_graph_width");
  // Each Color call reads three parameters of its option, so one line here stands for three reads,
  // any of which can stop the copying.
  copy.Color(c.date_line_graph_equation_line_color, "date_line_graph_equation_line_color");
  copy.Color(c.date_line_graph_background_color, "date_line_graph_background_color");
  copy.Color(c.date_line_graph_outline_color, "date_line_graph_outline_color");
  copy.Color(c.date_line_graph_text_color, "date_line_graph_text_color");
  copy.Long(c.skip_log_entries, "skip_log_entries");
  copy.Flag(c.skip_processed_filenames_on_update, "skip_processed_filenames_on_update");
  copy.Flag(c.skip_most_recent_file, "skip_most_recent_file");
  copy.Long(c.finished_log_file_age, "finished_log_file_age");
  // The two reject limits are stored as text, with no check here that they are dates.
  copy.Text(c.reject_entries_before, "reject_entries_before");
  copy.Text(c.reject_entries_after, "reject_entries_after");
  copy.Long(c.skip_first_log_entries, "skip_first_log_entries");
  copy.Flag(c.filter_before_skipping, "filter_before_skipping");
  copy.Flag(c.use_tables_for_legend_squares, "use_tables_for_legend_squares");
  copy.Flag(c.use_tables_for_table_bars, "use_tables_for_table_bars");
  copy.Flag(c.make_graph_bars_clickable, "make_graph_bars_clickable");
  copy.Flag(c.stretch_bar_unit, "stretch_bar_unit");
  copy.Long(c.pie_chart_height, "pie_chart_height");
  copy.Long(c.pie_chart_width, "pie_chart_width");
  copy.Long(c.pie_chart_depth, "pie_chart_depth");
  copy.Long(c.calendar_month_columns, "calendar_month_columns");
  copy.Long(c.first_day_of_week, "first_day_of_week");
  copy.Long(c.max_table_bar_length, "max_table_bar_length");
  copy.Long(c.table_bar_height, "table_bar_height");
  copy.Long(c.max_table_item_length, "max_table_item_length");
  copy.Long(c.max_table_item_rows, "max_table_item_rows");
  copy.Long(c.max_filter_menu_length, "max_filter_menu_length");
  copy.Long(c.sample_time_units, "sample_time_units");
  copy.Long(c.expand_paths_greater_than, "expand_paths_greater_than");
  copy.Text(c.bar_unit_image, "bar_unit_image");
  copy.Text(c.left_bar_cap_image, "left_bar_cap_image");
  copy.Text(c.right_bar_cap_image, "right_bar_cap_image");
  copy.Text(c.hidden_views_url, "hidden_views_url");
  // A failure in this run of colours leaves the earlier ones changed and the later ones as they
  // were, though each single colour stays whole.
  copy.Color(c.statistics_page_background_color, "statistics_page_background_color");
  copy.Color(c.view_sidebar_background_color, "view_sidebar_background_color");
  copy.Color(c.bar_top_color, "bar_top_color");
  copy.Color(c.bar_middle_color, "bar_middle_color");
  copy.Color(c.bar_bottom_color, "bar_bottom_color");
  copy.Color(c.html_table_bar_color, "html_table_bar_color");
  copy.Color(c.page_views_table_bar_color, "page_views_table_bar_color");
  copy.Color(c.bandwidth_table_bar_color, "bandwidth_table_bar_color");
  copy.Color(c.visitors_table_bar_color, "visitors_table_bar_color");
  copy.Color(c.sessions_information_color, "sessions_information_color");
  CHECK_E_VOID(ts);
}

// Runs the four parts in order and checks after each, since a part that follows an error would
// copy nothing anyway. A caller may run one part alone, but then copiedToGlobals is not touched.
void CopyConfigToGlobals_E(ThreadStruct &ts) {
  CopyServerConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  CopyStatisticsConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  CopyLogParsingConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  CopyDisplayConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
  // Reached only when all four parts succeeded. Nothing in this function clears it at the start,
  // so it tells that a full copy has been completed, not that the latest attempt was one; for
  // that, look at the error flag.
  ts.config->copiedToGlobals = 1;
}
