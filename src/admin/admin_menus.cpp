/*
 * Turns a choice posted by an administration page into configuration text and applies it to the
 * request. HandleAdministrationMenus_E looks at the posted fields in a fixed order: the main menu,
 * the configuration page, the profile buttons, then the return to the configuration page; the
 * first that matches settles the request, and when none matches nothing changes. Fixed tables
 * translate choices into text, and Apply_E loads that text into the configuration and then the
 * globals.
 */
#include "admin/admin_menus.h"

#include "admin/password.h"
#include "admin/profile_list.h"
#include "admin/startup.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "control/actions.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "options/post_config.h"
#include "server/cgi_post_query.h"

namespace {

// Gives an empty string when nothing was chosen, whether the field is empty or still holds "none",
// the value the configuration page's form starts with.
sstring Choice(ThreadStruct &ts, const char *field) {
  sstring value = GetCGIVar(ts, field);
  return value == "none" ? sstring() : value;
}

// Browsers post an image button as click coordinates, so a button named go arrives as go.x and
// go.y without a plain go. Testing both names accepts text and image buttons alike.
bool Given(ThreadStruct &ts, const char *button) {
  return !GetCGIVar(ts, button).empty() || !GetCGIVar(ts, (sstring(button) + ".x").c_str()).empty();
}

// The text is read before the copy; the other way round, the globals would miss the settings just
// read.
void Apply_E(ThreadStruct &ts, const char *text, const char *source) {
  ReadConfigString_E(ts, text, source, ConfigTypeInternal);
  CHECK_E_VOID(ts);
  CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
}

// The configuration page's actions, as configuration text.
const char *ConfigMenuText(const sstring &choice) {
  struct Entry {
    const char *choice, *text;
  };
  // The keys must match the action words that GenerateConfigMenuButtons_E passes on in
  // config_page.cpp. A word without an entry here gives null, which the caller turns into an
  // internal error.
  static const Entry entries[] = {
      {"viewstats", "i \"\" ip \"\" cm vs "},
      {"editoptions", "i editoptions ip editoptions"},
      {"databaseinfo", "i databaseinfo ip databaseinfo"},
      {"addlogdata", "i addlogdata ip start"},
      {"saveas", "i \"saveexisting\" ip \"start\" rfcf \"\" wtcf \"\""},
      {"rebuilddb", "i \"\" ip \"\" cm createdatabase"},
      {"updatedb", "i \"\" ip \"\" cm updatedatabase"},
      {"expiredatabase", "i \"\" ip \"\" cm expire_database"},
      {"convertdatabase", "i \"\" ip \"\" cm convert_61_database"},
      {"generatehtml", "i \"\" ip \"\" cm generate_html_files"},
      {"sendviewbyemail", "i \"\" ip \"\" cm send_view_by_email"},
  };
  for (const Entry &entry : entries)
    if (choice == entry.choice) return entry.text;
  return nullptr;
}

// The main menu's actions that lead to a page or wizard, as configuration
// text.
const char *MainMenuText(const sstring &choice) {
  struct Entry {
    const char *choice, *text;
  };
  static const Entry entries[] = {
      {"scheduling", "i scheduling ip scheduling"},
      {"modifyprefs", "i preferences ip preferences ac global_server"},
      {"modifydefaultconfig", "i defaultconfig ip defaultconfig ac logsource"},
      {"quickstart", "i quickstart ip start"},
      {"createconfig", "i createconfig ip start"},
      {"createmanyconfigs", "i createmanyconfigs ip start"},
      {"admin", "i admin ip start"},
  };
  for (const Entry &entry : entries)
    if (choice == entry.choice) return entry.text;
  return nullptr;
}

void HandleMainMenuChoice_E(ThreadStruct &ts, const sstring &choice) {
  if (choice == "logout") {
    // The logout asks for the token itself, and ends only this login.
    LogOut_E(ts);
    CHECK_E_VOID(ts);
    return;
  }
  // From here on each main menu choice, viewing statistics included, needs the administrator's
  // form, so this check stands before any text is applied.
  RequireAdministratorsForm_E(ts);
  CHECK_E_VOID(ts);
  const bool profileGiven = !GetCGIVar(ts, "rfcf").empty();
  if (choice == "viewstats" || choice == "openconfig") {
    // With a profile in rfcf the choice takes effect at once. Without one a prompt page is
    // generated, and its button is picked up by the later tests in HandleAdministrationMenus_E.
    if (profileGiven) {
      Apply_E(ts, choice == "viewstats" ? "i \"\" ip \"\" cm vs " : "i configpage ip configpage",
              "(internal handling main menu)");
      CHECK_E_VOID(ts);
      return;
    }
    if (choice == "viewstats")
      GenerateConfigNamePromptPage_E(ts, "cgionly_viewstats", "{SELECT_CONFIG_TO_VIEW}:", "{VIEW_BUTTON}",
                                     false);
    else
      GenerateConfigNamePromptPage_E(ts, "cgionly_openconfig", "{SELECT_CONFIG_TO_OPEN}:", "{OPEN_BUTTON}",
                                     false);
    CHECK_E_VOID(ts);
    return;
  }
  if (const char *text = MainMenuText(choice)) {
    Apply_E(ts, text, "(internal handling main menu)");
    CHECK_E_VOID(ts);
    return;
  }
  if (choice == "deleteconfig" || choice == "renameconfig") {
    RaiseHookMissing(ts, "deleting and renaming profiles in the browser", __FILE__, __LINE__);
    return;
  }
  RAISE_INTERNAL_ERROR(ts);
}

}  // namespace

void HandleAdministrationMenus_E(ThreadStruct &ts) {
  const sstring mainChoice = Choice(ts, "cgionly_adminmenuoption");
  if (!mainChoice.empty()) {
    HandleMainMenuChoice_E(ts, mainChoice);
    CHECK_E_VOID(ts);
    return;
  }
  const sstring configChoice = Choice(ts, "cgionly_configmenuoption");
  if (!configChoice.empty()) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    const char *text = ConfigMenuText(configChoice);
    if (!text) {
      RAISE_INTERNAL_ERROR(ts);
      return;
    }
    Apply_E(ts, text, "(internal handling configuration menu)");
    CHECK_E_VOID(ts);
    return;
  }
  const bool profileGiven = !GetCGIVar(ts, "rfcf").empty();
  // The prompt and browse pages: a profile chosen to open (the
  // administrator's) or to view.
  if (Given(ts, "cgionly_openconfig") && profileGiven) {
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    Apply_E(ts, "i configpage ip configpage", "(internal handling open)");
    CHECK_E_VOID(ts);
    return;
  }
  // A button without a profile in rfcf is ignored. Unlike the branches around it, this one asks
  // for no administrator's form, because viewers use it too.
  if ((Given(ts, "cgionly_viewstats") || Given(ts, "cgionly_browse_submit")) && profileGiven) {
    Apply_E(ts, "i \"\" ip \"\" cm vs ", "(internal handling view)");
    CHECK_E_VOID(ts);
    return;
  }
  // The database information page's way back: the configuration page,
  // which writes the profile back only for the administrator's form with
  // its token.
  if (!GetCGIVar(ts, "cgionly_configpage").empty() && GetCGIVar(ts, "cgionly_newcategory").empty() &&
      GetCGIVar(ts, "cgionly_scriptsubmit").empty()) {
    // Reached only when the post carries neither a new category nor a script submission.
    RequireAdministratorsForm_E(ts);
    CHECK_E_VOID(ts);
    Apply_E(ts, "i configpage ip configpage ", "(internal handling configpage)");
    CHECK_E_VOID(ts);
  }
}
