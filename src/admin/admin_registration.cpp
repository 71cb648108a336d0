/*
 * Stores the addresses of the administration functions in three hook tables, configHooks,
 * controlHooks and hooks, so that other code can call them without including the administration
 * headers.
 */
#include "admin/admin_registration.h"

#include "admin/config_page.h"
#include "admin/database_info_page.h"
#include "admin/entry_pages.h"
#include "admin/form_token.h"
#include "admin/password.h"
#include "admin/startup.h"
#include "config/config_hooks.h"
#include "control/control_hooks.h"
#include "core/hooks.h"

// Each line fills one slot and none depends on another, so their order is free.
// AuthenticateAdministrator_E and FormTokenPresented go into both configHooks and controlHooks;
// replacing either function means changing both lines, or the two tables would disagree.
void RegisterAdministrationHooks() {
  configHooks.MainMenu_E = MainMenu_E;
  configHooks.StartupBrowse_E = StartupBrowse_E;
  configHooks.GenerateMainConfigPage_E = GenerateMainConfigPage_E;
  controlHooks.GenerateDatabaseInfoPage_E = GenerateDatabaseInfoPage_E;
  configHooks.GenerateTitleBar_E = GenerateTitleBar_E;
  configHooks.AddFormAuthenticationVariables_E = AddFormAuthenticationVariables_E;
  configHooks.GetPassword_E = GetPassword_E;
  configHooks.FormTokenPresented = FormTokenPresented;
  configHooks.AuthenticateAdministrator_E = AuthenticateAdministrator_E;
  configHooks.LogOut_E = LogOut_E;
  controlHooks.AuthenticateUser_E = AuthenticateUser_E;
  controlHooks.AuthenticateConfigForCurrentUser = AuthenticateConfigForCurrentUser;
  controlHooks.AuthenticateAdministrator_E = AuthenticateAdministrator_E;
  controlHooks.SetupPagesAllowed_E = SetupPagesAllowed_E;
  controlHooks.AnnounceSetupToken_E = AnnounceSetupToken_E;
  controlHooks.RecordTaskOwner_E = RecordTaskOwner_E;
  controlHooks.MayControlTask = MayControlTask;
  controlHooks.FormTokenPresented = FormTokenPresented;
  controlHooks.FormToken_E = FormToken_E;
  hooks.WriteFormTokenField_E = WriteFormTokenField_E;
  controlHooks.IsTaskOwner = IsTaskOwner;
}
