/*
 * Checks the steps that turn option text into the values the program works with.
 * CopyConfigToGlobals_E fills the members of ConfigStruct from the option table, and the
 * PostConfigSetup functions then derive further values from them or check them, some reading
 * options afresh. A typical test calls Read, then Copy, then one step, and looks at c() or the
 * globals. Read alone changes the table and marks the copies stale. Steps that need other
 * subsystems reach them through hooks, which are global: the tests put in lambdas without
 * captures, pass results through static or global variables and set the hooks back at the end.
 */
#include "options/post_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/check_config_error.h"
#include "config/config_command.h"
#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/hooks.h"
#include "core/pithreads.h"
#include "options/field_roles.h"
#include "options/log_date_formats.h"
#include "options/options_hooks.h"
#include "options_fixture.h"

namespace {

// Each test has its own profile with the built-in defaults read in, so it names only the options
// it changes. Read and Copy contain ASSERT macros, which on failure leave the helper, not the test
// that called it.
class PostConfigTest : public ::testing::Test {
 protected:
  // Reads command-line words into the profile (global options included).
  void Read(const char *text) {
    ReadConfigString_E(profile.ts(), text, "test", ConfigTypeCommandLine);
    ASSERT_FALSE(profile.ts().errorOccurred) << text << ": " << profile.TakeError();
  }
  void Copy() {
    CopyConfigToGlobals_E(profile.ts());
    ASSERT_FALSE(profile.ts().errorOccurred) << profile.TakeError();
  }
  // The first active, non-exempt option with a parameter that is unset or
  // unread, by the rules of the completeness check before an action.
  std::string FirstIncompleteOption() {
    static const char *const exempt[] = {"lsu", "vi",   "lfi", "crg",  "lf", "lpf",
                                         "dfi", "pcsc", "gh",  "ghbn", "sf", "f", "afp"};
    for (ConfigCommand *command : *c().optionTable) {
      if (!command->IsActive() || command->GetCategory() == 25) continue;
      bool skip = false;
      for (const char *shortcut : exempt) skip |= strcmp(command->GetShortcut(), shortcut) == 0;
      if (skip) continue;
      // A parameter counts as complete once it has been assigned and also read; a missing
      // assignment is reported in preference to a missing read.
      for (ConfigVar *var : command->GetVars())
        if (!var->set || !var->used)
          return std::string(command->GetName()) + (var->set ? " unread" : " unset");
    }
    return "";
  }
  ConfigStruct &c() { return profile.config(); }

  Profile profile{true, true};
};

TEST_F(PostConfigTest, CopyOfTheDefaultsReadsEveryOptionTheCheckAsksFor) {
  // The first check has to run before Copy, because copying is what reads the values. TakeError
  // also clears the error, which Copy asserts to be absent.
  CheckConfigErrors_E(profile.ts());
  EXPECT_EQ(profile.TakeError(), "{ERROR_CONFIG_VAR_NOT_USED}");  // set by the defaults, not read yet
  Copy();
  PostConfigSetupLog_E(profile.ts());  // reads log_date_format and log_time_format
  ASSERT_FALSE(profile.ts().errorOccurred) << profile.TakeError();
  // Asked before the check itself, because this names the option, while the check's error is only
  // a key.
  EXPECT_EQ(FirstIncompleteOption(), "");
  CheckConfigErrors_E(profile.ts());
  EXPECT_FALSE(profile.ts().errorOccurred) << profile.TakeError() << " " << profile.Local("PARAM1");
  EXPECT_EQ(c().copiedToGlobals, 1);

  // Any assignment makes the copies stale again.
  Read("dt 20");
  EXPECT_EQ(c().copiedToGlobals, 0);
  Copy();
  EXPECT_EQ(c().dns_timeout, 20);
}

TEST_F(PostConfigTest, CopiedMembersHoldTheDefaults) {
  Copy();
  EXPECT_EQ(c().web_server_port, 8987);
  EXPECT_EQ(c().security_mode, "browse_and_modify");
  // Octal literals: 01755 is 1005 in decimal and 0600 is 384.
  EXPECT_EQ(c().database_directory_permissions, 01755u);
  EXPECT_EQ(c().password_file_permissions, 0600u);
  EXPECT_EQ(c().maximum_visitor_memory_usage, 5.0 * 1048576);
  EXPECT_EQ(c().verbosityMask, 0x806ul);
  EXPECT_EQ(c().print_subitems, 0);
  EXPECT_EQ(c().print_subitems_field, "path");
  EXPECT_EQ(c().reject_entries_after, "01/Jan/2100 00:00:00");
  // Names in braces are copied as they stand; expansion is not part of the copy.
  EXPECT_EQ(c().view_email_subject, "{CONFIG_NAME}: {VIEW_TO_SEND_BY_EMAIL}");

  struct Color {
    const CCColor &color;
    uint8_t red, green, blue;
  } colors[] = {{c().administrative_bar_color, 247, 201, 131},
                {c().html_table_bar_color, 102, 102, 255},
                {c().bar_top_color, 0, 0, 0},
                {c().sessions_information_color, 52, 204, 204}};
  for (const Color &color : colors) {
    EXPECT_EQ(color.color.red, color.red);
    EXPECT_EQ(color.color.green, color.green);
    EXPECT_EQ(color.color.blue, color.blue);
  }
  // Copied at its given length; PostConfigSetupGraph_E scales it later.
  EXPECT_EQ(c().light_direction_vector.x, -2.0);
  EXPECT_EQ(c().light_direction_vector.y, -3.0);
  EXPECT_EQ(c().light_direction_vector.z, 4.0);
}

TEST_F(PostConfigTest, LogBlockSizeIsNeverBelow65536) {
  struct Case {
    const char *text;
    long stored;
  } cases[] = {{"lbs 1000", 65536}, {"lbs 65535", 65536}, {"lbs 65536", 65536}, {"lbs 100000", 100000}};
  // The option takes the new text each time, and the copy raises what is too small: 65535 becomes
  // 65536, while 100000 stays.
  for (const Case &cs : cases) {
    Read(cs.text);
    Copy();
    EXPECT_EQ(c().log_block_size, cs.stored) << cs.text;
  }
}

// Letters add their bits, and repeating one changes nothing: "ee" gives 0x4. A leading digit is a
// level and ends the reading, so "3zz" equals "3". Level 7 is 0x17FFF and lacks 0x20000 and
// 0x40000, which the full list of letters adds.
TEST(VerboseLetters, TextBecomesTheOutputMask) {
  struct Case {
    const char *text;
    OutputType mask;
  } cases[] = {{"", 0},
               {"egb", 0x806},
               {"3", 0x856},
               {"3zz", 0x856},
               {"0", 0x4},
               {"7", 0x7FFF | 0x10000},
               {"egbwfpidDslamnNtoh", 0x7FFF | 0x10000 | 0x20000 | 0x40000},
               {"ee", 0x4}};
  for (const Case &c : cases) {
    OutputType mask = 12345;
    char bad = 0;
    EXPECT_TRUE(VerboseTextToMask(c.text, mask, bad)) << c.text;
    EXPECT_EQ(mask, c.mask) << c.text;
  }
  // 8 is past the highest level, E has the wrong case, and egbq fails at its last letter. The mask
  // keeps 12345 each time, so a caller's mask survives a failure.
  for (const char *text : {"8", "E", "x", "egbq"}) {
    OutputType mask = 12345;
    char bad = 0;
    EXPECT_FALSE(VerboseTextToMask(text, mask, bad)) << text;
    EXPECT_EQ(mask, 12345u);
  }
}

TEST_F(PostConfigTest, UnknownVerboseLetterFailsTheCopyAndListsEveryLetter) {
  // A good copy first gives the members known values. The next one stops at the verbose letter, so
  // the graph height stays 130 although the table already holds 222, and the copies remain marked
  // stale.
  Copy();
  Read("v 8 dlgh 222");
  CopyConfigToGlobals_E(profile.ts());
  EXPECT_TRUE(profile.ts().errorOccurred);
  EXPECT_EQ(profile.TakeError(), "Unknown verbose option: 8 valid options are egbwfpidDslamnNtoh");
  EXPECT_EQ(c().verbosityMask, 0x806ul);
  EXPECT_EQ(c().date_line_graph_height, 130);  // the display part did not run
  EXPECT_EQ(c().copiedToGlobals, 0);
}

TEST_F(PostConfigTest, GraphStepNormalisesLightAndBuildsPieColours) {
  Copy();
  PostConfigSetupGraph_E(profile.ts());
  ASSERT_FALSE(profile.ts().errorOccurred);
  // The length of (-2, -3, 4) is the root of 29, about 5.385, and -2 / 5.385 is -0.3714.
  EXPECT_NEAR(c().light_direction_vector.x, -0.3714, 1e-4);
  EXPECT_NEAR(c().light_direction_vector.y, -0.5571, 1e-4);
  EXPECT_NEAR(c().light_direction_vector.z, 0.7428, 1e-4);
  ASSERT_EQ(c().pieChartColorCount, 21);
  EXPECT_EQ(c().pieChartColors[0].red, 102);
  EXPECT_EQ(c().pieChartColors[0].blue, 255);
  EXPECT_EQ(c().pieChartColors[19].green, 204);

  // A vector of length zero cannot be scaled and becomes (-1, 0, 0). Slice numbers start at 1, so
  // slice 20 fills element 19; slice 0 is out of range and changes nothing, which element 20 shows
  // by still repeating the first colour with red 102 and blue 255.
  Read("ldv 0 0 0 pcsc 20 1 2 3 pcsc 21 9 9 9 pcsc 0 8 8 8");
  Copy();
  PostConfigSetupGraph_E(profile.ts());
  EXPECT_EQ(c().light_direction_vector.x, -1.0);
  EXPECT_EQ(c().light_direction_vector.y, 0.0);
  EXPECT_EQ(c().light_direction_vector.z, 0.0);
  EXPECT_EQ(c().pieChartColors[19].red, 1);
  EXPECT_EQ(c().pieChartColors[19].blue, 3);
  // Slice 21 (beyond max_pie_chart_slices, so its line is ignored) takes
  // the first colour again.
  EXPECT_EQ(c().pieChartColors[20].red, 102);
  EXPECT_EQ(c().pieChartColors[20].blue, 255);
}

TEST_F(PostConfigTest, SecurityModeMustBeOneOfThreeWords) {
  struct Case {
    const char *mode;
    bool accepted;
  } cases[] = {{"browse_only", true},
               {"browse_and_modify", true},
               {"browse_and_modify_limited", true},
               {"BROWSE_ONLY", false},
               {"", false}};
  for (const Case &cs : cases) {
    // Set in the member directly, since the step reads the copy and not the option.
    c().security_mode = cs.mode;
    PostConfigSetupSecurity_E(profile.ts());
    EXPECT_EQ(profile.ts().errorOccurred, !cs.accepted) << cs.mode;
    if (!cs.accepted) {
      EXPECT_EQ(profile.TakeError(), "{ERROR_SECURITY_MODE}");
      EXPECT_EQ(profile.Local("PARAM1"), cs.mode);
    }
  }
}

TEST_F(PostConfigTest, ConfigurationModeAbbreviationsBecomeFullNames) {
  struct Case {
    const char *word;
    const char *mode;  // null when refused
  } cases[] = {{"ud", "update_database"},
               {"cd", "create_database"},
               {"ed", "expire_database"},
               {"c61d", "convert_61_database"},
               {"vs", "view_statistics"},
               {"browselog", "view_statistics"},
               {"ghf", "generate_html_files"},
               {"svbe", "send_view_by_email"},
               {"evt", "export_view_table"},
               {"update_database", "update_database"},
               {"", ""},
               {"UD", nullptr},
               {"update", nullptr}};
  for (const Case &cs : cases) {
    // The quotes let the empty word be read as a value. The comparison is exact: "UD" and the
    // shortened "update" are refused, while empty text is accepted and stays empty.
    Read((std::string("cm \"") + cs.word + "\"").c_str());
    Copy();
    PostConfigSetupConfigMode_E(profile.ts());
    if (!cs.mode) {
      EXPECT_EQ(profile.TakeError(), "{ERROR_CONFIG_MODE}") << cs.word;
      EXPECT_EQ(profile.Local("PARAM1"), cs.word);
      EXPECT_EQ(c().configuration_mode, cs.word);
      continue;
    }
    ASSERT_FALSE(profile.ts().errorOccurred) << cs.word << ": " << profile.TakeError();
    EXPECT_EQ(c().configuration_mode, cs.mode) << cs.word;
    // The full name also goes back into the option table, so a later copy does not bring the
    // abbreviation back.
    EXPECT_STREQ(GetStringConfigVar_E(profile.ts(), "configuration_mode", 0), cs.mode) << cs.word;
  }
}

TEST_F(PostConfigTest, DirectoriesAndUrlsAreDerived) {
  Read("ssu http://stats.example.com/s sr http://www.example.com/ cn web cd \"\"");
  Copy();
  PostConfigSetupDirectories_E(profile.ts());
  ASSERT_FALSE(profile.ts().errorOccurred) << profile.TakeError();
  sstring info = GetLogAnalysisInfoDirectory();
  // The step adds a final slash to the server URL but takes it off server_root. With no database
  // directory given, it is made of the information directory, "Databases/" and the profile name
  // web.
  EXPECT_EQ(c().effectiveServerURL, "http://stats.example.com/s/");
  EXPECT_EQ(c().effectiveServerDirectory, info + "WebServerRoot/");
  EXPECT_EQ(c().server_root, "http://www.example.com");
  EXPECT_EQ(c().database_directory, info + "Databases/web");
  EXPECT_EQ(c().cgi_directory, "/cgi-bin/");

  // An empty URL keeps the earlier one; "http:/" keeps its slash; an empty
  // profile name leaves the database directory empty.
  Read("ssu \"\" sr http:/ cn \"\"");
  Copy();
  PostConfigSetupDirectories_E(profile.ts());
  EXPECT_EQ(c().effectiveServerURL, "http://stats.example.com/s/");
  EXPECT_EQ(c().server_root, "http:/");
  EXPECT_EQ(c().database_directory, "");

  // A request of the built-in web server always gets "/" and WebServerRoot.
  profile.globals().notCGIMode = true;
  Read("ssd /somewhere ssu http://x/");
  Copy();
  PostConfigSetupDirectories_E(profile.ts());
  EXPECT_EQ(c().effectiveServerURL, "/");
  EXPECT_EQ(c().effectiveServerDirectory, info + "WebServerRoot/");
}

TEST_F(PostConfigTest, MultithreadingOnceSwitchedOffStaysOff) {
  // The flag belongs to the whole process, so its value is saved and put back. The step can switch
  // it off but not on: after "um false", "um true" has no effect on it.
  bool saved = multithreadingAvailable;
  multithreadingAvailable = true;
  Read("um false");
  Copy();
  PostConfigSetupMultithreading_E(profile.ts());
  EXPECT_FALSE(multithreadingAvailable);
  Read("um true");
  Copy();
  PostConfigSetupMultithreading_E(profile.ts());
  EXPECT_FALSE(multithreadingAvailable);
  multithreadingAvailable = saved;
}

TEST_F(PostConfigTest, NetworkingTakesTheHostNameAndZeroesThePortForCgi) {
  Read("sh 10.1.2.3");
  Copy();
  // This variable in the environment makes the step act as under CGI and set the port, 8987 by
  // default, to 0. It is removed before the assertion, which could leave the test early with the
  // variable still set for others.
  setenv("HTTP_USER_AGENT", "test", 1);
  PostConfigSetupNetworking_E(profile.ts());
  unsetenv("HTTP_USER_AGENT");
  ASSERT_FALSE(profile.ts().errorOccurred) << profile.TakeError();
  EXPECT_EQ(profile.globals().serverHostname, "10.1.2.3");
  EXPECT_EQ(c().web_server_port, 0);
}

TEST_F(PostConfigTest, InterviewsStepRereadsTheInterviewOptions) {
  Copy();
  // The option changes after the copy; the member follows only because the step reads the option
  // again.
  SetStringConfigVar_E(profile.ts(), "interview_page", 0, "configpage");
  PostConfigSetupInterviews_E(profile.ts());
  EXPECT_EQ(c().interview_page, "configpage");
}

TEST(LogDateFormats, EveryWordBecomesItsCode) {
  for (const LogFormatWord &w : LogDateFormatWords()) EXPECT_EQ(LogDateFormatCode(w.word), w.code) << w.word;
  for (const LogFormatWord &w : LogTimeFormatWords()) EXPECT_EQ(LogTimeFormatCode(w.word), w.code) << w.word;
  // The sizes equal the number of rows below that have a date code (41) and a time code (21), so a
  // word added to either list needs a row there and a new size here.
  EXPECT_EQ(LogDateFormatWords().size(), 41u);
  EXPECT_EQ(LogTimeFormatWords().size(), 21u);

  // -1 means that the word is not a format of that kind. Formats that hold both date and time have
  // one code for both, such as 17, and spellings may share a code, as dmmmyyyy and ddmmmyyyy do
  // with 8. Case matters: HH:MM:SS has none.
  struct Case {
    const char *word;
    long date, time;
  } cases[] = {
      {"mm/dd/yy", 0, -1},
      {"mm/dd/yyyy", 1, -1},
      {"m/d/yyyy", 2, -1},
      {"d/m/yyyy", 3, -1},
      {"dd/mm/yy", 4, -1},
      {"dd/mm/yyyy", 5, -1},
      {"ddmmmyy", 6, -1},
      {"dd/mmm/yy", 7, -1},
      {"dmmmyyyy", 8, -1},
      {"ddmmmyyyy", 8, -1},
      {"mmm/dd/yyyy", 9, -1},
      {"dd/mmm/yyyy", 10, -1},
      {"d/mmm/yyyy", 10, -1},
      {"m/d/yy", 11, -1},
      {"m/d/y", 12, -1},
      {"d/m/yy", 13, -1},
      {"d/m/y", 14, -1},
      {"mmdd", 15, -1},
      {"mm/dd", 16, -1},
      {"dd/mmm/yyyy:hh:mm:ss", 17, 17},
      {"yyyy/mm/dd hh:mm:ss", 18, 18},
      {"mm/dd/yyyy:hh:mm:ss", 19, 19},
      {"mm/dd/yyyy hh:mm:ss", 19, 19},
      {"www mmm dd hh:mm:ss GMT-hh:mm yyyy", 20, 20},
      {"hh:mm:ss", -1, 21},
      {"h:m:s GMT", -1, 22},
      {"h:mm:ss GMT", -1, 22},
      {"hhmmss", -1, 23},
      {"h:mm:ss", -1, 24},
      {"h:m:s", -1, 25},
      {"hhmm", -1, 26},
      {"h:mm:ss AM/PM", -1, 27},
      {"h:mm AM/PM", -1, 28},
      {"h:mm", -1, 29},
      {"yyyy-mm-dd", 30, -1},
      {"yyyy/m/d", 31, -1},
      {"yyyy/mm/dd", 32, -1},
      {"yyyymmdd", 33, -1},
      {"mmm dd hh:mm:ss yyyy", 34, 34},
      {"mmm dd", 35, -1},
      {"mmm/dd", 35, -1},
      {"dd mmm", 37, -1},
      {"mmmmm/dd/yyyy", 38, -1},
      {"mmm dd yyyy", 39, -1},
      {"mmddyyyy", 40, -1},
      {"yyyy/mmm/dd", 41, -1},
      {"yyyymmddhhmmss", 42, 42},
      {"yymmdd-hhmmss", 43, 43},
      {"m/d/yy h:mm", 44, 44},
      {"seconds_since_jan1_1970", 45, 45},
      {"TAI64N", 46, 46},
      {"HH:MM:SS", -1, -1},
      {"", -1, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(LogDateFormatCode(c.word), c.date) << c.word;
    EXPECT_EQ(LogTimeFormatCode(c.word), c.time) << c.word;
  }
}

TEST_F(PostConfigTest, LogStepSetsCodesYearAndRejectionTimes) {
  Copy();
  PostConfigSetupLog_E(profile.ts());
  ASSERT_FALSE(profile.ts().errorOccurred) << profile.TakeError();
  EXPECT_EQ(c().logDateFormatCode, 0);
  EXPECT_EQ(c().logTimeFormatCode, 21);
  EXPECT_EQ(c().rejectEntriesBeforeTime, 0);
  EXPECT_EQ(c().rejectEntriesAfterTime, 4102444800);  // 01/Jan/2100, past 2038
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  EXPECT_EQ(profile.globals().defaultLogDateYear, std::to_string(local.tm_year + 1900).c_str());

  // In the rea value %2F is a slash and %20 a space, which keeps the date and the time in one
  // word.
  Read("ldf dd/mmm/yyyy:hh:mm:ss ltf dd/mmm/yyyy:hh:mm:ss dldy 1999 rea 02%2FJan%2F1970%2000:00:00");
  Copy();
  PostConfigSetupLog_E(profile.ts());
  ASSERT_FALSE(profile.ts().errorOccurred) << profile.TakeError();
  EXPECT_EQ(c().logDateFormatCode, 17);
  EXPECT_EQ(c().logTimeFormatCode, 17);
  EXPECT_EQ(profile.globals().defaultLogDateYear, "1999");
  // One day of 86400 seconds after the start of 1970 in UTC: the local time zone does not shift
  // rejection times.
  EXPECT_EQ(c().rejectEntriesAfterTime, 86400);
}

TEST_F(PostConfigTest, UnknownLogFormatWordsFail) {
  Read("ltf mm/dd/yy");
  Copy();
  PostConfigSetupLog_E(profile.ts());
  EXPECT_EQ(profile.TakeError(), "{ERROR_LOG_TIME_FORMAT}");
  EXPECT_EQ(profile.Local("PARAM1"), "mm/dd/yy");
  EXPECT_EQ(c().logDateFormatCode, 0);  // the date word was valid

  Read("ldf HH:MM:SS ltf hh:mm:ss");
  // No Copy is needed here: the step reads the two format words from the table itself. The date
  // word is checked first, as the valid date code left by the failed time word above shows.
  PostConfigSetupLog_E(profile.ts());
  EXPECT_EQ(profile.TakeError(), "{ERROR_LOG_DATE_FORMAT}");
  EXPECT_EQ(profile.Local("PARAM1"), "HH:MM:SS");
}

TEST_F(PostConfigTest, LogFieldsWithoutDictionaryNamesGetTheirOwn) {
  // Static, because the lambdas below capture nothing. The addresses of first and second serve
  // only as keys into this map.
  static std::map<const void *, sstring> names;
  int first = 0, second = 0;
  names[&first] = "x_code";
  names[&second] = "known";
  configHooks.LogFieldName = [](LogFieldInfo *field) { return names[field]; };
  configHooks.VariableDefined_E = [](ThreadStruct &, const sstring &name) {
    return name == "FIELD_NAME_known" || name == "FIELD_DESCRIPTION_known";
  };
  c().logFields->push_back(reinterpret_cast<LogFieldInfo *>(&first));
  c().logFields->push_back(reinterpret_cast<LogFieldInfo *>(&second));

  Copy();
  PostConfigSetupLog_E(profile.ts());
  // Emptied before the assertion can leave the test and before the profile is destroyed, since the
  // entries do not point to LogFieldInfo objects.
  c().logFields->clear();
  configHooks.LogFieldName = nullptr;
  configHooks.VariableDefined_E = nullptr;
  ASSERT_FALSE(profile.ts().errorOccurred) << profile.TakeError();
  EXPECT_EQ(profile.Local("FIELD_NAME_x_code"), "x_code");
  EXPECT_EQ(profile.Local("FIELD_DESCRIPTION_x_code"), "{CAPITALIZE:x_code}");
  // A field whose two names are already defined gets no local variable, so this reads as empty.
  EXPECT_EQ(profile.Local("FIELD_NAME_known"), "");
}

}  // namespace

namespace {

// Page descriptors stand for themselves: each records the limits that
// parsing gives it, by field.
struct FakePage {
  std::map<long, sstring> limits;
};
// The step asks for two descriptors, first the one for the apparent roots and then the one for the
// page filter.
FakePage pages[2];
int pagesMade = 0;
std::map<sstring, unsigned long> itemsOfField[3];  // the database's items

class FakeTarget : public PageFilterTarget {
 public:
  explicit FakeTarget(FakePage &page) : page(page) {}
  long NumDatabaseFields() override { return 3; }
  long DBFieldNumFromName(ThreadStruct &, const sstring &) override { return -1; }
  unsigned long TrueRoot_E(ThreadStruct &, long) override { return 1; }
  unsigned long ApparentRoot_E(ThreadStruct &, long) override { return 1; }
  bool ItemExists_E(ThreadStruct &, long field, const sstring &item) override {
    return itemsOfField[field].count(item) > 0;
  }
  unsigned long GetNumFromItem_E(ThreadStruct &, long field, const sstring &item) override {
    return itemsOfField[field][item];
  }
  void LimitToItem_E(ThreadStruct &, long field, unsigned long item) override {
    page.limits[field] = sstring("item ") + std::to_string(item).c_str();
  }
  void LimitByText_E(ThreadStruct &, long field, const sstring &text) override {
    page.limits[field] = sstring("text ") + text;
  }
  void LimitToNothing_E(ThreadStruct &, long field) override { page.limits[field] = "nothing"; }
  FakePage &page;
};

class PostConfigPagesTest : public PostConfigTest {
 protected:
  // pages and itemsOfField are global and keep what an earlier test put there. The two hooks cast
  // in opposite directions, so a PageDescriptor pointer here is the address of a FakePage and must
  // not be used as anything else.
  void SetUp() override {
    pagesMade = 0;
    for (FakePage &page : pages) page.limits.clear();
    for (auto &items : itemsOfField) items.clear();
    optionsHooks.NewPageDescriptor_E = [](ThreadStruct &) {
      return reinterpret_cast<PageDescriptor *>(&pages[pagesMade++ % 2]);
    };
    optionsHooks.NewPageFilterTarget = [](ThreadStruct &, PageDescriptor &page) -> PageFilterTarget * {
      return new FakeTarget(reinterpret_cast<FakePage &>(page));
    };
  }
  void TearDown() override {
    // Both point into the pages array, so they are cleared before the ConfigStruct is destroyed.
    c().apparentRootFilter = nullptr;
    c().pageFilter = nullptr;
    optionsHooks.NewPageDescriptor_E = nullptr;
    optionsHooks.NewPageFilterTarget = nullptr;
  }
};

TEST_F(PostConfigPagesTest, PageFiltersAreParsedIntoTwoDescriptors) {
  Read("f *1,*4");
  Copy();
  PostConfigSetupPages_E(profile.ts());
  ASSERT_FALSE(profile.ts().errorOccurred) << profile.TakeError();
  EXPECT_EQ(reinterpret_cast<FakePage *>(c().apparentRootFilter), &pages[0]);
  EXPECT_EQ(reinterpret_cast<FakePage *>(c().pageFilter), &pages[1]);
  EXPECT_EQ(pages[0].limits[2], "item 1");  // "nofilters": the roots
  EXPECT_EQ(pages[1].limits[1], "text *4");
}

TEST_F(PostConfigPagesTest, ViewItemLimitsEveryFieldThatHoldsIt) {
  // The name exists in fields 0 and 2 under different numbers. Both are limited to their own
  // number, and field 1 keeps the root.
  itemsOfField[0]["example.com"] = 7;
  itemsOfField[2]["example.com"] = 9;
  profile.globals().pageItemName = "example.com";
  Copy();
  PostConfigSetupPages_E(profile.ts());
  ASSERT_FALSE(profile.ts().errorOccurred) << profile.TakeError();
  EXPECT_EQ(pages[1].limits[0], "item 7");
  EXPECT_EQ(pages[1].limits[1], "item 1");
  EXPECT_EQ(pages[1].limits[2], "item 9");
  EXPECT_STREQ(GetStringConfigVar_E(profile.ts(), "active_statistics_view", 0), "3");
}

TEST_F(PostConfigPagesTest, MissingReportSubsystemIsAClearError) {
  optionsHooks.NewPageDescriptor_E = nullptr;
  Copy();
  PostConfigSetupPages_E(profile.ts());
  EXPECT_NE(profile.TakeError().find("statistics pages is not available yet"), -1);
}

TEST_F(PostConfigTest, OutputStepMakesTheRunStreamCurrent) {
  std::ostringstream *other = new std::ostringstream;  // deleted by the step
  profile.globals().currentOutputStream = other;
  PostConfigSetupOutput_E(profile.ts());
  EXPECT_EQ(profile.globals().currentOutputStream, profile.globals().runOutputStream);
}

TEST_F(PostConfigTest, LogSourceFlagsAreSetOnlyWhenAsked) {
  // Static so that the lambda without captures can set them. Both start false, so the first
  // expectation holds whether the hook is called with false or not at all.
  static bool regexpSet, recurseSet;
  regexpSet = recurseSet = false;
  optionsHooks.MarkLogSources = [](ThreadStruct &, bool regexp, bool recurse) {
    regexpSet = regexp;
    recurseSet = recurse;
  };
  int source = 0;
  c().logSources->push_back(reinterpret_cast<LogSourceInfo *>(&source));
  Copy();
  PostConfigSetupLogSource_E(profile.ts());
  EXPECT_FALSE(regexpSet || recurseSet);
  Read("plss true");
  Copy();
  PostConfigSetupLogSource_E(profile.ts());
  EXPECT_FALSE(regexpSet);
  EXPECT_TRUE(recurseSet);
  c().logSources->clear();
  optionsHooks.MarkLogSources = nullptr;
}

}  // namespace

namespace {

TEST_F(PostConfigTest, DatabaseStepRunsOnlyForTheOwnerAndWidensTheHostField) {
  static bool owner, xrefsBuilt;
  static std::vector<long> widened;
  owner = false;
  xrefsBuilt = false;
  widened.clear();
  optionsHooks.OwnsDatabaseInfo = [](GlobalsStruct &) { return owner; };
  optionsHooks.FormXrefPairsPresent = [](GlobalsStruct &) { return true; };
  optionsHooks.BuildXrefGroupsFromCGI_E = [](ThreadStruct &) { xrefsBuilt = true; };
  optionsHooks.SetDatabaseDirectory_E = [](ThreadStruct &, DatabaseInfo &, const sstring &) {};
  static DatabaseTuning tuning;
  optionsHooks.SetDatabaseTuning = [](DatabaseInfo &, const DatabaseTuning &copied) { tuning = copied; };
  class HostOnly : public DatabaseFieldList {
   public:
    long Count() override { return 1; }
    // Returns whatever number the host log field has, so database field 0 counts as the host
    // field.
    long LogFieldNum_E(ThreadStruct &ts, long) override { return LogFieldNum(*ts.globals, kHostLogField); }
    void ClearCachedLogFieldNum(long) override {}
    void KeepEveryLevel(long field) override { widened.push_back(field); }
  };
  optionsHooks.NewDatabaseFieldList = [](ThreadStruct &) -> DatabaseFieldList * { return new HostOnly(); };
  // This CGI variable asks for single hosts, which makes the step call KeepEveryLevel for the host
  // field.
  hooks.GetCGIVar = [](ThreadStruct &, const sstring &name) {
    return name == "cgionly_track_individual_hosts" ? sstring("t") : sstring();
  };
  int info = 0;
  profile.globals().databaseInfo = reinterpret_cast<DatabaseInfo *>(&info);
  LogFieldNum(profile.globals(), kHostLogField) = 3;
  Copy();
  // The six tuning options go to the DatabaseInfo.
  EXPECT_EQ(tuning.databaseWriteBufferSize, 10.0 * 1048576);
  EXPECT_EQ(tuning.databaseDiskWriteBufferSize, 200.0 * 1048576);
  EXPECT_EQ(tuning.numDatabaseSegments, 10);
  EXPECT_EQ(tuning.databaseReadCacheSize, 5000);

  PostConfigSetupDatabase_E(profile.ts());
  EXPECT_FALSE(xrefsBuilt);  // a borrowed DatabaseInfo is left alone

  owner = true;
  // The same call with ownership: the cross-reference hook runs, the log set-up is done without
  // being called here, and field 0 is widened.
  PostConfigSetupDatabase_E(profile.ts());
  EXPECT_FALSE(profile.ts().errorOccurred) << profile.TakeError();
  EXPECT_TRUE(xrefsBuilt);
  EXPECT_EQ(c().logDateFormatCode, 0);  // the log set-up ran
  EXPECT_EQ(widened, std::vector<long>{0});

  // info is a local variable, so the globals must let go of its address before the profile is
  // destroyed. Assigning a fresh OptionsHooks below clears the six hooks set here in one step.
  profile.globals().databaseInfo = nullptr;
  hooks.GetCGIVar = nullptr;
  optionsHooks = OptionsHooks();
}

}  // namespace
