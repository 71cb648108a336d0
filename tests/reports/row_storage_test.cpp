// The storage of large tables' rows: mapped blocks kept between tables and
// grown in place hold every row as it was put there.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "reports/sorted_info.h"

namespace {

// Row i of a table: item i, i * 3 hits, a label on every thousandth row.
void AddRows(TableRows &rows, size_t count) {
  for (size_t i = rows.size(), end = rows.size() + count; i < end; i++) {
    rows.emplace_back();
    rows.back().first = i;
    rows.back().second.hits = i * 3;
    if (i % 1000 == 0) rows.back().second.label = ("row " + std::to_string(i)).c_str();
  }
}

// Whether rows holds rows 0 to count - 1 as AddRows makes them.
::testing::AssertionResult HoldsRows(const TableRows &rows, size_t count) {
  if (rows.size() != count) return ::testing::AssertionFailure() << rows.size() << " rows of " << count;
  for (size_t i = 0; i < count; i++) {
    const SortedInfo &info = rows[i].second;
    const std::string label = i % 1000 == 0 ? "row " + std::to_string(i) : "";
    if (rows[i].first != i || info.hits != i * 3 || std::string(info.label.c_str()) != label)
      return ::testing::AssertionFailure() << "row " << i << " is item " << rows[i].first;
  }
  return ::testing::AssertionSuccess();
}

TEST(RowStorage, TablesOneAfterAnotherKeepTheirRows) {
  // Each table over a megabyte of rows, smaller and larger than the one
  // before it; each grows past its reservation, is copied and exchanged.
  for (size_t count : {20000u, 60000u, 30000u, 120000u, 10u}) {
    TableRows rows;
    ReserveRows(rows, count);
    AddRows(rows, count);
    AddRows(rows, count / 2 + 1);
    const size_t all = count + count / 2 + 1;
    TableRows copy = rows;
    TableRows other;
    other.swap(rows);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(HoldsRows(other, all)) << count;
    EXPECT_TRUE(HoldsRows(copy, all)) << count;
  }
}

TEST(RowStorage, TablesAliveTogetherAndFreedInEitherOrder) {
  for (bool firstGoesFirst : {true, false}) {
    auto first = std::make_unique<TableRows>();
    auto second = std::make_unique<TableRows>();
    AddRows(*first, 40000);
    AddRows(*second, 70000);
    if (firstGoesFirst)
      first.reset();
    else
      second.reset();
    TableRows third;
    ReserveRows(third, 100000);
    AddRows(third, 100000);
    EXPECT_TRUE(HoldsRows(third, 100000));
    EXPECT_TRUE(first ? HoldsRows(*first, 40000) : HoldsRows(*second, 70000));
  }
}

TEST(RowStorage, ReservingMoreKeepsTheRowsThere) {
  TableRows rows;
  AddRows(rows, 15000);
  ReserveRows(rows, 200000);
  EXPECT_GE(rows.capacity(), 215000u);
  EXPECT_TRUE(HoldsRows(rows, 15000));
  rows.clear();
  // An empty table reserving more takes fresh room.
  ReserveRows(rows, 300000);
  EXPECT_GE(rows.capacity(), 300000u);
  AddRows(rows, 300000);
  EXPECT_TRUE(HoldsRows(rows, 300000));
}

}  // namespace
