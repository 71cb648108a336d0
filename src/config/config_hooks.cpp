/*
 * Holds the tables through which the configuration code calls later subsystems, and gives the core
 * its access to option values. Readers and writers of structured options sit in two arrays that
 * share the index of their shortcut, so registration and lookup go through the same search. In the
 * other direction, RegisterConfigHooks hands the core small functions that consult ts.config at
 * each call, so they follow whichever profile the thread has at that moment.
 */
#include "config/config_hooks.h"

#include <cstring>

#include "config/config_command.h"
#include "config/config_struct.h"
#include "config/option_index.h"
#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/thread_struct.h"

ConfigHooks configHooks;

namespace {

// The structured options, in the order in which the interpreter tests them.
const char *const kStructuredShortcuts[] = {"lf", "lpf", "dfi", "crg", "lsu", "lfi", "vi", "sf"};
// Derived from the list, now 8, so a shortcut added there enlarges both arrays below with it.
constexpr int kStructuredCount = sizeof kStructuredShortcuts / sizeof kStructuredShortcuts[0];

// Static storage starts as null, which is how a lookup tells that nothing has been registered yet.
StructuredOptionReader structuredReaders[kStructuredCount];
StructuredOptionWriter structuredWriters[kStructuredCount];
StatisticsFontStore statisticsFontStore = nullptr;

// The match is exact, case included: "crg" gives 3, "CRG" gives -1.
int StructuredIndex(const char *shortcut) {
  for (int i = 0; i < kStructuredCount; i++) {
    if (std::strcmp(kStructuredShortcuts[i], shortcut) == 0) return i;
  }
  return -1;
}

// The first parameter of the option of that long name in ts.config; null
// when there is none.  Reading it marks it used, as the accessors do.
ConfigVar *FirstParameter(ThreadStruct &ts, const char *longName) {
  if (!ts.config) return nullptr;
  long slot = FindOptionSlotByName(*ts.config, longName, false);
  if (slot < 0) return nullptr;
  ConfigCommand *command = (*ts.config->optionTable)[slot];
  return command->GetVars().empty() ? nullptr : command->GetVars()[0];
}

bool OptionTextHook(ThreadStruct &ts, const char *longName, sstring &out) {
  ConfigVar *parameter = FirstParameter(ts, longName);
  if (!parameter) return false;
  if (ConfigString *text = dynamic_cast<ConfigString *>(parameter)) {
    out = text->GetValue();
    return true;
  }
  // Marked by hand because this path does not go through a typed GetValue; CheckConfigErrors_E
  // would otherwise report the option as never read.
  parameter->used = 1;
  const char *value = parameter->ValueAsText_E(ts, false);
  // On failure out keeps its old value, so the caller must go by the returned bool.
  if (ts.errorOccurred) return false;
  out = value;
  return true;
}

bool OptionLongHook(ThreadStruct &ts, const char *longName, long &out) {
  ConfigVar *parameter = FirstParameter(ts, longName);
  if (!parameter || parameter->IsStringType()) return false;
  // A ConfigDBId is refused like a string, before it is marked used and without touching out.
  if (ConfigDBId *key = dynamic_cast<ConfigDBId *>(parameter)) {
    (void)key;
    return false;
  }
  parameter->used = 1;
  out = parameter->Value();
  return true;
}

bool OptionBoolHook(ThreadStruct &ts, const char *longName, bool &out) {
  // The cast of a null pointer is null, so a missing option and one of another class both end in
  // false.
  ConfigBool *parameter = dynamic_cast<ConfigBool *>(FirstParameter(ts, longName));
  if (!parameter) return false;
  out = parameter->GetValue();
  return true;
}

OutputType VerbosityMaskHook(ThreadStruct &ts) {
  // Needs a loaded profile: unlike the option hooks above, this does not test ts.config.
  return ts.config->verbosityMask;
}

bool AllOutputToMasterConfigHook(ThreadStruct &ts) {
  return ts.config->all_output_to_master_config != 0;
}

}  // namespace

// Reader and writer are replaced together, so passing null for one clears what was there. A
// shortcut outside the list is ignored.
void RegisterStructuredOption(const char *shortcut, StructuredOptionReader reader,
                              StructuredOptionWriter writer) {
  int i = StructuredIndex(shortcut);
  if (i < 0) return;
  structuredReaders[i] = reader;
  structuredWriters[i] = writer;
}

// Null means either an unknown shortcut or one with no reader yet; IsStructuredOption tells the
// two apart.
StructuredOptionReader StructuredReaderFor(const char *shortcut) {
  int i = StructuredIndex(shortcut);
  return i < 0 ? nullptr : structuredReaders[i];
}

StructuredOptionWriter StructuredWriterFor(const char *shortcut) {
  int i = StructuredIndex(shortcut);
  return i < 0 ? nullptr : structuredWriters[i];
}

bool IsStructuredOption(const char *shortcut) {
  return StructuredIndex(shortcut) >= 0;
}

void RegisterStatisticsFontStore(StatisticsFontStore store) {
  statisticsFontStore = store;
}

StatisticsFontStore RegisteredStatisticsFontStore() {
  return statisticsFontStore;
}

void RegisterConfigHooks() {
  hooks.GetOptionText = OptionTextHook;
  hooks.GetOptionLong = OptionLongHook;
  hooks.GetOptionBool = OptionBoolHook;
  hooks.VerbosityMask = VerbosityMaskHook;
  hooks.AllOutputToMasterConfig = AllOutputToMasterConfigHook;
  hooks.ConfigName = [](ThreadStruct &ts) { return ts.config->config_name; };
}

// englishText serves only while the hook is missing; once it is registered, a failed lookup gives
// empty text.
sstring DictionaryTextOr(ThreadStruct &ts, const char *key, const char *englishText) {
  if (!hooks.GetLanguageModuleVariable_E) return englishText;
  sstring text = hooks.GetLanguageModuleVariable_E(ts, key);
  CHECK_E(ts, sstring());
  return text;
}

sstring ExpandOr(ThreadStruct &ts, const char *text) {
  if (!hooks.ProcessDocPage_E) return text;
  char *expanded = hooks.ProcessDocPage_E(ts, text, true);
  CHECK_E(ts, sstring());
  return expanded ? sstring(expanded) : sstring();
}

sstring Expand_E(ThreadStruct &ts, const char *text) {
  // Unlike ExpandOr, which passes the text through unexpanded, this fails without the expander,
  // for callers that cannot use raw text.
  REQUIRE_HOOK(ts, ProcessDocPage_E, kDictionaryCapability, sstring());
  char *expanded = hooks.ProcessDocPage_E(ts, text, true);
  CHECK_E(ts, sstring());
  return expanded ? sstring(expanded) : sstring();
}

long NumberOfDatabaseFields(ThreadStruct &ts) {
  if (!configHooks.NumDatabaseFields || !ts.globals) return 0;
  return configHooks.NumDatabaseFields(*ts.globals);
}
