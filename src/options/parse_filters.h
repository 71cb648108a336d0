// Page filter parsing: turns a page filter text (the options `filters` and
// `apparent_statistics_root`, page links, the filter editor) into the field
// limits of a page, one per database field.
//
// The text is a comma-separated list of entries, read left to right with a
// running field position: positional limit texts ("*3", "/docs/"),
// "singlefilter:", "singlelimit:", "multifilter:", "matches:" and "regexp:"
// entries that name their field, the date entries "daterange:",
// "recentdays:N", "recentminutes:N", "yesterday" and "lastmonth", and "root"
// or "nofilter".  "nofilters" and "allroots" stand for the apparent roots;
// an "incremental" text changes only the fields it names.  The first error
// stops the parsing; limits set before it stay.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class PageDescriptor;
class PageFilterTarget;

// Parses text into the limits of target.
void ParseFilters_E(ThreadStruct &ts, PageFilterTarget &target, sstring text);
// The same for a page descriptor of the thread's database (through
// optionsHooks.NewPageFilterTarget).
void ParseFilters_E(ThreadStruct &ts, PageDescriptor &page, sstring text);
