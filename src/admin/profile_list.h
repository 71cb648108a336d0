// The list of the profiles in the Configs directory of the information
// directory: read into the request's GlobalsStruct (by name only, or by
// reading every profile file for its viewing flags) and drawn as a select
// control in case-insensitive name order, filtered by what the current user
// may see.
//
// Everything runs on the request's thread; nothing of the list is written
// to disk.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;

// One profile of the list.
struct ConfigurationEntry {
  sstring name;   // its file name in Configs, which is its name
  sstring group;  // always empty as read
  bool requirePassword = false;
  bool hideInUserMenu = false;
};

// Whether a name of the Configs directory is never a profile: a reserved
// file, a backup or hidden name, a name holding "^".
bool IsReservedConfigurationName(const sstring &name);

// Empties GlobalsStruct::configurationEntries and fills it again from
// Configs (made when missing).  With namesOnly each profile file becomes an
// entry with its name alone; otherwise each profile is read, in a context
// of its own so that the request's own profile stays as it was, for its
// require_password and hide_in_user_menu flags; a profile that cannot be
// read is left out and its name kept in unreadableConfigurations.  With
// show_only_remote_user_configurations on, only the profiles named after
// the web server's login name and "-" are listed (every one for the
// administrative_remote_user).
void ReadConfigurations_E(ThreadStruct &ts, bool namesOnly);

// Writes a select control named selectName of the list just read: the
// entries the current user may use (AuthenticateConfigForCurrentUser),
// without password-protected ones unless includePasswordProtected, without
// hidden ones with excludeHidden, only those of the group when it is not
// empty, and for the words "user" and a prefix only the names that begin
// with it.  The list is left sorted by lower-cased name.  Names are written
// HTML-escaped; an option carries no value attribute, so the form submits
// the name itself.
void GenerateConfigurationsMenu_E(ThreadStruct &ts, const char *selectName, const char *selectedValue,
                                  const sstring &group, bool withAllAndSome, bool withoutSize,
                                  bool includePasswordProtected, bool blankFirst, bool excludeHidden);

// Frees every entry of the list and the list itself.
void CleanupStartup(GlobalsStruct &globals);

// The page on which a user picks one profile and presses one button
// (buttonName, labelled label), titled by prompt.  Unless viewer is set the
// administrator is required first.  Ends the request with "No error --
// exit".
void GenerateConfigNamePromptPage_E(ThreadStruct &ts, const char *buttonName, const char *prompt,
                                    const char *label, bool viewer);
