/*
 * Runs configuration texts through the reader and checks what they leave behind in a profile. The
 * type passed with a text decides whether its words are options or statements for a hook, and
 * whether options global to the program may change. Tests that need to see what the reader hands
 * on install callbacks or an option reader before they call Read. Errors collect in the thread
 * state and are inspected after the reading; a new TestProfile gives a fresh start, while reading
 * twice into one profile shows what carries over.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/get_from_config.h"
#include "config/read_config_file.h"
#include "config_fixture.h"
#include "core/globals.h"
#include "language/language_hooks.h"
#include "language/language_module.h"
#include "reports/view.h"

namespace {

// The dictionary modules that a reading loaded, freed as at the end of a
// process.
void FreeLanguageModules(GlobalsStruct &globals) {
  // A module can be both in the cache and the current one, or be cached under several keys. The
  // set keeps one pointer for each, so none is deleted twice. The globals are emptied before the
  // deletes and hold no dangling pointers afterwards.
  std::set<LanguageModule *> modules;
  for (auto &entry : globals.languageModuleCache) modules.insert(entry.second);
  if (globals.languageModule) modules.insert(globals.languageModule);
  globals.languageModuleCache.clear();
  globals.languageModule = nullptr;
  for (LanguageModule *module : modules) delete module;
}

class InterpreterTest : public ConfigTest {
 protected:
  // Does not look at the outcome: a test has to fetch the error itself after the call.
  void Read(TestProfile &profile, const char *text, ConfigurationType type = ConfigTypeInternal) {
    ReadConfigString_E(profile.ts(), text, "test", type);
  }
  // The stream is a temporary that closes at the end of the statement, so the text is on disk when
  // the function returns.
  void WriteFile(const std::string &path, const std::string &text) { std::ofstream(path) << text; }
};

// The condition is judged when the $if is reached, so the lff word before it already counts, and
// reading goes on after $endif in both cases.
TEST_F(InterpreterTest, IfReadsItsBlockOnlyWhenTheOptionHoldsTheValue) {
  TestProfile profile;
  Read(profile, "lff ApacheExtended $if log_file_format == ApacheExtended ldf x $endif ltf y");
  EXPECT_EQ(profile.Value("log_date_format"), "x");
  EXPECT_EQ(profile.Value("log_time_format"), "y");
  // The same profile is used again. The date format keeps the x of the first reading, because the
  // block that would set it to z is skipped, while ltf w after the $endif is read.
  Read(profile, "lff Other $if log_file_format == ApacheExtended ldf z $endif ltf w");
  EXPECT_EQ(profile.Value("log_date_format"), "x");
  EXPECT_EQ(profile.Value("log_time_format"), "w");
  EXPECT_EQ(TakeError(profile.ts()), "");
}

// Blocks do not nest. The outer condition is false, so the skip passes over the inner $if and ltf
// y and stops at the first $endif. From there cm z is read as ordinary text, and the $endif left
// over at the end is accepted without an error.
TEST_F(InterpreterTest, AFalseIfSkipsToTheFirstEndifWhicheverIfItBelongsTo) {
  TestProfile profile;
  Read(profile, "$if log_file_format == 1 $if log_date_format == 2 ltf y $endif cm z $endif");
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(profile.Value("log_time_format"), "");
  EXPECT_EQ(profile.Value("configuration_mode"), "z");
}

// An $if needs the full option name, so the short form cm is unknown to it, and == is the operator
// it takes. The third row has a false condition and no $endif, so the skip runs off the end of the
// text. A $notsupported without a name gives the same end message, which also speaks of $if.
TEST_F(InterpreterTest, IfErrors) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"$if cm == x", "Unknown variable \"cm\" in $if construct"},
      {"$if log_file_format != 1", "Illegal operator != in $if construct"},
      {"$if log_file_format == 1 ldf x", "Unexpected end of configuration in $if construct"},
      {"$if log_file_format ==", "Unexpected end of configuration in $if construct"},
      {"$if log_file_format", "Unexpected end of configuration in $if construct"},
      {"$if", "Unexpected end of configuration in $if construct"},
      {"$notsupported", "Unexpected end of configuration in $if construct"},
  };
  for (const Case &c : cases) {
    TestProfile profile;
    Read(profile, c.text);
    EXPECT_EQ(TakeError(profile.ts()), c.message) << c.text;
  }
}

TEST_F(InterpreterTest, IfOnDetailLevelIsCollectedWhileALogFormatIsListed) {
  TestProfile profile;
  // With this list present, an $if on detail_level adds the word it compares with to the list. The
  // text has two of them, basic and then full, so index 1 holds full.
  profile.globals().detailLevels = new std::vector<sstring>;
  Read(profile, "$if detail_level == basic ph a $endif $if detail_level == full ph b $endif");
  ASSERT_EQ(profile.globals().detailLevels->size(), 2u);
  EXPECT_EQ((*profile.globals().detailLevels)[1], "full");
}

TEST_F(InterpreterTest, NotSupportedNamesAreCollectedAndALogFormatReadingStartsAfresh) {
  TestProfile profile;
  Read(profile, "$notsupported hits $notsupported bandwidth");
  EXPECT_EQ((*profile.globals().notSupported)["hits"], "true");
  // A reading of the log format type drops the names gathered before it: hits and bandwidth go,
  // and pageviews is left as the single entry.
  Read(profile, "$notsupported pageviews", ConfigTypeLogFormat);
  EXPECT_EQ(profile.globals().notSupported->size(), 1u);
  EXPECT_EQ(profile.globals().notSupported->count("pageviews"), 1u);
}

// In the other four types the option is passed over without an error and the port stays 0, so the
// absence of a message does not mean that the value was taken.
TEST_F(InterpreterTest, GlobalOptionsChangeOnlyFromInternalCommandLineAndDefaultText) {
  struct Case {
    ConfigurationType type;
    const char *value;
  } cases[] = {
      {ConfigTypeInternal, "1"}, {ConfigTypeCommandLine, "1"}, {ConfigTypeDefaults, "1"},
      {ConfigTypeFile, "0"},     {ConfigTypeLogFormat, "0"},   {ConfigTypeConfigList, "0"},
      {ConfigTypeCGIForm, "0"},
  };
  for (const Case &c : cases) {
    TestProfile profile;
    Read(profile, "wsp 1", c.type);
    EXPECT_EQ(TakeError(profile.ts()), "") << c.type;
    EXPECT_EQ(profile.Value("web_server_port"), c.value) << c.type;
  }
}

TEST_F(InterpreterTest, CommandLineIncludesAProfileAtOnceAndRecordsItsName) {
  std::string info = MakeInfoDirectory();
  std::filesystem::create_directory(info + "Configs");
  // The file sets three options, each for one check: cm is overridden later on the command line,
  // ph overrides an earlier word, and wsp is global and must be ignored.
  WriteFile(info + "Configs/foo", "cm view_statistics\nph fromfile\nwsp 99\n");
  TestProfile profile;
  // Order decides the result, because the file is read at the point where rfcf stands. The header
  // goes from before to fromfile, and the mode goes from the file's view_statistics to
  // update_database.
  Read(profile, "-ph before -rfcf foo -cm update_database", ConfigTypeCommandLine);
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(profile.Value("page_header"), "fromfile");
  EXPECT_EQ(profile.Value("read_from_config_file"), "foo");
  EXPECT_EQ(profile.Value("configuration_mode"), "update_database");
  EXPECT_EQ(profile.Value("web_server_port"), "0");  // a profile file leaves globals alone
}

TEST_F(InterpreterTest, RfcfAsTheLastCommandLineWordIsAnError) {
  TestProfile profile;
  // The option is recognised without its dash as well, and there is no word left to serve as the
  // file name.
  Read(profile, "cm vs rfcf", ConfigTypeCommandLine);
  EXPECT_EQ(TakeError(profile.ts()), "Unexpected end of configuration");
}

// A bookmark opens over the profile it names and brings only the page's
// selection: its filters; any other option in it stays as the profile has
// it, and a bookmark that names no profile does not open.
TEST_F(InterpreterTest, ABareNameIsLookedForInConfigsThenBookmarks) {
  std::string info = MakeInfoDirectory();
  std::filesystem::create_directory(info + "Bookmarks");
  std::filesystem::create_directory(info + "Configs");
  WriteFile(info + "Configs/site", "ph fromsite f nofilters dd /data/site\n");
  // Carries a filter that must replace the one of the site profile, and two options, ph and dd,
  // that must have no effect.
  WriteFile(info + "Bookmarks/mark", "cn site f \"singlefilter:page:/a\" ph bookmarked dd /tmp/evil\n");
  WriteFile(info + "Bookmarks/orphan", "ph bookmarked\n");
  TestProfile profile;
  // There is no Configs/mark, so the search moves on to Bookmarks. The cn word there names site,
  // whose file supplies the header and the database directory.
  ReadConfigFile_E(profile.ts(), "mark", ConfigTypeFile);
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(profile.Value("filters"), "singlefilter:page:/a");
  EXPECT_EQ(profile.Value("page_header"), "fromsite");
  EXPECT_EQ(profile.Value("database_directory"), "/data/site");
  TestProfile orphan;
  // The file exists, but it names no profile, and it is reported with the same words as a file
  // that is not there.
  ReadConfigFile_E(orphan.ts(), "orphan", ConfigTypeFile);
  EXPECT_EQ(TakeError(orphan.ts()), "Configuration file orphan does not exist");
  ReadConfigFile_E(profile.ts(), "missing", ConfigTypeFile);
  EXPECT_EQ(TakeError(profile.ts()), "Configuration file missing does not exist");
}

TEST_F(InterpreterTest, CommandLineInfoDirectoryTakesEffectAtOnce) {
  TestProfile profile;
  // The directory must be in force as soon as the reading ends, in the function the rest of the
  // program asks as well as in the option. The flag records that it was given explicitly.
  Read(profile, "-laid /tmp/elsewhere/ cm vs", ConfigTypeCommandLine);
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(std::string(GetLogAnalysisInfoDirectory().c_str()), "/tmp/elsewhere/");
  EXPECT_TRUE(profile.globals().infoDirectoryGiven);
  EXPECT_EQ(profile.Value("log_analysis_info_directory"), "/tmp/elsewhere/");
}

TEST_F(InterpreterTest, AnUnknownWordIsReportedWithItsSource) {
  TestProfile profile;
  // The unknown word ends in an error, but cm vs before it has been stored and is not undone.
  Read(profile, "cm vs nonsense 1");
  EXPECT_EQ(TakeError(profile.ts()), "Unknown configuration command \"nonsense\" in \"test\".");
  EXPECT_EQ(profile.Value("configuration_mode"), "vs");
}

// Old names are turned into their current options, or skipped together with their parameters so
// that the next command is found: pcoc drops three words, sp two and show_stats one.
TEST_F(InterpreterTest, ObsoleteCommandsAreConvertedOrSkipped) {
  // The old separator switches act on the exact word true; false and even t leave the separator
  // unset, unlike real boolean options. Old names are matched with their case, so Show_Stats is
  // unknown. A missing parameter is reported under the old name, but a bad value under the new one
  // with the source "(handing converted command)", because the converted text is read again. A
  // quote inside a value has to survive that second reading.
  struct Case {
    const char *text;
    const char *option;
    const char *value;
    const char *message;
  } cases[] = {
      {"-quarvel_server_url /stats/", "statistics_server_url", "/stats/", ""},
      {"qid /data/info", "log_analysis_info_directory", "/data/info", ""},
      {"quarvel_server_directory 'with \"quote'", "statistics_server_directory", "with \"quote", ""},
      {"running_quarvel_url \"a b\"", "running_statistics_url", "a b", ""},
      {"stblf true", "log_field_separator", "\t", ""},
      {"vbblf true", "log_field_separator", "|", ""},
      {"csblf true", "log_field_separator", ", ", ""},
      {"stblf false", "log_field_separator", "", ""},
      {"stblf t", "log_field_separator", "", ""},
      {"pcoc 1 2 3 cm view_statistics", "configuration_mode", "view_statistics", ""},
      {"show_stats false cm x", "configuration_mode", "x", ""},
      {"sp a b cm y", "configuration_mode", "y", ""},
      {"Show_Stats false", "configuration_mode", "",
       "Unknown configuration command \"Show_Stats\" in \"test\"."},
      {"show_quarvel_credit_in_information_banner \"t x\"", "show_statistics_credit_in_information_banner",
       "false",
       "Boolean value expected as parameter number 1 for show_statistics_credit_in_information_banner in "
       "configuration (handing converted command); found \"t x\" instead."},
      {"qid", "log_analysis_info_directory", "",
       "String value expected as parameter number 1 for qid in configuration test; found end of "
       "configuration "
       "instead."},
      {"pcoc 1 2", "configuration_mode", "",
       "String value expected as parameter number 3 for pcoc in configuration test; found end of "
       "configuration "
       "instead."},
  };
  for (const Case &c : cases) {
    TestProfile profile;
    Read(profile, c.text);
    EXPECT_EQ(TakeError(profile.ts()), c.message) << c.text;
    EXPECT_EQ(profile.Value(c.option), c.value) << c.text;
  }
}

TEST_F(InterpreterTest, SpecialFilesHandTheirStatementsToTheirOwners) {
  // Static, so that the lambdas below can reach it without a capture. It outlives the test body,
  // hence the clear before use.
  static std::vector<std::string> seen;
  seen.clear();
  configHooks.SetLanguageModuleGlobalVariable_E = [](ThreadStruct &, const sstring &n, const sstring &v) {
    seen.push_back(std::string("lang ") + n.c_str() + "=" + v.c_str());
  };
  configHooks.SetDatabaseInfoParam_E = [](ThreadStruct &, const sstring &n, const sstring &v) {
    seen.push_back(std::string("info ") + n.c_str() + "=" + v.c_str());
  };
  configHooks.AddSpider_E = [](ThreadStruct &, const sstring &n, const sstring &s) {
    seen.push_back(std::string("spider ") + n.c_str() + "=" + s.c_str());
  };
  configHooks.AddWorm_E = [](ThreadStruct &, const sstring &n, const sstring &s) {
    seen.push_back(std::string("worm ") + n.c_str() + "=" + s.c_str());
  };
  // The compiled expression is handed over with the call, and the receiver has to free both its
  // contents and the object.
  configHooks.AddSearchEngine_E = [](ThreadStruct &, const sstring &n, const sstring &s, regex_t *e,
                                     const sstring &) {
    seen.push_back(std::string("engine ") + n.c_str() + "=" + s.c_str());
    regfree(e);
    delete e;
  };
  configHooks.AddScheduledItem_E = [](ThreadStruct &, const ScheduleEntryWords &e) {
    seen.push_back(std::string("schedule ") + e.configuration.c_str() + " " + e.action.c_str() + " " +
                   std::to_string(e.month) + " " + std::to_string(e.dayOfMonth) + " " +
                   std::to_string(e.hour) + ":" + std::to_string(e.minute) +
                   (e.expanded ? " expanded" : " collapsed") + " [" + e.extraOptions.c_str() + "]");
  };
  TestProfile profile;
  // Percent codes are decoded in language texts as well, so %22 becomes a quote. The $if applies
  // too: its condition is false, so no statement for A reaches the hook.
  Read(profile, "GREETING \"Hello %22you%22\" $if log_file_format == x A b $endif", ConfigTypeLanguageModule);
  Read(profile, "processed_filenames a,b", ConfigTypeDatabaseInfo);
  Read(profile, "Googlebot googlebot", ConfigTypeSpiders);
  Read(profile, "CodeRed default.ida", ConfigTypeWorms);
  Read(profile, "Google google. q=([^&]*)", ConfigTypeSearchEngines);
  // A star in a time field arrives as -1. In the second entry the words 1 * 15 are the month, a
  // word this hook does not print, and the day of the month. The closing options are optional and
  // come out as empty brackets for the first entry.
  Read(profile,
       "scheduled \"*\" \"update_database\" * * * 3 0 collapsed\n"
       "scheduled foo build 1 * 15 23 59 expanded \"-v e\"",
       ConfigTypeSchedule);
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(seen, (std::vector<std::string>{"lang GREETING=Hello \"you\"", "info processed_filenames=a,b",
                                            "spider Googlebot=googlebot", "worm CodeRed=default.ida",
                                            "engine Google=google.",
                                            "schedule * update_database -1 -1 3:0 collapsed []",
                                            "schedule foo build 1 15 23:59 expanded [-v e]"}));
}

// Each text stops one word short, except the one whose expression has an unclosed bracket and
// cannot be compiled. The schedule row lacks its expanded or collapsed word. The hooks are
// replaced so that nothing reaches the real owners.
TEST_F(InterpreterTest, SpecialFileErrors) {
  configHooks.AddSearchEngine_E = [](ThreadStruct &, const sstring &, const sstring &, regex_t *e,
                                     const sstring &) {
    regfree(e);
    delete e;
  };
  configHooks.AddScheduledItem_E = [](ThreadStruct &, const ScheduleEntryWords &) {};
  configHooks.SetLanguageModuleGlobalVariable_E = [](ThreadStruct &, const sstring &, const sstring &) {};
  struct Case {
    const char *text;
    ConfigurationType type;
    const char *key;
  } cases[] = {
      {"Lonely", ConfigTypeLanguageModule, "{ERROR_EXPECTED_LANG_MOD_VALUE}"},
      {"Google google.", ConfigTypeSearchEngines, "{ERROR_MISSING_SEARCH_ENGINE_REGEXP}"},
      {"Bad bad ([", ConfigTypeSearchEngines, "{ERROR_COMPILING_SEARCH_ENGINE_REGEXP}"},
      {"Lonely", ConfigTypeSpiders, "{ERROR_MISSING_SPIDER_SUBSTRING}"},
      {"Lonely", ConfigTypeWorms, "{ERROR_MISSING_WORM_SUBSTRING}"},
      {"scheduled * update_database * * * 3 0", ConfigTypeSchedule, "{ERROR_UNEXPECTED_SCHEDULE_FILE_END}"},
  };
  for (const Case &c : cases) {
    TestProfile profile;
    Read(profile, c.text, c.type);
    // The expected texts are message keys in braces, read straight from the error stream, so the
    // stream is reset by hand afterwards.
    EXPECT_STREQ(ErrorStreamText(profile.ts()), c.key) << c.text;
    ResetErrorStream(profile.ts());
  }
}

// The conversion does not run when the old block is met. That reader just raises a flag, and the
// work is done once the whole text has been read, in the order that the steps list records.
TEST_F(InterpreterTest, OlderLayoutIsConvertedAfterTheReading) {
  static std::vector<std::string> steps;
  steps.clear();
  // Stands in for the real reader of this option. It moves from the option name to its one word,
  // and raises the flag if that word exists.
  RegisterStructuredOption(
      "lf",
      [](ThreadStruct &ts, ConfigCommand *, ConfigTokenPos &position, const char *, ConfigTokenPos end,
         ConfigurationType) {
        ++position;  // the filter block: one word here
        if (position == end) return;
        ts.config->v5ConversionNeeded = 1;
      },
      nullptr);
  configHooks.SetupDerivedLogFields_E = [](ThreadStruct &) { steps.push_back("derived"); };
  configHooks.ComputeSubindexing_E = [](ThreadStruct &) { steps.push_back("subindexing"); };
  configHooks.InitializeDatabase_E = [](ThreadStruct &) { steps.push_back("database"); };
  configHooks.SetupDatabaseFields_E = [](ThreadStruct &) { steps.push_back("fields"); };
  // The default views are the program's own: the conversion ends with them.
  // They read the log set-up, so the profile holds the default
  // configuration's date and time formats, as every profile does.
  RegisterLanguageHooks();
  RegisterViewHooks();
  TestProfile profile;
  Read(profile, "ldf mm/dd/yy ltf hh:mm:ss cv t lff ApacheExtended lf old");
  // The registration is not tied to the profile, so it is taken back as soon as the reading is
  // done.
  RegisterStructuredOption("lf", nullptr, nullptr);
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(steps, (std::vector<std::string>{"derived", "subindexing", "database", "fields"}));
  EXPECT_FALSE(Views(profile.ts()).empty());
  ClearViews_E(profile.globals());
  // The container is deleted here and the pointer cleared, so that the profile keeps no dangling
  // pointer.
  delete profile.config().views;
  profile.config().views = nullptr;
  FreeLanguageModules(profile.globals());
  // The text set cv to t and the date format to mm/dd/yy. Both come out changed, which shows that
  // the conversion ran after these words and overrode them.
  EXPECT_EQ(profile.Value("count_visitors"), "false");
  EXPECT_EQ(profile.Value("log_date_format"), "dd/mmm/yyyy:hh:mm:ss");
  EXPECT_EQ(profile.Value("treat_brackets_as_quotes"), "true");
}

// A reader may leave the position at the end instead of on its last word. The main loop has to
// notice this before it steps on, since moving an iterator past the end is undefined.
TEST_F(InterpreterTest, AReaderThatConsumesEveryWordEndsTheReading) {
  RegisterStructuredOption(
      "lf",
      [](ThreadStruct &, ConfigCommand *, ConfigTokenPos &position, const char *, ConfigTokenPos end,
         ConfigurationType) {
        while (position != end) ++position;
      },
      nullptr);
  TestProfile profile;
  Read(profile, "cm a lf standard");
  RegisterStructuredOption("lf", nullptr, nullptr);
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(profile.Value("configuration_mode"), "a");
}

TEST_F(InterpreterTest, EveryOrdinaryCommandMarksTheCopiesStale) {
  TestProfile profile;
  profile.config().copiedToGlobals = 1;
  // A directive changes no option, so the copies stay valid; the ph command below makes them
  // stale.
  Read(profile, "$endif");
  EXPECT_EQ(profile.config().copiedToGlobals, 1);
  Read(profile, "ph x");
  EXPECT_EQ(profile.config().copiedToGlobals, 0);
}

}  // namespace
