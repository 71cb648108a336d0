/*
 * Fills the form hooks with functions of the administration, database and log-reading code, so
 * that form handling reaches them through pointers.
 */
#include "admin/options_page.h"
#include "admin/profile_list.h"
#include "database/write_database.h"
#include "processing/read_log.h"
#include "server/form_hooks.h"

void RegisterFormHandling() {
  formHooks.GenerateConfigNamePromptPage_E = GenerateConfigNamePromptPage_E;
  formHooks.EraseDiskDatabase_E = EraseDiskDatabase_E;
  // The record travels as void *; it must be freed through DeleteScanLogInfo, whose cast restores
  // the type that delete needs.
  formHooks.NewScanLogInfo = []() -> void * { return new ScanLogInfo; };
  formHooks.DeleteScanLogInfo = [](void *record) { delete static_cast<ScanLogInfo *>(record); };
  formHooks.ShowRefusedOptionsForm_E = ShowRefusedOptionsForm_E;
}
