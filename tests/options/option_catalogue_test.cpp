/*
 * Checks the option table that a Profile builds: its size and order, the kinds and bounds of its
 * parameters, the values set by the built-in defaults, and which texts are accepted from which
 * origin. Most tests read the table directly through Table and Command, while the parsing tests
 * feed text to ReadConfigString_E and inspect the error and the stored value. A plain Profile
 * holds the fresh table, Profile(true, true) has the built-in defaults applied as well, and
 * Profile(false) leaves initialisation to the test. The expected counts and positions are literal,
 * so adding, removing or moving an option means updating several of them together.
 */
#include "options/option_catalogue.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "config/web_rules.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/name_tables.h"
#include "core/smalloc.h"
#include "options/option_catalogue_table.h"
#include "options_fixture.h"

namespace {

// Returns a reference to the live table, so rows appended later show through a reference taken
// earlier.
std::vector<ConfigCommand *> &Table(Profile &profile) {
  return *profile.config().optionTable;
}

// Matches the long name exactly and does not accept shortcuts. Several callers use the result
// without a check, so a name that is not in the table gives a null dereference there, not a failed
// expectation.
ConfigCommand *Command(Profile &profile, const char *name) {
  for (ConfigCommand *command : Table(profile))
    if (strcmp(command->GetName(), name) == 0) return command;
  return nullptr;
}

// The first cast that fits decides, so a derived class has to be tested before its base. A
// parameter of a further kind would become "other", a key that neither expected map contains, and
// so fail the count test.
std::string Kind(ConfigVar *var) {
  if (dynamic_cast<ConfigBool *>(var)) return "bool";
  if (dynamic_cast<ConfigLong *>(var)) return "integer";
  if (dynamic_cast<ConfigBytes *>(var)) return "bytes";
  if (dynamic_cast<ConfigPathname *>(var)) return "pathname";
  if (dynamic_cast<ConfigString *>(var)) return "string";
  if (dynamic_cast<ConfigPermissions *>(var)) return "permissions";
  return "other";
}

TEST(OptionCatalogue, FreshTableHoldsEveryOptionInCatalogueOrder) {
  Profile profile;
  std::vector<ConfigCommand *> &table = Table(profile);
  // Fatal, because the positions checked below reach index 253.
  ASSERT_EQ(table.size(), 254u);

  long active = 0, webProtected = 0;
  std::set<std::string> names, shortcuts;
  for (ConfigCommand *command : table) {
    active += command->IsActive();
    webProtected += command->IsCGIProtected();
    // insert reports false for a name already in the set, which is how a duplicate is caught.
    EXPECT_TRUE(names.insert(command->GetName()).second) << command->GetName();
    // The shortcut "lfi" may occur more than once, so it is recorded for log_field_info alone and
    // skipped for the others. Any other repeated shortcut fails.
    if (strcmp(command->GetShortcut(), "lfi") != 0 || strcmp(command->GetName(), "log_field_info") == 0) {
      EXPECT_TRUE(shortcuts.insert(command->GetShortcut()).second) << command->GetShortcut();
    }
    for (ConfigVar *var : command->GetVars()) {
      // Before any text is read, no parameter may look as if it had been given a value or had been
      // used.
      EXPECT_EQ(var->set, 0) << command->GetName();
      EXPECT_EQ(var->used, 0) << command->GetName();
    }
  }
  EXPECT_EQ(active, 251);
  EXPECT_EQ(webProtected, 45);
  // No long name may equal a shortcut, since one word would then stand for two options.
  for (const std::string &name : names) EXPECT_EQ(shortcuts.count(name), 0u) << name;

  // Section boundaries: the first and last entry of each section.
  struct Position {
    // Position in the table, counted from 0. Where one section ends and the next begins the two
    // entries are neighbours, such as 39 and 40, so an option added in the middle shifts every
    // later entry and shows up from that section on.
    unsigned long index;
    const char *name;
  } positions[] = {{0, "log_analysis_info_directory"},
                   {39, "administrative_bar_color"},
                   {40, "log_parsing_filters"},
                   {50, "finished_log_file_age"},
                   {51, "server_root"},
                   {52, "log_field_info"},
                   {78, "log_field_index"},
                   {92, "log_entry_pool_size"},
                   {93, "configuration_mode"},
                   {111, "read_from_config_file"},
                   {124, "date_line_graph_height"},
                   {141, "table_bar_height"},
                   {167, "page_header"},
                   {178, "database_directory"},
                   {217, "show_full_instructions"},
                   {224, "look_up_ip_numbers"},
                   {239, "config_view_statistics_password"},
                   {246, "server_side_include_mode"},
                   {253, "share_bar_box_images"}};
  for (const Position &p : positions) EXPECT_STREQ(table[p.index]->GetName(), p.name) << p.index;

  // These are the three rows that make the difference between 254 options and 251 active ones.
  for (const char *name : {"pie_chart_slice_color", "log_field_index", "get_hits"})
    EXPECT_FALSE(Command(profile, name)->IsActive()) << name;
}

TEST(OptionCatalogue, CountsByCategoryTypeAndParameterKind) {
  Profile profile;
  std::map<long, long> categories, types;
  std::map<std::string, long> firstKinds, allKinds;
  std::map<size_t, long> parameterCounts;
  for (ConfigCommand *command : Table(profile)) {
    categories[command->GetCategory()]++;
    types[command->GetCommandType()]++;
    std::vector<ConfigVar *> &vars = command->GetVars();
    // Options with two or more parameters share the bucket 2, so the keys are 0, 1 and 2.
    parameterCounts[vars.size() > 1 ? 2 : vars.size()]++;
    // An option without parameters has no vars[0] to inspect, so it is counted as "none".
    firstKinds[vars.empty() ? "none" : Kind(vars[0])]++;
    for (ConfigVar *var : vars) allKinds[Kind(var)]++;
  }
  // Each of these maps adds up to 254, the table size. An option moved to another category lowers
  // one count and raises another, and a category not listed fails too, because the maps must have
  // the same keys.
  EXPECT_EQ(categories,
            (std::map<long, long>{{1, 3},   {2, 18},  {3, 15},  {4, 2},   {5, 2},   {6, 23}, {7, 5},
                                  {8, 7},   {9, 1},   {10, 1},  {11, 7},  {12, 18}, {13, 1}, {14, 5},
                                  {15, 16}, {16, 12}, {17, 1},  {18, 15}, {19, 8},  {20, 6}, {21, 5},
                                  {22, 15}, {23, 21}, {24, 18}, {25, 29}}));
  EXPECT_EQ(types, (std::map<long, long>{{0, 21},
                                         {1, 3},
                                         {2, 6},
                                         {3, 32},
                                         {4, 17},
                                         {5, 33},
                                         {7, 1},
                                         {8, 1},
                                         {9, 26},
                                         {10, 8},
                                         {11, 1},
                                         {13, 1},
                                         {14, 1},
                                         {17, 103}}));
  EXPECT_EQ(parameterCounts, (std::map<size_t, long>{{0, 4}, {1, 230}, {2, 20}}));
  EXPECT_EQ(firstKinds, (std::map<std::string, long>{{"string", 85},
                                                     {"integer", 70},
                                                     {"bool", 63},
                                                     {"pathname", 14},
                                                     {"permissions", 12},
                                                     {"bytes", 6},
                                                     {"none", 4}}));
  // Counts parameters, not options: 303 in all. The 250 options with a first parameter account for
  // 250 of them, and the 20 options with several parameters supply the other 53.
  EXPECT_EQ(allKinds, (std::map<std::string, long>{{"integer", 108},
                                                   {"string", 96},
                                                   {"bool", 67},
                                                   {"pathname", 14},
                                                   {"permissions", 12},
                                                   {"bytes", 6}}));
}

TEST(OptionCatalogue, ParametersStartWithTheirInitialValuesAndBounds) {
  Profile profile;
  // The cast is unchecked, so the name and position must belong to an integer parameter. Positions
  // count from 0.
  auto longVar = [&](const char *name, int i = 0) {
    return static_cast<ConfigLong *>(Command(profile, name)->GetVars()[i]);
  };
  // The parameter position counts from 0, so administrative_bar_color with 2 is its third number.
  // An upper bound of 2147483647 is the largest signed 32-bit value, and kNoMinimum marks
  // parameters that may go negative.
  struct Bounds {
    const char *name;
    int parameter;
    long minimum, maximum;
  } bounds[] = {
      {"web_server_port", 0, 0, 65535},
      {"max_cpu_usage_percent", 0, 1, 100},
      {"hash_table_surplus_factor", 0, 1, 9},
      {"hash_table_expansion_factor", 0, 2, 2147483647},
      {"calendar_month_columns", 0, 1, 12},
      {"first_day_of_week", 0, 1, 7},
      {"pie_chart_slice_minimum_degrees", 0, 0, 360},
      {"administrative_bar_color", 2, 0, 255},
      {"pie_chart_slice_color", 0, 0, 2147483647},
      {"light_direction_vector", 1, ConfigLong::kNoMinimum, 2147483647},
      {"statistics_font", 2, ConfigLong::kNoMinimum, 2147483647},
      {"log_block_size", 0, 1, 2147483647},
  };
  for (const Bounds &b : bounds) {
    EXPECT_EQ(longVar(b.name, b.parameter)->GetMin(), b.minimum) << b.name;
    EXPECT_EQ(longVar(b.name, b.parameter)->GetMax(), b.maximum) << b.name;
  }
  EXPECT_EQ(longVar("log_format_autodetect_lines")->value, 1);
  ConfigBytes *bytes =
      static_cast<ConfigBytes *>(Command(profile, "database_write_buffer_size")->GetVars()[0]);
  // Byte sizes are kept as double, so their open upper end is DBL_MAX and not an integer limit.
  EXPECT_EQ(bytes->GetMin(), 0.0);
  EXPECT_EQ(bytes->GetMax(), DBL_MAX);
  // What a viewer's request may give at most ("web N"): the option's own
  // range stays for profiles.
  struct RequestBound {
    const char *name;
    int parameter;
    long maximum;
  } requestBounds[] = {
      {"max_pie_chart_slices", 0, 360},         {"pie_chart_slice_color", 0, 360},
      {"max_table_item_rows", 0, 100},          {"log_format_autodetect_lines", 0, 1000},
      {"light_direction_vector", 2, 1000},      {"statistics_font", 2, 100},
      {"hash_table_starting_size", 0, 1048576}, {"web_server_port", 0, ConfigLong::kNoMaximum},
  };
  // web_server_port expects kNoMaximum, meaning it has no separate limit for requests, although
  // its own range still ends at 65535.
  for (const RequestBound &b : requestBounds)
    EXPECT_EQ(longVar(b.name, b.parameter)->GetRequestMax(), b.maximum) << b.name;
  // The request limit of 360 for the same option, checked above, must not narrow the option's own
  // range.
  EXPECT_EQ(longVar("max_pie_chart_slices")->GetMax(), 2147483647);
  ConfigBytes *sessions =
      static_cast<ConfigBytes *>(Command(profile, "maximum_session_memory_usage")->GetVars()[0]);
  // 1073741824 is 1024 * 1024 * 1024, one gigabyte, and again the option's own maximum stays open.
  EXPECT_EQ(sessions->GetRequestMax(), 1073741824.0);
  EXPECT_EQ(sessions->GetMax(), DBL_MAX);

  // These switches start at 1 before any defaults are read. The built-in defaults may still change
  // them: european_dates is 1 here and 0 once they are loaded.
  for (const char *name :
       {"never_look_up_ip_numbers", "only_look_up_log_ip_numbers", "european_dates", "show_full_instructions",
        "show_hide_menus_affect_all_views", "show_statistics_credit_in_information_banner",
        "look_up_ip_numbers", "use_tcp_for_dns", "look_up_ip_numbers_before_filtering"})
    EXPECT_EQ(static_cast<ConfigBool *>(Command(profile, name)->GetVars()[0])->value, 1) << name;
  EXPECT_EQ(static_cast<ConfigBool *>(Command(profile, "use_3d_graphs")->GetVars()[0])->value, 0);
}

TEST(OptionCatalogue, BuiltInDefaultsSetEveryOrdinaryOption) {
  Profile profile(true, true);
  std::vector<ConfigCommand *> &table = Table(profile);
  ASSERT_EQ(table.size(), 274u);  // twenty pie slice instances appended

  // Names that the loop below leaves out of its check on set values. The test does not claim that
  // they are unset, so a name can stay here even if the defaults begin to set it.
  std::set<std::string> unset = {"log_parsing_filters",
                                 "log_filters",
                                 "log_field_info",
                                 "database_field_info",
                                 "statistics_font",
                                 "log_field_index",
                                 "log_source_type",
                                 "log_pathname",
                                 "log_regular_expression_directory",
                                 "log_filename_regular_expression",
                                 "log_source_ftp_server",
                                 "log_source_ftp_username",
                                 "log_source_ftp_password",
                                 "log_source_ftp_directory",
                                 "log_source_ftp_filename",
                                 "log_command",
                                 "bar_bottom_color",
                                 "bar_middle_color",
                                 "bar_top_color"};
  // Stops before the last two of the 254 catalogue rows; the rows from 254 on are the appended
  // slices, which have their own loop.
  for (unsigned long i = 0; i < 252; i++) {
    ConfigCommand *command = table[i];
    // These two rows stay inactive even after the defaults are read, while the remaining rows in
    // this range must be active.
    bool inactive = strcmp(command->GetName(), "pie_chart_slice_color") == 0 ||
                    strcmp(command->GetName(), "log_field_index") == 0;
    EXPECT_EQ(command->IsActive(), !inactive) << command->GetName();
    if (inactive || unset.count(command->GetName())) continue;
    // Structured options keep their values in their own readers' lists.
    if (strcmp(command->GetShortcut(), "lsu") == 0 || strcmp(command->GetShortcut(), "vi") == 0 ||
        strcmp(command->GetShortcut(), "crg") == 0)
      continue;
    for (ConfigVar *var : command->GetVars()) EXPECT_EQ(var->set, 1) << command->GetName();
  }
  // The first parameter of an appended row is its slice number: row 254 gives 254 - 253 = 1, and
  // row 273 gives 20.
  for (unsigned long i = 254; i < 274; i++) {
    // Fatal, so that the cast on the next line is not applied to a row of another type.
    ASSERT_EQ(table[i]->GetCommandType(), 11);
    EXPECT_EQ(static_cast<ConfigLong *>(table[i]->GetVars()[0])->value, static_cast<int32_t>(i - 253));
  }
  ConfigBytes *bytes =
      static_cast<ConfigBytes *>(Command(profile, "database_disk_write_buffer_size")->GetVars()[0]);
  // The default is 200 megabytes, stored in bytes as 209715200.
  EXPECT_EQ(bytes->value, 200.0 * 1048576);
  // The fresh table holds 1 for this option, so a 0 shows that the defaults really replace initial
  // values.
  EXPECT_EQ(static_cast<ConfigBool *>(Command(profile, "european_dates")->GetVars()[0])->value, 0);

  // Reading the defaults again changes nothing.
  ConfigDefaults_E(profile.ts());
  ASSERT_FALSE(profile.ts().errorOccurred) << profile.TakeError();
  // The slices must be recognised as present; appending them once more would give 294 rows.
  EXPECT_EQ(table.size(), 274u);
}

// An option that holds a number, a date or a year is one to the catalogue
// (a number, a date or a checked text), so that a text that is not one is
// refused where it is typed: no option of free text ships such a value.
TEST(OptionCatalogue, NoOptionOfFreeTextShipsANumberOrADate) {
  Profile profile(true, true);
  // Used with regex_match, which must cover the whole text: "7", "-2" and "3.5" match, while
  // "10px" and the empty string do not.
  const std::regex number("[-+]?[0-9]+([.][0-9]*)?");
  for (ConfigCommand *command : Table(profile)) {
    for (ConfigVar *var : command->GetVars()) {
      // Must come before the cast below, which is valid for string parameters only. Pathnames may
      // look like numbers, and the two checked kinds are allowed to hold them.
      if (!var->IsStringType() || dynamic_cast<ConfigPathname *>(var) || dynamic_cast<ConfigDate *>(var) ||
          dynamic_cast<ConfigCheckedText *>(var))
        continue;
      const std::string value = static_cast<ConfigString *>(var)->GetValue();
      EXPECT_FALSE(std::regex_match(value, number)) << command->GetName() << " " << value;
      EXPECT_FALSE(IsReadableDateTime(value.c_str())) << command->GetName() << " " << value;
    }
  }
  // The loop above skips checked texts, so this makes sure that these three options really are of
  // that kind and did not pass by being something else.
  for (const char *name : {"date_offset", "default_log_date_year", "expire_database_data"}) {
    ConfigCommand *command = Command(profile, name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_NE(dynamic_cast<ConfigCheckedText *>(command->GetVars()[0]), nullptr) << name;
  }
}

// A date offset, a default log year and an expiry age are kept as their
// text, and refused as typed (a posted form, the command line) when they
// are not one; a file's text is read as written, for the run to name.
TEST(OptionCatalogue, CheckedTextsAreRefusedWhereTypedAndReadAsWrittenFromAFile) {
  // typedAccepted applies to the form only; the same word read from a file must be kept in every
  // case. An offset may reach 24 hours either way, so "+24" passes and "-24.000001" does not, and
  // exponents and hex are refused. A year needs four digits or "thisyear". An expiry is a whole
  // number of days, a date, or empty.
  const struct {
    const char *option, *word;
    bool typedAccepted;
  } cases[] = {
      {"date_offset", "5", true},
      {"date_offset", "-3.5", true},
      {"date_offset", "+24", true},
      {"date_offset", ".25", true},
      {"date_offset", " 2 ", true},
      {"date_offset", "-24.000001", false},
      {"date_offset", "25", false},
      {"date_offset", "99999999999999999999", false},
      {"date_offset", "1e1", false},
      {"date_offset", "0x10", false},
      {"date_offset", "abc", false},
      {"date_offset", ".", false},
      {"date_offset", "", false},
      {"default_log_date_year", "thisyear", true},
      {"default_log_date_year", "2026", true},
      {"default_log_date_year", "1969", false},
      {"default_log_date_year", "26", false},
      {"default_log_date_year", "20266", false},
      {"default_log_date_year", "abc", false},
      {"default_log_date_year", "", false},
      {"expire_database_data", "30", true},
      {"expire_database_data", "0", true},
      {"expire_database_data", "", true},
      {"expire_database_data", "01/Jan/2025 00:00:00", true},
      {"expire_database_data", "1/Feb/2025", true},
      {"expire_database_data", "-5", false},
      {"expire_database_data", "1.5", false},
      {"expire_database_data", "1234567", false},
      {"expire_database_data", "32/Jan/2025", false},
      {"expire_database_data", "abc", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.option) + " \"" + c.word + "\"");
    // The quotes keep an empty word or one with spaces, such as " 2 ", together as a single
    // parameter.
    const std::string text = std::string(c.option) + " \"" + c.word + "\"";
    {
      Profile profile(true, true);
      // Copied into a std::string so that the old text is still there to compare with after the
      // form has been read.
      const std::string before = GetStringConfigVar_E(profile.ts(), c.option, 0);
      ReadConfigString_E(profile.ts(), text.c_str(), "(a form)", ConfigTypeCGIForm);
      const std::string error = profile.TakeError().c_str();
      EXPECT_EQ(error.empty(), c.typedAccepted) << error;
      // A refused word must leave the earlier value in place, not an empty or half-written one.
      EXPECT_EQ(GetStringConfigVar_E(profile.ts(), c.option, 0), c.typedAccepted ? c.word : before);
    }
    Profile profile(true, true);
    // Even words that the form refuses, such as "abc", are stored unchanged and raise no error
    // here.
    ReadConfigString_E(profile.ts(), text.c_str(), "a profile", ConfigTypeFile);
    EXPECT_EQ(profile.TakeError(), "");
    EXPECT_STREQ(GetStringConfigVar_E(profile.ts(), c.option, 0), c.word);
  }
  // The command line is typed text for the offset and the year; the
  // expiry reads its own days.
  Profile profile(true, true);
  ReadConfigString_E(profile.ts(), "do abc", "command line", ConfigTypeCommandLine);
  EXPECT_NE(profile.TakeError(), "");
  ReadConfigString_E(profile.ts(), "dldy 26", "command line", ConfigTypeCommandLine);
  EXPECT_NE(profile.TakeError(), "");
  // Accepted here, whereas the form refuses "-5" for the expiry in the cases above.
  ReadConfigString_E(profile.ts(), "edd -1", "command line", ConfigTypeCommandLine);
  EXPECT_EQ(profile.TakeError(), "");
  double hours = 0;
  EXPECT_TRUE(ReadDateOffsetHours("-5.5", hours));
  EXPECT_EQ(hours, -5.5);
  // -5.5 hours times 3600 seconds is -19800. A text that is no valid offset counts as no shift at
  // all, so the next line expects 0.
  EXPECT_EQ(DateOffsetSeconds("-5.5"), -19800);
  EXPECT_EQ(DateOffsetSeconds("99999999999999999999"), 0);
}

TEST(OptionCatalogue, DefaultRejectionDateLiesBeyond2100) {
  Profile profile(true, true);
  // Compared as text, so the month name and the midnight time have to keep exactly this form.
  EXPECT_STREQ(GetStringConfigVar_E(profile.ts(), "reject_entries_after", 0), "01/Jan/2100 00:00:00");
}

TEST(OptionCatalogue, ValuesOutsideTheBoundsAreRefusedWithTheLimitMessage) {
  // Each row is one command line with the error it must cause. For "mcup 101" the limit is 100, so
  // the key is the one for too large, PARAM1 is "1", PARAM3 is "101" and PARAM4 is "100".
  // Parameter numbers count from 1 here, so the -1 in "abc 0 -1 0" is reported as number 2. Values
  // equal to a bound, such as "htsf 9", are accepted.
  struct Case {
    const char *text;
    const char *key;     // "" when the value is accepted
    const char *number;  // PARAM1, the parameter number
    const char *value;   // PARAM3
    const char *bound;   // PARAM4
  } cases[] = {
      {"mcup 0", "{ERROR_LESS_THAN_MIN}", "1", "0", "1"},
      {"mcup 101", "{ERROR_GREATER_THAN_MAX}", "1", "101", "100"},
      {"mcup 1", "", "", "", ""},
      {"htsf 10", "{ERROR_GREATER_THAN_MAX}", "1", "10", "9"},
      {"htsf 0", "{ERROR_LESS_THAN_MIN}", "1", "0", "1"},
      {"htsf 9", "", "", "", ""},
      {"htef 1", "{ERROR_LESS_THAN_MIN}", "1", "1", "2"},
      {"htef 2", "", "", "", ""},
      {"cmc 13", "{ERROR_GREATER_THAN_MAX}", "1", "13", "12"},
      {"cmc 12", "", "", "", ""},
      {"fdow 8", "{ERROR_GREATER_THAN_MAX}", "1", "8", "7"},
      {"fdow 0", "{ERROR_LESS_THAN_MIN}", "1", "0", "1"},
      {"lbs 0", "{ERROR_LESS_THAN_MIN}", "1", "0", "1"},
      {"abc 256 0 0", "{ERROR_GREATER_THAN_MAX}", "1", "256", "255"},
      {"abc 0 -1 0", "{ERROR_LESS_THAN_MIN}", "2", "-1", "0"},
      {"abc 0 0 256", "{ERROR_GREATER_THAN_MAX}", "3", "256", "255"},
      {"pcsmd 361", "{ERROR_GREATER_THAN_MAX}", "1", "361", "360"},
      {"pcsmd 360", "", "", "", ""},
      {"wsp 65536", "{ERROR_GREATER_THAN_MAX}", "1", "65536", "65535"},
      {"wsp 65535", "", "", "", ""},
      {"msdl 0", "{ERROR_LESS_THAN_MIN}", "1", "0", "1"},
      {"dt 0", "", "", "", ""},
      {"ldv -7 0 9", "", "", "", ""},
  };
  for (const Case &c : cases) {
    // A new profile for each row keeps the error and the PARAM values of one row from satisfying
    // the checks of the next.
    Profile profile(true, true);
    ReadConfigString_E(profile.ts(), c.text, "test", ConfigTypeCommandLine);
    if (!*c.key) {
      EXPECT_FALSE(profile.ts().errorOccurred) << c.text << ": " << profile.TakeError();
      continue;
    }
    EXPECT_TRUE(profile.ts().errorOccurred) << c.text;
    // The error is the bare message key, so the numbers the user would see are checked through the
    // local variables instead.
    EXPECT_EQ(profile.TakeError(), c.key) << c.text;
    EXPECT_EQ(profile.Local("PARAM1"), c.number) << c.text;
    // Only has to be filled in; its text is not fixed by this test.
    EXPECT_FALSE(profile.Local("PARAM2").empty()) << c.text;
    EXPECT_EQ(profile.Local("PARAM3"), c.value) << c.text;
    EXPECT_EQ(profile.Local("PARAM4"), c.bound) << c.text;
  }
}

TEST(OptionCatalogue, RunningOutOfMemoryLeavesTheErrorForInitialisation) {
  // Initialisation is left out here so that it can run below with the allocation failure armed.
  Profile profile(false);
  SetAllocationFailureAfter(20);
  ConfigInit(profile.ts());
  // Switches the failure off before the checks, which allocate memory themselves and would
  // otherwise fail for the wrong reason.
  SetAllocationFailureAfter(-1);
  EXPECT_TRUE(profile.ts().errorOccurred);
  EXPECT_EQ(profile.TakeError(), "{ERROR_OUT_OF_MEMORY2}");
  // The table must still exist but be incomplete, which shows that initialisation stopped on the
  // way and did not carry on past the failed allocation.
  EXPECT_LT(Table(profile).size(), 250u);
}

TEST(OptionCatalogue, PasswordOptionsAreSecret) {
  // Long names and shortcuts are both listed, because either spelling must be recognised as
  // secret.
  for (const char *name :
       {"config_view_statistics_password", "cvsp", "command_line_password", "clp", "log_source_ftp_password",
        "lsfp", "log_source_url", "lsu", "anonymous_ftp_password"})
    EXPECT_TRUE(OptionIsSecret(name)) << name;
  // require_password shows that having "password" in the name is not enough to make an option
  // secret.
  for (const char *name : {"trusted_hosts", "require_password", "verbose"})
    EXPECT_FALSE(OptionIsSecret(name));
  for (const char *name :
       {"config_view_statistics_password", "command_line_password", "log_source_ftp_password"})
    EXPECT_TRUE(IsPasswordOption(name)) << name;
}

// Web text may not set an option that names a command, a program, a path, a
// network peer, a mail address or access control unless the request is the
// administrator's: each such option is web-protected, global, or in the
// table of the web rules.
TEST(OptionCatalogue, EveryDangerousOptionIsGuardedFromWebText) {
  // A new option that names a command, path, host, address or access rule has to be added here by
  // hand; nothing in the test finds such options by itself.
  const char *dangerous[] = {"log_analysis_info_directory",
                             "statistics_server_directory",
                             "statistics_server_url",
                             "security_mode",
                             "trusted_hosts",
                             "authentication_command_line",
                             "cgi_directory",
                             "language_module_pathname",
                             "support_email_address",
                             "server_hostname",
                             "web_server_port",
                             "log_source_url",
                             "log_pathname",
                             "log_regular_expression_directory",
                             "log_command",
                             "log_source_ftp_server",
                             "log_source_ftp_password",
                             "write_accepted_entries_to_log",
                             "write_to_config_file",
                             "config_name",
                             "generate_html_to_directory",
                             "page_header_file",
                             "page_footer_file",
                             "page_frame_command",
                             "database_directory",
                             "bar_unit_image",
                             "right_bar_cap_image",
                             "left_bar_cap_image",
                             "log_to_write_pathname",
                             "ip_numbers_cache_file",
                             "dns_server",
                             "secondary_dns_server",
                             "smtp_server_hostname",
                             "return_address",
                             "actions_email_address",
                             "view_email_address",
                             "config_view_statistics_password",
                             "require_password",
                             "allow_viewers_to_rebuild",
                             "apparent_statistics_root",
                             "logout_url"};
  Profile profile;
  for (const char *name : dangerous) {
    ConfigCommand *command = Command(profile, name);
    // Fatal, because the next line uses the pointer. It also means that renaming an option without
    // updating this list fails the test instead of dropping the option from it.
    ASSERT_NE(command, nullptr) << name;
    // Any one of the three conditions is enough; the categories up to 3 are the global options.
    bool guarded = command->IsCGIProtected() || command->GetCategory() <= 3 || IsWebProtectedOption(name);
    EXPECT_TRUE(guarded) << name;
  }
  // Every entry of the web-rules table names an option of the catalogue
  // (bug_report_service_host is read by the runtime core, not registered here).
  for (unsigned long i = 0; i < kWebProtectedOptionCount; i++) {
    // Checks the opposite direction, so that a renamed option cannot leave behind a rule that
    // matches nothing.
    const char *name = kWebProtectedOptions[i].longName;
    if (strcmp(name, "bug_report_service_host") == 0) continue;
    EXPECT_NE(Command(profile, name), nullptr) << name;
  }
}

}  // namespace
