// Configuration text: the tokeniser, reading text and files, writing
// profiles, and the page shown for an expired temporary configuration.
//
// Lexical syntax: words are separated by blanks, tabs and line ends; "#"
// outside quotes starts a comment to the end of the line; an apostrophe or
// a double quotation mark opens quotes that run to the same character (the
// quotes are not stored and do not end the word, so ab"c d" is the one word
// "abc d"; "" is an empty word); "&" with three digits (and an optional ";")
// stands for the byte of that decimal value, inside or outside quotes; every
// finished word is decoded once ("%" with two hexadecimal digits becomes
// that byte).  There is no escape character.
//
// All of it runs on the calling thread with its own ThreadStruct, token
// buffer and temporary strings.
#pragma once

#include "config/config_types.h"
#include "core/sstring.h"

struct ThreadStruct;

// Traces every word of a language module when set (a debugging switch).
extern bool debugLanguageModules;

// Reads configuration text: an empty text does nothing; any other text is
// tokenised and interpreted with the source label and type.
void ReadConfigString_E(ThreadStruct &ts, const sstring &text, const char *source, ConfigurationType type);
void ReadConfigString_E(ThreadStruct &ts, const char *text, const char *source, ConfigurationType type);

// Resolves the name to a file and reads it.  The name is final: words were
// decoded by the tokeniser and paths the program builds need none, so it is
// not decoded again.  A bare name (no "/", not the default configuration's
// path) is looked for in the information directory's Configs, then
// Bookmarks (then, for rewrite rules, RewriteRules).  An empty name and "ccstartup" read nothing.  A missing
// file under TempConfigs answers with the expired-configuration page.  A
// bare profile name of a web request that names neither a profile nor a
// bookmark reads nothing and is kept for the request's authentication
// (TakeMissingProfileOfRequest): only the administrator is told that it
// does not exist.
void ReadConfigFile_E(ThreadStruct &ts, const sstring &name, ConfigurationType type);
// The missing profile the thread's web request named ("" when none), for
// the request's authentication; cleared as it is taken.
sstring TakeMissingProfileOfRequest();
// The reading of a configuration that web text names: name is final (already
// decoded and checked by VerifySecureConfigPathname_E); a bare name is
// looked for in Configs only.  A temporary configuration is read under the
// web rules, a profile or the default configuration with the viewing-mode
// rule (web_rules.h).
void ReadCheckedConfigFile_E(ThreadStruct &ts, const sstring &name, const sstring &source,
                             ConfigurationType type);

// Cuts text into words and, unless a quote is left open, interprets them.
void TokenizeConfiguration_E(ThreadStruct &ts, const char *text, const char *source, ConfigurationType type);
// Only cuts text into words (appended to words); "{ERROR_UNTERMINATED_QUOTE}"
// (PARAM1 source, PARAM2 the line of the opening quote) when a quote is left
// open.
void TokenizeConfigurationText_E(ThreadStruct &ts, const char *text, const char *source,
                                 ConfigurationType type, ConfigTokenList &words);

// Writes the active profile to the file the name resolves to (not decoded
// again): from a web request a bare name goes into the Configs directory.  The file is written
// under a temporary name and renamed over the old one, so a failed write
// leaves the old file whole.  Temporary configurations (names holding
// "TempConfigs") are written without comments, with shortcuts, without any
// secret option (passwords, the log source, the anonymous FTP password) and
// with mode 600; a profile holding a password gets mode 600.
void WriteConfigFile_E(ThreadStruct &ts, const sstring &name);
// The same, creating a new file with that permission (null: the permission
// the name calls for: default_configuration_file_permissions for the
// default configuration, configuration_file_permissions for the others).
void WriteConfigFileWithPermission_E(ThreadStruct &ts, const sstring &name, const unsigned long *permission);

// Sends the page for an expired temporary configuration at path and ends
// with the pseudo-error "No error -- exit" (or the error of a page step).
void GenerateTempConfigExpiredPage_E(ThreadStruct &ts, const sstring &path);
