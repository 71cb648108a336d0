/*
 * Supplies the profile, the option catalogue and the message texts that the configuration tests
 * run on. TestProfile owns the three structures and finds options in the table. ConfigTest
 * replaces the language hooks with functions that go through Lookup and Expand, so code under test
 * and TakeError turn messages into text by the same route: names are looked up, the results
 * expanded again, and percent escapes decoded at the end. Hook tables and directories are globals,
 * so SetUp saves them before changing them and TearDown puts them back.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config_fixture.h"
#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/language_variables.h"
#include "core/string_ops_imp.h"
#include "core/temp_string.h"

namespace {

// The English texts of the messages the configuration language raises.
const std::map<std::string, std::string> &EnglishTexts() {
  // Texts may refer to other names and to the {PARAMn} values of the message, and keep %22 for a
  // quote until the final decoding. Label and description keys end in the lower-case shortcut,
  // which Lookup has to preserve. A key without an entry here comes back as its own name.
  static const std::map<std::string, std::string> texts = {
      {"ERROR_UNEXPECTED_CONFIG_TOKEN",
       "{PARAM1} expected as parameter number {PARAM2} for {PARAM3} in configuration {PARAM4}; found {PARAM5} "
       "instead."},
      {"END_OF_CONFIG", "end of configuration"},
      {"ERROR_GREATER_THAN_MAX",
       "Value specified for variable {PARAM1} of %22{PARAM2}%22 ({PARAM3}) is greater than maximum legal value "
       "({PARAM4})"},
      {"ERROR_LESS_THAN_MIN",
       "Value specified for variable {PARAM1} of %22{PARAM2}%22 ({PARAM3}) is less than minimum legal value "
       "({PARAM4})"},
      {"ERROR_UNTERMINATED_QUOTE", "Unterminated quote in {PARAM1} at line {PARAM2}"},
      {"ERROR_UNTERMINATED_IF", "Unexpected end of configuration in $if construct"},
      {"ERROR_ILLEGAL_IF_OPERATOR", "Illegal operator {PARAM1} in $if construct"},
      {"ERROR_CGI_PROTECTED",
       "Attempt to change a protected option ({PARAM1}) from the CGI command line, in {PARAM2}"},
      {"ERROR_UNKNOWN_CONFIG_COMMAND", "Unknown configuration command %22{PARAM1}%22 in %22{PARAM2}%22."},
      {"ERROR_DIR_DIVIDER_IN_CGI",
       "For security reasons, you may not include directory dividers in configuration pathnames specified on "
       "the CGI command line"},
      {"ERROR_CONFIG_FILE_DOES_NOT_EXIST", "Configuration file {PARAM1} does not exist"},
      {"ERROR_CONFIG_NAME_ENDS_IN_SPACE", "A configuration name cannot end with a space character"},
      {"ERROR_CONFIG_VAR_NOT_SET", "Option {PARAM1} was not set"},
      {"ERROR_CONFIG_VAR_NOT_USED", "Option {PARAM1} was not used"},
      {"ERROR_OUT_OF_SEQUENCE", "Form value {PARAM1} arrived out of sequence"},
      {"ERROR_UNEXPECTED_VALUE_CGI", "Expected the next part of {PARAM1}, got {PARAM2}"},
      {"ERROR_MUST_SPECIFY_CONFIG_ON_VIEW", "A profile must be named to view statistics"},
      {"BOOLEAN_VALUE", "Boolean value"},
      {"NUMBER_OF_BYTES", "Number of bytes"},
      {"OPTION_LABEL_htsf", "Hash table surplus factor"},
      {"OPTION_LABEL_dwbs", "Database write buffer size"},
      {"OPTION_SHORT_DESCRIPTION_cm", "The action to perform"},
      {"OPTION_SHORT_DESCRIPTION_ph", "HTML put at the top\nof statistics pages"},
  };
  return texts;
}

// Local variables come first, so that the {PARAMn} values of a message are found. Otherwise the
// name is looked up without regard to case, and an unknown name is returned as it was given. The
// VariableDefined_E hook depends on that last rule.
std::string Lookup(ThreadStruct &ts, const std::string &name) {
  sstring local;
  if (ts.globals && GetLanguageModuleLocalVariable(ts, name.c_str(), local)) return local.c_str();
  std::string upper = name;
  // The cast matters because toupper is undefined for negative values, which a plain char may
  // hold.
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Upper-casing has also changed the shortcut at the end, so it is taken from the original name
  // again: option_label_htsf becomes OPTION_LABEL_HTSF and then OPTION_LABEL_htsf. The numbers 13
  // and 25 are the lengths of the two prefixes.
  if (upper.rfind("OPTION_LABEL_", 0) == 0) upper = "OPTION_LABEL_" + name.substr(13);
  if (upper.rfind("OPTION_SHORT_DESCRIPTION_", 0) == 0) upper = "OPTION_SHORT_DESCRIPTION_" + name.substr(25);
  auto found = EnglishTexts().find(upper);
  return found == EnglishTexts().end() ? name : found->second;
}

// {NAME} references resolved (nested first), then percent escapes decoded.
std::string Expand(ThreadStruct &ts, const std::string &text, int depth) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    // From depth 11 on, braces are copied as ordinary characters, which ends the expansion of a
    // text that refers to itself.
    if (text[i] != '{' || depth > 10) {
      out += text[i];
      continue;
    }
    // Finds the brace that closes this one, counting inner pairs. For "{A{B}}" the scan stops with
    // j at 6, one past the last brace, and the four characters "A{B}" are the name, in which {B}
    // is expanded before the lookup.
    int level = 1;
    size_t j = i + 1;
    for (; j < text.size() && level > 0; j++) {
      if (text[j] == '{') level++;
      if (text[j] == '}') level--;
    }
    std::string inner = Expand(ts, text.substr(i + 1, j - i - 2), depth + 1);
    // The text found is expanded too, since messages contain references of their own, such as
    // {PARAM1}.
    out += Expand(ts, Lookup(ts, inner), depth + 1);
    // Stops on the closing brace; the loop's own increment then moves past it.
    i = j - 1;
  }
  return out;
}

// Stands in for the page expander. Expand leaves percent escapes alone; they are decoded here, in
// the temporary copy, and just when the caller asks for it.
char *TestExpander(ThreadStruct &ts, const char *text, bool decode) {
  std::string expanded = Expand(ts, text, 0);
  char *copy = CopyToTempString_E(ts, expanded.c_str());
  if (copy && decode) ConvertEscapeSequences(copy);
  return copy;
}

void AddCommand(ThreadStruct &ts, bool active, bool cgiProtected, CommandType type, ConfigCategory category,
                const char *name, const char *shortcut, std::initializer_list<ConfigVar *> parameters) {
  AddConfigCommand(ts, new ConfigCommand(active, cgiProtected, type, category, nullptr, name, shortcut, parameters));
}

}  // namespace

// The small lambdas create a new parameter object at every call, so no two options share one. The
// order of the calls is the order of the table, and a test expects print_subitems at index 15, so
// new options belong behind it.
void AddTestCatalogue(ThreadStruct &ts) {
  auto text = [&ts]() { return new ConfigString(ts, ""); };
  auto path = [&ts]() { return new ConfigPathname(ts, ""); };
  auto integer = [](long minimum, long maximum) { return new ConfigLong(0, minimum, maximum); };
  auto flag = []() { return new ConfigBool(false); };
  const long none = ConfigLong::kNoMinimum, unlimited = ConfigLong::kNoMaximum;
  // Global categories.
  AddCommand(ts, true, true, 17, 1, "web_server_port", "wsp", {integer(0, unlimited)});
  AddCommand(ts, true, true, 17, 2, "trusted_hosts", "th", {text()});
  AddCommand(ts, true, false, 17, 2, "default_permissions", "dp", {new ConfigPermissions(0)});
  AddCommand(ts, true, false, 17, 2, "configuration_file_permissions", "cfp", {new ConfigPermissions(0)});
  AddCommand(ts, true, false, 17, 2, "default_configuration_file_permissions", "dcfp", {new ConfigPermissions(0)});
  AddCommand(ts, true, false, 17, 3, "max_resident_configurations", "mrc", {integer(0, unlimited)});
  AddCommand(ts, true, false, 17, 3, "language_module_pathname", "lmp", {text()});
  // Command-line options.
  AddCommand(ts, true, false, 3, 23, "log_analysis_info_directory", "laid", {path()});
  AddCommand(ts, true, false, 3, 23, "statistics_server_directory", "ssd", {path()});
  AddCommand(ts, true, false, 3, 23, "statistics_server_url", "ssu", {text()});
  AddCommand(ts, true, false, 3, 23, "security_mode", "sm", {text()});
  AddCommand(ts, true, false, 17, 23, "configuration_mode", "cm", {text()});
  AddCommand(ts, true, false, 17, 23, "filters", "f", {text()});
  AddCommand(ts, true, false, 17, 23, "session_information_filters", "sif", {text()});
  // Added as inactive; a test shows that reading a valid value makes it active.
  AddCommand(ts, false, false, 17, 23, "get_hits", "gh", {flag()});
  AddCommand(ts, true, false, 17, 23, "print_subitems", "ps", {flag(), text()});
  AddCommand(ts, true, false, 5, 23, "read_from_config_file", "rfcf", {text()});
  AddCommand(ts, true, true, 5, 23, "write_to_config_file", "wtcf", {text()});
  AddCommand(ts, true, false, 17, 23, "command_line_password", "clp", {text()});
  AddCommand(ts, true, false, 0, 23, "server_side_include_mode", "ssim", {flag()});
  // Profile options.
  AddCommand(ts, true, true, 0, 4, "log_source_url", "lsu", {text()});
  AddCommand(ts, true, false, 9, 6, "log_file_format", "lff", {text()});
  AddCommand(ts, true, false, 9, 6, "log_date_format", "ldf", {text()});
  AddCommand(ts, true, false, 9, 6, "log_time_format", "ltf", {text()});
  AddCommand(ts, true, false, 9, 6, "treat_brackets_as_quotes", "tbaq", {flag()});
  AddCommand(ts, true, false, 9, 6, "log_field_separator", "lfs", {text()});
  // Has no parameters of its own: its content can be read and written just through registered
  // functions, and the tests use it to show the errors raised without them.
  AddCommand(ts, true, false, 7, 8, "log_filters", "lf", {});
  AddCommand(ts, true, false, 4, 8, "date_offset", "do", {text()});
  AddCommand(ts, true, true, 17, 11, "count_visitors", "cv", {flag()});
  AddCommand(ts, true, true, 17, 12, "database_directory", "dd", {path()});
  AddCommand(ts, true, false, 17, 12, "database_write_buffer_size", "dwbs", {new ConfigBytes(0, 0, 1e300)});
  AddCommand(ts, true, false, 17, 12, "hash_table_surplus_factor", "htsf", {integer(1, 9)});
  AddCommand(ts, true, false, 2, 14, "show_statistics_credit_in_information_banner", "ssciib", {flag()});
  AddCommand(ts, true, false, 3, 15, "max_table_item_length", "mtil", {integer(1, unlimited)});
  // An inactive template: reading a slice colour appends a separate command to the table and
  // leaves this one as it is. The first number is the slice, and the other three are limited to 0
  // to 255.
  AddCommand(ts, false, false, 11, 16, "pie_chart_slice_color", "pcsc",
             {integer(0, unlimited), integer(0, 255), integer(0, 255), integer(0, 255)});
  AddCommand(ts, true, false, 3, 18, "light_direction_vector", "ldv",
             {integer(none, unlimited), integer(none, unlimited), integer(none, unlimited)});
  AddCommand(ts, true, false, 3, 18, "use_3d_graphs", "u3g", {flag()});
  AddCommand(ts, true, false, 10, 19, "page_header", "ph", {text()});
  AddCommand(ts, true, true, 10, 19, "page_frame_command", "pfc", {text()});
  AddCommand(ts, true, false, 17, 20, "config_view_statistics_password", "cvsp", {text()});
  AddCommand(ts, true, false, 17, 20, "require_password", "rp", {flag()});
  AddCommand(ts, true, false, 17, 22, "smtp_server_hostname", "ssh", {text()});
  AddCommand(ts, true, false, 17, 22, "running_statistics_url", "rsu", {text()});
  AddCommand(ts, true, false, 2, 24, "active_category", "ac", {text()});
  AddCommand(ts, true, false, 17, 24, "expanded_session_paths", "esp", {text()});
  AddCommand(ts, true, true, 5, 24, "config_name", "cn", {text()});
  AddCommand(ts, true, false, 9, 24, "detail_level", "dl", {text()});
  AddCommand(ts, true, false, 3, 24, "interview", "i", {text()});
  AddCommand(ts, true, false, 3, 24, "interview_page", "ip", {text()});
  AddCommand(ts, true, false, 17, 25, "force_database_reload", "fdr", {flag()});
}

// The order is fixed by the references: the globals need the configuration and the thread needs
// both. The catalogue comes last because its parameters are created with the thread.
TestProfile::TestProfile(bool withCatalogue) {
  configStruct = new ConfigStruct();
  globalsStruct = new GlobalsStruct(configStruct);
  thread = new ThreadStruct(*globalsStruct, *configStruct);
  if (withCatalogue) AddTestCatalogue(*thread);
}

// Deletes in the reverse order, so that nothing outlives what it was built on.
TestProfile::~TestProfile() {
  delete thread;
  delete globalsStruct;
  delete configStruct;
}

// Compares the exact long name, without the tolerance of NameMatches, and returns the first match
// or null. For pie_chart_slice_color that is the catalogue's template, since the slices read later
// are appended behind it.
ConfigCommand *TestProfile::Command(const char *longName) {
  for (ConfigCommand *command : *configStruct->optionTable) {
    if (std::strcmp(command->GetName(), longName) == 0) return command;
  }
  return nullptr;
}

std::string TestProfile::Value(const char *longName, size_t index) {
  ConfigCommand *command = Command(longName);
  // A marker text instead of a null access, so that a wrong name or index shows up as a failed
  // comparison.
  if (!command || index >= command->GetVars().size()) return "<none>";
  return command->GetVars()[index]->ValueAsText_E(ts(), false);
}

std::string TakeError(ThreadStruct &ts) {
  if (!ts.errorOccurred) return "";
  // The text has to be expanded before the error stream is reset further down, while the message
  // is still there to be read.
  std::string text = Expand(ts, ErrorStreamText(ts), 0);
  // The decoder changes its argument in place, so it works on a writable copy, which is freed once
  // the text is taken back.
  char *decoded = strdup(text.c_str());
  ConvertEscapeSequences(decoded);
  text = decoded;
  free(decoded);
  ResetErrorStream(ts);
  ts.errorMessage = "";
  return text;
}

// Saving comes before RegisterConfigHooks, and the test functions are set after it, so that they
// replace whatever the registration put in the same places.
void ConfigTest::SetUp() {
  savedHooks = hooks;
  savedConfigHooks = configHooks;
  savedInfoDirectory = GetLogAnalysisInfoDirectory();
  savedDefaultConfig = GetDefaultConfigFilename();
  RegisterConfigHooks();
  hooks.ProcessDocPage_E = TestExpander;
  dictionaryHooks.GetLanguageModuleVariable_E = [](ThreadStruct &ts, const sstring &name) {
    return sstring(Lookup(ts, name.c_str()).c_str());
  };
  // The dictionary above needs no loading, so the initialization step does nothing.
  configHooks.EnsureLanguageModuleInitialized_E = [](ThreadStruct &) {};
  configHooks.VariableDefined_E = [](ThreadStruct &ts, const sstring &name) {
    // A name counts as defined if Lookup returns something other than the name itself.
    return Lookup(ts, name.c_str()) != name.c_str();
  };
}

void ConfigTest::TearDown() {
  hooks = savedHooks;
  configHooks = savedConfigHooks;
  // This table has no saved copy; it goes back to its default state, not to what it held before
  // the test.
  dictionaryHooks = DictionaryHooks();
  SetLogAnalysisInfoDirectory(savedInfoDirectory);
  SetDefaultConfigFilename(savedDefaultConfig);
  // Empty unless the test made a directory. The error code keeps a failed removal from throwing
  // out of TearDown.
  if (!infoDirectory.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(infoDirectory, ignored);
  }
}

std::string ConfigTest::MakeInfoDirectory() {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
  // characters.
  char pattern[] = "/tmp/quarvel-config-test-XXXXXX";
  char *made = mkdtemp(pattern);
  // Kept without the trailing slash for the removal in TearDown; an empty value means that there
  // is nothing to remove.
  infoDirectory = made ? made : "";
  // The slash lets callers append file names directly, as in info + "DefaultConfig".
  std::string info = infoDirectory + "/";
  SetLogAnalysisInfoDirectory(info.c_str());
  SetDefaultConfigFilename((info + "DefaultConfig").c_str());
  return info;
}
