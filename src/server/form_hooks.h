// What the form dispatcher needs of the subsystems above the web server:
// the profile prompt page of the administration pages, the options page of
// a refused form and the erasing of a profile's database.  Filled by RegisterFormHandling (the executable's
// registration); an empty member fails with "... is not available yet".
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

struct FormHandlingHooks {
  // The page on which a user picks one profile and presses one button;
  // ends the request.
  void (*GenerateConfigNamePromptPage_E)(ThreadStruct &ts, const char *buttonName, const char *prompt,
                                         const char *label, bool viewer) = nullptr;
  // Erases the database of the request's profile (its database directory
  // set up by PostConfigSetupDirectories_E).
  void (*EraseDiskDatabase_E)(ThreadStruct &ts) = nullptr;
  // A new empty record of a log scan (GlobalsStruct::scanLogInfo) and its
  // deletion.
  void *(*NewScanLogInfo)() = nullptr;
  void (*DeleteScanLogInfo)(void *record) = nullptr;
  // The options page drawn again after its form was refused (the
  // request's error), on the tab that was saved, with the refusals and the
  // values typed; nothing is written.  Ends the request.
  void (*ShowRefusedOptionsForm_E)(ThreadStruct &ts) = nullptr;
  // The profile wizard's name page, asked to show itself again with the
  // refusal of the name typed there (the message key and its PARAM1); the
  // request then goes on to the wizard, which draws the page.
  void (*RefuseNameOnNamePage_E)(ThreadStruct &ts, const sstring &key, const sstring &param) = nullptr;
};

extern FormHandlingHooks formHooks;

// Fills formHooks (src/admin/form_handling_registration.cpp).
void RegisterFormHandling();
