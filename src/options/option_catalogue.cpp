/*
 * Builds the program's option table from the static catalogue rows and connects the option code to
 * the hooks through which other parts call it. ConfigInit discards the old table, registers the
 * catalogue section by section, and builds the lookup index last. Each row becomes one command,
 * whose parameter notation is split at commas and turned into typed variables. The questions about
 * secret and pathname options read the catalogue itself rather than the table, so they do not
 * depend on ConfigInit having run.
 */
#include "options/option_catalogue.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "config/option_index.h"
#include "core/builtin_data.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/hooks.h"
#include "core/thread_struct.h"
#include "language/language_hooks.h"
#include "options/derived_log_fields.h"
#include "options/log_date_formats.h"
#include "options/option_catalogue_table.h"
#include "options/post_config.h"

using option_catalogue::CatalogueSection;
using option_catalogue::OptionRow;

namespace {

// One parameter word of the catalogue notation, made into its ConfigVar.
// Returns null with the error set when an allocation failed, and aborts on
// a notation error, which is a fault of the table itself.
ConfigVar *MakeParameter(ThreadStruct &ts, const char *word, unsigned long length) {
  sstring notation(word, length);
  // " web N" (a number, or for sizes a size word) is the largest value a
  // viewer's request may give.
  sstring requestLimit;
  // The limit is cut out first, so the comparisons below see the plain notation. "integer 1.. =10
  // web 500" gives the limit 500 and leaves "integer 1.. =10"; text after the limit is joined back
  // on.
  const long web = notation.find(" web ");
  if (web >= 0) {
    const unsigned long start = static_cast<unsigned long>(web) + 5;
    const long blank = notation.find(' ', start);
    const unsigned long end = blank < 0 ? notation.length() : static_cast<unsigned long>(blank);
    requestLimit = notation.substr(start, end - start);
    notation = notation.substr(0, static_cast<unsigned long>(web)) + notation.substr(end);
  }
  // These forms must match exactly, so an extra blank in a row falls through to the abort at the
  // end.
  if (notation == "bool") return new ConfigBool(false);
  if (notation == "bool true") return new ConfigBool(true);
  if (notation == "string") return new ConfigString(ts, "");
  if (notation == "pathname") return new ConfigPathname(ts, "");
  if (notation == "date") return new ConfigDate(ts, "");
  if (notation == "hours")
    return new ConfigCheckedText(ts, "", "A number of hours from -24 to 24 (as 5 or -3.5)", IsDateOffsetText);
  if (notation == "year")
    return new ConfigCheckedText(ts, "", "A year (as 2026) or thisyear", IsDefaultLogDateYearText);
  // An expiry by days from the command line is read by the expiry itself.
  if (notation == "days or date")
    return new ConfigCheckedText(ts, "", "An age in days (as 30) or a date (dd/Mon/yyyy hh:mm:ss)",
                                 IsExpiryAgeText, false);
  if (notation == "permissions") return new ConfigPermissions(0);
  // This exact text is the only size form accepted. A request limit that cannot be read as a size
  // aborts, as other notation errors do.
  if (notation == "bytes 0..") {
    ConfigBytes *bytes = new ConfigBytes(0.0, 0.0, DBL_MAX);
    bytes->SetMin(0.0);
    bytes->SetMax(DBL_MAX);
    if (!requestLimit.empty()) {
      double limit = 0;
      if (ReadSizeWord(requestLimit, limit) != SizeWord::Read) abort();
      bytes->SetRequestMax(limit);
    }
    return bytes;
  }
  if (notation.startsWith("integer")) {
    // Parses "integer", then an optional range, then an optional " =initial". "integer 1..100 =20"
    // gives minimum 1, maximum 100 and initial value 20; "integer 0.." has no maximum, and plain
    // "integer" has no bounds and starts at 0.
    long minimum = ConfigLong::kNoMinimum, maximum = ConfigLong::kNoMaximum, initial = 0;
    const char *rest = notation.c_str() + 7;
    // The second test keeps " =5" from being read as the start of a range.
    if (*rest == ' ' && rest[1] != '=') {
      char *end;
      minimum = strtol(rest + 1, &end, 10);
      // A minimum must be followed by the two dots; a single number such as "integer 5" is a
      // notation error.
      if (strncmp(end, "..", 2) != 0) abort();
      rest = end + 2;
      // An open range has the end of the text or " =" here, so only a digit starts a maximum.
      if (*rest >= '0' && *rest <= '9') {
        maximum = strtol(rest, &end, 10);
        rest = end;
      }
    }
    if (strncmp(rest, " =", 2) == 0) initial = strtol(rest + 2, nullptr, 10);
    ConfigLong *number = new ConfigLong(initial);
    number->SetMin(minimum);
    number->SetMax(maximum);
    if (!requestLimit.empty()) number->SetRequestMax(strtol(requestLimit.c_str(), nullptr, 10));
    return number;
  }
  abort();
}

// Makes the command first and then adds its variables in the order of the notation, so that order
// is the order of the option's parameters. The word "none" gives a command without variables.
void RegisterRow(ThreadStruct &ts, const OptionRow &row) {
  bool active = (row.flags & option_catalogue::kInactive) == 0;
  bool webProtected = (row.flags & option_catalogue::kWebProtected) != 0;
  ConfigCommand *command = new ConfigCommand(active, webProtected, row.commandType, row.category, nullptr,
                                             row.longName, row.shortcut);
  if (strcmp(row.parameters, "none") != 0) {
    const char *word = row.parameters;
    for (;;) {
      // The separator is a comma with a blank. "string, integer 0.." gives "string" with length 6,
      // and the next word starts two characters after the comma.
      const char *comma = strstr(word, ", ");
      unsigned long length = comma ? comma - word : strlen(word);
      ConfigVar *parameter = MakeParameter(ts, word, length);
      command->AddVar(parameter);
      if (!comma) break;
      word = comma + 2;
    }
  }
  AddConfigCommand(ts, command);
}

// The index is a position in the catalogue and is not checked against its size.
void RegisterSection(ThreadStruct &ts, unsigned long index) {
  const CatalogueSection &section = option_catalogue::Sections()[index];
  // After a failed allocation the error stays set for Init_E and nothing
  // more is registered.
  for (const OptionRow &row : section.rows) {
    // Tested before each row, so a row that sets the error is the last one handled, and later
    // sections return at their first row.
    if (ts.errorOccurred) return;
    RegisterRow(ts, row);
  }
}

bool RowMatches(const OptionRow &row, const char *nameOrShortcut) {
  return strcmp(row.longName, nameOrShortcut) == 0 || strcmp(row.shortcut, nameOrShortcut) == 0;
}

}  // namespace

// Can be called again: the index goes first, then the commands, which the table holds as raw
// pointers and which must be deleted one by one, then the table itself. Pointers to commands from
// before the call are no longer valid afterwards.
void ConfigInit(ThreadStruct &ts) {
  ConfigStruct &config = *ts.config;
  config.optionIndex.reset();
  if (config.optionTable) {
    for (ConfigCommand *command : *config.optionTable) delete command;
    delete config.optionTable;
  }
  config.optionTable = new std::vector<ConfigCommand *>();
  // Only saves reallocations while registering; it is not a limit on the number of options.
  config.optionTable->reserve(300);

  ConfigInitGlobal(ts);
  ConfigInitFormat(ts);
  ConfigInitFilter(ts);
  ConfigInitLocation(ts);
  ConfigInitLog(ts);
  ConfigInitMisc(ts);
  ConfigInitOutput(ts);
  ConfigInitStructure(ts);
  ConfigInitGraph(ts);
  ConfigInitGraph2(ts);
  ConfigInitTable(ts);
  ConfigInitHeader(ts);
  ConfigInitDatabase(ts);
  ConfigInitAnnotations(ts);
  ConfigInitNetwork(ts);
  ConfigInitSecurity(ts);
  ConfigInitServerSideInclude(ts);
  ConfigInitOptimization(ts);
  // The reader and the accessors find options through the index.
  if (!ts.errorOccurred) config.optionIndex = OptionIndexFor(*config.optionTable);
}

// Here and in the functions below, the number must agree with the section's position in the
// catalogue. Inserting or moving a section there means renumbering these calls, and a new section
// also needs its own call in ConfigInit.
void ConfigInitGlobal(ThreadStruct &ts) {
  RegisterSection(ts, 0);
}
void ConfigInitFormat(ThreadStruct &ts) {
  RegisterSection(ts, 1);
}
void ConfigInitFilter(ThreadStruct &ts) {
  RegisterSection(ts, 2);
}
void ConfigInitLocation(ThreadStruct &ts) {
  RegisterSection(ts, 3);
}
void ConfigInitLog(ThreadStruct &ts) {
  RegisterSection(ts, 4);
}
void ConfigInitMisc(ThreadStruct &ts) {
  RegisterSection(ts, 5);
}
void ConfigInitOutput(ThreadStruct &ts) {
  RegisterSection(ts, 6);
}
void ConfigInitStructure(ThreadStruct &ts) {
  RegisterSection(ts, 7);
}
void ConfigInitGraph(ThreadStruct &ts) {
  RegisterSection(ts, 8);
}
void ConfigInitGraph2(ThreadStruct &ts) {
  RegisterSection(ts, 9);
}
void ConfigInitTable(ThreadStruct &ts) {
  RegisterSection(ts, 10);
}
void ConfigInitHeader(ThreadStruct &ts) {
  RegisterSection(ts, 11);
}
void ConfigInitDatabase(ThreadStruct &ts) {
  RegisterSection(ts, 12);
}
void ConfigInitAnnotations(ThreadStruct &ts) {
  RegisterSection(ts, 13);
}
void ConfigInitNetwork(ThreadStruct &ts) {
  RegisterSection(ts, 14);
}
void ConfigInitSecurity(ThreadStruct &ts) {
  RegisterSection(ts, 15);
}
void ConfigInitServerSideInclude(ThreadStruct &ts) {
  RegisterSection(ts, 16);
}
void ConfigInitOptimization(ThreadStruct &ts) {
  RegisterSection(ts, 17);
}

// Goes through all rows, including those marked inactive, and accepts the long name or the
// shortcut in exact spelling. An unknown name gives false.
bool OptionIsSecret(const char *nameOrShortcut) {
  for (const CatalogueSection &section : option_catalogue::Sections())
    for (const OptionRow &row : section.rows)
      if ((row.flags & option_catalogue::kSecret) && RowMatches(row, nameOrShortcut)) return true;
  return false;
}

// True only for an option whose whole notation is the single word pathname; one that takes a
// pathname among several parameters gives false.
bool OptionIsPathname(const char *nameOrShortcut) {
  for (const CatalogueSection &section : option_catalogue::Sections())
    for (const OptionRow &row : section.rows)
      if (std::strcmp(row.parameters, "pathname") == 0 && RowMatches(row, nameOrShortcut)) return true;
  return false;
}

// Must run before anything calls through these hooks. It only stores function pointers, so no
// option is registered here.
void RegisterOptionCatalogue() {
  configHooks.DefaultConfigurationText = []() -> std::string_view {
    const BuiltinFile *file = FindBuiltinFile("DefaultConfig");
    // A missing built-in file gives an empty text instead of an error.
    return file ? file->contents : std::string_view();
  };
  configHooks.CopyConfigToGlobals_E = CopyConfigToGlobals_E;
  configHooks.PostConfigSetupDirectories_E = PostConfigSetupDirectories_E;
  configHooks.PostConfigSetupConfigMode_E = PostConfigSetupConfigMode_E;
  configHooks.PostConfigSetupDatabase_E = PostConfigSetupDatabase_E;
  configHooks.PostConfigSetupLog_E = PostConfigSetupLog_E;
  configHooks.SetupDerivedLogFields_E = SetupDerivedLogFields_E;
  configHooks.SetupDatabaseFields_E = SetupDatabaseFields_E;
  // Reads the configuration at the time of the call, so the result follows later changes to the
  // effective directory; the URL hook below does the same.
  hooks.StatisticsServerDirectory = [](ThreadStruct &ts) { return ts.config->effectiveServerDirectory; };
  hooks.StatisticsServerURL = [](ThreadStruct &ts) { return ts.config->effectiveServerURL; };
  configHooks.IsSecretOption = OptionIsSecret;
  // This hook receives a command rather than a name, so the lambda passes the command's name on to
  // the same catalogue search.
  languageHooks.IsSecretOption = [](const ConfigCommand *command) {
    return OptionIsSecret(command->GetName());
  };
}
