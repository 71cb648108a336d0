#include "core/sstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "core/smalloc.h"
#include "core/temp_string.h"
#include "core_context_fixture.h"

namespace {

struct FindCase {
  const char *text;
  const char *needle;
  long find;
  long rfind;
};

TEST(SstringTest, FindAndRfindFollowTheirPositionRules) {
  const std::vector<FindCase> cases = {
      {"abab", "ab", 0, 2}, {"abab", "b", 1, 3},   {"abab", "", 0, 4},  {"ab", "abc", -1, -1}, {"", "", 0, 0},
      {"", "a", -1, -1},    {"hello", "lo", 3, 3}, {"aaa", "aa", 0, 1}, {"x/y/z", "/", 1, 3},
  };
  for (const FindCase &c : cases) {
    sstring s(c.text);
    EXPECT_EQ(s.find(c.needle), c.find) << c.text << " / " << c.needle;
    EXPECT_EQ(s.rfind(c.needle), c.rfind) << c.text << " / " << c.needle;
    EXPECT_EQ(s.contains(c.needle), c.find != -1) << c.text << " / " << c.needle;
  }
}

TEST(SstringTest, SearchesFromAPositionStayInsideTheText) {
  sstring s("abab");
  EXPECT_EQ(s.rfind("ab", 0), 0);
  EXPECT_EQ(s.rfind("ab", 1), 0);
  EXPECT_EQ(s.rfind("ab", 3), 2);  // start moved back to length - n
  EXPECT_EQ(s.find("ab", 1), 2);
  EXPECT_EQ(s.find("ab", 3), -1);
  EXPECT_EQ(s.find("ab", 100), -1);
  EXPECT_EQ(s.find('b', 2), 3);
  EXPECT_EQ(s.find('b', 100), -1);
  EXPECT_EQ(s.find('\0'), 4);
  EXPECT_EQ(s.rfind('\0'), 4);
  EXPECT_EQ(s.rfind('a'), 2);
  EXPECT_EQ(s.find('z'), -1);
}

TEST(SstringTest, StartsAndEndsWith) {
  sstring s("report.html");
  EXPECT_TRUE(s.startsWith("report"));
  EXPECT_TRUE(s.startsWith(""));
  EXPECT_TRUE(s.startsWith(sstring("rep")));
  EXPECT_TRUE(s.startsWith('r'));
  EXPECT_FALSE(s.startsWith("report.html.gz"));
  EXPECT_TRUE(s.endsWith(".html"));
  EXPECT_TRUE(s.endsWith(""));
  EXPECT_TRUE(s.endsWith('l'));
  EXPECT_FALSE(s.endsWith("xreport.html"));
  sstring empty;
  EXPECT_TRUE(empty.startsWith(""));
  EXPECT_TRUE(empty.endsWith(""));
  EXPECT_FALSE(empty.endsWith('\0'));
  EXPECT_FALSE(empty.endsWith('x'));
  EXPECT_FALSE(empty.startsWith('x'));
}

TEST(SstringTest, SubstrTakesWhatRemains) {
  sstring s("abcd");
  EXPECT_EQ(s.substr(2, 100), "cd");
  EXPECT_EQ(s.substr(2, 100).length(), 2u);
  EXPECT_EQ(s.substr(4), "");
  EXPECT_EQ(s.substr(9), "");
  EXPECT_EQ(s.substr(1, 2), "bc");
  EXPECT_EQ(s.substr(0), "abcd");
  EXPECT_EQ(s[4], '\0');
  EXPECT_EQ(sstring()[0], '\0');
  EXPECT_EQ(s[99], '\0');
}

TEST(SstringTest, ComparisonIsByteOrder) {
  struct Order {
    sstring smaller, larger;
  };
  const std::vector<Order> orders = {
      {"apple", "banana"}, {"B", "a"}, {"z", "\xE9"}, {"ab", "abc"}, {"", "a"},
  };
  for (const Order &o : orders) {
    EXPECT_TRUE(o.smaller < o.larger) << o.smaller << " < " << o.larger;
    EXPECT_FALSE(o.larger < o.smaller) << o.larger << " < " << o.smaller;
    EXPECT_TRUE(o.larger > o.smaller);
    EXPECT_FALSE(o.smaller > o.larger);
    EXPECT_TRUE(o.smaller != o.larger);
  }
  sstring a("same"), b("same");
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(a > b);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == "same");
  EXPECT_TRUE("same" == a);
  EXPECT_TRUE(a != "samE");
}

TEST(SstringTest, AssignmentCopiesBeforeReleasing) {
  sstring s("abc");
  s = s;
  EXPECT_EQ(s, "abc");
  s = s.c_str() + 1;
  EXPECT_EQ(s, "bc");
  EXPECT_EQ(s.length(), 2u);

  sstring copy = s;
  copy.setChar(0, 'X');
  EXPECT_EQ(s, "bc");
  EXPECT_EQ(copy, "Xc");
  EXPECT_NE(copy.c_str(), s.c_str());

  sstring fromNull(static_cast<const char *>(nullptr));
  EXPECT_EQ(fromNull, "");
  EXPECT_EQ(sstring('\0').length(), 0u);
  EXPECT_EQ(sstring("abcdef", 3), "abc");
  EXPECT_EQ(sstring("ab", 10).length(), 2u);
}

TEST(SstringTest, ConcatenationAndAppend) {
  sstring s("a");
  s += "b";
  s += sstring("c");
  s += 'd';
  EXPECT_EQ(s, "abcd");
  EXPECT_EQ(s.length(), 4u);
  EXPECT_EQ(sstring("x") + "y" + 'z', "xyz");
  EXPECT_EQ("pre" + sstring("fix"), "prefix");
  std::ostringstream out;
  out << sstring("streamed");
  EXPECT_EQ(out.str(), "streamed");
}

TEST(SstringTest, CaseConversionTouchesOnlyAsciiLetters) {
  sstring s("abc-xyz \xE9\xFF Q");
  s.ConvertToUppercase();
  EXPECT_EQ(s, "ABC-XYZ \xE9\xFF Q");
  s.ConvertToLowercase();
  EXPECT_EQ(s, "abc-xyz \xE9\xFF q");
}

TEST(SstringTest, StripQuotesRemovesOuterQuotesOnly) {
  struct Case {
    const char *in, *out;
  };
  const std::vector<Case> cases = {
      {"\"'x'\"", "x"},  {"\"\"", ""},       {"", ""},  {"a\"b", "a\"b"},
      {"'abc\"", "abc"}, {"\"only", "only"}, {"'", ""},
  };
  for (const Case &c : cases) {
    sstring s(c.in);
    s.StripQuotes();
    EXPECT_EQ(s, c.out) << c.in;
    EXPECT_EQ(s.length(), std::strlen(c.out));
  }
}

TEST(SstringTest, EscapeQuotesWritesPercent22) {
  sstring s("say \"hi\"");
  s.EscapeQuotes();
  EXPECT_EQ(s, "say %22hi%22");
  sstring t("\"\"\"");
  t.EscapeQuotes();
  EXPECT_EQ(t, "%22%22%22");
}

TEST(SstringTest, PercentDecodingMakesOnePass) {
  struct Case {
    const char *in, *out;
  };
  const std::vector<Case> cases = {
      {"a%20b", "a b"}, {"%41%62", "Ab"}, {"%2", "%2"},     {"%zz", "%zz"}, {"100%", "100%"},
      {"%4", "%4"},     {"%2541", "%41"}, {"%6a%6A", "jj"}, {"", ""},       {"x%00y", "x"},
  };
  for (const Case &c : cases) {
    std::vector<char> buffer(c.in, c.in + std::strlen(c.in) + 1);
    ConvertEscapeSequences(buffer.data());
    EXPECT_STREQ(buffer.data(), c.out) << c.in;
  }
}

TEST(SstringTest, MemberDecodingAlsoUnescapesApostrophesAndFixesLength) {
  CoreTestContext context;
  ThreadStruct &ts = *context.ts;
  struct Case {
    const char *in, *out;
  };
  const std::vector<Case> cases = {
      {"a%20b", "a b"},
      {"it\\'s", "it's"},
      {"%41%62", "Ab"},
      {"100%", "100%"},
  };
  for (const Case &c : cases) {
    sstring s(c.in);
    s.ConvertEscapeSequencesS_E(ts);
    ASSERT_FALSE(ts.errorOccurred);
    EXPECT_EQ(s, c.out) << c.in;
    EXPECT_EQ(s.length(), std::strlen(c.out)) << c.in;
  }
}

TEST(SstringTest, ReplaceAllIsLeftToRightWithoutRescanning) {
  CoreTestContext context;
  ThreadStruct &ts = *context.ts;
  struct Case {
    const char *text, *from, *to, *result;
  };
  const std::vector<Case> cases = {
      {"aaa", "aa", "b", "ba"},
      {"a", "a", "aa", "aa"},
      {"aa", "a", "0123456789", "01234567890123456789"},  // outgrows 16 bytes
      {"abc", "", "x", "abc"},                            // empty from ends
      {"", "a", "b", ""},
      {"a.b.c", ".", "", "abc"},
      {"xyz", "q", "r", "xyz"},
  };
  for (const Case &c : cases) {
    const char *result = ReplaceAll_E(ts, c.text, c.from, c.to);
    ASSERT_FALSE(ts.errorOccurred);
    EXPECT_STREQ(result, c.result) << c.text << " " << c.from << " -> " << c.to;
    sstring member(c.text);
    member.ReplaceAll_E(ts, c.from, c.to);
    EXPECT_EQ(member, c.result);
  }
}

TEST(SstringTest, ReplaceAllThatCannotGetMemoryEmptiesTheString) {
  CoreTestContext context;
  ThreadStruct &ts = *context.ts;
  std::string big(kTempStringBlockSize, 'a');
  sstring s(big.c_str());
  SetAllocationFailureAfter(0);
  s.ReplaceAll_E(ts, "a", "b");
  SetAllocationFailureAfter(-1);
  EXPECT_TRUE(ts.errorOccurred);
  EXPECT_EQ(s, "");
  EXPECT_STREQ(ErrorStreamText(ts), "{ERROR_OUT_OF_MEMORY2}");
  EXPECT_NE(ts.stackTrace.find("string_ops:"), -1) << ts.stackTrace;
  EXPECT_NE(ts.stackTrace.find("called from: sstring:"), -1) << ts.stackTrace;
}

}  // namespace
