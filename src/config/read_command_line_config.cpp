#include "config/read_command_line_config.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/option_index.h"
#include "config/preferences.h"
#include "config/read_config_file.h"
#include "config/web_rules.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/raise_with_params.h"
#include "core/smalloc.h"
#include "core/thread_struct.h"

sstring EscapeSpacesForWords(const sstring &text, bool plus) {
  std::string out;
  out.reserve(text.length());
  for (unsigned long i = 0; i < text.length(); i++) {
    char c = text[i];
    if (c == ' ') {
      out += "%20";
    } else if (c == '\r' && text[i + 1] == '\n') {
      out += "%0A";
      i++;
    } else if (c == '\\' && text[i + 1] == '"') {
      out += "%22";
      i++;
    } else if (c == '\\') {
      out += "%5c";
    } else if (c == '#') {
      out += "%23";
    } else if (c == '+' && plus) {
      out += "%2B";
    } else {
      out += c;
    }
  }
  return sstring(out.c_str(), out.size());
}

sstring EscapeSpaces_E(ThreadStruct &, const sstring &text, bool escapePlus) {
  return EscapeSpacesForWords(text, escapePlus);
}

namespace {

void FreeWords(GlobalsStruct &g) {
  for (char *&word : g.commandLineWords) {
    quarvel_free(word);
    word = nullptr;
  }
  g.commandLineWordCount = 0;
}

char *HeapCopy(ThreadStruct &ts, const sstring &text) {
  char *copy =
      static_cast<char *>(quarvel_malloc_E(ts, text.length() + 1, "processing command line arguments"));
  if (copy) std::memcpy(copy, text.c_str(), text.length() + 1);
  return copy;
}

void StoreWord(ThreadStruct &ts, GlobalsStruct &g, const sstring &text) {
  if (g.commandLineWordCount >= kMaxCommandLineWords) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_TOO_MANY_COMMAND_LINE_WORDS}",
                       sstring(std::to_string(kMaxCommandLineWords).c_str()));
    return;
  }
  char *copy = HeapCopy(ts, text);
  CHECK_E_VOID(ts);
  g.commandLineWords[g.commandLineWordCount++] = copy;
}

// Collects the run's words: the arguments, then (for a run with at most one
// argument) the query string, each cut at "+".
void CollectWords(ThreadStruct &ts, GlobalsStruct &g) {
  FreeWords(g);
  for (long i = 0; i <= g.processArgumentCount; i++) {
    sstring word;
    if (i < g.processArgumentCount) {
      word = g.processArguments && g.processArguments[i] ? g.processArguments[i] : "";
    } else if (g.processArgumentCount < 2 && !g.queryString.empty()) {
      word = g.queryString;
    } else {
      break;
    }
    word.ReplaceAll_E(ts, "\\*", "*");
    CHECK_E_VOID(ts);
    word = EscapeSpacesForWords(word, false);
    long start = 0;
    for (;;) {
      long plus = word.find('+', static_cast<unsigned long>(start));
      if (plus < 0) break;
      StoreWord(ts, g,
                word.substr(static_cast<unsigned long>(start), static_cast<unsigned long>(plus - start)));
      CHECK_E_VOID(ts);
      start = plus + 1;
    }
    StoreWord(ts, g, word.substr(static_cast<unsigned long>(start)));
    CHECK_E_VOID(ts);
  }
}

// The words of a command-line run: each argument whole, one value whatever
// it holds (blanks, quotes, "#", "+" and "%" included).
void CollectArguments(ThreadStruct &ts, GlobalsStruct &g) {
  FreeWords(g);
  for (long i = 0; i < g.processArgumentCount; i++) {
    const char *argument = g.processArguments && g.processArguments[i] ? g.processArguments[i] : "";
    StoreWord(ts, g, argument);
    CHECK_E_VOID(ts);
  }
}

// The arguments as configuration text, each written as one word that reads
// back as exactly the argument.
sstring ArgumentsAsConfigText(ThreadStruct &ts, GlobalsStruct &g) {
  sstring text;
  for (long i = 1; i < g.commandLineWordCount; i++) {
    sstring word = EscapeForConfig_E(ts, g.commandLineWords[i] ? g.commandLineWords[i] : "");
    CHECK_E(ts, sstring());
    text += word;
    text += " ";
  }
  return text;
}

sstring Word(GlobalsStruct &g, long i) {
  return i < g.commandLineWordCount && g.commandLineWords[i] ? sstring(g.commandLineWords[i]) : sstring();
}

void ReplaceWord(ThreadStruct &ts, GlobalsStruct &g, long i, const sstring &text) {
  char *copy = HeapCopy(ts, text);
  CHECK_E_VOID(ts);
  quarvel_free(g.commandLineWords[i]);
  g.commandLineWords[i] = copy;
}

void CopyConfigToGlobals_E(ThreadStruct &ts) {
  REQUIRE_CONFIG_HOOK_VOID(ts, CopyConfigToGlobals_E, "the option catalogue");
  configHooks.CopyConfigToGlobals_E(ts);
  CHECK_E_VOID(ts);
}

bool OptionOn(ThreadStruct &ts, const char *name) {
  if (!CommandExists_E(ts, name)) return false;
  return GetBoolConfigVar_E(ts, name, 0) != 0;
}

sstring TextOptionValue(ThreadStruct &ts, const char *name) {
  if (!CommandExists_E(ts, name)) return sstring();
  return GetStringConfigVar_E(ts, name, 0);
}

// "rfcf" and the checked profile name, as one word, then more.
sstring IncludeText(ThreadStruct &ts, const sstring &name, const char *more) {
  sstring word = EscapeForConfig_E(ts, name);
  CHECK_E(ts, sstring());
  return "rfcf " + word + more;
}

void ReadExpandedSessionPaths_E(ThreadStruct &ts, bool fromWeb, const sstring &add, bool adding,
                                const sstring &remove, bool removing) {
  // The values come from the request: the web rules judge the text.
  WebRulesScope scope(fromWeb);
  if (adding) {
    sstring value =
        EscapeForConfig_E(ts, AddExpandedSessionPath(TextOptionValue(ts, "expanded_session_paths"), add));
    CHECK_E_VOID(ts);
    ReadConfigString_E(ts, "esp " + value, "(adding to esp)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
  }
  if (removing) {
    sstring current = TextOptionValue(ts, "expanded_session_paths");
    sstring remaining = RemoveExpandedSessionPath(current, remove);
    if (remaining != current) {
      sstring value = EscapeForConfig_E(ts, remaining);
      CHECK_E_VOID(ts);
      if (!value.startsWith('"')) value = "\"" + value + "\"";
      ReadConfigString_E(ts, "esp " + value, "(removing from esp)", ConfigTypeInternal);
      CHECK_E_VOID(ts);
    }
  }
}

// The page words of the web road; true when one was handled (its page
// ends the request).
bool HandlePageWords(ThreadStruct &ts, GlobalsStruct &g) {
  long count = g.commandLineWordCount;
  sstring first = Word(g, 1);
  if (first == "open" && count == 3) {
    // Opening a profile is the administrator's: anyone else gets the login
    // page before the name is looked at, so it tells nobody whether such a
    // profile exists.
    if (configHooks.AuthenticateAdministrator_E) {
      configHooks.AuthenticateAdministrator_E(ts);
      CHECK_E(ts, true);
    }
    sstring name = Word(g, 2);
    name.StripQuotes();
    sstring checked = CheckedConfigPathname_E(ts, name);
    CHECK_E(ts, true);
    sstring text = IncludeText(ts, checked, "");
    CHECK_E(ts, true);
    ReadConfigString_E(ts, text, "opening configuration", ConfigTypeCommandLine);
    CHECK_E(ts, true);
    REQUIRE_CONFIG_HOOK(ts, GenerateMainConfigPage_E, "the administration pages", true);
    configHooks.GenerateMainConfigPage_E(ts);
    CHECK_E(ts, true);
    return true;
  }
  struct MenuWord {
    const char *word;
    long minimum, maximum;
    bool limited;
  };
  const MenuWord menus[] = {{"user", 2, 3, true},
                            {"menu", 2, 2, true},
                            {"oldmainmenu", 2, 2, false},
                            {"mainmenu", 2, 2, false},
                            {"admin", 2, 2, false}};
  for (const MenuWord &menu : menus) {
    if (first == menu.word && count >= menu.minimum && count <= menu.maximum) {
      REQUIRE_CONFIG_HOOK(ts, MainMenu_E, "the administration pages", true);
      configHooks.MainMenu_E(ts, menu.limited);
      CHECK_E(ts, true);
      return true;
    }
  }
  if (first == "logout" && (count == 2 || count == 3)) {
    REQUIRE_CONFIG_HOOK(ts, LogOut_E, "the administration pages", true);
    configHooks.LogOut_E(ts);
    CHECK_E(ts, true);
    // A logout followed by a profile name goes on as the view of that
    // profile (the logout made the words "view" and the name).
    return false;
  }
  if ((first == "browse" || first == "open") && count == 2) {
    REQUIRE_CONFIG_HOOK(ts, StartupBrowse_E, "the administration pages", true);
    configHooks.StartupBrowse_E(ts, false);
    CHECK_E(ts, true);
    return true;
  }
  return false;
}

void ReadWebWords_E(ThreadStruct &ts, GlobalsStruct &g) {
  WebRequestScope request;
  // A request starts without the missing profile of an earlier one.
  TakeMissingProfileOfRequest();
  g.browserIsMSIE = g.userAgent.contains("MSIE");
  g.browserIsMac = g.userAgent.contains("Mac");

  if (g.commandLineWordCount == 3 && Word(g, 1) == "ho") {
    sstring topic = Word(g, 2);
    ts.config->help_on = topic;
    REQUIRE_CONFIG_HOOK_VOID(ts, SetupDirectoryWords_E, "the message dictionary");
    configHooks.SetupDirectoryWords_E(ts);
    CHECK_E_VOID(ts);
    REQUIRE_CONFIG_HOOK_VOID(ts, ShowHelpOn_E, "the help pages");
    configHooks.ShowHelpOn_E(ts, topic);
    CHECK_E_VOID(ts);
    RaiseNoErrorExit(ts);
    return;
  }
  REQUIRE_CONFIG_HOOK_VOID(ts, VerifyInfoDirectory_E, "the information directory check");
  configHooks.VerifyInfoDirectory_E(ts, true);
  CHECK_E_VOID(ts);

  g.maxRows = 0;
  g.changeSort = "";
  g.showViewElement = "";
  g.hideViewElement = "";
  sstring configText;
  sstring addToESP, removeFromESP;
  bool adding = false, removing = false;
  for (long i = 1; i < g.commandLineWordCount; i++) {
    sstring word = Word(g, i);
    // A word that would decode to a NUL would silently end there (a
    // profile name "a%00b" would name "a"): refused.
    if (word.contains("%00")) {
      RAISE_ERROR(ts, "{ERROR_NUL_IN_REQUEST}");
      return;
    }
    char *buffer = HeapCopy(ts, word);
    CHECK_E_VOID(ts);
    ConvertEscapeSequences(buffer);
    word = buffer;
    quarvel_free(buffer);
    if (word.contains(' ') && !word.startsWith('"')) word = "\"" + word + "\"";
    if (word.contains('\'') && !word.startsWith('"')) word = "\"" + word + "\"";
    ReplaceWord(ts, g, i, word);
    CHECK_E_VOID(ts);
    if (word.startsWith("addtoesp:")) {
      addToESP = word.substr(9);
      adding = true;
      g.anchorSessionPath = addToESP;
    } else if (word.startsWith("maxrows:")) {
      // A row count is a whole number a table can hold; anything else
      // would wrap and leave the table and its links without rows.
      const sstring count = word.substr(8);
      bool valid = !count.empty() && count.length() <= 10;
      for (unsigned long k = 0; valid && k < count.length(); k++) valid = count[k] >= '0' && count[k] <= '9';
      if (!valid || std::strtoll(count.c_str(), nullptr, 10) > 2147483647LL) {
        RAISE_ERROR_PARAMS(ts, "{ERROR_MAXROWS_OUT_OF_RANGE}", count);
        return;
      }
      g.maxRows = std::strtol(count.c_str(), nullptr, 10);
    } else if (word.startsWith("cgionly_changesort_")) {
      g.changeSort = word.substr(19);
    } else if (word.startsWith("cgionly_showviewelement_")) {
      g.showViewElement = word.substr(24);
    } else if (word.startsWith("cgionly_hideviewelement_")) {
      g.hideViewElement = word.substr(24);
    } else if (word.startsWith("removefromesp:")) {
      removeFromESP = word.substr(14);
      removing = true;
      g.anchorSessionPath = removeFromESP;
    } else {
      // The word is decoded once, here; its "%" are written "%25" so that
      // the tokeniser's decoding gives back exactly this word.
      sstring kept = word;
      kept.ReplaceAll_E(ts, "%", "%25");
      CHECK_E_VOID(ts);
      configText += kept;
      configText += " ";
    }
  }
  g.commandLineConfigText = configText;

  REQUIRE_CONFIG_HOOK_VOID(ts, VerifyServerDirectory_E, "the statistics server directory check");
  configHooks.VerifyServerDirectory_E(ts);
  CHECK_E_VOID(ts);
  // The request is authenticated before any of its configuration is read.
  REQUIRE_CONFIG_HOOK_VOID(ts, GetPassword_E, "the administrator password");
  configHooks.GetPassword_E(ts);
  CHECK_E_VOID(ts);

  bool pageShown = HandlePageWords(ts, g);
  CHECK_E_VOID(ts);
  if (pageShown) return;

  REQUIRE_CONFIG_HOOK_VOID(ts, VerifyDefaultConfig, "the default configuration check");
  configHooks.VerifyDefaultConfig(ts);
  CHECK_E_VOID(ts);

  bool viewHandled = false;
  if ((g.commandLineWordCount == 3 || g.commandLineWordCount == 4) && Word(g, 1) == "view") {
    sstring name = Word(g, 2);
    name.StripQuotes();
    if (name.empty()) {
      RAISE_ERROR(ts, "{ERROR_MUST_SPECIFY_CONFIG_ON_VIEW}");
      return;
    }
    sstring checked = CheckedConfigPathname_E(ts, name);
    CHECK_E_VOID(ts);
    sstring text = IncludeText(ts, checked, " cm vs");
    CHECK_E_VOID(ts);
    ReadConfigString_E(ts, text, "viewing stats", ConfigTypeCommandLine);
    CHECK_E_VOID(ts);
    if (g.commandLineWordCount == 4) g.pageItemName = Word(g, 3);
    CopyConfigToGlobals_E(ts);
    CHECK_E_VOID(ts);
    viewHandled = true;
  } else if (!configText.empty()) {
    // The text never passes through the text expander, so nothing in it
    // can act as a reference or directive, and its words are not decoded a
    // second time.
    ReadConfigString_E(ts, configText, "CGI command line", ConfigTypeCGI);
    CHECK_E_VOID(ts);
    CopyConfigToGlobals_E(ts);
    CHECK_E_VOID(ts);
  }

  if (OptionOn(ts, "server_side_include_mode")) return;
  CHECK_E_VOID(ts);
  if (GetLogAnalysisInfoDirectory().empty()) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  BuildServerDirectories_E(ts);
  CHECK_E_VOID(ts);

  ReadExpandedSessionPaths_E(ts, true, addToESP, adding, removeFromESP, removing);
  CHECK_E_VOID(ts);

  if (!viewHandled && g.commandLineWordCount == 1 && (g.passwordJustChosen || g.postedVariableCount == 0)) {
    CopyConfigToGlobals_E(ts);
    CHECK_E_VOID(ts);
    sstring mode = TextOptionValue(ts, "security_mode");
    CHECK_E_VOID(ts);
    REQUIRE_CONFIG_HOOK_VOID(ts, MainMenu_E, "the administration pages");
    configHooks.MainMenu_E(ts, mode != "browse_and_modify");
    CHECK_E_VOID(ts);
  }
}

sstring CGIVar(ThreadStruct &ts, const char *name) {
  if (hooks.GetCGIVar) return hooks.GetCGIVar(ts, name);
  if (!ts.globals || !ts.globals->cgiVariables) return sstring();
  auto found = ts.globals->cgiVariables->find(name);
  return found == ts.globals->cgiVariables->end() ? sstring() : found->second;
}

// The option that the text before any "-" of a form variable's base name
// names; null for none.
ConfigCommand *NamedOption(ThreadStruct &ts, const sstring &baseName) {
  long dash = baseName.find('-');
  sstring optionWord = dash < 0 ? baseName : baseName.substr(0, static_cast<unsigned long>(dash));
  if (optionWord.empty() || !ts.config || !ts.config->optionTable) return nullptr;
  const long slot = FindOptionSlot(*ts.config, optionWord);
  if (slot < 0 || slot >= static_cast<long>(ts.config->optionTable->size())) return nullptr;
  return (*ts.config->optionTable)[static_cast<size_t>(slot)];
}

// The number of values a form variable gives its option: the word after
// the "-" of the base name (an instance number) and then the value, or
// each of its numbered parts.  A structured option takes one value.
bool GivesEveryValue(ConfigCommand *command, const sstring &baseName, bool numbered, long count) {
  const unsigned long expected = command->GetVars().empty() ? 1 : command->GetVars().size();
  const long given = (baseName.find('-') >= 0 ? 1 : 0) + (numbered ? count : 1);
  return given > 0 && static_cast<unsigned long>(given) == expected;
}

// Whether the whole name is an option's long name or shortcut.
bool NamesOptionExactly(ThreadStruct &ts, const sstring &name) {
  if (!ts.config || !ts.config->optionTable) return false;
  for (ConfigCommand *command : *ts.config->optionTable) {
    if (command && command->NameMatches(name)) return true;
  }
  return false;
}

// The numbered-part layout of a form variable's name: base "_" part "_"
// word "_" count.  False for a plain name.
bool NumberedPart(const sstring &name, sstring &base, long &part, long &count) {
  long split = -1;
  for (unsigned long i = 0; i + 1 < name.length(); i++) {
    if (name[i] == '_' && std::isdigit(static_cast<unsigned char>(name[i + 1]))) {
      split = static_cast<long>(i);
      break;
    }
  }
  if (split < 0) return false;
  base = name.substr(0, static_cast<unsigned long>(split));
  long last = name.rfind('_');
  long second = last > 0 ? name.rfind("_", static_cast<unsigned long>(last - 1)) : -1;
  long third = second > 0 ? name.rfind("_", static_cast<unsigned long>(second - 1)) : -1;
  count = std::strtol(name.c_str() + last + 1, nullptr, 10);
  part = third >= 0 ? std::strtol(name.c_str() + third + 1, nullptr, 10) : 0;
  return true;
}

}  // namespace

bool ExpandedSessionPathOpen(const sstring &keys, const sstring &key) {
  if (key.empty()) return false;
  const sstring separator = kExpandedPathSeparator;
  sstring all = separator + keys;
  if (!all.endsWith(separator)) all += separator;
  return all.contains(separator + key + separator);
}

sstring AddExpandedSessionPath(const sstring &keys, const sstring &key) {
  if (key.empty()) return keys;
  const sstring separator = kExpandedPathSeparator;
  sstring result = keys;
  if (!result.empty() && !result.endsWith(separator)) result += separator;
  return result + key + separator;
}

sstring RemoveExpandedSessionPath(const sstring &keys, const sstring &key) {
  if (key.empty()) return keys;
  const sstring separator = kExpandedPathSeparator;
  sstring all = separator + keys;
  if (!all.endsWith(separator)) all += separator;
  const long at = all.find(separator + key + separator);
  if (at < 0) return keys;
  // The key and the separator after it go; the one before it stays.
  return all.substr(1, static_cast<unsigned long>(at)) +
         all.substr(static_cast<unsigned long>(at) + key.length() + 2);
}

void ReadCommandLineConfig_E(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  if (g.cgiRequest)
    CollectWords(ts, g);
  else
    CollectArguments(ts, g);
  CHECK_E_VOID(ts);

  if (g.cgiRequest) {
    ReadWebWords_E(ts, g);
    CHECK_E_VOID(ts);
  } else {
    sstring text = ArgumentsAsConfigText(ts, g);
    CHECK_E_VOID(ts);
    ReadConfigString_E(ts, text, "command line", ConfigTypeCommandLine);
    CHECK_E_VOID(ts);
    ReadDefaultConfig_E(ts);
    CHECK_E_VOID(ts);
    ReadConfigString_E(ts, text, "command line (2)", ConfigTypeCommandLine);
    CHECK_E_VOID(ts);
    CopyConfigToGlobals_E(ts);
    CHECK_E_VOID(ts);
  }
  g.startupRequest = !CGIVar(ts, "startup").empty();
}

sstring CommandLineInfoDirectory(ThreadStruct &ts) {
  GlobalsStruct &g = *ts.globals;
  sstring directory;
  // Read from the arguments themselves, which cannot fail: the directory is
  // known before anything could be reported into it.
  for (long i = 1; i + 1 < g.processArgumentCount; i++) {
    const char *word = g.processArguments[i];
    if (word && g.processArguments[i + 1] && IsInfoDirectoryWord(word)) directory = g.processArguments[++i];
  }
  (void)ts;
  return directory;
}

void AddCGIToConfig_E(ThreadStruct &ts, const sstring &name, const sstring &value) {
  GlobalsStruct &g = *ts.globals;
  // Only a name that names an option becomes configuration text, and only
  // as one word.
  for (unsigned long i = 0; i < name.length(); i++) {
    char c = name[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '#') {
      RAISE_ERROR_PARAMS(ts, "{ERROR_UNKNOWN_CONFIG_COMMAND}", name, "form");
      return;
    }
  }
  sstring base;
  long part = 0, count = 0;
  // A name that itself names an option (use_3d_graphs) is a plain name; an
  // instance's part (pcsc-3_1_of_3) is a numbered one.
  const bool numbered = !NamesOptionExactly(ts, name) && NumberedPart(name, base, part, count);
  if (!numbered) base = name;
  // A variable becomes exactly one option's value, with as many values as
  // that option has: parts of their own can never start another command.
  ConfigCommand *command = NamedOption(ts, base);
  if (!command || !GivesEveryValue(command, base, numbered, count)) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_UNKNOWN_CONFIG_COMMAND}", name, "form");
    return;
  }

  // The value, decoded once by the form parser, as one word that reads
  // back as exactly itself.
  sstring prepared = EscapeForConfig_E(ts, value);
  CHECK_E_VOID(ts);

  sstring finalValue = prepared;
  if (!numbered) {
    g.partialValueLastPart = 1;
  } else {
    if (!g.partialValueName.empty()) {
      if (base != g.partialValueName) {
        RAISE_ERROR_PARAMS(ts, "{ERROR_UNEXPECTED_VALUE_CGI}", g.partialValueName, base);
        return;
      }
      if (part != g.partialValueLastPart + 1) {
        RAISE_ERROR_PARAMS(ts, "{ERROR_OUT_OF_SEQUENCE}", name + value);
        return;
      }
    } else {
      if (part != 1) {
        RAISE_ERROR_PARAMS(ts, "{ERROR_OUT_OF_SEQUENCE}", name + value);
        return;
      }
      g.partialValueName = base;
    }
    g.partialValueLastPart = part;
    g.partialValue += " ";
    g.partialValue += prepared;
    if (part < count) return;
    finalValue = g.partialValue;
    g.partialValue = "";
    g.partialValueName = "";
  }

  sstring commandName = base;
  long dash = commandName.find('-');
  if (dash >= 0) commandName.setChar(static_cast<unsigned long>(dash), ' ');
  const sstring text = commandName + " " + (finalValue.empty() ? sstring("\"\"") : finalValue) + " ";
  g.formConfigText += text;
  g.formOptionTexts.emplace_back(base, text);
}
