/*
 * Puts the page entries of the two filter editors into the control hooks.
 */
#include "admin/filter_editor.h"
#include "admin/session_filter_editor.h"
#include "control/control_hooks.h"

void RegisterFilterEditors() {
  controlHooks.GenerateEditLimitsPage_E = GenerateEditLimitsPage_E;
  controlHooks.GenerateEditSessionFiltersPage_E = GenerateEditSessionFiltersPage_E;
}
