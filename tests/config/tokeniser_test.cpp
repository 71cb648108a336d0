/*
 * Checks how configuration text is cut into words: separators, quotes, comments, character codes
 * and percent escapes, then unterminated quotes, empty text and very long words. Most tests
 * tokenise directly, through Words or into their own list; those that call ReadConfigString_E look
 * at what reaches the profile's values and flags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/read_config_file.h"
#include "config_fixture.h"

namespace {

class TokeniserTest : public ConfigTest {};

// Copies each word by its length, so a zero byte inside one would not cut it short. An error is
// left pending for the caller to take.
std::vector<std::string> Words(ThreadStruct &ts, const std::string &text) {
  ConfigTokenList list;
  TokenizeConfigurationText_E(ts, text.c_str(), "test", ConfigTypeInternal, list);
  std::vector<std::string> words;
  for (const sstring &word : list) words.push_back(std::string(word.c_str(), word.length()));
  return words;
}

struct TokenCase {
  const char *text;
  std::vector<std::string> words;
};

// Character codes are resolved before percent escapes, and each only once: "&037;41" becomes "%41"
// and then "A", while "%2541" stops at "%41". A closing quote ends the word but an opening one
// does not, so ab"c d"ef gives "abc d" and "ef".
TEST_F(TokeniserTest, CutsTextIntoWordsByQuotesCommentsCodesAndEscapes) {
  const TokenCase cases[] = {
      // Separators and runs of them.
      {"a b\tc\nd\re", {"a", "b", "c", "d", "e"}},
      {"   ", {}},
      {"", {}},
      // Quotes.
      {"log_date_format \"dd/mmm/yyyy\"  # comment", {"log_date_format", "dd/mmm/yyyy"}},
      {"ab\"c d\"ef", {"abc d", "ef"}},
      {"ab\"c d\" ef", {"abc d", "ef"}},
      {"x\"\"", {"x"}},
      {"\"\"", {""}},
      {"''", {""}},
      {"'say \"hi\"'", {"say \"hi\""}},
      {"\"a#b\"", {"a#b"}},
      {"\"two\nlines\"", {"two\nlines"}},
      {"\"a&065;b\"", {"aAb"}},
      {"\"R&D\" x", {"R&D", "x"}},
      {"\"%22cited%22\"", {"\"cited\""}},
      {"\"one\" \"two words\"", {"one", "two words"}},
      {"'it''s'", {"it", "s"}},
      // A run of plain bytes ends at each byte that means something.
      {"ab'c'd", {"abc", "d"}},
      {"ab\"c\"", {"abc"}},
      {"R&D x", {"R&D", "x"}},
      {"x&065y z", {"xAy", "z"}},
      {"a&", {"a&"}},
      {"a&06", {"a&06"}},
      {"one\r\ntwo\n", {"one", "two"}},
      {"last", {"last"}},
      {"w%41#c", {"wA"}},
      // Comments.
      {"a#b", {"a"}},
      {"a # rest\nb", {"a", "b"}},
      {"a #", {"a"}},
      {"a#comment to the end", {"a"}},
      {"a#x\rb", {"a", "b"}},
      // Character codes.
      {"&065;BC", {"ABC"}},
      {"&065BC", {"ABC"}},
      {"&000", {"&000"}},
      {"&0ab", {"&0ab"}},
      {"&5ab", {std::string(1, '\5')}},
      {"&12", {"&12"}},
      {"A&066", {"AB"}},
      {"&032;x", {" x"}},
      {"&035;x", {"#x"}},
      {"\"&034;\"", {"\""}},
      {"a&256b", {"a"}},
      {"# &065", {}},
      // Percent escapes, decoded once.
      {"50%25", {"50%"}},
      {"100%", {"100%"}},
      {"%zz", {"%zz"}},
      {"a%20b", {"a b"}},
      {"%2541", {"%41"}},
      {"&037;41", {"A"}},
  };
  TestProfile profile;
  for (const TokenCase &c : cases) {
    EXPECT_EQ(Words(profile.ts(), c.text), c.words) << "text: " << c.text;
    // The profile is shared by all cases, so the error is taken on each pass and cannot be blamed
    // on a later text.
    EXPECT_EQ(TakeError(profile.ts()), "") << "text: " << c.text;
  }
}

TEST_F(TokeniserTest, UnterminatedQuoteNamesTheSourceAndTheLineOfTheOpeningQuote) {
  TestProfile profile;
  ConfigTokenList list;
  TokenizeConfigurationText_E(profile.ts(), "cm vs\n\nname \"value\nmore", "p", ConfigTypeInternal, list);
  EXPECT_EQ(TakeError(profile.ts()), "Unterminated quote in p at line 3");
}

TEST_F(TokeniserTest, UnterminatedQuoteLeavesEveryWordOfTheTextUnread) {
  TestProfile profile;
  ReadConfigString_E(profile.ts(), "cm vs\nph 'open", "p", ConfigTypeInternal);
  EXPECT_EQ(TakeError(profile.ts()), "Unterminated quote in p at line 2");
  EXPECT_EQ(profile.Value("configuration_mode"), "");
}

TEST_F(TokeniserTest, AnEmptyTextChangesNothing) {
  TestProfile profile;
  ReadConfigString_E(profile.ts(), "", "p", ConfigTypeInternal);
  EXPECT_EQ(TakeError(profile.ts()), "");
  EXPECT_EQ(profile.config().copiedToGlobals, 0);
  // Tried with the flag at 1 as well, since a read that cleared it would pass unnoticed when it
  // starts at 0.
  profile.config().copiedToGlobals = 1;
  ReadConfigString_E(profile.ts(), "", "p", ConfigTypeInternal);
  EXPECT_EQ(profile.config().copiedToGlobals, 1);
}

TEST_F(TokeniserTest, LongTextsGrowTheTokenBuffer) {
  TestProfile profile;
  std::string big(200000, 'x');
  std::vector<std::string> words = Words(profile.ts(), "a " + big + " b");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[1], big);
  // The buffer must have grown to hold the longest word, 200000 bytes.
  EXPECT_GE(profile.ts().tokenBufferSize, 200000);
  // Quoted text goes into the buffer a run at a time.
  std::string quoted = big + " " + big + "\n" + big;
  // The quoted word is 3 * 200000 + 2 = 600002 bytes long; its space and line end must survive
  // where the buffer grows between runs.
  words = Words(profile.ts(), "a \"" + quoted + "\" b");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[1], quoted);
  EXPECT_EQ(words[2], "b");
}

}  // namespace
