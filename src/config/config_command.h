// Options (configuration commands) and the option accessors.
//
// A ConfigCommand is one named setting of a profile: a long name such as
// "log_filters", a shortcut such as "lf", and an ordered list of typed
// parameters (ConfigVar, config/config_types.h), which it owns and deletes.
// The option catalogue makes one template per option and appends it to the
// option table of the ConfigStruct (which owns the commands); the
// interpreter parses text into a Clone of the template and puts the copy in
// the table in place of the stored one.
//
// Name and shortcut are constant texts of the catalogue, shared by every
// copy.  A command belongs to the thread that owns its profile; nothing here
// locks.
#pragma once

#include <initializer_list>
#include <vector>

#include "config/config_types.h"
#include "core/sstring.h"

struct ThreadStruct;

typedef void (*ConfigCallback)(ConfigCommand *command);

class ConfigCommand {
 public:
  // The parameters are appended in order; the command owns them.
  ConfigCommand(bool active, bool cgiProtected, CommandType commandType, ConfigCategory category,
                ConfigCallback callback, const char *name, const char *shortcut,
                std::initializer_list<ConfigVar *> parameters = {});
  virtual ~ConfigCommand();
  ConfigCommand(const ConfigCommand &) = delete;
  ConfigCommand &operator=(const ConfigCommand &) = delete;

  // The option as configuration text, in the thread's temporary pool: the
  // shortcut (shortForm) or long name, a blank, then each parameter's value
  // escaped for configuration text and followed by a blank; the structured
  // options through their registered writers.  "" on failure.
  virtual const char *AsConfigText_E(ThreadStruct &ts, bool shortForm, bool emptyAsKey);
  // The shortcut and each parameter's short-form value, each followed by a
  // blank; no quoting or escaping.
  virtual sstring AsSimpleText_E(ThreadStruct &ts);
  virtual bool IsActive() const { return active; }
  virtual CommandType GetCommandType() const { return commandType; }
  virtual bool HasCallback() const { return callback != nullptr; }
  virtual ConfigCallback GetCallback() const { return callback; }

  const char *GetName() const { return name; }
  const char *GetShortcut() const { return shortcut; }
  std::vector<ConfigVar *> &GetVars() { return vars; }
  ConfigCategory GetCategory() const { return category; }
  bool IsCGIProtected() const { return cgiProtected; }

  // Appends a parameter; the command takes ownership.
  void AddVar(ConfigVar *parameter);
  // A new active command with the same name, shortcut, type, category,
  // callback and protection, and a Clone of every parameter.
  ConfigCommand *Clone(ThreadStruct &ts);
  // Whether the word names this option: one leading "-" dropped, A-Z
  // lowered, then equal to the long name or the shortcut; "log_filter" in
  // any case also names log_filters.
  bool NameMatches(const sstring &word) const;
  // Whether other (newly read) would store nothing new: same shortcut and
  // every parameter of this one set and Equals the other's.
  bool SameInstance(ConfigCommand *other);

  // Display texts from the dictionary, with fallbacks when a key is not
  // defined; "" when the language module cannot be loaded.
  sstring Label_E(ThreadStruct &ts);
  sstring Description_E(ThreadStruct &ts);
  sstring LongDescription_E(ThreadStruct &ts);

 private:
  const char *name;
  const char *shortcut;
  std::vector<ConfigVar *> vars;
  bool active;
  CommandType commandType;
  ConfigCategory category;
  ConfigCallback callback;
  bool cgiProtected;
};

// Lookups in the option table of ts.config.  No match is an internal fault
// ("{ERROR_INTERNAL_MISC}") and yields null; CommandExists_E never raises.
ConfigCommand *FindCommandFromName_E(ThreadStruct &ts, const char *name);
bool CommandExists_E(ThreadStruct &ts, const char *name);
ConfigCommand *FindCommandFromShortcut_E(ThreadStruct &ts, const char *shortcut);

// Option accessors: parameter `index` (from 0) of the option of that exact
// long name.  The getters mark the parameter used and return 0 (or "") on
// error.  The caller names a parameter of the accessor's class.
long GetBoolConfigVar_E(ThreadStruct &ts, const char *name, long index);
long GetLongConfigVar_E(ThreadStruct &ts, const char *name, long index);
double GetDoubleConfigVar_E(ThreadStruct &ts, const char *name, long index);
unsigned long GetPermissionsConfigVar_E(ThreadStruct &ts, const char *name, long index);
// The parameter's own text, valid until the parameter changes.
const char *GetStringConfigVar_E(ThreadStruct &ts, const char *name, long index);
// Stores a copy of text (no escape decoding), marks it set and the
// profile's copies stale.
void SetStringConfigVar_E(ThreadStruct &ts, const char *name, long index, const char *text);
