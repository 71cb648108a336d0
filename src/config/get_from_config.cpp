/*
 * Walks a list of configuration words with a cursor and applies the commands it meets to the
 * active profile. Reconfigure_E deals with the "$" directives and the special file types, and
 * passes ordinary words to GetCommandFromConfig_E, which finds the option's slot, lets a clone
 * read the parameters and swaps the clone in. Handlers leave the cursor on the last word they
 * consumed, because the main loop makes the step to the next command. Errors are kept in ts and
 * tested after the calls that can raise them. Web text is also judged by the web rules, and the
 * path checks at the end decide which profiles it may name.
 */
#include "config/get_from_config.h"

#include <regex.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/obsolete_commands.h"
#include "config/option_index.h"
#include "config/read_config_file.h"
#include "config/web_rules.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"

namespace {

// The word after position, moving position onto it; false (position
// unchanged) at the end of the words.
bool Advance(ConfigTokenPos &position, ConfigTokenPos end) {
  // The step is taken before the comparison, so position must not already be at end when this is
  // called.
  ConfigTokenPos next = position;
  ++next;
  if (next == end) return false;
  position = next;
  return true;
}

// A registered hook takes precedence over the map in ts.globals. With neither, or for a name the
// map lacks, the result is the empty text.
sstring CGIVar(ThreadStruct &ts, const char *name) {
  if (hooks.GetCGIVar) return hooks.GetCGIVar(ts, name);
  if (!ts.globals || !ts.globals->cgiVariables) return sstring();
  auto found = ts.globals->cgiVariables->find(name);
  return found == ts.globals->cgiVariables->end() ? sstring() : found->second;
}

// GetCommandFromConfig_E drops changes to options of these categories unless the text is internal,
// from the command line or the defaults, or the exemption there applies.
bool IsGlobalCategory(ConfigCategory category) {
  return category >= 1 && category <= 3;
}

// The value "$if" compares: the option's first parameter as text.
sstring IfValue(ThreadStruct &ts, const char *name) {
  ConfigCommand *command = FindCommandFromName_E(ts, name);
  CHECK_E(ts, sstring());
  // An option without parameters compares as the empty text.
  if (command->GetVars().empty()) return sstring();
  ConfigVar *parameter = command->GetVars()[0];
  if (parameter->IsStringType()) return static_cast<ConfigString *>(parameter)->GetValue();
  // Parameters of other types have to be turned into text first, which can fail, and are marked as
  // used here.
  parameter->used = 1;
  const char *text = parameter->ValueAsText_E(ts, false);
  CHECK_E(ts, sstring());
  return text;
}

void RaiseCGIProtected(ThreadStruct &ts, ConfigCommand *command, const char *source) {
  RAISE_ERROR_PARAMS(ts, "{ERROR_CGI_PROTECTED}", command->GetName(), source ? source : "");
}

// "$if V == X": skips to the first following "$endif" when the option V does
// not hold X.
void HandleIf(ThreadStruct &ts, ConfigTokenPos &position, ConfigTokenPos end) {
  // The cursor starts on "$if" and three more words must follow: the option, "==" and the value.
  // When the condition holds, the cursor stays on the value and the main loop goes on with the
  // guarded words.
  if (!Advance(position, end)) {
    RAISE_ERROR(ts, "{ERROR_UNTERMINATED_IF}");
    return;
  }
  sstring variable = *position;
  if (!Advance(position, end)) {
    RAISE_ERROR(ts, "{ERROR_UNTERMINATED_IF}");
    return;
  }
  if (*position != "==") {
    RAISE_ERROR_PARAMS(ts, "{ERROR_ILLEGAL_IF_OPERATOR}", *position);
    return;
  }
  if (!Advance(position, end)) {
    RAISE_ERROR(ts, "{ERROR_UNTERMINATED_IF}");
    return;
  }
  sstring value = *position;
  // Tested before IfValue so that an unknown name gets a message that quotes it.
  if (!CommandExists_E(ts, variable.c_str())) {
    ts.errorStream << "Unknown variable \"" << InertText(variable) << "\" in $if construct";
    MarkError(ts);
    RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }
  sstring current = IfValue(ts, variable.c_str());
  CHECK_E_VOID(ts);
  // The value is recorded before the comparison decides anything, so the list gathers the levels
  // named in conditions whether or not they hold.
  if (ts.globals && ts.globals->detailLevels && variable == "detail_level")
    ts.globals->detailLevels->push_back(value);
  if (value == current) return;
  // Skipped words are not interpreted, so an inner "$if" is passed over like any other word. A
  // missing "$endif" is reported only for a condition that fails, because one that holds has
  // already returned.
  while (Advance(position, end)) {
    if (*position == "$endif") return;
  }
  RAISE_ERROR(ts, "{ERROR_UNTERMINATED_IF}");
}

// Takes three words, starting with the one under the cursor: the name, a substring and a POSIX
// extended regular expression.
void HandleSearchEngine(ThreadStruct &ts, ConfigTokenPos &position, ConfigTokenPos end) {
  sstring name = *position;
  if (!Advance(position, end)) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_MISSING_SEARCH_ENGINE_REGEXP}", name);
    return;
  }
  sstring substring = *position;
  if (!Advance(position, end)) {
    RAISE_ERROR_PARAMS(ts, "{ERROR_MISSING_SEARCH_ENGINE_REGEXP}", name);
    return;
  }
  sstring expressionText = *position;
  // Tested before the allocation, so that leaving here has nothing to free.
  REQUIRE_CONFIG_HOOK_VOID(ts, AddSearchEngine_E, "the search-engine list");
  regex_t *expression = new regex_t;
  int failed;
  {
    // The lock covers only the compilation. It is released before an error is raised or the hook
    // is called, so neither runs while holding it.
    MutexLockHolder hold(ts, regexpLock);
    failed = regcomp(expression, expressionText.c_str(), REG_EXTENDED);
  }
  // A failed regcomp leaves no compiled expression behind, so the object is deleted without
  // regfree. On success the hook receives the pointer and this function does not free it.
  if (failed) {
    delete expression;
    RAISE_ERROR_PARAMS(ts, "{ERROR_COMPILING_SEARCH_ENGINE_REGEXP}", name, expressionText);
    return;
  }
  configHooks.AddSearchEngine_E(ts, name, substring, expression, expressionText);
  CHECK_E_VOID(ts);
}

// Spiders and worms share one layout, a name followed by a substring. The flag selects the message
// and the list that receives the pair.
void HandlePair(ThreadStruct &ts, ConfigTokenPos &position, ConfigTokenPos end, bool spider) {
  sstring name = *position;
  if (!Advance(position, end)) {
    RAISE_ERROR_PARAMS(ts, spider ? "{ERROR_MISSING_SPIDER_SUBSTRING}" : "{ERROR_MISSING_WORM_SUBSTRING}",
                       name);
    return;
  }
  if (spider) {
    REQUIRE_CONFIG_HOOK_VOID(ts, AddSpider_E, "the spider list");
    configHooks.AddSpider_E(ts, name, *position);
  } else {
    REQUIRE_CONFIG_HOOK_VOID(ts, AddWorm_E, "the worm list");
    configHooks.AddWorm_E(ts, name, *position);
  }
  CHECK_E_VOID(ts);
}

// The star needs its own case because strtol would turn it into 0, which is also a real hour and
// minute.
long ScheduleNumber(const sstring &word) {
  if (word == "*") return -1;
  return std::strtol(word.c_str(), nullptr, 10);
}

// The word under the cursor opens the entry and is not examined. Seven words must follow it, then
// the expansion word, and one word of extra options may come last.
void HandleScheduleEntry(ThreadStruct &ts, ConfigTokenPos &position, ConfigTokenPos end) {
  ScheduleEntryWords entry;
  sstring *texts[] = {&entry.configuration, &entry.action};
  for (sstring *text : texts) {
    if (!Advance(position, end)) {
      RAISE_ERROR(ts, "{ERROR_UNEXPECTED_SCHEDULE_FILE_END}");
      return;
    }
    *text = *position;
  }
  // The order of this array is the order of the words in the text. After the configuration and
  // action, the words "* * * 2 30" give month, weekday and day of month -1, hour 2 and minute 30.
  long *numbers[] = {&entry.month, &entry.weekday, &entry.dayOfMonth, &entry.hour, &entry.minute};
  for (long *number : numbers) {
    if (!Advance(position, end)) {
      RAISE_ERROR(ts, "{ERROR_UNEXPECTED_SCHEDULE_FILE_END}");
      return;
    }
    *number = ScheduleNumber(*position);
  }
  if (!Advance(position, end)) {
    RAISE_ERROR(ts, "{ERROR_UNEXPECTED_SCHEDULE_FILE_END}");
    return;
  }
  // The word is required, but any text other than "expanded" simply gives false.
  entry.expanded = *position == "expanded";
  // Looks ahead with a second cursor, because the extra options are optional. If the next word is
  // "scheduled" it opens another entry, and position must stay put so that the main loop steps
  // onto it.
  ConfigTokenPos next = position;
  if (Advance(next, end) && *next != "scheduled") {
    position = next;
    entry.extraOptions = *position;
  }
  REQUIRE_CONFIG_HOOK_VOID(ts, AddScheduledItem_E, "the scheduler");
  configHooks.AddScheduledItem_E(ts, entry);
  CHECK_E_VOID(ts);
}

// The words "rfcf" and "laid" of command-line and query-string text.
bool IsWord(const sstring &word, const char *shortcut, const char *longName) {
  // Drops one dash at most: "-rfcf" matches, "--rfcf" does not.
  const char *w = word.c_str();
  if (*w == '-') w++;
  return std::strcmp(w, shortcut) == 0 || std::strcmp(w, longName) == 0;
}

// Reads the profile that an rfcf word names, at once.
void IncludeConfigFile(ThreadStruct &ts, sstring name, ConfigurationType type) {
  // The length test keeps a lone quotation mark, which both starts and ends with one, from being
  // cut to a negative length.
  if (type == ConfigTypeCGI && name.length() >= 2 && name.startsWith('"') && name.endsWith('"'))
    name = name.substr(1, name.length() - 2);
  // An active web request brings in the check even when the text itself is not of the CGI type.
  // The path that was checked is the one handed on for reading, with the name as given beside it.
  if (type == ConfigTypeCGI || WebRequestActive()) {
    // The tokeniser's decoding was the name's last; it is checked now and
    // never decoded again.
    sstring path = CheckedConfigPathname_E(ts, name);
    CHECK_E_VOID(ts);
    ReadCheckedConfigFile_E(ts, path, name, ConfigTypeFile);
    CHECK_E_VOID(ts);
    return;
  }
  ReadConfigFile_E(ts, name, ConfigTypeFile);
  CHECK_E_VOID(ts);
}

void ConvertOlderLayout_E(ThreadStruct &ts) {
  // The conversion's own text is the program's, not the reader's.
  WebRulesScope programText(false);
  // The steps run in a fixed order: log fields and their indexes, then the database, its fields
  // and the default views, and last the conversion text. An error ends the sequence, leaving the
  // earlier steps done.
  REQUIRE_CONFIG_HOOK_VOID(ts, SetupDerivedLogFields_E, "the derived log fields");
  configHooks.SetupDerivedLogFields_E(ts);
  CHECK_E_VOID(ts);
  REQUIRE_CONFIG_HOOK_VOID(ts, ComputeSubindexing_E, "the log field indexes");
  configHooks.ComputeSubindexing_E(ts);
  CHECK_E_VOID(ts);
  // Without a database or without the hook that could tell, the database counts as not initialized
  // and is set up here.
  bool initialized = ts.globals && ts.globals->databaseInfo && configHooks.DatabaseInitialized &&
                     configHooks.DatabaseInitialized(ts.globals->databaseInfo);
  if (!initialized) {
    REQUIRE_CONFIG_HOOK_VOID(ts, InitializeDatabase_E, "the statistics database");
    configHooks.InitializeDatabase_E(ts);
    CHECK_E_VOID(ts);
  }
  REQUIRE_CONFIG_HOOK_VOID(ts, SetupDatabaseFields_E, "the database fields");
  configHooks.SetupDatabaseFields_E(ts);
  CHECK_E_VOID(ts);
  REQUIRE_CONFIG_HOOK_VOID(ts, SetViewDefaults_E, "the default views");
  configHooks.SetViewDefaults_E(ts);
  CHECK_E_VOID(ts);
  // The remaining settings are written as configuration text and read like any other. For
  // "ApacheExtended" more words are appended, and their leading blank keeps them apart from the
  // first command.
  sstring text = "cv f ";
  if (CommandExists_E(ts, "log_file_format")) {
    sstring format = IfValue(ts, "log_file_format");
    CHECK_E_VOID(ts);
    if (format == "ApacheExtended") text += " ldf dd/mmm/yyyy:hh:mm:ss ltf dd/mmm/yyyy:hh:mm:ss tbaq t ";
  }
  ReadConfigString_E(ts, text, "Setting v5 conversion options", ConfigTypeInternal);
  CHECK_E_VOID(ts);
}

// Reads one structured option through its registered reader.
// When the words after position are exactly the empty value of the
// structured option (no log sources, no cross-reference groups, no views),
// moves position onto the last of them and returns true.
bool ConsumeEmptyStructuredValue(const char *shortcut, ConfigTokenPos &position, ConfigTokenPos end) {
  struct EmptyValue {
    const char *shortcut;
    std::initializer_list<const char *> words;
  };
  // Words that must follow the option, in this order. For "vi standard view_end" the cursor moves
  // from "vi" over "standard" to "view_end", while "lsu" needs one empty word after it.
  static const EmptyValue emptyValues[] = {
      {"lsu", {""}},
      {"crg", {"xref_groups_end"}},
      {"vi", {"standard", "view_end"}},
  };
  for (const EmptyValue &value : emptyValues) {
    if (strcmp(value.shortcut, shortcut) != 0) continue;
    // The comparison moves a copy, so a partial match such as "vi standard" followed by something
    // else leaves position where it was.
    ConfigTokenPos cursor = position;
    for (const char *word : value.words) {
      if (cursor == end || ++cursor == end || strcmp(cursor->c_str(), word) != 0) return false;
    }
    position = cursor;
    return true;
  }
  return false;
}

void ReadStructuredOption(ThreadStruct &ts, ConfigCommand *entry, ConfigTokenPos &position,
                          const char *source, ConfigTokenPos end, ConfigurationType type) {
  // The entry is judged before any of its words are read, since a structured reader works on the
  // entry itself and not on a clone that could be thrown away.
  WebRuleVerdict verdict = WebRulesActive() ? JudgeWebCommand(ts, entry) : WebRuleAccept;
  if (verdict == WebRuleRefuse) {
    RaiseCGIProtected(ts, entry, source);
    return;
  }
  StructuredOptionReader reader = StructuredReaderFor(entry->GetShortcut());
  if (!reader) {
    // The built-in defaults give some structured options their empty value;
    // that needs no reader, since a profile's lists start empty.
    if (ConsumeEmptyStructuredValue(entry->GetShortcut(), position, end)) return;
    RaiseHookMissing(ts, (sstring("reading the option ") + entry->GetName()).c_str(), __FILE__, __LINE__);
    return;
  }
  // Only the reader knows where the option's words end, so an option to
  // leave as it was is read all the same and then given back its value.
  sstring kept;
  // The text has to be taken before the reader runs, because the reader may change the entry.
  if (verdict == WebRuleLeaveAlone) {
    kept = entry->AsConfigText_E(ts, true, false);
    CHECK_E_VOID(ts);
  }
  reader(ts, entry, position, source, end, type);
  CHECK_E_VOID(ts);
  if (verdict == WebRuleLeaveAlone) {
    // The web rules are switched off for the restoring text. Otherwise it would be judged like the
    // request, and the old value might not be put back.
    WebRulesScope programText(false);
    ReadConfigString_E(ts, kept, "(option left as it was)", ConfigTypeInternal);
    CHECK_E_VOID(ts);
  }
}

// get_hits: the word is read as text; a boolean word (or the empty word)
// sets the flag, any other word changes nothing.
void ReadGetHits(ThreadStruct &ts, ConfigCommand *copy, const char *source, ConfigTokenPos &position,
                 ConfigTokenPos end) {
  // Reading into a temporary text parameter moves the cursor just as for any text option, whatever
  // the word turns out to be.
  ConfigString word(ts, "");
  CHECK_E_VOID(ts);
  word.GetFromConfig_E(ts, copy, source, 1, position, end);
  CHECK_E_VOID(ts);
  if (copy->GetVars().empty()) return;
  ConfigBool *flag = dynamic_cast<ConfigBool *>(copy->GetVars()[0]);
  if (!flag) return;
  // A null value is treated as the empty word and therefore sets the flag to false.
  sstring text = word.value ? word.value : "";
  if (EqualNocase(text, "true") || EqualNocase(text, "t"))
    flag->SetValue(ts, true);
  else if (EqualNocase(text, "false") || EqualNocase(text, "f") || text.empty())
    flag->SetValue(ts, false);
}

// A configuration name that web text records in read_from_config_file is
// checked like one it includes; nothing decodes it again.
void CheckRecordedConfigName(ThreadStruct &ts, ConfigCommand *copy) {
  // The quotation marks are stripped from a local name only, so the copy keeps its text as
  // written. The path that the check returns is not used; a refusal shows in the error state of
  // ts.
  if (copy->GetVars().empty() || !copy->GetVars()[0]->IsStringType()) return;
  sstring name = static_cast<ConfigString *>(copy->GetVars()[0])->value;
  name.StripQuotes();
  CheckedConfigPathname_E(ts, name);
  CHECK_E_VOID(ts);
}

}  // namespace

void Reconfigure_E(ThreadStruct &ts, ConfigTokenList &tokens, const char *source, ConfigurationType type) {
  // Web text is read under the web rules, and so is everything read again
  // from it, under the rules of what it was read from.
  WebRulesScope scope(WebRulesActive()            ? CurrentWebRules()
                      : type == ConfigTypeCGI     ? WebRules::requestText
                      : type == ConfigTypeCGIForm ? WebRules::formText
                                                  : WebRules::none);
  // Cleared first, so that the test after the loop sees only a request made since this point.
  ts.config->v5ConversionNeeded = 0;
  // The entries belong to one log format text, so those of an earlier text must go before the new
  // words are read.
  if ((type == ConfigTypeLogFormatList || type == ConfigTypeLogFormat) && ts.globals &&
      ts.globals->notSupported)
    ts.globals->notSupported->clear();

  ConfigTokenPos end = tokens.end();
  // A reader of another subsystem may leave the cursor at the end of the
  // words; the loop stops there instead of stepping past it.
  for (ConfigTokenPos position = tokens.begin(); position != end;
       position = position == end ? end : ++position) {
    const sstring &word = *position;
    // The directives are handled before the switch on type, so they work in the special files too,
    // and these words cannot serve as names at the start of a statement there.
    if (word == "$notsupported") {
      if (!Advance(position, end)) {
        RAISE_ERROR(ts, "{ERROR_UNTERMINATED_IF}");
        return;
      }
      if (ts.globals && ts.globals->notSupported) (*ts.globals->notSupported)[*position] = "true";
      continue;
    }
    if (word == "$if") {
      HandleIf(ts, position, end);
      CHECK_E_VOID(ts);
      continue;
    }
    // Met after a condition that held; for one that failed, HandleIf has already moved onto the
    // "$endif". The word has no effect of its own.
    if (word == "$endif") continue;

    // Inside this switch "continue" goes on with the word loop, so the special file types do not
    // reach the option code below. Only the default case breaks out to it.
    switch (type) {
      case ConfigTypeLanguageModule:
      case ConfigTypeDatabaseInfo: {
        // The list keeps its words in place while the cursor moves on.
        const sstring &name = word;
        if (!Advance(position, end)) {
          RAISE_ERROR_PARAMS(ts,
                             type == ConfigTypeLanguageModule ? "{ERROR_EXPECTED_LANG_MOD_VALUE}"
                                                              : "{ERROR_EXPECTED_DATABASE_INFO_VALUE}",
                             name);
          return;
        }
        if (type == ConfigTypeLanguageModule) {
          REQUIRE_CONFIG_HOOK_VOID(ts, SetLanguageModuleGlobalVariable_E, "the message dictionary");
          configHooks.SetLanguageModuleGlobalVariable_E(ts, name, *position);
        } else {
          REQUIRE_CONFIG_HOOK_VOID(ts, SetDatabaseInfoParam_E, "the statistics database");
          configHooks.SetDatabaseInfoParam_E(ts, name, *position);
        }
        CHECK_E_VOID(ts);
        continue;
      }
      case ConfigTypeRewriteRules:
        REQUIRE_CONFIG_HOOK_VOID(ts, ReadRewriteRule_E, "the rewrite rules");
        configHooks.ReadRewriteRule_E(ts, tokens, position, source);
        CHECK_E_VOID(ts);
        continue;
      case ConfigTypeSearchEngines:
        HandleSearchEngine(ts, position, end);
        CHECK_E_VOID(ts);
        continue;
      case ConfigTypeSpiders:
      case ConfigTypeWorms:
        HandlePair(ts, position, end, type == ConfigTypeSpiders);
        CHECK_E_VOID(ts);
        continue;
      case ConfigTypeSchedule:
        HandleScheduleEntry(ts, position, end);
        CHECK_E_VOID(ts);
        continue;
      default:
        break;
    }

    ts.config->copiedToGlobals = 0;
    if ((type == ConfigTypeCommandLine || type == ConfigTypeCGI) &&
        IsWord(word, "rfcf", "read_from_config_file")) {
      // A second cursor looks ahead, leaving position on the option word for
      // GetCommandFromConfig_E. The named profile is read completely at this point, so words that
      // follow on the command line or in the query override what it sets.
      ConfigTokenPos nameWord = position;
      if (!Advance(nameWord, end)) {
        ts.errorStream << "Unexpected end of configuration";
        MarkError(ts);
        RegisterInitialErrorLocationF(ts, __FILE__, __LINE__);
        return;
      }
      IncludeConfigFile(ts, *nameWord, type);
      CHECK_E_VOID(ts);
      // The option itself records the name in the next step.
    } else if (type == ConfigTypeCommandLine && IsInfoDirectoryWord(word)) {
      // The directory must take effect before later words are read, since paths are built from it.
      // A missing directory word is not reported here but left to the option's own reading below.
      ConfigTokenPos directory = position;
      if (Advance(directory, end)) {
        SetLogAnalysisInfoDirectory(*directory);
        if (ts.globals) ts.globals->infoDirectoryGiven = true;
      }
    }
    GetCommandFromConfig_E(ts, position, source, end, type);
    CHECK_E_VOID(ts);
  }

  // The conversion waits until all words have been read, because it depends on options such as
  // log_file_format that may stand anywhere in the text.
  if (ts.config->v5ConversionNeeded) {
    ConvertOlderLayout_E(ts);
    CHECK_E_VOID(ts);
  }
}

bool IsInfoDirectoryWord(const sstring &word) {
  return IsWord(word, "laid", "log_analysis_info_directory");
}

void GetCommandFromConfig_E(ThreadStruct &ts, ConfigTokenPos &position, const char *source,
                            ConfigTokenPos end, ConfigurationType type) {
  // A copy is kept because the obsolete-command handler moves position, while the error message
  // needs the original word.
  const sstring word = *position;
  std::vector<ConfigCommand *> *table = ts.config->optionTable;
  long found = FindOptionSlot(*ts.config, word);
  if (found < 0) {
    // The handler also returns true for a known name whose value was missing, so the error state
    // is tested before the result.
    bool handled = HandleObsoleteCommand_E(ts, position, source, end, type);
    CHECK_E_VOID(ts);
    if (!handled) RAISE_ERROR_PARAMS(ts, "{ERROR_UNKNOWN_CONFIG_COMMAND}", word, source ? source : "");
    return;
  }
  ConfigCommand *entry = (*table)[found];
  const char *shortcut = entry->GetShortcut();
  // These options span a varying number of words, so they bypass the one-word-per-parameter
  // reading below and go to registered readers.
  const char *structured[] = {"lf", "lpf", "dfi", "crg", "lsu", "lfi", "vi"};
  for (const char *s : structured) {
    if (std::strcmp(shortcut, s) == 0) {
      ReadStructuredOption(ts, entry, position, source, end, type);
      CHECK_E_VOID(ts);
      return;
    }
  }

  // The parameters are read into a clone, so a failure halfway leaves the entry in the table as it
  // was.
  ConfigCommand *copy = entry->Clone(ts);
  CHECK_E_VOID(ts);
  const bool isGetHits = std::strcmp(shortcut, "gh") == 0;
  const bool isFont = std::strcmp(shortcut, "sf") == 0;
  if (isGetHits) {
    ReadGetHits(ts, copy, source, position, end);
  } else {
    std::vector<ConfigVar *> &vars = copy->GetVars();
    // Parameters are read in table order and numbered from 1. An error ends the loop, and the
    // clone is freed in the one place below.
    for (size_t i = 0; i < vars.size() && !ts.errorOccurred; i++) {
      vars[i]->GetFromConfig_E(ts, copy, source, static_cast<long>(i + 1), position, end);
      if (ts.errorOccurred) break;
      if (isFont) {
        StatisticsFontStore store = RegisteredStatisticsFontStore();
        if (!store) {
          RaiseHookMissing(ts, "reading statistics fonts", __FILE__, __LINE__);
          break;
        }
        store(ts, copy, source, type);
      }
    }
  }
  if (ts.errorOccurred) {
    delete copy;
    RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
    return;
  }

  // The slot to fill: a slice colour goes to the instance of its slice
  // number, or is appended.
  long slot = found;
  if (copy->GetCommandType() == kPieChartSliceColorCommandType) {
    slot = -1;
    // The first parameter is the slice number. A colour for slice 3 replaces the active instance
    // whose first parameter is 3, and if there is none the clone becomes a new instance.
    long slice = copy->GetVars().empty() ? 0 : copy->GetVars()[0]->Value();
    for (size_t i = 0; i < table->size(); i++) {
      ConfigCommand *candidate = (*table)[i];
      if (candidate && candidate->IsActive() &&
          candidate->GetCommandType() == kPieChartSliceColorCommandType && !candidate->GetVars().empty() &&
          candidate->GetVars()[0]->Value() == slice) {
        slot = static_cast<long>(i);
        break;
      }
    }
    if (slot < 0) {
      // Appending returns before the web rule test further down, so the verdict has to be asked
      // for here as well. A copy that is not accepted is dropped without an error.
      if (WebRulesActive() && JudgeWebCommand(ts, copy) != WebRuleAccept) {
        delete copy;
        return;
      }
      // The copy is handed over to the table, so it is not deleted on this path.
      AddConfigCommand(ts, copy);
      return;
    }
  }

  ConfigCommand *old = (*table)[slot];
  // An unchanged value ends here, before the checks below, so web text that merely repeats the
  // current value of a protected option raises no error.
  if (old->SameInstance(copy)) {
    delete copy;
    return;
  }
  // Such a change is dropped without an error: a profile file that sets an option of category 2,
  // for example, is read on as if the command were not there. The exemption needs both one of the
  // two interview pages and the consent of ReaderIsTrusted.
  if (type != ConfigTypeInternal && type != ConfigTypeCommandLine && type != ConfigTypeDefaults &&
      IsGlobalCategory(copy->GetCategory())) {
    sstring interview = CGIVar(ts, "i");
    bool exempt = (interview == "preferences" || interview == "chooseserverdir") && ReaderIsTrusted(ts);
    if (!exempt) {
      delete copy;
      return;
    }
  }
  // Unlike the structured options, the clone is judged with its new values in place. A refusal
  // raises an error, while an option to leave alone is discarded quietly; either way the table
  // keeps the old entry.
  if (WebRulesActive()) {
    WebRuleVerdict verdict = JudgeWebCommand(ts, copy);
    if (verdict == WebRuleRefuse) RaiseCGIProtected(ts, copy, source);
    if (verdict == WebRuleAccept && std::strcmp(copy->GetName(), "read_from_config_file") == 0)
      CheckRecordedConfigName(ts, copy);
    if (verdict != WebRuleAccept || ts.errorOccurred) {
      delete copy;
      if (ts.errorOccurred) RegisterCatchErrorLocationF(ts, __FILE__, __LINE__);
      return;
    }
  }
  // The old entry goes only after every check has passed, and its slot is refilled at once.
  // Pointers to the old command, including entry when the slot is the one found first, are invalid
  // from here on.
  delete old;
  (*table)[slot] = copy;
}

namespace {

// Whether path lies strictly inside directory once every link of both is
// resolved; canonical receives the resolved path.
bool CanonicallyInside(const sstring &directory, const sstring &path, sstring &canonical) {
  // weakly_canonical resolves the part of a path that exists and normalises the rest, so the file
  // itself need not exist. The error_code form reports failures without throwing, and a failure
  // counts as outside.
  std::error_code error;
  std::filesystem::path base = std::filesystem::weakly_canonical(std::string(directory.c_str()), error);
  if (error) return false;
  std::filesystem::path target = std::filesystem::weakly_canonical(std::string(path.c_str()), error);
  if (error) return false;
  // The added slash keeps sibling names out: "/a/ConfigsOld/x" begins with "/a/Configs" but not
  // with "/a/Configs/". The directory itself does not count as inside either.
  std::string baseText = base.string() + "/";
  std::string targetText = target.string();
  if (targetText.compare(0, baseText.size(), baseText) != 0 || targetText.size() == baseText.size())
    return false;
  canonical = targetText.c_str();
  return true;
}

}  // namespace

// The parts are joined without a separator, so the information directory's text has to end with
// one: "/data/info/" and "TempConfigs/x" give "/data/info/TempConfigs/x".
sstring ConfigPathOfReference(const sstring &name) {
  return name.startsWith("TempConfigs/") ? GetLogAnalysisInfoDirectory() + name : name;
}

sstring CheckedConfigPathname_E(ThreadStruct &ts, const sstring &name) {
  auto refuse = [&ts]() {
    RAISE_ERROR(ts, "{ERROR_DIR_DIVIDER_IN_CGI}");
    return sstring();
  };
  // These forms are refused on the name as given, before any path is built from it or looked up on
  // disk.
  if (name.contains('\\') || name.contains("../")) return refuse();
  sstring info = GetLogAnalysisInfoDirectory();
  // Pages name their temporary configuration below the information
  // directory.
  const sstring path = ConfigPathOfReference(name);
  const char *allowedDirectories[] = {"Configs", "TempConfigs"};
  for (const char *directory : allowedDirectories) {
    // The prefix only selects the directory; the canonical comparison decides, because a symbolic
    // link below the directory could lead elsewhere. A path that matches the prefix and fails that
    // comparison is refused at once, not tried as a bare name.
    if (!path.startsWith(info + directory + "/")) continue;
    sstring canonical;
    if (!CanonicallyInside(info + directory, path, canonical)) return refuse();
    return canonical;
  }
  if (path == info + "DefaultConfig") return path;
  // A bare profile name.
  if (path.contains('/') || path.contains("..") || path.startsWith('.')) return refuse();
  return path;
}

bool IsTemporaryConfigPathname(const sstring &checkedPath) {
  sstring canonical;
  return CanonicallyInside(GetLogAnalysisInfoDirectory() + "TempConfigs", checkedPath, canonical);
}

// Drops the returned path and keeps only the error state, for callers that need the verdict alone.
void VerifySecureConfigPathname_E(ThreadStruct &ts, sstring path) {
  CheckedConfigPathname_E(ts, path);
  CHECK_E_VOID(ts);
}
