// Word rules: the English plural and capital rules, and rule families as a
// language module may define them.
#include "language/word_rules.h"

#include "language_test_fixture.h"

namespace {

using WordRulesTest = LanguageTest;

// Goes on after a failure, because EXPECT_FALSE only records it along with the family and the
// word. The result is copied into a std::string, so the comparisons go by text and not by pointer.
std::string Apply(ThreadStruct &ts, const char *family, const char *word) {
  char *result = ApplyLanguageRules_E(ts, family, word);
  EXPECT_FALSE(ts.errorOccurred) << family << " " << word << ": " << ErrorStreamText(ts);
  return result;
}

TEST_F(WordRulesTest, EnglishPluralsAndCapitals) {
  const std::pair<const char *, const char *> plurals[] = {
      {"city", "cities"},           {"virus", "viruses"}, {"bus", "busses"}, {"address", "addresses"},
      {"recipients", "recipients"}, {"page", "pages"},    {"day", "days"},   {"", "s"},
  };
  for (const auto &[word, plural] : plurals) EXPECT_EQ(Apply(*ts, "PLURALIZE", word), plural) << word;
  // A word that does not start with a letter comes back unchanged. The "$1" inside "a$1b" must
  // survive as text, although "$1" in a replacement stands for a group.
  const std::pair<const char *, const char *> capitals[] = {
      {"visitor", "Visitor"}, {"zebra", "Zebra"}, {"Visitor", "Visitor"}, {"1abc", "1abc"}, {"a$1b", "A$1b"},
  };
  for (const auto &[word, capital] : capitals) EXPECT_EQ(Apply(*ts, "CAPITALIZE", word), capital) << word;
}

TEST_F(WordRulesTest, FamiliesEndAtTheFirstMissingRule) {
  EXPECT_EQ(Apply(*ts, "NOSUCHFAMILY", "word"), "word");
  // Rules are numbered from 1 and the search stops at the first number that is not set. With 1, 2
  // and 4 set, "c" finds no match in rules 1 and 2, stops at the missing 3 and comes back as it
  // was.
  SetLocal("QV_RULE_1", "^a$ -> one");
  SetLocal("QV_RULE_2", "^b$ -> two");
  SetLocal("QV_RULE_4", "^c$ -> four");
  EXPECT_EQ(Apply(*ts, "QV", "a"), "one");
  EXPECT_EQ(Apply(*ts, "QV", "b"), "two");
  EXPECT_EQ(Apply(*ts, "QV", "c"), "c") << "rule 4 lies beyond the gap";
}

TEST_F(WordRulesTest, ReplacementsAndReferences) {
  // A match replaces the whole word, so "s -> x" turns "cats" into "x" and not "catx". Only the
  // first arrow splits a rule. A reference is a single digit: on "ac", $2 is an unmatched group
  // and gives nothing, while $12 is $1 followed by "2", hence "[][a2]".
  struct Case {
    const char *rule, *word, *expected;
  } cases[] = {
      {"s -> x", "cats", "x"},
      {"s -> x", "dog", "dog"},
      {"^(.*)$ -> $x", "w", "$x"},
      {"^(.*)$ -> end$", "w", "end$"},
      {"^(.*) -> x -> y", "w", "x -> y"},
      {"^(a)(b)?(c)$ -> [$2][$12]", "ac", "[][a2]"},
      {"^(.*)$ -> <$0>", "w$1", "<w$1>"},
      {"^(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)$ -> $9$1$0", "abcdefghij", "iaabcdefghij"},
      {"s -> x", "dogs", "x"},
  };
  for (const Case &c : cases) {
    // The same variable is overwritten in each round, so a result kept by rule name instead of
    // rule text would fail here. The last case returns to the first rule after other patterns have
    // been used.
    SetLocal("QVR_RULE_1", c.rule);
    EXPECT_EQ(Apply(*ts, "QVR", c.word), c.expected) << c.rule << " on " << c.word;
  }
}

TEST_F(WordRulesTest, FaultyRulesFailInPlainEnglish) {
  SetLocal("QVF_RULE_1", "^a$ -> A");
  SetLocal("QVF_RULE_2", "no arrow here");
  EXPECT_EQ(Apply(*ts, "QVF", "a"), "A") << "a faulty rule after the matching one is never read";
  // Rule 1 does not match "b", so rule 2 is now read and its missing arrow is reported.
  char *result = ApplyLanguageRules_E(*ts, "QVF", "b");
  EXPECT_STREQ(result, "");
  EXPECT_EQ(TakeError(), "No -> found in QVF_RULE_2");

  // The open parenthesis makes the pattern invalid. The message quotes the pattern without its
  // replacement and names the family, not the rule number.
  SetLocal("QVF_RULE_2", "^a(.* -> x");
  for (int again = 0; again < 2; again++) {  // a faulty pattern fails every time
    ApplyLanguageRules_E(*ts, "QVF", "b");
    EXPECT_EQ(TakeError(), "Invalid regular expression in QVF rules (^a(.*)");
  }
}

// The reported message quotes a faulty pattern as it is: a "[...]" of it
// stays text, never a link of the documentation.
TEST_F(WordRulesTest, AFaultyPatternIsQuotedAsTextNotReadAsALink) {
  SetLocal("QVG_RULE_1", "^[docs-toc](.* -> x");
  ApplyLanguageRules_E(*ts, "QVG", "b");
  ASSERT_TRUE(ts->errorOccurred);
  RegisterError(*ts);
  EXPECT_EQ(std::string(ts->errorMessage.c_str()),
            "Invalid regular expression in QVG rules (^[docs-toc](.*)");
  ResetErrorStream(*ts);
}

}  // namespace
