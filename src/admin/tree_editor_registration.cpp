/*
 * Stores the tree editor and scheduling page functions in three hook tables, so that other code
 * can reach them through pointers without naming them.
 */
#include "admin/tree_editor_registration.h"

#include "admin/scheduling_page.h"
#include "admin/tree_editor.h"
#include "config/config_hooks.h"
#include "control/control_hooks.h"
#include "control/scheduling.h"

void RegisterTreeEditorAndScheduling() {
  configHooks.AddTreeAnnotation_E = AddTreeAnnotation_E;
  configHooks.HandleTreeFormSubmission_E = HandleTreeFormSubmission_E;
  controlHooks.GenerateSchedulingPage_E = GenerateSchedulingPage_E;
  scheduleRowHooks.WriteProfileMenu_E = WriteScheduleProfileMenu_E;
}
