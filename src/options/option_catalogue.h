// The option catalogue: the 252 options that configuration text can name,
// registered into the option table of a ConfigStruct in catalogue order.
//
// ConfigInit builds the table once per ConfigStruct, before any
// configuration text is read; right after it the built-in defaults text
// (data/DefaultConfig) gives nearly every option its value.  Everything that
// reads, writes, checks or shows options works from that table and in its
// order.  The rows themselves are in option_catalogue_table.cpp; the long
// names and shortcuts are constant texts shared by every table.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;

// Builds the option table of ts.config: an empty table, then the eighteen
// registration sections in order.  Fails only when memory runs out.
void ConfigInit(ThreadStruct &ts);

// The registration sections, in the order ConfigInit calls them.
// ConfigInitFormat and ConfigInitStructure register nothing.
void ConfigInitGlobal(ThreadStruct &ts);
void ConfigInitFormat(ThreadStruct &ts);
void ConfigInitFilter(ThreadStruct &ts);
void ConfigInitLocation(ThreadStruct &ts);
void ConfigInitLog(ThreadStruct &ts);
void ConfigInitMisc(ThreadStruct &ts);
void ConfigInitOutput(ThreadStruct &ts);
void ConfigInitStructure(ThreadStruct &ts);
void ConfigInitGraph(ThreadStruct &ts);
void ConfigInitGraph2(ThreadStruct &ts);
void ConfigInitTable(ThreadStruct &ts);
void ConfigInitHeader(ThreadStruct &ts);
void ConfigInitDatabase(ThreadStruct &ts);
void ConfigInitAnnotations(ThreadStruct &ts);
void ConfigInitNetwork(ThreadStruct &ts);
void ConfigInitSecurity(ThreadStruct &ts);
void ConfigInitServerSideInclude(ThreadStruct &ts);
void ConfigInitOptimization(ThreadStruct &ts);

// The placeholder mailbox that the defaults give return_address and
// view_email_address, and a second placeholder; mailing a view refuses
// either as a real address.
inline constexpr const char kPlaceholderMailbox[] = "user@example.invalid";
inline constexpr const char kSecondPlaceholderMailbox[] = "nobody@example.invalid";

// Whether the option of that long name or shortcut holds a password, which
// is never shown on a page, in help, in the dictionary or in a written
// temporary configuration.
bool OptionIsSecret(const char *nameOrShortcut);

// Whether the option of that long name or shortcut takes one path name.
bool OptionIsPathname(const char *nameOrShortcut);

// The options that web text may set only for the administrator are those
// with the web-protected flag, those of the global categories 1 to 3 and
// those of the table kWebProtectedOptions (config/web_rules.h).

// Fills the registration points of the configuration language and the
// core with the operations of this subsystem: the built-in defaults text
// (data/DefaultConfig) for ConfigDefaults_E, the option copy, the derived
// settings and the effective server directory and URL.  Called once at
// process start, before any second thread.
void RegisterOptionCatalogue();
