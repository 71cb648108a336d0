/*
 * Loads the dictionary of a language, shares it through the cache of the top GlobalsStruct and
 * answers name lookups from it. A lookup that finds no module attached takes the lock, attaches an
 * empty one and reads the module texts, whose pairs come back through the configuration reader's
 * store hook; computed values such as the product names follow, and the module is then cached.
 * Words that depend on the browser or the profile go into the local variables instead, which a
 * lookup tries first, so the shared module stays unchanged.
 */
#include "language/language_module.h"

#include <atomic>
#include <ostream>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "core/builtin_data.h"
#include "core/errors.h"
#include "core/escape.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/pithreads.h"
#include "core/thread_struct.h"

sstring stackTraceIntro;
int brandingIsQuarvel = 1;
int brandingIsTessmarkReporter = 0;

namespace {

// The editions' product settings.
constexpr const char kStandardSupportEmail[] = "support@quarvel.org";
constexpr const char kStandardProductURL[] = "https://www.quarvel.org/";
constexpr const char kStandardCopyrightHolder[] = "2026 the Quarvel developers";
constexpr const char kBrandedSupportEmail[] = "support@tessmark.com";
constexpr const char kBrandedProductURL[] = "https://www.tessmark.com/";
constexpr const char kBrandedCopyrightHolder[] = "2026 Tessmark";

// Modules are deleted through the GlobalsStruct that owns one (the top one).
const bool deleterRegistered = (
    HookedDeleter<LanguageModule>::Delete = [](LanguageModule *module) { delete module; }, true);

sstring UpperName(const sstring &name) {
  sstring key = name;
  key.ConvertToUppercase();
  return key;
}

// Keeps a trace line short: a text of 50 characters becomes its first 40 plus "...", while one of
// exactly 40 is unchanged.
sstring TraceForm(const sstring &text) {
  if (text.length() <= 40) return text;
  return text.substr(0, 40) + "...";
}

// Falls back to the thread's own GlobalsStruct while there is no top one, so that the cache has a
// place even then.
GlobalsStruct *TopGlobals(ThreadStruct &ts) {
  if (topTS && topTS->globals) return topTS->globals;
  return ts.globals;
}

sstring LanguagesDirectory() {
  return GetLogAnalysisInfoDirectory() + "Languages/";
}

void ReadLanguageModuleFile_E(ThreadStruct &ts, const char *module);
void SetBuiltInVariables_E(ThreadStruct &ts);

std::atomic<bool> builtInTextsOnly{false};

// A reservation, not a limit: a module with more variables just makes the table grow.
constexpr size_t kExpectedModuleVariables = 4096;

// Loads the module of ts's GlobalsStruct; languageModuleInitLock is held.
void LoadLanguageModule_E(ThreadStruct &ts) {
  GlobalsStruct *globals = ts.globals;
  GlobalsStruct *top = TopGlobals(ts);
  // Copied before the reading, which may replace an empty pathname in the configuration by
  // "English".
  sstring key = ts.config->language_module_pathname;

  auto cached = top->languageModuleCache.find(key);
  if (cached != top->languageModuleCache.end()) {
    globals->languageModule = cached->second;
    return;
  }

  // Attached before anything is read: a message raised while loading is
  // expanded with what has been read so far and starts no second load.
  LanguageModule *module = new LanguageModule();
  globals->languageModule = module;
  // The English module holds some four thousand variables: room for them
  // at once instead of a rehash of every one at each doubling.
  module->globals.reserve(kExpectedModuleVariables);

  sstring directory = LanguagesDirectory();
  if (!builtInTextsOnly) {
    MakeDirectory_E(ts, directory.c_str(), false, 0750);
    // Failing to make the directory is no error: the test below sees that it is absent and turns
    // to the texts in memory.
    ResetErrorStream(ts);
  }
  if (builtInTextsOnly || !IsDirectory(ts, directory.c_str())) {
    // No place for module files: use the built-in English texts as they are.
    static const char *const memoryOrder[] = {"Stats", "Messages", "Docs",     "Options",
                                              "Admin", "FAQ",      "Templates"};
    // A name that two texts define keeps the value read last, since storing overwrites.
    for (const char *name : memoryOrder) {
      sstring text = BuiltinLanguageModuleText(name);
      ReadConfigString_E(ts, text, "language module", ConfigTypeLanguageModule);
      CHECK_E_VOID(ts);
    }
  } else {
    for (const char *name : kLanguageModuleNames) {
      ReadLanguageModuleFile_E(ts, name);
      CHECK_E_VOID(ts);
    }
  }

  // The reader's pairs went through the store hook, which unfreezes the module around each one.
  // The computed values are written directly, so the module is opened here for all of them.
  module->frozen = 0;
  SetBuiltInVariables_E(ts);
  CHECK_E_VOID(ts);
  module->frozen = 1;

  // Entered only after a complete load: an error on the way returns earlier, so no other
  // GlobalsStruct picks up a half-read dictionary.
  top->languageModuleCache[key] = module;
}

// Prefers the chosen language's file for the running version. Without it the English text is read
// first and a file of the language with another version on top, so that names the translation
// lacks keep their English text.
void ReadLanguageModuleFile_E(ThreadStruct &ts, const char *module) {
  ConfigStruct &config = *ts.config;
  if (!config.copiedToGlobals) {
    REQUIRE_CONFIG_HOOK_VOID(ts, CopyConfigToGlobals_E, "the option catalogue");
    configHooks.CopyConfigToGlobals_E(ts);
    CHECK_E_VOID(ts);
  }
  // Stored back into the configuration, so that the modules read after this one find the name
  // already set.
  if (config.language_module_pathname.empty()) config.language_module_pathname = "English";
  sstring language = config.language_module_pathname;

  sstring path = LanguageModuleFilePath(ts, language, module);
  if (FileExists(ts, path.c_str())) {
    ReadConfigFile_E(ts, path, ConfigTypeLanguageModule);
    CHECK_E_VOID(ts);
    return;
  }

  // The English file of this version is (re)written from the built-in text
  // and read; a translation is then read on top of it.
  sstring englishPath = LanguageModuleFilePath(ts, "English", module);
  sstring text = BuiltinLanguageModuleText(module);
  {
    PermissionsScope mask(ts, 0750);
    CreateFileFromString_E(ts, englishPath.c_str(), text.c_str());
  }
  CHECK_E_VOID(ts);
  ReadConfigFile_E(ts, englishPath, ConfigTypeLanguageModule);
  CHECK_E_VOID(ts);

  if (language == "English") return;
  sstring directory = LanguagesDirectory();
  // The names stay in the thread struct, so the remaining modules of a load are searched without
  // reading the directory again.
  if (ts.languageModuleFileNames.empty()) {
    DIR *listing = OpenDirectory(directory.c_str());
    if (!listing) {
      SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(directory));
      RAISE_ERROR(ts, "{ERROR_READ_DIR_CONTENTS}");
      return;
    }
    for (;;) {
      const char *name = GetNextDirectoryItem_E(ts, listing, directory.c_str(), false);
      // The error is tested before the null name, which marks the normal end of the listing.
      // CHECK_E_VOID returns, so the directory has to be closed first.
      if (ts.errorOccurred) {
        CloseDirectory(listing);
        CHECK_E_VOID(ts);
      }
      if (!name) break;
      ts.languageModuleFileNames.push_back(name);
    }
    CloseDirectory(listing);
  }
  sstring prefix = language + "-" + module + "-v";
  // The first match in directory order is taken: for language "German" and module "Stats", a name
  // that starts with "German-Stats-v", whatever version follows. With no match the English text
  // stands.
  for (const sstring &name : ts.languageModuleFileNames) {
    if (name.startsWith(prefix)) {
      ReadConfigFile_E(ts, directory + name, ConfigTypeLanguageModule);
      CHECK_E_VOID(ts);
      return;
    }
  }
}

// Runs after the module texts are read, because it tests which names they defined, and needs the
// module unfrozen. A PRODUCT_NAME from the texts takes precedence over the edition flags.
void SetBuiltInVariables_E(ThreadStruct &ts) {
  LanguageModule &module = *ts.globals->languageModule;
  auto set = [&](const char *name, const sstring &value) { module.SetGlobalVariable_E(ts, name, value); };
  auto setUnlessDefined = [&](const char *name, const sstring &value) {
    // Searches the stored keys without converting name, which therefore has to be given in upper
    // case.
    if (!module.globals.count(name)) set(name, value);
  };

  set("VERSION", VersionNumber(ts));
  CHECK_E_VOID(ts);
  set("PLATFORM", "UNIX");
  CHECK_E_VOID(ts);
  set("LOGANALYSISINFO_DIRECTORY", GetLogAnalysisInfoDirectory());
  CHECK_E_VOID(ts);
  if (const char *user = GetUsername()) {
    set("RUNNING_USERNAME", user);
    CHECK_E_VOID(ts);
  }

  sstring exe = ts.globals->executablePath;
  // A dictionary that names its own product keeps that name, and the standard contact values only
  // fill the gaps it leaves.
  if (module.globals.count("PRODUCT_NAME")) {
    set("PRODUCT_EXECUTABLE", exe);
    set("PRODUCT_EXECUTABLE_DOCS", exe);
    setUnlessDefined("SUPPORT_EMAIL", kStandardSupportEmail);
    setUnlessDefined("PRODUCT_URL", kStandardProductURL);
    setUnlessDefined("COPYRIGHT_HOLDER", kStandardCopyrightHolder);
  } else if (brandingIsQuarvel) {
    set("PRODUCT_NAME", "Quarvel");
    set("PRODUCT_EXECUTABLE", exe);
    set("PRODUCT_EXECUTABLE_DOCS", "quarvel");
    setUnlessDefined("SUPPORT_EMAIL", kStandardSupportEmail);
    set("PRODUCT_URL", kStandardProductURL);
    set("COPYRIGHT_HOLDER", kStandardCopyrightHolder);
  } else if (brandingIsTessmarkReporter) {
    set("PRODUCT_NAME", "Tessmark Reporter");
    set("PRODUCT_EXECUTABLE", exe);
    set("PRODUCT_EXECUTABLE_DOCS", "tmreport");
    set("SUPPORT_EMAIL", kBrandedSupportEmail);
    set("PRODUCT_URL", kBrandedProductURL);
    set("COPYRIGHT_HOLDER", kBrandedCopyrightHolder);
  } else {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  CHECK_E_VOID(ts);
  // Stands outside the chain above, so with this flag set the branded holder and support address
  // also replace those of a dictionary that brought its own PRODUCT_NAME.
  if (brandingIsTessmarkReporter) {
    set("COPYRIGHT_HOLDER", kBrandedCopyrightHolder);
    set("INFO_BAR_COPYRIGHT", "");
    set("COPYRIGHT_BANNER", "");
    set("SUPPORT_EMAIL", kBrandedSupportEmail);
    CHECK_E_VOID(ts);
  }

  // Copied into variables of the whole process, so the language loaded last decides the words. A
  // text the module lacks leaves the variable's name here.
  stackTraceIntro = module.Lookup_E(ts, "STACK_TRACE_INTRO");
  CHECK_E_VOID(ts);
  stackTraceErrorOccurredAt = module.Lookup_E(ts, "STACK_TRACE_ERROR_OCCURRED_AT");
  CHECK_E_VOID(ts);
}

}  // namespace

void LanguageModule::SetGlobalVariable_E(ThreadStruct &ts, const sstring &name, const sstring &value) {
  // Loaded modules are read by several threads without a lock, so a later write could rehash the
  // table under a reader; the flag refuses it.
  if (frozen) {
    RAISE_INTERNAL_ERROR(ts);
    return;
  }
  if (std::ostream *out = OutputStreamWithVerbose(ts, OutputTypeConfig)) {
    WriteTimeStampPrefix(ts, *out);
    *out << "Set global variable " << TraceForm(name) << " = " << TraceForm(value) << "\n" << std::ends;
  }
  // Module names are mostly upper-case already: no upper-case copy then.
  const char *text = name.c_str();
  while (*text && !(*text >= 'a' && *text <= 'z')) text++;
  // The scan stops at the first letter a-z or at the end: "Param1" stops at "a" and is converted,
  // "PARAM1" runs to the end and is stored as it stands.
  if (*text)
    globals[UpperName(name)] = value;
  else
    globals[name] = value;
}

bool LanguageModule::IsDefined(ThreadStruct &ts, const sstring &name) {
  sstring key = UpperName(name);
  if (globals.count(key)) return true;
  sstring value;
  return GetLanguageModuleLocalVariable(ts, key, value);
}

// A variable defined with an empty text gives that empty text; only an unknown name comes back as
// itself, in the caller's spelling rather than as the upper-case key.
sstring LanguageModule::Lookup_E(ThreadStruct &ts, const sstring &name) {
  sstring key = UpperName(name);
  sstring value;
  if (GetLanguageModuleLocalVariable(ts, key, value)) return value;
  auto found = globals.find(key);
  if (found != globals.end()) return found->second;
  return name;
}

void UseBuiltInLanguageTextsOnly() {
  // Affects later loads only: a module already attached or cached stays in use.
  builtInTextsOnly = true;
}

void EnsureLanguageModuleInitialized_E(ThreadStruct &ts) {
  // Tested first without the lock, since lookups pass here all the time, and again under it, as
  // another thread may have finished the load meanwhile. A message expanded during a load returns
  // at this first test, because the module is attached by then, and so does not wait for the lock
  // its own thread holds.
  if (ts.globals->languageModule) return;
  MutexLockHolder hold(ts, languageModuleInitLock);
  if (ts.globals->languageModule) return;
  LoadLanguageModule_E(ts);
  CHECK_E_VOID(ts);
}

sstring GetLanguageModuleVariable_E(ThreadStruct &ts, const sstring &name) {
  EnsureLanguageModuleInitialized_E(ts);
  CHECK_E(ts, sstring());
  return ts.globals->languageModule->Lookup_E(ts, name);
}

sstring GetLanguageModuleVariable_E(ThreadStruct &ts, const char *name) {
  return GetLanguageModuleVariable_E(ts, sstring(name));
}

bool VariableDefined_E(ThreadStruct &ts, const sstring &name) {
  EnsureLanguageModuleInitialized_E(ts);
  CHECK_E(ts, false);
  return ts.globals->languageModule->IsDefined(ts, name);
}

void SetupDirectoryWords_E(ThreadStruct &ts) {
  // A request without a user agent counts as "unknown", which names neither system and so gets the
  // directory words.
  sstring agent = ts.globals->userAgent.empty() ? sstring("unknown") : ts.globals->userAgent;
  bool folder = agent.contains("MacOS") || agent.contains("Windows");
  SetLanguageModuleLocalVariable_E(ts, "DIRECTORY_WORD",
                                   folder ? "{DIRECTORY_WORD_FOLDER}" : "{DIRECTORY_WORD_DIRECTORY}");
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "DIRECTORIES_WORD",
                                   folder ? "{DIRECTORIES_WORD_FOLDER}" : "{DIRECTORIES_WORD_DIRECTORY}");
  CHECK_E_VOID(ts);
}

// With entry_name "hit", webLog 0, count_hits off and count_page_views on, all three names become
// "{DEFAULT_LOG_ENTRY_NAME}". With count_hits on as well, PAGE_VIEW_NAME is
// "{DEFAULT_PAGE_VIEW_NAME}" and MEASURE_NAME follows the entry.
void SetupEntryName_E(ThreadStruct &ts, int webLog) {
  // The names are written into pages: HTML-escaped, and inert for the
  // expander.
  auto pageText = [&ts](const sstring &name) -> sstring {
    // An error raised by the escaping is left to the checks that follow each use of this helper.
    const char *escaped = EscapeStringForHTML_E(ts, name.c_str());
    return InertText(escaped);
  };
  const ConfigStruct &c = *ts.config;
  const sstring &entry = c.entry_name;
  const bool named = !(entry == "hit" || entry == "default");
  sstring entryText = named         ? pageText(entry)
                      : webLog == 0 ? sstring("{DEFAULT_LOG_ENTRY_NAME}")
                                    : sstring("{DEFAULT_ENTRY_NAME}");
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "ENTRY_NAME", entryText);
  CHECK_E_VOID(ts);
  // A log without pages names its page views as its entries, unless it
  // counts its entries (hits) as well: two measures never share a name.
  const sstring pageViewText = webLog == 0 && !c.count_hits ? entryText : sstring("{DEFAULT_PAGE_VIEW_NAME}");
  SetLanguageModuleLocalVariable_E(ts, "PAGE_VIEW_NAME", pageViewText);
  CHECK_E_VOID(ts);
  // When neither hits nor page views are counted, the measure takes the entry's name.
  SetLanguageModuleLocalVariable_E(ts, "MEASURE_NAME",
                                   !c.count_hits && c.count_page_views ? pageViewText : entryText);
  CHECK_E_VOID(ts);
  const sstring &visitor = ts.config->visitor_name;
  sstring visitorText = visitor == "default" ? sstring("{DEFAULT_VISITOR_NAME}") : pageText(visitor);
  CHECK_E_VOID(ts);
  SetLanguageModuleLocalVariable_E(ts, "VISITOR_NAME", visitorText);
  CHECK_E_VOID(ts);
}

sstring BuiltinLanguageModuleText(const char *module) {
  const BuiltinFile *file = FindBuiltinFile(std::string("languages/English-") + module);
  if (!file) return sstring();
  return sstring(file->contents.data(), file->contents.size());
}

// For "English" and "Stats" the name is "English-Stats-v" plus the version, so each program
// version looks for files of its own.
sstring LanguageModuleFilePath(ThreadStruct &ts, const sstring &language, const char *module) {
  return LanguagesDirectory() + language + "-" + module + "-v" + VersionNumber(ts);
}
