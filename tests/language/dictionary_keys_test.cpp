// Every dictionary key that the code names as "{KEY}" must be defined by
// the built-in English modules (or be a variable that the code sets itself).
#include <filesystem>
#include <regex>

#include "config/read_config_file.h"
#include "language_test_fixture.h"

namespace {

using DictionaryKeysTest = LanguageTest;

TEST_F(DictionaryKeysTest, EveryKeyNamedInTheCodeIsDefined) {
  const std::regex key("\\{([A-Z][A-Z0-9_]*[A-Z0-9])\\}");
  const std::regex localSet("SetLanguageModuleLocalVariable_E\\(\\s*\\w+\\s*,\\s*\"([A-Za-z0-9_]+)\"");
  std::map<std::string, std::set<std::string>> named;  // key -> files naming it
  std::set<std::string> setByCode;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(QUARVEL_SOURCE_DIR "/src")) {
    std::string path = entry.path().string();
    if (!entry.is_regular_file() || !(path.ends_with(".cpp") || path.ends_with(".h"))) continue;
    std::string text = ReadWhole(path);
    for (std::sregex_iterator m(text.begin(), text.end(), key), end; m != end; ++m)
      named[(*m)[1]].insert(entry.path().filename().string());
    for (std::sregex_iterator m(text.begin(), text.end(), localSet), end; m != end; ++m) {
      std::string name = (*m)[1];
      for (char &c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      setByCode.insert(name);
    }
  }
  ASSERT_GT(named.size(), 50u) << "the scan found the sources";

  EnsureLanguageModuleInitialized_E(*ts);
  ASSERT_FALSE(ts->errorOccurred) << ErrorStreamText(*ts);
  std::string missing;
  for (const auto &[name, files] : named) {
    if (std::regex_match(name, std::regex("PARAM[1-5]?")) || setByCode.count(name)) continue;
    if (globals->languageModule->globals.count(name.c_str())) continue;
    missing += "  " + name + " (";
    for (const std::string &file : files) missing += " " + file;
    missing += " )\n";
  }
  EXPECT_TRUE(missing.empty()) << "dictionary keys without a text:\n" << missing;
}

TEST_F(DictionaryKeysTest, EveryBuiltInModuleReadsCleanly) {
  for (const char *module : kLanguageModuleNames) {
    RestartProcess();
    languageHooks.LogFormatList_E = [](ThreadStruct &) { return sstring("<ul>\n</ul><p>\n"); };
    languageHooks.ImagesAvailable = [](ThreadStruct &) { return false; };
    languageHooks.GenerateHTMLImageString_E = [](ThreadStruct &, const char *, long, long, bool) {
      return sstring();
    };
    // Read each module alone, from memory, into a fresh dictionary.
    globals->languageModule = new LanguageModule();
    sstring text = BuiltinLanguageModuleText(module);
    EXPECT_FALSE(text.empty()) << module;
    ReadConfigString_E(*ts, text, "language module", ConfigTypeLanguageModule);
    EXPECT_FALSE(ts->errorOccurred) << module << ": " << ErrorStreamText(*ts);
    ResetErrorStream(*ts);
    // Each text expands without error.
    for (const auto &[name, value] : globals->languageModule->globals) {
      ProcessDocPage_E(*ts, value.c_str(), true);
      EXPECT_FALSE(ts->errorOccurred) << module << " " << name.c_str() << ": " << ErrorStreamText(*ts);
      ResetErrorStream(*ts);
      ResetTempString(*ts);
    }
  }
}

}  // namespace
