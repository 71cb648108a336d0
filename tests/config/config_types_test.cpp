/*
 * Checks how the words after an option name become typed configuration values, and how those
 * values print, compare and copy. The table tests pass their rows to Check, which reads one text
 * into a fresh profile and compares the reported error and the option's long-form text. The other
 * tests call the value classes directly, or keep one profile through several steps so that state
 * carried over becomes visible. A refused word must leave the stored value alone, so in the tables
 * the value beside an error is the one the profile started with.
 */
#include "config/config_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config_command.h"
#include "config/read_config_file.h"
#include "config_fixture.h"

namespace {

// Adds nothing to ConfigTest; it gives these tests a suite name of their own.
class TypedValueTest : public ConfigTest {};

// One table row. The message is a std::string, unlike the other fields, because the size table
// builds its messages by joining a shared prefix to the refused word.
struct WordCase {
  const char *text;     // configuration text read as internal text
  const char *option;   // the option whose first parameter is checked
  const char *value;    // its value text afterwards (long form)
  std::string message;  // the error as the user reads it, "" for none
};

// Runs one row. The profile is built anew here, so no row sees a value or an error left by the row
// before it. EXPECT rather than ASSERT lets a row report a wrong message and a wrong value
// together, with the text that caused them.
void Check(const WordCase &c) {
  TestProfile profile;
  // The source name "test" comes back in the messages as "in configuration test", so changing it
  // here breaks the expected texts.
  ReadConfigString_E(profile.ts(), c.text, "test", ConfigTypeInternal);
  EXPECT_EQ(TakeError(profile.ts()), c.message) << "text: " << c.text;
  EXPECT_EQ(profile.Value(c.option), c.value) << "text: " << c.text;
}

// The words true, t, false and f are accepted in either case and written back as true or false.
// The rows for false first store true, so that the expected false proves the second word was read
// and is not just the starting value. Common substitutes such as yes, 1 and on are refused.
TEST_F(TypedValueTest, BooleanWordsAreTrueTFalseAndFInAnyCase) {
  const WordCase cases[] = {
      {"tbaq true", "treat_brackets_as_quotes", "true", ""},
      {"tbaq TRUE", "treat_brackets_as_quotes", "true", ""},
      {"tbaq T", "treat_brackets_as_quotes", "true", ""},
      {"tbaq t", "treat_brackets_as_quotes", "true", ""},
      {"tbaq true tbaq False", "treat_brackets_as_quotes", "false", ""},
      {"tbaq t tbaq f", "treat_brackets_as_quotes", "false", ""},
      {"tbaq yes", "treat_brackets_as_quotes", "false",
       "Boolean value expected as parameter number 1 for treat_brackets_as_quotes in configuration test; "
       "found \"yes\" instead."},
      {"tbaq 1", "treat_brackets_as_quotes", "false",
       "Boolean value expected as parameter number 1 for treat_brackets_as_quotes in configuration test; "
       "found \"1\" instead."},
      {"tbaq on", "treat_brackets_as_quotes", "false",
       "Boolean value expected as parameter number 1 for treat_brackets_as_quotes in configuration test; "
       "found \"on\" instead."},
      {"tbaq", "treat_brackets_as_quotes", "false",
       "Boolean value expected as parameter number 1 for treat_brackets_as_quotes in configuration test; "
       "found end of configuration instead."},
  };
  for (const WordCase &c : cases) Check(c);
}

// Two kinds of refusal are told apart. A word that is no decimal integer gets the "Integer value
// expected" message with the option name; a number outside the limits gets the "Value specified"
// message with the option's label, as in "Hash table surplus factor". Surrounding blanks and a
// plus sign are accepted and dropped: " 42 " is stored as 42 and +5 as 5.
TEST_F(TypedValueTest, IntegerWordsAreTrimmedAndAWordThatIsNoNumberIsRefusedAsWritten) {
  // The row with 010 shows that a leading zero does not mean octal. Read as octal it would be 8
  // and fit the limits 1 to 9; read as decimal it is 10 and is refused, with the word quoted as
  // typed. The twenty-digit row checks that a number too long for a 64-bit integer still gets the
  // limit message and does not wrap round into the legal range.
  const WordCase cases[] = {
      {"mtil \" 42 \"", "max_table_item_length", "42", ""},
      {"mtil +5", "max_table_item_length", "5", ""},
      {"ldv \"\" 0 0", "light_direction_vector", "0", ""},
      {"ldv -7 0 0", "light_direction_vector", "-7", ""},
      {"ldv 2147483647 0 0", "light_direction_vector", "2147483647", ""},
      {"ldv -2147483648 0 0", "light_direction_vector", "-2147483648", ""},
      // Beyond 32 bits: refused, never cut to the nearest end.
      {"ldv 2147483648 0 0", "light_direction_vector", "0",
       "Value specified for variable 1 of \"light_direction_vector\" (2147483648) is greater than maximum "
       "legal "
       "value (2147483647)"},
      {"ldv 99999999999999999999 0 0", "light_direction_vector", "0",
       "Value specified for variable 1 of \"light_direction_vector\" (99999999999999999999) is greater than "
       "maximum "
       "legal value (2147483647)"},
      {"ldv -2147483649 0 0", "light_direction_vector", "0",
       "Value specified for variable 1 of \"light_direction_vector\" (-2147483649) is less than minimum "
       "legal "
       "value "
       "(-2147483648)"},
      {"ldv 0x10 0 0", "light_direction_vector", "0",
       "Integer value expected as parameter number 1 for light_direction_vector in configuration test; "
       "found \"0x10\" instead."},
      // A word that is no number is named as written, whatever the limits.
      {"htsf 0x10", "hash_table_surplus_factor", "0",
       "Integer value expected as parameter number 1 for hash_table_surplus_factor in configuration test; "
       "found \"0x10\" instead."},
      {"htsf abc", "hash_table_surplus_factor", "0",
       "Integer value expected as parameter number 1 for hash_table_surplus_factor in configuration test; "
       "found \"abc\" instead."},
      {"htsf 5a", "hash_table_surplus_factor", "0",
       "Integer value expected as parameter number 1 for hash_table_surplus_factor in configuration test; "
       "found \"5a\" instead."},
      {"htsf \"1 2\"", "hash_table_surplus_factor", "0",
       "Integer value expected as parameter number 1 for hash_table_surplus_factor in configuration test; "
       "found \"1 2\" instead."},
      {"htsf 0", "hash_table_surplus_factor", "0",
       "Value specified for variable 1 of \"Hash table surplus factor\" (0) is less than minimum legal value "
       "(1)"},
      {"htsf 010", "hash_table_surplus_factor", "0",
       "Value specified for variable 1 of \"Hash table surplus factor\" (010) is greater than maximum legal "
       "value (9)"},
      {"mtil", "max_table_item_length", "0",
       "Integer value expected as parameter number 1 for max_table_item_length in configuration test; "
       "found end of configuration instead."},
  };
  for (const WordCase &c : cases) Check(c);
}

// Parameters are counted from 1 in both kinds of message.
TEST_F(TypedValueTest, ALaterParameterOutsideItsLimitsNamesItsNumberAndTheLabel) {
  TestProfile profile;
  // The value 300 is the second word after the option name, so the message names variable 2 and
  // the limit 255.
  ReadConfigString_E(profile.ts(), "pcsc 1 300 0 0", "test", ConfigTypeInternal);
  EXPECT_EQ(TakeError(profile.ts()),
            "Value specified for variable 2 of \"pie_chart_slice_color\" (300) is greater than maximum legal "
            "value (255)");
  // This option takes four numbers and the text gives three. The reader runs out of words at the
  // fourth, and that is the number it reports.
  ReadConfigString_E(profile.ts(), "pcsc 1 0 0", "test", ConfigTypeInternal);
  EXPECT_EQ(
      TakeError(profile.ts()),
      "Integer value expected as parameter number 4 for pie_chart_slice_color in configuration test; found "
      "end of configuration instead.");
}

// A bare number counts kilobytes, so 512 is 512k, while 512b is 512 bytes. The long form picks a
// unit that divides the size evenly: 1536 bytes is one and a half kilobytes and therefore stays in
// bytes. One byte is written in the singular.
TEST_F(TypedValueTest, SizeWordsCountUnitsAndAWordWithoutUnitInKilobytes) {
  // The prefix ends with the opening quote; a row adds its refused word and the closing quote.
  const std::string notASize =
      "Number of bytes expected as parameter number 1 for database_write_buffer_size in configuration test; "
      "found \"";
  // The upper limit is 2^53 bytes, which is 8388608 times 2^30. Therefore 9007199254740992b is
  // accepted and prints as 8388608 Gig, and one byte more is refused. That last row needs an exact
  // comparison: as a double, 2^53 + 1 rounds to 2^53 and would slip under the limit.
  const WordCase cases[] = {
      {"dwbs 10M", "database_write_buffer_size", "10 Meg", ""},
      {"dwbs 512", "database_write_buffer_size", "512k", ""},
      {"dwbs 512b", "database_write_buffer_size", "512 bytes", ""},
      {"dwbs \"2 GB\"", "database_write_buffer_size", "2 Gig", ""},
      {"dwbs \"1 byte\"", "database_write_buffer_size", "1 byte", ""},
      {"dwbs 1536b", "database_write_buffer_size", "1536 bytes", ""},
      {"dwbs \"1536 bytes\"", "database_write_buffer_size", "1536 bytes", ""},
      {"dwbs \"3 Meg\"", "database_write_buffer_size", "3 Meg", ""},
      {"dwbs 5Mb", "database_write_buffer_size", "5 Meg", ""},
      {"dwbs 7BYTES", "database_write_buffer_size", "7 bytes", ""},
      {"dwbs \" 7G \"", "database_write_buffer_size", "7 Gig", ""},
      {"dwbs 0", "database_write_buffer_size", "0 bytes", ""},
      {"dwbs \"8388608 Gig\"", "database_write_buffer_size", "8388608 Gig", ""},
      {"dwbs 9007199254740992b", "database_write_buffer_size", "8388608 Gig", ""},
      // Only a whole size text is a size.
      {"dwbs abc", "database_write_buffer_size", "0 bytes", notASize + "abc\" instead."},
      {"dwbs \"\"", "database_write_buffer_size", "0 bytes", notASize + "\" instead."},
      {"dwbs -5", "database_write_buffer_size", "0 bytes", notASize + "-5\" instead."},
      {"dwbs 1.5k", "database_write_buffer_size", "0 bytes", notASize + "1.5k\" instead."},
      {"dwbs 10kb", "database_write_buffer_size", "0 bytes", notASize + "10kb\" instead."},
      {"dwbs \"10 k b\"", "database_write_buffer_size", "0 bytes", notASize + "10 k b\" instead."},
      {"dwbs 0x10", "database_write_buffer_size", "0 bytes", notASize + "0x10\" instead."},
      // Above 2^53 bytes a size is no longer held exactly.
      {"dwbs 99999999999999999999", "database_write_buffer_size", "0 bytes",
       "Value specified for variable 1 of \"Database write buffer size\" (99999999999999999999) is greater "
       "than maximum "
       "legal value (8388608 Gig)"},
      {"dwbs 9007199254740993b", "database_write_buffer_size", "0 bytes",
       "Value specified for variable 1 of \"Database write buffer size\" (9007199254740993b) is greater than "
       "maximum "
       "legal value (8388608 Gig)"},
      {"dwbs \"8388609 Gig\"", "database_write_buffer_size", "0 bytes",
       "Value specified for variable 1 of \"Database write buffer size\" (8388609 Gig) is greater than "
       "maximum legal "
       "value (8388608 Gig)"},
      {"dwbs", "database_write_buffer_size", "0 bytes",
       "Number of bytes expected as parameter number 1 for database_write_buffer_size in configuration test; "
       "found end of configuration instead."},
  };
  for (const WordCase &c : cases) Check(c);
}

// Percent codes are decoded once, before the value is stored. In 50%2541 the code %25 becomes a
// percent sign, and the resulting %41 must not be decoded again into the letter A. A percent sign
// without two hex digits after it stays as it is.
TEST_F(TypedValueTest, TextWordsAreStoredAsTheTokeniserDecodedThem) {
  const WordCase cases[] = {
      {"ph a%20b", "page_header", "a b", ""},
      {"ph 100%", "page_header", "100%", ""},
      {"ph %zz", "page_header", "%zz", ""},
      {"ph 50%2541", "page_header", "50%41", ""},
      {"ph", "page_header", "",
       "String value expected as parameter number 1 for page_header in configuration test; found end of "
       "configuration instead."},
      {"dd", "database_directory", "",
       "Pathname value expected as parameter number 1 for database_directory in configuration test; found "
       "end of "
       "configuration instead."},
  };
  for (const WordCase &c : cases) Check(c);
}

// The digits are octal, so 648 is refused for its 8, and a sign is refused too. The text form has
// at least three digits: 0644 comes back as 644 and 007 keeps its zeros, while 1777 needs all
// four.
TEST_F(TypedValueTest, PermissionWordsAreThreeOrFourOctalDigits) {
  const WordCase cases[] = {
      {"dp 644", "default_permissions", "644", ""},
      {"dp 0644", "default_permissions", "644", ""},
      {"dp 1777", "default_permissions", "1777", ""},
      {"dp 007", "default_permissions", "007", ""},
      {"dp 64", "default_permissions", "000",
       "Permissions value expected as parameter number 1 for default_permissions in configuration test; "
       "found "
       "\"64\" instead."},
      {"dp 648", "default_permissions", "000",
       "Permissions value expected as parameter number 1 for default_permissions in configuration test; "
       "found "
       "\"648\" instead."},
      {"dp +644", "default_permissions", "000",
       "Permissions value expected as parameter number 1 for default_permissions in configuration test; "
       "found "
       "\"+644\" instead."},
      {"dp", "default_permissions", "000",
       "Permissions value expected as parameter number 1 for default_permissions in configuration test; "
       "found "
       "end of configuration instead."},
  };
  for (const WordCase &c : cases) Check(c);
}

TEST_F(TypedValueTest, AFailedWordLeavesTheStoredValueAndItsFlags) {
  TestProfile profile;
  ReadConfigString_E(profile.ts(), "htsf 4", "test", ConfigTypeInternal);
  // Kept to show that the refused word below does not put a new command object in place of this
  // one.
  ConfigCommand *before = profile.Command("hash_table_surplus_factor");
  ReadConfigString_E(profile.ts(), "htsf 12", "test", ConfigTypeInternal);
  EXPECT_NE(TakeError(profile.ts()), "");
  EXPECT_EQ(profile.Command("hash_table_surplus_factor"), before);
  EXPECT_EQ(profile.Value("hash_table_surplus_factor"), "4");
  // Reads through the old pointer, which is sound as long as the command was not replaced, as
  // checked above.
  EXPECT_EQ(before->GetVars()[0]->set, 1);
}

// A limit shows up in the syntax text when it is given: both limits make a range, one makes a
// comparison, and the kNoMinimum and kNoMaximum constants leave their side out.
TEST_F(TypedValueTest, SyntaxTextsDescribeTheAcceptedWords) {
  TestProfile profile;
  ThreadStruct &ts = profile.ts();
  EXPECT_EQ(std::string(ConfigLong(0, 1, 100).SyntaxText(ts).c_str()), "{integer 1 - 100}");
  EXPECT_EQ(std::string(ConfigLong(0, 1, ConfigLong::kNoMaximum).SyntaxText(ts).c_str()), "{integer >= 1}");
  EXPECT_EQ(std::string(ConfigLong(0, ConfigLong::kNoMinimum, 5).SyntaxText(ts).c_str()), "{integer <= 5}");
  EXPECT_EQ(std::string(ConfigLong(0).SyntaxText(ts).c_str()), "{integer}");
  EXPECT_EQ(std::string(ConfigBool(false).SyntaxText(ts).c_str()), "( true | false )");
  EXPECT_EQ(std::string(ConfigBytes(0, 0, 1).SyntaxText(ts).c_str()),
            "{size: a number ending in k, M, G or b; a number alone counts kilobytes}");
  EXPECT_EQ(std::string(ConfigString(ts, "").SyntaxText(ts).c_str()), "{value}");
  EXPECT_EQ(std::string(ConfigPathname(ts, "").SyntaxText(ts).c_str()), "{pathname}");
  EXPECT_EQ(std::string(ConfigPermissions(0).SyntaxText(ts).c_str()), "{permissions}");
}

// The flag passed to ValueAsText_E selects the short form: false gives "true" and "10 Meg", true
// gives "t" and "10M".
TEST_F(TypedValueTest, ValuesAreWrittenInShortAndLongForm) {
  TestProfile profile;
  ThreadStruct &ts = profile.ts();
  ConfigBool yes(true);
  EXPECT_STREQ(yes.ValueAsText_E(ts, false), "true");
  EXPECT_STREQ(yes.ValueAsText_E(ts, true), "t");
  // 10485760 is 10 * 1024 * 1024, an even number of megabytes.
  ConfigBytes size(10485760, 0, 1e300);
  EXPECT_STREQ(size.ValueAsText_E(ts, false), "10 Meg");
  EXPECT_STREQ(size.ValueAsText_E(ts, true), "10M");
  // The literal is octal; it equals 420 in decimal, and the text form must show the octal digits.
  ConfigPermissions mode(0644);
  EXPECT_STREQ(mode.ValueAsText_E(ts, true), "644");
}

TEST_F(TypedValueTest, ComparingMarksBothParametersUsedAndCloneKeepsTheFlags) {
  TestProfile profile;
  ConfigLong a(3), b(4);
  // Both sides are marked used even though the comparison fails.
  EXPECT_FALSE(a.Equals(b));
  EXPECT_EQ(a.used, 1);
  EXPECT_EQ(b.used, 1);
  ConfigString text(profile.ts(), "x");
  text.SetValue(profile.ts(), "y");
  // Clone carries over the set flag that SetValue raised. The used flag is checked before the
  // Equals call below, because comparing would raise it on the copy.
  ConfigVar *copy = text.Clone(profile.ts());
  EXPECT_EQ(copy->set, 1);
  EXPECT_EQ(copy->used, 0);
  EXPECT_TRUE(copy->Equals(text));
  // The clone belongs to the caller.
  delete copy;
}

TEST_F(TypedValueTest, SettingAValueMarksItSetAndTheCopiesStale) {
  TestProfile profile;
  // Set by hand first, so that the 0 below can come from nothing but the change of value.
  profile.config().copiedToGlobals = 1;
  SetStringConfigVar_E(profile.ts(), "page_header", 0, "a%20b");
  EXPECT_EQ(profile.Value("page_header"), "a%20b");  // no decoding here
  EXPECT_EQ(profile.config().copiedToGlobals, 0);
  EXPECT_EQ(profile.Command("page_header")->GetVars()[0]->set, 1);
}

// With two database fields, a key takes two words. The replaced hooks give results that show which
// path a word took: root yields 100 plus the field number, other text yields its length.
TEST_F(TypedValueTest, ItemKeysReadOneItemPerDatabaseField) {
  TestProfile profile;
  configHooks.NumDatabaseFields = [](GlobalsStruct &) { return 2L; };
  configHooks.GetRoot_E = [](ThreadStruct &, long field, bool) {
    return static_cast<unsigned long>(100 + field);
  };
  configHooks.GetNumFromItem_E = [](ThreadStruct &, long, const char *text) {
    return static_cast<unsigned long>(std::strlen(text));
  };
  ConfigDBId key(profile.ts(), {});
  ConfigTokenList words = {"x", "root", "abcd"};
  ConfigTokenPos position = words.begin();
  // The position enters on the option name and is left on the last word used. From x it moves to
  // root, giving 100 for field 0, then to abcd, giving 4 for its four letters.
  key.GetFromConfig_E(profile.ts(), nullptr, "test", 1, position, words.end());
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(key.GetValue(), (ConfigItemKey{100, 4}));
  EXPECT_EQ(*position, "abcd");

  // The numeric form reads the words as integers instead of asking the item hook. The second word,
  // 7b, fails, yet the 7 already read for field 0 stays. The message has a gap before "in" because
  // no command was passed to name.
  ConfigDBIdNums numbers(profile.ts(), {});
  ConfigTokenList bad = {"x", "7", "7b"};
  position = bad.begin();
  numbers.GetFromConfig_E(profile.ts(), nullptr, "test", 1, position, bad.end());
  EXPECT_EQ(TakeError(profile.ts()),
            "Integer value expected as parameter number 1 for  in configuration test; found \"7b\" instead.");
  EXPECT_EQ(numbers.GetValue()[0], 7u);
  EXPECT_EQ(numbers.Value(), -1);
}

}  // namespace
