/*
 * Points the log format and report hooks at the same help label function.
 */
#include "tables/help_links_registration.h"

#include "logformat/logformat_hooks.h"
#include "reports/report_hooks.h"
#include "tables/help_links.h"

void RegisterHelpLinkSeams() {
  logFormatHooks.AddHelpOnLinkLabel_E = AddHelpOnLinkLabel_E;
  reportHooks.AddHelpOnLinkLabel_E = AddHelpOnLinkLabel_E;
}
