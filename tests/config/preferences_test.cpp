/*
 * Checks how the default configuration is written, found and read, how command line arguments
 * override it, and how the completeness check and the field lookups answer. The file tests work on
 * real files: they make an information directory, enter it, put a configuration file there and
 * read it through a TestProfile. The remaining tests set values, marks or hooks by hand. TakeError
 * returns the pending error and clears it, so a call speaks for the steps since the one before.
 * The current directory and the structured options outlive a profile, so the fixture puts them
 * back after each test.
 */
#include "config/preferences.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/check_config_error.h"
#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/field_lookups.h"
#include "config/read_command_line_config.h"
#include "config/read_config_file.h"
#include "config_fixture.h"
#include "core/globals.h"

namespace {

class PreferencesTest : public ConfigTest {
 protected:
  void SetUp() override {
    // The base goes first, so that the hook and the options below are laid over whatever it
    // prepares.
    ConfigTest::SetUp();
    configHooks.VerifyInfoDirectory_E = [](ThreadStruct &, bool) {};
    RegisterStructuredOption("lsu", nullptr, [](ThreadStruct &, bool, bool) { return sstring(); });
    RegisterStructuredOption("lf", nullptr, [](ThreadStruct &, bool, bool) { return sstring("lf"); });
    // The current directory belongs to the process, so a test that enters its own directory would
    // otherwise move the tests after it too.
    previous = std::filesystem::current_path();
  }
  void TearDown() override {
    // Leaves the test's directory before the base class tears down, so that no cleanup there runs
    // with the process still inside it.
    std::filesystem::current_path(previous);
    RegisterStructuredOption("lsu", nullptr, nullptr);
    RegisterStructuredOption("lf", nullptr, nullptr);
    ConfigTest::TearDown();
  }
  // Copies the file through its stream buffer, line ends included. A file that cannot be opened
  // gives "", so a missing file shows up as a failed search in the text and not as an error here.
  static std::string FileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path previous;
};

TEST_F(PreferencesTest, AFirstRunWritesDefaultConfigFromTheCurrentValues) {
  std::string info = MakeInfoDirectory();
  std::filesystem::current_path(info);
  TestProfile profile;
  // Sets the values through their short names. No DefaultConfig exists yet, so the read that
  // follows has to create one from them.
  ReadConfigString_E(profile.ts(), "wsp 8987 dcfp 640 mtil 7 htsf 2", "defaults", ConfigTypeDefaults);
  ReadDefaultConfig_E(profile.ts());
  ASSERT_EQ(TakeError(profile.ts()), "");
  // Names are appended with no divider, here and below, so MakeInfoDirectory has to return a path
  // that ends in a slash.
  std::string text = FileText(info + "DefaultConfig");
  // The line ends on both sides make this match a whole line: a value of 89870, or a longer option
  // name ending the same way, would not be found.
  EXPECT_NE(text.find("\nweb_server_port 8987 \n"), std::string::npos);
  EXPECT_NE(text.find("\nmax_table_item_length 7 \n"), std::string::npos);
  // The mode follows from dcfp 640: 6 is read and write for the owner, 4 is read for the group, 0
  // is nothing for others.
  EXPECT_EQ(std::filesystem::status(info + "DefaultConfig").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

TEST_F(PreferencesTest, DefaultConfigIsReadAndTheRunStateIsEmptiedAfterIt) {
  std::string info = MakeInfoDirectory();
  std::filesystem::current_path(info);
  std::ofstream(info + "DefaultConfig")
      << "wsp 1234 cm update_database ip password i interview ssd /srv/stats\n";
  TestProfile profile;
  ReadDefaultConfig_E(profile.ts());
  ASSERT_EQ(TakeError(profile.ts()), "");
  // The port and the server directory outlast the read, while the mode and both interview values
  // are empty again. The directory is the last option in the file, so the ones before it did not
  // stop the reading.
  EXPECT_EQ(profile.Value("web_server_port"), "1234");
  EXPECT_EQ(profile.Value("configuration_mode"), "");
  EXPECT_EQ(profile.Value("interview_page"), "");
  EXPECT_EQ(profile.Value("interview"), "");
  EXPECT_EQ(std::string(profile.config().effectiveServerDirectory.c_str()), "/srv/stats");
}

TEST_F(PreferencesTest, TheOlderNameIsMovedToDefaultConfigOnlyWhenThatIsMissing) {
  std::string info = MakeInfoDirectory();
  std::filesystem::current_path(info);
  std::ofstream(info + "QuarvelDefaultConfig") << "wsp 1111\n";
  {
    // This profile ends with the block, so the 1111 seen by the second profile can come only from
    // the file on disk.
    TestProfile profile;
    ReadDefaultConfig_E(profile.ts());
    ASSERT_EQ(TakeError(profile.ts()), "");
    EXPECT_EQ(profile.Value("web_server_port"), "1111");
    EXPECT_FALSE(std::filesystem::exists(info + "QuarvelDefaultConfig"));
  }
  // DefaultConfig now exists from the first pass, so this new file under the older name must be
  // neither read (the port stays 1111) nor moved away.
  std::ofstream(info + "QuarvelDefaultConfig") << "wsp 2222\n";
  TestProfile profile;
  ReadDefaultConfig_E(profile.ts());
  EXPECT_EQ(profile.Value("web_server_port"), "1111");
  EXPECT_TRUE(std::filesystem::exists(info + "QuarvelDefaultConfig"));
}

TEST_F(PreferencesTest, ALegacyPreferencesFileGivesTheDirectoriesAndTheURL) {
  std::string info = MakeInfoDirectory();
  std::filesystem::current_path(info);
  std::filesystem::create_directory(info + "elsewhere");
  std::string base = info + "elsewhere";
  std::ofstream(info + "QuarvelPrefs") << base << "\nunused\n/srv/my stats\nhttp://host/stats/\n";
  TestProfile profile;
  // The directory "none" is never made, so there is no DefaultConfig that could be read in place
  // of the legacy file.
  SetDefaultConfigFilename((info + "none/DefaultConfig").c_str());
  ReadDefaultConfig_E(profile.ts());
  ASSERT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(profile.Value("log_analysis_info_directory"), base + "/");
  EXPECT_EQ(profile.Value("statistics_server_directory"), "/srv/my stats");
  EXPECT_EQ(profile.Value("statistics_server_url"), "http://host/stats/");

  std::ofstream(info + "QuarvelPrefs") << base << "\nunused";
  TestProfile cut;
  SetDefaultConfigFilename((info + "none/DefaultConfig").c_str());
  ReadDefaultConfig_E(cut.ts());
  EXPECT_NE(TakeError(cut.ts()).find("ERROR_INTERNAL_MISC"), std::string::npos);
}

TEST_F(PreferencesTest, ServerDirectoriesEndInASlashOnceAndEmptyOnesStayEmpty) {
  TestProfile profile;
  // One value lacks the final slash and the other has it, so both adding a slash and not doubling
  // it are covered.
  profile.config().effectiveServerDirectory = "/srv/stats";
  profile.config().effectiveServerURL = "/stats/";
  SetLogAnalysisInfoDirectory("/tmp/info");
  BuildServerDirectories_E(profile.ts());
  EXPECT_EQ(std::string(profile.config().effectiveServerDirectory.c_str()), "/srv/stats/");
  EXPECT_EQ(std::string(profile.config().effectiveServerURL.c_str()), "/stats/");
  EXPECT_EQ(std::string(GetLogAnalysisInfoDirectory().c_str()), "/tmp/info/");
  // An empty URL must not become "/", which would mean the root of the server.
  profile.config().effectiveServerURL = "";
  BuildServerDirectories_E(profile.ts());
  EXPECT_EQ(std::string(profile.config().effectiveServerURL.c_str()), "");
  // No file can be opened under an empty name; the result 1 reports that nothing was written.
  EXPECT_EQ(WriteDefaultConfig_E(profile.ts(), ""), 1);
}

TEST_F(PreferencesTest, CommandLineWordsAreReadTwiceAroundTheDefaultConfiguration) {
  std::string info = MakeInfoDirectory();
  std::filesystem::current_path(info);
  // Both options are also given as arguments. The arguments win, 9 over 5, because they are
  // applied again after this file.
  std::ofstream(info + "DefaultConfig") << "mtil 5 ph fromdefaults\n";
  configHooks.CopyConfigToGlobals_E = [](ThreadStruct &) {};
  // Arguments are passed as char *, which a string literal does not convert to, hence the writable
  // arrays.
  static char a0[] = "quarvel", a1[] = "-mtil", a2[] = "9", a3[] = "-ph", a4[] = "two words";
  static char *arguments[] = {a0, a1, a2, a3, a4, nullptr};
  TestProfile profile;
  profile.globals().processArguments = arguments;
  // Counts the program name but not the closing null pointer, so the last argument is at index 4.
  profile.globals().processArgumentCount = 5;
  // cgiRequest is not set here, so these words must not be read; they would show in the word count
  // below.
  profile.globals().queryString = "ignored+words";
  ReadCommandLineConfig_E(profile.ts());
  ASSERT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(profile.Value("max_table_item_length"), "9");
  EXPECT_EQ(profile.Value("page_header"), "two words");
  EXPECT_EQ(profile.globals().commandLineWordCount, 5);
  // Each argument is one word, kept whole.
  EXPECT_STREQ(profile.globals().commandLineWords[4], "two words");
}

TEST_F(PreferencesTest, EachCommandLineArgumentIsOneValueWhateverItHolds) {
  std::string info = MakeInfoDirectory();
  std::filesystem::current_path(info);
  std::ofstream(info + "DefaultConfig") << "ph fromdefaults\n";
  configHooks.CopyConfigToGlobals_E = [](ThreadStruct &) {};
  // Read as configuration text, many of these would change: "a #comment" would lose its end,
  // "%41%" would become "A%", and "" would give no word.
  for (const char *value : {"Tom & Jerry's site", "y\"q", "a #comment", "&123;x", "%41%", "a+b", "\\*", "",
                            "-", "\"", "'", " lead and trail "}) {
    SCOPED_TRACE(value);
    std::string word = value;
    static char a0[] = "quarvel", a1[] = "-ph";
    // Not static, unlike the names above: a static array would keep pointing at the word of the
    // first pass, which is gone by the next.
    char *arguments[] = {a0, a1, word.data(), nullptr};
    TestProfile profile;
    profile.globals().processArguments = arguments;
    profile.globals().processArgumentCount = 3;
    ReadCommandLineConfig_E(profile.ts());
    ASSERT_EQ(TakeError(profile.ts()), "");
    EXPECT_EQ(profile.Value("page_header"), value);
  }
}

// --- The completeness check.

TEST_F(PreferencesTest, TheCompletenessCheckNamesTheFirstUnsetOrUnreadOption) {
  TestProfile profile;
  ThreadStruct &ts = profile.ts();
  // Mark every parameter set and used, then take the marks off one option.
  for (ConfigCommand *command : *profile.config().optionTable) {
    for (ConfigVar *parameter : command->GetVars()) parameter->set = parameter->used = 1;
  }
  CheckConfigErrors_E(ts);
  EXPECT_EQ(TakeError(ts), "");
  // Only the third of the vector's parameters loses its mark, and that is enough for the whole
  // option to count as unset.
  profile.Command("light_direction_vector")->GetVars()[2]->set = 0;
  profile.Command("page_header")->GetVars()[0]->used = 0;
  // Two faults stand at once but one is reported; the other comes up after the first is mended.
  CheckConfigErrors_E(ts);
  EXPECT_EQ(TakeError(ts), "Option light_direction_vector was not set");
  profile.Command("light_direction_vector")->GetVars()[2]->set = 1;
  CheckConfigErrors_E(ts);
  EXPECT_EQ(TakeError(ts), "Option page_header was not used");
  GetStringConfigVar_E(ts, "page_header", 0);  // reading it is a use
  // Inactive, obsolete and structured options are never reported.
  profile.Command("force_database_reload")->GetVars()[0]->set = 0;
  profile.Command("get_hits")->GetVars()[0]->set = 0;
  profile.Command("filters")->GetVars()[0]->used = 0;
  CheckConfigErrors_E(ts);
  EXPECT_EQ(TakeError(ts), "");
  TestProfile empty(false);
  CheckConfigErrors_E(empty.ts());
  EXPECT_EQ(TakeError(empty.ts()), "");
}

// --- Field lookups.

struct FakeLogField {
  // Pointers to this struct travel as LogFieldInfo *, so the code under test may reach the name
  // and type only through the hooks, which cast back.
  std::string name, type;
};

TEST_F(PreferencesTest, FieldLookupsFindNamesAndAddMissingLogFields) {
  configHooks.LogFieldName = [](LogFieldInfo *f) {
    return sstring(reinterpret_cast<FakeLogField *>(f)->name.c_str());
  };
  configHooks.LogFieldTypeName = [](LogFieldInfo *f) {
    return sstring(reinterpret_cast<FakeLogField *>(f)->type.c_str());
  };
  configHooks.NewLogField = [](ThreadStruct &, const sstring &name) {
    return reinterpret_cast<LogFieldInfo *>(new FakeLogField{name.c_str(), "flat"});
  };
  configHooks.NumDatabaseFields = [](GlobalsStruct &) { return 2L; };
  configHooks.DatabaseFieldName = [](ThreadStruct &, long n) {
    return sstring(n == 0 ? "date_time" : "page");
  };
  TestProfile profile;
  ThreadStruct &ts = profile.ts();
  std::vector<LogFieldInfo *> &fields = *profile.config().logFields;
  fields.push_back(reinterpret_cast<LogFieldInfo *>(new FakeLogField{"host", "host"}));
  fields.push_back(reinterpret_cast<LogFieldInfo *>(new FakeLogField{"bytes", "size"}));

  EXPECT_EQ(GetExistingLogFieldNumFromFieldName_E(ts, "bytes"), 1);
  // Names are compared with case, and a name that is not found gives -1 without adding a field.
  EXPECT_EQ(GetExistingLogFieldNumFromFieldName_E(ts, "Bytes"), -1);
  EXPECT_EQ(GetExistingLogFieldNumFromFieldType_E(ts, "size"), 1);
  // "path" is looked up as "page". No such log field exists yet, so one is appended after "host"
  // (0) and "bytes" (1).
  EXPECT_EQ(GetExistingLogFieldNumFromFieldName_E(ts, "path"), 2);  // adds "page"
  EXPECT_EQ(std::string(GetFieldNameFromLogFieldNum(ts, 2).c_str()), "page");
  EXPECT_EQ(GetLogFieldNumFromFieldName_E(ts, "agent"), 3);  // adds "browser"
  EXPECT_EQ(GetLogFieldNumFromFieldName_E(ts, "new"), 4);
  // The second call finds the field the first one added, so the list stays at 2 + 3 = 5 fields.
  EXPECT_EQ(GetLogFieldNumFromFieldName_E(ts, "new"), 4);
  EXPECT_EQ(fields.size(), 5u);
  EXPECT_EQ(std::string(GetFieldNameFromLogFieldNum(ts, 99).c_str()), "");

  EXPECT_EQ(GetDBFieldNumFromFieldName_E(ts, "page"), 1);
  EXPECT_EQ(GetDBFieldNumFromFieldName_E(ts, "path"), 1);
  // Unlike log fields, a missing database field is not added: the answer is -1, with no error.
  EXPECT_EQ(GetDBFieldNumFromFieldName_E(ts, "visitor"), -1);
  EXPECT_EQ(std::string(GetFieldNameFromDBFieldNum_E(ts, 0).c_str()), "date_time");
  EXPECT_EQ(TakeError(ts), "");
  // A negative database field number is an error, whereas the log field number 99 above just gave
  // "".
  EXPECT_EQ(std::string(GetFieldNameFromDBFieldNum_E(ts, -1).c_str()), "");
  EXPECT_NE(TakeError(ts).find("ERROR_INTERNAL_MISC"), std::string::npos);

  // Frees the fields pushed here and those made by the NewLogField hook, under their real type.
  // The list is then emptied so that the profile is not left with dangling pointers.
  for (LogFieldInfo *field : fields) delete reinterpret_cast<FakeLogField *>(field);
  fields.clear();
}

}  // namespace
