/*
 * Turns options into configuration text and display text, compares and copies them, and gives the
 * rest of the program typed access to their values. An accessor goes through ParameterOf, which
 * finds the command by its long name in ts.config, then checks the index and the parameter's class
 * before a value is touched. Failures are recorded in ts, so each step that can fail is followed
 * by a check that returns a neutral value such as 0, null or empty text.
 */
#include "config/config_command.h"

#include <cstring>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/option_index.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"

namespace {

// Moves text from a local sstring to the thread's temporary pool, so the pointer outlives the
// function that built it. An error or a null copy gives emptyString, so callers never receive
// null.
const char *TempText(ThreadStruct &ts, const sstring &text) {
  char *copy = CopyToTempString_E(ts, text.c_str(), text.length());
  CHECK_E(ts, emptyString);
  return copy ? copy : emptyString;
}

// The dictionary text of key, or fallback when the key is not defined (or
// no dictionary is available); "" when the language module cannot load.
sstring DisplayText(ThreadStruct &ts, const sstring &key, const sstring &fallback) {
  // Before these hooks are registered the fallback is returned without an error.
  if (!configHooks.EnsureLanguageModuleInitialized_E || !configHooks.VariableDefined_E) return fallback;
  configHooks.EnsureLanguageModuleInitialized_E(ts);
  CHECK_E(ts, sstring());
  bool defined = configHooks.VariableDefined_E(ts, key);
  CHECK_E(ts, sstring());
  if (!defined) return fallback;
  // The key doubles as the English text, so it is what appears if the lookup hook itself is not
  // registered.
  sstring text = DictionaryTextOr(ts, key.c_str(), key.c_str());
  CHECK_E(ts, sstring());
  return text;
}

// The parameter at index of the named option, of class T; null with an
// internal error when the option, the index or the class is wrong.
template <class T>
T *ParameterOf(ThreadStruct &ts, const char *name, long index) {
  // The lookup has already raised its error when it returns null; leaving here keeps the null from
  // being dereferenced below.
  ConfigCommand *command = FindCommandFromName_E(ts, name);
  CHECK_E(ts, nullptr);
  std::vector<ConfigVar *> &vars = command->GetVars();
  T *parameter = nullptr;
  // The sign is tested before the cast, since -1 as a size_t would be a huge number. With two
  // parameters, indexes 0 and 1 pass and 2 leaves the pointer null, as does a parameter of another
  // class.
  if (index >= 0 && static_cast<size_t>(index) < vars.size()) parameter = dynamic_cast<T *>(vars[index]);
  if (!parameter) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  return parameter;
}

}  // namespace

// Name and shortcut are kept as pointers, not copied, so the texts must outlive the command and
// its clones.
ConfigCommand::ConfigCommand(bool active, bool cgiProtected, CommandType commandType, ConfigCategory category,
                             ConfigCallback callback, const char *name, const char *shortcut,
                             std::initializer_list<ConfigVar *> parameters)
    : name(name),
      shortcut(shortcut),
      vars(parameters),
      active(active),
      commandType(commandType),
      category(category),
      callback(callback),
      cgiProtected(cgiProtected) {}

ConfigCommand::~ConfigCommand() {
  for (ConfigVar *parameter : vars) delete parameter;
}

// The position is the index the accessors use: the third parameter added is reached as index 2.
void ConfigCommand::AddVar(ConfigVar *parameter) {
  vars.push_back(parameter);
}

ConfigCommand *ConfigCommand::Clone(ThreadStruct &ts) {
  ConfigCommand *copy =
      new ConfigCommand(true, cgiProtected, commandType, category, callback, name, shortcut);
  // Parameters are cloned rather than shared because both commands delete theirs; keeping the
  // order keeps the indexes valid in the copy.
  for (ConfigVar *parameter : vars) copy->vars.push_back(parameter->Clone(ts));
  return copy;
}

// Only one dash goes: "-LF" becomes "lf" and matches that shortcut, while "--lf" becomes "-lf" and
// does not.
bool ConfigCommand::NameMatches(const sstring &word) const {
  sstring w = word.startsWith('-') ? word.substr(1) : word;
  if (std::strcmp(shortcut, "lf") == 0 && EqualNocase(w, "log_filter")) return true;
  // Only A to Z are lowered; the option's own names are compared as written.
  for (unsigned long i = 0; i < w.length(); i++) {
    char c = w[i];
    if (c >= 'A' && c <= 'Z') w.setChar(i, static_cast<char>(c - 'A' + 'a'));
  }
  return w == name || w == shortcut;
}

bool ConfigCommand::SameInstance(ConfigCommand *other) {
  if (std::strcmp(shortcut, other->shortcut) != 0) return false;
  for (size_t i = 0; i < vars.size(); i++) {
    // An unset parameter holds no given value to compare with, so the new command counts as
    // different and gets stored.
    if (!vars[i]->set) return false;
    // The size test comes first, so a shorter parameter list in other is never indexed past its
    // end.
    if (i >= other->vars.size() || !vars[i]->Equals(*other->vars[i])) return false;
  }
  return true;
}

const char *ConfigCommand::AsConfigText_E(ThreadStruct &ts, bool shortForm, bool emptyAsKey) {
  if (IsStructuredOption(shortcut)) {
    StructuredOptionWriter writer = StructuredWriterFor(shortcut);
    // A shortcut can be known as structured before its writer is registered; that is raised as an
    // error, not written as an empty option.
    if (!writer) {
      RaiseHookMissing(ts, (sstring("writing the option ") + name).c_str(), __FILE__, __LINE__);
      return emptyString;
    }
    sstring text = writer(ts, shortForm, emptyAsKey);
    CHECK_E(ts, emptyString);
    if (std::strcmp(shortcut, "lsu") == 0) {
      // The log-source lines go between double quotation marks, escaped so
      // that they read back exactly.
      sstring escaped = EscapeForConfig_E(ts, text);
      CHECK_E(ts, emptyString);
      // Quotation marks are added only when the escaped text does not already begin with one, so
      // they are not doubled. The command word is the shortcut here even when shortForm is false.
      if (!escaped.startsWith('"')) escaped = "\"" + escaped + "\"";
      text = "lsu " + escaped;
    }
    const char *result = TempText(ts, text);
    CHECK_E(ts, emptyString);
    return result;
  }

  sstring text = shortForm ? shortcut : name;
  text += " ";
  for (ConfigVar *parameter : vars) {
    const char *value = parameter->ValueAsText_E(ts, shortForm);
    CHECK_E(ts, emptyString);
    // An empty value needs a visible mark, or the words after it would move up one parameter when
    // read back. Shortcut "ab" with the values 1, empty and 2 gives: ab 1 "" 2, and a closing
    // blank.
    if (*value == '\0') {
      text += emptyAsKey ? "{empty}" : "\"\"";
    } else {
      sstring escaped = EscapeForConfig_E(ts, value);
      CHECK_E(ts, emptyString);
      text += escaped;
    }
    text += " ";
  }
  const char *result = TempText(ts, text);
  CHECK_E(ts, emptyString);
  return result;
}

// An empty value leaves two blanks in a row here, and structured options get no special treatment,
// so this text is not a substitute for AsConfigText_E.
sstring ConfigCommand::AsSimpleText_E(ThreadStruct &ts) {
  sstring text = shortcut;
  text += " ";
  for (ConfigVar *parameter : vars) {
    const char *value = parameter->ValueAsText_E(ts, true);
    CHECK_E(ts, sstring());
    text += value;
    text += " ";
  }
  return text;
}

// For the shortcut "lf" the key is OPTION_LABEL_lf, and that key is itself shown when the
// dictionary does not define it.
sstring ConfigCommand::Label_E(ThreadStruct &ts) {
  sstring key = sstring("OPTION_LABEL_") + shortcut;
  sstring text = DisplayText(ts, key, key);
  CHECK_E(ts, sstring());
  return text;
}

sstring ConfigCommand::Description_E(ThreadStruct &ts) {
  sstring fallback =
      sstring("(No short description for option ") + shortcut + " -- language module out of date?)";
  sstring text = DisplayText(ts, sstring("OPTION_SHORT_DESCRIPTION_") + shortcut, fallback);
  CHECK_E(ts, sstring());
  return text;
}

sstring ConfigCommand::LongDescription_E(ThreadStruct &ts) {
  sstring fallback =
      sstring("(No long description for option ") + shortcut + " -- language module out of date?)";
  sstring text = DisplayText(ts, sstring("OPTION_LONG_DESCRIPTION_") + shortcut, fallback);
  CHECK_E(ts, sstring());
  return text;
}

// --- Lookups.

namespace {

// The first option of the table whose long name (or, with byShortcut, whose
// shortcut) is key; null when there is none.
ConfigCommand *FindInTable(ThreadStruct &ts, const char *key, bool byShortcut) {
  // Having no profile counts as not found, so the raising lookups report it as they do an unknown
  // name.
  if (!ts.config) return nullptr;
  long slot = FindOptionSlotByName(*ts.config, key, byShortcut);
  return slot < 0 ? nullptr : (*ts.config->optionTable)[slot];
}

}  // namespace

ConfigCommand *FindCommandFromName_E(ThreadStruct &ts, const char *name) {
  ConfigCommand *command = FindInTable(ts, name, false);
  if (!command) RAISE_INTERNAL_ERROR(ts);
  return command;
}

// Lets a caller test a name first, where FindCommandFromName_E would raise an error.
bool CommandExists_E(ThreadStruct &ts, const char *name) {
  return FindInTable(ts, name, false) != nullptr;
}

ConfigCommand *FindCommandFromShortcut_E(ThreadStruct &ts, const char *shortcut) {
  ConfigCommand *command = FindInTable(ts, shortcut, true);
  if (!command) RAISE_INTERNAL_ERROR(ts);
  return command;
}

// --- Accessors.

long GetBoolConfigVar_E(ThreadStruct &ts, const char *name, long index) {
  ConfigBool *parameter = ParameterOf<ConfigBool>(ts, name, index);
  CHECK_E(ts, 0);
  return parameter->GetValue() ? 1 : 0;
}

long GetLongConfigVar_E(ThreadStruct &ts, const char *name, long index) {
  ConfigLong *parameter = ParameterOf<ConfigLong>(ts, name, index);
  CHECK_E(ts, 0);
  return parameter->GetValue();
}

double GetDoubleConfigVar_E(ThreadStruct &ts, const char *name, long index) {
  ConfigBytes *parameter = ParameterOf<ConfigBytes>(ts, name, index);
  CHECK_E(ts, 0);
  return parameter->GetValue();
}

unsigned long GetPermissionsConfigVar_E(ThreadStruct &ts, const char *name, long index) {
  ConfigPermissions *parameter = ParameterOf<ConfigPermissions>(ts, name, index);
  CHECK_E(ts, 0);
  return parameter->GetValue();
}

const char *GetStringConfigVar_E(ThreadStruct &ts, const char *name, long index) {
  ConfigString *parameter = ParameterOf<ConfigString>(ts, name, index);
  // The failure value is an empty text, not null, so the result can be read as a string before the
  // error is noticed.
  CHECK_E(ts, "");
  return parameter->GetValue();
}

void SetStringConfigVar_E(ThreadStruct &ts, const char *name, long index, const char *text) {
  ConfigString *parameter = ParameterOf<ConfigString>(ts, name, index);
  // Leaves before SetValue when no matching parameter was found, so a failed call changes no
  // option.
  CHECK_E_VOID(ts);
  parameter->SetValue(ts, text);
  CHECK_E_VOID(ts);
}
