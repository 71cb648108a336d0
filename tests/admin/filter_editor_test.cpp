// The filter editors' own rules that need no database: the text of the
// field page's open items, and the orders of the item tree and of the
// session-filter menus.
#include "admin/filter_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "admin/session_filter_editor.h"

namespace {

using Flags = std::vector<std::vector<char>>;

Flags Empty(std::vector<size_t> sizes) {
  Flags flags;
  for (size_t size : sizes) flags.emplace_back(size, 0);
  return flags;
}

TEST(ExpandedLimitItems, TextNamesEveryOpenItemPerFieldInOrder) {
  Flags flags = Empty({8, 3, 1});
  flags[0][7] = flags[0][1] = 1;
  EXPECT_EQ(ExpandedLimitItemsText(flags), sstring("1,7,;;;"));
  flags[2][0] = 1;
  EXPECT_EQ(ExpandedLimitItemsText(flags), sstring("1,7,;;0,;"));
  EXPECT_EQ(ExpandedLimitItemsText(Empty({})), sstring(""));
}

TEST(ExpandedLimitItems, ReadingKeepsOnlyWhatTheFieldsHave) {
  struct Case {
    const char *text;
    const char *written;  // the text written back from what was read
  } cases[] = {
      {"1,7,;;;", "1,7,;;;"},
      {"7,;2,;0,", "7,;2,;;"},       // after the last ";" nothing counts
      {"8,99,3;;;", "3,;;;"},        // beyond the field's highest item
      {"1,;1,;;5,;6,;", "1,;1,;;"},  // pieces beyond the last field
      {",,x,-1,2x,;,;", ";;;"},      // malformed numbers are skipped
      {"", ";;;"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.text);
    Flags flags = Empty({8, 3, 1});
    SetExpandedLimitItemsFromText(test.text, flags);
    EXPECT_EQ(std::string(ExpandedLimitItemsText(flags).c_str()), test.written);
  }
  // The field's highest item can be opened.
  Flags flags = Empty({8});
  SetExpandedLimitItemsFromText("7,;", flags);
  EXPECT_EQ(flags[0][7], 1);
}

TEST(LimitItemOrder, LettersCompareAsCapitalsAndOtherBytesUnsigned) {
  EXPECT_FALSE(LimitItemTextBefore("abc", "ABC"));
  EXPECT_FALSE(LimitItemTextBefore("ABC", "abc"));
  EXPECT_TRUE(LimitItemTextBefore("abc", "abd"));
  EXPECT_TRUE(LimitItemTextBefore("ab", "abc"));
  EXPECT_TRUE(LimitItemTextBefore("z", "\xe9"));  // bytes above 127 after ASCII
  EXPECT_TRUE(LimitItemTextBefore("a", "_"));     // "a" is taken as "A" (65), before "_" (95)
}

TEST(SessionMenuOrder, IsAStrictWeakOrderingOnAnyTexts) {
  EXPECT_FALSE(SessionMenuValueBefore("Page", "page"));
  EXPECT_FALSE(SessionMenuValueBefore("page", "Page"));
  EXPECT_TRUE(SessionMenuValueBefore("abc", "abcd"));  // a prefix first
  EXPECT_FALSE(SessionMenuValueBefore("abcd", "abc"));
  EXPECT_TRUE(SessionMenuValueBefore("z", "\xe9"));  // bytes compared unsigned
  EXPECT_FALSE(SessionMenuValueBefore("x", "x"));

  // Sorting any bytes gives an order that every adjacent pair respects.
  std::mt19937 random(7);
  std::vector<sstring> values;
  for (int i = 0; i < 3000; i++) {
    std::string text;
    const int length = static_cast<int>(random() % 4);
    for (int j = 0; j < length; j++) text += static_cast<char>("aAbB\xe9\x01z"[random() % 7]);
    values.emplace_back(text.c_str());
  }
  SortSessionMenuValues(values);
  for (size_t i = 1; i < values.size(); i++)
    EXPECT_FALSE(SessionMenuValueBefore(values[i], values[i - 1])) << i;
}

}  // namespace
