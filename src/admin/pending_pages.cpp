// Administration pages that are not built yet: the main menu with the
// viewers' profile list, and the configuration page of a profile.
//
// Each one first decides the user exactly as the finished page will (a
// request that must log in gets the login page, so logging in works end to
// end), then answers with an error saying that the page is not available
// yet.  The finished pages replace these registrations.
#include "admin/admin_registration.h"
#include "admin/password.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "core/errors.h"
#include "core/thread_struct.h"

namespace {

void PendingMainMenu_E(ThreadStruct &ts, bool limited) {
  AuthenticateUser_E(ts);
  CHECK_E_VOID(ts);
  if (limited || ts.config->security_mode == "browse_only" || !ts.isAdministrator) {
    RAISE_ERROR(ts, "{ERROR_PROFILE_LIST_NOT_AVAILABLE}");
    return;
  }
  RAISE_ERROR(ts, "{ERROR_MAIN_MENU_NOT_AVAILABLE}");
}

void PendingConfigPage_E(ThreadStruct &ts) {
  AuthenticateAdministrator_E(ts);
  CHECK_E_VOID(ts);
  RAISE_ERROR(ts, "{ERROR_CONFIG_PAGE_NOT_AVAILABLE}");
}

}  // namespace

void RegisterPendingAdministrationPages() {
  configHooks.MainMenu_E = PendingMainMenu_E;
  configHooks.GenerateMainConfigPage_E = PendingConfigPage_E;
}
