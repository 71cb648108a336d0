// The default configuration and preferences.
//
// Every profile starts from the built-in default configuration (the
// compiled-in data file "DefaultConfig"), then the installation's own
// defaults in the DefaultConfig file of the information directory, which the
// administrator edits on the preferences pages.  This reads both, creates
// DefaultConfig when it is missing, takes over its older name and the
// four-line legacy preferences file, writes DefaultConfig and normalises the
// statistics server directory and URL.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Reads the built-in default configuration into ts.config
// (ConfigTypeDefaults, "(default config)").
void ConfigDefaults_E(ThreadStruct &ts);
// Loads the default configuration: settles the information directory,
// moves a "QuarvelDefaultConfig" to "DefaultConfig", reads DefaultConfig (or
// imports a legacy "QuarvelPrefs" / "ccsecurity" file of the program's
// folder, or writes a new DefaultConfig), then empties
// configuration_mode, interview and interview_page.
void ReadDefaultConfig_E(ThreadStruct &ts);
// Writes the current configuration as a default configuration file.  1 when
// the path is empty or its directory takes no new file, else 0 (a failure
// while writing is reported through the error flag).  A failed write leaves
// the old file whole; the process's file-creation mask is as it was on
// every way out.
int WriteDefaultConfig_E(ThreadStruct &ts, const char *path);
// Makes the information directory, effectiveServerDirectory and
// effectiveServerURL end in "/" (empty values stay empty).
void BuildServerDirectories_E(ThreadStruct &ts);
// Takes over a legacy preferences file of four lines: the information
// directory, an unused line, the statistics server directory and URL.
void ImportLegacyPreferences_E(ThreadStruct &ts, const sstring &path);
