// Who may change what from the web.
//
// Text that arrives from a browser (query-string words, read as
// ConfigTypeCGI; form variables, read as ConfigTypeCGIForm; and text built
// from them and read again: converted obsolete commands, the
// expanded-session-path snippets) is read under the web rules.  Unless the
// request is authenticated as the administrator (ThreadStruct::
// isAdministrator):
//   - an option of the global categories 1 to 3 is left unchanged, as the
//     interpreter does for every non-internal reading; the "i=preferences"
//     and "i=chooseserverdir" exemptions hold for the administrator only,
//     whatever is being read;
//   - an option with the web-protected flag of the catalogue, or listed in
//     the table below (shell commands, programs, file and directory paths,
//     network peers, mail senders and recipients, access control), is
//     refused with "{ERROR_CGI_PROTECTED}";
//   - an option of the table whose value the pages write as HTML (headers
//     and footers, their files, the page frame, the thousands divider, the
//     switch that runs the expander over them) is refused in a request's
//     words, the administrator's too: a link never sets text that a page
//     runs.  In a posted form it is taken only from the administrator's
//     form with the session's token (the options page); in a temporary
//     configuration only for the administrator;
//   - configuration_mode may name only a viewing action, and in a posted
//     form also "expire_database", "convert_61_database",
//     "create_database" or "update_database": those actions run for a web
//     request only when its form carries the request's anti-forgery token
//     and it is the administrator's (rebuilding and updating also a
//     viewer's of a profile with allow_viewers_to_rebuild), and refuse it
//     before they change anything otherwise.
// In a request's words and a posted form that are not the administrator's,
// a number is held to the largest value the catalogue lets a request give
// ("web N", what a page can draw; RequestBoundsApply): a larger one is
// refused with "{ERROR_GREATER_THAN_REQUEST_MAX}", naming the option.
// Files that web text names with rfcf have their names checked by
// VerifySecureConfigPathname_E (config/get_from_config.h).  A temporary
// configuration (TempConfigs) holds what earlier requests left there, so it
// is read under the same rules, except that what a viewer may not set is
// left as it was instead of refused: the program writes every option into
// such a file.  A profile or the default configuration is the
// administrator's text and is read whole, but a configuration_mode in it
// that is not a viewing action is left as it was for a viewer.
//
// The state is per thread: a request is read on one thread.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class ConfigCommand;

// One option that web text may set only for the administrator.
struct WebProtectedOption {
  const char *longName;
  const char *why;    // what the option names
  bool html = false;  // the pages write its value (or what it names) as HTML
};

// The table, in catalogue order of the sections; options that the catalogue
// does not define are skipped by the lookup.
extern const WebProtectedOption kWebProtectedOptions[];
extern const unsigned long kWebProtectedOptionCount;

// Whether the option of that long name is in the table.
bool IsWebProtectedOption(const char *longName);
// Whether it is in the table as an option whose value is written as HTML.
bool IsHTMLOption(const char *longName);
// Whether the value of configuration_mode names a viewing action ("", "vs",
// "view_statistics", "viewstatistics", "browsedatabase", "browselog").
bool IsViewingConfigurationMode(const char *mode);
// Whether the value of configuration_mode names a database action that a
// posted form may ask for ("expire_database", "convert_61_database",
// "create_database", "update_database").
bool IsFormDatabaseAction(const char *mode);

// The rules that the readings of a thread are under.
enum class WebRules {
  none,             // text of the program, the administrator or a command line
  requestText,      // words of a request
  formText,         // form variables that a request posted
  temporaryConfig,  // a temporary configuration that a request names
  namedProfile,     // a profile or the default configuration that a request names
  bookmark,         // a bookmark: only the options of kBookmarkOptions apply
};

// What a bookmark holds of a page, and all that reading one applies (over
// the profile it names): the profile's name, the view, the filters and the
// views with their sort orders.
extern const char *const kBookmarkOptions[];
extern const unsigned long kBookmarkOptionCount;
bool IsBookmarkOption(const char *longName);

enum WebRuleVerdict {
  WebRuleAccept,      // store the value
  WebRuleLeaveAlone,  // a global option: leave it unchanged, silently
  WebRuleRefuse,      // "{ERROR_CGI_PROTECTED}"
};
// The verdict for the newly read command under the web rules (its
// parameters already read; structured options are judged before their
// reader runs, with their table entry).
WebRuleVerdict JudgeWebCommand(ThreadStruct &ts, ConfigCommand *command);

// Whether the readings of this thread are under the web rules now, and
// which.
bool WebRulesActive();
WebRules CurrentWebRules();
// Sets the rules for its lifetime, restoring the previous ones afterwards.
// The interpreter opens one for every reading of web text (true: request
// text) and one for every file it reads (false, or the rules of a file that
// a request names).
class WebRulesScope {
 public:
  explicit WebRulesScope(bool active);
  explicit WebRulesScope(WebRules rules);
  ~WebRulesScope();
  WebRulesScope(const WebRulesScope &) = delete;
  WebRulesScope &operator=(const WebRulesScope &) = delete;

 private:
  WebRules previous_;
};

// Whether this thread is answering a web request now: every configuration
// name that a reading of command-line or web text includes with rfcf is
// then checked by VerifySecureConfigPathname_E after its last decoding.
bool WebRequestActive();
// Whether what is being read now may change what only the administrator
// may change: always outside web requests and web text, else only for the
// administrator's request.
bool ReaderIsTrusted(ThreadStruct &ts);
class WebRequestScope {
 public:
  WebRequestScope();
  ~WebRequestScope();
  WebRequestScope(const WebRequestScope &) = delete;
  WebRequestScope &operator=(const WebRequestScope &) = delete;
};

// Whether a number read now is held to the largest value a viewer's request
// may give (the catalogue's "web N"): in a request's words or posted form,
// unless the request is the administrator's.
bool RequestBoundsApply(ThreadStruct &ts);

// The names of the options that hold passwords.  The writer never shows
// their values in temporary configurations, and a profile file that holds
// one is created with mode 600.
bool IsPasswordOption(const char *longName);
