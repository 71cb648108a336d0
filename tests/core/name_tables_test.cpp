/*
 * Checks the word tables that turn numeric codes into names, and NameTableIndex, which turns a
 * name back into its code. InitializeTrueGlobals fills the tables before the first test, and the
 * tests then read them as shared data. Valid indexes start at 0, 1 or 101 depending on the table,
 * and the unused slots checked here hold null. Counts, empty slots and sample words together catch
 * a word that is missing, added or out of place.
 */
#include "core/name_tables.h"

#include <gtest/gtest.h>

namespace {

class NameTablesTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, which is enough because the tables belong to the
  // process and stay filled.
  static void SetUpTestSuite() { InitializeTrueGlobals(); }

  // The number of words in table[first..last].
  static long Count(const char *const *table, long first, long last) {
    long count = 0;
    // Both bounds are inclusive, and the comparison adds 1 for a slot with a word and 0 for null.
    for (long i = first; i <= last; i++) count += table[i] != nullptr;
    return count;
  }
};

TEST_F(NameTablesTest, EveryTableHoldsItsListedNumberOfWords) {
  EXPECT_EQ(Count(log_source_type, 0, 3), 4);
  EXPECT_EQ(Count(subview_type, 0, 15), 16);
  EXPECT_EQ(Count(text_type, 0, 24), 25);
  EXPECT_EQ(Count(filter_type_name, 1, 4), 4);
  // Sixteen slots but fifteen words: index 1 lies inside the range and is empty, so code that
  // walks this table must expect null there.
  EXPECT_EQ(Count(filter_op_name, 0, 15), 15);
  EXPECT_EQ(Count(filter_expression_type_name, 101, 108), 8);
  EXPECT_EQ(Count(filter_statement_name, 1, 36), 36);
  EXPECT_EQ(Count(log_field_type_name, 1, 13), 13);
  EXPECT_EQ(Count(categoryshortnames, 1, 25), 25);
}

TEST_F(NameTablesTest, SlotsOutsideTheValidRangesHoldNoWord) {
  EXPECT_EQ(categoryshortnames[0], nullptr);
  EXPECT_EQ(filter_type_name[0], nullptr);
  EXPECT_EQ(filter_op_name[1], nullptr);
  EXPECT_EQ(filter_statement_name[0], nullptr);
  EXPECT_EQ(log_field_type_name[0], nullptr);
  // The words of this table begin at 101, and the slots below must be null so that a smaller index
  // gives no word.
  for (long i = 0; i <= 100; i++) EXPECT_EQ(filter_expression_type_name[i], nullptr) << i;
}

TEST_F(NameTablesTest, WordsStandAtTheirIndexes) {
  // A count cannot notice two words that changed places. These samples take the first and last
  // word of most tables and some between, so a shifted run of words shows up.
  const struct {
    const char *const *table;
    long index;
    const char *word;
  } cases[] = {
      {log_source_type, 0, "local"},
      {log_source_type, 3, "command"},
      {subview_type, 0, "date_graph"},
      {subview_type, 9, "session_page_paths"},
      {subview_type, 15, "calendar"},
      {text_type, 0, "table_text"},
      {text_type, 17, "overview_view_link"},
      {text_type, 24, "calendar_year"},
      {filter_type_name, 1, "if_a_then_b_else_c"},
      {filter_type_name, 4, "do_b"},
      {filter_op_name, 0, "none"},
      {filter_op_name, 2, "equals"},
      {filter_op_name, 10, "less_than_or_equal"},
      {filter_op_name, 15, "matches_using_wildcards"},
      {filter_expression_type_name, 101, "none"},
      {filter_expression_type_name, 108, "filter_number_rejects"},
      {filter_statement_name, 1, "goto_next_filter"},
      {filter_statement_name, 20, "concatenate2"},
      {filter_statement_name, 28, "collect_multiple_fields_regexp_listed"},
      {filter_statement_name, 36, "set_fields_from_tcpip_server"},
      {log_field_type_name, 3, "date/time"},
      {log_field_type_name, 7, "visitorid"},
      {log_field_type_name, 13, "flat"},
      {categoryshortnames, 1, "global_server"},
      {categoryshortnames, 9, "database_fields"},
      {categoryshortnames, 25, "obsolete"},
  };
  for (const auto &c : cases) EXPECT_STREQ(c.table[c.index], c.word) << c.index;
}

TEST_F(NameTablesTest, WordsAreReadBackByExactComparison) {
  // "none" stands at 0 here and at 101 in the table below, so an index means something only
  // together with its table.
  EXPECT_EQ(NameTableIndex(filter_op_name, kFilterOpFirst, kFilterOpLast, "none"), 0);
  EXPECT_EQ(NameTableIndex(filter_expression_type_name, kFilterExpressionTypeFirst, kFilterExpressionTypeLast,
                           "none"),
            101);
  EXPECT_EQ(NameTableIndex(log_field_type_name, kLogFieldTypeFirst, kLogFieldTypeLast, "date/time"), 3);
  // "date" is the beginning of "date/time", which stands one slot earlier. A comparison by prefix
  // would stop at 3; only a comparison of whole words reaches 4.
  EXPECT_EQ(NameTableIndex(log_field_type_name, kLogFieldTypeFirst, kLogFieldTypeLast, "date"), 4);
  // A misspelt word and one with a capital letter both give -1, which lies outside every valid
  // range. Callers must test for it before using the result as an index.
  EXPECT_EQ(NameTableIndex(filter_statement_name, kFilterStatementFirst, kFilterStatementLast, "rejct"), -1);
  EXPECT_EQ(NameTableIndex(filter_statement_name, kFilterStatementFirst, kFilterStatementLast, "Reject"), -1);
  EXPECT_EQ(NameTableIndex(categoryshortnames, kCategoryFirst, kCategoryLast, "obsolete"), 25);
  EXPECT_EQ(NameTableIndex(categoryshortnames, kCategoryFirst, kCategoryLast, ""), -1);
}

TEST_F(NameTablesTest, TreeImagesAreNamed) {
  // These are bare file names without a directory.
  EXPECT_EQ(rightimage, "right.gif");
  EXPECT_EQ(downimage, "down.gif");
  EXPECT_EQ(checkimage, "check.gif");
  EXPECT_EQ(uncheckimage, "uncheck.gif");
}

TEST_F(NameTablesTest, FillingAgainChangesNothing) {
  // The suite has already filled the tables once. A second run must write the same words to the
  // same slots: the last statement name stays at 36, and text_type still counts 25 words.
  InitializeTrueGlobals();
  EXPECT_STREQ(filter_statement_name[36], "set_fields_from_tcpip_server");
  EXPECT_EQ(Count(text_type, 0, 24), 25);
}

}  // namespace
