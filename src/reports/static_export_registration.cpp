/*
 * Stores the static export's entry point in controlHooks; nothing is exported here.
 */
#include "control/control_hooks.h"
#include "reports/static_export.h"

void RegisterStaticExport() {
  controlHooks.GenerateHTMLFiles_E = GenerateHTMLFiles_E;
}
