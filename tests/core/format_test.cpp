/*
 * Checks the text produced for numbers, counts, byte sizes, colours and report items, and the
 * reading of sizes from text. Most cases are tables whose rows give an input and its exact output.
 * FormatTest builds on ContextTest, which gives each test a fresh context and empty option and
 * dictionary tables. Entries in those tables take effect only after UseOptions or UseDictionary
 * has hooked them in. ItemNameTest adds the field numbers by which ItemName tells dates, pages and
 * hosts apart.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/date_compare.h"
#include "core/format_date_fixture.h"
#include "core/smalloc.h"
#include "core/string_ops_imp.h"

namespace {

using format_date_test::ContextTest;
using format_date_test::dictionary;
using format_date_test::options;

// Adds an export switch to the context. The marker behind it is a plain int and not a page buffer,
// so code under test may check the pointer but must not use what it points to.
class FormatTest : public ContextTest {
 protected:
  // Marks a table export as in progress; only its presence matters.
  void StartExport() { ts->exportPageBuffer = reinterpret_cast<PageBuffer *>(&exportMarker); }
  void TearDown() override {
    // Cleared before the base class destroys the ThreadStruct, so that its destruction cannot meet
    // the marker.
    ts->exportPageBuffer = nullptr;
    ContextTest::TearDown();
  }
  int exportMarker = 0;
};

TEST_F(FormatTest, IntegersBecomeDecimalText) {
  EXPECT_STREQ(LongToString(*ts, -5), "-5");
  EXPECT_STREQ(LongToString_E(*ts, -5), "-5");
  EXPECT_STREQ(LongToString_E(*ts, 5000000000L), "5000000000");
  // The -1 is converted to unsigned long and wraps to 2^64 - 1.
  EXPECT_STREQ(ULongToString_E(*ts, -1), "18446744073709551615");
  // Two digits are a minimum: 7 is padded, and 123 stays whole.
  EXPECT_STREQ(LongToTwoDigitString_E(*ts, 7), "07");
  EXPECT_STREQ(LongToTwoDigitString_E(*ts, 123), "123");
  EXPECT_STREQ(DoubleToString_E(*ts, 2.0 / 3.0), "0.67");
  EXPECT_STREQ(DoubleToString_E(*ts, 1e20), "100000000000000000000.00");
  EXPECT_FALSE(ts->errorOccurred);
}

TEST_F(FormatTest, TemporaryTextsSurviveLaterFormatting) {
  // Both texts are held at once, so the second call must not reuse the memory of the first.
  const char *first = LongToString_E(*ts, 1);
  const char *second = LongToString_E(*ts, 2);
  EXPECT_STREQ(first, "1");
  EXPECT_STREQ(second, "2");
}

TEST_F(FormatTest, AFullPoolThatCannotGrowGivesTheEmptyTextAndAnError) {
  // Lambdas without captures turn into plain function pointers, which lets one table hold
  // formatters with different arguments.
  const struct {
    const char *name;
    const char *(*format)(ThreadStruct &);
  } cases[] = {
      {"LongToString_E", [](ThreadStruct &t) { return LongToString_E(t, 42); }},
      {"ULongToString_E", [](ThreadStruct &t) { return ULongToString_E(t, 42); }},
      {"LongToTwoDigitString_E", [](ThreadStruct &t) { return LongToTwoDigitString_E(t, 4); }},
      {"DoubleToString_E", [](ThreadStruct &t) { return DoubleToString_E(t, 4.2); }},
      {"TimeTToDateTime_E", [](ThreadStruct &t) { return TimeTToDateTime_E(t, 0); }},
      {"TimeTToDateTimeInterval_E", [](ThreadStruct &t) { return TimeTToDateTimeInterval_E(t, 0, 3600); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ResetTempString(*ts);
    // Fill the block to its last byte.
    ASSERT_NE(AllocateTempString_E(*ts, kTempStringBlockSize - 9), nullptr);
    ASSERT_NE(CopyToTempString_E(*ts, "123456"), nullptr);
    // One byte is left, too little even for one digit and its terminator, so each formatter has to
    // ask for a new block.
    ASSERT_EQ(ts->tempStringPoolUsed, kTempStringBlockSize - 1);
    SetAllocationFailureAfter(0);
    const char *text = c.format(*ts);
    // Allocation works again before the checks run, since these build strings of their own.
    SetAllocationFailureAfter(-1);
    EXPECT_EQ(text, emptyString);
    EXPECT_TRUE(ts->errorOccurred);
    EXPECT_EQ(ErrorText(), "{ERROR_OUT_OF_MEMORY2}");
    // Without the reset, the next round's error check would pass on this round's error.
    ResetErrorStream(*ts);
  }
}

TEST_F(FormatTest, CountsGetTheThousandsDivider) {
  // Groups of three are counted from the right, and no divider stands in front: 999 and 100,000
  // are the edges.
  const struct {
    long value;
    const char *text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {100000, "100,000"},
      {5000000000L, "5,000,000,000"},
  };
  for (const auto &c : cases) EXPECT_EQ(FormatInteger(*ts, c.value), c.text) << c.value;
}

TEST_F(FormatTest, TheDividerIsTheProfilesOption) {
  UseOptions();
  // The option's text goes between the groups as it is, whatever its length. An empty text removes
  // the grouping, and an HTML character reference is inserted whole.
  options["number_thousands_divider"] = " ";
  EXPECT_EQ(FormatInteger(*ts, 1234567), "1 234 567");
  options["number_thousands_divider"] = "";
  EXPECT_EQ(FormatInteger(*ts, 1234567), "1234567");
  options["number_thousands_divider"] = "&#8239;";
  EXPECT_EQ(FormatInteger(*ts, 1234567), "1&#8239;234&#8239;567");
}

TEST_F(FormatTest, ExportedCountsArePlainNumbers) {
  // Programs read an export, and a divider would break the number apart.
  StartExport();
  EXPECT_EQ(FormatInteger(*ts, 1234567), "1234567");
  EXPECT_EQ(HitsOrBytes(*ts, true, 1234567, false, false, false, false), "1234567");
}

TEST_F(FormatTest, CountsCanNameTheEntry) {
  UseOptions();
  options["entry_name"] = "hit";
  // The first flag selects counts over bytes, the second adds the entry name. Only 1 takes the
  // singular; 0 is plural.
  EXPECT_EQ(HitsOrBytes(*ts, true, 1, true, false, false, false), "1 hit");
  EXPECT_EQ(HitsOrBytes(*ts, true, 0, true, false, false, false), "0 hits");
  EXPECT_EQ(HitsOrBytes(*ts, true, 2, true, false, false, false), "2 hits");
  // The fraction is cut off, not rounded: 1234.9 counts as 1,234.
  EXPECT_EQ(HitsOrBytes(*ts, true, 1234.9, true, false, false, false), "1,234 hits");
  StartExport();
  EXPECT_EQ(HitsOrBytes(*ts, true, 1234, true, false, false, false), "1234 hits");
}

TEST_F(FormatTest, SkippedEntriesScaleCountsAndBytes) {
  UseOptions();
  // Nine entries skipped for each one read means that one stands for ten. With the scaling flag 5
  // becomes 50, and 1536 bytes become 15360, which is 15.00k. Without the flag the count is left
  // alone.
  options["skip_log_entries"] = "9";
  EXPECT_EQ(HitsOrBytes(*ts, true, 5, false, true, false, false), "50");
  EXPECT_EQ(HitsOrBytes(*ts, true, 5, false, false, false, false), "5");
  EXPECT_EQ(HitsOrBytes(*ts, false, 1536, false, true, false, true), "15.00k");
}

TEST_F(FormatTest, CountsBeyondFourBillionStayExact) {
  // 4294967296 is 2^32, the first value that a 32-bit integer cannot hold.
  EXPECT_EQ(HitsOrBytes(*ts, true, 4294967296.0, false, false, false, false), "4,294,967,296");
  EXPECT_EQ(HitsOrBytes(*ts, true, 1e15, false, false, false, false), "1,000,000,000,000,000");
}

TEST_F(FormatTest, ByteSizesGetUnits) {
  // A unit starts above its size and not at it: 1024 is still bytes, 1048576 is still 1024.00k,
  // and one byte more gives 1.00 Meg. Gig is the largest unit, so 5e12 divided by 2^30 shows as
  // 4656.61 Gig. Without decimals the number is rounded, and 1.5k becomes 2k.
  const struct {
    double value;
    bool shortUnits, twoDecimals;
    const char *text;
  } cases[] = {
      {0, false, false, "0 bytes"},
      {1, false, false, "1 byte"},
      {1, true, false, "1b"},
      {2, false, true, "2 bytes"},
      {1024, false, true, "1024 bytes"},  // not 1k
      {1024, true, true, "1024b"},
      {1536, false, true, "1.50k"},
      {1536, false, false, "2k"},
      {1048576, false, true, "1024.00k"},
      {1048577, false, true, "1.00 Meg"},
      {1048577, true, true, "1.00M"},
      {1073741824, false, true, "1024.00 Meg"},
      {3221225472.0, false, true, "3.00 Gig"},
      {3221225472.0, true, true, "3.00G"},
      {3221225472.0, true, false, "3G"},
      {5e12, false, true, "4656.61 Gig"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(HitsOrBytes(*ts, false, c.value, false, false, c.shortUnits, c.twoDecimals), c.text) << c.value;
}

TEST_F(FormatTest, ExportedByteSizesAreBareNumbers) {
  StartExport();
  // The unit and decimal flags have no effect during an export; the value stays in bytes.
  EXPECT_EQ(HitsOrBytes(*ts, false, 1536, false, false, false, true), "1536");
  EXPECT_EQ(HitsOrBytes(*ts, false, 5e12, false, false, true, true), "5000000000000");
}

TEST(SizeTextTest, EndingsChooseTheUnit) {
  // The ending picks the factor and the leading integer is multiplied by it: "512" has no ending
  // and gives 512 * 1024 = 524288. "10kb" ends in a lower-case b and so means 10 bytes, while "2
  // GB" gives 2 * 2^30. "1.5M" is read as 1, and "M" without digits is 0.
  const struct {
    const char *text;
    double bytes;
  } cases[] = {
      {"10M", 10485760.0},    {"2 GB", 2147483648.0},
      {"512b", 512},          {"512", 524288},   // no ending counts in kilobytes
      {"100", 102400},        {"1 byte", 1024},  // "byte" is no ending: kilobytes
      {"1 bytes", 1},         {"1Bytes", 1},
      {"BYTES", 0},           {"", 0},
      {"16k", 16384},         {"16K", 16384},
      {"5 Meg", 5242880},     {"5meg", 5242880},
      {"3Gig", 3221225472.0}, {"3g", 3221225472.0},
      {"8G", 8589934592.0},   {"10kb", 10},       // the last characters decide
      {"10mb", 10},           {"1.5M", 1048576},  // only the integer part is read
      {"  7M", 7340032},      {"M", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(SizeToDouble(c.text), c.bytes) << "'" << c.text << "'";
}

TEST(SizeTextTest, SizeToLongKnowsNoUppercaseBytes) {
  // In this function the upper-case word is no known ending, so 1 counts as kilobytes.
  // SizeToDouble reads "1Bytes" as one byte.
  EXPECT_EQ(SizeToLong("1BYTES"), 1024);
  EXPECT_EQ(SizeToLong("1bytes"), 1);
  EXPECT_EQ(SizeToLong("10M"), 10485760);
  EXPECT_EQ(SizeToLong("8G"), int64_t{8589934592});
  EXPECT_EQ(SizeToLong("512"), 524288);
}

TEST(SizeTextTest, OverlongNumbersDoNotWrap) {
  // The result stops at the largest 64-bit value instead of wrapping to a small or negative size.
  EXPECT_EQ(SizeToLong("99999999999999999999999G"), INT64_MAX);
  EXPECT_GT(SizeToDouble("99999999999999999999999G"), 1e18);
}

TEST(ColorTest, FactorsShadeTowardsBlackOrWhite) {
  const CCColor orange{255, 128, 0};
  // 0.5 leaves the colour alone. Below it each part is scaled by twice the factor: at 0.25, 255
  // gives 127 (7f) and 128 gives 64 (40). Above it each part moves towards 255: at 0.75, 128 goes
  // half of the remaining 127 and gives 191 (bf). Zero and -1 also leave the colour unchanged,
  // whereas 0.0001 gives black.
  const struct {
    double factor;
    const char *html;
  } cases[] = {
      {-1, "#ff8000"},   {0, "#ff8000"},   {0.5, "#ff8000"},    {0.25, "#7f4000"},
      {0.75, "#ffbf7f"}, {1.0, "#ffffff"}, {0.0001, "#000000"},
  };
  for (const auto &c : cases) EXPECT_EQ(ColorToHTMLColor(orange, c.factor), c.html) << c.factor;
  EXPECT_EQ(ColorToHTMLColor(CCColor{0x12, 0xab, 0xef}, 0.5), "#12abef");
}

class ItemNameTest : public FormatTest {
 protected:
  void SetUp() override {
    FormatTest::SetUp();
    UseDictionary();
    // The entry has to follow the base SetUp, which clears the dictionary.
    dictionary["MONTH_FEB"] = "Feb";
    globals->cachedDBFieldNums[kDateTimeDBFieldSlot] = 0;
    globals->cachedDBFieldNums[kPageDBFieldSlot] = 1;
    globals->cachedDBFieldNums[kHostDBFieldSlot] = 2;
  }
  // The first three must match the numbers that SetUp stores in the cache; 3 is in none of those
  // slots and stands for an ordinary field.
  static constexpr long kDateTime = 0, kPage = 1, kHost = 2, kOther = 3;
};

TEST_F(ItemNameTest, DateTimeItemsShowTheirInterval) {
  // Underscores mark the parts an interval leaves open, and these are dropped from the shown text.
  // An hour keeps its colon, "13:", so that it reads as a time. An empty item means the whole
  // period.
  const struct {
    const char *item;
    const char *shown;
  } cases[] = {
      {"", "entire log period"},
      {"__/___/2004 __:__:__", "2004"},
      {"__/Feb/2004 __:__:__", "Feb/2004"},
      {"05/Feb/2004 __:__:__", "05/Feb/2004"},
      {"05/Feb/2004 13:__:__", "05/Feb/2004 13:"},
      {"05/Feb/2004 13:45:__", "05/Feb/2004 13:45"},
      {"05/Feb/2004 13:45:07", "05/Feb/2004 13:45:07"},
      {"05/Feb/2004", "05/Feb/2004"},  // shorter than a date/time: unchanged
  };
  for (const auto &c : cases) EXPECT_EQ(ItemName(*ts, kDateTime, c.item), c.shown) << c.item;
  EXPECT_FALSE(ts->errorOccurred);
}

TEST_F(ItemNameTest, MonthNamesOfAnotherLanguageKeepTheRestOfTheDate) {
  // "Februar" is four characters longer than "Feb", so the parts behind the month move. Cutting
  // the translated text at the positions of the original would lose or garble them.
  dictionary["MONTH_FEB"] = "Februar";
  EXPECT_EQ(ItemName(*ts, kDateTime, "__/Feb/2004 __:__:__"), "Februar/2004");
  EXPECT_EQ(ItemName(*ts, kDateTime, "05/Feb/2004 __:__:__"), "05/Februar/2004");
  EXPECT_EQ(ItemName(*ts, kDateTime, "05/Feb/2004 13:__:__"), "05/Februar/2004 13:");
  EXPECT_EQ(ItemName(*ts, kDateTime, "05/Feb/2004 13:45:__"), "05/Februar/2004 13:45");
  EXPECT_EQ(ItemName(*ts, kDateTime, "05/Feb/2004 13:45:07"), "05/Februar/2004 13:45:07");
}

TEST_F(ItemNameTest, PageHostAndOtherItems) {
  // Just the session column suffix is removed; an ordinary query, as in the next check, is part of
  // the page name.
  EXPECT_EQ(ItemName(*ts, kPage, "/a/b.html?sessionColumn(3)"), "/a/b.html");
  EXPECT_EQ(ItemName(*ts, kPage, "/a/b.html?x=1"), "/a/b.html?x=1");
  EXPECT_EQ(ItemName(*ts, kHost, ""), "entire network");
  EXPECT_EQ(ItemName(*ts, kHost, ".ipnumberonly"), "IP numbers");
  EXPECT_EQ(ItemName(*ts, kHost, "www.example.com"), "www.example.com");
  EXPECT_EQ(ItemName(*ts, kOther, ""), "");
  // The same text would show as "2004" in the date field, so the field decides and not the look of
  // the item.
  EXPECT_EQ(ItemName(*ts, kOther, "__/___/2004 __:__:__"), "__/___/2004 __:__:__");
}

TEST(ItemPredicateTest, DateTimeHostAndPageItemsAreRecognised) {
  // A day name has its day filled in and its hour open or absent. A filled hour belongs to
  // IsHourOrFinerName, and an open day to IsMonthName as long as the month is given.
  EXPECT_TRUE(IsDayName("05/Feb/2004"));
  EXPECT_TRUE(IsDayName("05/Feb/2004 __:__:__"));
  EXPECT_FALSE(IsDayName("__/Feb/2004 __:__:__"));
  EXPECT_FALSE(IsDayName("05/Feb/2004 13:__:__"));
  EXPECT_FALSE(IsDayName("05/Feb"));

  EXPECT_TRUE(IsHourOrFinerName("05/Feb/2004 13:__:__"));
  EXPECT_FALSE(IsHourOrFinerName("05/Feb/2004 __:__:__"));
  EXPECT_TRUE(IsMonthName("__/Feb/2004 __:__:__"));
  EXPECT_FALSE(IsMonthName("__/___/2004 __:__:__"));
  EXPECT_FALSE(IsMonthName("05/Feb/2004 __:__:__"));

  EXPECT_TRUE(IsPlainHostName("www.example.com"));
  // Items that stand for a group are not plain hosts: the empty one, a domain with a leading dot,
  // and the "IPNumbers" entry.
  EXPECT_FALSE(IsPlainHostName(""));
  EXPECT_FALSE(IsPlainHostName(".com"));
  EXPECT_FALSE(IsPlainHostName("IPNumbers"));

  EXPECT_TRUE(IsLeafPageName("/a/b.html"));
  // A trailing slash or question mark means that the item is not a single page.
  EXPECT_FALSE(IsLeafPageName("/a/"));
  EXPECT_FALSE(IsLeafPageName("/a?"));
  EXPECT_FALSE(IsLeafPageName(""));
}

TEST(IdentifierNameTest, OnlyLettersAndDigitsSurvive) {
  // An underscore is put in front, and other characters than letters and digits become one
  // underscore each. An empty text still gives "_".
  EXPECT_EQ(MakeIdentifierName("www.example.com/a b"), "_www_example_com_a_b");
  EXPECT_EQ(MakeIdentifierName(""), "_");
  // The x shows which end is cut: it is missing from the expected result, so the last 249
  // characters are kept behind the underscore.
  std::string longText = "x" + std::string(300, 'a');
  EXPECT_EQ(MakeIdentifierName(longText.c_str()), ("_" + std::string(249, 'a')).c_str());
  // Bytes outside ASCII are replaced one by one, whatever letters they stand for.
  EXPECT_EQ(MakeIdentifierName("\xe9t\xe9"), "__t_");
}

}  // namespace
