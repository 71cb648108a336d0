// Rewrite-rules files: reading them, rewriting values, and the statement
// that applies them to a field.
#include "logfilter/rewrite_rules.h"

#include <filesystem>

#include "core/errors.h"
#include "core/temp_string.h"
#include "filter_fixture.h"
#include "logfilter/rewrite_rule.h"

namespace {

// The rules constructor takes a bare file name and finds it in the RewriteRules folder, so the
// helper writes there and hands back the name without a path.
class RewriteRulesTest : public FilterTest {
 protected:
  // Writes a rules file under RewriteRules of the information directory.
  std::string RulesFile(const std::string &name, const std::string &text) {
    std::filesystem::create_directories(directory.File("RewriteRules"));
    test_files::WriteFile(directory.File("RewriteRules/" + name), text);
    return name;
  }
  // The rewritten value, or "(none)" when no rule matched.
  std::string Rewrite(RewriteRules &rules, const char *value) {
    // A null result means no rule matched, which differs from a rule that rewrites to an empty
    // text; the caller has to check before using it.
    const char *result = rules.Rewrite_E(ts(), value);
    EXPECT_FALSE(ts().errorOccurred) << TakeError();
    return result ? result : "(none)";
  }
};

// The value abc fails the first rule. The second gives b-abc--a2: $0 is the whole match, $5 has no
// group and becomes empty, and $12 is group 1 followed by a 2, as only one digit is read. The
// third makes it B abc--a2$, keeping the lone dollar, and the fourth keeps $q as text and ends the
// list. Both [] and an empty quoted word mean no options.
TEST_F(RewriteRulesTest, RulesRewriteInOrderUntilALastRuleMatches) {
  RulesFile("rules",
            "# a comment\n"
            "RewriteRule ^alpha$ \"the first letter\" [L]\n"
            "RewriteRule ^(a)(b)(.*)$ $2-$0-$5-$12 []\n"
            "RewriteRule ^b-(.*)$ \"B $1$\" \"\"\n"
            "RewriteRule \"^B (.*)\" \"$q $1\" [L]\n"
            "RewriteRule .* never [L]\n");
  RewriteRules rules(ts(), "rules");
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  ASSERT_EQ(rules.rules.size(), 5u);
  struct Case {
    const char *value, *result;
  };
  const Case cases[] = {
      {"alpha", "the first letter"},
      // Every later rule sees the value rewritten so far; [L] ends the list
      // only when its own expression matched.
      {"abc", "$q abc--a2$"},
      {"alphabet", "never"},
  };
  for (const Case &c : cases) EXPECT_EQ(Rewrite(rules, c.value), c.result) << c.value;
}

// Group 1 holds the text $1 itself. Inserted text is not searched for references again, so the
// result is final after one pass.
TEST_F(RewriteRulesTest, AGroupThatHoldsAReferenceIsCopiedAsItIs) {
  RulesFile("dollar", "RewriteRule ^x(.*)$ <$1> []\n");
  RewriteRules rules(ts(), "dollar");
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_EQ(Rewrite(rules, "x$1"), "<$1>");
}

TEST_F(RewriteRulesTest, AnEmptyFileRewritesNothing) {
  RulesFile("empty", "");
  RewriteRules rules(ts(), "empty");
  ASSERT_FALSE(ts().errorOccurred) << TakeError();
  EXPECT_EQ(Rewrite(rules, "anything"), "(none)");
}

TEST_F(RewriteRulesTest, BadFilesAreRefusedWithTheirMessages) {
  struct Case {
    const char *text, *message;
  };
  // A rule is four words and line breaks do not end it. In the second case the missing options
  // word is therefore taken from the next line, and the message names RewriteRule as the option. A
  // lone Redirect reports the end of the file, so further words are read before the type is
  // judged.
  const Case cases[] = {
      {"RewriteRule ^a$ b", "Unexpected end of file in rewrite file"},
      {"RewriteRule ^a$ b\nRewriteRule ^c$ d []", "Unknown rewrite rule options \"RewriteRule\""},
      {"Redirect ^a$ b []", "Unknown rewrite rule type \"Redirect\"-- only \"RewriteRule\" is supported"},
      {"Redirect", "Unexpected end of file in rewrite file"},
      {"RewriteRule ^(a$ b []",
       "Error compiling regular expression \"^(a$\".  See the online documentation on Regular Expressions "
       "for "
       "information on how to create a valid regular expression."},
  };
  for (const Case &c : cases) {
    RulesFile("bad", c.text);
    RewriteRules rules(ts(), "bad");
    EXPECT_EQ(TakeError(), c.message) << c.text;
  }
  RewriteRules missing(ts(), "no-such-rules");
  EXPECT_NE(TakeError().find("no-such-rules"), std::string::npos);
}

// The rules read the page field and write their result to category. When no rule matches, as for
// /about.html, category keeps its old value other, yet the filter still counts as used.
TEST_F(RewriteRulesTest, TheStatementRewritesAFieldAndIsAlwaysUsed) {
  long page = AddField("page", "page", 1);
  long category = AddField("category", "flat", 2);
  RulesFile("sections", "RewriteRule ^/(news|sport)/.*$ $1 [L]\n");
  std::unique_ptr<LogFilter> filter(MakeFilter(
      {"do_b", "", "", "", "", "", "rewrite_field_using_rules", "sections", "", "category", "page"}));
  struct Case {
    const char *line, *category;
  };
  for (const Case &c : {Case{"/news/today.html other", "news"}, Case{"/about.html other", "other"}}) {
    LogEntry &entry = Entry(c.line);
    EXPECT_EQ(Run(*filter, entry), kGotoNextFilter);
    EXPECT_EQ(Field(entry, category), c.category) << c.line;
    EXPECT_TRUE(filter->used);
    (void)page;
  }
  // The file is read once per compiled state.
  std::filesystem::remove(directory.File("RewriteRules/sections"));
  // The file is gone, so this run can succeed only with the rules held in the compiled state.
  // Clearing that state makes the next run read the file again and fail with its name.
  EXPECT_EQ(Run(*filter, Entry("/sport/x other")), kGotoNextFilter);
  filter->ClearCompiledState();
  EXPECT_NE(RunForError(*filter, Entry("/sport/x other")).find("sections"), std::string::npos);
}

}  // namespace
