/*
 * Checks that a configuration written to a file reads back with the same values, and that the path
 * decides what the file holds and who may read it. Most tests fill a profile through FillProfile,
 * write it with WriteConfigFile_E, then read it back into a second profile or search the raw text.
 * Failures do not come back as return values: they stay with the profile's thread structure until
 * TakeError fetches them, so checks follow the calls. The log source text lives outside any
 * profile and is shared by all tests, so SetUp empties it.
 */
#include "config/write_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "config_fixture.h"
#include "core/globals.h"

namespace {

// The structured options of the test catalogue keep their text here, so a
// profile can be written and read back whole.
std::string &sourcesText = LogSourcesText();

// The reader for "lf" steps over tokens and stops on "filter_end" itself, or at the end if that
// word is missing. It stores nothing, and the writer returns fixed text, so a round trip shows
// only that the multi-line block is passed over correctly and the options after it still get read.
void RegisterStructuredTestOptions() {
  RegisterWordLogSources();
  RegisterStructuredOption(
      "lf",
      [](ThreadStruct &, ConfigCommand *, ConfigTokenPos &position, const char *, ConfigTokenPos end,
         ConfigurationType) {
        while (position != end && *position != "filter_end") ++position;
      },
      [](ThreadStruct &, bool shortForm, bool) {
        return sstring(shortForm ? "lf\n  standard\n  filter_end" : "log_filters\n  standard\n  filter_end");
      });
}

// Adds the structured option handlers to the base fixture. They are registered after the base
// SetUp and replaced by null before the base TearDown, so they do not stay in place once a test
// ends.
class WriterTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    RegisterStructuredTestOptions();
    sourcesText = "";
  }
  void TearDown() override {
    RegisterStructuredOption("lsu", nullptr, nullptr);
    RegisterStructuredOption("lf", nullptr, nullptr);
    ConfigTest::TearDown();
  }

  // Gives the configuration as one string, so two profiles can be compared whole. Pass true for
  // includeGlobal only when the file is expected to carry the global options, as the default
  // configuration does.
  static std::string Snapshot(TestProfile &profile, bool includeGlobal) {
    sstring text;
    GetTotalConfigString_E(profile.ts(), false, includeGlobal, true, false, false, text);
    return text.c_str();
  }
  // A file that cannot be opened gives an empty string, and a check that something is absent would
  // then pass. Tests with such checks therefore also look for text that must be present.
  static std::string FileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// Both &065; and %41 stand for the letter A (65 decimal is 41 hex), so text decoded once too
// often, or not encoded when written, no longer matches.
const char kTrickyText[] = "50% \"quoted\" #hash &065; %41 tab\t'apostrophe'\nline\r\nend {PARAM1} [x]";

// Sets a profile full of values that are hard to write: percent signs,
// quotes, blanks, "#", character codes, line ends, sizes.
void FillProfile(TestProfile &profile, const char *size) {
  ThreadStruct &ts = profile.ts();
  // These values are set directly on the options, so their quotes, blanks and line ends do not go
  // through the parser before the first write.
  SetStringConfigVar_E(ts, "page_header", 0, kTrickyText);
  SetStringConfigVar_E(ts, "page_frame_command", 0, "/bin/frame \"arg\" 'x'");
  SetStringConfigVar_E(ts, "database_directory", 0, "/path with blanks/db");
  SetStringConfigVar_E(ts, "log_field_separator", 0, "\t");
  SetStringConfigVar_E(ts, "log_file_format", 0, "");
  sourcesText = "/var/log/a b*.log\n`zcat \"x\" 100%`";
  // The size is quoted because values such as "1 byte" contain a blank. The option pcsc is given
  // twice with different first numbers, so both entries have to survive.
  std::string text = std::string("dwbs \"") + size +
                     "\" htsf 3 mtil 42 tbaq t ldv -2 -3 4 pcsc 1 10 20 30 pcsc 2 1 2 3 ps t \"a b\" "
                     "cm view_statistics sif nofilters ldf dd/mmm/yyyy dp 755 cfp 600 wsp 8987 "
                     "lsu x lf standard filter_end cvsp ''";
  ReadConfigString_E(ts, text.c_str(), "fill", ConfigTypeInternal);
}

// The sizes probe the number as well as its text: 1536b is one and a half k and would be lost by
// rounding to whole k, and 3G is above 2147483647, the largest signed 32-bit number.
TEST_F(WriterTest, AProfileWrittenAndReadBackHoldsTheSameValues) {
  std::string info = MakeInfoDirectory();
  for (const char *size : {"1 byte", "1536b", "10M", "3G", "0b", "1k", "5 Meg"}) {
    TestProfile written;
    FillProfile(written, size);
    ASSERT_EQ(TakeError(written.ts()), "") << size;
    std::string expected = Snapshot(written, false);
    // A copy is needed because the shared text is emptied before the file is read.
    std::string sources = sourcesText;
    std::string path = info + "profile";
    WriteConfigFile_E(written.ts(), path.c_str());
    ASSERT_EQ(TakeError(written.ts()), "") << size;

    // Without this, the text left by FillProfile would satisfy the last check even if the file
    // held no log sources.
    sourcesText = "";
    TestProfile read;
    ReadConfigFile_E(read.ts(), path.c_str(), ConfigTypeFile);
    ASSERT_EQ(TakeError(read.ts()), "") << size;
    EXPECT_EQ(Snapshot(read, false), expected) << size;
    EXPECT_EQ(read.Value("page_header"), kTrickyText);
    EXPECT_EQ(read.Value("log_field_separator"), "\t");
    EXPECT_EQ(read.Value("database_write_buffer_size"), written.Value("database_write_buffer_size"));
    // The cast is unchecked and relies on the first variable of this option being a ConfigBytes.
    EXPECT_EQ(static_cast<ConfigBytes *>(read.Command("database_write_buffer_size")->GetVars()[0])->value,
              static_cast<ConfigBytes *>(written.Command("database_write_buffer_size")->GetVars()[0])->value)
        << size;
    EXPECT_EQ(sourcesText, sources);
  }
}

TEST_F(WriterTest, TheDefaultConfigurationCarriesTheGlobalOptionsToo) {
  std::string info = MakeInfoDirectory();
  TestProfile written;
  FillProfile(written, "10M");
  std::string expected = Snapshot(written, true);
  // The same function writes both kinds of file: given the default configuration's name it
  // includes the global options, which an ordinary profile leaves out.
  WriteConfigFile_E(written.ts(), GetDefaultConfigFilename());
  ASSERT_EQ(TakeError(written.ts()), "");
  TestProfile read;
  ReadConfigFile_E(read.ts(), GetDefaultConfigFilename(), ConfigTypeDefaults);
  ASSERT_EQ(TakeError(read.ts()), "");
  EXPECT_EQ(Snapshot(read, true), expected);
  EXPECT_EQ(read.Value("default_permissions"), "755");
  EXPECT_EQ(read.Value("web_server_port"), "8987");
}

TEST_F(WriterTest, AProfileFileHasAHeaderACommentBlockPerCategoryAndLongNames) {
  std::string info = MakeInfoDirectory();
  TestProfile profile;
  FillProfile(profile, "10M");
  // The line end must become a blank in the header, or "site" would stand on a line of its own
  // outside the comment.
  SetStringConfigVar_E(profile.ts(), "config_name", 0, "my\nsite");
  SetStringConfigVar_E(profile.ts(), "write_to_config_file", 0, "/tmp/out");
  WriteConfigFile_E(profile.ts(), (info + "profile").c_str());
  ASSERT_EQ(TakeError(profile.ts()), "");
  std::string text = FileText(info + "profile");
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // prefix.
  EXPECT_EQ(
      text.rfind("# Quarvel 6.5b5 auto-generated configuration file\n# Configuration name: my site\n\n", 0),
      0u)
      << text;
  EXPECT_NE(text.find("##\n## CATEGORY: Log source\n##\n"), std::string::npos) << text;
  EXPECT_NE(text.find("## CATEGORY: CATEGORY_NAME_internal\n"), std::string::npos);
  EXPECT_EQ(text.find("CATEGORY_NAME_global"), std::string::npos);
  EXPECT_EQ(text.find("CATEGORY_NAME_obsolete"), std::string::npos);
  EXPECT_NE(
      text.find("\n# The action to perform\n# Format: cm  {value}\nconfiguration_mode view_statistics \n"),
      std::string::npos);
  // A description of several lines needs a # on each of them.
  EXPECT_NE(text.find("\n# HTML put at the top\n# of statistics pages\n# Format: ph  {value}\npage_header "),
            std::string::npos);
  EXPECT_NE(text.find("# Format: ldv  {integer} {integer} {integer}\n"), std::string::npos);
  EXPECT_NE(text.find("pie_chart_slice_color 1 10 20 30 \npie_chart_slice_color 2 1 2 3 \n"),
            std::string::npos);
  EXPECT_NE(text.find("log_filters\n  standard\n  filter_end\n"), std::string::npos);
  EXPECT_EQ(text.find("write_to_config_file"), std::string::npos);
  EXPECT_EQ(text.find("read_from_config_file"), std::string::npos);
  // The leading line end matters: "session_information_filters nofilters" also contains "filters "
  // and is expected in the file.
  EXPECT_EQ(text.find("\nfilters "), std::string::npos);
  // FillProfile did set this port to 8987, so its absence shows that global options are left out,
  // not that it was unset.
  EXPECT_EQ(text.find("web_server_port"), std::string::npos);
  EXPECT_NE(text.find("session_information_filters nofilters"), std::string::npos);
}

TEST_F(WriterTest, ATemporaryConfigurationIsCompactAndShowsNoPassword) {
  std::string info = MakeInfoDirectory();
  std::filesystem::create_directories(info + "TempConfigs/1/local");
  std::string path = info + "TempConfigs/1/local/site";
  TestProfile profile;
  FillProfile(profile, "10M");
  ReadConfigString_E(profile.ts(), "cvsp s3cret f singlefilter:page:/x ac logsource", "t",
                     ConfigTypeInternal);
  WriteConfigFile_E(profile.ts(), path.c_str());
  ASSERT_EQ(TakeError(profile.ts()), "");
  std::string text = FileText(path);
  // No # may appear at all, neither from a comment nor as the raw character in the "#hash" of the
  // page header.
  EXPECT_EQ(text.find('#'), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("cvsp"), std::string::npos);
  EXPECT_NE(text.find("\nf singlefilter:page:/x \n"), std::string::npos);
  EXPECT_NE(text.find("\nac logsource \n"), std::string::npos);
  // Compact files use the short option names, where a profile file has the long ones.
  EXPECT_NE(text.find("\nmtil 42 \n"), std::string::npos);
  EXPECT_NE(text.find("\nlf\n  standard"), std::string::npos);
}

// A bookmark is opened by name by whoever has the name: like a temporary
// configuration it keeps no secret and is its owner's alone.
TEST_F(WriterTest, ABookmarkShowsNoPasswordAndIsReadableOnlyByItsOwner) {
  std::string info = MakeInfoDirectory();
  std::filesystem::create_directories(info + "Bookmarks");
  std::string path = info + "Bookmarks/site-0";
  TestProfile profile;
  FillProfile(profile, "10M");
  ReadConfigString_E(profile.ts(), "cvsp s3cret f singlefilter:page:/x", "t", ConfigTypeInternal);
  WriteConfigFile_E(profile.ts(), path.c_str());
  ASSERT_EQ(TakeError(profile.ts()), "");
  std::string text = FileText(path);
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_NE(text.find("singlefilter:page:/x"), std::string::npos) << text;
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The mask drops the file type bits: a regular file of mode 0100600 gives 0600, read and write
  // for the owner alone.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(WriterTest, AProfileHoldingAPasswordIsReadableOnlyByItsOwner) {
  std::string info = MakeInfoDirectory();
  TestProfile profile;
  FillProfile(profile, "10M");
  std::string path = info + "secret";
  // The temporary stream closes at the end of the statement, so the file exists before chmod.
  // Starting from 0644 shows that the writer narrows the mode of an existing file too.
  std::ofstream(path) << "old\n";
  chmod(path.c_str(), 0644);
  ReadConfigString_E(profile.ts(), "cvsp s3cret", "t", ConfigTypeInternal);
  WriteConfigFile_E(profile.ts(), path.c_str());
  ASSERT_EQ(TakeError(profile.ts()), "");
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Unlike a temporary configuration or a bookmark, an ordinary profile keeps the password, hence
  // the narrow mode.
  EXPECT_NE(FileText(path).find("config_view_statistics_password s3cret"), std::string::npos);
}

// Decoding %41 would give "outA", so both names are checked.
TEST_F(WriterTest, TheNameToWriteIsTakenAsItIsWithoutDecoding) {
  std::string info = MakeInfoDirectory();
  TestProfile profile;
  FillProfile(profile, "10M");
  WriteConfigFile_E(profile.ts(), (info + "out%41").c_str());
  ASSERT_EQ(TakeError(profile.ts()), "");
  EXPECT_TRUE(std::filesystem::exists(info + "out%41"));
  EXPECT_FALSE(std::filesystem::exists(info + "outA"));
}

TEST_F(WriterTest, NamesFromAWebRequestAreProfileNamesInConfigs) {
  std::string info = MakeInfoDirectory();
  TestProfile profile;
  FillProfile(profile, "10M");
  // With this flag set, a bare name is placed under Configs, and names with a leading dot or a
  // trailing blank are refused.
  profile.globals().cgiRequest = true;
  WriteConfigFile_E(profile.ts(), "site");
  ASSERT_EQ(TakeError(profile.ts()), "");
  EXPECT_TRUE(std::filesystem::exists(info + "Configs/site"));
  WriteConfigFile_E(profile.ts(), ".hidden");
  EXPECT_NE(TakeError(profile.ts()), "");
  EXPECT_FALSE(std::filesystem::exists(info + "Configs/.hidden"));
  WriteConfigFile_E(profile.ts(), "ends in space ");
  EXPECT_EQ(TakeError(profile.ts()), "A configuration name cannot end with a space character");
}

TEST_F(WriterTest, AnExpiredTemporaryConfigurationAnswersWithAPage) {
  // Being static, the string can be used by lambdas that capture nothing. It outlives the test
  // body, so it is emptied before use.
  static std::string page;
  page = "";
  hooks.StartCGIPage_E = [](ThreadStruct &) { page += "[start]"; };
  hooks.AddToCGIPage_E = [](ThreadStruct &, const char *text) { page += text; };
  hooks.SendCGIPage_E = [](ThreadStruct &, bool) { page += "[sent]"; };
  // The stub adds the text unprocessed, so names in braces can be searched for as they stand.
  configHooks.AddToCGIPageProcessed_E = [](ThreadStruct &, const char *text) { page += text; };
  configHooks.GenerateTitleBar_E = [](ThreadStruct &, const sstring &title) {
    page += std::string("[bar ") + title.c_str() + "]";
  };
  std::string info = MakeInfoDirectory();
  TestProfile profile;
  // Nothing creates this file. A missing temporary configuration produces a page, and the "No
  // error -- exit" text then ends the read through the error path.
  ReadConfigFile_E(profile.ts(), (info + "TempConfigs/1/local/my\"site").c_str(), ConfigTypeFile);
  EXPECT_EQ(TakeError(profile.ts()), "No error -- exit");
  EXPECT_EQ(page.rfind("[start]<!DOCTYPE HTML", 0), 0u);
  EXPECT_NE(page.find("[bar {TEMP_CONFIG_EXPIRED_TITLE}]"), std::string::npos);
  EXPECT_NE(page.find("{TEMP_CONFIG_EXPIRED_CONFIG}<p>\n"), std::string::npos);
  // The quote in the name must be escaped, or it would end the value attribute early.
  EXPECT_NE(page.find("<input name=rfcf type=\"hidden\" value=\"my&quot;site\">\n"), std::string::npos);
  EXPECT_NE(page.find("name=cgionly_adminmenu"), std::string::npos);
  // The expected ending has 8 + 8 + 6 = 22 characters, counting each line end as one, and shows
  // that the page is sent last.
  EXPECT_EQ(page.substr(page.size() - 22), "</body>\n</html>\n[sent]");
}

}  // namespace
