// The seams through which the message dictionary reaches later subsystems.
//
// The dictionary (subsystem 3) never includes a higher subsystem's header.
// Where a directive or a help page needs one (the log-format list, image
// tags, whether an option holds a secret), it calls a pointer of
// `languageHooks` that the owning subsystem fills at start-up.  Until then a
// call that needs a result fails with "<capability> is not available yet"
// (core/hooks.h RaiseHookMissing); the one
// exception is stated at its member.  The option copies, the derived
// directories and the form authentication fields are reached through the
// configuration's seams (config/config_hooks.h), which the option catalogue
// and the administration pages fill.
//
// Registration happens once at process start, before a second thread runs;
// afterwards the table is only read.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class ConfigCommand;

struct LanguageHooks {
  // --- Option catalogue (src/options).
  // Whether the option holds a password or another secret, whose value is
  // never shown.  Not registered: every option whose long name contains
  // "password" counts as secret.
  bool (*IsSecretOption)(const ConfigCommand *command) = nullptr;

  // --- Log formats (src/logformat): the list text of the installed log
  // formats ("<ul>\n", "<li>" + name + "\n" each, "</ul><p>\n").
  sstring (*LogFormatList_E)(ThreadStruct &ts) = nullptr;

  // --- Report tables (src/tables): the HTML tag of a built-in image;
  // width and height 0 stand for the image's own size.
  sstring (*GenerateHTMLImageString_E)(ThreadStruct &ts, const char *name, long width, long height,
                                       bool flag) = nullptr;

  // --- Administration pages (src/admin): whether the pages of this request
  // show images (ImagesAvailable below).
  bool (*ImagesAvailable)(ThreadStruct &ts) = nullptr;
};

extern LanguageHooks languageHooks;

// Whether image files may be written and shown for this request: the
// administration pages decide; until they say so, pages show none.
bool ImagesAvailable(ThreadStruct &ts);

// Fills the seams of the runtime core and of the configuration language with
// the dictionary: from then on every error message is expanded
// (hooks.ProcessDocPage_E), core's dictionary lookups (weekday and month
// names) go to the language module, and the configuration reader stores
// language module pairs, shows help and expands page texts.  Called once by
// main at start-up.
void RegisterLanguageHooks();
