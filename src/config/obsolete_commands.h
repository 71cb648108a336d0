// Converted and obsolete commands.
//
// Profiles, preference files and command lines written for older releases
// use words that no longer name an option.  The interpreter hands every
// command word that names no option to HandleObsoleteCommand_E before it
// reports the word as not recognised.  The handler rewrites options that
// now carry another name into their current form and reads that text again,
// turns three old separator switches into a log_field_separator setting, and
// skips every other retired option together with the values it took.
#pragma once

#include "config/config_types.h"

struct ThreadStruct;

// True when the word under position is an old word, with position on the
// last value consumed; false (nothing consumed) otherwise.  Converted texts
// are read as internal text, or, when the caller reads web text, with the
// caller's type, so that the web rules judge them too.  A value is put into
// the converted text as exactly one word.
bool HandleObsoleteCommand_E(ThreadStruct &ts, ConfigTokenPos &position, const char *source,
                             ConfigTokenPos end, ConfigurationType type);
