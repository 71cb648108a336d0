// A dictionary test context: a fresh profile, GlobalsStruct and ThreadStruct
// over a temporary information directory, with the dictionary registered,
// the option copy stubbed (the copies are taken as current), and an
// in-memory page output that records every page sent.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/config_types.h"
#include "core/dictionary_text.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/language_variables.h"
#include "core/name_tables.h"
#include "core/temp_string.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "language/help_pages.h"
#include "language/language_hooks.h"
#include "language/language_module.h"

// Phrases of a text still to be written (in lower case); no text of a
// module holds one.
inline const char *const kPlaceholderPhrases[] = {"will describe",
                                                  "will explain",
                                                  "will list",
                                                  "will show",
                                                  "will be written",
                                                  "will be described",
                                                  "will be explained",
                                                  "will be added",
                                                  "will be filled",
                                                  "will be the table",
                                                  "this page will",
                                                  "full answer will",
                                                  "not written yet",
                                                  "yet to be written",
                                                  "text to come",
                                                  "todo",
                                                  "tbd",
                                                  "fixme",
                                                  "placeholder text",
                                                  "lorem ipsum",
                                                  "coming soon"};

// What the test page hooks keep for a page buffer.
struct TestPage {
  // Grows with each AddToCGIPage_E call and is copied to SentPages when the page is sent.
  std::string text;
};

// Builds a separate context for each test and puts the process-wide hook tables back afterwards,
// so tests can replace hooks freely. A derived fixture that overrides SetUp must call this one
// first, because the context pointers are null until then.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHooks = hooks;
    savedConfigHooks = configHooks;
    savedCoreHooks = hooks;
    savedLanguageHooks = languageHooks;
    savedPageDeleter = HookedDeleter<PageBuffer>::Delete;
    InitializeTrueGlobals();

    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/quarvel-language-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    SetLogAnalysisInfoDirectory((directory + "/").c_str());

    RegisterLanguageHooks();
    configHooks.CopyConfigToGlobals_E = [](ThreadStruct &ts) { ts.config->copiedToGlobals = 1; };
    configHooks.PostConfigSetupDirectories_E = [](ThreadStruct &) {};
    RegisterPageHooks();
    // Comes last so that the context is built with the test hooks already in place.
    MakeContext();
  }

  void TearDown() override {
    // Must run before the hooks are restored: a page buffer freed here is really a TestPage and
    // needs the test deleter.
    DestroyContext();
    hooks = savedHooks;
    configHooks = savedConfigHooks;
    hooks = savedCoreHooks;
    languageHooks = savedLanguageHooks;
    HookedDeleter<PageBuffer>::Delete = savedPageDeleter;
    // The setting outlives the test, so it must not keep pointing at the directory removed below.
    SetLogAnalysisInfoDirectory("LogAnalysisInfo/");
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed removal cannot upset the
    // teardown.
    std::filesystem::remove_all(directory, ignored);
  }

  void MakeContext() {
    // The globals are built on the config, and the thread on both, so the order is fixed and
    // DestroyContext deletes in reverse.
    config = new ConfigStruct();
    globals = new GlobalsStruct(config);
    ts = new ThreadStruct(*globals, *config);
    ASSERT_FALSE(ts->errorOccurred);
    globals->executablePath = "quarvel";
  }

  // Ends the context as a process ends: the modules it loaded go with it.
  void DestroyContext() {
    // Makes a second call harmless, as the pointers are set to null at the end.
    if (!ts) return;
    // One module can be reached both through the cache and through languageModule; the set makes
    // sure it is deleted once.
    std::set<LanguageModule *> modules;
    for (auto &entry : globals->languageModuleCache) modules.insert(entry.second);
    if (globals->languageModule) modules.insert(globals->languageModule);
    // The cache and the pointer are emptied before the modules go, so nothing in globals refers to
    // a deleted module.
    globals->languageModuleCache.clear();
    globals->languageModule = nullptr;
    for (LanguageModule *module : modules) delete module;
    delete ts;
    delete globals;
    delete config;
    ts = nullptr;
    globals = nullptr;
    config = nullptr;
  }

  // A second run of the program on the same information directory.
  void RestartProcess() {
    // Files on disk and the registered hooks stay, but the config is new: options, language and
    // local variables must be set again. Copies of the old context pointers are no longer valid.
    DestroyContext();
    MakeContext();
  }

  static void RegisterPageHooks() {
    HookedDeleter<PageBuffer>::Delete = [](PageBuffer *buffer) {
      // The buffer was made as a TestPage and must be deleted as one, so that the destructor of
      // its string runs.
      delete reinterpret_cast<TestPage *>(buffer);
    };
    hooks.NewPageBuffer = [](ThreadStruct &, unsigned long) {
      return reinterpret_cast<PageBuffer *>(new TestPage());
    };
    hooks.PageBufferText = [](PageBuffer *buffer) {
      return reinterpret_cast<TestPage *>(buffer)->text.c_str();
    };
    hooks.StartCGIPage_E = [](ThreadStruct &ts) {
      // A buffer that already exists is kept, so text added before the start of the page is not
      // lost.
      if (!ts.globals->pageBuffer) ts.globals->pageBuffer = reinterpret_cast<PageBuffer *>(new TestPage());
      ts.globals->pageStarted = true;
    };
    hooks.AddToCGIPage_E = [](ThreadStruct &ts, const char *text) {
      // Text may arrive before StartCGIPage_E was called, so the buffer is made here as well.
      if (!ts.globals->pageBuffer) ts.globals->pageBuffer = reinterpret_cast<PageBuffer *>(new TestPage());
      reinterpret_cast<TestPage *>(ts.globals->pageBuffer)->text += text;
    };
    hooks.CloseCGIPage_E = [](ThreadStruct &) {};
    hooks.SendCGIPage_E = [](ThreadStruct &ts, bool) {
      TestPage *page = reinterpret_cast<TestPage *>(ts.globals->pageBuffer);
      // The text is copied before the buffer is deleted. Sending with no buffer is recorded as an
      // empty page, so the number of entries equals the number of sends.
      SentPages().push_back(page ? page->text : std::string());
      DeleteThroughHook(ts.globals->pageBuffer);
      ts.globals->pageStarted = false;
    };
    SentPages().clear();
  }

  // The hooks are lambdas without captures and cannot reach a fixture object, so the list is
  // static. It outlasts a test, which is why RegisterPageHooks clears it.
  static std::vector<std::string> &SentPages() {
    static std::vector<std::string> pages;
    return pages;
  }

  // The text of the page being built ("" when none).
  std::string CurrentPage() {
    TestPage *page = reinterpret_cast<TestPage *>(globals->pageBuffer);
    return page ? page->text : std::string();
  }

  std::string Expand(const char *text, bool decode = true) {
    char *result = ProcessDocPage_E(*ts, text, decode);
    EXPECT_FALSE(ts->errorOccurred) << text << ": " << ErrorStreamText(*ts);
    return result;
  }

  // The key written to the error stream by a failed call, the error then
  // cleared for the next step.
  std::string TakeError() {
    // Copied first, because the reset empties the stream.
    std::string text = ErrorStreamText(*ts);
    ResetErrorStream(*ts);
    return text;
  }

  void SetLocal(const char *name, const char *value) {
    SetLanguageModuleLocalVariable_E(*ts, name, value);
    // ASSERT macros return from the enclosing function without a value, so a helper that uses one
    // must return void.
    ASSERT_FALSE(ts->errorOccurred);
  }

  std::string Local(const char *name) {
    sstring value;
    // The marker keeps a variable that is not set apart from one set to the empty text, which some
    // tests expect.
    if (!GetLanguageModuleLocalVariable(*ts, name, value)) return "(unset)";
    return value.c_str();
  }

  // Appends an option to the profile's option table (made on first use).
  ConfigCommand *AddOption(const char *name, const char *shortcut, ConfigCategory category,
                           std::initializer_list<ConfigVar *> parameters = {}, bool cgiProtected = false) {
    if (!config->optionTable) config->optionTable = new std::vector<ConfigCommand *>();
    ConfigCommand *command =
        new ConfigCommand(true, cgiProtected, 0, category, nullptr, name, shortcut, parameters);
    // Names are not checked for duplicates: adding the same option twice gives two instances, as
    // tests of repeated options need.
    config->optionTable->push_back(command);
    return command;
  }

  std::string LanguagesPath() { return directory + "/Languages/"; }
  // Gives names of the form English-Stats-v followed by the version. It reads the version through
  // ts, so it needs a live context.
  std::string ModuleFile(const std::string &language, const std::string &module) {
    return LanguagesPath() + language + "-" + module + "-v" + VersionNumber(*ts).c_str();
  }
  static std::string ReadWhole(const std::string &path) {
    // Binary mode keeps line ends as they are for exact comparison. A file that cannot be opened
    // reads as "".
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static void WriteWhole(const std::string &path, const std::string &text) {
    // Replaces the old content but does not create directories, so tests make LanguagesPath()
    // first when no load has done so. The file is closed on return.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }

  // Kept without a slash at the end; the users of the path add it.
  std::string directory;
  // The fixture owns these three objects. They are null outside a context and change with
  // RestartProcess.
  ConfigStruct *config = nullptr;
  GlobalsStruct *globals = nullptr;
  ThreadStruct *ts = nullptr;

 private:
  CoreHooks savedHooks;
  ConfigHooks savedConfigHooks;
  CoreHooks savedCoreHooks;
  LanguageHooks savedLanguageHooks;
  void (*savedPageDeleter)(PageBuffer *) = nullptr;
};
