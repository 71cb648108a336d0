#include "server/handle_cgi_variable.h"

#include <climits>
#include <vector>

#include "config/config_hooks.h"
#include "config/get_from_config.h"
#include "config/read_command_line_config.h"
#include "control/result_page.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"

namespace {

const char *const kTreeEditorButtons[] = {
    "delete this ",    "delete+this+",    "lower this ",    "lower+this+",    "duplicate this ",
    "duplicate+this+", "expand this ",    "expand+this+",   "collapse this ", "collapse+this+",
    "expand every ",   "expand+every+",   "collapse every ", "collapse+every+"};

const char *const kIgnoredNames[] = {"recompute",
                                     "read",
                                     "write",
                                     "savechanges",
                                     "saveas",
                                     "save",
                                     "writeover",
                                     "expand",
                                     "collapse",
                                     "kill",
                                     "moreinfo",
                                     "usedbdefaults",
                                     "applylimit",
                                     "applylimits",
                                     "entered_password_checksum",
                                     "password",
                                     "password1",
                                     "password2",
                                     "authpassword",
                                     "authusername",
                                     "entered_config_password",
                                     "check_password",
                                     "server_directory_url",
                                     "securitymode",
                                     "moveloganalysisinfo",
                                     "startup",
                                     "loganalysisinfo_directory",
                                     "bringfront",
                                     "server_directory",
                                     "showmatches",
                                     "scheduling",
                                     "searchdocs",
                                     "searchdocstext",
                                     "lst_menu",
                                     "createdirname",
                                     "quickstart",
                                     "viewdocs",
                                     // The options page's own button for the filter editor.
                                     "edit_limits"};

const char *const kIgnoredPrefixes[] = {"cgionly_", "browsefo", "viewinfo_", "treevar_", "toggleviewelement_"};

// The decimal number at the start of text, read as far as digits go (0
// when there is none, the largest long when it is larger); end is set after
// the digits.
long LeadingNumber(const char *text, const char **end = nullptr) {
  long number = 0;
  const char *at = text;
  for (; *at >= '0' && *at <= '9'; at++) {
    int digit = *at - '0';
    number = number > (LONG_MAX - digit) / 10 ? LONG_MAX : number * 10 + digit;
  }
  if (end) *end = at;
  return number;
}

bool IsSecret(const sstring &name) {
  return configHooks.IsSecretOption && configHooks.IsSecretOption(name.c_str());
}

}  // namespace

sstring &SingleFilterItems(GlobalsStruct &globals) { return globals.singleFilterItems; }

bool IsTreeEditorButton(const sstring &name) {
  for (const char *prefix : kTreeEditorButtons)
    if (name.startsWith(prefix)) return true;
  return false;
}

bool IsTreeEditorControl(const sstring &name) { return name.startsWith("treevar_") || IsTreeEditorButton(name); }

bool IsIgnoredFormVariable(const sstring &name) {
  for (const char *known : kIgnoredNames)
    if (name == known) return true;
  for (const char *prefix : kIgnoredPrefixes)
    if (name.startsWith(prefix)) return true;
  // The click position of an image button, and the pages' buttons whose
  // names hold blanks: never option names.
  return name.endsWith(".x") || name.endsWith(".y") || name.contains(' ');
}

void HandleCGIVariable_E(ThreadStruct &ts, const sstring &name, const sstring &value) {
  GlobalsStruct &g = *ts.globals;
  if (name == "createdatabase") {
    g.formConfigText += "cm createdatabase ";
  } else if (name == "updatedatabase") {
    g.formConfigText += "cm updatedatabase ";
  } else if (name == "generatehtml") {
    g.formConfigText += "cm generate_html_files ";
  } else if (name == "browselog") {
    g.formConfigText += "cm browselog ";
  } else if (name.startsWith("gotocat")) {
    // An image button: its ".x" half names the category, its ".y" twin is
    // dropped.
    if (name.endsWith(".x") && name.length() >= 9) g.newCategory = name.substr(7, name.length() - 9);
  } else if (name == "cgionly_newcategory" && value != "none") {
    g.newCategory = value;
  } else if (name.startsWith("cancel_id_")) {
    CancelProcessing_E(ts, static_cast<unsigned long>(LeadingNumber(name.c_str() + 10)));
    CHECK_E_VOID(ts);
  } else if (name.startsWith("cgionly_checkedlimititem_")) {
    g.checkedLimitItems += "*";
    g.checkedLimitItems += name.substr(25);
    g.checkedLimitItems += ";";
  } else if (IsTreeEditorButton(name)) {
    // Acted on by the tree editor at the end of the dispatcher.
  } else if (name.startsWith("expandfieldlimit")) {
    g.expandfieldlimit = LeadingNumber(name.c_str() + 16);
  } else if (name.startsWith("collapsefieldlimit")) {
    g.collapsefieldlimit = LeadingNumber(name.c_str() + 18);
  } else if (name.startsWith("expandalllimits")) {
    g.expandalllimits = 1;
  } else if (name.startsWith("collapsealllimits")) {
    g.collapsealllimits = 1;
  } else if (name.startsWith("xref")) {
    const char *rest = nullptr;
    long first = LeadingNumber(name.c_str() + 4, &rest);
    long second = *rest ? LeadingNumber(rest + 1) : 0;
    if (!g.cgiXrefFirstFields) g.cgiXrefFirstFields = new std::vector<long>;
    if (!g.cgiXrefSecondFields) g.cgiXrefSecondFields = new std::vector<long>;
    g.cgiXrefFirstFields->push_back(first);
    g.cgiXrefSecondFields->push_back(second);
  } else if (name == "finish") {
    REQUIRE_CONFIG_HOOK_VOID(ts, MainMenu_E, "the administration pages");
    configHooks.MainMenu_E(ts, false);
    CHECK_E_VOID(ts);
  } else if (IsIgnoredFormVariable(name)) {
    // Read by the dispatcher or the pages themselves.
  } else if (name.startsWith("singlefilter")) {
    sstring &items = SingleFilterItems(g);
    items += items.empty() ? "*" : ";*";
    items += value;
  } else if (name == "rfcf") {
    // Read like the query word: a temporary configuration that a page's
    // form names is what an earlier request left, so it cannot bring back
    // what the profile has changed since.
    ReadConfigNamedByWebText_E(ts, value);
    CHECK_E_VOID(ts);
  } else if (value.empty() && IsSecret(name)) {
    // A secret is never drawn into a page, so its empty field keeps it.
  } else {
    AddCGIToConfig_E(ts, name, value);
    CHECK_E_VOID(ts);
  }
}
