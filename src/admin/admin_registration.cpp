#include "admin/admin_registration.h"

#include "admin/password.h"
#include "admin/startup.h"
#include "config/config_hooks.h"
#include "control/control_hooks.h"

void RegisterAdministrationHooks() {
  RegisterPendingAdministrationPages();
  configHooks.GenerateTitleBar_E = GenerateTitleBar_E;
  configHooks.AddFormAuthenticationVariables_E = AddFormAuthenticationVariables_E;
  configHooks.GetPassword_E = GetPassword_E;
  configHooks.LogOut_E = LogOut_E;
  controlHooks.AuthenticateUser_E = AuthenticateUser_E;
  controlHooks.AuthenticateConfigForCurrentUser = AuthenticateConfigForCurrentUser;
  controlHooks.AuthenticateAdministrator_E = AuthenticateAdministrator_E;
  controlHooks.AnnounceSetupToken_E = AnnounceSetupToken_E;
  controlHooks.RecordTaskOwner_E = RecordTaskOwner_E;
  controlHooks.MayControlTask = MayControlTask;
  controlHooks.IsTaskOwner = IsTaskOwner;
}
