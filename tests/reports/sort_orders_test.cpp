// The orders of table rows: each sort order name on one table, the orders
// that the subview type decides, and the keys of weekdays, hours, size
// ranges, numbers, texts and times.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "options/field_roles.h"
#include "reports/date_compare.h"
#include "reports/row_sorting.h"
#include "reports/table_data.h"
#include "reports/table_subviews_profile.h"

namespace {

using namespace tables_test;

// Each test builds rows by hand, sorts them and reads the order back as texts or as row numbers
// stored in count. GoogleTest makes a new fixture object for every TEST_F, so settings do not pass
// from one test to the next, but within a test they stay between SortAs calls.
class SortOrders : public ::testing::Test {
 protected:
  // Rows of field items with the given texts, in that order.
  TableRows ItemRows(long field, const std::vector<const char *> &texts) {
    TableRows rows;
    // The measures are the same default in each row, so only the item can tell these rows apart in
    // a sort.
    for (const char *text : texts) rows.push_back({p.Num(field, text), SortedInfo()});
    return rows;
  }
  // Rows without an item, labelled.
  static TableRows LabelRows(const std::vector<const char *> &labels) {
    TableRows rows;
    for (const char *label : labels) {
      SortedInfo info;
      info.label = label;
      // Item number 0 marks a row without an item. Texts tests for it, so a row made by hand with
      // an item needs a number above 0.
      rows.push_back({0, info});
    }
    return rows;
  }
  // The item texts (the labels of rows without an item) in row order.
  std::vector<std::string> Texts(long field, const TableRows &rows) {
    std::vector<std::string> texts;
    // The field matters only for rows that have an item. For labelled rows the callers pass -1,
    // and the label is read instead.
    for (const auto &row : rows)
      texts.push_back(row.first ? GetItemFromNum_E(p.ts(), field, row.first) : row.second.label.c_str());
    return texts;
  }
  // Sorts rows as the subview of type with the sort order name does.
  void SortAs(const char *type, const char *sortBy, long field, TableRows &rows) {
    // The type and the name decide the order together: some types ignore the name. The rows are
    // sorted in place, so a second call starts from the order the first one left. A test that
    // expects the sort to fail has to call SortTableSubviewRows_E itself, because this helper
    // expects no error.
    Subview &subview = p.UseView(type, {"HitsColumn"});
    subview.sortBy = sortBy;
    SortTableSubviewRows_E(p.ts(), subview, field, rows);
    EXPECT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  }
  table_subviews_test::SubviewProfile p;
};

using Names = std::vector<std::string>;

TEST_F(SortOrders, TextOrderIgnoresCaseAndReverses) {
  // Rows without an item compare their labels.
  TableRows labelled = LabelRows({"Zebra", "apple", "Apple"});
  SortAs("search_terms_computed", "alphabetically", -1, labelled);
  Names texts = Texts(-1, labelled);
  // Compared byte by byte, capital Z comes before small a, which would give Apple, Zebra, apple.
  // Zebra in the last place shows that case is ignored.
  EXPECT_EQ(texts[2], "Zebra");
  // apple and Apple tie: they keep their collected order.
  EXPECT_EQ(texts[0], "apple");
  EXPECT_EQ(texts[1], "Apple");
  SortAs("search_terms_computed", "reverse_alphabetically", -1, labelled);
  EXPECT_EQ(Texts(-1, labelled)[0], "Zebra");

  TableRows rows = ItemRows(kResponse, {"Zebra", "apple", "Mango"});
  SortAs("field:server response", "alphabetically", kResponse, rows);
  // The same check for rows with items: byte order would give Mango, Zebra, apple.
  EXPECT_EQ(Texts(kResponse, rows), (Names{"apple", "Mango", "Zebra"}));
  SortAs("field:server response", "reverse_alphabetically", kResponse, rows);
  EXPECT_EQ(Texts(kResponse, rows), (Names{"Zebra", "Mango", "apple"}));
}

TEST_F(SortOrders, NumericOrderReadsLeadingNumbersAndLabelsOfRowsWithoutItem) {
  TableRows rows = ItemRows(kHost, {"10", "x", "9", "100a"});
  SortAs("field:hostname", "numerically_ascending", kHost, rows);
  // A text with no leading number goes below every number here, and 100a counts as 100. Compared
  // as texts, 10 and 100a would both come before 9.
  EXPECT_EQ(Texts(kHost, rows), (Names{"x", "9", "10", "100a"}));
  SortAs("field:hostname", "numerically_descending", kHost, rows);
  EXPECT_EQ(Texts(kHost, rows), (Names{"100a", "10", "9", "x"}));

  TableRows labelled = LabelRows({"12 words", "3 words", "none"});
  SortAs("search_terms_computed", "numerically_ascending", -1, labelled);
  // Labels follow the same rule: 3 comes before 12 although the character 1 comes before 3, and
  // the label without a number is first.
  EXPECT_EQ(Texts(-1, labelled), (Names{"none", "3 words", "12 words"}));
}

// Both weekday table types are covered, one sorted forward and the other in reverse, for a week
// starting on Sunday and one starting on Monday.
TEST_F(SortOrders, WeekdaysStartOnTheConfiguredFirstDay) {
  struct Case {
    long firstDay;
    Names expected;
  } cases[] = {
      {1, {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}},
      {2, {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.firstDay);
    // The first day has to be set before the sort, which is what turns it into an order. Sunday is
    // first when it is 1 and last when it is 2.
    p.config().first_day_of_week = c.firstDay;
    TableRows rows =
        LabelRows({"Friday", "Sunday", "Wednesday", "Monday", "Saturday", "Thursday", "Tuesday"});
    SortAs("days_of_week_computed", "chronologically", -1, rows);
    EXPECT_EQ(Texts(-1, rows), c.expected);
    SortAs("average_days_of_week", "reverse_chronologically", -1, rows);
    // The reverse order is the forward one read backwards, so Sunday moves to the other end here
    // as well.
    EXPECT_EQ(Texts(-1, rows), Names(c.expected.rbegin(), c.expected.rend()));
  }
}

TEST_F(SortOrders, HoursRunFromMidnightWithNoonBetweenMorningAndAfternoon) {
  // The labels mix clock times with the words midnight and noon, and 11:00 occurs in both halves
  // of the day, so neither the text nor its leading number gives the right order.
  TableRows rows = LabelRows({"11:00 PM - midnight", "1:00 PM - 2:00 PM", "noon - 1:00 PM",
                              "midnight - 1:00 AM", "11:00 AM - noon", "2:00 AM - 3:00 AM"});
  SortAs("hours_of_day_computed", "chronological", -1, rows);
  EXPECT_EQ(Texts(-1, rows), (Names{"midnight - 1:00 AM", "2:00 AM - 3:00 AM", "11:00 AM - noon",
                                    "noon - 1:00 PM", "1:00 PM - 2:00 PM", "11:00 PM - midnight"}));
  SortAs("average_hours_of_day", "reverse_chronological", -1, rows);
  EXPECT_EQ(Texts(-1, rows).front(), "11:00 PM - midnight");
  // The index is the hour on a 24-hour clock, taken from the start of a label: 11 PM is 11 + 12 =
  // 23 and 1 PM is 1 + 12 = 13.
  EXPECT_EQ(HourSortIndex("11:00 PM"), 23);
  EXPECT_EQ(HourSortIndex("1:00 PM"), 13);
}

TEST_F(SortOrders, SizeRangesSortByLowerBoundWithTheOpenRangeLast) {
  // This makes the agent field the size-range field. It must come before the sort, since the
  // table's order depends on it.
  DBFieldNum(p.globals(), kSizeRangeDBField) = kAgent;
  TableRows rows =
      ItemRows(kAgent, {"more than 1G", "1k - 10k", "10 bytes - 100 bytes", "100M - 1G", "100 bytes - 1k"});
  // The table of the size-range field ignores its sort order name.
  SortAs("field:agent", "entries", kAgent, rows);
  // All rows have equal measures, so sorting by entries would have kept the collected order with
  // the open range first. The lower bounds with their units decide instead: 10, 100, 1k, 100M.
  EXPECT_EQ(Texts(kAgent, rows),
            (Names{"10 bytes - 100 bytes", "100 bytes - 1k", "1k - 10k", "100M - 1G", "more than 1G"}));
  // The unit k counts as 1024, so 1k sorts above 100 bytes although its digit is smaller.
  EXPECT_EQ(SizeRangeSortValue("1k - 10k"), 1024u);
  EXPECT_EQ(SizeRangeSortValue("10 bytes - 100 bytes"), 10u);
}

TEST_F(SortOrders, ChronologicalOrdersOfTheDateTimeField) {
  // Two of the times are one second apart on the same day, so the time of day has to count as well
  // as the date.
  TableRows rows = ItemRows(kDate, {"02/Feb/2026 00:00:00", "01/Jan/2026 12:00:00", "01/Jan/2025 23:59:59",
                                    "01/Jan/2026 11:59:59"});
  const Names oldestFirst = {"01/Jan/2025 23:59:59", "01/Jan/2026 11:59:59", "01/Jan/2026 12:00:00",
                             "02/Feb/2026 00:00:00"};
  SortAs("field:date/time", "chronologically", kDate, rows);
  EXPECT_EQ(Texts(kDate, rows), oldestFirst);
  // Both spellings of the reverse order name must give the same result.
  for (const char *name : {"reverse_chronologically", "reverse_chronological"}) {
    SCOPED_TRACE(name);
    SortAs("field:date/time", name, kDate, rows);
    EXPECT_EQ(Texts(kDate, rows), Names(oldestFirst.rbegin(), oldestFirst.rend()));
  }
  long sortType = kSortTypeNone;
  // The loop above left the rows newest first, so this call has real reordering to do. It reports
  // the order it made through sortType, which starts as none.
  MakeSortedByTimeAscending_E(p.ts(), rows, sortType);
  EXPECT_EQ(sortType, kSortTypeTimeAscending);
  EXPECT_EQ(Texts(kDate, rows), oldestFirst);
}

TEST_F(SortOrders, MeasuresSortMostFirst) {
  struct Case {
    const char *name;
    // Row numbers with the largest value first: hits of 1, 5, 9 give 2, 1, 0. Of the two time
    // names, average_time_spent comes out in the order of hits and total_time_spent in that of
    // bytes, while duration has its own order, 2, 0, 1. An unknown name raises no error and gives
    // 0, 1, 2.
    std::vector<long> expected;  // the row numbers in order
  } cases[] = {{"entries", {2, 1, 0}},   {"average_time_spent", {2, 1, 0}}, {"page_views", {0, 2, 1}},
               {"bandwidth", {1, 0, 2}}, {"total_time_spent", {1, 0, 2}},   {"visitors", {0, 1, 2}},
               {"duration", {2, 0, 1}},  {"no_such_order", {0, 1, 2}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TableRows rows;
    const uint64_t hits[] = {1, 5, 9}, views[] = {7, 2, 3};
    const double bytes[] = {50, 60, 40};
    const int64_t visitors[] = {30, 20, 10}, durations[] = {5, 1, 8};
    for (long i = 0; i < 3; i++) {
      SortedInfo info;
      info.hits = hits[i];
      info.pageViews = views[i];
      info.bytes = bytes[i];
      info.visitors = visitors[i];
      info.duration = durations[i];
      // The count carries the row's first place through the sort, so the order can be read without
      // looking up any item. The item is i + 1 because 0 would mean no item.
      info.count = i;
      rows.push_back({static_cast<unsigned long>(i + 1), info});
    }
    SortAs("field:page", c.name, kPage, rows);
    std::vector<long> order;
    for (const auto &row : rows) order.push_back(row.second.count);
    EXPECT_EQ(order, c.expected);
  }
}

TEST_F(SortOrders, EntryPagesSortBySessionsAndSessionsByStartTime) {
  TableRows rows = LabelRows({"a", "b", "c"});
  rows[0].second.visitors = 1;
  rows[1].second.visitors = 3;
  rows[2].second.visitors = 2;
  // The order name is ignored for this type: alphabetically would give a, b, c, but visitors of 1,
  // 3, 2 give b, c, a.
  SortAs("entry_pages", "alphabetically", -1, rows);
  EXPECT_EQ(Texts(-1, rows), (Names{"b", "c", "a"}));

  // b, c, a start at 300, 100, 200.
  rows[0].second.startTime = 300;
  rows[1].second.startTime = 100;
  rows[2].second.startTime = 200;
  // This type does follow its name: the starts 100, 200, 300 belong to c, a, b.
  SortAs("sessions", "chronologically", -1, rows);
  EXPECT_EQ(Texts(-1, rows), (Names{"c", "a", "b"}));
  SortAs("sessions", "reverse_chronologically", -1, rows);
  EXPECT_EQ(Texts(-1, rows), (Names{"b", "a", "c"}));
}

TEST_F(SortOrders, VisitorIdOrderReadsTheVisitorsTexts) {
  DBFieldNum(p.globals(), kVisitorIdDBField) = kHost;
  TableRows rows = LabelRows({"first", "second"});
  rows[0].second.visitorItem = p.Num(kHost, "zed");
  rows[1].second.visitorItem = p.Num(kHost, "amy");
  // The visitor's text decides, not the row's label: amy comes before zed, so the second row moves
  // up, whereas sorting by label would have left both in place.
  SortAs("sessions", "visitor_id", -1, rows);
  EXPECT_EQ(Texts(-1, rows), (Names{"second", "first"}));
}

// Rows of equal measures keep their collected order, and a table that
// shows only its top rows gets those rows and its last row where the whole
// order puts them.
TEST_F(SortOrders, TopRowsAndTiesFollowTheWholeStableOrder) {
  const std::vector<uint64_t> mixed = {5, 3, 5, 1, 3, 5, 2, 2, 9, 1};
  const std::vector<uint64_t> equal = {4, 4, 4, 4, 4, 4};
  // Enough rows that the sort is no insertion sort: ties of a quicksort
  // come out of order unless their places break them.
  std::vector<uint64_t> many;
  // The values run 0, 2, 4, 1, 3 over and over, so each of the five occurs 40 times, spread evenly
  // over the table.
  for (uint64_t i = 0; i < 200; i++) many.push_back((i * 7) % 5);
  struct Case {
    const char *what;
    const std::vector<uint64_t> &hits;
    // How many rows from the top must be in their exact places. The last row must be right too,
    // even for a head of 0; the rows between may come in any order.
    size_t head;
    bool ascending;
  } cases[] = {
      {"fewer than the rows", mixed, 3, false},   {"fewer, ascending", mixed, 3, true},
      {"none but the last", mixed, 0, false},     {"one", mixed, 1, true},
      {"all but two", mixed, 8, false},           {"all but one", mixed, 9, false},
      {"as many as the rows", mixed, 10, true},   {"more than the rows", mixed, 20, false},
      {"all equal, fewer", equal, 2, false},      {"all equal, fewer, ascending", equal, 2, true},
      {"all equal, all", equal, kAllRows, false}, {"all rows", mixed, kAllRows, true},
      {"many ties, fewer", many, 12, false},      {"many ties, fewer, ascending", many, 12, true},
      {"many ties, all", many, kAllRows, false},  {"many ties, all, ascending", many, kAllRows, true},
  };
  // For mixed, descending with a head of 3, the whole order is 8, 0, 2, 5, 1, 4, 6, 7, 3, 9. The
  // sort must then give 8, 0, 2 at the top and 9 at the end.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TableRows rows;
    for (size_t i = 0; i < c.hits.size(); i++) {
      SortedInfo info;
      info.hits = c.hits[i];
      info.count = static_cast<int64_t>(i);
      rows.push_back({i + 1, info});
    }
    // The whole order: a stable sort of the collected rows.
    std::vector<int64_t> whole(c.hits.size());
    std::iota(whole.begin(), whole.end(), int64_t{0});
    // Sorting the places rather than the rows gives an expected order that does not depend on the
    // code under test. Stability keeps equal hits in rising place order, for both directions.
    std::stable_sort(whole.begin(), whole.end(), [&](int64_t a, int64_t b) {
      return c.ascending ? c.hits[a] < c.hits[b] : c.hits[a] > c.hits[b];
    });
    SortRows(p.ts(), rows, RowOrder{RowKey::kHits, -1, c.ascending}, c.head);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    std::vector<int64_t> order;
    for (const auto &row : rows) {
      order.push_back(row.second.count);
      // An item must move together with its measures: the row collected at place i always carries
      // item i + 1.
      EXPECT_EQ(row.first, static_cast<unsigned long>(row.second.count) + 1);
    }
    // A head may exceed the table, as with 20 or kAllRows, and the iterators below must not run
    // past the end.
    const size_t placed = std::min(c.head, rows.size());
    EXPECT_EQ(std::vector<int64_t>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(placed)),
              std::vector<int64_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(placed)));
    EXPECT_EQ(order.back(), whole.back());
    // A head of all rows but one or more leaves no row out of place.
    if (c.head >= rows.size() - 1) {
      // With 9 of 10 rows placed and the last one right, no row is left that could be wrong. The
      // tables here are never empty, so the subtraction in the condition cannot wrap.
      EXPECT_EQ(order, whole);
    }
    // Every row is still there once.
    std::vector<int64_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int64_t> all(rows.size());
    std::iota(all.begin(), all.end(), int64_t{0});
    // A lost or doubled row would leave a gap or a repeat in the numbers from 0 up.
    EXPECT_EQ(sorted, all);
  }
}

// A table that shows only its head leaves out the rows that cannot reach
// it while it collects them: once sorted, the rows it kept have the head
// and the last row that every row collected gives, ties in collected order,
// and what it left out adds up to the rows between, their largest values
// too.
TEST_F(SortOrders, RowsLeftOutAsTheyAreCollectedLeaveTheSameHeadLastRowAndSums) {
  struct Case {
    const char *sortBy;
    size_t head, rows, every;
  } cases[] = {
      {"page_views", 11, 20000, 64}, {"page_views", 1, 5000, 16}, {"bandwidth", 31, 9000, 300},
      {"visitors", 4, 3000, 40},     {"entries", 11, 100, 64},    {"duration", 11, 7000, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.sortBy) + " " + std::to_string(c.rows));
    Subview &subview = p.UseView("field:page", {"HitsColumn"});
    subview.sortBy = c.sortBy;
    TableRows every, bounded;
    // Bounding comes before the first row is collected and needs the same subview order and head
    // as the later sort, since these decide which rows can still matter.
    BoundTableSubviewRows_E(p.ts(), subview, -1, bounded, c.head);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    ASSERT_TRUE(bounded.bound);
    // A small limit makes the table leave rows out many times during one collection instead of
    // rarely or not at all.
    bounded.leaveOutAt = c.every;
    for (size_t i = 0; i < c.rows; i++) {
      // Many ties, and values that rise and fall along the collection.
      SortedInfo info;
      info.hits = (i * 37) % 101;
      info.pageViews = (i * 7919) % 53;
      // Multiples of 1.5 of this size add up exactly in a double, so the sums below can be
      // compared for equality whatever order the rows were added in.
      info.bytes = static_cast<double>((i * 13) % 997) * 1.5;
      info.visitors = static_cast<int64_t>((i % 17) * (i % 5));
      info.duration = static_cast<int64_t>((i * 31) % 89);
      every.push_back({i + 1, info});
      // Both tables get identical rows with identical items; the full one is the reference for the
      // bounded one.
      bounded.push_back({i + 1, info});
      // Called after each row, as the check that follows relies on: the table never holds more
      // than the limit once this returns.
      LeaveOutRows_E(p.ts(), bounded);
      ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
      ASSERT_LE(bounded.size(), c.every);
    }
    // The number collected includes the rows left out, so it stays the full count while size() is
    // smaller.
    EXPECT_EQ(bounded.Collected(), c.rows);
    SortTableSubviewRows_E(p.ts(), subview, -1, every, c.head);
    SortTableSubviewRows_E(p.ts(), subview, -1, bounded, c.head);
    ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
    const size_t placed = std::min(c.head, every.size());
    for (size_t r = 0; r < placed; r++) EXPECT_EQ(bounded[r].first, every[r].first) << r;
    EXPECT_EQ(bounded.back().first, every.back().first);
    // The rows between, kept or left out.
    auto between = [&](const TableRows &rows) {
      SortedInfo sum;
      // The sum skips the head and the last row. For 100 rows and a head of 11 it covers 88 in the
      // full table. Writing r + 1 < size keeps the unsigned arithmetic from wrapping on an empty
      // table.
      for (size_t r = placed; r + 1 < rows.size(); r++) {
        sum.hits += rows[r].second.hits;
        sum.pageViews += rows[r].second.pageViews;
        sum.bytes += rows[r].second.bytes;
        sum.visitors += rows[r].second.visitors;
        sum.duration += rows[r].second.duration;
      }
      return sum;
    };
    const SortedInfo all = between(every), kept = between(bounded);
    const RowsLeftOut &out = bounded.leftOut;
    // What the bounded table still holds between head and last row, plus what it left out, must
    // equal the full table's sum, so no row is dropped uncounted or counted twice.
    EXPECT_EQ(kept.hits + out.hits, all.hits);
    EXPECT_EQ(kept.pageViews + out.pageViews, all.pageViews);
    EXPECT_EQ(kept.bytes + out.bytes, all.bytes);
    EXPECT_EQ(kept.visitors + out.visitors, all.visitors);
    EXPECT_EQ(kept.duration + out.duration, all.duration);
    SortedInfo everyMaxima, boundedMaxima;
    // Rows are left out by the sorted measure alone, so the row with the largest value of another
    // measure may be gone. The maxima must still include it.
    ComputeTableMaxima(every, everyMaxima);
    ComputeTableMaxima(bounded, boundedMaxima);
    EXPECT_EQ(boundedMaxima.hits, everyMaxima.hits);
    EXPECT_EQ(boundedMaxima.pageViews, everyMaxima.pageViews);
    EXPECT_EQ(boundedMaxima.bytes, everyMaxima.bytes);
    EXPECT_EQ(boundedMaxima.visitors, everyMaxima.visitors);
  }
  // A table that shows every row (an export) leaves none out.
  Subview &subview = p.UseView("field:page", {"HitsColumn"});
  TableRows rows;
  BoundTableSubviewRows_E(p.ts(), subview, -1, rows, kAllRows);
  EXPECT_FALSE(rows.bound);
}

TEST_F(SortOrders, ATableSubviewSortsOnlyTheRowsItShowsWithTiesInCollectedOrder) {
  // Hits 2, 7, 2, 7, 1, 2: the two 7s, then the three 2s, in collected order.
  auto collected = [] {
    const uint64_t hits[] = {2, 7, 2, 7, 1, 2};
    TableRows rows;
    for (long i = 0; i < 6; i++) {
      SortedInfo info;
      info.hits = hits[i];
      info.count = i;
      rows.push_back({static_cast<unsigned long>(i + 1), info});
    }
    return rows;
  };
  auto order = [](const TableRows &rows) {
    std::vector<long> numbers;
    for (const auto &row : rows) numbers.push_back(row.second.count);
    return numbers;
  };
  Subview &subview = p.UseView("field:page", {"HitsColumn"});
  subview.sortBy = "entries";
  TableRows top = collected();
  EXPECT_TRUE(SortTableSubviewRows_E(p.ts(), subview, kPage, top, 3));
  ASSERT_FALSE(p.ts().errorOccurred) << p.TakeErrorText();
  std::vector<long> topOrder = order(top);
  // Third place is contested by the three rows with 2 hits, and the one collected first, row 0,
  // must win it. The order of rows 2 and 5 behind the head is left unchecked.
  EXPECT_EQ(std::vector<long>(topOrder.begin(), topOrder.begin() + 3), (std::vector<long>{1, 3, 0}));
  EXPECT_EQ(topOrder.back(), 4);
  TableRows all = collected();
  // Without a head the whole table is sorted, so the places of rows 2 and 5 are fixed too.
  EXPECT_TRUE(SortTableSubviewRows_E(p.ts(), subview, kPage, all));
  EXPECT_EQ(order(all), (std::vector<long>{1, 3, 0, 2, 5, 4}));
}

TEST_F(SortOrders, AFailedLookupLeavesTheRowsAndTheError) {
  TableRows rows = LabelRows({"b", "a"});
  Subview &subview = p.UseView("field:date/time", {"HitsColumn"});
  subview.sortBy = "chronologically";
  // These rows have no item, so there is no date to look up and the sort fails. It is called
  // directly because SortAs would report the expected error as a test failure.
  SortTableSubviewRows_E(p.ts(), subview, kDate, rows);
  EXPECT_TRUE(p.ts().errorOccurred);
  p.TakeErrorText();
  // The rows stay as collected, b before a: a failed sort must not leave them partly moved.
  EXPECT_EQ(Texts(-1, rows), (Names{"b", "a"}));
}

}  // namespace
