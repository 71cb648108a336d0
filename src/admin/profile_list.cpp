/*
 * Builds the list of profiles from the files of the "Configs" directory and writes the HTML that
 * lets a user pick one. ReadConfigurations_E fills g.configurationEntries, the list shared through
 * GlobalsStruct; GenerateConfigurationsMenu_E then sorts and filters that list into a select
 * element, so the reading has to come first. GenerateConfigNamePromptPage_E runs the whole path
 * for one page: decide the user, read the profiles, write the form, send it and end the request.
 * Profiles are opened in a separate context, so neither their settings nor their errors reach the
 * request. CleanupStartup frees the list, and each new reading begins with it.
 */
#include "admin/profile_list.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "admin/password.h"
#include "admin/startup.h"
#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/language_module.h"
#include "options/option_catalogue.h"
#include "server/add_to_cgi.h"
#include "server/multipart.h"

namespace {

// The comma expression installs the deleter during static initialization and yields true;
// DeleteThroughHook in CleanupStartup relies on it to free entries made with new in AddEntry.
const bool deleterRegistered = (
    HookedDeleter<ConfigurationEntry>::Delete = [](ConfigurationEntry *entry) { delete entry; }, true);

// Makes the list on first use, so callers always get a list, though perhaps an empty one. The list
// and its entries belong to the globals until CleanupStartup.
std::vector<ConfigurationEntry *> &Entries(GlobalsStruct &g) {
  if (!g.configurationEntries) g.configurationEntries = new std::vector<ConfigurationEntry *>();
  return *g.configurationEntries;
}

void AddEntry(GlobalsStruct &g, const sstring &name, bool requirePassword, bool hideInUserMenu) {
  ConfigurationEntry *entry = new ConfigurationEntry();
  entry->name = name;
  entry->requirePassword = requirePassword;
  entry->hideInUserMenu = hideInUserMenu;
  Entries(g).push_back(entry);
}

// Lowers byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which bytes above 127 can be where char is signed.
sstring Lower(const sstring &text) {
  std::string lower = text.c_str();
  for (char &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower.c_str();
}

// A context of its own in which the profiles are read one after another,
// so that what they set never reaches the request's profile.
struct ProfileReader {
  // The three members are initialized in the order they are declared, and each one uses those
  // before it, so they must not be reordered.
  ConfigStruct *config = new ConfigStruct();
  GlobalsStruct *globals = new GlobalsStruct(config);
  ThreadStruct *ts = new ThreadStruct(*globals, *config);
  bool ready = false;
  explicit ProfileReader(ThreadStruct &request) {
    globals->ownerThreadStruct = ts;
    globals->executablePath = request.globals->executablePath;
    // An early return leaves ready false, and ReadConfigurations_E then counts every profile as
    // unreadable.
    if (ts->errorOccurred) return;
    ConfigInit(*ts);
    if (ts->errorOccurred) return;
    ConfigDefaults_E(*ts);
    ready = !ts->errorOccurred;
  }
  ~ProfileReader() {
    // The views, fonts and colours the profiles read.
    if (config->views) {
      for (View *&view : *config->views) DeleteThroughHook(view);
      delete config->views;
    }
    if (config->statisticsFonts) {
      for (auto &entry : *config->statisticsFonts) DeleteThroughHook(entry.second);
      delete config->statisticsFonts;
    }
    quarvel_free(config->pieChartColors);
    // Reverse order of construction: ts was built on globals and config, and globals on config.
    delete ts;
    delete globals;
    delete config;
  }
  ProfileReader(const ProfileReader &) = delete;
  ProfileReader &operator=(const ProfileReader &) = delete;

  // Reads the profile; false when it cannot be read.
  bool Read(const sstring &name, bool &requirePassword, bool &hideInUserMenu) {
    // The context is reused, so an error left by the profile read before must be cleared or this
    // one would fail too.
    ResetErrorStream(*ts);
    // Applied before each file because the settings persist in the shared context: a profile
    // silent about an option reset here would otherwise inherit the value of the previous profile.
    ReadConfigString_E(*ts, "rp f hium f ", "(internal config resetting to build menu)", ConfigTypeInternal);
    if (ts->errorOccurred) return false;
    ReadConfigFile_E(*ts, name, ConfigTypeConfigList);
    if (ts->errorOccurred) return false;
    requirePassword = GetBoolConfigVar_E(*ts, "require_password", 0) != 0;
    hideInUserMenu = GetBoolConfigVar_E(*ts, "hide_in_user_menu", 0) != 0;
    return !ts->errorOccurred;
  }
};

// An entry must pass every test. An empty group means no group filter.
bool Listed(ThreadStruct &ts, const ConfigurationEntry &entry, const sstring &group,
            bool includePasswordProtected, bool excludeHidden, const sstring &prefix, bool prefixGiven) {
  if (entry.requirePassword && !includePasswordProtected) return false;
  if (!group.empty() && group != entry.group) return false;
  if (excludeHidden && entry.hideInUserMenu) return false;
  // Also false, with the error set on ts, when a step of the check fails; the entry is then left
  // out and the error remains for the caller to notice.
  if (!AuthenticateConfigForCurrentUser(ts, entry.name.c_str())) return false;
  if (prefixGiven && !entry.name.startsWith(prefix)) return false;
  return true;
}

}  // namespace

// Tells which file names in the profile directory are not profiles. The comparison is
// case-sensitive, and endings match without a separator: "shop~" and "shophidden" are both
// reserved, "hidden-shop" is not.
bool IsReservedConfigurationName(const sstring &name) {
  static const char *const reserved[] = {"debugcc",       "QuarvelPrefs", "ccpasswd",  "QuarvelPassword",
                                         "IPNumberCache", "ccsecurity",   "interview", "preconfig",
                                         "QuarvelErrors", "Icon\r"};
  for (const char *word : reserved)
    if (name == word) return true;
  for (const char *ending : {"~", ".in2", ".IN2", "hidden"})
    if (name.endsWith(ending)) return true;
  // The leading dot also covers the directory's own "." and ".." items.
  return name.contains('^') || name.startsWith('.');
}

// With namesOnly no profile is opened: both flags of every entry are false and the remote-user
// rule is not applied, so a caller that depends on either needs the full reading.
void ReadConfigurations_E(ThreadStruct &ts, bool namesOnly) {
  GlobalsStruct &g = *ts.globals;
  ConfigStruct &c = *ts.config;
  const sstring info = GetLogAnalysisInfoDirectory();
  if (info.length() <= 1) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  // Drops the previous list so that a second reading does not double the entries; pointers kept
  // from the earlier list are invalid afterwards.
  CleanupStartup(g);
  Entries(g);
  // Nothing is put between the two parts, so the information directory path has to end with its
  // separator.
  const sstring directory = info + "Configs";
  if (!IsDirectory(ts, directory.c_str())) {
    MakeDirectory_E(ts, directory.c_str(), true, c.configuration_directory_permissions);
    CHECK_E_VOID(ts);
  }
  DIR *handle = OpenDirectory(directory.c_str());
  if (!handle) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", directory);
    CHECK_E_VOID(ts);
    RAISE_ERROR(ts, "{ERROR_READ_DIR_CONTENTS}");
    return;
  }
  // Closes the directory on every way out, including the returns hidden in CHECK_E_VOID.
  struct Closer {
    DIR *handle;
    ~Closer() { CloseDirectory(handle); }
  } closer{handle};
  g.unreadableConfigurations.clear();
  // Names are gathered completely before any entry is added, so an error during the walk leaves
  // the list empty rather than partial.
  std::vector<sstring> names;
  for (;;) {
    const char *item = GetNextDirectoryItem_E(ts, handle, directory.c_str(), false);
    CHECK_E_VOID(ts);
    if (!item) break;
    sstring name = item;
    if (IsReservedConfigurationName(name)) continue;
    const sstring path = directory + "/" + name;
    if (IsDirectory(ts, path.c_str())) continue;
    names.push_back(name);
  }
  if (namesOnly) {
    for (const sstring &name : names) AddEntry(g, name, false, false);
    return;
  }
  // The remote-user rule is the installation's, as the request has it.
  const bool remoteOnly = c.show_only_remote_user_configurations != 0;
  // This remote user is exempt from the name rule below; an empty remote user never is.
  const bool remoteAdministrator = !g.remoteUser.empty() && g.remoteUser == c.administrative_remote_user;
  ProfileReader reader(ts);
  for (const sstring &name : names) {
    bool requirePassword = false, hideInUserMenu = false;
    // A profile that fails is only noted by name and the loop goes on, since its error stays in
    // the reader's own context.
    if (!reader.ready || !reader.Read(name, requirePassword, hideInUserMenu)) {
      g.unreadableConfigurations.push_back(name);
      continue;
    }
    // For the remote user "west", "west-shop" is kept, while "western-shop" and plain "west" are
    // dropped. Without a remote user nothing is kept.
    if (remoteOnly && !remoteAdministrator && !(!g.remoteUser.empty() && name.startsWith(g.remoteUser + "-")))
      continue;
    AddEntry(g, name, requirePassword, hideInUserMenu);
  }
}

void GenerateConfigurationsMenu_E(ThreadStruct &ts, const char *selectName, const char *selectedValue,
                                  const sstring &group, bool withAllAndSome, bool withoutSize,
                                  bool includePasswordProtected, bool blankFirst, bool excludeHidden) {
  GlobalsStruct &g = *ts.globals;
  std::vector<ConfigurationEntry *> &entries = Entries(g);
  // A CGI request of exactly three words whose second is "user" limits the menu to names starting
  // with the third: "west" lists "west-shop" but not "east-shop".
  const bool prefixGiven = g.cgiRequest && g.commandLineWordCount == 3 && g.commandLineWords[1] &&
                           sstring(g.commandLineWords[1]) == "user" && g.commandLineWords[2];
  const sstring prefix = prefixGiven ? sstring(g.commandLineWords[2]) : sstring();
  // Sorts the shared list itself, ignoring case; names that differ only in case, such as "Shop"
  // and "shop", keep their earlier order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ConfigurationEntry *a, const ConfigurationEntry *b) {
                     return std::string(Lower(a->name).c_str()) < std::string(Lower(b->name).c_str());
                   });
  std::vector<const ConfigurationEntry *> listed;
  for (const ConfigurationEntry *entry : entries)
    if (Listed(ts, *entry, group, includePasswordProtected, excludeHidden, prefix, prefixGiven))
      listed.push_back(entry);
  const sstring selected = selectedValue ? selectedValue : "";
  const sstring name = AdminHTML_E(ts, selectName ? selectName : "");
  CHECK_E_VOID(ts);
  sstring text = "<select ";
  // Rows shown follow the number of listed profiles up to 20: 7 profiles give size=7, 35 give
  // size=20. The blank, "all" and "some" rows are not counted.
  if (!withoutSize)
    text += "size=" + sstring(std::to_string(std::min<size_t>(listed.size(), 20)).c_str()) + " ";
  text += "name=" + name + "\n onDblClick=\"this.form.submit();\">";
  AddToCGIPage_E(ts, text.c_str());
  CHECK_E_VOID(ts);
  if (blankFirst) {
    AddToCGIPage_E(ts, "  <option selected>\n");
    CHECK_E_VOID(ts);
  }
  if (withAllAndSome) {
    const sstring all = GetLanguageModuleVariable_E(ts, "ALL_CONFIGURATIONS");
    CHECK_E_VOID(ts);
    const sstring some = GetLanguageModuleVariable_E(ts, "SOME_CONFIGURATIONS");
    CHECK_E_VOID(ts);
    // The "all" row is preselected only when selectedValue equals its label as the language module
    // returns it; the "some" row for any value starting with "pattern:".
    for (const auto &[label, chosen] :
         {std::pair{all, selected == all}, std::pair{some, selected.startsWith("pattern:")}}) {
      const sstring escaped = AdminHTML_E(ts, label);
      CHECK_E_VOID(ts);
      AddToCGIPage_E(ts, chosen ? "  <option selected>" : "  <option>", escaped.c_str(), "\n");
      CHECK_E_VOID(ts);
    }
  }
  // The options carry no value attribute, so the browser submits the option's text, which is the
  // profile name.
  for (const ConfigurationEntry *entry : listed) {
    const sstring escaped = AdminHTML_E(ts, entry->name);
    CHECK_E_VOID(ts);
    AddToCGIPage_E(ts, entry->name == selected ? "  <option selected>" : "  <option>", escaped.c_str(), "\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</select>");
  CHECK_E_VOID(ts);
}

// Setting the pointer to null lets a repeated call return at once and lets Entries start a new
// list.
void CleanupStartup(GlobalsStruct &globals) {
  if (!globals.configurationEntries) return;
  for (ConfigurationEntry *&entry : *globals.configurationEntries) DeleteThroughHook(entry);
  delete globals.configurationEntries;
  globals.configurationEntries = nullptr;
}

void GenerateConfigNamePromptPage_E(ThreadStruct &ts, const char *buttonName, const char *prompt,
                                    const char *label, bool viewer) {
  // Who the user is decides which profiles are listed; a user who must log
  // in first gets the login page alone, before this page is begun.
  if (!viewer)
    AuthenticateAdministrator_E(ts);
  else
    AuthenticateUser_E(ts);
  CHECK_E_VOID(ts);
  // Done before StartCGIPage_E, so a failure here does not leave a half-written page.
  ReadConfigurations_E(ts, false);
  CHECK_E_VOID(ts);
  const sstring post = AdminHTML_E(ts, PostExecutable(ts));
  CHECK_E_VOID(ts);
  const sstring button = buttonName;
  StartCGIPage_E(ts);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts,
                 "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n<title>");
  CHECK_E_VOID(ts);
  AddToCGIPageProcessed_E(ts, prompt);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</title>\n</head>\n<body bgcolor=\"#ffffff\">\n");
  CHECK_E_VOID(ts);
  GenerateTitleBar_E(ts, prompt);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "<form name=\"configsform\" action=\"", post.c_str(), "\" method=\"POST\">\n");
  CHECK_E_VOID(ts);
  if (!viewer) {
    AddFormAuthenticationVariables_E(ts);
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "<br><table border=\"0\" align=\"center\"><tr><td align=\"center\">\n");
  CHECK_E_VOID(ts);
  // Nothing is preselected, password-protected profiles are included, and hidden ones are left out
  // only for viewers.
  GenerateConfigurationsMenu_E(ts, "rfcf", "", "", false, false, true, false, viewer);
  CHECK_E_VOID(ts);
  AddToCGIPage_E(ts, "</td>\n");
  CHECK_E_VOID(ts);
  if (button == "cgionly_renameconfig") {
    AddToCGIPage_E(ts,
                   "<td>\n&nbsp;>&nbsp;&nbsp;New name:\n<input type=\"text\" name=\"cgionly_renameconfigto\" "
                   "value=\"\">\n</td>\n");
    CHECK_E_VOID(ts);
  }
  // The hidden field repeats the button's name and value because a double click in the menu calls
  // form.submit(), which sends no submit button; without it the request would not say what to do.
  const sstring fields = "<td valign=\"center\">\n&nbsp;&nbsp;<input type=\"submit\" name=\"" + button +
                         "\" value=\"" + label + "\"><input type=\"hidden\" name=\"" + button +
                         "\" value=\"" + label + "\"></td></tr></table>\n";
  AddToCGIPageProcessed_E(ts, fields);
  CHECK_E_VOID(ts);
  // Tests the user, not the viewer argument, so an administrator on the viewers' page gets this
  // button as well.
  if (ts.isAdministrator) {
    AddToCGIPageProcessed_E(ts,
                            "<hr>\n<table align=\"center\" border=\"0\">\n<tr>\n<td><input type=\"submit\" "
                            "name=\"cgionly_adminmenu\" value=\"{BACK_TO_ADMIN_MENU_BUTTON}\"></td>\n</tr>\n"
                            "</table>\n");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</form>\n");
  CHECK_E_VOID(ts);
  // The logout link is for users with a login of their own, not for the built-in viewer or a
  // request without a user name.
  if (!ts.isAdministrator && ts.authenticatedUsername != "guest_observer" &&
      !ts.authenticatedUsername.empty()) {
    AddToCGIPageProcessed_E(ts, "<p><center><a href=\"" + post + "?logout\">{LOGOUT_BUTTON}</a></center>");
    CHECK_E_VOID(ts);
  }
  AddToCGIPage_E(ts, "</body></html>\n");
  CHECK_E_VOID(ts);
  CloseCGIPage_E(ts);
  CHECK_E_VOID(ts);
  SendCGIPage_E(ts, false);
  CHECK_E_VOID(ts);
  // Reached on success too: raising the exit stops the callers from going on with a request that
  // has been answered.
  RaiseNoErrorExit(ts);
}
