// The options page: the administrator edits option values one category
// at a time, under a row of category tabs.  Three kinds: a profile's
// options (the profile file in Configs), the preferences and the default
// configuration (both DefaultConfig).
//
// A request that submits the page's form (a tab, the back button, a tree
// editor's button) has had its values applied by the form dispatcher, after
// the administrator's login and the form's token were checked; the page
// then writes the whole configuration to the edited file before drawing.
// A first drawing (from the configuration page or the main menu) writes
// nothing, and neither does a form that was refused: its tab is drawn
// again with the refusals and the values typed.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Draws and sends the page and ends the request with "No error -- exit";
// or, for the back button of the preferences and the default configuration,
// hands over to the main menu.  At most one flag is set (neither: profile
// options).
void GenerateConfigOptionsPage_E(ThreadStruct &ts, bool preferences, bool defaultConfiguration);
// The row of category tabs of the kind.
void GenerateCategoryTabs_E(ThreadStruct &ts, bool preferences, bool defaultConfiguration);
// The dictionary text CATEGORY_NAME_<short name>, or with shortLabel
// CATEGORY_NAME_SHORT_<short name>.
sstring GetCategoryLabel_E(ThreadStruct &ts, const sstring &shortName, bool shortLabel);
// The page drawn again for a form of its own that was refused (the
// request's error: a value its reading or a list editor refused): every
// option and list field of the form is applied again in memory, each
// refusal collected, and the page shows the tab that was saved with the
// refusals above its options and the text typed in each refused option's
// field.  Nothing is written.  Sends the page and ends the request with
// "No error -- exit"; the pseudo-error itself is left as it is.
void ShowRefusedOptionsForm_E(ThreadStruct &ts);
// Whether the page was reached by submitting its own form (its posted
// "ip" names one of the three kinds): only then does it write the file.
bool OptionsFormSubmitted(ThreadStruct &ts);
