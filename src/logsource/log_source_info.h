// LogSourceInfo: one configured log source, one line of the option
// log_source_url (shortcut lsu), and the factory of the LogSource that
// reads it.
//
// A line is a local path with a file-name wildcard or regular expression, a
// command between backquotes, "stdin", or an "ftp://" or "http://" address,
// each optionally followed, at the end of the line, by ",expanded",
// ",recurse" and ",regexp".  FTP addresses may carry "user:password@" (a
// user name holding ":" is written percent-encoded) or a password alone
// before "@"; without user information they log in as "ftp" with the
// option anonymous_ftp_password.  An FTP address without a path reads
// "/logs/*"; an HTTP address must name its file.
//
// The entries of a profile are owned by ConfigStruct::logSources, in the
// order of the lines; the configuration reader rebuilds the list each time
// the option is read, and the profile writer writes it back with
// LogSourcesAsString_E.  An entry belongs to its profile's thread.
//
// An entry is one of the tree editor's configured objects (TreeObject): its
// editor rows are written by AddTreeRows_E (log_source_rows.cpp) and the
// submitted values come back through SetAttributeFromForm_E.
#pragma once

#include "config/config_types.h"
#include "config/tree_object.h"
#include "core/sstring.h"

struct ThreadStruct;
class ConfigCommand;
class LogSource;

class LogSourceInfo : public TreeObject {
 public:
  // Type "local", every text empty, both flags and expanded false.
  LogSourceInfo();
  LogSourceInfo(const LogSourceInfo &other) = default;
  LogSourceInfo &operator=(const LogSourceInfo &) = delete;
  ~LogSourceInfo() override = default;

  // --- What the tree editor asks of an entry (list "logsource").
  // The entry's cell: its one-line description when collapsed and the
  // profile has two or more sources, else the type menu and the fields of
  // its type ("treevar_logsource_" + attribute + "_" + index).  Every text
  // is HTML-escaped; the password field is always drawn empty.
  void AddTreeRows_E(ThreadStruct &ts, const sstring &typeKey, long index) override;
  // Stores one submitted value: "type" by its menu text (a text that names
  // no type changes nothing), "pathname", "hostname", "username" and
  // "command" as given, "password" when it is not empty (an empty one keeps
  // the stored password), "recurse" and "regexp" true exactly for "true".
  // A text holding a line end, which the one-line form cannot hold, is
  // refused with an error and changes nothing; other attributes are
  // ignored.
  void SetAttributeFromForm_E(ThreadStruct &ts, const sstring &attribute, const sstring &value,
                              long subitem) override;
  // A new copy (the tree editor's duplicate).
  LogSourceInfo *Clone() const override { return new LogSourceInfo(*this); }
  // The one-line text form of the entry (an empty text for an entry that
  // names nothing).
  sstring AsString_E(ThreadStruct &ts);
  // Fills type, host, path, user and password from an "ftp://" or "http://"
  // address (the scheme in any letter case).
  void SplitURL_E(ThreadStruct &ts, const sstring &address);
  // The dictionary key of what the entry lacks to name any data: a
  // pathname (local, ftp), a command, a server (ftp, http); null when it
  // names its data.  Blanks alone name nothing.  text, when given, is set
  // to the member that lacks it.
  const char *MissingPart(const sstring **text = nullptr) const;
  // A new source that reads this entry, owned by the caller; null with the
  // error set.  Building may complete the entry (a "/" after a directory,
  // an address split into its parts).  An entry that names no data is
  // refused ("{ERROR_LOG_SOURCE_NAMES_NOTHING}", PARAM1 its text, PARAM2
  // what it lacks), never read as the working directory.
  LogSource *GetLogSource_E(ThreadStruct &ts, bool updateRun);

  sstring type;  // "local", "ftp", "http", "command" or "stdin"
  // local: directory and file-name part; ftp: path below the login
  // directory, without a leading "/"; http: path on the server, from "/".
  sstring pathname;
  sstring hostname;  // ftp and http: the server, optionally with ":" and a port
  sstring username;
  sstring password;
  int recurse = 0;  // local: also the subdirectories
  int regexp = 0;   // local and ftp: the file-name part is a regular expression
  sstring command;  // command: the shell command whose output is read
};

// The reader of log_source_url: takes the option's value word and rebuilds
// ConfigStruct::logSources from its lines (the listing of log formats and
// of profiles and the built-in defaults read the word and keep the list).
void GetLogSourceInfoFromConfig_E(ThreadStruct &ts, ConfigCommand *command, ConfigTokenPos &position,
                                  const char *source, ConfigTokenPos end, ConfigurationType type);
// The text form of the whole list: the entries' lines joined by line feeds
// (an entry with an empty text adds nothing).
sstring LogSourcesAsString_E(ThreadStruct &ts);
// Deletes every entry and empties the list.
void ClearLogSources(ThreadStruct &ts);
// Replaces every occurrence of from by to in the pathname, host name, user
// name, password and command of every entry.
void ReplaceAllInLogSources_E(ThreadStruct &ts, const sstring &from, const sstring &to);
