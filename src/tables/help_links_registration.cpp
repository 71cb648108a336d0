#include "tables/help_links_registration.h"

#include "logformat/logformat_hooks.h"
#include "tables/help_links.h"

void RegisterHelpLinkSeams() {
  logFormatHooks.AddHelpOnLinkLabel_E = AddHelpOnLinkLabel_E;
}
