/*
 * Checks how options are found by name, read from configuration text, written back and handed to
 * the rest of the program. The tests build a TestProfile, whose small catalogue supplies the
 * options, feed text through ReadConfigString_E and then look at the stored commands. Errors are
 * compared as finished text through TakeError, which also clears them, so a test can raise several
 * in turn. Some expectations depend on the catalogue itself, such as the position of an option in
 * the table or an option that starts inactive.
 */
#include "config/config_command.h"

#include <gtest/gtest.h>

#include <string>

#include "config/config_hooks.h"
#include "config/config_struct.h"
#include "config/read_config_file.h"
#include "config_fixture.h"

namespace {

// Adds nothing to ConfigTest; it gives these tests a suite name of their own while they share its
// hook set-up.
class OptionTest : public ConfigTest {};

TEST_F(OptionTest, WordsNameAnOptionByLongNameOrShortcutWithOneLeadingMinus) {
  TestProfile profile;
  ConfigCommand *filters = profile.Command("log_filters");
  // Case does not matter, and the long name is accepted without its final "s".
  for (const char *word : {"lf", "-lf", "LF", "Log_Filters", "log_filter", "LOG_FILTER", "-log_filter"})
    EXPECT_TRUE(filters->NameMatches(word)) << word;
  // "lff" is refused although it is an option's shortcut, because it belongs to log_file_format.
  for (const char *word : {"--lf", "log-filters", "lff", ""})
    EXPECT_FALSE(filters->NameMatches(word)) << word;
  EXPECT_TRUE(profile.Command("configuration_mode")->NameMatches("-CM"));
  EXPECT_FALSE(profile.Command("log_file_format")->NameMatches("log_filter"));
}

TEST_F(OptionTest, ShortcutAndLongNameSetTheSameOption) {
  TestProfile profile;
  ReadConfigString_E(profile.ts(), "-cm view_statistics", "test", ConfigTypeInternal);
  EXPECT_EQ(profile.Value("configuration_mode"), "view_statistics");
  ReadConfigString_E(profile.ts(), "configuration_mode update_database", "test", ConfigTypeInternal);
  EXPECT_EQ(profile.Value("configuration_mode"), "update_database");
  EXPECT_EQ(TakeError(profile.ts()), "");
}

// "t" and "true" are the same boolean, so the second reading changes nothing and the command
// object stays. Changing the second parameter from path to page puts a new object in its place, so
// pointers from Command are not to be kept across a reading.
TEST_F(OptionTest, ReadingTheSameValueAgainKeepsTheStoredCommand) {
  TestProfile profile;
  ReadConfigString_E(profile.ts(), "ps t path", "test", ConfigTypeInternal);
  ConfigCommand *first = profile.Command("print_subitems");
  ReadConfigString_E(profile.ts(), "ps true path", "test", ConfigTypeInternal);
  EXPECT_EQ(profile.Command("print_subitems"), first);
  ReadConfigString_E(profile.ts(), "ps true page", "test", ConfigTypeInternal);
  EXPECT_NE(profile.Command("print_subitems"), first);
  EXPECT_EQ(profile.Value("print_subitems", 1), "page");
  // The table keeps its order and length.
  EXPECT_STREQ((*profile.config().optionTable)[15]->GetName(), "print_subitems");
}

// The first number identifies the slice. Slices 1 and 2 are appended behind the catalogue, and the
// second reading of slice 1 replaces the first in its place. That makes two new entries from three
// readings, with slice 1 still ahead of slice 2.
TEST_F(OptionTest, SliceColoursReplaceTheSameSliceAndAppendANewOne) {
  TestProfile profile;
  size_t length = profile.config().optionTable->size();
  ReadConfigString_E(profile.ts(), "pcsc 1 10 20 30", "test", ConfigTypeInternal);
  ReadConfigString_E(profile.ts(), "pcsc 2 1 2 3", "test", ConfigTypeInternal);
  ReadConfigString_E(profile.ts(), "pcsc 1 40 50 60", "test", ConfigTypeInternal);
  ASSERT_EQ(TakeError(profile.ts()), "");
  std::vector<ConfigCommand *> &table = *profile.config().optionTable;
  ASSERT_EQ(table.size(), length + 2);
  EXPECT_STREQ(table[length]->AsConfigText_E(profile.ts(), true, false), "pcsc 1 40 50 60 ");
  EXPECT_STREQ(table[length + 1]->AsConfigText_E(profile.ts(), true, false), "pcsc 2 1 2 3 ");
  EXPECT_FALSE(profile.Command("pie_chart_slice_color")->IsActive());  // the template stays
}

TEST_F(OptionTest, GetHitsTakesBooleanWordsAndIgnoresOthers) {
  TestProfile profile;
  ReadConfigString_E(profile.ts(), "get_hits maybe", "test", ConfigTypeInternal);
  EXPECT_EQ(TakeError(profile.ts()), "");
  // The unknown word raises no error and leaves the parameter marked as not set.
  EXPECT_EQ(profile.Command("get_hits")->GetVars()[0]->set, 0);
  ReadConfigString_E(profile.ts(), "gh T", "test", ConfigTypeInternal);
  EXPECT_EQ(profile.Value("get_hits"), "true");
  // The catalogue adds get_hits as inactive, so it is the reading that made it active.
  EXPECT_TRUE(profile.Command("get_hits")->IsActive());
  // An empty word counts as false, unlike "maybe", which is ignored.
  ReadConfigString_E(profile.ts(), "gh \"\"", "test", ConfigTypeInternal);
  EXPECT_EQ(profile.Value("get_hits"), "false");
}

TEST_F(OptionTest, ConfigurationTextQuotesAndEscapesValues) {
  TestProfile profile;
  ThreadStruct &ts = profile.ts();
  ConfigCommand *header = profile.Command("page_header");
  // White space or an apostrophe puts quotes round the value. The characters ", #, % and & become
  // percent escapes instead, and escapes alone need no quotes: a#b is written as a%23b.
  struct Case {
    const char *value;
    const char *text;
  } cases[] = {
      {"", "page_header \"\" "},
      {"plain", "page_header plain "},
      {"two words", "page_header \"two words\" "},
      {"it's", "page_header \"it's\" "},
      {"tab\there", "page_header \"tab\there\" "},
      {"line\nbreak", "page_header \"line\nbreak\" "},
      {"say \"hi\"", "page_header \"say %22hi%22\" "},
      {"a#b", "page_header a%23b "},
      {"50%", "page_header 50%25 "},
      {"&065", "page_header %26065 "},
  };
  for (const Case &c : cases) {
    SetStringConfigVar_E(ts, "page_header", 0, c.value);
    // Setting a value changes the command in place, so the pointer taken before the loop stays
    // good.
    ASSERT_EQ(profile.Command("page_header"), header);
    EXPECT_STREQ(header->AsConfigText_E(ts, false, false), c.text) << c.value;
  }
  SetStringConfigVar_E(ts, "page_header", 0, "");
  // The first flag selects the short names and words, the second writes an empty value as {empty}.
  EXPECT_STREQ(header->AsConfigText_E(ts, true, true), "ph {empty} ");
  EXPECT_STREQ(profile.Command("treat_brackets_as_quotes")->AsConfigText_E(ts, false, false),
               "treat_brackets_as_quotes false ");
  EXPECT_STREQ(profile.Command("treat_brackets_as_quotes")->AsConfigText_E(ts, true, false), "tbaq f ");
  // The empty second parameter adds nothing but its separating space, hence the two spaces at the
  // end.
  EXPECT_EQ(std::string(profile.Command("print_subitems")->AsSimpleText_E(ts).c_str()), "ps f  ");
}

TEST_F(OptionTest, StructuredOptionsAreWrittenByTheirRegisteredWriters) {
  TestProfile profile;
  ThreadStruct &ts = profile.ts();
  EXPECT_STREQ(profile.Command("log_filters")->AsConfigText_E(ts, false, false), "");
  EXPECT_EQ(TakeError(ts), "writing the option log_filters is not available yet");

  // The writer is asked for the long form, but the shortcut is what appears in front of its text.
  // The text is quoted as a whole, with inner quotes as %22 and the line break kept.
  RegisterStructuredOption(
      "lsu", nullptr, [](ThreadStruct &, bool, bool) { return sstring("/var/log/a*.log\n`zcat \"old\"`"); });
  EXPECT_STREQ(profile.Command("log_source_url")->AsConfigText_E(ts, false, false),
               "lsu \"/var/log/a*.log\n`zcat %22old%22`\"");
  // The registration is not part of the profile, so it is taken back here before other tests run.
  RegisterStructuredOption("lsu", nullptr, nullptr);
}

TEST_F(OptionTest, StructuredOptionsWithoutAReaderFailNamingTheOption) {
  TestProfile profile;
  ReadConfigString_E(profile.ts(), "log_filters standard filter_end", "test", ConfigTypeInternal);
  EXPECT_EQ(TakeError(profile.ts()), "reading the option log_filters is not available yet");
}

// An empty value in the defaults is passed over without a reader, and the option behind it must
// still be read. A value with content fails in the defaults too.
TEST_F(OptionTest, EmptyStructuredValuesOfTheDefaultsNeedNoReader) {
  TestProfile profile;
  ReadConfigString_E(profile.ts(), "log_source_url \"\" page_header \"after\"", "test", ConfigTypeDefaults);
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_STREQ(GetStringConfigVar_E(profile.ts(), "page_header", 0), "after");

  ReadConfigString_E(profile.ts(), "log_source_url \"/var/log/access.log\"", "test", ConfigTypeDefaults);
  EXPECT_EQ(TakeError(profile.ts()), "reading the option log_source_url is not available yet");
}

TEST_F(OptionTest, MissingDisplayTextsFallBackToTheirKeys) {
  TestProfile profile;
  ThreadStruct &ts = profile.ts();
  // The test dictionary has a short description for ph but no label, and no long description for
  // lf, so the three calls show the fallback to the key, a found text and the fallback sentence.
  EXPECT_EQ(std::string(profile.Command("page_header")->Label_E(ts).c_str()), "OPTION_LABEL_ph");
  EXPECT_EQ(std::string(profile.Command("page_header")->Description_E(ts).c_str()),
            "HTML put at the top\nof statistics pages");
  EXPECT_EQ(std::string(profile.Command("log_filters")->LongDescription_E(ts).c_str()),
            "(No long description for option lf -- language module out of date?)");
}

TEST_F(OptionTest, AccessorsReadTheNamedParameterAndMarkItUsed) {
  TestProfile profile;
  ThreadStruct &ts = profile.ts();
  // "2k" becomes 2048 bytes and 755 is read as octal, so the permissions come out as 0755, which
  // is 493 in decimal.
  ReadConfigString_E(ts, "htsf 3 tbaq t dwbs 2k dp 755 ph hello", "test", ConfigTypeInternal);
  EXPECT_EQ(GetLongConfigVar_E(ts, "hash_table_surplus_factor", 0), 3);
  EXPECT_EQ(GetBoolConfigVar_E(ts, "treat_brackets_as_quotes", 0), 1);
  EXPECT_EQ(GetDoubleConfigVar_E(ts, "database_write_buffer_size", 0), 2048.0);
  EXPECT_EQ(GetPermissionsConfigVar_E(ts, "default_permissions", 0), 0755u);
  EXPECT_STREQ(GetStringConfigVar_E(ts, "page_header", 0), "hello");
  EXPECT_EQ(profile.Command("page_header")->GetVars()[0]->used, 1);
  EXPECT_EQ(TakeError(ts), "");
  EXPECT_STREQ(GetStringConfigVar_E(ts, "no_such_option", 0), "");
  // The test dictionary has no text for this key, so the key itself appears in the message.
  EXPECT_NE(TakeError(ts).find("ERROR_INTERNAL_MISC"), std::string::npos);
  EXPECT_FALSE(CommandExists_E(ts, "no_such_option"));
  EXPECT_EQ(TakeError(ts), "");
}

TEST_F(OptionTest, TheCoreReadsOptionValuesThroughTheRegisteredHooks) {
  TestProfile profile;
  ThreadStruct &ts = profile.ts();
  ReadConfigString_E(ts, "htsf 3 tbaq t dp 640 ph hello", "test", ConfigTypeInternal);
  long number = 0;
  // Permissions count as numbers here, while a text option and an unknown name both give false.
  EXPECT_TRUE(GetOptionLong(ts, "hash_table_surplus_factor", number));
  EXPECT_EQ(number, 3);
  EXPECT_TRUE(GetOptionLong(ts, "default_permissions", number));
  EXPECT_EQ(number, 0640);
  EXPECT_EQ(std::string(OptionText(ts, "page_header").c_str()), "hello");
  EXPECT_TRUE(OptionBool(ts, "treat_brackets_as_quotes", false));
  EXPECT_FALSE(GetOptionLong(ts, "page_header", number));
  EXPECT_FALSE(GetOptionLong(ts, "no_such_option", number));
}

}  // namespace
