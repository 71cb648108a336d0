// Language modules: the message dictionary of one language.
//
// Every user-visible text is a dictionary variable: a name in capitals with
// a text.  A LanguageModule holds the global variables of one language, read
// once per process from the seven module files in the Languages directory of
// the information directory (written from the built-in English texts when
// missing).  Beside them each GlobalsStruct keeps local variables (PARAM1 ...
// and page values, core/language_variables.h).  A lookup sees the local
// variables first, then the module, and yields the name itself when neither
// knows it.  Names are case-insensitive: the letters a-z are upper-cased
// before a name is stored or searched.
//
// A module is built empty and frozen, unfrozen only while the loader writes
// into it, and frozen for good once loaded; it is then entered in the cache
// of the top GlobalsStruct and shared, read-only and without a lock, by every
// GlobalsStruct of the process that uses the same language.  Loading is
// serialised by languageModuleInitLock.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "core/sstring.h"

struct ThreadStruct;

// The module's variables by name, hashed: a module holds thousands, and a
// page looks up hundreds.
struct DictionaryNameHash {
  size_t operator()(const sstring &name) const noexcept {
    return std::hash<std::string_view>{}(std::string_view(name.c_str(), name.length()));
  }
};
using DictionaryTable = std::unordered_map<sstring, sstring, DictionaryNameHash>;

class LanguageModule {
 public:
  LanguageModule() = default;
  LanguageModule(const LanguageModule &) = delete;
  LanguageModule &operator=(const LanguageModule &) = delete;

  // Stores name (upper-cased) = value.  On a frozen module stores nothing
  // and fails with "{ERROR_INTERNAL_MISC}".
  void SetGlobalVariable_E(ThreadStruct &ts, const sstring &name, const sstring &value);
  // Whether the upper-cased name is a global or a local variable.
  bool IsDefined(ThreadStruct &ts, const sstring &name);
  // Local variable, else global variable, else name as written.
  sstring Lookup_E(ThreadStruct &ts, const sstring &name);

  DictionaryTable globals;  // keys upper-case, texts unexpanded, in no order
  int frozen = 1;
};

// The seven module names, in the order of the module files.
inline constexpr const char *kLanguageModuleNames[] = {"Stats", "Docs", "Options",  "Messages",
                                                       "Admin", "FAQ",  "Templates"};

// Makes sure the thread's GlobalsStruct has its language module; loads it
// (under languageModuleInitLock) when not.
void EnsureLanguageModuleInitialized_E(ThreadStruct &ts);
// From now on modules are loaded from the built-in English texts in memory,
// without a file of the information directory (the help and version roads,
// which write nothing anywhere).
void UseBuiltInLanguageTextsOnly();
// The value of a variable: local first, then global, else the name as the
// caller wrote it.  "" when the module cannot be loaded.
sstring GetLanguageModuleVariable_E(ThreadStruct &ts, const sstring &name);
sstring GetLanguageModuleVariable_E(ThreadStruct &ts, const char *name);
// Whether the name is a local or a global variable; false when the module
// cannot be loaded.
bool VariableDefined_E(ThreadStruct &ts, const sstring &name);
// DIRECTORY_WORD: "{DIRECTORY_WORD_FOLDER}" for a browser on MacOS or
// Windows, else "{DIRECTORY_WORD_DIRECTORY}"; DIRECTORIES_WORD the same
// for the plural.  Before this runs the dictionary's own DIRECTORY_WORD and
// DIRECTORIES_WORD say "directory" and "directories".
void SetupDirectoryWords_E(ThreadStruct &ts);
// ENTRY_NAME and VISITOR_NAME from the profile's entry_name and
// visitor_name ("{DEFAULT_ENTRY_NAME}" / "{DEFAULT_VISITOR_NAME}" for the
// default values), HTML-escaped since they are written into pages; for a
// log that is no web log (webLog 0: it has no pages) the default entry is
// "{DEFAULT_LOG_ENTRY_NAME}".  PAGE_VIEW_NAME names the page views (a log
// without pages that does not count hits counts its entries as such; one
// that does keeps "page views", so that the two measures have two names),
// and MEASURE_NAME what the profile counts: its entries (hits) when it
// counts them, else its page views.  webLog -1: not known (taken as a web
// log).
void SetupEntryName_E(ThreadStruct &ts, int webLog = -1);

// The built-in English text of module ("Stats" ... "Templates"), as it is
// written to the module file; empty for an unknown module.
sstring BuiltinLanguageModuleText(const char *module);
// The path of a module file: the Languages directory + language + "-" +
// module + "-v" + version.
sstring LanguageModuleFilePath(ThreadStruct &ts, const sstring &language, const char *module);

// The text of STACK_TRACE_INTRO, set at the end of every load.
extern sstring stackTraceIntro;
// Edition flags fixed at build time; only the product variables depend on
// them.
extern int brandingIsQuarvel;
extern int brandingIsTessmarkReporter;
