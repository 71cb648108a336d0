// Language modules: the module files, lookups, local variables, built-in
// variables and the words set up per request.
#include <sys/stat.h>

#include "language_test_fixture.h"

namespace {

using LanguageModuleTest = LanguageTest;

// A name that is not found comes back unchanged, so a result equal to the name means the module
// lacks it. The ThreadStruct is a parameter so that a second profile can be queried too.
std::string Lookup(ThreadStruct &ts, const char *name) {
  sstring value = GetLanguageModuleVariable_E(ts, name);
  EXPECT_FALSE(ts.errorOccurred) << name << ": " << ErrorStreamText(ts);
  return value.c_str();
}

TEST_F(LanguageModuleTest, MissingModuleFilesAreWrittenFromTheBuiltInTexts) {
  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  for (const char *module : kLanguageModuleNames) {
    std::string path = ModuleFile("English", module);
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    // The whole file is compared with the built-in text, so a file written only in part would fail
    // here.
    EXPECT_EQ(ReadWhole(path), BuiltinLanguageModuleText(module).c_str()) << module;
  }
  EXPECT_EQ(config->language_module_pathname, "English") << "an empty language means English";
  EXPECT_EQ(Lookup(*ts, "WEEKDAY_1"), "Sunday");
  // The lookup returns the stored text as it is; {PRODUCT_NAME} is replaced only when
  // ProcessDocPage_E expands the text.
  EXPECT_EQ(Lookup(*ts, "error_title"), "{PRODUCT_NAME} Error") << "names are case-insensitive";
  EXPECT_EQ(std::string(stackTraceErrorOccurredAt.c_str()), "Error occurred at");
}

TEST_F(LanguageModuleTest, AnEditedFileTakesEffectAndIsNotRewritten) {
  // This first load writes the files, so that there is one to edit.
  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred);
  std::string path = ModuleFile("English", "Messages");
  // The text covers four things at once: a # line is skipped, a built-in key gets a new value, %22
  // is decoded to a quote mark, and a key written in mixed case can be found in either case.
  std::string edited =
      "# edited by hand\nERROR_TITLE \"Something went wrong\"\nQV_NEW_KEY \"a %22quoted%22 text\"\n"
      "qv_Mixed_Key \"mixed\"\n";
  WriteWhole(path, edited);

  // The loaded module stays in the globals, so the edit can be seen only by a new context that
  // reads the file again.
  RestartProcess();
  EXPECT_EQ(Lookup(*ts, "ERROR_TITLE"), "Something went wrong");
  EXPECT_EQ(Lookup(*ts, "QV_NEW_KEY"), "a \"quoted\" text");
  EXPECT_EQ(Lookup(*ts, "QV_MIXED_KEY"), "mixed");
  EXPECT_EQ(Lookup(*ts, "qv_mixed_key"), "mixed");
  // The edited file does not contain this key, and the built-in value is not used to fill the gap.
  EXPECT_EQ(Lookup(*ts, "ERROR_READ_FILE"), "ERROR_READ_FILE") << "the file replaces the built-in text";
  EXPECT_EQ(ReadWhole(path), edited);
}

TEST_F(LanguageModuleTest, ADeletedFileIsWrittenAgain) {
  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred);
  std::string path = ModuleFile("English", "Stats");
  std::filesystem::remove(path);

  RestartProcess();
  // No explicit initialization is needed after the restart, as the first lookup loads the module
  // and writes the missing file.
  EXPECT_EQ(Lookup(*ts, "WEEKDAY_7"), "Saturday");
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(ReadWhole(path), BuiltinLanguageModuleText("Stats").c_str());
}

TEST_F(LanguageModuleTest, WithoutALanguagesDirectoryTheBuiltInTextsAreUsed) {
  // The information directory lies under a plain file: nothing can be made.
  std::string blocker = directory + "/plainfile";
  // A path below a regular file cannot be created by any user, whereas a directory made read-only
  // would not stop a test run as root.
  WriteWhole(blocker, "x");
  SetLogAnalysisInfoDirectory((blocker + "/").c_str());
  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  EXPECT_EQ(Lookup(*ts, "MONTH_12"), "December");
  EXPECT_FALSE(std::filesystem::exists(LanguagesPath()));
}

TEST_F(LanguageModuleTest, AnOlderTranslationIsReadOverTheEnglishTexts) {
  std::filesystem::create_directories(LanguagesPath());
  // The two files carry versions other than the program's own, and they disagree on WEEKDAY_1, so
  // the result tells which one was read.
  WriteWhole(LanguagesPath() + "German-Stats-v6.0", "WEEKDAY_1 Sonntag\nWEEKDAY_2 Montag\n");
  WriteWhole(LanguagesPath() + "German-Stats-v6.1", "WEEKDAY_1 Sunntag\n");
  config->language_module_pathname = "German";
  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  std::string sunday = Lookup(*ts, "WEEKDAY_1");
  // The order of a directory listing is not fixed, so either file may come first and both answers
  // are accepted.
  EXPECT_TRUE(sunday == "Sonntag" || sunday == "Sunntag") << "the first matching file in listing order";
  EXPECT_EQ(Lookup(*ts, "WEEKDAY_3"), "Tuesday") << "what the translation lacks stays English";
  // The English texts serve as the base below the older translation, and loading them writes their
  // files as well.
  EXPECT_TRUE(std::filesystem::exists(ModuleFile("English", "Stats")));
  EXPECT_TRUE(globals->languageModuleCache.count("German"));
}

TEST_F(LanguageModuleTest, ATranslationOfThisVersionIsReadAlone) {
  std::filesystem::create_directories(LanguagesPath());
  // ModuleFile puts the current version in the name, which is the only difference in kind from the
  // older German files of the test before.
  WriteWhole(ModuleFile("German", "Stats"), "WEEKDAY_1 Sonntag\n");
  config->language_module_pathname = "German";
  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  EXPECT_EQ(Lookup(*ts, "WEEKDAY_1"), "Sonntag");
  // No English base lies below a translation of the current version: a key it lacks comes back as
  // its own name, not as "Monday".
  EXPECT_EQ(Lookup(*ts, "WEEKDAY_2"), "WEEKDAY_2");
}

TEST_F(LanguageModuleTest, ABadModuleFileIsReportedAndLoadingStops) {
  std::filesystem::create_directories(LanguagesPath());
  // The second line has a name and no value, which is the error; the line before it is complete
  // and is kept.
  WriteWhole(ModuleFile("English", "Stats"), "WEEKDAY_1 \"Sunday\"\nDANGLING_NAME\n");
  EnsureLanguageModuleInitialized_E(*ts);
  EXPECT_TRUE(ts->errorOccurred);
  EXPECT_NE(TakeError().find("{ERROR_EXPECTED_LANG_MOD_VALUE}"), std::string::npos);
  // The offending name is passed to the message through PARAM1.
  EXPECT_EQ(Local("PARAM1"), "DANGLING_NAME");
  // The partial module stays attached; no second load starts.
  EXPECT_EQ(Lookup(*ts, "WEEKDAY_1"), "Sunday");
  // A failed load is not entered in the cache. A successful one with the language left empty is
  // found under the empty key.
  EXPECT_FALSE(globals->languageModuleCache.count(""));
}

TEST_F(LanguageModuleTest, LocalVariablesComeFirstForTheirProfileOnly) {
  // An unknown name is returned in the caller's own spelling, although the search ignores case.
  EXPECT_EQ(Lookup(*ts, "Foo_bar"), "Foo_bar");
  SetLocal("PARAM1", "first");
  EXPECT_EQ(Lookup(*ts, "param1"), "first");
  EXPECT_TRUE(VariableDefined_E(*ts, "Param1"));
  // This shadows a name the module also has, so the checks below can tell the local value from the
  // shared one.
  SetLocal("WEEKDAY_1", "Local Sunday");
  EXPECT_EQ(Lookup(*ts, "WEEKDAY_1"), "Local Sunday");

  ConfigStruct otherConfig;
  GlobalsStruct other(&otherConfig);
  ThreadStruct otherTS(other, otherConfig);
  // The first profile's local value is still set at this point; reading "Sunday" here shows that
  // it is kept per profile and not written into the module.
  EXPECT_EQ(Lookup(otherTS, "WEEKDAY_1"), "Sunday") << "another profile shares the cached module";
  EXPECT_EQ(other.languageModule, globals->languageModule);
  other.languageModule = nullptr;  // owned by the top state
}

TEST_F(LanguageModuleTest, TheLoadedModuleIsFrozen) {
  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred);
  // Loading leaves the module frozen because several profiles may share it; a write must fail and
  // leave the old value in place.
  globals->languageModule->SetGlobalVariable_E(*ts, "WEEKDAY_1", "changed");
  EXPECT_EQ(TakeError(), "{ERROR_INTERNAL_MISC}");
  EXPECT_EQ(Lookup(*ts, "WEEKDAY_1"), "Sunday");
}

TEST_F(LanguageModuleTest, BuiltInVariablesNameTheProduct) {
  EXPECT_EQ(Lookup(*ts, "PRODUCT_NAME"), "Quarvel");
  EXPECT_EQ(Lookup(*ts, "PRODUCT_EXECUTABLE"), "quarvel");
  EXPECT_EQ(Lookup(*ts, "PRODUCT_EXECUTABLE_DOCS"), "quarvel");
  EXPECT_EQ(Lookup(*ts, "VERSION"), VersionNumber(*ts).c_str());
  EXPECT_EQ(Lookup(*ts, "PLATFORM"), "UNIX");
  // The slash at the end is part of the setting, as SetUp passes it.
  EXPECT_EQ(Lookup(*ts, "LOGANALYSISINFO_DIRECTORY"), directory + "/");
  EXPECT_FALSE(Lookup(*ts, "SUPPORT_EMAIL").empty());
}

TEST_F(LanguageModuleTest, AModuleThatNamesTheProductKeepsItsOwnSettings) {
  std::filesystem::create_directories(LanguagesPath());
  WriteWhole(ModuleFile("English", "Admin"),
             "PRODUCT_NAME \"Stats Box\"\nSUPPORT_EMAIL \"help@example.org\"\n");
  // Set before the first lookup, which loads the module. A name other than the one from
  // MakeContext shows where the value comes from.
  globals->executablePath = "statsbox";
  EXPECT_EQ(Lookup(*ts, "PRODUCT_NAME"), "Stats Box");
  EXPECT_EQ(Lookup(*ts, "PRODUCT_EXECUTABLE_DOCS"), "statsbox");
  EXPECT_EQ(Lookup(*ts, "SUPPORT_EMAIL"), "help@example.org");
}

TEST_F(LanguageModuleTest, EntryAndVisitorWordsComeFromTheProfile) {
  // Each row gives the two profile settings and the words expected from them. "default" selects
  // the dictionary's word, and so does "hit" for an entry but not for a visitor. Other words are
  // kept, with braces encoded and markup escaped; an empty visitor name stays empty.
  struct Case {
    const char *entry, *visitor, *entryWord, *visitorWord;
  } cases[] = {
      {"hit", "default", "{DEFAULT_ENTRY_NAME}", "{DEFAULT_VISITOR_NAME}"},
      {"default", "hit", "{DEFAULT_ENTRY_NAME}", "hit"},
      {"request", "", "request", ""},
      {"{odd}", "user", "%7Bodd%7D", "user"},
      {"<b>x</b>", "<i>v</i>", "&lt;b&gt;x&lt;/b&gt;", "&lt;i&gt;v&lt;/i&gt;"},
  };
  for (const Case &c : cases) {
    config->entry_name = c.entry;
    config->visitor_name = c.visitor;
    SetupEntryName_E(*ts);
    ASSERT_FALSE(ts->errorOccurred);
    EXPECT_EQ(Local("ENTRY_NAME"), c.entryWord) << c.entry;
    EXPECT_EQ(Local("VISITOR_NAME"), c.visitorWord) << c.visitor;
  }
}

TEST_F(LanguageModuleTest, DirectoryWordFollowsTheBrowser) {
  // Before any browser is known (a message at start-up) the words are the
  // dictionary's own.
  const char *before = ProcessDocPage_E(*ts, "a {DIRECTORY_WORD}, sub{DIRECTORIES_WORD}", true);
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  EXPECT_EQ(std::string(before), "a directory, subdirectories");
  // The last two columns differ by agent only: MSIE and "MacOS" give folder, while the lower-case
  // agent and the empty one give directory, so case counts in the comparison.
  struct Case {
    const char *agent, *word, *words, *text;
  } cases[] = {
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", "{DIRECTORY_WORD_FOLDER}",
       "{DIRECTORIES_WORD_FOLDER}", "a folder, subfolders"},
      {"Mozilla/5.0 (MacOS X)", "{DIRECTORY_WORD_FOLDER}", "{DIRECTORIES_WORD_FOLDER}",
       "a folder, subfolders"},
      {"mozilla (macos)", "{DIRECTORY_WORD_DIRECTORY}", "{DIRECTORIES_WORD_DIRECTORY}",
       "a directory, subdirectories"},
      {"", "{DIRECTORY_WORD_DIRECTORY}", "{DIRECTORIES_WORD_DIRECTORY}", "a directory, subdirectories"},
  };
  for (const Case &c : cases) {
    globals->userAgent = c.agent;
    SetupDirectoryWords_E(*ts);
    EXPECT_EQ(Local("DIRECTORY_WORD"), c.word) << c.agent;
    EXPECT_EQ(Local("DIRECTORIES_WORD"), c.words) << c.agent;
    // The local value is itself a variable name, so the text is expanded in two steps:
    // {DIRECTORY_WORD} becomes {DIRECTORY_WORD_FOLDER} and that becomes "folder".
    const char *text = ProcessDocPage_E(*ts, "a {DIRECTORY_WORD}, sub{DIRECTORIES_WORD}", true);
    ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
    EXPECT_EQ(std::string(text), c.text) << c.agent;
  }
}

}  // namespace

namespace {

TEST_F(LanguageModuleTest, AnEmptyLanguageIsCachedUnderItsEmptyKey) {
  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred);
  // The profile's setting is changed to "English" during the load, yet the cache key is the empty
  // text the profile started with.
  EXPECT_EQ(config->language_module_pathname, "English");
  // Has to stop the test on a miss, since operator[] below would insert a null entry for an absent
  // key.
  ASSERT_EQ(globals->languageModuleCache.count(""), 1u);
  EXPECT_EQ(globals->languageModuleCache[""], globals->languageModule);
}

TEST_F(LanguageModuleTest, SettingsAreTracedWithLongTextsCut) {
  // Turns on the trace for configuration output. TearDown puts the saved hooks back, so other
  // tests stay quiet.
  hooks.VerbosityMask = [](ThreadStruct &) { return OutputTypeConfig; };
  LanguageModule module;
  // Only an unfrozen module accepts SetGlobalVariable_E.
  module.frozen = 0;
  // The lengths lie on both sides of the limit: 41 characters are cut to 40 and followed by "...",
  // while 40 are printed whole.
  std::string name41(41, 'N'), value40(40, 'v');
  testing::internal::CaptureStdout();
  module.SetGlobalVariable_E(*ts, name41.c_str(), value40.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Set global variable " + std::string(40, 'N') + "... = " + value40 + "\n");
  EXPECT_EQ(module.globals.count(name41.c_str()), 1u) << "the whole name is stored";
}

}  // namespace
