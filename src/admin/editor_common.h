// What the filter editor and the session-filter editor share: who may use
// them, the set-up of their request, their temporary configuration file
// and small page writers.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Only a user who may see the profile's statistics may use an editor, and
// only through a posted form that carries the request's form token.  Runs
// before any submitted value is applied; a refusal changes nothing.
void AuthoriseEditor_E(ThreadStruct &ts);
// Brings the derived settings up to date (with the log filters when
// withFilters), obtains the resident configuration, connects the database
// of a request that owns it, chooses the temporary configuration file
// (GlobalsStruct::currentConfigPathname) and builds the page filter.
void PrepareEditor_E(ThreadStruct &ts, bool withFilters);
// The request's temporary configuration file, named after the profile,
// whose name is checked as a file name first.
sstring EditorConfigurationPath_E(ThreadStruct &ts);
// Points read_from_config_file at the temporary file and writes the whole
// configuration to it.
void WriteEditorConfiguration_E(ThreadStruct &ts);
// <input type="hidden"> with the value escaped.
void WriteHiddenField_E(ThreadStruct &ts, const char *name, const sstring &value);
// text HTML-escaped into the page.
void WriteEscaped_E(ThreadStruct &ts, const sstring &text);
// The expansion of a dictionary reference.
sstring ExpandedText_E(ThreadStruct &ts, const char *reference);
// An item's text as the editors show it (not HTML-escaped): the default page
// of a directory ("/products/{default}") reads as on the statistics pages,
// "/products/ (default page)".
sstring ShownItemText_E(ThreadStruct &ts, const sstring &text);
