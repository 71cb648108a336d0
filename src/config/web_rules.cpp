#include "config/web_rules.h"

#include <cstring>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_types.h"
#include "core/globals.h"
#include "core/thread_struct.h"

// Options of the non-global categories that name what a request must not
// choose for itself.  The global categories 1 to 3 and the options with the
// catalogue's web-protected flag are judged by their category and flag and
// need no entry; a few flagged ones are listed all the same where the flag
// is the only thing that guards a path or a command.  command_line_password
// is not here: it is how a viewer offers the viewing password with the
// request's words.
const WebProtectedOption kWebProtectedOptions[] = {
    // Information directory, statistics server and access to the program.
    {"log_analysis_info_directory", "a directory path"},
    {"statistics_server_directory", "a directory path"},
    {"statistics_server_url", "the address the pages load their images from"},
    {"security_mode", "access control"},
    {"web_server", "starts the built-in web server"},
    {"trusted_hosts", "access control"},
    {"authentication_command_line", "a shell command"},
    {"bug_report_service_host", "a network peer"},
    // Network peers and mail.
    {"dns_server", "a network peer"},
    {"secondary_dns_server", "a network peer"},
    {"ip_numbers_cache_file", "a file path"},
    {"smtp_server_hostname", "a network peer"},
    {"return_address", "a mail sender"},
    {"actions_email_address", "a mail recipient"},
    {"view_email_address", "a mail recipient"},
    // Access to one profile.
    {"config_view_statistics_password", "a password"},
    {"require_password", "access control"},
    {"allow_viewers_to_rebuild", "access control"},
    {"apparent_statistics_root", "access control"},
    // Files written or read and commands run.
    {"log_to_write_pathname", "a file path"},
    {"write_to_config_file", "a file path"},
    {"config_name", "the profile file written"},
    {"generate_html_to_directory", "a directory path"},
    {"page_header_file", "a file path whose text is written as HTML", true},
    {"page_footer_file", "a file path whose text is written as HTML", true},
    {"page_frame_command", "a shell command whose output is written as HTML", true},
    {"log_source_url", "file paths, commands and network peers"},
    {"log_filters", "filters that run commands and contact servers"},
    {"log_parsing_filters", "filters that run commands and contact servers"},
    {"log_pathname", "a file path"},
    {"log_regular_expression_directory", "a directory path"},
    {"log_command", "a shell command"},
    {"log_source_ftp_server", "a network peer"},
    {"log_source_ftp_password", "a password"},
    {"write_accepted_entries_to_log", "a file path"},
    // Patterns the log road compiles with the full POSIX engine.
    {"log_file_format_regular_expression", "a pattern that log reading compiles"},
    {"log_format_autodetect_regular_expression", "a pattern that log reading compiles"},
    {"global_date_regular_expression", "a pattern that log reading compiles"},
    {"global_date_filename_regular_expression", "a pattern that log reading compiles"},
    {"ignore_newlines_after_log_line_regexp", "a pattern that log reading compiles"},
    {"database_directory", "a directory path"},
    {"bar_unit_image", "a file path"},
    {"right_bar_cap_image", "a file path"},
    {"left_bar_cap_image", "a file path"},
    // Texts that the pages write as HTML, unescaped.
    {"page_header", "HTML of the page", true},
    {"page_footer", "HTML of the page", true},
    {"sub_view_header", "HTML of the page", true},
    {"sub_view_footer", "HTML of the page", true},
    {"number_thousands_divider", "HTML between the digits of every number", true},
    {"preprocess_headers_and_footers", "runs the expander over the HTML texts", true},
};
const unsigned long kWebProtectedOptionCount = sizeof kWebProtectedOptions / sizeof kWebProtectedOptions[0];

const char *const kBookmarkOptions[] = {"config_name", "active_statistics_view", "filters",
                                        "session_information_filters", "view_info"};
const unsigned long kBookmarkOptionCount = sizeof kBookmarkOptions / sizeof kBookmarkOptions[0];

namespace {

thread_local WebRules webRules = WebRules::none;
thread_local int webRequestDepth = 0;

const char *const kPasswordOptions[] = {"config_view_statistics_password", "command_line_password",
                                        "log_source_ftp_password"};

const char *const kViewingModes[] = {"",         "vs", "view_statistics", "viewstatistics", "browsedatabase",
                                     "browselog"};

// The database actions that a posted form may name: each one asks, before
// it changes anything, for the form's token and the administrator's login,
// or for rebuilding and updating a viewer's where the profile allows
// viewers to rebuild.
const char *const kFormDatabaseActions[] = {"expire_database", "convert_61_database", "create_database",
                                            "update_database"};

}  // namespace

bool IsWebProtectedOption(const char *longName) {
  for (const WebProtectedOption &option : kWebProtectedOptions) {
    if (std::strcmp(option.longName, longName) == 0) return true;
  }
  return false;
}

bool IsHTMLOption(const char *longName) {
  for (const WebProtectedOption &option : kWebProtectedOptions) {
    if (std::strcmp(option.longName, longName) == 0) return option.html;
  }
  return false;
}

bool IsViewingConfigurationMode(const char *mode) {
  for (const char *viewing : kViewingModes) {
    if (std::strcmp(viewing, mode) == 0) return true;
  }
  return false;
}

bool IsFormDatabaseAction(const char *mode) {
  for (const char *action : kFormDatabaseActions) {
    if (std::strcmp(action, mode) == 0) return true;
  }
  return false;
}

namespace {

// An option whose value a page writes as HTML: never from a request's
// words, from a form only the administrator's with the session's token.
WebRuleVerdict JudgeHTMLOption(ThreadStruct &ts) {
  switch (webRules) {
    case WebRules::requestText:
      return WebRuleRefuse;
    case WebRules::formText: {
      const bool token = configHooks.FormTokenPresented && configHooks.FormTokenPresented(ts);
      return ts.isAdministrator && token ? WebRuleAccept : WebRuleRefuse;
    }
    case WebRules::temporaryConfig:
      return ts.isAdministrator ? WebRuleAccept : WebRuleLeaveAlone;
    default:
      return WebRuleAccept;
  }
}

}  // namespace

bool IsBookmarkOption(const char *longName) {
  for (const char *name : kBookmarkOptions) {
    if (std::strcmp(name, longName) == 0) return true;
  }
  return false;
}

WebRuleVerdict JudgeWebCommand(ThreadStruct &ts, ConfigCommand *command) {
  if (webRules == WebRules::none) return WebRuleAccept;
  // Whoever reads it, a bookmark brings only the page it was made of.
  if (webRules == WebRules::bookmark)
    return IsBookmarkOption(command->GetName()) ? WebRuleAccept : WebRuleLeaveAlone;
  if (IsHTMLOption(command->GetName())) return JudgeHTMLOption(ts);
  if (ts.isAdministrator) return WebRuleAccept;
  // What a viewer may not set: refused in the request's own text, left as
  // it was in a file the request names.
  const bool requestText = webRules == WebRules::requestText || webRules == WebRules::formText;
  const WebRuleVerdict notForViewers = requestText ? WebRuleRefuse : WebRuleLeaveAlone;
  if (std::strcmp(command->GetName(), "configuration_mode") == 0 && !command->GetVars().empty()) {
    ConfigString *mode = dynamic_cast<ConfigString *>(command->GetVars()[0]);
    const char *value = mode && mode->value ? mode->value : "";
    const bool formAction = webRules == WebRules::formText && IsFormDatabaseAction(value);
    if (mode && !IsViewingConfigurationMode(value) && !formAction) return notForViewers;
  }
  if (webRules == WebRules::namedProfile) return WebRuleAccept;
  ConfigCategory category = command->GetCategory();
  if (category >= 1 && category <= 3) return WebRuleLeaveAlone;
  if (command->IsCGIProtected() || IsWebProtectedOption(command->GetName())) return notForViewers;
  return WebRuleAccept;
}

bool WebRulesActive() {
  return webRules != WebRules::none;
}

WebRules CurrentWebRules() {
  return webRules;
}

WebRulesScope::WebRulesScope(bool active) : WebRulesScope(active ? WebRules::requestText : WebRules::none) {}

WebRulesScope::WebRulesScope(WebRules rules) : previous_(webRules) {
  webRules = rules;
}

WebRulesScope::~WebRulesScope() {
  webRules = previous_;
}

bool WebRequestActive() {
  return webRequestDepth > 0;
}

WebRequestScope::WebRequestScope() {
  webRequestDepth++;
}

WebRequestScope::~WebRequestScope() {
  webRequestDepth--;
}

bool ReaderIsTrusted(ThreadStruct &ts) {
  bool fromTheWeb = WebRulesActive() || WebRequestActive() || (ts.globals && ts.globals->cgiRequest);
  return !fromTheWeb || ts.isAdministrator;
}

bool RequestBoundsApply(ThreadStruct &ts) {
  const bool requestText = webRules == WebRules::requestText || webRules == WebRules::formText;
  return requestText && !ts.isAdministrator;
}

bool IsPasswordOption(const char *longName) {
  for (const char *name : kPasswordOptions) {
    if (std::strcmp(name, longName) == 0) return true;
  }
  return false;
}
