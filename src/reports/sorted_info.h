// SortedInfo: the record of one row of a report table, and of a table's
// totals or column maxima.
//
// The statistics page collects one record per item of a table (or per row
// of a computed table), sorts them and hands them to the table writer
// (tables/generate_html_table.h) as TableRows: (item number, record) pairs
// in display order, item number 0 for a row that stands for no database
// item.  Counts are 64-bit so that no total wraps; times and durations are
// seconds (times since 1970).  A record is a plain value: copy it freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/sstring.h"
#include "reports/row_storage.h"

struct SortedInfo {
  // Hits; in time-per-page rows the average time per page view in seconds.
  uint64_t hits = 0;
  uint64_t pageViews = 0;
  // Bytes; in time-per-page rows the total time in seconds.
  double bytes = 0;
  // Visitors; the number of sessions in session tables and in entry-page
  // and exit-page rows.
  int64_t visitors = 0;
  // The visitor's item of the visitor-id field (session rows).
  uint32_t visitorItem = 0;
  int64_t duration = 0;
  int64_t startTime = 0;
  int64_t endTime = 0;
  // A display text that replaces the item's text when not empty.
  sstring label;
  // The item's full text, for the row's "go" link, when not empty.
  sstring secondLabel;
  // 1 for each session row.
  int64_t count = 0;
};

// Exchanges two records without copying their texts (rows are reordered
// in place).
inline void swap(SortedInfo &a, SortedInfo &b) noexcept {
  std::swap(a.hits, b.hits);
  std::swap(a.pageViews, b.pageViews);
  std::swap(a.bytes, b.bytes);
  std::swap(a.visitors, b.visitors);
  std::swap(a.visitorItem, b.visitorItem);
  std::swap(a.duration, b.duration);
  std::swap(a.startTime, b.startTime);
  std::swap(a.endTime, b.endTime);
  a.label.swap(b.label);
  a.secondLabel.swap(b.secondLabel);
  std::swap(a.count, b.count);
}

typedef std::pair<unsigned long, SortedInfo> TableRow;

// What a table left out of its rows as it collected them: the rows that
// none of the places it shows or names could take, counted, their measures
// summed and their largest kept, so that the table's remainder, averages,
// bars and pie charts are those of every row.
struct RowsLeftOut {
  size_t count = 0;
  uint64_t hits = 0, pageViews = 0;
  double bytes = 0;
  int64_t visitors = 0, duration = 0;
  uint64_t maxHits = 0, maxPageViews = 0;
  double maxBytes = 0;
  int64_t maxVisitors = 0;
};

// The order and head by which a table's rows may be left out
// (reports/row_sorting.h).
struct RowBound;

struct TableRows : std::vector<TableRow, RowStorage<TableRow>> {
  using std::vector<TableRow, RowStorage<TableRow>>::vector;
  // Set by a table that shows only the head of its order and names its last
  // row: with it, LeaveOutRows_E leaves out the rows between as they are
  // collected, each time the rows reach leaveOutAt.
  std::shared_ptr<RowBound> bound;
  size_t leaveOutAt = static_cast<size_t>(-1);
  RowsLeftOut leftOut;
  // The rows collected: those kept and those left out.
  size_t Collected() const { return size() + leftOut.count; }
};

// Room for more rows (no more than a bound keeps).  An empty table whose
// storage is too small gives it back before taking more, so that the heap
// can hand its pages out again.
inline void ReserveRows(TableRows &rows, size_t more) {
  if (rows.bound && more > rows.leaveOutAt) more = rows.leaveOutAt;
  const size_t wanted = rows.size() + more;
  if (wanted <= rows.capacity()) return;
  if (rows.empty()) std::vector<TableRow, RowStorage<TableRow>>().swap(rows);
  rows.reserve(wanted);
}
