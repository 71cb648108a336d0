/*
 * Installs the option form and options page functions in three hook tables, so that callers reach
 * them through function pointers; a caller that runs before this registration finds these pointers
 * not yet set here.
 */
#include "admin/options_registration.h"

#include "admin/option_controls.h"
#include "admin/options_page.h"
#include "admin/page_services.h"
#include "config/config_hooks.h"
#include "control/control_hooks.h"
#include "logformat/logformat_hooks.h"
#include "tables/help_links.h"

void RegisterOptionsPageHooks() {
  configHooks.AddAnnotation_E = AddAnnotation_E;
  controlHooks.GenerateConfigOptionsPage_E = GenerateConfigOptionsPage_E;
  // The labels of the cross-reference table of the options page.
  logFormatHooks.AddHelpOnLinkLabel_E = AddHelpOnLinkLabel_E;
  logFormatHooks.GetCommandLabel_E = GetCommandLabel_E;
}
