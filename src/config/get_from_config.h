// The configuration interpreter: gives meaning to the word list that the
// tokeniser (config/read_config_file.h) makes from configuration text.
//
// Ordinary text is a sequence of commands, each an option word (long name
// or shortcut, optionally with one leading "-") followed by one word per
// parameter; the interpreter finds the option in the profile's option table,
// lets a copy of it read its parameters and puts the copy in the table in
// place of the old entry.  Around that it handles "$if" / "$endif" /
// "$notsupported", includes of profile files by rfcf, the information
// directory given on the command line, the statements of the special files
// (language modules, database info, schedule, search engines, spiders,
// worms, rewrite rules), the structured options, obsolete commands and the
// one-time conversion of profiles of the older layout.
//
// Readings run on the calling thread and change its ConfigStruct and
// GlobalsStruct without locks; a profile being read must not be used by
// another thread at the same time.  A reading may recurse (an include, a
// converted command), each level with its own word list and cursor.
#pragma once

#include "config/config_types.h"
#include "core/sstring.h"

struct ThreadStruct;

// Interprets a whole word list; source labels the text in messages.  An
// error ends the reading at the failing word; what the words before it
// changed stays changed.
void Reconfigure_E(ThreadStruct &ts, ConfigTokenList &tokens, const char *source, ConfigurationType type);

// Whether a command-line word names the information directory: "laid" or
// "log_analysis_info_directory", with or without one leading "-".  The word
// after it becomes the information directory at once.
bool IsInfoDirectoryWord(const sstring &word);

// Reads the one command whose word is under position and applies it to the
// active profile, leaving position on the command's last word.
void GetCommandFromConfig_E(ThreadStruct &ts, ConfigTokenPos &position, const char *source,
                            ConfigTokenPos end, ConfigurationType type);

// Refuses, with "{ERROR_DIR_DIVIDER_IN_CGI}", a configuration path that web
// text may not name.  Allowed: a bare profile name (no "/", no "\", no
// "..", not beginning with "."), a path inside the Configs or TempConfigs
// directory of the information directory, or exactly its DefaultConfig.
// Paths inside the directories are canonicalised (symbolic links resolved)
// and must stay inside.  The name must already be fully decoded; nothing
// decodes it afterwards.
void VerifySecureConfigPathname_E(ThreadStruct &ts, sstring path);
// Whether a path that passed the check lies in the TempConfigs directory of
// the information directory.
bool IsTemporaryConfigPathname(const sstring &checkedPath);
// The same check; returns the path to read (the canonical path for paths
// inside the directories, the name itself otherwise), "" on refusal.  A
// name "TempConfigs/..." (as pages refer to a temporary configuration) is
// taken below the information directory.
sstring CheckedConfigPathname_E(ThreadStruct &ts, const sstring &name);
// A temporary configuration's reference ("TempConfigs/...") as a path below
// the information directory; any other name unchanged.
sstring ConfigPathOfReference(const sstring &name);
